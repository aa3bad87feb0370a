// The connection correction of the metadata upgrade on a model of 300 classes, each with a target
// computed by simple equality from its own "Имя" over a connection. k of the targets were made dynamic
// after their connections were built active, so k connections need correcting (to passive); the scan
// starts again from the first class after each correction, which makes the work about (k + 1) full
// scans plus k rebuilds. k = 0 is the reference: one full scan that corrects nothing. Each iteration
// runs in an open modification session that is rolled back afterwards (outside the timing).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "construction/meta_constructor.h"
#include "foundation/sys_log.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"

namespace {

using kx::TAttr;
using kx::TDeclaration;
using kx::TType;

constexpr int kCorrectionClasses = 300;

struct TCorrectionModel {
  std::unique_ptr<kx::TMetaConstructor> Constructor;
  int32_t FirstIDT = 0;
  int32_t Target = 0, Name = 0;
};

TCorrectionModel& CorrectionModel() {
  static TCorrectionModel* model = [] {
    kx::SetLogSink(nullptr);
    kx::TFuncManager& registry = kx::TFuncManager::Instance();
    registry.RegisterStandardClasses();
    kx::BindFunctionalsMembers(registry);
    kx::InitMetaStructAlterationUnit();
    kx::InitMetaConstructorUnit();
    auto* m = new TCorrectionModel;
    auto decl = std::make_unique<TDeclaration>();
    kx::testing::AddStandardTestTypes(*decl);
    // An older declaration: the cached properties do not ask for value slots.
    decl->ConstructorVersion = 14;
    TType* stdClass = decl->Types().GetStandardClassRoot();
    for (int c = 0; c < kCorrectionClasses; ++c) {
      TType* type = kx::testing::AddTestType(*decl, "Класс " + std::to_string(c), kx::tkClass, stdClass);
      kx::testing::InheritAttrs(*type, *stdClass);
      TAttr* target = kx::testing::AddNumberedTestAttr(*type, "Цель", decl->Types().GetStringType());
      target->SetCalcFunc(registry.CreateFuncByName(kx::kFuncKindIncoming, "TInFunc_AnySimpleEqual").release());
      kx::testing::AddNumberedTestAttr(*type, "Имя", decl->Types().GetStringType());
      type->ChangeVersion = 5;
      m->Target = target->IDA;
      m->Name = m->Target + 1;
      if (c == 0) m->FirstIDT = type->IDT;
    }
    m->Constructor = std::make_unique<kx::TMetaConstructor>(kx::TMetaConstructorParams::CreateDefault());
    m->Constructor->SetMetaRef(kx::TMetaObjectRef::CreateWithDeclaration(decl.release(), true, true));
    m->Constructor->Alteration().InitCIDCounter();
    m->Constructor->Alter([&] {
      for (int c = 0; c < kCorrectionClasses; ++c)
        m->Constructor->CreateConnection(0, m->FirstIDT + c, 2, nullptr, nullptr, false, 0, 0, m->Name, false, 1, 0,
                                         m->Target);
    });
    return m;
  }();
  return *model;
}

// k targets spread over the model become dynamic; their connections are then corrected.
void BM_CorrectConnections(benchmark::State& state) {
  TCorrectionModel& m = CorrectionModel();
  const int corrections = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    m.Constructor->BeginAlteration();
    TDeclaration& decl = *m.Constructor->GetDeclaration();
    for (int i = 0; i < corrections; ++i) {
      const int c = corrections == 0 ? 0 : (i * kCorrectionClasses) / corrections + kCorrectionClasses / (2 * corrections);
      decl.GetType(m.FirstIDT + c)->GetAttr(m.Target)->Store = 1;
    }
    state.ResumeTiming();
    m.Constructor->CorrectConnections();
    state.PauseTiming();
    m.Constructor->EndAlteration(false);
    state.ResumeTiming();
  }
  state.counters["corrections"] = corrections;
}

// A fixed count of iterations: the untimed part of each (the session copy and its roll back) costs far
// more than the timed part, and would otherwise stretch the run.
BENCHMARK(BM_CorrectConnections)->Arg(0)->Arg(1)->Arg(4)->Arg(16)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
