// The engine's writer (tools/engine_crash_writer.cpp) killed at random points on each object service:
// reopened (a pending journal replayed by the engine's journal re-execution, a modify session per record), every reported
// session's documents read back through object views with their values, the last id read from the
// store continues from the last reported one (or the session after it), and every journal record
// passes the record check. The list writer ("lists") is killed the same way: reopened, the stored list
// holds exactly the changes of the sessions the store reached (every reported one), in key order, and
// every node of its tree passes the node check. The propagation writer ("waves") is killed the same way:
// every dependant agrees with its source after the replay. The mixed writer ("mixed") runs every
// journaled action class of the engine: after each kill the pending records replay from their fields and
// every object equals the model of the sessions the store reached. The recalculation writer ("recalc")
// is killed inside MassRecalc: only whole batches are applied and the users it made log in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/data_starter.h"
#include "engine/list_nodes.h"
#include "engine/outer_list_val.h"
#include "engine/reexec_transactions.h"
#include "engine/struct_val.h"
#include "engine/om_users.h"
#include "engine/quick_actions.h"
#include "engine/tests/journal_records.h"
#include "engine/tests/mixed_model.h"
#include "engine/tests/recalc_model.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/tests/wave_model.h"
#include "engine/transaction.h"
#include "foundation/config.h"
#include "foundation/tests/log_capture.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/meta_files.h"
#include "objmodel/obj_headers.h"
#include "objmodel/tests/test_constructor.h"
#include "platform/scope_exit.h"
#include "platform/tests/crash_harness.h"

namespace kx::testing {
namespace {

// Every record of the service's journal, checked against the registered action classes.
int32_t CheckWholeJournal(TCustomObjService& service) {
  const uint32_t last = service.GetLastTransactionID();
  int32_t checked = 0;
  std::unique_ptr<TJournalCursor> cursor = service.OpenJournalCursor();
  for (uint32_t id = 1; id <= last; ++id) {
    TObjectPtr owned(cursor->LoadTransaction(id));
    const TCell* record = owned ? owned.get() : cursor->CurrentRecord();
    if (!record) continue;  // not kept by this service
    CheckJournalRecord(record, GetCellSize(record), &ActionClasses());
    ++checked;
  }
  return checked;
}

// Counts the records the engine's own journal re-execution replays (its step signal) in ReplayedRecords().
class TReplayCounter : public TComponent {
 public:
  explicit TReplayCounter(TReexecTransactions& replay) : TComponent(nullptr) {
    replay.Step->Connect(SignalMethod<&TReplayCounter::OnStep>(this));
  }
  void OnStep(TComponent*, void*) { ++view_actions::ReplayedRecords(); }
};

// The engine's replayer (the re-execution with its starter manager), counting.
bool ReexecuteCounting(TTransactionEngine& engine, bool /*replayMeta*/) {
  TReexecTransactions replay;
  TStarterManager manager;
  manager.ConnectTo(replay);
  TReplayCounter counter(replay);
  return replay.Run(nullptr, engine);
}

// The writer killed round after round over one folder, with what both crash tests share: each round
// runs it (the service kind, the folder, a session limit and the extra arguments), every other round
// killing it after a random number of reported sessions and the others after a random time (also while
// it starts or replays), checks that it went on from the last mark in order, and opens an engine over
// what it left with the pending journal replayed.
class TKilledWriter {
 public:
  // The declaration the reopened engines use is the view declaration, or the one given (it must match
  // what the writer's mode uses).
  TKilledWriter(TServiceKind kind, std::vector<std::string> extraArgs, uint32_t seed, uint32_t maxLines,
                int minMicros, int maxMicros, std::shared_ptr<TViewDeclaration> declaration = nullptr)
      : kind_(kind),
        declaration_(declaration ? std::move(declaration) : std::make_shared<TViewDeclaration>()),
        rng_(seed),
        lines_(1, maxLines),
        micros_(minMicros, maxMicros) {
    RegisterEngineLibrary(startup_);
    view_actions::RegisterViewActions();
    args_ = {ServiceKindName(kind), tmp_.Path().string(), "100000"};
    args_.insert(args_.end(), extraArgs.begin(), extraArgs.end());
    rounds_ = testing::CrashRounds(6);
  }

  int Rounds() const { return rounds_; }
  int32_t ReportedMax() const { return reportedMax_; }
  // The number of whole sessions the reopened engine holds: its last action id lies on a session
  // boundary, at or past the last reported one, and at most one session beyond it.
  // The model's ids may follow `offset` ids the base used before its first session.
  void CheckSessionBoundary(TTransactionEngine& engine, uint32_t (*sessionOf)(int32_t),
                            int32_t (*lastIdAfter)(uint32_t), uint32_t& sessions, int32_t offset = 0) const {
    const int32_t lastId = engine.GetLastId() - offset;
    sessions = sessionOf(lastId);
    ASSERT_GE(lastId, reportedMax_ - offset);
    ASSERT_EQ(lastId, lastIdAfter(sessions)) << "a session boundary";
    ASSERT_LE(sessions, sessionOf(reportedMax_ - offset) + 1) << "at most the session after the last reported";
  }
  const TViewDeclaration& Declaration() const { return *declaration_; }

  // One kill, then the engine over what the writer left (started, the journal replayed).
  void KillAndReopen(int round, std::unique_ptr<TTransactionEngine>& engine) {
    ASSERT_NO_FATAL_FAILURE(Kill(round));
    engine = MakeViewEngine(kind_, platform::Utf8ToCp1251(tmp_.Path().string()), *declaration_->Decl);
    engine->SetJournalReplayer(ReexecuteCounting);
    ASSERT_TRUE(engine->Start(false, true, true, false));
  }

  // One kill: the writer run, killed, its reports checked to go on from the last mark in order.
  void Kill(int round) {
    const std::string program = ToolPath("engine_crash_writer");
    const TCrashRun r = round % 2 == 0 ? KillAfterLines(program, args_, lines_(rng_))
                                       : KillAfterTime(program, args_, std::chrono::microseconds(micros_(rng_)));
    ASSERT_TRUE(r.Started) << program;
    ASSERT_FALSE(r.Finished) << "the writer stopped on its own";
    for (uint32_t n : r.Reported) {
      ASSERT_GT(static_cast<int32_t>(n), reportedMax_);
      reportedMax_ = static_cast<int32_t>(n);
    }
  }
  // The mark the next round's reports go on from.
  void Reached(int32_t lastId) { reportedMax_ = lastId; }
  const std::filesystem::path& Folder() const { return tmp_.Path(); }

  // Stops the round's engine; its last id is the mark the next round's reports go on from.
  void Close(std::unique_ptr<TTransactionEngine>& engine) {
    reportedMax_ = engine->GetLastId();
    engine->ObjService->Stop(TServiceStop::Plain);
    engine.reset();
  }

 private:
  TServiceKind kind_;
  TempFolder tmp_;
  std::shared_ptr<TViewDeclaration> declaration_;
  TStartup startup_;
  std::vector<std::string> args_;
  std::mt19937 rng_;
  std::uniform_int_distribution<uint32_t> lines_;
  std::uniform_int_distribution<int> micros_;
  int rounds_ = 6;
  int32_t reportedMax_ = 0;
};

// Every document of the view crash model that the sessions up to `sessions` left, read back through object
// views with its values and fill states.
void CheckCrashDocs(TTransactionEngine& engine, uint32_t sessions, const TType& docType) {
  engine.BeginRead(0);
  for (uint32_t j = 1; j <= sessions; ++j) {
    SCOPED_TRACE(j);
    const view_actions::TCrashDoc expected = view_actions::ExpectedCrashDoc(j, sessions);
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(view_actions::CrashObject(j));
    ASSERT_EQ(doc->GetIDT(), docType.IDT);
    EXPECT_EQ(ReadAttrText(*doc, kDocNumber, 0), expected.Number);
    EXPECT_EQ(ReadAttrFloat(*doc, kDocSum, 0), expected.Sum);
    EXPECT_EQ(ReadAttrObjectID(*doc, kDocParent, 0), expected.Parent);
    // Every value with its fill state: stored, or explicitly empty since the engine created the object.
    const int32_t line = view_actions::CrashLineElement(j);
    EXPECT_EQ(doc->GetState(kDocSum, 0), kFillValue);
    EXPECT_EQ(doc->GetState(kDocPosted, 0), kFillEmpty);
    EXPECT_EQ(doc->GetState(kDocLines, line), kFillValue);
    EXPECT_EQ(doc->GetState(kDocLines, line % 3 + 1), kFillEmpty);
    EXPECT_EQ(doc->GetState(kDocPeriod, 0), kFillEmpty);
    EXPECT_EQ(ReadAttrFloat(*doc, kDocLines, line), static_cast<long double>(j));
    EXPECT_EQ(doc->GetState(kDocAddress, 0), kFillValue);  // the embedded structure
    EXPECT_EQ(ReadAttrText(*doc->StepCopy(kDocAddress, 0), kAddressCity, 0), view_actions::CrashCity(j));
  }
  engine.EndRead();
}

// Each round kills the writer, opens the store again and finds every reported session there, whole and
// nothing of a later one; `more` checks what a test adds on the reopened store.
void CheckKilledRounds(TKilledWriter& writer, const std::function<void(TTransactionEngine&)>& more) {
  for (int round = 0; round < writer.Rounds(); ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<TTransactionEngine> engine;
    ASSERT_NO_FATAL_FAILURE(writer.KillAndReopen(round, engine));
    EXPECT_FALSE(engine->ObjService->IsReexecPending());
    uint32_t sessions = 0;
    ASSERT_NO_FATAL_FAILURE(writer.CheckSessionBoundary(*engine, view_actions::SessionOfLastId,
                                                        view_actions::LastIdAfterSession, sessions));
    ASSERT_NO_FATAL_FAILURE(CheckCrashDocs(*engine, sessions, *writer.Declaration().Doc));
    more(*engine);
    writer.Close(engine);
  }
}

class EngineCrash : public ::testing::TestWithParam<TServiceKind> {};

TEST_P(EngineCrash, AKilledWriterLosesNoReportedSession) {
  TKilledWriter writer(GetParam(), {}, 59 + static_cast<uint32_t>(GetParam()), 12, 20000, 400000);
  ASSERT_NO_FATAL_FAILURE(CheckKilledRounds(
      writer, [](TTransactionEngine& engine) { EXPECT_GE(CheckWholeJournal(*engine.ObjService), 1); }));
  RecordProperty("replayed_records", view_actions::ReplayedRecords());
  std::printf("%s: %d journal records replayed after kills\n", ServiceKindName(GetParam()), view_actions::ReplayedRecords());
  EXPECT_GE(view_actions::SessionOfLastId(writer.ReportedMax()), static_cast<uint32_t>(writer.Rounds() / 2));  // each line round commits one
}

INSTANTIATE_TEST_SUITE_P(Services, EngineCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// Every session journaled as a chain of parts: a kill in the middle of a chain's write leaves the
// journal without that session (cut when the store opens) and with every reported one, whole; the
// replayed chains run as one session each.
class ChainCrash : public ::testing::TestWithParam<TServiceKind> {};

// Every record of the journal, read in order: each transaction's parts form a sound chain.
int32_t CheckJournalChains(TCustomObjService& service) {
  std::vector<TObjectPtr> chain;
  int32_t chains = 0;
  for (TObjectPtr& record : ServiceJournalRecords(service)) {
    const bool continued = JournalPartMark(record.get(), GetCellSize(record.get())).Continued();
    chain.push_back(std::move(record));
    if (continued) continue;
    std::vector<const TCell*> cells;
    for (const TObjectPtr& part : chain) cells.push_back(part.get());
    CheckJournalChain(cells, &ActionClasses());
    chains += cells.size() > 1 ? 1 : 0;
    chain.clear();
  }
  EXPECT_TRUE(chain.empty()) << "the journal ends in a part another must follow";
  return chains;
}

TEST_P(ChainCrash, AWriterKilledInsideChainedRecordsLosesNoReportedSessionAndLeavesNoHalfSession) {
  TKilledWriter writer(GetParam(), {"chains"}, 61 + static_cast<uint32_t>(GetParam()), 12, 20000, 400000);
  int32_t chains = 0;
  ASSERT_NO_FATAL_FAILURE(CheckKilledRounds(writer, [&chains](TTransactionEngine& engine) {
    chains = std::max(chains, CheckJournalChains(*engine.ObjService));
  }));
  EXPECT_GE(chains, 1) << "no session was journaled in parts";
  std::printf("%s: %d journal records replayed after kills inside chains\n", ServiceKindName(GetParam()),
              view_actions::ReplayedRecords());
}

INSTANTIATE_TEST_SUITE_P(Services, ChainCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// The writer started through the data starter ("started"): the working folder holds the configuration
// of the service kind and the designer's metadata file with the view declaration; the designer start
// applies it to the new base and replays a pending journal through the engine's re-execution, and the
// view model's sessions follow the ids of that metadata transaction.
// With `mixed` the declaration carries the mixed model's triggers and the configuration its trash purge.
void PrepareStartedFolder(const std::filesystem::path& folder, TServiceKind kind, bool mixed = false) {
  std::ofstream(folder / "config.ini", std::ios::binary)
      << (kind == TServiceKind::Personal ? "[object_service]\r\nPersonal=1\r\n"
                                         : "[SESSION]\r\nSES_CATABLESIZE=20000\r\nSES_SESSIONCOUNT=20\r\n")
      << (mixed ? mixed_crash::MixedTrashConfig() : std::string());
  std::filesystem::create_directories(folder / "meta");
  TViewDeclaration declaration;
  if (mixed) mixed_crash::WireMixedModel(declaration);
  declaration.Decl->MetaUID = "{VIEW}";
  TFileMetaDeclKeeper::SaveDeclarationToFile(*declaration.Decl,
                                             platform::Utf8ToCp1251((folder / "meta" / "MetaLocal.xml").string()));
}

struct TStartedEngineScope {
  TScopedConfig config;
  TDataStarter starter;
  TStartedEngineScope() {
    SetMetaConstructorFactory([]() -> TOMMetaConstructor* { return new TTestConstructor(); });
    starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  }
  ~TStartedEngineScope() {
    if (starter.IsStarted()) starter.Stop();
    SetMetaConstructorFactory(nullptr);
  }
};

// The ids the metadata transaction of a new base takes, from a start in a folder of its own.
int32_t StartedMetadataIds(TServiceKind kind, bool mixed) {
  TempFolder probe;
  TStartup startup;
  RegisterEngineLibrary(startup);
  view_actions::RegisterViewActions();
  PrepareStartedFolder(probe.Path(), kind, mixed);
  TStartedEngineScope started;
  return GetTransactionEngine()->GetLastId();
}

// The replays the starter's manager reported in the captured log.
int CountStarterReplays(const TLogCapture& log) {
  int replays = 0;
  for (const std::string& line : log.Get()) replays += line.rfind("omtStarterManager: Переисполнение завершено", 0) == 0;
  return replays;
}

class StartedCrash : public ::testing::TestWithParam<TServiceKind> {};

TEST_P(StartedCrash, AWriterStartedThroughTheStarterLosesNoReportedSession) {
  const int32_t metaIds = StartedMetadataIds(GetParam(), false);
  ASSERT_GT(metaIds, 0);
  TKilledWriter writer(GetParam(), {"started", std::to_string(metaIds)}, 83 + static_cast<uint32_t>(GetParam()), 12,
                       30000, 500000);
  view_actions::RegisterViewActions();
  PrepareStartedFolder(writer.Folder(), GetParam());
  TLogCapture log;
  for (int round = 0; round < writer.Rounds(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(writer.Kill(round));
    TStartedEngineScope started;
    TTransactionEngine& engine = *GetTransactionEngine();
    EXPECT_FALSE(engine.ObjService->IsReexecPending());
    EXPECT_EQ(engine.GetMetaVersion(), "{VIEW}");
    uint32_t sessions = 0;
    ASSERT_NO_FATAL_FAILURE(writer.CheckSessionBoundary(engine, view_actions::SessionOfLastId,
                                                        view_actions::LastIdAfterSession, sessions, metaIds));
    ASSERT_NO_FATAL_FAILURE(CheckCrashDocs(engine, sessions, *writer.Declaration().Doc));
    EXPECT_GE(CheckWholeJournal(*engine.ObjService), 1);
    writer.Reached(engine.GetLastId());
  }
  std::printf("%s through the starter: %d replays after kills\n", ServiceKindName(GetParam()), CountStarterReplays(log));
  EXPECT_GE(view_actions::SessionOfLastId(writer.ReportedMax() - metaIds), static_cast<uint32_t>(writer.Rounds() / 2));
}

INSTANTIATE_TEST_SUITE_P(Services, StartedCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// Every node of the stored list read through the session's state and checked; answers the number of
// nodes and the depth of the tree.
void CheckListTree(uint32_t root, int32_t& nodes, int32_t& depth) {
  struct TVisit {
    uint32_t Id;
    int32_t Level;
  };
  std::vector<TVisit> todo{{root, 1}};
  nodes = depth = 0;
  while (!todo.empty()) {
    const TVisit visit = todo.back();
    todo.pop_back();
    std::unique_ptr<TObjAccess2> access = ThreadContext->GetState()->ObjGet(visit.Id);
    ASSERT_TRUE(access && access->GetObject()) << visit.Id;
    TObjectPtr node(CompactObjectCopy(access->GetObject()));
    TObjAccess2::Release(access);
    ASSERT_NO_THROW(CheckListNode(node.get(), visit.Id, visit.Id == root)) << visit.Id;
    ++nodes;
    depth = std::max(depth, visit.Level);
    if (!IsLeafNode(node.get()))
      for (int32_t i = 0; i < NodeCount(node.get()); ++i) todo.push_back({EntryChild(node.get(), i), visit.Level + 1});
  }
}

class EngineListCrash : public ::testing::TestWithParam<TServiceKind> {};

TEST_P(EngineListCrash, AKilledListWriterLosesNoReportedChange) {
  TKilledWriter writer(GetParam(), {"lists"}, 71 + static_cast<uint32_t>(GetParam()), 8, 50000, 900000);
  int32_t deepest = 0;
  for (int round = 0; round < writer.Rounds(); ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<TTransactionEngine> engine;
    ASSERT_NO_FATAL_FAILURE(writer.KillAndReopen(round, engine));
    uint32_t sessions = 0;
    ASSERT_NO_FATAL_FAILURE(writer.CheckSessionBoundary(*engine, view_actions::ListSessionOfLastId,
                                                        view_actions::LastIdAfterListSession, sessions));

    if (sessions > 0) {
      engine->BeginRead(0);
      std::unique_ptr<TStructValEx> reg = TStructValEx::CreateById(view_actions::kListRegister);
      std::unique_ptr<TCustomVal> value = reg->GetAttrVal(kRegisterRates, 0);
      auto* list = dynamic_cast<TDataListVal*>(value.get());
      ASSERT_NE(list, nullptr);
      // The outer list's cell: fill state 1 and its list identifier.
      EXPECT_EQ(reg->GetState(kRegisterRates, 0), kFillValue);
      EXPECT_NE(list->GetListId(), 0u);
      const std::vector<std::pair<int32_t, int32_t>> expected = view_actions::ExpectedCrashList(sessions);
      ASSERT_EQ(list->Count(), static_cast<int32_t>(expected.size()));
      // The full walk: one step at a time from the first element.
      list->First();
      for (size_t p = 0; p < expected.size(); ++p) {
        ASSERT_EQ(GetValFloat(list->NewKeyView(true).get(), -1), expected[p].first) << p;
        ASSERT_EQ(GetValFloat(list->NewDataView(true).get(), -1), expected[p].second) << p;
        ASSERT_EQ(MoveListValNext(*list, false), true);
      }
      int32_t nodes = 0, depth = 0;
      CheckListTree(list->GetListId(), nodes, depth);
      deepest = std::max(deepest, depth);
      engine->EndRead();
    }
    EXPECT_GE(CheckWholeJournal(*engine->ObjService), sessions > 0 ? 1 : 0);
    writer.Close(engine);
  }
  std::printf("%s: list of %zu elements, tree of %d levels, %d journal records replayed after kills\n",
              ServiceKindName(GetParam()),
              view_actions::ExpectedCrashList(view_actions::ListSessionOfLastId(writer.ReportedMax())).size(), deepest,
              view_actions::ReplayedRecords());
  EXPECT_GE(view_actions::ListSessionOfLastId(writer.ReportedMax()), static_cast<uint32_t>(writer.Rounds() / 2));
  EXPECT_GE(deepest, 2) << "the list outgrew one node";
}

INSTANTIATE_TEST_SUITE_P(Services, EngineListCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// The writer's "waves" mode: every session changes the sums of two sources, each fanned out through
// sockets to five dependants in other objects and to the source's own total. After each kill and replay
// every dependant agrees with its source and every source holds the sum of the last session the store
// reached: no half-propagated wave is ever committed.
class WaveCrash : public ::testing::TestWithParam<TServiceKind> {};

TEST_P(WaveCrash, AfterAKillEveryDependantAgreesWithItsSource) {
  auto declaration = std::make_shared<TWaveDeclaration>();
  wave_crash::WireWaveCrashModel(*declaration);
  TKilledWriter writer(GetParam(), {"waves"}, 83 + static_cast<uint32_t>(GetParam()), 12, 30000, 500000, declaration);
  uint32_t checkedSessions = 0;
  for (int round = 0; round < writer.Rounds(); ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<TTransactionEngine> engine;
    ASSERT_NO_FATAL_FAILURE(writer.KillAndReopen(round, engine));
    uint32_t sessions = 0;
    ASSERT_NO_FATAL_FAILURE(writer.CheckSessionBoundary(*engine, wave_crash::WaveSessionOfLastId,
                                                        wave_crash::WaveLastIdAfterSession, sessions));
    if (sessions > 0) {
      engine->BeginRead(0);
      for (uint32_t src = 0; src < wave_crash::kSources; ++src) {
        SCOPED_TRACE(src);
        const long double expected = wave_crash::ExpectedWaveSourceSum(src, sessions);
        std::unique_ptr<TStructValEx> source = TStructValEx::CreateById(wave_crash::WaveCrashSource(src));
        EXPECT_EQ(WaveNumber(source->GetAttrVal(kWaveSum, 0).get()), expected);
        EXPECT_EQ(WaveNumber(source->GetAttrVal(kWaveTotal, 0).get()), expected);
        for (uint32_t i = 0; i < wave_crash::kDependantsEach; ++i) {
          std::unique_ptr<TStructValEx> dependant = TStructValEx::CreateById(wave_crash::WaveCrashDependant(src, i));
          EXPECT_EQ(WaveNumber(dependant->GetAttrVal(kWaveCopy, 0).get()), expected) << i;
        }
      }
      engine->EndRead();
      checkedSessions = sessions;
    }
    writer.Close(engine);
  }
  std::printf("%s: %u sessions of fanned-out changes checked after kills\n", ServiceKindName(GetParam()), checkedSessions);
  EXPECT_GE(wave_crash::WaveSessionOfLastId(writer.ReportedMax()), static_cast<uint32_t>(writer.Rounds() / 2));
}

INSTANTIATE_TEST_SUITE_P(Services, WaveCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// Whether the session's state holds a stored object under the identifier.
bool StoredInSession(uint32_t ido) {
  std::unique_ptr<TObjAccess2> access;
  try {
    access = ThreadContext->GetState()->ObjGet(ido);
  } catch (const EKxException&) {
    return false;
  }
  const bool held = access && access->GetObject();
  TObjAccess2::Release(access);
  return held;
}

// The writer's "mixed" mode: every journaled class of the engine but period closing, with the real
// action classes registered in both processes.
class MixedCrash : public ::testing::TestWithParam<TServiceKind> {};

// The trash list in its order.
std::vector<uint32_t> StoredTrashList() {
  std::vector<uint32_t> out;
  std::unique_ptr<TCustomVal> value =
      TStructValEx::CreateById(kRootObjectId)->GetAttrVal(TDObjTrash::TrashAttr()->IDA, 0);
  auto* list = dynamic_cast<TListVal*>(value.get());
  for (int32_t i = 0; list && i < list->Count(); ++i) {
    list->SetPosition(i);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetData());
    out.push_back(address ? address->GetObjectID() : 0);
  }
  return out;
}

uint8_t HeaderFlagOf(uint32_t ido, int offset) {
  TObjectHeaderData header{};
  TStructValEx::CreateById(ido)->CopyHeader(header);
  return header.Bytes[offset];
}

// The node pairs of the mixed model: the last session's pair is deleted (the child as a consequence),
// earlier ones destroyed and deleted again; the trash lists the last pair and one pair more for each
// purge lost in kills at the end; every older pair was released by a purge.
void CheckMixedNodes(uint32_t sessions, int32_t lost, TServiceKind kind) {
  std::vector<uint32_t> expected;
  for (uint32_t j = sessions - static_cast<uint32_t>(lost); j <= sessions; ++j) {
    expected.push_back(mixed_crash::MixedParent(j));
    expected.push_back(mixed_crash::MixedChild(j));
  }
  ASSERT_EQ(StoredTrashList(), expected);
  for (uint32_t ido : expected) {
    SCOPED_TRACE(ido);
    const bool parent = ido % 2 == 0;
    const bool previous = ido < mixed_crash::MixedParent(sessions);
    EXPECT_EQ(HeaderFlagOf(ido, kHeaderDeletedFlag), 1);
    EXPECT_EQ(HeaderFlagOf(ido, kHeaderInTrashFlag), 1);
    EXPECT_EQ(HeaderFlagOf(ido, kHeaderCascadeFlag), parent ? 0 : 1);
    EXPECT_EQ(HeaderFlagOf(ido, kHeaderDestroyedFlag), previous && parent ? 1 : 0);
    if (parent) {
      EXPECT_EQ(ReadAttrObjectID(*TStructValEx::CreateById(ido), kNodeDown, 0), ido + 1);
    }
  }
  // A released pair is gone from the enterprise store (the personal store keeps released records).
  const uint32_t released = sessions - static_cast<uint32_t>(lost) - 1;
  if (kind == TServiceKind::Enterprise && released >= 1) {
    EXPECT_FALSE(StoredInSession(mixed_crash::MixedParent(released)));
    EXPECT_FALSE(StoredInSession(mixed_crash::MixedChild(released)));
  }
}

// The checks of one round of the mixed model on the reopened engine: its last id lies on a session boundary
// of the base (each trailing purge lost in a kill two releases short of it), at or past the last reported one
// and at most one session beyond it; the node pairs and the trash, every document with its person, and the
// register's list are as the model's sessions up to that boundary leave them. Answers the sessions and adds
// the purges lost at the end to `purgesLost`.
void CheckMixedRound(TTransactionEngine& engine, const TKilledWriter& writer, TServiceKind kind,
                     const mixed_crash::TMixedBase& base, uint32_t& sessions, int32_t& purgesLost) {
  const TViewDeclaration& d = writer.Declaration();
  const int32_t lastId = engine.GetLastId();
  sessions = mixed_crash::MixedSessionOfLastId(lastId, base);
  ASSERT_GE(lastId, writer.ReportedMax());
  const int32_t lost = mixed_crash::MixedPurgesLost(sessions, lastId, base);
  ASSERT_GE(lost, 0) << "a session boundary: " << lastId;
  ASSERT_LE(sessions, mixed_crash::MixedSessionOfLastId(writer.ReportedMax(), base) + 1);
  purgesLost += lost;
  engine.BeginRead(0);
  auto endRead = ScopeExit([&engine] { engine.EndRead(); });
  if (sessions > 0) {
    SCOPED_TRACE("trash");
    CheckMixedNodes(sessions, lost, kind);
  }
  for (uint32_t j = 1; j <= sessions; ++j) {
    SCOPED_TRACE(j);
    std::unique_ptr<TStructValEx> doc = TStructValEx::CreateById(mixed_crash::MixedDoc(j));
    ASSERT_EQ(doc->GetIDT(), d.Doc->IDT);
    EXPECT_EQ(ReadAttrText(*doc, kDocNumber, 0), "N" + std::to_string(j));
    EXPECT_EQ(ReadAttrFloat(*doc, kDocSum, 0), static_cast<long double>(j));
    EXPECT_EQ(ReadAttrObjectID(*doc, kDocParent, 0), j > 1 ? mixed_crash::MixedDoc(j - 1) : 0u);
    EXPECT_EQ(doc->GetState(kDocPosted, 0), kFillEmpty);
    EXPECT_EQ(doc->GetState(kDocLines, mixed_crash::kMixedLine), kFillEmpty);
    EXPECT_EQ(doc->GetState(kDocAddress, 0), kFillValue);
    EXPECT_FALSE(doc->IsDeleted());
    // The person of the last session is live again; every earlier one is destroyed and released.
    const uint32_t person = mixed_crash::MixedPersonOf(mixed_crash::MixedDoc(j));
    ASSERT_NE(person, 0u);
    if (j == sessions) {
      ASSERT_TRUE(StoredInSession(person));
      std::unique_ptr<TStructValEx> live = TStructValEx::CreateById(person);
      EXPECT_EQ(live->GetIDT(), d.Person->IDT);
      EXPECT_FALSE(live->IsDeleted());
      EXPECT_EQ(live->GetHeader()[28], 0);
    } else if (kind == TServiceKind::Enterprise) {
      // The personal service's unitary store never drops a record, so only the enterprise service
      // shows the release.
      EXPECT_FALSE(StoredInSession(person));
    }
  }
  if (sessions > 0) {
    std::unique_ptr<TStructValEx> reg = TStructValEx::CreateById(mixed_crash::kMixedRegister);
    std::unique_ptr<TCustomVal> value = reg->GetAttrVal(kRegisterRates, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    list->First();
    EXPECT_EQ(GetValFloat(list->NewKeyView(true).get(), -1), static_cast<long double>(sessions));
    EXPECT_EQ(GetValFloat(list->NewDataView(true).get(), -1), static_cast<long double>(sessions));
  }
}

TEST_P(MixedCrash, AfterAKillTheReplayedActionsLeaveEveryObjectAsTheModelSays) {
  auto declaration = std::make_shared<TViewDeclaration>();
  mixed_crash::WireMixedModel(*declaration);
  TKilledWriter writer(GetParam(), {"mixed"}, 97 + static_cast<uint32_t>(GetParam()), 10, 30000, 250000, declaration);
  RegisterTransactionActions(EngineActionClassList());
  int32_t purgesLost = 0;
  uint32_t checkedSessions = 0;
  for (int round = 0; round < writer.Rounds(); ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<TTransactionEngine> engine;
    ASSERT_NO_FATAL_FAILURE(writer.KillAndReopen(round, engine));
    EXPECT_FALSE(engine->ObjService->IsReexecPending());
    uint32_t sessions = 0;
    ASSERT_NO_FATAL_FAILURE(CheckMixedRound(*engine, writer, GetParam(), {}, sessions, purgesLost));
    if (sessions > 0) checkedSessions = sessions;
    EXPECT_GE(CheckWholeJournal(*engine->ObjService), sessions > 0 ? 1 : 0);
    writer.Close(engine);
  }
  std::printf("%s: %u mixed sessions checked after kills, %d journal records replayed, %d purges lost in kills\n",
              ServiceKindName(GetParam()), checkedSessions, view_actions::ReplayedRecords(), purgesLost);
  EXPECT_GE(mixed_crash::MixedSessionOfLastId(writer.ReportedMax()), static_cast<uint32_t>(writer.Rounds() / 2));
}

INSTANTIATE_TEST_SUITE_P(Services, MixedCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// The writer's "started-mixed" mode: the mixed model's sessions through the data starter, on the root its
// metadata transaction made, the trash purged as the folder's configuration says. Each kill is followed by a
// start through the starter (the journal replayed by the real re-execution) and the mixed model's checks,
// its ids counted after the metadata transaction.
class StartedMixedCrash : public ::testing::TestWithParam<TServiceKind> {};

TEST_P(StartedMixedCrash, AMixedWriterStartedThroughTheStarterLeavesEveryObjectAsTheModelSays) {
  const int32_t metaIds = StartedMetadataIds(GetParam(), true);
  ASSERT_GT(metaIds, 0);
  const mixed_crash::TMixedBase base = mixed_crash::MixedStartedBase(metaIds);
  auto declaration = std::make_shared<TViewDeclaration>();
  mixed_crash::WireMixedModel(*declaration);
  TKilledWriter writer(GetParam(), {"started-mixed", std::to_string(metaIds)}, 131 + static_cast<uint32_t>(GetParam()),
                       10, 30000, 500000, declaration);
  view_actions::RegisterViewActions();
  RegisterTransactionActions(EngineActionClassList());
  PrepareStartedFolder(writer.Folder(), GetParam(), true);
  TLogCapture log;
  int32_t purgesLost = 0;
  uint32_t checkedSessions = 0;
  for (int round = 0; round < writer.Rounds(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(writer.Kill(round));
    TStartedEngineScope started;
    TTransactionEngine& engine = *GetTransactionEngine();
    EXPECT_FALSE(engine.ObjService->IsReexecPending());
    EXPECT_EQ(engine.GetMetaVersion(), "{VIEW}");
    ASSERT_EQ(engine.Params->PurgeTrash, 1) << "the configuration's trash purge";
    uint32_t sessions = 0;
    ASSERT_NO_FATAL_FAILURE(CheckMixedRound(engine, writer, GetParam(), base, sessions, purgesLost));
    if (sessions > 0) checkedSessions = sessions;
    EXPECT_GE(CheckWholeJournal(*engine.ObjService), 1);
    writer.Reached(engine.GetLastId());
  }
  std::printf("%s mixed through the starter: %u sessions checked, %d replays after kills, %d purges lost in kills\n",
              ServiceKindName(GetParam()), checkedSessions, CountStarterReplays(log), purgesLost);
  EXPECT_GE(mixed_crash::MixedSessionOfLastId(writer.ReportedMax(), base), static_cast<uint32_t>(writer.Rounds() / 2));
}

INSTANTIATE_TEST_SUITE_P(Services, StartedMixedCrash,
                         ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

// The writer's "recalc" mode: MassRecalc over 300 children in batches of ten, killed inside it. After each
// kill and replay the children hold the current run's number up to a batch boundary and the previous
// run's after it, every journal record of the recalculation holds one whole batch, nothing reported is
// lost, and every user a committed head made logs in with its password.
class RecalcCrash : public ::testing::TestWithParam<TServiceKind> {};

// Every kept journal record: one of the recalculation holds exactly one batch of recalculations and
// nothing else. Answers the number of batch records.
int32_t CheckRecalcJournal(TCustomObjService& service) {
  const uint32_t last = service.GetLastTransactionID();
  int32_t batches = 0;
  std::unique_ptr<TJournalCursor> cursor = service.OpenJournalCursor();
  for (uint32_t id = 1; id <= last; ++id) {
    TObjectPtr owned(cursor->LoadTransaction(id));
    PObject record = owned ? owned.get() : cursor->CurrentRecord();
    if (!record) continue;
    std::unique_ptr<TTransaction> view = TTransaction::CreateFromRecord(record, false);
    int32_t recalcs = 0;
    const int32_t count = view->List1->Count();
    for (int32_t i = 1; i <= count; ++i) recalcs += dynamic_cast<TActionRecalc2*>(view->List1->GetAction(i).get()) != nullptr;
    if (recalcs == 0) continue;
    EXPECT_EQ(recalcs, count) << "record " << id << " mixes a batch with other actions";
    EXPECT_EQ(count, kMassRecalcBatch) << "record " << id;
    ++batches;
  }
  return batches;
}

TEST_P(RecalcCrash, AKilledMassRecalcLeavesWholeBatchesAndUsersThatLogIn) {
  auto declaration = std::make_shared<recalc_crash::TRecalcDeclaration>();
  TKilledWriter writer(GetParam(), {"recalc"}, 113 + static_cast<uint32_t>(GetParam()), 40, 50000, 1000000, declaration);
  uint32_t lastRun = 0;
  int32_t cutRuns = 0;  // rounds that found a run cut between two batches
  for (int round = 0; round < writer.Rounds(); ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<TTransactionEngine> engine;
    ASSERT_NO_FATAL_FAILURE(writer.KillAndReopen(round, engine));
    EXPECT_FALSE(engine->ObjService->IsReexecPending());
    ASSERT_GE(engine->GetLastId(), writer.ReportedMax()) << "a reported session was lost";
    const int32_t batches = CheckRecalcJournal(*engine->ObjService);
    engine->BeginRead(0);
    if (SessionHoldsObject(recalc_crash::kRecalcParent)) {
      const uint32_t run = recalc_crash::RecalcRunOfParent();
      const std::vector<uint32_t> order = recalc_crash::RecalcOrder();
      ASSERT_EQ(order.size(), static_cast<size_t>(recalc_crash::kRecalcChildren));
      const int32_t done = run > 0 ? recalc_crash::RecalcDoneOfRun(run) : 0;
      EXPECT_EQ(done % kMassRecalcBatch, 0) << "a batch half applied: " << done;
      const long double before = run > 1 ? static_cast<long double>(run - 1) : -1;  // -1: never computed
      for (size_t i = static_cast<size_t>(done); i < order.size(); ++i)
        ASSERT_EQ(WaveNumber(TStructValEx::CreateById(order[i])->GetAttrVal(kWaveCopy, 0).get()), before) << i;
      if (done > 0 && done < recalc_crash::kRecalcChildren) ++cutRuns;
      // The journal holds at least the batches of the finished runs and of the one under way.
      EXPECT_GE(batches, (static_cast<int32_t>(run > 0 ? run - 1 : 0) * recalc_crash::kRecalcChildren + done) /
                             kMassRecalcBatch);
      // One user per committed head, each logging in with its own password only.
      std::unique_ptr<std::vector<uint32_t>> users = GetUserList();
      ASSERT_TRUE(users);
      EXPECT_EQ(users->size(), run);
      for (uint32_t k = 1; k <= run; ++k) {
        SCOPED_TRACE(k);
        const TUserLogin login = CheckUserLogin(recalc_crash::RecalcUserName(k), recalc_crash::RecalcUserPassword(k));
        EXPECT_TRUE(login.Found);
        EXPECT_EQ(login.IDO, (*users)[k - 1]);
      }
      if (run > 0) {
        EXPECT_FALSE(CheckUserLogin(recalc_crash::RecalcUserName(run), recalc_crash::RecalcUserPassword(run + 1)).Found);
      }
      lastRun = run;
    }
    engine->EndRead();
    writer.Close(engine);
  }
  std::printf("%s: %u recalculation runs, %d rounds found a run cut between batches\n", ServiceKindName(GetParam()),
              lastRun, cutRuns);
  EXPECT_GE(lastRun, 1u) << "no run's head was ever committed";
}

INSTANTIATE_TEST_SUITE_P(Services, RecalcCrash, ::testing::Values(TServiceKind::Personal, TServiceKind::Enterprise),
                         [](const auto& info) { return std::string(ServiceKindName(info.param)); });

}  // namespace
}  // namespace kx::testing
