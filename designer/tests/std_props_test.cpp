// The standard property kinds without their controls: every kind round-trips its cell and refuses a cell
// of another type, the text alignment's positions and its 2-byte FLAGS cell, Assign between kinds, the
// boolean's button images, and which setters refresh the editors.
#include "designer/std_props.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells.h"
#include "values/atoms.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::testing {
namespace std_props_test {

using namespace kx::props;

// Wraps the raw pointer from Create, so the caller owns the property. There is no form or control
// here: these tests work on values and cells alone.
template <class P>
std::unique_ptr<P> Make(std::string_view image = "") {
  return std::unique_ptr<P>(TComPropCustom::Create<P>("0123456789ABCDEF0123456789ABCDEF", "Свойство"_cp, image, "Визуальные"_cp));
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<none>";
}

// Cells from ValueAsCell and the Make...Cell functions belong to the caller and are released by
// FreeCell, not by delete. A unique_ptr skips its deleter for null, so a property that yields no
// cell needs no special care.
struct TCellPtrFree {
  void operator()(TCell* c) const {
    PCell cell = c;
    FreeCell(cell);
  }
};
using TOwnedCell = std::unique_ptr<TCell, TCellPtrFree>;

// An image of one part whose source is an address.
std::unique_ptr<TKxImage> AddressImage(std::string_view addr) {
  return TKxImage::CreateFromText(addr, 2);
}

TEST(StdPropsTest, EveryKindRoundTripsItsCellAndRefusesACellOfAnotherType) {
  struct TCase {
    const char* name;
    std::function<TComPropCustom*()> make;           // a property holding a value
    std::function<TComPropCustom*()> blank;          // a fresh one of the kind
    // Both arguments must be of the case's own kind: the lambdas use static_cast, which does not
    // check it.
    std::function<bool(TComPropCustom&, TComPropCustom&)> same;
    uint8_t cellType;
    std::function<PCell()> wrongCell;
    std::string wrongText;
  };
  // The refusal texts differ by the type the kind expects. The alignment reports a size mismatch,
  // because its wrong cell is a FLAGS cell of 4 bytes rather than 2.
  const std::string notStr("Ячейка не является строкой"_cp), notInt("Ячейка не является целым числом"_cp),
      notBool("Ячейка не является булевым значением"_cp), mismatch("Несовпадение размера данных"_cp);
  auto intCell = [] { return MakeIntCell(5); };
  auto strCell = [] { return MakeStrCell("5"); };
  // The lambdas release their pointers, and the loop below takes ownership. The values are chosen
  // to differ from the defaults; -70000 also covers a negative number that does not fit in 16
  // bits.
  std::vector<TCase> cases = {
      {"string", [] { auto p = Make<TCPropString>(); p->SetValue("Текст"_cp); return p.release(); },
       [] { return Make<TCPropString>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropString&>(a).Value == static_cast<TCPropString&>(b).Value; },
       CELL_STR, intCell, notStr},
      {"text align", [] { auto p = Make<TCPropTextAlign>(); p->SetValue(34); return p.release(); },
       [] { return Make<TCPropTextAlign>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropTextAlign&>(a).Value == static_cast<TCPropTextAlign&>(b).Value; },
       CELL_FLAGS, [] { const uint8_t four[4] = {34, 0, 0, 0}; return MakeFlagsCell(four, 4); }, mismatch},
      {"font", [] { auto p = Make<TCPropTextFont>(); p->SetValue("Arial"); return p.release(); },
       [] { return Make<TCPropTextFont>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropTextFont&>(a).Value == static_cast<TCPropTextFont&>(b).Value; },
       CELL_STR, intCell, notStr},
      {"boolean", [] { auto p = Make<TCPropBoolean>(); p->SetValue(true); return p.release(); },
       [] { return Make<TCPropBoolean>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropBoolean&>(a).Value == static_cast<TCPropBoolean&>(b).Value; },
       CELL_BOOL, intCell, notBool},
      {"font size", [] { auto p = Make<TCPropFontSize>(); p->SetValue(14); return p.release(); },
       [] { return Make<TCPropFontSize>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropFontSize&>(a).Value == static_cast<TCPropFontSize&>(b).Value; },
       CELL_INT, strCell, notInt},
      {"integer", [] { auto p = Make<TCPropInteger>(); p->SetValue(-70000); return p.release(); },
       [] { return Make<TCPropInteger>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropInteger&>(a).Value == static_cast<TCPropInteger&>(b).Value; },
       CELL_INT, strCell, notInt},
      {"enum", [] { auto p = Make<TCPropEnum>(); p->AddItem(3, "три", ""); p->SetValue(3); return p.release(); },
       [] { return Make<TCPropEnum>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropEnum&>(a).Value == static_cast<TCPropEnum&>(b).Value; },
       CELL_INT, strCell, notInt},
      {"frame style", [] { auto p = Make<TCPropFrameStyle>(); p->SetFrameStyle(fsSunken); return p.release(); },
       [] { return Make<TCPropFrameStyle>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropFrameStyle&>(a).GetFrameStyle() == static_cast<TCPropFrameStyle&>(b).GetFrameStyle(); },
       CELL_INT, strCell, notInt},
      {"colour", [] { auto p = Make<TCPropColor>(); p->SetValue(0x123456); return p.release(); },
       [] { return Make<TCPropColor>().release(); },
       [](TComPropCustom& a, TComPropCustom& b) { return static_cast<TCPropColor&>(a).Value == static_cast<TCPropColor&>(b).Value; },
       CELL_INT, strCell, notInt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TComPropCustom> source(c.make()), target(c.blank());
    // Without this difference, the comparison after the round trip would succeed even if
    // SetValueFromCell did nothing.
    ASSERT_FALSE(c.same(*source, *target)) << "the case's value must differ from the default";
    TOwnedCell cell(source->ValueAsCell());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(GetCellType(cell.get()), c.cellType);
    target->SetValueFromCell(cell.get());
    EXPECT_TRUE(c.same(*source, *target));
    TOwnedCell wrong(c.wrongCell());
    // A fresh property is used because target already holds the new value. It is later compared
    // with another blank one, so any partial change made before the error would show.
    std::unique_ptr<TComPropCustom> untouched(c.blank());
    EXPECT_EQ(ErrorOf([&] { untouched->SetValueFromCell(wrong.get()); }), c.wrongText);
    EXPECT_TRUE(c.same(*untouched, *std::unique_ptr<TComPropCustom>(c.blank()))) << "a refused cell changes nothing";
  }
}

TEST(StdPropsTest, TheBooleanCellHoldsMinusOneForTrueAndNoCellReadsFalse) {
  auto prop = Make<TCPropBoolean>();
  prop->SetValue(true);
  TOwnedCell cell(prop->ValueAsCell());
  const uint8_t* data = GetCellData(cell.get());
  // Stops the test on a wrong size, as the next line reads four bytes of data.
  ASSERT_EQ(GetCellDataSize(cell.get()), 4u);
  // Combining the bytes with & gives FF only when all four are FF, which is -1 in a 32-bit
  // integer.
  EXPECT_EQ(data[0] & data[1] & data[2] & data[3], 0xFF);
  // A null cell is accepted and turns the true value into false, unlike the text alignment, which
  // raises for null.
  prop->SetValueFromCell(nullptr);
  EXPECT_FALSE(prop->Value);
}

// The image stores with a memory store "sys" holding "img16" (16 x 16).
class StdPropsImageTest : public ::testing::Test {
 protected:
  // The unit must be initialised before a store can be registered with ImageMan. No controls are
  // set up, since these tests read properties alone.
  void SetUp() override {
    InitImageUnit();
    auto sys = std::make_unique<TMemoryImageStore>("System", "sys");
    sys->Images["img16"].reset(MakeSolidImageCell(16, 16, 0, 0, 255));
    ImageMan().RegisterStore(std::move(sys), 2);
  }
  void TearDown() override { DoneImageUnit(); }
};

TEST_F(StdPropsImageTest, AnImageRoundTripsAsAResourceCellAndNoImageAsNoCell) {
  auto prop = Make<TCPropImage>();
  // A property without an image gives null rather than an empty cell, and a null cell clears the
  // image again at the end of the test.
  EXPECT_EQ(prop->ValueAsCell(), nullptr);
  prop->SetValue(AddressImage("img16"));
  TOwnedCell cell(prop->ValueAsCell());
  ASSERT_NE(cell, nullptr);
  auto copy = Make<TCPropImage>();
  copy->SetValueFromCell(cell.get());
  ASSERT_NE(copy->Value, nullptr);
  TOwnedCell again(copy->ValueAsCell());
  // The two properties hold separate image objects, so the round trip is judged by the contents of
  // their cells.
  EXPECT_TRUE(CellsEqual(cell.get(), again.get()));
  copy->SetValueFromCell(nullptr);
  EXPECT_EQ(copy->Value, nullptr);
}

TEST(StdPropsTest, ATextAlignmentNeedsAFlagsCellOfExactlyTwoBytes) {
  auto prop = Make<TCPropTextAlign>();
  // Bottom is 4 and right is 32, so the cell's first byte holds 36.
  prop->SetValue(tsVertAlignBottom | tsHorizAlignRight);
  TOwnedCell cell(prop->ValueAsCell());
  EXPECT_EQ(GetCellDataSize(cell.get()), 2u);
  EXPECT_EQ(GetCellData(cell.get())[0], 36);
  const std::string mismatch("Несовпадение размера данных"_cp);
  const uint8_t one[1] = {9};
  // The temporary cell lives until the end of the whole expression, so it is still valid during
  // the call and is freed afterwards.
  EXPECT_EQ(ErrorOf([&] { prop->SetValueFromCell(TOwnedCell(MakeFlagsCell(one, 1)).get()); }), mismatch);
  EXPECT_EQ(ErrorOf([&] { prop->SetValueFromCell(nullptr); }), mismatch);
  // Neither the short cell nor the null one has touched the value set at the start.
  EXPECT_EQ(prop->Value, 36);
}

TEST(StdPropsTest, TextAlignmentPositionsFollowTheTableAndTheFirstFlagOfEachDirection) {
  // Going from position to flags and back must give the same position, so no two positions may
  // share their flags.
  for (int32_t i = 0; i < kTextAlignPositions; ++i) {
    EXPECT_EQ(IndexOfTextAlign(TextAlignOfIndex(i)), i);
    EXPECT_FALSE(TextAlignImage(i).empty());
  }
  struct {
    // A position is row * 3 + column, taken from the first flag set in each direction. For 18 = 2
    // + 16 that is the middle row and centre column, 1 * 3 + 1 = 4. A direction without flags
    // counts as top or left: 4 is bottom alone, so 2 * 3 + 0 = 6.
    TTextStyle value;
    int32_t index;
  } cases[] = {{0, 0}, {3, 0}, {48, 1}, {18, 4}, {36, 8}, {4, 6}, {32 | 64 | 128, 2}, {7 | 56, 0}};
  for (const auto& c : cases) EXPECT_EQ(IndexOfTextAlign(c.value), c.index) << c.value;
  // Positions outside 0 to 8 do not raise: the flags are 0 and the image name is empty.
  EXPECT_EQ(TextAlignOfIndex(9), 0);
  EXPECT_EQ(TextAlignOfIndex(-1), 0);
  EXPECT_EQ(TextAlignImage(9), "");
  EXPECT_EQ(TextAlignImage(0), "format-up-left");
  EXPECT_EQ(TextAlignImage(8), "format-down-right");
}

TEST(StdPropsTest, AssignAcrossKindsRaisesExceptForTheTextAlignment) {
  auto text = Make<TCPropString>();
  auto font = Make<TCPropTextFont>();
  auto integer = Make<TCPropInteger>();
  auto size = Make<TCPropFontSize>();
  auto color = Make<TCPropColor>();
  auto boolean = Make<TCPropBoolean>();
  auto image = Make<TCPropImage>();
  auto align = Make<TCPropTextAlign>();
  // Kinds that store the same C++ type are still not interchangeable: a string and a font name
  // both hold text, yet neither accepts the other.
  EXPECT_THROW(text->Assign(*font), EInvalidCast);
  EXPECT_THROW(font->Assign(*text), EInvalidCast);
  EXPECT_THROW(integer->Assign(*size), EInvalidCast);
  EXPECT_THROW(size->Assign(*integer), EInvalidCast);
  EXPECT_THROW(color->Assign(*integer), EInvalidCast);
  EXPECT_THROW(boolean->Assign(*color), EInvalidCast);
  EXPECT_THROW(image->Assign(*text), EInvalidCast);
  auto enumeration = Make<TCPropEnum>();
  // The relation works in one direction: an integer property accepts an enumeration, as a later
  // test shows, but an enumeration needs a source that has items.
  EXPECT_THROW(enumeration->Assign(*integer), EInvalidCast) << "an integer is no enumeration";
  align->SetValue(18);
  // The alignment ignores a source of another kind without raising and keeps its 18, so a caller
  // gets no sign that nothing was copied.
  EXPECT_NO_THROW(align->Assign(*text));
  EXPECT_EQ(align->Value, 18);
  auto other = Make<TCPropTextAlign>();
  other->Assign(*align);
  EXPECT_EQ(other->Value, 18);
}

TEST_F(StdPropsImageTest, AnEnumerationTakesTheValueAndTheItemsAndAnImageItsOwnCopy) {
  auto source = Make<TCPropFrameStyle>();
  source->SetFrameStyle(fsDash);
  ASSERT_EQ(source->Items.size(), 7u);
  EXPECT_EQ(source->Items[6].Image, "line_styles#6");
  EXPECT_EQ(source->Items[6].Caption, "");
  auto target = Make<TCPropEnum>();
  // The target starts with an item of its own, so ending with 7 items rather than 8 shows that the
  // list is replaced and not extended.
  target->AddItem(9, "девять"_cp, "nine");
  target->Assign(*source);
  EXPECT_EQ(target->Value, fsDash);
  ASSERT_EQ(target->Items.size(), 7u);
  EXPECT_EQ(target->Items[0].Value, 0);
  auto integer = Make<TCPropInteger>();
  // An integer takes just the number; the items have no place in it.
  integer->Assign(*source);
  EXPECT_EQ(integer->Value, fsDash) << "an enumeration is an integer";

  auto image = Make<TCPropImage>();
  image->SetValue(AddressImage("img16"));
  auto copy = Make<TCPropImage>();
  copy->Assign(*image);
  ASSERT_NE(copy->Value, nullptr);
  EXPECT_NE(copy->Value.get(), image->Value.get());
  // Dropping the source's image must leave the copy alive, which would fail if the two shared one
  // object.
  image->SetValue(nullptr);
  EXPECT_NE(copy->Value, nullptr);
}

TEST(StdPropsTest, TheBooleanButtonShowsItsOwnImageForBothStatesUntilAnOnImageIsSet) {
  auto sides = Make<TCPropBoolean>("sides#0");
  // The image given at creation becomes the picture of the off state, while the on state starts
  // without one.
  EXPECT_EQ(sides->OffImage, "sides#0");
  EXPECT_EQ(sides->OnImage, "");
  EXPECT_EQ(sides->ButtonImage(), "sides#0");
  sides->SetValue(true);
  // With OnImage empty, the true state falls back to OffImage.
  EXPECT_EQ(sides->ButtonImage(), "sides#0");
  sides->OnImage = "sides#1";
  EXPECT_EQ(sides->ButtonImage(), "sides#1");
  sides->SetValue(false);
  EXPECT_EQ(sides->ButtonImage(), "sides#0");

  auto plain = Make<TCPropBoolean>();
  // Without an image at creation, the property uses "types\ok", and the button shows it too.
  EXPECT_EQ(plain->Image, "types\\ok");
  EXPECT_EQ(plain->ButtonImage(), "types\\ok");
  // With both state images empty, a last fallback remains, the same for true and false.
  plain->OffImage.clear();
  EXPECT_EQ(plain->ButtonImage(), "res>ok");
  plain->SetValue(true);
  EXPECT_EQ(plain->ButtonImage(), "res>ok");
}

// Counts the values shown.
class TCountingEditor : public TListPropEditor {
  KX_CLASS(TCountingEditor, TListPropEditor)
 public:
  int shown = 0;
  // Replaces the display entirely, so the count rises without any control having to exist.
  void ShowValue() override { ++shown; }
};

TEST(StdPropsTest, SettingTheHeldValueRefreshesNoEditorButAnImageAlwaysRefreshes) {
  struct TCase {
    const char* name;
    TComPropCustom* prop;
    // The first call sets the value already held and the second a different one; the loop runs
    // them in that order on one attached editor.
    std::function<void()> same, other;
  };
  auto text = Make<TCPropString>();
  auto align = Make<TCPropTextAlign>();
  auto boolean = Make<TCPropBoolean>();
  auto color = Make<TCPropColor>();
  auto style = Make<TCPropFrameStyle>();
  // Written straight to the field before an editor is attached. The different value used later is
  // "A", so the comparison must respect case.
  text->Value = "a";
  std::vector<TCase> cases = {
      {"string", text.get(), [&] { text->SetValue("a"); }, [&] { text->SetValue("A"); }},
      {"align", align.get(), [&] { align->SetValue(0); }, [&] { align->SetValue(9); }},
      {"boolean", boolean.get(), [&] { boolean->SetValue(false); }, [&] { boolean->SetValue(true); }},
      {"colour", color.get(), [&] { color->SetValue(0); }, [&] { color->SetValue(1); }},
      {"frame", style.get(), [&] { style->SetFrameStyle(0); }, [&] { style->SetFrameStyle(fsRaised); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own editor. Attaching it does not show a value by itself, or the count
    // would not be 0 after the first call.
    TCountingEditor editor;
    c.prop->AttachEditor(editor);
    c.same();
    EXPECT_EQ(editor.shown, 0);
    c.other();
    EXPECT_EQ(editor.shown, 1);
  }
  auto image = Make<TCPropImage>();
  TCountingEditor editor;
  image->AttachEditor(editor);
  // Setting null over null refreshes both times, since the image setter does not compare with the
  // held value.
  image->SetValue(nullptr);
  image->SetValue(nullptr);
  EXPECT_EQ(editor.shown, 2);
}

}  // namespace std_props_test
}  // namespace kx::testing
