/*
 * Lets a designer keep chosen property values of a component as named templates and put them on
 * other components. The template property's adapter takes a snapshot of the component's other
 * properties. The toolbar editor compares that snapshot with the plugin's list, and picking a
 * template puts a clone of it into the property, from which the adapter writes only the selected
 * values. The dialogs work on copies that reach the plugin's list only after OK. The plugin loads
 * the list when a session starts and stores it when the session stops. Combo items hold plain
 * pointers into that list, so a change to it must be followed by NotifyTemplatesChanged.
 */
#include "designer/prop_templates.h"

#include <exception>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_edit.h"
#include "controls/kx_menu.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "designer/std_props.h"
#include "foundation/config.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "scenario/main_form.h"
#include "scenario/dialog_parent.h"

namespace kx::props {
namespace {

// Set by the plugin's constructor and cleared by its destructor; null outside that time, so users
// of TemplatePlugin() test it.
TPropTemplatePlugin* gPlugin = nullptr;

[[noreturn]] void RaiseBadRecord(std::string_view what) { RaiseKxErrorFmt(kBadTemplateRecord, {what}); }

// Takes a handler off its slot for a scope and puts it back, also on error.
class TUnhookedChange {
 public:
  // Moving from the slot need not leave it empty, so it is also set to null; otherwise the handler
  // could still run inside the scope.
  explicit TUnhookedChange(TKxPanelNotify& slot) : slot_(slot), saved_(std::move(slot)) { slot_ = nullptr; }
  // Overwrites whatever the slot holds by now, so a handler assigned inside the scope is lost. The
  // slot must outlive this object.
  ~TUnhookedChange() { slot_ = std::move(saved_); }
  TUnhookedChange(const TUnhookedChange&) = delete;
  TUnhookedChange& operator=(const TUnhookedChange&) = delete;

 private:
  TKxPanelNotify& slot_;
  TKxPanelNotify saved_;
};

// Parent and anchor are both optional. Any result other than mrOk, such as closing the window,
// counts as a cancel.
bool RunTemplateDialogModally(TKxPropDialog& dialog, platform::TControl* anchor) {
  if (platform::TWinControl* parent = DesktopDialogParent(ClientApplication())) dialog.SetParent(parent);
  if (anchor) dialog.SetPlacementAnchor(anchor);
  return dialog.ShowModal() == mrOk;
}

// Runs a dialog through the installed runner and frees it, also on error.
template <class D, class Setup>
bool RunDialog(platform::TControl* anchor, Setup setup) {
  // The dialog has no owner, so both the normal path and the catch have to free it.
  auto* dialog = new D(nullptr);
  bool ok = false;
  try {
    setup(*dialog);
    const TTemplateDialogRunner& run = TemplateDialogRunner();
    // An empty runner gives false, the same answer as a cancelled dialog, so callers then change
    // nothing.
    ok = run && run(*dialog, anchor);
  } catch (...) {
    dialog->Free();
    throw;
  }
  dialog->Free();
  return ok;
}

// The component's properties, freed with the scope.
struct TOwnedPropList {
  TPropList* List = nullptr;
  ~TOwnedPropList() { delete List; }
};

}  // namespace

// ---- TPropValue, TComValues, TTemplateList

std::unique_ptr<TPropValue> TPropValue::Clone() const {
  return std::make_unique<TPropValue>(Id, CloneCell(Value), Selected);
}

// The copies are built aside, so a failure while cloning leaves this set as it was. On success the
// old TPropValue objects are freed, and pointers got earlier from FindById or Get no longer hold.
void TComValues::Assign(const TComValues& source) {
  if (&source == this) return;
  std::vector<std::unique_ptr<TPropValue>> copies;
  copies.reserve(source.values_.size());
  for (const auto& value : source.values_) copies.push_back(value->Clone());
  Name = source.Name;
  values_ = std::move(copies);
}

// Null in gives null out; callers that need a set to edit put an empty one in its place.
std::unique_ptr<TComValues> TComValues::Clone(const TComValues* source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<TComValues>();
  copy->Assign(*source);
  return copy;
}

// The value starts unselected, so a fresh snapshot applies nothing until the designer chooses
// properties. The reference stays good while more values are added, because each value has its own
// heap block.
TPropValue& TComValues::AddFromProperty(const TComPropCustom& prop) {
  values_.push_back(std::make_unique<TPropValue>(prop.Id, prop.ValueAsCell(), false));
  return *values_.back();
}

// A linear search in which the first value wins if an id occurs twice.
TPropValue* TComValues::FindById(std::string_view id) const {
  for (const auto& value : values_)
    if (value->Id == id) return value.get();
  return nullptr;
}

// Reads the layout WriteTo makes: field 1 is the node of values, field 2 the name. A missing field
// 1 gives an empty set. Everything is read into a local vector first, so a bad record raises an
// error without touching this object.
void TComValues::ReadFrom(const TObjMaker& maker) {
  const TCell* namesCell = maker.FindCell(2);
  if (namesCell && GetCellType(namesCell) != CELL_STR) RaiseBadRecord("name");
  const TCell* valuesCell = maker.FindCell(1);
  std::vector<std::unique_ptr<TPropValue>> read;
  if (valuesCell) {
    if (!maker.IsNode(1)) RaiseBadRecord("values");
    // Reading moves the maker's current position, hence the cast; each Enter needs its Leave so
    // that the caller finds the position unchanged.
    auto& cursor = const_cast<TObjMaker&>(maker);
    cursor.Enter(1);
    try {
      const uint32_t count = cursor.GetFieldCount(0);
      for (uint32_t i = 1; i <= count; ++i) {
        if (!cursor.IsNode(i)) RaiseBadRecord("value");
        cursor.Enter(i);
        const TCell* id = cursor.FindCell(1);
        const TCell* selected = cursor.FindCell(3);
        if (!id || GetCellType(id) != CELL_STR || cursor.IsNode(1)) {
          // Leaves the value's node here, and the catch below leaves the node of values, which
          // matches the two Enter calls made so far.
          cursor.Leave();
          RaiseBadRecord("id");
        }
        // A value is one cell; a nested list there would carry links of this container only.
        if ((selected && GetCellType(selected) != CELL_BOOL) || cursor.IsNode(2) || cursor.IsNode(3)) {
          cursor.Leave();
          RaiseBadRecord("value");
        }
        const TCell* value = cursor.FindCell(2);
        // The selected flag may be absent and then reads as false; the id is required.
        read.push_back(std::make_unique<TPropValue>(ReadStrCell(id), CloneCell(value),
                                                    ReadBoolCell(selected, false)));
        cursor.Leave();
      }
    } catch (...) {
      cursor.Leave();
      throw;
    }
    cursor.Leave();
  }
  Name = ReadStrCell(namesCell);
  values_ = std::move(read);
}

// With two values, field 1 gets nodes 1 and 2, each holding the id in field 1, the value cell in 2
// and the selected flag in 3; the name goes to field 2 beside them. Field 1 is cleared first so
// that no items of a longer earlier list remain behind the new ones.
void TComValues::WriteTo(TObjMaker& maker) const {
  maker.ClearField(1);
  maker.Enter(1);
  for (size_t i = 0; i < values_.size(); ++i) {
    const TPropValue& value = *values_[i];
    const auto field = static_cast<uint32_t>(i + 1);
    maker.Enter(field);
    maker.SetStr(1, value.Id);
    maker.SetCell(2, CloneCell(value.Value));
    maker.SetBool(3, value.Selected);
    maker.Leave();
  }
  maker.Leave();
  maker.SetStr(2, Name);
}

// Only the template's selected values count: each must exist in the other set with an equal cell.
// If a template selects A=1 and holds B=2 unselected, a component with A=1 and B=7 matches. A
// template with nothing selected matches every set. The flags of the second set are not looked at.
bool TComValues::Matches(const TComValues& templ, const TComValues& values) {
  for (const auto& value : templ.values_) {
    if (!value->Selected) continue;
    const TPropValue* own = values.FindById(value->Id);
    if (!own || !CellsEqual(own->Value, value->Value)) return false;
  }
  return true;
}

// A deep copy that replaces every item, even those with equal content, so pointers taken from this
// list before the call are dead after it.
void TTemplateList::Assign(const TTemplateList& source) {
  if (&source == this) return;
  std::vector<std::unique_ptr<TComValues>> copies;
  for (const auto& item : source.items_) copies.push_back(TComValues::Clone(item.get()));
  items_ = std::move(copies);
}

// Fields 1 to count are one template each. The list is replaced only once all of them have been
// read, so one bad template leaves the old list whole.
void TTemplateList::ReadFrom(const TObjMaker& maker) {
  std::vector<std::unique_ptr<TComValues>> read;
  auto& cursor = const_cast<TObjMaker&>(maker);
  const uint32_t count = cursor.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    if (!cursor.IsNode(i)) RaiseBadRecord("template");
    cursor.Enter(i);
    auto templ = std::make_unique<TComValues>();
    try {
      templ->ReadFrom(cursor);
    } catch (...) {
      cursor.Leave();
      throw;
    }
    cursor.Leave();
    read.push_back(std::move(templ));
  }
  items_ = std::move(read);
}

// Clears only the fields it writes. MakeCell passes a new maker, so nothing older can follow the
// last template.
void TTemplateList::WriteTo(TObjMaker& maker) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto field = static_cast<uint32_t>(i + 1);
    maker.ClearField(field);
    maker.Enter(field);
    items_[i]->WriteTo(maker);
    maker.Leave();
  }
}

PCell TTemplateList::MakeCell() const {
  TObjMaker maker;
  WriteTo(maker);
  return maker.ExtractObject(true);
}

// Null is an error here, so LoadTemplates handles "nothing stored" before calling. The type and
// the block are checked before parsing, and the parsing works on a clone, not on the caller's
// cell.
void TTemplateList::ReadFromCell(const TCell* cell) {
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseBadRecord("list");
  CheckObjectBlock(cell, GetCellSize(cell));
  const TObjMaker maker(CloneCell(cell), true);
  ReadFrom(maker);
}

// The index is not checked and must lie in 0 to Count() - 1.
void TTemplateList::Delete(int32_t index) { items_.erase(items_.begin() + index); }

// Compares addresses, not contents, so two templates with the same name and values are still told
// apart; -1 when the pointer is not in the list.
int32_t TTemplateList::IndexOf(const TComValues* templ) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == templ) return static_cast<int32_t>(i);
  return -1;
}

// ---- TCPropTemplate

TCPropTemplate::~TCPropTemplate() { delete values_; }

TComPropEditor* TCPropTemplate::CreateToolbarEditor() { return new TTemplateTBEditor(); }

// Only another template property is accepted; any other type raises the typecast error before
// anything changes.
void TCPropTemplate::Assign(const TComPropCustom& source) {
  const auto* same = dynamic_cast<const TCPropTemplate*>(&source);
  if (!same) RaisePropTypecast();
  SetValues(TComValues::Clone(same->values_));
}

// A property without values gives an object with no fields, which SetValueFromCell reads back as
// an empty set, not as null.
PCell TCPropTemplate::ValueAsCell() const {
  TObjMaker maker;
  if (values_) values_->WriteTo(maker);
  return maker.ExtractObject(true);
}

// A null cell gives an empty set, which writes nothing to a component. The cell is parsed
// completely before SetValues, so a bad one leaves the present values in place.
void TCPropTemplate::SetValueFromCell(const TCell* cell) {
  auto values = std::make_unique<TComValues>();
  if (cell) {
    if (GetCellType(cell) != CELL_OBJECT) RaiseBadRecord("values");
    CheckObjectBlock(cell, GetCellSize(cell));
    const TObjMaker maker(CloneCell(cell), true);
    values->ReadFrom(maker);
  }
  SetValues(std::move(values));
}

// Takes ownership and frees the old set, so a pointer from Values() must not be kept across this
// call. The editors are refreshed last, when the new set is already in place.
void TCPropTemplate::SetValues(std::unique_ptr<TComValues> values) {
  delete values_;
  values_ = values.release();
  UpdateEditors();
}

// ---- TTemplatePropAdapter

TTemplatePropAdapter::TTemplatePropAdapter() {
  prop_ = TComPropCustom::Create<TCPropTemplate>(kTemplatePropId, kTemplatePropCaption, "", kTemplatePropCategory);
  AddProperties({prop_});
}

// Builds the snapshot the toolbar editor matches against. Template properties are left out, since
// the snapshot would otherwise have to contain itself.
void TTemplatePropAdapter::ReadFromEntity(TComPropCustom& prop) {
  TPropMan* man = PropMan();
  if (&prop != prop_ || !Entity() || !man) return;
  auto values = std::make_unique<TComValues>();
  {
    TOwnedPropList props{man->GetProperties(Entity())};
    for (int32_t i = 0; i < props.List->GetCount(); ++i) {
      TComPropCustom* own = PropAt(*props.List, i);
      if (!own || dynamic_cast<TCPropTemplate*>(own)) continue;
      // The read comes first so that the cell taken next holds the component's value.
      own->RequestRead();
      values->AddFromProperty(*own);
    }
  }
  prop_->SetValues(std::move(values));
}

// Writes only selected values whose id the component has; other ids are skipped silently. A plain
// snapshot from ReadFromEntity has nothing selected, so writing it back changes nothing.
void TTemplatePropAdapter::WriteToEntity(TComPropCustom& prop) {
  TPropMan* man = PropMan();
  if (&prop != prop_ || !Entity() || !man || !prop_->Values()) return;
  const TComValues& values = *prop_->Values();
  TOwnedPropList props{man->GetProperties(Entity())};
  // The pairs point into the component's property list and into the template property's set, so
  // both must stay alive until the last write.
  std::vector<std::pair<TComPropCustom*, const TPropValue*>> writes;
  for (int32_t i = 0; i < props.List->GetCount(); ++i) {
    TComPropCustom* own = PropAt(*props.List, i);
    if (!own || dynamic_cast<TCPropTemplate*>(own)) continue;
    const TPropValue* value = values.FindById(own->Id);
    if (value && value->Selected) writes.emplace_back(own, value);
  }
  // Every cell is tried on a scratch copy first, so a cell that does not fit writes nothing at all.
  for (const auto& [own, value] : writes) {
    std::unique_ptr<TComPropCustom> scratch(TComPropCustom::CreateCopy(*own));
    scratch->SetValueFromCell(value->Value);
  }
  for (const auto& [own, value] : writes) {
    own->SetValueFromCell(value->Value);
    own->Changed();
  }
}

// ---- TPropTemplatePlugin

TPropTemplatePlugin* TemplatePlugin() { return gPlugin; }

TPropTemplatePlugin::TPropTemplatePlugin(platform::TComponent* owner)
    : TCoreClientPlugin(owner), changed_(new TSignal(this)) {
  // A plugin created later takes over as the current instance.
  gPlugin = this;
}

TPropTemplatePlugin::~TPropTemplatePlugin() {
  // The test keeps the destruction of an older plugin from clearing the pointer to a newer one.
  if (gPlugin == this) gPlugin = nullptr;
}

void TPropTemplatePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  LoadTemplates();
}

void TPropTemplatePlugin::SessionStopped() {
  TCoreClientPlugin::SessionStopped();
  SaveTemplates();
}

// The stored cell is read into a separate list and assigned only when complete. On failure the
// list is emptied, the error logged and damaged_ set, which keeps SaveTemplates from replacing the
// stored data with that empty list.
void TPropTemplatePlugin::LoadTemplates() {
  damaged_ = false;
  changedByDesigner_ = false;
  try {
    TConfigStore store{std::string(kTemplatePluginStore)};
    const TCell* cell = store.ReadValue(kTemplatesValue);
    if (!cell) return;  // nothing stored: the list stays as it is
    TTemplateList read;
    read.ReadFromCell(cell);
    templates_.Assign(read);
  } catch (const std::exception& e) {
    damaged_ = true;
    templates_.Clear();
    TSysLog::WriteTo(kTemplateLogChannel, Format("Шаблоны свойств не прочитаны: %s"_cp, {std::string(e.what())}));
  }
}

// After a failed load the stored data is left alone until the designer has changed the list; from
// then on the new list replaces it. Without a failed load it is written each time, changed or not.
void TPropTemplatePlugin::SaveTemplates() {
  if (damaged_ && !changedByDesigner_) return;
  TConfigStore{std::string(kTemplatePluginStore)}.WriteValue(kTemplatesValue, templates_.MakeCell());
  damaged_ = false;
}

// Call it after the list has been changed, not before: the toolbar editors refill from the list
// during the signal. It also sets the flag that allows saving after a failed load.
void TPropTemplatePlugin::NotifyTemplatesChanged() {
  changedByDesigner_ = true;
  changed_->Emit(nullptr);
}

// Returns a reference to the one stored runner, so assigning to it changes how all later template
// dialogs are run.
TTemplateDialogRunner& TemplateDialogRunner() {
  static TTemplateDialogRunner runner = RunTemplateDialogModally;
  return runner;
}

// ---- TTemplateTBEditor

TTemplateTBEditor::TTemplateTBEditor() : combo_(new TKxComboBox(this)) {
  combo_->Constraints().SetMinWidth(kTemplateComboMinWidth);
  combo_->SetBounds(0, 0, kTemplateComboMinWidth, combo_->Height());
  combo_->SetHint(kTemplatePropCaption);
  combo_->SetShowHint(true);
  addAction_ = TKxAction::CreateInCategory(this, "", kAddTemplateCaption, kAddTemplateCaption, "add",
                                           [this](TObject*) { AddTemplate(); });
  listAction_ = TKxAction::CreateInCategory(this, "", kEditTemplateListCaption, kEditTemplateListCaption,
                                            "configure", [this](TObject*) { EditTemplateList(); });
  menu_ = new TKxPopupMenu(this);
  TKxMenuItem::CreateForAction(menu_, addAction_);
  TKxMenuItem::CreateForAction(menu_, listAction_);
  combo_->SetButtonShown(true);
  combo_->SetRightButtonCount(2);
  editAction_ = TKxAction::CreateInCategory(this, "", kTemplateEditHint, kTemplateEditHint, "edit",
                                            [this](TObject*) { ShowMenu(); });
  editButton_ = combo_->AddButton(kSideRight, 1);
  editButton_->SetAction(editAction_);
  editButton_->Text().SetText("");
  connections_ = new TSignalConnections(nullptr);
  // The connection is tried only here, so an editor created while no plugin exists keeps the
  // single "no template" item and does not follow later changes.
  if (TPropTemplatePlugin* plugin = TemplatePlugin())
    connections_->Connect(&plugin->TemplatesChangedSignal(), SignalMethod<&TTemplateTBEditor::TemplatesChanged>(this));
  FillCombo();
  // Attached after the first fill, so building the items cannot be taken for a choice by the user.
  combo_->OnChange = [this](TObject*) { ComboChanged(); };
}

// The combo box belongs to this component and is destroyed after this body, so its handler, which
// calls back into the editor, is removed first. Deleting the connections ends the plugin's signals
// to this object.
TTemplateTBEditor::~TTemplateTBEditor() {
  combo_->OnChange = nullptr;
  delete connections_;
}

// Null when there is no property or it is of another type; callers must test the result.
TCPropTemplate* TTemplateTBEditor::TemplateProp() const { return dynamic_cast<TCPropTemplate*>(Prop); }

// Keeps itemTemplates_ in step with the combo items. With two templates the items are 0, 1 and 2,
// and the vector holds null, the first and the second template. The pointers belong to the
// plugin's list and hold until it changes.
void TTemplateTBEditor::FillCombo() {
  TUnhookedChange unhook(combo_->OnChange);
  combo_->Clear();
  itemTemplates_.clear();
  combo_->AddItem(kNoTemplateItem, "", 0);
  itemTemplates_.push_back(nullptr);
  if (TPropTemplatePlugin* plugin = TemplatePlugin()) {
    TTemplateList& list = plugin->Templates();
    for (int32_t i = 0; i < list.Count(); ++i) {
      combo_->AddItem(list.Get(i)->Name, "", static_cast<intptr_t>(i + 1));
      itemTemplates_.push_back(list.Get(i));
    }
  }
}

// An index of -1, meaning no choice, gives null just like item 0, so callers need one test for
// both.
TComValues* TTemplateTBEditor::ItemTemplate(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < itemTemplates_.size() ? itemTemplates_[static_cast<size_t>(index)]
                                                                          : nullptr;
}

// Selects the first template that matches the property's values, or item 0 if none does; if items
// 2 and 3 both match, 2 is shown. The handler is off meanwhile, because selecting an item here
// must not apply that template.
void TTemplateTBEditor::ShowValue() {
  TUnhookedChange unhook(combo_->OnChange);
  TCPropTemplate* prop = TemplateProp();
  int32_t found = 0;
  if (prop && prop->Values())
    for (int32_t i = 1; i < combo_->GetCount() && found == 0; ++i)
      if (TComValues* templ = ItemTemplate(i); templ && TComValues::Matches(*templ, *prop->Values())) found = i;
  combo_->SetItemIndex(found);
}

void TTemplateTBEditor::UpdateEnabled() { combo_->SetEnabled(IsEnabled()); }

platform::TControl* TTemplateTBEditor::GetControl() { return combo_; }

void TTemplateTBEditor::ComboChanged() {
  TCPropTemplate* prop = TemplateProp();
  TComValues* templ = ItemTemplate(combo_->GetItemIndex());
  if (!prop || !templ) return;  // "[ Не по шаблону ]" carries nothing to apply
  // The property gets its own clone, so later edits of the plugin's list do not reach it. The
  // clone keeps the selected flags, which decide what the adapter writes.
  prop->SetValues(TComValues::Clone(templ));
  NotifyChange();
}

// The refill must come first: it rebuilds the item-to-template pointers that ShowValue searches
// and drops the combo's selection.
void TTemplateTBEditor::TemplatesChanged(platform::TComponent*, void*) {
  FillCombo();
  ShowValue();
}

void TTemplateTBEditor::ShowMenu() {
  // The button's lower left corner in screen coordinates, so the menu opens directly under it.
  const TPoint at = editButton_->ClientToScreen(TPoint{0, editButton_->Height()});
  menu_->PopupComponent = editButton_;
  menu_->Popup(at.X, at.Y);
}

// Starts from a clone of the property's current set, so a cancel leaves both the property and the
// list untouched. The edited pointer stays good because the clone outlives the dialog. The new
// template is added to the list but not applied to the component.
void TTemplateTBEditor::AddTemplate() {
  TCPropTemplate* prop = TemplateProp();
  TPropTemplatePlugin* plugin = TemplatePlugin();
  if (!prop || !plugin) return;
  std::unique_ptr<TComValues> clone = TComValues::Clone(prop->Values());
  if (!clone) clone = std::make_unique<TComValues>();
  TComValues* edited = clone.get();
  if (!RunDialog<TTemplateEditDialog>(editButton_, [edited](TTemplateEditDialog& d) { d.SetValues(edited); }))
    return;
  plugin->Templates().Add(std::move(clone));
  plugin->NotifyTemplatesChanged();
}

// The dialog works on a full copy of the list, so a cancel drops all creations, changes and
// deletions together. The property's current set is passed along as the starting point for new
// templates.
void TTemplateTBEditor::EditTemplateList() {
  TPropTemplatePlugin* plugin = TemplatePlugin();
  if (!plugin) return;
  TTemplateList copy;
  copy.Assign(plugin->Templates());
  TCPropTemplate* prop = TemplateProp();
  const TComValues* current = prop ? prop->Values() : nullptr;
  if (!RunDialog<TTemplListDialog>(editButton_, [&](TTemplListDialog& d) { d.SetList(&copy, current); })) return;
  // This frees all the old templates the combo items still point to, so the notification that
  // refills them must follow at once.
  plugin->Templates().Assign(copy);
  plugin->NotifyTemplatesChanged();
}

// ---- TTemplateEditDialog

TTemplateEditDialog::TTemplateEditDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  GetCaption()->SetText(kTemplateEditCaption);
  GetIcon()->SetImageAddr("edit");
  KeepState = true;
  SetButtons(dbOk | dbCancel);
  Spacer()->SetVisible(false);
  choose_ = TKxAction::CreateInCategory(this, "", kChoosePropCaption, kChoosePropCaption, "right",
                                        [this](TObject*) { ChooseProperty(); });
  unchoose_ = TKxAction::CreateInCategory(this, "", kUnchoosePropCaption, kUnchoosePropCaption, "left",
                                          [this](TObject*) { UnchooseProperty(); });
  PushLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  name_ = AddEdit(kTemplateNameCaption, ckAbove);
  PushLayout();
  NewSubLayout(lmRow, 0, 4);
  available_ = AddTree(true, kAvailablePropsCaption, ckAbove);
  TKxSpacer* splitter = AddSpacer(1);
  TKxToolBar* bar = AddToolBar(1, 3, 0);
  bar->AddActionButton(choose_);
  bar->AddActionButton(unchoose_);
  chosen_ = AddTree(true, kSelectedPropsCaption, ckAbove);
  PopLayout();
  PopLayout();
  // Double click and Enter run the same actions as the toolbar buttons, so a property can be moved
  // to the other tree in any of these ways.
  available_->DblClickAction = choose_;
  available_->EnterAction = choose_;
  chosen_->DblClickAction = unchoose_;
  chosen_->EnterAction = unchoose_;
  available_->OnChange = [this](TObject*) { UpdateActions(); };
  chosen_->OnChange = [this](TObject*) { UpdateActions(); };
  StateControls.push_back(splitter);
  AssignActiveControl(available_);
  UpdateActions();
}

// The handlers go first, since clearing a tree can change its selection and would call
// UpdateActions during destruction. The items are removed while the values they point to are not
// touched; those belong to the caller.
TTemplateEditDialog::~TTemplateEditDialog() {
  available_->OnChange = nullptr;
  chosen_->OnChange = nullptr;
  available_->Items().Clear();
  chosen_->Items().Clear();
  delete allProps_;
}

std::string TTemplateEditDialog::CaptionOf(const TPropValue& value) const {
  // A value no registered property has shows its id, so it can still be told apart.
  TComPropCustom* prop = allProps_ ? FindProp(*allProps_, value.Id) : nullptr;
  return prop ? prop->GetCaption() : value.Id;
}

// The item only points to the value and does not own it, so the value must outlive the item.
void TTemplateEditDialog::AddValueItem(TKxTree& tree, TPropValue& value) {
  TKxTreeItem* item = TKxTreeItem::CreateWithText(&tree, "", CaptionOf(value));
  item->Data = &value;
}

void TTemplateEditDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  // Fetched before the items are made, because CaptionOf looks the captions up in it; fetched once
  // and freed by the destructor.
  if (!allProps_ && PropMan()) allProps_ = PropMan()->GetAllProperties();
  available_->Items().Clear();
  chosen_->Items().Clear();
  if (values_) {
    for (int32_t i = 0; i < values_->Count(); ++i) {
      TPropValue& value = *values_->Get(i);
      AddValueItem(value.Selected ? *chosen_ : *available_, value);
    }
    name_->Text().SetText(values_->Name);
  }
  UpdateActions();
}

// Only the name waits for OK. MoveSelected changes the selected flags at once, even if the dialog
// is cancelled later, so callers must hand in a copy.
void TTemplateEditDialog::Apply() {
  if (values_) values_->Name = name_->Text().Text();
}

// Moves one property between the trees by deleting its item and making a new one at the end of the
// other tree, so the original order is not kept.
void TTemplateEditDialog::MoveSelected(TKxTree& from, TKxTree& to, bool selected) {
  TKxCustomTreeItem* item = from.GetSelectedItem();
  auto* value = item ? dynamic_cast<TPropValue*>(item->Data) : nullptr;
  if (!value) return;
  // The value was read from the item beforehand and lives on in the set, so deleting the item does
  // not lose it.
  delete item;
  AddValueItem(to, *value);
  // The new item is the last one: with 4 items now in the tree it is number 3.
  to.SelectItem(to.Items().GetItem(to.Items().Count() - 1));
  value->Selected = selected;
  UpdateActions();
}

void TTemplateEditDialog::ChooseProperty() { MoveSelected(*available_, *chosen_, true); }
void TTemplateEditDialog::UnchooseProperty() { MoveSelected(*chosen_, *available_, false); }

void TTemplateEditDialog::UpdateActions() {
  choose_->SetEnabled(available_->GetSelectedItem() != nullptr);
  unchoose_->SetEnabled(chosen_->GetSelectedItem() != nullptr);
}

// ---- TTemplListDialog

TTemplListDialog::TTemplListDialog(platform::TComponent* owner) : TKxPropDialog(owner) {
  GetCaption()->SetText(kTemplListCaption);
  GetIcon()->SetImageAddr("configure");
  KeepState = true;
  SetButtons(dbOk | dbCancel);
  Spacer()->SetVisible(false);
  create_ = TKxAction::CreateInCategory(this, "", kCreateTemplateCaption, kCreateTemplateCaption, "add",
                                        [this](TObject*) { CreateTemplate(); });
  change_ = TKxAction::CreateInCategory(this, "", kChangeTemplateCaption, kChangeTemplateCaption, "edit",
                                        [this](TObject*) { ChangeTemplate(); });
  delete_ = TKxAction::CreateInCategory(this, "", kDeleteTemplateCaption, kDeleteTemplateCaption, "delete",
                                        [this](TObject*) { DeleteTemplate(); });
  PushLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  TKxToolBar* bar = AddToolBar(0, 3, 0);
  for (TKxAction* action : {create_, change_, delete_}) bar->AddActionButton(action);
  tree_ = AddTree(true, "", ckAbove);
  PopLayout();
  menu_ = new TKxPopupMenu(this);
  for (TKxAction* action : {create_, change_, delete_}) TKxMenuItem::CreateForAction(menu_, action);
  tree_->DblClickAction = change_;
  tree_->EnterAction = change_;
  tree_->OnChange = [this](TObject*) { UpdateActions(); };
  // Only the right button opens the menu. The mouse position is relative to the tree and is
  // converted, because the popup is placed in screen coordinates.
  tree_->OnMouseUp = [this](TObject*, auto button, auto, int x, int y) {
    if (button != decltype(button)::mbRight) return;
    const TPoint at = tree_->ClientToScreen(TPoint{x, y});
    menu_->PopupComponent = tree_;
    menu_->Popup(at.X, at.Y);
  };
  AssignActiveControl(tree_);
  UpdateActions();
}

TTemplListDialog::~TTemplListDialog() {
  tree_->OnChange = nullptr;
  tree_->OnMouseUp = nullptr;
  tree_->Items().Clear();
}

void TTemplListDialog::FirstShow() {
  TKxPropDialog::FirstShow();
  FillTree();
}

// Items point straight into the edited list, so create and delete must change tree and list
// together. With no list the tree stays empty.
void TTemplListDialog::FillTree() {
  tree_->Items().Clear();
  if (list_)
    for (int32_t i = 0; i < list_->Count(); ++i) {
      TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "", list_->Get(i)->Name);
      item->Data = list_->Get(i);
    }
  UpdateActions();
}

void TTemplListDialog::UpdateActions() {
  const bool selected = tree_->GetSelectedItem() != nullptr;
  create_->SetEnabled(true);
  change_->SetEnabled(selected);
  delete_->SetEnabled(selected);
}

// The dialog is placed by the control that invoked the action. Pass a clone, since the flags in
// the values change even when the result is false.
bool TTemplListDialog::RunEdit(TComValues& values, TKxAction& action) {
  TComValues* edited = &values;
  return RunDialog<TTemplateEditDialog>(action.InvokingControl(),
                                        [edited](TTemplateEditDialog& d) { d.SetValues(edited); });
}

void TTemplListDialog::CreateTemplate() {
  if (!list_) return;
  std::unique_ptr<TComValues> clone = TComValues::Clone(current_);
  if (!clone) clone = std::make_unique<TComValues>();
  if (!RunEdit(*clone, *create_)) return;
  // Taken before the move; the template object itself stays at the same address when the list
  // takes it over.
  TComValues* added = clone.get();
  list_->Add(std::move(clone));
  TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "", added->Name);
  item->Data = added;
  UpdateActions();
}

// The clone is edited and, after OK, copied back into the same template object. Its place in the
// list and the pointer in the tree item therefore stay good, and only the item's text needs an
// update.
void TTemplListDialog::ChangeTemplate() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  auto* templ = item ? dynamic_cast<TComValues*>(item->Data) : nullptr;
  if (!templ) return;
  std::unique_ptr<TComValues> clone = TComValues::Clone(templ);
  if (!RunEdit(*clone, *change_)) return;
  templ->Assign(*clone);
  if (auto* textItem = dynamic_cast<TKxTreeItem*>(item)) textItem->GetTextContainer().SetText(templ->Name);
}

void TTemplListDialog::DeleteTemplate() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  auto* templ = item ? dynamic_cast<TComValues*>(item->Data) : nullptr;
  if (!templ || !list_) return;
  const int32_t index = list_->IndexOf(templ);
  // The item goes before the template, so the tree does not hold a pointer to a freed object at
  // any moment.
  delete item;
  if (index >= 0) list_->Delete(index);
  UpdateActions();
}

// Can be called repeatedly: the adapter class is looked up by name first and registered only if
// absent. Without a property manager nothing happens.
void RegisterTemplatePropAdapter() {
  TPropMan* man = PropMan();
  if (man && !man->AdapterClasses().FindClassOrNil(TTemplatePropAdapter::StaticClass().Name()))
    man->RegisterAdapter<TTemplatePropAdapter>();
}

}  // namespace kx::props
