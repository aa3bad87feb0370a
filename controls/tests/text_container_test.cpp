/*
 * Checks a text container through its public calls: how it breaks, measures, places and draws
 * text, what it writes to and reads from records, and how input templates convert and edit text.
 * The layout tests compare with extents taken from the same canvas, so they hold for whatever font
 * that canvas has. The drawing tests paint on a white bitmap and reduce the result to a bounding
 * box and a set of colours. The persistence tests go through a record and a property saver, with
 * the modify flags choosing which parts take part. Text positions count from 1 throughout.
 */
#include "controls/text_container.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <set>

#include "controls/template_text.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "platform/tests/error_text.h"
#include "platform/ui/graphics.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using platform::TBitmap;
using platform::TCanvas;
using platform::TFont;

// Start counts from 1 and substr from 0, hence the minus one. The layout pointer is not tested
// here, so a layout must already exist when this is called. CR and LF belong to no line:
// "ab\r\ncd" gives "ab" and "cd".
std::vector<std::string> LinesOf(const TKxTextContainer& c) {
  std::vector<std::string> out;
  for (const auto& l : c.LinesInfo()->Lines) out.push_back(c.Text().substr(l.Start - 1, l.Length));
  return out;
}

// The bitmap is declared before the canvas reference because members are initialised in that order
// and the reference points into the bitmap. Each test gets a fresh fixture, so a font changed on
// the canvas in one test does not reach the next. The two helpers measure with the font the canvas
// has at the moment of the call.
class TextContainer : public ::testing::Test {
 protected:
  TBitmap bitmap_{300, 200};
  TCanvas& canvas_ = bitmap_.Canvas();
  int Width(const char* text) { return canvas_.TextExtent(text).cx; }
  int LineHeight() { return canvas_.TextExtent("A").cy; }
};

// Each row lays a text out in a rectangle exactly as wide as a sample text, so the break falls at
// a known place in any font. For example "aaa bbb ccc" in the width of "aaa bbb" must give "aaa
// bbb " and "ccc": the blank hangs over the edge instead of pushing the word down.
TEST_F(TextContainer, BreaksLinesForAWidth) {
  struct TCase {
    const char* name;
    const char* text;
    const char* widthOf;  // the width is this text's extent; nullptr: 1 pixel
    TTextStyle style;
    std::vector<std::string> lines;
  };
  const TCase cases[] = {
      {"a break on a space keeps the space", "aaa bbb ccc", "aaa bbb", tsWordWrap, {"aaa bbb ", "ccc"}},
      {"the run of spaces stays at the line end", "aaa   bbb", "aaa", tsWordWrap, {"aaa   ", "bbb"}},
      {"a break inside a word goes back to the space", "aaa bbb", "aaa b", tsWordWrap, {"aaa ", "bbb"}},
      {"a wide word stays whole up to its space", "abcdefgh ij", "abc", tsWordWrap, {"abcdefgh ", "ij"}},
      {"a wide last word stays whole", "ab abcdefgh", "abc", tsWordWrap, {"ab ", "abcdefgh"}},
      {"a width of 1 pixel gives the words", "abc de", nullptr, tsWordWrap, {"abc ", "de"}},
      {"CR LF, lone CR and lone LF", "ab\r\ncd\ref\ngh", "a", 0, {"ab", "cd", "ef", "gh"}},
      {"a text ending in CR LF has a last empty line", "ab\r\n", "a", 0, {"ab", ""}},
      {"a text ending in CR too", "ab\r", "a", 0, {"ab", ""}},
      {"empty source lines", "a\n\nb", "a", tsWordWrap, {"a", "", "b"}},
      {"only line breaks", "\r\n\r\n", "a", 0, {"", "", ""}},
      {"an empty text has no line", "", "a", tsWordWrap, {}},
      {"without word wrap a line is whole", "aaa bbb ccc", "a", 0, {"aaa bbb ccc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKxTextContainer t;
    // With the default borders the room for text would be 4 pixels narrower than the sample text
    // and the breaks would move.
    t.SetBorders({0, 0, 0, 0});
    t.SetText(c.text);
    t.SetTextStyle(c.style);
    const int w = c.widthOf ? Width(c.widthOf) : 1;
    // Called for the layout it leaves behind; the returned rectangle does not matter here.
    t.TextRect(canvas_, {0, 0, w, 1000});
    // Fatal on purpose, since the lines below dereference the layout.
    ASSERT_NE(t.LinesInfo(), nullptr);
    EXPECT_EQ(LinesOf(t), c.lines);
    // A line's width leaves out the blanks a wrap kept at its end; the widest counts them.
    const auto& lines = t.LinesInfo()->Lines;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = t.Text().substr(lines[i].Start - 1, lines[i].Length);
      // The last line did not end at a wrap, so its blanks would count. With wrapping, "aaa   "
      // followed by "bbb" is expected to be as wide as "aaa".
      if (i + 1 < lines.size() && (c.style & tsWordWrap))
        while (line.size() > 1 && line.back() == ' ') line.pop_back();
      EXPECT_EQ(lines[i].Width, canvas_.TextExtent(line).cx) << i;
    }
  }
  // The whole word overflows the width.
  TKxTextContainer t;
  t.SetBorders({0, 0, 0, 0});
  t.SetText("abcdefgh ij");
  t.SetTextStyle(tsWordWrap);
  t.TextRect(canvas_, {0, 0, Width("abc"), 100});
  EXPECT_GT(t.LinesInfo()->Lines[0].Width, Width("abc"));
  // The widest width includes the blank after the word, while the line's own width above does not.
  EXPECT_EQ(t.LinesInfo()->MaxWidth, Width("abcdefgh "));
}

// Guards the reuse of a layout: drawing again with the same text and width must not break the
// lines again, and a change of either must do it exactly once.
TEST_F(TextContainer, BreaksOncePerWidth) {
  TKxTextContainer t;
  t.SetText("one two three four five six seven");
  t.SetTextStyle(tsWordWrap);
  t.Draw(canvas_, {0, 0, 80, 200});
  // Taken as a base because the first draw is only required to break at least once; the later
  // checks count from here.
  const int64_t first = t.BreakCount();
  EXPECT_GE(first, 1);
  t.Draw(canvas_, {0, 0, 80, 200});
  EXPECT_EQ(t.BreakCount(), first) << "the same width breaks nothing again";
  t.Draw(canvas_, {0, 0, 120, 200});
  EXPECT_EQ(t.BreakCount(), first + 1);
  t.SetText("other");
  t.Draw(canvas_, {0, 0, 120, 200});
  EXPECT_EQ(t.BreakCount(), first + 2) << "a new text drops the layout";
  // The owner's font grows (the screen's scale): the widths measured in the old font go, without the
  // size (no wrap) being asked for anew.
  t.SetTextStyle(0);
  TSize small, large;
  t.GetTextSize(canvas_, small);
  // The font is changed on the canvas itself and the container is not told, so it has to notice
  // that its stored widths belong to another font.
  canvas_.Font().SetPixelsPerInch(144);
  t.GetTextSize(canvas_, large);
  // The size asked for here leaves the borders out, so it equals the bare extent of the text.
  EXPECT_EQ(large, canvas_.TextExtent("other")) << "measured in the grown font";
  EXPECT_GT(large.cx, small.cx);
}

// Two measurements are told apart. GetTextSize gives the size of the text broken only at its own
// line breaks, without borders; MeasureFor works for a given rectangle and style and adds the
// borders.
TEST_F(TextContainer, MeasuresForALayout) {
  const int h = LineHeight();
  TKxTextContainer t;  // borders 2, 0, 2, 0
  TSize s;
  t.GetTextSize(canvas_, s);
  EXPECT_EQ(s, (TSize{0, h})) << "an empty text";
  t.SetTextStyle(tsWordWrap);
  t.MeasureFor(canvas_, {0, 0, 100, 100}, s);
  // The 4 is the left and right border, 2 each. An empty text has no lines but still takes the
  // height of one, so a layout does not collapse.
  EXPECT_EQ(s, (TSize{4, h})) << "no line, one line high";
  EXPECT_TRUE(t.LinesInfo()->Lines.empty());

  t.SetText("aaa bbbbbb cc");
  struct TCase {
    TTextStyle style;
    TSize size;
  };
  // All four rows use a rectangle 300 wide. Ignoring the size wins over word wrap and gives zero
  // without even the borders; an ellipsis text asks only for its borders in width, since it can be
  // shortened to fit.
  const TCase cases[] = {
      {tsIgnoreSize | tsWordWrap, {0, 0}},
      {tsWordWrap, {Width("bbbbbb ") + 4, h}},  // the widest word; one line at the full width
      {tsEllipsis, {4, h}},
      {0, {Width("aaa bbbbbb cc") + 4, h}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    t.SetTextStyle(c.style);
    t.MeasureFor(canvas_, {0, 0, 300, 100}, s);
    EXPECT_EQ(s, c.size);
  }
  t.SetTextStyle(tsWordWrap);
  // Inside the borders there is room for "bbbbbb " exactly. Neither "aaa bbbbbb" nor "bbbbbb cc"
  // fits, so each word takes a line of its own.
  t.MeasureFor(canvas_, {0, 0, Width("bbbbbb ") + 4, 100}, s);
  EXPECT_EQ(s.cy, 3 * h) << "broken for the rectangle's width";
  t.SetText("ab\r\nabcdef");
  t.GetTextSize(canvas_, s);
  // Word wrap is still set but plays no part in this size: two source lines, the wider one
  // deciding the width, and no borders.
  EXPECT_EQ(s, (TSize{Width("abcdef"), 2 * h}));

  // The unbroken size is not taken from lines a word-wrapped draw left behind.
  t.SetText("aaa bbb");
  // The room inside the borders is that of "aaa ", so the draw leaves a layout of two lines for
  // the next call to stumble over.
  t.Draw(canvas_, {0, 0, Width("aaa ") + 4, 100});
  ASSERT_EQ(t.LinesInfo()->Lines.size(), 2u);
  t.GetTextSize(canvas_, s);
  EXPECT_EQ(s, (TSize{Width("aaa bbb"), h}));
}

// The rectangle {10, 20, 100, 100} less the borders {3, 4, 5, 6} is {13, 24, 95, 94}, which leaves
// a height of 70. With a line height of 13, centring puts the top at 24 + 28 = 52 and bottom
// alignment puts it at 81. The active style moves the whole rectangle one pixel right and down.
TEST_F(TextContainer, PlacesTheTextRectangle) {
  const int h = LineHeight();
  TKxTextContainer t;
  t.SetText("x");
  t.SetBorders({3, 4, 5, 6});
  struct TCase {
    TTextStyle style;
    TRect rect;
  };
  const TCase cases[] = {
      {0, {13, 24, 95, 94}},
      {tsVertAlignCenter, {13, 24 + (70 - h) / 2, 95, 24 + (70 - h) / 2 + h}},
      {tsVertAlignBottom, {13, 94 - h, 95, 94}},
      {tsActive, {14, 25, 96, 95}},
  };
  for (const auto& c : cases) {
    t.SetTextStyle(c.style);
    EXPECT_EQ(t.TextRect(canvas_, {10, 20, 100, 100}), c.rect) << c.style;
  }
  t.SetTextStyle(0);
  // The left and top edges belong to the text rectangle; one pixel further left is in the border
  // and misses.
  EXPECT_TRUE(t.HitTest(canvas_, {10, 20, 100, 100}, {13, 24}));
  EXPECT_FALSE(t.HitTest(canvas_, {10, 20, 100, 100}, {12, 24}));
}

// The bounding box of pixels that are not white, and whether a colour occurs.
struct TInk {
  // Starts inside out, so the first inked pixel sets all four sides. If nothing was drawn it stays
  // that way, with Left at 10000 and Right at -1.
  TRect box{10000, 10000, -1, -1};
  bool Has(platform::TColor c) const { return colours.count(c) != 0; }
  // Whether a colour occurs within `tolerance` in each channel (smoothed text may cover no pixel whole).
  bool HasNear(platform::TColor c, int tolerance) const {
    for (platform::TColor p : colours) {
      bool near = true;
      // Each channel is widened to int before subtracting, so the difference can go below zero and
      // abs sees its true size.
      for (int shift : {0, 8, 16}) near = near && std::abs(int((p >> shift) & 0xFF) - int((c >> shift) & 0xFF)) <= tolerance;
      if (near) return true;
    }
    return false;
  }
  std::set<platform::TColor> colours;
};
// Anything not pure white counts as ink, so the bitmap has to be filled white before drawing.
// Right and Bottom lie one past the last inked pixel: a single dot at (5, 3) gives {5, 3, 6, 4}.
TInk InkOf(const TBitmap& b) {
  TInk ink;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (const auto p = b.GetPixel(x, y); p != 0xFFFFFF) {
        ink.box = {std::min(ink.box.Left, x), std::min(ink.box.Top, y), std::max(ink.box.Right, x + 1),
                   std::max(ink.box.Bottom, y + 1)};
        ink.colours.insert(p);
      }
  return ink;
}

// Ink boxes of the same word in different styles are compared with the left-aligned one, so no
// glyph shape has to be known in advance.
TEST_F(TextContainer, DrawsInItsStyles) {
  // Every call paints on a new white bitmap, so nothing from an earlier style is left in the box.
  auto draw = [](TKxTextContainer& t, TFont* canvasFont = nullptr) {
    TBitmap b(200, 40);
    b.Canvas().Brush().SetColor(0xFFFFFF);
    b.Canvas().FillRect({0, 0, 200, 40});
    if (canvasFont) b.Canvas().SetFont(*canvasFont);
    t.Draw(b.Canvas(), {0, 0, 200, 40});
    return InkOf(b);
  };
  TKxTextContainer t;
  t.SetText("Текст"_cp);
  const TInk left = draw(t);
  // The left border keeps the first 2 pixels free. Fatal because the later checks compare with
  // this box.
  ASSERT_GE(left.box.Left, 2);
  t.SetTextStyle(tsHorizAlignRight);
  const TInk right = draw(t);
  EXPECT_GT(right.box.Left, 150);
  // 198 is the bitmap's width less the right border of 2.
  EXPECT_LE(right.box.Right, 198);
  t.SetTextStyle(tsHorizAlignCenter);
  const TInk centre = draw(t);
  // The middle of the ink is compared, not of the text's extent; glyphs need not fill their cells
  // evenly, which is why a few pixels are allowed.
  EXPECT_NEAR((centre.box.Left + centre.box.Right) / 2, 100, 3);
  t.SetTextStyle(tsActive);
  const TInk active = draw(t);
  EXPECT_EQ(active.box.Left, left.box.Left + 1);
  EXPECT_EQ(active.box.Top, left.box.Top + 1);

  // The override colour, over a black shadow one pixel right and down.
  t.SetTextStyle(tsShadow);
  t.ColorOverride = true;
  t.OverrideColor = platform::clRed;
  const TInk shadow = draw(t);
  EXPECT_TRUE(shadow.HasNear(platform::clRed, 64));
  EXPECT_TRUE(shadow.HasNear(platform::clBlack, 64));
  // The shadow lies one pixel to the right of the text, so it alone widens the box by one.
  EXPECT_EQ(shadow.box.Right, left.box.Right + 1);

  // An own font is selected for the pass and the canvas font comes back afterwards.
  TKxTextContainer own;
  own.SetText("Текст"_cp);
  auto font = std::make_unique<TFont>();
  font->SetColor(platform::clBlue);
  font->SetSize(14);
  // The container takes the font over; the local pointer is empty after the move and must not be
  // used again.
  own.SetOwnedFont(std::move(font));
  TFont canvasFont;
  canvasFont.SetColor(platform::clGreen);
  TBitmap b(200, 40);
  // A colour unlike the container's font shows afterwards which of the two fonts the canvas holds.
  b.Canvas().SetFont(canvasFont);
  b.Canvas().Brush().SetColor(0xFFFFFF);
  b.Canvas().FillRect({0, 0, 200, 40});
  own.Draw(b.Canvas(), {0, 0, 200, 40});
  const TInk big = InkOf(b);
  // The exact colour is asked for here, so at least one pixel has to be covered whole.
  EXPECT_TRUE(big.Has(platform::clBlue));
  EXPECT_GT(big.box.Height(), left.box.Height());
  // Both colour and size are checked, because restoring only one of them would leave the canvas
  // half changed for whoever draws next.
  EXPECT_EQ(b.Canvas().Font().Color(), platform::clGreen);
  EXPECT_EQ(b.Canvas().Font().Size(), 8);
}

// Right-aligned and centred wrapped lines are placed by their text, not by the blanks they broke at:
// every line of a right-aligned label ends at its right edge, and none starts left of its rectangle.
TEST_F(TextContainer, AlignsWrappedLinesWithoutTheirEndBlanks) {
  TKxTextContainer t;
  t.SetBorders({0, 0, 0, 0});
  t.SetText("aaaa bb cccc");
  // Exactly as wide as the first line without its end blank. The line is kept as "aaaa bb ", one
  // blank wider than the rectangle, so counting that blank would push the text out on the left.
  const int lh = LineHeight(), width = Width("aaaa bb");
  auto lineInk = [&](TTextStyle style, int line) {
    t.SetTextStyle(style | tsWordWrap);
    TBitmap b(200, 3 * lh);
    b.Canvas().Brush().SetColor(0xFFFFFF);
    b.Canvas().FillRect({0, 0, 200, 3 * lh});
    t.Draw(b.Canvas(), {20, 0, 20 + width, 3 * lh});
    TBitmap row(200, lh);
    row.Canvas().CopyRect({0, 0, 200, lh}, b.Canvas(), {0, line * lh, 200, (line + 1) * lh});
    return InkOf(row).box;
  };
  const TRect first = lineInk(tsHorizAlignRight, 0), second = lineInk(tsHorizAlignRight, 1);
  ASSERT_EQ(t.LinesInfo()->Lines.size(), 2u);
  EXPECT_NEAR(first.Right, second.Right, 1) << "both lines end at the right edge";
  // Style 0 aligns left. A line that fills the rectangle must start at the same place whether it
  // is aligned left or right.
  EXPECT_NEAR(first.Left, lineInk(0, 0).Left, 1) << "the full first line is not cut at the left";
  const TRect centred = lineInk(tsHorizAlignCenter, 0);
  EXPECT_NEAR(centred.Left, first.Left, 1) << "a line as wide as the rectangle is centred in it whole";
}

// Draw and MeasureFor open passes of their own inside the one opened by BeginDraw. Only the
// outermost pass may select the font and put the old one back; if an inner one did, the red set in
// between would be lost.
TEST_F(TextContainer, NestedPassesSelectTheFontOnce) {
  TFont own;  // outlives the container that uses it
  TKxTextContainer t;
  t.SetText("abc");
  own.SetSize(20);
  t.SetFont(&own);
  TRect r{0, 0, 100, 50};
  t.BeginDraw(canvas_, r);
  EXPECT_EQ(canvas_.Font().Size(), 20);
  canvas_.Font().SetColor(platform::clRed);  // a change made inside the pass stays until its end
  t.Draw(canvas_, r);
  TSize s;
  t.MeasureFor(canvas_, r, s);
  EXPECT_EQ(canvas_.Font().Size(), 20) << "the inner passes leave the font selected";
  EXPECT_EQ(canvas_.Font().Color(), platform::clRed);
  // Ends the outermost pass: the canvas gets back its font from before the pass, size and colour,
  // and the red goes with the container's selection.
  t.EndDraw();
  EXPECT_EQ(canvas_.Font().Size(), 8);
  EXPECT_EQ(canvas_.Font().Color(), platform::clWindowText);
  // The owner's rectangle callback replaces the rectangle of the outermost pass.
  t.GetOwnerInfo().OnGetRect = [](TObject*, TRect& rect) { rect = {10, 10, 60, 30}; };
  // The rectangle passed in is ignored in favour of {10, 10, 60, 30}; the default borders then
  // take 2 from each side.
  EXPECT_EQ(t.TextRect(canvas_, {0, 0, 300, 300}), (TRect{12, 10, 58, 30}));
}

TEST_F(TextContainer, PlainDrawingMeasuresWithTheCanvas) {
  TKxTextContainer t;
  t.PlainDrawing = true;
  t.SetText("ab\r\ncd");
  TSize s;
  t.MeasureFor(canvas_, {0, 0, 300, 100}, s);
  TRect r{0, 0, 0, 0};
  // DT_CALCRECT draws nothing and grows the rectangle to the size the text needs, which makes it
  // the reference for the container's own measurement.
  canvas_.DrawText("ab\r\ncd", r, platform::DT_NOPREFIX | platform::DT_CALCRECT);
  EXPECT_EQ(s, (TSize{r.Width() + 4, r.Height()}));
  // In this mode the canvas does the line breaking, so code that reads the lines must be ready for
  // a null pointer.
  EXPECT_EQ(t.LinesInfo(), nullptr) << "no line layout";
}

// ---- persistence

PCell Save(TKxTextContainer& t) { return t.SaveToRecord(); }

// Saves each part alone and loads it into a new container, which must then differ from the
// defaults in that part only.
TEST_F(TextContainer, SavesOnlyTheModifiedParts) {
  TKxTextContainer t;
  t.SetText("abc");
  t.SetTextStyle(tsWordWrap | tsShadow);
  // Setting the text and the style from code does not raise the flags, so whoever wants them saved
  // has to set the flags too.
  EXPECT_EQ(Save(t), nullptr) << "modify flags 0 write nothing";

  auto font = std::make_unique<TFont>();
  font->SetName("Arial");
  font->SetSize(12);
  font->SetStyle(platform::fsBold | platform::fsItalic);
  font->SetColor(0x123456);
  t.SetOwnedFont(std::move(font));
  t.SetBorders({1, 2, 3, 4});
  for (const uint8_t part : {tmText, tmStyle, tmFont, tmBorders}) {
    SCOPED_TRACE(int(part));
    t.ModifyFlags = part;
    // The smart pointer takes the record over, so it is freed at the end of each round.
    TCellPtr record(Save(t));
    ASSERT_TRUE(record);
    TKxTextContainer back;
    back.LoadFromRecord(record.get());
    EXPECT_EQ(back.ModifyFlags, part);
    EXPECT_EQ(back.Text(), part == tmText ? "abc" : "");
    EXPECT_EQ(back.TextStyle(), part == tmStyle ? tsWordWrap | tsShadow : 0);
    EXPECT_EQ(back.Borders(), (part == tmBorders ? TRect{1, 2, 3, 4} : TRect{2, 0, 2, 0}));
    ASSERT_EQ(back.Font() != nullptr, part == tmFont);
    if (part == tmFont) {
      // The loaded font has no other holder, so the container has to own it.
      EXPECT_TRUE(back.OwnsFont());
      EXPECT_EQ(back.Font()->Name(), "Arial");
      EXPECT_EQ(back.Font()->Size(), 12);
      EXPECT_EQ(back.Font()->Style(), platform::fsBold | platform::fsItalic);
      EXPECT_EQ(back.Font()->Color(), 0x123456);
      EXPECT_EQ(back.Font()->Charset(), 1);
    }
  }
  // A record whose flags leave a part out is not read for that part.
  t.ModifyFlags = tmText | tmStyle;
  TCellPtr record(Save(t));
  // The maker and the saver read from the record, which is declared first and therefore destroyed
  // last.
  TObjMaker maker(record.get(), false);
  TComponentSaver saver(&maker);
  EXPECT_NE(saver.GetValue("Text"), nullptr);
  EXPECT_EQ(saver.GetValue("Font"), nullptr);
  EXPECT_EQ(saver.GetValue("Borders"), nullptr);
}

// Covers the component route, which writes the text, style and font although no modify flag was
// set.
TEST_F(TextContainer, PublishesTextStyleAndFont) {
  TFont font;  // outlives the container that uses it
  TKxTextContainer t;
  t.SetText("abc");
  t.SetTextStyle(tsWordWrap | tsShadow);
  font.SetName("Arial");
  t.SetFont(&font);
  TObjMaker maker;
  TComponentSaver::WriteComponent(t, maker);
  TComponentSaver saver(&maker);
  // The style is stored as names joined by commas, not as a number, so renaming a flag changes
  // what is written.
  EXPECT_EQ(ReadStrCell(saver.GetValue("TextStyle")), "tsWordWrap,tsShadow");
  TFont backFont;  // outlives the container that uses it
  TKxTextContainer back;
  // Reading fills in the font the container already has; the values land in this very object, as
  // the last check shows.
  back.SetFont(&backFont);
  TComponentSaver::ReadComponent(back, maker);
  EXPECT_EQ(back.Text(), "abc");
  EXPECT_EQ(back.TextStyle(), tsWordWrap | tsShadow);
  EXPECT_EQ(backFont.Name(), "Arial");
}

// Pins the stored form, so a change in how a cell is laid out fails here even when saving and
// loading still agree with each other.
TEST_F(TextContainer, RecordValuesByteForByte) {
  TKxTextContainer t;
  t.SetText("ab");
  t.SetTextStyle(tsWordWrap | tsShadow);
  t.ModifyFlags = tmText | tmStyle | tmBorders;
  TCellPtr record(Save(t));
  TObjMaker maker(record.get(), false);
  TComponentSaver saver(&maker);
  // Header: total size and type (9 FLAGS, 8 STR, 0 untyped), then the payload.
  EXPECT_EQ(CellToHex(saver.GetValue("ModifyFlags")), "050000090b");
  // Seven bytes in all: four of header, two letters and the closing zero.
  EXPECT_EQ(CellToHex(saver.GetValue("Text")), "07000008616200");
  EXPECT_EQ(CellToHex(saver.GetValue("TextStyle")), "060000094008");
  // 0x14 is 20 bytes: four of header and four 32-bit numbers holding the default borders 2, 0, 2,
  // 0. They are written although they are defaults, because the flag asks for them.
  EXPECT_EQ(CellToHex(saver.GetValue("Borders")), "14000000" "02000000" "00000000" "02000000" "00000000");
  EXPECT_EQ(saver.GetValue("Font"), nullptr);
}

TEST_F(TextContainer, LoadingTheFontSetsTheDefaultCharset) {
  TFont font;
  font.SetCharset(204);
  TObjMaker maker;
  TComponentSaver saver(&maker);
  const uint8_t flags = tmFont;
  // The flags cell comes with the record because loading decides by it which parts to read.
  saver.SetValue("ModifyFlags", MakeFlagsCell(&flags, 1));
  saver.SetValue("Font", TComponentSaver::WriteFont(font));
  TKxTextContainer t;
  t.LoadProperties(saver);
  ASSERT_NE(t.Font(), nullptr);
  // The stored 204 is dropped on loading and the font ends with charset 1.
  EXPECT_EQ(t.Font()->Charset(), 1);
}

// The text cell is sound and only the font cell has the wrong type. Loading must therefore read
// all its parts before it changes the container; applying them one by one would leave "new" in the
// text with the old flags.
TEST_F(TextContainer, ADamagedCellChangesNothing) {
  TKxTextContainer t;
  t.SetText("old");
  TObjMaker maker;
  TComponentSaver saver(&maker);
  const uint8_t flags = tmText | tmFont;
  saver.SetValue("ModifyFlags", MakeFlagsCell(&flags, 1));
  saver.SetValue("Text", MakeStrCell("new"));
  saver.SetValue("Font", MakeStrCell("Arial"));  // not a property record
  EXPECT_EQ(MessageOf([&] { t.LoadProperties(saver); }), std::string(kCellTypesDiffer));
  EXPECT_EQ(t.Text(), "old");
  EXPECT_EQ(t.Font(), nullptr);
  EXPECT_EQ(t.ModifyFlags, 0);
}

TEST_F(TextContainer, AssignsAnotherTextContainer) {
  TKxTextContainer a, b;
  a.SetText("abc");
  a.SetTextStyle(tsWordWrap);
  a.SetBorders({0, 1, 0, 1});
  a.ModifyFlags = tmText | tmBorders;
  TFont font;
  font.SetSize(20);
  // A font the container only points to. The target must get a copy with the same size, not the
  // same pointer, or it would depend on the life of this local.
  a.SetFont(&font);
  int changes = 0, textChanges = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.OnTextChange = [&](TObject*) { ++textChanges; };
  b.Assign(&a);
  EXPECT_EQ(changes, 1) << "one update";
  EXPECT_EQ(textChanges, 0) << "no text notice inside an update";
  EXPECT_EQ(b.Text(), "abc");
  EXPECT_EQ(b.TextStyle(), tsWordWrap);
  EXPECT_EQ(b.Borders(), (TRect{0, 1, 0, 1}));
  EXPECT_EQ(b.ModifyFlags, tmText | tmBorders);
  ASSERT_NE(b.Font(), nullptr);
  EXPECT_NE(b.Font(), &font);
  EXPECT_EQ(b.Font()->Size(), 20);
  EXPECT_EQ(MessageOf([&] { b.Assign(nullptr); }), "Передан nil"_cp);
  // The font is declared after both containers and so is destroyed before them; the link has to be
  // cut while it still exists.
  a.SetFont(nullptr);
  font.SetSize(9);  // no longer tied to a
}

TEST_F(TextContainer, SettersSignalOnlyChanges) {
  TFont font;  // outlives the container that uses it
  TKxTextContainer t;
  int changes = 0, textChanges = 0;
  t.OnChange = [&](TObject*) { ++changes; };
  t.OnTextChange = [&](TObject*) { ++textChanges; };
  t.SetText("a");
  t.SetText("a");
  t.SetTextStyle(tsShadow);
  t.SetTextStyle(tsShadow);
  // These are the default borders, so this counts as no change. The two signals so far come from
  // the first text and the first style.
  t.SetBorders({2, 0, 2, 0});
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(textChanges, 1);
  t.SetFont(&font);
  // Attaching the font was the third signal and this resize is the fourth. The font reports to the
  // container it is attached to, which is why it has to outlive it.
  font.SetSize(30);  // the font's change drops the layout and signals
  EXPECT_EQ(changes, 4);
  t.Clear();
  EXPECT_TRUE(t.IsEmpty());
}

// ---- template texts

TEST(TemplateText, ValuesThroughTemplates) {
  std::string text = "keep";
  // The template "*" lets any value through as it is.
  ValueToTemplateText("1234,5", "*", text);
  EXPECT_EQ(text, "1234,5");
  // The number gets its thousands blank and is filled up to two decimals; the way back removes
  // both, so "1 234,50" gives "1234,5" again.
  ValueToTemplateText("1234,5", "|n|999 990.00|", text);
  EXPECT_EQ(text, "1 234,50");
  std::string value;
  TemplateTextToValue("1 234,50", "|n|999 990.00|", value);
  EXPECT_EQ(value, "1234,5");
  TemplateTextToValue("как есть"_cp, "*", value);
  EXPECT_EQ(value, "как есть"_cp);

  // Failures raise the template's message and leave the text as it was.
  text = "keep";
  EXPECT_EQ(MessageOf([&] { ValueToTemplateText("4951234567", "|s|(999) 000-00-00|", text); }),
            "Не удалось перевести из строки в шаблон"_cp);
  EXPECT_EQ(text, "keep");
  value = "keep";
  EXPECT_EQ(MessageOf([&] { TemplateTextToValue("05-03-2024", "|d|D.M.CY|", value); }),
            "Не удалось перевести шаблона в дату"_cp);
  EXPECT_EQ(value, "keep");

  TKxTextContainer t;
  // The same conversions through the container: a failed read or write raises the template's
  // message and leaves the text alone.
  t.SetInputTemplate("|d|D.M.CY|");
  t.SetText("05-03-2024");
  EXPECT_EQ(MessageOf([&] { (void)t.GetValueText(); }), "Не удалось перевести шаблона в дату"_cp);
  t.SetInputTemplate("|s|(999) 000-00-00|");
  EXPECT_THROW(t.SetValueText("4951234567"), Exception);
  EXPECT_EQ(t.Text(), "05-03-2024");
  t.SetInputTemplate("|n|999 990.00|");
  // The value "7" is shown as "7,00", and reading it back drops the decimals that carry nothing.
  t.SetValueText("7");
  EXPECT_EQ(t.Text(), "7,00");
  EXPECT_EQ(t.GetValueText(), "7");
}

TEST(TemplateText, EditsWithoutATemplate) {
  struct TCase {
    const char* name;
    const char* text;
    // 8 is backspace and 2 is delete; CR, LF and printable characters are put in. Where char is
    // signed, '\xFF' is negative, so a test for control characters must not take it for one.
    char key;
    // The position is the gap before that character, counted from 1. A count above 0 removes that
    // many characters from the position on: "abcdef" with count 3 at 2 loses "bcd" and the
    // position stays at 2.
    int count, position;
    const char* result;
    int newPosition;
  };
  const TCase cases[] = {
      {"a character goes in", "ac", 'b', 0, 2, "abc", 3},
      {"CR and LF go in", "ab", '\r', 0, 3, "ab\r", 4},
      {"control characters do not", "ab", 1, 0, 2, "ab", 2},
      {"a high character goes in", "ab", '\xFF', 0, 1, "\xFF" "ab", 2},
      {"backspace removes one", "abc", 8, 0, 3, "ac", 2},
      {"backspace at the start does nothing", "abc", 8, 0, 1, "abc", 1},
      {"backspace takes a CR LF pair", "ab\r\ncd", 8, 0, 5, "abcd", 3},
      {"backspace after a lone LF", "ab\ncd", 8, 0, 4, "abcd", 3},
      {"delete removes one", "abc", 2, 0, 2, "ac", 2},
      {"delete takes a CR LF pair", "ab\r\ncd", 2, 0, 3, "abcd", 3},
      {"delete of a lone CR leaves the next character", "ab\rcd", 2, 0, 3, "abcd", 3},
      {"delete at the end does nothing", "ab", 2, 0, 3, "ab", 3},
      {"a count removes a range", "abcdef", 8, 3, 2, "aef", 2},
      {"a count then a character replaces", "abcdef", 'X', 2, 2, "aXdef", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    int position = c.position;
    // The result is true even where nothing changes, as with backspace at the start; text and
    // position are both updated in place.
    EXPECT_TRUE(EditTemplateText("*", text, c.key, c.count, position));
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(position, c.newPosition);
  }
  // Position 4 is the end of "abc", where a character can still be added.
  EXPECT_TRUE(IsTemplatePosEditable("*", "abc", 4));
  // Position 1 lies before the fixed "<" of the template; the first place to type is after it, at
  // 2.
  EXPECT_FALSE(IsTemplatePosEditable("<|s|AAA|>", "<xyz>", 1));
  EXPECT_TRUE(IsTemplatePosEditable("<|s|AAA|>", "<xyz>", 2));
}

}  // namespace
}  // namespace kx
