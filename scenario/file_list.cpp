/*
 * Builds, stores and exchanges lists of files described by name, size and MD5 digest. Entries come
 * from a folder scan, from a numbered-field record or from text lines, and all end up in one
 * vector of owned pointers. The two load forms treat bad input differently: the record reader
 * collects a fresh vector and swaps it in only at the end, while the text reader appends line by
 * line and passes over what it cannot use. Both writers walk the same vector in order, so entry
 * order survives a save and a load.
 */
#include "scenario/file_list.h"

#include <algorithm>
#include <climits>

#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/reg_expr.h"
#include "foundation/streams.h"
#include "foundation/string_tools.h"

namespace kx {

namespace {

constexpr std::string_view kFileListIndexError = "Индекс выходит за пределы списка"_cp;

// Field numbers of one entry record.
constexpr uint32_t kFileInfoName = 1, kFileInfoMD5 = 2, kFileInfoSize = 3, kFileInfoInit = 4;

// The cell of field `field` of entry `entry` when present; raises when its type is not `type`.
const TCell* FileListTypedField(const TObjMaker& record, int32_t entry, uint32_t field, uint8_t type) {
  // An absent field is no error here: the null goes back to the caller, which then decides on the
  // default.
  const TCell* cell = record.FindCell(field);
  if (cell && GetCellType(cell) != type)
    RaiseKxErrorFmt(kFileListBadField, {entry, static_cast<int32_t>(field)});
  return cell;
}

}  // namespace

// ---- TFileInfo ----

std::unique_ptr<TFileInfo> TFileInfo::CreateForFile(const std::string& path) {
  // Size and digest are taken from one open stream, so both describe the same opened file.
  TFileStream stream(path, fmOpenRead);
  const int64_t size = stream.GetSize();
  // Must precede the narrowing cast below: 2147483647 bytes still fits, one byte more raises, and
  // no time is spent on hashing such a file.
  if (size > INT32_MAX) RaiseKxErrorFmt(kFileListTooLarge, {path});
  auto info = std::make_unique<TFileInfo>();
  info->Name = path;
  info->Size = static_cast<int32_t>(size);
  info->MD5 = MD5OfStream(stream, size);
  return info;
}

// ---- TFileList ----

TFileInfo& TFileList::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) RaiseKxError(kFileListIndexError);
  return *items_[static_cast<size_t>(index)];
}

// Linear scan in list order. Add does not refuse a name already present, so of two entries with
// one name only the earlier is found here.
TFileInfo* TFileList::Find(std::string_view name) const {
  for (const auto& item : items_)
    if (item->Name == name) return item.get();
  return nullptr;
}

// The vector holds pointers, so growth moves only those: a reference answered here or by GetItem
// stays valid across later Adds, until the list is cleared, reloaded or destroyed.
TFileInfo& TFileList::Add(std::unique_ptr<TFileInfo> info) {
  items_.push_back(std::move(info));
  return *items_.back();
}

void TFileList::LoadFromRecord(TObjMaker& walker) {
  const uint32_t levels = walker.LevelCount();
  struct TBackToLevel {
    TObjMaker& Maker;
    uint32_t Levels;
    // Runs on exceptions too. If entry 3 raises after Enter, the maker stands one level deeper
    // than at the start and exactly that one is left; after a normal run the difference is 0.
    ~TBackToLevel() { Maker.LeaveLevels(Maker.LevelCount() - Levels); }
  } back{walker, levels};
  std::vector<std::unique_ptr<TFileInfo>> read;
  const uint32_t count = walker.GetFieldCount(0);
  for (uint32_t field = 1; field <= count; ++field) {
    const int32_t entry = static_cast<int32_t>(field);
    if (!walker.IsNode(field)) RaiseKxErrorFmt(kFileListNotRecord, {entry});
    walker.Enter(field);
    auto info = std::make_unique<TFileInfo>();
    info->Name = ReadStrCell(FileListTypedField(walker, entry, kFileInfoName, CELL_STR));
    if (const TCell* md5 = FileListTypedField(walker, entry, kFileInfoMD5, CELL_NONE)) {
      // The length is checked before the copy, which always reads 16 bytes and would run past the
      // end of a shorter cell.
      if (GetCellDataSize(md5) != info->MD5.size()) RaiseKxErrorFmt(kFileListBadDigest, {entry});
      std::copy_n(GetCellData(md5), info->MD5.size(), info->MD5.begin());
    }
    const TCell* size = FileListTypedField(walker, entry, kFileInfoSize, CELL_INT);
    if (size && GetCellDataSize(size) != 4) RaiseKxErrorFmt(kFileListBadField, {entry, static_cast<int32_t>(kFileInfoSize)});
    info->Size = ReadIntCell(size);
    info->Init = ReadBoolCell(FileListTypedField(walker, entry, kFileInfoInit, CELL_BOOL), false);
    walker.Leave();
    read.push_back(std::move(info));
  }
  // Reached only when every entry was read; any raise above discards the local vector instead.
  items_ = std::move(read);
}

void TFileList::LoadFromCell(const TCell* cell) {
  if (!cell) RaiseKxError(kFileListNoRecord);
  // The block is checked before a maker walks it, since the walk relies on its structure.
  CheckObjectBlock(cell, GetCellSize(cell));
  TObjMaker record(const_cast<PCell>(cell), false);
  LoadFromRecord(record);
}

void TFileList::SaveToRecord(TObjMaker& record) const {
  uint32_t field = 0;
  for (const auto& item : items_) {
    // Pre-increment makes the first entry field 1. Enter and Leave bracket each entry so that its
    // four fields land in its own record, not beside it.
    record.Enter(++field);
    record.SetStr(kFileInfoName, item->Name);
    record.SetCell(kFileInfoMD5, CreateCell(CELL_NONE, item->MD5.data(), item->MD5.size()));
    record.SetInt(kFileInfoSize, item->Size);
    record.SetBool(kFileInfoInit, item->Init);
    record.Leave();
  }
}

PCell TFileList::MakeCell() const {
  TObjMaker record;
  SaveToRecord(record);
  return record.ExtractObject(true);
}

void TFileList::LoadFromText(const std::string& fileName) {
  TMemoryStream content;
  content.LoadFromFile(fileName);
  LoadFromTextContent(content.View());
}

void TFileList::LoadFromTextContent(std::string_view text) {
  TRegExpr line(kFileListLinePattern);
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a line end runs to the end of the text; start then becomes size + 1 and
    // the loop stops.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view current = text.substr(start, end - start);
    // CR LF, LF and a lone CR each end a line.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // The size and digest are anchored at the line's end, so "my file 1.txt 120 <digest>" gives
    // the name "my file 1.txt" and size 120. Blank lines do not match and are skipped.
    if (!line.Exec(current)) continue;
    try {
      // Both conversions come before Add, so a failing line leaves no half-filled entry behind.
      const int32_t size = StrToInt(line.Match(2));
      const TMD5Digest md5 = HexToDigest(line.Match(3));
      Add(std::make_unique<TFileInfo>(line.Match(1), md5, size, false));
    } catch (const EKxException&) {
      // A line whose size or digest does not convert is dropped; the others still count.
    }
  }
}

std::string TFileList::MakeText() const {
  std::string text;
  for (const auto& item : items_)
    text += item->Name + ' ' + std::to_string(item->Size) + ' ' + DigestToHex(item->MD5) + "\r\n";
  return text;
}

void TFileList::SaveToText(const std::string& fileName) const {
  // The text is complete before the file is opened for replacement, so a failure while building it
  // leaves the old file alone.
  const std::string text = MakeText();
  TFileStream stream(fileName, fmCreate);
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// ---- scanning ----

void ScanClientFolder(const std::string& folder, TFileList& list, bool init) {
  TStringVector files;
  // "*" rather than "*.*": on this system a file name needs no dot to be a file.
  FindFilesByMask(JoinPath(folder, "*"), true, files);
  for (const std::string& path : files) {
    // Needs the path as found, so the name is shortened only afterwards. A file that cannot be
    // opened or is too large ends the scan with its error; entries added before it stay in the
    // list.
    std::unique_ptr<TFileInfo> info = TFileInfo::CreateForFile(path);
    std::string name = path;
    if (!folder.empty())
      for (size_t at = name.find(folder); at != std::string::npos; at = name.find(folder, at))
        name.erase(at, folder.size());
    // Peers expect "\" between folders, whatever separator the path layer used.
    std::replace(name.begin(), name.end(), '/', '\\');
    // Removing the folder text leaves the separator in front: with folder "Client/Init",
    // "Client/Init/sub/a.txt" becomes "\sub\a.txt" and here "sub\a.txt". It runs after the
    // replacement, so testing for one separator is enough.
    if (!name.empty() && name.front() == '\\') name.erase(0, 1);
    info->Name = std::move(name);
    info->Init = init;
    list.Add(std::move(info));
  }
}

}  // namespace kx
