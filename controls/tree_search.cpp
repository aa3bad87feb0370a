// The tree with quick search and text sorting, its search editor, and check and radio items.
#include "controls/tree_search.h"

#include <algorithm>

#include "controls/kx_edit.h"
#include "foundation/reg_expr.h"
#include "foundation/utilities.h"
#include "platform/collation.h"

namespace kx {

using namespace platform;

namespace {

// The notice is dropped when no NoticeHook is installed; the search itself goes on the same way.
void Notice(std::string_view text) {
  if (NoticeHook) NoticeHook(text, kTreeQuickSearch);
}

}  // namespace

// ---- tree

TKxTree::TKxTree(TComponent* owner) : TKxCustomTree(owner) {
  // Typed characters and FindNext open the editor through this action as well, and KeyPress
  // ignores typing while the action is disabled.
  QuickSearchAction = TKxAction::CreateWithShortCut(this, kTreeQuickSearch, "view", ShortCut('F', ssCtrl),
                                                    [this](TObject*) { OpenSearch(); });
  FindNextAction = TKxAction::CreateWithShortCut(this, kTreeFindNext, "view", ShortCut(VK_F3, 0),
                                                 [this](TObject*) { FindNext(); });
  GetActions().Add(QuickSearchAction);
  GetActions().Add(FindNextAction);
}

// The editor's handlers hold a pointer to this tree, so they come off before the tree's members
// are destroyed.
TKxTree::~TKxTree() { DetachSearchEditor(); }

// Neither closes nor frees the editor. OnEditEnd may stay on it because that handler captures the
// editor alone.
void TKxTree::DetachSearchEditor() {
  TKxCaptionEditor* editor = searchEditor_;
  searchEditor_ = nullptr;
  if (!editor) return;
  editor->OnClose = nullptr;
  editor->OnTextChange = nullptr;
}

void TKxTree::SetSortByText(bool value) {
  sortByText_ = value;
  if (value) SortCompare = [this](TKxCustomTreeItem* a, TKxCustomTreeItem* b) { return CompareTexts(a, b); };
  else SortCompare = nullptr;
}

// An item that is not a TKxTreeItem counts as having an empty text, so two such items compare
// equal.
int TKxTree::CompareTexts(TKxCustomTreeItem* a, TKxCustomTreeItem* b) {
  const auto text = [](TKxCustomTreeItem* item) {
    auto* t = dynamic_cast<TKxTreeItem*>(item);
    return t ? t->Text() : std::string();
  };
  const int c = CompareNamesNoCase(text(a), text(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TKxTree::OpenSearch() {
  // The old editor is detached before it is closed, so its OnClose cannot call back into the tree
  // while it is being replaced.
  if (TKxCaptionEditor* old = searchEditor_) {
    DetachSearchEditor();
    old->CloseEditor();  // freed later: it may be running the key that asked for the new one
  }
  const TRect client = GetClientRect();
  // Without a selected row on view the editor covers a strip one item high at the top of the
  // client area.
  TRect place{client.Left, client.Top, client.Right, client.Top + ItemHeight()};
  if (TKxCustomTreeItem* item = GetSelectedItem()) {
    const TRect r = ItemRect(item);
    if (!r.IsEmpty()) {
      // ItemRect is relative to the rows' panel, so the corner goes through screen coordinates
      // into the tree's own. Only the row's top and height are used: in a client area from 0 to
      // 200, a row at top 40 and 18 high gives {0, 40, 200, 58}.
      const TPoint top = ScreenToClient(ClientPanel().ClientToScreen(TPoint{r.Left, r.Top}));
      place = {client.Left, top.Y, client.Right, top.Y + r.Height()};
    }
  }
  auto* editor = new TKxCaptionEditor(this);
  searchEditor_ = editor;
  editor->EditOnFocus = false;
  editor->WriteBackEnabled = false;  // the typed text is a search, not the tree's caption
  editor->SetParent(this);
  editor->SetTarget(this);  // closing gives the focus back to the tree
  editor->SetFrameWidth(1);
  editor->Image().SetStyle(isStretch | isProportional);
  editor->Image().SetImageAddr("view");
  editor->SetTextAlign(itaRight);
  editor->SelectAllOnEdit = false;
  editor->SetBoundsRect(ClientToScreen(place));
  // Each handler carries its own editor, so a late call from one already replaced can be told from
  // the current one.
  editor->OnTextChange = [this, editor](TObject*, uint32_t flags) { SearchEditorChanged(editor, flags); };
  editor->OnClose = [this, editor](TObject*) { SearchEditorClosed(editor); };
  editor->Text().OnEditEnd = [editor](TObject*, uint32_t& flags) { editor->EditEnded(flags); };
  editor->Show();
  editor->SetFocus();
  editor->BeginTextEdit(emCaret);
}

void TKxTree::KeyPress(char& key) {
  TKxCustomTree::KeyPress(key);
  // The base class may have consumed the key and set it to 0, which this test also rejects. The
  // cast matters where char is signed: a code-page letter such as 0xCF would otherwise be negative
  // and be taken for a control character.
  if (static_cast<unsigned char>(key) < 32 || !QuickSearchAction->Enabled()) return;
  QuickSearchAction->ExecuteFor(this);
  // Handed over at once rather than posted: a posted character could arrive after the next typed one.
  if (searchEditor_) searchEditor_->Perform(WM_CHAR, static_cast<unsigned char>(key), 1);
  key = 0;
}

// Ignores a replaced editor, one that is closing, and text changes that the user did not make.
void TKxTree::SearchEditorChanged(TKxCaptionEditor* editor, uint32_t flags) {
  if (editor != searchEditor_ || editor->Closing() || !(flags & tcByUser)) return;
  SearchText = editor->Text().Text();
  // A longer text may still match the selected item itself: the search starts at it, not after it.
  TKxCustomTreeItem* selected = GetSelectedItem();
  std::size_t from = 0;
  if (selected) {
    // PositionAfter gives the index plus one, so stepping back lands on the item itself: for index
    // 4 it returns 5 and the search starts at 4. The guard keeps an unsigned 0 from wrapping round
    // to a huge position.
    from = PositionAfter(selected);
    if (from > 0) --from;
  }
  SelectMatch(MatchFrom(SearchText, from), selected != nullptr);
}

void TKxTree::SearchEditorClosed(TKxCaptionEditor* editor) {
  // Runs inside the editor's OnClose, which stays as it is; a closed editor never calls it again.
  if (editor != searchEditor_) return;
  searchEditor_ = nullptr;
  editor->OnTextChange = nullptr;
}

void TKxTree::FindNext() {
  if (!SearchText.empty()) Search();
  else QuickSearchAction->ExecuteFor(this);
}

void TKxTree::Search() {
  TKxCustomTreeItem* selected = GetSelectedItem();
  SelectMatch(FindMatch(SearchText, selected), selected != nullptr);
}

// With a selection the search began part way down, so a miss means that the end was reached;
// without one the whole list was tried and nothing matches. Parents are expanded before the item
// is selected.
void TKxTree::SelectMatch(TKxCustomTreeItem* match, bool hadSelection) {
  if (match) match->ExpandParents();
  else Notice(hadSelection ? kTreeSearchDone : kTreeNothingFound);
  SelectItem(match);
}

// Unlike Search, a miss gives no notice. The text stays in SearchText, so F3 carries on from the
// match; MatchFrom adds its own star, and "**ab" matches the same texts as "*ab".
void TKxTree::SearchFor(std::string_view text) {
  SearchText = "*" + std::string(text);
  TKxCustomTreeItem* match = FindMatch(SearchText, nullptr);
  if (match) match->ExpandParents();
  SelectItem(match);
}

// Null and an item not in the list both give 0, which makes the callers start from the top.
std::size_t TKxTree::PositionAfter(TKxCustomTreeItem* item) {
  if (!item) return 0;
  const auto& all = GetAllItems();
  const auto it = std::find(all.begin(), all.end(), item);
  return it == all.end() ? 0 : static_cast<std::size_t>(it - all.begin()) + 1;
}

// The leading star lets the typed text stand anywhere in a value. Every value of an item is tried,
// not just value 0, and values without text are passed over.
TKxCustomTreeItem* TKxTree::MatchFrom(std::string_view text, std::size_t from) {
  TRegExpr expression(WildcardToRegExpr("*" + std::string(text)));
  const auto& all = GetAllItems();
  for (std::size_t i = from; i < all.size(); ++i) {
    auto* item = dynamic_cast<TKxTreeItem*>(all[i]);
    if (!item) continue;
    for (int32_t k = 0; k < item->GetValueCount(); ++k) {
      auto* value = dynamic_cast<TKxItemValue*>(item->GetValue(k));
      if (value && value->HasText() && expression.Exec(value->Text().Text())) return item;
    }
  }
  return nullptr;
}

TKxCustomTreeItem* TKxTree::FindMatch(std::string_view text, TKxCustomTreeItem* after) {
  return MatchFrom(text, PositionAfter(after));
}

// Takes the text literally, with no wildcards and with letter case significant. Passing each
// result back as `after` walks through items with equal texts.
TKxCustomTreeItem* TKxTree::FindItemByText(std::string_view text, TKxCustomTreeItem* after) {
  const auto& all = GetAllItems();
  for (std::size_t i = PositionAfter(after); i < all.size(); ++i)
    if (auto* item = dynamic_cast<TKxTreeItem*>(all[i]); item && item->Text() == text) return item;
  return nullptr;
}

// ---- check and radio items

void TKxCustomLogicItem::Click(const TKxClickRecord& click) {
  TKxTreeItem::Click(click);
  TRect r;
  if (!ValueRect(0, r)) return;
  // A value rectangle with left 10, top 20 and bottom 36 is 16 high, so its square runs from 10 to
  // 26 however wide the value is.
  const TRect square{r.Left, r.Top, r.Left + r.Height(), r.Bottom};
  if (square.Contains(click.Point)) Toggle();
}

// The new state is stored first because CheckedChanged reads it. The early return keeps OnChange
// silent when nothing changes, as when a checked radio item is clicked again.
void TKxCustomLogicItem::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  CheckedChanged();
}

void TKxCustomLogicItem::CheckedChanged() {
  GetImageContainer().SetFrameIndex(checked_ ? 1 : 0);
  // An item outside a tree has nothing to repaint, but its image frame and OnChange are still
  // handled.
  if (Tree()) Tree()->InvalidateItem(this);
  if (OnChange) OnChange(this);
}

TKxRadioItem::TKxRadioItem() {
  TKxImageContainer& image = GetImageContainer();
  image.SetStyle(0);
  image.SetImageAddr("radio");
}

// Siblings are cleared before this item reports, so their OnChange runs first, while this one
// already reads as checked. Clearing a sibling calls this method with Checked() false, which skips
// the loop and ends the recursion. Items under another parent are untouched even with an equal
// Group.
void TKxRadioItem::CheckedChanged() {
  if (Checked() && OwnerList()) {
    for (int32_t i = 0; i < OwnerList()->Count(); ++i) {
      auto* sibling = dynamic_cast<TKxRadioItem*>(OwnerList()->GetItem(i));
      if (sibling && sibling != this && sibling->Group == Group) sibling->SetChecked(false);
    }
  }
  TKxCustomLogicItem::CheckedChanged();
}

}  // namespace kx
