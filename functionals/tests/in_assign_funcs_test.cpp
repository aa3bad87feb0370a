// The assignments run by hand: one impulse (or a full calculation) over an old value and the sources
// of parameter 1, for each class of the family.
#include "functionals/in_assign_funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/struct_val.h"
#include "engine/tests/wave_model.h"
#include "foundation/startup.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

// Checks which value survives when a simple assignment meets an old value, a set of sources and an
// impulse. TAssignExec carries the impulse into CalcResult, the sources reach the functional
// through params and the walker set over it, and the outcome is read back from NewValue. The table
// test works on a detached object with one text attribute. The reference test runs inside a wave
// model session, since it needs objects that can be referred to. The last test compares the
// declarations that the classes create.
class TAssignExec : public TServiceExec {
 public:
  using TServiceExec::TServiceExec;
  TIncomingImpulse Impulse;
  // An Impulse without data is reported as no impulse at all, so one record class serves both the
  // full calculations and the impulse runs.
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
};

std::unique_ptr<TCustomVal> AssignText(std::string_view text) {
  return std::make_unique<TAtomVal>(TAtomString::CreateValue(text), nullptr);
}

std::unique_ptr<TValRef> AssignRef(std::string_view text) {
  // release() gives up the value together with the duty to free it, so the pointer must not be
  // used or deleted here afterwards.
  return std::make_unique<TValRef>(AssignText(text).release(), true);
}

// The text the value holds; "-" when the value is missing or empty.
std::string AssignedText(const TCustomVal* value) {
  if (!value || value->IsEmpty()) return "-";
  // The cast yields null for a value that is not an atom; such a result shows as "?", so it cannot
  // pass for an emptied one.
  const TAtomValue* atom = TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value));
  return atom ? atom->GetText() : "?";
}

// The engine's view services, started before the test's own seams.
struct TAssignUnits {
  TStartup startup;
  TAssignUnits() { RegisterEngineLibrary(startup); }
};

class Assignments : public ::testing::Test {
 protected:
  // Declared first, so the engine library is registered before the members below are built and is
  // torn down after them.
  TAssignUnits units;
  Assignments() {
    // The constructor body runs after all the member initialisers, so text already exists when the
    // attributes are counted for its number.
    text->IDA = d.Person->Attrs().GetCount();
  }
  TTestDeclaration d;
  TServiceParams params;
  // Holds a pointer to params, so it has to be declared after it; members are destroyed in reverse
  // order and the walker goes first.
  TScopedParamSourceWalker walker{&params};
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), d.Person);
  TAttr* text = AddTestAttr(*d.Person, "Заметка"_cp, d.Decl->Types().GetStringType());
};

TEST_F(Assignments, EachClassAnswersTheImpulsesByItsOwnRule) {
  enum Kind { kEqual, kWithoutUnset, kBack, kClearing };
  using Data = std::function<std::unique_ptr<TInImpulseData>()>;
  // An empty function stands for "no impulse": the loop tests it before the call and then chooses
  // the full mode.
  const Data full = nullptr;
  const Data unlinked = [] { return std::make_unique<TUREventIID>(wpUnset); };
  const Data linked = [] { return std::make_unique<TUREventIID>(wpReset); };
  // The first argument is the value before the change and the third the value after it, here a
  // turning into b.
  const Data directB = [] { return std::make_unique<TDirectIID>(AssignRef("a"), nullptr, AssignRef("b")); };
  // The phase tells the direction of a data impulse: wpReset brings the value in, wpUnset below
  // takes it away.
  const Data arrivesB = [] { return std::make_unique<TURDataIID>(wpReset, true, AssignRef("b").release(), nullptr); };
  const Data leavesA = [] { return std::make_unique<TURDataIID>(wpUnset, true, AssignRef("a").release(), nullptr); };
  struct Case {
    std::string Name;
    Kind Class;
    std::string Old;                   // "-": no old value
    std::vector<std::string> Sources;  // of parameter 1; "" an empty value
    Data Impulse;
    std::string Expected;  // "-": emptied
  };
  // Pairs of rows differ in the class alone, so the rule shows in the result: with old x, source a
  // and an unlinked event, kEqual gives "-" and kWithoutUnset keeps x. In the clearing row with
  // sources a, "" and c the impulse carries b, yet c is expected, because the sources are walked
  // again and the impulse's value is not used.
  const Case cases[] = {
      {"unlinked source empties", kEqual, "x", {"a"}, unlinked, "-"},
      {"unlinked source keeps the last value", kWithoutUnset, "x", {"a"}, unlinked, "x"},
      {"full without a source empties", kEqual, "x", {}, full, "-"},
      {"full without a source keeps", kWithoutUnset, "x", {}, full, "x"},
      {"full takes the source", kWithoutUnset, "x", {"a"}, full, "a"},
      {"a leaving value empties", kEqual, "x", {}, leavesA, "-"},
      {"a leaving value is kept", kWithoutUnset, "x", {}, leavesA, "x"},
      {"a linked source is read", kWithoutUnset, "x", {"a"}, linked, "a"},
      {"back: a filled value ignores a change", kBack, "x", {"b"}, directB, "x"},
      {"back: a filled value ignores an arrival", kBack, "x", {"b"}, arrivesB, "x"},
      {"back: a filled value ignores a departure", kBack, "x", {}, leavesA, "x"},
      {"back: an empty value takes the change", kBack, "-", {"b"}, directB, "b"},
      {"back: an empty value takes the arrival", kBack, "-", {"b"}, arrivesB, "b"},
      {"back: a full calculation keeps when nothing comes", kBack, "x", {}, full, "x"},
      {"clearing: the last non-empty source wins", kClearing, "x", {"a", "", "b"}, full, "b"},
      {"clearing: an empty last source is skipped", kClearing, "x", {"a", ""}, full, "a"},
      {"clearing: no non-empty source empties", kClearing, "x", {"", ""}, full, "-"},
      {"clearing: a change recomputes every source", kClearing, "x", {"a", "", "c"}, directB, "c"},
      {"clearing: an unlinked source recomputes", kClearing, "x", {"a"}, unlinked, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixture's params outlive a pass of the loop, so sources left from the previous case
    // would mix with the new ones.
    params.Views.clear();
    // Order matters, since the clearing class takes the last non-empty source. An empty string
    // still adds a source, so {"", ""} is two empty sources while {} is none.
    for (const std::string& source : c.Sources) params.Views[1].push_back(AssignText(source));
    TAssignExec rec(d.Person, text, object.get(), c.Old == "-" ? nullptr : AssignText(c.Old));
    std::unique_ptr<TInImpulseData> data = c.Impulse ? c.Impulse() : nullptr;
    // The record gets a bare pointer, and data keeps the ownership; it must stay alive until
    // CalcResult has returned.
    rec.Impulse.SetImpulseData(data.get());
    std::unique_ptr<TInFunc_AnySimpleEqual> func;
    switch (c.Class) {
      case kEqual: func = std::make_unique<TInFunc_AnySimpleEqual>(); break;
      case kWithoutUnset: func = std::make_unique<TInFunc_AnySimpleEqualWithoutUnset>(); break;
      case kBack: func = std::make_unique<TInFunc_AtomBack>(); break;
      case kClearing: func = std::make_unique<TInFunc_AnyMultySimpleEqualWithClearing>(); break;
    }
    // The mode has to agree with the record: by impulse exactly when data was set above, full
    // otherwise.
    func->CalcResult(rec, data ? kCalcByImpulse : kCalcFull);
    EXPECT_EQ(AssignedText(rec.NewValue()), c.Expected);
  }
}

// The wave model's "Источник" refers to "Расчет"; a forbidden type keeps the old reference.
TEST(AssignmentDomain, AReferenceOfATypeTheAttributeRefusesIsIgnored) {
  TWaveSession s;
  s.Start();
  for (uint32_t ido = 1; ido <= 3; ++ido) s.Create(ido);
  TAttr& source = s.declaration.Attr(kWaveSource);
  auto ref = [&](uint32_t ido) { return std::make_unique<TAtomVal>(TAtomDataAddr::CreateForObject(ido), s.declaration.Calc); };
  for (bool forbidden : {true, false}) {
    SCOPED_TRACE(forbidden ? "forbidden" : "allowed");
    // The attribute belongs to the session shared by both passes, so the ban of the first pass
    // must be lifted before the second.
    source.VTL_TABOO.Clear();
    if (forbidden) source.VTL_TABOO.Add(s.declaration.Calc);
    // The object and its values live inside the read action, so the identifier is carried out as a
    // plain number; 0 means that no address was found.
    uint32_t taken = 0;
    s.Read([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1);
      TAssignExec rec(s.declaration.Calc, &source, object.get(), ref(2));
      TDirectIID direct(nullptr, nullptr, std::make_unique<TValRef>(ref(3).release(), true));
      rec.Impulse.SetImpulseData(&direct);
      TInFunc_AnySimpleEqualWithoutUnset assign;
      assign.CalcResult(rec, kCalcByImpulse);
      const auto* address =
          dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(rec.NewValue())));
      taken = address ? address->GetObjectID() : 0;
      // direct is declared after rec and so is destroyed before it; clearing the impulse leaves no
      // pointer to a dead object in the record.
      rec.Impulse.SetImpulseData(nullptr);
    });
    // The old reference is to object 2 and the impulse brings object 3, so 2 proves the refusal
    // and 3 the ordinary assignment.
    EXPECT_EQ(taken, forbidden ? 2u : 3u);
  }
}

TEST_F(Assignments, TheDeclarationsDifferWhereTheClassesDo) {
  struct Case {
    std::unique_ptr<TIncomingFunc> Func;
    std::string_view Caption; std::string ShortName;
    uint8_t Multi, DesignFlagA, CanReverse;
  };
  // Case::Caption is a string_view, so this joined string must live as long as the table. The
  // middle letter is not passed through _cp.
  const std::string clearing = std::string("Присвоение ("_cp) + "c" + std::string(" опустошением, из множества источников)"_cp);
  Case cases[] = {
      {std::make_unique<TInFunc_AnySimpleEqual>(), "Присвоение (с опустошением)"_cp, "=", 0, 0, 1},
      {std::make_unique<TInFunc_AnySimpleEqualWithoutUnset>(), "Присвоение"_cp, "=[nil]", 0, 1, 1},
      {std::make_unique<TInFunc_AtomBack>(), "Back [=* без опустошения инициализационное]"_cp, "Back", 1, 1, 1},
      {std::make_unique<TInFunc_AnyMultySimpleEqualWithClearing>(),
       clearing, "=[nil]*", 1, 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.ShortName);
    auto decl = c.Func->CreateDecl();
    auto& in = dynamic_cast<TInFuncDecl&>(*decl);
    EXPECT_EQ(decl->Caption, c.Caption);
    EXPECT_EQ(decl->ShortName, c.ShortName);
    EXPECT_EQ(in.ValueType, 1);
    EXPECT_EQ(in.KindMask, 172);
    // A fatal check, because the lines below read parameter 1, and parameters are numbered from 1.
    ASSERT_EQ(in.Params.GetCount(), 1);
    const TInParam& main = in.Params.GetParam(1);
    EXPECT_EQ(main.Multi, c.Multi);
    EXPECT_EQ(main.DesignFlagA, c.DesignFlagA);
    EXPECT_EQ(main.CanReverse, c.CanReverse);
    EXPECT_EQ(main.IterativeReverse, 1);
    EXPECT_EQ(main.DesignFlagC, 1);
  }
  // AtomBack is the hidden one; the class that keeps the last value is checked as its visible
  // counterpart.
  TInFunc_AtomBack back;
  EXPECT_EQ(back.GetUsageFlags(), 2);
  EXPECT_TRUE(back.IsHiddenFromChoice());
  EXPECT_FALSE(TInFunc_AnySimpleEqualWithoutUnset().IsHiddenFromChoice());
}

}  // namespace
}  // namespace kx::testing
