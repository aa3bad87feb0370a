/*
 * Lets the user compose an export task as a tree of classes and their attributes, and writes it
 * out as table files through the chosen table driver. The task object holds the data. Commands
 * that change its records then call Refresh, which rebuilds the tree so that row positions match
 * record numbers. RunExport makes one call that lasts for the whole run, and the class starts and
 * rows come back into the dialog while it is in progress. A class start opens a table, the rows
 * after it go into that table, and a failure is kept until the call returns and is raised then.
 */
#include "plugins/export_dialog.h"

#include <utility>

#include "controls/combo_box.h"
#include "controls/data_edit.h"
#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/kx_tool_bar.h"
#include "controls/kx_tree.h"
#include "controls/progress_bar.h"
#include "designdialogs/modal_near.h"
#include "designdialogs/om_pickers.h"
#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "objmodel/attrs.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "plugins/data_export_plugin.h"
#include "plugins/import_task.h"
#include "plugins/task_file_dialog.h"
#include "scenario/client_application.h"
#include "scenario/entity_addresses.h"
#include "scenario/main_form.h"
#include "scenario/transport.h"

namespace kx {

using namespace platform;

namespace {

// What "Добавить атрибут" offers: the class's attributes and those reached through its references and
// embedded structures.
constexpr uint32_t kExportAttrFlags = tfPlainAttrs | tfDirectRelations | tfDirectEmbeddings | tfExpandSingleRefs |
                                      tfExpandDirectEmbeddings;

// Joins the registered driver names, quoted and separated by commas, for the error about an
// unknown format; the result is empty when no driver is registered.
std::string KnownFormats() {
  std::string out;
  for (const TTableDriverClass* driverClass : TableDriverClasses()) {
    if (!out.empty()) out += ", ";
    out += "\"" + std::string(driverClass->DriverName) + "\"";
  }
  return out;
}

}  // namespace

// The number is taken from the type of the attribute's Owner. A null address, an attribute the
// model does not find, or an owner without a type gives 0, so a column can still be made for it.
uint32_t ExportColumnType(const TOMAttrAddr* address) {
  if (!address) return 0;
  TOMAttr* attr = GetOMGlobal().GetAttrByAddr(*address);
  return attr && attr->Owner && attr->Owner->Type ? static_cast<uint32_t>(attr->Owner->Type->IDT) : 0;
}

// The order matters: MakeActions needs the toolbar, and the closing Refresh ends in
// SelectionChanged, which uses the name edit, the tree and the actions. The tree and edit handlers
// are attached after the controls are built.
TKxExportDataDialog::TKxExportDataDialog(TComponent* owner) : TKxMasterDialog(owner) {
  task_ = std::make_unique<TExportDataScheme>();
  fileName_ = kNewExportTaskFileName;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kExportDialogCaption);
  GetIcon()->SetImageAddr(kDataExportImage);
  SetBounds(Left(), Top(), 560, 520);

  page_ = AddPage(kExportPageCaption, kDataExportImage);
  // The page's column layout is current only while the controls below are added; the former one is
  // put back afterwards.
  TKxLayout* saved = CurrentLayout();
  NewLayout(page_, lmColumn, 6, 4);
  toolBar_ = AddToolBar(kToolBarHorizontal, 0, -1);
  nameEdit_ = AddEdit(kExportElementCaption, ckAbove);
  tree_ = AddTree(false, "", 0);
  tree_->SetHeaderVisible(false);
  tree_->SetHeightSizing(kSizingShare);
  formatCombo_ = AddComboBox(kExportFormatCaption, ckLeft, [this](TObject*) { FormatChosen(); });
  folderEdit_ = AddDataEdit("view", kExportFolderCaption, ckLeft, [this](TObject*) { RunChooseFolder(); });
  progress_ = AddProgressBar(kToolBarHorizontal, "", 0);
  SetCurrentLayout(saved);

  // Items go in registry order, so an item's index is also its index in TableDriverClasses().
  // SetFormat and Refresh rely on that match.
  for (const TTableDriverClass* driverClass : TableDriverClasses())
    formatCombo_->AddItem(driverClass->Description, "", 0);

  SetButtons(dbOk);
  DialogAction(daOk)->SetCaption(std::string("Закрыть"_cp));
  MakeActions();
  tree_->OnChange = [this](TObject*) { SelectionChanged(); };
  nameEdit_->OnChange = [this](TObject*) { ElementEdited(); };
  folderEdit_->OnChange = [this](TObject*) { FolderEdited(); };
  AssignActiveControl(tree_);
  Refresh();
}

// The handlers capture this dialog, so they are detached before its members go; a control that
// reports a change while being destroyed then calls nothing. Dropping the driver closes a table
// that is still open.
TKxExportDataDialog::~TKxExportDataDialog() {
  if (tree_) tree_->OnChange = nullptr;
  if (nameEdit_) nameEdit_->OnChange = nullptr;
  if (folderEdit_) folderEdit_->OnChange = nullptr;
  if (formatCombo_) formatCombo_->OnChange = nullptr;
  driver_.reset();
}

// The dialog has a single page: it is offered while no page is current, and after that there is no
// next one.
TKxMasterPage* TKxExportDataDialog::GetNextPage() { return CurrentPage() ? nullptr : page_; }

// Needs toolBar_, which owns one of the actions and carries all the buttons. The handlers of New,
// Auto and Del change the task directly, while the file and "add" actions go through Run methods
// that ask the user first.
void TKxExportDataDialog::MakeActions() {
  auto make = [this](TExportAction which, std::string_view caption, std::string_view image, std::string_view name,
                     TNotifyEvent handler) {
    // "Добавить класс" and "Добавить атрибут" share the name "Add": each is owned by its toolbar button's
    // owner so that both names can stand.
    TComponent* owner = which == eaAddAttr ? static_cast<TComponent*>(toolBar_) : this;
    actions_[which] = TKxAction::CreateNamedInCategory(owner, name, "", caption, caption, image, std::move(handler));
  };
  make(eaNew, "Новое задание"_cp, "list:new", "New", [this](TObject*) { NewTask(); });
  make(eaOpen, "Открыть задание"_cp, "fileopen", "Open", [this](TObject*) { RunOpenTask(); });
  make(eaSave, "Сохранить задание"_cp, "filesave", "Save", [this](TObject*) { RunSaveTask(); });
  make(eaAddClass, "Добавить класс"_cp, "classes:add", "Add", [this](TObject*) { RunAddClass(); });
  make(eaAddAttr, "Добавить атрибут"_cp, "attribute:add", "Add", [this](TObject*) { RunAddAttr(); });
  make(eaAuto, "Автозаполнение"_cp, "execution", "Auto", [this](TObject*) { AutoFill(); });
  make(eaDelete, "Удалить"_cp, "delete", "Del", [this](TObject*) { DeleteSelected(); });
  make(eaStart, "Запуск процесса экспорта"_cp, "res>ok", "Start", [this](TObject*) { RunExport(); });
  for (TExportAction a : {eaNew, eaOpen, eaSave}) toolBar_->AddActionButton(actions_[a]);
  toolBar_->AddSpacer();
  for (TExportAction a : {eaAddClass, eaAddAttr, eaAuto, eaDelete}) toolBar_->AddActionButton(actions_[a]);
  toolBar_->AddSpacer();
  toolBar_->AddActionButton(actions_[eaStart]);
  toolBar_->AddSpacer();
}

// ---- selection

int32_t TKxExportDataDialog::SelectedClass() const {
  // The tree has two levels, classes and below them attributes, and numbers are 1-based as in the
  // task. For the third attribute of the second class the parent's index is 1, so this gives 2 and
  // SelectedAttr gives 3. With nothing selected the result is 0.
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  if (!item) return 0;
  TKxCustomTreeItem* parent = item->GetParentItem();
  return (parent ? parent : item)->GetIndex() + 1;
}

// 0 means either a class row or no selection at all; callers that must tell these apart also ask
// SelectedClass.
int32_t TKxExportDataDialog::SelectedAttr() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item && item->GetParentItem() ? item->GetIndex() + 1 : 0;
}

// Takes 1-based numbers. A class number out of range clears the selection, and an attribute number
// out of range selects the class row itself. SelectionChanged is called directly so that the name
// edit and the actions are up to date whether or not the tree reports a change.
void TKxExportDataDialog::Select(int32_t classNumber, int32_t attr) {
  if (classNumber < 1 || classNumber > tree_->Items().Count()) {
    tree_->ClearSelection();
    SelectionChanged();
    return;
  }
  TKxCustomTreeItem* item = tree_->Items().GetItem(classNumber - 1);
  if (attr > 0 && attr <= item->GetCount()) {
    item->SetExpanded(true);
    item = item->GetChild(attr - 1);
  }
  tree_->SelectItem(item);
  SelectionChanged();
}

void TKxExportDataDialog::SelectionChanged() {
  const int32_t classNumber = SelectedClass();
  const int32_t attr = SelectedAttr();
  std::string text;
  // The tree may still show the rows of a former task when this runs: NewTask replaces task_
  // before the rows are rebuilt. The range checks keep such a row number from reaching a record
  // that does not exist.
  if (classNumber > 0 && classNumber <= task_->ClassCount()) {
    TEDSClass* record = task_->Class(classNumber);
    text = attr > 0 && attr <= record->AttrCount() ? record->Attr(attr)->ColumnName() : record->ElementName();
  }
  // While filling_ is set, the change handlers return at once, so text put in by the program is
  // not taken for the user's typing and written back to the task.
  filling_ = true;
  nameEdit_->SetTextSilently(text);
  filling_ = false;
  nameEdit_->SetEnabled(classNumber > 0);
  UpdateActions();
}

// An attribute can be added only under a class row. Auto works with no selection, when it adds
// classes, and on a class row, when it adds attributes. New, Open and Start are left alone because
// RunExport and EndRun switch them.
void TKxExportDataDialog::UpdateActions() {
  const bool classItem = SelectedClass() > 0 && SelectedAttr() == 0;
  const bool none = SelectedClass() == 0;
  actions_[eaAddAttr]->SetEnabled(classItem);
  actions_[eaAuto]->SetEnabled(none || classItem);
  actions_[eaDelete]->SetEnabled(!none);
}

// Typing goes straight into field 2 of the selected record, attribute or class. The tree is not
// rebuilt, so the selection and the caret stay where they are.
void TKxExportDataDialog::ElementEdited() {
  if (filling_) return;
  const int32_t classNumber = SelectedClass();
  if (classNumber == 0) return;
  const std::string text = nameEdit_->Text().Text();
  TEDSClass* record = task_->Class(classNumber);
  if (const int32_t attr = SelectedAttr())
    record->Attr(attr)->SetStr(2, text);
  else
    record->SetStr(2, text);
}

void TKxExportDataDialog::FolderEdited() {
  if (filling_) return;
  task_->SetFolder(folderEdit_->Text().Text());
}

void TKxExportDataDialog::FormatChosen() {
  if (filling_) return;
  SetFormat(formatCombo_->GetItemIndex());
}

// The task keeps the driver's name rather than its index, so it does not depend on the registry
// order. An index out of range, such as -1 for no choice, changes nothing.
void TKxExportDataDialog::SetFormat(int32_t index) {
  const std::vector<const TTableDriverClass*> classes = TableDriverClasses();
  if (index < 0 || static_cast<size_t>(index) >= classes.size()) return;
  task_->SetDriverName(classes[static_cast<size_t>(index)]->DriverName);
  filling_ = true;
  formatCombo_->SetItemIndex(index);
  filling_ = false;
}

// ---- refresh

void TKxExportDataDialog::ShowItem(TKxCustomTreeItem* item, const TOMAddr* address, std::string_view fallback,
                                   std::string_view image) {
  auto* textItem = dynamic_cast<TKxTreeItem*>(item);
  if (!textItem) return;
  TKxItemValue& value = textItem->GetItemValue(0);
  // The fallback name and the generic image are set before the model is asked, so an exception
  // still leaves a complete row. If only the icon fails, the caption already obtained from the
  // model is kept.
  std::string caption(fallback);
  value.Image(0).SetImageAddr(image);
  if (address) {
    try {
      const std::string text = GetEntityCaption(address);
      if (!text.empty()) caption = text;
      value.Image(0).SetImage(GetEntityIcon(address));
    } catch (const std::exception&) {
      // A class the model lacks, or no image to be had: the record's own name and the generic image.
    }
  }
  value.Text().SetText(caption);
}

void TKxExportDataDialog::Refresh() {
  if (TKxTextContainer* caption = GetCaption())
    caption->SetText(Format(kExportCaptionFmt, {ExtractFileNameNoExt(fileName_)}));
  // The selection is remembered as numbers because the rows themselves are about to be destroyed;
  // Select applies the numbers to the new rows at the end.
  const int32_t selectedClass = SelectedClass();
  const int32_t selectedAttr = SelectedAttr();
  tree_->BeginUpdate();
  // Selection and focus are dropped before the rows are cleared, so the tree is not left pointing
  // at a row that no longer exists.
  tree_->ClearSelection();
  tree_->FocusItem(nullptr);
  tree_->Items().Clear();
  for (int32_t n = 1; n <= task_->ClassCount(); ++n) {
    TEDSClass* record = task_->Class(n);
    TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "", "");
    const TOMTypeAddr* classAddr = nullptr;
    // An address that cannot be read becomes null and ShowItem falls back to the record's name.
    // One bad record therefore does not stop the rest of the task from being listed; attributes
    // are handled the same way below.
    try {
      classAddr = record->Class();
    } catch (const std::exception&) {
      classAddr = nullptr;
    }
    ShowItem(item, classAddr, record->ElementName(), "classes");
    for (int32_t a = 1; a <= record->AttrCount(); ++a) {
      TEDSAttr* attr = record->Attr(a);
      TKxTreeItem* child = TKxTreeItem::CreateWithText(item, "", "");
      const TOMAttrAddr* attrAddr = nullptr;
      try {
        attrAddr = attr->Attr();
      } catch (const std::exception&) {
        attrAddr = nullptr;
      }
      ShowItem(child, attrAddr, attr->ColumnName(), "attribute");
    }
  }
  tree_->EndUpdate();
  filling_ = true;
  folderEdit_->SetTextSilently(task_->Folder());
  // Stays -1, no item chosen, when the task names a driver that is not registered. RunExport
  // refuses such a task.
  int32_t format = -1;
  const std::vector<const TTableDriverClass*> classes = TableDriverClasses();
  for (size_t i = 0; i < classes.size(); ++i)
    if (classes[i]->DriverName == task_->DriverName()) format = static_cast<int32_t>(i);
  formatCombo_->SetItemIndex(format);
  filling_ = false;
  Select(selectedClass <= task_->ClassCount() ? selectedClass : 0, selectedAttr);
}

// ---- commands

void TKxExportDataDialog::NewTask() {
  task_ = std::make_unique<TExportDataScheme>();
  fileName_ = kNewExportTaskFileName;
  tree_->ClearSelection();
  Refresh();
}

void TKxExportDataDialog::OpenTask(const std::string& fileName) {
  task_->LoadTask(fileName);  // a file that does not load raises and leaves the task as it was
  fileName_ = fileName;
  // Cleared first, since Refresh would otherwise carry the old row numbers over to unrelated
  // records of the task just loaded.
  tree_->ClearSelection();
  Refresh();
}

void TKxExportDataDialog::SaveTask(const std::string& fileName) {
  // The file name and the caption change only after the save has succeeded; if it raises, the
  // dialog keeps its former name.
  task_->SaveTask(fileName);
  fileName_ = fileName;
  if (TKxTextContainer* caption = GetCaption())
    caption->SetText(Format(kExportCaptionFmt, {ExtractFileNameNoExt(fileName_)}));
}

// Only the type number is taken from the address. The element name starts as the model's type
// name, or empty if the model has no such type, and can be edited later. The new row exists only
// after Refresh, so Select must follow it.
void TKxExportDataDialog::AddClass(const TOMTypeAddr& address) {
  TOMType* type = GetOMGlobal().GetTypeByAddr(address);
  const std::string name = type && type->Type ? type->Type->name : std::string();
  const int32_t n = task_->AddClass(TOMTypeAddr(address.IDT), name);
  Refresh();
  Select(n);
}

// Works on the selected class row and raises when nothing or an attribute is selected, so a caller
// must select the class first.
void TKxExportDataDialog::AddAttr(const TOMAttrAddr& address) {
  const int32_t classNumber = SelectedClass();
  if (classNumber == 0 || SelectedAttr() != 0) RaiseKxError(kClassRequired);
  std::string name;
  try {
    name = AttrAddrToText(address);
  } catch (const std::exception&) {
    name.clear();  // an address the model cannot show keeps an empty column name, to be typed in
  }
  const int32_t n = task_->Class(classNumber)->AddAttr(address, name);
  Refresh();
  Select(classNumber, n);
}

void TKxExportDataDialog::AutoFill() {
  const int32_t classNumber = SelectedClass();
  TOMGlobal& om = GetOMGlobal();
  if (classNumber == 0) {
    const bool wasEmpty = task_->ClassCount() == 0;
    // The number the first added class will get. With 3 classes in the task it is 4, and row 4 is
    // selected afterwards; if the model offers nothing to add, the count stays 3 and the selection
    // is left as it was.
    const int32_t first = task_->ClassCount() + 1;
    for (int32_t idt = 1, count = om.GetTypeCount(); idt <= count; ++idt) {
      TOMType* type = om.GetType(idt);
      if (!type || !type->Type || !type->Type->IsClass() || !type->Type->IsUserType() || type->IsDeleted()) continue;
      task_->AddClass(TOMTypeAddr(idt), type->Type->name);
    }
    Refresh();
    if (task_->ClassCount() >= first) Select(wasEmpty ? 1 : first);
    return;
  }
  if (SelectedAttr() != 0) return;
  TEDSClass* record = task_->Class(classNumber);
  const TOMTypeAddr* classAddr = record->Class();
  TOMType* type = classAddr ? om.GetTypeByAddr(*classAddr) : nullptr;
  if (!type || !type->Type) return;
  // The walk starts from a null attribute, and NextAttr moves the variable on until it returns
  // false.
  for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
    if (!attr || !attr->Attr || attr->IsDeleted()) continue;
    if (attr->Attr->IDA == 1 || attr->Attr->IDA == 2 || attr->IsRelationBase()) continue;
    record->AddAttr(TOMAttrAddr(type->Type->IDT, attr->Attr->IDA, 0), attr->Attr->Name);
  }
  Refresh();
  Select(classNumber);
  // Select without an attribute number does not expand the row, so it is opened here to show the
  // attributes just added.
  if (classNumber <= tree_->Items().Count()) tree_->Items().GetItem(classNumber - 1)->SetExpanded(true);
}

// Deleting a record shifts the numbers after it: without attribute 2 of 4, the former 3 and 4
// become 2 and 3. Views made under the old numbers are therefore dropped, and the selection is
// cleared so that it does not pass to the record that moved up.
void TKxExportDataDialog::DeleteSelected() {
  const int32_t classNumber = SelectedClass();
  if (classNumber == 0) return;
  if (const int32_t attr = SelectedAttr()) {
    task_->Class(classNumber)->DeleteAttr(attr);
    task_->Class(classNumber)->ClearChildren();  // the attribute views number the records afresh
  } else {
    task_->DeleteClass(classNumber);
    task_->ClearChildren();
  }
  tree_->ClearSelection();
  Refresh();
}

void TKxExportDataDialog::SetFolder(const std::string& folder) {
  task_->SetFolder(folder);
  filling_ = true;
  folderEdit_->SetTextSilently(folder);
  filling_ = false;
}

// ---- dialogs of the commands

void TKxExportDataDialog::RunOpenTask() {
  std::string path;
  if (ChooseTaskFile(false, kOpenExportTaskTitle, kExportTaskFilter, "sde", "", path)) OpenTask(path);
}

void TKxExportDataDialog::RunSaveTask() {
  std::string path;
  if (ChooseTaskFile(true, kSaveExportTaskTitle, kExportTaskFilter, "sde", fileName_, path)) SaveTask(path);
}

void TKxExportDataDialog::RunAddClass() {
  std::unique_ptr<TOMTypeAddr> chosen;
  // A hook stands in for the dialog when it is set; a false result or an empty choice counts as a
  // cancel.
  if (ChooseClassHook) {
    if (!ChooseClassHook(chosen) || !chosen) return;
  } else {
    TModalNear<TOMSelectEntityDialog> call(this);
    if (TKxTextContainer* caption = call.Dialog->GetCaption()) caption->SetText(kAddClassTitle);
    call.Dialog->SetWidth(kSelectDialogWidth);
    TOMTreeManager& manager = call.Dialog->Manager();
    manager.Flags = 0;
    manager.OnFilter = [](const TOMAddr& address) {
      // An attribute address is also a type address, so the first cast alone would let attributes
      // through; the second one rejects them. The same pair of casts is applied to the final
      // choice.
      const auto* type = dynamic_cast<const TOMTypeAddr*>(&address);
      return type && !dynamic_cast<const TOMAttrAddr*>(&address) && type->IDT > 31;
    };
    if (call.Dialog->ShowModal() != mrOk) return;
    const auto* type = dynamic_cast<const TOMTypeAddr*>(call.Dialog->GetSelectedAddr());
    if (!type || dynamic_cast<const TOMAttrAddr*>(type)) return;
    // A new address is made because the selected one comes from the dialog, whose scope ends with
    // this block.
    chosen = std::make_unique<TOMTypeAddr>(type->IDT);
  }
  AddClass(*chosen);
}

void TKxExportDataDialog::RunAddAttr() {
  const int32_t classNumber = SelectedClass();
  // The same check as in AddAttr, made here first so that the user is not asked to pick an
  // attribute that would then be refused.
  if (classNumber == 0 || SelectedAttr() != 0) RaiseKxError(kClassRequired);
  const TOMTypeAddr* classAddr = task_->Class(classNumber)->Class();
  if (!classAddr) RaiseKxError(kClassRequired);
  std::unique_ptr<TOMAttrAddr> chosen;
  if (ChooseAttrHook) {
    if (!ChooseAttrHook(*classAddr, chosen) || !chosen) return;
  } else {
    TModalNear<TOMSelectEntityDialog> call(this);
    if (TKxTextContainer* caption = call.Dialog->GetCaption()) caption->SetText(kAddAttrTitle);
    call.Dialog->SetWidth(kSelectDialogWidth);
    call.Dialog->Manager().Flags = kExportAttrFlags;
    call.Dialog->Manager().SetRootAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
    if (call.Dialog->ShowModal() != mrOk) return;
    const auto* attr = dynamic_cast<const TOMAttrAddr*>(call.Dialog->GetSelectedAddr());
    if (!attr || dynamic_cast<const TOMSocketAddr*>(attr)) return;
    chosen = std::make_unique<TOMAttrAddr>();
    chosen->Assign(*attr);
    // Negative element numbers, in the steps and in the address itself, become 0 and others stay:
    // steps -1 and 3 with a final -1 give 0, 3 and 0.
    for (TOMStep& step : chosen->Path) step.Elem = step.Elem < 0 ? 0 : step.Elem;
    if (chosen->Elem < 0) chosen->Elem = 0;
  }
  AddAttr(*chosen);
}

void TKxExportDataDialog::RunChooseFolder() {
  std::string folder;
  if (ChooseFolderHook) {
    if (!ChooseFolderHook(folder)) return;
  } else {
    TFileDialogOptions options;
    options.Title = kExportFolderTitle;
    options.SelectFolder = true;
    options.InitialFolder = task_->Folder();
    if (!ExecuteFileDialog(options, folder)) return;
  }
  SetFolder(folder);
}

// ---- the export

void TKxExportDataDialog::EndRun() {
  driver_.reset();  // closes the last table
  running_ = false;
  for (TExportAction a : {eaNew, eaOpen, eaStart}) actions_[a]->SetEnabled(true);
}

// The driver name is checked before anything is touched, so an unknown format leaves the buttons
// and the progress bar as they were. New and Open are disabled for the run because the messages
// refer to classes by their number in the current task.
void TKxExportDataDialog::RunExport() {
  const std::string driverName = task_->DriverName();
  if (!FindTableDriverByName(driverName)) RaiseKxErrorFmt(kUnknownExportDriver, {driverName, KnownFormats()});
  for (TExportAction a : {eaNew, eaOpen, eaStart}) actions_[a]->SetEnabled(false);
  progress_->SetMax(task_->ClassCount());
  progress_->SetPosition(0);
  failure_ = nullptr;
  running_ = true;
  // Class starts and rows arrive while this call is in progress. If the call itself raises, that
  // exception goes to the caller after EndRun, ahead of a failure kept from a step.
  try {
    if (ExportCall) ExportCall(*task_);
  } catch (...) {
    EndRun();
    throw;
  }
  EndRun();
  if (failure_) {
    // The member is emptied before the rethrow, so the dialog does not hold on to the exception
    // after reporting it.
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    std::rethrow_exception(failure);
  }
}

void TKxExportDataDialog::StartClassTable(int32_t classNumber) {
  // The previous table is closed before the next is prepared. The new driver stays in a local
  // until it is fully set up, so if a step below raises, driver_ remains empty.
  driver_.reset();
  TEDSClass* record = task_->Class(classNumber);
  const std::string driverName = task_->DriverName();
  const TTableDriverClass* driverClass = FindTableDriverByName(driverName);
  if (!driverClass) RaiseKxErrorFmt(kUnknownExportDriver, {driverName, KnownFormats()});
  std::unique_ptr<TCustomTableDriver> driver = driverClass->Create();
  driver->SetMode(kTableModeCreate);
  driver->SetFileName(ExportTableFileName(task_->Folder(), record->ElementName(), *driverClass));
  // Columns follow the attribute order of the record, which is the order in which a row's fields
  // are expected.
  for (int32_t a = 1; a <= record->AttrCount(); ++a) {
    TEDSAttr* attr = record->Attr(a);
    TTDColumn& column = driver->AddColumn();
    column.Name = attr->ColumnName();
    column.Type = ExportColumnType(attr->Attr());
  }
  driver_ = std::move(driver);
  rowNumber_ = 0;
  // Progress counts classes started, not finished: with 3 classes it shows 1 of 3 as soon as the
  // first table opens.
  progress_->SetPosition(progress_->Position() + 1);
}

void TKxExportDataDialog::WriteExportRow(const TCell* row) { WriteRow(row, true); }

// The row must be an object block whose root, if present, is a list. A row from outside has its
// whole block checked before anything inside it is read. The row is only read here; freeing it is
// left to the caller.
void TKxExportDataDialog::WriteRow(const TCell* row, bool fromOutside) {
  if (!driver_) RaiseKxError(kNoClassMessage);
  if (!row || GetCellType(row) != CELL_OBJECT)
    RaiseKxErrorFmt(kExportBadRow, {std::string("ячейка типа "_cp) + GetCellTypeName(row)});
  try {
    if (fromOutside) CheckObjectBlock(row, GetCellSize(row));
  } catch (const EKxException& e) {
    RaiseKxErrorFmt(kExportBadRow, {std::string(e.what())});
  }
  // Read in place: the root and its slots.
  const TCell* root = GetObjectCell(row, nullptr);
  if (root && GetCellType(root) != CELL_NODE) RaiseKxErrorFmt(kExportBadRow, {"запись не является списком"_cp});
  const int32_t fields = root ? static_cast<int32_t>(GetNodeCountAt(const_cast<PCell>(row), nullptr)) : 0;
  // Fewer fields than columns are accepted, and a missing root counts as 0 fields. More are
  // refused: 4 fields for 3 columns raise an error.
  if (fields > driver_->ColumnCount())
    RaiseKxErrorFmt(kExportBadRow, {Format("полей %d, столбцов %d"_cp, {fields, driver_->ColumnCount()})});
  // A row made in this process holds text cells only; a row from outside is looked at field by field.
  for (int32_t i = 1; fromOutside && i <= fields; ++i) {
    // An empty slot has no cell and is accepted; a cell that is present must be text.
    const TCell* cell = GetNodeSlotCell(row, root, static_cast<uint32_t>(i));
    if (cell && GetCellType(cell) != CELL_STR)
      RaiseKxErrorFmt(kExportBadRow, {Format("поле %d типа %s"_cp, {i, GetCellTypeName(cell)})});
  }
  // Counted before posting, so the error names the failing row itself, starting from 1 in each
  // table.
  ++rowNumber_;
  try {
    driver_->PostRecord(row);
  } catch (const EKxException& e) {
    RaiseKxErrorFmt(kExportRowFailed, {driver_->FileName(), rowNumber_, std::string(e.what())});
  }
}

// Runs one server step and keeps its exception instead of letting it pass into the code that
// delivers the message. The first failure wins: later steps are ignored, as are steps that come
// when no export is running. RunExport raises the failure when its call returns.
template <class Handling>
void TKxExportDataDialog::HandleServerStep(const Handling& handling) {
  if (!running_ || failure_) return;
  try {
    handling();
  } catch (...) {
    failure_ = std::current_exception();
    driver_.reset();  // the table written so far stays whole
  }
}

void TKxExportDataDialog::ServerMessage(int32_t command, TObjMaker& request) {
  if (command == kExportClassStart) {
    // The field checks are made inside the step, so a malformed message ends the export as a
    // failure like any other.
    HandleServerStep([&] {
      const TCell* number = request.FindCell(1);
      if (!number || GetCellType(number) != CELL_INT)
        RaiseKxErrorFmt(kExportBadClassMessage, {std::string("поле 1 типа "_cp) + GetCellTypeName(number)});
      StartClassTable(request.GetInt(1));
    });
  } else if (command == kExportRow) {
    HandleServerStep([&] { WriteExportRow(request.FindCell(1)); });
  }
}

void TKxExportDataDialog::ServerClassStart(int32_t classNumber) {
  HandleServerStep([&] { StartClassTable(classNumber); });
}

void TKxExportDataDialog::ServerRow(PCell row) {
  // Ownership is taken before the step is tried, so the row is freed even when the step is skipped
  // or fails.
  TCellPtr owned(row);
  // Made by the server half in this process (MakeTextRowRecord): a whole block, not checked again.
  HandleServerStep([&] { WriteRow(owned.get(), false); });
}

// ---- the plugin's window (defined here, beside the dialog it makes)

void TAppExportPlugin::OpenExportDialog() {
  TClientApplication* client = GetClientApplication();
  if (!client || !client->GetDesktop() || !connection_) return;
  auto* dialog = new TKxExportDataDialog(client->GetDesktop());
  dialog_ = dialog;
  // Runs on every way out, including an exception. The plugin's pointer is cleared before the
  // dialog is freed, so the plugin does not keep a pointer to a dialog being destroyed.
  struct TFree {
    TAppExportPlugin* plugin;
    TKxExportDataDialog* d;
    ~TFree() {
      plugin->dialog_ = nullptr;
      d->Free();
    }
  } freeAtEnd{this, dialog};
  dialog->ExportCall = [this](const TExportDataScheme& task) { CallExport(task); };
  dialog->SetParent(client->GetDesktop());
  dialog->SetPlacement(kplParentCenter);
  if (ModalHook)
    ModalHook(*dialog);
  else
    dialog->ShowModal();
}

void ExportDialogMessage(TKxExportDataDialog& dialog, int32_t command, TObjMaker& request) {
  dialog.ServerMessage(command, request);
}

void ExportDialogArgs(TKxExportDataDialog& dialog, int32_t command, const TTransportArgs& args) {
  // The server half sends (number, count) and (row record, position); the cells are ours either way.
  TCellPtr row;
  // Cells are collected before the command is looked at, so none is lost whatever the command: the
  // first is kept and others are freed. For a row, release() hands the cell to ServerRow, which
  // frees it; otherwise it is freed when this function returns.
  for (const TMakerValue& v : args)
    if (v.kind() == TMakerValue::Kind::Cell && v.AsCell()) {
      if (row) {
        PCell extra = v.AsCell();
        FreeCell(extra);
      } else {
        row.reset(v.AsCell());
      }
    }
  if (command == kExportClassStart && !args.empty() && args[0].kind() == TMakerValue::Kind::Int)
    dialog.ServerClassStart(args[0].AsInt());
  else if (command == kExportRow)
    dialog.ServerRow(row.release());
}

}  // namespace kx
