#pragma once
// Resampling of 32-bit pixel frames (four bytes a pixel, each byte filtered on its own) with the
// Mitchell cubic when the picture grows or keeps its size and Lanczos-3 when it shrinks.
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

}  // namespace kx
