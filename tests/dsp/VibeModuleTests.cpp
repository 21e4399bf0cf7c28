/*
 * Checks a modulated chain of four all-pass stages whose tuning follows a simulated lamp and four
 * light-sensitive cells. Some tests measure level and phase of the processed audio; others read
 * lamp, cells and coefficients through getters and compare them with formulas restated here. Lag
 * sets the lamp and cell times, the cell states set the all-pass tunings, and width raises those
 * of the right channel. Because coefficients are refreshed only on every eighth sample, cells and
 * coefficients agree just after a refresh and drift apart in between.
 */
#include "dsp/VibeModule.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>

using dsptest::Audio;

namespace
{
constexpr double sampleRate = 48000.0;

// Settings go in before prepare, and the lag times can be read right after this returns, without
// processing any audio.
VibeModule makeVibe (double rate, double depth, double lag, double width, double fs = sampleRate)
{
    VibeModule vibe;
    vibe.setParameters (rate, depth, lag, width);
    vibe.prepare (fs);
    return vibe;
}

void run (VibeModule& vibe, Audio& audio)
{
    audio.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) { vibe.process (channels, numChannels, numSamples); });
}

/** All-pass tuning of a first-order coefficient (t - 1) / (t + 1) with t = tan (pi f / fs). */
double allpassFrequency (double coefficient, double fs)
{
    // Solving the coefficient for t gives (1 + c) / (1 - c), so c = 0 means t = 1 and a tuning of
    // fs / 4. A coefficient of exactly 1 would divide by zero.
    return std::atan ((1.0 + coefficient) / (1.0 - coefficient)) * fs / dsptest::pi;
}

/** The tuning of cell k at its state: base[k] ((state + 0.03) / 0.03)^0.8. */
double cellTuning (int cell, double state)
{
    const double base[] { 18.0, 265.0, 840.0, 8400.0 };
    // A dark cell (state 0) gives the base frequency itself. At the resting state 0.1 the factor
    // is about 3.23, which takes 265 Hz to roughly 856 Hz.
    return base[cell] * std::pow ((state + 0.03) / 0.03, 0.8);
}
} // namespace

TEST (VibeModule, DepthZeroSettlesToAFixedPhaseShiftAtOnePointOneFiveTimesTheLevel)
{
    constexpr double frequency = 500.0;
    constexpr double amplitude = 0.01;
    constexpr int window = 960; // ten periods

    const auto measure = [&] (double depth) {
        auto vibe = makeVibe (3.0, depth, 0.3, 0.0);
        auto tone = Audio::sine (1, 4 * 48000, frequency, sampleRate, amplitude);
        run (vibe, tone);

        double lowest = 1e9, highest = 0, phaseLow = 1e9, phaseHigh = -1e9;
        // Measuring starts after two seconds, when lamp and cells have long settled. Every window
        // starts on a whole period of the tone, so the angles of different windows can be compared
        // directly.
        for (int from = 2 * 48000; from + window <= tone.numSamples(); from += window)
        {
            const auto c = dsptest::component (tone[0], from, from + window, frequency, sampleRate);
            lowest = std::min (lowest, std::abs (c));
            highest = std::max (highest, std::abs (c));
            phaseLow = std::min (phaseLow, std::arg (c));
            phaseHigh = std::max (phaseHigh, std::arg (c));
        }
        return std::array<double, 4> { lowest, highest, phaseLow, phaseHigh };
    };

    // Small-signal gain of the saturation, then the 5500 Hz low-pass less its 35 Hz part.
    const auto z = std::polar (1.0, -2.0 * dsptest::pi * frequency / sampleRate);
    // Response of y += a (x - y) at the test frequency, where z stands for a delay of one sample.
    const auto onePole = [&] (double cornerHz) {
        const auto a = 1.0 - std::exp (-2.0 * dsptest::pi * cornerHz / sampleRate);
        return a / (1.0 - (1.0 - a) * z);
    };
    // This is the slope of tanh at 0.12, about 0.986. It describes the saturation only because the
    // tone's amplitude, 0.01, is small.
    const auto saturationGain = 1.0 / std::pow (std::cosh (0.12), 2.0);
    // The all-pass stages are absent from this product because they shift phase without changing
    // the level.
    const auto expected = amplitude * saturationGain * std::abs (onePole (5500.0) * (1.0 - onePole (35.0))) * 1.15;

    const auto still = measure (0.0);
    EXPECT_NEAR (still[0], expected, expected * 0.002);
    EXPECT_NEAR (still[1], expected, expected * 0.002);
    EXPECT_LT (still[3] - still[2], 0.002);

    // At full depth the moving tunings must swing the phase by more than 0.3 radians; a window
    // lasts 20 ms against a 333 ms cycle, so the swing is not averaged away.
    const auto swirling = measure (1.0);
    EXPECT_GT (swirling[3] - swirling[2], 0.3);
}

TEST (VibeModule, LagSetsTheLampAndCellTimes)
{
    struct Case
    {
        double lag, lampTime, attackTime, releaseTime;
    };

    // The times grow linearly with lag: the release is 0.05 + 0.25 * 0.5 = 0.175 s at lag 0.5.
    // Lags of 3 and -1 must give the same times as 1 and 0.
    for (const auto& c : { Case { 0.0, 0.01, 0.003, 0.05 }, Case { 0.5, 0.03, 0.0075, 0.175 }, Case { 1.0, 0.05, 0.012, 0.3 },
                           Case { 3.0, 0.05, 0.012, 0.3 }, Case { -1.0, 0.01, 0.003, 0.05 } })
    {
        SCOPED_TRACE (c.lag);
        auto vibe = makeVibe (1.0, 0.0, c.lag, 0.0);
        EXPECT_NEAR (vibe.getLampTime(), c.lampTime, 1e-12);
        EXPECT_NEAR (vibe.getAttackTime(), c.attackTime, 1e-12);
        EXPECT_NEAR (vibe.getReleaseTime(), c.releaseTime, 1e-12);
        if (c.lag < 0.0 || c.lag > 1.0)
            continue;

        // At depth 0 the lamp falls from its resting 0.1 toward 0.12² with its own time constant.
        const auto steps = (int) std::lround (c.lampTime * sampleRate);
        Audio silence (1, steps);
        run (vibe, silence);
        // After exactly one time constant, 480 samples at lag 0, a fraction 1/e of the distance is
        // left.
        EXPECT_NEAR ((vibe.getLamp() - 0.0144) / (0.1 - 0.0144), std::exp (-1.0), 1e-9);

        // The cells follow the falling light with the release time, scaled per cell; the dimming
        // lamp holds them up a little.
        const double timeScale[] { 1.00, 1.12, 0.90, 1.06 };
        const double lightScale[] { 1.00, 0.92, 1.08, 0.97 };
        const auto settledLight = std::pow (0.0144, 1.4);
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE (k);
            // Each cell needs its own run length, so each gets a fresh module: cell 1 at lag 0.5
            // runs 0.175 * 1.12 * 48000 = 9408 samples.
            auto cellVibe = makeVibe (1.0, 0.0, c.lag, 0.0);
            Audio longer (1, (int) std::lround (c.releaseTime * timeScale[k] * sampleRate));
            run (cellVibe, longer);
            const auto remaining = (cellVibe.getCell (k) - settledLight * lightScale[k]) / (0.1 - settledLight * lightScale[k]);
            // With a fixed target the remainder would be 1/e; the target is itself still falling,
            // so the cell must lag slightly behind that.
            EXPECT_GT (remaining, std::exp (-1.0));
            EXPECT_LT (remaining, std::exp (-1.0) + 0.08);
        }
    }
}

TEST (VibeModule, WidthRaisesTheRightChannelsAllpassFrequencies)
{
    constexpr double fs = 192000.0; // no tuning reaches the 0.45 fs limit here
    for (const auto width : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (width);
        auto vibe = makeVibe (1.0, 0.7, 0.5, width, fs);
        Audio tone = Audio::sine (2, 64, 300.0, fs, 0.5);
        run (vibe, tone);

        for (int k = 0; k < 4; ++k)
        {
            const auto left = allpassFrequency (vibe.getAllpassCoefficient (0, k), fs);
            const auto right = allpassFrequency (vibe.getAllpassCoefficient (1, k), fs);
            // The ratio is the same for all four stages, for example 1.125 at width 0.5. A tuning
            // held at the upper limit would break it.
            EXPECT_NEAR (right / left, 1.0 + 0.25 * width, 1e-9) << "stage " << k;
        }

        if (width == 0.0)
            EXPECT_EQ (tone[0], tone[1]);
        else
            EXPECT_NE (tone[0], tone[1]);
    }
}

TEST (VibeModule, CoefficientsFollowTheCellsFromTheFirstSampleAfterAResetThenEveryEighth)
{
    auto vibe = makeVibe (2.0, 1.0, 0.0, 0.0);
    // 4803 is not a multiple of 8, so a refresh counter that survived the reset would show up as a
    // shifted pattern.
    auto tone = Audio::sine (1, 4803, 300.0, sampleRate, 0.5);
    run (vibe, tone);
    vibe.reset();

    const auto tunedToCells = [&] {
        for (int k = 0; k < 4; ++k)
        {
            // Tunings stop at 0.45 of the sample rate, 21600 Hz here, so the expected value needs
            // the same limit.
            const auto expected = std::min (0.45 * sampleRate, cellTuning (k, vibe.getCell (k)));
            if (std::abs (allpassFrequency (vibe.getAllpassCoefficient (0, k), sampleRate) - expected) > 1e-6 * expected)
                return false;
        }
        return true;
    };

    float sample = 0.1f;
    float* channel[] { &sample };
    for (int n = 1; n <= 17; ++n)
    {
        // Processing overwrites the sample in place, so the input is written afresh for each call.
        sample = 0.1f;
        vibe.process (channel, 1, 1);
        // True for samples 1, 9 and 17. In between, the cells move on while the coefficients stay,
        // so a match there fails the test too. One-sample calls also show that the count carries
        // over between blocks.
        const auto recomputed = n % 8 == 1;
        EXPECT_EQ (tunedToCells(), recomputed) << "sample " << n;
    }
}

TEST (VibeModule, MonoLeavesTheSecondChannelAlone)
{
    auto vibe = makeVibe (1.0, 1.0, 0.5, 1.0);
    auto tone = Audio::sine (2, 960, 300.0, sampleRate, 0.5);
    // The buffer has two channels, but the module is told of one, so the second must come out
    // identical to a newly made sine.
    tone.processInBlocks ([&] (float* const* channels, int, int numSamples) { vibe.process (channels, 1, numSamples); });
    EXPECT_EQ (tone[1], Audio::sine (2, 960, 300.0, sampleRate, 0.5)[1]);
    EXPECT_NE (tone[0], tone[1]);
}
