// The list and array members: their declarations as a golden table, counts, first and last elements
// and keys, positions of keys, and array elements read by a rounded number from a stored object.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/data_engine.h"
#include "functionals/out_list_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "objmodel/attrs.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// Checks what the members answer about a list as a whole, about one of its ends, or about the
// place of a key, and then about single elements of an array attribute. The list tests pass a list
// built in memory as the stored value, while the array test writes an object in one session and
// reads it back in another. An answer has a value and, for some members, a separate key, and both
// are compared as text. "-" means no value and "none" means the answer has no key part.
class OutListFuncs : public OutMemberFixture {
 protected:
  // A list of texts kept inside the object, keyed by numbers (none: no keys), in key order.
  std::unique_ptr<TInnerListVal> Notes(const std::vector<std::pair<long double, std::string_view>>& elements,
                                       bool keyed = true) {
    std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateEmpty();
    list->Type = d.Types().GetStringType();
    // A null key type is what makes the list keyless; the numbers given with the elements are then
    // ignored and each one is inserted with a null key.
    list->KeyType = keyed ? d.Types().GetNumberType() : nullptr;
    // The key and text atoms are temporaries that live until the end of the Insert statement, so
    // the bare key pointer is valid for the call but must not be stored in a variable before it.
    for (const auto& [key, text] : elements)
      list->Insert(keyed ? TAtomFloat::CreateValue(key).get() : nullptr, *TAtomString::CreateValue(text));
    return list;
  }
};

TEST_F(OutListFuncs, DeclarationsAsWrittenDown) {
  const std::string_view count = "Количество элементов в списке"_cp, more = "Количество элементов в списке больше нуля"_cp,
                         lastKey = "Значение последнего ключа"_cp, firstKey = "Значение первого ключа"_cp,
                         last = "Последний элемент списка"_cp, first = "Первый элемент списка"_cp,
                         pos = "Позиция элемента в списке с заданым ключом"_cp,
                         posMoreEqual = "Позиция элемента в списке с большим или равным ключом"_cp,
                         posMore = "Позиция элемента в списке с большим ключом"_cp,
                         byIndex = "Значение элемента массива по номеру"_cp;
  // Fields left out of a row keep the row type's defaults. ElementLink is set for 28 and 29 alone,
  // the two members that answer an element together with its key. Member 102 stands apart from the
  // list members: its KindMask is 104 instead of 156, and it leaves SkipsOldValue at the default.
  ExpectGoldenDecls({
      {.Number = 8, .ClassName = "TOutFunc_ListElementCount", .Parent = "TListOutgoingFunc", .Caption = count,
       .Description = count, .ShortName = "Count", .SourceType = 1, .KindMask = 156, .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 11, .ClassName = "TOutFunc_ListElementCountMoreZero", .Parent = "TListOutgoingFunc", .Caption = more,
       .Description = more, .ShortName = "Count > 0", .SourceType = 1, .KindMask = 156, .UsageFlags = 4,
       .SkipsOldValue = 1},
      {.Number = 25, .ClassName = "TOutFunc_LastListKey", .Parent = "TListOutgoingFunc", .Caption = lastKey,
       .Description = lastKey, .ShortName = "Last Key", .SourceType = 1, .KindMask = 156, .UsageFlags = 0,
       .SkipsOldValue = 1},
      {.Number = 28, .ClassName = "TOutFunc_ListLastElement", .Parent = "TListOutgoingFunc", .Caption = last,
       .Description = last, .ShortName = "Last", .SourceType = 1, .KindMask = 156, .UsageFlags = 0,
       .SkipsOldValue = 1, .ElementLink = 1},
      {.Number = 29, .ClassName = "TOutFunc_ListFirstElement", .Parent = "TListOutgoingFunc", .Caption = first,
       .Description = first, .ShortName = "1st", .SourceType = 1, .KindMask = 156, .UsageFlags = 0,
       .SkipsOldValue = 1, .ElementLink = 1},
      {.Number = 57, .ClassName = "TOutFunc_ListElementPosByKey", .Parent = "TOutFunc_ListElementPosCustom",
       .Caption = pos, .Description = pos, .ShortName = "Pos", .SourceType = 1, .KindMask = 156, .UsageFlags = 0,
       .SkipsOldValue = 1, .FarParamMode = 2, .FarCaption = "Ключ"_cp},
      {.Number = 58, .ClassName = "TOutFunc_ListElementPosByMoreEqualKey", .Parent = "TOutFunc_ListElementPosCustom",
       .Caption = posMoreEqual, .Description = posMoreEqual, .ShortName = "Pos", .SourceType = 1, .KindMask = 156,
       .UsageFlags = 0, .SkipsOldValue = 1, .FarParamMode = 2, .FarCaption = "Ключ"_cp},
      {.Number = 59, .ClassName = "TOutFunc_ListElementPosByMoreKey", .Parent = "TOutFunc_ListElementPosCustom",
       .Caption = posMore, .Description = posMore, .ShortName = "Pos", .SourceType = 1, .KindMask = 156,
       .UsageFlags = 0, .SkipsOldValue = 1, .FarParamMode = 2, .FarCaption = "Ключ"_cp},
      {.Number = 66, .ClassName = "TOutFunc_FirtsListKey", .Parent = "TListOutgoingFunc", .Caption = firstKey,
       .Description = firstKey, .ShortName = "First Key", .SourceType = 1, .KindMask = 156, .UsageFlags = 0,
       .SkipsOldValue = 1},
      {.Number = 102, .ClassName = "TOutFunc_ArrayGetValByIndex", .Parent = "TArrayAtomOutgoingFunc",
       .Caption = byIndex, .Description = byIndex, .ShortName = "Custom исходящий функционал"_cp, .SourceType = 1,
       .KindMask = 104, .UsageFlags = 0, .FarParamMode = 2, .FarCaption = "Номер элемента массива"_cp},
  });
  // The unregistered base of the position members declares itself so.
  TOutFunc_ListElementPosCustom base;
  // The declaration is asked from the object directly, because the class has no number under which
  // the registry could create it.
  std::unique_ptr<TFuncDecl> decl = base.CreateDecl();
  const auto& out = dynamic_cast<const TOutFuncDecl&>(*decl);
  EXPECT_EQ(out.Caption, "CUSTOM Позиция элемента в списке с заданым ключом"_cp);
  EXPECT_EQ(out.ShortName, "Custom Pos");
  // An index of 0 means the class is not registered, so 0 cannot serve as the number of a real
  // member.
  EXPECT_EQ(TFuncManager::Instance().IndexOfClass(&TOutFunc_ListElementPosCustom::StaticClass(), kFuncKindOutgoing), 0);
}

// The four lists cover the edges: no elements, a single one that is both first and last, several,
// and elements without keys. A null list is tried as well and behaves like an empty one: the count
// is 0, "more than zero" is false, and the first element is missing without an error.
TEST_F(OutListFuncs, CountsFirstAndLastElementsAndKeys) {
  TFuncPnt notes = Point(d.Register, kRegisterNotes);
  std::unique_ptr<TInnerListVal> empty = Notes({}), one = Notes({{7, "семь"_cp}}),
                                 three = Notes({{1, "a"}, {2, "b"}, {3, "c"}}), keyless = Notes({{0, "x"}}, false);
  // Value and Key are independent. Members 28 and 29 fill both, so for three elements 28 gives "c"
  // with key 3. Members 25 and 66 return the key as the value itself and leave the key part out.
  const struct {
    int32_t Member;
    TInnerListVal* Stored;
    std::string Value, Key;
  } cases[] = {
      // Counts; nothing stored counts 0.
      {8, nullptr, "0", "none"}, {8, three.get(), "3", "none"}, {11, nullptr, "False", "none"},
      {11, one.get(), "True", "none"},
      // Elements with their keys; an empty list gives neither.
      {28, one.get(), std::string("семь"_cp), "7"}, {28, three.get(), "c", "3"}, {29, three.get(), "a", "1"},
      {28, empty.get(), "-", "none"}, {29, nullptr, "-", "none"},
      // Keys; a list without keys gives a view without an atom.
      {25, three.get(), "3", "none"}, {66, three.get(), "1", "none"}, {25, empty.get(), "-", "none"},
      {25, keyless.get(), "", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Member << " " << c.Value);
    std::unique_ptr<TOutgoingFunc> member = Make(c.Member);
    TOutComputeRec request = Request(notes, c.Stored);
    std::unique_ptr<TOutResult> result = member->Compute(request);
    std::string value = Describe(result.get());
    // The logic atom's own wording is not written into the table: its text is compared with that
    // of a true atom and turned into "True" or "False".
    if (c.Member == 11) value = AtomOf(result.get())->GetText() == TAtomLogic::CreateValue(true)->GetText() ? "True" : "False";
    EXPECT_EQ(value, c.Value);
    // The key part itself may be absent, so it is tested before it is read; only an answer about
    // an element carries one.
    EXPECT_EQ(result->Key ? TCustomVal::GetText(result->Key->GetVal()) : "none", c.Key);
  }
  // The empty text in the table is not proof enough, since an atom holding an empty value could
  // read the same. Here the view must exist and its atom must be null, which callers have to
  // expect when they ask a keyless list for its last key.
  TOutComputeRec keylessRequest = Request(notes, keyless.get());
  std::unique_ptr<TOutResult> keyOfKeyless = Make(25)->Compute(keylessRequest);
  ASSERT_NE(dynamic_cast<TAtomVal*>(ValueOf(keyOfKeyless.get())), nullptr);
  EXPECT_EQ(AtomOf(keyOfKeyless.get()), nullptr);

  // Result types and kinds.
  EXPECT_EQ(Make(8)->GetResultType(notes), d.Types().GetNumberType());
  EXPECT_EQ(Make(11)->GetResultType(notes), d.Types().GetLogicType());
  EXPECT_EQ(Make(25)->GetResultType(notes), d.Types().GetNumberType());  // the key type
  EXPECT_EQ(Make(25)->GetResultKinds(notes), 168);
  // An element member answers the attribute's value type and kinds 136, while the key member above
  // answers the key type and kinds 168, so the two cannot stand in for each other.
  EXPECT_EQ(Make(28)->GetResultType(notes), d.Types().GetStringType());
  EXPECT_EQ(Make(28)->GetResultKinds(notes), 136);
  // A stored value that is no list is refused.
  std::unique_ptr<TAtomVal> number = Number(1);
  // The number is a valid view, just not a list. The count member raises a cast error for it
  // instead of counting it as 0, the answer it gives when nothing is stored.
  TOutComputeRec wrong = Request(notes, number.get());
  EXPECT_THROW(Make(8)->Compute(wrong), EInvalidCast);
}

// Positions count from 1, and among equal keys the first one is reported: with keys 1, 2, 3, 3, 5
// the key 3 gives 3, not 4. Member 57 needs an equal key, so 4 has no position. A missing key or a
// missing list gives no value, not position 0.
TEST_F(OutListFuncs, PositionsOfKeys) {
  TFuncPnt notes = Point(d.Register, kRegisterNotes);
  // The keyless list is filled with x and then y. As the later value goes to the front, y ends up
  // at position 1 and x at 2.
  std::unique_ptr<TInnerListVal> keyed = Notes({{1, "a"}, {2, "b"}, {3, "c"}, {3, "d"}, {5, "e"}}),
                                 keyless = Notes({{0, "x"}, {0, "y"}}, false);
  std::unique_ptr<TAtomVal> three = Number(3), four = Number(4), y = Text("y");
  const struct {
    int32_t Member;
    TInnerListVal* Stored;
    TCustomVal* Key;
    std::string Read;
  } cases[] = {
      {57, keyed.get(), three.get(), "3"},  {58, keyed.get(), three.get(), "3"}, {59, keyed.get(), three.get(), "-"},
      {57, keyed.get(), four.get(), "-"},   {58, keyed.get(), four.get(), "-"},  {57, keyed.get(), nullptr, "-"},
      {57, nullptr, three.get(), "-"},      {57, keyless.get(), y.get(), "1"},  // a keyless list puts new values first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Member << " " << c.Read);
    TOutComputeRec request = Request(notes, c.Stored);
    request.FarParam = c.Key;
    EXPECT_EQ(Describe(Make(c.Member)->Compute(request).get()), c.Read);
  }
  // A key of another class than the list's keys is refused.
  TOutComputeRec request = Request(notes, keyed.get());
  // The same text view was accepted by the keyless list, where it is compared with the values.
  // Here the list has numeric keys, so it is compared with those and refused; the message names
  // the list's key class before the given one.
  request.FarParam = y.get();
  EXPECT_EQ(testing::MessageOf([&] { Make(57)->Compute(request); }),
            Format("Ошибка атомарных типов: %s и %s"_cp, {"TAtomFloat", "TAtomString"}));
  TTypeAndKind pair;
  // The type offered for the key follows the attribute, not the list in the request: the number
  // type where the attribute has keys.
  Make(57)->GetFarParamType(notes, nullptr, pair);
  EXPECT_EQ(pair.TypeNumber, d.Types().GetNumberType()->IDT);
  EXPECT_EQ(pair.Kind, 168);
  TFuncPnt children = Point(d.Doc, kDocChildren);  // no key type: the value type
  Make(57)->GetFarParamType(children, nullptr, pair);
  EXPECT_EQ(pair.TypeNumber, d.Doc->IDT);
}

// Array elements belong to a stored object instead of a list value, so this test needs the fixture
// with modify and read sessions.
class OutArrayFuncs : public OutMemberSessionFixture {};

TEST_F(OutArrayFuncs, TheElementNumberIsRoundedHalfToEven) {
  // The attribute gets its four elements before the first write, and this count is also the upper
  // bound the cases below test with number 5.
  d.Doc->GetAttr(kDocLines)->ElementCount = 4;
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10);
    // Each element holds ten times its own number, so the text that is read shows at once which
    // element was chosen: "40" can only come from element 4.
    for (int element = 1; element <= 4; ++element)
      Write(*doc, kDocLines, TAtomFloat::CreateValue(element * 10), element);
  });
  // Reading starts after the modify session is over and creates the object again by its id, so the
  // values come from what was written and not from the instance that wrote them.
  Read([&] {
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(10);
    std::unique_ptr<TOutgoingFunc> byIndex = Make(102);
    TFuncPnt lines = Point(d.Doc, kDocLines, 1);
    // A half goes to the even neighbour: 2.5 becomes 2 and reads 20, while 3.5 becomes 4 and reads
    // 40. For the same reason 0.5 becomes 0, which is below the first element and gives no value.
    // Numbers outside 1 to 4 give no value either, and 1e30, far beyond an integer's range, must
    // end there too instead of wrapping round to some valid element.
    const struct {
      long double Number;
      std::string Read;
    } cases[] = {{1, "10"}, {2.5L, "20"}, {3.5L, "40"}, {1.5L, "20"}, {2.4L, "20"}, {0, "-"},
                 {0.5L, "-"}, {-1, "-"}, {5, "-"}, {1e30L, "-"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<double>(c.Number));
      std::unique_ptr<TAtomVal> number = Number(c.Number);
      // The stored value is null on purpose: this member finds the elements through the object in
      // the request, which the list members above do without.
      TOutComputeRec request = Request(lines, nullptr, doc.get());
      request.FarParam = number.get();
      EXPECT_EQ(Describe(byIndex->Compute(request).get()), c.Read);
    }
    TOutComputeRec request = Request(lines, nullptr, doc.get());
    EXPECT_EQ(Describe(byIndex->Compute(request).get()), "-");  // no number: 0
    // The text "2" would name a valid element, but it is not converted to a number. Only a missing
    // number counts as 0; one of the wrong class is an error.
    std::unique_ptr<TAtomVal> text = Text("2");
    request.FarParam = text.get();
    EXPECT_THROW(byIndex->Compute(request), EInvalidCast);
    EXPECT_EQ(byIndex->GetResultKinds(lines), 168);
    EXPECT_TRUE(byIndex->IsArrayElementFunc());
  });
}

}  // namespace
}  // namespace kx::testing
