#include "foundation/compact_marks.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

namespace kx {

namespace {

// The block's size and root link as one word: a mark holds only while both are unchanged.
uint64_t Shape(const TCell* block) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(block);
  return static_cast<uint64_t>(GetCellSize(block)) << 32 | DecodeFixed32(b + 4);
}

struct TMarks {
  std::mutex mutex;
  std::unordered_map<const void*, uint64_t> shapes;
  std::atomic<size_t> count{0};  // read without the lock to skip it while nothing is marked
};

TMarks& Marks() {
  static TMarks* marks = new TMarks;  // never destroyed: cells may be freed during static destruction
  return *marks;
}

}  // namespace

void MarkCompactBlock(const TCell* block) noexcept {
  if (GetCellSize(block) < kCompactMarkMinSize) return;
  TMarks& m = Marks();
  std::lock_guard<std::mutex> lock(m.mutex);
  try {
    m.shapes[block] = Shape(block);
  } catch (const std::bad_alloc&) {
    return;  // left unmarked: its copies check it instead
  }
  m.count.store(m.shapes.size(), std::memory_order_relaxed);
}

bool IsMarkedCompact(const TCell* block) {
  if (GetCellSize(block) < kCompactMarkMinSize) return false;
  TMarks& m = Marks();
  if (m.count.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> lock(m.mutex);
  const auto found = m.shapes.find(block);
  return found != m.shapes.end() && found->second == Shape(block);
}

void UnmarkCompactBlock(const TCell* block) {
  if (GetCellSize(block) < kCompactMarkMinSize) return;
  TMarks& m = Marks();
  if (m.count.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.shapes.erase(block)) m.count.store(m.shapes.size(), std::memory_order_relaxed);
}

}  // namespace kx
