#pragma once
// TKxCtlPopupPanel: the drop-down of combo boxes and combo buttons. A borderless topmost popup window
// (WS_POPUP, WS_EX_TOPMOST, CS_SAVEBITS and CS_DROPSHADOW: the platform shows it as a top-level window
// with a shadow over the main window) that hosts one content panel, its first child. ShowAt places it
// under its owner, or over it when it does not fit above the work area's bottom, at least as wide as
// the owner, and takes the mouse capture. While open it routes every mouse message to the deepest
// visible child under the point (a child pressed keeps the messages until the release), keyboard
// messages to the content panel, and closes on a click outside itself (the release of the press that
// opened it does not count) or when it loses the capture.
//
// User-interface thread only.
#include <functional>

#include "controls/custom_panel.h"

namespace kx {

using TKxPopupSizeEvent = std::function<void(TObject* sender, TSize& size)>;

class TKxCtlPopupPanel : public TKxCustomPanel {
  KX_CLASS(TKxCtlPopupPanel, TKxCustomPanel)

 public:
  explicit TKxCtlPopupPanel(platform::TComponent* owner);

  // Shows the popup at the owner control and captures the mouse.
  void ShowAt(TControl* owner);
  // Hides it, releases the capture, fires OnClose.
  void Close();
  bool IsOpen() const { return open_; }
  TKxCustomPanel* ContentPanel() const { return content_; }
  TControl* MouseTarget() const { return mouseTarget_; }

  TKxPanelNotify OnClose;
  TKxPopupSizeEvent OnGetSize;

  void WndProc(TMessage& m) override;

 protected:
  void CreateParams(platform::TCreateParams& params) override;

 private:
  bool RouteMouse(TMessage& m);
  TControl* DeepestChildAt(TPoint screenPoint);

  TKxCustomPanel* content_ = nullptr;
  TControl* mouseTarget_ = nullptr;
  bool open_ = false;
  bool pressSeen_ = false;  // a button went down since the popup opened
};

}  // namespace kx
