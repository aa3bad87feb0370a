#pragma once
// Resampling of 32-bit pixel frames (four bytes a pixel, each byte filtered on its own) with the
// Mitchell cubic when the picture grows or keeps its size and Lanczos-3 when it shrinks; and the
// enlargement that keeps edges, which images use when they are drawn larger than their own size.
#include <cstdint>
#include <vector>

namespace kx {

float SinC(float x);
float Lanczos3Filter(float x);
float MitchellFilter(float x);

struct TContributor {
  int Pixel;
  float Weight;
};
using TContributorList = std::vector<std::vector<TContributor>>;

// Contributors of source pixels 0..source-1 to each destination pixel 0..dest-1.
TContributorList BuildContributors(int source, int dest);

// Resamples a frame of sw x sh pixels to dw x dh; both sizes must be at least 1.
std::vector<uint8_t> ResamplePixels(const uint8_t* src, int sw, int sh, int dw, int dh);

// Enlarges a frame of sw x sh pixels to dw x dh (dw >= sw, dh >= sh) keeping its edges: each new pixel
// is the average of the source pixels under it, weighted by how much of it each covers, so a pixel
// lying inside one source pixel takes that pixel's bytes exactly and only a pixel across a boundary
// mixes two (an icon drawn larger stays crisp instead of blurring).
std::vector<uint8_t> EnlargePixels(const uint8_t* src, int sw, int sh, int dw, int dh);

}  // namespace kx
