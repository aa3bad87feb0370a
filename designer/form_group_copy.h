#pragma once
// The group copy of forms: a two-page wizard that copies a chosen set of forms, as the current
// configuration shows them, into another configuration.
//
// Page 1 lists every live class (IDT order) with its forms as the outward model lists them (own and
// inherited); a form row holds a copy of the form's address and a copy mark. Rows are marked by hand, by
// the dependency analysis of the selected form, or, while "Запись открываемых форм" is on, by opening
// forms in the session. Page 2 chooses the destination configuration. Finish copies the marked rows that
// are shown (a row inside a collapsed class row is not), each from the configuration that holds the
// form's declaration, asking before overwriting an older or a conflicting destination form and passing
// over an equal one; a failure stops there and the forms copied before it stay copied. Closing with
// marked rows asks first, unless Finish has run.
//
// The dependencies of a form (CollectFormDependencies): the form's defining form, its ancestor form, the
// forms with the same GUID that the direct descendant classes redefine (an inheriting descendant adds
// nothing and ends the walk there), and every form that a valid form address in the defining form's
// resource names; each again with its dependencies, each once. The analysis always also takes the forms
// that the default form slots of every class lead to.
//
// User-interface thread only; the outward model and its forms manager must be open.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/master_dialog.h"
#include "designer/form_copy.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TConfSelectMasterPage;
class TKxCustomTreeItem;
class TKxImagePanel;
class TKxPopupMenu;
class TKxTree;
class TKxTreeItem;
class TOMForm;
class TSignal;
class TSignalConnections;

inline constexpr std::string_view kGroupCopyCaption = "Групповое копирование форм"_cp;
inline constexpr std::string_view kGroupCopyImage = "editcopy";
inline constexpr int32_t kGroupCopyWidth = 800, kGroupCopyHeight = 600;
inline constexpr std::string_view kGroupCopyFormsPage = "Выберите формы, подлежащие копированию в конфигурацию"_cp;
inline constexpr std::string_view kGroupCopyFormsPageImage = "forms";
inline constexpr std::string_view kGroupCopyDestPageImage = "down2";
inline constexpr std::string_view kGroupCopyFormColumn = "Форма"_cp;
inline constexpr std::string_view kGroupCopyMarkColumn = "Копировать"_cp;
inline constexpr int32_t kGroupCopyFormWidth = 400, kGroupCopyMarkWidth = 100;
inline constexpr std::string_view kGroupCopyInherited = " (унаследована)"_cp;
inline constexpr std::string_view kGroupCopyOverridden = " (переопределена)"_cp;
inline constexpr std::string_view kGroupCopyMarkImage = "res>ok";
inline constexpr std::string_view kGroupCopyStatusFmt = "Выделено %d форм(а)"_cp;
inline constexpr std::string_view kGroupCopyStatusNone = "Ничего не выделено"_cp;
inline constexpr std::string_view kGroupCopyMark = "Пометить на копирование"_cp;
inline constexpr std::string_view kGroupCopyUnmark = "Снять пометку"_cp;
inline constexpr std::string_view kGroupCopyDepends = "Пометить формы, которые используются этой формой"_cp;
inline constexpr std::string_view kGroupCopyRecord = "Запись открываемых форм"_cp;
inline constexpr std::string_view kGroupCopyFillJob = "5FBFBC28EB49481397B974E8BE6F3897";
inline constexpr std::string_view kGroupCopyFillCaption = "Подготовка списка"_cp;
inline constexpr std::string_view kGroupCopyDependsJob = "575792A764A94C48A6242E66FEE47021";
inline constexpr std::string_view kGroupCopyDependsCaption = "Анализ зависимостей между формами"_cp;
inline constexpr std::string_view kGroupCopyCloseCaption = "Закрытие формы"_cp;
inline constexpr std::string_view kGroupCopyCloseQuestion = "Есть выделенные формы. Продолжить?"_cp;

// The copy of forms with its questions (shared with the configuration's own copy command).
inline constexpr std::string_view kGroupCopyJob = "1905B0F335534315B36CA33412FAEC79";
inline constexpr std::string_view kGroupCopyJobCaption = "Копирование форм"_cp;
inline constexpr std::string_view kGroupCopyQuestionCaption = "Копирование"_cp;
inline constexpr std::string_view kGroupCopyOlderQuestion = "Копируемая форма \"%s\" старее. Перезаписать?"_cp;
inline constexpr std::string_view kGroupCopyConflictQuestion =
    "Копируемая форма \"%s\" конфликтует с существующей. Перезаписать?"_cp;
inline constexpr std::string_view kGroupCopyNotice = "Скопировано %d форм в конфигурацию \"%s\""_cp;

// A yes-or-no question: caption, text; true for yes.
using TFormCopyAsk = std::function<bool(std::string_view caption, std::string_view text)>;

// Copies each form (its place in the configuration given with it) to the destination under the long job
// "Копирование форм": an older destination form (result 4) or a conflicting one (5) is overwritten only
// when the question is answered yes, an equal one (1) is passed over, any other is copied; the job's
// progress is the form's position (0-based). Answers the number copied.
int32_t CopyFormsWithQuestions(const std::vector<TFormConfAddr>& forms, std::string_view destGUID,
                               const TFormCopyAsk& ask);

// Appends the form's defining form and everything it depends on (see the header comment) to the list,
// each address once. None does nothing.
void AddFormWithDependencies(TOMForm* form, std::vector<TOMFormAddr>& list);
// The forms of the default slots 0..3 of every live class with their dependencies, then the selected
// form's.
std::vector<TOMFormAddr> CollectFormDependencies(TOMForm* selected);

class TFormSelectionDialog : public TKxMasterDialog {
  KX_CLASS(TFormSelectionDialog, TKxMasterDialog)

 public:
  enum TSelectAction { gaMark, gaUnmark, gaDepends, gaRecord, gaCount };

  explicit TFormSelectionDialog(platform::TComponent* owner);
  ~TFormSelectionDialog() override;

  // Page 1, page 2, then none.
  TKxMasterPage* GetNextPage() override;
  // Finish is enabled only on the destination page.
  void PageChanged() override;
  // Fills the form tree under its long job, then shows the first page.
  void FirstShow() override;
  // Finish: copies the marked shown rows into the chosen configuration and shows the count.
  void Apply() override;
  // Closing and Cancel ask while marked rows are shown.
  void CloseQuery(bool& canClose) override;
  void ModalResultChanging(int32_t& newResult) override;
  // True when nothing marked is shown, Finish has run, or the question was answered yes (asked once).
  bool ConfirmClose();

  // Listens to the form-opened signal of the session (its parameter a TFormLoadParams*) for recording;
  // none stops listening.
  void ListenToFormsOpened(TSignal* signal);
  // The handler of that signal.
  void FormOpened(platform::TComponent* sender, void* parameter);

  void FillTree();
  // The commands.
  void MarkSelected(bool mark);
  void MarkDependencies();
  void UpdateStatus();
  void UpdateActions();
  // The marked form rows that are shown.
  int32_t MarkedShownCount();

  TKxAction* Action(TSelectAction which) const { return actions_[which]; }
  TKxTree* FormTree() const { return tree_; }
  TKxImagePanel* StatusLine() const { return status_; }
  TKxMasterPage* FormsPage() const { return formsPage_; }
  TConfSelectMasterPage* DestPage() const { return destPage_; }
  TKxPopupMenu* PopupMenu() const { return popup_; }
  // The form address of a form row; none for a class row.
  static const TOMFormAddr* RowAddr(const TKxCustomTreeItem* item);
  static bool RowMarked(const TKxCustomTreeItem* item);
  // The form row bound to the address; none.
  TKxCustomTreeItem* FindRow(const TOMFormAddr& address);
  void SetMark(TKxCustomTreeItem* item, bool mark);

  // Asks the copy and closing questions (a modal yes-or-no box by default).
  TFormCopyAsk Ask;
  // The number of forms the last Finish copied.
  int32_t LastCopied = 0;

 private:
  TKxMasterPage* formsPage_ = nullptr;
  TConfSelectMasterPage* destPage_ = nullptr;
  TKxTree* tree_ = nullptr;
  TKxImagePanel* status_ = nullptr;
  TKxPopupMenu* popup_ = nullptr;
  TKxAction* actions_[gaCount] = {};
  TSignalConnections* connections_ = nullptr;
  bool finished_ = false;
  bool closeConfirmed_ = false;
};

}  // namespace kx
