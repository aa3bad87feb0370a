#pragma once
// What the unitary data file and the unitary transaction journal share: records (compacted object
// containers written back to back from offset 205, doc/unitary_store.md), their reading with every size
// checked against the file, the "tmp" -> "new" -> file replacement of a file rewritten whole, the copy
// of a file into a folder and the damaged-data report.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/streams.h"
#include "foundation/sys_log.h"

namespace kx {

inline constexpr int64_t kUnitaryHeaderSize = 205;  // records start here in both files
inline constexpr uint32_t kUnitaryMarker = 0xFFFFFFFF;  // the format marker of the current format

inline constexpr std::string_view kObjSizeZero = "ObjSize = 0";
inline constexpr std::string_view kFileShorterThanHeader = "DataFile.Size < ANewSize";
inline constexpr std::string_view kNotDelete = "not Delete";
inline constexpr std::string_view kNotRenameFile1 = "not RenameFile 1";
inline constexpr std::string_view kNotDeleteFile = "not DeleteFile";
inline constexpr std::string_view kCopyFailed = "не удалось копировать файл"_cp;
inline constexpr std::string_view kReplacementDamaged = "Файл замены поврежден: "_cp;
inline constexpr std::string_view kReplacementSetAside = "Отложен как "_cp;
inline constexpr std::string_view kReplacementFileKept = ", файл сохранен: "_cp;
inline constexpr std::string_view kDataDamaged = "Данные повреждены. Воспользуйтесь архивом."_cp;

// The file rewritten whole goes through these two names beside it.
inline std::string TempFileName(const std::string& name) { return name + "tmp"; }
inline std::string ReplacementFileName(const std::string& name) { return name + "new"; }

// Checks a replacement file whole before it may take the file's place; raises when it is not.
using TReplacementCheck = std::function<void(TFileStream& replacement)>;

// Finishes a replacement a crash interrupted: when the replacement file exists, the file is deleted
// (when present; "not Delete" when that fails) and the replacement renamed to it ("not RenameFile 1").
// With a check, the replacement is checked first and nothing is deleted unless it passes: a damaged
// replacement is renamed aside to "<replacement>.damaged_<yyyymmdd_hhnnss>" and logged, and the file
// stays; with no file to keep, the damage is raised and the replacement stays where it is.
void CompleteReplacement(const std::string& name, const TReplacementCheck& check = {}, const TSysLog* log = nullptr);
// A name beside the file for bytes set aside: "<name><what><yyyymmdd_hhnnss>", "_2", "_3"... appended
// while taken.
std::string AsideFileName(const std::string& name, std::string_view what);
// Renames the temporary file to the replacement file and completes the replacement.
void ReplaceFromTemp(const std::string& name);
// Deletes the file when it exists; "not DeleteFile" when that fails.
void DeleteIfExists(const std::string& name);
// Creates the folder with its parents and copies the file into it under its own name, replacing a copy
// there; "не удалось копировать файл" when that fails.
void CopyFileToFolder(const std::string& name, const std::string& folder);

// While one lives on this thread, CopyFileToFolder first looks in the named folders, in order, for a file
// of the same name, size and bytes, and makes the copy a hard link to the first it finds instead of
// writing the bytes again (a copy still when the link fails). The automatic backups name the backups
// before them: a file unchanged since the last backup then takes no room in the next. Linked files must
// never be changed in place, which holds for backups: nothing writes into one once it is made.
//
// A file of kBackupPiecesFrom bytes or more is copied in pieces instead, for the store's files only grow
// at their end after their head: "<name>.0000" holds its first 205 bytes (the head), "<name>.0001" on
// the bytes after it, and the file is the pieces joined in order (RestoreBackupFile; `cat <name>.???? >
// <name>`). The pieces "<name>.0001", "<name>.0002"... of the named folder whose run is the longest
// found equal to the file's bytes after its head are linked, and only the bytes after them are copied,
// into one more piece; a last shared piece under kBackupPieceMerge bytes is copied again with them, so
// every piece but the last stays large. A backup after a commit then takes the room of what the
// commits added, not of the whole store again. Every backup still holds all its bytes (its own links):
// any of them may be deleted without harm to the others.
class TCopyLinkScope;
inline constexpr int64_t kBackupPiecesFrom = int64_t(1) << 20;
inline constexpr int64_t kBackupPieceMerge = int64_t(8) << 20;
// Writes the file a backup folder holds under `fileName`, whole or in pieces, to `target`; "не удалось
// копировать файл" when the folder holds neither or a read or write fails.
void RestoreBackupFile(const std::string& folder, const std::string& fileName, const std::string& target);

class TCopyLinkScope {
 public:
  explicit TCopyLinkScope(std::vector<std::string> folders);
  ~TCopyLinkScope();
  TCopyLinkScope(const TCopyLinkScope&) = delete;
  TCopyLinkScope& operator=(const TCopyLinkScope&) = delete;
  // The folders of the scope that lives on this thread (none without one).
  static const std::vector<std::string>* Current();

 private:
  std::vector<std::string> folders_;
  const std::vector<std::string>* outer_;
};

// Raises "Данные повреждены. Воспользуйтесь архивом." (the program shows it to the user).
[[noreturn]] void RaiseDataDamaged();

// Opens the file for reading and writing, creating it when missing.
std::unique_ptr<TFileStream> OpenUnitaryFile(const std::string& name);
void FlushFile(TFileStream& f);
// Makes the file's bytes and its size durable (not its times): what a commit needs.
void SyncFileData(TFileStream& f);
// Positioned reads and writes (the stream's position is neither used nor moved). A read short of
// `size` bytes raises the stream's read error, a failed write its write error.
void ReadAt(TFileStream& f, int64_t pos, void* data, size_t size);
int64_t ReadInt64At(TFileStream& f, int64_t pos);
uint32_t ReadUInt32At(TFileStream& f, int64_t pos);
void WriteAt(TFileStream& f, int64_t pos, const void* data, size_t size);
// The CRC-32 (zlib's) of the bytes, continuing from `crc` (0 to start).
uint32_t UnitaryCrc(uint32_t crc, const void* data, size_t size);

// Reads the record at the position into the buffer (grown when smaller, never shrunk) and answers its
// size. Size 0 raises "ObjSize = 0"; a record reaching past `fileSize` raises the stream's read error;
// bytes that are no well-formed container raise "Объект поврежден". Nothing outside the file is read.
uint32_t ReadUnitaryRecord(TFileStream& f, int64_t pos, int64_t fileSize, std::vector<uint8_t>& buffer);
// The size word of the record at the position (low 24 bits), without reading the rest.
uint32_t ReadRecordSize(TFileStream& f, int64_t pos);
// The n-th 32-bit word of a record's header data, 0 when the header data is shorter.
uint32_t RecordHeaderWord(const uint8_t* record, uint32_t size, uint32_t n);

}  // namespace kx
