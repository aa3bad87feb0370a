// The integral outgoing functionals over the engine's list views, in a modify session: a rate list kept
// in list storage and the same list kept inside its object, integrated between dates, over intervals
// and up to a date, and inverted to the date a weight is reached.
#include "functionals/out_integral_funcs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/outer_list_val.h"
#include "engine/session_context.h"
#include "engine/tests/view_session.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/func_manager.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx::testing {
namespace {

int64_t IntDay(int day) { return PackedDateToDayNumber(MakeDate(2024, 1, day)); }

// "dd" of a January day; "-" for none.
std::string IntDayText(int64_t day) { return day == 0 ? "-" : std::to_string(day - IntDay(1) + 1); }

class IntegralFuncs : public ::testing::Test {
 protected:
  IntegralFuncs() {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    rate->KeyType = s.declaration.Types().GetDateType();
    s.engine->BeginModify(0);
  }
  ~IntegralFuncs() override {
    if (ThreadContext) s.engine->EndModify(false);
    TFuncManager::Instance().Clear();
  }

  // 01.01 -> 10 and 11.01 -> 20, kept in list storage or inside the object.
  std::unique_ptr<TListVal> Rates(bool outer) {
    std::unique_ptr<TListVal> list;
    if (outer)
      list = TOuterListVal::Create(0);
    else
      list = TInnerListVal::Create();
    list->Type = s.declaration.Types().GetNumberType();
    list->KeyType = s.declaration.Types().GetDateType();
    for (auto [day, value] : {std::pair{1, 10}, std::pair{11, 20}}) {
      TAtomDate key(static_cast<int32_t>(IntDay(day)));
      list->Insert(&key, TAtomFloat(value));
    }
    return list;
  }
  static std::unique_ptr<TAtomVal> DateView(int day) {
    return std::make_unique<TAtomVal>(std::make_unique<TAtomDate>(day ? static_cast<int32_t>(IntDay(day)) : 0), nullptr);
  }
  // The text a member reads: the number, the day of January, or "none" for no view.
  std::string Read(int32_t number, TListVal& list, TCustomVal* far, TCustomVal* near = nullptr) {
    std::unique_ptr<TFuncEx> func = TFuncManager::Instance().CreateFunc(kFuncKindOutgoing, number);
    auto* out = dynamic_cast<TOutgoingFunc*>(func.get());
    TFuncPnt point(s.declaration.Person, rate, kCalcFunc, 0);
    TOutComputeRec request;
    request.Point = &point;
    request.StoredValue = &list;
    request.FarParam = far;
    request.NearParam = near;
    std::unique_ptr<TOutResult> result = out->Compute(request);
    TCustomVal* value = TValRef::GetVal(result->Value.get());
    if (!value) return "none";
    const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<TAtomVal*>(value));
    if (const auto* date = dynamic_cast<const TAtomDate*>(atom)) return "day " + IntDayText(date->GetValue());
    return std::to_string(static_cast<long long>(atom->AsFloat()));
  }

  TViewSession s;
  TAttr* rate = AddTestAttr(*s.declaration.Person, "Ставка"_cp, s.declaration.Types().GetNumberType());
};

TEST_F(IntegralFuncs, IntegrateDaysFollowsTheRateInEffect) {
  struct TCase {
    bool Outer;
    int Start, End;
    long double Expected;
  } cases[] = {
      {true, 1, 11, 100},
      {true, 6, 16, 150},   // 5 x 10 + 5 x 20
      {true, 16, 26, 200},  // the last rate holds
      {true, 11, 1, 0},     // start not before end
      {true, 0, 11, 0},     // a date without data
      // Inside the object the search finds only an element dated exactly at the start, else it stands on
      // the last element.
      {false, 6, 16, 100},
      {false, 1, 11, 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Start) + ".." + std::to_string(c.End) + (c.Outer ? " outer" : " inner"));
    std::unique_ptr<TListVal> list = Rates(c.Outer);
    EXPECT_EQ(IntegrateDays(list.get(), c.Start ? IntDay(c.Start) : 0, IntDay(c.End)), c.Expected);
  }
  EXPECT_EQ(IntegrateDays(nullptr, IntDay(1), IntDay(11)), 0);
  std::unique_ptr<TListVal> empty = TOuterListVal::Create(0);
  EXPECT_EQ(IntegrateDays(empty.get(), IntDay(1), IntDay(11)), 0);
}

TEST_F(IntegralFuncs, DateByWeightInvertsTheIntegral) {
  std::unique_ptr<TListVal> list = Rates(true);
  struct TCase {
    int Start;
    long double Weight;
    const char* Expected;
  } cases[] = {
      {0, 100, "12"},  // ends exactly at 11.01
      {0, 25, "5"},    // 25 / 10 = 2.5 rounds to 3: 01.01 + 3 + 1
      {0, 150, "14"},  // the list runs out after 11.01 with 50 left: 50 / 20 = 2
      {0, 0, "-"},     // a zero weight answers nothing
      {6, 30, "10"},   // from 06.01 within the first segment: 01.01's rate, 3 days on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.Weight));
    EXPECT_EQ(IntDayText(DateByWeight(list.get(), c.Start ? IntDay(c.Start) : 0, c.Weight)), c.Expected);
  }
  EXPECT_EQ(DateByWeight(nullptr, 0, 10), 0);
}

TEST_F(IntegralFuncs, TheMembersReadWeightsAndDatesOrNoValue) {
  std::unique_ptr<TListVal> outer = Rates(true);
  std::unique_ptr<TListVal> inner = Rates(false);
  auto interval = [](int low, int high) {
    auto range = std::make_unique<TAtomRange>(TAtomDate::Class);
    if (low) range->SetLow(std::make_unique<TAtomDate>(static_cast<int32_t>(IntDay(low))));
    if (high) range->SetHigh(std::make_unique<TAtomDate>(static_cast<int32_t>(IntDay(high))));
    return std::make_unique<TAtomVal>(std::move(range), nullptr);
  };
  auto weight = [](long double w) { return std::make_unique<TAtomVal>(TAtomFloat::CreateValue(w), nullptr); };

  EXPECT_EQ(Read(81, *outer, interval(6, 16).get()), "150");
  EXPECT_EQ(Read(81, *outer, interval(6, 0).get()), "none");
  EXPECT_EQ(Read(81, *outer, nullptr), "none");
  EXPECT_EQ(Read(98, *outer, DateView(16).get(), DateView(26).get()), "200");
  EXPECT_EQ(Read(98, *outer, DateView(11).get(), DateView(1).get()), "none");
  EXPECT_EQ(Read(98, *inner, DateView(6).get(), DateView(16).get()), "100");
  // Nothing before the first date counts; 99 and 100 read alike.
  EXPECT_EQ(Read(99, *outer, DateView(11).get()), "100");
  EXPECT_EQ(Read(100, *outer, DateView(11).get()), "100");
  EXPECT_EQ(Read(99, *outer, DateView(0).get()), "none");

  EXPECT_EQ(Read(82, *outer, weight(100).get()), "day 12");
  EXPECT_EQ(Read(82, *outer, weight(25).get()), "day 5");
  EXPECT_EQ(Read(82, *outer, nullptr), "none");
  EXPECT_EQ(Read(101, *outer, weight(100).get(), DateView(1).get()), "day 12");
  // Without a first limit there is no value.
  EXPECT_EQ(Read(101, *outer, weight(100).get(), DateView(0).get()), "none");
  EXPECT_EQ(Read(101, *outer, weight(100).get(), nullptr), "none");
}

TEST_F(IntegralFuncs, DeclarationsAndTypes) {
  TFuncManager& registry = TFuncManager::Instance();
  EXPECT_EQ(registry.IndexOfClass(&TOutFunc_IntegralWeightUntil::StaticClass(), kFuncKindOutgoing), 99);
  EXPECT_EQ(registry.CreateFunc(kFuncKindOutgoing, 100)->Decl->Index, 100);
  struct TRow {
    int32_t Number;
    std::string_view Caption;
    int SourceType, NearMode;
    std::string_view Far;
  } rows[] = {
      {81, "Интеграл за период (по дням)"_cp, 14, 0, "Интервал"_cp},
      {98, "Интеграл между датами (даты в днях)"_cp, 14, 2, "Начальная дата"_cp},
      {99, "Интеграл до даты (по дням)"_cp, 14, 0, "Дата"_cp},
      {100, "Интеграл до даты (по дням)"_cp, 14, 0, "Дата"_cp},
      {82, "Вычисление второго предела интеграла от начала функции"_cp, 2, 0, "Вес от начала аналитики"_cp},
      {101, "Вычисление второго предела интеграла от первого пердела"_cp, 2, 2, "Значение интеграла"_cp},
  };
  TFuncPnt point(s.declaration.Person, rate, kCalcFunc, 0);
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Number);
    const auto& decl = dynamic_cast<const TOutFuncDecl&>(registry.GetOutFuncDecls().GetDecl(r.Number));
    EXPECT_EQ(decl.Caption, r.Caption);
    EXPECT_EQ(decl.ShortName, r.Caption);
    EXPECT_EQ(decl.SourceType, r.SourceType);
    EXPECT_EQ(decl.KindMask, 152);
    EXPECT_EQ(decl.FarParamMode, 2);
    EXPECT_EQ(decl.FarParamCaption, r.Far);
    EXPECT_EQ(decl.NearParamMode, r.NearMode);
    EXPECT_EQ(decl.AcceptsReverse, 0);
    std::unique_ptr<TFuncEx> func = registry.CreateFunc(kFuncKindOutgoing, r.Number);
    auto& out = dynamic_cast<TOutgoingFunc&>(*func);
    EXPECT_EQ(out.GetResultKinds(point), 168);
    // The date members answer the attribute's key type, the weights its value type.
    EXPECT_EQ(out.GetResultType(point), r.SourceType == 2 ? rate->KeyType : rate->AType);
  }
  TTypeAndKind far;
  TOutFunc_IntegralWeightByInterval().GetFarParamType(point, nullptr, far);
  EXPECT_EQ(far.TypeNumber, 11);
  EXPECT_EQ(far.Kind, 164);
}

}  // namespace
}  // namespace kx::testing
