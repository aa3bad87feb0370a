#pragma once
// Data parts over a client data source whose twin is scripted in the same process (a local core
// transport, a client group and one handler standing for the server group and its data sources),
// with a few test kinds registered in DataPartClasses. Shared by the data-part, property-list and
// decoration tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/kx_form.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/cell_streams.h"
#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "objmodel/om_addresses.h"
#include "objmodel/value_views.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/data_part.h"
#include "scenario/ds_commands.h"
#include "scenario/ds_selection_stream.h"
#include "scenario/form_plugin.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/date_atoms.h"
#include "values/typed_values.h"

namespace kx::test {

// A data-part kind over a date value (or the atom a test gives it), editable unless told otherwise.
// It re-reads a "server" value on each new selection of its data source, as real kinds do.
class TDPTestTextPart : public TDPCustomText {
  KX_CLASS(TDPTestTextPart, TDPCustomText)
 public:
  explicit TDPTestTextPart(platform::TComponent* owner) : TDPCustomText(owner) {
    auto* select = new TDPAction(this);
    select->SetName("Select");
    Actions().Add(select);
    auto* clear = new TDPAction(this);
    clear->SetName("Clear");
    Actions().Add(clear);
  }
  std::unique_ptr<TAtomVal> CreateValue() override {
    ++Creates;
    std::unique_ptr<TAtomValue> atom = MakeAtom ? MakeAtom() : std::make_unique<TAtomDate>();
    return std::make_unique<TAtomVal>(std::move(atom), nullptr);
  }
  bool CanEdit() const override { return Editable; }
  void DataSourceChanged(TClDataSource* old) override {
    TDPCustomText::DataSourceChanged(old);
    if (GetDataSource())
      Connections()->Connect(&GetDataSource()->SelectionArrivedSignal(),
                             SignalMethod<&TDPTestTextPart::Arrived>(this));
  }
  void Arrived(platform::TComponent*, void*) { EnsureValue(); }
  const TClassInfo* PropPanelClass() const override { return &TDataPartPropPanel::StaticClass(); }
  void KindCaption(std::string& text) const override { text = "Текст"_cp; }

  bool Editable = true;
  int Creates = 0;
  std::function<std::unique_ptr<TAtomValue>()> MakeAtom;
};

// A second kind, with no page of its own.
class TDPTestNumberPart : public TCustomDataPart {
  KX_CLASS(TDPTestNumberPart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override {
    return std::make_unique<TAtomVal>(std::make_unique<TAtomFloat>(), nullptr);
  }
  void KindCaption(std::string& text) const override { text = "Число"_cp; }
};

// A kind over a logic value that the test sets (or a text, or a failing read); ValueChanged is
// fired by the test as a data source's new selection would.
class TDPTestLogicPart : public TCustomDataPart {
  KX_CLASS(TDPTestLogicPart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override {
    if (AsText) return std::make_unique<TAtomVal>(std::make_unique<TAtomString>("true"), nullptr);
    return std::make_unique<TAtomVal>(std::make_unique<TAtomLogic>(Value), nullptr);
  }
  void ReadValue() override {
    if (FailRead) RaiseKxError("read failed");
    if (auto* logic = dynamic_cast<TAtomLogic*>(CurrentValue()->GetValue())) logic->SetValue(Value);
  }
  void AfterLoad() override { ++AfterLoads; }
  void GetSourceCaption(std::string& text) const override { text = SourceCaption; }
  // Sets the value the next read gives and tells the listeners.
  void Report(bool value) {
    Value = value;
    ValueChanged();
  }
  bool Value = false;
  bool AsText = false;
  bool FailRead = false;
  int AfterLoads = 0;
  std::string SourceCaption;
};

class DataPartFixture : public kx::testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    for (const TClassInfo* cls : {&TDPTestTextPart::StaticClass(), &TDPTestNumberPart::StaticClass(), &TDPTestLogicPart::StaticClass()})
      if (!DataPartClasses().FindClassOrNil(cls->Name())) DataPartClasses().RegisterClass(*cls);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    transport->RegisterHandler("SrvDSGroup", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      Group(command, request, reply);
    });
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(transport.get());
    ds = group->CreateClientDataSource();
    ds->RequestRefresh();  // the current row an edit needs
    part = std::make_unique<TDPTestTextPart>(nullptr);
    part->SetSession(&entities);
    part->SetDataSource(ds);
    FormQuestionHook() = [this](std::string_view caption, std::string_view text, TKxDialogButtons) {
      questions.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    };
  }
  void TearDown() override {
    FormQuestionHook() = nullptr;
    part.reset();
    group.reset();
    transport.reset();
    DialogFixture::TearDown();
  }

  // The server side: one twin per data source, remembering the commands and the modification mode.
  void Group(int32_t command, TObjMaker& request, TObjMaker* reply) {
    if (command == kDSGroupCreate) {
      const int32_t n = request.GetInt(1);
      transport->RegisterHandler("TSrvDataSource" + std::to_string(n), [this](int32_t c, TObjMaker& r, TObjMaker*) {
        twinCommands.push_back(c);
        if (c == 8) twinMode = static_cast<uint8_t>(r.GetInt(1));
        if (c == 9) twinMode = 0;
      });
    } else if (command == kDSGroupRefresh) {
      TCellWriteStream stream;
      request.Enter(1);
      for (uint32_t i = 1; i <= request.GetFieldCount(0); ++i) {
        WriteStreamInt(stream, request.GetInt(i));
        TDSSelection selection;
        selection.SetRowCount(1);
        selection.GetRow(0).Main().SetAddr(TOMDObjAddr::Create(200));
        selection.ModifyMode = twinMode;
        selection.SequenceNumber = ++sequence;
        selection.WriteTo(stream);
      }
      request.Leave();
      reply->SetCell(1, stream.ExtractCell());
    }
  }
  int ModifyCommands() const { return static_cast<int>(std::count(twinCommands.begin(), twinCommands.end(), 8)); }
  static std::unique_ptr<TAtomDate> Date(int day, int month, int year) {
    auto atom = std::make_unique<TAtomDate>();
    atom->SetPackedDate({static_cast<uint8_t>(year / 100), static_cast<uint8_t>(year % 100), static_cast<uint8_t>(month),
                         static_cast<uint8_t>(day)});
    return atom;
  }

  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* ds = nullptr;
  std::unique_ptr<TDPTestTextPart> part;
  test::TTestEntitySession entities;
  std::vector<int32_t> twinCommands;
  uint8_t twinMode = 0;
  int32_t sequence = 0;
  std::vector<std::string> questions;
  int32_t answer = mrYes;
};

}  // namespace kx::test
