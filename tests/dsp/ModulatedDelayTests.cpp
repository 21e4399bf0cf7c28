/*
 * Exercises the chorus, vibrato and flanger kinds of the modulated delay through its settings, its
 * sound and its getters. makeDelay gives each test a delay that is prepared, configured and reset
 * in that order, and run sends a buffer through it block by block, overwriting the input with the
 * output. Tests of settings read the getters, where `target` is what configure asked for and
 * `current` is where the glide stands. The others measure the processed buffer, and one drives the
 * delay line directly.
 */
#include "dsp/ModulatedDelay.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using dsptest::Audio;

namespace
{
constexpr double sampleRate = 48000.0;

// The tests fill this by position, so swapping two fields would change their cases without a
// compile error.
struct DelaySettings
{
    int kind = ModulatedDelay::chorusKind;
    double rate = 1.0, depth = 0.5, timeControl = 0.4, feedback = 0, shape = 0.5, width = 0;
    int voices = 1;
};

ModulatedDelay makeDelay (const DelaySettings& s, double rate = sampleRate)
{
    ModulatedDelay delay;
    delay.prepare (rate);
    delay.configure (s.kind, s.rate, s.depth, s.timeControl, s.feedback, s.shape, s.width, s.voices);
    // Resetting after configure starts the voice gains at their targets. A later configure without
    // a reset makes them glide instead, which the fade test relies on.
    delay.reset();
    return delay;
}

void run (ModulatedDelay& delay, Audio& audio)
{
    audio.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) { delay.process (channels, numChannels, numSamples); });
}
} // namespace

TEST (ModulatedDelay, ChorusVoiceGainsKeepThePowerOfTheVoiceCount)
{
    for (int voices = 1; voices <= 4; ++voices)
    {
        SCOPED_TRACE (voices);
        auto delay = makeDelay ({ ModulatedDelay::chorusKind, 1.0, 0.5, 0.4, 0, 0.5, 0, voices });
        // With n voices each gain is 1 / sqrt (n), so the squares add up to 1: four voices at 0.5
        // give 4 * 0.25. Voices beyond the count stand at 0.
        for (int k = 0; k < ModulatedDelay::maxVoices; ++k)
            EXPECT_NEAR (delay.getVoiceGain (k).current, k < voices ? 1.0 / std::sqrt (voices) : 0.0, 1e-12);
    }

    // Only the chorus has more than one voice.
    auto vibrato = makeDelay ({ ModulatedDelay::vibratoKind, 1.0, 0.5, 0.4, 0, 0.5, 0, 4 });
    EXPECT_EQ (vibrato.getVoiceGain (0).current, 1.0);
    EXPECT_EQ (vibrato.getVoiceGain (1).current, 0.0);
}

TEST (ModulatedDelay, VoiceCountChangeFadesOverFiftyMilliseconds)
{
    DelaySettings settings { ModulatedDelay::chorusKind, 1.0, 0.5, 0.4, 0, 0.5, 0, 4 };
    auto delay = makeDelay (settings);

    settings.voices = 1;
    // Called without a reset, so the gains start from the four-voice value of 0.5: voice 0 rises
    // to 1 while the other three fall to 0.
    delay.configure (settings.kind, settings.rate, settings.depth, settings.timeControl, settings.feedback, settings.shape,
                     settings.width, settings.voices);

    // 2400 samples are 50 ms at 48 kHz, one time constant of the fade, after which exp (-1), about
    // 37 %, of each change is left: voice 0 stands near 0.816, the others near 0.184.
    Audio fiftyMs = Audio::sine (2, 2400, 440.0, sampleRate, 0.3);
    run (delay, fiftyMs);
    EXPECT_NEAR (delay.getVoiceGain (0).current, 1.0 - 0.5 * std::exp (-1.0), 1e-3);
    for (int k = 1; k < 4; ++k)
        EXPECT_NEAR (delay.getVoiceGain (k).current, 0.5 * std::exp (-1.0), 1e-3);

    // Once faded out, a voice stops: its oscillator no longer advances.
    Audio oneSecond = Audio::sine (2, 48000, 440.0, sampleRate, 0.3);
    // A further second is twenty time constants, enough for the fading voices to be stopped before
    // the phases are read.
    run (delay, oneSecond);
    const auto phase = delay.getVoiceLfo (3).getPhase();
    const auto runningPhase = delay.getVoiceLfo (0).getPhase();
    // 320 samples are well under one cycle at 1 Hz, so the running voice cannot come round to the
    // phase it had before.
    Audio more = Audio::sine (2, 320, 440.0, sampleRate, 0.3);
    run (delay, more);
    EXPECT_EQ (delay.getVoiceLfo (3).getPhase(), phase);
    EXPECT_NE (delay.getVoiceLfo (0).getPhase(), runningPhase);
}

TEST (ModulatedDelay, VoiceOscillatorsStartAndLockAQuarterCycleApart)
{
    auto delay = makeDelay ({ ModulatedDelay::chorusKind, 1.0, 0.5, 0.4, 0, 0.5, 0, 4 });
    // In voice order: the first two voices are half a cycle apart, and the next two fill in the
    // quarters.
    const double expected[] { 0.0, 0.5, 0.25, 0.75 };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (delay.getVoiceLfo (k).getPhase(), expected[k]);

    // Each voice keeps its offset from the beat: on the beat, no voice needs correcting.
    delay.syncToBeat (0.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (delay.getVoiceLfo (k).getSyncCorrection(), 0.0, 1e-15);

    // Every voice is now a tenth of a cycle behind its target, and the correction is 0.3 of that
    // error.
    delay.syncToBeat (0.1);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (delay.getVoiceLfo (k).getSyncCorrection(), 0.03, 1e-12);
}

TEST (ModulatedDelay, VibratoAtDepthZeroIsAFixedDelayOfTheTimeControl)
{
    // Impulses a third of a second apart, each answered after the same delay while the
    // oscillator runs; with depth the delay would move.
    constexpr int spacing = 16000;
    // Returns, for each impulse, how many samples pass before its answer begins.
    const auto arrivals = [] (double depth, double t) {
        auto delay = makeDelay ({ ModulatedDelay::vibratoKind, 5.0, depth, t, 0, 0.5, 1.0, 1 });
        Audio impulses (1, 3 * spacing);
        for (int k = 0; k < 3; ++k)
            impulses[0][(size_t) (k * spacing + 100)] = 1.0f;
        run (delay, impulses);

        std::vector<int> found;
        for (int k = 0; k < 3; ++k)
        {
            const auto from = k * spacing + 100;
            // The search window of 8000 samples is far longer than the longest delay tried, 384
            // samples, and ends before the next impulse.
            const auto highest = dsptest::peak (impulses[0], from, from + spacing / 2);
            int i = from;
            // The threshold follows the height of the answer, so the start is found whatever the
            // output level, and weaker signal ahead of it is passed over.
            while (std::abs (impulses[0][(size_t) i]) < 0.01 * highest)
                ++i;
            found.push_back (i - from);
        }
        return found;
    };

    // A fractional delay starts to show a sample early through the interpolation.
    for (const auto t : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (t);
        // The time control runs from 1.5 ms to 8 ms on an exponential scale: 72 samples at 0,
        // about 166 at 0.5 and 384 at 1.
        const auto expected = 0.0015 * std::pow (16.0 / 3.0, t) * sampleRate;
        for (const auto arrival : arrivals (0.0, t))
            EXPECT_NEAR (arrival, expected, 1.5);
    }

    // At 5 Hz the impulses are 5/3 of a cycle apart, so the first two meet the oscillator at
    // different phases and must come back after different delays.
    const auto moving = arrivals (1.0, 1.0);
    EXPECT_NE (moving[0], moving[1]);
}

TEST (ModulatedDelay, FullFlangerFeedbackStaysBoundedAndNegativeFeedbackInvertsTheComb)
{
    // Manual at 1: a 6 ms line; the loop adds the feedback sample and the line filters.
    const auto loopSamples = 0.006 * sampleRate + 3.3;
    // The loop is 288 + 3.3 samples long, which puts the peak near 165 Hz.
    const auto peakFrequency = sampleRate / loopSamples;

    for (const auto feedback : { 1.0, -1.0 })
    {
        SCOPED_TRACE (feedback);
        const DelaySettings settings { ModulatedDelay::flangerKind, 0.2, 0.0, 1.0, feedback, 0.5, 0, 1 };
        // Full feedback is scaled to 0.92, which keeps the loop gain below 1 in either polarity.
        EXPECT_NEAR (makeDelay (settings).getFeedback().target, 0.92 * feedback, 1e-12);

        const auto levelAt = [&] (double frequency) {
            // Each tone gets a fresh delay so that nothing rings over from the previous one, and
            // only the second half of the second is measured, once the loop has built up.
            auto delay = makeDelay (settings);
            auto tone = Audio::sine (1, 48000, frequency, sampleRate, 0.05);
            run (delay, tone);
            return dsptest::rms (tone[0], 24000, 48000);
        };

        const auto atFullPeriod = levelAt (peakFrequency);
        // At half the frequency the loop holds half a period, so a tone returns inverted. Positive
        // feedback then cancels it, while negative feedback inverts it again and reinforces it,
        // which swaps the loud and the quiet frequency.
        const auto atHalfPeriod = levelAt (0.5 * peakFrequency);
        if (feedback > 0)
            EXPECT_GT (atFullPeriod, 4.0 * atHalfPeriod);
        else
            EXPECT_GT (atHalfPeriod, 4.0 * atFullPeriod);

        // Full-scale noise with the deepest sweep: the tanh in the loop keeps it bounded.
        auto delay = makeDelay ({ ModulatedDelay::flangerKind, 3.0, 1.0, 0.3, feedback, 0.0, 1.0, 1 });
        Audio noise (2, 96000);
        // One generator state runs through both channels, so the second continues the sequence
        // instead of repeating the first.
        uint32_t state = 12345u;
        for (auto& channel : noise.channels)
            for (auto& x : channel)
                x = static_cast<float> (dspmath::nextRandom (state));
        run (delay, noise);
        EXPECT_TRUE (dsptest::allFinite (noise));
        EXPECT_LT (dsptest::peak (noise[0], 0, 96000), 8.0);
    }
}

TEST (ModulatedDelay, ReadDelayIsHeldInsideTheLine)
{
    BucketLine line;
    line.prepare (sampleRate);
    // The cases below are built on this length; with 2408 samples the longest delay that may be
    // read is 2404.
    ASSERT_EQ (line.length, 2408);
    const auto longest = (double) (line.length - 4);

    struct Case
    {
        double delay, held;
    };

    // The four samples a read interpolates lie 1 to length - 4 samples behind the write position.
    for (const auto& c : { Case { 1.0, 1.0 }, Case { 2.25, 2.25 }, Case { 100.5, 100.5 }, Case { longest, longest }, Case { 0.2, 1.0 },
                           Case { -50.0, 1.0 }, Case { longest + 0.5, longest }, Case { 1e12, longest },
                           Case { std::numeric_limits<double>::infinity(), longest } })
    {
        SCOPED_TRACE (c.delay);
        EXPECT_EQ (line.heldDelay (Double1 (c.delay)).value(), c.held);
        // The right lane asks for a delay that is within range and must keep it while the left
        // lane is held, so each lane is limited on its own.
        const auto both = line.heldDelay (Double2 (c.delay, 3.5));
        EXPECT_EQ (both.left(), c.held);
        EXPECT_EQ (both.right(), 3.5);
    }
}

TEST (ModulatedDelay, ExtremeSettingsStayFiniteAtEverySampleRate)
{
    for (const auto rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        for (const auto& settings : { DelaySettings { ModulatedDelay::flangerKind, 0.01, 1.0, 1.0, 1.0, 0.0, 1.0, 1 },
                                      DelaySettings { ModulatedDelay::flangerKind, 20.0, 1.0, 0.0, -1.0, 1.0, 1.0, 1 },
                                      DelaySettings { ModulatedDelay::chorusKind, 0.01, 1.0, 0.0, 0.0, 0.0, 1.0, 4 },
                                      DelaySettings { ModulatedDelay::vibratoKind, 20.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1 } })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, kind " << settings.kind << ", rate " << settings.rate);
            auto delay = makeDelay (settings, rate);
            // The buffer lasts one second at each sample rate.
            auto tone = Audio::sine (2, (int) rate, 220.0, rate, 0.9);
            run (delay, tone);
            EXPECT_TRUE (dsptest::allFinite (tone));
            EXPECT_LT (dsptest::peak (tone[0], 0, tone.numSamples()), 8.0);
        }
    }
}

TEST (ModulatedDelay, MonoProcessesChannelZeroOnly)
{
    const DelaySettings settings { ModulatedDelay::chorusKind, 1.5, 0.8, 0.4, 0, 0.3, 0.0, 3 };
    auto stereo = makeDelay (settings);
    auto mono = makeDelay (settings);

    auto stereoAudio = Audio::sine (2, 9600, 330.0, sampleRate, 0.5);
    // Copied before the stereo run, which overwrites its buffer, so both delays get the same
    // input.
    auto monoAudio = stereoAudio;
    run (stereo, stereoAudio);

    // Both channel pointers are passed but the count is 1, so the second channel is within reach
    // and must still be left alone. It is compared with a newly made sine, exactly.
    monoAudio.processInBlocks ([&] (float* const* channels, int, int numSamples) { mono.process (channels, 1, numSamples); });

    // The line's noise generator serves both channels, so only the noise differs.
    for (size_t i = 0; i < 9600; ++i)
        ASSERT_NEAR (monoAudio[0][i], stereoAudio[0][i], 1e-3);
    EXPECT_EQ (monoAudio[1], Audio::sine (2, 9600, 330.0, sampleRate, 0.5)[1]);
}

TEST (ModulatedDelay, ConfigureClampsItsSettings)
{
    // Rate, depth, width and voice count all lie above their ranges. Nine voices become four,
    // which shows in the gain of 1 / sqrt (4) = 0.5.
    auto delay = makeDelay ({ ModulatedDelay::chorusKind, 50.0, 3.0, 0.4, 1.0, 0.5, 4.0, 9 });
    EXPECT_EQ (delay.getRate(), 20.0);
    EXPECT_EQ (delay.getDepth(), 1.0);
    EXPECT_EQ (delay.getWidth().target, 1.0);
    EXPECT_EQ (delay.getFeedback().target, 0.0); // only the flanger feeds back
    EXPECT_EQ (delay.getVoiceGain (3).target, 0.5);
    EXPECT_NEAR (delay.getVoiceDelay (3).target, 0.0114, 1e-12);

    // Now mostly below the ranges. Feedback is limited to -1 before it is scaled, giving -0.92
    // instead of -2.76, and a time control of 2 counts as 1, the 6 ms line.
    auto flanger = makeDelay ({ ModulatedDelay::flangerKind, 0.001, -1.0, 2.0, -3.0, 0.5, -1.0, 4 });
    EXPECT_EQ (flanger.getRate(), 0.01);
    EXPECT_EQ (flanger.getDepth(), 0.0);
    EXPECT_EQ (flanger.getWidth().target, 0.0);
    EXPECT_NEAR (flanger.getFeedback().target, -0.92, 1e-12);
    EXPECT_NEAR (flanger.getVoiceDelay (0).target, 0.006, 1e-12);
    EXPECT_EQ (flanger.getVoiceGain (1).target, 0.0);
}
