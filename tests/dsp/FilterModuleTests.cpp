/*
 * Feeds steady tones, constant levels and silence through the filter in sub-blocks of at most 32
 * samples, then compares its output and its reported state with values worked out by hand. Each
 * filter is prepared, given its settings and reset before any audio runs, so smoothing starts from
 * the settled values. The tests cover the envelope-driven sweep, the gain at resonance, the cutoff
 * limits and the clamping of settings.
 */
#include "dsp/FilterModule.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using dsptest::Audio;

namespace
{
constexpr double sampleRate = 48000.0;

// The tests fill this by position, so changing the order of the fields would silently change what
// their brace lists mean.
struct FilterSettings
{
    double rate = 2.0, frequency = 500.0, depth = 0.5, resonance = 0.3;
    int type = FilterModule::lowPassType, shape = 1;
    double sensitivity = 0.5;
};

FilterModule makeFilter (const FilterSettings& s, double fs = sampleRate)
{
    FilterModule filter;
    filter.prepare (fs);
    filter.setParameters (s.rate, s.frequency, s.depth, s.resonance, s.type, s.shape, s.sensitivity);
    // Comes after setParameters so that the smoothed values jump to their targets; before it, they
    // would still be gliding when a test reads them.
    filter.reset();
    return filter;
}

/** Processes `audio` and calls `check (filter, endSample)` after every sub-block. */
template <typename Check>
void run (FilterModule& filter, Audio& audio, Check&& check)
{
    int done = 0;
    audio.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) {
        filter.process (channels, numChannels, numSamples);
        // Counted after processing, so the callback sees the number of samples the filter has
        // already taken in.
        done += numSamples;
        check (filter, done);
    });
}

void run (FilterModule& filter, Audio& audio)
{
    run (filter, audio, [] (const FilterModule&, int) {});
}
} // namespace

TEST (FilterModule, DepthZeroHoldsTheBaseCutoff)
{
    for (int shape = 0; shape <= FilterModule::autoShape; ++shape)
    {
        SCOPED_TRACE (shape);
        // Full sensitivity and a loud tone would drive the envelope hard, so an unmoved cutoff
        // shows that zero depth cancels every shape.
        auto filter = makeFilter ({ 4.0, 800.0, 0.0, 0.5, FilterModule::lowPassType, shape, 1.0 });
        auto loud = Audio::sine (2, 24000, 220.0, sampleRate, 0.9);
        run (filter, loud, [] (const FilterModule& f, int) { ASSERT_EQ (f.getLastCutoff(), f.getBaseFrequency().current); });
    }
}

TEST (FilterModule, BaseFrequencyIsHeldBetweenSixtyAndThreeThousandHertz)
{
    for (const auto& [asked, held] : { std::pair { 30.0, 60.0 }, std::pair { 5000.0, 3000.0 }, std::pair { 440.0, 440.0 } })
    {
        auto filter = makeFilter ({ 1.0, asked, 0.0, 0.5, FilterModule::lowPassType, 1, 0.5 });
        // No audio has run; the current value is right already because of the reset.
        EXPECT_NEAR (filter.getBaseFrequency().current, held, held * 1e-12);
    }
}

TEST (FilterModule, AutoRestsOnSilenceOpensOnANoteAndFallsBack)
{
    auto filter = makeFilter ({ 1.0, 200.0, 1.0, 0.5, FilterModule::lowPassType, FilterModule::autoShape, 0.5 });

    Audio silence (2, 9600);
    run (filter, silence, [] (const FilterModule& f, int) { ASSERT_EQ (f.getLastCutoff(), f.getBaseFrequency().current); });

    // A loud note: 4 ms attack on the level, then 8 ms smoothing of the control value.
    Audio note (2, 4800, 0.5f);
    run (filter, note, [] (const FilterModule& f, int done) {
        // The callback sees multiples of 32, so these checkpoints must be multiples too or they
        // would never be reached: 192, 576 and 1440 samples are 4, 12 and 30 ms.
        if (done == 192)
        {
            EXPECT_LT (f.getEnvelopeLevel(), 0.4);
        }
        else if (done == 576)
        {
            EXPECT_GT (f.getEnvelopeLevel(), 0.5);
        }
        else if (done == 1440)
        {
            EXPECT_GT (f.getEnvelopeLevel(), 0.9);
        }
    });
    // A constant 0.5 is about -6 dB, above the -12 dB where the level reaches 1 at this
    // sensitivity. Full depth then opens six octaves: 200 Hz times 2^6 is 12,800 Hz.
    EXPECT_NEAR (filter.getLastCutoff(), 200.0 * 64.0, 200.0 * 64.0 * 0.01);

    // The envelope lets go with a 180 ms time constant.
    const auto held = filter.getEnvelope();
    // 8640 samples are 180 ms at 48 kHz, exactly one time constant, so the envelope should fall to
    // exp(-1), about 0.37 of its value.
    Audio after (2, 8640);
    run (filter, after);
    EXPECT_NEAR (filter.getEnvelope() / held, std::exp (-1.0), 1e-3);
    EXPECT_LT (filter.getLastCutoff(), 200.0 * 64.0 * 0.9);
}

TEST (FilterModule, SensitivityShiftsTheLevelWindow)
{
    struct Case
    {
        double sensitivity, levelDb, expectedLevel;
    };

    // The level rises from 0 to 1 over 33 dB, starting at -25 dB minus 40 times the sensitivity.
    // At 0.5 it starts at -45 dB, so -28.5 dB gives 16.5 / 33 = 0.5. At 0 the top lies at +8 dB,
    // so a full-scale input reaches only 25 / 33.
    for (const auto& c : { Case { 1.0, -65.0, 0.0 }, Case { 1.0, -48.5, 0.5 }, Case { 1.0, -32.0, 1.0 }, Case { 0.0, -25.0, 0.0 },
                           Case { 0.0, -8.5, 0.5 }, Case { 0.0, 0.0, 25.0 / 33.0 }, Case { 0.5, -28.5, 0.5 } })
    {
        SCOPED_TRACE (testing::Message() << "sensitivity " << c.sensitivity << " at " << c.levelDb << " dB");
        auto filter = makeFilter ({ 1.0, 200.0, 1.0, 0.5, FilterModule::lowPassType, FilterModule::autoShape, c.sensitivity });
        Audio steady (1, 24000, static_cast<float> (std::pow (10.0, c.levelDb / 20.0)));
        run (filter, steady);
        EXPECT_NEAR (filter.getEnvelopeLevel(), c.expectedLevel, 0.005);
    }
}

TEST (FilterModule, BandPassPeaksAtThreeWhateverTheResonance)
{
    for (const auto resonance : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (resonance);
        auto filter = makeFilter ({ 1.0, 1000.0, 0.0, resonance, FilterModule::bandPassType, 1, 0.5 });
        // Quiet enough that the soft clipper hardly acts and the plain gain can be measured.
        auto tone = Audio::sine (1, 24000, 1000.0, sampleRate, 0.001);
        run (filter, tone);
        // Skips the first half while the filter settles. A sine's RMS is its amplitude divided by
        // the square root of 2, so the ratio is the gain.
        EXPECT_NEAR (dsptest::rms (tone[0], 12000, 24000) / (0.001 / std::sqrt (2.0)), 3.0, 0.01);
    }

    // Driven hard at resonance, the soft clipper keeps the peaks below 12.5.
    auto filter = makeFilter ({ 1.0, 1000.0, 0.0, 1.0, FilterModule::bandPassType, 1, 0.5 });
    // A gain of 3 alone would bring this to 300, so the clipper must do the limiting.
    auto loud = Audio::sine (1, 24000, 1000.0, sampleRate, 100.0);
    run (filter, loud);
    const auto highest = dsptest::peak (loud[0], 0, 24000);
    EXPECT_LT (highest, 12.5);
    EXPECT_GT (highest, 10.0);
}

TEST (FilterModule, CutoffIsHeldBelowPointFourTwoOfTheSampleRate)
{
    for (const auto fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        // Six octaves above 3000 Hz would be 192 kHz, beyond the limit at each of these rates; at
        // 48 kHz the limit is 20,160 Hz.
        auto filter = makeFilter ({ 1.0, 3000.0, 1.0, 0.5, FilterModule::highPassType, FilterModule::autoShape, 1.0 }, fs);
        Audio loud (2, (int) fs / 2, 0.8f);
        run (filter, loud);
        EXPECT_EQ (filter.getLastCutoff(), 0.42 * fs);
        EXPECT_TRUE (dsptest::allFinite (loud));
    }
}

TEST (FilterModule, ShapeAndTypeSettings)
{
    struct Case
    {
        int shape;
        float lfoShape;
        double envelopeAmount;
    };

    // Shapes outside the range fall to the nearest end: 7 acts as the automatic shape 3, and -2 as
    // 0. Only the automatic shape turns the envelope on. The type 9 passed below ends as high-pass
    // in the same way.
    for (const auto& c : { Case { 0, 0.0f, 0.0 }, Case { 1, 0.5f, 0.0 }, Case { 2, 1.0f, 0.0 }, Case { 3, 1.0f, 1.0 }, Case { 7, 1.0f, 1.0 },
                           Case { -2, 0.0f, 0.0 } })
    {
        SCOPED_TRACE (c.shape);
        auto filter = makeFilter ({ 1.0, 500.0, 0.5, 0.5, 9, c.shape, 0.5 });
        EXPECT_EQ (filter.lfo.getShapeTarget(), c.lfoShape);
        EXPECT_EQ (filter.lfo.getDriftDepth(), 0.5f);
        EXPECT_EQ (filter.getEnvelopeAmount().target, c.envelopeAmount);
        EXPECT_EQ (filter.getFilterType(), FilterModule::highPassType);
    }

    // Values beyond the range stop at its ends: depth at six octaves, damping at 0.1, the type at
    // low-pass and the sensitivity offset at 20 dB.
    auto filter = makeFilter ({ 1.0, 500.0, 2.0, 2.0, -1, 1, 3.0 });
    EXPECT_EQ (filter.getDepth().target, 6.0);
    EXPECT_NEAR (filter.getDamping().target, 0.1, 1e-12);
    EXPECT_EQ (filter.getFilterType(), FilterModule::lowPassType);
    EXPECT_EQ (filter.getSensitivityOffset(), 20.0);
}
