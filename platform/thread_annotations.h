#pragma once
// Annotations for clang's thread-safety analysis: which lock guards which data, and which functions
// need a lock held or take it. Clang builds check them (-Wthread-safety, cmake/ThreadSafety.cmake);
// under other compilers they expand to nothing.
//
//   class TFoo {
//     TMutex lock_;
//     int count_ GUARDED_BY(lock_);           // read or written only with lock_ held
//     void Bump() REQUIRES(lock_);            // callers hold lock_
//     void Add() EXCLUDES(lock_);             // takes lock_ itself
//   };
//
// The lock classes (platform/mutex.h, platform/critical_section.h) carry CAPABILITY, their scoped
// holders SCOPED_CAPABILITY.
#if defined(__clang__)
#define KX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KX_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KX_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) KX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) KX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) KX_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) KX_THREAD_ANNOTATION(lock_returned(x))
// For the rare function whose locking the analysis cannot follow; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS KX_THREAD_ANNOTATION(no_thread_safety_analysis)
