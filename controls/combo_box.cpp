// Combo boxes, their item list, typing, the stored texts and the combo button.
#include "controls/combo_box.h"

#include <algorithm>

#include "foundation/config.h"
#include "foundation/obj_maker.h"
#include "foundation/string_tools.h"
#include "platform/ui/application.h"

namespace kx {

using namespace platform;

namespace {

// The combo's list: tells the combo when its selected item leaves.
class TKxComboList : public TKxTree {
 public:
  // `removing` is called for each item that leaves; the combo compares it with its selection
  // itself.
  TKxComboList(TKxComboBox* combo, std::function<void(TKxCustomTreeItem*)> removing)
      : TKxTree(combo), removing_(std::move(removing)) {}
  void ItemRemoving(TKxCustomTreeItem* item) override {
    TKxTree::ItemRemoving(item);
    // Nothing is reported while the list itself is being destroyed, since the callback would then
    // reach into a combo that may be going as well.
    if (!Destroying() && removing_) removing_(item);
  }

 private:
  std::function<void(TKxCustomTreeItem*)> removing_;
};

}  // namespace

// ---- custom combo box

TKxCustomComboBox::TKxCustomComboBox(TComponent* owner) : TKxCustomData(owner) {
  SetTextAlign(itaRight);
  SetButtonShown(true);
  TKxButton& button = RightButton();
  button.Image().SetStyle(0);
  button.Image().SetImageAddr("res>ctl_combo_down");
  button.SetToggle(true);  // stays down while the drop-down is open
  dropDown_ = new TKxCtlPopupPanel(this);
  // The clean-up hangs on the panel's OnClose and not on CloseUp, so a close that does not come
  // through CloseUp gets it too.
  dropDown_->OnClose = [this](TObject*) {
    if (TKxButton* b = GetButton()) b->SetDown(false);
    DropDownClosed();
  };
  // The virtual method is called when the size is asked for, so a derived combo's override decides
  // it.
  dropDown_->OnGetSize = [this](TObject*, TSize& size) { GetDropDownSize(size); };
  SetCursorName("hand");
}

TKxCustomComboBox::~TKxCustomComboBox() = default;

void TKxCustomComboBox::SetClickOpens(bool value) {
  clickOpens_ = value;
  SetCursorName(value ? "hand" : "arrow");
}

// OnDropDown runs before the panel is shown, so a handler can still fill the list.
void TKxCustomComboBox::DropDown() {
  if (OnDropDown) OnDropDown(this);
  if (TKxButton* b = GetButton()) b->SetDown(true);
  dropDown_->ShowAt(this);
}

void TKxCustomComboBox::CloseUp() { dropDown_->Close(); }

// These are starting values: TKxComboBox widens the 0 to its content and treats the height as a
// limit.
void TKxCustomComboBox::GetDropDownSize(TSize& size) { size = {0, Screen().WorkAreaRect().Height() / 2}; }

void TKxCustomComboBox::DoButtonClick() {
  TKxCustomData::DoButtonClick();
  // Enter in an editable combo comes here too: a hidden button means the list is off.
  if (!IsDroppedDown() && ButtonVisible()) DropDown();
}

void TKxCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxCustomData::MouseDown(button, shift, x, y);
  if (clickOpens_ && button == mbLeft && !IsDroppedDown() && ButtonVisible() &&
      !((Options() & kpoDesignAware) && DesignMode()))
    DropDown();
}

void TKxCustomComboBox::FocusChanged() {
  TKxCustomData::FocusChanged();
  // Skipped during destruction, when the drop-down is on its way out too.
  if (!Focused() && !IsDestroying()) CloseUp();
}

void TKxCustomComboBox::WndProc(TMessage& m) {
  // Read once, so that all cases below judge the message by the state it arrived in.
  const bool open = IsDroppedDown();
  switch (m.Msg) {
    case WM_KEYDOWN:
      // Escape closes an open list and goes no further. Other keys fall through to the forwarding
      // below; with the list closed they reach the base class.
      if (open && m.WParam == VK_ESCAPE) {
        CloseUp();
        m.Result = 0;
        return;
      }
      [[fallthrough]];
    case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_SYSCHAR: case 0x0103:
    case 0x0107: case 0x0108: case 0x0109: case WM_MOUSEWHEEL:
      // An open drop-down takes the keys and the wheel, all but Enter.
      if (open && m.WParam != VK_RETURN && dropDown_->ContentPanel()) {
        m.Result = dropDown_->ContentPanel()->Perform(m.Msg, m.WParam, m.LParam);
        return;
      }
      break;
    case CM_WANTSPECIALKEY:
      // Claims Enter at all times but Escape only while the list is open, so that with a closed
      // list Escape stays free for the form, for example to cancel a dialog.
      if (m.WParam == VK_RETURN || (open && m.WParam == VK_ESCAPE)) {
        m.Result = 1;
        return;
      }
      break;
    case CM_CHILDKEY:
      // Keys of the combo itself are answered with 0 here instead of going to the base: Up and
      // Down always, and with the list open all but Tab, which can still move the focus.
      if (reinterpret_cast<TWinControl*>(m.LParam) == this &&
          (m.WParam == VK_UP || m.WParam == VK_DOWN || (open && m.WParam != VK_TAB))) {
        m.Result = 0;
        return;
      }
      break;
    default: break;
  }
  TKxCustomData::WndProc(m);
}

// ---- combo box

TKxComboBox::TKxComboBox(TComponent* owner) : TKxCustomComboBox(owner) {
  list_ = new TKxComboList(this, [this](TKxCustomTreeItem* item) {
    // Keeps selected_ from pointing at an item that is gone; dropping it also empties the text and
    // fires OnChange.
    if (item == selected_) SetSelectedItem(nullptr);
  });
  list_->SetParent(&DropDownPanel());
  list_->SetAlignClient(true);
  list_->SetFrame(fsSolid);
  list_->SetFrameWidth(0);
  list_->SetFlatListLook();
  // Hovering moves only the list's own selection; the combo's value changes when AcceptHotItem
  // runs. Comparing with the focused item avoids selecting the same row again on every small move.
  list_->OnMouseMove = [this](TObject*, TShiftState, int x, int y) {
    const TPoint p = list_->ToClientPanel({x, y});
    if (TKxCustomTreeItem* item = list_->ItemAt(p); item && item != list_->FocusedItem()) list_->SelectItem(item);
  };
  list_->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    const TPoint p = list_->ToClientPanel({x, y});
    TKxCustomTreeItem* item = list_->ItemAt(p);
    if (button == mbLeft && item && item->HitTest(p) != 1) AcceptHotItem();
  };
  SetEditable(false);
  SetListEnabled(true);
}

TKxComboBox::~TKxComboBox() {
  selected_ = nullptr;
  // The typing editor's handlers hold a pointer to this combo, so they must come off before it
  // goes.
  DetachTypingEditor();
}

TKxComboItem* TKxComboBox::AddItem(std::string_view text, std::string_view imageAddr, intptr_t data) {
  auto* item = new TKxComboItem();
  item->IntData = data;
  TKxItemValue& value = item->GetItemValue(0);
  value.Text().SetText(text);
  if (!imageAddr.empty()) value.Image(0).SetImageAddr(imageAddr);
  // Joins the list last, so the item arrives there with its text and image already set.
  item->SetParent(list_);
  return item;
}

TKxComboItem* TKxComboBox::GetItem(int32_t i) const {
  return dynamic_cast<TKxComboItem*>(list_->Items().GetItem(i));
}

void TKxComboBox::Clear() {
  // Dropped before the items are removed, so that none of them matches selected_ on its way out
  // and OnChange fires at most once.
  SetSelectedItem(nullptr);
  list_->Items().Clear();
}

// Setting the item already selected does nothing, so OnChange tells of real changes only.
void TKxComboBox::SetSelectedItem(TKxComboItem* item) {
  if (item == selected_) return;
  selected_ = item;
  SelectionChanged();
}

void TKxComboBox::SelectionChanged() {
  if (selected_) {
    TKxItemValue& value = selected_->GetItemValue(0);
    const std::string addr = value.ImageCount() ? value.Image(0).ImageAddr() : std::string();
    if (addr.empty()) Image().Clear();
    else Image().SetImageAddr(addr);
    Text().SetText(selected_->Text());
    // When the selection changes during an edit, the new text is marked whole, so the next typed
    // character replaces it.
    if (editable_ && Focused() && Text().IsEditing()) Text().SelectAll();
  } else {
    Image().Clear();
    Text().SetText("");
  }
  if (OnChange) OnChange(this);
}

void TKxComboBox::SelectFirst() {
  if (GetCount() > 0) SetItemIndex(0);
}

// The first match wins, and without one the selection stays. SelectByText differs: no match there
// means null and drops the selection.
void TKxComboBox::SelectByData(intptr_t data) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i) && GetItem(i)->IntData == data) {
      SetItemIndex(i);
      return;
    }
}

TKxComboItem* TKxComboBox::FindByText(std::string_view text) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (TKxComboItem* item = GetItem(i); item && item->Text() == text) return item;
  return nullptr;
}

void TKxComboBox::SelectByText(std::string_view text) { SetSelectedItem(FindByText(text)); }

// These settings belong together: a combo with fixed texts opens on a click anywhere and is
// read-only, while an editable one leaves the click to the text and starts editing on focus.
void TKxComboBox::SetEditable(bool value) {
  editable_ = value;
  SetClickOpens(!value);
  SetOptions(value ? Options() & ~kpoReadOnly : Options() | kpoReadOnly);
  EditOnFocus = value;
}

// Hiding the button does more than change the look: the base class opens the list on a click only
// while the button is visible.
void TKxComboBox::SetListEnabled(bool value) {
  listEnabled_ = value;
  if (TKxButton* b = GetButton()) b->SetVisible(value);
  Invalidate();
}

void TKxComboBox::AddStrings(const std::vector<std::string>& strings) {
  for (const std::string& s : strings) AddItem(s, "", 0);
}

std::vector<std::string> TKxComboBox::GetStrings() const {
  std::vector<std::string> out;
  // An item of another class yields an empty string, so that positions in the result still match
  // item indexes.
  for (int32_t i = 0; i < GetCount(); ++i) out.push_back(GetItem(i) ? GetItem(i)->Text() : std::string());
  return out;
}

// Width grows to the content and height shrinks to it. With a limit of 500, a bar of 16 and
// content of 80 by 300, the result is 98 by 302; content 900 high stays at 500.
void TKxComboBox::GetDropDownSize(TSize& size) {
  TKxCustomComboBox::GetDropDownSize(size);
  const TSize content = list_->ContentExtent();
  const int w = content.cx + list_->VertScrollBar().Thickness() + 2;
  const int h = content.cy + 2;
  size.cx = std::max(size.cx, w);
  size.cy = std::min(size.cy, h);
}

void TKxComboBox::DropDown() {
  TKxCustomComboBox::DropDown();
  // Starts the list at the combo's own item, because AcceptHotItem takes whatever item has the
  // focus in the list.
  list_->SelectItem(selected_);
}

void TKxComboBox::DropDownClosed() {
  typed_.clear();
  TKxCustomComboBox::DropDownClosed();
}

// Raises reentry_ while OnChange may run, so that arrow keys arriving meanwhile do not step the
// selection in KeyDown. The count is lowered on an exception too; otherwise the arrows would stay
// blocked.
void TKxComboBox::AcceptHotItem() {
  ++reentry_;
  try {
    SetSelectedItem(dynamic_cast<TKxComboItem*>(list_->FocusedItem()));
  } catch (...) {
    --reentry_;
    throw;
  }
  --reentry_;
  CloseUp();
}

void TKxComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  if (listEnabled_ && key == VK_RETURN && !(shift & ssShift)) {
    if (IsDroppedDown()) AcceptHotItem();
    else DropDown();
    // A zeroed key counts as used up, and the base class does not see it.
    key = 0;
    return;
  }
  if (listEnabled_ && !IsDroppedDown() && (key == VK_UP || key == VK_DOWN) && reentry_ == 0) {
    TKxCustomTreeItem* next = nullptr;
    // With nothing selected, Up and Down both start at the first item. If there is no next item
    // the selection stays, but the key is still used up.
    if (!selected_) next = list_->Items().GetItem(0);
    else next = key == VK_UP ? selected_->GetPrevItem() : selected_->GetNextItem();
    ++reentry_;
    if (auto* item = dynamic_cast<TKxComboItem*>(next)) SetSelectedItem(item);
    --reentry_;
    key = 0;
    return;
  }
  TKxCustomComboBox::KeyDown(key, shift);
}

void TKxComboBox::StartTyping() {
  if (typingEditor_) return;
  TKxCaptionEditor* editor = kx::StartCaptionEditor(this);
  // Set before the handlers, as each of them compares its editor with this field and ignores
  // events of an editor that is no longer the current one.
  typingEditor_ = editor;
  editor->WriteBackEnabled = false;  // the typed text searches; only a taken item changes the combo
  editor->Text().OnEditEnd = [this, editor](TObject*, uint32_t& flags) {
    if (editor == typingEditor_ && (flags & efAccept) && list_->GetSelectedItem()) AcceptHotItem();
  };
  editor->OnTextChange = [this, editor](TObject*, uint32_t) {
    // Text changes made while the editor closes must not start another search.
    if (editor != typingEditor_ || editor->Closing()) return;
    typed_ = editor->Text().Text();
    list_->SearchFor(typed_);
  };
  // Runs inside the editor's OnClose, which stays as it is; a closed editor never calls it again.
  editor->OnClose = [this, editor](TObject*) {
    if (editor != typingEditor_) return;
    typingEditor_ = nullptr;
    editor->OnTextChange = nullptr;
  };
}

void TKxComboBox::DetachTypingEditor() {
  TKxCaptionEditor* editor = typingEditor_;
  // Cleared first, so that a handler still reached during the detaching sees that its editor is no
  // longer current.
  typingEditor_ = nullptr;
  if (!editor) return;
  editor->OnClose = nullptr;
  editor->OnTextChange = nullptr;
  editor->Text().OnEditEnd = nullptr;
}

void TKxComboBox::WndProc(TMessage& m) {
  // Typing: the character message (any keyboard layout) opens the typing editor and the list, and the
  // editor takes the character.
  if (m.Msg == WM_CHAR && listEnabled_ && (!editable_ || IsDroppedDown()) && (m.WParam & 0xFF) >= 32) {
    StartTyping();
    if (!IsDroppedDown()) DropDown();
    // Tested again, because opening the list can move the focus and close the editor.
    if (typingEditor_) typingEditor_->Perform(WM_CHAR, m.WParam, m.LParam);
    m.Result = 0;
    return;
  }
  TKxCustomComboBox::WndProc(m);
}

// ---- stored texts

TKxStoredTextComboBox::TKxStoredTextComboBox(TComponent* owner) : TKxComboBox(owner) {
  SetEditable(true);
  // TextChanged returns early during an edit, so an accepted text is passed through it once more
  // here.
  Text().OnEditEnd = [this](TObject*, uint32_t& flags) {
    if (flags & efAccept) TextChanged(0);
  };
}

void TKxStoredTextComboBox::TextChanged(uint32_t flags) {
  TKxComboBox::TextChanged(flags);
  if (Text().IsEditing()) return;  // the text counts once the edit ends
  const std::string text = Trim(Text().Text());
  if (text.empty() || FindByText(text)) return;
  // New texts go to the top, and SaveComboTexts writes from the top, so the oldest ones fall out
  // when the limit is reached. A text already in the list keeps its place.
  AddItem(text, "", 0)->SetIndex(0);
}

// Adds the texts behind any items already there, in their stored order; without a stored value the
// combo is left alone. Fields count from 1, matching the i + 1 in SaveComboTexts.
void LoadComboTexts(TKxStoredTextComboBox& combo) {
  TConfigStore store(std::string(kComboStorePrefix) + combo.StoreName);
  const TCell* cell = store.ReadValue(kComboItemsKey);
  if (!cell) return;
  TObjMaker maker(CloneCell(cell), true);
  std::vector<std::string> texts;
  const uint32_t count = maker.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i)
    if (const TCell* field = maker.FindCell(i)) texts.push_back(ReadStrCell(field));
  for (const std::string& text : texts) combo.AddItem(text, "", 0);
}

void SaveComboTexts(TKxStoredTextComboBox& combo) {
  TObjMaker maker;
  // Only the first kComboStoredTexts items are kept; the rest are not written.
  const int32_t n = std::min(combo.GetCount(), kComboStoredTexts);
  for (int32_t i = 0; i < n; ++i) maker.SetStr(static_cast<uint32_t>(i) + 1, combo.GetItem(i)->Text());
  TConfigStore store(std::string(kComboStorePrefix) + combo.StoreName);
  store.WriteValue(kComboItemsKey, maker.ExtractObject(true));
}

// ---- combo button

TKxCustomComboButton::TKxCustomComboButton(TComponent* owner) : TKxButton(owner) {
  dropDown_ = new TKxCtlPopupPanel(this);
  dropDown_->OnClose = [this](TObject*) {
    SetDown(false);
    // Toggle mode lasts only while the panel is open: MouseDown turns it on to hold the button
    // down, and this returns it to a plain button.
    SetToggle(false);
    ClosedNotice();
  };
}

void TKxCustomComboButton::DropDown() { dropDown_->ShowAt(this); }

void TKxCustomComboButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TKxButton::MouseDown(button, shift, x, y);
  // A press while the panel is open gets only the base handling and does not show it again.
  if (button != mbLeft || dropDown_->IsOpen()) return;
  DropDown();
  SetToggle(true);
  SetDown(true);
}

}  // namespace kx
