/*
 * Binds a form's data field to a scenario variable and lets the designer place such a field. The
 * data part keeps the variable's address, reads a private copy of the value from the data source
 * and writes edits back through it; the flag current_ tells whether that copy still holds, and
 * signals from the data source clear it or announce a change. The property panel swaps the address
 * of an existing part. The placing dialog narrows the choice in three steps, source, variable and
 * field kind, each refilling the next, and the plugin turns the result into a built field under
 * the selected entity.
 */
#include "dataparts/dp_var.h"

#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/kx_tree.h"
#include "dataparts/editable_data_field.h"
#include "foundation/errors.h"
#include "objmodel/engine_services.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/form_plugin.h"
#include "scenario/om_value.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity.h"
#include "scenario/sc_variables.h"
#include "scenario/scenario_entity.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kx {

namespace {

// A null address, an invalid one and one the model rejects all give null, so callers need a single
// check. Only EKxException is absorbed; other exceptions pass on.
TOMCustomVar* VarOfAddr(const TOMVarAddr* address) {
  if (!address || !address->IsValid()) return nullptr;
  try {
    return GetOMGlobal().GetVarByAddr(*address);
  } catch (const EKxException&) {
    return nullptr;  // a variable the model no longer has
  }
}

// Null passes through each step, so the result of VarOfAddr can be handed in unchecked.
TType* VarValueType(const TOMCustomVar* var) {
  TOMType* type = var ? var->GetVarType() : nullptr;
  return type ? type->Type : nullptr;
}

// Parts and lists each hold their own copy, so none depends on the lifetime of an address inside a
// variable list.
std::unique_ptr<TOMVarAddr> CopyVarAddr(const TOMVarAddr& address) {
  auto copy = std::make_unique<TOMVarAddr>();
  copy->Assign(address);
  return copy;
}

// The caption of a variable address for lists; its text when the model does not know it.
std::string VarCaptionOf(const TOMVarAddr& address) {
  try {
    return GetEntityCaption(&address);
  } catch (const EKxException&) {
    return address.GetText();
  }
}

}  // namespace

// ---- TDPVar ----

void TDPVar::DefineProperties(TPropertyBuilder<TDPVar>& p) {
  p.Object<TOMVarAddr>("VarAddr", &TDPVar::GetVarAddr, &TDPVar::SetVarAddr);
}

TDPVar::TDPVar(platform::TComponent* owner) : TDPCustomText(owner) {}

TDPVar::~TDPVar() = default;

// The part gets its own copy, so the caller keeps the address it passed. The part is made without
// an owner and belongs to the returned pointer alone.
std::unique_ptr<TDPVar> TDPVar::CreateForVar(const TOMVarAddr& address) {
  auto part = std::make_unique<TDPVar>(nullptr);
  part->SetVarAddr(CopyVarAddr(address).release());
  return part;
}

TOMCustomVar* TDPVar::OutwardVar() const { return VarOfAddr(varAddr_.get()); }

// Takes ownership of the address; null leaves the part without a variable. The early return is
// needed because resetting a unique_ptr to the pointer it already holds would delete the object
// and keep the dangling pointer. An equal address in another object does go through the whole
// change.
void TDPVar::SetVarAddr(TOMVarAddr* address) {
  if (address == varAddr_.get()) return;
  varAddr_.reset(address);
  // OutwardVar works from varAddr_, so the new address must be in place before the type is asked
  // for.
  SetValueType(VarValueType(OutwardVar()));
  // A value of the old variable's type goes; the next read makes one of the new type.
  ReplaceValue(nullptr);
  current_ = false;
  Changed();
}

// There are three outcomes: null without a valid address, a typed value with no content when the
// type has no atom class, and otherwise an empty value of the variable's type.
std::unique_ptr<TAtomVal> TDPVar::CreateValue() {
  if (!varAddr_ || !varAddr_->IsValid()) return nullptr;
  TOMCustomVar* var = OutwardVar();
  TType* type = VarValueType(var);
  const TAtomClass* atomClass = GetTypeAtomClass(type);
  if (!atomClass) return std::make_unique<TAtomVal>(nullptr, type);
  // The variable's value options: an interval variable holds a range of its type.
  return std::make_unique<TAtomVal>(var ? CreateEmptyValueOfPhysics(*atomClass, var->GetValPhys()) : atomClass->Create(),
                                    type);
}

// Only the address is checked here; the model is not asked for the variable.
bool TDPVar::CanEdit() const { return varAddr_ && varAddr_->IsValid(); }

void TDPVar::GetSourceCaption(std::string& text) const {
  text = varAddr_ ? VarCaptionOf(*varAddr_) : std::string();
}

void TDPVar::GetTemplate(std::string& text) const {
  // The value type's input/output mask; the part's own template only while there is no variable.
  if (const TType* type = VarValueType(OutwardVar()))
    text = type->IOMask;
  else
    TDPCustomText::GetTemplate(text);
}

void TDPVar::KindCaption(std::string& text) const { text = kVarKindCaption; }

void TDPVar::KindDescription(std::string& text) const { text = kVarKindDescription; }

const TClassInfo* TDPVar::PropPanelClass() const { return &TDPVarPropPanel::StaticClass(); }

// Copies the variable's value from the data source once and then answers from the copy until
// current_ is cleared by a new address, a new data source or VarChanged.
void TDPVar::ReadValue() {
  if (current_) return;
  TDPCustomText::ReadValue();
  TAtomVal* value = CurrentValue();
  // The early returns leave current_ false, so the next read tries again once a value, a data
  // source or an address is there.
  if (!value) return;
  TClDataSource* dataSource = GetDataSource();
  if (!dataSource || !varAddr_) {
    value->MakeEmpty();
    return;
  }
  // The content is cloned because the data source keeps its own value; editing the part's copy
  // must not alter it before WriteValue.
  const auto* source = dynamic_cast<const TAtomVal*>(&dataSource->GetVarValue(*varAddr_).GetValue());
  value->SetValue(TAtomValue::Clone(source ? source->GetValue() : nullptr));
  current_ = true;
}

void TDPVar::WriteValue() {
  TDPCustomText::WriteValue();
  TClDataSource* dataSource = GetDataSource();
  const TAtomVal* value = CurrentValue();
  if (!dataSource || !varAddr_ || !value) return;
  // The new content goes into a separate TOMValue with the held type index and physics. Writing
  // through the reference would change the variable's value without SetVarValue.
  TOMValue& held = dataSource->GetVarValue(*varAddr_);
  TOMValue copy(held.TypeIndex, held.Physics);
  copy.SetValue(std::make_unique<TAtomVal>(value->GetValue(), value->Type));
  dataSource->SetVarValue(*varAddr_, copy);
  dataSource->RequestDeferredRefresh();
}

// Drops just the two links to the data source. The link to the session's mode signal, made in
// Activate, stays.
void TDPVar::DropDataSourceConnections() {
  if (!HasConnections()) return;
  Connections()->DisconnectMethod(SignalMethod<&TDPVar::VarChanged>(this));
  Connections()->DisconnectMethod(SignalMethod<&TDPVar::FirstSelection>(this));
}

// The old links go before new ones are made, so the part listens to one data source at a time.
// With no new source it is left without these links, and clearing current_ makes the next read go
// to the new source.
void TDPVar::DataSourceChanged(TClDataSource* old) {
  TDPCustomText::DataSourceChanged(old);
  DropDataSourceConnections();
  if (TClDataSource* dataSource = GetDataSource()) {
    Connections()->Connect(&dataSource->Vars().OnChanged(), SignalMethod<&TDPVar::VarChanged>(this));
    Connections()->Connect(&dataSource->SelectionArrivedSignal(), SignalMethod<&TDPVar::FirstSelection>(this));
  }
  current_ = false;
}

void TDPVar::VarChanged(platform::TComponent*, void* parameter) {
  const auto* changed = static_cast<const TOMVarAddr*>(parameter);
  TClDataSource* dataSource = GetDataSource();
  if (!changed || !varAddr_ || !dataSource) return;
  // Slots, not address objects, identify a variable of the list.
  const int32_t index = dataSource->Vars().IndexOf(*varAddr_);
  // The negative check is not redundant: two addresses missing from the list would both give a
  // negative index and could pass as the same variable. If this part's variable is at 3 and the
  // changed one at 5, nothing happens.
  if (index < 0 || index != dataSource->Vars().IndexOf(*changed)) return;
  // Cleared before ValueChanged, as a read started by that call would otherwise return at once
  // with the old value.
  current_ = false;
  ValueChanged();
}

// Runs once per data source: it disconnects itself, and DataSourceChanged connects it again for
// the next source.
void TDPVar::FirstSelection(platform::TComponent*, void*) {
  Connections()->DisconnectMethod(SignalMethod<&TDPVar::FirstSelection>(this));
  ValueChanged();
}

void TDPVar::Activate() {
  TDPCustomText::Activate();
  TSignal* signal = GetSession() ? GetSession()->ModeChangedSignal() : nullptr;
  if (!signal) return;
  const TSignalMethod method = SignalMethod<&TDPVar::SessionModeChanged>(this);
  // Activate can run more than once; the check keeps SessionModeChanged from being connected
  // twice.
  if (!signal->IsConnected(method)) Connections()->Connect(signal, method);
}

// Only a change into run mode is announced; switching to another mode is ignored.
void TDPVar::SessionModeChanged(platform::TComponent*, void*) {
  if (GetSession() && GetSession()->IsRunMode()) ValueChanged();
}

void TDPVar::LoadFromMaker(TObjMaker& record) {
  // Without an address object the saver makes one and hands it to the setter.
  varAddr_.reset();
  TDPCustomText::LoadFromMaker(record);
}

// An address the model does not know leaves the descriptor as InitValueDescriptor set it.
// FillKinds uses the result to find the field classes that suit the variable.
TValueDescriptor VarValueDescriptor(const TOMVarAddr& address) {
  TValueDescriptor descriptor;
  InitValueDescriptor(descriptor);
  if (TOMCustomVar* var = VarOfAddr(&address)) {
    descriptor.Options = var->GetValPhys();
    descriptor.Type = VarValueType(var);
  }
  return descriptor;
}

// ---- TDPVarPropPanel ----

TDPVarPropPanel::TDPVarPropPanel(platform::TComponent* owner) : TDataPartPropPanel(owner) {
  combo_ = new TKxComboBox(this);
  combo_->SetParent(this);
  combo_->SetBounds(8, 36, 240, 22);
}

// Item i of the combo belongs to addresses_[i], not to slot i of the variable list. With slots 0,
// 1 and 2 and a hole at 1, the combo has items 0 and 1, and item 1 stands for slot 2.
void TDPVarPropPanel::LoadValues() {
  TDataPartPropPanel::LoadValues();
  combo_->Clear();
  addresses_.clear();
  auto* part = dynamic_cast<TDPVar*>(GetDataPart());
  TClDataSource* dataSource = part ? part->GetDataSource() : nullptr;
  if (!dataSource) return;
  TSCVarList& vars = dataSource->Vars();
  for (int32_t i = 0; i < vars.GetCount(); ++i) {
    const TOMVarAddr* address = vars.GetAddr(i);
    if (!address) continue;  // a hole left by a removed variable
    const std::string caption = VarCaptionOf(*address);
    combo_->AddItem(caption, kVarsPluginImage, static_cast<intptr_t>(addresses_.size()));
    addresses_.push_back(CopyVarAddr(*address));
    // Compared by value, since the part holds its own copy of the address and never the list's
    // object.
    if (part->GetVarAddr() && TCustomValue::IsEqual(part->GetVarAddr(), address))
      combo_->SetItemIndex(static_cast<int32_t>(addresses_.size()) - 1);
  }
}

void TDPVarPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  auto* part = dynamic_cast<TDPVar*>(GetDataPart());
  const int32_t index = combo_->GetItemIndex();
  // With nothing chosen the part keeps its present variable.
  if (!part || index < 0 || index >= static_cast<int32_t>(addresses_.size())) return;
  // A fresh copy is handed over, so addresses_ stays whole and changes can be applied again. Being
  // a new object, it takes SetVarAddr through the full change even when the same variable was
  // chosen.
  part->SetVarAddr(CopyVarAddr(*addresses_[static_cast<size_t>(index)]).release());
}

// ---- TVarPlaceDialog ----

TVarPlaceDialog::TVarPlaceDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kVarPlaceCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(kPlaceVarImage);
  TKxPanel* client = ClientPanel();
  // The top doubles as the case: only the source step starts at 4 and is 48 high, the others are
  // 100. The boxes cover 4 to 52, 56 to 156 and 160 to 260, with gaps of 4.
  auto stepLabel = [&](std::string_view text, int32_t top) {
    auto* box = new TKxGroupBox(this);
    box->SetParent(client);
    box->Caption().SetText(text);
    // The three steps fit the dialog's client panel above its buttons.
    box->SetBounds(4, top, 292, top == 4 ? 48 : 100);
    return box;
  };
  TKxGroupBox* sourceBox = stepLabel(kVarPlaceSourceStep, 4);
  // The design dialogs' data-source combo when they are installed, else a plain combo of captions.
  if (IDesignDialogs* dialogs = DesignDialogs()) dsCombo_ = dialogs->CreateDSSelectCombo(this);
  // From here on exactly one of dsCombo_ and sources_ is set, and the other methods test dsCombo_
  // to know which. The design combo holds the source itself, so its change goes straight to
  // FillVars; the plain one yields an index that ChooseSource maps.
  if (dsCombo_) {
    dsCombo_->Control().SetParent(sourceBox);
    dsCombo_->Control().SetBounds(6, 18, 278, 22);
    dsCombo_->OnChange = [this] { FillVars(); };
  } else {
    sources_ = new TKxComboBox(this);
    sources_->SetParent(sourceBox);
    sources_->SetBounds(6, 18, 278, 22);
    sources_->OnChange = [this](TObject*) { ChooseSource(sources_->GetItemIndex()); };
  }
  TKxGroupBox* varBox = stepLabel(kVarPlaceVarStep, 56);
  vars_ = new TKxTree(this);
  vars_->SetParent(varBox);
  vars_->SetBounds(6, 18, 278, 76);
  vars_->SetFlatListLook();
  vars_->OnChange = [this](TObject*) {
    TKxCustomTreeItem* item = vars_->GetSelectedItem();
    ChooseVar(item ? item->GetIndex() : -1);
  };
  TKxGroupBox* kindBox = stepLabel(kVarPlaceKindStep, 160);
  kinds_ = new TKxTree(this);
  kinds_->SetParent(kindBox);
  kinds_->SetBounds(6, 18, 278, 76);
  kinds_->SetFlatListLook();
  kinds_->OnChange = [this](TObject*) { UpdateOk(); };
  // Double click and Enter in either list run the same OK action whose enabled state UpdateOk
  // sets.
  for (TKxTree* tree : {vars_, kinds_}) {
    tree->DblClickAction = DialogAction(daOk);
    tree->EnterAction = DialogAction(daOk);
  }
  // Tall enough for the three steps above the buttons, with room for a header grown with the scale.
  SetBounds(Left(), Top(), 310, 330);
  UpdateOk();
}

TVarPlaceDialog::~TVarPlaceDialog() {
  // The trees' items go with the trees; their handlers must not run into a half-freed dialog.
  if (vars_) vars_->OnChange = nullptr;
  if (kinds_) kinds_->OnChange = nullptr;
  if (sources_) sources_->OnChange = nullptr;
  if (dsCombo_) dsCombo_->OnChange = nullptr;
}

// Selects the preselected source, or the first one when it is not in the list; an empty list gives
// -1. The entity is only pointed to and must outlive the dialog's use. It is stored before
// ChooseSource, because that call runs on through FillVars to FillKinds, which needs it.
void TVarPlaceDialog::Setup(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* preselected,
                            const TCustomScenarioEntity* entity) {
  sourceList_ = sources;
  entity_ = entity;
  int32_t chosen = sources.empty() ? -1 : 0;
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i] == preselected) chosen = static_cast<int32_t>(i);
  if (dsCombo_) {
    // Kept in a member because the combo is given a plain pointer, and the list has to outlast
    // this call.
    dsList_ = std::make_unique<TDSList>(false);
    for (TCustomDataSource* source : sources) dsList_->Add(source);
    dsCombo_->SetDSList(dsList_.get());
  } else {
    sources_->Clear();
    for (size_t i = 0; i < sources.size(); ++i)
      sources_->AddItem(GetEntityCaption(sources[i]), "ds", static_cast<intptr_t>(i));
  }
  ChooseSource(chosen);
}

// An index outside the list selects no source. The plain combo is set only if its index differs,
// so a call from its own OnChange does not set it again.
void TVarPlaceDialog::ChooseSource(int32_t index) {
  const bool listed = index >= 0 && index < static_cast<int32_t>(sourceList_.size());
  if (dsCombo_) dsCombo_->SelectDataSource(listed ? sourceList_[static_cast<size_t>(index)] : nullptr);
  else if (index != sources_->GetItemIndex()) sources_->SetItemIndex(index);
  FillVars();
}

// Tree items and varList_ are filled in step, with holes skipped in both, so an item's index is
// also the index of its address.
void TVarPlaceDialog::FillVars() {
  vars_->Items().Clear();
  varList_.clear();
  if (TCustomDataSource* source = SelectedSource()) {
    TSCVarList& list = source->Vars();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      const TOMVarAddr* address = list.GetAddr(i);
      if (!address) continue;
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(vars_);
      item->SetText(VarCaptionOf(*address));
      item->GetImageContainer().SetImageAddr(kVarsPluginImage);
      varList_.push_back(CopyVarAddr(*address));
    }
  }
  if (!varList_.empty()) vars_->SelectItem(vars_->Items().GetItem(0));
  // Called even without variables: -1 leads to FillKinds, which then empties the kinds of the
  // previous variable.
  ChooseVar(varList_.empty() ? -1 : 0);
}

// Selecting an item brings the tree's OnChange back here; the comparison with the selected item
// stops that from going round. A negative index leaves the selection alone and just refills the
// kinds.
void TVarPlaceDialog::ChooseVar(int32_t index) {
  if (index >= 0 && index < vars_->Items().Count() && vars_->GetSelectedItem() != vars_->Items().GetItem(index))
    vars_->SelectItem(vars_->Items().GetItem(index));
  FillKinds();
}

void TVarPlaceDialog::FillKinds() {
  kinds_->Items().Clear();
  kindList_.clear();
  if (const TOMVarAddr* address = SelectedVar()) {
    kindList_ = DataFieldClassesFor(VarValueDescriptor(*address), entity_);
    for (const TClassInfo* cls : kindList_) {
      // The caption and image are asked of an instance, so one is made per class without an owner
      // and freed at the end of the turn.
      std::unique_ptr<TCustomScenarioEntity> made(cls->Create<TCustomScenarioEntity>(nullptr));
      auto* sample = dynamic_cast<TEditableDataFieldCustom*>(made.get());
      std::string caption, image;
      if (sample) {
        sample->KindCaption(caption);
        sample->KindImage(image);
      }
      // A class that is no TEditableDataFieldCustom still gets an item, with empty text, so that
      // item indexes keep matching kindList_.
      auto* item = TKxTreeItem::CreateIn<TKxTreeItem>(kinds_);
      item->SetText(caption);
      item->GetImageContainer().SetImageAddr(image);
    }
  }
  if (!kindList_.empty()) kinds_->SelectItem(kinds_->Items().GetItem(0));
  UpdateOk();
}

// Checking the kind is enough, because FillKinds offers kinds only for a selected variable, and
// FillVars offers variables only for a selected source.
void TVarPlaceDialog::UpdateOk() {
  if (TKxAction* ok = DialogAction(daOk)) ok->SetEnabled(SelectedFieldClass() != nullptr);
}

TCustomDataSource* TVarPlaceDialog::SelectedSource() const {
  if (dsCombo_) return dsCombo_->GetDataSource();
  const int32_t index = sources_ ? sources_->GetItemIndex() : -1;
  return index >= 0 && index < static_cast<int32_t>(sourceList_.size()) ? sourceList_[static_cast<size_t>(index)]
                                                                           : nullptr;
}

// The pointer belongs to varList_ and is valid until the next FillVars or the end of the dialog;
// copy the address to keep it.
const TOMVarAddr* TVarPlaceDialog::SelectedVar() const {
  TKxCustomTreeItem* item = vars_ ? vars_->GetSelectedItem() : nullptr;
  const int32_t index = item ? item->GetIndex() : -1;
  return index >= 0 && index < static_cast<int32_t>(varList_.size()) ? varList_[static_cast<size_t>(index)].get()
                                                                        : nullptr;
}

const TClassInfo* TVarPlaceDialog::SelectedFieldClass() const {
  TKxCustomTreeItem* item = kinds_ ? kinds_->GetSelectedItem() : nullptr;
  const int32_t index = item ? item->GetIndex() : -1;
  return index >= 0 && index < static_cast<int32_t>(kindList_.size()) ? kindList_[static_cast<size_t>(index)]
                                                                         : nullptr;
}

// ---- TVarsPlugin ----

TVarsPlugin::TVarsPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kVarsPluginCaption);
  Description = std::string(kVarsPluginDescription);
  Group = std::string(kVarsPluginGroup);
  ImageName = std::string(kVarsPluginImage);
  placeAction_ = TDesignAction::CreateNamed(
      this, kPlaceVarActionKinds, kPlaceVarActionName, kPlaceVarActionCaption, kPlaceVarActionCaption,
      kPlaceVarImage,
      [this](TObject*) {
        auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
        if (session) PlaceVar(*session);
      },
      0);
  // The modal run is a replaceable function, so another one can answer the dialog without a change
  // to PlaceVar.
  RunDialog = [](TVarPlaceDialog& dialog) { return dialog.ShowModal(); };
}

void TVarsPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session) session->AddAction(placeAction_);
}

// Raises kNoDataSource without a selected entity or any data source, and returns null when the
// dialog is cancelled or a choice is incomplete. The new field is returned already built, placed
// and shown.
TCustomScenarioEntity* TVarsPlugin::PlaceVar(IEntitySession& session) {
  TScenarioSelection& selection = session.Selection();
  TScenarioEntity* entity = selection.GetPrimary();
  if (!entity) RaiseKxError(kNoDataSource);
  std::unique_ptr<TDSList> offered = entity->CollectDataSources(true);
  // Must precede the loop and sources.front(), which needs at least one element.
  if (TDSList::CountOf(offered.get()) == 0) RaiseKxError(kNoDataSource);
  std::vector<TCustomDataSource*> sources;
  for (int32_t i = 0; i < offered->GetCount(); ++i) sources.push_back(offered->GetItem(i));
  TCustomDataSource* preselected = entity->GetDataSource() ? entity->GetDataSource() : sources.front();

  auto dialog = std::make_unique<TVarPlaceDialog>(session.SessionComponent());
  dialog->Setup(sources, preselected, entity);
  // Within the desktop (a modal run needs a parent), anchored at the action, where the designer clicked.
  if (platform::TWinControl* desktop = platform::Application ? platform::Application->MainForm() : nullptr) {
    dialog->SetParent(desktop);
    dialog->SetPlacementAnchor(placeAction_);
    const TPoint at = desktop->ScreenToClient(selection.ScreenPoint);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
    dialog->SetPlacement(kplCurrent);
  }
  if (RunDialog(*dialog) != mrOk) return nullptr;
  TCustomDataSource* source = dialog->SelectedSource();
  // Points into the dialog, which lives until this method ends, so it is still valid when
  // CreateForVar copies it.
  const TOMVarAddr* address = dialog->SelectedVar();
  const TClassInfo* fieldClass = dialog->SelectedFieldClass();
  if (!source || !address || !fieldClass) return nullptr;

  TEntityPlacer placer(entity, selection.ControlPoint, -1);
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(fieldClass->Create<TCustomScenarioEntity>(entity));
  if (!field) RaiseKxError(kNotSupported);
  // The field is owned by the entity from its creation, so a failure while it is set up has to
  // free it, or a half-built field would stay there. The part and the source are set before
  // BuildControl, so the control is built for a bound field.
  try {
    field->SetParentEntity(entity);
    std::unique_ptr<TDPVar> part = TDPVar::CreateForVar(*address);
    part->SetSession(&session);
    field->SetDataPart(std::move(part));
    field->SetDataSource(source);
    field->BuildControl();
    placer.Place(*field);
    field->ShowControl();
  } catch (...) {
    field->Free();
    throw;
  }
  // Outside the try block: if focusing fails, the finished field stays in place.
  field->FocusControl();
  return field;
}

// ---- TVarsActionMapper ----

void TVarsActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  bool allowed = false;
  if (entity && entity->IsContainer()) {
    std::unique_ptr<TDSList> all = entity->CollectDataSources(false);
    allowed = TDSList::CountOf(all.get()) > 0;
  }
  if (allowed)
    AllowAction(kPlaceVarActionName);
  else
    DenyAction(kPlaceVarActionName);
}

}  // namespace kx
