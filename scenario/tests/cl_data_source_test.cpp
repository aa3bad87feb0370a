// The client data source and its group against a scripted twin in the same process (the client core
// transport in local mode): what the client sends for each action, in which order, and how it takes
// the selections, errors, deferred refreshes and report answers that come back.
#include "scenario/cl_data_source.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cell_streams.h"
#include "foundation/class_registry.h"
#include "foundation/errors.h"
#include "objmodel/signals.h"
#include "platform/clock.h"
#include "platform/tests/error_text.h"
#include "platform/ui/headless.h"
#include "scenario/core_transport.h"
#include "scenario/ds_commands.h"
#include "scenario/loop_back_transport.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/transport_pair.h"
#include "values/typed_values.h"

namespace kx {
namespace {

using testing::MessageOf;

// Handlers in the signal signature that stand in for the client's listeners. The void pointer
// means something different for each signal: a TOMAttrAddr for the required-field signal, a bool
// to be written for the close signal. Each method must therefore be connected only to the signal
// whose payload it casts to.
class TClDSListener : public TObject {
  KX_CLASS(TClDSListener, TObject)
 public:
  void Arrived(TComponent*, void*) { Lines.push_back("arrived"); }
  void Required(TComponent*, void* p) {
    Lines.push_back("required " + std::to_string(static_cast<TOMAttrAddr*>(p)->IDA));
  }
  void CloseAfter(TComponent*, void* p) {
    // With SetClose off, the sender's bool is left as it came, so a listener that doesn't want the
    // close has no effect on the answer.
    if (SetClose) *static_cast<bool*>(p) = true;
  }
  std::vector<std::string> Lines;
  bool SetClose = false;
};

// What the twin of one client data source does.
struct TScriptedTwin {
  // Read anew for each selection, so a test changes it between refreshes to make the list grow or
  // become empty.
  int32_t Rows = 1;
  // Set from the first field of command 8, put back to 0 by command 9 and echoed in ModifyMode of
  // the next selection, so the twin's answers agree with what the client asked for.
  uint8_t Mode = 0;
  int32_t RequiredIda = 0;  // answered by 17 when not 0
  int32_t ReportRows = 0;   // report rows posted back on 20 before ReportError (when set)
  std::string ReportError;  // posted back as message 14 on 20, as a failing post is answered
  // One line per command in order of arrival: the number, with the flags spelled out for 7 and 9,
  // as in "7 keep" or "9 apply". Refreshes don't show here, because they go to the group handler.
  std::vector<std::string> Seen;
};

class ClDataSourceTest : public ::testing::Test {
 protected:
  // The order matters: classes are registered before any stream or cell is read, and the
  // "SrvDSGroup" handler is in place before the group gets the transport, so the first create
  // command already finds its receiver.
  void SetUp() override {
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    // The class list outlives a single test, since TearDown doesn't end it; only the first test to
    // run may start it.
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    backend = platform::InitHeadlessApplication(200, 200);
    transport = std::make_unique<TClientCoreTransport>(nullptr);
    transport->SetLocal(true);
    transport->RegisterHandler("SrvDSGroup", [this](int32_t command, TObjMaker& request, TObjMaker* reply) {
      Group(command, request, reply);
    });
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(transport.get());
    // The last sequence number is shared by all client data sources and survives a test. Without
    // the reset, the selections of the next test, which start again from 1, would look out of
    // order.
    TClDataSource::LastSequenceNumber() = 0;
  }
  // Reverse order of SetUp: the group holds a plain pointer to the transport and so goes before
  // it, and the application goes last.
  void TearDown() override {
    group.reset();
    transport.reset();
    platform::DestroyApplication();
  }

  // Plays the server group. The command is recorded before it is acted on, so a create that fails
  // still appears in groupSeen although no twin exists for it.
  void Group(int32_t command, TObjMaker& request, TObjMaker* reply) {
    groupSeen.push_back(command);
    if (command == kDSGroupCreate) {
      const int32_t n = request.GetInt(1);
      // The raise comes before the twin and its handler are made, so a refused create leaves
      // nothing behind on this side.
      if (failCreate) RaiseKxError("нельзя"_cp);
      twins[n] = std::make_unique<TScriptedTwin>();
      // The endpoint name carries the data source's number, so number 2 is reached as
      // "TSrvDataSource2". The number is captured by value because the handler outlives this call.
      transport->RegisterHandler("TSrvDataSource" + std::to_string(n),
                                 [this, n](int32_t c, TObjMaker& r, TObjMaker* a) { Twin(n, c, r, a); });
    } else if (command == kDSGroupFree) {
      const int32_t n = request.GetInt(1);
      transport->UnregisterHandler("TSrvDataSource" + std::to_string(n));
      twins.erase(n);
    } else if (command == kDSGroupRefresh) {
      TCellWriteStream stream;
      // The requested numbers are in a nested list in field 1, counted from 1. The answer is a
      // single cell that repeats number and selection for each of them, in the order asked for.
      request.Enter(1);
      std::string order;
      for (uint32_t i = 1; i <= request.GetFieldCount(0); ++i) {
        const int32_t n = request.GetInt(i);
        // The numbers are joined without a separator: "12" means data source 1, then 2. This reads
        // clearly only while a test has fewer than ten data sources.
        order += std::to_string(n);
        WriteStreamInt(stream, n);
        Selection(n)->WriteTo(stream);
      }
      request.Leave();
      refreshes.push_back(order);
      reply->SetCell(1, stream.ExtractCell());
    }
  }
  // Builds the selection a twin would send now: Rows objects with the ids 200, 201 and so on, and
  // the twin's current mode.
  std::unique_ptr<TDSSelection> Selection(int32_t n) {
    auto sel = std::make_unique<TDSSelection>();
    TScriptedTwin& twin = *twins.at(n);
    sel->SetRowCount(twin.Rows);
    for (int32_t i = 0; i < twin.Rows; ++i) sel->GetRow(i).Main().SetAddr(TOMDObjAddr::Create(200 + i));
    sel->ModifyMode = twin.Mode;
    // One counter serves all the twins, so the numbers rise across the whole answer and not just
    // within one data source.
    sel->SequenceNumber = ++sequence;
    // The right to modify is left out on purpose of the checks: CanCreate must be true and
    // CanModify false after a refresh.
    sel->Rights = kSelCanCreate | kSelCanDelete;
    return sel;
  }
  void Twin(int32_t n, int32_t command, TObjMaker& request, TObjMaker* reply) {
    TScriptedTwin& twin = *twins.at(n);
    std::string line = std::to_string(command);
    // Field 3 of command 7 tells whether rows are kept; field 1 of command 9 tells apply from
    // cancel. A cancel with the second flag set is recorded as "9 cancel keep".
    if (command == 7) line += request.GetBool(3) ? " keep" : " nokeep";
    if (command == 9) line += std::string(request.GetBool(1) ? " apply" : " cancel") + (request.GetBool(2) ? " keep" : "");
    twin.Seen.push_back(line);
    if (command == 8) twin.Mode = static_cast<uint8_t>(request.GetInt(1));
    if (command == 9) twin.Mode = 0;
    if (command == 20 && (twin.ReportRows > 0 || !twin.ReportError.empty())) {
      const std::string client = "TClDataSource" + std::to_string(n);
      // The rows are posted ahead of the error, so the client has answers to take before it meets
      // the failure. Each of them is a selection of one row.
      for (int32_t i = 0; i < twin.ReportRows; ++i) {
        TCellWriteStream s;
        TDSSelection sel;
        sel.SetRowCount(1);
        sel.WriteTo(s);
        transport->Post(client, 21, {s.ExtractCell()});
      }
      if (!twin.ReportError.empty()) transport->Post(client, 14, {twin.ReportError});
    }
    // The reply cell stays unset when no field is required, and that is what lets an apply go on.
    // The reply pointer is tested because a command may come without one.
    if (command == 17 && twin.RequiredIda && reply) {
      TOMAttrAddr attr(30, twin.RequiredIda, 0);
      reply->SetCell(1, TCustomValue::SaveToCell(&attr));
    }
  }
  TClDataSource* New() { return group->CreateClientDataSource(); }
  // Throws when the data source has no twin, for example after its removal.
  TScriptedTwin& TwinOf(TClDataSource* ds) { return *twins.at(ds->GetNumber()); }
  // ds becomes a slave of master.
  void Link(TClDataSource* slave, TClDataSource* master) {
    TDSLink* link = slave->CreateLink();
    link->SetMaster(master);
  }

  platform::THeadlessBackend* backend = nullptr;
  std::unique_ptr<TClientCoreTransport> transport;
  std::unique_ptr<TDSClGroup> group;
  std::map<int32_t, std::unique_ptr<TScriptedTwin>> twins;
  std::vector<int32_t> groupSeen;
  std::vector<std::string> refreshes;
  int32_t sequence = 0;
  bool failCreate = false;
};

// The data-source registry takes the client and server data sources under their names, and only
// descendants of the data-source base.
TEST(DataSourceClassListTest, HoldsTheClientAndServerDataSourcesAndOnlyDataSources) {
  // Remembers whether the list was already running, so that the test ends it only if it started it
  // and leaves other tests their registry.
  const bool started = DataSourceClassListStarted();
  StartDataSourceClassList();
  RegisterDataSourceClasses();
  TClassList& list = DataSourceClassList();
  EXPECT_EQ(&list.FindClass("TClDataSource"), &TClDataSource::StaticClass());
  EXPECT_EQ(&list.FindClass("TSrvDataSource"), &TSrvDataSource::StaticClass());
  EXPECT_THROW(list.RegisterClass(TDSClGroup::StaticClass()), EKxException);
  if (!started) {
    EndDataSourceClassList();
    EXPECT_THROW(DataSourceClassList(), EKxException);
  }
}

TEST_F(ClDataSourceTest, CreatingAndRemovingTellTheServerGroup) {
  TClDataSource* a = New();
  TClDataSource* b = New();
  EXPECT_EQ(a->GetNumber(), 1);
  EXPECT_EQ(b->GetNumber(), 2);
  EXPECT_EQ(twins.size(), 2u);
  delete a;
  EXPECT_EQ(groupSeen, (std::vector<int32_t>{100, 100, 101}));
  EXPECT_EQ(twins.count(1), 0u);

  // A twin that cannot be made frees the new data source, with no 101 for it.
  failCreate = true;
  EXPECT_EQ(MessageOf([&] { New(); }), "нельзя"_cp);
  EXPECT_EQ(group->GetDataSource(1), nullptr);
  EXPECT_EQ(groupSeen.back(), 100);
}

TEST_F(ClDataSourceTest, RefreshFetchesMastersFirstAndTellsEachInAnswerOrder) {
  TClDataSource* master = New();
  TClDataSource* slave = New();
  Link(slave, master);
  TClDSListener heard;
  master->SelectionArrivedSignal().Connect(SignalMethod<&TClDSListener::Arrived>(&heard));
  slave->SelectionArrivedSignal().Connect(SignalMethod<&TClDSListener::Arrived>(&heard));
  TwinOf(slave).Rows = 3;
  // The slave is named first, yet the request must list the master first, hence "12" and not "21".
  group->RefreshSelections({slave, master}, false, false);
  EXPECT_EQ(refreshes.back(), "12");
  EXPECT_EQ(slave->Selection().GetRowCount(), 3);
  ASSERT_NE(slave->GetCurrentObject(), nullptr);
  // The current object is the first of the three rows, whose id is 200.
  EXPECT_EQ(slave->GetCurrentObject()->DataAddr().GetObjectID(), 200u);
  EXPECT_EQ(heard.Lines.size(), 2u);
  EXPECT_TRUE(slave->CanCreate());
  EXPECT_FALSE(slave->CanModify());

  // With dependents, the master's refresh brings its slave along; a suspended one stays out.
  master->RequestRefresh(true);
  EXPECT_EQ(refreshes.back(), "12");
  slave->SuspendRefresh();
  master->RequestRefresh(true);
  EXPECT_EQ(refreshes.back(), "1");
  slave->ResumeRefresh();
  EXPECT_FALSE(master->InitialInvertPending());
}

TEST_F(ClDataSourceTest, RefreshStreamNumberOfNoDataSourceIsSkippedAndDamageKeepsWhatWasRead) {
  TClDataSource* a = New();
  TClDataSource* b = New();
  auto stream = [&](std::initializer_list<int32_t> numbers, bool damagedTail) {
    TCellWriteStream s;
    for (int32_t n : numbers) {
      WriteStreamInt(s, n);
      TDSSelection sel;
      // Number 99 belongs to no data source. Its selection has five rows where the others have
      // two, so rows that ended up in the wrong place would show in the count. The reader must
      // still consume that selection to find the next number.
      sel.SetRowCount(n == 99 ? 5 : 2);
      sel.SequenceNumber = n;
      sel.WriteTo(s);
    }
    // The tail announces data source 2 but gives one byte where a whole selection should follow,
    // so reading fails after the number was accepted.
    if (damagedTail) WriteStreamInt(s, 2), WriteStreamByte(s, 7);
    return TCellPtr(s.ExtractCell());
  };
  std::vector<TClDataSource*> read;
  group->ReadRefreshStream(stream({99, 1, 2}, false).get(), read);
  EXPECT_EQ(read, (std::vector<TClDataSource*>{a, b}));
  EXPECT_EQ(a->Selection().GetRowCount(), 2);

  read.clear();
  // Cleared so that the count of 2 further down can only come from the second read, not from the
  // first.
  a->Selection().SetRowCount(0);
  const std::string error = MessageOf([&] { group->ReadRefreshStream(stream({1}, true).get(), read); });
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read, std::vector<TClDataSource*>{a});
  EXPECT_EQ(a->Selection().GetRowCount(), 2);  // read before the damage: stays
  EXPECT_EQ(b->Selection().SequenceNumber, 2);  // the damaged one left as it was

  // A stream cut inside a number.
  TCellWriteStream cut;
  WriteStreamByte(cut, 1);
  const TCellPtr cutCell(cut.ExtractCell());
  read.clear();
  EXPECT_EQ(MessageOf([&] { group->ReadRefreshStream(cutCell.get(), read); }), kRefreshStreamDamaged);
}

TEST_F(ClDataSourceTest, ModificationStepsAndTheirRefusals) {
  TClDataSource* ds = New();
  ds->RequestRefresh();
  ds->BeginModify(1, nullptr, false);
  EXPECT_TRUE(ds->IsModifying());
  EXPECT_EQ(MessageOf([&] { ds->BeginModify(1, nullptr, false); }), kModifyAlreadyOn);
  EXPECT_EQ(MessageOf([&] { ds->Recalculate(1, TOMAttrAddr(30, 5, 0)); }), kFinishBeforeRecalc);

  // The required-field check refuses before anything reaches the twin's 9.
  TClDSListener heard;
  ds->RequiredFieldSignal().Connect(SignalMethod<&TClDSListener::Required>(&heard));
  TwinOf(ds).RequiredIda = 5;
  const std::string refused = MessageOf([&] { ds->Apply(); });
  EXPECT_EQ(refused.rfind("Применение невозможно:\rПоле \""_cp, 0), 0u) << refused;
  EXPECT_EQ(heard.Lines, std::vector<std::string>{"required 5"});
  EXPECT_TRUE(ds->IsModifying());
  TwinOf(ds).RequiredIda = 0;
  ds->Apply();
  EXPECT_FALSE(ds->IsModifying());
  // The two 17s belong to the two Apply calls: the first was refused after its check and sent no
  // 9, the second passed. The refused BeginModify and Recalculate sent the twin nothing.
  EXPECT_EQ(TwinOf(ds).Seen, (std::vector<std::string>{"8", "17", "17", "9 apply"}));
  EXPECT_EQ(MessageOf([&] { ds->FinishModify(false, false); }), kNoModification);

  // Edit of an empty list: the dependents apply first, then the refusal.
  TClDataSource* slave = New();
  Link(slave, ds);
  slave->RequestRefresh();
  slave->BeginModify(1, nullptr, false);
  // The list becomes empty only after the slave has begun its modification, so the master's
  // refusal and the slave's apply are seen in the same call.
  TwinOf(ds).Rows = 0;
  ds->RequestRefresh();
  EXPECT_EQ(MessageOf([&] { ds->BeginModify(1, nullptr, false); }), kNoObjectToModify);
  EXPECT_FALSE(slave->IsModifying());
  EXPECT_EQ(TwinOf(slave).Seen.back(), "9 apply");
}

TEST_F(ClDataSourceTest, NavigatingWhileModifyingAppliesFirstAndKeepsNoRows) {
  TClDataSource* ds = New();
  ds->RequestRefresh();
  ds->Navigate(0, 1);
  ds->BeginModify(1, nullptr, false);
  ds->Navigate(0, 1);
  // The first Navigate finds no modification and sends "7 keep". BeginModify sends 8. The second
  // Navigate has to finish the modification first, with the check 17 and then "9 apply", and only
  // then moves, this time with "7 nokeep".
  EXPECT_EQ(TwinOf(ds).Seen, (std::vector<std::string>{"7 keep", "8", "17", "9 apply", "7 nokeep"}));
  EXPECT_FALSE(ds->IsModifying());
}

TEST_F(ClDataSourceTest, RefreshingASlaveAppliesItsDependentsButNotItsMaster) {
  TClDataSource* master = New();
  TClDataSource* middle = New();
  TClDataSource* leaf = New();
  Link(middle, master);
  Link(leaf, middle);
  // Gives all three data sources their one row; without an object, BeginModify would refuse.
  group->RefreshAll();
  // With the flag off on all three, the master and the leaf can be in modification at the same
  // time, which the check on the middle one needs.
  master->SetForceMasterModifyApply(false);
  middle->SetForceMasterModifyApply(false);
  leaf->SetForceMasterModifyApply(false);
  master->BeginModify(1, nullptr, false);
  leaf->BeginModify(1, nullptr, false);
  middle->RequestRefresh();
  EXPECT_FALSE(leaf->IsModifying());
  EXPECT_TRUE(master->IsModifying());
}

TEST_F(ClDataSourceTest, ApplyAndCloseDoesNotRefreshOnApplyButDoesOnCancel) {
  TClDataSource* ds = New();
  ds->SetAutoApplyMode(aamApplyAndClose);
  TClDSListener heard;
  heard.SetClose = true;
  ds->CloseAfterApplySignal().Connect(SignalMethod<&TClDSListener::CloseAfter>(&heard));
  ds->RequestRefresh();
  ds->BeginModify(1, nullptr, false);
  // Counted just before EndModify, because the earlier request has already added a refresh of its
  // own.
  size_t before = refreshes.size();
  ds->EndModify(true, false);
  EXPECT_EQ(refreshes.size(), before);
  EXPECT_TRUE(ds->CloseRequested());
  ds->BeginModify(1, nullptr, false);
  before = refreshes.size();
  ds->EndModify(false, false);
  EXPECT_EQ(refreshes.size(), before + 1);
}

TEST_F(ClDataSourceTest, TwoDeferredRequestsGiveOneRefresh) {
  TLoobBackTransport loopBack(nullptr);
  TClDataSource* ds = New();
  ds->SetLoopBack(&loopBack);
  const size_t before = refreshes.size();
  ds->RequestDeferredRefresh();
  ds->RequestDeferredRefresh();
  EXPECT_TRUE(ds->DeferredRefreshPending());
  EXPECT_EQ(refreshes.size(), before);
  platform::Application->ProcessMessages();
  EXPECT_EQ(refreshes.size(), before + 1);
  EXPECT_FALSE(ds->DeferredRefreshPending());
  // The loop-back transport is a local and is gone before TearDown frees the group, so the data
  // source must let go of it here.
  ds->SetLoopBack(nullptr);
}

TEST_F(ClDataSourceTest, MessagesFromTheTwin) {
  test::TLogCapture log;
  TClDataSource* ds = New();
  auto selection = [&](int32_t sequenceNumber) {
    TCellWriteStream s;
    TDSSelection sel;
    sel.SetRowCount(1);
    sel.SequenceNumber = sequenceNumber;
    sel.WriteTo(s);
    return s.ExtractCell();
  };
  const std::string endpoint = "TClDataSource" + std::to_string(ds->GetNumber());
  transport->Call(endpoint, 3, {selection(10)});
  // The sequence number falls from 10 to 4. That is logged as broken order, but the selection is
  // taken all the same.
  transport->Call(endpoint, 3, {selection(4)});
  EXPECT_TRUE(test::TLogCapture::Has(kClientDSChannel, kSelectionOrderBroken));
  EXPECT_EQ(ds->Selection().SequenceNumber, 4);  // still accepted
  EXPECT_EQ(ds->SelectionsReceived(), 2);

  std::vector<std::string> shown;
  // The lambda refers to a local vector, so the earlier function must be put back before the test
  // ends.
  const TServerErrorShow saved = SetServerErrorShow(
      [&](std::string_view text, std::string_view caption) { shown.push_back(std::string(caption) + std::string(text)); });
  transport->Call(endpoint, 14, {"плохо"_cp});
  EXPECT_EQ(shown, std::vector<std::string>{std::string("Сервер :плохо"_cp)});
  SetServerErrorShow(saved);
}

TEST_F(ClDataSourceTest, ReportStepsTakeAnswersKeepThemAndTimeOut) {
  platform::TFixedClock clock({2026, 12, 14, 10, 0, 0});
  platform::SetClock(&clock);
  test::TLogCapture log;
  TClDataSource* list = New();
  TClDataSource* single = New();
  TClDataSource* sublist = New();
  Link(single, list);
  Link(sublist, list);
  // Being a list is the only difference between the two slaves, and it is what keeps this one out
  // of the master's report step.
  sublist->SetIsList(true);
  const std::string endpoint = "TClDataSource" + std::to_string(list->GetNumber());
  auto answer = [&](const std::string& to, int32_t rows) {
    TCellWriteStream s;
    TDSSelection sel;
    sel.SetRowCount(rows);
    sel.WriteTo(s);
    transport->Call(to, 21, {s.ExtractCell()});
  };
  // The answers are delivered before the step, so it finds them queued and has no need to wait.
  answer(endpoint, 1);
  answer("TClDataSource" + std::to_string(single->GetNumber()), 1);
  list->ReportStep();
  EXPECT_EQ(list->ReportState(), kReportTook);
  EXPECT_TRUE(list->Selection().Report);
  EXPECT_EQ(single->SelectionsReceived(), 1);  // the non-list slave stepped too
  EXPECT_EQ(sublist->SelectionsReceived(), 0);
  EXPECT_EQ(list->QueuedReportAnswers(), 0);

  // Kept: the next step answers the same without waiting or taking.
  answer(endpoint, 2);
  list->KeepReportAnswer();
  list->ReportStep();
  EXPECT_EQ(list->QueuedReportAnswers(), 1);
  list->ReportStep();
  EXPECT_EQ(list->Selection().GetRowCount(), 2);

  // An empty answer ends; no answer at all times out on the clock.
  transport->Call(endpoint, 21, {});
  EXPECT_FALSE(list->WaitReportAnswer());
  EXPECT_EQ(list->ReportState(), kReportEmpty);
  // Removes the empty answer, so that the next wait really finds nothing and has to run out.
  list->DropReportAnswer();
  // The clock moves by 1000 ms when it is read, so a wait of 5000 ms expires after a few reads and
  // no real time passes.
  clock.SetStep(1000);
  list->SetReportWaitTime(5000);
  EXPECT_FALSE(list->WaitReportAnswer());
  EXPECT_TRUE(test::TLogCapture::Has(kClientDSChannel, kReportWaitExpired));
  platform::SetClock(nullptr);
}

// The twin's error answer to the report's start ends the wait at once: the rows it sent before are
// taken, then the server's text reaches the caller instead of a notice and a wait of the whole timeout.
TEST_F(ClDataSourceTest, AReportErrorFromTheTwinEndsTheWaitAtOnceWithItsText) {
  platform::TFixedClock clock({2026, 12, 14, 10, 0, 0});
  platform::SetClock(&clock);
  clock.SetStep(1000);
  std::vector<std::string> shown;
  const TServerErrorShow saved = SetServerErrorShow(
      [&](std::string_view text, std::string_view) { shown.push_back(std::string(text)); });
  TClDataSource* list = New();
  list->SetReportWaitTime(20000);
  TwinOf(list).ReportRows = 1;
  TwinOf(list).ReportError = "Не удалось получить список объектов"_cp;
  list->StartReport();
  // Takes the one row posted ahead of the error; the error must wait its turn until the next step.
  list->ReportStep();
  EXPECT_EQ(list->ReportState(), kReportTook);
  const uint64_t before = clock.TickMs();
  EXPECT_EQ(MessageOf([&] { list->ReportStep(); }), "Не удалось получить список объектов"_cp);
  EXPECT_LT(clock.TickMs() - before, 5000u);  // a few clock reads, not the 20 s wait
  EXPECT_EQ(list->ReportState(), 0);
  // The text reached the caller as an exception, so it must not be shown a second time as a
  // notice.
  EXPECT_TRUE(shown.empty());
  // Outside a report the same message is shown as before, and the next report starts clean.
  transport->Call("TClDataSource" + std::to_string(list->GetNumber()), 14, {"плохо"_cp});
  EXPECT_EQ(shown, std::vector<std::string>{std::string("плохо"_cp)});
  TwinOf(list).ReportRows = 0;
  TwinOf(list).ReportError.clear();
  list->StartReport();
  // The twin now posts nothing on its own, so this empty answer is the only one. The wait ending
  // with kReportEmpty, and not with an exception, shows that neither earlier error was carried
  // over.
  transport->Call("TClDataSource" + std::to_string(list->GetNumber()), 21, {});
  EXPECT_FALSE(list->WaitReportAnswer());
  EXPECT_EQ(list->ReportState(), kReportEmpty);
  SetServerErrorShow(saved);
  platform::SetClock(nullptr);
}

TEST_F(ClDataSourceTest, LinkMasterAndRemovalRefuseALinkOfAnotherSource) {
  TClDataSource* a = New();
  TClDataSource* b = New();
  TDSLink* foreign = b->CreateLink();
  EXPECT_EQ(MessageOf([&] { a->SetLinkMaster(foreign, nullptr); }), kLinkNotOfThisSource);
  EXPECT_EQ(MessageOf([&] { a->RemoveLink(foreign); }), kLinkNotOfThisSource);
  b->SetLinkMaster(foreign, nullptr);
  EXPECT_EQ(TwinOf(b).Seen.back(), "24");
  b->RemoveLink(foreign);
  EXPECT_EQ(b->MasterLinks().GetCount(), 0);
  // The twin's 6 is looked for only after the queued messages have been processed, while the link
  // has already left the client's list.
  platform::Application->ProcessMessages();
  EXPECT_EQ(TwinOf(b).Seen.back(), "6");
}

}  // namespace
}  // namespace kx
