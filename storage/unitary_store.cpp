/*
 * Keeps object and list records in an append-only data file, with two index files giving the
 * position of the newest record of each identifier. WriteObject holds a record back in memory and
 * sets its index entry, and Commit appends a mark that closes the group. Checkpoint syncs the file
 * and moves the committed length in its head. At open, commits after that length are taken back by
 * their marks, the rest is cut, and an index that does not match the data version is rebuilt by a
 * scan. Optimize and CutToVersion write a new data file without the superseded records.
 */
#include "storage/unitary_store.h"

#include <algorithm>

#include "foundation/file_services.h"
#include "foundation/job_manager.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "storage/unitary_files.h"

namespace kx {

namespace {

// These offsets fill the data header exactly: 116 bytes, one length byte and 88 text bytes make
// 205. The marker is at 0, the version at 4 and the committed length at 8.
constexpr int64_t kDataReservedOffset = 16;
constexpr int64_t kDataTextLengthOffset = 116;
constexpr size_t kDataTextCapacity = 88;
// The index header is laid out the same way with other sizes: 112 bytes, one length byte and 100
// text bytes make 213. The version, record count and entry count take its first 12 bytes.
constexpr int64_t kDatTextLengthOffset = 112;
constexpr size_t kDatTextCapacity = 100;
// An identifier met in a scan of the data file whose index file would need more entries than this
// (or than the data file has bytes / 8, when larger) comes from damaged bytes.
constexpr int64_t kScanIndexFloor = int64_t(8) << 20;
// The rebuilds tell their progress sink of a step every this many records (and ask it whether to stop).
constexpr int64_t kRecordsPerStep = 500;
// Held-back writes go to their file once they grow past these (a commit writes them in any case).
constexpr size_t kPendingDataBytes = size_t(1) << 20;
constexpr size_t kPendingEntryBytes = size_t(64) << 10;

std::string DataFileText() { return std::string(kDataFileText) + std::to_string(kUnitaryMarker); }

// Gives a length byte followed by the text, padded with zeros to 1 + capacity bytes. The text must
// fit the capacity: a longer one would lengthen the string, and with it the header.
std::string HeaderText(std::string_view text, size_t capacity) {
  std::string s(1 + capacity, '\0');
  s[0] = char(text.size());
  s.replace(1, text.size(), text);
  return s;
}

std::string IndexFileName(const std::string& dataFileName, std::string_view name) {
  return ExtractFilePath(dataFileName) + std::string(name);
}

// A rewritten data file before it replaces the data file: the header of the current format, its
// committed length its size, a version no newer than the file it replaces, and every record a sound
// container of a possible identifier written at a version up to the file's.
void CheckDataReplacement(TFileStream& f, const std::string& dataFileName) {
  const int64_t size = f.GetSize();
  if (size < kUnitaryHeaderSize) RaiseKxErrorFmt("короче заголовка: %d байт"_cp, {size});
  if (ReadUInt32At(f, 0) != kUnitaryMarker) RaiseKxError("неверный маркер формата"_cp);
  const uint32_t version = ReadUInt32At(f, 4);
  const int64_t committed = ReadInt64At(f, 8);
  if (committed != size) RaiseKxErrorFmt("длина записей %d при размере %d"_cp, {committed, size});
  // The comparison needs a current file with a whole header. When there is none, as after a
  // replacement interrupted between its steps, the new file is judged on its own contents.
  if (FileExists(dataFileName) && GetFileSize64(dataFileName) >= kUnitaryHeaderSize) {
    TFileStream current(dataFileName, fmOpenRead);
    const uint32_t currentVersion = ReadUInt32At(current, 4);
    // A rewrite keeps the version or cuts to an earlier one, never to 0 (no data) unless it was 0.
    if (ReadUInt32At(current, 0) == kUnitaryMarker && (currentVersion < version || (version == 0 && currentVersion > 0)))
      RaiseKxErrorFmt("версия %d при версии файла данных %d"_cp, {version, currentVersion});
  }
  std::vector<uint8_t> buffer;
  for (int64_t pos = kUnitaryHeaderSize; pos < size;) {
    const uint32_t recordSize = ReadUnitaryRecord(f, pos, size, buffer);
    const uint32_t id = RecordHeaderWord(buffer.data(), recordSize, 0);
    // A commit mark has identifier 0, which IDToIndex refuses for data, so marks need this
    // exception. A mark keeps its version in the same header word as a record, so the version
    // limit below holds for both.
    const bool mark = IsCommitMark(buffer.data(), recordSize);
    if ((IDToIndex(id) == 0 && !mark) || RecordHeaderWord(buffer.data(), recordSize, kRecordVersionWord) > version)
      RaiseKxErrorFmt("запись на позиции %d"_cp, {pos});
    pos += recordSize;
  }
}

}  // namespace

std::string FreshDataFileHeader() {
  // The version stays 0 and the committed length equals the header's own size, so a new file has
  // no tail for CheckTail to examine.
  std::string h(kDataTextLengthOffset, '\0');
  EncodeFixed32(h.data(), kUnitaryMarker);
  EncodeFixed64(h.data() + 8, uint64_t(kUnitaryHeaderSize));
  EncodeFixed32(h.data() + kDataReservedOffset, kDataFormatCommitMarks);
  return h + HeaderText(DataFileText(), kDataTextCapacity);
}

// Builds a block that has the shape of a record, so that scans step over it by its size word like
// any other. Identifier 0 and the tag tell it from data; the version, CRC and length let
// WholeCommitsEnd prove that the records before it are complete.
void MakeCommitMark(uint8_t* mark, uint32_t version, uint32_t crc, int64_t length) {
  EncodeFixed32(mark, kCommitMarkSize | (uint32_t(100) << 24));  // a record container (type 100)
  EncodeFixed32(mark + 4, 0);
  EncodeFixed32(mark + 8, kCommitMarkSize - kObjectHeaderSize + 4);
  EncodeFixed32(mark + 12, 0);
  EncodeFixed32(mark + 16, kCommitMarkTag);
  EncodeFixed32(mark + 20, version);
  EncodeFixed32(mark + 24, crc);
  EncodeFixed64(mark + 28, uint64_t(length));
}

bool IsCommitMark(const uint8_t* record, uint32_t size) {
  return size == kCommitMarkSize && RecordHeaderWord(record, size, 0) == 0 &&
         RecordHeaderWord(record, size, 1) == kCommitMarkTag;
}

std::string FreshDatFileHeader() {
  return std::string(kDatTextLengthOffset, '\0') + HeaderText(kDatFileText, kDatTextCapacity);
}

// ---- TUnitaryDATFile ----

TUnitaryDATFile::~TUnitaryDATFile() {
  try {
    WritePending();
  } catch (const std::exception&) {
    // The index is rebuilt from the data file when its version says it may be behind.
  }
}

// The held-back entries are one unbroken run starting at the 1-based entry pendingFirst_. Entry n
// lies at kDatHeaderSize + 8 * (n - 1). With no file open the run is dropped.
void TUnitaryDATFile::WritePending() {
  if (pending_.empty()) return;
  if (file_) WriteAt(*file_, kDatHeaderSize + 8 * (int64_t(pendingFirst_) - 1), pending_.data(), pending_.size());
  pending_.clear();
}

void TUnitaryDATFile::Open() {
  if (!FileExists(name_) || GetFileSize64(name_) < kDatHeaderSize) {
    TFileStream f(name_, fmCreate);
    f.WriteString(FreshDatFileHeader());
    FlushFile(f);
  }
  // Entries still held back belong to the stream that the next line replaces.
  WritePending();
  file_ = std::make_unique<TFileStream>(name_, fmOpenReadWrite);
  size_ = file_->GetSize();
  ForgetEntries();
}

// The version doubles as a sign of a clean close: TUnitaryDAT::Open sets it to 0 for as long as
// the files are in use, and Close writes the real one.
uint32_t TUnitaryDATFile::ReadVersion() { return ReadUInt32At(*file_, 0); }
uint32_t TUnitaryDATFile::ReadRecordCount() { return ReadUInt32At(*file_, 4); }

void TUnitaryDATFile::WriteCounts(uint32_t version, uint32_t recordCount, uint32_t entries) {
  uint8_t b[12];
  EncodeFixed32(b, version);
  EncodeFixed32(b + 4, recordCount);
  EncodeFixed32(b + 8, entries);
  // Entries go out ahead of the counts, because the version in the header vouches for them.
  WritePending();
  WriteAt(*file_, 0, b, sizeof b);
}

void TUnitaryDATFile::CutToHeader() {
  pending_.clear();  // cut with the rest
  file_->SetSize(kDatHeaderSize);
  size_ = kDatHeaderSize;
  ForgetEntries();
}

// Counted from size_ and not from the file, since size_ already includes entries held back. A
// partial entry at the end is rounded away.
int64_t TUnitaryDATFile::Entries() { return std::max<int64_t>(0, (size_ - kDatHeaderSize) / 8); }

// Entries are numbered from 1, and position 0 means that no record exists. An index past the end
// gives the same 0, so callers need no range check of their own.
int64_t TUnitaryDATFile::GetEntry(uint32_t index) {
  if (index == 0) return 0;
  const int64_t at = kDatHeaderSize + 8 * (int64_t(index) - 1);
  if (at + 8 > size_) return 0;
  const size_t block = size_t((index - 1) / kEntriesPerBlock);
  if (block >= blockLoaded_.size() || !blockLoaded_[block]) LoadBlock(block);
  return entries_[index - 1];
}

void TUnitaryDATFile::LoadBlock(size_t block) {
  const int64_t first = int64_t(block) * kEntriesPerBlock;  // 0-based entry
  // The last block may be partly beyond the file. GetEntry has already checked that the wanted
  // entry lies inside, so at least one entry is read.
  const int64_t count = std::min<int64_t>(kEntriesPerBlock, Entries() - first);
  std::vector<uint8_t> bytes(size_t(count) * 8);
  WritePending();
  ReadAt(*file_, kDatHeaderSize + 8 * first, bytes.data(), bytes.size());
  // The table grows by whole blocks, so any index inside a loaded block can be used without
  // another size check.
  if (entries_.size() < size_t(first + kEntriesPerBlock)) entries_.resize(size_t(first + kEntriesPerBlock), 0);
  for (int64_t i = 0; i < count; ++i) entries_[size_t(first + i)] = int64_t(DecodeFixed64(bytes.data() + 8 * i));
  // Entries past the file's end read as 0, as the file will hold them when it grows to them.
  for (int64_t i = count; i < kEntriesPerBlock; ++i) entries_[size_t(first + i)] = 0;
  if (blockLoaded_.size() <= block) blockLoaded_.resize(block + 1, false);
  blockLoaded_[block] = true;
}

void TUnitaryDATFile::SetEntry(uint32_t index, int64_t position) {
  if (index == 0) RaiseKxErrorFmt(kBadRecordIdentifier, {index});
  const int64_t end = kDatHeaderSize + 8 * int64_t(index);
  // The write takes the file to the entry's end; entries it passes over read as zeros, as a longer size
  // would leave them.
  if (pending_.empty() || index != pendingFirst_ + pending_.size() / 8 || pending_.size() >= kPendingEntryBytes) {
    // A run grows only by the entry right after it. With pendingFirst_ 10 and 16 bytes held,
    // entries 10 and 11 are waiting and only 12 can join; any other index, a repeated 11 included,
    // writes the run out and starts a new one.
    WritePending();
    pendingFirst_ = index;
  }
  uint8_t b[8];
  EncodeFixed64(b, uint64_t(position));
  pending_.insert(pending_.end(), b, b + 8);
  if (size_ < end) size_ = end;
  const size_t block = size_t((index - 1) / kEntriesPerBlock);
  // A block already in memory must follow the change. One not yet loaded needs nothing, because
  // LoadBlock writes the held-back entries before it reads.
  if (block < blockLoaded_.size() && blockLoaded_[block]) entries_[index - 1] = position;
}

void TUnitaryDATFile::SetEntries(const std::vector<int64_t>& positions) {
  std::string bytes(positions.size() * 8, '\0');
  for (size_t i = 0; i < positions.size(); ++i) EncodeFixed64(bytes.data() + 8 * i, uint64_t(positions[i]));
  pending_.clear();  // every entry is replaced
  // Cutting first keeps the end of a longer old table from surviving behind a shorter new one.
  file_->SetSize(kDatHeaderSize);
  WriteAt(*file_, kDatHeaderSize, bytes.data(), bytes.size());
  size_ = kDatHeaderSize + int64_t(bytes.size());
  ForgetEntries();
}

std::vector<int64_t> TUnitaryDATFile::ReadEntries() {
  const int64_t n = Entries();
  std::string bytes(size_t(n) * 8, '\0');
  // Entries() counted the held-back entries too, so they must be in the file before that many are
  // read from it.
  WritePending();
  file_->SetPosition(kDatHeaderSize);
  file_->ReadBuffer(bytes.data(), int64_t(bytes.size()));
  std::vector<int64_t> positions(static_cast<size_t>(n));
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = int64_t(DecodeFixed64(bytes.data() + 8 * i));
  return positions;
}

void TUnitaryDATFile::Flush() {
  WritePending();
  FlushFile(*file_);
}

// ---- TUnitaryDAT ----

void TUnitaryDAT::Open(const TSysLog& log) {
  // While the store is open both index files carry version 0 on disk. If the program stops before
  // Close, the next open finds the 0 and discards the entries. The version read here is therefore
  // the one left by the last completed close.
  uint32_t versions[2];
  TUnitaryDATFile* files[2] = {&objects_, &lists_};
  for (int i = 0; i < 2; ++i) {
    TUnitaryDATFile& f = *files[i];
    f.Open();
    if (f.ReadVersion() == 0) {
      log.Write(std::string("Файл "_cp) + f.Name() + std::string(" не надежен => самоликведируется"_cp));
      f.CutToHeader();
    }
    // Read before the next line overwrites it with 0. The record count is kept, as
    // SetCountersFromIndex reads it back from the file.
    versions[i] = f.ReadVersion();
    f.WriteCounts(0, f.ReadRecordCount(), 0);
    f.Flush();
  }
  VersionRead = versions[0];
  // Both files are stamped with one version at close. Different values mean that they do not
  // describe the same state, so neither is used.
  if (versions[0] != versions[1]) {
    CutBoth();
    VersionRead = 0;
  }
}

void TUnitaryDAT::Close(uint32_t version, uint32_t recordCount) {
  const uint32_t entries = uint32_t(TotalEntries());
  for (TUnitaryDATFile* f : {&objects_, &lists_}) {
    if (!f->IsOpen()) continue;
    // The entries are synced before the version is written. In the other order an interruption
    // could leave a valid version over entries that never reached the disk.
    f->Flush();
    // Rebuilding is still set when a rebuild ended in an exception. Version 0 then makes the next
    // open discard the partial index.
    if (Rebuilding) f->WriteCounts(0, 0, 0);
    else f->WriteCounts(version, recordCount, entries);
    f->Flush();
    f->Close();
  }
}

// ---- TUnitaryStore ----

TUnitaryStore::TUnitaryStore(std::string dataFileName)
    : dataFileName_(std::move(dataFileName)),
      index_(IndexFileName(dataFileName_, "Objs.dat"), IndexFileName(dataFileName_, "Lists.dat")) {
  Open(true, NoProgress());
}

TUnitaryStore::~TUnitaryStore() {
  try {
    // The order matters: records first, then the head that covers them, and last the index stamped
    // with the same version. If a step throws, the index keeps its version 0 and is rebuilt at the
    // next open.
    WritePending();
    Checkpoint();
    index_.Close(DBVersion, uint32_t(RecordCount));
  } catch (const std::exception& e) {
    log_.Write(std::string("TUnitaryStore close: ") + e.what());
  }
  data_.reset();
}

// Writes the first 20 header bytes in one piece and leaves the text after them alone. The
// committed length is the file position up to which the records are known to belong to finished
// commits.
void TUnitaryStore::WriteHead(TFileStream& f, uint32_t marker, uint32_t version, int64_t committed) {
  uint8_t b[20];
  EncodeFixed32(b, marker);
  EncodeFixed32(b + 4, version);
  EncodeFixed64(b + 8, uint64_t(committed));
  EncodeFixed32(b + 16, kDataFormatCommitMarks);
  WriteAt(f, 0, b, sizeof b);
}

void TUnitaryStore::EnsureDataFileHeader() {
  // A file shorter than its header can hold no record, so it is given a fresh header in the same
  // way as a missing one.
  if (FileExists(dataFileName_) && GetFileSize64(dataFileName_) >= kUnitaryHeaderSize) return;
  TFileStream f(dataFileName_, FileExists(dataFileName_) ? fmOpenReadWrite : fmCreate);
  f.SetSize(kUnitaryHeaderSize);
  f.SetPosition(0);
  f.WriteString(FreshDataFileHeader());
  FlushFile(f);
}

void TUnitaryStore::OpenDataFile() {
  ForgetReadWindow();
  data_ = std::make_unique<TFileStream>(dataFileName_, fmOpenReadWrite);
  dataSize_ = data_->GetSize();
  marker_ = ReadUInt32At(*data_, 0);
  committed_ = ReadInt64At(*data_, 8);
  // Takes the end of the file for a commit boundary, so the file should be reopened when no record
  // has been written since the last mark. At open, CheckTail corrects the value when it finds a
  // tail.
  commitStart_ = dataSize_;
  commitCrc_ = 0;
}

void TUnitaryStore::Open(bool constructing, IProgressSink& progress) {
  if (constructing)
    CompleteReplacement(
        dataFileName_, [this](TFileStream& f) { CheckDataReplacement(f, dataFileName_); }, &log_);
  EnsureDataFileHeader();
  OpenDataFile();
  index_.Open(log_);
  if (marker_ != kUnitaryMarker) ConvertOldHeader();
  DBVersion = ReadUInt32At(*data_, 4);
  // Must run before the version comparison, because it can raise DBVersion by accepting commits
  // that the head does not cover yet. In that case it has also emptied the index, which leads to
  // the rebuild below.
  CheckTail();
  if (index_.VersionRead != DBVersion) index_.CutBoth();
  if (index_.BothEmpty()) {
    RebuildIndex(progress);
    // Closing stamps the rebuilt files with the version and the record count. The reopening marks
    // them as in use again, and SetCountersFromIndex then finds the count in the header.
    index_.Close(DBVersion, uint32_t(RecordCount));
    index_.Open(log_);
  }
  SetCountersFromIndex();
}

void TUnitaryStore::SetCountersFromIndex() {
  // Object identifiers rise and list identifiers fall. With 3 entries in each file the next object
  // is 4 and the next list is kFirstFreeIDL - 3. Entries without a record count too, so their
  // identifiers are not given out again.
  NextIDO = uint32_t(index_.Objects().Entries() + 1);
  NextIDL = uint32_t(int64_t(kFirstFreeIDL) - index_.Lists().Entries());
  RecordCount = int32_t(index_.Objects().ReadRecordCount());
}

void TUnitaryStore::ConvertOldHeader() {
  log_.Write("Файл ДАННЫХ будет конвертирован в новую версию..."_cp);
  try {
    // The old header has the version in its first word, where the marker now goes, so it is read
    // before WriteHead overwrites it.
    const uint32_t version = ReadUInt32At(*data_, 0);
    marker_ = kUnitaryMarker;
    // The old header gives no committed length, so the whole file is taken as committed.
    committed_ = dataSize_;
    WriteHead(*data_, marker_, version, committed_);
    const std::string rest = FreshDataFileHeader().substr(kDataReservedOffset);
    WriteAt(*data_, kDataReservedOffset, rest.data(), rest.size());
    FlushFile(*data_);
  } catch (const std::exception&) {
    log_.Write("Ошибка при конвертировании файла данных!"_cp);
    throw;
  }
  log_.Write("Файл данных успешно конвертирован."_cp);
}

void TUnitaryStore::CheckTail() {
  const int64_t size = data_->GetSize();
  if (size == committed_) return;
  // A committed length beyond the file, inside the header, or between two records is damage, not a
  // tail: cutting there would lose committed records (or grow the file from a damaged field).
  if (committed_ > size) RaiseKxError(kFileShorterThanHeader);
  if (committed_ < kUnitaryHeaderSize) RaiseDataDamaged();
  // Steps from record to record by their size words alone. The committed length is accepted only
  // if one of the steps lands exactly on it.
  for (int64_t pos = kUnitaryHeaderSize; pos != committed_;) {
    if (pos > committed_) RaiseDataDamaged();
    pos += ReadRecordSize(*data_, pos);
  }
  const int64_t kept = WholeCommitsEnd(size);
  ForgetReadWindow();
  // The index knows nothing of commits accepted from the tail and may name records about to be
  // cut, so it is emptied and Open rebuilds it.
  index_.CutBoth();
  if (kept < size) {
    log_.WriteFmt("Хвост файла данных ненадежен, отбраковывается %f байт"_cp, {double(size - kept)});
    data_->SetSize(kept);
  }
  dataSize_ = kept;
  commitStart_ = kept;
  commitCrc_ = 0;
  // Moves the head to the end of the accepted commits, with the version WholeCommitsEnd has set.
  // If none was accepted, commitStart_ equals committed_ and the head stays as it is.
  Checkpoint();
}

int64_t TUnitaryStore::WholeCommitsEnd(int64_t size) {
  // Reads on from the committed length and moves kept forward at each valid mark. Everything after
  // the last valid mark is left for the caller to cut. DBVersion is raised to the version of the
  // last accepted commit.
  int64_t kept = committed_;
  uint32_t version = DBVersion, crc = 0, taken = 0;
  for (int64_t pos = committed_; pos < size;) {
    uint32_t n = 0;
    try {
      n = ReadUnitaryRecord(*data_, pos, size, buffer_);
    } catch (const std::exception&) {
      break;  // a record not whole: the commit it belongs to never completed
    }
    const uint8_t* r = buffer_.data();
    if (IsCommitMark(r, n)) {
      // A mark counts if it has the next version and the CRC and length of the records since the
      // previous mark. After version 7 ending at 1000, records of 300 and 200 bytes put the mark
      // at 1500, and it must say version 8 and length 500. The first test keeps version + 1 from
      // wrapping to 0.
      if (version == UINT32_MAX || RecordHeaderWord(r, n, kRecordVersionWord) != version + 1 ||
          DecodeFixed32(r + 24) != crc || int64_t(DecodeFixed64(r + 28)) != pos - kept)
        break;
      ++version;
      ++taken;
      kept = pos + n;
      crc = 0;
    } else {
      crc = UnitaryCrc(crc, r, n);
    }
    pos += n;
  }
  if (taken > 0) log_.WriteFmt("Приняты изменения данных после контрольной точки: %d, версия данных %d"_cp, {taken, version});
  DBVersion = version;
  return kept;
}

void TUnitaryStore::WritePending() {
  // dataSize_ already includes the held-back bytes, so the file can be shorter than dataSize_
  // until they are written. Anything that reads the file directly has to call this first.
  if (pending_.empty()) return;
  WriteAt(*data_, pendingStart_, pending_.data(), pending_.size());
  pending_.clear();
}

uint32_t TUnitaryStore::ReadRecordAt(int64_t pos) {
  WritePending();
  return ReadUnitaryRecord(*data_, pos, dataSize_, buffer_);
}

TObjectPtr TUnitaryStore::ReadObject(uint32_t id) {
  int64_t pos = index_.GetEntry(id);
  if (pos == 0) return nullptr;
  uint32_t size = 0;
  bool compact = false;
  const uint8_t* record = nullptr;
  // The read through the window is the fast way. If it fails, the window is dropped and the record
  // is read once more straight from the file; an error there goes to the caller.
  try {
    record = ReadRecordAhead(pos, size, compact);
  } catch (const std::exception& e) {
    log_.Write(std::string("ReadObject: ") + e.what());
    ForgetReadWindow();
    pos = index_.GetEntry(id);
    size = ReadRecordAt(pos);
    record = buffer_.data();
    compact = false;
  }
  CheckRecordIdentifier(id, pos, record, size);
  // A record written compact (the usual one) was confirmed so by its check: one block copy.
  if (compact) return TObjectPtr(CopyCheckedCompactBlock(record, size));
  return TObjectPtr(CompactObjectCopy(reinterpret_cast<const TCell*>(record)));
}

const uint8_t* TUnitaryStore::ReadRecordAhead(int64_t pos, uint32_t& size, bool& compact) {
  if (pos < 0 || pos + 4 > dataSize_) throw EReadError("Stream read error");
  if (windowEnd_ > dataSize_) ForgetReadWindow();  // a cut the window did not hear of: never served
  // A read that starts at or shortly after the end of the previous one counts as sequential and
  // doubles the window: after 100000 bytes it asks for 200000, within the two limits. Any other
  // read starts again at kFirstReadAhead. This is worked out before FillWindow, which resets
  // lastReadEnd_.
  const bool following = lastReadEnd_ >= 0 && pos >= lastReadEnd_ && pos - lastReadEnd_ <= kMaxReadAhead;
  const int64_t ahead = following ? std::min(std::max(readAhead_ * 2, kFirstReadAhead), kMaxReadAhead) : kFirstReadAhead;
  if (pos < windowAt_ || pos + 4 > windowEnd_) FillWindow(pos, ahead);
  size = DecodeFixed32(window_.data() + (pos - windowAt_)) & 0xFFFFFF;
  if (size == 0) RaiseKxError(kObjSizeZero);
  if (pos + int64_t(size) > dataSize_) throw EReadError("Stream read error");
  // The size word was in the window but the record runs past its end. The refill starts at the
  // record and is at least as long as it, so the record lies in one piece.
  if (pos + int64_t(size) > windowEnd_) FillWindow(pos, std::max<int64_t>(ahead, size));
  // Points into the window, so it is good only until the next fill.
  const uint8_t* record = window_.data() + (pos - windowAt_);
  compact = CheckObjectBlock(record, size);
  lastReadEnd_ = pos + size;
  return record;
}

void TUnitaryStore::FillWindow(int64_t pos, int64_t length) {
  // Records held back for the commit are written first: the window is read from the file.
  WritePending();
  // Forgotten before the read, so that a failed read leaves an empty window and not new bytes
  // under old positions.
  ForgetReadWindow();
  length = std::min(length, dataSize_ - pos);
  if (int64_t(window_.size()) < length) window_.resize(size_t(length));
  ReadAt(*data_, pos, window_.data(), size_t(length));
  windowAt_ = pos;
  windowEnd_ = pos + length;
  readAhead_ = length;
}

void TUnitaryStore::ForgetReadWindow() {
  // An empty window makes the next read fill it, and the -1 makes that read count as not
  // sequential.
  windowAt_ = windowEnd_ = 0;
  lastReadEnd_ = -1;
}

void TUnitaryStore::CheckRecordIdentifier(uint32_t id, int64_t pos, const uint8_t* record, uint32_t size) {
  // An index entry pointing at another record (or at one of the right shape inside another) must never
  // hand out that record as the object asked for.
  const uint32_t stored = RecordHeaderWord(record, size, 0);
  if (stored == id) return;
  log_.WriteFmt("Запись на позиции %d принадлежит объекту %d, а не %d"_cp, {pos, stored, id});
  RaiseKxErrorFmt("%s: %d"_cp, {kObjectDamaged, id});
}

void TUnitaryStore::WriteObject(uint32_t id, const TCell* object) {
  if (IDToIndex(id) == 0) RaiseKxErrorFmt(kBadRecordIdentifier, {id});
  TCustomDataStore::WriteObject(id, object);
  TObjectPtr copy;
  const TCell* compact = object;
  if (!IsObjectCompact(object)) {
    copy.reset(CompactObjectCopy(object));
    compact = copy.get();
  }
  const uint32_t size = DecodeFixed32(compact) & 0xFFFFFF;
  // The record's position is the logical end of the file, held-back bytes included. An older
  // record of the same object stays where it is, and only the index entry moves on to the new one.
  const int64_t end = dataSize_;
  if (pending_.empty()) pendingStart_ = end;
  const auto* bytes = reinterpret_cast<const uint8_t*>(compact);
  pending_.insert(pending_.end(), bytes, bytes + size);
  commitCrc_ = UnitaryCrc(commitCrc_, compact, size);
  dataSize_ = end + size;
  index_.SetEntry(id, end);
  // Counts records written, not objects: an object saved three times adds 3. Optimize compares
  // this number with the entries of the index.
  ++RecordCount;
  // Records may reach the file before their commit this way. Without a mark after them they are
  // cut by CheckTail at the next open.
  if (pending_.size() >= kPendingDataBytes) WritePending();
}

void TUnitaryStore::Commit() {
  // Runs first because the mark takes DBVersion as this call leaves it, and WholeCommitsEnd
  // accepts only a version one above the last.
  TCustomDataStore::Commit();
  uint8_t mark[kCommitMarkSize];
  MakeCommitMark(mark, DBVersion, commitCrc_, dataSize_ - commitStart_);
  // The commit's records and its mark in one write.
  if (pending_.empty()) pendingStart_ = dataSize_;
  pending_.insert(pending_.end(), mark, mark + sizeof mark);
  WritePending();
  index_.WritePending();
  dataSize_ += kCommitMarkSize;
  commitStart_ = dataSize_;
  commitCrc_ = 0;
  // The head is not rewritten at each commit. Until enough bytes have gathered, a commit is found
  // again after an interruption by its mark.
  if (commitStart_ - committed_ >= kCheckpointBytes) Checkpoint();
}

void TUnitaryStore::Checkpoint() {
  if (data_) WritePending();
  // Records written after the last mark belong to no commit: the head never covers them.
  if (!data_ || commitStart_ == committed_) return;
  // The records are synced before the head that covers them, and the head is synced before
  // committed_ moves. Otherwise the head could reach the disk first and claim records that are not
  // there.
  SyncFileData(*data_);
  WriteHead(*data_, marker_, DBVersion, commitStart_);
  SyncFileData(*data_);
  committed_ = commitStart_;
}

void TUnitaryStore::Clear(IProgressSink& progress) {
  CheckCancelled(progress);
  // Also empties the buffer, so that no old record is written into the new file later.
  WritePending();
  TCustomDataStore::Clear(progress);
  ForgetReadWindow();
  // A file of no bytes is shorter than its header, so Open writes a fresh one. Closing the index
  // with version 0 makes the same Open cut its entries.
  data_->SetSize(0);
  data_.reset();
  progress.Step();
  index_.Close(0, 0);
  Open(false, progress);
}

void TUnitaryStore::CopyTo(const std::string& folder) {
  WritePending();
  ForgetReadWindow();
  // The file is closed for the copy and opened again whether the copy succeeds or throws, so the
  // store stays usable.
  data_.reset();
  try {
    CopyFileToFolder(dataFileName_, folder);
  } catch (...) {
    OpenDataFile();
    throw;
  }
  OpenDataFile();
}

void TUnitaryStore::Optimize(IProgressSink& progress) {
  WritePending();
  if (RecordCount <= 0) return;
  // Rewriting starts when fewer than 70% of the records can still be current. With 1000 records,
  // 690 entries lead to a rewrite and 700 do not. The test above also keeps the divisor from being
  // 0.
  if (double(index_.TotalEntries()) / double(RecordCount) >= 0.7) return;
  RebuildDataFile(-1, progress);
  // RebuildDataFile leaves the data file closed, so its callers open it again.
  OpenDataFile();
}

void TUnitaryStore::CutToVersion(int64_t version, IProgressSink& progress) {
  RebuildDataFile(version, progress);
  OpenDataFile();
  // The rewritten head holds the version that was cut to. The next identifiers are taken from the
  // rebuilt index, so those used only after that version become free again.
  DBVersion = ReadUInt32At(*data_, 4);
  NextIDO = uint32_t(index_.Objects().Entries() + 1);
  NextIDL = uint32_t(int64_t(kFirstFreeIDL) - index_.Lists().Entries());
}

void TUnitaryStore::CheckScannedIdentifier(uint32_t id, int64_t fileSize) {
  const int64_t index = IDToIndex(id);
  // RebuildIndex sizes its tables by the largest identifier, so one damaged word could ask for a
  // huge amount of memory. A small file allows an index up to 8388608; one of 80000000 bytes
  // allows up to 10000000.
  if (index == 0 || index > std::max(kScanIndexFloor, fileSize / 8)) RaiseDataDamaged();
}

template <class TVisit>
void TUnitaryStore::ScanRecords(TVisit&& visit) {
  // The file is read front to back in large chunks; a record is checked whole inside the chunk.
  constexpr size_t kChunk = 1 << 20;
  WritePending();
  const int64_t size = data_->GetSize();
  std::vector<uint8_t> chunk(kChunk);
  int64_t chunkStart = kUnitaryHeaderSize;  // file position of chunk[0]
  size_t filled = 0;
  for (int64_t pos = kUnitaryHeaderSize; pos < size;) {
    size_t at = size_t(pos - chunkStart);
    uint32_t recordSize = 0;
    try {
      // True when the size word or the record crosses the end of the chunk, and at the very start,
      // when nothing is loaded. In a full chunk of 1048576 bytes, a record of 1000 bytes at
      // 1048000 would end at 1049000, so the chunk is read again from that record.
      if (at + 4 > filled || at + (DecodeFixed32(chunk.data() + at) & 0xFFFFFF) > filled) {
        // Refill from the record's start, large enough for the record.
        chunkStart = pos;
        at = 0;
        const int64_t want = std::min<int64_t>(size - pos, int64_t(chunk.size()));
        data_->SetPosition(pos);
        data_->ReadBuffer(chunk.data(), want);
        filled = size_t(want);
        if (filled >= 4) {
          const uint32_t need = DecodeFixed32(chunk.data()) & 0xFFFFFF;
          // A record larger than the chunk makes the chunk grow. The stream already stands behind
          // the part that was read, so only the remainder is fetched.
          if (need > chunk.size() && pos + need <= size) {
            chunk.resize(need);
            data_->ReadBuffer(chunk.data() + filled, int64_t(need - filled));
            filled = need;
          }
        }
      }
      if (at + 4 > filled) throw EReadError("Stream read error");
      recordSize = DecodeFixed32(chunk.data() + at) & 0xFFFFFF;
      if (recordSize == 0) RaiseKxError(kObjSizeZero);
      if (at + recordSize > filled) throw EReadError("Stream read error");
      CheckObjectBlock(chunk.data() + at, recordSize);
    } catch (const std::exception& e) {
      log_.Write(std::string("Запись на позиции "_cp) + std::to_string(pos) + ": " + e.what());
      RaiseDataDamaged();
    }
    // Marks are checked like records but not passed on, so a visitor sees data records alone.
    if (!IsCommitMark(chunk.data() + at, recordSize)) visit(pos, chunk.data() + at, recordSize);
    pos += recordSize;
  }
}

void TUnitaryStore::RebuildIndex(IProgressSink& progress) {
  WritePending();
  // Stays set if the scan throws, which makes TUnitaryDAT::Close write version 0 over the
  // unfinished index.
  index_.Rebuilding = true;
  const uint64_t started = platform::Clock().TickMs();
  const int64_t size = data_->GetSize();
  TLongJob job(kRebuildIndexJobID, "Индексация"_cp, 0, 0, int32_t(std::min<int64_t>(size, INT32_MAX)));
  log_.Write("Пересборка DAT файлов..."_cp);
  try {
    index_.CutBoth();
    RecordCount = 0;
    // The entries of both kinds with the version of the record each names, written out at the end.
    struct TEntries {
      std::vector<int64_t> Positions;
      std::vector<uint32_t> Versions;
    } objects, lists;
    ScanRecords([&](int64_t pos, const uint8_t* record, uint32_t recordSize) {
      const uint32_t id = RecordHeaderWord(record, recordSize, 0);
      const uint32_t version = RecordHeaderWord(record, recordSize, kRecordVersionWord);
      CheckScannedIdentifier(id, size);
      if (job.IsTimeToReport(200)) job.SetProgress(int32_t(std::min<int64_t>(pos, INT32_MAX)), "");
      if (RecordCount % kRecordsPerStep == kRecordsPerStep - 1) progress.Step();
      if (++RecordCount % 50000 == 0) log_.Write("n=" + std::to_string(RecordCount));
      TEntries& e = IsObjectID(id) ? objects : lists;
      const size_t k = IDToIndex(id) - 1;
      if (e.Positions.size() <= k) {
        // The gaps this leaves hold 0, the sign of an identifier without a record.
        e.Positions.resize(k + 1, 0);
        e.Versions.resize(k + 1, 0);
      }
      // The record with the highest version wins, wherever it stands in the file. The test for
      // position 0 lets in a first record even when its version is 0.
      if (e.Positions[k] == 0 || e.Versions[k] < version) {
        e.Positions[k] = pos;
        e.Versions[k] = version;
      } else {
        log_.Write(kUnexplainedSituation1);
      }
    });
    index_.Objects().SetEntries(objects.Positions);
    index_.Lists().SetEntries(lists.Positions);
  } catch (const std::exception&) {
    log_.Write("Ошибка при пересборке DAT файлов!!!"_cp);
    throw;
  }
  log_.WriteFmt("Пересборка DAT файлов завершена за %d мсек"_cp, {int64_t(platform::Clock().TickMs() - started)});
  index_.Rebuilding = false;
}

void TUnitaryStore::RebuildDataFile(int64_t limit, IProgressSink& progress) {
  CheckCancelled(progress);
  if (data_) WritePending();
  // With DBVersion 10, a limit of 7 restricts the copy to records of version 7 or lower. A limit
  // of -1, 0 or 10 copies the newest record of each identifier.
  const bool restricting = limit > 0 && limit < int64_t(DBVersion);
  log_.Write("Пересборка файла данных ..."_cp);
  if (restricting) log_.Write("Задано ограничение ValidBDVersion = " + std::to_string(limit));
  const std::string tempName = TempFileName(dataFileName_);
  DeleteIfExists(tempName);

  const std::string tempObjects = TempFileName(index_.Objects().Name());
  const std::string tempLists = TempFileName(index_.Lists().Name());
  std::unique_ptr<TUnitaryDAT> tempIndex;
  if (restricting) {
    // The store's own index names the newest records, which may be above the limit. A temporary
    // index is filled in file order instead, so each entry ends at the last record within the
    // limit.
    tempIndex = std::make_unique<TUnitaryDAT>(tempObjects, tempLists);
    tempIndex->Objects().Open();
    tempIndex->Lists().Open();
    tempIndex->CutBoth();
    const int64_t size = data_->GetSize();
    ScanRecords([&](int64_t pos, const uint8_t* record, uint32_t recordSize) {
      const uint32_t id = RecordHeaderWord(record, recordSize, 0);
      CheckScannedIdentifier(id, size);
      if (RecordHeaderWord(record, recordSize, kRecordVersionWord) <= uint64_t(limit)) tempIndex->SetEntry(id, pos);
    });
    tempIndex->Close(uint32_t(limit), 0);
    tempIndex->Objects().Open();
    tempIndex->Lists().Open();
  } else {
    DeleteIfExists(tempObjects);
    DeleteIfExists(tempLists);
  }
  TUnitaryDAT& source = restricting ? *tempIndex : index_;

  {
    TFileStream out(tempName, fmCreate);
    out.WriteString(FreshDataFileHeader());
    const int64_t objectEntries = source.Objects().Entries();
    const int64_t listEntries = source.Lists().Entries();
    TLongJob job(kRebuildDataJobID, "Пересборка файлa данных"_cp, 0, 0,
                 int32_t(std::min<int64_t>(objectEntries + listEntries, INT32_MAX)));
    const int64_t size = data_->GetSize();
    std::string pending;  // written out in large pieces
    auto copyKind = [&](TUnitaryDATFile& file, bool objects, int64_t entries, int64_t jobBase) {
      const std::vector<int64_t> positions = file.ReadEntries();
      for (int64_t i = 1; i <= entries; ++i) {
        const int64_t pos = positions[size_t(i - 1)];
        if (pos != 0) {
          const uint32_t recordSize = ReadUnitaryRecord(*data_, pos, size, buffer_);
          CheckRecordIdentifier(IndexToID(objects, uint32_t(i)), pos, buffer_.data(), recordSize);
          // Records are copied in the order of their identifiers. Commit marks have no index entry
          // and are not carried over, so the new file relies on its committed length alone.
          pending.append(reinterpret_cast<const char*>(buffer_.data()), recordSize);
          if (pending.size() >= (1u << 20)) {
            out.WriteString(pending);
            pending.clear();
          }
        }
        if (i % 500 == 0) log_.Write("ID = " + std::to_string(i));
        if (i % kRecordsPerStep == 0) {
          progress.Step();
          CheckCancelled(progress);  // only the "tmp" file is written so far
        }
        if (job.IsTimeToReport(50)) job.SetProgress(int32_t(std::min<int64_t>(jobBase + i, INT32_MAX)), "");
      }
    };
    log_.Write("Объекты данных"_cp);
    copyKind(source.Objects(), true, objectEntries, 0);
    log_.Write("Списки данных"_cp);
    copyKind(source.Lists(), false, listEntries, objectEntries);
    // The last piece has to be out before the head is made, because the head takes the size of the
    // file as its committed length.
    out.WriteString(pending);

    log_.Write("Заголовки"_cp);
    uint8_t head[kUnitaryHeaderSize];
    data_->SetPosition(0);
    data_->ReadBuffer(head, kUnitaryHeaderSize);
    // Commits after the last checkpoint count: the version is the store's, not the head's.
    EncodeFixed32(head + 4, restricting ? uint32_t(limit) : DBVersion);
    EncodeFixed64(head + 8, uint64_t(out.GetSize()));
    EncodeFixed32(head + kDataReservedOffset, kDataFormatCommitMarks);
    WriteAt(out, 0, head, kUnitaryHeaderSize);
    // The new file is complete and synced before it takes the old one's place, and the end of this
    // block closes it for the renaming.
    FlushFile(out);
  }
  if (tempIndex) tempIndex->Close(uint32_t(limit), 0);

  ForgetReadWindow();
  data_.reset();
  // The entries hold positions in the old file. Emptying them before the replacement means that an
  // interruption leaves an index to be rebuilt and not one that points into the wrong file.
  index_.CutBoth();
  ReplaceFromTemp(dataFileName_);
  DeleteIfExists(tempObjects);
  DeleteIfExists(tempLists);
  progress.Step();
  OpenDataFile();
  // The index is built from the new file itself, so its positions and RecordCount match what was
  // really written. The data file is then closed again for the caller to open.
  RebuildIndex(progress);
  data_.reset();
}

}  // namespace kx
