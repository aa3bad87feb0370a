#pragma once
// TSorting: a derived list attribute that holds the objects of a relation's list end (its base
// attribute, in the same class) ordered and found by a key, optionally restricted by a logic filter.
// It is filled by a connection that reads the base list through one step and takes the key and the
// filter as near parameters from the end socket:
//
//   key only         TOutFunc_AtomEqualContext             key on GetCtxA/GetCtxS
//   key and filter   TOutFunc_EqualWithKeyAndLogicLocker   key on GetCtxA/S, filter on GetCtxA2/GetCtxS2
//   filter only      TOutFunc_EqualWithLogicLocker         filter on GetCtxA/GetCtxS
//
// A new sorting is built in one conglomerate with its attribute and connection. A bound sorting can
// only be renamed or given another uniqueness (its triggers stay 0); another key, filter or base needs
// it deleted and created again.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "construction/virtual_meta.h"
#include "foundation/text.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_routes.h"

namespace kx {

class TAttr;
class TSocket;
class TType;
class TVAttr;

inline constexpr std::string_view kSortingNotOnRelationBase =
    "сортировка строится только относительно базового атрибута отношения"_cp;
inline constexpr std::string_view kSortingBaseNotList = "в качестве базового атрибута должен быть выбран список"_cp;
inline constexpr std::string_view kSortingNoKeyNorFilter = "ключ или блокиратор должен быть указан"_cp;
inline constexpr std::string_view kSortingBaseMustBeList = "базовый атрибут должен быть списком"_cp;

class TSorting : public TVirtualMeta {
  KX_CLASS(TSorting, TVirtualMeta)
 public:
  // Bound and empty.
  explicit TSorting(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}
  // Bound to the sorting attribute of the address (taken over); with load, Refresh.
  static std::unique_ptr<TSorting> Create(TMetaConstructor* constructor, bool load,
                                          std::unique_ptr<TAttrAddr> sortAttrAddr);
  // A new sorting over the base attribute (taken over); the caller sets the routes, Unique and
  // SortName and applies it.
  static std::unique_ptr<TSorting> CreateForBase(TMetaConstructor* constructor, std::unique_ptr<TAttrAddr> baseAttrAddr);

  // Unique, the base, SetElem, the key and filter routes and the name from the sorting attribute.
  void Load() override;
  // A relation end with role 1 that is a list, and a key or a filter.
  void Validate() override;
  // The name made from the routes when empty; then a bound sorting rewrites its attribute's name,
  // uniqueness and triggers, a new one builds its attribute and connection in one conglomerate and
  // spreads the base list's value types to it.
  void Store() override;
  // The sorting attribute is deleted; its connection goes with its conglomerate.
  void Erase() override;

  // What the addresses name; none when absent or naming nothing.
  TAttr* GetSortAttr() const;
  TAttr* GetBaseAttr() const;
  // The effective value type of the base attribute; none without one.
  TType* GetElementClass() const;
  // The key route walked from the element class: the type reached and, in `attr`, the key attribute;
  // none without a key or when the route does not walk.
  TType* GetKeyAttr(TAttr** attr) const;
  // A bound, loaded virtual attribute of the key attribute in the type reached; none without one. The
  // caller owns it.
  std::unique_ptr<TVAttr> GetKeyVAttr() const;
  TType* GetFilterAttr(TAttr** attr) const;
  // The first incoming socket of the sorting attribute in socket order; none without one.
  TSocket* GetMainSocket() const;

  // The setters free what is held and take the given object (none allowed).
  void SetSortAttrAddr(std::unique_ptr<TAttrAddr> address) { SortAttrAddr = std::move(address); }
  void SetBaseAttrAddr(std::unique_ptr<TAttrAddr> address) { BaseAttrAddr = std::move(address); }
  void SetKeyRoute(std::unique_ptr<TMetaRoute> route) { KeyRoute = std::move(route); }
  void SetFilterRoute(std::unique_ptr<TMetaRoute> route) { FilterRoute = std::move(route); }

  bool Unique = false;
  std::unique_ptr<TAttrAddr> SortAttrAddr;
  std::unique_ptr<TAttrAddr> BaseAttrAddr;
  std::unique_ptr<TMetaRoute> KeyRoute;
  std::string SortName;
  std::unique_ptr<TMetaRoute> FilterRoute;
  int32_t SetElem = 0;

 private:
  TType* AddrType(const TAttrAddr* address) const;
  void MakeName();
  void StoreNew();
};

}  // namespace kx
