// Synchronising a data tree's object list with a new selection: 5,000 items, the selection bringing the
// objects in reversed order with every tenth one gone. BM_TreeSyncGroup is the tree's own SyncGroup
// (objects found through a map from object to item); BM_TreeSyncPlainSearch is the yardstick: the same
// moves, each object looked for by a plain search from its row to the end of the list, which costs in
// proportion to the square of the rows.
#include <benchmark/benchmark.h>

#include <string>

#include "controls/controls_init.h"
#include "controls/kx_tree.h"
#include "dataparts/dp_tree.h"
#include "foundation/class_registry.h"
#include "objmodel/om_addresses.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/ds_selection_stream.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

struct TSyncBench {
  explicit TSyncBench(int rows) : rows(rows) {
    InitImageUnit();
    RegisterControls();
    RegisterOMAddrClasses();
    backend = InitHeadlessApplication(1000, 800);
    form = new TForm(Application);
    tree = new TKxCustomTree(form);
    tree->SetParent(form);
    tree->SetBounds(0, 0, 400, 600);
    entity = new TDPTreeCustom(nullptr);
    entity->SetTreeControl(tree);
    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    list = static_cast<TDPTreeItemDSList*>(root->AddChild(std::make_unique<TDPTreeItemDSList>(nullptr)));
    entity->SetRootTemplate(std::move(root));
    source = new TClDataSource(nullptr);
    tree->Items().Attached = std::make_unique<TDSListGroups>(true);
    group = new TDSListGroup(list, &tree->Items());
    static_cast<TDSListGroups*>(tree->Items().Attached.get())->AddGroup(group);
    list->Groups().AddGroup(group);
    group->SetDataSource(source);
  }
  ~TSyncBench() {
    entity->Free();
    DestroyApplication();
    DoneControls();
    DoneImageUnit();
  }
  // The selection of objects 1..rows in order, or reversed without every tenth.
  void Fill(bool reordered) {
    TDSSelection& s = source->Selection();
    std::vector<uint32_t> ids;
    for (int i = 1; i <= rows; ++i) ids.push_back(static_cast<uint32_t>(i));
    if (reordered) {
      std::reverse(ids.begin(), ids.end());
      std::erase_if(ids, [](uint32_t id) { return id % 10 == 0; });
    }
    s.SetRowCount(static_cast<int32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) s.GetRow(static_cast<int32_t>(i)).Main().SetAddr(TOMDObjAddr::Create(ids[i]));
  }
  // The Part's own search: for each row, the list from the row's index to its end.
  void PlainSearch() {
    TDSSelection& s = source->Selection();
    TKxTreeItemList& items = tree->Items();
    tree->BeginUpdate();
    for (int32_t i = 0; i < s.GetRowCount(); ++i) {
      const TOMDObjAddr* object = s.GetRow(i).Main().GetAddr();
      for (int32_t k = i; k < items.Count(); ++k) {
        TDSListItemRec* rec = ItemRecord(items.GetItem(k));
        if (rec && TCustomValue::IsEqual(rec->Object(), object)) {
          if (k != i) items.GetItem(k)->MoveTo(&items, i);
          break;
        }
      }
    }
    while (items.Count() > s.GetRowCount()) delete items.GetItem(items.Count() - 1);
    tree->EndUpdate();
  }
  int rows;
  THeadlessBackend* backend = nullptr;
  TForm* form = nullptr;
  TKxCustomTree* tree = nullptr;
  TDPTreeCustom* entity = nullptr;
  TDPTreeItemDSList* list = nullptr;
  TClDataSource* source = nullptr;
  TDSListGroup* group = nullptr;
};

void BM_TreeSyncGroup(benchmark::State& state) {
  TSyncBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.Fill(false);
    b.list->SyncGroup(b.source);  // the items of every object, in order
    b.Fill(true);
    state.ResumeTiming();
    b.list->SyncGroup(b.source);
  }
  state.SetLabel("SyncGroup: reversed, 10 % gone");
}
BENCHMARK(BM_TreeSyncGroup)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_TreeSyncPlainSearch(benchmark::State& state) {
  TSyncBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.Fill(false);
    b.list->SyncGroup(b.source);
    b.Fill(true);
    state.ResumeTiming();
    b.PlainSearch();
  }
  state.SetLabel("search from each row to the end: reversed, 10 % gone");
}
BENCHMARK(BM_TreeSyncPlainSearch)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
