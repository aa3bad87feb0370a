// Adding an ancestor whose attribute numbers overlap those of the type and of its descendants, on a
// hierarchy of 500 classes 10 levels deep against the same classes flat under the type (the
// reference). The type's own attributes move family by family above every map involved. Each
// iteration runs in its own modification session, rolled back outside the timing.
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

using kx::TDeclaration;
using kx::TType;

constexpr int kAncestorBenchClasses = 500;
constexpr int kAncestorBenchLevels = 10;

// The type (a class under the standard class declaring one attribute) with 499 descendants, each
// declaring one attribute of its own: `levels` levels of equal width, each class under one class of
// the level above. The ancestor to add declares four attributes at the type's first numbers.
struct TAncestorModel {
  std::unique_ptr<kx::testing::TTestDeclaration> Test;
  std::unique_ptr<kx::TMetaConstructor> Constructor;
  int32_t TypeIDT = 0;
  int32_t AncestorIDT = 0;
};

std::unique_ptr<TAncestorModel> MakeAncestorModel(int levels) {
  kx::SetLogSink(nullptr);
  kx::TFuncManager& registry = kx::TFuncManager::Instance();
  if (registry.GetInFuncDecls().GetCount() == 0) {
    registry.RegisterStandardClasses();
    kx::BindFunctionalsMembers(registry);
  }
  auto m = std::make_unique<TAncestorModel>();
  m->Test = std::make_unique<kx::testing::TTestDeclaration>();
  TDeclaration& decl = *m->Test->Decl;
  TType* stdClass = decl.Types().GetStandardClassRoot();
  TType* strings = decl.Types().GetStringType();
  auto makeClass = [&](const std::string& name, TType* parent) {
    TType* type = kx::testing::AddTestType(decl, name, kx::tkClass, parent);
    kx::testing::InheritAttrs(*type, *parent);
    kx::testing::AddTestAttr(*type, "Поле " + name, strings);
    type->ChangeVersion = 5;
    return type;
  };
  TType* ancestor = kx::testing::AddTestType(decl, "Предок", kx::tkClass, stdClass);
  kx::testing::InheritAttrs(*ancestor, *stdClass);
  for (int n = 0; n < 4; ++n) kx::testing::AddTestAttr(*ancestor, "А" + std::to_string(n), strings);
  ancestor->ChangeVersion = 5;
  TType* root = makeClass("Корень", stdClass);
  const int width = (kAncestorBenchClasses - 1) / levels;
  std::vector<TType*> above{root};
  for (int level = 0; level < levels; ++level) {
    std::vector<TType*> current;
    for (int n = 0; n < width; ++n)
      current.push_back(makeClass("К" + std::to_string(level) + "_" + std::to_string(n), above[n % above.size()]));
    above = current;
  }
  // Every record keeps its values at its IDV, as a converted declaration does: only such records move.
  for (int32_t idt = 1; idt <= decl.Types().GetCount(); ++idt) {
    TType* type = decl.GetType(idt);
    if (!type) continue;
    for (int32_t ida = 1; ida <= type->Attrs().GetCount(); ++ida)
      if (type->Attrs().GetState(ida) != kx::amrsHole) type->Attrs().SetOrder(ida, static_cast<int16_t>(ida));
  }
  m->TypeIDT = root->IDT;
  m->AncestorIDT = ancestor->IDT;
  m->Constructor = std::make_unique<kx::TMetaConstructor>(kx::TMetaConstructorParams::CreateDefault());
  m->Constructor->SetMetaRef(kx::TMetaObjectRef::CreateWithDeclaration(&decl, false, true));
  m->Constructor->Alteration().InitCIDCounter();
  m->Constructor->Alteration().AssignOrders = true;  // new records get IDVs (no Idvlock)
  return m;
}

void AddAncestorOver(benchmark::State& state, int levels) {
  std::unique_ptr<TAncestorModel> m = MakeAncestorModel(levels);
  for (auto _ : state) {
    state.PauseTiming();
    m->Constructor->BeginAlteration();
    state.ResumeTiming();
    m->Constructor->AddAncestor(m->TypeIDT, m->AncestorIDT);
    state.PauseTiming();
    m->Constructor->EndAlteration(false);
    state.ResumeTiming();
  }
}

void BM_AddAncestorDeepHierarchy(benchmark::State& state) { AddAncestorOver(state, kAncestorBenchLevels); }
void BM_AddAncestorFlatHierarchy(benchmark::State& state) { AddAncestorOver(state, 1); }

BENCHMARK(BM_AddAncestorFlatHierarchy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAncestorDeepHierarchy)->Unit(benchmark::kMillisecond);

}  // namespace
