#pragma once
// TCustomCache: an object cache indexed by identifiers, with reference counts. An object's identifier
// is its record's 1-based index and stays valid until the record is reused. A released object (count
// 0) stays cached, and FindAndAddRef revives it, until its record is reused: past the soft limit a new
// object takes the oldest released record (in the order records were filled), past the hard limit
// nothing more is added. The image managers keep decoded and resampled bitmaps in such caches.
// One thread uses a cache.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/format.h"

namespace kx {

inline constexpr std::string_view kCacheBadId = "Некорректный ID=%d"_cp;
inline constexpr std::string_view kCacheCountZero = "Счетчик объекта уже равен 0"_cp;
inline constexpr std::string_view kCacheOverflow = "Не удалось разместить данные / Переполнение КЭШ объектов"_cp;

// T is the cached object, K the key FindAndAddRef looks for.
template <class T, class K>
class TCustomCache {
 public:
  struct TRecord {
    int32_t RefCount = 0;
    int32_t Prev = 0;  // chain in filling order, 0 = none
    int32_t Next = 0;
    std::unique_ptr<T> Object;
  };

  TCustomCache(int32_t softLimit, int32_t hardLimit) : softLimit_(softLimit), hardLimit_(hardLimit) {}
  virtual ~TCustomCache() = default;
  TCustomCache(const TCustomCache&) = delete;
  TCustomCache& operator=(const TCustomCache&) = delete;

  // Stores the object with reference count 1; raises kCacheOverflow when no record can take it.
  int32_t Add(std::unique_ptr<T> object) {
    int32_t id = 0;
    if (RecordCount() < softLimit_) {
      id = AppendRecord();
    } else {
      for (int32_t i = head_; i != 0; i = records_[i - 1].Next)
        if (records_[i - 1].RefCount == 0) {
          id = i;
          break;
        }
      if (id != 0) {
        Unlink(id);
        TRecord& r = records_[id - 1];
        if (r.Object) FreeObject(std::move(r.Object));
        r.Object.reset();
      } else if (RecordCount() < hardLimit_) {
        id = AppendRecord();
      } else {
        RaiseKxError(kCacheOverflow);
      }
    }
    TRecord& r = records_[id - 1];
    r.RefCount = 1;
    r.Object = std::move(object);
    LinkAtTail(id);
    return id;
  }

  // The first record in index order whose object matches the key, with one more reference; 0 when none.
  int32_t FindAndAddRef(const K& key) {
    for (size_t i = 0; i < records_.size(); ++i)
      if (records_[i].Object && Matches(*records_[i].Object, key)) {
        ++records_[i].RefCount;
        return static_cast<int32_t>(i + 1);
      }
    return 0;
  }

  virtual T* GetObject(int32_t id, bool addRef) {
    TRecord& r = Record(id);
    if (addRef) ++r.RefCount;
    return r.Object.get();
  }

  // Count - 1; the variable becomes 0.
  void Release(int32_t& id) {
    TRecord& r = Record(id);
    if (r.RefCount == 0) RaiseKxError(kCacheCountZero);
    --r.RefCount;
    id = 0;
  }

  bool IsShared(int32_t id) { return Record(id).RefCount > 1; }

  // Statistics.
  int32_t ObjectCount() const {
    int32_t n = 0;
    for (const auto& r : records_) n += r.Object != nullptr;
    return n;
  }
  int64_t ReferenceSum() const {
    int64_t n = 0;
    for (const auto& r : records_) n += r.RefCount;
    return n;
  }
  int64_t TotalSize() const {
    int64_t n = 0;
    for (const auto& r : records_)
      if (r.Object) n += ObjectSize(*r.Object);
    return n;
  }
  int32_t RecordCount() const { return static_cast<int32_t>(records_.size()); }
  const TRecord& RecordAt(int32_t index) const { return const_cast<TCustomCache*>(this)->Record(index); }

 protected:
  virtual void FreeObject(std::unique_ptr<T> object) { object.reset(); }
  virtual bool Matches(const T& object, const K& key) const = 0;
  virtual int32_t ObjectSize(const T& object) const = 0;

 private:
  TRecord& Record(int32_t id) {
    if (id <= 0 || id > RecordCount()) RaiseKxErrorFmt(kCacheBadId, {id});
    return records_[id - 1];
  }
  int32_t AppendRecord() {
    records_.emplace_back();
    return RecordCount();
  }
  void Unlink(int32_t id) {
    TRecord& r = records_[id - 1];
    if (r.Prev) records_[r.Prev - 1].Next = r.Next; else head_ = r.Next;
    if (r.Next) records_[r.Next - 1].Prev = r.Prev; else tail_ = r.Prev;
    r.Prev = r.Next = 0;
  }
  void LinkAtTail(int32_t id) {
    TRecord& r = records_[id - 1];
    r.Prev = tail_;
    r.Next = 0;
    if (tail_) records_[tail_ - 1].Next = id; else head_ = id;
    tail_ = id;
  }

  std::vector<TRecord> records_;
  int32_t head_ = 0;
  int32_t tail_ = 0;
  int32_t softLimit_;
  int32_t hardLimit_;
};

}  // namespace kx
