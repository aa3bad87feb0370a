#include "storage/unitary_files.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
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
  if (LinkToEqualFile(ExtractFileName(name), source, target)) return;
  std::error_code ec;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) RaiseKxError(kCopyFailed);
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
