/*
 * Implements field controls that open the form of a referenced object or list, a button that runs
 * the selected action of its data part, and the design page, plugin and action mapper that go with
 * them. For a reference button, the bound attribute and the form options give the target class,
 * the current value decides between creating and modifying, and Open finds, loads and links the
 * form. A modal opened form is remembered through a free notification: the own form is disabled at
 * the end of Open and enabled again when that notification arrives. RegisterRefButtons has to run
 * for the classes to be found by name.
 */
#include "dataparts/ref_buttons.h"

#include <utility>

#include "controls/button.h"
#include "controls/check_box.h"
#include "controls/containers.h"
#include "controls/custom_panel.h"
#include "dataparts/data_fields.h"
#include "dataparts/dp_attr.h"
#include "dataparts/modal_form_caller.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/signals.h"
#include "objmodel/types.h"
#include "platform/ui/control.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_session.h"
#include "scenario/data_source.h"
#include "scenario/design_dialogs.h"
#include "scenario/dp_prop_list.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/form_load_options.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/sc_registries.h"
#include "scenario/std_scenario_actions.h"
#include "scenario/decor_entities.h"
#include "values/component_saver.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {
namespace {

// Design-aware, design-select and full repaint on resize, as every field control.
constexpr uint32_t kRefButtonControlOptions = 0xA8;
constexpr TKxImageStyle kRefButtonImageStyle = 9;
constexpr int32_t kFieldActionButtonWidth = 70, kFieldActionButtonHeight = 25;
// SaveToMaker and LoadFromMaker both use these keys; a changed key would make values in records
// already saved go unfound.
constexpr std::string_view kKeySuccTypeAddr = "SuccTypeAddr";
constexpr std::string_view kKeyRefFormOptions = "FormOptions";
// The design actions are offered for entities of kind 2.
constexpr uint8_t kDataFieldsActionKinds = 4;

void RefButtonsLog(std::string_view text) { TSysLog::WriteTo(kRefButtonsChannel, text); }

// A field without a session counts as being in design mode.
bool RefFieldInRunMode(const TScenarioEntity& field) { return field.GetSession() && field.GetSession()->IsRunMode(); }

// Kind 2 and one of the container kinds.
bool RefPlacedOn(const TCustomScenarioEntity* entity, int32_t containerA, int32_t containerB) {
  if (!entity || GetEntityKind(entity) != 2) return false;
  const int32_t container = entity->IsContainer();
  // A class that allows one container kind passes it twice.
  return container == containerA || container == containerB;
}

// A plain single value of the data-address atom class (an object reference): a single value of a class
// type holds an object address, though a class type has no atom class (the method bit only says where
// the reference is kept).
bool RefAcceptsDataAddr(const TValueDescriptor& descriptor) {
  constexpr uint32_t kNotSingle = 0x80 | 0x70 | 0x04;  // array, list kind, interval
  // The mask adds up to 0xF4. A class type with options 0x08 passes, because 0x08 & 0xF4 is 0;
  // with 0x14 the list bit 0x10 and the interval bit 0x04 remain, and the atom class test below
  // decides.
  if (descriptor.Type && descriptor.Type->IsClass() && (descriptor.Options & kNotSingle) == 0) return true;
  return DataFieldAcceptsAtomClasses(descriptor, {&TAtomDataAddr::Class});
}

bool RefAttrAddrValid(const TOMAttrAddr* address) { return address && address->IsValid(); }

// The value of the part holds no object.
bool RefValueEmpty(const TAtomVal* value) {
  const TAtomValue* atom = value ? value->GetValue() : nullptr;
  // A missing part value, a missing atom, an empty atom and a zero atom all count as no object.
  return !atom || atom->IsEmpty() || atom->IsZero();
}

// The outward type is the other one or one of its descendants.
bool RefTypeDescends(TOMType* type, TOMType* ancestor) {
  if (!type || !ancestor) return false;
  // Identity is tested first, so a type matches itself even when its inner Type is missing.
  if (type == ancestor) return true;
  return type->Type && ancestor->Type && type->Type->InheritsFrom(ancestor->Type);
}

// The caption goes into error texts and titles, so a failed lookup is logged and replaced by the
// class number, for example "57", and the message being built still comes out.
std::string RefClassCaption(const TOMTypeAddr& cls) {
  try {
    return GetEntityCaption(&cls);
  } catch (const EKxException& e) {
    RefButtonsLog(e.what());
    return std::to_string(cls.IDT);
  }
}

}  // namespace

// ---- TDCustomRefButton ----

void TDCustomRefButton::DefineProperties(TPropertyBuilder<TDCustomRefButton>& p) {
  p.Boolean("CanCreate", &TDCustomRefButton::GetCanCreate, &TDCustomRefButton::SetCanCreate, false);
  p.Boolean("ModalMode", &TDCustomRefButton::GetModalMode, &TDCustomRefButton::SetModalMode, false);
}

TDCustomRefButton::TDCustomRefButton(platform::TComponent* owner)
    : TEditableDataFieldCustom(owner), succTypeAddr_(std::make_unique<TOMTypeAddr>()) {
  std::vector<std::unique_ptr<TDPProp>> props;
  props.push_back(TDPProp::Caption());
  // The plain pointer is taken before the vector is moved away. The property object itself does
  // not move, so the pointer stays good while the property list keeps it.
  captionProp_ = props[0].get();
  GetPropList()->AddProps(std::move(props));
}

TDCustomRefButton::~TDCustomRefButton() {
  // The form may outlive the button; without this it would later notify an object that is gone.
  if (openedForm_) openedForm_->RemoveFreeNotification(this);
}

void TDCustomRefButton::Notification(platform::TComponent* component, platform::TOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  // Notifications arrive for other components too; only the removal of the remembered form may
  // enable the own form again.
  if (operation != platform::opRemove || component != openedForm_) return;
  openedForm_ = nullptr;
  SetOwnFormEnabled(true);  // the opened form went: the own form is usable again
}

bool TDCustomRefButton::InRunMode() const { return RefFieldInRunMode(*this); }

TDPAttr* TDCustomRefButton::AttrPart() const { return dynamic_cast<TDPAttr*>(GetDataPart()); }

// The attribute is looked up anew on each call, so a changed binding takes effect at once. The
// result is null without an attribute part, with an invalid address or for an attribute unknown to
// the model, and callers have to test it.
TOMAttr* TDCustomRefButton::RefAttr() const {
  TDPAttr* part = AttrPart();
  const TOMAttrAddr* address = part ? part->GetAttrAddr() : nullptr;
  if (!RefAttrAddrValid(address)) return nullptr;
  return GetOMGlobal().GetAttrByAddr(*address);
}

// True stands for a reference to one object, false for a back relation. Anything else, a missing
// attribute included, raises kUnsupportedRefType, so callers that must go on catch it, as
// UpdateEnabled and LoadValues do.
bool TDCustomRefButton::IsObjectRef() const {
  TOMAttr* attr = RefAttr();
  if (attr && attr->IsObjectRef()) return true;
  if (attr && attr->IsBackRelationBase()) return false;
  RaiseKxError(kUnsupportedRefType);
}

// Unlike IsObjectRef this does not raise for an unsuitable attribute; it just answers false.
bool TDCustomRefButton::CanCreateRef() const {
  TOMAttr* attr = RefAttr();
  return attr && attr->IsRelationBase() && attr->IsObjectRef();
}

// The class in the form options wins over the button's own successor class, and that wins over the
// attribute's value type. The result is a new address owned by the caller, so Open can narrow it
// without touching the stored settings. Null means that no class could be told.
std::unique_ptr<TOMTypeAddr> TDCustomRefButton::TargetClass() const {
  if (formOptions_ && formOptions_->ClassAddr() && formOptions_->ClassAddr()->IsValid())
    return std::make_unique<TOMTypeAddr>(formOptions_->ClassAddr()->IDT);
  if (succTypeAddr_->IsValid()) return std::make_unique<TOMTypeAddr>(succTypeAddr_->IDT);
  TOMAttr* attr = RefAttr();
  if (attr && attr->ValueType) return std::make_unique<TOMTypeAddr>(attr->ValueType->Index);
  return nullptr;
}

void TDCustomRefButton::SetSuccTypeAddr(const TOMTypeAddr& address) { succTypeAddr_->IDT = address.IDT; }

void TDCustomRefButton::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) { formOptions_ = std::move(options); }

// Creates the options on first use with the class known at that moment, or without a class when
// there is none. The returned reference stays good only until SetFormOptions or a successful load
// replaces the object.
TFormLoadOptions& TDCustomRefButton::EnsureFormOptions() {
  if (!formOptions_) {
    std::unique_ptr<TOMTypeAddr> cls;
    if (succTypeAddr_->IsValid()) {
      cls = std::make_unique<TOMTypeAddr>(succTypeAddr_->IDT);
    } else if (TOMAttr* attr = RefAttr(); attr && attr->ValueType) {
      cls = std::make_unique<TOMTypeAddr>(attr->ValueType->Index);
    }
    formOptions_ = cls ? TFormLoadOptions::CreateForClass(*cls) : std::make_unique<TFormLoadOptions>();
  }
  return *formOptions_;
}

void TDCustomRefButton::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  button_ = new TKxButton(this);
  // The button starts hidden. UpdateHint shows it in design mode, and the visibility property can
  // show it through DPPropChanged.
  button_->SetVisible(false);
  button_->SetOptions(button_->Options() | kRefButtonControlOptions);
  button_->Image().SetStyle(kRefButtonImageStyle);
  // While loading, the bounds are left alone, so this default size does not compete with loaded
  // ones.
  if (!IsLoading()) button_->SetBounds(0, 0, kRefButtonSize, kRefButtonSize);
  if (platform::TWinControl* parent = GetParentClientPanel()) button_->SetParent(parent);
  button_->ClickSignal().Connect(SignalMethod<&TDCustomRefButton::ButtonClicked>(this));
  SetControl(button_);
  // Comes last because ShowClass, called from there, needs button_ to be set.
  UpdateView();
}

void TDCustomRefButton::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  // The pointer refers to an image held by the button, so it is dropped before the button is
  // freed.
  classImage_ = nullptr;
  // The member is emptied before Free, so code reached during the freeing finds no button instead
  // of a half-destroyed one.
  if (TKxButton* button = std::exchange(button_, nullptr)) {
    button->ClickSignal().DisconnectObject(this);
    button->Free();
  }
}

void TDCustomRefButton::ButtonClicked(platform::TComponent*, void* parameter) {
  const auto* click = static_cast<const TKxClickRecord*>(parameter);
  // A click without a record, or with another mouse button, is ignored.
  if (click && click->Button == platform::mbLeft) Open();
}

void TDCustomRefButton::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  ShowClass();
}

// Puts the target class's icon on the button and then shows the attribute binding. It may run
// repeatedly: classImage_ tells whether the present image came from an earlier call and may be
// replaced.
void TDCustomRefButton::ShowClass() {
  if (!button_) return;
  TKxImageContainer& image = button_->Image();
  // The designer's own image stays: only an empty button or the icon put here earlier is replaced.
  const bool ours = image.IsEmpty() || (classImage_ && image.Image() == classImage_);
  if (ours) {
    std::unique_ptr<TOMTypeAddr> cls = TargetClass();
    TOMType* type = cls ? GetOMGlobal().GetType(cls->IDT) : nullptr;
    std::unique_ptr<TKxImage> icon = type ? GetTypeIcon(*type) : nullptr;
    // The address is noted before ownership moves into the button. It serves for comparison only
    // and must not be used to free the image.
    classImage_ = icon.get();
    image.SetImage(std::move(icon));
    // A class that is unknown or has no icon leaves the button empty, so a later call may fill it
    // again.
    if (!classImage_) image.Clear();
  }
  TDPAttr* part = AttrPart();
  if (const TOMAttrAddr* address = part ? part->GetAttrAddr() : nullptr; RefAttrAddrValid(address)) {
    try {
      ShowEntityOnControl(button_, address, kShowBind);
    } catch (const EKxException& e) {
      RefButtonsLog(e.what());
    }
  }
}

// Works out whether the current data gives the button something to open. In run mode a data source
// without rows disables it. With rows, a filled reference enables it, and an empty one does so
// only when an object can be created: canCreate_ set and a creatable relation. Embedded objects
// and back relations need no value.
void TDCustomRefButton::UpdateEnabled() {
  TClDataSource* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  if (!InRunMode()) {
    enabledByData_ = true;
  } else if (!ds || !ds->HasRows()) {
    enabledByData_ = false;
  } else {
    TDPAttr* part = AttrPart();
    try {
      if (!part) {
        enabledByData_ = false;
      } else if (IsObjectRef()) {
        TOMAttr* attr = RefAttr();
        if (attr && attr->GetRelationKind() == 2) {
          enabledByData_ = true;  // embedded objects: the rows decide
        } else {
          const bool empty = RefValueEmpty(part->GetValue());
          enabledByData_ = !empty || (CanCreateRef() && canCreate_);
        }
      } else {
        enabledByData_ = true;  // a back-relation list
      }
    } catch (const EKxException& e) {
      // A field over an attribute of another kind never opens anything.
      RefButtonsLog(e.what());
      enabledByData_ = false;
    }
  }
  // The data and the bound property each keep their own flag, so a change of one does not
  // overwrite the other: with data present but unlocked_ false the button stays disabled, and
  // setting unlocked_ is then enough to enable it.
  if (button_) button_->SetEnabled(enabledByData_ && unlocked_);
}

// Another row may hold an empty reference where the last one held an object, so the state is
// worked out again.
void TDCustomRefButton::SelectionChanged() {
  TEditableDataFieldCustom::SelectionChanged();
  UpdateEnabled();
}

void TDCustomRefButton::UpdateHint() {
  const bool run = InRunMode();
  // The designer's text is kept before a bound caption replaces it.
  if (run && button_ && captionProp_->IsAssigned()) designText_ = button_->Text().Text();
  TEditableDataFieldCustom::UpdateHint();
  // Run mode may have hidden or locked the button through bound properties. In design mode both
  // flags are set and the button is shown, so that it can be selected and edited.
  if (!run) {
    enabledByData_ = true;
    unlocked_ = true;
    if (button_) {
      if (captionProp_->IsAssigned()) button_->Text().SetText(designText_);
      button_->SetVisible(true);
    }
  }
  UpdateEnabled();
}

void TDCustomRefButton::DPPropChanged(TDPProp& property) {
  if (property.Id() == kCaptionPropId) {
    // A bound caption is shown in run mode only; in design mode the designer's own text stays on
    // the button.
    if (button_ && InRunMode()) button_->Text().SetText(property.GetText());
  } else if (property.Id() == kVisibilityPropId) {
    if (button_) button_->SetVisible(property.GetBool());
  } else if (property.Id() == kUnlockedPropId) {
    unlocked_ = property.GetBool();
    if (button_) button_->SetEnabled(enabledByData_ && unlocked_);
  }
}

std::unique_ptr<TKxImage> TDCustomRefButton::GetImage() const {
  if (!button_ || !button_->Image().Image()) return nullptr;
  // The caller gets a copy of its own, since the button keeps its image.
  return button_->Image().Image()->Clone();
}

std::string TDCustomRefButton::GetCaptionText() const {
  std::unique_ptr<TOMTypeAddr> cls = TargetClass();
  return cls ? RefClassCaption(*cls) : TEditableDataFieldCustom::GetCaptionText();
}

void TDCustomRefButton::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TEditableDataFieldCustom::GetPropPanelClasses(list);
  // Placed at the front, so that the form page comes before the inherited pages.
  list.insert(list.begin(), &TRefFormPanel::StaticClass());
}

void TDCustomRefButton::AfterLoad() {
  TEditableDataFieldCustom::AfterLoad();
  // UserHintChanged puts nothing on the button while loading, so the loaded hint is applied from
  // here.
  UserHintChanged();
}

void TDCustomRefButton::UserHintChanged() {
  TEditableDataFieldCustom::UserHintChanged();
  if (IsLoading() || !button_) return;
  const std::string hint = GetUserHint();
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

// Makes a damaged setting visible without stopping the load: the error is logged, the entity tree
// is marked, and the owning form, when it is a TCustomFormEntity, is flagged as having load
// errors.
void TDCustomRefButton::MarkLoadError(std::string_view what) {
  RefButtonsLog(what);
  MarkEntityTreeLoadError();
  if (auto* form = dynamic_cast<TCustomFormEntity*>(FindOwnerForm())) form->SetLoadErrors(true);
}

void TDCustomRefButton::SaveToMaker(TObjMaker& record) {
  TEditableDataFieldCustom::SaveToMaker(record);
  TComponentSaver::StoreValue(record, kKeySuccTypeAddr, TCustomValue::SaveToCell(succTypeAddr_.get()));
  // Opening the design page creates an options object through EnsureFormOptions, so one that is
  // still empty is not written.
  if (formOptions_ && !formOptions_->IsEmpty())
    TComponentSaver::StoreValue(record, kKeyRefFormOptions, formOptions_->SaveToCell());
}

void TDCustomRefButton::LoadFromMaker(TObjMaker& record) {
  TEditableDataFieldCustom::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeySuccTypeAddr)) {
    try {
      std::unique_ptr<TOMTypeAddr> address = ReadDSAddrCell<TOMTypeAddr>(cell, 0);
      // A stored cell that yields no address sets the class number to 0 and does not keep the
      // previous one.
      succTypeAddr_->IDT = address ? address->IDT : 0;
    } catch (const std::exception& e) {
      MarkLoadError(e.what());  // the attribute's value type is used
    }
  }
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyRefFormOptions)) {
    // The cell is read into a fresh object that replaces formOptions_ only after success, so a
    // failed read leaves no half-filled options behind.
    auto options = std::make_unique<TFormLoadOptions>();
    try {
      options->LoadFromCell(cell);
      formOptions_ = std::move(options);
    } catch (const EKxException& e) {
      MarkLoadError(e.what());  // the class's own forms are opened
    }
  }
}

void TDCustomRefButton::SetOwnFormEnabled(bool enabled) { SetFormControlEnabled(enabled); }

// Replaces the declared class in cls by the actual class of the referenced object, so that a
// descendant opens with its own form. If class 10 has a descendant 12 and the object is of class
// 12, cls becomes 12. A class without children, a missing source or part, or an unknown object
// class (0) leaves cls as it is.
void TDCustomRefButton::NarrowToReferencedClass(TOMTypeAddr& cls) {
  TOMType* refType = GetOMGlobal().GetType(cls.IDT);
  TClDataSource* ds = dynamic_cast<TClDataSource*>(GetDataSource());
  TDPAttr* part = AttrPart();
  if (!refType || !refType->HasChildren() || !ds || !part || !part->GetAttrAddr()) return;
  const int32_t found = GetReferencedClass(*ds, *part->GetAttrAddr());
  if (found == 0) return;
  TOMType* foundType = GetOMGlobal().GetType(found);
  // An object outside the declared class is reported with the attribute and both class captions,
  // and cls stays unchanged.
  if (!RefTypeDescends(foundType, refType)) {
    const TOMTypeAddr foundAddr(found);
    RaiseKxErrorFmt(kRefObjectNotDescendantFmt,
                    {AttrAddrToText(*part->GetAttrAddr()), RefClassCaption(foundAddr), RefClassCaption(cls)});
  }
  cls.IDT = found;
}

// Runs the whole opening in numbered steps whose order matters: the value decides the mode, the
// mode and the narrowed class decide the form, and the form must be loaded and linked before a
// creation can start. An attribute that is neither an object reference nor a back relation raises
// in IsObjectRef before anything is opened.
void TDCustomRefButton::Open() {
  TDPAttr* part = AttrPart();
  const bool run = InRunMode();
  const bool objectRef = IsObjectRef();
  // 1. Create mode: a creatable reference that is empty.
  const bool empty = part ? RefValueEmpty(part->GetValue()) : true;
  // An empty creatable reference gives kind 0, any other object reference kind 1 and a back
  // relation kind 2. The test of part also covers the creation step below, which uses its
  // attribute address unchecked.
  const bool create = CanCreateRef() && canCreate_ && part && run && empty;
  // 2. The form kind.
  const int32_t kind = objectRef ? (create ? 0 : 1) : 2;
  // 3. The class, narrowed to the referenced object's own class in run mode.
  std::unique_ptr<TOMTypeAddr> cls = TargetClass();
  if (!cls) RaiseKxError(kNoFormForClass);
  // An empty reference has no object that could tell a class, so the declared class stays.
  if (run && objectRef && !empty) NarrowToReferencedClass(*cls);
  // 4. The form address.
  std::unique_ptr<TOMFormAddr> formAddr;
  // A form chosen in the options comes before the class's own form of the same kind.
  if (formOptions_)
    if (const TOMFormAddr* chosen = formOptions_->FindForm(*cls, kind)) formAddr = std::make_unique<TOMFormAddr>(*chosen);
  if (!formAddr)
    if (TOMForm* form = FindClassForm(*cls, kind)) formAddr = std::make_unique<TOMFormAddr>(form->GetAddr());
  // A form found on an ancestor opens as the class's own inherited form.
  if (formAddr) formAddr->IDT = cls->IDT;
  // 5. In design mode an open form comes to the front.
  if (!run && formAddr && ActivateOpenForm(*formAddr)) return;
  // 6. The notifier asks first.
  if (run && formAddr) {
    TOMForm* form = GetOMGlobal().GetFormByAddr(*formAddr);
    const TFormDecl* decl = form ? form->GetFormDecl() : nullptr;
    // Anchor and text are set before NotifyBefore, which is called right after; when it answers
    // false, nothing has been loaded yet and Open simply ends.
    Notifier().Anchor = button_;
    Notifier().ContextText = decl ? decl->Name : std::string();
    if (!Notifier().NotifyBefore()) return;
  }
  {
    // 7. Steps 8 to 11 are one long job.
    TLongJob job(kRefOpenFormJobID, kOpenFormJobCaption, 2, 0, 0);
    // 8. A new form in design mode; none at all is an error.
    if (!run && !formAddr)
      if (TOMType* type = GetOMGlobal().GetType(cls->IDT))
        formAddr = CreateClassForm(*type, RefClassCaption(*cls), ftClass, objectRef ? fkObject : fkList);
    // In run mode no form is made up: if neither the options nor the class had one, opening fails
    // here.
    if (!formAddr) RaiseKxError(kNoFormForClass);
    // 9. The form is loaded and its data sources follow the field's through the attribute.
    auto* session = dynamic_cast<TClientSession*>(GetSession());
    if (!session) RaiseKxError(kNoInputForm);
    TFormLoadParams params;
    params.SetValue(std::make_unique<TOMFormAddr>(*formAddr));
    params.InvokingControl = button_;
    auto* form = dynamic_cast<TCustomScenarioEntity*>(session->LoadForm(params));
    if (!form) RaiseKxError(kNoInputForm);
    TClDataSource* ds = dynamic_cast<TClDataSource*>(GetDataSource());
    // The link is made before the creation and the refresh below, so both work on sources that
    // already follow the field's source.
    session->LinkFormSources(*form, ds, part ? part->GetAttrAddr() : nullptr);
    // 10. Run mode: the modal form is remembered; a creation is opened and linked back.
    if (run) {
      if (modalMode_) {
        // The notification of a form remembered earlier is given up first; otherwise its pointer
        // would be lost while the registration stayed.
        if (openedForm_) openedForm_->RemoveFreeNotification(this);
        openedForm_ = form;
        // Registered before the own form is disabled, because this notification is what enables it
        // again.
        form->FreeNotification(this);
      }
      if (create) {
        TDSDirectory* directory = form->GetDirectory();
        // The new object is created in the opened form's own source for the class; a form without
        // such a source cannot take a creation and raises.
        auto* created = directory ? dynamic_cast<TClDataSource*>(directory->FindByClass(*cls, false)) : nullptr;
        if (!created) {
          TOMType* type = GetOMGlobal().GetType(cls->IDT);
          RaiseKxErrorFmt(kNoFormSourceOfClassFmt, {type && type->Type ? type->Type->name : RefClassCaption(*cls)});
        }
        created->BeginModify(2, nullptr, false);
        // The new object is linked to the current one by writing the current object's address into
        // the opposite attribute. Without an opposite attribute or a current object the creation
        // stays open with no link set here.
        TOMAttr* opposite = RefAttr() ? RefAttr()->GetOppositeAttr() : nullptr;
        const TOMDObjAddr* current = ds ? ds->GetCurrentObject() : nullptr;
        if (opposite && current) {
          TOMAttrAddr back(opposite->GetAddr());
          back.Text = part->GetAttrAddr()->Text;
          TCellPtr value(WriteAtomValueToRecord(&current->DataAddr()));
          created->SetAttrValue(back, value.get(), false, 0);
        }
      }
      // One request for all of them, masters first, as the opened form's own fetch does.
      std::vector<TClDataSource*> list;
      std::unique_ptr<TDSList> sources = form->CollectDataSources(false);
      for (int32_t i = 0; i < TDSList::CountOf(sources.get()); ++i)
        if (auto* source = dynamic_cast<TClDataSource*>(sources->GetItem(i))) list.push_back(source);
      // The first source's group makes the request for the whole list; a form without client data
      // sources asks for nothing.
      if (auto* group = list.empty() ? nullptr : dynamic_cast<TDSClGroup*>(list.front()->GetGroup()))
        group->RefreshSelections(list, true, true);
      // 11. The own form waits for the opened one.
      if (modalMode_ && openedForm_) SetOwnFormEnabled(false);
    }
  }
  // 12. The notifier's after step.
  if (run) Notifier().NotifyAfter();
}

// ---- TDRefButton, TDRefIcon ----

bool TDRefButton::AcceptsValue(const TValueDescriptor& descriptor) const { return RefAcceptsDataAddr(descriptor); }

// The button goes only onto containers of kind 2, while TDRefIcon takes kind 1, so the two do not
// compete for a place.
bool TDRefButton::CanPlaceOn(const TCustomScenarioEntity* entity) const { return RefPlacedOn(entity, 2, 2); }

void TDRefIcon::CreateControl() {
  TDCustomRefButton::CreateControl();
  if (TKxButton* button = Button()) {
    // The base method has already made the button with the larger field's settings, so the icon's
    // look and size are applied after it.
    button->SetTransparent(true);
    if (!IsLoading()) button->SetBounds(0, 0, kRefIconSize, kRefIconSize);
  }
  CreateCaptionLabel(kCaptionBelow);
}

bool TDRefIcon::AcceptsValue(const TValueDescriptor& descriptor) const { return RefAcceptsDataAddr(descriptor); }

// An icon goes only onto containers of kind 1.
bool TDRefIcon::CanPlaceOn(const TCustomScenarioEntity* entity) const { return RefPlacedOn(entity, 1, 1); }

// ---- TFieldActionButton ----

TFieldActionButton::TFieldActionButton(platform::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TFieldActionButton::~TFieldActionButton() {
  // The action belongs to the data part and may outlive this button, so the registration is
  // withdrawn.
  if (action_) action_->RemoveFreeNotification(this);
}

void TFieldActionButton::Notification(platform::TComponent* component, platform::TOperation operation) {
  TEditableDataFieldCustom::Notification(component, operation);
  // The action can go before the button does; the pointer is dropped so that Click and TakeAction
  // do not use it.
  if (operation == platform::opRemove && component == action_) action_ = nullptr;
}

void TFieldActionButton::CreateControl() {
  TEditableDataFieldCustom::CreateControl();
  button_ = new TKxButton(this);
  button_->SetVisible(false);
  button_->SetOptions(button_->Options() | kRefButtonControlOptions);
  button_->Image().SetStyle(kRefButtonImageStyle);
  if (!IsLoading()) button_->SetBounds(0, 0, kFieldActionButtonWidth, kFieldActionButtonHeight);
  if (platform::TWinControl* parent = GetParentClientPanel()) button_->SetParent(parent);
  button_->ClickSignal().Connect(SignalMethod<&TFieldActionButton::ButtonClicked>(this));
  SetControl(button_);
  // Done last, since the image, text and enabled state are put on the button that was just made.
  TakeAction();
}

void TFieldActionButton::DestroyControl() {
  TEditableDataFieldCustom::DestroyControl();
  if (TKxButton* button = std::exchange(button_, nullptr)) {
    button->ClickSignal().DisconnectObject(this);
    button->Free();
  }
}

// A newly connected part brings its own list of actions, so the selected one is searched for
// again.
void TFieldActionButton::ConnectDataPart() {
  TEditableDataFieldCustom::ConnectDataPart();
  TakeAction();
}

void TFieldActionButton::ValueChanged() {
  TEditableDataFieldCustom::ValueChanged();
  TakeAction();
}

void TFieldActionButton::UpdateHint() {
  TEditableDataFieldCustom::UpdateHint();
  if (button_ && !RefFieldInRunMode(*this)) button_->SetVisible(true);
  TakeAction();
}

void TFieldActionButton::UpdateView() {
  TEditableDataFieldCustom::UpdateView();
  TakeAction();
}

// Brings the button in line with the first selected action of the data part. It is called from
// many places and may be repeated freely: image and text are written only when they differ from
// what was put there last. Without a button just the action is taken over.
void TFieldActionButton::TakeAction() {
  TDPAction* found = nullptr;
  if (TCustomDataPart* part = GetDataPart())
    for (int i = 0; i < part->Actions().GetCount() && !found; ++i)
      if (auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i)); action && action->Selected)
        found = action;
  // The registration moves along with the pointer, so that only the action now in use reports its
  // removal.
  if (found != action_) {
    if (action_) action_->RemoveFreeNotification(this);
    action_ = found;
    if (action_) action_->FreeNotification(this);
  }
  if (!button_) return;
  // The action's image and text replace only what this button put there itself (or nothing).
  const std::string image = action_ ? action_->ImageName() : std::string();
  const std::string& shownImage = button_->Image().ImageAddr();
  // If the button shows "a" and shownImage_ is "a", a new action's "b" replaces it. If the
  // designer has set "x", neither the image nor shownImage_ changes.
  if (shownImage.empty() || shownImage == shownImage_) {
    if (image != shownImage) button_->Image().SetImageAddr(image);
    shownImage_ = image;
  }
  const std::string text = action_ ? std::string(action_->Caption()) : std::string();
  const std::string shownText = button_->Text().Text();
  if (shownText.empty() || shownText == shownText_) {
    if (text != shownText) button_->Text().SetText(text);
    shownText_ = text;
  }
  const bool run = RefFieldInRunMode(*this);
  // In design mode the button stays enabled even without an action; in run mode it needs one that
  // is both enabled and visible.
  button_->SetEnabled(!run || (action_ && action_->Enabled() && action_->Visible()));
  // The hint can come from the action's caption, so it is refreshed after the action and the text
  // have changed.
  UserHintChanged();
}

void TFieldActionButton::UserHintChanged() {
  TEditableDataFieldCustom::UserHintChanged();
  if (IsLoading() || !button_) return;
  std::string hint = GetUserHint();
  // The action's caption serves as the hint only when the user gave none and the button shows no
  // text, as with a button that has just an image.
  if (hint.empty() && button_->Text().Text().empty() && action_) hint = action_->Caption();
  button_->SetHint(hint);
  button_->SetShowHint(!hint.empty());
}

void TFieldActionButton::DPPropChanged(TDPProp& property) {
  if (!button_) return;
  if (property.Id() == kVisibilityPropId)
    button_->SetVisible(property.GetBool());
  else if (property.Id() == kUnlockedPropId)
    button_->SetEnabled(property.GetBool());
}

std::unique_ptr<TKxImage> TFieldActionButton::GetImage() const {
  if (!button_ || !button_->Image().Image()) return nullptr;
  return button_->Image().Image()->Clone();
}

// Unlike the reference button and icon, this one may stand on containers of either kind, 1 or 2.
bool TFieldActionButton::CanPlaceOn(const TCustomScenarioEntity* entity) const { return RefPlacedOn(entity, 1, 2); }

void TFieldActionButton::ButtonClicked(platform::TComponent*, void* parameter) {
  if (const auto* click = static_cast<const TKxClickRecord*>(parameter)) Click(*click);
}

void TFieldActionButton::Click(const TKxClickRecord& click) {
  // Only a plain left click in run mode counts; one with any Shift state is ignored.
  if (click.Button != platform::mbLeft || click.Shift != 0 || !RefFieldInRunMode(*this)) return;
  // The part's selected action may have changed since the last update, so it is taken again and
  // its state tested just before it runs.
  TakeAction();
  if (!action_ || !action_->Enabled() || !action_->Visible()) return;
  // The action is told its control before it executes, so the control is already known while
  // Execute runs.
  action_->SetInvokingControl(button_);
  action_->Execute();
}

// ---- TRefFormPanel ----

TRefFormPanel::TRefFormPanel(platform::TComponent* owner) : TSEPropPanel(owner) {
  Caption = std::string(kRefFormPanelCaption);
  ImageAddr = std::string(kRefFormPanelImage);
  // Without an options panel the check boxes start at 8. With one, the panel covers 8 to 208 and
  // they start at 216, which puts the second box at 240.
  int32_t top = 8;
  if (IDesignDialogs* dialogs = DesignDialogs()) {
    options_ = dialogs->CreateFormLoadOptPanel(this);
    if (options_) {
      options_->Panel().SetParent(this);
      options_->Panel().SetBounds(8, 8, 400, 200);
      top = 216;
    }
  }
  canCreate_ = new TKxCheckBox(this);
  canCreate_->SetParent(this);
  canCreate_->Text().SetText(kRefCanCreateCaption);
  canCreate_->SetBounds(8, top, 400, 20);
  modal_ = new TKxCheckBox(this);
  modal_->SetParent(this);
  modal_->Text().SetText(kRefModalCaption);
  modal_->SetBounds(8, top + 24, 400, 20);
}

TRefFormPanel::~TRefFormPanel() = default;

TDCustomRefButton* TRefFormPanel::RefButton() const { return dynamic_cast<TDCustomRefButton*>(GetEntity()); }

// Fills the page from the selected button. It creates the button's form options when there are
// none yet, so that the options panel has an object to work on.
void TRefFormPanel::LoadValues() {
  TDCustomRefButton* button = RefButton();
  if (!button) return;
  TFormLoadOptions& options = button->EnsureFormOptions();
  const bool creatable = button->CanCreateRef();
  canCreate_->SetVisible(creatable);
  // The value is loaded even while the box is hidden, because ApplyChanges writes it back in both
  // cases and would otherwise overwrite the stored setting.
  canCreate_->SetChecked(button->GetCanCreate());
  modal_->SetChecked(button->GetModalMode());
  TDPAttr* part = button->AttrPart();
  const TOMAttrAddr* address = part ? part->GetAttrAddr() : nullptr;
  // Without a valid attribute the kind of reference cannot be told, so the options panel is not
  // filled; the check boxes already are.
  if (!address || !address->IsValid()) return;
  bool objectRef = false;
  try {
    objectRef = button->IsObjectRef();
  } catch (const EKxException&) {
    // The page reports its own error in place of the one raised by IsObjectRef.
    RaiseKxError(kUnknownRefType);
  }
  // A creatable object reference gives mode 3, another object reference 2 and a back relation 4.
  optionsMode_ = objectRef ? (creatable ? 3 : 2) : 4;
  if (options_) {
    // The panel receives the address of the button's own options object, not a copy, so that
    // object must not be replaced while the panel uses it.
    options_->SetOptions(&options, optionsMode_);
    options_->ReloadPanelValues();
  }
}

void TRefFormPanel::ApplyChanges() {
  TDCustomRefButton* button = RefButton();
  if (!button) return;
  button->SetCanCreate(canCreate_->Checked());
  button->SetModalMode(modal_->Checked());
}

// ---- the design plugin and its mapper ----

TDataFieldsPlugin::TDataFieldsPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = std::string(kDataFieldsPluginCaption);
  Group = std::string(kDataFieldsPluginCategory);
  actions_[0] = TDesignAction::CreateNamed(this, kDataFieldsActionKinds, kShowFormsActionName, kShowFormsCaption,
                                           std::string_view(), "forms", nullptr, 0);
  // The selected entity is asked for when the action runs, not when it is created, so it is the
  // one selected at that moment.
  actions_[0]->OnExecute = [this](TObject*) { ShowForms(SelectedEntity()); };
  actions_[1] = TDesignAction::CreateNamed(this, kDataFieldsActionKinds, kAttrPropsActionName, kAttrPropsCaption,
                                           std::string_view(), "attribute", nullptr, 0);
  actions_[1]->OnExecute = [this](TObject*) { ShowAttrProps(SelectedEntity()); };
}

void TDataFieldsPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // Without an application or a client session there is nowhere to offer the actions, and none is
  // added.
  if (!session) return;
  for (TDesignAction* action : actions_) session->AddAction(action);
}

TScenarioEntity* TDataFieldsPlugin::SelectedEntity() const {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // The result may be null; ShowForms and ShowAttrProps then end quietly, since their casts give
  // null as well.
  return session ? session->Selection().GetPrimary() : nullptr;
}

// Shows the list of forms of the button's class. The class is the button's successor class or else
// the attribute's value type; the form options are not consulted, unlike in TargetClass. With no
// class told, nothing is shown.
void TDataFieldsPlugin::ShowForms(TScenarioEntity* selected) {
  auto* button = dynamic_cast<TDCustomRefButton*>(selected);
  IDesignDialogs* dialogs = DesignDialogs();
  if (!button || !DesignDialogOffered(TDesignDialog::FormList)) return;
  try {
    std::unique_ptr<TOMTypeAddr> cls;
    if (button->GetSuccTypeAddr().IsValid()) {
      cls = std::make_unique<TOMTypeAddr>(button->GetSuccTypeAddr().IDT);
    } else if (TDPAttr* part = button->AttrPart(); part && part->GetAttrAddr() && part->GetAttrAddr()->IsValid()) {
      TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*part->GetAttrAddr());
      if (attr && attr->ValueType) cls = std::make_unique<TOMTypeAddr>(attr->ValueType->Index);
    }
    if (!cls) return;
    dialogs->ShowFormList(*cls, Format(kClassFormListTitleFmt, {RefClassCaption(*cls)}), button, button->Button());
  } catch (const EKxException& e) {
    RefButtonsLog(e.what());  // the dialog is given up quietly
  }
}

// Works for any editable field bound through an attribute part, not just for reference buttons.
void TDataFieldsPlugin::ShowAttrProps(TScenarioEntity* selected) {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(selected);
  auto* part = field ? dynamic_cast<TDPAttr*>(field->GetDataPart()) : nullptr;
  IDesignDialogs* dialogs = DesignDialogs();
  if (!part || !DesignDialogOffered(TDesignDialog::AttrProps) || !part->GetAttrAddr() ||
      !part->GetAttrAddr()->IsValid())
    return;
  // The dialog is given this copy instead of the part's own address object.
  const TOMAttrAddr copy(*part->GetAttrAddr());
  dialogs->ShowAttrProps(copy, dynamic_cast<platform::TControl*>(field->GetControl()));
}

// Decides which design actions fit the primary selection. The last two are expressly denied when
// they do not fit, under the same conditions in which ShowForms and ShowAttrProps would do
// nothing; the first two are only ever allowed here.
void TDataFieldsActionMapper::MapActions() {
  IEntitySession* session = GetSession();
  TScenarioEntity* entity = session ? session->Selection().GetPrimary() : nullptr;
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(entity);
  const bool refButton = dynamic_cast<TDCustomRefButton*>(entity) != nullptr;
  if (refButton || dynamic_cast<TDCheckField*>(entity)) AllowAction(kEditTextActionName);
  // Creating a label is allowed only for fields of entity kind 2.
  if (field && GetEntityKind(field) == 2) AllowAction(kCreateLabelActionName);
  if (refButton && DesignDialogOffered(TDesignDialog::FormList))
    AllowAction(kShowFormsActionName);
  else
    DenyAction(kShowFormsActionName);
  auto* part = field ? dynamic_cast<TDPAttr*>(field->GetDataPart()) : nullptr;
  if (part && part->GetAttrAddr() && part->GetAttrAddr()->IsValid() && DesignDialogOffered(TDesignDialog::AttrProps))
    AllowAction(kAttrPropsActionName);
  else
    DenyAction(kAttrPropsActionName);
}

// Each list is asked by class name first, so a repeated call registers nothing twice.
void RegisterRefButtons() {
  TClassList& entities = EntityClassList();
  TClassList& fields = DataFieldClasses();
  for (const TClassInfo* cls :
       {&TDRefButton::StaticClass(), &TDRefIcon::StaticClass(), &TFieldActionButton::StaticClass()}) {
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
    if (!fields.FindClassOrNil(cls->Name())) fields.RegisterClass(*cls);
  }
  // The plugin is added only if the plugin class list has been started by then; a call made before
  // that registers everything except the plugin.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TDataFieldsPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TDataFieldsPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TDataFieldsActionMapper::StaticClass().Name()))
    mappers.RegisterClass(TDataFieldsActionMapper::StaticClass());
}

}  // namespace kx
