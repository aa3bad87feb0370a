/*
 * Sizes, places and paints the hint popup, and splits a hint string at its bar. The rectangle from
 * CalcHintRect starts at (0, 0), so it has to be moved to the wanted screen position before it
 * goes to ActivateHint. ActivateHint stores the text as the caption, which Paint reads back.
 */
#include "platform/ui/hint_window.h"

#include "platform/ui/application.h"

namespace kx::platform {

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  SetVisible(false);
  SetColor(clInfoBk);
  Font().SetColor(clInfoText);
}

void THintWindow::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style = WS_POPUP | WS_BORDER;
  params.ExStyle = WS_EX_TOPMOST;
  params.WindowClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
}

TRect THintWindow::CalcHintRect(int maxWidth, const std::string& text) {
  Canvas().SetFont(Font());
  TRect r = Rect(0, 0, maxWidth, 0);
  Canvas().DrawText(text, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  // Paint insets the text by 3 at each side and 2 above and below, so text measured 100 by 13
  // needs a 106 by 17 window.
  r.Right += 6;
  r.Bottom += 4;
  return r;
}

void THintWindow::ActivateHint(const TRect& r, const std::string& text) {
  SetCaption(text);
  // Keep it on the screen.
  const TRect screen = Screen().WorkAreaRect();
  TRect b = r;
  if (b.Right > screen.Right) b = b.Offset(screen.Right - b.Right, 0);
  // The left edge is checked after the right, so a hint wider than the work area keeps its start
  // in view.
  if (b.Left < screen.Left) b = b.Offset(screen.Left - b.Left, 0);
  if (b.Bottom > screen.Bottom) b = b.Offset(0, screen.Bottom - b.Bottom);
  if (b.Top < screen.Top) b = b.Offset(0, screen.Top - b.Top);
  SetBoundsRect(b);
  if (!Visible()) Show();
  else ControlHost().ShowWindow(this, true);
  Invalidate();
}

void THintWindow::Paint() {
  TCanvas& c = Canvas();
  c.Brush().SetColor(Color());
  c.Pen().SetColor(clBlack);
  c.Rectangle(ClientRect());
  c.Brush().SetStyle(bsClear);
  TRect r = ClientRect().Inflate(-3, -2);
  c.DrawText(Caption(), r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

std::string GetShortHint(const std::string& hint) {
  const auto p = hint.find('|');
  return p == std::string::npos ? hint : hint.substr(0, p);
}

std::string GetLongHint(const std::string& hint) {
  const auto p = hint.find('|');
  return p == std::string::npos ? hint : hint.substr(p + 1);
}

}  // namespace kx::platform
