#pragma once
// The program's top-level windows built on the window layer.
//
// TKxStdForm is a plain top-level form whose client area is one panel of the library's own controls
// (made by the virtual CreateClientPanel). It opens centred on the screen, sees keys before its
// controls (key preview) and closes on Escape pressed without modifiers while its close-on-Escape flag
// is set. BeforeFirstShow runs once, just before the form first becomes visible. The smallest size a
// user may drag it to is the client panel's preferred size plus the window frame (WM_GETMINMAXINFO).
//
// TKxMainForm is the one main window: its client panel is a TMainPanel on which the desktop and its
// forms live, with the background painted by a desktop painter. In full screen (configuration
// `common` `FullScreen`: missing or empty means true) it is borderless and covers the desktop work area,
// following every work-area or display change, and stores nothing; otherwise it is an ordinary window
// whose bounds and maximised state are kept in the configuration store "MainForm":
//   "BoundsRect"  16-byte rectangle cell  the bounds; written only while the window is not maximised
//   "Maximized"   BOOL cell               whether it was maximised; always written
// Bounds are read just before the first show and written when the window is destroyed (a failure there
// is logged, never raised). Its activation tells the form manager that the application is active. When
// it receives the focus, the front-most form of the form manager that can take it gets it.
//
// After the main window has fitted itself to the work area it calls the report previews' screen-scale
// hook (registered by the reports library; none by default).
//
// UI thread only. The window objects are owned as components; the painter is not owned.
#include <cstdint>
#include <functional>
#include <string_view>

#include "controls/custom_panel.h"
#include "controls/desktop_painter.h"
#include "platform/codepage.h"
#include "platform/scoped_seam.h"
#include "platform/ui/form.h"

namespace kx {

inline constexpr std::string_view kMainPanelPainterReassigned = "FPainter нельзя переназначить"_cp;
// The configuration store of the main window's bounds and its two values.
inline constexpr std::string_view kMainFormStore = "MainForm";
inline constexpr std::string_view kMainFormBoundsKey = "BoundsRect";
inline constexpr std::string_view kMainFormMaximizedKey = "Maximized";
// wParam of WM_SETTINGCHANGE telling that the work area changed.
inline constexpr intptr_t kSpiSetWorkArea = 47;

// The report previews' screen-scale recomputation, installed by the reports library (empty: none).
using TReportScreenScaleHook = std::function<void()>;
// Gives back the hook it replaces.
TReportScreenScaleHook SetReportScreenScaleHook(TReportScreenScaleHook hook);
// A hook installed for a scope (tests).
using TScopedReportScreenScaleHook = platform::TScopedSeam<TReportScreenScaleHook, &SetReportScreenScaleHook>;
// Calls the installed hook; nothing without one.
void RecomputeReportScreenScale();

// The report controls' reference display size (0.1 mm), installed by the reports library (empty: none).
// The session sets it to ten times the configured `common` `DisplaySize` (ApplyReportDisplaySize).
using TReportDisplaySizeHook = std::function<void(int32_t width, int32_t height)>;
TReportDisplaySizeHook SetReportDisplaySizeHook(TReportDisplaySizeHook hook);
using TScopedReportDisplaySizeHook = platform::TScopedSeam<TReportDisplaySizeHook, &SetReportDisplaySizeHook>;
// Calls the installed hook with the size; nothing without one.
void SetReportDisplaySize(int32_t width, int32_t height);
// Ten times the configured display size (default "320x240") to the hook.
void ApplyReportDisplaySize();

// Form flags of TKxStdForm.
inline constexpr uint8_t ksfCloseOnEscape = 1;

class TKxStdForm : public platform::TCustomForm {
  KX_CLASS(TKxStdForm, platform::TCustomForm)

 public:
  // Makes the client panel with CreateClientPanel, centres on the screen, key preview on, close on
  // Escape on.
  explicit TKxStdForm(platform::TComponent* owner);
  ~TKxStdForm() override;

  TKxCustomPanel* GetClientPanel() const { return clientPanel_; }
  bool CloseOnEscape() const { return flags_ & ksfCloseOnEscape; }
  void SetCloseOnEscape(bool on) { flags_ = on ? (flags_ | ksfCloseOnEscape) : (flags_ & ~ksfCloseOnEscape); }
  bool FirstShown() const { return firstShown_; }
  // The client panel's preferred size plus the window frame.
  TSize GetMinTrackSize();

  void SetVisible(bool visible) override;
  void WndProc(platform::TMessage& m) override;

 protected:
  // For descendants that override CreateClientPanel: the constructor makes no panel, and the
  // descendant's constructor calls MakeClientPanel, so that its own CreateClientPanel runs.
  struct TDeferClientPanel {};
  TKxStdForm(platform::TComponent* owner, TDeferClientPanel);
  void MakeClientPanel();

  // Virtual operations in their slot order.
  // The base: a plain panel filling the client area, in the form's colour.
  virtual TKxCustomPanel* CreateClientPanel();
  // Runs once, just before the form first becomes visible; nothing in the base.
  virtual void BeforeFirstShow() {}

  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  TKxCustomPanel* clientPanel_ = nullptr;
  uint8_t flags_ = 0;
  bool firstShown_ = false;
};

// The client panel of the main window: the desktop area, painted by the desktop painter.
class TMainPanel : public TKxCustomPanel {
  KX_CLASS(TMainPanel, TKxCustomPanel)

 public:
  explicit TMainPanel(platform::TComponent* owner);
  ~TMainPanel() override;

  // None does nothing; a second painter raises "FPainter нельзя переназначить". The painter's change
  // signal repaints the panel.
  void SetPainter(TDesktopPainterCustom* painter);
  TDesktopPainterCustom* Painter() const { return painter_; }

  // With a painter, the painter fills the content rectangle.
  void PaintBackground() override;

 private:
  void PainterChanged(platform::TComponent* sender, void* parameter);

  TDesktopPainterCustom* painter_ = nullptr;
  TSignalConnections* connections_ = nullptr;  // owned by the panel
};

class TKxMainForm : public TKxStdForm {
  KX_CLASS(TKxMainForm, TKxStdForm)

 public:
  // Full screen from the configuration (an unrecognised `FullScreen` text raises the configuration's
  // error), default placement, close on Escape off.
  explicit TKxMainForm(platform::TComponent* owner);
  // Saves the bounds (errors logged).
  ~TKxMainForm() override;

  bool FullScreen() const { return fullScreen_; }
  TMainPanel* GetMainPanel() const { return static_cast<TMainPanel*>(GetClientPanel()); }
  // Stores the painter (not owned) and hands it to the main panel.
  void SetPainter(TDesktopPainterImage* painter);
  TDesktopPainterImage* Painter() const { return painter_; }

  // Not in full screen: stored "BoundsRect" gives designed placement and those bounds; stored
  // "Maximized" true maximises.
  void RestoreBounds();
  // Not in full screen: "BoundsRect" unless maximised, "Maximized" always. A full-screen window keeps
  // what an ordinary one stored.
  void SaveBounds();
  // In full screen: the bounds become the work area, then the report previews' scale is recomputed.
  void FitToWorkArea();

  void WndProc(platform::TMessage& m) override;

 protected:
  TKxCustomPanel* CreateClientPanel() override;
  void BeforeFirstShow() override;
  void Activate() override;
  void Deactivate() override;
  // The windowing system's dialog navigation is swallowed: the panels navigate themselves.
  bool DialogKey(uint16_t key, TShiftState shift) override;

 private:
  // Focus received: the front-most form (its active control, else itself) that can take the focus.
  void FocusFrontForm();

  bool fullScreen_ = true;
  TDesktopPainterImage* painter_ = nullptr;
};

// `common` `FullScreen`: true, yes, y, 1 / false, no, n, 0; missing or empty is true.
bool ReadFullScreenSetting();

}  // namespace kx
