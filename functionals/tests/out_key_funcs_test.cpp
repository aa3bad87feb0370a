// The value-by-key members: their declarations as a golden table, lookups on a list kept in list
// storage and on one kept inside the object, the month and year members, the relation member with its
// parameter, and the two members that select by a list's first or last object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/session_context.h"
#include "functionals/out_key_funcs.h"
#include "functionals/tests/out_member_fixture.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// Creates members by number, hands each a request built by hand and compares the answer as text. A
// request holds the attribute's point, the stored value and the near and far parameters as bare
// pointers, so each list and key view must outlive the Compute call that reads it. In the expected
// texts "-" means no value at all, while an empty string means a value that is present but empty.
// The first tests use lists of addresses built in memory; OutKeyFuncsStored sends date keys to
// both kinds of list storage from inside Modify.
class OutKeyFuncs : public OutMemberFixture {
 protected:
  // A list inside the object keyed by numbers whose values are addresses (object, relation).
  std::unique_ptr<TInnerListVal> Related(const std::vector<std::tuple<int, uint32_t, uint32_t>>& elements) {
    // Equal keys are allowed and stay separate elements: {1, 10, 1} and {1, 11, 2} both sit under
    // key 1 and can be told apart only by their relation.
    std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateEmpty();
    list->Type = d.Doc;
    list->KeyType = d.Types().GetNumberType();
    for (const auto& [key, object, relation] : elements) {
      // The object number is fixed when the address is made and the relation is added afterwards;
      // object 10 with relation 1 later reads as "10  [1]".
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(object);
      address->SetRelation(relation);
      list->Insert(TAtomFloat::CreateValue(key).get(), *address);
    }
    return list;
  }
};

TEST_F(OutKeyFuncs, DeclarationsAsWrittenDown) {
  // Holds only what differs between the value-by-key members; the fields they share are written
  // once, in the loop that expands a row into a full declaration.
  struct TKeyRow {
    int32_t Number;
    const char* ClassName;
    std::string_view Caption;
    uint8_t UsageFlags;
  };
  const TKeyRow keyRows[] = {
      {15, "TOutFunc_ValBySmalleKey", "значение с меньшим ключом"_cp, 0},
      {16, "TOutFunc_ValByEqualOrSmalleKey", "значение с равным или меньшим ключом"_cp, 0},
      {21, "TOutFunc_ValBySmalleKey_LastByNil",
       "значение с равным ключом, при пустом ключе берется последний элемент списка"_cp, 0},
      {22, "TOutFunc_ValByEqualOrSmalleKey_LastByNil",
       "значение с равным или меньшим ключом, при пустом ключе берется последний элемент списка"_cp, 0},
      {26, "TOutFunc_ValByEqualKey", "значение с равным ключом"_cp, 0},
      {27, "TOutFunc_FAR", "FAR (значение с равным ключом)"_cp, 1},
      {41, "TOutFunc_ValBySmalleKeyMonth", "текущее значение предыдущего месяца"_cp, 0},
      {42, "TOutFunc_ValBySmalleEqualKeyMonth", "текущее значение месяца"_cp, 0},
      {43, "TOutFunc_ValBySmalleKeyYear", "текущее значение предыдущего года"_cp, 0},
      {44, "TOutFunc_ValBySmalleEqualKeyYear", "текущее значение года"_cp, 0},
  };
  // One caption serves as caption, description and short name, so a member that gets a short name
  // of its own no longer fits this table and needs a separate row type or call.
  for (const TKeyRow& r : keyRows)
    ExpectGoldenDecls({{.Number = r.Number, .ClassName = r.ClassName, .Parent = "TOutFunc_ValByKeyCustom",
                        .Caption = r.Caption, .Description = r.Caption, .ShortName = r.Caption, .SourceType = 1,
                        .KindMask = 156, .UsageFlags = r.UsageFlags, .SkipsOldValue = 1, .FarParamMode = 2,
                        .FarCaption = "ключ"_cp}});
  const std::string_view last = "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку"_cp,
                         first = "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку"_cp;
  // These two differ from the key members in the parent class, in KindMask (172 instead of 156)
  // and in taking a near parameter besides the far one. Both parameters have mode 2.
  for (const auto& [number, name, caption] : {std::tuple{23, "TOutFunc_SelByListLast", last},
                                              std::tuple{24, "TOutFunc_SelByListFirst", first}})
    ExpectGoldenDecls({{.Number = number, .ClassName = name, .Parent = "TOutFunc_SelByListCustom", .Caption = caption,
                        .Description = caption, .ShortName = caption, .SourceType = 1, .KindMask = 172,
                        .UsageFlags = 0, .NearParamMode = 2, .NearCaption = "адрес объекта"_cp, .FarParamMode = 2,
                        .FarCaption = "список/сортировка"_cp}});

  // The type of the far parameter depends on the member as well as on the attribute: at this same
  // point 15 asks for the number type, 44 for type 11 and 24 for type 29. The pair is reused, so
  // each call has to overwrite the type left by the one before.
  TFuncPnt rates = Point(d.Register, kRegisterRates);
  TTypeAndKind pair;
  Make(15)->GetFarParamType(rates, nullptr, pair);
  EXPECT_EQ(pair.TypeNumber, d.Types().GetNumberType()->IDT);
  EXPECT_EQ(pair.Kind, 168);
  Make(44)->GetFarParamType(rates, nullptr, pair);
  EXPECT_EQ(pair.TypeNumber, 11);
  Make(24)->GetFarParamType(rates, nullptr, pair);
  EXPECT_EQ(pair.TypeNumber, 29);
  EXPECT_EQ(pair.Kind, 152);
  Make(24)->GetNearParamType(rates, nullptr, pair, false);
  EXPECT_EQ(pair.Kind, 168);
  EXPECT_EQ(Make(15)->GetResultKinds(rates), 136);
  EXPECT_EQ(Make(15)->GetResultType(rates), d.Types().GetNumberType());
}

// Parameter indexes start at 1 and this member has just one, so 0 and 2 are both out of range for
// the name, the value and the default. The domain text is the exception: it answers for index 7
// too, so it does not depend on the index.
TEST_F(OutKeyFuncs, TheRelationMemberKeepsItsParameter) {
  std::unique_ptr<TOutgoingFunc> far = Make(27);
  std::string text;
  far->GetParamName(1, text);
  EXPECT_EQ(text, "№ реляции"_cp);
  far->GetParamDomainText(7, text);
  EXPECT_EQ(text, "0 OR 1 OR 2");
  EXPECT_EQ(far->GetParamCount(), 1);
  ASSERT_NE(far->GetParamValue(1), nullptr);  // the default made by the registry
  EXPECT_EQ(far->GetParamValue(1)->AsFloat(), 0);
  EXPECT_EQ(far->GetDefaultParamValue(1)->AsFloat(), 0);
  EXPECT_EQ(MessageOf([&] { far->GetParamName(2, text); }), "CASE OUT OF RANGE: index");
  EXPECT_EQ(MessageOf([&] { far->GetParamValue(0); }), "CASE OUT OF RANGE: index");
  EXPECT_EQ(MessageOf([&] { far->GetDefaultParamValue(2); }), "CASE OUT OF RANGE: index");
  // Moves the value away from its default of 0, so that the last check can tell a kept 2 from a
  // value that was reset.
  far->SetParam(1, TAtomFloat::CreateValue(2));
  // The same wrong class fails differently on the two paths: SetParamValue lets the cast error
  // out, while SetParam reports the refusal text. Callers that show the message to a user depend
  // on that difference.
  EXPECT_THROW(far->SetParamValue(1, TAtomString::CreateValue("1")), EInvalidCast);
  EXPECT_EQ(MessageOf([&] { far->SetParam(1, TAtomString::CreateValue("1")); }), std::string(kParamValueRefused));
  EXPECT_EQ(far->GetParamValue(1)->AsFloat(), 2);  // the kept value stays
}

// The key must be equal and the relation then narrows the choice. Relation 0 accepts an element of
// whatever relation, so key 1 gives object 10, the first of its two. Relation 2 passes over that
// one and gives 11. Key 2 has an element with relation 1 only, so asking it for relation 2 finds
// nothing, just as relation 3 does for key 1.
TEST_F(OutKeyFuncs, TheRelationMemberPicksTheElementOfItsRelation) {
  TFuncPnt children = Point(d.Doc, kDocChildren);
  std::unique_ptr<TInnerListVal> list = Related({{1, 10, 1}, {1, 11, 2}, {2, 12, 1}});
  const struct {
    long double Relation;
    int Key;
    std::string Read;
  } cases[] = {
      {0, 1, "10  [1]"},   {1, 1, "10  [1]"}, {2, 1, "11  [2]"}, {2.5L, 1, "11  [2]"},  // 2.5 rounds to 2
      {1.5L, 1, "11  [2]"}, {3, 1, ""},      {2, 2, ""},       {0, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<double>(c.Relation) << " " << c.Key);
    // A new member for each case, because SetParam changes the member itself and a relation would
    // otherwise carry over to the next case.
    std::unique_ptr<TOutgoingFunc> far = Make(27);
    far->SetParam(1, TAtomFloat::CreateValue(c.Relation));
    std::unique_ptr<TAtomVal> key = Number(c.Key);
    TOutComputeRec request = Request(children, list.get());
    request.FarParam = key.get();
    std::unique_ptr<TOutResult> result = far->Compute(request);
    const TAtomValue* atom = AtomOf(result.get());
    ASSERT_NE(atom, nullptr);  // nothing matching: an empty value of the element type
    // When nothing should match, the text is left out of the comparison and the next check asks
    // for emptiness instead; the outcome then does not hang on how an empty address is written.
    EXPECT_EQ(c.Read.empty() ? "" : atom->GetText(), c.Read);
    EXPECT_EQ(atom->IsEmpty(), c.Read.empty());
    EXPECT_NE(dynamic_cast<const TAtomDataAddr*>(atom), nullptr);
  }
  // No parameter is set here, so the default relation 0 applies. A missing key, an empty key and a
  // missing list all give no value, unlike a key that is merely not found, which gives an empty
  // one.
  std::unique_ptr<TOutgoingFunc> far = Make(27);
  TOutComputeRec request = Request(children, list.get());
  EXPECT_EQ(Describe(far->Compute(request).get()), "-");  // no key
  std::unique_ptr<TAtomVal> emptyKey = EmptyAtomOf(TAtomFloat::CreateValue(1)), one = Number(1);
  request.FarParam = emptyKey.get();
  EXPECT_EQ(Describe(far->Compute(request).get()), "-");
  // The request is built anew to drop the list, which also drops the far parameter; it has to be
  // set again, or the case would only repeat the one without a key.
  request = Request(children, nullptr);
  request.FarParam = one.get();
  EXPECT_EQ(Describe(far->Compute(request).get()), "-");  // no list stored
}

// The list only decides whether the stored value is let through; the answer is never taken from
// it. Member 24 compares the near address with the list's first object and 23 with its last. With
// objects 10 and 20 in the list, address 10 lets the stored 5 through for 24 and yields nothing
// for 23, and address 20 does the reverse.
TEST_F(OutKeyFuncs, SelectionByTheFirstOrLastObjectOfAList) {
  TFuncPnt basis = Point(d.Doc, kDocBasis);
  std::unique_ptr<TInnerListVal> list = Related({{1, 10, 0}, {2, 20, 0}});
  std::unique_ptr<TAtomVal> stored = Number(5), ten = View(TAtomDataAddr::CreateForObject(10)),
                            twenty = View(TAtomDataAddr::CreateForObject(20)), number = Number(10);
  const struct {
    int32_t Member;
    TCustomVal* Near;
    TCustomVal* Far;
    std::string Read;
  } cases[] = {
      {24, ten.get(), list.get(), "5"},   {24, twenty.get(), list.get(), "-"}, {23, twenty.get(), list.get(), "5"},
      {23, ten.get(), list.get(), "-"},   {24, nullptr, list.get(), "-"},      {24, ten.get(), nullptr, "-"},
      {24, ten.get(), stored.get(), "-"},  // the far value is no list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Member << " " << c.Read);
    TOutComputeRec request = Request(basis, stored.get());
    request.NearParam = c.Near;
    request.FarParam = c.Far;
    std::unique_ptr<TOutResult> result = Make(c.Member)->Compute(request);
    EXPECT_EQ(Describe(result.get()), c.Read);
    if (c.Read != "-") {
      EXPECT_NE(ValueOf(result.get()), stored.get());  // a copy of its own
    }
  }
  // The number 10 has the same digits as the first object's address, yet it is not taken as a
  // match: values of different classes raise an error instead of comparing unequal.
  TOutComputeRec request = Request(basis, stored.get());
  request.NearParam = number.get();
  request.FarParam = list.get();
  EXPECT_THROW(Make(24)->Compute(request), EKxException);  // a number is compared with an address
}

// Lists keyed by dates: 01.01, 01.03 and 01.06 of 2024 holding the month names.
class OutKeyFuncsStored : public OutMemberSessionFixture {
 protected:
  // Both kinds of storage get identical elements, so where the two lookup tests expect different
  // answers for the same member and date, the storage alone accounts for it.
  std::unique_ptr<TListVal> Months(bool outer) {
    std::unique_ptr<TListVal> list;
    if (outer) list = TOuterListVal::Create(0);
    else list = TInnerListVal::Create();
    list->Type = d.Types().GetStringType();
    list->KeyType = d.Types().GetDateType();
    for (const auto& [month, name] : {std::pair{1, "январь"_cp}, std::pair{3, "март"_cp}, std::pair{6, "июнь"_cp}})
      list->Insert(TAtomDate::CreateFromPacked(MakeDate(2024, month, 1)).get(), *TAtomString::CreateValue(name));
    return list;
  }
  static std::unique_ptr<TAtomVal> Day(int year, int month, int day) {
    return std::make_unique<TAtomVal>(TAtomDate::CreateFromPacked(MakeDate(year, month, day)), nullptr);
  }
  // Read is "-" where the member gives no value and an empty string where it gives an empty one,
  // so the two must not be swapped when cases are added.
  struct TLookupCase {
    int32_t Member;
    int Year, Month, Day;  // year 0: no key; year -1: an empty date
    std::string Read;
  };
  // Runs each case with a new member and a new key. The same attribute point serves them all; the
  // keys searched are those of the list passed in.
  void ExpectLookups(TListVal& list, const std::vector<TLookupCase>& cases) {
    TFuncPnt rates = Point(d.Register, kRegisterRates);
    for (const TLookupCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.Member << " " << c.Day << "." << c.Month << "." << c.Year);
      std::unique_ptr<TAtomVal> key;
      if (c.Year > 0) key = Day(c.Year, c.Month, c.Day);
      // An empty date is not the same input as no key: the view and its date atom exist, only the
      // data is cleared. A real date is made first so that the atom keeps its class.
      if (c.Year < 0) {
        key = Day(2024, 1, 1);
        key->GetValue()->SetData(nullptr, 0);
      }
      // Taken before Compute so that it can be compared afterwards. This matters most for the
      // month and year members, which are given one date but search by the period it falls in.
      const std::string keyText = key ? key->GetText() : std::string();
      TOutComputeRec request = Request(rates, &list);
      request.FarParam = key.get();
      EXPECT_EQ(Describe(Make(c.Member)->Compute(request).get()), c.Read);
      if (key) {
      EXPECT_EQ(key->GetText(), keyText);  // the caller's key is not changed
    }
    }
  }
};

// Member 15 wants a strictly smaller key and 16 also accepts an equal one: for 01.03 they give
// January and March. With a key present, 21 reads like 15 and 22 like 16; with a null or empty key
// both take the last element, where 15 and 16 give nothing. Member 42 looks up to the end of the
// key's month, so 15.03 gives March, while 41 stops before that month and gives January. Members
// 44 and 43 do the same with years, so 10.02.2024 already reads June through 44.
TEST_F(OutKeyFuncsStored, LookupsOnAListInListStorage) {
  Modify([&] {
    std::unique_ptr<TListVal> list = Months(true);
    const std::string jan("январь"_cp), mar("март"_cp), jun("июнь"_cp);
    ExpectLookups(*list, {
                             {26, 2024, 3, 1, mar},  {26, 2024, 3, 15, "-"}, {15, 2024, 3, 1, jan},
                             {15, 2024, 1, 1, "-"},  {16, 2024, 3, 1, mar},  {16, 2024, 3, 15, mar},
                             {16, 2023, 12, 31, "-"}, {21, -1, 0, 0, jun},   {21, 0, 0, 0, jun},
                             {22, -1, 0, 0, jun},    {15, -1, 0, 0, "-"},    {16, 0, 0, 0, "-"},
                             {21, 2024, 3, 1, jan},  {22, 2024, 6, 1, jun},
                             // Above every key the step back reaches the last element.
                             {15, 2024, 12, 1, jun},
                             // Months and years.
                             {41, 2024, 3, 15, jan}, {42, 2024, 3, 15, mar}, {42, 2024, 1, 31, jan},
                             {41, 2024, 1, 20, "-"}, {44, 2024, 2, 10, jun}, {44, 2024, 12, 31, jun},
                             {43, 2024, 7, 7, "-"},  {43, 2025, 1, 1, jun},  {41, 0, 0, 0, "-"},
                             {42, -1, 0, 0, "-"},
                             // Relation 0: equal keys only, an empty value of the element type else.
                             {27, 2024, 3, 1, mar},  {27, 2024, 3, 15, ""},  {27, 0, 0, 0, "-"},
                         });
  });
}

// A search that finds no key at or above the wanted one stands on the last element, and the step
// back then leaves it. For 01.12 member 15 stands on June and gives March, where list storage
// gives June. Member 44 shifts in the same way for 10.02.2024. Keys that have an equal or later
// element in the list, such as 01.03, read the same in both storages.
TEST_F(OutKeyFuncsStored, LookupsOnAListInsideTheObjectStepBackFromTheLastElement) {
  Modify([&] {
    std::unique_ptr<TListVal> list = Months(false);
    const std::string jan("январь"_cp), mar("март"_cp), jun("июнь"_cp);
    ExpectLookups(*list, {
                             {15, 2024, 12, 1, mar},  // the value before the last one
                             {26, 2024, 3, 1, mar},  {15, 2024, 3, 1, jan}, {15, 2024, 1, 1, "-"},
                             {42, 2024, 3, 15, mar}, {41, 2024, 3, 15, jan}, {21, 0, 0, 0, jun},
                             {44, 2024, 2, 10, mar},
                         });
    // A key of another class than the list's keys is refused.
    TFuncPnt rates = Point(d.Register, kRegisterRates);
    // The refusal names the class of the list's keys first and the class of the given key second.
    // Member 41 gets the same request but fails earlier, on its own cast to a date, and so with a
    // different exception.
    std::unique_ptr<TAtomVal> number = Number(1);
    TOutComputeRec request = Request(rates, list.get());
    request.FarParam = number.get();
    EXPECT_EQ(MessageOf([&] { Make(26)->Compute(request); }),
              Format("Ошибка атомарных типов: %s и %s"_cp, {"TAtomDate", "TAtomFloat"}));
    EXPECT_THROW(Make(41)->Compute(request), EInvalidCast);  // the month members want a date
  });
}

}  // namespace
}  // namespace kx::testing
