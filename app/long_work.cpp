#include "app/long_work.h"

#include <thread>

#include "app/user_notices.h"
#include "platform/ui/application.h"

namespace kx {

class TLongWork::TSink : public IProgressSink {
 public:
  TSink(TLongWork& owner, bool letMessagesRun) : owner_(owner), letMessagesRun_(letMessagesRun) {}
  void Step() override {
    owner_.steps_.fetch_add(1, std::memory_order_relaxed);
    if (letMessagesRun_) platform::Application->ProcessMessages();
  }
  bool Cancelled() override { return owner_.cancelled_.load(std::memory_order_relaxed); }

 private:
  TLongWork& owner_;
  bool letMessagesRun_;
};

void TLongWork::Run(const TWork& work) {
  platform::TApplication* app = platform::Application;
  std::exception_ptr error;
  if (app && options_.RunOn == TLongWorkOptions::TRunOn::WorkerThread) {
    TSink sink(*this, false);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      try {
        work(sink);
      } catch (...) {
        error = std::current_exception();
      }
      done.store(true, std::memory_order_release);
      app->QueueCall([] {});  // wakes the loop below
    });
    // The window thread's loop goes on: paints, input and timers run while the work does.
    try {
      while (!done.load(std::memory_order_acquire)) app->HandleMessage();
    } catch (...) {
      Cancel();  // a handler's error leaves the loop: the work is asked to stop and waited for
      worker.join();
      throw;
    }
    worker.join();
  } else {
    TSink sink(*this, app != nullptr);
    try {
      work(sink);
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (!error) return;
  if (options_.OnError == TLongWorkOptions::TOnError::ShowBoxAndRaise) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      ShowErrorBox(e);
    } catch (...) {
      // Not one of ours: nothing to show; it goes on to the caller below.
    }
  }
  std::rethrow_exception(error);
}

void RunLongWork(const TLongWork::TWork& work, TLongWorkOptions options) { TLongWork(options).Run(work); }

}  // namespace kx
