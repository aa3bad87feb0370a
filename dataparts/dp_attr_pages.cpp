/*
 * Edits an attribute part through a property page and offers its selection scenario as a design
 * action. LoadValues copies the part's two addresses and settings into the page, the choosers
 * replace only those copies, and nothing on the part changes until ApplyChanges hands fresh copies
 * back. The plugin and the action mapper both reach the part through AttrPartOfField on the
 * primary selected entity, so the action is offered for the same part that it later configures.
 * RegisterDPAttrDesign has to run before either class can be found in its registry.
 */
#include "dataparts/dp_attr_pages.h"

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/image_panel.h"
#include "dataparts/dp_attr.h"
#include "dataparts/editable_data_field.h"
#include "dataparts/out_func_rows.h"
#include "foundation/errors.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// Clone returns the general value type, so ownership is released and taken up again under the
// address type. The part's setters take ownership, which is why the page passes copies and keeps
// its own.
std::unique_ptr<TOMAttrAddr> CopyAttrAddr(const TOMAttrAddr* address) {
  return address ? std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(TCustomValue::Clone(address).release()))
                 : nullptr;
}

// A missing or invalid address shows as empty text and never reaches AttrAddrToText.
std::string AttrAddrShown(const TOMAttrAddr* address) {
  return address && address->IsValid() ? AttrAddrToText(*address) : std::string();
}

TKxCheckBox* AttrPageBox(TDPAttrPropPanel* page, std::string_view caption, int32_t top) {
  auto* box = new TKxCheckBox(page);
  box->SetParent(page);
  box->Text().SetText(caption);
  box->SetBounds(8, top, 380, 20);
  return box;
}


}  // namespace

// With both boxes clear the method passes through: a part on dpaeFindAndSelect (2) keeps 2 while
// its mode becomes dpemAlwaysOff.
TAttrEditModes AttrEditModesFor(bool editAllowed, bool selectAllowed, int32_t currentMethod) {
  if (editAllowed && selectAllowed) return {dpemAuto, dpaeFindAndSelect};
  if (editAllowed) return {dpemAuto, dpaeDirect};
  if (selectAllowed) return {dpemAuto, dpaeSelect};
  return {dpemAlwaysOff, currentMethod};
}

// ---- TDPAttrPropPanel ----

TDPAttrPropPanel::TDPAttrPropPanel(platform::TComponent* owner) : TDataPartPropPanel(owner) {
  allowEdit_ = AttrPageBox(this, kAttrPageAllowEdit, 8);
  allowSelect_ = AttrPageBox(this, kAttrPageAllowSelect, 30);
  attr_ = MakeAttrChooser(this, kAttrPageAttr, 54, [this] { ChooseAttribute(); });
  editRefEdit_ = MakeAttrChooser(this, kAttrPageEditRef, 96, [this] { ChooseEditRef(); });
  autoApply_ = AttrPageBox(this, kAttrPageAutoApply, 140);
  directEdit_ = AttrPageBox(this, kAttrPageDirectEdit, 162);
  functions_ = std::make_unique<TOutFuncRows>(this, this, 8, 188, 380);
}

TDPAttrPropPanel::~TDPAttrPropPanel() = default;

TDPAttr* TDPAttrPropPanel::Part() const { return dynamic_cast<TDPAttr*>(GetDataPart()); }

// Sets the held address and its shown text together; ApplyChanges writes the held address, not the
// text.
void TDPAttrPropPanel::ShowEditRef(std::unique_ptr<TOMAttrAddr> address) {
  editRef_ = std::move(address);
  editRefEdit_->SetTextSilently(AttrAddrShown(editRef_.get()));
}

void TDPAttrPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  EditBox()->SetVisible(false);
  // The editing options show exactly when the hosting page lets the part show them.
  const bool editing = EditOptionsShown();
  for (platform::TControl* control : {static_cast<platform::TControl*>(editRefEdit_),
                                      static_cast<platform::TControl*>(autoApply_),
                                      static_cast<platform::TControl*>(allowEdit_),
                                      static_cast<platform::TControl*>(allowSelect_),
                                      static_cast<platform::TControl*>(directEdit_)})
    control->SetVisible(editing);
  TDPAttr* part = Part();
  if (!part) return;
  working_ = CopyAttrAddr(part->GetAttrAddr());
  attr_->SetTextSilently(AttrAddrShown(working_.get()));
  // A part that is always off shows both boxes clear whatever its method is, which matches the
  // last row of AttrEditModesFor, so loading and applying leave the method alone.
  const bool on = part->GetEditMode() != dpemAlwaysOff;
  const TDPAEditMethod method = part->GetEditMethod();
  allowEdit_->SetChecked(on && (method == dpaeDirect || method == dpaeFindAndSelect));
  allowSelect_->SetChecked(on && (method == dpaeSelect || method == dpaeFindAndSelect));
  ShowEditRef(CopyAttrAddr(part->GetEditRefAddr()));
  autoApply_->SetChecked(part->GetAutoApply());
  directEdit_->SetChecked(part->GetDirectEdit());
  // The function rows are built for the working attribute first; the part's function index and
  // parameters are then shown in those rows.
  functions_->Fill(working_.get(), part);
  functions_->Select(part->GetOutFunc());
  functions_->ShowParams(part->OutFuncNearParam(), part->OutFuncFarParam());
}

void TDPAttrPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  TDPAttr* part = Part();
  if (!part) return;
  // Parameters are read first: a text its type cannot read stops the apply before anything changes.
  const int32_t chosen = functions_->Chosen();
  std::unique_ptr<TAtomValue> nearParam, farParam;
  // Index 0 means no function: no parameter is read here, and the parameter setters below are not
  // called.
  if (chosen != 0) {
    nearParam = functions_->NearValue();
    farParam = functions_->FarValue();
  }
  // The attribute goes first because setting it outside loading derives a new edited reference.
  // SetEditRefAddr comes later, so the reference shown on the page has the last word; in the
  // opposite order a hand-picked one would be overwritten.
  part->SetAttrAddr(CopyAttrAddr(working_.get()));
  part->SetAutoApply(autoApply_->Checked());
  const TAttrEditModes modes = AttrEditModesFor(allowEdit_->Checked(), allowSelect_->Checked(), part->GetEditMethod());
  part->SetEditMode(modes.Mode);
  part->SetEditMethod(static_cast<TDPAEditMethod>(modes.Method));
  part->SetOutFunc(chosen);
  if (chosen != 0) {
    part->SetOutFuncNearParam(std::move(nearParam));
    part->SetOutFuncFarParam(std::move(farParam));
  }
  part->SetEditRefAddr(CopyAttrAddr(editRef_.get()));
  part->SetDirectEdit(directEdit_->Checked());
}

std::unique_ptr<TOMAttrAddr> TDPAttrPropPanel::ChooseOverClass(uint32_t filterFlags) {
  TDPAttr* part = Part();
  TClDataSource* data = part ? part->GetDataSource() : nullptr;
  const TOMTypeAddr* classAddr = data ? data->GetClassAddr() : nullptr;
  // Checked before the dialogs are asked for, so a missing class is reported even when no design
  // dialogs exist.
  if (!classAddr || !classAddr->IsValid()) RaiseKxError(kAttrPageNoClass);
  IDesignDialogs* dialogs = DesignDialogs();
  if (!dialogs) return nullptr;
  // The request only borrows these addresses as raw pointers, so this list must live until
  // SelectEntity has returned.
  std::vector<std::unique_ptr<TOMAttrAddr>> listAttrs = data->CollectListLinkAttrs();
  TSelectEntityRequest request;
  request.RootAddr = classAddr;
  request.FilterFlags = filterFlags;
  for (const auto& extra : listAttrs) request.Extra.push_back(extra.get());
  std::unique_ptr<TOMAddr> chosen = dialogs->SelectEntity(request);
  // A cancelled choice and a chosen entity that is no attribute both end as none. Ownership leaves
  // `chosen` only after the cast has succeeded, so a rejected address is still freed.
  auto* attribute = dynamic_cast<TOMAttrAddr*>(chosen.get());
  if (!attribute) return nullptr;
  chosen.release();
  return std::unique_ptr<TOMAttrAddr>(attribute);
}

void TDPAttrPropPanel::ChooseAttribute() {
  std::unique_ptr<TOMAttrAddr> chosen = ChooseOverClass(0);
  if (!chosen) return;
  // The new address is stored first because the text, the function rows and the derived reference
  // below are all taken from it. A cancelled chooser has already returned, leaving all of them as
  // they were.
  working_ = std::move(chosen);
  attr_->SetTextSilently(AttrAddrShown(working_.get()));
  functions_->Fill(working_.get(), Part());
  ShowEditRef(ComputeAttrPartEditRef(working_.get()));
}

void TDPAttrPropPanel::ChooseEditRef() {
  std::unique_ptr<TOMAttrAddr> chosen = ChooseOverClass(kAttrPageRefFilter);
  if (chosen) ShowEditRef(std::move(chosen));
}

// ---- the plugin and the mapper ----

TDPAttr* AttrPartOfField(TScenarioEntity* entity) {
  // dynamic_cast accepts a null pointer, so an empty selection gives none just as a foreign entity
  // does.
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
  return field ? dynamic_cast<TDPAttr*>(field->GetDataPart()) : nullptr;
}

TDPAttrPlugin::TDPAttrPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kDPAttrPluginCaption);
  refSetting_ = TDesignAction::CreateNamed(
      this, kRefSettingActionKinds, kRefSettingActionName, kRefSettingActionCaption, "", kRefSettingActionImage,
      [this](TObject*) {
        // The session is looked up each time the action runs, not kept from construction; without
        // a client session the action does nothing.
        auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
        if (session) RefSetting(*session);
      },
      0);
}

void TDPAttrPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddActions({refSetting_});
}

void TDPAttrPlugin::RefSetting(IEntitySession& session) {
  if (TDPAttr* part = AttrPartOfField(session.Selection().GetPrimary())) part->Configure();
}

void TDPAttrActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TDPAttr* part = session ? AttrPartOfField(session->Selection().GetPrimary()) : nullptr;
  if (part && part->IsRefEdit()) AllowAction(kRefSettingActionName);
}

void RegisterDPAttrDesign() {
  // The plugin is skipped while its registry has not started, but the mapper is registered
  // regardless. The lookups by name make a repeated call harmless, and a later call can still add
  // the plugin.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TDPAttrPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TDPAttrPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TDPAttrActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TDPAttrActionMapper::StaticClass());
}

// A chooser takes 40 units of height, 18 for the caption and 22 for the edit: one placed at 54
// ends at 94, just above the next at 96.
TKxData* MakeAttrChooser(platform::TWinControl* page, std::string_view caption, int32_t top, std::function<void()> run) {
  MakeCaptionLabel(page, page, caption, 8, top, 380, 18);
  auto* edit = new TKxData(page);
  edit->SetParent(page);
  edit->SetBounds(8, top + 18, 380, 22);
  // Read-only, so the text changes only with the address chosen through the button.
  edit->SetOptions(edit->Options() | kpoReadOnly);
  edit->SetRightButtonCount(1);
  TKxButton* button = edit->AddButton(kSideRight, 0);
  button->Image().SetImageAddr("view");
  // `run` is captured by value because the parameter is gone once this function returns, while the
  // button keeps the handler.
  button->OnClick = [run](TObject*) { run(); };
  edit->SetButtonShown(true);
  return edit;
}

}  // namespace kx
