/*
 * Implements a form button that runs a stored list of recalculations, together with the page and
 * dialog that edit the list and the design action that places the button. The button owns the
 * list; the page works on a copy of it and gives a fresh copy back on apply, and the dialog edits
 * a single option through its own copy of the attribute address. A click walks the list in order,
 * resolves each directory index to a client data source and asks it to recalculate. Raw pointers
 * tie page rows to options in the working copy, so rows have to go before their options do.
 */
#include "plugins/recalc_button.h"

#include <utility>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "dataparts/dp_attr_pages.h"
#include "foundation/errors.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "platform/ui/application.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "values/component_saver.h"

namespace kx {
namespace {

// Entity kinds of the place action: execution (2) only.
constexpr uint8_t kRecalcActionKinds = 1 << 2;

// A caption that cannot be had (an address the model does not know) is shown empty, never stops the page.
std::string CaptionOrEmpty(const TObject* entity) {
  if (!entity) return {};
  try {
    return GetEntityCaption(entity);
  } catch (const EKxException& e) {
    // The page shows the same empty caption for a missing entity and for a failed lookup; the log
    // is where the two can be told apart.
    TSysLog::WriteTo(kRecalcChannel, e.what());
    return {};
  }
}

// Every holder owns its address through a unique_ptr, so addresses are passed on as copies. Null
// in gives null out, which lets "no address" travel through Assign, SetOption and Apply without
// special cases.
std::unique_ptr<TOMAttrAddr> CopyAddr(const TOMAttrAddr* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMAttrAddr>();
  copy->Assign(*address);
  return copy;
}

// The page's commands over its list: a toolbar above it and the same in a popup menu (a right click).
void AddListCommands(TKxPropPanelCustom& page, TKxTree& list, const std::vector<TKxAction*>& actions) {
  auto* bar = new TKxToolBar(&page);
  bar->SetParent(&page);
  // The bar ends at 8 + 28 = 36, so the list has to start below that; the options page puts its
  // list at 40.
  bar->SetBounds(list.Left(), 8, list.Width(), 28);
  auto* menu = new TKxPopupMenu(&page);
  for (TKxAction* action : actions) {
    bar->AddActionButton(action);
    TKxMenuItem::CreateForAction(menu, action);
  }
  // The handler keeps a reference to the list and a bare pointer to the menu, so both must live as
  // long as the list can deliver mouse events.
  list.OnMouseUp = [&list, menu](TObject*, platform::TMouseButton button, TShiftState, int x, int y) {
    if (button != platform::mbRight) return;
    // The mouse position arrives relative to the list, while the popup is opened at a screen
    // position.
    const TPoint at = list.ClientToScreen(TPoint{x, y});
    menu->Popup(at.X, at.Y);
  };
}

}  // namespace

std::string_view RecalcKindText(int32_t kind) {
  switch (kind) {
    case 0: return "Реинициализация"_cp;
    case 1: return "Пересчет одиночного значния"_cp;
    case 2: return "Пересчет списка значений"_cp;
    default: return {};
  }
}

// ---- TRecalcOption ----

TRecalcOption::TRecalcOption() = default;
// Defined here because the header only forward-declares TOMAttrAddr, and the unique_ptr needs the
// complete type to delete it.
TRecalcOption::~TRecalcOption() = default;

void TRecalcOption::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

// Also called without an address. Callers dereference AttrAddr() after a true result, so the check
// has to answer false for null.
bool TRecalcOption::HasValidAttr() const { return IsValidOMAddr(attr_.get()); }

void TRecalcOption::SaveTo(TObjMaker& record) const {
  record.SetInt(1, Kind);
  record.SetInt(2, DSIndex);
  // Only a null address leaves field 3 out; one that is present but not valid is still written.
  if (attr_) record.SetCell(3, TCustomValue::SaveToCell(attr_.get()));
}

void TRecalcOption::LoadFrom(TObjMaker& record) {
  const TCell* kind = record.FindCell(1);
  const TCell* index = record.FindCell(2);
  // Both numbers are checked before any member is changed, so a damaged record leaves the option
  // as it was.
  if (!kind || GetCellType(kind) != CELL_INT || !index || GetCellType(index) != CELL_INT)
    RaiseKxError(kStoredListDamaged);
  const int32_t kindValue = record.GetInt(1);
  Kind = static_cast<uint8_t>(kindValue);
  DSIndex = record.GetInt(2);
  // Cleared first, so an option that is loaded again does not keep its former address when the
  // record has no field 3.
  attr_.reset();
  if (const TCell* cell = record.FindCell(3)) {
    // A damaged address is no address: the option stays in the list but is not valid.
    try {
      attr_ = TCustomValue::CreateFromCell<TOMAttrAddr>(cell);
    } catch (const EKxException& e) {
      TSysLog::WriteTo(kRecalcChannel, e.what());
      attr_.reset();
    }
  }
}

void TRecalcOption::Assign(const TStoredListItem& source) {
  const auto* other = dynamic_cast<const TRecalcOption*>(&source);
  if (!other || other == this) return;
  Kind = other->Kind;
  DSIndex = other->DSIndex;
  attr_ = CopyAddr(other->attr_.get());
}

// Copies through Assign, so a member added to the option has to be added there, as well as in
// SaveTo and LoadFrom.
std::unique_ptr<TStoredListItem> TRecalcOption::Clone() const {
  auto copy = std::make_unique<TRecalcOption>();
  copy->Assign(*this);
  return copy;
}

// The property page uses this in both directions, on loading and on applying, so that page and
// button each own a list object.
std::unique_ptr<TRecalcOptions> TRecalcOptions::Copy() const {
  auto copy = std::make_unique<TRecalcOptions>();
  copy->Assign(*this);
  return copy;
}

// ---- TRecalcButton ----

TRecalcButton::TRecalcButton(platform::TComponent* owner) : TDActionButton(owner) {}
TRecalcButton::~TRecalcButton() = default;

void TRecalcButton::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDActionButton::GetPropPanelClasses(list);
  list.push_back(&TRecalcPropPanel::StaticClass());
}

void TRecalcButton::CreateControl() {
  TDActionButton::CreateControl();
  if (TKxButton* control = Button()) {
    control->Image().SetImageAddr(kRecalcButtonImage);
    control->Text().SetText(kRecalcButtonText);
  }
}

void TRecalcButton::LoadFromMaker(TObjMaker& record) {
  TDActionButton::LoadFromMaker(record);
  const TCell* cell = TComponentSaver::FindValue(record, kKeyRecalcOptions);
  // A record without the key leaves the present list alone, unlike an unreadable value, which
  // drops it.
  if (!cell) return;
  // Read into a separate list, so a failure halfway never leaves the button with part of the
  // options.
  auto loaded = std::make_unique<TRecalcOptions>();
  try {
    loaded->LoadFromCell(cell);
  } catch (const EKxException& e) {
    MarkLoadError(e.what());  // the button keeps no options
    options_.reset();
    return;
  }
  options_ = std::move(loaded);
}

void TRecalcButton::SaveToMaker(TObjMaker& record) {
  TDActionButton::SaveToMaker(record);
  if (options_) TComponentSaver::StoreValue(record, kKeyRecalcOptions, options_->SaveToCell());
}

void TRecalcButton::Execute() {
  // The base action runs on every click, also when the check below ends the method.
  TDActionButton::Execute();
  if (!InRunModeNow() || !options_) return;
  TDSDirectory* directory = GetDirectory();
  // The group is looked for in three places: the session, then the button's own data source, then
  // the first data source the loop resolves. It is declared outside the lambda because the reset
  // after the loop needs it.
  TDSClGroup* group = nullptr;
  if (auto* session = dynamic_cast<TClientSession*>(GetSession())) group = session->GetDSGroup();
  if (!group)
    if (auto* own = dynamic_cast<TClDataSource*>(GetDataSource())) group = own->ClGroup();
  // The job lasts as long as the loop, however the loop is left.
  const auto runOptions = [&] {
    TLongJob job(kRecalcButtonJobID, kRecalcButtonJobCaption, 2, 0, 0);
    // With options on indexes 3, 7 and 2, where 7 has no data source, 3 is recalculated, 7 is
    // logged and skipped, 2 is recalculated, and a single group reset follows.
    for (int32_t i = 0; i < options_->Count(); ++i) {
      TRecalcOption* option = options_->Option(i);
      // Tested before the data source is looked up, so an option that lacks both a valid address
      // and a data source raises instead of being skipped.
      if (!option->HasValidAttr()) RaiseKxError(kRecalcBadAttr);
      // A data source of another class than TClDataSource counts as missing, and without a
      // directory every option does.
      auto* dataSource =
          directory ? dynamic_cast<TClDataSource*>(directory->GetDataSource(option->DSIndex)) : nullptr;
      if (!dataSource) {
        TSysLog::WriteTo(kRecalcChannel, kRecalcMissingDataSource);
        continue;
      }
      if (!group) group = dataSource->ClGroup();
      // The open edit is ended before the request, so the recalculation does not start while the
      // data source is still being modified.
      if (dataSource->IsModifying()) dataSource->EndModify(true, false);
      dataSource->Recalculate(option->Kind, *option->AttrAddr());
    }
  };
  runOptions();
  // Reached only when the loop ends normally, and by then the long job has ended with the lambda's
  // scope. The group is still null if neither the session, the button nor any option supplied one.
  if (group) group->ResetAll();
}

// ---- TRecalcPropPanel ----

TRecalcPropPanel::TOptionEditor& TRecalcPropPanel::OptionEditor() {
  // One editor shared by all pages, made on the first call. The caller gets a reference, so
  // assigning to it replaces the dialog for every page; AddOption treats an empty function as a
  // cancel.
  static TOptionEditor editor = [](TRecalcOption& option, TDSDirectory* directory) {
    auto* dialog = new TRecalcOptionDialog(nullptr);
    // The dialog has no owner, so this guard frees it on every way out, including an exception
    // from SetOption or ShowModal. The result is compared with mrOk before the guard runs.
    struct TFree {
      TRecalcOptionDialog* d;
      ~TFree() { d->Free(); }
    } freeAtEnd{dialog};
    dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
    dialog->SetOption(&option, directory);
    return dialog->ShowModal() == mrOk;
  };
  return editor;
}

TRecalcPropPanel::TRecalcPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kRecalcPageCaption);
  ImageAddr = std::string(kRecalcButtonImage);
  list_ = new TKxTree(this);
  list_->SetParent(this);
  list_->SetBounds(8, 40, 420, 240);
  list_->SetFlatListLook();
  list_->SetHeaderVisible(true);
  // The order is fixed by ShowOption: the kind is the row's own text, and the other three columns
  // are item values 1, 2 and 3.
  for (std::string_view caption : {kRecalcColumnKind, kRecalcColumnDataSource, kRecalcColumnAttr, kRecalcColumnValueType})
    list_->AddColumn(caption, "", 100);
  add_ = TKxAction::CreateWithShortCut(this, kRecalcAddCaption, "add", platform::scNone, [this](TObject*) { AddOption(); });
  delete_ =
      TKxAction::CreateWithShortCut(this, kRecalcDeleteCaption, "delete", platform::scNone, [this](TObject*) { DeleteOption(); });
  AddListCommands(*this, *list_, {add_, delete_});
  // Connected after both actions exist, because UpdateActions uses them without a null check.
  list_->OnChange = [this](TObject*) { UpdateActions(); };
  UpdateActions();
}

TRecalcPropPanel::~TRecalcPropPanel() = default;

void TRecalcPropPanel::ShowOption(TKxTreeItem* item, TRecalcOption* option) {
  // The row borrows the option, which the working copy owns; DeleteOption reads this pointer back
  // to know what to remove.
  item->Data = option;
  item->SetText(RecalcKindText(option->Kind));
  // The index may point to nothing, for example after the data source was taken off the form; the
  // row then shows an empty caption and the option stays in the list.
  TCustomDataSource* dataSource = directory_ ? directory_->GetDataSource(option->DSIndex) : nullptr;
  item->GetItemValue(1).Text().SetText(CaptionOrEmpty(dataSource));
  const TOMAttrAddr* attr = option->AttrAddr();
  const bool valid = option->HasValidAttr();
  item->GetItemValue(2).Text().SetText(valid ? CaptionOrEmpty(attr) : std::string());
  // Only a valid address is looked up in the model. If the model finds no attribute, or one
  // without a value type, the last column stays empty.
  TOMAttr* omAttr = valid ? GetOMGlobal().GetAttrByAddr(*attr) : nullptr;
  item->GetItemValue(3).Text().SetText(omAttr && omAttr->ValueType ? CaptionOrEmpty(omAttr->ValueType) : std::string());
}

void TRecalcPropPanel::LoadValues() {
  TSEPropPanel::LoadValues();
  // The old rows hold pointers into the old working copy, so they are removed before it is
  // replaced below.
  list_->Items().Clear();
  TRecalcButton* button = Button();
  directory_ = button ? button->GetDirectory() : nullptr;
  working_ = button && button->Options() ? button->Options()->Copy() : std::make_unique<TRecalcOptions>();
  for (int32_t i = 0; i < working_->Count(); ++i)
    ShowOption(TKxTreeItem::CreateWithText(list_, "", ""), working_->Option(i));
  UpdateActions();
}

void TRecalcPropPanel::ApplyChanges() {
  TSEPropPanel::ApplyChanges();
  // A copy is given away rather than the working list itself, since the rows still point into that
  // list and editing may go on after applying.
  if (TRecalcButton* button = Button(); button && working_) button->SetOptions(working_->Copy());
}

void TRecalcPropPanel::AddOption() {
  if (!working_) working_ = std::make_unique<TRecalcOptions>();
  auto option = std::make_unique<TRecalcOption>();
  TRecalcButton* button = Button();
  // Without a data source on the button the index stays 0, which matches no entry because
  // directory indexes start at 1.
  if (button && button->GetDataSource()) option->DSIndex = button->GetDataSource()->GetDirectoryIndex();
  if (!OptionEditor() || !OptionEditor()(*option, directory_)) return;  // cancelled: the option goes
  // Taken before the move, which leaves the local unique_ptr empty; the row needs the pointer
  // afterwards.
  TRecalcOption* added = option.get();
  working_->Add(std::move(option));
  TKxTreeItem* item = TKxTreeItem::CreateWithText(list_, "", "");
  ShowOption(item, added);
  list_->SelectItem(item);
  UpdateActions();
}

void TRecalcPropPanel::DeleteOption() {
  auto* item = dynamic_cast<TKxTreeItem*>(list_->GetSelectedItem());
  if (!item || !working_) return;
  auto* option = static_cast<TRecalcOption*>(item->Data);
  // The row is detached and deleted before the option leaves the list, so no row is left pointing
  // at a removed option.
  item->Data = nullptr;
  delete item;
  working_->Remove(option);
  UpdateActions();
}

void TRecalcPropPanel::UpdateActions() {
  add_->SetEnabled(true);
  delete_->SetEnabled(list_->GetSelectedItem() != nullptr);
}

// ---- TRecalcOptionDialog ----

TRecalcOptionDialog::TRecalcOptionDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kRecalcDialogCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kRecalcButtonImage);
  SetButtons(dbOk | dbCancel);
  SetBounds(0, 0, 420, 230);
  MakeCaptionLabel(this, ClientPanel(), kRecalcColumnKind, 8, 8, 380, 18);
  kind_ = new TKxComboBox(this);
  kind_->SetParent(ClientPanel());
  kind_->SetBounds(8, 26, 380, 22);
  // Each entry carries the kind number as its data; SetOption selects by that number and Apply
  // reads it back, so the texts play no part in what is stored.
  for (int32_t k = 0; k <= 2; ++k) kind_->AddItem(RecalcKindText(k), "", k);
  MakeCaptionLabel(this, ClientPanel(), kRecalcColumnDataSource, 8, 52, 380, 18);
  source_ = new TKxComboBox(this);
  source_->SetParent(ClientPanel());
  source_->SetBounds(8, 70, 380, 22);
  attrEdit_ = MakeAttrChooser(ClientPanel(), kRecalcColumnAttr, 96, [this] { ChooseAttribute(); });
  // The handlers are set once the attribute field exists, because a change leads to ShowAttr,
  // which writes to that field.
  kind_->OnChange = [this](TObject*) { KindOrSourceChanged(); };
  source_->OnChange = [this](TObject*) { KindOrSourceChanged(); };
  UpdateOk();
}

TRecalcOptionDialog::~TRecalcOptionDialog() = default;

void TRecalcOptionDialog::SetOption(TRecalcOption* option, TDSDirectory* directory) {
  option_ = option;
  directory_ = directory;
  // Selecting entries below can trigger the change handlers, which would clear the attribute; the
  // flag makes them do nothing until both combos are filled.
  filling_ = true;
  source_->Clear();
  indexes_.clear();
  if (directory_)
    for (int32_t i = 1; i <= directory_->GetCount(); ++i)
      if (TCustomDataSource* ds = directory_->GetDataSource(i)) {
        // Empty directory slots are skipped, so an entry's position is not its index. If slots 1
        // and 3 are filled and 2 is empty, the second entry carries 3, and that number is what
        // selection and Apply use.
        source_->AddItem(CaptionOrEmpty(ds), "", i);
        indexes_.push_back(i);
      }
  if (option_) {
    source_->SelectByData(option_->DSIndex);
    kind_->SelectByData(option_->Kind);
  }
  filling_ = false;
  // The dialog works on its own copy of the address, so the option is not touched before Apply. It
  // is shown last, after the combos have settled.
  ShowAttr(option_ ? CopyAddr(option_->AttrAddr()) : nullptr);
}

TCustomDataSource* TRecalcOptionDialog::SelectedSource() const {
  TKxComboItem* item = source_->SelectedItem();
  return item && directory_ ? directory_->GetDataSource(static_cast<int32_t>(item->IntData)) : nullptr;
}

void TRecalcOptionDialog::KindOrSourceChanged() {
  // The attribute was picked from the class of the data source selected at the time, so after a
  // switch it may not belong to the new class.
  if (!filling_) ShowAttr(nullptr);
}

void TRecalcOptionDialog::ShowAttr(std::unique_ptr<TOMAttrAddr> address) {
  // Stored first, as the text and the OK state are both worked out from it. An address that is not
  // valid is kept but shown as empty text, and OK stays disabled.
  attr_ = std::move(address);
  attrEdit_->SetTextSilently(IsValidOMAddr(attr_.get()) ? AttrAddrToText(*attr_) : std::string());
  UpdateOk();
}

void TRecalcOptionDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(IsValidOMAddr(attr_.get()));
}

void TRecalcOptionDialog::ChooseAttribute() {
  TCustomDataSource* dataSource = SelectedSource();
  const TOMTypeAddr* classAddr = dataSource ? dataSource->GetClassAddr() : nullptr;
  // Raised when no data source is selected as well as when the selected one has no valid class, as
  // the chooser needs a class to start from.
  if (!classAddr || !classAddr->IsValid()) RaiseKxError(kAttrPageNoClass);
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs) return;
  TSelectEntityRequest request;
  request.RootAddr = classAddr;
  request.FilterFlags = kRecalcAttrFilter;
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectEntity(request);
  // A null result or an address of another kind leaves the attribute shown before in place.
  if (auto* attribute = dynamic_cast<TOMAttrAddr*>(chosen.get())) ShowAttr(CopyAddr(attribute));
}

void TRecalcOptionDialog::Apply() {
  TKxPropDialog::Apply();
  if (!option_) return;
  // A combo without a selection leaves its field of the option unchanged, while the attribute is
  // always overwritten, with null if none is shown.
  if (TKxComboItem* item = source_->SelectedItem()) option_->DSIndex = static_cast<int32_t>(item->IntData);
  if (TKxComboItem* item = kind_->SelectedItem()) option_->Kind = static_cast<uint8_t>(item->IntData);
  option_->SetAttrAddr(CopyAddr(attr_.get()));
}

// ---- the plugin and the mapper ----

TRecalcPlugin::TRecalcPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kRecalcPluginCaption);
  Description = std::string(kRecalcPluginDescription);
  Group = std::string(kRecalcPluginGroup);
  ImageName = std::string(kRecalcPluginImage);
  place_ = TDesignAction::CreateNamed(
      this, kRecalcActionKinds, kPlaceRecalcActionName, kPlaceRecalcActionCaption, std::string_view(),
      kRecalcButtonImage,
      [this](TObject*) {
        // The session is looked up at each click rather than kept, and without a client session
        // the action does nothing.
        auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
        if (session) PlaceButton(*session, session->GetSelectedDataSource());
      },
      0);
}

void TRecalcPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // The action itself is made once in the constructor; here it is only handed to the session,
  // provided that is a client session.
  if (session) session->AddAction(place_);
}

TRecalcButton* TRecalcPlugin::PlaceButton(IEntitySession& session, TCustomDataSource* dataSource) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  // The selected entity is the owner as well as the parent, so it must be known before the button
  // is made.
  auto* button = new TRecalcButton(parent);
  PlaceNewEntity(
      *button, selection.ControlPoint,
      [&] {
        // The parent, session and data source are set before BuildControl, so the control is built
        // on a button that already has its surroundings.
        button->SetParentEntity(parent);
        button->SetSession(&session);
        button->SetDataSource(dataSource);
        button->BuildControl();
      },
      false);
  return button;
}

void TRecalcActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  // Without a selection the value is 0 and the action is denied; an execution entity that reports
  // 0 is denied too, while 1 and 2 are accepted. Both branches set the action, so nothing carries
  // over from an earlier selection.
  const int32_t container = entity ? entity->IsContainer() : 0;
  if (entity && GetEntityKind(entity) == 2 && (container == 1 || container == 2))
    AllowAction(kPlaceRecalcActionName);
  else
    DenyAction(kPlaceRecalcActionName);
}

void RegisterRecalcButton() {
  TClassList& entities = EntityClassList();
  if (!entities.FindClassOrNil(TRecalcButton::StaticClass().Name())) entities.RegisterClass(TRecalcButton::StaticClass());
  // The plugin class is added only when its list is started; a later call can still add it, since
  // each class is looked up by name first.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TRecalcPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TRecalcPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TRecalcActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TRecalcActionMapper::StaticClass());
}

}  // namespace kx
