// Design menus: the configuration record, building a popup menu from the configuration and the design
// actions, the visibility pass, rebuilding after the configuration changes, and showing the menu.
#include "scenario/design_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/kx_menu.h"
#include "controls/skins.h"
#include "foundation/obj_maker.h"
#include "platform/ui/headless.h"
#include "scenario/sc_common.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using test::TTestEntitySession;
using test::TTreeTestEntity;

// Comparing raw bytes also catches differences in field order or extra stored values, which
// comparing the loaded properties would miss.
std::string MenuRecordBytes(const TCell* cell) {
  return std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell));
}

// Returns the new child, so calls can be nested to build sub-items. An item with a caption but no
// action name is a group, and the caption "-" makes a separator.
TDesignMenuItem& AddMenuItem(TDesignMenuItem& parent, std::string_view action, std::string_view caption = {},
                             std::string_view icon = {}) {
  TDesignMenuItem& item = parent.AddItem();
  item.ActionName = action;
  item.Caption = caption;
  item.Icon = icon;
  return item;
}

TEST(DesignMenuRecordTest, TheConfigurationRoundTripsWithKindsInTheirFieldsAndOnlySetTexts) {
  TDesignMenuConfig config;
  auto kind0 = std::make_unique<TDesignMenuItem>();
  TDesignMenuItem& group = AddMenuItem(*kind0, "", "Группа"_cp, "folder");
  AddMenuItem(group, "PlaceAction");
  AddMenuItem(*kind0, "ShowDSProps", "Источники"_cp);
  config.SetMenu(0, std::move(kind0));
  // A root without items differs from no root at all: kind 2 must come back as an empty menu,
  // while kind 1 stays null.
  config.SetMenu(2, std::make_unique<TDesignMenuItem>());
  TCellPtr cell(config.MakeCell());

  TObjMaker view(cell.get(), false);
  // Kind k is stored in field k + 1, so field 1 is kind 0 and field 2 would be kind 1.
  EXPECT_TRUE(view.IsNode(1));
  EXPECT_EQ(view.GetCell(2), nullptr);  // kind 1 has no root
  // The path reads as kind 0, then its children in field 2, then the first child. Field 1 of that
  // item, entered next, holds its properties.
  view.EnterPath({1, 2, 1}, true);      // the group item of kind 0
  view.Enter(1);
  // The group has no action name, so the value is left out of the record rather than stored empty.
  EXPECT_EQ(TComponentSaver::FindValue(view, kKeyMenuActionName), nullptr);
  EXPECT_NE(TComponentSaver::FindValue(view, kKeyMenuIcon), nullptr);
  // Two levels suffice, because the whole EnterPath counts as one and the Enter after it as the
  // other.
  view.LeaveLevels(2);

  TDesignMenuConfig loaded;
  loaded.LoadFromCell(cell.get());
  ASSERT_NE(loaded.GetMenu(0), nullptr);
  EXPECT_EQ(loaded.GetMenu(1), nullptr);
  ASSERT_NE(loaded.GetMenu(2), nullptr);
  EXPECT_EQ(loaded.GetMenu(0)->GetItem(0).Caption, "Группа"_cp);
  EXPECT_EQ(loaded.GetMenu(0)->GetItem(0).GetItem(0).ActionName, "PlaceAction");
  TCellPtr again(loaded.MakeCell());
  // Equal bytes after loading and saving again show that the omitted values and the missing kind
  // are reproduced too.
  EXPECT_EQ(MenuRecordBytes(again.get()), MenuRecordBytes(cell.get()));

  const std::unique_ptr<TDesignMenuConfig> clone = TDesignMenuConfig::Clone(&loaded);
  TCellPtr cloned(clone->MakeCell());
  EXPECT_EQ(MenuRecordBytes(cloned.get()), MenuRecordBytes(cell.get()));
  EXPECT_EQ(TDesignMenuConfig::Clone(nullptr), nullptr);
  EXPECT_EQ(CloneDesignMenuItem(nullptr), nullptr);
}

TEST(DesignMenuRecordTest, AnItemWithoutFieldTwoHasNoChildren) {
  TObjMaker record;
  record.EnterPath({1, 1}, true);
  TComponentSaver::StoreValue(record, kKeyMenuActionName, MakeStrCell("Go"));
  // One Leave undoes the whole two-step path, so the record is back at its root before it is
  // loaded.
  record.Leave();
  TDesignMenuConfig config;
  config.LoadFromRecord(record);
  ASSERT_NE(config.GetMenu(0), nullptr);
  EXPECT_EQ(config.GetMenu(0)->ActionName, "Go");
  EXPECT_EQ(config.GetMenu(0)->GetCount(), 0);
}

TEST(DesignMenuRecordTest, DamagedRecordsRaiseAndLeaveTheConfigurationAsItWas) {
  struct TCase {
    const char* what;
    std::function<void(TObjMaker&)> fill;
  };
  const TCase cases[] = {
      {"a kind field that is no record", [](TObjMaker& r) { r.SetStr(1, "x"); }},
      {"properties that are no record", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetInt(1, 3), r.Leave(); }},
      {"an action name that is no text",
       [](TObjMaker& r) {
         r.EnterPath({1, 1}, true);
         TComponentSaver::StoreValue(r, kKeyMenuActionName, MakeIntCell(4));
         r.Leave();
       }},
      {"children that are no record", [](TObjMaker& r) { r.EnterPath({1}, true), r.SetStr(2, "x"), r.Leave(); }},
      {"a child that is no record", [](TObjMaker& r) { r.EnterPath({1, 2}, true), r.SetBool(1, true), r.Leave(); }},
      {"items nested past the limit",
       [](TObjMaker& r) {
         r.Enter(1);
         // Runs kMaxDesignMenuDepth + 2 times, each time entering the first child of the current
         // item, which takes the nesting past the limit.
         for (int32_t i = 0; i <= kMaxDesignMenuDepth + 1; ++i) r.EnterPath({2, 1}, true);
         r.SetStr(3, "leaf");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDesignMenuConfig config;
    // Kind 3 is not touched by the damaged records, which use field 1. It must nevertheless
    // survive, so a failed load may not clear the configuration before the whole record has been
    // read.
    config.SetMenu(3, std::make_unique<TDesignMenuItem>());
    AddMenuItem(*config.GetMenu(3), "Kept");
    TObjMaker record;
    c.fill(record);
    // A fill may stop at an inner level, as the nesting case does. Without going back to the base
    // route, the load would start in the middle of the record.
    record.SetCurrentRoute(record.GetBaseRoute());
    EXPECT_THROW(config.LoadFromRecord(record), EKxException);
    ASSERT_NE(config.GetMenu(3), nullptr);
    EXPECT_EQ(config.GetMenu(3)->GetItem(0).ActionName, "Kept");
  }
  TDesignMenuConfig config;
  // A kind outside the range is an error when setting a menu, but reading one just gives null.
  EXPECT_THROW(config.SetMenu(5, nullptr), EKxException);
  EXPECT_EQ(config.GetMenu(7), nullptr);
}

// Supplies skins, a headless application and a session with four actions and one selected entity.
// The kind of the primary selection decides which menu BuildDesignMenu builds.
class DesignMenuBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSkins();
    platform::InitHeadlessApplication(400, 300);
    // Kinds set bit k for kind k: A, B and C for kind 0, D for kind 1 only.
    for (auto [name, kinds] : {std::pair{"A", 1}, {"B", 1}, {"C", 1}, {"D", 2}}) {
      auto* action = TDesignAction::CreateNamed(session.SessionComponent(), static_cast<uint8_t>(kinds), name,
                                                std::string("Действие "_cp) + name, "", "", {}, 0);
      session.DesignActions().Add(action);
    }
    entity = new TTreeTestEntity(session.SessionComponent());
    entity->SetSession(&session);
    session.Selection().Add(entity);
  }
  void TearDown() override {
    // The menus must go before the application and the skins. Left to the member's destructor,
    // they would be destroyed only after TearDown had already shut both down.
    menus.reset();
    platform::DestroyApplication();
    DoneSkins();
  }
  // Top-level captions of the menu of the kind ("*" before an item that is hidden), sub-items in braces.
  static std::string Layout(platform::TMenuItem& item) {
    std::string text;
    for (int i = 0; i < item.Count(); ++i) {
      platform::TMenuItem& child = *item.Items(i);
      if (i) text += ",";
      if (!child.Visible()) text += "*";
      // Menu items of the library's own class keep their text in a caption container, so the plain
      // Caption is read only for other items.
      auto* own = dynamic_cast<TKxMenuItem*>(&child);
      text += own ? own->CaptionContainer().Text() : child.Caption();
      if (child.Count() > 0) text += "{" + Layout(child) + "}";
    }
    return text;
  }
  // Reads the menu already built for the kind without triggering a build, so tests can also look
  // at a menu that is out of date.
  std::string Built(int32_t kind) {
    TKxPopupMenu* menu = menus->GetBuiltMenu(kind);
    return menu ? Layout(menu->Items()) : "<none>";
  }
  static std::unique_ptr<TDesignMenuConfig> SampleConfig() {
    auto config = std::make_unique<TDesignMenuConfig>();
    auto root = std::make_unique<TDesignMenuItem>();
    AddMenuItem(AddMenuItem(*root, "", "Группа"_cp), "B");
    // The action does not exist, so the item is dropped together with its child. C is thereby
    // still unplaced and turns up among the remaining candidates at the end of the menu.
    AddMenuItem(AddMenuItem(*root, "NoSuchAction"), "C");  // goes with its sub-item
    AddMenuItem(*root, "A", "Своё"_cp);
    AddMenuItem(*root, "A");  // each action once
    AddMenuItem(*root, "", "-");
    config->SetMenu(0, std::move(root));
    return config;
  }

  TTestEntitySession session;
  TTreeTestEntity* entity = nullptr;
  std::unique_ptr<TDesignMenus> menus = std::make_unique<TDesignMenus>();
};

TEST_F(DesignMenuBuildTest, ConfiguredItemsComeFirstThenTheOtherCandidatesEachActionOnce) {
  menus->SetDesignMenuConfig(SampleConfig());
  ASSERT_NE(menus->BuildDesignMenu(session), nullptr);
  // The first caption is a blank placeholder for the hint, which is filled in only by the update.
  // The second A is gone, C is appended as the one candidate not yet placed, and D is missing
  // because it belongs to kind 1.
  EXPECT_EQ(Built(0), " ,Группа{Действие B},Своё,-,Действие C"_cp);
  EXPECT_EQ(Built(1), "<none>");
}

TEST_F(DesignMenuBuildTest, TheUpdateShowsTheHintAndHidesEmptyGroupsAndLonelySeparators) {
  menus->SetDesignMenuConfig(SampleConfig());
  menus->BuildDesignMenu(session);
  // B is the only item in the group, so hiding it must hide the group as well.
  session.DesignActions().FindByName("B")->SetVisible(false);
  session.DesignActions().FindByName("A")->SetVisible(false);
  session.DesignActions().FindByName("A")->SetVisible(true);  // the action's change keeps "Своё"
  menus->UpdateDesignMenu(session);
  EXPECT_EQ(Built(0), "« TTreeTestEntity »,*Группа{*Действие B},Своё,*-,Действие C"_cp);
}

TEST_F(DesignMenuBuildTest, ReplacingTheConfigurationRebuildsEachBuiltMenuOnItsNextUse) {
  TTreeTestEntity* other = new TTreeTestEntity(session.SessionComponent());
  // Gives this entity the kind for which only action D is offered, so making it primary switches
  // to a second menu.
  other->Kind = 1;
  menus->BuildDesignMenu(session);
  session.Selection().SetPrimary(other);
  menus->BuildDesignMenu(session);
  EXPECT_EQ(Built(0), " ,Действие A,Действие B,Действие C"_cp);
  EXPECT_EQ(Built(1), " ,Действие D"_cp);

  auto config = std::make_unique<TDesignMenuConfig>();
  for (int32_t kind : {0, 1}) {
    auto root = std::make_unique<TDesignMenuItem>();
    AddMenuItem(*root, "", "Новое"_cp);
    config->SetMenu(kind, std::move(root));
  }
  // Replacing the configuration only marks the built menus as out of date. The rebuild happens per
  // kind, so using kind 1 below does not yet refresh kind 0.
  menus->SetDesignMenuConfig(std::move(config));
  EXPECT_EQ(Built(1), " ,Действие D"_cp);  // not before its next use
  menus->BuildDesignMenu(session);
  EXPECT_EQ(Built(1), " ,Новое,Действие D"_cp);
  session.Selection().SetPrimary(entity);
  menus->BuildDesignMenu(session);
  EXPECT_EQ(Built(0), " ,Новое,Действие A,Действие B,Действие C"_cp);
  // Without a new configuration the built menu is kept as it is.
  TKxPopupMenu* built = menus->GetBuiltMenu(0);
  // The same pointer must come back: a second build without changes reuses the menu instead of
  // creating another.
  EXPECT_EQ(menus->BuildDesignMenu(session), built);
}

TEST_F(DesignMenuBuildTest, ShowingTheMenuSelectsTheEntityMapsTheActionsAndPopsUpAtTheScreenPoint) {
  TTreeTestEntity* other = new TTreeTestEntity(session.SessionComponent());
  TDesignActionMappers mappers;  // none registered: every action is hidden
  // Starts at a point that is not passed below, so the final check fails if PopupProc is not
  // called.
  TPoint poppedAt{-1, -1};
  // Takes the place of the real popup and records where it would have appeared, so the test does
  // not wait for user input.
  menus->PopupProc = [&](TKxPopupMenu&, TPoint at) { poppedAt = at; };
  // The first point is in screen coordinates and places the menu. The second is relative to the
  // control and is only stored in the selection for the actions to use.
  menus->ShowDesignMenu(session, mappers, *other, {120, 80}, {4, 5});
  EXPECT_EQ(session.Selection().GetPrimary(), other);
  EXPECT_EQ(session.Selection().ControlPoint, (TPoint{4, 5}));
  EXPECT_EQ(session.Selection().ScreenPoint, (TPoint{120, 80}));
  EXPECT_EQ(poppedAt, (TPoint{120, 80}));
  // The hint names the class of the entity just selected and stays visible even though no action
  // is left to choose.
  EXPECT_EQ(Built(0), "« TTreeTestEntity »,*Действие A,*Действие B,*Действие C"_cp);
}

}  // namespace
}  // namespace kx
