#pragma once
// Access to the registry store (the "kx.kxr" file of foundation/registry_file.h).
//
// TAbstractRegistry is a store with integer key handles; TRegistry is the store kept in a file. A key
// handle names a key of the store or, through a link entry, a key of another store file that the store
// opened and owns (a linked store). Handle numbers are never reused during the life of a store; the root
// key is handle 0.
//
// One global store serves the process. The access functions below take one process-wide lock for their
// whole duration, so they may be called from any thread; with no open store every one fails (false,
// handle -1, size -1) and none raises, except the cell-by-path functions as documented. TKxRegistry holds
// one key handle and raises ERegistry when an operation fails; one TKxRegistry is used by one thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/registry_file.h"

namespace kx {

// A failed registry operation of TKxRegistry: a plain exception, not an EKxException.
class ERegistry : public Exception {
 public:
  explicit ERegistry(std::string message) : Exception(std::move(message)) {}
};

// Kind word, name (at most 255 characters) and tag of a value.
using TRegValueInfo = TRegEntryInfo;

// Enumeration state kept by the caller between RegistryEnumFirst and RegistryEnumNext.
struct TRegEnumRecord {
  uint32_t Kind = 0;
  std::string Name;  // at most 255 characters
  uint32_t Tag = 0;
  uint32_t Block = 0;  // current key block (payload offset)
  uint64_t Store = 0;  // serial number of the store that holds the key
  uint32_t Index = 0;  // index within the block
  uint32_t Steps = 0;  // key blocks passed since EnumFirst: a looping chain ends the enumeration
};

struct TRegStatistics {
  int64_t MappedSize = 0;
  int64_t UsedBytes = 0;
  int32_t Handles = 0;
  int32_t FreeBlocks = 0;
  int64_t FreeBytes = 0;
};

class TAbstractRegistry;

// Makes a store for a link text met on a path walk, opened; none when the text is not its kind.
using TRegistryFactory =
    std::function<std::unique_ptr<TAbstractRegistry>(TAbstractRegistry& owner, const std::string& linkText)>;

class TAbstractRegistry {
 public:
  struct THandleRecord {
    int32_t Id = 0;
    TAbstractRegistry* Store = nullptr;  // this store or one of its linked stores
    int32_t Value = 0;  // key block offset here; the linked store's handle number there
  };

  TAbstractRegistry(std::string name, int32_t growthStep);
  virtual ~TAbstractRegistry();
  TAbstractRegistry(const TAbstractRegistry&) = delete;
  TAbstractRegistry& operator=(const TAbstractRegistry&) = delete;

  virtual bool ReleaseHandle(int32_t handle);
  virtual bool Open() = 0;
  // Drops the handles and frees the linked stores.
  virtual void Close();
  virtual bool Flush() = 0;

  // Key handles: -1 when the path cannot be opened (or created).
  int32_t CreateKey(int32_t parent, std::string_view path);
  int32_t OpenKey(int32_t parent, std::string_view path);
  bool CloseKey(int32_t handle);
  // Writes a link entry (kind word 0x01000004) whose data is the link text.
  bool AddLink(int32_t handle, std::string_view name, std::string_view linkText);
  bool RenameValue(int32_t handle, std::string_view name, std::string_view newName);
  // Deletes an entry; a sub-key with everything in it; a link entry closes its linked store.
  bool DeleteValue(int32_t handle, std::string_view name);
  bool EnumFirst(int32_t handle, TRegEnumRecord& record);
  bool EnumNext(TRegEnumRecord& record);
  bool SetTag(int32_t handle, std::string_view name, uint32_t tag);
  bool WriteInteger(int32_t handle, std::string_view name, int32_t value);
  bool ReadInteger(int32_t handle, std::string_view name, int32_t& value);
  bool WriteString(int32_t handle, std::string_view name, std::string_view value);
  bool ReadString(int32_t handle, std::string_view name, std::string& value);
  // `bytes` must not point into the store itself.
  bool WriteBuffer(int32_t handle, std::string_view name, const void* bytes, int32_t length);
  bool ReadBuffer(int32_t handle, std::string_view name, std::string& bytes);
  int32_t GetDataSize(int32_t handle, std::string_view name);
  bool GetValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info);
  bool GetStatistics(TRegStatistics& statistics);
  // Walks the heap and verifies every block; a failure is described in LastError.
  bool Check();

  // The store (this or a linked one, at any depth) with the serial number; none when it is gone.
  TAbstractRegistry* FindStore(uint64_t serial);

  int32_t HandleCounter = 0;
  std::string Name;
  TAbstractRegistry* Owner = nullptr;
  bool Opened = false;
  int32_t GrowthStep = kRegDefaultGrowthStep;
  std::vector<THandleRecord> Handles;
  std::vector<std::unique_ptr<TAbstractRegistry>> Linked;
  bool Forwarded = false;
  std::function<void(int position, int total)> OnProgress;
  const uint64_t Serial;
  // Why the last operation failed, when the store knows (damage, a refused link, an opening error).
  std::string LastError;

 protected:
  // The operations on keys of this store itself, named by their key value.
  virtual TRegPathWalk DoWalkPath(uint32_t key, std::string_view path, bool create) = 0;
  virtual bool DoWriteValue(uint32_t key, std::string_view name, uint32_t kind, const void* data, uint32_t length) = 0;
  virtual bool DoReadValue(uint32_t key, std::string_view name, uint32_t kind, std::string& out) = 0;
  virtual int32_t DoDataSize(uint32_t key, std::string_view name) = 0;
  virtual bool DoValueInfo(uint32_t key, std::string_view name, TRegValueInfo& info) = 0;
  virtual bool DoSetTag(uint32_t key, std::string_view name, uint32_t tag) = 0;
  virtual bool DoRename(uint32_t key, std::string_view name, std::string_view newName) = 0;
  virtual bool DoDelete(uint32_t key, std::string_view name) = 0;
  virtual bool DoEnumStep(uint32_t& block, uint32_t& index, uint32_t& steps, TRegValueInfo& info) = 0;
  virtual bool DoStatistics(TRegStatistics& statistics) = 0;
  virtual bool DoCheck() = 0;

  int32_t AddHandle(TAbstractRegistry* store, int32_t value);
  bool FindHandle(int32_t handle, THandleRecord& record) const;
  // Closes and frees the linked store opened under a link text, with every handle that points into it.
  void ReleaseLinked(const std::string& linkText);

 private:
  int32_t OpenPath(int32_t parent, std::string_view path, bool create);
  TAbstractRegistry* LinkedStore(const std::string& linkText);
  bool StepInto(TRegEnumRecord& record);
  template <class F>
  auto Guarded(F&& f, decltype(f()) failed) -> decltype(f());
  // The step every operation on a key handle takes: the handle's key lives in a linked store, so
  // forward(store, value) passes the operation on, and a failure there brings that store's LastError
  // back here; or it lives here, so local(key) runs on the key's first block (damage becomes LastError).
  // An unknown handle fails with nothing done.
  template <class R, class Forward, class Local>
  R Dispatch(int32_t handle, R failed, Forward&& forward, Local&& local);
};

// The store kept in a file.
class TRegistry : public TAbstractRegistry {
 public:
  TRegistry(std::string name, std::string fileName, int32_t growthStep);
  ~TRegistry() override;

  // Opens and maps the file, checks it, allocates the root when missing and registers it as handle 0.
  // A store that was opened once cannot be opened again.
  bool Open() override;
  void Close() override;
  bool Flush() override;
  const std::string& FileName() const { return fileName_; }
  // The file layer itself (tests and tools).
  TRegistryFile* File() { return file_.get(); }

 protected:
  TRegPathWalk DoWalkPath(uint32_t key, std::string_view path, bool create) override;
  bool DoWriteValue(uint32_t key, std::string_view name, uint32_t kind, const void* data, uint32_t length) override;
  bool DoReadValue(uint32_t key, std::string_view name, uint32_t kind, std::string& out) override;
  int32_t DoDataSize(uint32_t key, std::string_view name) override;
  bool DoValueInfo(uint32_t key, std::string_view name, TRegValueInfo& info) override;
  bool DoSetTag(uint32_t key, std::string_view name, uint32_t tag) override;
  bool DoRename(uint32_t key, std::string_view name, std::string_view newName) override;
  bool DoDelete(uint32_t key, std::string_view name) override;
  bool DoEnumStep(uint32_t& block, uint32_t& index, uint32_t& steps, TRegValueInfo& info) override;
  bool DoStatistics(TRegStatistics& statistics) override;
  bool DoCheck() override;

 private:
  std::string fileName_;
  std::unique_ptr<TRegistryFile> file_;
  bool openedOnce_ = false;
};

// Store factories asked, in order of registration, for a link text met on a path walk.
void RegisterRegistryFactory(TRegistryFactory factory);
// Registers the factory of file stores: a link text "reg\<file name>" opens that file, which must be a
// plain file name in the working folder (a link naming a folder path is refused).
void InitRegistryUnit();
// Frees the global store (closing its file) and drops the factories.
void DoneRegistryUnit();

// ---- Access functions of the global store (thread-safe) ----
// Creates the global store when there is none and opens it; growth step 0 means 10240. A failed open
// frees the store again.
bool OpenRegistryStore(std::string_view fileName, int32_t growthStep);
// Frees the global store, closing its file (program end; tests).
void CloseRegistryStore();
bool IsRegistryStoreOpen();
// Why the last failing operation of the global store failed, when it is known.
std::string RegistryStoreLastError();
// Opens the global store "kx.kxr" in the working folder at program start; raises the silent abort
// (EAbort) with the message "реестр не инициализирован" when it cannot be opened.
void OpenStartupRegistryStore();

int32_t OpenRegistryKey(int32_t parent, std::string_view path);
int32_t OpenExistingRegistryKey(int32_t parent, std::string_view path);
bool CloseRegistryKey(int32_t handle);
bool DeleteRegistryValue(int32_t handle, std::string_view name);
bool RegistryEnumFirst(int32_t handle, TRegEnumRecord& record);
bool RegistryEnumNext(TRegEnumRecord& record);
bool WriteRegistryBuffer(int32_t handle, std::string_view name, const void* bytes, int32_t length);
bool WriteRegistryString(int32_t handle, std::string_view name, std::string_view value);
bool WriteRegistryInt(int32_t handle, std::string_view name, int32_t value);
bool AddRegistryLink(int32_t handle, std::string_view name, std::string_view linkText);
bool ReadRegistryInt(int32_t handle, std::string_view name, int32_t& value);
// The string is read whole under the lock (the caller need not size a buffer first).
bool ReadRegistryString(int32_t handle, std::string_view name, std::string& value);
bool ReadRegistryBuffer(int32_t handle, std::string_view name, std::string& bytes);
int32_t GetRegistryValueSize(int32_t handle, std::string_view name);
bool GetRegistryValueInfo(int32_t handle, std::string_view name, TRegValueInfo& info);
bool GetRegistryStatistics(TRegStatistics& statistics);
bool CheckRegistryStore();

// Writes the whole cell as a buffer value at "key path\value name" from the root, creating the keys.
bool WriteRegistryCellByPath(std::string_view valuePath, const TCell* cell);
// Reads the buffer value at "key path\value name" as a cell the caller owns; none when the key is
// missing. Raises EKxException "Sz < 0" when the key exists but the value does not, "not Registry.ReadBuf"
// when it cannot be read, and "Неверный размер ячейки" when the bytes do not hold one whole cell.
PCell ReadRegistryCellByPath(std::string_view valuePath);

// The text before the last backslash (empty without one) and the text after it (all without one).
std::string ExtractRegistryKeyPath(std::string_view valuePath);
std::string ExtractRegistryValueName(std::string_view valuePath);

// One key of the global store, held open. Failures raise ERegistry (some EKxException, as noted).
// Not locked itself: one thread uses a TKxRegistry.
class TKxRegistry {
 public:
  // Opens the path below the parent handle, creating missing keys; ERegistry "Не удалось создать ключ".
  explicit TKxRegistry(std::string_view keyPath, int32_t parent = 0);
  ~TKxRegistry();
  TKxRegistry(const TKxRegistry&) = delete;
  TKxRegistry& operator=(const TKxRegistry&) = delete;

  int32_t Handle() const { return handle_; }
  // Holds another handle, closing the previous one when it differs.
  void SetHandle(int32_t handle);

  int32_t ReadInt(std::string_view name);
  // The empty string for a value of size 0 or a missing one.
  std::string ReadString(std::string_view name);
  // A new cell the caller owns.
  PCell ReadCell(std::string_view name);
  void WriteCell(std::string_view name, const TCell* cell);
  // True for a value (a link entry counts; a sub-key does not).
  bool ValueExists(std::string_view name);
  // 1 buffer, 2 string, 3 integer, 4 key (also a link); EKxException for a missing or unknown entry.
  int GetValueKind(std::string_view name);
  void DeleteValue(std::string_view name);

  // Steps through the key's entries (the first call after creation or ResetEnum starts over); the
  // entry's kind, link flag and name are left in Kind, IsLink and Name. False at the end.
  bool Next();
  void ResetEnum() { enum_.reset(); }

  uint8_t Kind = 0;
  bool IsLink = false;
  std::string Name;

 private:
  int32_t handle_ = -1;
  std::unique_ptr<TRegEnumRecord> enum_;
};

}  // namespace kx
