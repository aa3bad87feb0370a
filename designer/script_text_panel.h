#pragma once
// The script text panel: the script editing control with the script highlighter and the designer's
// script commands (syntax check with the error line marked, help on the script functions at the caret,
// insertion of object-model references, search and replace with our own dialog and prompt).
//
// TSearchReplaceDialog asks for the search and replacement texts and the options byte (kSynSearch*
// bits); its two modes keep their geometry and options apart under the names "ScriptSearchDialog" and
// "ScriptReplaceDialog" ("Opts", a one-byte FLAGS cell).
//
// TFuncHelpPanel lists the functions of every unit of a script context's unit registry ("unitman") with
// their signatures and help texts. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "controls/custom_panel.h"
#include "controls/dialogs.h"
#include "controls/prop_panel.h"
#include "designer/script_highlighter.h"
#include "designer/syn_edit.h"

namespace kx {

class TContext;
class TKxAction;
class TKxCheckBox;
class TKxMemo;
class TKxMessageBox;
class TKxPopupMenu;
class TKxStoredTextComboBox;
class TKxTree;
class TKxPropHostDialog;
class TOMTypeAddr;

inline constexpr std::string_view kInsertAttrCaption = "Вставить путь к значению (атрибут)"_cp;
inline constexpr std::string_view kInsertOutFuncCaption = "Вставить выходной функционал"_cp;
inline constexpr std::string_view kInsertClassCaption = "Вставить класс"_cp;
inline constexpr std::string_view kCheckSyntaxCaption = "Проверить синтаксис"_cp;
inline constexpr std::string_view kFuncHelpCaption = "Помощь по функциям"_cp;
inline constexpr std::string_view kSearchCaption = "Поиск"_cp;
inline constexpr std::string_view kReplaceCaption = "Заменить"_cp;
inline constexpr std::string_view kSearchAgainCaption = "Искать дальше"_cp;
inline constexpr std::string_view kSyntaxCorrectText = "Синтаксис корректен"_cp;
inline constexpr std::string_view kFuncHelpJobId = "FBEE6AD9FFCD4D0DB7A806F16CCF2802";
inline constexpr std::string_view kFuncHelpJobCaption = "Идет поиск подсказки"_cp;
inline constexpr std::string_view kFuncHelpDialogName = "FuncHelpDialog";
inline constexpr std::string_view kReplacePromptCaption = "Замена"_cp;
inline constexpr std::string_view kReplacePromptText = "Что делать?"_cp;
inline constexpr std::string_view kReplacePromptReplace = "Заменить"_cp;
inline constexpr std::string_view kReplacePromptReplaceAll = "Заменить все"_cp;
inline constexpr std::string_view kReplacePromptSkip = "Пропустить"_cp;
inline constexpr std::string_view kReplacePromptCancel = "Отменить"_cp;
// A script error's message followed by where it stands in the text.
inline constexpr std::string_view kScriptPlaceFmt = "%s\r\nСтрока %d, столбец %d"_cp;

// The active line's background: white blended with blue at weight 10 of 256.
platform::TColor ScriptActiveLineColor();

// The word around the caret's character index in the text: from the character before the index, left
// and right while the characters are digits, ":" or bytes above 64.
std::string ScriptWordAt(std::string_view text, int32_t caretIndex);

// The message followed by the line and column (both from 1) of a 1-based character position of the text;
// the message alone for a position of 0 or less.
std::string ScriptMessageWithPlace(const std::string& message, std::string_view text, int32_t position);

class TSearchReplaceDialog : public TKxPropDialog {
  KX_CLASS(TSearchReplaceDialog, TKxPropDialog)

 public:
  explicit TSearchReplaceDialog(platform::TComponent* owner);
  ~TSearchReplaceDialog() override;

  // Set before the first show: the caption, the name (the store section) and the hidden controls.
  void SetReplaceMode(bool replace);
  bool ReplaceMode() const { return replaceMode_; }

  void FirstShow() override;
  void Apply() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

  std::string SearchText, ReplaceText;
  uint8_t Options = 0;

  TKxStoredTextComboBox* SearchCombo() const { return searchCombo_; }
  TKxStoredTextComboBox* ReplaceCombo() const { return replaceCombo_; }
  TKxCheckBox* MatchCaseBox() const { return matchCase_; }
  TKxCheckBox* WholeWordBox() const { return wholeWord_; }
  TKxCheckBox* SelectedOnlyBox() const { return selectedOnly_; }
  TKxCheckBox* ReplaceAllBox() const { return replaceAll_; }
  TKxCheckBox* PromptBox() const { return prompt_; }

 private:
  bool replaceMode_ = false;
  TKxStoredTextComboBox* searchCombo_ = nullptr;
  TKxStoredTextComboBox* replaceCombo_ = nullptr;
  TKxCheckBox* matchCase_ = nullptr;
  TKxCheckBox* wholeWord_ = nullptr;
  TKxCheckBox* selectedOnly_ = nullptr;
  TKxCheckBox* replaceAll_ = nullptr;
  TKxCheckBox* prompt_ = nullptr;
};

class TFuncHelpPanel : public TKxPropPanelCustom {
  KX_CLASS(TFuncHelpPanel, TKxPropPanelCustom)

 public:
  explicit TFuncHelpPanel(platform::TComponent* owner);
  ~TFuncHelpPanel() override;

  void LoadValues() override;
  // Selects the first item (in shown order) one of whose texts contains the word, case ignored; none
  // when nothing matches. The found item's parents are expanded.
  void ShowFunction(std::string_view word);
  void FillTree();

  TContext* ScriptContext = nullptr;  // not owned
  TKxTree* Tree() const { return tree_; }
  TKxMemo* Memo() const { return memo_; }

 private:
  void ShowDescription();
  TKxTree* tree_ = nullptr;
  TKxMemo* memo_ = nullptr;
};

class TScriptTextPanel : public TKxCustomPanel {
  KX_CLASS(TScriptTextPanel, TKxCustomPanel)

 public:
  enum TActionIndex { aiInsertAttr, aiInsertOutFunc, aiInsertClass, aiCheck, aiHelp, aiSearch, aiReplace, aiSearchAgain, aiCount };

  explicit TScriptTextPanel(platform::TComponent* owner);
  ~TScriptTextPanel() override;

  TKxSynEdit& Editor() const { return *editor_; }
  TKxAction* Action(TActionIndex index) const { return actions_[index]; }
  TKxPopupMenu* PopupMenu() const { return popup_; }

  // Takes the address over (the previous one is freed).
  void SetStartClass(std::unique_ptr<TOMTypeAddr> cls);
  const TOMTypeAddr* StartClass() const { return startClass_.get(); }
  TContext* ScriptContext = nullptr;  // not owned

  // A 1-based character position of the text marks its line as the error line and puts the caret
  // there; 0 or less clears the mark.
  void ShowErrorAt(int32_t position);
  int32_t ErrorLine() const { return errorLine_; }  // 1-based; 0 for none

  // ---- the commands
  void CheckSyntax();
  void ShowFunctionHelp();
  void OpenSearch(bool replace);
  void SearchAgain();
  // Puts the text on the clipboard and pastes it at the caret (over the selection).
  void InsertText(std::string_view text);
  TFuncHelpPanel* HelpPanel() const { return helpPanel_; }

  // The search state: the options, search text and replacement text of the last search.
  uint8_t SearchOptions = 0;
  std::string SearchText, ReplaceText;

  // Seams: how the search dialog and the replace prompt are run (tests replace them). The dialog seam
  // gets a dialog set up for its mode and answers whether it ended with OK.
  std::function<bool(TSearchReplaceDialog& dialog)> RunSearchDialog;
  std::function<int32_t(TKxMessageBox& box)> RunPromptBox;
  // The three insert dialogs: each answers the text to insert, empty after Cancel.
  std::function<std::string(TScriptTextPanel& panel)> ChooseAttrPath, ChooseOutFunc, ChooseClass;

  void ExecuteShortCut(uint16_t& key, TShiftState shift) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TSynReplaceAction AskReplace();
  void FocusEditor();
  void EditorKeyDown(uint16_t& key, TShiftState shift);
  void InsertChosen(const std::function<std::string(TScriptTextPanel&)>& choose);

  TKxSynEdit* editor_ = nullptr;
  TSynKxLSyn highlighter_;
  TKxAction* actions_[aiCount] = {};
  TKxPopupMenu* popup_ = nullptr;
  std::unique_ptr<TOMTypeAddr> startClass_;
  int32_t errorLine_ = 0;
  TKxPropHostDialog* helpDialog_ = nullptr;
  TFuncHelpPanel* helpPanel_ = nullptr;
  bool destroying_ = false;
};

}  // namespace kx
