// The set functions of two lists and the rebuild of a relation-bound list of values, run by hand over a
// list modifier the test owns.
#include "functionals/in_list_funcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/wave_model.h"
#include "foundation/startup.h"
#include "foundation/sys_log.h"
#include "functionals/in_chain_funcs.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/log_sink.h"
#include "platform/tests/error_text.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// Execution record for running a list functional without the engine. It offers only a list
// modifier, the single one being null, so results must go through the list. The object and list
// pointers are borrowed and must outlive it. Tests change Impulse and Param between calls to play
// one source change after another on the same result.
class TSetExec : public TInExec {
 public:
  TSetExec(TType* type, TAttr* attr, TStructVal* object, TListModifier* list)
      : TInExec(type, attr, kCalcFunc, 0), object_(object), list_(list) {}
  TStructVal* GetExecStruct() override { return object_; }
  TAttr* GetExecAttr() override { return GetAttr(); }
  int32_t GetElemNum() override { return 0; }
  bool GetExecFlag() override { return false; }
  TListModifier* GetListModifier() override { return list_; }
  TSingleModifier* GetSingleModifier() override { return nullptr; }
  TModifier* GetExecModifier() override { return list_; }
  int32_t GetParamIndex() override { return Param; }
  // Without impulse data the functional sees no impulse at all. Tests use SetImpulseData(nullptr)
  // to get back to this state before a full calculation.
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  TIncomingImpulse Impulse;
  int32_t Param = 0;

 private:
  TStructVal* object_;
  TListModifier* list_;
};

// Counts the calls of the element wave that the fixture installs. A count of 0 after a calculation
// shows that no element was added to the result or removed from it.
int gSetWaves = 0;
void CountSetWave(TInExec&) { ++gSetWaves; }

std::mutex gSetLogLock;
std::vector<std::string> gSetLog;
// Stores each line as "channel|text" and drops the number passed between the two, so expected
// lines can be written as plain strings.
const TLogSinkEntries kSetCaptureSink{[](int32_t, const char*, const char*) -> int32_t { return 1; },
                                      [](const char* channel, int32_t, const char* text) {
                                        std::lock_guard lock(gSetLogLock);
                                        gSetLog.push_back(std::string(channel) + "|" + text);
                                      },
                                      [] {}};

// Sorting makes the comparison independent of the order in which elements were inserted, while
// duplicates stay visible. The walk moves the list's current position.
std::vector<std::string> SetTexts(TListVal& list) {
  std::vector<std::string> out;
  for (int32_t p = 0; p < list.Count(); ++p) {
    list.SetPosition(p);
    out.push_back(list.GetData() ? list.GetData()->GetText() : "<none>");
  }
  std::sort(out.begin(), out.end());
  return out;
}

using TTexts = std::vector<std::string>;

// The engine's view services, started before the test's own seams.
struct TSetUnits {
  TStartup startup;
  TSetUnits() { RegisterEngineLibrary(startup); }
};

class ListSets : public ::testing::Test {
 protected:
  TSetUnits units;
  // This body runs after all member initialisers, including those written below it, so `list`
  // already points to its attribute here.
  ListSets() {
    list->IDA = d.Person->Attrs().GetCount();
    list->Physic = 0x10;
    gSetWaves = 0;
  }
  TScopedListElementWave wave{&CountSetWave};
  TTestDeclaration d;
  // Declaration order matters from here on: `text` needs the declaration `d`, and `list` needs
  // both.
  TType* text = d.Decl->Types().GetStringType();
  TAttr* list = AddTestAttr(*d.Person, "Метки"_cp, text);
  TServiceParams params;
  TScopedParamSourceWalker walker{&params};
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), d.Person);

  // Every element goes in with a null key, so these lists are told apart by value only.
  std::unique_ptr<TInnerListVal> Texts(const TTexts& texts) {
    auto out = TInnerListVal::Create();
    out->Type = text;
    for (const std::string& t : texts) out->Insert(nullptr, TAtomString(t));
    return out;
  }
  // Replaces the sources of parameter n with one single list. Changing the feed does not start a
  // calculation; the test has to call CalcResult itself.
  void Feed(int32_t n, const TTexts& texts) {
    params.Views[n].clear();
    params.Views[n].push_back(Texts(texts));
  }
  std::unique_ptr<TListModifier> Result(const TTexts& texts) { return std::make_unique<TListModifier>(Texts(texts)); }
};

TEST_F(ListSets, TheIntersectionKeepsWhatBothListsHold) {
  TInFunc_ListIntersection intersection;
  Feed(1, {"a", "b", "c"});
  Feed(2, {"b", "c", "d"});
  // The starting content is stale on purpose: a is only in the first list and z in neither, so the
  // full calculation has to remove both and bring in b and c.
  auto result = Result({"a", "z"});
  TSetExec rec(d.Person, list, object.get(), result.get());
  intersection.CalcResult(rec, kCalcFull);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"b", "c"}));

  // An equal result is left alone: no element leaves or enters.
  gSetWaves = 0;
  intersection.CalcResult(rec, kCalcFull);
  EXPECT_EQ(gSetWaves, 0);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"b", "c"}));

  // An element leaves the second list; then it comes back into it.
  TListDeleteIID removal;
  TAtomString b("b");
  removal.SetValue(&b);
  rec.Impulse.SetImpulseData(&removal);
  // Param names the list the impulse comes from. The feed of parameter 2 still contains b, so b
  // leaves the result because of the impulse and not because the list was read again.
  rec.Param = 2;
  intersection.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"c"}));
  TListInsertIID insert;
  insert.SetValue(&b);
  rec.Impulse.SetImpulseData(&insert);
  intersection.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"b", "c"}));
  // An element arriving at one list only stays out.
  TAtomString x("x");
  // `rec` still points to the same insert impulse, so changing its value is enough. x arrives at
  // the second list, but the first holds only a, b and c.
  insert.SetValue(&x);
  intersection.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"b", "c"}));

  // The first list changes as a whole.
  TDirectIID direct(std::make_unique<TValRef>(Texts({"a", "b", "c"}).release(), true), nullptr,
                    std::make_unique<TValRef>(Texts({"c", "d"}).release(), true));
  // The old list comes first and the new one last. The feed of parameter 1 is still {a, b, c}, so
  // d can only come from the impulse: {c, d} met with the second list {b, c, d} gives {c, d}.
  rec.Impulse.SetImpulseData(&direct);
  rec.Param = 1;
  intersection.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"c", "d"}));

  // One empty list empties the result.
  rec.Impulse.SetImpulseData(nullptr);
  Feed(2, {});
  intersection.CalcResult(rec, kCalcFull);
  EXPECT_EQ(result->GetList()->Count(), 0);
}

TEST_F(ListSets, TheUnionKeepsAnElementWhileEitherListHoldsIt) {
  TInFunc_ListUnion united;
  Feed(1, {"a"});
  Feed(2, {"a", "b"});
  auto result = Result({"z"});
  TSetExec rec(d.Person, list, object.get(), result.get());
  united.CalcResult(rec, kCalcFull);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"a", "b"}));

  // a leaves the first list: the second still holds it.
  Feed(1, {});
  TListDeleteIID removal;
  TAtomString a("a");
  removal.SetValue(&a);
  rec.Impulse.SetImpulseData(&removal);
  rec.Param = 1;
  united.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"a", "b"}));
  // b leaves the second list, which alone held it.
  TAtomString b("b");
  // The feed of parameter 2 still lists b, yet b must go: what counts is whether the other list
  // holds it, and the first one is empty by now.
  removal.SetValue(&b);
  rec.Param = 2;
  united.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"a"}));
  // An arriving element is added once.
  TListInsertIID insert;
  // a is already in the result, so its arrival through the second list must not create a second
  // copy.
  insert.SetValue(&a);
  rec.Impulse.SetImpulseData(&insert);
  united.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(SetTexts(*result->GetList()), (TTexts{"a"}));

  // Both lists empty: the result is emptied.
  rec.Impulse.SetImpulseData(nullptr);
  Feed(2, {});
  united.CalcResult(rec, kCalcFull);
  EXPECT_EQ(result->GetList()->Count(), 0);
}

TEST_F(ListSets, DataAndEventImpulsesAreNotProvidedAndAParameterTakesOneSource) {
  TURDataIID arrives(wpReset, false, nullptr, nullptr);
  TUREventIID leaves(wpUnset);
  // Both functions refuse both impulse kinds by raising the "abstract function" error. The text is
  // matched as a part of the message, since more may surround it.
  for (TInImpulseData* data : std::initializer_list<TInImpulseData*>{&arrives, &leaves}) {
    auto result = Result({});
    TSetExec rec(d.Person, list, object.get(), result.get());
    rec.Impulse.SetImpulseData(data);
    TInFunc_ListIntersection intersection;
    TInFunc_ListUnion united;
    EXPECT_NE(MessageOf([&] { intersection.CalcResult(rec, kCalcByImpulse); }).find("вызов абстрактной функции"_cp),
              std::string::npos);
    EXPECT_NE(MessageOf([&] { united.CalcResult(rec, kCalcByImpulse); }).find("вызов абстрактной функции"_cp),
              std::string::npos);
  }

  TScopedLogSink capture(&kSetCaptureSink);
  InitSysLog(sloOption1);
  // Cleared after InitSysLog, so that anything logged during its start does not count against the
  // checks below.
  gSetLog.clear();
  TInFunc_ListUnion united;
  TFuncPnt point(d.Person, list, kCalcFunc, 0);
  // The same record is passed for each source in turn, and ParamValue carries over between the
  // calls. The first source is taken silently; the second one finds a value already there, logs
  // the complaint and replaces it, so {b} remains.
  TParamValueRec combine;
  combine.Point = &point;
  auto first = Texts({"a"});
  auto second = Texts({"b"});
  combine.SourceValue = first.get();
  united.CalcParamValue(combine);
  EXPECT_TRUE(gSetLog.empty());
  combine.SourceValue = second.get();
  united.CalcParamValue(combine);
  EXPECT_EQ(gSetLog, (TTexts{std::string("omInFuncSimplest|") + std::string("Должен быть единственный параметр"_cp)}));
  EXPECT_EQ(SetTexts(dynamic_cast<TListVal&>(*combine.ParamValue)), (TTexts{"b"}));
}

TEST_F(ListSets, ARelationBoundListReportsItsRebuildEvery500Sources) {
  TAttr* partner = AddTestAttr(*d.Person, "Владелец"_cp, d.Person);
  // The relation is what switches the progress lines on; the second half of the test removes it
  // and expects none.
  list->RelatedAttr = partner;
  // Each value is a source list of its own, because progress is counted in sources and not in
  // elements.
  for (int i = 0; i < 1000; ++i) params.Views[1].push_back(Texts({"v" + std::to_string(i)}));
  auto result = Result({"old"});
  TSetExec rec(d.Person, list, object.get(), result.get());
  TInFunc_ListOfValues values;
  {
    TScopedLogSink capture(&kSetCaptureSink);
    InitSysLog(sloOption1);
    gSetLog.clear();
    values.CalcResult(rec, kCalcFull);
  }
  // Exactly 1000 also proves that "old" was removed; otherwise there would be 1001.
  EXPECT_EQ(result->GetList()->Count(), 1000);
  const std::string caption = list->GetCaption();
  // The whole log is compared, so a line at any other step would fail the test as well. With 1000
  // sources the reports come at 500 and at 1000.
  EXPECT_EQ(gSetLog, (TTexts{std::string("omInFuncSimplest|") + std::string("Идет пересчет: 500 из 1000: "_cp) + caption + " %",
                             std::string("omInFuncSimplest|") + std::string("Идет пересчет: 1000 из 1000: "_cp) + caption + " %"}));

  // Without the relation the rebuild is silent.
  list->RelatedAttr = nullptr;
  gSetLog.clear();
  {
    TScopedLogSink capture(&kSetCaptureSink);
    InitSysLog(sloOption1);
    values.CalcResult(rec, kCalcFull);
  }
  EXPECT_TRUE(gSetLog.empty());
}

TEST_F(ListSets, ADuplicateKeyInAUniqueResultRaisesOutsideReplayOnly) {
  TType* number = d.Decl->Types().GetNumberType();
  // Builds a list with number keys that must be unique. Each round needs a fresh one, because the
  // replay mode decides what the insertion leaves behind.
  auto keyed = [&] {
    auto out = TInnerListVal::Create();
    out->Type = text;
    out->KeyType = number;
    out->KeyUnique = 1;
    return out;
  };
  TSessionContext session{5, false};
  ThreadContext = &session;
  // ThreadContext points to a local session, so it has to be cleared on every way out of the test.
  // Declared after `session`, this guard is destroyed before it.
  struct TResetContext {
    ~TResetContext() { ThreadContext = nullptr; }
  } reset;
  for (uint8_t replay : {0, 1}) {
    SCOPED_TRACE(replay ? "replay" : "live");
    session.ReexecMode = replay;
    TListModifier result(keyed());
    TAtomFloat one(1);
    result.GetList()->Insert(&one, TAtomString("a"));
    TSetExec rec(d.Person, list, object.get(), &result);
    TListInsertIID insert;
    TAtomString b("b");
    // The new element reuses key 1 with a different value, so the clash is about the key and not
    // about the text.
    insert.SetKey(&one);
    insert.SetValue(&b);
    rec.Impulse.SetImpulseData(&insert);
    TInFunc_ListOfValues values;
    const std::string message = MessageOf([&] { values.CalcResult(rec, kCalcByImpulse); });
    if (replay) {
      // In replay the duplicate is accepted and the list ends with two elements under key 1. Live,
      // the error is raised and the list keeps only its first element.
      EXPECT_EQ(message, "<nothing raised>");
      EXPECT_EQ(result.GetList()->Count(), 2);
    } else {
      EXPECT_NE(message, "<nothing raised>");
      EXPECT_EQ(result.GetList()->Count(), 1);
    }
  }
}

// The wave model's "Зависимые" lists references to "Расчет"; a forbidden type is not added.
TEST(ListDomain, AReferenceOfARefusedTypeIsNotAdded) {
  TWaveSession s;
  s.Start();
  for (uint32_t ido = 1; ido <= 2; ++ido) s.Create(ido);
  TAttr& deps = s.declaration.Attr(kWaveDeps);
  for (bool forbidden : {true, false}) {
    SCOPED_TRACE(forbidden ? "forbidden" : "allowed");
    // The attribute is shared by both rounds, so the ban from the first one has to be lifted
    // before the second.
    deps.VTL_TABOO.Clear();
    if (forbidden) deps.VTL_TABOO.Add(s.declaration.Calc);
    // Starts at a value that neither round expects, so a read whose body never ran cannot look
    // like a pass.
    int32_t count = -1;
    s.Read([&] {
      TScopedListElementWave wave(&CountSetWave);
      auto list = TInnerListVal::Create();
      list->Type = s.declaration.Calc;
      TListModifier result(std::move(list));
      std::unique_ptr<TStructValEx> owner = TStructValEx::CreateById(1);
      TSetExec rec(s.declaration.Calc, &deps, owner.get(), &result);
      std::unique_ptr<TAtomDataAddr> two = TAtomDataAddr::CreateForObject(2);
      TListInsertIID insert;
      insert.SetValue(two.get());
      rec.Impulse.SetImpulseData(&insert);
      TInFunc_ListOfValues values;
      values.CalcResult(rec, kCalcByImpulse);
      TInFunc_ListUnion united;
      // The union runs on the same result and the same impulse. When the type is allowed, object 2
      // is already in the list and is not added again, so the count is 1; when it is forbidden,
      // neither function adds it.
      united.CalcResult(rec, kCalcByImpulse);
      count = result.GetList()->Count();
      // `rec` was declared before the impulse and is destroyed after it, so the pointer is dropped
      // while the impulse still exists.
      rec.Impulse.SetImpulseData(nullptr);
    });
    EXPECT_EQ(count, forbidden ? 0 : 1);
  }
}

}  // namespace
}  // namespace kx::testing
