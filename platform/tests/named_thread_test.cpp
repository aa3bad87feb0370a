/*
 * Runs small TNamedThread subclasses whose Execute records what the thread sees of itself, loops
 * until told to end, or throws. The tests read the plain result fields only after WaitFor has
 * returned, so these need no lock.
 */
#include "platform/named_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/codepage.h"

namespace kx::platform {
namespace {

class TProbeThread : public TNamedThread {
 public:
  using TNamedThread::TNamedThread;
  // Waits while the derived part still exists: Execute is virtual and writes seenName, so waiting
  // in the base destructor would be too late.
  ~TProbeThread() override { StopAndWait(); }
  std::string seenName;

 protected:
  void Execute() override { seenName = CurrentThreadName(); }
};

class TWaitingThread : public TNamedThread {
 public:
  TWaitingThread() : TNamedThread("waiter") {}
  ~TWaitingThread() override { StopAndWait(); }
  int loops = 0;

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++loops;
      std::this_thread::yield();
    }
  }
};

class TFailingThread : public TNamedThread {
 protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

TEST(NamedThread, NamesItselfWithTheGivenNameOrItsClassName) {
  TProbeThread given("worker");
  given.Start();
  given.WaitFor();
  EXPECT_EQ(given.seenName, "worker");

  TProbeThread unnamed;
  EXPECT_EQ(unnamed.ThreadName(), "TProbeThread");
  unnamed.Start();
  unnamed.WaitFor();
  EXPECT_EQ(unnamed.seenName, "TProbeThread");
}

TEST(NamedThread, LongAndRussianNamesAreCutAtACharacterBoundary) {
  TProbeThread t(Utf8ToCp1251("Оптимизатор базы данных"));
  t.Start();
  t.WaitFor();
  // Linux keeps at most 15 bytes of a thread name, and each of these letters takes two.
  EXPECT_EQ(t.seenName, "Оптимиз");  // 14 bytes of UTF-8: the 15th would split a letter
}

class TNiceProbe : public TNamedThread {
 public:
  ~TNiceProbe() override { StopAndWait(); }
  // Outside the nice range of -20 to 19, so an Execute that never ran cannot pass for a result.
  int nice = -100;

 protected:
  // On Linux the nice value belongs to the thread, hence the thread id.
  void Execute() override { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }
};

TEST(NamedThread, PriorityBelowNormalAppliesAsTheThreadStarts) {
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  TNiceProbe t;
  EXPECT_TRUE(t.SetPriority(TThreadPriority::Lowest));
  t.Start();
  t.WaitFor();
  // A process started at nice 0 expects 10; one already at 15 expects 15.
  EXPECT_EQ(t.nice, own > 10 ? own : 10);
  EXPECT_EQ(t.Priority(), TThreadPriority::Lowest);
}

TEST(NamedThread, RunsUntilTerminatedAndKeepsAnEscapedException) {
  TWaitingThread w;
  w.Start();
  w.StopAndWait();
  EXPECT_TRUE(w.Finished());

  TFailingThread f;
  f.Start();
  f.WaitFor();
  // Stops the test on null, since rethrowing a null exception pointer is undefined.
  ASSERT_TRUE(f.FatalException());
  EXPECT_THROW(std::rethrow_exception(f.FatalException()), std::runtime_error);
}

}  // namespace
}  // namespace kx::platform
