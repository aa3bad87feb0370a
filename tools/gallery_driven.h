#pragma once
// The driven mode of the gallery (part of kx_gallery): a page shown in a real window takes snapshots
// when a driver asks for them and ends when it is told to.
//
// Protocol, through files in a folder the driver names (--snaps DIR):
//   the driver creates DIR/take-N (N = 1, 2, ... in order); once the program has handled everything it
//   was sent it writes DIR/shot-N.png (what the desktop shows of the page's window, popups over it
//   included) and DIR/state-N.txt, then removes DIR/take-N, which the driver waits for;
//   the driver creates DIR/wait-M (M = 1, 2, ... in order) holding one condition; once the program has
//   handled everything it was sent and the condition holds, it removes DIR/wait-M (it looks again at
//   every tick until then; the driver bounds the wait). Conditions:
//     pixel X Y C       the page's pixel at (X, Y) of its client area is colour C (hex, as TColor)
//     pixel X Y !C      ... is any colour but C
//     state KEY=VALUE   the state line KEY (below) reads VALUE (an absent line reads empty)
//     state KEY!=VALUE  ... reads anything but VALUE
//   the file given with --until ends the program (after a last shot to --shot FILE when given).
//
// state-N.txt holds "key=value" lines (texts in UTF-8) on the focused control and what the page asks:
//   origin=X,Y               the page's client origin on the screen; workarea=L,T,W,H the work area
//   focus=<class>            the focused control's class (none when nothing has the focus)
//   bounds=L,T,W,H           its bounds in the page's client coordinates
//   text=..., caret=P, selection=A,B    a text being edited: the text, caret position, selection (1-based)
//   caretx=X                 the caret's x in the window's client coordinates
//   cell=C,R                 a grid's current (or focus) cell; toprow=N the first data row shown
//   vpos=N, hpos=N           a scroll panel's bar positions
//   item=...                 a tree's focused item
//   scroll=N                 pixels the edited text is scrolled
//   clipboard=...            the clipboard's text
//   popupN=L,T,W,H           the popups shown (1 the farthest back), in the page's client coordinates;
//                            when one reaches past the page, DIR/screen-N.png holds the whole screen too
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "controls/ext_cell_grid.h"
#include "controls/grid.h"
#include "controls/image_panel.h"
#include "controls/kx_tree.h"
#include "controls/scroll_panel.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/native_window.h"
#include "platform/ui/sdl_backend.h"

namespace kx::gallery {

using namespace kx::platform;

// The page's window as the desktop shows it: its client area with the popups over it.
inline bool ShootWindow(TSdlBackend* backend, TForm* form, TBitmap& image) {
  return backend->CaptureScreen(form->ClientToScreen(form->ClientRect()), image);
}

// The screen rectangle of the page's client area together with every popup shown (a popup may reach
// past the page).
inline TRect PageAndPopups(TForm* form) {
  TRect area = form->ClientToScreen(form->ClientRect());
  for (TNativeWindow* w : Application->ShownWindows())
    if (w->popup) area = UnionRect(area, w->ScreenBounds());
  return area;
}

// The nearest control of a class around `c` (itself or a parent).
template <class T>
T* Around(TControl* c) {
  for (; c; c = c->Parent())
    if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

inline std::string DescribeState(TForm* form) {
  std::string out;
  auto line = [&out](const std::string& key, const std::string& value) { out += key + "=" + value + "\n"; };
  auto utf8 = [](const std::string& cp) { return Cp1251ToUtf8(cp); };
  auto rect = [](int l, int t, int w, int h) {
    return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," + std::to_string(h);
  };
  const TPoint origin = form->ClientToScreen(TPoint{0, 0});
  line("origin", std::to_string(origin.X) + "," + std::to_string(origin.Y));
  const TRect work = Screen().WorkAreaRect();
  line("workarea", rect(work.Left, work.Top, work.Width(), work.Height()));
  TWinControl* focus = Application->FocusedControl();
  line("focus", focus ? focus->ClassName() : "none");
  if (focus) {
    const TPoint screen = focus->ClientToScreen(TPoint{0, 0});
    line("bounds", rect(screen.X - origin.X, screen.Y - origin.Y, focus->Width(), focus->Height()));
  }
  if (auto* panel = Around<TKxCustomImagePanel>(focus); panel && panel->Text().IsEditing()) {
    TKxTextContainer& t = panel->Text();
    line("text", utf8(t.Text()));
    line("caret", std::to_string(t.CaretPosition()));
    line("selection", std::to_string(t.Selection().X) + "," + std::to_string(t.Selection().Y));
    const TPoint caret = form->ScreenToClient(panel->ClientToScreen(Application->CaretPos()));
    line("caretx", std::to_string(caret.X));
    line("scroll", std::to_string(t.ScrollOffset()));
  }
  if (auto* grid = Around<TKxCustomGrid2>(focus))
    line("cell", std::to_string(grid->CurrentCell().X) + "," + std::to_string(grid->CurrentCell().Y));
  if (auto* grid = Around<KxExtCtrls::TKxCustomGrid>(focus)) {
    line("cell", std::to_string(grid->FocusCell().X) + "," + std::to_string(grid->FocusCell().Y));
    line("toprow", std::to_string(grid->TopRow()));
  }
  if (auto* tree = Around<TKxCustomTree>(focus))
    if (TKxCustomTreeItem* item = tree->FocusedItem())
      if (auto* plain = dynamic_cast<TKxTreeItem*>(item)) line("item", utf8(plain->Text()));
  if (auto* scroll = Around<TKxCustomScrollPanel>(focus)) {
    line("vpos", std::to_string(scroll->VertScrollBar().Position()));
    line("hpos", std::to_string(scroll->HorzScrollBar().Position()));
  }
  line("clipboard", utf8(Clipboard().AsText()));
  // The popups shown, back to front, in the page's client coordinates.
  const auto shown = Application->ShownWindows();
  int popups = 0;
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if ((*it)->popup) {
      const TRect b = (*it)->ScreenBounds();
      line("popup" + std::to_string(++popups), rect(b.Left - origin.X, b.Top - origin.Y, b.Width(), b.Height()));
    }
  return out;
}

// Whether a wait condition (see the protocol above) holds now; a condition it cannot read never holds.
inline bool DrivenConditionHolds(TSdlBackend* backend, TForm* form, const std::string& condition,
                                 const std::function<std::string()>& pageState) {
  std::istringstream in(condition);
  std::string kind;
  in >> kind;
  if (kind == "pixel") {
    int x = -1, y = -1;
    std::string colour;
    in >> x >> y >> colour;
    const bool negated = !colour.empty() && colour[0] == '!';
    if (negated) colour.erase(0, 1);
    if (!in || colour.empty()) return false;
    TBitmap pixel;
    if (!backend->CaptureScreen(form->ClientToScreen(Bounds(x, y, 1, 1)), pixel)) return false;
    const bool same = pixel.GetPixel(0, 0) == static_cast<TColor>(std::stoul(colour, nullptr, 16));
    return same != negated;
  }
  if (kind == "state") {
    std::string rule;
    std::getline(in >> std::ws, rule);
    const size_t eq = rule.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    const bool negated = rule[eq - 1] == '!';
    const std::string key = rule.substr(0, negated ? eq - 1 : eq), value = rule.substr(eq + 1);
    std::istringstream lines(DescribeState(form) + (pageState ? pageState() : std::string()));
    std::string seen;
    for (std::string line; std::getline(lines, line);)
      if (line.compare(0, key.size() + 1, key + "=") == 0) seen = line.substr(key.size() + 1);
    return (seen == value) != negated;
  }
  return false;
}

// Runs the shown page until `until` exists, taking the snapshots and answering the waits the driver
// asks for in `snaps` and, with `shot`, taking a last one at the end. Answers 0, or 3 when a window could
// not be read back. Four minutes bound a run whose driver went away: a drive on a loaded machine takes
// long, and the test's own time limit is shorter.
inline int RunDriven(TSdlBackend* backend, TForm* form, const std::string& snaps, const std::string& until,
                     const std::string& shot, const std::function<std::string()>& pageState) {
  namespace fs = std::filesystem;
  TTimer timer(nullptr);
  timer.SetInterval(20);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  int idle = 0, next = 1, nextWait = 1, rc = 0;
  // A snapshot waits until the program has been idle for three ticks in a row: what the last step
  // sent has been handled and painted.
  auto settled = [&] {
    idle = Application->IsIdle() ? idle + 1 : 0;
    return idle >= 3;
  };
  auto save = [&](const std::string& png) {
    TBitmap image;
    if (ShootWindow(backend, form, image)) image.SaveToFile(png);
    else rc = 3;
  };
  timer.OnTimer = [&](TObject*) {
    const fs::path take = fs::path(snaps) / ("take-" + std::to_string(next));
    if (!snaps.empty() && fs::exists(take)) {
      if (!settled()) return;
      const std::string n = std::to_string(next++);
      // The caret is caught in its shown phase, as the headless pages show it.
      if (Application->CaretVisible()) Application->ShowCaret(true);
      save((fs::path(snaps) / ("shot-" + n + ".png")).string());
      // A popup reaching past the page: the whole screen as well.
      if (PageAndPopups(form) != form->ClientToScreen(form->ClientRect())) {
        TBitmap screen;
        if (backend->CaptureScreen(Application->Backend().ScreenRect(), screen))
          screen.SaveToFile((fs::path(snaps) / ("screen-" + n + ".png")).string());
      }
      std::ofstream(fs::path(snaps) / ("state-" + n + ".txt"))
          << DescribeState(form) << (pageState ? pageState() : std::string());
      std::error_code ec;
      fs::remove(take, ec);
      idle = 0;
      return;
    }
    const fs::path wait = fs::path(snaps) / ("wait-" + std::to_string(nextWait));
    if (!snaps.empty() && fs::exists(wait)) {
      if (!settled()) return;
      std::string condition;
      std::getline(std::ifstream(wait), condition);
      if (!DrivenConditionHolds(backend, form, condition, pageState)) return;
      std::error_code ec;
      fs::remove(wait, ec);
      ++nextWait;
      return;
    }
    if (!fs::exists(until) && std::chrono::steady_clock::now() < giveUp) return;
    if (!settled()) return;
    timer.SetEnabled(false);
    if (!shot.empty()) save(shot);
    Application->Terminate();
  };
  timer.SetEnabled(true);
  Application->Run();
  if (rc) std::fprintf(stderr, "kx_gallery: the window could not be read back\n");
  return rc;
}

}  // namespace kx::gallery
