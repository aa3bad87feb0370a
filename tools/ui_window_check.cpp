// Real windows driven from outside (xdotool under a virtual X server with a window manager), for the
// real-window tests and for measuring what an idle window costs.
//   ui_window_check --click [--seconds N]
//       two windows, "kx-click-a" and "kx-click-b" (shown last, so active). Prints "ready" once both
//       are up, "down X Y" for each button press in window A's panel, and ends 0 after the first
//       press and release there ("clicked"), or 1 after N seconds (default 20) without one.
//   ui_window_check --caret [--seconds N]
//       one window "kx-caret" with a blinking caret in a panel; prints "ready" and runs N seconds
//       (default 20). Typed characters are printed as "char XX" (hex, Windows-1251); a lost
//       activation prints "inactive", a regained one "active".
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/sdl_backend.h"

namespace {

using namespace kx;
using namespace kx::platform;

class TPanel : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::function<void(int, int)> onDown;
  std::function<void()> onUp;
  std::function<void(char)> onChar;

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(Color());
    Canvas().FillRect(ClientRect());
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    if (onDown) onDown(x, y);
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    if (onUp) onUp();
    TCustomControl::MouseUp(b, s, x, y);
  }
  void KeyPress(char& key) override {
    if (onChar) onChar(key);
    TCustomControl::KeyPress(key);
  }
};

TForm* MakeForm(const char* title, int x, int y, TColor color, TPanel*& panel) {
  auto* form = new TForm(Application);
  form->SetCaption(title);
  form->SetBounds(x, y, 320, 220);
  panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(10, 10, 300, 200);
  panel->SetColor(color);
  panel->SetTabStop(true);
  return form;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode;
  int seconds = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else mode = a;
  }
  if (mode != "--click" && mode != "--caret") {
    std::fprintf(stderr, "usage: ui_window_check --click|--caret [--seconds N]\n");
    return 2;
  }
  try {
    InitSdlApplication();
    int result = 1;
    bool pressed = false;
    TPanel* panelA = nullptr;
    TForm* formA = MakeForm(mode == "--click" ? "kx-click-a" : "kx-caret", 40, 40, clWhite, panelA);
    Application->SetMainForm(formA);
    formA->Show();
    if (mode == "--click") {
      panelA->onDown = [&](int x, int y) {
        pressed = true;
        Say("down " + std::to_string(x) + " " + std::to_string(y));
      };
      panelA->onUp = [&] {
        if (!pressed) return;
        Say("clicked");
        result = 0;
        Application->Terminate();
      };
      TPanel* panelB = nullptr;
      TForm* formB = MakeForm("kx-click-b", 420, 40, clSilver, panelB);
      formB->Show();
    } else {
      panelA->onChar = [](char c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
        Say(std::string("char ") + hex);
      };
      Application->OnActivate = [](TObject*) { Say("active"); };
      Application->OnDeactivate = [](TObject*) { Say("inactive"); };
      panelA->SetFocus();
      Application->CreateCaret(panelA, 2, 18);
      Application->SetCaretPos(20, 20);
      Application->ShowCaret(true);
      result = 0;
    }
    Application->ProcessMessages();
    Say("ready");
    // One timer for the end, so an idle window wakes only for its caret.
    Application->AddTimer(static_cast<uint32_t>(seconds) * 1000, [] { Application->Terminate(); });
    Application->Run();
    DestroyApplication();
    return result;
  } catch (const EUiError& e) {
    std::fprintf(stderr, "%s\n", Cp1251ToUtf8(e.what()).c_str());
    return 2;
  }
}
