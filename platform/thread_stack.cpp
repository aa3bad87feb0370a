#include "platform/thread_stack.h"

#include <pthread.h>

namespace kx::platform {

bool CurrentThreadStack(uintptr_t& low, size_t& size) {
  low = 0;
  size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* address = nullptr;
  size_t bytes = 0;
  const bool known = pthread_attr_getstack(&attributes, &address, &bytes) == 0 && address != nullptr && bytes > 0;
  pthread_attr_destroy(&attributes);
  if (!known) return false;
  low = reinterpret_cast<uintptr_t>(address);
  size = bytes;
  return true;
}

}  // namespace kx::platform
