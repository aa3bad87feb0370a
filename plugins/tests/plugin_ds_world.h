#pragma once
// Client data sources of one group whose twins are scripted in the same process: every command a twin
// receives is logged with its data source's number and first integer, a command can be made to fail
// with a server error, command 13 answers whether the text was found, command 23 answers a description
// tree, and the group answers refreshes (one row each) and the reset (104). A form entity holds the
// data sources in its directory. Shared by the plugin tests.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/tests/dialog_fixture.h"
#include "foundation/cell_streams.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "objmodel/om_addresses.h"
#include "scenario/app_signals.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/data_source.h"
#include "scenario/decor_entities.h"
#include "scenario/ds_commands.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/form_plugin.h"
#include "scenario/tests/entity_tree_world.h"

namespace kx::test {

struct TTwinCall {
  int32_t DS = 0;       // the data source's number
  int32_t Command = 0;  // the twin command; 104 for the group's reset, 102 for a refresh
  int32_t First = -1;   // the first INT field of the request, -1 without
  bool operator==(const TTwinCall& other) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const TTwinCall& c) {
  return out << "{" << c.DS << ", " << c.Command << ", " << c.First << "}";
}

// A form entity: the root that owns the data-source directory.
class TPluginTestForm : public TCustomFormEntity {
  KX_CLASS(TPluginTestForm, TCustomFormEntity)
 public:
  explicit TPluginTestForm(platform::TComponent* owner) : TCustomFormEntity(owner) { SetStateFlags(kEntityForm); }
  int32_t EntityKind() const override { return 2; }
  int32_t IsContainer() const override { return 2; }
};

class PluginDSFixture : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    InitAppSignals();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    transport->RegisterHandler("SrvDSGroup", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      Group(command, request, reply);
    });
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(transport.get());
    formEntity = new TPluginTestForm(nullptr);
    formEntity->SetSession(&entities);
    formEntity->SetDirectory(std::make_unique<TDSDirectory>());
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
  }
  void TearDown() override {
    FormQuestionHook() = nullptr;
    formEntity->Free();
    group.reset();
    transport.reset();
    DoneAppSignals();
    DialogFixture::TearDown();
  }

  // A new client data source in the form's directory at the next index.
  TClDataSource* AddDataSource(bool isList = true) {
    TClDataSource* ds = group->CreateClientDataSource();
    ds->SetIsList(isList);
    ds->SetDirectoryIndex(formEntity->GetDirectory()->GetCount() + 1);
    ds->SetDirectory(formEntity->GetDirectory());
    return ds;
  }

  // A decor panel under the form, its control on the desktop and shown (a place for new entities).
  TDecorPanel* AddPanel() {
    auto* panel = new TDecorPanel(formEntity);
    panel->SetParentEntity(formEntity);
    panel->SetSession(&entities);
    panel->BuildControl();
    auto* control = dynamic_cast<platform::TWinControl*>(panel->GetControl());
    if (control) {
      control->SetParent(desktop);
      control->SetBounds(0, 0, 300, 200);
      control->Show();
    }
    return panel;
  }

  void Group(int32_t command, TObjMaker& request, TObjMaker* reply) {
    if (command == kDSGroupCreate) {
      const int32_t n = request.GetInt(1);
      transport->RegisterHandler("TSrvDataSource" + std::to_string(n), [this, n](int32_t c, TObjMaker& r, TObjMaker* answer) {
        Twin(n, c, r, answer);
      });
    } else if (command == kDSGroupCheckChanged) {
      calls.push_back({0, command, -1});
    } else if (command == kDSGroupRefresh) {
      TCellWriteStream stream;
      request.Enter(1);
      for (uint32_t i = 1; i <= request.GetFieldCount(0); ++i) {
        const int32_t n = request.GetInt(i);
        calls.push_back({n, command, -1});
        WriteStreamInt(stream, n);
        TDSSelection selection;
        selection.SetRowCount(1);
        selection.GetRow(0).Main().SetAddr(TOMDObjAddr::Create(current[n] ? current[n] : 200));
        selection.ModifyMode = modes[n];
        selection.SequenceNumber = ++sequence;
        selection.WriteTo(stream);
      }
      request.Leave();
      reply->SetCell(1, stream.ExtractCell());
    }
  }

  void Twin(int32_t n, int32_t c, TObjMaker& r, TObjMaker* answer) {
    const TCell* first = r.FindCell(1);
    calls.push_back({n, c, first && GetCellType(first) == CELL_INT ? r.GetInt(1) : -1});
    if (auto it = failures.find({n, c}); it != failures.end()) RaiseKxError(it->second);
    if (c == 4) {  // the raw bytes of the value and the two flags
      const TCell* value = r.FindCell(2);
      written = value ? std::string(reinterpret_cast<const char*>(GetCellData(value)), GetCellDataSize(value)) : std::string();
      writtenFlags = {r.FindCell(3) && r.GetBool(3), r.FindCell(4) && r.GetBool(4)};
    }
    if (c == 8) modes[n] = static_cast<uint8_t>(r.GetInt(1));
    if (c == 9) modes[n] = 0;
    if (c == 13) {
      searched.push_back(r.GetStr(2));
      if (answer) answer->SetBool(1, true);
      current[n] = 300;
    }
    if (c == 23 && answer && descriptions.count(n)) {
      if (PCell cell = descriptions[n]()) answer->SetCell(1, cell);
    }
  }

  // The calls of a kind, in order.
  std::vector<TTwinCall> CallsOf(int32_t command) const {
    std::vector<TTwinCall> out;
    for (const TTwinCall& c : calls)
      if (c.Command == command) out.push_back(c);
    return out;
  }

  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSClGroup> group;
  TPluginTestForm* formEntity = nullptr;
  test::TTestEntitySession entities;
  std::vector<TTwinCall> calls;
  std::map<std::pair<int32_t, int32_t>, std::string> failures;  // (data source, command) -> server error
  std::map<int32_t, std::function<PCell()>> descriptions;        // data source -> its description cell
  std::map<int32_t, uint8_t> modes;
  std::map<int32_t, uint32_t> current;  // data source -> the current object's id (200 by default)
  std::vector<std::string> searched;
  std::string written;             // the value bytes of the last command 4
  std::vector<bool> writtenFlags;  // its fields 3 and 4
  std::vector<std::string> questions;
  int32_t answer = mrYes;
  int32_t sequence = 0;
};

}  // namespace kx::test
