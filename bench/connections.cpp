// Applying a bound three-step connection on a model of 300 classes: one that matches the model is laid
// again over its own sockets (in place), one with a near parameter is deleted and built anew. Both run
// inside one open modification session, so the session's own cost (the declaration copy, the cached
// properties) stays out of the figures.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "foundation/sys_log.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"

namespace {

using kx::TAttr;
using kx::TDeclaration;
using kx::TType;

constexpr int kClasses = 300;

// Class c: a string target computed by simple equality, a link to class c + 1 and a string name.
struct TConnModel {
  std::unique_ptr<kx::testing::TTestDeclaration> Test;
  std::unique_ptr<kx::TMetaConstructor> Constructor;
  int32_t FirstIDT = 0;
  int32_t Target = 0, Link = 0, Name = 0;
};

TConnModel& Model() {
  static TConnModel* model = [] {
    kx::SetLogSink(nullptr);
    kx::TFuncManager& registry = kx::TFuncManager::Instance();
    registry.RegisterStandardClasses();
    kx::BindFunctionalsMembers(registry);
    auto* m = new TConnModel;
    m->Test = std::make_unique<kx::testing::TTestDeclaration>();
    TDeclaration& decl = *m->Test->Decl;
    decl.ConstructorVersion = kx::kConstructorVersion;
    TType* stdClass = decl.Types().GetStandardClassRoot();
    std::vector<TType*> classes;
    for (int c = 0; c < kClasses; ++c) {
      TType* type = kx::testing::AddTestType(decl, "Класс " + std::to_string(c), kx::tkClass, stdClass);
      kx::testing::InheritAttrs(*type, *stdClass);
      classes.push_back(type);
    }
    for (int c = 0; c < kClasses; ++c) {
      TType& type = *classes[c];
      TAttr* target = kx::testing::AddTestAttr(type, "Цель", decl.Types().GetStringType());
      target->SetCalcFunc(registry.CreateFuncByName(kx::kFuncKindIncoming, "TInFunc_AnySimpleEqual").release());
      TAttr* link = kx::testing::AddTestAttr(type, "Связь", classes[(c + 1) % kClasses]);
      link->X1 = uint64_t{1} << 32;  // a relation link, so an active route may go through it
      kx::testing::AddTestAttr(type, "Имя", decl.Types().GetStringType());
      type.ChangeVersion = 5;
      m->Target = target->IDA;
      m->Link = link->IDA;
      m->Name = m->Target + 2;
    }
    m->FirstIDT = classes[0]->IDT;
    m->Constructor = std::make_unique<kx::TMetaConstructor>(kx::TMetaConstructorParams::CreateDefault());
    m->Constructor->SetMetaRef(kx::TMetaObjectRef::CreateWithDeclaration(&decl, false, true));
    m->Constructor->Alteration().InitCIDCounter();
    return m;
  }();
  return *model;
}

// The first outgoing functional that takes a near parameter but needs neither.
int32_t NearParamOutFunc() {
  const kx::TFuncDelcList& decls = kx::TFuncManager::Instance().GetOutFuncDecls();
  for (int32_t n = 1; n <= decls.GetCount(); ++n) {
    const auto* decl = dynamic_cast<const kx::TOutFuncDecl*>(&decls.GetDecl(n));
    if (decl && decl->NearParamMode == 1 && decl->FarParamMode != 2 && kx::TFuncManager::Instance().IsBound(1, n))
      return n;
  }
  return 0;
}

std::unique_ptr<kx::TMetaRoute> ThreeLinks(const TConnModel& m, bool nearParam) {
  auto route = kx::TMetaRoute::CreateTo(m.Name, 0, nearParam ? NearParamOutFunc() : 0, false);
  for (int i = 0; i < 3; ++i) route->Path.AddStep(m.Link, 0, 0, false, 0, 0, false);
  return route;
}

// A new connection of class `c`'s target, applied; its main socket's address.
std::unique_ptr<kx::TSocketAddr> Lay(TConnModel& m, int c, bool nearParam) {
  auto connection = kx::TCustomSource::CreateNew<kx::TConnection>(m.Constructor.get());
  connection->SetTargetAddr(std::make_unique<kx::TElemAddr>(m.FirstIDT + c, m.Target, 0));
  connection->FuncKind = 2;
  connection->ParamNo = 1;
  connection->Activity = 2;
  connection->SetMainRoute(ThreeLinks(m, nearParam));
  if (nearParam) connection->SetNearParamRoute(kx::TMetaRoute::CreateTo(m.Name, 0, 0, false));
  connection->Apply();
  return kx::TSocketAddr::CopySocketAddr(*connection->SocketAddr);
}

void ApplyBound(benchmark::State& state, bool nearParam) {
  TConnModel& m = Model();
  m.Constructor->BeginAlteration();
  std::unique_ptr<kx::TSocketAddr> address = Lay(m, static_cast<int>(state.range(0)), nearParam);
  for (auto _ : state) {
    auto bound = kx::TCustomSource::Create<kx::TConnection>(m.Constructor.get(), true,
                                                            kx::TSocketAddr::CopySocketAddr(*address));
    bound->Apply();
    address = kx::TSocketAddr::CopySocketAddr(*bound->SocketAddr);
    benchmark::DoNotOptimize(address.get());
  }
  m.Constructor->EndAlteration(false);
}

void BM_ConnectionRebuiltInPlace(benchmark::State& state) { ApplyBound(state, false); }
void BM_ConnectionDeletedAndRebuilt(benchmark::State& state) { ApplyBound(state, true); }

BENCHMARK(BM_ConnectionRebuiltInPlace)->Arg(0)->Arg(150);
BENCHMARK(BM_ConnectionDeletedAndRebuilt)->Arg(0)->Arg(150);

}  // namespace
