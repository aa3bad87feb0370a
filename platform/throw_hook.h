#pragma once
// Sees every C++ exception at the moment it is thrown, anywhere in the process (our code, the standard
// library, other libraries), whether or not it is caught later. The process's throw entry of the C++
// run time is wrapped: the observer is told first, then the exception goes on as usual. A rethrow
// ("throw;") is not a new exception and is not seen again.
// The observer runs on the throwing thread, before any handler; it must not let exceptions escape
// (they are swallowed) and should not block for long.
#include <typeinfo>

namespace kx::platform {

// thrown: the exception object; type: its dynamic type; address: the code address that threw.
using ThrowObserver = void (*)(void* thrown, const std::type_info* type, void* address);

// Installs the observer (nullptr removes it). Safe to call from any thread; a throw that races with
// the change sees the old or the new observer.
void SetThrowObserver(ThrowObserver observer);
ThrowObserver GetThrowObserver();

// Tells the observer, if any, of a throw (what the throw entry does first). A program that links the
// C++ run time statically has no later entry to stand in front of: it is linked with
// --wrap=__cxa_throw and its __wrap___cxa_throw calls this, then __real___cxa_throw. Always inlined:
// the entry adds no frame of its own, and a report skips a fixed number of frames to reach the thrower.
[[gnu::always_inline]] inline void ObserveThrow(void* thrown, const std::type_info* type, void* address) {
  if (const auto observer = GetThrowObserver()) {
    try {
      observer(thrown, type, address);
    } catch (...) {
      // An observer's own failure must not replace the exception being thrown.
    }
  }
}

// The thrown object seen as T when a `catch (T&)` would take it (nullptr otherwise), for observers.
template <class T>
T* ThrownAs(void* thrown, const std::type_info* type) {
  void* p = thrown;
  if (type != nullptr && typeid(T).__do_catch(type, &p, 1)) return static_cast<T*>(p);
  return nullptr;
}

}  // namespace kx::platform
