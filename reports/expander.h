#pragma once
// TExpander: the stretch state of one report item (or of a page) that the report generator works with:
// the zone and the grown zone (0.1 mm in the owner's coordinates; kExpanderUnset until set), the height
// still to print and the height printed of an item cut at a sheet end.
#include <cstdint>
#include <limits>

#include "platform/kx_object.h"

namespace kx {

class TKxReportItem;

inline constexpr int32_t kExpanderUnset = std::numeric_limits<int32_t>::max();

class TExpander : public TObject {
  KX_CLASS(TExpander, TObject)

 public:
  explicit TExpander(TObject* owner) : Owner(owner) {}

  void SetZoneTop(int32_t y);
  void SetZoneBottom(int32_t y);
  // zone top = min(zone top, y)
  void ExtendZoneTop(int32_t y);
  // zone bottom = max(zone bottom, y), an unset bottom counting as lower than any y
  void ExtendZoneBottom(int32_t y);
  int32_t GetGrownHeight() const;
  // An unset grown bottom becomes 0 first; then the maximum.
  void ExtendGrownBottom(int32_t y);
  void SetContinuation(int32_t printed, int32_t remaining);
  // The expander of the owner's parent item (made on demand), or null for a top-level item or a page.
  TExpander* GetParentExpander() const;

  int32_t ZoneBottom = kExpanderUnset, ZoneTop = kExpanderUnset;
  int32_t GrownTop = kExpanderUnset, GrownBottom = kExpanderUnset;
  TObject* Owner;
  int32_t RemainingHeight = 0, PrintedHeight = 0;
  bool Continued = false;
  bool Zoned = false;
};

}  // namespace kx
