#pragma once
// TKxTree: the tree control as forms and dialogs use it. The user finds items by typing: a character
// typed into the focused tree opens a small search editor over it (Ctrl+F opens it empty) and every
// change of its text selects the first item whose text contains the typed text, letter case ignored
// ("*" stands for any run of characters, every other character for itself); F3 finds the next one.
// Past the last match a notice says "Поиск завершен" and the selection is cleared, so the next search
// starts from the top (notices go through NoticeHook of controls/kx_edit.h, under the caption
// "Быстрый поиск"). The tree can keep siblings sorted by their text (the platform's locale
// comparison, letter case ignored).
//
// TKxCustomLogicItem is a tree item with a checked state shown by the first image of value 0 (frame 1
// checked, 0 not); a click on the check square (the left part of value 0 as wide as it is high)
// toggles it. TKxRadioItem is checked exclusively among its siblings of the same Group.
//
// The search editor is the library's caption editor (controls/caption_editor.h) floating over the
// selected row: framed, with the "view" image, editing with a caret from the start and writing nothing
// back. Enter or Escape closes it and the tree takes the focus back; losing the focus to another window
// closes it and leaves the focus there. It is freed after it closes (deferred).
//
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/caption_editor.h"
#include "controls/image_panel.h"
#include "controls/kx_tree.h"

namespace kx {

inline constexpr std::string_view kTreeQuickSearch = "Быстрый поиск"_cp;
inline constexpr std::string_view kTreeFindNext = "Искать дальше"_cp;
inline constexpr std::string_view kTreeSearchDone = "Поиск завершен"_cp;
inline constexpr std::string_view kTreeNothingFound = "Ничего не найдено"_cp;

class TKxTree : public TKxCustomTree {
  KX_CLASS(TKxTree, TKxCustomTree)

 public:
  explicit TKxTree(platform::TComponent* owner);
  ~TKxTree() override;

  bool SortByText() const { return sortByText_; }
  // Sets SortCompare to CompareTexts (or removes it); items already in the tree stay as they are until
  // they change, are inserted or SortAll runs.
  void SetSortByText(bool value);
  // The quick-search action's handler: a new search editor over the selected row (or the top strip).
  void OpenSearch();
  // F3: Search when there is a search text, else the quick-search action.
  void FindNext();
  // From after the selected item: a match is expanded into view and selected; none clears the
  // selection after a notice.
  void Search();
  // SearchText := "*" + text; the first match from the top is selected.
  void SearchFor(std::string_view text);
  // The first TKxTreeItem after `after` (from the first item when null or not in the tree), hidden
  // and collapsed ones included, one of whose value texts matches; null when none.
  TKxCustomTreeItem* FindMatch(std::string_view text, TKxCustomTreeItem* after);
  // The first TKxTreeItem after `after` whose value-0 text equals the text exactly, or null.
  TKxCustomTreeItem* FindItemByText(std::string_view text, TKxCustomTreeItem* after);
  // −1, 0 or 1 by the value-0 texts, letter case ignored.
  int CompareTexts(TKxCustomTreeItem* a, TKxCustomTreeItem* b);

  TKxCaptionEditor* SearchEditor() const { return searchEditor_; }
  std::string SearchText;
  TKxAction* QuickSearchAction = nullptr;
  TKxAction* FindNextAction = nullptr;

  // What the search editor tells its tree: its text changed (by the user: a cancel putting the old
  // text back does not search), it closed.
  void SearchEditorChanged(TKxCaptionEditor* editor, uint32_t flags);
  void SearchEditorClosed(TKxCaptionEditor* editor);

 protected:
  void KeyPress(char& key) override;

 private:
  // The first match at or after position `from` of the all-items list.
  TKxCustomTreeItem* MatchFrom(std::string_view text, std::size_t from);
  std::size_t PositionAfter(TKxCustomTreeItem* item);
  // Forgets the search editor and takes the tree's handlers off it.
  void DetachSearchEditor();
  void SelectMatch(TKxCustomTreeItem* match, bool hadSelection);

  bool sortByText_ = false;
  TKxCaptionEditor* searchEditor_ = nullptr;
};

using TKxLogicItemEvent = platform::TNotifyEvent;

class TKxCustomLogicItem : public TKxTreeItem {
  KX_CLASS(TKxCustomLogicItem, TKxTreeItem)

 public:
  TKxCustomLogicItem() = default;
  // After the values' own click handling, a click inside the check square runs Toggle.
  void Click(const TKxClickRecord& click) override;
  // The check image shows frame 1 when checked, else 0; then OnChange.
  virtual void CheckedChanged();
  // Nothing in this class.
  virtual void Toggle() {}

  bool Checked() const { return checked_; }
  // When the value changes: stores it, then CheckedChanged.
  void SetChecked(bool value);
  TKxLogicItemEvent OnChange;

 private:
  bool checked_ = false;
};

// A logic item whose toggle checks it; checking it unchecks the radio items of the same Group among
// its siblings.
class TKxRadioItem : public TKxCustomLogicItem {
  KX_CLASS(TKxRadioItem, TKxCustomLogicItem)

 public:
  TKxRadioItem();
  void Toggle() override { SetChecked(true); }
  void CheckedChanged() override;
  int32_t Group = 0;
};

// A check item whose toggle flips it.
class TKxCheckItem : public TKxCustomLogicItem {
  KX_CLASS(TKxCheckItem, TKxCustomLogicItem)

 public:
  TKxCheckItem() = default;
  void Toggle() override { SetChecked(!Checked()); }
};

}  // namespace kx
