// The control gallery: pages of controls in their states, drawn on the window layer.
//   kx_gallery OUT_FOLDER           builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_gallery --window [--page N] [--shot FILE.png]
//                                   shows page N (default 0) in a real window; with --shot saves what
//                                   the desktop shows of it and ends
//   kx_gallery --list               prints the page names
// Pages: "skin_NN" for each skin kind (rows: states 0, 1, 2, 4, 8, 1+4; columns: frame styles 0-6),
// "images" (the built-in images, frames side by side) and "text" (a text container in its styles, and
// one being edited with a selection and the caret). The headless PNGs are exact on one machine: text
// goes through the installed fonts, so a machine with other fonts needs new references.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "controls/controls_init.h"
#include "controls/skins.h"
#include "controls/text_container.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/builtin_images.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui/sdl_backend.h"
#include "tools/window_shot.h"

using namespace kx;
using namespace kx::platform;

namespace {

constexpr TColor kPageColour = 0xFFFFFF;
constexpr int kCellW = 44, kCellH = 26, kGap = 6;
constexpr uint8_t kStates[] = {0, ssPressed, ssActive, ssHot, ssDisabled, ssPressed | ssHot};

struct TPage {
  std::string name;
  int width, height;
  std::function<void(TCanvas&)> paint;
  // Adds live controls to the page's view after it is built (none for most pages).
  std::function<void(TWinControl* view)> build;
};

void PaintSkinPage(TCanvas& c, int kind) {
  TCustomSkin& skin = Skins().GetSkin(kind);
  for (int row = 0; row < 6; ++row)
    for (int style = 0; style <= fsSunken; ++style) {
      const int x = kGap + style * (kCellW + kGap), y = kGap + row * (kCellH + kGap);
      const TRect r{x, y, x + kCellW, y + kCellH};
      skin.BeginPaint(c);
      skin.GapColor = 0xF0F0F0;
      skin.BackgroundColor = 0xE0E0E0;
      skin.ParentColor = kPageColour;
      // Group boxes keep their own accent frame colour.
      if (!dynamic_cast<TCustomGroupBoxSkin*>(&skin)) skin.FrameColor = 0x404040;
      if (auto* g = dynamic_cast<TCustomGroupBoxSkin*>(&skin)) {
        g->CaptionWidth = 16;
        g->CaptionHeight = 8;
      }
      skin.DrawBackground(r, kStates[row]);
      skin.DrawFrame(r, static_cast<TFrameStyle>(style), 2, fsAllSides, kStates[row]);
      skin.EndPaint();
    }
}

void PaintImagesPage(TCanvas& c) {
  int x = kGap;
  for (const auto& name : BuiltinImageNames()) {
    TBitmap b;
    if (!LoadBuiltinImage(name, b)) continue;
    c.Draw(x, kGap, b);
    x += b.Width() + kGap;
  }
}

// ---- text page: cells of text containers in their styles, then one being edited.

constexpr int kTextCellW = 150, kTextCellH = 44;
constexpr std::string_view kSample = "Съешь же ещё этих мягких французских булок"_cp;

constexpr std::string_view kShort = "Ёлка и ёж"_cp;

struct TTextCell {
  TTextStyle style;
  bool shortText;
  bool shadowColour;  // drawn in an override colour over its shadow
};
const TTextCell kTextCells[] = {
    {tsHorizAlignLeft | tsVertAlignTop, true, false},
    {tsHorizAlignCenter | tsVertAlignCenter, true, false},
    {tsHorizAlignRight | tsVertAlignBottom, true, false},
    {tsWordWrap, false, false},
    {tsWordWrap | tsHorizAlignCenter | tsVertAlignCenter, false, false},
    {tsEllipsis | tsVertAlignCenter, false, false},
    {tsShadow | tsVertAlignCenter, true, true},
    {tsActive | tsVertAlignCenter, true, false},
};

TRect TextCellRect(int i) {
  const int x = kGap + (i % 3) * (kTextCellW + kGap), y = kGap + (i / 3) * (kTextCellH + kGap);
  return {x, y, x + kTextCellW, y + kTextCellH};
}

void PaintTextPage(TCanvas& c) {
  int i = 0;
  for (const auto& cell : kTextCells) {
    const TRect r = TextCellRect(i++);
    c.Brush().SetColor(0xF4F4F4);
    c.FillRect(r);
    c.Brush().SetColor(0xC0C0C0);
    c.FrameRect(r);
    TKxTextContainer text;
    text.SetText(cell.shortText ? kShort : kSample);
    text.SetTextStyle(cell.style);
    if (cell.shadowColour) {
      text.ColorOverride = true;
      text.OverrideColor = 0x00C0FF;
    }
    text.Draw(c, r);
  }
}

// A control whose text is being edited: a word selected by a mouse drag, the caret at its end.
class TEditedText : public TCustomControl {
 public:
  explicit TEditedText(TComponent* owner) : TCustomControl(owner) {
    text.SetText("Правка: выделено, дальше"_cp);
    text.GetOwnerInfo().Canvas = &Canvas();
    text.GetOwnerInfo().Window = this;
    text.OnChange = [this](TObject*) { Invalidate(); };
  }
  TKxTextContainer text;

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(ClientRect());
    text.Draw(Canvas(), ClientRect());
  }
};

void BuildTextPage(TWinControl* view) {
  auto* edited = new TEditedText(view);
  edited->SetParent(view);
  const TRect r = TextCellRect(8);
  edited->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  edited->SetFocus();
  edited->text.BeginEdit();
  TCanvas& c = edited->Canvas();
  const int from = 2 + c.TextWidth("Правка: "_cp), to = 2 + c.TextWidth("Правка: выделено"_cp);
  for (const auto& [msg, x] : {std::pair{WM_LBUTTONDOWN, from}, {WM_MOUSEMOVE, to}, {WM_LBUTTONUP, to}}) {
    TMessage m{msg, MK_LBUTTON, MakeLParam(x, 5), 0};
    edited->text.HandleEditMessage(m);
  }
}

std::vector<TPage> Pages() {
  std::vector<TPage> pages;
  const int w = kGap + 7 * (kCellW + kGap), h = kGap + 6 * (kCellH + kGap);
  for (int kind = 0; kind <= 12; ++kind) {
    char name[16];
    std::snprintf(name, sizeof name, "skin_%02d", kind);
    pages.push_back({name, w, h, [kind](TCanvas& c) { PaintSkinPage(c, kind); }, {}});
  }
  pages.push_back({"images", kGap + 18 * 16 + 2 * 16 + 19 * kGap, 16 + 2 * kGap, PaintImagesPage, {}});
  pages.push_back({"text", kGap + 3 * (kTextCellW + kGap), kGap + 3 * (kTextCellH + kGap), PaintTextPage,
                   BuildTextPage});
  return pages;
}

class TPageView : public TCustomControl {
 public:
  TPageView(TComponent* owner, const TPage& page) : TCustomControl(owner), page_(page) {}

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(kPageColour);
    Canvas().FillRect(ClientRect());
    page_.paint(Canvas());
  }

 private:
  TPage page_;
};

TForm* BuildPage(const TPage& page) {
  auto* form = new TForm(Application);
  form->SetCaption(page.name);
  form->SetBounds(20, 20, page.width, page.height);
  form->SetClientSize(page.width, page.height);
  auto* view = new TPageView(form, page);
  view->SetParent(form);
  view->SetAlign(alClient);
  return form;
}

// Live controls go in once the page is shown (they take the focus and the caret).
void FinishPage(const TPage& page, TForm* form) {
  if (!page.build) return;
  page.build(static_cast<TWinControl*>(form->Controls(0)));
}

int WriteAll(const std::string& folder) {
  THeadlessBackend* backend = InitHeadlessApplication();
  for (const auto& page : Pages()) {
    TForm* form = BuildPage(page);
    form->Show();
    Application->ProcessMessages();
    FinishPage(page, form);
    Application->ProcessMessages();
    backend->SaveWindowPng(form, folder + "/" + page.name + ".png");
    delete form;
  }
  DestroyApplication();
  return 0;
}

int ShowWindow(int index, const std::string& shot) {
  const auto pages = Pages();
  if (index < 0 || index >= static_cast<int>(pages.size())) {
    std::fprintf(stderr, "kx_gallery: no page %d\n", index);
    return 1;
  }
  TSdlBackend* backend = InitSdlApplication();
  TForm* form = BuildPage(pages[index]);
  Application->SetMainForm(form);
  form->Show();
  FinishPage(pages[index], form);
  const int rc = kx::tools::RunOrShoot(backend, form, shot, "kx_gallery");
  DestroyApplication();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterControls();
  std::string folder, shot;
  bool window = false, list = false;
  int page = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--window") window = true;
    else if (a == "--list") list = true;
    else if (a == "--page" && i + 1 < argc) page = std::atoi(argv[++i]);
    else if (a == "--shot" && i + 1 < argc) shot = argv[++i];
    else folder = a;
  }
  int rc = 1;
  try {
    if (list) {
      for (const auto& p : Pages()) std::printf("%s\n", p.name.c_str());
      rc = 0;
    } else if (window) {
      rc = ShowWindow(page, shot);
    } else if (!folder.empty()) {
      rc = WriteAll(folder);
    } else {
      std::fprintf(stderr, "usage: kx_gallery OUT_FOLDER | --window [--page N] [--shot FILE.png] | --list\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_gallery: %s\n", e.what());
    rc = 2;
  }
  DoneControls();
  return rc;
}
