/*
 * Runs the table import dialog: a tree of the task's tables, one grid page per table, and commands
 * that edit the import task, synchronise it and start the import. The dialog owns the task, the
 * importer and the callback object through which the importer talks to the user. The task's
 * OnChange handler is Refresh, which discards the tree rows and pages and builds them again from
 * the task. A page command can therefore lose the page it runs on, so the dialog counts command
 * depth and parks such pages until a later refresh. Tables and columns are numbered from 1, grid
 * rows and pages from 0.
 */
#include "plugins/import_dialog.h"

#include <algorithm>

#include "controls/check_box.h"
#include "controls/file_open_dialog.h"
#include "controls/form_builder.h"
#include "controls/kx_tool_bar.h"
#include "controls/message_box.h"
#include "controls/progress_bar.h"
#include "controls/tab_control.h"
#include "foundation/file_services.h"
#include "foundation/format.h"
#include "foundation/sys_log.h"
#include "objmodel/attrs.h"
#include "objmodel/om_entities.h"
#include "objmodel/types.h"
#include "platform/ui/application.h"
#include "plugins/task_file_dialog.h"
#include "scenario/design_dialogs.h"
#include "scenario/entity_addresses.h"

namespace kx {

using namespace platform;

namespace {

// What the import shows the user while the dialog runs it.
class TDialogImportUI : public TImportUI {
 public:
  explicit TDialogImportUI(TKxImportDataDialog* dialog) : dialog_(dialog) {}
  // Messages go through the dialog and so through its MessageHook, whereas error notices go
  // straight to an error box.
  void Message(std::string_view text) override { dialog_->ShowText(text); }
  void ErrorNotice(std::string_view text, std::string_view caption) override { ShowErrorBox(text, caption); }
  void ProcessMessages() override {
    // Pumping messages lets the window repaint during a long import; it also lets user events
    // arrive while the import is still on the stack.
    if (Application) Application->ProcessMessages();
  }

 private:
  TKxImportDataDialog* dialog_;
};

// Answers an empty string for a null type, an unknown attribute or one without a description, so
// callers can chain lookups without checks.
std::string AttrName(TOMType* type, int32_t ida) {
  TOMAttr* attr = type ? type->GetAttr(ida) : nullptr;
  return attr && attr->Attr ? attr->Attr->Name : std::string();
}

// A row's conflict description is made to follow other text (" / Есть конфликты в ячейках"); alone on
// its menu item it goes without the separator.
std::string ConflictItemText(std::string_view description) {
  constexpr std::string_view separator = " / ";
  if (description.substr(0, separator.size()) == separator) description.remove_prefix(separator.size());
  return std::string(description);
}

// A page command holds the dialog's command depth, so that a refresh it causes frees no page under it.
struct TCommandScope {
  explicit TCommandScope(TKxImportDataDialog* d) : dialog(d) { ++dialog->CommandDepth; }
  // Lowered in the destructor so that the early returns in RunCommand, and exceptions, leave the
  // count balanced.
  ~TCommandScope() { --dialog->CommandDepth; }
  TKxImportDataDialog* dialog;
};

}  // namespace

// Splits the drivers' extension lists at semicolons and builds a caption and a mask list from
// them: "txt;csv" gives "*.txt, *.csv" for the caption and "*.txt;*.csv" for the masks. A part of
// zero length, as in "txt;;csv", adds nothing. The entry for all files comes last.
std::string TableFileFilter() {
  std::string captions, masks;
  for (const TTableDriverClass* driverClass : TableDriverClasses()) {
    std::string_view list = driverClass->Extensions;
    size_t at = 0;
    while (at < list.size()) {
      size_t end = list.find(';', at);
      if (end == std::string_view::npos) end = list.size();
      const std::string mask = "*." + std::string(list.substr(at, end - at));
      if (end > at && masks.find(mask + ";") == std::string::npos && !(masks + ";").ends_with(";" + mask + ";")) {
        captions += (captions.empty() ? "" : ", ") + mask;
        masks += (masks.empty() ? "" : ";") + mask;
      }
      at = end + 1;
    }
  }
  return std::string("Файлы таблиц ("_cp) + captions + ")|" + masks + "|" + std::string("Все файлы (*.*)|*.*"_cp);
}

// Later steps build on or override earlier ones: a class caption replaces the table name, deletion
// puts brackets round the text and replaces the image, and the marks are added after the brackets.
// An empty Image together with a Class tells DecorateItem to draw the class's own icon.
TImportItemLook TableItemLook(TIDSTable& table, TDataImporter& importer) {
  TImportItemLook look;
  look.Text = table.Name();
  TOMType* type = nullptr;
  try {
    type = table.TableClass();
  } catch (const std::exception&) {
    type = nullptr;  // field 6 of another kind: shown as without a class
  }
  // Whether the data can be read: a file that vanished or that the driver refuses is not open.
  bool available = false;
  // A task without a data folder has nothing to read, so the table is not probed at all. A table
  // that belongs to no task is still probed.
  if (!table.Task() || !table.Task()->DataFolder().empty()) {
    try {
      available = table.IsDataAvailable() && table.Rows() != nullptr;
    } catch (const std::exception&) {
      available = false;
    }
  }
  if (type) {
    look.Class = type;
    look.Text = GetEntityCaption(type);
    if (available) {
      // Conflicts are looked for only when the rows can be read. A blocking conflict changes the
      // image; one that does not block just adds a mark to the text.
      const TTableConflicts conflicts = importer.TableConflicts(table);
      if (conflicts.Blocking) look.Image = "warning";
      else if (conflicts.HasConflicts) look.Text += kSkippedConflictsMark;
    }
  } else {
    look.Image = "grid";
  }
  if (table.Deleted()) {
    look.Text = "[" + look.Text + "]";
    look.Image = "delete";
  }
  if (table.ShowByUniqueList()) look.Text += kUniqueMark;
  // The mark needs a chosen data folder; otherwise it would stand on each table of a task whose
  // data has not been selected yet.
  if (table.Task() && !table.Task()->DataFolder().empty() && !available) look.Text += kDataNotOpenMark;
  return look;
}

// Fills three fixed icon slots: 0 for a valid attribute, 1 for the kind of link, 2 for uniqueness.
// The caption starts as the column's own name and is replaced only where something better can be
// resolved.
TImportHeaderLook ColumnHeaderLook(TIDSColumn& column) {
  TImportHeaderLook look;
  look.Caption = column.Name();
  const TOMAttrAddr* attr = nullptr;
  TIDSColumnKind kind = TIDSColumnKind::NotImported;
  try {
    attr = column.Attr();
    kind = column.Kind();
  } catch (const std::exception&) {
    // If either call throws, the column is shown as not imported: attr is dropped, and kind still
    // has its initial value because it is assigned last.
    attr = nullptr;
  }
  TOMGlobal& om = GetOMGlobal();
  if (attr && attr->IsValid()) {
    look.Images[0] = "ok";
    // Only an attribute reached without a path gives its bare name here; a link by key gets a
    // two-part caption below.
    if (attr->Path.empty()) {
      const std::string name = AttrName(om.GetType(attr->IDT), attr->IDA);
      if (!name.empty()) look.Caption = name;
    }
  }
  if (kind == TIDSColumnKind::Reference) {
    look.Images[1] = "ref16";
    TImportDataScheme* task = column.Table() ? column.Table()->Task() : nullptr;
    // The stored table number is checked against the 1-based range before use. When it is out of
    // range the header keeps the column's own name beside the reference icon.
    if (task && column.RefTable() >= 1 && column.RefTable() <= task->TableCount()) {
      TIDSTable* target = task->Table(column.RefTable());
      // A column number out of range yields an empty second part, so a table named Orders would
      // show as "Orders.".
      const std::string columnName =
          column.RefColumn() >= 1 && column.RefColumn() <= target->ColumnRecordCount() ? target->ColumnAt(column.RefColumn())->Name()
                                                                                       : std::string();
      look.Caption = Format("%s.%s", {target->Name(), columnName});
    }
  } else if (kind == TIDSColumnKind::LinkByKey && attr) {
    look.Images[1] = "ref16:::::classes";
    // The first path step names the link attribute in the owning class, and IDA names the key in
    // the target class, giving for example "Customer.Code". The column must have at least one path
    // step.
    look.Caption = AttrName(om.GetType(attr->IDT), attr->Path.front().IDA) + "." + AttrName(column.TargetClass(), attr->IDA);
  }
  if (column.IsUnique()) look.Images[2] = "warning";
  return look;
}

// Walks the types from null until NextType reports the end, keeping those in the user's number
// range that are not deleted. Sorting by number makes the offered order independent of the walk.
std::vector<TOMType*> AssignableClasses() {
  std::vector<TOMType*> out;
  TOMGlobal& om = GetOMGlobal();
  for (TOMType* type = nullptr; om.NextType(type);)
    if (type && type->Type && type->Type->IDT >= kFirstUserIDT && !type->IsDeleted()) out.push_back(type);
  std::sort(out.begin(), out.end(), [](TOMType* a, TOMType* b) { return a->Type->IDT < b->Type->IDT; });
  return out;
}

// ---- TKxTreeImport

void TKxTreeImport::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxTree::MouseDown(button, shift, x, y);
  if (button != mbRight || !Dialog) return;
  const TPoint p = ToClientPanel({x, y});
  // A right click on a row selects it first, so the menu and the selection agree. A click outside
  // the rows leaves the selection alone, and the menu then concerns the row already selected.
  if (TKxCustomTreeItem* item = RowsArea().Contains(p) ? ItemAt(p) : nullptr) SelectItem(item);
  const TPoint screen = ClientToScreen(TPoint{x, y});
  Dialog->TreePopup(GetSelectedItem(), screen);
}

// ---- TTablePage

TTablePage::TTablePage(TComponent* owner, TKxImportDataDialog* dialog, int32_t tableNumber)
    : TKxPanel(owner), dialog_(dialog), tableNumber_(tableNumber) {
  SetFrameWidth(0);
  // The control-adding helpers place controls in a current layout shared with the caller, so that
  // layout is saved here and put back once the page's own controls are made.
  TKxLayout* saved = CurrentLayout();
  NewLayout(this, lmColumn, 0, 2);
  grid_ = AddControl<TDataGrid>();
  grid_->SetHeightSizing(kSizingShare);
  grid_->Data().SetImporter(&dialog->Importer());
  progress_ = AddProgressBar(kToolBarHorizontal, "", 0);
  progress_->SetVisible(false);
  SetCurrentLayout(saved);
  grid_->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbRight) ContextPopup(grid_->ToClientPanel({x, y}));
  };

  columnMenu_ = new TKxPopupMenu(this);
  rowMenu_ = new TKxPopupMenu(this);
  // Each handler captures its item by value; a reference would dangle once this lambda returns.
  auto command = [this](TPageMenuItem item) { return [this, item](TObject*) { RunCommand(item); }; };
  auto add = [&](TKxPopupMenu* menu, TPageMenuItem item, std::string_view caption, std::string_view image) {
    // Kept by item number so that PreparePopup can show and hide entries without searching the
    // menus.
    items_[item] = TKxMenuItem::CreateWithImageName(menu, command(item), caption, image);
  };
  items_[pmColumnHeader] = TKxMenuItem::CreateHeader(columnMenu_, kColumnMenuHeader);
  add(columnMenu_, pmSkipImported, "Пропустить импортированные"_cp, "right");
  add(columnMenu_, pmCancelSkips, "Отменить пропуски"_cp, "right");
  add(columnMenu_, pmSkipAll, "Пропустить все"_cp, "right");
  add(columnMenu_, pmSkipAllConflicts, "Пропустить все Конфликты"_cp, "right");
  add(columnMenu_, pmSkipAllValues, "Пропустить все значения"_cp, "right");
  add(columnMenu_, pmResetMeta, "Сбросить связь с метаданными"_cp, "eraser");
  add(columnMenu_, pmAssocAttr, "Ассоциировать с атрибутом"_cp, "attribute");
  add(columnMenu_, pmCreateRef, "Создать ссылку"_cp, "ref16");
  add(columnMenu_, pmUnique, "Значение колонки уникально"_cp, "warning");
  items_[pmRowHeader] = TKxMenuItem::CreateHeader(rowMenu_, kRowMenuHeader);
  add(rowMenu_, pmRowNormal, "Нормальное исполнение строки"_cp, "execution");
  add(rowMenu_, pmRowSkip, "Пропустить строку"_cp, "right");
  add(rowMenu_, pmRowOverwrite, "Записать поверх существующего объекта"_cp, "down");
  items_[pmRowSeparator] = TKxMenuItem::CreateSeparator(rowMenu_);
  // Error and info entries have no handler. They exist to display text, which PreparePopup puts
  // into the caption.
  items_[pmRowError] = TKxMenuItem::CreateWithImageName(rowMenu_, nullptr, kErrorItemCaption, "res>error");
  add(rowMenu_, pmSkipValue, "Пропустить значение"_cp, "right");
  items_[pmRowInfo] = TKxMenuItem::CreateWithImageName(rowMenu_, nullptr, kErrorItemCaption, "res>info");
}

TTablePage::~TTablePage() {
  // The handler captures this page, so it is detached before the rest of the page is torn down.
  if (grid_) grid_->OnMouseUp = nullptr;
}

// Looked up on first use and kept for the page's life. A refresh makes new pages rather than
// pointing old ones at other tables.
TIDSTable* TTablePage::Table() {
  if (!table_) table_ = dialog_->Task().Table(tableNumber_);
  return table_;
}

void TTablePage::SetupGrid() {
  // The table goes in first, because UpdateHeaders walks the columns the grid then has.
  grid_->SetTable(Table());
  UpdateHeaders();
}

void TTablePage::UpdateHeaders() {
  // A header is a control of its own: its right click reaches the grid's handler only through it. The
  // point goes over as the grid's, on the header row.
  for (int32_t k = 0; k < grid_->GetColumnCount(); ++k) {
    TGridColumn* header = grid_->GetColumn(k);
    header->OnMouseUp = [this, header](TObject*, TMouseButton button, TShiftState, int x, int y) {
      if (button != mbRight) return;
      const TPoint p = grid_->ClientPanel().ScreenToClient(header->ClientToScreen(TPoint{x, y}));
      ContextPopup({p.X, grid_->GetHeaderOffset() - 1});
    };
  }
  // Starts at 1 because column 0 stands for whole rows and has no column record to decorate.
  for (int32_t k = 1; k < grid_->GetColumnCount(); ++k) {
    TIDSColumn* column = grid_->Data().ColumnOf(k);
    if (!column) continue;
    const TImportHeaderLook look = ColumnHeaderLook(*column);
    TGridColumn* header = grid_->GetColumn(k);
    header->Caption().SetText(look.Caption);
    // Cleared first because headers are updated again after a reference is created; without this
    // the icons would pile up.
    header->LeftIcons().Clear();
    for (const std::string& image : look.Images) header->LeftIcons().AddIcon()->SetImageAddr(image);
  }
  grid_->InvalidateRows();
}

// TreeSelectionChanged calls this whenever the table's row is selected, but the layout and full
// redraw are done once per page.
void TTablePage::PageShown() {
  if (shown_) return;
  shown_ = true;
  grid_->UpdateVisibleRows();
  grid_->RefreshAll();
}

// Refers to the column of the last prepared popup. It can be null, so the callers test it before
// use.
TIDSColumn* TTablePage::CurrentColumnRecord() { return grid_->Data().ColumnOf(column_); }

// Picks the menu for a point and remembers the cell in column_ and row_, which RunCommand reads
// later. Row -1 is the header and column 0 the row label: (0,-1) offers commands for all rows,
// (3,-1) for a column, (0,5) for a row and (3,5) for a single cell. A null answer means that no
// menu opens.
TKxPopupMenu* TTablePage::PreparePopup(TPoint point) {
  if (point.X == -1 && point.Y == -1) return nullptr;  // a request without a mouse position
  // The two menus are shared by four kinds of click, so what the previous one made visible has to
  // be hidden first.
  for (TPageMenuItem item : {pmSkipImported, pmCancelSkips, pmSkipAll, pmResetMeta, pmAssocAttr, pmCreateRef, pmUnique,
                             pmRowNormal, pmRowSkip, pmRowOverwrite, pmRowError, pmSkipValue, pmRowInfo})
    items_[item]->SetVisible(false);
  items_[pmSkipAllConflicts]->SetVisible(true);
  items_[pmSkipAllValues]->SetVisible(true);
  const TPoint cell = grid_->CellAtPoint(point);
  if (cell.X < 0 || cell.X >= grid_->GetColumnCount() || cell.Y < -1 || cell.Y >= grid_->RowCount()) return nullptr;
  column_ = cell.X;
  // The displayed row is translated to a data row, because row states and conflicts are addressed
  // by data row.
  row_ = cell.Y < 0 ? -1 : grid_->DataRowAt(cell.Y);
  TIDSTable* table = Table();
  if (cell.Y < 0 && cell.X == 0) {
    for (TPageMenuItem item : {pmSkipImported, pmCancelSkips, pmSkipAll}) items_[item]->SetVisible(true);
    items_[pmColumnHeader]->CaptionContainer().SetText(kAllRowsHeader);
    return columnMenu_;
  }
  if (cell.Y < 0) {
    TIDSColumn* column = CurrentColumnRecord();
    if (!column) return nullptr;
    TIDSColumnKind kind = TIDSColumnKind::NotImported;
    // A kind or class that cannot be read does not suppress the menu; it only hides the entries
    // that depend on it.
    try {
      kind = column->Kind();
    } catch (const std::exception&) {
    }
    TOMType* type = nullptr;
    try {
      type = table->TableClass();
    } catch (const std::exception&) {
    }
    items_[pmResetMeta]->SetVisible(kind != TIDSColumnKind::NotImported);
    items_[pmAssocAttr]->SetVisible(type != nullptr);
    items_[pmCreateRef]->SetVisible(true);
    items_[pmUnique]->SetVisible(true);
    items_[pmColumnHeader]->CaptionContainer().SetText(Format(kColumnMenuHeaderFmt, {column->Name()}));
    return columnMenu_;
  }
  if (row_ < 0) return nullptr;
  if (cell.X > 0) {
    TIDSColumn* column = CurrentColumnRecord();
    if (!column) return nullptr;
    items_[pmSkipValue]->SetVisible(true);
    // The conflict text becomes the caption of the info entry, which stays hidden when the cell
    // has no conflict.
    const std::string info = dialog_->Importer().CellConflictText(*table, row_, column->Number());
    items_[pmRowInfo]->CaptionContainer().SetText(info);
    items_[pmRowInfo]->SetVisible(!info.empty());
    items_[pmRowHeader]->CaptionContainer().SetText(std::string(kCellHeaderPrefix) + column->Name());
    return rowMenu_;
  }
  items_[pmRowHeader]->CaptionContainer().SetText(kRowHeaderCaption);
  for (TPageMenuItem item : {pmRowNormal, pmRowSkip, pmRowOverwrite}) items_[item]->SetVisible(true);
  const TRowState& state = table->RowStateOrDefault(row_);
  // A failed import of this row is explained in the menu through its stored error text, apart from
  // conflicts, which are worked out anew below.
  if (state.Flags() & kRowImportFailed) {
    items_[pmRowError]->CaptionContainer().SetText(state.ErrorDescription());
    items_[pmRowError]->SetVisible(true);
  }
  const TRowConflicts conflicts = dialog_->Importer().RowConflicts(*table, row_);
  if (conflicts.HasConflicts) {
    items_[pmRowInfo]->CaptionContainer().SetText(ConflictItemText(conflicts.Description));
    items_[pmRowInfo]->SetVisible(true);
  }
  return rowMenu_;
}

void TTablePage::ContextPopup(TPoint point) {
  TKxPopupMenu* menu = PreparePopup(point);
  if (!menu) return;
  // PreparePopup works in the grid's client coordinates, while the popup needs screen coordinates.
  const TPoint screen = grid_->ClientPanel().ClientToScreen(point);
  menu->PopupComponent = this;
  menu->Popup(screen.X, screen.Y);
}

void TTablePage::SetRowAction(uint8_t action) {
  // A popup on the header leaves row_ at -1, for which there is no row state to change.
  if (row_ < 0) return;
  Table()->RowState(row_).SetRowAction(action);
  grid_->RefreshRow(row_);
}

void TTablePage::ForEveryRow(const std::function<void(int32_t row)>& f) {
  TIDSTable* table = Table();
  // The row count is read once, before the first call of f.
  for (int32_t r = 0, rows = table->RowCount(); r < rows; ++r) f(r);
}

void TTablePage::RunCommand(TPageMenuItem item) {
  // Changing the task can rebuild the pages, this one included. The scope keeps the page from
  // being freed while the command is still using its members.
  TCommandScope scope(dialog_);
  TIDSTable* table = Table();
  TImportDataScheme& task = dialog_->Task();
  switch (item) {
    case pmRowNormal: SetRowAction(kRowActionCreate); break;
    case pmRowSkip: SetRowAction(kRowActionSkip); break;
    case pmRowOverwrite: SetRowAction(kRowActionOverwrite); break;
    case pmSkipValue: {
      TIDSColumn* column = CurrentColumnRecord();
      if (!column || row_ < 0) return;
      TRowState& state = table->RowState(row_);
      // The exclusive or makes this entry a switch: a second use on the same cell lets the value
      // be imported again.
      state.SetCellFlags(column->Number(), state.CellFlags(column->Number()) ^ kCellSkipValue);
      grid_->RefreshRow(row_);
      break;
    }
    case pmCancelSkips:
      ForEveryRow([&](int32_t r) { table->RowState(r).SetRowAction(kRowActionCreate); });
      task.Changed(true);
      break;
    case pmSkipAll:
      ForEveryRow([&](int32_t r) { table->RowState(r).SetRowAction(kRowActionSkip); });
      task.Changed(true);
      break;
    case pmSkipImported:
      ForEveryRow([&](int32_t r) {
        // A row with a linked object has already been imported; rows without one keep their
        // present action.
        if (table->RowStateOrDefault(r).LinkedObject() != 0) table->RowState(r).SetRowAction(kRowActionSkip);
      });
      task.Changed(true);
      break;
    // Both commands share the loop and differ in the test that passes over cells without a
    // conflict. The flag is set with an or, so repeating the command does not switch it back.
    case pmSkipAllValues:
    case pmSkipAllConflicts: {
      TDataImporter& importer = dialog_->Importer();
      ForEveryRow([&](int32_t r) {
        for (int32_t c : grid_->Data().Columns()) {
          if (item == pmSkipAllConflicts && importer.CellConflictText(*table, r, c).empty()) continue;
          TRowState& state = table->RowState(r);
          state.SetCellFlags(c, state.CellFlags(c) | kCellSkipValue);
        }
      });
      grid_->RefreshAll();
      break;
    }
    case pmResetMeta: {
      TIDSColumn* column = CurrentColumnRecord();
      if (!column || column->Kind() == TIDSColumnKind::NotImported) return;
      // Field 5 holds the attribute address, fields 3 and 4 the referenced table and column. All
      // three are cleared, since either kind of link would keep the column tied to something.
      column->SetAddr(5, nullptr);
      column->SetInt(3, 0);
      column->SetInt(4, 0);
      task.Changed(true);
      break;
    }
    case pmUnique: ToggleUnique(); break;
    case pmAssocAttr: AssociateAttribute(); break;
    case pmCreateRef: CreateReference(); break;
    default: break;
  }
  // These commands alter row states without a full refresh, so the tree mark and the import
  // buttons have to be brought up to date separately.
  switch (item) {
    case pmRowNormal:
    case pmRowSkip:
    case pmRowOverwrite:
    case pmSkipValue:
    case pmSkipAllValues:
    case pmSkipAllConflicts: dialog_->RowStatesChanged(tableNumber_); break;
    default: break;
  }
}

// Keeps at most one unique column in a table: switching one on clears the flag on the others,
// switching it off touches no other column. Key lists are dropped wherever the flag is written, so
// that none built under the old choice remains.
void TTablePage::ToggleUnique() {
  TIDSColumn* column = CurrentColumnRecord();
  if (!column) return;
  TIDSTable* table = Table();
  const bool on = !column->IsUnique();
  column->SetBool(6, on);
  column->FreeKeyList();
  if (on)
    for (int32_t c = 1, count = table->ColumnRecordCount(); c <= count; ++c) {
      TIDSColumn* other = table->ColumnAt(c);
      if (other == column || other->IsEmpty()) continue;
      other->SetBool(6, false);
      other->FreeKeyList();
    }
  dialog_->Task().Changed(true);
}

void TTablePage::AssociateAttribute() {
  TIDSColumn* column = CurrentColumnRecord();
  TIDSTable* table = Table();
  TOMType* type = table->TableClass();
  if (!column || !type) return;
  std::unique_ptr<TOMAttrAddr> chosen;
  // The hook stands in for the selection dialog, and its false answer means cancelled. With
  // neither a hook nor design dialogs nothing is chosen and the column stays as it is.
  if (dialog_->ChooseAttrHook) {
    if (!dialog_->ChooseAttrHook(*table, chosen)) return;
  } else if (IDesignDialogs* dialogs = DesignDialogs()) {
    TSelectEntityRequest request;
    request.RootAddr = &type->GetAddr();
    std::unique_ptr<TOMAddr> address = dialogs->SelectEntity(request);
    auto* attr = dynamic_cast<TOMAttrAddr*>(address.get());
    if (!attr) return;
    // Ownership moves only after the cast has succeeded. On the failed path above, address still
    // owns the object and frees it.
    address.release();
    chosen.reset(attr);
  }
  if (!chosen) return;
  column->SetAddr(5, chosen.get());
  dialog_->Task().Changed(true);
}

// Lets the user point the column at a new lookup table or at a column of an existing one. The
// reference goes into fields 3 and 4, the attribute address is cleared, and the task is told last
// because that may replace this page.
void TTablePage::CreateReference() {
  TIDSColumn* column = CurrentColumnRecord();
  if (!column) return;
  TImportDataScheme& task = dialog_->Task();
  auto* dialog = new TSelectRefDialog(dialog_, &task, tableNumber_);
  struct TFree {
    TSelectRefDialog* d;
    // Frees the dialog on each way out, including a cancelled answer and an exception from
    // AddLookupTable.
    ~TFree() { d->Free(); }
  } freeAtEnd{dialog};
  dialog->MessageHook = dialog_->MessageHook;
  dialog->SetParent(dialog_->Parent());
  dialog->SetPlacement(kplParentCenter);
  const int32_t answer = dialog_->RefDialogHook ? dialog_->RefDialogHook(*dialog) : dialog->ShowModal();
  if (answer != mrOk) return;
  if (dialog->WithNewTable()) {
    // The lookup table is added without a refresh, and shown at once.
    auto callback = std::move(task.OnChange);
    task.OnChange = nullptr;
    int32_t number = 0;
    try {
      number = task.AddLookupTable(*Table(), *column);
    } catch (...) {
      task.OnChange = std::move(callback);
      throw;
    }
    task.OnChange = std::move(callback);
    column->SetInt(3, number);
    // The reference goes to the lookup table's first column.
    column->SetInt(4, 1);
  } else {
    column->SetInt(3, dialog->ResultTable());
    column->SetInt(4, dialog->ResultColumn());
  }
  // A column is either a reference or tied to an attribute, so the old address must go.
  column->SetAddr(5, nullptr);
  UpdateHeaders();
  grid_->RefreshAll();
  task.Changed(true);
}

// ---- TSelectRefDialog

TSelectRefDialog::TSelectRefDialog(TComponent* owner, TImportDataScheme* task, int32_t fromTable)
    : TKxPropDialog(owner), task_(task), fromTable_(fromTable) {
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kSelectRefTitle);
  GetIcon()->SetImageAddr("ref16");
  SetBounds(Left(), Top(), 420, 380);
  TKxLayout* saved = CurrentLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  newTable_ = AddRadioButton(kRefWithNewTable, [this](TObject*) { OptionChanged(); });
  existing_ = AddRadioButton(kRefToExistingTable, [this](TObject*) { OptionChanged(); });
  tree_ = AddTree(false, "", 0);
  tree_->SetHeaderVisible(false);
  tree_->SetHeightSizing(kSizingShare);
  SetCurrentLayout(saved);
  // A null task simply leaves the tree empty. The column's own table and empty records are left
  // out of the choice.
  for (int32_t n = 1; task && n <= task->TableCount(); ++n) {
    if (n == fromTable) continue;
    TIDSTable* table = task->Table(n);
    if (table->IsEmpty()) continue;
    TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "grid", table->Name());
    // Tags carry the real numbers, as skipped entries make row positions differ: if table 1 is
    // empty, the first row may carry 2. A top row's tag is a table number, a child row's tag a
    // column number.
    item->Tag = n;
    for (int32_t c = 1, count = table->ColumnRecordCount(); c <= count; ++c) {
      TIDSColumn* column = table->ColumnAt(c);
      if (column->IsEmpty()) continue;
      TKxTreeItem::CreateWithText(item, "", column->Name())->Tag = c;
    }
  }
  SetButtons(dbOk | dbCancel);
  newTable_->SetChecked(true);
  // Called directly so that the tree is disabled from the start, whether or not SetChecked raises
  // the handler.
  OptionChanged();
}

TSelectRefDialog::~TSelectRefDialog() = default;

bool TSelectRefDialog::WithNewTable() const { return newTable_->Checked(); }

void TSelectRefDialog::OptionChanged() { tree_->SetEnabled(!WithNewTable()); }

// Checks the choice before OK goes through. Only a column row has a parent, so a selected table,
// or no selection, brings up the message and returns without the base call. The results are stored
// before the base class handles the action.
void TSelectRefDialog::ActionExecuted(TKxCustomAction* action) {
  if (action == DialogAction(daOk) && !WithNewTable()) {
    TKxCustomTreeItem* item = tree_->GetSelectedItem();
    if (!item || !item->GetParentItem()) {
      if (MessageHook) MessageHook(kColumnRequired);
      else ShowMessageBox("warning", GetCaption() ? GetCaption()->Text() : std::string(), kColumnRequired, dbOk, this, 0);
      return;
    }
    resultTable_ = static_cast<int32_t>(item->GetParentItem()->Tag);
    resultColumn_ = static_cast<int32_t>(item->Tag);
  }
  TKxPropDialog::ActionExecuted(action);
}

// ---- TKxImportDataDialog

TKxImportDataDialog::TKxImportDataDialog(TComponent* owner, TImportServer& server) : TKxCustomDialog(owner) {
  // The importer is given a raw pointer to this object, so it has to exist first.
  ui_ = std::make_unique<TDialogImportUI>(this);
  importer_ = std::make_unique<TDataImporter>(server, ui_.get());
  task_ = std::make_unique<TImportDataScheme>();
  task_->OnChange = [this](TImportDataScheme&) { Refresh(); };
  fileName_ = kNewSchemeFileName;
  if (TKxTextContainer* caption = GetCaption()) caption->SetText(kImportDialogCaption);
  GetIcon()->SetImageAddr("base::::down2");
  Header()->MaximizeButton()->SetVisible(true);
  SetBounds(Left(), Top(), 800, 600);

  TKxLayout* saved = CurrentLayout();
  TKxLayout* client = ClientLayout();
  client->SetMargin(4);
  client->SetSpacing(4);
  SetCurrentLayout(client);
  toolBar1_ = AddToolBar(kToolBarHorizontal, 0, -1);
  TKxLayout* master = NewSubLayout(lmRow, 0, 4);
  master->SetHeightSizing(kSizingShare);
  TKxLayout* left = NewSubLayout(lmColumn, 0, 2);
  left->SetWidthSizing(kSizingFixed);
  left->SetWidth(260);
  toolBar2_ = AddToolBar(kToolBarHorizontal, 0, -1);
  tree_ = AddControl<TKxTreeImport>();
  tree_->SetHeightSizing(kSizingShare);
  tree_->SetHeaderVisible(false);
  // A plain back pointer, cleared again in the destructor.
  tree_->Dialog = this;
  SetCurrentLayout(master);
  pages_ = AddControl<TKxPageControl>();
  SetCurrentLayout(client);
  SetButtons(dbOk);
  SetCurrentLayout(saved);

  // Must come after the toolbars, which receive the buttons, and before Refresh, which enables and
  // disables the actions.
  MakeActions();
  MakeMenus();
  tree_->OnChange = [this](TObject*) { TreeSelectionChanged(); };
  AssignActiveControl(tree_);
  Refresh();
}

// Callbacks are cut before anything is freed, since removing rows or pages could otherwise call
// back into a dialog that is being destroyed.
TKxImportDataDialog::~TKxImportDataDialog() {
  if (tree_) {
    tree_->OnChange = nullptr;
    tree_->Dialog = nullptr;
  }
  if (task_) task_->OnChange = nullptr;
  // The pages read the task: they go first.
  if (pages_) {
    while (pages_->GetPageCount() > 0) pages_->GetPage(0)->Free();
  }
  // Retired pages have lost their parent, so the loop over the page control does not reach them.
  for (TTablePage* page : retired_) page->Free();
  retired_.clear();
}

// Creates the actions, stores them by number so that later code can enable them, and splits them
// between two toolbars: task files and data above, table and import commands over the tree.
void TKxImportDataDialog::MakeActions() {
  auto make = [this](TComponent* owner, TImportAction which, std::string_view caption, std::string_view image,
                     std::string_view name, TNotifyEvent handler) {
    TKxAction* action = TKxAction::CreateNamedInCategory(owner, name, "", caption, caption, image, std::move(handler));
    actions_[which] = action;
  };
  make(this, iaNewTask, "Новое задание"_cp, "list:new", "New", [this](TObject*) { NewTask(); });
  make(this, iaOpenTask, "Открыть задание"_cp, "fileopen", "Open", [this](TObject*) { RunOpenTask(); });
  // The same name as "Открыть задание": owned by the toolbar so both names can stand.
  make(toolBar1_, iaOpenData, "Открыть данные"_cp, "fileopen::::list", "Open", [this](TObject*) { RunOpenData(); });
  make(this, iaSaveTask, "Сохранить задание"_cp, "filesave", "Save", [this](TObject*) { RunSaveTask(); });
  make(this, iaAddTable, "Добавить таблицу"_cp, "add", "Add", [this](TObject*) { RunAddTable(); });
  make(this, iaDeleteTable, "Удалить таблицу (все связи расцепляются)"_cp, "delete", "Sub", [this](TObject*) {
    if (const int32_t n = SelectedTable()) task_->DeleteTable(n);
  });
  make(this, iaApplyTable, "Импорт таблицы"_cp, "execution", "ApplyTable", [this](TObject*) { ImportSelectedTable(); });
  // The first letter of "Cинхронизация" is the Latin C.
  make(this, iaSyncAll, "C" + std::string("инхронизация"_cp), "apply:::::warning", "SyncAll", [this](TObject*) { Synchronise(); });
  make(this, iaApplyAll, "Полный импорт"_cp, "execution:::::warning", "ApplyAll", [this](TObject*) { ImportAll(); });
  for (TImportAction a : {iaNewTask, iaOpenTask, iaOpenData, iaSaveTask}) toolBar1_->AddActionButton(actions_[a]);
  for (TImportAction a : {iaAddTable, iaDeleteTable, iaApplyTable, iaSyncAll, iaApplyAll})
    toolBar2_->AddActionButton(actions_[a]);
}

// The menu is built once; PrepareTreePopup then changes the header and visibility for the clicked
// table. Its commands work on popupTable_, not on the current tree selection.
void TKxImportDataDialog::MakeMenus() {
  treeMenu_ = new TKxPopupMenu(this);
  auto command = [this](TTreeMenuItem item) { return [this, item](TObject*) { RunTreeCommand(item); }; };
  treeItems_[tmHeader] = TKxMenuItem::CreateHeader(treeMenu_, kTableMenuHeader);
  // "cтрок": its c is Latin.
  treeItems_[tmUniqueView] = TKxMenuItem::CreateWithImageName(
      treeMenu_, command(tmUniqueView), std::string("отображение "_cp) + "c" + std::string("трок таблицы по уникальному списку... Y <-> N"_cp),
      "res>warning");
  treeItems_[tmAssignClass] = TKxMenuItem::CreateWithImageName(treeMenu_, command(tmAssignClass), "Назначить класс"_cp, "classes");
  treeItems_[tmSeparator] = TKxMenuItem::CreateSeparator(treeMenu_);
  treeItems_[tmDelete] = TKxMenuItem::CreateWithImageName(treeMenu_, command(tmDelete), "Удалить"_cp, "delete");
  treeItems_[tmRestore] = TKxMenuItem::CreateWithImageName(treeMenu_, command(tmRestore), "Восстановить"_cp, "new");
}

void TKxImportDataDialog::ShowText(std::string_view text) {
  // With a hook set no box is opened, so nothing waits for an answer.
  if (MessageHook) {
    MessageHook(text);
    return;
  }
  ShowMessageBox("info", kImportDialogCaption, text, dbOk, this, 0);
}

TTablePage* TKxImportDataDialog::PageOf(int32_t tableNumber) const {
  for (int i = 0; i < pages_->GetPageCount(); ++i)
    if (auto* page = dynamic_cast<TTablePage*>(pages_->GetPage(i)); page && page->TableNumber() == tableNumber) return page;
  return nullptr;
}

// Searches by tag because tables with empty records have no row: if table 1 is empty, table 2
// stands at index 0. Null means that the table is not shown.
TKxCustomTreeItem* TKxImportDataDialog::ItemOf(int32_t tableNumber) const {
  for (int32_t i = 0; i < tree_->Items().Count(); ++i)
    if (tree_->Items().GetItem(i)->Tag == tableNumber) return tree_->Items().GetItem(i);
  return nullptr;
}

// Zero means no selection, which cannot clash with a table because they are numbered from 1.
int32_t TKxImportDataDialog::SelectedTable() const {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  return item ? static_cast<int32_t>(item->Tag) : 0;
}

void TKxImportDataDialog::SelectTable(int32_t tableNumber) {
  if (TKxCustomTreeItem* item = ItemOf(tableNumber)) tree_->SelectItem(item);
}

// Rebuilds caption, tree and pages from the task. The order matters: the selection is noted, old
// pages are released or parked, new rows and pages are added, and only then is the selection
// restored. It comes back by position, not by table number.
void TKxImportDataDialog::Refresh() {
  TKxCustomTreeItem* selected = tree_->GetSelectedItem();
  const int32_t index = selected ? selected->GetIndex() : -1;
  const std::string folder = task_->DataFolder().empty() ? std::string(kNoDataFolder) : task_->DataFolder();
  if (TKxTextContainer* caption = GetCaption())
    caption->SetText(Format(kImportCaptionFmt, {ExtractFileNameNoExt(fileName_), kImportDialogCaption, folder}));
  // Pages of the last refresh: a command running on one of them frees it once it has ended.
  if (CommandDepth == 0) {
    // Parked pages can be freed only at depth 0, when no page command is running any more.
    for (TTablePage* page : retired_) page->Free();
    retired_.clear();
  }
  // The pages go: none of their controls may stay the dialog's active control (a grid right-clicked
  // before), or the dialog keeps a control it no longer holds and reads it once the page is freed.
  if (TWinControl* active = ActiveControl(); active && pages_->ContainsControl(active)) AssignActiveControl(tree_);
  tree_->BeginUpdate();
  // Selection and focus are dropped before the rows go, so the tree does not hold on to rows that
  // no longer exist.
  tree_->ClearSelection();
  tree_->FocusItem(nullptr);
  tree_->Items().Clear();
  tree_->EndUpdate();
  pages_->BeginUpdate();
  while (pages_->GetPageCount() > 0) {
    auto* page = static_cast<TTablePage*>(pages_->GetPage(0));
    // Taking the parent away removes the page from the control, which is what ends this loop when
    // the page is parked and not freed.
    page->SetParent(nullptr);
    if (CommandDepth == 0) page->Free();
    else retired_.push_back(page);
  }
  pages_->EndUpdate();
  for (int32_t n = 1; n <= task_->TableCount(); ++n) AddTableToTree(n);
  actions_[iaSyncAll]->SetEnabled(task_->CanSynchronise());
  actions_[iaApplyAll]->SetEnabled(importer_->CanImportAll(*task_));
  // If the last of three rows was selected and two remain, index 2 is out of range and nothing is
  // selected.
  if (index >= 0 && index < tree_->Items().Count()) tree_->SelectItem(tree_->Items().GetItem(index));
  UpdateApplyTable();
}

// Adds a row and its page together, which keeps row index and page index equal;
// TreeSelectionChanged relies on this. A table with an empty record gets neither.
void TKxImportDataDialog::AddTableToTree(int32_t number) {
  TIDSTable* table = task_->Table(number);
  if (table->IsEmpty()) return;
  TKxTreeItem* item = TKxTreeItem::CreateWithText(tree_, "", "");
  item->Tag = number;
  DecorateItem(item);
  auto* page = new TTablePage(this, this, number);
  page->SetParent(pages_);
  page->Tag = reinterpret_cast<intptr_t>(item);
  page->SetupGrid();
}

void TKxImportDataDialog::DecorateItem(TKxCustomTreeItem* item) {
  auto* textItem = dynamic_cast<TKxTreeItem*>(item);
  if (!textItem) return;
  TIDSTable* table = task_->Table(static_cast<int32_t>(item->Tag));
  const TImportItemLook look = TableItemLook(*table, *importer_);
  TKxItemValue& value = textItem->GetItemValue(0);
  // No image but a class means that the class's own icon is wanted. The other looks name their
  // image.
  if (look.Image.empty() && look.Class) {
    value.Image(0).SetImageAddr("");  // a mark drawn before ("warning") goes
    try {
      value.Image(0).SetImage(GetEntityIcon(look.Class));
    } catch (const std::exception& e) {
      // No icon to be had (no image manager): the class shows the generic class image.
      TSysLog::WriteTo(kDataImportChannel, e.what());
      value.Image(0).SetImageAddr("classes");
    }
  } else {
    value.Image(0).SetImageAddr(look.Image);
  }
  value.Text().SetText(look.Text);
  // The new text may differ in length from the old, so the measured size is no longer valid.
  item->InvalidateSize();
  tree_->Invalidate();
}

// The light counterpart of Refresh for changed row states: it redraws one tree row and
// re-evaluates the import buttons, leaving the pages in place.
void TKxImportDataDialog::RowStatesChanged(int32_t tableNumber) {
  if (TKxCustomTreeItem* item = ItemOf(tableNumber)) DecorateItem(item);
  actions_[iaApplyAll]->SetEnabled(importer_->CanImportAll(*task_));
  UpdateApplyTable();
}

void TKxImportDataDialog::TreeSelectionChanged() {
  TKxCustomTreeItem* item = tree_->GetSelectedItem();
  if (item) {
    const int32_t index = item->GetIndex();
    // The row's index doubles as the page index. The range check covers moments when the rows
    // exist but the pages do not match them yet.
    if (index >= 0 && index < pages_->GetPageCount()) {
      pages_->SetTabIndex(index);
      if (auto* page = dynamic_cast<TTablePage*>(pages_->GetPage(index))) page->PageShown();
    }
  }
  UpdateApplyTable();
}

// Importing one table needs a selection, a synchronised task, a table that is not deleted and no
// blocking conflict. The cheaper conditions are tested before the conflicts are worked out.
void TKxImportDataDialog::UpdateApplyTable() {
  bool enabled = false;
  if (const int32_t n = SelectedTable(); n > 0 && task_->Synchronised()) {
    TIDSTable* table = task_->Table(n);
    enabled = !table->Deleted() && !importer_->TableConflicts(*table).Blocking;
  }
  actions_[iaApplyTable]->SetEnabled(enabled);
}

// Remembers the table because the chosen command runs later. A deleted table offers just its
// restoration; a live one offers the other entries. False means there is no row to open a menu
// for.
bool TKxImportDataDialog::PrepareTreePopup(TKxCustomTreeItem* item) {
  if (!item) return false;
  popupTable_ = static_cast<int32_t>(item->Tag);
  TIDSTable* table = task_->Table(popupTable_);
  treeItems_[tmHeader]->CaptionContainer().SetText(Format(kTableMenuHeaderFmt, {table->Name()}));
  const bool deleted = table->Deleted();
  treeItems_[tmUniqueView]->SetVisible(!deleted);
  treeItems_[tmAssignClass]->SetVisible(!deleted);
  treeItems_[tmSeparator]->SetVisible(!deleted);
  treeItems_[tmDelete]->SetVisible(!deleted);
  treeItems_[tmRestore]->SetVisible(deleted);
  return true;
}

void TKxImportDataDialog::TreePopup(TKxCustomTreeItem* item, TPoint screen) {
  if (!PrepareTreePopup(item)) return;
  treeMenu_->PopupComponent = tree_;
  treeMenu_->Popup(screen.X, screen.Y);
}

void TKxImportDataDialog::RunTreeCommand(TTreeMenuItem item) {
  const int32_t n = popupTable_;
  // The number was stored when the menu was prepared, so it is checked again against the present
  // number of tables.
  if (n < 1 || n > task_->TableCount()) return;
  switch (item) {
    case tmDelete: task_->DeleteTable(n); break;
    case tmRestore: task_->RestoreTable(n); break;
    case tmUniqueView: ToggleUniqueView(n); break;
    case tmAssignClass: ChooseClass(n); break;
    default: break;
  }
}

void TKxImportDataDialog::ToggleUniqueView(int32_t tableNumber) {
  TIDSTable* table = task_->Table(tableNumber);
  table->SetShowByUniqueList(!table->ShowByUniqueList());
  // The list of shown rows changes with the flag, so the pages are built anew.
  Refresh();
}

// The hook, or else the address dialog, picks one of the assignable classes. A refused hook, a
// missing dialog service or an answer that is not a type address leaves the table unchanged.
void TKxImportDataDialog::ChooseClass(int32_t tableNumber) {
  const std::vector<TOMType*> offered = AssignableClasses();
  int32_t idt = 0;
  if (ChooseClassHook) {
    if (!ChooseClassHook(offered, idt)) return;
  } else {
    IDesignDialogs* dialogs = DesignDialogs();
    if (!dialogs) return;
    std::vector<const TOMAddr*> addresses;
    for (TOMType* type : offered) addresses.push_back(&type->GetAddr());
    std::unique_ptr<TOMAddr> chosen = dialogs->SelectAddress(kChooseClassTitle, addresses);
    auto* type = dynamic_cast<TOMTypeAddr*>(chosen.get());
    if (!type) return;
    idt = GetOMGlobal().GetTypeIDTByAddr(*type);
  }
  AssignClass(tableNumber, idt);
}

// Checks the number against the assignable classes once more, so a value from a hook or another
// caller, such as 0, has no effect unless it belongs to one of them.
void TKxImportDataDialog::AssignClass(int32_t tableNumber, int32_t idt) {
  const std::vector<TOMType*> offered = AssignableClasses();
  TOMType* type = nullptr;
  for (TOMType* t : offered)
    if (t->Type->IDT == idt) type = t;
  if (!type) return;  // only the user's classes
  TOMTypeAddr address(type->Type->IDT);
  task_->Table(tableNumber)->SetAddr(6, &address);
  if (TKxCustomTreeItem* item = ItemOf(tableNumber)) DecorateItem(item);
  task_->Changed(true);
}

void TKxImportDataDialog::NewTask() {
  task_->OnChange = nullptr;
  task_ = std::make_unique<TImportDataScheme>();
  // The handler belongs to the task object, so a new task needs it set again. The old pages still
  // hold tables of the previous task, which is why the rebuild must follow at once.
  task_->OnChange = [this](TImportDataScheme&) { Refresh(); };
  fileName_ = kNewTaskFileName;
  Refresh();
}

void TKxImportDataDialog::OpenTask(const std::string& fileName) {
  // A file that does not load raises and leaves the task as it was.
  task_->LoadTask(fileName);
  // The data folder is emptied, so data has to be chosen again for the loaded task. The file name
  // is taken over only after a successful load.
  task_->SetDataFolder("");
  fileName_ = fileName;
  Refresh();
}

void TKxImportDataDialog::SaveTask(const std::string& fileName) {
  task_->SaveTask(fileName);
  // Set after the save, so a failed one leaves the caption and the suggested name as they were.
  fileName_ = fileName;
  Refresh();
}

void TKxImportDataDialog::SetDataFolder(const std::string& folder) {
  task_->SetDataFolder(folder);
  task_->Changed(true);
}

void TKxImportDataDialog::AddTables(const std::vector<std::string>& files) {
  for (const std::string& file : files) task_->AddTableFromFile(file);
}

void TKxImportDataDialog::Synchronise() {
  // Synchronising needs data to compare with; without a folder the user gets a message and the
  // task is not touched.
  if (task_->DataFolder().empty()) {
    ShowText(kNoImportData);
    return;
  }
  importer_->Synchronise(*task_);
  Refresh();
}

void TKxImportDataDialog::ImportAll() {
  // The refresh sits in a destructor so that it also runs when the import throws, and the dialog
  // then shows what was done up to that point.
  struct TRefreshAfter {
    TKxImportDataDialog* d;
    ~TRefreshAfter() { d->Refresh(); }
  } refresh{this};
  importer_->ImportAll(*task_);
}

void TKxImportDataDialog::ImportSelectedTable() {
  const int32_t n = SelectedTable();
  if (n == 0) {
    ShowText(kNoTableSelected);
    return;
  }
  importer_->ImportTable(*task_, n);
  // Announces the change even though row results alone were written, so the page and buttons are
  // rebuilt from the new states.
  task_->Changed(true);
}

void TKxImportDataDialog::RunOpenTask() {
  std::string path;
  if (ChooseTaskFile(false, kOpenTaskTitle, kTaskFilter, "sdi", "", path)) OpenTask(path);
}

void TKxImportDataDialog::RunSaveTask() {
  std::string path;
  // The current name is offered as the suggestion, and SaveTask runs only if the user accepts a
  // file.
  if (ChooseTaskFile(true, kSaveTaskTitle, kTaskFilter, "sdi", fileName_, path)) SaveTask(path);
}

void TKxImportDataDialog::RunOpenData() {
  TFileDialogOptions options;
  options.Title = kOpenDataTitle;
  options.Filter = kOpenDataFilter;
  options.DefaultExt = "txt";
  // A folder is chosen here, not a file; its path becomes the task's data folder.
  options.SelectFolder = true;
  if (!task_->DataFolder().empty()) options.InitialFolder = task_->DataFolder();
  std::string path;
  if (ExecuteFileDialog(options, path)) SetDataFolder(path);
}

void TKxImportDataDialog::RunAddTable() {
  TFileDialogOptions options;
  options.Title = kAddTableTitle;
  // The filter comes from the registered drivers, so a further driver class brings its extensions
  // with it.
  options.Filter = TableFileFilter();
  options.MultipleSelection = true;
  options.FileMustExist = true;
  if (!task_->DataFolder().empty()) options.InitialFolder = task_->DataFolder();
  std::vector<std::string> paths;
  if (ExecuteFileDialog(options, paths)) AddTables(paths);
}

}  // namespace kx
