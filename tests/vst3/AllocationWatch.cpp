#include "AllocationWatch.h"

#if defined(__linux__) && ! defined(THORNWADE_GUARD_NO_ALLOCATION_WATCH)

// The test program's own allocation and locking functions, which every library in the process
// (the plug-in included) reaches through the dynamic linker: see AllocationWatch.list, which
// exports them. They count, then hand over to the C library. The dynamic loader itself allocates
// through them, so they stay minimal: no allocation, no lock and no symbol lookup of their own
// on the allocation path; thread-local plain integers and atomics only.

 #include <atomic>
 #include <cerrno>
 #include <dlfcn.h>
 #include <new>
 #include <pthread.h>
 #include <stdlib.h>
 #include <unistd.h>

// glibc exports its allocator under these names as well, so forwarding needs no dlsym, which may
// itself allocate and would then come back into malloc.
extern "C"
{
    void* __libc_malloc (size_t) noexcept;
    void* __libc_calloc (size_t, size_t) noexcept;
    void* __libc_realloc (void*, size_t) noexcept;
    // Alignment comes first, then size. Both are size_t, so swapped arguments would compile
    // without a word.
    void* __libc_memalign (size_t, size_t) noexcept;
    void __libc_free (void*) noexcept;
}

namespace
{
// Plain thread-local integers in the program itself live in its static TLS block: reading them
// never calls into the loader, which matters inside malloc.
thread_local bool counting = false;
// Kept per thread, so what other threads do during a measurement does not blur it and the
// increments need no atomics.
thread_local std::uint64_t countedAllocations = 0;
thread_local std::uint64_t countedFrees = 0;
thread_local std::uint64_t countedLocks = 0;

// Shared by all threads, unlike the counters, because the largest request may come from a thread
// other than the one that asked for the recording.
std::atomic<bool> recordingLargest { false };
std::atomic<std::size_t> largestRequest { 0 };

// Runs before the allocation is tried, so a request that then fails is counted too.
inline void noteAllocation (std::size_t size) noexcept
{
    if (counting)
        ++countedAllocations;

    if (recordingLargest.load (std::memory_order_relaxed))
    {
        auto seen = largestRequest.load (std::memory_order_relaxed);

        // A failed exchange reloads seen, so the loop ends once this size is stored or another
        // thread has stored one at least as large. With seen 100 and size 300, a rival store of
        // 500 makes the exchange fail, seen becomes 500 and 500 stays.
        while (size > seen && ! largestRequest.compare_exchange_weak (seen, size, std::memory_order_relaxed))
        {
        }
    }
}

inline void noteFree (const void* block) noexcept
{
    // Freeing null does nothing, so it is not counted as a free.
    if (counting && block != nullptr)
        ++countedFrees;
}

inline void noteLock() noexcept
{
    // Counts attempts: a try-lock that fails or a timed lock that runs out adds one as well.
    if (counting)
        ++countedLocks;
}

inline std::size_t product (std::size_t a, std::size_t b) noexcept
{
    std::size_t result = 0;
    // A product that does not fit becomes the largest size_t instead of wrapping. With 64 bits,
    // 2^63 elements of 2 bytes would wrap to 0 and hide the huge request from the recording.
    return __builtin_mul_overflow (a, b, &result) ? ~std::size_t {} : result;
}

void* allocateOrThrow (std::size_t size)
{
    // Outside the loop, so retries after a new-handler still make one allocation.
    noteAllocation (size);

    for (;;)
    {
        // malloc may answer a size of 0 with null, which would look like failure here; operator
        // new has to return a real pointer, so one byte is asked for.
        if (auto* block = __libc_malloc (size == 0 ? 1 : size))
            return block;

        // A handler that returns is taken to have released some memory, so the loop tries again;
        // it may also throw to end it.
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAlignedOrThrow (std::size_t size, std::size_t alignment)
{
    noteAllocation (size);

    for (;;)
    {
        // Small alignments are raised to that of a pointer: on a 64-bit system 4 becomes 8.
        if (auto* block = __libc_memalign (alignment < sizeof (void*) ? sizeof (void*) : alignment, size == 0 ? 1 : size))
            return block;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

//==============================================================================
template <typename Function>
Function nextDefinition (const char* name) noexcept
{
    // RTLD_NEXT starts the search after this program, so it finds the C library's function. An
    // ordinary lookup would find the replacement below, which would then call itself without end.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using MutexFunction = int (*) (pthread_mutex_t*);
using TimedMutexFunction = int (*) (pthread_mutex_t*, const struct timespec*);
using RwLockFunction = int (*) (pthread_rwlock_t*);
using TimedRwLockFunction = int (*) (pthread_rwlock_t*, const struct timespec*);

struct LockFunctions
{
    MutexFunction mutexLock = nullptr, mutexTryLock = nullptr;
    TimedMutexFunction mutexTimedLock = nullptr;
    RwLockFunction readLock = nullptr, writeLock = nullptr, tryReadLock = nullptr, tryWriteLock = nullptr;
    TimedRwLockFunction timedReadLock = nullptr, timedWriteLock = nullptr;
    std::atomic<bool> resolved { false };

    void resolve() noexcept
    {
        mutexLock = nextDefinition<MutexFunction> ("pthread_mutex_lock");
        mutexTryLock = nextDefinition<MutexFunction> ("pthread_mutex_trylock");
        mutexTimedLock = nextDefinition<TimedMutexFunction> ("pthread_mutex_timedlock");
        readLock = nextDefinition<RwLockFunction> ("pthread_rwlock_rdlock");
        writeLock = nextDefinition<RwLockFunction> ("pthread_rwlock_wrlock");
        tryReadLock = nextDefinition<RwLockFunction> ("pthread_rwlock_tryrdlock");
        tryWriteLock = nextDefinition<RwLockFunction> ("pthread_rwlock_trywrlock");
        timedReadLock = nextDefinition<TimedRwLockFunction> ("pthread_rwlock_timedrdlock");
        timedWriteLock = nextDefinition<TimedRwLockFunction> ("pthread_rwlock_timedwrlock");
        // Stored last, with release order, to pair with the acquire load in locks(): a thread that
        // sees true also sees the pointers written above.
        resolved.store (true, std::memory_order_release);
    }
};

// Initialised with constants, so before any constructor runs it already holds null pointers and an
// unset flag, and an early lock is sent to resolve().
LockFunctions lockFunctions;

// Looked up before main, while the program still runs on one thread; a lock taken by an earlier
// constructor looks them up on the spot.
__attribute__ ((constructor (101))) void resolveLockFunctions()
{
    // Priority 101 is the earliest that GCC leaves to programs, ahead of constructors without a
    // priority.
    lockFunctions.resolve();
}

inline const LockFunctions& locks() noexcept
{
    if (! lockFunctions.resolved.load (std::memory_order_acquire))
        lockFunctions.resolve();

    return lockFunctions;
}
} // namespace

//==============================================================================
extern "C"
{
    void* malloc (size_t size) noexcept
    {
        noteAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        // The product serves the recording only. The C library gets both factors and makes its own
        // overflow check.
        noteAllocation (product (count, size));
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size) noexcept
    {
        // Counts as one allocation whether the block grows, shrinks or moves, and never as a free,
        // so allocations and frees need not balance.
        noteAllocation (size);
        return __libc_realloc (block, size);
    }

    void free (void* block) noexcept
    {
        noteFree (block);
        __libc_free (block);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        // POSIX wants a power of two no smaller than a pointer. On 64 bits 4 is too small, and 24
        // fails because 24 & 23 is 16, while 32 & 31 is 0. A refused call is not counted, and the
        // error is returned rather than put in errno.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        noteAllocation (size);
        auto* block = __libc_memalign (alignment, size);

        if (block == nullptr)
            return ENOMEM;

        *result = block;
        return 0;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        return locks().mutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        noteLock();
        return locks().mutexTryLock (mutex);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until) noexcept
    {
        noteLock();
        return locks().mutexTimedLock (mutex, until);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return locks().readLock (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return locks().writeLock (lock);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return locks().tryReadLock (lock);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* lock) noexcept
    {
        noteLock();
        return locks().tryWriteLock (lock);
    }

    int pthread_rwlock_timedrdlock (pthread_rwlock_t* lock, const struct timespec* until) noexcept
    {
        noteLock();
        return locks().timedReadLock (lock, until);
    }

    int pthread_rwlock_timedwrlock (pthread_rwlock_t* lock, const struct timespec* until) noexcept
    {
        noteLock();
        return locks().timedWriteLock (lock, until);
    }
}

// The operators call the C library directly instead of the malloc above, which would count the
// same request twice.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, (std::size_t) alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, (std::size_t) alignment); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Goes through the throwing form to keep its new-handler loop. Whatever is thrown must stop
    // here, since an exception leaving a noexcept function ends the program.
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, (std::size_t) alignment); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, (std::size_t) alignment); } catch (...) { return nullptr; }
}

// glibc's free takes blocks from malloc and memalign alike, so the forms below can ignore size and
// alignment.
void operator delete (void* block) noexcept { noteFree (block); __libc_free (block); }
void operator delete[] (void* block) noexcept { noteFree (block); __libc_free (block); }
void operator delete (void* block, std::size_t) noexcept { noteFree (block); __libc_free (block); }
void operator delete[] (void* block, std::size_t) noexcept { noteFree (block); __libc_free (block); }
void operator delete (void* block, std::align_val_t) noexcept { noteFree (block); __libc_free (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { noteFree (block); __libc_free (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { noteFree (block); __libc_free (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { noteFree (block); __libc_free (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept { noteFree (block); __libc_free (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { noteFree (block); __libc_free (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept { noteFree (block); __libc_free (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { noteFree (block); __libc_free (block); }

//==============================================================================
namespace guardhost::watch
{
bool available() noexcept { return true; }

void startCounting() noexcept
{
    // A second start without a stop throws away what was counted so far.
    countedAllocations = countedFrees = countedLocks = 0;
    counting = true;
}

Tally stopCounting() noexcept
{
    // The counters keep their values until the next start, so stopping twice gives the same tally.
    counting = false;
    Tally tally;
    tally.allocations = countedAllocations;
    tally.frees = countedFrees;
    tally.locks = countedLocks;
    return tally;
}

// The old state is saved before it is cleared, so a nested pause, or one outside any counting,
// puts back what it found. It has to end on the thread that began it.
ScopedPause::ScopedPause() noexcept : wasCounting (counting) { counting = false; }
ScopedPause::~ScopedPause() { counting = wasCounting; }

void startRecordingLargest() noexcept
{
    // Cleared before recording is switched on, so that no request noted from then on is wiped.
    largestRequest.store (0);
    recordingLargest.store (true);
}

std::size_t stopRecordingLargest() noexcept
{
    recordingLargest.store (false);
    return largestRequest.load();
}
} // namespace guardhost::watch

#else

namespace guardhost::watch
{
// Lets callers tell a real count of 0 from a build that cannot count, where a test for no
// allocations would pass without proving anything.
bool available() noexcept { return false; }
void startCounting() noexcept {}
Tally stopCounting() noexcept { return {}; }
ScopedPause::ScopedPause() noexcept : wasCounting (false) {}
ScopedPause::~ScopedPause() {}
void startRecordingLargest() noexcept {}
std::size_t stopRecordingLargest() noexcept { return 0; }
} // namespace guardhost::watch

#endif
