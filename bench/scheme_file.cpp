// Saving and loading a scheme of a few thousand elements through the scheme store (a ".kxs" file),
// against loading the same file as a bare keeper (the container check and nothing more), and deleting
// every class box of the scheme (each relation point resolving and deleting its partner by id).
// The scheme: N class boxes, each with 10 attribute boxes and the begin point of a relation to the
// next class, whose box holds the end point; each box carries 200 bytes of visual properties.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "designdialogs/scheme_model.h"
#include "designdialogs/scheme_store.h"
#include "foundation/file_services.h"
#include "foundation/index_keeper.h"
#include "platform/tests/temp_folder.h"

namespace {

using namespace kx;

constexpr int kAttrsPerClass = 10;

std::unique_ptr<TKxSchemeElementCustom> BigScheme(TKxschemeManager& manager, int classes) {
  auto root = manager.NewSchemeElement("big");
  const std::string visual(200, 'v');
  std::vector<TKxSchemeElementCustom*> boxes;
  for (int c = 0; c < classes; ++c) {
    TKxSchemeElementCustom* box = manager.PlaceElement(*root, manager.NewElement(skClass), nullptr);
    static_cast<TKxSchemeEntityClass&>(*box->Entity).IDT = 100 + c;
    box->Name = "Класс " + std::to_string(c);
    box->VisualProps.reset(CreateCell(CELL_NONE, visual.data(), visual.size()));
    for (int a = 0; a < kAttrsPerClass; ++a) {
      TKxSchemeElementCustom* attr = manager.PlaceElement(*root, manager.NewElement(skAttr), box);
      auto& entity = static_cast<TKxSchemeEntityAttr&>(*attr->Entity);
      entity.IDT = 100 + c;
      entity.IDA = 10 + a;
      attr->Name = "Атрибут " + std::to_string(a);
      attr->VisualProps.reset(CreateCell(CELL_NONE, visual.data(), visual.size()));
    }
    boxes.push_back(box);
  }
  for (int c = 0; c + 1 < classes; ++c) {
    auto begin = manager.NewElement(skRelationPoint1);
    auto end = manager.NewElement(skRelationPoint2);
    static_cast<TKxSchemeEntityCutomPoint&>(*begin->Entity).LinkedId = end->Id;
    static_cast<TKxSchemeEntityCutomPoint&>(*end->Entity).LinkedId = begin->Id;
    manager.PlaceElement(*root, std::move(begin), boxes[c]);
    manager.PlaceElement(*root, std::move(end), boxes[c + 1]);
  }
  return root;
}

void BM_SaveScheme(benchmark::State& state) {
  kx::testing::TempFolder tmp;
  TKxschemeStdStore store;
  TKxschemeManager manager;
  auto root = BigScheme(manager, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto keeper = store.NewKeeper();
    root->WriteTo(store, *keeper);
  }
  state.counters["elements"] = 1 + root->DescendantCount();
  state.counters["file_bytes"] = static_cast<double>(GetFileSize64(store.ResolvePath("big")));
}

void BM_LoadScheme(benchmark::State& state) {
  kx::testing::TempFolder tmp;
  TKxschemeStdStore store;
  TKxschemeManager manager;
  {
    auto root = BigScheme(manager, static_cast<int>(state.range(0)));
    auto keeper = store.NewKeeper();
    root->WriteTo(store, *keeper);
  }
  auto shown = manager.NewSchemeElement("shown");
  for (auto _ : state) {
    auto keeper = store.Load("big");
    shown->ReadFrom(store, *keeper);
  }
  state.counters["elements"] = 1 + shown->DescendantCount();
}

// The reference: the same file loaded as a keeper, checked whole, not read into elements.
void BM_LoadKeeperOnly(benchmark::State& state) {
  kx::testing::TempFolder tmp;
  TKxschemeStdStore store;
  TKxschemeManager manager;
  {
    auto root = BigScheme(manager, static_cast<int>(state.range(0)));
    auto keeper = store.NewKeeper();
    root->WriteTo(store, *keeper);
  }
  for (auto _ : state) benchmark::DoNotOptimize(store.Load("big"));
}

void BM_DeleteAllClasses(benchmark::State& state) {
  TKxschemeManager manager;
  for (auto _ : state) {
    state.PauseTiming();
    auto root = BigScheme(manager, static_cast<int>(state.range(0)));
    state.ResumeTiming();
    while (root->ChildCount() > 0) manager.DeleteElement(*root, root->GetChild(1));
  }
}

BENCHMARK(BM_SaveScheme)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScheme)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadKeeperOnly)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAllClasses)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
