// Annotations for clang's thread-safety analysis (-Wthread-safety), and a
// mutex that carries them.
//
// A field that a lock guards says so with GUARDED_BY(lock); a function that
// must be called with a lock held says REQUIRES(lock); a function that takes
// or lets go of one says ACQUIRE / RELEASE (TRY_ACQUIRE when it may fail).
// clang then checks every access at compile time (scripts/check-thread-safety
// builds the copy engine that way). Other compilers see nothing.
#pragma once

#include <mutex>

#if defined(__clang__)
#define TALVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TALVANE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TALVANE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TALVANE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TALVANE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TALVANE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TALVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TALVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TALVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TALVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) TALVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TALVANE_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TALVANE_THREAD_ANNOTATION(no_thread_safety_analysis)

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") AnnotatedMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds an AnnotatedMutex for its lifetime (std::lock_guard, annotated).
class SCOPED_CAPABILITY AnnotatedLock {
 public:
  explicit AnnotatedLock(AnnotatedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~AnnotatedLock() RELEASE() { mutex_.unlock(); }
  AnnotatedLock(const AnnotatedLock&) = delete;
  AnnotatedLock& operator=(const AnnotatedLock&) = delete;

 private:
  AnnotatedMutex& mutex_;
};
