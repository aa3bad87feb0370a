// The text container: breaking and drawing a 1 MB text at one width (a second draw at that width must
// not break again), against TextExtent of the whole text as the reference, and typing at the end of a
// 100 KB text (each key re-breaks the lines, as an edited text drops its layout).
#include <benchmark/benchmark.h>

#include <string>

#include "controls/text_container.h"
#include "platform/codepage.h"
#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"

namespace {

using namespace kx;
using namespace kx::platform;

// Russian and Latin words in paragraphs of about 2,000 characters, CR LF between them.
std::string MakeText(size_t size) {
  const std::string words[] = {std::string("поле"_cp), "value", std::string("данные"_cp), "grid", std::string("ёж"_cp),
                               "text", std::string("строка"_cp), "layout"};
  std::string text;
  text.reserve(size + 16);
  size_t i = 0, paragraph = 0;
  while (text.size() < size) {
    text += words[i++ % 8];
    if (text.size() - paragraph > 2000) {
      text += "\r\n";
      paragraph = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(size);
  return text;
}

constexpr int kWidth = 400;

void BM_BreakAndDraw1MB(benchmark::State& state) {
  const std::string text = MakeText(1 << 20);
  TBitmap bitmap(kWidth, 600);
  TKxTextContainer c;
  c.SetTextStyle(tsWordWrap);
  for (auto _ : state) {
    c.SetText(state.iterations() % 2 ? text : text + " ");  // a new text each time: the lines are broken again
    c.Draw(bitmap.Canvas(), {0, 0, kWidth, 600});
  }
  state.counters["lines"] = static_cast<double>(c.LinesInfo()->Lines.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BreakAndDraw1MB)->Unit(benchmark::kMillisecond);

void BM_SecondDraw1MB(benchmark::State& state) {
  TBitmap bitmap(kWidth, 600);
  TKxTextContainer c;
  c.SetTextStyle(tsWordWrap);
  c.SetText(MakeText(1 << 20));
  c.Draw(bitmap.Canvas(), {0, 0, kWidth, 600});
  const int64_t breaks = c.BreakCount();
  for (auto _ : state) c.Draw(bitmap.Canvas(), {0, 0, kWidth, 600});
  if (c.BreakCount() != breaks) state.SkipWithError("a draw at the same width broke the lines again");
}
BENCHMARK(BM_SecondDraw1MB)->Unit(benchmark::kMicrosecond);

// The reference: the canvas measuring the whole text once.
void BM_TextExtentWhole1MB(benchmark::State& state) {
  const std::string text = MakeText(1 << 20);
  TBitmap bitmap(kWidth, 600);
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.Canvas().TextExtent(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TextExtentWhole1MB)->Unit(benchmark::kMillisecond);

void BM_TypeAtEndOf100KB(benchmark::State& state) {
  TBitmap bitmap(kWidth, 600);
  TKxTextContainer c;
  c.SetTextStyle(tsMultiline);
  c.SetText(MakeText(100 << 10));
  c.GetOwnerInfo().Canvas = &bitmap.Canvas();
  c.GetOwnerInfo().OnGetRect = [](TObject*, TRect& r) { r = {0, 0, kWidth, 600}; };
  c.BeginEdit();
  // A click far below and right of the text puts the caret at its end.
  for (const uint32_t msg : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
    TMessage m{msg, MK_LBUTTON, MakeLParam(30000, 30000), 0};
    c.HandleEditMessage(m);
  }
  for (auto _ : state) {
    TMessage m{WM_CHAR, 'x', 1, 0};
    c.HandleEditMessage(m);
  }
  if (c.CaretPosition() != static_cast<int>(c.Text().size()) + 1) state.SkipWithError("the caret left the end");
}
BENCHMARK(BM_TypeAtEndOf100KB)->Unit(benchmark::kMillisecond);

}  // namespace
