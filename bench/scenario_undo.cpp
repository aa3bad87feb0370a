// Undo snapshots of a form of 501 entities (the form, 10 panels of 49 fields, each with a name, a user
// hint and a link): taking one (the tree saved and compacted, its MD5, the record and description written
// into the undo file) and restoring one (the children freed, the tree read back), against writing the
// same record once to a plain file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "designer/scenario_undo.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/sc_registries.h"
#include "scenario/form_plugin.h"
#include "scenario/tests/entity_tree_world.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;

constexpr int kPanels = 10, kFieldsPerPanel = 49;  // 1 + 10 + 10 * 49 = 501 entities

class TBenchUndoForm : public TCustomFormEntity {
  KX_CLASS(TBenchUndoForm, TCustomFormEntity)
 public:
  explicit TBenchUndoForm(platform::TComponent* owner) : TCustomFormEntity(owner) { SetStateFlags(kEntityForm); }
};

struct TBenchForm {
  test::TTestEntitySession Session;
  TBenchUndoForm* Form = nullptr;
  fs::path Dir;
};

TBenchForm& BenchForm() {
  static TBenchForm* world = [] {
    test::RegisterTreeTestClasses();
    EntityClassList().RegisterClass(TBenchUndoForm::StaticClass());
    auto* made = new TBenchForm();
    made->Dir = fs::temp_directory_path() / ("kx_bench_undo_" + std::to_string(::getpid()));
    fs::create_directories(made->Dir);
    made->Form = new TBenchUndoForm(made->Session.SessionComponent());
    made->Form->SetSession(&made->Session);
    made->Form->SetName("Form");
    for (int p = 0; p < kPanels; ++p) {
      auto* panel = new test::TTreeTestEntity(made->Form);
      panel->SetName("P" + std::to_string(p));
      panel->SetUserHint(std::string("Подсказка панели "_cp) + panel->Name());
      panel->SetParentEntity(made->Form);
      for (int f = 0; f < kFieldsPerPanel; ++f) {
        auto* field = new test::TTreeTestEntity(panel);
        field->SetName("F" + std::to_string(p) + "_" + std::to_string(f));
        field->SetUserHint(std::string("Подсказка поля "_cp) + field->Name());
        field->SetParentEntity(panel);
        if (f % 2) field->Link().Follow(panel->GetChild(f - 1));
      }
    }
    return made;
  }();
  return *world;
}

TFSFormAddr BenchKey() {
  TFSFormAddr key;
  key.IDT = 30;
  key.GUID.Bytes[0] = 0x42;
  key.Configuration = "{BENCH}";
  return key;
}

// The user's change between two snapshots: one field's hint (otherwise the snapshot equals the last and
// is dropped unwritten).
void ChangeForm(TBenchForm& world, int64_t n) {
  world.Form->GetChild(0)->GetChild(0)->SetUserHint(std::string("Подсказка "_cp) + std::to_string(n));
}

void BM_TakeSnapshot(benchmark::State& state) {
  TBenchForm& world = BenchForm();
  const std::string file = (world.Dir / "undo.stg").string();
  fs::remove(file);
  TFormSnaps snaps(file);
  TFormSnapList& list = snaps.GetList(BenchKey());
  int64_t n = 0, added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ChangeForm(world, ++n);
    state.ResumeTiming();
    added += list.Add(TScenarioUndoPlugin::MakeSnapshot(*world.Form, "12:00:00"));
  }
  if (added != n) state.SkipWithError("a changed form's snapshot was dropped");
  state.counters["record_bytes"] = static_cast<double>(GetCellSize(TScenarioUndoPlugin::MakeSnapshot(*world.Form, "").get()->Record.get()));
  state.counters["entities"] = 1 + kPanels + kPanels * kFieldsPerPanel;
}
BENCHMARK(BM_TakeSnapshot)->Unit(benchmark::kMillisecond);

void BM_RestoreSnapshot(benchmark::State& state) {
  TBenchForm& world = BenchForm();
  std::unique_ptr<TFormUndoSnap> snapshot = TScenarioUndoPlugin::MakeSnapshot(*world.Form, "12:00:00");
  const int32_t children = world.Form->GetChildCount();
  for (auto _ : state) TScenarioUndoPlugin::RestoreSnapshot(*world.Form, snapshot->Record.get());
  if (world.Form->GetChildCount() != children) state.SkipWithError("the restored form lost its panels");
  state.counters["record_bytes"] = static_cast<double>(GetCellSize(snapshot->Record.get()));
}
BENCHMARK(BM_RestoreSnapshot)->Unit(benchmark::kMillisecond);

// The reference: the same record written once to a plain file (opened, written, flushed, closed).
void BM_PlainFileWriteOfTheRecord(benchmark::State& state) {
  TBenchForm& world = BenchForm();
  std::unique_ptr<TFormUndoSnap> snapshot = TScenarioUndoPlugin::MakeSnapshot(*world.Form, "12:00:00");
  const std::string file = (world.Dir / "plain.bin").string();
  const size_t size = GetCellSize(snapshot->Record.get());
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(snapshot->Record.get(), 1, size, f) != size || std::fflush(f) != 0) {
      if (f) std::fclose(f);
      state.SkipWithError("the plain file could not be written");
      break;
    }
    std::fclose(f);
  }
  state.counters["record_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PlainFileWriteOfTheRecord)->Unit(benchmark::kMillisecond);

}  // namespace
