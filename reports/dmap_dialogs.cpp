/*
 * Builds the forms with which a user picks an element template, sets the placing grid, and edits a
 * map's page size, background and scheme resource. ChooseDMapElementKind passes the map's resource
 * and its placing grid to the kind dialog, whose tree lists the templates and whose options button
 * opens the grid dialog on that same grid. The two modal helpers create their dialog without an
 * owner, run it and free it on return. The property pages work on their own copies: LoadValues
 * moves values into the controls, and ApplyChanges takes them back.
 */
#include "reports/dmap_dialogs.h"

#include "scenario/transport.h"

#include <cmath>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_tool_bar.h"
#include "controls/spin_edit.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "scenario/sc_common.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/client_session.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/form_plugin.h"
#include "values/kx_image.h"
#include "values/picture_files.h"

namespace kx {

namespace {

// Calls Free on the object when the scope ends, on a return as well as on an exception. The
// dialogs it guards are created with a null owner, so no owner would free them.
template <class T>
struct TFreeAtEnd {
  T* Object;
  ~TFreeAtEnd() { Object->Free(); }
};

// Null before the application object exists; the result goes straight to SetParent of the modal
// dialogs.
platform::TWinControl* MainWindow() { return platform::Application ? platform::Application->MainForm() : nullptr; }

// A caption at the left and a spin edit at the right of a row inside the box.
TKxSpinEdit* BoxSpin(platform::TComponent* owner, platform::TWinControl* box, std::string_view caption, int32_t left,
                     int32_t top) {
  MakeCaptionLabel(owner, box, caption, left, top, 70, 22);
  auto* spin = new TKxSpinEdit(owner);
  spin->SetParent(box);
  // The spin starts 74 pixels after the caption's left edge, 4 past the 70-pixel label. With left
  // = 8 it covers 82 to 162, so a second column at 190 does not overlap it.
  spin->SetBounds(left + 74, top, 80, 22);
  spin->MinValue = 0;
  spin->MaxValue = 10000;
  return spin;
}

TKxGroupBox* Box(platform::TComponent* owner, platform::TWinControl* parent, std::string_view caption,
                 const TRect& r) {
  auto* group = new TKxGroupBox(owner);
  group->SetParent(parent);
  group->Caption().SetText(caption);
  // The rectangle holds edges, while SetBounds takes a width and a height: {8, 66, 384, 118}
  // becomes a box of 376 by 52 at (8, 66).
  group->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  return group;
}

// lround takes halves away from zero, so 12.5 becomes 13; a plain cast would cut it to 12.
int32_t Rounded(const TKxSpinEdit* spin) { return static_cast<int32_t>(std::lround(spin->Value())); }

// The entity of the address on the edit (icon, caption, binding); an address the model cannot show is
// logged and shown as its text.
void ShowAddressOn(TKxData* edit, const TOMAddr* address) {
  try {
    ShowEntityOnControl(edit, address, kShowIcon | kShowCaption | kShowBind);
  } catch (const EKxException& e) {
    TSysLog::WriteTo(kDMapExtChannel, e.what());
    // The address is dereferenced here, so callers must pass a non-null one; SetResource checks
    // that first.
    edit->SetTextSilently(address->GetText());
  }
}

}  // namespace

// ---- TDMapElemTree ----

TDMapElemTree::TDMapElemTree(platform::TComponent* owner) : TKxTree(owner) {
  SetFlatListLook();
  SetStripedRows(true);
  SetHeaderVisible(false);
}

void TDMapElemTree::Fill(const TCustomScenarioEntity* resource) {
  // The selected item's position: its index at each level, from the top.
  std::vector<int32_t> path;
  // Walks from the selected item up to the root and puts each index in front, so the path reads
  // from the top: the third child of the second top item gives {1, 2}. The walk ends when the
  // parent is not a tree item. The path has to be taken before the items are cleared below.
  for (TKxCustomTreeItem* item = GetSelectedItem(); item;) {
    path.insert(path.begin(), item->GetIndex());
    item = dynamic_cast<TKxCustomTreeItem*>(item->GetParent());
  }
  BeginUpdate();
  ClearSelection();
  Items().Clear();
  // Emptied together with the items, so that SelectedTemplate cannot answer a template from the
  // previous fill.
  listed_.clear();
  for (TCustomDMapAttr* element : TemplatesOf(resource)) {
    // The picture of the template's kind: a name given by the designer names no picture.
    TKxTreeItem* item = TKxTreeItem::CreateWithText(this, element->GetKindImage(), element->GetCaptionText());
    item->Data = element;
    listed_.push_back(element);
  }
  ExpandAll();
  EndUpdate();
  // Follows the path down through the new items and stops at the first index that no longer
  // exists, keeping the deepest item reached. If the fifth item was selected and three remain,
  // index 4 fails at the top level and nothing is selected.
  TKxCustomTreeItem* found = nullptr;
  for (size_t level = 0; level < path.size(); ++level) {
    const int32_t index = path[level];
    // At level 0 found is still null, so the count comes from the tree itself; deeper levels ask
    // the item found one step before.
    const int32_t count = level == 0 ? Items().Count() : found->GetCount();
    if (index < 0 || index >= count) break;
    found = level == 0 ? Items().GetItem(index) : found->GetChild(index);
  }
  if (found) SelectItem(found);
}

// Null without a selection, or when the item's Data is not a template. UpdateOk relies on this to
// decide whether OK can be pressed.
TCustomDMapAttr* TDMapElemTree::SelectedTemplate() const {
  TKxCustomTreeItem* item = GetSelectedItem();
  if (!item) return nullptr;
  auto* element = dynamic_cast<TCustomDMapAttr*>(item->Data);
  // Only a template listed by the last fill is answered.
  return std::find(listed_.begin(), listed_.end(), element) != listed_.end() ? element : nullptr;
}

// ---- TDMapSelectElemKindDialog ----

TDMapSelectElemKindDialog::TDMapSelectElemKindDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kSelectElemKindCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kDMapKindImage);
  SetButtons(dbOk | dbCancel);
  SetBounds(0, 0, 360, 320);
  // The current layout is switched twice below, first for the tree and then for the options
  // button, so the initial one is kept and put back at the end.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 8, 4);
  tree_ = AddControl<TDMapElemTree>();
  tree_->SetHeightSizing(kSizingShare);
  TKxAction* ok = DialogAction(daOk);
  // Double click and Enter run the very action of the OK button, so UpdateOk governs all three by
  // enabling or disabling that one action.
  tree_->DblClickAction = ok;
  tree_->EnterAction = ok;
  tree_->OnChange = [this](TObject*) { UpdateOk(); };
  SetCurrentLayout(LeadingButtonLayout());
  options_ = AddButton(1, kPutElemOptionsButton, "configure", [this](TObject*) { EditPlacingGrid(); }, "", 0);
  SetCurrentLayout(saved);
  UpdateOk();
}

TDMapSelectElemKindDialog::~TDMapSelectElemKindDialog() {
  // The handler captures this dialog. Dropping it here keeps a later change notice from the tree
  // from calling UpdateOk on a dialog already being destroyed.
  if (tree_) tree_->OnChange = nullptr;
}

// Call this before showing the dialog. Both pointers are kept, not copied, so the resource and the
// grid must outlive the dialog's use of them.
void TDMapSelectElemKindDialog::Setup(const TCustomScenarioEntity* resource, TPutElemParams* grid) {
  resource_ = resource;
  grid_ = grid;
  options_->SetEnabled(grid_ != nullptr);
  tree_->Fill(resource_);
  UpdateOk();
}

void TDMapSelectElemKindDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // Fills again on the first show; Fill restores a selection made since Setup by its position. If
  // there is none, the first item is selected, so OK is available at once whenever the list has a
  // template.
  tree_->Fill(resource_);
  if (!tree_->GetSelectedItem() && tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
  UpdateOk();
  SetActiveControl(tree_);
}

void TDMapSelectElemKindDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(tree_ && SelectedTemplate() != nullptr);
}

void TDMapSelectElemKindDialog::EditPlacingGrid() {
  // The grid is edited in place. Values accepted in the inner dialog stay changed even if the kind
  // dialog is then cancelled.
  if (grid_) EditPutElemParams(*grid_);
}

// ---- TPutElemOptionsDialog ----

TPutElemOptionsDialog::TPutElemOptionsDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kPutElemOptionsCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("configure");
  SetButtons(dbOk | dbCancel);
  SetBounds(0, 0, 400, 300);
  platform::TWinControl* client = ClientPanel();
  TKxGroupBox* size = Box(this, client, "Размер элемента"_cp, {8, 8, 384, 60});
  // The order of spins_ is fixed: width, height, X and Y spacing, X and Y count. SetParams, Apply
  // and the accessors of the class all index by it, so a change here must be made there too.
  spins_[0] = BoxSpin(this, size, "Ширина"_cp, 8, 24);
  spins_[1] = BoxSpin(this, size, "Высота"_cp, 190, 24);
  TKxGroupBox* space = Box(this, client, "Расстояние между элементами по осям"_cp, {8, 66, 384, 118});
  spins_[2] = BoxSpin(this, space, "X", 8, 24);
  spins_[3] = BoxSpin(this, space, "Y", 190, 24);
  TKxGroupBox* count = Box(this, client, "Количество элементов по осям"_cp, {8, 124, 384, 176});
  spins_[4] = BoxSpin(this, count, "X", 8, 24);
  spins_[5] = BoxSpin(this, count, "Y", 190, 24);
  useY_ = new TKxCheckBox(this);
  useY_->SetParent(client);
  useY_->Text().SetText("Приоритет размещения по оси Y"_cp);
  useY_->SetBounds(8, 184, 376, 20);
}

void TPutElemOptionsDialog::SetParams(TPutElemParams* grid) {
  // Only the pointer is kept, so the grid must live until Apply. With null the controls keep their
  // contents and Apply writes nothing.
  grid_ = grid;
  if (!grid_) return;
  const int32_t values[6] = {grid_->Width, grid_->Height, grid_->SpaceX, grid_->SpaceY, grid_->CountX, grid_->CountY};
  for (int i = 0; i < 6; ++i) spins_[i]->SetValue(values[i]);
  useY_->SetChecked(grid_->CBUseY);
}

void TPutElemOptionsDialog::Apply() {
  // The base class applies first, then the seven values go into the caller's grid. Until this runs
  // the grid is unchanged.
  TKxPropDialog::Apply();
  if (!grid_) return;
  grid_->Width = Rounded(spins_[0]);
  grid_->Height = Rounded(spins_[1]);
  grid_->SpaceX = Rounded(spins_[2]);
  grid_->SpaceY = Rounded(spins_[3]);
  grid_->CountX = Rounded(spins_[4]);
  grid_->CountY = Rounded(spins_[5]);
  grid_->CBUseY = useY_->Checked();
}

bool EditPutElemParams(TPutElemParams& grid) {
  // The dialog edits the caller's grid through a pointer, which is why it must be finished before
  // this function returns; ShowModal ensures that.
  auto* dialog = new TPutElemOptionsDialog(nullptr);
  TFreeAtEnd<TPutElemOptionsDialog> freeAtEnd{dialog};
  dialog->SetParent(MainWindow());
  dialog->SetParams(&grid);
  return dialog->ShowModal() == mrOk;
}

TCustomDMapAttr* ChooseDMapElementKind(TDMap& map) {
  auto* dialog = new TDMapSelectElemKindDialog(nullptr);
  TFreeAtEnd<TDMapSelectElemKindDialog> freeAtEnd{dialog};
  dialog->SetParent(MainWindow());
  if (map.GetControl()) dialog->SetPlacementAnchor(map.GetControl());
  // The placing grid is the map's own object, not a copy, so changes made through the options
  // button reach the map directly.
  dialog->Setup(map.Settings().Form(), &map.PlacingGrid());
  if (dialog->ShowModal() != mrOk) return nullptr;
  // The selection is read while the dialog still exists; freeAtEnd releases it after the result is
  // computed. The pointer refers to a template of the resource, which the dialog does not own.
  return dialog->SelectedTemplate();
}

// ---- TDMapUserPropPanel ----

TDMapUserPropPanel::TDMapUserPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kDMapCaption);
  ImageAddr = std::string(kDMapKindImage);
  SetBounds(0, 0, 400, 330);
  TKxGroupBox* size = Box(this, this, "Размер схемы (пикс)"_cp, {8, 8, 392, 60});
  width_ = BoxSpin(this, size, "Ширина"_cp, 8, 24);
  height_ = BoxSpin(this, size, "Высота"_cp, 190, 24);
  // Replaces the limit of 10000 set by BoxSpin, since a page may be larger than an element.
  width_->MaxValue = height_->MaxValue = 100000;
  TKxGroupBox* background = Box(this, this, "Фоновое изображение"_cp, {8, 66, 392, 322});
  load_ = TKxAction::CreateWithShortCut(this, kDMapLoadPicture, "fileopen", 0, [this](TObject*) { LoadPicture(); });
  clear_ = TKxAction::CreateWithShortCut(this, kDMapClearPicture, "eraser", 0, [this](TObject*) { ClearPicture(); });
  auto* bar = new TKxToolBar(this);
  bar->SetParent(background);
  bar->SetBounds(8, 20, 368, 26);
  bar->AddActionButton(load_);
  bar->AddActionButton(clear_);
  panel_ = new TKxImagePanel(this);
  panel_->SetParent(background);
  panel_->SetBounds(8, 50, 368, 196);
  panel_->SetColor(platform::clWhite);
  panel_->SetFrame(fsSunken);
  panel_->SetFrameWidth(1);
  panel_->Image().SetStyle(9);
  // Comes last because it uses both panel_ and clear_. With no picture yet, it leaves the clear
  // action disabled.
  ShowPicture();
}

TDMapUserPropPanel::~TDMapUserPropPanel() = default;

// Stores the values without touching the controls; LoadValues shows them. The picture is cloned,
// so the caller keeps its own.
void TDMapUserPropPanel::SetValues(TPoint size, const TKxImage* picture) {
  size_ = size;
  picture_ = picture ? picture->Clone() : nullptr;
}

void TDMapUserPropPanel::LoadValues() {
  width_->SetValue(size_.X);
  height_->SetValue(size_.Y);
  ShowPicture();
}

// Takes over just the size. The picture needs no step here, because loading and clearing change
// picture_ at once.
void TDMapUserPropPanel::ApplyChanges() { size_ = {Rounded(width_), Rounded(height_)}; }

void TDMapUserPropPanel::ShowPicture() {
  // The panel gets its own clone, so picture_ remains the page's copy, which Picture() hands out.
  panel_->Image().SetImage(picture_ ? picture_->Clone() : nullptr);
  clear_->SetEnabled(picture_ != nullptr);
}

void TDMapUserPropPanel::LoadPicture() {
  TFileDialogOptions options;
  options.Title = kDMapLoadPicture;
  options.FileMustExist = true;
  std::string fileName;
  // Cancelling the file dialog keeps the current picture.
  if (!ExecuteFileDialog(options, fileName)) return;
  LoadPictureFile(fileName);
}

void TDMapUserPropPanel::LoadPictureFile(const std::string& fileName) {
  // The file's picture as the one part of a new image.
  TCellPtr cell(TKxImageImport::LoadImageCell(fileName));
  auto image = std::make_unique<TKxImage>();
  image->AddPart().SetCell(cell.get());
  // Replaced only after the import has succeeded: if reading the file raises, the previous picture
  // stays in place and on screen.
  picture_ = std::move(image);
  ShowPicture();
}

void TDMapUserPropPanel::ClearPicture() {
  picture_.reset();
  ShowPicture();
}

// ---- TDMapPropPanel ----

TDMapPropPanel::TDMapPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kDMapCaption);
  ImageAddr = std::string(kDMapKindImage);
  SetBounds(0, 0, 400, 120);
  MakeCaptionLabel(this, this, kDMapResourceCaption, 8, 8, 380, 18);
  edit_ = new TKxData(this);
  edit_->SetParent(this);
  edit_->SetBounds(8, 26, 380, 22);
  // The text cannot be typed over; the address changes through the button's action, which calls
  // ChooseResource.
  edit_->SetOptions(edit_->Options() | kpoReadOnly);
  edit_->SetRightButtonCount(1);
  TKxAction* choose =
      TKxAction::CreateWithShortCut(this, "Шаблон"_cp, "view", 0, [this](TObject*) { ChooseResource(); });
  TKxButton* button = edit_->AddButton(kSideRight, 0);
  button->SetAction(choose);
  edit_->SetButtonShown(true);
  open_ = new TKxButton(this);
  open_->SetParent(this);
  open_->SetBounds(8, 56, 160, 25);
  open_->Text().SetText(kDMapOpenResource);
  open_->Image().SetImageAddr("view");
  open_->OnClick = [this](TObject*) { OpenResource(); };
}

TDMapPropPanel::~TDMapPropPanel() = default;

// Null when the page's entity is absent or is not a map; the callers check for it.
TDMap* TDMapPropPanel::Map() const { return dynamic_cast<TDMap*>(GetEntity()); }

TDMapPropPanel::TOpenFormFunc& TDMapPropPanel::OpenFormHook() {
  // One hook shared by all pages, empty at first. It is returned by reference so that a caller can
  // assign it.
  static TOpenFormFunc hook;
  return hook;
}

void TDMapPropPanel::LoadValues() {
  TDMap* map = Map();
  SetResource(map ? map->Settings().FormAddr() : nullptr);
}

void TDMapPropPanel::ApplyChanges() {
  // Passes on whatever address the page holds, including null when no resource is set.
  if (TDMap* map = Map()) map->Settings().SetFormAddr(resource_.get());
}

void TDMapPropPanel::SetResource(const TOMFormAddr* address) {
  // The new copy is made before the old one is released, so the argument may be the page's own
  // Resource(). An invalid address is also kept, but the edit then stays blank and the open button
  // disabled.
  resource_ = address ? std::make_unique<TOMFormAddr>(*address) : nullptr;
  edit_->SetTextSilently("");
  if (resource_ && resource_->IsValid()) ShowAddressOn(edit_, resource_.get());
  open_->SetEnabled(resource_ && resource_->IsValid());
}

void TDMapPropPanel::ChooseResource() {
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs || DMapTypeIDT() == 0) return;
  TOMType* type = GetOMGlobal().GetType(DMapTypeIDT());
  if (!type) return;
  std::vector<const TOMAddr*> forms;
  // Forms are numbered from 1 up to and including the count; numbers without a form are skipped.
  for (int32_t i = 1; i <= type->GetFormCount(); ++i)
    if (TOMForm* form = type->GetForm(i)) forms.push_back(&form->GetAddr());
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectAddress(kDMapResourceCaption, forms);
  // A cancelled choice, or an address that is not a form address, fails the cast and leaves the
  // page's resource as it was.
  if (const auto* address = dynamic_cast<const TOMFormAddr*>(chosen.get())) SetResource(address);
}

void TDMapPropPanel::OpenResource() {
  if (!resource_ || !resource_->IsValid()) return;
  // An installed hook takes over completely, so neither a map nor a client session is needed in
  // that case.
  if (OpenFormHook()) {
    OpenFormHook()(*resource_);
    return;
  }
  TDMap* map = Map();
  auto* session = map ? dynamic_cast<TClientSession*>(map->GetSession()) : nullptr;
  if (!session) return;
  TFormLoadParams request;
  // The request owns a copy of the address, independent of later changes to resource_. What is
  // opened is the page's current choice, even if ApplyChanges has not yet passed it to the map.
  request.SetValue(std::unique_ptr<TCustomValue>(std::make_unique<TOMFormAddr>(*resource_).release()));
  session->LoadForm(request);
}

}  // namespace kx
