// The data tree base: templates and their records, fields, columns, groups and the run-time building
// and synchronising of the tree's items.
#include "dataparts/dp_tree.h"

#include <algorithm>
#include <unordered_map>

#include "controls/kx_form.h"
#include "controls/kx_menu.h"
#include "controls/text_container.h"
#include "dataparts/dp_attr.h"
#include "dataparts/gantt_tree_ctrl.h"
#include "dataparts/modal_form_caller.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/sys_log.h"
#include "objmodel/om_entities.h"
#include "objmodel/signals.h"
#include "platform/scope_exit.h"
#include "platform/ui/application.h"
#include "scenario/cl_data_source.h"
#include "scenario/client_application.h"
#include "scenario/data_part.h"
#include "scenario/ds_links.h"
#include "scenario/entity_addresses.h"
#include "scenario/entity_session.h"
#include "scenario/form_load_options.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/selection_setting.h"
#include "values/component_saver.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {

using namespace platform;

namespace {

const TSysLog& TreeLog() {
  static const TSysLog log{std::string(kTreeLogChannel)};
  return log;
}

[[noreturn]] void RaiseTreeDamaged(std::string_view what) {
  RaiseKxErrorFmt(kEntityRecordDamaged, {std::string(what)});
}

// A stored value that must be an object container: checked before use, read through a view.
void CheckContainer(const TCell* cell, std::string_view key) {
  // A null cell is reported as damage just like one of a wrong type. Readers for which a missing
  // key is legal, such as TDPItemField::LoadFromMaker, must therefore test for null before they
  // call this.
  if (!cell || GetCellType(cell) != CELL_OBJECT) RaiseTreeDamaged(key);
  CheckObjectBlock(cell, GetCellSize(cell));
}

// Field 1 of a stored node holds the class name. A missing, non-text or empty one raises under the
// given key, so the callers never look up an empty name in the class list.
std::string ReadClassName(TObjMaker& record, std::string_view what) {
  const TCell* cell = record.GetCell(1);
  if (!cell || GetCellType(cell) != CELL_STR) RaiseTreeDamaged(what);
  std::string name = ReadStrCell(cell);
  if (name.empty()) RaiseTreeDamaged(what);
  return name;
}

// The saver and SaveProperties take a mutable container, hence the casts; the text options are
// written into a container of their own, which the callers store under one key of the larger
// record.
PCell WriteTextContainer(const TKxTextContainer& text) {
  TObjMaker maker;
  TComponentSaver saver(&maker, const_cast<TKxTextContainer*>(&text));
  const_cast<TKxTextContainer&>(text).SaveProperties(saver);
  return maker.ExtractObject(true);
}

void ReadTextContainer(TKxTextContainer& text, const TCell* cell, std::string_view key) {
  CheckContainer(cell, key);
  TObjMaker view(const_cast<PCell>(cell), false);
  TComponentSaver saver(&view, &text);
  text.LoadProperties(saver);
}

// The data source's directory entry when it is a client list data source.
TClDataSource* ListSourceAt(TDSDirectory* directory, int32_t index) {
  // Directory indexes start at 1: with three entries 1, 2 and 3 are accepted, while 0 and 4 give
  // none. An entry that exists but is not in list mode gives none too, so the callers have a
  // single failure case to handle.
  if (!directory || index <= 0 || index > directory->GetCount()) return nullptr;
  auto* ds = dynamic_cast<TClDataSource*>(directory->GetDataSource(index));
  return ds && ds->GetIsList() ? ds : nullptr;
}

int32_t ClassIDT(const TClDataSource* ds) {
  const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
  return cls ? cls->IDT : 0;
}

// The attribute at the other end of the reference's relation; none when the model does not know it.
std::unique_ptr<TOMAttrAddr> OppositeAttrAddr(const TOMAttrAddr& ref) {
  // A failed model lookup is logged and ends as none instead of an exception. MakeGroupSource
  // relies on that: it still makes the recursive link, only without a master reference.
  try {
    if (TOMAttr* attr = GetOMGlobal().GetAttrByAddr(ref))
      if (TOMAttr* opposite = attr->GetOppositeAttr())
        return std::make_unique<TOMAttrAddr>(opposite->GetAddr());
  } catch (const EKxException& e) {
    TreeLog().Write(e.what());
  }
  return nullptr;
}

std::unique_ptr<TOMDObjAddr> CopyObjAddr(const TOMDObjAddr& address) {
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->Assign(address);
  return copy;
}

}  // namespace

// ---- item records ----

TDSListItemRec* ItemRecord(const TKxCustomTreeItem* item) {
  // The record hangs as the data object of the value in column 0. The result is null for no item,
  // for an item without that value and for one whose data object is of another class, so callers
  // can pass the result of GetChild(0) unchecked.
  TKxCustomItemValue* value = item ? item->GetValue(0) : nullptr;
  return value ? dynamic_cast<TDSListItemRec*>(value->DataObject()) : nullptr;
}

void SetItemRecord(TKxCustomTreeItem* item, std::unique_ptr<TDSListItemRec> record) {
  // A newly made item may have no value in column 0 yet, so one is created to carry the record.
  // The value takes the record over, and with it the record's life is tied to the item.
  if (!item->GetValue(0)) item->SetValue(0, std::make_unique<TKxItemValue>(item));
  item->GetValue(0)->SetDataObject(std::move(record));
}

// Leaving the group here keeps the group's list free of pointers to dead records when an item is
// deleted. The opposite order is covered by the group's destructor, which clears group_ in its
// records first.
TDSListItemRec::~TDSListItemRec() { SetGroup(nullptr); }

void TDSListItemRec::SetGroup(TDSListGroup* group) {
  // Keeps both sides in step: the record is in the list of exactly the group that group_ names.
  // Setting the same group again changes nothing, so a record is not listed twice.
  if (group == group_) return;
  if (group_) group_->Remove(this);
  group_ = group;
  if (group_) group_->Add(this);
}

// ---- fields ----

TDPItemField::TDPItemField(TComponent* owner) : TCoreComponent(owner) {}

TDPItemField::~TDPItemField() {
  part_.reset();
  if (dataSource_) dataSource_->RemoveFreeNotification(this);
}

void TDPItemField::Notification(TComponent* component, platform::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  // The field does not own its data source. When the source is freed elsewhere the pointer must
  // go, or the destructor and SetDataSource would call RemoveFreeNotification on a dead object.
  if (operation == opRemove && component == dataSource_) dataSource_ = nullptr;
}

void TDPItemField::BindPart() {
  if (!part_) return;
  part_->SetDataSource(dataSource_);
  part_->SetSession(session_);
}

// Takes the part over; null just empties the field. The part receives the field's data source and
// session before the context flag and Activate, so that activation already finds both in place.
void TDPItemField::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  part_ = std::move(part);
  if (!part_) return;
  BindPart();
  part_->SetContextFlag(true);
  part_->Activate();
}

void TDPItemField::SetDataSource(TClDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  // The free notification moves along with the pointer, one registration for the source held now.
  // BindPart then passes the new source on to the part, null included.
  if (dataSource_) dataSource_->RemoveFreeNotification(this);
  dataSource_ = dataSource;
  if (dataSource_) dataSource_->FreeNotification(this);
  BindPart();
}

void TDPItemField::SetSession(IEntitySession* session) {
  session_ = session;
  if (part_) part_->SetSession(session);
}

// Under its one key the part is stored as a small container: field 1 is the class name, field 2
// the part's own record. Without a part no key is written, and LoadFromMaker takes the missing key
// as no part.
void TDPItemField::SaveToMaker(TObjMaker& record) {
  if (!part_) return;
  TObjMaker dp;
  dp.SetStr(1, part_->ClassName());
  dp.SetCell(2, part_->SaveToRecord());
  TComponentSaver::StoreValue(record, kKeyTreeDataPart, dp.ExtractObject(true));
}

void TDPItemField::LoadFromMaker(TObjMaker& record) {
  const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeDataPart);
  if (!cell) return;
  CheckContainer(cell, kKeyTreeDataPart);
  TObjMaker view(const_cast<PCell>(cell), false);
  std::unique_ptr<TCustomDataPart> part = CreateDataPart(ReadClassName(view, kKeyTreeDataPart));
  // The loading flag covers only the reading of the record and is off again before SetDataPart
  // binds and activates the part. If the record raises, the half-read part is freed and the field
  // keeps what it had.
  part->SetLoading(true);
  part->LoadFromRecord(view.GetCell(2));
  part->SetLoading(false);
  SetDataPart(std::move(part));
}

void TDPItemField::Assign(const TDPItemField& source) {
  SetDataPart(CloneDataPart(source.DataPart()));
}

// The copy is created from the run-time class, so a text field yields a text field, and the
// virtual Assign brings over what the subclass adds. Session and data source are set first because
// Assign binds and activates the cloned part with them.
std::unique_ptr<TDPItemField> TDPItemField::Clone() const {
  std::unique_ptr<TDPItemField> copy(ClassType().Create<TDPItemField>(nullptr));
  copy->SetSession(session_);
  copy->SetDataSource(dataSource_);
  copy->Assign(*this);
  return copy;
}

TDPTextField::TDPTextField(TComponent* owner) : TDPItemField(owner), textOpts_(std::make_unique<TKxTextContainer>()) {
  textOpts_->SetBorders(TRect{4, 4, 4, 4});
  textOpts_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  textOpts_->ModifyFlags = tmText | tmStyle | tmFont | tmBorders;  // the record keeps every part
}

TDPTextField::~TDPTextField() = default;

void TDPTextField::SaveToMaker(TObjMaker& record) {
  TDPItemField::SaveToMaker(record);
  // The template and the hide flag are written only when they differ from empty and false. The
  // loader leaves a member untouched when its key is missing, so a new field comes back with the
  // same values.
  if (!template_.empty()) TComponentSaver::StoreValue(record, kKeyTreeTemplate, MakeStrCell(template_));
  if (hideZero_) TComponentSaver::StoreValue(record, kKeyTreeHideZero, MakeBoolCell(true));
  TComponentSaver::StoreValue(record, kKeyTreeTextOpts, WriteTextContainer(*textOpts_));
}

void TDPTextField::LoadFromMaker(TObjMaker& record) {
  TDPItemField::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeTemplate)) {
    if (GetCellType(cell) != CELL_STR) RaiseTreeDamaged(kKeyTreeTemplate);
    template_ = ReadStrCell(cell);
  }
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeHideZero)) {
    if (GetCellType(cell) != CELL_BOOL) RaiseTreeDamaged(kKeyTreeHideZero);
    hideZero_ = ReadBoolCell(cell, false);
  }
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeTextOpts))
    ReadTextContainer(*textOpts_, cell, kKeyTreeTextOpts);
}

void TDPTextField::GetCaption(std::string& text) const {
  if (!DataPart()) {
    text = kTextFieldCaption;
    return;
  }
  std::string source;
  DataPart()->GetSourceCaption(source);
  text = Format(kTextFieldFmt, {source});
}

void TDPTextField::Assign(const TDPItemField& source) {
  TDPItemField::Assign(source);
  if (auto* text = dynamic_cast<const TDPTextField*>(&source)) {
    template_ = text->template_;
    hideZero_ = text->hideZero_;
    textOpts_->Assign(text->textOpts_.get());
  }
}

// Draws one row of the part's data source into one column of a tree item. Style, font and borders
// are set on each call, so an item reused by SyncGroup for another row also follows the field's
// current look.
void TDPTextField::ShowOnItem(int32_t column, int32_t row, TKxCustomTreeItem* item) {
  TCustomDataPart* part = DataPart();
  auto* treeItem = dynamic_cast<TKxTreeItem*>(item);
  if (!part || !treeItem || column < 0) return;
  TKxTextContainer& text = treeItem->GetItemValue(column).Text();
  text.SetTextStyle(textOpts_->TextStyle());
  if (textOpts_->Font()) {
    // The item must have a font of its own before Assign writes into it; assigning into a font the
    // container merely refers to would change it for its other users as well.
    if (!text.Font() || !text.OwnsFont()) text.SetOwnedFont(std::make_unique<TFont>());
    text.Font()->Assign(*textOpts_->Font());
  }
  text.SetBorders(textOpts_->Borders());
  // The part normally follows the current row of its source. Here it has to read the row being
  // drawn, so following is switched off before the row index is set.
  part->SetFollowCurrentRow(false);
  part->SetRowIndex(row);
  TAtomVal* value = part->GetValue();
  // Hiding goes by the value's IsEmpty, with a missing value treated alike, and not by the text.
  // It returns before the template is applied, so the cell stays blank instead of showing an empty
  // mask.
  if (hideZero_ && (!value || value->IsEmpty())) {
    text.SetText("");
    return;
  }
  std::string shown;
  part->GetText(shown);
  // The template goes in before the value, so that SetValueText works with this field's template
  // and not with one left in the container by an earlier call.
  text.SetInputTemplate(template_);
  try {
    text.SetValueText(shown);
  } catch (const EKxException&) {
    text.SetText("###");  // a value the template cannot show
  }
}

TComponent* TDPTextField::CreatePropDialog(TComponent* owner) {
  // The dialog comes from a hook in TreeTemplateEditors, which keeps this unit independent of the
  // dialog's code. While no hook is set the result is null, and callers must expect that.
  auto& make = TreeTemplateEditors().TextFieldDialog;
  return make ? make(*this, owner) : nullptr;
}

void TDPImageField::GetCaption(std::string& text) const {
  if (!DataPart()) {
    text = kImageFieldCaption;
    return;
  }
  std::string source;
  DataPart()->GetSourceCaption(source);
  text = Format(kImageFieldFmt, {source});
}

// ---- columns ----

TDPTreeColumn::TDPTreeColumn() : text_(std::make_unique<TKxTextContainer>()) {
  text_->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  text_->ModifyFlags = tmText | tmStyle | tmFont | tmBorders;
}

TDPTreeColumn::~TDPTreeColumn() = default;

// Takes the column over and returns a borrowed pointer. Columns are held by unique_ptr, so that
// pointer stays good when the vector grows and ends only with Delete, LoadFromCell or the list
// itself.
TDPTreeColumn* TDPTreeColumns::Add(std::unique_ptr<TDPTreeColumn> column) {
  items_.push_back(std::move(column));
  return items_.back().get();
}

void TDPTreeColumns::Delete(TDPTreeColumn* column) {
  std::erase_if(items_, [column](const auto& c) { return c.get() == column; });
}

// Columns are stored as nodes numbered from 1 in display order, so the position in the record is
// the column's index plus one. An empty list gives null rather than an empty container.
PCell TDPTreeColumns::SaveToCell() const {
  if (items_.empty()) return nullptr;
  TObjMaker maker;
  for (size_t i = 0; i < items_.size(); ++i) {
    maker.Enter(static_cast<uint32_t>(i + 1));
    maker.SetCell(1, nullptr);  // the sorted property record's mark
    TComponentSaver::StoreValue(maker, kKeyTreeWidth, MakeIntCell(items_[i]->Width));
    TComponentSaver::StoreValue(maker, kKeyTreeText, WriteTextContainer(items_[i]->Text()));
    maker.Leave();
  }
  return maker.ExtractObject(true);
}

void TDPTreeColumns::LoadFromCell(const TCell* cell) {
  CheckContainer(cell, kKeyTreeColumns);
  TObjMaker view(const_cast<PCell>(cell), false);
  // Columns are collected in a local list and replace items_ only after the last one was read. A
  // damaged record therefore raises with the present columns untouched.
  std::vector<std::unique_ptr<TDPTreeColumn>> read;
  const uint32_t count = view.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    if (!view.IsNode(i)) RaiseTreeDamaged(kKeyTreeColumns);
    view.Enter(i);
    auto column = std::make_unique<TDPTreeColumn>();
    try {
      if (const TCell* width = TComponentSaver::FindValue(view, kKeyTreeWidth)) {
        if (GetCellType(width) != CELL_INT) RaiseTreeDamaged(kKeyTreeWidth);
        column->Width = ReadIntCell(width);
      }
      if (const TCell* text = TComponentSaver::FindValue(view, kKeyTreeText))
        ReadTextContainer(column->Text(), text, kKeyTreeText);
    } catch (...) {
      view.Leave();
      throw;
    }
    view.Leave();
    read.push_back(std::move(column));
  }
  items_ = std::move(read);
}

// ---- templates ----

TDPTreeItemCustom::TDPTreeItemCustom(TComponent* owner) : TCoreComponent(owner) {}

TDPTreeItemCustom::~TDPTreeItemCustom() {
  children_.clear();
  fields_.clear();
}

// Each field becomes a numbered node: field 1 holds the class name and node 2 the properties,
// whose own field 1 is the empty mark of a property record. LeaveLevels(2) closes node 2 and the
// numbered node together, so that the next field starts at the top again.
void TDPTreeItemCustom::SaveToMaker(TObjMaker& record) {
  TObjMaker items;
  for (size_t i = 0; i < fields_.size(); ++i) {
    items.Enter(static_cast<uint32_t>(i + 1));
    items.SetStr(1, fields_[i]->ClassName());
    items.Enter(2);
    items.SetCell(1, nullptr);
    fields_[i]->SaveToMaker(items);
    items.LeaveLevels(2);
  }
  TComponentSaver::StoreValue(record, kKeyTreeItems, items.ExtractObject(true));
}

// Appends the stored fields to those already present, which suits the newly created templates of
// LoadTemplateRecord. A missing key means no fields. FieldsChanged comes last, once, to hand all
// of them the session.
void TDPTreeItemCustom::LoadFromMaker(TObjMaker& record) {
  const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeItems);
  if (!cell) return;
  CheckContainer(cell, kKeyTreeItems);
  TObjMaker view(const_cast<PCell>(cell), false);
  const uint32_t count = view.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    if (!view.IsNode(i)) RaiseTreeDamaged(kKeyTreeItems);
    view.Enter(i);
    try {
      const std::string name = ReadClassName(view, kKeyTreeItems);
      const TClassInfo& cls = GlobalClassList().FindClass(name);
      // The class name comes from stored data and may name any registered class. The descent is
      // checked before Create, because the result is then used as a TDPItemField.
      if (!cls.InheritsFrom(TDPItemField::StaticClass())) RaiseKxErrorFmt(kTreeNotAFieldFmt, {name});
      std::unique_ptr<TDPItemField> field(cls.Create<TDPItemField>(nullptr));
      if (view.IsNode(2)) {
        view.Enter(2);
        field->LoadFromMaker(view);  // a failure frees the half-read field
        view.Leave();
      }
      fields_.push_back(std::move(field));
    } catch (...) {
      // The failure may have come before, inside or below node 2, so the depth to leave is unknown
      // here; going back to the base route works from any of them.
      view.SetCurrentRoute(view.GetBaseRoute());
      throw;
    }
    view.Leave();
  }
  FieldsChanged();
}

// Gives every field the session of the entity, or none while the template has no entity. It has to
// run after fields are added or the entity changes, since a field does not look up the session
// itself.
void TDPTreeItemCustom::FieldsChanged() {
  IEntitySession* session = entity_ ? entity_->GetSession() : nullptr;
  for (auto& field : fields_) field->SetSession(session);
}

void TDPTreeItemCustom::EntityChanged() {
  if (entity_) FieldsChanged();
}

// Each child template builds straight into the list of the given item. Expanding the same item
// again is expected: a label finds its own item by Data and returns, and a data-source list reuses
// its group.
void TDPTreeItemCustom::FillChildren(TKxCustomTreeItem* item) {
  for (auto& child : children_) child->BuildItems(item->Items());
}

// Fields are cloned, but the entity is only referred to, and it is set directly so EntityChanged
// does not run. Child templates are not copied here; Clone adds them, so Assign alone keeps the
// target's children.
void TDPTreeItemCustom::Assign(const TDPTreeItemCustom& source) {
  entity_ = source.entity_;
  fields_.clear();
  for (int32_t i = 0; i < source.FieldCount(); ++i) fields_.push_back(source.Field(i)->Clone());
  FieldsChanged();
}

TDPTreeItemCustom* TDPTreeItemCustom::AddChild(std::unique_ptr<TDPTreeItemCustom> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// Hands the child back to the caller with its parent link cleared. A template that is not a direct
// child gives null and changes nothing.
std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::RemoveChild(TDPTreeItemCustom* child) {
  const int32_t i = IndexOfChild(child);
  if (i < 0) return nullptr;
  std::unique_ptr<TDPTreeItemCustom> taken = std::move(children_[static_cast<size_t>(i)]);
  children_.erase(children_.begin() + i);
  taken->parent_ = nullptr;
  return taken;
}

int32_t TDPTreeItemCustom::IndexOfChild(const TDPTreeItemCustom* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return static_cast<int32_t>(i);
  return -1;
}

// Copies the whole subtree: the run-time class is created anew, Assign copies this level, and each
// child is cloned by the same method and attached through AddChild, which sets the new parent
// link.
std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::Clone() const {
  std::unique_ptr<TDPTreeItemCustom> copy(ClassType().Create<TDPTreeItemCustom>(nullptr));
  copy->Assign(*this);
  for (auto& child : children_) copy->AddChild(child->Clone());
  return copy;
}

TDPItemField* TDPTreeItemCustom::AddField(std::unique_ptr<TDPItemField> field) {
  fields_.push_back(std::move(field));
  FieldsChanged();
  return fields_.back().get();
}

std::unique_ptr<TDPItemField> TDPTreeItemCustom::RemoveField(TDPItemField* field) {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].get() == field) {
      std::unique_ptr<TDPItemField> taken = std::move(fields_[i]);
      fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
      return taken;
    }
  return nullptr;
}

void TDPTreeItemCustom::SetEntity(TDPTreeCustom* entity) {
  if (entity == entity_) return;
  entity_ = entity;
  EntityChanged();
}

TKxCustomTree* TDPTreeItemCustom::GetTreeControl() const {
  TKxCustomTree* tree = entity_ ? entity_->TreeControl() : nullptr;
  return tree;
}

bool TDPTreeItemCustom::InRunMode() const { return entity_ && entity_->InRunMode(); }

// The record of a template has the class name in field 1, the properties in node 2 and, only if
// there are children, node 3 with one numbered node per child in the same layout. A root with two
// leaves thus has 3/1 and 3/2, and neither leaf has a node 3.
void TDPTreeItemCustom::SaveTemplateRecord(TObjMaker& record) {
  record.SetStr(1, ClassName());
  record.Enter(2);
  record.SetCell(1, nullptr);
  SaveToMaker(record);
  record.Leave();
  if (children_.empty()) return;
  record.Enter(3);
  for (size_t i = 0; i < children_.size(); ++i) {
    record.Enter(static_cast<uint32_t>(i + 1));
    children_[i]->SaveTemplateRecord(record);
    record.Leave();
  }
  record.Leave();
}

// Reads what SaveTemplateRecord writes, calling itself for the children. The depth limit bounds
// this recursion, since the nesting comes from stored data: the root is read at depth 0, and
// anything deeper than kMaxTemplateDepth counts as damage.
std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::LoadTemplateRecord(TObjMaker& record, int32_t depth) {
  if (depth > kMaxTemplateDepth) RaiseTreeDamaged(kKeyTreeOptions);
  const std::string name = ReadClassName(record, kKeyTreeOptions);
  const TClassInfo& cls = GlobalClassList().FindClass(name);
  if (!cls.InheritsFrom(TDPTreeItemCustom::StaticClass())) RaiseKxErrorFmt(kTreeNotATemplateFmt, {name});
  std::unique_ptr<TDPTreeItemCustom> item(cls.Create<TDPTreeItemCustom>(nullptr));
  // Remembers how deep the cursor was on entry. If a failure at level 4 hits a call entered at
  // level 2, the handler leaves two levels, so each caller up the recursion finds the cursor where
  // it had put it.
  const uint32_t levels = record.LevelCount();
  try {
    if (record.IsNode(2)) {
      record.Enter(2);
      item->LoadFromMaker(record);
      record.Leave();
    }
    if (record.IsNode(3)) {
      record.Enter(3);
      const uint32_t count = record.GetFieldCount(0);
      for (uint32_t i = 1; i <= count; ++i) {
        if (!record.IsNode(i)) RaiseTreeDamaged(kKeyTreeOptions);
        record.Enter(i);
        item->AddChild(LoadTemplateRecord(record, depth + 1));
        record.Leave();
      }
      record.Leave();
    } else if (record.GetCell(3)) {
      RaiseTreeDamaged(kKeyTreeOptions);
    }
  } catch (...) {
    record.LeaveLevels(record.LevelCount() - levels);
    throw;  // the half-made template (and the children it got) is freed with `item`
  }
  return item;
}

PCell TDPTreeItemCustom::SaveToCell() {
  TObjMaker maker;
  SaveTemplateRecord(maker);
  return maker.ExtractObject(true);
}

std::unique_ptr<TDPTreeItemCustom> TDPTreeItemCustom::LoadFromCell(const TCell* cell) {
  CheckContainer(cell, kKeyTreeOptions);
  TObjMaker view(const_cast<PCell>(cell), false);
  return LoadTemplateRecord(view, 0);
}

// ---- label ----

void TDPTreeItemLabel::SaveToMaker(TObjMaker& record) {
  TDPTreeItemCustom::SaveToMaker(record);
  TComponentSaver::StoreValue(record, kKeyTreeText, MakeStrCell(Text));
}

void TDPTreeItemLabel::LoadFromMaker(TObjMaker& record) {
  TDPTreeItemCustom::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeText)) {
    if (GetCellType(cell) != CELL_STR) RaiseTreeDamaged(kKeyTreeText);
    Text = ReadStrCell(cell);
  }
}

void TDPTreeItemLabel::BuildItems(TKxTreeItemList& list) {
  // The item's Data names its template, so a label already present in this list is found and not
  // added twice when the parent item is expanded again.
  if (list.FindByData(this)) return;
  std::string image;
  ImageName(image);
  TKxTreeItem* item = TKxTreeItem::CreateWithText(list.Owner, image, Text);
  // Data is the link from an item back to its template; expanding, selecting and double-clicking
  // all go through it. It is a bare pointer, which is why the tree is cleared before templates are
  // replaced or freed.
  item->Data = this;
  item->SetHasChildren(HasChildren());
}

void TDPTreeItemLabel::UpdateItem(TKxCustomTreeItem* item) {
  if (auto* treeItem = dynamic_cast<TKxTreeItem*>(item)) treeItem->SetText(Text);
}

void TDPTreeItemLabel::Assign(const TDPTreeItemCustom& source) {
  TDPTreeItemCustom::Assign(source);
  if (auto* label = dynamic_cast<const TDPTreeItemLabel*>(&source)) Text = label->Text;
}

// ---- groups ----

TDSListGroup::TDSListGroup(TDPTreeItemDSListCustom* owner, TKxTreeItemList* list)
    : TObjList(okNone), itemList_(list), template_(owner) {}

// Clears the group's reference when its data source goes first.
struct TDSListGroup::TDSWatch : public TComponent {
  // The group is an object list and no component, so it cannot receive free notifications itself.
  // This small ownerless component registers in its place and passes the news on.
  explicit TDSWatch(TDSListGroup& group) : TComponent(nullptr), Group(group) {}
  void Notification(TComponent* component, platform::TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == Group.dataSource_) Group.dataSource_ = nullptr;
  }
  TDSListGroup& Group;
};

TDSListGroup::~TDSListGroup() {
  // The records belong to the tree items and may outlive the group. Their back pointers are
  // cleared before the list is emptied, or a record's destructor would later call Remove on a dead
  // group.
  for (int32_t i = 0; i < Count(); ++i)
    if (TDSListItemRec* rec = Record(i)) rec->group_ = nullptr;
  Clear();
  // Takes the group out of every container that lists it, both the one hung on the item list and
  // the template's own. Deleting a group therefore needs no clean-up by the caller. The loop walks
  // a copy of the container list.
  for (TDSListGroups* container : std::vector<TDSListGroups*>(containers_)) container->Remove(this);
  containers_.clear();
  // The fields and the reference part read from the data source, so they go before it, and so do
  // the signal connections.
  fields_.clear();
  topLevelRef_.reset();
  if (connections_) connections_->Free();
  connections_ = nullptr;
  if (dataSource_) {
    TClDataSource* ds = dataSource_;
    // The group owns its data source and frees it here. The pointer is cleared and the watch
    // withdrawn beforehand, so that the free notification does not come back into an object that
    // is being destroyed.
    dataSource_ = nullptr;
    if (watch_) ds->RemoveFreeNotification(watch_.get());
    ds->Free();
  }
}

void TDSListGroup::SetDataSource(TClDataSource* dataSource) {
  if (!watch_) watch_ = std::make_unique<TDSWatch>(*this);
  if (dataSource_) dataSource_->RemoveFreeNotification(watch_.get());
  dataSource_ = dataSource;
  if (dataSource_) dataSource_->FreeNotification(watch_.get());
}

// Reads the recursive reference of the row; a filled one means the object belongs under another.
// With rows A (empty) and B (refers to A) only A is shown at the first level. Groups without a
// reference part, such as those of expanded items, hide no row.
bool TDSListGroup::RowUnderAnother(int32_t row) const {
  if (!topLevelRef_) return false;
  topLevelRef_->SetFollowCurrentRow(false);
  topLevelRef_->SetRowIndex(row);
  TAtomVal* value = topLevelRef_->GetValue();
  return value && !value->IsEmpty();
}

TSignalConnections* TDSListGroup::Connections() {
  if (!connections_) connections_ = new TSignalConnections(nullptr);  // the group frees it
  return connections_;
}

TDSListGroups::TDSListGroups(bool owns) : TObjList(okNone), owns_(owns) {}

TDSListGroups::~TDSListGroups() {
  // Each group is unlinked on both sides before it may be deleted, so its destructor no longer
  // finds this container to call back into. A container that does not own only unlinks, and the
  // groups live on.
  while (Count() > 0) {
    TDSListGroup* group = Group(Count() - 1);
    Delete(Count() - 1);
    std::erase(group->containers_, this);
    if (owns_) delete group;
  }
}

// Membership is kept on both sides, in the list and in the group's containers_. Use this pair
// rather than the inherited Add and Remove, or the group's destructor will not know which
// containers to leave.
void TDSListGroups::AddGroup(TDSListGroup* group) {
  Add(group);
  group->containers_.push_back(this);
}

void TDSListGroups::RemoveGroup(TDSListGroup* group) {
  Remove(group);
  std::erase(group->containers_, this);
}

TDSListGroup* TDSListGroups::FindByTemplate(const TDPTreeItemDSListCustom* owner) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Group(i)->Template() == owner) return Group(i);
  return nullptr;
}

TDSListGroup* TDSListGroups::FindByDataSource(const TClDataSource* dataSource) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Group(i)->DataSource() == dataSource) return Group(i);
  return nullptr;
}

// ---- data-source list ----

TDPTreeItemDSListCustom::TDPTreeItemDSListCustom(TComponent* owner)
    : TDPTreeItemCustom(owner), groups_(std::make_unique<TDSListGroups>(false)) {
  MakeActions();
}

TDPTreeItemDSListCustom::~TDPTreeItemDSListCustom() {
  // The groups made here go first: their items and data sources must not outlive the template.
  while (groups_->GroupCount() > 0) delete groups_->Group(groups_->GroupCount() - 1);
  groups_.reset();
  // The data source belongs to the form, not to the template, so the template only withdraws its
  // notification.
  if (dataSource_) dataSource_->RemoveFreeNotification(this);
}

// Edit and select both answer to Enter. SelectionChanged decides which of the actions are shown,
// and TDPTreeCustom::UpdateActions puts shown ones first in the key order; until then all but the
// properties action stay hidden.
void TDPTreeItemDSListCustom::MakeActions() {
  create_ = TKxAction::CreateWithShortCut(this, kTreeCreateCaption, "new", ShortCut(VK_INSERT, 0),
                                          [this](TObject* sender) { RunCreate(dynamic_cast<TBasicAction*>(sender)); });
  edit_ = TKxAction::CreateWithShortCut(this, kTreeEditCaption, "edit", ShortCut(VK_RETURN, 0),
                                        [this](TObject* sender) { RunEdit(dynamic_cast<TBasicAction*>(sender)); });
  delete_ = TKxAction::CreateWithShortCut(this, kTreeDeleteCaption, "res>cancel", ShortCut(VK_DELETE, 0),
                                          [this](TObject*) { RunDelete(); });
  properties_ = TKxAction::CreateWithShortCut(this, kTreePropsCaption, "view", scNone,
                                              [this](TObject* sender) { EditProperties(dynamic_cast<TBasicAction*>(sender)); });
  select_ = TKxAction::CreateWithShortCut(this, kTreeSelectCaption, "res>ok", ShortCut(VK_RETURN, 0),
                                          [this](TObject*) { RunSelect(); });
  for (TKxAction* a : {create_, edit_, delete_, select_}) a->SetVisible(false);
}

void TDPTreeItemDSListCustom::Notification(TComponent* component, platform::TOperation operation) {
  TDPTreeItemCustom::Notification(component, operation);
  if (operation != opRemove) return;
  // Without a source the list is no longer ready, so in run mode BuildItems makes no group until a
  // new source has delivered a selection.
  if (component == dataSource_) {
    dataSource_ = nullptr;
    ready_ = false;
  }
  // A form caller freed from elsewhere must not leave caller_ set, since RunForm takes a set
  // pointer as a form still open and would refuse to open another.
  if (component == caller_) caller_ = nullptr;
}

void TDPTreeItemDSListCustom::SaveToMaker(TObjMaker& record) {
  TDPTreeItemCustom::SaveToMaker(record);
  TComponentSaver::StoreValue(record, kKeyTreeDSIndex, MakeIntCell(dsIndex_));
  TComponentSaver::StoreValue(record, kKeyTreeDeleteEnabled, MakeBoolCell(deleteEnabled_));
  if (formOptions_ && !formOptions_->IsEmpty())
    TComponentSaver::StoreValue(record, kKeyTreeFormLoadOpts, formOptions_->SaveToCell());
  if (recursiveRef_) TComponentSaver::StoreValue(record, kKeyTreeRecursiveRef, TCustomValue::SaveToCell(recursiveRef_.get()));
}

void TDPTreeItemDSListCustom::LoadFromMaker(TObjMaker& record) {
  TDPTreeItemCustom::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeDSIndex)) {
    // Only the sign can be judged here. Whether the index exists depends on the form's directory,
    // which ResolveDataSource asks later.
    if (GetCellType(cell) != CELL_INT || ReadIntCell(cell) < 0) RaiseTreeDamaged(kKeyTreeDSIndex);
    dsIndex_ = ReadIntCell(cell);
  }
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeDeleteEnabled)) {
    if (GetCellType(cell) != CELL_BOOL) RaiseTreeDamaged(kKeyTreeDeleteEnabled);
    deleteEnabled_ = ReadBoolCell(cell, false);
  }
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeFormLoadOpts)) {
    auto options = std::make_unique<TFormLoadOptions>();
    options->LoadFromCell(cell);
    formOptions_ = std::move(options);
  }
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeRecursiveRef)) {
    auto ref = std::make_unique<TOMAttrAddr>();
    // A reference that cannot be read is reported as damage of this key, so the error is the
    // tree's own, like those of the other keys.
    try {
      TCustomValue::LoadFromCell(*ref, cell);
    } catch (const EKxException&) {
      RaiseTreeDamaged(kKeyTreeRecursiveRef);
    }
    recursiveRef_ = std::move(ref);
  }
}

// Takes the settings of another list template; a source of a different class contributes only the
// base part. The source index is copied first and the old data source dropped, then an already
// resolved source is adopted directly. If there was none, the copy resolves the index itself on
// first use.
void TDPTreeItemDSListCustom::Assign(const TDPTreeItemCustom& source) {
  TDPTreeItemCustom::Assign(source);
  auto* list = dynamic_cast<const TDPTreeItemDSListCustom*>(&source);
  if (!list) return;
  dsIndex_ = list->dsIndex_;
  resolved_ = false;
  DropDataSource();
  formOptions_ = list->formOptions_ ? list->formOptions_->Clone() : nullptr;
  deleteEnabled_ = list->deleteEnabled_;
  recursiveRef_ = list->recursiveRef_ ? std::make_unique<TOMAttrAddr>(*list->recursiveRef_) : nullptr;
  if (list->dataSource_) SetDataSource(list->dataSource_);
}

void TDPTreeItemDSListCustom::EntityChanged() {
  TDPTreeItemCustom::EntityChanged();
  // Another entity can mean another directory, in which the same index names a different source,
  // so the index has to be looked up again.
  resolved_ = false;
}

void TDPTreeItemDSListCustom::SetDSIndex(int32_t index) {
  // Only stores the index and lets go of the old source; the directory is asked on the next
  // GetDataSource. This lets the index be set before the template has an entity.
  dsIndex_ = index;
  resolved_ = false;
  DropDataSource();
}

// Undoes what SetDataSource set up: the selection signal, the free notification and the ready
// state. The source itself is not freed.
void TDPTreeItemDSListCustom::DropDataSource() {
  if (!dataSource_) return;
  if (HasConnections()) Connections()->Disconnect(&dataSource_->SelectionArrivedSignal());
  dataSource_->RemoveFreeNotification(this);
  dataSource_ = nullptr;
  ready_ = false;
}

void TDPTreeItemDSListCustom::SetDataSource(TClDataSource* dataSource) {
  // Set for null as well: an explicitly given empty source is an answer, and GetDataSource must
  // not go back to the directory for it.
  resolved_ = true;
  if (dataSource != dataSource_) {
    DropDataSource();
    dataSource_ = dataSource;
    if (dataSource_) {
      dataSource_->FreeNotification(this);
      if (TSignalConnections* c = Connections())
        c->Connect(&dataSource_->SelectionArrivedSignal(),
                   SignalMethod<&TDPTreeItemDSListCustom::SelectionArrived>(this));
    }
  }
  // The index follows the source here, with 0 for none, so that saving writes the position of the
  // source just chosen. ResolveDataSource, which came from a stored index, puts its own number
  // back afterwards.
  dsIndex_ = dataSource_ ? dataSource_->GetDirectoryIndex() : 0;
  UpdateCreateCaption();
}

// Checks that the recursive reference can be read from objects of the source's class. A reference
// declared by class Base passes for a source of class Derived, because the loop climbs from
// Derived through its parents until it meets Base. A class the model does not know ends in false.
bool TDPTreeItemDSListCustom::OwnDataSourceOK(TClDataSource* ds) {
  if (!recursiveRef_ || !ds) return true;
  const int32_t idt = ClassIDT(ds);
  if (recursiveRef_->IDT == idt) return true;
  // An attribute of an ancestor of the class is as good.
  try {
    TOMGlobal& om = GetOMGlobal();
    TOMType* own = ds->GetClassType();
    TOMType* holder = om.GetTypeByAddr(TOMTypeAddr(recursiveRef_->IDT));
    for (TOMType* t = own; t; t = t->GetParentType())
      if (t == holder) return true;
  } catch (const EKxException&) {
  }
  return false;
}

TClDataSource* TDPTreeItemDSListCustom::ResolveDataSource() {
  if (resolved_) return dataSource_;
  // Set before the work, so a bad index is logged once and not on every call. The result, none
  // included, stands until the entity, the index or the source is changed.
  resolved_ = true;
  TDPTreeCustom* entity = Entity();
  if (dsIndex_ == 0 || !entity) return dataSource_;
  TClDataSource* ds = ListSourceAt(entity->GetDirectory(), dsIndex_);
  if (!ds) {
    TreeLog().Write(Format(kTreeBadDSIndexFmt, {dsIndex_}));
    MarkEntityTreeLoadError();
    return nullptr;  // DSIndex stays as stored: the form's data sources are not this tree's to change
  }
  if (!OwnDataSourceOK(ds)) {
    TreeLog().Write(std::string(kTreeBadRecursiveRef));
    MarkEntityTreeLoadError();
    // The source itself is good, so only the unfitting reference is dropped, and the template goes
    // on as a plain list without recursion.
    recursiveRef_.reset();
  }
  // SetDataSource rewrites dsIndex_ from the source's directory index; the stored number is kept
  // aside and restored, so that loading alone does not change what is saved.
  const int32_t index = dsIndex_;
  SetDataSource(ds);
  dsIndex_ = index;
  return dataSource_;
}

TClDataSource* TDPTreeItemDSListCustom::GetDataSource() { return ResolveDataSource(); }

void TDPTreeItemDSListCustom::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) {
  formOptions_ = std::move(options);
}

// Options that were never set are made from the class of the data source on first need. The result
// is null when there is no source or its class address is not valid, which SelectionChanged treats
// as nothing allowed.
TFormLoadOptions* TDPTreeItemDSListCustom::EnsureFormOptions() {
  if (!formOptions_) {
    TClDataSource* ds = GetDataSource();
    const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
    if (cls && cls->IsValid()) formOptions_ = TFormLoadOptions::CreateForClass(*cls);
  }
  return formOptions_.get();
}

void TDPTreeItemDSListCustom::UpdateCreateCaption() {
  // Besides the caption, this is where the template's fields receive the data source. It also runs
  // with none, so the fields let go of a dropped source when SetDataSource ends.
  for (int32_t i = 0; i < FieldCount(); ++i) Field(i)->SetDataSource(dataSource_);
  if (!dataSource_) {
    create_->SetCaption(kTreeCreateCaption);
    return;
  }
  const std::string& own = dataSource_->GetObjCreateString();
  // The creation text set at the data source wins; only when it is empty is the caption put
  // together from the source's entity caption.
  create_->SetCaption(!own.empty() ? own : Format(kTreeCreateFmt, {GetEntityCaption(dataSource_)}));
}

void TDPTreeItemDSListCustom::AddToMenu(TKxPopupMenu& menu) {
  // Select and create are taken out after creation and put back at places 0 and 1, while edit and
  // delete stay at the end. With templates A then B the menu reads select B, create B, select A,
  // create A, edit A, delete A, edit B, delete B; hidden actions sort this out for the user.
  TMenuItem* select = TKxMenuItem::CreateForAction(&menu, select_);
  menu.Items().Remove(select);
  menu.Items().Insert(0, select);
  TMenuItem* create = TKxMenuItem::CreateForAction(&menu, create_);
  menu.Items().Remove(create);
  menu.Items().Insert(1, create);
  TKxMenuItem::CreateForAction(&menu, edit_);
  TKxMenuItem::CreateForAction(&menu, delete_);
}

void TDPTreeItemDSListCustom::RegisterActions(TKxActionList& list) {
  for (TKxAction* a : {select_, create_, edit_, delete_}) list.Add(a);
}

// Decides in run mode which of the template's actions fit the selected item. It is called for
// every template on each selection change and after each probing pass, so it must cope with no
// selection and with items of other templates.
void TDPTreeItemDSListCustom::SelectionChanged(TKxCustomTreeItem* selected) {
  if (!InRunMode()) return;
  TClDataSource* ds = GetDataSource();
  TFormLoadOptions* options = ds ? EnsureFormOptions() : nullptr;
  auto* selectedTemplate = selected ? dynamic_cast<TDPTreeItemCustom*>(selected->Data) : nullptr;
  const TOMTypeAddr* cls = ds ? ds->GetClassAddr() : nullptr;
  bool canCreate = false, canEdit = false;
  if (ds && options && cls) {
    canCreate = options->IsFormKindAllowed(*cls, 0);
    if (canCreate) {
      // With nothing selected only a template directly under the root can create. With a selection
      // the new object goes below it: the selected template must have this one as a child, or, for
      // a recursive list, may also be this template itself.
      if (!selected) canCreate = Parent() && !Parent()->Parent();
      else if (recursiveRef_) canCreate = selectedTemplate == this || (selectedTemplate && selectedTemplate->HasChildTemplate(this));
      else canCreate = selectedTemplate && selectedTemplate->HasChildTemplate(this);
    }
    if (canCreate) {
      // A list shows the objects of one template only. If the place where the new item would go
      // already starts with an object of another template, creation is withdrawn; an empty list
      // leaves it allowed.
      TKxCustomTreeItem* first = nullptr;
      if (selected) first = selected->GetChild(0);
      else if (TKxCustomTree* tree = GetTreeControl()) first = tree->Items().GetItem(0);
      if (TDSListItemRec* rec = ItemRecord(first))
        canCreate = rec->Group() && rec->Group()->Template() == this;
    }
    // Editing works on the current object of the source, so the selected item must be of this
    // template and the source must hold rows.
    canEdit = selectedTemplate == this && ds->HasRows() && options->IsFormKindAllowed(*cls, 1);
  }
  create_->SetVisible(canCreate);
  edit_->SetVisible(canEdit);
  delete_->SetVisible(deleteEnabled_ && selected && selectedTemplate == this);
  TClientSetting* setting = Entity() ? Entity()->GetSetting() : nullptr;
  // Select appears only when the tree serves a selection setting and that setting currently
  // concerns this template's source; outside such a setting it stays hidden.
  select_->SetVisible(setting && ds && (setting->CurrentSource() == ds || setting->EditedSource() == ds));
}

TBasicAction* TDPTreeItemDSListCustom::GetDefaultAction() {
  if (!InRunMode()) return properties_;
  return Entity() && Entity()->GetSetting() ? select_ : edit_;
}

bool TDPTreeItemDSListCustom::HasChildren() const {
  if (!InRunMode()) return ChildCount() > 0;
  // For a recursive list every object may have sub-objects, so items start with an expand sign
  // before that is known. SyncGroup removes it again when the expanded list turns out to be empty.
  return ChildCount() > 0 || (recursiveRef_ && recursiveRef_->IsValid());
}

void TDPTreeItemDSListCustom::FreeGroupsOf(TKxTreeItemList& list) {
  // The group is taken from the list's container first and then deleted; its destructor also
  // removes it from groups_ of this template.
  if (auto* hung = dynamic_cast<TDSListGroups*>(list.Attached.get()))
    if (TDSListGroup* group = hung->FindByTemplate(this)) {
      hung->RemoveGroup(group);
      delete group;
    }
}

// At design time the whole list is shown as a single item. In run mode no items are made here: the
// method finds or makes the group for this item list and requests its rows, and the items follow
// in SyncGroup when the group's source reports its selection.
void TDPTreeItemDSListCustom::BuildItems(TKxTreeItemList& list) {
  TClDataSource* ds = GetDataSource();
  if (!InRunMode()) {
    // Design items replace all run-time state, so the groups made for this template are freed,
    // both the one on this list and the others.
    ready_ = false;
    itemList_ = nullptr;
    FreeGroupsOf(list);
    while (groups_->GroupCount() > 0) delete groups_->Group(0);
    std::string image = "list";
    TKxTreeItem* item = TKxTreeItem::CreateWithText(list.Owner, image, std::string());
    if (ds)
      if (std::unique_ptr<TKxImage> icon = GetEntityIcon(ds); icon && !icon->IsEmpty())
        item->GetImageContainer().SetImage(std::move(icon));
    item->Data = this;
    item->SetHasChildren(HasChildren());
    UpdateItem(item);
    return;
  }
  // Remembered before the ready test: when the template's source has not answered yet,
  // SelectionArrived uses this list to continue the build.
  itemList_ = &list;
  if (!ready_ || !ds) return;
  auto* hung = dynamic_cast<TDSListGroups*>(list.Attached.get());
  if (!hung) {
    list.Attached = std::make_unique<TDSListGroups>(true);
    hung = static_cast<TDSListGroups*>(list.Attached.get());
  }
  // Expanding an item again finds the group already hung on its list and only refreshes it; a
  // second group would fetch the same rows twice.
  TDSListGroup* group = hung->FindByTemplate(this);
  if (!group) group = MakeGroup(list);
  if (TClDataSource* own = group->DataSource()) {
    // The window is set before the request, so that the answer brings up to kGroupWindowRows rows
    // and not the size copied from the template's source.
    own->SetWindowSize(kGroupWindowRows);
    own->RequestRefresh();
  }
  if (Entity()) Entity()->SelectFirstPending();
}

void TDPTreeItemDSListCustom::UpdateItem(TKxCustomTreeItem* item) {
  auto* treeItem = dynamic_cast<TKxTreeItem*>(item);
  if (!treeItem) return;
  TClDataSource* ds = GetDataSource();
  treeItem->SetText(ds ? Format(kTreeDSListFmt, {ds->GetCaption()}) : std::string(kTreeDSListKind));
}

void TDPTreeItemDSListCustom::SelectionArrived(TComponent*, void*) {
  // Only the first selection of a new source matters here: it starts the build that had to wait.
  // Later changes come when the user moves through the tree and must not rebuild it; each group
  // listens to its own source.
  if (ready_) return;
  ready_ = true;
  if (itemList_ && InRunMode()) BuildItems(*itemList_);
}

TDSListGroup* TDPTreeItemDSListCustom::FindGroup(TKxTreeItemList& list) const {
  auto* hung = dynamic_cast<TDSListGroups*>(list.Attached.get());
  return hung ? hung->FindByTemplate(this) : nullptr;
}

TDSListGroup* TDPTreeItemDSListCustom::MakeGroup(TKxTreeItemList& list) {
  auto* hung = dynamic_cast<TDSListGroups*>(list.Attached.get());
  if (!hung) {
    list.Attached = std::make_unique<TDSListGroups>(true);
    hung = static_cast<TDSListGroups*>(list.Attached.get());
  }
  // The group enters two containers: the one hung on the item list owns it and frees it with the
  // list, while groups_ of the template only indexes it, so that SyncGroup can find it by source.
  auto* group = new TDSListGroup(this, &list);
  hung->AddGroup(group);
  groups_->AddGroup(group);
  if (TClDataSource* source = MakeGroupSource()) {
    group->SetDataSource(source);
    group->Connections()->Connect(&source->SelectionArrivedSignal(),
                                  SignalMethod<&TDPTreeItemDSListCustom::GroupSelectionArrived>(this));
    for (int32_t i = 0; i < FieldCount(); ++i) {
      // Every group gets its own copies of the fields, because a field reads from one source at a
      // time and several groups can be on screen together.
      std::unique_ptr<TDPItemField> copy = Field(i)->Clone();
      copy->SetDataSource(source);
      group->AddField(std::move(copy));
    }
    if (TopLevelFiltered()) {
      // At the first level of a recursive list the group also reads the recursive reference
      // itself. The part is bound and activated like a field's part but is never drawn;
      // RowUnderAnother asks it which rows to leave out.
      auto part = std::make_unique<TDPAttr>(nullptr);
      part->SetAttrAddr(std::make_unique<TOMAttrAddr>(*recursiveRef_));
      part->SetDataSource(source);
      part->SetSession(Entity() ? Entity()->GetSession() : nullptr);
      part->SetContextFlag(true);
      part->Activate();
      group->SetTopLevelRef(std::move(part));
    }
  }
  GroupCreated(group);
  return group;
}

bool TDPTreeItemDSListCustom::TopLevelFiltered() {
  // Only the first level is filtered. While FillChildren is recursing, the rows are the
  // sub-objects themselves, whose reference is filled, and filtering would hide all of them.
  if (recursing_ || !recursiveRef_ || !recursiveRef_->IsValid()) return false;
  // A data source already linked through the recursive reference lists the objects under its master:
  // they all name it, and none of them is hidden.
  TClDataSource* ds = GetDataSource();
  if (ds)
    for (TDSLink* link : ds->MasterLinks().Items())
      if (link->GetSlaveRefAddr() && TCustomValue::IsEqual(link->GetSlaveRefAddr(), recursiveRef_.get())) return false;
  return true;
}

// Makes the group a data source of its own, copied from the template's. The template's source
// follows the selected item, while each open list needs rows that stay put; so the links are tied
// to the objects that are current now.
TClDataSource* TDPTreeItemDSListCustom::MakeGroupSource() {
  TClDataSource* ds = GetDataSource();
  TDPTreeCustom* entity = Entity();
  if (!ds || !entity) return nullptr;
  auto* source = dynamic_cast<TClDataSource*>(entity->CreateOwnDataSource(false));
  if (!source) return nullptr;
  try {
    source->Assign(*ds);
    // For sub-objects a link through the recursive reference limits the rows to those naming the
    // current object. The expanded item must already be current at this point, which ItemExpanding
    // sees to through MakeCurrentPath.
    if (recursing_ && recursiveRef_) {
      TDSLink* link = source->CreateLink();
      link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(*recursiveRef_));
      if (auto opposite = OppositeAttrAddr(*recursiveRef_)) link->SetMasterRefAddr(std::move(opposite));
      if (const TOMDObjAddr* current = ds->GetCurrentObject()) source->SetLinkMaster(link, current);
    }
    // The template's master links are repeated with each master's current object as a fixed
    // master, so the rows of this group do not change when another item makes its object current.
    for (TDSLink* master : ds->MasterLinks().Items()) {
      TDSLink* link = source->CreateLink();
      if (master->GetMasterRefAddr()) link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(*master->GetMasterRefAddr()));
      if (master->GetSlaveRefAddr()) link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(*master->GetSlaveRefAddr()));
      auto* masterDS = dynamic_cast<TClDataSource*>(master->GetMaster());
      if (const TOMDObjAddr* current = masterDS ? masterDS->GetCurrentObject() : nullptr)
        source->SetLinkMaster(link, current);
    }
  } catch (...) {
    // No group has the source yet, so it must be freed here when a link cannot be made.
    source->Free();
    throw;
  }
  return source;
}

void TDPTreeItemDSListCustom::GroupSelectionArrived(TComponent* sender, void*) {
  SyncGroup(dynamic_cast<TClDataSource*>(sender));
}

// Brings the items of one list in line with the rows of the group's source. Items of objects still
// present are moved and reused, which keeps their expanded state and children; missing ones are
// created and leftover ones deleted at the end.
void TDPTreeItemDSListCustom::SyncGroup(TClDataSource* source) {
  TDSListGroup* group = source ? groups_->FindByDataSource(source) : nullptr;
  if (!group) return;
  TKxTreeItemList& list = *group->ItemList();
  // A list follows the objects of the template whose items come first in it.
  if (list.Count() > 0 && list.GetItem(0)->Data != this) return;
  TDSSelection& selection = source->Selection();
  // Only rows actually held can be read: with 500 rows in the selection and 200 held, 200 items
  // are shown.
  const int32_t rows = std::min(selection.GetRowCount(), selection.GetHeldRowCount());
  TKxCustomTree* tree = GetTreeControl();
  if (tree) tree->BeginUpdate();
  TKxCustomTreeItem* firstMade = nullptr;
  bool selectedFreed = false;
  int32_t selectedIndex = -1;
  try {
    // This template's items present in the list (the stale candidates), found by object.
    std::unordered_map<TKxCustomTreeItem*, bool> stale;
    std::multimap<std::string, TKxCustomTreeItem*> byObject;
    // The saved bytes of the address serve as the map key, so two address objects naming the same
    // object match when their records are equal. The length is passed along because the bytes may
    // contain zeros.
    auto keyOf = [](const TOMDObjAddr& object) {
      TCellPtr cell(TCustomValue::SaveToCell(&object));
      return std::string(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
    };
    TKxCustomTreeItem* selected = tree ? tree->GetSelectedItem() : nullptr;
    for (int32_t k = 0; k < list.Count(); ++k) {
      TKxCustomTreeItem* item = list.GetItem(k);
      // Items of other templates are not candidates, so they are neither reused nor deleted here.
      if (item->Data != this) continue;
      stale[item] = true;
      if (item == selected) selectedIndex = k;
      if (TDSListItemRec* rec = ItemRecord(item); rec && rec->Object()) byObject.emplace(keyOf(*rec->Object()), item);
    }
    // The item place of each row shown: rows of objects under another object are left out at the first
    // level of a recursive list.
    int32_t at = 0;
    for (int32_t i = 0; i < rows; ++i) {
      // A skipped row does not advance the place. With rows A, B under A, and C, item C goes to
      // place 1 but its fields are still read from row 2, so place and row index must not be mixed
      // up.
      if (group->RowUnderAnother(i)) continue;
      const TOMDObjAddr* object = selection.GetRow(i).Main().GetAddr();
      TKxCustomTreeItem* item = nullptr;
      if (object) {
        auto range = byObject.equal_range(keyOf(*object));
        for (auto it = range.first; it != range.second; ++it)
          if (it->second->GetIndex() >= at) {  // only from place `at` on: an item already placed stays
            item = it->second;
            byObject.erase(it);
            break;
          }
      }
      if (item) {
        // With items A, B, C and new rows C, A the item C moves from 2 to 0, A then already stands
        // at 1, and B is left in the stale map and deleted. Places before `at` are final.
        if (item->GetIndex() != at) item->MoveTo(&list, at);
        stale.erase(item);
      } else {
        item = CreateTreeItem(list.Owner);
        if (item->GetIndex() != at) item->MoveTo(&list, at);
        item->Data = this;
        auto record = std::make_unique<TDSListItemRec>();
        if (object) record->SetObject(CopyObjAddr(*object));
        // Joining the group through the record lets SelectionChanged tell from the first item of a
        // list which template fills it.
        record->SetGroup(group);
        SetItemRecord(item, std::move(record));
        item->SetHasChildren(HasChildren());
        if (!firstMade) firstMade = item;
      }
      for (int32_t j = 0; j < group->FieldCount(); ++j) group->Field(j)->ShowOnItem(j, i, item);
      ItemShown(item, i);
      ++at;
    }
    // An expanded item that got no rows loses its expand sign. This is also how the background
    // check of ProbeList takes effect: after it, the item is not probed again.
    if (at == 0)
      if (auto* owner = dynamic_cast<TKxCustomTreeItem*>(list.Owner)) owner->SetHasChildren(false);
    for (auto& [item, unused] : stale) {
      // The deletion of the selected item is noted before the item goes, since afterwards the
      // pointer may not be used.
      if (item == selected) selectedFreed = true;
      delete item;
    }
    if (tree) {
      // The selection goes to the same place or the last item: if the third of three is deleted,
      // min(2, 1) selects the second. When nothing is selected, the first item made in this pass
      // is taken; a selection elsewhere in the tree is left alone.
      if (selectedFreed) {
        if (list.Count() > 0) tree->SelectItem(list.GetItem(std::min(selectedIndex, list.Count() - 1)));
      } else if (firstMade && !tree->GetSelectedItem()) {
        tree->SelectItem(firstMade);
      }
    }
  } catch (...) {
    if (tree) tree->EndUpdate();
    throw;
  }
  if (tree) tree->EndUpdate();
  // New items may carry expand signs that are not verified yet, so the check timer is started
  // again.
  if (Entity()) Entity()->ResumeChildCheck();
}

void TDPTreeItemDSListCustom::MakeCurrent(TKxCustomTreeItem* item) {
  if (!InRunMode() || !item) return;
  itemList_ = item->OwnerList();
  TDSListItemRec* rec = ItemRecord(item);
  TClDataSource* ds = GetDataSource();
  if (!rec || !rec->Object() || !ds) return;
  // Setting the object again would make the source fetch it anew, so an item that is already
  // current is passed over. This matters because MakeCurrentPath visits all ancestors on each
  // selection.
  if (TCustomValue::IsEqual(ds->GetCurrentObject(), rec->Object())) return;
  // The template's own source needs just the one object that stands for the selected item; the
  // rows of the lists come from the group sources.
  ds->SetWindowSize(1);
  ds->SetObjectAddr(rec->Object());
}

void TDPTreeItemDSListCustom::FillChildren(TKxCustomTreeItem* item) {
  if (InRunMode() && recursiveRef_ && recursiveRef_->IsValid()) {
    // MakeGroupSource and TopLevelFiltered read this flag inside BuildItems, so it must be on for
    // that call only. It is cleared on an exception too, or the next first-level list would be
    // built as sub-objects.
    recursing_ = true;
    try {
      BuildItems(item->Items());
    } catch (...) {
      recursing_ = false;
      throw;
    }
    recursing_ = false;
    // Looks only at items present now. Rows that arrive later are subject to the rule in
    // SyncGroup, which leaves a list alone when its first item belongs to another template.
    for (int32_t i = 0; i < item->GetCount(); ++i)
      if (item->GetChild(i)->Data == this) return;  // sub-objects hide the child templates
  }
  TDPTreeItemCustom::FillChildren(item);
}

bool TDPTreeItemDSListCustom::EditProperties(TBasicAction* action) {
  // Like the other editors this is a hook that may be unset, in which case nothing is edited and
  // the answer is false.
  auto& edit = TreeTemplateEditors().EditList;
  return edit ? edit(*this, action) : false;
}

bool TDPTreeItemLabel::EditProperties(TBasicAction* action) {
  auto& edit = TreeTemplateEditors().EditLabel;
  return edit ? edit(*this, action) : false;
}

TTreeTemplateEditors& TreeTemplateEditors() {
  static TTreeTemplateEditors editors;
  return editors;
}

namespace {

// The attribute is a reference to one object (not a list), as the model knows it.
bool IsSingleObjectRef(const TOMAttrAddr& address) {
  try {
    TOMAttr* attr = GetOMGlobal().GetAttrByAddr(address);
    return attr && attr->Attr && attr->IsObjectRef() && !attr->Attr->IsList();
  } catch (const EKxException&) {
    return false;  // an attribute the model does not have sets nothing
  }
}

}  // namespace

// Opens the form for a new object or for the current one. One caller per template exists at a
// time; it stays in caller_ from here until OnClosed or a failure clears it, and meanwhile further
// calls do nothing.
void TDPTreeItemDSListCustom::RunForm(bool create) {
  if (caller_) return;  // a form of this template is open
  TClDataSource* ds = GetDataSource();
  if (!ds || !Entity()) return;
  caller_ = new TSCModalFormCaller(this);
  try {
    caller_->DataSource = ds;
    caller_->Entity = Entity();
    caller_->FormOptions = EnsureFormOptions();
    caller_->Modal = true;
    caller_->Mode = create ? kCallerCreate : kCallerModify;
    caller_->AnchorControl = Application ? Application->FocusedControl() : nullptr;
    // The handler is called by the caller object itself, so that object is not freed on the spot
    // but handed to the application for later release, which also clears caller_.
    caller_->OnClosed = [this](TSCModalFormCaller&, bool) {
      if (TClientApplication* app = ClientApplication()) app->ReleaseLaterAndNil(caller_);
      else caller_ = nullptr;
    };
    // A reference takes the object's data address as an atom value, as the form's data source sets an
    // attribute (an address record of the outward model is no value of an attribute).
    auto initialReference = [this](const TOMAttrAddr& reference, const TOMDObjAddr& object) {
      std::unique_ptr<TAtomDataAddr> address = CloneAtomDataAddr(&object.DataAddr());
      caller_->AddInitialValue(std::make_unique<TOMAttrAddr>(reference), WriteAtomValueToRecord(address.get()));
      caller_->BeginModifyFlag = true;
    };
    // A new object made while an item of this recursive list is selected becomes its sub-object:
    // its recursive reference starts out with the current object.
    if (create && recursiveRef_) {
      TKxCustomTree* tree = GetTreeControl();
      TKxCustomTreeItem* selected = tree ? tree->GetSelectedItem() : nullptr;
      if (selected && selected->Data == this)
        if (const TOMDObjAddr* current = ds->GetCurrentObject(); current && current->IsValid())
          initialReference(*recursiveRef_, *current);
    }
    // The opened form's data source is linked to this list's as one of the same class, through which no
    // master reaches the new object: the references by which the list follows its masters get the
    // masters' current objects (a good made under a group is made in that group).
    if (create)
      for (TDSLink* link : ds->MasterLinks().Items()) {
        const TOMAttrAddr* reference = link->GetSlaveRefAddr();
        auto* master = dynamic_cast<TClDataSource*>(link->GetMaster());
        const TOMDObjAddr* current = master ? master->GetCurrentObject() : nullptr;
        // A link gives a start value only when it has a valid reference and its master has a
        // current object; otherwise the attribute is left for the user to fill.
        if (!reference || !reference->IsValid() || !current || !current->IsValid()) continue;
        // The recursive reference is decided by the selected item above. Taking it from a master
        // link as well would give the same attribute a second start value.
        if (recursiveRef_ && TCustomValue::IsEqual(reference, recursiveRef_.get())) continue;
        if (IsSingleObjectRef(*reference)) initialReference(*reference, *current);
      }
    caller_->Run();
  } catch (...) {
    // Without this a form that failed to open would leave caller_ set, and the template could not
    // open another one.
    if (caller_) caller_->Free();
    caller_ = nullptr;
    throw;
  }
}

void TDPTreeItemDSListCustom::RunCreate(TBasicAction*) { RunForm(true); }
void TDPTreeItemDSListCustom::RunEdit(TBasicAction*) { RunForm(false); }

void TDPTreeItemDSListCustom::RunDelete() {
  TClDataSource* ds = GetDataSource();
  if (!ds) return;
  if (AskFormQuestion(kTreeDeleteQuestionCaption, kTreeDeleteQuestion, dbYes | dbNo) != mrYes) return;
  // Deletes the current object of the source, not the tree item. The two agree because selecting
  // an item has made its object current through MakeCurrentPath.
  ds->DeleteCurrent();
}

void TDPTreeItemDSListCustom::RunSelect() {
  if (TClientSetting* setting = Entity() ? Entity()->GetSetting() : nullptr) setting->SendStep(0);
}

TKxCustomTreeItem* TDPTreeItemDSList::CreateTreeItem(TObject* parent) {
  return TKxTreeItem::CreateIn<TKxTreeItem>(parent);
}

// ---- the entity ----

void TDPTreeCustom::DefineProperties(TPropertyBuilder<TDPTreeCustom>& p) {
  p.Integer("ColumnsHeight", &TDPTreeCustom::GetColumnsHeight, &TDPTreeCustom::SetColumnsHeight, 20);
  p.Boolean("ColumnsVisible", &TDPTreeCustom::GetColumnsVisible, &TDPTreeCustom::SetColumnsVisible, false);
  p.Integer("ItemHeight", &TDPTreeCustom::GetItemHeight, &TDPTreeCustom::SetItemHeight, 24);
  p.Boolean("ShowLines", &TDPTreeCustom::GetShowLines, &TDPTreeCustom::SetShowLines, true);
  p.Boolean("ShowGrayRows", &TDPTreeCustom::GetShowGrayRows, &TDPTreeCustom::SetShowGrayRows, false);
  p.Integer("Indent", &TDPTreeCustom::GetIndent, &TDPTreeCustom::SetIndent, 24);
  p.Boolean("SelectLine", &TDPTreeCustom::GetSelectLine, &TDPTreeCustom::SetSelectLine, false);
  p.Boolean("CheckChilds", &TDPTreeCustom::GetCheckChilds, &TDPTreeCustom::SetCheckChilds, false);
}

TDPTreeCustom::TDPTreeCustom(TComponent* owner) : TScenarioEntity(owner) {
  popup_ = new TKxPopupMenu(this);
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  // The timer is created disabled; UpdateHint and ResumeChildCheck start it, and only in run mode
  // with child checking on.
  timer_->SetInterval(kTreeCheckIntervalMs);
  timer_->OnTimer = [this](TObject*) { CheckChildsTimer(); };
}

TDPTreeCustom::~TDPTreeCustom() {
  if (tree_) tree_->Items().Clear();  // items and groups refer to the templates
  // Takes the handlers off the control, whose life is not bound to this object, so that it cannot
  // call back into a destroyed entity. This has to come before the templates are freed.
  SetTreeControl(nullptr);
  root_.reset();
}

// Defines one setter per visual property: an unchanged value does nothing, a new one is stored and
// all visual properties are applied to the control again. The parameter type is taken from the
// member itself.
#define KX_TREE_SETTER(Name, field)          \
  void TDPTreeCustom::Set##Name(decltype(field) v) { \
    if (field == v) return;                  \
    field = v;                               \
    ApplyVisualProps();                      \
  }
KX_TREE_SETTER(ColumnsHeight, columnsHeight_)
KX_TREE_SETTER(ColumnsVisible, columnsVisible_)
KX_TREE_SETTER(ShowGrayRows, showGrayRows_)
KX_TREE_SETTER(ShowLines, showLines_)
KX_TREE_SETTER(ItemHeight, itemHeight_)
KX_TREE_SETTER(Indent, indent_)
KX_TREE_SETTER(SelectLine, selectLine_)
#undef KX_TREE_SETTER

bool TDPTreeCustom::InRunMode() const {
  IEntitySession* session = GetSession();
  return session && session->IsRunMode();
}

void TDPTreeCustom::ControlCreated() {
  TScenarioEntity::ControlCreated();
  ApplyVisualProps();
}

void TDPTreeCustom::AfterLoad() {
  TScenarioEntity::AfterLoad();
  CheckTemplates();
  ApplyVisualProps();
}

void TDPTreeCustom::CheckTemplates() {
  // Resolving every list now, once the entity is loaded, brings bad source indexes and unfitting
  // references into the log at load time instead of at the first expansion.
  for (TDPTreeItemCustom* t : AllTemplates())
    if (auto* list = dynamic_cast<TDPTreeItemDSListCustom*>(t)) list->ResolveDataSource();
}

void TDPTreeCustom::LoadFromMaker(TObjMaker& record) {
  TScenarioEntity::LoadFromMaker(record);
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeOptions))
    SetRootTemplate(TDPTreeItemCustom::LoadFromCell(cell));
  if (const TCell* cell = TComponentSaver::FindValue(record, kKeyTreeColumns)) columns_.LoadFromCell(cell);
}

void TDPTreeCustom::SaveToMaker(TObjMaker& record) {
  TScenarioEntity::SaveToMaker(record);
  if (root_) TComponentSaver::StoreValue(record, kKeyTreeOptions, root_->SaveToCell());
  if (columns_.Count() > 0) TComponentSaver::StoreValue(record, kKeyTreeColumns, columns_.SaveToCell());
}

// Rebuilds the tree for the mode it is now in. The popup menu and the check timer work only in run
// mode, and the actions are sorted out after the rebuild has registered them.
void TDPTreeCustom::UpdateHint() {
  TScenarioEntity::UpdateHint();
  Rebuild();
  if (!tree_) return;
  popupOn_ = InRunMode();
  if (popupOn_) {
    UpdateActions();
    if (checkChilds_) timer_->SetEnabled(true);
  } else {
    timer_->SetEnabled(false);
  }
}

void TDPTreeCustom::GetPropPanelClasses(std::vector<const TClassInfo*>& list) const {
  TScenarioEntity::GetPropPanelClasses(list);
  for (const TClassInfo* cls : TreeTemplateEditors().BasePages) list.push_back(cls);
}

void TDPTreeCustom::RootTemplateChanged() {
  // Every template of the new tree learns its entity here, which also passes the session to its
  // fields. While loading, only this happens and the rebuild is left out.
  for (TDPTreeItemCustom* t : AllTemplates()) t->SetEntity(this);
  if (!IsLoading()) Rebuild();
}

void TDPTreeCustom::ApplyVisualProps() {
  // While loading or without a control the values just stay in the members; ControlCreated,
  // AfterLoad and SetTreeControl call this again when they can be applied.
  if (IsLoading() || !tree_) return;
  tree_->SetHeaderHeight(columnsHeight_);
  tree_->SetHeaderVisible(columnsVisible_);
  tree_->SetStripedRows(showGrayRows_);
  tree_->SetShowLines(showLines_);
  tree_->SetItemHeight(itemHeight_);
  tree_->SetRowSelect(selectLine_);
  tree_->SetIndent(indent_);
}

void TDPTreeCustom::ResumeChildCheck() {
  if (InRunMode() && checkChilds_) timer_->SetEnabled(true);
}

void TDPTreeCustom::SetRootTemplate(std::unique_ptr<TDPTreeItemCustom> root) {
  if (tree_) tree_->Items().Clear();  // items and groups refer to the old templates
  root_ = std::move(root);
  RootTemplateChanged();
}

void TDPTreeCustom::Notification(TComponent* component, platform::TOperation operation) {
  TScenarioEntity::Notification(component, operation);
  // The control can be freed before the entity; with the pointer cleared, the methods that test
  // tree_ simply do nothing.
  if (operation == opRemove && component == tree_) tree_ = nullptr;
}

void TDPTreeCustom::SetTreeControl(TKxCustomTree* tree) {
  if (tree == tree_) return;
  if (tree_) {
    tree_->platform::TComponent::RemoveFreeNotification(this);
    tree_->OnExpanding = nullptr;
    tree_->OnChange = nullptr;
    tree_->OnMouseUp = nullptr;
    // The double-click action is removed only if it is still this entity's own; one set by
    // somebody else stays.
    if (tree_->DblClickAction == dblClickAction_) tree_->DblClickAction = nullptr;
  }
  tree_ = tree;
  if (!tree_) return;
  tree_->platform::TComponent::FreeNotification(this);
  tree_->OnExpanding = [this](TKxCustomTreeItem* item, bool& expanded) { ItemExpanding(item, expanded); };
  tree_->OnChange = [this](TObject*) { TreeSelectionChanged(); };
  // The action is made once and kept, so it serves any control attached later.
  if (!dblClickAction_) {
    auto* action = new TKxAction(this);
    action->OnExecute = [this](TObject*) { TreeDblClick(); };
    dblClickAction_ = action;
  }
  tree_->DblClickAction = dblClickAction_;
  tree_->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight || !popupOn_ || !tree_) return;
    const TPoint at = tree_->ClientToScreen(TPoint{x, y});
    popup_->Popup(at.X, at.Y);
  };
  ApplyVisualProps();
}

// Lists the templates parent first and siblings in order. Children are pushed in reverse because
// the stack returns the last one first: a root with A (child A1) and B gives root, A, A1, B. Menu
// and action order depend on this.
std::vector<TDPTreeItemCustom*> TDPTreeCustom::AllTemplates() const {
  std::vector<TDPTreeItemCustom*> out;
  if (!root_) return out;
  std::vector<TDPTreeItemCustom*> stack{root_.get()};
  while (!stack.empty()) {
    TDPTreeItemCustom* t = stack.back();
    stack.pop_back();
    out.push_back(t);
    for (int32_t i = t->ChildCount() - 1; i >= 0; --i) stack.push_back(t->Child(i));
  }
  return out;
}

void TDPTreeCustom::Rebuild() {
  // Building items can lead back here through the control's events; the flag makes such nested
  // calls return at once.
  if (!tree_ || rebuilding_) return;
  rebuilding_ = true;
  tree_->BeginUpdate();
  try {
    tree_->ClearColumns();
    for (int32_t i = 0; i < columns_.Count(); ++i) {
      TDPTreeColumn* column = columns_.Get(i);
      TKxTreeColumn* c = tree_->AddColumn(column->Text().Text(), "", column->Width);
      c->Caption().Assign(&column->Text());
    }
    tree_->Items().Clear();
    while (popup_->Items().Count() > 0) popup_->Items().Items(0)->Free();
    // The root template has no item of its own; its children build directly into the top list of
    // the tree.
    if (root_)
      for (int32_t i = 0; i < root_->ChildCount(); ++i) root_->Child(i)->BuildItems(tree_->Items());
    tree_->GetActions().Clear();
    for (TDPTreeItemCustom* t : AllTemplates()) {
      t->AddToMenu(*popup_);
      t->RegisterActions(tree_->GetActions());
    }
    if (!InRunMode()) tree_->ExpandAll();
    // Asks for the first item to be selected. The request is met by SelectFirstPending when a
    // later run-mode BuildItems ends; if the rows come only after that, SyncGroup selects the
    // first item it makes.
    selectFirst_ = true;
  } catch (...) {
    tree_->EndUpdate();
    rebuilding_ = false;
    throw;
  }
  tree_->EndUpdate();
  rebuilding_ = false;
}

void TDPTreeCustom::MakeCurrentPath(TKxCustomTreeItem* item) {
  if (!item) return;
  // Ancestors first: the object of a parent must be current before that of a child, as the child's
  // source may be linked to the parent's and follow it.
  MakeCurrentPath(item->GetParentItem());
  if (auto* t = dynamic_cast<TDPTreeItemCustom*>(item->Data)) t->MakeCurrent(item);
}

void TDPTreeCustom::UpdateActions() {
  TKxCustomTreeItem* selected = tree_ ? tree_->GetSelectedItem() : nullptr;
  for (TDPTreeItemCustom* t : AllTemplates()) t->SelectionChanged(selected);
  // A key goes to the first action of the tree bound to it, and a hidden one ends the search: every
  // list template binds Enter, Insert and Delete, so the shown actions go before the hidden ones (each
  // group in the templates' order), or the key of the selected item's template would never run.
  if (!tree_) return;
  TKxActionList& list = tree_->GetActions();
  std::vector<TKxCustomAction*> actions;
  for (int i = 0; i < list.GetCount(); ++i) actions.push_back(list.GetAction(i));
  // With select hidden, create shown, edit shown and delete hidden, the order becomes create,
  // edit, select, delete. The partition is stable, so the templates' order decides between two
  // shown actions with the same key.
  std::stable_partition(actions.begin(), actions.end(), [](TKxCustomAction* a) { return a->Visible() && a->Enabled(); });
  // The list is emptied and refilled only when the order really differs; this method runs on every
  // selection change and timer pass.
  bool same = true;
  for (int i = 0; i < list.GetCount() && same; ++i) same = list.GetAction(i) == actions[static_cast<size_t>(i)];
  if (same) return;
  list.Clear();
  for (TKxCustomAction* a : actions) list.Add(a);
}

void TDPTreeCustom::SelectFirstPending() {
  if (!selectFirst_) return;
  // The request is used up whether or not an item could be selected, so a later build does not
  // take the selection by surprise.
  selectFirst_ = false;
  if (tree_ && !tree_->GetSelectedItem() && tree_->Items().Count() > 0) tree_->SelectItem(tree_->Items().GetItem(0));
}

void TDPTreeCustom::ItemExpanding(TKxCustomTreeItem* item, bool& expanded) {
  // Collapsing needs no work. On expansion the path is made current before FillChildren, because
  // the new group's source copies the objects that are current at that moment.
  if (!expanded || !item) return;
  MakeCurrentPath(item);
  if (auto* t = dynamic_cast<TDPTreeItemCustom*>(item->Data)) t->FillChildren(item);
  if (checkChilds_) ResumeChildCheck();
}

void TDPTreeCustom::TreeSelectionChanged() {
  if (tree_)
    if (TKxCustomTreeItem* item = tree_->GetSelectedItem()) MakeCurrentPath(item);
  UpdateActions();
}

void TDPTreeCustom::TreeDblClick() {
  TKxCustomTreeItem* item = tree_ ? tree_->GetSelectedItem() : nullptr;
  if (!item) return;
  // The default action opens a form for the current object, so the clicked item is made current
  // again before it runs.
  MakeCurrentPath(item);
  auto* t = dynamic_cast<TDPTreeItemCustom*>(item->Data);
  if (TBasicAction* action = t ? t->GetDefaultAction() : nullptr) action->Execute();
}

// Finds one collapsed item with an expand sign but no children and has its children requested,
// going from the last item up and down into expanded ones. It stops there and returns true through
// all levels, so three unchecked items take three timer passes instead of three requests at once.
bool TDPTreeCustom::ProbeList(TKxTreeItemList& list, bool& probed) {
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    TKxCustomTreeItem* item = list.GetItem(i);
    if (item->Expanded()) {
      if (item->HasItemList() && ProbeList(item->Items(), probed)) return true;
      continue;
    }
    if (item->HasChildrenFlag() && item->GetCount() == 0) {
      tree_->BeginUpdate();
      try {
        // Expanding runs ItemExpanding, which requests the rows; collapsing at once leaves the
        // tree looking as before. When the answer is empty, SyncGroup removes the expand sign.
        item->SetExpanded(true);
        item->SetExpanded(false);
      } catch (...) {
        tree_->EndUpdate();
        throw;
      }
      tree_->EndUpdate();
      probed = true;
      return true;
    }
  }
  return false;
}

// Returns the nearest form above the tree; if the tree sits in no form, the outermost panel on the
// way up, and null when there is neither.
TKxCustomPanel* TDPTreeCustom::HoldingForm() const {
  TKxCustomPanel* outer = nullptr;
  for (platform::TWinControl* c = tree_ ? tree_->Parent() : nullptr; c; c = c->Parent()) {
    if (auto* form = dynamic_cast<TKxCustomForm*>(c)) return form;
    if (auto* panel = dynamic_cast<TKxCustomPanel*>(c)) outer = panel;
  }
  return outer;
}

void TDPTreeCustom::CheckChildsTimer() {
  // The timer works as a single shot: it starts again only if this pass probed an item, or when
  // SyncGroup calls ResumeChildCheck. An idle tree therefore causes no ticks.
  timer_->SetEnabled(false);
  if (!tree_ || !InRunMode()) return;
  // The form and the tree paint once after the pass, not for every item the probe moves or fills.
  TKxCustomPanel* form = HoldingForm();
  if (form) form->LockPaint(true, false);
  tree_->BeginUpdate();
  // Undone on every way out, an exception from the probe included: first the tree's update, then
  // the form's paint lock, the reverse of how they were taken.
  auto release = ScopeExit([&] {
    tree_->EndUpdate();
    if (form) form->LockPaint(false, true);
  });
  bool probed = false;
  ProbeList(tree_->Items(), probed);
  if (probed) timer_->SetEnabled(true);
  UpdateActions();
}

void RegisterTreeTemplateClasses() {
  // Loading finds templates and fields by class name in this list, so registration must precede
  // the loading of a tree. Names already present are passed over, which makes repeated calls
  // harmless.
  TClassList& list = GlobalClassList();
  for (const TClassInfo* cls : {&TDPTreeItemRoot::StaticClass(), &TDPTreeItemLabel::StaticClass(),
                                &TDPTreeItemDSList::StaticClass(), &TDPTextField::StaticClass(),
                                &TDPImageField::StaticClass()})
    if (!list.FindClassOrNil(cls->Name())) list.RegisterClass(*cls);
}

}  // namespace kx
