// The core transport's speed.
//  - Calls over loopback TCP to the test peer's "Echo" endpoint (tools/kxtestserver in a second
//    process), small and 8 MiB, against the peer's plain frame echo of the same message bytes in the
//    same run (BM_PlainFrameEcho): the difference is the transport's own cost (records, checks, the
//    receive thread's hand-over, the peer's dispatch).
//    An 8 MiB call allocates several whole blocks at each end (the request built and compacted, the
//    frame read, the reply copied and compacted); where the allocator hands fresh pages back to the
//    system, their page faults dominate (run with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:
//    glibc.malloc.trim_threshold=1073741824 to see the copying alone).
//  - Calls in local mode (in-process dispatch through the message record).
//  - A distributed record's batch (command 2) of 10,000 fields built and applied by a twin, against a
//    memcpy of the batch message's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/obj_container.h"
#include "platform/ui/headless.h"
#include "scenario/core_transport.h"
#include "scenario/distributed_maker.h"
#include "scenario/tests/test_server.h"

using namespace kx;

namespace {

constexpr int64_t kSmall = 64;
// The largest payload whose request and answer still fit in one cell of 8 MiB.
constexpr int64_t kLarge = kMaxCellSize - 256;

// The payload: one STR cell of the given total size.
PCell Payload(int64_t totalSize) { return MakeStrCell(std::string(static_cast<size_t>(totalSize - 5), 'x')); }

// The request of Call("Echo", 0, {payload}) as the transport sends it (call id 1).
TCellPtr EchoRequest(int64_t payloadSize) {
  TObjMaker message;
  message.SetStr(kMsgReceiver, "Echo");
  message.SetInt(kMsgCommand, 0);
  message.Enter(kMsgParams);
  message.SetCell(1, Payload(payloadSize));
  message.Leave();
  message.SetCardinal(kMsgCallId, 1);
  message.SetBool(kMsgAnswer, false);
  return TCellPtr(message.ExtractObject(true));
}

// A headless application for the transports' posted messages, for one benchmark run.
struct TApplicationScope {
  TApplicationScope() { platform::InitHeadlessApplication(100, 100); }
  ~TApplicationScope() { platform::DestroyApplication(); }
};

void BM_CoreTransportEchoCall(benchmark::State& state) {
  TApplicationScope application;
  test::TTestServer server;
  if (!server.Started()) {
    state.SkipWithError("kxtestserver did not start");
    return;
  }
  TClientCoreTransport transport(nullptr);
  transport.Connect(server.Address());
  for (auto _ : state) {
    transport.Call("Echo", 0, {Payload(state.range(0))});
    benchmark::DoNotOptimize(transport.GetReply().GetCell(1));
  }
  transport.Disconnect();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// The same message bytes through the peer's plain frame echo: no records, no dispatch.
void BM_PlainFrameEcho(benchmark::State& state) {
  test::TTestServer server("frame-echo");
  if (!server.Started()) {
    state.SkipWithError("kxtestserver did not start");
    return;
  }
  TTransportClient client;
  client.Connect(server.Address());
  client.SetNoDelay(true);
  TCellPtr hello(MakeStrCell("client"));
  client.SendCell(hello.get());
  const TCellPtr request = EchoRequest(state.range(0));
  for (auto _ : state) {
    client.SendCell(request.get());
    TCellPtr back(client.ReceiveCell());
    benchmark::DoNotOptimize(back.get());
  }
  client.Disconnect();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// In-process calls: the request record, its dispatch to the handler and the answer record.
void BM_LocalModeCall(benchmark::State& state) {
  TApplicationScope application;
  TClientCoreTransport transport(nullptr);
  transport.SetLocal(true);
  transport.RegisterHandler("Srv", [](int32_t, TObjMaker& request, TObjMaker* reply) {
    reply->SetInt(1, request.GetInt(1) + 1);
  });
  int32_t n = 0;
  for (auto _ : state) {
    transport.Call("Srv", 1, {n});
    n = transport.GetReply().GetInt(1);
  }
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations());
}

// A transport that keeps the last cell sent (a post of the distributed record).
class TCaptureTransport : public TCustomTransport {
 public:
  TCaptureTransport() : TCustomTransport(nullptr) {}
  ~TCaptureTransport() override {
    if (Last) FreeObject(Last);
  }
  void SendCell(PCell& cell, uint32_t) override {
    if (Last) FreeObject(Last);
    Last = cell;
    cell = nullptr;
  }
  PCell Last = nullptr;
};

constexpr uint32_t kBatchFields = 10000;

// Builds the batch (10,000 fields changed in one update, posted as one command 2) and has the twin
// apply it.
void BM_DistributedBatchBuildAndApply(benchmark::State& state) {
  TCaptureTransport sender, receiver;
  int64_t bytes = 0;
  int32_t round = 0;
  for (auto _ : state) {
    TDistributedMaker record, twin;
    record.SetTransport(&sender);
    record.SetRemoteName("Twin");
    twin.SetTransport(&receiver);
    twin.SetLocalName("Twin");
    ++round;
    record.BeginUpdate();
    for (uint32_t f = 1; f <= kBatchFields; ++f) record.SetInt(f, static_cast<int32_t>(f) + round);
    record.EndUpdate();
    bytes = GetCellSize(sender.Last);
    PCell message = sender.Last;
    sender.Last = nullptr;
    receiver.Dispatch(message);
    benchmark::DoNotOptimize(twin.GetInt(kBatchFields));
  }
  state.SetItemsProcessed(state.iterations() * kBatchFields);
  state.counters["message_bytes"] = static_cast<double>(bytes);
}

// The reference: copying the same batch message's bytes.
void BM_DistributedBatchMemcpy(benchmark::State& state) {
  TCaptureTransport sender;
  TDistributedMaker record;
  record.SetTransport(&sender);
  record.SetRemoteName("Twin");
  record.BeginUpdate();
  for (uint32_t f = 1; f <= kBatchFields; ++f) record.SetInt(f, static_cast<int32_t>(f));
  record.EndUpdate();
  const size_t size = GetCellSize(sender.Last);
  std::vector<char> target(size);
  for (auto _ : state) {
    std::memcpy(target.data(), sender.Last, size);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatchFields);
  state.counters["message_bytes"] = static_cast<double>(size);
}

}  // namespace

// The 8 MiB round trips run long enough for the allocator to settle: the first ones pay for fresh pages.
BENCHMARK(BM_CoreTransportEchoCall)->Arg(kSmall)->UseRealTime();
BENCHMARK(BM_CoreTransportEchoCall)->Arg(kLarge)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainFrameEcho)->Arg(kSmall)->UseRealTime();
BENCHMARK(BM_PlainFrameEcho)->Arg(kLarge)->UseRealTime()->MinTime(3);
BENCHMARK(BM_LocalModeCall);
BENCHMARK(BM_DistributedBatchBuildAndApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistributedBatchMemcpy)->Unit(benchmark::kMicrosecond);
