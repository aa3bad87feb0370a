#include "storage/unitary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_io.h"

namespace kx {

std::string AsideFileName(const std::string& name, std::string_view what) {
  const platform::LocalDateTime t = platform::Clock().Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  const std::string base = name + std::string(what) + stamp;
  std::string aside = base;
  for (int n = 2; FileExists(aside); ++n) aside = base + "_" + std::to_string(n);
  return aside;
}

void CompleteReplacement(const std::string& name, const TReplacementCheck& check, const TSysLog* log) {
  const std::string replacement = ReplacementFileName(name);
  if (!FileExists(replacement)) return;
  if (check) {
    std::string why;
    try {
      TFileStream f(replacement, fmOpenRead);
      check(f);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (!why.empty()) {
      std::string text(kReplacementDamaged);
      text.append(replacement).append(" (").append(why).append(")");
      if (log) log->Write(text);
      // Without the file it was to replace, the damaged replacement is all there is: kept for a repair.
      if (!FileExists(name)) RaiseKxError(text);
      const std::string aside = AsideFileName(replacement, ".damaged_");
      if (!RenameFile(replacement, aside)) RaiseKxError(kNotRenameFile1);
      if (log) {
        std::string kept(kReplacementSetAside);
        kept.append(aside).append(kReplacementFileKept).append(name);
        log->Write(kept);
      }
      return;
    }
  }
  // A crash between the deletion and the rename leaves only the replacement: nothing to delete then.
  if (FileExists(name) && !DeleteFile(name)) RaiseKxError(kNotDelete);
  if (!RenameFile(replacement, name)) RaiseKxError(kNotRenameFile1);
}

void ReplaceFromTemp(const std::string& name) {
  if (!RenameFile(TempFileName(name), ReplacementFileName(name))) RaiseKxError(kNotRenameFile1);
  CompleteReplacement(name);
}

void DeleteIfExists(const std::string& name) {
  if (FileExists(name) && !DeleteFile(name)) RaiseKxError(kNotDeleteFile);
}

namespace {

thread_local const std::vector<std::string>* tCopyLinkFolders = nullptr;

// Both files readable and byte for byte the same (sizes compared by the caller).
bool SameFileBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  if (!fa) return false;
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  if (!fb) {
    std::fclose(fa);
    return false;
  }
  std::vector<char> ba(1 << 20), bb(1 << 20);
  bool same = true;
  for (;;) {
    const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
      same = false;
      break;
    }
    if (na < ba.size()) {
      same = std::ferror(fa) == 0 && std::ferror(fb) == 0 && std::feof(fa) != 0 && std::feof(fb) != 0;
      break;
    }
  }
  std::fclose(fa);
  std::fclose(fb);
  return same;
}

// Links target to an equal file of the same name in one of the scope's folders; false when none is
// found or the link cannot be made (another file system, a link count at its limit).
bool LinkToEqualFile(const std::string& fileName, const std::filesystem::path& source,
                     const std::filesystem::path& target) {
  if (!tCopyLinkFolders) return false;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(source, ec);
  if (ec) return false;
  for (const std::string& folder : *tCopyLinkFolders) {
    const std::filesystem::path candidate = platform::ToOsPath(JoinPath(folder, fileName));
    if (std::filesystem::equivalent(candidate, target, ec)) continue;
    ec.clear();
    if (!std::filesystem::is_regular_file(candidate, ec) || std::filesystem::file_size(candidate, ec) != size || ec)
      continue;
    if (!SameFileBytes(source, candidate)) continue;
    std::filesystem::remove(target, ec);
    ec.clear();
    std::filesystem::create_hard_link(candidate, target, ec);
    if (!ec) return true;
  }
  return false;
}

// The n-th piece of a file backed up in pieces, beside where the whole file would be.
std::filesystem::path PiecePath(const std::filesystem::path& folder, const std::string& fileName, int n) {
  char suffix[16] = "";  // n < 0: the whole file's own name
  if (n >= 0) std::snprintf(suffix, sizeof suffix, ".%04d", n);
  return folder / platform::Cp1251ToUtf8(fileName + suffix);
}

// Whether the file at `piece` holds exactly the bytes of `fd` from `at` on for its size.
bool PieceMatches(int fd, int64_t at, const std::filesystem::path& piece, uintmax_t size) {
  std::FILE* f = std::fopen(piece.c_str(), "rb");
  if (!f) return false;
  std::vector<char> a(1 << 20), b(1 << 20);
  bool same = true;
  for (uintmax_t done = 0; same && done < size;) {
    const size_t want = size_t(std::min<uintmax_t>(a.size(), size - done));
    if (std::fread(a.data(), 1, want, f) != want) {
      same = false;
      break;
    }
    size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd, b.data() + got, want - got, off_t(at + int64_t(done + got)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    same = got == want && std::memcmp(a.data(), b.data(), want) == 0;
    done += want;
  }
  std::fclose(f);
  return same;
}

// Copies `size` bytes of `fd` from `at` into a new file at `target`.
void CopyRange(int fd, int64_t at, int64_t size, const std::filesystem::path& target) {
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) RaiseKxError(kCopyFailed);
  std::vector<char> buf(1 << 20);
  bool ok = true;
  while (ok && size > 0) {
    const ssize_t n = ::pread(fd, buf.data(), size_t(std::min<int64_t>(int64_t(buf.size()), size)), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && std::fwrite(buf.data(), 1, size_t(n), out) == size_t(n);
    at += n;
    size -= n;
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok) RaiseKxError(kCopyFailed);
}

// Backs the file up in pieces (see TCopyLinkScope): the head, the pieces of the scope's backups that
// hold the file's next bytes linked in turn, then one piece of the bytes after them.
void CopyInPieces(const std::string& fileName, const std::filesystem::path& source, const std::filesystem::path& folder,
                  int64_t size) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseKxError(kCopyFailed);
  struct TFd {
    int fd;
    ~TFd() { ::close(fd); }
  } closer{fd};
  // The longest run of pieces one earlier backup holds equal to the file's bytes after its head.
  std::vector<std::filesystem::path> best;
  int64_t bestBytes = 0;
  std::set<std::pair<uintmax_t, int64_t>> checked;  // a piece (by inode) already found equal at a place
  std::error_code ec;
  for (const std::string& other : *tCopyLinkFolders) {
    const std::filesystem::path from = platform::ToOsPath(other);
    if (std::filesystem::equivalent(from, folder, ec)) continue;
    std::vector<std::filesystem::path> run;
    int64_t bytes = 0;
    for (int n = 1;; ++n) {
      const std::filesystem::path piece = PiecePath(from, fileName, n);
      struct stat st {};
      if (::stat(piece.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) break;
      const int64_t pieceSize = int64_t(st.st_size);
      if (pieceSize == 0 || kUnitaryHeaderSize + bytes + pieceSize > size) break;
      const std::pair<uintmax_t, int64_t> key{uintmax_t(st.st_ino), bytes};
      if (!checked.count(key)) {
        if (!PieceMatches(fd, kUnitaryHeaderSize + bytes, piece, uintmax_t(pieceSize))) break;
        checked.insert(key);
      }
      run.push_back(piece);
      bytes += pieceSize;
    }
    if (bytes > bestBytes) {
      best = std::move(run);
      bestBytes = bytes;
    }
  }
  // A small last piece is written again with the new bytes, so that every piece but the last stays
  // large and a file that grows a little at a time does not gather ever more pieces. A file whose
  // bytes are all in shared pieces links them all.
  while (!best.empty() && kUnitaryHeaderSize + bestBytes < size) {
    const int64_t last = int64_t(std::filesystem::file_size(best.back(), ec));
    if (ec || last >= kBackupPieceMerge) break;
    best.pop_back();
    bestBytes -= last;
  }
  ec.clear();
  std::filesystem::remove(PiecePath(folder, fileName, -1), ec);
  for (int n = 0; ec.clear(), std::filesystem::remove(PiecePath(folder, fileName, n), ec); ++n) {
  }
  CopyRange(fd, 0, kUnitaryHeaderSize, PiecePath(folder, fileName, 0));
  int n = 1;
  int64_t at = kUnitaryHeaderSize;
  for (const std::filesystem::path& piece : best) {
    const int64_t pieceSize = int64_t(std::filesystem::file_size(piece, ec));
    if (ec) RaiseKxError(kCopyFailed);
    std::filesystem::create_hard_link(piece, PiecePath(folder, fileName, n), ec);
    if (ec) CopyRange(fd, at, pieceSize, PiecePath(folder, fileName, n));  // another file system: copied
    ++n;
    at += pieceSize;
  }
  if (at < size) CopyRange(fd, at, size - at, PiecePath(folder, fileName, n));
}

}  // namespace

TCopyLinkScope::TCopyLinkScope(std::vector<std::string> folders) : folders_(std::move(folders)), outer_(tCopyLinkFolders) {
  tCopyLinkFolders = &folders_;
}

TCopyLinkScope::~TCopyLinkScope() { tCopyLinkFolders = outer_; }

const std::vector<std::string>* TCopyLinkScope::Current() { return tCopyLinkFolders; }

void CopyFileToFolder(const std::string& name, const std::string& folder) {
  ForceDirectories(folder);
  const std::filesystem::path source = platform::ToOsPath(name);
  const std::filesystem::path target = platform::ToOsPath(JoinPath(folder, ExtractFileName(name)));
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(source, ec);
  if (tCopyLinkFolders && !ec && int64_t(size) >= kBackupPiecesFrom) {
    CopyInPieces(ExtractFileName(name), source, platform::ToOsPath(folder), int64_t(size));
    return;
  }
  if (LinkToEqualFile(ExtractFileName(name), source, target)) return;
  ec.clear();
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) RaiseKxError(kCopyFailed);
}

void RestoreBackupFile(const std::string& folder, const std::string& fileName, const std::string& target) {
  const std::filesystem::path from = platform::ToOsPath(folder);
  const std::filesystem::path to = platform::ToOsPath(target);
  std::error_code ec;
  if (std::filesystem::is_regular_file(platform::ToOsPath(JoinPath(folder, fileName)), ec)) {
    std::filesystem::copy_file(platform::ToOsPath(JoinPath(folder, fileName)), to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) RaiseKxError(kCopyFailed);
    return;
  }
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) RaiseKxError(kCopyFailed);
  bool ok = std::filesystem::is_regular_file(PiecePath(from, fileName, 0), ec);
  std::vector<char> buf(1 << 20);
  for (int n = 0; ok; ++n) {
    std::FILE* in = std::fopen(PiecePath(from, fileName, n).c_str(), "rb");
    if (!in) break;
    for (size_t got; ok && (got = std::fread(buf.data(), 1, buf.size(), in)) > 0;) ok = std::fwrite(buf.data(), 1, got, out) == got;
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok) RaiseKxError(kCopyFailed);
}

void RaiseDataDamaged() { RaiseKxError(kDataDamaged); }

std::unique_ptr<TFileStream> OpenUnitaryFile(const std::string& name) {
  return std::make_unique<TFileStream>(name, FileExists(name) ? fmOpenReadWrite : fmCreate);
}

void FlushFile(TFileStream& f) {
  if (!f.Handle().Flush()) throw EWriteError("Stream write error");
}

void SyncFileData(TFileStream& f) {
  if (!f.Handle().SyncData()) throw EWriteError("Stream write error");
}

void ReadAt(TFileStream& f, int64_t pos, void* data, size_t size) {
  auto* to = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(f.Handle().Fd(), to, size, off_t(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EReadError("Stream read error");
    to += n;
    pos += n;
    size -= size_t(n);
  }
}

int64_t ReadInt64At(TFileStream& f, int64_t pos) {
  uint8_t b[8];
  ReadAt(f, pos, b, 8);
  return int64_t(DecodeFixed64(b));
}

uint32_t ReadUInt32At(TFileStream& f, int64_t pos) {
  uint8_t b[4];
  ReadAt(f, pos, b, 4);
  return DecodeFixed32(b);
}

void WriteAt(TFileStream& f, int64_t pos, const void* data, size_t size) {
  const auto* from = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(f.Handle().Fd(), from, size, off_t(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError("Stream write error");
    from += n;
    pos += n;
    size -= size_t(n);
  }
}

uint32_t UnitaryCrc(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt n = uInt(std::min<size_t>(size, 1u << 30));
    crc = uint32_t(crc32(crc, p, n));
    p += n;
    size -= n;
  }
  return crc;
}

uint32_t ReadRecordSize(TFileStream& f, int64_t pos) {
  const uint32_t size = ReadUInt32At(f, pos) & 0xFFFFFF;
  if (size == 0) RaiseKxError(kObjSizeZero);
  return size;
}

uint32_t ReadUnitaryRecord(TFileStream& f, int64_t pos, int64_t fileSize, std::vector<uint8_t>& buffer) {
  if (pos < 0 || pos + 4 > fileSize) throw EReadError("Stream read error");
  // One read takes the size word and, for most records, the whole record.
  constexpr int64_t kFirstRead = 4096;
  const int64_t first = std::min<int64_t>(fileSize - pos, kFirstRead);
  if (int64_t(buffer.size()) < first) buffer.resize(size_t(first));
  ReadAt(f, pos, buffer.data(), size_t(first));
  const uint32_t size = DecodeFixed32(buffer.data()) & 0xFFFFFF;
  if (size == 0) RaiseKxError(kObjSizeZero);
  if (pos + int64_t(size) > fileSize) throw EReadError("Stream read error");
  if (size > first) {
    if (buffer.size() < size) buffer.resize(size);
    ReadAt(f, pos + first, buffer.data() + first, size_t(size - first));
  }
  CheckObjectBlock(buffer.data(), size);
  return size;
}

uint32_t RecordHeaderWord(const uint8_t* record, uint32_t size, uint32_t n) {
  if (size < kObjectHeaderSize) return 0;
  const uint32_t headerCell = DecodeFixed32(record + kObjectHeaderCellOffset) & 0xFFFFFF;
  const uint32_t dataSize = headerCell >= 4 ? headerCell - 4 : 0;
  const uint64_t at = kObjectHeaderSize + uint64_t(n) * 4;
  if (uint64_t(n) * 4 + 4 > dataSize || at + 4 > size) return 0;
  return DecodeFixed32(record + at);
}

}  // namespace kx
