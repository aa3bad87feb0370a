// The selection scenario page: the steps tree follows the depth through forward relation ends only, a
// route chosen on a deeper item marks the path from the root and applies root first, a form chosen for
// an item without setting forms makes one of its type, reopening shows the applied route and forms; the
// attribute part opens it in design mode as "TSettingDialog" and takes its options on OK; the tree's popup
// menu runs the route and the form view; in a data session the reference selector's alternative paths
// add roots of their own.
// The test object model comes before the window layer, whose socket type it must not see.
#include "scenario/tests/om_fixture.h"
#include "scenario/tests/rvs_model.h"

#include "dataparts/setting_prop_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "controls/combo_box.h"
#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/spin_edit.h"
#include "controls/tests/dialog_fixture.h"
#include "dataparts/dp_attr.h"
#include "dataparts/tests/design_dialogs_world.h"
#include "foundation/tests/log_capture.h"
#include "scenario/entity_addresses.h"
#include "scenario/setting_structs.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {
namespace {

// The page without the reference value selector: the test names the alternative paths.
class TTestSettingPanel : public TSettingPropPanel {
  KX_CLASS(TTestSettingPanel, TSettingPropPanel)
 public:
  using TSettingPropPanel::TSettingPropPanel;
  std::vector<std::unique_ptr<TOMAttrAddr>> AlternativePaths(const TOMAttrAddr&) override {
    std::vector<std::unique_ptr<TOMAttrAddr>> copies;
    for (const auto& path : Alternatives) copies.push_back(std::make_unique<TOMAttrAddr>(path.IDT, path.IDA, path.Elem));
    return copies;
  }
  std::vector<TOMAttrAddr> Alternatives;
};

// The order's buyer is a client; a client lives in a town (X) and has an internal link to X and a
// link to the superclass (neither is followed); a town has its mayor (a client); an order is reached
// from the client only backwards.
class SettingPageTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    TDeclaration& d = *om.td.Decl;
    const auto relation = [](TAttr* attr, uint8_t direction, uint8_t kind) {
      attr->X1 = kx::testing::RelationWord(kRelRoleBase, direction, kind, 1);
    };
    town = kx::testing::AddNumberedTestAttr(*om.Client, "Город"_cp, om.X);
    relation(town, 0, rkSingle);
    relation(kx::testing::AddNumberedTestAttr(*om.Client, "Внутр"_cp, om.X), 0, rkInternal);
    relation(kx::testing::AddNumberedTestAttr(*om.Client, "Надкласс"_cp, d.Types().GetSuperclassType()), 0, rkSingle);
    relation(kx::testing::AddNumberedTestAttr(*om.Client, "Заказы"_cp, om.Order), 1, rkSingle);
    mayor = kx::testing::AddNumberedTestAttr(*om.X, "Мэр"_cp, om.Client);
    relation(mayor, 0, rkSingle);
    dialogs.Forms.push_back(std::make_unique<TOMFormAddr>(om.X->IDT, TGUID{{1}}));
    dialogs.Forms.push_back(std::make_unique<TOMFormAddr>(om.X->IDT, TGUID{{2}}));
  }
  TTestSettingPanel& OpenPage(std::unique_ptr<TSettingOptions> options) {
    if (page) page->Free();
    page = new TTestSettingPanel(desktop);
    page->SetAttribute(Buyer());
    page->SetOptions(std::move(options));
    page->LoadValues();
    return *page;
  }
  void TearDown() override {
    if (page) page->Free();
    DialogFixture::TearDown();
  }
  std::unique_ptr<TOMAttrAddr> Buyer() const {
    return std::make_unique<TOMAttrAddr>(om.Order->IDT, om.OrderClient->IDA, 0);
  }
  // The tree as "text[+]" lines indented by level ('+' on the route).
  std::vector<std::string> Shown() const {
    std::vector<std::string> lines;
    std::function<void(TKxTreeItemList&, int)> walk = [&](TKxTreeItemList& list, int level) {
      for (int32_t i = 0; i < list.Count(); ++i) {
        auto* item = dynamic_cast<TKxTreeItem*>(list.GetItem(i));
        const bool on = TSettingPropPanel::RouteImageOf(item) == "checkbox#1";
        lines.push_back(std::string(static_cast<size_t>(level) * 2, ' ') + item->Text() + (on ? "+" : ""));
        if (item->GetCount() > 0) walk(item->Items(), level + 1);
      }
    };
    walk(page->Steps()->Items(), 0);
    return lines;
  }
  TKxCustomTreeItem* Item(std::initializer_list<int32_t> path) const {
    TKxCustomTreeItem* item = nullptr;
    for (int32_t i : path) item = item ? item->GetChild(i) : page->Steps()->Items().GetItem(i);
    return item;
  }
  static std::vector<int32_t> TypesOf(const TSettingOptions& options) {
    std::vector<int32_t> types;
    for (int32_t i = 0; i < options.GetCount(); ++i)
      types.push_back(options.GetItem(i).Type() ? options.GetItem(i).Type()->IDT : 0);
    return types;
  }

  TOMFixture om;
  TDataPartDesignDialogs dialogs;
  TAttr* town = nullptr;
  TAttr* mayor = nullptr;
  TTestSettingPanel* page = nullptr;
};

TEST_F(SettingPageTest, TheTreeFollowsTheDepthThroughForwardRelationEndsOnly) {
  const std::string client = GetEntityCaption(om.om.GetType(om.Client->IDT));
  const std::string x = GetEntityCaption(om.om.GetType(om.X->IDT));
  TTestSettingPanel& p = OpenPage(nullptr);
  EXPECT_EQ(p.Depth()->Value(), 3);
  EXPECT_EQ(p.Depth()->MaxValue, 10);
  EXPECT_EQ(Shown(), (std::vector<std::string>{client, "  " + x, "    " + client}));
  p.Depth()->SetValue(1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{client}));
  // An alternative path adds a root of its own type.
  p.Alternatives.emplace_back(om.Client->IDT, town->IDA, 0);
  p.BuildTree();
  EXPECT_EQ(Shown(), (std::vector<std::string>{client, x}));
  EXPECT_EQ(p.Steps()->GetSelectedItem(), Item({0})) << "the first item is selected";
}

TEST_F(SettingPageTest, ARouteMarksThePathFromTheRootAndAppliesRootFirst) {
  const std::string client = GetEntityCaption(om.om.GetType(om.Client->IDT));
  const std::string x = GetEntityCaption(om.om.GetType(om.X->IDT));
  TTestSettingPanel& p = OpenPage(nullptr);
  p.Steps()->SelectItem(Item({0, 0, 0}));
  ASSERT_TRUE(p.RouteAction()->Enabled());
  p.RouteAction()->Execute();
  EXPECT_EQ(Shown(), (std::vector<std::string>{client + "+", "  " + x + "+", "    " + client + "+"}));
  // A shorter route clears the rest.
  p.Steps()->SelectItem(Item({0, 0}));
  p.RouteAction()->Execute();
  EXPECT_EQ(Shown(), (std::vector<std::string>{client + "+", "  " + x + "+", "    " + client}));
  EXPECT_EQ(TSettingPropPanel::RouteImageOf(Item({0, 0, 0})), "res>ctl_checkbox#0");
  p.ApplyChanges();
  ASSERT_NE(p.Options(), nullptr);
  EXPECT_EQ(TypesOf(*p.Options()), (std::vector<int32_t>{om.Client->IDT, om.X->IDT}));
  EXPECT_EQ(p.Options()->GetItem(1).Attribute()->IDA, town->IDA);
}

TEST_F(SettingPageTest, AFormChosenForAnItemWithoutFormsMakesOneAndReopeningShowsRouteAndForms) {
  TTestSettingPanel& p = OpenPage(DefaultSettingOptions(*Buyer()));
  ASSERT_NE(dialogs.LastFormCombo, nullptr);
  TStandInFormSelectCombo& combo = *dialogs.LastFormCombo;
  p.Steps()->SelectItem(Item({0, 0}));
  EXPECT_EQ(combo.ClassIDT, om.X->IDT);
  EXPECT_EQ(combo.GetSelectedForm(), nullptr);
  p.RouteAction()->Execute();
  combo.Combo().SetItemIndex(1);
  TSettingOption* option = TSettingPropPanel::OptionOf(Item({0, 0}));
  ASSERT_EQ(option->GetFormCount(), 1);
  EXPECT_EQ(option->GetForm(0).Type()->IDT, om.X->IDT);
  EXPECT_TRUE(option->GetForm(0).Form()->IsEqualData(*dialogs.Forms[1]));
  // Selecting another item shows its forms (none) without touching the option.
  p.Steps()->SelectItem(Item({0}));
  EXPECT_EQ(combo.GetSelectedForm(), nullptr);
  EXPECT_EQ(option->GetFormCount(), 1);
  p.ApplyChanges();
  std::unique_ptr<TSettingOptions> applied = p.TakeOptions();
  ASSERT_EQ(applied->GetCount(), 2);

  TTestSettingPanel& again = OpenPage(std::move(applied));
  EXPECT_EQ(TSettingPropPanel::RouteImageOf(Item({0})), "checkbox#1");
  EXPECT_EQ(TSettingPropPanel::RouteImageOf(Item({0, 0})), "checkbox#1");
  EXPECT_EQ(TSettingPropPanel::RouteImageOf(Item({0, 0, 0})), "res>ctl_checkbox#0");
  again.Steps()->SelectItem(Item({0, 0}));
  std::unique_ptr<TOMFormAddr> shown = dialogs.LastFormCombo->GetSelectedForm();  // the new page's combo
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->IsEqualData(*dialogs.Forms[1]));
}

// A right click in the steps tree opens its menu: the route first, then the combo's form view, both
// for the selected item.
TEST_F(SettingPageTest, TheTreesPopupMenuMarksTheRouteAndViewsTheSelectedItemsForm) {
  TTestSettingPanel& p = OpenPage(nullptr);
  p.SetParent(desktop);
  p.SetBounds(0, 0, 400, 360);
  Run();
  TStandInFormSelectCombo& combo = *dialogs.LastFormCombo;
  ASSERT_NE(p.StepsPopup(), nullptr);
  platform::TMenuItem& items = p.StepsPopup()->Items();
  ASSERT_EQ(items.Count(), 2);
  EXPECT_EQ(items.Items(0)->Action(), p.RouteAction());
  EXPECT_EQ(items.Items(1)->Action(), combo.ViewFormAction());

  p.Steps()->SelectItem(Item({0, 0}));
  combo.Combo().SetItemIndex(1);
  const auto chooseFromMenu = [&](int downs) {
    backend->Click(At(p.Steps(), 40, 12), platform::mbRight);
    for (int i = 0; i < downs; ++i) backend->PressKey(platform::VK_DOWN);
    backend->PressKey(platform::VK_RETURN);
    Run();
  };
  chooseFromMenu(1);
  EXPECT_EQ(TSettingPropPanel::RouteImageOf(Item({0})), "checkbox#1");
  EXPECT_EQ(TSettingPropPanel::RouteImageOf(Item({0, 0})), "checkbox#1");
  EXPECT_EQ(TSettingPropPanel::RouteImageOf(Item({0, 0, 0})), "res>ctl_checkbox#0");
  EXPECT_EQ(p.Steps()->GetSelectedItem(), Item({0, 0})) << "the right click leaves the selection";
  EXPECT_TRUE(combo.Viewed.empty());
  chooseFromMenu(2);
  EXPECT_EQ(combo.Viewed, (std::vector<int32_t>{1})) << "the selected item's form is viewed";
}

TEST_F(SettingPageTest, TheAttributePartConfiguresItsSelectionInDesignMode) {
  TTestEntitySession entities;
  TDPAttr part(nullptr);
  part.SetSession(&entities);
  EXPECT_FALSE(part.Configure()) << "no reference to configure";
  part.SetEditMethod(dpaeSelect);
  part.SetEditRefAddr(Buyer());
  entities.SetRunMode(false);
  TSettingPropPanel* shown = nullptr;
  std::string name;
  Steps({[&] {
           for (int i = 0; i < form->ControlCount(); ++i)
             if (auto* d = dynamic_cast<TKxPropHostDialog*>(form->Controls(i))) {
               name = d->Name();
               shown = dynamic_cast<TSettingPropPanel*>(d->Panel());
             }
           ASSERT_NE(shown, nullptr);
           // Loaded with the default options: the attribute's type on the route.
           auto* root = shown->Steps()->Items().GetItem(0);
           EXPECT_EQ(TSettingPropPanel::RouteImageOf(root), "checkbox#1");
           shown->Steps()->SelectItem(root->GetChild(0));
           shown->RouteAction()->Execute();
         },
         [&] {
           for (int i = 0; i < form->ControlCount(); ++i)
             if (auto* d = dynamic_cast<TKxPropHostDialog*>(form->Controls(i)))
               ClickOn(d->DialogButton(TKxCustomDialog::daOk));
         }});
  part.SelectAction()->Execute();
  StopSteps();
  EXPECT_EQ(name, "TSettingDialog");
  ASSERT_NE(part.SelectOptions(), nullptr);
  EXPECT_EQ(TypesOf(*part.SelectOptions()), (std::vector<int32_t>{om.Client->IDT, om.X->IDT}));
}

// The page over the reference selector's model, whose order's "Регион" is fed directly from "Клиент
// региона": asked in a data session, the selector names that path.
class SettingPageSessionTest : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterOMAddrClasses();
    GetOMGlobal().Init(1);
  }
  void TearDown() override {
    if (page) page->Free();
    GetOMGlobal().Done();
    DialogFixture::TearDown();
  }
  std::vector<std::string> Roots() const {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < page->Steps()->Items().Count(); ++i)
      texts.push_back(dynamic_cast<TKxTreeItem*>(page->Steps()->Items().GetItem(i))->Text());
    return texts;
  }
  static std::string Caption(const TType* type) { return GetEntityCaption(GetOMGlobal().GetType(type->IDT)); }

  kx::testing::TRvsModel m;
  TDataPartDesignDialogs dialogs;
  TSettingPropPanel* page = nullptr;
};

TEST_F(SettingPageSessionTest, InADataSessionAnAlternativePathAddsARootOfItsOwn) {
  page = new TSettingPropPanel(desktop);
  page->SetAttribute(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kx::testing::kOrderRegion, 0));
  page->Depth()->SetValueSilently(1);
  const std::string region = Caption(m.d.Region), client = Caption(m.d.Client);
  {
    kx::testing::TLogCapture log;
    page->LoadValues();
    EXPECT_EQ(Roots(), std::vector<std::string>{region}) << "without a data session the selector is not asked";
    const std::vector<std::string> lines = log.Get();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("SettingDialogs: ", 0) == 0; }));
  }
  m.Read([&] { page->LoadValues(); });
  ASSERT_EQ(Roots(), (std::vector<std::string>{region, client}));
  // The alternative root reaches its type through the path's attribute; on the route alone, it is the
  // one option applied.
  TKxCustomTreeItem* alternative = page->Steps()->Items().GetItem(1);
  ASSERT_NE(TSettingPropPanel::OptionOf(alternative)->Attribute(), nullptr);
  EXPECT_EQ(TSettingPropPanel::OptionOf(alternative)->Attribute()->IDA, kx::testing::kOrderRegionClient);
  page->Steps()->SelectItem(alternative);
  page->MarkRoute();
  page->ApplyChanges();
  ASSERT_EQ(page->Options()->GetCount(), 1);
  EXPECT_EQ(page->Options()->GetItem(0).Type()->IDT, m.d.Client->IDT);
}

}  // namespace
}  // namespace kx::test
