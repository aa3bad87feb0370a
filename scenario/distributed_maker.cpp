/*
 * Carries field changes between a local record and its twin over a message transport. A local
 * store that really changes a cell is sent at once, or gathered in the root's batch while an
 * update is open and posted when the root's count returns to 0. Incoming commands are written
 * straight into the container, past the sending path, so they do not echo back. The changed routes
 * are then reported, and peer-change notices follow last. Views of sub-records share the root's
 * transport and batch, and the root hands them the reports that fall below their own route.
 */
#include "scenario/distributed_maker.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "platform/scope_exit.h"

namespace kx {

namespace {

const TSysLog& MakerLog() {
  static const TSysLog log(std::string{kTransportChannel});
  return log;
}

// Raised for damage in either command, not only in batches.
[[noreturn]] void BatchDamaged(std::string_view what) {
  RaiseKxError(std::string(kDamagedRecordMessage) + std::string(what));
}

// None counts as no NODE, so a missing cell can be passed directly.
bool IsNodeCell(const TCell* cell) { return cell && GetCellType(cell) == CELL_NODE; }

// Calls visit(route, leaf) for every cell that is not a NODE below the NODE `node` of the container,
// depth first, slots in ascending order; `route` is extended by the slot ids on the way (and restored).
// Each cell is visited once (a checked container links no cell twice), so the walk is linear in the
// container's size; a route deeper than kMaxDistributedDepth raises before anything is visited deeper.
template <class Visit>
void WalkLeaves(const TCell* container, const TCell* node, TRoute& route, Visit&& visit) {
  struct TFrame {
    const TCell* Node;
    uint32_t Next;
  };
  const uint32_t baseLength = GetRouteLength(route);
  std::vector<TFrame> stack{{node, 1}};
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next > GetNodeSlotCount(top.Node)) {
      stack.pop_back();
      // The starting node added no id to the route, so only nested frames take one off when they
      // end.
      if (!stack.empty()) RouteDropLast(route, 1);
      continue;
    }
    // Advanced before descending, so the frame resumes at the following slot; `top` must not be
    // used after push_back, which may move the frames.
    const uint32_t slot = top.Next++;
    const TCell* cell = GetNodeSlotCell(container, top.Node, slot);
    if (!cell) continue;
    RouteAppend(route, slot);
    if (GetRouteLength(route) > kMaxDistributedDepth) {
      // Takes off every id added by this walk, so the caller's route is as it was when the
      // exception leaves.
      RouteDropLast(route, GetRouteLength(route) - baseLength);
      BatchDamaged("слишком глубокий путь"_cp);
    }
    if (IsNodeCell(cell)) {
      stack.push_back({cell, 1});
      continue;
    }
    visit(static_cast<TConstRoute>(route), cell);
    RouteDropLast(route, 1);
  }
}

// The route of a command 1, checked: a ROUTE cell of 1..kMaxDistributedDepth ids, none 0, each one a
// slot number a NODE can have.
TRoute ReadChangeRoute(const TCell* cell) {
  if (!cell || GetCellType(cell) != CELL_ROUTE) BatchDamaged("поле 1 не путь"_cp);
  const uint32_t payload = GetCellDataSize(cell);
  // Guards the reads below: the smallest payload is 4 leading bytes, with the count at offset 2,
  // and a closing zero word.
  if (payload < 8) BatchDamaged("поле 1 не путь"_cp);
  const uint8_t* data = GetCellData(cell);
  const uint32_t count = DecodeFixed16(data + 2);
  // The length is compared first, so the closing word is read only when it lies inside the cell.
  // Two ids need 4 * (2 + 2) = 16 bytes: ids at offsets 4 and 8, the zero at 12.
  if (payload != 4 * (count + 2) || DecodeFixed32(data + 4 + 4 * count) != 0) BatchDamaged("поле 1 не путь"_cp);
  if (count == 0 || count > kMaxDistributedDepth) BatchDamaged("неверная длина пути"_cp);
  std::vector<TRouteId> ids(count);
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = DecodeFixed32(data + 4 + 4 * i);
    if (ids[i] == 0 || ids[i] > (kMaxCellSize - 4) / 4) BatchDamaged("неверный номер поля в пути"_cp);
  }
  return MakeRoute(std::span<const TRouteId>(ids));
}

}  // namespace

TDistributedMaker::TDistributedMaker() : changed_(std::make_unique<TSignal>(nullptr)) {}

TDistributedMaker::TDistributedMaker(CreateSubTag, TObjMaker* source, uint32_t a, uint32_t b)
    : TObjAddrMaker(CreateEmpty), changed_(std::make_unique<TSignal>(nullptr)) {
  // Attached here and not by the base constructor, where a virtual call would reach only the
  // base's AttachSub and record no parent.
  AttachSub(source, a, b);
}

TDistributedMaker::~TDistributedMaker() {
  changed_.reset();
  // The registered handler captures `this`, so it has to be gone before the record is.
  Unregister();
  LeaveParent();
  if (batch_) FreeObject(batch_);
  std::vector<TDistributedMaker*> children;
  // Swapped out first: Detach makes a child leave its parent, which would otherwise erase from the
  // list being walked.
  children.swap(children_);
  for (TDistributedMaker* child : children) {
    child->parent_ = nullptr;
    child->Detach();
  }
}

// ---- endpoint ----

void TDistributedMaker::Register() {
  if (!transport_ || localName_.empty()) return;
  transport_->RegisterHandler(localName_, [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
    HandleMessage(command, request, reply);
  });
  // Reached only when registration did not throw, so Unregister never removes a name this record
  // failed to get.
  registered_ = true;
}

void TDistributedMaker::Unregister() {
  if (!registered_) return;
  // Cleared before the call, so a failing transport is logged once and not asked again; the
  // destructor relies on standard exceptions stopping here.
  registered_ = false;
  try {
    transport_->UnregisterHandler(localName_);
  } catch (const std::exception& e) {
    MakerLog().Write(e.what());
  }
}

void TDistributedMaker::SetLocalName(std::string_view name) {
  if (name == localName_) return;
  // Must run while localName_ still holds the old name, since that is the name it unregisters.
  Unregister();
  localName_ = name;
  Register();
}

void TDistributedMaker::SetTransport(TCustomTransport* transport) {
  if (transport == transport_) return;
  Unregister();
  transport_ = transport;
  Register();
}

// ---- parent and children ----

void TDistributedMaker::LeaveParent() {
  if (!parent_) return;
  auto& list = parent_->children_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  parent_ = nullptr;
}

void TDistributedMaker::AttachSub(TObjMaker* source, uint32_t a, uint32_t b) {
  TObjAddrMaker::AttachSub(source, a, b);
  LeaveParent();
  if (auto* record = dynamic_cast<TDistributedMaker*>(source)) {
    // A view made over another view is listed under that view's parent, so sending looks just one
    // step up for the transport and the batch.
    parent_ = record->parent_ ? record->parent_ : record;
    parent_->children_.push_back(this);
  }
}

void TDistributedMaker::Detach() {
  TObjAddrMaker::Detach();
  LeaveParent();
}

// ---- sending ----

void TDistributedMaker::PutCell(uint32_t field, PCell cell) {
  // Owned at once, so a failing comparison does not leak the cell. The comparison has to precede
  // the store, which replaces the old cell.
  TCellPtr owned(cell);
  const bool changed = !CellsEqual(GetCell(field), cell);
  TObjAddrMaker::PutCell(field, owned.release());
  if (changed) SendField(field);
}

void TDistributedMaker::ClearField(uint32_t field) {
  // Goes first because the change is detected against the old cell; were the field already empty,
  // nothing would be sent.
  PutCell(field, nullptr);
  TObjAddrMaker::ClearField(field);  // the cached children of the field
}

void TDistributedMaker::SendField(uint32_t field) {
  TDistributedMaker* root = parent_ ? parent_ : this;
  if (!root->transport_) return;
  TRoutePtr route(CopyRoute(GetCurrentRoute()));
  {
    // Appending may move the route, so the pointer gives it up and takes back the resulting
    // address.
    TRoute r = route.release();
    RouteAppend(r, field);
    route.reset(r);
  }
  const TCell* now = GetCell(field);
  if (root->updateCount_ > 0) {
    if (!root->batch_) root->batch_ = CreateObjectCell(0);
    if (IsNodeCell(now)) {
      // A sub-record as a whole: copied leaf by leaf to the same place in the batch.
      TObjMaker batch(root->batch_, false);
      TRoutePtr above(CopyRoute(route.get()));
      RouteDropLast(above.get(), 1);
      batch.SetBaseRoute(above.get());
      CopyTo(field, batch, field);
      if (GetObjectCell(root->batch_, route.get())) return;
      now = nullptr;  // an empty sub-record reads as a cleared field
    }
    // An absent cell in the batch means "not changed", so clearing needs a marker. Setting field 3
    // and clearing field 5 in one update leaves the new cell at 3 and an empty marker at 5.
    SetObjectCell(root->batch_, route.get(), now ? CloneCell(now) : CreateCell(kClearedFieldCellType, nullptr, 0));
    return;
  }
  TObjMaker params;
  params.SetCell(1, MakeRouteCell(route.get()));
  if (IsNodeCell(now))
    CopyTo(field, params, 2);
  else if (now)
    params.SetCell(2, CloneCell(now));
  root->transport_->Post(root->remoteName_, kRecordChangeCommand, {&params});
}

void TDistributedMaker::BeginUpdate() {
  ++updateCount_;
  if (parent_) parent_->BeginUpdate();
}

TDistributedMaker* TDistributedMaker::EndUpdate() {
  TDistributedMaker* root = parent_ ? parent_ : this;
  if (updateCount_ == 0) return root;  // an end without its begin must not end the root's update
  // The batch sits on the root, so a view's end posts through parent_->EndUpdate. After root and
  // view both begin, the root counts 2; the view's end leaves 1, and the root's own end posts.
  if (--updateCount_ == 0) FlushBatch();
  if (parent_) parent_->EndUpdate();
  return root;
}

void TDistributedMaker::FlushBatch() {
  if (!batch_) return;
  TObjectPtr batch(batch_);
  // Detached before posting, so a failing Post cannot leave a batch that is sent or freed twice;
  // without a transport it is just dropped.
  batch_ = nullptr;
  if (!transport_) return;
  transport_->Post(remoteName_, kRecordBatchCommand, {CompactObjectCopy(batch.get())});
}

// With fields 1, 2 and 4 filled the answer is 3; an empty record answers 1.
uint32_t TDistributedMaker::FirstFreeField() const {
  const uint32_t count = GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i)
    if (!GetCell(i)) return i;
  return count + 1;
}

void TDistributedMaker::PeerChanged() {
  if (OnPeerChanged) OnPeerChanged(*this);
}

// ---- receiving ----

void TDistributedMaker::HandleMessage(int32_t command, TObjMaker& request, TObjMaker* /*reply*/) {
  if (command == kRecordChangeCommand)
    ApplyChange(request);
  else if (command == kRecordBatchCommand)
    ApplyBatch(request);
  else
    RaiseKxError(kUnknownCommand);
  // Runs once per command, after the field reports, so a batch changing several fields of one
  // record gives it a single notice. A command that raises skips it.
  NotifyPeerChanged();
}

void TDistributedMaker::ApplyChange(TObjMaker& params) {
  RequireContainer();
  // The route is checked before the container is written.
  TRoutePtr route(ReadChangeRoute(params.GetCell(1)));
  const TCell* value = params.GetCell(2);
  if (IsNodeCell(value))
    StoreSubRecord(params.Object(), value, route.get());
  else if (!value || GetCellType(value) == kClearedFieldCellType)
    SetObjectCell(GetObject(), route.get(), nullptr);
  else
    SetObjectCell(GetObject(), route.get(), CloneCell(value));
  ReportChange(route.get());
}

void TDistributedMaker::StoreSubRecord(const TCell* container, const TCell* node, TConstRoute route) {
  // Checked whole before the record is touched.
  TRoute walk = CopyRoute(route);
  auto freeWalk = ScopeExit([&] { FreeRoute(walk); });  // the route may move while it grows
  WalkLeaves(container, node, walk, [](TConstRoute, const TCell*) {});
  // Removes fields the message lacks: a local sub-record with fields 1 and 2 that receives only
  // field 1 ends without field 2.
  SetObjectCell(GetObject(), route, nullptr);
  WalkLeaves(container, node, walk, [&](TConstRoute at, const TCell* leaf) {
    SetObjectCell(GetObject(), at, CloneCell(leaf));
  });
}

void TDistributedMaker::ApplyBatch(TObjMaker& params) {
  RequireContainer();
  const TCell* batch = params.GetCell(1);
  if (!batch || GetCellType(batch) != CELL_OBJECT) BatchDamaged("поле 1 не объект"_cp);
  try {
    // The walks below follow the container's links, so its structure has to be verified before the
    // first one.
    CheckObjectBlock(batch, GetCellSize(batch));
  } catch (const EKxException& e) {
    BatchDamaged(e.what());
  }
  const TCell* root = GetObjectCell(batch, nullptr);
  // An empty batch is accepted and changes nothing.
  if (!root) return;
  if (!IsNodeCell(root)) BatchDamaged("пакет не запись"_cp);
  TRoute walk = AllocRoute(4);
  auto freeWalk = ScopeExit([&] { FreeRoute(walk); });
  auto walkLeaves = [&](auto&& visit) { WalkLeaves(batch, root, walk, visit); };
  // Checked whole first, so a damaged batch applies nothing; then every value is put in place, and
  // only then is any change reported.
  walkLeaves([](TConstRoute, const TCell*) {});
  walkLeaves([&](TConstRoute at, const TCell* leaf) {
    SetObjectCell(GetObject(), at, GetCellType(leaf) == kClearedFieldCellType ? nullptr : CloneCell(leaf));
  });
  // A listener that reads another field of the same batch already finds its new value.
  walkLeaves([&](TConstRoute at, const TCell*) { ReportChange(at); });
}

void TDistributedMaker::ReportHere(TConstRoute route) {
  // Comes before the listeners, so one that reads the field is not served an address kept from the
  // old cell.
  ForgetAddr(route[0]);
  // The route is lent for the duration of the call; a listener that needs it later must copy it.
  changed_->Emit(const_cast<TRouteId*>(route));
  if (OnFieldChanged) OnFieldChanged(*this, route);
}

void TDistributedMaker::ReportChange(TConstRoute route) {
  const uint32_t length = GetRouteLength(route);
  // A change of a direct field belongs to this record itself. Deeper ones go to a matching view:
  // with a view based at [3], the change [3, 2] is reported there as [2].
  if (length == 1) {
    ReportHere(route);
    peerChangedMark_ = true;
    return;
  }
  for (TDistributedMaker* child : children_) {
    TConstRoute own = child->GetBaseRoute();
    const uint32_t ownLength = GetRouteLength(own);
    // Skips views without a base route, and those at or below the changed field: the remaining
    // route must keep at least one id, as ReportHere reads the first.
    if (ownLength == 0 || ownLength >= length || !RouteIsPrefixOf(own, route)) continue;
    TRoutePtr rest(SubRoute(route, ownLength));
    child->ReportHere(rest.get());
    child->peerChangedMark_ = true;
    return;
  }
  // No view covers the route, so it is reported here in full, without marking this record for a
  // peer-change notice.
  ReportHere(route);
}

void TDistributedMaker::NotifyPeerChanged() {
  if (peerChangedMark_) {
    // Cleared before the call, so a throwing handler is not run again for the same change; the
    // exception is logged and the children still get their notices.
    peerChangedMark_ = false;
    try {
      PeerChanged();
    } catch (const std::exception& e) {
      MakerLog().Write(std::string("PeerChanged: ") + e.what());
    }
  }
  // Walks a copy, because a handler may attach or detach views and so alter children_ during the
  // loop.
  const std::vector<TDistributedMaker*> children = children_;
  for (TDistributedMaker* child : children) child->NotifyPeerChanged();
}

}  // namespace kx
