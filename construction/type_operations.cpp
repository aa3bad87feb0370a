// The constructor's operations on types: creating a type with the standard attributes and system links
// a class needs, adding and removing ancestors (renumbering what would clash), the primary attribute,
// narrowing "Объект", settings classes and the construction commands' predicates.
#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/value_slot_moves.h"
#include "construction/relation.h"
#include "construction/struct_alteration.h"
#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_routes.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// These are positions in the type list, so they depend on the order of creation: the type that
// lands on IDT 29 is the one that receives the class root attributes in CreateType.
constexpr int32_t kTypeOpsClassRoot = 29;
constexpr int32_t kTypeOpsSuperclass = 30;
constexpr int32_t kTypeOpsStandardClass = 31;
constexpr uint8_t kTypeOpsSingleByReference = 0x08;
// Equals the single-reference value with bit 0x20 added.
constexpr uint8_t kTypeOpsExternalListByReference = 0x28;

// The conglomerate opened for the lifetime of the object.
class TTypeOpsConglomerate {
 public:
  // Opening in the constructor and closing in the destructor keeps the pair matched when the code
  // in between raises. The alteration object must outlive this one.
  explicit TTypeOpsConglomerate(TMetaStructAlteration& alteration) : alteration_(alteration) {
    alteration_.BeginConglomerate(0);
  }
  ~TTypeOpsConglomerate() { alteration_.EndConglomerate(); }

 private:
  TMetaStructAlteration& alteration_;
};

// Runs the work under the activity lock; the unlock recomputes what was queued. On a failure the lock
// is still released (a failure of that recomputation is logged) and the first failure passes on.
template <class F>
void TypeOpsUnderActivityLock(TMetaStructAlteration& alteration, F&& work) {
  alteration.LockActivity();
  try {
    work();
  } catch (...) {
    // The inner handler keeps a failing unlock from replacing the error that matters. Once it has
    // finished, the bare throw passes on the original exception.
    try {
      alteration.UnlockActivity();
    } catch (const std::exception& e) {
      MetaConstructorLog(std::string("UnlockActivity: ") + e.what());
    }
    throw;
  }
  // Stands outside the try block, so a failure of the recomputation after successful work reaches
  // the caller and does not trigger a second unlock.
  alteration.UnlockActivity();
}

// Lists a type before its descendants, and once only even when several lines of inheritance lead
// to it.
void TypeOpsSubtree(TType& type, std::vector<TType*>& out, std::set<const TType*>& seen) {
  if (!seen.insert(&type).second) return;
  out.push_back(&type);
  for (TType* child = nullptr; type.NextChildType(child);) TypeOpsSubtree(*child, out, seen);
}

// The type with all its descendants.
std::vector<TType*> TypeOpsSubtreeOf(TType& type) {
  std::vector<TType*> out;
  std::set<const TType*> seen;
  TypeOpsSubtree(type, out, seen);
  return out;
}

// A number above this result is free in the type and in everything below it, which is how
// MergeAncestor picks the target of a move. The whole subtree counts, since a descendant's map can
// be longer than the type's.
int32_t TypeOpsLargestAttrMap(TType& type) {
  int32_t largest = 0;
  for (const TType* t : TypeOpsSubtreeOf(type)) largest = std::max(largest, t->Attrs().GetCount());
  return largest;
}

int32_t TypeOpsLargestResMap(TType& type) {
  int32_t largest = 0;
  for (const TType* t : TypeOpsSubtreeOf(type)) largest = std::max(largest, t->Resources().GetCount());
  return largest;
}

bool TypeOpsHoldsResource(const TType& type, int32_t idr) {
  return type.HasResourceSlot(idr) && type.Resources().GetState(idr) != rrsHole;
}

// The type that declares resource IDR for the type: up through the first ancestor providing it until
// a record is the type's own. None when nothing declares it.
const TType* TypeOpsResourceDeclarer(const TType& type, int32_t idr) {
  // The set ends the climb if the ancestors should form a cycle. For a type that inherits number 5
  // from its parent, which inherits it from a grandparent with a base record, the answer is the
  // grandparent; a redefined record on the way would end the climb earlier.
  std::set<const TType*> seen;
  const TType* at = &type;
  while (at && seen.insert(at).second) {
    if (!TypeOpsHoldsResource(*at, idr)) return nullptr;
    if (at->Resources().GetState(idr) != rrsInherited) return at;
    const TType* next = nullptr;
    for (int32_t n = 1; n <= at->Ancestors.GetCount() && !next; ++n)
      if (TypeOpsHoldsResource(*at->Ancestors.GetItem(n), idr)) next = at->Ancestors.GetItem(n);
    at = next;
  }
  return nullptr;
}

// A hole at IDR in the type becomes an inherited record on the provider's resource, and the same down
// every line of descendants that has a hole there too.
void TypeOpsFillResourceHole(TType& provider, TType& type, int32_t idr) {
  TResources& map = type.Resources();
  // A map too short to have the slot is left alone: InheritResourceDown appends the record in that
  // case. The recursion also ends at a child that holds something at this number.
  if (!map.HasSlot(idr) || map.GetState(idr) != rrsHole || !TypeOpsHoldsResource(provider, idr)) return;
  map.SetResource(idr, provider.Resources().GetResource(idr));
  map.SetState(idr, rrsInherited);
  for (TType* child = nullptr; type.NextChildType(child);)
    if (child != &type) TypeOpsFillResourceHole(type, *child, idr);
}

// The type of that IDT; none outside the type list.
TType* TypeOpsTypeAt(const TTypes& types, int32_t idt) {
  return idt >= 1 && idt <= types.GetCount() ? types.GetType(idt) : nullptr;
}

// The arguments are taken by value so that they can be sorted without disturbing the callers'
// lists. The order in which the types were found does not matter.
bool TypeOpsSameSet(std::vector<TType*> a, std::vector<TType*> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

// ---- creating types ----

std::unique_ptr<TTypeAddr> TMetaConstructor::CreateType(TTypeProps& props) {
  TMetaStructAlteration& alteration = Alteration();
  // The conglomerate spans the type, its ancestors, its system links and the primary attribute,
  // and is closed on each way out, including an exception.
  TTypeOpsConglomerate conglomerate(alteration);
  std::unique_ptr<TTypeAddr> address;
  if (props.kind != tkStructure && props.kind != tkClass) {
    alteration.CreateType(props, &address);
    return address;
  }
  // Without ancestors first: each ancestor is then added with the merge of its maps.
  std::vector<int32_t> ancestors;
  // The IDTs are copied before the list is cleared, and AddAncestor then restores them one by one.
  // The clearing happens in the caller's props, which come back without ancestors.
  for (int32_t n = 1; n <= props.Ancestors.GetCount(); ++n) ancestors.push_back(props.Ancestors.GetItem(n).IDT);
  props.Ancestors.Clear();
  TType* type = alteration.CreateType(props, &address);
  const int32_t IDT = type->IDT;
  for (int32_t ancestor : ancestors) AddAncestor(IDT, ancestor);

  TTypes& types = GetTypes();
  if (IDT == kTypeOpsClassRoot) CreateClassRootAttrs(*types.GetType(IDT));
  // The type is looked up again by its number, since the merges and the creation of attributes
  // above have altered the model in the meantime.
  type = types.GetType(IDT);
  const TType* standardClass = TypeOpsTypeAt(types, kTypeOpsStandardClass);
  // The standard class itself counts as under standard, so it gets the superobject relation too. A
  // class that inherits from it normally has that attribute already and goes to the second branch
  // instead.
  const bool underStandard = standardClass && (type == standardClass || type->InheritsFrom(standardClass));
  const bool hasSuperObject = type->HasAttrSlot(kIdaSuperObject) && type->Attrs().GetState(kIdaSuperObject) != amrsHole;
  if (underStandard && !hasSuperObject) {
    const TType* superclass = TypeOpsTypeAt(types, kTypeOpsSuperclass);
    if (superclass)
      CreateRelation(false, *type, 0, nullptr, 0, nullptr, 1, 0, rkSingle, "", "суперобъект"_cp, *superclass);
  } else if (IDT != kTypeOpsClassRoot && IDT != kTypeOpsSuperclass && IDT != kTypeOpsStandardClass &&
             !(ancestors.size() == 1 && ancestors[0] == kTypeOpsClassRoot) && hasSuperObject) {
    // An extent attribute goes to classes that have a superobject, except the three built-in ones
    // and a class whose single ancestor is the class root.
    CreateExtentAttr(*type);
  }
  // Comes last because the chosen attribute may have arrived with an ancestor, and the relations
  // whose lists it keys must exist by now. A value of 0 does nothing.
  AssignPrimaryAttr(*types.GetType(IDT), props.PrimaryAttr);
  return address;
}

// The attributes are made in the order of the table. "Объект" refers to the root class itself, so
// the root must be in the type list already, as must the types at IDT 16 and 4.
void TMetaConstructor::CreateClassRootAttrs(TType& root) {
  TTypes& types = GetTypes();
  const int32_t deleted = TFuncManager::Instance().IndexOfClassName("TInFunc_Deleted", kFuncKindIncoming);
  struct TStdAttr {
    std::string Name;
    int32_t TypeIDT;
    uint8_t Physic;
    int32_t CalcFunc;
  };
  const TStdAttr attrs[] = {{std::string("Тип"_cp), 16, 0, 0},
                            {std::string("Удален"_cp), 4, 0, deleted},
                            {std::string("Объект"_cp), root.IDT, kTypeOpsSingleByReference, 0}};
  for (const TStdAttr& a : attrs) {
    TAttrProps props;
    props.Init(a.Name, a.Physic, 0, *types.GetType(a.TypeIDT));
    props.Store = 0;
    // An index of 0 leaves the attribute without a function; in this table only "Удален" has one,
    // found by class name in the registry.
    props.SetFuncIndex(2, a.CalcFunc);
    CreateAttr(root.IDT, props);
  }
}

// Adds to the superclass a list holding the objects of the given class and connects it, so that
// its content is reached from the object through the superobject link. The class must already have
// the superobject attribute, which the route uses as its way back.
void TMetaConstructor::CreateExtentAttr(TType& type) {
  const int32_t IDT = type.IDT;
  const TFuncManager& registry = TFuncManager::Instance();
  auto extent = TVAttr::CreateNewAttr(this, false, 0, type, kTypeOpsExternalListByReference, "",
                                      std::make_unique<TTypeAddr>(kTypeOpsSuperclass));
  extent->Props->SetFuncIndex(2, registry.GetDefaultInFunc(true));
  extent->SetMultiplicity(1);
  extent->SetDirection(1);
  extent->SetRelKind(rkSingle);
  extent->SetRole(1);
  extent->SetDefaultTriggers();
  extent->Apply();
  // The attribute gets its number when it is applied, and both the route and the connection's
  // target below need that number.
  const int32_t extentIDA = extent->AttrAddr->IDA;
  const TAttr& attr = *extent->GetAttr();

  auto route = TMetaRoute::CreateTo(kIdaObject, 0, registry.GetDefaultOutFunc(false, false), false);
  route->ContextSteps = 0;
  route->Path.AddStep(extentIDA, 0, 0, false, 0, 0, false);
  // Names the superobject reference as the opposite direction of this step, so that the route can
  // be followed from either end.
  route->Path.GetItem(1).BackIDA = kIdaSuperObject;
  auto connection = TCustomSource::CreateNew<TConnection>(this);
  connection->SetTargetAddr(std::make_unique<TElemAddr>(kTypeOpsSuperclass, extentIDA, 0));
  connection->FuncKind = 2;
  const TFunctional* calc = attr.GetInFunc(2);
  // The parameter to connect depends on the class of the function the attribute really has: 7 for
  // TInFunc_Direct and its descendants, otherwise 1. It is therefore read from the finished
  // attribute.
  connection->ParamNo = FuncClassDescendsFrom(calc ? &calc->ClassType() : nullptr, "TInFunc_Direct") ? 7 : 1;
  connection->WholeArray = false;
  connection->Activity = 0;
  // The connection takes over the route here, so the local pointer must not be used afterwards.
  connection->SetMainRoute(std::move(route));
  connection->Apply();
  (void)IDT;
}

std::unique_ptr<TVType> TMetaConstructor::CreateVType(std::string_view name, uint8_t kind, int32_t ancestorIDT) {
  auto type = std::make_unique<TVType>(this);
  // Has to be set before Apply, which creates the type; the address and the type can be asked for
  // after that.
  type->IsNew = true;
  type->Props->Init(name, kind, GetTypes().GetType(ancestorIDT), 0, 0);
  type->Apply();
  return type;
}

TType* TMetaConstructor::CreateTypeObj(std::string_view name, uint8_t kind, int32_t ancestorIDT) {
  auto type = CreateVType(name, kind, ancestorIDT);
  return type->GetType();
}

// ---- ancestors ----

bool TMetaConstructor::CanAddAncestor(int32_t IDT, int32_t ancestorIDT, std::string* message) {
  TTypes& types = GetTypes();
  const TType* type = TypeOpsTypeAt(types, IDT);
  const TType* ancestor = TypeOpsTypeAt(types, ancestorIDT);
  const TType* standardClass = TypeOpsTypeAt(types, kTypeOpsStandardClass);
  std::string text;
  // The first rule that matches gives the message, and the order matters: the missing-type test
  // comes first because the later ones read both types. Primary attributes conflict only if both
  // sides have one and the numbers differ: 12 against 15 is refused, 12 against none passes.
  if (!type || !ancestor) text = "недопустим такой предок"_cp;
  else if (type->IsClass() && IDT != kTypeOpsClassRoot && !ancestor->IsClass()) text = "предок должен быть классом"_cp;
  else if (type->Ancestors.Contains(ancestor)) text = "такой предок уже есть"_cp;
  else if (ancestorIDT == kTypeOpsSuperclass) text = "нельзя наследоваться от суперкласса"_cp;
  else if (type->IsUserType() && type->Ancestors.GetCount() > 0 && ancestorIDT != kTypeOpsStandardClass &&
           !(standardClass && ancestor->InheritsFrom(standardClass)))
    text = "запрещено наследоваться от нестандартного класса"_cp;
  else if (type->PrimaryAttr && ancestor->PrimaryAttr && type->PrimaryAttr->IDA != ancestor->PrimaryAttr->IDA)
    text = Format("Конфликт атрибутов-имен классов: класс1=%s(%d) класс2=%s(%d)"_cp,
                  {ancestor->name, ancestor->IDT, type->name, type->IDT});
  else if (ancestor == type) text = "В качестве предка передан тот же класс"_cp;
  else if (ancestor->InheritsFrom(type)) text = "Попытка зациклить иерархию наследования"_cp;
  // An empty text is the positive answer, so a message left over from an earlier call is cleared
  // on success.
  if (message) *message = text;
  return text.empty();
}

void TMetaConstructor::AddAncestor(int32_t IDT, int32_t ancestorIDT) {
  std::string message;
  if (!CanAddAncestor(IDT, ancestorIDT, &message)) RaiseKxError(message);
  // Every family that will move is checked before anything changes: a value kept at its number would
  // stay behind and be read by the ancestor's attribute.
  TType& type = *GetTypes().GetType(IDT);
  TType& ancestor = *GetTypes().GetType(ancestorIDT);
  // Covers the longer of the two maps. The loops ask AncestorLineToMove the same question as
  // MergeAncestor will, so that the families checked are those about to be moved.
  const int32_t attrCount = std::max(ancestor.Attrs().GetCount(), type.Attrs().GetCount());
  for (int32_t ida = 1; ida <= attrCount; ++ida)
    for (TType* declarer : AncestorLineToMove(type, ancestor, ida))
      for (TType* member : AttrBaseDeclarers(*declarer, ida)) CheckAttrMovable(*member, ida, Alteration().AssignOrders);
  TMetaStructAlteration& alteration = Alteration();
  // Under the lock the recomputation waits until the merge is finished and does not see half-moved
  // attributes.
  TypeOpsUnderActivityLock(alteration, [&] { MergeAncestor(IDT, ancestorIDT); });
}

// Returns the declarers whose attribute at this number must give way to the ancestor's. An empty
// result means that there is no clash: the ancestor has nothing there, the number is free in the
// type, or both take the attribute from the same declarers.
std::vector<TType*> TMetaConstructor::AncestorLineToMove(TType& type, TType& ancestor, int32_t IDA) {
  std::vector<TType*> remaining;
  if (IDA == kIdaSuperObject || !ancestor.HasAttrSlot(IDA) || ancestor.Attrs().GetState(IDA) == amrsHole)
    return remaining;
  const std::vector<TType*> ofType = AttrBaseDeclarers(type, IDA);
  const std::vector<TType*> ofAncestor = AttrBaseDeclarers(ancestor, IDA);
  const bool typeHole = !type.HasAttrSlot(IDA) || type.Attrs().GetState(IDA) == amrsHole;
  // If the type has no base declarer, the number counts as shared only when its slot is missing or
  // a hole.
  const bool shared = ofType.empty() ? typeHole : TypeOpsSameSet(ofType, ofAncestor);
  if (shared) return remaining;
  // Declarers common to both sides stay, because moving them would take the attribute from the
  // ancestor as well. With A and B behind the type and B behind the ancestor, A alone is returned.
  for (TType* t : ofType)
    if (std::find(ofAncestor.begin(), ofAncestor.end(), t) == ofAncestor.end()) remaining.push_back(t);
  return remaining;
}

// Merges the maps number by number, attributes before resources, and then records the new ancestor
// and inherits its type properties. Called under the activity lock, after CanAddAncestor and the
// movability checks have passed.
void TMetaConstructor::MergeAncestor(int32_t IDT, int32_t ancestorIDT) {
  TMetaStructAlteration& alteration = Alteration();
  TTypes& types = GetTypes();
  TType& type = *types.GetType(IDT);
  TType& ancestor = *types.GetType(ancestorIDT);

  // Taken once, before any move. Moved attributes land above both maps, hence beyond this bound,
  // and the loop does not meet them again.
  const int32_t attrCount = std::max(ancestor.Attrs().GetCount(), type.Attrs().GetCount());
  for (int32_t ida = 1; ida <= attrCount; ++ida) {
    if (!ancestor.HasAttrSlot(ida) || ancestor.Attrs().GetState(ida) == amrsHole) continue;
    bool used = false;
    // The whole subtree is asked, and even a hole counts as used. Only a number without a slot
    // anywhere below can be inherited with no thought of a clash.
    for (const TType* t : TypeOpsSubtreeOf(type)) used |= t->HasAttrSlot(ida);
    if (!used) {
      alteration.InheritAttr(ida, ancestor, true, nullptr, type);
      continue;
    }
    if (ida == kIdaSuperObject) continue;  // one superobject along every line: never moved
    std::vector<TType*> remaining = AncestorLineToMove(type, ancestor, ida);
    // Family by family, each to a number above every map involved.
    while (!remaining.empty()) {
      TType* front = remaining.front();
      const std::vector<TType*> family = AttrBaseDeclarers(*front, ida);
      // Recomputed for each family, because the previous move has lengthened some maps. If the
      // longest map has 40 records, the whole family goes to 41, so the attribute keeps one number
      // in all the types that declare it.
      int32_t largest = std::max(TypeOpsLargestAttrMap(ancestor), TypeOpsLargestAttrMap(type));
      for (TType* member : family) largest = std::max(largest, TypeOpsLargestAttrMap(*member));
      for (TType* member : family) alteration.MoveAttr(*member, ida, largest + 1);
      // One move settles the whole family, so its other members must not be moved a second time
      // from a number they have already left.
      std::erase_if(remaining, [&](TType* t) { return std::find(family.begin(), family.end(), t) != family.end(); });
      std::erase(remaining, front);  // whatever its family, the loop goes on to the next type
    }
    // By now the number has been vacated, and the ancestor's attribute can take it; its sockets
    // follow once the attribute is in place.
    alteration.InheritAttr(ida, ancestor, true, nullptr, type);
    alteration.InheritSockets(ancestor, type, ida);
  }

  const int32_t resCount = std::max(ancestor.Resources().GetCount(), type.Resources().GetCount());
  for (int32_t idr = 1; idr <= resCount; ++idr) {
    if (!TypeOpsHoldsResource(ancestor, idr)) continue;
    if (TypeOpsHoldsResource(type, idr)) {
      const TType* ownDeclarer = TypeOpsResourceDeclarer(type, idr);
      const TType* ancestorDeclarer = TypeOpsResourceDeclarer(ancestor, idr);
      // The same declarer on both sides means one resource reached along two lines, which needs no
      // move. Different declarers mean that two resources share a number, and the type's side
      // gives way.
      if (ownDeclarer && ownDeclarer != ancestorDeclarer) {
        // The move starts at the declaring type, not at the one gaining the ancestor, so that the
        // resource keeps one number along its whole line. With largest maps of 12 and 9 records it
        // goes to 13.
        TType& declarer = *types.GetType(ownDeclarer->IDT);
        const int32_t to = 1 + std::max(TypeOpsLargestResMap(declarer), TypeOpsLargestResMap(ancestor));
        alteration.MoveResource(declarer, idr, to);
      }
    }
    // A hole takes nothing by inheritance: where the type (and what inherits from it) has no resource
    // at this number, or its own moved away just now, it receives the ancestor's.
    TypeOpsFillResourceHole(ancestor, type, idr);
    // Covers what filling leaves out: a map too short for the number gets the record appended, and
    // descendants are brought in step.
    alteration.InheritResourceDown(idr, ancestor, type);
  }

  // The merge above already gave the type what the ancestor provides, so applying the longer
  // ancestor list finds the maps prepared.
  auto virtualType = TVType::CreateForIDT(this, true, IDT);
  virtualType->Props->Ancestors.AddIDT(ancestorIDT);
  // The ancestor's primary attribute is adopted only if the type has none; two different ones were
  // refused by CanAddAncestor.
  if (virtualType->Props->PrimaryAttr == 0 && ancestor.PrimaryAttr)
    virtualType->Props->PrimaryAttr = ancestor.PrimaryAttr->IDA;
  virtualType->Apply();
  // Needs the ancestor's and the type's final state, so it follows Apply.
  alteration.InheritTypeProps(IDT, ancestorIDT);
}

bool TMetaConstructor::CanRemoveAncestor(int32_t IDT, int32_t ancestorIDT, std::string* message) {
  const TType* type = TypeOpsTypeAt(GetTypes(), IDT);
  const TType* ancestor = TypeOpsTypeAt(GetTypes(), ancestorIDT);
  std::string text;
  // The last remaining ancestor cannot be removed, so to replace it the new one must be added
  // first.
  if (!type || !ancestor || !type->Ancestors.Contains(ancestor)) text = "У типа нет такого предка"_cp;
  else if (type->Ancestors.GetCount() == 1) text = "Запрещено удалять единственного предка"_cp;
  if (message) *message = text;
  return text.empty();
}

void TMetaConstructor::RemoveAncestor(int32_t IDT, int32_t ancestorIDT) {
  std::string message;
  if (!CanRemoveAncestor(IDT, ancestorIDT, &message)) RaiseKxError(message);
  TMetaStructAlteration& alteration = Alteration();
  TypeOpsUnderActivityLock(alteration, [&] { DetachAncestor(IDT, ancestorIDT); });
}

// Undoes what the type received through one ancestor, then removes it from the list. The list is
// changed last, because the search for providers below still has to find the departing ancestor in
// it.
void TMetaConstructor::DetachAncestor(int32_t IDT, int32_t ancestorIDT) {
  TMetaStructAlteration& alteration = Alteration();
  TTypes& types = GetTypes();
  TType& type = *types.GetType(IDT);
  TType& ancestor = *types.GetType(ancestorIDT);
  for (int32_t ida = 1; ida <= type.Attrs().GetCount(); ++ida)
    if (type.Attrs().GetState(ida) != amrsHole) alteration.DetachAttrFromAncestor(type, ancestor, ida);
  for (int32_t idr = 1; idr <= type.Resources().GetCount(); ++idr) {
    // Base and redefined records belong to the type and survive the loss of the ancestor.
    if (type.Resources().GetState(idr) != rrsInherited) continue;
    std::vector<const TType*> providers;
    for (int32_t n = 1; n <= type.Ancestors.GetCount(); ++n)
      if (TypeOpsHoldsResource(*type.Ancestors.GetItem(n), idr)) providers.push_back(type.Ancestors.GetItem(n));
    // A resource goes away only if the departing ancestor was its sole provider. When another
    // direct ancestor also holds that number, the inherited record stays.
    if (providers.size() == 1 && providers.front() == &ancestor) alteration.EmptyResourceDown(type, idr);
  }
  auto virtualType = TVType::CreateForIDT(this, true, IDT);
  virtualType->Props->Ancestors.Remove(ancestorIDT, true);
  virtualType->Apply();
}

// ---- the primary attribute and "Объект" ----

void TMetaConstructor::AssignPrimaryAttr(TType& type, int32_t IDA) {
  // Checks that the attribute can serve as a name and keys by it the lists opposite the type's
  // references; then does the same for the descendants. The type's PrimaryAttr field is not
  // written here.
  if (IDA == 0) return;
  if (!type.IsUserType()) RaiseKxError(kPrimaryAttrUserOnly);
  const TAttr* primary = type.HasAttrSlot(IDA) ? type.GetAttr(IDA) : nullptr;
  if (!primary) RaiseKxError(Format("Атрибут не найден: %d"_cp, {IDA}));
  if (primary->IsList()) RaiseKxError(kPrimaryAttrList);
  if (primary->IsArray()) RaiseKxError(kPrimaryAttrArray);
  const int32_t IDT = type.IDT;
  // Numbers are gathered first and processed afterwards, since KeyReferenceListBy applies changes
  // to the model, which would be risky in the middle of the NextAttr walk.
  std::vector<int32_t> references;
  for (TAttr* attr = nullptr; type.NextAttr(attr);) {
    const TType* valueType = attr->AType;
    if (attr->Deleted || !valueType || !valueType->IsClass() || !attr->IsSingle() || attr->IDA == kIdaObject) continue;
    // A reference that is no relation end has no list at its other end to key.
    if (!HasRelation(*attr)) continue;
    // References declared higher up are left to the type that declares them. The superobject is
    // the exception and is taken at each type, even when inherited.
    if (type.Attrs().GetState(attr->IDA) == amrsBase || attr->IDA == kIdaSuperObject) references.push_back(attr->IDA);
  }
  for (int32_t ida : references) KeyReferenceListBy(IDT, ida, IDA);
  std::vector<TType*> children;
  // Fetched again by number after the changes above, and the children are collected before the
  // recursion alters anything more.
  for (TType* child = nullptr; GetTypes().GetType(IDT)->NextChildType(child);) children.push_back(child);
  for (TType* child : children) AssignPrimaryAttr(*child, IDA);
}

// The list at the other end of reference R of class C keyed by C's attribute `primaryIDA`: its key type
// and its connection's near parameter.
void TMetaConstructor::KeyReferenceListBy(int32_t IDT, int32_t referenceIDA, int32_t primaryIDA) {
  TType& type = *GetTypes().GetType(IDT);
  TType* other = nullptr;
  TAttr* list = GetOppositeAttr(type, referenceIDA, &other);
  // The list must be declared by the type at the other end; one that it merely inherits or
  // redefines is not touched. The socket is held to the same rule below.
  if (!list || !other || !list->IsList() || other->Attrs().GetState(list->IDA) != amrsBase) return;
  const int32_t otherIDT = other->IDT;
  const int32_t listIDA = list->IDA;
  TSocket* socket = GetRelationSocket(*other, listIDA);
  if (!socket || other->GetAttr(listIDA)->Sockets().GetState(socket->IDS) != srsBase) return;
  auto connection =
      TCustomSource::Create<TConnection>(this, true, std::make_unique<TSocketAddr>(otherIDT, listIDA, socket->IDS));
  TType* nearType = nullptr;
  const TAttr* near = connection->GetNearParamAttr(&nearType);
  // The list is already keyed by this attribute of this very type, so a repeated call changes
  // nothing.
  if (near && near->IDA == primaryIDA && nearType == &type) return;
  const TType* primaryType = type.GetAttr(primaryIDA)->AType;
  // The key type is applied before the connection, so that the near parameter set below already
  // meets a list keyed by the right type.
  if (primaryType && list->KeyType != primaryType) {
    TVAttr keyed(this, true, std::make_unique<TAttrAddr>(otherIDT, listIDA));
    keyed.Props->SetKeyType(std::make_unique<TTypeAddr>(primaryType->IDT));
    keyed.Apply();
  }
  const TFuncManager& registry = TFuncManager::Instance();
  // The key is read through the attribute's standard functional: one in context would itself need a
  // near parameter, which a parameter route may not have.
  connection->SetNearParamRoute(TMetaRoute::CreateTo(primaryIDA, 0, 0, false));
  // A list read through a functional that takes no near parameter reads in context now, as a keyed
  // relation list does: the key alone would be refused by the connection's checks.
  if (connection->MainRoute) {
    const int32_t outIndex = connection->MainRoute->Last.OutFunc;
    const TFuncDelcList& decls = registry.GetOutFuncDecls();
    // An OutFunc of 0 stands for the registry's default. An index outside the list, or a
    // declaration of another class, leaves decl null and is treated like a functional without a
    // near parameter.
    const int32_t index = outIndex != 0 ? outIndex : registry.GetDefaultOutFunc(false, false);
    const auto* decl = index >= 1 && index <= decls.GetCount() ? dynamic_cast<const TOutFuncDecl*>(&decls.GetDecl(index))
                                                               : nullptr;
    if (!decl || decl->NearParamMode == 0) connection->MainRoute->Last.OutFunc = registry.GetDefaultOutFunc(false, true);
  }
  // The near route and the replaced functional are applied together, so the connection is not
  // checked with just one of them.
  connection->Apply();
}

void TMetaConstructor::NarrowObjectAttr(TType& type, bool* changed) {
  if (changed) *changed = false;
  const TType* classRoot = GetTypes().GetClassRoot();
  // Types outside the class root's line have no "Объект" to narrow.
  if (!classRoot || (&type != classRoot && !type.InheritsFrom(classRoot))) return;
  const TAttr* object = type.HasAttrSlot(kIdaObject) ? type.GetAttr(kIdaObject) : nullptr;
  // Returning when the attribute already yields this type makes repeated calls harmless.
  if (!object || object->GetValueType() == &type) return;
  TVAttr narrowed(this, true, std::make_unique<TAttrAddr>(type.IDT, kIdaObject));
  // The inherited list of legal types is replaced, not extended: after this the attribute of, say,
  // type 45 admits 45 as its single entry.
  narrowed.Props->VTL_LEGAL.Clear();
  narrowed.Props->VTL_LEGAL.AddIDT(type.IDT);
  narrowed.Apply();
}

// ---- settings classes and predicates ----

std::unique_ptr<TTypeAddr> TMetaConstructor::CreateSettingsClass(std::string_view name, bool wantAddress) {
  // The count is compared first because the superclass sits at a fixed position, which a short
  // type list does not reach.
  const TType* superclass = GetTypes().GetCount() >= kTypeOpsSuperclass ? GetTypes().GetSuperclassType() : nullptr;
  if (!superclass) RaiseKxError("нет возможности создать настройки"_cp);
  auto created = CreateVType(name, tkClass, kTypeOpsClassRoot);
  const int32_t IDT = created->TypeAddr->IDT;
  // The relation is hung on the superclass and leads to the new class, which must therefore have
  // been created and have its number by now.
  CreateRelation(false, *GetTypes().GetSuperclassType(), 0, nullptr, 0, nullptr, 1, 0, rkAccordance, "", "",
                 *GetTypes().GetType(IDT));
  // The class and its relation exist either way; a null result means that the address was not
  // asked for, not that creation failed.
  if (!wantAddress) return nullptr;
  return std::make_unique<TTypeAddr>(IDT);
}

bool TMetaConstructor::IsSuperclass(const TType& type) const { return type.IDT == kTypeOpsSuperclass; }

bool TMetaConstructor::TypesCompatible(const TType* required, const TType* offered) const {
  return TMetaStructAlteration::TypesCompatible(required, offered);
}

bool TMetaConstructor::CanCreateSuccessor(const TType& type) const {
  const int32_t IDT = type.IDT;
  // Lists the types that may not be inherited from. The standard class, IDT 31, is not among them,
  // while 29 and 30 are.
  return IDT != 1 && IDT != 2 && IDT != 9 && IDT != 28 && IDT != kTypeOpsClassRoot && IDT != kTypeOpsSuperclass;
}

// The rule shared by the predicates below that simply call it, so a change here affects all of
// those commands at once.
bool TMetaConstructor::CanCreateAttr(const TType& type) const { return IsSuperclass(type) || type.IsUserClass(); }
bool TMetaConstructor::CanCreateChild(const TType& type) const { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateChild2(const TType& type) const { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateSingleRel(const TType& type) const { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateTransRel(const TType& type) const { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateEnumRel(const TType& type) const { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateEmbeddingRel(const TType& type) const { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateAccordanceRel(const TType& type) const { return CanCreateAttr(type); }
bool TMetaConstructor::CanCreateInternalRel(const TType& type) {
  // A user class may have one object hierarchy at most, so an existing one rules out another; the
  // superclass is exempt from that test.
  return IsSuperclass(type) || (type.IsUserClass() && !HasObjHierRelation(type, nullptr));
}
// Narrower than CanCreateAttr: being the superclass is not enough here.
bool TMetaConstructor::CanCreateOne2OneRel(const TType& type) const { return type.IsUserClass(); }

}  // namespace kx
