#include "platform/thread_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdint>

namespace kx::platform {
namespace {

struct TStack {
  uintptr_t Low = 0;
  size_t Size = 0;
};

// What the system's thread attributes tell of the calling thread's stack.
TStack SystemStack() {
  TStack stack;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return stack;
  void* address = nullptr;
  pthread_attr_getstack(&attributes, &address, &stack.Size);
  pthread_attr_destroy(&attributes);
  stack.Low = reinterpret_cast<uintptr_t>(address);
  return stack;
}

bool Contains(const TStack& stack, uintptr_t address) { return address >= stack.Low && address < stack.Low + stack.Size; }

// The main thread's stack, however it is measured, is what the system's thread attributes tell.
TEST(ThreadStack, MainThreadAsTheSystemTells) {
  TStack ours;
  ASSERT_TRUE(CurrentThreadStack(ours.Low, ours.Size));
  const TStack system = SystemStack();
  ASSERT_GT(system.Size, 0u);
  EXPECT_EQ(ours.Low, system.Low);
  EXPECT_EQ(ours.Size, system.Size);
  EXPECT_TRUE(Contains(ours, reinterpret_cast<uintptr_t>(__builtin_frame_address(0))));
}

// Any other thread gets exactly what the system tells, its own small stack.
TEST(ThreadStack, WorkerThreadIsItsOwn) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  struct TSeen {
    bool Known = false;
    TStack Ours, System;
    uintptr_t Here = 0;
  } seen;
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  auto& out = *static_cast<TSeen*>(argument);
                  out.Known = CurrentThreadStack(out.Ours.Low, out.Ours.Size);
                  out.System = SystemStack();
                  out.Here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
                  return nullptr;
                },
                &seen),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  ASSERT_TRUE(seen.Known);
  EXPECT_EQ(seen.Ours.Low, seen.System.Low);
  EXPECT_EQ(seen.Ours.Size, seen.System.Size);
  EXPECT_TRUE(Contains(seen.Ours, seen.Here));
}

}  // namespace
}  // namespace kx::platform
