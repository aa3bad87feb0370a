// Frames read by the socket client from outside bytes (one end of a socket pair carries the input, then
// its end), twice: with the largest frame of the wire and with the smaller limit of a server's
// connection before its login. Every cell handed on is exactly the next whole frame of the input,
// keep-alives skipped; the reader stops with no cell at the first header that is no cell header or
// over the limit, or at a frame cut short, and is then disconnected. Sizes announced far beyond the
// input cost only what arrives: the frames are charged to a budget of twice the input and the first
// block, which never refuses a frame and is all given back at the end.
#include <cstdint>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"
#include "platform/tests/loopback_peer.h"
#include "scenario/serv_core_transport.h"
#include "scenario/socket_client.h"

using namespace kx;

namespace {

void ReadFrames(const uint8_t* data, size_t size, uint32_t maxFrame) {
  int mine = -1, theirs = -1;
  KX_FUZZ_CHECK(testing::MakeSocketPair(mine, theirs));
  testing::LoopbackConnection peer(theirs);
  auto write = [&] {
    peer.Send(fuzz::Bytes(data, size));
    ::shutdown(peer.Fd(), SHUT_WR);
  };
  // Small inputs fit the socket buffer; larger ones are written while the client reads.
  std::thread writer;
  if (size <= 64 * 1024)
    write();
  else
    writer = std::thread(write);

  TFrameBudget budget(2 * size + kFrameFirstChunk + 4);
  {
    TTransportClient client;
    client.Attach(mine);
    client.SetFrameLimits(maxFrame, &budget);
    size_t at = 0;
    for (;;) {
      TCellPtr cell(client.ReceiveCell());
      // Where the input says the next cell is: keep-alives skipped, then one whole cell.
      while (at + 4 <= size && DecodeFixed32(data + at) == 0) at += 4;
      const bool headerWhole = at + 4 <= size;
      const uint32_t cellSize = headerWhole ? CellSizeOfHeader(DecodeFixed32(data + at)) : 0;
      const bool frameWhole = headerWhole && cellSize >= 4 && cellSize <= maxFrame && at + cellSize <= size;
      if (!frameWhole) {
        KX_FUZZ_CHECK(cell == nullptr);
        KX_FUZZ_CHECK(!client.IsConnected());
        break;
      }
      KX_FUZZ_CHECK(cell != nullptr);
      KX_FUZZ_CHECK(fuzz::CellBytes(cell.get()) == fuzz::Bytes(data + at, cellSize));
      KX_FUZZ_CHECK(budget.InUse() == cellSize);
      at += cellSize;
    }
    if (writer.joinable()) writer.join();
  }
  KX_FUZZ_CHECK(budget.InUse() == 0);
  KX_FUZZ_CHECK(budget.Peak() <= 2 * size + kFrameFirstChunk + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadFrames(data, size, kMaxCellSize);
  ReadFrames(data, size, kFrameLimitBeforeLogin);
  return 0;
}
