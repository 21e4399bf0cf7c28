// What the plug-in asks of the system on the audio thread: no allocation once it runs, and no
// lock while nothing changes. A host's audio thread must never wait on the memory manager or on
// a lock another thread may hold.

#include "AllocationWatch.h"
#include "HostTestSupport.h"

#if defined(__linux__)

 #include <algorithm>
 #include <cmath>
 #include <cstdio>
 #include <cstring>
 #include <thread>
 #include <tuple>

namespace guardhost
{
namespace
{
constexpr int blockLength = 256;
constexpr int blocks = 50;
constexpr const char* modeNames[] { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" };

using Run = std::tuple<int, int, double>; // mode index, channels, sample rate

struct Totals
{
    watch::Tally first, later;
    std::uint64_t mostLocksInABlock = 0;
};

/** The normalised value a parameter gets in a block of the automated run: switches toggle every
    few blocks (the power switch and the bypass at their own pace), everything else moves. */
double automatedValue (const vst::ParameterInfo& info, int parameterIndex, int block, vst::ParamID power)
{
    if ((info.flags & vst::ParameterInfo::kIsBypass) != 0)
        return (double) ((block / 4) % 2);

    if (info.id == power)
        return (double) (1 - (block / 6) % 2);

    if (info.stepCount == 1)
        return (double) ((block / 3) % 2);

    const auto x = 0.6180339887 * (block + 1) * (parameterIndex + 1) + 0.1 * parameterIndex;
    const auto position = x - (double) (long long) x;

    if (info.stepCount > 1)
        return std::round (position * info.stepCount) / info.stepCount;

    return position;
}

/** Processes the run's blocks on a thread of their own, counting around each process call only.
    Everything the thread uses is made before it starts. */
Totals runOnAudioThread (Plugin& plugin, int mode, int channels, double sampleRate, bool automated)
{
    const auto modeId = plugin.parameterId (titles::mode);
    const auto power = plugin.parameterId (titles::power);
    const auto modeValue = choiceValue (plugin, modeId, mode);

    const auto input = testSignal (channels, blockLength * blocks, 11);
    Audio in ((std::size_t) channels, std::vector<float> (blockLength)), out = in;
    std::vector<float*> inPointers, outPointers;

    for (int ch = 0; ch < channels; ++ch)
    {
        inPointers.push_back (in[(std::size_t) ch].data());
        outPointers.push_back (out[(std::size_t) ch].data());
    }

    auto changes = sb::owned (new ParameterChanges());
    auto outputChanges = sb::owned (new ParameterChanges());
    std::vector<watch::Tally> tallies (blocks);

    Transport transport;
    transport.sampleRate = sampleRate;
    transport.playing = true;

    const auto& parameters = plugin.parameters();

    std::thread audioThread ([&] {
        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy (in[(std::size_t) ch].data(), input[(std::size_t) ch].data() + block * blockLength, sizeof (float) * blockLength);

            changes->clear();
            outputChanges->clear();

            if (block == 0)
                changes->add (modeId, 0, modeValue);

            if (automated)
            {
                for (std::size_t i = 0; i < parameters.size(); ++i)
                {
                    const auto& info = parameters[i];

                    // A program change loads a whole preset: that is no automation.
                    if ((info.flags & vst::ParameterInfo::kIsProgramChange) != 0 || info.id == modeId)
                        continue;

                    const auto offset = (sb::int32) ((block * 37 + (int) i * 11) % blockLength);
                    changes->add (info.id, offset, automatedValue (info, (int) i, block, power));
                }
            }

            Block hostBlock (inPointers.data(), outPointers.data(), channels, blockLength,
                             transport.at ((std::int64_t) block * blockLength), changes);
            hostBlock.data.outputParameterChanges = outputChanges;

            watch::startCounting();
            plugin.process (hostBlock.data);
            tallies[(std::size_t) block] = watch::stopCounting();
        }
    });

    audioThread.join();

    Totals totals;
    totals.first = tallies.front();

    for (std::size_t block = 1; block < tallies.size(); ++block)
    {
        totals.later.allocations += tallies[block].allocations;
        totals.later.frees += tallies[block].frees;
        totals.later.locks += tallies[block].locks;
        totals.mostLocksInABlock = std::max (totals.mostLocksInABlock, tallies[block].locks);
    }

    return totals;
}

std::string runName (const Run& run)
{
    const auto [mode, channels, sampleRate] = run;
    return std::string (modeNames[mode]) + (channels == 1 ? "_Mono_" : "_Stereo_") + std::to_string ((int) sampleRate) + "Hz";
}

class AudioThread : public Hosted<testing::TestWithParam<Run>>
{
protected:
    void SetUp() override
    {
        if (! watch::available())
            GTEST_SKIP() << "this build does not count allocations and locks";
    }

    Totals runFor (bool automated)
    {
        const auto [mode, channels, sampleRate] = GetParam();

        auto plugin = makePlugin();

        if (plugin == nullptr)
            return {};

        ProcessingSetup setup;
        setup.sampleRate = sampleRate;
        setup.maxBlock = blockLength;
        setup.channels = channels;
        setup.askForArrangement = channels != 2;

        if (! plugin->start (setup))
        {
            ADD_FAILURE() << plugin->error();
            return {};
        }

        const auto totals = runOnAudioThread (*plugin, mode, channels, sampleRate, automated);

        std::printf ("[ counted  ] %s %s: block 1: %llu allocations, %llu frees, %llu locks; blocks 2-%d: %llu allocations, "
                     "%llu frees, %llu locks (most in one block %llu)\n",
                     runName (GetParam()).c_str(), automated ? "automated" : "steady", (unsigned long long) totals.first.allocations,
                     (unsigned long long) totals.first.frees, (unsigned long long) totals.first.locks, blocks,
                     (unsigned long long) totals.later.allocations, (unsigned long long) totals.later.frees,
                     (unsigned long long) totals.later.locks, (unsigned long long) totals.mostLocksInABlock);
        return totals;
    }
};

// A host automating every parameter in every block, the power switch and the bypass included:
// once the first block is done the plug-in allocates nothing. (The locks it takes are printed:
// the framework's parameter listeners take some of their own.)
TEST_P (AudioThread, AutomatedBlocksAllocateNothingAfterTheFirst)
{
    const auto totals = runFor (true);
    EXPECT_EQ (0u, totals.later.allocations + totals.later.frees)
        << totals.later.allocations << " allocations and " << totals.later.frees << " frees after the first block";
}

// A host playing with nothing changing: after the first block no allocation and no lock at all.
TEST_P (AudioThread, SteadyBlocksNeitherAllocateNorLock)
{
    const auto totals = runFor (false);
    EXPECT_EQ (0u, totals.later.allocations + totals.later.frees)
        << totals.later.allocations << " allocations and " << totals.later.frees << " frees after the first block";
    EXPECT_EQ (0u, totals.later.locks) << totals.later.locks << " locks after the first block";
}

INSTANTIATE_TEST_SUITE_P (Runs, AudioThread,
                          testing::Combine (testing::Range (0, 7), testing::Values (1, 2), testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const testing::TestParamInfo<Run>& info) { return runName (info.param); });
} // namespace
} // namespace guardhost

#endif
