#pragma once
// Docking: panels that sit in dock hosts along the edges of the desktop or float in small windows of
// their own, and move between the two by mouse with Shift held.
//
// - TDockHostPanel: a strip whose slot panel lines up the docked panels in a row (Orientation 0) or a
//   column (1). With AutoHide on it leaves its layout, clings to its parent's edge and shows its
//   content only while the mouse pointer is inside it or less than 3 pixels away. Its property record
//   holds the one key "AutoHide". While a window is dragged towards it, it shows a blue placeholder
//   of the dragged panel's size at the end of its slots (the drop preview).
// - TDockingPanel: docked (its parent is a host's slot panel) or floating (its parent is the client
//   panel of its TDockWindow, which exists exactly while it floats). Shift + drag of a docked panel
//   moves it along its host; pulled more than 20 pixels beyond itself it floats and its window follows
//   the mouse. Shift + drag of a floating panel moves its window.
// - TDockWindow: the small captioned form a floating panel lives in, on the dock desktop (see
//   SetDockDesktop). Moving or sizing it by mouse is a drag the dock manager watches; its close button
//   hides the panel (and so the window) and never closes it.
// - TDockMan: the one dock manager. It knows every host in registration order and, every 100 ms of a
//   drag while Shift is held, offers the closest host (closeness by RectDistance truncated, at most
//   50, the first registered winning a tie) as the target; the panel docks there when the drag ends.
//
// Timers run on the application's clock, so tests drive all of this on the headless back end's
// virtual clock. User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/custom_panel.h"
#include "controls/kx_form.h"
#include "platform/scoped_seam.h"

namespace kx {

class TDockHostPanel;
class TDockingPanel;
class TDockWindow;
class TKxAction;
class TKxLayout;
class TKxPopupMenu;

inline constexpr std::string_view kDockAutoHideCaption = "Автоскрытие панели"_cp;
inline constexpr std::string_view kDockAutoHideKey = "AutoHide";
inline constexpr std::string_view kDockAutoHideImageOn = "checkbox#1";
inline constexpr std::string_view kDockAutoHideImageOff = "res>ctl_checkbox#0";
// Floating a panel when no dock desktop is set.
inline constexpr std::string_view kDockNoDesktop = "Не задан рабочий стол для плавающих панелей"_cp;

inline constexpr uint32_t kDockTimerMs = 100;
// A dragged window docks only into a host whose closeness is at most this.
inline constexpr int kDockMaxCloseness = 50;
// The content of an auto-hidden host shows while the pointer's closeness is below this.
inline constexpr int kDockShowCloseness = 4;
// A docked panel pulled this far beyond its client rectangle floats.
inline constexpr int kDockTearOffDistance = 20;
// The dock window's room left of and above the panel (its edge and caption).
inline constexpr int kDockWindowLeftMargin = 4, kDockWindowTopMargin = 24;
// A panel floated before it was ever placed opens this far from the dock desktop's top right corner.
inline constexpr int kDockNewWindowMargin = 8;

// The panel on which dock windows float: the main window's client panel. The client application sets
// it; tests set their own. Not owned; set null before it goes.
// Gives back the desktop it replaces.
TWinControl* SetDockDesktop(TWinControl* desktop);
// A desktop set for a scope (tests).
using TScopedDockDesktop = platform::TScopedSeam<TWinControl*, &SetDockDesktop>;
TWinControl* DockDesktop();
// The desktop's client rectangle less the shown hosts docked along its top and right edges (client
// coordinates of the desktop): where a new floating window may stand.
TRect DockFreeArea(TWinControl* desktop);

class TDockMan {
 public:
  TDockMan() = default;
  ~TDockMan();
  TDockMan(const TDockMan&) = delete;
  TDockMan& operator=(const TDockMan&) = delete;

  void RegisterHost(TDockHostPanel* host);
  void UnregisterHost(TDockHostPanel* host);
  int GetHostCount() const { return static_cast<int>(hosts_.size()); }
  TDockHostPanel* GetHost(int index) const { return hosts_.at(index).Host; }
  // The first host whose name equals the text exactly, or null.
  TDockHostPanel* FindHostByName(std::string_view name) const;

  // A drag of the window begins: every host's screen bounds are taken and the 100-ms search starts.
  void StartDrag(TDockWindow* window);
  // Docks the dragged window's panel into the target when there is one; ends the preview and the search.
  void EndDrag();
  void SetTarget(TDockHostPanel* host);
  TDockWindow* DragWindow() const { return dragWindow_; }
  TDockHostPanel* Target() const { return target_; }
  // One step of the search (what the timer runs): the closest host while Shift is held, else none.
  void SearchTarget();
  // A window that goes stops being dragged.
  void WindowGone(TDockWindow* window);

 private:
  struct THostRecord {
    TDockHostPanel* Host;
    TRect Bounds;  // screen bounds taken when a drag starts
  };
  std::vector<THostRecord> hosts_;
  TDockWindow* dragWindow_ = nullptr;
  platform::TTimer* dragTimer_ = nullptr;  // owned; exists while a window is dragged
  TDockHostPanel* target_ = nullptr;
};

// The one dock manager, made on first use.
TDockMan& DockMan();
// Frees it (the library's end).
void DoneDockMan();

// The panel inside a host that holds the docked panels: a docking panel that becomes its child joins
// the host's SlotLayout at the end and takes the host's orientation; one that leaves, leaves it.
class TKxSlotPanel : public TKxCustomPanel {
  KX_CLASS(TKxSlotPanel, TKxCustomPanel)

 public:
  TKxSlotPanel(platform::TComponent* owner, TDockHostPanel* host);
  TDockHostPanel* Host() const { return host_; }
  void WndProc(TMessage& m) override;

 protected:
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  TDockHostPanel* host_;
};

class TDockHostPanel : public TKxCustomPanel {
  KX_CLASS(TDockHostPanel, TKxCustomPanel)

 public:
  explicit TDockHostPanel(platform::TComponent* owner);
  ~TDockHostPanel() override;

  uint8_t Orientation() const { return orientation_; }
  // 0 horizontal (the slots are a row), 1 vertical (a column).
  void SetOrientation(uint8_t value);
  TKxLayout* SlotLayout() const { return slotLayout_; }
  TKxSlotPanel* SlotPanel() const { return slotPanel_; }
  const std::string& HostName() const { return hostName_; }
  void SetHostName(std::string_view name) { hostName_.assign(name); }

  bool AutoHide() const { return autoHide_; }
  void SetAutoHide(bool value);
  void ToggleAutoHide() { SetAutoHide(!autoHide_); }
  TKxAction* AutoHideAction() const { return autoHideAction_; }
  platform::TTimer* AutoHideTimer() const { return autoHideTimer_; }
  // One auto-hide check (what its timer runs): content shown while the pointer is near.
  void CheckAutoHide();
  TKxPopupMenu* PopupMenu() const { return popupMenu_; }
  // Opens the host's menu at a screen point.
  void ShowPopup(TPoint screen);

  // Starts a drop preview for the window's panel, or ends it (null); the same window changes nothing.
  void ShowDropPreview(TDockWindow* window);
  TDockWindow* PreviewWindow() const { return previewWindow_; }
  TKxCustomPanel* Placeholder() const { return placeholder_; }

  // The slots changed (a panel or the preview came or went): the layout the host stands in arranges
  // again, so a host whose size follows its content grows or shrinks with it.
  void SlotsChanged();
  TWinControl* GetClientContainer() override;
  // Only "AutoHide": a record without it switches auto-hide off; nothing else is read or written.
  void SaveProperties(TObjMaker& maker) override;
  void LoadProperties(TObjMaker& maker) override;

 protected:
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  void EndPreview();
  void FitToContent();

  uint8_t orientation_ = 0;
  TKxLayout* slotLayout_ = nullptr;
  TDockWindow* previewWindow_ = nullptr;
  platform::TTimer* previewTimer_ = nullptr;
  TKxCustomPanel* placeholder_ = nullptr;
  std::string hostName_;
  bool autoHide_ = false;
  TKxAction* autoHideAction_ = nullptr;
  platform::TTimer* autoHideTimer_ = nullptr;
  TKxSlotPanel* slotPanel_ = nullptr;
  TKxLayout* savedLayout_ = nullptr;
  int savedIndex_ = -1;
  TKxPopupMenu* popupMenu_ = nullptr;
};

class TDockingPanel : public TKxCustomPanel {
  KX_CLASS(TDockingPanel, TKxCustomPanel)

 public:
  explicit TDockingPanel(platform::TComponent* owner);
  ~TDockingPanel() override;

  // After every dock and float: OnDockChanged, then the caption into the window when floating.
  virtual void DockChanged();

  // Becomes a child of the host's slot panel at the end of its slots; a window it floated in closes.
  void DockTo(TDockHostPanel* host);
  // Floats in a new dock window and answers it; a panel that floats already gets nothing (null). The window
  // stands where the panel stood; one that never stood anywhere opens at the dock desktop's top right
  // corner (under the docked toolbars), clear of the forms that open in the desktop's middle.
  TDockWindow* Float();
  // The host when the parent is a host's slot panel or a host, else null.
  TDockHostPanel* GetHost() const;
  bool IsDocked() const { return GetHost() != nullptr; }
  TDockWindow* Window() const { return window_; }
  uint8_t Orientation() const { return orientation_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view text);
  // Only while floating: the window's client panel comes to cover the screen rectangle.
  void SetFloatRect(const TRect& screenRect);
  TKxPanelNotify OnDockChanged;

  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;

  // The pixels per inch the panel's own lengths are at: the plain scale until it takes another. Docked
  // or floated, it takes the scale of where it lands (a panel made after the desktop took the screen's
  // scale is made at the plain one), and what it is given to hold later is scaled to it by the holder.
  int ScalePixelsPerInch() const { return scalePpi_; }

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void ChangeScale(int num, int den) override;

 private:
  friend class TKxSlotPanel;
  friend class TDockWindow;
  // Grows (or shrinks) the panel from its scale to its parent's, and its place in its layout with it.
  void TakeParentScale();

  int scalePpi_ = platform::kDefaultPixelsPerInch;
  uint8_t orientation_ = 0;
  TDockWindow* window_ = nullptr;  // owned while floating
  std::string caption_;
  TPoint grabPoint_;  // client point where a user move took the panel
};

class TDockWindow : public TKxForm {
  KX_CLASS(TDockWindow, TKxForm)

 public:
  TDockWindow(platform::TComponent* owner, TDockingPanel* panel);
  ~TDockWindow() override;

  TDockingPanel* Panel() const { return panel_; }
  TKxLayout* WindowLayout() const { return layout_; }
  void SetCaptionText(std::string_view text);
  // The close request hides the carried panel instead (while the window carries one).
  void CloseQuery(bool& canClose) override;
  void MoveSizeStarted() override;
  void MoveSizeEnded() override;

 private:
  friend class TDockingPanel;
  TDockingPanel* panel_;
  TKxLayout* layout_ = nullptr;
  bool closeHandling_ = true;
};

}  // namespace kx
