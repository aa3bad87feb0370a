// Sortings of relation lists: read back from the sorting attribute's sockets, renamed, built anew and
// deleted.
#include "construction/sorting.h"

#include <memory>
#include <string>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/virtual_attr.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

constexpr int32_t kSortingObjectIDA = 3;  // the element class's "Объект"

// The relation kinds for which StoreNew sets the whole-array flag of the step when no single
// element is chosen.
bool SortingWholeArrayKind(uint8_t kind) {
  return kind == rkEmbedding || kind == rkChaotic || kind == rkEnumeration || kind == rkTransfer;
}

}  // namespace

// Without load only the address is filled: the routes, the base and SetElem keep their empty
// defaults until Refresh.
std::unique_ptr<TSorting> TSorting::Create(TMetaConstructor* constructor, bool load,
                                           std::unique_ptr<TAttrAddr> sortAttrAddr) {
  auto sorting = std::make_unique<TSorting>(constructor);
  sorting->SortAttrAddr = std::move(sortAttrAddr);
  if (load) sorting->Refresh();
  return sorting;
}

// IsNew sends Store to StoreNew, which also fills SortAttrAddr; until then GetSortAttr gives null.
std::unique_ptr<TSorting> TSorting::CreateForBase(TMetaConstructor* constructor,
                                                  std::unique_ptr<TAttrAddr> baseAttrAddr) {
  auto sorting = std::make_unique<TSorting>(constructor);
  sorting->IsNew = true;
  sorting->BaseAttrAddr = std::move(baseAttrAddr);
  return sorting;
}

TType* TSorting::AddrType(const TAttrAddr* address) const {
  return address ? address->GetType(GetDeclaration()) : nullptr;
}

TAttr* TSorting::GetSortAttr() const { return SortAttrAddr ? SortAttrAddr->GetAttr(GetDeclaration()) : nullptr; }

TAttr* TSorting::GetBaseAttr() const { return BaseAttrAddr ? BaseAttrAddr->GetAttr(GetDeclaration()) : nullptr; }

TType* TSorting::GetElementClass() const {
  const TAttr* base = GetBaseAttr();
  return base ? base->GetValueType() : nullptr;
}

// The type is passed on only when the walk also found an attribute, so a route that stops short
// gives null in both places. The output is cleared first to cover the early return.
TType* TSorting::GetKeyAttr(TAttr** attr) const {
  if (attr) *attr = nullptr;
  if (!KeyRoute) return nullptr;
  TAttr* found = nullptr;
  TType* type = ResolveRoute(GetElementClass(), KeyRoute.get(), &found);
  if (attr) *attr = found;
  return found ? type : nullptr;
}

std::unique_ptr<TVAttr> TSorting::GetKeyVAttr() const {
  TAttr* key = nullptr;
  TType* type = GetKeyAttr(&key);
  if (!key) return nullptr;
  // The address pairs the type the route reached with the key's number; that type need not be the
  // one that declares the attribute.
  return std::make_unique<TVAttr>(Constructor, true, std::make_unique<TAttrAddr>(type->IDT, key->IDA));
}

TType* TSorting::GetFilterAttr(TAttr** attr) const {
  if (attr) *attr = nullptr;
  if (!FilterRoute) return nullptr;
  TAttr* found = nullptr;
  TType* type = ResolveRoute(GetElementClass(), FilterRoute.get(), &found);
  if (attr) *attr = found;
  return found ? type : nullptr;
}

TSocket* TSorting::GetMainSocket() const {
  const TAttr* attr = GetSortAttr();
  return attr ? Constructor->GetSortingMainSocket(*attr) : nullptr;
}

// SortAttrAddr must be set beforehand, since everything else is derived from it. The base is
// looked up in the same type, so its address reuses that type's number.
void TSorting::Load() {
  TType* type = AddrType(SortAttrAddr.get());
  TAttr* attr = GetSortAttr();
  if (!type || !attr) RaiseKxError(std::string(kVirtualAttrMissing) + "TSorting");
  Unique = attr->KeyUnique();
  const TAttr* base = Constructor->GetSortingBase(*type, attr->IDA);
  BaseAttrAddr = base ? std::make_unique<TAttrAddr>(type->IDT, base->IDA) : nullptr;
  // The end socket is two get links beyond the main socket; its set link names the opposite end's
  // socket, whose element the sorting writes.
  SetElem = 0;
  const TSocket* main = GetMainSocket();
  const TSocket* end = main && main->GetS ? main->GetS->GetS : nullptr;
  // A break anywhere in the chain leaves SetElem at 0, which StoreNew reads as no single element.
  if (end && end->SetS) SetElem = end->SetS->Elem;
  Constructor->ReadSortingRoutes(*type, attr->IDA, KeyRoute, FilterRoute);
  SortName = attr->Name;
}

// The order matters: the first test rules out a missing base, so IsList can be asked afterwards.
void TSorting::Validate() {
  TVirtualMeta::Validate();
  const TAttr* base = GetBaseAttr();
  if (!base || !Constructor->IsRelationAttr(*base)) RaiseKxError(kSortingNotOnRelationBase);
  if (!base->IsList()) RaiseKxError(kSortingBaseNotList);
  if (!KeyRoute && !FilterRoute) RaiseKxError(kSortingNoKeyNorFilter);
}

// A name already given is kept. With key caption Date and filter caption Open the result is
// sort_by_Date/filter_by_Open; with the filter alone it is filter_by_Open. If neither route
// resolves, the name stays empty.
void TSorting::MakeName() {
  if (!SortName.empty()) return;
  TAttr* key = nullptr;
  TAttr* filter = nullptr;
  GetKeyAttr(&key);
  GetFilterAttr(&filter);
  if (key) SortName = std::string("sort_by_") + key->GetCaption();
  if (filter) {
    if (!SortName.empty()) SortName += "/";
    SortName += std::string("filter_by_") + filter->GetCaption();
  }
}

void TSorting::Store() {
  MakeName();
  if (!IsNew) {
    TVAttr bound(Constructor, true, TAttrAddr::CopyAttrAddr(*SortAttrAddr));
    bound.Props->Name = SortName;
    bound.Props->KeyUnique = Unique;
    bound.Props->DelTrigger = 0;
    bound.Props->RstrDelTrgr = 0;
    bound.Props->RstrLackTrgr = 0;
    bound.Apply();
    return;
  }
  TMetaStructAlteration& alteration = Constructor->Alteration();
  alteration.BeginConglomerate(0);
  try {
    StoreNew();
  } catch (...) {
    // The conglomerate is closed on failure too, before the exception goes on, so that the begin
    // above keeps its matching end.
    alteration.EndConglomerate();
    throw;
  }
  alteration.EndConglomerate();
  // Runs only after a successful build and once the conglomerate is closed; it starts from the
  // base attribute, not from the new one.
  Constructor->SpreadValueTypes(*AddrType(BaseAttrAddr.get()), BaseAttrAddr->IDA);
}

// Works in two stages: the attribute is applied first, because the connection needs its number and
// functional; then the connection is built from the routes and applied. Store supplies the name
// and the surrounding conglomerate.
void TSorting::StoreNew() {
  const TAttr* base = GetBaseAttr();
  if (!base || !base->IsList()) RaiseKxError(kSortingBaseMustBeList);
  TType& owner = *AddrType(BaseAttrAddr.get());
  TType* elementClass = base->GetValueType();
  if (!elementClass || !base->AType) RaiseKxError(kSortingBaseMustBeList);
  TAttr* key = nullptr;
  GetKeyAttr(&key);
  // A key route that leads nowhere is refused before anything has been created.
  if (KeyRoute && !key) RaiseKxError(std::string(kConnectionBadRoute) + "KeyRoute");

  // The attribute: a copy of the base list with role 2.
  auto attr = TVAttr::CreateNewAttr(Constructor, false, 0, *base->AType, base->Physic, SortName,
                                    std::make_unique<TTypeAddr>(owner.IDT));
  TAttrProps& props = *attr->Props;
  // This takes over the base's properties, so whatever must differ is set after it: identity,
  // role, name, key and triggers. Moved further down, it would overwrite them with the base's
  // values.
  props.LoadFrom(*base);
  props.UID = 0;
  props.GUID.clear();  // one GUID names one attribute
  attr->SetRole(2);
  props.Name = SortName;
  if (key) {
    props.KeyUnique = Unique;
    props.SetKeyType(key->AType ? std::make_unique<TTypeAddr>(key->AType->IDT) : nullptr);
    props.KeyComplex = key->IsInterval() ? 1 : 0;
    props.KeyEtn = key->Exactness;
  } else {
    props.SetKeyType(nullptr);
  }
  props.DelTrigger = 0;
  props.RstrDelTrgr = 0;
  props.RstrLackTrgr = 0;
  attr->Apply();
  // The address is copied because attr owns the original and is destroyed on return.
  SortAttrAddr = TAttrAddr::CopyAttrAddr(*attr->AttrAddr);
  const TAttr& sortAttr = *attr->GetAttr();

  // The connection: one step through the base list to the element class's "Объект".
  const TFuncManager& registry = TFuncManager::Instance();
  int32_t outFunc = registry.GetDefaultOutFunc(false, true);
  // The default functional serves a sorting with a key only. A filter replaces it, and the variant
  // with a key is taken only when both routes exist.
  if (FilterRoute)
    outFunc = registry.IndexOfClassName(KeyRoute ? "TOutFunc_EqualWithKeyAndLogicLocker" : "TOutFunc_EqualWithLogicLocker",
                                        kFuncKindOutgoing);
  TType* oppositeType = nullptr;
  const TAttr* opposite = Constructor->GetOppositeAttr(owner, base->IDA, &oppositeType);
  // A type number is put into the step only where the type at hand differs from the declared one;
  // 0 stands for no difference. The set side does the same with the owner and the opposite
  // attribute's type.
  const int32_t getTypeIDT = elementClass != base->AType ? elementClass->IDT : 0;
  const int32_t setTypeIDT = opposite->AType != &owner ? owner.IDT : 0;
  const int32_t setElem = opposite->IsArray() ? SetElem : 0;
  // For an embedding whose opposite end is an array, SetElem 0 gives the whole-array flag, while
  // SetElem 3 addresses element 3 without it. If the opposite end is no array, setElem is 0 and
  // the kind alone decides.
  const bool setWholeArray = setElem == 0 && SortingWholeArrayKind(Constructor->GetRelKind(*base));
  auto route = TMetaRoute::CreateTo(kSortingObjectIDA, 0, outFunc, false);
  route->ContextSteps = 0;
  route->Path.AddStep(base->IDA, 0, getTypeIDT, false, setElem, setTypeIDT, setWholeArray);

  auto connection = TCustomSource::CreateNew<TConnection>(Constructor);
  connection->SetTargetAddr(std::make_unique<TElemAddr>(owner.IDT, sortAttr.IDA, 0));
  connection->FuncKind = 2;
  // The parameter number depends on the class of the functional the applied attribute received: 7
  // for TInFunc_Direct and its descendants, otherwise 1, also when there is no functional.
  connection->ParamNo = FuncClassDescendsFrom(sortAttr.GetInFunc(2) ? &sortAttr.GetInFunc(2)->ClassType() : nullptr,
                                              "TInFunc_Direct")
                            ? 7
                            : 1;
  connection->WholeArray = false;
  connection->Activity = 0;
  connection->SetMainRoute(std::move(route));
  // The routes are cloned because the connection takes ownership while this sorting keeps its own.
  if (KeyRoute) connection->SetNearParamRoute(TMetaRoute::Clone(KeyRoute.get()));
  if (FilterRoute) {
    // The filter moves to the second near parameter only when a key occupies the first, matching
    // the context links the chosen functional reads.
    if (KeyRoute)
      connection->SetNearParam2Route(TMetaRoute::Clone(FilterRoute.get()));
    else
      connection->SetNearParamRoute(TMetaRoute::Clone(FilterRoute.get()));
  }
  connection->Apply();
}

// The address is resolved again before deletion, so one that no longer names an attribute raises
// an error.
void TSorting::Erase() {
  TType* type = AddrType(SortAttrAddr.get());
  if (!type || !GetSortAttr()) RaiseKxError(std::string(kVirtualAttrMissing) + "TSorting");
  Constructor->Alteration().DeleteAttr(*type, SortAttrAddr->IDA);
}

}  // namespace kx
