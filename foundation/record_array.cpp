/*
 * Manages a block of equal-sized records with malloc-style storage, moving them as raw bytes. Add
 * goes through Insert, and both Insert and SetCount get room from GrowFor, which calls Reallocate.
 * Dropping a record calls FreeRecord while its bytes are still in place. Count and capacity are
 * separate: lowering the count keeps the block, and only a capacity of zero releases it.
 */
#include "foundation/record_array.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/errors.h"

namespace kx {

TCustomRecordArray::~TCustomRecordArray() { Clear(); }

void TCustomRecordArray::SetRecordSize(int32_t size) {
  if (size == recordSize_) return;
  // The test is for storage, not for records: after SetCount(0) the block still exists and the
  // size stays fixed until Clear or SetCapacity(0).
  if (data_ != nullptr) RaiseKxError("Недопустимо изменение размера записи когда уже есть элементы в массиве"_cp);
  if (size < 0) RaiseKxErrorFmt("Недопустимый размер записи %d"_cp, {size});
  recordSize_ = size;
}

void TCustomRecordArray::CheckIndex(int32_t i) const {
  if (data_ == nullptr) RaiseKxError("Массив пуст"_cp);
  if (i < 0 || i >= count_) RaiseKxError("Индекс выходит за пределы массива"_cp);
}

void* TCustomRecordArray::GetItem(int32_t i) const {
  CheckIndex(i);
  return RecordAt(i);
}

void TCustomRecordArray::Reallocate(int32_t capacity) {
  if (capacity == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(recordSize_);
  // With a record size of 0 the byte count is 0, and realloc may then return null. Asking for 1
  // byte keeps that apart from a failure.
  void* p = std::realloc(data_, bytes == 0 ? 1 : bytes);
  // A failed realloc leaves the old block valid, and data_ and capacity_ are still unchanged here.
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
  capacity_ = capacity;
}

void TCustomRecordArray::GrowFor(int32_t newCount) {
  if (newCount <= capacity_) return;
  int32_t c = capacity_;
  // Adding records one by one from an empty array gives capacities 4, 8, 12, 28, 44, 60, 76, 95:
  // steps of 4, then 16, then a quarter.
  if (newCount == c + 1) {
    if (c > 64) c += c / 4;
    else if (c > 8) c += 16;
    else c += 4;
  } else {
    c = newCount;
  }
  Reallocate(c);
}

void* TCustomRecordArray::Add(const void* source) { return Insert(count_, source); }

void* TCustomRecordArray::Insert(int32_t i, const void* source) {
  if (i < 0 || i > count_) RaiseKxError("Индекс выходит за пределы массива"_cp);
  // Growth may move the block, so record addresses are worked out only after it.
  GrowFor(count_ + 1);
  const std::size_t size = static_cast<std::size_t>(recordSize_);
  if (i < count_) std::memmove(RecordAt(i + 1), RecordAt(i), static_cast<std::size_t>(count_ - i) * size);
  ++count_;
  if (source != nullptr) std::memcpy(RecordAt(i), source, size);
  else if (zeroFill_) InitRecords(i, i);
  return RecordAt(i);
}

void TCustomRecordArray::Delete(int32_t i) {
  CheckIndex(i);
  FreeRecord(RecordAt(i));
  Remove(i);
}

// Closes the gap without calling FreeRecord, so whatever the record refers to stays with the
// caller. Delete is the variant that frees first.
void TCustomRecordArray::Remove(int32_t i) {
  CheckIndex(i);
  const std::size_t size = static_cast<std::size_t>(recordSize_);
  if (i < count_ - 1) std::memmove(RecordAt(i), RecordAt(i + 1), static_cast<std::size_t>(count_ - 1 - i) * size);
  --count_;
}

// The record stays in the array and the count does not change; with zero fill off, its bytes
// remain as FreeRecord left them.
void TCustomRecordArray::ClearRecord(int32_t i) {
  CheckIndex(i);
  FreeRecord(RecordAt(i));
  if (zeroFill_) InitRecords(i, i);
}

void TCustomRecordArray::MoveRecord(int32_t from, int32_t to) {
  CheckIndex(from);
  CheckIndex(to);
  if (from == to) return;
  const std::size_t size = static_cast<std::size_t>(recordSize_);
  // The shift below overwrites the moved record's slot, so its bytes are kept aside. Moving 0 to 2
  // in A B C D shifts B and C down and gives B C A D.
  std::vector<uint8_t> keep(RecordAt(from), RecordAt(from) + size);
  if (from < to) std::memmove(RecordAt(from), RecordAt(from + 1), static_cast<std::size_t>(to - from) * size);
  else std::memmove(RecordAt(to + 1), RecordAt(to), static_cast<std::size_t>(from - to) * size);
  std::memcpy(RecordAt(to), keep.data(), size);
}

void TCustomRecordArray::SetCount(int32_t n) {
  if (n < 0) RaiseKxError("Индекс выходит за пределы массива"_cp);
  if (n < count_) {
    while (count_ > n) {
      // The count drops only after the call, so the handler still finds the record within the
      // array.
      FreeRecord(RecordAt(count_ - 1));
      --count_;
    }
    return;
  }
  if (n == count_) return;
  GrowFor(n);
  const int32_t old = count_;
  count_ = n;
  if (zeroFill_) InitRecords(old, n - 1);
}

void TCustomRecordArray::SetCapacity(int32_t n) {
  if (n < count_) RaiseKxError("Невозможно уменьшить вместимость массива меньше количества записей"_cp);
  if (n != capacity_) Reallocate(n);
}

int32_t TCustomRecordArray::IndexOf(const void* source) const {
  const std::size_t size = static_cast<std::size_t>(recordSize_);
  // Compares raw bytes, so padding inside a record counts too.
  for (int32_t i = 0; i < count_; ++i)
    if (std::memcmp(RecordAt(i), source, size) == 0) return i;
  return -1;
}

void TCustomRecordArray::Clear() {
  // FreeRecord must hear of each record before the block is released.
  SetCount(0);
  Reallocate(0);
}

void TCustomRecordArray::Assign(const TCustomRecordArray& other) {
  if (&other == this) return;
  // Clear has to come before SetRecordSize, which refuses a new size while storage exists.
  Clear();
  SetRecordSize(other.recordSize_);
  if (other.count_ == 0) return;
  Reallocate(other.count_);
  // This is a plain byte copy: pointers inside the records then refer to the same targets from
  // both arrays. The handler and the zero-fill flag are not copied.
  std::memcpy(data_, other.data_, static_cast<std::size_t>(other.count_) * static_cast<std::size_t>(recordSize_));
  count_ = other.count_;
}

PCell TCustomRecordArray::SaveToCell() const {
  return CreateCell(CELL_NONE, data_, static_cast<std::size_t>(count_) * static_cast<std::size_t>(recordSize_));
}

void TCustomRecordArray::LoadFromCell(const TCell* cell) {
  if (cell != nullptr && GetCellType(cell) != CELL_NONE) RaiseKxError(kCellTypesDiffer);
  if (recordSize_ <= 0) RaiseKxErrorFmt("Недопустимый размер записи %d"_cp, {recordSize_});
  const uint32_t bytes = GetCellDataSize(cell);
  // The division drops an incomplete tail: 10 bytes with a record size of 4 load 2 records and
  // ignore 2 bytes.
  const int32_t n = static_cast<int32_t>(bytes / static_cast<uint32_t>(recordSize_));
  SetCount(n);
  if (n > 0) std::memcpy(data_, GetCellData(cell), static_cast<std::size_t>(n) * static_cast<std::size_t>(recordSize_));
}

void TCustomRecordArray::FreeRecord(void* record) {
  if (OnFreeRecord) OnFreeRecord(*this, record);
}

void TCustomRecordArray::InitRecords(int32_t first, int32_t last) {
  if (last < first) return;
  std::memset(RecordAt(first), 0, static_cast<std::size_t>(last - first + 1) * static_cast<std::size_t>(recordSize_));
}

}  // namespace kx
