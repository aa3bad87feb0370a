// The writer of the engine's crash test (engine/tests/engine_crash_test.cpp, with the harness of
// platform/tests/crash_harness.h):
//   engine_crash_writer <personal|enterprise> <folder> <sessions>
//                       [lists|waves|mixed|chains|recalc|started <metaIds>|started-mixed <metaIds>]
// Works in the folder as its working folder. Starts a transaction engine over the service (a pending
// journal is replayed first by the engine's journal re-execution), then commits the sessions of the
// engine's crash model one after another, each creating a document and writing attributes through
// object views (engine/tests/view_actions.h), and prints "ok <LastId>" once its EndModify(true)
// returned. With "lists" the sessions are those of the list crash model instead: inserts into and
// deletes from one large stored list through a list view. With "waves" they are those of the propagation
// crash model (engine/tests/wave_model.h): changes fanned out through sockets to dependants in other objects.
// With "mixed" they are those of the mixed crash model (engine/tests/mixed_model.h): every journaled action
// class of the engine, with the engine's own action classes registered, deletions with cascades and the
// trash purged after every applied session.
// With "chains" they are the engine's crash model's sessions with each journal record kept within
// kChainPartLimit bytes a part, so every session is journaled as a chain of several parts.
// With "recalc" it runs the mass recalculation crash model (engine/tests/recalc_model.h): the setup
// session once, then runs of a head session (a new parent sum and a new user) and MassRecalc over the
// parent's 300 children, up to <sessions> runs; every committed session, each batch of the
// recalculation too, is reported as "ok <LastId>".
// With "started <metaIds>" the engine is the one the data starter starts (below), and the sessions are
// those of the engine's crash model; with "started-mixed <metaIds>" they are those of the mixed crash model,
// on the root the starter's metadata transaction made (the folder's configuration sets the trash purge).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "engine/data_starter.h"
#include "engine/quick_actions.h"
#include "engine/reexec_transactions.h"
#include "engine/tests/mixed_model.h"
#include "engine/tests/recalc_model.h"
#include "engine/tests/view_actions.h"
#include "engine/tests/view_session.h"
#include "engine/tests/wave_model.h"
#include "foundation/text.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/tests/test_constructor.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "tools/crash_writer.h"

using namespace kx;

namespace {

const char kUsage[] =
    "usage: engine_crash_writer <personal|enterprise> <folder> <sessions>"
    " [lists|waves|mixed|recalc|started <metaIds>|started-mixed <metaIds>]\n";

// Prints "ok <LastId>" when the engine's last id moved since the last report: called between sessions,
// so that what it reports is committed.
class TCommitReporter {
 public:
  explicit TCommitReporter(int32_t reported) : reported_(reported) {}
  void Report(const TTransactionEngine& engine) {
    const int32_t id = engine.GetLastId();
    if (id == reported_) return;
    reported_ = id;
    std::printf("ok %d\n", id);
    std::fflush(stdout);
  }

 private:
  int32_t reported_;
};

// The data engine of the "recalc" mode: the first recalculation of every batch session of MassRecalc
// reports the batch before it (the previous session has been applied by then).
class TBatchReportingEngine : public TDataEngine {
 public:
  void RunAction(TOMDataAction& action, uint8_t recordMode) override {
    if (Tx && Reporter && !Tx->ReexecMode && dynamic_cast<TActionRecalc2*>(&action)) Reporter->Report(*Tx);
    TDataEngine::RunAction(action, recordMode);
  }
  TTransactionEngine* Tx = nullptr;
  TCommitReporter* Reporter = nullptr;
};

// The "recalc" mode: runs of the mass recalculation crash model (see the head of the file).
void RunRecalcWriter(testing::TServiceKind kind, const std::string& folder, long runs) {
  recalc_crash::TRecalcDeclaration declaration;
  TStartup startup;
  RegisterEngineLibrary(startup);
  view_actions::RegisterViewActions();
  auto data = std::make_unique<TBatchReportingEngine>();
  TBatchReportingEngine& reporting = *data;
  auto engine = std::make_unique<TTransactionEngine>(std::move(data), nullptr, 0, nullptr, nullptr,
                                                     testing::MakeObjService(kind, folder));
  engine->SetMeta(new TMetaObj(declaration.Decl.get(), false), true);
  engine->SetJournalReplayer(MakeJournalReplayer());
  if (!engine->Start(false, true, true, false)) throw std::runtime_error("the engine did not start");
  TCommitReporter reporter(engine->GetLastId());
  reporting.Tx = engine.get();
  reporting.Reporter = &reporter;
  uint32_t run = 0;
  int32_t done = 0;
  engine->BeginRead(0);
  const bool made = SessionHoldsObject(recalc_crash::kRecalcParent);
  if (made) {
    run = recalc_crash::RecalcRunOfParent();
    done = run > 0 ? recalc_crash::RecalcDoneOfRun(run) : recalc_crash::kRecalcChildren;
  }
  engine->EndRead();
  if (!made) {
    recalc_crash::RunRecalcSetup(*engine, declaration);
    reporter.Report(*engine);
    done = recalc_crash::kRecalcChildren;
  }
  for (long r = 0; r < runs; ++r) {
    if (done == recalc_crash::kRecalcChildren) {  // else the run cut short is finished first
      recalc_crash::RunRecalcHead(*engine, declaration, ++run);
      reporter.Report(*engine);
    }
    if (!MassRecalc(*engine, *TAtomDataAddr::CreateForObject(recalc_crash::kRecalcParent), *recalc_crash::RecalcPath()))
      throw std::runtime_error("the mass recalculation failed");
    reporter.Report(*engine);
    done = recalc_crash::kRecalcChildren;
  }
  reporting.Reporter = nullptr;
  engine->ObjService->Stop(TServiceStop::Plain);
}

// ---- started through the data starter ("started", "started-mixed") ----
// The working folder holds the configuration of the service kind and "MetaLocal.xml" (metadata folder) with the
// model's declaration (the test writes both). The designer start applies that metadata to a new base (its
// transaction takes metaIds action ids) and replays a pending journal through the engine's re-execution;
// the model's sessions then run on the published engine, numbered after what the base holds:
// `sessionOf` gives the last session of a last id, `runSession` runs and commits one; `engineActions`
// registers the engine's own action classes (the mixed model's records replay from their fields).
template <class SessionOf, class RunSession>
int RunThroughStarter(long count, bool engineActions, SessionOf sessionOf,
                      RunSession runSession) {
  TStartup startup;
  RegisterEngineLibrary(startup);
  view_actions::RegisterViewActions();
  if (engineActions) RegisterTransactionActions(EngineActionClassList());
  SetMetaConstructorFactory([]() -> TOMMetaConstructor* { return new testing::TTestConstructor(); });
  TDataStarter starter;
  starter.Start(kStarterModeLocal, kDesignerSubmode, 3);
  TTransactionEngine& engine = *GetTransactionEngine();
  const uint32_t first = sessionOf(engine.GetLastId()) + 1;
  for (uint32_t k = first; k < first + static_cast<uint32_t>(count); ++k) {
    runSession(engine, k);
    std::printf("ok %d\n", engine.GetLastId());
    std::fflush(stdout);
  }
  starter.Stop();
  SetMetaConstructorFactory(nullptr);
  return 0;
}

// "started": the sessions of the engine's crash model.
int RunStartedWriter(long count, int32_t metaIds) {
  testing::TViewDeclaration declaration;  // the type numbers the file's declaration has too
  return RunThroughStarter(
      count, false, [metaIds](int32_t lastId) { return view_actions::SessionOfLastId(lastId - metaIds); },
      [&declaration](TTransactionEngine& engine, uint32_t k) {
        view_actions::RunCrashSession(engine, declaration, k);
      });
}

// "started-mixed": the sessions of the mixed crash model, after the starter's metadata transaction.
int RunStartedMixedWriter(long count, int32_t metaIds) {
  testing::TViewDeclaration declaration;
  mixed_crash::WireMixedModel(declaration);
  const mixed_crash::TMixedBase base = mixed_crash::MixedStartedBase(metaIds);
  return RunThroughStarter(
      count, true, [base](int32_t lastId) { return mixed_crash::MixedSessionOfLastId(lastId, base); },
      [&declaration, base](TTransactionEngine& engine, uint32_t k) {
        mixed_crash::RunMixedSession(engine, declaration, k, base);
      });
}

// The part size of "chains": a few of the crash model's actions a part.
constexpr uint32_t kChainPartLimit = 600;

// The default mode: the sessions of the engine's crash model, or of the model the last argument names.
int RunModelWriter(int argc, char** argv) {
  const bool chains = argc == 5 && std::strcmp(argv[4], "chains") == 0;
  const bool lists = argc == 5 && std::strcmp(argv[4], "lists") == 0;
  const bool waves = argc == 5 && std::strcmp(argv[4], "waves") == 0;
  const bool mixed = argc == 5 && std::strcmp(argv[4], "mixed") == 0;
  const testing::TServiceKind kind =
      std::strcmp(argv[1], "personal") == 0 ? testing::TServiceKind::Personal : testing::TServiceKind::Enterprise;
  const std::string folder = crash_writer::EnterFolder(argv[2]);
  testing::TViewDeclaration viewDeclaration;
  std::optional<testing::TWaveDeclaration> waveDeclaration;  // the view declaration with the model's type
  if (waves) wave_crash::WireWaveCrashModel(waveDeclaration.emplace());
  if (mixed) mixed_crash::WireMixedModel(viewDeclaration);
  testing::TViewDeclaration& declaration = waves ? *waveDeclaration : viewDeclaration;
  TStartup startup;
  RegisterEngineLibrary(startup);
  view_actions::RegisterViewActions();
  if (mixed) RegisterTransactionActions(EngineActionClassList());
  std::unique_ptr<TTransactionEngine> engine = testing::MakeViewEngine(kind, folder, *declaration.Decl);
  engine->SetJournalReplayer(MakeJournalReplayer());
  if (mixed) mixed_crash::ConfigureMixedTrash(*engine);
  if (chains) engine->JournalPartLimit = kChainPartLimit;
  if (!engine->Start(false, true, true, false)) throw std::runtime_error("the engine did not start");
  const uint32_t first = (lists   ? view_actions::ListSessionOfLastId(engine->GetLastId())
                          : waves ? wave_crash::WaveSessionOfLastId(engine->GetLastId())
                          : mixed ? mixed_crash::MixedSessionOfLastId(engine->GetLastId())
                                  : view_actions::SessionOfLastId(engine->GetLastId())) + 1;
  const long count = std::atol(argv[3]);
  for (uint32_t k = first; k < first + static_cast<uint32_t>(count); ++k) {
    if (lists)
      view_actions::RunListCrashSession(*engine, declaration, k);
    else if (waves)
      wave_crash::RunWaveCrashSession(*engine, *waveDeclaration, k);
    else if (mixed)
      mixed_crash::RunMixedSession(*engine, declaration, k);
    else
      view_actions::RunCrashSession(*engine, declaration, k);
    crash_writer::Say("ok " + std::to_string(engine->GetLastId()));
  }
  engine->ObjService->Stop(TServiceStop::Plain);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool kindFits = argc >= 2 && (std::strcmp(argv[1], "personal") == 0 || std::strcmp(argv[1], "enterprise") == 0);
  const bool recalc = argc == 5 && std::strcmp(argv[4], "recalc") == 0 && kindFits;
  const bool started = argc == 6 && std::strcmp(argv[4], "started") == 0;
  const bool startedMixed = argc == 6 && std::strcmp(argv[4], "started-mixed") == 0;
  const bool model = kindFits && (argc == 4 || (argc == 5 && (std::strcmp(argv[4], "lists") == 0 ||
                                                             std::strcmp(argv[4], "waves") == 0 ||
                                                             std::strcmp(argv[4], "mixed") == 0 ||
                                                             std::strcmp(argv[4], "chains") == 0)));
  return crash_writer::RunWriter(argc, argv, "engine_crash_writer", kUsage, recalc || started || startedMixed || model,
                                 [&]() -> int {
    if (recalc) {
      const std::string folder = crash_writer::EnterFolder(argv[2]);
      RunRecalcWriter(std::strcmp(argv[1], "personal") == 0 ? testing::TServiceKind::Personal
                                                            : testing::TServiceKind::Enterprise,
                      folder, std::atol(argv[3]));
      return 0;
    }
    if (started || startedMixed) {
      crash_writer::EnterFolder(argv[2]);
      return startedMixed ? RunStartedMixedWriter(std::atol(argv[3]), std::atoi(argv[5]))
                          : RunStartedWriter(std::atol(argv[3]), std::atoi(argv[5]));
    }
    return RunModelWriter(argc, argv);
  });
}
