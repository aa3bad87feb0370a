// A data source as an entity: its icon (its class's or "ds", with a list or object overlay), its caption,
// and what showing it on a panel and a tree item binds.
#include <gtest/gtest.h>

#include "controls/controls_init.h"
#include "controls/image_panel.h"
#include "controls/kx_tree.h"
#include "controls/tests/image_panel_fixture.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/ds_pair.h"
#include "values/kx_image.h"

namespace kx {
namespace {

// Passes data sources to the icon, caption and show-on-control functions and checks what comes
// back. One base fixture supplies the form, the other the object model and the client group that
// creates the data sources, so the tests draw on both. PartsOf flattens an icon to strings, which
// lets one comparison cover the parts, their order and their offsets.
class DSEntityTest : public kx::testing::ImagePanelFixture, public test::TDSPairFixture {
 protected:
  void SetUp() override {
    ImagePanelFixture::SetUp();
    RegisterControls();
  }
  // Undoes SetUp in reverse; the data sources still exist here, since their group is released
  // later, in the pair fixture's destructor.
  void TearDown() override {
    DoneControls();
    ImagePanelFixture::TearDown();
  }
  // "name rect" of each part.
  static std::vector<std::string> PartsOf(TKxImage* image) {
    std::vector<std::string> out;
    for (int32_t i = 0; image && i < image->GetPartCount(); ++i) {
      TImagePart& p = image->GetPart(i);
      out.push_back(p.Source().Name + " " + std::to_string(p.Rect.Left) + "," + std::to_string(p.Rect.Top));
    }
    return out;
  }
};

TEST_F(DSEntityTest, IconAndCaptionOfADataSource) {
  test::TTestClientDS* list = NewClient("Список"_cp, fx.Order);
  list->SetIsList(true);
  test::TTestClientDS* single = NewClient("", fx.Client);
  test::TTestClientDS* classless = NewClient("", nullptr);
  // Neither data source has a class icon to borrow, so both start from "ds"; only the overlay
  // differs, chosen by the list flag.
  EXPECT_EQ(PartsOf(GetEntityIcon(list).get()), (std::vector<std::string>{"ds 0,0", "scroll 400,400"}));
  EXPECT_EQ(PartsOf(GetEntityIcon(classless).get()), (std::vector<std::string>{"ds 0,0", "object 400,400"}));
  // A class with an icon of its own lends it.
  std::unique_ptr<TKxImage> own = TKxImage::CreateFromText("img16", 2);
  fx.Client->SetIcon(own->SaveToCell());
  std::vector<std::string> expected = PartsOf(GetTypeIcon(*fx.om.GetType(fx.Client->IDT)).get());
  ASSERT_EQ(expected.size(), 1u);
  // If the class still showed "classes", its own icon would not be in use and the comparison below
  // would prove nothing.
  ASSERT_NE(expected[0], "classes 0,0");
  expected.push_back("object 400,400");
  EXPECT_EQ(PartsOf(GetEntityIcon(single).get()), expected);
  EXPECT_EQ(GetEntityCaption(list), "Список"_cp);
  // With an empty name the caption falls back to the class's name.
  EXPECT_EQ(GetEntityCaption(single), "Клиент"_cp);
}

TEST_F(DSEntityTest, ShowingADataSourceBindsNoAddressAndKeepsItInTheTag) {
  test::TTestClientDS* ds = NewClient("Заказы"_cp, fx.Order);
  auto* panel = Make<TKxImagePanel>(form, 0, 0, 100, 20);
  // Binding an address first matters: without it the null check after the second call would pass
  // even if nothing were dropped.
  TOMTypeAddr before(fx.Order->IDT);
  ShowEntityOnControl(panel, &before, kShowBind);
  ASSERT_NE(GetControlEntityAddr(panel), nullptr);
  ShowEntityOnControl(panel, ds, kShowIcon | kShowCaption | kShowBind);
  EXPECT_EQ(panel->Text().Text(), "Заказы"_cp);
  EXPECT_EQ(PartsOf(panel->Image().Image()).front(), "ds 0,0");
  EXPECT_EQ(GetControlEntityAddr(panel), nullptr) << "the address bound before is dropped";
  EXPECT_EQ(panel->Tag, reinterpret_cast<intptr_t>(ds));

  auto* tree = Make<TKxCustomTree>(form, 0, 30, 200, 100);
  TKxTreeItem* item = TKxTreeItem::CreateWithText(tree, "", "item");
  ShowEntityOnControl(item, ds, kShowCaption | kShowBind);
  EXPECT_EQ(item->Text(), "Заказы"_cp);
  EXPECT_EQ(item->Tag, reinterpret_cast<intptr_t>(ds));
  EXPECT_EQ(GetControlEntityAddr(item), nullptr);
}

}  // namespace
}  // namespace kx
