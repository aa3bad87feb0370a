// The starter's warehouse map as a user's local session meets it: «Склад» under the goods grid opens the
// warehouse's form with its map, whose scheme resource offers the three templates; goods chosen for the
// name and stock templates show their values read in one direct selection, a click on one opens the
// good's form, and the saved layout is what the store keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/starter_map.h"
#include "app/tests/starter_session.h"
#include "controls/button.h"
#include "controls/grid.h"
#include "controls/kx_form.h"
#include "dataparts/dp_grid.h"
#include "designer/data_forms.h"
#include "engine/data_starter.h"
#include "objmodel/declaration.h"
#include "objmodel/om_addresses.h"
#include "objmodel/types.h"
#include "reports/dmap.h"
#include "reports/dmap_templates.h"
#include "reports/dmap_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/main_form.h"
#include "scenario/selection_setting.h"

namespace kx {
namespace {

class StarterMap : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
    if (HasFatalFailure()) return;
    ShowMainForm();
  }
  TStarterMapButton* Opener() { return DesktopChild<TStarterMapButton>(); }
  // Clicks «Склад»; the map of the form it opened, none.
  TDMap* OpenMap() { return OpenFromDesktop<TDMap, TStarterMapButton>(); }
  TCustomDMapAttr* Template(TDMap& map, std::string_view name) {
    for (TCustomDMapAttr* element : TemplatesOf(map.Settings().Form()))
      if (element->TemplateName() == name) return element;
    return nullptr;
  }
  // The goods in the desktop list's order.
  std::vector<std::unique_ptr<TOMDObjAddr>> Goods() {
    std::vector<std::unique_ptr<TOMDObjAddr>> goods;
    for (TCustomDataSource* source : desktop_->OwnDataSources()) {
      auto* list = dynamic_cast<TClDataSource*>(source);
      if (!list || source->GetName() != kSampleGoodsSourceName) continue;
      TDSSelection& rows = list->Selection();
      for (int32_t row = 0; row < rows.GetHeldRowCount(); ++row)
        if (const TOMDObjAddr* object = rows.GetRow(row).Main().GetAddr())
          goods.push_back(TOMDObjAddr::Create(object->DataAddr().GetObjectID()));
    }
    return goods;
  }
};

TEST_F(StarterMap, TheButtonOpensTheWarehousesMapWithTheResourcesTemplates) {
  TStarterMapButton* opener = Opener();
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->Button()->Text().Text(), kStarterStoreFormCaption);
  EXPECT_EQ(opener->Button()->Left(), kStarterMapButtonLeft);
  TDMap* map = OpenMap();
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->Locked());
  EXPECT_TRUE(map->StartLayoutAction()->Visible()) << "the user may arrange the warehouse";
  ASSERT_NE(map->Settings().Form(), nullptr) << "the scheme resource loads";
  EXPECT_NE(Template(*map, kStarterMapLabelTemplate), nullptr);
  TCustomDMapAttr* name = Template(*map, kStarterMapNameTemplate);
  TCustomDMapAttr* stock = Template(*map, kStarterMapStockTemplate);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(stock, nullptr);
  // Both bound templates choose a good through the root's list of goods.
  for (TCustomDMapAttr* element : {name, stock}) {
    TDMapAttrDataValueProperty* value = TemplateDataValue(element);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->Edit, nullptr);
    EXPECT_EQ(value->Edit->IDT, kIdtSuperclass);
    EXPECT_NE(value->Forms, nullptr) << "a click opens the good's form";
  }
  // The choice starts from the desktop's data source that holds the super-object.
  TClDataSource* super = map->FindSuperObjectSource();
  ASSERT_NE(super, nullptr);
  EXPECT_EQ(super->GetCurrentObject()->DataAddr().GetObjectID(), kRootObjectId);
  // A second click brings the open form forward instead of a second one.
  const int32_t open = session_->GetOpenFormCount();
  OpenMap();
  EXPECT_EQ(session_->GetOpenFormCount(), open);
}

TEST_F(StarterMap, ChosenGoodsShowTheirValuesOpenTheirFormAndTheSavedLayoutIsStored) {
  TDMap* map = OpenMap();
  ASSERT_NE(map, nullptr);
  std::vector<std::unique_ptr<TOMDObjAddr>> goods = Goods();
  ASSERT_GE(goods.size(), 3u);
  TCustomDMapAttr* name = Template(*map, kStarterMapNameTemplate);
  TCustomDMapAttr* stock = Template(*map, kStarterMapStockTemplate);
  ASSERT_TRUE(name && stock);
  map->StartLayout();
  // Two names chosen one after the other, then the choice ends: the element waiting for a third goes.
  map->ChooseElementKind = [&](TDMap&) { return name; };
  map->StartChoiceHook = [](TDMap&, const TOMAttrAddr&, const TSettingOptions*) {};
  map->AddElement();
  map->ChoiceResult(goods[0].get());
  map->ChoiceResult(goods[1].get());
  map->ChoiceResult(nullptr);
  // The third good (not in stock) in a stock picture.
  map->ChooseElementKind = [&](TDMap&) { return stock; };
  map->AddElement();
  map->ChoiceResult(goods[2].get());
  map->ChoiceResult(nullptr);
  const std::vector<TDMapViewCustom*> views = map->Page()->Views();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(static_cast<TDMapAttrView*>(views[0])->Text(), "Карандаш"_cp) << "read through the direct selection";
  EXPECT_EQ(static_cast<TDMapAttrView*>(views[1])->Text(), "Тетрадь в клетку"_cp);
  auto* picture = dynamic_cast<TDMapLogicPicView*>(views[2]);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->ShownPicture(), 3) << "«Ручка шариковая» is not in stock";

  map->SaveState();
  EXPECT_FALSE(map->IsChanged()) << "the stored value is the page's";
  // A click on a name opens the good's own form on that good.
  const int32_t open = session_->GetOpenFormCount();
  // Storing the value reads the layout back: the views are made anew.
  const std::vector<TDMapViewCustom*> stored = map->Page()->Views();
  ASSERT_EQ(stored.size(), 3u);
  stored[1]->Activate();
  backend_->RunUntilIdle();
  ASSERT_EQ(session_->GetOpenFormCount(), open + 1);
  auto* form = dynamic_cast<TDesignObjectForm*>(session_->GetOpenForm(open));
  ASSERT_NE(form, nullptr);
  auto* source = dynamic_cast<TClDataSource*>(form->GetDataSource());
  const TOMDObjAddr* current = source ? source->GetCurrentObject() : nullptr;
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->DataAddr().GetObjectID(), goods[1]->DataAddr().GetObjectID());

  const std::string nameGuid = name->Guid();
  app_->StopSession();
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  const std::vector<std::string> lines = StarterMapLines();
  DataStarter()->Stop();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(kSampleStoreTitle) + " | 3");
  EXPECT_NE(lines[1].find(" | Карандаш | "_cp), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].rfind(nameGuid + " | ", 0), 0u) << lines[1];
  EXPECT_NE(lines[3].find(" | Ручка шариковая | "_cp), std::string::npos) << lines[3];
}

TEST_F(StarterMap, AGoodChosenInTheGoodsListFillsTheWaitingElementAndTheNextWaits) {
  TDMap* map = OpenMap();
  ASSERT_NE(map, nullptr);
  TCustomDMapAttr* name = Template(*map, kStarterMapNameTemplate);
  ASSERT_NE(name, nullptr);
  map->StartLayout();
  map->ChooseElementKind = [&](TDMap&) { return name; };
  // The choice runs from the desktop's super-object through the root's list of goods: the goods' list.
  const int32_t open = session_->GetOpenFormCount();
  map->AddElement();
  backend_->RunUntilIdle();
  ASSERT_TRUE(map->ChoiceRunning());
  ASSERT_EQ(session_->GetOpenFormCount(), open + 1);
  auto* list = dynamic_cast<TDesignListForm*>(session_->GetOpenForm(open));
  ASSERT_NE(list, nullptr);
  TClientSetting* setting = list->GetSetting();
  ASSERT_NE(setting, nullptr);
  EXPECT_TRUE(setting->IsStepAvailable(1)) << "choosing is offered";
  // «Выбрать» on the list's current good (the first): it fills the element, a second one waits.
  setting->SendStep(0);
  backend_->RunUntilIdle();
  std::vector<TDMapViewCustom*> views = map->Page()->Views();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(static_cast<TDMapAttrView*>(views[0])->Text(), "Карандаш"_cp);
  EXPECT_FALSE(views[1]->Slot(1).HasObject());
  EXPECT_EQ(session_->GetOpenFormCount(), open + 1) << "the list stays for the next good";
}

// The goods' list as the window drives it: a double click on a row and Return on another each fill the
// waiting element, and the list's close button ends the choice, dropping the element still waiting.
TEST_F(StarterMap, TheGoodsListAnswersADoubleClickReturnAndItsCloseButtonChoiceAfterChoice) {
  TDMap* map = OpenMap();
  ASSERT_NE(map, nullptr);
  TCustomDMapAttr* name = Template(*map, kStarterMapNameTemplate);
  ASSERT_NE(name, nullptr);
  map->StartLayout();
  map->ChooseElementKind = [&](TDMap&) { return name; };
  const int32_t open = session_->GetOpenFormCount();
  map->AddElement();
  backend_->RunUntilIdle();
  ASSERT_EQ(session_->GetOpenFormCount(), open + 1);
  auto* list = dynamic_cast<TDesignListForm*>(session_->GetOpenForm(open));
  ASSERT_NE(list, nullptr);
  TDGrid* grid = ChildOf<TDGrid>(*list);
  ASSERT_TRUE(grid && grid->Ctrl());
  TKxGridCtrl& rows = *grid->Ctrl();
  auto rowPoint = [&](int32_t row) {
    const TRect cell = rows.CellRect({0, row});
    return rows.ClientToScreen(TPoint{cell.Left + 5, (cell.Top + cell.Bottom) / 2});
  };
  auto texts = [&] {
    std::vector<std::string> shown;
    for (TDMapViewCustom* view : map->Page()->Views()) {
      auto* text = dynamic_cast<TDMapAttrView*>(view);
      shown.push_back(text && view->Slot(1).HasObject() ? text->Text() : std::string("-"));
    }
    return shown;
  };
  // A double click on a row that is not the current one chooses that row.
  backend_->DoubleClick(rowPoint(1));
  backend_->RunUntilIdle();
  EXPECT_EQ(texts(), (std::vector<std::string>{std::string("Тетрадь в клетку"_cp), "-"}));
  // The list is the choice's current form: it stays usable for the next good.
  ASSERT_EQ(session_->GetOpenFormCount(), open + 1);
  EXPECT_TRUE(list->Form()->Enabled());
  backend_->Click(rowPoint(2));
  backend_->RunUntilIdle();
  backend_->PressKey(platform::VK_RETURN);
  backend_->RunUntilIdle();
  EXPECT_EQ(texts(), (std::vector<std::string>{std::string("Тетрадь в клетку"_cp), std::string("Ручка шариковая"_cp), "-"}));
  ASSERT_TRUE(list->Form()->Header()->CloseButton());
  ClickMiddle(*list->Form()->Header()->CloseButton());
  backend_->RunUntilIdle();
  EXPECT_EQ(texts(), (std::vector<std::string>{std::string("Тетрадь в клетку"_cp), std::string("Ручка шариковая"_cp)}));
  EXPECT_FALSE(map->ChoiceRunning());
  EXPECT_EQ(session_->GetOpenFormCount(), open) << "the choice's end closes the list";
}

// Ending the choice (the setting's cancel) without choosing keeps the element placed first, empty; after
// some goods were chosen it drops the element waiting for the next. Either way the list closes.
TEST_F(StarterMap, EndingTheChoiceKeepsTheFirstElementOrDropsTheOneWaiting) {
  TDMap* map = OpenMap();
  ASSERT_NE(map, nullptr);
  TCustomDMapAttr* name = Template(*map, kStarterMapNameTemplate);
  ASSERT_NE(name, nullptr);
  map->StartLayout();
  map->ChooseElementKind = [&](TDMap&) { return name; };
  const int32_t open = session_->GetOpenFormCount();
  for (int32_t chosen : {0, 2}) {
    SCOPED_TRACE(chosen);
    const size_t before = map->Page()->Views().size();
    map->AddElement();
    backend_->RunUntilIdle();
    ASSERT_EQ(session_->GetOpenFormCount(), open + 1);
    auto* list = dynamic_cast<TDesignListForm*>(session_->GetOpenForm(open));
    ASSERT_TRUE(list && list->GetSetting());
    for (int32_t i = 0; i < chosen; ++i) {
      list->GetSetting()->SendStep(0);
      backend_->RunUntilIdle();
    }
    ASSERT_EQ(map->Page()->Views().size(), before + static_cast<size_t>(chosen) + 1);
    list->GetSetting()->Cancel();
    backend_->RunUntilIdle();
    EXPECT_FALSE(map->ChoiceRunning());
    EXPECT_EQ(session_->GetOpenFormCount(), open) << "the list closes with the choice";
    const std::vector<TDMapViewCustom*> views = map->Page()->Views();
    if (chosen == 0) {
      ASSERT_EQ(views.size(), before + 1) << "the first element stays";
      EXPECT_FALSE(views.back()->Slot(1).HasObject());
    } else {
      ASSERT_EQ(views.size(), before + 2) << "the element waiting for a third good goes";
      EXPECT_TRUE(views.back()->Slot(1).HasObject());
    }
  }
}

// At a fresh folder's first start the desktop's super-object may not have its selection yet when the
// map's choice starts: the map waits for it instead of raising "Источник данных не получен".
TEST_F(StarterMap, AChoiceStartedBeforeTheSuperObjectArrivedWaitsForIt) {
  TDMap* map = OpenMap();
  ASSERT_NE(map, nullptr);
  TCustomDMapAttr* name = Template(*map, kStarterMapNameTemplate);
  ASSERT_NE(name, nullptr);
  TClDataSource* super = map->FindSuperObjectSource();
  ASSERT_NE(super, nullptr);
  // The state before the first selection: no row, so no current object.
  super->Selection().SetRowCount(0);
  ASSERT_EQ(map->FindSuperObjectSource(), nullptr);
  map->StartLayout();
  map->ChooseElementKind = [&](TDMap&) { return name; };
  const int32_t open = session_->GetOpenFormCount();
  ASSERT_NO_THROW(map->AddElement());
  backend_->RunUntilIdle();
  EXPECT_TRUE(map->ChoiceRunning());
  ASSERT_EQ(session_->GetOpenFormCount(), open + 1) << "the goods' list opens once the super-object is there";
  EXPECT_NE(dynamic_cast<TDesignListForm*>(session_->GetOpenForm(open)), nullptr);
}

}  // namespace
}  // namespace kx
