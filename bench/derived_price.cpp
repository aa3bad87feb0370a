// A good's price changed while N delivery lines refer to it, with and without a stored derived attribute
// on the lines, on the personal service the data starter runs (local designer start). The model is made
// through the metadata constructor as a designer's change makes it: «Поставка» refers to «Товар» (the
// good's list of its lines at the other end of the relation) and, in the derived variant, keeps «Сумма» =
// «Количество» × the good's «Цена», the price carried through the reference (the multiplicative
// functional over two connections). Each iteration is one price change in a modify session that is
// rolled back: the change and its wave are measured, not the commit. Arguments: N, then 1 with the
// derived attribute, 0 without. The counter "per_line" is the time a line the change takes; the
// derived attribute's cost a dependant is (per_line with it − per_line without it).
// Run on two quiet cores (taskset -c 0-1) with repetitions and compare medians within one run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "construction/connection.h"
#include "construction/construction_library.h"
#include "construction/constructor_params.h"
#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/tests/derived_connection.h"
#include "engine/data_starter.h"
#include "engine/engine_actions.h"
#include "engine/engine_library.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/tests/view_actions.h"
#include "engine/transaction_engine.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "functionals/functionals_library.h"
#include "functionals/in_num_funcs.h"
#include "objmodel/func_manager.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "objmodel/meta_routes.h"
#include "objmodel/type_plugins.h"
#include "platform/tests/temp_folder.h"
#include "values/atoms.h"
#include "values/kx_image.h"

namespace kx {
namespace {

struct TPriceBench {
  struct TPluginsUnit {
    TPluginsUnit() { InitTypePluginsUnit(); }
    ~TPluginsUnit() { DoneTypePluginsUnit(); }
  };
  testing::TempFolder tmp;
  TStartup startup;
  TPluginsUnit plugins;
  std::unique_ptr<TScopedConfig> config;
  TDataStarter starter;
  int32_t good = 0, line = 0, price = 0, lines = 0, quantity = 0, ref = 0, sum = 0;
  uint32_t item = 0;

  TPriceBench(int32_t count, bool derived) {
    startup.Start("Images", InitImageUnit, DoneImageUnit);
    RegisterEngineLibrary(startup);
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
    RegisterConstructionLibrary(startup);
    std::ofstream(tmp.Path() / "config.ini", std::ios::binary) << "[object_service]\r\nPersonal=1\r\n";
    config = std::make_unique<TScopedConfig>();
    std::filesystem::create_directories(tmp.Path() / "meta");
    TFileMetaDeclKeeper::SaveDeclarationToFile(*Model(), MetaFileOfMode(kStarterModeLocal));
    starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
    auto& c = dynamic_cast<TMetaConstructor&>(*starter.Constructor());
    Numbers(*c.GetDeclaration());
    if (derived) c.Alter([&] { Derive(c); });
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginModify(1);
    item = Create(good);
    SetNumber(item, price, 4);
    for (int32_t k = 0; k < count; ++k) {
      const uint32_t delivery = Create(line);
      TAtomFloat amount(k % 7 + 1);
      Run(*view_actions::SetAction(delivery, quantity, &amount));
      std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateForObject(item);
      Run(*view_actions::SetAction(delivery, ref, address.get()));
    }
    engine.EndModify(true);
    // The first line's sum as the engine keeps it: quantity 1 × price 4 with the derived attribute.
    engine.BeginRead(0);
    const long double first = Sum(item + 1);
    engine.EndRead();
    if (derived && first != 4) throw std::runtime_error("the derived sum is " + std::to_string(static_cast<double>(first)));
  }
  ~TPriceBench() {
    starter.Stop();
    startup.EndAll();
    TFuncManager::Instance().Clear();
  }

  // «Товар» with its price and «Поставка» with its quantity, its sum and its reference to the good.
  static std::unique_ptr<TDeclaration> Model() {
    TMetaConstructor c(std::make_unique<TMetaConstructorParams>(false, true));
    std::unique_ptr<TDeclaration> standard = c.CreateStandardDeclaration();
    c.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(standard.release(), true, true));
    c.Alteration().InitCIDCounter();
    c.Alter([&] {
      const TType& number = *c.GetTypes().GetNumberType();
      const int32_t goodIdt = c.CreateTypeObj("Товар"_cp, tkClass, 31)->IDT;
      c.CreateSimpleAttr(goodIdt, "Цена"_cp, 0, 0, number);
      const int32_t lineIdt = c.CreateTypeObj("Поставка"_cp, tkClass, 31)->IDT;
      c.CreateSimpleAttr(lineIdt, "Количество"_cp, 0, 0, number);
      c.CreateSimpleAttr(lineIdt, "Сумма"_cp, 0, 0, number);
      c.CreateRelation(false, *c.GetTypes().GetType(lineIdt), 0, nullptr, 0, nullptr, 1, 0, 1, "Поставки"_cp,
                       "Товар"_cp, *c.GetTypes().GetType(goodIdt));
    });
    return std::unique_ptr<TDeclaration>(c.GetMetaRef()->TakeDeclaration());
  }
  void Numbers(TDeclaration& d) {
    good = d.Types().FindByName("Товар"_cp)->IDT;
    line = d.Types().FindByName("Поставка"_cp)->IDT;
    auto ida = [&](int32_t idt, std::string_view name) { return d.GetType(idt)->FindAttrByName(name)->IDA; };
    price = ida(good, "Цена"_cp);
    lines = ida(good, "Поставки"_cp);
    quantity = ida(line, "Количество"_cp);
    ref = ida(line, "Товар"_cp);
    sum = ida(line, "Сумма"_cp);
  }
  // «Сумма» = «Количество» × the price through the reference.
  void Derive(TMetaConstructor& c) {
    testing::ConnectProductThroughReference(c, line, sum, quantity, price, ref, lines);
  }

  static void Run(TOMDataAction& action) {
    if (!ThreadContext->ExecuteAction(action)) throw std::runtime_error("action refused");
  }
  static uint32_t Create(int32_t idt) {
    auto create = std::make_unique<TActionCreateNewObject>();
    create->IDT = idt;
    Run(*create);
    return create->IDO;
  }
  static void SetNumber(uint32_t ido, int32_t ida, long double value) {
    TAtomFloat number(value);
    Run(*view_actions::SetAction(ido, ida, &number));
  }
  long double Sum(uint32_t ido) const {
    std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
    std::unique_ptr<TCustomVal> value = object->GetAttrVal(sum, 0);
    return GetValFloat(value.get(), -1);
  }
};

std::unique_ptr<TPriceBench> gBench;
std::pair<int32_t, bool> gMade{-1, false};

TPriceBench& Bench(int32_t count, bool derived) {
  if (!gBench || gMade != std::make_pair(count, derived)) {
    gBench.reset();  // the starter publishes one engine at a time
    gBench = std::make_unique<TPriceBench>(count, derived);
    gMade = {count, derived};
  }
  return *gBench;
}

void BM_PriceChange(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  TPriceBench& b = Bench(count, state.range(1) != 0);
  TTransactionEngine& engine = *GetTransactionEngine();
  long double value = 5;
  for (auto _ : state) {
    engine.BeginModify(1);
    TPriceBench::SetNumber(b.item, b.price, ++value);
    engine.EndModify(false);
  }
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PriceChange)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->ArgNames({"lines", "derived"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kx::gBench.reset();  // the last bench goes before the static objects it refers to
  return 0;
}
