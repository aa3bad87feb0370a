// The starter desktop's row over the goods grid: the goods count of the current good's supplier lags
// behind its goods until «Пересчет» recalculates it, and the search box moves the goods list to a good
// typed by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_derived.h"
#include "app/starter_layout.h"
#include "app/tests/starter_session.h"
#include "controls/data_edit.h"
#include "dataparts/action_buttons.h"
#include "dataparts/data_fields.h"
#include "engine/data_starter.h"
#include "plugins/object_search.h"
#include "plugins/recalc_button.h"
#include "scenario/cl_data_source.h"
#include "scenario/decor_entities.h"

namespace kx {
namespace {

class StarterSupplierBox : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
    ShowMainForm();
  }
  // The desktop's edit field whose caption label says `caption`.
  TDEditField* FieldCaptioned(std::string_view caption) {
    for (int32_t i = 0; i < desktop_->GetChildCount(); ++i)
      if (auto* edit = dynamic_cast<TDEditField*>(desktop_->GetChild(i)); edit && edit->Link().GetFollowerCount() > 0)
        if (auto* label = dynamic_cast<TDecorLabel*>(edit->Link().GetFollower(0)); label && label->GetCaption() == caption)
          return edit;
    return nullptr;
  }
  TClDataSource* Source(std::string_view name) {
    for (TCustomDataSource* source : desktop_->OwnDataSources())
      if (source->GetName() == name) return dynamic_cast<TClDataSource*>(source);
    return nullptr;
  }
  void TypeInto(TDEditField& field, const std::string& text) {
    auto* edit = field.Edit();
    backend_->Click(edit->ClientToScreen(TPoint{edit->Width() / 3, edit->Height() / 2}));
    backend_->RunUntilIdle();
    backend_->PressKey(platform::VK_END);
    backend_->PressKey(platform::VK_HOME, ssShift);
    backend_->TypeText(text);
    backend_->PressKey(platform::VK_RETURN);
    backend_->RunUntilIdle();
  }
  static std::string Shown(TDEditField* field) { return field ? field->Edit()->Text().Text() : "<no field>"; }
};

// Карандаш (100 of them) is Северный склад's only good among the test's three: the count shows 100.
// A new quantity typed into the desktop's field is stored at once, the count stays until «Пересчет»,
// which stores the new sum.
TEST_F(StarterSupplierBox, TheCountLagsBehindItsGoodsUntilTheButtonRecalculatesIt) {
  TDEditField* count = FieldCaptioned(kStarterGoodsCountCaption);
  TDEditField* quantity = FieldCaptioned(kSampleGoodsQuantity);
  auto* button = DesktopChild<TRecalcButton>();
  ASSERT_NE(count, nullptr);
  ASSERT_NE(quantity, nullptr);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->Options(), nullptr);
  ASSERT_EQ(button->Options()->Count(), 1);
  // The button stands in the row over the grid, no taller than its neighbours' row.
  const TKxButton& control = *button->Button();
  EXPECT_EQ(control.Height(), kActionButtonHeight);
  EXPECT_LE(control.Top() + control.Height(), kSampleGridTop);
  EXPECT_GE(control.Left(), count->Edit()->Left() + count->Edit()->Width());
  EXPECT_EQ(Shown(count), "100");
  TypeInto(*quantity, "40");
  EXPECT_EQ(Shown(quantity), "40");
  EXPECT_EQ(Shown(count), "100") << "no impulse reaches the count";
  ClickMiddle(*button->Button());
  EXPECT_EQ(Shown(count), "40");
  // The second good's supplier, Уральская фабрика, shows its own count.
  Source(kSampleGoodsSourceName)->Navigate(0, 1);
  backend_->RunUntilIdle();
  EXPECT_EQ(Shown(count), "40") << "Тетрадь в клетку, 40 of them";
  app_->StopSession();
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  const std::vector<std::string> lines = StarterGoodsCountLines();
  DataStarter()->Stop();
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Северный склад | 40"_cp);
}

// A part of a name with "*" (any case) moves the goods list and the fields to that good; a name no good
// has leaves the list where it was.
TEST_F(StarterSupplierBox, TheSearchBoxMovesTheGoodsListToTheGoodTyped) {
  TDEditField* search = FieldCaptioned("Поиск по \"Наименование\""_cp);
  TDEditField* name = FieldCaptioned(kSampleGoodsName);
  ASSERT_NE(search, nullptr);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(dynamic_cast<TDPSearch*>(search->GetDataPart()), nullptr);
  EXPECT_EQ(Shown(name), "Карандаш"_cp);
  TypeInto(*search, "руч*");
  EXPECT_EQ(Shown(name), "Ручка шариковая"_cp);
  TypeInto(*search, "Тетрадь в клетку");
  EXPECT_EQ(Shown(name), "Тетрадь в клетку"_cp);
  TypeInto(*search, "Нет такого");
  EXPECT_EQ(Shown(name), "Тетрадь в клетку"_cp);
}

}  // namespace
}  // namespace kx
