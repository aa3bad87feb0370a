// Resampling speed of image frames: a large picture reduced to an icon (Lanczos-3) and an icon
// enlarged (Mitchell).
#include <benchmark/benchmark.h>

#include "values/kx_bitmap.h"

namespace {

// Builds one frame filled with a fixed pattern, so every run works on the same pixels.
std::unique_ptr<kx::TKxBitmap> Picture(int w, int h) {
  auto b = std::make_unique<kx::TKxBitmap>();
  b->Width = w;
  b->Height = h;
  b->FrameCount = 1;
  uint8_t* p = b->FramePixels(0);
  // The cast keeps the low byte. i * 7 alone repeats every 256 bytes; i / 4096 shifts the pattern
  // by one each 4096 bytes, so byte 0 is 0 and byte 4096 is 28672 + 1, stored as 1.
  for (int i = 0; i < b->FrameBytes(); ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  return b;
}

void BM_Resample_1024x768_to_64x64(benchmark::State& state) {
  auto src = Picture(1024, 768);
  for (auto _ : state) benchmark::DoNotOptimize(src->Resample(0, 64, 64));
}
BENCHMARK(BM_Resample_1024x768_to_64x64)->Unit(benchmark::kMillisecond);

void BM_Resample_64x64_to_256x256(benchmark::State& state) {
  auto src = Picture(64, 64);
  for (auto _ : state) benchmark::DoNotOptimize(src->Resample(0, 256, 256));
}
BENCHMARK(BM_Resample_64x64_to_256x256)->Unit(benchmark::kMillisecond);

void BM_ImageCell_Encode_Decode_256x256(benchmark::State& state) {
  auto src = Picture(256, 256);
  for (auto _ : state) {
    // The cell is released at the end of each pass, so that cost is timed too.
    kx::TCellPtr cell(src->ToCell());
    kx::TKxBitmap back(cell.get());
    benchmark::DoNotOptimize(back.FramePixels(0));
  }
}
BENCHMARK(BM_ImageCell_Encode_Decode_256x256)->Unit(benchmark::kMillisecond);

}  // namespace
