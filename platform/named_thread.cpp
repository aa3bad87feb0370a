/*
 * Runs Execute on its own thread, after giving that thread its name and priority. Start clears the
 * flags and launches Run, which records the kernel thread id, keeps an escaping exception in
 * fatal_ and sets finished_ last. Priority may be set before or during the run, because the wish
 * and the thread id are both stored in atomics.
 */
#include "platform/named_thread.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/codepage.h"

namespace kx::platform {

TNamedThread::~TNamedThread() { StopAndWait(); }

void TNamedThread::Start() {
  // A thread that has finished but was not joined is still joinable, so Start does nothing until
  // WaitFor has joined it.
  if (thread_.joinable()) return;
  terminated_.store(false);
  finished_.store(false);
  thread_ = std::thread([this] { Run(); });
}

void TNamedThread::WaitFor() {
  // A thread cannot join itself, so a call from inside Execute returns at once.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string TNamedThread::ThreadName() const {
  if (!name_.empty()) return name_;
  int status = 0;
  const char* mangled = typeid(*this).name();
  // The demangled name is allocated with malloc, hence free as the deleter. Cutting after the last
  // "::" turns "kx::platform::TNamedThread" into "TNamedThread".
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  std::string n = status == 0 && demangled ? demangled.get() : mangled;
  const auto colon = n.rfind("::");
  if (colon != std::string::npos) n.erase(0, colon + 2);
  return n;
}

namespace {

int NiceOf(TThreadPriority p) {
  switch (p) {
    case TThreadPriority::Idle: return 19;
    case TThreadPriority::Lowest: return 10;
    case TThreadPriority::Lower: return 5;
    case TThreadPriority::Normal: return 0;
    case TThreadPriority::Higher: return -5;
    case TThreadPriority::Highest: return -10;
    case TThreadPriority::TimeCritical: return -20;
  }
  return 0;
}

// A priority below normal never raises a thread that already runs lower (a program started with nice 19
// keeps its background threads at 19, also where the process could raise them).
bool ApplyNice(int tid, TThreadPriority p) {
  int nice = NiceOf(p);
  if (nice > 0) {
    // getpriority can return -1 as a valid nice value, so only errno tells an error apart.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0 && now > nice) nice = now;
  }
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

}  // namespace

bool TNamedThread::SetPriority(TThreadPriority priority) {
  // Stored before tid_ is read, while Run stores tid_ before reading priority_: whichever side
  // comes second sees the other's value, so a change made during start-up is not lost.
  priority_.store(priority);
  const int tid = tid_.load();
  return tid == 0 || Finished() || ApplyNice(tid, priority);
}

void TNamedThread::Run() {
  NameCurrentThread(ThreadName());
  const int tid = static_cast<int>(syscall(SYS_gettid));
  tid_.store(tid);
  if (priority_.load() != TThreadPriority::Normal) ApplyNice(tid, priority_.load());
  try {
    Execute();
  } catch (...) {
    // An exception leaving a std::thread function would end the process.
    fatal_ = std::current_exception();
  }
  // The release order makes fatal_ visible to a thread that reads the flag with acquire.
  finished_.store(true, std::memory_order_release);
}

void TNamedThread::NameCurrentThread(std::string_view cp1251Name) {
  const std::string utf8 = Cp1251ToUtf8(cp1251Name);
  // The kernel keeps 15 bytes; cut at a character boundary.
  std::size_t n = utf8.size() < 15 ? utf8.size() : 15;
  while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  // Ten Cyrillic letters take 20 bytes; byte 15 is the second half of a letter, so n drops to 14
  // and seven whole letters remain.
  pthread_setname_np(pthread_self(), utf8.substr(0, n).c_str());
}

std::string TNamedThread::CurrentThreadName() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

}  // namespace kx::platform
