#include "scenario/main_form.h"

#include <algorithm>
#include <climits>

#include "controls/desktop.h"
#include "controls/kx_form.h"
#include "controls/kx_panel.h"
#include "foundation/config.h"
#include "foundation/global_settings.h"
#include "platform/kx_exception.h"
#include "foundation/string_tools.h"
#include "foundation/sys_log.h"
#include "foundation/utilities.h"
#include "objmodel/signals.h"
#include "platform/ui/application.h"

namespace kx {

using namespace platform;

namespace {

// Logged when the stored bounds are not a usable rectangle.
constexpr std::string_view kMainFormBoundsDamaged = "Недопустимые границы окна"_cp;

const TSysLog& MainFormLog() {
  static const TSysLog log("KxMainForm");
  return log;
}

TReportScreenScaleHook& ScaleHook() {
  static TReportScreenScaleHook hook;
  return hook;
}

}  // namespace

TReportScreenScaleHook SetReportScreenScaleHook(TReportScreenScaleHook hook) {
  std::swap(ScaleHook(), hook);
  return hook;
}

void RecomputeReportScreenScale() {
  if (ScaleHook()) ScaleHook()();
}

namespace {
TReportDisplaySizeHook& DisplaySizeHook() {
  static TReportDisplaySizeHook hook;
  return hook;
}
}  // namespace

TReportDisplaySizeHook SetReportDisplaySizeHook(TReportDisplaySizeHook hook) {
  std::swap(DisplaySizeHook(), hook);
  return hook;
}

void SetReportDisplaySize(int32_t width, int32_t height) {
  if (DisplaySizeHook()) DisplaySizeHook()(width, height);
}

void ApplyReportDisplaySize() {
  int32_t w = 320, h = 240;
  GetGlobalInfo().DisplaySize(w, h);
  // A huge configured size must not wrap around: it is limited where the size is applied.
  auto tenTimes = [](int32_t v) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * 10, 0, INT32_MAX)); };
  SetReportDisplaySize(tenTimes(w), tenTimes(h));
}

bool ReadFullScreenSetting() {
  const TACValue value = GetConfigValue("common", "FullScreen");
  if (value.IsEmpty() || Trim(value.Value).empty()) return true;
  return TextToBool(value.Value);
}

// ---- TKxStdForm

TKxStdForm::TKxStdForm(TComponent* owner) : TKxStdForm(owner, TDeferClientPanel{}) { MakeClientPanel(); }

TKxStdForm::TKxStdForm(TComponent* owner, TDeferClientPanel) : TCustomForm(owner) {
  SetPosition(poScreenCenter);
  KeyPreview = true;
  SetCloseOnEscape(true);
}

TKxStdForm::~TKxStdForm() = default;

void TKxStdForm::MakeClientPanel() {
  if (!clientPanel_) clientPanel_ = CreateClientPanel();
}

TKxCustomPanel* TKxStdForm::CreateClientPanel() {
  auto* panel = new TKxPanel(this);
  panel->SetParent(this);
  panel->SetAlign(alClient);
  panel->SetColor(Color());
  return panel;
}

TSize TKxStdForm::GetMinTrackSize() {
  const TSize preferred = clientPanel_ ? clientPanel_->GetPreferredSize() : TSize{0, 0};
  const TRect client = GetClientRect();
  return {preferred.cx + Width() - client.Width(), preferred.cy + Height() - client.Height()};
}

void TKxStdForm::SetVisible(bool visible) {
  if (visible && !Visible() && !firstShown_) {
    firstShown_ = true;
    BeforeFirstShow();
  }
  TCustomForm::SetVisible(visible);
}

void TKxStdForm::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomForm::KeyDown(key, shift);
  if (key == VK_ESCAPE && shift == 0 && CloseOnEscape()) Close();
}

void TKxStdForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_ERASEBKGND: m.Result = 1; return;
    case WM_GETMINMAXINFO:
      if (auto* info = reinterpret_cast<TMinMaxInfo*>(m.LParam)) info->MinTrackSize = GetMinTrackSize();
      return;
    default: TCustomForm::WndProc(m);
  }
}

// ---- TMainPanel

TMainPanel::TMainPanel(TComponent* owner) : TKxCustomPanel(owner) {}

TMainPanel::~TMainPanel() {
  if (connections_) connections_->DisconnectAll();
}

void TMainPanel::SetPainter(TDesktopPainterCustom* painter) {
  if (!painter) return;
  if (painter_) throw EKxException(std::string(kMainPanelPainterReassigned));
  painter_ = painter;
  connections_ = new TSignalConnections(this);
  connections_->Connect(&painter->ChangeSignal(), SignalMethod<&TMainPanel::PainterChanged>(this));
  Invalidate();  // the desktop may already show its plain background
}

void TMainPanel::PainterChanged(TComponent*, void*) { Invalidate(); }

void TMainPanel::PaintBackground() {
  if (painter_) painter_->Paint(Canvas(), GetContentRect());
  else TKxCustomPanel::PaintBackground();
}

// ---- TKxMainForm

TKxMainForm::TKxMainForm(TComponent* owner) : TKxStdForm(owner, TDeferClientPanel{}) {
  MakeClientPanel();
  fullScreen_ = ReadFullScreenSetting();
  SetPosition(poDefault);
  SetCloseOnEscape(false);
}

TKxMainForm::~TKxMainForm() {
  try {
    SaveBounds();
  } catch (const std::exception& e) {
    MainFormLog().WriteFmt("SaveBounds: %s", {std::string_view(e.what())});
  }
}

TKxCustomPanel* TKxMainForm::CreateClientPanel() {
  auto* panel = new TMainPanel(this);
  panel->SetParent(this);
  panel->SetAlign(alClient);
  return panel;
}

void TKxMainForm::SetPainter(TDesktopPainterImage* painter) {
  GetMainPanel()->SetPainter(painter);  // raises for a second painter before anything is stored
  if (painter) painter_ = painter;
}

void TKxMainForm::BeforeFirstShow() {
  TKxStdForm::BeforeFirstShow();
  // The stored bounds and the work area are in screen pixels: the scale is taken before they are set.
  TakeScreenScale();
  RestoreBounds();
  if (!fullScreen_) return;
  SetPosition(poDesigned);
  SetBorderStyle(bsNone);
  FitToWorkArea();
}

void TKxMainForm::RestoreBounds() {
  if (fullScreen_) return;
  TConfigStore store{std::string(kMainFormStore)};
  // A damaged stored value is left alone: the window keeps its default placement for it.
  try {
    if (const TCell* cell = store.ReadValue(kMainFormBoundsKey)) {
      // Only an untyped 16-byte cell of a non-empty rectangle is a stored bounds rectangle.
      if (GetCellType(cell) != CELL_NONE || GetCellDataSize(cell) != 16)
        throw EKxException(std::string(kMainFormBoundsDamaged));
      const TRect bounds = ReadRectCell(cell);
      if (bounds.Width() <= 0 || bounds.Height() <= 0) throw EKxException(std::string(kMainFormBoundsDamaged));
      SetPosition(poDesigned);
      SetBoundsRect(bounds);
    }
  } catch (const std::exception& e) {
    MainFormLog().WriteFmt("RestoreBounds %s: %s", {kMainFormBoundsKey, std::string_view(e.what())});
  }
  try {
    if (ReadBoolCell(store.ReadValue(kMainFormMaximizedKey), false)) SetWindowState(wsMaximized);
  } catch (const std::exception& e) {
    MainFormLog().WriteFmt("RestoreBounds %s: %s", {kMainFormMaximizedKey, std::string_view(e.what())});
  }
}

void TKxMainForm::SaveBounds() {
  // Full-screen bounds are the work area, not the user's window: storing them would lose the remembered
  // window and open the next ordinary window with its title above the screen.
  if (fullScreen_) return;
  TConfigStore store{std::string(kMainFormStore)};
  const bool maximized = WindowState() == wsMaximized;
  if (!maximized) store.WriteValue(kMainFormBoundsKey, MakeRectCell(BoundsRect()));
  store.WriteValue(kMainFormMaximizedKey, MakeBoolCell(maximized ? -1 : 0));
}

void TKxMainForm::FitToWorkArea() {
  if (!fullScreen_) return;
  SetBoundsRect(GetScreenRect(true));
  RecomputeReportScreenScale();
}

void TKxMainForm::Activate() {
  TKxStdForm::Activate();
  FormManager().SetEnabled(true);
}

void TKxMainForm::Deactivate() {
  TKxStdForm::Deactivate();
  FormManager().SetEnabled(false);
}

bool TKxMainForm::DialogKey(uint16_t, TShiftState) { return false; }

void TKxMainForm::FocusFrontForm() {
  TKxFormManager& manager = FormManager();
  for (int i = 0; i < manager.GetCount(); ++i) {
    TKxCustomForm* form = manager.GetForm(i);
    // The window focus itself: the forms' own SetFocus does nothing for the control that is already
    // the active one, though the focus has left it.
    if (TWinControl* active = form->ActiveControl(); active && active->CanFocus()) {
      Application->SetFocusTo(active);
      return;
    }
    if (form->CanFocus()) {
      Application->SetFocusTo(form);
      return;
    }
  }
}

void TKxMainForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT:
    case WM_ERASEBKGND: m.Result = 1; return;
    case WM_SETFOCUS:
      TKxStdForm::WndProc(m);
      FocusFrontForm();
      return;
    case WM_SETTINGCHANGE:
      TKxStdForm::WndProc(m);
      if (m.WParam == kSpiSetWorkArea) FitToWorkArea();
      return;
    case WM_DISPLAYCHANGE:
      TKxStdForm::WndProc(m);
      FitToWorkArea();
      return;
    default: TKxStdForm::WndProc(m);
  }
}

}  // namespace kx
