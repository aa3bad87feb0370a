// Saving and loading an entity tree of 2,000 entities without controls (the root, 40 panels of 49
// fields, each with a name, a user hint, an edit order and a link), against writing and reading the
// same records through TObjMaker alone: the reference copies every cell of the saved tree record into a
// new record at the same route, and reads every cell of it back.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/entity_tree_world.h"

namespace {

using namespace kx;

constexpr int kPanels = 40, kFieldsPerPanel = 49;  // 1 + 40 + 40 * 49 = 2,001 entities

struct TBenchTree {
  test::TTestEntitySession Session;
  TScenarioEntity* Root = nullptr;
  TCellPtr Saved;
  TCoreComponent Holder{nullptr};
};

TBenchTree& BenchTree() {
  static TBenchTree* tree = [] {
    test::RegisterTreeTestClasses();
    auto* made = new TBenchTree();
    auto make = [&](TScenarioEntity* parent, const std::string& name) {
      auto* e = new test::TTreeTestEntity(parent ? static_cast<platform::TComponent*>(parent)
                                                 : made->Session.SessionComponent());
      e->SetName(name);
      e->SetUserHint(std::string("Подсказка поля "_cp) + name);
      e->SetParentEntity(parent);
      return e;
    };
    made->Root = make(nullptr, "Root");
    for (int p = 0; p < kPanels; ++p) {
      TScenarioEntity* panel = make(made->Root, "P" + std::to_string(p));
      for (int f = 0; f < kFieldsPerPanel; ++f) {
        auto* field = make(panel, "F" + std::to_string(p) + "_" + std::to_string(f));
        if (f % 2) field->Link().Follow(panel->GetChild(f - 1));
      }
    }
    TObjMaker record;
    SaveEntityTree(record, *made->Root, 0);
    made->Saved.reset(record.ExtractObject(true));
    return made;
  }();
  return *tree;
}

// Copies every cell below the source's current position into the destination at the same route.
void CopyTreeCells(TObjMaker& source, TObjMaker& destination) {
  for (uint32_t i = 1, n = source.GetFieldCount(0); i <= n; ++i) {
    if (source.IsNode(i)) {
      source.Enter(i);
      destination.Enter(i);
      CopyTreeCells(source, destination);
      destination.Leave();
      source.Leave();
    } else if (const TCell* cell = source.GetCell(i)) {
      destination.SetCell(i, CloneCell(cell));
    }
  }
}

int64_t ReadTreeCells(TObjMaker& source) {
  int64_t sum = 0;
  for (uint32_t i = 1, n = source.GetFieldCount(0); i <= n; ++i) {
    if (source.IsNode(i)) {
      source.Enter(i);
      sum += ReadTreeCells(source);
      source.Leave();
    } else if (const TCell* cell = source.GetCell(i)) {
      sum += GetCellSize(cell);
    }
  }
  return sum;
}

void BM_SaveEntityTree(benchmark::State& state) {
  TBenchTree& tree = BenchTree();
  for (auto _ : state) {
    TObjMaker record;
    SaveEntityTree(record, *tree.Root, 0);
    TCellPtr cell(record.ExtractObject(true));
    benchmark::DoNotOptimize(cell.get());
  }
  state.SetItemsProcessed(state.iterations() * (1 + kPanels + kPanels * kFieldsPerPanel));
}
BENCHMARK(BM_SaveEntityTree)->Unit(benchmark::kMillisecond);

void BM_LoadEntityTree(benchmark::State& state) {
  TBenchTree& tree = BenchTree();
  for (auto _ : state) {
    TObjMaker view(tree.Saved.get(), false);
    bool mark = false;
    // Another owner than the saved tree's, whose names it keeps.
    TScenarioEntity* root =
        LoadEntityTree(tree.Session, view, nullptr, kEntityTreeNoControls, &tree.Holder, nullptr, mark);
    if (!root || mark) state.SkipWithError("the tree did not load");
    state.PauseTiming();
    if (root) root->Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (1 + kPanels + kPanels * kFieldsPerPanel));
}
BENCHMARK(BM_LoadEntityTree)->Unit(benchmark::kMillisecond);

// Reference: the same records written through TObjMaker alone.
void BM_ObjMakerWriteSameRecords(benchmark::State& state) {
  TBenchTree& tree = BenchTree();
  TObjMaker source(tree.Saved.get(), false);
  for (auto _ : state) {
    TObjMaker record;
    CopyTreeCells(source, record);
    TCellPtr cell(record.ExtractObject(true));
    benchmark::DoNotOptimize(cell.get());
  }
  state.SetItemsProcessed(state.iterations() * (1 + kPanels + kPanels * kFieldsPerPanel));
}
BENCHMARK(BM_ObjMakerWriteSameRecords)->Unit(benchmark::kMillisecond);

// Reference: every cell of the same records read through TObjMaker alone.
void BM_ObjMakerReadSameRecords(benchmark::State& state) {
  TBenchTree& tree = BenchTree();
  TObjMaker source(tree.Saved.get(), false);
  for (auto _ : state) benchmark::DoNotOptimize(ReadTreeCells(source));
  state.SetItemsProcessed(state.iterations() * (1 + kPanels + kPanels * kFieldsPerPanel));
}
BENCHMARK(BM_ObjMakerReadSameRecords)->Unit(benchmark::kMillisecond);

}  // namespace
