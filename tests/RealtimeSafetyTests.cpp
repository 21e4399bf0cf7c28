/*
 * Replaces the program's global new and delete with malloc-backed versions that count calls while
 * a flag is up, then runs the audio callback under that flag and expects a count of zero. The
 * replacements serve the whole program they are linked into, so outside a measurement they only
 * allocate and free.
 */
#include "TestSupport.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> countingAllocations { false };
std::atomic<int> allocationCount { 0 };

// Runs inside operator new and delete, so it must not allocate itself, or it would call itself
// without end.
void noteAllocation() noexcept
{
    if (countingAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

void* operator new (std::size_t size)
{
    noteAllocation();
    // malloc may return null for a size of 0, which would be mistaken for exhausted memory, so at
    // least one byte is requested.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new (size, std::nothrow);
}

void operator delete (void* p) noexcept
{
    // Deleting null frees nothing and is not counted. The other delete forms end up here, so each
    // release counts once.
    if (p != nullptr)
        noteAllocation();
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    operator delete (p);
}

// The sized forms are declared by <new> only where the compiler makes sized deallocation the default.
#if ! defined(__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
#endif

void operator delete (void* p, std::size_t) noexcept
{
    operator delete (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    operator delete (p);
}

namespace
{
using namespace testing_support;
namespace params = thornwade::params;

/** Counts heap traffic while the processor runs its audio callback. */
int allocationsDuring (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    // The count is cleared before the flag goes up and read after it comes down, which keeps the
    // MIDI buffer and the test's own work out of it.
    allocationCount = 0;
    countingAllocations = true;
    processor.processBlock (buffer, midi);
    countingAllocations = false;
    return allocationCount.load();
}

// Guards the next test, which a counter that never moved would also pass. The vector object and
// its 16 elements take one allocation each, hence at least 2.
TEST (RealtimeSafety, AllocationCounterSeesHeapTraffic)
{
    allocationCount = 0;
    countingAllocations = true;
    auto vector = std::make_unique<std::vector<int>> (16);
    vector.reset();
    countingAllocations = false;
    EXPECT_GE (allocationCount.load(), 2);
}

TEST (RealtimeSafety, AudioCallbackNeverTouchesTheHeap)
{
    juce::Random random (4242);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto channels : { 1, 2 })
        {
            ThornwadeEffectsAudioProcessor processor;
            ASSERT_TRUE (setChannelLayout (processor, channels));
            processor.prepareToPlay (rate, 4096);

            for (int round = 0; round < 3; ++round)
            {
                for (const auto blockSize : { 1, 31, 32, 70, 512, 4096 })
                {
                    // Every parameter moves between blocks, as host automation would.
                    for (const auto& definition : params::parameterTable())
                    {
                        // Both keep their starting values, so no round runs bypassed. Wrapping the
                        // identifiers in String compares their text, not their addresses.
                        if (juce::String (definition.identifier) == params::id::masterBypass || juce::String (definition.identifier) == params::id::modOn)
                            continue;

                        auto& p = parameter (processor, definition.identifier);
                        p.setValueNotifyingHost (random.nextFloat());
                    }

                    auto buffer = makeSignal (channels, blockSize, rate, 0.8f, blockSize + round);
                    EXPECT_EQ (allocationsDuring (processor, buffer), 0)
                        << "block " << blockSize << " at " << rate << " Hz, " << channels << " channel(s)";
                }
            }
        }
    }
}
} // namespace
