// NOT, AND and OR run by hand: their declarations, the incremental reactions that decide without
// reading the sources, the ones that recompute, their refusals, and random impulse sequences that must
// end where a full calculation ends.
#include "functionals/in_logic_funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "functionals/tests/in_member_run.h"
#include "platform/tests/error_text.h"

namespace kx::testing {
namespace {

// Feeds logic sources and impulses to the functionals registered under these numbers and compares
// the answers with expected letters. Bools lays the sources on parameter 1, one of the impulse
// makers describes what moved, and Step runs a single calculation over an explicit old value. The
// sources must already show the state after the impulse when Step runs, because a functional that
// recomputes reads them at that moment. Tests that chain steps carry the answer forward themselves
// as the next old value.
constexpr int32_t kLogicNot = 25, kLogicAnd = 26, kLogicOr = 27;

class LogicFuncs : public MemberRun {
 protected:
  // Replaces the whole source list of parameter 1, keeping the given order. The order matters to
  // NOT, which takes the last entry: {true, false} gives T.
  void Bools(const std::vector<bool>& values) {
    params.Views[1].clear();
    for (bool v : values) params.Views[1].push_back(Logic(v));
  }
  // Runs with an old logic value (none for -1) and answers the new one: "T", "F" or "nil".
  std::string Step(TCalcIncomingFunc& func, int old, std::unique_ptr<TInImpulseData> data = nullptr, int32_t param = 1) {
    // A negative old value becomes no view at all, which differs from a stored false.
    TMemberExec rec(d.Person, logic, old < 0 ? nullptr : Logic(old != 0));
    // The record gets only a raw pointer; `data` stays owned by this call and outlives CalcResult.
    // With null data the record reports no impulse, matching the kCalcFull mode chosen below.
    rec.Impulse.SetImpulseData(data.get());
    rec.Impulse.SetImpulseNumber(param);
    func.CalcResult(rec, data ? kCalcByImpulse : kCalcFull);
    // Checked first because the default passed to GetValLogic would otherwise turn a missing value
    // into "F".
    if (!rec.NewValue()) return "nil";
    return GetValLogic(rec.NewValue(), false) ? "T" : "F";
  }
  static std::unique_ptr<TInImpulseData> Change(bool from, bool to) {
    return std::make_unique<TDirectIID>(Ref(Logic(from)), nullptr, Ref(Logic(to)));
  }
  static std::unique_ptr<TInImpulseData> Value(uint8_t phase, bool v) {
    return std::make_unique<TURDataIID>(phase, true, Ref(Logic(v)).release(), nullptr);
  }
  // Carries a phase and no value, so the functional cannot tell from the impulse whether a true or
  // a false moved.
  static std::unique_ptr<TInImpulseData> Event(uint8_t phase) { return std::make_unique<TUREventIID>(phase); }
};

TEST_F(LogicFuncs, TheRegistryMakesTheThreeWithTheirDeclarations) {
  struct TRow {
    int32_t Number;
    const char* Class;
    const char* Caption;
    const char* Param;
    int Multi, DesignC;
  };
  for (const TRow& row : {TRow{kLogicNot, "TInFunc_LogicNot", "NOT", "not", 0, 1},
                          TRow{kLogicAnd, "TInFunc_LogicAND", "AND", "and", 1, 0},
                          TRow{kLogicOr, "TInFunc_LogicOR", "OR", "or", 1, 0}}) {
    SCOPED_TRACE(row.Class);
    std::unique_ptr<TCalcIncomingFunc> func = Make(row.Number);
    EXPECT_EQ(func->ClassName(), row.Class);
    EXPECT_TRUE(func->InheritsFrom(TInFunc_LogicResultANDParams::StaticClass()));
    // The reference form of dynamic_cast throws on a declaration of another class, so the field
    // checks never run on a wrong type.
    const auto& decl = dynamic_cast<const TInFuncDecl&>(*func->Decl);
    EXPECT_EQ(decl.Caption, row.Caption);
    EXPECT_EQ(decl.ShortName, row.Caption);
    EXPECT_EQ(decl.Description, row.Caption);
    EXPECT_EQ(decl.Icon, "res>help");
    EXPECT_EQ(decl.ValueType, 4);
    EXPECT_EQ(decl.KindMask, 168);
    // Must stop the test on a mismatch, since the next line takes parameter 1 by its one-based
    // index.
    ASSERT_EQ(decl.Params.GetCount(), 1);
    const TInParam& param = decl.Params.GetParam(1);
    EXPECT_EQ(param.Name, row.Param);
    EXPECT_EQ(param.Hint, row.Param);
    EXPECT_EQ(param.Multi, row.Multi);
    EXPECT_EQ(param.DesignFlagC, row.DesignC);
    const TFuncPnt point(d.Person, logic, kCalcFunc, 0);
    EXPECT_EQ(func->GetParamType(1, point), types.GetLogicType());
    EXPECT_EQ(func->GetParamKindMask(1, point), 168);
  }
}

TEST_F(LogicFuncs, ReactionsDecideWithoutReadingWhereTheValueDecides) {
  using D = std::function<std::unique_ptr<TInImpulseData>()>;
  struct TCase {
    std::string Name;
    int32_t Number;
    std::vector<bool> Sources;  // after the impulse
    int Old;                    // -1 none
    D Impulse;
    std::string Expected;
    // Whether the calculation must open the parameter walk. It pins down the shortcut itself,
    // which the result alone would not show.
    bool Reads;
  };
  // Some rows give sources that contradict the expected answer, so a needless read would show. An
  // object arriving at a true OR keeps T over {false}. A true leaving AND gives F although {true,
  // true} remain; that F is provisional until a reset impulse follows.
  const TCase cases[] = {
      {"AND without sources", kLogicAnd, {}, -1, nullptr, "F", true},
      {"OR without sources", kLogicOr, {}, -1, nullptr, "F", true},
      {"NOT without a source", kLogicNot, {}, -1, nullptr, "T", true},
      {"NOT of the newest source", kLogicNot, {true, false}, -1, nullptr, "T", true},
      {"AND of three trues", kLogicAnd, {true, true, true}, -1, nullptr, "T", true},
      {"AND: the last turns false", kLogicAnd, {true, true, false}, 1, [] { return Change(true, false); }, "F", false},
      {"AND: it turns back true", kLogicAnd, {true, true, true}, 0, [] { return Change(false, true); }, "T", true},
      {"AND: true while another is false", kLogicAnd, {false, true}, 0, [] { return Change(false, true); }, "F", true},
      {"OR: the only true turns false", kLogicOr, {false, false, false}, 1, [] { return Change(true, false); }, "F", true},
      {"OR: a false turns true", kLogicOr, {true, false}, 0, [] { return Change(false, true); }, "T", false},
      {"NOT: a change", kLogicNot, {true}, 1, [] { return Change(false, true); }, "F", false},
      {"AND: a false arrives", kLogicAnd, {true, false}, 1, [] { return Value(wpReset, false); }, "F", false},
      {"AND: a true arrives at a false", kLogicAnd, {true, true}, 0, [] { return Value(wpReset, true); }, "T", true},
      {"OR: a true arrives", kLogicOr, {false, true}, 0, [] { return Value(wpReset, true); }, "T", false},
      {"OR: a false arrives at a true", kLogicOr, {false, false}, 1, [] { return Value(wpReset, false); }, "F", true},
      {"AND: a value leaves", kLogicAnd, {true, true}, 1, [] { return Value(wpUnset, true); }, "F", false},
      {"NOT: the value leaves", kLogicNot, {}, 1, [] { return Value(wpUnset, false); }, "F", false},
      {"OR: a false leaves", kLogicOr, {true}, 1, [] { return Value(wpUnset, false); }, "T", false},
      {"OR: a true leaves", kLogicOr, {false}, 1, [] { return Value(wpUnset, true); }, "F", true},
      {"AND: an object leaves", kLogicAnd, {true}, 1, [] { return Event(wpUnset); }, "F", false},
      {"OR: an object arrives at a true", kLogicOr, {false}, 1, [] { return Event(wpReset); }, "T", false},
      {"OR: an object arrives at a false", kLogicOr, {true}, 0, [] { return Event(wpReset); }, "T", true},
      {"OR: an object leaves", kLogicOr, {false}, 1, [] { return Event(wpUnset); }, "F", true},
      {"NOT: an object arrives", kLogicNot, {false}, 0, [] { return Event(wpReset); }, "T", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TCalcIncomingFunc> func = Make(c.Number);
    Bools(c.Sources);
    // The fixture's walk record is shared by all rows; without clearing it, one reading row would
    // make later non-reading rows look as if they had read.
    params.Opened.clear();
    // Rows with a null Impulse hold an empty std::function, which would throw if called, so they
    // pass null data and run as full calculations.
    EXPECT_EQ(Step(*func, c.Old, c.Impulse ? c.Impulse() : nullptr), c.Expected);
    EXPECT_EQ(!params.Opened.empty(), c.Reads);
  }
}

TEST_F(LogicFuncs, AnotherParameterOrPhaseIsRefused) {
  for (int32_t n : {kLogicNot, kLogicAnd, kLogicOr}) {
    std::unique_ptr<TCalcIncomingFunc> func = Make(n);
    Bools({true});
    // The impulse itself is acceptable at parameter 1, as the reaction rows show, so only the
    // index 2 can cause this refusal.
    EXPECT_EQ(MessageOf([&] { Step(*func, 1, Change(true, false), 2); }),
              std::string(kCaseOutOfRangePrefix) + "Rec.InImpulse.ParamIndex");
    // The phase is checked separately for impulses with a value and for bare events, since both
    // kinds carry one.
    EXPECT_EQ(MessageOf([&] { Step(*func, 1, Value(wpSet, true)); }), std::string(kCaseOutOfRangePrefix) + "D.Phase");
    EXPECT_EQ(MessageOf([&] { Step(*func, 1, Event(wpSet)); }), std::string(kCaseOutOfRangePrefix) + "D.Phase");
    const TFuncPnt point(d.Person, logic, kCalcFunc, 0);
    EXPECT_EQ(MessageOf([&] { func->GetParamType(2, point); }), std::string(kCaseOutOfRangePrefix) + "Param");
  }
}

// Sources change the way the wave delivers it: a value changes in place (direct), a source is replaced
// (its value leaves, then the new one arrives), one is added (arrives), one is removed (leaves, then the
// reset phase reaches the functional as an event), or an object is relinked (event phases 0 and 4). After
// every step the incremental result equals a full calculation over the sources then present.
TEST_F(LogicFuncs, RandomImpulseSequencesEndAtTheFullCalculation) {
  // The fixed seed and plain modulo draws give the same sequence on every standard library, so a
  // failing trace can be repeated.
  std::mt19937 random(20261214);
  for (int32_t number : {kLogicNot, kLogicAnd, kLogicOr}) {
    std::unique_ptr<TCalcIncomingFunc> func = Make(number);
    // NOT is held to a single source here, while the other two grow to five.
    const size_t most = number == kLogicNot ? 1 : 5;
    for (int run = 0; run < 60; ++run) {
      std::vector<bool> sources;
      Bools(sources);
      // The starting state is a full calculation over no sources: F for AND and OR, T for NOT.
      std::string state = Step(*func, -1);
      // Callers edit `sources` first; this publishes them and then runs the impulse over the
      // previous answer, so an error in one step carries into the next.
      const auto apply = [&](std::unique_ptr<TInImpulseData> data) {
        Bools(sources);
        state = Step(*func, state == "T" ? 1 : 0, std::move(data));
      };
      for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE("functional " + std::to_string(number) + ", run " + std::to_string(run) + ", step " +
                     std::to_string(step));
        const bool v = random() % 2 == 0;
        const size_t at = sources.empty() ? 0 : random() % sources.size();
        // With no sources only adding is possible. Below the limit five draws include two that add
        // (2 and 4); at the limit four remain, and a drawn 2 does nothing.
        switch (sources.empty() ? 2 : random() % (sources.size() < most ? 5 : 4)) {
          case 0: {
            const bool was = sources[at];
            // The new value may equal the old one, so a change from true to true is exercised too.
            sources[at] = v;
            apply(Change(was, v));
            break;
          }
          case 1: {
            const bool was = sources[at];
            sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(at));
            // Runs while the source is gone and before its successor is added, so a functional
            // that reads here sees only the remaining ones.
            apply(Value(wpUnset, was));
            sources.push_back(v);
            apply(Value(wpReset, v));
            break;
          }
          case 3: {
            const bool was = sources[at];
            sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(at));
            apply(Value(wpUnset, was));
            // Removal needs this second impulse. AND over {true, true} drops to F when one leaves,
            // and only the reset event makes it read {true} and return to T.
            apply(Event(wpReset));
            break;
          }
          case 2:
          case 4: {
            if (sources.size() >= most) break;
            sources.push_back(v);
            apply(Value(wpReset, v));
            break;
          }
        }
        if (random() % 4 == 0 && !sources.empty()) {
          const size_t i = random() % sources.size();
          const bool was = sources[i];
          sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
          apply(Event(wpUnset));
          // Relinking flips the value, so for NOT the final answer must differ from the one
          // before: {true} gives F, then {false} gives T.
          sources.push_back(!was);
          apply(Event(wpReset));
        }
        Bools(sources);
        // Without data this is a full calculation, with false as the old value. The assertion ends
        // the test at the first difference, because later steps would start from a wrong state.
        ASSERT_EQ(state, Step(*func, 0));
      }
    }
  }
}

}  // namespace
}  // namespace kx::testing
