/*
 * Creates, checks, rewrites and deletes the attributes of classes, and holds the tables of
 * permitted reference triggers. Callers fill the property set of a TVAttr; Validate then tests it
 * against the declaration and may adjust the name, and Store checks the triggers and passes the
 * set to the constructor. The constructor's operations at the end choose the attribute number and
 * drive the structure alteration, which does the actual writing. The relation word inside the
 * property set is the shared state: its kind and direction bytes select the table row and column,
 * so they must be set before default triggers are taken.
 */
#include "construction/virtual_attr.h"

#include <set>

#include "construction/func_props.h"
#include "construction/meta_constructor.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_routes.h"
#include "objmodel/types.h"
#include "values/atoms.h"

namespace kx {

// ---- the trigger tables ----

namespace {

// One table cell, reached as table[kind][direction]: Mask has bit n set for each allowed trigger
// value n, and Default is the value to use when none is chosen.
struct TTriggerCell {
  uint8_t Mask;
  uint8_t Default;
};
using TTriggerTable = TTriggerCell[10][2];

// Bit n set: value n allowed.
constexpr uint8_t Bits(std::initializer_list<int> values) {
  // Values must lie in 0 to 7, because the cast to a byte drops higher bits. Bits({1, 2}) gives 2
  // | 4 = 6.
  uint8_t mask = 0;
  for (int v : values) mask = static_cast<uint8_t>(mask | (1 << v));
  return mask;
}
// As numbers these masks are 15, 63, 59, 31 and 6. The two deletion masks differ in one value each
// way: forward allows 5 but not 2, backward allows 2 but not 5.
constexpr uint8_t k0to3 = Bits({0, 1, 2, 3});
constexpr uint8_t k0to5 = Bits({0, 1, 2, 3, 4, 5});
constexpr uint8_t kDelForward = Bits({0, 1, 3, 4, 5});
constexpr uint8_t kDelBackward = Bits({0, 1, 2, 3, 4});
constexpr uint8_t k1or2 = Bits({1, 2});

// The row position is the relation kind, so rows must stay in the order of the kinds. Row 0 has
// empty masks, which refuse even value 0; in the other rows a default has to be a member of its
// own mask, or SetDefaultTriggers would produce a value that CheckTriggers refuses.
constexpr TTriggerTable kDelTriggers = {
    {{0, 0}, {0, 0}},                                  // rkBUNG
    {{kDelForward, 5}, {kDelBackward, 3}},             // rkSingle
    {{Bits({1, 2}), 2}, {Bits({0, 1, 2}), 0}},         // rkEmbedding
    {{k0to5, 5}, {k0to5, 3}},                          // rkAccordance
    {{k0to5, 4}, {k0to5, 4}},                          // rkChain
    {{k0to5, 5}, {k0to5, 5}},                          // rkChaotic
    {{kDelForward, 5}, {kDelBackward, 3}},             // rkEnumeration
    {{kDelForward, 5}, {kDelBackward, 2}},             // rkInternal
    {{kDelForward, 5}, {kDelBackward, 3}},             // rkTransfer
    {{Bits({0, 3}), 0}, {Bits({0, 3}), 0}},            // rkSingleInv
};
// Rows follow the same order as in kDelTriggers. Row 2 forward leaves no choice: its mask is 8, so
// 3 is the sole accepted value.
constexpr TTriggerTable kRstrDelTriggers = {
    {{0, 0}, {0, 0}},
    {{k0to3, 2}, {k0to3, 2}},
    {{Bits({3}), 3}, {Bits({0, 3}), 0}},
    {{Bits({0, 1, 3}), 3}, {k0to3, 3}},
    {{k0to3, 2}, {k0to3, 2}},
    {{k0to3, 2}, {k0to3, 2}},
    {{k0to3, 2}, {k0to3, 2}},
    {{k0to3, 2}, {k0to3, 3}},
    {{k0to3, 2}, {k0to3, 2}},
    {{Bits({0}), 0}, {Bits({0}), 0}},
};
// Rows 1 to 8 do not allow 0, so a relation end of these kinds with this trigger left at zero is
// refused by CheckTriggers. Row 9 is the opposite and accepts 0 alone.
constexpr TTriggerTable kRstrLackTriggers = {
    {{0, 0}, {0, 0}},
    {{k1or2, 2}, {k1or2, 2}},
    {{k1or2, 2}, {Bits({1}), 1}},
    {{Bits({1}), 1}, {k1or2, 2}},
    {{k1or2, 2}, {k1or2, 2}},
    {{k1or2, 2}, {k1or2, 2}},
    {{k1or2, 2}, {k1or2, 2}},
    {{k1or2, 2}, {k1or2, 2}},
    {{k1or2, 2}, {k1or2, 2}},
    {{Bits({0}), 0}, {Bits({0}), 0}},
};

// The kind comes from a raw byte of the relation word and can be up to 255, so it is checked
// before it indexes the ten rows. Any nonzero direction selects the backward column.
const TTriggerCell& TriggerCell(const TTriggerTable& table, uint8_t kind, uint8_t direction) {
  if (kind > rkSingleInv) RaiseKxError(kUnknownRelKind);
  return table[kind][direction == 0 ? 0 : 1];
}

}  // namespace

// All six accessors go through TriggerCell, so a mask and its default come from the same cell. For
// kind 7 and direction 1 the deletion mask is 31 and the default 2.
uint8_t GetDelTriggerMask(uint8_t kind, uint8_t direction) { return TriggerCell(kDelTriggers, kind, direction).Mask; }
uint8_t GetRstrDelTrgrMask(uint8_t kind, uint8_t direction) {
  return TriggerCell(kRstrDelTriggers, kind, direction).Mask;
}
uint8_t GetRstrLackTrgrMask(uint8_t kind, uint8_t direction) {
  return TriggerCell(kRstrLackTriggers, kind, direction).Mask;
}
uint8_t GetDelTriggerDefault(uint8_t kind, uint8_t direction) {
  return TriggerCell(kDelTriggers, kind, direction).Default;
}
uint8_t GetRstrDelTrgrDefault(uint8_t kind, uint8_t direction) {
  return TriggerCell(kRstrDelTriggers, kind, direction).Default;
}
uint8_t GetRstrLackTrgrDefault(uint8_t kind, uint8_t direction) {
  return TriggerCell(kRstrLackTriggers, kind, direction).Default;
}

// ---- the virtual attribute ----

namespace {

// A null address, a failed lookup and a deleted type all come back as null. Callers must decide
// whether that means "nothing to check" or a refusal.
TType* AttrTypeOf(const TDeclaration& declaration, const TTypeAddr* address) {
  if (!address) return nullptr;
  TType* type = nullptr;
  try {
    type = TTypeAddr::GetType(address, declaration);
  } catch (const EKxException&) {
    return nullptr;
  }
  return type && !type->Deleted ? type : nullptr;
}

// The stored attribute keeps its relation word in X1 with the same byte layout as
// Props->RelationWord. The cast to unsigned comes before the shift so that no sign bits move in.
// With 0x02010401, byte 1 is 4 and byte 3 is 2.
uint8_t StoredWordByte(const TAttr& attr, int n) { return static_cast<uint8_t>(static_cast<uint32_t>(attr.X1) >> (8 * n)); }

}  // namespace

// Props is created here because the methods use it without a null check; whatever SetProps puts in
// its place must not be null either.
TVAttr::TVAttr(TMetaConstructor* constructor) : TVirtualMeta(constructor), Props(std::make_unique<TAttrProps>()) {}

TVAttr::TVAttr(TMetaConstructor* constructor, bool load, std::unique_ptr<TAttrAddr> address) : TVAttr(constructor) {
  AttrAddr = std::move(address);
  // Reads AttrAddr, not the parameter, which is empty after the move. The owner address is a
  // separate copy, so replacing one address later does not change the other.
  if (AttrAddr) OwnerTypeAddr = TTypeAddr::CopyTypeAddr(*AttrAddr);
  if (load) Refresh();
}

// The relation word is not among the parameters. A caller who needs a relation end or a sorting
// passes apply as false, sets the word and triggers, and applies afterwards.
std::unique_ptr<TVAttr> TVAttr::CreateNewAttr(TMetaConstructor* constructor, bool apply, int16_t exactness,
                                              const TType& valueType, uint8_t physic, std::string_view name,
                                              std::unique_ptr<TTypeAddr> ownerType) {
  auto attr = std::make_unique<TVAttr>(constructor);
  attr->IsNew = true;
  attr->OwnerTypeAddr = std::move(ownerType);
  attr->Props->Init(name, physic, exactness, valueType);
  if (apply) attr->Apply();
  return attr;
}

// Clears the byte, then puts the new value in its place; n must be 0 to 3. Setting byte 1 of
// 0x01000101 to 4 gives 0x01000401.
void TVAttr::SetWordByte(int n, uint8_t value) {
  const uint32_t shift = 8u * static_cast<uint32_t>(n);
  Props->RelationWord = (Props->RelationWord & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

// A sorting also answers true, since its role byte makes the word nonzero. Code that means real
// relation ends must exclude sortings separately, as CheckTriggers does.
bool TVAttr::IsRelationEnd() const { return Props->RelationWord != 0 || Props->RelationLink != 0; }

// Call this after the kind and direction are set. Kind 1 forward gives 5, 2 and 2. An unknown kind
// raises in the first lookup, before any trigger has changed.
void TVAttr::SetDefaultTriggers() {
  Props->DelTrigger = GetDelTriggerDefault(GetRelKind(), GetDirection());
  Props->RstrDelTrgr = GetRstrDelTrgrDefault(GetRelKind(), GetDirection());
  Props->RstrLackTrgr = GetRstrLackTrgrDefault(GetRelKind(), GetDirection());
}

// A new object has no stored attribute even if an address was set. Failed lookups and deleted
// attributes count as missing, so callers need to test for null only.
TAttr* TVAttr::GetAttr() const {
  if (IsNew || !AttrAddr) return nullptr;
  TAttr* attr = nullptr;
  try {
    attr = AttrAddr->GetAttr(GetDeclaration());
  } catch (const EKxException&) {
    return nullptr;
  }
  return attr && !attr->Deleted ? attr : nullptr;
}

TAttr& TVAttr::BoundAttr() const {
  TAttr* attr = GetAttr();
  if (!attr) {
    // The message ends with the address as "type.attribute", for example "12.3", or with "nil"
    // when there is no address.
    const std::string where =
        AttrAddr ? Format("%d.%d", {AttrAddr->IDT, AttrAddr->IDA}) : std::string("nil");
    RaiseKxError(std::string(kVirtualAttrMissing) + where);
  }
  return *attr;
}

// Raises when the owner is absent, unknown or deleted, so callers get a live type without testing
// for null.
TType& TVAttr::OwnerType() const {
  TType* type = AttrTypeOf(GetDeclaration(), OwnerTypeAddr.get());
  if (!type) RaiseKxError(std::string(kVirtualTypeMissing) + Format("%d", {TTypeAddr::GetIDT(OwnerTypeAddr.get())}));
  return *type;
}

// BoundAttr raises before LoadFrom runs, so a missing attribute leaves the current properties
// unchanged.
void TVAttr::Load() { Props->LoadFrom(BoundAttr()); }

// Three cases: a relation end is checked against the tables, a sorting must have all triggers
// zero, and an ordinary attribute is not checked. For kind 2 forward a deletion trigger of 0 is
// refused, as mask 6 has bit 0 clear.
void TVAttr::CheckTriggers() const {
  if (IsRelationEnd() && !IsSorting()) {
    const uint8_t kind = GetRelKind();
    const uint8_t direction = GetDirection();
    if (!TriggerAllowed(Props->DelTrigger, GetDelTriggerMask(kind, direction))) RaiseKxError(kBadDelTrigger);
    if (!TriggerAllowed(Props->RstrDelTrgr, GetRstrDelTrgrMask(kind, direction))) RaiseKxError(kBadRstrDelTrgr);
    if (!TriggerAllowed(Props->RstrLackTrgr, GetRstrLackTrgrMask(kind, direction))) RaiseKxError(kBadRstrLackTrgr);
  }
  if (IsSorting() && (Props->DelTrigger != 0 || Props->RstrDelTrgr != 0 || Props->RstrLackTrgr != 0))
    RaiseKxError(kSortingTriggers);
}

void TVAttr::Store() {
  // Must come before either write, so that a bad trigger is refused with the declaration
  // untouched.
  CheckTriggers();
  if (IsNew) {
    AttrAddr = Constructor->CreateAttr(OwnerType().IDT, *Props);
    return;
  }
  // Confirms that the attribute still exists before the update is sent.
  const TAttr& attr = BoundAttr();
  Constructor->UpdateAttr(AttrAddr->IDT, attr.IDA, *Props);
}

void TVAttr::Erase() {
  const TAttr& attr = BoundAttr();
  TType* type = AttrTypeOf(GetDeclaration(), AttrAddr.get());
  // The class may have no primary attribute, hence the null test. The comparison is by attribute
  // number, not by pointer.
  if (type->PrimaryAttr && type->PrimaryAttr->IDA == attr.IDA) RaiseKxError(kPrimaryAttrDelete);
  Constructor->Alteration().DeleteAttr(*type, attr.IDA);
}

void TVAttr::Validate() {
  TVirtualMeta::Validate();
  TDeclaration& declaration = GetDeclaration();
  TType& owner = OwnerType();
  // For a bound object this raises at once if the attribute is gone. From here on a null stored
  // means a new attribute, and the comparisons with the old state are skipped.
  TAttr* stored = IsNew ? nullptr : &BoundAttr();
  const TType* valueType = AttrTypeOf(declaration, Props->AType.get());
  // 1-2. The name: an atomic attribute without one takes its value type's; then unique in the class and
  // below it ("Attr" for none).
  if (Props->Name.empty() && valueType && !valueType->IsClass()) Props->Name = valueType->name;
  // This changes Props, so the name finally stored can differ from the one requested.
  Props->Name = owner.MakeUniqueAttrName(Props->Name, stored);
  // 3. What a stored attribute keeps.
  if (stored) ValidateBound(owner, *stored, valueType);
  // 4-5. Exactness of the value and key types.
  std::string message;
  // The exactness checks are skipped when the type does not resolve; a null value type is caught
  // only by the later checks that need one.
  if (valueType && !CheckExactness(*valueType, Props->Exactness, &message)) RaiseKxError(message);
  if (const TType* keyType = AttrTypeOf(declaration, Props->KeyType.get()))
    if (!CheckExactness(*keyType, Props->KeyEtn, &message)) RaiseKxError(std::string(kKeyPrefix) + message);
  // 6. Multiplicity of relation ends; a kind without a row in the trigger tables is not a relation.
  if (IsRelationEnd() && GetRelKind() > rkSingleInv) RaiseKxError(kUnknownRelKind);
  // The multiplicity must be set explicitly, as zero fails too. The low two bytes of the word are
  // 0x0101 for a single reference and 0x0802 for a transfer; only the forward end of a transfer
  // also needs two elements.
  if (GetRelKind() == rkSingle && GetMultiplicity() != 1) RaiseKxError(kSingleRefMultiplicity);
  if (GetRelKind() == rkTransfer && GetMultiplicity() != 2) RaiseKxError(kTransferMultiplicity);
  if (GetRelKind() == rkTransfer && GetDirection() == 0 && Props->ElementCount != 2) RaiseKxError(kTransferElements);
  // 7. The allowed and forbidden value types narrow the value type.
  auto checkList = [&](const TTypeAddrL& list, std::string_view failure) {
    // The list counts from 1. An entry that does not resolve is refused like an incompatible one,
    // and without a value type any nonempty list fails.
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
      const TType* entry = AttrTypeOf(declaration, &list.GetItem(i));
      if (!entry || !valueType || !entry->InheritsFrom(valueType)) RaiseKxError(failure);
    }
  };
  checkList(Props->VTL_LEGAL, kBadLegalTypes);
  checkList(Props->VTL_TABOO, kBadTabooTypes);
  // 8. The functionals must apply to the stored attribute.
  if (stored) ValidateFunctionals(owner, *stored);
  // 9-10. Physics the value type allows.
  const uint8_t listKind = Props->GetListKind();
  if (valueType && valueType->IsClass() && (listKind == 1 || listKind == 2) && Props->GetMethod() == 0)
    RaiseKxError(kNestedObjectLists);
  if (Props->IsInterval()) {
    const TType* atomicRoot = declaration.Types().GetAtomicRoot();
    if (!valueType || !atomicRoot || !valueType->InheritsFrom(atomicRoot)) RaiseKxError(kIntervalAtomicOnly);
    // A type without an atom class (the unbounded root itself) has no scale to span.
    const TAtomClass* atomClass = AtomClassOfType(&declaration, valueType->IDT);
    if (!atomClass || !atomClass->Scalar) RaiseKxError(kIntervalUnsupported);
  }
  // 11-12. Where attributes live.
  if (!owner.IsClass()) RaiseKxError(kAttrOnlyInClass);
  // Applies to new attributes only: existing ones elsewhere can still be updated, and building the
  // standard declaration lifts the limit.
  if (IsNew && !declaration.BuildingStandard && !owner.IsUserClass() && !owner.IsSuperclassType())
    RaiseKxError(kAttrOnlyInUserClass);
  // 13.
  if (listKind == 2 && Props->Store == 1) RaiseKxError(kOuterListDynamic);
}

// Compares the edited properties with the stored attribute. Some differences raise and others are
// only logged, so returning normally does not mean that nothing changed.
void TVAttr::ValidateBound(TType& owner, const TAttr& stored, const TType* valueType) {
  TMetaConstructor& c = *Constructor;
  if (Props->Physic != stored.Physic) RaiseKxError(kPhysicFixed);
  if (valueType != stored.AType) MetaConstructorLog(kAttrTypeChangeWarning);
  const TType* newKey = AttrTypeOf(GetDeclaration(), Props->KeyType.get());
  const int32_t newKeyIDT = TTypeAddr::GetIDT(Props->KeyType.get());
  // Key types are compared by number, with the resolved type used only for its name in the
  // warning.
  if (newKeyIDT != GetTypeID(stored.KeyType))
    MetaConstructorLog(Format(kKeyTypeChangeWarning,
                              {owner.name, TTypeAddr::GetIDT(OwnerTypeAddr.get()), stored.GetCaption(), stored.IDA,
                               GetTypeName(stored.KeyType), GetTypeID(stored.KeyType), GetTypeName(newKey), newKeyIDT}));
  if (Props->KeyComplex != stored.KeyComplex) RaiseKxError(kKeyComplexFixed);
  if (GetRelKind() != StoredWordByte(stored, 1)) MetaConstructorLog(kRelKindChangeWarning);
  if (GetDirection() != StoredWordByte(stored, 2)) RaiseKxError(kDirectionFixed);
  if (GetRole() != StoredWordByte(stored, 3)) RaiseKxError(kRoleFixed);
  const bool sameCalc = Props->CalcFunc->SameAs(stored.GetInFunc(kCalcFunc));
  // For standard attributes both the calculating and the initializing functional are fixed; the
  // limiting one is not compared here.
  if (owner.IsStandardAttrIDA(stored.IDA) && (!sameCalc || !Props->InitFunc->SameAs(stored.GetInFunc(kInitFunc))))
    RaiseKxError(kStandardFuncsFixed);
  // The rest concerns only attributes in a relation whose calculating functional differs from the
  // stored one.
  if (!c.HasRelation(stored) || sameCalc) return;
  // A reference's calculating functional may only be overridden along its class line; one that is
  // removed, or set where there was none, cannot be compared and is refused.
  const TClassInfo* newClass = Props->CalcFunc->GetFuncClass();
  const TFunctional* old = stored.GetInFunc(kCalcFunc);
  const TClassInfo* oldClass = old ? &old->ClassType() : nullptr;
  if (!newClass || !oldClass) RaiseKxError(kRefFuncFixed);
  // Both directions along one class line pass with a warning: a descendant of the old class gives
  // the first message, an ancestor the second. Two classes that merely share a base are refused.
  if (newClass->InheritsFrom(*oldClass))
    MetaConstructorLog(kRefFuncOverride);
  else if (oldClass->InheritsFrom(*newClass))
    MetaConstructorLog(kRefFuncOverride2);
  else
    RaiseKxError(kRefFuncFixed);
}

void TVAttr::ValidateFunctionals(TType& owner, TAttr& stored) {
  TFuncPnt point(&owner, &stored, 0, 0);
  const struct {
    const TFuncProps* func;
    std::string_view failure;
  } checks[] = {{Props->InitFunc.get(), kInitFuncMismatch},
                {Props->CalcFunc.get(), kCalcFuncMismatch},
                {Props->LimitFunc.get(), kLimitFuncMismatch}};
  // Index 0 means no functional and is skipped. Obsolete and special functionals are accepted
  // here, so an attribute that already uses one can still be validated and saved.
  for (const auto& check : checks)
    if (check.func->FuncIndex != 0 && !Constructor->IsFuncApplicable(point, check.func->FuncIndex, true, false))
      RaiseKxError(check.failure);
}

// ---- the constructor's attribute operations ----

std::unique_ptr<TAttrAddr> TMetaConstructor::CreateAttr(int32_t IDT, const TAttrProps& props) {
  // The new number is one above the largest record count found in the type and its descendants.
  // With 5 records in the type and 8 in a descendant, the new attribute gets 9, which is free in
  // both.
  TType& type = *GetTypes().GetType(IDT);
  // Past every record of the type and its descendants: a number freed by a move or held by a deleted
  // attribute is never given again.
  int32_t largest = 0;
  std::set<const TType*> seen;
  auto walk = [&](auto& self, const TType& at) -> void {
    // A type reachable by more than one path is visited once, which also ends the recursion if the
    // links form a loop.
    if (!seen.insert(&at).second) return;
    largest = std::max(largest, at.Attrs().GetCount());
    for (TType* child = nullptr; at.NextChildType(child);) self(self, *child);
  };
  walk(walk, type);
  TMetaStructAlteration& alteration = Alteration();
  // Opened before the try block: if opening raises, there is nothing to close. After that, both
  // the normal and the failing path close it exactly once.
  alteration.BeginConglomerate(0);
  std::unique_ptr<TAttrAddr> address;
  try {
    alteration.CreateAttr(IDT, props, largest + 1, &address);
  } catch (...) {
    alteration.EndConglomerate();
    throw;
  }
  alteration.EndConglomerate();
  return address;
}

// Unlike CreateAttr, this opens no conglomerate and does no checks of its own; TVAttr::Store
// verifies the attribute and triggers first.
void TMetaConstructor::UpdateAttr(int32_t IDT, int32_t IDA, const TAttrProps& props) {
  Alteration().SetAttrProps(IDT, IDA, props);
}

// Answers false, without raising, for an index outside the list, a declaration that is not
// incoming, or an unbound functional. These tests come first because the later ones need a valid
// declaration and an instance.
bool TMetaConstructor::IsFuncApplicable(const TFuncPnt& point, int32_t index, bool allowObsolete,
                                        bool excludeSpecial) {
  const TFuncManager& registry = TFuncManager::Instance();
  const TFuncDelcList& decls = registry.GetInFuncDecls();
  if (index < 1 || index > decls.GetCount()) return false;
  const auto* decl = dynamic_cast<const TInFuncDecl*>(&decls.GetDecl(index));
  if (!decl || !registry.IsBound(kFuncKindIncoming, index)) return false;
  // The class-level questions go to a default-made instance of the class.
  const std::unique_ptr<TFuncEx> sample = registry.CreateFunc(kFuncKindIncoming, index);
  if (!allowObsolete && sample->IsHiddenFromChoice()) return false;
  // Either of the two flags is enough to exclude the functional.
  if (excludeSpecial && (sample->GetUsageFlags() & (kFuncUsageSpecial | kFuncUsagePresenceTest)) != 0) return false;
  if (!decl->IsApplicable(point)) return false;
  // An incoming mask holds the bits of an attribute's physics (128, 32, 16, 8, 4); bit 64 marks the
  // outgoing array-atom family, which the physics test refuses, and is set in the incoming base mask
  // (252), so it is left out here or no incoming functional would ever apply.
  return TMetaStructAlteration::PhysicsAllowed(point.GetPhysic(), decl->KindMask & ~kKindArrayAtom);
}

void TMetaConstructor::DeleteAttr(int32_t IDT, int32_t IDA) {
  // Going through the virtual object keeps the refusal to delete a primary attribute in Erase.
  // Properties are not loaded, because Erase works from the address and the stored attribute
  // alone.
  TVAttr bound(this, false, std::make_unique<TAttrAddr>(IDT, IDA));
  bound.Delete();
}

}  // namespace kx
