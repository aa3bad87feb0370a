#include "reports/expander.h"

#include <algorithm>

#include "reports/report_item.h"

namespace kx {

void TExpander::SetZoneTop(int32_t y) {
  ZoneTop = y;
  Zoned = true;
}

void TExpander::SetZoneBottom(int32_t y) {
  ZoneBottom = y;
  Zoned = true;
}

void TExpander::ExtendZoneTop(int32_t y) { SetZoneTop(std::min(ZoneTop, y)); }

void TExpander::ExtendZoneBottom(int32_t y) {
  SetZoneBottom(ZoneBottom == kExpanderUnset ? y : std::max(ZoneBottom, y));
}

int32_t TExpander::GetGrownHeight() const {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{GrownBottom} - GrownTop, INT32_MIN, INT32_MAX));
}

void TExpander::ExtendGrownBottom(int32_t y) {
  if (GrownBottom == kExpanderUnset) GrownBottom = 0;
  GrownBottom = std::max(GrownBottom, y);
}

void TExpander::SetContinuation(int32_t printed, int32_t remaining) {
  PrintedHeight = printed;
  RemainingHeight = remaining;
}

TExpander* TExpander::GetParentExpander() const {
  auto* item = dynamic_cast<TKxReportItem*>(Owner);
  if (!item) return nullptr;
  TKxReportItem* parent = item->GetParentItem();
  return parent ? parent->GetExpander() : nullptr;
}

}  // namespace kx
