#pragma once
// Virtual model objects: detached descriptions of one declared entity through which the constructor
// changes the model.
//
// A virtual object is new (it describes an entity not stored yet) or bound (it names an existing one
// by its model address and can load its settings into its property set). Apply runs Validate, Store
// and AfterStore in this order and clears IsNew only when all three returned: a refusal from Validate
// leaves the object new and the declaration untouched; what Store wrote before a later failure goes
// with the session's roll back. Delete and Refresh refuse a new object. The objects own the addresses
// and property sets handed to them; setters free the previous one.
//
// TVType describes a type, TVSocket a socket of an attribute. A bound object whose number names
// nothing in the declaration refuses Load (and so Refresh) and Erase with a clear error.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "construction/decl_props.h"
#include "foundation/text.h"
#include "objmodel/meta_addresses.h"
#include "platform/kx_object.h"

namespace kx {

class TDeclaration;
class TMetaConstructor;
class TSocket;
class TType;

inline constexpr std::string_view kDeleteNewVirtual = "попытка удаления новой сущности (еще не примененной)"_cp;
inline constexpr std::string_view kRefreshNewVirtual =
    "виртуальная сущность не может быть обновлена, так как она не применена"_cp;
inline constexpr std::string_view kDescribeFailed = "Ошибка при получении описания: "_cp;
inline constexpr std::string_view kBadAncestor = "недопустим такой предок"_cp;
inline constexpr std::string_view kBadAncestor2 = "недопустим такой предок (2)"_cp;
inline constexpr std::string_view kBadAncestor3 = "недопустим такой предок (3)"_cp;
inline constexpr std::string_view kAtomicOneAncestor = "запрещено иметь более одного предка для атомарных типов"_cp;
inline constexpr std::string_view kStandardAncestorsFixed = "запрещено менять список предков для стандартных типов"_cp;
inline constexpr std::string_view kKindFixed = "запрещено менять свойтсво Kind"_cp;
inline constexpr std::string_view kPrimaryAttrFixed =
    "Строительное ограничение: запрещено менять атрибут-имя класса."_cp;
inline constexpr std::string_view kPrimaryAttrConflict =
    "Ограничение строительства: конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)"_cp;
inline constexpr std::string_view kNumberExactness = "указана недопустимая точность значения для числового типа"_cp;
inline constexpr std::string_view kDateExactness = "указана недопустимая точность значения для даты"_cp;
inline constexpr std::string_view kTimeExactness = "указана недопустимая точность значения для времени"_cp;
inline constexpr std::string_view kEventExactness = "указана недопустимая точность значения для события"_cp;
inline constexpr std::string_view kVirtualTypeMissing = "Виртуальный тип: тип не найден в декларации: "_cp;
inline constexpr std::string_view kVirtualSocketMissing = "Виртуальный сокет: сокет не найден в декларации: "_cp;

class TVirtualMeta : public TObject {
  KX_CLASS(TVirtualMeta, TObject)
 public:
  using TVirtualConstructor = TVirtualMeta*(TMetaConstructor* constructor);
  // Bound (IsNew false).
  explicit TVirtualMeta(TMetaConstructor* constructor) : Constructor(constructor) {}
  TVirtualMeta(TMetaConstructor* constructor, bool isNew) : IsNew(isNew), Constructor(constructor) {}

  // ---- virtual operations, in slot order ----
  virtual void Load() = 0;
  virtual void Store() = 0;
  virtual void Erase() = 0;
  // The class name, then " isNew" for a new object.
  virtual void Describe(std::string& text);
  virtual void Validate() {}
  virtual void AfterStore() {}
  virtual void Apply();

  void Delete();
  void Refresh();
  // Describe; a failure gives "Ошибка при получении описания: " and its message instead.
  void DescribeSafe(std::string& text);
  TDeclaration& GetDeclaration() const;

  bool IsNew = false;
  TMetaConstructor* Constructor;
};

class TVType : public TVirtualMeta {
  KX_CLASS(TVType, TVirtualMeta)
 public:
  explicit TVType(TMetaConstructor* constructor);
  // Bound to the type of the address; with load, Refresh.
  TVType(TMetaConstructor* constructor, bool load, std::unique_ptr<TTypeAddr> address);
  static std::unique_ptr<TVType> CreateForIDT(TMetaConstructor* constructor, bool load, int32_t IDT);
  // A new type of the name, kind, exactness and ancestor (none allowed); applied when asked.
  static std::unique_ptr<TVType> CreateNewType(TMetaConstructor* constructor, bool apply, int16_t exactness,
                                               const TType* ancestor, uint8_t kind, std::string_view name);

  void Load() override;
  void Store() override;
  void Erase() override;
  void Validate() override;
  void AfterStore() override;

  // The type the address names; none for a new object or a number the declaration lacks.
  TType* GetType() const;
  void SetTypeAddr(std::unique_ptr<TTypeAddr> address) { TypeAddr = std::move(address); }
  void SetProps(std::unique_ptr<TTypeProps> props) { Props = std::move(props); }

  std::unique_ptr<TTypeAddr> TypeAddr;
  std::unique_ptr<TTypeProps> Props;
  int32_t StoredPrimaryAttr = 0;

 private:
  // GetType, or the clear refusal.
  TType& BoundType() const;
  void ValidateAncestor();
  void ValidateBound(const TType& stored);
};

class TVSocket : public TVirtualMeta {
  KX_CLASS(TVSocket, TVirtualMeta)
 public:
  explicit TVSocket(TMetaConstructor* constructor);
  // Bound through AssignSocketAddr.
  TVSocket(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> address);
  // Takes the address, with load Refresh, then IsNew false whatever it was.
  void AssignSocketAddr(std::unique_ptr<TSocketAddr> address, bool load);

  void Load() override;
  void Store() override;
  void Erase() override;

  // None for a new object or a number the declaration lacks.
  TSocket* GetSocket() const;
  void SetSocketAddr(std::unique_ptr<TSocketAddr> address) { SocketAddr = std::move(address); }
  void SetAttrAddr(std::unique_ptr<TAttrAddr> address) { AttrAddr = std::move(address); }
  void SetProps(std::unique_ptr<TSocketProps> props) { Props = std::move(props); }

  std::unique_ptr<TSocketProps> Props;
  std::unique_ptr<TSocketAddr> SocketAddr;
  std::unique_ptr<TAttrAddr> AttrAddr;  // the attribute that receives a new socket

 private:
  TSocket& BoundSocket() const;
};

// Only types of kind 2 or 3 are checked: numbers allow -10..10, dates the units up to days (3), times
// hours to seconds (4..6), events below 7 (the unit is the low byte). On failure the message is written
// when asked for.
bool CheckExactness(const TType& type, int32_t exactness, std::string* message);

}  // namespace kx
