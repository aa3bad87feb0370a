// The window list: the menu numbers the first ten enabled forms, lists disabled forms disabled and
// forms without a caption nowhere; Ctrl+Tab pressed while Ctrl is held moves through the forms and the
// release of Ctrl (read by the 50 ms timer on the virtual clock) activates the chosen one.
#include <algorithm>
#include <string>
#include <vector>

#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/kx_menu.h"
#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "platform/ui/messages.h"
#include "plugins/tests/plugin_session_fixture.h"
#include "plugins/window_list.h"
#include "scenario/main_form.h"

namespace kx::testing {
namespace {

class WindowListTest : public PluginSessionFixture {
 protected:
  void SetUp() override {
    PluginSessionFixture::SetUp();
    PluginClasses().RegisterClasses({&TWindowListPlugin::StaticClass()});
  }
  TWindowListPlugin* Start() {
    MakeInitializedApp();
    if (platform::TCustomForm* main = app->MainForm(); main && !main->Visible()) main->Show();
    Run();
    return Plugin<TWindowListPlugin>();
  }
  TKxForm* MakeForm(std::string_view caption) {
    auto* form = new TKxForm(app.get());
    form->SetParent(app->GetDesktop());
    form->SetBounds(20 + 10 * count, 30 + 10 * count, 200, 100);
    ++count;
    form->GetCaption()->SetText(caption);
    form->Show();
    Run();
    return form;
  }
  // Ctrl held, Tab pressed `tabs` times, Ctrl released, then the clock moves past the timer.
  void CtrlTab(int tabs) {
    backend->KeyDown(platform::VK_CONTROL);
    Run();
    for (int i = 0; i < tabs; ++i) {
      backend->KeyDown(platform::VK_TAB);
      backend->KeyUp(platform::VK_TAB);
      Run();
      backend->Advance(120);  // held: the timer ticks and leaves the dialog open
    }
    backend->KeyUp(platform::VK_CONTROL);
    Run();
    backend->Advance(60);
    Run();
  }
  int count = 0;
};

TEST_F(WindowListTest, TheMenuNumbersTheFirstTenEnabledFormsAndSkipsFormsWithoutACaption) {
  TWindowListPlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(app->GetActionList().FindByShortCut(platform::ShortCut('0', ssCtrl | ssAlt)), plugin->ListAction());
  EXPECT_EQ(app->GetActionList().FindByShortCut(platform::ShortCut(platform::VK_TAB, ssCtrl)), plugin->SwitchAction());
  std::vector<TKxForm*> forms;
  for (int i = 1; i <= 11; ++i) forms.push_back(MakeForm(std::string("Форма "_cp) + std::to_string(i)));
  MakeForm("");
  TKxForm* disabled = MakeForm("Занята"_cp);
  disabled->SetEnabled(false);
  // A hidden form cannot be brought to the front: it is listed nowhere.
  TKxForm* hidden = MakeForm("Скрыта"_cp);
  hidden->Hide();
  Run();
  const std::vector<TKxCustomForm*> switchable = SwitchableForms();
  EXPECT_EQ(std::find(switchable.begin(), switchable.end(), hidden), switchable.end());
  EXPECT_EQ(switchable.size(), 11u);

  TKxPopupMenu* menu = plugin->BuildMenu();
  platform::TMenuItem& items = menu->Items();
  ASSERT_EQ(items.Count(), 12) << "the forms without a caption or hidden are not listed";
  int numbered = 0;
  for (int i = 0; i < items.Count(); ++i) {
    auto* item = dynamic_cast<TKxMenuItem*>(items.Items(i));
    ASSERT_NE(item, nullptr);
    const std::string caption = item->CaptionContainer().Text();
    if (caption == std::string("Занята"_cp)) {
      EXPECT_FALSE(items.Items(i)->Enabled());
      continue;
    }
    EXPECT_TRUE(items.Items(i)->Enabled()) << caption;
    if (numbered < 10) {
      ++numbered;
      EXPECT_EQ(caption.rfind(std::to_string(numbered) + ". " + std::string("Форма "_cp), 0), 0u) << caption;
    } else {
      EXPECT_EQ(caption.rfind("Форма "_cp, 0), 0u) << "the eleventh enabled form has no number: " << caption;
    }
  }
  EXPECT_EQ(numbered, 10);
  // A second build starts afresh; a click on an item activates its form.
  menu = plugin->BuildMenu();
  ASSERT_EQ(menu->Items().Count(), 12);
  const std::vector<TWindowListEntry> entries = WindowListEntries();
  TKxCustomForm* last = entries.back().Form == disabled ? entries[entries.size() - 2].Form : entries.back().Form;
  for (int i = 0; i < menu->Items().Count(); ++i)
    if (entries[i].Form == last) menu->Items().Items(i)->Click();
  Run();
  EXPECT_EQ(FormManager().GetForm(0), last);
  EXPECT_TRUE(last->Active());
}

TEST_F(WindowListTest, CtrlTabTwiceWhileCtrlIsHeldActivatesTheThirdForm) {
  TWindowListPlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  MakeForm("Первая"_cp);
  MakeForm("");
  MakeForm("Вторая"_cp);
  MakeForm("Третья"_cp);
  const std::vector<TKxCustomForm*> order = SwitchableForms();
  ASSERT_EQ(order.size(), 3u) << "the form without a caption is not switched to";

  backend->KeyDown(platform::VK_CONTROL);
  backend->KeyDown(platform::VK_TAB);
  backend->KeyUp(platform::VK_TAB);
  Run();
  ASSERT_NE(plugin->SwitchDialog(), nullptr);
  EXPECT_EQ(plugin->SwitchDialog()->List()->GetAllItems().size(), 3u);
  EXPECT_EQ(plugin->SwitchDialog()->SelectedForm(), order[1]) << "the first Ctrl+Tab selects the second form";
  EXPECT_FALSE(app->GetDesktop()->Enabled());
  // The list is as large as its rows: each caption whole, no scroll bar.
  TKxTree* list = plugin->SwitchDialog()->List();
  const TRect rows = list->RowsArea();
  const TSize content = list->ContentExtent();
  EXPECT_GE(rows.Width(), content.cx);
  EXPECT_GE(rows.Height(), content.cy);
  EXPECT_FALSE(list->HorzScrollBar().Visible());
  EXPECT_FALSE(list->VertScrollBar().Visible());
  backend->Advance(200);
  EXPECT_NE(plugin->SwitchDialog(), nullptr) << "Ctrl still held";
  backend->KeyDown(platform::VK_TAB);
  backend->KeyUp(platform::VK_TAB);
  Run();
  EXPECT_EQ(plugin->SwitchDialog()->SelectedForm(), order[2]);
  backend->KeyUp(platform::VK_CONTROL);
  Run();
  backend->Advance(60);
  Run();
  EXPECT_EQ(plugin->SwitchDialog(), nullptr);
  EXPECT_FALSE(plugin->SwitchTimer()->Enabled());
  EXPECT_TRUE(app->GetDesktop()->Enabled());
  EXPECT_EQ(FormManager().GetForm(0), order[2]);
  EXPECT_TRUE(order[2]->Active());
}

TEST_F(WindowListTest, WithTwoFormsTheSecondCtrlTabWrapsToTheFirst) {
  TWindowListPlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  MakeForm("Первая"_cp);
  MakeForm("Вторая"_cp);
  const std::vector<TKxCustomForm*> order = SwitchableForms();
  ASSERT_EQ(order.size(), 2u);
  CtrlTab(2);
  EXPECT_EQ(plugin->SwitchDialog(), nullptr);
  EXPECT_EQ(FormManager().GetForm(0), order[0]);
  EXPECT_TRUE(order[0]->Active());
  // One press then activates the other form.
  CtrlTab(1);
  EXPECT_EQ(FormManager().GetForm(0), order[1]);
}

TEST_F(WindowListTest, AFormFreedWhileTheSwitchDialogIsShownIsNotActivated) {
  TWindowListPlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  MakeForm("Первая"_cp);
  MakeForm("Вторая"_cp);
  const std::vector<TKxCustomForm*> order = SwitchableForms();
  TKxCustomForm* kept = order[0];
  backend->KeyDown(platform::VK_CONTROL);
  Run();
  plugin->SwitchWindows();
  ASSERT_EQ(plugin->SwitchDialog()->SelectedForm(), order[1]);
  delete order[1];
  EXPECT_EQ(plugin->SwitchDialog()->SelectedForm(), order[1]) << "the item still names the freed form";
  backend->KeyUp(platform::VK_CONTROL);
  Run();
  backend->Advance(60);
  Run();
  EXPECT_EQ(plugin->SwitchDialog(), nullptr);
  EXPECT_TRUE(app->GetDesktop()->Enabled());
  EXPECT_TRUE(IsListedForm(kept));
  EXPECT_EQ(SwitchableForms(), std::vector<TKxCustomForm*>{kept});
}

// Ctrl+Tab pressed in a modal dialog on the desktop (the options dialog is one) leaves the focus in the
// dialog: nothing switches to the forms or the desktop behind it, and the window list offers only the
// dialog. The desktop's shortcuts reach it from the dialog, the dialog's parent.
TEST_F(WindowListTest, CtrlTabInAModalDialogKeepsTheFocusThere) {
  TWindowListPlugin* plugin = Start();
  ASSERT_NE(plugin, nullptr);
  TKxForm* behind = MakeForm("Первая"_cp);
  auto* dialog = new TKxForm(app.get());
  dialog->SetParent(app->GetDesktop());
  dialog->SetBounds(40, 40, 240, 140);
  dialog->GetCaption()->SetText("Диалог"_cp);
  bool switched = true, focused = false, activated = true;
  std::vector<TWindowListEntry> entries;
  backend->SetAutoAdvance(true);
  int step = 0;
  const uint32_t timer = platform::Application->AddTimer(10, [&] {
    switch (step++) {
      case 0: dialog->SetFocus(); break;
      case 1:
        backend->KeyDown(platform::VK_CONTROL);
        backend->KeyDown(platform::VK_TAB);
        backend->KeyUp(platform::VK_TAB);
        break;
      case 5:
        backend->KeyUp(platform::VK_CONTROL);
        break;
      case 12:
        switched = plugin->SwitchDialog() != nullptr;
        focused = dialog->Active();
        entries = WindowListEntries();
        activated = ActivateListedForm(behind);
        dialog->SetModalResult(mrOk);
        break;
      default: break;
    }
  });
  dialog->ShowModal();
  platform::Application->RemoveTimer(timer);
  backend->SetAutoAdvance(false);
  EXPECT_FALSE(switched) << "no switching while the dialog runs";
  EXPECT_TRUE(focused) << "the dialog keeps the focus";
  EXPECT_FALSE(activated) << "a form behind the dialog is not brought forward";
  int enabled = 0;
  for (const TWindowListEntry& entry : entries) {
    if (entry.Enabled) ++enabled;
    EXPECT_EQ(entry.Enabled, entry.Form == dialog) << entry.Text;
  }
  EXPECT_EQ(enabled, 1);
  dialog->Free();
  Run();
  // Once it has ended, Ctrl+Tab switches again.
  MakeForm("Вторая"_cp);
  CtrlTab(1);
  EXPECT_EQ(FormManager().GetForm(0), behind);
}

}  // namespace
}  // namespace kx::testing
