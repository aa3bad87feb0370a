// The route scanner as the route pickers run it: a scan of depth 2 from one class of a model of 300
// classes, each with four relations to the following classes (so four back ends from the preceding
// ones), a string, a number and an array of three strings; every registered outgoing functional is
// offered, parameter functionals included, as for the main route of a connection to a string.
// Reported: the time of one scan and the route-tree nodes it makes per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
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

constexpr int kScanClasses = 300;
constexpr int kRelationsPerClass = 4;

// Relation words (the low half of X1): role 1, kind 1, multiplicity 1; the back end has direction 1.
constexpr uint64_t kForwardEnd = (uint64_t{1} << 24) | (uint64_t{1} << 8) | 1;
constexpr uint64_t kBackEnd = kForwardEnd | (uint64_t{1} << 16);

struct TScanModel {
  std::unique_ptr<kx::testing::TTestDeclaration> Test;
  std::unique_ptr<kx::TMetaConstructor> Constructor;
  int32_t FirstIDT = 0;
};

TScanModel& ScanModel() {
  static TScanModel* model = [] {
    kx::SetLogSink(nullptr);
    kx::TFuncManager& registry = kx::TFuncManager::Instance();
    registry.RegisterStandardClasses();
    kx::BindFunctionalsMembers(registry);
    auto* m = new TScanModel;
    m->Test = std::make_unique<kx::testing::TTestDeclaration>();
    TDeclaration& decl = *m->Test->Decl;
    decl.ConstructorVersion = kx::kConstructorVersion;
    TType* stdClass = decl.Types().GetStandardClassRoot();
    std::vector<TType*> classes;
    for (int c = 0; c < kScanClasses; ++c) {
      TType* type = kx::testing::AddTestType(decl, "Класс " + std::to_string(c), kx::tkClass, stdClass);
      kx::testing::InheritAttrs(*type, *stdClass);
      classes.push_back(type);
    }
    for (TType* type : classes) {
      kx::testing::AddTestAttr(*type, "Имя", decl.Types().GetStringType());
      kx::testing::AddTestAttr(*type, "Число", decl.Types().GetNumberType());
      TAttr* array = kx::testing::AddTestAttr(*type, "Тройка", decl.Types().GetStringType());
      array->Physic = 0x80;
      array->ElementCount = 3;
    }
    std::vector<std::pair<TAttr*, TAttr*>> relations;
    for (int c = 0; c < kScanClasses; ++c)
      for (int r = 1; r <= kRelationsPerClass; ++r) {
        TType& other = *classes[(c + r) % kScanClasses];
        TAttr* forward = kx::testing::AddTestAttr(*classes[c], "Связь " + std::to_string(r), &other);
        TAttr* back = kx::testing::AddTestAttr(other, "Обратно " + std::to_string(c), classes[c]);
        relations.emplace_back(forward, back);
      }
    m->FirstIDT = classes[0]->IDT;
    m->Constructor = std::make_unique<kx::TMetaConstructor>(kx::TMetaConstructorParams::CreateDefault());
    m->Constructor->SetMetaRef(kx::TMetaObjectRef::CreateWithDeclaration(&decl, false, true));
    // The relation words and the ends as the constructor records them when it binds a declaration whose
    // relations have their sockets (this model lays none, so they are set after the binding).
    for (auto& [forward, back] : relations) {
      forward->X1 = kForwardEnd;
      back->X1 = kBackEnd;
      forward->RelatedAttr = back;
      back->RelatedAttr = forward;
    }
    return m;
  }();
  return *model;
}

void BM_RouteScanDepth2(benchmark::State& state) {
  TScanModel& m = ScanModel();
  int64_t nodes = 0;
  for (auto _ : state) {
    kx::TRouteScaner scaner(m.Constructor.get());
    scaner.StartIDT = m.FirstIDT + static_cast<int32_t>(state.range(0));
    scaner.TargetIDT = 10;
    scaner.ResultKindMask = 168;
    scaner.MaxDepth = 2;
    scaner.SetMinDepth(1);
    scaner.AllowParamFuncs = true;
    std::unique_ptr<kx::TMetaRouteTree> tree = scaner.Run();
    benchmark::DoNotOptimize(tree.get());
    nodes += scaner.GetNodesVisited();
  }
  state.counters["nodes_per_scan"] = static_cast<double>(nodes) / static_cast<double>(state.iterations());
  state.counters["nodes_per_second"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RouteScanDepth2)->Arg(0)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
