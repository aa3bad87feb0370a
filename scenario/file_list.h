#pragma once
// The client program's own files that clients keep in step with the application server: each entry
// names a file relative to its folder ("Client\Init" or "Client\Update"), with its size and MD5 digest.
// Names keep "\" between folders, as peers expect; the path layer converts at the operating system.
//
// Record form (numbered-field record): fields 1..n are the entries in order, each a record
//   1 STR  name
//   2 raw cell of exactly 16 bytes: the MD5 digest (missing: zero digest)
//   3 INT  size in bytes
//   4 BOOL init flag (missing: false)
// Records come from peers: a field of another type, an entry that is no record or a digest of another
// size raises "Список файлов: ..." and the list stays as it was (all or nothing).
//
// Text form: one line per entry, "%s %d %s" (name, decimal size, 32 upper-case hexadecimal digits),
// lines ending in CR LF; the init flag is not kept. Reading takes a line only when it matches
// "^(.+)\s([0-9]+)\s([0-9A-F]{32})$" (so names may hold blanks); a matching line whose size or digest
// does not convert is dropped and reading goes on.
//
// Two entries are equal when name (letter case counts), size and digest are equal; the init flag is not
// compared. Plain objects, one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/md5.h"
#include "foundation/text.h"

namespace kx {

class TObjMaker;

inline constexpr std::string_view kFileListNotRecord = "Список файлов: элемент %d не является записью"_cp;
inline constexpr std::string_view kFileListBadField = "Список файлов: элемент %d, поле %d неверного типа"_cp;
inline constexpr std::string_view kFileListBadDigest = "Список файлов: элемент %d, контрольная сумма не 16 байт"_cp;
inline constexpr std::string_view kFileListNoRecord = "Список файлов: нет записи"_cp;
inline constexpr std::string_view kFileListTooLarge = "Файл слишком велик: %s"_cp;
// The pattern a line of the text form must match.
inline constexpr std::string_view kFileListLinePattern = "^(.+)\\s([0-9]+)\\s([0-9A-F]{32})$";

class TFileInfo {
 public:
  TFileInfo() = default;
  TFileInfo(std::string name, const TMD5Digest& md5, int32_t size, bool init)
      : Name(std::move(name)), MD5(md5), Size(size), Init(init) {}

  // An entry named by the path, with the size and digest of the whole file (opened for reading; relative
  // paths from the working folder). Opening errors pass on; a file over 2 GB raises "Файл слишком велик".
  static std::unique_ptr<TFileInfo> CreateForFile(const std::string& path);

  // Name, size and digest; the init flag is not compared.
  bool IsEqual(const TFileInfo& other) const { return Name == other.Name && Size == other.Size && MD5 == other.MD5; }
  bool operator==(const TFileInfo& other) const { return IsEqual(other); }

  std::string Name;
  TMD5Digest MD5{};
  int32_t Size = 0;
  bool Init = false;
};

class TFileList {
 public:
  TFileList() = default;
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // 0-based; outside the list raises the index error.
  TFileInfo& GetItem(int32_t index) const;
  // The first entry with exactly that name; none when there is none.
  TFileInfo* Find(std::string_view name) const;
  // Takes the entry over; answers it.
  TFileInfo& Add(std::unique_ptr<TFileInfo> info);
  void Clear() { items_.clear(); }

  // Replaces the list by the record form at the maker's current record (see the header comment).
  // The maker is back at its level afterwards.
  void LoadFromRecord(TObjMaker& record);
  // The same from a record cell (checked first); none raises "Список файлов: нет записи".
  void LoadFromCell(const TCell* cell);
  // Writes the entries as fields 1..n of the maker's current record.
  void SaveToRecord(TObjMaker& record) const;
  // The record form as one cell (the caller owns it).
  PCell MakeCell() const;

  // Appends the entries of a text-form file. Opening errors pass on.
  void LoadFromText(const std::string& fileName);
  // The same from the text itself.
  void LoadFromTextContent(std::string_view text);
  // Writes the text form, replacing the file.
  void SaveToText(const std::string& fileName) const;
  std::string MakeText() const;

 private:
  std::vector<std::unique_ptr<TFileInfo>> items_;
};

// Appends an entry for every file under the folder, subfolders included: the name is the full path with
// every occurrence of the folder text removed (letter case counts) and then one leading "\" removed; the
// init flag is set as given. A missing or empty folder adds nothing.
void ScanClientFolder(const std::string& folder, TFileList& list, bool init);

}  // namespace kx
