#include "controls/skins.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

class Skins : public ::testing::Test {
 protected:
  void SetUp() override { InitSkins(); }
  void TearDown() override { DoneSkins(); }

  // A white bitmap and the skin bound to it.
  TCustomSkin& Bind(int kind, int w, int h) {
    bitmap_.SetSize(w, h);
    bitmap_.Canvas().Brush().SetColor(0xFFFFFF);
    bitmap_.Canvas().FillRect({0, 0, w, h});
    TCustomSkin& s = kx::Skins().GetSkin(kind);
    s.BeginPaint(bitmap_.Canvas());
    return s;
  }
  TColor At(int x, int y) const { return bitmap_.GetPixel(x, y); }

  TBitmap bitmap_;
};

TEST_F(Skins, DottedFrameOfWidthThreeHasDotsThreeLong) {
  TCustomSkin& s = Bind(6, 60, 20);
  s.FrameColor = 0x000000;
  s.GapColor = 0x00FF00;
  s.DrawFrame({0, 0, 60, 20}, fsDot, 3, fsTop, 0);
  s.EndPaint();
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 60; ++x) EXPECT_EQ(At(x, row), (x / 3) % 2 == 0 ? 0x000000 : 0x00FF00) << x << "," << row;
  EXPECT_EQ(At(5, 3), 0xFFFFFF);
}

TEST_F(Skins, AFrameThickerThanItsLinesDrawsTheLinesWithoutAHugePattern) {
  // Width 1790 on a 1867 x 240 rectangle (a stored frame width): each dash is 4 x 1790 pixels long, so
  // every line is the first dash's colour; the stretched pattern is kept only as long as the line.
  TCustomSkin& s = Bind(6, 1867, 240);
  s.FrameColor = 0x0000FF;
  s.GapColor = 0x00FF00;
  EXPECT_NO_THROW(s.DrawFrame({0, 0, 1867, 240}, fsDash, 1790, fsAllSides, 0));
  s.EndPaint();
  for (TPoint p : {TPoint{0, 0}, TPoint{1866, 0}, TPoint{933, 120}, TPoint{0, 239}, TPoint{1866, 239}})
    EXPECT_EQ(At(p.X, p.Y), 0x0000FF) << p.X << "," << p.Y;
  // A thin line after the thick one uses a pattern of its own length again.
  TCustomSkin& thin = Bind(6, 80, 4);
  thin.FrameColor = 0x0000FF;
  thin.GapColor = 0x00FF00;
  thin.DrawFrame({0, 0, 70, 4}, fsDash, 2, fsTop, 0);
  thin.EndPaint();
  for (int x = 0; x < 70; ++x) EXPECT_EQ(At(x, 0), x % 16 < 8 ? 0x0000FF : 0x00FF00) << x;
}

TEST_F(Skins, DashedLineRepeatsThePatternAndCutsTheLastCopy) {
  // 70 pixels: two whole 32-pixel copies and one cut to 6; nothing beyond the line.
  TCustomSkin& s = Bind(6, 80, 4);
  s.FrameColor = 0x0000FF;
  s.GapColor = 0x00FF00;
  s.DrawFrame({0, 0, 70, 4}, fsDash, 1, fsTop, 0);
  s.EndPaint();
  for (int x = 0; x < 70; ++x) EXPECT_EQ(At(x, 0), x % 8 < 4 ? 0x0000FF : 0x00FF00) << x;
  for (int x = 70; x < 80; ++x) EXPECT_EQ(At(x, 0), 0xFFFFFF) << x;
  // A vertical dash-dot line of width 2: pattern 11110110 stretched twice.
  TCustomSkin& v = Bind(6, 4, 40);
  v.FrameColor = 0x000000;
  v.GapColor = 0x00FF00;
  v.DrawFrame({0, 0, 4, 40}, fsDashDot, 2, fsLeft, 0);
  v.EndPaint();
  static constexpr int kDashDot[8] = {1, 1, 1, 1, 0, 1, 1, 0};
  for (int y = 0; y < 40; ++y) EXPECT_EQ(At(1, y), kDashDot[(y / 2) % 8] ? 0x000000 : 0x00FF00) << y;
  EXPECT_EQ(At(2, 0), 0xFFFFFF);
}

TEST_F(Skins, RaisedAndSunkenOfPanelAndForm) {
  struct TCase {
    int kind;
    TFrameStyle style;
    TColor topLeft, bottomRight, innerTopLeft, innerBottomRight;
  };
  // Kind 0: one line per side; kind 3: two lines and the frame body in $C0C0C0.
  const TCase cases[] = {{0, fsRaised, 0xF0F0F0, 0x808080, 0xFFFFFF, 0xFFFFFF},
                         {0, fsSunken, 0x808080, 0xF0F0F0, 0xFFFFFF, 0xFFFFFF},
                         {3, fsRaised, 0xC0C0C0, 0x000000, 0xF0F0F0, 0x808080},
                         {3, fsSunken, 0x808080, 0xF0F0F0, 0x000000, 0xC0C0C0}};
  for (const auto& c : cases) {
    TCustomSkin& s = Bind(c.kind, 20, 20);
    s.DrawFrame({0, 0, 20, 20}, c.style, 1, fsAllSides, 0);
    s.EndPaint();
    SCOPED_TRACE(::testing::Message() << c.kind << " " << int(c.style));
    EXPECT_EQ(At(0, 5), c.topLeft);
    EXPECT_EQ(At(5, 0), c.topLeft);
    EXPECT_EQ(At(19, 5), c.bottomRight);
    EXPECT_EQ(At(5, 19), c.bottomRight);
    EXPECT_EQ(At(1, 5), c.innerTopLeft);
    EXPECT_EQ(At(18, 5), c.innerBottomRight);
    EXPECT_EQ(At(5, 18), c.innerBottomRight);
    EXPECT_EQ(At(2, 5), c.kind == 3 ? 0xC0C0C0 : 0xFFFFFF);  // frame body of width 1
    EXPECT_EQ(At(10, 10), 0xFFFFFF);
    TRect content;
    s.GetContentRect({0, 0, 20, 20}, c.style, content, 1, fsAllSides);
    EXPECT_EQ(content, (c.kind == 3 ? TRect{3, 3, 17, 17} : TRect{2, 2, 18, 18}));
  }
}

TEST_F(Skins, RoundedCornersTakeTheParentColour) {
  for (int kind : {1, 2, 5}) {
    TCustomSkin& s = Bind(kind, 20, 10);
    s.ParentColor = 0x0000FF;
    s.DrawFrame({0, 0, 20, 10}, fsRaised, 1, fsAllSides, 0);
    s.EndPaint();
    SCOPED_TRACE(kind);
    for (TPoint p : {TPoint{0, 0}, TPoint{19, 0}, TPoint{19, 9}, TPoint{0, 9}}) EXPECT_EQ(At(p.X, p.Y), 0x0000FF);
    for (TPoint p : {TPoint{1, 1}, TPoint{18, 1}, TPoint{18, 8}, TPoint{1, 8}}) EXPECT_EQ(At(p.X, p.Y), 0x808080);
  }
  // Without the left side the left corners stay square.
  TCustomSkin& s = Bind(2, 20, 10);
  s.ParentColor = 0x0000FF;
  s.DrawFrame({0, 0, 20, 10}, fsSolid, 1, fsTop | fsRight | fsBottom, 0);
  s.EndPaint();
  EXPECT_NE(At(0, 0), 0x0000FF);
  EXPECT_EQ(At(19, 0), 0x0000FF);
}

TEST_F(Skins, StateColour) {
  // Hot: +20 per component; active: blended towards $E06828 with 200 of 256; disabled: towards $C0C0C0.
  auto blend = [](int a, int b, int w) { return (a * (256 - w) + b * w) / 256; };
  const int r = blend(0x94, 0x28, 200), g = blend(0x94, 0x68, 200), b = blend(0x94, 0xE0, 200);
  EXPECT_EQ(StateColour(0x808080, ssHot | ssActive, 1), r | (g << 8) | (b << 16));
  EXPECT_EQ(StateColour(0x808080, ssHot | ssActive, 1), 0xCF713F);
  EXPECT_EQ(StateColour(0x808080, ssHot | ssActive, 0), 0x949494);  // backgrounds take no accent
  EXPECT_EQ(StateColour(0xF0F0F0, ssHot, 1), 0xFFFFFF);            // clamped
  EXPECT_EQ(StateColour(0x000000, ssDisabled, 1), 0x4B4B4B);       // 0xC0 · 100 / 256
  EXPECT_EQ(StateColour(0x123456, 0, 1), 0x123456);
}

TEST_F(Skins, SpacerGrips) {
  struct TCase {
    int w, h, grips;
  };
  for (const auto& c : {TCase{50, 10, 4}, TCase{10, 50, 4}, TCase{14, 6, 1}, TCase{12, 6, 0}}) {
    TCustomSkin& s = Bind(12, c.w, c.h);
    s.BackgroundColor = 0xC0C0C0;
    s.DrawBackground({0, 0, c.w, c.h}, 0);
    s.EndPaint();
    int dark = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) dark += At(x, y) == 0x707070;
    EXPECT_EQ(dark, c.grips) << c.w << "x" << c.h;
  }
  // The first of four grips in 50 x 10: centre 25 − ((32 − 6) >> 1) = 12, row 5 − 1.
  Bind(12, 50, 10).DrawBackground({0, 0, 50, 10}, 0);
  kx::Skins().GetSkin(12).EndPaint();
  EXPECT_EQ(At(12, 4), 0x707070);
  EXPECT_EQ(At(12, 6), 0xE8E8E8);
  EXPECT_EQ(At(14, 5), 0xE8E8E8);
}

TEST_F(Skins, GroupBoxCaptionRectangles) {
  auto& s = static_cast<TCustomGroupBoxSkin&>(kx::Skins().GetSkin(10));
  s.CaptionWidth = 21;
  s.CaptionHeight = 10;
  const TRect expected[3] = {{10, 0, 31, 10}, {40, 0, 61, 10}, {69, 0, 90, 10}};  // 21 / 2 = 10
  for (uint8_t a = 0; a < 3; ++a) {
    s.CaptionAlignment = a;
    TRect r;
    s.GetCaptionRect({0, 0, 100, 50}, r);
    EXPECT_EQ(r, expected[a]) << int(a);
  }
}

TEST_F(Skins, RegistryAndPaintingErrors) {
  EXPECT_EQ(kx::Skins().GetSkinCount(), 12);
  EXPECT_EQ(kx::Skins().GetSkinDecl(11).Caption, "Панель группировки (легкий стиль)"_cp);
  EXPECT_EQ(kx::Skins().GetSkinDecl(12).Kind, 12);
  EXPECT_EQ(MessageOf([] { kx::Skins().GetSkinDecl(13); }), "Неопределенный тип скина"_cp);
  EXPECT_EQ(MessageOf([] { kx::Skins().GetSkin(13); }), "Запрошен не зарегистрированный тип скинов"_cp);
  EXPECT_NE(&kx::Skins().GetSkin(2), &kx::Skins().GetSkin(5));  // two objects of one class
  TCustomSkin& s = Bind(0, 4, 4);
  EXPECT_EQ(MessageOf([&] { s.BeginPaint(bitmap_.Canvas()); }), "Попытка выполнить двойной BeginPaint"_cp);
  s.EndPaint();
  EXPECT_EQ(MessageOf([&] { s.EndPaint(); }), "Повторный вызов метода"_cp);
}

// A button's background in each state, by its summed brightness: hot is tinted with the accent but no
// paler than normal; pressed, and a toggle held down (pressed and hot), are darker than normal.
TEST_F(Skins, ButtonStatesHotNeverPalerPressedDarker) {
  auto brightness = [&](TSkinState state, int kind = 2) {
    TCustomSkin& s = Bind(kind, 40, 24);
    s.BackgroundColor = 0xE0E0E0;
    s.DrawBackground({0, 0, 40, 24}, state);
    s.EndPaint();
    int sum = 0;
    for (int y = 0; y < 24; ++y) {
      const TColor c = At(20, y);
      sum += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
    }
    return sum;
  };
  const int normal = brightness(0), hot = brightness(ssHot);
  EXPECT_LE(hot, normal);
  EXPECT_LT(brightness(ssPressed), normal - 24 * 3 * 10);
  EXPECT_LT(brightness(ssPressed | ssHot), normal - 24 * 3 * 10);
  // The selected tab is drawn pressed and stays as light as a tab that is not.
  EXPECT_GE(brightness(ssPressed, 5), brightness(0, 5) - 24 * 3);
  // Hot is told apart by the accent's blue, not by brightness.
  TCustomSkin& s = Bind(2, 40, 24);
  s.BackgroundColor = 0xE0E0E0;
  s.DrawBackground({0, 0, 40, 24}, ssHot);
  s.EndPaint();
  const TColor c = At(20, 12);
  EXPECT_GT((c >> 16) & 0xFF, c & 0xFF) << std::hex << c;
}

TEST_F(Skins, Gradients) {
  TBitmap b;
  b.SetSize(1, 40);
  MakeGradientBitmap(0x000000, 0x505050, b);
  EXPECT_EQ(b.GetPixel(0, 0), 0x000000);
  EXPECT_EQ(b.GetPixel(0, 20), 0x282828);
  EXPECT_EQ(b.GetPixel(0, 39), 0x4E4E4E);  // 80 · 39 / 40
  // Eight rows, eight bands of 64 · i / 8.
  TBitmap g(3, 8);
  FillVerticalGradient(g.Canvas(), {0, 0, 3, 8}, 0x000000, 0x404040);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(g.GetPixel(1, y), 0x080808 * y) << y;
  TBitmap h(1, 512);
  FillVerticalGradient(h.Canvas(), {0, 0, 1, 512}, 0x000000, 0x0000FF);  // 256 bands of two rows
  EXPECT_EQ(h.GetPixel(0, 510), h.GetPixel(0, 511));
  EXPECT_EQ(h.GetPixel(0, 511), 0x0000FE);
}

}  // namespace
}  // namespace kx
