/*
 * Implements a form field whose value is a drawn map: a page of elements made from templates in a
 * resource form. ValueChanged rebuilds the page from the stored value and then reads the data its
 * elements show, while SaveState turns the page back into a value. The field is either locked for
 * viewing or open for layout; after locked_ changes, UpdateLook and then UpdateActions carry the
 * new state to the page, its items and the actions. Adding an element with one slot starts an
 * object choice that fills the waiting element and places another until the choice ends.
 */
#include "reports/dmap.h"

#include <algorithm>

#include "objmodel/meta_constructor.h"
#include "controls/dialogs.h"
#include "controls/file_open_dialog.h"
#include "controls/kx_form.h"
#include "controls/kx_menu.h"
#include "foundation/class_registry.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "platform/ui/actions.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_types.h"
#include "scenario/cl_data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/client_application.h"
#include "scenario/client_session.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "scenario/selection_setting.h"
#include "scenario/setting_structs.h"
#include "values/component_saver.h"
#include "values/path_atoms.h"
#include "values/kx_image.h"
#include "reports/dmap_dialogs.h"
#include "engine/data_engine.h"

namespace kx {

namespace {

constexpr std::string_view kKeyProps = "Props";
// LoadFromMaker and SaveToMaker share this field number inside the "Props" object; changing it
// would leave the addresses in saved forms unread.
constexpr uint32_t kPropsFormAddrField = 2;
constexpr uint32_t kMapPanelOptions = 0xA8;
// Where a new element may go: client pixels kept within this distance of the origin, and the grid places
// tried past the first before an element is left where the grid put it.
constexpr int64_t kMaxMapPlace = 1000000;
constexpr int64_t kMaxMapPlaceTries = 4096;

void LogMap(std::string_view text) { TSysLog::WriteTo(kDMapChannel, text); }

// A missing cell, a cell of another type and one shorter than 4 bytes all count as 0, and 0 gives
// the fallback. A stored 0 is therefore never returned as such: a saved Width of 0 comes back as
// 20. Negative numbers pass through unchanged.
int32_t ReadGridValue(TConfigStore& store, std::string_view key, int32_t fallback) {
  const TCell* cell = store.ReadValue(key);
  const int32_t value = cell && GetCellType(cell) == CELL_INT && GetCellDataSize(cell) >= 4 ? ReadIntCell(cell) : 0;
  return value != 0 ? value : fallback;
}

}  // namespace

// ---- TMapTypePlugin ----

void TMapTypePlugin::BindType(TOMMetaConstructor& constructor, bool noCreate) {
  TDeclaration* declaration = constructor.CurrentDeclaration();
  if (!declaration) return;
  const TType* ancestor = declaration->Types().FindByGUID(kExternalValueTypeGUID);
  TType* type = FindOrCreateType(constructor, noCreate, ancestor, kMapTypeGUID, kMapTypeName);
  // AcceptsValue reads this global identifier, where 0 means that the type is not bound and no
  // value is accepted.
  if (constructor.CurrentDeclaration()) DMapTypeIDT() = type ? type->IDT : 0;
}

// ---- TPutElemParams ----

void TPutElemParams::Load() {
  try {
    TConfigStore store{std::string(kDMapPutElemStore)};
    // Sizes and gaps are in client pixels: PlaceOnGrid adds them to the mouse release point before
    // it converts to page units.
    Width = ReadGridValue(store, "Width", 20);
    Height = ReadGridValue(store, "Height", 20);
    SpaceX = ReadGridValue(store, "SpaceX", 0);
    SpaceY = ReadGridValue(store, "SpaceY", 0);
    CountX = ReadGridValue(store, "CountX", 10);
    CountY = ReadGridValue(store, "CountY", 10);
    CBUseY = ReadGridValue(store, "CBUseY", 0) != 0;
  } catch (const std::exception& e) {
    LogMap(e.what());  // no registry (a test without one): the defaults stay
  }
}

// Writes the same keys that Load reads. A failure is logged instead of thrown because ~TDMap calls
// this, and an exception leaving a destructor would end the program.
void TPutElemParams::Save() const {
  try {
    TConfigStore store{std::string(kDMapPutElemStore)};
    store.WriteValue("Width", MakeIntCell(Width));
    store.WriteValue("Height", MakeIntCell(Height));
    store.WriteValue("SpaceX", MakeIntCell(SpaceX));
    store.WriteValue("SpaceY", MakeIntCell(SpaceY));
    store.WriteValue("CountX", MakeIntCell(CountX));
    store.WriteValue("CountY", MakeIntCell(CountY));
    store.WriteValue("CBUseY", MakeIntCell(CBUseY ? 1 : 0));
  } catch (const std::exception& e) {
    LogMap(e.what());
  }
}

// ---- TDMapProps ----

namespace {

// Tells the settings that their resource form was freed by another owner.
class TDMapFormWatch : public platform::TComponent {
 public:
  // The watch holds a reference to the owner's pointer, not a copy of it, so it can clear that
  // pointer in place and must not outlive the owner.
  explicit TDMapFormWatch(TCustomScenarioEntity*& form) : platform::TComponent(nullptr), form_(form) {}
  void Notification(platform::TComponent* component, platform::TOperation operation) override {
    platform::TComponent::Notification(component, operation);
    // With the pointer cleared, FreeForm finds nothing left to do and the form is not freed a
    // second time.
    if (operation == platform::opRemove && component == form_) form_ = nullptr;
  }

 private:
  TCustomScenarioEntity*& form_;
};

}  // namespace

// The watch is created without an owner component, so the destructor has to free it.
TDMapProps::TDMapProps() : watch_(new TDMapFormWatch(form_)) {}

TDMapProps::~TDMapProps() {
  // The form goes first because FreeForm still uses the watch to cancel its notification.
  FreeForm();
  watch_->Free();
}

// The loader is a static handed out by reference, so replacing it affects the settings of all
// fields. An empty loader turns loading off: SetFormAddr then keeps the address without a form.
TDMapProps::TFormLoader& TDMapProps::FormLoader() {
  static TFormLoader loader = [](const TOMFormAddr& address) -> TCustomScenarioEntity* {
    TClientApplication* application = ClientApplication();
    auto* session = application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
    if (!session) return nullptr;
    TFormLoadParams request;
    // Only the templates are wanted: the tree without controls, so nothing of it shows.
    request.Options |= kFormLoadNoControls;
    // The request takes ownership of its value, so it gets a clone and the caller keeps its
    // address.
    std::unique_ptr<TOMAddr> copy = address.Clone();
    request.SetValue(std::unique_ptr<TCustomValue>(copy.release()));
    return dynamic_cast<TCustomScenarioEntity*>(session->LoadForm(request));
  };
  return loader;
}

void TDMapProps::FreeForm() {
  if (!form_) return;
  // The member is cleared and the notification removed before Free, so the watch does not react to
  // a destruction that starts here.
  TCustomScenarioEntity* form = form_;
  form_ = nullptr;
  watch_->RemoveFreeNotification(form);
  form->Free();
}

// Drops the old form and address first, so null simply clears the settings. The new address is
// kept even when it is invalid or its form fails to load, and SaveToMaker can still write it back.
void TDMapProps::SetFormAddr(const TOMFormAddr* address) {
  FreeForm();
  formAddr_.reset();
  if (!address) return;
  std::unique_ptr<TOMAddr> copy = address->Clone();
  formAddr_.reset(static_cast<TOMFormAddr*>(copy.release()));
  if (!formAddr_->IsValid() || !FormLoader()) return;
  try {
    form_ = FormLoader()(*formAddr_);
  } catch (const std::exception& e) {
    LogMap(e.what());
    form_ = nullptr;
  }
  // From here on another owner may free the form: the watch then sets form_ to null.
  if (form_) watch_->FreeNotification(form_);
}

TCustomDMapAttr* TDMapProps::FindTemplate(const std::string& guid) const {
  // An empty guid never matches, so a template that has no guid itself cannot be picked by
  // accident.
  if (guid.empty()) return nullptr;
  for (TCustomDMapAttr* element : TemplatesOf(form_))
    if (element->Guid() == guid) return element;
  return nullptr;
}

// ---- TDMap ----

TDMap::TDMap(platform::TComponent* owner) : TEditableDataFieldCustom(owner) {
  // Grid parameters are read when a field is created and written when it is destroyed, so with
  // several fields alive the last one destroyed decides what stays stored.
  grid_.Load();
  MakeActions();
}

TDMap::~TDMap() {
  grid_.Save();
  choicePoints_.clear();
  if (choiceSetting_) {
    // Disconnected before the deletion, so that no result can reach a field that is already being
    // destroyed.
    Connections()->Disconnect(choiceSetting_->OnResult());
    delete choiceSetting_;
    choiceSetting_ = nullptr;
  }
}

void TDMap::MakeActions() {
  struct TActionRow {
    std::string_view Caption, Image;
    std::function<void()> Handler;
  };
  // The order of the rows matters: BuildPopup takes the first five by index, and UpdateActions
  // treats index 0, the start of the layout, apart from the rest.
  const TActionRow rows[] = {
      {"Начать компоновку"_cp, "edit", [this] { StartLayout(); }},
      {"Добавить элемент"_cp, "add", [this] { AddElement(); }},
      {"Удалить элемент"_cp, "delete", [this] { DeleteElements(); }},
      {"Визуальные свойства"_cp, "view", [this] { EditVisualProps(); }},
      {"Выбрать данные"_cp, "view", [this] { ChooseData(); }},
      {"Свойства схемы"_cp, "view", [this] { EditMapProps(); }},
      {"Выгрузить схему в файл"_cp, "filesave", [this] { ExportLayout(); }},
      {"Загрузить схему из файла"_cp, "fileopen", [this] { ImportLayout(); }},
      {"Сохранить состояние"_cp, "filesave", [this] { SaveState(); }},
      {"Вернуться к сохранённому состоянию"_cp, "arrows\\reference", [this] { RestoreState(); }},
      {"Завершить компоновку и сохранить состояние"_cp, "res>ok", [this] { FinishLayout(); }},
  };
  for (const TActionRow& row : rows) {
    // The handler is copied because the rows are local to this method while the actions live on
    // and call it later.
    std::function<void()> handler = row.Handler;
    actions_.push_back(TKxAction::CreateWithShortCut(this, row.Caption, row.Image, 0, [handler](TObject*) { handler(); }));
  }
}

void TDMap::BuildPopup() {
  // The menu belongs to the page, so DestroyControl only forgets popup_ and lets it go together
  // with the page.
  popup_ = new TKxPopupMenu(page_);
  TKxMenuItem::CreateHeader(popup_, "Действия"_cp);
  for (int i = 0; i < 5; ++i) TKxMenuItem::CreateForAction(popup_, actions_[static_cast<size_t>(i)]);
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, MapPropsAction());
  TKxMenuItem* state = TKxMenuItem::CreateWithImageName(popup_, nullptr, "Состояние"_cp, "ksirtet");
  TKxMenuItem::CreateForAction(state, ExportAction());
  TKxMenuItem::CreateForAction(state, ImportAction());
  TKxMenuItem::CreateSeparator(state);
  TKxMenuItem::CreateForAction(state, SaveStateAction());
  TKxMenuItem::CreateForAction(state, RestoreStateAction());
  TKxMenuItem::CreateSeparator(popup_);
  TKxMenuItem::CreateForAction(popup_, FinishLayoutAction());
  // Visibility depends on the selection and on unsaved changes, so it is worked out each time the
  // menu opens.
  popup_->OnPopup = [this](TObject*) { MenuPopup(); };
}

// Accepts the map type itself or a type that inherits from it. While the map type is unbound
// (identifier 0) nothing is accepted.
bool TDMap::AcceptsValue(const TValueDescriptor& descriptor) const {
  const TType* type = descriptor.Type;
  const int32_t map = DMapTypeIDT();
  if (!type || map == 0) return false;
  if (type->IDT == map) return true;
  TDeclaration* declaration = GetOMGlobal().Declaration();
  // The identifier doubles as an index into the declaration's types; with 50 types, an identifier
  // of 51 is refused here before the lookup.
  if (!declaration || map > declaration->Types().GetCount()) return false;
  return type->InheritsFrom(declaration->Types().GetType(map));
}

bool TDMap::CanPlaceOn(const TCustomScenarioEntity* entity) const {
  if (!entity || GetEntityKind(entity) != 2) return false;
  const int32_t container = entity->IsContainer();
  return container == 1 || container == 2;
}

void TDMap::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  page_ = new TMapCtrl(this);
  page_->SetVisible(false);
  page_->SetOptions(page_->Options() | kMapPanelOptions);
  page_->SetBounds(0, 0, 100, 100);
  // The first page size is the 100 by 100 pixel control expressed in page units; LoadLayout or the
  // properties dialog may replace it later.
  SetPageSize(page_->ClientToPage(TPoint{page_->Width(), page_->Height()}).X,
              page_->ClientToPage(TPoint{page_->Width(), page_->Height()}).Y);
  if (platform::TWinControl* parent = GetParentClientPanel()) page_->SetParent(parent);
  page_->SetColor(platform::clWhite);
  page_->OnKeyUp = [this](TObject*, uint16_t& key, TShiftState) { PageKeyUp(key); };
  page_->OnMouseDown = [this](TObject*, platform::TMouseButton b, TShiftState, int x, int y) { PageMouseDown(b, x, y); };
  page_->OnMouseUp = [this](TObject*, platform::TMouseButton b, TShiftState, int x, int y) { PageMouseUp(b, x, y); };
  // The menu needs page_ as its owner, and UpdateLook, reached through UpdateView below, attaches
  // the finished menu to the page.
  BuildPopup();
  SetControl(page_);
  // A newly created control starts locked, whatever state the previous one was in. This is set
  // before UpdateActions, which derives the actions and page options from it.
  locked_ = true;
  UpdateActions();
  UpdateView();
}

void TDMap::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  if (page_) {
    TMapCtrl* page = page_;
    // Both pointers are cleared before Free, so a method called while the page is being destroyed
    // sees a field without a page and returns early.
    page_ = nullptr;
    popup_ = nullptr;
    page->Free();
  }
}

void TDMap::LoadFromMaker(TObjMaker& record) {
  TEditableDataFieldCustom::LoadFromMaker(record);
  const TCell* props = TComponentSaver::FindValue(record, kKeyProps);
  // A record without "Props", or with a "Props" object that has no address, leaves the current
  // settings as they are; a value of the wrong type raises.
  if (!props) return;
  if (GetCellType(props) != CELL_OBJECT) RaiseKxError(std::string("Недопустимое значение свойства "_cp) + std::string(kKeyProps));
  // The block's structure is checked before a maker is laid over it and searched for fields.
  CheckObjectBlock(props, GetCellSize(props));
  // The maker wants a non-const cell, but here it serves only to look up a field.
  TObjMaker view(const_cast<PCell>(props), false);
  const TCell* address = view.FindCell(kPropsFormAddrField);
  if (!address) return;
  std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(address);
  auto* form = dynamic_cast<TOMFormAddr*>(value.get());
  if (!form) RaiseKxError(kValueTypeMismatch);
  // SetFormAddr clones the address, so the value created from the cell can be destroyed at the end
  // of this method.
  settings_.SetFormAddr(form);
}

void TDMap::SaveToMaker(TObjMaker& record) {
  TEditableDataFieldCustom::SaveToMaker(record);
  // "Props" is written even without an address, as an object that lacks the address field;
  // LoadFromMaker accepts that form.
  TObjMaker props;
  if (settings_.FormAddr()) props.SetCell(kPropsFormAddrField, TCustomValue::SaveToCell(settings_.FormAddr()));
  TComponentSaver::StoreValue(record, kKeyProps, props.ExtractObject(true));
}

void TDMap::DataSourceChanged(TCustomDataSource* old) {
  TEditableDataFieldCustom::DataSourceChanged(old);
  TCustomDataPart* part = GetDataPart();
  TClDataSource* ds = part ? part->GetDataSource() : nullptr;
  // Only a window size of 0 is raised to 1; a size that is already set stays.
  if (ds && ds->GetWindowSize() == 0) ds->SetWindowSize(1);
}

// The order matters: LoadLayout creates the views, and ReadValues then fills those views. Items on
// the page are replaced from the stored value, so unsaved layout edits are lost, which is what
// RestoreState and the "no" answer in FinishLayout rely on.
void TDMap::ValueChanged() {
  LoadLayout();
  ReadValues();
  UpdateActions();
  if (page_) page_->Invalidate();
}

// UpdateActions runs after UpdateLook because both write rpoNoMouseEdit and the last one wins. In
// run mode UpdateLook clears the bit, and UpdateActions sets it again if the field is locked.
void TDMap::UpdateHint() {
  TEditableDataFieldCustom::UpdateHint();
  UpdateLook();
  UpdateActions();
}

void TDMap::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  UpdateLook();
}

void TDMap::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  list.push_back(&TDMapPropPanel::StaticClass());
}

void TDMap::EditMapProps() {
  if (!page_) return;
  auto* dialog = new TKxPropHostDialog(nullptr);
  // The guard frees the dialog, and with it the panel it owns, on each way out, including an
  // exception from building or showing it.
  struct TFreeDialog {
    TKxPropHostDialog* Dialog;
    ~TFreeDialog() { Dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetName(kDMapUserPropsDialogName);
  dialog->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  dialog->SetPlacementAnchor(MapPropsAction());
  auto* panel = new TDMapUserPropPanel(dialog);
  const TSize size = page_->PageSize();
  // The panel works in client pixels, so the page size is converted here and converted back in
  // ApplyMapProps.
  panel->SetValues(page_->PageToClient(TPoint{size.cx, size.cy}), page_->Background());
  dialog->SetPanel(panel);
  panel->LoadValues();
  // Any answer other than OK leaves the page untouched, since the panel works on its own values.
  if (dialog->ShowModal() != mrOk) return;
  ApplyMapProps(*panel);
}

void TDMap::EditVisualProps() {
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs || !page_ || page_->GetSelectedCount() == 0) return;
  TControlList list;
  for (int32_t i = 0; i < page_->GetSelectedCount(); ++i) list.Items.push_back(page_->GetSelected(i));
  // The editor's control goes with its owner, also when building or showing it raises.
  auto* owner = new platform::TComponent(nullptr);
  struct TFreeOwner {
    platform::TComponent* Owner;
    ~TFreeOwner() { Owner->Free(); }
  } freeOwner{owner};
  std::unique_ptr<IVisualEditor> editor = dialogs->CreateVisualEditor(owner);
  if (!editor) return;
  auto* form = dynamic_cast<TKxCustomForm*>(&editor->Control());
  if (!form) return;
  form->SetParent(platform::Application ? platform::Application->MainForm() : nullptr);
  form->SetPlacementAnchor(VisualPropsAction());
  editor->SetControls(list);
  form->ShowModal();
  // The editor is released while its control still exists; the guard frees the owner, and the
  // control with it, only afterwards.
  editor.reset();
  page_->Invalidate();
}

void TDMap::ApplyMapProps(const TDMapUserPropPanel& panel) {
  if (!page_) return;
  const TPoint size = page_->ClientToPage(panel.Size());
  SetPageSize(size.X, size.Y);
  // The picture belongs to the panel, which goes with the dialog, so the page gets its own clone.
  // A panel without a picture removes the background.
  page_->SetBackground(panel.Picture() ? panel.Picture()->Clone() : nullptr);
  page_->Invalidate();
}

void TDMap::SetPageSize(int32_t width, int32_t height) {
  if (page_) page_->SetMapPageSize(width, height);
}

TSize TDMap::GetPageSize() const { return page_ ? page_->PageSize() : TSize{0, 0}; }

// ---- states ----

void TDMap::SetOwnMouse(bool own) {
  if (!page_) return;
  // An explicit stack walks the page's items and all their descendants without recursion. Each
  // item gets the flag when it is popped and then pushes its children; the order of the visits
  // does not matter.
  std::vector<TKxReportItem*> pending;
  for (int32_t i = 0; i < page_->GetItemCount(); ++i) pending.push_back(page_->GetItem(i));
  while (!pending.empty()) {
    TKxReportItem* item = pending.back();
    pending.pop_back();
    item->OwnMouse = own;
    for (int32_t i = 0; i < item->GetChildCount(); ++i) pending.push_back(item->GetChild(i));
  }
}

void TDMap::UpdateActions() {
  const bool canModify = CanModifyField();
  // Starts at 1 because action 0, the start of the layout, follows the opposite rule: it shows
  // while the field is locked and may be modified.
  for (size_t i = 1; i < actions_.size(); ++i) {
    actions_[i]->SetVisible(!locked_);
    actions_[i]->SetEnabled(!locked_);
  }
  StartLayoutAction()->SetVisible(locked_ && canModify);
  StartLayoutAction()->SetEnabled(locked_ && canModify);
  // Hidden by default; MenuPopup shows it again when a selected element has object slots.
  ChooseDataAction()->SetVisible(false);
  ChooseDataAction()->SetEnabled(false);
  // The actions exist from the constructor on, so they are updated even without a page; the rest
  // needs one.
  if (!page_) return;
  uint8_t options = page_->PageOptions();
  // Only two bits change. Locked removes the grid and forbids mouse editing, unlocked does the
  // reverse, and the other page options stay as they were.
  options = locked_ ? static_cast<uint8_t>((options & ~rpoGrid) | rpoNoMouseEdit)
                    : static_cast<uint8_t>((options | rpoGrid) & ~rpoNoMouseEdit);
  page_->SetPageOptions(options);
  SetOwnMouse(locked_);
}

void TDMap::UpdateLook() {
  if (!page_) return;
  const uint8_t options = page_->PageOptions();
  page_->SetPageOptions(RunMode() ? static_cast<uint8_t>(options & ~rpoNoMouseEdit)
                                    : static_cast<uint8_t>(options | rpoNoMouseEdit));
  // The menu is attached in run mode only; elsewhere the page has no menu from this field.
  page_->AttachedPopup = RunMode() ? popup_ : nullptr;
}

void TDMap::MenuPopup() {
  if (locked_ || !page_) return;
  const bool selected = page_->GetSelectedCount() > 0;
  // Past the check above locked_ is false, so this hides the start action in the menu of an open
  // layout.
  StartLayoutAction()->SetVisible(CanModifyField() && locked_);
  DeleteElementsAction()->SetVisible(selected);
  VisualPropsAction()->SetVisible(selected);
  ChooseDataAction()->SetVisible(HasObjectSlots());
  // Evaluated once for both actions, as IsChanged builds the complete layout value to compare it
  // with the stored one.
  const bool changed = IsChanged();
  SaveStateAction()->SetVisible(changed);
  RestoreStateAction()->SetVisible(changed);
  MapPropsAction()->SetVisible(!selected);
}

void TDMap::StartLayout() {
  if (!locked_) return;
  locked_ = false;
  UpdateLook();
  UpdateActions();
}

void TDMap::FinishLayout() {
  if (locked_) return;
  const int32_t answer = AskFormQuestion(kDMapFinishCaption, kDMapFinishQuestion, dbYes | dbNo | dbCancel);
  // Cancel returns before anything changes: the layout stays open and the edits stay on the page.
  if (answer == mrCancel) return;
  if (answer == mrYes)
    SaveState();
  else
    ValueChanged();
  // Set after the page was saved or rebuilt. Items rebuilt by ValueChanged still carry the
  // unlocked state, and UpdateActions below passes the new one on to them.
  locked_ = true;
  UpdateLook();
  UpdateActions();
}

void TDMap::SaveState() {
  TCustomDataPart* part = GetDataPart();
  if (!part || !page_) return;
  TCellPtr cell(BuildLayoutValue());
  // The value is built for the part's own value type. The cell stays owned by TCellPtr and is
  // released at the end of this method.
  part->SetValue(std::make_unique<TAtomVal>(LayoutCellToAtom(cell.get()), const_cast<TType*>(part->ValueType())));
}

void TDMap::RestoreState() { ValueChanged(); }

// Compares the layout built from the page with the stored value. A stored value that is missing or
// is not an external atom counts as changed, and that test comes first so IsEqual never gets a
// null.
bool TDMap::IsChanged() {
  TCustomDataPart* part = GetDataPart();
  if (!part || !page_) return false;
  TCellPtr built(BuildLayoutValue());
  const auto* stored = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(part->GetValue()));
  std::unique_ptr<TAtomExternal> fresh = LayoutCellToAtom(built.get());
  return !stored || !fresh->IsEqual(stored);
}

// ---- layout value ----

PCell TDMap::BuildLayoutValue() { return page_ ? BuildLayoutCell(*page_) : nullptr; }

void TDMap::LoadLayout() {
  if (!page_) return;
  TCustomDataPart* part = GetDataPart();
  const auto* atom = part ? dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(part->GetValue())) : nullptr;
  TCellPtr cell;
  // Decoding a bad value raises; the error goes to the log so that a damaged value does not stop
  // the form. The page is then loaded from a null cell instead of the undecoded value.
  try {
    cell.reset(LayoutCellFromAtom(atom));
  } catch (const std::exception& e) {
    LogMap(std::string(kLayoutLoadFailed) + ": " + e.what());
    LoadLayoutCell(*page_, nullptr, nullptr, this);
    return;
  }
  // Elements in the layout refer to their templates by guid, which the settings look up in the
  // resource form. SetFormAddr therefore has to run before the value is loaded.
  LoadLayoutCell(*page_, cell.get(), [this](const std::string& guid) { return settings_.FindTemplate(guid); }, this);
  // The loaded items do not know the lock state yet, so it is applied to them here.
  SetOwnMouse(locked_);
}

// A request set here replaces the direct selection plugin. The hook is static, so it applies to
// all fields at once.
TDMap::TReaderRequest& TDMap::ReaderRequestHook() {
  static TReaderRequest hook;
  return hook;
}

// Works in two passes so that all views share one request: each view first adds its tasks to the
// reader, and after the request each one takes its results. Without tasks no request is sent.
void TDMap::ReadValues() {
  if (!page_) return;
  TListDataReader reader(false);
  const std::vector<TDMapViewCustom*> views = page_->Views();
  for (TDMapViewCustom* view : views) view->PrepareTasks(reader);
  if (reader.GetCount() > 0) {
    try {
      if (ReaderRequestHook())
        ReaderRequestHook()(reader);
      else if (TDirectSelectionPlugin* plugin = DirectSelectionPlugin())
        plugin->Request(reader);
    } catch (const std::exception& e) {
      LogMap(e.what());
    }
  }
  // Runs after a failed request too, so the views are refreshed whether or not new data came.
  for (TDMapViewCustom* view : views) view->RefreshValue();
}

// ---- elements ----

TDMapViewCustom* TDMap::CreateView(TCustomDMapAttr* element) {
  std::unique_ptr<TDMapViewCustom> view = CreateDMapView(element, this);
  // An unsupported template is reported to the user and gives null, which both AddElement and
  // ChoiceResult check for.
  if (!view) {
    AskFormQuestion(kDMapNotSupportedCaption, kDMapNotSupportedText, dbOk);
    return nullptr;
  }
  // Ownership leaves the unique_ptr here: the view becomes a child of the page, and callers only
  // hold a plain pointer to it.
  TDMapViewCustom* placed = view.release();
  if (page_) placed->SetParentObject(page_);
  placed->OwnMouse = locked_;
  return placed;
}

void TDMap::PlaceOnGrid(TDMapViewCustom& view) {
  if (!page_) return;
  // At least one column, because the column and row are computed by dividing by this number.
  const int32_t n = grid_.CountX > 0 ? grid_.CountX : 1;
  // The k-th place of the grid from the release point, in page units.
  auto place = [&](int64_t k) {
    // With a width and height of 20, no gaps and 10 columns, k = 12 is column 2 of row 1: 40
    // pixels right of the release point and 20 below it.
    const int64_t left = mouseUp_.X + (k % n) * (grid_.Width + grid_.SpaceX);
    const int64_t top = mouseUp_.Y + (k / n) * (grid_.Height + grid_.SpaceY);
    const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kMaxMapPlace, kMaxMapPlace)); };
    // Each edge is clamped on its own, so an element at the limit becomes narrower: a left edge of
    // 999990 with width 20 gives a right edge of 1000000, only 10 pixels away.
    return page_->ClientToPage(TRect{clamp(left), clamp(top), clamp(left + grid_.Width), clamp(top + grid_.Height)});
  };
  // An element already on the page keeps its place: the new one takes the next grid place that covers
  // none (a release on an element, or a click between two choices, would stack them).
  std::vector<TRect> taken;
  // The new view is already a child of the page and has to be left out, or it could block itself.
  // Views with empty bounds occupy no place.
  for (TDMapViewCustom* other : page_->Views())
    if (other != &view && !other->BoundsRect().IsEmpty()) taken.push_back(other->BoundsRect());
  const auto free = [&](const TRect& r) {
    return std::none_of(taken.begin(), taken.end(), [&](const TRect& t) { return !platform::IntersectRect(r, t).IsEmpty(); });
  };
  // placedCount_ counts from 1 and grid places from 0, so the third element of a series starts its
  // search at place 2. A count of 0 is treated like 1.
  const int64_t first = std::max(placedCount_, 1) - 1;
  TRect bounds = place(first);
  // Each element blocks at most the places its rectangle reaches; the search is bounded all the same.
  for (int64_t k = first + 1; !free(bounds) && k <= first + kMaxMapPlaceTries; ++k) bounds = place(k);
  if (!free(bounds)) bounds = place(first);
  view.SetBoundsRect(bounds);
}

void TDMap::AddElement() {
  if (!RunMode() || !page_) return;
  TCustomDMapAttr* element = ChooseElementKind ? ChooseElementKind(*this) : ChooseDMapElementKind(*this);
  if (!element) return;
  // The template is remembered for ChoiceResult, which creates the further elements of the series
  // from it. The count must be reset before PlaceOnGrid, which reads it.
  placingTemplate_ = element;
  placedCount_ = 1;
  TDMapViewCustom* view = CreateView(element);
  if (!view) return;
  PlaceOnGrid(*view);
  // Only a view with exactly one slot starts a choice, as the series fills slot 1 of each new
  // element.
  if (view->SlotCount() == 1) StartChoiceForView(*view);
}

void TDMap::DeleteElements() {
  if (!RunMode() || !page_) return;
  const int32_t count = page_->GetSelectedCount();
  if (count == 0) return;
  // A single element is deleted without a question; only several at once need a confirmation.
  if (count > 1 && AskFormQuestion(kDMapDeleteCaption, Format(kDMapDeleteQuestion, {count}), dbYes | dbNo) != mrYes)
    return;
  // The selection is copied first, since deleting an item changes the list that GetSelected reads.
  std::vector<TKxReportItem*> selected;
  for (int32_t i = 0; i < count; ++i) selected.push_back(page_->GetSelected(i));
  for (TKxReportItem* item : selected) {
    // Points to this item are removed before the deletion, so a result arriving later does not
    // write into a destroyed view.
    std::erase_if(choicePoints_, [item](const TObjSelPoint& p) { return p.View == item; });
    delete item;
  }
}

bool TDMap::HasObjectSlots() const {
  if (!page_) return false;
  for (int32_t i = 0; i < page_->GetSelectedCount(); ++i)
    if (auto* view = dynamic_cast<TDMapViewCustom*>(page_->GetSelected(i)); view && view->HasSlots()) return true;
  return false;
}

// The hook, when set, decides alone, and the field's data source is not asked.
bool TDMap::DataSourceHasRows() const {
  if (HasRowsHook) return HasRowsHook();
  TCustomDataPart* part = GetDataPart();
  TClDataSource* ds = part ? part->GetDataSource() : nullptr;
  return ds && ds->HasRows();
}

void TDMap::ChooseData() {
  if (!DataSourceHasRows()) {
    LogMap(kDMapNoCurrentObject);
    return;
  }
  choicePoints_.clear();
  if (!page_) return;
  // Collects each slot of each selected view; slots count from 1. Two views with 2 and 1 slots
  // give three points, and all three receive the one object chosen.
  for (int32_t i = 0; i < page_->GetSelectedCount(); ++i)
    if (auto* view = dynamic_cast<TDMapViewCustom*>(page_->GetSelected(i)))
      for (int32_t slot = 1; slot <= view->SlotCount(); ++slot) choicePoints_.push_back({view, slot});
  if (choicePoints_.empty()) return;
  // The first slot alone supplies the type and options of the choice for all the collected slots.
  TSelObjInfo& first = choicePoints_.front().View->Slot(choicePoints_.front().Slot);
  if (!first.Property || !first.Property->Edit) return;
  StartObjectChoice(*first.Property->Edit, first.Property->Setting.get());
}

void TDMap::StartChoiceForView(TDMapViewCustom& view) {
  if (view.SlotCount() != 1) return;
  choicePoints_ = {{&view, 1}};
  TSelObjInfo& slot = view.Slot(1);
  if (!slot.Property || !slot.Property->Edit) return;
  StartObjectChoice(*slot.Property->Edit, slot.Property->Setting.get());
}

// Returns 0 when there is no declaration or no superclass; StartObjectChoice then raises, and
// FindSuperclassSource finds nothing.
int32_t TDMap::SuperclassIDT() const {
  if (SuperclassIDTHook) return SuperclassIDTHook();
  if (TDeclaration* declaration = GetOMGlobal().Declaration())
    if (TType* type = declaration->Types().GetSuperclassType()) return type->IDT;
  return 0;
}

// Starts a choice of an object for the collected slots. Without rows it returns silently, and a
// type other than the superclass raises. Depending on the data sources it then starts at once,
// waits for a first selection or raises.
void TDMap::StartObjectChoice(const TOMAttrAddr& typeAddress, const TSettingOptions* options) {
  if (!DataSourceHasRows()) return;
  const int32_t superclass = SuperclassIDT();
  if (superclass == 0 || typeAddress.IDT != superclass) RaiseKxError(kDMapExpectedSuperObject);
  if (StartChoiceHook) {
    // Sets the same flags as the regular start below, so ChoiceResult behaves alike when a hook
    // takes over the choice.
    firstResult_ = true;
    choiceRunning_ = true;
    StartChoiceHook(*this, typeAddress, options);
    return;
  }
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  TClDataSource* ds = FindSuperObjectSource();
  if (session && !ds) {
    // The super-object's data source may still wait for its first selection (a fresh start): the
    // choice starts when it arrives.
    if (TClDataSource* pending = FindSuperclassSource()) {
      // The type and options are copied because the caller's objects may be gone when the signal
      // arrives. A later request replaces the one waiting.
      std::unique_ptr<TOMAddr> copy = typeAddress.Clone();
      waitingType_.reset(static_cast<TOMAttrAddr*>(copy.release()));
      waitingOptions_ = options ? TSettingOptions::Clone(options) : nullptr;
      const TSignalMethod arrived = SignalMethod<&TDMap::SuperSourceArrived>(this);
      // Connected only once, even if several choices are asked for while waiting.
      if (!pending->SelectionArrivedSignal().IsConnected(arrived))
        Connections()->Connect(&pending->SelectionArrivedSignal(), arrived);
      // Requested after the connection is made, so a selection that arrives at once is not missed.
      pending->RequestRefresh();
      return;
    }
  }
  // Raised before the flags are set, so a start refused here does not look like a running choice.
  if (!session || !ds) RaiseKxError(kDMapNoDataSource);
  firstResult_ = true;
  choiceRunning_ = true;
  TClientSetting* setting = session->CreateSetting();
  try {
    setting->SetEditedSource(ds);
    std::unique_ptr<TOMAddr> copy = typeAddress.Clone();
    setting->SetAttribute(std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(copy.release())));
    setting->SetAnchor(page_);
    if (options) setting->SetOptions(TSettingOptions::Clone(options));
    choiceSetting_ = setting;
    // Connected before Start, so a result sent during the start still reaches this field.
    Connections()->Connect(setting->OnResult(), SignalMethod<&TDMap::SettingResultArrived>(this));
    setting->Start(nullptr, nullptr);
  } catch (...) {
    choiceRunning_ = false;
    // True only if the failure came after the setting was stored; before that there is no
    // connection to undo. The setting is then deleted and the exception passed on to the caller.
    if (choiceSetting_ == setting) {
      Connections()->Disconnect(setting->OnResult());
      choiceSetting_ = nullptr;
    }
    delete setting;
    throw;
  }
}

void TDMap::SettingResultArrived(platform::TComponent*, void* parameter) {
  const auto* result = static_cast<const TSettingResult*>(parameter);
  // A missing result and a result without an object both mean that the choice is over.
  const bool ended = !result || !result->Object;
  // Handled while choiceSetting_ is still set, because ChoiceResult starts the same setting again
  // after an object was chosen.
  ChoiceResult(ended ? nullptr : result->Object);
  if (ended && choiceSetting_) {
    // The setting is still sending this signal: it goes after the message.
    Connections()->Disconnect(choiceSetting_->OnResult());
    TClientSetting* setting = choiceSetting_;
    choiceSetting_ = nullptr;
    if (TClientApplication* application = ClientApplication())
      application->ReleaseLater(setting);
  }
}

bool TDMap::RunMode() const { return GetSession() && GetSession()->IsRunMode(); }

void TDMap::AssignChosenObject(const TOMDObjAddr& object) {
  // Points with no view or with a slot number outside 1 to SlotCount are skipped. ReadValues then
  // fetches the data for the new objects.
  for (const TObjSelPoint& point : choicePoints_)
    if (point.View && point.Slot >= 1 && point.Slot <= point.View->SlotCount()) point.View->SetSlotObject(point.Slot, &object);
  ReadValues();
}

// Handles one answer of the series. An object fills the waiting slots, and a further element is
// placed to wait for the next one. Choosing A and then B and closing the list creates three
// elements: the first two keep A and B, and the third, still empty, is deleted.
void TDMap::ChoiceResult(const TOMDObjAddr* object) {
  const bool first = firstResult_;
  firstResult_ = false;
  if (object) {
    AssignChosenObject(*object);
    choicePoints_.clear();
    // Counted before PlaceOnGrid runs, so the next element starts one grid place further on.
    ++placedCount_;
    TDMapViewCustom* view = placingTemplate_ ? CreateView(placingTemplate_) : nullptr;
    // With no template to continue from, or none that gives a view, the series ends after this
    // object.
    if (!view) {
      choiceRunning_ = false;
      return;
    }
    PlaceOnGrid(*view);
    choicePoints_ = {{view, 1}};
    // The server half answers one result a start: started again, the open list (found again by its
    // class) takes the next double click, Return or close for the element now waiting.
    if (choiceSetting_) choiceSetting_->Start(nullptr, nullptr);
    return;
  }
  // If the choice ends before any object was chosen, the element the user added stays on the page,
  // empty.
  if (!first) DropPendingElements();
  choicePoints_.clear();
  choiceRunning_ = false;
}

void TDMap::DropPendingElements() {
  // A count of 1 means the user's own first element is the one waiting, and that one is kept.
  if (placedCount_ == 1) return;
  for (const TObjSelPoint& point : choicePoints_) {
    // Only elements still without an object are deleted; those already filled stay.
    if (!point.View || point.View->Slot(point.Slot).HasObject()) continue;
    delete point.View;
  }
  choicePoints_.clear();
}

// ---- mouse and keys ----

void TDMap::PageMouseDown(platform::TMouseButton, int x, int y) { mouseDown_ = {x, y}; }
// The release point is where PlaceOnGrid begins its grid, also for an element added from the
// keyboard or the menu.
void TDMap::PageMouseUp(platform::TMouseButton, int x, int y) { mouseUp_ = {x, y}; }

void TDMap::PageKeyUp(uint16_t key) {
  if (locked_) return;
  if (key == platform::VK_INSERT) AddElement();
  if (key == platform::VK_DELETE) DeleteElements();
}

// ---- export and import ----

void TDMap::ExportLayout() {
  // The file is written from the stored value, so the page is saved into it first. This happens
  // even if the file dialog is then cancelled.
  SaveState();
  TFileDialogOptions options;
  options.Title = "Сохранение схемы в файл"_cp;
  options.Filter = kDMapFilter;
  options.DefaultExt = "kxs";
  options.Save = true;
  std::string fileName = lastFileName_;
  if (!ExecuteFileDialog(options, fileName)) return;
  if (FileExists(fileName) &&
      AskFormQuestion(kDMapOverwriteCaption, Format(kDMapOverwriteQuestion, {fileName}), dbYes | dbNo) != mrYes)
    return;
  // Remembered only once the user agreed to the overwrite, so a declined name is not offered next
  // time.
  lastFileName_ = fileName;
  TCustomDataPart* part = GetDataPart();
  const auto* atom = part ? dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(part->GetValue())) : nullptr;
  TCellPtr cell(LayoutCellFromAtom(atom));
  SaveLayoutFile(cell.get(), fileName);
}

void TDMap::ImportLayout() {
  TFileDialogOptions options;
  options.Title = "Открытие схемы из файла"_cp;
  options.Filter = kDMapFilter;
  options.DefaultExt = "kxs";
  options.FileMustExist = true;
  std::string fileName = lastFileName_;
  if (!ExecuteFileDialog(options, fileName)) return;
  lastFileName_ = fileName;
  // Read before the part's value is touched: a file that fails to load raises here, and the value
  // stays as it was.
  TCellPtr cell(LoadLayoutFile(fileName));
  TCustomDataPart* part = GetDataPart();
  if (!part) return;
  part->SetValue(std::make_unique<TAtomVal>(LayoutCellToAtom(cell.get()), const_cast<TType*>(part->ValueType())));
  // Rebuilds the page from the imported value and reads its data, replacing any unsaved edits.
  ValueChanged();
}

// ---- IDMapHost ----

namespace {

// Searches the ancestors depth first, counting them from 1. A type counts as descending from
// itself, and a null type gives false.
bool TypeDescendsFrom(const TType* type, int32_t ancestor, int depth) {
  if (!type || depth > 64) return false;  // a damaged model's loop of ancestors ends here
  if (type->IDT == ancestor) return true;
  for (int32_t i = 1; i <= type->Ancestors.GetCount(); ++i)
    if (TypeDescendsFrom(type->Ancestors.GetItem(i), ancestor, depth + 1)) return true;
  return false;
}

const TType* TypeOfIDT(int32_t idt) {
  TOMType* type = idt ? GetOMGlobal().GetType(idt) : nullptr;
  return type ? type->Type : nullptr;
}

}  // namespace

// Returns the first data source whose current object is the root object. A source without a
// current object does not match, which is the case StartObjectChoice handles by waiting.
TClDataSource* TDMap::FindSuperObjectSource() const {
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  TDSClGroup* group = session ? session->GetDSGroup() : nullptr;
  if (!group) return nullptr;
  const std::unique_ptr<TOMDObjAddr> root = TOMDObjAddr::Create(kRootObjectId);
  for (int32_t number = 1; number <= group->GetCount(); ++number) {
    auto* ds = dynamic_cast<TClDataSource*>(group->GetDataSource(number));
    const TOMDObjAddr* current = ds ? ds->GetCurrentObject() : nullptr;
    if (current && current->IsEqualData(*root)) return ds;
  }
  return nullptr;
}

// Matches by class alone, so unlike FindSuperObjectSource it also finds a source that has no
// current object yet.
TClDataSource* TDMap::FindSuperclassSource() const {
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  TDSClGroup* group = session ? session->GetDSGroup() : nullptr;
  const int32_t superclass = SuperclassIDT();
  if (!group || superclass == 0) return nullptr;
  for (int32_t number = 1; number <= group->GetCount(); ++number) {
    auto* ds = dynamic_cast<TClDataSource*>(group->GetDataSource(number));
    const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
    if (cls && cls->IDT == superclass) return ds;
  }
  return nullptr;
}

void TDMap::SuperSourceArrived(platform::TComponent*, void*) {
  if (!waitingType_ || !FindSuperObjectSource()) return;  // still waiting (or nothing asked)
  // The wait is over once the source is found, so later selections no longer call this method.
  Connections()->DisconnectMethod(SignalMethod<&TDMap::SuperSourceArrived>(this));
  // Moved into locals before the call: StartObjectChoice may store a new wait in these members,
  // which would otherwise destroy the arguments it is reading.
  const std::unique_ptr<TOMAttrAddr> type = std::move(waitingType_);
  const std::unique_ptr<TSettingOptions> options = std::move(waitingOptions_);
  try {
    StartObjectChoice(*type, options.get());
  } catch (const EKxException& e) {
    // A signal of the data source: the error goes to the log rather than through its sender.
    LogMap(e.what());
  }
}

const TType* TDMap::SlotClass(const TSelObjInfo& slot) {
  if (!slot.Property) return nullptr;
  // A configured class that the model does not know falls through to the value type of the "Edit"
  // attribute.
  if (slot.Property->Forms && slot.Property->Forms->ClassAddr())
    if (const TType* type = TypeOfIDT(slot.Property->Forms->ClassAddr()->IDT)) return type;
  if (!slot.Property->Edit) return nullptr;
  TOMAttr* edit = GetOMGlobal().GetAttrByAddr(*slot.Property->Edit);
  return edit && edit->Attr ? edit->Attr->GetValueType() : nullptr;
}

// Handles a slot's object when this field's form itself was opened for a choice. False means that
// there is no such choice or that the object's class does not fit the form's; true means it was
// handled, even if the choosing step was not available.
bool TDMap::SettingChoosesObject(TSelObjInfo& slot) {
  if (!slot.HasObject()) return false;
  TClientSetting* setting = GetSetting();
  if (!setting) return false;
  TCustomScenarioEntity* form = GetParentEntity();
  while (form && form->IsContainer() != 2) form = form->GetParentEntity();
  auto* ds = form ? dynamic_cast<TClDataSource*>(form->GetDataSource()) : nullptr;
  const TOMTypeAddr* formClass = ds ? ds->GetClassAddr() : nullptr;
  // The slot's class must be the form's class or a descendant of it, since the form's data source
  // is about to be moved to that object.
  if (!formClass || !TypeDescendsFrom(SlotClass(slot), formClass->IDT, 0)) return false;
  ds->GoToObject(slot.Object.get());
  // The move is checked before the step is sent, so the choice is not made for another object the
  // source may still stand on.
  const TOMDObjAddr* current = ds->GetCurrentObject();
  if (current && current->IsEqualData(*slot.Object) && setting->IsStepAvailable(static_cast<uint8_t>(1u << 0)))
    setting->SendStep(0);  // step 0 chooses; its availability is bit 0 of the state
  return true;
}

void TDMap::OpenObjectForm(TDMapViewCustom& view, TSelObjInfo& slot) {
  if (!slot.Property || !slot.HasObject()) return;
  // The class: the form options' class, else the value type of the "Edit" reference; the options' form
  // of kind 1 for it, else the class's own form of kind 1.
  const TType* type = SlotClass(slot);
  if (!type) return;
  const TOMTypeAddr classAddr(type->IDT);
  std::unique_ptr<TOMFormAddr> formAddr;
  if (slot.Property->Forms)
    if (const TOMFormAddr* configured = slot.Property->Forms->FindForm(classAddr, 1))
      formAddr = std::make_unique<TOMFormAddr>(*configured);
  if (!formAddr)
    if (TOMForm* form = FindClassForm(classAddr, 1))
      if (const auto* own = dynamic_cast<const TOMFormAddr*>(&form->GetAddr())) formAddr = std::make_unique<TOMFormAddr>(*own);
  if (!formAddr) return;
  // Outside run mode a form that is already open is brought forward instead of loading another
  // one.
  if (!RunMode() && ActivateOpenForm(*formAddr)) return;
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  if (!session) return;
  TFormLoadParams request;
  request.SetValue(std::unique_ptr<TCustomValue>(formAddr.release()));
  // The view is a page item, no control: its page anchors the form.
  (void)view;
  request.InvokingControl = page_;
  auto* loaded = dynamic_cast<TCustomScenarioEntity*>(session->LoadForm(request));
  TDSDirectory* directory = loaded ? loaded->GetDirectory() : nullptr;
  auto* ds = directory ? dynamic_cast<TClDataSource*>(directory->FindByClass(classAddr, true)) : nullptr;
  // The form loaded, but it has no data source for this class, so there is nothing to move to the
  // object.
  if (!ds) RaiseKxErrorFmt(kDMapNoFormSource, {type->name});
  ds->GoToObject(slot.Object.get());
}

// Each class is looked up by name before it is registered, so a repeated call does not register it
// twice. The type plugin joins only if its registry has started; a later call can still add it.
void RegisterDMap() {
  TClassList& entities = EntityClassList();
  if (!entities.FindClassOrNil(TDMap::StaticClass().Name())) entities.RegisterClass(TDMap::StaticClass());
  if (!DataFieldClasses().FindClassOrNil(TDMap::StaticClass().Name())) DataFieldClasses().RegisterClass(TDMap::StaticClass());
  if (TypePluginClassesStarted() && !TypePluginClasses().FindClassOrNil(TMapTypePlugin::StaticClass().Name()))
    TypePluginClasses().Register<TMapTypePlugin>();
  RegisterDMapTemplates();
}

}  // namespace kx
