/*
 * Carries registry operations from an integer key handle down to the mapped file that holds the
 * key. An operation looks up its handle, then either runs a Do... method on its own file or passes
 * the call to the linked store that owns the key, which repeats the same step. Linked stores come
 * into being during path walks, through a list of factories, and belong to the store that met the
 * link. The free functions reach one global store under one lock, and TKxRegistry is built on
 * those functions. InitRegistryUnit must run before a file link can be followed; OpenRegistryStore
 * does that itself.
 */
#include "foundation/registry.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/sys_log.h"
#include "platform/byte_order.h"

namespace kx {

namespace {

// Serial numbers start at 1, so a default TRegEnumRecord, whose Store is 0, matches no store.
// Numbers are handed out across all stores of the process, so a record kept past the end of its
// store cannot match a later one.
std::atomic<uint64_t> gNextSerial{1};

std::mutex gFactoryLock;
std::vector<TRegistryFactory> gFactories;
bool gFileFactoryRegistered = false;

// Returns a copy, so that factories run without gFactoryLock held. A factory opens files, and
// could itself register another factory without blocking on the lock.
std::vector<TRegistryFactory> Factories() {
  std::lock_guard lock(gFactoryLock);
  return gFactories;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TAbstractRegistry

TAbstractRegistry::TAbstractRegistry(std::string name, int32_t growthStep)
    : Name(std::move(name)), GrowthStep(growthStep > 0 ? growthStep : kRegDefaultGrowthStep), Serial(gNextSerial++) {}

TAbstractRegistry::~TAbstractRegistry() = default;

// Turns damage found in the file into the ordinary failure value and keeps its message in
// LastError. Only ERegistryDamaged is caught; any other exception passes through to the caller.
template <class F>
auto TAbstractRegistry::Guarded(F&& f, decltype(f()) failed) -> decltype(f()) {
  try {
    return f();
  } catch (const ERegistryDamaged& e) {
    LastError = e.Message;
    return failed;
  }
}

// The counter only grows, so a number kept after its key was closed finds nothing instead of some
// newer key. For a key of a linked store, value is the handle number that store gave out, not a
// block offset.
int32_t TAbstractRegistry::AddHandle(TAbstractRegistry* store, int32_t value) {
  const int32_t id = HandleCounter++;
  Handles.push_back({id, store, value});
  return id;
}

bool TAbstractRegistry::FindHandle(int32_t handle, THandleRecord& record) const {
  for (const THandleRecord& r : Handles)
    if (r.Id == handle) {
      record = r;
      return true;
    }
  return false;
}

bool TAbstractRegistry::ReleaseHandle(int32_t handle) {
  // The root handle stays for as long as the store is open, because paths are opened from handle 0
  // by number.
  if (handle == 0) return false;
  auto it = std::find_if(Handles.begin(), Handles.end(), [&](const THandleRecord& r) { return r.Id == handle; });
  if (it == Handles.end()) return false;
  Handles.erase(it);
  return true;
}

void TAbstractRegistry::Close() {
  // Handle records hold plain pointers to the linked stores, so they go before the stores that
  // Linked owns are destroyed.
  Handles.clear();
  Linked.clear();
}

// Searches depth first through the owned stores. Looking up a number instead of keeping a pointer
// lets an enumeration outlive its store: the search then simply finds nothing.
TAbstractRegistry* TAbstractRegistry::FindStore(uint64_t serial) {
  if (serial == Serial) return this;
  for (auto& s : Linked)
    if (TAbstractRegistry* found = s->FindStore(serial)) return found;
  return nullptr;
}

void TAbstractRegistry::ReleaseLinked(const std::string& linkText) {
  auto it = std::find_if(Linked.begin(), Linked.end(), [&](const auto& s) { return s->Name == linkText; });
  if (it == Linked.end()) return;
  TAbstractRegistry* store = it->get();
  // Handles into the store must go while its address is still known and valid; a record left
  // behind would make Dispatch call a destroyed object.
  std::erase_if(Handles, [&](const THandleRecord& r) { return r.Store == store; });
  // The store is taken out of Linked before it is closed, so no lookup by name or serial can reach
  // it while it shuts down. It is freed when this function returns.
  std::unique_ptr<TAbstractRegistry> gone = std::move(*it);
  Linked.erase(it);
  gone->Close();
}

// A store already opened under the same link text is used again, so several links with equal text
// share one store and the file is opened once. The match relies on the factory naming the store
// after the link text.
TAbstractRegistry* TAbstractRegistry::LinkedStore(const std::string& linkText) {
  for (auto& s : Linked)
    if (s->Name == linkText) return s.get();
  // Factories are asked in turn until one returns a store. A factory that returns none may have
  // left its reason in LastError, and the general message further down is set only when none did.
  for (const TRegistryFactory& factory : Factories()) {
    if (std::unique_ptr<TAbstractRegistry> store = factory(*this, linkText)) {
      store->Owner = this;
      Linked.push_back(std::move(store));
      return Linked.back().get();
    }
  }
  if (LastError.empty()) LastError = Format("Не удалось открыть хранилище по ссылке \"%s\""_cp, {linkText});
  return nullptr;
}

// Starts each operation with an empty LastError, so a text found there afterwards belongs to this
// operation. An unknown handle therefore fails with no text at all. The value given as failed
// doubles as the test for failure, so it must be one that a successful operation cannot return:
// false, or -1 for handles and sizes.
template <class R, class Forward, class Local>
R TAbstractRegistry::Dispatch(int32_t handle, R failed, Forward&& forward, Local&& local) {
  Forwarded = false;
  LastError.clear();
  THandleRecord r;
  if (!FindHandle(handle, r)) return failed;
  if (r.Store != this) {
    Forwarded = true;
    const R result = forward(*r.Store, r.Value);
    if (result == failed) LastError = r.Store->LastError;
    return result;
  }
  const uint32_t key = static_cast<uint32_t>(r.Value);
  return Guarded([&] { return local(key); }, failed);
}

// Always answers with a handle of this store, even for a key that lives elsewhere. If a linked
// store opens the key as its handle 3 and the counter here stands at 7, the record {7, store, 3}
// is added and 7 is returned; a later operation on 7 is passed on to that store as an operation on
// its handle 3.
int32_t TAbstractRegistry::OpenPath(int32_t parent, std::string_view path, bool create) {
  return Dispatch(
      parent, -1,
      [&](TAbstractRegistry& s, int32_t value) {
        const int32_t there = s.OpenPath(value, path, create);
        return there < 0 ? -1 : AddHandle(&s, there);
      },
      [&](uint32_t key) {
        const TRegPathWalk walk = DoWalkPath(key, path, create);
        if (walk.Result == TRegPathWalk::Key) return AddHandle(this, static_cast<int32_t>(walk.KeyBlock));
        if (walk.Result != TRegPathWalk::Link) return -1;
        TAbstractRegistry* store = LinkedStore(walk.LinkText);
        if (store == nullptr) return -1;
        // The walk stopped at a link, so the rest of the path is opened from the root of the
        // linked store. That store may meet a further link and do the same, which is how chains of
        // stores arise.
        const int32_t there = store->OpenPath(0, walk.Rest, create);
        if (there < 0) {
          if (LastError.empty()) LastError = store->LastError;
          return -1;
        }
        return AddHandle(store, there);
      });
}

int32_t TAbstractRegistry::CreateKey(int32_t parent, std::string_view path) { return OpenPath(parent, path, true); }
int32_t TAbstractRegistry::OpenKey(int32_t parent, std::string_view path) { return OpenPath(parent, path, false); }

// A key in a linked store holds two handles, one there and one here, and both are released. The
// linked store itself stays open for later walks until its link entry is deleted or this store
// closes.
bool TAbstractRegistry::CloseKey(int32_t handle) {
  THandleRecord r;
  if (!FindHandle(handle, r)) return false;
  if (r.Store != this) r.Store->CloseKey(r.Value);
  return ReleaseHandle(handle);
}

bool TAbstractRegistry::AddLink(int32_t handle, std::string_view name, std::string_view linkText) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t value) { return s.AddLink(value, name, linkText); },
      [&](uint32_t key) {
        return DoWriteValue(key, name, kRegLinkKind, linkText.data(), static_cast<uint32_t>(linkText.size()));
      });
}

bool TAbstractRegistry::RenameValue(int32_t handle, std::string_view name, std::string_view newName) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t value) { return s.RenameValue(value, name, newName); },
      [&](uint32_t key) { return DoRename(key, name, newName); });
}

bool TAbstractRegistry::DeleteValue(int32_t handle, std::string_view name) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t value) { return s.DeleteValue(value, name); },
      [&](uint32_t key) { return DoDelete(key, name); });
}

bool TAbstractRegistry::SetTag(int32_t handle, std::string_view name, uint32_t tag) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t value) { return s.SetTag(value, name, tag); },
      [&](uint32_t key) { return DoSetTag(key, name, tag); });
}

// The value is kept as exactly four bytes; a negative number goes through its unsigned form, so -1
// is encoded from 0xFFFFFFFF and comes back as -1 in ReadInteger.
bool TAbstractRegistry::WriteInteger(int32_t handle, std::string_view name, int32_t value) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.WriteInteger(there, name, value); },
      [&](uint32_t key) {
        uint8_t bytes[4];
        EncodeFixed32(bytes, static_cast<uint32_t>(value));
        return DoWriteValue(key, name, rkInteger, bytes, 4);
      });
}

bool TAbstractRegistry::ReadInteger(int32_t handle, std::string_view name, int32_t& value) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.ReadInteger(there, name, value); },
      [&](uint32_t key) {
        std::string bytes;
        // Data shorter than four bytes counts as a failure and leaves the caller's value
        // untouched. Of longer data only the first four bytes are used.
        if (!DoReadValue(key, name, rkInteger, bytes) || bytes.size() < 4) return false;
        value = DecodeFixedSigned32(bytes.data());
        return true;
      });
}

bool TAbstractRegistry::WriteString(int32_t handle, std::string_view name, std::string_view value) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.WriteString(there, name, value); },
      [&](uint32_t key) {
        return DoWriteValue(key, name, rkString, value.data(), static_cast<uint32_t>(value.size()));
      });
}

bool TAbstractRegistry::ReadString(int32_t handle, std::string_view name, std::string& value) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.ReadString(there, name, value); },
      [&](uint32_t key) { return DoReadValue(key, name, rkString, value); });
}

bool TAbstractRegistry::WriteBuffer(int32_t handle, std::string_view name, const void* bytes, int32_t length) {
  // A null pointer is accepted only together with length 0, which writes an empty value. A
  // negative length has to be refused here, since the cast to unsigned below would turn -1 into
  // 4294967295.
  if (length < 0 || (length > 0 && bytes == nullptr)) return false;
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.WriteBuffer(there, name, bytes, length); },
      [&](uint32_t key) { return DoWriteValue(key, name, rkBuffer, bytes, static_cast<uint32_t>(length)); });
}

bool TAbstractRegistry::ReadBuffer(int32_t handle, std::string_view name, std::string& bytes) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.ReadBuffer(there, name, bytes); },
      [&](uint32_t key) { return DoReadValue(key, name, rkBuffer, bytes); });
}

int32_t TAbstractRegistry::GetDataSize(int32_t handle, std::string_view name) {
  return Dispatch(
      handle, -1, [&](TAbstractRegistry& s, int32_t there) { return s.GetDataSize(there, name); },
      [&](uint32_t key) { return DoDataSize(key, name); });
}

bool TAbstractRegistry::GetValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.GetValueInfo(there, name, info); },
      [&](uint32_t key) { return DoValueInfo(key, name, info); });
}

// The file layer moves Block, Index and Steps forward in the caller's record, so the record alone
// carries the position. Kind, Name and Tag change only when an entry was found.
bool TAbstractRegistry::StepInto(TRegEnumRecord& record) {
  TRegValueInfo info;
  if (!Guarded([&] { return DoEnumStep(record.Block, record.Index, record.Steps, info); }, false)) return false;
  record.Kind = info.Kind;
  record.Name = std::move(info.Name);
  record.Tag = info.Tag;
  return true;
}

// For a key in a linked store the call is forwarded and that store writes its own serial into the
// record. EnumNext can then go straight to it, without the handle.
bool TAbstractRegistry::EnumFirst(int32_t handle, TRegEnumRecord& record) {
  return Dispatch(
      handle, false, [&](TAbstractRegistry& s, int32_t there) { return s.EnumFirst(there, record); },
      [&](uint32_t key) {
        record = TRegEnumRecord{};
        record.Block = key;
        record.Store = Serial;
        record.Index = 0;
        return StepInto(record);
      });
}

bool TAbstractRegistry::EnumNext(TRegEnumRecord& record) {
  TAbstractRegistry* store = FindStore(record.Store);
  if (store == nullptr) return false;
  return store->StepInto(record);
}

// Handles counts the records of this store alone, the root included, so a store just opened
// reports 1. It is filled in even when the file part fails.
bool TAbstractRegistry::GetStatistics(TRegStatistics& statistics) {
  statistics = TRegStatistics{};
  statistics.Handles = static_cast<int32_t>(Handles.size());
  return Guarded([&] { return DoStatistics(statistics); }, false);
}

bool TAbstractRegistry::Check() {
  LastError.clear();
  return Guarded([&] { return DoCheck(); }, false);
}

// ---------------------------------------------------------------------------------------------------
// TRegistry

TRegistry::TRegistry(std::string name, std::string fileName, int32_t growthStep)
    : TAbstractRegistry(std::move(name), growthStep), fileName_(std::move(fileName)) {}

// The base destructor can no longer reach this override, so the file has to be closed here.
TRegistry::~TRegistry() { Close(); }

bool TRegistry::Open() {
  // HandleCounter is not reset by Close, so a second opening would give the root a number other
  // than 0. The flag is set only on success, so after a failed attempt Open may be tried again.
  if (openedOnce_) {
    LastError = Format("Хранилище \"%s\" уже открывалось"_cp, {Name});
    return false;
  }
  file_ = std::make_unique<TRegistryFile>(fileName_, GrowthStep);
  if (!file_->Open()) {
    LastError = file_->LastError();
    file_.reset();
    return false;
  }
  openedOnce_ = true;
  Opened = true;
  LastError = file_->Damage();  // a damaged store opens for reading only, and says why
  // Must be the first handle of the store: the counter starts at 0, and that is what makes the
  // root handle 0.
  AddHandle(this, static_cast<int32_t>(file_->Root()));
  return true;
}

void TRegistry::Close() {
  // Linked stores and handles go first, then the store's own file.
  TAbstractRegistry::Close();
  if (file_) file_->Close();
  Opened = false;
}

bool TRegistry::Flush() { return file_ && file_->IsOpen() && file_->Flush(); }

TRegPathWalk TRegistry::DoWalkPath(uint32_t key, std::string_view path, bool create) {
  const TRegistryTurn turn(file_.get());  // other processes may map the same file
  if (!file_ || !file_->IsOpen()) return {};
  return file_->WalkPath(key, path, create);
}

bool TRegistry::DoWriteValue(uint32_t key, std::string_view name, uint32_t kind, const void* data, uint32_t length) {
  const TRegistryTurn turn(file_.get());
  if (!file_ || !file_->IsOpen()) return false;
  // Touch follows only a write that succeeded; a refused one returns before it.
  if (!file_->WriteValue(key, name, kind, data, length)) return false;
  file_->Touch();
  return true;
}

bool TRegistry::DoReadValue(uint32_t key, std::string_view name, uint32_t kind, std::string& out) {
  const TRegistryTurn turn(file_.get());
  return file_ && file_->IsOpen() && file_->ReadValue(key, name, kind, out);
}

int32_t TRegistry::DoDataSize(uint32_t key, std::string_view name) {
  const TRegistryTurn turn(file_.get());
  return file_ && file_->IsOpen() ? file_->DataSize(key, name) : -1;
}

bool TRegistry::DoValueInfo(uint32_t key, std::string_view name, TRegValueInfo& info) {
  const TRegistryTurn turn(file_.get());
  return file_ && file_->IsOpen() && file_->ValueInfo(key, name, info);
}

bool TRegistry::DoSetTag(uint32_t key, std::string_view name, uint32_t tag) {
  const TRegistryTurn turn(file_.get());
  return file_ && file_->IsOpen() && file_->SetTag(key, name, tag);
}

bool TRegistry::DoRename(uint32_t key, std::string_view name, std::string_view newName) {
  const TRegistryTurn turn(file_.get());
  return file_ && file_->IsOpen() && file_->Rename(key, name, newName);
}

bool TRegistry::DoDelete(uint32_t key, std::string_view name) {
  const TRegistryTurn turn(file_.get());
  if (!file_ || !file_->IsOpen()) return false;
  // The callback receives the text of a link entry being deleted and drops the store opened under
  // it. Handles and Linked may therefore change in the middle of the delete.
  if (!file_->DeleteEntry(key, name, [this](const std::string& linkText) { ReleaseLinked(linkText); })) return false;
  file_->Touch();
  return true;
}

bool TRegistry::DoEnumStep(uint32_t& block, uint32_t& index, uint32_t& steps, TRegValueInfo& info) {
  const TRegistryTurn turn(file_.get());
  return file_ && file_->IsOpen() && file_->EnumStep(block, index, steps, info);
}

bool TRegistry::DoStatistics(TRegStatistics& statistics) {
  const TRegistryTurn turn(file_.get());
  if (!file_ || !file_->IsOpen()) return false;
  uint32_t blocks = 0, bytes = 0;
  file_->Heap().FreeSpace(blocks, bytes);
  statistics.MappedSize = file_->MappedSize();
  statistics.FreeBlocks = static_cast<int32_t>(blocks);
  statistics.FreeBytes = bytes;
  // Four bytes of the heap count as neither used nor free: a heap of 10240 bytes with 1000 free
  // gives 10240 - 4 - 1000 = 9236 used. The cast comes first so that the subtraction is done in
  // signed 64-bit numbers.
  statistics.UsedBytes = static_cast<int64_t>(file_->Heap().HeapSize()) - 4 - bytes;
  return true;
}

bool TRegistry::DoCheck() {
  const TRegistryTurn turn(file_.get());
  if (!file_ || !file_->IsOpen()) return false;
  std::string error;
  uint32_t used = 0;
  // The heap is checked before the key tree, and the tree is walked only when the heap passes. A
  // heap error comes back as text, whereas a tree error arrives as an exception that Guarded
  // catches in Check.
  if (!file_->Heap().CheckHeap(OnProgress, error, used)) {
    LastError = error;
    return false;
  }
  file_->CheckTree();  // damage in the key tree raises, and Check reports it
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Factories and the global store

void RegisterRegistryFactory(TRegistryFactory factory) {
  std::lock_guard lock(gFactoryLock);
  gFactories.push_back(std::move(factory));
}

// The flag is set inside the inner block and the lock released before registering, because
// RegisterRegistryFactory takes the same lock and std::mutex cannot be locked twice by one thread.
// Repeated calls add nothing.
void InitRegistryUnit() {
  {
    std::lock_guard lock(gFactoryLock);
    if (gFileFactoryRegistered) return;
    gFileFactoryRegistered = true;
  }
  RegisterRegistryFactory([](TAbstractRegistry& owner, const std::string& linkText) -> std::unique_ptr<TAbstractRegistry> {
    // For "reg\data.kxr" the backslash is at 3, the three characters before it equal "reg", and
    // the file name is "data.kxr". The prefix must match whole and in lower case: "register\x"
    // compares "register" with "reg" and is left to other factories, with no error set.
    const size_t slash = linkText.find('\\');
    if (slash == std::string::npos || linkText.compare(0, slash, "reg") != 0) return nullptr;
    const std::string fileName = linkText.substr(slash + 1);
    // The link text comes from the file: it may only name a file of the working folder.
    if (!IsPlainFileName(fileName)) {
      owner.LastError = Format("Ссылка реестра \"%s\" указывает за пределы рабочей папки"_cp, {linkText});
      return nullptr;
    }
    // The link text becomes the store's name, which LinkedStore and ReleaseLinked search by. The
    // growth step is inherited from the owner.
    auto store = std::make_unique<TRegistry>(linkText, fileName, owner.GrowthStep);
    if (!store->Open()) {
      // The failed store is destroyed on return, so its reason is copied to the owner first.
      owner.LastError = store->LastError;
      return nullptr;
    }
    return store;
  });
}

namespace {

// Guards gStore and gStoreError. A path walk under this lock may take gFactoryLock to copy the
// factories, so the order is this lock first; code holding gFactoryLock must not ask for this one.
std::mutex gStoreLock;
std::unique_ptr<TRegistry> gStore;
std::string gStoreError;

}  // namespace

void DoneRegistryUnit() {
  // Runs before gFactoryLock is taken, which keeps the two locks from being held in the opposite
  // order.
  CloseRegistryStore();
  std::lock_guard lock(gFactoryLock);
  gFactories.clear();
  gFileFactoryRegistered = false;
}

bool OpenRegistryStore(std::string_view fileName, int32_t growthStep) {
  InitRegistryUnit();
  std::lock_guard lock(gStoreLock);
  // Tells a store made by this call from one already there. Only the former is freed on failure;
  // when a store is already open, Open refuses, the result is false and that store stays in use,
  // with the new file name ignored.
  const bool created = !gStore;
  if (created) gStore = std::make_unique<TRegistry>(std::string(fileName), std::string(fileName), growthStep);
  if (gStore->Open()) {
    gStoreError.clear();
    return true;
  }
  gStoreError = gStore->LastError;
  if (created) gStore.reset();
  return false;
}

void CloseRegistryStore() {
  std::lock_guard lock(gStoreLock);
  gStore.reset();
}

bool IsRegistryStoreOpen() {
  std::lock_guard lock(gStoreLock);
  return gStore != nullptr && gStore->Opened;
}

std::string RegistryStoreLastError() {
  std::lock_guard lock(gStoreLock);
  // A failed first open leaves no store to ask, so its message survives in gStoreError. With a
  // store present, its own LastError comes first.
  return gStore ? (gStore->LastError.empty() ? gStoreError : gStore->LastError) : gStoreError;
}

void OpenStartupRegistryStore() {
  if (!OpenRegistryStore("kx.kxr", 0)) {
    EAbort abort;
    abort.Message = std::string("реестр не инициализирован"_cp);
    throw abort;
  }
}

namespace {

// The lock is held for the whole of f, so f, and any factory it reaches through a link, must call
// methods of the store and not the access functions of this unit, which would lock the same mutex
// again.
template <class R, class F>
R WithStore(R failed, F&& f) {
  std::lock_guard lock(gStoreLock);
  if (!gStore || !gStore->Opened) return failed;
  return f(*gStore);
}

}  // namespace

int32_t OpenRegistryKey(int32_t parent, std::string_view path) {
  // Creates missing keys along the path; OpenExistingRegistryKey is the variant that does not.
  return WithStore(-1, [&](TRegistry& s) { return s.CreateKey(parent, path); });
}

int32_t OpenExistingRegistryKey(int32_t parent, std::string_view path) {
  return WithStore(-1, [&](TRegistry& s) { return s.OpenKey(parent, path); });
}

bool CloseRegistryKey(int32_t handle) {
  return WithStore(false, [&](TRegistry& s) { return s.CloseKey(handle); });
}

bool DeleteRegistryValue(int32_t handle, std::string_view name) {
  return WithStore(false, [&](TRegistry& s) { return s.DeleteValue(handle, name); });
}

bool RegistryEnumFirst(int32_t handle, TRegEnumRecord& record) {
  return WithStore(false, [&](TRegistry& s) { return s.EnumFirst(handle, record); });
}

bool RegistryEnumNext(TRegEnumRecord& record) {
  return WithStore(false, [&](TRegistry& s) { return s.EnumNext(record); });
}

bool WriteRegistryBuffer(int32_t handle, std::string_view name, const void* bytes, int32_t length) {
  return WithStore(false, [&](TRegistry& s) { return s.WriteBuffer(handle, name, bytes, length); });
}

bool WriteRegistryString(int32_t handle, std::string_view name, std::string_view value) {
  return WithStore(false, [&](TRegistry& s) { return s.WriteString(handle, name, value); });
}

bool WriteRegistryInt(int32_t handle, std::string_view name, int32_t value) {
  return WithStore(false, [&](TRegistry& s) { return s.WriteInteger(handle, name, value); });
}

bool AddRegistryLink(int32_t handle, std::string_view name, std::string_view linkText) {
  return WithStore(false, [&](TRegistry& s) { return s.AddLink(handle, name, linkText); });
}

bool ReadRegistryInt(int32_t handle, std::string_view name, int32_t& value) {
  return WithStore(false, [&](TRegistry& s) { return s.ReadInteger(handle, name, value); });
}

bool ReadRegistryString(int32_t handle, std::string_view name, std::string& value) {
  return WithStore(false, [&](TRegistry& s) { return s.ReadString(handle, name, value); });
}

bool ReadRegistryBuffer(int32_t handle, std::string_view name, std::string& bytes) {
  return WithStore(false, [&](TRegistry& s) { return s.ReadBuffer(handle, name, bytes); });
}

int32_t GetRegistryValueSize(int32_t handle, std::string_view name) {
  return WithStore(-1, [&](TRegistry& s) { return s.GetDataSize(handle, name); });
}

bool GetRegistryValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info) {
  return WithStore(false, [&](TRegistry& s) { return s.GetValueInfo(handle, name, info); });
}

bool GetRegistryStatistics(TRegStatistics& statistics) {
  return WithStore(false, [&](TRegistry& s) { return s.GetStatistics(statistics); });
}

bool CheckRegistryStore() {
  return WithStore(false, [&](TRegistry& s) { return s.Check(); });
}

// Splits at the last backslash, as ExtractRegistryValueName does: "a\b\c" gives the key path "a\b"
// and the value name "c", while "a\" gives "a" and an empty name.
std::string ExtractRegistryKeyPath(std::string_view valuePath) {
  const size_t slash = valuePath.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(valuePath.substr(0, slash));
}

std::string ExtractRegistryValueName(std::string_view valuePath) {
  const size_t slash = valuePath.rfind('\\');
  return std::string(slash == std::string_view::npos ? valuePath : valuePath.substr(slash + 1));
}

// ---------------------------------------------------------------------------------------------------
// Cells by path

bool WriteRegistryCellByPath(std::string_view valuePath, const TCell* cell) {
  if (cell == nullptr) return false;
  // Takes the lock once for opening, writing and closing, so no other thread's access falls
  // between the steps. For the same reason the store's methods are called directly.
  std::lock_guard lock(gStoreLock);
  if (!gStore || !gStore->Opened) return false;
  const int32_t h = gStore->CreateKey(0, ExtractRegistryKeyPath(valuePath));
  if (h < 0) return false;
  const bool ok = gStore->WriteBuffer(h, ExtractRegistryValueName(valuePath), cell,
                                      static_cast<int32_t>(GetCellSize(cell)));
  // The handle is released whether or not the write succeeded; otherwise each failure would leave
  // a record in Handles.
  gStore->CloseKey(h);
  return ok;
}

namespace {

// A cell made from stored bytes; the header must describe exactly these bytes.
PCell CellFromBytes(const std::string& bytes) {
  // The length is tested first because reading the header needs four bytes. The size in the header
  // counts the header itself: 12 stored bytes must have a header saying 12, and 8 of them go to
  // CreateCell as data.
  if (bytes.size() < 4 || bytes.size() > kMaxCellSize || CellSizeOfHeader(ReadCellHeader(bytes.data())) != bytes.size())
    RaiseKxError(kBadCellSize);
  return CreateCell(CellTypeOfHeader(ReadCellHeader(bytes.data())), bytes.data() + 4, bytes.size() - 4);
}

}  // namespace

PCell ReadRegistryCellByPath(std::string_view valuePath) {
  std::string bytes;
  {
    std::lock_guard lock(gStoreLock);
    if (!gStore || !gStore->Opened) return nullptr;
    const int32_t h = gStore->OpenKey(0, ExtractRegistryKeyPath(valuePath));
    if (h < 0) return nullptr;
    const std::string name = ExtractRegistryValueName(valuePath);
    const int32_t size = gStore->GetDataSize(h, name);
    const bool ok = size >= 0 && gStore->ReadBuffer(h, name, bytes);
    // Closes the key before either error below is raised, so a failed read leaves no handle
    // behind.
    gStore->CloseKey(h);
    if (size < 0) RaiseKxError("Sz < 0");
    if (!ok) RaiseKxError("not Registry.ReadBuf");
  }
  // The cell is built from the copied bytes after the lock is released, so a bad size is raised
  // without holding up other threads.
  return CellFromBytes(bytes);
}

// ---------------------------------------------------------------------------------------------------
// TKxRegistry

TKxRegistry::TKxRegistry(std::string_view keyPath, int32_t parent) {
  handle_ = OpenRegistryKey(parent, keyPath);
  if (handle_ == -1) throw ERegistry(std::string("Не удалось создать ключ"_cp));
}

TKxRegistry::~TKxRegistry() {
  enum_.reset();
  // Neither the root (0) nor an absent handle (-1) is closed.
  if (handle_ > 0) CloseRegistryKey(handle_);
}

void TKxRegistry::SetHandle(int32_t handle) {
  // Setting the handle already held must do nothing: going on would close the very key the object
  // is to keep, and would restart its enumeration.
  if (handle == handle_) return;
  if (handle_ > 0) CloseRegistryKey(handle_);
  // The object takes the handle over and will close it later, so the caller must not close it as
  // well.
  handle_ = handle;
  enum_.reset();
}

int32_t TKxRegistry::ReadInt(std::string_view name) {
  int32_t v = 0;
  if (!ReadRegistryInt(handle_, name, v)) throw ERegistry(std::string("Не удалось прочесть целое число"_cp));
  return v;
}

std::string TKxRegistry::ReadString(std::string_view name) {
  // A missing value reports -1 and an empty one 0; both give the empty string. An unknown handle
  // or a closed store also reports -1 and looks the same to the caller.
  if (GetRegistryValueSize(handle_, name) <= 0) return {};
  std::string s;
  if (!ReadRegistryString(handle_, name, s)) throw ERegistry(std::string("Не удалось прочесть строку"_cp));
  return s;
}

PCell TKxRegistry::ReadCell(std::string_view name) {
  if (GetRegistryValueSize(handle_, name) <= 0)
    throw ERegistry(std::string("Не удалось получить размер ячейки"_cp));
  std::string bytes;
  // Size and data are fetched under separate locks, so another thread may change the value in
  // between; the empty test covers a value that was emptied meanwhile. Bytes that do not form a
  // cell raise from CellFromBytes, not as ERegistry.
  if (!ReadRegistryBuffer(handle_, name, bytes) || bytes.empty())
    throw ERegistry(std::string("Не удалось прочесть ячейку"_cp));
  return CellFromBytes(bytes);
}

void TKxRegistry::WriteCell(std::string_view name, const TCell* cell) {
  if (cell == nullptr ||
      !WriteRegistryBuffer(handle_, name, cell, static_cast<int32_t>(GetCellSize(cell))))
    throw ERegistry(std::string("Не удалось записать ячейку"_cp));
}

bool TKxRegistry::ValueExists(std::string_view name) {
  TRegValueInfo info;
  // The whole kind word is compared: a sub-key is plain rkKey, while a link's 0x01000004 carries
  // an extra flag, differs, and so counts as a value.
  return GetRegistryValueInfo(handle_, name, info) && info.Kind != rkKey;
}

int TKxRegistry::GetValueKind(std::string_view name) {
  TRegValueInfo info;
  if (!GetRegistryValueInfo(handle_, name, info)) RaiseKxError("Не удалось получить информацию о значении"_cp);
  // The mask removes the link flag, so 0x01000004 becomes 4 and a link is reported as a key,
  // unlike in ValueExists.
  const uint32_t kind = info.Kind & kRegKindMask;
  if (kind < rkBuffer || kind > rkKey) RaiseKxError("Неизвестный тип значения"_cp);
  return static_cast<int>(kind);
}

void TKxRegistry::DeleteValue(std::string_view name) {
  if (!DeleteRegistryValue(handle_, name)) throw ERegistry(std::string("Ошибка удаления"_cp));
}

bool TKxRegistry::Next() {
  bool ok;
  // An absent record means the enumeration has not begun. After the last entry the record is kept,
  // so further calls do not start over until ResetEnum or a change of handle drops it.
  if (!enum_) {
    enum_ = std::make_unique<TRegEnumRecord>();
    ok = RegistryEnumFirst(handle_, *enum_);
  } else {
    ok = RegistryEnumNext(*enum_);
  }
  if (!ok) return false;
  // Splits the kind word: 0x01000004 gives Kind 4 with IsLink true. When the step fails, these
  // fields still show the previous entry.
  Kind = static_cast<uint8_t>(enum_->Kind & 0xFF);
  IsLink = (enum_->Kind & kRegLinkFlag) != 0;
  Name = enum_->Name;
  return true;
}

}  // namespace kx
