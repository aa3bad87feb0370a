#pragma once
// TVAttr: the virtual model object of one attribute of a class (construction/virtual_meta.h). The
// dialogs, the relation and sorting builders and the constructor itself create and change attributes
// only through it. It owns the attribute's address (set by Store for a new one), the address of the
// class that owns or receives it, and its property set.
//
// Validate holds the construction rules of attributes, in this order: the name (the value type's name
// for an empty name of an atomic attribute, then unique in the class and its descendants); for a bound
// attribute what may not change (physics, key complex, relation direction and role, the functionals of
// standard attributes, the calculating functional of a reference) and what changes with a warning to
// "omMetaConstructor" (value type, key type, relation kind, the override of a reference's functional);
// exactness of the value and key types; multiplicity rules of relation ends; the allowed and forbidden
// value types; the applicability of the functionals; physics allowed by the value type; and where
// attributes may be created. A refusal raises before anything is stored.
//
// Store checks the three reference triggers against the table of allowed values by relation kind and
// direction (a sorting takes no triggers), then creates or rewrites the attribute. Erase refuses the
// primary attribute of its class and deletes any other through structure alteration.
//
// The relation word of the property set is read and written byte by byte: byte 0 multiplicity, 1
// relation kind (TRelKind), 2 direction (0 forward, 1 backward), 3 role (1 an end of a relation, 2 a
// sorting of a relation list). Writing one byte keeps the other three and the relation link. A kind
// above 9 has no row in the trigger tables and is refused with "Тип отношения не распознан".
#include <cstdint>
#include <memory>
#include <string_view>

#include "construction/virtual_meta.h"

namespace kx {

inline constexpr std::string_view kBadDelTrigger = "задано недопустимое значение триггера удаления"_cp;
inline constexpr std::string_view kBadRstrDelTrgr =
    "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке удален"_cp;
inline constexpr std::string_view kBadRstrLackTrgr =
    "задано недопустимое значение триггера восстановления для случая, когда объект по ссылке уничтожен"_cp;
inline constexpr std::string_view kSortingTriggers = "для сортировки запрещены триггера"_cp;
inline constexpr std::string_view kUnknownRelKind = "Тип отношения не распознан"_cp;
inline constexpr std::string_view kPrimaryAttrDelete = "Первичный атрибут класса можно удалить только вместе с классом."_cp;
inline constexpr std::string_view kPhysicFixed = "запрещено менять физику значения атрибута"_cp;
inline constexpr std::string_view kAttrTypeChangeWarning = "Запрещено менять тип атрибута, но можно"_cp;
inline constexpr std::string_view kKeyTypeChangeWarning =
    "Внимание! Меняется тип ключа спискового атрибута: %s(%d).%s(%d) Старый тип=%s(%d) Новый тип=%s(%d)"_cp;
inline constexpr std::string_view kKeyComplexFixed = "запрещено менять комплекс ключа атрибута"_cp;
inline constexpr std::string_view kRelKindChangeWarning = "Внимание! Изменение типа отношения."_cp;
inline constexpr std::string_view kDirectionFixed = "запрещено менять направление отношения"_cp;
inline constexpr std::string_view kRoleFixed = "запрещено менять роль атрибута в отношении"_cp;
inline constexpr std::string_view kStandardFuncsFixed = "Недопустима смена функциональности стандартным атрибутам"_cp;
inline constexpr std::string_view kRefFuncOverride = "Внимание! Переопределение ссылочного функционала."_cp;
inline constexpr std::string_view kRefFuncOverride2 = "Внимание! Переопределение ссылочного функционала 2."_cp;
inline constexpr std::string_view kRefFuncFixed = "Недопустима смена основного функционала для ссылочных атрибутов"_cp;
inline constexpr std::string_view kKeyPrefix = "ключ"_cp;
inline constexpr std::string_view kSingleRefMultiplicity = "для унитарной ссылки кратность должна быть = 1"_cp;
inline constexpr std::string_view kTransferMultiplicity = "для передаточной ссылки кратность должна быть = 2"_cp;
inline constexpr std::string_view kTransferElements = "для передаточной ссылки размерность массива должна быть равна 2"_cp;
inline constexpr std::string_view kBadLegalTypes = "VTL_LEGAL содержит несовместмый тип данных"_cp;
inline constexpr std::string_view kBadTabooTypes = "VTL_TABOO содержит несовместмый тип данных"_cp;
inline constexpr std::string_view kInitFuncMismatch = "инициализационный функционал несовместим с атрибутом"_cp;
inline constexpr std::string_view kCalcFuncMismatch = "основной функционал несовместим с атрибутом"_cp;
inline constexpr std::string_view kLimitFuncMismatch = "ограничивающий функционал несовместим с атрибутом"_cp;
inline constexpr std::string_view kNestedObjectLists = "запрещено строить списки вложенных объектов"_cp;
inline constexpr std::string_view kIntervalAtomicOnly = "интервал допустим только для атомарных типов"_cp;
inline constexpr std::string_view kIntervalUnsupported = "тип не поддерживает работу с интервалами"_cp;
inline constexpr std::string_view kAttrOnlyInClass = "атрибут может быть создан только в классе"_cp;
inline constexpr std::string_view kAttrOnlyInUserClass =
    "атрибуты можно создавать только в суперклассе и пользовательском классе"_cp;
inline constexpr std::string_view kOuterListDynamic = "внешний список не может быть динамическим"_cp;
inline constexpr std::string_view kVirtualAttrMissing = "Виртуальный атрибут: атрибут не найден в декларации: "_cp;

// The allowed values of the three reference triggers by relation kind (0 to 9) and direction (0, or
// any other value for the backward end): a mask with bit n set when value n is allowed, and the
// default. A kind above 9 raises "Тип отношения не распознан".
uint8_t GetDelTriggerMask(uint8_t kind, uint8_t direction);
uint8_t GetRstrDelTrgrMask(uint8_t kind, uint8_t direction);
uint8_t GetRstrLackTrgrMask(uint8_t kind, uint8_t direction);
uint8_t GetDelTriggerDefault(uint8_t kind, uint8_t direction);
uint8_t GetRstrDelTrgrDefault(uint8_t kind, uint8_t direction);
uint8_t GetRstrLackTrgrDefault(uint8_t kind, uint8_t direction);
// At most 7 and its bit set in the mask.
inline bool TriggerAllowed(uint8_t value, uint8_t mask) { return value <= 7 && ((mask >> value) & 1) != 0; }

class TVAttr : public TVirtualMeta {
  KX_CLASS(TVAttr, TVirtualMeta)
 public:
  // Bound, with empty properties and no addresses.
  explicit TVAttr(TMetaConstructor* constructor);
  // Bound to the attribute of the address; the owner is a copy of its type part; with load, Refresh.
  TVAttr(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> address);
  // A new attribute of the owner class with the name, physics, exactness and value type; applied when
  // asked.
  static std::unique_ptr<TVAttr> CreateNewAttr(TMetaConstructor* constructor, bool apply, int16_t exactness,
                                               const TType& valueType, uint8_t physic, std::string_view name,
                                               std::unique_ptr<TTypeAddr> ownerType);

  void Load() override;
  void Store() override;
  void Erase() override;
  void Validate() override;

  // The attribute the address names; none for a new object or a number the declaration lacks.
  TAttr* GetAttr() const;
  // The relation word or the relation link is set.
  bool IsRelationEnd() const;
  bool IsSorting() const { return GetRole() == 2; }
  uint8_t GetMultiplicity() const { return WordByte(0); }
  uint8_t GetRelKind() const { return WordByte(1); }
  uint8_t GetDirection() const { return WordByte(2); }
  uint8_t GetRole() const { return WordByte(3); }
  void SetMultiplicity(uint8_t value) { SetWordByte(0, value); }
  void SetRelKind(uint8_t value) { SetWordByte(1, value); }
  void SetDirection(uint8_t value) { SetWordByte(2, value); }
  void SetRole(uint8_t value) { SetWordByte(3, value); }
  // The three triggers of the properties become the defaults of the relation word's kind and direction.
  void SetDefaultTriggers();

  void SetAttrAddr(std::unique_ptr<TAttrAddr> address) { AttrAddr = std::move(address); }
  void SetOwnerTypeAddr(std::unique_ptr<TTypeAddr> address) { OwnerTypeAddr = std::move(address); }
  void SetProps(std::unique_ptr<TAttrProps> props) { Props = std::move(props); }

  std::unique_ptr<TAttrAddr> AttrAddr;
  std::unique_ptr<TTypeAddr> OwnerTypeAddr;
  std::unique_ptr<TAttrProps> Props;

 private:
  uint8_t WordByte(int n) const { return static_cast<uint8_t>(Props->RelationWord >> (8 * n)); }
  void SetWordByte(int n, uint8_t value);
  // GetAttr, or the clear refusal.
  TAttr& BoundAttr() const;
  TType& OwnerType() const;
  void CheckTriggers() const;
  void ValidateBound(TType& owner, const TAttr& stored, const TType* valueType);
  void ValidateFunctionals(TType& owner, TAttr& stored);
};

}  // namespace kx
