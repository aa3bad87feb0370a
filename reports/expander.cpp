/*
 * Keeps the stretchable zone of a report item and works out how far it grows and where the item
 * and its children then lie. RecomputeGrownZone must run once the zone is set and before
 * ShiftedChildRect, which uses the grown height. GetStaticRect takes zone heights out of a
 * rectangle, and ShiftedChildRect puts the grown height in. Differences are taken in 64 bits and
 * clamped, so extreme coordinates do not overflow.
 */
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

// The unset mark is the largest int32_t, so the minimum replaces it with y without a special case.
void TExpander::ExtendZoneTop(int32_t y) { SetZoneTop(std::min(ZoneTop, y)); }

void TExpander::ExtendZoneBottom(int32_t y) {
  // Here the mark would win every maximum, so it has to be tested for.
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

namespace {

int32_t ExpanderClamp(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

TRect ExpanderMovedRect(const TRect& r, int64_t dy) {
  return {r.Left, ExpanderClamp(r.Top + dy), r.Right, ExpanderClamp(r.Bottom + dy)};
}

}  // namespace

int32_t TExpander::ZoneHeight() const {
  if (!ZoneSet()) return 0;
  return ExpanderClamp(int64_t{ZoneBottom} - ZoneTop);
}

int32_t TExpander::GrownHeightOrZero() const {
  if (GrownTop == kExpanderUnset || GrownBottom == kExpanderUnset) return 0;
  return GetGrownHeight();
}

void TExpander::RecomputeGrownZone() {
  // Without a full zone the two edges stay equal, so GrownHeightOrZero gives 0.
  GrownTop = GrownBottom = ZoneTop;
  auto* item = dynamic_cast<TKxReportItem*>(Owner);
  if (!ZoneSet() || !item) return;
  int64_t grown = 0;
  for (int32_t i = 0; i < item->GetChildCount(); ++i) {
    TKxReportItem* child = item->GetChild(i);
    const TRect& c = child->BoundsRect();
    if (c.Top > ZoneTop || c.Bottom < ZoneBottom) continue;
    // The child's height outside the zone is fixed, so the zone must hold the rest of its content.
    // For zone 100 to 150, child 80 to 200 and content 170, that is 170 + 150 - 120 - 100 = 100,
    // and the grown bottom is 200.
    grown = std::max(grown, int64_t{child->GetContentSize().cy} + ZoneBottom - c.Height() - ZoneTop);
  }
  GrownBottom = ExpanderClamp(ZoneTop + grown);
}

bool TExpander::SpansParentZone(const TExpander* parent) const {
  auto* item = dynamic_cast<TKxReportItem*>(Owner);
  if (!item || !parent || !parent->ZoneSet()) return false;
  return item->Top() <= parent->ZoneTop && item->BoundsRect().Bottom >= parent->ZoneBottom;
}

bool TExpander::BelowParentZone(const TExpander* parent) const {
  auto* item = dynamic_cast<TKxReportItem*>(Owner);
  if (!item || !parent || !parent->ZoneSet()) return false;
  return item->Top() >= parent->ZoneBottom;
}

TRect TExpander::GetStaticRect(const TExpander* parent) const {
  auto* item = dynamic_cast<TKxReportItem*>(Owner);
  if (!item) return {};
  TRect r = item->BoundsRect();
  const bool parentZoned = parent && parent->ZoneSet();
  // An item with its own zone loses only that height, even if it also spans the parent's.
  if (ZoneSet())
    r.Bottom = ExpanderClamp(int64_t{r.Bottom} - ZoneHeight());
  else if (parentZoned && SpansParentZone(parent))
    r.Bottom = ExpanderClamp(int64_t{r.Bottom} - parent->ZoneHeight());
  if (parentZoned && BelowParentZone(parent)) r = ExpanderMovedRect(r, -int64_t{parent->ZoneHeight()});
  return r;
}

TRect TExpander::ShiftedChildRect(const TKxReportItem* child, const TRect& r) const {
  if (!ZoneSet()) return r;
  const int32_t t = child->Top(), b = child->BoundsRect().Bottom;
  if (b < ZoneBottom) return r;
  const int32_t grown = GrownHeightOrZero();
  // With zone 100 to 150 and growth 100, a child at 150 to 180 has the static rectangle 100 to
  // 130, which moves to 200 to 230.
  if (t > ZoneTop) return t < ZoneBottom ? r : ExpanderMovedRect(r, grown);
  TRect stretched = r;
  stretched.Bottom = ExpanderClamp(int64_t{r.Bottom} + grown);
  return stretched;
}

}  // namespace kx
