#pragma once
// TKxTabControl: a row of tabs (TKxTab children) over a page area that shows exactly one page (the
// other children): the one whose index equals the selected tab's index. Children are sorted into the
// tab and page lists as they are inserted, in insertion order; the first one selects index 0, and
// removing children keeps the selection inside the count. TKxPageControl is the same without the tab
// row: its pages are switched by code.
//
// A tab that gets the focus becomes the selected tab; Left and Right move the focus (and so the
// selection) to the previous and next tab, wrapping at the ends. UI thread only.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "controls/image_panel.h"
#include "controls/kx_panel.h"

namespace kx {

class TKxTabControl;

class TKxTab : public TKxImagePanel {
  KX_CLASS(TKxTab, TKxImagePanel)

 public:
  explicit TKxTab(platform::TComponent* owner);

  TKxTabControl* TabControl() const;
  // Whether this is the selected tab of its tab control.
  bool Selected() const;
  // True selects this tab in its tab control; false changes nothing.
  void SetSelected(bool selected);
  // The page at the tab's index (null when there is none).
  TControl* GetPage() const;
  // "Selected" as read from a property record (default false); reading it does not select the tab.
  bool LoadedSelected = false;

  void FocusChanged() override;
  void PaintFrame() override;
  TSize GetContentSize() override;
  // "Selected" is written after the image panel's keys, only when the tab is the selected one.
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;
  void WndProc(TMessage& m) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
};

class TKxTabControl : public TKxCustomPanel {
  KX_CLASS(TKxTabControl, TKxCustomPanel)

 public:
  explicit TKxTabControl(platform::TComponent* owner);

  // A tab with the caption and image, and a frameless page for it (visible only when the new tab is
  // the selected one).
  TKxTab* AddTab(std::string_view caption, std::string_view imageAddr);
  // Tabs when the tab row is shown, else pages.
  int GetTabCount() const;
  TKxTab* GetTab(int index) const;
  TKxTab* GetSelectedTab() const;
  int TabIndex() const { return selected_; }
  void SetTabIndex(int index);
  void SelectTab(TKxTab* tab);
  void SelectPage(TControl* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  TControl* GetPage(int index) const;
  TControl* GetSelectedPage() const;
  int IndexOfPage(const TControl* page) const;
  int IndexOfTab(const TKxTab* tab) const;
  // Moves the page and the tab at its index to the new index; the selection stays with its page.
  void MovePage(TControl* page, int newIndex);
  bool TabsShown() const { return tabsShown_; }
  void SetTabsShown(bool shown);

  // While an update is open page visibility is not applied; the last end applies it.
  void BeginUpdate() { ++updateLock_; }
  void EndUpdate();

  const TRect& TabArea() const { return tabArea_; }
  const TRect& PageArea() const { return pageArea_; }

  platform::TNotifyEvent OnChange;
  std::function<void(TObject* sender, TControl* control)> OnControlAdded;

  TRect GetContentRect() override;
  TSize GetContentSize() override;
  void PaintBackground() override;
  void PaintFrame() override;
  void WndProc(TMessage& m) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;

 private:
  void ComputeAreas();
  void RefreshTab(TKxTab* tab);
  void ApplyPageVisibility();
  void ControlInserted(TControl* control);
  void ControlRemoved(TControl* control);

  std::vector<TKxTab*> tabs_;
  std::vector<TControl*> pages_;
  TRect tabArea_, pageArea_;
  int selected_ = -1;
  bool tabsShown_ = true;
  int updateLock_ = 0;
};

class TKxPageControl : public TKxTabControl {
  KX_CLASS(TKxPageControl, TKxTabControl)

 public:
  explicit TKxPageControl(platform::TComponent* owner);
};

}  // namespace kx
