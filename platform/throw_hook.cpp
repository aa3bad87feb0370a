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
// one found next in the lookup order. Weak: a program linked with the C++ run time's static archive
// takes the archive's entry instead and wraps it at link time (see ObserveThrow). Strong in the
// sanitizer trees, whose run time defines the entry before our archives are read (platform/CMakeLists.txt).
#ifdef KX_STRONG_THROW_ENTRY
#define KX_THROW_ENTRY_WEAK
#else
#define KX_THROW_ENTRY_WEAK __attribute__((weak))
#endif
extern "C" [[noreturn]] KX_THROW_ENTRY_WEAK void __cxa_throw(void* thrown, std::type_info* type,
                                                            void (*destroy)(void*)) {
  kx::platform::ObserveThrow(thrown, type, __builtin_return_address(0));
  RealCxaThrow()(thrown, type, destroy);
  __builtin_unreachable();
}
