// The direct reference: the integrity rule among direct sources and the parameters that override or
// fill the result, run by hand with a stand-in of the engine's parameter enumeration; the automatic
// creation of a grouping object inside a real modify session of the data engine.
#include "functionals/in_direct_func.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/data_engine.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/wave_model.h"
#include "foundation/startup.h"
#include "functionals/tests/in_service_fixture.h"
#include "objmodel/attrs.h"
#include "objmodel/tests/test_declaration.h"
#include "platform/tests/error_text.h"
#include "values/path_atoms.h"
#include "values/physics.h"

namespace kx::testing {
namespace {

using testing::MessageOf;

// Hands out reference sources per parameter, each with its binding mark.
class TDirectParams : public TParamSourceWalker {
 public:
  struct TSource {
    std::unique_ptr<TCustomVal> Value;
    bool Binding = false;
  };
  struct TState : TGetParamState {
    TState(TFuncPnt* point, std::vector<TSource>* sources) : TGetParamState(point), Sources(sources) {}
    bool IsBindingSource() override { return Binding; }
    int32_t GetSourceNumber() override { return static_cast<int32_t>(Next); }
    std::vector<TSource>* Sources;
    size_t Next = 0;
    bool Binding = false;
  };
  std::unique_ptr<TGetParamState> OpenParamSources(TFuncPnt& point, int32_t n) override {
    return std::make_unique<TState>(&point, &Sources[n]);
  }
  bool NextParamSource(TGetParamState& state) override {
    auto& s = static_cast<TState&>(state);
    if (s.Next >= s.Sources->size()) return false;
    TSource& source = (*s.Sources)[s.Next++];
    s.Value = source.Value.get();
    s.Binding = source.Binding;
    return true;
  }
  std::map<int32_t, std::vector<TSource>> Sources;
};

class TDirectExec : public TServiceExec {
 public:
  using TServiceExec::TServiceExec;
  TIncomingImpulse Impulse;
  int32_t Param = 0;
  TIncomingImpulse* GetInImpulse() override { return Impulse.Data ? &Impulse : nullptr; }
  int32_t GetParamIndex() override { return Param; }
};

// The object a reference view names; 0 for none.
uint32_t NamedObject(const TCustomVal* value) {
  if (!value || value->IsEmpty()) return 0;
  if (const auto* object = dynamic_cast<const TStructValEx*>(value))
    return object->GetAddr() ? object->GetAddr()->GetObjectID() : 0;
  const auto* address = dynamic_cast<const TAtomDataAddr*>(TAtomVal::GetValue(dynamic_cast<const TAtomVal*>(value)));
  return address ? address->GetObjectID() : 0;
}

// "Источник" of the wave model's "Расчет" (on object 11) is the reference; objects 2 to 11 exist.
class DirectReference : public ::testing::Test {
 protected:
  TWaveSession s;
  TDirectParams params;
  std::optional<TScopedParamSourceWalker> walker;  // after the engine's own, which its start installs
  TInFunc_Direct direct;

  DirectReference() {
    s.Start();
    s.Modify([&] {
      // The root object keeps the trash that deleted objects go to.
      s.Data().CreateDataObjectOfType(s.declaration.Decl->Types().GetSuperclassType()->IDT, kRootObjectId);
      for (uint32_t ido = 2; ido <= 11; ++ido) s.Data().CreateDataObjectOfType(s.declaration.Calc->IDT, ido);
    });
    walker.emplace(&params);
  }
  TAttr* Boss() { return &s.declaration.Attr(kWaveSource); }
  std::unique_ptr<TCustomVal> Ref(uint32_t ido) {
    return std::make_unique<TAtomVal>(TAtomDataAddr::CreateForObject(ido), s.declaration.Calc);
  }
  void Feed(int32_t n, uint32_t ido, bool binding = false) { params.Sources[n].push_back({Ref(ido), binding}); }
  void FeedLogic(int32_t n, bool value) {
    params.Sources[n].push_back({std::make_unique<TAtomVal>(TAtomLogic::CreateValue(value), nullptr), false});
  }
  // One calculation of object 11's reference over an old value naming the object (0: none), in a
  // modify session (write: true) or a read session; answers the object named after.
  uint32_t Calc(uint32_t old, const std::function<void(TDirectExec&)>& run, bool write = true) {
    uint32_t named = 0;
    auto work = [&] {
      std::unique_ptr<TStructValEx> owner = TStructValEx::CreateById(11);
      TDirectExec rec(s.declaration.Calc, Boss(), owner.get(), old ? Ref(old) : nullptr);
      run(rec);
      named = NamedObject(rec.NewValue());
    };
    if (write)
      s.Modify(work);
    else
      s.Read(work);
    return named;
  }
  uint32_t Full(uint32_t old = 0, bool write = true, bool replay = false) {
    return Calc(
        old,
        [&](TDirectExec& rec) {
          ThreadContext->ReexecMode = replay ? 1 : 0;
          direct.CalcResult(rec, kCalcFull);
          ThreadContext->ReexecMode = 0;
        },
        write);
  }
  bool Exists(uint32_t ido) {
    bool exists = false;
    s.Read([&] { exists = SessionHoldsObject(ido); });
    return exists;
  }
  bool Deleted(uint32_t ido) {
    bool deleted = false;
    s.Read([&] { deleted = TStructValEx::CreateById(ido)->IsDeleted(); });
    return deleted;
  }
};

TEST_F(DirectReference, BindingSourcesCannotBeOverriddenNorDisagree) {
  struct Source {
    int32_t Param;
    uint32_t Ido;
    bool Binding;
  };
  struct Case {
    std::string Name;
    std::vector<Source> Sources;
    uint32_t Expected;  // 0 with an error
  };
  const Case cases[] = {
      {"non-binding A then B", {{1, 7, false}, {1, 2, false}}, 2},
      {"binding A then non-binding B", {{1, 7, true}, {2, 2, false}}, 7},
      {"binding A and A", {{1, 7, true}, {2, 7, true}}, 7},
      {"binding A and B", {{1, 7, true}, {2, 2, true}}, 0},
      {"an empty source is passed over", {{1, 0, true}, {1, 2, false}}, 2},
      {"the grouping overrides the direct sources", {{1, 7, true}, {5, 3, false}}, 3},
      {"the reference source does not override", {{1, 7, false}, {7, 4, false}}, 7},
      {"the reference source fills an empty result", {{7, 4, false}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    params.Sources.clear();
    for (const Source& s : c.Sources) Feed(s.Param, s.Ido, s.Binding);
    if (c.Expected) {
      EXPECT_EQ(Full(9), c.Expected);
    } else {
      EXPECT_EQ(MessageOf([&] { Full(9); }), "Значение не может быть присвоено (Нарушение ссылочной целостности)"_cp);
    }
  }
}

TEST_F(DirectReference, TheInitialValueOnlyFillsAnEmptyReference) {
  Feed(3, 5);
  EXPECT_EQ(Full(), 5u);
  EXPECT_EQ(Full(6), 6u);
  params.Sources.clear();
  EXPECT_EQ(Full(6), 6u);  // no source at all: the value stays
  EXPECT_EQ(Full(), 0u);

  // A direct change through parameter 3 behaves the same.
  for (uint32_t old : {0u, 6u}) {
    const uint32_t named = Calc(old, [&](TDirectExec& rec) {
      TDirectIID change(nullptr, nullptr, std::make_unique<TValRef>(Ref(5).release(), true));
      rec.Impulse.SetImpulseData(&change);
      rec.Param = 3;
      direct.CalcResult(rec, kCalcByImpulse);
      rec.Impulse.SetImpulseData(nullptr);
    });
    EXPECT_EQ(named, old ? old : 5u);
  }
}

TEST_F(DirectReference, BadInputIsRefused) {
  // A second, different value on a single parameter; an equal one is only logged.
  Feed(7, 4);
  Feed(7, 4);
  EXPECT_EQ(Full(), 4u);
  Feed(7, 8);
  EXPECT_EQ(MessageOf([&] { Full(); }), "второе значение не ожидалось"_cp);
  params.Sources.clear();

  // An object arriving at parameter 3 cannot happen in a consistent model.
  EXPECT_EQ(MessageOf([&] {
              Calc(6, [&](TDirectExec& rec) {
                TUREventIID arrives(wpReset);
                rec.Impulse.SetImpulseData(&arrives);
                rec.Param = 3;
                direct.CalcResult(rec, kCalcByImpulse);
              });
            }),
            std::string(kAlgorithmErrorPrefix) + "TInFunc_Direct.Calc_UREvent: ARec.InImpulse.ParamIndex = _pif_Direct_BACK");

  TFuncPnt point(s.declaration.Calc, Boss(), kCalcFunc, 0);
  for (int32_t n : {0, 10}) {
    EXPECT_EQ(MessageOf([&] { direct.GetParamType(n, point); }), std::string(kCaseOutOfRangePrefix) + "Param");
    EXPECT_EQ(MessageOf([&] { direct.GetParamKindMask(n, point); }), std::string(kCaseOutOfRangePrefix) + "Param");
  }
  EXPECT_EQ(direct.GetParamType(6, point), point.GetLogicType());
  EXPECT_EQ(direct.GetParamType(8, point), point.GetNumericRoot());
  EXPECT_EQ(direct.GetParamKindMask(5, point), 184);
}

TEST_F(DirectReference, TheDeclarationListsNineParameters) {
  std::unique_ptr<TFuncDecl> decl = direct.CreateDecl();
  auto& in = static_cast<TInFuncDecl&>(*decl);
  EXPECT_EQ(in.Caption, "Ссылка"_cp);
  EXPECT_EQ(in.ValueType, 28);
  ASSERT_EQ(in.Params.GetCount(), 9);
  EXPECT_EQ(in.Params.GetParam(2).Name, "зависисмость(direct)"_cp);
  EXPECT_EQ(in.Params.GetParam(5).DesignFlagC, 0);
  EXPECT_EQ(in.Params.GetParam(6).Multi, 0);
  EXPECT_EQ(in.Params.GetParam(9).DesignFlagB, 1);
  TFuncPnt point(s.declaration.Calc, Boss(), kCalcFunc, 0);
  EXPECT_TRUE(direct.IsParamHidden(point, 3));
  EXPECT_FALSE(direct.IsParamHidden(point, 5));
  EXPECT_FALSE(direct.ParamCountsAsSource(4));
  EXPECT_TRUE(direct.ParamCountsForEditCheck(3));
  EXPECT_FALSE(direct.ParamCountsForEditCheck(1));
}

// ---- creation of the grouping object ----

TEST_F(DirectReference, AnEmptyGroupingCreatesTheObjectOnlyWhereItMay) {
  // The grouping names no object.
  auto Group = [&](bool permitted = true, bool mustDelete = false) {
    params.Sources.clear();
    params.Sources[5].push_back({Ref(0), false});
    FeedLogic(6, permitted);
    FeedLogic(9, mustDelete);
  };
  Group(false);
  EXPECT_EQ(Full(), 0u);  // not permitted
  EXPECT_FALSE(Exists(12));
  Group();
  EXPECT_EQ(Full(0, false), 0u);  // no write block
  EXPECT_EQ(Full(0, true, true), 0u);  // replay
  EXPECT_FALSE(Exists(12));

  const uint32_t created = Full();
  ASSERT_NE(created, 0u);
  EXPECT_TRUE(Exists(created));
  EXPECT_FALSE(Deleted(2));

  // The replaced grouping object goes when parameter 9 asks for it.
  Group(true, true);
  const uint32_t again = Full(2);
  ASSERT_NE(again, 0u);
  EXPECT_NE(again, created);
  EXPECT_TRUE(Deleted(2));
}

}  // namespace
}  // namespace kx::testing
