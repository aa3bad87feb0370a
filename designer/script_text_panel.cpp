/*
 * Hosts the script editor with syntax check, insertion of model references, search and replace,
 * and function help. One table of actions, built in the panel's constructor, serves the shortcuts
 * and the popup menu. A failed check passes its position to ShowErrorAt, which sets errorLine_;
 * the line colour handler reads it, and the next key or left click clears it. Search texts live in
 * the panel, go into a new dialog each time and come back with the options after OK. The help
 * dialog stays open, and Notification drops the pointers to it when it goes.
 */
#include "designer/script_text_panel.h"

#include <algorithm>

#include "controls/check_box.h"
#include "designer/script_insert_dialogs.h"
#include "controls/combo_box.h"
#include "controls/desktop.h"
#include "controls/form_builder.h"
#include "controls/kx_action.h"
#include "controls/kx_form.h"
#include "controls/kx_memo.h"
#include "controls/kx_menu.h"
#include "controls/kx_spacer.h"
#include "controls/kx_tree.h"
#include "controls/layout.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/format.h"
#include "foundation/job_manager.h"
#include "objmodel/om_addresses.h"
#include "platform/color.h"
#include "platform/ui/messages.h"
#include "script/function_parser.h"
#include "script_runtime/script_context.h"
#include "script_runtime/script_functions.h"

namespace kx {

using namespace platform;

namespace {

constexpr std::string_view kSearchDialogName = "ScriptSearchDialog";
constexpr std::string_view kReplaceDialogName = "ScriptReplaceDialog";
constexpr std::string_view kOptsValue = "Opts";
constexpr std::string_view kSearchPatternKey = "SearchPattern";
constexpr std::string_view kReplacePatternKey = "ReplacePattern";
constexpr std::string_view kSearchTextCaption = "Текст для поиска"_cp;
constexpr std::string_view kReplaceTextCaption = "Текст для замены"_cp;
constexpr std::string_view kMatchCaseCaption = "Не игнорировать регистр"_cp;
constexpr std::string_view kWholeWordCaption = "Слова целиком"_cp;
constexpr std::string_view kSelectedOnlyCaption = "Искать в выделении"_cp;
constexpr std::string_view kReplaceAllCaption = "Заменить все"_cp;
constexpr std::string_view kPromptCaption = "Подтверждение замены"_cp;
constexpr std::string_view kHelpPanelCaption = "Доступные функции языка"_cp;
constexpr std::string_view kHelpColumnCaption = "Модуль::Функция"_cp;
constexpr std::string_view kHelpMemoCaption = "Описание"_cp;

// Runs an insertion dialog in the parent of the panel's form, anchored at the action, with a copy of the
// start class; answers the text to insert, empty after Cancel. The dialog is freed in both cases.
template <class TDialog>
std::string RunInsertDialog(TScriptTextPanel& panel, TKxAction* anchor) {
  auto* dialog = new TDialog(nullptr);
  // Freeing in a destructor covers an exception from Execute as well. InsertText builds the
  // returned string before the destructor runs, while the dialog still exists.
  struct TFree {
    TDialog* Dialog;
    ~TFree() { Dialog->Free(); }
  } freeDialog{dialog};
  TKxCustomPanel* form = FindParentForm(&panel);
  dialog->SetParent(form && form->Parent() ? form->Parent() : (form ? form : panel.Parent()));
  dialog->SetPlacementAnchor(anchor);
  dialog->SetStartClass(panel.StartClass() ? std::make_unique<TOMTypeAddr>(*panel.StartClass()) : nullptr);
  if (!dialog->Execute()) return {};
  return dialog->InsertText();
}

// Besides digits this takes ':' so that "unit::function" is one word, and every byte above 64: the
// letters, '_', '[' and '{', but also the upper half, where Windows-1251 has its Cyrillic letters.
bool IsHelpWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || c == ':' || u > 64;
}

}  // namespace

TColor ScriptActiveLineColor() { return BlendColors(clWhite, clBlue, 10); }

std::string ScriptMessageWithPlace(const std::string& message, std::string_view text, int32_t position) {
  // Positions count from 1, so zero or less means that the place is not known and the message goes
  // out unchanged.
  if (position <= 0) return message;
  int32_t column = 0, row = 0;
  ScriptTextPlace(text, position, column, row);
  return Format(kScriptPlaceFmt, {message, row, column + 1});
}

std::string ScriptWordAt(std::string_view text, int32_t caretIndex) {
  const auto size = static_cast<int32_t>(text.size());
  // The character to the left of the caret decides. In "a Str::Pos(" with the caret at 5, i is 4
  // ('r'); the word grows left to 2 and right to 9 and gives "Str::Pos". At 0, or at 11 just after
  // the bracket, the answer is empty.
  const int32_t i = std::clamp(caretIndex, 0, size) - 1;
  if (i < 0 || !IsHelpWordChar(text[static_cast<size_t>(i)])) return {};
  int32_t a = i, b = i;
  while (a > 0 && IsHelpWordChar(text[static_cast<size_t>(a - 1)])) --a;
  while (b + 1 < size && IsHelpWordChar(text[static_cast<size_t>(b + 1)])) ++b;
  return std::string(text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a + 1)));
}

// ---- the search and replace dialog

TSearchReplaceDialog::TSearchReplaceDialog(TComponent* owner) : TKxPropDialog(owner) {
  KeepState = true;
  SetButtons(dbOk | dbCancel);
  SetEnterRunsOk(true);  // Enter in a text answers OK; an open history list keeps its Enter
  GetIcon()->SetImageAddr("view");
  PushLayout();
  NewLayout(ClientPanel(), lmColumn, 10, 6);
  searchCombo_ = AddCaptionedControl<TKxStoredTextComboBox>(kSearchTextCaption, ckAbove);
  searchCombo_->StoreName = std::string(kSearchPatternKey);
  replaceCombo_ = AddCaptionedControl<TKxStoredTextComboBox>(kReplaceTextCaption, ckAbove);
  replaceCombo_->StoreName = std::string(kReplacePatternKey);
  PushLayout();
  NewSubLayout(lmRow, 0, 10);
  PushLayout();
  NewSubLayout(lmColumn, 0, 4);
  matchCase_ = AddCheckBox(kMatchCaseCaption, nullptr);
  wholeWord_ = AddCheckBox(kWholeWordCaption, nullptr);
  PopLayout();
  PushLayout();
  NewSubLayout(lmColumn, 0, 4);
  selectedOnly_ = AddCheckBox(kSelectedOnlyCaption, nullptr);
  replaceAll_ = AddCheckBox(kReplaceAllCaption, nullptr);
  prompt_ = AddCheckBox(kPromptCaption, nullptr);
  PopLayout();
  PopLayout();
  PopLayout();
  // Comes last because it shows or hides controls that must exist by now; it also gives the dialog
  // its name.
  SetReplaceMode(false);
}

TSearchReplaceDialog::~TSearchReplaceDialog() = default;

void TSearchReplaceDialog::SetReplaceMode(bool replace) {
  replaceMode_ = replace;
  GetCaption()->SetText(replace ? kReplacePromptCaption : kSearchCaption);
  SetName(replace ? kReplaceDialogName : kSearchDialogName);
  replaceCombo_->SetVisible(replace);
  if (TKxImagePanel* label = GetCaptionLabel(replaceCombo_)) label->SetVisible(replace);
  replaceAll_->SetVisible(replace);
  prompt_->SetVisible(replace);
}

void TSearchReplaceDialog::FirstShow() {
  TKxPropDialog::FirstShow();  // the stored state, "Opts" among it
  for (TKxStoredTextComboBox* combo : {searchCombo_, replaceCombo_}) {
    combo->Clear();
    try {
      LoadComboTexts(*combo);
    } catch (const std::exception&) {
      // A damaged history is left out: the dialog still searches, and the next OK writes a sound one.
      combo->Clear();
    }
  }
  // Set after the histories are loaded, so that loading cannot replace the texts handed in by the
  // caller.
  searchCombo_->Text().SetText(SearchText);
  replaceCombo_->Text().SetText(ReplaceText);
  matchCase_->SetChecked(Options & kSynSearchMatchCase);
  wholeWord_->SetChecked(Options & kSynSearchWholeWord);
  selectedOnly_->SetChecked(Options & kSynSearchSelectedOnly);
  replaceAll_->SetChecked(Options & kSynSearchReplaceAll);
  prompt_->SetChecked(Options & kSynSearchPrompt);
  // Named before the dialog shows (it cannot take the focus yet): the first show focuses it.
  AssignActiveControl(searchCombo_);
}

void TSearchReplaceDialog::Apply() {
  SearchText = searchCombo_->GetText();
  ReplaceText = replaceCombo_->GetText();
  for (auto [combo, text] : {std::pair{searchCombo_, &SearchText}, std::pair{replaceCombo_, &ReplaceText}}) {
    // A new text goes to the front: history b, a plus c is first b, a, c, and the move of index 2
    // to 0 makes it c, b, a. A text already in the list keeps its place, and an empty one is not
    // added.
    if (!text->empty() && !combo->FindByText(*text)) {
      combo->AddItem(*text, {}, 0);
      combo->GetItems().Move(combo->GetCount() - 1, 0);
    }
    SaveComboTexts(*combo);
  }
  uint8_t options = 0;
  if (matchCase_->Checked()) options |= kSynSearchMatchCase;
  if (wholeWord_->Checked()) options |= kSynSearchWholeWord;
  if (selectedOnly_->Checked()) options |= kSynSearchSelectedOnly;
  // In search mode the flags of the hidden boxes are left out, whatever state those boxes hold.
  if (replaceMode_) {
    options |= kSynSearchReplace;
    if (replaceAll_->Checked()) options |= kSynSearchReplaceAll;
    if (prompt_->Checked()) options |= kSynSearchPrompt;
  }
  Options = options;
}

void TSearchReplaceDialog::SaveState(TConfigStore& store) {
  TKxPropDialog::SaveState(store);
  // Options is stored, not the state of the boxes, so changes that never went through Apply are
  // not kept.
  store.WriteValue(kOptsValue, MakeFlagsCell(&Options, 1));
}

void TSearchReplaceDialog::LoadState(TConfigStore& store) {
  TKxPropDialog::LoadState(store);
  // A one-byte FLAGS cell; a value of another type or size is left unread.
  if (const TCell* cell = store.ReadValue(kOptsValue);
      cell && GetCellType(cell) == CELL_FLAGS && GetCellDataSize(cell) == 1)
    Options = GetCellData(cell)[0];
}

// ---- the function help panel

TFuncHelpPanel::TFuncHelpPanel(TComponent* owner) : TKxPropPanelCustom(owner) {
  Caption = std::string(kHelpPanelCaption);
  ImageAddr = "res>help";
  PushLayout();
  NewLayout(this, lmColumn, 0, 0);
  tree_ = AddTree(false, {}, ckAbove);
  tree_->AddColumn(kHelpColumnCaption, {}, 300);
  tree_->SetRowSelect(true);
  tree_->SetStripedRows(true);
  StateControls.push_back(tree_);
  TKxSpacer* spacer = AddSpacer(1);
  StateControls.push_back(spacer);
  memo_ = AddMemo(false, kHelpMemoCaption, ckAbove);
  PopLayout();
  tree_->OnChange = [this](TObject*) { ShowDescription(); };
}

TFuncHelpPanel::~TFuncHelpPanel() = default;

void TFuncHelpPanel::LoadValues() {
  FillTree();
  ShowDescription();
}

void TFuncHelpPanel::FillTree() {
  tree_->BeginUpdate();
  // Ends the update on every way out, including the early return and an exception.
  struct TEnd {
    TKxTree* Tree;
    ~TEnd() { Tree->EndUpdate(); }
  } end{tree_};
  tree_->Items().Clear();
  TFuncUnitMan* units = ScriptContext ? TContext::GetUnitMan(ScriptContext) : nullptr;
  if (!units) return;
  for (const std::string& name : units->ListUnits()) {
    TFuncUnitCustom* unit = units->GetUnit(name);
    if (!unit) continue;
    TKxTreeItem* unitItem = TKxTreeItem::CreateWithText(tree_, {}, unit->Name());
    TContext* context = unit->GetContext();
    if (!context) continue;
    for (const std::string& function : TContext::ListFunctions(context)) {
      // Functions are looked up under "funcs/" plus the name, and the hash must be taken of that
      // same full key.
      TFunctionDecl* decl = TContext::FindFunctionByKey(context, "funcs/" + function, TContext::HashName("funcs/" + function));
      if (!decl) continue;
      std::string params;
      for (const std::string& p : decl->ParamNames()) params += (params.empty() ? "" : ", ") + p;
      TKxTreeItem* item = TKxTreeItem::CreateWithText(unitItem, {}, decl->Name());
      // Value 1 is the call form, such as "Str::Pos( a, b )", and value 2 the description.
      // ShowDescription reads both by these numbers, so the two methods must change together.
      item->GetItemValue(1).Text().SetText(unit->Name() + "::" + decl->Name() + "( " + params + " )");
      item->GetItemValue(2).Text().SetText(decl->Description());
    }
  }
}

void TFuncHelpPanel::ShowDescription() {
  // The cast rests on FillTree creating each row as a TKxTreeItem. Rows without a parent are
  // units, for which no description was stored.
  auto* item = static_cast<TKxTreeItem*>(tree_->GetSelectedItem());
  if (!item || !item->GetParent()) {
    memo_->SetTextSilently({});
    return;
  }
  memo_->SetTextSilently(item->GetItemValue(1).Text().Text() + "\r\n\r\n" + item->GetItemValue(2).Text().Text());
}

void TFuncHelpPanel::ShowFunction(std::string_view word) {
  // The hit is read back from the selection. ShowDescription is called directly too, so the memo
  // is right even when the selection did not change.
  tree_->SearchFor(word);
  if (TKxCustomTreeItem* found = tree_->GetSelectedItem()) found->ExpandParents();
  ShowDescription();
}

// ---- the script text panel

TScriptTextPanel::TScriptTextPanel(TComponent* owner) : TKxCustomPanel(owner) {
  InitScriptHighlighterUnit();
  SetSkinType(1);
  SetFrame(fsSunken);
  editor_ = new TKxSynEdit(this);
  editor_->SetParent(this);
  editor_->SetAlign(alClient);
  editor_->SetFrameWidth(0);
  editor_->SetHighlighter(&highlighter_);
  editor_->SetTabWidth(2);
  editor_->ActiveLineColor = ScriptActiveLineColor();
  editor_->OnSpecialLineColors = [this](int32_t line, TColor& fg, TColor& bg) {
    if (errorLine_ <= 0 || line + 1 != errorLine_) return false;
    fg = clWhite;
    bg = clRed;  // RGB 255, 0, 0
    return true;
  };
  editor_->OnKeyDownFirst = [this](uint16_t& key, TShiftState shift) { EditorKeyDown(key, shift); };
  editor_->OnTextMouseDown = [this](TMouseButton button, TShiftState, TPoint) {
    if (button == mbLeft && errorLine_ != 0) ShowErrorAt(0);
  };
  editor_->OnTextMouseUp = [this](TMouseButton button, TShiftState shift, TPoint p) {
    if (button != mbRight || (shift & (ssShift | ssCtrl | ssAlt))) return;
    FocusEditor();
    // The caret moves to the clicked place before the menu opens, so an insertion or help chosen
    // there works on that spot.
    editor_->SetCaret(editor_->PosAtPoint(p));
    const TPoint s = editor_->ClientPanel().ClientToScreen(p);
    popup_->Popup(s.X, s.Y);
  };
  editor_->OnReplaceText = [this](std::string_view, std::string_view, TSynPos) { return AskReplace(); };

  struct TDef {
    std::string_view Caption, Image;
    TShortCut Key;
    std::function<void()> Run;
  };
  // The rows must stand in the order of the ai constants, since row i becomes actions_[i] and the
  // code below picks actions by those names. The insertion handlers read ChooseAttrPath and its
  // like when they run, so these may be set later, as happens below.
  const TDef defs[aiCount] = {
      {kInsertAttrCaption, "attribute", ShortCut('A', ssCtrl | ssAlt), [this] { InsertChosen(ChooseAttrPath); }},
      {kInsertOutFuncCaption, "function", ShortCut('F', ssCtrl | ssAlt), [this] { InsertChosen(ChooseOutFunc); }},
      {kInsertClassCaption, "classes", ShortCut('T', ssCtrl | ssAlt), [this] { InsertChosen(ChooseClass); }},
      {kCheckSyntaxCaption, "res>ok", ShortCut(VK_F9, 0), [this] { CheckSyntax(); }},
      {kFuncHelpCaption, "res>help", ShortCut(VK_F1, 0), [this] { ShowFunctionHelp(); }},
      {kSearchCaption, "view", ShortCut('S', ssCtrl), [this] { OpenSearch(false); }},
      {kReplaceCaption, "view", ShortCut('R', ssCtrl), [this] { OpenSearch(true); }},
      {kSearchAgainCaption, {}, ShortCut(VK_F3, 0), [this] { SearchAgain(); }},
  };
  for (int i = 0; i < aiCount; ++i) {
    // Copied because the table is local to the constructor, while the action keeps its handler.
    auto run = defs[i].Run;
    actions_[i] = TKxAction::CreateWithShortCut(this, defs[i].Caption, defs[i].Image, defs[i].Key,
                                                [run](TObject*) { run(); });
    GetActionList().Add(actions_[i]);
  }
  ChooseAttrPath = [this](TScriptTextPanel& p) { return RunInsertDialog<TSelectAttrPathDialog>(p, actions_[aiInsertAttr]); };
  ChooseOutFunc = [this](TScriptTextPanel& p) { return RunInsertDialog<TSelectOutFuncDialog>(p, actions_[aiInsertOutFunc]); };
  ChooseClass = [this](TScriptTextPanel& p) { return RunInsertDialog<TSelectTypeDialog>(p, actions_[aiInsertClass]); };
  popup_ = new TKxPopupMenu(this);
  for (int i : {int{aiInsertAttr}, int{aiInsertOutFunc}, int{aiInsertClass}, int{aiCheck}, -1, int{aiSearch}, int{aiReplace},
                int{aiSearchAgain}, -1, int{aiHelp}}) {
    if (i < 0) TKxMenuItem::CreateSeparator(popup_);
    else TKxMenuItem::CreateForAction(popup_, actions_[i]);
  }
}

TScriptTextPanel::~TScriptTextPanel() {
  // The help dialog is owned by this panel and goes down with it. The flag and the removed
  // notification keep Notification from putting the focus into an editor that is itself being
  // destroyed.
  destroying_ = true;
  if (helpDialog_) helpDialog_->RemoveFreeNotification(this);
}

void TScriptTextPanel::FocusEditor() {
  // Only a shown editor can take the focus (a panel being built is not shown yet).
  if (editor_->Showing() && editor_->CanFocus()) editor_->SetFocus();
}

void TScriptTextPanel::SetStartClass(std::unique_ptr<TOMTypeAddr> cls) { startClass_ = std::move(cls); }

void TScriptTextPanel::ShowErrorAt(int32_t position) {
  if (position <= 0) {
    errorLine_ = 0;
  } else {
    const TSynPos p = editor_->Buffer().IndexToPos(position - 1);
    errorLine_ = p.Line + 1;
    editor_->SetCaret(p);
    FocusEditor();
  }
  editor_->InvalidateContent();
}

void TScriptTextPanel::EditorKeyDown(uint16_t& key, TShiftState shift) {
  ExecuteShortCut(key, shift);
  if (key == VK_APPS && popup_) {
    const TPoint p = editor_->PointOfPos(editor_->Caret());
    const TPoint s = editor_->ClientPanel().ClientToScreen(TPoint{p.X, p.Y + editor_->LineHeight()});
    key = 0;
    popup_->Popup(s.X, s.Y);
  }
  // Clears an earlier mark. When F9 finds an error, CheckSyntax throws, and unless that is caught
  // on the way this line is not reached and the new mark stays.
  if (errorLine_ != 0) ShowErrorAt(0);
}

void TScriptTextPanel::ExecuteShortCut(uint16_t& key, TShiftState shift) { TKxCustomPanel::ExecuteShortCut(key, shift); }

void TScriptTextPanel::CheckSyntax() {
  TFunctionParser parser;
  TContext context(ScriptContext);
  // One copy serves the parse and the message, so the position is turned into row and column on
  // the text that was parsed.
  const std::string text = editor_->Text();
  try {
    TValue::Release(parser.Parse(&context, text));
  } catch (const EParse& e) {
    ShowErrorAt(e.Position);
    // The message says where, as the marked line and the caret show it.
    throw EParse(ScriptMessageWithPlace(e.Message, text, e.Position), e.Position, e.Text);
  }
  ShowInfoNotice(kSyntaxCorrectText, kCheckSyntaxCaption);
}

void TScriptTextPanel::ShowFunctionHelp() {
  TLongJob job(kFuncHelpJobId, kFuncHelpJobCaption, 0, 0, 0);
  if (!helpPanel_) {
    TKxCustomPanel* form = FindParentForm(this);
    auto* dialog = new TKxPropHostDialog(this);
    try {
      dialog->SetName(kFuncHelpDialogName);
      dialog->KeepState = true;
      dialog->SetParent(form && form->Parent() ? form->Parent() : (form ? form : Parent()));
      dialog->SetPlacementAnchor(actions_[aiHelp]);
      auto* panel = new TFuncHelpPanel(dialog);
      // Set before the panel is shown, because FillTree reads it to list the units.
      panel->ScriptContext = ScriptContext;
      dialog->SetPanel(panel);
      dialog->SetButtons(0);
      dialog->SetSpacerVisible(false);
      dialog->FreeNotification(this);
      dialog->Show();
      // Stored only after Show has succeeded. If anything above throws, the dialog is freed while
      // helpDialog_ is still null, so Notification has nothing to reset.
      helpDialog_ = dialog;
      helpPanel_ = panel;
    } catch (...) {
      dialog->Free();
      throw;
    }
  }
  helpPanel_->ShowFunction(ScriptWordAt(editor_->Text(), editor_->CaretIndex()));
}

void TScriptTextPanel::Notification(TComponent* component, platform::TOperation operation) {
  TKxCustomPanel::Notification(component, operation);
  if (operation == platform::TOperation::opRemove && component == helpDialog_) {
    // The help panel belongs to the dialog, so both pointers go together; the next
    // ShowFunctionHelp then builds a new pair.
    helpDialog_ = nullptr;
    helpPanel_ = nullptr;
    if (!destroying_) FocusEditor();
  }
}

void TScriptTextPanel::OpenSearch(bool replace) {
  auto* dialog = new TSearchReplaceDialog(this);
  struct TFree {
    TSearchReplaceDialog* Dialog;
    ~TFree() { Dialog->Free(); }
  } freeDialog{dialog};
  dialog->SetReplaceMode(replace);
  TKxCustomPanel* form = FindParentForm(this);
  dialog->SetParent(form && form->Parent() ? form->Parent() : (form ? form : Parent()));
  dialog->SetPlacementAnchor(actions_[replace ? aiReplace : aiSearch]);
  // A selection within one line becomes the search text; one that spans lines is passed over for
  // the last text used.
  dialog->SearchText = editor_->Buffer().SelAvail() && editor_->Buffer().SelStart().Line == editor_->Buffer().SelEnd().Line
                           ? editor_->Buffer().SelText()
                           : SearchText;
  dialog->ReplaceText = ReplaceText;
  // RunSearchDialog, when set, takes the place of Execute and has to answer true for OK. After
  // Cancel the panel's settings stay as they were.
  const bool ok = RunSearchDialog ? RunSearchDialog(*dialog) : dialog->Execute();
  if (ok) {
    SearchOptions = dialog->Options;
    SearchText = dialog->SearchText;
    ReplaceText = dialog->ReplaceText;
    editor_->SearchReplace(SearchText, ReplaceText, SearchOptions);
  }
  FocusEditor();
}

void TScriptTextPanel::SearchAgain() {
  if (SearchText.empty()) return;
  // The kept options are used whole, so after a confirmed replace this repeats the replace and not
  // just the search.
  editor_->SearchReplace(SearchText, ReplaceText, SearchOptions);
}

TSynReplaceAction TScriptTextPanel::AskReplace() {
  std::unique_ptr<TKxMessageBox> box(
      NewMessageBox("res>help", kReplacePromptCaption, kReplacePromptText, dbOk | dbYes | dbNo | dbCancel, this, 0,
                    FindParentForm(this) && FindParentForm(this)->Parent() ? FindParentForm(this)->Parent() : Parent()));
  // The standard buttons are given other meanings: OK replaces this hit, Yes all of them, No skips
  // it. The switch below must match.
  box->DialogAction(TKxCustomDialog::daOk)->SetCaption(kReplacePromptReplace);
  box->DialogAction(TKxCustomDialog::daYes)->SetCaption(kReplacePromptReplaceAll);
  box->DialogAction(TKxCustomDialog::daNo)->SetCaption(kReplacePromptSkip);
  box->DialogAction(TKxCustomDialog::daCancel)->SetCaption(kReplacePromptCancel);
  const int32_t result = RunPromptBox ? RunPromptBox(*box) : box->ShowModal();
  // The box is destroyed before the editor takes the focus, so its closing cannot take the focus
  // away again.
  box.reset();
  FocusEditor();
  switch (result) {
    case mrYes: return TSynReplaceAction::ReplaceAll;
    case mrNo: return TSynReplaceAction::Skip;
    case mrCancel: return TSynReplaceAction::Cancel;
    default: return TSynReplaceAction::Replace;  // OK and any other way of closing
  }
}

void TScriptTextPanel::InsertText(std::string_view text) {
  FocusEditor();
  // The text goes in as a paste, which leaves it on the clipboard in place of what was there.
  CopyTextToClipboard(text);
  editor_->PasteFromClipboard();
}

void TScriptTextPanel::InsertChosen(const std::function<std::string(TScriptTextPanel&)>& choose) {
  if (!choose) return;
  const std::string text = choose(*this);
  // Empty text, as after Cancel, inserts nothing and leaves the clipboard alone.
  if (!text.empty()) InsertText(text);
}

}  // namespace kx
