#pragma once
// The windows of the form configuration tools (res_conf_plugin.h):
//   TResConfDialog     "Конфигурации форм": the configuration tree (the current one marked "res>ok"), a
//                      toolbar and a popup menu with six commands (create, properties, synchronise, group
//                      copy, delete, set current); it keeps the properties dialogs it opened.
//   TConfProps         a configuration's properties: its name, whether it has a file of its own, packing
//                      its store, and the list of its own forms with show, history, copy and delete.
//   TConfSelectDialog  "Выбор конфигурации": chooses a configuration other than the current one.
//   TFormHistoryDialog "История изменения формы": the history entries of one form in one configuration.
// The synchronisation and group copy windows are opened through ResConfWindows(), which their units
// install. Errors of the commands go to the application's error display; a command that fails half way
// keeps what it did before the failure. User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "designdialogs/form_pickers.h"
#include "designer/form_copy.h"
#include "foundation/text.h"
#include "objmodel/form_conf.h"

namespace kx {

class TKxButton;
class TKxCheckBox;
class TKxEdit;
class TKxPopupMenu;
class TOMFormAddr;

inline constexpr std::string_view kResConfCreateCaption = "Создать конфигурацию"_cp;
inline constexpr std::string_view kResConfEditCaption = "Редактировать свойства конфигурации"_cp;
inline constexpr std::string_view kResConfSyncCaption = "Синхронизировать с другой конфигурацией"_cp;
inline constexpr std::string_view kResConfGroupCopyCaption = "Групповое копирование форм"_cp;
inline constexpr std::string_view kResConfDeleteCaption = "Удалить конфигурацию"_cp;
inline constexpr std::string_view kResConfSetCurrentCaption = "Установить текущую конфигурацию"_cp;
inline constexpr std::string_view kNewConfName = "Новая конфигурация"_cp;
inline constexpr std::string_view kDeleteConfCaption = "Удаление конфигурации"_cp;
inline constexpr std::string_view kDeleteConfQuestion = "Действительно хотите удалить конфигурацию\n\r со всеми ее формами?"_cp;
inline constexpr std::string_view kChangeConfCaption = "Смена конфигурации"_cp;
inline constexpr std::string_view kChangeConfQuestion = "Сейчас произойдет перезагрузка рабочего стола.\r\nПродолжить ?"_cp;
inline constexpr std::string_view kNoDesktopToShow = "Не найдено ни одного рабочего стола для показа"_cp;
inline constexpr std::string_view kCopyToActiveConf =
    "Нельзя копировать формы в активную конфигурацию. \r\nСперва переключитесь на другую конфигурацию."_cp;

inline constexpr std::string_view kConfNameCaption = "Название"_cp;
inline constexpr std::string_view kConfExternalCaption = "Внешняя конфигурация (файл в \\(Designer)Forms)"_cp;
inline constexpr std::string_view kConfPackCaption = "Упаковать хранилище"_cp;
inline constexpr std::string_view kConfFormsCaption = "Формы в этой конфигурации"_cp;
inline constexpr std::string_view kShowFormCaption = "Показать форму"_cp;
inline constexpr std::string_view kFormHistoryCommand = "История редакции формы"_cp;
inline constexpr std::string_view kCopyFormsCaption = "Скопировать формы в конфигурацию"_cp;
inline constexpr std::string_view kDeleteFormsCaption = "Удалить формы из конфигурации"_cp;
inline constexpr std::string_view kFormNotInActiveConf = "Форма не найдена в активной конфигурации"_cp;
inline constexpr std::string_view kCopyFormsJob = "1905B0F335534315B36CA33412FAEC79";
inline constexpr std::string_view kCopyFormsJobCaption = "Копирование форм"_cp;
inline constexpr std::string_view kCopyCaption = "Копирование"_cp;
inline constexpr std::string_view kCopyOlderQuestion = "Копируемая форма \"%s\" старее. Перезаписать?"_cp;
inline constexpr std::string_view kCopyConflictQuestion = "Копируемая форма \"%s\" конфликтует с существующей. Перезаписать?"_cp;
inline constexpr std::string_view kFormsCopiedNotice = "Скопировано %d форм в конфигурацию \"%s\""_cp;
inline constexpr std::string_view kDeleteFormsQuestion = "Удаляется %d форм(а). Продолжить?"_cp;
inline constexpr std::string_view kDeleteFormsJob = "E2A37FFD867C4CBFB46C34CCC130041B";
inline constexpr std::string_view kDeleteFormsJobCaption = "Удаление форм"_cp;
inline constexpr std::string_view kFormsDeletedNotice = "Удалено %d форм"_cp;
inline constexpr std::string_view kStoreShrankNotice = "Размер уменьшился на %2.2f Кб"_cp;
inline constexpr std::string_view kConfSelectCaption = "Выбор конфигурации"_cp;
inline constexpr std::string_view kFormHistoryCaption = "История изменения формы"_cp;
inline constexpr std::string_view kHistoryDateColumn = "Дата"_cp;
inline constexpr std::string_view kHistoryAuthorColumn = "Автор"_cp;

// The windows other units open from the configurations window; empty members do nothing.
struct TResConfWindows {
  // The synchronisation window with the source and destination configurations, without waiting.
  std::function<void(TFRConfiguration& source, TFRConfiguration& dest)> OpenSync;
  // The group copy window, without waiting.
  std::function<void()> OpenGroupCopy;
  // A configuration other than the current one chosen in the selection dialog (modal); none when
  // cancelled. Empty: TConfSelectDialog.
  std::function<TFRConfiguration*()> ChooseConf;
  // The properties dialog of a new configuration run modally: true for OK. Empty: ShowModal.
  std::function<bool(class TConfProps&)> RunNewConf;
};
TResConfWindows& ResConfWindows();
TFRConfiguration* ChooseOtherConf();

// The desktop to show after the current configuration changed: the remembered form when the outward
// model still has it, else the superclass's first form not marked deleted of the remembered type (view
// 1), else of type 3, else of type 4 (view 1). Raises "Не найдено ни одного рабочего стола для показа".
std::unique_ptr<TOMFormAddr> FindDesktopToShow(const TOMFormAddr* remembered, uint8_t rememberedType);
// The file size (bytes) of the configuration's container; 0 when it has none.
int64_t ConfStoreFileSize(TFRConfiguration& conf);

class TConfProps;

class TResConfDialog : public TKxCustomDialog {
  KX_CLASS(TResConfDialog, TKxCustomDialog)

 public:
  enum TCommand { rcCreate, rcEdit, rcSync, rcGroupCopy, rcDelete, rcSetCurrent, rcCount };

  explicit TResConfDialog(platform::TComponent* owner);
  ~TResConfDialog() override;
  // Fills the tree from the base configuration down, selects the first item and expands all.
  void FirstShow() override;

  TFormConfsTree* Tree() const { return tree_; }
  TKxAction* Command(TCommand command) const { return commands_[command]; }
  TFRConfiguration* SelectedConf() const;
  void SelectConf(const TFRConfiguration* conf);
  // Each command's enabled rule for the selected configuration.
  void UpdateCommands();
  // Every item's text and marker again.
  void RefreshItems();
  const std::vector<TConfProps*>& PropsDialogs() const { return props_; }

  void CreateConf();
  void EditConf();
  void Synchronise();
  void GroupCopy();
  void DeleteConf();
  void SetCurrent();

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TFormConfsTree* tree_ = nullptr;
  TKxToolBar* toolBar_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxAction* commands_[rcCount] = {};
  std::vector<TConfProps*> props_;  // free notification
};

class TConfProps : public TKxPropDialog {
  KX_CLASS(TConfProps, TKxPropDialog)

 public:
  enum TCommand { cpShow, cpHistory, cpCopy, cpDelete, cpCount };

  explicit TConfProps(platform::TComponent* owner);
  ~TConfProps() override;

  // An existing configuration (not owned).
  void SetConf(TFRConfiguration* conf);
  // A new configuration the dialog owns until Apply gives it to the manager.
  void SetNewConf(std::unique_ptr<TFRConfiguration> conf);
  TFRConfiguration* Conf() const { return conf_; }
  bool IsNew() const { return newConf_ != nullptr; }
  // The configuration the manager took over on Apply of a new one; none before.
  TFRConfiguration* Added() const { return added_; }

  void FirstShow() override;
  // See the Apply rules in the header comment of the .cpp.
  void Apply() override;
  // A shown (not modal) dialog goes once OK or Cancel ran.
  void ModalResultChanging(int32_t& newResult) override;

  // The form rows (classes in IDT order, forms as the store lists them).
  void FillForms();
  // The selected form rows' addresses, in selection order.
  std::vector<TFormConfAddr*> SelectedForms() const;
  void UpdateCommands();
  void ShowForm();
  void ShowHistory();
  void CopyForms();
  void DeleteForms();
  void PackStore();

  TKxEdit* NameEdit() const { return name_; }
  TKxCheckBox* ExternalBox() const { return external_; }
  TKxButton* PackButton() const { return pack_; }
  TKxTree* FormsTree() const { return forms_; }
  TKxAction* Command(TCommand command) const { return commands_[command]; }

 private:
  TFRConfiguration* conf_ = nullptr;
  std::unique_ptr<TFRConfiguration> newConf_;
  TFRConfiguration* added_ = nullptr;
  TKxEdit* name_ = nullptr;
  TKxCheckBox* external_ = nullptr;
  TKxButton* pack_ = nullptr;
  TKxTree* forms_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxAction* commands_[cpCount] = {};
  std::vector<std::unique_ptr<TFormConfAddr>> rows_;  // the form rows' data
};

class TConfSelectDialog : public TKxPropDialog {
  KX_CLASS(TConfSelectDialog, TKxPropDialog)

 public:
  explicit TConfSelectDialog(platform::TComponent* owner);
  ~TConfSelectDialog() override;
  void FirstShow() override;
  TFormConfsTree* Tree() const { return tree_; }
  TFRConfiguration* SelectedConf() const;
  // OK is enabled only while a configuration other than the current one is selected.
  void UpdateOk();

 private:
  TFormConfsTree* tree_ = nullptr;
};

class TFormHistoryDialog : public TKxCustomListDialog {
  KX_CLASS(TFormHistoryDialog, TKxCustomListDialog)

 public:
  explicit TFormHistoryDialog(platform::TComponent* owner);
  ~TFormHistoryDialog() override;
  void FirstShow() override;
  // The rows of the form's history (date and time, user), in stored order.
  void FillHistory();

  std::unique_ptr<TFormConfAddr> Form;
};

}  // namespace kx
