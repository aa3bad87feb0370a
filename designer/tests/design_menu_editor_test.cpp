// The designer menu editor: loading a stored menu against the actions that exist now, the six commands
// on the item tree, applying (what a linked item stores), and the page working on a copy that reaches
// the session only when applied; a user who is no designer gets no page.
#include <string>
#include <vector>

#include "controls/kx_edit.h"
#include "controls/tab_control.h"
#include "controls/tree_search.h"
#include "designer/design_menu_editor.h"
#include "foundation/config.h"
#include "scenario/app_options.h"
#include "scenario/main_form.h"
#include "scenario/sc_common.h"
#include "scenario/tests/session_fixture.h"

namespace kx::testing {
namespace {

// One bit for each menu kind, at the position of its number: Kinds({2, 3}) is 4 | 8 = 12, an
// action offered in kinds 2 and 3.
constexpr uint8_t Kinds(std::initializer_list<int> kinds) {
  uint8_t bits = 0;
  for (int k : kinds) bits = static_cast<uint8_t>(bits | 1 << k);
  return bits;
}

// The tree as text: items in order, children in brackets ("a b(c d) e").
std::string Shape(TKxTreeItemList& list) {
  std::string text;
  for (int32_t i = 0; i < list.Count(); ++i) {
    auto* item = dynamic_cast<TKxTreeItem*>(list.GetItem(i));
    if (!text.empty()) text += ' ';
    text += item->Text();
    // Brackets appear only when there are children, so an emptied submenu looks like a plain item.
    if (item->GetCount() > 0) text += "(" + Shape(item->Items()) + ")";
  }
  return text;
}

// Plain items (no actions) from the same notation, one level of brackets per submenu.
void Build(TDesignMenuItem& parent, std::string_view shape, size_t& at) {
  // The position is shared by all levels of the recursion. A nested call stops at the closing
  // bracket without taking it, and its caller steps over it. For "b(c d) f" the inner call adds c
  // and d to b, and the outer one goes on with f.
  while (at < shape.size() && shape[at] != ')') {
    if (shape[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = shape.find_first_of(" ()", at);
    if (end == std::string_view::npos) end = shape.size();
    TDesignMenuItem& item = parent.AddItem();
    // Only the caption is set. Without an action name the item is linked to nothing, so the panel
    // treats it as a line or a submenu.
    item.Caption = std::string(shape.substr(at, end - at));
    at = end;
    if (at < shape.size() && shape[at] == '(') {
      ++at;
      Build(item, shape, at);
      ++at;  // ')'
    }
  }
}

// The root has no caption of its own; its children are the top level of the menu.
std::unique_ptr<TDesignMenuItem> Menu(std::string_view shape) {
  auto root = std::make_unique<TDesignMenuItem>();
  size_t at = 0;
  Build(*root, shape, at);
  return root;
}

TKxCustomTreeItem* FindText(TKxTree* tree, std::string_view text) {
  // Searches all levels and returns the first match, so a test needs distinct texts for the items
  // it looks up. Null when there is none.
  for (TKxCustomTreeItem* item : tree->GetAllItems())
    if (dynamic_cast<TKxTreeItem*>(item)->Text() == text) return item;
  return nullptr;
}

// The option pages are started after the session fixture is set up and ended after it is torn
// down, so they outlast a session that a test leaves running.
class DesignMenuEditorTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    StartAppOptPages();
  }
  void TearDown() override {
    SessionFixture::TearDown();
    EndAppOptPages();
  }
  // Called by the tests rather than from SetUp, because some must write to the store or check the
  // state before anyone logs in. A failed assertion here leaves only this function, not the test.
  void Start(const TUserLoginInfo& login = Designer()) {
    MakeInitializedApp();
    ASSERT_EQ(StartError(login), "");
  }
  TDesignAction* AddAction(uint8_t kinds, std::string_view name, std::string_view caption, std::string_view image) {
    auto* action = TDesignAction::CreateNamed(ClientSession(), kinds, name, caption, "", image, nullptr, 0);
    ClientSession()->AddActions({action});
    return action;
  }
  // A panel of the kind over a menu of plain items, loaded.
  TDesignMenuEditPanel* Panel(std::string_view shape) {
    // Always kind 2, and with no actions set, so the tree shows just the items of the shape. The
    // caller frees the panel.
    auto* panel = new TDesignMenuEditPanel(nullptr, 2);
    panel->SetParent(app->GetDesktop());
    panel->SetMenu(Menu(shape));
    panel->LoadValues();
    return panel;
  }
};

TEST_F(DesignMenuEditorTest, LoadingDropsVanishedActionsWithTheirSubmenusAndAppendsNewOnesInEveryKind) {
  Start();
  AddAction(Kinds({2}), "ActA", "Эй"_cp, "a_img");
  AddAction(Kinds({2}), "ActB", "Бэ"_cp, "b_img");
  AddAction(Kinds({2}), "ActC", "Цэ"_cp, "c_img");
  AddAction(Kinds({2, 3}), "ActNew", "Новое"_cp, "n_img");
  AddAction(Kinds({3}), "ActOnly3", "Только отчёт"_cp, "r_img");
  auto config = std::make_unique<TDesignMenuConfig>();
  auto kind2 = std::make_unique<TDesignMenuItem>();
  TDesignMenuItem& b = kind2->AddItem();
  b.ActionName = "ActB";
  b.Caption = "Свой"_cp;
  TDesignMenuItem& group = kind2->AddItem();
  group.Caption = "Группа"_cp;
  group.Icon = "list2";
  group.AddItem().ActionName = "Gone";
  group.AddItem().ActionName = "ActA";
  TDesignMenuItem& gone = kind2->AddItem();
  gone.ActionName = "Gone2";
  gone.AddItem().ActionName = "ActC";  // goes with its vanished parent, so comes back at the end
  TDesignMenuItem& wrongKind = kind2->AddItem();
  wrongKind.ActionName = "ActOnly3";  // exists, but is not offered for kind 2
  config->SetMenu(2, std::move(kind2));
  // Handed over before the page is made, since the page loads its menus from the session's
  // configuration.
  ClientSession()->SetDesignMenuConfig(std::move(config));

  auto* page = new TDesignMenuEditPropPanel(nullptr);
  page->SetParent(app->GetDesktop());
  page->LoadValues();
  // One tab a kind, in a tab row the designer sees and switches with, each over its kind's panel.
  ASSERT_TRUE(page->Tabs()->TabsShown());
  // Kinds 1 to 4 have tabs, at index kind - 1. Kind 0 has none.
  ASSERT_EQ(page->Tabs()->GetTabCount(), 4);
  for (int kind = 1; kind <= 4; ++kind) {
    EXPECT_EQ(page->Panel(kind)->Caption, DesignMenuKindCaption(kind));
    EXPECT_EQ(page->Tabs()->GetTab(kind - 1)->Text().Text(), DesignMenuKindCaption(kind));
    EXPECT_EQ(page->Tabs()->GetTab(kind - 1)->GetPage(), page->Panel(kind)->Parent());
  }
  TKxTree* tree2 = page->Panel(2)->Tree();
  // ActB keeps its stored caption, and the group loses Gone but keeps ActA, shown with the
  // action's caption because none was stored. Gone2 takes ActC away with it and ActOnly3 is
  // dropped. The kind 2 actions not yet in the tree, ActC and ActNew, are then appended in the
  // order they were added.
  EXPECT_EQ(Shape(tree2->Items()), "Свой Группа(Эй) Цэ Новое"_cp);
  // The link goes by action name, so a changed caption does not break it.
  EXPECT_EQ(page->Panel(2)->LinkedAction(FindText(tree2, "Свой"_cp))->Name(), "ActB");
  auto* groupNode = dynamic_cast<TKxTreeItem*>(FindText(tree2, "Группа"_cp));
  EXPECT_EQ(groupNode->GetImageContainer().ImageAddr(), "list2");
  EXPECT_EQ(page->Panel(2)->LinkedAction(groupNode), nullptr);
  EXPECT_EQ(tree2->GetSelectedItem(), tree2->Items().GetItem(0)) << "the first item is selected";
  // Nothing is stored for kind 3, so its menu is just the offered actions in order. Kind 1 has
  // neither and stays empty.
  EXPECT_EQ(Shape(page->Panel(3)->Tree()->Items()), "Новое Только отчёт"_cp);
  EXPECT_EQ(Shape(page->Panel(1)->Tree()->Items()), "");
  page->Free();
}

TEST_F(DesignMenuEditorTest, MovesFollowTheSiblingsAndSubmenus) {
  Start();
  // In "a b(c d(e)) f" e is last in d and d is last in b, so moving down takes it past both and it
  // lands after b, before f. Without f no level has anything below, and e stays. MoveIntoSubmenu
  // wraps the item where it stands, DeleteItem leaves the children in its place, and InsertLine
  // puts the line before the selected item.
  struct Case {
    const char* before;
    const char* selected;
    void (TDesignMenuEditPanel::*command)();
    const char* after;
  };
  const Case cases[] = {
      {"a b(c) f", "a", &TDesignMenuEditPanel::MoveUp, "a b(c) f"},            // the first top-level item stays
      {"a b f", "b", &TDesignMenuEditPanel::MoveUp, "b a f"},                  // one place up
      {"a b(c) f", "f", &TDesignMenuEditPanel::MoveUp, "a b(c f)"},            // into the submenu above, last
      {"a b(c d) f", "c", &TDesignMenuEditPanel::MoveUp, "a c b(d) f"},        // out, just before its submenu
      {"a b f", "a", &TDesignMenuEditPanel::MoveDown, "b a f"},                // one place down
      {"a b(c) f", "a", &TDesignMenuEditPanel::MoveDown, "b(a c) f"},          // into the submenu below, first
      {"a b(c d(e)) f", "e", &TDesignMenuEditPanel::MoveDown, "a b(c d) e f"}, // out past every last level
      {"a b(c d(e))", "e", &TDesignMenuEditPanel::MoveDown, "a b(c d(e))"},    // no level where it can move
      {"a b(c) f", "f", &TDesignMenuEditPanel::MoveDown, "a b(c) f"},          // the last top-level item stays
      {"a b(c d) f", "d", &TDesignMenuEditPanel::MoveIntoSubmenu, "a b(c Подменю(d)) f"},
      {"a b(c d(e g)) f", "d", &TDesignMenuEditPanel::DeleteItem, "a b(c e g) f"},
      {"a b f", "b", &TDesignMenuEditPanel::InsertLine, "a - b f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " / " + c.selected);
    // A new panel for each case, so no case starts from the tree another one changed.
    TDesignMenuEditPanel* panel = Panel(c.before);
    TKxCustomTreeItem* item = FindText(panel->Tree(), c.selected);
    ASSERT_NE(item, nullptr);
    panel->Tree()->SelectItem(item);
    (panel->*c.command)();
    // The table holds UTF-8 text while the tree's texts are in code page 1251, so the expected
    // shape is converted before comparing.
    EXPECT_EQ(Shape(panel->Tree()->Items()), platform::Utf8ToCp1251(c.after));
    panel->Free();
  }
}

// The commands' shortcuts pressed in the focused tree, where the designer works: the tree's own moves
// with Ctrl and the arrows must not take them first.
TEST_F(DesignMenuEditorTest, TheShortcutsWorkInTheFocusedTree) {
  Start();
  // A control can take the focus only on a visible form, and the keys below go to the focused
  // control.
  if (platform::TCustomForm* main = app->MainForm(); main && !main->Visible()) main->Show();
  TDesignMenuEditPanel* panel = Panel("a b c");
  TKxTree* tree = panel->Tree();
  tree->SelectItem(FindText(tree, "b"));
  tree->SetFocus();
  Run();
  ASSERT_TRUE(tree->Focused());
  const auto press = [&](uint16_t key, bool ctrl) {
    // The key enters through the backend like a real one, so the tree's own key handling gets its
    // chance before the command.
    backend->PressKey(key, ctrl ? ssCtrl : TShiftState{});
    Run();
  };
  // The three presses follow on from each other. Right wraps b in a new submenu, and Up takes it
  // out again in front of that submenu, which is left empty. Down then swaps b with it instead of
  // entering, since an item without children is no submenu to move into.
  press(platform::VK_RIGHT, true);
  EXPECT_EQ(Shape(tree->Items()), "a Подменю(b) c"_cp) << "Ctrl+Right";
  press(platform::VK_UP, true);
  EXPECT_EQ(Shape(tree->Items()), "a b Подменю c"_cp) << "Ctrl+Up";
  press(platform::VK_DOWN, true);
  EXPECT_EQ(Shape(tree->Items()), "a Подменю b c"_cp) << "Ctrl+Down";
  // The emptied submenu is linked to no action, so it may be deleted; having no children, it
  // leaves nothing in its place.
  tree->SelectItem(FindText(tree, "Подменю"_cp));
  press(platform::VK_DELETE, false);
  EXPECT_EQ(Shape(tree->Items()), "a b c") << "Del";
  panel->Free();
}

TEST_F(DesignMenuEditorTest, TheSelectionDecidesWhatIsEnabledAndWhereNewItemsGo) {
  Start();
  AddAction(Kinds({2}), "ActA", "Эй"_cp, "a_img");
  TDesignMenuEditPanel* panel = Panel("b(c d) f");
  panel->Actions = &ClientSession()->DesignActions();
  // Panel has already loaded once without actions. Loading again builds the tree anew from the
  // same menu and this time appends the offered action.
  panel->LoadValues();
  TKxTree* tree = panel->Tree();
  ASSERT_EQ(Shape(tree->Items()), "b(c d) f Эй"_cp);

  // An action item: no deletion, but its default caption.
  tree->SelectItem(FindText(tree, "Эй"_cp));
  EXPECT_FALSE(panel->DeleteAction()->Enabled()) << "actions leave a menu only by not being offered";
  EXPECT_TRUE(panel->DefaultAction()->Enabled());
  // Called directly, past the disabled action, so the method itself has to refuse an item linked
  // to an action.
  panel->DeleteItem();
  EXPECT_EQ(Shape(tree->Items()), "b(c d) f Эй"_cp);

  // A submenu: deletion hands its children its place and selects the first of them.
  tree->SelectItem(FindText(tree, "b"));
  EXPECT_TRUE(panel->DeleteAction()->Enabled());
  EXPECT_FALSE(panel->DefaultAction()->Enabled());
  EXPECT_EQ(panel->TextEdit()->Text().Text(), "b");
  panel->DeleteAction()->Execute();
  EXPECT_EQ(Shape(tree->Items()), "c d f Эй"_cp);
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(tree->GetSelectedItem())->Text(), "c");

  // Into a submenu: the moved item stays selected inside the new "Подменю".
  panel->IntoAction()->Execute();
  EXPECT_EQ(Shape(tree->Items()), "Подменю(c) d f Эй"_cp);
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(tree->GetSelectedItem())->Text(), "c");
  // The new submenu is opened, or the selected item would be hidden inside it.
  EXPECT_TRUE(tree->GetSelectedItem()->GetParentItem()->Expanded());

  // With nothing selected a line goes to the end, the fields are cleared and only "Линия" is enabled.
  tree->ClearSelection();
  EXPECT_FALSE(panel->TextEdit()->Enabled());
  EXPECT_EQ(panel->TextEdit()->Text().Text(), "");
  for (TKxAction* action : {panel->UpAction(), panel->DownAction(), panel->IntoAction(), panel->DeleteAction(),
                            panel->DefaultAction()})
    EXPECT_FALSE(action->Enabled()) << action->Caption();
  EXPECT_TRUE(panel->LineAction()->Enabled());
  // With no item to insert before, the line goes last at the top level and becomes the selection,
  // which enables the fields again.
  panel->LineAction()->Execute();
  EXPECT_EQ(Shape(tree->Items()), "Подменю(c) d f Эй -"_cp);
  EXPECT_EQ(dynamic_cast<TKxTreeItem*>(tree->GetSelectedItem())->Text(), "-");
  EXPECT_TRUE(panel->TextEdit()->Enabled());
  panel->Free();
}

TEST_F(DesignMenuEditorTest, APageAppliedHandsTheSessionItsCopyAndALinkedItemStoresOnlyWhatDiffers) {
  Start();
  AddAction(Kinds({2}), "ActA", "Эй"_cp, "a_img");
  AddAction(Kinds({2}), "ActB", "Бэ"_cp, "b_img");
  auto config = std::make_unique<TDesignMenuConfig>();
  auto kind0 = std::make_unique<TDesignMenuItem>();
  // Kind 0 has no tab on the page, so applying must carry it over untouched.
  kind0->AddItem().Caption = "нулевой"_cp;
  config->SetMenu(0, std::move(kind0));
  ClientSession()->SetDesignMenuConfig(std::move(config));
  // Used only to compare addresses, never read through, as applying replaces the configuration.
  const TDesignMenuConfig* before = ClientSession()->GetDesignMenuConfig();

  auto* page = new TDesignMenuEditPropPanel(nullptr);
  page->SetParent(app->GetDesktop());
  page->LoadValues();
  TDesignMenuEditPanel* panel = page->Panel(2);
  TKxTree* tree = panel->Tree();
  // "Эй" renamed and reset; "Бэ" renamed; a line; a submenu around "Бэ".
  tree->SelectItem(FindText(tree, "Эй"_cp));
  panel->SetSelectedText("Другое"_cp);
  panel->SetSelectedImage("other");
  // Resets caption and image together, which is why both are stored empty below.
  panel->DefaultAction()->Execute();
  EXPECT_EQ(panel->TextEdit()->Text().Text(), "Эй"_cp);
  tree->SelectItem(FindText(tree, "Бэ"_cp));
  panel->TextEdit()->Text().SetText("Бэ свой"_cp);
  panel->LineAction()->Execute();
  // Inserting the line selected it, so the renamed item must be selected again before it is
  // wrapped.
  tree->SelectItem(FindText(tree, "Бэ свой"_cp));
  panel->IntoAction()->Execute();
  EXPECT_EQ(ClientSession()->GetDesignMenuConfig(), before) << "nothing reaches the session before applying";

  page->ApplyChanges();
  const TDesignMenuConfig* after = ClientSession()->GetDesignMenuConfig();
  ASSERT_NE(after, nullptr);
  ASSERT_NE(after, before);
  ASSERT_NE(after, &page->Config()) << "the session gets a copy";
  ASSERT_NE(after->GetMenu(0), nullptr);
  EXPECT_EQ(after->GetMenu(0)->GetItem(0).Caption, "нулевой"_cp) << "kind 0 is kept";
  const TDesignMenuItem& root = *after->GetMenu(2);
  // Three at the top: the first action, the line, and the submenu that took the second action's
  // place.
  ASSERT_EQ(root.GetCount(), 3);
  EXPECT_EQ(root.GetItem(0).ActionName, "ActA");
  // An empty caption stands for the action's own, as loading shows it, so only a text that differs
  // is stored.
  EXPECT_EQ(root.GetItem(0).Caption, "") << "reset to the action's caption";
  EXPECT_EQ(root.GetItem(0).Icon, "");
  EXPECT_EQ(root.GetItem(1).ActionName, "");
  EXPECT_EQ(root.GetItem(1).Caption, "-");
  EXPECT_EQ(root.GetItem(2).Caption, "Подменю"_cp);
  // The submenu has no action to take an image from, so its icon is stored.
  EXPECT_EQ(root.GetItem(2).Icon, "list2");
  ASSERT_EQ(root.GetItem(2).GetCount(), 1);
  EXPECT_EQ(root.GetItem(2).GetItem(0).ActionName, "ActB");
  EXPECT_EQ(root.GetItem(2).GetItem(0).Caption, "Бэ свой"_cp);
  EXPECT_EQ(root.GetItem(2).GetItem(0).Icon, "") << "the action's own image";
  page->Free();
}

TEST_F(DesignMenuEditorTest, AStoredMenuThatDoesNotReadLeavesTheDefaultsAndStaysUntilApplied) {
  const auto stored = [] {
    // The cell is used after the lambda returns, so the store it was read from is kept alive in a
    // static. Each call opens the store anew and thus sees what was last written.
    static std::unique_ptr<TConfigStore> store;
    store = std::make_unique<TConfigStore>(std::string(kClientSessionStore));
    return store->ReadValue(kDesignerMenusKey);
  };
  const char garbage[] = "not a record";
  {
    TConfigStore store{std::string(kClientSessionStore)};
    // Written before the login, so the session finds it when it starts. The block destroys this
    // store first.
    store.WriteValue(kDesignerMenusKey, CreateCell(CELL_NONE, garbage, sizeof garbage));
  }
  Start();
  AddAction(Kinds({2}), "ActA", "Эй"_cp, "a_img");
  EXPECT_EQ(ClientSession()->GetDesignMenuConfig(), nullptr) << "the defaults";
  auto* page = new TDesignMenuEditPropPanel(nullptr);
  page->SetParent(app->GetDesktop());
  page->LoadValues();
  EXPECT_EQ(Shape(page->Panel(2)->Tree()->Items()), "Эй"_cp);
  page->Free();  // not applied
  // The session is ended before the store is read, so anything it writes while stopping is checked
  // too.
  app->StopSession();
  ASSERT_NE(stored(), nullptr);
  EXPECT_EQ(GetCellType(stored()), CELL_NONE) << "not written over";

  ASSERT_EQ(StartError(Designer()), "");
  // Actions belong to the session they were added to, so the second session needs its own.
  AddAction(Kinds({2}), "ActA", "Эй"_cp, "a_img");
  page = new TDesignMenuEditPropPanel(nullptr);
  page->SetParent(app->GetDesktop());
  page->LoadValues();
  page->ApplyChanges();
  page->Free();
  app->StopSession();
  ASSERT_NE(stored(), nullptr);
  TDesignMenuConfig read;
  // Applying has replaced the unreadable cell with one that loads, even though the menu was only
  // the defaults.
  read.LoadFromCell(stored());
  ASSERT_NE(read.GetMenu(2), nullptr);
  EXPECT_EQ(read.GetMenu(2)->GetItem(0).ActionName, "ActA");
}

TEST_F(DesignMenuEditorTest, TheSessionEndingWhileThePageIsOpenEmptiesItAndApplyingDoesNothing) {
  Start();
  AddAction(Kinds({2}), "ActA", "Эй"_cp, "a_img");
  auto* page = new TDesignMenuEditPropPanel(nullptr);
  page->SetParent(app->GetDesktop());
  page->LoadValues();
  ASSERT_EQ(Shape(page->Panel(2)->Tree()->Items()), "Эй"_cp);
  // The items are linked to actions of the session, so the open page has to let go of them when it
  // ends. The page itself lives on and is still freed by the test.
  app->StopSession();
  EXPECT_EQ(Shape(page->Panel(2)->Tree()->Items()), "");
  // With no session to hand a copy to, the page's own configuration must stay unfilled as well.
  page->ApplyChanges();
  EXPECT_EQ(page->Config().GetMenu(2), nullptr) << "nothing applied";
  page->Free();
}

TEST_F(DesignMenuEditorTest, OnlyADesignersSessionGetsThePage) {
  MakeInitializedApp();
  EXPECT_FALSE(TDesignMenuEditPropPanel::IsAvailable()) << "no session";
  ASSERT_EQ(StartError(Designer()), "");  // the designer's first login makes the users
  EXPECT_TRUE(TDesignMenuEditPropPanel::IsAvailable());
  app->StopSession();
  // A session alone is not enough: the same check fails once someone other than the designer is
  // logged in.
  ASSERT_EQ(StartError({"user", "", 1}), "");
  EXPECT_FALSE(TDesignMenuEditPropPanel::IsAvailable());
}

}  // namespace
}  // namespace kx::testing
