#pragma once
// TCustomRecordArray: records of one fixed size in one memory block, 0-based. New and inserted records
// start as zero bytes (the zero-fill flag is on from the constructor). OnFreeRecord (through the virtual
// FreeRecord) hears of a record just before it is dropped by Delete, ClearRecord, SetCount or Clear;
// Remove and MoveRecord drop nothing.
//
// Record addresses stay valid until the block grows or shrinks (Add, Insert, SetCount, SetCapacity).
// The record size can change only while the array has no storage (before the first record, or after
// Clear or SetCapacity(0)).
//
// Growth: when the count grows by exactly one past the capacity c, the capacity becomes c + c div 4 when
// c > 64, c + 16 when 8 < c <= 64, and c + 4 when c <= 8; any other growth sets the capacity to exactly
// the new count.
//
// A descendant that overrides FreeRecord must call Clear in its own destructor.
// Errors raise EKxException: "Массив пуст", "Индекс выходит за пределы массива",
// "Недопустимо изменение размера записи когда уже есть элементы в массиве",
// "Невозможно уменьшить вместимость массива меньше количества записей".
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/cells.h"
#include "platform/kx_object.h"

namespace kx {

class TCustomRecordArray : public TObject {
  KX_CLASS(TCustomRecordArray, TObject)
 public:
  TCustomRecordArray() = default;
  explicit TCustomRecordArray(int32_t recordSize) { SetRecordSize(recordSize); }
  ~TCustomRecordArray() override;
  TCustomRecordArray(const TCustomRecordArray&) = delete;
  TCustomRecordArray& operator=(const TCustomRecordArray&) = delete;

  int32_t RecordSize() const { return recordSize_; }
  void SetRecordSize(int32_t size);
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool ZeroFill() const { return zeroFill_; }
  void SetZeroFill(bool on) { zeroFill_ = on; }
  bool HasStorage() const { return data_ != nullptr; }

  // Address of record i.
  void* GetItem(int32_t i) const;
  // Appends one record copied from source (or zeroed when source is nullptr); returns its address.
  void* Add(const void* source = nullptr);
  // Inserts one record at i (0..count); later records move up. Returns its address.
  void* Insert(int32_t i, const void* source = nullptr);
  void Delete(int32_t i);
  void Remove(int32_t i);
  void ClearRecord(int32_t i);
  void MoveRecord(int32_t from, int32_t to);
  void SetCount(int32_t n);
  void EnsureCount(int32_t n) {
    if (n > count_) SetCount(n);
  }
  void SetCapacity(int32_t n);
  // First record whose bytes equal the source's, -1 when none.
  int32_t IndexOf(const void* source) const;
  void Clear();
  void Assign(const TCustomRecordArray& other);
  // An untyped cell (type 0) holding count × record size bytes; the caller owns it.
  PCell SaveToCell() const;
  // Sets the count to the payload size div the record size and copies the records in. A cell of
  // another type, or an array without a record size, raises; no cell empties the array.
  void LoadFromCell(const TCell* cell);

  std::function<void(TCustomRecordArray& sender, void* record)> OnFreeRecord;

 protected:
  virtual void FreeRecord(void* record);
  // Zero-fills the records first..last (inclusive).
  virtual void InitRecords(int32_t first, int32_t last);

  uint8_t* RecordAt(int32_t i) const { return data_ + static_cast<std::size_t>(i) * static_cast<std::size_t>(recordSize_); }

 private:
  void CheckIndex(int32_t i) const;
  void GrowFor(int32_t newCount);
  void Reallocate(int32_t capacity);

  uint8_t* data_ = nullptr;
  int32_t recordSize_ = 0;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  bool zeroFill_ = true;
};

class TRecordArray : public TCustomRecordArray {
  KX_CLASS(TRecordArray, TCustomRecordArray)
 public:
  using TCustomRecordArray::TCustomRecordArray;

  // Record i as a T (T must be the record's layout and size).
  template <class T>
  T& At(int32_t i) const { return *static_cast<T*>(GetItem(i)); }
};

}  // namespace kx
