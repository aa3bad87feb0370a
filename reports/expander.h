#pragma once
// TExpander: the stretch state of one report item (or of a page) that the report generator works with:
// the zone and the grown zone (0.1 mm in the owner's coordinates; kExpanderUnset until set), the height
// still to print and the height printed of an item cut at a sheet end.
#include <cstdint>
#include <limits>

#include "platform/geometry_types.h"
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

  // ---- the generator's arithmetic (0.1 mm; `parent` is the expander of the owner's parent, the page's
  // own one for a top-level item; an unzoned parent changes nothing)
  // Grown top = grown bottom = zone top; for a zoned item the grown bottom then makes room for the
  // content of every child that covers the zone.
  void RecomputeGrownZone();
  // The owner's rectangle without the dynamic zones: an item loses its own zone's height, an item that
  // covers its parent's zone loses that zone's height, and an item at or below the parent's zone moves
  // up by it.
  TRect GetStaticRect(const TExpander* parent) const;
  // A child's rectangle `r` moved or stretched by this (the parent's) grown height: unchanged above the
  // zone bottom or inside the zone, moved down at or below the zone bottom, its bottom moved down when
  // the child spans the zone.
  TRect ShiftedChildRect(const TKxReportItem* child, const TRect& r) const;
  // Whether the owner covers its parent's zone (top at or above, bottom at or below it).
  bool SpansParentZone(const TExpander* parent) const;
  // Whether the owner's top lies at or below its parent's zone bottom.
  bool BelowParentZone(const TExpander* parent) const;
  // Grown bottom - grown top, 0 while the grown zone is unset.
  int32_t GrownHeightOrZero() const;
  // Both zone edges are set.
  bool ZoneSet() const { return Zoned && ZoneTop != kExpanderUnset && ZoneBottom != kExpanderUnset; }
  // Zone bottom - zone top, 0 while the zone is unset.
  int32_t ZoneHeight() const;

  int32_t ZoneBottom = kExpanderUnset, ZoneTop = kExpanderUnset;
  int32_t GrownTop = kExpanderUnset, GrownBottom = kExpanderUnset;
  TObject* Owner;
  int32_t RemainingHeight = 0, PrintedHeight = 0;
  bool Continued = false;
  bool Zoned = false;
};

}  // namespace kx
