#pragma once
// TDAT: the in-memory table that finds the cell of an object or a list by its ID: two 1-based tables,
// objects and lists, each addressed by the ID's index within its kind and holding a cell index of the
// cell table (0: no cell). Guarded by the cell table's lock.
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace kx {

inline constexpr std::string_view kDatLogChannel = "DATManager_new";
inline constexpr std::string_view kDatGrowError = "Ошибка расширения DAT!"_cp;
inline constexpr uint32_t kDatGrowStep = 100000;

class TDAT {
 public:
  // Clears both tables and sizes each for 100000 entries.
  void Reset();
  // The entry; 0 for an index outside the table.
  int32_t GetCell(uint32_t id) const;
  // Sets the entry, growing the table by the shortfall raised to the next multiple of 100000 above it
  // (a shortfall of exactly 100000 is kept); an ID of index 0 raises "Ошибка расширения DAT!".
  void SetiCache(uint32_t id, int32_t cell);
  // Logs every entry still set (the service is stopping) on the channel "DATManager_new".
  void CheckEmpty() const;

  uint32_t ObjectCount() const { return static_cast<uint32_t>(objs_.size()); }
  uint32_t ListCount() const { return static_cast<uint32_t>(lists_.size()); }
  // The tables themselves (entry i-1 is index i), for the cell test.
  const std::vector<int32_t>& Objects() const { return objs_; }
  const std::vector<int32_t>& Lists() const { return lists_; }

 private:
  std::vector<int32_t> objs_;
  std::vector<int32_t> lists_;
};

}  // namespace kx
