// Relations: two reference attributes, one in each class, created together in one conglomerate, loaded
// back from this end's relation word, changed within narrow limits and deleted together.
#include "construction/relation.h"

#include <memory>
#include <string>

#include "construction/connection.h"
#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/struct_alteration.h"
#include "construction/virtual_attr.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_routes.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// AddSettingConnection gives no setting connection to a relation whose addressed end belongs to
// this class.
constexpr int32_t kRelationSuperclassIDT = 30;

// Physics of the ends by kind (row 1 to 9) and direction: single reference, outer list of references,
// array kept inside, array of references.
constexpr uint8_t kRelationPhysic[9][2] = {
    {0x08, 0x28}, {0x80, 0x08}, {0x08, 0x08}, {0x08, 0x08}, {0x28, 0x28},
    {0x88, 0x28}, {0x08, 0x28}, {0x88, 0x28}, {0x28, 0x08},
};

// GetRelationPhysic indexes its table with kind - 1, so this check has to come before the lookup.
void RelationCheckKind(uint8_t kind) {
  if (kind < rkSingle || kind > rkSingleInv) RaiseCaseOutOfRange("Kind");
}

// Byte 0 of the word is the multiplicity, byte 1 the kind and byte 2 the direction: 0x00010302
// reads as multiplicity 2, kind 3, direction 1. The cast to unsigned keeps the sign bit out of the
// shift.
uint8_t RelationWordByte(const TAttr& attr, int n) {
  return static_cast<uint8_t>(static_cast<uint32_t>(attr.X1) >> (8 * n));
}

// The conglomerate open for the lifetime of the object, closed also on failure.
class TRelationConglomerate {
 public:
  explicit TRelationConglomerate(TMetaStructAlteration& alteration) : alteration_(alteration) {
    alteration_.BeginConglomerate(0);
  }
  ~TRelationConglomerate() { alteration_.EndConglomerate(); }

 private:
  TMetaStructAlteration& alteration_;
};

}  // namespace

// A direction other than 0 counts as 1. Kind 2 gives 0x80 for direction 0 and 0x08 for direction
// 1.
uint8_t GetRelationPhysic(uint8_t kind, uint8_t direction) {
  RelationCheckKind(kind);
  return kRelationPhysic[kind - 1][direction == 0 ? 0 : 1];
}

// The multiplicity reaches only the direction 0 end. With multiplicity 5, an enumeration gets 5
// and 1 elements and an embedding 5 and 0.
int32_t GetRelationElementCount(uint8_t kind, uint8_t direction, int32_t multiplicity) {
  RelationCheckKind(kind);
  const bool forward = direction == 0;
  switch (kind) {
    case rkEmbedding:
      return forward ? multiplicity : 0;
    case rkChaotic:
      return 1;
    case rkEnumeration:
    case rkTransfer:
      return forward ? multiplicity : 1;
    default:
      return 0;
  }
}

// Only embedding and enumeration keep the caller's number; a transfer is fixed at 2 and the other
// kinds at 1, whatever was set before.
int32_t GetForcedMultiplicity(uint8_t kind, int32_t multiplicity) {
  if (kind == rkTransfer) return 2;
  if (kind == rkEmbedding || kind == rkEnumeration) return multiplicity;
  return 1;
}

std::unique_ptr<TRelation> TRelation::CreateNew(TMetaConstructor* constructor) {
  auto relation = std::make_unique<TRelation>(constructor);
  relation->IsNew = true;
  return relation;
}

TRelation::TRelation(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> address)
    : TVirtualMeta(constructor) {
  AttrAddr = std::move(address);
  if (load) Refresh();
}

// An absent address and a lookup that raises EKxException both give null, so callers can probe for
// the attribute; BoundAttr is the variant that raises instead.
TAttr* TRelation::GetAttr() const {
  if (!AttrAddr) return nullptr;
  try {
    return AttrAddr->GetAttr(GetDeclaration());
  } catch (const EKxException&) {
    return nullptr;
  }
}

TAttr* TRelation::GetOtherAttr() const {
  if (!AttrAddr) return nullptr;
  return Constructor->GetOppositeAttrOf(*AttrAddr, nullptr);
}

// The value type of this end is the class at the other end, the same fact from which Load fills
// OtherClass.
TType* TRelation::GetValueClass() const {
  const TAttr* attr = GetAttr();
  return attr ? attr->AType : nullptr;
}

TAttr& TRelation::BoundAttr() const {
  TAttr* attr = GetAttr();
  if (!attr) RaiseKxError(std::string(kVirtualAttrMissing) + std::to_string(AttrAddr ? AttrAddr->IDA : 0));
  return *attr;
}

// Everything except OtherName comes from this end: its address gives ThisClass, its value type
// OtherClass, and its relation word the numbers. An end without a value type gives OtherClass the
// number 0.
void TRelation::Load() {
  TAttr& attr = BoundAttr();
  TType* otherClass = nullptr;
  const TAttr* other = Constructor->GetOppositeAttrOf(*AttrAddr, &otherClass);
  ThisName = attr.Name;
  OtherName = other->Name;
  ThisClass = std::make_unique<TTypeAddr>(AttrAddr->IDT);
  OtherClass = std::make_unique<TTypeAddr>(attr.AType ? attr.AType->IDT : 0);
  Multiplicity = RelationWordByte(attr, 0);
  RelKind = RelationWordByte(attr, 1);
  Direction = RelationWordByte(attr, 2);
}

// A bound relation is compared with the word still stored in its attribute, so the checks see what
// the caller changed. A new relation has no stored word and gets only the warning at the end.
void TRelation::Validate() {
  TVirtualMeta::Validate();
  TMetaConstructor& c = *Constructor;
  if (!IsNew) {
    const TAttr& stored = BoundAttr();
    const uint8_t storedKind = RelationWordByte(stored, 1);
    if (RelKind != storedKind) {
      // The kind may change only between rkSingle and rkInternal, and only when the attribute's
      // value type is its own class; even then a warning is logged.
      const auto singleOrInternal = [](uint8_t kind) { return kind == rkSingle || kind == rkInternal; };
      const bool selfRelation = stored.AType && stored.AType->IDT == TTypeAddr::GetIDT(ThisClass.get());
      if (!singleOrInternal(RelKind) || !singleOrInternal(storedKind) || !selfRelation)
        RaiseKxError("запрещено менять вид отношения"_cp);
      MetaConstructorLog(kRelKindChangeWarning);
    }
    if (Direction != RelationWordByte(stored, 2)) RaiseKxError(kDirectionFixed);
    if (static_cast<uint8_t>(Multiplicity) != RelationWordByte(stored, 0) && RelKind != rkEmbedding &&
        RelKind != rkEnumeration)
      RaiseKxError("кратность отношения можно менять только для перечисления и вложения"_cp);
    return;
  }
  // A second object hierarchy relation is reported but not refused, so creation goes on.
  if (RelKind == rkInternal) {
    const TType* type = TTypeAddr::GetType(ThisClass.get(), GetDeclaration());
    if (type && c.HasObjHierRelation(*type, nullptr))
      MetaConstructorLog("Будет создано второе отношение объектной иерархии"_cp);
  }
}

void TRelation::Store() {
  if (RelKind < rkSingle || RelKind > rkSingleInv) RaiseKxError(kUnknownRelKind);
  // The multiplicity is forced before the paths part, so the relation words and element counts
  // written on either path come from the same number.
  Multiplicity = GetForcedMultiplicity(RelKind, Multiplicity);
  if (!IsNew) {
    StoreBound();
    return;
  }
  {
    // The inner block closes the conglomerate before the setting connection is added.
    // AddSettingConnection needs AttrAddr and SecondOwnerIDT_, which StoreNew sets as its last
    // steps.
    TRelationConglomerate conglomerate(Constructor->Alteration());
    StoreNew();
  }
  AddSettingConnection();
}

// Each end carries its own relation word and element count, so both are rewritten. The numbers and
// directions of the other end are copied out first, so that nothing is read through the attribute
// references once the first Apply has run.
void TRelation::StoreBound() {
  TMetaConstructor& c = *Constructor;
  const TAttr& attr = BoundAttr();
  TType* otherClass = nullptr;
  const TAttr& other = *c.GetOppositeAttrOf(*AttrAddr, &otherClass);
  const int32_t otherIDT = otherClass->IDT;
  const int32_t otherIDA = other.IDA;
  const uint8_t thisDirection = RelationWordByte(attr, 2);
  const uint8_t otherDirection = RelationWordByte(other, 2);
  auto update = [&](std::unique_ptr<TAttrAddr> address, uint8_t direction) {
    TVAttr end(&c, true, std::move(address));
    end.SetMultiplicity(static_cast<uint8_t>(Multiplicity));
    end.SetRelKind(RelKind);
    end.Props->ElementCount = GetRelationElementCount(RelKind, direction, Multiplicity);
    end.Apply();
  };
  update(std::make_unique<TAttrAddr>(AttrAddr->IDT, AttrAddr->IDA), thisDirection);
  update(std::make_unique<TAttrAddr>(otherIDT, otherIDA), otherDirection);
}

std::unique_ptr<TVAttr> TRelation::CreateEnd(const TRelationEndPlan& plan) {
  TMetaConstructor& c = *Constructor;
  TDeclaration& declaration = GetDeclaration();
  // Both classes must exist before anything is created; otherwise the end is refused with
  // kBadAncestor.
  const TType* valueClass = declaration.GetType(plan.ValueIDT);
  if (!valueClass || !declaration.GetType(plan.OwnerIDT)) RaiseKxError(kBadAncestor);
  const uint8_t physic = GetRelationPhysic(RelKind, plan.Direction);
  auto end = TVAttr::CreateNewAttr(&c, false, 0, *valueClass, physic, plan.Name,
                                   std::make_unique<TTypeAddr>(plan.OwnerIDT));
  end->SetMultiplicity(static_cast<uint8_t>(Multiplicity));
  end->SetRelKind(RelKind);
  end->SetDirection(plan.Direction);
  end->SetRole(1);
  TAttrProps& props = *end->Props;
  props.ElementCount = GetRelationElementCount(RelKind, plan.Direction, Multiplicity);
  const uint8_t listKind = props.GetListKind();
  // Only a list end takes a key: it copies the key attribute's type, and KeyComplex is 1 for an
  // interval key. If the key address finds no attribute, the key properties stay as they were.
  if (listKind != 0 && plan.Key) {
    const TAttr* key = plan.Key->GetAttr(declaration);
    if (key) {
      props.SetKeyType(key->AType ? std::make_unique<TTypeAddr>(key->AType->IDT) : nullptr);
      props.KeyComplex = key->IsInterval() ? 1 : 0;
    }
  }
  const TFuncManager& registry = TFuncManager::Instance();
  // List kinds 1 and 2 get the default incoming functional for lists, even in an embedding; other
  // embedding ends get the plain default, and the remaining ends TInFunc_Direct. The choice
  // matters later, because AddBackConnection picks its parameter number from the functional in
  // slot 2.
  int32_t calc = 0;
  if (listKind == 1 || listKind == 2) calc = registry.GetDefaultInFunc(true);
  else if (RelKind == rkEmbedding) calc = registry.GetDefaultInFunc(false);
  else calc = registry.IndexOfClassName("TInFunc_Direct", kFuncKindIncoming);
  props.SetFuncIndex(2, calc);
  end->SetDefaultTriggers();
  props.isLateFill = RelKind == rkAccordance && plan.Direction == 0;
  end->Apply();
  return end;
}

void TRelation::AddBackConnection(const TVAttr& end, const TElemAddr* key, int32_t backIDA, bool option7) {
  TMetaConstructor& c = *Constructor;
  const TFuncManager& registry = TFuncManager::Instance();
  const TAttr& attr = *end.GetAttr();
  const bool keyed = attr.IsList() && key != nullptr;
  auto route = TMetaRoute::CreateTo(kIdaObject, 0, registry.GetDefaultOutFunc(false, keyed), false);
  route->ContextSteps = 0;
  // For these four kinds the step covers the whole array, not one element; they are also the kinds
  // for which GetRelationElementCount can answer something other than 0.
  const bool wholeArray =
      RelKind == rkEmbedding || RelKind == rkChaotic || RelKind == rkEnumeration || RelKind == rkTransfer;
  route->Path.AddStep(attr.IDA, 0, 0, false, 0, 0, wholeArray);
  // The step records the attribute at the opposite end, which ties the two ends together.
  route->Path.GetItem(1).BackIDA = backIDA;
  auto connection = TCustomSource::CreateNew<TConnection>(&c);
  connection->SetTargetAddr(std::make_unique<TElemAddr>(end.AttrAddr->IDT, attr.IDA, 0));
  connection->Activity = 0;
  connection->Option7 = option7;
  connection->FuncKind = 2;
  const TFunctional* calc = attr.GetInFunc(2);
  // The parameter follows the functional the end actually has: 7 for TInFunc_Direct and its
  // descendants, otherwise 1.
  connection->ParamNo = FuncClassDescendsFrom(calc ? &calc->ClassType() : nullptr, "TInFunc_Direct") ? 7 : 1;
  connection->WholeArray = false;
  connection->SetMainRoute(std::move(route));
  if (key) connection->SetNearParamRoute(TMetaRoute::CreateTo(key->IDA, key->Elem, 0, false));
  connection->Apply();
}

void TRelation::StoreNew() {
  // The key in each plan belongs to the class whose objects the end holds, so the end in ThisClass
  // is keyed by OtherClassKey and the other way round.
  const int32_t thisIDT = TTypeAddr::GetIDT(ThisClass.get());
  const int32_t otherIDT = TTypeAddr::GetIDT(OtherClass.get());
  // The attribute in ThisClass always gets direction 0, the one in OtherClass direction 1; Direction
  // chooses which one is made first and addressed afterwards.
  const TRelationEndPlan inThis{thisIDT, ThisName, otherIDT, 0, OtherClassKey.get()};
  const TRelationEndPlan inOther{otherIDT, OtherName, thisIDT, 1, ThisClassKey.get()};
  const TRelationEndPlan& firstPlan = Direction == 0 ? inThis : inOther;
  const TRelationEndPlan& secondPlan = Direction == 0 ? inOther : inThis;
  std::unique_ptr<TVAttr> first = CreateEnd(firstPlan);
  std::unique_ptr<TVAttr> second = CreateEnd(secondPlan);
  // The first end was applied in CreateEnd before its partner was created; both are applied again
  // now that the pair is complete, and the connections follow.
  first->Apply();
  second->Apply();
  // The second end always gets a back connection; accordance, chain and chaotic relations get one
  // on the first end too. Option7 is set on both connections of such a pair and is off for the
  // other kinds.
  const bool mutual = RelKind == rkAccordance || RelKind == rkChain || RelKind == rkChaotic;
  AddBackConnection(*second, secondPlan.Key, first->AttrAddr->IDA, mutual);
  if (mutual) AddBackConnection(*first, firstPlan.Key, second->AttrAddr->IDA, true);
  // The relation is addressed by the end made first, so with Direction 1 AttrAddr points into
  // OtherClass.
  AttrAddr = std::make_unique<TAttrAddr>(first->AttrAddr->IDT, first->AttrAddr->IDA);
  SecondOwnerIDT_ = second->AttrAddr->IDT;
}

void TRelation::AddSettingConnection() {
  TMetaConstructor& c = *Constructor;
  TDeclaration& declaration = GetDeclaration();
  const int32_t firstIDT = AttrAddr->IDT;
  const TType* second = declaration.GetType(SecondOwnerIDT_);
  // Without a plain user class at the second end there is no setting to connect, and the relation
  // simply stays without one.
  if (!second || !c.IsPlainUserType(*second) || firstIDT == kRelationSuperclassIDT) return;
  TAttr& addressed = BoundAttr();
  if (addressed.IsList() || addressed.IsArray())
    RaiseKxError("попытка построения неунитарного отношения с настройкой"_cp);
  // The second class reaches the superclass through its attribute 4; a class without that link has no
  // settings object to read, and gets no setting connection.
  const TAttr* superObject = second->HasAttrSlot(kIdaSuperObject) ? second->GetAttr(kIdaSuperObject) : nullptr;
  if (!superObject || superObject->Deleted || !c.HasRelation(*superObject) || !superObject->AType) {
    MetaConstructorLog("no setting connection: the class has no link to the superclass: " + second->name);
    return;
  }
  // The setting is read from the attribute opposite the superclass link; 0 means there is none,
  // which is logged and not treated as an error.
  const int32_t settingIDA = c.GetOppositeIDA(*second, kIdaSuperObject);
  if (settingIDA == 0) {
    MetaConstructorLog("no setting connection: the class has no link to the superclass: " + second->name);
    return;
  }
  {
    // Functional slot 1 is filled first because the connection built below targets it, with
    // FuncKind 1 and ParamNo 1. The block ends the edit of the attribute before that connection is
    // created.
    TVAttr end(&c, true, std::make_unique<TAttrAddr>(firstIDT, addressed.IDA));
    end.Props->SetFuncIndex(1, TFuncManager::Instance().GetDefaultInFunc(false));
    end.Apply();
  }
  auto route = TMetaRoute::CreateTo(settingIDA, 0, 0, false);
  route->ContextSteps = 1;
  route->Path.AddStep(kIdaSuperObject, 0, 0, false, 0, 0, false);
  auto connection = TCustomSource::CreateNew<TConnection>(&c);
  connection->SetTargetAddr(std::make_unique<TElemAddr>(firstIDT, AttrAddr->IDA, 0));
  connection->Activity = 1;
  connection->FuncKind = 1;
  connection->ParamNo = 1;
  connection->WholeArray = false;
  connection->SetMainRoute(std::move(route));
  connection->Apply();
}

// Each list end hands the primary attribute its value class already has back to AssignPrimaryAttr.
// Classes without a primary attribute and ends without a value type are skipped.
void TRelation::AfterStore() {
  TMetaConstructor& c = *Constructor;
  const TAttr& attr = BoundAttr();
  const TAttr* other = c.GetOppositeAttrOf(*AttrAddr, nullptr);
  // A list end is keyed by the primary attribute of the class whose objects it holds.
  auto assign = [&](TType* type) {
    if (!type || !type->PrimaryAttr) return;
    c.AssignPrimaryAttr(*type, type->PrimaryAttr->IDA);
  };
  if (attr.IsList()) assign(attr.AType);
  if (other && other->IsList()) assign(other->AType);
}

void TRelation::Erase() {
  // The result is not used; the call is there to raise for an address that no longer leads to an
  // attribute, before the owner type is dereferenced. DeleteAttr is then given this end only.
  TAttr& attr = BoundAttr();
  (void)attr;
  TType* type = AttrAddr->GetType(GetDeclaration());
  Constructor->Alteration().DeleteAttr(*type, AttrAddr->IDA);
}

}  // namespace kx
