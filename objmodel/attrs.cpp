/*
 * Implements copying, slot numbering and socket walks for attributes, sockets and resources. An
 * entity enters a map through Add or Replace, which call AdoptInMap to write the slot number and
 * register the entity in the declaration. The record's state then decides who frees it, so state
 * and entity must change in the right order. An attribute walks its sockets either by slot
 * (NextSocket) or by priority (NextSocketInOrder), and the second needs SortSockets to have run
 * first. Sockets and types link to one another through bare pointers, while functionals are owned
 * and are cloned on Assign.
 */
#include "objmodel/attrs.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/index_list.h"
#include "objmodel/declaration.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// The range test comes first because shifting by a negative count is undefined.
bool HasBit(uint16_t set, int n) { return n >= 0 && n <= 15 && (set >> n & 1) != 0; }
void SetBit(uint16_t& set, int n, bool on) {
  if (n < 0 || n > 15) return;
  if (on) set = static_cast<uint16_t>(set | (1u << n));
  else set = static_cast<uint16_t>(set & ~(1u << n));
}
// Keeps the bits outside the mask, takes the bits inside it from the source.
uint16_t CopyBits(uint16_t own, uint16_t source, uint16_t mask) {
  // With own 0x60, source 0x0F and mask 0x9F, own keeps 0x60, the source gives 0x0F and the result
  // is 0x6F.
  return static_cast<uint16_t>((own & ~mask) | (source & mask));
}

// Without the identity test, reset would delete the very object it had just stored and leave the
// slot dangling.
void ReplaceFunc(std::unique_ptr<TFunctional>& slot, TFunctional* func) {
  if (slot.get() == func) return;
  slot.reset(func);
}

// With no declaration the entity keeps its new slot number but is not registered anywhere.
void Register(TDeclaration* declaration, TDeclEntity& entity) {
  if (!declaration) return;
  if (entity.GetDeclaration() != declaration) entity.SetDeclaration(declaration);
  declaration->RegisterEntity(&entity, 0);
}

}  // namespace

// ---- TSocket ----

TSocket::~TSocket() {
  // The functionals go while IDS still holds the slot number; the destroyed mark is written last.
  OutFunc_.reset();
  SourceFunc_.reset();
  *static_cast<volatile decltype(IDS)*>(&IDS) = kDestroyedSocketIDS;  // volatile: survives the optimiser
}

// A source of another class passes on just its TDeclEntity part; the dynamic_cast then ends the
// copy.
void TSocket::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  const auto* s = dynamic_cast<const TSocket*>(&source);
  if (!s) return;
  Kind = s->Kind;
  Elem = s->Elem;
  Options = CopyBits(Options, s->Options, 0x9F);  // options 0 to 4 and 7
  SetA = s->SetA;
  GetCtxA = s->GetCtxA;
  GetA = s->GetA;
  SetS = s->SetS;
  GetCtxS = s->GetCtxS;
  GetS = s->GetS;
  GetCtxA2 = s->GetCtxA2;
  GetCtxS2 = s->GetCtxS2;
  Vector = s->Vector;
  FuncKind = s->FuncKind;
  FuncParam = s->FuncParam;
  // Each socket deletes the functionals it holds, so sharing the source's pointers would free them
  // twice.
  OutFunc_ = TFunctional::CloneOrNone(s->OutFunc_.get());
  SourceFunc_ = TFunctional::CloneOrNone(s->SourceFunc_.get());
  Setting = s->Setting;
  LinkType = s->LinkType;
}

int32_t TSocket::GetElem(int32_t contextElem) const {
  return HasOption(kSocketOptElemFromContext) ? contextElem : Elem;
}

bool TSocket::HasOption(int n) const { return HasBit(Options, n); }
void TSocket::SetOption(int n, bool on) { SetBit(Options, n, on); }

// The direction numbers must stay in step with GetLinkSocket, so that one direction gives the
// attribute and socket of the same link.
TAttr* TSocket::GetLinkAttr(int direction) const {
  switch (direction) {
    case 0: return GetA;
    case 1: return SetA;
    case 2: return GetCtxA;
    case 3: return GetCtxA2;
    default: RaiseCaseOutOfRange("ADirection");
  }
}

TSocket* TSocket::GetLinkSocket(int direction) const {
  switch (direction) {
    case 0: return GetS;
    case 1: return SetS;
    case 2: return GetCtxS;
    case 3: return GetCtxS2;
    default: RaiseCaseOutOfRange("ADirection");
  }
}

// A SetS socket without a LinkType does not end the lookup: SetA is tried next, and the answer is
// none when that is missing too.
TType* TSocket::GetSetLinkType() const {
  if (SetS && SetS->LinkType) return SetS->LinkType;
  return SetA ? SetA->AType : nullptr;
}

void TSocket::SetOutFunc(TFunctional* func) { ReplaceFunc(OutFunc_, func); }
void TSocket::SetSourceFunc(TFunctional* func) { ReplaceFunc(SourceFunc_, func); }

// ---- TResource ----

void TResource::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  const auto* r = dynamic_cast<const TResource*>(&source);
  if (!r) return;
  name = r->name;
  Value1 = r->Value1;
  Value2 = r->Value2;
  Value3 = r->Value3;
}

// ---- maps ----

void TCustomMap::CheckSlot(int32_t slot, int32_t count) {
  if (slot < 1 || slot > count) RaiseBadListIndex();
}

// IDA 0 means not yet placed, so a first placement is not logged. The check must precede the
// assignment, which overwrites the old number.
void AdoptInMap(TDeclaration* declaration, int32_t slot, TAttr& attr) {
  if (attr.IDA != 0 && attr.IDA != slot) DeclarationLog().Write(kAttrIdaChanged);
  attr.IDA = slot;
  Register(declaration, attr);
}

void AdoptInMap(TDeclaration* declaration, int32_t slot, TSocket& socket) {
  socket.IDS = slot;
  Register(declaration, socket);
}

void AdoptInMap(TDeclaration* declaration, int32_t slot, TResource& resource) {
  resource.IDF = slot;
  Register(declaration, resource);
}

// The warning does not stop the replacement. The state is left alone, so a socket put into an
// inherited slot is not owned by this map until the state changes.
void TSockets::SetSocket(int32_t ids, TSocket* socket) {
  const TSocketRec& r = GetRecord(ids);
  if (r.Socket && r.State != srsBase) DeclarationLog().Write(kSetSocketOverNonBase);
  Replace(ids, socket);
}

// The socket goes first because Replace uses the old state to decide whether to free the old
// socket. Setting base first would delete an ancestor's socket; setting inherited first would leak
// an owned one.
void TSockets::SetRecord(int32_t ids, TSocket* socket, uint8_t state) {
  SetSocket(ids, socket);
  SetState(ids, state);
}

void TSockets::Delete(int32_t ids) {
  TSocketRec& r = Mutable(ids);
  if (r.State == srsBase) FreeOwned(r);
  // After the erase, r no longer refers to the removed record. Deleting slot 2 of 4 starts the
  // loop at index 1: a base socket from slot 3 gets IDS 2 and one from slot 4 gets IDS 3.
  // Inherited sockets keep their IDS, which the owner's map assigned.
  records_.erase(records_.begin() + (ids - 1));
  for (size_t i = static_cast<size_t>(ids) - 1; i < records_.size(); ++i)
    if (records_[i].State == srsBase && records_[i].Socket) records_[i].Socket->IDS = static_cast<int32_t>(i) + 1;
}

std::string SocketStateText(uint8_t state) {
  switch (state) {
    case srsBase: return "Base";
    case srsInherited: return "Inherited";
    case srsHole: return "Hole";
    default: return "<?>";
  }
}

// ---- TAttr ----

TAttr::TAttr(TDeclaration* declaration) : TDeclEntity(declaration), Sockets_(std::make_unique<TSockets>()) {
  // Set explicitly, because a virtual call made in the base constructor could not reach
  // TAttr::DeclarationChanged.
  Sockets_->SetDeclaration(declaration);
}

TAttr::~TAttr() {
  // The order list holds bare pointers into the socket map, so it is emptied before the sockets
  // are freed.
  SocketOrder_.clear();
  Sockets_.reset();
  InitFunc_.reset();
  CalcFunc_.reset();
  LimitFunc_.reset();
  ElementNames.clear();
  VTL_TABOO.Clear();
  VTL_LEGAL.Clear();
  AType = KeyType = nullptr;
  RelatedAttr = nullptr;
  IDA = 0;
  Options = 0;
}

void TAttr::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  const auto* a = dynamic_cast<const TAttr*>(&source);
  if (!a) return;
  Name = a->Name;
  Physic = a->Physic;
  AType = a->AType;
  Exactness = a->Exactness;
  Options = CopyBits(Options, a->Options, 0x2F);  // options 0, 1, 2, 3 and 5
  InitFunc_ = TFunctional::CloneOrNone(a->InitFunc_.get());
  CalcFunc_ = TFunctional::CloneOrNone(a->CalcFunc_.get());
  LimitFunc_ = TFunctional::CloneOrNone(a->LimitFunc_.get());
  ElementCount = a->ElementCount;
  ElementNames = a->ElementNames;
  KeyType = a->KeyType;
  KeyComplex = a->KeyComplex;
  KeyEtn = a->KeyEtn;
  AuxText = a->AuxText;
  X1 = a->X1;
  VTL_TABOO.Assign(a->VTL_TABOO);
  VTL_LEGAL.Assign(a->VTL_LEGAL);
  DelTrigger = a->DelTrigger;
  RstrDelTrgr = a->RstrDelTrgr;
  RstrLackTrgr = a->RstrLackTrgr;
  IOMask = a->IOMask;
  Store = a->Store;
  EVisibility = a->EVisibility;
  GUID = a->GUID;
}

// Sockets already in the map are not touched; those adopted later register in the new declaration.
void TAttr::DeclarationChanged() { Sockets_->SetDeclaration(GetDeclaration()); }

bool TAttr::IsSingleAtomic() const { return IsSingle() && AType && AType->IsAtomic(); }

namespace {
// The standard type is looked up in the type's own declaration. A declaration with 10 types has no
// type 14, so the count test answers false before GetType is asked.
bool InheritsFromStandard(const TType* type, int32_t idt) {
  if (!type) return false;
  const TDeclaration* d = type->GetDeclaration();
  if (!d || d->Types().GetCount() < idt) return false;
  return type->InheritsFrom(d->Types().GetType(idt));
}
}  // namespace

bool TAttr::IsNumeric() const { return InheritsFromStandard(AType, kIdtNumericRoot); }
// Compares the IDT exactly, so a type derived from it does not match, unlike the inheritance test
// in IsNumeric.
bool TAttr::IsSuperclassRef() const { return AType && AType->IDT == kIdtSuperclass; }

bool TAttr::HasOption(int n) const { return HasBit(Options, n); }
void TAttr::SetOption(int n, bool on) { SetBit(Options, n, on); }

TFunctional* TAttr::GetInFunc(uint8_t kind) const {
  switch (kind) {
    case 0: return nullptr;
    case kInitFunc: return InitFunc_.get();
    case kCalcFunc: return CalcFunc_.get();
    case kLimitFunc: return LimitFunc_.get();
    case 4: return nullptr;
    default: RaiseCaseOutOfRange("AInFuncKind");
  }
}

void TAttr::SetInitFunc(TFunctional* func) { ReplaceFunc(InitFunc_, func); }
void TAttr::SetCalcFunc(TFunctional* func) { ReplaceFunc(CalcFunc_, func); }
void TAttr::SetLimitFunc(TFunctional* func) { ReplaceFunc(LimitFunc_, func); }

TType* TAttr::GetValueType() const {
  if (TType* first = TTypeList::First(&VTL_LEGAL)) return first;
  return AType;
}

// 0 means not narrowed, which includes a first allowed type equal to the declared one.
int32_t TAttr::GetNarrowedIDT() const { return IsNarrowed() ? GetTypeID(GetValueType()) : 0; }

std::string TAttr::GetElementName(int32_t n) const {
  if (n >= 1 && static_cast<size_t>(n) <= ElementNames.size() && !ElementNames[n - 1].empty())
    return ElementNames[n - 1];
  return "<" + std::to_string(n) + ">";
}

std::string TAttr::GetKindText(int32_t n) const {
  std::string parts;
  auto add = [&](const std::string& part) {
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  if (IsArray()) add(std::string("массив"_cp) + "/" + std::to_string(n));
  if (IsList()) add(std::string("список"_cp));
  if (IsInterval()) add(std::string("интервал"_cp));
  return parts.empty() ? std::string() : "<" + parts + ">";
}

std::string TAttr::GetCaption() const {
  std::string caption = Name;
  if (AType && AType->IsStructured()) {
    caption = GetTypeName(GetValueType());
    if (!Name.empty()) caption += "_" + Name;
  }
  return KeyUnique() ? "[U] " + caption : caption;
}

// RelatedAttr is filled by metadata construction, so the answer is false before that has run.
bool TAttr::IsLateFillRef() const { return isLateFill() && AType && AType->IsClass() && RelatedAttr; }

// The argument is both cursor and result. It becomes none at the end, so calling again after false
// starts from slot 1. A socket that is not in the map ends the walk.
bool TAttr::NextSocket(TSocket*& socket, uint8_t mask) const {
  const TSockets& map = *Sockets_;
  const int32_t from = map.SlotOf(socket, socket ? socket->IDS : 0) + 1;
  for (int32_t ids = from; ids <= map.GetCount(); ++ids) {
    const TSocketRec& r = map.GetRecord(ids);
    if (r.State == srsHole || !r.Socket || r.Socket->Deleted || r.Socket->Excluded) continue;
    // With mask 1, a record with flags 3 is skipped and one with flags 2 is returned; mask 0
    // switches this filter off.
    if ((r.Flags & mask) != 0) continue;
    socket = r.Socket;
    return true;
  }
  socket = nullptr;
  return false;
}

bool TAttr::NextSocketInOrder(TSocket*& socket) const {
  size_t next = 0;
  if (socket) {
    // The record's order names the socket's place; a record that does not (damaged, or the order is
    // stale) is passed over by search, so the walk always moves on.
    const int32_t slot = Sockets_->SlotOf(socket, socket->IDS);
    const int32_t order = Sockets_->HasSlot(slot) ? Sockets_->GetOrder(slot) : -1;
    size_t at = order >= 0 ? static_cast<size_t>(order) : SocketOrder_.size();
    // The pointer is compared because a record that was never sorted has order 0, which would
    // otherwise pass for the first place. A socket the search does not find gives the list size,
    // and the walk ends.
    if (at >= SocketOrder_.size() || SocketOrder_[at] != socket)
      at = static_cast<size_t>(std::find(SocketOrder_.begin(), SocketOrder_.end(), socket) - SocketOrder_.begin());
    next = at + 1;
  }
  if (next >= SocketOrder_.size()) {
    socket = nullptr;
    return false;
  }
  socket = SocketOrder_[next];
  return true;
}

// The order is a snapshot of pointers, so run this again after sockets or priorities change.
// Priorities 0, 5, 5, -1 in slots 1 to 4 give the order 2, 3, 1, 4, and slot 1 records position 2.
// Records that NextSocket skips keep their old order value.
void TAttr::SortSockets() {
  SocketOrder_.clear();
  for (TSocket* s = nullptr; NextSocket(s, 1);) SocketOrder_.push_back(s);
  std::stable_sort(SocketOrder_.begin(), SocketOrder_.end(),
                   [](const TSocket* a, const TSocket* b) { return a->Priority > b->Priority; });
  for (size_t i = 0; i < SocketOrder_.size(); ++i)
    Sockets_->SetOrder(SocketOrder_[i]->IDS, static_cast<int16_t>(i));
}

// The copy borrows the sockets, so their owner must outlive it. Flags, Order and Mark start at
// their defaults and the socket order is empty, so SortSockets must run on the copy before an
// ordered walk.
std::unique_ptr<TAttr> TAttr::CopyAsInherited() const {
  auto copy = std::make_unique<TAttr>(GetDeclaration());
  copy->Assign(*this);
  copy->UID = 0;
  copy->ChangeVersion = 0;
  // Must follow Assign, which copies the GUID.
  copy->GUID.clear();
  for (int32_t ids = 1; ids <= Sockets_->GetCount(); ++ids) {
    const TSocketRec& r = Sockets_->GetRecord(ids);
    TSocketRec rec;
    if (r.State == srsHole) {
      rec.State = srsHole;
    } else {
      rec.State = srsInherited;
      rec.Socket = r.Socket;
    }
    // Add writes the new slot into the shared socket's IDS. Copying holes as well keeps the slot
    // numbers equal, so the source's numbering is not disturbed.
    copy->Sockets_->Add(rec);
  }
  return copy;
}

// Matches the stored Elem rather than GetElem, so option 0 has no influence here.
bool NextReverseSocket(TSocket*& socket, const TAttr& attr, int32_t elem) {
  if (elem >= 0 && elem <= 255)
    while (attr.NextSocket(socket, 1))
      if (socket->HasOption(5) && socket->Elem == elem) return true;
  socket = nullptr;
  return false;
}

// A hole gives none, but a nonzero IDS outside the map raises the list-index error.
TSocket* GetAttrSocket(const TAttr* attr, int32_t ids) {
  if (!attr || ids == 0) return nullptr;
  return attr->Sockets().GetSocket(ids);
}

TAttr* StepLookupFirst(TType* type, TType* second, int kind, int32_t ida, TType** from) {
  TType* source = nullptr;
  switch (kind) {
    case 0:
    case 3: source = type; break;
    case 1:
    case 4: source = nullptr; break;
    case 2: source = second ? second : type; break;
    default: RaiseCaseOutOfRange("AKind");
  }
  // The type is reported even when it has no such attribute to return; from itself may be null.
  if (from) *from = source;
  return source ? source->GetAttr(ida) : nullptr;
}

TAttr* StepLookupSecond(TType* type, TType* second, int kind, int32_t ida, TType** from) {
  TType* source = nullptr;
  switch (kind) {
    case 0:
    case 1:
    case 2: source = type; break;
    // Unlike kind 2 in StepLookupFirst, a missing second type does not fall back to the first, and
    // the answer is none.
    case 3: source = second; break;
    case 4: source = nullptr; break;
    default: RaiseCaseOutOfRange("AKind");
  }
  if (from) *from = source;
  return source ? source->GetAttr(ida) : nullptr;
}

}  // namespace kx
