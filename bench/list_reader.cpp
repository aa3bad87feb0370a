// Reading 200 values of 200 objects, as an object map of 200 elements reads them, over the selector's
// stored model (scenario/tests/rvs_model.h) with 200 extra clients, each task the client's name:
//   - BM_DirectSelection200Local / BM_DirectSelection200Tcp: one direct-selection request of 200 tasks
//     (dataparts/list_reader.h), served in this process (the client core transport in local mode), or by
//     the test peer (tools/kxtestserver --ds-store) over loopback TCP;
//   - BM_Command22Reads200Local / BM_Command22Reads200Tcp: the same 200 names as 200 single value reads
//     of a client data source (data-source command 22), the yardstick in the same run.
// Wall-clock time: the round trips are the point.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dataparts/list_reader.h"
#include "engine/tests/engine_equalities.h"
#include "foundation/class_registry.h"
#include "objmodel/om_entities.h"
#include "platform/clock.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "scenario/cl_data_source.h"
#include "scenario/core_transport.h"
#include "scenario/om_value.h"
#include "scenario/sc_seance.h"
#include "scenario/srv_data_source.h"
#include "scenario/tests/rvs_model.h"
#include "scenario/tests/test_server.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

using namespace kx;

namespace {

// The ids run from 2000 to 2199; client 2000 + k is named "Client k".
constexpr uint32_t kFirstReadClient = 2000, kReadClients = 200;

// Run on both the peer's store and the in-process model, so the local and TCP variants ask for the
// same ids and find the same names. All the clients are made within a single Modify call.
void AddReadClients(kx::testing::TRvsModel& model) {
  model.Modify([&] {
    for (uint32_t k = 0; k < kReadClients; ++k) {
      std::unique_ptr<TStructValEx> client = kx::testing::TRvsModel::New(model.d.Client, kFirstReadClient + k);
      kx::testing::TRvsModel::SetText(*client, kx::testing::kClientName, "Client " + std::to_string(k));
    }
  });
}

// State shared by the four benchmarks: the stored clients, the class registrations, the fixed
// clock and the headless application. The registrations come before the in-process model, and the
// worlds below borrow that model's engine and declaration.
struct TReadProcess {
  platform::TFixedClock clock{{2026, 12, 15, 10, 0, 0}};
  kx::testing::TempFolder peerStore;
  std::unique_ptr<kx::testing::TRvsModel> model;
  TReadProcess() {
    {
      // This model lives only for the block: it fills the peer's folder and is destroyed before
      // the in-process model is made and before a test server is started on that folder.
      kx::testing::TRvsModel made(platform::Utf8ToCp1251(peerStore.Path().string()), true);
      AddReadClients(made);
    }
    RegisterAtomCellClasses();
    RegisterOMAddrClasses();
    RegisterOMValueClass();
    if (!GlobalClassListStarted()) StartGlobalClassList();
    RegisterDataSourceClasses();
    // Registered only when the name is not there yet, as with the global class list above.
    if (!ReaderTaskClasses().FindClassOrNil("TSingleReaderTask")) ReaderTaskClasses().Register<TSingleReaderTask>();
    model = std::make_unique<kx::testing::TRvsModel>();
    AddReadClients(*model);
    platform::SetClock(&clock);
    GetOMGlobal().Init(1);
    platform::InitHeadlessApplication(200, 200);
    kx::testing::BindEngineEqualities();
  }
  // Undoes the last setup steps in reverse. The body runs before the members are destroyed, so the
  // model still exists here, and the clock pointer is cleared before the clock it points to goes
  // away.
  ~TReadProcess() {
    platform::DestroyApplication();
    GetOMGlobal().Done();
    platform::SetClock(nullptr);
  }
};

// Built on the first call and kept until the process exits, so repeated runs of a benchmark reuse
// the stored clients.
TReadProcess& ReadProcess() {
  static TReadProcess process;
  return process;
}

// The client side: a data source of the clients' class for command 22, and the request of 200 tasks.
struct TReadClientSide {
  std::unique_ptr<TDSClGroup> group;
  TClDataSource* clients = nullptr;
  // Only a reference: the transport has to outlive this object, which is why both worlds reset
  // their side first.
  TCustomTransport& transport;
  int32_t clientIDT;

  TReadClientSide(TCustomTransport& t, const kx::testing::TRvsDeclaration& d) : transport(t), clientIDT(d.Client->IDT) {
    group = std::make_unique<TDSClGroup>(nullptr);
    group->SetTransport(&transport);
    clients = group->CreateClientDataSource();
    clients->SetClassAddr(std::make_unique<TOMTypeAddr>(d.Client->IDT));
  }
  ~TReadClientSide() { group.reset(); }

  // One request of 200 tasks; the number of names answered.
  int32_t ReadAllAtOnce() {
    // Each task pairs one object id with the same one-step path to the name. The request built
    // from all of them goes out in a single call, and ApplyResults spreads the reply back over the
    // tasks, which are then checked one by one.
    TListDataReader reader(true);
    const uint32_t ids[] = {static_cast<uint32_t>(kx::testing::kClientName)};
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateFromIds(ids, {});
    for (uint32_t k = 0; k < kReadClients; ++k)
      reader.AddTask(new TSingleReaderTask(TAtomDataAddr::CreateForObject(kFirstReadClient + k).get(), path.get(), 0));
    transport.Call(TDirectSelectionPlugin::StaticClass().Name(), kDirectSelectionRead, {TMakerValue(reader.BuildRequest())});
    // The results are in cell 1 of the reply, where the local handler puts them.
    reader.ApplyResults(transport.GetReply().FindCell(1));
    int32_t answered = 0;
    // Tasks are numbered from 1, so the last index is GetCount() itself.
    for (int32_t i = 1; i <= reader.GetCount(); ++i)
      if (static_cast<TSingleReaderTask*>(reader.GetTask(i))->Result()) ++answered;
    return answered;
  }
  // 200 reads of command 22; the number of names answered.
  int32_t ReadOneByOne() {
    const TOMAttrAddr name(clientIDT, kx::testing::kClientName, 0);
    int32_t answered = 0;
    for (uint32_t k = 0; k < kReadClients; ++k) {
      std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(kFirstReadClient + k);
      // Counts only reads that gave a value, so the total can be compared with that of
      // ReadAllAtOnce.
      if (clients->ComputeValue(name, 0, object.get())) ++answered;
    }
    return answered;
  }
};

// Client and server halves joined by one transport in local mode: the server group takes it for
// data-source commands, and a handler registered under the plugin's class name serves direct
// selection from the same session.
struct TReadLocal {
  TSCSeance seance;
  TClientCoreTransport transport{nullptr};
  std::unique_ptr<TDSSrvGroup> server;
  std::unique_ptr<TReadClientSide> side;
  explicit TReadLocal(TReadProcess& p) : seance(*p.model->engine, 0) {
    transport.SetLocal(true);
    server = std::make_unique<TDSSrvGroup>(nullptr);
    server->SetSeance(&seance);
    server->SetTransport(&transport);
    transport.RegisterHandler(TDirectSelectionPlugin::StaticClass().Name(), [this](int32_t, TObjMaker& request, TObjMaker* reply) {
      PCell results = ServeReaderRequest(seance, request.FindCell(1));
      // The handler has to dispose of the results cell: it goes into the reply, or is freed when
      // the caller wants no reply.
      if (reply) reply->SetCell(1, results); else FreeCell(results);
    });
    side = std::make_unique<TReadClientSide>(transport, p.model->d);
  }
  ~TReadLocal() {
    side.reset();
    server.reset();
  }
};

// When the server does not start or the connection fails, side stays null, and RunReads reports
// that instead of timing anything.
struct TReadTcp {
  std::unique_ptr<test::TTestServer> server;
  TClientCoreTransport transport{nullptr};
  std::unique_ptr<TReadClientSide> side;
  explicit TReadTcp(TReadProcess& p) {
    server = std::make_unique<test::TTestServer>("endpoints",
                                                 std::vector<std::string>{"--ds-store", p.peerStore.Path().string()});
    if (!server->Started()) return;
    transport.Connect(server->Address());
    if (transport.IsConnected()) side = std::make_unique<TReadClientSide>(transport, p.model->d);
  }
  // The client side goes first because it uses the transport; the connection is then closed before
  // the server is stopped.
  ~TReadTcp() {
    side.reset();
    transport.Disconnect();
    if (server && server->Running()) server->Stop();
  }
};

// World picks the transport and AtOnce the way of reading. The world is built before the timed
// loop, so starting a server or connecting is not measured.
template <class World, bool AtOnce>
void RunReads(benchmark::State& state) {
  World world(ReadProcess());
  if (!world.side) {
    state.SkipWithError("no client side");
    return;
  }
  for (auto _ : state) {
    const int32_t answered = AtOnce ? world.side->ReadAllAtOnce() : world.side->ReadOneByOne();
    // A pass counts only if all 200 names came back; otherwise a failed read could look like a
    // fast one.
    if (answered != static_cast<int32_t>(kReadClients)) state.SkipWithError("not every name was answered");
  }
  // Items are values, not requests: ten passes give 2000 items in either way of reading, so the
  // rates compare directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * kReadClients);
}

void BM_DirectSelection200Local(benchmark::State& state) { RunReads<TReadLocal, true>(state); }
void BM_Command22Reads200Local(benchmark::State& state) { RunReads<TReadLocal, false>(state); }
void BM_DirectSelection200Tcp(benchmark::State& state) { RunReads<TReadTcp, true>(state); }
void BM_Command22Reads200Tcp(benchmark::State& state) { RunReads<TReadTcp, false>(state); }

// Real time is needed because waiting for the peer uses no CPU time in this process; the local
// variants use it too, so that all four figures are comparable.
BENCHMARK(BM_DirectSelection200Local)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Command22Reads200Local)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectSelection200Tcp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Command22Reads200Tcp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
