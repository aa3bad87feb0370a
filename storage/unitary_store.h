#pragma once
// The unitary store: one append-only data file holding every version of every object back to back
// behind a 205-byte header, and two index files, "Objs.dat" and "Lists.dat" beside it, giving the
// position of each identifier's current record (layouts in doc/unitary_store.md).
//
// Durability: Commit appends a commit mark after the commit's records (its data version, the records'
// length and CRC) and syncs nothing: the caller's journal is what makes a transaction durable, and the
// repair rule replays from it what the data file lost. A checkpoint (at close, after the open took in
// a tail, and after kCheckpointBytes of commits) syncs the file, writes the head with the data version
// and the committed length, and syncs again. At open, whole commits after the committed length are
// taken in (records sound, mark matching them); the first that is not, and everything after it, is an
// unreliable tail that is cut. The index files carry their version only after a clean close (0 while open), so
// any other end makes the next open rebuild them from the data file. The data file is rewritten whole
// (RebuildDataFile) through the names with "tmp" and "new" appended; an interrupted replacement is
// completed by the next open.
//
// Positions are 64-bit throughout, so the data file may grow beyond 4 GiB.
// Not thread-safe: the caller serialises every call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "storage/data_store.h"
#include "storage/unitary_files.h"

namespace kx {

inline constexpr int64_t kDatHeaderSize = 213;
// The data file's format word at 16: records grouped in commits, each closed by a commit mark.
inline constexpr uint32_t kDataFormatCommitMarks = 1;
// A commit mark: a 36-byte container of identifier 0 whose header data is {0, "KXCM", data version,
// CRC-32 of the commit's records, their length (64 bits)}.
inline constexpr uint32_t kCommitMarkSize = 36;
inline constexpr uint32_t kCommitMarkTag = 0x4D43584B;  // "KXCM"
// Commits written since the last checkpoint that make a new one due.
inline constexpr int64_t kCheckpointBytes = int64_t(16) << 20;
// The object reads' window: the first fill and the longest.
inline constexpr int64_t kFirstReadAhead = 4096;
inline constexpr int64_t kMaxReadAhead = 128 * 1024;
inline constexpr std::string_view kDataFileText = "Kestro Vane Unitary Data Store Version = ";
inline constexpr std::string_view kDatFileText = "Kestro Vane DAT File";
inline constexpr std::string_view kRebuildIndexJobID = "{C665B2C0-796A-47C3-91E0-90D9824061EE}";
inline constexpr std::string_view kRebuildDataJobID = "{FB3EC0E4-B109-486F-A07E-0089542BA77D}";
inline constexpr std::string_view kUnexplainedSituation1 = "Необъяснимая ситуация 1"_cp;
inline constexpr std::string_view kBadRecordIdentifier = "Недопустимый идентификатор записи: %d"_cp;

// The 205 header bytes of a new data file (version 0, committed length 205).
std::string FreshDataFileHeader();
// The commit mark's bytes.
void MakeCommitMark(uint8_t* mark, uint32_t version, uint32_t crc, int64_t length);
// The record is a commit mark.
bool IsCommitMark(const uint8_t* record, uint32_t size);
// The 213 header bytes of a new index file.
std::string FreshDatFileHeader();

// One index file: entry k (1-based) at 213 + 8 (k - 1) holds the 64-bit position of the current record
// of the identifier with index k, 0 = none.
class TUnitaryDATFile {
 public:
  explicit TUnitaryDATFile(std::string name) : name_(std::move(name)) {}
  // Writes the entries still held back (a failure is swallowed: the index is rebuilt when unsure).
  ~TUnitaryDATFile();
  const std::string& Name() const { return name_; }
  // Creates a missing or short file with a fresh header and opens it.
  void Open();
  void Close() {
    WritePending();
    file_.reset();
  }
  bool IsOpen() const { return file_ != nullptr; }
  uint32_t ReadVersion();
  uint32_t ReadRecordCount();
  void WriteCounts(uint32_t version, uint32_t recordCount, uint32_t entries);
  void CutToHeader();
  int64_t Entries();
  // Beyond the end reads as 0.
  int64_t GetEntry(uint32_t index);
  // Extends the file with zeros to hold entry `index` first.
  // Consecutive entries are held back and written together: at the next entry out of their run, at
  // WritePending, and before the file is read, flushed, resized or closed.
  void SetEntry(uint32_t index, int64_t position);
  // Writes the entries held back by SetEntry.
  void WritePending();
  // Every entry: entry k is positions[k - 1].
  std::vector<int64_t> ReadEntries();
  // Replaces every entry: entry k takes positions[k - 1].
  void SetEntries(const std::vector<int64_t>& positions);
  void Flush();

 private:
  // Entries are read ahead a block at a time and kept: a loaded object's read then reads only its
  // record.
  static constexpr int64_t kEntriesPerBlock = 512;
  void ForgetEntries() {
    entries_.clear();
    blockLoaded_.clear();
  }
  void LoadBlock(size_t block);

  std::string name_;
  std::unique_ptr<TFileStream> file_;
  int64_t size_ = 0;  // the file's size, kept as it changes
  std::vector<int64_t> entries_;     // entry k at k - 1, valid in the loaded blocks
  std::vector<bool> blockLoaded_;
  uint32_t pendingFirst_ = 0;        // the index of the first entry held back
  std::vector<uint8_t> pending_;     // the held-back entries' bytes, consecutive from pendingFirst_
};

// The pair of index files.
class TUnitaryDAT {
 public:
  TUnitaryDAT(const std::string& objectsName, const std::string& listsName)
      : objects_(objectsName), lists_(listsName) {}
  // Opening step: unreliable files (version 0) are cut and logged, the version read, 0 written in its
  // place; two files with different versions are both cut and give version 0.
  void Open(const TSysLog& log);
  // Writes {version, count, entries of both} (zeros while rebuilding) and closes both.
  void Close(uint32_t version, uint32_t recordCount);
  TUnitaryDATFile& FileOf(uint32_t id) { return IsObjectID(id) ? objects_ : lists_; }
  TUnitaryDATFile& Objects() { return objects_; }
  TUnitaryDATFile& Lists() { return lists_; }
  int64_t GetEntry(uint32_t id) { return FileOf(id).GetEntry(IDToIndex(id)); }
  void SetEntry(uint32_t id, int64_t position) { FileOf(id).SetEntry(IDToIndex(id), position); }
  void WritePending() {
    objects_.WritePending();
    lists_.WritePending();
  }
  void CutBoth() {
    objects_.CutToHeader();
    lists_.CutToHeader();
  }
  bool BothEmpty() { return objects_.Entries() == 0 && lists_.Entries() == 0; }
  int64_t TotalEntries() { return objects_.Entries() + lists_.Entries(); }

  uint32_t VersionRead = 0;
  bool Rebuilding = false;

 private:
  TUnitaryDATFile objects_, lists_;
};

class TUnitaryStore : public TCustomDataStore {
 public:
  // Opens (and repairs) the store over the data file; the index files lie beside it.
  explicit TUnitaryStore(std::string dataFileName);
  // Closes the index pair with the version and the record count, then the data file.
  ~TUnitaryStore() override;

  TObjectPtr ReadObject(uint32_t id) override;
  void WriteObject(uint32_t id, const TCell* object) override;
  // Writes nothing: the last record stays readable.
  void DeleteObject(uint32_t) override {}
  void Commit() override;
  // Makes every commit so far durable in the data file itself: sync, head, sync (nothing when the head
  // already names the last commit).
  void Checkpoint();
  // Empties the data file and rebuilds the index pair. Cancelled before it starts, it changes nothing
  // (EAbort).
  void Clear(IProgressSink& progress) override;
  void CopyTo(const std::string& folder) override;
  void CutToVersion(int64_t version, IProgressSink& progress) override;
  void Optimize(IProgressSink& progress) override;

  // Rebuilds both index files from the data file (the current record of an identifier is the one with
  // the highest data version).
  void RebuildIndex(IProgressSink& progress);
  // Rewrites the data file with one record per identifier; a limit with 0 < limit < DBVersion keeps
  // only records written at versions up to it and makes it the file's version. Leaves the data file
  // closed. Cancelled while it copies the records, it stops with the data file and the index as they
  // were (EAbort); the half-written "tmp" file is passed over by the next open and the next rebuild.
  void RebuildDataFile(int64_t limit, IProgressSink& progress);

  const std::string& DataFileName() const { return dataFileName_; }
  int32_t RecordCount = 0;
  TUnitaryDAT& Index() { return index_; }

 private:
  void Open(bool constructing, IProgressSink& progress);
  void EnsureDataFileHeader();
  void OpenDataFile();
  void ConvertOldHeader();
  void CheckTail();
  // Takes in the whole commits after the committed length (up to `size`): their end, DBVersion the
  // version of the last.
  int64_t WholeCommitsEnd(int64_t size);
  void SetCountersFromIndex();
  void WriteHead(TFileStream& f, uint32_t marker, uint32_t version, int64_t committed);
  uint32_t ReadRecordAt(int64_t pos);
  // Writes the records held back by WriteObject (they stay held when the write fails, to be written
  // again at the next try). Every use of the data file other than WriteObject and Commit calls it first.
  void WritePending();
  // The record at `pos` (checked as a container) from the read window, which is filled from the file
  // when it does not hold the record whole; its size in `size`, in `compact` whether it is the compact
  // form. Valid until the next read.
  const uint8_t* ReadRecordAhead(int64_t pos, uint32_t& size, bool& compact);
  // Reads `length` bytes from `pos` (cut at the file's end) into the window.
  void FillWindow(int64_t pos, int64_t length);
  // Drops the window: every change of the file other than an append (a cut, a rewrite, a reopen)
  // calls it before anything is read again.
  void ForgetReadWindow();
  // Scans every record from the header on, calling visit(position, record bytes, size); a damaged
  // record shows the damaged-data message and raises.
  template <class TVisit>
  void ScanRecords(TVisit&& visit);
  // A record read for the identifier whose header names another raises "Объект поврежден: <id>".
  void CheckRecordIdentifier(uint32_t id, int64_t pos, const uint8_t* record, uint32_t size);
  // An identifier whose index is 0 or could not be a record's raises the damaged-data error.
  void CheckScannedIdentifier(uint32_t id, int64_t fileSize);

  std::string dataFileName_;
  TUnitaryDAT index_;
  std::unique_ptr<TFileStream> data_;
  std::vector<uint8_t> buffer_;
  int64_t dataSize_ = 0;  // the data file's size while it is open, kept as it changes
  uint32_t marker_ = kUnitaryMarker;
  int64_t committed_ = 0;     // the head's committed length: durable up to here
  int64_t commitStart_ = 0;   // the end of the last commit mark, where the next commit's records start
  uint32_t commitCrc_ = 0;    // of the records written since
  // Records written by WriteObject but not yet in the file: they lie at pendingStart_ .. dataSize_ and
  // go to the file in one write at the commit (or sooner when they grow past a bound).
  int64_t pendingStart_ = 0;
  std::vector<uint8_t> pending_;
  // Objects read in file order (an export or any walk over a class's list reads the objects created
  // together, whose records lie together) come from a window of the file read ahead: each read that
  // has to fill it reads twice as far as the last when it follows the record read before (up to
  // kMaxReadAhead), and one page otherwise. Appends land beyond the window's end, so they never
  // change what it holds.
  std::vector<uint8_t> window_;
  int64_t windowAt_ = 0, windowEnd_ = 0;  // the window holds the file's bytes [windowAt_, windowEnd_)
  int64_t lastReadEnd_ = -1;               // the end of the record read last (-1: none)
  int64_t readAhead_ = 0;                  // the length of the last fill
};

}  // namespace kx
