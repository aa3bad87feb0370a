#pragma once
// Types of a declaration and the list that owns them.
//
// A type's IDT is its 1-based position in the declaration's TTypes. IDT 1 to 31 are the standard types
// with which every declaration begins (kStandardTypes); user types follow. A type owns its attribute
// map (by IDA), its resource map (by IDF), its icon cell and its event handlers; its ancestors are
// other types of the same declaration, listed in order, not owned.
//
// Kinds: 0 root, 1 atomic group, 2 enumeration, 3 scalar (kinds 1 to 3 are atomic), 4 structure,
// 5 class (kinds 4 and 5 are structured).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/decl_entity.h"
#include "objmodel/functional.h"

namespace kx {

struct TAtomClass;

// Standard type IDTs.
inline constexpr int32_t kIdtTypesRoot = 1;
inline constexpr int32_t kIdtAtomic = 2;
inline constexpr int32_t kIdtEnumerations = 3;
inline constexpr int32_t kIdtLogic = 4;
inline constexpr int32_t kIdtString = 10;
inline constexpr int32_t kIdtDate = 11;
inline constexpr int32_t kIdtTime = 12;
inline constexpr int32_t kIdtEvent = 13;
inline constexpr int32_t kIdtNumericRoot = 14;
inline constexpr int32_t kIdtNumber = 15;
inline constexpr int32_t kIdtTypeOfData = 17;
inline constexpr int32_t kIdtAttribute = 18;
inline constexpr int32_t kIdtTimeDiscretes = 20;  // "Временные дискреты", the parent of the units below
inline constexpr int32_t kIdtTimeDiscreteFirst = 21;  // "Века" (centuries) .. 27 "Секунды" (seconds)
inline constexpr int32_t kIdtTimeDiscreteLast = 27;
inline constexpr int32_t kIdtClassRoot = 29;
inline constexpr int32_t kIdtSuperclass = 30;
inline constexpr int32_t kIdtStandardClass = 31;
inline constexpr int32_t kStandardTypeCount = 31;

enum TTypeKind : uint8_t { tkRoot = 0, tkAtomicGroup = 1, tkEnumeration = 2, tkScalar = 3, tkStructure = 4, tkClass = 5 };

// One row of the standard type table: metadata construction creates the standard types in this order.
struct TStandardTypeInfo {
  int32_t IDT;
  std::string_view Name;  // Windows-1251
  uint8_t Kind;
  int32_t Ancestor;  // 0 for none
  int16_t Exactness;
  std::string_view Icon;  // image name in the image collection
};
extern const TStandardTypeInfo kStandardTypes[kStandardTypeCount];

// Standard attributes of classes (IDA): type, deletion mark, the object itself, its super-object.
inline constexpr int32_t kIdaType = 1;
inline constexpr int32_t kIdaDeleted = 2;
inline constexpr int32_t kIdaObject = 3;
inline constexpr int32_t kIdaSuperObject = 4;
inline constexpr std::string_view kStdAttrTypeName = "Тип"_cp;
inline constexpr std::string_view kStdAttrDeletedName = "Удален"_cp;
inline constexpr std::string_view kStdAttrObjectName = "Объект"_cp;
inline constexpr std::string_view kStdAttrSuperObjectName = "суперобъект"_cp;

inline constexpr std::string_view kNoAncestorWithAttr = "алгиритмическая ошибка"_cp;
inline constexpr std::string_view kNoAncestorWithSocket = "алгоритмическая ошибка"_cp;
inline constexpr std::string_view kSocketStateCaseText = "Self.Attrs[AIDA].Sockets.State[AIDS]";
inline constexpr std::string_view kTimeDiscreteArgText = "AType.ISA[...";

class TType : public TDeclEntity {
  KX_CLASS(TType, TDeclEntity)
 public:
  explicit TType(TDeclaration* declaration = nullptr);
  ~TType() override;

  // Copies name, kind, Ancestors (the same types), PriorAnc, Exactness, a copy of the Icon cell,
  // NameAttr, the four default forms, IOMask, Task, GUID and PrimaryAttr; not IDT, Attrs, Resources or
  // the event handlers.
  void Assign(const TDeclEntity& source) override;
  // Passes the declaration to the attribute and resource maps.
  void DeclarationChanged() override;

  TAttrs& Attrs() { return *Attrs_; }
  const TAttrs& Attrs() const { return *Attrs_; }
  TResources& Resources() { return *Resources_; }
  const TResources& Resources() const { return *Resources_; }
  const TCell* GetIcon() const { return Icon_.get(); }
  // Takes the cell over; the previous one is freed.
  void SetIcon(PCell icon) { Icon_.reset(icon); }

  // ---- inheritance ----
  // The type is the other one or one of its ancestors (recursively) inherits from it; false for none.
  bool InheritsFrom(const TType* other) const;
  static TType* GetNarrowerType(TType* a, TType* b);
  bool IsRelatedTo(const TType* other) const;
  // The default when the list is none or empty.
  bool InheritsFromAny(const TTypeList* list, bool defaultValue) const;
  // Walking this type, then its ancestors depth-first in order: the first that the other inherits from.
  TType* FindCommonAncestor(const TType* other) const;

  // ---- kind ----
  bool IsAtomic() const { return kind >= 1 && kind <= 3; }
  bool IsStructured() const { return kind == 4 || kind == 5; }
  bool IsClass() const { return kind == 5; }
  bool IsScalar() const { return kind == 3; }
  bool IsStandardType() const { return IDT < 32; }
  bool IsUserType() const { return IDT > 31; }
  bool IsUserClass() const { return IsClass() && IDT > 31; }
  bool IsSuperclassType() const { return IDT == kIdtSuperclass; }
  bool IsClassRoot() const { return IDT == kIdtClassRoot; }
  bool IsStandardClassRoot() const { return IDT == kIdtStandardClass; }
  // The exactness code of the time discrete the type descends from (21 gives 0 .. 27 gives 6); a type
  // that descends from none raises "IF ... ELSE ...: AType.ISA[...".
  int GetTimeDiscreteExactness() const;
  // The same code as a time unit (0 centuries .. 6 seconds), for the span of two moments.
  int GetTimeDiscreteUnit() const { return GetTimeDiscreteExactness(); }

  // ---- standard attributes ----
  TAttr* GetTypeAttr() const;
  TAttr* GetDeletedAttr() const;
  // When the attribute map has slot 3.
  TAttr* GetObjectAttr() const;
  // When the map has slot 4 and the type is not "Суперкласс" itself.
  TAttr* GetSuperObjectAttr() const;
  // IDA 1 to 3; and 4 in a user class under the standard class (its superobject).
  bool IsStandardAttrIDA(int32_t ida) const;

  // ---- attributes ----
  // The attribute of slot IDA (none for 0 or a slot beyond the map).
  TAttr* GetAttr(int32_t ida) const;
  // NameAttr; else the first live attribute of plain physics whose declared type inherits from
  // "строка"; else none.
  TAttr* GetPresentationAttr() const;
  // Live attributes in IDA order (holes and deleted ones skipped); none: from the start.
  bool NextAttr(TAttr*& attr) const;
  TAttr* FindAttrByName(std::string_view name) const;
  TAttr* FindAttrByGUID(std::string_view guid) const;
  // Neither this type nor any type below it has a live attribute of that name, except one with the
  // IDA of `except`.
  bool IsAttrNameFree(std::string_view name, const TAttr* except) const;
  // Trimmed; "Attr" when empty; when taken, a blank and the smallest free number from 1 upward.
  std::string MakeUniqueAttrName(std::string_view name, const TAttr* except) const;
  bool HasAttrSlot(int32_t ida) const { return Attrs_->HasSlot(ida); }
  bool HasAttrSlotInSubtree(int32_t ida) const;
  bool HasSocketSlotInSubtree(int32_t ida, int32_t ids) const;

  // ---- the type tree ----
  // The next live type, in IDT order, that lists this type among its direct ancestors.
  bool NextChildType(TType*& type) const;
  // The next direct ancestor, in order, that is not deleted and has slot IDA in a state other than hole.
  bool NextAncestorWith(TType*& ancestor, int32_t ida) const;
  int32_t CountAncestorsWith(int32_t ida) const;
  // The ancestor named by the attribute record's SourceIDT when it is a direct ancestor having the
  // attribute; else none.
  TType* GetSourceAncestor(int32_t ida) const;
  bool HasAncestorWith(int32_t ida, int32_t idt) const;
  bool NextAncestorWithSocket(TType*& ancestor, int32_t ida, int32_t ids) const;
  int32_t CountAncestorsWithSocket(int32_t ida, int32_t ids) const;
  // The type whose attribute holds the socket object (see the header of attrs.h for states): an
  // inherited attribute moves to its first ancestor with the attribute ("алгиритмическая ошибка" when
  // there is none); then a base socket gives the type reached, an inherited one its first ancestor with
  // the socket ("алгоритмическая ошибка" when none), a hole none; any other state raises
  // CaseOutOfRange "Self.Attrs[AIDA].Sockets.State[AIDS]".
  TType* FindSocketHolder(int32_t ida, int32_t ids) const;
  // Moves to the first direct ancestor having slot IDA (not a hole) until there is none.
  TType* GetAttrRoot(int32_t ida) const;
  // The type, among this one and its ancestors, that introduced the attribute: the root of its slot.
  TType* GetAttrOwner(int32_t ida) const { return GetAttrRoot(ida); }

  // ---- resources ----
  bool HasResourceSlot(int32_t idf) const { return Resources_->HasSlot(idf); }
  bool NextResource(TResource*& resource) const;
  // For an inherited or redefined resource, the first direct ancestor having slot IDF (not a hole).
  TType* GetResourceSource(int32_t idf) const;
  int32_t CountResourceSources(int32_t idf) const;
  TType* GetResourceRoot(int32_t idf) const;

  // ---- event handlers ----
  // Appends (taken over) to the list of the event number.
  void AddEventHandler(int32_t event, TTypeEventHandler* handler);
  bool NextEventHandler(int32_t event, TTypeEventHandler*& handler) const;
  void ClearEventHandlers() { EventHandlers_.clear(); }

  // PriorAnc when that type is live and still a direct ancestor, else 0.
  int32_t GetPriorAnc() const;
  // The type IDT is live and has no slot IDA, or a hole there.
  bool IsAttrSlotFree(int32_t idt, int32_t ida) const;

  int32_t IDT = 0;
  std::string name;
  TTypeList Ancestors{true};  // its changes reach the child index of TTypes
  uint8_t kind = tkRoot;
  int16_t Exactness = 0;
  int32_t PriorAnc = 0;
  std::string IOMask;
  std::string Task;
  TAttr* NameAttr = nullptr;
  TResource* FormModify = nullptr;
  TResource* FormCreate = nullptr;
  TResource* FormSelect = nullptr;
  TResource* FormList = nullptr;
  std::string GUID;
  TAttr* PrimaryAttr = nullptr;
  // Run time, set by metadata construction; neither stored nor copied: the hierarchy attribute (the
  // reference by which an object of the type refers to its parent, the type's internal relation); none
  // when the type has no hierarchy.
  TAttr* InternalRelAttr = nullptr;
  // Run time, set by metadata construction; neither stored nor copied: the atom class of the type's
  // values (none for a type that is not atomic) and the number of live types that list it among their
  // direct ancestors.
  const TAtomClass* AtomClass = nullptr;
  int32_t ChildCount = 0;
  // Filled by other subsystems at run time; neither stored nor copied.
  void* RunTimeA = nullptr;
  void* RunTimeB = nullptr;
  void* RunTimeC = nullptr;

 private:
  std::unique_ptr<TAttrs> Attrs_;
  std::unique_ptr<TResources> Resources_;
  TCellPtr Icon_;
  std::map<int32_t, std::vector<std::unique_ptr<TTypeEventHandler>>> EventHandlers_;
};

// 0 for none.
inline int32_t GetTypeID(const TType* type) { return type ? type->IDT : 0; }

// The type that holds opaque external values is found by this GUID among the live types.
inline constexpr std::string_view kExternalValueTypeGUID = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";
// The atom class that holds values of the type: the first of "Логика" (TAtomLogic), "Символ"
// (TAtomChar), "Операция" (TAtomOperation), "День недели" (TAtomDayOfWeek), "Месяц года"
// (TAtomMonthOfYear), "строка" (TAtomString), "Дата" (TAtomDate), "Время" (TAtomTime), "Событие"
// (TAtomEvent), "Числовые типы" (TAtomFloat) that the type is or descends from; else TAtomExternal for
// the external-value type and its descendants; else none (also for no type).
const TAtomClass* GetTypeAtomClass(const TType* type);
// Empty for none.
inline std::string GetTypeName(const TType* type) { return type ? type->name : std::string(); }

class TTypes : public TObject {
  KX_CLASS(TTypes, TObject)
 public:
  explicit TTypes(TDeclaration* declaration = nullptr) : Declaration_(declaration) {}
  ~TTypes() override;

  // Takes the type over: its IDT becomes the new position, its declaration this list's, and it is
  // registered. Returns the IDT.
  int32_t Add(TType* type);
  // Raises the index-list error outside 1..count.
  TType* GetType(int32_t idt) const;
  int32_t GetCount() const { return static_cast<int32_t>(Types_.size()); }
  TDeclaration* GetDeclaration() const { return Declaration_; }
  // The image type, kept here by its type plugin each time the constructor binds the declaration; none
  // without it.
  TType* ImageType = nullptr;
  // The system references, resolved by GUID each time metadata construction computes the cached
  // properties; none when not found. Run time, not stored. The users type, the users' local variables
  // attribute and the data version attribute are the declaration's UserClass, UserVarsAttr and
  // DataVersionAttr (the engine reads them there).
  TType* LocalVarsType = nullptr;
  TType* ExternalDataType = nullptr;
  TAttr* UserNameAttr = nullptr;
  TAttr* UserPasswordAttr = nullptr;
  TAttr* UserDesktopsAttr = nullptr;
  TAttr* TrashAttr = nullptr;
  TAttr* CurrentUserAttr = nullptr;
  // The position of the type: its IDT when that holds it, else found by search; 0 for none or absent.
  int32_t PositionOf(const TType* type) const;
  // The first live type after `after` in list order (none: from the start) that has `parent` among its
  // direct ancestors; none when there is no more. An index of every type's direct descendants serves
  // it, made again after any change of a type list or of this list, so that walking the descendants of
  // a type costs what they are, not the whole list each step. Safe from several reading threads.
  TType* NextChildOf(const TType* parent, const TType* after) const;

  // A standard type by IDT (1..31): 29 to 31 give none while the list is shorter.
  TType* GetStandardType(int32_t idt) const;
  TType* GetTypesRoot() const { return GetStandardType(1); }
  TType* GetAtomicRoot() const { return GetStandardType(2); }
  TType* GetEnumerationsRoot() const { return GetStandardType(3); }
  TType* GetLogicType() const { return GetStandardType(4); }
  TType* GetSymbolType() const { return GetStandardType(5); }
  TType* GetOperationType() const { return GetStandardType(6); }
  TType* GetWeekDayType() const { return GetStandardType(7); }
  TType* GetMonthType() const { return GetStandardType(8); }
  TType* GetUnboundedRoot() const { return GetStandardType(9); }
  TType* GetStringType() const { return GetStandardType(10); }
  TType* GetDateType() const { return GetStandardType(11); }
  TType* GetTimeType() const { return GetStandardType(12); }
  TType* GetEventType() const { return GetStandardType(13); }
  TType* GetNumericRoot() const { return GetStandardType(14); }
  TType* GetNumberType() const { return GetStandardType(15); }
  TType* GetModelEntityType() const { return GetStandardType(16); }
  TType* GetTypeOfDataType() const { return GetStandardType(17); }
  TType* GetAttrType() const { return GetStandardType(18); }
  TType* GetSocketType() const { return GetStandardType(19); }
  TType* GetTimeDiscretesRoot() const { return GetStandardType(20); }
  TType* GetCenturiesType() const { return GetStandardType(21); }
  TType* GetYearsType() const { return GetStandardType(22); }
  TType* GetMonthsType() const { return GetStandardType(23); }
  TType* GetDaysType() const { return GetStandardType(24); }
  TType* GetHoursType() const { return GetStandardType(25); }
  TType* GetMinutesType() const { return GetStandardType(26); }
  TType* GetSecondsType() const { return GetStandardType(27); }
  TType* GetStructureRoot() const { return GetStandardType(28); }
  TType* GetClassRoot() const { return GetStandardType(29); }
  TType* GetSuperclassType() const { return GetStandardType(30); }
  TType* GetStandardClassRoot() const { return GetStandardType(31); }

  // The first live type with exactly that name / GUID; none when absent.
  TType* FindByName(std::string_view name) const;
  TType* FindByGUID(std::string_view guid) const;
  // False when a live type other than `except` has that name.
  bool IsNameFree(std::string_view name, const TType* except) const;
  // Trimmed; "Type" when empty; when taken, a blank and the smallest free number from 1 upward.
  std::string MakeUniqueName(std::string_view name, const TType* except) const;

 private:
  TDeclaration* Declaration_;
  std::vector<std::unique_ptr<TType>> Types_;
  // The child index: per type its direct descendants with their positions, in list order.
  mutable std::mutex childLock_;
  mutable uint64_t childGeneration_ = 0;  // the type lists' generation it was made at; 0: none
  mutable std::unordered_map<const TType*, std::vector<std::pair<int32_t, TType*>>> children_;
};

// The name a new or renamed type proposes: the trimmed word ("Type" when empty) when no live type but
// `skip` bears it, else the word, a blank and the smallest number from 1 upward that is free.
std::string UniqueTypeName(const TTypes& types, std::string_view name, const TType* skip);

}  // namespace kx
