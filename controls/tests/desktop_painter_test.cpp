// The desktop's image painter: flat and gradient backgrounds, picture modes, rebuilding after a
// change, the painter record and damaged records.
#include "controls/desktop_painter.h"

#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/image_res_store.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using namespace kx::platform;
using testing::MakeSolidImageCell;
using testing::TMemoryImageStore;

// Counts the change signals it gets.
class TChangeCounter : public TComponent {
 public:
  TChangeCounter() : TComponent(nullptr) {}
  void OnChanged(TComponent*, void*) { ++count; }
  int count = 0;
};

// A red picture from the memory "sys" store: "square" for 100 wide, else "small".
std::unique_ptr<TKxImage> SolidPicture(int w) {
  auto image = LoadKxImageByName(w == 100 ? "square" : "small");
  EXPECT_NE(image, nullptr);
  return image;
}

class DesktopPainter : public ::testing::Test {
 protected:
  void SetUp() override {
    InitImageUnit();
    RegisterControls();
    auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
    sys->Images["square"].reset(MakeSolidImageCell(100, 100, 0, 0, 255));
    sys->Images["small"].reset(MakeSolidImageCell(20, 10, 0, 0, 255));
    ImageMan().RegisterStore(std::move(sys), 2);
    InitHeadlessApplication(800, 400);  // a wide screen
  }
  void TearDown() override {
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  // The painter painted over a rectangle of the size, in a bitmap.
  static TBitmap Painted(TDesktopPainterImage& p, int w = 800, int h = 400) {
    TBitmap b;
    b.SetSize(w, h);
    b.Canvas().Brush().SetColor(clWhite);
    b.Canvas().FillRect(Rect(0, 0, w, h));
    p.Paint(b.Canvas(), Rect(0, 0, w, h));
    return b;
  }
  static bool IsRed(TColor c) { return (c & 0xFF) > 0xF0 && (c >> 8) < 0x10; }
};

TEST_F(DesktopPainter, EqualColoursGiveAFlatBackgroundOtherwiseAGradient) {
  TDesktopPainterImage p;
  EXPECT_EQ(p.Color1(), 0x825500u);
  EXPECT_EQ(p.Color2(), 0xA88A54u);
  TBitmap g = Painted(p);
  EXPECT_EQ(g.GetPixel(10, 0), 0x825500u);
  EXPECT_NE(g.GetPixel(10, 399), g.GetPixel(10, 0));
  p.SetColor2(0x825500);
  TBitmap f = Painted(p);
  for (int y : {0, 100, 200, 399}) EXPECT_EQ(f.GetPixel(400, y), 0x825500u) << y;
  ASSERT_NE(p.Prepared(), nullptr);
  EXPECT_EQ(p.Prepared()->Width(), 800);
  EXPECT_EQ(p.Prepared()->Height(), 400);
}

TEST_F(DesktopPainter, AColourChangeSignalsOnceAndRebuildsOnce) {
  TDesktopPainterImage p;
  TChangeCounter counter;
  p.ChangeSignal().Connect(SignalMethod<&TChangeCounter::OnChanged>(&counter));
  Painted(p);
  EXPECT_EQ(p.PrepareCount(), 1);
  p.SetColor1(0x123456);
  p.SetColor1(0x123456);  // the same value: no change
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(p.Prepared(), nullptr);
  Painted(p);
  Painted(p);
  EXPECT_EQ(p.PrepareCount(), 2);
  p.ChangeSignal().DisconnectObject(&counter);
}

TEST_F(DesktopPainter, PictureModesOnAWideScreen) {
  struct TCase {
    uint8_t mode;
    TPoint inside, outside;  // a point on the picture, a point beside it (none: {-1, -1})
  };
  const TCase cases[] = {
      {pmStretch, {799, 399}, {-1, -1}},
      {pmFit, {398, 399}, {402, 200}},  // as high as the screen, from the left edge
      {pmCover, {799, 399}, {-1, -1}},  // as wide as the screen, cut at the bottom
      {7, {-1, -1}, {50, 50}},          // an unknown mode draws no picture
  };
  for (const auto& c : cases) {
    TDesktopPainterImage p;
    p.SetPictureMode(c.mode);
    p.SetImage(SolidPicture(100));
    TBitmap b = Painted(p);
    if (c.inside.X >= 0) {
      EXPECT_TRUE(IsRed(b.GetPixel(c.inside.X, c.inside.Y))) << int(c.mode);
    }
    if (c.outside.X >= 0) {
      EXPECT_FALSE(IsRed(b.GetPixel(c.outside.X, c.outside.Y))) << int(c.mode);
    }
  }
}

TEST_F(DesktopPainter, DesktopLargerThanTheScreenShowsTheBitmapOverTheScreenOnly) {
  TDesktopPainterImage p;
  TBitmap b = Painted(p, 900, 500);
  EXPECT_NE(b.GetPixel(799, 399), clWhite);
  EXPECT_EQ(b.GetPixel(850, 450), clWhite);
}

TEST_F(DesktopPainter, RecordRoundTrips) {
  TDesktopPainterImage p;
  p.SetColor1(0x010203);
  p.SetColor2(0x040506);
  p.SetImage(SolidPicture(20));
  PCell cell = p.SaveToCell();
  TDesktopPainterImage q;
  q.LoadFromCell(cell);
  FreeCell(cell);
  EXPECT_EQ(q.Color1(), 0x010203u);
  EXPECT_EQ(q.Color2(), 0x040506u);
  ASSERT_NE(q.Image(), nullptr);
  EXPECT_EQ(q.Image()->GetSize(), (TSize{20, 10}));
  // Without a picture the record has no "Image" and loading drops the old picture.
  TDesktopPainterImage plain;
  cell = plain.SaveToCell();
  q.LoadFromCell(cell);
  FreeCell(cell);
  EXPECT_EQ(q.Image(), nullptr);
  EXPECT_EQ(q.Color1(), 0x825500u);
  // Assign copies colours and picture.
  TDesktopPainterImage r;
  r.Assign(&p);
  EXPECT_EQ(r.Color2(), 0x040506u);
  ASSERT_NE(r.Image(), nullptr);
  EXPECT_NE(r.Image(), p.Image());
}

TEST_F(DesktopPainter, WrongCellTypesRaiseTheReadersErrorAndTheDesktopStillPaints) {
  TObjMaker maker;
  TComponentSaver saver(&maker);
  saver.SetValue("Color1", MakeStrCell("red"));
  saver.SetValue("Color2", MakeIntCell(0x112233));
  PCell cell = maker.ExtractObject(true);
  TDesktopPainterImage p;
  EXPECT_THROW(p.LoadFromCell(cell), Exception);
  FreeCell(cell);
  EXPECT_EQ(p.Color1(), 0x825500u);
  TBitmap b = Painted(p);
  EXPECT_EQ(b.GetPixel(0, 0), 0x825500u);
}

}  // namespace
}  // namespace kx
