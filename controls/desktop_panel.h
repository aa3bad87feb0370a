#pragma once
// The desktop panel: the area of the main window inside which the forms live. Its background is
// painted by a desktop painter (set once, not owned; its change signal repaints the panel); it never
// shows a disabled look and has no content size of its own. UI thread only.
#include "controls/custom_panel.h"
#include "controls/desktop_painter.h"

namespace kx {

inline constexpr std::string_view kPainterAlreadySet = "Нельзя переназначить Painter"_cp;

// Until the simple form is available, the desktop derives from the panel directly.
using TKxDesktopPanelBase = TKxCustomPanel;

class TKxDesktopPanel : public TKxDesktopPanelBase {
  KX_CLASS(TKxDesktopPanel, TKxDesktopPanelBase)

 public:
  explicit TKxDesktopPanel(platform::TComponent* owner);
  ~TKxDesktopPanel() override;

  // None does nothing; a second painter raises "Нельзя переназначить Painter".
  static void SetDesktopPainter(TKxDesktopPanel* panel, TDesktopPainterCustom* painter);
  TDesktopPainterCustom* DesktopPainter() const { return painter_; }

  void PaintBackground() override;
  TSize GetContentSize() override { return {0, 0}; }
  // A change that would switch the disabled bit is ignored as a whole.
  void SetState(uint8_t state) override;

 private:
  void PainterChanged(platform::TComponent* sender, void* parameter);

  TDesktopPainterCustom* painter_ = nullptr;
  TSignalConnections* connections_ = nullptr;  // owned by the panel
};

}  // namespace kx
