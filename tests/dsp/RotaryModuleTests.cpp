/*
 * Tests RotaryModule, a two-rotor effect whose fast horn and slower drum each follow a set speed
 * with their own time constant. The helpers build a settled module and feed it audio or silence,
 * which is what moves the rotors on, since their speeds and angles advance as samples are
 * processed. The tests then compare getters with closed-form values, or compare the outputs of
 * modules run on related input. Together they cover ramps, horn and drum balance, microphone
 * width, mono against stereo, horn delay bounds and the clamping of settings.
 */
#include "dsp/RotaryModule.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using dsptest::Audio;

namespace
{
constexpr double sampleRate = 48000.0;

struct RotarySettings
{
    // The order matters: the tests fill these by position, and it matches the arguments of
    // setParameters. The drum's target is 0.85 times the speed given here, so 6.0 means 6.0 for
    // the horn and 5.1 for the drum.
    double speed = 6.7, crossover = 800.0, ramp = 0.0, balance = 0.0, width = 1.0;
};

RotaryModule makeRotary (const RotarySettings& s, double fs = sampleRate)
{
    RotaryModule rotary;
    rotary.prepare (fs);
    rotary.setParameters (s.speed, s.crossover, s.ramp, s.balance, s.width);
    // Reset comes after the parameters so that the rotors and levels start at their targets.
    // Without it, a test would begin in the middle of a glide.
    rotary.reset();
    return rotary;
}

void run (RotaryModule& rotary, Audio& audio)
{
    audio.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) { rotary.process (channels, numChannels, numSamples); });
}

void runSilence (RotaryModule& rotary, double seconds, double fs = sampleRate)
{
    // The length is rounded to whole samples: 0.25 s at 22050 Hz is 5512.5, which becomes 5513.
    // The tolerances of the callers absorb that half sample.
    Audio silence (1, (int) std::lround (seconds * fs));
    run (rotary, silence);
}

void setSpeed (RotaryModule& rotary, double speed, const RotarySettings& s)
{
    // No reset follows, so the rotors glide from their present speed to the new one. All five
    // values must be passed, hence the settings are needed to keep the other four as they were.
    rotary.setParameters (speed, s.crossover, s.ramp, s.balance, s.width);
}
} // namespace

TEST (RotaryModule, SpeedZeroStopsBothRotorsWithTheirTimeConstantsAndFreezesTheSweep)
{
    constexpr double fs = 22050.0;
    const RotarySettings settings { 6.0, 800.0, 0.0, 0.0, 1.0 };
    auto rotary = makeRotary (settings, fs);
    EXPECT_EQ (rotary.getHornRampTime(), 0.25);
    EXPECT_EQ (rotary.getDrumRampTime(), 1.0);

    setSpeed (rotary, 0.0, settings);
    runSilence (rotary, 0.25, fs);
    // One horn time constant of 0.25 s has passed, so 1/e of the speed is left, about 2.21. The
    // drum needs 1 s for the same fall, which the next run completes.
    EXPECT_NEAR (rotary.getHornSpeed(), 6.0 * std::exp (-1.0), 6.0 * 1e-3);
    runSilence (rotary, 0.75, fs);
    EXPECT_NEAR (rotary.getDrumSpeed(), 5.1 * std::exp (-1.0), 5.1 * 1e-3);

    // This makes 15 s since the stop, or 15 drum time constants, leaving the drum about 5.1 *
    // e^-15 = 1.6e-6. It still creeps a little, so its angle gets a looser tolerance than the
    // horn's, which has had 60 time constants.
    runSilence (rotary, 14.0, fs);
    const auto hornAngle = rotary.getHornAngle();
    const auto drumAngle = rotary.getDrumAngle();
    runSilence (rotary, 1.0, fs);
    EXPECT_NEAR (rotary.getHornAngle(), hornAngle, 1e-9);
    EXPECT_NEAR (rotary.getDrumAngle(), drumAngle, 1e-4);

    // With the rotors stopped, a steady tone comes out steady.
    auto tone = Audio::sine (2, 22050, 2205.0, fs, 0.3);
    run (rotary, tone);
    EXPECT_NEAR (dsptest::peak (tone[0], 11025, 16538), dsptest::peak (tone[0], 16538, 22050), 1e-4);
}

TEST (RotaryModule, HornReachesANewSpeedWellBeforeTheDrum)
{
    const RotarySettings slow { 0.8, 800.0, 0.5, 0.0, 1.0 };
    auto rotary = makeRotary (slow, 22050.0);
    EXPECT_EQ (rotary.getHornRampTime(), 1.5);
    EXPECT_EQ (rotary.getDrumRampTime(), 6.0);

    setSpeed (rotary, 6.7, slow);
    // 4.5 s is three horn time constants but only 0.75 of a drum one. The horn has covered 1 -
    // e^-3 = 0.9502 of the way, just over the 0.95 limit, and the drum 1 - e^-0.75 = 0.53.
    runSilence (rotary, 4.5, 22050.0);

    const auto hornShare = (rotary.getHornSpeed() - 0.8) / (6.7 - 0.8);
    const auto drumShare = (rotary.getDrumSpeed() - 0.68) / (0.85 * 6.7 - 0.68);
    EXPECT_GT (hornShare, 0.95);
    EXPECT_LT (drumShare, 0.6);
}

TEST (RotaryModule, BalanceTradesHornAgainstDrumLevel)
{
    struct Case
    {
        double frequency, balance, expectedRatio;
    };

    // A bass tone is nearly all drum, a treble tone nearly all horn.
    for (const auto& c : { Case { 50.0, 1.0, std::pow (10.0, -0.3) }, Case { 50.0, -1.0, std::pow (10.0, 0.3) },
                           Case { 9000.0, 1.0, std::pow (10.0, 0.3) }, Case { 9000.0, -1.0, std::pow (10.0, -0.3) } })
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz, balance " << c.balance);
        // Each call starts a new module from the same rotor angles, so the rotation modulates both
        // measurements alike and largely cancels in the ratio. The first 4800 samples, 0.1 s, are
        // left out to skip the onset.
        const auto level = [&] (double balance) {
            auto rotary = makeRotary ({ 6.7, 800.0, 0.0, balance, 1.0 });
            auto tone = Audio::sine (2, 24000, c.frequency, sampleRate, 0.3);
            run (rotary, tone);
            return dsptest::rms (tone[0], 4800, 24000);
        };
        EXPECT_NEAR (level (c.balance) / level (0.0), c.expectedRatio, c.expectedRatio * 0.01);
    }

    // A balance of 3 is held to 1, giving the same factors of about 2 and 0.5 as above.
    auto rotary = makeRotary ({ 6.7, 800.0, 0.0, 3.0, 1.0 });
    EXPECT_NEAR (rotary.getHornLevel().current, std::pow (10.0, 0.3), 1e-12);
    EXPECT_NEAR (rotary.getDrumLevel().current, std::pow (10.0, -0.3), 1e-12);
}

TEST (RotaryModule, WidthSpreadsTheMicrophones)
{
    auto input = Audio::sine (2, 9600, 1500.0, sampleRate, 0.3);
    input[1] = Audio::sine (1, 9600, 300.0, sampleRate, 0.5)[0];

    auto narrow = makeRotary ({ 6.7, 800.0, 0.0, 0.0, 0.0 });
    auto same = input;
    run (narrow, same);
    // The two input channels differ, so equal outputs show that at width 0 both microphones pick
    // up one shared signal.
    EXPECT_EQ (same[0], same[1]);

    auto wide = makeRotary ({ 6.7, 800.0, 0.0, 0.0, 1.0 });
    auto spread = input;
    run (wide, spread);
    EXPECT_NE (spread[0], spread[1]);

    // Mono: channel 0 only, from its own signal.
    auto mono = makeRotary ({ 6.7, 800.0, 0.0, 0.0, 1.0 });
    auto monoAudio = input;
    // The buffer has two channels but only one is announced, so the second must come back
    // untouched.
    monoAudio.processInBlocks ([&] (float* const* channels, int, int numSamples) { mono.process (channels, 1, numSamples); });
    EXPECT_EQ (monoAudio[1], input[1]);
    EXPECT_NE (monoAudio[0], input[0]);
}

TEST (RotaryModule, MonoBufferSoundsAsBothMicrophonesAtWidthZero)
{
    // A mono buffer has one microphone at q = 0, where a stereo buffer at width 0 has both: fed
    // the same signal on both channels, the stereo buffer's channels and the mono one agree,
    // through settled, gliding and stopping rotors and in blocks of every length.
    for (const auto blockLength : { 32, 7, 1 })
    {
        SCOPED_TRACE (blockLength);
        const RotarySettings settings { 6.7, 800.0, 0.0, 0.3, 0.0 };
        auto mono = makeRotary (settings);
        auto stereo = makeRotary (settings);
        auto monoAudio = Audio::sine (1, 24000, 2500.0, sampleRate, 0.3);
        // Adds a tone near 99 Hz, below the 800 Hz crossover, so that the drum path carries signal
        // as well as the horn path.
        for (size_t i = 0; i < monoAudio[0].size(); ++i)
            monoAudio[0][i] += static_cast<float> (0.2 * std::sin (0.013 * (double) i));
        Audio stereoAudio (2, monoAudio.numSamples());
        stereoAudio[0] = stereoAudio[1] = monoAudio[0];

        for (int start = 0; start < monoAudio.numSamples(); start += blockLength)
        {
            // The speed is chosen once per block, so with blocks of 7 the first change falls at
            // sample 8001. Both modules get it at the same block, which keeps them comparable.
            const auto speed = start < 8000 ? 6.7 : (start < 16000 ? 0.8 : 0.0);
            setSpeed (mono, speed, settings);
            setSpeed (stereo, speed, settings);
            // The last block may be short: 24000 samples in blocks of 7 leave 4.
            const auto length = std::min (blockLength, monoAudio.numSamples() - start);
            float* monoChannels[] { monoAudio[0].data() + start };
            float* stereoChannels[] { stereoAudio[0].data() + start, stereoAudio[1].data() + start };
            mono.process (monoChannels, 1, length);
            stereo.process (stereoChannels, 2, length);
        }

        double largest = 0;
        for (size_t i = 0; i < monoAudio[0].size(); ++i)
            largest = std::max ({ largest, std::abs ((double) monoAudio[0][i] - stereoAudio[0][i]),
                                  std::abs ((double) monoAudio[0][i] - stereoAudio[1][i]) });
        EXPECT_LT (largest, 1e-6);
        // Two silent outputs would also agree, so this makes sure there is sound to compare.
        EXPECT_GT (dsptest::rms (monoAudio[0], 0, 24000), 0.05);
    }
}

TEST (RotaryModule, HornReadStaysBetweenTwoAndThreeMillisecondsBehindAtEverySampleRate)
{
    for (const auto fs : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        // An argument of 1 gives the shortest delay and -1 the longest, about 93.4 and 146.6
        // samples at 48 kHz.
        const auto nearest = RotaryModule::hornDelaySamples (1.0, fs);
        const auto farthest = RotaryModule::hornDelaySamples (-1.0, fs);
        EXPECT_NEAR (nearest / fs, 0.001946, 1e-6);
        EXPECT_NEAR (farthest / fs, 0.003054, 1e-6);

        // The interpolation reads up to two samples on each side, all inside the buffer and
        // never at the sample being written.
        auto rotary = makeRotary ({}, fs);
        EXPECT_GT (nearest - 2.0, 0.0);
        EXPECT_LT (farthest + 2.0, (double) rotary.getHornBufferSize());
    }

    EXPECT_EQ (makeRotary ({}).getHornBufferSize(), 580);
}

TEST (RotaryModule, SettingsAreClamped)
{
    // Speed, crossover and ramp lie outside their ranges and are held to 12, 100 Hz and 1. At ramp
    // 1 the time constants reach their longest, 2.75 s and 11 s.
    auto rotary = makeRotary ({ 20.0, 50.0, 2.0, 0.0, 1.0 });
    EXPECT_EQ (rotary.getHornSpeed(), 12.0);
    EXPECT_NEAR (rotary.getDrumSpeed(), 10.2, 1e-12);
    EXPECT_NEAR (rotary.getCrossoverG(), std::tan (dsptest::pi * 100.0 / sampleRate), 1e-15);
    EXPECT_EQ (rotary.getHornRampTime(), 2.75);
    EXPECT_EQ (rotary.getDrumRampTime(), 11.0);

    rotary.setParameters (-1.0, 9000.0, -1.0, 0.0, 1.0);
    EXPECT_NEAR (rotary.getCrossoverG(), std::tan (dsptest::pi * 4000.0 / sampleRate), 1e-15);
    EXPECT_EQ (rotary.getHornRampTime(), 0.25);
    // The crossover and ramp times above change at once, but the horn speed would still have to
    // glide down from 12. Reset takes it straight to the clamped target of 0 and returns the
    // rotors to their differing start angles.
    rotary.reset();
    EXPECT_EQ (rotary.getHornSpeed(), 0.0);
    EXPECT_EQ (rotary.getHornAngle(), 0.0);
    EXPECT_EQ (rotary.getDrumAngle(), 1.3);
}
