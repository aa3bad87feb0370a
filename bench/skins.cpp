// Skin drawing on the headless canvas: a 1000-pixel dashed frame of width 1 and 4 (pattern copies
// along the sides) and a 1280 x 800 gradient (a stretched 40-pixel bitmap, and the banded fill), each
// against a plain FillRect of the same area.
#include <benchmark/benchmark.h>

#include "controls/skins.h"

namespace {

using namespace kx;

struct TSetup {
  TSetup() { InitSkins(); }
} setup;

void BM_DashedFrame(benchmark::State& state) {
  const int t = static_cast<int>(state.range(0));
  TBitmap b(1000, 1000);
  TCustomSkin& skin = Skins().GetSkin(6);
  for (auto _ : state) {
    skin.BeginPaint(b.Canvas());
    skin.DrawFrame({0, 0, 1000, 1000}, fsDash, t, fsAllSides, 0);
    skin.EndPaint();
  }
}
BENCHMARK(BM_DashedFrame)->Arg(1)->Arg(4);

// The area a frame of width t covers, filled plainly.
void BM_FrameAreaFillRect(benchmark::State& state) {
  const int t = static_cast<int>(state.range(0));
  TBitmap b(1000, 1000);
  auto& c = b.Canvas();
  c.Brush().SetColor(0x808080);
  for (auto _ : state) {
    c.FillRect({0, 0, t, 1000});
    c.FillRect({0, 0, 1000, t});
    c.FillRect({1000 - t, 0, 1000, 1000});
    c.FillRect({0, 1000 - t, 1000, 1000});
  }
}
BENCHMARK(BM_FrameAreaFillRect)->Arg(1)->Arg(4);

void BM_ButtonGradient(benchmark::State& state) {
  TBitmap b(1280, 800);
  TCustomSkin& skin = Skins().GetSkin(2);
  for (auto _ : state) {
    skin.BeginPaint(b.Canvas());
    skin.DrawBackground({0, 0, 1280, 800}, 0);
    skin.EndPaint();
  }
}
BENCHMARK(BM_ButtonGradient);

void BM_FillVerticalGradient(benchmark::State& state) {
  TBitmap b(1280, 800);
  for (auto _ : state) FillVerticalGradient(b.Canvas(), {0, 0, 1280, 800}, 0xF0F0F0, 0x808080);
}
BENCHMARK(BM_FillVerticalGradient);

void BM_PlainFillRect(benchmark::State& state) {
  TBitmap b(1280, 800);
  b.Canvas().Brush().SetColor(0x808080);
  for (auto _ : state) b.Canvas().FillRect({0, 0, 1280, 800});
}
BENCHMARK(BM_PlainFillRect);

}  // namespace
