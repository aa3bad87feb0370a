#pragma once
// Controls: the visual component tree of a window.
//
// TControl is a rectangle inside its parent with the common properties (bounds, visibility, enabling,
// alignment and anchors, size constraints, colour and font with parent inheritance, hint, cursor,
// control style, action link) and a message procedure. TWinControl adds children (z-order and tab
// order), a window handle, focus, keyboard input and alignment of its children. TCustomControl adds a
// canvas and Paint; it is the base of the system's own panels.
//
// Every message reaches a control through Perform: the control's message hook first (when set and it
// answers true the message is done), then the virtual WndProc, whose base version dispatches the
// messages this layer knows and hands the rest to DefaultHandler. Descendants override WndProc, handle
// what they want and call the inherited WndProc for the rest.
//
// Windows: a control without parent, or one whose window style carries WS_POPUP, is a top-level window
// with its own image; its Left and Top are screen coordinates. All other controls draw into the image
// of their top-level window; their Left and Top are relative to the parent's client area.
// UI thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/ui/graphics.h"
#include "platform/ui/messages.h"
#include "platform/ui/region.h"

namespace kx::platform {

class TWinControl;
class TCustomForm;
class TBasicAction;
class TControlActionLink;
struct TNativeWindow;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
using enum TAlign;

using TAnchors = uint8_t;
inline constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;

using TControlStyle = uint32_t;
inline constexpr TControlStyle csAcceptsControls = 0x1, csCaptureMouse = 0x2, csClickEvents = 0x8,
                               csSetCaption = 0x20, csOpaque = 0x40, csDoubleClicks = 0x80,
                               csFixedWidth = 0x100, csFixedHeight = 0x200,
                               csActionClient = 0x4000, csParentBackground = 0x10000;

using TControlState = uint32_t;
inline constexpr TControlState csLButtonDown = 0x1, csClicked = 0x2, csAlignmentNeeded = 0x10,
                               csFocusing = 0x20, csCreating = 0x40, csAligning = 0x80;

class TSizeConstraints {
 public:
  int MinWidth() const { return minW_; }
  int MinHeight() const { return minH_; }
  int MaxWidth() const { return maxW_; }   // 0: no limit
  int MaxHeight() const { return maxH_; }  // 0: no limit
  void SetMinWidth(int v) { Set(minW_, v); }
  void SetMinHeight(int v) { Set(minH_, v); }
  void SetMaxWidth(int v) { Set(maxW_, v); }
  void SetMaxHeight(int v) { Set(maxH_, v); }
  // Applies the limits to a size.
  void Apply(int& width, int& height) const;
  std::function<void()> OnChange;

 private:
  void Set(int& field, int v) {
    if (v < 0) v = 0;
    if (field == v) return;
    field = v;
    if (OnChange) OnChange();
  }
  int minW_ = 0, minH_ = 0, maxW_ = 0, maxH_ = 0;
};

struct TCreateParams {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  uint32_t WindowClassStyle = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
};

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TMouseWheelEvent =
    std::function<void(TObject* sender, TShiftState shift, int wheelDelta, TPoint mousePos, bool& handled)>;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;
// Offered every message before the control's WndProc; true ends the handling (set m.Result).
using TMessageHook = std::function<bool(TMessage& m)>;

// A length taken from num/den of the screen's plain scale to another, rounded (ScaleBy).
inline int ScaleSize(int v, int num, int den) {
  return static_cast<int>((int64_t{v} * num + (v >= 0 ? den / 2 : -(den / 2))) / den);
}

class TControl : public TComponent {
  KX_CLASS(TControl, TComponent)

 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  void BeforeDestruction() override;

  // ---- tree
  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  bool HasParent() const { return parent_ != nullptr; }
  // The control's top-level window (itself when top-level), or null when it has none.
  TWinControl* TopLevel() const;

  // ---- bounds (Left/Top relative to the parent's client area, or screen for top-level windows)
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect ClientRect() { return GetClientRect(); }
  virtual TRect GetClientRect();
  int ClientWidth() { return GetClientRect().Width(); }
  int ClientHeight() { return GetClientRect().Height(); }
  void SetClientSize(int w, int h);
  // Grows (or shrinks) the control and everything in it by num/den: bounds, and fonts through their
  // pixels per inch (the points stay); aligned and anchored children keep their places in proportion.
  void ScaleBy(int num, int den);
  // Screen position of the client area's top-left corner.
  TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  TRect ClientToScreen(const TRect& r) const;

  // ---- visibility and enabling
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent visible, up to a shown top-level window.
  virtual bool Showing() const;
  virtual bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool Enabled() const { return GetEnabled(); }
  // The layer's own enabled flag, whatever GetEnabled of a descendant answers; input routing reads it.
  bool EnabledFlag() const { return enabled_; }
  // Enabled, and every parent enabled (what input needs).
  bool EffectivelyEnabled() const;

  // ---- alignment
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a);
  TSizeConstraints& Constraints() { return constraints_; }

  // ---- appearance
  TColor Color() const { return color_; }
  virtual void SetColor(TColor c);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont& Font() { return font_; }
  void SetFont(const TFont& f) { font_.Assign(f); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool v);
  const std::string& Caption() const { return text_; }
  void SetCaption(std::string_view text);
  const std::string& Text() const { return text_; }
  void SetText(std::string_view text) { SetCaption(text); }
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view hint) { hint_.assign(hint); }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  TControlStyle ControlStyle() const { return controlStyle_; }
  void SetControlStyle(TControlStyle s) { controlStyle_ = s; }
  TControlState ControlState() const { return controlState_; }
  void SetControlState(TControlState s) { controlState_ = s; }

  // ---- painting
  virtual void Invalidate();
  void InvalidateRect(const TRect& clientRect);
  void Update();   // paints the pending update region of the control's window now
  void Repaint() { Invalidate(); Update(); }

  // ---- messages
  intptr_t Perform(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
  virtual void WndProc(TMessage& m);
  virtual void DefaultHandler(TMessage& m);
  void SetMessageHook(TMessageHook hook) { hook_ = std::move(hook); }

  // ---- z-order among the siblings (top = painted last, hit first)
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  virtual void SetZOrder(bool topMost);

  // ---- mouse
  bool MouseCapture() const;
  void SetMouseCapture(bool capture);

  // ---- actions
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);
  TControlActionLink* ActionLink() const { return actionLink_.get(); }

  // ---- events
  TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMouseWheelEvent OnMouseWheel;

  // Called by the action link and the application; also usable by descendants.
  virtual void Click();
  virtual void DblClick();
  virtual void ActionChange(TObject* sender, bool checkDefaults);

 protected:
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // Answers whether the wheel was handled; unhandled turns go to the parent.
  virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  virtual void Resize();
  virtual void VisibleChanging() {}
  virtual std::unique_ptr<TControlActionLink> CreateActionLink();
  void Notification(TComponent* component, TOperation operation) override;
  // Asks the parent to re-align its children when this control takes part in alignment.
  void RequestAlign();
  // Called after SetBounds changed the bounds: the base re-aligns the parent and calls Resize.
  virtual void BoundsUpdated(bool sized, bool moved);
  void InvalidateControlArea(const TRect& boundsInParent);
  // Whether a change of size alone repaints the whole control (the base: always). A windowed control
  // whose class style lacks CS_HREDRAW and CS_VREDRAW repaints only what the change uncovered.
  virtual bool RedrawsWholeOnResize() const { return true; }
  // Keeps the anchor distances in step with the current bounds and parent size.
  void UpdateAnchorRules();
  // One step of ScaleBy: the base scales the bounds (a top-level window keeps its place) and its own
  // font; a control that holds sizes of its own scales them too.
  virtual void ChangeScale(int num, int den);
  // Sends CM_SHOWINGCHANGED to every control whose showing state changed.
  virtual void UpdateShowing();

 private:
  friend class TWinControl;
  friend class TApplication;
  friend class TWindowManager;
  friend class TCustomForm;
  void HandleMouseButton(TMessage& m, TMouseButton button, bool down, bool dbl);

  TWinControl* parent_ = nullptr;
  bool winControl_ = false;  // a TWinControl (set by its constructor; saves casts on hot paths)
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true, enabled_ = true, showing_ = false;
  TAlign align_ = alNone;
  TAnchors anchors_ = akLeft | akTop;
  TRect anchorOrigin_;        // bounds when the anchor rules were taken
  TSize anchorParentSize_;    // parent's client size at that time
  TSizeConstraints constraints_;
  TColor color_ = clWindow;
  bool parentColor_ = false, parentFont_ = true, showHint_ = false, parentShowHint_ = true;
  TFont font_;
  std::string text_, hint_;
  TCursor cursor_ = crDefault;
  TControlStyle controlStyle_ = csCaptureMouse | csClickEvents | csDoubleClicks | csSetCaption;
  TControlState controlState_ = 0;
  TMessageHook hook_;
  std::unique_ptr<TControlActionLink> actionLink_;
};

class TWinControl : public TControl {
  KX_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  void BeforeDestruction() override;

  // ---- children in z-order, bottom first
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int i) const { return controls_.at(i); }
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);
  bool ContainsControl(const TControl* c) const;  // c is this or inside this
  // The topmost visible child at a client point (disabled ones only when asked); null when none.
  TControl* ControlAtPos(TPoint clientPoint, bool allowDisabled = false, bool allowWinControls = true) const;

  // ---- tab order
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v) { tabStop_ = v; }
  int TabOrder() const;
  void SetTabOrder(int order);
  // Windowed descendants in tab order, depth first.
  void GetTabOrderList(std::vector<TWinControl*>& list) const;
  virtual TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent);
  void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);

  // ---- focus
  virtual bool CanFocus();
  virtual void SetFocus();
  virtual bool Focused();
  TNotifyEvent OnEnter, OnExit;
  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // ---- alignment of the children
  void DisableAlign();
  void EnableAlign();
  void Realign();
  bool AlignDisabled() const { return alignLevel_ > 0; }
  bool Aligning() const { return (ControlState() & csAligning) != 0; }

  // ---- window
  HWND Handle();  // creates the handle when needed
  HWND HandleIfAllocated() const { return handle_; }
  bool HandleAllocated() const { return handle_ != 0; }
  void HandleNeeded() { Handle(); }
  // Re-reads CreateParams (a changed style takes effect) and repaints.
  void RecreateWnd();
  const TCreateParams& Params() const;
  bool IsPopup() const;        // WS_POPUP style
  bool IsTransparent() const;  // WS_EX_TRANSPARENT: parents paint beneath it
  // No parent, or a popup: a window of its own with screen coordinates.
  bool IsTopLevelWindow() const;
  TNativeWindow* NativeWindow() const { return native_.get(); }
  bool Showing() const override;
  // The region being painted during WM_PAINT, in client coordinates (empty outside painting).
  const TRegion& UpdateRegion() const { return updateRegion_; }
  // Moves the children by dx, dy and scrolls the pixels of the client area with them.
  void ScrollBy(int dx, int dy);
  // Moves the pixels of the client area (or of the given client rectangle) by dx, dy and invalidates
  // what is uncovered; pending repaints move along. Children are not moved.
  void ScrollWindow(int dx, int dy, const TRect* area = nullptr);

  // Finds the live windowed control of a handle; null when there is none.
  static TWinControl* FindControl(HWND handle);

  // ---- window region (client coordinates): the control paints and takes the mouse only inside it, so
  // what lies beneath shows and is reachable elsewhere. Without one the whole control counts.
  void SetWindowRegion(const TRegion& region);
  void ClearWindowRegion();
  const TRegion* WindowRegion() const { return windowRegion_.get(); }
  // Whether a client point lies inside the control's window region (true without one).
  bool InWindowRegion(TPoint clientPoint) const { return !windowRegion_ || windowRegion_->Contains(clientPoint); }

  bool DoubleBuffered = false;  // accepted for compatibility: every window is buffered here

  void WndProc(TMessage& m) override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetParent(TWinControl* parent) override;

 protected:
  void ChangeScale(int num, int den) override;
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  void CreateHandle();
  void DestroyHandle();
  virtual void AlignControls(TControl* control, TRect& rect);
  virtual void AdjustClientRect(TRect& rect) { (void)rect; }
  // Placement of an alCustom child; the base leaves it where it is.
  virtual void CustomAlignPosition(TControl* control, int& left, int& top, int& width, int& height,
                                   const TRect& alignRect);
  void AlignControl(TControl* control);
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void DoEnter();
  virtual void DoExit();
  // The paint of a windowed control without Paint: its background.
  virtual void PaintWindow(TCanvas& canvas);
  void UpdateShowing() override;
  void Notification(TComponent* component, TOperation operation) override;
  void BoundsUpdated(bool sized, bool moved) override;
  bool RedrawsWholeOnResize() const override;

 private:
  friend class TControl;
  friend class TApplication;
  friend class TWindowManager;
  friend class TCustomForm;
  bool DoKeyDown(TMessage& m);
  bool DoKeyUp(TMessage& m);
  bool DoKeyPress(TMessage& m);
  void PaintHandler(TMessage& m);

  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  bool tabStop_ = false;
  int alignLevel_ = 0;
  HWND handle_ = 0;
  mutable bool paramsValid_ = false;
  mutable TCreateParams params_;
  TRegion updateRegion_;
  TCanvas* paintCanvas_ = nullptr;  // during WM_PAINT
  std::unique_ptr<TNativeWindow> native_;  // top-level windows only
  std::unique_ptr<TRegion> windowRegion_;
};

// A canvas that draws on its control's window: bound during painting to the update region, and on
// demand at other times (clipped to the control's visible area).
class TControlCanvas : public TCanvas {
 public:
  explicit TControlCanvas(TControl* control) : control_(control) {}
  TControl* Control() const { return control_; }

 protected:
  void RequireBound() override;

 private:
  TControl* control_;
};

class TCustomControl : public TWinControl {
  KX_CLASS(TCustomControl, TWinControl)

 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  TCanvas& Canvas() { return *canvas_; }

 protected:
  virtual void Paint() {}
  void PaintWindow(TCanvas& canvas) override;

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

// The form a control sits on (the top-level TCustomForm above it), or null.
TCustomForm* GetParentForm(const TControl* control);

}  // namespace kx::platform
