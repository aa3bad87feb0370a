#pragma once
// The data export dialog: where a designer builds an export task (plugins/export_task.h) and runs it.
//
// TKxExportDataDialog ("Экспорт данных", one page "Укажите экспортируемые значения", the button
// "Закрыть") holds a toolbar with the eight actions, the element-name edit, the tree of classes with
// their attributes, the format combo "Формат" (the registered drivers by description, stored as the
// task's driver name), the folder field "каталог экспорта" with its chooser, and a progress bar.
//
// Running: RunExport refuses a task whose driver name no registered driver has before anything is sent,
// then hands the task to ExportCall (the plugin's command 1). While the call runs the server's messages
// come through ServerMessage (or, handed over in a local session, ServerClassStart and ServerRow):
// StartClassTable makes the driver of a class's table, WriteExportRow writes
// a row. A failure there (a text value that breaks a ".txt" row, a damaged message) is kept, the table
// being written is closed whole, the messages that follow are ignored, and RunExport raises it once the
// call has ended. Afterwards, also on failure, the driver is freed and the actions are enabled again.
//
// User-interface thread only; the outward object model must be open.
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/master_dialog.h"
#include "foundation/text.h"
#include "plugins/export_task.h"
#include "plugins/table_drivers.h"

namespace kx {

class TKxComboBox;
class TKxData;
class TKxEdit;
class TKxProgressBar;
class TKxToolBar;
class TKxTree;
class TKxCustomTreeItem;
class TObjMaker;

inline constexpr std::string_view kExportDialogCaption = "Экспорт данных"_cp;
inline constexpr std::string_view kExportPageCaption = "Укажите экспортируемые значения"_cp;
inline constexpr std::string_view kExportCaptionFmt = "%s - Экспорт данных"_cp;
inline constexpr std::string_view kNewExportTaskFileName = "Новое задание.sde"_cp;
inline constexpr std::string_view kExportElementCaption = "Имя элемента для экспорта"_cp;
inline constexpr std::string_view kExportFolderCaption = "каталог экспорта"_cp;
inline constexpr std::string_view kExportFormatCaption = "Формат"_cp;
inline constexpr std::string_view kExportFolderTitle = "Папка для экспорта таблиц"_cp;
inline constexpr std::string_view kOpenExportTaskTitle = "Открытие схемы экспорта данных"_cp;
inline constexpr std::string_view kSaveExportTaskTitle = "Сохранение схемы экспорта данных"_cp;
inline constexpr std::string_view kExportTaskFilter = "Схемы экспорта данных (*.sde)|*.sde|Все файлы (*.*)|*.*"_cp;
inline constexpr std::string_view kAddClassTitle = "Добавление класса"_cp;
inline constexpr std::string_view kAddAttrTitle = "Добавление атрибута"_cp;
inline constexpr std::string_view kClassRequired = "Необходимо указать класс"_cp;
inline constexpr std::string_view kNoClassMessage = "Не было посылки о типе класса"_cp;
// Our own.
inline constexpr std::string_view kUnknownExportDriver =
    "Формат \"%s\" задания экспорта неизвестен; известные форматы: %s"_cp;
inline constexpr std::string_view kExportRowFailed = "Таблица %s, строка %d: %s"_cp;
inline constexpr std::string_view kExportBadRow = "Строка экспорта повреждена: %s"_cp;
inline constexpr std::string_view kExportBadClassMessage = "Сообщение о классе повреждено: %s"_cp;

// The actions in toolbar order.
enum TExportAction : int32_t { eaNew, eaOpen, eaSave, eaAddClass, eaAddAttr, eaAuto, eaDelete, eaStart, eaCount };

// The IDT of the class that owns the attribute the address names: the address's class followed along
// its path; 0 when the model lacks a class or a step.
uint32_t ExportColumnType(const TOMAttrAddr* address);

class TKxExportDataDialog : public TKxMasterDialog {
  KX_CLASS(TKxExportDataDialog, TKxMasterDialog)

 public:
  explicit TKxExportDataDialog(platform::TComponent* owner);
  ~TKxExportDataDialog() override;

  TKxMasterPage* GetNextPage() override;

  TExportDataScheme& Task() { return *task_; }
  const std::string& TaskFileName() const { return fileName_; }
  TKxAction* Action(TExportAction which) const { return actions_[which]; }
  TKxToolBar* ToolBar() const { return toolBar_; }
  TKxTree* Tree() const { return tree_; }
  TKxMasterPage* Page() const { return page_; }
  TKxEdit* ElementEdit() const { return nameEdit_; }
  TKxData* FolderEdit() const { return folderEdit_; }
  TKxComboBox* FormatCombo() const { return formatCombo_; }
  TKxProgressBar* Progress() const { return progress_; }
  TCustomTableDriver* Driver() const { return driver_.get(); }

  // The selected class number (an attribute item's class too) and attribute number; 0 for none.
  int32_t SelectedClass() const;
  int32_t SelectedAttr() const;
  // Selects the class item, or its attribute item when attr is not 0; 0 clears the selection.
  void Select(int32_t classNumber, int32_t attr = 0);

  // Caption, tree, folder field, format and actions again from the task.
  void Refresh();

  // ---- commands (the actions run these; the file and selection dialogs come first)
  void NewTask();
  void OpenTask(const std::string& fileName);
  void SaveTask(const std::string& fileName);
  void AddClass(const TOMTypeAddr& address);
  // Raises kClassRequired unless a class item is selected.
  void AddAttr(const TOMAttrAddr& address);
  void AutoFill();
  void DeleteSelected();
  void SetFolder(const std::string& folder);
  // The format of the registered driver with that description's position (from 0).
  void SetFormat(int32_t index);

  // ---- the export
  void RunExport();
  void StartClassTable(int32_t classNumber);
  // The row record (a container cell, still the caller's), checked as a block from outside first.
  void WriteExportRow(const TCell* row);
  // Commands 2 and 3 during RunExport (see the header comment); ignored at other times.
  void ServerMessage(int32_t command, TObjMaker& request);
  // The same commands handed over in this process (a local session): the class number; the row record
  // made by the server half (MakeTextRowRecord), taken over.
  void ServerClassStart(int32_t classNumber);
  void ServerRow(PCell row);
  bool Running() const { return running_; }

  // Command 1 with the task (the plugin's call; tests run the server half in its place).
  std::function<void(const TExportDataScheme& task)> ExportCall;
  // Choices in place of the selection and folder dialogs (tests): true with the answer.
  std::function<bool(std::unique_ptr<TOMTypeAddr>& chosen)> ChooseClassHook;
  std::function<bool(const TOMTypeAddr& classAddr, std::unique_ptr<TOMAttrAddr>& chosen)> ChooseAttrHook;
  std::function<bool(std::string& folder)> ChooseFolderHook;

 private:
  void MakeActions();
  void SelectionChanged();
  void UpdateActions();
  void ElementEdited();
  void FolderEdited();
  void FormatChosen();
  void RunOpenTask();
  void RunSaveTask();
  void RunAddClass();
  void RunAddAttr();
  void RunChooseFolder();
  void ShowItem(TKxCustomTreeItem* item, const TOMAddr* address, std::string_view fallback, std::string_view image);
  void EndRun();
  // WriteExportRow; the block check only for a record from outside.
  void WriteRow(const TCell* row, bool fromOutside);
  // Runs one server message's handling during RunExport; a failure is kept (see the header comment).
  template <class Handling>
  void HandleServerStep(const Handling& handling);

  // The dialog's own fields first, then the format combo and the run's state.
  std::string fileName_;
  TKxTree* tree_ = nullptr;
  TKxMasterPage* page_ = nullptr;
  std::unique_ptr<TExportDataScheme> task_;
  TKxEdit* nameEdit_ = nullptr;
  TKxData* folderEdit_ = nullptr;
  std::array<TKxAction*, eaCount> actions_{};
  std::unique_ptr<TCustomTableDriver> driver_;
  TKxProgressBar* progress_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxComboBox* formatCombo_ = nullptr;
  bool filling_ = false;
  bool running_ = false;
  int32_t rowNumber_ = 0;
  std::exception_ptr failure_;
};

}  // namespace kx
