#pragma once
// Combo boxes: a text-and-image control whose right button opens a drop-down (TKxCtlPopupPanel) under
// or over it. TKxComboBox fills the drop-down with a flat-list tree of items (text, image, integer);
// the mouse over the open list hot-tracks, a click takes the item, Enter takes the hot item or opens
// the list, Up and Down with the list closed walk the items in tree order, and typed characters (the
// character messages, so any keyboard layout works) open the list and search it. Escape closes an
// open list and is consumed; with the list closed it reaches the dialog.
// TKxStoredTextComboBox remembers the texts the user entered, newest first, and keeps at most 11 of
// them in the configuration store "Combo_" + store name under "Items" (an object container whose
// record holds STR fields 1..N). TKxCustomComboButton opens the same kind of drop-down from a button.
//
// A combo is a data edit whose one right button (toggled down while the drop-down is open) opens the
// drop-down; an editable combo edits its text with the caret like any edit. A typed character starts
// the caption editor over the combo (writing nothing back into it) and hands it the character; every
// change of the editor's text runs the list's quick search, and Enter in the editor takes the found
// item.
//
// User-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/data_edit.h"
#include "controls/popup_panel.h"
#include "controls/tree_search.h"

namespace kx {

inline constexpr std::string_view kComboStorePrefix = "Combo_";
inline constexpr std::string_view kComboItemsKey = "Items";
inline constexpr int32_t kComboStoredTexts = 11;

class TKxCustomComboBox : public TKxCustomData {
  KX_CLASS(TKxCustomComboBox, TKxCustomData)

 public:
  explicit TKxCustomComboBox(platform::TComponent* owner);
  ~TKxCustomComboBox() override;

  // ---- virtual operations added, in slot order
  // OnDropDown, the right button down, the drop-down shown at the combo.
  virtual void DropDown();
  virtual void DropDownClosed() {}
  // Width 0 and half the work area's height, then the descendants' say.
  virtual void GetDropDownSize(TSize& size);
  // The right button's click (or Enter in an editable combo): OnButtonClick, then DropDown when closed
  // and the button is shown.
  void DoButtonClick() override;

  void CloseUp();
  bool IsDroppedDown() const { return dropDown_ && dropDown_->IsOpen(); }
  bool ClickOpens() const { return clickOpens_; }
  void SetClickOpens(bool value);
  TKxCtlPopupPanel& DropDownPanel() { return *dropDown_; }
  // The right button that opens the drop-down (while the data edit's button is shown).
  TKxButton& RightButton() const { return *GetButton(); }
  bool ButtonVisible() const { return GetButton() && GetButton()->Visible(); }

  TKxPanelNotify OnDropDown;

  void FocusChanged() override;
  void WndProc(TMessage& m) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  TKxCtlPopupPanel* dropDown_ = nullptr;
  bool clickOpens_ = true;
};

// An item of a combo's list: a tree item with an integer.
class TKxComboItem : public TKxTreeItem {
  KX_CLASS(TKxComboItem, TKxTreeItem)

 public:
  TKxComboItem() = default;
  intptr_t IntData = 0;
};

class TKxComboBox : public TKxCustomComboBox {
  KX_CLASS(TKxComboBox, TKxCustomComboBox)

 public:
  explicit TKxComboBox(platform::TComponent* owner);
  ~TKxComboBox() override;

  // ---- virtual operations added, in slot order
  // The list's focused item becomes the selected one, then the drop-down closes.
  virtual void AcceptHotItem();
  // Copies the selected item's image and text (clears both without one), then OnChange.
  virtual void SelectionChanged();
  virtual void SelectByText(std::string_view text);

  TKxComboItem* AddItem(std::string_view text, std::string_view imageAddr, intptr_t data);
  TKxTreeItemList& GetItems() { return list_->Items(); }
  int32_t GetCount() const { return list_->Items().Count(); }
  TKxComboItem* GetItem(int32_t i) const;
  // Clears the selection, then removes every item.
  void Clear();
  int32_t GetItemIndex() const { return selected_ ? selected_->GetIndex() : -1; }
  // −1 (or any index without item) clears.
  void SetItemIndex(int32_t index) { SetSelectedItem(GetItem(index)); }
  TKxComboItem* SelectedItem() const { return selected_; }
  void SetSelectedItem(TKxComboItem* item);
  void SelectFirst();
  void SelectByData(intptr_t data);
  intptr_t GetSelectedData() const { return selected_ ? selected_->IntData : 0; }
  // The first item whose text equals the string exactly (letter case counts), or null.
  TKxComboItem* FindByText(std::string_view text) const;
  bool Editable() const { return editable_; }
  void SetEditable(bool value);
  bool ListEnabled() const { return listEnabled_; }
  void SetListEnabled(bool value);
  std::string GetText() const { return Text().Text(); }
  void AddStrings(const std::vector<std::string>& strings);
  std::vector<std::string> GetStrings() const;
  TKxTree& List() { return *list_; }
  // The text typed since the list opened (the quick search's text).
  const std::string& TypedText() const { return typed_; }
  // The caption editor taking the typed text, or null.
  TKxCaptionEditor* TypingEditor() const { return typingEditor_; }

  // Fires when the selected item changes (not on every change of the text, as the edit's own does).
  TKxPanelNotify OnChange;

  void DropDown() override;
  void DropDownClosed() override;
  void GetDropDownSize(TSize& size) override;
  void WndProc(TMessage& m) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  TKxTree* list_ = nullptr;
  TKxComboItem* selected_ = nullptr;
  bool editable_ = false;
  bool listEnabled_ = true;
  int32_t reentry_ = 0;
  std::string typed_;
  TKxCaptionEditor* typingEditor_ = nullptr;

  // Opens the typing editor over the combo unless it is open.
  void StartTyping();
  // Forgets the typing editor and takes the combo's handlers off it.
  void DetachTypingEditor();
};

class TKxStoredTextComboBox : public TKxComboBox {
  KX_CLASS(TKxStoredTextComboBox, TKxComboBox)

 public:
  explicit TKxStoredTextComboBox(platform::TComponent* owner);
  // A text the user changed, trimmed, becomes item 0 unless it is empty or an item already has it.
  void TextChanged(uint32_t flags) override;
  std::string StoreName;
};

// Reads "Items" of the combo's store and appends one item per field (no image, data 0). A field that
// is not a STR cell raises the cell reader's error and the combo keeps the items it had.
void LoadComboTexts(TKxStoredTextComboBox& combo);
// Stores the texts of the first 11 items as fields 1..11.
void SaveComboTexts(TKxStoredTextComboBox& combo);

class TKxCustomComboButton : public TKxButton {
  KX_CLASS(TKxCustomComboButton, TKxButton)

 public:
  explicit TKxCustomComboButton(platform::TComponent* owner);
  // Shows the drop-down at the button.
  virtual void DropDown();
  // Runs after the drop-down closed (the button is up again); the base does nothing.
  virtual void ClosedNotice() {}
  void CloseUp() { dropDown_->Close(); }
  TKxCtlPopupPanel& DropDownPanel() { return *dropDown_; }

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  TKxCtlPopupPanel* dropDown_ = nullptr;
};

class TKxComboButton : public TKxCustomComboButton {
  KX_CLASS(TKxComboButton, TKxCustomComboButton)

 public:
  explicit TKxComboButton(platform::TComponent* owner) : TKxCustomComboButton(owner) {}
};

}  // namespace kx
