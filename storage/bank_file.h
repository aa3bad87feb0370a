#pragma once
// Bank files: files of a nominal size with a 1024-byte text header and a body addressed in clusters
// (doc/bank_file.md). Objects, the DAT arrays, the free-space map and the journal are banks of
// different kinds. The header records whether the bank was closed cleanly: its stamp field is "-1"
// exactly while the bank is open for writing, and the database version once it is closed.
//
// Every flush is a data sync (fdatasync: contents and size, not the times).
// Opening runs under one process-wide lock and tries 7 times, 100 ms apart (through the clock
// interface): readers take a shared file lock, the writer an exclusive one, so a bank written by one
// program is refused to another's writer (EBankLocked). Every flush is a sync to disk.
//
// Record prefix (object and journal banks), 12 bytes little-endian: Size, CRC of the Size bytes that
// follow (never 0), ObjID. A free run is a prefix with CRC 0xC51C7FED and ObjID 0x3AE38013 whose first
// field counts the free clusters starting there.
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/streams.h"
#include "foundation/zstream.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "storage/custom_store.h"

namespace kx {

inline constexpr int64_t kBankHeaderSize = 1024;
inline constexpr uint32_t kMaxStoredObject = 209715200;  // 200 MiB
inline constexpr uint32_t kFreeRunCrc = 0xC51C7FED;
inline constexpr uint32_t kFreeRunId = 0x3AE38013;
inline constexpr int kBankOpenAttempts = 7;
inline constexpr uint32_t kBankOpenPauseMs = 100;
inline constexpr std::string_view kLongJobIdPrefix = "{500C877E-0C8F-45F1-8C3C-3A6B75842047}";

inline constexpr std::string_view kBankOpenFailed = "Не удалось открыть файл банка: "_cp;

// A bank another handle holds locked: it is in use, not damaged, and is never set aside for that.
class EBankLocked : public EKxException {
 public:
  using EKxException::EKxException;
};

// Header fields: offset and width. The stamp takes the two blanks before the identifier, so that every
// transaction number up to 4294967295 fits (ten digits).
struct TBankField {
  int32_t Offset;
  int32_t Width;
};
inline constexpr TBankField kfKind{0, 20}, kfState{22, 2}, kfStamp{25, 10}, kfGuid{35, 38},
    kfChangeCount{80, 8}, kfLastPos{90, 8}, kfStorageVersion{90, 8}, kfMapClusterSize{100, 8},
    kfMapClustersPerBank{110, 8}, kfObjectBanks{120, 8}, kfObjDatBanks{130, 8}, kfListDatBanks{140, 8};

// CRC of record bytes: XOR each byte in, rotate left by one; a final 0 becomes 1.
uint32_t KxCrc(const void* data, size_t n);

struct TKxPrefix {
  uint32_t Size = 0;
  uint32_t Crc = 0;
  uint32_t ObjID = 0;
  bool IsFreeRun() const { return Crc == kFreeRunCrc && ObjID == kFreeRunId; }
};
inline constexpr int64_t kPrefixSize = 12;

// What every bank, block and storage of one store shares.
class TKxsCommunicator {
 public:
  explicit TKxsCommunicator(const TKxSParams& params, platform::IClock* clock = nullptr);
  ~TKxsCommunicator();

  bool IsWritable() const { return !params_.ReadOnly; }
  // Raises "Попытка внести изменения в ReadOnly режиме." for a read-only store.
  void CheckWritable() const;
  uint32_t BankSize() const { return uint32_t(ClusterSize) * uint32_t(ClustersPerBank); }
  int64_t Capacity() const { return int64_t(BankSize()) - kBankHeaderSize; }
  int32_t HeaderClusters() const { return int32_t(kBankHeaderSize / ClusterSize); }
  int32_t DataClusters() const { return ClustersPerBank - HeaderClusters(); }
  // The store's database identifier: made when both the candidate and the known one are empty, taken
  // from the one given when only one is; a different candidate is logged and changes nothing.
  std::string DBGuid(const std::string& candidate);
  const std::string& KnownGuid() const { return guid_; }
  void BeginJob(std::string_view caption);
  void EndJob();
  uint32_t DBVersion() const { return versionFn_ ? versionFn_() : 0; }
  uint32_t LastTransID() const { return lastTransFn_ ? lastTransFn_() : 0; }
  void SetVersionFunctions(std::function<uint32_t()> version, std::function<uint32_t()> lastTrans) {
    versionFn_ = std::move(version);
    lastTransFn_ = std::move(lastTrans);
  }
  const TKxSParams& Params() const { return params_; }
  platform::IClock& Clock() const { return clock_ ? *clock_ : platform::Clock(); }

  int32_t ClustersPerBank;
  uint16_t ClusterSize;
  bool Opening = false;  // the store is opening its work area and archive

 private:
  TKxSParams params_;
  platform::IClock* clock_;
  std::string guid_;
  std::vector<std::unique_ptr<TLongJob>> jobs_;
  std::function<uint32_t()> versionFn_, lastTransFn_;
};

class TKxStoreBank {
 public:
  // Nothing is opened yet; the concrete bank classes call CreateIfMissing from their constructors, so
  // a missing file is created at once (opened for writing, fresh header of its own kind).
  TKxStoreBank(std::string fileName, TKxsCommunicator& comm);
  virtual ~TKxStoreBank();
  TKxStoreBank(const TKxStoreBank&) = delete;
  TKxStoreBank& operator=(const TKxStoreBank&) = delete;

  // ---- virtual operations ----
  virtual bool IsModified() const { return modified_; }
  virtual void CopyFrom(TKxStoreBank& source, int mode);
  virtual void CopyHeaderExtra(TKxStoreBank& source) { (void)source; }
  virtual void BeforeClose(bool modified) { (void)modified; }
  virtual void WriteStamp(int64_t value) { WriteNumField(kfStamp, value); }
  virtual void InitHeader();
  virtual std::string_view KindText() const { return "abstract"; }
  virtual uint32_t ClusterSize() const { return comm_.ClusterSize; }
  virtual int64_t Capacity() const { return comm_.Capacity(); }
  virtual void CheckHeader();
  virtual void Repair() {}

  const std::string& FileName() const { return fileName_; }
  TKxsCommunicator& Comm() const { return comm_; }
  bool IsOpen() const { return file_.IsOpen(); }
  bool IsOpenForWriting() const { return file_.IsOpen() && writing_; }

  // ---- header ----
  std::string Kind();
  std::string StateText();
  int64_t Stamp();
  std::string DBGuidText();     // trimmed of blanks
  int64_t ChangeCount();
  void SetDBGuidText(const std::string& guid) { WriteTextField(kfGuid, guid); }
  void SetChangeCount(int64_t v) { WriteNumField(kfChangeCount, v); }
  std::string ReadField(TBankField f);
  int64_t ReadNumField(TBankField f);
  void WriteTextField(TBankField f, std::string_view text);
  void WriteNumField(TBankField f, int64_t v) { WriteTextField(f, std::to_string(v)); }

  // ---- body ----
  // The body's length in use: the file's body, unless a kind keeps an allocated tail beyond its data.
  virtual int64_t DataSize() { return FileBodySize(); }
  // The file's length less the header.
  int64_t FileBodySize();
  int64_t ClusterCount() { return DataSize() / ClusterSize(); }
  bool HasCluster(int64_t n) { return n >= 1 && n <= ClusterCount(); }
  int64_t UsedClusters();
  void SetDataSize(int64_t size);
  void EnsureDataSize(int64_t size) {
    if (DataSize() < size) SetDataSize(size);
  }
  int64_t Seek(int64_t cluster, int64_t offset) const { return (cluster - 1) * ClusterSize() + offset; }
  // Body bytes at a 0-based body offset; reading past the end raises.
  void ReadBodyAt(int64_t pos, void* buf, int64_t n);
  void WriteBodyAt(int64_t pos, const void* buf, int64_t n);
  // From BeginJoinedWrites to EndJoinedWrites, writes that follow one another in the file are held and
  // reach it as one write (a run of records appended to a bank costs one system call). Anything else
  // that touches the file (a read, a write elsewhere, a size, a flush, a close) writes what is held
  // first, so the bank reads as if every write had gone straight to the file. EndJoinedWrites writes
  // what is held; a failed write raises there, or in the call that found it held.
  void BeginJoinedWrites() { joining_ = true; }
  void EndJoinedWrites();

  void Flush();
  // Writes the stamp (the one read at opening when nothing changed), raises the change count after a
  // change, and closes the file.
  void Close(int64_t stamp);
  // Close(0), then removes the file; raises "not DeleteFile(FileName)" when that fails.
  void Delete();
  void MarkModified() { modified_ = true; }

  void OpenForRead() {
    if (!file_.IsOpen()) OpenFile(false);
  }
  void OpenForWrite();

 protected:
  void CreateIfMissing();
  void OpenFile(bool forWrite);
  // Called after each opening of the file: what a kind remembers of its contents is read again.
  virtual void FileOpened() {}
  void SetOpenStamp(int64_t v) { openStamp_ = v; }
  // The stamp the file showed when it was opened, before this bank's own open mark.
  int64_t OpenStamp() const { return openStamp_; }
  void ClearModified() { modified_ = false; }
  // Writes a field of the open file without marking the bank changed.
  void PutField(TBankField f, std::string_view text);
  void ReadRaw(int64_t filePos, void* buf, int64_t n);
  void WriteRaw(int64_t filePos, const void* buf, int64_t n);
  platform::FileHandle& File() { return file_; }

 private:
  // Reads through a read-only shared mapping of the file: the page cache's bytes without a system call
  // per read (the mapping sees this bank's own writes at once). False when the bytes lie beyond it and
  // it is not worth mapping again (the file's tail grew by less than a step) or mapping failed: the
  // caller reads them plainly then. Every closing and shrinking of the file drops the mapping first.
  bool ReadMapped(int64_t filePos, void* buf, int64_t n);
  // Drops the mapping unless it lies within the file's first keptSize bytes.
  void DropMapping(int64_t keptSize = 0);
  void CloseFile();
  // Writes the held bytes (nothing held: nothing done); a failure drops them and raises.
  void WriteHeld();
  void WriteFile(int64_t filePos, const void* buf, int64_t n);

  std::string fileName_;
  platform::FileHandle file_;
  int64_t size_ = -1;  // the file's size while open, -1 until asked
  std::mutex mapLock_;  // the mapping is replaced under it while other threads may read through it
  const uint8_t* map_ = nullptr;
  int64_t mapLen_ = 0;
  bool mapRefused_ = false;  // mapping failed once: this opening reads plainly
  bool modified_ = false;
  int64_t openStamp_ = 0;
  TKxsCommunicator& comm_;
  bool writing_ = false;
  bool joining_ = false;
  std::string held_;     // bytes joined for the file at heldAt_
  int64_t heldAt_ = 0;
};

class TKxBytesBank : public TKxStoreBank {
 public:
  using TKxStoreBank::TKxStoreBank;
  uint32_t ClusterSize() const override { return 1; }
};

class TKxDATBank : public TKxBytesBank {
 public:
  TKxDATBank(std::string fileName, TKxsCommunicator& comm);
  std::string_view KindText() const override { return "DAT Bank"; }
};

class TKxMapBank : public TKxBytesBank {
 public:
  TKxMapBank(std::string fileName, TKxsCommunicator& comm);
  std::string_view KindText() const override { return "Bank Map"; }
  void CopyHeaderExtra(TKxStoreBank& source) override;
  void BeforeClose(bool modified) override;
  void CheckHeader() override;
};

class TKxCustomObjBank : public TKxStoreBank {
 public:
  using TKxStoreBank::TKxStoreBank;
  TKxPrefix ReadPrefix(int64_t cluster);
  void ReadBody(int64_t cluster, void* buf, int64_t n);
  // The record's object bytes; raises "AClaster = 0", "Слишком большой объект" above 200 MiB, and the
  // read error when the record runs past the body.
  std::string ReadObject(int64_t cluster, TKxPrefix* prefix = nullptr);
  // Writes {Size, CRC, ID} and the packed (compact) object at the cluster; "not ObjPAcked" otherwise.
  void WriteObject(const TCell* object, int64_t cluster, uint32_t expectedCrc, uint32_t id);
  void WriteRecord(std::string_view bytes, int64_t cluster, uint32_t expectedCrc, uint32_t id);
  void WritePrefix(int64_t cluster, const TKxPrefix& prefix);
};

class TKxObjBank : public TKxCustomObjBank {
 public:
  TKxObjBank(std::string fileName, TKxsCommunicator& comm);
  std::string_view KindText() const override { return "Object Bank"; }
};

// Compresses a file region into another file as one zlib stream (zlib's level by index, see
// foundation/zstream.h). The target is created empty; the stream is written from `offset` on (the bytes
// before it stay zero). CopyFrom feeds the source file from its `offset` to the end in 1 MiB chunks.
class TKxFileCompress {
 public:
  TKxFileCompress(const std::string& fileName, int levelIndex, uint16_t offset);
  ~TKxFileCompress();
  void CopyFrom(const std::string& fileName, uint16_t offset);
  // Ends the zlib stream and syncs the file; raises what zlib or the file reports.
  void Finish();

 private:
  std::unique_ptr<TFileStream> file_;
  std::unique_ptr<TZCompressionStream> zip_;
};

// Inflates the zlib stream that starts at `offset` of a file. CopyTo creates the target and writes the
// inflated bytes from its `offset` on in 1 MiB chunks; more than `limit` inflated bytes raise
// EZDecompressionError "buffer error" (a damaged stream cannot fill the disk), damaged data "data error".
class TKxFileDecompress {
 public:
  TKxFileDecompress(const std::string& fileName, uint16_t offset);
  ~TKxFileDecompress();
  void CopyTo(const std::string& fileName, uint16_t offset, int64_t limit = INT64_MAX);

 private:
  std::unique_ptr<TFileStream> file_;
  std::unique_ptr<TZDecompressionStream> unzip_;
};

// A container from stored bytes, checked (a damaged record raises "Объект поврежден: ...").
TObjectPtr ObjectFromBytes(std::string_view bytes);
// The bytes of a compact container.
std::string_view ObjectBytes(const TCell* compact);

}  // namespace kx
