// The toolbar options page on a real session: placing and taking off tools, making, renaming and
// deleting toolbars, the properties dialog, and the stored layout across a restart (a damaged one is not
// written over until the user edits the toolbars).
#include <algorithm>
#include <string>
#include <vector>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/dock_toolbar.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/tree_search.h"
#include "designer/toolbar_options.h"
#include "foundation/config.h"
#include "foundation/tests/log_capture.h"
#include "scenario/app_options.h"
#include "scenario/main_form.h"
#include "scenario/tests/session_fixture.h"
#include "scenario/toolbars.h"

namespace kx::testing {
namespace {

// Drives the toolbar options page through its own actions, tree and lists, then checks the outcome
// in the session's toolbar manager and in the tools' link counts. The fixture starts an
// application with a session, and Page() builds the page with two hooks standing in for the
// dialogs: queued names answer the properties dialog, and a flag answers the deletion question. A
// session has to be running before tools are added or the page is loaded, and the tests free the
// page themselves. Stored layouts are read through a separately opened config store, so those
// checks see what was written rather than what the session holds in memory.
const TCell* StoredToolbars() {
  // Static so that the store outlives the call that hands out its cell. The next call replaces the
  // store, so do not keep a pointer from an earlier call.
  static std::unique_ptr<TConfigStore> store;
  store = std::make_unique<TConfigStore>(std::string(kClientSessionStore));
  return store->ReadValue(kToolbarsKey);
}

class ToolbarOptionsTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // The page registry has to exist before the toolbar page can be entered in it; TearDown ends
    // it only after the session fixture has gone down.
    StartAppOptPages();
    RegisterToolbarOptions();
  }
  void TearDown() override {
    // Drops the pointer without freeing: a test that makes a page has to free it before it ends.
    page = nullptr;
    SessionFixture::TearDown();
    EndAppOptPages();
  }
  // A failed ASSERT here leaves only this helper, not the test that called it, so the test's next
  // lines still run.
  void Start() {
    MakeInitializedApp();
    ASSERT_EQ(StartError(Designer()), "");
  }
  // The old application goes first, then the image unit is taken down and set up again, so the new
  // session starts from what was stored and not from objects left in memory.
  void Restart() {
    app.reset();
    DoneImageUnit();
    InitImageUnit();
    Start();
  }
  TSCToolbarManager& Manager() { return ClientSession()->ToolbarManager(); }
  // A tool of the session running a plain action of the category.
  TSCTBTool* AddTool(std::string_view category, std::string_view caption) {
    auto* action = TKxAction::CreateInCategory(ClientSession(), category, caption, "", "new", nullptr);
    ClientSession()->AddToolActions({action});
    // Relies on the new tool being appended at the end of the manager's list.
    return Manager().GetTool(Manager().GetToolCount() - 1);
  }
  TSCTBTool* Spacer() { return TSCTBTool::FindTool(Manager().Tools(), kSpacerToolGUID); }
  // The page made and loaded as the options dialog does; new toolbars are named by `names`.
  TToolbarsPropPanel* Page() {
    page = new TToolbarsPropPanel(nullptr);
    page->EditToolbarProc = [this](TSCToolbar& toolbar, TKxCustomAction*) {
      // An empty queue plays the cancelled dialog. An empty string in the queue is different: it
      // is taken as the name and the dialog counts as accepted.
      if (names.empty()) return false;
      toolbar.SetCaption(names.front());
      names.erase(names.begin());
      return true;
    };
    page->AskDelete = [this](TObject*) {
      ++questions;
      return answer;
    };
    page->LoadValues();
    return page;
  }
  void Select(TKxTree* tree, TKxCustomTreeItem* item) {
    // A null item ends only this helper and leaves the old selection in place, so the calling test
    // goes on after the failure.
    ASSERT_NE(item, nullptr);
    tree->SelectItem(item);
  }
  std::vector<std::string> Texts(TKxTreeItemList& list) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.Count(); ++i) texts.push_back(dynamic_cast<TKxTreeItem*>(list.GetItem(i))->Text());
    return texts;
  }
  // Searches the top level only and gives null when no item has that text; Select turns that null
  // into a test failure.
  TKxCustomTreeItem* TopItem(std::string_view text) {
    TKxTreeItemList& top = page->AvailableTree()->Items();
    for (int32_t i = 0; i < top.Count(); ++i)
      if (dynamic_cast<TKxTreeItem*>(top.GetItem(i))->Text() == text) return top.GetItem(i);
    return nullptr;
  }
  // Deletes every toolbar through the page.
  void DeleteAll() {
    while (page->SelectedToolbar()) page->DeleteAction()->Execute();
  }

  TToolbarsPropPanel* page = nullptr;  // owned by the main window's lifetime in the test: freed by hand
  std::vector<std::string> names;
  int questions = 0;
  bool answer = true;
};

TEST_F(ToolbarOptionsTest, ThePageIsOfferedExactlyWhileASessionExists) {
  MakeInitializedApp();
  EXPECT_FALSE(TToolbarsPropPanel::IsAvailable());
  ASSERT_EQ(StartError(Designer()), "");  // the designer's first login makes the users
  // Ends the designer's session so that an ordinary user can log in to the same application.
  app->StopSession();
  ASSERT_EQ(StartError({"user", "", 1}), "");
  EXPECT_TRUE(TToolbarsPropPanel::IsAvailable()) << "every user builds his toolbars";
  // SetUp has already registered the page; registering it again must not add a second entry.
  RegisterToolbarOptions();
  EXPECT_EQ(std::count_if(AppOptPages().Entries().begin(), AppOptPages().Entries().end(),
                          [](const TAppOptPageClass& e) { return e.Class == &TToolbarsPropPanel::StaticClass(); }),
            1);
}

TEST_F(ToolbarOptionsTest, ToolsSitUnderTheirCategoryPathsSortedIgnoringCase) {
  Start();
  AddTool("Отчёты \\ Печать"_cp, "бланк"_cp);
  // Same path as above but without blanks around the separator, so both tools must end up under
  // one node. This tool is added second yet expected first, which shows that the order does not
  // come from insertion.
  AddTool("Отчёты\\Печать"_cp, "Акт"_cp);
  AddTool("", "Без группы"_cp);
  Page();
  TKxCustomTreeItem* reports = TopItem("Отчёты"_cp);
  ASSERT_NE(reports, nullptr);
  ASSERT_EQ(reports->GetCount(), 1) << "segments are trimmed and matched exactly";
  auto* print = dynamic_cast<TKxTreeItem*>(reports->GetChild(0));
  EXPECT_EQ(print->Text(), "Печать"_cp);
  EXPECT_EQ(print->GetImageContainer().ImageAddr(), kCategoryImage);
  EXPECT_EQ(Texts(print->Items()), (std::vector<std::string>{std::string("Акт"_cp), std::string("бланк"_cp)}));
  EXPECT_TRUE(print->Expanded());
  TKxCustomTreeItem* none = TopItem(kNoCategoryCaption);
  ASSERT_NE(none, nullptr);
  const std::vector<std::string> plain = Texts(none->Items());
  // Searched rather than compared whole, because the group for tools without a category also holds
  // the spacer.
  EXPECT_NE(std::find(plain.begin(), plain.end(), std::string("Без группы"_cp)), plain.end());
  EXPECT_NE(std::find(plain.begin(), plain.end(), std::string(kSpacerToolCaption)), plain.end());
  page->Free();
}

TEST_F(ToolbarOptionsTest, AToolPlacedOnceLeavesTheListAndComesBackWhenTakenOffOrItsToolbarGoes) {
  Start();
  TSCTBTool* print = AddTool("Печать"_cp, "Акт"_cp);
  names = {std::string("Мои"_cp)};
  Page();
  page->NewAction()->Execute();
  ASSERT_NE(page->SelectedToolbar(), nullptr);
  EXPECT_EQ(page->SelectedToolbar()->Caption(), "Мои"_cp);

  // The tool: placed, gone from the list; taken off, back and selected.
  EXPECT_FALSE(page->PlaceAction()->Enabled()) << "nothing selected";
  Select(page->AvailableTree(), TopItem("Печать"_cp));
  EXPECT_FALSE(page->PlaceAction()->Enabled()) << "a category is no tool";
  Select(page->AvailableTree(), page->FindToolItem(print));
  ASSERT_TRUE(page->PlaceAction()->Enabled());
  page->PlaceAction()->Execute();
  // Items are looked up afresh after each action, since placing a tool removes its item from the
  // tree.
  EXPECT_EQ(page->FindToolItem(print), nullptr);
  ASSERT_EQ(page->PlacementList()->Items().Count(), 1);
  EXPECT_EQ(page->PlacementList()->GetSelectedItem(), page->PlacementList()->Items().GetItem(0));
  EXPECT_EQ(print->GetLinkCount(), 1);
  EXPECT_TRUE(page->UnplaceAction()->Enabled());
  page->UnplaceAction()->Execute();
  EXPECT_EQ(print->GetLinkCount(), 0);
  EXPECT_EQ(page->PlacementList()->Items().Count(), 0);
  ASSERT_NE(page->FindToolItem(print), nullptr);
  EXPECT_EQ(page->AvailableTree()->GetSelectedItem(), page->FindToolItem(print));

  // The spacer stays listed however often it is placed.
  TSCTBTool* spacer = Spacer();
  for (int i = 0; i < 2; ++i) {
    Select(page->AvailableTree(), page->FindToolItem(spacer));
    page->PlaceAction()->Execute();
    EXPECT_NE(page->FindToolItem(spacer), nullptr);
  }
  EXPECT_EQ(spacer->GetLinkCount(), 2);

  // Placed again, then the whole toolbar deleted: the tool is listed once more.
  Select(page->AvailableTree(), page->FindToolItem(print));
  page->PlaceAction()->Execute();
  ASSERT_EQ(page->FindToolItem(print), nullptr);
  // The toolbar now carries three links, two of the spacer and one of the tool. Deleting it must
  // release them all, so the spacer's count falls from 2 to 0 and the tool returns to the list.
  page->DeleteAction()->Execute();
  EXPECT_EQ(questions, 1);
  EXPECT_NE(page->FindToolItem(print), nullptr);
  EXPECT_EQ(print->GetLinkCount(), 0);
  EXPECT_EQ(spacer->GetLinkCount(), 0);
  page->Free();
}

TEST_F(ToolbarOptionsTest, CancelledNewToolbarsAndRefusedDeletionsChangeNothingAndTheLastDeletionEmptiesTheLists) {
  Start();
  Page();
  // The session may bring toolbars of its own, so counts and indexes are relative: the two made
  // below get the indexes before and before + 1.
  const int before = Manager().GetToolbarCount();
  page->NewAction()->Execute();  // the dialog cancelled
  EXPECT_EQ(Manager().GetToolbarCount(), before);
  EXPECT_EQ(page->ToolbarCombo()->GetCount(), before);

  names = {std::string("Первая"_cp), ""};  // an empty name is accepted
  page->NewAction()->Execute();
  page->NewAction()->Execute();
  ASSERT_EQ(Manager().GetToolbarCount(), before + 2);
  EXPECT_EQ(page->ToolbarCombo()->GetItemIndex(), before + 1) << "the new toolbar is selected";
  EXPECT_EQ(page->SelectedToolbar()->Caption(), "");
  EXPECT_NE(page->SelectedToolbar()->Panel(), nullptr);
  EXPECT_FALSE(page->SelectedToolbar()->Panel()->Visible()) << "a new toolbar starts hidden";

  answer = false;
  page->DeleteAction()->Execute();
  EXPECT_EQ(Manager().GetToolbarCount(), before + 2);
  answer = true;
  // Deleting the last one selects the one before it.
  page->DeleteAction()->Execute();
  EXPECT_EQ(page->ToolbarCombo()->GetItemIndex(), before);
  EXPECT_EQ(page->SelectedToolbar()->Caption(), "Первая"_cp);

  // Puts something on the remaining new toolbar, so that the placement list has an item to lose
  // when the toolbars go.
  Select(page->AvailableTree(), page->FindToolItem(Spacer()));
  page->PlaceAction()->Execute();
  // Needs answer to be true: DeleteAll loops while a toolbar is selected, and a refused deletion
  // would leave it selected forever.
  DeleteAll();
  EXPECT_EQ(Manager().GetToolbarCount(), 0);
  EXPECT_EQ(page->ToolbarCombo()->GetCount(), 0);
  EXPECT_EQ(page->PlacementList()->Items().Count(), 0);
  EXPECT_FALSE(page->EditAction()->Enabled());
  EXPECT_FALSE(page->DeleteAction()->Enabled());
  EXPECT_TRUE(page->NewAction()->Enabled());
  // With a tool selected, the missing toolbar is the only reason left for the place action to be
  // disabled.
  Select(page->AvailableTree(), page->FindToolItem(Spacer()));
  EXPECT_FALSE(page->PlaceAction()->Enabled()) << "no toolbar to place on";
  page->Free();
}

TEST_F(ToolbarOptionsTest, TheSessionEndingWhileThePageIsOpenLeavesItEmptyAndDisabled) {
  Start();
  Page();
  // The tree must hold something first, or finding it empty after the session ends would prove
  // nothing.
  ASSERT_GT(page->AvailableTree()->Items().Count(), 0);
  page->SetManager(&Manager());  // given its manager again (this once raised), it still hears of its end
  app->StopSession();
  EXPECT_EQ(page->Manager(), nullptr);
  EXPECT_EQ(page->AvailableTree()->Items().Count(), 0);
  EXPECT_FALSE(page->NewAction()->Enabled());
  EXPECT_FALSE(page->AvailableTree()->Enabled());
  page->NewAction()->Execute();  // disabled: nothing happens
  page->Free();
}

TEST_F(ToolbarOptionsTest, ThePropertiesDialogShowsAndStoresTheNameAndTheAutoHideFlag) {
  Start();
  // Declared before the dialog, which keeps a plain pointer to it; the dialog is freed before this
  // goes out of scope.
  TSCToolbar toolbar(nullptr);
  toolbar.SetCaption("Старое"_cp);
  toolbar.SetHideWhenEmpty(true);
  auto* dialog = new TToolbarPropDialog(nullptr);
  dialog->SetParent(app->GetDesktop());
  // Set before FirstShow, which fills the name and the check box from this toolbar.
  dialog->Toolbar = &toolbar;
  dialog->FirstShow();
  EXPECT_EQ(dialog->ActiveControl(), dialog->NameEdit()) << "the name takes what the user types first";
  EXPECT_EQ(dialog->NameEdit()->Text().Text(), "Старое"_cp);
  EXPECT_TRUE(dialog->AutoHideBox()->Checked());
  dialog->NameEdit()->Text().SetText("");
  dialog->AutoHideBox()->SetChecked(false);
  dialog->DoApply(false);
  EXPECT_EQ(toolbar.Caption(), "");
  EXPECT_FALSE(toolbar.HideWhenEmpty());
  dialog->Free();
}

TEST_F(ToolbarOptionsTest, AToolbarMadeHereComesBackAfterARestart) {
  Start();
  names = {std::string("Мои"_cp)};
  Page();
  page->NewAction()->Execute();
  for (int i = 0; i < 2; ++i) {
    Select(page->AvailableTree(), page->FindToolItem(Spacer()));
    page->PlaceAction()->Execute();
  }
  // The page works on the session's manager, so it is freed before Restart destroys the
  // application.
  page->Free();
  Restart();
  TSCToolbar* mine = nullptr;
  for (int i = 0; i < Manager().GetToolbarCount(); ++i)
    if (Manager().GetToolbar(i)->Caption() == "Мои"_cp) mine = Manager().GetToolbar(i);
  ASSERT_NE(mine, nullptr);
  // Two links of the same spacer tool must both survive, not be merged into one.
  EXPECT_EQ(mine->GetLinkCount(), 2);
}

TEST_F(ToolbarOptionsTest, ADamagedStoredLayoutStaysStoredUntilTheUserEditsTheToolbars) {
  const char garbage[] = "not a record";
  {
    // Scoped in its own block so that this store is closed before the session starts.
    TConfigStore store{std::string(kClientSessionStore)};
    // The cell type doubles as a marker: finding CELL_NONE under the key later shows that the
    // session did not replace the value. The size counts the terminating NUL, 13 bytes in all.
    store.WriteValue(kToolbarsKey, CreateCell(CELL_NONE, garbage, sizeof garbage));
  }
  // Capturing begins before Start, because the layout is read and the message logged while the
  // session starts.
  TLogCapture log;
  Start();
  EXPECT_TRUE(ClientSession()->ToolbarsUnread());
  EXPECT_FALSE(log.Get().empty()) << "the skipped layout is logged";
  app->StopSession();
  const TCell* kept = StoredToolbars();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(GetCellType(kept), CELL_NONE) << "the damaged layout was not written over";

  ASSERT_EQ(StartError(Designer()), "");
  names = {std::string("Мои"_cp)};
  Page();
  // Making a toolbar counts as an edit: it clears the unread flag, so the StopSession below may
  // write the new layout over the damaged one.
  page->NewAction()->Execute();
  page->Free();
  EXPECT_FALSE(ClientSession()->ToolbarsUnread());
  app->StopSession();
  Restart();
  bool found = false;
  for (int i = 0; i < Manager().GetToolbarCount(); ++i) found |= Manager().GetToolbar(i)->Caption() == "Мои"_cp;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kx::testing
