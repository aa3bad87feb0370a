#pragma once
// Declaration property sets: detached, editable copies of the settings of one declared entity (a type,
// an attribute, a socket or a resource). Metadata construction fills a set from the declaration
// (LoadFrom), lets a dialog or a virtual object change it, asks whether it now differs from the
// declaration (DiffersFrom, DiffersFromEntity) and writes it back inside a modification session
// (StoreTo). A set names other entities by number (IDT, IDA, IDS, IDF) or by model address, never by
// reference, so it stays valid while the declaration changes; the attribute's relation link is the one
// exception, carried as the attribute holds it (the high 32 bits of TAttr::X1, a handle: doc/
// declaration_props.md).
//
// Every set owns what it holds (lists, addresses, functional descriptions, the icon cell). Loading
// replaces list, address and functional fields by fresh copies. Storing resolves numbers in the given
// declaration: 0 gives none, a number beyond a map gives none, an IDT beyond the type list raises the
// list's index error before anything is written. LoadFrom and DiffersFrom take an entity of the set's
// own declaration class; another class is a programming error and raises EKxException naming both
// classes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "construction/func_props.h"
#include "foundation/cells.h"
#include "foundation/kx_object.h"
#include "objmodel/meta_addresses.h"

namespace kx {

class TDeclaration;
class TDeclEntity;
class TType;
class TAttr;
class TSocket;
class TResource;
class TMetaStructAlteration;

// An attribute's identifier text is cut to this length when it is stored.
inline constexpr size_t kMaxAttrGUIDLength = 38;

// What every declared entity has: its deleted mark, its UID and its hidden mark.
class TDeclEntityProps : public TObject {
  KX_CLASS(TDeclEntityProps, TObject)
 public:
  TDeclEntityProps() = default;
  TDeclEntityProps(const TDeclEntityProps&) = delete;
  TDeclEntityProps& operator=(const TDeclEntityProps&) = delete;

  // Copies the three fields from the entity.
  void LoadBase(const TDeclEntity& entity);
  // Writes Deleted and Hidden; UID only into an entity that has none yet (0).
  void StoreBase(TDeclEntity& entity) const;
  // Deleted or Hidden differ, else DiffersFrom.
  bool DiffersFromEntity(const TDeclEntity& entity) const;

  // ---- virtual operations ----
  // LoadBase, then every field of the entity.
  virtual void LoadFrom(const TDeclEntity& entity) = 0;
  // True as soon as one of the set's own fields differs from the entity (the base fields excepted).
  virtual bool DiffersFrom(const TDeclEntity& entity) const = 0;
  // The declaration class the set describes.
  virtual const TClassInfo& EntityClass() const = 0;

  bool Deleted = false;
  int32_t UID = 0;
  bool Hidden = false;
};

// A type (TType).
class TTypeProps : public TDeclEntityProps {
  KX_CLASS(TTypeProps, TDeclEntityProps)
 public:
  TTypeProps() = default;

  // Sets name, kind, Exactness and PriorAnc, and appends the ancestor's address to Ancestors when an
  // ancestor is given.
  void Init(std::string_view typeName, uint8_t typeKind, const TType* ancestor, int16_t exactness, int32_t priorAnc);
  // Frees the held icon and takes the given one (none allowed).
  void SetIcon(PCell icon) { Icon_.reset(icon); }
  const TCell* GetIcon() const { return Icon_.get(); }

  void LoadFrom(const TDeclEntity& entity) override;
  // StoreBase, then every field: the ancestor list through TTypeAddrL::StoreToTypeList, a copy of the
  // icon, NameAttr and PrimaryAttr as the attributes of those IDA in the type's own map, the four forms
  // as the resources of those IDF in its resource map.
  void StoreTo(const TDeclaration& declaration, TType& type) const;
  // name, kind, Ancestors (membership, TTypeAddrL::SameAsTypeList), Exactness, Icon (cell equality), the
  // two attribute and four resource numbers, IOMask, Task, GUID and PriorAnc.
  bool DiffersFrom(const TDeclEntity& entity) const override;
  const TClassInfo& EntityClass() const override;

  std::string name;
  uint8_t kind = 0;
  int16_t Exactness = 0;
  TTypeAddrL Ancestors;
  int32_t PriorAnc = 0;
  int32_t NameAttr = 0;
  int32_t PrimaryAttr = 0;
  int32_t FormCreate = 0;
  int32_t FormModify = 0;
  int32_t FormList = 0;
  int32_t FormSelect = 0;
  std::string IOMask;
  std::string Task;
  std::string GUID;

 private:
  TCellPtr Icon_;
};

// An attribute (TAttr). The three functional descriptions always exist.
class TAttrProps : public TDeclEntityProps {
  KX_CLASS(TAttrProps, TDeclEntityProps)
 public:
  TAttrProps();
  ~TAttrProps() override;

  // Sets Name, Physic, Exactness and AType (the address of the type's IDT).
  void Init(std::string_view attrName, uint8_t physic, int16_t exactness, const TType& type);
  // Free the held address and take the given one (none allowed).
  void SetAType(std::unique_ptr<TTypeAddr> address) { AType = std::move(address); }
  void SetKeyType(std::unique_ptr<TTypeAddr> address) { KeyType = std::move(address); }
  // Free the held description and take the given one (none: an empty description).
  void SetInitFunc(std::unique_ptr<TFuncProps> func);
  void SetCalcFunc(std::unique_ptr<TFuncProps> func);
  void SetLimitFunc(std::unique_ptr<TFuncProps> func);
  // FuncIndex of the functional of kind 1 (InitFunc), 2 (CalcFunc) or 3 (LimitFunc). Reading kind 0 or
  // 4 gives 0, setting kind 0 sets nothing; a kind above 4 (above 3 for setting) raises
  // "CASE OUT OF RANGE: AKind".
  int32_t GetFuncIndex(int funcKind) const;
  void SetFuncIndex(int funcKind, int32_t index);
  // The description of kind 1, 2 or 3; none for 0 and 4; above 4 raises "CASE OUT OF RANGE: AKind".
  TFuncProps* GetFunc(int funcKind) const;

  // Bits of Physic: 2 interval, 4 to 6 the list kind, 3 the method (0 inside, 1 outside), 7 array.
  bool IsInterval() const { return (Physic & 0x04) != 0; }
  uint8_t GetListKind() const { return (Physic >> 4) & 7; }
  uint8_t GetMethod() const { return (Physic >> 3) & 1; }
  bool IsArray() const { return (Physic & 0x80) != 0; }

  void LoadFrom(const TDeclEntity& entity) override;
  // StoreBase, then every field; the functionals through TFuncProps::MakeFunc (the attribute takes the
  // answers); GUID cut to its first 38 characters. Types and type lists are resolved before anything is
  // written.
  void StoreTo(const TDeclaration& declaration, TAttr& attr) const;
  // Every field: texts as text, AType and KeyType by the IDT they hold, the functionals by
  // TFuncProps::SameAs, ElementNames against the list's text, the type lists by membership,
  // RelationLink by identity.
  bool DiffersFrom(const TDeclEntity& entity) const override;
  const TClassInfo& EntityClass() const override;

  std::string Name;
  uint8_t Physic = 0;
  std::unique_ptr<TTypeAddr> AType;
  int16_t Exactness = 0;
  bool isDynamic = false;
  bool isAutoFill = false;
  bool isLateFill = false;
  std::unique_ptr<TFuncProps> InitFunc;
  std::unique_ptr<TFuncProps> CalcFunc;
  std::unique_ptr<TFuncProps> LimitFunc;
  int32_t ElementCount = 0;
  // One name a line, each line ending in "\r\n".
  std::string ElementNames;
  std::unique_ptr<TTypeAddr> KeyType;
  uint8_t KeyComplex = 0;
  int16_t KeyEtn = 0;
  bool KeyUnique = false;
  // Byte 3 role, byte 2 direction, byte 1 relation kind, byte 0 multiplicity (the low half of X1).
  uint32_t RelationWord = 0;
  // The handle of the socket the relation is linked to (the high half of X1).
  uint32_t RelationLink = 0;
  TTypeAddrL VTL_LEGAL;
  TTypeAddrL VTL_TABOO;
  uint8_t DelTrigger = 0;
  uint8_t RstrDelTrgr = 0;
  uint8_t RstrLackTrgr = 0;
  std::string IOMask;
  uint8_t Store = 0;
  uint8_t EVisibility = 0;
  bool isObjHEntry = false;
  std::string GUID;
};

// A socket (TSocket). Option bit 6 is not carried.
class TSocketProps : public TDeclEntityProps {
  KX_CLASS(TSocketProps, TDeclEntityProps)
 public:
  TSocketProps();
  ~TSocketProps() override;

  // Sets those fields; TypeIDT becomes the type's IDT (0 for none) and Func's FuncIndex the registration
  // index of the outgoing functional class (0 for none).
  void Init(uint8_t socketKind, int32_t elem, bool option4, bool option3, bool option2, const TType* type,
            const TClassInfo* funcClass, int32_t paramIndex, uint8_t funcKind, uint8_t vector, bool option0);

  // Options 0 to 5 and 7; option 6 and options above 7 read false and are not set.
  bool HasOption(int n) const;
  void SetOption(int n, bool on);

  void LoadFrom(const TDeclEntity& entity) override;
  // StoreBase; the owning attribute is attribute IDA of the owner type, first made the owner's own copy
  // (TMetaStructAlteration::MakeOwnAttr, redefined) when makeOwn is set; then Kind, Elem, options 0
  // and 1; the four links, each looked up in the type the socket kind chooses (made that type's own copy
  // under the same flag) with the socket of the given IDS taken from it; options 3 and 4, Vector, option
  // 2, FuncKind, ParamIndex, option 5; both functionals through TFuncProps::MakeFunc; Byte25, the
  // socket's type TypeIDT and option 7. Where a link is looked up:
  //   GetA/GetS        none for skParam and skConstant; skTrpGet: type TypeIDT when set, else the
  //                    attribute's declared type; skMain and skTrpSet: the owner type
  //   SetA/SetS        skMain, skParam and skTrpGet: the owner type; skTrpSet: type TypeIDT when set,
  //                    else the attribute's declared type; none for skConstant
  //   GetCtxA/S, GetCtxA2/S2   the owner type
  // A number 0, a number that names nothing or an absent type gives an empty link; a socket kind above
  // 4 raises "CASE OUT OF RANGE: AKind" before anything is written. The owner type must belong to a
  // declaration.
  void StoreTo(TMetaStructAlteration& alteration, TType& owner, bool makeOwn, TSocket& socket, int32_t ida) const;
  // Kind, Elem, the options, the eight link numbers, Vector, FuncKind, ParamIndex, Byte25, both
  // functionals (TFuncProps::SameAs) and TypeIDT.
  bool DiffersFrom(const TDeclEntity& entity) const override;
  const TClassInfo& EntityClass() const override;

  uint8_t Kind = 0;
  uint8_t Vector = 0;
  int32_t Elem = 0;
  // Bits 0 to 5 and 7 of the socket's options.
  uint8_t Options = 0;
  int32_t GetA = 0;
  int32_t SetA = 0;
  int32_t GetCtxA = 0;
  int32_t GetCtxA2 = 0;
  int32_t GetS = 0;
  int32_t SetS = 0;
  int32_t GetCtxS = 0;
  int32_t GetCtxS2 = 0;
  uint8_t FuncKind = 0;
  std::unique_ptr<TFuncProps> Func;
  std::unique_ptr<TFuncProps> SourceFunc;
  int32_t TypeIDT = 0;
  // The parameter of the attribute's functional that the socket feeds (TSocket::FuncParam).
  int32_t ParamIndex = 0;
  // Kept and compared only (TSocket::Setting).
  uint8_t Byte25 = 0;
};

// A resource (TResource): its name and its three settings.
class TResourceProps : public TDeclEntityProps {
  KX_CLASS(TResourceProps, TDeclEntityProps)
 public:
  TResourceProps() = default;

  void LoadFrom(const TDeclEntity& entity) override;
  void StoreTo(TResource& resource) const;
  // name as text and the three settings as numbers.
  bool DiffersFrom(const TDeclEntity& entity) const override;
  const TClassInfo& EntityClass() const override;

  std::string name;
  uint8_t Value1 = 0;
  uint8_t Value2 = 0;
  int32_t Value3 = 0;
};

// The text of an element-name list (each name followed by "\r\n") and the list of such a text (lines
// end at "\r\n", "\r" or "\n").
std::string ElementNamesText(const std::vector<std::string>& names);
std::vector<std::string> ElementNamesFromText(std::string_view text);

}  // namespace kx
