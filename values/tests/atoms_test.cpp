/*
 * Pins down how atoms compare, copy, read and write text, take raw data and list their values. The
 * tests work through the public calls, and MessageOf returns the text of whatever the given
 * function raises, so error wordings are part of what is fixed here. Where an operation is
 * refused, the tests often read the atom again to show that its old value survived. Emptiness is
 * checked apart from the value, because an empty atom also reads as zero.
 */
#include "values/atoms.h"

#include <gtest/gtest.h>

#include "platform/tests/error_text.h"

#include <cstring>

#include "foundation/conversion.h"
#include "foundation/text.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"
#include "values/path_atoms.h"

namespace kx {
namespace {

using testing::MessageOf;

TEST(AtomCompare, AbsentAtomsOrderBeforePresentOnes) {
  TAtomFloat one(1);
  // Compare answers 0 for less, 1 for equal and 2 for greater, not a signed number.
  // CompareResultToInt turns these into -1, 0 and 1, and an unknown code such as 7 into 0. Two
  // absent atoms are equal.
  EXPECT_EQ(TAtomValue::Compare(nullptr, nullptr), 1);
  EXPECT_EQ(TAtomValue::Compare(nullptr, &one), 0);
  EXPECT_EQ(TAtomValue::Compare(&one, nullptr), 2);
  TAtomFloat two(2);
  EXPECT_EQ(TAtomValue::Compare(&one, &two), 0);
  EXPECT_EQ(TAtomValue::Compare(&two, &one), 2);
  EXPECT_EQ(CompareResultToInt(0), -1);
  EXPECT_EQ(CompareResultToInt(1), 0);
  EXPECT_EQ(CompareResultToInt(2), 1);
  EXPECT_EQ(CompareResultToInt(7), 0);
}

TEST(AtomCompare, DifferentClassesRaiseTheTypeMismatch) {
  TAtomFloat f(1);
  TAtomString s("1");
  // The message names the left or receiving atom first, so Assign on the string atom reports
  // TAtomString before TAtomFloat.
  EXPECT_EQ(MessageOf([&] { TAtomValue::Compare(&f, &s); }), "Ошибка атомарных типов: TAtomFloat и TAtomString"_cp);
  EXPECT_EQ(MessageOf([&] { f.IsEqual(&s); }), "Ошибка атомарных типов: TAtomFloat и TAtomString"_cp);
  EXPECT_EQ(MessageOf([&] { s.Assign(f); }), "Ошибка атомарных типов: TAtomString и TAtomFloat"_cp);
  // The refused Assign must leave the target as it was.
  EXPECT_EQ(s.GetValue(), "1");
  // With false as the last argument a mismatch is answered, not raised. An absent atom is no
  // mismatch, even with true.
  EXPECT_FALSE(TAtomValue::CheckSameClass(&f, &s, false));
  EXPECT_TRUE(TAtomValue::CheckSameClass(&f, nullptr, true));
}

TEST(AtomCompare, OperationsAnswerFromTheComparison) {
  TAtomIndex a(3), b(5);
  // The three flags are the expected answers for 3 against 5, 3 against itself, and 5 against 3,
  // in that order.
  struct Case {
    TOperation op;
    bool less, equal, greater;
  } cases[] = {{coEqual, false, true, false},   {coNotEqual, true, false, true}, {coMore, false, false, true},
               {coMoreEqual, false, true, true}, {coLess, true, false, false},   {coLessEqual, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(OperationName(c.op));
    EXPECT_EQ(TAtomValue::CompareWithOperation(&a, c.op, &b), c.less);
    EXPECT_EQ(TAtomValue::CompareWithOperation(&a, c.op, &a), c.equal);
    EXPECT_EQ(TAtomValue::CompareWithOperation(&b, c.op, &a), c.greater);
  }
  // Operations that do not compare raise instead of answering false; coInside is one of them
  // despite its prefix.
  for (TOperation op : {doTransfer, doAdd, coInside})
    EXPECT_EQ(MessageOf([&] { TAtomValue::CompareWithOperation(&a, op, &b); }),
              "CASE OUT OF RANGE: case Operation of: out of range");
}

TEST(AtomBase, NewAtomIsEmptyAndDescribesItselfAsNil) {
  // An atom made through its class descriptor starts empty, yet its value reads as 0. Its data
  // pointer is null and its size 0, so callers can tell it from a filled zero.
  auto f = TAtomFloat::Class.Create();
  EXPECT_TRUE(f->IsEmpty());
  EXPECT_EQ(f->AsFloat(), 0);
  EXPECT_EQ(TAtomValue::GetDescription(f.get(), false), "TAtomFloat: NIL");
  EXPECT_EQ(TAtomValue::GetDescription(f.get(), true), "NIL");
  EXPECT_EQ(TAtomValue::GetDescription(nullptr, false), "nil");
  EXPECT_EQ(TAtomValue::GetDataPtr(f.get()), nullptr);
  EXPECT_EQ(TAtomValue::GetDataSize(f.get()), 0);
  EXPECT_TRUE(TAtomValue::IsEmptyOrZero(f.get()));
  TAtomFloat g(2.5L);
  EXPECT_EQ(TAtomValue::GetDescription(&g, false), "TAtomFloat: 2,5");
  // A filled float reports 10 bytes, the one size that SetData accepts in the raw data test below.
  EXPECT_EQ(TAtomValue::GetDataSize(&g), 10);
}

TEST(AtomBase, SetDataDecidesEmptinessByThePointer) {
  TAtomIndex a(7);
  const int32_t v = 9;
  a.SetData(&v, 0);  // size 0 counts as no data
  EXPECT_TRUE(a.IsEmpty());
  // Losing the data also resets the value to 0, so no stale 7 is left behind the empty flag.
  EXPECT_EQ(a.GetValue(), 0);
  a.SetData(&v, 4);
  EXPECT_FALSE(a.IsEmpty());
  EXPECT_EQ(a.GetValue(), 9);
  TAtomValue::Clear(&a);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetValue(), 0);
  // Clearing an absent atom is allowed and does nothing.
  TAtomValue::Clear(nullptr);
  auto made = TAtomValue::CreateWithData(TAtomIndex::Class, &v, 4);
  EXPECT_EQ(static_cast<TAtomIndex&>(*made).GetValue(), 9);
}

TEST(AtomBase, CloneAndAssignKeepDataAndEmptiness) {
  TAtomString s("abc");
  auto c = TAtomValue::Clone(&s);
  EXPECT_EQ(&c->AtomClass(), &TAtomString::Class);
  EXPECT_TRUE(c->IsEqual(&s));
  EXPECT_FALSE(c->IsEmpty());
  TAtomString empty;
  // Assign carries emptiness over as well as data: the filled clone becomes empty and its text is
  // gone.
  c->Assign(empty);
  EXPECT_TRUE(c->IsEmpty());
  EXPECT_EQ(c->GetText(), "");
  // Cloning an absent atom gives a null result, so the caller must be ready for one.
  EXPECT_EQ(TAtomValue::Clone(nullptr), nullptr);
  TAtomFloat e;
  auto ce = TAtomValue::Clone(&e);
  EXPECT_TRUE(ce->IsEmpty());
}

TEST(AtomBase, AbstractClassCannotBeCreated) {
  // MessageOf returns "<nothing raised>" when the function finishes normally. The test therefore
  // asks for some error without fixing its wording.
  EXPECT_NE(MessageOf([] { TEnumAtom::Class.Create(); }), "<nothing raised>");
  EXPECT_TRUE(TAtomLogic::Class.InheritsFrom(TEnumAtom::Class));
  EXPECT_FALSE(TAtomString::Class.InheritsFrom(TEnumAtom::Class));
}

// The shared atom base sits between a class and its parent in C++ only: the reflected parent, the
// class name and the atom class descriptor are each class's own.
template <class T, class Parent>
void ExpectReflectedParent(const char* name) {
  // All calls share the same checks below, so the trace is what tells a reader which class failed.
  SCOPED_TRACE(name);
  // A class is described twice, by the reflected StaticClass and by the atom descriptor Class.
  // Both must name the same parent, and the first and last checks here cover one each.
  EXPECT_EQ(T::StaticClass().Parent(), &Parent::StaticClass());
  EXPECT_EQ(T::StaticClass().Name(), name);
  EXPECT_TRUE(T::StaticClass().InheritsFrom(TAtomValue::StaticClass()));
  // Checked on an object as well, since the virtual answers could still come from a base class
  // while the static ones are right. This needs a default constructor in T.
  T atom;
  EXPECT_EQ(&atom.ClassType(), &T::StaticClass());
  EXPECT_EQ(&atom.AtomClass(), &T::Class);
  EXPECT_EQ(T::Class.Parent, &Parent::Class);
}

TEST(AtomBase, ReflectionNamesTheRealParent) {
  ExpectReflectedParent<TAtomLogic, TEnumAtom>("TAtomLogic");
  ExpectReflectedParent<TAtomChar, TEnumAtom>("TAtomChar");
  ExpectReflectedParent<TAtomOperation, TEnumAtom>("TAtomOperation");
  ExpectReflectedParent<TAtomDayOfWeek, TEnumAtom>("TAtomDayOfWeek");
  ExpectReflectedParent<TAtomMonthOfYear, TEnumAtom>("TAtomMonthOfYear");
  ExpectReflectedParent<TAtomString, TAtomValue>("TAtomString");
  ExpectReflectedParent<TAtomFloat, TAtomValue>("TAtomFloat");
  ExpectReflectedParent<TAtomIndex, TAtomValue>("TAtomIndex");
  ExpectReflectedParent<TAtomDate, TAtomValue>("TAtomDate");
  ExpectReflectedParent<TAtomTime, TAtomValue>("TAtomTime");
  ExpectReflectedParent<TAtomEvent, TAtomValue>("TAtomEvent");
  ExpectReflectedParent<TAtomRange, TAtomValue>("TAtomRange");
  ExpectReflectedParent<TAtomPath, TAtomCustomPath>("TAtomPath");
  ExpectReflectedParent<TAtomDataAddr, TAtomCustomPath>("TAtomDataAddr");
  ExpectReflectedParent<TAtomExternal, TAtomValue>("TAtomExternal");
  ExpectReflectedParent<TAtomObjectRef, TAtomValue>("TAtomObjectRef");
  // CreateValue converts its argument to the class's value type.
  EXPECT_EQ(TAtomFloat::CreateValue(5)->GetValue(), 5.0L);
  EXPECT_EQ(TAtomString::CreateValue("ab")->GetValue(), "ab");
}

TEST(AtomBase, EventsAreRefusedByScalarKinds) {
  TAtomFloat f(1);
  TEventRec e{};
  // A float atom cannot hold an event, so the call raises and converts nothing.
  EXPECT_EQ(MessageOf([&] { f.SetAsEvent(e); }), "Значение не может принять значение-событие"_cp);
}

TEST(AtomFloat, NearlyEqualValuesAreEqual) {
  // In binary floating point 0.1 + 0.2 need not be exactly 0.3, so equality has a tolerance, and
  // Compare must use it too or the two would disagree. The limit lies between 5e-11 and 2e-10.
  // Equality does not carry along a chain: four steps of 5e-11 make 2e-10, which already differs.
  TAtomFloat a(0.1L + 0.2L), b(0.3L);
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_EQ(TAtomValue::Compare(&a, &b), 1);
  TAtomFloat c(0.3L + 2e-10L);
  EXPECT_EQ(TAtomValue::Compare(&b, &c), 0);
  EXPECT_EQ(TAtomValue::Compare(&c, &b), 2);
  EXPECT_TRUE(SameFloat(1, 1 + 5e-11L));
  EXPECT_FALSE(SameFloat(1, 1 + 2e-10L));
}

TEST(AtomFloat, TextsUseTheSystemDecimalSeparator) {
  // Tiny values of either sign and negative zero must all give "0", never "-0". Writing uses the
  // comma, while the reading table below accepts both the point and the comma.
  struct Case {
    long double x;
    const char* text;
  } cases[] = {{1.5L, "1,5"}, {2, "2"}, {0, "0"}, {-0.25L, "-0,25"}, {1234.5L, "1234,5"}, {1e-11L, "0"}, {-1e-11L, "0"}, {-0.0L, "0"},
               {0.1234567891L, "0,1234567891"}, {100, "100"},
               // Whole numbers, up to the 64-bit bound and past it.
               {-42, "-42"}, {1e18L, "1000000000000000000"}, {-9199999999999999999.0L, "-9199999999999999999"},
               {9223372036854775808.0L, "9223372036854775808"}, {1e20L, "100000000000000000000"}};
  for (const Case& c : cases) EXPECT_EQ(FloatToAtomText(c.x), c.text) << c.text;

  struct Read {
    const char* text;
    long double x;
  } reads[] = {{"3.5", 3.5L}, {"3,5", 3.5L}, {"-12", -12}, {" 7 ", 7}, {"1e3", 1000}, {"2,5E-1", 0.25L}};
  // These numbers have exact binary forms, so they can be compared without a tolerance.
  for (const Read& r : reads) EXPECT_EQ(AtomTextToFloat(r.text), r.x) << r.text;

  // The whole text must be a number. "12abc" fails here although the pattern in the next test
  // accepts it, and an empty text is an error, not zero.
  for (const char* bad : {"abc", "12abc", "1.2.3", "", "1,2,3", "-", "1e"})
    EXPECT_THROW(AtomTextToFloat(bad), EConvertError) << bad;
  EXPECT_EQ(MessageOf([] { AtomTextToFloat("x1"); }), "'x1' is not a valid floating point value");
}

TEST(AtomFloat, PatternMatchesOnlyAtTheStart) {
  // A digit at the start, with or without a minus, is enough to match. A leading blank is refused
  // here although AtomTextToFloat reads " 7 ", so neither test stands in for the other.
  for (const char* yes : {"1", "-1", "3.5", "3,5", "12abc", "1.2.2024", "7:15"}) EXPECT_TRUE(MatchesFloatPattern(yes)) << yes;
  for (const char* no : {"", "-", "abc", " 1", ".5", "+1"}) EXPECT_FALSE(MatchesFloatPattern(no)) << no;
  // CanParse follows the pattern, so its true does not promise that the text will read: "12abc"
  // still raises in AtomTextToFloat.
  EXPECT_TRUE(TAtomFloat::Class.CanParse("12abc"));
}

TEST(AtomFloat, RawDataOfAWrongSizeIsRefusedAndNothingChanges) {
  TAtomFloat f(4.5L);
  const char bytes[16] = {};
  // Sizes on both sides of 10 are refused before anything is stored. That includes 16, the storage
  // size of long double on common 64-bit x86 systems, so passing sizeof(long double) can fail.
  for (int32_t size : {1, 8, 9, 11, 16}) {
    EXPECT_EQ(MessageOf([&] { f.SetData(bytes, size); }), "передан некорректный размер данных"_cp) << size;
    EXPECT_EQ(f.GetValue(), 4.5L);
    EXPECT_FALSE(f.IsEmpty());
  }
  long double v = -3;
  f.SetData(&v, 10);
  EXPECT_EQ(f.GetValue(), -3);
  // A null pointer empties the atom even with a valid size; it is not an error.
  f.SetData(nullptr, 10);
  EXPECT_EQ(f.GetValue(), 0);
  EXPECT_TRUE(f.IsEmpty());
}

TEST(AtomFloat, FailedReadingKeepsTheValue) {
  TAtomFloat f(4.5L);
  // The text is converted before the value is stored, so a failure leaves 4.5 in place.
  EXPECT_THROW(f.SetText("four"), EConvertError);
  EXPECT_EQ(f.GetValue(), 4.5L);
  f.SetText("0.125");
  EXPECT_EQ(f.GetValue(), 0.125L);
}

TEST(AtomFloat, ExactnessRoundsFilledValuesOnly) {
  // 0.25 is exact in binary, a true half at one decimal. The expected "0,3" shows that halves do
  // not go to the even digit, which would give 0,2.
  TAtomFloat f(0.25L);
  f.ApplyExactness(1);
  EXPECT_EQ(f.GetText(), "0,3");
  TAtomFloat e;
  e.PutData(nullptr, 0);
  e.ApplyExactness(1);
  EXPECT_EQ(e.GetValue(), 0);
  // An absent atom reads as 0, but an atom of another class raises EInvalidCast, even an index
  // that holds a number.
  EXPECT_EQ(TAtomValue::GetFloatValue(&f), f.GetValue());
  EXPECT_EQ(TAtomValue::GetFloatValue(nullptr), 0);
  TAtomIndex i(1);
  EXPECT_THROW(TAtomValue::GetFloatValue(&i), EInvalidCast);
  EXPECT_THROW(TAtomValue::SetFloatValue(&i, 1), EInvalidCast);
}

TEST(AtomString, ComparesBytesOrdinally) {
  TAtomString upperB("B"), lowerA("a"), yo("ё"_cp), z("z");
  // Capital "B" is 0x42 and small "a" is 0x61, so bytes decide and not the alphabet. A text that
  // is the beginning of another comes before it.
  EXPECT_EQ(TAtomValue::Compare(&upperB, &lowerA), 0);
  EXPECT_EQ(TAtomValue::Compare(&yo, &z), 2);  // 0xB8 is above 'z' as an unsigned byte
  TAtomString ab("ab"), abc("abc");
  EXPECT_EQ(TAtomValue::Compare(&ab, &abc), 0);
}

TEST(AtomString, KeepsTextUntrimmedAndCutsByExactness) {
  TAtomString s;
  s.SetText("  two words ");
  EXPECT_EQ(s.GetText(), "  two words ");
  EXPECT_EQ(s.DataSize(), 12);
  // For strings exactness is a maximum length: 5 keeps two blanks and "two". The 0 and the 9 that
  // follow change nothing, because 0 sets no limit and 9 is longer than the text.
  s.ApplyExactness(5);
  EXPECT_EQ(s.GetText(), "  two");
  s.ApplyExactness(0);
  s.ApplyExactness(9);
  EXPECT_EQ(s.GetText(), "  two");
  TAtomString empty;
  EXPECT_EQ(empty.DataPtr(), nullptr);
  EXPECT_TRUE(empty.IsZero());
  const char raw[] = {'a', '\0', 'b'};
  s.SetData(raw, 3);
  // The length has to be given, since a plain C string would stop at the zero byte and hide a lost
  // "b".
  EXPECT_EQ(s.GetValue(), std::string(raw, 3));
}

TEST(AtomLogic, ReadsTheVocabulary) {
  // Blanks and tabs around the word are ignored, and so is the case of Latin letters.
  struct Case {
    std::string_view text;
    bool value;
  } cases[] = {{" TRUE ", true}, {"Y", true}, {"y", true}, {"да"_cp, true}, {"false", false},
               {"N", false},     {"нет"_cp, false}, {"\tFalse", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLogicText(TAtomLogic::Class, c.text), c.value) << c.text;
    EXPECT_TRUE(TAtomLogic::Class.CanParse(c.text));
  }
  // Russian capitals are not folded. The messages below show the text after trimming and folding:
  // " MayBe" appears as "maybe", while "ДА" keeps its capitals.
  EXPECT_FALSE(TAtomLogic::Class.CanParse("ДА"_cp));
  EXPECT_EQ(MessageOf([] { ParseLogicText(TAtomLogic::Class, " ДА "_cp); }),
            "Не удалось загрузить значение [TAtomLogic] из строки: ДА / дополнительная информация: "
            "Константа логики не распознана"_cp);
  EXPECT_EQ(MessageOf([] { ParseLogicText(TAtomLogic::Class, " MayBe"); }),
            "Не удалось загрузить значение [TAtomLogic] из строки: maybe / дополнительная информация: "
            "Константа логики не распознана"_cp);
  TAtomLogic l(true);
  EXPECT_THROW(l.SetText("2"), EKxException);
  // The refused "2" leaves the earlier true in place.
  EXPECT_TRUE(l.GetValue());
  EXPECT_EQ(l.GetText(), "true");
}

TEST(AtomLogic, RawBytesDecideEqualityAndOrder) {
  TAtomLogic one, two, zero;
  // Raw data keeps the byte as given, and a nonzero byte reads as true. Equality looks at the
  // bytes, so 1 and 2 differ, and Compare answers 2 whichever of them stands on the left.
  const uint8_t b1 = 1, b2 = 2, b0 = 0;
  one.SetData(&b1, 1);
  two.SetData(&b2, 1);
  zero.SetData(&b0, 1);
  EXPECT_TRUE(one.GetValue() && two.GetValue());
  EXPECT_FALSE(one.IsEqual(&two));  // both true, different bytes
  EXPECT_EQ(TAtomValue::Compare(&one, &two), 2);
  EXPECT_EQ(TAtomValue::Compare(&two, &one), 2);
  EXPECT_EQ(TAtomValue::Compare(&zero, &one), 0);
  EXPECT_EQ(TAtomValue::Compare(&zero, &zero), 1);
  EXPECT_EQ(two.RawByte(), 2);
}

TEST(AtomLogic, IndexNumbersAreFalseOneTrueTwo) {
  TAtomLogic l;
  // Indexes start at 1, so a new atom, which is false, answers 1.
  EXPECT_EQ(l.GetIndex(), 1);
  l.SetIndex(2);
  EXPECT_TRUE(l.GetValue());
  EXPECT_FALSE(l.IsEmpty());
  l.SetIndex(3);  // ignored
  EXPECT_TRUE(l.GetValue());
  // The number is an index, not a truth value: 1.9 is cut to 1, which means false, and AsFloat
  // gives that index back.
  l.SetAsFloat(1.9L);
  EXPECT_FALSE(l.GetValue());
  EXPECT_EQ(l.AsFloat(), 1);
}

TEST(AtomLogic, SharedAtomsAndTheValueList) {
  // Called before the shared atoms are used, so that the test does not depend on another one
  // having set up the unit.
  InitAtomUnit();
  EXPECT_FALSE(AtomFalse().GetValue());
  EXPECT_TRUE(AtomTrue().GetValue());
  EXPECT_FALSE(AtomTrue().IsEmpty());
  const TAtomValue* first = FirstEnumValue(TAtomLogic::Class);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsEqual(&AtomFalse()));
  // List entries have to be compared with IsEqual, since their addresses differ from those of the
  // shared atoms.
  EXPECT_NE(first, &AtomFalse());  // the list holds copies
  const TAtomValue* second = NextEnumValue(TAtomLogic::Class, first);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsEqual(&AtomTrue()));
  // A null result after the last value ends a walk through the list.
  EXPECT_EQ(NextEnumValue(TAtomLogic::Class, second), nullptr);
}

int CountValues(const TAtomClass& c, std::string* texts = nullptr) {
  int n = 0;
  // Walks from the first value until NextEnumValue returns null. Texts are appended with ";" after
  // each one, so the caller's string checks the order as well as the count.
  for (const TAtomValue* v = FirstEnumValue(c); v; v = NextEnumValue(c, v)) {
    ++n;
    if (texts) *texts += v->GetText() + ";";
  }
  return n;
}

TEST(EnumAtoms, ValueListsHoldEveryValue) {
  std::string days, months;
  // From 33 to 255 inclusive is 255 - 33 + 1 = 223 codes.
  EXPECT_EQ(CountValues(TAtomChar::Class), 223);  // codes 33..255
  EXPECT_EQ(FirstEnumValue(TAtomChar::Class)->GetText(), "!");
  EXPECT_EQ(CountValues(TAtomOperation::Class), 15);
  EXPECT_EQ(CountValues(TAtomDayOfWeek::Class, &days), 7);
  EXPECT_EQ(CountValues(TAtomMonthOfYear::Class, &months), 12);
  EXPECT_EQ(days, "Понедельник;Вторник;Среда;Четверг;Пятница;Суббота;Воскресенье;"_cp);
  EXPECT_EQ(months, "Январь;Февраль;Март;Апрель;Май;Июнь;Июль;Август;Сентябрь;Октябрь;Ноябрь;Декабрь;"_cp);
  // A class without a value list raises, so a null result is not the sign of a wrong class.
  EXPECT_THROW(FirstEnumValue(TAtomString::Class), EKxException);
}

TEST(EnumAtoms, IndexesAndByteOrder) {
  TAtomChar c('A');
  // The index is the code plus one: "A" is 65 and gives 66, and setting 67 gives 66, which is "B".
  EXPECT_EQ(c.GetIndex(), 66);
  c.SetIndex(67);
  EXPECT_EQ(c.GetText(), "B");
  // An empty text is accepted and stored as the zero character.
  c.SetText("");
  EXPECT_EQ(c.GetValue(), '\0');
  EXPECT_TRUE(c.IsZero());
  TAtomChar ya("я"_cp[0]);
  TAtomChar a('a');
  EXPECT_EQ(TAtomValue::Compare(&ya, &a), 2);  // unsigned byte order
  TAtomDayOfWeek sunday(6);
  EXPECT_EQ(sunday.GetIndex(), 7);
  EXPECT_EQ(sunday.AsFloat(), 7);
  // The fraction is cut, not rounded: 1.7 becomes index 1, which is value 0, the first day.
  sunday.SetAsFloat(1.7L);
  EXPECT_EQ(sunday.GetValue(), 0);
}

TEST(EnumAtoms, DayAndMonthNamesAreExact) {
  TAtomDayOfWeek d;
  d.SetText("Среда"_cp);
  EXPECT_EQ(d.GetValue(), 2);
  // Day names are matched exactly, without the trimming that logic texts get, and a failure keeps
  // Wednesday's value 2.
  for (std::string_view bad : {"среда"_cp, " Среда"_cp, "Wednesday"_cp})
    EXPECT_EQ(MessageOf([&] { d.SetText(bad); }), "Неизвестный день недели"_cp);
  EXPECT_EQ(d.GetValue(), 2);
  TAtomMonthOfYear m;
  m.SetText("Декабрь"_cp);
  EXPECT_EQ(m.GetValue(), 11);
  EXPECT_EQ(m.GetText(), "Декабрь"_cp);
  EXPECT_EQ(MessageOf([&] { m.SetText("декабрь"_cp); }), "Неизвестный месяц"_cp);
  EXPECT_EQ(m.GetValue(), 11);
  const uint8_t far = 40;
  // Raw data is not checked against the range, so a month can hold 40. Its text is then empty and
  // nothing is raised.
  m.SetData(&far, 1);
  EXPECT_EQ(m.GetText(), "");  // no name beyond December
}

TEST(AtomOperation, ReadsWordsThenNames) {
  // Unknown texts give code 255 and do not raise. Latin words match in either case, Russian ones
  // in small letters only, and blanks around a text are not removed. The prefix matters: "equal"
  // is 0 while "coequal" is 8.
  struct Case {
    std::string_view text;
    int code;
  } cases[] = {{"=", 0},           {"равно"_cp, 0},        {"EQUAL", 0},          {"+", 1},
               {"add", 1},         {"-", 2},              {"sub", 2},            {"*", 3},
               {"mul", 3},         {"/", 4},              {"div", 4},            {"&", 5},
               {"and", 5},         {"и"_cp, 5},            {"|", 6},              {"or", 6},
               {"или"_cp, 6},       {"^", 7},              {"not", 7},            {"не"_cp, 7},
               {"?=", 8},          {"isequal", 8},        {"is equal", 8},       {"?<>", 9},
               {"not isequal", 9}, {"Not Is Equal", 9},   {">", 10},             {"more", 10},
               {"больше"_cp, 10},   {">=", 11},            {"more equal", 11},    {"больше или равно"_cp, 11},
               {"<", 12},          {"less", 12},          {"меньше"_cp, 12},      {"<=", 13},
               {"less equal", 13}, {"меньше или равно"_cp, 13}, {"inside", 14},   {"CoInside", 14},
               {"coequal", 8},     {"DOTRANSFER", 0},     {"xyz", 255},          {"", 255},
               {"Больше"_cp, 255},  {" = ", 255}};
  for (const Case& c : cases) {
    TAtomOperation op;
    op.SetText(c.text);
    EXPECT_EQ(op.GetValue(), c.code) << c.text;
    EXPECT_FALSE(op.IsEmpty());
  }
  TAtomOperation op(coMoreEqual);
  EXPECT_EQ(op.GetText(), "coMoreEqual");
  EXPECT_EQ(op.GetIndex(), 12);
  op.SetValue(255);
  EXPECT_EQ(op.GetIndex(), 128);
  EXPECT_EQ(op.GetText(), "");
}

TEST(AtomIndex, ReadsAsUnsignedAndOrdersUnsigned) {
  TAtomIndex minusOne(-1), five(5);
  // The same bits are read in two ways: text and order treat -1 as unsigned, so it sorts above 5,
  // while AsFloat keeps the sign.
  EXPECT_EQ(minusOne.GetText(), "4294967295");
  EXPECT_EQ(TAtomValue::Compare(&minusOne, &five), 2);
  EXPECT_EQ(minusOne.AsFloat(), -1);
  TAtomIndex i;
  i.SetText("-2");
  EXPECT_EQ(i.GetValue(), -2);
  i.SetText("2147483647");
  EXPECT_EQ(i.GetValue(), 2147483647);
  // Reading is limited to the signed range, so "4294967295", the text written for -1 above, is
  // refused, and the last good value stays.
  for (const char* bad : {"4294967295", "1.5", "abc", ""}) {
    EXPECT_THROW(i.SetText(bad), EConvertError) << bad;
    EXPECT_EQ(i.GetValue(), 2147483647);
  }
  // Cuts toward zero; rounding down would give -8.
  i.SetAsFloat(-7.9L);
  EXPECT_EQ(i.GetValue(), -7);
  const char raw[8] = {};
  // The size is checked before the value is touched, so -7 survives.
  EXPECT_EQ(MessageOf([&] { i.SetData(raw, 2); }), "передан некорректный размер данных"_cp);
  EXPECT_EQ(i.GetValue(), -7);
}

}  // namespace
}  // namespace kx
