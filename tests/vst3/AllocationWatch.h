#pragma once

#include <cstddef>
#include <cstdint>

namespace guardhost::watch
{
/** Whether this build counts allocations and locks at all: the test program replaces the
    allocation and locking functions on Linux only. Elsewhere every count reads 0. */
bool available() noexcept;

struct Tally
{
    std::uint64_t allocations = 0; // malloc, calloc, realloc, the aligned forms, operator new
    std::uint64_t frees = 0;       // free, operator delete
    std::uint64_t locks = 0;       // pthread mutex locks and try-locks, read-write lock acquisitions
};

/** Counts, from now on, what the calling thread asks for. */
void startCounting() noexcept;
/** Stops counting on the calling thread and gives what was counted since startCounting. */
Tally stopCounting() noexcept;

/** Leaves out what the calling thread does inside the scope: the host's own code that the plug-in
    calls back into is not the plug-in's doing. */
class ScopedPause
{
public:
    ScopedPause() noexcept;
    ~ScopedPause();
    ScopedPause (const ScopedPause&) = delete;
    ScopedPause& operator= (const ScopedPause&) = delete;

private:
    bool wasCounting;
};

/** Records the largest single allocation any thread asks for while recording is on. */
void startRecordingLargest() noexcept;
std::size_t stopRecordingLargest() noexcept;
} // namespace guardhost::watch
