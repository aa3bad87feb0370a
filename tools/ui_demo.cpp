// A real window with a few controls and Russian text, on the SDL back end.
//   ui_demo                 opens the window until it is closed (needs a display)
//   ui_demo --shot FILE     shows the window, saves what the desktop shows of it as PNG, and ends;
//                           without a display the window is drawn off screen
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/sdl_backend.h"
#include "tools/window_shot.h"

namespace {

using namespace kx;
using namespace kx::platform;

// The literals in this source are UTF-8, while the controls hold Windows-1251, so Russian text
// passes through here on its way into a caption or field. One byte per letter is also what lets
// TDemoEdit::KeyPress delete a letter with a single pop_back.
std::string Cp(const char* utf8) { return Utf8ToCp1251(utf8); }

// A framed panel with word-wrapped text.
class TDemoPanel : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // Word wrapping by default, with "&" drawn as itself. BuildForm replaces the whole set for
  // one-line panels, because DT_VCENTER takes effect only together with DT_SINGLELINE.
  uint32_t textFlags = DT_WORDBREAK | DT_NOPREFIX;

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetColor(Color());
    c.Pen().SetColor(clGray);
    c.Rectangle(ClientRect());
    // The clear brush keeps the text from painting its own background over the fill just drawn.
    c.Brush().SetStyle(bsClear);
    // Insets the text 6 pixels at the left and right and 4 at the top and bottom: the 400 x 26
    // status panel leaves 388 x 18 for its text.
    TRect r = ClientRect().Inflate(-6, -4);
    c.DrawText(Caption(), r, textFlags);
  }
};

// A button that lights up under the mouse and counts its clicks.
class TDemoButton : public TCustomControl {
 public:
  explicit TDemoButton(TComponent* owner) : TCustomControl(owner) { SetTabStop(true); }
  bool hot = false;

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    const TRect r = ClientRect();
    c.Brush().SetColor(hot ? RGB(229, 241, 251) : RGB(225, 225, 225));
    c.Pen().SetColor(Focused() ? RGB(0, 120, 215) : RGB(173, 173, 173));
    c.Rectangle(r);
    c.Brush().SetStyle(bsClear);
    TRect t = r;
    c.DrawText(Caption(), t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // Paint picks its colours from hot and Focused(), so each message that changes one of them has
  // to invalidate the button, or the old look would stay. The messages still go on to the base
  // class.
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_MOUSEENTER || m.Msg == CM_MOUSELEAVE) {
      hot = m.Msg == CM_MOUSEENTER;
      Invalidate();
    }
    if (m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS) Invalidate();
    TCustomControl::WndProc(m);
  }
  // Takes the focus before the base class handles the press; the resulting WM_SETFOCUS repaints
  // the border in blue.
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    SetFocus();
    TCustomControl::MouseDown(b, s, x, y);
  }
};

// A one-line text field: typed text (Windows-1251), Backspace, a blinking caret.
class TDemoEdit : public TCustomControl {
 public:
  explicit TDemoEdit(TComponent* owner) : TCustomControl(owner) {
    SetTabStop(true);
    SetCursor(crIBeam);
  }

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetColor(clWindow);
    c.Pen().SetColor(Focused() ? RGB(0, 120, 215) : clGray);
    c.Rectangle(ClientRect());
    // Centred by the height of "W" rather than of the text itself, so an empty field needs no
    // special case. The left offset of 4 must match the one in PlaceCaret.
    c.TextOut(4, (Height() - c.TextHeight("W")) / 2, Text());
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    SetFocus();
    TCustomControl::MouseDown(b, s, x, y);
  }
  // Edits only at the end of the text: 8 (Backspace) drops the last byte and does nothing on an
  // empty field, and codes from 32 up are appended. Other control codes, such as Enter (13), leave
  // the text as it was. The key then goes on to the base class.
  void KeyPress(char& key) override {
    std::string t = Text();
    if (key == 8) {
      if (!t.empty()) t.pop_back();
    } else if (static_cast<unsigned char>(key) >= 32) {
      t += key;
    }
    SetText(t);
    PlaceCaret();
    TCustomControl::KeyPress(key);
  }
  // The caret exists only while the field has the focus: created, placed and then shown on
  // WM_SETFOCUS, destroyed on WM_KILLFOCUS. Its height of Height() - 8 with a top at 4 leaves 4
  // pixels above and below, so 18 pixels in the 26-pixel field.
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_SETFOCUS) {
      Application->CreateCaret(this, 1, Height() - 8);
      PlaceCaret();
      Application->ShowCaret(true);
    } else if (m.Msg == WM_KILLFOCUS) {
      Application->DestroyCaret();
    }
    if (m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS) Invalidate();
    TCustomControl::WndProc(m);
  }

 private:
  void PlaceCaret() {
    TCanvas& c = Canvas();
    // This also runs outside Paint, so the canvas is given the control's font before measuring; a
    // width taken in another font would put the caret off the end of the text.
    c.SetFont(Font());
    Application->SetCaretPos(4 + c.TextWidth(Text()), 4);
  }
};

TForm* BuildForm() {
  auto* form = new TForm(Application);
  form->SetCaption(Cp("Кестровань: окно, ввод и текст"));
  form->SetBounds(40, 40, 640, 400);
  form->SetColor(RGB(240, 240, 240));

  auto* header = new TDemoPanel(form);
  header->SetParent(form);
  header->SetHeight(44);
  header->SetAlign(alTop);
  header->SetColor(RGB(40, 104, 224));
  header->Font().SetColor(clWhite);
  header->Font().SetSize(14);
  header->Font().SetStyle(fsBold);
  header->textFlags = DT_SINGLELINE | DT_VCENTER;
  header->SetCaption(Cp("Справочник контрагентов"));

  auto* list = new TDemoPanel(form);
  list->SetParent(form);
  list->SetWidth(180);
  list->SetAlign(alLeft);
  list->SetColor(clWhite);
  list->SetCaption(Cp("Организации\r\nБанки\r\nСклады и магазины\r\nСотрудники\r\nДоговоры поставки\r\nПлатёжные поручения"));

  // Fills what the top strip and the left column leave. The field, buttons and status line below
  // have the form as owner but this panel as parent, so their bounds count from its corner.
  auto* body = new TDemoPanel(form);
  body->SetParent(form);
  body->SetAlign(alClient);
  body->SetColor(RGB(255, 255, 240));
  body->SetCaption(Cp("Съешь же ещё этих мягких французских булок, да выпей чаю. "
                      "Текст переносится по словам внутри панели и обрезается по её краю; "
                      "ниже — поле ввода и кнопки, Tab переводит фокус."));

  auto* edit = new TDemoEdit(form);
  edit->SetParent(body);
  edit->SetBounds(16, 110, 300, 26);
  edit->SetText(Cp("Привет"));
  auto* ok = new TDemoButton(form);
  ok->SetParent(body);
  ok->SetBounds(16, 150, 120, 30);
  ok->SetCaption(Cp("Сохранить"));
  auto* cancel = new TDemoButton(form);
  cancel->SetParent(body);
  cancel->SetBounds(146, 150, 120, 30);
  cancel->SetCaption(Cp("Отмена"));
  cancel->OnClick = [form](TObject*) { form->Close(); };
  auto* status = new TDemoPanel(form);
  status->SetParent(body);
  status->SetBounds(16, 200, 400, 26);
  // Anchored on both sides, so the status line's width follows the body's, and DT_END_ELLIPSIS
  // shortens a caption that does not fit.
  status->SetAnchors(akLeft | akTop | akRight);
  status->textFlags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
  int clicks = 0;
  ok->OnClick = [status, &clicks](TObject*) mutable {
    status->SetCaption(Cp("Сохранено раз: ") + std::to_string(++clicks));
  };
  status->SetCaption(Cp("Готово"));
  auto* clock = new TTimer(form);
  clock->SetInterval(1000);
  clock->OnTimer = [status](TObject*) { status->Invalidate(); };
  form->SetActiveControl(nullptr);
  return form;
}

}  // namespace

constexpr const char* kUsage = "usage: ui_demo [--shot FILE.png]";

// A variable that is set but empty counts as no display; either of the two is enough.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != 0) return true;
  }
  return false;
}

int main(int argc, char** argv) {
  std::string shot;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("ui_demo: a window of the Kestrovane window layer (SDL back end) with a few controls and\n"
                  "Russian text, to try the layer by hand.\n%s\n"
                  "  (no arguments)   open the window until it is closed; needs a display\n"
                  "  --shot FILE.png  show the window, save it as PNG and end; without a display it is\n"
                  "                   drawn off screen\n",
                  kUsage);
      return 0;
    }
    // An empty name is refused because an empty shot means the interactive window below. A second
    // --shot also fails this test and ends in the error branch with exit code 1.
    if (a == "--shot" && i + 1 < argc && argv[i + 1][0] != 0 && shot.empty()) {
      shot = argv[++i];
      continue;
    }
    if (a == "--shot")
      std::fprintf(stderr, "ui_demo: --shot needs one file name\n");
    else
      std::fprintf(stderr, "ui_demo: unknown argument \"%s\"\n", a.c_str());
    std::fprintf(stderr, "%s\n", kUsage);
    return 1;
  }
  // Must come before InitSdlApplication, which needs the video driver settled. The last argument 0
  // of setenv keeps an SDL_VIDEODRIVER the user has already set.
  if (!HasDisplay()) {
    if (shot.empty()) {
      std::fprintf(stderr, "ui_demo: no display (DISPLAY and WAYLAND_DISPLAY are not set); run it on a desktop, "
                           "or use --shot FILE.png to save the window as a picture\n");
      return 1;
    }
    // Straight to SDL's off-screen driver: probing for desktops that are not there only prints noise.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  try {
    TSdlBackend* backend = InitSdlApplication();
    TForm* form = BuildForm();
    Application->SetMainForm(form);
    form->Show();
    // The result is kept until the application is destroyed, so a failed run is torn down like a
    // successful one before its code is returned.
    const int rc = kx::tools::RunOrShoot(backend, form, shot, "ui_demo");
    DestroyApplication();
    if (rc != 0) return rc;
  } catch (const EUiError& e) {
    // The exception text is Windows-1251 and is converted for a UTF-8 terminal. Exit code 2 sets
    // these errors apart from the 1 given for bad arguments or no display.
    std::fprintf(stderr, "%s\n", Cp1251ToUtf8(e.what()).c_str());
    return 2;
  }
  return 0;
}
