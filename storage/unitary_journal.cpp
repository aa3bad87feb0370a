#include "storage/unitary_journal.h"

#include <algorithm>

#include "foundation/file_services.h"
#include "objmodel/obj_service.h"
#include "platform/byte_order.h"
#include "storage/journal_parts.h"
#include "storage/unitary_files.h"

namespace kx {

namespace {
constexpr int64_t kJournalTextLengthOffset = 112;
constexpr size_t kJournalTextCapacity = 92;
// The head after an append: {last position, check tag, CRC-32 of the last record, position of the
// record before it} at 4, 12, 16 and 20. Without the tag (a head written otherwise) the head alone
// counts, as in journals written before the check.
constexpr int64_t kJournalHeadSize = 24;
constexpr uint32_t kJournalCheckTag = 0x314A584B;  // "KXJ1"
// The same head in a journal whose file may run past its last record with written zero bytes: appends
// go into space allocated in steps, so their one sync writes no change of the file's size.
constexpr uint32_t kJournalAllocatedTag = 0x324A584B;  // "KXJ2"
// A step of allocation is the file's own size, between these bounds, so a small journal allocates little.
constexpr int64_t kUnitaryAllocFirstStep = 64 * 1024;
constexpr int64_t kUnitaryAllocMaxStep = 1024 * 1024;

bool UnitaryTailIsZero(TFileStream& f, int64_t from, int64_t to) {
  std::string chunk;
  for (int64_t at = from; at < to; at += int64_t(chunk.size())) {
    chunk.resize(size_t(std::min<int64_t>(to - at, 64 * 1024)));
    ReadAt(f, at, chunk.data(), chunk.size());
    if (chunk.find_first_not_of('\0') != std::string::npos) return false;
  }
  return true;
}

std::string JournalHeader(int64_t lastPosition, std::string_view text) {
  std::string h(kJournalTextLengthOffset, '\0');
  EncodeFixed32(h.data(), kUnitaryMarker);
  EncodeFixed64(h.data() + 4, uint64_t(lastPosition));
  std::string t(1 + kJournalTextCapacity, '\0');
  t[0] = char(text.size());
  t.replace(1, text.size(), text);
  return h + t;
}
// A rewritten journal before it replaces the journal: the header of the current format, every record
// a sound container, identifiers rising by one, and the head naming the last record (0 for none).
void CheckJournalReplacement(TFileStream& f) {
  const int64_t size = f.GetSize();
  if (size < kUnitaryHeaderSize) RaiseKxErrorFmt("короче заголовка: %d байт"_cp, {size});
  if (ReadUInt32At(f, 0) != kUnitaryMarker) RaiseKxError("неверный маркер формата"_cp);
  const int64_t head = ReadInt64At(f, 4);
  std::vector<uint8_t> buffer;
  int64_t last = 0;
  uint32_t previous = 0;
  for (int64_t pos = kUnitaryHeaderSize; pos < size;) {
    const uint32_t recordSize = ReadUnitaryRecord(f, pos, size, buffer);
    const uint32_t id = RecordHeaderWord(buffer.data(), recordSize, 0);
    if (id == 0 || (last != 0 && id != previous + 1)) RaiseKxErrorFmt("запись на позиции %d"_cp, {pos});
    previous = id;
    last = pos;
    pos += recordSize;
  }
  if (head != last) RaiseKxErrorFmt("последняя запись на позиции %d, а не %d"_cp, {last, head});
}

}  // namespace

std::string FreshJournalHeader() { return JournalHeader(0, kJournalFileText); }

void TCustomTransactionStore::AppendTransaction(uint32_t id, const TCell* record, bool) {
  ++RecordsAppended;
  BytesAppended += int64_t(GetObjectTotalSize(record));
  LastAppendedID = id;
}

TUnitaryTransactStore::TUnitaryTransactStore(std::string fileName) : fileName_(std::move(fileName)) {
  Open(true, true);
}

void TUnitaryTransactStore::Open(bool constructing, bool checks) {
  if (constructing) CompleteReplacement(fileName_, CheckJournalReplacement, &log_);
  if (!FileExists(fileName_) || GetFileSize64(fileName_) < kUnitaryHeaderSize) {
    TFileStream f(fileName_, FileExists(fileName_) ? fmOpenReadWrite : fmCreate);
    f.SetSize(kUnitaryHeaderSize);
    f.SetPosition(0);
    f.WriteString(FreshJournalHeader());
    FlushFile(f);
  }
  file_ = std::make_unique<TFileStream>(fileName_, fmOpenReadWrite);
  allocated_ = file_->GetSize();
  ForgetPositions();
  // Reopened after a copy: the tail was cut before, and the end found at the first open holds.
  if (!checks) return;
  end_ = allocated_;
  if (ReadUInt32At(*file_, 0) != kUnitaryMarker) ConvertOldHeader();
  CheckTail();
}

void TUnitaryTransactStore::FlushLast() { SyncFileData(*file_); }

int64_t TUnitaryTransactStore::LastRecordPosition() { return ReadInt64At(*file_, 4); }

void TUnitaryTransactStore::WriteLastPosition(int64_t pos) {
  uint8_t b[kJournalHeadSize] = {};
  EncodeFixed64(b, uint64_t(pos));
  WriteAt(*file_, 4, b, sizeof b);
}

uint32_t TUnitaryTransactStore::ReadRecordAt(int64_t pos) { return ReadUnitaryRecord(*file_, pos, end_, buffer_); }

TUnitaryTransactStore::~TUnitaryTransactStore() {
  try {
    CutUnusedTail();
  } catch (const std::exception&) {
    // The zero tail stays; the next open finds the end by the head.
  }
}

void TUnitaryTransactStore::CutUnusedTail() {
  if (!file_ || allocated_ <= end_) return;
  file_->SetSize(end_);
  allocated_ = end_;
  SyncFileData(*file_);
}

void TUnitaryTransactStore::Reserve(int64_t need) {
  if (allocated_ >= need) return;
  // Written zeros, not a reserved range: the disk then counts the space as written, and a later sync of
  // a record inside it changes no file size.
  const int64_t step = std::clamp(allocated_, kUnitaryAllocFirstStep, kUnitaryAllocMaxStep);
  const int64_t total = (need + step - 1) / step * step;
  static const std::string zeros(64 * 1024, '\0');
  for (int64_t pos = allocated_; pos < total;) {
    const int64_t n = std::min<int64_t>(int64_t(zeros.size()), total - pos);
    WriteAt(*file_, pos, zeros.data(), size_t(n));
    pos += n;
  }
  allocated_ = total;
}

void TUnitaryTransactStore::ConvertOldHeader() {
  log_.Write("Файл транзакций будет конвертирован в новую версию..."_cp);
  try {
    // Records that do not fit wholly end the walk: the tail check cuts them.
    const int64_t size = file_->GetSize();
    int64_t last = kUnitaryHeaderSize;
    for (int64_t pos = kUnitaryHeaderSize; pos + 4 <= size;) {
      const uint32_t recordSize = ReadUInt32At(*file_, pos) & 0xFFFFFF;
      if (recordSize == 0 || pos + recordSize > size) break;
      last = pos;
      pos += recordSize;
    }
    const std::string header = JournalHeader(last, std::string(kJournalFileText) + " Version = " + std::to_string(last));
    WriteAt(*file_, 0, header.data(), header.size());
    FlushFile(*file_);
  } catch (const std::exception&) {
    log_.Write("Ошибка при конвертировании файла транзакций!"_cp);
    throw;
  }
  log_.Write("Файл транзакций успешно конвертирован."_cp);
}

bool TUnitaryTransactStore::LastRecordChecks(int64_t p, int64_t size) {
  if (p < kUnitaryHeaderSize || p >= size) return false;
  try {
    const uint32_t recordSize = ReadRecordAt(p);
    return p + recordSize <= size && UnitaryCrc(0, buffer_.data(), recordSize) == ReadUInt32At(*file_, 16);
  } catch (const std::exception&) {
    return false;
  }
}

void TUnitaryTransactStore::CheckTail() {
  const int64_t size = file_->GetSize();
  int64_t p = LastRecordPosition();
  const uint32_t tag = ReadUInt32At(*file_, 12);
  bool allocatedForm = tag == kJournalAllocatedTag;
  if (p != 0 && (tag == kJournalCheckTag || allocatedForm) && !LastRecordChecks(p, size)) {
    // The append's one sync did not complete: its record is not whole though the head names it. The
    // record before it was made durable by the sync before, and ends where the torn one starts.
    const int64_t before = ReadInt64At(*file_, 20);
    const bool beforeEnds = before == 0 ? p == kUnitaryHeaderSize
                                        : before >= kUnitaryHeaderSize && before < p && ReadRecordSize(*file_, before) == p - before;
    if (beforeEnds) {
      // The bytes from the torn record on are kept aside (damage may look the same), then cut below.
      const std::string aside = AsideFileName(fileName_, ".torn_");
      {
        TFileStream out(aside, fmCreate);
        std::string chunk;
        for (int64_t at = p; at < size; at += int64_t(chunk.size())) {
          chunk.resize(size_t(std::min<int64_t>(size - at, 1 << 20)));
          ReadAt(*file_, at, chunk.data(), chunk.size());
          out.WriteString(chunk);
        }
        FlushFile(out);
      }
      log_.WriteFmt("Последняя запись файла транзакций не записана целиком: позиция %d, отложена в %s"_cp, {p, aside});
      WriteLastPosition(before);
      FlushFile(*file_);
      p = before;
      // The head no longer carries the tag: the torn bytes after the record before are cut below.
      allocatedForm = false;
    }
  }
  int64_t expectedEnd = kUnitaryHeaderSize;
  // A head pointing into the header or beyond the file is damage: cutting after it would lose records.
  if (p != 0 && (p < kUnitaryHeaderSize || p >= size)) RaiseKxError(kFileShorterThanHeader);
  if (p != 0) {
    const uint32_t recordSize = ReadRecordSize(*file_, p);
    expectedEnd = p + recordSize;
    if (expectedEnd > size) RaiseKxError(kFileShorterThanHeader);
    ReadRecordAt(p);
  }
  end_ = expectedEnd;
  if (p != 0 && JournalPartMark(buffer_.data(), buffer_.size()).Continued()) {
    CutUnendedChain(p);
    return;
  }
  if (size == expectedEnd) return;
  // The allocation's zeros after the last record stay for the next appends; any other byte there is an
  // append whose head never reached the disk (or damage) and is cut.
  if (allocatedForm && UnitaryTailIsZero(*file_, expectedEnd, size)) return;
  log_.WriteFmt("Файл транзакций режется на %f Kb"_cp, {double(size - expectedEnd) / 1024.0});
  file_->SetSize(expectedEnd);
  allocated_ = expectedEnd;
  FlushFile(*file_);
}

void TUnitaryTransactStore::CutUnendedChain(int64_t last) {
  // The journal ends in a part another must follow: the write of a record of several parts was cut
  // short. Its parts share the last record's number; the journal goes back to the record before the
  // first of them, found by walking the records (this happens only after such a cut).
  const uint32_t lastSize = ReadRecordAt(last);
  const uint32_t id = RecordHeaderWord(buffer_.data(), lastSize, 0);
  int64_t keep = 0, chainStart = last;
  for (int64_t pos = kUnitaryHeaderSize; pos < last;) {
    const uint32_t size = ReadRecordAt(pos);
    if (RecordHeaderWord(buffer_.data(), size, 0) == id) {
      chainStart = pos;
      break;
    }
    keep = pos;
    pos += size;
  }
  log_.WriteFmt("Запись журнала %d из нескольких частей не дописана: файл транзакций режется на %f Kb"_cp,
                {id, double(allocated_ - chainStart) / 1024.0});
  WriteLastPosition(keep);
  FlushFile(*file_);
  file_->SetSize(chainStart);
  end_ = allocated_ = chainStart;
  ForgetPositions();
  FlushFile(*file_);
}

uint32_t TUnitaryTransactStore::LastID() {
  const int64_t p = LastRecordPosition();
  if (p == 0 || p >= end_) return 0;
  const uint32_t size = ReadRecordAt(p);
  return RecordHeaderWord(buffer_.data(), size, 0);
}

uint32_t TUnitaryTransactStore::FirstID() {
  uint32_t id = 0;
  return NextRecord(id) ? id : 0;
}

bool TUnitaryTransactStore::NextRecord(uint32_t& id) {
  if (id == 0) walk_ = kUnitaryHeaderSize;
  if (walk_ >= end_) return false;
  const uint32_t size = ReadRecordAt(walk_);
  // Identifier 0 would restart the walk of a caller that hands it back: such a record is damage.
  if (RecordHeaderWord(buffer_.data(), size, 0) == 0) RaiseKxError(kRecordWithoutIdent);
  current_.reset(CompactObjectCopy(reinterpret_cast<const TCell*>(buffer_.data())));
  walk_ += size;
  id = RecordHeaderWord(buffer_.data(), size, 0);
  return true;
}

void TUnitaryTransactStore::ForgetPositions() {
  positions_.clear();
  walked_ = kUnitaryHeaderSize;
}

int64_t TUnitaryTransactStore::FindPosition(uint32_t id, uint32_t& size) {
  if (walked_ < kUnitaryHeaderSize || walked_ > end_) ForgetPositions();
  if (const auto known = positions_.find(id); known != positions_.end()) {
    size = ReadRecordAt(known->second);
    if (RecordHeaderWord(buffer_.data(), size, 0) == id) return known->second;
    ForgetPositions();  // not what it was: walk again from the start
  }
  for (int64_t pos = walked_; pos < end_; pos += size) {
    size = ReadRecordAt(pos);
    const uint32_t met = RecordHeaderWord(buffer_.data(), size, 0);
    positions_.emplace(met, pos);
    walked_ = pos + size;
    if (met == id) return pos;
  }
  return -1;
}

TObjectPtr TUnitaryTransactStore::FindTransaction(uint32_t id) {
  if (end_ <= kUnitaryHeaderSize) return nullptr;
  uint32_t size = 0;
  if (FindPosition(id, size) < 0) RaiseKxErrorFmt(kTransactionNotInJournal, {id});
  return TObjectPtr(CompactObjectCopy(reinterpret_cast<const TCell*>(buffer_.data())));
}

std::vector<TObjectPtr> TUnitaryTransactStore::FindTransactionParts(uint32_t id) {
  std::vector<TObjectPtr> parts;
  if (end_ <= kUnitaryHeaderSize) return parts;
  uint32_t size = 0;
  int64_t pos = FindPosition(id, size);
  if (pos < 0) RaiseKxErrorFmt(kTransactionNotInJournal, {id});
  for (;;) {
    parts.emplace_back(CompactObjectCopy(reinterpret_cast<const TCell*>(buffer_.data())));
    if (!JournalPartMark(buffer_.data(), size).Continued()) break;
    pos += size;
    if (pos >= end_) break;
    size = ReadRecordAt(pos);
    if (RecordHeaderWord(buffer_.data(), size, 0) != id) break;
  }
  return parts;
}

TObjectPtr TUnitaryTransactStore::LastTransaction() {
  const int64_t p = LastRecordPosition();
  if (p == 0 || p >= end_) return nullptr;
  ReadRecordAt(p);
  return TObjectPtr(CompactObjectCopy(reinterpret_cast<const TCell*>(buffer_.data())));
}

void TUnitaryTransactStore::AppendTransaction(uint32_t id, const TCell* record, bool noFlush) {
  TCustomTransactionStore::AppendTransaction(id, record, noFlush);
  const uint32_t size = DecodeFixed32(record) & 0xFFFFFF;
  const int64_t start = end_;
  // One sync for the record and the head: the head carries the record's CRC and the position of the
  // record before it, so a sync cut short (the head on disk, the record not whole) is found at open
  // and the journal goes back to that record (CheckTail). The record goes inside allocated space, so
  // the sync writes no change of the file's size but at a step of growth.
  Reserve(start + size);
  uint8_t head[kJournalHeadSize];
  EncodeFixed64(head, uint64_t(start));
  EncodeFixed32(head + 8, kJournalAllocatedTag);
  EncodeFixed32(head + 12, UnitaryCrc(0, record, size));
  EncodeFixed64(head + 16, uint64_t(LastRecordPosition()));
  WriteAt(*file_, start, record, size);
  WriteAt(*file_, 4, head, sizeof head);
  end_ = start + size;
  if (walked_ == start) {
    positions_.emplace(RecordHeaderWord(reinterpret_cast<const uint8_t*>(record), size, 0), start);
    walked_ = end_;
  }
  if (!noFlush) SyncFileData(*file_);
}

void TUnitaryTransactStore::TruncateAfter(uint32_t id) {
  log_.WriteFmt("Файл транзакций срезается: %d -> %d"_cp, {LastID(), id});
  int64_t newEnd = kUnitaryHeaderSize, newLast = 0;
  if (id != 0) {
    uint32_t size = 0;
    const int64_t pos = FindPosition(id, size);
    if (pos < 0) RaiseKxErrorFmt(kTransactionNotInJournal, {id});
    newEnd = pos + size;
    newLast = pos;
    // A record of several parts stays whole: its later parts carry the same number.
    while (newEnd < end_) {
      const uint32_t next = ReadRecordAt(newEnd);
      if (RecordHeaderWord(buffer_.data(), next, 0) != id) break;
      newLast = newEnd;
      newEnd += next;
    }
  }
  WriteLastPosition(newLast);
  FlushFile(*file_);
  file_->SetSize(newEnd);
  end_ = allocated_ = newEnd;
  ForgetPositions();
  FlushFile(*file_);
}

void TUnitaryTransactStore::ClearJournal(IProgressSink& progress) {
  CheckCancelled(progress);
  file_->SetSize(0);
  file_.reset();
  progress.Step();
  Open(false, true);
}

void TUnitaryTransactStore::CopyTo(const std::string& folder) {
  CutUnusedTail();
  file_.reset();
  try {
    CopyFileToFolder(fileName_, folder);
  } catch (...) {
    Open(false, false);
    throw;
  }
  Open(false, false);
}

void TUnitaryTransactStore::CompactJournal(IProgressSink& progress) {
  CheckCancelled(progress);
  const uint32_t last = LastID();
  if (last == 0) return;
  log_.Write("Очистка журнала транзакций."_cp);
  try {
    const std::string tempName = TempFileName(fileName_);
    try {
      DeleteIfExists(tempName);
      {
        TUnitaryTransactStore temp(tempName);
        // The last transaction whole: every part of a record of several parts.
        uint32_t size = 0;
        for (int64_t pos = FindPosition(last, size); pos >= 0 && pos < end_; pos += size) {
          size = ReadRecordAt(pos);
          if (RecordHeaderWord(buffer_.data(), size, 0) != last) break;
          temp.AppendTransaction(last, reinterpret_cast<const TCell*>(buffer_.data()), true);
        }
        temp.FlushLast();
      }
      file_.reset();
      buffer_ = {};
      ReplaceFromTemp(fileName_);
    } catch (...) {
      if (!file_) Open(false, true);
      throw;
    }
    progress.Step();
    Open(false, true);
  } catch (const std::exception&) {
    log_.Write("Ошибка при очистке журнала транзакций!"_cp);
    throw;
  }
  log_.Write("Очистка журнала транзакций выполнена."_cp);
}

}  // namespace kx
