/*
 * Checks a two-band tremolo by feeding it sines or constant levels and comparing the result with
 * gains worked out by formula. Modules mostly come from settingsWith and makeTremolo, and run then
 * sends audio through them, changing the buffer in place. Balance and drive climb from zero even
 * after a snapped update, so the tests that measure their effect call settle before the real
 * signal. The later tests read ramps, phase and crossover through getters, which separates what
 * jumps from what glides.
 */
#include "dsp/TremoloModule.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using dsptest::Audio;

namespace
{
constexpr double sampleRate = 48000.0;

// The rate comes last here but first in Settings, so the values are reordered below; the crossover
// is fixed at 900 Hz.
TremoloModule::Settings settingsWith (float mix, float balance = 0.0f, float drive = 0.0f, float shape = 0.0f, float stereo = 0.0f,
                                      double rate = 3.0)
{
    return { rate, mix, balance, drive, shape, stereo, 900.0 };
}

TremoloModule makeTremolo (const TremoloModule::Settings& settings)
{
    TremoloModule tremolo;
    tremolo.prepare (sampleRate);
    // The snap puts depth and rate on their targets at once, so the modulation formulas hold from
    // the first sample; balance and drive still glide.
    tremolo.setParameters (settings, true);
    return tremolo;
}

// Every block gets the same gain pair, so a ramp would start again in each one; the test with
// unequal gains therefore uses only 32 samples.
void run (TremoloModule& tremolo, Audio& audio, float gainStart = 1.0f, float gainEnd = 1.0f)
{
    audio.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) {
        tremolo.process (channels, numChannels, numSamples, gainStart, gainEnd);
    });
}

/** Lets the balance and drive ramps, which glide even when snapped, reach their targets. */
void settle (TremoloModule& tremolo)
{
    Audio warmUp (2, 4800);
    run (tremolo, warmUp);
    tremolo.reset();
}

/** Gain the tremolo gives a band whose cut follows `curve` at the phase `phase`. */
double bandGain (double phase, double sign)
{
    // The sine is mapped to 0..1 and raised to 1.6 to give the cut. With sign 1, phase 0.25 gives
    // gain 0, phase 0.75 gives 1, and phase 0 gives 1 - 0.5^1.6, about 0.67.
    return 1.0 - std::pow ((1.0 + sign * std::sin (2.0 * dsptest::pi * phase)) / 2.0, 1.6);
}
} // namespace

TEST (TremoloModule, DepthZeroKeepsTheLevelThroughTheCrossover)
{
    // One tone lies below the 900 Hz crossover, one on it, where both bands carry the signal, and
    // one above it.
    for (const auto frequency : { 100.0, 900.0, 5000.0 })
    {
        SCOPED_TRACE (frequency);
        auto tremolo = makeTremolo (settingsWith (0.0f));
        auto tone = Audio::sine (2, 24000, frequency, sampleRate, 0.5);
        run (tremolo, tone);
        // Each 2400-sample window holds whole cycles (5, 45 or 250), so its RMS is exactly the
        // amplitude over the square root of 2. The first 100 ms are left out as settling time.
        for (int from = 4800; from < 24000; from += 2400)
            EXPECT_NEAR (dsptest::rms (tone[0], from, from + 2400), 0.5 / std::sqrt (2.0), 2e-4);
    }
}

TEST (TremoloModule, FullDepthSwingsTheBandsInOppositePhase)
{
    struct Case
    {
        double frequency;
        float stereo;
        int channel;
        double sign, phaseLag;
    };

    // A bass tone is all low band, a treble tone all high band. The low band is cut as the
    // modulation rises, the high band as it falls; stereo 1 delays the right channel by half a
    // cycle, stereo 0.5 by a quarter.
    for (const auto& c : { Case { 40.0, 0.0f, 0, 1.0, 0.0 }, Case { 12000.0, 0.0f, 0, -1.0, 0.0 }, Case { 40.0, 1.0f, 1, 1.0, 0.5 },
                           Case { 12000.0, 1.0f, 1, -1.0, 0.5 }, Case { 40.0, 1.0f, 0, 1.0, 0.0 }, Case { 40.0, 0.5f, 1, 1.0, 0.25 },
                           Case { 12000.0, 0.5f, 1, -1.0, 0.25 }, Case { 12000.0, 0.5f, 0, -1.0, 0.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz, stereo " << c.stereo << ", channel " << c.channel);
        constexpr double rate = 3.0;
        // The reference runs through the same crossover at depth 0, so its filter phase shift
        // cancels in the ratio and only the modulation gain remains.
        auto still = makeTremolo (settingsWith (0.0f, 0.0f, 0.0f, 0.0f, c.stereo, rate));
        auto moving = makeTremolo (settingsWith (1.0f, 0.0f, 0.0f, 0.0f, c.stereo, rate));

        auto reference = Audio::sine (2, 48000, c.frequency, sampleRate, 0.5);
        auto modulated = reference;
        run (still, reference);
        run (moving, modulated);

        const auto increment = rate / sampleRate;
        for (size_t i = 2400; i < 48000; ++i)
        {
            const auto dry = reference[c.channel][i];
            // Near a zero crossing the division would magnify tiny errors, so only samples of at
            // least half the peak count.
            if (std::abs (dry) < 0.25f)
                continue;
            // The phase advances before it is used, hence i + 1. At 3 Hz a cycle lasts 16000
            // samples, so sample 3999 sits at phase 0.25, where the low band is fully cut.
            const auto phase = static_cast<double> (i + 1) * increment - c.phaseLag;
            ASSERT_NEAR (modulated[c.channel][i] / dry, bandGain (phase, c.sign), 2e-3) << "sample " << i;
        }
    }
}

TEST (TremoloModule, BalanceCutsOneBandByTwelveDecibels)
{
    struct Case
    {
        float balance;
        double frequency, expectedGain;
    };

    // The cut is linear in gain, not in decibels: balance 0.5 gives 1 - 0.5 * 0.75 = 0.625 for the
    // low band.
    for (const auto& c : { Case { 1.0f, 40.0, 0.25 }, Case { 1.0f, 12000.0, 1.0 }, Case { -1.0f, 40.0, 1.0 }, Case { -1.0f, 12000.0, 0.25 },
                           Case { 0.5f, 40.0, 0.625 } })
    {
        SCOPED_TRACE (testing::Message() << "balance " << c.balance << " at " << c.frequency << " Hz");
        auto tremolo = makeTremolo (settingsWith (0.0f, c.balance));
        // A snapped update leaves this ramp at 0, which is why the module must be settled before
        // its gain is measured.
        EXPECT_EQ (tremolo.getBalanceRamp().getCurrentValue(), 0.0f);
        settle (tremolo);

        auto tone = Audio::sine (1, 24000, c.frequency, sampleRate, 0.5);
        run (tremolo, tone);
        EXPECT_NEAR (dsptest::rms (tone[0], 12000, 24000) / (0.5 / std::sqrt (2.0)), c.expectedGain, 2e-3);
    }
}

TEST (TremoloModule, FullDriveLeavesAQuarterUnchanged)
{
    struct Case
    {
        float input;
        double expected, tolerance;
    };

    // A level of 0.25 is the fixed point: 0.5 is pressed down to about it, while 0.05 is lifted
    // more than three times.
    for (const auto& c : { Case { 0.25f, 0.25, 1e-5 }, Case { 0.5f, 0.2502, 1e-3 }, Case { 0.05f, 0.1727, 1e-3 } })
    {
        SCOPED_TRACE (c.input);
        auto tremolo = makeTremolo (settingsWith (0.0f, 0.0f, 1.0f));
        EXPECT_EQ (tremolo.getDriveRamp().getCurrentValue(), 0.0f);
        settle (tremolo);

        // A constant input lies wholly in the low band, and the last of its 9600 samples is read
        // once the filters have settled.
        Audio steady (1, 9600, c.input);
        run (tremolo, steady);
        EXPECT_NEAR (steady[0].back(), c.expected, c.tolerance);
    }
}

TEST (TremoloModule, GainZeroLeavesTheBufferUntouchedAndKeepsThePhaseRunning)
{
    // Every effect setting is non-zero, so even slight processing would break the exact buffer
    // comparison below.
    auto tremolo = makeTremolo (settingsWith (1.0f, 0.5f, 0.7f, 0.6f, 1.0f, 5.0));
    const auto input = Audio::sine (2, 4800, 440.0, sampleRate, 0.8);

    auto audio = input;
    run (tremolo, audio, 0.0f, 0.0f);
    EXPECT_EQ (audio.channels, input.channels);
    EXPECT_TRUE (tremolo.isIdle());
    EXPECT_NEAR (tremolo.getPhase(), 0.5, 1e-9); // 4800 samples at 5 Hz: half a cycle

}

TEST (TremoloModule, GainMovesLinearlyAcrossTheBlockToItsEndValue)
{
    const auto input = Audio::sine (2, 32, 440.0, sampleRate, 0.8);
    auto full = input;
    auto fading = input;
    auto fullTremolo = makeTremolo (settingsWith (1.0f, 0.0f, 0.0f, 0.3f, 0.5f, 5.0));
    // Copying the prepared module gives both runs the same starting state, so their outputs differ
    // only by the gain.
    auto fadingTremolo = fullTremolo;
    run (fullTremolo, full, 1.0f, 1.0f);
    run (fadingTremolo, fading, 0.25f, 0.75f);
    EXPECT_FALSE (fadingTremolo.isIdle());

    for (size_t i = 0; i < 32; ++i)
    {
        const auto effect = static_cast<double> (full[0][i]) - input[0][i];
        if (std::abs (effect) < 0.01)
            continue;
        // The share of the full effect that remains is the gain itself. It is 0.25 + 0.5 / 32 =
        // 0.265625 on the first sample and exactly 0.75 on the last.
        EXPECT_NEAR ((fading[0][i] - static_cast<double> (input[0][i])) / effect, 0.25 + 0.5 * static_cast<double> (i + 1) / 32.0, 1e-4) << "sample " << i;
    }
}

TEST (TremoloModule, SyncPhaseSetsThePhaseOutright)
{
    auto tremolo = makeTremolo (settingsWith (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0));
    tremolo.setParameters (settingsWith (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0), false);
    // Without a snap the new rate is only a target; syncPhase then has to bring it in at once
    // along with the phase.
    EXPECT_EQ (tremolo.getPhaseIncrement(), 2.0 / sampleRate);

    tremolo.syncPhase (0.375);
    EXPECT_EQ (tremolo.getPhase(), 0.375);
    EXPECT_EQ (tremolo.getPhaseIncrement(), 8.0 / sampleRate);
}

TEST (TremoloModule, SettingsAreClampedAndGlideAsTheParameterUpdateExpects)
{
    TremoloModule tremolo;
    tremolo.prepare (sampleRate);
    // Every value except the depth lies outside its range, so the targets show the limits: 100 Hz
    // becomes 40 Hz and a 50 Hz crossover becomes 200 Hz.
    tremolo.setParameters ({ 100.0, 0.8f, -3.0f, 2.0f, 1.5f, -1.0f, 50.0 }, false);
    EXPECT_EQ (tremolo.getPhaseIncrementTarget(), 40.0 / sampleRate);
    EXPECT_EQ (tremolo.getPhaseIncrement(), 0.0);
    EXPECT_EQ (tremolo.getDepthRamp().getCurrentValue(), 0.0f);
    EXPECT_EQ (tremolo.getDepthRamp().getTargetValue(), 0.8f);
    EXPECT_EQ (tremolo.getBalanceRamp().getTargetValue(), -1.0f);
    EXPECT_EQ (tremolo.getDriveRamp().getTargetValue(), 1.0f);
    EXPECT_EQ (tremolo.getShape(), 1.0f);
    EXPECT_EQ (tremolo.getStereo(), 0.0f);
    EXPECT_EQ (tremolo.getCrossoverTarget(), 200.0);

    tremolo.setParameters ({ 0.001, 0.3f, 0.5f, 0.5f, 0.2f, 0.4f, 5000.0 }, true);
    EXPECT_EQ (tremolo.getPhaseIncrement(), 0.01 / sampleRate);
    EXPECT_EQ (tremolo.getDepthRamp().getCurrentValue(), 0.3f);
    EXPECT_EQ (tremolo.getBalanceRamp().getCurrentValue(), 0.0f);
    EXPECT_EQ (tremolo.getDriveRamp().getCurrentValue(), 0.0f);
    EXPECT_EQ (tremolo.getCrossoverTarget(), 2000.0);

    // The crossover glides once per sub-block with a 30 ms time step.
    Audio block (2, 32);
    run (tremolo, block);
    // Even the snapped update left the crossover at 900 Hz. One 32-sample step covers 32 / 1440 of
    // the 1100 Hz to go, reaching about 924.4 Hz.
    EXPECT_NEAR (tremolo.getCrossoverCurrent(), 900.0 + 32.0 / 1440.0 * 1100.0, 1e-9);
}
