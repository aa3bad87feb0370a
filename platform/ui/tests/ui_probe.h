/*
 * The input and focus handlers note each call in public fields and then hand it to the base class,
 * so recording is added to the control's normal behaviour and does not replace it. A test builds a
 * THeadlessApp first, because it creates the Application that forms take as their owner, then
 * makes forms and probes, pushes input through the back end and reads the fields. At gives the
 * screen point such input needs from a point inside a control. TPopupProbe records in the same way
 * and differs only in the window it asks for.
 */
#pragma once
// A custom control that records what reaches it, for the window-layer tests.
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"

namespace kx::testing {

using namespace kx;
using namespace kx::platform;

// Nothing here resets a counter or a list; a test that wants the effect of one step alone zeroes
// or clears them before it.
class TProbe : public TCustomControl {
 public:
  explicit TProbe(TComponent* owner, std::string tag = {}, TColor color = clWhite) : TCustomControl(owner), tag(std::move(tag)) {
    SetColor(color);
  }
  std::string tag;
  // Read both by CreateParams and by each Paint, so set it before the window is created or the two
  // will disagree.
  bool transparent = false;
  int paints = 0, clicks = 0, dblClicks = 0, wheels = 0, captureLost = 0, enters = 0, exits = 0;
  int mouseEnters = 0, mouseLeaves = 0, focusGot = 0, focusLost = 0, showingChanges = 0;
  std::vector<std::string> log;  // one line a notable message
  std::vector<TPoint> moves, downs, ups;
  std::vector<TShiftState> downShifts;
  std::vector<uint16_t> keys;
  std::string chars;
  int lastWheelDelta = 0;
  bool handleWheel = true;
  std::vector<TRegion> updateRegions;

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    if (transparent) p.ExStyle |= WS_EX_TRANSPARENT;
  }
  void Paint() override {
    ++paints;
    // One entry a paint, so updateRegions[0] is the first paint only if the list is cleared
    // together with the paints counter.
    updateRegions.push_back(UpdateRegion());
    if (!transparent) {
      Canvas().Brush().SetColor(Color());
      Canvas().FillRect(ClientRect());
    } else {
      // A transparent control draws only a small mark; the parent shows through the rest.
      Canvas().Brush().SetColor(clRed);
      Canvas().FillRect(Rect(0, 0, 4, 4));
    }
  }
  void Click() override {
    ++clicks;
    TCustomControl::Click();
  }
  void DblClick() override {
    ++dblClicks;
    TCustomControl::DblClick();
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    downs.push_back({x, y});
    downShifts.push_back(s);
    log.push_back(tag + ":down");
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseMove(TShiftState s, int x, int y) override {
    moves.push_back({x, y});
    TCustomControl::MouseMove(s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    ups.push_back({x, y});
    log.push_back(tag + ":up");
    TCustomControl::MouseUp(b, s, x, y);
  }
  bool DoMouseWheel(TShiftState s, int delta, TPoint p) override {
    ++wheels;
    lastWheelDelta = delta;
    TCustomControl::DoMouseWheel(s, delta, p);
    // The base class's answer is dropped: handleWheel alone tells the caller whether the wheel was
    // used.
    return handleWheel;
  }
  void KeyDown(uint16_t& key, TShiftState s) override {
    // key is a reference, so it is stored before the base class can change it.
    keys.push_back(key);
    TCustomControl::KeyDown(key, s);
  }
  void KeyPress(char& key) override {
    chars += key;
    TCustomControl::KeyPress(key);
  }
  void DoEnter() override {
    ++enters;
    log.push_back(tag + ":enter");
    TCustomControl::DoEnter();
  }
  void DoExit() override {
    ++exits;
    log.push_back(tag + ":exit");
    TCustomControl::DoExit();
  }
  // The cases only count; each message, counted or not, still goes on to the base class.
  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      case WM_CAPTURECHANGED: ++captureLost; break;
      case CM_MOUSEENTER: ++mouseEnters; break;
      case CM_MOUSELEAVE: ++mouseLeaves; break;
      case WM_SETFOCUS: ++focusGot; break;
      case WM_KILLFOCUS: ++focusLost; break;
      case CM_SHOWINGCHANGED: ++showingChanges; break;
      case CM_CONTROLCHANGE: log.push_back(tag + (m.LParam ? ":added" : ":removed")); break;
      default: break;
    }
    TCustomControl::WndProc(m);
  }
};

// A probe in a topmost popup window with a drop shadow (its Left and Top are screen coordinates).
class TPopupProbe : public TProbe {
 public:
  using TProbe::TProbe;

 protected:
  void CreateParams(TCreateParams& p) override {
    TProbe::CreateParams(p);
    // Style and ExStyle are assigned, not added to, which also drops a WS_EX_TRANSPARENT set by
    // TProbe; the class style keeps its other bits.
    p.Style = WS_POPUP;
    p.ExStyle = WS_EX_TOPMOST;
    p.WindowClassStyle |= CS_DROPSHADOW;
  }
};

// A fresh headless application for each test, freed at the end.
class THeadlessApp {
 public:
  // The pointer is borrowed: the destructor frees the application and does not delete the back end
  // itself.
  explicit THeadlessApp(int w = 800, int h = 600, uint64_t startMs = 1000) : backend(InitHeadlessApplication(w, h, startMs)) {}
  ~THeadlessApp() { DestroyApplication(); }
  THeadlessBackend* backend;
};

// Screen point of a control's client point.
inline TPoint At(TControl* c, int x, int y) { return c->ClientToScreen(TPoint{x, y}); }

}  // namespace kx::testing
