/*
 * Implements the templates that describe how elements of an object map look and which attribute
 * they show, with the design commands that place and edit them. A template keeps its settings in
 * an ordered list of property objects; loading fills these from a stored record, ApplyProperties
 * pushes them to the panel and the caption label, and saving reads the panel back before writing
 * the record. Each override calls its base class first, so the record and the panel are handled
 * from the general part to the special one. The plugin creates templates under the selected
 * entity, and the mapper decides from the same selection which commands are offered. Registration
 * makes the classes known to the shared class lists and can be repeated.
 */
#include "reports/dmap_templates.h"

#include "reports/dmap_attr_dialog.h"

#include "controls/image_panel.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "scenario/client_session.h"
#include "scenario/decor_entities.h"
#include "scenario/designer_faces.h"
#include "scenario/form_plugin.h"
#include "scenario/transport.h"
#include "scenario/sc_common.h"
#include "scenario/sc_registries.h"
#include "controls/text_container.h"
#include "scenario/control_interface.h"
#include "values/component_saver.h"
#include "values/kx_image.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// These texts are the keys of stored records, in exactly this spelling and letter case; changing
// one makes the values already stored under it unreachable.
constexpr std::string_view kKeyUseName = "usename", kKeyGuid = "guid", kKeyVisual = "visual",
                           kKeyPicture = "picture", kKeyStretch = "stretch", kKeyPicture2 = "picture2",
                           kKeyPictureEmpty = "PictureEmpty", kKeyDataValue = "DataValue", kKeyAddr = "Addr",
                           kKeyFunc = "Func", kKeyEdit = "Edit", kKeySetting = "Setting", kKeyForms = "Forms";
// The panel options of a template's panel.
constexpr uint32_t kTemplatePanelOptions = 0x8B8;
constexpr uint8_t kTemplateActionKinds = 2;

// Makes a separate cell, so the source and the copy can be freed independently; null gives an
// empty pointer.
TCellPtr CopyOf(const TCell* cell) { return TCellPtr(cell ? CloneCell(cell) : nullptr); }

// A missing key is no error and gives null, so callers must allow for it; a key holding another
// cell type raises an error that names the key.
const TCell* KeyOfType(TObjMaker& record, std::string_view key, uint8_t type) {
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (cell && GetCellType(cell) != type) RaiseKxError(std::string("Недопустимое значение свойства "_cp) + std::string(key));
  return cell;
}

// A record cell from a stored form: checked before use.
const TCell* RecordKey(TObjMaker& record, std::string_view key) {
  const TCell* cell = KeyOfType(record, key, CELL_OBJECT);
  if (cell) CheckObjectBlock(cell, GetCellSize(cell));
  return cell;
}

// A cell that yields no value gives null, while a value of another class is an error. The cast is
// tested while the unique_ptr still owns the value, so the error path frees it; release comes only
// after that.
std::unique_ptr<TOMAttrAddr> AttrAddrFromCell(const TCell* cell) {
  std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
  if (!value) return nullptr;
  auto* address = dynamic_cast<TOMAttrAddr*>(value.get());
  if (!address) RaiseKxError(kValueTypeMismatch);
  value.release();
  return std::unique_ptr<TOMAttrAddr>(address);
}

// Clone returns the base address type, so the pointer is cast back; this relies on the clone
// having the class of its source.
std::unique_ptr<TOMAttrAddr> CloneAttrAddr(const TOMAttrAddr* address) {
  if (!address) return nullptr;
  std::unique_ptr<TOMAddr> copy = address->Clone();
  return std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(copy.release()));
}

}  // namespace

// ---- properties ----

std::string TDMapAttrTextProperty::KindCaption() const { return std::string("Текст"_cp); }
// The caption goes in through the constructor because AssignFrom copies values only; the other
// property kinds clone in the same way.
std::unique_ptr<TDMapAttrProperty> TDMapAttrTextProperty::CloneProperty() const {
  auto copy = std::make_unique<TDMapAttrTextProperty>(Caption);
  copy->AssignFrom(*this);
  return copy;
}
// The reference cast throws std::bad_cast for a property of another class, before anything is
// changed. The caption stays the target's own.
void TDMapAttrTextProperty::AssignFrom(const TDMapAttrProperty& other) {
  Text = dynamic_cast<const TDMapAttrTextProperty&>(other).Text;
}

std::string TDMapAttrVisualProperty::KindCaption() const { return std::string("Визуальные свойства"_cp); }
std::unique_ptr<TDMapAttrProperty> TDMapAttrVisualProperty::CloneProperty() const {
  auto copy = std::make_unique<TDMapAttrVisualProperty>(Caption);
  copy->AssignFrom(*this);
  return copy;
}
// Clones the cell, since each property owns its record and sharing the pointer would free it
// twice.
void TDMapAttrVisualProperty::AssignFrom(const TDMapAttrProperty& other) {
  Record = CopyOf(dynamic_cast<const TDMapAttrVisualProperty&>(other).Record.get());
}

std::string TDMapAttrPictureProperty::KindCaption() const { return std::string("Изображение"_cp); }
std::unique_ptr<TDMapAttrProperty> TDMapAttrPictureProperty::CloneProperty() const {
  auto copy = std::make_unique<TDMapAttrPictureProperty>(Caption);
  copy->AssignFrom(*this);
  return copy;
}
void TDMapAttrPictureProperty::AssignFrom(const TDMapAttrProperty& other) {
  Picture = CopyOf(dynamic_cast<const TDMapAttrPictureProperty&>(other).Picture.get());
}

std::string TDMapAttrLogicProperty::KindCaption() const { return std::string("Флаг"_cp); }
std::unique_ptr<TDMapAttrProperty> TDMapAttrLogicProperty::CloneProperty() const {
  auto copy = std::make_unique<TDMapAttrLogicProperty>(Caption);
  copy->AssignFrom(*this);
  return copy;
}
void TDMapAttrLogicProperty::AssignFrom(const TDMapAttrProperty& other) {
  Value = dynamic_cast<const TDMapAttrLogicProperty&>(other).Value;
}

TDMapAttrDataValueProperty::TDMapAttrDataValueProperty(std::string caption)
    : TDMapAttrProperty(std::move(caption)), Addr(std::make_unique<TOMAttrAddr>()) {}

std::string TDMapAttrDataValueProperty::KindCaption() const { return std::string("Значение данных"_cp); }
std::unique_ptr<TDMapAttrProperty> TDMapAttrDataValueProperty::CloneProperty() const {
  auto copy = std::make_unique<TDMapAttrDataValueProperty>(Caption);
  copy->AssignFrom(*this);
  return copy;
}
// A deep copy: each address and options object is cloned, so editing the copy in a dialog or
// elsewhere leaves the source alone. A source without an address gives an empty one here, not
// null, as in the constructor.
void TDMapAttrDataValueProperty::AssignFrom(const TDMapAttrProperty& other) {
  const auto& from = dynamic_cast<const TDMapAttrDataValueProperty&>(other);
  Addr = from.Addr ? CloneAttrAddr(from.Addr.get()) : std::make_unique<TOMAttrAddr>();
  Func = from.Func;
  Edit = CloneAttrAddr(from.Edit.get());
  Setting = TSettingOptions::Clone(from.Setting.get());
  Forms = from.Forms ? from.Forms->Clone() : nullptr;
}

// "Addr" and "Func" are written in every case, the other keys only when their object exists, so an
// absent key means none when the record is read back.
PCell TDMapAttrDataValueProperty::SaveToCell() const {
  TObjMaker record;
  TComponentSaver::StoreValue(record, kKeyAddr, TCustomValue::SaveToCell(Addr.get()));
  TComponentSaver::StoreValue(record, kKeyFunc, MakeIntCell(Func));
  if (Edit) TComponentSaver::StoreValue(record, kKeyEdit, TCustomValue::SaveToCell(Edit.get()));
  if (Setting) TComponentSaver::StoreValue(record, kKeySetting, Setting->MakeCell());
  if (Forms) TComponentSaver::StoreValue(record, kKeyForms, Forms->SaveToCell());
  return record.ExtractObject(true);
}

// A null cell leaves the property untouched, which is what a record without the data value key
// leads to.
void TDMapAttrDataValueProperty::LoadFromCell(const TCell* cell) {
  if (!cell) return;
  if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kValueTypeMismatch);
  CheckObjectBlock(cell, GetCellSize(cell));
  // The cast only lets the maker wrap the cell; the code below looks keys up and changes nothing
  // in it.
  TObjMaker record(const_cast<PCell>(cell), false);
  // Every key is read before any is kept, so a damaged record leaves the property as it was.
  std::unique_ptr<TOMAttrAddr> addr;
  if (const TCell* stored = TComponentSaver::FindValue(record, kKeyAddr)) {
    addr = AttrAddrFromCell(stored);
    // A stored address that yields no value becomes an empty address, to keep Addr non-null.
    if (!addr) addr = std::make_unique<TOMAttrAddr>();
  }
  const TCell* func = KeyOfType(record, kKeyFunc, CELL_INT);
  const TCell* storedEdit = TComponentSaver::FindValue(record, kKeyEdit);
  std::unique_ptr<TOMAttrAddr> edit = storedEdit ? AttrAddrFromCell(storedEdit) : nullptr;
  std::unique_ptr<TSettingOptions> setting;
  if (const TCell* stored = RecordKey(record, kKeySetting)) {
    setting = std::make_unique<TSettingOptions>();
    setting->LoadFromCell(stored);
  }
  TFormLoadOptionsPtr forms;
  if (const TCell* stored = RecordKey(record, kKeyForms)) {
    forms = std::make_unique<TFormLoadOptions>();
    forms->LoadFromCell(stored);
  }
  // The keys differ when missing: without "Addr" the present address stays, while a missing "Func"
  // resets to 0 and missing "Edit", "Setting" or "Forms" clear what was there.
  if (addr) Addr = std::move(addr);
  Func = func ? ReadIntCell(func) : 0;
  Edit = std::move(edit);
  Setting = std::move(setting);
  Forms = std::move(forms);
}

// Follows the reference in Edit to its attribute in the model, then to that attribute's value
// type, whose IDT selects the form options. Options that already exist are kept, and any gap in
// this chain leaves Forms empty.
void TDMapAttrDataValueProperty::CreateFormOptions() {
  if (Forms || !Edit) return;
  TOMAttr* reference = GetOMGlobal().GetAttrByAddr(*Edit);
  const TType* target = reference && reference->Attr ? reference->Attr->GetValueType() : nullptr;
  if (!target) return;
  Forms = TFormLoadOptions::CreateForClass(TOMTypeAddr(target->IDT));
}

// Shortens the path by one: for type T with steps A, B and attribute N, the result is type T with
// step A and attribute B, and N itself is dropped. With the single step A the loop adds nothing
// and the result is attribute A directly on T. The caller gets a new address and the given one is
// not changed.
std::unique_ptr<TOMAttrAddr> TDMapAttrDataValueProperty::DeriveEdit(const TOMAttrAddr& address, bool isList) {
  if (isList || address.GetStepCount() == 0) return nullptr;
  auto edit = std::make_unique<TOMAttrAddr>();
  edit->IDT = address.IDT;
  const int32_t last = address.GetStepCount();  // steps count from 1
  for (int32_t i = 1; i < last; ++i) edit->AddStep(address.GetStep(i).IDA, address.GetStep(i).Elem);
  edit->IDA = address.GetStep(last).IDA;
  edit->Elem = address.GetStep(last).Elem;
  return edit;
}

// ---- TCustomDMapAttr ----

TCustomDMapAttr::TCustomDMapAttr(platform::TComponent* owner) : TScenarioEntity(owner) {
  // The order of the AddProperty calls fixes the index used by Property(): the name is 0 and the
  // GUID 1, and derived constructors append after them. The raw pointers stay valid when the list
  // grows, because it holds pointers to the properties and not the properties themselves.
  name_ = AddProperty<TDMapAttrTextProperty>(std::string("Название"_cp));
  guid_ = AddProperty<TDMapAttrTextProperty>("GUID");
}

TCustomDMapAttr::~TCustomDMapAttr() = default;

// Returns a reference to one function object shared by all templates, so assigning to it changes
// how every later GUID is made.
std::function<std::string()>& TCustomDMapAttr::GuidMaker() {
  static std::function<std::string()> maker = [] { return NewGUIDString(); };
  return maker;
}

// Searches the followers linked to this template and takes the first decor label; other kinds of
// followers are passed over.
TDecorLabel* TCustomDMapAttr::CaptionLabel() const {
  TScenarioEntityLink& link = Link();
  for (int32_t i = 0; i < link.GetFollowerCount(); ++i)
    if (auto* label = dynamic_cast<TDecorLabel*>(link.GetFollower(i))) return label;
  return nullptr;
}

void TCustomDMapAttr::ApplyProperties() {
  // The caption follows the name: the label's own text flags go, so the text is the template's again.
  TDecorLabel* label = CaptionLabel();
  // A label may exist before its own panel does; then there is nothing to update yet.
  if (!label || !label->Panel()) return;
  label->Panel()->Text().ModifyFlags = 0;
  label->Panel()->Text().SetText(GetCaptionText());
}

std::string TCustomDMapAttr::GetCaptionText() const {
  return name_->Text.empty() ? std::string(kNoTemplateName) : name_->Text;
}

// An existing GUID is never replaced, since stored maps find the template by it. The maker's
// exception is logged and leaves the text empty, so that failure, an unset maker and an empty
// result all end in the same error, with the property unchanged.
void TCustomDMapAttr::EnsureGuid() {
  if (!guid_->Text.empty()) return;
  std::string made;
  try {
    made = GuidMaker() ? GuidMaker()() : std::string();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kDMapExtChannel, e.what());
  }
  if (made.empty()) RaiseKxError(kNoGuid);
  guid_->Text = made;
}

void TCustomDMapAttr::LoadFromMaker(TObjMaker& record) {
  TScenarioEntity::LoadFromMaker(record);
  name_->Text = ReadStrCell(KeyOfType(record, kKeyUseName, CELL_STR));
  guid_->Text = ReadStrCell(KeyOfType(record, kKeyGuid, CELL_STR));
}

// Not a pure read of the template: the first save also gives it its GUID. If none can be made the
// error leaves here, before the name and GUID are stored.
void TCustomDMapAttr::SaveToMaker(TObjMaker& record) {
  TScenarioEntity::SaveToMaker(record);
  EnsureGuid();
  TComponentSaver::StoreValue(record, kKeyUseName, MakeStrCell(name_->Text));
  TComponentSaver::StoreValue(record, kKeyGuid, MakeStrCell(guid_->Text));
}

void TCustomDMapAttr::AfterLoad() {
  TScenarioEntity::AfterLoad();
  // The call is virtual, so a derived template applies its panel, picture or data value here too.
  // Without a control there is nothing to show them on.
  if (GetControl()) ApplyProperties();
}

// ---- TCustomPanelDMapAttr ----

TCustomPanelDMapAttr::TCustomPanelDMapAttr(platform::TComponent* owner) : TCustomDMapAttr(owner) {
  visual_ = AddProperty<TDMapAttrVisualProperty>(std::string("Визуальные свойства"_cp));
}

void TCustomPanelDMapAttr::CreateControl() {
  TCustomDMapAttr::CreateControl();
  // The panel starts hidden; PlaceTemplate shows it only after it has been positioned.
  panel_ = new TKxImagePanel(this);
  panel_->SetVisible(false);
  panel_->SetOptions(panel_->Options() | kTemplatePanelOptions);
  panel_->Image().SetStyle(9);
  panel_->Text().SetText("Текст"_cp);
  panel_->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter | tsWordWrap | tsMultiline);
  panel_->SetFrameWidth(0);
  if (platform::TWinControl* parent = GetParentClientPanel()) panel_->SetParent(parent);
  SetControl(panel_);
  // The label is made only for a template that is not being loaded, has a parent entity and has no
  // label yet, so rebuilding the control does not add a second one. This is why the parent must be
  // set before the control is built.
  if (!IsLoading() && GetParentEntity() && !CaptionLabel()) CreateCaptionLabel(*this, GetCaptionText(), kCaptionBelow);
}

void TCustomPanelDMapAttr::DestroyControl() {
  TCustomDMapAttr::DestroyControl();
  if (panel_) {
    TKxImagePanel* panel = panel_;
    // The pointer is cleared before the panel is freed, so code that runs during Free and asks
    // Panel() gets null and not a half-destroyed object.
    panel_ = nullptr;
    panel->Free();
  }
}

void TCustomPanelDMapAttr::ApplyProperties() {
  TCustomDMapAttr::ApplyProperties();
  if (!panel_ || !visual_->Record) return;
  // While the flag is set, PictureChanged ignores image changes, since they come from the stored
  // record and not from the user. It must be cleared on the error path as well, or later real
  // changes would be ignored.
  applying_ = true;
  try {
    TObjMaker record(visual_->Record.get(), false);
    panel_->LoadProperties(record);
  } catch (...) {
    applying_ = false;
    throw;
  }
  applying_ = false;
}

void TCustomPanelDMapAttr::LoadFromMaker(TObjMaker& record) {
  TCustomDMapAttr::LoadFromMaker(record);
  // A record without this key clears the visual property, and ApplyProperties then leaves the
  // panel's look as it is.
  visual_->Record = CopyOf(RecordKey(record, kKeyVisual));
}

void TCustomPanelDMapAttr::SaveToMaker(TObjMaker& record) {
  TCustomDMapAttr::SaveToMaker(record);
  // With a panel, its current look replaces the stored record; without one, the record that was
  // loaded is written back unchanged, so saving an unbuilt template does not lose its look.
  if (panel_) {
    TObjMaker look;
    panel_->SaveProperties(look);
    visual_->Record.reset(look.ExtractObject(true));
  }
  // The record gets a clone because the property goes on owning its cell after the save.
  if (visual_->Record) TComponentSaver::StoreValue(record, kKeyVisual, CloneCell(visual_->Record.get()));
}

// ---- TPictureDMapAttr ----

TPictureDMapAttr::TPictureDMapAttr(platform::TComponent* owner) : TCustomPanelDMapAttr(owner) {
  picture_ = AddProperty<TDMapAttrPictureProperty>(std::string("Изображение"_cp));
  stretch_ = AddProperty<TDMapAttrLogicProperty>(std::string("Растягивать"_cp));
}

void TPictureDMapAttr::CreateControl() {
  TCustomPanelDMapAttr::CreateControl();
  if (!Panel()) return;
  // Clears the sample text that the base class has just put on the panel.
  Panel()->Text().SetText("");
  Panel()->Image().SetImageAddr("res>help");
  // Connected after the default image is set, so setting it does not go through PictureChanged.
  // SyncPicture then takes the default only if the property has no picture yet.
  Panel()->Image().OnImageChange = [this](TObject*) { PictureChanged(); };
  SyncPicture();
}

// Fills a gap only: a picture already held, from a record or a user's change, is never overwritten
// here.
void TPictureDMapAttr::SyncPicture() {
  if (!picture_->Empty() || !Panel() || !Panel()->Image().Image()) return;
  picture_->Picture.reset(Panel()->Image().Image()->SaveToCell());
}

void TPictureDMapAttr::PictureChanged() {
  if (Applying() || !Panel()) return;
  TKxImage* image = Panel()->Image().Image();
  // A panel without an image empties the property, so removing the picture is kept just like
  // replacing it.
  picture_->Picture.reset(image ? image->SaveToCell() : nullptr);
}

void TPictureDMapAttr::ApplyProperties() {
  TCustomPanelDMapAttr::ApplyProperties();
  if (!Panel() || picture_->Empty()) return;
  // The base call has already cleared the flag, so it is set again for this second load. The
  // picture is applied after the visual record and so prevails over any image that the record
  // brought.
  applying_ = true;
  try {
    Panel()->Image().LoadImageFromCell(picture_->Picture.get());
  } catch (...) {
    applying_ = false;
    throw;
  }
  applying_ = false;
}

void TPictureDMapAttr::LoadFromMaker(TObjMaker& record) {
  TCustomPanelDMapAttr::LoadFromMaker(record);
  // No cell type is required of a picture, unlike the flag below; a missing key gives an empty
  // picture property.
  picture_->Picture = CopyOf(TComponentSaver::FindValue(record, kKeyPicture));
  stretch_->Value = ReadBoolCell(KeyOfType(record, kKeyStretch, CELL_BOOL), false);
}

void TPictureDMapAttr::SaveToMaker(TObjMaker& record) {
  TCustomPanelDMapAttr::SaveToMaker(record);
  if (picture_->Picture) TComponentSaver::StoreValue(record, kKeyPicture, CloneCell(picture_->Picture.get()));
  // The flag is stored as -1 for true and 0 for false.
  TComponentSaver::StoreValue(record, kKeyStretch, MakeBoolCell(stretch_->Value ? -1 : 0));
}

void TPictureDMapAttr::AfterLoad() {
  TCustomPanelDMapAttr::AfterLoad();
  // Runs after the base has applied the loaded properties, so a template stored without a picture
  // takes the image the panel shows by then.
  SyncPicture();
}

// ---- TDataValueDMapAttr ----

TDataValueDMapAttr::TDataValueDMapAttr(platform::TComponent* owner) : TCustomPanelDMapAttr(owner) {
  dataValue_ = AddProperty<TDMapAttrDataValueProperty>(std::string("Атрибут"_cp));
}

void TDataValueDMapAttr::CreateControl() {
  TCustomPanelDMapAttr::CreateControl();
  // Replaces the base class's sample text at once with the attribute's text or the "[?]" mark,
  // without waiting for a load or an edit.
  ApplyProperties();
}

void TDataValueDMapAttr::ApplyProperties() {
  TCustomPanelDMapAttr::ApplyProperties();
  if (!Panel()) return;
  const bool named = dataValue_->Addr && dataValue_->Addr->IsValid();
  // Set after the base has loaded the visual record, so the attribute's text stands over any text
  // that came with it.
  Panel()->Text().SetText(named ? dataValue_->Addr->GetText() : std::string(kTemplateNoAttr));
}

void TDataValueDMapAttr::LoadFromMaker(TObjMaker& record) {
  TCustomPanelDMapAttr::LoadFromMaker(record);
  dataValue_->LoadFromCell(TComponentSaver::FindValue(record, kKeyDataValue));
}

void TDataValueDMapAttr::SaveToMaker(TObjMaker& record) {
  TCustomPanelDMapAttr::SaveToMaker(record);
  TComponentSaver::StoreValue(record, kKeyDataValue, dataValue_->SaveToCell());
}

// ---- TLogicPicDMapAttr ----

TLogicPicDMapAttr::TLogicPicDMapAttr(platform::TComponent* owner) : TPictureDMapAttr(owner) {
  // These follow the inherited properties, so the indexes run: name 0, GUID 1, visual 2, picture
  // 3, stretch 4, attribute 5, second picture 6, picture for missing data 7.
  dataValue_ = AddProperty<TDMapAttrDataValueProperty>(std::string("Атрибут"_cp));
  picture2_ = AddProperty<TDMapAttrPictureProperty>(std::string("Изображение2"_cp));
  pictureEmpty_ = AddProperty<TDMapAttrPictureProperty>(std::string("При отсутствии данных"_cp));
}

void TLogicPicDMapAttr::LoadFromMaker(TObjMaker& record) {
  TPictureDMapAttr::LoadFromMaker(record);
  picture2_->Picture = CopyOf(TComponentSaver::FindValue(record, kKeyPicture2));
  pictureEmpty_->Picture = CopyOf(TComponentSaver::FindValue(record, kKeyPictureEmpty));
  // Without the key the data value keeps what it had, while the two pictures above are emptied
  // when theirs are missing.
  dataValue_->LoadFromCell(TComponentSaver::FindValue(record, kKeyDataValue));
}

void TLogicPicDMapAttr::SaveToMaker(TObjMaker& record) {
  TPictureDMapAttr::SaveToMaker(record);
  if (picture2_->Picture) TComponentSaver::StoreValue(record, kKeyPicture2, CloneCell(picture2_->Picture.get()));
  if (pictureEmpty_->Picture)
    TComponentSaver::StoreValue(record, kKeyPictureEmpty, CloneCell(pictureEmpty_->Picture.get()));
  TComponentSaver::StoreValue(record, kKeyDataValue, dataValue_->SaveToCell());
}

// The two data-bound classes share no base that has DataValue(), so each is tried in turn. A null
// element gives null, since dynamic_cast passes null through.
TDMapAttrDataValueProperty* TemplateDataValue(TCustomDMapAttr* element) {
  if (auto* logic = dynamic_cast<TLogicPicDMapAttr*>(element)) return &logic->DataValue();
  if (auto* value = dynamic_cast<TDataValueDMapAttr*>(element)) return &value->DataValue();
  return nullptr;
}

// Looks at direct children only and returns pointers it does not own; they are valid as long as
// the children are. A null resource gives an empty list.
std::vector<TCustomDMapAttr*> TemplatesOf(const TCustomScenarioEntity* resource) {
  std::vector<TCustomDMapAttr*> found;
  if (!resource) return found;
  for (int32_t i = 0; i < resource->GetChildCount(); ++i)
    if (auto* element = dynamic_cast<TCustomDMapAttr*>(resource->GetChild(i))) found.push_back(element);
  return found;
}

// ---- design commands ----

TFormClassAddrFunc& FormClassAddrOfEntity() {
  // The default answer. An address that is a TOMTypeAddr changes owner from the general pointer to
  // the typed one; an address of another class is freed on return and the caller gets null.
  static TFormClassAddrFunc func = [](TScenarioEntity* entity) -> std::unique_ptr<TOMTypeAddr> {
    IDesignerTools* tools = DesignerTools();
    if (!tools || !entity) return nullptr;
    std::unique_ptr<TCustomValue> address = tools->GetPlaceClassAddr(*entity);
    if (auto* typeAddr = dynamic_cast<TOMTypeAddr*>(address.get())) {
      address.release();
      return std::unique_ptr<TOMTypeAddr>(typeAddr);
    }
    return nullptr;
  };
  return func;
}

// One value shared by the whole program, handed out by reference for reading and setting. While it
// is 0, MapActions denies all the template commands.
int32_t& DMapTypeIDT() {
  static int32_t idt = 0;
  return idt;
}

TDMapActionsPlugin::TDMapActionsPlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Действия плагина Схема"_cp;
  // Passes the one caption text to both caption parameters and makes the plugin the owner of the
  // actions, whose handlers use it through the captured this.
  const auto make = [this](std::string_view name, std::string_view caption, std::string_view image,
                           TNotifyEvent handler) {
    return TDesignAction::CreateNamed(this, kTemplateActionKinds, name, caption, caption, image, std::move(handler), 0);
  };
  label_ = make(kLabelForDMap, "Элемент оформления"_cp, "rep_field",
                [this](TObject*) { PlaceTemplate(TTextDMapAttr::StaticClass()); });
  picture_ = make(kPicForDMap, "Изображение"_cp, "image", [this](TObject*) { PlaceTemplate(TPictureDMapAttr::StaticClass()); });
  logicPicture_ = make(kLogicPicForDMap, "Изображение по логике"_cp, "image",
                       [this](TObject*) { PlaceTemplate(TLogicPicDMapAttr::StaticClass()); });
  value_ = make(kValueForDMap, "Значение атрибута"_cp, "attribute",
                [this](TObject*) { PlaceTemplate(TDataValueDMapAttr::StaticClass()); });
  props_ = make(kDMapAttrProps, "Свойства элемента схемы"_cp, "view", [this](TObject*) {
    // The session and selection are looked up at each click, since both can change after the
    // plugin is built. A selection that is not a template does nothing.
    auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
    if (!session) return;
    if (auto* element = dynamic_cast<TCustomDMapAttr*>(session->Selection().GetPrimary())) ShowTemplateProps(*element);
  });
}

// This order, not the order of creation above, is the one in which SessionStarted adds the actions
// to the session.
std::vector<TDesignAction*> TDMapActionsPlugin::Actions() const { return {label_, value_, logicPicture_, picture_, props_}; }

void TDMapActionsPlugin::SessionStarted() {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (!session) return;
  for (TDesignAction* action : Actions()) session->AddAction(action);
}

// The checks that return null all come before anything is created, so these refusals leave the
// parent unchanged.
TCustomDMapAttr* TDMapActionsPlugin::PlaceTemplate(const TClassInfo& cls) {
  auto* session = Application() ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (!session) return nullptr;
  TScenarioSelection& selection = session->Selection();
  TScenarioEntity* parent = selection.GetPrimary();
  if (!parent) return nullptr;
  IDesignerTools* tools = DesignerTools();
  if (!tools) {
    TSysLog::WriteTo(kDMapExtChannel, kNoDesignerToPlace);
    return nullptr;
  }
  auto* element = dynamic_cast<TCustomDMapAttr*>(cls.Create<TCustomScenarioEntity>(parent));
  if (!element) RaiseKxError(kNotSupported);
  try {
    // The order matters: building the control needs the parent, both for the client panel it sits
    // in and for the caption label, and the designer can place only a control that exists.
    element->SetParentEntity(parent);
    element->BuildControl();
    tools->PlaceAtDesignerPoint(*element);
    element->ShowControl();
  } catch (...) {
    // Building the control gave the template its caption label beside it, in the parent: it goes too,
    // so that nothing is left half placed.
    if (TDecorLabel* label = element->CaptionLabel()) label->Free();
    element->Free();
    throw;
  }
  element->FocusControl();
  return element;
}

// Each of the five actions is explicitly allowed or denied, so nothing lingers from the previous
// selection; only without a session is no decision made.
void TDMapActionsMapper::MapActions() {
  IEntitySession* session = GetSession();
  if (!session) return;
  TScenarioEntity* selected = session->Selection().GetPrimary();
  const std::unique_ptr<TOMTypeAddr> formClass =
      selected && FormClassAddrOfEntity() ? FormClassAddrOfEntity()(selected) : nullptr;
  // If the map type's IDT is 57, a selection in a form of class 57 passes and one in a form of
  // class 58 does not. The test against 0 keeps an unset map type from matching a form whose IDT
  // is also 0.
  const bool mapForm = formClass && formClass->IsValid() && DMapTypeIDT() != 0 && formClass->IDT == DMapTypeIDT();
  // With nothing selected the cast gives null, but formClass is null too, so all commands are
  // denied.
  const bool isTemplate = dynamic_cast<TCustomDMapAttr*>(selected) != nullptr;
  for (std::string_view name : {kLabelForDMap, kValueForDMap, kLogicPicForDMap, kPicForDMap}) {
    if (mapForm && !isTemplate)
      AllowAction(name);
    else
      DenyAction(name);
  }
  if (mapForm && isTemplate)
    AllowAction(kDMapAttrProps);
  else
    DenyAction(kDMapAttrProps);
}

TShowTemplatePropsFunc& ShowTemplatePropsHook() {
  static TShowTemplatePropsFunc hook;
  return hook;
}

// An installed hook replaces the dialog entirely, and its answer is returned as the result.
bool ShowTemplateProps(TCustomDMapAttr& element) {
  if (ShowTemplatePropsHook()) return ShowTemplatePropsHook()(element);
  return RunTemplatePropsDialog(element);
}

// Each class is looked up by name before it is registered, so calling this again adds no
// duplicates.
void RegisterDMapTemplates() {
  TClassList& entities = EntityClassList();
  for (const TClassInfo* cls : {&TTextDMapAttr::StaticClass(), &TPictureDMapAttr::StaticClass(),
                                &TDataValueDMapAttr::StaticClass(), &TLogicPicDMapAttr::StaticClass()})
    if (!entities.FindClassOrNil(cls->Name())) entities.RegisterClass(*cls);
  // Skipped while the plugin list has not been started; since the lookups allow repeats, a later
  // call can still add the plugin.
  if (PluginClassesStarted() && !PluginClasses().FindClassOrNil(TDMapActionsPlugin::StaticClass().Name()))
    PluginClasses().RegisterClass(TDMapActionsPlugin::StaticClass());
  TClassList& mappers = ActionMapperClassList();
  if (!mappers.FindClassOrNil(TDMapActionsMapper::StaticClass().Name())) mappers.RegisterClass(TDMapActionsMapper::StaticClass());
  // A static local, so the log object for this channel is created once, on the first call, and
  // lives until the program ends.
  static const TSysLog log{std::string(kDMapExtChannel)};
  (void)log;
}

}  // namespace kx
