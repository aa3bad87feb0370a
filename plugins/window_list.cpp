/*
 * Lists the application's open forms in a popup menu and switches between them with a small dialog
 * that lives as long as Ctrl is held. Both read the form manager afresh and pass over forms that
 * are hidden or have no caption; the dialog also leaves out those that cannot take the focus. The
 * first SwitchWindows call creates the dialog, starts the timer and disables the desktop, and
 * later calls only move the selection. SwitchTimerTick notices the released key and
 * FinishSwitching undoes all of this. Either way the choice ends in ActivateListedForm, which
 * checks the form pointer again because the form may have gone meanwhile.
 */
#include "plugins/window_list.h"

#include <algorithm>
#include <exception>

#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/tree_search.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"
#include "plugins/app_options_plugin.h"
#include "scenario/client_session.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"

namespace kx {

namespace {

inline constexpr std::string_view kWindowListChannel = "DP_WindowList";

// A form without a caption container gives the same empty string as one with an empty caption, so
// neither is listed.
std::string FormCaption(TKxCustomForm* form) {
  TKxTextContainer* caption = form->GetCaption();
  return caption ? caption->Text() : std::string();
}

std::string FormImage(TKxCustomForm* form) {
  TKxImageContainer* icon = form->GetIcon();
  return icon ? icon->ImageAddr() : std::string();
}

// While a modal form runs, only it and the forms inside it may take the focus: every other form stands
// behind it, the desktop holding it included (the modal run disables the form's siblings, not its parent).
bool BehindAModalForm(TKxCustomForm* form) {
  if (!platform::Application || platform::Application->ModalLevel() == 0) return false;
  // The walk begins at the form itself, so a modal form is not behind itself, and a form nested in
  // it reaches it through Parent. The desktop has no modal form above it and the walk runs out,
  // giving true.
  for (platform::TControl* c = form; c; c = c->Parent())
    if (auto* f = dynamic_cast<TKxCustomForm*>(c); f && (f->FormState() & kfsModal)) return false;
  return true;
}

}  // namespace

std::vector<TWindowListEntry> WindowListEntries() {
  std::vector<TWindowListEntry> entries;
  TKxFormManager& forms = FormManager();
  int number = 0;
  for (int i = 0; i < forms.GetCount(); ++i) {
    TKxCustomForm* form = forms.GetForm(i);
    const std::string caption = FormCaption(form);
    if (caption.empty() || !form->Visible()) continue;
    TWindowListEntry entry;
    entry.Form = form;
    // Forms that cannot be activated stay in the menu, greyed, whereas SwitchableForms drops them.
    entry.Enabled = form->Enabled() && !BehindAModalForm(form);
    entry.ImageAddr = FormImage(form);
    entry.Text = caption;
    // The counter moves only for enabled forms: with A enabled, B disabled and C enabled the texts
    // are "1. A", "B" and "2. C". The eleventh enabled form gets its bare caption. The caption is
    // joined after Format, so a percent sign in it is not taken as a format code.
    if (entry.Enabled && number < kWindowListNumbered) entry.Text = Format("%d. ", {++number}) + caption;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<TKxCustomForm*> SwitchableForms() {
  std::vector<TKxCustomForm*> result;
  TKxFormManager& forms = FormManager();
  for (int i = 0; i < forms.GetCount(); ++i) {
    TKxCustomForm* form = forms.GetForm(i);
    if (form->Enabled() && form->Visible() && !FormCaption(form).empty() && !BehindAModalForm(form))
      result.push_back(form);
  }
  return result;
}

// Compares addresses and never dereferences `form`, so it may be given a pointer to a form that
// has been freed.
bool IsListedForm(const TKxCustomForm* form) {
  if (!form) return false;
  TKxFormManager& forms = FormManager();
  for (int i = 0; i < forms.GetCount(); ++i)
    if (forms.GetForm(i) == form) return true;
  return false;
}

bool ActivateListedForm(TKxCustomForm* form) {
  // IsListedForm must stay first: the short circuit keeps the calls after it away from a pointer
  // the form manager no longer knows.
  if (!IsListedForm(form) || !form->Visible() || !form->Enabled() || BehindAModalForm(form)) return false;
  try {
    form->SetFocus();
  } catch (const std::exception& e) {
    // A form that cannot take the focus just now (its host hidden) stays where it is.
    TSysLog::WriteTo(kWindowListChannel, e.what());
    return false;
  }
  return true;
}

// ---- the switch dialog

TSwitchWindowDialog::TSwitchWindowDialog(platform::TComponent* owner) : TKxSimpleForm(owner) {
  SetFrame(fsRaised);
  SetPlacement(kplParentCenter);
  // The current layout is put back after the list is added, so later building does not land in
  // this dialog's column.
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 4, 0);
  list_ = AddTree(true, "", ckLeft);
  SetCurrentLayout(saved);
}

TSwitchWindowDialog::~TSwitchWindowDialog() = default;

void TSwitchWindowDialog::FirstShow() {
  TKxSimpleForm::FirstShow();
  // A snapshot: row i of the list belongs to forms_[i], and SelectedForm relies on that order.
  forms_ = SwitchableForms();
  list_->BeginUpdate();
  for (TKxCustomForm* form : forms_) TKxTreeItem::CreateWithText(list_, FormImage(form), FormCaption(form));
  list_->EndUpdate();
  // The list as large as its rows: its size less the rows' area (measured without scroll bars, which
  // the still small list may show) is the room its frame takes.
  const TSize content = list_->ContentExtent();
  list_->HorzScrollBar().SetVisible(false);
  list_->VertScrollBar().SetVisible(false);
  const TRect rows = list_->RowsArea();
  // With content 200 wide, a list 120 wide and a rows area of 112, the frame takes 8 and the
  // minimum width becomes 208. The height works the same way.
  list_->Constraints().SetMinWidth(content.cx + list_->Width() - rows.Width());
  list_->Constraints().SetMinHeight(content.cy + list_->Height() - rows.Height());
  const std::vector<TKxCustomTreeItem*>& items = list_->GetAllItems();
  if (!items.empty()) list_->SelectItem(items.front());
  // Asked for only after the minimum sizes are set, since they decide the result. Placement comes
  // last because centring needs the final size.
  const TSize preferred = GetPreferredSize();
  SetBounds(Left(), Top(), preferred.cx, preferred.cy);
  ApplyPlacement();
}

// Finds the position by comparing item pointers; -1 means no selection or an item that is not in
// the list.
int TSwitchWindowDialog::SelectedIndex() const {
  TKxCustomTreeItem* selected = list_->GetSelectedItem();
  if (!selected) return -1;
  const std::vector<TKxCustomTreeItem*>& items = list_->GetAllItems();
  const auto it = std::find(items.begin(), items.end(), selected);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TSwitchWindowDialog::SelectNext() {
  const std::vector<TKxCustomTreeItem*>& items = list_->GetAllItems();
  if (items.empty()) return;
  const int selected = SelectedIndex();
  // With three rows, index 2 goes to (2 + 1) % 3 = 0; a single row stays selected. The empty list
  // has returned above, so the modulus is never zero.
  const int next = selected < 0 ? 0 : (selected + 1) % static_cast<int>(items.size());
  list_->SelectItem(items[next]);
  list_->ScrollToItem(items[next]);
}

TKxCustomForm* TSwitchWindowDialog::SelectedForm() const {
  const int selected = SelectedIndex();
  return selected >= 0 && selected < static_cast<int>(forms_.size()) ? forms_[selected] : nullptr;
}

// ---- the plugin

TWindowListPlugin::TWindowListPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kWindowListCaption);
  Description = std::string(kWindowListPluginHint);
  Group = std::string(kPluginsSystemCategory);
  ImageName = std::string(kWindowListImage);
  listAction_ = TKxAction::CreateNamedWithShortCut(this, kWindowListCaption, kWindowListActionName, kWindowListImage,
                                                   platform::ShortCut('0', ssCtrl | ssAlt),
                                                   [this](TObject*) { ShowWindowList(); });
  listAction_->SetHint(std::string(kWindowListHint));
  listAction_->SetCategory(std::string(kPluginsSystemCategory));
  switchAction_ = TKxAction::CreateNamedWithShortCut(this, kSwitchWindowCaption, kSwitchWindowActionName,
                                                     kWindowListImage, platform::ShortCut(platform::VK_TAB, ssCtrl),
                                                     [this](TObject*) { SwitchWindows(); });
  switchAction_->SetHint(std::string(kSwitchWindowHint));
  switchAction_->SetCategory(std::string(kPluginsSystemCategory));
  menu_ = new TKxPopupMenu(this);
  timer_ = new platform::TTimer(this);
  // The timer runs only while the switch dialog is up: SwitchWindows starts it and FinishSwitching
  // stops it.
  timer_->SetEnabled(false);
  timer_->SetInterval(kSwitchWindowTimerMs);
  timer_->OnTimer = [this](TObject*) { SwitchTimerTick(); };
}

TWindowListPlugin::~TWindowListPlugin() {
  // Stops the ticks before the plugin is taken apart, as the handler uses its members.
  if (timer_) timer_->SetEnabled(false);
}

void TWindowListPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (TClientApplication* app = GetClientApplication(); app && app->GetDesktop())
    app->AddActions({listAction_, switchAction_});
}

void TWindowListPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  TClientApplication* app = GetClientApplication();
  // Only the list action gets a toolbar button. The cast gives null without a client session, and
  // the button is then skipped.
  if (auto* session = app ? dynamic_cast<TClientSession*>(app->GetClientSession()) : nullptr)
    session->ToolbarEmulator().AddButton(listAction_);
}

TKxPopupMenu* TWindowListPlugin::BuildMenu() {
  // The menu object is reused, so the items of the previous call are deleted first, from the last
  // to the first.
  platform::TMenuItem& root = menu_->Items();
  while (root.Count() > 0) delete root.Items(root.Count() - 1);
  for (const TWindowListEntry& entry : WindowListEntries()) {
    TKxCustomForm* form = entry.Form;
    // The item keeps a bare form pointer that may outlive the form while the menu is open;
    // ActivateListedForm looks it up before use.
    TKxMenuItem* item = TKxMenuItem::CreateWithImageName(
        menu_, [form](TObject*) { ActivateListedForm(form); }, entry.Text, entry.ImageAddr);
    item->SetEnabled(entry.Enabled);
  }
  return menu_;
}

void TWindowListPlugin::ShowWindowList() {
  BuildMenu();
  TPoint at;
  if (platform::TControl* invoker = listAction_->InvokingControl()) {
    // The invoker's lower left corner, so the menu drops down from the button.
    at = invoker->ClientToScreen(TPoint{0, invoker->Height()});
  } else {
    TClientApplication* app = GetClientApplication();
    platform::TControl* desktop = app ? app->GetDesktop() : nullptr;
    // Screen coordinates, as Popup gets them: an area from 100 to 900 across gives x = 500. The
    // screen's work area stands in when there is no desktop.
    const TRect area = desktop ? desktop->ClientToScreen(desktop->ClientRect()) : platform::Screen().WorkAreaRect();
    at = TPoint{(area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2};
  }
  menu_->Popup(at.X, at.Y);
}

void TWindowListPlugin::SwitchWindows() {
  // A modal form keeps the focus: switching would take it to the forms behind.
  if (!dialog_ && platform::Application && platform::Application->ModalLevel() > 0) return;
  if (!dialog_) {
    TClientApplication* app = GetClientApplication();
    platform::TWinControl* desktop = app ? app->GetDesktop() : nullptr;
    dialog_ = new TSwitchWindowDialog(this);
    // Has Notification called if the dialog is freed by someone else, so that dialog_ does not
    // dangle.
    dialog_->FreeNotification(this);
    // The dialog goes beside the desktop and not into it: the desktop is disabled below, and a
    // child of a disabled window gets no input.
    if (desktop && desktop->Parent()) dialog_->SetParent(desktop->Parent());
    dialog_->Show();
    // Ctrl+Tab goes on working while the dialog holds the focus.
    dialog_->AddActions({switchAction_});
    timer_->SetEnabled(true);
    // Comes after Show, because the dialog collects its forms by Enabled() on first show and a
    // desktop disabled earlier would be missing from them.
    if (desktop) desktop->SetEnabled(false);
  }
  // On the first press FirstShow has selected row 0, so this moves to row 1, the form behind the
  // front one.
  dialog_->SelectNext();
}

void TWindowListPlugin::SwitchTimerTick() {
  if (!dialog_) {
    timer_->SetEnabled(false);
    return;
  }
  // The high bit of the key state is set while the key is down, so the switching goes on until
  // Ctrl is released.
  if (platform::GetKeyState(platform::VK_CONTROL) & 0x8000) return;
  FinishSwitching();
}

void TWindowListPlugin::FinishSwitching() {
  // Read before the dialog is deleted, since the list of forms dies with it.
  TKxCustomForm* chosen = dialog_ ? dialog_->SelectedForm() : nullptr;
  if (dialog_) {
    TSwitchWindowDialog* dialog = dialog_;
    // Cleared before Hide and delete, so that anything running during them finds no dialog in the
    // plugin.
    dialog_ = nullptr;
    dialog->platform::TComponent::RemoveFreeNotification(this);
    dialog->Hide();
    delete dialog;
  }
  TClientApplication* app = GetClientApplication();
  // Must precede the activation: ActivateListedForm refuses a disabled form, and forms inside a
  // disabled desktop could not take the focus.
  if (platform::TWinControl* desktop = app ? app->GetDesktop() : nullptr) desktop->SetEnabled(true);
  timer_->SetEnabled(false);
  if (chosen) ActivateListedForm(chosen);
}

void TWindowListPlugin::Notification(platform::TComponent* component, platform::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  // Only the removal of the current dialog matters; other components pass through to the base
  // class alone.
  if (operation == platform::opRemove && component == dialog_) dialog_ = nullptr;
}

}  // namespace kx
