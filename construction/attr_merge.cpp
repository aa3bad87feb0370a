// Merging two attributes of a class into one number, lifting one into an ancestor, and user variables.
#include <algorithm>
#include <functional>
#include <set>

#include "construction/connection.h"
#include "construction/decl_props.h"
#include "construction/virtual_attr.h"
#include "objmodel/meta_routes.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/value_slot_moves.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The largest attribute map over the type and all its descendants.
int32_t MergeLargestMap(const TType& type, std::set<const TType*>& seen) {
  if (!seen.insert(&type).second) return 0;
  int32_t largest = type.Attrs().GetCount();
  for (TType* child = nullptr; type.NextChildType(child);) largest = std::max(largest, MergeLargestMap(*child, seen));
  return largest;
}

// The longest line of ancestors above the type: a descendant always lies deeper than its ancestors.
int32_t MergeDepth(const TType& type, int32_t guard = 0) {
  if (guard > 256) return guard;  // a looping hierarchy is bounded
  int32_t depth = 0;
  for (int32_t n = 1; n <= type.Ancestors.GetCount(); ++n)
    if (const TType* ancestor = type.Ancestors.GetItem(n)) depth = std::max(depth, 1 + MergeDepth(*ancestor, guard + 1));
  return depth;
}

}  // namespace

std::vector<TType*> TMetaConstructor::AttrBaseDeclarers(TType& type, int32_t IDA) {
  std::vector<TType*> declarers;
  std::set<const TType*> visited;
  std::function<void(TType&)> visit = [&](TType& at) {
    if (!visited.insert(&at).second) return;
    if (at.HasAttrSlot(IDA)) {
      const uint8_t state = at.Attrs().GetState(IDA);
      if (state == amrsBase) declarers.push_back(&at);
      if (state == amrsInherited || state == amrsRedefined)
        for (TType* ancestor = nullptr; at.NextAncestorWith(ancestor, IDA);) visit(*ancestor);
    }
    for (TType* child = nullptr; at.NextChildType(child);) visit(*child);
  };
  visit(type);
  return declarers;
}

bool TMetaConstructor::CanMergeAttrs(int32_t IDT, int32_t p, int32_t q, std::string& message) {
  message.clear();
  TType& type = *GetTypes().GetType(IDT);
  if (p == q) {
    message = "Передан тот же атрибут"_cp;
    return false;
  }
  // Each test that fails overwrites the message: the last failed one is given.
  auto check = [&](int32_t ida) -> TAttr* {
    const bool hasSlot = type.HasAttrSlot(ida);
    const bool hole = hasSlot && type.Attrs().GetState(ida) == amrsHole;
    TAttr* attr = hasSlot && !hole ? type.GetAttr(ida) : nullptr;
    if (!attr) message = "атрибут не передан"_cp;
    if (ida == 3) message = "Недопустимо для SELF атрибута"_cp;
    if (ida == 1) message = "Недопустимо для TYPE атрибута"_cp;
    if (ida == 2) message = "Недопустимо для DELETED атрибута"_cp;
    if (!hasSlot || hole) message = "недопустимое состояние атрибута"_cp;
    return message.empty() ? attr : nullptr;
  };
  const TAttr* a = check(p);
  if (!a) return false;
  const TAttr* b = check(q);
  if (!b) return false;
  if (a->Store != b->Store) message = "Системы хранения сводимых атрибутов должны совпадать"_cp;
  else if (a->Physic != b->Physic) message = "атрибуты несовместимы по физике значения"_cp;
  else if (a->AType != b->AType) message = "атрибуты несовместимы по типу значения"_cp;
  else if (a->X1 != b->X1) message = "атрибуты несовместимы свойствам ссылки"_cp;
  else if (a->KeyType && (!b->KeyType || b->KeyType != a->KeyType)) message = "атрибуты несовместимы по типу ключа"_cp;
  else if (a->KeyComplex != b->KeyComplex) message = "атрибуты несовместимы по комплексу ключа"_cp;
  if (!message.empty()) return false;
  const std::vector<TType*> ofP = AttrBaseDeclarers(type, p);
  for (TType* declarer : AttrBaseDeclarers(type, q))
    if (std::find(ofP.begin(), ofP.end(), declarer) != ofP.end()) {
      message = "атрибуты не могут быть сведены, так как базы обявлены в одном типе"_cp;
      return false;
    }
  return true;
}

void TMetaConstructor::MergeAttrs(int32_t IDT, int32_t p, int32_t q) {
  std::string message;
  if (!CanMergeAttrs(IDT, p, q, message)) RaiseKxError(message);
  TType& type = *GetTypes().GetType(IDT);
  const std::vector<TType*> ofP = AttrBaseDeclarers(type, p);
  const std::vector<TType*> ofQ = AttrBaseDeclarers(type, q);
  int32_t largest = 0;
  std::set<const TType*> seen;
  for (const std::vector<TType*>* group : {&ofP, &ofQ})
    for (TType* declarer : *group) largest = std::max(largest, MergeLargestMap(*declarer, seen));
  const int32_t merged = largest + 1;
  // A declarer that descends from another one moves first: once its ancestor has moved, it would already
  // hold the new number by inheritance and its own attribute could not land there. Moved afterwards, the
  // ancestor's attribute is inherited over it and it stays at the new number as a redefinition with its
  // own IDV. Otherwise the declarers of p go before those of q.
  struct TMergeMove {
    TType* Declarer;
    int32_t From;
    int32_t Depth;
  };
  std::vector<TMergeMove> moves;
  for (TType* declarer : ofP) moves.push_back({declarer, p, MergeDepth(*declarer)});
  for (TType* declarer : ofQ) moves.push_back({declarer, q, MergeDepth(*declarer)});
  std::stable_sort(moves.begin(), moves.end(), [](const TMergeMove& a, const TMergeMove& b) { return a.Depth > b.Depth; });
  for (const TMergeMove& move : moves) CheckAttrMovable(*move.Declarer, move.From, Alteration().AssignOrders);
  // Each type keeps the value slot (IDV) of the attribute it answers with at the new number: moving an
  // ancestor copies its slot down over a descendant that redefines the number with its own attribute.
  struct TMergeSlots {
    TType* Type;
    int16_t OfP, OfQ;
  };
  std::vector<TMergeSlots> slots;
  std::set<const TType*> listed;
  std::function<void(TType&)> collect = [&](TType& t) {
    if (!listed.insert(&t).second) return;
    const auto orderAt = [&](int32_t ida) { return t.HasAttrSlot(ida) ? t.Attrs().GetOrder(ida) : int16_t{0}; };
    slots.push_back({&t, orderAt(p), orderAt(q)});
    for (TType* child = nullptr; t.NextChildType(child);) collect(*child);
  };
  for (const TMergeMove& move : moves) collect(*move.Declarer);
  for (const TMergeMove& move : moves) Alteration().MoveAttr(*move.Declarer, move.From, merged);
  // Which of the two a type answers with: its own record's declarer line, else its provider's.
  std::function<bool(const TType&, int32_t)> answersWithQ = [&](const TType& t, int32_t depth) -> bool {
    if (std::find(ofQ.begin(), ofQ.end(), &t) != ofQ.end()) return true;
    if (std::find(ofP.begin(), ofP.end(), &t) != ofP.end() || depth > 256) return false;
    const uint8_t state = t.Attrs().GetState(merged);
    if (state != amrsInherited) return false;
    const TType* source = GetTypes().GetType(t.Attrs().GetSourceIDT(merged));
    return source && source != &t && answersWithQ(*source, depth + 1);
  };
  for (const TMergeSlots& slot : slots) {
    TAttrs& map = slot.Type->Attrs();
    if (!map.HasSlot(merged) || map.GetState(merged) == amrsHole) continue;
    // A type joining both lines (its own redefinition, not a declarer) keeps what the moves gave it.
    const bool declarer = std::find(ofP.begin(), ofP.end(), slot.Type) != ofP.end() ||
                          std::find(ofQ.begin(), ofQ.end(), slot.Type) != ofQ.end();
    if (!declarer && map.GetState(merged) != amrsInherited) continue;
    map.SetOrder(merged, answersWithQ(*slot.Type, 0) ? slot.OfQ : slot.OfP);
  }
}

}  // namespace kx

// ---- lifting an attribute into an ancestor ----

namespace kx {

namespace {

// Some type of the subtree of `type`, other than `skip` and its subtree, has a record at IDA that is not
// a hole.
bool LiftNumberUsedBelow(const TType& type, const TType& skip, int32_t ida, std::set<const TType*>& seen) {
  if (&type == &skip || !seen.insert(&type).second) return false;
  if (type.HasAttrSlot(ida) && type.Attrs().GetState(ida) != amrsHole) return true;
  for (TType* child = nullptr; type.NextChildType(child);)
    if (LiftNumberUsedBelow(*child, skip, ida, seen)) return true;
  return false;
}

}  // namespace

bool TMetaConstructor::CanLiftAttr(int32_t IDT, int32_t p, int32_t ancestorIDT, std::string& message) {
  message.clear();
  TType* type = GetTypes().GetType(IDT);
  TType* ancestor = GetTypes().GetType(ancestorIDT);
  if (!type || !ancestor || !type->Ancestors.Contains(ancestor)) {
    message = "Переданные типы не находятся в прямородственном отношении"_cp;
    return false;
  }
  const TAttr* attr = type->HasAttrSlot(p) && type->Attrs().GetState(p) != amrsHole ? type->GetAttr(p) : nullptr;
  if (ancestor->Deleted || (ancestor->HasAttrSlot(p) && ancestor->Attrs().GetState(p) != amrsHole) || !attr)
    message = "Невозможно поднять атрибут в предка"_cp;
  else if (HasRelation(*attr))
    message = "Алгоритм для ссылочных атрибутов возможен, но не реализован"_cp;
  else if (ancestor->IsStandardClassRoot())
    message = "Запрещено поднимать атрибуты в стандартный класс."_cp;
  return message.empty();
}

void TMetaConstructor::LiftAttr(int32_t IDT, int32_t p, int32_t ancestorIDT) {
  std::string message;
  if (!CanLiftAttr(IDT, p, ancestorIDT, message)) RaiseKxError(message);
  TType& type = *GetTypes().GetType(IDT);
  TType& ancestor = *GetTypes().GetType(ancestorIDT);
  TAttrProps props;
  props.LoadFrom(*type.GetAttr(p));

  int32_t number = p;
  std::set<const TType*> seen;
  if (LiftNumberUsedBelow(ancestor, type, p, seen)) {
    const std::vector<TType*> declarers = AttrBaseDeclarers(type, p);
    std::set<const TType*> measured;
    int32_t largest = std::max(MergeLargestMap(ancestor, measured), MergeLargestMap(type, measured));
    for (TType* declarer : declarers) largest = std::max(largest, MergeLargestMap(*declarer, measured));
    for (TType* declarer : declarers) CheckAttrMovable(*declarer, p, Alteration().AssignOrders);
    number = largest + 1;
    for (TType* declarer : declarers) Alteration().MoveAttr(*declarer, p, number);
  }
  TMetaStructAlteration& alteration = Alteration();
  alteration.BeginConglomerate(0);
  try {
    alteration.CreateAttr(ancestorIDT, props, number);
  } catch (...) {
    alteration.EndConglomerate();
    throw;
  }
  alteration.EndConglomerate();
}

}  // namespace kx

// ---- user variables ----

namespace kx {

bool TMetaConstructor::FindLocalVarsLink(const TType& type, TAttr** link) {
  if (link) *link = nullptr;
  const TDeclaration* declaration = GetDeclaration();
  const TType* localVars = GetTypes().LocalVarsType;
  if (!declaration || !declaration->UserVarsAttr || !localVars) return false;
  for (int32_t ida = 1; ida <= type.Attrs().GetCount(); ++ida) {
    if (type.Attrs().GetState(ida) == amrsHole) continue;
    TAttr* attr = type.GetAttr(ida);
    if (attr && !attr->Deleted && attr->GetValueType() == localVars && attr->Store == 3) {
      if (link) *link = attr;
      return true;
    }
  }
  return false;
}

bool TMetaConstructor::IsUserVariable(const TType& type, int32_t IDA) {
  TAttr* link = nullptr;
  if (!IsPlainUserType(type) || !FindLocalVarsLink(type, &link)) return false;
  const TAttr* attr = type.HasAttrSlot(IDA) && type.Attrs().GetState(IDA) != amrsHole ? type.GetAttr(IDA) : nullptr;
  if (!attr || attr->Store != 1) return false;
  const TFunctional* calc = attr->GetInFunc(2);
  const TFuncManager& registry = TFuncManager::Instance();
  const TClassInfo* expected = registry.GetClass(kFuncKindIncoming, registry.GetDefaultInFunc(attr->IsList()));
  if (!calc || !expected || &calc->ClassType() != expected) return false;
  for (int32_t ids = 1; ids <= attr->Sockets().GetCount(); ++ids) {
    const TSocket* socket = attr->Sockets().GetState(ids) == srsHole ? nullptr : attr->Sockets().GetSocket(ids);
    if (socket && !socket->Deleted && socket->IsIncoming() && socket->IsMain() && socket->GetA == link &&
        socket->HasOption(5))
      return true;
  }
  return false;
}

bool TMetaConstructor::CanMakeUserVariable(const TType& type, int32_t IDA) {
  if (!IsPlainUserType(type)) RaiseKxError("тип данных не позволяет создавать локальную пременную"_cp);
  if (IsUserVariable(type, IDA)) {
    MetaConstructorLog("лишний вызов: атрибут уже является пользовательской переменной"_cp);
    return false;
  }
  const TAttr* attr = type.HasAttrSlot(IDA) && type.Attrs().GetState(IDA) != amrsHole ? type.GetAttr(IDA) : nullptr;
  if (IDA >= 1 && IDA <= 3) RaiseKxError("системный атрибут не может стать пользовательской переменной"_cp);
  if (attr && attr->GetCaption() == std::string_view("суперобъект"_cp))
    RaiseKxError("системный атрибут не может стать пользовательской переменной"_cp);
  return true;
}

}  // namespace kx

// ---- making an attribute a user variable and back ----

namespace kx {

TAttr* TMetaConstructor::CreateLocalVarsLink(TType& type) {
  const TType* localVars = GetTypes().LocalVarsType;
  if (!localVars) RaiseKxError("тип данных не позволяет создавать локальную пременную"_cp);
  constexpr uint8_t kSingleByReference = 0x08;
  TAttr* link = CreateAttrObj(type.IDT, "", 0, 0, "", 0, 0, nullptr, nullptr, kSingleByReference, *localVars);
  const int32_t ida = link->IDA;
  SetStore(type.IDT, ida, 3);
  return GetTypes().GetType(type.IDT)->GetAttr(ida);
}

void TMetaConstructor::MakeUserVariable(TType& type, int32_t IDA) {
  if (!CanMakeUserVariable(type, IDA)) RaiseKxError("атрибут не может стать пользовательской переменной"_cp);
  const int32_t IDT = type.IDT;
  TAttr* link = nullptr;
  if (!FindLocalVarsLink(type, &link)) link = CreateLocalVarsLink(type);
  const int32_t linkIDA = link->IDA;
  TType& localVars = *GetTypes().LocalVarsType;

  // N: the variable's store in the local variables type, a copy of the attribute.
  const TAttr& attr = *GetTypes().GetType(IDT)->GetAttr(IDA);
  const bool isArray = attr.IsArray();
  const bool isList = attr.IsList();
  auto variable = TVAttr::CreateNewAttr(this, false, 0, *attr.AType, attr.Physic, attr.GetCaption(),
                                        std::make_unique<TTypeAddr>(localVars.IDT));
  variable->Props->LoadFrom(attr);
  variable->Props->UID = 0;
  variable->Props->GUID.clear();  // one GUID names one attribute
  variable->Apply();
  const int32_t variableIDA = variable->AttrAddr->IDA;

  const TFuncManager& registry = TFuncManager::Instance();
  SetStore(IDT, IDA, 1);
  SetInFunc(IDT, IDA, 2, registry.GetClass(kFuncKindIncoming, registry.GetDefaultInFunc(isList)));

  auto connection = TCustomSource::CreateNew<TConnection>(this);
  connection->SetTargetAddr(std::make_unique<TElemAddr>(IDT, IDA, 0));
  connection->FuncKind = 2;
  connection->ParamNo = 1;
  connection->WholeArray = isArray;
  connection->Activity = 2;
  auto route = TMetaRoute::CreateTo(variableIDA, 0, 0, isArray);
  route->Path.AddStep(linkIDA, 0, 0, false, 0, 0, false);
  connection->SetMainRoute(std::move(route));
  connection->Apply();
  SetReverse(IDT, IDA, connection->SocketAddr->IDS);

  if (!IsUserVariable(*GetTypes().GetType(IDT), IDA)) RaiseAlgorithmError("не удалось обратить атрибут"_cp);
}

// The attribute goes back to standard storage (the mode the attribute dialogs call "Стандартный"):
// left dynamic without its calculation it would keep no value of its own.
void TMetaConstructor::UnmakeUserVariable(TType& type, int32_t IDA) {
  if (!IsUserVariable(type, IDA)) return;
  const int32_t IDT = type.IDT;
  SetStore(IDT, IDA, 0);
  SetInFunc(IDT, IDA, 2, nullptr);
}

}  // namespace kx
