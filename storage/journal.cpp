/*
 * Keeps a journal of numbered transactions in bank files, which a block fills one after another. A
 * record is a prefix (stored size, CRC, number) followed by its container, which may be zipped.
 * Record starts count from 1, so a record at pos ends after pos - 1 + kPrefixSize + Size bytes and
 * the next starts one past that. DataSize gives the end of the records and the header field
 * kfLastPos names the last one; appending moves both, and Repair brings them back into agreement
 * after a crash.
 */
#include "storage/journal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "storage/record_zip.h"

namespace kx {

namespace {

void JournalLog(std::string_view text) { TSysLog::WriteTo(kStoreLogChannel, text); }
void JournalLogFmt(std::string_view fmt, std::initializer_list<TFormatArg> args) {
  TSysLog::WriteFmtTo(kStoreLogChannel, fmt, args);
}

}  // namespace

TKxTransactBank::TKxTransactBank(std::string fileName, TKxsCommunicator& comm)
    : TKxCustomObjBank(std::move(fileName), comm) {
  CreateIfMissing();
}

void TKxTransactBank::CopyHeaderExtra(TKxStoreBank& source) {
  WriteNumField(kfLastPos, source.ReadNumField(kfLastPos));
  // A zero layout is not copied, so the field stays unwritten in a bank of the plain layout.
  const int64_t layout = source.ReadNumField(kfJournalLayout);
  if (layout != 0) WriteNumField(kfJournalLayout, layout);
}

void TKxTransactBank::CheckHeader() {
  TKxStoreBank::CheckHeader();
  ReadNumField(kfLastPos);
  const int64_t layout = ReadNumField(kfJournalLayout);
  if (layout != 0 && layout != kJournalLayoutAllocated)
    RaiseKxErrorFmt("Неизвестная разметка банка транзакций: %d"_cp, {layout});
}

bool TKxTransactBank::Allocated() {
  // layout_ caches the header field: negative is not read yet, 1 plain, 2 allocated. Code that
  // changes the field has to change the cache too, as LeaveAllocation does.
  if (layout_ < 0) layout_ = ReadNumField(kfJournalLayout) == kJournalLayoutAllocated ? 2 : 1;
  return layout_ == 2;
}

// In the plain layout the records end with the file. An allocated file may have zeros after them,
// so the end is searched once and kept in end_. FindEnd must not call DataSize, or the two would
// recurse; it works on FileBodySize and ReadFileBody instead.
int64_t TKxTransactBank::DataSize() {
  const int64_t file = FileBodySize();
  if (!Allocated()) return file;
  if (end_ < 0) {
    const TRecordsEnd e = FindEnd(OpenStamp());
    end_ = e.End;
    foundLast_ = e.Whole ? -1 : e.LastStart;
  }
  return end_;
}

int64_t TKxTransactBank::LastStart() {
  // Called for its side effect: the search sets foundLast_ when kfLastPos does not name a whole
  // record. A foundLast_ of 0 then means that no record is sound.
  DataSize();
  return foundLast_ >= 0 ? foundLast_ : LastPos();
}

void TKxTransactBank::ReadFileBody(int64_t pos, void* buf, int64_t n) {
  const int64_t size = FileBodySize();
  // The remaining size is subtracted rather than n added, so a huge n cannot overflow the test. In
  // a body of 100 bytes, pos 1 with n 100 passes and pos 2 with n 100 raises.
  if (pos < 1 || n < 0 || pos - 1 > size || n > size - (pos - 1)) RaiseKxError("Попытка читать больше, чем есть"_cp);
  ReadRaw(kBankHeaderSize + pos - 1, buf, n);
}

TKxPrefix TKxTransactBank::PrefixInFile(int64_t pos) {
  uint8_t b[kPrefixSize];
  ReadFileBody(pos, b, kPrefixSize);
  return {DecodeFixed32(b), DecodeFixed32(b + 4), DecodeFixed32(b + 8)};
}

// Decides whether kfLastPos can be believed. If it can, the records end with the one it names; if
// not, they end with the last sound record before that position. A stamp of -1, the mark of a bank
// left open, asks for the stricter check of the whole chain.
TKxTransactBank::TRecordsEnd TKxTransactBank::FindEnd(int64_t stamp) {
  const int64_t size = FileBodySize();
  const int64_t last = LastPos();
  // The field is compared with the file size before anything is added to it, so a damaged, huge
  // value cannot overflow the sum.
  bool whole = last > 0 && last <= size && last + kPrefixSize - 1 <= size;
  TKxPrefix p{};
  if (whole) {
    p = PrefixInFile(last);
    whole = last + int64_t(p.Size) + kPrefixSize - 1 <= size;
  }
  if (whole && Allocated()) {
    // Zero bytes of the allocation are no record, and the named record itself must be whole.
    std::string bytes(p.Size, '\0');
    ReadFileBody(last + kPrefixSize, bytes.data(), p.Size);
    whole = p.Size > 0 && KxCrc(bytes.data(), bytes.size()) == p.Crc;
  }
  if (whole && stamp == -1) {
    // Left open: one sync covers a record and the field naming it, and the disk may have kept the field
    // without every record before it. Each record up to the one named must be sound.
    int64_t start = 0;
    uint32_t id = 0;
    // The limit is last + 1 because the scan takes records that start below it, and the named one
    // has to be included. The start comes back equal to last when the sound records lead exactly
    // there.
    SoundPrefixEnd(last + 1, start, id);
    whole = start == last;
  }
  TRecordsEnd r;
  if (whole) {
    r.End = last - 1 + kPrefixSize + int64_t(p.Size);
    r.LastStart = last;
    r.LastId = p.ObjID;
    r.Whole = true;
    return r;
  }
  // The named record itself is excluded here. With no position in the field the limit is 1,
  // nothing is scanned and the end is 0.
  r.End = SoundPrefixEnd(last > 0 ? last : 1, r.LastStart, r.LastId);
  return r;
}

void TKxTransactBank::LeaveAllocation() {
  // First the allocated zeros go, then the field: a crash between the two leaves a layout 2 bank whose
  // records end with its file, which reads the same.
  const int64_t last = LastStart();
  // CutAt clears foundLast_, after which LastStart would answer with the torn header field; that
  // is why the position was taken before the cut.
  if (FileBodySize() > DataSize()) CutAt(DataSize());
  if (last != LastPos()) WriteNumField(kfLastPos, last);  // records ending before a torn (90,8)
  Flush();
  WriteTextField(kfJournalLayout, "");
  Flush();
  layout_ = 1;
  end_ = -1;
  foundLast_ = -1;
}

// Sets the cached end along with the file, so no new search is needed. With foundLast_ cleared,
// LastStart relies on kfLastPos, so a caller that drops records must also write that field.
void TKxTransactBank::CutAt(int64_t end) {
  SetDataSize(end);
  if (Allocated()) {
    end_ = end;
    foundLast_ = -1;
  }
}

// An unmodified bank is left untouched. Otherwise the last position is saved first, then the
// unused allocation is cut off so that the file ends with its records.
void TKxTransactBank::BeforeClose(bool modified) {
  if (!modified) return;
  SaveLastPos();
  if (Allocated() && FileBodySize() > DataSize()) CutAt(DataSize());
}

uint32_t TKxTransactBank::RecordNumber(std::string_view bytes) {
  // The number is the four bytes after the object header. Shorter input gives 0, which Analyse can
  // never match with a prefix, as it has turned away number 0 before.
  return bytes.size() >= kObjectHeaderSize + 4 ? DecodeFixed32(bytes.data() + kObjectHeaderSize) : 0;
}

void TKxTransactBank::AppendBytes(uint32_t id, std::string_view packed, bool flush) {
  // The new record would be missing from the index and lie past indexLast_; the next read by
  // number builds it again.
  indexed_ = false;
  index_.clear();
  OpenForWrite();
  if (Allocated()) LeaveAllocation();
  // Taken after LeaveAllocation, when the records end with the file, so the write below extends
  // it. `zipped` has to live until the bytes are copied, since `packed` may point into it.
  const int64_t end = DataSize();
  std::string zipped;
  packed = StoredJournalBytes(packed, zipped);
  // Prefix and bytes in one write at the end of the file.
  std::string record(size_t(kPrefixSize) + packed.size(), '\0');
  EncodeFixed32(record.data(), uint32_t(packed.size()));
  // Size and CRC describe the bytes as stored, so a zipped record can be checked and stepped over
  // without unzipping it.
  EncodeFixed32(record.data() + 4, KxCrc(packed.data(), packed.size()));
  EncodeFixed32(record.data() + 8, id);
  std::memcpy(record.data() + kPrefixSize, packed.data(), packed.size());
  const int64_t newEnd = end + int64_t(record.size());
  if (newEnd > int64_t(kMaxStoredObject))
    JournalLog("Запрошен слишком большой размер файла"_cp);
  WriteBodyAt(end, record.data(), int64_t(record.size()));
  // Body offsets count from 0 and record starts from 1: a record written at offset 500 starts at
  // 501. Without `flush` kfLastPos lags behind, and after a crash Repair drops the records past
  // it.
  lastWritten_ = end + 1;
  if (flush) SaveLastPos();
}

void TKxTransactBank::Append(uint32_t id, const TCell* transaction, bool flush) {
  if (!transaction || !IsObjectCompact(transaction)) RaiseKxError("not ObjPAcked");
  AppendBytes(id, ObjectBytes(transaction), flush);
}

// A lastWritten_ of 0 means there is no new position to record, so the header field keeps its
// value and the bank is merely flushed.
void TKxTransactBank::SaveLastPos() {
  if (!IsModified()) return;
  // One sync for the records and the field that names the last: a crash before it returns may leave
  // the field ahead of its records, which Repair finds (every record up to the named one is checked in
  // a bank left open) and cuts back to the last sound record.
  if (lastWritten_ != 0) WriteNumField(kfLastPos, lastWritten_);
  Flush();
}

bool TKxTransactBank::Next() {
  if (iterPos_ >= DataSize()) return false;
  TKxPrefix p;
  current_ = PlainJournalBytes(ReadObject(iterPos_, &p));
  // The step uses the stored size from the prefix; current_ holds the unzipped bytes, whose length
  // may differ.
  iterPos_ += int64_t(p.Size) + kPrefixSize;
  return true;
}

uint32_t TKxTransactBank::CurrentID() const { return RecordNumber(current_); }

uint32_t TKxTransactBank::NumberAt(int64_t pos) {
  // Only the prefix and the container's first 16 bytes are read, after the same checks as a whole read.
  const TKxPrefix p = ReadPrefix(pos);
  if (p.Size > kMaxStoredObject) RaiseKxError("Слишком большой объект"_cp);
  if (int64_t(p.Size) > DataSize() - (pos - 1 + kPrefixSize)) RaiseKxError("Попытка читать больше, чем есть"_cp);
  // Tested before the read, so the fixed-size head cannot run into the next record or past the
  // end.
  if (p.Size < kObjectHeaderSize + 4) return 0;
  uint8_t head[kObjectHeaderSize + 4];
  ReadBody(pos, head, sizeof head);
  // A zipped record's number is its prefix's (the container inside holds the same, Analyse checks it).
  if (IsZippedRecord(std::string_view(reinterpret_cast<const char*>(head), sizeof head))) return p.ObjID;
  return DecodeFixed32(head + kObjectHeaderSize);
}

uint32_t TKxTransactBank::FirstID() {
  if (DataSize() == 0) return 0;
  return NumberAt(1);
}

uint32_t TKxTransactBank::LastID() {
  const int64_t last = LastStart();
  if (last <= 0 || DataSize() == 0) return 0;
  return NumberAt(last);
}

TObjectPtr TKxTransactBank::Last() {
  const int64_t last = LastStart();
  if (last <= 0 || DataSize() == 0) return nullptr;
  return ObjectFromRecordBytes(ReadObject(last));
}

// Maps numbers to record starts by reading the prefixes alone. The range kept in indexFirst_ and
// indexLast_ is simply that of the first and last record, so the lookups count on ascending
// numbers.
void TKxTransactBank::BuildIndex() {
  index_.clear();
  indexFirst_ = indexLast_ = 0;
  const int64_t size = DataSize();
  bool first = true;
  for (int64_t pos = 1; pos < size;) {
    const TKxPrefix p = ReadPrefix(pos);
    if (first) indexFirst_ = p.ObjID;
    first = false;
    indexLast_ = p.ObjID;
    // emplace keeps the first position of a repeated number, so a transaction in several parts is
    // found at its first part, where ReadTransParts has to begin.
    index_.emplace(p.ObjID, pos);
    pos += int64_t(p.Size) + kPrefixSize;
  }
  indexed_ = true;
}

TObjectPtr TKxTransactBank::ReadTrans(uint32_t id) {
  if (!indexed_) BuildIndex();
  if (id < indexFirst_ || id > indexLast_) return nullptr;
  const auto it = index_.find(id);
  if (it == index_.end()) return nullptr;
  TKxPrefix p;
  std::string bytes = ReadObject(it->second, &p);
  // Guards against an index that no longer matches the file.
  if (p.ObjID != id) RaiseKxError("Prefix.ObjID <> ID");
  return ObjectFromRecordBytes(bytes);
}

// Collects the parts that follow one another from the indexed position. It ends at a part not
// marked as continued, at another number or at the end of the records; an unknown number gives an
// empty list.
std::vector<TObjectPtr> TKxTransactBank::ReadTransParts(uint32_t id) {
  std::vector<TObjectPtr> parts;
  if (!indexed_) BuildIndex();
  if (id < indexFirst_ || id > indexLast_) return parts;
  const auto it = index_.find(id);
  if (it == index_.end()) return parts;
  const int64_t size = DataSize();
  for (int64_t pos = it->second; pos < size;) {
    TKxPrefix p;
    std::string bytes = ReadObject(pos, &p);
    if (p.ObjID != id) {
      // Another number on the first record means a wrong index, later on just the end of the
      // transaction.
      if (parts.empty()) RaiseKxError("Prefix.ObjID <> ID");
      break;
    }
    // The part mark is read from the plain container, so the bytes are unzipped first.
    bytes = PlainJournalBytes(std::move(bytes));
    const bool continued = JournalPartMark(bytes.data(), bytes.size()).Continued();
    parts.push_back(ObjectFromBytes(bytes));
    if (!continued) break;
    pos += int64_t(p.Size) + kPrefixSize;
  }
  return parts;
}

// Keeps the records up to and including the number and drops the rest; if the bank does not hold
// the number, the file stays as it is.
void TKxTransactBank::TruncateAfter(uint32_t id) {
  indexed_ = false;
  index_.clear();
  const int64_t size = DataSize();
  for (int64_t pos = 1; pos < size;) {
    const TKxPrefix p = ReadPrefix(pos);
    const int64_t end = pos - 1 + kPrefixSize + int64_t(p.Size);
    // A record of several parts stays whole: the cut comes after its last part.
    if (p.ObjID == id && end + 1 < size && ReadPrefix(end + 1).ObjID == id) {
      pos = end + 1;
      continue;
    }
    if (p.ObjID == id) {
      // The stamp and the position reach the disk before the cut. A crash in between leaves
      // kfLastPos on a whole record with surplus bytes behind it, which Repair removes; the other
      // order could leave it pointing past the end of the file.
      WriteStamp(id);
      SetOpenStamp(id);
      // Otherwise a later SaveLastPos would write back the position of a record that is now gone.
      lastWritten_ = pos;
      WriteNumField(kfLastPos, pos);
      Flush();
      CutAt(end);
      Flush();
      return;
    }
    pos = end + 1;
  }
}

// Checks records from the start of the bank and returns the end of the last sound one, 0 for none.
// `limit` bounds record starts, not ends. For two records with Size 100 the starts are 1 and 101 +
// kPrefixSize; with the latter as limit only the first is checked and the result is 100 +
// kPrefixSize.
int64_t TKxTransactBank::SoundPrefixEnd(int64_t limit, int64_t& lastStart, uint32_t& lastId) {
  const int64_t size = FileBodySize();
  int64_t end = 0;
  lastStart = 0;
  lastId = 0;
  for (int64_t pos = 1; pos < limit && pos + kPrefixSize - 1 <= size;) {
    const TKxPrefix p = PrefixInFile(pos);
    const int64_t recEnd = pos - 1 + kPrefixSize + int64_t(p.Size);
    // A zero Size is how allocated but unwritten space reads; without this test such a prefix
    // could pass for an empty record.
    if (p.Size == 0 || recEnd > size) break;
    std::string bytes(p.Size, '\0');
    ReadFileBody(pos + kPrefixSize, bytes.data(), p.Size);
    if (KxCrc(bytes.data(), bytes.size()) != p.Crc) break;
    end = recEnd;
    lastStart = pos;
    lastId = p.ObjID;
    pos = recEnd + 1;
  }
  return end;
}

void TKxTransactBank::Repair() {
  if (!Comm().IsWritable()) return;  // a read-only store changes nothing: a torn bank stays not intact
  const int64_t size = FileBodySize();
  const int64_t last = LastPos();
  // Read before any repair step writes a new stamp, because the decisions below depend on how the
  // bank was left.
  const int64_t oldStamp = Stamp();
  const TRecordsEnd e = FindEnd(oldStamp);
  if (size > 0 && !e.Whole) {
    // The last-record field is torn, or its record is: keep what is sound before it.
    JournalLogFmt("Файл транзакций режется на %f Kb"_cp, {double(size - e.End) / 1024.0});
    JournalLogFmt("Банк %s: последняя запись (%d) не помещается в файл, оставлено %d байт целых записей"_cp,
           {FileName(), last, e.End});
    CutAt(e.End);
    WriteNumField(kfLastPos, e.LastStart);
    WriteStamp(e.LastId);
    SetOpenStamp(e.LastId);
    Flush();
    // The last sound record may be one part of an unfinished transaction. Cutting that chain
    // changes the last number, so the stamps are written again.
    if (CutUnendedChain()) {
      WriteStamp(LastID());
      SetOpenStamp(LastID());
      Flush();
    }
    ClearModified();
    Close(LastID());
    return;
  }
  if (size > e.End) {
    // Records written after the last sync of (90,8) are dropped. In layout 2 an allocated tail of zero
    // bytes goes silently; one that begins with written bytes is a cut like any other.
    bool written = !Allocated();
    if (!written) {
      char head[kPrefixSize];
      // The surplus may be shorter than a prefix.
      const int64_t n = std::min<int64_t>(kPrefixSize, size - e.End);
      ReadFileBody(e.End + 1, head, n);
      written = std::any_of(head, head + n, [](char c) { return c != 0; });
    }
    if (written) JournalLogFmt("Файл транзакций режется на %f Kb"_cp, {double(size - e.End) / 1024.0});
    CutAt(e.End);
  }
  // Left open: the bank may end in a part whose chain the crash cut short.
  if (oldStamp == -1) CutUnendedChain();
  if (oldStamp == -1) {
    // Asked after the chain cut, which may have moved the last record.
    const uint32_t id = LastID();
    WriteStamp(id);
    SetOpenStamp(id);
    Flush();
    JournalLogFmt("Банк %s привел себя в порядок"_cp, {FileName()});
  }
  // A bank that needed no change was not opened for writing here and is left alone.
  if (IsOpenForWriting()) {
    // Closed again, so the disk shows the clean stamp and not the open mark.
    const int64_t stamp = oldStamp == -1 ? int64_t(LastID()) : oldStamp;
    SetOpenStamp(stamp);
    ClearModified();
    Close(stamp);
  }
}

TJournalPartMark TKxTransactBank::LastMark() {
  TObjectPtr last = Last();
  return last ? JournalPartMark(last.get(), GetCellSize(last.get())) : TJournalPartMark{};
}

bool TKxTransactBank::CutUnendedChain() {
  // The size is tested first, as an empty bank has no last record to take a mark from.
  if (DataSize() == 0 || !LastMark().Continued()) return false;
  // The parts of the chain share the last record's number, and a chain never spans banks: the bank goes
  // back to the record before the first of them.
  const uint32_t id = LastID();
  const int64_t size = DataSize();
  int64_t keepStart = 0, keepEnd = 0;
  // Stops at the first record with the last number. With numbers 7, 8, 9, 9 the bank is cut after
  // 8; when the chain starts the bank, both values stay 0 and the bank becomes empty, which
  // RepairBanks then deletes.
  for (int64_t pos = 1; pos < size;) {
    const TKxPrefix p = ReadPrefix(pos);
    if (p.ObjID == id) break;
    keepStart = pos;
    keepEnd = pos - 1 + kPrefixSize + int64_t(p.Size);
    pos = keepEnd + 1;
  }
  JournalLogFmt("Банк %s: запись %d из нескольких частей не дописана, оставлено %d байт целых записей"_cp,
                {FileName(), id, keepEnd});
  CutAt(keepEnd);
  WriteNumField(kfLastPos, keepStart);
  lastWritten_ = keepStart;
  Flush();
  indexed_ = false;
  index_.clear();
  return true;
}

// Logs the faults found and returns false if there were any; `stop` ends the check at the first.
// Where the prefix cannot be believed, the position moves on by one byte in search of the next;
// where the length is plausible, the whole record is stepped over.
bool TKxTransactBank::Analyse(bool stop) {
  bool result = true;
  int64_t pos = 1;
  uint32_t prev = 0;
  uint32_t number = 0;
  const int64_t size = DataSize();
  try {
    while (pos >= 1 && pos <= size) {
      if (pos + kPrefixSize - 1 > size) {
        JournalLogFmt("Некорректный заголовок блока кластеров (размер-сверхбольшой) Транзакция=%d"_cp, {number});
        return false;
      }
      const TKxPrefix p = ReadPrefix(pos);
      number = p.ObjID;
      const uint32_t length = p.Size + uint32_t(kPrefixSize);
      const auto line = [&] {
        JournalLogFmt("Size=%d ID=%d CRC=%d", {p.Size, p.ObjID, p.Crc});
      };
      // Equal neighbours are parts of one transaction. A gap is logged but does not make the
      // result false.
      if (prev != 0 && number != prev + 1 && number != prev) {
        JournalLogFmt("Нарушена последовательность дескрипторов транзакций. транзакция=%d"_cp, {number});
        line();
      }
      if (number == 0) {
        JournalLogFmt("ID транзакции = %d"_cp, {number});
        line();
        result = false;
        ++pos;
        if (stop) return false;
        continue;
      }
      // The sum is 0 when the 32-bit addition wraps, that is for a Size of 2^32 - kPrefixSize.
      if (length == 0) {
        JournalLogFmt("Некорректный заголовок блока кластеров (размер=0) транзакция=%d"_cp, {number});
        line();
        result = false;
        ++pos;
        if (stop) return false;
        continue;
      }
      // Measured with the full size: a Size near 2^32 wraps the 32-bit length to a small number.
      if (pos + int64_t(p.Size) + kPrefixSize - 1 > size) {
        JournalLogFmt("Некорректный заголовок блока кластеров (размер-сверхбольшой) Транзакция=%d"_cp, {number});
        line();
        result = false;
        ++pos;
        if (stop) return false;
        continue;
      }
      std::string bytes(p.Size, '\0');
      ReadBody(pos, bytes.data(), p.Size);
      // The low 24 bits of the container's first four bytes hold its own size, which must agree
      // with the prefix.
      const uint32_t packedSize = bytes.size() >= 4 ? (DecodeFixed32(bytes.data()) & 0xFFFFFF) : 0;
      bool sound = true;
      if (packedSize != p.Size) {
        JournalLogFmt("Некорректный заголовок блока кластеров (размер не сответствует размеру объекта) Транзакция=%d"_cp,
               {number});
        line();
        sound = false;
      }
      // Without `stop` the remaining checks still run, so the log shows all the faults of a
      // record.
      if (sound || !stop) {
        if (KxCrc(bytes.data(), bytes.size()) != p.Crc) {
          JournalLogFmt("Несовпадение CRC в заголовке и в объекте Транзакция=%d"_cp, {number});
          line();
          sound = false;
        }
      }
      if (sound || !stop) {
        uint32_t inside = 0;
        try {
          inside = RecordNumber(PlainJournalBytes(bytes));
        } catch (const std::exception&) {
          inside = 0;  // a zipped container that does not unzip names no number
        }
        if (inside != p.ObjID) {
          JournalLogFmt("Несовпадение ID в заголовке и в объекте Транзакция=%d"_cp, {number});
          line();
          sound = false;
        }
      }
      if (!sound) {
        result = false;
        if (stop) return false;
      }
      pos += length;
      prev = number;
    }
  } catch (const std::exception& e) {
    JournalLogFmt("Слет при анализе Транзакции=%d"_cp, {number});
    throw;
  }
  return result;
}

// ---- block ----

bool TKxsTransactBlock::IsJournalEmpty() const {
  for (int32_t i = 1; i <= BankCount(); ++i)
    if (Bank(i).DataSize() != 0) return false;
  return true;
}

void TKxsTransactBlock::AfterLoad() {
  last_.reset();
  EnumBank = 0;
  // The block's version has to be the number of its last transaction, and a bank without records
  // is a fault as well.
  if (Intact() && LastID() != Version()) SetIntact(false);
  for (int32_t i = 1; i <= BankCount(); ++i)
    if (Bank(i).DataSize() == 0) SetIntact(false);
}

void TKxsTransactBlock::RepairBanks() {
  if (!Comm().IsWritable()) return;  // a read-only store deletes no bank, empty or not
  // From the back, so a deletion does not shift the banks still to be visited. Banks count from 1,
  // DeleteBankAt from 0.
  for (int32_t i = BankCount(); i >= 1; --i)
    if (Bank(i).DataSize() == 0) DeleteBankAt(size_t(i - 1));
}

// Takes the next part of the last transaction, or a transaction newer than the version. Anything
// else raises, or is silently ignored when `lenient` is set.
void TKxsTransactBlock::Append(uint32_t id, const TCell* transaction, bool flush, bool lenient) {
  if (!transaction || !IsObjectCompact(transaction)) RaiseKxError("not ObjPAcked");
  const TJournalPartMark mark = JournalPartMark(transaction, GetCellSize(transaction));
  if (mark.Index > 1 && id == Version() && !IsEmpty() && JournalPartFollows(TBank(BankCount()).LastMark(), mark)) {
    // The next part of the transaction journaled last goes right after it, in its bank.
    last_.reset();
    // Capacity is not tested, because a chain must stay within one bank even if that takes the
    // bank past it.
    TBank(BankCount()).Append(id, transaction, flush);
    return;
  }
  // A later part under a new number has no first part before it.
  if (mark.Index > 1 && id > Version()) RaiseKxError(kJournalPartOutOfOrder);
  if (id > Version()) {
    if (id != Version() + 1 && !IsJournalEmpty())
      JournalLogFmt("Нарушение строгой последовательности транзакций: %d -> %d"_cp, {Version(), id});
    if (!IsEmpty()) {
      const int64_t cs = Comm().ClusterSize;
      // Rounded up to whole clusters: with clusters of 4096, a prefix and container of 5000 bytes
      // together need 8192.
      const int64_t need = (int64_t(GetCellSize(transaction)) + kPrefixSize + cs - 1) / cs * cs;
      TKxTransactBank& lastBank = TBank(BankCount());
      if (lastBank.DataSize() + need > lastBank.Capacity()) {
        // The full bank is saved and closed under its last number before a new one takes over.
        lastBank.SaveLastPos();
        lastBank.Close(lastBank.LastID());
        AddBank();
      }
    } else {
      AddBank();
    }
    SetVersion(id);
    last_.reset();
    TBank(BankCount()).Append(id, transaction, flush);
    return;
  }
  if (!lenient) RaiseKxError("Переданная транзакция младше последней"_cp);
}

// Returns how many numbers were removed, not how many records. With banks holding 1-40, 41-90 and
// 91-100, cutting after 50 removes 10 + 40 = 50. A number outside the block changes nothing and
// gives 0.
uint32_t TKxsTransactBlock::TruncateAfter(uint32_t id) {
  const uint32_t first = FirstID(), last = LastID();
  if (id < first || id > last) {
    JournalLog("Усечение журнала транзакций не возможно, так как блок транзакций не содержит транзакцию с переданным номером"_cp);
    JournalLogFmt("транзакции блока: %d->%d, номер переданной транзакции %d"_cp, {first, last, id});
    return 0;
  }
  uint32_t removed = 0;
  for (int32_t i = BankCount(); i >= 1; --i) {
    TKxTransactBank& b = TBank(i);
    const uint32_t bf = b.FirstID(), bl = b.LastID();
    if (bf > id) {
      removed += bl - bf + 1;
      DeleteBankAt(size_t(i - 1));
      continue;
    }
    if (bf <= id && id <= bl) {
      b.TruncateAfter(id);
      removed += bl - id;
      break;
    }
  }
  CloseAll(id);
  Rescan();
  return removed;
}

TObjectPtr TKxsTransactBlock::ReadTrans(uint32_t id) {
  // Numbers ascend over the banks, so the first bank ending at or after the number is the one that
  // can hold it.
  for (int32_t i = 1; i <= BankCount(); ++i)
    if (TBank(i).LastID() >= id) return TBank(i).ReadTrans(id);
  return nullptr;
}

std::vector<TObjectPtr> TKxsTransactBlock::ReadTransParts(uint32_t id) {
  for (int32_t i = 1; i <= BankCount(); ++i)
    if (TBank(i).LastID() >= id) return TBank(i).ReadTransParts(id);
  return {};
}

// The object belongs to the block; the pointer is valid until last_ is reset, as an append does.
const TCell* TKxsTransactBlock::GetLast() {
  if (IsEmpty()) return nullptr;
  if (!last_) last_ = TBank(BankCount()).Last();
  return last_.get();
}

void TKxsTransactBlock::FlushJournal() {
  for (int32_t i = 1; i <= BankCount(); ++i) TBank(i).SaveLastPos();
}

void TKxsTransactBlock::EnumReset() {
  EnumBank = 0;
  for (int32_t i = 1; i <= BankCount(); ++i) TBank(i).ResetIter();
}

// EnumBank 0 means before the first record. Exhausted banks are passed over, and after the last
// one EnumBank returns to 0, so a further call starts again from the beginning.
bool TKxsTransactBlock::EnumNext() {
  if (IsEmpty()) return false;
  if (EnumBank == 0) {
    EnumBank = 1;
    TBank(1).ResetIter();
    if (TBank(1).Next()) return true;
  }
  while (EnumBank >= 1 && EnumBank <= BankCount()) {
    if (TBank(EnumBank).Next()) return true;
    ++EnumBank;
    if (EnumBank <= BankCount()) TBank(EnumBank).ResetIter();
  }
  EnumBank = 0;
  return false;
}

void TKxsTransactBlock::EnumSeek(uint32_t id) {
  EnumReset();
  int32_t found = 0;
  for (int32_t i = 1; i <= BankCount(); ++i)
    if (TBank(i).LastID() >= id) {
      found = i;
      break;
    }
  // A number beyond the journal or before its start leaves the enumeration reset, so the next step
  // gives the first record.
  if (found == 0 || (found == 1 && id < TBank(1).FirstID())) return;
  EnumBank = found;
  TKxTransactBank& b = TBank(found);
  // On the transaction's last record: a transaction journaled in parts has several of its number, and
  // the next step must reach the transaction after it.
  int32_t records = 0;
  // One pass counts the records of the number, a second stops on the last of them. For 5, 6, 6, 7
  // and number 6 it stops on the second 6, and the next step gives 7.
  b.ResetIter();
  while (b.Next())
    if (b.CurrentID() == id) ++records;
  b.ResetIter();
  while (records > 0 && b.Next())
    if (b.CurrentID() == id && --records == 0) return;
  RaiseKxError("Не удалось спозиционироваться на транзакцию"_cp);
}

TObjectPtr TKxsTransactBlock::EnumCurrent() const {
  if (EnumBank == 0) return nullptr;
  // Next has already unzipped these bytes.
  const std::string& bytes = TBank(EnumBank).CurrentBytes();
  return bytes.empty() ? nullptr : ObjectFromBytes(bytes);
}

bool TKxsTransactBlock::AnalyseJournal(bool stop) {
  bool result = true;
  for (int32_t i = 1; i <= BankCount(); ++i) {
    // Unlike a gap inside a bank, one between neighbouring banks makes the result false.
    if (i + 1 <= BankCount() && TBank(i).LastID() + 1 != TBank(i + 1).FirstID()) {
      JournalLogFmt("Нарушение последовательности дескрипторов транзакций между блоками %d и %d"_cp, {i, i + 1});
      result = false;
      if (stop) return false;
    }
    // Analyse stands first in the condition, so a bank is examined even after an earlier failure,
    // and it gets false so that its faults are logged in full before `stop` takes effect.
    result = TBank(i).Analyse(false) && result;
    if (stop && !result) return false;
    JournalLogFmt("Банк %d. Выполнено."_cp, {i});
  }
  return result;
}

}  // namespace kx
