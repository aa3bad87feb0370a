// Drawing images: a three-part 32 x 32 image scaled to 48 x 48 through the modification cache, cold (every
// part resampled again) and warm (the scaled bitmaps cached), and the blend of one 256 x 256 bitmap into
// the scratch pixels, against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "controls/image_draw.h"
#include "platform/ui/graphics.h"
#include "values/kx_image.h"

namespace {

using namespace kx;

PCell Picture(int w, int h, uint8_t seed, uint8_t flags) {
  TKxBitmap b;
  b.Width = w;
  b.Height = h;
  b.FrameCount = 1;
  b.Flags = flags;
  uint8_t* p = b.FramePixels(0);
  for (int i = 0; i < b.FrameBytes(); ++i) p[i] = static_cast<uint8_t>(seed + i * 7 + i / 4096);
  return b.ToCell();
}

class TBenchStore : public TImageCustomStore {
 public:
  TBenchStore() : TImageCustomStore("bench", "res") {
    for (uint8_t i = 0; i < 3; ++i) cells_.emplace_back(Picture(32, 32, i * 40, i == 1 ? kImageAlpha : 0));
  }
  PCell ReadImage(std::string_view name) override { return CloneCell(cells_.at(name[0] - 'a').get()); }
  void WriteImage(const TCell*, std::string_view) override {}
  void CreateFolder(std::string_view) override {}
  bool EnumNext(TImageItemEnumRec&) override { return false; }

 private:
  std::vector<TCellPtr> cells_;
};

void StartImages() {
  DoneImageUnit();
  InitImageUnit();
  ImageMan().RegisterStore(std::make_unique<TBenchStore>(), 1);
}

void BM_DrawThreeParts48_Warm(benchmark::State& state) {
  StartImages();
  auto image = TKxImage::CreateFromText("res>a:res>b:::res>c", 1);
  platform::TBitmap canvas(48, 48);
  DrawImageInRect(*image, canvas.Canvas(), {0, 0, 48, 48});
  for (auto _ : state) DrawImageInRect(*image, canvas.Canvas(), {0, 0, 48, 48});
  image.reset();
  DoneImageUnit();
}
BENCHMARK(BM_DrawThreeParts48_Warm)->Unit(benchmark::kMicrosecond);

// Every drawing asks for a size the cache does not hold yet (47 and 48 wide in turn, each part released
// and resampled anew).
void BM_DrawThreeParts48_Cold(benchmark::State& state) {
  StartImages();
  auto image = TKxImage::CreateFromText("res>a:res>b:::res>c", 1);
  platform::TBitmap canvas(48, 48);
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < image->GetPartCount(); ++i) image->GetPart(i).Reset();
    DoneImageUnit();  // drops every cached modification (and source)
    image.reset();
    StartImages();
    image = TKxImage::CreateFromText("res>a:res>b:::res>c", 1);  // sources decoded here, untimed
    state.ResumeTiming();
    DrawImageInRect(*image, canvas.Canvas(), {0, 0, 48, 48});
  }
  image.reset();
  DoneImageUnit();
}
BENCHMARK(BM_DrawThreeParts48_Cold)->Unit(benchmark::kMicrosecond);

// Blends one 256 x 256 bitmap (with or without its alpha flag) for an image with the given adjustments.
void Blend256(benchmark::State& state, uint8_t flags, std::initializer_list<std::array<int32_t, 3>> adjustments) {
  StartImages();
  {
    TKxImage image;
    for (const auto& a : adjustments) image.SetAdjustment(a[0], a[1], a[2]);
    TCellPtr cell(Picture(256, 256, 3, flags));
    TKxBitmap bitmap(cell.get());
    std::vector<uint8_t> scratch(256 * 256 * 4, 0x40);
    for (auto _ : state) {
      image.BlendInto(&bitmap, scratch.data(), 256 * 4, 256, 256, 0, 0);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
  }
  DoneImageUnit();
}

void BM_Blend256_Opaque(benchmark::State& state) { Blend256(state, 0, {}); }
BENCHMARK(BM_Blend256_Opaque)->Unit(benchmark::kMicrosecond);
void BM_Blend256_Alpha(benchmark::State& state) { Blend256(state, kImageAlpha, {}); }
BENCHMARK(BM_Blend256_Alpha)->Unit(benchmark::kMicrosecond);
void BM_Blend256_AlphaFadeTint(benchmark::State& state) {
  Blend256(state, kImageAlpha, {{kFadeItem, 150, 0}, {kTintItem, 150, 14706728}, {kBrightnessItem, 50, 0}});
}
BENCHMARK(BM_Blend256_AlphaFadeTint)->Unit(benchmark::kMicrosecond);

// The reference: the same pixels copied as they are.
void BM_Memcpy256(benchmark::State& state) {
  TCellPtr cell(Picture(256, 256, 3, 0));
  TKxBitmap bitmap(cell.get());
  std::vector<uint8_t> scratch(256 * 256 * 4, 0x40);
  for (auto _ : state) {
    std::memcpy(scratch.data(), bitmap.FramePixels(0), scratch.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
}
BENCHMARK(BM_Memcpy256)->Unit(benchmark::kMicrosecond);

}  // namespace
