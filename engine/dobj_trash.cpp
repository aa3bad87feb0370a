/*
 * Keeps deleted objects in a stored list and sends them to their final release, either from the
 * front of the list or as strays found by a full scan. The list operations other than Count run
 * inside a TTrashScope, whose depth is kept per session context, so nested calls such as Purge
 * into PurgeCount share one list view. Add and Remove change the entry first and the object's
 * in-trash byte second. Releases go through the session's ExecuteAction, not straight to the
 * store.
 */
#include "engine/dobj_trash.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/obj_headers.h"
#include "objmodel/types.h"
#include "platform/scope_exit.h"
#include "storage/personal_service.h"
#include "storage/unitary_store.h"
#include "values/path_atoms.h"

namespace kx {

namespace {

std::mutex gTrashUnitLock;
// Starts less ends: after two starts the first DoneDObjTrashUnit leaves 1 and keeps the log, the
// second reaches 0 and frees it. An end without a start is ignored, so the count never drops below
// 0.
int gTrashUnitStarts = 0;
std::unique_ptr<TSysLog> gTrashLog;

void WriteTrashLog(std::string_view text) { TSysLog::WriteTo(kTrashLogChannel, text); }

// The context pointer serves as the key into open_. A thread without a session, or a session
// without a current block, raises here before any state is made.
const void* TrashSessionKey() {
  TSessionContext* context = ThreadContext;
  if (!context || !context->GetCurrentBlock()) RaiseKxError(kNoEngineSession);
  return context;
}

// Positions the list on the entry of the object; false when it has none.
bool FindTrashEntry(TOuterListVal& list, uint32_t ido) {
  if (list.Count() == 0) return false;
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(ido);
  // On success the cursor stays on the entry, which is what lets Remove and Forget call
  // DeleteCurrent next.
  return list.Find(0, nullptr, address.get());
}

// Opens on construction and closes on leaving, also after an error.
class TTrashScope {
 public:
  explicit TTrashScope(TDObjTrash& trash) : trash_(trash) { trash_.Open(); }
  ~TTrashScope() {
    if (done_) return;
    // Reached when the body was left by an error. A failing close is logged and not passed on,
    // since an exception that leaves a destructor during unwinding ends the program.
    try {
      trash_.Close();
    } catch (const std::exception& e) {
      WriteTrashLog(e.what());
    }
  }
  void Close() {
    // Set before the call: if the last close fails after dropping the state, a retry by the
    // destructor would find depth 0 and raise again.
    done_ = true;
    trash_.Close();
  }
  TTrashScope(const TTrashScope&) = delete;
  TTrashScope& operator=(const TTrashScope&) = delete;

 private:
  TDObjTrash& trash_;
  bool done_ = false;
};

// The personal service over the unitary store keeps a released record readable as it was, flags
// included: there a record released long ago cannot be told from an object left out of the list, and a
// release frees nothing either.
bool ReleasedRecordsStayReadable(TObjStates* service) {
  auto* personal = dynamic_cast<TPersonalObjectService*>(service);
  return personal && dynamic_cast<TUnitaryStore*>(&personal->Simple().Store());
}

}  // namespace

void InitDObjTrashUnit() {
  std::lock_guard<std::mutex> lock(gTrashUnitLock);
  if (gTrashUnitStarts++ == 0) gTrashLog = std::make_unique<TSysLog>(std::string(kTrashLogChannel));
}

void DoneDObjTrashUnit() {
  std::lock_guard<std::mutex> lock(gTrashUnitLock);
  if (gTrashUnitStarts == 0 || --gTrashUnitStarts > 0) return;
  gTrashLog.reset();
}

TDObjTrash::TDObjTrash(std::unique_ptr<TDObjTrashParams> params)
    : params_(params ? std::move(params) : std::make_unique<TDObjTrashParams>()) {}

TDObjTrash::~TDObjTrash() = default;

void TDObjTrash::SetParams(std::unique_ptr<TDObjTrashParams> params) {
  params_ = params ? std::move(params) : std::make_unique<TDObjTrashParams>();
}

TAttr* TDObjTrash::TrashAttr() {
  TTypes& types = SessionDeclaration().Types();
  if (types.TrashAttr) return types.TrashAttr;  // bound with the cached properties
  TType* super = types.GetSuperclassType();
  return super ? super->FindAttrByGUID(kDObjTrashAttrGUID) : nullptr;
}

// Adds a closed state on first use. The reference stays good after the lock is gone: an
// unordered_map does not move its elements when other sessions insert, and only the owning
// session's Close erases this one.
TDObjTrash::TOpenState& TDObjTrash::SessionState() {
  const void* key = TrashSessionKey();
  std::lock_guard<std::mutex> lock(lock_);
  return open_[key];
}

// Uses find and not SessionState, so that asking does not add an entry for a session that never
// opened the trash.
int32_t TDObjTrash::OpenDepth() {
  const void* key = TrashSessionKey();
  std::lock_guard<std::mutex> lock(lock_);
  auto found = open_.find(key);
  return found == open_.end() ? 0 : found->second.Depth;
}

void TDObjTrash::Open() {
  TOpenState& state = SessionState();
  if (state.Depth == 0) {
    TAttr* attr = TrashAttr();
    if (!attr) RaiseKxError(kTrashWithoutAttr);
    std::unique_ptr<TStructValEx> root = TStructValEx::CreateById(kRootObjectId);
    std::unique_ptr<TCustomVal> value = root->GetAttrVal(attr->IDA, 0);
    auto* list = dynamic_cast<TOuterListVal*>(value.get());
    if (!list) RaiseKxError(kTrashWithoutAttr);
    // Released only after the cast is checked: until then value owns the view and frees it if the
    // check raises.
    value.release();
    state.List.reset(list);
    // List id 0 means nothing is stored yet; Close compares against this to see whether a list
    // came into being.
    state.ListWasNew = list->GetListId() == 0;
    state.Attr = attr;
  }
  // Raised last, so a failed open leaves depth 0 and the next Open starts the setup afresh.
  ++state.Depth;
}

void TDObjTrash::Close() {
  TOpenState& state = SessionState();
  if (state.Depth <= 0) RaiseKxError(kTrashCloseWithoutOpen);
  if (--state.Depth > 0) return;
  // What the rest needs is taken out first, because the erase below destroys the state; the
  // reference must not be used after it.
  std::unique_ptr<TOuterListVal> list = std::move(state.List);
  const bool wasNew = state.ListWasNew;
  TAttr* attr = state.Attr;
  {
    const void* key = TrashSessionKey();
    std::lock_guard<std::mutex> lock(lock_);
    open_.erase(key);
  }
  list->CloseCursor();
  if (wasNew && list->GetListId() != 0) {
    std::unique_ptr<TStructValEx> root = TStructValEx::CreateById(kRootObjectId);
    root->WriteValue(attr->IDA, 0, list.get());
  }
}

TOuterListVal& TDObjTrash::OpenList() {
  TOpenState& state = SessionState();
  if (state.Depth <= 0 || !state.List) RaiseKxError(kTrashClosedAccess);
  return *state.List;
}

int32_t TDObjTrash::Count() { return OpenList().Count(); }

bool TDObjTrash::NeedsPurge() {
  TTrashScope scope(*this);
  const int64_t count = Count();
  // With the defaults 1000 and 200, 1200 entries are not due and 1201 are. The sum is 64-bit: in
  // 32 bits a keep minimum of 4294967295 plus 200 would wrap to 199.
  const bool due = count > static_cast<int64_t>(params_->KeepMinimum) + params_->ClearMinimum;
  scope.Close();
  return due;
}

int32_t TDObjTrash::Purge() {
  TTrashScope scope(*this);
  const int64_t count = Count();
  if (count <= static_cast<int64_t>(params_->KeepMinimum) + params_->ClearMinimum) {
    scope.Close();
    return 0;
  }
  // By default 1201 entries give 201 to send and leave 1000; 2500 give 1500, cut to 1000, and
  // leave 1500, so another purge is due.
  const auto n = static_cast<int32_t>(std::min<int64_t>(count - params_->KeepMinimum, kTrashPurgeCap));
  PurgeCount(n);
  // Count still works here because this scope holds the trash open after PurgeCount has closed its
  // own level.
  WriteTrashLog(Format(kTrashPurgedFmt, {n, Count()}));
  scope.Close();
  return n;
}

int32_t TDObjTrash::PurgeCount(int32_t n) {
  TTrashScope scope(*this);
  TSessionContext& context = *ThreadContext;
  int32_t sent = 0;
  while (sent < n) {
    TOuterListVal& list = OpenList();
    if (list.Count() == 0) break;
    list.First();
    const auto* address = dynamic_cast<const TAtomDataAddr*>(list.GetData());
    const uint32_t ido = address ? address->GetObjectID() : 0;
    const int32_t before = list.Count();
    // An entry that is no address, or names object 0, has nothing to release; it is dropped below
    // and still counts as sent.
    if (ido != 0) {
      TDisappearObj release;
      release.IDO = ido;
      if (!context.ExecuteAction(release)) RaiseKxError(kTrashReleaseFailed);
    }
    // The release of an object marked as listed takes its entry out itself: one entry goes for each
    // object. An entry the release left (no object, or one not marked) is still the first; it goes here.
    TOuterListVal& after = OpenList();
    if (after.Count() == before) {
      after.First();
      after.DeleteCurrent();
    }
    ++sent;
  }
  scope.Close();
  return sent;
}

int32_t TDObjTrash::ReleaseOrphans() {
  TTrashScope scope(*this);
  TSessionContext& context = *ThreadContext;
  if (ReleasedRecordsStayReadable(context.ObjService)) {
    scope.Close();
    return 0;
  }
  std::unordered_set<uint32_t> listed;
  {
    TOuterListVal& list = OpenList();
    const int32_t count = list.Count();
    for (int32_t i = 0; i < count; ++i) {
      list.SetPosition(i);
      if (const auto* address = dynamic_cast<const TAtomDataAddr*>(list.GetData())) listed.insert(address->GetObjectID());
    }
  }
  // Gathered first and released after the scan, so that releases do not change the store while it
  // is being read.
  std::vector<uint32_t> orphans;
  const uint32_t last = context.GetState()->GetLastObjectID();
  for (uint32_t ido = kRootObjectId + 1; ido <= last; ++ido) {
    if (listed.count(ido) != 0 || !SessionHoldsObject(ido)) continue;
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    if (!object->HasPath() && ObjStateFlag(*object, kHeaderInTrashFlag)) orphans.push_back(ido);
  }
  for (uint32_t ido : orphans) {
    TDisappearObj release;
    release.IDO = ido;
    if (!context.ExecuteAction(release)) RaiseKxError(kTrashReleaseFailed);
  }
  if (!orphans.empty()) WriteTrashLog(Format(kTrashOrphansFmt, {static_cast<int32_t>(orphans.size())}));
  scope.Close();
  return static_cast<int32_t>(orphans.size());
}

void TDObjTrash::Add(TStructValEx& object) {
  TTrashScope scope(*this);
  // The checks all come before the insert, so a refused object leaves both list and header as they
  // were.
  if (object.HasPath()) RaiseKxError(kTrashNestedObject);
  if (ObjStateFlag(object, kHeaderInTrashFlag)) RaiseKxError(kTrashAlreadyListed);
  if (!ObjStateFlag(object, kHeaderDeletedFlag)) RaiseKxError(kTrashLiveObject);
  const TAtomDataAddr* address = object.GetAddr();
  if (!address) RaiseKxError(kNoDataObject);
  std::unique_ptr<TAtomDataAddr> entry = TAtomDataAddr::CreateForObject(address->GetObjectID());
  OpenList().Insert(nullptr, *entry);
  SetObjStateFlag(object, kHeaderInTrashFlag, 1);
  scope.Close();
}

void TDObjTrash::Remove(TStructValEx& object) {
  TTrashScope scope(*this);
  const TAtomDataAddr* address = object.GetAddr();
  if (!address) RaiseKxError(kNoDataObject);
  TOuterListVal& list = OpenList();
  // A missing entry raises before either the list or the in-trash byte is touched.
  if (!FindTrashEntry(list, address->GetObjectID())) RaiseKxError(kTrashEntryMissing);
  list.DeleteCurrent();
  SetObjStateFlag(object, kHeaderInTrashFlag, 0);
  scope.Close();
}

bool TDObjTrash::Forget(uint32_t ido) {
  TTrashScope scope(*this);
  TOuterListVal& list = OpenList();
  const bool found = FindTrashEntry(list, ido);
  if (found) list.DeleteCurrent();
  scope.Close();
  return found;
}

uint8_t ObjStateFlag(TStructValEx& object, int offset) {
  // Zero-filled, so a byte that CopyHeader leaves alone reads as 0.
  TObjectHeaderData header{};
  object.CopyHeader(header);
  return header.Bytes[offset];
}

void SetObjStateFlag(TStructValEx& object, int offset, uint8_t value) {
  uint8_t* header = object.GetHeader();
  if (!header) RaiseKxError(kStampNeedsStoredObject);
  header[offset] = value;
}

}  // namespace kx
