// The starter's data tree of the goods by their groups, in a user's local session on the starter's own
// store: top groups, sub-groups under them through Родитель, the goods of a group under it with their
// prices; a good selected in the tree is the current one of the tree's goods; a group created under a
// sub-group through the tree's Create is stored with that sub-group as its Родитель.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "app/starter_app.h"
#include "app/tests/starter_session.h"
#include "app/starter_tree.h"
#include "app/startup.h"
#include "controls/button.h"
#include "controls/data_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "dataparts/action_buttons.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_tree.h"
#include "dataparts/dp_tree_pages.h"
#include "dataparts/dp_tree_part.h"
#include "dataparts/std_buttons.h"
#include "designer/data_forms.h"
#include "designer/design_forms.h"
#include "engine/data_starter.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/decor_entities.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/tests/scripted_design_dialogs.h"

namespace kx {
namespace {

class StarterTree : public testing::StarterSessionTest {
 protected:
  void SetUp() override {
    MakeStarter();
    OpenDesktop();
    if (HasFatalFailure()) return;
    ShowMainForm();
    tree_ = DesktopChild<TDPTree>();
    ASSERT_NE(tree_, nullptr);
    ASSERT_NE(tree_->Ctrl(), nullptr);
  }

  static std::vector<std::string> Strings(std::initializer_list<std::string_view> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
  }
  // The text of the item's value in the column.
  static std::string ValueText(const TKxCustomTreeItem* item, int32_t column = 0) {
    auto* value = item && column < item->GetValueCount() ? dynamic_cast<TKxItemValue*>(item->GetValue(column)) : nullptr;
    return value && value->HasText() ? value->Text().Text() : std::string();
  }
  static std::vector<std::string> Texts(TKxTreeItemList& list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.Count(); ++i) texts.push_back(ValueText(list.GetItem(i)));
    return texts;
  }
  static TKxCustomTreeItem* Named(TKxTreeItemList& list, std::string_view text) {
    for (int32_t i = 0; i < list.Count(); ++i)
      if (ValueText(list.GetItem(i)) == text) return list.GetItem(i);
    return nullptr;
  }
  void Expand(TKxCustomTreeItem* item) {
    item->SetExpanded(true);
    backend_->RunUntilIdle();
  }
  TClDataSource* Source(std::string_view name) {
    for (TCustomDataSource* source : desktop_->OwnDataSources())
      if (source->GetName() == name) return dynamic_cast<TClDataSource*>(source);
    return nullptr;
  }
  // Clicks into the form's name field, types the name and Enter, then presses OK.
  void NameAndConfirm(TDesignObjectForm& form, const char* name) {
    TDEditField* field = ChildOf<TDEditField>(form);
    TDOkButton* ok = ChildOf<TDOkButton>(form);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(ok, nullptr);
    auto* edit = field->Edit();
    backend_->Click(edit->ClientToScreen(TPoint{edit->Width() / 3, edit->Height() / 2}));
    backend_->RunUntilIdle();
    backend_->TypeText(name);
    backend_->PressKey(platform::VK_RETURN);
    backend_->RunUntilIdle();
    ClickMiddle(*ok->Button());
  }
  std::vector<std::string> StoredTree() {
    app_->StopSession();
    DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
    std::vector<std::string> lines = StarterTreeLines();
    DataStarter()->Stop();
    return lines;
  }

  TDPTree* tree_ = nullptr;
};

TEST_F(StarterTree, ShowsTheTopGroupsTheSubGroupsUnderThemAndTheGoodsOfAGroup) {
  TKxTree& ctrl = *tree_->Ctrl();
  EXPECT_TRUE(ctrl.Showing());
  EXPECT_EQ(ctrl.GetColumnCount(), 2);
  // The top level holds the top groups only, though the groups' data source lists the whole class: a
  // sub-group shows under its Родитель alone.
  auto* groups = dynamic_cast<TDPTreeItemDSListCustom*>(tree_->RootTemplate()->Child(0));
  ASSERT_NE(groups, nullptr);
  TDSListGroup* top = groups->FindGroup(ctrl.Items());
  ASSERT_NE(top, nullptr);
  ASSERT_NE(top->DataSource(), nullptr);
  EXPECT_EQ(top->DataSource()->Selection().GetRowCount(), 4);
  ASSERT_EQ(Texts(ctrl.Items()), Strings({"Канцелярия"_cp, "Продукты"_cp}));
  TKxCustomTreeItem* office = Named(ctrl.Items(), "Канцелярия"_cp);
  Expand(office);
  // The sub-groups through Родитель, not the goods template: the group has sub-groups.
  ASSERT_EQ(Texts(office->Items()), Strings({"Письменные принадлежности"_cp, "Бумажные изделия"_cp}));
  TKxCustomTreeItem* pens = Named(office->Items(), "Письменные принадлежности"_cp);
  Expand(pens);
  ASSERT_EQ(Texts(pens->Items()), Strings({"Карандаш"_cp, "Ручка шариковая"_cp}));
  EXPECT_EQ(ValueText(pens->Items().GetItem(0), 1), "12,50") << "the price column";
  // A leaf group with no goods loses its expand mark.
  TKxCustomTreeItem* food = Named(ctrl.Items(), "Продукты"_cp);
  Expand(food);
  EXPECT_EQ(food->GetCount(), 0);

  // A good selected: the tree's goods stand on it, the desktop's goods list keeps its rows.
  ctrl.SelectItem(Named(pens->Items(), "Ручка шариковая"_cp));
  backend_->RunUntilIdle();
  TClDataSource* goods = Source(kStarterTreeGoodsSource);
  ASSERT_NE(goods, nullptr);
  ASSERT_NE(goods->GetCurrentObject(), nullptr);
  EXPECT_EQ(goods->GetCurrentObject()->DataAddr().GetObjectID(),
            ItemRecord(Named(pens->Items(), "Ручка шариковая"_cp))->Object()->DataAddr().GetObjectID());
  EXPECT_EQ(Source(kSampleGoodsSourceName)->Selection().GetRowCount(), 3);
}

// A session that ends while the group's form of a Create under a sub-group is open, a name typed and not
// confirmed, stores nothing of the new group.
TEST_F(StarterTree, EndingTheSessionWithAnOpenNewSubGroupStoresNothingOfIt) {
  TKxTree& ctrl = *tree_->Ctrl();
  TKxCustomTreeItem* office = Named(ctrl.Items(), "Канцелярия"_cp);
  ASSERT_NE(office, nullptr);
  Expand(office);
  ctrl.SelectItem(Named(office->Items(), "Бумажные изделия"_cp));
  backend_->RunUntilIdle();
  auto* groups = dynamic_cast<TDPTreeItemDSListCustom*>(tree_->RootTemplate()->Child(0));
  ASSERT_NE(groups, nullptr);
  groups->CreateAction()->Execute();
  backend_->RunUntilIdle();
  TDEditField* name = nullptr;
  for (int32_t i = session_->GetOpenFormCount() - 1; i >= 0 && !name; --i)
    if (auto* form = dynamic_cast<TDesignObjectForm*>(session_->GetOpenForm(i)))
      for (int32_t j = 0; j < form->GetChildCount() && !name; ++j) name = dynamic_cast<TDEditField*>(form->GetChild(j));
  ASSERT_NE(name, nullptr);
  auto* edit = name->Edit();
  backend_->Click(edit->ClientToScreen(TPoint{edit->Width() / 3, edit->Height() / 2}));
  backend_->RunUntilIdle();
  backend_->TypeText("Брошенная");
  backend_->PressKey(platform::VK_RETURN);
  backend_->RunUntilIdle();
  const std::vector<std::string> lines = StoredTree();
  for (const std::string& line : lines) EXPECT_EQ(line.find("Брошенная"_cp), std::string::npos) << line;
  EXPECT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
}

// The Create of the groups' template with a sub-group selected opens the group's form for a new group
// whose Родитель is that sub-group; OK stores it there.
TEST_F(StarterTree, CreateUnderASubGroupStoresTheNewGroupWithThatParent) {
  TKxTree& ctrl = *tree_->Ctrl();
  TKxCustomTreeItem* office = Named(ctrl.Items(), "Канцелярия"_cp);
  ASSERT_NE(office, nullptr);
  Expand(office);
  TKxCustomTreeItem* paper = Named(office->Items(), "Бумажные изделия"_cp);
  ASSERT_NE(paper, nullptr);
  ctrl.SelectItem(paper);
  backend_->RunUntilIdle();
  auto* groups = dynamic_cast<TDPTreeItemDSListCustom*>(tree_->RootTemplate()->Child(0));
  ASSERT_NE(groups, nullptr);
  EXPECT_TRUE(groups->CreateAction()->Visible());
  groups->CreateAction()->Execute();
  backend_->RunUntilIdle();
  TDesignObjectForm* form = NewestOpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Form()->GetCaption()->Text(), kStarterGroupFormCaption);
  ASSERT_NO_FATAL_FAILURE(NameAndConfirm(*form, "Тетради"));
  EXPECT_EQ(Texts(ctrl.Items()), Strings({"Канцелярия"_cp, "Продукты"_cp})) << "the new sub-group is no top group";
  const std::vector<std::string> lines = StoredTree();
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Тетради | Бумажные изделия"_cp)), lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Бумажные изделия | Канцелярия"_cp)), lines.end());
}

// Insert on a group whose goods are shown runs the goods' Create (the groups' is hidden there: the
// group's first child is a good): the good's form opens, and a name typed and OK store the new good in
// that group and show it under the group. On a group not opened yet both lists may create; the groups'
// Create, registered first, takes Insert, and the popup menu offers the goods' Create first.
TEST_F(StarterTree, InsertOnAGroupShowingItsGoodsCreatesAGoodInThatGroup) {
  TKxTree& ctrl = *tree_->Ctrl();
  auto* groups = dynamic_cast<TDPTreeItemDSListCustom*>(tree_->RootTemplate()->Child(0));
  ASSERT_NE(groups, nullptr);
  auto* goods = dynamic_cast<TDPTreeItemDSListCustom*>(groups->Child(0));
  ASSERT_NE(goods, nullptr);
  TKxCustomTreeItem* office = Named(ctrl.Items(), "Канцелярия"_cp);
  ASSERT_NE(office, nullptr);
  Expand(office);
  TKxCustomTreeItem* pens = Named(office->Items(), "Письменные принадлежности"_cp);
  ASSERT_NE(pens, nullptr);
  ctrl.SelectItem(pens);
  backend_->RunUntilIdle();
  EXPECT_TRUE(groups->CreateAction()->Visible());
  EXPECT_TRUE(goods->CreateAction()->Visible());
  ASSERT_GE(tree_->Popup()->Items().Count(), 2);
  EXPECT_EQ(tree_->Popup()->Items().Items(1)->Action(), goods->CreateAction());
  Expand(pens);
  ctrl.SelectItem(office);
  ctrl.SelectItem(pens);
  backend_->RunUntilIdle();
  EXPECT_FALSE(groups->CreateAction()->Visible());
  ASSERT_TRUE(goods->CreateAction()->Visible());

  ctrl.SetFocus();
  backend_->RunUntilIdle();
  backend_->PressKey(platform::VK_INSERT);
  backend_->RunUntilIdle();
  TDesignObjectForm* form = NewestOpenForm<TDesignObjectForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Form()->GetCaption()->Text(), kStarterGoodsFormCaption);
  ASSERT_NO_FATAL_FAILURE(NameAndConfirm(*form, "Ластик"));
  EXPECT_NE(Named(pens->Items(), "Ластик"_cp), nullptr) << ::testing::PrintToString(Texts(pens->Items()));
  const std::vector<std::string> lines = StoredTree();
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Ластик > Письменные принадлежности"_cp)), lines.end())
      << ::testing::PrintToString(lines);
}

// The list page of the groups' template, on the starter's model: the recursive reference offered is
// Родитель, the group's one reference to its own class (not its name, nor the goods' list); the choice
// made in the design dialogs is shown by its caption ("class(attribute)") and set on Apply.
TEST_F(StarterTree, TheListPageOffersTheGroupsOwnReferenceAsTheRecursiveReference) {
  auto* groups = dynamic_cast<TDPTreeItemDSListCustom*>(tree_->RootTemplate()->Child(0));
  ASSERT_NE(groups, nullptr);
  std::unique_ptr<TDPDSListPropPanel> page(new TDPDSListPropPanel(nullptr));
  page->SetList(groups);
  page->LoadValues();
  ASSERT_EQ(page->ChosenSource(), Source(kStarterTreeGroupsSource));
  std::vector<std::string> offered;
  for (const auto& candidate : page->RecursiveRefCandidates()) offered.push_back(GetEntityCaption(candidate.get()));
  const std::string parent = std::string(kSampleGroupClass) + "(" + std::string(kSampleGroupParent) + ")";
  EXPECT_EQ(offered, std::vector<std::string>{parent});
  page->ClearRecursiveRef();
  test::TScriptedDesignDialogs dialogs;
  dialogs.ChosenIndexes.push_back(0);
  page->ChooseRecursiveRef();
  ASSERT_NE(page->ShownRecursiveRef(), nullptr);
  EXPECT_EQ(page->RecursiveRefEdit()->Text().Text(), parent);
  EXPECT_EQ(page->RecursiveRefAction()->ImageName(), "eraser");
  groups->SetRecursiveRef(nullptr);
  page->ApplyChanges();
  ASSERT_NE(groups->RecursiveRef(), nullptr);
  EXPECT_EQ(GetEntityCaption(groups->RecursiveRef()), parent);
}

}  // namespace
}  // namespace kx
