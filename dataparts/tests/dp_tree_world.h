#pragma once
// A data tree over client data sources whose server halves are scripted in the same process: a store
// of groups (class 7, attribute 3 the parent group) and goods (class 8, attribute 4 the group). A data
// source named "Groups" lists the groups, "Goods" the goods; a master object fixed on a link (command 24)
// keeps the objects whose attribute (the link's slave reference) names it; without one, the groups list
// shows the top groups only. A pinned object (command 27) is the one row of a window of 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "controls/tests/dialog_fixture.h"
#include "controls/tree_search.h"
#include "dataparts/dp_tree.h"
#include "foundation/cell_streams.h"
#include "foundation/errors.h"
#include "objmodel/om_addresses.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/data_source.h"
#include "scenario/ds_commands.h"
#include "scenario/ds_links.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/form_load_options.h"
#include "scenario/form_plugin.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/kx_image.h"

namespace kx::test {

inline constexpr int32_t kTreeGroupClass = 7, kTreeGoodsClass = 8, kTreeParentAttr = 3, kTreeGroupAttr = 4;

struct TTreeTestObject {
  uint32_t Id;
  int32_t Class;
  uint32_t Ref;  // the parent group of a group, the group of a good (0: none)
};

// The session gives its entities client data sources of the test's group.
class TTreeTestSession : public TTestEntitySession {
 public:
  TCustomDataSource* CreateDataSource(TScenarioEntity&) override { return Group->CreateClientDataSource(); }
  TDSClGroup* Group = nullptr;
};

class DPTreeWorld : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InitImageUnit();
    InitAppSignals();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    StartFormLoadOptionsUnit();
    RegisterTreeTemplateClasses();
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    transport->RegisterHandler("SrvDSGroup", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      GroupCall(command, request, reply);
    });
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(transport.get());
    session.Group = group.get();
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
  }
  void TearDown() override {
    FormQuestionHook() = nullptr;
    if (tree) tree->Free();
    tree = nullptr;
    if (control) control->Free();
    directory.reset();
    for (TClDataSource* ds : formSources) ds->Free();
    group.reset();
    transport.reset();
    EndFormLoadOptionsUnit();
    DoneAppSignals();
    DoneImageUnit();
    DialogFixture::TearDown();
  }

  // A form data source of the class under the name, at the next directory index.
  TClDataSource* AddSource(const std::string& name, int32_t cls, bool isList = true) {
    TClDataSource* ds = group->CreateClientDataSource();
    ds->SetName(name);
    ds->SetClassAddr(std::make_unique<TOMTypeAddr>(cls));
    ds->SetIsList(isList);
    if (!directory) directory = std::make_unique<TDSDirectory>();
    ds->SetDirectoryIndex(static_cast<int32_t>(formSources.size()) + 1);
    ds->SetDirectory(directory.get());
    formSources.push_back(ds);
    return ds;
  }

  // The tree entity with a control on the desktop, over the root template (not yet in run mode).
  void MakeTree(std::unique_ptr<TDPTreeItemCustom> root) {
    tree = new TDPTreeCustom(nullptr);
    tree->SetSession(&session);
    auto own = std::make_unique<TDSDirectory>();
    tree->SetDirectory(nullptr);
    control = new TKxTree(nullptr);
    control->SetParent(desktop);
    control->SetBounds(0, 0, 300, 400);
    control->SetVisible(true);
    tree->SetTreeControl(control);
    directoryOwner = tree;
    tree->SetDirectory(std::move(directory));
    tree->SetRootTemplate(std::move(root));
  }
  // Run mode: the tree rebuilds, and the form's list sources bring their first selections.
  void StartRunMode() {
    session.RunMode = true;
    tree->UpdateHint();
    for (TClDataSource* ds : formSources) ds->RequestRefresh();
    Run();
  }

  // ---- the store and the scripted server halves ----
  void GroupCall(int32_t command, TObjMaker& request, TObjMaker* reply) {
    if (command == kDSGroupCreate) {
      const int32_t n = request.GetInt(1);
      transport->RegisterHandler("TSrvDataSource" + std::to_string(n), [this, n](int32_t c, TObjMaker& r, TObjMaker*) {
        Twin(n, c, r);
      });
    } else if (command == kDSGroupRefresh) {
      if (refreshFailure) RaiseKxError(*refreshFailure);
      if (onRefresh) onRefresh();
      TCellWriteStream stream;
      request.Enter(1);
      for (uint32_t i = 1; i <= request.GetFieldCount(0); ++i) {
        const int32_t n = request.GetInt(i);
        WriteStreamInt(stream, n);
        Selection(n).WriteTo(stream);
        ++refreshes[n];
      }
      request.Leave();
      reply->SetCell(1, stream.ExtractCell());
    }
  }
  void Twin(int32_t n, int32_t command, TObjMaker& request) {
    if (command == 27) {
      auto addr = std::make_unique<TOMDObjAddr>();
      TCustomValue::LoadFromCell(*addr, request.GetCell(1));
      pinned[n] = addr->DataAddr().GetObjectID();
    } else if (command == 24) {
      auto addr = std::make_unique<TOMDObjAddr>();
      if (const TCell* cell = request.GetCell(3)) TCustomValue::LoadFromCell(*addr, cell);
      masters[n][request.GetInt(2)] = addr->IsValid() ? addr->DataAddr().GetObjectID() : 0;
    } else if (command == 11) {
      deletes.push_back(n);
    }
  }
  // The objects the data source lists now.
  std::vector<uint32_t> RowsOf(int32_t n) {
    auto* ds = dynamic_cast<TClDataSource*>(group->GetDataSource(n));
    if (!ds) return {};
    const int32_t cls = ds->GetName() == "Groups" ? kTreeGroupClass : kTreeGoodsClass;
    if (ds->GetWindowSize() == 1 && pinned.count(n)) return {pinned[n]};
    std::vector<uint32_t> rows;
    const auto& fixed = masters[n];
    for (const TTreeTestObject& o : store) {
      if (o.Class != cls) continue;
      bool keep = true;
      bool recursive = false;
      for (auto& [position, master] : fixed) {
        const TOMAttrAddr* slave = ds->MasterLinks().Get(position)->GetSlaveRefAddr();
        const int32_t ida = slave ? slave->IDA : 0;
        if (ida == kTreeParentAttr) recursive = true;
        if ((ida == kTreeParentAttr || ida == kTreeGroupAttr) && o.Ref != master) keep = false;
      }
      if (cls == kTreeGroupClass && !recursive && o.Ref != 0) keep = false;  // the top groups
      if (keep) rows.push_back(o.Id);
    }
    return rows;
  }
  TDSSelection& Selection(int32_t n) {
    auto selection = std::make_unique<TDSSelection>();
    const std::vector<uint32_t> rows = RowsOf(n);
    selection->SetRowCount(static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) selection->GetRow(static_cast<int32_t>(i)).Main().SetAddr(TOMDObjAddr::Create(rows[i]));
    selection->Rights = 7;
    selection->SequenceNumber = ++sequence;
    selections.push_back(std::move(selection));
    return *selections.back();
  }
  TTreeTestObject* Find(uint32_t id) {
    for (TTreeTestObject& o : store)
      if (o.Id == id) return &o;
    return nullptr;
  }
  void Remove(uint32_t id) {
    std::erase_if(store, [id](const TTreeTestObject& o) { return o.Id == id; });
  }

  // ---- templates ----
  static std::unique_ptr<TDPTreeItemDSList> ListOf(int32_t dsIndex) {
    auto list = std::make_unique<TDPTreeItemDSList>(nullptr);
    list->SetDSIndex(dsIndex);
    return list;
  }

  // ---- reading the tree ----
  static uint32_t ObjectOf(const TKxCustomTreeItem* item) {
    TDSListItemRec* rec = ItemRecord(item);
    return rec && rec->Object() ? rec->Object()->DataAddr().GetObjectID() : 0;
  }
  static std::vector<uint32_t> ObjectsIn(TKxTreeItemList& list) {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(ObjectOf(list.GetItem(i)));
    return ids;
  }
  // The group of the list made by the template: asks its data source again.
  void RefreshList(TKxTreeItemList& list, TDPTreeItemDSListCustom& owner) {
    TDSListGroup* g = owner.FindGroup(list);
    ASSERT_NE(g, nullptr);
    g->DataSource()->RequestRefresh();
    Run();
  }

  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSClGroup> group;
  TTreeTestSession session;
  std::unique_ptr<TDSDirectory> directory;
  std::vector<TClDataSource*> formSources;
  TDPTreeCustom* tree = nullptr;
  TScenarioEntity* directoryOwner = nullptr;
  TKxTree* control = nullptr;
  std::vector<TTreeTestObject> store;
  std::map<int32_t, uint32_t> pinned;
  std::map<int32_t, std::map<int32_t, uint32_t>> masters;
  std::map<int32_t, int32_t> refreshes;
  std::vector<int32_t> deletes;
  std::vector<std::unique_ptr<TDSSelection>> selections;
  int32_t sequence = 0;
  // While set, every refresh fails with this text (a selection past the cell limit).
  std::optional<std::string> refreshFailure;
  // Runs at every refresh the group asks for.
  std::function<void()> onRefresh;
  std::vector<std::string> questions;
  int32_t answer = mrNo;
};

}  // namespace kx::test
