#include "storage/bank_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "foundation/zstream.h"
#include "platform/byte_order.h"
#include "platform/file_lock.h"

namespace kx {

namespace {

std::mutex& BankOpenLock() {
  static std::mutex m;
  return m;
}

bool FileExists(const std::string& name) {
  struct stat st;
  return ::stat(platform::ToOsPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string TrimField(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return std::string(s.substr(b, e - b));
}

constexpr int64_t kCopyChunk = 1 << 20;
// The most bytes joined into one write.
constexpr int64_t kJoinedWriteLimit = 1 << 20;

}  // namespace

uint32_t KxCrc(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    v ^= p[i];
    v = (v << 1) | (v >> 31);
  }
  return v == 0 ? 1 : v;
}

TObjectPtr ObjectFromBytes(std::string_view bytes) {
  TMemoryStream s(bytes);
  return TObjectPtr(ReadObjectFromStream(s));
}

std::string_view ObjectBytes(const TCell* compact) {
  return {reinterpret_cast<const char*>(compact), GetCellSize(compact)};
}

// ---- communicator ----

TKxsCommunicator::TKxsCommunicator(const TKxSParams& params, platform::IClock* clock)
    : ClustersPerBank(params.ClustersByBank), ClusterSize(uint16_t(params.ClusterSize)), params_(params),
      clock_(clock) {}

TKxsCommunicator::~TKxsCommunicator() {
  while (!jobs_.empty()) jobs_.pop_back();
}

void TKxsCommunicator::CheckWritable() const {
  if (!IsWritable()) RaiseKxError("Попытка внести изменения в ReadOnly режиме."_cp);
}

std::string TKxsCommunicator::DBGuid(const std::string& candidate) {
  if (candidate.empty() && guid_.empty()) {
    guid_ = NewGUIDString();
    if (guid_.empty()) RaiseKxError("GUID не получен"_cp);
    return guid_;
  }
  if (candidate.empty()) return guid_;
  if (guid_.empty()) {
    guid_ = candidate;
    return guid_;
  }
  if (candidate != guid_)
    TSysLog::WriteTo(kStoreLogChannel, "Найдены элементы разных баз или незавершенная операция по перемещению файлов"_cp);
  return guid_;
}

void TKxsCommunicator::BeginJob(std::string_view caption) {
  std::string id(kLongJobIdPrefix);
  id += caption;
  jobs_.push_back(std::make_unique<TLongJob>(id, caption, 0, 0, 0));
}

void TKxsCommunicator::EndJob() {
  if (!jobs_.empty()) jobs_.pop_back();
}

// ---- bank ----

TKxStoreBank::TKxStoreBank(std::string fileName, TKxsCommunicator& comm)
    : fileName_(std::move(fileName)), comm_(comm) {}

TKxStoreBank::~TKxStoreBank() {
  // The owner closes banks with their stamps; a bank dropped open is left as it is on disk (stamp -1
  // when it was written), which the blocks see as not closed cleanly. Held writes still reach it.
  try {
    WriteHeld();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kStoreLogChannel, e.what());
  }
  CloseFile();
}

void TKxStoreBank::CreateIfMissing() {
  // A read-only store creates nothing; reading the missing bank raises then.
  if (comm_.IsWritable() && !FileExists(fileName_)) OpenFile(true);
}

void TKxStoreBank::OpenFile(bool forWrite) {
  WriteHeld();
  std::lock_guard<std::mutex> guard(BankOpenLock());
  CloseFile();
  size_ = -1;
  writing_ = false;
  const bool exists = FileExists(fileName_);
  if (!forWrite && !exists) RaiseKxError(std::string("нет файла для чтения: "_cp) + fileName_);
  const std::string os = platform::ToOsPath(fileName_);
  const platform::FileOpen mode =
      !forWrite ? platform::FileOpen::Read : exists ? platform::FileOpen::ReadWrite : platform::FileOpen::Create;
  int err = 0;
  for (int attempt = 1; attempt <= kBankOpenAttempts; ++attempt) {
    if (file_.Open(os, mode)) {
      if (platform::TryLockFile(file_.Fd(), forWrite)) break;
      err = errno;
      CloseFile();
    } else {
      err = errno;
    }
    if (attempt < kBankOpenAttempts) comm_.Clock().Sleep(kBankOpenPauseMs);
  }
  if (!file_.IsOpen()) {
    std::string text(kBankOpenFailed);
    text.append(fileName_).append(" (").append(platform::OsErrorText(err)).append(")");
    if (err == EWOULDBLOCK) throw EBankLocked(text);
    RaiseKxError(text);
  }
  writing_ = forWrite;
  if (!exists) {
    modified_ = true;
    const std::string blanks(kBankHeaderSize, ' ');
    WriteRaw(0, blanks.data(), kBankHeaderSize);
    InitHeader();
    Flush();
  }
  openStamp_ = ReadNumField(kfStamp);
  if (forWrite) {
    // The open mark itself is no change of the bank's contents.
    PutField(kfStamp, "-1");
    Flush();
  }
  FileOpened();
}

void TKxStoreBank::OpenForWrite() {
  comm_.CheckWritable();
  if (!file_.IsOpen() || !writing_) OpenFile(true);
}

void TKxStoreBank::InitHeader() {
  WriteTextField(kfState, "1");
  WriteTextField(kfKind, KindText());
  WriteNumField(kfStamp, 0);
  WriteTextField(kfGuid, comm_.DBGuid(""));
}

void TKxStoreBank::CloseFile() {
  DropMapping();
  file_.Close();
}

void TKxStoreBank::DropMapping(int64_t keptSize) {
  std::lock_guard<std::mutex> guard(mapLock_);
  if (map_ && mapLen_ <= keptSize) return;
  if (map_) ::munmap(const_cast<uint8_t*>(map_), size_t(mapLen_));
  map_ = nullptr;
  mapLen_ = 0;
  mapRefused_ = false;
}

bool TKxStoreBank::ReadMapped(int64_t filePos, void* buf, int64_t n) {
  // Files below the first step are read plainly; a mapping is renewed once the tail beyond it reaches
  // an eighth of it (at least a step), so a growing file is not mapped again for each record appended.
  constexpr int64_t kMapStep = 1 << 20;
  std::lock_guard<std::mutex> guard(mapLock_);
  if (filePos < 0 || n > mapLen_ - filePos) {
    if (mapRefused_ || !file_.IsOpen()) return false;
    const int64_t known = size_ >= 0 ? size_ : file_.Size();
    if (known < kMapStep || n > known - filePos) return false;
    if (map_ && known - mapLen_ < std::max(kMapStep, mapLen_ / 8)) return false;
    // Mapped no further than the file really reaches: a page beyond its end must never be touched.
    const int64_t real = file_.Size();
    if (real < 0 || n > real - filePos) return false;
    if (map_) ::munmap(const_cast<uint8_t*>(map_), size_t(mapLen_));
    map_ = nullptr;
    mapLen_ = 0;
    void* m = ::mmap(nullptr, size_t(real), PROT_READ, MAP_SHARED, file_.Fd(), 0);
    if (m == MAP_FAILED) {
      mapRefused_ = true;
      return false;
    }
    map_ = static_cast<const uint8_t*>(m);
    mapLen_ = real;
  }
  std::memcpy(buf, map_ + filePos, size_t(n));
  return true;
}

void TKxStoreBank::ReadRaw(int64_t filePos, void* buf, int64_t n) {
  if (n == 0) return;
  WriteHeld();
  if (ReadMapped(filePos, buf, n)) return;
  const ssize_t r = ::pread(file_.Fd(), buf, size_t(n), filePos);
  if (r != n) RaiseKxError(std::string("Ошибка чтения файла "_cp) + fileName_);
}

void TKxStoreBank::WriteRaw(int64_t filePos, const void* buf, int64_t n) {
  if (n == 0) return;
  if (joining_ && n < kJoinedWriteLimit) {
    const bool follows = !held_.empty() && heldAt_ + int64_t(held_.size()) == filePos &&
                         int64_t(held_.size()) + n <= kJoinedWriteLimit;
    if (!follows) {
      WriteHeld();
      heldAt_ = filePos;
    }
    held_.append(static_cast<const char*>(buf), size_t(n));
    if (size_ >= 0) size_ = std::max(size_, filePos + n);
    return;
  }
  WriteHeld();
  WriteFile(filePos, buf, n);
}

void TKxStoreBank::WriteFile(int64_t filePos, const void* buf, int64_t n) {
  const ssize_t r = ::pwrite(file_.Fd(), buf, size_t(n), filePos);
  if (r != n) {
    size_ = -1;
    RaiseKxError(std::string("Ошибка записи файла "_cp) + fileName_ + " (" + platform::LastOsErrorText() + ")");
  }
  if (size_ >= 0) size_ = std::max(size_, filePos + n);
}

void TKxStoreBank::WriteHeld() {
  if (held_.empty()) return;
  std::string bytes;
  bytes.swap(held_);
  WriteFile(heldAt_, bytes.data(), int64_t(bytes.size()));
  bytes.clear();
  held_.swap(bytes);  // the buffer is kept for the next run
}

void TKxStoreBank::EndJoinedWrites() {
  joining_ = false;
  WriteHeld();
}

std::string TKxStoreBank::ReadField(TBankField f) {
  OpenForRead();
  std::string s(size_t(f.Width), ' ');
  WriteHeld();
  const ssize_t r = ::pread(file_.Fd(), s.data(), s.size(), f.Offset);
  if (r < 0) RaiseKxError(std::string("Ошибка чтения файла "_cp) + fileName_);
  s.resize(size_t(r));  // a field beyond the end of a short file reads as empty
  return s;
}

int64_t TKxStoreBank::ReadNumField(TBankField f) {
  const std::string t = TrimField(ReadField(f));
  return t.empty() ? 0 : StrToInt64(t);
}

void TKxStoreBank::PutField(TBankField f, std::string_view text) {
  std::string s(text.substr(0, size_t(f.Width)));
  s.resize(size_t(f.Width), ' ');
  WriteRaw(f.Offset, s.data(), f.Width);
}

void TKxStoreBank::WriteTextField(TBankField f, std::string_view text) {
  OpenForWrite();
  PutField(f, text);
  modified_ = true;
}

std::string TKxStoreBank::Kind() { return ReadField(kfKind); }
std::string TKxStoreBank::StateText() { return ReadField(kfState); }
int64_t TKxStoreBank::Stamp() { return ReadNumField(kfStamp); }
std::string TKxStoreBank::DBGuidText() { return TrimField(ReadField(kfGuid)); }
int64_t TKxStoreBank::ChangeCount() { return ReadNumField(kfChangeCount); }

void TKxStoreBank::CheckHeader() {
  Kind();
  StateText();
  Stamp();
  DBGuidText();
  ChangeCount();
}

int64_t TKxStoreBank::FileBodySize() {
  OpenForRead();
  // The size is asked of the system once per opening: while the bank is open no other program writes it
  // (writers hold the file exclusively, readers share it), and this bank's own writes keep it up to date.
  if (size_ < 0) {
    WriteHeld();
    size_ = file_.Size();
  }
  const int64_t s = size_ - kBankHeaderSize;
  return s < 0 ? 0 : s;
}

int64_t TKxStoreBank::UsedClusters() { return std::min<int64_t>(ClusterCount(), comm_.DataClusters()); }

void TKxStoreBank::SetDataSize(int64_t size) {
  if (FileBodySize() == size) return;
  OpenForWrite();
  // The body is whole clusters: a cluster size that does not divide the header would otherwise leave the
  // body's last cluster short, and the next record (placed after the last whole cluster) would overwrite
  // the end of the one before it.
  const int64_t c = ClusterSize();
  const int64_t total = kBankHeaderSize + (size + c - 1) / c * c;
  WriteHeld();
  // Pages past a shrunken end must not stay mapped; a longer file keeps its mapping.
  DropMapping(total);
  size_ = -1;
  if (!file_.Truncate(total)) RaiseKxError(std::string("Ошибка изменения размера файла "_cp) + fileName_);
  size_ = total;
  modified_ = true;
}

void TKxStoreBank::ReadBodyAt(int64_t pos, void* buf, int64_t n) {
  if (pos < 0 || n < 0 || pos > DataSize() || n > DataSize() - pos)
    RaiseKxError("Попытка читать больше, чем есть"_cp);
  ReadRaw(kBankHeaderSize + pos, buf, n);
}

void TKxStoreBank::WriteBodyAt(int64_t pos, const void* buf, int64_t n) {
  OpenForWrite();
  WriteRaw(kBankHeaderSize + pos, buf, n);
  modified_ = true;
}

void TKxStoreBank::Flush() {
  // The data and the size reach the disk; the file's times may lag (fdatasync).
  WriteHeld();
  if (file_.IsOpen() && writing_ && !file_.SyncData())
    RaiseKxError(std::string("Ошибка сброса файла на диск "_cp) + fileName_);
}

void TKxStoreBank::Close(int64_t stamp) {
  if (!file_.IsOpen()) return;
  joining_ = false;
  WriteHeld();
  BeforeClose(modified_);
  if (modified_) Flush();
  if (!modified_) stamp = openStamp_;
  if (writing_) {
    PutField(kfStamp, std::to_string(stamp));
    Flush();
  }
  if (modified_ && writing_) {
    PutField(kfChangeCount, std::to_string(ChangeCount() + 1));
    Flush();
  }
  modified_ = false;
  writing_ = false;
  CloseFile();
}

void TKxStoreBank::Delete() {
  Close(0);
  const bool existed = FileExists(fileName_);
  if (::unlink(platform::ToOsPath(fileName_).c_str()) != 0) RaiseKxError("not DeleteFile(FileName)");
  if (existed) TSysLog::WriteTo(kStoreLogChannel, std::string("Удален файл: "_cp) + fileName_);
}

void TKxStoreBank::CopyFrom(TKxStoreBank& source, int mode) {
  if (mode < 0 || mode > 2) RaiseKxError("Запрошенный тип перемещения файлов не поддерживается."_cp);
  comm_.CheckWritable();
  Close(0);
  source.Close(0);
  if (mode == 0) {
    source.OpenForRead();
    OpenForWrite();
    const int64_t total = source.file_.Size();
    size_ = -1;
    DropMapping();
    if (!file_.Truncate(0)) RaiseKxError("not CopyFile");
    std::vector<char> buf(size_t(std::min<int64_t>(total, kCopyChunk)));
    for (int64_t pos = 0; pos < total;) {
      const int64_t n = std::min<int64_t>(kCopyChunk, total - pos);
      source.ReadRaw(pos, buf.data(), n);
      WriteRaw(pos, buf.data(), n);
      pos += n;
    }
    Flush();
    // The copy carries the source's header, stamp included.
    openStamp_ = source.openStamp_;
    modified_ = false;
    writing_ = false;
    CloseFile();
    source.Close(0);
    TSysLog::WriteTo(kStoreLogChannel, std::string("Файл скопирован: "_cp) + source.fileName_ + " -> " + fileName_);
    return;
  }
  SetDataSize(0);
  OpenForWrite();
  modified_ = true;
  Close(-1);
  // The file is recreated empty: its header bytes stay zero until the fields below are written.
  if (mode == 1) {
    TKxFileCompress zip(fileName_, 2, uint16_t(kBankHeaderSize));
    zip.CopyFrom(source.fileName_, uint16_t(kBankHeaderSize));
    zip.Finish();
  } else {
    // A bank's body may outgrow its capacity by one last record of at most 200 MiB; more is damage.
    const int64_t limit = comm_.Capacity() + int64_t(kMaxStoredObject) + kPrefixSize + comm_.ClusterSize;
    TKxFileDecompress(source.fileName_, uint16_t(kBankHeaderSize)).CopyTo(fileName_, uint16_t(kBankHeaderSize), limit);
  }
  WriteTextField(kfKind, TrimField(source.Kind()));
  WriteTextField(kfState, TrimField(source.StateText()));
  WriteTextField(kfGuid, source.DBGuidText());
  WriteNumField(kfChangeCount, source.ChangeCount());
  CopyHeaderExtra(source);
  Flush();
  const int64_t srcStamp = source.Stamp();
  WriteNumField(kfStamp, srcStamp);
  Flush();
  openStamp_ = srcStamp;
  modified_ = false;
  writing_ = false;
  CloseFile();
  source.Close(0);
}

// ---- compressed copies ----

TKxFileCompress::TKxFileCompress(const std::string& fileName, int levelIndex, uint16_t offset)
    : file_(std::make_unique<TFileStream>(fileName, fmCreate)) {
  file_->SetSize(0);
  file_->SetSize(offset);  // zero bytes before the stream
  file_->SetPosition(offset);
  zip_ = std::make_unique<TZCompressionStream>(*file_, levelIndex);
}

TKxFileCompress::~TKxFileCompress() = default;

void TKxFileCompress::CopyFrom(const std::string& fileName, uint16_t offset) {
  TFileStream source(fileName, fmOpenRead);
  source.SetPosition(offset);
  std::vector<char> chunk(static_cast<size_t>(kCopyChunk));
  for (int64_t n; (n = source.Read(chunk.data(), kCopyChunk)) > 0;) zip_->WriteBuffer(chunk.data(), n);
}

void TKxFileCompress::Finish() {
  zip_->Finish();
  if (!file_->Handle().Flush()) RaiseKxError(std::string("Ошибка сброса файла на диск "_cp) + file_->FileName());
}

TKxFileDecompress::TKxFileDecompress(const std::string& fileName, uint16_t offset)
    : file_(std::make_unique<TFileStream>(fileName, fmOpenRead)) {
  file_->SetPosition(offset);
  unzip_ = std::make_unique<TZDecompressionStream>(*file_);
}

TKxFileDecompress::~TKxFileDecompress() = default;

void TKxFileDecompress::CopyTo(const std::string& fileName, uint16_t offset, int64_t limit) {
  TFileStream target(fileName, fmCreate);
  target.SetSize(0);
  target.SetSize(offset);
  target.SetPosition(offset);
  std::vector<char> chunk(static_cast<size_t>(kCopyChunk));
  int64_t total = 0;
  for (int64_t n; (n = unzip_->Read(chunk.data(), kCopyChunk)) > 0;) {
    total += n;
    if (total > limit) throw EZDecompressionError(ZErrorText(-5));  // Z_BUF_ERROR
    target.WriteBuffer(chunk.data(), n);
  }
  if (!target.Handle().Flush()) RaiseKxError(std::string("Ошибка сброса файла на диск "_cp) + fileName);
}

// ---- kinds ----

TKxDATBank::TKxDATBank(std::string fileName, TKxsCommunicator& comm) : TKxBytesBank(std::move(fileName), comm) {
  CreateIfMissing();
}

TKxMapBank::TKxMapBank(std::string fileName, TKxsCommunicator& comm) : TKxBytesBank(std::move(fileName), comm) {
  CreateIfMissing();
}

void TKxMapBank::CopyHeaderExtra(TKxStoreBank& source) {
  for (TBankField f : {kfStorageVersion, kfMapClusterSize, kfMapClustersPerBank, kfObjectBanks, kfObjDatBanks,
                       kfListDatBanks})
    WriteNumField(f, source.ReadNumField(f));
}

void TKxMapBank::BeforeClose(bool modified) {
  if (!modified) return;
  WriteNumField(kfStorageVersion, ReadNumField(kfStorageVersion) + 1);
  Flush();
}

void TKxMapBank::CheckHeader() {
  TKxStoreBank::CheckHeader();
  for (TBankField f : {kfStorageVersion, kfMapClusterSize, kfMapClustersPerBank, kfObjectBanks, kfObjDatBanks,
                       kfListDatBanks})
    ReadNumField(f);
}

TKxObjBank::TKxObjBank(std::string fileName, TKxsCommunicator& comm) : TKxCustomObjBank(std::move(fileName), comm) {
  CreateIfMissing();
}

TKxPrefix TKxCustomObjBank::ReadPrefix(int64_t cluster) {
  uint8_t b[kPrefixSize];
  ReadBodyAt(Seek(cluster, 0), b, kPrefixSize);
  return {DecodeFixed32(b), DecodeFixed32(b + 4), DecodeFixed32(b + 8)};
}

void TKxCustomObjBank::ReadBody(int64_t cluster, void* buf, int64_t n) {
  ReadBodyAt(Seek(cluster, kPrefixSize), buf, n);
}

std::string TKxCustomObjBank::ReadObject(int64_t cluster, TKxPrefix* prefix) {
  if (cluster == 0) RaiseKxError("AClaster = 0");
  // The prefix and the head of the object come in one read; a larger object needs a second.
  constexpr int64_t kFirstRead = 512;
  const int64_t start = Seek(cluster, 0);
  const int64_t size = DataSize();
  if (start < 0 || start > size || size - start < kPrefixSize) RaiseKxError("Попытка читать больше, чем есть"_cp);
  uint8_t head[kFirstRead];
  const int64_t got = std::min(kFirstRead, size - start);
  ReadRaw(kBankHeaderSize + start, head, got);
  const TKxPrefix p{DecodeFixed32(head), DecodeFixed32(head + 4), DecodeFixed32(head + 8)};
  if (p.Size > kMaxStoredObject) RaiseKxError("Слишком большой объект"_cp);
  // Checked against the body before allocating, so a damaged Size never costs more than the file holds.
  if (int64_t(p.Size) > size - start - kPrefixSize) RaiseKxError("Попытка читать больше, чем есть"_cp);
  std::string bytes(p.Size, '\0');
  const int64_t inHead = std::min<int64_t>(p.Size, got - kPrefixSize);
  std::memcpy(bytes.data(), head + kPrefixSize, size_t(inHead));
  if (inHead < int64_t(p.Size))
    ReadRaw(kBankHeaderSize + start + kPrefixSize + inHead, bytes.data() + inHead, int64_t(p.Size) - inHead);
  if (prefix) *prefix = p;
  return bytes;
}

void TKxCustomObjBank::WriteObject(const TCell* object, int64_t cluster, uint32_t expectedCrc, uint32_t id) {
  if (!object || !IsObjectCompact(object)) RaiseKxError("not ObjPAcked");
  WriteRecord(ObjectBytes(object), cluster, expectedCrc, id);
}

void TKxCustomObjBank::WriteRecord(std::string_view bytes, int64_t cluster, uint32_t expectedCrc, uint32_t id) {
  const uint32_t size = uint32_t(bytes.size());
  const uint32_t crc = KxCrc(bytes.data(), bytes.size());
  if (expectedCrc != 0 && expectedCrc != crc)
    TSysLog::WriteFmtTo(kStoreLogChannel, "расхождение в CRC объекта ID=%d"_cp, {id});
  const int64_t end = int64_t(size) + int64_t(ClusterSize()) * (cluster - 1) + kPrefixSize;
  if (end > int64_t(kMaxStoredObject))
    TSysLog::WriteTo(kStoreLogChannel, "Запрошен слишком большой размер файла"_cp);
  // Prefix and bytes in one write. A record that passes the body's end takes the body to whole
  // clusters in the same write (zero bytes after it), as SetDataSize would: the file ends the same.
  const int64_t at = Seek(cluster, 0);
  std::string record(kPrefixSize + size_t(size), '\0');
  EncodeFixed32(record.data(), size);
  EncodeFixed32(record.data() + 4, crc);
  EncodeFixed32(record.data() + 8, id);
  if (size) std::memcpy(record.data() + kPrefixSize, bytes.data(), size);
  if (DataSize() < end) {
    const int64_t c = ClusterSize();
    record.resize(size_t((end + c - 1) / c * c - at), '\0');
  }
  WriteBodyAt(at, record.data(), int64_t(record.size()));
}

void TKxCustomObjBank::WritePrefix(int64_t cluster, const TKxPrefix& p) {
  uint8_t b[kPrefixSize];
  EncodeFixed32(b, p.Size);
  EncodeFixed32(b + 4, p.Crc);
  EncodeFixed32(b + 8, p.ObjID);
  WriteBodyAt(Seek(cluster, 0), b, kPrefixSize);
}

}  // namespace kx
