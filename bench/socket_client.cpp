// Round trips of cells through the socket client over loopback TCP: the client sends a cell, an echo
// peer (a second client on the accepted connection, in its own thread) receives it and sends it back,
// and the client receives it. The reference is the same echo done with plain send/recv of the bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include <netinet/tcp.h>

#include "platform/tests/loopback_peer.h"
#include "scenario/socket_client.h"

using namespace kx;

namespace {

TCellPtr SampleCell(int64_t totalSize) {
  std::string payload(static_cast<size_t>(totalSize - 4), 'x');
  return TCellPtr(CreateCell(CELL_OBJECT, payload.data(), payload.size()));
}

void BM_TransportClientRoundTrip(benchmark::State& state) {
  testing::LoopbackListener listener;
  TTransportClient client;
  client.SetPort(listener.Port());
  client.Connect("127.0.0.1");
  client.SetNoDelay(true);
  TTransportClient echo;
  echo.Attach(listener.Accept().Release());
  std::thread peer([&] {
    echo.SetNoDelay(true);
    for (;;) {
      TCellPtr cell(echo.ReceiveCell());
      if (!cell) break;
      echo.SendCell(cell.get());
    }
  });
  TCellPtr cell = SampleCell(state.range(0));
  for (auto _ : state) {
    client.SendCell(cell.get());
    TCellPtr back(client.ReceiveCell());
    benchmark::DoNotOptimize(back.get());
  }
  client.Disconnect();
  peer.join();
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// The same echo with plain send and recv of the cell's bytes: the cost of the loopback itself.
void BM_RawSocketRoundTrip(benchmark::State& state) {
  testing::LoopbackListener listener;
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(listener.Port()));
  if (::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  testing::LoopbackConnection mine(client);
  testing::LoopbackConnection theirs = listener.Accept();
  const int one = 1;
  ::setsockopt(mine.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(theirs.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const size_t size = static_cast<size_t>(state.range(0));
  std::thread peer([&] {
    for (;;) {
      const std::string got = theirs.Read(size, 60000);
      if (got.size() != size || !theirs.Send(got)) break;
    }
  });
  const std::string bytes(size, 'x');
  for (auto _ : state) {
    mine.Send(bytes);
    std::string back = mine.Read(size);
    benchmark::DoNotOptimize(back.data());
  }
  ::shutdown(mine.Fd(), SHUT_RDWR);
  peer.join();
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

}  // namespace

BENCHMARK(BM_TransportClientRoundTrip)->Arg(16)->Arg(1024)->Arg(64 * 1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_RawSocketRoundTrip)->Arg(16)->Arg(1024)->Arg(64 * 1024)->Arg(1 << 20)->UseRealTime();
