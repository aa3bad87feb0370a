/*
 * Carries out the storage-independent part of a versioned document store: taking blobs out and in,
 * numbering versions and ordering start and stop. Calls usually go from the store to a temporary
 * blob object, and from there to a temporary version object whose virtual setters do the writing.
 * Descendants choose the concrete classes through BlobClass, VersionClass and CheckOutListClass.
 * The taken state is held twice, as the blob's own mark and as an entry in the store's list, so
 * CheckOut, CheckIn and CheckCancel update both. They need a started store, since the list exists
 * only between Start and Stop.
 */
#include "storage/blob_store.h"

#include <atomic>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/om_forms.h"

namespace kx {

namespace {

std::atomic<TSysLog*> gBlobLog{nullptr};
std::atomic<TSysLog*> gFileBlobLog{nullptr};

// The ID itself is packed into the pointer. No object stands behind it, so readers of the list
// must cast it back and never dereference it.
void* IdItem(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

void RaiseWithCaption(std::string_view fmt, TKxBlobCustom& blob) { RaiseKxErrorFmt(fmt, {blob.Caption()}); }

}  // namespace

double BlobTimeOrNow(double time) { return time == 0 ? NowAsDateTime() : time; }

void InitBlobStoreUnit() {
  // A repeated call keeps the channel already there.
  if (!gBlobLog.load()) gBlobLog = new TSysLog("KxBlobStore");
  if (!gFileBlobLog.load()) gFileBlobLog = new TSysLog("KxFileBlobStore");
}

void DoneBlobStoreUnit() {
  // The pointer is emptied before the delete, so later log calls find null and a second call
  // deletes nothing.
  delete gBlobLog.exchange(nullptr);
  delete gFileBlobLog.exchange(nullptr);
}

void BlobStoreLog(std::string_view text) {
  if (TSysLog* log = gBlobLog.load()) log->Write(text);
}

void FileBlobStoreLog(std::string_view text) {
  if (TSysLog* log = gFileBlobLog.load()) log->Write(text);
}

// ---- TKxBlobCustom ----

std::unique_ptr<TKxBlobVersionCustom> TKxBlobCustom::NewVersionObject() { return VersionObject(LastVersionNumber() + 1); }

int32_t TKxBlobCustom::VersionCount() {
  int32_t count = 0;
  // NextVersion moves n forward itself. Numbers may have gaps: versions 1, 3 and 4 count as 3,
  // while LastVersionNumber gives 4.
  for (int32_t n = 0; NextVersion(n);) ++count;
  return count;
}

void TKxBlobCustom::CheckOut(int32_t user, double time) {
  if (IsCheckedOut()) RaiseWithCaption(kBlobAlreadyCheckedOut, *this);
  SetCheckOut(user, BlobTimeOrNow(time));
  store_.CheckOutList().Add(blobID_, user);
}

void TKxBlobCustom::CheckIn(const TKxBlobValueCustom& value, double time) {
  if (!IsCheckedOut()) RaiseWithCaption(kCheckInOfFreeBlob, *this);
  time = BlobTimeOrNow(time);
  // User and time are read before the mark is cleared, because both the new version and the
  // rollback need them.
  const int32_t user = GetCheckOutUser();
  const double checkOutTime = GetCheckOutTime();
  // AddVersion refuses a checked-out blob, so the mark has to go first.
  SetCheckOut(0, 0);
  try {
    AddVersion(value, user, time);
  } catch (const std::exception&) {
    SetCheckOut(user, checkOutTime);  // a refused version leaves the blob checked out
    throw;
  }
  // Also reached when AddVersion returned 0 for an unchanged value, so such a check-in still frees
  // the blob.
  store_.CheckOutList().RemoveBlob(blobID_);
}

void TKxBlobCustom::CheckCancel() {
  if (!IsCheckedOut()) RaiseWithCaption(kCancelOfFreeBlob, *this);
  SetCheckOut(0, 0);
  store_.CheckOutList().RemoveBlob(blobID_);
}

int32_t TKxBlobCustom::AddVersion(const TKxBlobValueCustom& value, int32_t user, double time) {
  if (IsCheckedOut()) RaiseWithCaption(kVersionOfTakenBlob, *this);
  // Only the last version is compared: a value equal to an older one is written again. A last
  // version without a value counts as different.
  if (std::unique_ptr<TKxBlobVersionCustom> last = LastVersion()) {
    if (std::unique_ptr<TKxBlobValueCustom> lastValue = last->GetValue(); lastValue && lastValue->Equals(value))
      return 0;
  }
  return WriteNewVersion(value, user, BlobTimeOrNow(time));
}

int32_t TKxBlobCustom::WriteNewVersion(const TKxBlobValueCustom& value, int32_t user, double time) {
  // The number is settled here, before anything is written, as the last number plus 1.
  std::unique_ptr<TKxBlobVersionCustom> version = NewVersionObject();
  version->SetValue(value);
  version->SetUser(user);
  version->SetTime(time);
  return version->Number();
}

int32_t TKxBlobCustom::RestoreVersion(int32_t number, int32_t user, double time) {
  // Goes through AddVersion, so a taken blob is refused. With versions 1 to 5, restoring 2 writes
  // version 6, or returns 0 if 2 equals 5.
  std::unique_ptr<TKxBlobValueCustom> value = VersionObject(number)->GetValue();
  return AddVersion(*value, user, time);
}

int32_t TKxBlobCustom::LastVersionNumber() {
  int32_t n = 0;
  // Relies on NextVersion leaving n untouched when it answers false; n then still holds the last
  // number found.
  while (NextVersion(n)) {
  }
  return n;
}

std::unique_ptr<TKxBlobVersionCustom> TKxBlobCustom::LastVersion() {
  const int32_t n = LastVersionNumber();
  return n == 0 ? nullptr : VersionObject(n);
}

std::unique_ptr<TKxBlobVersionCustom> TKxBlobCustom::VersionObject(int32_t number) {
  return std::unique_ptr<TKxBlobVersionCustom>(
      VersionClass().Create<TKxBlobVersionCustom>(store_, blobID_, number));
}

std::unique_ptr<TKxBlobVersionCustom> TKxBlobCustom::GetVersion(int32_t position) {
  int32_t n = 0;
  // Positions count existing versions, not numbers: with versions 1, 3 and 4, position 2 gives
  // number 3. A negative position acts like 0.
  for (int32_t step = 0; step < position; ++step)
    if (!NextVersion(n)) return nullptr;
  return VersionObject(n);
}

// ---- TKxBlobCheckOutListCustom ----

void TKxBlobCheckOutListCustom::RemoveBlob(uint32_t blobID) {
  for (int32_t i = 1; i <= Count(); ++i) {
    if (BlobID(i) == blobID) {
      // Deleting shifts the later indexes, so the loop ends here instead of going on.
      Delete(i);
      return;
    }
  }
}

std::unique_ptr<TIndexList> TKxBlobCheckOutListCustom::BlobsOfUser(int32_t user) {
  auto list = std::make_unique<TIndexList>(0);
  for (int32_t i = 1; i <= Count(); ++i)
    if (User(i) == user) list->Add(IdItem(BlobID(i)));
  return list;
}

std::unique_ptr<TIndexList> TKxBlobCheckOutListCustom::AllBlobs() {
  auto list = std::make_unique<TIndexList>(0);
  for (int32_t i = 1; i <= Count(); ++i) list->Add(IdItem(BlobID(i)));
  return list;
}

void TKxBlobCheckOutListCustom::Start() {
  if (started_) RaiseKxError(kCheckOutListStartedTwice);
  Load();
  // Set after Load, so a load that raises can be tried again.
  started_ = true;
}

// ---- TKxBlobStoreCustom ----

TKxBlobStoreCustom::~TKxBlobStoreCustom() = default;

uint32_t TKxBlobStoreCustom::NewBlob(const TKxBlobValueCustom& value, int32_t user, double time) {
  const uint32_t id = NewBlobID();
  // Calls WriteNewVersion directly, as a new blob has no mark or earlier version to check. A time
  // of 0 is not replaced here; AddBlob does that beforehand.
  GetBlob(id)->WriteNewVersion(value, user, time);
  return id;
}

void TKxBlobStoreCustom::Start() {
  if (workStarted_) RaiseKxError(kBlobWorkStarted);
  // Made before DoStart, so a failure to create the list leaves nothing to stop.
  std::unique_ptr<TKxBlobCheckOutListCustom> list(CheckOutListClass().Create<TKxBlobCheckOutListCustom>(*this));
  DoStart();
  InitCheckOutList(*list);
  // Stored before it is started, so CheckOutList already works while the list loads.
  list_ = std::move(list);
  try {
    list_->Start();
  } catch (const std::exception&) {
    // The list is gone before DoStop here, unlike in Stop, so a descendant's DoStop can't count on
    // it.
    list_.reset();
    DoStop();
    throw;
  }
  workStarted_ = true;
}

void TKxBlobStoreCustom::Stop() {
  if (!workStarted_) RaiseKxError(kBlobWorkNotStarted);
  // If DoStop raises, the list and the flag stay and the store still counts as started.
  DoStop();
  list_.reset();
  workStarted_ = false;
}

TKxBlobCheckOutListCustom& TKxBlobStoreCustom::CheckOutList() {
  if (!list_) RaiseKxError(kBlobWorkNotStarted);
  return *list_;
}

std::unique_ptr<TKxBlobCustom> TKxBlobStoreCustom::GetBlob(uint32_t blobID) {
  return std::unique_ptr<TKxBlobCustom>(BlobClass().Create<TKxBlobCustom>(*this, blobID));
}

uint32_t TKxBlobStoreCustom::AddBlob(const TKxBlobValueCustom& value, int32_t user, double time) {
  return NewBlob(value, user, BlobTimeOrNow(time));
}

std::unique_ptr<TKxBlobVersionCustom> TKxBlobStoreCustom::GetVersionOf(uint32_t blobID, int32_t position) {
  // The temporary blob object dies here; the version keeps the store reference and the blob ID,
  // not the blob.
  return GetBlob(blobID)->GetVersion(position);
}

void TKxBlobStoreCustom::GetCaptionOf(uint32_t blobID, std::string& text) { GetBlob(blobID)->GetCaption(text); }

std::unique_ptr<TIndexList> TKxBlobStoreCustom::AllBlobIDs() {
  // Null means the listing failed, while an empty list means there are no blobs; callers must tell
  // them apart.
  try {
    auto list = std::make_unique<TIndexList>(0);
    for (uint32_t id = 0; NextBlobID(id);) list->Add(IdItem(id));
    return list;
  } catch (const std::exception& e) {
    BlobStoreLog(std::string("AllBlobIDs: ") + e.what());
    return nullptr;
  }
}

std::unique_ptr<TIndexList> TKxBlobStoreCustom::CheckedOutBlobs() { return CheckOutList().AllBlobs(); }

std::unique_ptr<TIndexList> TKxBlobStoreCustom::CheckedOutBlobsOf(int32_t user) {
  return CheckOutList().BlobsOfUser(user);
}

// ---- local store ----

std::unique_ptr<TKxLocalBlobCustom> TKxLocalBlobUserCustom::GetLocalBlob(uint32_t blobID) {
  return std::unique_ptr<TKxLocalBlobCustom>(LocalBlobClass().Create<TKxLocalBlobCustom>(store_, user_, blobID));
}

void TKxLocalBlobStoreCustom::Start() {
  if (workStarted_) RaiseKxError(kBlobWorkStarted);
  DoStart();
  // Set last, so a DoStart that raises leaves the store stopped and startable.
  workStarted_ = true;
}

void TKxLocalBlobStoreCustom::Stop() {
  if (!workStarted_) RaiseKxError(kBlobWorkNotStarted);
  DoStop();
  workStarted_ = false;
}

std::unique_ptr<TKxLocalBlobUserCustom> TKxLocalBlobStoreCustom::GetUser(int32_t user) {
  return std::unique_ptr<TKxLocalBlobUserCustom>(UserClass().Create<TKxLocalBlobUserCustom>(*this, user));
}

}  // namespace kx
