/*
 * Opens views on stored, detached or newly made objects, works out their type, moves them along
 * paths and passes attribute access on to each attribute's store. The usual order is point and
 * address first, then ResolveType, then FollowAddr, because a step looks up its attribute in the
 * Type found so far. Longer walks are loops over StepInto, which changes the point, address and
 * type together and puts them back when it fails. Type is also switched to the class root while
 * the type attribute is being read, so it must not be relied on during that read. Texts, saves and
 * reference steps share one nesting count per thread.
 */
#include "engine/struct_val.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/object_store_point.h"
#include "engine/session_context.h"
#include "engine/store_functional.h"
#include "engine/transact_error.h"
#include "engine/value_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/routes.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/modifiers.h"
#include "platform/byte_order.h"
#include "values/atoms.h"
#include "values/physics.h"

namespace kx {

namespace {

// Sets a view's type for the time of a read and puts the previous one back.
class TTypeHold {
 public:
  // The old type is copied before the assignment, as type_ refers to the caller's own variable,
  // which must outlive this object. The destructor also runs when an exception passes, so a failed
  // read cannot leave the temporary type behind.
  TTypeHold(TType*& type, TType* temporary) : type_(type), saved_(type) { type_ = temporary; }
  ~TTypeHold() { type_ = saved_; }
  TTypeHold(const TTypeHold&) = delete;
  TTypeHold& operator=(const TTypeHold&) = delete;

 private:
  TType*& type_;
  TType* saved_;
};

// One level of the nesting of texts, saves and reference chains on this thread.
class TNestingLevel {
 public:
  TNestingLevel() {
    // A constructor that throws gets no destructor call, so the count is taken back by hand before
    // raising. With the limit of 64, the 65th level lifts it to 65, returns it to 64 and raises.
    if (++depth_ > kMaxViewNesting) {
      --depth_;
      RaiseKxError(kViewNestingTooDeep);
    }
  }
  ~TNestingLevel() { --depth_; }
  TNestingLevel(const TNestingLevel&) = delete;
  TNestingLevel& operator=(const TNestingLevel&) = delete;

 private:
  static thread_local int32_t depth_;
};
// Per thread, so deep nesting on one thread does not use up the limit of another. Within a thread
// the kinds add up: 40 levels of text inside 24 levels of saving leave no room for a further
// level.
thread_local int32_t TNestingLevel::depth_ = 0;

TType& ClassRoot(TDeclaration& declaration) {
  TType* root = declaration.Types().GetClassRoot();
  if (!root) RaiseKxErrorFmt(kTypeValueNamesNoTypeFmt, {std::string("Класс"_cp)});
  return *root;
}

// The type of an IDT read from stored bytes; an IDT that names no type raises (with the stored value's
// text, made only then).
template <class TextOf>
TType& TypeOfStoredIDT(TDeclaration& declaration, long double idt, const TextOf& textOf) {
  TType* type = nullptr;
  // The range is tested in floating point before the cast, because converting a value that does
  // not fit int32_t is undefined. With 200 types, 200 passes (below 201) and 201 is refused; 0,
  // negative numbers, infinities and NaN are refused too. A number in range still raises below
  // when GetType answers null for it.
  if (std::isfinite(static_cast<double>(idt)) && idt >= 1 &&
      idt < static_cast<long double>(declaration.Types().GetCount()) + 1)
    type = declaration.GetType(static_cast<int32_t>(idt));
  if (!type) RaiseKxErrorFmt(kTypeValueNamesNoTypeFmt, {textOf()});
  return *type;
}

}  // namespace

TDeclaration& SessionDeclaration() {
  TSessionContext* context = ThreadContext;
  TDeclaration* declaration = context && context->DataEngine ? context->DataEngine->GetDeclaration() : nullptr;
  if (!declaration) RaiseKxError(kNoSessionDeclaration);
  return *declaration;
}

TStructValEx::TStructValEx() = default;
TStructValEx::~TStructValEx() = default;

// ---- constructors ----

std::unique_ptr<TStructValEx> TStructValEx::CreateOnPoint(std::unique_ptr<TAtomDataAddr> address, TType* type,
                                                          std::unique_ptr<THDSPoint> point) {
  auto view = std::make_unique<TStructValEx>();
  view->address_ = address ? std::move(address) : std::make_unique<TAtomDataAddr>();
  view->point_ = std::move(point);
  view->Type = type;
  // A stored type value wins over the type passed in, which stays when there is none. Without a
  // point the lookup answers null before asking for a session declaration.
  if (TType* stored = view->TypeFromTypeAttr()) view->Type = stored;
  return view;
}

std::unique_ptr<TStructValEx> TStructValEx::CreateDetached(std::unique_ptr<TAtomDataAddr> address, TType* type) {
  auto view = std::make_unique<TStructValEx>();
  view->address_ = address ? std::move(address) : std::make_unique<TAtomDataAddr>();
  // The container is new and holds no type value, so the type passed in stands and nothing is
  // looked up.
  view->point_ = HDSPPtr::Create(true);
  view->Type = type;
  return view;
}

std::unique_ptr<TStructValEx> TStructValEx::CreateNewObject(TType* type, uint32_t ido) {
  std::unique_ptr<HDSPService> point = HDSPService::CreateNew(type, ido);
  auto view = std::make_unique<TStructValEx>();
  // The identifier is asked of the point because ido may be 0, and it is asked before the point is
  // moved into the view.
  view->address_ = TAtomDataAddr::CreateForObject(point->Identifier());
  view->point_ = std::move(point);
  view->Type = type;
  return view;
}

std::unique_ptr<TStructValEx> TStructValEx::CreateById(uint32_t ido) {
  auto view = std::make_unique<TStructValEx>();
  view->point_ = std::make_unique<HDSPService>(ido);
  view->address_ = TAtomDataAddr::CreateForObject(ido);
  // Comes after the point and the address: the point supplies the cells and header, and the
  // address without steps lets the header's IDT be used.
  view->ResolveType();
  return view;
}

std::unique_ptr<TStructValEx> TStructValEx::CreateById(uint32_t ido, const TTypeRule& rule) {
  auto view = std::make_unique<TStructValEx>();
  view->point_ = std::make_unique<HDSPService>(ido);
  view->address_ = TAtomDataAddr::CreateForObject(ido);
  view->ResolveType(rule);
  return view;
}

// The rule is worked out before the view is checked, so a missing session declaration raises even
// where the other overload would answer false.
bool TStructValEx::RebindById(uint32_t ido) { return RebindById(ido, TypeRule()); }

bool TStructValEx::RebindById(uint32_t ido, const TTypeRule& rule) {
  // A point of the class itself only (told by its class record, without a cast).
  if (!point_ || &point_->ClassType() != &HDSPService::StaticClass()) return false;
  // The exact class test above makes this static cast valid; a point of a derived class has
  // already been refused.
  auto* service = static_cast<HDSPService*>(point_.get());
  // Steps, a relation number or a route in the point would outlive the change of object, so such
  // views are refused. A view one step inside an embedded structure has count 1 and gets false.
  if (!address_ || address_->GetCount() != 0 || address_->GetRelation() != 0 ||
      GetRouteLength(service->Route()) != 0)
    return false;
  // Loading comes before SetObjectID, so when it raises, the address and Type still belong to the
  // previous object.
  service->Load(ido);
  address_->SetObjectID(ido);
  ResolveType(rule);
  return true;
}

std::unique_ptr<TStructValEx> TStructValEx::CreateByAddr(const TAtomDataAddr& address) {
  std::unique_ptr<TStructValEx> view = CreateById(address.GetObjectID());
  view->FollowAddr(address);
  return view;
}

std::unique_ptr<TStructValEx> TStructValEx::CreateByAddrVal(const TCustomVal& view) {
  const TAtomDataAddr* address = AtomOfView<TAtomDataAddr>(&view);
  if (!address) RaiseKxError(kNotAnAddressView);
  return CreateByAddr(*address);
}

bool TryCreateViewByAddr(const TAtomDataAddr& address, std::unique_ptr<TStructValEx>& view) {
  // Emptied first, so the caller holds no earlier view after false or an exception.
  view.reset();
  std::unique_ptr<TStructValEx> made = TStructValEx::CreateById(address.GetObjectID());
  // Count 0 asks for the whole path. The trial runs on a copy, so the new view still stands at its
  // object and FollowAddr can begin with step 1.
  if (!made->CanFollowPath(address, 0)) return false;
  made->FollowAddr(address);
  view = std::move(made);
  return true;
}

// ---- type rules ----

TTypeRule TStructValEx::TypeRule() {
  TTypeRule rule;
  rule.Declaration = &SessionDeclaration();
  rule.Root = &ClassRoot(*rule.Declaration);
  rule.TypeAttr = rule.Root->GetTypeAttr();
  // The remaining members keep their defaults, with TypeStore null; TypeFromTypeAttr tests
  // TypeAttr before it uses the store.
  if (!rule.TypeAttr) return rule;
  const TAttr& typeAttr = *rule.TypeAttr;
  rule.TypeStore = &GetStore(typeAttr);
  // All of these conditions must hold before TypeFromTypeAttr may decode the cell itself; if one
  // fails, it reads through the store.
  rule.FloatInCell = typeAttr.Physic == 0 && typeAttr.AType && dynamic_cast<TStoreStd*>(rule.TypeStore) &&
                     GetTypeValueClass(*rule.Declaration, typeAttr.AType->IDT) == &TAtomFloat::Class;
  return rule;
}

TType* TStructValEx::TypeFromTypeAttr() {
  // Tested before TypeRule, so a view without a point gets null even on a thread with no session
  // declaration.
  if (!point_) return nullptr;
  return TypeFromTypeAttr(TypeRule());
}

TType* TStructValEx::TypeFromTypeAttr(const TTypeRule& rule) {
  if (!point_ || !rule.TypeAttr) return nullptr;
  TDeclaration& declaration = *rule.Declaration;
  // Lasts for the whole read, since the store and StorageIndex receive this view as the object.
  // The old type returns on every exit, including an exception; callers assign the answer
  // themselves.
  TTypeHold hold(Type, rule.Root);
  TStoreFunctional& store = *rule.TypeStore;
  // A number stored in its cell (the usual case) is read from the cell's bytes as the float view would
  // read them, without making the view, the cell looked up once for its state and bytes; a structure
  // cell, a parked value or other bytes go through the store and the view below.
  if (rule.FloatInCell) {
    const TCell* cell = point_->GetCell(StorageIndex(*this, kIdaType), 0);
    if (!cell) return nullptr;  // never written
    if (GetCellType(cell) != CELL_NODE) {
      const uint8_t fill = GetCellType(cell) & kFlagKindMask;
      if (IsNoValueFill(fill)) return nullptr;
      // A filled cell of another size is not decoded here but falls through to the store read
      // below.
      if (fill == kFillValue && GetCellDataSize(cell) == 10) {
        long double idt = 0;  // the 80-bit float's 10 bytes, as TAtomFloat reads them
        std::memcpy(&idt, GetCellData(cell), 10);
        // The fraction is cut off for the lookup but kept for the message: 17.9 names type 17,
        // while 0.5 becomes 0 and raises with the text of 0.5.
        return &TypeOfStoredIDT(declaration, std::trunc(idt), [idt] { return FloatToAtomText(idt); });
      }
    }
  }
  const uint8_t fill = store.GetState(*this, kIdaType, 0);
  if (IsNoValueFill(fill)) return nullptr;
  std::unique_ptr<TCustomVal> value = store.ReadValue(*this, kIdaType, 0);
  const TAtomFloat* atom = AtomOfView<TAtomFloat>(value.get());
  if (!atom || atom->IsEmpty()) return nullptr;
  return &TypeOfStoredIDT(declaration, std::trunc(atom->GetValue()), [atom] { return atom->GetText(); });
}

void TStructValEx::ResolveType() { ResolveType(TypeRule()); }

void TStructValEx::ResolveType(const TTypeRule& rule) {
  TType* resolved = rule.Root;
  // If the type value cannot be read or names no type, Type is left as the root; StepInto
  // therefore saves the old type and restores it.
  Type = resolved;
  if (TType* stored = TypeFromTypeAttr(rule)) {
    resolved = stored;
  } else if (!HasPath() && point_) {
    // A stored object: the IDT kept in the header's second word (read as it stands).
    PObject container = point_->GetContainer();
    // The second word occupies bytes 4 to 7, hence the minimum of 8. Zero there keeps the class
    // root, while a nonzero IDT that names no type raises.
    if (container && GetObjectHeaderDataSize(container) >= 8) {
      const uint32_t idt = DecodeFixed32(GetObjectHeaderData(container) + 4);
      if (idt != 0) resolved = &TypeOfStoredIDT(*rule.Declaration, idt, [idt] { return std::to_string(idt); });
    }
  }
  Type = resolved;
}

// ---- virtual operations ----

void TStructValEx::LoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  if (take)
    point_ = std::move(point);
  else
    point_ = point->Clone();
  // The previous type is not kept: without a type value Type becomes null, unlike in
  // CreateOnPoint. The address is left untouched.
  Type = TypeFromTypeAttr();
}

void TStructValEx::SaveToPoint(THDSPoint& point) {
  TNestingLevel level;
  SaveStructValue(*this, point);
}

std::string TStructValEx::GetText() const {
  TNestingLevel level;
  // GetState and GetAttrVal are not const members, so the walk over the attributes needs a
  // non-const pointer.
  auto* self = const_cast<TStructValEx*>(this);
  std::string text;
  if (!Type) return text;
  for (TAttr* attr = nullptr; Type->NextAttr(attr);) {
    text += "/";
    // The state is asked first so that a parked element is not read. Values with texts A and B
    // around a parked one give "/A/МОДИФИКАТОР/B".
    if (self->GetState(attr->IDA, 0) == kFillParked) {
      text += kModifierText;
    } else {
      std::unique_ptr<TCustomVal> value = self->GetAttrVal(attr->IDA, 0);
      text += TCustomVal::GetText(value.get());
    }
  }
  return text;
}

void TStructValEx::Release() {
  TCustomVal::Release();
  point_.reset();
}

void TStructValEx::Assign(const TCustomVal& source, bool deep) {
  // Runs before the class test, so a source of another class passes on its context while this
  // view's point and address stay.
  AssignContext(source);
  const auto* from = dynamic_cast<const TStructValEx*>(&source);
  if (!from) return;
  if (!from->point_) {
    point_.reset();
  } else if (deep) {
    std::unique_ptr<HDSPPtr> copy = HDSPPtr::Create(true);
    // The copy is completed before point_ is replaced, so a failure in CopyTree leaves the old
    // point in place.
    CopyTree(*from->point_, *copy);
    point_ = std::move(copy);
  } else {
    point_ = from->point_->Clone();
  }
  address_ = from->address_ ? CloneAtomDataAddr(from->address_.get()) : nullptr;
}

bool TStructValEx::IsEmpty() const { return !point_ || IsNoValueFill(point_->GetKind()); }

// ---- the object-model core's operations ----

std::unique_ptr<TCustomVal> TStructValEx::GetAttrVal(int32_t ida, int32_t element) {
  return StoreOf(ida).ReadValue(*this, ida, element);
}

std::unique_ptr<TCustomVal> TStructValEx::GetEmptyAttrVal(int32_t ida, int32_t element, bool& made) {
  return StoreOf(ida).ReadEmptyValue(*this, ida, element, made);
}

std::unique_ptr<TStructVal> TStructValEx::FollowPathToOwner(const TAtomPath& path, TAttr*& attr, int32_t& element) {
  std::unique_ptr<TStructValEx> copy = CloneView();
  copy->WalkToOwner(path, attr, element);
  return copy;
}

std::string TStructValEx::GetCaption() {
  // Both handlers log and fall through to the error text, so a failed read does not reach the
  // caller as an exception. A type without a presentation attribute is no failure and gives an
  // empty string.
  try {
    TAttr* attr = Type ? Type->GetPresentationAttr() : nullptr;
    if (!attr) return std::string();
    std::unique_ptr<TCustomVal> value = GetAttrVal(attr->IDA, 0);
    return TCustomVal::GetText(value.get());
  } catch (const std::exception& e) {
    WriteValueEngineLog(std::string("GetCaption: ") + e.what());
  } catch (...) {
    WriteValueEngineLog("GetCaption: unknown failure");
  }
  return std::string(kCaptionError);
}

// ---- attribute elements ----

TStoreFunctional& TStructValEx::StoreOf(int32_t ida, TAttr** attrOut) const {
  TAttr* attr = GetAttr(ida);
  // Also raised when the view has no type, as GetAttr then answers null. The element methods below
  // can therefore use the returned store without a check, and attrOut is set only on success.
  if (!attr) RaiseKxErrorFmt(kNoAttributeFmt, {GetTypeName(Type), ida});
  if (attrOut) *attrOut = attr;
  return GetStore(*attr);
}

void TStructValEx::DropExtraRelation(const TAttr& attr, TCustomVal* value) {
  if (!attr.IsSingle() || !attr.AType || !attr.AType->IsClass() || attr.GetMethod() != vmOutside) return;
  if (!attr.RelatedAttr || !attr.RelatedAttr->IsList()) return;
  // A null value or one that is not an atom holding an address yields null from these casts and
  // passes unchanged.
  auto* atomView = dynamic_cast<TAtomVal*>(value);
  auto* address = atomView ? dynamic_cast<TAtomDataAddr*>(atomView->GetValue()) : nullptr;
  if (!address || address->GetRelation() == 0) return;
  // Logged before the relation is cleared, so the message shows the value as it arrived.
  WriteValueEngineLog(std::string(kExtraRelationText) + GetTypeName(Type) + " " + attr.GetCaption() + ": " +
                      value->GetText());
  address->SetRelation(0);
}

void TStructValEx::WriteValue(int32_t ida, int32_t element, TCustomVal* value) {
  TAttr* attr = nullptr;
  TStoreFunctional& store = StoreOf(ida, &attr);
  // Must precede the store's write: an address arriving with relation 3 is then stored with 0.
  DropExtraRelation(*attr, value);
  store.WriteValue(*this, ida, element, value);
}

uint8_t TStructValEx::GetState(int32_t ida, int32_t element) { return StoreOf(ida).GetState(*this, ida, element); }
void TStructValEx::SetState(int32_t ida, int32_t element, uint8_t state) {
  StoreOf(ida).SetState(*this, ida, element, state);
}
bool TStructValEx::GetDataState(int32_t ida, int32_t element) {
  return StoreOf(ida).GetDataState(*this, ida, element);
}
void TStructValEx::GetStates(int32_t ida, int32_t element, uint8_t& fill, bool& hidden) {
  StoreOf(ida).GetStates(*this, ida, element, fill, hidden);
}
void TStructValEx::SetDataState(int32_t ida, int32_t element, bool hidden) {
  StoreOf(ida).SetDataState(*this, ida, element, hidden);
}
bool TStructValEx::GetRecalcNeeded(int32_t ida, int32_t element) {
  return StoreOf(ida).GetRecalcNeeded(*this, ida, element);
}
void TStructValEx::SetRecalcNeeded(int32_t ida, int32_t element, bool needed) {
  StoreOf(ida).SetRecalcNeeded(*this, ida, element, needed);
}
TModifier* TStructValEx::GetModifier(int32_t ida, int32_t element) {
  return StoreOf(ida).GetModifier(*this, ida, element);
}
void TStructValEx::WriteModifier(int32_t ida, int32_t element, TModifier* modifier) {
  StoreOf(ida).WriteModifier(*this, ida, element, modifier);
}
bool TStructValEx::IsAttrValEmpty(int32_t ida, int32_t element) {
  // Judged by the value read, not by the fill state: both no value and an empty value count as
  // empty. An attribute the type does not have raises.
  std::unique_ptr<TCustomVal> value = GetAttrVal(ida, element);
  return !value || value->IsEmpty();
}

// ---- other operations ----

TAttr* TStructValEx::GetAttr(int32_t ida) const { return Type ? Type->GetAttr(ida) : nullptr; }

TAttr* TStructValEx::MatchAttr(const TAttr* attr) const { return attr ? GetAttr(attr->IDA) : nullptr; }

uint8_t* TStructValEx::GetHeader() {
  if (!point_) return nullptr;
  // Asked before the container, because this call can make the object current for change; the size
  // is then checked on the container in place afterwards.
  uint8_t* header = point_->GetObjectHeader();
  const TCell* container = point_->GetContainer();
  if (!header || !container || GetObjectHeaderDataSize(container) < kObjectHeaderDataSize) return nullptr;
  return header;
}

void TStructValEx::CopyHeader(TObjectHeaderData& target) {
  // Cleared first, so a missing or short header leaves zeros instead of old contents. The bytes
  // come through GetContainer, so copying does not ask for a writable header.
  target = TObjectHeaderData{};
  PObject container = point_ ? point_->GetContainer() : nullptr;
  if (container && GetObjectHeaderDataSize(container) >= kObjectHeaderDataSize)
    std::copy_n(GetObjectHeaderData(container), kObjectHeaderDataSize, target.Bytes);
}

bool TStructValEx::IsDeleted() {
  // GetAttr is used instead of StoreOf so that a type without this attribute answers false rather
  // than raising.
  TAttr* attr = GetAttr(kIdaDeleted);
  if (!attr || !point_) return false;
  TStoreFunctional& store = GetStore(*attr);
  if (IsNoValueFill(store.GetState(*this, kIdaDeleted, 0))) return false;
  std::unique_ptr<TCustomVal> value = store.ReadValue(*this, kIdaDeleted, 0);
  const TAtomLogic* atom = AtomOfView<TAtomLogic>(value.get());
  return atom && !atom->IsEmpty() && atom->GetValue();
}

bool TStructValEx::IsHierarchyRoot() {
  // Without a hierarchy both this and IsHierarchyLeaf answer false, so two false answers do not
  // prove an inner node. An object with both links empty is root and leaf at once.
  if (!HasHierarchy()) return false;
  return IsAttrValEmpty(Type->InternalRelAttr->IDA, 0);
}

bool TStructValEx::IsHierarchyLeaf() {
  if (!HasHierarchy() || !Type->InternalRelAttr->RelatedAttr) return false;
  return IsAttrValEmpty(Type->InternalRelAttr->RelatedAttr->IDA, 0);
}

std::unique_ptr<TStructValEx> TStructValEx::CloneView() const {
  // The shallow clone has its own point and address, so steps taken by the copy do not move this
  // view. The cast relies on Clone answering the class NewOfSameClass makes.
  std::unique_ptr<TCustomVal> copy = Clone(false);
  return std::unique_ptr<TStructValEx>(static_cast<TStructValEx*>(copy.release()));
}

// ---- walking ----

void TStructValEx::RequirePoint() const {
  if (!point_) throw ETransactError(std::string(kNoDataObject));
}

// Differs from IsEmbeddedAttr only in the method tested. Both answer false for a missing attribute
// or a value type that is not a class, which CanStep uses to recognise an atomic attribute.
bool TStructValEx::IsRefAttr(int32_t ida) const {
  const TAttr* attr = GetAttr(ida);
  const TType* valueType = attr ? attr->GetValueType() : nullptr;
  return valueType && valueType->IsClass() && attr->GetMethod() == vmOutside;
}

bool TStructValEx::IsEmbeddedAttr(int32_t ida) const {
  const TAttr* attr = GetAttr(ida);
  const TType* valueType = attr ? attr->GetValueType() : nullptr;
  return valueType && valueType->IsClass() && attr->GetMethod() == vmInside;
}

void TStructValEx::StepInto(int32_t ida, int32_t element) {
  RequirePoint();
  if (IsRefAttr(ida)) {
    std::unique_ptr<TCustomVal> value = GetAttrVal(ida, element);
    const TAtomDataAddr* reference = AtomOfView<TAtomDataAddr>(value.get());
    if (!reference || reference->GetObjectID() == 0) throw ETransactError(std::string(kMissingObjectAccess));
    // The referenced object's view is made first: a failure leaves this view where it was.
    TNestingLevel level;
    // The nesting level is held only until this step returns, so walking 100 references without
    // steps of their own does not add up. A reference whose own address steps through another
    // reference does add a level.
    TStructValEx target;
    target.point_ = std::make_unique<HDSPService>(reference->GetObjectID());
    target.address_ = TAtomDataAddr::CreateForObject(reference->GetObjectID());
    target.ResolveType();
    target.FollowAddr(*reference);
    // Everything that can raise is done by now; these moves cannot, so point, address and type
    // change together.
    point_ = std::move(target.point_);
    address_ = std::move(target.address_);
    Type = target.Type;
    return;
  }
  TStoreFunctional& store = StoreOf(ida);
  const uint8_t fill = store.GetState(*this, ida, element);
  if (IsNoValueFill(fill)) throw ETransactError(std::string(kMissingObjectAccess));
  // Kept for the handlers below, because ResolveType sets Type to the class root before it reads
  // anything.
  TType* const savedType = Type;
  if (!address_) address_ = std::make_unique<TAtomDataAddr>();
  if (fill == kFillParked) {
    auto* modifier = dynamic_cast<TSingleModifier*>(store.GetModifier(*this, ida, element));
    if (!modifier) RaiseAlgorithmError(kNotSingleModifier);
    auto* pending = dynamic_cast<TStructValEx*>(modifier->GetNewValue());
    if (!pending || !pending->point_) RaiseKxError(kParkedValueNotObject);
    // A clone, so walking on does not move the point of the pending value held by the modifier.
    std::unique_ptr<THDSPoint> point = pending->point_->Clone();
    address_->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
    // Swapped rather than moved: the local variable keeps the old point until the type is
    // resolved, and the handler swaps it back.
    std::swap(point_, point);
    try {
      ResolveType();
    } catch (...) {
      std::swap(point_, point);
      address_->SetCount(address_->GetCount() - 1);
      Type = savedType;
      throw;
    }
    return;
  }
  // The storage index is worked out while Type is still that of the owner, before ResolveType
  // replaces it.
  point_->Enter(StorageIndex(*this, ida), element);
  // Added before ResolveType, which tests HasPath: otherwise a structure without a type value, one
  // step below its object, could take the IDT from that object's header.
  address_->Add(static_cast<uint32_t>(ida), static_cast<uint32_t>(element));
  try {
    ResolveType();
  } catch (...) {
    // Undoes the step in full: the point goes back up, and an address that grew from 2 steps to 3
    // returns to 2.
    point_->Leave();
    address_->SetCount(address_->GetCount() - 1);
    Type = savedType;
    throw;
  }
}

std::unique_ptr<TStructValEx> TStructValEx::StepCopy(int32_t ida, int32_t element) const {
  std::unique_ptr<TStructValEx> copy = CloneView();
  copy->StepInto(ida, element);
  return copy;
}

void TStructValEx::WalkPath(const TAtomCustomPath& path, int32_t count) {
  if (path.GetCount() < count) RaiseKxError(kPathShorterThanCross);
  // Steps count from 1. If the third step raises, the view stays where the first two brought it,
  // so a caller who needs the starting position walks a copy.
  for (int32_t i = 1; i <= count; ++i)
    StepInto(static_cast<int32_t>(path.GetId(i)), static_cast<int32_t>(path.GetIndex(i)));
}

void TStructValEx::WalkToOwner(const TAtomCustomPath& path, TAttr*& attr, int32_t& element) {
  attr = nullptr;
  element = 0;
  const int32_t count = path.GetCount();
  // A path of three steps walks two and looks the third up in the type reached; a path of one step
  // looks it up in the view's present type. The attribute may come out null.
  if (count > 1) WalkPath(path, count - 1);
  if (count >= 1) {
    attr = GetAttr(static_cast<int32_t>(path.GetLastId()));
    element = static_cast<int32_t>(path.GetLastIndex());
  }
}

void TStructValEx::FollowAddr(const TAtomDataAddr& address) {
  if (!address_) address_ = std::make_unique<TAtomDataAddr>();
  // The object identifier is not compared or changed, so the view must already stand at the
  // address's object. A reference step in the loop replaces the whole address, including this
  // relation.
  address_->SetRelation(address.GetRelation());
  for (int32_t i = 1; i <= address.GetCount(); ++i)
    StepInto(static_cast<int32_t>(address.GetId(i)), static_cast<int32_t>(address.GetIndex(i)));
}

void TStructValEx::SetAddr(const TAtomDataAddr& address) {
  // Copied first because the argument may be this view's own address, as GetAddr hands it out, and
  // that is replaced before the steps are read.
  std::unique_ptr<TAtomDataAddr> source = CloneAtomDataAddr(&address);
  const uint32_t ido = source->GetObjectID();
  if (ido == 0) {
    // Type is left as it was, although the view no longer has a point.
    address_ = TAtomDataAddr::CreateForObject(0);
    point_.reset();
    return;
  }
  // Made before the members change, so a failure here leaves the view on its old object. A failure
  // in the later steps leaves it on the new one.
  auto point = std::make_unique<HDSPService>(ido);
  address_ = TAtomDataAddr::CreateForObject(ido);
  point_ = std::move(point);
  ResolveType();
  FollowAddr(*source);
}

bool TStructValEx::CanStep(int32_t ida, int32_t element) {
  RequirePoint();
  // Tested before anything goes through StoreOf, which would raise for an IDA the type does not
  // have.
  if (!Type || !Type->Attrs().HasSlot(ida) || Type->Attrs().IsHole(ida)) return false;
  if (IsRefAttr(ida)) {
    std::unique_ptr<TCustomVal> value = GetAttrVal(ida, element);
    if (!value) return false;
    const TAtomDataAddr* reference = AtomOfView<TAtomDataAddr>(value.get());
    // Shows only that an object is named. The target is not opened here, so StepInto can still
    // raise when it cannot be loaded or its own steps fail.
    return reference && reference->GetObjectID() != 0;
  }
  if (!IsEmbeddedAttr(ida)) RaiseIfElseError(kNewValIs);
  return !IsNoValueFill(GetState(ida, element));
}

bool TStructValEx::CanFollowPath(const TAtomCustomPath& path, int32_t count) const {
  std::unique_ptr<TStructValEx> copy = CloneView();
  const int32_t steps = count == 0 ? path.GetCount() : count;
  // A count beyond the path answers false, where WalkPath raises.
  if (steps > path.GetCount()) return false;
  for (int32_t i = 1; i <= steps; ++i) {
    const auto ida = static_cast<int32_t>(path.GetId(i));
    const auto element = static_cast<int32_t>(path.GetIndex(i));
    if (!copy->CanStep(ida, element)) return false;
    // Each step is really taken, because the next test needs the type and cells it leads to.
    copy->StepInto(ida, element);
  }
  return true;
}

std::unique_ptr<TStructValEx> TStructValEx::CreateOwnerView() const {
  if (!HasPath()) return nullptr;
  std::unique_ptr<TStructValEx> owner = CreateById(address_->GetObjectID());
  // The last step is left out: an address with steps (5, 0) and (7, 2) walks only (5, 0). The walk
  // starts again from the stored object, not from this view's point.
  for (int32_t i = 1; i < address_->GetCount(); ++i)
    owner->StepInto(static_cast<int32_t>(address_->GetId(i)), static_cast<int32_t>(address_->GetIndex(i)));
  return owner;
}

}  // namespace kx
