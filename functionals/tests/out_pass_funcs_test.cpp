// The pass-through, choice and presence members: their declarations as a golden table, the element
// gate of the array member, the logic gates, presence and initialisation tests, the debugging text,
// the hierarchy walk over stored objects, and the refusals of parameters of the wrong class.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/outer_list_val.h"
#include "functionals/out_pass_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// Hands stored values and parameter views to members that pass a value on, choose between two or
// test for presence, and checks by pointer whether the stored view itself came back. Blocking
// takes several forms which the tests keep apart: no result at all, a result without a view, or a
// result with a new empty view. The first fixture works on views held in memory; the second runs
// inside Modify and Read, because the list locker and the hierarchy walk need objects of a started
// engine.
class OutPassFuncs : public OutMemberFixture {};

TEST_F(OutPassFuncs, DeclarationsAsWrittenDown) {
  // Texts that serve as caption, description and short name, or as both parameter captions, are
  // written once and shared by the fields of their row.
  const std::string_view locker = "Передача значения с логической блокировкой"_cp;
  const std::string_view keyLocker = "Передача значения с логической блокировкой и ключом"_cp;
  const std::string_view top = "значение из вершины объектной иерархии"_cp;
  const std::string_view orValue = "Или (одно или другое значение)"_cp;
  const std::string_view elementNumber = "Номер элемента массива"_cp;
  // Texts are compared character by character, so a changed caption has to be changed here in the
  // same spelling. A field left out of a row is checked too: 84 has a second near parameter, and
  // its caption is expected to be empty.
  ExpectGoldenDecls({
      {.Number = 17, .ClassName = "TOutFunc_EqualWithKeyAndLogicLocker", .Parent = "TAtomOutgoingFunc",
       .Caption = keyLocker, .Description = keyLocker, .ShortName = keyLocker, .SourceType = 1, .KindMask = 172,
       .UsageFlags = 2, .NearParamMode = 2, .NearCaption = "ключ"_cp, .NearParam2Mode = 2,
       .Near2Caption = "значение для блокирования передачи"_cp},
      {.Number = 18, .ClassName = "TOutFunc_HaveDataInList", .Parent = "TOutgoingFunc", .Caption = "Наличие данных"_cp,
       .Description = "Наличие данных в списке. = true, если количество элементов > 0"_cp,
       .ShortName = "Наличие данных в списке"_cp, .SourceType = 1, .KindMask = 156, .UsageFlags = 0,
       .SkipsOldValue = 1},
      {.Number = 19, .ClassName = "TOutFunc_NotHaveDataInList", .Parent = "TOutgoingFunc",
       .Caption = "Отсутствие данных"_cp,
       .Description = "Отсутствие данных в списоке. = true, если количество элементов = 0."_cp,
       .ShortName = "Отсутствие данных"_cp, .SourceType = 1, .KindMask = 156, .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 20, .ClassName = "TOutFunc_AtomStoredValueInitialized", .Parent = "TAtomOutgoingFunc",
       .Caption = "Инициализированность хранимого значения"_cp,
       .Description = "Инициализированность хранимого значения. True, если инициализировано."_cp, .ShortName = "Init",
       .SourceType = 1, .KindMask = 172, .UsageFlags = 4},
      {.Number = 49, .ClassName = "TOutFunc_ObjHierTopVal", .Parent = "TOutFunc_AtomEqual", .Caption = top,
       .Description = top, .ShortName = top, .SourceType = 1, .KindMask = 172, .UsageFlags = 2},
      {.Number = 70, .ClassName = "TListOutFunc_EqualWithLogicLocker", .Parent = "TListOutgoingFunc",
       .Caption = locker, .Description = locker, .ShortName = locker, .SourceType = 1, .KindMask = 156,
       .UsageFlags = 2, .NearParamMode = 1, .NearCaption = "значение для блокирования передачи у источника"_cp,
       .FarParamMode = 1, .FarCaption = "значение для блокирования передачи у цели"_cp},
      {.Number = 71, .ClassName = "TOutFunc_AtomEqualByElem", .Parent = "TOutFunc_AtomEqual",
       .Caption = "Равно с блокировкой по номеру элемента массива"_cp,
       .Description = "Применять для передачи значения в заданный номер элемента массива. Номер элемента - число."_cp,
       .ShortName = "= по номеру элемента"_cp, .SourceType = 1, .KindMask = 172, .UsageFlags = 2, .ElementLink = 1,
       .NearParamMode = 1, .NearCaption = elementNumber, .FarParamMode = 1, .FarCaption = elementNumber},
      {.Number = 83, .ClassName = "TOutFunc_ToStr", .Parent = "TAtomOutgoingFunc",
       .Caption = "В строку (только для отладки)"_cp,
       .Description = "Например, можно посмотреть списковые атрибуты."_cp, .ShortName = "", .SourceType = 2,
       .KindMask = 188, .UsageFlags = 0, .SkipsOldValue = 1},
      {.Number = 84, .ClassName = "TOutFunc_OdnoIliDrugoe", .Parent = "TAtomOutgoingFunc", .Caption = orValue,
       .Description = orValue, .ShortName = "Или"_cp, .SourceType = 1, .KindMask = 172, .UsageFlags = 0,
       .NearParamMode = 2, .NearCaption = "Значение, если НЕТ"_cp, .NearParam2Mode = 2, .FarParamMode = 2,
       .FarCaption = "Условие"_cp},
  });
}

TEST_F(OutPassFuncs, TheElementGatePassesOnlyTheNamedElements) {
  std::unique_ptr<TAtomVal> stored = Number(7);
  // Options says which numbers count, and a linked number loses its fraction before it is compared
  // with the element, so 2.9 passes at 2 and not at 3. With both linked, both must name the
  // element: 2 and 5 let neither 2 nor 5 through. Element 0 passes with near 3 alone, but not when
  // near and far are both linked. A linked -1 blocks even at element 0.
  const struct {
    const char* Name;
    uint8_t Options;
    long double Near, Far;
    int32_t Element;
    bool Passes;
  } cases[] = {
      {"near 3 at 3", kOutLinkNear, 3, 0, 3, true},
      {"near 3 at 0", kOutLinkNear, 3, 0, 0, true},
      {"near 3 at 2", kOutLinkNear, 3, 0, 2, false},
      {"3 and 3 at 3", kOutLinkNear | kOutLinkFar, 3, 3, 3, true},
      {"3 and 3 at 0", kOutLinkNear | kOutLinkFar, 3, 3, 0, false},
      {"2 and 5 at 2", kOutLinkNear | kOutLinkFar, 2, 5, 2, false},
      {"2 and 5 at 5", kOutLinkNear | kOutLinkFar, 2, 5, 5, false},
      {"-1 at 1", kOutLinkNear, -1, 0, 1, false},
      {"-1 at 2", kOutLinkNear, -1, 0, 2, false},
      {"far -1 at 0", kOutLinkFar, 0, -1, 0, false},
      {"2.9 at 2", kOutLinkNear, 2.9L, 0, 2, true},
      {"2.9 at 3", kOutLinkNear, 2.9L, 0, 3, false},
      {"unlinked numbers pass", 0, 4, 5, 2, true},
      {"far 4 only at 4", kOutLinkFar, 9, 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TOutgoingFunc> gate = Make(71);
    gate->Options = c.Options;
    TFuncPnt point = Point(d.Doc, kDocLines, c.Element);
    // Both views are supplied in each row, linked or not, so Options alone decides whether a
    // number is consulted. In the last row near is 9 and is ignored, and far 4 opens element 4.
    std::unique_ptr<TAtomVal> nearNumber = Number(c.Near), farNumber = Number(c.Far);
    TOutComputeRec request = Request(point, stored.get());
    request.NearParam = nearNumber.get();
    request.FarParam = farNumber.get();
    std::unique_ptr<TOutResult> result = gate->Compute(request);
    ASSERT_NE(result, nullptr);
    if (c.Passes) {
      // An open gate returns the very view it was given, not a copy with the same number.
      EXPECT_EQ(ValueOf(result.get()), stored.get());
    } else {
      ASSERT_NE(ValueOf(result.get()), nullptr);
      // A closed gate must answer with another view; emptying the one in the request would wipe
      // the stored value of the caller.
      EXPECT_NE(ValueOf(result.get()), stored.get());
      EXPECT_TRUE(ValueOf(result.get())->IsEmpty());
    }
  }
  // Blocked with nothing stored: a result without a view; the stored value is never changed.
  std::unique_ptr<TOutgoingFunc> gate = Make(71);
  gate->Options = kOutLinkNear;
  // Element 1 against a near number of 3 keeps this gate closed for the checks below.
  TFuncPnt point = Point(d.Doc, kDocLines, 1);
  std::unique_ptr<TAtomVal> three = Number(3);
  TOutComputeRec request = Request(point, nullptr);
  request.NearParam = three.get();
  EXPECT_EQ(Describe(gate->Compute(request).get()), "-");
  // The same closed gate now gets a stored value; the result is dropped because only the 7 left in
  // the stored view matters here.
  request.StoredValue = stored.get();
  gate->Compute(request);
  EXPECT_EQ(stored->AsFloat(), 7);
  // A text behind the number parameter is refused.
  std::unique_ptr<TAtomVal> text = Text("3");
  // The text reads as a number, but the class of the view decides and no conversion is tried.
  request.NearParam = text.get();
  EXPECT_THROW(gate->Compute(request), EInvalidCast);
  TTypeAndKind pair;
  gate->GetNearParamType(point, nullptr, pair, false);
  EXPECT_EQ(pair.TypeNumber, 14);
  EXPECT_EQ(pair.Kind, 168);
}

TEST_F(OutPassFuncs, PresenceAndInitialisation) {
  TFuncPnt sum = Point(d.Doc, kDocSum), notes = Point(d.Register, kRegisterNotes);
  // A stored 0 is a value and counts as initialised, whereas a number whose data was cleared does
  // not, although both are number views.
  std::unique_ptr<TAtomVal> zero = Number(0), emptyNumber = EmptyAtomOf(TAtomFloat::CreateValue(5));
  std::unique_ptr<TInnerListVal> emptyList = TInnerListVal::CreateEmpty(), oneElement = TInnerListVal::CreateEmpty();
  oneElement->Insert(TAtomFloat::CreateValue(1).get(), *TAtomString::CreateValue("x"));
  // 18 and 19 must give opposite answers on the same input, and a missing list counts as an empty
  // one: 18 says False and 19 says True. Read is a label of this table and not the text the member
  // gives.
  const struct {
    int32_t Member;
    TFuncPnt* At;
    TCustomVal* Stored;
    std::string Read;
  } cases[] = {
      {20, &sum, zero.get(), "True"},          {20, &sum, emptyNumber.get(), "False"},
      {20, &sum, nullptr, "False"},            {18, &notes, emptyList.get(), "False"},
      {18, &notes, oneElement.get(), "True"},  {18, &notes, nullptr, "False"},
      {19, &notes, emptyList.get(), "True"},   {19, &notes, oneElement.get(), "False"},
      {19, &notes, nullptr, "True"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Member << " " << c.Read);
    std::unique_ptr<TOutgoingFunc> member = Make(c.Member);
    TOutComputeRec request = Request(*c.At, c.Stored);
    std::unique_ptr<TOutResult> result = member->Compute(request);
    // AtomOf gives null when there is no atom view, and the next line dereferences it.
    ASSERT_NE(AtomOf(result.get()), nullptr);
    // The expected text is taken from a logic atom, so the test does not depend on how logic
    // values are worded.
    EXPECT_EQ(AtomOf(result.get())->GetText(), TAtomLogic::CreateValue(c.Read == "True")->GetText());
    EXPECT_EQ(ValueOf(result.get())->Type, d.Types().GetLogicType());
    EXPECT_EQ(member->GetResultKinds(*c.At), 168);
  }
}

TEST_F(OutPassFuncs, TheKeyLockerAndTheChoiceFollowTheirLogicParameters) {
  TFuncPnt point = Point(d.Doc, kDocSum);
  std::unique_ptr<TAtomVal> stored = Number(1), key = Number(42), other = Number(9), yes = Logic(true),
                            no = Logic(false), notLogic = Number(1);
  // One instance of each member serves all the requests below, so an answer must depend on the
  // current parameters and not on an earlier call.
  std::unique_ptr<TOutgoingFunc> keyLocker = Make(17), choice = Make(84);
  TOutComputeRec request = Request(point, stored.get());
  request.NearParam = key.get();
  // This locker blocks by returning no result, and a missing condition blocks just as false does.
  // The element gate answers differently, with an empty view.
  EXPECT_EQ(keyLocker->Compute(request), nullptr);  // no second near parameter
  request.NearParam2 = no.get();
  EXPECT_EQ(keyLocker->Compute(request), nullptr);
  request.NearParam2 = yes.get();
  std::unique_ptr<TOutResult> passed = keyLocker->Compute(request);
  ASSERT_NE(passed, nullptr);
  // Value and key are both passed on as the views of the request, hence the pointer comparison
  // here and for the key.
  EXPECT_EQ(ValueOf(passed.get()), stored.get());
  ASSERT_NE(passed->Key, nullptr);
  EXPECT_EQ(passed->Key->GetVal(), key.get());
  request.NearParam2 = notLogic.get();
  // The number 1 is not taken for true; a condition of another class is an error.
  EXPECT_THROW(keyLocker->Compute(request), EInvalidCast);

  // A new request drops the key and condition set for the locker, so the choice starts with no
  // parameters.
  request = Request(point, stored.get());
  request.NearParam = other.get();
  // A missing condition works like false and yields the alternative from the near parameter; only
  // true yields the stored value.
  EXPECT_EQ(ValueOf(choice->Compute(request).get()), other.get());  // no condition view
  request.FarParam = no.get();
  EXPECT_EQ(ValueOf(choice->Compute(request).get()), other.get());
  request.FarParam = yes.get();
  EXPECT_EQ(ValueOf(choice->Compute(request).get()), stored.get());
  request.FarParam = notLogic.get();
  EXPECT_THROW(choice->Compute(request), EInvalidCast);

  TTypeAndKind pair;
  // Without a pair handed in, the key may be of the general type 1 with the kinds 172.
  keyLocker->GetNearParamType(point, nullptr, pair, false);
  EXPECT_EQ(pair.TypeNumber, 1);
  EXPECT_EQ(pair.Kind, 172);
  // When a pair is handed in, its type number is taken over and its kind is translated: 11 stays
  // 11 and kind 1 becomes 164. Kind 7 has no translation and raises an error instead of falling
  // back to a default.
  const TTypeAndKind interval{11, 1}, odd{11, 7};
  keyLocker->GetNearParamType(point, &interval, pair, false);
  EXPECT_EQ(pair.TypeNumber, 11);
  EXPECT_EQ(pair.Kind, 164);
  EXPECT_EQ(MessageOf([&] { keyLocker->GetNearParamType(point, &odd, pair, false); }), "CASE OUT OF RANGE: AComplex");
  // The last argument selects the second near parameter, the condition, whose type is fixed at 4
  // and 168.
  keyLocker->GetNearParamType(point, nullptr, pair, true);
  EXPECT_EQ(pair.TypeNumber, 4);
  EXPECT_EQ(pair.Kind, 168);
  // The alternative has to fit the attribute it may replace, so its type follows the point: the
  // date type with 164 for the period, the number type with 168 for the sum.
  TFuncPnt period = Point(d.Doc, kDocPeriod);
  choice->GetNearParamType(period, nullptr, pair, false);
  EXPECT_EQ(pair.TypeNumber, d.Types().GetDateType()->IDT);
  EXPECT_EQ(pair.Kind, 164);
  choice->GetNearParamType(point, nullptr, pair, false);
  EXPECT_EQ(pair.TypeNumber, d.Types().GetNumberType()->IDT);
  EXPECT_EQ(pair.Kind, 168);
  // The condition of the choice stands in the far parameter and has the same pair as the locker's
  // condition.
  choice->GetFarParamType(point, nullptr, pair);
  EXPECT_EQ(pair.TypeNumber, 4);
  EXPECT_EQ(pair.Kind, 168);
}

TEST_F(OutPassFuncs, TheDebugTextOfValuesAndLists) {
  std::unique_ptr<TOutgoingFunc> toText = Make(83);
  TFuncPnt sum = Point(d.Doc, kDocSum), notes = Point(d.Register, kRegisterNotes);
  std::unique_ptr<TAtomVal> five = Number(5);
  std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateEmpty();
  // A list made by CreateEmpty is given its element and key types here, before the first insert.
  list->Type = d.Types().GetStringType();
  list->KeyType = d.Types().GetNumberType();
  list->Insert(TAtomFloat::CreateValue(1).get(), *TAtomString::CreateValue("x"));
  // The expected text of the list is the list's own, so this row only proves that the member
  // passes it on; the search for "Count=1" after the loop proves that this text says something
  // about the content.
  const struct {
    TFuncPnt* At;
    TCustomVal* Stored;
    std::string Text;
  } cases[] = {{&sum, nullptr, ""}, {&sum, five.get(), "5"}, {&notes, list.get(), list->GetText()}};
  for (const auto& c : cases) {
    TOutComputeRec request = Request(*c.At, c.Stored);
    std::unique_ptr<TOutResult> result = toText->Compute(request);
    EXPECT_EQ(Describe(result.get()), c.Text);
    // The result has the string type in all three cases, including the one with nothing stored.
    EXPECT_EQ(ValueOf(result.get())->Type, d.Types().GetStringType());
  }
  EXPECT_NE(list->GetText().find("Count=1"), std::string::npos);
  EXPECT_EQ(toText->GetResultKinds(notes), 168);
}

class OutPassFuncsStored : public OutMemberSessionFixture {};

TEST_F(OutPassFuncsStored, TheListLockerBlocksWithoutTouchingTheStoredList) {
  Modify([&] {
    std::unique_ptr<TStructValEx> doc = NewObject(d.Doc, 10), reg = NewObject(d.Register, 11);
    // The variable is not used again; it is there to create object 12, which the reference list
    // below points to.
    std::unique_ptr<TStructValEx> child = NewObject(d.Doc, 12);
    // A list of numbers in list storage and a list of class references.
    std::unique_ptr<TCustomVal> rates = reg->GetAttrVal(kRegisterRates, 0);
    auto* stored = dynamic_cast<TListVal*>(rates.get());
    ASSERT_NE(stored, nullptr);
    stored->Insert(TAtomFloat::CreateValue(1).get(), *TAtomFloat::CreateValue(10));
    stored->Insert(TAtomFloat::CreateValue(2).get(), *TAtomFloat::CreateValue(20));
    // The list is written to its object before the gate runs, so that a fresh view can later show
    // whether blocking reached the storage.
    reg->WriteValue(kRegisterRates, 0, rates.get());
    auto children = TInnerListVal::CreateEmpty();
    children->Type = d.Doc;
    // The reference goes in without a key, unlike the numbers above.
    children->Insert(nullptr, *TAtomDataAddr::CreateForObject(12));

    TFuncPnt ratesPoint = Point(d.Register, kRegisterRates), childrenPoint = Point(d.Doc, kDocChildren);
    std::unique_ptr<TAtomVal> no = Logic(false), yes = Logic(true);
    std::unique_ptr<TOutgoingFunc> locker = Make(70);
    // With both links on, both conditions must be true, one for the source and one for the target.
    locker->Options = kOutLinkNear | kOutLinkFar;
    TOutComputeRec request = Request(ratesPoint, rates.get(), reg.get());
    request.NearParam = yes.get();
    request.FarParam = yes.get();
    EXPECT_EQ(ValueOf(locker->Compute(request).get()), rates.get());
    request.FarParam = no.get();
    std::unique_ptr<TOutResult> blocked = locker->Compute(request);
    ASSERT_NE(ValueOf(blocked.get()), nullptr);
    auto* emptied = dynamic_cast<TListVal*>(ValueOf(blocked.get()));
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(emptied->Count(), 0);
    // The empty list keeps the element and key types of the stored one, so the reader still gets a
    // list of the type it expects.
    EXPECT_EQ(emptied->Type, stored->Type);
    EXPECT_EQ(emptied->KeyType, stored->KeyType);
    EXPECT_EQ(stored->Count(), 2);  // the stored list keeps its elements
    // The view in hand could be intact while the storage was cleared, so the list is read a second
    // time from the object.
    std::unique_ptr<TCustomVal> again = reg->GetAttrVal(kRegisterRates, 0);
    EXPECT_EQ(dynamic_cast<TListVal*>(again.get())->Count(), 2);

    request.FarParam = nullptr;  // a linked gate without a view blocks as well
    EXPECT_TRUE(ValueOf(locker->Compute(request).get())->IsEmpty());
    TOutComputeRec references = Request(childrenPoint, children.get(), doc.get());
    references.NearParam = no.get();
    references.FarParam = yes.get();
    // A blocked list of class references gives no result at all, where the list of numbers above
    // gave an empty list.
    EXPECT_EQ(locker->Compute(references), nullptr);
    references.NearParam = yes.get();
    EXPECT_EQ(ValueOf(locker->Compute(references).get()), children.get());
    // The request holds a plain pointer, so the view is released into it and the next line takes
    // ownership again; it then lives until the work ends, past the call that throws.
    references.NearParam = Number(1).release();
    std::unique_ptr<TCustomVal> owned(references.NearParam);
    EXPECT_THROW(locker->Compute(references), EInvalidCast);
  });
}

TEST_F(OutPassFuncsStored, TheHierarchyTopIsReadAtTheRoot) {
  Modify([&] {
    std::unique_ptr<TStructValEx> root = NewObject(d.Doc, 10), middle = NewObject(d.Doc, 20),
                                  leaf = NewObject(d.Doc, 30), person = NewObject(d.Person, 40);
    // The three sums differ, so the text of a result shows which object answered.
    Write(*root, kDocSum, TAtomFloat::CreateValue(100));
    Write(*middle, kDocSum, TAtomFloat::CreateValue(200));
    Write(*leaf, kDocSum, TAtomFloat::CreateValue(300));
    // The parents form the chain 30, 20, 10; object 10 has none and is therefore the top.
    Write(*middle, kDocParent, TAtomDataAddr::CreateForObject(10));
    Write(*leaf, kDocParent, TAtomDataAddr::CreateForObject(20));
  });
  Read([&] {
    std::unique_ptr<TOutgoingFunc> top = Make(49);
    TFuncPnt sum = Point(d.Doc, kDocSum);
    // The root is included: it has no parent to go to and must give its own 100.
    for (uint32_t id : {10u, 20u, 30u}) {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(id);
      std::unique_ptr<TCustomVal> own = object->GetAttrVal(kDocSum, 0);
      // The object's own value is supplied as the stored one, but must not come back unless the
      // object is the top: for 30 it is 300 and the result is still 100.
      TOutComputeRec request = Request(sum, own.get(), object.get());
      std::unique_ptr<TOutResult> result = top->Compute(request);
      EXPECT_EQ(Describe(result.get()), "100") << id;
      // The value is read at the top and not taken from the request, so the result has to own it,
      // even when the walk starts at the root.
      EXPECT_TRUE(result->Value->Owned());
      EXPECT_EQ(object->GetAddr()->GetObjectID(), id);  // the reader's view stays where it was
    }
    // A type without a hierarchy attribute reads like atom equality.
    std::unique_ptr<TStructValEx> person = TStructValEx::CreateById(40);
    // The text is not written to the person, so getting this same pointer back shows that the
    // member passed on the request's view and read nothing from the object.
    std::unique_ptr<TAtomVal> stored = Text("x");
    TFuncPnt name = Point(d.Person, 5);  // "Имя"
    TOutComputeRec request = Request(name, stored.get(), person.get());
    EXPECT_EQ(ValueOf(top->Compute(request).get()), stored.get());
  });
  // Parents that come back round end with an error instead of walking for ever.
  Modify([&] {
    std::unique_ptr<TStructValEx> root = TStructValEx::CreateById(10);
    // Object 10 now has 30 as its parent, which closes the ring 30, 20, 10, 30 without a top.
    Write(*root, kDocParent, TAtomDataAddr::CreateForObject(30));
  });
  Read([&] {
    std::unique_ptr<TOutgoingFunc> top = Make(49);
    TFuncPnt sum = Point(d.Doc, kDocSum);
    std::unique_ptr<TStructValEx> leaf = TStructValEx::CreateById(30);
    // Nothing stored is given here, and the walk still starts, since it follows the object and not
    // the stored value.
    TOutComputeRec request = Request(sum, nullptr, leaf.get());
    // The message names 30, which is both the start of the walk and the first object met a second
    // time.
    EXPECT_EQ(MessageOf([&] { top->Compute(request); }), Format(kHierarchyLoopFmt, {30u}));
  });
}

}  // namespace
}  // namespace kx::testing
