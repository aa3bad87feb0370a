#include "controls/containers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "controls/controls_init.h"
#include "controls/image_res_store.h"
#include "controls/kx_form.h"
#include "foundation/md5.h"
#include "objmodel/types.h"
#include "platform/tests/error_text.h"
#include "platform/ui/desktop_look.h"
#include "platform/ui/graphics.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using testing::MakeSolidImageCell;
using testing::TMemoryImageStore;

class Containers : public ::testing::Test {
 protected:
  void SetUp() override {
    InitImageUnit();
    RegisterControls();
    auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
    sys_ = sys.get();
    sys->Images["wide"].reset(MakeSolidImageCell(100, 50, 0, 0, 255));
    sys->Images["small"].reset(MakeSolidImageCell(20, 10, 0, 255, 0));
    ImageMan().RegisterStore(std::move(sys), 2);
    ImageMan().RegisterStore(std::make_unique<TMemoryImageStore>("Other", "col"), 3);
  }
  void TearDown() override {
    DoneControls();
    DoneImageUnit();
  }
  TMemoryImageStore* sys_ = nullptr;
};

TEST_F(Containers, UpdatesSignalOnceAtTheOutermostEnd) {
  TKxImageContainer c;
  int changes = 0;
  c.OnChange = [&](TObject*) { ++changes; };
  c.BeginUpdate();
  c.BeginUpdate();
  c.SetBorder(3);  // inside an update: no notice
  c.EndUpdate(true);
  EXPECT_EQ(changes, 0);
  c.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(MessageOf([&] { c.EndUpdate(); }), "Счетчик меньше нуля"_cp);
  c.SetBorder(3);
  EXPECT_EQ(changes, 1);
  c.SetStyle(isStretch);
  EXPECT_EQ(changes, 2);
}

TEST_F(Containers, ImageAddressesAndFrames) {
  struct TCase {
    const char* text;
    bool image;
    int32_t frame;
  };
  const TCase cases[] = {{"res>ctl_checkbox#5", true, 1},  // limited to the two frames
                         {"res>ok#2", true, 0},
                         {"res>OK", true, 0},
                         {"#wide", false, 0},  // a name starting with "#"
                         {"res>no_such_image", false, 0},
                         {"sys>wide", true, 0}};
  for (const auto& c : cases) {
    TKxImageContainer box;
    int imageChanges = 0;
    box.OnImageChange = [&](TObject*) { ++imageChanges; };
    box.SetImageAddr(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(box.Image() != nullptr, c.image);
    EXPECT_EQ(box.FrameIndex(), c.frame);
    box.SetImageAddr(c.text);  // the same text does nothing
    EXPECT_EQ(imageChanges, c.image ? 1 : 0);
  }
  TKxImageContainer box;
  EXPECT_THROW(box.SetImageAddr("res>ok#x"), Exception);
  box.SetFrameIndex(5);
  EXPECT_EQ(box.FrameIndex(), -1);
  EXPECT_EQ(box.GetFrameInfo().FrameCount, 0);
  EXPECT_EQ(MessageOf([&] { box.Assign(nullptr); }), "Передан nil"_cp);
  TKxImageContainer other("res>ctl_checkbox", 0);
  other.SetFrameIndex(1);
  box.Assign(&other);
  ASSERT_NE(box.Image(), nullptr);
  EXPECT_NE(box.Image(), other.Image());
  EXPECT_EQ(box.FrameIndex(), 1);
  EXPECT_EQ(box.GetFrameInfo().FrameCount, 2);
  box.Clear();
  EXPECT_TRUE(box.IsEmpty());
}

TEST_F(Containers, SizesAndStretchedDrawing) {
  TKxImageContainer c("sys>small", isStretch | isProportional);
  EXPECT_EQ(c.GetSize(0, 30), (TSize{60, 0}));
  EXPECT_EQ(c.GetSize(40, 0), (TSize{0, 20}));
  c.SetBorder(2);
  EXPECT_EQ(c.GetSize(0, 34), (TSize{64, 4}));
  c.SetStyle(0);
  EXPECT_EQ(c.GetSize(0, 0), (TSize{24, 14}));
  c.SetStyle(isStretch);
  EXPECT_EQ(c.GetSize(3, 0), (TSize{4, 4}));

  TKxImageContainer wide("sys>wide", isStretch | isProportional);
  wide.SetBorder(2);
  platform::TBitmap b(40, 40);
  b.Canvas().Brush().SetColor(0xFFFFFF);
  b.Canvas().FillRect({0, 0, 40, 40});
  wide.Draw(b.Canvas(), {0, 0, 40, 40});
  int minX = 40, minY = 40, maxX = -1, maxY = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (const platform::TColor p = b.GetPixel(x, y); (p & 0xFFFF00) == 0 && (p & 0xFF) > 128) {  // red, resampled
        minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
      }
  EXPECT_EQ((TRect{minX, minY, maxX + 1, maxY + 1}), (TRect{2, 11, 38, 29}));  // 36 x 18, centred
  // All or nothing: the natural 100 x 50 does not fit.
  platform::TBitmap n(40, 40);
  n.Canvas().Brush().SetColor(0xFFFFFF);
  n.Canvas().FillRect({0, 0, 40, 40});
  TKxImageContainer none("sys>wide", isAllOrNothing);
  none.Draw(n.Canvas(), {0, 0, 40, 40});
  EXPECT_EQ(n.GetPixel(20, 20), 0xFFFFFF);
}

// The box of the red pixels (resampled edges included) in a white picture.
TRect RedBox(platform::TBitmap& b) {
  TRect r{b.Width(), b.Height(), 0, 0};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (const platform::TColor p = b.GetPixel(x, y); (p & 0xFFFF00) == 0 && (p & 0xFF) > 128)
        r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
  return r;
}

TEST_F(Containers, ABorderedIconTakesItsFactorAsAtThePlainScale) {
  // A bordered icon in a stretched header-like room: 34 pixels at the plain scale (30 inside the border:
  // the icon once), 68 at twice it. The border is a length of the plain scale, so the room there is 30
  // plain pixels too and the icon is drawn twice as large, not four times (64 pixels inside the border).
  sys_->Images["icon"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));  // red
  struct TCase {
    int screenPpi, room, drawnSide;
  };
  for (const TCase& c : {TCase{96, 34, 16}, TCase{192, 68, 32}, TCase{192, 76, 64}}) {
    SCOPED_TRACE(std::to_string(c.screenPpi) + " " + std::to_string(c.room));
    platform::SetScreenPixelsPerInch(c.screenPpi);
    TKxImageContainer box("sys>icon", isStretch | isProportional);
    box.SetBorder(2);
    platform::TBitmap b(c.room, c.room);
    b.Canvas().Brush().SetColor(0xFFFFFF);
    b.Canvas().FillRect({0, 0, c.room, c.room});
    box.Draw(b.Canvas(), {0, 0, c.room, c.room});
    platform::SetScreenPixelsPerInch(platform::kDefaultPixelsPerInch);
    // Centred in the room.
    const int32_t at = (c.room - c.drawnSide) / 2;
    EXPECT_EQ(RedBox(b), (TRect{at, at, at + c.drawnSide, at + c.drawnSide}));
  }
}

TEST_F(Containers, IconsGrowOnlyByWholeFactors) {
  sys_->Images["icon"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));  // red
  sys_->Images["big"].reset(MakeSolidImageCell(80, 80, 0, 0, 255));
  struct TCase {
    const char* image;
    TKxImageStyle style;
    int screenPpi, room;
    TRect drawn;  // the red pixels
  };
  const TCase cases[] = {
      {"sys>icon", isStretch, 96, 20, {2, 2, 18, 18}},                   // own size, centred
      {"sys>icon", isStretch | isProportional, 96, 30, {7, 7, 23, 23}},  // 1.9 times: still 1
      {"sys>icon", isStretch | isProportional, 96, 40, {4, 4, 36, 36}},  // twice
      {"sys>icon", isStretch, 96, 12, {0, 0, 12, 12}},                   // smaller rooms still shrink it
      {"sys>icon", 0, 96, 20, {2, 2, 18, 18}},                           // the plain screen: own size
      {"sys>icon", 0, 144, 30, {7, 7, 23, 23}},                          // the screen at 1.5: own size
      {"sys>icon", 0, 192, 40, {4, 4, 36, 36}},                          // the screen at 2: twice
      {"sys>big", isStretch, 96, 100, {0, 0, 100, 100}},                 // a picture fills its room
      {"sys>big", 0, 144, 120, {0, 0, 120, 120}},                        // and follows the screen's scale
      // Stretched at twice the scale, an icon looks as it does at the plain scale in half the room,
      // twice as large: a room of 66 is 33 plain pixels, twice the icon, so four times; a room of 62 is
      // 31 plain pixels, the icon once, so twice (not three times).
      {"sys>icon", isStretch | isProportional, 192, 66, {1, 1, 65, 65}},
      {"sys>icon", isStretch | isProportional, 192, 62, {15, 15, 47, 47}},
      {"sys>icon", isStretch | isProportional, 192, 40, {4, 4, 36, 36}},
      // A room that shrinks the icon at the plain scale shrinks it alike, grown by the scale: 24 pixels
      // are 12 plain ones, the icon drawn at 12 there, so at 24 here (not at its own 16).
      {"sys>icon", isStretch | isProportional, 192, 24, {0, 0, 24, 24}},
      {"sys>icon", isStretch | isProportional, 192, 25, {0, 0, 24, 24}},  // 12 whole plain pixels
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + std::to_string(c.style) + " " + std::to_string(c.screenPpi) + " " +
                 std::to_string(c.room));
    platform::SetScreenPixelsPerInch(c.screenPpi);
    TKxImageContainer box(c.image, c.style);
    platform::TBitmap b(c.room, c.room);
    b.Canvas().Brush().SetColor(0xFFFFFF);
    b.Canvas().FillRect({0, 0, c.room, c.room});
    box.Draw(b.Canvas(), {0, 0, c.room, c.room});
    // Unstretched, the room it asks for is the size it is drawn at (a panel gives its picture that).
    const TSize asked = box.GetSize(0, 0);
    platform::SetScreenPixelsPerInch(platform::kDefaultPixelsPerInch);
    EXPECT_EQ(RedBox(b), c.drawn);
    if (c.style == 0) {
      EXPECT_EQ(asked, (TSize{c.drawn.Width(), c.drawn.Height()}));
    }
  }
}

// A picture made of parts, stretched over a header's icon room, fills the room to its edges; sized as an
// icon it is drawn at its main part's size, grown by the screen's icon factor and centred with a margin,
// as the single icon is. A single picture keeps its own size either way.
TEST_F(Containers, AComposedIconSizedAsAnIconIsDrawnAsASingleOne) {
  sys_->Images["icon"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));  // red
  struct TCase {
    const char* image;
    int screenPpi, room;
    bool sized;
    TRect drawn;
  };
  const TCase cases[] = {
      {"icon::::icon", 96, 20, false, {0, 0, 20, 20}},  // the fault: up to the room's edges
      {"icon::::icon", 96, 20, true, {2, 2, 18, 18}},
      {"icon::::icon", 192, 34, false, {0, 0, 34, 34}},
      {"icon::::icon", 192, 34, true, {1, 1, 33, 33}},
      {"icon::::icon", 144, 27, true, {5, 5, 21, 21}},  // the factor is whole: once at 1.5
      {"icon", 192, 34, true, {1, 1, 33, 33}},          // a single icon as it was
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + std::to_string(c.screenPpi) + (c.sized ? " sized" : ""));
    platform::SetScreenPixelsPerInch(c.screenPpi);
    TKxImageContainer box(c.image, isStretch | isProportional);
    box.SetSizesComposedIcons(c.sized);
    platform::TBitmap b(c.room, c.room);
    b.Canvas().Brush().SetColor(0xFFFFFF);
    b.Canvas().FillRect({0, 0, c.room, c.room});
    box.Draw(b.Canvas(), {0, 0, c.room, c.room});
    platform::SetScreenPixelsPerInch(platform::kDefaultPixelsPerInch);
    EXPECT_EQ(RedBox(b), c.drawn);
  }
  // A form's header sizes whatever composed picture its icon is given, as every dialog sets it.
  TKxFormHeader header(nullptr);
  header.IconImage().SetImageAddr("icon::::icon");
  ASSERT_NE(header.IconImage().Image(), nullptr);
  EXPECT_EQ(header.IconImage().Image()->GetSize(), (TSize{16, 16}));
}

TEST_F(Containers, RecordsHoldOnlyModifiedParts) {
  TKxImageContainer c("sys>small", isStretch);
  c.SetBorder(4);
  EXPECT_EQ(c.SaveToRecord(), nullptr);  // nothing modified: no record
  c.ModifiedParts = mpStyle | mpBorder;
  TCellPtr record(c.SaveToRecord());
  ASSERT_NE(record, nullptr);
  {
    // Bytes of the values: "ModifyFlags" one byte 06, "Style" two bytes little-endian 01 00, "Border" INT 4.
    TObjMaker view(record.get(), false);
    TComponentSaver saver(&view);
    ASSERT_EQ(GetCellDataSize(saver.GetValue("ModifyFlags")), 1u);
    EXPECT_EQ(GetCellData(saver.GetValue("ModifyFlags"))[0], 0x06);
    ASSERT_EQ(GetCellDataSize(saver.GetValue("Style")), 2u);
    EXPECT_EQ(GetCellData(saver.GetValue("Style"))[0], 0x01);
    EXPECT_EQ(GetCellData(saver.GetValue("Style"))[1], 0x00);
    EXPECT_EQ(ReadIntCell(saver.GetValue("Border")), 4);
    EXPECT_EQ(saver.GetValue("ImageAddr"), nullptr);
  }
  TKxImageContainer d("sys>wide", 0);
  d.LoadFromRecord(record.get());
  EXPECT_EQ(d.ModifiedParts, mpStyle | mpBorder);
  EXPECT_EQ(d.Style(), isStretch);
  EXPECT_EQ(d.Border(), 4);
  EXPECT_EQ(d.Image()->GetSize(), (TSize{100, 50}));  // the image was not modified: it stays

  c.ModifiedParts = mpImage;
  record.reset(c.SaveToRecord());
  TKxImageContainer e;
  e.LoadFromRecord(record.get());
  ASSERT_NE(e.Image(), nullptr);
  EXPECT_EQ(e.Image()->GetSize(), (TSize{20, 10}));
  e.LoadFromRecord(nullptr);
}

TEST_F(Containers, DamagedRecordsRaiseSizeMismatch) {
  for (const char* key : {"ModifyFlags", "Style"}) {
    TObjMaker maker;
    TComponentSaver saver(&maker);
    const uint8_t three[3] = {7, 0, 0};
    if (std::string(key) == "Style") saver.SetValue("ModifyFlags", MakeFlagsCell(three, 1));
    saver.SetValue(key, MakeFlagsCell(three, 3));
    TCellPtr record(maker.ExtractObject(true));
    TKxImageContainer c;
    EXPECT_EQ(MessageOf([&] { c.LoadFromRecord(record.get()); }), "Несовпадение размера данных"_cp) << key;
    EXPECT_EQ(c.Style(), 0);
  }
}

TEST_F(Containers, ComposeImageText) {
  struct TCase {
    const char* text;
    std::string composed;
  };
  const TCase cases[] = {{"wide", "wide"},
                         {"wide:small", "wide:small"},
                         {"::small", "::small"},
                         {"sys>wide", "wide"}};
  for (const auto& c : cases) {
    auto image = TKxImage::CreateFromText(c.text, 2);
    EXPECT_EQ(ComposeImageText(*image), c.composed) << c.text;
  }
  auto mixed = TKxImage::CreateFromText("wide:res>ok", 2);
  EXPECT_EQ(MessageOf([&] { ComposeImageText(*mixed); }),
            "Все части изображения должны быть из системного хранилища"_cp);
}

TEST_F(Containers, ResourceStore) {
  TImageCustomStore* res = ImageMan().StoreAt(1);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->Caption, "Встроенные системные иконы"_cp);
  EXPECT_EQ(res->Prefix, "res");
  TImageItemEnumRec e;
  res->EnumInit("", e);
  std::vector<std::string> names;
  while (res->EnumNext(e)) names.push_back(e.Name);
  res->EnumDone(e);
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names.front(), "apply");
  EXPECT_EQ(names.back(), "warning");
  TCellPtr ok(res->ReadImage("OK"));
  TKxBitmap bitmap(ok.get());
  EXPECT_EQ(bitmap.Width, 16);
  EXPECT_THROW(res->ReadImage("nothing"), EKxImage);
  for (auto op : std::initializer_list<std::function<void()>>{[&] { res->WriteImage(ok.get(), "x"); },
                                                                [&] { res->DeleteImage("ok"); },
                                                                [&] { res->CreateFolder("x"); },
                                                                [&] { res->DeleteFolder("x"); }})
    EXPECT_EQ(MessageOf(op), "Недопустимая операция"_cp);
}

TEST_F(Containers, DefaultSysImagesFillOnlyTheGaps) {
  sys_->Images["edit"].reset(MakeSolidImageCell(3, 3, 1, 2, 3));
  InstallDefaultSysImages();
  EXPECT_EQ(sys_->Images.size(), 2u + 196u);
  EXPECT_EQ(TKxBitmap(sys_->Images["edit"].get()).Width, 3);  // the user's image stays
  EXPECT_EQ(TKxBitmap(sys_->Images["radio"].get()).FrameCount, 2);
  for (const char* name :
       {"view", "user", "designer", "accessuser", "logout", "exit", "desktop", "add", "delete", "up", "down",
        "printer", "caption", "scroll", "image", "attribute", "ksirtet", "configure", "rep_field", "filesave",
        "fileopen", "eraser", "arrows\\reference", "arrows\\up", "arrows\\down", "camera_unmount", "date",
        "left_fast", "right_fast", "ref16", "calc", "forms", "form", "warning", "special_field", "apply", "filter",
        "list", "grid", "base", "down2", "up2", "colors", "equal", "down2_red", "question2", "object", "list2",
        "move_right", "internal_ref", "ok", "cancel", "prop_width", "field_props", "xeyes", "format-text-bold",
        "format-text-italic", "shadow", "prop_left", "prop_top", "prop_height", "prop_font_size",
        "format-text-underline", "role", "panel", "props", "print", "save", "open", "move_left", "arrows\\place",
        "ds", "unit", "globalvar", "localvar", "refvar", "directref", "backref", "attr-merge", "attr-raise",
        "update", "bell", "button", "combo_down", "classbutton", "classpanel", "connect_interface", "const",
        "create_class", "create_child_class", "create_slave_class", "create_2parent", "create_grouping",
        "create_interface", "create_peer_to_peer", "create_ref1", "create_ref2", "create_ref3", "create_relation",
        "format-up-left", "format-up-center", "format-up-right", "format-left", "format-center", "format-right",
        "format-down-left", "format-down-center", "format-down-right", "function", "func_add", "func_mult",
        "func_div", "func_equal", "func_compare", "func_case", "func_totalize", "func_analytic_add",
        "func_analytic_equal", "hide_zero", "link1", "newline", "newline_off", "op_mul", "rep_digit_field", "tree",
        "tree_plus", "tree_minus", "trash", "unit_corner", "vector_active", "vector_active_left",
        "vector_active_right", "arrows\\move_right", "arrows\\move_left", "design", "text", "class", "attr",
        "metric", "info"}) {
    EXPECT_TRUE(HasDefaultSysImage(name)) << name;
    ASSERT_TRUE(sys_->Images.count(name)) << name;
    EXPECT_EQ(TKxBitmap(sys_->Images[name].get()).Width, 16) << name;
  }
  // The visual property editor's pictures and the report page's panels, with a frame per choice they stand
  // for.
  const std::pair<const char*, int32_t> frames[] = {
      {"visualeditor", 1}, {"sides", 4},     {"line_style", 1}, {"line_styles", 7}, {"line_width", 1},  {"line_widths", 6},
      {"transparent", 2},  {"font", 1},      {"text_align", 6}, {"text_clip", 3},   {"image_style", 3}, {"image", 1},
      {"print_panels", 3}, {"attr_store_mode", 3}};
  for (const auto& [name, count] : frames) {
    ASSERT_TRUE(sys_->Images.count(name)) << name;
    EXPECT_EQ(TKxBitmap(sys_->Images[name].get()).FrameCount, count) << name;
  }
  // The question takes a plain store name: a prefixed or framed text, or a picture the user supplies, has none.
  for (const char* name : {"res>ok", "attr_store_mode#1", "ext\\splash", ""})
    EXPECT_FALSE(HasDefaultSysImage(name)) << name;
  ASSERT_TRUE(sys_->Images.count("classes"));
  EXPECT_EQ(TKxBitmap(sys_->Images["classes"].get()).Width, 32);  // the class icon, drawn larger
  // The icon of every standard type (the class trees and the constructor's class icons show them).
  for (const TStandardTypeInfo& type : kStandardTypes) {
    const std::string name(type.Icon);
    ASSERT_TRUE(sys_->Images.count(name)) << name;
    EXPECT_EQ(TKxBitmap(sys_->Images[name].get()).Width, 16) << name;
  }
}

// An installation made before the check box picture had its unticked frame keeps the one-frame picture
// it was given then: the installer brings that one up to date, and leaves a picture the user put there.
TEST_F(Containers, DefaultSysImagesReplaceAnEarlierBuiltInButNotTheUsersPicture) {
  std::ifstream in(KX_TEST_DATA_DIR "/checkbox-one-frame.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  auto bytes = reinterpret_cast<const unsigned char*>(png.data());
  TCellPtr earlier(PngToImageCell(bytes, png.size(), 1));
  sys_->Images["checkbox"].reset(CloneCell(earlier.get()));
  InstallDefaultSysImages();
  EXPECT_EQ(TKxBitmap(sys_->Images["checkbox"].get()).FrameCount, 2)
      << "the earlier picture's digest: " << DigestToHex(TKxBitmap(earlier.get()).MD5);
  TCellPtr current(CloneCell(sys_->Images["checkbox"].get()));
  InstallDefaultSysImages();  // already current: written once
  EXPECT_TRUE(CellsEqual(sys_->Images["checkbox"].get(), current.get()));

  // The user's own one-frame picture, and the old picture under another name, stay as they are.
  for (const char* name : {"checkbox", "radio"}) {
    TCellPtr users(name == std::string("checkbox") ? MakeSolidImageCell(13, 13, 9, 9, 9)
                                                   : PngToImageCell(bytes, png.size(), 1));
    sys_->Images[name].reset(CloneCell(users.get()));
    InstallDefaultSysImages();
    EXPECT_TRUE(CellsEqual(sys_->Images[name].get(), users.get())) << name;
  }
}

}  // namespace
}  // namespace kx
