// The control gallery: pages of controls in their states, drawn on the window layer.
//   kx_gallery OUT_FOLDER           builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_gallery --window [--page N] [--shot FILE.png] [--until FILE] [--snaps DIR]
//                                   shows page N (default 0) in a real window; with --shot saves what
//                                   the desktop shows of it and ends; with --until it first runs until
//                                   FILE exists (at most 30 s), so that a test can drive the window, and
//                                   takes the snapshots asked for in DIR (tools/gallery_driven.h)
//   kx_gallery --list               prints the page names
// Pages: "skin_NN" for each skin kind (rows: states 0, 1, 2, 4, 8, 1+4; columns: frame styles 0-6),
// "images" (the built-in images, frames side by side), "text" (a text container in its styles, and
// one being edited with a selection and the caret), "panels" (custom panels of every skin kind in
// every frame style) and "panel_states" (hot and disabled panels, a disabled panel inside a disabled
// one, a transparent panel over a gradient, a design-mode panel with grid and outline), "forms" (an
// inactive and an active captioned form on a desktop panel), "form_maximized" and "form_design" (a
// form in design mode with two selected panels, the primary editor live and the other grey, and a
// rubber band being drawn) and "form_live" (a form with the maximize button and two focusable panels
// that turn yellow while focused, for driving with real input), "tree" (columns, lines, buttons, striped
// rows, selection and focus), "tree_items" (the flat-list look, check and radio items, the search
// editor), "combo" (an open combo list with its shadow, from the composed screen, and a combo button)
// and "tree_combo_live" (filling the work area: a tree and two combos, one at the bottom edge, that
// take the colour of their item, for driving with real input), "desktop_flat", "desktop_gradient",
// "desktop_stretch", "desktop_fit" and "desktop_cover" (the desktop panel with its image painter: one
// colour, the gradient, and a picture of coloured cells in modes 0, 1 and 2; each page shows the
// top-left corner of the screen-sized background) and "drag_drop" (a grey panel that starts a drag
// of green and a panel that takes the colour dropped on it, for driving with real input); the edit, caption editor and menu pages
// of tools/gallery_edit_pages.h, "grid_lines" (two cell grids with a
// fixed column and header icons: lines on with the focused current cell, lines off with the current
// cell of a grid without focus), "selection" (a tree and the two grids that have lost the focus: their
// selection and current cell in the inactive look), "cell_grid" (a focused cell grid wider than its window: two values,
// colours, cell buttons one of them down, header icons, a pressed clickable header and a cut text; its
// first cell button colours the cell below it, and a small square under the grid turns green while
// the hint of a cut text shows) and "ext_grid" (the first-generation grid with its focus cell); the
// progress dialog, wizard, tree-page dialog and template-field pages of tools/gallery_dialog_pages.h; the
// file-open dialog page of tools/gallery_file_dialog_page.h; the login dialog and desktop selection pages of
// tools/gallery_login_pages.h. The headless PNGs are exact on one machine:
// text goes through the installed fonts, so a machine with other fonts needs new references.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "controls/layout_check.h"
#include "controls/button.h"
#include "controls/cell_grid.h"
#include "controls/ext_cell_grid.h"
#include "controls/check_box.h"
#include "controls/data_edit.h"
#include "controls/group_box.h"
#include "controls/kx_action.h"
#include "controls/kx_memo.h"
#include "controls/kx_tool_bar.h"
#include "controls/desktop_panel.h"
#include "controls/dock_toolbar.h"
#include "controls/docking.h"
#include "scenario/toolbars.h"
#include "scenario/main_form.h"
#include "scenario/splash_window.h"
#include "controls/progress_bar.h"
#include "controls/spin_edit.h"
#include "controls/splitted_button.h"
#include "controls/tab_control.h"
#include "values/image_stores.h"
#include "controls/combo_box.h"
#include "controls/kx_tree.h"
#include "controls/tree_search.h"
#include "controls/controls_init.h"
#include "controls/custom_panel.h"
#include "controls/desktop_panel.h"
#include "controls/image_panel.h"
#include "controls/scroll_box.h"
#include "controls/scroll_panel.h"
#include "controls/kx_form.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "controls/text_container.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/builtin_images.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui/sdl_backend.h"
#include "tools/gallery_edit_pages.h"
#include "tools/gallery_dialog_pages.h"
#include "tools/gallery_login_pages.h"
#include "tools/gallery_driven.h"
#include "tools/gallery_file_dialog_page.h"
#include "tools/gallery_runner.h"
#include "tools/simple_gallery.h"
#include "tools/window_shot.h"
#include "controls/dialogs.h"
#include "controls/form_builder.h"
#include "controls/message_box.h"
#include "controls/notices.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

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
  // Pages of real controls build them on the page's view, before it is shown or, for controls that
  // take the focus and the caret, once it is shown; design-mode pages are drawn in design mode.
  std::function<void(TWinControl*)> build = nullptr;
  bool design = false;
  bool buildShown = false;
  // Written from the composed screen (popups and their shadows included), cut to the form.
  bool screen = false;
  // Pages whose state lasts only inside a modal loop (an open popup menu) shoot themselves from inside
  // it; the headless shot is taken by `shoot`.
  std::function<void(TWinControl*, THeadlessBackend*, const std::function<void()>& shoot)> shootOpen = nullptr;
  // Driven in a real window: more "key=value" lines for the snapshots' state (tools/gallery_driven.h).
  std::function<std::string(TWinControl*)> state = nullptr;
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

// A panel painting a vertical gradient as its background (what a transparent panel shows through).
class TGradientPanel : public TKxCustomPanel {
 public:
  using TKxCustomPanel::TKxCustomPanel;

 protected:
  void PaintBackground() override { FillVerticalGradient(Canvas(), GetContentRect(), 0xF0C080, 0x603010); }
};

template <class T = TKxCustomPanel>
T* AddPanel(TWinControl* parent, int l, int t, int w, int h) {
  auto* p = new T(parent);
  p->SetBounds(l, t, w, h);
  p->SetColor(0xE0E0E0);
  p->SetFrameColor1(0x404040);
  p->SetFrameWidth(2);
  p->SetParent(parent);
  return p;
}

void BuildPanelsPage(TWinControl* view) {
  for (int kind = 0; kind <= 12; ++kind)
    for (int style = 0; style <= fsSunken; ++style) {
      auto* p = AddPanel(view, kGap + style * (kCellW + kGap), kGap + kind * (kCellH + kGap), kCellW, kCellH);
      p->SetSkinType(static_cast<uint8_t>(kind));
      p->SetFrame(static_cast<TFrameStyle>(style));
      if (kind == 7) p->SetState(ssActive);  // the item skin paints nothing in state 0
    }
}

void BuildPanelStatesPage(TWinControl* view) {
  const int w = 60, h = 40;
  auto* hot = AddPanel(view, kGap, kGap, w, h);
  hot->SetSkinType(1);
  hot->SetState(ssHot);
  auto* disabled = AddPanel(view, kGap + (w + kGap), kGap, w, h);
  disabled->SetSkinType(1);
  disabled->SetEnabled(false);
  // Only the outer panel looks disabled; the inner one keeps its own look.
  auto* outer = AddPanel(view, kGap + 2 * (w + kGap), kGap, w + 20, h + 20);
  auto* inner = AddPanel(outer, 10, 10, w - 10, h - 10);
  inner->SetSkinType(2);
  outer->SetEnabled(false);
  // A transparent panel over a gradient: the gradient shows through, its opaque child does not.
  auto* gradient = AddPanel<TGradientPanel>(view, kGap, 2 * kGap + h + 20, 2 * w, h + 20);
  auto* glass = AddPanel(gradient, 10, 10, w + 20, h);
  glass->SetTransparent(true);
  glass->SetOptions(glass->Options() | kpoDesignAware);
  auto* chip = AddPanel(glass, 10, 10, 20, 20);
  chip->SetColor(0x2060E0);
  // Design mode: the dot grid and the dotted outline of a panel without a visible frame.
  auto* design = AddPanel(view, 2 * kGap + 2 * w, 2 * kGap + h + 20, 2 * w, h + 20);
  design->SetFrameWidth(0);
  design->SetColor(0xFFFFFF);
  design->SetOptions(kpoDesignAware | kpoDesignGrid | kpoOutlineInvisibleFrame);
}

// ---- image panels and buttons

constexpr int kImageCellW = 120, kImageCellH = 40, kButtonW = 90, kButtonH = 26;
constexpr std::string_view kCaption = "Текст"_cp;

TRect GridCell(int i, int columns, int w, int h) {
  const int x = kGap + (i % columns) * (w + kGap), y = kGap + (i / columns) * (h + kGap);
  return {x, y, x + w, y + h};
}

// A 16 x 16 image of two frames (red, then blue) looping at 2 frames a second.
std::unique_ptr<TKxImage> TwoFrameImage() {
  TKxBitmap b;
  b.Width = 16;
  b.Height = 16;
  b.FrameCount = 2;
  b.Speed = 2;
  b.Mode = kAnimLoop;
  for (int f = 0; f < 2; ++f) {
    uint8_t* p = b.FramePixels(f);
    for (int i = 0; i < 16 * 16; ++i, p += 4) {
      p[0] = f ? 0xD0 : 0x20;  // blue
      p[1] = 0x40;
      p[2] = f ? 0x20 : 0xD0;  // red
      p[3] = 0;
    }
  }
  TCellPtr cell(b.ToCell());
  auto image = std::make_unique<TKxImage>();
  image->AddPart().SetCell(cell.get());
  return image;
}

void BuildImagePanelsPage(TWinControl* view) {
  int i = 0;
  auto add = [&] {
    const TRect r = GridCell(i++, 3, kImageCellW, kImageCellH);
    auto* p = AddPanel<TKxImagePanel>(view, r.Left, r.Top, r.Width(), r.Height());
    p->SetFrameWidth(1);
    p->Text().SetText(kCaption);
    return p;
  };
  for (TIPTextAlign a : {itaLeft, itaTop, itaRight, itaBottom}) {
    auto* p = add();
    p->SetTextAlign(a);
    p->Image().SetImageAddr("res>ok");
    p->Text().SetTextStyle(a == itaTop ? tsHorizAlignCenter | tsVertAlignTop
                                       : a == itaBottom ? tsHorizAlignCenter | tsVertAlignBottom
                                                        : tsHorizAlignCenter | tsVertAlignCenter);
  }
  auto* disabled = add();
  disabled->Image().SetImageAddr("res>ok");
  disabled->SetEnabled(false);
  auto* animated = add();
  animated->Image().SetImage(TwoFrameImage());
}

void BuildButtonsPage(TWinControl* view) {
  int i = 0;
  auto add = [&] {
    const TRect r = GridCell(i++, 4, kButtonW, kButtonH);
    auto* b = new TKxButton(view);
    b->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    b->SetParent(view);
    b->Text().SetText(kCaption);
    return b;
  };
  add();
  add()->SetState(ssHot);
  add()->SetDown(true);
  auto* toggled = add();
  toggled->SetToggle(true);
  toggled->SetDown(true);
  add()->SetFlat(true);
  auto* flatHot = add();
  flatHot->SetFlat(true);
  flatHot->SetState(ssHot);
  add()->SetEnabled(false);
  auto* focused = add();
  focused->SetFocus();
}

// ---- scroll bars, scroll panels, labels and scroll boxes

constexpr int kBarLength = 200, kBarsPageW = 2 * kGap + kBarLength + 4 * (17 + kGap),
              kBarsPageH = kGap + 4 * (17 + kGap) + 60;

// States of a bar: 0 idle, 1 hot forward arrow, 2 paging forward, 3 thumb dragged.
void SetBarState(TKxCustomScrollBar* bar, int state) {
  bar->SetPosition(30);
  switch (state) {
    case 1: bar->ForwardButton().SetState(ssHot); break;
    case 2: bar->StartRepeat(sbPageForward); break;
    case 3: bar->Thumb().SetState(ssPressed | ssHot); break;
    default: break;
  }
}

void BuildScrollBarsPage(TWinControl* view) {
  for (int state = 0; state < 4; ++state) {
    auto* h = new TKxCustomScrollBar(view);
    h->SetBounds(kGap, kGap + state * (17 + kGap), kBarLength, 17);
    h->SetParent(view);
    SetBarState(h, state);
    auto* v = new TKxCustomScrollBar(view);
    v->SetOrientation(sbVertical);
    v->SetBounds(2 * kGap + kBarLength + state * (17 + kGap), kGap, 17, kBarsPageH - 2 * kGap);
    v->SetParent(view);
    SetBarState(v, state);
  }
}

// Rows of text, scrolled by both bars.
class TGalleryRows : public TKxScrollPanel {
 public:
  explicit TGalleryRows(TComponent* owner) : TKxScrollPanel(owner) { SetLineSteps(18); }  // a row a line
  // The bars count plain pixels; the rows are drawn at the screen's scale.
  void PaintContent(TCanvas& c) override {
    const auto px = [](int plain) { return ScaleSize(plain, ScreenPixelsPerInch(), kDefaultPixelsPerInch); };
    const int top = VertScrollBar().Position(), left = HorzScrollBar().Position();
    const TRect r = ClientPanel().GetClientRect();
    for (int row = top / 18; px(row * 18 - top) < r.Bottom; ++row) {
      const int y = px(row * 18 - top);
      c.Brush().SetColor(row % 2 ? 0xF4F4F4 : 0xFFFFFF);
      c.FillRect({r.Left, y, r.Right, px(row * 18 + 18 - top)});
      c.TextOut(px(4 - left), y + px(2), std::string("Строка "_cp) + std::to_string(row + 1));
    }
  }
  void Scrolled(TKxCustomScrollBar*, int32_t&) override { ClientPanel().Invalidate(); }
};

void BuildScrollPanelPage(TWinControl* view) {
  auto* p = new TGalleryRows(view);
  p->SetBounds(kGap, kGap, 220, 140);
  p->SetParent(view);
  p->HorzScrollBar().SetMax(300);
  p->HorzScrollBar().SetPageSize(200);
  p->HorzScrollBar().SetVisible(true);
  p->VertScrollBar().SetMax(400);
  p->VertScrollBar().SetPageSize(120);
  p->VertScrollBar().SetVisible(true);
  p->VertScrollBar().SetPosition(40);
}

void BuildLabelScrollBoxPage(TWinControl* view) {
  auto* label = AddPanel<TKxLabel>(view, kGap, kGap, 150, 70);
  label->SetFrameWidth(0);
  label->Text().SetText("Первая строка\r\nВторая строка\r\nТретья"_cp);
  auto* box = new TKxScrollBox(view);
  box->SetBounds(2 * kGap + 150, kGap, 160, 100);
  box->SetParent(view);
  TKxScrollBoxPanel& inner = box->Inner();
  inner.SetColor(0xF0E0D0);
  inner.SetBounds(0, 0, 260, 180);
  for (int i = 0; i < 6; ++i) AddPanel(&inner, 10 + (i % 3) * 80, 10 + (i / 3) * 80, 60, 60)->SetSkinType(2);
  box->UpdateScrollBars();
  box->VertScrollBar().SetPosition(20);
  box->HorzScrollBar().SetPosition(30);
}

// ---- form pages: captioned forms on a plain desktop panel.
TKxCustomPanel* AddDesktop(TWinControl* view) {
  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(alClient);
  desktop->SetColor(0x808000);
  return desktop;
}

TKxForm* AddForm(TWinControl* desktop, const char* caption, int l, int t, int w, int h) {
  auto* f = new TKxForm(desktop);
  f->SetParent(desktop);
  f->SetBounds(l, t, w, h);
  f->GetCaption()->SetText(caption);
  auto* inside = AddPanel(f->ClientPanel(), 10, 10, 80, 40);
  inside->SetOptions(inside->Options() | kpoFocusable | kpoDesignAware | kpoDesignSelect);
  auto* second = AddPanel(f->ClientPanel(), 100, 10, 60, 40);
  second->SetOptions(second->Options() | kpoFocusable | kpoDesignAware | kpoDesignSelect);
  f->Show();
  return f;
}

void BuildFormsPage(TWinControl* view) {
  TWinControl* desktop = AddDesktop(view);
  AddForm(desktop, "Inactive", kGap, kGap, 200, 130);
  AddForm(desktop, "Active", 200 + 2 * kGap, kGap, 200, 130);
}

void BuildMaximizedPage(TWinControl* view) {
  AddForm(AddDesktop(view), "Maximized", kGap, kGap, 200, 130)->Maximize();
}

void BuildDesignPage(TWinControl* view) {
  TKxForm* f = AddForm(AddDesktop(view), "Design", kGap, kGap, 300, 170);
  TWinControl* client = f->ClientPanel();
  auto* a = AsPanel(client->Controls(0));
  auto* b = AsPanel(client->Controls(1));
  AddDesignSelection(a, true);
  AddDesignSelection(b, false);
  Application->ProcessMessages();
  // The band is drawn on the screen over what is painted, as while the mouse drags it.
  BeginRubberBand(f->ClientPanel(), {20, 70});
  TrackRubberBand({200, 120});
}

void BuildLivePage(TWinControl* view) {
  TKxForm* f = AddForm(AddDesktop(view), "Live", 10, 10, 200, 130);
  f->Header()->MaximizeButton()->Show();
  for (int i = 0; i < 2; ++i) {
    auto* p = AsPanel(f->ClientPanel()->Controls(i));
    p->OnFocusChange = [](TObject* sender) {
      auto* panel = static_cast<TKxCustomPanel*>(sender);
      panel->SetColor(panel->Focused() ? clYellow : 0xE0E0E0);
    };
    p->OnFocusChange(p);
  }
}

// ---- check boxes, group boxes, progress bars, tabs, tool bars and spacers

constexpr int kBoxW = 130, kBoxH = 21;

// Rows: unchecked, checked, hot, focused, disabled, read-only and checked; a check box column and a
// radio button column (each radio button on its own panel, so that the checked ones stay checked).
void BuildCheckBoxesPage(TWinControl* view) {
  for (int column = 0; column < 2; ++column)
    for (int row = 0; row < 6; ++row) {
      TWinControl* parent = view;
      const int x = kGap + column * (kBoxW + kGap), y = kGap + row * (kBoxH + kGap);
      TKxCustomCheckBox* box = nullptr;
      if (column == 0) {
        box = new TKxCheckBox(view);
      } else {
        auto* holder = new TKxCustomPanel(view);
        holder->SetBounds(x, y, kBoxW, kBoxH);
        holder->SetParentColor(true);
        holder->SetParent(view);
        parent = holder;
        box = new TKxRadioButton(view);
      }
      box->SetBounds(parent == view ? x : 0, parent == view ? y : 0, kBoxW, kBoxH);
      box->SetParent(parent);
      if (parent != view) box->SetAlign(alClient);  // fills its holder at every scale
      box->Text().SetText(column == 0 ? "Флажок"_cp : "Переключатель"_cp);
      switch (row) {
        case 1: box->SetChecked(true); break;
        case 2: box->SetState(ssHot); break;
        case 3: box->SetFocus(); break;
        case 4:
          box->SetChecked(true);
          box->SetEnabled(false);
          break;
        case 5:
          box->SetChecked(true);
          box->SetOptions(box->Options() | kpoReadOnly);
          break;
        default: break;
      }
    }
}

constexpr int kGroupW = 180, kGroupH = 90;

// A group box in the normal and the light look, each holding a check box; a caption panel; split buttons.
void BuildGroupBoxesPage(TWinControl* view) {
  for (int light = 0; light < 2; ++light) {
    auto* box = new TKxGroupBox(view);
    box->SetBounds(kGap + light * (kGroupW + kGap), kGap, kGroupW, kGroupH);
    box->SetColor(0xF0F0F0);
    box->SetParent(view);
    box->Caption().SetText(light ? "Легкая группа"_cp : "Группа"_cp);
    box->SetLightLook(light == 1);
    auto* check = new TKxCheckBox(view);
    const TRect c = box->GetContentRect();
    check->SetBounds(c.Left + 4, c.Top + 4, 120, kBoxH);
    check->SetParent(box);
    check->Text().SetText("Внутри"_cp);
    check->SetChecked(light == 0);
  }
  auto* panel = new TKxCaptionPanel(view);
  panel->SetBounds(kGap, 2 * kGap + kGroupH, kGroupW, kGroupH);
  panel->SetFrameWidth(1);
  panel->SetParent(view);
  panel->GetCaption()->SetText("Свойства"_cp);
  panel->ClientPanel()->SetColor(0xF8F8F8);
  for (int i = 0; i < 2; ++i) {
    auto* b = new TKxSplittedButton(view);
    b->SetBounds(2 * kGap + kGroupW, 2 * kGap + kGroupH + i * (26 + kGap), 120, 26);
    b->SetParent(view);
    b->Text().SetText("Действие"_cp);
    b->SecondButton()->Image().SetImageAddr("res>ctl_combo_down");
    if (i == 1) b->SecondButton()->SetState(ssHot);
  }
}

constexpr int kBarW = 203, kBarH = 23, kVBarW = 40, kVBarH = 150;

// Horizontal bars: mode 0 at 4/10, mode 1 at 6/10, mode 2 at 7/10, mode 3 at position 5, mode 1 with
// maximum 0, mode 1 above the maximum; vertical bars in modes 0, 1 and 2.
void BuildProgressBarsPage(TWinControl* view) {
  const struct {
    uint8_t mode;
    int32_t position, max;
  } rows[] = {{pbBar, 4, 10}, {pbPercent, 6, 10}, {pbCount, 7, 10}, {pbSwing, 5, 10}, {pbPercent, 3, 0}, {pbPercent, 15, 10}};
  int i = 0;
  for (const auto& r : rows) {
    auto* bar = new TKxProgressBar(view);
    bar->SetBounds(kGap, kGap + i++ * (kBarH + kGap), kBarW, kBarH);
    bar->SetParent(view);
    bar->SetDisplayMode(r.mode);
    bar->SetMax(r.max);
    bar->SetPosition(r.position);
  }
  for (int k = 0; k < 3; ++k) {
    auto* bar = new TKxProgressBar(view);
    bar->SetBounds(2 * kGap + kBarW + k * (kVBarW + kGap), kGap, kVBarH, kVBarW);
    bar->SetParent(view);
    bar->SetDisplayMode(k);
    bar->SetOrientation(pbVertical);
    bar->SetPosition(3 + 2 * k);
  }
}

// A tab control of three tabs with the second selected (a check box on its page) and a page control
// showing its second page.
void BuildTabsPage(TWinControl* view) {
  auto* tabs = new TKxTabControl(view);
  tabs->SetBounds(kGap, kGap, 260, 150);
  tabs->SetParent(view);
  tabs->AddTab("Общие"_cp, "res>info");
  tabs->AddTab("Вид"_cp, "");
  tabs->AddTab("Доступ"_cp, "res>help");
  tabs->SetTabIndex(1);
  auto* check = new TKxCheckBox(view);
  check->SetBounds(10, 10, 150, kBoxH);
  check->SetParent(static_cast<TWinControl*>(tabs->GetPage(1)));
  check->Text().SetText("На второй странице"_cp);
  auto* pages = new TKxPageControl(view);
  pages->SetBounds(2 * kGap + 260, kGap, 120, 150);
  pages->SetParent(view);
  for (TColor c : {0xC0E0C0, 0xC0C0E0}) {
    auto* p = new TKxPanel(view);
    p->SetColor(c);
    p->SetParent(pages);
  }
  pages->SetTabIndex(1);
}

// A horizontal tool bar with action buttons, a spacer and image buttons (one hot); a vertical tool
// bar of size kind 1; two panels with a splitter between them.
void BuildToolBarPage(TWinControl* view) {
  auto* host = new TKxCustomPanel(view);
  host->SetBounds(0, 0, 380, 200);
  host->SetColor(0xF0F0F0);
  host->SetParent(view);
  TKxLayout* column = TKxLayout::CreateIn(host, true, lmColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  auto* bar = new TKxToolBar(view);
  bar->SetParent(host);
  column->AddItem(bar);
  for (const char* image : {"res>ok", "res>cancel", "res>apply"}) {
    auto* a = new TKxAction(view);
    a->SetCaption(image);
    a->SetImageName(image);
    bar->AddActionButton(a);
  }
  bar->AddSpacer();
  bar->AddImageButton("res>help", "Справка"_cp, nullptr);
  bar->AddImageButton("res>info", "", nullptr)->SetState(ssHot);
  TKxLayout* row = TKxLayout::CreateIn(column, false, lmRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  auto* side = new TKxToolBar(view);
  side->SetParent(host);
  side->SetOrientation(kToolBarVertical);
  side->SetButtonSizeKind(1);
  row->AddItem(side);
  for (const char* image : {"res>folder", "res>warning"}) side->AddImageButton(image, "", nullptr);
  auto* left = new TKxCustomPanel(view);
  left->SetColor(0xE0F0E0);
  left->SetParent(host);
  row->AddItem(left);
  auto* splitter = new TKxSpacer(view);
  splitter->SetKind(kSpacerSplitter);
  splitter->SetParent(host);
  row->AddItem(splitter);
  auto* right = new TKxCustomPanel(view);
  right->SetColor(0xE0E0F0);
  right->SetParent(host);
  row->AddItem(right);
  column->EndUpdate(1);
  splitter->SetPosition(30);
}

constexpr int kDataW = 160, kDataH = 25, kSpinH = 35;

// Data edits: a right button, focused with a right button, a left button, disabled; a memo; spin
// edits with two decimals, plain and disabled.
void BuildDataEditsPage(TWinControl* view) {
  const char* texts[] = {"Значение поля"_cp.data(), "В фокусе"_cp.data(), "Слева"_cp.data(), "Недоступно"_cp.data()};
  TKxData* focused = nullptr;
  for (int i = 0; i < 4; ++i) {
    auto* d = new TKxData(view);
    d->SetBounds(kGap, kGap + i * (kDataH + kGap), kDataW, kDataH);
    d->SetParent(view);
    d->Text().SetText(texts[i]);
    if (i == 2) d->SetButtonSide(kSideLeft);
    d->SetButtonShown(true);
    d->GetButton()->Image().SetImageAddr("res>ctl_combo_down");
    if (i == 1) focused = d;
    if (i == 3) d->SetEnabled(false);
  }
  auto* memo = new TKxMemo(view);
  memo->SetBounds(2 * kGap + kDataW, kGap, kDataW, 2 * kDataH + kGap);
  memo->SetParent(view);
  memo->Text().SetText("Многострочный текст, который переносится по словам"_cp);
  for (int i = 0; i < 2; ++i) {
    auto* spin = new TKxSpinEdit(view);
    spin->SetBounds(2 * kGap + kDataW, kGap + 2 * (kDataH + kGap) + i * (kSpinH + kGap), 120, kSpinH);
    spin->SetParent(view);
    spin->SetDecimals(2);
    spin->SetValue(1234.5);
    if (i == 1) spin->SetEnabled(false);
  }
  focused->SetFocus();
}

// ---- tree and combo pages
TKxTree* AddTree(TWinControl* parent, int l, int t, int w, int h) {
  auto* tree = new TKxTree(parent);
  tree->SetBounds(l, t, w, h);
  tree->SetParent(parent);
  return tree;
}

// A tree with two columns, lines, buttons, striped rows, a selected and a focused item.
void BuildTreePage(TWinControl* view) {
  TKxTree* tree = AddTree(view, kGap, kGap, 300, 200);
  tree->AddColumn("Имя"_cp, "", 160);
  tree->AddColumn("Значение"_cp, "", 120);
  tree->SetStripedRows(true);
  tree->BeginUpdate();
  for (int g = 0; g < 3; ++g) {
    auto* group = TKxTreeItem::CreateWithText(tree, "res>folder", std::string("Группа "_cp) + std::string(1, char('A' + g)));
    group->GetItemValue(1).Text().SetText(std::to_string(g * 10));
    for (int i = 0; i < 2; ++i) {
      auto* item = TKxTreeItem::CreateWithText(group, "", std::string("Элемент "_cp) + std::to_string(i + 1));
      item->GetItemValue(1).Text().SetText(std::to_string(g * 10 + i + 1));
    }
    if (g < 2) group->SetExpanded(true);
  }
  tree->EndUpdate();
  tree->SetFocus();
  tree->SelectItem(tree->Items().GetItem(0)->GetChild(1));
  tree->Items().GetItem(1)->GetChild(0)->SetSelected(true);
}

// The flat-list look, check and radio items, and a tree with its search editor open.
void BuildTreeItemsPage(TWinControl* view) {
  TKxTree* flat = AddTree(view, kGap, kGap, 150, 120);
  flat->SetFlatListLook();
  for (const char* t : {"Первый", "Второй", "Третий", "Четвёртый"})
    TKxTreeItem::CreateWithText(flat, "", platform::Utf8ToCp1251(t));
  flat->SelectItem(flat->Items().GetItem(1));
  TKxTree* checks = AddTree(view, 2 * kGap + 150, kGap, 170, 120);
  auto* options = TKxTreeItem::CreateWithText(checks, "", "Флажки"_cp);
  for (int i = 0; i < 2; ++i) {
    auto* c = TKxTreeItem::CreateIn<TKxCheckItem>(options);
    c->GetImageContainer().SetImageAddr("res>ctl_checkbox");
    c->SetText(std::string("Флажок "_cp) + std::to_string(i + 1));
    c->SetChecked(i == 0);
  }
  for (int i = 0; i < 2; ++i) {
    auto* r = TKxTreeItem::CreateIn<TKxRadioItem>(checks);
    r->SetText(std::string("Выбор "_cp) + std::to_string(i + 1));
    r->SetChecked(i == 1);
  }
  options->SetExpanded(true);
  TKxTree* search = AddTree(view, 3 * kGap + 320, kGap, 150, 120);
  for (const char* t : {"alpha", "beta", "gamma"}) TKxTreeItem::CreateWithText(search, "", t);
  search->SetFocus();
  search->OpenSearch();
  for (char c : {'a', 'm'}) search->SearchEditor()->Perform(WM_CHAR, static_cast<unsigned char>(c), 1);
}

constexpr int kComboPageW = 3 * kGap + 2 * 180, kComboPageH = 150;

// An open combo list over the page (with its shadow) and a combo button.
void BuildComboPage(TWinControl* view) {
  auto* combo = new TKxComboBox(view);
  combo->SetBounds(kGap, kGap, 180, 24);
  combo->SetParent(view);
  for (const char* t : {"Красный", "Зелёный", "Синий"}) combo->AddItem(platform::Utf8ToCp1251(t), "", 0);
  combo->SetItemIndex(1);
  auto* button = new TKxComboButton(view);
  button->SetBounds(2 * kGap + 180, kGap, 100, 24);
  button->SetParent(view);
  button->Text().SetText("Выбрать"_cp);
  combo->DropDown();
}

// Driven in a real window that fills the work area: a tree to walk with the keys and to search by
// typing, a combo to pick from with the mouse and the keys, and one near the bottom edge. Each combo
// takes the colour of its selected item, so that a shot shows what was picked.
constexpr TColor kLiveComboColours[] = {0xFFFFFF, clYellow, clAqua, clLime};

void BuildTreeComboLivePage(TWinControl* view) {
  auto* form = static_cast<TForm*>(view->Parent());
  form->SetBoundsRect(Screen().WorkAreaRect());
  TKxTree* tree = AddTree(view, 10, 10, 300, 200);
  auto* alpha = TKxTreeItem::CreateWithText(tree, "", "Alpha");
  for (const char* t : {"A1", "A2"}) TKxTreeItem::CreateWithText(alpha, "", t);
  for (const char* t : {"Beta", "Gamma", "Delta"}) TKxTreeItem::CreateWithText(tree, "", t);
  auto addCombo = [&](int top) {
    auto* combo = new TKxComboBox(view);
    combo->SetBounds(330, top, 200, 24);
    combo->SetParent(view);
    for (const char* t : {"one", "two", "three"}) combo->AddItem(t, "", 0);
    combo->OnChange = [combo](TObject*) { combo->SetColor(kLiveComboColours[combo->GetItemIndex() + 1]); };
    return combo;
  };
  addCombo(10);
  // The page is built at the plain size and scaled after: the bottom combo's place in plain pixels.
  addCombo(ScaleSize(view->ClientHeight(), kDefaultPixelsPerInch, ScreenPixelsPerInch()) - 40);
  tree->SetFocus();
  tree->SelectItem(alpha);
}

// ---- message boxes, the input dialog, notices and dialogs
constexpr int kBoxPageW = 420, kBoxPageH = 200;

// A box as ShowMessageBox makes it, shown without a modal run in the page.
void ShowBoxPage(TWinControl* view, std::string_view image, std::string_view caption, std::string_view text,
                 TKxDialogButtons buttons, int32_t autoClose) {
  NewMessageBox(image, caption, text, buttons, nullptr, autoClose, view)->Show();
}

void BuildErrorBoxPage(TWinControl* view) {
  ShowBoxPage(view, "res>error", "Ошибка"_cp, "Не удалось записать файл"_cp, dbOk, 0);
}

// The countdown strip after 1.2 s of the 3 s (the headless clock is moved on).
void BuildInfoBoxPage(TWinControl* view) {
  ShowBoxPage(view, "res>info", "Готово"_cp, "Данные записаны"_cp, dbOk, 3000);
  if (auto* headless = dynamic_cast<THeadlessBackend*>(&Application->Backend())) headless->Advance(1200);
}

void BuildQuestionPage(TWinControl* view) {
  ShowBoxPage(view, "res>help", "Вопрос"_cp, "Удалить выбранные записи?"_cp, dbYes | dbNo, 0);
}

void BuildInputDialogPage(TWinControl* view) {
  NewInputDialog("Новое имя"_cp, "Склад"_cp, nullptr, idoNonEmpty, view)->Show();
}

// The three kinds of notice, moved from the work area's corner into the page one above the other.
void BuildNoticesPage(TWinControl* view) {
  struct TKind {
    std::string_view image, caption, text;
  } kinds[] = {{"res>error", "Ошибка"_cp, "Файл не найден"_cp},
               {"res>warning", "Внимание"_cp, "Диск почти заполнен"_cp},
               {"res>info", "", "Скопировано"_cp}};
  auto* form = static_cast<TForm*>(view->Parent());
  int top = view->ClientOrigin().Y + kGap;
  for (const auto& k : kinds) {
    auto* notice = new TKxPopupWindow(form);
    notice->SetParent(form);
    notice->SetCaption(k.caption);
    notice->SetText(k.text);
    notice->GetImage().SetImageAddr(k.image);
    notice->ShowNotice();
    notice->Timer()->SetEnabled(false);  // stays for the picture
    notice->SetBounds(view->ClientOrigin().X + kGap, top, notice->Width(), notice->Height());
    top += notice->Height() + kGap;
  }
}

class TGalleryPropPanel : public TKxPropPanelCustom {
 public:
  explicit TGalleryPropPanel(TComponent* owner) : TKxPropPanelCustom(owner) {
    Caption = "Свойства склада"_cp;
    ImageAddr = "res>info";
    PushLayout();
    NewLayout(this, lmColumn, 10, -1);
    AddEdit("Имя"_cp, ckLeft)->Text().SetText("Основной"_cp);
    AddCheckBox("Активен"_cp, nullptr)->SetChecked(true);
    AddProgressBar(0, "Заполнен"_cp, ckLeft)->SetPosition(7);
    PopLayout();
    SetBounds(0, 0, 440, 120);
  }
};

void BuildPropHostPage(TWinControl* view) {
  auto* dialog = new TKxPropHostDialog(view);
  dialog->SetParent(view);
  dialog->SetPanel(new TGalleryPropPanel(dialog));
  dialog->SetButtons(dbOk | dbApply | dbCancel);
  dialog->SetBounds(kGap, kGap, 480, 250);
  dialog->Show();
}

void BuildListDialogPage(TWinControl* view) {
  auto* dialog = new TKxCustomListDialog(view);
  dialog->SetParent(view);
  if (TKxTextContainer* c = dialog->GetCaption()) c->SetText("Склады"_cp);
  dialog->ToolBar()->AddImageButton("res>ok", "", nullptr);
  dialog->ToolBar()->AddImageButton("res>cancel", "", nullptr);
  TKxTree* tree = dialog->Tree();
  tree->AddColumn("Имя"_cp, "", 160);
  tree->AddColumn("Город"_cp, "", 120);
  for (const char* t : {"Основной", "Резервный", "Транзитный"}) {
    auto* item = TKxTreeItem::CreateWithText(tree, "res>folder", platform::Utf8ToCp1251(t));
    item->GetItemValue(1).Text().SetText("Москва"_cp);
  }
  dialog->SetBounds(kGap, kGap, 400, 260);
  dialog->Show();
}

// Driven in a real window that fills the work area: a question answered with the keyboard colours the
// first panel (lime for Yes), the input dialog's text colours the second (aqua for "abc"), and then a
// notice with the text passes at the work area's bottom left. The headless gallery shows only the panels.
void BuildDialogsLivePage(TWinControl* view) {
  auto* form = static_cast<TForm*>(view->Parent());
  form->SetBoundsRect(Screen().WorkAreaRect());
  auto panel = [view](int left) {
    auto* p = new TKxCustomPanel(view);
    p->SetBounds(left, 10, 100, 40);
    p->SetParent(view);
    p->SetColor(clSilver);
    return p;
  };
  TKxCustomPanel* answer = panel(10);
  TKxCustomPanel* typed = panel(120);
  if (Application->Backend().IsHeadless()) return;
  Application->QueueCall([answer, typed] {
    answer->SetColor(ShowQuestion("Вопрос"_cp, "Продолжить?"_cp, nullptr) ? clLime : clRed);
    std::string text;
    const bool ok = ShowInputDialog("Имя"_cp, "", text, nullptr, idoNonEmpty);
    typed->SetColor(ok && text == "abc" ? clAqua : clRed);
    ShowInfoNotice(text, "Введено"_cp);
  });
}

// ---- desktop pages: the desktop panel with its image painter in each mode.
constexpr int kDesktopPageW = 360, kDesktopPageH = 160;

// Owns a desktop's painter; owned by the desktop, so it goes after the desktop has let go of it.
class TPainterHolder : public TComponent {
 public:
  explicit TPainterHolder(TComponent* owner) : TComponent(owner) {}
  TDesktopPainterImage Painter;
};

// A 16 x 40 picture of 2 x 2 cells, red growing to the right, green downwards, blue in a checker, so
// that the scale of each mode shows in the cells' size.
std::unique_ptr<TKxImage> CellPicture() {
  TKxBitmap b;
  b.Width = 16;
  b.Height = 40;
  b.FrameCount = 1;
  uint8_t* p = b.FramePixels(0);
  for (int y = 0; y < b.Height; ++y)
    for (int x = 0; x < b.Width; ++x, p += 4) {
      const int i = x / 2, j = y / 2;
      p[0] = ((i + j) & 1) ? 200 : 90;              // blue
      p[1] = static_cast<uint8_t>(60 + j * 9);      // green
      p[2] = static_cast<uint8_t>(40 + i * 25);     // red
      p[3] = 0;
    }
  TCellPtr cell(b.ToCell());
  auto image = std::make_unique<TKxImage>();
  image->AddPart().SetCell(cell.get());
  return image;
}

// mode < 0: no picture; flat: both colours the same.
std::function<void(TWinControl*)> DesktopPage(int mode, bool flat) {
  return [mode, flat](TWinControl* view) {
    auto* desktop = new TKxDesktopPanel(view);
    desktop->SetParent(view);
    desktop->SetAlign(alClient);
    auto* holder = new TPainterHolder(desktop);
    if (flat) holder->Painter.SetColor2(holder->Painter.Color1());
    if (mode >= 0) {
      holder->Painter.SetPictureMode(static_cast<uint8_t>(mode));
      holder->Painter.SetImage(CellPicture());
    }
    TKxDesktopPanel::SetDesktopPainter(desktop, &holder->Painter);
    desktop->Show();
  };
}

// ---- main window: its client panel with the desktop painted by a gradient painter and one form on it.
constexpr int kMainWindowPageW = 360, kMainWindowPageH = 200;

void BuildMainWindowPage(TWinControl* view) {
  auto* panel = new TMainPanel(view);
  panel->SetParent(view);
  panel->SetAlign(alClient);
  auto* holder = new TPainterHolder(panel);
  holder->Painter.SetColor1(0x804000);
  holder->Painter.SetColor2(0xE0C080);
  panel->SetPainter(&holder->Painter);
  AddForm(panel, "Orders", 40, 30, 220, 130);
}

// ---- the splash of an automatic login: no header, no frame, the picture alone, in front of a form.
constexpr int kSplashPageW = 300, kSplashPageH = 180;

void BuildSplashPage(TWinControl* view) {
  TKxCustomPanel* desktop = AddDesktop(view);
  AddForm(desktop, "Orders", kGap, kGap, 200, 120);
  auto* splash = new TSplashWindow(desktop);
  splash->SetParent(desktop);
  splash->SetPlacement(kplAsIs);
  splash->SetBounds(80, 60, 180, 90);
  splash->Picture()->SetColor(0xF0E0D0);
  splash->SetImage("res>ok");
  splash->ShowSplash();
}

// ---- drag and drop: a grey source panel hands a green drag; the target takes the colour it is given.
constexpr TColor kDragColour = 0x00C000;

void BuildDragDropPage(TWinControl* view) {
  auto* source = AddPanel(view, 10, 10, 100, 80);
  source->SetColor(0xA0A0A0);
  source->Properties()->OnDragStart = [](TObject*, intptr_t& data, TBitmap*&) { data = kDragColour; };
  auto* target = AddPanel(view, 150, 10, 100, 80);
  target->SetColor(0xE0E0E0);
  target->Properties()->OnDrop = [target](TObject*, intptr_t data, bool& accept, TPoint) {
    accept = true;
    target->SetColor(static_cast<TColor>(data));
  };
}

// ---- docking: four dock hosts around a desktop with the user's toolbars

// The desktop of the docking pages: floating toolbars live on it while the page does.
class TGalleryDockDesktop : public TKxCustomPanel {
 public:
  explicit TGalleryDockDesktop(TComponent* owner) : TKxCustomPanel(owner) { SetDockDesktop(this); }
  ~TGalleryDockDesktop() override {
    if (DockDesktop() == this) SetDockDesktop(nullptr);
  }
};

struct TDockWorld {
  TDockHostPanel *Left, *Top, *Right, *Bottom;
  TKxCustomPanel* Desktop;
  TSCToolbarManager* Manager;
};

constexpr int kDockPageW = 480, kDockPageH = 320;

TDockHostPanel* MakeGalleryHost(TWinControl* view, TWinControl* parent, const char* name, uint8_t orientation,
                                TSkinBoxSides side) {
  auto* host = new TDockHostPanel(view);
  host->SetParent(parent);
  host->SetHostName(name);
  host->SetOrientation(orientation);
  host->SetFrame(fsRaised);
  host->SetFrameWidth(1);
  host->SetSides(side);
  host->SetBounds(0, 0, 0, 0);
  if (orientation == 0) host->SetHeightSizing(kSizingContent);
  else host->SetWidthSizing(kSizingContent);
  return host;
}

// Hosts registered left, top, right, bottom; toolbars "Файл" and "Справка" in the top host, "Папки"
// in the left one, "Итог" in the bottom one, the right host empty and "Плавающая" floating on the
// desktop.
TDockWorld BuildDockWorld(TWinControl* view) {
  auto* client = new TKxCustomPanel(view);
  client->SetBounds(0, 0, kDockPageW, kDockPageH);
  client->SetParent(view);
  TKxLayout* column = TKxLayout::CreateIn(client, true, lmColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  TDockWorld w{};
  w.Left = MakeGalleryHost(view, client, "L", 1, fsRight);
  w.Top = MakeGalleryHost(view, client, "T", 0, fsBottom);
  w.Right = MakeGalleryHost(view, client, "R", 1, fsLeft);
  w.Bottom = MakeGalleryHost(view, client, "B", 0, fsTop);
  w.Desktop = new TGalleryDockDesktop(view);
  w.Desktop->SetParent(client);
  w.Desktop->SetColor(clTeal);
  column->AddItem(w.Top);
  TKxLayout* row = column->AddSubLayout();
  row->SetSpacing(0);
  row->AddItem(w.Left);
  row->AddItem(w.Desktop);
  row->AddItem(w.Right);
  column->AddItem(w.Bottom);
  column->EndUpdate(1);

  w.Manager = new TSCToolbarManager(view);
  auto* spacer = new TSpacerTool(view);
  w.Manager->RegisterTool(spacer);
  std::map<std::string, TSCTBTool*> tools;
  for (const char* image : {"ok", "cancel", "apply", "help", "info", "folder", "warning"}) {
    const std::string addr = std::string("res>") + image;
    auto* action = TKxAction::CreateNamedInCategory(view, image, "", image, "", addr, nullptr);
    auto* tool = new TActionTool(view);
    tool->SetAction(action);
    w.Manager->RegisterTool(tool);
    tools[image] = tool;
  }
  auto add = [&](std::string_view caption, const char* host, std::initializer_list<const char*> placed) {
    auto* t = new TSCToolbar(nullptr);
    w.Manager->AddToolbar(t);
    t->SetCaption(caption);
    t->SetHostName(host);
    for (const char* name : placed) TToolLink::Create(std::string_view(name) == "-" ? spacer : tools[name], t);
    return t;
  };
  add("Файл"_cp, "T", {"ok", "cancel", "-", "apply"});
  add("Справка"_cp, "T", {"help", "info"});
  add("Папки"_cp, "L", {"folder", "warning"});
  add("Итог"_cp, "B", {"apply"});
  TSCToolbar* floating = add("Плавающая"_cp, "", {"ok", "-", "help", "info"});
  const TPoint d = w.Desktop->ClientToScreen(TPoint{0, 0});
  floating->SetFloatRect({d.X + 150, d.Y + 120, d.X + 150 + 120, d.Y + 120 + 38});
  w.Manager->ShowAll();
  return w;
}

void BuildDockingPage(TWinControl* view) { BuildDockWorld(view); }

// The bottom host shows the drop preview of a floating toolbar dragged near it; the right host, holding
// a toolbar, is auto-hidden and shrunk to its frame.
void BuildDockPreviewPage(TWinControl* view) {
  TDockWorld w = BuildDockWorld(view);
  TSCToolbar* side = new TSCToolbar(nullptr);
  w.Manager->AddToolbar(side);
  side->SetHostName("R");
  TToolLink::Create(w.Manager->GetTool(6), side);
  side->CreatePanel();
  w.Right->SetAutoHide(true);
  AllowLayout(w.Right, laOverlap, "an auto-hidden host is a strip that slides out over its neighbours");
  TSCToolbar* floating = w.Manager->GetToolbar(4);
  w.Bottom->ShowDropPreview(floating->Panel()->Window());
}

// ---- grid pages

constexpr int kGridW = 250, kGridH = 150, kCellGridW = 400, kCellGridH = 190;

TKxCellGrid* AddCellGrid(TWinControl* view, int left, int top, int width, int height, int columns, int rows) {
  auto* g = new TKxCellGrid(view);
  g->SetBounds(left, top, width, height);
  g->SetParent(view);
  g->AutoCreateCells = true;
  g->SetColumnCount(columns);
  g->SetRowCount(rows);
  for (int c = 0; c < columns; ++c) g->GetColumn(c)->Caption().SetText(std::string(1, static_cast<char>('A' + c)));
  return g;
}

void FillCellGrid(TKxCellGrid* g, int columns, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) g->CellAt({c, r})->GetText().SetText(std::to_string(r + 1) + "." + std::to_string(c + 1));
}

void BuildGridLinesPage(TWinControl* view) {
  for (int side = 0; side < 2; ++side) {
    TKxCellGrid* g = AddCellGrid(view, kGap + side * (kGridW + kGap), kGap, kGridW, kGridH, 4, 6);
    for (int c = 0; c < 4; ++c) g->GetColumn(c)->SetWidth(60);
    g->GetColumn(0)->LeftIcons().AddIcon()->SetImageAddr("res>ok");
    FillCellGrid(g, 4, 6);
    g->SetDrawLines(side == 0);
    g->SetCurrentCell(side == 0 ? TPoint{2, 1} : TPoint{1, 2});
    if (side == 0) g->SetFocus();
  }
}

void BuildCellGridPage(TWinControl* view) {
  TKxCellGrid* g = AddCellGrid(view, kGap, kGap, kCellGridW, kCellGridH, 6, 6);
  g->SetRowHeight(28);  // the two stacked values of «Первая/Вторая» need a line each
  g->GetColumn(1)->SetClickable(true);
  g->GetColumn(1)->SetPressed(true);
  g->GetColumn(2)->LeftIcons().AddIcon()->SetImageAddr("res>ok");
  g->GetColumn(2)->RightIcons().AddIcon()->SetImageAddr("res>ok");
  TGridCell* two = g->CellAt({1, 0});
  two->GetValue(0)->Text().SetText("Первая"_cp);
  two->GetValue(1)->Text().SetText("Вторая"_cp);
  g->CellAt({2, 0})->SetColor(0x80FFFF);
  g->CellAt({2, 0})->GetText().SetText("Жёлтая"_cp);
  g->CellAt({5, 0})->SetColor(0x80FF80);  // far right: shows once the columns are scrolled
  TGridCell* buttons = g->CellAt({1, 1});
  buttons->SetButtonCount(2);
  for (int i = 0; i < 2; ++i) buttons->GetButton(i)->Image().SetImageAddr("res>ok");
  buttons->GetButton(1)->SetDown(true);
  buttons->GetButton(0)->OnClick = [g](TObject*) { g->CellAt({1, 2})->SetColor(clYellow); };
  g->CellAt({2, 1})->GetText().SetText("Очень длинный текст, который не помещается в ячейку"_cp);
  g->SetCurrentCell({1, 0});
  g->SetFocus();
  auto* indicator = AddPanel(view, kGap, 2 * kGap + kCellGridH, 20, 10);
  indicator->SetColor(clWhite);
  auto* timer = new TTimer(indicator);
  timer->SetInterval(100);
  timer->OnTimer = [g, indicator](TObject*) {
    indicator->SetColor(g->HintCell() && Application->HintShowing() ? clLime : clWhite);
  };
}

// A tree and a cell grid that have lost the focus to an edit: the selection of one and the current cell
// of the other in their inactive look (a grey box, the text in its own dark colour). Driven in a real
// window: clicking the second item, the cell and then the edit comes back to this picture.
constexpr int kSelectionTreeW = 150, kSelectionGridW = 200, kSelectionExtGridW = 200, kSelectionH = 110;

void BuildSelectionPage(TWinControl* view) {
  TKxTree* tree = AddTree(view, kGap, kGap, kSelectionTreeW, kSelectionH);
  for (const char* t : {"Первый", "Второй", "Третий"}) TKxTreeItem::CreateWithText(tree, "", platform::Utf8ToCp1251(t));
  TKxCellGrid* g = AddCellGrid(view, 2 * kGap + kSelectionTreeW, kGap, kSelectionGridW, kSelectionH, 3, 3);
  for (int c = 0; c < 3; ++c) g->GetColumn(c)->SetWidth(60);
  FillCellGrid(g, 3, 3);
  auto* ext = new KxExtCtrls::TKxCellGrid(view);
  ext->SetBounds(3 * kGap + kSelectionTreeW + kSelectionGridW, kGap, kSelectionExtGridW, kSelectionH);
  ext->SetParent(view);
  ext->SetRowCount(3);
  ext->SetColumnCount(3);
  ext->SetDataRowCount(3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      ext->GetCell(c, r)->Text().SetText(c == 0 ? std::to_string(r + 1) : std::to_string(r + 1) + "." + std::to_string(c));
  for (int c = 0; c < 3; ++c) ext->GetColumn(c)->SetWidth(c == 0 ? 30 : 70);
  auto* edit = new TKxEdit(view);
  edit->SetBounds(kGap, 2 * kGap + kSelectionH, kSelectionTreeW, 24);
  edit->SetParent(view);
  tree->SetFocus();
  tree->SelectItem(tree->Items().GetItem(1));
  g->SetFocus();
  g->SetCurrentCell({1, 1});
  ext->SetFocus();
  ext->SetFocusCell(1, 1);
  edit->SetFocus();
}

void BuildExtGridPage(TWinControl* view) {
  auto* g = new KxExtCtrls::TKxCellGrid(view);
  g->SetBounds(kGap, kGap, 300, 150);
  g->SetParent(view);
  g->SetRowCount(5);
  g->SetColumnCount(3);
  g->SetDataRowCount(20);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c) g->GetCell(c, r)->Text().SetText(c == 0 ? std::to_string(r + 1) : "Ячейка"_cp);
  g->GetColumn(1)->Caption().SetText("Имя"_cp);
  g->SetFocusCell(2, 1);
  g->SetFocus();
}

// Driven pages report their scroll panels' bar positions: "paneliv=N", "panelih=N" for the i-th one,
// and its vertical bar's page and maximum: "panelivpage=N", "panelivmax=N".
std::string ScrollPanelsState(TWinControl* view) {
  std::string out;
  int i = 0;
  for (int k = 0; k < view->ControlCount(); ++k)
    if (auto* p = dynamic_cast<TKxCustomScrollPanel*>(view->Controls(k))) {
      const std::string n = std::to_string(i++);
      out += "panel" + n + "v=" + std::to_string(p->VertScrollBar().Position()) + "\n";
      out += "panel" + n + "h=" + std::to_string(p->HorzScrollBar().Position()) + "\n";
      out += "panel" + n + "vpage=" + std::to_string(p->VertScrollBar().PageSize()) + "\n";
      out += "panel" + n + "vmax=" + std::to_string(p->VertScrollBar().Max()) + "\n";
    }
  return out;
}

std::vector<TPage> Pages() {
  std::vector<TPage> pages;
  const int w = kGap + 7 * (kCellW + kGap), h = kGap + 6 * (kCellH + kGap);
  for (int kind = 0; kind <= 12; ++kind) {
    char name[16];
    std::snprintf(name, sizeof name, "skin_%02d", kind);
    pages.push_back({name, w, h, [kind](TCanvas& c) { PaintSkinPage(c, kind); }});
  }
  pages.push_back({"images", kGap + 18 * 16 + 2 * 16 + 19 * kGap, 16 + 2 * kGap, PaintImagesPage});
  pages.push_back({"text", kGap + 3 * (kTextCellW + kGap), kGap + 3 * (kTextCellH + kGap), PaintTextPage,
                   BuildTextPage, false, true});
  pages.push_back({"panels", w, kGap + 13 * (kCellH + kGap), [](TCanvas&) {}, BuildPanelsPage});
  pages.push_back({"panel_states", 3 * kGap + 4 * 60, 3 * kGap + 2 * 40 + 40, [](TCanvas&) {},
                   BuildPanelStatesPage, true});
  pages.push_back({"image_panels", kGap + 3 * (kImageCellW + kGap), kGap + 2 * (kImageCellH + kGap),
                   [](TCanvas&) {}, BuildImagePanelsPage});
  pages.push_back({"buttons", kGap + 4 * (kButtonW + kGap), kGap + 2 * (kButtonH + kGap), [](TCanvas&) {},
                   BuildButtonsPage, false, true});
  pages.push_back({"scroll_bars", kBarsPageW, kBarsPageH, [](TCanvas&) {}, BuildScrollBarsPage, false, true});
  pages.push_back({"scroll_panel", 2 * kGap + 220, 2 * kGap + 140, [](TCanvas&) {}, BuildScrollPanelPage, false, true,
                   false, nullptr, ScrollPanelsState});
  pages.push_back({"label_scroll_box", 3 * kGap + 150 + 160, 2 * kGap + 100, [](TCanvas&) {},
                   BuildLabelScrollBoxPage, false, true, false, nullptr, ScrollPanelsState});
  pages.push_back({"forms", 400 + 3 * kGap, 130 + 2 * kGap, [](TCanvas&) {}, BuildFormsPage, false, true});
  pages.push_back({"form_maximized", 260, 160, [](TCanvas&) {}, BuildMaximizedPage, false, true});
  pages.push_back({"form_design", 300 + 2 * kGap, 170 + 2 * kGap, [](TCanvas&) {}, BuildDesignPage, true, true});
  pages.push_back({"form_live", 420, 300, [](TCanvas&) {}, BuildLivePage, false, true});
  pages.push_back({"check_boxes", kGap + 2 * (kBoxW + kGap), kGap + 6 * (kBoxH + kGap), [](TCanvas&) {},
                   BuildCheckBoxesPage, false, true});
  pages.push_back({"group_boxes", kGap + 2 * (kGroupW + kGap), kGap + 2 * (kGroupH + kGap), [](TCanvas&) {},
                   BuildGroupBoxesPage, false, true});
  pages.push_back({"progress_bars", 2 * kGap + kBarW + 3 * (kVBarW + kGap), kGap + 6 * (kBarH + kGap),
                   [](TCanvas&) {}, BuildProgressBarsPage, false, true});
  pages.push_back({"tabs", 3 * kGap + 260 + 120, 2 * kGap + 150, [](TCanvas&) {}, BuildTabsPage, false, true});
  pages.push_back({"tool_bar", 380, 200, [](TCanvas&) {}, BuildToolBarPage, false, true});
  pages.push_back({"data_edits", 3 * kGap + 2 * kDataW, kGap + 2 * (kDataH + kGap) + 2 * (kSpinH + kGap), [](TCanvas&) {},
                   BuildDataEditsPage, false, true});
  pages.push_back({"tree", 300 + 2 * kGap, 200 + 2 * kGap, [](TCanvas&) {}, BuildTreePage, false, true});
  pages.push_back({"tree_items", 4 * kGap + 470, 120 + 2 * kGap, [](TCanvas&) {}, BuildTreeItemsPage, false, true});
  pages.push_back({"combo", kComboPageW, kComboPageH, [](TCanvas&) {}, BuildComboPage, false, true, true});
  pages.push_back({"tree_combo_live", 600, 400, [](TCanvas&) {}, BuildTreeComboLivePage, false, true});
  for (const auto& [name, mode, flat] : {std::tuple{"desktop_flat", -1, true}, {"desktop_gradient", -1, false},
                                         {"desktop_stretch", 0, false}, {"desktop_fit", 1, false},
                                         {"desktop_cover", 2, false}})
    pages.push_back({name, kDesktopPageW, kDesktopPageH, [](TCanvas&) {}, DesktopPage(mode, flat), false, true});
  pages.push_back({"main_window", kMainWindowPageW, kMainWindowPageH, [](TCanvas&) {}, BuildMainWindowPage, false,
                   true});
  pages.push_back({"splash", kSplashPageW, kSplashPageH, [](TCanvas&) {}, BuildSplashPage, false, true});
  pages.push_back({"login_dialog", gallery::kLoginPageW, gallery::kLoginPageH, [](TCanvas&) {},
                   gallery::BuildLoginDialogPage, false, true});
  pages.push_back({"select_desktop", gallery::kSelectDesktopPageW, gallery::kSelectDesktopPageH, [](TCanvas&) {},
                   gallery::BuildSelectDesktopPage, false, true});
  pages.push_back({"drag_drop", 260, 100, [](TCanvas&) {}, BuildDragDropPage, false, true});
  pages.push_back({"edits", gallery::kEditPageW, gallery::kEditPageH, [](TCanvas&) {}, gallery::BuildEditsPage,
                   false, true});
  pages.push_back({"caption_editor", gallery::kCaptionPageW, gallery::kCaptionPageH, [](TCanvas&) {},
                   gallery::BuildCaptionEditorPage, false, true});
  pages.push_back({"menu_open", gallery::kMenuPageW, gallery::kMenuPageH, [](TCanvas&) {}, gallery::BuildMenuPage,
                   false, false, false, gallery::ShootMenuPage});
  pages.push_back({"edit_scroll", gallery::kEditScrollPageW, gallery::kEditScrollPageH, [](TCanvas&) {},
                   gallery::BuildEditScrollPage, false, true});
  pages.push_back({"menu_edge", gallery::kMenuEdgePageW, gallery::kMenuEdgePageH, [](TCanvas&) {},
                   gallery::BuildMenuEdgePage, false, false, true, gallery::ShootMenuEdgePage});
  pages.push_back({"popup_edge", gallery::kPopupEdgePageW, gallery::kPopupEdgePageH, [](TCanvas&) {},
                   gallery::BuildPopupEdgePage, false, true, true, gallery::ShootPopupEdgePage});
  pages.push_back({"docking", kDockPageW, kDockPageH, [](TCanvas&) {}, BuildDockingPage, false, true});
  pages.push_back({"docking_preview", kDockPageW, kDockPageH, [](TCanvas&) {}, BuildDockPreviewPage, false, true});
  pages.push_back({"grid_lines", 3 * kGap + 2 * kGridW, 2 * kGap + kGridH, [](TCanvas&) {}, BuildGridLinesPage,
                   false, true});
  pages.push_back({"cell_grid", 2 * kGap + kCellGridW, 3 * kGap + kCellGridH + 10, [](TCanvas&) {},
                   BuildCellGridPage, false, true});
  pages.push_back({"ext_grid", 2 * kGap + 300, 2 * kGap + 150, [](TCanvas&) {}, BuildExtGridPage, false, true});
  pages.push_back({"selection", 4 * kGap + kSelectionTreeW + kSelectionGridW + kSelectionExtGridW, 3 * kGap + kSelectionH + 24,
                   [](TCanvas&) {}, BuildSelectionPage, false, true});
  pages.push_back({"error_box", kBoxPageW, kBoxPageH, [](TCanvas&) {}, BuildErrorBoxPage, false, true});
  pages.push_back({"info_box", kBoxPageW, kBoxPageH, [](TCanvas&) {}, BuildInfoBoxPage, false, true});
  pages.push_back({"question_box", kBoxPageW, kBoxPageH, [](TCanvas&) {}, BuildQuestionPage, false, true});
  pages.push_back({"input_dialog", 440, 200, [](TCanvas&) {}, BuildInputDialogPage, false, true});
  pages.push_back({"notices", 420, 320, [](TCanvas&) {}, BuildNoticesPage, false, true, true});
  pages.push_back({"prop_host_dialog", 480 + 2 * kGap, 250 + 2 * kGap, [](TCanvas&) {}, BuildPropHostPage, false, true});
  pages.push_back({"list_dialog", 400 + 2 * kGap, 260 + 2 * kGap, [](TCanvas&) {}, BuildListDialogPage, false, true});
  pages.push_back({"dialogs_live", 600, 400, [](TCanvas&) {}, BuildDialogsLivePage, false, true});
  pages.push_back({"progress_dialog", gallery::kDialogPageW, gallery::kDialogPageH, [](TCanvas&) {},
                   gallery::BuildProgressDialogPage, false, true});
  pages.push_back({"progress_live", gallery::kDialogPageW, gallery::kDialogPageH, [](TCanvas&) {},
                   gallery::BuildProgressLivePage, false, true, false, nullptr, gallery::ProgressLiveState});
  pages.push_back({"wizard", gallery::kDialogPageW, gallery::kDialogPageH, [](TCanvas&) {}, gallery::BuildWizardPage,
                   false, true});
  pages.push_back({"tree_pages", gallery::kDialogPageW, gallery::kDialogPageH, [](TCanvas&) {},
                   gallery::BuildTreePagesPage, false, true});
  pages.push_back({"template_fields", gallery::kTemplatePageW, gallery::kTemplatePageH, [](TCanvas&) {},
                   gallery::BuildTemplateFieldsPage, false, true});
  pages.push_back({"file_open_dialog", gallery::kFileDialogPageW, gallery::kFileDialogPageH, [](TCanvas&) {},
                   gallery::BuildFileOpenDialogPage, false, true, false, nullptr, gallery::FileOpenDialogState});
  pages.push_back({"folder_dialog", gallery::kFileDialogPageW, gallery::kFileDialogPageH, [](TCanvas&) {},
                   gallery::BuildFolderDialogPage, false, true, false, nullptr, gallery::FileOpenDialogState});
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
  if (page.build && !page.buildShown) page.build(view);
  return form;
}

// Live controls go in once the page is shown (they take the focus and the caret).
void FinishPage(const TPage& page, TForm* form) {
  if (!page.build || !page.buildShown) return;
  auto* view = static_cast<TWinControl*>(form->Controls(0));
  const int before = view->ControlCount();
  const int ppi = ScreenPixelsPerInch();
  // The form took the screen's scale when it showed. What goes in later is built at the plain size with
  // the plain font, as a form read from its file, and then takes the scale: built with the grown font
  // into plain bounds, a control fitting itself to its text would grow before it is scaled, twice.
  if (ppi != kDefaultPixelsPerInch) view->Font().SetPixelsPerInch(kDefaultPixelsPerInch);
  page.build(view);
  if (ppi == kDefaultPixelsPerInch) return;
  // Dialogs among them placed themselves (centred, say) at their plain size: grown, they place again.
  std::function<void(TControl*)> place = [&place](TControl* c) {
    if (auto* f = dynamic_cast<TKxCustomForm*>(c); f && f->Visible()) f->ApplyPlacement();
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) place(w->Controls(i));
  };
  for (int i = before; i < view->ControlCount(); ++i) view->Controls(i)->ScaleBy(ppi, kDefaultPixelsPerInch);
  view->SetParentFont(true);
  for (int i = before; i < view->ControlCount(); ++i) place(view->Controls(i));
}

int WriteAll(const std::string& folder) {
  THeadlessBackend* backend = InitHeadlessApplication();
  for (const auto& page : Pages()) {
    SetDesignMode(page.design);
    TForm* form = BuildPage(page);
    form->Show();
    Application->ProcessMessages();
    FinishPage(page, form);
    Application->ProcessMessages();
    auto shoot = [&] {
      if (gallery::LayoutCheck().on) {
        gallery::CheckPage(form, page.name);
      } else if (page.screen) {
        TBitmap screen, cut;
        Application->ComposeScreen(screen);
        const TRect r = gallery::PageAndPopups(form);
        cut.SetSize(r.Width(), r.Height());
        cut.Canvas().CopyRect({0, 0, r.Width(), r.Height()}, screen.Canvas(), r);
        cut.SaveToFile(folder + "/" + page.name + ".png");
      } else {
        backend->SaveWindowPng(form, folder + "/" + page.name + ".png");
      }
    };
    if (page.shootOpen) page.shootOpen(form->Controls(0) ? static_cast<TWinControl*>(form->Controls(0)) : form, backend, shoot);
    else shoot();
    delete form;
    SetDesignMode(false);
  }
  DestroyApplication();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gallery::TGalleryProgram program;
  program.name = "kx_gallery";
  program.windowOptions = "[--page N] [--shot FILE.png] [--until FILE] [--snaps DIR]";
  program.showsIndent = 38;
  program.pageNames = [] {
    std::vector<std::string> names;
    for (const auto& p : Pages()) names.push_back(p.name);
    return names;
  };
  program.write = [](const std::string& folder) { return WriteAll(folder); };
  program.show = [](const gallery::TGalleryArgs& args) {
    const auto pages = Pages();
    const auto page = [&]() -> const auto& { return pages[static_cast<std::size_t>(args.page)]; };
    return gallery::ShowPageWindow(
        "kx_gallery", static_cast<int>(pages.size()), args,
        [&] {
          SetDesignMode(page().design);
          return BuildPage(page());
        },
        [&](TForm* form) { FinishPage(page(), form); },
        [&](TForm* form) -> std::function<std::string()> {
          if (!page().state) return nullptr;
          auto* view = static_cast<TWinControl*>(form->Controls(0));
          return [&pages, &args, view] { return pages[static_cast<std::size_t>(args.page)].state(view); };
        });
  };
  return gallery::RunGallery(argc, argv, program);
}
