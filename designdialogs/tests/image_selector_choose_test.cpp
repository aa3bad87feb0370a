// The composite image selector choosing a place's picture in the image dialog, driven as a user does:
// a left click on a place opens the dialog over the selector's stores, a thumbnail is chosen or the
// dialog cancelled.
#include <gtest/gtest.h>

#include "controls/kx_tree.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/tests/image_dialog_fixture.h"
#include "platform/ui/messages.h"

namespace kx::test {
namespace {

class ImageSelectorChooseTest : public ImageDialogFixture {
 protected:
  void SetUp() override {
    ImageDialogFixture::SetUp();
    selector = new TKxImageSelector(form);
    selector->SetParent(desktop);
    selector->SetBounds(10, 10, 130, 130);
    selector->OnChange = [this](TObject*) { ++changes; };
    Run();
  }
  // The image dialog the click opened (a child of the main window).
  TKxImageDialog* Running() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TKxImageDialog*>(form->Controls(i))) return d;
    ADD_FAILURE() << "no image dialog is running";
    return nullptr;
  }
  // A left click on the place at thousandths of the square, answered by the steps in the dialog.
  void ClickPlace(int x, int y, std::vector<std::function<void()>> answer) {
    const TRect q = selector->GetSquare();
    answer.insert(answer.begin(), [this] { stores = Running() ? Running()->Tree()->Items().Count() : -1; });
    Steps(std::move(answer));
    backend->Click(selector->ClientToScreen(TPoint{q.Left + q.Width() * x / 1000, q.Top + q.Height() * y / 1000}));
    Run();
    StopSteps();
  }
  std::function<void()> Choose(const std::string& name) {
    return [this, name] { Running()->List()->SetSelected(IndexOf(*Running()->List(), name)); };
  }
  std::function<void()> Press(uint16_t key, TShiftState shift = 0) {
    return [this, key, shift] { backend->PressKey(key, shift); };
  }

  TKxImageSelector* selector = nullptr;
  int changes = 0;
  int stores = 0;
};

TEST_F(ImageSelectorChooseTest, AStillImageGoesToTheClickedCornerByReferenceToItsStore) {
  ClickPlace(200, 200, {Choose("red"), Press(platform::VK_RETURN, ssCtrl)});
  TImagePart& corner = selector->Image().GetPart(1);
  EXPECT_EQ(corner.GetSource().StoreIndex, 4);
  EXPECT_EQ(corner.GetSource().Name, "red");
  EXPECT_EQ(corner.GetSource().Cell, nullptr);  // not copied
  for (int i : {0, 2, 3, 4, 5}) EXPECT_TRUE(selector->Image().GetPart(i).IsEmpty()) << i;
  EXPECT_EQ(changes, 1);
  // The dialog showed the selector's stores (3 has none here, 4 the collection) and is gone.
  EXPECT_EQ(stores, 1);
  ClickPlace(500, 500, {Press(platform::VK_ESCAPE)});
  EXPECT_EQ(changes, 1);  // cancelling changes nothing
  EXPECT_TRUE(selector->Image().GetPart(5).IsEmpty());
  for (int i = 0; i < form->ControlCount(); ++i) EXPECT_EQ(dynamic_cast<TKxImageDialog*>(form->Controls(i)), nullptr);
}

TEST_F(ImageSelectorChooseTest, ACompositeImageReplacesEveryPlaceAndANonPictureLeavesThePlace) {
  TKxImage composite;
  TImagePart& whole = composite.AddPart();
  whole.SetAddress({4, "red"});
  TImagePart& overlay = composite.AddPart();
  overlay.SetAddress({4, "Icons\\blue"});
  overlay.Rect = {400, 400, 1000, 1000};
  Put(*col, "combo", composite.SaveToCell());
  TKxImage before;
  before.AddPart().SetAddress({4, "anim"});
  selector->SetImage(&before);
  selector->SetStores({4});
  ClickPlace(200, 800, {Choose("combo"), Press(platform::VK_RETURN, ssCtrl)});
  EXPECT_EQ(stores, 1);
  // A stored composite image holds its parts' pictures: they land at the places nearest their rectangles,
  // and what was there before ("anim" as the whole image) is gone.
  const TKxImageSource wholeNow = selector->Image().GetPart(0).GetSource();
  ASSERT_NE(wholeNow.Cell, nullptr);
  EXPECT_NE(wholeNow.Name, "anim");
  EXPECT_FALSE(selector->Image().GetPart(3).IsEmpty());
  EXPECT_TRUE(selector->Image().GetPart(4).IsEmpty());  // the clicked place took nothing of its own
  EXPECT_EQ(changes, 1);
  // A thumbnail that is no picture changes nothing.
  ClickPlace(800, 200, {Choose("bad"), Press(platform::VK_RETURN, ssCtrl)});
  EXPECT_TRUE(selector->Image().GetPart(2).IsEmpty());
  EXPECT_EQ(selector->Image().GetPart(0).GetSource().Cell, wholeNow.Cell);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kx::test
