// The digit label as the page draws it: its frame, an inner line at the right of every cell but the
// last (cells rounded to pixels), and its own text unchanged after painting.
#include <gtest/gtest.h>

#include "reports/report_fields.h"
#include "reports/tests/report_fixture.h"

namespace kx::testing {
namespace {

class DigitLabelPaint : public ReportFixture {
 protected:
  platform::TColor PagePixel(TPoint client) {
    const TPoint p = ScreenOfClient(client);
    return backend->WindowPixel(form, p.X - form->Left(), p.Y - form->Top());
  }
};

TEST_F(DigitLabelPaint, CellsAreSeparatedByInnerLinesAndTheTextStays) {
  auto* label = Add<TKxRepDigitLabel>(page, {100, 100, 100 + 4 * 48, 200});  // tall: the text keeps to the middle
  label->SetTransparent(false);
  label->SetColor(platform::clWhite);
  label->SetFrameWidth(1);
  label->SetFillChar("0");
  label->SetText("12");
  Paint();
  const TRect r = label->ClientRect();
  ASSERT_GT(r.Width(), 8);
  const double cell = r.Width() / 4.0;
  const int32_t y = r.Top + 3;  // above the characters
  for (int32_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const int32_t line = r.Left + RoundHalfEven(i * cell);
    EXPECT_EQ(PagePixel({line, y}), platform::clBlack);
    EXPECT_EQ(PagePixel({r.Left + RoundHalfEven((i - 0.5) * cell), y}), platform::clWhite);
  }
  EXPECT_EQ(label->Text(), "12");
  EXPECT_EQ(label->TextContainer().TextStyle(), tsVertAlignCenter | tsHorizAlignCenter);
}

}  // namespace
}  // namespace kx::testing
