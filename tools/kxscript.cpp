// Runs a script file or a script text and prints the result, or the error with its place in the text
// (script/script_command.h has the command line). Ctrl+C stops the running script.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "script/script_command.h"

#ifdef KX_STATIC_CXX_RUNTIME
#include <typeinfo>

#include "platform/throw_hook.h"

// Linked with the C++ run time's static archive and --wrap=__cxa_throw: every throw of the program,
// the standard library's included, comes here first, so the exception hook (--log) still sees it.
extern "C" [[noreturn]] void __real___cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*));
extern "C" [[noreturn]] void __wrap___cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*)) {
  kx::platform::ObserveThrow(thrown, type, __builtin_return_address(0));
  __real___cxa_throw(thrown, type, destroy);
}
#endif

namespace {
kx::TScriptCancel gCancel;

extern "C" void StopOnInterrupt(int) { gCancel.Request(); }

// The output and the error output as plain streams over their descriptors: the program needs nothing
// else of the standard streams, whose setup is a noticeable part of a short run. What is left in the
// buffer is written when the program ends.
class TDescriptorBuffer final : public std::streambuf {
 public:
  explicit TDescriptorBuffer(int descriptor) : descriptor_(descriptor) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~TDescriptorBuffer() override { Flush(); }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    const char* at = pbase();
    bool written = true;
    while (at < pptr()) {
      const ssize_t count = ::write(descriptor_, at, static_cast<size_t>(pptr() - at));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        written = false;
        break;
      }
      at += count;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return written;
  }
  int descriptor_;
  char buffer_[8192];
};
TDescriptorBuffer gOutBuffer(STDOUT_FILENO);
TDescriptorBuffer gErrorBuffer(STDERR_FILENO);
std::ostream gOut(&gOutBuffer);
std::ostream gError(&gErrorBuffer);

// Scripts make many small values: the first part of the heap is asked for in large pages, so that
// filling it costs one page fault for 2 MB rather than one for each 4 KB (on a virtual machine a fault
// costs as much as hundreds of allocations). The part is reserved at once but takes memory only as
// it is used; the heap is not trimmed below it.
void PreferLargeHeapPages() {
  constexpr size_t kPart = size_t(64) << 20;
  constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPart * 2));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kPart * 2));
  void* block = std::malloc(kPart);
  if (block == nullptr) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kPart) & ~(kLargePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  std::free(block);
}
}  // namespace

int main(int argc, char** argv) {
  PreferLargeHeapPages();
  std::signal(SIGINT, StopOnInterrupt);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  gError.setf(std::ios::unitbuf);  // each message at once, as it is made
  return kx::RunScriptCommand(arguments, gOut, gError, gCancel);
}
