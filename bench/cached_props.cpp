// The cached properties of a generated model of 300 classes x 30 attributes x 10 sockets, computed
// alone and inside an applied empty modification session, against one linear walk over every usable
// socket of the model in the same run (the cost the engine would pay if it walked the graph once).
// Each attribute has five get transports reading the next class and five incoming main sockets reading
// through them, so that the shared-path marking (pairs of sockets x their chains) has work to do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "construction/meta_constructor.h"
#include "foundation/sys_log.h"
#include "functionals/functionals_library.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"

namespace {

using kx::TAttr;
using kx::TDeclaration;
using kx::TSocket;
using kx::TType;

constexpr int kClasses = 300;
constexpr int kAttrs = 30;
constexpr int kTransports = 5;  // and as many incoming main sockets: 10 sockets an attribute

TDeclaration& BigModel() {
  static kx::testing::TTestDeclaration* model = [] {
    kx::SetLogSink(nullptr);
    kx::TFuncManager::Instance().RegisterStandardClasses();
    kx::BindFunctionalsMembers(kx::TFuncManager::Instance());
    auto* t = new kx::testing::TTestDeclaration;
    TDeclaration& decl = *t->Decl;
    decl.ConstructorVersion = kx::kConstructorVersion;
    TType* stdClass = decl.Types().GetStandardClassRoot();
    std::vector<TType*> classes;
    for (int c = 0; c < kClasses; ++c) {
      TType* type = kx::testing::AddTestType(decl, "Класс " + std::to_string(c), kx::tkClass, stdClass);
      kx::testing::InheritAttrs(*type, *stdClass);
      for (int a = 0; a < kAttrs; ++a)
        kx::testing::AddTestAttr(*type, "Атрибут " + std::to_string(a),
                                 a % 2 ? decl.Types().GetStringType() : decl.Types().GetNumberType());
      classes.push_back(type);
    }
    const int32_t first = stdClass->Attrs().GetCount() + 1;
    for (int c = 0; c < kClasses; ++c) {
      TType& type = *classes[c];
      TType& next = *classes[(c + 1) % kClasses];
      for (int a = 0; a < kAttrs; ++a) {
        TAttr& attr = *type.GetAttr(first + a);
        TAttr& read = *next.GetAttr(first + a);
        for (int s = 0; s < kTransports; ++s) {
          TSocket* transport = kx::testing::AddTestSocket(attr);
          transport->Kind = kx::skTrpGet;
          transport->GetA = &read;
        }
        TAttr& sibling = *type.GetAttr(first + (a + 1) % kAttrs);
        for (int s = 0; s < kTransports; ++s) {
          TSocket* main = kx::testing::AddTestSocket(attr);
          main->Kind = kx::skMain;
          main->Vector = kx::svIn;
          main->FuncKind = kx::kCalcFunc;
          main->FuncParam = 1;
          main->GetA = &sibling;
        }
      }
    }
    // Each incoming main socket reads through a transport of its sibling attribute.
    for (TType* type : classes)
      for (int a = 0; a < kAttrs; ++a) {
        TAttr& attr = *type->GetAttr(first + a);
        TAttr& sibling = *type->GetAttr(first + (a + 1) % kAttrs);
        for (int s = 0; s < kTransports; ++s) attr.Sockets().GetSocket(kTransports + s + 1)->GetS =
            sibling.Sockets().GetSocket(s + 1);
      }
    return t;
  }();
  return *model->Decl;
}

kx::TMetaConstructor& Constructor() {
  static kx::TMetaConstructor* constructor = [] {
    auto* c = new kx::TMetaConstructor(kx::TMetaConstructorParams::CreateDefault());
    c->Alteration().SetMetaRef(kx::TMetaObjectRef::CreateWithDeclaration(&BigModel(), false, true));
    c->CalcCachedProps(true);  // the default outgoing functionals are laid once
    return c;
  }();
  return *constructor;
}

int64_t UsableSockets() {
  int64_t n = 0;
  for (TType* type = nullptr; BigModel().NextType(type);)
    for (TAttr* attr = nullptr; type->NextAttr(attr);)
      for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) ++n;
  return n;
}

void BM_LinearSocketWalk(benchmark::State& state) {
  Constructor();
  for (auto _ : state) {
    int64_t sum = 0;
    for (TType* type = nullptr; BigModel().NextType(type);)
      for (TAttr* attr = nullptr; type->NextAttr(attr);)
        for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) sum += socket->IDS + socket->Kind;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["sockets"] = static_cast<double>(UsableSockets());
}

void BM_CalcCachedProps(benchmark::State& state) {
  kx::TMetaConstructor& c = Constructor();
  for (auto _ : state) {
    BigModel().CacheValid = false;
    c.CalcCachedProps(true);
  }
  state.counters["sockets"] = static_cast<double>(UsableSockets());
}

void BM_AppliedEmptySession(benchmark::State& state) {
  kx::TMetaConstructor& c = Constructor();
  for (auto _ : state) c.Alter([] {});
}

}  // namespace

BENCHMARK(BM_LinearSocketWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcCachedProps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppliedEmptySession)->Unit(benchmark::kMillisecond);
