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
//   ui_window_check --capture PNG
//       one window "kx-capture" (a red panel, a 16x16 icon) with a blue popup over it at screen
//       (100, 100); saves what TBackend::CaptureWindow reads of the window as PNG, prints
//       "captured W H", the window's _NET_WM_ICON line as xprop shows it ("icon ..."), and ends 0.
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/graphics.h"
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

// A popup window of the program (as menus and notices are): a window of its own on the desktop.
class TPopupPanel : public TPanel {
 public:
  using TPanel::TPanel;

 protected:
  void CreateParams(TCreateParams& params) override {
    TPanel::CreateParams(params);
    params.Style = WS_POPUP;
  }
};

// Shows a main window with an icon and a popup over it, and saves what CaptureWindow reads.
int Capture(const std::string& png) {
  TPanel* panel = nullptr;
  TForm* form = MakeForm("kx-capture", 40, 40, RGB(200, 0, 0), panel);
  TBitmap icon(16, 16);
  icon.Canvas().Brush().SetColor(RGB(0, 160, 0));
  icon.Canvas().FillRect(Rect(0, 0, 16, 16));
  form->SetIcon(icon);
  Application->SetMainForm(form);
  form->Show();
  auto* popup = new TPopupPanel(form);
  popup->SetParent(form);
  popup->SetBounds(100, 100, 60, 40);
  popup->SetColor(RGB(0, 0, 200));
  popup->Show();
  // Let the windows map and show their images.
  const uint32_t start = Application->TickCount();
  while (Application->TickCount() - start < 1500) {
    Application->ProcessMessages();
    Application->PresentChanges();
    Application->Backend().WaitEvents(20);
  }
  TBitmap image;
  if (!Application->Backend().CaptureWindow(form, image)) {
    Say("capture failed");
    return 1;
  }
  image.SaveToFile(png);
  Say("captured " + std::to_string(image.Width()) + " " + std::to_string(image.Height()));
  if (FILE* p = popen("xprop -name kx-capture _NET_WM_ICON 2>/dev/null", "r")) {
    char line[80] = {};
    if (std::fgets(line, sizeof line, p)) Say(std::string("icon ") + line);
    pclose(p);
  }
  DestroyApplication();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, capturePng;
  int seconds = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else if (a == "--capture" && i + 1 < argc) {
      mode = a;
      capturePng = argv[++i];
    } else mode = a;
  }
  if (mode != "--click" && mode != "--caret" && mode != "--capture") {
    std::fprintf(stderr, "usage: ui_window_check --click|--caret [--seconds N] | --capture PNG\n");
    return 2;
  }
  try {
    InitSdlApplication();
    if (mode == "--capture") return Capture(capturePng);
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
