#pragma once
// The desktop panel: the area of the main window inside which the forms live. It is a form without
// header that activation never raises over its siblings; like every form it is created hidden, and
// paints nothing until its owner shows it. Its background is painted by a desktop painter (set once,
// not owned; its change signal repaints the panel; without one the background is left alone); it
// never shows a disabled look and has no content size of its own. Its caption is empty until its owner
// names it (so the window list leaves an unnamed desktop out). UI thread only.
#include "controls/desktop_painter.h"
#include "controls/kx_form.h"

namespace kx {

inline constexpr std::string_view kPainterAlreadySet = "Нельзя переназначить Painter"_cp;

class TKxDesktopPanel : public TKxSimpleForm {
  KX_CLASS(TKxDesktopPanel, TKxSimpleForm)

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
