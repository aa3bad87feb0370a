/*
 * Checks how script values are turned into a byte cell and back, down to the exact bytes. Values
 * are built with small helpers, written with ScriptValueToCell and read with CellToScriptValue;
 * hand-made byte strings go into the reader alone to show which damaged streams it refuses. Atoms
 * travel by class code, so the fixture registers the atom cell classes before each test. Writer
 * and reader both refuse lists nested beyond kMaxScriptValueDepth.
 */
#include "script/value_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_test_support.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx {
namespace {

using testing::Cp;

class ValueStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAtomCellClasses(); }
};

TValue* Atom(std::unique_ptr<TAtomValue> atom) { return new TValueAtom(std::move(atom)); }

// Takes over the pointers it is given; nullptr stands for a nil item.
TValueListSimple* NewList(std::initializer_list<TValue*> items) {
  auto* list = new TValueListSimple();
  for (TValue* item : items) list->Add(item);
  return list;
}

std::string Payload(const TCell* cell) {
  return std::string(reinterpret_cast<const char*>(GetCellData(cell)), GetCellDataSize(cell));
}

TCellPtr RawCell(const std::string& bytes) { return TCellPtr(CreateCell(CELL_NONE, bytes.data(), bytes.size())); }

// An empty result means that the bytes were read without an error; a value that was read is
// released at once.
std::string ReadError(const std::string& bytes) {
  TCellPtr cell(RawCell(bytes));
  try {
    TValueRef value(CellToScriptValue(cell.get()));
  } catch (const Exception& e) {
    return e.Message;
  }
  return {};
}

TEST_F(ValueStreamTest, AListOfAnAtomNilAndAnEmptyListIsPinned) {
  TValueRef list(NewList({Atom(std::make_unique<TAtomString>("ab")), nullptr, NewList({})}));
  TCellPtr cell(ScriptValueToCell(list.get()));
  EXPECT_EQ(GetCellType(cell.get()), CELL_NONE);
  // The length is passed because the bytes contain zeros, at which a plain literal would end. The
  // inner cell has 10 bytes: 4 of header, 4 of class code and the 2 letters. The sum at the end
  // follows the pieces in order and gives 26 bytes.
  const std::string expected("\x02"                 // list
                             "\x03\x00\x00\x00"     // count 3
                             "\x01"                 // atom
                             "\x0A\x00\x00\x00"     // cell of 10 bytes
                             "\x0A\x00\x00\x00"     // its header: 10 bytes, type 0
                             "\x04\x00\x00\x00"     // atom class code 4: string
                             "ab"                   // the atom's data
                             "\x00"                 // nothing
                             "\x02"                 // list
                             "\x00\x00\x00\x00",    // count 0
                             1 + 4 + 1 + 4 + 10 + 1 + 1 + 4);
  EXPECT_EQ(Payload(cell.get()), expected);

  TValueRef back(CellToScriptValue(cell.get()));
  EXPECT_EQ(ValueText(back.get()), ValueText(list.get()));
  auto* items = dynamic_cast<TValueListSimple*>(back.get());
  ASSERT_NE(items, nullptr);
  EXPECT_FALSE(items->Constant);
  EXPECT_EQ(items->Item(1), nullptr);
  EXPECT_EQ(static_cast<TValueListSimple*>(items->Item(2))->GetCount(), 0);
}

TEST_F(ValueStreamTest, EveryAtomKindAndNestedListsRoundTrip) {
  TValueRef list(NewList({
      Atom(std::make_unique<TAtomLogic>(true)),
      Atom(std::make_unique<TAtomFloat>(-2.5L)),
      Atom(std::make_unique<TAtomString>(Cp("Привет"))),
      Atom(std::make_unique<TAtomString>("")),
      Atom(std::make_unique<TAtomDate>(738000)),
      Atom(std::make_unique<TAtomTime>(3661)),
      Atom(std::make_unique<TAtomDayOfWeek>(uint8_t{2})),
      Atom(std::make_unique<TAtomMonthOfYear>(uint8_t{11})),
      NewList({NewList({Atom(std::make_unique<TAtomFloat>(1)), nullptr}), NewList({})}),
  }));
  TCellPtr cell(ScriptValueToCell(list.get()));
  TValueRef back(CellToScriptValue(cell.get()));
  EXPECT_EQ(ValueText(back.get()), ValueText(list.get()));
  // Equal text alone could hide a changed atom class, so the value read back is written again and
  // has to give the same cell.
  TCellPtr again(ScriptValueToCell(back.get()));
  EXPECT_TRUE(CellsEqual(again.get(), cell.get()));

  TValueRef nothing(CellToScriptValue(TCellPtr(ScriptValueToCell(nullptr)).get()));
  EXPECT_EQ(nothing.get(), nullptr);
}

TEST_F(ValueStreamTest, OnlyAtomsAndListsAreWritten) {
  TValueRef call(new TValueFunction("ADD"));
  try {
    TCellPtr cell(ScriptValueToCell(call.get()));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, kUnknownValueToStreamText);
  }
  // An atom class without a code in the atom cell table (the event) cannot travel.
  TValueRef event(Atom(std::make_unique<TAtomEvent>(int64_t{1})));
  EXPECT_THROW(TCellPtr(ScriptValueToCell(event.get())), Exception);
  // An atomic value without an atom travels as nothing.
  TValueRef empty(new TValueAtom(nullptr));
  TCellPtr nothing(ScriptValueToCell(empty.get()));
  EXPECT_EQ(Payload(nothing.get()), std::string(1, '\0'));
  // Lists deeper than the reader takes are refused by the writer as well.
  TValueRef deep(NewList({}));
  // One list to begin with and kMaxScriptValueDepth more around it make one level too many. The
  // inner list is released into the new one before reset stores the outer.
  for (int i = 0; i < kMaxScriptValueDepth; ++i) deep.reset(NewList({deep.release()}));
  EXPECT_THROW(TCellPtr(ScriptValueToCell(deep.get())), Exception);
}

TEST_F(ValueStreamTest, DamagedStreamsAreRefusedCleanly) {
  struct Case {
    std::string bytes;
    std::string message;  // empty: any error
  };
  // The literal is split before "ab" because a and b are hexadecimal digits and would be read as
  // part of the \x00 escape.
  const std::string atomCell("\x0A\x00\x00\x00\x04\x00\x00\x00" "ab", 10);
  std::string tooDeep;
  // Each round opens a list of one item, kMaxScriptValueDepth + 1 levels in all; the zero byte
  // added after the loop is the innermost item, nothing.
  for (int i = 0; i <= kMaxScriptValueDepth; ++i) tooDeep += std::string("\x02\x01\x00\x00\x00", 5);
  tooDeep += '\0';
  // Lengths and counts are little-endian: 00 00 01 00 asks for 65536 items with one byte left. The
  // cut atom promises 10 bytes and has 6. In the last atom case the top byte of the header holds
  // type 8 instead of 0.
  const Case cases[] = {
      {std::string("\x07", 1), std::string(kUnknownStreamValueText)},
      {std::string("\x01\x00\x00\x00\x00", 5), std::string(kStreamAtomWithoutCellText)},
      {std::string("\x02\xFF\xFF\xFF\xFF", 5), std::string(kStreamBadLength)},  // negative count
      {std::string("\x02\x00\x00\x01\x00\x00", 6), std::string(kStreamBadLength)},  // count beyond the bytes
      {std::string("\x02\x02\x00\x00\x00\x00", 6), ""},  // the second item is missing
      {std::string("\x02\x02\x00\x00\x00\x00\x09", 7), std::string(kUnknownStreamValueText)},  // the second is bad
      {std::string("\x01\x0A\x00\x00\x00", 5) + atomCell.substr(0, 6), std::string(kStreamBadLength)},
      // An atom class code no class answers to, and an atom cell of another cell type.
      {std::string("\x01\x0A\x00\x00\x00\x0A\x00\x00\x00\x63\x00\x00\x00" "ab", 15), ""},
      {std::string("\x01\x0A\x00\x00\x00\x0A\x00\x00\x08\x04\x00\x00\x00" "ab", 15), std::string(kStreamBadAtomText)},
      {tooDeep, std::string(kStreamTooDeepText)},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string error = ReadError(c.bytes);
    EXPECT_FALSE(error.empty()) << CellToHex(RawCell(c.bytes).get());
    if (!c.message.empty()) {
      EXPECT_TRUE(error.starts_with(c.message)) << error;
    }
  }
}

}  // namespace
}  // namespace kx
