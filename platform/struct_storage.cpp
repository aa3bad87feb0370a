/*
 * Keeps a tree of named files and folders inside one container file that grows by appending. A
 * change copies the directory in memory, edits the copy and hands it to Apply, which appends the
 * new data and the whole directory after the current end and then writes one of two header slots,
 * in turn. Load picks the newer slot whose directory checks out and falls back to the other.
 * Replaced data and old directories stay as dead bytes until Compact copies the live entries to a
 * new file and renames it over the old one. The open descriptor carries a lock for as long as the
 * container is open, shared for readers and exclusive for writers.
 */
#include "platform/struct_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/scope_exit.h"

namespace kx::platform {

namespace {

// Layout constants (doc/struct_storage.md).
constexpr char kMagic[4] = {'K', 'X', 'S', 'S'};
constexpr uint16_t kFormatVersion = 1;
constexpr int64_t kSlotSize = 48;
// Slot 0 lies at 0..47 and slot 1 at 48..95, so the first byte of data or directory is at 96.
constexpr int64_t kDataStart = 2 * kSlotSize;
constexpr uint8_t kKindFile = 1;
constexpr uint8_t kKindFolder = 2;
// 2^31 - 1 bytes, which fits the 32-bit size field of an entry.
constexpr uint32_t kMaxEntrySize = 0x7FFFFFFF;
// Longest entry path: keeps the folder walk of a name (one copy per part) small.
constexpr size_t kMaxPathLength = 1024;

constexpr std::string_view kBadName = "Неверное имя в хранилище"_cp;
constexpr std::string_view kDamaged = "Хранилище повреждено: "_cp;
constexpr std::string_view kReadOnly = "Хранилище открыто только для чтения"_cp;
constexpr std::string_view kNotOpen = "Хранилище не открыто"_cp;
constexpr std::string_view kLocked = "Хранилище занято другим процессом: "_cp;
constexpr std::string_view kNoEntry = "В хранилище нет файла "_cp;
constexpr std::string_view kCannotOpen = "Не удалось открыть хранилище "_cp;
constexpr std::string_view kIoError = "Ошибка записи хранилища: "_cp;

// CRC-32 (the zlib polynomial, reflected), table made once.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // One table step per bit: shift right, and mix in the polynomial when the bit shifted out
      // was 1.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// Starts from all ones and inverts at the end, as zlib does: the text "123456789" gives 0xCBF43926
// and no bytes give 0.
uint32_t Crc32(const void* data, size_t size) {
  const auto& table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

[[noreturn]] void Raise(std::string_view prefix, std::string_view detail) {
  throw EStructStorageError(std::string(prefix) + std::string(detail));
}

// Reads exactly count bytes or answers false. A short read goes on from where it stopped, and the
// end of the file before count counts as failure. It uses pread, so the descriptor's own position
// plays no part; a count of 0 succeeds without a system call.
bool ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(fd, p, static_cast<size_t>(count), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= n;
    offset += n;
  }
  return true;
}

// The counterpart of ReadAt: a partial write is continued. On false some of the bytes may already
// be in the file, so callers write only where no current header points.
bool WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(count), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= n;
    offset += n;
  }
  return true;
}

void SyncOrRaise(int fd) {
  if (::fdatasync(fd) != 0) Raise(kIoError, LastOsErrorText());
}

// Gives -1 on failure, which Load's minimum size check turns into the damaged error.
int64_t SizeOfFd(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// One header slot in memory: where the directory of a change lies, its checksum, and where the
// container's used bytes end. The next change is appended at dataEnd.
struct Slot {
  uint64_t sequence = 0;
  uint64_t directoryOffset = 0;
  uint32_t directorySize = 0;
  uint32_t directoryCrc = 0;
  uint64_t dataEnd = 0;
};

// Fields sit at fixed offsets: magic 0, version 4, slot number 6, sequence 8, directory offset 16,
// its size 24, its checksum 28, data end 32, a zero word 40. The checksum at 44 covers bytes
// 0..43, so it has to be computed last. ParseSlot reads the same offsets; change both together.
std::array<uint8_t, kSlotSize> MakeSlot(uint16_t slotNumber, const Slot& s) {
  std::array<uint8_t, kSlotSize> b{};
  std::copy(kMagic, kMagic + 4, b.begin());
  EncodeFixed16(&b[4], kFormatVersion);
  EncodeFixed16(&b[6], slotNumber);
  EncodeFixed64(&b[8], s.sequence);
  EncodeFixed64(&b[16], s.directoryOffset);
  EncodeFixed32(&b[24], s.directorySize);
  EncodeFixed32(&b[28], s.directoryCrc);
  EncodeFixed64(&b[32], s.dataEnd);
  EncodeFixed32(&b[40], 0);
  EncodeFixed32(&b[44], Crc32(b.data(), 44));
  return b;
}

// A slot whose magic, version, number and checksum hold, and whose sequence belongs in its place
// (change n goes into slot n mod 2, so the two slots' sequences always differ).
bool ParseSlot(const uint8_t* b, uint16_t slotNumber, Slot& s) {
  if (!std::equal(kMagic, kMagic + 4, b)) return false;
  if (DecodeFixed16(b + 4) != kFormatVersion || DecodeFixed16(b + 6) != slotNumber) return false;
  if (DecodeFixed32(b + 44) != Crc32(b, 44)) return false;
  if (DecodeFixed64(b + 8) % 2 != slotNumber) return false;
  // Fields are filled in only after every check, so a refused slot leaves `s` as it was.
  s.sequence = DecodeFixed64(b + 8);
  s.directoryOffset = DecodeFixed64(b + 16);
  s.directorySize = DecodeFixed32(b + 24);
  s.directoryCrc = DecodeFixed32(b + 28);
  s.dataEnd = DecodeFixed64(b + 32);
  return true;
}

// The form in which names are stored: parts joined by a single '\', none empty and none holding
// '/'. "a\b" passes; "\a", "a\\b" and "a\" do not. NormalizePath checks callers' paths with it and
// Load checks the names read from the file.
bool IsCanonical(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLength) return false;
  size_t start = 0;
  // The bound includes size() so that a trailing '\' is seen: for "a\" the second turn starts at
  // 2, finds an empty part and refuses.
  while (start <= path.size()) {
    const size_t end = path.find('\\', start);
    const size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop == start) return false;
    if (path.substr(start, stop - start).find('/') != std::string_view::npos) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

// ---- stream ----

TStorageStream::TStorageStream(TStructuredStorage* storage, std::string path, std::string data)
    : storage_(storage), path_(std::move(path)), data_(std::move(data)) {}

// Does not commit: a stream dropped before Commit leaves the container unchanged.
TStorageStream::~TStorageStream() = default;

int64_t TStorageStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // The position never passes the size, so the rest is at least 0; at the end of the data the
  // answer is 0 bytes.
  const int64_t n = std::min<int64_t>(count, Size() - position_);
  if (n <= 0) return 0;
  std::copy_n(data_.data() + position_, n, static_cast<char*>(buffer));
  position_ += n;
  return n;
}

// Works on the stream's own buffer; the container is touched only by Commit. Bytes under the
// position are overwritten and the buffer grows when the write passes its end: 4 bytes written at
// position 8 of 10 give a size of 12. A stream from OpenFile has no storage and refuses to write.
void TStorageStream::Write(const void* buffer, int64_t count) {
  if (!storage_) throw EStructStorageError(std::string(kReadOnly));
  if (count <= 0) return;
  // Checked before the buffer grows, so a refused write leaves both data and position unchanged.
  if (position_ + count > kMaxEntrySize) Raise(kIoError, path_);
  const auto* p = static_cast<const char*>(buffer);
  if (position_ + count > Size()) data_.resize(static_cast<size_t>(position_ + count));
  std::copy_n(p, count, data_.data() + position_);
  position_ += count;
}

// Clamped to the data, so a later Write cannot leave a gap of unwritten bytes.
void TStorageStream::Seek(int64_t position) { position_ = std::clamp<int64_t>(position, 0, Size()); }

// Hands the whole buffer to the storage as one change. The mark is set after WriteFile returns, so
// a Commit that threw can be tried again, while one that succeeded makes later calls do nothing.
// The storage must still exist here, since the stream holds a plain pointer to it.
void TStorageStream::Commit() {
  if (!storage_ || committed_) return;
  storage_->WriteFile(path_, data_);
  committed_ = true;
}

// ---- storage ----

TStructuredStorage::~TStructuredStorage() { Close(); }

// Turns '/' into '\' and drops one leading separator: "/a/b" becomes "a\b", while "//a" keeps an
// empty part and throws. An empty path, or a lone separator, gives the empty key that stands for
// the root. "." and ".." have no special meaning and are ordinary names.
std::string TStructuredStorage::NormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) out += c == '/' ? '\\' : c;
  if (!out.empty() && out.front() == '\\') out.erase(0, 1);
  if (out.empty()) return out;
  if (!IsCanonical(out)) throw EStructStorageError(std::string(kBadName) + ": " + std::string(path));
  return out;
}

// One valid header slot is enough. No lock is taken and the directory is not read, so true does
// not promise that Initialize will succeed. A file that cannot be opened or is shorter than 96
// bytes answers false.
bool TStructuredStorage::IsStructuredStorage(const std::string& fileName) {
  const int fd = ::open(ToOsPath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[kDataStart];
  bool ok = ReadAt(fd, head, kDataStart, 0);
  ::close(fd);
  if (!ok) return false;
  Slot s;
  return ParseSlot(head, 0, s) || ParseSlot(head + kSlotSize, 1, s);
}

// May be called repeatedly. fileName_ is left alone on purpose: the error paths of ReplaceBy and
// Compact still need it after closing, to remove the temporary file.
void TStructuredStorage::Close() {
  if (fd_ >= 0) ::close(fd_);  // also drops the lock
  fd_ = -1;
  writable_ = false;
  directory_.clear();
  sequence_ = 0;
  dataEnd_ = 0;
  directorySize_ = 0;
}

// Makes an empty container directly under the given name; used for the temporary files that
// ReplaceBy later renames. The result is 100 bytes: two slots of 48 and a directory that holds
// only its 4-byte count of 0.
void TStructuredStorage::CreateInPlace(const std::string& fileName) {
  const int fd = ::open(ToOsPath(fileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Raise(kCannotOpen, fileName + ": " + LastOsErrorText());
  // The lock comes before any change: nothing held by another writer is emptied.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    Raise(kLocked, fileName);
  }
  fd_ = fd;
  fileName_ = fileName;
  writable_ = true;
  // From here a throw closes the file, which also gives up the lock; the file itself stays on
  // disk.
  auto closeOnError = ScopeExit([this] { Close(); });
  if (::ftruncate(fd_, 0) != 0) Raise(kIoError, LastOsErrorText());
  // Zeroed slots fail the magic check, so the container is not valid until Apply has written its
  // first slot.
  const uint8_t zeros[kDataStart] = {};
  if (!WriteAt(fd_, zeros, kDataStart, 0)) Raise(kIoError, LastOsErrorText());
  dataEnd_ = kDataStart;
  sequence_ = 0;
  // The first change has sequence 1 and so goes into slot 1; slot 0 stays zero until the second
  // change.
  Apply(Directory{}, nullptr, {});
  closeOnError.Dismiss();
}

// Renames the finished container `fresh` over this one's name and takes over its descriptor and
// state. The descriptor brings its exclusive lock with it, so the new file is locked before it
// appears under the name. If the rename fails, the temporary file is removed and this object keeps
// its own descriptor and directory.
void TStructuredStorage::ReplaceBy(TStructuredStorage& fresh) {
  const std::string& tempName = fresh.fileName_;
  if (::rename(ToOsPath(tempName).c_str(), ToOsPath(fileName_).c_str()) != 0) {
    // Taken before closing and unlinking, which may change errno.
    const std::string reason = LastOsErrorText();
    fresh.Close();
    ::unlink(ToOsPath(tempName).c_str());
    Raise(kIoError, reason);
  }
  // Make the rename itself durable.
  std::string folder = ToOsPath(fileName_);
  const size_t slash = folder.rfind('/');
  // The folder that holds the name: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or synced raises nothing: the rename has already taken effect.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  // The old file loses its lock only now, after the name has moved to the new one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fresh.fd_;
  // Cleared so that the Close of `fresh` below does not close the descriptor just taken over.
  fresh.fd_ = -1;
  writable_ = true;
  directory_ = std::move(fresh.directory_);
  sequence_ = fresh.sequence_;
  dataEnd_ = fresh.dataEnd_;
  directorySize_ = fresh.directorySize_;
  fresh.Close();
}

// Closes what was open, then creates a new container or opens an existing one. Locks are requested
// without waiting: several readers may share a container, but a writer excludes readers and other
// writers, and a refusal is reported at once. After any throw the object is closed.
void TStructuredStorage::Initialize(const std::string& fileName, TStorageMode mode) {
  Close();
  const std::string osPath = ToOsPath(fileName);
  if (mode == TStorageMode::Create) {
    // An existing file is locked first: a Create never replaces a file another writer holds. The new,
    // empty container is made complete beside the name and renamed over it, so that the name never shows
    // a half-made container (a writer killed while creating leaves the old file or none).
    const int old = ::open(osPath.c_str(), O_RDWR | O_CLOEXEC);
    // No existing file gives -1, which needs no lock. Any other failure to open looks the same
    // here and leaves the outcome to the steps below.
    if (old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) != 0) {
      ::close(old);
      Raise(kLocked, fileName);
    }
    // Holds the old file's lock while the new container is being built; ReplaceBy closes it.
    fd_ = old;
    fileName_ = fileName;
    TStructuredStorage fresh;
    auto closeOnError = ScopeExit([this] { Close(); });
    fresh.CreateInPlace(fileName + ".create");
    ReplaceBy(fresh);
    closeOnError.Dismiss();
    return;
  }
  const int fd = ::open(osPath.c_str(), (mode == TStorageMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) Raise(kCannotOpen, fileName + ": " + LastOsErrorText());
  if (::flock(fd, (mode == TStorageMode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    ::close(fd);
    Raise(kLocked, fileName);
  }
  fd_ = fd;
  fileName_ = fileName;
  // Set before Load, which only reads; changes are refused later by RequireWritable.
  writable_ = mode != TStorageMode::Read;
  auto closeOnError = ScopeExit([this] { Close(); });
  Load();
  closeOnError.Dismiss();
}

// Reads both slots and takes over the first directory that passes all checks, trying the newer one
// first. Members are assigned only at the end, so a candidate given up halfway leaves nothing
// behind. When neither slot holds, the container is reported as damaged.
void TStructuredStorage::Load() {
  const int64_t fileSize = SizeOfFd(fd_);
  uint8_t head[kDataStart];
  if (fileSize < kDataStart || !ReadAt(fd_, head, kDataStart, 0)) Raise(kDamaged, fileName_);
  Slot slots[2];
  bool valid[2] = {ParseSlot(head, 0, slots[0]), ParseSlot(head + kSlotSize, 1, slots[1])};
  // The newer valid slot first; the older one stands in when the newer one's directory does not hold.
  int order[2] = {0, 1};
  // Sequences compare in serial-number arithmetic: the change after 2^64 - 1 is 0, and it is newer.
  // The two differ in parity, so the difference is odd and never ambiguous.
  if (valid[1] && (!valid[0] || static_cast<int64_t>(slots[1].sequence - slots[0].sequence) > 0))
    std::swap(order[0], order[1]);
  for (int i : order) {
    if (!valid[i]) continue;
    const Slot& s = slots[i];
    // Sizes are compared by subtracting from a bound already checked, so huge values in the slot
    // cannot wrap round. The smallest directory is its 4-byte count.
    if (s.dataEnd > static_cast<uint64_t>(fileSize) || s.directoryOffset < kDataStart ||
        s.directoryOffset > s.dataEnd || s.directorySize > s.dataEnd - s.directoryOffset || s.directorySize < 4)
      continue;
    std::string bytes(s.directorySize, '\0');
    if (!ReadAt(fd_, bytes.data(), s.directorySize, static_cast<int64_t>(s.directoryOffset))) continue;
    if (Crc32(bytes.data(), bytes.size()) != s.directoryCrc) continue;
    // Parse: every field checked against what is left, entries against the data before the directory.
    Directory dir;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    const uint32_t count = DecodeFixed32(p);
    size_t at = 4;
    // An entry takes at least 3 bytes of kind and name length, so a larger count cannot be true. A
    // 30-byte directory allows at most (30 - 4) / 3 = 8.
    bool ok = count <= (size - 4) / 3;
    for (uint32_t n = 0; ok && n < count; ++n) {
      if (size - at < 3) { ok = false; break; }
      const uint8_t kind = p[at];
      const uint16_t nameLength = DecodeFixed16(p + at + 1);
      at += 3;
      if ((kind != kKindFile && kind != kKindFolder) || nameLength == 0 || size - at < nameLength) {
        ok = false;
        break;
      }
      std::string name(reinterpret_cast<const char*>(p + at), nameLength);
      at += nameLength;
      Entry e;
      e.folder = kind == kKindFolder;
      if (!e.folder) {
        if (size - at < 16) { ok = false; break; }
        e.offset = DecodeFixed64(p + at);
        e.size = DecodeFixed32(p + at + 8);
        e.crc = DecodeFixed32(p + at + 12);
        at += 16;
        // File data has to end at or before this directory, because Apply writes the directory
        // after all data.
        if (e.offset < kDataStart || e.offset > s.directoryOffset || e.size > s.directoryOffset - e.offset) {
          ok = false;
          break;
        }
      }
      // A name that is not in stored form, or that occurs twice, spoils the whole directory.
      if (!IsCanonical(name) || !dir.emplace(std::move(name), e).second) ok = false;
    }
    // Bytes left over after the last entry count as damage too.
    if (!ok || at != size) continue;
    // Every part of a name above its last is a folder (listed or implied), never a file.
    std::vector<std::string> names;
    for (const auto& item : dir) names.push_back(item.first);
    // emplace gives back the entry already there, or the folder just added. With only "a\b"
    // listed, "a" is added as a folder; with "a" listed as a file, the result is false and the
    // directory is refused.
    for (const auto& name : names)
      for (size_t cut = name.find('\\'); ok && cut != std::string::npos; cut = name.find('\\', cut + 1))
        ok = dir.emplace(name.substr(0, cut), Entry{true, 0, 0, 0}).first->second.folder;
    if (!ok) continue;
    directory_ = std::move(dir);
    sequence_ = s.sequence;
    dataEnd_ = s.dataEnd;
    directorySize_ = s.directorySize;
    return;
  }
  Raise(kDamaged, fileName_);
}

// Adds a folder entry for each part above the last: "a\b\c" gives "a" and "a\b". emplace leaves
// existing entries alone, so callers first make sure that none of these names is a file.
void TStructuredStorage::AddParents(Directory& directory, const std::string& path) {
  for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
    directory.emplace(path.substr(0, cut), Entry{true, 0, 0, 0});
}

// Called first by the operations that change the container, so a closed or read-only one is
// refused before the path is looked at.
void TStructuredStorage::RequireWritable() const {
  if (fd_ < 0) throw EStructStorageError(std::string(kNotOpen));
  if (!writable_) throw EStructStorageError(std::string(kReadOnly));
}

// Writes one change and makes `directory`, the complete new one, current. With a path, the file's
// data is appended first and its entry set; without one, only the directory is written. Example:
// on an empty container of 100 bytes, writing "a" with 10 bytes puts the data at 100, a directory
// of 4 + 3 + 1 + 16 = 24 bytes at 110 and the new end at 134.
void TStructuredStorage::Apply(Directory directory, const std::string* path, std::string_view data) {
  // Writing starts at the end the current header names, past everything that header refers to.
  uint64_t at = dataEnd_;
  if (path) {
    if (data.size() > kMaxEntrySize) Raise(kIoError, *path);
    if (!WriteAt(fd_, data.data(), static_cast<int64_t>(data.size()), static_cast<int64_t>(at)))
      Raise(kIoError, LastOsErrorText());
    directory[*path] = Entry{false, at, static_cast<uint32_t>(data.size()), Crc32(data.data(), data.size())};
    at += data.size();
  }
  // Directory: count, then per entry kind, name length, name and, for a file, offset, size and checksum.
  std::string bytes(4, '\0');
  uint32_t count = 0;
  for (const auto& [name, e] : directory) {
    uint8_t head[3];
    head[0] = e.folder ? kKindFolder : kKindFile;
    // Fits 16 bits: stored names are at most 1024 bytes long.
    EncodeFixed16(head + 1, static_cast<uint16_t>(name.size()));
    bytes.append(reinterpret_cast<const char*>(head), 3);
    bytes += name;
    if (!e.folder) {
      uint8_t tail[16];
      EncodeFixed64(tail, e.offset);
      EncodeFixed32(tail + 8, e.size);
      EncodeFixed32(tail + 12, e.crc);
      bytes.append(reinterpret_cast<const char*>(tail), 16);
    }
    ++count;
  }
  EncodeFixed32(bytes.data(), count);
  Slot s;
  // Unsigned, so it wraps to 0 after the largest value; Load compares sequences with that in mind.
  s.sequence = sequence_ + 1;
  s.directoryOffset = at;
  s.directorySize = static_cast<uint32_t>(bytes.size());
  s.directoryCrc = Crc32(bytes.data(), bytes.size());
  s.dataEnd = at + bytes.size();
  if (!WriteAt(fd_, bytes.data(), static_cast<int64_t>(bytes.size()), static_cast<int64_t>(at)))
    Raise(kIoError, LastOsErrorText());
  SyncOrRaise(fd_);  // data and directory are on disk before the header names them
  // Even changes use slot 0 and odd ones slot 1, so the header of the previous change is not
  // overwritten and can still be loaded if this write is cut short.
  const uint16_t slotNumber = static_cast<uint16_t>(s.sequence % 2);
  const auto slot = MakeSlot(slotNumber, s);
  if (!WriteAt(fd_, slot.data(), kSlotSize, slotNumber * kSlotSize)) Raise(kIoError, LastOsErrorText());
  // The change is reported as done only once the header is on disk as well.
  SyncOrRaise(fd_);
  // Members move on only after both syncs, so a throw above leaves the directory and end in memory
  // as they were before the call.
  directory_ = std::move(directory);
  sequence_ = s.sequence;
  dataEnd_ = s.dataEnd;
  directorySize_ = s.directorySize;
}

// The checksum is verified at each read of an entry, not when the container is opened, so damage
// to one file's data shows up here and leaves the others readable.
std::string TStructuredStorage::ReadEntryBytes(const std::string& path, const Entry& entry) {
  std::string bytes(entry.size, '\0');
  if (!ReadAt(fd_, bytes.data(), entry.size, static_cast<int64_t>(entry.offset)) ||
      Crc32(bytes.data(), bytes.size()) != entry.crc)
    Raise(kDamaged, fileName_ + ": " + path);
  return bytes;
}

// Answers false for a missing name, for a folder and for the root. `content` changes only on
// success, since the bytes are assigned after their check; damaged data throws instead.
bool TStructuredStorage::ReadFile(std::string_view path, std::string& content) {
  if (fd_ < 0) throw EStructStorageError(std::string(kNotOpen));
  const std::string key = NormalizePath(path);
  const auto it = directory_.find(key);
  if (it == directory_.end() || it->second.folder) return false;
  content = ReadEntryBytes(key, it->second);
  return true;
}

// The stream gets a complete copy of the data, so later changes to the container do not reach it.
// The null storage is what makes it read-only.
std::unique_ptr<TStorageStream> TStructuredStorage::OpenFile(std::string_view path) {
  std::string content;
  if (!ReadFile(path, content)) Raise(kNoEntry, path);
  return std::unique_ptr<TStorageStream>(new TStorageStream(nullptr, NormalizePath(path), std::move(content)));
}

// Nothing is written yet, and whether the name clashes with a folder is found out by WriteFile at
// Commit. The container must outlive the stream.
std::unique_ptr<TStorageStream> TStructuredStorage::CreateFile(std::string_view path) {
  RequireWritable();
  std::string key = NormalizePath(path);
  if (key.empty()) throw EStructStorageError(std::string(kBadName));
  return std::unique_ptr<TStorageStream>(new TStorageStream(this, std::move(key), {}));
}

// Stores a file whole, replacing one of the same name; the old bytes stay in the container as dead
// bytes. Missing folders above it are added in the same change. A name that is a folder, or that
// lies below a file, is refused before anything is written.
void TStructuredStorage::WriteFile(std::string_view path, std::string_view content) {
  RequireWritable();
  const std::string key = NormalizePath(path);
  if (key.empty()) throw EStructStorageError(std::string(kBadName));
  const auto it = directory_.find(key);
  if (it != directory_.end() && it->second.folder) throw EStructStorageError(std::string(kBadName) + ": " + key);
  for (size_t cut = key.find('\\'); cut != std::string::npos; cut = key.find('\\', cut + 1)) {
    const auto parent = directory_.find(key.substr(0, cut));
    if (parent != directory_.end() && !parent->second.folder)
      throw EStructStorageError(std::string(kBadName) + ": " + key);
  }
  // A copy is edited so that the current directory survives if Apply throws.
  Directory next = directory_;
  AddParents(next, key);
  Apply(std::move(next), &key, content);
}

// The root or a folder already there needs no change, so nothing is appended for it. Missing
// parents are made in the same change, and a file standing at the name or at any part above it is
// an error.
void TStructuredStorage::CreateFolder(std::string_view path) {
  RequireWritable();
  const std::string key = NormalizePath(path);
  if (key.empty() || FolderExists(key)) return;
  if (FileExists(key)) throw EStructStorageError(std::string(kBadName) + ": " + key);
  for (size_t cut = key.find('\\'); cut != std::string::npos; cut = key.find('\\', cut + 1))
    if (FileExists(key.substr(0, cut))) throw EStructStorageError(std::string(kBadName) + ": " + key);
  Directory next = directory_;
  AddParents(next, key);
  next[key] = Entry{true, 0, 0, 0};
  Apply(std::move(next), nullptr, {});
}

void TStructuredStorage::Delete(std::string_view path) {
  RequireWritable();
  const std::string key = NormalizePath(path);
  if (key.empty()) throw EStructStorageError(std::string(kBadName));
  const auto it = directory_.find(key);
  // A missing name is not an error and adds nothing to the file.
  if (it == directory_.end()) return;
  Directory next = directory_;
  auto from = next.find(key);
  auto to = std::next(from);
  if (from->second.folder) {
    const std::string prefix = key + '\\';
    while (to != next.end() && to->first.compare(0, prefix.size(), prefix) == 0) ++to;
  }
  next.erase(from, to);
  // Only a new directory is written: the container grows by it, and the removed data keeps its
  // space until Compact.
  Apply(std::move(next), nullptr, {});
}

// A closed storage has an empty directory and answers false, but a malformed path throws even
// here.
bool TStructuredStorage::FileExists(std::string_view path) const {
  const auto it = directory_.find(NormalizePath(path));
  return it != directory_.end() && !it->second.folder;
}

bool TStructuredStorage::FolderExists(std::string_view path) const {
  const std::string key = NormalizePath(path);
  // The root has no entry of its own; it exists whenever a container is open.
  if (key.empty()) return fd_ >= 0;
  const auto it = directory_.find(key);
  return it != directory_.end() && it->second.folder;
}

// Gives the direct children of one kind, without the folder's path. The scan begins at the first
// name not below "folder\" and stops at the first one without that prefix. For folder "a", the
// entry "a\b" gives "b", while "a\b\c" is passed over because its rest still holds a '\'. A folder
// that does not exist gives an empty list.
void TStructuredStorage::ListChildren(std::string_view folder, bool folders, std::vector<std::string>& names) const {
  names.clear();
  const std::string key = NormalizePath(folder);
  // For the root the prefix is empty, so the scan covers the whole directory.
  const std::string prefix = key.empty() ? std::string() : key + '\\';
  for (auto it = directory_.lower_bound(prefix); it != directory_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    if (rest.empty() || rest.find('\\') != std::string_view::npos) continue;
    if (it->second.folder == folders) names.emplace_back(rest);
  }
}

void TStructuredStorage::FileNames(std::string_view folder, std::vector<std::string>& names) const {
  ListChildren(folder, false, names);
}

void TStructuredStorage::FolderNames(std::string_view folder, std::vector<std::string>& names) const {
  ListChildren(folder, true, names);
}

int64_t TStructuredStorage::FileSize() const { return fd_ >= 0 ? SizeOfFd(fd_) : -1; }

// What Compact would gain: the file size less the slots, the current directory and the live files.
// After "a" with 10 bytes is written to an empty container, 134 - (96 + 24 + 10) = 4, the first
// directory's size.
int64_t TStructuredStorage::DeadBytes() const {
  if (fd_ < 0) return 0;
  uint64_t live = kDataStart + directorySize_;
  for (const auto& [name, e] : directory_) live += e.size;
  return FileSize() - static_cast<int64_t>(live);
}

// All live data is gathered in memory before it is written, so the call needs about that much
// memory. Files are packed one after another in directory order from byte 96.
void TStructuredStorage::Compact() {
  RequireWritable();
  // The live entries go into a fresh file beside this one, which then replaces it by a rename: an
  // interruption leaves either the old file or the complete new one under the name.
  TStructuredStorage fresh;
  // Outside the try block: the clean-up there removes the temporary file, which must not happen
  // when this call fails because another process holds it.
  fresh.CreateInPlace(fileName_ + ".compact");
  Directory next;
  uint64_t at = kDataStart;
  std::string data;
  try {
    for (const auto& [name, e] : directory_) {
      Entry copy = e;
      if (!e.folder) {
        // Raw bytes with their checksum: a damaged entry stays as damaged as it was, nothing more.
        std::string bytes(e.size, '\0');
        if (!ReadAt(fd_, bytes.data(), e.size, static_cast<int64_t>(e.offset))) Raise(kDamaged, fileName_ + ": " + name);
        copy.offset = at;
        at += e.size;
        data += bytes;
      }
      next.emplace(name, copy);
    }
    // Starts at 96, over the empty directory that CreateInPlace wrote; the new file is not under
    // the container's name yet.
    if (!WriteAt(fresh.fd_, data.data(), static_cast<int64_t>(data.size()), kDataStart))
      Raise(kIoError, LastOsErrorText());
    // Apply appends the directory right behind the packed data and continues this container's
    // numbering, so the compacted file carries the next sequence.
    fresh.dataEnd_ = at;
    fresh.sequence_ = sequence_;
    fresh.Apply(std::move(next), nullptr, {});
  } catch (...) {
    // The descriptor is closed before the file is removed; the original container has not been
    // touched and stays open.
    const std::string tempName = fresh.fileName_;
    fresh.Close();
    ::unlink(ToOsPath(tempName).c_str());
    throw;
  }
  ReplaceBy(fresh);
}

}  // namespace kx::platform
