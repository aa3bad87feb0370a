// The composite image selector: the square and its places, loading and taking images, the modes, the
// mouse (hot place, clearing), painting and the design-dialog face.
#include "designdialogs/image_selector.h"

#include <gtest/gtest.h>

#include "controls/image_draw.h"
#include "designdialogs/designdialogs_library.h"
#include "designdialogs/tests/image_selector_fixture.h"
#include "scenario/design_dialogs.h"

namespace kx::test {
namespace {

class ImageSelectorTest : public ImageStoresFixture {
 protected:
  // A selector whose square has the side, with the margin around it and the skin's frame around that.
  TKxImageSelector* Selector(int side, int extraWidth = 0) {
    auto* s = new TKxImageSelector(form);
    s->SetParent(desktop);
    s->SetBounds(10, 10, 200, 200);
    Run();
    const TRect client = s->GetClientRect(), content = s->GetContentRect();
    const int frameX = client.Width() - content.Width(), frameY = client.Height() - content.Height();
    s->SetBounds(10, 10, side + 2 * s->Margin() + frameX + extraWidth, side + 2 * s->Margin() + frameY);
    Run();
    return s;
  }
  // A point at thousandths of the square.
  static TPoint In(TKxImageSelector* s, int x, int y) {
    const TRect q = s->GetSquare();
    return {q.Left + q.Width() * x / 1000, q.Top + q.Height() * y / 1000};
  }
  static std::vector<TKxImageSource> Sources(TKxImage& image) {
    std::vector<TKxImageSource> list;
    for (int32_t i = 0; i < image.GetPartCount(); ++i) list.push_back(image.GetPart(i).GetSource());
    return list;
  }
  static std::string NameAt(TKxImageSelector* s, int part) { return s->Image().GetPart(part).GetSource().Name; }
};

TEST_F(ImageSelectorTest, TheSquareIsCentredInsideTheMarginAndPlacesMapWithTiesToEven) {
  auto* s = Selector(105, 60);  // 60 pixels wider than high: the square sits in the middle
  const TRect content = s->GetContentRect();
  const TRect q = s->GetSquare();
  EXPECT_EQ(q.Width(), 105);
  EXPECT_EQ(q.Height(), 105);
  EXPECT_EQ(q.Top, content.Top + 5);
  EXPECT_EQ(q.Left, content.Left + 5 + 30);
  // 105 / 1000 x 100 = 10.5 goes down to 10, x 300 = 31.5 up to 32, x 500 = 52.5 down to 52.
  EXPECT_EQ(s->MapRect({100, 300, 500, 1000}), (TRect{q.Left + 10, q.Top + 32, q.Left + 52, q.Top + 105}));
  // A margin larger than the content leaves an empty square (side 0), and no place is hit.
  s->SetMargin(200);
  EXPECT_EQ(s->GetSquare().Width(), 0);
  EXPECT_EQ(s->PlaceAt({content.Left + content.Width() / 2, content.Top + content.Height() / 2}), -1);
}

TEST_F(ImageSelectorTest, ThePlaceUnderAPointPrefersTheCentreThenTheCorners) {
  auto* s = Selector(200, 80);
  struct TCase {
    int X, Y;  // thousandths of the square
    int Place;
  } cases[] = {
      {500, 500, 5}, {320, 320, 5},  // near a corner of the centre square: still the centre
      {680, 690, 5}, {200, 200, 1}, {800, 200, 2}, {800, 800, 3}, {200, 800, 4},
      {50, 500, 0},  {500, 950, 0},  // the outer band belongs to the whole image
  };
  for (const TCase& c : cases) EXPECT_EQ(s->PlaceAt(In(s, c.X, c.Y)), c.Place) << c.X << "," << c.Y;
  const TRect q = s->GetSquare();
  EXPECT_EQ(s->PlaceAt({q.Left - 2, q.Top + 50}), -1);            // beside the square (wide control)
  EXPECT_EQ(s->PlaceAt({q.Left + 50, q.Top - 2}), -1);            // in the margin
  EXPECT_EQ(s->PlaceAt({q.Right, q.Top + 50}), -1);               // right edge is exclusive
  s->SetSingle(true);
  EXPECT_EQ(s->PlaceCount(), 1);
  EXPECT_EQ(s->PlaceAt(In(s, 500, 500)), 0);
  EXPECT_EQ(s->PlaceAt(In(s, 200, 200)), 0);
}

TEST_F(ImageSelectorTest, LoadingGivesEachPartToTheNearestPlaceAndTheLaterOfTwoWins) {
  auto* s = Selector(120);
  int changes = 0;
  s->OnChange = [&](TObject*) { ++changes; };
  // Parts near the centre: only the centre part is filled, by the later of the two.
  auto image = ImageOf({{3, "red", {250, 250, 750, 750}}, {3, "blue", {200, 210, 790, 800}}});
  s->SetImage(image.get());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(s->Image().GetPart(i).IsEmpty()) << i;
  EXPECT_EQ(NameAt(s, 5), "blue");
  // The part is taken wholly: its own rectangle comes along.
  EXPECT_EQ(s->Image().GetPart(5).Rect, (TRect{200, 210, 790, 800}));
  // A new load empties what was there; a corner and the whole image find their places.
  image = ImageOf({{3, "red", {0, 0, 1000, 1000}}, {4, "class", {400, 400, 1000, 1000}}});
  s->SetImage(image.get());
  EXPECT_EQ(NameAt(s, 0), "red");
  EXPECT_EQ(NameAt(s, 3), "class");
  EXPECT_EQ(s->Image().GetPart(3).GetSource().StoreIndex, 4);
  EXPECT_TRUE(s->Image().GetPart(5).IsEmpty());
  // A tie between two places goes to the lower index: (200, 0, 800, 600) is 400 from places 1 and 2.
  image = ImageOf({{3, "red", {200, 0, 800, 600}}});
  s->SetImage(image.get());
  EXPECT_EQ(NameAt(s, 1), "red");
  EXPECT_TRUE(s->Image().GetPart(2).IsEmpty());
  // None empties every part; the caller's image is untouched; the change event never fired.
  s->SetImage(nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(s->Image().GetPart(i).IsEmpty()) << i;
  EXPECT_EQ(image->GetPart(0).GetSource().Name, "red");
  EXPECT_EQ(changes, 0);
}

TEST_F(ImageSelectorTest, SingleModeTakesTheLastPartAndModeChangesRebuildTheParts) {
  auto* s = Selector(120);
  auto image = ImageOf({{3, "red", {0, 0, 1000, 1000}}, {3, "blue", {400, 400, 1000, 1000}}});
  s->SetImage(image.get());
  s->SetSingle(true);
  ASSERT_EQ(s->Image().GetPartCount(), 1);
  EXPECT_EQ(NameAt(s, 0), "red");  // the kept part keeps its source
  EXPECT_EQ(s->Image().GetPart(0).Rect, (TRect{0, 0, 1000, 1000}));
  s->SetImage(image.get());
  EXPECT_EQ(NameAt(s, 0), "blue");
  s->SetSingle(false);
  ASSERT_EQ(s->Image().GetPartCount(), 6);
  EXPECT_EQ(s->Image().GetPart(5).Rect, (TRect{200, 200, 800, 800}));
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(s->Image().GetPart(i).IsEmpty()) << i;
}

TEST_F(ImageSelectorTest, TakingTheImageDropsEmptyPartsAndLeavesTheSelectorItsOwn) {
  auto* s = Selector(120);
  std::unique_ptr<TKxImage> taken = s->GetImage();
  EXPECT_EQ(taken->GetPartCount(), 0);
  auto image = ImageOf({{3, "red", {400, 0, 1000, 600}}, {4, "class", {200, 200, 800, 800}}});
  s->SetImage(image.get());
  taken = s->GetImage();
  ASSERT_EQ(taken->GetPartCount(), 2);
  EXPECT_EQ(taken->GetPart(0).GetSource().Name, "red");  // the top right corner comes first now
  EXPECT_EQ(taken->GetPart(0).Rect, (TRect{400, 0, 1000, 600}));
  EXPECT_EQ(taken->GetPart(1).GetSource().Name, "class");
  EXPECT_EQ(s->Image().GetPartCount(), 6);
  taken->GetPart(0).SetSource(TImageSource{});
  EXPECT_EQ(NameAt(s, 2), "red");
}

TEST_F(ImageSelectorTest, TheMouseMarksTheHotPlaceAndARightClickClearsIt) {
  auto* s = Selector(120);
  int changes = 0;
  s->OnChange = [&](TObject*) { ++changes; };
  auto image = ImageOf({{3, "red", {0, 0, 1000, 1000}}, {3, "blue", {400, 0, 1000, 600}}});
  s->SetImage(image.get());
  backend->MouseMove(s->ClientToScreen(In(s, 800, 200)));
  Run();
  EXPECT_EQ(s->HotPlace(), 2);
  backend->MouseMove(s->ClientToScreen(In(s, 500, 500)));
  Run();
  EXPECT_EQ(s->HotPlace(), 5);
  // The hot place is outlined over the image: its edge shows the frame, inside it the image's red.
  const TRect centre = s->MapRect(s->PlaceRect(5));
  const TPoint formOrigin = form->ClientToScreen(TPoint{0, 0});
  auto pixel = [&](int x, int y) {
    const TPoint p = s->ClientToScreen(TPoint{x, y});
    return backend->WindowPixel(form, p.X - formOrigin.X, p.Y - formOrigin.Y);
  };
  auto reddish = [](TColor c) { return (c & 0xFF) > 0xF0 && ((c >> 8) & 0xFFFF) < 0x10; };
  const TColor edgeHot = pixel(centre.Left, centre.Top + 10);
  EXPECT_TRUE(reddish(pixel(centre.Left + 10, centre.Top + 10)));
  EXPECT_FALSE(reddish(edgeHot));
  backend->MouseMove(s->ClientToScreen(TPoint{s->GetSquare().Left - 2, s->GetSquare().Top - 2}));
  Run();
  EXPECT_EQ(s->HotPlace(), -1);
  EXPECT_TRUE(reddish(pixel(centre.Left, centre.Top + 10)));  // no outline without a hot place
  // A right click over the top right corner clears that part only and tells the host.
  backend->Click(s->ClientToScreen(In(s, 800, 200)), platform::mbRight);
  Run();
  EXPECT_TRUE(s->Image().GetPart(2).IsEmpty());
  EXPECT_EQ(NameAt(s, 0), "red");
  EXPECT_EQ(changes, 1);
  // Over the margin nothing happens.
  backend->Click(s->ClientToScreen(TPoint{s->GetSquare().Left - 2, s->GetSquare().Top - 2}), platform::mbRight);
  Run();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(s->HotPlace(), -1);
  // Leaving the control clears the hot place.
  backend->MouseMove(s->ClientToScreen(In(s, 500, 500)));
  Run();
  backend->MouseMove(form->ClientToScreen(TPoint{590, 390}));
  Run();
  EXPECT_EQ(s->HotPlace(), -1);
}

TEST_F(ImageSelectorTest, TheDesignDialogFaceShowsAndTakesTheImage) {
  StartDesignDialogs();
  std::unique_ptr<IImageSelector> face = DesignDialogs()->CreateImageSelector(form);
  ASSERT_NE(face, nullptr);
  auto& s = dynamic_cast<TKxImageSelector&>(face->Control());
  s.SetParent(desktop);
  s.SetBounds(0, 0, 130, 130);
  Run();
  int changes = 0;
  face->OnChange = [&] { ++changes; };
  auto image = ImageOf({{3, "red", {0, 0, 600, 600}}});
  face->SetImage(image.get());
  std::unique_ptr<TKxImage> taken = face->TakeImage();
  ASSERT_EQ(taken->GetPartCount(), 1);
  EXPECT_EQ(taken->GetPart(0).GetSource().Name, "red");
  s.ClearPlace(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(face->TakeImage()->GetPartCount(), 0);
  // The face may go first: the selector lives on with its owner and tells nobody.
  face.reset();
  s.ClearPlace(1);
  EndDesignDialogs();
}

}  // namespace
}  // namespace kx::test
