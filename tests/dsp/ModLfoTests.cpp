#include "dsp/DspMath.h"
#include "dsp/ModLfo.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t seed = 5369127u;

ModLfo makeLfo (double rateHz, float shape, float drift, uint32_t lfoSeed = seed)
{
    ModLfo lfo;
    lfo.prepare (sampleRate, lfoSeed);
    lfo.setParameters (rateHz, shape, drift);
    lfo.reset (0.0);
    return lfo;
}

/** The values the random shape reaches at the end of each cycle after `makeLfo`: the
    generator's sequence, less the two values drawn by the reset inside `prepare`. */
std::vector<double> cycleEndValues (uint32_t state, int count)
{
    dspmath::nextRandom (state);
    dspmath::nextRandom (state);

    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back (dspmath::nextRandom (state));
    return values;
}
} // namespace

TEST (ModLfo, SineShapeFollowsNegativeCosineFromMinusOneAfterReset)
{
    auto lfo = makeLfo (1.0, 0.5f, 0.0f);

    for (int n = 1; n <= 5 * (int) sampleRate; ++n)
    {
        const auto expected = -std::cos (2.0 * dsptest::pi * n / sampleRate);
        const auto [primary, secondary] = lfo.tick (0.0);
        ASSERT_NEAR (primary, expected, 1e-9) << "sample " << n;
        ASSERT_EQ (secondary, primary);
    }
}

TEST (ModLfo, RoundedTrianglePeaksFollowTheRate)
{
    struct Case
    {
        double rateHz, expectedPeak, tolerance;
    };

    for (const auto& c : { Case { 0.1, 0.97, 0.01 }, Case { 0.5, 0.93, 0.01 }, Case { 2.0, 0.93, 0.01 }, Case { 20.0, 0.93, 0.01 } })
    {
        SCOPED_TRACE (c.rateHz);
        auto lfo = makeLfo (c.rateHz, 0.0f, 0.0f);

        // Let the rate glide in and the rounding settle before measuring one whole cycle.
        const auto settle = (int) (sampleRate * std::max (1.0, 1.0 / c.rateHz));
        for (int n = 0; n < settle; ++n)
            lfo.tick (0.0);

        double highest = -2, lowest = 2;
        for (int n = 0; n < (int) (sampleRate / c.rateHz) + 1; ++n)
        {
            const auto value = lfo.tick (0.0).first;
            highest = std::max (highest, value);
            lowest = std::min (lowest, value);
        }

        EXPECT_NEAR (highest, c.expectedPeak, c.tolerance);
        EXPECT_NEAR (lowest, -c.expectedPeak, c.tolerance);
    }
}

TEST (ModLfo, SettingsAreClamped)
{
    struct Case
    {
        double rate;
        float shape, drift;
        double expectedRate;
        float expectedShape, expectedDrift;
    };

    for (const auto& c : { Case { 25.0, 0.3f, 0.4f, 20.0, 0.3f, 0.4f }, Case { 0.001, -1.0f, 2.0f, 0.01, 0.0f, 1.0f },
                           Case { -3.0, 1.5f, -0.5f, 0.01, 1.0f, 0.0f }, Case { 7.0, 1.0f, 0.0f, 7.0, 1.0f, 0.0f } })
    {
        ModLfo lfo;
        lfo.prepare (sampleRate, seed);
        lfo.setParameters (c.rate, c.shape, c.drift);
        EXPECT_EQ (lfo.getRateTarget(), c.expectedRate);
        EXPECT_EQ (lfo.getShapeTarget(), c.expectedShape);
        EXPECT_EQ (lfo.getDriftDepth(), c.expectedDrift);
    }
}

TEST (ModLfo, RateAndShapeGlideInsteadOfJumping)
{
    auto lfo = makeLfo (1.0, 0.0f, 0.0f);
    lfo.setParameters (5.0, 1.0f, 0.0f);

    lfo.tick (0.0);
    EXPECT_NEAR (lfo.getRateCurrent(), 1.002, 1e-12);

    // About 42 ms time constant at 48 kHz: 2000 samples cover 63 % of the change.
    for (int n = 1; n < 2000; ++n)
        lfo.tick (0.0);
    EXPECT_NEAR (lfo.getRateCurrent(), 1.0 + 4.0 * (1.0 - std::exp (-1.0)), 4.0 * 0.002);

    // The shape has its own 50 ms glide.
    EXPECT_NEAR (lfo.getShapeCurrent(), 1.0 - std::exp (-2000.0 / 2400.0), 1e-3);
}

TEST (ModLfo, ResetKeepsTheRateAndTakesTheShape)
{
    auto lfo = makeLfo (1.0, 0.0f, 0.0f);
    lfo.setParameters (8.0, 0.7f, 0.0f);
    for (int n = 0; n < 100; ++n)
        lfo.tick (0.0);

    const auto rate = lfo.getRateCurrent();
    lfo.reset (1.25);
    EXPECT_EQ (lfo.getPhase(), 0.25);
    EXPECT_EQ (lfo.getRateCurrent(), rate);
    EXPECT_EQ (lfo.getShapeCurrent(), (double) 0.7f);
}

TEST (ModLfo, NudgeAimsAtAShareOfThePhaseError)
{
    struct Case
    {
        double targetOffset, expectedCorrection;
    };

    for (const auto& c : { Case { 0.0, 0.0 }, Case { 0.5, -0.15 }, Case { 0.2, 0.06 }, Case { -0.1, -0.03 }, Case { 0.9, -0.03 } })
    {
        SCOPED_TRACE (c.targetOffset);
        auto free = makeLfo (2.0, 0.5f, 1.0f);
        auto nudged = makeLfo (2.0, 0.5f, 1.0f);
        for (int n = 0; n < 1000; ++n)
        {
            free.tick (0.0);
            nudged.tick (0.0);
        }

        nudged.nudgeToPhase (nudged.getPhase() + c.targetOffset);
        EXPECT_NEAR (nudged.getSyncCorrection(), c.expectedCorrection, 1e-12);

        // 0.15 % of what is left per sample: about 54 % within 512 samples.
        for (int n = 0; n < 512; ++n)
        {
            const auto a = free.tick (0.0).first;
            const auto b = nudged.tick (0.0).first;
            if (c.expectedCorrection == 0.0)
            {
                ASSERT_EQ (a, b);
            }
        }

        const auto moved = dspmath::wrapPhase (nudged.getPhase() - free.getPhase());
        EXPECT_NEAR (moved, c.expectedCorrection * (1.0 - std::pow (1.0 - 0.0015, 512.0)), 1e-9);
    }
}

TEST (ModLfo, SecondaryOutputReadsAheadByTheOffset)
{
    constexpr int quarterCycle = 12000; // at 1 Hz

    for (const auto shape : { 0.0f, 0.5f, 0.8f, 1.0f })
    {
        SCOPED_TRACE (shape);
        auto lfo = makeLfo (1.0, shape, 0.0f);

        std::vector<double> primary, secondary;
        for (int n = 0; n < 5 * (int) sampleRate; ++n)
        {
            const auto [a, b] = lfo.tick (0.25);
            primary.push_back (a);
            secondary.push_back (b);
        }

        // After the corner rounding has settled, the secondary output is the primary one a
        // quarter cycle later, across cycle ends too.
        double largestError = 0;
        for (size_t n = 2 * (size_t) sampleRate; n + quarterCycle < primary.size(); ++n)
            largestError = std::max (largestError, std::abs (secondary[n] - primary[n + quarterCycle]));
        EXPECT_LT (largestError, 1e-6);
    }
}

TEST (ModLfo, RandomShapeReachesTheNextGeneratorValueAtEveryCycleEnd)
{
    constexpr uint32_t otherSeed = 5377046u;
    auto lfo = makeLfo (4.0, 1.0f, 0.0f);
    auto other = makeLfo (4.0, 1.0f, 0.0f, otherSeed);

    // The drift draws from the same generator every 0.7 s, so between two cycle ends one value
    // of the sequence may go to the drift instead.
    struct Follower
    {
        std::vector<double> sequence;
        size_t next = 0;

        bool reached (double value)
        {
            for (size_t skip = 0; skip < 2; ++skip)
            {
                if (std::abs (value - sequence[next + skip]) < 1e-6)
                {
                    next += skip + 1;
                    return true;
                }
            }
            return false;
        }
    };

    Follower follower { cycleEndValues (seed, 80) };
    Follower otherFollower { cycleEndValues (otherSeed, 80) };

    // The rate is still gliding from 1 Hz: follow the cycles by the phase wraps.
    double previousPhase = 0, lastValue = 0, lastOther = 0;
    for (int cycle = 0; cycle < 30;)
    {
        const auto value = lfo.tick (0.0).first;
        const auto otherValue = other.tick (0.0).first;
        if (lfo.getPhase() < previousPhase)
        {
            // Just before the wrap the curve stands on the value the cycle aimed at.
            ASSERT_TRUE (follower.reached (lastValue)) << "cycle " << cycle;
            ASSERT_TRUE (otherFollower.reached (lastOther)) << "cycle " << cycle;
            EXPECT_GT (std::abs (lastValue - lastOther), 1e-3) << "the two oscillators met at cycle " << cycle;
            ++cycle;
        }
        previousPhase = lfo.getPhase();
        lastValue = value;
        lastOther = otherValue;
    }
}

TEST (ModLfo, VoicesSharingTheirDriftCurveTickInBlocksAsSampleBySample)
{
    // The four voices of a delay start and reset together and share the drift curve of each
    // block; a voice that fades out sounds for fewer samples and works its own curve out. Their
    // block steps must give what `tick` gives sample by sample, at rest and while the rate and
    // the shape glide (away from the pure triangle, across a sine and back) and the beat pulls.
    struct Case
    {
        float shape;
        bool oneOffset, nudge;
    };

    const uint32_t seeds[] { 5369127u, 5377046u, 5384965u, 5392884u };
    const double startPhases[] { 0.0, 0.5, 0.25, 0.75 };
    constexpr int voices = 4;
    constexpr int length = 72000; // 1.5 s: the drift curve turns at least twice

    for (const auto& c : { Case { 0.0f, true, false }, Case { 0.3f, true, false }, Case { 0.8f, true, true }, Case { 0.45f, false, false },
                           Case { 0.7f, false, true } })
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << (c.oneOffset ? ", one offset" : ", offsets") << (c.nudge ? ", nudged" : ""));
        std::vector<ModLfo> blocks, samples;
        for (int k = 0; k < voices; ++k)
        {
            for (auto* lfos : { &blocks, &samples })
            {
                lfos->push_back (makeLfo (3.0, c.shape, 1.0f, seeds[k]));
                lfos->back().reset (startPhases[k]);
            }
        }

        double largest = 0;
        std::vector<double> offsets, primary, ahead;
        for (int done = 0, block = 0; done < length; ++block)
        {
            const auto count = 1 + (block * 5) % (2 * ModLfo::maxBlockSize + 3);
            if (done >= length / 2 && block % 40 == 0)
                for (auto* lfos : { &blocks, &samples })
                    for (auto& lfo : *lfos)
                        lfo.setParameters (4.5, block % 80 == 0 ? 0.0f : 1.0f - c.shape, 1.0f);
            if (c.nudge && block % 16 == 0)
                for (auto* lfos : { &blocks, &samples })
                    for (auto& lfo : *lfos)
                        lfo.nudgeToPhase (done * 0.00007);

            offsets.resize ((size_t) count);
            for (int n = 0; n < count; ++n)
                offsets[(size_t) n] = c.oneOffset ? 0.25 : ((done + n) / 7) % 3 == 0 ? 0.0
                                                                                     : 0.05 * (1 + (done + n) % 13);
            primary.resize ((size_t) count);
            ahead.resize ((size_t) count);

            ModLfo::DriftCurve curve;
            for (int k = 0; k < voices; ++k)
            {
                const auto sounding = k == voices - 1 && block % 7 == 3 ? count / 2 : count;
                auto& lfo = blocks[(size_t) k];
                if (c.oneOffset)
                    lfo.tickBlock (offsets[0], sounding, primary.data(), ahead.data(), curve);
                else
                    lfo.tickBlock (offsets.data(), sounding, primary.data(), ahead.data(), curve);

                // The faded-out voice's twin waits as long.
                for (int n = 0; n < sounding; ++n)
                {
                    const auto [first, second] = samples[(size_t) k].tick (offsets[(size_t) n]);
                    largest = std::max ({ largest, std::abs (primary[(size_t) n] - first), std::abs (ahead[(size_t) n] - second) });
                }
            }
            done += count;
        }

        EXPECT_LT (largest, 1e-12);
        for (int k = 0; k < voices; ++k)
            EXPECT_NEAR (dspmath::wrapPhase (blocks[(size_t) k].getPhase() - samples[(size_t) k].getPhase()), 0.0, 1e-12);
    }
}
