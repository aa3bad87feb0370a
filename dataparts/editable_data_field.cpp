/*
 * Connects an editing field to the data part that supplies its value. Installing a part
 * disconnects the old one, hands the new one its data source, session and event handlers, and
 * activates it once the control exists. From then on the part's events drive the field: a request
 * to edit comes back through StartEdit, and a finished edit may refresh the form's sources. Moving
 * along the edit chain ends either in another field's StartEdit or in applying the open
 * modifications. The rest saves and loads the part, keeps the caption label in step, finds field
 * kinds that fit a value, and fills two property pages.
 */
#include "dataparts/editable_data_field.h"

#include <algorithm>

#include "controls/check_box.h"
#include "controls/image_panel.h"
#include "controls/text_container.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_maker.h"
#include "platform/ui/control.h"
#include "scenario/cl_data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/design_dialogs.h"
#include "values/component_saver.h"

namespace kx {

namespace {

// Text style of a caption label placed below its field.
constexpr TTextStyle kBelowCaptionTextStyle = 6;

// Every client data source of the entity's directory, in index order.
std::vector<TClDataSource*> EditFieldClientSources(TCustomScenarioEntity& entity) {
  std::vector<TClDataSource*> sources;
  // The list object is freed on return while the raw pointers are handed on, so this relies on the
  // list not owning the sources. Sources that are not client ones are left out.
  std::unique_ptr<TDSList> all = entity.CollectDataSources(false);
  for (int32_t i = 0; i < TDSList::CountOf(all.get()); ++i)
    if (auto* source = dynamic_cast<TClDataSource*>(all->GetItem(i))) sources.push_back(source);
  return sources;
}

}  // namespace

void TEditableDataFieldCustom::DefineProperties(TPropertyBuilder<TEditableDataFieldCustom>& p) {
  p.Boolean("ForceUpdateAfterEdit", &TEditableDataFieldCustom::GetForceUpdateAfterEdit,
            &TEditableDataFieldCustom::SetForceUpdateAfterEdit, false);
}

TEditableDataFieldCustom::TEditableDataFieldCustom(platform::TComponent* owner) : TDPListEntity(owner) {
  std::vector<std::unique_ptr<TDPProp>> props;
  props.push_back(TDPProp::Visibility());
  props.push_back(TDPProp::Unlocked());
  props.push_back(TDPProp::Editable());
  GetPropList()->AddProps(std::move(props));
  SetBehaviorFlags(GetBehaviorFlags() | kEntityFollowsSelection);
}

// Members are destroyed in reverse order of declaration, which would take notifier_ before part_.
// The explicit reset frees the part first, while the rest of the field is still whole.
TEditableDataFieldCustom::~TEditableDataFieldCustom() { part_.reset(); }

void TEditableDataFieldCustom::ConnectDataPart() {
  if (!part_) return;
  // A data source that is not a client one reaches the part as null.
  part_->SetDataSource(dynamic_cast<TClDataSource*>(GetDataSource()));
  part_->SetSession(GetSession());
  // The handlers capture this, so the part must not go on raising events after the field is gone.
  part_->OnValueChanged = [this](TCustomDataPart&) { ValueChanged(); };
  part_->OnChanged = [this](TCustomDataPart&) {
    // While the field loads, changes in the part do not reach DataPartChanged; AfterLoad updates
    // the label once at the end instead.
    if (!IsLoading()) DataPartChanged();
  };
  part_->OnEditRequested = [this](TCustomDataPart&) { StartEdit(kStartEditByPart); };
  part_->OnAfterEdit = [this](TCustomDataPart&) { AfterEdit(); };
  // The part offers only values (functions, attributes) that this field's kind can show.
  part_->FieldClassAccepts = [this](const TValueDescriptor& descriptor) { return AcceptsValue(descriptor); };
  UpdateCaptionLabel();
}

void TEditableDataFieldCustom::KindCaption(std::string& text) const { text = ClassName(); }

void TEditableDataFieldCustom::ControlCreated() {
  TDPListEntity::ControlCreated();
  // Covers a part installed before the control was built. SetDataPart activates one that arrives
  // later.
  if (part_) part_->Activate();
}

void TEditableDataFieldCustom::AfterLoad() {
  TDPListEntity::AfterLoad();
  if (part_) {
    // Ends the loading state that LoadFromMaker set on the part, before the part's own AfterLoad
    // runs.
    part_->SetLoading(false);
    part_->AfterLoad();
  }
  UpdateCaptionLabel();
}

void TEditableDataFieldCustom::DataSourceChanged(TCustomDataSource* old) {
  TDPListEntity::DataSourceChanged(old);
  if (part_) part_->SetDataSource(dynamic_cast<TClDataSource*>(GetDataSource()));
}

// Depends on the edit mode, not on CanModify: a field that cannot be modified at the moment stays
// in the chain, and GoToNextEditStop passes over it.
bool TEditableDataFieldCustom::InEditChain() const { return part_ && part_->GetEditMode() != dpemAlwaysOff; }

void TEditableDataFieldCustom::UpdateView() {
  TDPListEntity::UpdateView();
  if (part_) part_->ViewChanged();
}

void TEditableDataFieldCustom::UpdateHint() {
  if (part_) part_->ModeChanged();
  TDPListEntity::UpdateHint();
}

std::string TEditableDataFieldCustom::GetCaptionText() const {
  if (!part_) return std::string(kDataFieldNoPartCaption);
  std::string text;
  part_->GetSourceCaption(text);
  return text;
}

std::string TEditableDataFieldCustom::GetHintText() const {
  std::string hint = TDPListEntity::GetHintText();
  if (!part_) return hint;
  std::string receiver;
  part_->GetReceiverText(receiver);
  return hint + Format(kDataFieldReceiverHintFmt, {receiver});
}

void TEditableDataFieldCustom::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TDPListEntity::GetPropPanelClasses(list);
  // The designer's data-part and data-source pages come second and third once the design-dialog
  // library installs them; until then only the field's own pages are offered.
  std::vector<const TClassInfo*> front{&TDataFieldPropPanel::StaticClass()};
  if (const TClassInfo* page = SEDataPartPropPanelClass()) front.push_back(page);
  if (const TClassInfo* page = SEDSPropPanelClass()) front.push_back(page);
  list.insert(list.begin(), front.begin(), front.end());
  list.push_back(&TDataFieldNotifyPropPanel::StaticClass());
}

void TEditableDataFieldCustom::LoadFromMaker(TObjMaker& record) {
  TDPListEntity::LoadFromMaker(record);
  // Without a class name the part and notifier records are not looked at, and the field keeps the
  // part it had.
  const TCell* className = TComponentSaver::FindValue(record, kKeyDataPartClass);
  if (!className) return;
  if (GetCellType(className) != CELL_STR) RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(kKeyDataPartClass)});
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(ReadStrCell(className));
  part->SetLoading(true);
  // Ownership moves into SetDataPart on the next line and leaves part empty, so the raw pointer
  // has to be taken first. The part is already connected when its record is read.
  TCustomDataPart* loaded = part.get();
  SetDataPart(std::move(part));
  if (const TCell* stored = TComponentSaver::FindValue(record, kKeyDataPart)) loaded->LoadFromRecord(stored);
  if (const TCell* notifier = TComponentSaver::FindValue(record, kKeyValueChangeNotifier))
    notifier_.LoadFromRecord(notifier);
}

void TEditableDataFieldCustom::SaveToMaker(TObjMaker& record) {
  TDPListEntity::SaveToMaker(record);
  if (!part_) return;
  TComponentSaver::StoreValue(record, kKeyDataPartClass, MakeStrCell(part_->ClassName()));
  TComponentSaver::StoreValue(record, kKeyDataPart, part_->SaveToRecord());
  if (!notifier_.IsEmpty()) TComponentSaver::StoreValue(record, kKeyValueChangeNotifier, notifier_.SaveToRecord());
}

void TEditableDataFieldCustom::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  // Two owners of one part would free it twice, so the incoming pointer gives up its claim.
  // Passing null to a field without a part also ends here.
  if (part.get() == part_.get()) {
    part.release();  // the same part handed again stays owned once
    return;
  }
  // Runs while part_ still holds the old part, so an override can still reach it. The assignment
  // below then frees it; with a null argument the field is simply left without a part.
  DisconnectDataPart();
  part_ = std::move(part);
  if (!part_) return;
  part_->SetOwningEntity(this);
  ConnectDataPart();
  // Connecting may hand the part on and drop it (a multi-field column turns it into a sub-cell).
  if (part_ && (GetStateFlags() & kEntityControlBuilt)) part_->Activate();
}

bool TEditableDataFieldCustom::CanModifyField() const { return part_ && part_->CanModify(); }

void TEditableDataFieldCustom::StartEdit(uint8_t kind) {
  if (!CanModifyField()) return;
  // Stored before StartEditing, so an override can ask StartEditKind how the edit began.
  startEditKind_ = kind;
  TClDataSource* source = part_->GetDataSource();
  // The modification is opened before the editor starts. One already open on the source is reused,
  // not nested.
  if (part_->AutomaticModify() && source && !source->IsModifying()) source->BeginModify(1, nullptr, false);
  StartEditing();
}

void TEditableDataFieldCustom::GoToNextEditStop() {
  TCustomScenarioEntity* form = FindDirectoryOwner();
  if (!form) return;
  const std::vector<TCustomScenarioEntity*> chain = form->GetEditChain();
  // A field outside the chain has no stop after it.
  auto it = std::find(chain.begin(), chain.end(), this);
  // Steps past this field, so that the search cannot return to it.
  if (it != chain.end()) ++it;
  for (; it != chain.end(); ++it) {
    TCustomScenarioEntity* entity = *it;
    // For a chain A, B, C searched from A: if B is no edit stop it is skipped, and C is tried
    // next. If C is a data field that cannot be modified, the loop runs out and the code below it
    // decides about applying.
    if (!entity->GetEditStop()) continue;
    auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
    // A stop of another kind ends the search even when it has no window control to focus, so
    // nothing is applied in that case.
    if (!field) {
      if (auto* control = dynamic_cast<platform::TWinControl*>(entity->GetControl())) control->SetFocus();
      return;
    }
    if (field->CanModifyField()) {
      field->StartEdit(kStartEditByChain);
      return;
    }
  }
  // Reached when no later stop took over, including when this field is not in the chain.
  // Modifications are applied only if this field's own part modifies automatically.
  if (!part_ || !part_->AutomaticModify()) return;
  for (TClDataSource* source : EditFieldClientSources(*form)) {
    const TAutoApplyMode mode = source->GetAutoApplyMode();
    // Sources without an open modification, or with another auto-apply mode, are left as they are.
    if (source->IsModifying() && (mode == aamApply || mode == aamApplyAndClose)) source->EndModify(true, false);
  }
}

void TEditableDataFieldCustom::AfterEdit() {
  if (!forceUpdateAfterEdit_) return;
  const std::vector<TClDataSource*> sources = EditFieldClientSources(*this);
  // The group is taken from the first source, so an empty list must stop here. That one group
  // receives the whole list.
  if (sources.empty()) return;
  if (auto* group = dynamic_cast<TDSClGroup*>(sources.front()->GetGroup()))
    group->RefreshSelections(sources, true, false);
}

TDecorLabel* TEditableDataFieldCustom::CreateCaptionLabel(int32_t side) {
  if (IsLoading() || Link().GetMasterID() != 0) return nullptr;
  // The kx:: prefix is needed because this method hides the free function of the same name.
  TDecorLabel* label = kx::CreateCaptionLabel(*this, GetCaptionText(), side);
  // A label below the field gets a transparent panel and white, shadowed text; on the other sides
  // it keeps its default look.
  if (side == kCaptionBelow && label && label->Panel()) {
    TKxImagePanel* panel = label->Panel();
    panel->SetTransparent(true);
    auto font = std::make_unique<platform::TFont>();
    font->SetColor(platform::clWhite);
    panel->Text().SetOwnedFont(std::move(font));
    panel->Text().SetTextStyle(kBelowCaptionTextStyle | tsShadow);
  }
  return label;
}

void TEditableDataFieldCustom::UpdateCaptionLabel() {
  if (Link().GetFollowerCount() == 0) return;
  // Only the first follower is tried; if it is something other than a label, nothing is changed.
  if (auto* label = dynamic_cast<TDecorLabel*>(Link().GetFollower(0))) label->SetDefaultCaption(GetCaptionText());
}

void TEditableDataFieldCustom::SetFormControlEnabled(bool enabled) {
  TCustomScenarioEntity* owner = FindDirectoryOwner();
  if (auto* form = dynamic_cast<platform::TControl*>(owner ? owner->GetControl() : nullptr)) form->SetEnabled(enabled);
}

// ---- registry ----

TClassList& DataFieldClasses() {
  // Built on the first call, so code that registers a kind during static initialisation finds the
  // list ready whatever the order of the source files.
  static TClassList classes(&TEditableDataFieldCustom::StaticClass());
  return classes;
}

std::vector<const TClassInfo*> DataFieldClassesFor(const TValueDescriptor& descriptor,
                                                   const TCustomScenarioEntity* entity) {
  std::vector<const TClassInfo*> found;
  TClassList& classes = DataFieldClasses();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    const TClassInfo& cls = classes.GetItem(i);
    // Each call makes and frees one instance per registered kind, with no owner. The constructor
    // of a registered kind must therefore work with a null owner and have no lasting effects.
    std::unique_ptr<TCustomScenarioEntity> made(cls.Create<TCustomScenarioEntity>(nullptr));
    auto* probe = dynamic_cast<TEditableDataFieldCustom*>(made.get());
    if (probe && probe->AcceptsValue(descriptor) && probe->CanPlaceOn(entity)) found.push_back(&cls);
  }
  return found;
}

// ---- TDataFieldPropPanel ----

TDataFieldPropPanel::TDataFieldPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kDataFieldPanelCaption);
  ImageAddr = std::string(kDataFieldPanelImage);
  forceUpdate_ = new TKxCheckBox(this);
  forceUpdate_->SetParent(this);
  forceUpdate_->Text().SetText(kForceUpdateCaption);
  forceUpdate_->SetBounds(8, 8, 400, 20);
}

TEditableDataFieldCustom* TDataFieldPropPanel::Field() const {
  return dynamic_cast<TEditableDataFieldCustom*>(GetEntity());
}

void TDataFieldPropPanel::LoadValues() {
  if (TEditableDataFieldCustom* field = Field()) forceUpdate_->SetChecked(field->GetForceUpdateAfterEdit());
}

void TDataFieldPropPanel::ApplyChanges() {
  if (TEditableDataFieldCustom* field = Field()) field->SetForceUpdateAfterEdit(forceUpdate_->Checked());
}

// ---- TDataFieldNotifyPropPanel ----

TDataFieldNotifyPropPanel::TDataFieldNotifyPropPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  notifierPanel_ = new TScenarioNotifierPropPanel(this);
  notifierPanel_->SetParent(this);
  Caption = notifierPanel_->Caption;
  ImageAddr = notifierPanel_->ImageAddr;
}

void TDataFieldNotifyPropPanel::LoadValues() {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(GetEntity());
  // The hosted page gets a pointer to the field's own notifier, or null when the entity is not
  // such a field. It must be set before the page loads its values.
  notifierPanel_->SetNotifier(field ? &field->Notifier() : nullptr);
  notifierPanel_->LoadValues();
}

void TDataFieldNotifyPropPanel::ApplyChanges() { notifierPanel_->ApplyChanges(); }

}  // namespace kx
