#include "values/resample.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {
constexpr float kPi = 3.14159265358979f;

inline uint8_t ClampByte(float sum) {
  if (sum < 0) return 0;
  if (sum > 255) return 255;
  return static_cast<uint8_t>(sum);  // truncates towards zero
}
}  // namespace

float SinC(float x) {
  if (x == 0) return 1;
  const float px = kPi * x;
  return std::sin(px) / px;
}

float Lanczos3Filter(float x) {
  if (std::fabs(x) < 3) return SinC(x) * SinC(x / 3);
  return 0;
}

float MitchellFilter(float x) {
  const float t = std::fabs(x);
  const float t2 = t * t;
  const float t3 = t2 * t;
  if (t < 1) return (7 * t3 - 12 * t2 + 16.0f / 3) / 6;
  if (t < 2) return (-7.0f / 3 * t3 + 12 * t2 - 20 * t + 32.0f / 3) / 6;
  return 0;
}

TContributorList BuildContributors(int source, int dest) {
  const float scale = source != 1 ? static_cast<float>(dest - 1) / static_cast<float>(source - 1)
                                  : static_cast<float>(dest) / static_cast<float>(source);
  float width, filterScale;
  float (*filter)(float);
  if (scale >= 1) {
    filter = MitchellFilter;
    width = 2;
    filterScale = 1;
  } else {
    filter = Lanczos3Filter;
    width = 3 / scale;
    filterScale = 1 / scale;
  }
  TContributorList list(dest);
  for (int i = 0; i < dest; ++i) {
    const float centre = static_cast<float>(i) / scale;
    const int lo = static_cast<int>(std::floor(centre - width));
    const int hi = static_cast<int>(std::ceil(centre + width));
    for (int j = lo; j <= hi; ++j) {
      const float weight = filter((centre - static_cast<float>(j)) / filterScale) / filterScale;
      if (weight == 0) continue;
      int index = j < 0 ? -j : (j >= source ? 2 * source - j - 1 : j);
      index = std::clamp(index, 0, source - 1);
      list[i].push_back({index, weight});
    }
  }
  return list;
}

std::vector<uint8_t> ResamplePixels(const uint8_t* src, int sw, int sh, int dw, int dh) {
  // Horizontal pass into a dw x sh frame, then the vertical pass into dw x dh.
  const TContributorList cx = BuildContributors(sw, dw);
  std::vector<uint8_t> mid(static_cast<size_t>(dw) * sh * 4);
  for (int y = 0; y < sh; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * sw * 4;
    uint8_t* out = mid.data() + static_cast<size_t>(y) * dw * 4;
    for (int x = 0; x < dw; ++x) {
      float s[4] = {0, 0, 0, 0};
      for (const TContributor& c : cx[x]) {
        const uint8_t* p = row + c.Pixel * 4;
        for (int k = 0; k < 4; ++k) s[k] += c.Weight * p[k];
      }
      for (int k = 0; k < 4; ++k) out[x * 4 + k] = ClampByte(s[k]);
    }
  }
  const TContributorList cy = BuildContributors(sh, dh);
  std::vector<uint8_t> result(static_cast<size_t>(dw) * dh * 4);
  // Row by row so the source rows are read in order; each pixel still sums its contributors in order.
  std::vector<float> acc(static_cast<size_t>(dw) * 4);
  for (int y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (const TContributor& c : cy[y]) {
      const uint8_t* p = mid.data() + static_cast<size_t>(c.Pixel) * dw * 4;
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += c.Weight * p[i];
    }
    uint8_t* out = result.data() + static_cast<size_t>(y) * dw * 4;
    for (size_t i = 0; i < acc.size(); ++i) out[i] = ClampByte(acc[i]);
  }
  return result;
}

namespace {

// For each destination pixel of an enlargement, the one or two source pixels under it and the share of
// the first (in 1/65536), computed exactly in integers: destination pixel i covers [i·s, (i+1)·s) in
// units of 1/d of a source pixel, where s is the source size and d the destination size.
struct TCover {
  int first;
  uint32_t share;
};
std::vector<TCover> Covers(int source, int dest) {
  std::vector<TCover> list(static_cast<size_t>(dest));
  for (int i = 0; i < dest; ++i) {
    const int64_t from = int64_t{i} * source, to = from + source;  // in 1/dest of a source pixel
    const int first = static_cast<int>(from / dest);
    const int64_t boundary = int64_t{first + 1} * dest;
    const int64_t inFirst = std::min(to, boundary) - from;
    list[static_cast<size_t>(i)] = {first, static_cast<uint32_t>((inFirst << 16) / source)};
  }
  return list;
}

inline uint8_t Mix(uint8_t a, uint8_t b, uint32_t share) {
  return static_cast<uint8_t>((a * share + b * (65536u - share) + 32768u) >> 16);
}

}  // namespace

std::vector<uint8_t> EnlargePixels(const uint8_t* src, int sw, int sh, int dw, int dh) {
  const std::vector<TCover> cx = Covers(sw, dw), cy = Covers(sh, dh);
  std::vector<uint8_t> result(static_cast<size_t>(dw) * dh * 4);
  std::vector<uint8_t> row(static_cast<size_t>(dw) * 4), next(static_cast<size_t>(dw) * 4);
  // One source row widened to dw pixels.
  auto widen = [&](int y, std::vector<uint8_t>& out) {
    const uint8_t* in = src + static_cast<size_t>(y) * sw * 4;
    for (int x = 0; x < dw; ++x) {
      const TCover c = cx[static_cast<size_t>(x)];
      const uint8_t* a = in + c.first * 4;
      const uint8_t* b = in + std::min(c.first + 1, sw - 1) * 4;
      for (int k = 0; k < 4; ++k) out[static_cast<size_t>(x) * 4 + k] = Mix(a[k], b[k], c.share);
    }
  };
  int widened = -1;
  for (int y = 0; y < dh; ++y) {
    const TCover c = cy[static_cast<size_t>(y)];
    if (widened != c.first) {
      widen(c.first, row);
      widen(std::min(c.first + 1, sh - 1), next);
      widened = c.first;
    }
    uint8_t* out = result.data() + static_cast<size_t>(y) * dw * 4;
    for (size_t i = 0; i < row.size(); ++i) out[i] = Mix(row[i], next[i], c.share);
  }
  return result;
}

}  // namespace kx
