// The job manager's reply reader over outside bytes. The input is what the job manager program writes
// on the reply pipe before it ends; a stand-in channel hands it to a real TLongJobMan (announcing job
// "J1") and then ends the pipe. The reader must stop by itself (logging why), never hang, and leave the
// job in the state the replies it could read put it in: whole messages are read in order until the
// first that is not one (a bad size, a damaged block, the pipe ending inside it); a message of the
// wrong shape (a code, job id or state of another cell type) is passed over and reading goes on.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "foundation/job_manager.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_order.h"

using namespace kx;

namespace {

std::mutex gLock;
std::condition_variable gSignal;
bool gReaderStopped = false;

// Only the line that ends the reader counts; a passed-over reply logs a line of its own.
bool EndsTheReader(const char* line) {
  const std::string_view text(line);
  return text.find("Чтение ответов менеджера работ прекращено"_cp) != std::string_view::npos ||
         text.find("Менеджер работ закрыл канал ответов"_cp) != std::string_view::npos;
}

const TLogSinkEntries kSink{
    [](int32_t, const char*, const char*) -> int32_t { return 1; },
    [](const char* channel, int32_t, const char* line) {
      if (std::strcmp(channel, "JobManager") != 0 || !EndsTheReader(line)) return;
      std::lock_guard lock(gLock);
      gReaderStopped = true;
      gSignal.notify_all();
    },
    [] {}};

// The reply pipe holding the input; once it is read the pipe ends.
class TFeedChannel : public TJobManChannel {
 public:
  TFeedChannel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t Write(const void*, int64_t count) override { return count; }
  int WaitReadable(int) override { return 1; }  // bytes wait, or the end does
  int64_t Read(void* out, int64_t count) override {
    const size_t n = std::min(static_cast<size_t>(std::max<int64_t>(count, 0)), size_ - pos_);
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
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
    const uint32_t word = DecodeFixed32(data + pos);
    const uint32_t n = CellSizeOfHeader(word);
    if (n < 12 || n > kMaxCellSize || n > size - pos) break;
    TCellPtr cell(CreateCell(CellTypeOfHeader(word), data + pos + 4, n - 4));
    pos += n;
    try {
      CheckObjectBlock(cell.get(), n);
    } catch (const EKxException&) {
      break;
    }
    try {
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
      continue;  // the wrong shape: passed over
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
