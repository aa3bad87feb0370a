#pragma once
// Atoms that carry structure: paths, data addresses, opaque bytes and live object references.
//
// A path is a sequence of elements (id, index), each two unsigned 32-bit numbers; index 0 means "no
// index". Its raw data is the elements one after another (id then index, little-endian), 8 bytes each.
// A data address is a path anchored at one data object with an optional relation number; its raw data
// is an 8-byte header (object id, relation) followed by the elements.
//
// Element positions are 1-based. A position outside 1..count raises "неверная позиция элемента пути"
// instead of touching memory outside the elements.
//
// An object reference holds a 32-bit handle of the process-local object table (values/object_handles.h):
// its raw data is those 4 bytes, meaningful only inside the running process.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "values/atoms.h"

namespace kx {

struct TPathItem {
  uint32_t Id = 0;
  uint32_t Index = 0;
  friend bool operator==(const TPathItem&, const TPathItem&) = default;
};
static_assert(sizeof(TPathItem) == 8);

// The items of a data address, its header first: the first few are kept in the atom itself (an
// object's address and short paths, the usual ones, take no memory of their own), more on the heap.
// New items are zero.
class TPathItemBlock {
 public:
  static constexpr std::size_t kInline = 3;

  explicit TPathItemBlock(std::size_t count = 0) { resize(count); }
  TPathItemBlock(const TPathItemBlock& other) { assign(other.data(), other.size()); }
  TPathItemBlock& operator=(const TPathItemBlock& other) {
    if (this != &other) assign(other.data(), other.size());
    return *this;
  }

  std::size_t size() const { return size_; }
  TPathItem* data() { return size_ <= kInline ? inline_ : heap_.data(); }
  const TPathItem* data() const { return size_ <= kInline ? inline_ : heap_.data(); }
  TPathItem& operator[](std::size_t i) { return data()[i]; }
  const TPathItem& operator[](std::size_t i) const { return data()[i]; }

  void resize(std::size_t count);
  // The count items read from the bytes (which may lie in this block).
  void assign(const void* bytes, std::size_t count);

  friend bool operator==(const TPathItemBlock& a, const TPathItemBlock& b);

 private:
  std::size_t size_ = 0;
  TPathItem inline_[kInline];
  std::vector<TPathItem> heap_;  // all the items while there are more than kInline
};

inline constexpr std::string_view kBadPathPosition = "неверная позиция элемента пути"_cp;

class TAtomCustomPath : public TAtomValue {
  KX_CLASS(TAtomCustomPath, TAtomValue)

 public:
  static const TAtomClass Class;

  int32_t GetCount() const { return count_; }

  // ---- Virtual operations added to those of TAtomValue, in slot order ----
  virtual TPathItem GetLastItem() const { return GetItem(count_); }
  virtual uint32_t GetLastIndex() const { return GetLastItem().Index; }
  virtual uint32_t GetLastId() const { return GetLastItem().Id; }
  virtual TPathItem GetItem(int32_t position) const;
  virtual uint32_t GetIndex(int32_t position) const { return GetItem(position).Index; }
  virtual uint32_t GetId(int32_t position) const { return GetItem(position).Id; }
  virtual void SetLastItem(const TPathItem& item) { SetItem(count_, item); }
  virtual void SetLastIndex(uint32_t index) { SetIndex(count_, index); }
  virtual void SetLastId(uint32_t id) { SetId(count_, id); }
  // Resizes keeping the leading elements (new ones zero); a count other than 0 fills the atom.
  virtual void SetCount(int32_t count);
  virtual void SetItem(int32_t position, const TPathItem& item);
  virtual void SetIndex(int32_t position, uint32_t index);
  virtual void SetId(int32_t position, uint32_t id);
  // Appends the element and fills the atom.
  virtual void AddItem(const TPathItem& item);
  virtual void Add(uint32_t id, uint32_t index) { AddItem({id, index}); }
  // Removal of one element is not available: raises "empty".
  virtual void DeleteItem(int32_t position);
  // A path puts the element in front of the first one (the position is not used); a data address
  // raises "empty".
  virtual void InsertItem(int32_t position, const TPathItem& item) = 0;
  virtual void Insert(int32_t position, uint32_t id, uint32_t index) { InsertItem(position, {id, index}); }

  // 0 for an empty path.
  uint32_t GetFirstId() const { return count_ > 0 ? GetId(1) : 0; }
  uint32_t GetFirstIndex() const { return count_ > 0 ? GetIndex(1) : 0; }
  // The elements as text: "12/7.3".
  std::string PathText() const;

 protected:
  // Address of the elements (position 1 first) in the kind's block.
  virtual TPathItem* Items() = 0;
  const TPathItem* Items() const { return const_cast<TAtomCustomPath*>(this)->Items(); }
  // Reallocates the block for the count (already stored), keeping the common leading part.
  virtual void ResizeBlock(int32_t count) = 0;
  void CheckPosition(int32_t position) const;
  // Elements compared by count, then id and index of each element (unsigned).
  uint8_t ComparePath(const TAtomCustomPath& other) const;
  int32_t count_ = 0;
};

class TAtomPath : public TAtomOf<TAtomPath, TAtomCustomPath> {
  KX_CLASS(TAtomPath, TAtomCustomPath)

 public:
  static const TAtomClass Class;
  TAtomPath() = default;
  // One element per id, the index from the same position of `indexes` (0 where it has none).
  static std::unique_ptr<TAtomPath> CreateFromIds(std::span<const uint32_t> ids,
                                                  std::span<const uint32_t> indexes);

  uint8_t CompareData(const TAtomValue& other) const override { return ComparePath(static_cast<const TAtomCustomPath&>(other)); }
  int32_t DataSize() const override { return 8 * count_; }
  const void* DataPtr() const override { return items_.empty() ? nullptr : items_.data(); }
  // size / 8 elements; null empties the path.
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return count_ == 0; }
  std::string GetText() const override { return PathText(); }
  // Digits, optionally "." and index digits, elements separated by "/"; reading stops silently at
  // any other character; "." without digits raises the integer conversion error.
  void SetText(std::string_view text) override;
  void InsertItem(int32_t position, const TPathItem& item) override;

 protected:
  TPathItem* Items() override { return items_.data(); }
  void ResizeBlock(int32_t count) override { items_.resize(static_cast<std::size_t>(count)); }

 private:
  std::vector<TPathItem> items_;
};

class TAtomDataAddr : public TAtomOf<TAtomDataAddr, TAtomCustomPath> {
  KX_CLASS(TAtomDataAddr, TAtomCustomPath)

 public:
  static const TAtomClass Class;
  TAtomDataAddr() : block_(1) {}
  // An address of the object with an empty path; filled.
  static std::unique_ptr<TAtomDataAddr> CreateForObject(uint32_t objectId);

  uint32_t GetObjectID() const { return block_[0].Id; }
  void SetObjectID(uint32_t id);
  uint32_t GetRelation() const { return block_[0].Index; }
  void SetRelation(uint32_t relation);

  // Object ids, then relations, then as paths.
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t DataSize() const override { return 8 + 8 * count_; }
  const void* DataPtr() const override { return block_.data(); }
  // Header and (size - 8) / 8 elements; null gives object 0 without elements; a block shorter than
  // its header raises "передан некорректный размер данных".
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return GetObjectID() == 0; }
  // "%u %s [%d]" (object, path, relation) or "%u %s" without a relation.
  std::string GetText() const override;
  void SetText(std::string_view text) override;  // raises "Empty"
  void InsertItem(int32_t position, const TPathItem& item) override;  // raises "empty"

 protected:
  TPathItem* Items() override { return block_.data() + 1; }
  void ResizeBlock(int32_t count) override { block_.resize(static_cast<std::size_t>(count) + 1); }

 private:
  TPathItemBlock block_;  // block_[0] is the header (object id, relation)
};

// Clones cast to the class; another class raises EInvalidCast.
std::unique_ptr<TAtomDataAddr> CloneAtomDataAddr(const TAtomValue* atom);
std::unique_ptr<TAtomPath> CloneAtomPath(const TAtomValue* atom);
std::unique_ptr<TAtomCustomPath> CloneAtomCustomPath(const TAtomValue* atom);
// Equal atoms, or two present addresses of one object with equal elements (the relation may differ).
bool SameDataAddrPath(const TAtomDataAddr* a, const TAtomDataAddr* b);

// Opaque bytes.
class TAtomExternal : public TAtomOf<TAtomExternal, TAtomValue> {
  KX_CLASS(TAtomExternal, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomExternal() = default;

  // Resizes the block to `size`, copies the bytes, and fills the atom (even for size 0). A negative
  // size raises "передан некорректный размер данных".
  void SetData(const void* block, int32_t size);
  const void* GetData() const { return block_.empty() ? nullptr : block_.data(); }
  int32_t GetSize() const { return static_cast<int32_t>(block_.size()); }

  // The larger size is greater; equal sizes: equal bytes 1, different bytes 2 (either way round).
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t DataSize() const override { return GetSize(); }
  const void* DataPtr() const override { return GetData(); }
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return block_.empty(); }
  std::string GetText() const override { return "External Val"; }
  void SetText(std::string_view text) override;  // raises "Empty"

 private:
  std::vector<uint8_t> block_;
};

// A live object of the running program, held as its process-local handle.
class TAtomObjectRef : public TAtomOf<TAtomObjectRef, TAtomValue, void*> {
  KX_CLASS(TAtomObjectRef, TAtomValue)

 public:
  static const TAtomClass Class;
  TAtomObjectRef() = default;
  // Neither the constructor nor SetObject changes the empty flag.
  explicit TAtomObjectRef(void* object) { SetObject(object); }
  // Null for an absent atom, a null reference, or a handle whose object was forgotten.
  static void* GetObject(const TAtomObjectRef* atom);
  void* GetObject() const;
  void SetObject(void* object);
  uint32_t GetHandle() const { return handle_; }

  // Equal handles give 1; otherwise the greater handle (as signed) is greater.
  uint8_t CompareData(const TAtomValue& other) const override;
  int32_t DataSize() const override { return 4; }
  const void* DataPtr() const override { return &handle_; }
  // Raw data of a size other than 4 raises "передан некорректный размер данных".
  void PutData(const void* data, int32_t size) override;
  bool IsZero() const override { return handle_ == 0; }
  std::string GetText() const override;          // the handle as a signed decimal number
  void SetText(std::string_view text) override;  // signed decimal; empty text gives null

 private:
  uint32_t handle_ = 0;
};

inline constexpr std::string_view kEmptyUpper = "Empty";
inline constexpr std::string_view kEmptyLower = "empty";

}  // namespace kx
