/*
 * Implements the windows in which a designer manages form configurations: a tree of configurations
 * with its commands, a properties dialog that also lists one configuration's forms, a chooser for
 * a second configuration, and a form's change history. The tree dialog runs the properties dialog
 * modally for a new configuration but shows it modelessly for an existing one, and tracks the
 * modeless ones so it can close them before their configuration is deleted. Tree rows carry plain
 * pointers in Data, so a row and the object it points to have to go together. Switching the
 * current configuration takes the session's desktop down first and then finds one to show from the
 * new configuration.
 */
#include "designer/res_conf_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "controls/form_builder.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "designer/res_conf_plugin.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "platform/date_time_text.h"
#include "platform/file_io.h"
#include "scenario/client_session.h"
#include "scenario/dialog_parent.h"
#include "scenario/entity_addresses.h"
#include "scenario/transport.h"  // completes the application's connection type

namespace kx {
namespace {

// Null gives false, even when the manager has no current configuration either, so an empty
// selection is not mistaken for the current one.
bool IsCurrentConf(const TFRConfiguration* conf) {
  TFRConfManager* m = GetOMGlobal().FormsConf();
  return conf && m && m->GetCurrentConfiguration() == conf;
}

bool IsBaseConf(const TFRConfiguration* conf) {
  TFRConfManager* m = GetOMGlobal().FormsConf();
  return conf && m && m->GetBaseConfiguration() == conf;
}

// Walks up the Parent links from conf, and a configuration counts as within itself. With A the
// parent of B and B the parent of C, asking for C within A visits C, B, A and answers true; A
// within C runs off the top and answers false.
bool IsConfWithin(const TFRConfiguration* conf, const TFRConfiguration* root) {
  for (; conf; conf = conf->Parent)
    if (conf == root) return true;
  return false;
}

// Wraps a callback without parameters as an action handler, dropping the sender. The callbacks
// passed here capture the dialog, which is also given as the owner of the action.
TKxAction* NewConfCommand(platform::TComponent* owner, std::string_view caption, std::string_view image,
                      std::function<void()> run) {
  return TKxAction::CreateInCategory(owner, "", caption, caption, image, [run = std::move(run)](TObject*) { run(); });
}

platform::TWinControl* ParentForDialogs() { return DesktopDialogParent(ClientApplication()); }

}  // namespace

// One shared set of hooks, built on the first call. A hook that is set replaces or supplies a
// window; callers test each for emptiness before using it.
TResConfWindows& ResConfWindows() {
  static TResConfWindows windows;
  return windows;
}

// Returns null when the choice is cancelled. The dialog does not let the current configuration be
// confirmed, but a ChooseConf hook has no such limit, so callers that write to the result check it
// again.
TFRConfiguration* ChooseOtherConf() {
  if (ResConfWindows().ChooseConf) return ResConfWindows().ChooseConf();
  auto* dialog = new TConfSelectDialog(nullptr);
  // Frees the dialog on every way out, including an exception from ShowModal. The return value is
  // computed before this destructor runs, so the tree can still be read for it.
  struct TFree {
    TConfSelectDialog* d;
    ~TFree() { d->Free(); }
  } freeDialog{dialog};
  if (platform::TWinControl* parent = ParentForDialogs()) dialog->SetParent(parent);
  if (dialog->ShowModal() != mrOk) return nullptr;
  return dialog->SelectedConf();
}

// Looks in the configuration that is current at the time of the call, so SetCurrent calls it only
// after the switch. The remembered form comes first, then a desktop of the superclass.
std::unique_ptr<TOMFormAddr> FindDesktopToShow(const TOMFormAddr* remembered, uint8_t rememberedType) {
  TOMGlobal& om = GetOMGlobal();
  if (remembered && remembered->IsValid()) {
    // The address alone is not enough: the form must also have a declaration now, since the one
    // remembered may exist only in the configuration just left.
    if (TOMForm* form = om.GetFormByAddr(*remembered); form && form->GetFormDecl())
      return std::make_unique<TOMFormAddr>(remembered->IDT, remembered->UIDF);
  }
  TOMType* superclass = om.GetSuperclass();
  if (superclass) {
    const TOMTypeAddr classAddr(superclass->Index);
    // The remembered type is tried first, then the two desktop types. For a remembered
    // ftConstructDesktop the order is ftConstructDesktop, ftDesktop, ftConstructDesktop; the
    // repeat merely fails again.
    for (uint8_t type : {rememberedType, static_cast<uint8_t>(ftDesktop), static_cast<uint8_t>(ftConstructDesktop)}) {
      if (type == ftNone) continue;
      if (TOMForm* form = FindFirstClassForm(classAddr, type, fkObject))
        return std::make_unique<TOMFormAddr>(superclass->Index, form->FormGUID);
    }
  }
  // Reached when there is no superclass or none of the types has a form, so callers get an address
  // or an error, not null.
  RaiseKxError(kNoDesktopToShow);
}

// Zero stands for both "no store" and "size not readable"; the error_code overload keeps a missing
// file from throwing.
int64_t ConfStoreFileSize(TFRConfiguration& conf) {
  if (!conf.Store) return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(platform::ToOsPath(conf.Store->FileName()), ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// =============================================================================================
// TResConfDialog

TResConfDialog::TResConfDialog(platform::TComponent* owner) : TKxCustomDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kResConfCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kResConfImage);
  SetButtons(0);
  SetBounds(0, 0, 420, 460);
  Header()->MaximizeButton()->SetVisible(true);
  toolBar_ = AddToolBar(kToolBarHorizontal, 0, -1);
  tree_ = AddCaptionedControl<TFormConfsTree>("", 0);
  tree_->ShowActive = true;
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
  // The array is filled before the loop below, which walks it by index; the order of the rc
  // constants is therefore the order of the buttons and menu items.
  commands_[rcCreate] = NewConfCommand(this, kResConfCreateCaption, "add", [this] { CreateConf(); });
  commands_[rcEdit] = NewConfCommand(this, kResConfEditCaption, "edit", [this] { EditConf(); });
  commands_[rcSync] = NewConfCommand(this, kResConfSyncCaption, "res>apply", [this] { Synchronise(); });
  commands_[rcGroupCopy] = NewConfCommand(this, kResConfGroupCopyCaption, "editcopy", [this] { GroupCopy(); });
  commands_[rcDelete] = NewConfCommand(this, kResConfDeleteCaption, "delete", [this] { DeleteConf(); });
  commands_[rcSetCurrent] = NewConfCommand(this, kResConfSetCurrentCaption, "res>ok", [this] { SetCurrent(); });
  popup_ = new TKxPopupMenu(this);
  for (int i = 0; i < rcCount; ++i) {
    // Delete gets a divider on both sides, here and after its button, which sets it apart from its
    // neighbours in the toolbar and the menu alike.
    if (i == rcDelete) {
      toolBar_->AddSpacer();
      TKxMenuItem::CreateSeparator(popup_);
    }
    toolBar_->AddActionButton(commands_[i]);
    TKxMenuItem::CreateForAction(popup_, commands_[i]);
    if (i == rcDelete) {
      toolBar_->AddSpacer();
      TKxMenuItem::CreateSeparator(popup_);
    }
  }
  PopupOnRightClick(tree_, popup_);
  tree_->DblClickAction = commands_[rcSetCurrent];
  tree_->OnChange = [this](TObject*) { UpdateCommands(); };
  // The tree is still empty, so this disables all the commands until FirstShow fills it and
  // selects a row.
  UpdateCommands();
}

TResConfDialog::~TResConfDialog() {
  // The handler captures this dialog; it is detached so that a selection change while the tree is
  // being torn down cannot call into a half-destroyed object.
  tree_->OnChange = nullptr;
  // The component's notification, not the panel's free notifications (which hide its name here).
  for (TConfProps* props : props_) platform::TComponent::RemoveFreeNotification(props);
}

void TResConfDialog::FirstShow() {
  TKxCustomDialog::FirstShow();
  FillConfsTree(*tree_);
  // Without a selected row every command would open disabled.
  if (tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
  tree_->ExpandAll();
  UpdateCommands();
}

// Null when nothing is selected or the row's Data is not a configuration.
TFRConfiguration* TResConfDialog::SelectedConf() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? dynamic_cast<TFRConfiguration*>(item->Data) : nullptr;
}

void TResConfDialog::SelectConf(const TFRConfiguration* conf) {
  if (TKxCustomTreeItem* item = FindConfItem(*tree_, conf)) tree_->SelectItem(item);
  UpdateCommands();
}

// Sets the commands from the selection. Create, edit and synchronise need only a selected
// configuration. Group copy needs the current one, while delete and "set current" exclude it, and
// delete excludes the base one too. With the base configuration selected and current, group copy
// is enabled and both delete and "set current" are disabled.
void TResConfDialog::UpdateCommands() {
  TFRConfiguration* conf = SelectedConf();
  const bool selected = conf != nullptr;
  const bool current = IsCurrentConf(conf);
  commands_[rcCreate]->SetEnabled(selected);
  commands_[rcEdit]->SetEnabled(selected);
  commands_[rcSync]->SetEnabled(selected);
  commands_[rcGroupCopy]->SetEnabled(selected && current);
  commands_[rcDelete]->SetEnabled(selected && !IsBaseConf(conf) && !current);
  commands_[rcSetCurrent]->SetEnabled(selected && !current);
}

// Redraws the existing rows instead of rebuilding the tree, since one change can alter several
// rows, such as the old and the new current configuration. Rows are added or removed by the
// callers.
void TResConfDialog::RefreshItems() {
  for (TKxCustomTreeItem* item : tree_->GetAllItems()) {
    ShowConfItem(*tree_, *item);
    tree_->InvalidateItem(item);
  }
  UpdateCommands();
}

void TResConfDialog::CreateConf() {
  TFRConfiguration* parent = SelectedConf();
  if (!parent) return;
  auto conf = std::make_unique<TFRConfiguration>();
  conf->Name = std::string(kNewConfName);
  conf->GUID = NewGUIDHex();
  // The selected configuration becomes the parent, linked by GUID; the manager receives the new
  // one only when the dialog applies it.
  conf->ParentGUID = parent->GUID;
  auto* dialog = new TConfProps(nullptr);
  struct TFree {
    TConfProps* d;
    ~TFree() { d->Free(); }
  } freeDialog{dialog};
  if (platform::TWinControl* host = ParentForDialogs()) dialog->SetParent(host);
  dialog->SetPlacementAnchor(commands_[rcCreate]);
  // Has to precede showing, because FirstShow reads the configuration to fill the controls. The
  // dialog owns it from here on.
  dialog->SetNewConf(std::move(conf));
  const bool ok = ResConfWindows().RunNewConf ? ResConfWindows().RunNewConf(*dialog) : dialog->ShowModal() == mrOk;
  TFRConfiguration* added = dialog->Added();
  // Both are needed: the result tells that the dialog was confirmed, Added() that the manager
  // really took the configuration.
  if (!ok || !added) return;
  if (TKxCustomTreeItem* item = FindConfItem(*tree_, parent)) {
    AddConfItems(*tree_, item, *added);
    item->SetExpanded(true);
  }
  RefreshItems();
}

void TResConfDialog::EditConf() {
  TFRConfiguration* conf = SelectedConf();
  if (!conf) return;
  auto* dialog = new TConfProps(nullptr);
  try {
    if (platform::TWinControl* host = ParentForDialogs()) dialog->SetParent(host);
    dialog->SetPlacementAnchor(commands_[rcEdit]);
    dialog->SetConf(conf);
    // Recorded and watched before Show, so that if Show throws, the Free below is reported to
    // Notification and no dangling pointer stays in props_. After a successful Show the dialog
    // releases itself.
    props_.push_back(dialog);
    FreeNotification(dialog);
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
}

void TResConfDialog::Synchronise() {
  TFRConfiguration* source = SelectedConf();
  if (!source) return;
  TFRConfiguration* dest = ChooseOtherConf();
  if (!dest) return;
  // The copy destination must not be the active configuration; this also covers a choice that came
  // from the hook.
  if (IsCurrentConf(dest)) RaiseKxError(kCopyToActiveConf);
  if (ResConfWindows().OpenSync) ResConfWindows().OpenSync(*source, *dest);
}

void TResConfDialog::GroupCopy() {
  if (ResConfWindows().OpenGroupCopy) ResConfWindows().OpenGroupCopy();
}

void TResConfDialog::DeleteConf() {
  TFRConfiguration* conf = SelectedConf();
  // The same conditions under which UpdateCommands disables the command, checked again for a
  // direct call.
  if (!conf || IsBaseConf(conf) || IsCurrentConf(conf)) return;
  if (!AskResConf(kDeleteConfCaption, kDeleteConfQuestion)) return;
  // The properties dialogs of the configurations that go close first: they hold them.
  const std::vector<TConfProps*> open = props_;
  // Runs over a copy because each Free comes back through Notification, which erases from props_
  // and would invalidate the iteration. Dialogs of descendant configurations are closed as well.
  for (TConfProps* props : open)
    if (IsConfWithin(props->Conf(), conf)) props->Free();
  // The row is looked up while conf is still alive; after DeleteConfiguration the pointer must not
  // be used.
  TKxCustomTreeItem* item = FindConfItem(*tree_, conf);
  FormConfManager().DeleteConfiguration(conf->GUID);
  delete item;
  tree_->EnsureSelection();
  RefreshItems();
}

// The order matters: note the desktop shown, clear it, switch, then choose a desktop from the new
// configuration.
void TResConfDialog::SetCurrent() {
  TFRConfiguration* conf = SelectedConf();
  if (!conf || IsCurrentConf(conf)) return;
  if (!AskResConf(kChangeConfCaption, kChangeConfQuestion)) return;
  TClientSession* session = ResConfSession();
  std::unique_ptr<TOMFormAddr> remembered;
  // This default holds when there is no desktop form or its declaration cannot be found.
  uint8_t rememberedType = ftDesktop;
  if (session && session->DesktopForm() && session->DesktopForm()->IsValid()) {
    // A copy, since the session's own address is cleared below before this one is used.
    remembered = std::make_unique<TOMFormAddr>(session->DesktopForm()->IDT, session->DesktopForm()->UIDF);
    // The type is read before the switch, while the lookup still answers from the old
    // configuration.
    TOMForm* form = GetOMGlobal().GetFormByAddr(*remembered);
    if (const TFormDecl* decl = form ? form->GetFormDecl() : nullptr) rememberedType = decl->Type;
  }
  if (session) {
    session->SetDesktopEntity(nullptr);
    session->SetDesktopForm(nullptr);
  }
  FormConfManager().SetCurrentConfiguration(conf);
  RefreshItems();
  if (!session) return;
  // This raises an error when no desktop is found; the new configuration is already current by
  // then.
  session->SetDesktopForm(FindDesktopToShow(remembered.get(), rememberedType));
}

// Handles the closing of a modeless properties dialog: its entry leaves props_, and the
// configuration's row is redrawn because the dialog may have renamed it. Other components and
// operations go no further than the base class.
void TResConfDialog::Notification(platform::TComponent* component, platform::TOperation operation) {
  TKxCustomDialog::Notification(component, operation);
  if (operation != platform::opRemove) return;
  auto it = std::find(props_.begin(), props_.end(), component);
  if (it == props_.end()) return;
  TFRConfiguration* conf = (*it)->Conf();
  props_.erase(it);
  if (TKxCustomTreeItem* item = FindConfItem(*tree_, conf)) {
    ShowConfItem(*tree_, *item);
    tree_->InvalidateItem(item);
  }
}

// =============================================================================================
// TConfProps

TConfProps::TConfProps(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kResConfCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kResConfImage);
  SetButtons(dbOk | dbCancel);
  SetBounds(0, 0, 460, 480);
  // The column layout serves only the controls added here; the previous layout is put back
  // afterwards.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit(kConfNameCaption, ckLeft);
  external_ = AddCheckBox(kConfExternalCaption, nullptr);
  pack_ = AddButton(1, kConfPackCaption, "base:down2", [this](TObject*) { PackStore(); }, "", 0);
  forms_ = AddTree(false, kConfFormsCaption, ckAbove);
  // Copy and delete work on the whole selection, show and history on its first form.
  forms_->MultiSelect = true;
  SetCurrentLayout(saved);
  StateControls.push_back(forms_);
  commands_[cpShow] = NewConfCommand(this, kShowFormCaption, "view", [this] { ShowForm(); });
  commands_[cpHistory] = NewConfCommand(this, kFormHistoryCommand, "types\\date", [this] { ShowHistory(); });
  commands_[cpCopy] = NewConfCommand(this, kCopyFormsCaption, "editcopy", [this] { CopyForms(); });
  commands_[cpDelete] = NewConfCommand(this, kDeleteFormsCaption, "res>cancel", [this] { DeleteForms(); });
  popup_ = new TKxPopupMenu(this);
  for (int i = 0; i < cpCount; ++i) {
    if (i == cpDelete) TKxMenuItem::CreateSeparator(popup_);
    TKxMenuItem::CreateForAction(popup_, commands_[i]);
  }
  PopupOnRightClick(forms_, popup_);
  forms_->DblClickAction = commands_[cpHistory];
  forms_->EnterAction = commands_[cpHistory];
  forms_->OnChange = [this](TObject*) { UpdateCommands(); };
  AssignActiveControl(name_);
  UpdateCommands();
}

TConfProps::~TConfProps() { forms_->OnChange = nullptr; }

// Refers to a configuration owned elsewhere, which must outlive the dialog; DeleteConf closes such
// dialogs for that reason. Any unsaved new configuration is dropped.
void TConfProps::SetConf(TFRConfiguration* conf) {
  newConf_.reset();
  conf_ = conf;
}

// Takes ownership; conf_ then points into newConf_, so both must change together when newConf_ is
// reset.
void TConfProps::SetNewConf(std::unique_ptr<TFRConfiguration> conf) {
  newConf_ = std::move(conf);
  conf_ = newConf_.get();
}

void TConfProps::FirstShow() {
  TKxPropDialog::FirstShow();
  if (!conf_) return;
  name_->Text().SetText(conf_->Name);
  // The base configuration's name is read-only here, matching Apply, which changes nothing for it.
  const bool base = IsBaseConf(conf_);
  name_->SetOptions(base ? name_->Options() | kpoReadOnly : name_->Options() & ~kpoReadOnly);
  external_->SetChecked(conf_->Type == 1);
  // External or not can be chosen only while the configuration is new; for an existing one the box
  // just shows the type.
  external_->SetEnabled(IsNew());
  pack_->SetVisible(!IsNew() && conf_->Store);
  if (IsNew()) {
    if (TKxTextContainer* caption = GetCaption()) caption->SetText(kNewConfName);
  } else {
    if (TKxTextContainer* caption = GetCaption()) caption->SetText(conf_->Name);
    FillForms();
  }
  UpdateCommands();
}

// OK: nothing for the base configuration; otherwise the name and the type (1 when the box is checked);
// a new configuration goes to the manager (which checks its GUID and parent and files a type-1 one in a
// file of its own), an existing one is written again.
void TConfProps::Apply() {
  // Type 1 comes from the checked box, 0 otherwise. All of the values are read before either
  // branch touches a configuration.
  if (!conf_ || IsBaseConf(conf_)) return;
  const std::string name = name_->Text().Text();
  const uint8_t type = external_->Checked() ? 1 : 0;
  if (IsNew()) {
    // The manager takes a copy: a refused one leaves the dialog's configuration for another try.
    auto conf = std::make_unique<TFRConfiguration>();
    conf->Name = name;
    conf->GUID = newConf_->GUID;
    conf->ParentGUID = newConf_->ParentGUID;
    conf->Type = type;
    added_ = FormConfManager().AddConfiguration(std::move(conf));
    // Comes only after AddConfiguration has returned. It destroys the object conf_ pointed to, so
    // conf_ is moved to the manager's configuration right after.
    newConf_.reset();
    conf_ = added_;
  } else {
    conf_->Name = name;
    conf_->Type = type;
    FormConfManager().ChangeConfiguration(conf_->GUID);
  }
}

void TConfProps::ModalResultChanging(int32_t& newResult) {
  TKxPropDialog::ModalResultChanging(newResult);
  // A modal dialog is freed by the code that called ShowModal. A modeless one has no such caller,
  // so it releases itself on OK or Cancel; other results leave it open.
  if (!(FormState() & kfsModal) && (newResult == mrOk || newResult == mrCancel)) Release();
}

void TConfProps::FillForms() {
  forms_->BeginUpdate();
  forms_->ClearSelection();
  // The rows go before rows_, because their Data points at the addresses rows_ owns.
  forms_->Items().Clear();
  rows_.clear();
  TFRConfManager* m = GetOMGlobal().FormsConf();
  if (m && conf_ && !IsNew()) {
    std::vector<TOMType*> types;
    for (TOMType* type = nullptr; GetOMGlobal().NextType(type);)
      if (!type->IsDeleted()) types.push_back(type);
    // Sorted by class index, so the list's order does not depend on how the types are enumerated.
    std::sort(types.begin(), types.end(), [](TOMType* a, TOMType* b) { return a->Index < b->Index; });
    for (TOMType* type : types) {
      TFormList list;
      m->ListForms(fdDecl, type->Index, conf_->GUID, list);
      if (list.empty()) continue;
      // Class rows get no Data, which is how SelectedForms tells them from form rows. Classes
      // without forms in this configuration were skipped above.
      auto* classRow = TKxTreeItem::CreateWithText(forms_, "", "");
      ShowEntityOnControl(classRow, type, kShowIcon | kShowCaption);
      for (const TFormListItem& listed : list) {
        const TFormKey place{type->Index, listed.FormGUID};
        auto row = std::make_unique<TFormConfAddr>(place, conf_->GUID);
        auto* formRow = TKxTreeItem::CreateWithText(classRow, "", "");
        // The raw pointer stays valid when the unique_ptr is moved into rows_ below, as the object
        // itself does not move.
        formRow->Data = row.get();
        try {
          if (std::unique_ptr<TFormDecl> decl = LoadFormDecl(conf_->GUID, place)) {
            formRow->SetText(GetFormCaption(type->Index, *decl));
            if (std::unique_ptr<TKxImage> icon = GetFormIcon(*decl)) formRow->GetImageContainer().SetImage(std::move(icon));
          }
        } catch (const EKxException& e) {
          TSysLog::WriteTo(kFormResManLog, e.Message);  // the row shows the GUID; its commands name the error
        }
        // Covers a missing declaration, an empty caption and a failed load alike, so each listed
        // form keeps a row that can be selected.
        if (formRow->Text().empty()) formRow->SetText(GUIDToString(listed.FormGUID));
        rows_.push_back(std::move(row));
      }
    }
  }
  forms_->ExpandAll();
  forms_->EndUpdate();
  UpdateCommands();
}

// The pointers belong to rows_ and last until FillForms or DeleteForms removes them. Selected
// class rows are left out, so selecting only a class gives an empty list.
std::vector<TFormConfAddr*> TConfProps::SelectedForms() const {
  std::vector<TFormConfAddr*> out;
  for (int32_t i = 0; i < forms_->GetSelectedCount(); ++i)
    if (TKxCustomTreeItem* item = forms_->GetSelectedAt(i))
      if (auto* address = dynamic_cast<TFormConfAddr*>(item->Data)) out.push_back(address);
  return out;
}

void TConfProps::UpdateCommands() {
  const bool form = !SelectedForms().empty();
  // Showing opens the form by its address, which is resolved in the current configuration, so
  // another configuration's form cannot be shown this way.
  commands_[cpShow]->SetEnabled(form && IsCurrentConf(conf_));
  commands_[cpHistory]->SetEnabled(form);
  commands_[cpCopy]->SetEnabled(form);
  commands_[cpDelete]->SetEnabled(form);
}

void TConfProps::ShowForm() {
  const std::vector<TFormConfAddr*> selected = SelectedForms();
  if (selected.empty()) return;
  const TOMFormAddr address(selected.front()->Place.IDT, selected.front()->Place.FormGUID);
  if (!GetOMGlobal().GetFormByAddr(address)) RaiseKxError(kFormNotInActiveConf);
  OpenForm(address);
}

void TConfProps::ShowHistory() {
  const std::vector<TFormConfAddr*> selected = SelectedForms();
  if (selected.empty()) return;
  auto* dialog = new TFormHistoryDialog(nullptr);
  try {
    if (platform::TWinControl* host = ParentForDialogs()) dialog->SetParent(host);
    dialog->SetPlacementAnchor(commands_[cpHistory]);
    // The history window is modeless and gets an address of its own, so it does not depend on this
    // dialog's rows_ staying alive.
    dialog->Form = std::make_unique<TFormConfAddr>(selected.front()->Place, conf_->GUID);
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
}

void TConfProps::CopyForms() {
  const std::vector<TFormConfAddr*> selected = SelectedForms();
  if (selected.empty() || !conf_) return;
  TFRConfiguration* dest = ChooseOtherConf();
  if (!dest) return;
  if (IsCurrentConf(dest)) RaiseKxError(kCopyToActiveConf);
  const std::string destGUID = dest->GUID, destName = dest->Name;
  TLongJob job(kCopyFormsJob, kCopyFormsJobCaption, 0, 0, static_cast<int32_t>(selected.size()));
  int32_t copied = 0;
  for (size_t i = 0; i < selected.size(); ++i) {
    const TFormKey place = selected[i]->Place;
    // Equal histories are skipped without a question. An older or conflicting source needs a Yes
    // for that form, and other results are copied at once. With three forms selected, one equal,
    // one conflicting and refused, one with another result, the notice reports 1 copied.
    const int32_t result = CompareFormHistories(conf_->GUID, destGUID, place);
    if (result == hcEqual) continue;
    if (result == hcOlder &&
        !AskResConf(kCopyCaption, Format(kCopyOlderQuestion, {GetFormCaption(conf_->GUID, place)})))
      continue;
    if (result == hcConflict &&
        !AskResConf(kCopyCaption, Format(kCopyConflictQuestion, {GetFormCaption(conf_->GUID, place)})))
      continue;
    CopyForm(conf_->GUID, destGUID, place);
    job.SetProgress(static_cast<int32_t>(i), "");
    ++copied;
  }
  ResConfNotice(Format(kFormsCopiedNotice, {copied, destName}), kCopyFormsJobCaption);
}

void TConfProps::DeleteForms() {
  const std::vector<TFormConfAddr*> selected = SelectedForms();
  if (selected.empty() || !conf_) return;
  if (!AskResConf(kRemoveFromConfCaption, Format(kDeleteFormsQuestion, {static_cast<int32_t>(selected.size())})))
    return;
  TLongJob job(kDeleteFormsJob, kDeleteFormsJobCaption, 0, 0, static_cast<int32_t>(selected.size()));
  int32_t deleted = 0;
  // The selected pointers refer into rows_, but each entry is erased only in its own turn, so
  // those still to come stay valid.
  for (size_t i = 0; i < selected.size(); ++i) {
    TFormConfAddr* address = selected[i];
    // Done before the row is removed: if it throws, the list still shows the form.
    DeleteForm(conf_->GUID, address->Place);
    TKxCustomTreeItem* row = nullptr;
    for (TKxCustomTreeItem* item : forms_->GetAllItems())
      if (item->Data == address) row = item;
    if (row) {
      // The parent is read before the row is deleted, and goes too once it is empty. With both
      // forms of a class selected, the first deletion leaves a count of 1 and the class row stays;
      // the second leaves 0 and removes it.
      TKxCustomTreeItem* classRow = row->GetParentItem();
      delete row;
      if (classRow && classRow->GetCount() == 0) delete classRow;
    }
    // Last, because the row's Data pointed to this address, and address itself dangles from here
    // on.
    std::erase_if(rows_, [address](const std::unique_ptr<TFormConfAddr>& r) { return r.get() == address; });
    job.SetProgress(static_cast<int32_t>(i), "");
    ++deleted;
  }
  UpdateCommands();
  ResConfNotice(Format(kFormsDeletedNotice, {deleted}), kDeleteFormsJobCaption);
}

void TConfProps::PackStore() {
  if (!conf_ || !conf_->Store) return;
  TFRStoreGPSS& store = *conf_->Store;
  // The store is closed before each size is taken, so both figures are measured in the same state.
  store.CloseStore();
  const int64_t before = ConfStoreFileSize(*conf_);
  store.PackStore();
  store.CloseStore();
  const int64_t after = ConfStoreFileSize(*conf_);
  // The difference is shown in units of 1024 bytes: 51200 before and 20480 after gives 30.0.
  ResConfNotice(Format(kStoreShrankNotice, {static_cast<double>(before - after) / 1024.0}), kPackStoreCaption);
}

// =============================================================================================
// TConfSelectDialog

TConfSelectDialog::TConfSelectDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kConfSelectCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("view");
  SetButtons(dbOk | dbCancel);
  SetBounds(0, 0, 360, 400);
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  tree_ = AddCaptionedControl<TFormConfsTree>("", 0);
  SetCurrentLayout(saved);
  // Double click and Enter go through the same OK action that UpdateOk enables or disables,
  // instead of closing the dialog by themselves.
  tree_->DblClickAction = DialogAction(daOk);
  tree_->EnterAction = DialogAction(daOk);
  tree_->OnChange = [this](TObject*) { UpdateOk(); };
  StateControls.push_back(tree_);
  AssignActiveControl(tree_);
}

TConfSelectDialog::~TConfSelectDialog() { tree_->OnChange = nullptr; }

void TConfSelectDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  FillConfsTree(*tree_);
  UpdateOk();
}

TFRConfiguration* TConfSelectDialog::SelectedConf() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? dynamic_cast<TFRConfiguration*>(item->Data) : nullptr;
}

// The current configuration stays visible in the tree but cannot be confirmed, because the
// commands that use this dialog write into the chosen one.
void TConfSelectDialog::UpdateOk() {
  TFRConfiguration* conf = SelectedConf();
  DialogAction(daOk)->SetEnabled(conf && !IsCurrentConf(conf));
}

// =============================================================================================
// TFormHistoryDialog

TFormHistoryDialog::TFormHistoryDialog(platform::TComponent* owner) : TKxCustomListDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kFormHistoryCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("types\\date");
  SetButtons(0);
  SetBounds(0, 0, 380, 360);
  ToolBar()->SetVisible(false);
  TKxTree* tree = Tree();
  // The column order is tied to FillHistory, where the row's own text is the date and item value 1
  // is the author.
  tree->AddColumn(kHistoryDateColumn, "types\\date", 150);
  tree->AddColumn(kHistoryAuthorColumn, "accessuser", 200);
  tree->SetHeaderVisible(true);
  tree->SetFlatListLook();
}

TFormHistoryDialog::~TFormHistoryDialog() = default;

void TFormHistoryDialog::FirstShow() {
  TKxCustomListDialog::FirstShow();
  FillHistory();
}

void TFormHistoryDialog::FillHistory() {
  TKxTree* tree = Tree();
  tree->BeginUpdate();
  tree->Items().Clear();
  // Ends the update on each way out, including the early returns below and exceptions; without it
  // the tree would remain in its update state.
  struct TEnd {
    TKxTree* t;
    ~TEnd() { t->EndUpdate(); }
  } end{tree};
  // With no form set, or no history found, the list is left empty.
  if (!Form) return;
  std::unique_ptr<TFormHistory> history = LoadFormHistory(Form->ConfGUID, Form->Place);
  if (!history) return;
  for (const TFormHistoryRec& entry : history->Items) {
    auto* row = TKxTreeItem::CreateWithText(tree, "", platform::GeneralDateTimeText(entry.Date));
    row->GetItemValue(1).Text().SetText(entry.User);
  }
}

// ---- the plugin's window (defined here, beside the dialog it makes)

TResConfDialog* TResConfPlugin::OpenEditor() {
  // There is at most one editor window: a second call returns the one already open. Null means
  // there is no session.
  if (dialog_) return dialog_;
  TClientApplication* app = ClientApplication();
  TClientSession* session = ResConfSession();
  if (!session) return nullptr;
  auto* dialog = new TResConfDialog(nullptr);
  try {
    if (platform::TWinControl* parent = DesktopDialogParent(app)) dialog->SetParent(parent);
    if (editor_->InvokingControl()) dialog->SetPlacementAnchor(editor_->InvokingControl());
    // Stored and watched before Show, so the plugin already knows the window if showing it fails
    // and it is freed below. The command is disabled as well while the window opens.
    dialog_ = dialog;
    dialogComponent_ = dialog;
    FreeNotification(dialog);
    editor_->SetEnabled(false);
    dialog->Show();
  } catch (...) {
    dialog->Free();
    throw;
  }
  return dialog;
}

}  // namespace kx
