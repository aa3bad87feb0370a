/*
 * Wraps a cairo region as a value type. Each object owns one region handle, created in its
 * constructor and destroyed in its destructor, and the set operations change that handle in place.
 * Empty rectangles are handled here, before any cairo call, so each method decides what they mean.
 */
#include "platform/ui/region.h"

#include <cairo.h>

namespace kx::platform {
namespace {
cairo_region_t* R(void* p) { return static_cast<cairo_region_t*>(p); }
cairo_rectangle_int_t CR(const TRect& r) { return {r.Left, r.Top, r.Width(), r.Height()}; }
}  // namespace

TRegion::TRegion() : region_(cairo_region_create()) {}
TRegion::TRegion(const TRect& r) : region_(nullptr) {
  if (r.IsEmpty()) {
    region_ = cairo_region_create();
  } else {
    auto c = CR(r);
    region_ = cairo_region_create_rectangle(&c);
  }
}
TRegion::TRegion(const TRegion& o) : region_(cairo_region_copy(R(o.region_))) {}
TRegion& TRegion::operator=(const TRegion& o) {
  if (this != &o) {
    // The copy is made before the old handle is destroyed, since the two sides are separate
    // objects here.
    cairo_region_t* c = cairo_region_copy(R(o.region_));
    cairo_region_destroy(R(region_));
    region_ = c;
  }
  return *this;
}
// The source gets a fresh empty region, so it stays usable and its destructor has its own handle
// to free.
TRegion::TRegion(TRegion&& o) noexcept : region_(o.region_) { o.region_ = cairo_region_create(); }
TRegion& TRegion::operator=(TRegion&& o) noexcept {
  // After the swap the source holds this object's former region and frees it in its own
  // destructor.
  std::swap(region_, o.region_);
  return *this;
}
TRegion::~TRegion() { cairo_region_destroy(R(region_)); }

bool TRegion::IsEmpty() const { return cairo_region_is_empty(R(region_)); }
TRect TRegion::Extents() const {
  if (IsEmpty()) return {};
  cairo_rectangle_int_t e;
  cairo_region_get_extents(R(region_), &e);
  return Bounds(e.x, e.y, e.width, e.height);
}
std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> out;
  // Cairo splits the area into horizontal bands: a 10 x 10 square with a 4 x 4 hole in its middle
  // gives four rectangles, one above, one on each side and one below.
  const int n = cairo_region_num_rectangles(R(region_));
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t e;
    cairo_region_get_rectangle(R(region_), i, &e);
    out.push_back(Bounds(e.x, e.y, e.width, e.height));
  }
  return out;
}
bool TRegion::Contains(TPoint p) const { return cairo_region_contains_point(R(region_), p.X, p.Y); }
bool TRegion::Intersects(const TRect& r) const {
  if (r.IsEmpty()) return false;
  auto c = CR(r);
  // Partial and full overlap both count. A region covering x 0 to 9 does not intersect a rectangle
  // whose Left is 10.
  return cairo_region_contains_rectangle(R(region_), &c) != CAIRO_REGION_OVERLAP_OUT;
}
bool TRegion::ContainsRect(const TRect& r) const {
  // An empty rectangle has no pixel that could lie outside, so it counts as contained even in an
  // empty region.
  if (r.IsEmpty()) return true;
  auto c = CR(r);
  return cairo_region_contains_rectangle(R(region_), &c) == CAIRO_REGION_OVERLAP_IN;
}
void TRegion::Clear() {
  cairo_region_destroy(R(region_));
  region_ = cairo_region_create();
}
void TRegion::Union(const TRect& r) {
  if (r.IsEmpty()) return;
  auto c = CR(r);
  cairo_region_union_rectangle(R(region_), &c);
}
void TRegion::Union(const TRegion& o) { cairo_region_union(R(region_), R(o.region_)); }
void TRegion::Intersect(const TRect& r) {
  // Nothing is common with an empty rectangle, so the result is empty; Union and Subtract instead
  // leave the region unchanged.
  if (r.IsEmpty()) {
    Clear();
    return;
  }
  auto c = CR(r);
  cairo_region_intersect_rectangle(R(region_), &c);
}
void TRegion::Intersect(const TRegion& o) { cairo_region_intersect(R(region_), R(o.region_)); }
void TRegion::Subtract(const TRect& r) {
  if (r.IsEmpty()) return;
  auto c = CR(r);
  cairo_region_subtract_rectangle(R(region_), &c);
}
void TRegion::Subtract(const TRegion& o) { cairo_region_subtract(R(region_), R(o.region_)); }
void TRegion::Offset(int dx, int dy) { cairo_region_translate(R(region_), dx, dy); }
bool TRegion::operator==(const TRegion& o) const { return cairo_region_equal(R(region_), R(o.region_)); }
// The handle remains owned by this object. Clear and assignment can replace it, so fetch it again
// after those rather than keeping it.
void* TRegion::Native() const { return region_; }

}  // namespace kx::platform
