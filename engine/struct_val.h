#pragma once
// TStructValEx: the data engine's view of one data object, or of one structure embedded in an object.
// It holds a store point on the object's cells (usually an HDSPService bound to the stored object,
// engine/object_store_point.h; a detached view holds an HDSPPtr over a private container) and an
// address that says how it was reached: object identifier, relation number and the (IDA, element)
// steps walked from that object. Every read, write and state query of an attribute element goes to the
// attribute's store functional (engine/store_functional.h) with this view as the object.
//
// Type rules. The type from the type attribute: IDA 1 ("Тип"), element 0, read through its store; fill
// state 0 or 2 or an empty atom give none, otherwise the float's integer part is the IDT in the session's
// declaration. The resolve rule starts from the class root "Класс" (so that IDA 1 can be read), takes
// the type attribute's type when there is one, else, on a stored object (no steps), the IDT of the
// object header's second word, else (an embedded structure without a type value) keeps "Класс".
//
// Nesting. Reading an object's text, saving it and following a reference whose address has steps of its
// own recurse into embedded structures and further references; beyond kMaxViewNesting levels they
// raise "Слишком глубокая вложенность значений объекта" instead of exhausting the stack.
//
// Walking. StepInto moves the view one step: through a reference attribute to the referenced object
// (whose address then replaces the view's, followed by the reference's own steps and relation), or
// into an embedded structure (the point descends to its cells; a structure parked in a running change
// is reached through the modifier's new value). A step that fails leaves the view where it was.
// StepCopy, CanFollowPath and FollowPathToOwner work on copies.
//
// Ownership: the view owns its point and address; every value view it answers is new and the
// caller's. A view is valid inside the session in which it was opened (its point holds the object
// through the session's store state) and is used by that session's thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/hds_point.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "values/path_atoms.h"

namespace kx {

class TAttr;
class TModifier;
class TStoreFunctional;
class TDeclaration;

inline constexpr std::string_view kNoDataObject = "нет объекта данных"_cp;
inline constexpr std::string_view kMissingObjectAccess = "обращение к отсутствующему объекту"_cp;
inline constexpr std::string_view kNotSingleModifier = "not (Modifier is TSingleModifier)";
inline constexpr std::string_view kNewValIs = "NewVal is ...";
inline constexpr std::string_view kPathShorterThanCross = "Path.Len < CrossLen";
inline constexpr std::string_view kModifierText = "МОДИФИКАТОР"_cp;
inline constexpr std::string_view kCaptionError = "<error>";
inline constexpr std::string_view kExtraRelationText = "Значение содержит лишнюю реляцию !!! "_cp;
inline constexpr std::string_view kNoAttributeFmt = "У типа [%s] нет атрибута IDA=%d"_cp;
inline constexpr std::string_view kTypeValueNamesNoTypeFmt = "Значение типа объекта не называет тип: %s"_cp;
inline constexpr std::string_view kNoSessionDeclaration = "Нет метаданных сессии данных"_cp;
inline constexpr std::string_view kNotAnAddressView = "Значение не является адресом объекта"_cp;
inline constexpr std::string_view kParkedValueNotObject = "Значение модификатора не является объектом"_cp;
inline constexpr std::string_view kViewNestingTooDeep = "Слишком глубокая вложенность значений объекта"_cp;
// How deep texts, saves and reference chains of an object may nest (stored objects are outside bytes:
// a reference that leads back to itself, or structures embedded thousands deep, end with an error).
inline constexpr int32_t kMaxViewNesting = 64;

// The declaration of the calling thread's session (its data engine's); raises without one.
TDeclaration& SessionDeclaration();

// What the resolve rule takes from the session's declaration, worked out once (TStructValEx::TypeRule):
// a reader that opens many objects in one session resolves each with it instead of asking the
// declaration again. Valid while the declaration stays as it is (within one session).
struct TTypeRule {
  TDeclaration* Declaration = nullptr;
  TType* Root = nullptr;                 // the class root "Класс"
  TAttr* TypeAttr = nullptr;             // its type attribute; none: no type value is read
  TStoreFunctional* TypeStore = nullptr;  // the type attribute's store
  bool FloatInCell = false;              // the standard store keeps the type value as a float in its cell
};

class TStructValEx : public TStructVal {
  KX_CLASS(TStructValEx, TStructVal)

 public:
  // A plain view: no point, no address, no type.
  TStructValEx();
  ~TStructValEx() override;

  // ---- constructors ----
  // Takes the address and the point over; the type becomes the type attribute's type when there is one.
  static std::unique_ptr<TStructValEx> CreateOnPoint(std::unique_ptr<TAtomDataAddr> address, TType* type,
                                                     std::unique_ptr<THDSPoint> point);
  // A view over a new owned empty container.
  static std::unique_ptr<TStructValEx> CreateDetached(std::unique_ptr<TAtomDataAddr> address, TType* type);
  // A new stored object of the type in the session's write state, under the identifier or the next free
  // one (0); its header holds identifier and IDT; the address is the identifier with no steps.
  static std::unique_ptr<TStructValEx> CreateNewObject(TType* type, uint32_t ido);
  // The stored object: address of the identifier, a point bound to it, type by the resolve rule.
  static std::unique_ptr<TStructValEx> CreateById(uint32_t ido);
  // The same with the session's type rule worked out before.
  static std::unique_ptr<TStructValEx> CreateById(uint32_t ido, const TTypeRule& rule);
  // A view CreateById made and never walked becomes the view CreateById(ido) would make, keeping its
  // allocations and, where the session's state can move it, its object access (a reader going over many
  // objects one after another); false, the view unchanged, for any other view. A failed load raises as
  // CreateById does and leaves the view on its previous object.
  bool RebindById(uint32_t ido);
  bool RebindById(uint32_t ido, const TTypeRule& rule);
  // CreateById of the address's object, then FollowAddr.
  static std::unique_ptr<TStructValEx> CreateByAddr(const TAtomDataAddr& address);
  // CreateByAddr of the address an atomic view holds (another value raises).
  static std::unique_ptr<TStructValEx> CreateByAddrVal(const TCustomVal& view);

  // ---- virtual operations of the value view ----
  // With take holds the point and clears the caller's variable, else a clone (same object, same
  // route); then the type from the type attribute (none without a type value).
  void LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // Every attribute value into the point (SaveStructValue).
  void SaveToPoint(THDSPoint& point) override;
  // "/" and the element-0 text of each live attribute in IDA order ("/МОДИФИКАТОР" for a parked one).
  std::string GetText() const override;
  // Then drops the store point; the address stays.
  void Release() override;
  // The context; deep: a detached copy of the source's cells; else a clone of its point; a clone of its
  // address in both cases.
  void Assign(const TCustomVal& source, bool deep) override;
  // The fill state of the cell at the view's own point is 0 or 2 (true without a point).
  bool IsEmpty() const override;
  std::unique_ptr<TCustomVal> NewOfSameClass() const override { return std::make_unique<TStructValEx>(); }

  // ---- the object-model core's operations ----
  std::unique_ptr<TCustomVal> GetAttrVal(int32_t ida, int32_t element) override;
  // GetAttrVal of an element whose fill state is empty, answered by its store without reading the
  // element when it can (`made` true); otherwise `made` is false.
  std::unique_ptr<TCustomVal> GetEmptyAttrVal(int32_t ida, int32_t element, bool& made);
  // A copy walked to the owner of the path's last step, with that step's attribute and element; the
  // copy is freed when walking fails.
  std::unique_ptr<TStructVal> FollowPathToOwner(const TAtomPath& path, TAttr*& attr, int32_t& element) override;
  int32_t GetIDT() const override { return Type ? Type->IDT : 0; }
  std::string GetAddrText() override { return address_ ? address_->GetText() : std::string(); }
  // The element-0 text of the presentation attribute; empty without one; "<error>" when reading fails.
  std::string GetCaption() override;

  // ---- attribute elements, through the attribute's store ----
  // With the relation check: an address with a relation number written into a single reference whose
  // paired attribute is a list is logged and stored with relation 0 (the caller's view is changed).
  void WriteValue(int32_t ida, int32_t element, TCustomVal* value);
  uint8_t GetState(int32_t ida, int32_t element);
  void SetState(int32_t ida, int32_t element, uint8_t state);
  bool GetDataState(int32_t ida, int32_t element);
  // GetState and GetDataState in one call.
  void GetStates(int32_t ida, int32_t element, uint8_t& fill, bool& hidden);
  void SetDataState(int32_t ida, int32_t element, bool hidden);
  bool GetRecalcNeeded(int32_t ida, int32_t element);
  void SetRecalcNeeded(int32_t ida, int32_t element, bool needed);
  TModifier* GetModifier(int32_t ida, int32_t element);
  void WriteModifier(int32_t ida, int32_t element, TModifier* modifier);
  bool IsAttrValEmpty(int32_t ida, int32_t element);

  // ---- other operations ----
  // The type's attribute at IDA; none for a hole, a slot beyond the map or no type.
  TAttr* GetAttr(int32_t ida) const;
  // The attribute of this view's type with the same IDA; none for none.
  TAttr* MatchAttr(const TAttr* attr) const;
  bool HasPoint() const { return point_ != nullptr; }
  bool HasPath() const { return address_ && address_->GetCount() > 0; }
  THDSPoint* GetPoint() const { return point_.get(); }
  const TAtomDataAddr* GetAddr() const { return address_.get(); }
  // The object header's 32 bytes at the store point (writable: in a write state the object is made
  // current for change first); none without a point or header.
  uint8_t* GetHeader();
  // Copies the 32 header bytes into the target (zeros without a header).
  void CopyHeader(TObjectHeaderData& target);
  // The logic value of IDA 2 ("Удален"), element 0; false when never written, empty or without it.
  bool IsDeleted();
  bool HasHierarchy() const { return Type && Type->InternalRelAttr; }
  // With a hierarchy attribute: its value is empty; else false.
  bool IsHierarchyRoot();
  // With a hierarchy attribute: the value of its paired attribute is empty; else false.
  bool IsHierarchyLeaf();
  std::unique_ptr<TStructValEx> CloneView() const;
  void ReplaceAddr(std::unique_ptr<TAtomDataAddr> address) { address_ = std::move(address); }
  void SetPoint(std::unique_ptr<THDSPoint> point) { point_ = std::move(point); }

  // ---- walking ----
  // One step (see above). Raises ETransactError "нет объекта данных" without a point and
  // "обращение к отсутствующему объекту" into a value that is not there; AlgorithmError "not (Modifier
  // is TSingleModifier)" for a parked change of another kind.
  void StepInto(int32_t ida, int32_t element);
  // CloneView, then StepInto on the copy.
  std::unique_ptr<TStructValEx> StepCopy(int32_t ida, int32_t element) const;
  // StepInto for steps 1..count; "Path.Len < CrossLen" (nothing walked) when the path is shorter.
  void WalkPath(const TAtomCustomPath& path, int32_t count);
  // Walks all steps but the last; answers the type's attribute of the last step and its element (none
  // and 0 for no steps).
  void WalkToOwner(const TAtomCustomPath& path, TAttr*& attr, int32_t& element);
  // The address's relation number into this view's address, then StepInto for each of its steps.
  void FollowAddr(const TAtomDataAddr& address);
  // The address of its object with no steps; object 0 drops the point; else a new point on the object,
  // the resolve rule, then FollowAddr.
  void SetAddr(const TAtomDataAddr& address);
  // The value type is a class kept outside (an address of another object) / inside (embedded).
  bool IsRefAttr(int32_t ida) const;
  bool IsEmbeddedAttr(int32_t ida) const;
  // Whether StepInto could take the step: false outside the attribute map or on a hole, for a reference
  // without a value or to object 0, and for an embedded value not there; an atomic attribute raises
  // IF ... ELSE "NewVal is ...".
  bool CanStep(int32_t ida, int32_t element);
  // On a copy: every step (count 0: all) until one cannot be taken; the view itself stays.
  bool CanFollowPath(const TAtomCustomPath& path, int32_t count) const;
  // None without steps; else the view of the object that owns the last step.
  std::unique_ptr<TStructValEx> CreateOwnerView() const;

  // The resolve rule's parts from the calling thread's session declaration (raises without one).
  static TTypeRule TypeRule();
  // Sets the type by the resolve rule.
  void ResolveType();
  void ResolveType(const TTypeRule& rule);
  // The type named by the type attribute; none without a type value.
  TType* TypeFromTypeAttr();
  TType* TypeFromTypeAttr(const TTypeRule& rule);

 private:
  // The store of attribute IDA of the type (raises when the type has none there), and the attribute.
  TStoreFunctional& StoreOf(int32_t ida, TAttr** attr = nullptr) const;
  void RequirePoint() const;
  // The relation check of WriteValue.
  void DropExtraRelation(const TAttr& attr, TCustomVal* value);

  std::unique_ptr<THDSPoint> point_;
  std::unique_ptr<TAtomDataAddr> address_;
};

// CreateById, then CanFollowPath over every step of the address: false and no view when a step cannot
// be taken; else FollowAddr and true. On a failure the view is freed and the failure passes on.
bool TryCreateViewByAddr(const TAtomDataAddr& address, std::unique_ptr<TStructValEx>& view);

}  // namespace kx
