// Clang's thread-safety attributes, so a lock is stated where the state it guards is declared
// and clang's -Wthread-safety (the thread-check build) checks every use. Empty under GCC,
// which has no such analysis. Used with platform::Mutex (platform/mutex.h).
#pragma once

#if defined(__clang__)
#define TAVOLN_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TAVOLN_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(x) TAVOLN_THREAD_ATTRIBUTE(capability(x))

// An object that takes a lock when made and lets it go when destroyed.
#define SCOPED_CAPABILITY TAVOLN_THREAD_ATTRIBUTE(scoped_lockable)

// The member is read and written only while the lock is held.
#define GUARDED_BY(x) TAVOLN_THREAD_ATTRIBUTE(guarded_by(x))

// What the pointer points to is used only while the lock is held (the pointer itself is not).
#define PT_GUARDED_BY(x) TAVOLN_THREAD_ATTRIBUTE(pt_guarded_by(x))

// Lock order: this lock is taken before (after) the named ones.
#define ACQUIRED_BEFORE(...) TAVOLN_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TAVOLN_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))

// The caller holds the lock for the whole call.
#define EXCLUSIVE_LOCKS_REQUIRED(...) TAVOLN_THREAD_ATTRIBUTE(exclusive_locks_required(__VA_ARGS__))

// The caller must not hold the lock: the function takes it itself.
#define LOCKS_EXCLUDED(...) TAVOLN_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

// The function takes (lets go of) the lock and returns with it held (not held).
#define EXCLUSIVE_LOCK_FUNCTION(...) TAVOLN_THREAD_ATTRIBUTE(exclusive_lock_function(__VA_ARGS__))
#define UNLOCK_FUNCTION(...) TAVOLN_THREAD_ATTRIBUTE(unlock_function(__VA_ARGS__))
#define EXCLUSIVE_TRYLOCK_FUNCTION(...) \
  TAVOLN_THREAD_ATTRIBUTE(exclusive_trylock_function(__VA_ARGS__))

// The function returns the lock named (an accessor of a lock held elsewhere).
#define LOCK_RETURNED(x) TAVOLN_THREAD_ATTRIBUTE(lock_returned(x))

// The function checks at run time that the lock is held; after it, the analysis takes it so.
#define ASSERT_EXCLUSIVE_LOCK(...) TAVOLN_THREAD_ATTRIBUTE(assert_exclusive_lock(__VA_ARGS__))

// Turns the analysis off for one function: for the few places whose locking it cannot follow
// (a lock held by an object moved between scopes), each with a comment saying why.
#define NO_THREAD_SAFETY_ANALYSIS TAVOLN_THREAD_ATTRIBUTE(no_thread_safety_analysis)
