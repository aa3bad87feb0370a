#pragma once
// Attributes, sockets and resources, and the maps that hold them.
//
// A type owns its attributes in an attribute map (TAttrs) and its resources (forms) in a resource map
// (TResources); an attribute owns its sockets in a socket map (TSockets). A map is an array of slots
// numbered from 1: the slot number is the entity's IDA, IDS or IDF and never changes, except that
// TSockets::Delete removes a slot and renumbers the base sockets behind it.
//
// Every slot has a record whose state says what it holds:
//   base       the slot holds an entity of this owner (owned by the record);
//   inherited  the slot shares an ancestor's entity (not owned: the ancestor's map owns it);
//   redefined  the slot holds this owner's replacement of an inherited entity (owned);
//   hole       the slot is empty.
// A record in any state but inherited frees its entity when the record is removed or the entity
// replaced. Putting an entity into a map gives it the slot number and registers it in the map's
// declaration (TDeclaration::RegisterEntity).
//
// Functionals on attributes and sockets are owned; setting another one frees the previous one unless
// it is the same object.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"
#include "objmodel/decl_entity.h"
#include "objmodel/functional.h"

namespace kx {

class TSockets;

enum TSocketKind : uint8_t { skMain = 0, skParam = 1, skTrpGet = 2, skTrpSet = 3, skConstant = 4 };
enum TSocketVector : uint8_t { svOut = 0, svIn = 1 };
enum TAttrsRecState : uint8_t { amrsBase = 0, amrsInherited = 1, amrsRedefined = 2, amrsHole = 3 };
enum TSocketsRecState : uint8_t { srsBase = 0, srsInherited = 1, srsHole = 2 };
enum TResRecState : uint8_t { rrsBase = 0, rrsInherited = 1, rrsRedefined = 2, rrsHole = 3 };

// Attribute options (bits of TAttr::Options). Bits 4 and 6 belong to the stored form.
inline constexpr int kOptIsDynamic = 0;
inline constexpr int kOptIsAutoFill = 1;
inline constexpr int kOptIsLateFill = 2;
inline constexpr int kOptKeyUnique = 3;
inline constexpr int kOptIsObjHEntry = 5;
// Socket option 0: the element comes from the context (TSocket::GetElem).
inline constexpr int kSocketOptElemFromContext = 0;

inline constexpr std::string_view kAttrIdaChanged = "ВНИМАНИЕ! Смена IDA у атрибута."_cp;
inline constexpr std::string_view kSetSocketOverNonBase =
    "WARNING! TSockets.SetSocket: assigned(rec.Socket) and (OldState <> srsBase)";

class TSocket : public TDeclEntity {
  KX_CLASS(TSocket, TDeclEntity)
 public:
  explicit TSocket(TDeclaration* declaration = nullptr) : TDeclEntity(declaration) {}
  // Frees both functionals and overwrites IDS with 888888.
  ~TSocket() override;

  // Copies Kind, Elem, options 0 to 4 and 7, the eight links (same entities), Vector, FuncKind,
  // FuncParam, copies of both functionals, Setting and LinkType; not IDS, Priority or option 5.
  void Assign(const TDeclEntity& source) override;

  // The context element when option 0 is set, else Elem.
  int32_t GetElem(int32_t contextElem) const;
  bool IsMain() const { return Kind == skMain; }
  bool IsParam() const { return Kind == skParam; }
  bool IsTrpGet() const { return Kind == skTrpGet; }
  bool IsTrpSet() const { return Kind == skTrpSet; }
  bool IsTransport() const { return Kind == skTrpGet || Kind == skTrpSet; }
  bool IsConstant() const { return Kind == skConstant; }
  bool IsIncoming() const { return Vector == svIn; }
  bool IsOutgoing() const { return Vector == svOut; }
  // n above 15 gives false (and sets nothing).
  bool HasOption(int n) const;
  void SetOption(int n, bool on);

  // Direction 0 GetA/GetS, 1 SetA/SetS, 2 GetCtxA/GetCtxS, 3 GetCtxA2/GetCtxS2; above 3 raises
  // CaseOutOfRange "ADirection".
  TAttr* GetLinkAttr(int direction) const;
  TSocket* GetLinkSocket(int direction) const;
  TAttr* GetCtxAttr(bool second) const { return second ? GetCtxA2 : GetCtxA; }
  TSocket* GetCtxSocket(bool second) const { return second ? GetCtxS2 : GetCtxS; }
  // The LinkType of the SetS socket when it has one, else the declared type of the SetA attribute.
  TType* GetSetLinkType() const;

  TFunctional* GetOutFunc() const { return OutFunc_.get(); }
  TFunctional* GetSourceFunc() const { return SourceFunc_.get(); }
  // Take the functional over; the previous one is freed unless it is the same object.
  void SetOutFunc(TFunctional* func);
  void SetSourceFunc(TFunctional* func);

  int32_t IDS = 0;
  int32_t Elem = 0;  // 0: the whole attribute
  uint8_t Kind = skMain;
  uint8_t Vector = svOut;
  int32_t FuncParam = 0;
  TType* LinkType = nullptr;
  uint8_t FuncKind = 0;  // the incoming functional of the attribute that the socket feeds
  uint8_t Setting = 0;
  uint8_t RunTimeA = 0;  // two bytes of the data engine; not stored
  uint8_t RunTimeB = 0;
  TAttr* SetA = nullptr;
  TAttr* GetCtxA = nullptr;
  TAttr* GetA = nullptr;
  TSocket* SetS = nullptr;
  TSocket* GetCtxS = nullptr;
  TSocket* GetS = nullptr;
  TAttr* GetCtxA2 = nullptr;
  TSocket* GetCtxS2 = nullptr;
  uint8_t Excluded = 0;  // run-time mark of metadata construction; not stored
  uint16_t Options = 0;
  int8_t Priority = 0;  // higher first in the attribute's socket order

  // ---- cached properties: run time, computed by metadata construction from the socket graph so that
  // the engine need not walk it; neither stored nor copied ----
  // Option 0 is met along the chains of a socket that serves arrays.
  bool ArrayReachable = false;
  // The calculating functional loses exactness through this incoming main socket.
  bool CalcExactness = false;
  // The context of a socket feeding a main socket is closed by the main socket's second context link.
  bool CtxClosed = false;
  // The largest element count of array attributes on the source and context paths; 0 for none.
  int32_t ElementCount = 0;
  // The socket passes list values on.
  bool ListOutput = false;
  // A reverse incoming main socket whose source path passes a list before a transport.
  bool ListReverse = false;
  // The element of the relation's array end a transport socket serves; 0 for none.
  int32_t RelationElem = 0;
  // A transport from "Объект" into a relation list of an attribute with option 5.
  bool SelfListTransport = false;
  // A transport that keeps a relation list sorted.
  bool SortedTransport = false;
  // The end of the socket's source chain has option 2.
  bool SourceHasS = false;
  // Socket 1 of "суперобъект" in the standard class.
  bool SuperObjectFirst = false;
  // The final target of an active outgoing main socket takes any outgoing functional.
  bool TargetParamFlag = false;
  // An incoming main socket reading through the type's hierarchy relation.
  bool ViaInternalRel = false;

 private:
  std::unique_ptr<TFunctional> OutFunc_;
  std::unique_ptr<TFunctional> SourceFunc_;
};

class TResource : public TDeclEntity {
  KX_CLASS(TResource, TDeclEntity)
 public:
  explicit TResource(TDeclaration* declaration = nullptr) : TDeclEntity(declaration) {}
  // Copies name and the three values.
  void Assign(const TDeclEntity& source) override;

  int32_t IDF = 0;
  std::string name;
  // Stored and copied, not interpreted by the declaration.
  uint8_t Value1 = 0;
  uint8_t Value2 = 0;
  int32_t Value3 = 0;
};

// ---- maps ----

struct TAttrRec {
  uint8_t State = amrsBase;
  TAttr* Attr = nullptr;
  int32_t SourceIDT = 0;  // the ancestor an inherited attribute comes from
  int16_t Order = 0;
};

struct TSocketRec {
  uint8_t State = srsBase;
  TSocket* Socket = nullptr;
  uint8_t Flags = 0;
  int16_t Order = 0;  // position in the attribute's socket order
  uint8_t Mark = 0;   // set by metadata construction
};

struct TResourceRec {
  uint8_t State = rrsBase;
  TResource* Resource = nullptr;
};

inline TAttr*& RecEntity(TAttrRec& r) { return r.Attr; }
inline TSocket*& RecEntity(TSocketRec& r) { return r.Socket; }
inline TResource*& RecEntity(TResourceRec& r) { return r.Resource; }
// Gives the entity the slot number and registers it in the declaration (when there is one).
void AdoptInMap(TDeclaration* declaration, int32_t slot, TAttr& attr);
void AdoptInMap(TDeclaration* declaration, int32_t slot, TSocket& socket);
void AdoptInMap(TDeclaration* declaration, int32_t slot, TResource& resource);

class TCustomMap : public TObject {
  KX_CLASS(TCustomMap, TObject)
 public:
  TDeclaration* GetDeclaration() const { return Declaration_; }
  void SetDeclaration(TDeclaration* declaration) { Declaration_ = declaration; }

 protected:
  // Raises the index-list error unless 1 <= slot <= count.
  static void CheckSlot(int32_t slot, int32_t count);
  TDeclaration* Declaration_ = nullptr;
};

// Slots of one entity class. Rec is the record, E the entity; Inherited and Hole are the states that do
// not own and hold nothing.
template <class Rec, class E, uint8_t Inherited, uint8_t Hole>
class TMapOf : public TCustomMap {
 public:
  ~TMapOf() override {
    for (Rec& r : records_) FreeOwned(r);
  }

  int32_t GetCount() const { return static_cast<int32_t>(records_.size()); }
  bool HasSlot(int32_t slot) const { return slot >= 1 && slot <= GetCount(); }
  const Rec& GetRecord(int32_t slot) const {
    CheckSlot(slot, GetCount());
    return records_[slot - 1];
  }
  uint8_t GetState(int32_t slot) const { return GetRecord(slot).State; }
  void SetState(int32_t slot, uint8_t state) { Mutable(slot).State = state; }
  // None for slot 0.
  E* GetEntity(int32_t slot) const { return slot == 0 ? nullptr : EntityOf(GetRecord(slot)); }

  // The slot holding the entity: `hint` (its own IDA, IDS or IDF) when it does, else the first slot
  // that does; 0 for none. Iterators continue from here, so an entity whose id was damaged never makes
  // them go round.
  int32_t SlotOf(const E* entity, int32_t hint) const {
    if (!entity) return 0;
    if (HasSlot(hint) && EntityOf(records_[hint - 1]) == entity) return hint;
    for (int32_t slot = 1; slot <= GetCount(); ++slot)
      if (EntityOf(records_[slot - 1]) == entity) return slot;
    return GetCount();
  }
  // The first entity from slot `from` on whose record is not a hole and which is not deleted.
  E* NextLive(int32_t from) const {
    for (int32_t slot = std::max(from, 1); slot <= GetCount(); ++slot) {
      const Rec& r = records_[slot - 1];
      if (r.State != Hole && EntityOf(r) && !EntityOf(r)->Deleted) return EntityOf(r);
    }
    return nullptr;
  }
  // Appends the record (the entity, when present, is taken over unless the state is inherited);
  // returns the new slot. The entity gets the slot number and is registered.
  int32_t Add(const Rec& record) {
    records_.push_back(record);
    const int32_t slot = GetCount();
    if (E* e = EntityOf(records_.back())) Adopt(slot, *e);
    return slot;
  }
  // The slot becomes a hole; the old record is returned and the caller disposes of its entity.
  Rec MakeHole(int32_t slot) {
    Rec& r = Mutable(slot);
    Rec old = r;
    r = Rec{};
    r.State = Hole;
    return old;
  }

 protected:
  static E*& EntityOf(Rec& r) { return RecEntity(r); }
  static E* EntityOf(const Rec& r) { return RecEntity(const_cast<Rec&>(r)); }
  Rec& Mutable(int32_t slot) {
    CheckSlot(slot, GetCount());
    return records_[slot - 1];
  }
  void Adopt(int32_t slot, E& entity) { AdoptInMap(Declaration_, slot, entity); }
  // Replaces the entity of a slot: unless the record is inherited the old entity is freed (the record
  // reads as a hole meanwhile); the state is left as it was.
  void Replace(int32_t slot, E* entity) {
    Rec& r = Mutable(slot);
    E* old = EntityOf(r);
    if (old && old != entity && r.State != Inherited) {
      const uint8_t state = r.State;
      EntityOf(r) = nullptr;
      r.State = Hole;
      delete old;
      r.State = state;
    }
    EntityOf(r) = entity;
    if (entity) Adopt(slot, *entity);
  }
  static void FreeOwned(Rec& r) {
    E*& e = EntityOf(r);
    if (e && r.State != Inherited) delete e;
    e = nullptr;
  }

  std::vector<Rec> records_;
};

class TAttrs : public TMapOf<TAttrRec, TAttr, amrsInherited, amrsHole> {
  KX_CLASS(TAttrs, TCustomMap)
 public:
  TAttr* GetAttr(int32_t ida) const { return GetEntity(ida); }
  int32_t GetSourceIDT(int32_t ida) const { return GetRecord(ida).SourceIDT; }
  int16_t GetOrder(int32_t ida) const { return GetRecord(ida).Order; }
  void SetOrder(int32_t ida, int16_t order) { Mutable(ida).Order = order; }
  void SetSourceIDT(int32_t ida, int32_t idt) { Mutable(ida).SourceIDT = idt; }
  bool IsHole(int32_t ida) const { return GetState(ida) == amrsHole; }
  // A hole with no attribute and order 0; the caller disposes of the old attribute.
  TAttrRec MakeHole(int32_t ida) { return TMapOf::MakeHole(ida); }
  // An attribute that already had another nonzero IDA logs "ВНИМАНИЕ! Смена IDA у атрибута." first.
  void SetAttr(int32_t ida, TAttr* attr) { Replace(ida, attr); }
};

class TSockets : public TMapOf<TSocketRec, TSocket, srsInherited, srsHole> {
  KX_CLASS(TSockets, TCustomMap)
 public:
  TSocket* GetSocket(int32_t ids) const { return GetEntity(ids); }
  uint8_t GetFlags(int32_t ids) const { return GetRecord(ids).Flags; }
  int16_t GetOrder(int32_t ids) const { return GetRecord(ids).Order; }
  uint8_t GetMark(int32_t ids) const { return GetRecord(ids).Mark; }
  void SetFlags(int32_t ids, uint8_t flags) { Mutable(ids).Flags = flags; }
  void SetOrder(int32_t ids, int16_t order) { Mutable(ids).Order = order; }
  void SetMark(int32_t ids, uint8_t mark) { Mutable(ids).Mark = mark; }
  // Logs "WARNING! TSockets.SetSocket: ..." when an old socket is present and the state is not base.
  void SetSocket(int32_t ids, TSocket* socket);
  // Sets the socket, then the state.
  void SetRecord(int32_t ids, TSocket* socket, uint8_t state);
  // Frees a base socket, removes the slot and renumbers the base sockets behind it.
  void Delete(int32_t ids);
};

class TResources : public TMapOf<TResourceRec, TResource, rrsInherited, rrsHole> {
  KX_CLASS(TResources, TCustomMap)
 public:
  TResource* GetResource(int32_t idf) const { return GetEntity(idf); }
  void SetResource(int32_t idf, TResource* resource) { Replace(idf, resource); }
};

// "Base", "Inherited", "Hole"; "<?>" for another value.
std::string SocketStateText(uint8_t state);

// ---- attributes ----

class TAttr : public TDeclEntity {
  KX_CLASS(TAttr, TDeclEntity)
 public:
  explicit TAttr(TDeclaration* declaration = nullptr);
  // Frees the sockets, element names, functionals, type lists and socket order.
  ~TAttr() override;

  // Copies Name, Physic, AType, Exactness, options 0, 1, 2, 3 and 5, copies of the three incoming
  // functionals, ElementCount, ElementNames, KeyType, KeyComplex, KeyEtn, AuxText, X1, both type lists
  // (same types), the three triggers, IOMask, Store, EVisibility and GUID; not IDA, the sockets or the
  // run-time fields.
  void Assign(const TDeclEntity& source) override;
  // Passes the declaration to the socket map.
  void DeclarationChanged() override;

  // ---- value physics ----
  bool IsArray() const { return (Physic & 0x80) != 0; }
  bool IsNotArray() const { return !IsArray(); }
  uint8_t GetElementKind() const { return (Physic >> 4) & 7; }
  bool IsList() const { return GetElementKind() == 1 || GetElementKind() == 2; }
  bool IsSingle() const { return !IsList(); }
  bool IsInterval() const { return (Physic & 0x04) != 0; }
  bool IsSimple() const { return !IsInterval(); }
  uint8_t GetMethod() const { return (Physic >> 3) & 1; }
  bool IsWholeArray(int32_t element) const { return element == 0 && IsArray(); }
  // Single and the declared type is atomic.
  bool IsSingleAtomic() const;
  // The declared type inherits from "Числовые типы" (IDT 14).
  bool IsNumeric() const;

  // n above 15 gives false (and sets nothing).
  bool HasOption(int n) const;
  void SetOption(int n, bool on);
  bool isDynamic() const { return HasOption(kOptIsDynamic); }
  bool isAutoFill() const { return HasOption(kOptIsAutoFill); }
  bool isLateFill() const { return HasOption(kOptIsLateFill); }
  bool KeyUnique() const { return HasOption(kOptKeyUnique); }
  bool isObjHEntry() const { return HasOption(kOptIsObjHEntry); }

  bool IsTypeAttr() const { return IDA == 1; }
  bool IsDeletedAttr() const { return IDA == 2; }
  bool IsObjectAttr() const { return IDA == 3; }
  // The declared type is "Суперкласс" (IDT 30).
  bool IsSuperclassRef() const;

  // 1 InitFunc, 2 CalcFunc, 3 LimitFunc, 0 and 4 none; above 4 raises CaseOutOfRange "AInFuncKind".
  TFunctional* GetInFunc(uint8_t kind) const;
  // Take the functional over; the previous one is freed unless it is the same object.
  void SetInitFunc(TFunctional* func);
  void SetCalcFunc(TFunctional* func);
  void SetLimitFunc(TFunctional* func);

  void SetAType(TType* type) { AType = type; }
  // The first allowed value type when there is one, else the declared type.
  TType* GetValueType() const;
  bool IsNarrowed() const { return GetValueType() != AType; }
  int32_t GetNarrowedIDT() const;

  // Line n-1 of ElementNames when present and not empty, else "<n>".
  std::string GetElementName(int32_t n) const;
  // "<массив/n, список, интервал>" with the parts that apply; empty when none does.
  std::string GetKindText(int32_t n) const;
  // For a structured declared type, "<value type name>_<name>" (just the type name for an empty name);
  // otherwise the name; "[U] " in front when KeyUnique is set.
  std::string GetCaption() const;
  bool IsLateFillRef() const;

  // The next socket in IDS order after the given one (none: from the start) whose record is not a
  // hole, which is neither deleted nor excluded, and whose record flags share no bit with the mask.
  bool NextSocket(TSocket*& socket, uint8_t mask) const;
  // The next entry of the socket order after the given socket; the first for none.
  bool NextSocketInOrder(TSocket*& socket) const;
  // Rebuilds the socket order from NextSocket(mask 1), highest Priority first, equal priorities in
  // IDS order, and writes each socket's position (from 0) into its record's order.
  void SortSockets();
  const std::vector<TSocket*>& GetSocketOrder() const { return SocketOrder_; }
  // A copy (Assign) with UID, ChangeVersion and GUID cleared whose socket map refers to this
  // attribute's sockets: base and inherited records become inherited, holes stay holes.
  std::unique_ptr<TAttr> CopyAsInherited() const;

  TSockets& Sockets() { return *Sockets_; }
  const TSockets& Sockets() const { return *Sockets_; }

  int32_t IDA = 0;
  std::string Name;
  TType* AType = nullptr;
  int16_t Exactness = 0;
  uint8_t Physic = 0;
  int32_t ElementCount = 0;
  TType* KeyType = nullptr;
  std::vector<std::string> ElementNames;
  std::string AuxText;
  uint8_t KeyComplex = 0;
  uint64_t X1 = 0;
  int16_t KeyEtn = 0;
  TTypeList VTL_TABOO;
  TTypeList VTL_LEGAL;
  uint8_t DelTrigger = 0;
  uint8_t RstrDelTrgr = 0;
  uint8_t RstrLackTrgr = 0;
  // Run time; not stored: the attribute at the other end of its relation (metadata construction's
  // Opposite), none for an attribute that is not a relation base.
  TAttr* RelatedAttr = nullptr;
  std::string IOMask;
  uint8_t Store = 0;
  uint8_t EVisibility = 0;
  int32_t RunTimeA = 0;  // two integers of the data engine; not stored
  int32_t RunTimeB = 0;
  // Run time, set by metadata construction: the wave asks skip of this attribute's sockets by the
  // type-socket rules. Not stored, not copied.
  uint8_t TypeSocketMark = 0;
  // ---- cached properties: run time, computed by metadata construction; neither stored nor copied ----
  // The attribute is its type's PrimaryAttr.
  bool IsPrimary = false;
  // The attribute's relation kind is the hierarchy relation (rkInternal).
  bool IsInternalRelEnd = false;
  // A list that is the backward end of a relation.
  bool IsBackwardList = false;
  // One of its usable sockets passes list values on (TSocket::ListOutput).
  bool HasListOutput = false;
  // One of its incoming main sockets reads the object itself through a sorted transport.
  bool HasSelfSource = false;
  // One of its usable sockets has option 5 (reverse).
  bool HasReverseSocket = false;
  // Run time: raised by a data-version alteration task while it rewrites the attribute's data; the
  // checks of a list of non-intersecting ranges are off meanwhile. Not stored, not copied.
  uint8_t DataVersionRewrite = 0;
  std::string GUID;  // at most 38 characters
  uint16_t Options = 0;

 private:
  std::unique_ptr<TSockets> Sockets_;
  std::unique_ptr<TFunctional> InitFunc_;
  std::unique_ptr<TFunctional> CalcFunc_;
  std::unique_ptr<TFunctional> LimitFunc_;
  std::vector<TSocket*> SocketOrder_;
};

// An attribute's socket by IDS; none for IDS 0 or no attribute.
TSocket* GetAttrSocket(const TAttr* attr, int32_t ids);
// Advances to the attribute's next usable socket (NextSocket with mask 1) that carries option 5 (the
// reverse flag) and serves the element; at the end the variable becomes none and the answer false. An
// element outside 0..255 matches no socket.
bool NextReverseSocket(TSocket*& socket, const TAttr& attr, int32_t elem);

// Step lookups by path kind (0 to 4) used when an address is resolved; each answers the attribute IDA
// and the type it was taken from. Above 4 raises CaseOutOfRange "AKind".
// First: none for kinds 1 and 4; the second type's attribute for kind 2 (the first type's when there
// is no second); the first type's otherwise.
TAttr* StepLookupFirst(TType* type, TType* second, int kind, int32_t ida, TType** from);
// Second: the first type's attribute for kinds 0 to 2, the second type's for kind 3, none for kind 4.
TAttr* StepLookupSecond(TType* type, TType* second, int kind, int32_t ida, TType** from);

}  // namespace kx
