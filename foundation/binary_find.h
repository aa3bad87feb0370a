#pragma once
// Binary search over any sorted sequence, with three ways of treating equal elements. The keyed lists,
// the class registries and later subsystems derive their finders from TCustomBinaryFind or call
// SearchSortedList.
//
// Modes (TBinaryFindMode):
//  - Any:       stops at the first equal element met; without a match the index is the last element
//               examined.
//  - First:     the index is the first element not before the key (the insertion place before equals).
//  - AfterLast: the index is the first element after the key (the insertion place after equals).
// In every mode the found flag tells whether an equal element was met.
#include <cstdint>
#include <span>

#include "foundation/errors.h"

namespace kx {

enum class TBinaryFindMode : uint8_t { Any = 0, First = 1, AfterLast = 2 };

// The rule itself: `compare(i)` answers negative when the key sorts before element i, 0 when equal,
// positive when after.
template <class CompareAt>
bool BinaryFind(int32_t count, TBinaryFindMode mode, int32_t& index, CompareAt&& compare) {
  int32_t low = 0, high = count - 1;
  bool found = false;
  index = 0;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    index = mid;
    const int c = compare(mid);
    found = found || c == 0;
    switch (mode) {
      case TBinaryFindMode::Any:
        if (c < 0) high = mid - 1;
        else if (c > 0) low = mid + 1;
        else return true;
        break;
      case TBinaryFindMode::First:
        if (c > 0) low = mid + 1;
        else high = mid - 1;
        if (low > high && c > 0) index = mid + 1;
        break;
      case TBinaryFindMode::AfterLast:
        if (c < 0) high = mid - 1;
        else low = mid + 1;
        if (low > high && c >= 0) index = mid + 1;
        break;
      default:
        RaiseCaseOutOfRange("Mode");
    }
  }
  return found;
}

// A finder over a sequence that a derived class knows how to reach.
class TCustomBinaryFind {
 public:
  explicit TCustomBinaryFind(TBinaryFindMode mode = TBinaryFindMode::Any) : Mode(mode) {}
  virtual ~TCustomBinaryFind() = default;

  // Negative when the key sorts before the element at index, 0 when equal, positive when after.
  virtual int Compare(const void* key, int32_t index) = 0;
  virtual int32_t Count() = 0;

  // Found flag; the index as the mode defines it.
  bool Find(const void* key, int32_t& index) {
    return BinaryFind(Count(), Mode, index, [&](int32_t i) { return Compare(key, i); });
  }

  TBinaryFindMode Mode;
};

// The search record of SearchSortedList: the list, the key, the compare function (key, element), the
// mode and the resulting index.
struct TSortedListSearch {
  std::span<void* const> List;
  const void* Key = nullptr;
  int (*Compare)(const void* key, const void* element) = nullptr;
  TBinaryFindMode Mode = TBinaryFindMode::Any;
  int32_t Index = 0;
};

// Found flag; the index is left in the record.
inline bool SearchSortedList(TSortedListSearch& search) {
  return BinaryFind(static_cast<int32_t>(search.List.size()), search.Mode, search.Index,
                    [&](int32_t i) { return search.Compare(search.Key, search.List[i]); });
}

}  // namespace kx
