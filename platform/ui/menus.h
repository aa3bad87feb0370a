#pragma once
// Popup menus: a menu item tree (caption, enabled, visible, checked, shortcut, click handler, sub-items,
// action link) and a popup menu that shows it in top-level topmost windows with a shadow.
//
// TPopupMenu::Popup runs a local message loop until the menu closes and then runs the chosen item's
// click (nothing when it closed without a choice). While it runs, keys and mouse presses belong to the
// menu: Up/Down move the highlight, Right and Enter open a submenu, Left closes one, Enter or a release
// over an item chooses it, Escape closes one level, a press outside every menu window closes all, and so
// does the program losing the activation.
// Submenus open when the mouse rests on their item or by the keyboard. Every menu window is kept inside
// the work area (flipped to the other side of the point or item first, then moved in).
//
// With OwnerDraw on, each item is measured by MeasureItem and drawn by AdvancedDrawItem; otherwise the
// menu draws a plain item. UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/ui/actions.h"
#include "platform/ui/graphics.h"

namespace kx::platform {

class TPopupMenu;
class TMenuItem;

// The state an owner-drawn item is drawn in.
using TOwnerDrawState = uint32_t;
inline constexpr TOwnerDrawState odSelected = 0x1, odGrayed = 0x2, odDisabled = 0x4, odChecked = 0x8;

// State bits of a menu item as the menu keeps them.
inline constexpr uint32_t MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8;

// The link of a menu item to an action: caption, hint, shortcut, enabled, visible and checked follow it.
class TMenuActionLink : public TActionLink {
 public:
  explicit TMenuActionLink(TMenuItem* client) : client_(client) {}
  TMenuItem* Client() const { return client_; }
  void SetCaption(const std::string& v) override;
  void SetHint(const std::string& v) override;
  void SetEnabled(bool v) override;
  void SetVisible(bool v) override;
  void SetChecked(bool v) override;
  void SetShortCut(TShortCut v) override;
  // The action's change notice: the client takes all the action's properties again.
  void Change() override;

 private:
  TMenuItem* client_;
};

class TMenuItem : public TComponent {
  KX_CLASS(TMenuItem, TComponent)

 public:
  explicit TMenuItem(TComponent* owner);
  // Leaves its parent item and frees its sub-items.
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view v) { caption_.assign(v); }
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view v) { hint_.assign(v); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  bool Checked() const { return checked_; }
  void SetChecked(bool v) { checked_ = v; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut v) { shortCut_ = v; }
  // An item whose caption is "-" is a separator line.
  bool IsLine() const { return caption_ == "-"; }

  // The state bits (MF_GRAYED, MF_DISABLED, MF_CHECKED) the menu keeps for the item; both answer false
  // when the item is in no menu (no parent item).
  bool GetMenuState(uint32_t& state) const;
  bool SetMenuState(uint32_t state);
  // Grayed: drawn and treated as disabled whatever Enabled says.
  bool Grayed() const { return (menuState_ & (MF_GRAYED | MF_DISABLED)) != 0; }

  // ---- tree (an item owns its sub-items)
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_.at(i); }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  int IndexOf(const TMenuItem* item) const;
  TMenuItem* ParentItem() const { return parent_; }
  // The popup menu the item belongs to (through its parents), or null.
  TPopupMenu* GetParentMenu() const;

  // ---- action
  TBasicAction* Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }
  void SetAction(TBasicAction* action);
  TMenuActionLink* ActionLink() const { return actionLink_.get(); }
  virtual void ActionChange(TObject* sender, bool checkDefaults);

  // The action link's execution when bound (and OnClick is not replaced), OnClick otherwise.
  virtual void Click();
  // Owner drawing: the size the item needs (the base gives the plain item's size) and its drawing.
  virtual void MeasureItem(TCanvas& canvas, int& width, int& height);
  virtual void AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state);

  TNotifyEvent OnClick;

 protected:
  virtual std::unique_ptr<TMenuActionLink> CreateActionLink();
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TPopupMenu;
  std::string caption_, hint_;
  bool enabled_ = true, visible_ = true, checked_ = false;
  TShortCut shortCut_ = 0;
  uint32_t menuState_ = 0;
  TMenuItem* parent_ = nullptr;
  TPopupMenu* menu_ = nullptr;  // set on the root item only
  std::vector<TMenuItem*> items_;
  std::unique_ptr<TMenuActionLink> actionLink_;
};

class TPopupMenu : public TComponent {
  KX_CLASS(TPopupMenu, TComponent)

 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // The root item; its sub-items are the menu's items.
  TMenuItem& Items() { return *items_; }
  bool OwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool v) { ownerDraw_ = v; }
  // The component that opened the menu (set by callers, read by handlers).
  TComponent* PopupComponent = nullptr;
  TNotifyEvent OnPopup;

  // Shows the menu with its top-left corner at the screen point and runs until it closes; the chosen item
  // is clicked from the message queue afterwards (QueueCall), once the handler that opened the menu has
  // returned. Nothing happens when no item is visible.
  void Popup(int x, int y);
  // Closes an open menu without a choice.
  void CloseMenu();
  bool IsOpen() const { return run_ != nullptr; }
  // Called each time a menu window (level 0 = the menu, 1.. = submenus) has been shown.
  std::function<void(int level)> OnWindowShown;
  // The screen rectangle the window of the level takes while open; empty otherwise.
  TRect WindowBounds(int level) const;
  // The screen rectangle of the level's item while open (for tests and tools); empty otherwise.
  TRect ItemScreenRect(int level, int index) const;
  // The screen rectangle the top menu window took the last time it was shown.
  TRect LastBounds() const { return lastBounds_; }

  // Plain item sizes and layout.
  static constexpr int kFrame = 2, kArrowWidth = 12;

 private:
  struct TRun;
  friend class TMenuWindow;
  std::unique_ptr<TMenuItem> items_;
  bool ownerDraw_ = false;
  TRun* run_ = nullptr;
  TRect lastBounds_;
};

}  // namespace kx::platform
