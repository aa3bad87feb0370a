#pragma once
// A region: a set of pixels made of rectangles, with the usual set operations. Used for update regions,
// clipping and repaint bookkeeping. Copyable value.
#include <memory>
#include <vector>

#include "platform/ui/ui_types.h"

namespace kx::platform {

class TRegion {
 public:
  TRegion();
  explicit TRegion(const TRect& r);
  TRegion(const TRegion& o);
  TRegion& operator=(const TRegion& o);
  TRegion(TRegion&&) noexcept;
  TRegion& operator=(TRegion&&) noexcept;
  ~TRegion();

  bool IsEmpty() const;
  TRect Extents() const;                 // bounding box; all zero when empty
  std::vector<TRect> Rects() const;      // disjoint rectangles covering the region
  bool Contains(TPoint p) const;
  bool Intersects(const TRect& r) const; // shares at least one pixel with r
  bool ContainsRect(const TRect& r) const;
  void Clear();
  void Union(const TRect& r);
  void Union(const TRegion& o);
  void Intersect(const TRect& r);
  void Intersect(const TRegion& o);
  void Subtract(const TRect& r);
  void Subtract(const TRegion& o);
  void Offset(int dx, int dy);
  bool operator==(const TRegion& o) const;

  void* Native() const;  // the implementation's region object, for the drawing code of this layer

 private:
  void* region_;
};

}  // namespace kx::platform
