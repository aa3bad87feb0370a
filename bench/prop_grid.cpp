// The property grid's rebuild for a selection alternating between two kinds of component with 60
// properties each (40 of them shared, in six categories), against the first build of the same grid.
// After the first two rebuilds nothing is made any more: the counters "rows", "groups" and "editors"
// give what the timed rebuilds made (0 expected), "first_rows" what the first build made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/controls_init.h"
#include "designer/kx_prop_editor.h"
#include "designer/std_props.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::props;
using namespace kx::platform;

// Two adapters present the 60 integers of a bench component as grid properties, and the benchmarks
// time a grid that is told to show such components. An adapter's constructor builds its property
// list once; Supports ties the adapter to one kind of component, and ReadFromEntity copies the
// component's integers into the properties. TGridBench holds the headless application, the form
// and one component of each kind. Each timed ShowComponent is followed by RunUntilIdle, so work
// left pending by the switch is timed too.
constexpr int kProps = 60, kShared = 40;

struct TBenchComp : public TObject {
  explicit TBenchComp(int kind) : Kind(kind), Values(kProps, 0) {}
  int Kind;
  std::vector<int32_t> Values;
};

std::string PropId(int kind, int i) {
  // 8 + 24 hex digits and the terminating zero. Index 5 gives 00000000 and a 24-digit 5 for both
  // kinds; index 45 starts with 00000001 for kind 0 and 00000002 for kind 1, then ends in 2D for
  // both.
  char id[33];
  // Shared ids for the first kShared properties; the rest differ by kind.
  std::snprintf(id, sizeof id, "%08X%024X", i < kShared ? 0 : kind + 1, i);
  return id;
}

std::string Category(int i) {
  static const char* const kGroups[] = {"Визуальные", "Визуальные\\Рамка", "Визуальные\\Шрифт", "Данные",
                                        "Поведение", "Поведение\\Клавиши"};
  // Depends on the index alone, so a shared property has the same category in both kinds; 60
  // properties over six names make ten a category.
  return std::string(kGroups[i % 6]);
}

class TBenchAdapter : public TComPropAdapter {
  KX_CLASS(TBenchAdapter, TComPropAdapter)
 public:
  // Finds the property by its address, so a property's position in props_ must equal its value's
  // index in Values. The reference cast throws std::bad_cast for an entity of another class.
  void ReadFromEntity(TComPropCustom& p) override {
    auto& c = dynamic_cast<TBenchComp&>(*Entity());
    for (int i = 0; i < kProps; ++i)
      if (&p == props_[i]) props_[i]->SetValue(c.Values[i]);
  }

 protected:
  // Appends in index order, which keeps props_[i] paired with Values[i]. The captions start with a
  // literal percent sign and i % 17 in two digits: index 20 gives "%03 Prop 20".
  void Build(int kind) {
    for (int i = 0; i < kProps; ++i) {
      char caption[32];
      std::snprintf(caption, sizeof caption, "%%%02d Prop %d", i % 17, i);
      auto* prop = TComPropCustom::Create<TCPropInteger>(PropId(kind, i), caption, "", Category(i));
      props_.push_back(prop);
      AddProperty(*prop);
    }
  }
  // Both kinds are the same C++ type, so the cast alone can't tell them apart and Kind decides. A
  // null or foreign object gives false.
  static bool IsKind(TObject* e, int kind) {
    auto* c = dynamic_cast<TBenchComp*>(e);
    return c && c->Kind == kind;
  }

 private:
  std::vector<TCPropInteger*> props_;
};

class TAdapterA : public TBenchAdapter {
  KX_CLASS(TAdapterA, TBenchAdapter)
 public:
  TAdapterA() { Build(0); }
  static bool Supports(TObject* e) { return IsKind(e, 0); }
};

class TAdapterB : public TBenchAdapter {
  KX_CLASS(TAdapterB, TBenchAdapter)
 public:
  TAdapterB() { Build(1); }
  static bool Supports(TObject* e) { return IsKind(e, 1); }
};

// The destructor undoes the constructor's steps in reverse order. The components a and b are
// members, so they outlive the application's shutdown in the destructor's body.
struct TGridBench {
  TGridBench() {
    InitImageUnit();
    RegisterControls();
    backend = InitHeadlessApplication(1000, 800);
    form = new TForm(Application);
    form->SetBounds(0, 0, 500, 700);
    form->Show();
  }
  ~TGridBench() {
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  TPropEditorSimplePanel* NewGrid() {
    auto* grid = new TPropEditorSimplePanel(form);
    grid->SetParent(form);
    grid->SetBounds(0, 0, 480, 680);
    grid->RegisterAdapter<TAdapterA>();
    grid->RegisterAdapter<TAdapterB>();
    return grid;
  }
  THeadlessBackend* backend = nullptr;
  TForm* form = nullptr;
  TBenchComp a{0}, b{1};
};

void BM_PropGridFirstBuild(benchmark::State& state) {
  TGridBench bench;
  uint64_t rows = 0;
  for (auto _ : state) {
    TPropEditorSimplePanel* grid = bench.NewGrid();
    grid->ShowComponent(&bench.a);
    bench.backend->RunUntilIdle();
    rows = grid->MadeCounts().Rows;
    // Deleting the grid and draining what that leaves behind is kept out of the time; making the
    // grid is part of it.
    state.PauseTiming();
    delete grid;
    bench.backend->RunUntilIdle();
    state.ResumeTiming();
  }
  state.counters["first_rows"] = static_cast<double>(rows);
  state.SetLabel("a new grid and its first rebuild for 60 properties");
}
BENCHMARK(BM_PropGridFirstBuild)->Unit(benchmark::kMillisecond);

void BM_PropGridAlternate(benchmark::State& state) {
  TGridBench bench;
  TPropEditorSimplePanel* grid = bench.NewGrid();
  grid->ShowComponent(&bench.a);
  grid->ShowComponent(&bench.b);
  bench.backend->RunUntilIdle();
  const TGridMadeCounts before = grid->MadeCounts();
  bool first = true;
  for (auto _ : state) {
    // Setup showed b last, so starting with a makes every iteration, the first included, a real
    // switch of kind.
    grid->ShowComponent(first ? &bench.a : &bench.b);
    bench.backend->RunUntilIdle();
    first = !first;
  }
  const TGridMadeCounts after = grid->MadeCounts();
  // Totals over all iterations, not averages: a single row made in each rebuild would show as the
  // iteration count.
  state.counters["rows"] = static_cast<double>(after.Rows - before.Rows);
  state.counters["groups"] = static_cast<double>(after.Groups - before.Groups);
  state.counters["editors"] = static_cast<double>(after.Editors - before.Editors);
  state.SetLabel("rebuild alternating two kinds of 60 properties after the first two");
}
BENCHMARK(BM_PropGridAlternate)->Unit(benchmark::kMillisecond);

}  // namespace
