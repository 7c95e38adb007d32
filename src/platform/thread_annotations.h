// Clang's thread-safety annotations: which lock guards which state, and
// which functions need, take or must not hold a lock. Clang checks them with
// -Wthread-safety (KFX_THREAD_SAFETY, a build of its own); under other
// compilers (GCC, MinGW) they are empty.
#pragma once

#if defined(__clang__)
#define KFX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KFX_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(x) KFX_THREAD_ANNOTATION(capability(x))
// A type whose objects hold a lock for their lifetime (MutexLock).
#define SCOPED_CAPABILITY KFX_THREAD_ANNOTATION(scoped_lockable)
// Data read or written only with the lock held.
#define GUARDED_BY(x) KFX_THREAD_ANNOTATION(guarded_by(x))
// Data a pointer points at, read or written only with the lock held.
#define PT_GUARDED_BY(x) KFX_THREAD_ANNOTATION(pt_guarded_by(x))
// Locks taken before (after) this one, where both are held.
#define ACQUIRED_BEFORE(...) KFX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KFX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller holds the lock on entry and on return.
#define REQUIRES(...) KFX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock: the function takes it.
#define EXCLUDES(...) KFX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes (lets go of) the lock and returns holding (not holding) it.
#define ACQUIRE(...) KFX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KFX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the lock when it returns `ret`.
#define TRY_ACQUIRE(...) KFX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function checks at run time that the lock is held.
#define ASSERT_CAPABILITY(x) KFX_THREAD_ANNOTATION(assert_capability(x))
// The function returns the lock named.
#define RETURN_CAPABILITY(x) KFX_THREAD_ANNOTATION(lock_returned(x))
// The analysis cannot follow this function's locking; its comment says why.
#define NO_THREAD_SAFETY_ANALYSIS KFX_THREAD_ANNOTATION(no_thread_safety_analysis)
