// The library's popup menu: the caption check, headers and separators, measuring and drawing, the
// single command, action binding and the wrong parent.
#include "controls/kx_menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "controls/image_res_store.h"
#include "foundation/sys_log.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using namespace kx::platform;
using testing::MakeSolidImageCell;
using testing::TMemoryImageStore;

class KxMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    InitImageUnit();
    RegisterControls();
    auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
    sys->Images["menuheader"].reset(MakeSolidImageCell(60, 40, 0, 0, 255));
    sys->Images["new"].reset(MakeSolidImageCell(16, 16, 0, 255, 0));
    sysStore = sys.get();
    ImageMan().RegisterStore(std::move(sys), 2);
    backend = InitHeadlessApplication(800, 600);
    form = new TForm(Application);
    form->SetBounds(0, 0, 600, 400);
    form->Show();
    backend->RunUntilIdle();
    menu = new TKxPopupMenu(form);
    canvas.SetSize(10, 10);
  }
  void TearDown() override {
    delete form;
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  TSize Measure(TKxMenuItem* item) {
    int w = 0, h = 0;
    item->MeasureItem(canvas.Canvas(), w, h);
    return {w, h};
  }
  // The item drawn into a white bitmap of its measured size (at least the given width).
  TBitmap Draw(TKxMenuItem* item, TOwnerDrawState state, int width = 0) {
    const TSize s = Measure(item);
    TBitmap b;
    b.SetSize(std::max(s.cx, width), s.cy);
    item->AdvancedDrawItem(b.Canvas(), Rect(0, 0, b.Width(), b.Height()), state);
    return b;
  }
  // Whether any pixel of the rectangle differs from the colour.
  static bool AnyOtherThan(const TBitmap& b, const TRect& r, TColor c) {
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (b.GetPixel(x, y) != c) return true;
    return false;
  }

  TMemoryImageStore* sysStore = nullptr;  // owned by the image manager
  THeadlessBackend* backend = nullptr;
  TForm* form = nullptr;
  TKxPopupMenu* menu = nullptr;
  TBitmap canvas;
};

TEST_F(KxMenu, CaptionDashMakesASeparatorAndAnotherCaptionAnItemAgain) {
  TKxMenuItem* item = TKxMenuItem::CreateWithImageName(menu, [](TObject*) {}, "Open", "new");
  EXPECT_TRUE(item->Enabled());
  EXPECT_FALSE(item->IsSeparator());
  item->CaptionContainer().SetText("-");
  EXPECT_TRUE(item->IsSeparator());
  EXPECT_FALSE(item->Enabled());
  EXPECT_EQ(item->Caption(), "-");
  EXPECT_EQ(Measure(item), (TSize{0, 3}));
  item->CaptionContainer().SetText("Close");
  EXPECT_FALSE(item->IsSeparator());
  EXPECT_TRUE(item->Enabled());
  EXPECT_EQ(item->Caption(), "");
  TKxMenuItem* sep = TKxMenuItem::CreateSeparator(menu);
  EXPECT_TRUE(sep->IsSeparator());
  EXPECT_EQ(menu->Items().Count(), 2);
  EXPECT_EQ(sep->Owner(), menu);
}

TEST_F(KxMenu, HeaderIsDisabledBoldWithoutImageColumnAndAsTallAsItsPicture) {
  TKxMenuItem* header = TKxMenuItem::CreateHeader(menu, "Title");
  EXPECT_TRUE(header->IsHeader());
  EXPECT_FALSE(header->Enabled());
  EXPECT_TRUE(header->Grayed());
  EXPECT_EQ(header->KindFlags(), mkHeader);
  EXPECT_NE(header->CaptionContainer().Font()->Style() & fsBold, 0);
  EXPECT_EQ(header->ImageColumnWidth(), 0);
  EXPECT_EQ(header->TextBackground(), 0xE0E0E0u);
  EXPECT_GE(Measure(header).cy, 40);
  // The picture fills the item; the caption stays white with a dark outline.
  const TBitmap b = Draw(header, odSelected);
  const TColor corner = b.GetPixel(b.Width() - 3, 2);
  EXPECT_GE(corner & 0xFF, 0xF0u) << std::hex << corner;  // the red picture, stretched
  EXPECT_EQ(corner >> 8, 0u) << std::hex << corner;
  // A loose item has no menu state to change: the platform's error.
  TKxMenuItem loose(nullptr);
  EXPECT_THROW(loose.SetHeader(true), EKxException);
}

// The installed header picture is a 16-pixel gradient: it is the item's background and fills it from
// edge to edge, not an icon kept at its own size in the middle.
TEST_F(KxMenu, AnIconSizedHeaderPictureFillsTheWholeItem) {
  sysStore->Images["menuheader"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));
  TKxMenuItem* header = TKxMenuItem::CreateHeader(menu, "« TReportPage »");
  const TBitmap b = Draw(header, 0, 300);
  ASSERT_GE(b.Height(), 16);
  for (const TPoint p : {TPoint{1, 1}, TPoint{b.Width() - 2, 1}, TPoint{1, b.Height() - 2},
                         TPoint{b.Width() - 2, b.Height() - 2}})
    EXPECT_EQ(b.GetPixel(p.X, p.Y), 0x0000FFu) << p.X << ", " << p.Y;
}

TEST_F(KxMenu, ItemWithoutShortcutHasNoShortcutColumn) {
  TKxMenuItem* plain = TKxMenuItem::CreateWithImageName(menu, nullptr, "Open", "");
  TKxMenuItem* withKey = TKxMenuItem::CreateWithImageName(menu, nullptr, "Open", "");
  withKey->ShortCutContainer().SetText("Ctrl+S");
  const TSize p = Measure(plain), k = Measure(withKey);
  TSize caption;
  plain->CaptionContainer().MeasureFor(canvas.Canvas(), TRect{}, caption);
  EXPECT_EQ(p.cx, caption.cx + 30);
  EXPECT_EQ(p.cy, std::max(caption.cy, 30));
  EXPECT_GT(k.cx, p.cx);
  // Drawn as wide as the shortcut item: the plain one leaves the right part blank.
  const TBitmap a = Draw(plain, 0, k.cx), b = Draw(withKey, 0, k.cx);
  const TRect right = Rect(k.cx - 40, 0, k.cx - 8, k.cy);
  EXPECT_FALSE(AnyOtherThan(a, right, clWhite));
  EXPECT_TRUE(AnyOtherThan(b, right, clWhite));
  // The image column is grey, the selected item is painted by the item skin.
  EXPECT_EQ(a.GetPixel(2, 2), 0xE0E0E0u);
  const TBitmap s = Draw(plain, odSelected, k.cx);
  EXPECT_NE(s.GetPixel(k.cx / 2, k.cy / 2), clWhite);
}

// On a screen at twice the plain scale an item is made with its caption's font and its image column at
// that scale (a menu is a window of its own, which no form scales).
TEST_F(KxMenu, ItemsTakeTheScreensScale) {
  SetScreenPixelsPerInch(192);
  TKxMenuItem* item = TKxMenuItem::CreateWithImageName(menu, nullptr, "Open", "");
  SetScreenPixelsPerInch(kDefaultPixelsPerInch);
  EXPECT_EQ(item->CaptionContainer().Font()->PixelsPerInch(), 192);
  EXPECT_EQ(item->ImageColumnWidth(), 60);
  const TSize p = Measure(item);
  TSize caption;
  item->CaptionContainer().MeasureFor(canvas.Canvas(), TRect{}, caption);
  EXPECT_EQ(p.cx, caption.cx + 60);
  EXPECT_EQ(p.cy, std::max(caption.cy, 60));
  TKxMenuItem* plain = TKxMenuItem::CreateWithImageName(menu, nullptr, "Open", "");
  TSize small;
  plain->CaptionContainer().MeasureFor(canvas.Canvas(), TRect{}, small);
  EXPECT_GT(caption.cy, small.cy * 3 / 2);
}

// A picture made of parts has no size of its own: stretched over the image column it filled the
// column's room (24 pixels at the plain scale, 54 at twice it) where a single icon stands at 16 and 32.
// Set by name, through an action or as an image, it is drawn as its main part alone would be.
TEST_F(KxMenu, AComposedPictureIsDrawnAsItsMainPartsIcon) {
  // The green box of the image column.
  const auto greenBox = [](const TBitmap& b) {
    TRect box{b.Width(), b.Height(), 0, 0};
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColor c = b.GetPixel(x, y);
        if (((c >> 8) & 0xFF) < 0xC0 || (c & 0xFF) > 0x40 || (c >> 16) > 0x40) continue;
        box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1)};
      }
    return box;
  };
  struct TCase {
    int screenPpi;
    TRect drawn;
  };
  for (const TCase c : {TCase{96, {7, 7, 23, 23}}, TCase{192, {14, 14, 46, 46}}}) {
    SetScreenPixelsPerInch(c.screenPpi);
    auto* action = TKxAction::CreateWithShortCut(form, "Place", "new::::new", 0, nullptr);
    TKxMenuItem* items[] = {
        TKxMenuItem::CreateWithImageName(menu, nullptr, "Place", "new::::new"),
        TKxMenuItem::CreateForAction(menu, action),
        TKxMenuItem::CreateWithImage(menu, nullptr, "Place", TKxImage::CreateFromText("new::::new", 2)),
    };
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::to_string(c.screenPpi) + " way " + std::to_string(i));
      TKxMenuItem* item = items[i];
      ASSERT_NE(item->ImageContainer().Image(), nullptr);
      ASSERT_TRUE(item->ImageContainer().Image()->IsMulti());
      EXPECT_EQ(greenBox(Draw(item, 0)), c.drawn);
    }
    // A single icon stands where the composed one does.
    EXPECT_EQ(greenBox(Draw(TKxMenuItem::CreateWithImageName(menu, nullptr, "Place", "new"), 0)), c.drawn);
    SetScreenPixelsPerInch(kDefaultPixelsPerInch);
  }
}

// A disabled item's caption and shortcut are greyed as every disabled control's text is; an enabled
// one draws in black.
TEST_F(KxMenu, ADisabledItemsTextIsGreyed) {
  TKxMenuItem* item = TKxMenuItem::CreateWithImageName(menu, nullptr, "Delete", "");
  item->ShortCutContainer().SetText("Del");
  auto darkest = [](const TBitmap& b) {
    int least = 255;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 30; x < b.Width(); ++x) least = std::min<int>(least, b.GetPixel(x, y) & 0xFF);
    return least;
  };
  EXPECT_LT(darkest(Draw(item, 0)), 0x20);
  item->SetEnabled(false);
  const int grey = darkest(Draw(item, odDisabled | odGrayed));
  EXPECT_GE(grey, 0x60);
  EXPECT_LE(grey, 0x90) << "still readable on white";
  // Drawing changes nothing of the item: it stays disabled and is drawn the same again.
  EXPECT_FALSE(item->Enabled());
  EXPECT_EQ(darkest(Draw(item, odDisabled | odGrayed)), grey);
}

TEST_F(KxMenu, SingleCommandItemCountsSubmenusToo) {
  EXPECT_EQ(menu->SingleCommandItem(), nullptr);
  TKxMenuItem* one = TKxMenuItem::CreateWithImageName(menu, [](TObject*) {}, "One", "");
  TKxMenuItem::CreateHeader(menu, "Head");
  TKxMenuItem::CreateSeparator(menu);
  TKxMenuItem* sub = TKxMenuItem::CreateWithImageName(menu, nullptr, "Sub", "");
  EXPECT_EQ(menu->SingleCommandItem(), one);
  TKxMenuItem* deep = TKxMenuItem::CreateWithImageName(sub, [](TObject*) {}, "Deep", "");
  EXPECT_EQ(deep->Owner(), menu);
  EXPECT_EQ(menu->SingleCommandItem(), nullptr);
  deep->SetVisible(false);
  EXPECT_EQ(menu->SingleCommandItem(), one);
}

TEST_F(KxMenu, WrongParentIsASilentAbort) {
  try {
    TKxMenuItem::CreateSeparator(form);
    FAIL() << "no exception";
  } catch (const EAbort& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kWrongMenuParent));
    EXPECT_TRUE(e.Quiet);
  }
}

TEST_F(KxMenu, ActionBindingAndChosenItemRunsForTheInvokingControl) {
  TControl* invoker = nullptr;
  auto* action = TKxAction::CreateWithShortCut(form, "Save", "new", ShortCut('S', ssCtrl), nullptr);
  action->OnExecute = [&](TObject* a) { invoker = static_cast<TKxAction*>(a)->InvokingControl(); };
  TKxMenuItem* item = TKxMenuItem::CreateForAction(menu, action);
  EXPECT_EQ(item->CaptionContainer().Text(), "Save");
  EXPECT_EQ(item->ShortCutContainer().Text(), "Ctrl+S");
  EXPECT_EQ(item->ImageContainer().ImageAddr(), "new");
  EXPECT_EQ(item->Hint(), "Save");
  action->SetCaption("Store");
  EXPECT_EQ(item->CaptionContainer().Text(), "Store");
  action->SetImageName("menuheader");
  EXPECT_EQ(item->ImageContainer().ImageAddr(), "menuheader");
  action->SetEnabled(false);
  EXPECT_FALSE(item->Enabled());
  action->SetEnabled(true);
  EXPECT_TRUE(item->Enabled());

  menu->PopupComponent = form;
  backend->PressKey(VK_DOWN);
  backend->PressKey(VK_RETURN);
  menu->Popup(40, 40);
  backend->RunUntilIdle();  // the choice runs once the menu has closed
  EXPECT_EQ(invoker, form);
  EXPECT_EQ(action->InvokingControl(), nullptr);  // cleared after the execution
}

// A driven walk finds menu items through KX_FORM_PLACES: a menu made while it is set writes, once shown,
// "menu>" alone and then each shown item of the top menu as "menu>" and its caption where it stands on
// the screen. Hidden items, separators and submenus write nothing; a menu made without it writes nothing.
TEST_F(KxMenu, AShownMenuWritesItsItemsPlacesForADrivenWalk) {
  EXPECT_FALSE(menu->OnWindowShown);
  const std::string path = ::testing::TempDir() + "kx_menu_places.txt";
  std::remove(path.c_str());
  ::setenv("KX_FORM_PLACES", path.c_str(), 1);
  struct TUnset {
    ~TUnset() { ::unsetenv("KX_FORM_PLACES"); }
  } unset;
  auto* walked = new TKxPopupMenu(form);
  TKxMenuItem::CreateWithImageName(walked, [](TObject*) {}, "One", "");
  TKxMenuItem::CreateWithImageName(walked, [](TObject*) {}, "Hidden", "")->SetVisible(false);
  TKxMenuItem::CreateSeparator(walked);
  TKxMenuItem* sub = TKxMenuItem::CreateWithImageName(walked, nullptr, "Sub", "");
  TKxMenuItem::CreateWithImageName(sub, [](TObject*) {}, "Deep", "");
  ASSERT_TRUE(walked->OnWindowShown);
  const auto line = [](const std::string& caption, const TRect& r) {
    EXPECT_FALSE(r.IsEmpty()) << caption;
    return "menu>" + caption + "\t" + std::to_string(r.Left) + " " + std::to_string(r.Top) + " " +
           std::to_string(r.Width()) + " " + std::to_string(r.Height());
  };
  std::vector<std::string> expected;
  int levels = 0;
  walked->OnWindowShown = [&, write = walked->OnWindowShown](int level) {
    write(level);
    ++levels;
    if (level > 0) return;
    expected = {line("", walked->WindowBounds(0)), line("One", walked->ItemScreenRect(0, 0)),
                line("Sub", walked->ItemScreenRect(0, 3))};
  };
  for (uint16_t key : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}) backend->PressKey(key);
  walked->Popup(40, 40);
  backend->RunUntilIdle();
  EXPECT_EQ(levels, 2) << "the submenu opened";
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string text; std::getline(in, text);) lines.push_back(text);
  EXPECT_EQ(lines, expected);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kx
