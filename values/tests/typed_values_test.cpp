/*
 * Checks that typed values and atoms survive being written to a cell and rebuilt from it, and that
 * damaged or unknown cells are refused without changing the value being loaded. Three small value
 * classes serve as registry entries: one with data, one without, and one that shares an id. The
 * fixture fills the process-wide registries once, before the first test body runs. Expected bytes
 * are given in hex, which pins the stored form as well as the round trip. The last test feeds
 * pseudo-random payloads through the same atom functions.
 */
#include "values/typed_values.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <mutex>

#include "foundation/text.h"
#include "values/date_atoms.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::MessageOf;

// A value with a variable payload: a 32-bit length and the characters.
class TTestText : public TCustomValue {
  KX_CLASS(TTestText, TCustomValue)

 public:
  static const TValueClass Class;
  TTestText() = default;
  explicit TTestText(std::string t) : text(std::move(t)) {}
  const TValueClass& ValueClass() const override { return Class; }
  std::string GetText() const override { return text; }
  bool IsEmpty() const override { return text.empty(); }
  // The cast relies on IsEqual having compared the class descriptors first; a direct call must
  // pass a TTestText.
  bool IsEqualData(const TCustomValue& o) const override { return text == static_cast<const TTestText&>(o).text; }
  // Must equal what SaveData writes, because SaveToCell sizes the cell from it: for "abc" that is
  // 4 + 3 = 7, and the class id makes the payload 8.
  int32_t GetDataSize() const override { return 4 + static_cast<int32_t>(text.size()); }
  void SaveData(TValueDataWriter& w) const override {
    w.WriteValue(static_cast<uint32_t>(text.size()));
    w.Write(text.data(), text.size());
  }
  // The length word is checked against the bytes left before it sizes the buffer, so a damaged
  // cell cannot ask for a huge string. The characters go into a local first and reach text only
  // after a complete read.
  void LoadData(TValueDataReader& r) override {
    const uint32_t n = r.ReadValue<uint32_t>();
    std::string t(n <= r.Remaining() ? n : 0, '\0');
    if (n > r.Remaining()) RaiseKxError(kDataSizeMismatch);
    r.Read(t.data(), n);
    text = std::move(t);
  }
  void Assign(const TCustomValue& s) override { text = static_cast<const TTestText&>(s).text; }
  std::string text;
};
const TValueClass TTestText::Class{"TTestText", 201, &NewValueOf<TTestText>};

// A value without data.
class TTestMark : public TCustomValue {
  KX_CLASS(TTestMark, TCustomValue)

 public:
  static const TValueClass Class;
  const TValueClass& ValueClass() const override { return Class; }
  void SaveData(TValueDataWriter&) const override {}
  void LoadData(TValueDataReader&) override {}
  void Assign(const TCustomValue&) override {}
};
const TValueClass TTestMark::Class{"TTestMark", 202, &NewValueOf<TTestMark>};

// A second class answering to id 201, registered after TTestText.
class TTestTwin : public TTestMark {
  KX_CLASS(TTestTwin, TTestMark)

 public:
  // A separate descriptor with the same id: a lookup by id cannot tell the twin from TTestText,
  // while a comparison by descriptor address can.
  static const TValueClass Class;
  const TValueClass& ValueClass() const override { return Class; }
};
const TValueClass TTestTwin::Class{"TTestTwin", 201, &NewValueOf<TTestTwin>};

// RegisterValueClasses appends without looking for duplicates, so the flag keeps repeated calls
// from growing the list. TTestText must stand before TTestTwin in the array, since the lookup for
// id 201 returns the earlier one.
void RegisterOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TValueClass* classes[] = {&TTestText::Class, &TTestMark::Class, &TTestTwin::Class};
    RegisterValueClasses(classes);
    RegisterAtomCellClasses();
  });
}

class TypedValues : public ::testing::Test {
 protected:
  void SetUp() override { RegisterOnce(); }
};

TEST_F(TypedValues, ValueCellRoundTripsThroughTheRegistry) {
  TTestText v("abc");
  TCellPtr cell(TCustomValue::SaveToCell(&v));
  ASSERT_TRUE(cell);
  EXPECT_EQ(GetCellType(cell.get()), CELL_ROUTE);
  // 12-byte cell: header (size 12, type 10), class id 0xC9, length 3, "abc"
  EXPECT_EQ(CellToHex(cell.get()), "0c00000ac903000000616263");
  // Here the class is found from the id byte 0xC9 (201) alone; CreateFromCell further down is told
  // the class by its caller and needs no registry lookup.
  auto back = CreateCustomValueFromCell(cell.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ClassName(), "TTestText");
  EXPECT_TRUE(TCustomValue::IsEqual(back.get(), &v));
  auto typed = TCustomValue::CreateFromCell<TTestText>(cell.get());
  EXPECT_EQ(typed->text, "abc");
}

TEST_F(TypedValues, NilAndEmptyForms) {
  EXPECT_EQ(TCustomValue::SaveToCell(nullptr), nullptr);
  EXPECT_EQ(CreateCustomValueFromCell(nullptr), nullptr);
  EXPECT_EQ(TCustomValue::ToText(nullptr), "[nil]");
  EXPECT_TRUE(TCustomValue::IsNilOrEmpty(nullptr));
  EXPECT_EQ(TCustomValue::Clone(nullptr), nullptr);
  TTestMark mark;
  EXPECT_EQ(TCustomValue::ToText(&mark), "TTestMark");
  TCellPtr cell(TCustomValue::SaveToCell(&mark));
  EXPECT_EQ(GetCellDataSize(cell.get()), 1u);  // just the class id
  EXPECT_EQ(GetCellData(cell.get())[0], 202);
  EXPECT_EQ(CreateCustomValueFromCell(cell.get())->ClassName(), "TTestMark");
  TTestText v("x");
  TCustomValue::LoadFromCell(v, nullptr);
  EXPECT_EQ(v.text, "x");
}

TEST_F(TypedValues, EqualityAndClone) {
  TTestText a("q"), b("q"), c("r");
  TTestMark m;
  EXPECT_TRUE(TCustomValue::IsEqual(nullptr, nullptr));
  EXPECT_FALSE(TCustomValue::IsEqual(&a, nullptr));
  EXPECT_TRUE(TCustomValue::IsEqual(&a, &b));
  EXPECT_FALSE(TCustomValue::IsEqual(&a, &c));
  // The descriptors differ, so IsEqual answers before IsEqualData would cast the mark to
  // TTestText.
  EXPECT_FALSE(TCustomValue::IsEqual(&a, &m));
  auto copy = TCustomValue::Clone(&a);
  EXPECT_TRUE(copy->Is<TTestText>());
  EXPECT_TRUE(TCustomValue::IsEqual(copy.get(), &a));
}

TEST_F(TypedValues, CellOfAnotherClassIsRefusedAndTheValueKept) {
  TTestMark mark;
  TCellPtr cell(TCustomValue::SaveToCell(&mark));
  TTestText v("keep");
  EXPECT_EQ(MessageOf([&] { TCustomValue::LoadFromCell(v, cell.get()); }), "Несовпадение типов"_cp);
  EXPECT_EQ(v.text, "keep");
  // With no payload there is no id byte to compare; the size test comes first and raises the same
  // error.
  TCellPtr empty(CreateCell(CELL_ROUTE, nullptr, 0));
  EXPECT_EQ(MessageOf([&] { TCustomValue::LoadFromCell(v, empty.get()); }), "Несовпадение типов"_cp);
}

TEST_F(TypedValues, DamagedValueCellLeavesTheValueAsItWas) {
  TTestText src("abcdef");
  TCellPtr cell(TCustomValue::SaveToCell(&src));
  // The full payload is 1 + 4 + 6 = 11 bytes. After the cut the length word still says 6 but
  // nothing remains, so LoadData raises while filling the temporary value.
  ResizeCell(*reinterpret_cast<PCell*>(&cell), 5);  // id, length, 0 of 6 characters
  TTestText v("keep");
  EXPECT_EQ(MessageOf([&] { TCustomValue::LoadFromCell(v, cell.get()); }), "Несовпадение размера данных"_cp);
  EXPECT_EQ(v.text, "keep");
  // Id 201 is registered, so the class is found and the failure comes from the reader: it wants 4
  // bytes for the length and has 1.
  TCellPtr tiny(CreateCell(CELL_ROUTE, "\xC9\x01", 2));  // id and a cut length word
  EXPECT_THROW(CreateCustomValueFromCell(tiny.get()), EKxException);
}

TEST_F(TypedValues, UnknownClassIdRaisesATypedValueError) {
  TCellPtr cell(CreateCell(CELL_ROUTE, "\x07", 1));
  EXPECT_EQ(FindValueClassOfCell(cell.get()), nullptr);
  EXPECT_THROW(CreateCustomValueFromCell(cell.get()), ETypedValueError);
  EXPECT_EQ(MessageOf([&] { CreateCustomValueFromCell(cell.get()); }), "Класс значения с кодом 7 не зарегистрирован"_cp);
  TCellPtr empty(CreateCell(CELL_ROUTE, nullptr, 0));
  EXPECT_THROW(CreateCustomValueFromCell(empty.get()), ETypedValueError);
}

// Counts the live test values so that the list's freeing shows.
TEST_F(TypedValues, ValueListOwnsItsValues) {
  // Static because the member functions of a local class cannot use automatic variables of the
  // enclosing function.
  static int alive = 0;
  struct TCounted : TTestText {
    TCounted() { ++alive; }
    ~TCounted() override { --alive; }
  };
  std::unique_ptr<TObject> kept;
  {
    TValueList list;
    list.AddValue(std::make_unique<TCounted>());
    list.AddValue(std::make_unique<TCounted>());
    EXPECT_EQ(alive, 2);
    EXPECT_TRUE(list.GetItem(1)->Is<TTestText>());
    list.Delete(0);
    EXPECT_EQ(alive, 1);
    // Extraction hands the value over without freeing it, so the count stays at 1 and kept becomes
    // the owner.
    kept.reset(static_cast<TObject*>(list.ExtractAt(0)));
    EXPECT_EQ(alive, 1);
    // Brings the count to 2; when the block ends the list frees this one, which leaves 1.
    list.AddValue(std::make_unique<TCounted>());
  }
  EXPECT_EQ(alive, 1);  // the extracted one is still ours
}

TEST_F(TypedValues, FirstRegisteredClassWinsForASharedId) {
  EXPECT_EQ(FindValueClass(201), &TTestText::Class);
  EXPECT_EQ(FindValueClass(202), &TTestMark::Class);
  EXPECT_EQ(FindValueClass(203), nullptr);
}

TEST_F(TypedValues, AtomTableCodes) {
  struct Case {
    const TAtomClass* c;
    int32_t code;
  } cases[] = {{&TAtomLogic::Class, 1},  {&TAtomDayOfWeek::Class, 2}, {&TAtomMonthOfYear::Class, 3},
               {&TAtomString::Class, 4}, {&TAtomFloat::Class, 5},     {&TAtomDate::Class, 6},
               {&TAtomTime::Class, 7},   {&TAtomEvent::Class, -1},    {&TAtomRange::Class, -1},
               {&TAtomPath::Class, 8},
               {&TAtomDataAddr::Class, 9}, {&TAtomExternal::Class, 10}, {&TAtomChar::Class, -1},
               {&TAtomOperation::Class, -1}, {&TAtomIndex::Class, -1}, {&TAtomObjectRef::Class, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetAtomValueClassCode(*c.c), c.code) << c.c->Name;
    // Classes expected at -1 have no slot in the table, so only the positive codes can be looked
    // up in the other direction.
    if (c.code > 0) {
      EXPECT_EQ(GetAtomValueClass(c.code), c.c);
    }
  }
  // Slot 0 exists but was never filled, -1 is rejected by its sign and 1000 lies past the last
  // slot; all three read as null.
  EXPECT_EQ(GetAtomValueClass(0), nullptr);
  EXPECT_EQ(GetAtomValueClass(-1), nullptr);
  EXPECT_EQ(GetAtomValueClass(1000), nullptr);
}

TEST_F(TypedValues, SecondRegistrationAtACodeIsRefused) {
  EXPECT_EQ(MessageOf([] { RegisterAtomValueClass(TAtomIndex::Class, 4); }),
            "Класс уже зарегистрирован под переданной константой"_cp);
  EXPECT_EQ(GetAtomValueClass(4), &TAtomString::Class);
  EXPECT_THROW(RegisterAtomValueClass(TAtomIndex::Class, -3), ETypedValueError);
  // Without the once flag inside, this call would raise, because code 1 is already taken.
  RegisterAtomCellClasses();  // the unit's start-up may run again without harm
  EXPECT_EQ(GetAtomValueClass(1), &TAtomLogic::Class);
}

TEST_F(TypedValues, AtomCellsRoundTrip) {
  TAtomString s("Привет"_cp);
  TAtomFloat f(2.5L);
  auto addr = TAtomDataAddr::CreateForObject(100);
  addr->Add(5, 0);
  TAtomLogic l(true);
  TAtomDate d(738949);
  TAtomTime t(26100);
  const TAtomValue* atoms[] = {&s, &f, addr.get(), &l, &d, &t};
  for (const TAtomValue* a : atoms) {
    TCellPtr cell(WriteAtomValueToRecord(a));
    EXPECT_EQ(GetCellType(cell.get()), CELL_NONE);
    EXPECT_EQ(GetCellDataSize(cell.get()), 4u + static_cast<uint32_t>(a->DataSize()));
    auto back = CreateAtomValueFromRecord(cell.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(&back->AtomClass(), &a->AtomClass());
    EXPECT_TRUE(back->IsEqual(a)) << a->ClassName();
    EXPECT_FALSE(back->IsEmpty());
  }
  TCellPtr cell(WriteAtomValueToRecord(&f));
  // Read in order: total size 18 and type 0, code 5, then ten bytes of extended-precision 2.5.
  // That is 1.25 times 2 to the power 1, giving the mantissa 0xA000000000000000 and the exponent
  // word 16383 + 1 = 0x4000, both low byte first.
  EXPECT_EQ(CellToHex(cell.get()), "120000000500000000000000000000a00040");
}

TEST_F(TypedValues, EmptyAtomCellHoldsOnlyTheCode) {
  TAtomString empty;
  TCellPtr cell(WriteAtomValueToRecord(&empty));
  EXPECT_EQ(CellToHex(cell.get()), "0800000004000000");
  auto back = CreateAtomValueFromRecord(cell.get());
  EXPECT_EQ(&back->AtomClass(), &TAtomString::Class);
  EXPECT_TRUE(back->IsEmpty());
  EXPECT_EQ(WriteAtomValueToRecord(nullptr), nullptr);
  EXPECT_EQ(CreateAtomValueFromRecord(nullptr), nullptr);
}

TEST_F(TypedValues, AtomsWithoutACodeAreWrittenWithMinusOne) {
  TAtomIndex i(7);
  TCellPtr cell(WriteAtomValueToRecord(&i));
  // TAtomIndex is not in the table, so its code is -1, stored as ffffffff; the value 7 follows.
  EXPECT_EQ(CellToHex(cell.get()), "0c000000ffffffff07000000");
  EXPECT_EQ(MessageOf([&] { CreateAtomValueFromRecord(cell.get()); }), "Класс атома с кодом -1 не зарегистрирован"_cp);
  TAtomIndex j;
  LoadAtomValueFromRecord(j, cell.get());  // the code is ignored
  EXPECT_EQ(j.GetValue(), 7);
}

TEST_F(TypedValues, BadAtomCellsRaiseTypedValueErrors) {
  // The table has slots 0 to 10 and slot 0 is empty, so 0 finds no class, 11 and 6000 lie past the
  // end, and the negative codes are refused by sign.
  for (int32_t code : {0, -1, 11, 6000, -7}) {
    TCellPtr cell(CreateCell(CELL_NONE, &code, 4));
    EXPECT_THROW(CreateAtomValueFromRecord(cell.get()), ETypedValueError) << code;
  }
  TCellPtr shortCell(CreateCell(CELL_NONE, "\x04\x00", 2));
  EXPECT_EQ(MessageOf([&] { CreateAtomValueFromRecord(shortCell.get()); }), "Ячейка атома короче кода класса"_cp);
  TAtomString s("keep");
  EXPECT_THROW(LoadAtomValueFromRecord(s, shortCell.get()), ETypedValueError);
  EXPECT_EQ(s.GetValue(), "keep");
  // A float cell with a cut value: the float refuses the size and keeps its value.
  const uint8_t cut[] = {5, 0, 0, 0, 1, 2, 3};
  // Code 5 selects the float class, but only 3 bytes of value follow it. The error comes from the
  // atom's own size check, not from the cell functions.
  TCellPtr badFloat(CreateCell(CELL_NONE, cut, sizeof cut));
  EXPECT_EQ(MessageOf([&] { CreateAtomValueFromRecord(badFloat.get()); }), "передан некорректный размер данных"_cp);
  TAtomFloat f(1.5L);
  EXPECT_THROW(LoadAtomValueFromRecord(f, badFloat.get()), EKxException);
  EXPECT_EQ(f.GetValue(), 1.5L);
  EXPECT_FALSE(f.IsEmpty());
}

TEST_F(TypedValues, RangeFromRecordGoesThroughTheEngineSeam) {
  const TAttr* attribute = reinterpret_cast<const TAttr*>(&attribute);  // any address: the seam below ignores it
  EXPECT_THROW(CreateRangeFromRecord(*attribute, nullptr), EKxException);  // no engine yet
  TScopedCreateAttrEmptyValue strings(
      [](const TAttr&) -> std::unique_ptr<TAtomValue> { return std::make_unique<TAtomString>(); });
  TAtomString s("abc");
  TCellPtr cell(WriteAtomValueToRecord(&s));
  // The installed function decides the atom's class; the code 4 in the cell is skipped.
  auto atom = CreateRangeFromRecord(*attribute, cell.get());
  EXPECT_EQ(atom->GetText(), "abc");
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Random atom cells of every code and many sizes: each is either read or refused with an
// EKxException; reading, describing and writing back never touch memory outside the cell (run the
// sanitizer build to see that).
TEST_F(TypedValues, RandomAtomCellsAreReadOrRefusedCleanly) {
  // The fixed seed gives the same cells on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential step that wraps modulo 2 to the power 32. The loop takes the top byte,
  // since the low bits of such a generator repeat after short periods.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  int read = 0, refused = 0;
  // The codes -1, 0 and 11 have no class and are refused at any size, while 1 to 10 reach the
  // atoms' own checks. With 41 sizes and 4 rounds that makes 13 * 41 * 4 = 2132 cells.
  for (int32_t code = -1; code <= 11; ++code)
    for (uint32_t size = 0; size <= 40; ++size)
      for (int round = 0; round < 4; ++round) {
        std::string payload(4 + size, '\0');
        std::memcpy(payload.data(), &code, 4);
        for (uint32_t i = 4; i < payload.size(); ++i) payload[i] = static_cast<char>(next() >> 24);
        TCellPtr cell(CreateCell(CELL_NONE, payload.data(), payload.size()));
        // Only EKxException counts as a refusal; another exception type would escape and fail the
        // test. A cell is counted as read once the atom exists, even if a later step raises.
        try {
          auto atom = CreateAtomValueFromRecord(cell.get());
          ++read;
          TAtomValue::GetDescription(atom.get(), false);
          TCellPtr again(WriteAtomValueToRecord(atom.get()));
          EXPECT_LE(GetCellDataSize(again.get()), GetCellDataSize(cell.get())) << code << " " << size;
          auto copy = TAtomValue::Clone(atom.get());
          // Sizes must match before the memcmp, which would otherwise read past the shorter
          // buffer.
          ASSERT_EQ(copy->DataSize(), atom->DataSize());
          if (atom->DataSize() > 0) {
            EXPECT_EQ(std::memcmp(copy->DataPtr(), atom->DataPtr(), static_cast<size_t>(atom->DataSize())), 0)
                << code << " " << size;
          }
        } catch (const EKxException&) {
          ++refused;
        }
      }
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace kx
