#pragma once
// Synchronising two form configurations by their edit histories.
//
// TFormSyncDialog lists the forms that the source configuration declares, class by class (live classes
// in IDT order, each class's declarations in the store's order), each with the result of comparing its
// histories in the source (first) and the destination (designer/form_copy.h). Results 1..4 are shown only
// while their toggle is on; results 0 (nothing to compare) and 5 (a conflict) always are. A row's copy
// mark starts set for results 2 (new) and 3 (newer). OK copies the marked rows that are shown (a row
// inside a collapsed class row is not) from the source to the destination, in list order, under the long
// job "Копирование форм"; a failure stops there and the forms copied before it stay copied. Forms that
// only the destination holds are not listed.
//
// TFormSyncHistoryDialog shows one form's two histories side by side, entry n of each on row n, with the
// state of the pair.
//
// The dialogs name configurations by GUID and read through the outward model's manager. "Показать форму"
// hands the selected form to OnShowForm (the configurations window opens it through the client session).
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs.h"
#include "designer/form_copy.h"
#include "foundation/text.h"

namespace kx {

class TKxCustomTreeItem;
class TKxPopupMenu;
class TKxTreeItem;

inline constexpr std::string_view kFormSyncCaption = "Синхронизация конфигураций"_cp;
inline constexpr std::string_view kFormSyncImage = "res>apply";
inline constexpr std::string_view kFormSyncSourceColumn = "Источник"_cp;
inline constexpr std::string_view kFormSyncConflictColumn = "Конфликт"_cp;
inline constexpr std::string_view kFormSyncActionColumn = "Действие"_cp;
inline constexpr std::string_view kFormSyncDestColumn = "Получатель"_cp;
inline constexpr std::string_view kFormSyncCompare = "Сравнить истории"_cp;
inline constexpr std::string_view kFormSyncCopy = "Скопировать"_cp;
inline constexpr std::string_view kFormSyncCopyAll = "Скопировать все"_cp;
inline constexpr std::string_view kFormSyncCancelAll = "Отменить все"_cp;
inline constexpr std::string_view kFormSyncShowForm = "Показать форму"_cp;
inline constexpr std::string_view kFormSyncShowEqual = "Показывать совпадающие формы"_cp;
inline constexpr std::string_view kFormSyncShowNew = "Показывать новые форм"_cp;
inline constexpr std::string_view kFormSyncShowNewer = "Показывать обновленные форм"_cp;
inline constexpr std::string_view kFormSyncShowOlder = "Показывать более старые форм"_cp;
inline constexpr std::string_view kFormSyncBuildJob = "CDC4BF6FA798406581FA23E6F655E8B7";
inline constexpr std::string_view kFormSyncBuildCaption = "Построение списка синхронизации"_cp;
inline constexpr std::string_view kFormSyncCopyJob = "CD0A01968CDC480B949AAEF3ECCC0581";
inline constexpr std::string_view kFormCopyJobCaption = "Копирование форм"_cp;
inline constexpr std::string_view kFormSyncMarkImage = "right";
inline constexpr int32_t kFormSyncNameWidth = 150, kFormSyncImageWidth = 40;

inline constexpr std::string_view kFormHistoryCompareCaption = "Сравнение истории формы"_cp;
inline constexpr std::string_view kFormHistoryCompareImage = "equal";
inline constexpr std::string_view kFormHistoryStateColumn = "Состояние"_cp;
inline constexpr int32_t kFormHistoryCompareWidth = 500;
inline constexpr int32_t kFormHistoryEntryWidth = 200, kFormHistoryStateWidth = 100;

// The data of one form row of the synchronisation.
class TFSFormRec : public TObject {
  KX_CLASS(TFSFormRec, TObject)

 public:
  uint8_t Result = 0;  // CompareFormHistories (source, destination)
  bool Marked = false;
  TFormKey Place;
};

// One row of the history comparison: the entries at that position, when the histories reach it.
struct TFSHRec {
  std::optional<TFormHistoryRec> Source;
  std::optional<TFormHistoryRec> Dest;
};

// An entry as the comparison shows it: the general date-time text, the checksum as 8 upper-case
// hexadecimal digits and the user, blank-separated; a missing entry is one blank.
std::string FormHistoryEntryText(const std::optional<TFormHistoryRec>& entry);
// "equal" for two equal entries, "res>cancel" for two that differ, "up2" with only the source's entry,
// "down2_red" with only the destination's; empty with neither.
std::string_view FormHistoryRowImage(const TFSHRec& row);
// The rows of two histories (either may be missing): as many as the longer one has entries.
std::vector<TFSHRec> PairFormHistories(const TFormHistory* source, const TFormHistory* dest);

class TFormSyncDialog : public TKxCustomListDialog {
  KX_CLASS(TFormSyncDialog, TKxCustomListDialog)

 public:
  enum TSyncAction { saCompare, saCopy, saCopyAll, saCancelAll, saShowForm, saCount };

  explicit TFormSyncDialog(platform::TComponent* owner);
  ~TFormSyncDialog() override;

  // The two configurations (GUIDs), set before the dialog shows.
  std::string SourceGUID;
  std::string DestGUID;
  // Opens a form for "Показать форму" (the form in the source configuration).
  std::function<void(const TFormConfAddr&)> OnShowForm;

  // Builds the list under its long job, expands it, focuses the tree.
  void FirstShow() override;
  // Empties the tree and builds it again from the two configurations and the toggles.
  void BuildList();
  // Copies the marked form rows that are shown (see the header comment).
  void Apply() override;

  // The commands.
  void CompareSelected();
  void SwitchSelectedMark();
  // Marks or unmarks every shown form row whose result is the selected row's.
  void MarkAllLikeSelected(bool mark);
  void ShowSelectedForm();
  void UpdateActions();

  TKxAction* Action(TSyncAction which) const { return actions_[which]; }
  // The toggle of result 1..4; none otherwise.
  TKxAction* Toggle(int32_t result) const { return result >= 1 && result <= 4 ? toggles_[result - 1] : nullptr; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // The data of a form row; none for a class row or none.
  static TFSFormRec* FormRec(const TKxCustomTreeItem* item);
  // The form rows in list order (shown or not).
  std::vector<TKxCustomTreeItem*> FormRows();
  // The row of the place; none.
  TKxCustomTreeItem* FindRow(const TFormKey& place);
  // Whether the result shows under the current toggles.
  bool ResultShown(int32_t result) const;

 private:
  TFSFormRec* SelectedRec() const;
  void SetMark(TKxCustomTreeItem* item, bool mark);
  void ShowFormRow(TKxTreeItem& item);
  void ToggleChanged(TKxAction* toggle);

  std::vector<std::unique_ptr<TFSFormRec>> recs_;
  TKxAction* actions_[saCount] = {};
  TKxAction* toggles_[4] = {};
  TKxPopupMenu* popup_ = nullptr;
};

class TFormSyncHistoryDialog : public TKxCustomListDialog {
  KX_CLASS(TFormSyncHistoryDialog, TKxCustomListDialog)

 public:
  explicit TFormSyncHistoryDialog(platform::TComponent* owner);
  ~TFormSyncHistoryDialog() override;

  std::string SourceGUID;
  std::string DestGUID;
  TFormKey Place;

  // Reads both histories and fills the rows.
  void FirstShow() override;
  void Fill();
};

}  // namespace kx
