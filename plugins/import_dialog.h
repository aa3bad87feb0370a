#pragma once
// The data import dialog: where a designer builds an import task (plugins/import_task.h), points it at
// a folder of data files, assigns classes and attributes, links tables, synchronises, reviews rows and
// conflicts, marks rows and cells to skip and runs the import (plugins/import_sync.h).
//
// TKxImportDataDialog (800 x 600, "Импорт данных") holds two toolbars with the nine actions, the tree of
// tables (TKxTreeImport) and one TTablePage a table, each with its TDataGrid. Every change of the task
// ends with the task's change callback, Refresh, which makes the tree and the pages anew.
//
// Popups: the tree's right button opens the table menu; a context request on a page's grid (a right
// button release; a request at (-1, -1), which carries no mouse position, is ignored) opens the column
// menu (corner and column headers) or the row menu (data cells and row headers) with the items of the
// place shown. The commands of the menus work on the row and column under the last popup.
//
// Errors of the task operations and of the import end the command and go to the application's error
// handling; the dialog's own messages ("нет данных", "таблица не выделена", "Необходимо указать
// колонку") go through MessageHook when set. User-interface thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "controls/kx_action.h"
#include "controls/kx_menu.h"
#include "controls/kx_panel.h"
#include "controls/kx_tree.h"
#include "foundation/text.h"
#include "plugins/import_grid.h"
#include "plugins/import_sync.h"
#include "plugins/import_task.h"

namespace kx {

class TKxImportDataDialog;
class TKxPageControl;
class TKxToolBar;
class TKxProgressBar;
class TKxRadioButton;
class TOMType;

inline constexpr std::string_view kImportDialogCaption = "Импорт данных"_cp;
inline constexpr std::string_view kNewSchemeFileName = "Новая схема.sdi"_cp;
inline constexpr std::string_view kNewTaskFileName = "Новое задание.sdi"_cp;
inline constexpr std::string_view kImportCaptionFmt = "%s - %s / %s";
inline constexpr std::string_view kNoDataFolder = "путь к данным не задан"_cp;
inline constexpr std::string_view kNoImportData = "нет данных"_cp;
inline constexpr std::string_view kNoTableSelected = "таблица не выделена"_cp;
inline constexpr std::string_view kColumnRequired = "Необходимо указать колонку"_cp;
inline constexpr std::string_view kUniqueMark = " <U>";
inline constexpr std::string_view kDataNotOpenMark = " <данные не открыты>"_cp;
inline constexpr std::string_view kSkippedConflictsMark = " [<!>]";
inline constexpr std::string_view kTableMenuHeader = "Таблица"_cp;
inline constexpr std::string_view kTableMenuHeaderFmt = "Таблица \"%s\""_cp;
inline constexpr std::string_view kColumnMenuHeader = "Колонка"_cp;
inline constexpr std::string_view kColumnMenuHeaderFmt = "Колонка \"%s\""_cp;
inline constexpr std::string_view kAllRowsHeader = "Все строки"_cp;
inline constexpr std::string_view kCellHeaderPrefix = "ячейка колонки "_cp;
inline constexpr std::string_view kRowMenuHeader = "Строка"_cp;
inline constexpr std::string_view kRowHeaderCaption = "строка"_cp;
inline constexpr std::string_view kErrorItemCaption = "описание ошибки"_cp;
inline constexpr std::string_view kOpenTaskTitle = "Открытие схемы импорта данных"_cp;
inline constexpr std::string_view kSaveTaskTitle = "Сохранение схемы импорта данных"_cp;
inline constexpr std::string_view kTaskFilter = "Схемы импорта данных (*.sdi)|*.sdi|Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kOpenDataTitle = "Открытие данных для импорта"_cp;
inline constexpr std::string_view kOpenDataFilter = "|Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kAddTableTitle = "Добавление таблицы"_cp;
inline constexpr std::string_view kChooseClassTitle = "выбор класса"_cp;
inline constexpr std::string_view kSelectRefTitle = "Создание ссылки на таблицу"_cp;
inline constexpr std::string_view kRefWithNewTable = "Вместе с ссылкой создать новую таблицу"_cp;
inline constexpr std::string_view kRefToExistingTable = "Использовать существующую таблицу"_cp;
// The first user class; lower IDTs are the standard types.
inline constexpr int32_t kFirstUserIDT = 32;

// The filter of "Добавить таблицу": every registered table driver's extensions.
std::string TableFileFilter();

// How the tree shows a table.
struct TImportItemLook {
  std::string Text;
  std::string Image;        // empty: the class's icon
  TOMType* Class = nullptr;  // the assigned class, when the model has it
};
TImportItemLook TableItemLook(TIDSTable& table, TDataImporter& importer);

// How a column header shows a column: caption and three image slots.
struct TImportHeaderLook {
  std::string Caption;
  std::array<std::string, 3> Images;
};
TImportHeaderLook ColumnHeaderLook(TIDSColumn& column);

// The classes "Назначить класс" offers: IDT 32 or more, not deleted, in IDT order.
std::vector<TOMType*> AssignableClasses();

class TKxTreeImport : public TKxTree {
  KX_CLASS(TKxTreeImport, TKxTree)

 public:
  using TKxTree::TKxTree;
  TKxImportDataDialog* Dialog = nullptr;

 protected:
  // A right button press selects the row under it and opens the dialog's popup there.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
};

// The items of a page's menus.
enum TPageMenuItem : int32_t {
  pmColumnHeader, pmSkipImported, pmCancelSkips, pmSkipAll, pmSkipAllConflicts, pmSkipAllValues,
  pmResetMeta, pmAssocAttr, pmCreateRef, pmUnique,
  pmRowHeader, pmRowNormal, pmRowSkip, pmRowOverwrite, pmRowSeparator, pmRowError, pmSkipValue, pmRowInfo,
  pmCount
};

class TTablePage : public TKxPanel {
  KX_CLASS(TTablePage, TKxPanel)

 public:
  TTablePage(platform::TComponent* owner, TKxImportDataDialog* dialog, int32_t tableNumber);
  ~TTablePage() override;

  TDataGrid* Grid() const { return grid_; }
  int32_t TableNumber() const { return tableNumber_; }
  // The table record, looked up on first use.
  TIDSTable* Table();
  // Columns, widths and headers, then the visible rows.
  void SetupGrid();
  // Headers of every data column from the column records.
  void UpdateHeaders();
  // The first time the page shows, the grid fills again.
  void PageShown();

  // The menu a context request at the grid's client-panel point opens, with the place's items shown
  // and the current column and row set; none at (-1, -1) or outside the cells.
  TKxPopupMenu* PreparePopup(TPoint point);
  // PreparePopup, then the menu at the screen point.
  void ContextPopup(TPoint point);
  TKxPopupMenu* ColumnMenu() const { return columnMenu_; }
  TKxPopupMenu* RowMenu() const { return rowMenu_; }
  TKxMenuItem* Item(TPageMenuItem item) const { return items_[item]; }
  // Grid column (0 the row headers) and data row (-1 the header row) under the last popup.
  int32_t CurrentColumn() const { return column_; }
  int32_t CurrentRow() const { return row_; }
  void SetCurrent(int32_t column, int32_t row) {
    column_ = column;
    row_ = row;
  }
  // The column record under the last popup; none.
  TIDSColumn* CurrentColumnRecord();

  void RunCommand(TPageMenuItem item);

 private:
  void SetRowAction(uint8_t action);
  void ForEveryRow(const std::function<void(int32_t row)>& f);
  void ToggleUnique();
  void CreateReference();
  void AssociateAttribute();

  TDataGrid* grid_ = nullptr;
  TIDSTable* table_ = nullptr;
  TKxPopupMenu* columnMenu_ = nullptr;
  TKxPopupMenu* rowMenu_ = nullptr;
  std::array<TKxMenuItem*, pmCount> items_{};
  int32_t column_ = -1;
  int32_t row_ = -1;
  TKxImportDataDialog* dialog_;
  int32_t tableNumber_;
  TKxProgressBar* progress_ = nullptr;
  bool shown_ = false;
};

// "Создать ссылку": a new lookup table, or a column of another table of the task.
class TSelectRefDialog : public TKxPropDialog {
  KX_CLASS(TSelectRefDialog, TKxPropDialog)

 public:
  TSelectRefDialog(platform::TComponent* owner, TImportDataScheme* task, int32_t fromTable);
  ~TSelectRefDialog() override;

  TKxRadioButton* NewTableOption() const { return newTable_; }
  TKxRadioButton* ExistingTableOption() const { return existing_; }
  TKxTree* Tree() const { return tree_; }
  bool WithNewTable() const;
  // The chosen table and column numbers (0 for none).
  int32_t ResultTable() const { return resultTable_; }
  int32_t ResultColumn() const { return resultColumn_; }
  // The message OK shows when no column is chosen (tests read it).
  std::function<void(std::string_view text)> MessageHook;

  void ActionExecuted(TKxCustomAction* action) override;

 private:
  void OptionChanged();
  TImportDataScheme* task_;
  int32_t fromTable_;
  TKxRadioButton* newTable_ = nullptr;
  TKxRadioButton* existing_ = nullptr;
  TKxTree* tree_ = nullptr;
  int32_t resultTable_ = 0;
  int32_t resultColumn_ = 0;
};

// The actions of the dialog in toolbar order.
enum TImportAction : int32_t {
  iaNewTask, iaOpenTask, iaOpenData, iaSaveTask, iaAddTable, iaDeleteTable, iaApplyTable, iaSyncAll, iaApplyAll,
  iaCount
};

// The items of the tree's menu.
enum TTreeMenuItem : int32_t { tmHeader, tmUniqueView, tmAssignClass, tmSeparator, tmDelete, tmRestore, tmCount };

class TKxImportDataDialog : public TKxCustomDialog {
  KX_CLASS(TKxImportDataDialog, TKxCustomDialog)

 public:
  // The server is the import's way to the database (the plugin's endpoint); it must outlive the dialog.
  TKxImportDataDialog(platform::TComponent* owner, TImportServer& server);
  ~TKxImportDataDialog() override;

  TImportDataScheme& Task() { return *task_; }
  TDataImporter& Importer() { return *importer_; }
  const std::string& TaskFileName() const { return fileName_; }
  TKxAction* Action(TImportAction which) const { return actions_[which]; }
  TKxToolBar* FirstToolBar() const { return toolBar1_; }
  TKxToolBar* SecondToolBar() const { return toolBar2_; }
  TKxTreeImport* Tree() const { return tree_; }
  TKxPageControl* Pages() const { return pages_; }
  TKxPopupMenu* TreeMenu() const { return treeMenu_; }
  TKxMenuItem* TreeItem(TTreeMenuItem item) const { return treeItems_[item]; }
  // The page of the table number; none.
  TTablePage* PageOf(int32_t tableNumber) const;
  // The tree item of the table number; none.
  TKxCustomTreeItem* ItemOf(int32_t tableNumber) const;
  // The number of the selected table; 0.
  int32_t SelectedTable() const;
  void SelectTable(int32_t tableNumber);

  // The dialog's caption and tree again from the task (the task's change callback).
  void Refresh();
  // Decorates the tree item of the table (step 3 of the look).
  void DecorateItem(TKxCustomTreeItem* item);
  // After a row or cell of the table was skipped or taken back (no change of the task, so the
  // synchronisation stands): its tree item and the import actions follow its conflicts at once.
  void RowStatesChanged(int32_t tableNumber);

  // ---- commands (the actions and menus run these)
  void NewTask();
  void OpenTask(const std::string& fileName);
  void SaveTask(const std::string& fileName);
  void SetDataFolder(const std::string& folder);
  // AddTableFromFile for each in order; a file the drivers refuse stops there with its error.
  void AddTables(const std::vector<std::string>& files);
  void Synchronise();
  void ImportAll();
  void ImportSelectedTable();
  void ToggleUniqueView(int32_t tableNumber);
  void AssignClass(int32_t tableNumber, int32_t idt);

  // Prepares the tree menu for the item (header and visibility); false for none.
  bool PrepareTreePopup(TKxCustomTreeItem* item);
  void TreePopup(TKxCustomTreeItem* item, TPoint screen);

  // The dialog's own messages; when unset a message box shows them.
  std::function<void(std::string_view text)> MessageHook;
  void ShowText(std::string_view text);
  // Chooses the class for "Назначить класс" (tests): true with the IDT. Unset: the selection dialog.
  std::function<bool(std::vector<TOMType*> offered, int32_t& idt)> ChooseClassHook;
  // Chooses the attribute for "Ассоциировать с атрибутом" (tests): true with the address.
  std::function<bool(TIDSTable& table, std::unique_ptr<TOMAttrAddr>& address)> ChooseAttrHook;
  // Runs the reference dialog (tests): the answer of ShowModal.
  std::function<int32_t(TSelectRefDialog& dialog)> RefDialogHook;

  // A page command is running: pages retired by a refresh are freed only afterwards.
  int32_t CommandDepth = 0;

 private:
  void MakeActions();
  void MakeMenus();
  void AddTableToTree(int32_t number);
  void TreeSelectionChanged();
  void UpdateApplyTable();
  void RunOpenTask();
  void RunSaveTask();
  void RunOpenData();
  void RunAddTable();
  void RunTreeCommand(TTreeMenuItem item);
  void ChooseClass(int32_t tableNumber);

  std::unique_ptr<TImportUI> ui_;
  std::unique_ptr<TDataImporter> importer_;
  TKxToolBar* toolBar1_ = nullptr;
  TKxToolBar* toolBar2_ = nullptr;
  std::string fileName_;
  std::array<TKxAction*, iaCount> actions_{};
  std::array<TKxMenuItem*, tmCount> treeItems_{};
  std::unique_ptr<TImportDataScheme> task_;
  TKxTreeImport* tree_ = nullptr;
  TKxPageControl* pages_ = nullptr;
  TKxPopupMenu* treeMenu_ = nullptr;
  int32_t popupTable_ = 0;
  std::vector<TTablePage*> retired_;
};

}  // namespace kx
