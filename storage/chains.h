#pragma once
// Chains: linked lists of items named by 32-bit integers (cell indices, offsets, handles) whose links
// live wherever the descendant keeps them, reached through its virtual accessors. One value is the nil
// item. A chain is used by one thread at a time (its owner's lock guards it).
//
// TSignalList: a list with an auto-reset event (initially set) and an interlocked count of waiters, for
// threads that wait until the list empties.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/event.h"

namespace kx {

inline constexpr std::string_view kEmptyChainRemove = "Get From zero count Chain!!!";

// A singly linked chain: count and head.
class TCustomOneChain {
 public:
  TCustomOneChain() = default;
  virtual ~TCustomOneChain() = default;

  virtual int32_t GetNext(int32_t item) = 0;
  virtual void SetNext(int32_t item, int32_t next) = 0;
  virtual int32_t GetNil() { return 0; }
  // Empties the chain (head := nil item); the items are not touched.
  virtual void Create() { head_ = GetNil(); count_ = 0; }
  // The head, unlinked (its link := nil item); the nil item when the chain is empty.
  virtual int32_t Pop();
  virtual void Push(int32_t item);

  int32_t Count() const { return count_; }
  int32_t Head() const { return head_; }

 protected:
  int32_t count_ = 0;
  int32_t head_ = 0;
};

// A doubly linked chain: count, head and tail.
class TCustomTwoChain {
 public:
  TCustomTwoChain() = default;
  virtual ~TCustomTwoChain() = default;

  virtual int32_t GetNext(int32_t item) = 0;
  virtual void SetNext(int32_t item, int32_t next) = 0;
  virtual int32_t GetPrev(int32_t item) = 0;
  virtual void SetPrev(int32_t item, int32_t prev) = 0;
  virtual int32_t GetNil() { return 0; }
  virtual void Create() { Clear(); }
  virtual void PushFirst(int32_t item);
  virtual void PushLast(int32_t item);
  // Remove of the head or the tail; the nil item for an empty chain.
  virtual int32_t PopFirst();
  virtual int32_t PopLast();
  // Unlinks the item (both its links := nil item) and returns it; the nil item is returned unchanged; an
  // empty chain raises "Get From zero count Chain!!!".
  virtual int32_t Remove(int32_t item);

  // Head and tail := nil item, count 0; the items are not touched.
  void Clear() { head_ = tail_ = GetNil(); count_ = 0; }
  int32_t Count() const { return count_; }
  int32_t Head() const { return head_; }
  int32_t Tail() const { return tail_; }

 protected:
  int32_t count_ = 0;
  int32_t head_ = 0;
  int32_t tail_ = 0;
};

class TCustomTwoChainEx : public TCustomTwoChain {
 public:
  // Links the item before `before` (at the end for the nil item).
  virtual void InsertBefore(int32_t item, int32_t before);
};

class TSignalList {
 public:
  TSignalList() : event_(false, true) {}
  TSignalList(const TSignalList&) = delete;
  TSignalList& operator=(const TSignalList&) = delete;

  void Block() { event_.ResetEvent(); }
  void Unblock() { event_.SetEvent(); }
  int32_t AddWaiter() { return ++waiters_; }
  int32_t RemoveWaiter() { return --waiters_; }
  int32_t Waiters() const { return waiters_.load(); }
  platform::TEvent& Event() { return event_; }

  void Add(void* item) { items_.push_back(item); }
  // Removes the item when present.
  void Remove(void* item);
  bool Contains(void* item) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void* Items(int32_t i) const { return items_[static_cast<size_t>(i)]; }

 private:
  platform::TEvent event_;
  std::atomic<int32_t> waiters_{0};
  std::vector<void*> items_;
};

}  // namespace kx
