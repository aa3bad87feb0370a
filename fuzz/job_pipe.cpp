// The job manager's reply reader over outside bytes. The input is what the job manager program writes
// on the reply pipe; a stand-in channel hands it to a real TLongJobMan (announcing job "J1"), and ends
// the pipe when the reader waits for bytes that never come. The reader must stop by itself (logging
// why), never hang, and leave the job in the state the replies it could read put it in: replies are
// read in order until the first that is not a whole message.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

namespace {

std::mutex gLock;
std::condition_variable gSignal;
bool gReaderStopped = false;

const TLogSinkEntries kSink{
    [](int32_t, const char*, const char*) -> int32_t { return 1; },
    [](const char* channel, int32_t, const char*) {
      if (std::strcmp(channel, "JobManager") != 0) return;
      std::lock_guard lock(gLock);
      gReaderStopped = true;
      gSignal.notify_all();
    },
    [] {}};

class TFeedChannel : public TJobManChannel {
 public:
  TFeedChannel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t Write(const void*, int64_t count) override { return count; }
  // What remains; once the same remainder was answered twice without a read in between, the peer is
  // taken as gone (-1), as the reader would see a closed pipe's error.
  int64_t Available() override {
    const int64_t left = static_cast<int64_t>(size_ - pos_);
    if (left == lastAnswer_ && ++stalls_ >= 2) return -1;
    lastAnswer_ = left;
    return left;
  }
  int64_t Read(void* out, int64_t count) override {
    const size_t n = std::min(static_cast<size_t>(std::max<int64_t>(count, 0)), size_ - pos_);
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    stalls_ = 0;
    lastAnswer_ = -2;
    return static_cast<int64_t>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int64_t lastAnswer_ = -2;
  int stalls_ = 0;
};

// The job's state after the replies, worked out from the documented message rules.
struct TExpected {
  bool Paused = false;
  bool Cancelled = false;
};

TExpected Expect(const uint8_t* data, size_t size) {
  TExpected e;
  size_t pos = 0;
  while (size - pos >= 4) {
    uint32_t word;
    std::memcpy(&word, data + pos, 4);
    const uint32_t n = CellSizeOfHeader(word);
    if (n < 12 || n > kMaxCellSize || n > size - pos) break;
    TCellPtr cell(CreateCell(CellTypeOfHeader(word), data + pos + 4, n - 4));
    pos += n;
    try {
      CheckObjectBlock(cell.get(), n);
      TObjMaker message(cell.get(), false);
      const int32_t code = message.GetInt(1);
      message.Enter(2);
      if (code != jcJobState) continue;
      if (message.GetStr(1) != "J1") continue;
      const int32_t state = message.GetInt(2);
      if (state == 0) e.Paused = true;
      else if (state == 1) e.Paused = false;
      else if (state == 2) e.Cancelled = true;
    } catch (const EKxException&) {
      break;
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    DoneSysLogUnit();
    SetLogSink(&kSink);
    InitSysLog(sloOption1 | sloOption2);
    return true;
  }();
  (void)ready;
  {
    std::lock_guard lock(gLock);
    gReaderStopped = false;
  }
  const TExpected expected = Expect(data, size);
  bool paused, cancelled;
  {
    TLongJobMan manager([data, size] { return std::make_unique<TFeedChannel>(data, size); });
    manager.PollInterval = std::chrono::milliseconds(1);
    TLongJob job(&manager, "J1", "caption", 1, 0, 10);
    KX_FUZZ_CHECK(manager.State() == TLongJobMan::jsRunning);
    {
      std::unique_lock lock(gLock);
      const bool stopped = gSignal.wait_for(lock, std::chrono::seconds(10), [] { return gReaderStopped; });
      KX_FUZZ_CHECK(stopped);  // a reader still waiting here hangs on its input
    }
    paused = job.Paused;
    cancelled = job.Cancelled;
  }
  KX_FUZZ_CHECK(paused == expected.Paused);
  KX_FUZZ_CHECK(cancelled == expected.Cancelled);
  return 0;
}
