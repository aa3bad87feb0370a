#include "controls/desktop_panel.h"

#include "controls/skins.h"
#include "objmodel/signals.h"

namespace kx {

TKxDesktopPanel::TKxDesktopPanel(platform::TComponent* owner) : TKxSimpleForm(owner) {
  SetFrameWidth(0);
  SetColor(platform::clGray);
  SetFormFlags(FormFlags() | kffNoRaise);
  SetOptions(Options() | kpoBoundsNotSaved);
  // No form's default caption: a desktop is named by its owner (a panel without a name is listed
  // nowhere, as the session's frame of desktops is not).
  GetCaption()->SetText("");
}

TKxDesktopPanel::~TKxDesktopPanel() {
  if (connections_) connections_->DisconnectAll();
}

void TKxDesktopPanel::SetDesktopPainter(TKxDesktopPanel* panel, TDesktopPainterCustom* painter) {
  if (!panel || !painter) return;
  if (panel->painter_) throw EKxException(std::string(kPainterAlreadySet));
  panel->painter_ = painter;
  panel->connections_ = new TSignalConnections(panel);
  panel->connections_->Connect(&painter->ChangeSignal(), SignalMethod<&TKxDesktopPanel::PainterChanged>(panel));
}

void TKxDesktopPanel::PainterChanged(platform::TComponent*, void*) { Invalidate(); }

void TKxDesktopPanel::PaintBackground() {
  if (painter_) painter_->Paint(Canvas(), GetContentRect());
}

void TKxDesktopPanel::SetState(uint8_t state) {
  if ((state ^ State()) & ssDisabled) return;
  TKxSimpleForm::SetState(state);
}

}  // namespace kx
