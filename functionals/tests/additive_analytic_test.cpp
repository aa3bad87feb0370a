// Additive analytics run by hand over a list modifier the test owns: contributions keep running totals
// by date with the invariant, the raw contributions reach the dependents under the propagation-stop
// flag, the outgoing analytic reads the per-key differences and chains a second analytic, and the
// read-only difference list refuses every change. A property run over random contributions compares
// the incremental list with a model and with a full recalculation.
#include "functionals/additive_analytic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/outer_list_val.h"
#include "engine/session_context.h"
#include "engine/tests/view_session.h"
#include "engine/transact_error.h"
#include "foundation/startup.h"
#include "foundation/tests/log_capture.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/codepage.h"
#include "platform/tests/error_text.h"
#include "values/date_atoms.h"
#include "values/date_engine.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// One run of an analytic over the test's list modifier, with the impulse and its parameter.
class TAddExec : public TInExec {
 public:
  TAddExec(TType* type, TAttr* attr, TListModifier* list) : TInExec(type, attr, kCalcFunc, 0), list_(list) {}
  TStructVal* GetExecStruct() override { return nullptr; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return list_; }
  TSingleModifier* GetSingleModifier() override { return nullptr; }
  TModifier* GetExecModifier() override { return list_; }
  int32_t GetParamIndex() override { return Param; }
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  TIncomingImpulse Impulse;
  int32_t Param = 1;

 private:
  TListModifier* list_;
};

int32_t AddDay(int day) { return PackedDateToDayNumber(MakeDate(2024, 1, day)); }

// The element waves seen: "+3:10" / "-3:10" for a raw contribution (day of January, amount), counted
// otherwise. A set hook lets a test forward the raw ones or fail the wave.
struct TAddWaves {
  std::vector<std::string> Raw;
  int Plain = 0;
  std::function<void(TInExec&)> Hook;
};
TAddWaves* gAddWaves = nullptr;

std::string AddNumberText(long double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12Lg", x);
  return text;
}

std::string AddDayText(const TAtomValue* key) {
  if (!key || key->IsEmpty()) return "?";
  return std::to_string(static_cast<int32_t>(key->AsFloat()) - AddDay(1) + 1);
}

void RecordAddWave(TInExec& rec) {
  TListModifier* modifier = rec.GetListModifier();
  if (modifier->StopPropagation) {
    gAddWaves->Raw.push_back(std::string(modifier->ChangeKind == lmkInsert ? "+" : "-") +
                             AddDayText(modifier->Key.get()) + ":" +
                             AddNumberText(TAtomValue::GetFloatValue(modifier->Data.get())));
  } else {
    ++gAddWaves->Plain;
  }
  if (gAddWaves->Hook) gAddWaves->Hook(rec);
}

// The list as "day:total" pairs, in order.
std::string AddListText(TListVal& list) {
  std::string out;
  for (int32_t p = 0; p < list.Count(); ++p) {
    list.SetPosition(p);
    if (!out.empty()) out += " ";
    out += AddDayText(list.GetKey()) + ":" + AddNumberText(TAtomValue::GetFloatValue(list.GetData()));
  }
  return out;
}

struct TAddUnits {
  TStartup startup;
  TAddUnits() { RegisterEngineLibrary(startup); }
};

class AdditiveAnalytic : public ::testing::Test {
 protected:
  AdditiveAnalytic() {
    gAddWaves = &waves;
    analytic.Exactness = 2;
  }
  ~AdditiveAnalytic() override { gAddWaves = nullptr; }

  TAddUnits units;
  TTestDeclaration d;
  TType* number = d.Decl->Types().GetNumberType();
  TType* date = d.Decl->Types().GetDateType();
  TAttr* balance = AddTestAttr(*d.Person, "Остаток"_cp, number);
  TAddWaves waves;
  TScopedListElementWave wave{&RecordAddWave};
  TServiceParams params;
  TScopedParamSourceWalker walker{&params};
  TInFunc_AdditiveAnalytic analytic;

  std::unique_ptr<TInnerListVal> NewList() {
    auto list = TInnerListVal::Create();
    list->Type = number;
    list->KeyType = date;
    return list;
  }
  std::unique_ptr<TListModifier> result = std::make_unique<TListModifier>(NewList());
  TAddExec rec{d.Person, balance, result.get()};
  TListVal& Result() { return *result->GetList(); }

  // A list of (day, amount) pairs as a source.
  std::unique_ptr<TInnerListVal> Pairs(const std::vector<std::pair<int, long double>>& pairs) {
    auto list = NewList();
    for (const auto& [day, amount] : pairs) {
      TAtomDate key(AddDay(day));
      list->Insert(&key, TAtomFloat(amount));
    }
    return list;
  }

  // One contribution arriving (insert) or leaving (delete) through parameter n; day 0: no key.
  void Run(TInFunc_AdditiveAnalytic& func, TAddExec& exec, bool insert, int day, long double amount, int32_t n = 1) {
    TAtomDate key(day ? AddDay(day) : 0);
    TAtomFloat value(amount);
    TListInsertIID inserted;
    TListDeleteIID deleted;
    TListInsDelIID& data = insert ? static_cast<TListInsDelIID&>(inserted) : deleted;
    if (day) data.SetKey(&key);
    data.SetValue(&value);
    exec.Impulse.SetImpulseData(&data);
    exec.Param = n;
    func.CalcResult(exec, kCalcByImpulse);
    exec.Impulse.SetImpulseData(nullptr);
  }
  void Add(int day, long double amount, int32_t n = 1) { Run(analytic, rec, true, day, amount, n); }
  void Remove(int day, long double amount, int32_t n = 1) { Run(analytic, rec, false, day, amount, n); }
};

TEST_F(AdditiveAnalytic, ContributionsKeepRunningTotalsByKey) {
  struct TStep {
    bool Insert;
    int Day;
    long double Amount;
    const char* Expected;
  } steps[] = {
      {true, 1, 10, "1:10"},
      {true, 3, 5, "1:10 3:15"},
      // A zero amount between them changes nothing.
      {true, 2, 0, "1:10 3:15"},
      // d1's total becomes 0 at the start: the element goes.
      {false, 1, 10, "3:5"},
      // Before the first element, and a contribution that brings a total back to the one before it.
      {true, 1, 4, "1:4 3:9"},
      {true, 3, -5, "1:4"},
      {true, 2, -4, "1:4 2:0"},
      {false, 1, 4, "2:-4"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Expected);
    if (s.Insert)
      Add(s.Day, s.Amount);
    else
      Remove(s.Day, s.Amount);
    EXPECT_EQ(AddListText(Result()), s.Expected);
  }
}

TEST_F(AdditiveAnalytic, AnAddedAndRemovedContributionRestoresTheListExactly) {
  Add(1, 10);
  Add(3, 5);
  Add(2, 5);
  EXPECT_EQ(AddListText(Result()), "1:10 2:15 3:20");
  Add(2, -5);
  EXPECT_EQ(AddListText(Result()), "1:10 3:15");
  // Subtracting through parameter 2 undoes an addition through parameter 1.
  Add(3, 7);
  Add(3, 7, 2);
  EXPECT_EQ(AddListText(Result()), "1:10 3:15");
}

TEST_F(AdditiveAnalytic, TotalsAreRoundedToTheExactness) {
  Add(1, 0.1L);
  Add(1, 0.2L);
  Result().SetPosition(0);
  EXPECT_EQ(TAtomValue::GetFloatValue(Result().GetData()), 0.3L);
  // Below the exactness a contribution makes no element of its own.
  Add(5, 0.001L);
  EXPECT_EQ(AddListText(Result()), "1:0.3");
}

TEST_F(AdditiveAnalytic, AContributionWithoutKeyIsIgnoredAndNotPassedOn) {
  Add(1, 10);
  waves = {};
  Add(0, 7);
  EXPECT_EQ(AddListText(Result()), "1:10");
  EXPECT_TRUE(waves.Raw.empty());
  EXPECT_EQ(waves.Plain, 0);
}

TEST_F(AdditiveAnalytic, RawContributionsGoOnUnderThePropagationStopFlag) {
  Add(1, 10);
  Remove(1, 10);
  Add(3, 4, 2);
  // Each list change is its own plain element wave; the raw amounts follow, negated for parameter 2.
  EXPECT_EQ(waves.Raw, (std::vector<std::string>{"+1:10", "-1:10", "+3:-4"}));
  EXPECT_EQ(result->StopPropagation, 0);

  // A direct change of an atomic source passes the old amount out and the new one in.
  waves = {};
  TDirectIID direct(std::make_unique<TValRef>(new TAtomVal(TAtomFloat::CreateValue(4), number), true),
                    std::make_unique<TValRef>(new TAtomVal(std::make_unique<TAtomDate>(AddDay(3)), date), true),
                    std::make_unique<TValRef>(new TAtomVal(TAtomFloat::CreateValue(6), number), true));
  rec.Impulse.SetImpulseData(&direct);
  rec.Param = 2;
  analytic.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(AddListText(Result()), "3:-6");
  EXPECT_EQ(waves.Raw, (std::vector<std::string>{"-3:-4", "+3:-6"}));

  // The flag is cleared also when a dependent fails.
  waves.Hook = [](TInExec& exec) {
    if (exec.GetListModifier()->StopPropagation) RaiseKxError("dependent failed");
  };
  EXPECT_EQ(MessageOf([&] { Add(4, 1); }), "dependent failed");
  EXPECT_EQ(result->StopPropagation, 0);
}

TEST_F(AdditiveAnalytic, AFullCalculationAddsEverySourceOfBothParameters) {
  Add(9, 100);  // replaced by the calculation
  params.Views[1].push_back(Pairs({{1, 10}, {3, 5}}));
  params.Views[1].push_back(std::make_unique<TAtomVal>(TAtomFloat::CreateValue(2), number));
  params.Views[2].push_back(Pairs({{2, 4}}));
  analytic.CalcResult(rec, kCalcFull);
  // The atomic source has no key source and is ignored.
  EXPECT_EQ(AddListText(Result()), "1:10 2:6 3:11");
}

TEST_F(AdditiveAnalytic, DataAndEventImpulsesAddOrRemoveAndRefuseOtherPhases) {
  auto list = Pairs({{1, 10}, {2, 5}});
  TURDataIID arrives(wpReset, true, new TValRef(list.get(), false), nullptr);
  rec.Impulse.SetImpulseData(&arrives);
  analytic.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(AddListText(Result()), "1:10 2:15");
  TURDataIID leaves(wpUnset, true, new TValRef(list.get(), false), nullptr);
  rec.Impulse.SetImpulseData(&leaves);
  analytic.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(AddListText(Result()), "");

  params.Views[1].push_back(Pairs({{4, 3}}));
  TUREventIID event(wpReset);
  rec.Impulse.SetImpulseData(&event);
  analytic.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(AddListText(Result()), "4:3");

  const std::string prefix(kCaseOutOfRangePrefix);
  TURDataIID dataSet(wpSet, true, new TValRef(list.get(), false), nullptr);
  rec.Impulse.SetImpulseData(&dataSet);
  EXPECT_EQ(MessageOf([&] { analytic.CalcResult(rec, kCalcByImpulse); }), prefix + "D.Phase");
  TUREventIID eventSet(wpSet);
  rec.Impulse.SetImpulseData(&eventSet);
  EXPECT_EQ(MessageOf([&] { analytic.CalcResult(rec, kCalcByImpulse); }), prefix + "UR.Phase");
  EXPECT_EQ(AddListText(Result()), "4:3");
}

TEST_F(AdditiveAnalytic, BindRaisesTheExactnessToTheSources) {
  balance->Exactness = 1;
  TAttr* income = AddTestAttr(*d.Person, "Приход"_cp, number);
  income->Exactness = 4;
  TAttr* expense = AddTestAttr(*d.Person, "Расход"_cp, number);
  expense->Exactness = 3;
  for (auto [attr, n] : {std::pair{income, 2}, std::pair{expense, 1}}) {
    TSocket* socket = AddTestSocket(*balance);
    socket->Vector = svIn;
    socket->Kind = skMain;
    socket->FuncKind = kCalcFunc;
    socket->FuncParam = n;
    socket->GetA = attr;
  }
  TFuncPnt point(d.Person, balance, kCalcFunc, 0);
  analytic.Bind(point);
  EXPECT_EQ(analytic.Exactness, 4);
  income->Exactness = 0;
  analytic.Bind(point);
  EXPECT_EQ(analytic.Exactness, 3);
}

TEST_F(AdditiveAnalytic, TheOutgoingAnalyticReadsDifferencesAndChainsAnotherAnalytic) {
  TOutFunc_AdditiveAnalytic out;
  // A second analytic fed through the outgoing one receives the raw contributions.
  auto second = std::make_unique<TListModifier>(NewList());
  TAddExec secondRec(d.Person, balance, second.get());
  TInFunc_AdditiveAnalytic chained;
  waves.Hook = [&](TInExec& exec) {
    TListModifier& modifier = *exec.GetListModifier();
    if (!out.PassesPhase(modifier) || &exec != &rec) return;
    TOutListRequest request{&modifier};
    std::unique_ptr<TInImpulseData> data = out.TranslateListImpulse(request);
    secondRec.Impulse.SetImpulseData(data.get());
    chained.CalcResult(secondRec, kCalcByImpulse);
    secondRec.Impulse.SetImpulseData(nullptr);
  };
  Add(1, 10);
  Add(3, 5);
  Add(2, 1);
  Remove(2, 1);
  EXPECT_EQ(AddListText(Result()), "1:10 3:15");
  EXPECT_EQ(AddListText(*second->GetList()), "1:10 3:15");

  TOutComputeRec request;
  TFuncPnt point(d.Person, balance, kCalcFunc, 0);
  request.Point = &point;
  request.StoredValue = &Result();
  std::unique_ptr<TOutResult> read = out.Compute(request);
  auto* differences = dynamic_cast<TAdditiveList*>(TValRef::GetVal(read->Value.get()));
  ASSERT_NE(differences, nullptr);
  EXPECT_EQ(TValRef::GetVal(read->Key.get()), nullptr);
  EXPECT_EQ(AddListText(*differences), "1:10 3:5");
  // Searching and moving are done on the list it presents.
  TAtomDate third(AddDay(3));
  EXPECT_TRUE(differences->Find(0, &third, nullptr));
  EXPECT_EQ(differences->GetPosition(), 1);
  EXPECT_EQ(differences->MoveBy(-1), -1);
  EXPECT_EQ(AddNumberText(TAtomValue::GetFloatValue(differences->GetData())), "10");

  // Only stopped modifiers pass; a flagged read is refused.
  TListModifier plain(NewList());
  EXPECT_FALSE(out.PassesPhase(plain));
  plain.StopPropagation = 1;
  EXPECT_TRUE(out.PassesPhase(plain));
  request.Flags = 1;
  EXPECT_EQ(MessageOf([&] { out.Compute(request); }), std::string(kAdditiveInvalidCall));
  request.Flags = 0;
  request.StoredValue = nullptr;
  EXPECT_EQ(TValRef::GetVal(out.Compute(request)->Value.get()), nullptr);
}

TEST_F(AdditiveAnalytic, TheDifferenceListRefusesEveryChange) {
  Add(1, 10);
  Add(3, 5);
  std::unique_ptr<TCustomVal> copyView = Result().Clone(true);
  TAdditiveList differences(std::unique_ptr<TListVal>(static_cast<TListVal*>(copyView.release())));
  ASSERT_EQ(differences.Count(), 2);
  const auto transactText = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const ETransactError& e) {
      return e.GetText();
    }
    return std::string("no transaction error");
  };
  TAtomFloat one(1);
  std::unique_ptr<THDSPoint> noPoint;
  const std::string lower(kAdditiveInvalidCall), capital(kAdditiveInvalidCallCapital);
  EXPECT_EQ(transactText([&] { differences.Insert(nullptr, one); }), lower);
  EXPECT_EQ(transactText([&] { differences.DeleteCurrent(); }), lower);
  EXPECT_EQ(transactText([&] { differences.LoadFromPoint(noPoint, false); }), capital);
  EXPECT_EQ(transactText([&] { differences.Release(); }), capital);
  TInnerListVal plainList;
  EXPECT_EQ(transactText([&] { differences.Assign(plainList, true); }), lower);
  EXPECT_EQ(AddListText(differences), "1:10 3:5");
  EXPECT_EQ(MessageOf([&] { differences.SetPosition(3); }), std::string(kAdditiveBadPosition));

  // A deep copy is logged as unwanted and is independent of its source.
  TLogCapture log;
  TAdditiveList copy;
  copy.Assign(differences, true);
  const std::vector<std::string> lines = log.Get();
  const std::string line = std::string(kAdditiveAnalyticLogChannel) + ": " + platform::Cp1251ToUtf8(std::string(kAdditiveUnwantedCall));
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
  EXPECT_EQ(AddListText(copy), "1:10 3:5");
  EXPECT_NE(copy.Inner.get(), differences.Inner.get());

  TAdditiveList empty;
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(MessageOf([&] { empty.First(); }), std::string(kAdditiveEmptyList));
}

// The totals a set of contributions gives: by key in order, the running sum, kept where it changes.
std::string AddModelText(const std::map<int, long double>& sums) {
  std::string out;
  long double running = 0, before = 0;
  for (const auto& [day, amount] : sums) {
    running += amount;
    if (running == before) continue;
    if (!out.empty()) out += " ";
    out += std::to_string(day) + ":" + AddNumberText(running);
    before = running;
  }
  return out;
}

// Every element differs from the one before it (0 before the first).
bool AddInvariantHolds(TListVal& list) {
  long double before = 0;
  for (int32_t p = 0; p < list.Count(); ++p) {
    list.SetPosition(p);
    const long double total = TAtomValue::GetFloatValue(list.GetData());
    if (total == before) return false;
    before = total;
  }
  return true;
}

// 400 random contributions and removals of earlier ones through `run`, the result list checked after
// each step against the model and the invariant; answers the contributions still in.
std::vector<std::pair<int, long double>> AddRandomRun(
    const std::function<void(bool insert, int day, long double amount)>& run, TListVal& result) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> dayOf(1, 15), amountOf(-6, 6), choice(0, 3);
  std::vector<std::pair<int, long double>> live;
  for (int step = 0; step < 400; ++step) {
    if (!live.empty() && choice(random) == 0) {
      const size_t k = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
      run(false, live[k].first, live[k].second);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      const int day = dayOf(random);
      const long double amount = amountOf(random) / 4.0L;
      run(true, day, amount);
      live.emplace_back(day, amount);
    }
    std::map<int, long double> sums;
    for (const auto& [day, amount] : live) sums[day] += amount;
    EXPECT_EQ(AddListText(result), AddModelText(sums)) << "step " << step;
    EXPECT_TRUE(AddInvariantHolds(result)) << "step " << step;
    if (::testing::Test::HasFailure()) break;
  }
  return live;
}

TEST_F(AdditiveAnalytic, RandomContributionsEqualAFullRecalculationAndKeepTheInvariant) {
  const auto live = AddRandomRun([&](bool insert, int day, long double amount) { Run(analytic, rec, insert, day, amount); },
                                 Result());
  const std::string incremental = AddListText(Result());
  for (const auto& [day, amount] : live) params.Views[1].push_back(Pairs({{day, amount}}));
  analytic.CalcResult(rec, kCalcFull);
  EXPECT_EQ(AddListText(Result()), incremental);
}

// The same run on an analytic list kept in list storage, in a modify session of the engine.
TEST(AdditiveAnalyticStored, RandomContributionsKeepAStoredListEqualToTheModel) {
  TViewSession session;
  session.engine->BeginModify(0);
  struct TEnd {
    TViewSession& S;
    ~TEnd() {
      if (ThreadContext) S.engine->EndModify(false);
    }
  } end{session};
  TAddWaves waves;
  gAddWaves = &waves;
  TScopedListElementWave wave{&RecordAddWave};
  TServiceParams params;
  TScopedParamSourceWalker walker{&params};
  TTypes& types = session.declaration.Types();
  std::unique_ptr<TListVal> stored = TOuterListVal::Create(0);
  stored->Type = types.GetNumberType();
  stored->KeyType = types.GetDateType();
  auto result = std::make_unique<TListModifier>(std::move(stored));
  TAttr* balance = AddTestAttr(*session.declaration.Person, "Остаток"_cp, types.GetNumberType());
  TAddExec rec(session.declaration.Person, balance, result.get());
  TInFunc_AdditiveAnalytic analytic;
  analytic.Exactness = 2;
  const auto run = [&](bool insert, int day, long double amount) {
    TAtomDate key(AddDay(day));
    TAtomFloat value(amount);
    TListInsertIID inserted;
    TListDeleteIID deleted;
    TListInsDelIID& data = insert ? static_cast<TListInsDelIID&>(inserted) : deleted;
    data.SetKey(&key);
    data.SetValue(&value);
    rec.Impulse.SetImpulseData(&data);
    analytic.CalcResult(rec, kCalcByImpulse);
    rec.Impulse.SetImpulseData(nullptr);
  };
  AddRandomRun(run, *result->GetList());
  gAddWaves = nullptr;
}

}  // namespace
}  // namespace kx::testing
