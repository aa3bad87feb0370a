/*
 * Lets a designer user create and edit classes and value types of the metadata. The dialogs read
 * the live declaration in FirstShow, keep the user's choices in their controls (an address bound
 * to a control is the choice itself) and in Apply write them through virtual types and attributes
 * inside one outward update. Between steps a class is mostly carried as its IDT and looked up
 * again, so each step works on the declaration as the previous one left it. The ancestor actions
 * of the class properties and the deletion in the type list act at once, without waiting for OK.
 * The free Create functions open no update themselves and count on the caller's.
 */
#include "designdialogs/class_dialogs.h"

#include <array>

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/group_box.h"
#include "controls/image_panel.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "controls/template_field.h"
#include "designdialogs/action_bar.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/image_selector.h"
#include "designdialogs/modal_near.h"
#include "designdialogs/model_lookup.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/om_tree_managers.h"
#include "designdialogs/type_combos.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "scenario/entity_addresses.h"
#include "values/kx_image.h"

namespace kx {
namespace {

using design_dialogs::SetRowVisible;

// The class-creation kinds 2..7: the caption's (genitive) word and the proposed name's (nominative).
struct TKindWords {
  std::string_view Genitive, Nominative;
};
// Indexed by Kind - ckHeir, so the rows must keep the order of the creation kinds: heir, class,
// setting, role, unitary, transfer. A kind added in the middle needs its row at the same place.
constexpr std::array<TKindWords, 6> kKindWords = {{{"наследника"_cp, "Наследник"_cp},
                                                   {"класса"_cp, "Класс"_cp},
                                                   {"настройки"_cp, "Настройка"_cp},
                                                   {"роли"_cp, "Роль"_cp},
                                                   {"унитарного класса"_cp, "Класс"_cp},
                                                   {"передаточного класса"_cp, "Класс"_cp}}};

// The kind NewClass passes for the classes it makes. TOMTypeDialog::Apply passes the kind of the
// chosen ancestor instead.
constexpr uint8_t kClassKind = 5;
constexpr platform::TColor kIconBackground = 0xE0E0E0;

// Raises instead of answering null, so callers can use the reference without a check.
TType& StandardClass() {
  TType* type = DesignModel().GetTypes().GetStandardClassRoot();
  if (!type) RaiseAlgorithmError("нет стандартного класса"_cp);
  return *type;
}

// A new class of the name under the ancestor, applied; the class of the current declaration.
TType* NewClass(const TType& ancestor, std::string_view name) {
  // The virtual type is only a local helper here: it is released on return, and callers get the
  // declared type it led to, which they do not own.
  std::unique_ptr<TVType> made = TVType::CreateNewType(&DesignModel(), true, 0, &ancestor, kClassKind, name);
  TType* type = made->GetType();
  if (!type) RaiseAlgorithmError("класс не создан"_cp);
  return type;
}

// The equality test lets the base type count as its own descendant. A null type, or an IDT that
// DesignTypeOf does not find, answers false rather than raising, so callers can test several roots
// in a row.
bool IsOrDescends(const TType* type, int32_t idt) {
  const TType* base = DesignTypeOf(idt);
  return type && base && (type == base || type->InheritsFrom(base));
}

// The selector is given a borrowed pointer; the icon itself is released when this function
// returns.
void SetSelectorImage(TKxImageSelector& selector, const TObject* entity) {
  std::unique_ptr<TKxImage> image = GetEntityIcon(entity);
  selector.SetImage(image.get());
}

// The selector's image as a declaration cell; none for an empty image.
PCell SelectorCell(const TKxImageSelector& selector) {
  // The null answer is passed on to SetIcon by the Apply methods, so a selector left without a
  // picture writes no icon cell.
  std::unique_ptr<TKxImage> image = selector.GetImage();
  if (!image || image->IsEmpty()) return nullptr;
  return image->SaveToCell();
}

}  // namespace

// ---- class creation ----

TType* CreateClassUnderSuperclass(const TType& parent, std::string_view name) {
  // The parent is only checked, not used as the ancestor: the class is made under the standard
  // class root. Any parent other than the superclass is refused before anything is created.
  if (parent.IDT != kIdtSuperclass) RaiseKxError(kSuperclassOnly);
  return NewClass(StandardClass(), name);
}

// Unlike the other creation functions, the parent itself becomes the ancestor, whatever class it
// is.
TType* CreateHeirClass(const TType& parent, std::string_view name) { return NewClass(parent, name); }

// Raises for every call, so choosing ckRole in the creation dialog ends in an error inside the
// update.
TType* CreateRoleClass(const TType& parent, std::string_view name) {
  (void)parent;
  (void)name;
  RaiseNotImplemented();
}

// Makes a standard class and ties it to the parent by a relation of the given kind, then sets a
// different deletion behaviour on each end. It takes several separate applies, so a failure
// halfway leaves earlier ones done unless the caller's update is cancelled;
// TOMClassCreateDialog::Apply provides that update.
TType* CreateLinkedClass(const TType& parent, std::string_view name, uint8_t relKind) {
  TMetaConstructor& c = DesignModel();
  TType* made = NewClass(StandardClass(), name);
  // From here on the class is named by its IDT; the pointer in made is not used after the applies
  // below.
  const int32_t madeIDT = made->IDT;
  std::unique_ptr<TRelation> relation = TRelation::CreateNew(&c);
  relation->SetThisClass(std::make_unique<TTypeAddr>(madeIDT));
  relation->SetOtherClass(std::make_unique<TTypeAddr>(parent.IDT));
  relation->RelKind = relKind;
  relation->Apply();
  // The address of this side's end is read only after Apply, which creates the relation; without
  // it neither end could be found.
  if (!relation->AttrAddr) RaiseAlgorithmError("отношение не создано"_cp);
  const int32_t endIDA = relation->AttrAddr->IDA;
  TVAttr own(&c, true, std::make_unique<TAttrAddr>(madeIDT, endIDA));
  own.Props->DelTrigger = 5;  // the objects are unlinked on this side only
  own.Apply();
  // Looked up again so that the opposite end is sought in a declaration that already holds the new
  // relation.
  TType* current = DesignTypeOf(madeIDT);
  if (!current) RaiseAlgorithmError("класс не создан"_cp);
  // The relation object gave only this side's end. The other end belongs to the parent class,
  // which is why the address below pairs parent.IDT with oppositeIDA.
  const int32_t oppositeIDA = c.GetOppositeIDA(*current, endIDA);
  TVAttr opposite(&c, true, std::make_unique<TAttrAddr>(parent.IDT, oppositeIDA));
  opposite.Props->DelTrigger = 2;  // the referenced objects are deleted but stay linked
  opposite.Apply();
  // Another fresh lookup, as the opposite end has been applied since current was taken.
  return DesignTypeOf(madeIDT);
}

// Differs from the transfer class only in the relation kind; both share the deletion settings of
// CreateLinkedClass.
TType* CreateUnitaryClass(const TType& parent, std::string_view name) { return CreateLinkedClass(parent, name, rkSingle); }

TType* CreateTransferClass(const TType& parent, std::string_view name) {
  return CreateLinkedClass(parent, name, rkTransfer);
}

// ---- TOMClassTaskCombo ----

TOMClassTaskCombo::TOMClassTaskCombo(platform::TComponent* owner) : TKxComboBox(owner) { SetEditable(true); }

// Offers each task name already used by a type once. The typed text is put aside first and
// restored at the end, so a refill does not lose what the user entered, even when no type has that
// task.
void TOMClassTaskCombo::Fill() {
  const std::string typed = GetText();
  Clear();
  TOMType* type = nullptr;
  // The walk starts from null and NextType moves the pointer on until it answers false.
  while (GetOMGlobal().NextType(type)) {
    if (!type->Type || type->Type->Task.empty()) continue;
    // Several classes usually share a task, so a name already in the list is skipped.
    if (!FindByText(type->Type->Task)) AddItem(type->Type->Task, "", 0);
  }
  Text().SetText(typed);
}

// ---- TExactnessCombo ----

namespace {

// One choice of the exactness list: the text shown and the number stored in the type. What the
// number means depends on the family of the type: 2 is hundredths for a number but "to the month"
// for a date.
struct TExactnessItem {
  std::string_view Text;
  int32_t Unit;
};
// For numbers the unit is the count of decimal places kept, so the step is ten to the power of
// minus the unit: 2 gives 0,01, 0 gives 1 and -3 gives 1000.
constexpr TExactnessItem kNumberItems[] = {{"Без ограничения"_cp, kNoExactnessLimit},
                                           {"0,0001", 4},
                                           {"0,001", 3},
                                           {"0,01", 2},
                                           {"0,1", 1},
                                           {"1", 0},
                                           {"10", -1},
                                           {"100", -2},
                                           {"1000", -3}};
// Dates, times and events share one scale where a larger number is finer: 0 is a century, 3 a day,
// 6 a second.
constexpr TExactnessItem kDateItems[] = {
    {"До дня"_cp, 3}, {"До месяца"_cp, 2}, {"До года"_cp, 1}, {"До столетия"_cp, 0}};
constexpr TExactnessItem kTimeItems[] = {{"До секунды"_cp, 6}, {"До минуты"_cp, 5}, {"До часа"_cp, 4}};
// An event has both a date and a time, so its list joins the two lists above with the same
// numbers.
constexpr TExactnessItem kEventItems[] = {{"До секунды"_cp, 6}, {"До минуты"_cp, 5}, {"До часа"_cp, 4},
                                          {"До дня"_cp, 3},     {"До месяца"_cp, 2}, {"До года"_cp, 1},
                                          {"До столетия"_cp, 0}};

}  // namespace

TExactnessCombo::TExactnessCombo(platform::TComponent* owner) : TKxComboBox(owner) {}

// TypeIDT must be set before the call and SetExactness called after it, since that searches the
// items made here. An unknown type, or one outside the four families, leaves the list empty.
void TExactnessCombo::Fill() {
  Clear();
  TOMType* outward = GetOMGlobal().GetType(TypeIDT);
  const TType* type = outward ? outward->Type : nullptr;
  if (!type) return;
  auto add = [&](const auto& items) {
    for (const TExactnessItem& item : items) AddItem(item.Text, "", item.Unit);
  };
  // The first matching family wins, and the unit goes into the item's integer data, where
  // SetExactness looks for it.
  if (IsOrDescends(type, kIdtNumericRoot)) add(kNumberItems);
  else if (IsOrDescends(type, kIdtDate)) add(kDateItems);
  else if (IsOrDescends(type, kIdtTime)) add(kTimeItems);
  else if (IsOrDescends(type, kIdtEvent)) add(kEventItems);
}

// A value with no item in the current list clears the selection instead of keeping the old one.
// With the number list filled, 3 selects "0,001" and 5 selects nothing.
void TExactnessCombo::SetExactness(int32_t unit) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->IntData == unit) {
      SetItemIndex(i);
      return;
    }
  SetSelectedItem(nullptr);
}

// ---- TOMClassCreateDialog ----

TOMClassCreateDialog::TOMClassCreateDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  KeepState = true;
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("new");
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckLeft);
  icon_ = AddCaptionedControl<TKxImageSelector>("Икона"_cp, ckLeft);
  icon_->SetBounds(0, 0, 64, 64);
  icon_->SetColor(kIconBackground);
  createAttr_ = AddCheckBox("Создать атрибут"_cp, [this](TObject*) { UpdateAttrGroup(); });
  // The group stays pushed, so the name, type and key controls that follow land inside it until
  // PopLayout. The task field comes after that and therefore stays visible when the group is
  // hidden.
  group_ = AddGroupBox("", gbColumn | gbKeepPushed);
  attrName_ = AddEdit("Имя"_cp, ckLeft);
  type_ = AddCaptionedControl<TOMTypesCombo>("Тип"_cp, ckLeft);
  primaryKey_ = AddCheckBox("Основной ключ"_cp, nullptr);
  PopLayout();
  task_ = AddCaptionedControl<TOMClassTaskCombo>("Задача"_cp, ckLeft);
  SetCurrentLayout(saved);
  AssignActiveControl(name_);
}

// Both handlers capture this. They are cut here so that a change raised while the base class is
// being destroyed cannot call into a dialog that is already partly gone.
TOMClassCreateDialog::~TOMClassCreateDialog() {
  if (type_) type_->OnChange = nullptr;
  if (createAttr_) createAttr_->OnChange = nullptr;
}

void TOMClassCreateDialog::SetParentAddr(std::unique_ptr<TOMTypeAddr> address) { parent_ = std::move(address); }

void TOMClassCreateDialog::SetCreatedAddr(std::unique_ptr<TOMTypeAddr> address) { created_ = std::move(address); }

// Form 0 is the word for the caption, form 1 the word for the proposed name. Kind 7 gives index 7
// - 2 = 5, the transfer class row; a kind outside the range or another form answers an empty text.
std::string_view TOMClassCreateDialog::GetKindWord(int form) const {
  if (Kind < ckHeir || Kind > ckTransfer) return {};
  const TKindWords& words = kKindWords[static_cast<size_t>(Kind - ckHeir)];
  switch (form) {
    case 0:
      return words.Genitive;
    case 1:
      return words.Nominative;
    default:
      return {};
  }
}

void TOMClassCreateDialog::SaveState(TConfigStore& store) {
  TKxPropDialog::SaveState(store);
  // A set flag is stored as -1, not 1; LoadState reads it back through ReadBoolCell.
  store.WriteValue(kNameAttrKey, MakeBoolCell(createAttr_->Checked() ? -1 : 0));
  store.WriteValue(kNameAttrNameKey, MakeStrCell(attrName_->Text().Text()));
  // The type is written only while it is still live; otherwise no value is written for it.
  if (const TOMTypeAddr* chosen = type_->SelectedAddr())
    if (GetOMGlobal().GetTypeByAddr(*chosen)) store.WriteValue(kNameAttrTypeKey, MakeIntCell(chosen->IDT));
  store.WriteValue(kTaskKey, MakeStrCell(task_->GetText()));
  store.WriteValue(kNameAttrKeyKey, MakeBoolCell(primaryKey_->Checked() ? -1 : 0));
}

// The type is only remembered in storedType_. FirstShow selects it later, after checking that it
// still exists.
void TOMClassCreateDialog::LoadState(TConfigStore& store) {
  TKxPropDialog::LoadState(store);
  storedType_ = 0;
  // Each value on its own: a damaged one keeps its default and spoils no other.
  auto quietly = [](const auto& read) {
    // Only EKxException is swallowed and logged; other exceptions still leave LoadState.
    try {
      read();
    } catch (const EKxException& e) {
      TSysLog::WriteTo("DD_Classes", e.what());
    }
  };
  quietly([&] { createAttr_->SetChecked(ReadBoolCell(store.ReadValue(kNameAttrKey), false)); });
  quietly([&] {
    if (const TCell* cell = store.ReadValue(kNameAttrNameKey)) attrName_->Text().SetText(ReadStrCell(cell));
  });
  quietly([&] {
    if (const TCell* cell = store.ReadValue(kNameAttrTypeKey)) storedType_ = ReadIntCell(cell);
  });
  quietly([&] {
    if (const TCell* cell = store.ReadValue(kTaskKey)) task_->Text().SetText(ReadStrCell(cell));
  });
  quietly([&] { primaryKey_->SetChecked(ReadBoolCell(store.ReadValue(kNameAttrKeyKey), false)); });
}

// The order matters: the lists are filled first, then the base call brings in the stored state,
// then the preset task and the defaults fill or replace what is left. The change handler goes back
// on only at the end.
void TOMClassCreateDialog::FirstShow() {
  if (TKxTextContainer* caption = GetCaption())
    caption->SetText(std::string(kCreateCaptionPrefix) + std::string(GetKindWord(0)));
  // Detached while the list is refilled and a type is selected from code; otherwise TypeChanged
  // could replace the restored attribute name with its own proposal.
  type_->OnChange = nullptr;
  task_->Fill();
  // A naming attribute can be created for the plain class kind only; Apply tests the same kind
  // again.
  createAttr_->SetVisible(Kind == ckClass);
  type_->Refresh();
  primaryKey_->SetVisible(Kind == ckClass);
  // The stored state lands in filled combos.
  TKxPropDialog::FirstShow();
  if (storedType_ != 0) {
    // A stored type that is no longer live is ignored.
    const TOMTypeAddr stored(storedType_);
    if (GetOMGlobal().GetTypeByAddr(stored)) type_->SelectAddr(&stored);
  }
  // A task given by the caller takes precedence over the one remembered from the last use.
  if (!PresetTask.empty()) task_->Text().SetText(PresetTask);
  // An heir starts with its parent's icon; the other kinds, and an heir without a parent address,
  // start with that of the standard class.
  if (Kind == ckHeir && parent_) {
    SetSelectorImage(*icon_, parent_.get());
  } else {
    const TOMTypeAddr standard(kIdtStandardClass);
    SetSelectorImage(*icon_, &standard);
  }
  // Proposed only into an empty field, so a name already there is kept. The nominative kind word
  // serves as the base that UniqueTypeName makes unique.
  if (name_->Text().Text().empty())
    name_->Text().SetText(UniqueTypeName(DesignModel().GetTypes(), GetKindWord(1), nullptr));
  if (attrName_->Text().Text().empty()) attrName_->Text().SetText(kNameAttrProposal);
  const TOMTypeAddr* chosen = type_->SelectedAddr();
  // If no stored type could be selected, the string type is taken, which matches the proposed
  // attribute name.
  if (!chosen || !GetOMGlobal().GetTypeByAddr(*chosen)) {
    const TOMTypeAddr text(kIdtString);
    type_->SelectAddr(&text);
  }
  type_->OnChange = [this](TObject*) { TypeChanged(); };
  // Run once by hand so that the group matches the check box as loaded, whether or not loading
  // raised a change.
  UpdateAttrGroup();
  AssignActiveControl(name_);
}

// Choosing a string or date type puts the matching proposal into the attribute name, replacing the
// text there. Other types have no proposal and leave the name as it is.
void TOMClassCreateDialog::TypeChanged() {
  const TOMTypeAddr* chosen = type_->SelectedAddr();
  TOMType* outward = chosen ? GetOMGlobal().GetTypeByAddr(*chosen) : nullptr;
  if (!outward || !outward->Type) return;
  std::string_view proposal;
  if (IsOrDescends(outward->Type, kIdtString)) proposal = kNameAttrProposal;
  if (IsOrDescends(outward->Type, kIdtDate)) proposal = kDateAttrProposal;
  if (!proposal.empty()) attrName_->Text().SetText(proposal);
}

void TOMClassCreateDialog::UpdateAttrGroup() {
  if (Kind == ckHeir) {
    createAttr_->SetVisible(false);
    SetRowVisible(attrName_, false);
    SetRowVisible(type_, false);
  } else {
    group_->SetVisible(createAttr_->Checked());
  }
  // Showing or hiding rows changes the height the content needs, so the dialog is fitted again
  // after either branch.
  AdjustHeight();
}

// The name and the parent are checked before the update opens, so these errors leave the model
// untouched. Inside it the steps run in a fixed order: class, naming attribute, class properties,
// then the heir's form. An exception from any of them leaves the update.
void TOMClassCreateDialog::Apply() {
  TKxPropDialog::Apply();
  TOMType* parent = parent_ ? GetOMGlobal().GetTypeByAddr(*parent_) : nullptr;
  const std::string name = name_->Text().Text();
  // False is passed for a name that is to be new; the dialogs pass true when they edit an existing
  // type.
  GetOMGlobal().CheckTypeName(name, false);
  if (!parent || !parent->Type) RaiseKxError("Не указан родительский тип"_cp);
  const TType& parentType = *parent->Type;
  InOutwardUpdate([&] {
    TType* made = nullptr;
    switch (Kind) {
      case ckHeir:
        made = CreateHeirClass(parentType, name);
        break;
      case ckClass:
        made = CreateClassUnderSuperclass(parentType, name);
        break;
      // The parent is not used for a settings class, yet the check above still demands one.
      case ckSetting: {
        std::unique_ptr<TTypeAddr> address = DesignModel().CreateSettingsClass(name, true);
        made = address ? DesignTypeOf(address->IDT) : nullptr;
        if (!made) RaiseAlgorithmError("класс настроек не создан"_cp);
        break;
      }
      case ckRole:
        made = CreateRoleClass(parentType, name);
        break;
      case ckUnitary:
        made = CreateUnitaryClass(parentType, name);
        break;
      case ckTransfer:
        made = CreateTransferClass(parentType, name);
        break;
      default:
        RaiseKxError(kBadCreationKind);
    }
    // Kept as a number because made comes from before the attribute and the properties are
    // applied.
    const int32_t madeIDT = made->IDT;
    SetCreatedAddr(std::make_unique<TOMTypeAddr>(madeIDT));
    // Zero means that no naming attribute was made; the properties step below then leaves NameAttr
    // and PrimaryAttr alone.
    int32_t nameAttr = 0;
    if (Kind == ckClass && createAttr_->Checked()) {
      const TOMTypeAddr* chosen = type_->SelectedAddr();
      TOMType* valueType = chosen ? GetOMGlobal().GetTypeByAddr(*chosen) : nullptr;
      if (!valueType || !valueType->Type) RaiseKxError("Не указан тип данных атрибута"_cp);
      // The attribute must exist before the class properties are written, since they refer to it
      // by its IDA.
      std::unique_ptr<TVAttr> attr = TVAttr::CreateNewAttr(&DesignModel(), true, 0, *valueType->Type, 0,
                                                           attrName_->Text().Text(),
                                                           std::make_unique<TTypeAddr>(madeIDT));
      nameAttr = attr->AttrAddr ? attr->AttrAddr->IDA : 0;
    }
    // Bound to the new class only now, after the attribute has been added to it.
    std::unique_ptr<TVType> bound = TVType::CreateForIDT(&DesignModel(), true, madeIDT);
    bound->Props->Task = task_->GetText();
    bound->Props->SetIcon(SelectorCell(*icon_));
    if (nameAttr != 0) {
      bound->Props->NameAttr = nameAttr;
      // The primary key can only be the attribute just created, so the check box has no effect
      // without one.
      if (primaryKey_->Checked()) bound->Props->PrimaryAttr = nameAttr;
    }
    bound->Apply();
    if (Kind == ckHeir) {
      // The heir gets its own constructor form instead of sharing the parent's.
      const TOMTypeAddr madeAddr(madeIDT);
      if (TOMForm* form = FindFirstClassForm(madeAddr, ftConstruct, 0)) form->SetOverridden(true);
    }
  });
}

// ---- TOMTypeDialog ----

TOMTypeDialog::TOMTypeDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckLeft);
  icon_ = AddCaptionedControl<TKxImageSelector>("Икона"_cp, ckLeft);
  icon_->SetBounds(0, 0, 64, 64);
  icon_->SetColor(kIconBackground);
  exactness_ = AddCaptionedControl<TExactnessCombo>("Точность"_cp, ckLeft);
  // Created without a handler, read-only and with its button hidden: the ancestor is shown for
  // information and cannot be changed here.
  ancestorEdit_ = AddDataEdit("", "Предок"_cp, ckLeft, nullptr);
  ancestorEdit_->SetOptions(ancestorEdit_->Options() | kpoReadOnly);
  ancestorEdit_->SetButtonShown(false);
  template_ = AddCaptionedControl<TTemplateField>("Шаблон"_cp, ckLeft);
  SetCurrentLayout(saved);
  AssignActiveControl(name_);
}

TOMTypeDialog::~TOMTypeDialog() = default;

void TOMTypeDialog::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { type_ = std::move(address); }

void TOMTypeDialog::SetAncestorAddr(std::unique_ptr<TOMTypeAddr> address) { ancestor_ = std::move(address); }

// The type the fields are filled from: the ancestor while creating, the edited type otherwise. It
// depends on creating_, so FirstShow must set that flag before the first call. Null when the
// address is absent or no longer live.
TType* TOMTypeDialog::Subject() const {
  const TOMTypeAddr* address = creating_ ? ancestor_.get() : type_.get();
  TOMType* outward = address ? GetOMGlobal().GetTypeByAddr(*address) : nullptr;
  return outward ? outward->Type : nullptr;
}

bool TOMTypeDialog::ExactnessShown() const { return exactness_->Visible(); }

void TOMTypeDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  TOMType* edited = type_ ? GetOMGlobal().GetTypeByAddr(*type_) : nullptr;
  // The mode is not set by the caller directly: with no type address, or one that is no longer
  // live, the dialog creates a type under the ancestor.
  creating_ = !edited;
  TKxTextContainer* caption = GetCaption();
  TKxImageContainer* header = GetIcon();
  TType* subject = Subject();
  if (!creating_) {
    if (caption) caption->SetText(kTypePropsCaption);
    if (header) header->SetImageAddr("unit::::view");
    TType& type = *edited->Type;
    name_->Text().SetText(type.name);
    // TypeIDT picks the list, Fill builds it and SetExactness selects from it, so the three calls
    // must stay in this order.
    exactness_->TypeIDT = type.IDT;
    exactness_->Fill();
    exactness_->SetExactness(type.Exactness);
    SetSelectorImage(*icon_, edited);
    // Ancestors are counted from 1, so item 1 is the first one.
    if (type.Ancestors.GetCount() > 0) {
      const TOMTypeAddr first(type.Ancestors.GetItem(1)->IDT);
      ShowEntityOnControl(ancestorEdit_, &first, kShowIcon | kShowCaption | kShowBind);
    }
  } else {
    if (caption) caption->SetText(kTypeCreateCaption);
    if (header) header->SetImageAddr("unit::::new");
    if (subject) {
      // A new type starts as a copy in looks: its name is derived from the ancestor's, and the
      // exactness, icon and template are the ancestor's own until the user changes them.
      name_->Text().SetText(UniqueTypeName(DesignModel().GetTypes(), subject->name, nullptr));
      exactness_->TypeIDT = subject->IDT;
      exactness_->Fill();
      exactness_->SetExactness(subject->Exactness);
      SetSelectorImage(*icon_, ancestor_.get());
      ShowEntityOnControl(ancestorEdit_, ancestor_.get(), kShowIcon | kShowCaption | kShowBind);
    }
  }
  TOMType* outwardSubject = subject ? GetOMGlobal().GetType(subject->IDT) : nullptr;
  // The row is hidden where exactness does not apply, and also when there is no subject at all.
  SetRowVisible(exactness_, outwardSubject && outwardSubject->ExactnessApplies());
  template_->SetValueKind(GetTemplateValueKind(subject));
  template_->SetDefaultTemplate("");
  template_->SetTemplate(subject ? subject->IOMask : std::string());
  AdjustHeight();
}

void TOMTypeDialog::Apply() {
  TKxPropDialog::Apply();
  const std::string name = name_->Text().Text();
  TOMGlobal& om = GetOMGlobal();
  // Editing passes true for an existing type, creating passes false for a new name.
  om.CheckTypeName(name, !creating_);
  TType* subject = Subject();
  if (!subject) RaiseKxError(creating_ ? "Не указан предок типа"_cp : "Тип не найден"_cp);
  InOutwardUpdate([&] {
    // The two modes differ only in how the virtual type is obtained; the properties are then
    // written the same way for both. A new type takes over the kind of its ancestor.
    std::unique_ptr<TVType> type = creating_
                                       ? TVType::CreateNewType(&DesignModel(), false, 0, subject, subject->kind, name)
                                       : TVType::CreateForIDT(&DesignModel(), true, subject->IDT);
    type->Props->name = name;
    type->Props->Exactness = static_cast<int16_t>(exactness_->GetExactness());
    type->Props->SetIcon(SelectorCell(*icon_));
    type->Props->IOMask = template_->GetTemplateText();
    type->Apply();
    // The address of the new type is kept so that the list panel can read it through TypeAddr
    // after the dialog closes and select the type.
    if (creating_) {
      TType* made = type->GetType();
      if (!made) RaiseAlgorithmError("тип не создан"_cp);
      SetTypeAddr(std::make_unique<TOMTypeAddr>(made->IDT));
    }
  });
}

// ---- TOMClassPropsDialog ----

namespace {

// Answers null for a field that shows nothing or is bound to something other than an attribute,
// because the cast fails quietly.
const TOMAttrAddr* ShownAttr(TKxData* edit) { return dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(edit)); }

// Accepts a null item, so the current selection can be passed without a check. A row without a
// type address also gives null.
const TOMTypeAddr* ItemType(TKxCustomTreeItem* item) {
  return item ? dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(item)) : nullptr;
}

}  // namespace

TOMClassPropsDialog::TOMClassPropsDialog(platform::TComponent* owner) : TKxTreePageDialog(owner) {
  KeepState = true;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kClassPropsCaption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr("classes::::view");
  SetBounds(0, 0, 720, 440);
  TKxTreePageControl* pages = PageControl();
  TKxLayout* saved = CurrentLayout();

  main_ = pages->AddPage("Основные"_cp, "object", nullptr);
  NewLayout(main_, lmColumn, 10, 6);
  name_ = AddEdit("Имя"_cp, ckLeft);
  AddGroupBox("Иконка"_cp, gbColumn | gbKeepPushed);
  icon_ = AddControl<TKxImageSelector>();
  icon_->SetBounds(0, 0, 64, 64);
  icon_->SetColor(kIconBackground);
  PopLayout();
  task_ = AddCaptionedControl<TOMClassTaskCombo>("Задача"_cp, ckLeft);

  extra_ = pages->AddPage("Дополнительно"_cp, "execution", nullptr);
  NewLayout(extra_, lmColumn, 10, 6);
  nameAttr_ = AddDataEdit("view", "Имя объекта"_cp, ckLeft, [this](TObject*) { ChooseNameAttr(); });
  primaryKey_ = AddDataEdit("view", "Основной ключ"_cp, ckLeft, [this](TObject*) { ChoosePrimaryKey(); });
  // The text cannot be typed; the bound address changes only through the choose button, and Apply
  // reads that address, not the text.
  for (TKxData* edit : {nameAttr_, primaryKey_}) edit->SetOptions(edit->Options() | kpoReadOnly);
  idt_ = AddEdit("IDT", ckLeft);
  idt_->SetOptions(idt_->Options() | kpoReadOnly | kpoNoBackground);

  attrs_ = pages->AddPanelPage<TOMAttrListPanel>(nullptr);
  attrs_->ShowFlags = afCreate | afChange | afPlain | afRelations;
  attrs_->SetArrangement(2);

  ancestorPage_ = pages->AddPage("Предки"_cp, "create_child_class", nullptr);
  NewLayout(ancestorPage_, lmColumn, 10, 6);
  TKxToolBar* bar = AddToolBar(0, 3, 0);
  ancestors_ = AddTree(false, "", ckLeft);
  ancestors_->SetHeaderVisible(true);
  ancestors_->AddColumn("", "ok", 50);
  ancestors_->AddColumn("Класс"_cp, "", 200);
  SetCurrentLayout(saved);

  struct TSpec {
    std::string_view Caption, Image;
    platform::TNotifyEvent Handler;
  };
  // The rows are stored by position and used by enumerator (aaAdd, aaRemove, aaDefault), so both
  // orders must agree.
  const TSpec specs[aaCount] = {
      {"Добавить предка"_cp, "add", [this](TObject*) { AddAncestor(); }},
      {"Удалить предка"_cp, "delete", [this](TObject*) { RemoveAncestor(); }},
      {"Предок по умолчанию"_cp, "ok", [this](TObject*) { SetDefaultAncestor(); }},
  };
  for (int i = 0; i < aaCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, kClassPropsCaption, specs[i].Caption, specs[i].Caption,
                                              specs[i].Image, specs[i].Handler);
  popup_ = new TKxPopupMenu(this);
  AddActionsToBarAndMenu(bar, popup_, actions_, {aaAdd, aaRemove, -1, aaDefault});
  PopupOnRightClick(ancestors_, popup_);
  ancestors_->OnChange = [this](TObject*) { UpdateAncestorActions(); };
  // Called once by hand so that the remove and default actions start disabled while the list is
  // empty.
  UpdateAncestorActions();
}

TOMClassPropsDialog::~TOMClassPropsDialog() {
  if (ancestors_) ancestors_->OnChange = nullptr;
}

void TOMClassPropsDialog::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { type_ = std::move(address); }

TType* TOMClassPropsDialog::Class() const {
  TOMType* outward = type_ ? GetOMGlobal().GetTypeByAddr(*type_) : nullptr;
  return outward ? outward->Type : nullptr;
}

// Zero stands for no attribute and is what Apply writes for an empty field.
int32_t TOMClassPropsDialog::ShownIDA(TKxData* edit) const {
  const TOMAttrAddr* shown = ShownAttr(edit);
  return shown ? shown->IDA : 0;
}

void TOMClassPropsDialog::FirstShow() {
  TKxTreePageDialog::FirstShow();
  TType* type = Class();
  if (!type) return;
  name_->Text().SetText(type->name);
  SetSelectorImage(*icon_, type_.get());
  task_->Fill();
  task_->Text().SetText(type->Task);
  idt_->Text().SetText(std::to_string(type->IDT));
  // An attribute is shown by binding its address to the field. Apply reads the same binding back,
  // so showing the stored value here also keeps it when the user changes nothing.
  if (type->NameAttr) {
    const TOMAttrAddr shown(type->IDT, type->NameAttr->IDA, 0);
    ShowEntityOnControl(nameAttr_, &shown, kShowIcon | kShowCaption | kShowBind);
  }
  if (type->PrimaryAttr) {
    const TOMAttrAddr shown(type->IDT, type->PrimaryAttr->IDA, 0);
    ShowEntityOnControl(primaryKey_, &shown, kShowIcon | kShowCaption | kShowBind);
    // A stored key cannot be chosen again.
    if (TKxButton* button = primaryKey_->GetButton()) button->SetEnabled(false);
  }
  LoadAttrPage();
  FillAncestors();
  UpdateAncestorActions();
}

void TOMClassPropsDialog::LoadAttrPage() {
  // The panel takes its address over, so it gets a new one and the dialog keeps its own.
  attrs_->SetTypeAddr(type_ ? std::make_unique<TOMTypeAddr>(type_->IDT) : std::unique_ptr<TOMTypeAddr>());
  attrs_->LoadValues();
}

// Serves both the object name and the primary key. Left out are deleted attributes, those with a
// nonzero Physic and those of a logical type. The pointers are borrowed from the outward
// attributes and must not outlive them.
std::vector<const TObject*> TOMClassPropsDialog::KeyCandidates() const {
  std::vector<const TObject*> candidates;
  TOMType* type = type_ ? GetOMGlobal().GetTypeByAddr(*type_) : nullptr;
  // The type is tested in the loop condition, so a missing class gives an empty list.
  for (TOMAttr* attr = nullptr; type && type->NextAttr(attr);) {
    if (!attr->Attr || attr->IsDeleted() || attr->Attr->Physic != 0) continue;
    if (IsOrDescends(attr->Attr->GetValueType(), kIdtLogic)) continue;
    candidates.push_back(&attr->GetAddr());
  }
  return candidates;
}

// Only changes what the field shows; the class is not touched until Apply. A cancelled dialog, or
// a selection that is not an attribute, leaves the field as it was.
void TOMClassPropsDialog::ChooseInto(TKxData* edit, std::string_view caption) {
  TModalNear<TOMSelectDialog> call(edit);
  if (TKxTextContainer* text = call.Dialog->GetCaption()) text->SetText(caption);
  call.Dialog->SetEntities(KeyCandidates());
  if (call.Dialog->ShowModal() != mrOk) return;
  if (const auto* chosen = dynamic_cast<const TOMAttrAddr*>(call.Dialog->GetSelected())) {
    const TOMAttrAddr copy(chosen->IDT, chosen->IDA, chosen->Elem);
    ShowEntityOnControl(edit, &copy, kShowIcon | kShowCaption | kShowBind);
  }
}

void TOMClassPropsDialog::ChooseNameAttr() { ChooseInto(nameAttr_, kChooseNameAttrCaption); }

void TOMClassPropsDialog::ChoosePrimaryKey() {
  // Asked before the list opens. Apply asks once more, with the attribute named, before the key is
  // stored.
  if (!ShowQuestion(kChooseKeyCaption, kChooseKeyWarning, primaryKey_)) return;
  ChooseInto(primaryKey_, kChooseKeyCaption);
}

void TOMClassPropsDialog::Apply() {
  TType* type = Class();
  if (!type) RaiseKxError("Класс не найден"_cp);
  const TOMAttrAddr* key = ShownAttr(primaryKey_);
  // The question comes up only when a key is about to be set on a class that has none. It stands
  // before the base Apply so that a refusal stops the dialog before its pages are applied.
  if (key && key->IDA != 0 && !type->PrimaryAttr) {
    std::string text(kApplyKeyWarning);
    const size_t at = text.find("%s");
    // Two characters, the length of "%s", are replaced by the attribute's text; a warning without
    // the mark is shown unchanged.
    if (at != std::string::npos) text.replace(at, 2, AttrAddrToText(*key));
    if (!ShowQuestion(kChooseKeyCaption, text, primaryKey_)) Abort();
  }
  TKxTreePageDialog::Apply();
  const std::string name = name_->Text().Text();
  GetOMGlobal().CheckTypeName(name, true);
  const int32_t idt = type->IDT;
  InOutwardUpdate([&] {
    std::unique_ptr<TVType> bound = TVType::CreateForIDT(&DesignModel(), true, idt);
    bound->Props->name = name;
    bound->Props->SetIcon(SelectorCell(*icon_));
    bound->Props->Task = task_->GetText();
    // Both properties are always written: an empty field gives 0, an untouched one the value shown
    // by FirstShow.
    bound->Props->NameAttr = ShownIDA(nameAttr_);
    bound->Props->PrimaryAttr = ShownIDA(primaryKey_);
    bound->Apply();
  });
}

// Draws the mark, icon and caption of one row. The marked ancestor is the one set as prior or,
// when none is set, the first. With ancestors 10 and 20 and a prior of 0, row 10 gets the mark;
// with a prior of 20, row 20 does.
void TOMClassPropsDialog::ShowAncestor(TKxCustomTreeItem* item, const TType& ancestor) {
  auto* row = dynamic_cast<TKxTreeItem*>(item);
  if (!row) return;
  TType* type = Class();
  int32_t marked = 0;
  if (type) {
    marked = type->GetPriorAnc();
    if (marked == 0 && type->Ancestors.GetCount() > 0) marked = type->Ancestors.GetItem(1)->IDT;
  }
  // The mark exists only as this image, and MarkedAncestor finds the row by comparing with the
  // same "ok" text, so both must change together.
  row->GetItemValue(0).Image(0).SetImageAddr(ancestor.IDT == marked ? "ok" : "");
  const TOMTypeAddr address(ancestor.IDT);
  row->GetItemValue(1).Image(0).SetImage(GetEntityIcon(&address));
  row->GetItemValue(1).Text().SetText(GetEntityCaption(&address));
}

// Rebuilds all rows from the live class, which also drops the selection; SetDefaultAncestor and
// FirstShow update the actions afterwards.
void TOMClassPropsDialog::FillAncestors() {
  ancestors_->BeginUpdate();
  ancestors_->Items().Clear();
  if (TType* type = Class()) {
    for (int32_t i = 1; i <= type->Ancestors.GetCount(); ++i) {
      const TType* ancestor = type->Ancestors.GetItem(i);
      if (!ancestor) continue;
      TKxTreeItem* item = TKxTreeItem::CreateWithText(ancestors_, "", "");
      const TOMTypeAddr address(ancestor->IDT);
      ShowEntityOnControl(item, &address, kShowBind);
      ShowAncestor(item, *ancestor);
    }
  }
  ancestors_->EndUpdate();
}

// Answers the ancestors in row order, skipping rows without a bound type.
std::vector<int32_t> TOMClassPropsDialog::ListedAncestors() const {
  std::vector<int32_t> listed;
  for (int32_t i = 0; i < ancestors_->Items().Count(); ++i)
    if (const TOMTypeAddr* bound = ItemType(ancestors_->Items().GetItem(i))) listed.push_back(bound->IDT);
  return listed;
}

// Zero when no row carries the mark, for example in an empty list.
int32_t TOMClassPropsDialog::MarkedAncestor() const {
  for (int32_t i = 0; i < ancestors_->Items().Count(); ++i) {
    auto* row = dynamic_cast<TKxTreeItem*>(ancestors_->Items().GetItem(i));
    const TOMTypeAddr* bound = ItemType(row);
    if (row && bound && row->GetItemValue(0).Image(0).ImageAddr() == "ok") return bound->IDT;
  }
  return 0;
}

void TOMClassPropsDialog::UpdateAncestorActions() {
  const bool selected = ItemType(ancestors_->GetSelectedItem()) != nullptr;
  actions_[aaAdd]->SetEnabled(true);
  actions_[aaRemove]->SetEnabled(selected);
  actions_[aaDefault]->SetEnabled(selected);
}

namespace {

// One modification session of the constructor around the work: ended without saving on failure.
template <class F>
void InConstructorSession(F&& work) {
  TMetaConstructor& c = DesignModel();
  c.BeginAlteration();
  try {
    work(c);
  } catch (...) {
    c.EndAlteration(false);
    throw;
  }
  // Placed outside the try block, so a failure while saving does not end the session a second
  // time.
  c.EndAlteration(true);
}

}  // namespace

void TOMClassPropsDialog::AddAncestor() {
  TType* type = Class();
  if (!type) return;
  // Taken before the modal dialog opens; the type pointer is not used after it closes.
  const int32_t idt = type->IDT;
  TModalNear<TKxTypeHierarchySelectDialog> call(ancestors_);
  if (TKxTextContainer* caption = call.Dialog->GetCaption()) caption->SetText(kAncestorPickCaption);
  call.Dialog->Manager().Refresh();
  if (call.Dialog->ShowModal() != mrOk) return;
  std::unique_ptr<TOMTypeAddr> chosen = call.Dialog->GetSelectedTypeAddr();
  if (!chosen) return;
  const int32_t ancestorIDT = chosen->IDT;
  // Saved to the metadata at once, so cancelling the properties dialog later does not take the
  // ancestor back. If it fails, no row is added.
  InConstructorSession([&](TMetaConstructor& c) { c.AddAncestor(idt, ancestorIDT); });
  // Looked up only after the session has ended, and without the ancestor there is nothing to draw.
  TType* ancestor = DesignTypeOf(ancestorIDT);
  if (!ancestor) return;
  TKxTreeItem* item = TKxTreeItem::CreateWithText(ancestors_, "", "");
  const TOMTypeAddr address(ancestorIDT);
  ShowEntityOnControl(item, &address, kShowBind);
  ShowAncestor(item, *ancestor);
  ancestors_->SelectItem(item);
  UpdateAncestorActions();
}

void TOMClassPropsDialog::RemoveAncestor() {
  TType* type = Class();
  TKxCustomTreeItem* item = ancestors_->GetSelectedItem();
  const TOMTypeAddr* bound = ItemType(item);
  if (!type || !bound) return;
  // Both numbers are copied out first, because bound points to the address held by the row that is
  // deleted below.
  const int32_t idt = type->IDT, ancestorIDT = bound->IDT;
  // The metadata changes before the row goes, so a failed removal leaves the row in the list.
  InConstructorSession([&](TMetaConstructor& c) { c.RemoveAncestor(idt, ancestorIDT); });
  delete item;  // the item leaves its list
  UpdateAncestorActions();
}

void TOMClassPropsDialog::SetDefaultAncestor() {
  TType* type = Class();
  const TOMTypeAddr* bound = ItemType(ancestors_->GetSelectedItem());
  if (!type || !bound) return;
  const int32_t idt = type->IDT, ancestorIDT = bound->IDT;
  InOutwardUpdate([&] {
    std::unique_ptr<TVType> virtualType = TVType::CreateForIDT(&DesignModel(), true, idt);
    virtualType->Props->PriorAnc = ancestorIDT;
    virtualType->Apply();
  });
  // The mark moves from one row to another, so the whole list is redrawn instead of the selected
  // row alone.
  FillAncestors();
  UpdateAncestorActions();
}

// ---- TOMTypeListPanel ----

TOMTypeListPanel::TOMTypeListPanel(platform::TComponent* owner) : TKxListPropPanel(owner) {
  Caption = std::string("Типы"_cp);
  ImageAddr = "unit";
  manager_ = new TOMTypeHierarchyTreeManager(this);
  // The tree covers the types under kIdtAtomic, with the root itself hidden. The root and ShowRoot
  // are set before the tree is attached.
  manager_->SetRootAddr(std::make_unique<TOMTypeAddr>(kIdtAtomic));
  manager_->ShowRoot = false;
  manager_->SetTree(Tree());
  struct TSpec {
    std::string_view Caption, Hint, Image;
    platform::TNotifyEvent Handler;
  };
  // Positions must follow taCreate, taProps and taDelete, as the actions are later picked by these
  // enumerators.
  const TSpec specs[taCount] = {
      {"Создать тип"_cp, "Создать новый тип"_cp, "unit::::add", [this](TObject*) { CreateType(); }},
      {"Свойства типа"_cp, "Свойства типа"_cp, "view", [this](TObject*) { ShowTypeProps(); }},
      {"Удалить тип"_cp, "Удалить тип"_cp, "unit::::delete", [this](TObject*) { DeleteType(); }},
  };
  for (int i = 0; i < taCount; ++i)
    actions_[i] = TKxAction::CreateInCategory(this, "Типы"_cp, specs[i].Caption, specs[i].Hint, specs[i].Image,
                                              specs[i].Handler);
  TKxToolBar* bar = ToolBar();
  popup_ = new TKxPopupMenu(this);
  AddActionsToBarAndMenu(bar, popup_, actions_, {taCreate, taProps, -1, taDelete});
  TKxTree* tree = Tree();
  // Double click and Enter run the same action object as the bar and the menu, not a handler of
  // their own.
  tree->DblClickAction = actions_[taProps];
  tree->EnterAction = actions_[taProps];
  tree->OnChange = [this](TObject*) { UpdateActions(); };
  PopupOnRightClick(tree, popup_);
  UpdateActions();
}

// The handler captures this and would otherwise still be attached while the base class takes the
// tree down.
TOMTypeListPanel::~TOMTypeListPanel() {
  if (Tree()) Tree()->OnChange = nullptr;
}

// The caller owns the answered address and may hand it on to a dialog; null means no type is
// selected.
std::unique_ptr<TOMTypeAddr> TOMTypeListPanel::SelectedAddr() const { return manager_->GetSelectedTypeAddr(); }

void TOMTypeListPanel::LoadValues() {
  manager_->Refresh();
  Tree()->ExpandAll();
  UpdateActions();
}

void TOMTypeListPanel::UpdateActions() {
  const bool selected = SelectedAddr() != nullptr;
  // Creation needs a selection too, because the selected type becomes the ancestor of the new one.
  for (TKxAction* action : actions_) action->SetEnabled(selected);
}

// The tree is refreshed before the type is selected, so a type that has just been created is
// already in it.
void TOMTypeListPanel::ShowType(const TOMTypeAddr& address) {
  manager_->Refresh();
  Tree()->ExpandAll();
  manager_->SelectType(address);
  UpdateActions();
}

void TOMTypeListPanel::CreateType() {
  std::unique_ptr<TOMTypeAddr> selected = SelectedAddr();
  if (!selected) return;
  TModalNear<TOMTypeDialog> call(this);
  call.Dialog->SetAncestorAddr(std::move(selected));
  // OK alone is not enough: the address is filled by the dialog's Apply and names the type to
  // select.
  if (call.Dialog->ShowModal() != mrOk || !call.Dialog->TypeAddr()) return;
  const TOMTypeAddr made(call.Dialog->TypeAddr()->IDT);
  ShowType(made);
}

void TOMTypeListPanel::ShowTypeProps() {
  std::unique_ptr<TOMTypeAddr> selected = SelectedAddr();
  if (!selected) return;
  // Copied before the address is moved into the dialog, since selected is empty from then on.
  const TOMTypeAddr shown(selected->IDT);
  TModalNear<TOMTypeDialog> call(this);
  call.Dialog->SetTypeAddr(std::move(selected));
  if (call.Dialog->ShowModal() != mrOk) return;
  ShowType(shown);
}

void TOMTypeListPanel::DeleteType() {
  std::unique_ptr<TOMTypeAddr> selected = SelectedAddr();
  if (!selected) return;
  const int32_t idt = selected->IDT;
  // The virtual type is a temporary that lives until Delete has returned. If deletion raises, the
  // refresh below is not reached and the tree stays as it was.
  InOutwardUpdate([&] { TVType::CreateForIDT(&DesignModel(), false, idt)->Delete(); });
  manager_->Refresh();
  Tree()->ExpandAll();
  // The deleted type can no longer be selected, so the actions are set again from whatever the
  // refreshed tree reports.
  UpdateActions();
}

}  // namespace kx
