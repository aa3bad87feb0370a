/*
 * Dialogs and panels for creating a relation between two classes and for editing its ends, its
 * redefined target class and its triggers. They read the outward model to show classes and
 * attributes, and write through constructor objects (TRelation, TVAttr) inside InOutwardUpdate.
 * Addresses travel with the controls: ShowEntityOnControl binds one to an edit or combo item, and
 * the apply step reads it back. The panels expect their class or attribute address first, then
 * LoadValues, then ApplyChanges; the creation dialog needs its class and RelKind before it is
 * first shown. Combo item data carries the stored kind or trigger code, so the caption tables and
 * the stored values must stay in step.
 */
#include "designdialogs/relation_dialogs.h"

#include <algorithm>
#include <array>
#include <string>

#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/source_scaners.h"
#include "construction/virtual_attr.h"
#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/form_builder.h"
#include "controls/image_panel.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "designdialogs/dialog_helpers.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/sorting_panels.h"
#include "designdialogs/type_combos.h"
#include "foundation/conversion.h"
#include "foundation/errors.h"
#include "objmodel/attrs.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

using design_dialogs::Constructor;
using design_dialogs::TypeOf;
using design_dialogs::SetRowVisible;

// The parent a dialog opened from the control goes to: the control's form's parent, else the form, else
// the main form.
platform::TWinControl* DialogParentNear(platform::TControl* near) {
  // Stays the result when no form is found on the way up, which includes a null control.
  platform::TWinControl* parent = platform::Application ? platform::Application->MainForm() : nullptr;
  // The walk goes on to the top instead of stopping at the first form, so with nested forms the
  // outermost one decides the parent.
  for (platform::TControl* c = near; c; c = c->Parent())
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) parent = form->Parent() ? form->Parent() : form;
  return parent;
}

// A dialog freed when the call ends (also when showing raises).
template <class T>
struct TDialogCall {
  // Created without an owner, so the destructor is what releases it. Keep the call object a local
  // and do not copy it, since each copy would free the same dialog. Whatever the dialog returns
  // has to be used before the scope ends.
  T* dialog = new T(nullptr);
  explicit TDialogCall(platform::TControl* near) { dialog->SetParent(DialogParentNear(near)); }
  ~TDialogCall() { dialog->Free(); }
};

// A display field for a class the user may not change: no click handler is given, the button is
// hidden, and the read-only flag is added to the options already set rather than replacing them.
TKxData* AddReadOnlyData(std::string_view caption) {
  TKxData* edit = AddDataEdit("", caption, ckLeft, nullptr);
  edit->SetOptions(edit->Options() | kpoReadOnly);
  edit->SetButtonShown(false);
  return edit;
}

// Pairs a stored relation kind with the text shown for it.
struct TKindRow {
  uint8_t Kind;
  std::string_view Caption;
};
// Fills the kind combo in this order and also answers RelationKindCaption. A kind without a row
// gets an empty caption, which makes LoadValues leave the combo unselected.
constexpr std::array<TKindRow, 8> kKindRows = {{{rkSingle, "Унитарное"_cp},
                                                {rkEmbedding, "Вложение"_cp},
                                                {rkAccordance, "Соответствие"_cp},
                                                {rkChaotic, "Хаотичное"_cp},
                                                {rkEnumeration, "Перечисление"_cp},
                                                {rkInternal, "Внутренее / детализационное"_cp},
                                                {rkTransfer, "Передаточное"_cp},
                                                {rkChain, "Один к одному"_cp}}};

// The position in the array is the stored delete trigger code and also the mask bit that allows
// it. Reordering or inserting a caption would change which code the user's choice writes.
constexpr std::array<std::string_view, 6> kDeleteTriggerCaptions = {
    "Отсутствие реакции"_cp,
    "Удаление объекта по ссылке"_cp,
    "Удаление объекта (ов) по ссылке, оставляя объекты связанными"_cp,
    "Ограничение удаления при наличии значения в ссылке"_cp,
    "Разрыв отношения"_cp,
    "Одностороннее расцепление"_cp};
// Indexed by code like the delete captions, here 0 to 3, and shared by both restore combos; only
// their masks differ.
constexpr std::array<std::string_view, 4> kRestoreTriggerCaptions = {
    "Отсутствие реакции"_cp, "Прервать выполнение восстановления (генерация ошибки)"_cp,
    "Очистка значения ссылки"_cp, "Восстановить объект по ссылке"_cp};

// What the creation dialog shows for a kind.
struct TCreateKindRow {
  // The row whose Kind equals the dialog's RelKind supplies the title, the icon and the visibility
  // of the three inputs.
  uint8_t Kind;
  std::string_view Caption;
  std::string_view Image;
  bool ShowClass, ShowMultiplicity, ShowQuestion;
};
// Where the multiplicity row is hidden, the edit still holds the "1" set in the constructor, and
// Apply reads it. A kind missing here, such as rkChaotic, makes FirstShow raise.
constexpr std::array<TCreateKindRow, 7> kCreateKinds = {{
    {rkSingle, "Создание унитарного отношения"_cp, "create_ref1", true, false, false},
    {rkEmbedding, "Создание вложения"_cp, "connect_interface", true, true, false},
    {rkAccordance, "Создание отношения соответствия"_cp, "create_peer_to_peer", true, false, false},
    {rkChain, "Создание отношения один к одному"_cp, "create_peer_to_peer", true, false, false},
    {rkEnumeration, "Создание перечислимого отношения"_cp, "create_ref3", true, true, false},
    {rkInternal, "Создание внутреннего отношения"_cp, "internal_ref", false, false, true},
    {rkTransfer, "Создание передаточного отношения"_cp, "create_ref2", true, false, false},
}};

// Null when the class or the attribute cannot be found. Callers use it as an existence test, so an
// address that no longer leads to an attribute is treated like no address.
TAttr* AttrOf(const TOMAttrAddr& address) {
  TType* type = TypeOf(address.IDT);
  return type ? type->GetAttr(address.IDA) : nullptr;
}

// The class address bound to a data edit or a combo item; none.
const TOMTypeAddr* BoundTypeAddr(TObject* control) {
  // An address of another kind bound to the control gives null through the cast, the same as no
  // binding.
  return control ? dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(control)) : nullptr;
}

}  // namespace

// Accepts 1 to 255 inclusive: 0 and 256 raise, 255 passes. Both callers run it before they open
// the model update, so a rejected number changes nothing in the model.
int32_t ReadMultiplicity(TKxEdit& edit) {
  const int32_t multiplicity = StrToInt(edit.Text().Text());
  if (multiplicity < 1 || multiplicity > 255) RaiseKxError(kBadMultiplicity);
  return multiplicity;
}

// An unknown kind gives an empty view, which LoadValues uses to detect a kind the combo cannot
// show.
std::string_view RelationKindCaption(uint8_t kind) {
  for (const TKindRow& row : kKindRows)
    if (row.Kind == kind) return row.Caption;
  return {};
}

// Offers the codes whose bit is set in the mask and keeps the code as item data, because the item
// index shifts when codes are left out. For restore triggers with mask 0x0B (binary 1011) the
// items are codes 0, 1 and 3; selected 3 then ends at index 2, while selected 2 leaves nothing
// chosen. Mask bits beyond the last caption are ignored.
void FillTriggerCombo(TKxComboBox& combo, bool deleteTrigger, uint8_t mask, uint8_t selected) {
  combo.Clear();
  const size_t count = deleteTrigger ? kDeleteTriggerCaptions.size() : kRestoreTriggerCaptions.size();
  for (size_t code = 0; code < count; ++code) {
    if (((mask >> code) & 1) == 0) continue;
    combo.AddItem(deleteTrigger ? kDeleteTriggerCaptions[code] : kRestoreTriggerCaptions[code], "",
                  static_cast<intptr_t>(code));
  }
  // Nothing is chosen unless the stored code is among the offered ones.
  // TOMAttrTriggersPanel::ApplyChanges relies on this state to keep such a code.
  combo.SetItemIndex(-1);
  for (int32_t i = 0; i < combo.GetCount(); ++i)
    if (combo.GetItem(i)->IntData == selected) combo.SetItemIndex(i);
}

// ---- TOMRelationCreateDialog ----

TOMRelationCreateDialog::TOMRelationCreateDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  KeepState = true;
  // The Add helpers place controls in the current layout, so the one in force is remembered and
  // put back once the rows are built.
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  class_ = AddComboBox("Целевой класс"_cp, ckAbove, nullptr);
  // Orders by the displayed text, compared as plain strings. An item that is not a TKxTreeItem
  // counts as empty text and so sorts ahead of those with text.
  class_->List().SortCompare = [](TKxCustomTreeItem* a, TKxCustomTreeItem* b) {
    auto* x = dynamic_cast<TKxTreeItem*>(a);
    auto* y = dynamic_cast<TKxTreeItem*>(b);
    const std::string tx = x ? x->Text() : std::string();
    const std::string ty = y ? y->Text() : std::string();
    return tx < ty ? -1 : (ty < tx ? 1 : 0);
  };
  multiplicity_ = AddEdit("Кратность"_cp, ckAbove);
  // Also the value Apply uses for the kinds that do not show this row.
  multiplicity_->Text().SetText("1");
  question_ = AddLabel(kInternalRelationQuestion, "res>help", tsVertAlignCenter | tsHorizAlignLeft | tsWordWrap);
  question_->Constraints().SetMinHeight(kRelationQuestionMinHeight);
  SetCurrentLayout(saved);
  SetWidth(kRelationCreateWidth);
  AdjustHeight();
  AssignActiveControl(class_);
}

TOMRelationCreateDialog::~TOMRelationCreateDialog() = default;

// Takes ownership. Apply raises if no class has been set.
void TOMRelationCreateDialog::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { type_ = std::move(address); }

// Offers classes with an IDT above 31 (31 is skipped, 32 kept) that are not deleted; for an
// embedding they must also have a marked attribute. It reads RelKind, so the kind must be set
// before the dialog is first shown.
void TOMRelationCreateDialog::FillClasses() {
  class_->Clear();
  TOMGlobal& om = GetOMGlobal();
  // The walk starts from null, and NextType advances the pointer until it reports the end.
  for (TOMType* type = nullptr; om.NextType(type);) {
    if (!type->Type || type->Type->IDT <= 31 || type->IsDeleted()) continue;
    if (RelKind == rkEmbedding && !type->HasMarkedAttr()) continue;
    // Added with no text: the next call gives the item its caption and icon and binds the class
    // address that Apply reads back.
    TKxComboItem* item = class_->AddItem("", "", type->Type->IDT);
    ShowEntityOnControl(item, type, kShowIcon | kShowCaption | kShowBind);
  }
  // Has to follow the loop, since the items have no text to compare until ShowEntityOnControl has
  // filled them.
  class_->List().SortItems(class_->List().Items());
}

// RelKind is not known in the constructor, so everything that depends on the kind is set up here.
void TOMRelationCreateDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  FillClasses();
  const TCreateKindRow* row = nullptr;
  for (const TCreateKindRow& r : kCreateKinds)
    if (r.Kind == RelKind) row = &r;
  if (!row) RaiseKxError("CASE OUT OF RANGE: RelKind");
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(row->Caption);
  if (TKxImageContainer* icon = GetIcon()) icon->SetImageAddr(row->Image);
  SetRowVisible(class_, row->ShowClass);
  SetRowVisible(multiplicity_, row->ShowMultiplicity);
  question_->SetVisible(row->ShowQuestion);
  // For an embedding the chosen class is the one being embedded, so the general caption is
  // replaced.
  if (RelKind == rkEmbedding)
    if (TKxImagePanel* label = GetCaptionLabel(class_)) label->Text().SetText("Класс, который вкладываем"_cp);
  // The constructor measured the dialog with its rows shown; the height is taken again now that
  // some are hidden.
  AdjustHeight();
}

// Builds a new relation from the starting class to the chosen one and stores it. An internal
// relation has the starting class at both ends, so the combo, hidden for that kind, is not
// consulted. On success created_ names the end that lies in the starting class; if storing raises,
// created_ is not touched.
void TOMRelationCreateDialog::Apply() {
  TKxPropDialog::Apply();
  if (!type_) RaiseKxError("Алгоритмическая ошибка: класс отношения не задан"_cp);
  const int32_t multiplicity = ReadMultiplicity(*multiplicity_);
  std::unique_ptr<TRelation> relation = TRelation::CreateNew(&Constructor());
  relation->SetThisClass(std::make_unique<TTypeAddr>(type_->IDT));
  if (RelKind == rkInternal) {
    relation->SetOtherClass(std::make_unique<TTypeAddr>(type_->IDT));
  } else if (const TOMTypeAddr* chosen = class_->SelectedItem() ? BoundTypeAddr(class_->SelectedItem()) : nullptr) {
    relation->SetOtherClass(std::make_unique<TTypeAddr>(chosen->IDT));
  }
  relation->RelKind = RelKind;
  relation->Multiplicity = multiplicity;
  InOutwardUpdate([&] {
    relation->Apply();
    // The end in the starting class: the relation addresses its first end, which lies there.
    TType* start = TypeOf(type_->IDT);
    // Read after relation->Apply(), because a new relation gets its attribute address only when it
    // is stored.
    TAttr* end = relation->GetAttr();
    // The stored end may belong to the other class. Starting from class 40, if the relation
    // addresses attribute 7 of class 52 and its opposite is 9, the result is attribute 9 of class
    // 40.
    if (end && start && relation->AttrAddr->IDT != type_->IDT) {
      const int32_t opposite = Constructor().GetOppositeIDAByIDT(relation->AttrAddr->IDT, end->IDA);
      created_ = std::make_unique<TOMAttrAddr>(type_->IDT, opposite, 0);
    } else if (end) {
      created_ = std::make_unique<TOMAttrAddr>(type_->IDT, end->IDA, 0);
    }
  });
}

// ---- TOMRelationPropPanel ----

TOMRelationPropPanel::TOMRelationPropPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kRelationPropCaption);
  ImageAddr = "directref::::view";
  TKxLayout* saved = CurrentLayout();
  // One row of three blocks: the first end, the kind and multiplicity, the second end.
  TKxLayout* row = NewLayout(this, lmRow, 10, 10);
  AddGroupBox("Первый аспект"_cp, gbColumn | gbKeepPushed);
  firstName_ = AddEdit("Имя"_cp, ckLeft);
  firstClass_ = AddReadOnlyData("Класс"_cp);
  firstSortings_ = AddButton(1, kSortingsCaption, "list2", [this](TObject*) { ShowSortings(true); }, "", ckLeft);
  PopLayout();
  NewSubLayout(lmColumn, 0, 6);
  arrow_ = AddLabel("", "vector_active_right", tsVertAlignCenter | tsHorizAlignLeft | tsWordWrap);
  kind_ = AddComboBox("Тип"_cp, ckLeft, nullptr);
  for (const TKindRow& kindRow : kKindRows) kind_->AddItem(kindRow.Caption, "", kindRow.Kind);
  multiplicity_ = AddEdit("Кратность"_cp, ckLeft);
  multiplicity_->Text().SetText("1");
  // Leaves the middle column and returns to the row; otherwise the second group box would be
  // placed under the multiplicity edit.
  SetCurrentLayout(row);
  AddGroupBox("Второй аспект"_cp, gbColumn | gbKeepPushed);
  secondName_ = AddEdit("Имя"_cp, ckLeft);
  secondClass_ = AddDataEdit("view", "Класс"_cp, ckLeft, [this](TObject*) { PickSecondClass(); });
  // The text cannot be typed over, but the button stays, so the class changes through
  // PickSecondClass.
  secondClass_->SetOptions(secondClass_->Options() | kpoReadOnly);
  secondSortings_ = AddButton(1, kSortingsCaption, "list2", [this](TObject*) { ShowSortings(false); }, "", ckLeft);
  PopLayout();
  SetCurrentLayout(saved);
}

TOMRelationPropPanel::~TOMRelationPropPanel() = default;

// Does not discard a relation EnsureRelation has already built, so set the addresses before the
// first load.
void TOMRelationPropPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }
void TOMRelationPropPanel::SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { type_ = std::move(address); }

// Builds the relation on first use and keeps it for later calls. If attr_ leads to an existing
// attribute, the stored relation is opened; otherwise a new one is started, with type_ as its
// first class when given. ApplyChanges drops it after a failure, and the next call builds it again
// from the same addresses.
TRelation& TOMRelationPropPanel::EnsureRelation() {
  if (relation_) return *relation_;
  TMetaConstructor& constructor = Constructor();
  if (attr_ && AttrOf(*attr_)) {
    relation_ = std::make_unique<TRelation>(&constructor, true, std::make_unique<TAttrAddr>(attr_->IDT, attr_->IDA));
  } else {
    relation_ = TRelation::CreateNew(&constructor);
    if (type_) relation_->SetThisClass(std::make_unique<TTypeAddr>(type_->IDT));
  }
  return *relation_;
}

// Clears the text and image first, so a zero or unknown class leaves the field blank instead of
// showing the previous one.
void TOMRelationPropPanel::ShowClass(TKxData* edit, int32_t idt) {
  edit->Text().SetText("");
  edit->Image().SetImage(nullptr);
  if (idt == 0 || !TypeOf(idt)) return;
  const TOMTypeAddr address(idt);
  ShowEntityOnControl(edit, &address, kShowIcon | kShowCaption | kShowBind);
}

// Finds the attribute at one end of a stored relation. With the relation at attribute 7 of class
// 40, value class 52 and opposite attribute 9, the first end is (40, 7) and the second (52, 9).
// The result is null for a new relation, a missing attribute or value class, or an opposite of 0;
// callers then hide the sortings button or open nothing.
std::unique_ptr<TOMAttrAddr> TOMRelationPropPanel::EndAddr(bool first) {
  TRelation& relation = EnsureRelation();
  if (relation.IsNew || !relation.AttrAddr) return nullptr;
  TAttr* attr = relation.GetAttr();
  if (!attr) return nullptr;
  if (first) return std::make_unique<TOMAttrAddr>(relation.AttrAddr->IDT, attr->IDA, 0);
  TType* value = relation.GetValueClass();
  if (!value) return nullptr;
  const int32_t opposite = Constructor().GetOppositeIDAByIDT(relation.AttrAddr->IDT, attr->IDA);
  return opposite ? std::make_unique<TOMAttrAddr>(value->IDT, opposite, 0) : nullptr;
}

// True just for an existing relation attribute that holds a list; a null end gives false, so new
// relations show no sortings buttons.
bool TOMRelationPropPanel::IsListEnd(const TOMAttrAddr* end) const {
  TAttr* attr = end ? AttrOf(*end) : nullptr;
  return attr && Constructor().IsRelationAttr(*attr) && attr->IsList();
}

void TOMRelationPropPanel::LoadValues() {
  TRelation& relation = EnsureRelation();
  firstName_->Text().SetText(relation.ThisName);
  secondName_->Text().SetText(relation.OtherName);
  ShowClass(firstClass_, relation.ThisClass ? relation.ThisClass->IDT : 0);
  ShowClass(secondClass_, relation.OtherClass ? relation.OtherClass->IDT : 0);
  kind_->SetItemIndex(-1);
  // A new relation starts as rkSingle whatever its RelKind holds.
  kind_->SelectByData(relation.IsNew ? static_cast<uint8_t>(rkSingle) : relation.RelKind);
  // A stored kind without a caption is shown as no choice rather than as some other kind.
  if (!relation.IsNew && RelationKindCaption(relation.RelKind).empty()) kind_->SetItemIndex(-1);
  // A new relation with multiplicity 0 is shown as 1, since ReadMultiplicity would refuse 0. A
  // stored value is shown as it is.
  multiplicity_->Text().SetText(std::to_string(relation.IsNew && relation.Multiplicity == 0 ? 1 : relation.Multiplicity));
  firstSortings_->SetVisible(IsListEnd(EndAddr(true).get()));
  secondSortings_->SetVisible(IsListEnd(EndAddr(false).get()));
  arrow_->Image().SetImageAddr(relation.Direction != 0 ? "vector_active_left" : "vector_active_right");
}

// Copies the fields into the relation and stores it in one model update. The multiplicity is
// checked before the update opens.
void TOMRelationPropPanel::ApplyChanges() {
  TRelation& relation = EnsureRelation();
  const int32_t multiplicity = ReadMultiplicity(*multiplicity_);
  try {
    InOutwardUpdate([&] {
      relation.ThisName = firstName_->Text().Text();
      relation.OtherName = secondName_->Text().Text();
      // With no class bound to the edit, the relation keeps the second class it had.
      if (const TOMTypeAddr* second = BoundTypeAddr(secondClass_))
        relation.SetOtherClass(std::make_unique<TTypeAddr>(second->IDT));
      relation.RelKind = static_cast<uint8_t>(kind_->GetSelectedData());
      relation.Multiplicity = multiplicity;
      relation.Apply();
    });
  } catch (...) {
    // By now the relation may hold edited values that were not stored. Dropping it makes the next
    // use rebuild it from the addresses, and the error still goes on to the caller.
    relation_.reset();
    throw;
  }
  // A new relation is bound once stored: keep the end it addresses for the next load.
  if (relation_ && relation_->AttrAddr && !attr_)
    attr_ = std::make_unique<TOMAttrAddr>(relation_->AttrAddr->IDT, relation_->AttrAddr->IDA, 0);
}

// Lets the user pick the second class in a dialog anchored at the edit. The choice is only bound
// to the edit here; the relation receives it in ApplyChanges.
void TOMRelationPropPanel::PickSecondClass() {
  TDialogCall<TOMSelectDialog> call(secondClass_);
  call.dialog->SetPlacement(kplAnchor);
  call.dialog->SetPlacementAnchor(secondClass_);
  TOMGlobal& om = GetOMGlobal();
  TType* root = TypeOf(kClassRootIDT);
  std::vector<const TObject*> entities;
  // Offers classes strictly below the root class, leaving out the root itself and deleted ones. If
  // the root cannot be found, the list stays empty.
  for (TOMType* type = nullptr; om.NextType(type);)
    if (type->Type && !type->IsDeleted() && root && type->Type != root && type->Type->InheritsFrom(root))
      entities.push_back(type);
  call.dialog->SetEntities(std::move(entities));
  if (!call.dialog->Execute()) return;
  // Read and shown while the dialog still exists, since the pointer is not owned here. A selection
  // that is not a class address is ignored.
  const auto* picked = dynamic_cast<const TOMTypeAddr*>(call.dialog->GetSelected());
  if (picked) ShowEntityOnControl(secondClass_, picked, kShowIcon | kShowCaption | kShowBind);
}

// Opens the sortings of one end in a host dialog. Without a stored end, as with a new relation, it
// does nothing.
void TOMRelationPropPanel::ShowSortings(bool first) {
  std::unique_ptr<TOMAttrAddr> end = EndAddr(first);
  if (!end) return;
  TDialogCall<TKxPropHostDialog> call(this);
  call.dialog->SetName("TOMSortingsPanel");
  call.dialog->KeepState = true;
  // The panel has the dialog as its component owner and takes over the end address before the
  // dialog is shown.
  auto* panel = new TOMSortingsPanel(call.dialog);
  panel->SetAttrAddr(std::move(end));
  call.dialog->SetPanel(panel);
  if (TKxLayout* layout = call.dialog->ClientLayout()) layout->SetMargin(4);
  call.dialog->Execute();
}

// ---- TOMRedefineRefPanel ----

TOMRedefineRefPanel::TOMRedefineRefPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kRedefineRefCaption);
  ImageAddr = "create_relation:configure";
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  base_ = AddReadOnlyData("Базовый класс"_cp);
  combo_ = AddCaptionedControl<TKxTypeHierarchyCombo>("Переопределенный класс"_cp, ckLeft);
  SetCurrentLayout(saved);
}

TOMRedefineRefPanel::~TOMRedefineRefPanel() = default;

void TOMRedefineRefPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

// Shows the declared class of the attribute and offers it with its descendants as the redefined
// class. The current value class is preselected, or the declared one when there is none.
void TOMRedefineRefPanel::LoadValues() {
  TAttr* attr = attr_ ? AttrOf(*attr_) : nullptr;
  if (!attr || !attr->AType) return;
  const TOMTypeAddr declared(attr->AType->IDT);
  ShowEntityOnControl(base_, &declared, kShowIcon | kShowCaption | kShowBind);
  // The manager owns its root, so it gets its own copy of the address. The root and ShowRoot come
  // before Refresh, which builds the items from them, and the selection comes after it because it
  // needs those items.
  combo_->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(declared));
  // Makes the declared class itself selectable, not just the classes below it.
  combo_->Manager().ShowRoot = true;
  combo_->Refresh();
  TType* current = attr->GetValueType();
  const TOMTypeAddr selected(current ? current->IDT : declared.IDT);
  combo_->SelectAddr(&selected);
}

// Writes the chosen class to the attribute; without an existing attribute or a choice, nothing is
// changed.
void TOMRedefineRefPanel::ApplyChanges() {
  if (!attr_ || !AttrOf(*attr_)) return;
  std::unique_ptr<TOMTypeAddr> chosen = TypeComboGetSelected(*combo_);
  if (!chosen) return;
  InOutwardUpdate([&] {
    TVAttr vattr(&Constructor(), true, std::make_unique<TAttrAddr>(attr_->IDT, attr_->IDA));
    // Cleared first so that the chosen class becomes the single entry instead of joining the
    // earlier ones.
    vattr.Props->VTL_LEGAL.Clear();
    vattr.Props->VTL_LEGAL.AddIDT(chosen->IDT);
    vattr.Apply();
  });
}

// ---- TOMAttrTriggersPanel ----

TOMAttrTriggersPanel::TOMAttrTriggersPanel(platform::TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kAttrTriggersCaption);
  ImageAddr = "res>cancel";
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 10, 6);
  delete_ = AddComboBox("Триггер удаления"_cp, ckAbove, nullptr);
  AddGroupBox("Триггера восстановления (варианты по состоянию объекта)"_cp, gbColumn | gbKeepPushed);
  deleted_ = AddComboBox("Объект удален"_cp, ckLeft, nullptr);
  missing_ = AddComboBox("Объект отсутствует"_cp, ckLeft, nullptr);
  PopLayout();
  SetCurrentLayout(saved);
}

TOMAttrTriggersPanel::~TOMAttrTriggersPanel() = default;

void TOMAttrTriggersPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) { attr_ = std::move(address); }

// The relation kind and the direction (1 for a backward attribute, else 0) give each combo its own
// mask of allowed codes. A stored code outside its mask leaves that combo empty.
void TOMAttrTriggersPanel::LoadValues() {
  TAttr* attr = attr_ ? AttrOf(*attr_) : nullptr;
  if (!attr) return;
  TMetaConstructor& constructor = Constructor();
  const uint8_t kind = constructor.GetRelKind(*attr);
  const uint8_t direction = constructor.IsBackwardAttr(*attr) ? 1 : 0;
  FillTriggerCombo(*delete_, true, GetDelTriggerMask(kind, direction), attr->DelTrigger);
  FillTriggerCombo(*deleted_, false, GetRstrDelTrgrMask(kind, direction), attr->RstrDelTrgr);
  FillTriggerCombo(*missing_, false, GetRstrLackTrgrMask(kind, direction), attr->RstrLackTrgr);
}

void TOMAttrTriggersPanel::ApplyChanges() {
  if (!attr_ || !AttrOf(*attr_)) return;
  // Inside the properties dialog this level nests in the dialog's own.
  InOutwardUpdate([&] {
    TVAttr vattr(&Constructor(), true, std::make_unique<TAttrAddr>(attr_->IDT, attr_->IDA));
    // A combo with nothing chosen (its stored code is not among the allowed ones) keeps the stored code:
    // writing 0 there would silently change what deleting or restoring an object does.
    auto chosen = [](const TKxComboBox& combo, uint8_t stored) {
      return combo.GetItemIndex() < 0 ? stored : static_cast<uint8_t>(combo.GetSelectedData());
    };
    // The stored code is read from Props before being overwritten. If it is 4 and the mask did not
    // offer 4, the combo has index -1 and 4 is written back.
    vattr.Props->DelTrigger = chosen(*delete_, vattr.Props->DelTrigger);
    vattr.Props->RstrDelTrgr = chosen(*deleted_, vattr.Props->RstrDelTrgr);
    vattr.Props->RstrLackTrgr = chosen(*missing_, vattr.Props->RstrLackTrgr);
    vattr.Apply();
  });
}

}  // namespace kx
