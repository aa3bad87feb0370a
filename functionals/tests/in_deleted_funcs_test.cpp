// The deletion mark and the reference auto-fill: the mark computed by hand with a stand-in of the
// engine's parameter enumeration, the prohibitions and the creation inside real sessions of the data
// engine.
#include "functionals/in_deleted_funcs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_session.h"
#include "engine/tests/wave_model.h"
#include "foundation/startup.h"
#include "objmodel/func_manager.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

class TMarkExec : public TServiceExec {
 public:
  using TServiceExec::TServiceExec;
  TIncomingImpulse Impulse;
  int32_t Param = 0;
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  int32_t GetParamIndex() override { return Param; }
};

std::unique_ptr<TCustomVal> MarkLogic(bool value) {
  return std::make_unique<TAtomVal>(TAtomLogic::CreateValue(value), nullptr);
}

// -1: no value, else 0 or 1.
int MarkOf(const TCustomVal* value) {
  const auto* atom = dynamic_cast<const TAtomVal*>(value);
  if (!atom || !TAtomVal::GetValue(atom)) return -1;
  return TAtomVal::GetValLogic(value, false) ? 1 : 0;
}

TEST(DeletionMark, AllAutomaticSourcesMustAgreeAndNoneMayForbid) {
  TStartup startup;
  RegisterEngineLibrary(startup);
  TTestDeclaration d;
  TServiceParams params;
  TScopedParamSourceWalker walker(&params);
  std::unique_ptr<TStructValEx> object = TStructValEx::CreateDetached(TAtomDataAddr::CreateForObject(10), d.Person);
  TAttr* deleted = d.Person->GetAttr(2);
  struct Case {
    std::string Name;
    std::vector<bool> Automatic, Forbidding;
    int Expected;
  };
  const Case cases[] = {
      {"no source", {}, {}, 0},
      {"true, true", {true, true}, {}, 1},
      {"true, true, false", {true, true, false}, {}, 0},
      {"false, true", {false, true}, {}, 0},
      {"forbidden", {true}, {false, true}, 0},
  };
  TInFunc_Deleted mark;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    params.Views.clear();
    for (bool v : c.Automatic) params.Views[1].push_back(MarkLogic(v));
    for (bool v : c.Forbidding) params.Views[2].push_back(MarkLogic(v));
    for (uint8_t mode : {kCalcFull, kCalcByImpulse}) {
      TMarkExec rec(d.Person, deleted, object.get(), MarkLogic(false));
      mark.CalcResult(rec, mode);
      EXPECT_EQ(MarkOf(rec.NewValue()), c.Expected);
    }
  }
  // A change through the prohibition keeps the mark until the next full calculation.
  params.Views.clear();
  params.Views[1].push_back(MarkLogic(true));
  params.Views[2].push_back(MarkLogic(true));
  TMarkExec rec(d.Person, deleted, object.get(), MarkLogic(true));
  TDirectIID change(nullptr, nullptr, nullptr);
  rec.Impulse.SetImpulseData(&change);
  rec.Param = 2;
  mark.CalcResult(rec, kCalcByImpulse);
  EXPECT_EQ(MarkOf(rec.NewValue()), 1);
  rec.Impulse.SetImpulseData(nullptr);
  mark.CalcResult(rec, kCalcFull);
  EXPECT_EQ(MarkOf(rec.NewValue()), 0);
}

// A deletion caused through a relation: the work runs while it is the session's current action.
class TCascadeProbe : public TActionDObjDeleteEx {
  KX_CLASS(TCascadeProbe, TActionDObjDeleteEx)
 public:
  TCascadeProbe() = default;
  explicit TCascadeProbe(std::function<void()> work) : work_(std::move(work)) {}
  void Execute() override { work_(); }

 private:
  std::function<void()> work_;
};

// The wave model's "Расчет": "Источник" (9) is the reference whose value holds an object back.
class MarkInSession : public ::testing::Test {
 protected:
  TWaveSession s;
  TServiceParams params;
  std::optional<TScopedParamSourceWalker> walker;  // after the engine's own, which its start installs
  TInFunc_Deleted mark;

  MarkInSession() {
    RegisterTestActionClasses({&TCascadeProbe::StaticClass()});
    s.declaration.Attr(kWaveSource).DelTrigger = 3;
    s.Start();
    s.Modify([&] {
      // The root object keeps the trash that deleted objects go to.
      s.Data().CreateDataObjectOfType(s.declaration.Decl->Types().GetSuperclassType()->IDT, kRootObjectId);
      for (uint32_t ido = 2; ido <= 4; ++ido) s.Data().CreateDataObjectOfType(s.declaration.Calc->IDT, ido);
      s.SetRefHere(2, kWaveSource, 3);
    });
    walker.emplace(&params);
  }
  // The written mark checked on object 2; answers the error text and the mark left in the record.
  std::string Notify(bool written, int& left, bool cascade = false, bool nested = false) {
    std::string text = "<nothing raised>";
    auto check = [&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(2);
      TMarkExec rec(s.declaration.Calc, object->GetAttr(2), object.get(), MarkLogic(!written));
      TAtomVal value(TAtomLogic::CreateValue(written), nullptr);
      TReverseNotifyRec notice;
      notice.Point = &rec;
      notice.NewValue = &value;
      rec.GetSingleModifier()->SetNewValue(value.Clone(true));
      text = MessageOf([&] { mark.ReverseNotify(notice); });
      left = MarkOf(rec.NewValue());
    };
    s.Modify([&] {
      if (!cascade && !nested) return check();
      TCascadeProbe probe(check);
      probe.RelationIDA = cascade ? kWaveSource : 0;
      ThreadContext->ExecuteAction(probe);
    });
    return text;
  }
};

TEST_F(MarkInSession, AValueHeldByATriggeredAttributeForbidsTheDeletionUnlessTheCascadeComesThroughIt) {
  int left = -1;
  const std::string caption = s.declaration.Attr(kWaveSource).GetCaption();
  EXPECT_EQ(Notify(true, left), std::string("Объект не может быть удален, так как связан значением: "_cp) + caption);
  EXPECT_EQ(Notify(true, left, true), "<nothing raised>");
  // Without the value nothing holds it back.
  s.Modify([&] { s.SetRefHere(2, kWaveSource, 0); });
  EXPECT_EQ(Notify(true, left), "<nothing raised>");
  // A prohibition by parameter 2 names no attribute.
  params.Views[2].push_back(MarkLogic(true));
  EXPECT_EQ(Notify(true, left), std::string("Объект не может быть удален, так как связан значением: "_cp));
}

TEST_F(MarkInSession, AnAutomaticallyDeletedObjectIsNotRestoredDirectly) {
  params.Views[1].push_back(MarkLogic(true));
  s.Modify([&] { s.SetRefHere(2, kWaveSource, 0); });
  int left = -1;
  EXPECT_EQ(Notify(false, left), "Объект не может быть восстановлен"_cp);
  EXPECT_EQ(Notify(false, left, false, true), "<nothing raised>");
  EXPECT_EQ(left, 1);  // nested: it stays deleted
  params.Views.clear();
  EXPECT_EQ(Notify(false, left), "<nothing raised>");
  EXPECT_EQ(left, 0);
}

TEST_F(MarkInSession, AnEmbeddedObjectOfADeletedOwnerIsMarked) {
  params.Views[1].push_back(MarkLogic(false));  // its own sources do not ask for it
  s.Modify([&] { s.Data().DeleteObject(*TAtomDataAddr::CreateForObject(4)); });
  for (uint32_t owner : {3u, 4u}) {
    SCOPED_TRACE(owner);
    int computed = -1;
    s.Read([&] {
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(owner);
      address->Add(kWaveSource, 0);
      std::unique_ptr<TStructValEx> embedded = TStructValEx::CreateDetached(std::move(address), s.declaration.Calc);
      TMarkExec rec(s.declaration.Calc, s.declaration.Calc->GetAttr(2), embedded.get(), MarkLogic(false));
      mark.CalcResult(rec, kCalcFull);
      computed = MarkOf(rec.NewValue());
    });
    EXPECT_EQ(computed, owner == 4 ? 1 : 0);
  }
}

// ---- the mark on real deletions ----

// The wave model's "Удален" computed by the registry's deletion mark, so that the data engine asks it
// after every write of the mark. Object 3 lists object 2 in "Зависимые" (deleting 3 cascades to what it
// lists, through the partner "Источник"); object 2 refers to 3 in "Источник", whose filled values forbid
// deleting the object that holds them.
class MarkOnDeletion : public ::testing::Test {
 protected:
  TWaveSession s;
  TServiceParams params;
  std::optional<TScopedParamSourceWalker> walker;  // after the engine's own, which its start installs

  MarkOnDeletion() {
    TFuncManager& registry = TFuncManager::Instance();
    registry.BindClass(kFuncKindIncoming, TInFunc_Deleted::StaticClass());
    TWaveDeclaration& d = s.declaration;
    d.Attr(2).SetCalcFunc(static_cast<TCalcIncomingFunc*>(registry.CreateFunc(kFuncKindIncoming, 18).release()));
    d.Attr(kWaveSource).DelTrigger = 3;
    d.Attr(kWaveDeps).DelTrigger = 1;
    d.Attr(kWaveSource).RelatedAttr = &d.Attr(kWaveDeps);
    d.Attr(kWaveDeps).RelatedAttr = &d.Attr(kWaveSource);
    s.Start();
    walker.emplace(&params);
    s.Modify([&] {
      s.Data().CreateDataObjectOfType(d.Decl->Types().GetSuperclassType()->IDT, kRootObjectId);
      for (uint32_t ido = 2; ido <= 3; ++ido) s.Data().CreateDataObjectOfType(d.Calc->IDT, ido);
      s.SetRefHere(2, kWaveSource, 3);
    });
    s.AddDependants(3, {2});
  }
  // Runs the action on the object as the session's only top-level action, or (nested) on behalf of
  // another action; answers the refusal's text ("<nothing raised>" when none) and commits the session
  // only without one.
  template <class A>
  std::string Run(uint32_t ido, bool nested = false) {
    A action;
    action.Object = TAtomDataAddr::CreateForObject(ido);
    if (nested) return MessageOf([&] { s.Modify([&] { ThreadContext->ExecuteAction(action); }); });
    s.engine->BeginModify(7);
    const std::string refusal = MessageOf([&] { ThreadContext->ExecuteAction(action); });
    s.engine->EndModify(refusal == "<nothing raised>");
    return refusal;
  }
  bool Deleted(uint32_t ido) {
    bool deleted = false;
    s.Read([&] { deleted = TStructValEx::CreateById(ido)->IsDeleted(); });
    return deleted;
  }
};

TEST_F(MarkOnDeletion, AValueOfATriggeredAttributeRefusesTheDeletionButNotACascadeThroughIt) {
  const std::string caption = s.declaration.Attr(kWaveSource).GetCaption();
  EXPECT_EQ(Run<TActionDObjDelete>(2), std::string("Объект не может быть удален, так как связан значением: "_cp) + caption);
  EXPECT_FALSE(Deleted(2));
  // Deleting 3 deletes 2 as a consequence, through the very attribute that holds 2 back.
  EXPECT_EQ(Run<TActionDObjDelete>(3), "<nothing raised>");
  EXPECT_TRUE(Deleted(3));
  EXPECT_TRUE(Deleted(2));
}

TEST_F(MarkOnDeletion, AnAutomaticallyDeletedObjectRefusesADirectRestorationAndStaysDeletedInANestedOne) {
  s.Modify([&] { s.SetRefHere(2, kWaveSource, 0); });
  params.Views[1].push_back(MarkLogic(true));  // its automatic source wants it deleted
  ASSERT_EQ(Run<TActionDObjDelete>(2), "<nothing raised>");
  ASSERT_TRUE(Deleted(2));
  EXPECT_EQ(Run<TActionDObjRestore>(2), "Объект не может быть восстановлен"_cp);
  EXPECT_TRUE(Deleted(2));
  // On behalf of another action the restoration goes through without error, and the object stays deleted.
  EXPECT_EQ(Run<TActionDObjRestore>(2, true), "<nothing raised>");
  EXPECT_TRUE(Deleted(2));
  // Without the automatic source it comes back.
  params.Views.clear();
  EXPECT_EQ(Run<TActionDObjRestore>(2), "<nothing raised>");
  EXPECT_FALSE(Deleted(2));
}

// ---- the reference auto-fill ----

// "Копия" (11) counts; parameter 1 leads to the target, parameter 2 is the flag.
class AutoFill : public ::testing::Test {
 protected:
  TWaveSession s;
  TServiceParams params;
  std::optional<TScopedParamSourceWalker> walker;  // after the engine's own, which its start installs
  TInFunc_RefAutoFill fill;

  AutoFill() {
    s.declaration.Attr(kWaveSource).RelatedAttr = &s.declaration.Attr(kWaveDeps);
    s.declaration.Attr(kWaveDeps).RelatedAttr = &s.declaration.Attr(kWaveSource);
  }
  void Target(int32_t ida) {
    TSocket& socket = s.declaration.Socket(kWaveCopy, skMain, svIn, {}, kCalcFunc, 1);
    socket.GetA = &s.declaration.Attr(ida);
    s.Start();
    s.Create(1);
    walker.emplace(&params);
  }
  // One full calculation of object 1's counter over the old count (-1: none); answers the new count.
  long double Run(long double old, bool flag = true, bool replay = false) {
    params.Views.clear();
    params.Logic(2, flag);
    long double count = -1;
    s.Modify([&] {
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(1);
      TServiceExec rec(s.declaration.Calc, &s.declaration.Attr(kWaveCopy), object.get(),
                       old >= 0 ? std::make_unique<TAtomVal>(TAtomFloat::CreateValue(old), nullptr) : nullptr);
      ThreadContext->ReexecMode = replay ? 1 : 0;
      fill.CalcResult(rec, kCalcFull);
      ThreadContext->ReexecMode = 0;
      count = WaveNumber(rec.NewValue());
    });
    return count;
  }
  bool Exists(uint32_t ido) {
    bool exists = false;
    s.Read([&] { exists = SessionHoldsObject(ido); });
    return exists;
  }
  uint32_t Ref(uint32_t ido, int32_t ida) {
    uint32_t target = 0;
    s.Read([&] {
      std::unique_ptr<TCustomVal> value = TStructValEx::CreateById(ido)->GetAttrVal(ida, 0);
      const auto* address = dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value.get())));
      target = address ? address->GetObjectID() : 0;
    });
    return target;
  }
};

TEST_F(AutoFill, ASingleTargetIsFilledOnce) {
  Target(kWaveSource);
  EXPECT_EQ(Run(-1, false), -1);  // the flag is not set
  EXPECT_EQ(Run(-1, true, true), -1);  // replay
  EXPECT_FALSE(Exists(2));
  EXPECT_EQ(Run(-1), 1);
  const uint32_t made = Ref(1, kWaveSource);
  ASSERT_NE(made, 0u);
  EXPECT_TRUE(Exists(made));
  EXPECT_EQ(Run(1), 1);  // filled: nothing more
  EXPECT_FALSE(Exists(made + 1));
}

TEST_F(AutoFill, AListTargetGetsOneObjectPerCalculation) {
  Target(kWaveDeps);
  EXPECT_EQ(Run(-1), 1);
  EXPECT_EQ(Run(1), 2);
  uint32_t linked = 0;
  for (uint32_t ido = 2; ido <= 3; ++ido) {
    EXPECT_TRUE(Exists(ido));
    if (Ref(ido, kWaveSource) == 1) ++linked;
  }
  EXPECT_EQ(linked, 2u);
}

TEST_F(AutoFill, ATargetNeitherSingleNorRelatedIsRefusedAndNothingIsCreated) {
  s.declaration.Attr(kWaveDeps).RelatedAttr = nullptr;
  Target(kWaveDeps);
  EXPECT_EQ(MessageOf([&] { Run(-1); }), "TInFunc_RefAutofill.Calc_Again: Непредусмотренная ситуация"_cp);
  EXPECT_FALSE(Exists(2));
  TFuncPnt point(s.declaration.Calc, &s.declaration.Attr(kWaveCopy), kCalcFunc, 0);
  EXPECT_EQ(MessageOf([&] { fill.GetParamType(3, point); }), std::string(kCaseOutOfRangePrefix) + "Param");
}

}  // namespace
}  // namespace kx::testing
