#include "platform/throw_hook.h"

#include <dlfcn.h>

#include <atomic>

namespace kx::platform {

namespace {
// constinit: a throw during static initialisation of another unit finds a valid (empty) observer.
constinit std::atomic<ThrowObserver> gObserver{nullptr};
}  // namespace

void SetThrowObserver(ThrowObserver observer) { gObserver.store(observer, std::memory_order_release); }
ThrowObserver GetThrowObserver() { return gObserver.load(std::memory_order_acquire); }

}  // namespace kx::platform

namespace {
using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

CxaThrow RealCxaThrow() {
  static const CxaThrow real = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}
}  // namespace

// The C++ run time's throw entry. Every "throw expression" of the program and of the shared libraries
// it loads comes here (the program exports it, so it takes precedence), and is passed on to the real
// one found next in the lookup order.
extern "C" [[noreturn]] void __cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*)) {
  if (const auto observer = kx::platform::GetThrowObserver()) {
    try {
      observer(thrown, type, __builtin_return_address(0));
    } catch (...) {
      // An observer's own failure must not replace the exception being thrown.
    }
  }
  RealCxaThrow()(thrown, type, destroy);
  __builtin_unreachable();
}
