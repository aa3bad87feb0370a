#pragma once
// TKxCustomScrollPanel: the base of controls that show more content than fits (trees, grids, the
// scroll box): a sunken white panel whose own layout holds a client panel and two of the library's
// scroll bars (a hidden bar takes no room). The client panel shows the content and hands painting,
// sizing, mouse and keys to the scroll panel; descendants paint the content (PaintContent), report
// its size (GetScrolledContentSize), recompute the bars (UpdateScrollBars) and move the content when
// a bar scrolls (Scrolled, called before the bar stores its new position; ScrollContent moves the
// window's pixels). Scroll-bar updates are deferred: RequestScrollBarUpdate posts WM_USER+2 (wParam 1)
// once, and while the client panel is paint-locked posts nothing; the unlock runs the update.
//
// The scrolled content's size is GetScrolledContentSize, apart from the panel's own GetContentSize.
//
// TKxClientPanel and TKxScrollClientPanel hand key-down, scroll, mouse, capture, child-key and
// control-change messages to their parent's window procedure, mouse points mapped into the parent's
// client coordinates. UI thread only.
#include <cstdint>

#include "controls/custom_panel.h"
#include "controls/scroll_bar.h"

namespace kx {

class TKxLayout;

inline constexpr uint32_t WM_KX_UPDATESCROLLBARS = platform::WM_USER + 2;

class TKxClientPanel : public TKxCustomPanel {
  KX_CLASS(TKxClientPanel, TKxCustomPanel)

 public:
  explicit TKxClientPanel(platform::TComponent* owner) : TKxCustomPanel(owner) {}
  void WndProc(TMessage& m) override;
  // Whether a message of this kind goes to the parent.
  static bool PassedToParent(uint32_t msg);
};

class TKxScrollClientPanel : public TKxCustomPanel {
  KX_CLASS(TKxScrollClientPanel, TKxCustomPanel)

 public:
  explicit TKxScrollClientPanel(platform::TComponent* owner);
  void WndProc(TMessage& m) override;
  TSize GetContentSize() override;
  void PaintFrame() override;
  bool ClipChildren = true;

 protected:
  void CreateParams(platform::TCreateParams& params) override;
  void AlignControls(TControl* control, TRect& rect) override;
};

class TKxCustomScrollPanel : public TKxCustomPanel {
  KX_CLASS(TKxCustomScrollPanel, TKxCustomPanel)

 public:
  explicit TKxCustomScrollPanel(platform::TComponent* owner);
  ~TKxCustomScrollPanel() override;

  // ---- virtual operations added, in slot order (the base does nothing)
  virtual void ClientAligned(TControl* control) { (void)control; }
  virtual void Scrolled(TKxCustomScrollBar* bar, int32_t& position) {
    (void)bar;
    (void)position;
  }
  virtual void PaintContent(platform::TCanvas& canvas) { (void)canvas; }
  virtual void ClientResized() {}
  // The size of the scrolled content (the base: 0 x 0).
  virtual void GetScrolledContentSize(TSize& size) { size = {0, 0}; }
  virtual void UpdateScrollBars() {}

  TKxPanelScroll& HorzScrollBar() { return *horz_; }
  TKxPanelScroll& VertScrollBar() { return *vert_; }
  TKxScrollClientPanel& ClientPanel() { return *client_; }
  // A point of this panel's client area in client-panel coordinates.
  TPoint ToClientPanel(TPoint p) { return client_->ScreenToClient(ClientToScreen(p)); }
  TKxLayout* RowLayout() const { return row_; }

  // Both bars step by `pixels` a line and keep one line of the page they leave on a page step (for
  // panels that scroll by pixels).
  void SetLineSteps(int32_t pixels);

  void RequestScrollBarUpdate();
  bool UpdatePending() const { return updatePending_; }
  void InvalidateContent();
  void InvalidateContentRect(const TRect& rect);
  // Moves the client panel's pixels by dx, dy within the rectangle (client panel coordinates).
  void ScrollContent(const TRect& rect, int dx, int dy);

  TWinControl* GetClientContainer() override;
  void LockPaint(bool lock, bool repaint) override;
  void CursorChanged() override;
  void OptionsChanged(uint32_t changed) override;
  void PaintBackground() override {}
  void WndProc(TMessage& m) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

 private:
  void HandleScroll(TKxCustomScrollBar* bar, uint8_t code);
  void HandleWheel(int delta);

  TKxPanelScroll* horz_ = nullptr;
  TKxPanelScroll* vert_ = nullptr;
  TKxScrollClientPanel* client_ = nullptr;
  TKxLayout* row_ = nullptr;
  bool updatePending_ = false;
};

// The line step of panels that scroll by pixels and hold no lines of their own: about a line of text.
inline constexpr int32_t kReadableLineStep = 20;

// The concrete scroll panel: it scrolls by pixels, a readable step a line (a descendant that paints
// lines gives their height with SetLineSteps).
class TKxScrollPanel : public TKxCustomScrollPanel {
  KX_CLASS(TKxScrollPanel, TKxCustomScrollPanel)

 public:
  explicit TKxScrollPanel(platform::TComponent* owner) : TKxCustomScrollPanel(owner) {
    SetLineSteps(kReadableLineStep);
  }
};

}  // namespace kx
