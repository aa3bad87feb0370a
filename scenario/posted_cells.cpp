/*
 * Keeps cells under process-wide unique keys until a taker claims them. The mutex guards the map;
 * the atomic counter is shared by all tables.
 */
#include "scenario/posted_cells.h"

#include <atomic>

namespace kx {

namespace {
std::atomic<intptr_t> gLastKey{0};
}  // namespace

TPostedCells::~TPostedCells() {
  for (auto& [key, cell] : cells_)
    if (cell) FreeCell(cell);
}

intptr_t TPostedCells::Add(PCell cell) {
  const intptr_t key = ++gLastKey;
  std::lock_guard lock(lock_);
  // The cell is taken over even when the insert fails, so it is freed here.
  try {
    cells_.emplace(key, cell);
  } catch (...) {
    if (cell) FreeCell(cell);
    throw;
  }
  return key;
}

bool TPostedCells::Take(intptr_t key, PCell& cell) {
  std::lock_guard lock(lock_);
  auto it = cells_.find(key);
  if (it == cells_.end()) return false;
  cell = it->second;
  cells_.erase(it);
  return true;
}

size_t TPostedCells::Count() const {
  std::lock_guard lock(lock_);
  return cells_.size();
}

}  // namespace kx
