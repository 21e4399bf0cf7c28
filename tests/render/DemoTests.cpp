/*
 * Checks the demo renderer from input to output: the generated source audio, the names given to
 * the output files, the text describing a preset, the spectrogram and level analysis, and the
 * final overview image. Each test builds its own input and shares no state with the others, so
 * they can run in any order. The audio tests use signals whose level can be worked out by hand,
 * while the naming and description tests depend on the factory presets and their order.
 */
#include "Demo.h"
#include "DemoMaterial.h"
#include "Overview.h"

#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace thornwade::render;

// Pools the squared samples of all channels over the half-open range from..to, in seconds, and
// converts mean power to decibels, hence the factor 10 rather than 20. The range must be non-empty
// and lie inside the buffer.
double rmsDb (const juce::AudioBuffer<float>& audio, double from, double to, double sampleRate)
{
    double sum = 0;
    const auto first = (int) (from * sampleRate);
    const auto last = (int) (to * sampleRate);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = first; i < last; ++i)
            sum += std::pow ((double) audio.getSample (ch, i), 2.0);
    // The tiny offset keeps the logarithm finite: pure silence reads -300 dB instead of minus
    // infinity.
    return 10.0 * std::log10 (sum / ((last - first) * audio.getNumChannels()) + 1e-30);
}

TEST (DemoMaterial, EverySectionSoundsAndTheMaterialIsTheSameEachTime)
{
    const auto rate = 24000.0; // half the demo's rate keeps the test quick
    const auto material = synthesiseDemoMaterial (rate);
    ASSERT_EQ (material.getNumChannels(), 2);
    ASSERT_EQ (material.getNumSamples(), (int) std::lround (demoLength() * rate));

    for (const auto& section : demoSections())
    {
        // A tenth of a second is left out at each end, so fades or gaps at section borders don't
        // pull the level down.
        const auto level = rmsDb (material, section.start + 0.1, section.end - 0.1, rate);
        EXPECT_GT (level, -26.0) << section.name;
        EXPECT_LT (level, -10.0) << section.name;
    }

    // A peak of 0.89 is about -1 dB relative to full scale.
    EXPECT_LE (material.getMagnitude (0, material.getNumSamples()), 0.89f);
    EXPECT_LT (rmsDb (material, demoLength() - 0.2, demoLength(), rate), -90.0) << "room for the effects to ring out";

    const auto again = synthesiseDemoMaterial (rate);
    // Samples must match exactly, so any noise in the synthesis has to be repeatable; checking
    // every 97th keeps the loop short.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < material.getNumSamples(); i += 97)
            ASSERT_EQ (material.getSample (ch, i), again.getSample (ch, i));
}

TEST (DemoFiles, NamesCarryThePresetNumberAndName)
{
    // A negative index selects the unprocessed file and needs no preset name.
    EXPECT_EQ (demoFileName (-1, {}), "dry.wav");
    EXPECT_EQ (demoFileName (4, "Lush Chorus"), "04-lush-chorus.wav");
    EXPECT_EQ (demoFileName (13, "Eighth Chop"), "13-eighth-chop.wav");
    // Runs of spaces and punctuation collapse to one hyphen, and those at either end vanish.
    EXPECT_EQ (demoFileName (7, " A/B  c! "), "07-a-b-c.wav");

    juce::StringArray names;
    const auto presets = thornwade::presets::createFactoryPresets();
    for (int i = 0; i < (int) presets.size(); ++i)
        names.addIfNotAlreadyThere (demoFileName (i, presets[(size_t) i].name));
    // Duplicates were dropped while collecting, so a name clash would lower this count just as a
    // removed preset would.
    EXPECT_EQ (names.size(), 15);
}

TEST (DemoOverview, DescribesWhatAPresetSetsInTheParametersOwnWords)
{
    const auto presets = thornwade::presets::createFactoryPresets();
    // The separator is not ASCII, so its bytes must be decoded explicitly as UTF-8.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (describePresetValues (presets[1].values),
               juce::StringArray ({ "Rate 0.90 Hz", "Depth 55%", "Lag 75%", "Shape Sine" }).joinIntoString (dot));
    EXPECT_EQ (describePresetValues (presets[11].values),
               juce::StringArray ({ "Rate 0.30 Hz", "Depth 60%", "Manual 50%", "Feedback -65%" }).joinIntoString (dot));
    EXPECT_EQ (describePresetValues (presets[13].values),
               juce::StringArray ({ "Rate Sync on", "Rate Note 1/8", "Mix 100%" }).joinIntoString (dot));
}

TEST (DemoOverview, SpectrogramPlacesASineOnItsRowAndWeighsBothChannels)
{
    const auto rate = 48000.0;
    const auto rows = 100;
    // Maps a frequency to its row on a logarithmic scale with the highest frequency at row 0:
    // 10000 Hz gives 11, 1000 Hz gives 48 and 100 Hz gives 85.
    const auto at = [&] (double hz) { return (int) std::lround (std::log (20000.0 / hz) / std::log (20000.0 / 40.0) * rows); };

    for (const auto channel : { 0, 1 })
    {
        juce::AudioBuffer<float> audio (2, 12000);
        // A newly sized buffer holds undefined samples, and the channel without the sine must be
        // silent.
        audio.clear();
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));

        const auto values = spectrogram (audio, rate, 4, rows, 40.0, 20000.0);
        // Values are stored column after column, so this is the start of the third of four
        // columns, away from the signal's edges.
        const auto column = 2 * rows;
        // A full-scale sine on one of two channels holds half the power of the pair: -3 dB.
        EXPECT_NEAR (values[(size_t) (column + at (1000.0))], -3.0, 1.5) << "channel " << channel;
        EXPECT_LT (values[(size_t) (column + at (100.0))], -80.0);
        EXPECT_LT (values[(size_t) (column + at (10000.0))], -80.0);
    }

    // At 480 Hz a cycle lasts 100 samples, so each quarter of the buffer holds 12 whole cycles and
    // its RMS is 0.5 / sqrt(2), or -9.03 dB.
    juce::AudioBuffer<float> halfScale (1, 4800);
    for (int i = 0; i < halfScale.getNumSamples(); ++i)
        halfScale.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 480.0 * i / rate));
    for (const auto level : levelEnvelope (halfScale, 4))
        EXPECT_NEAR (level, -9.03, 0.05); // the RMS of a half-scale sine
}

TEST (DemoOverview, DrawsOneRowPerEntryOnThePlugInsBackground)
{
    std::vector<OverviewRow> rows;
    for (int r = 0; r < 3; ++r)
        rows.push_back ({ juce::String (r), "CHORUS", "Row " + juce::String (r), "Rate 1.00 Hz",
                         juce::AudioBuffer<float> (2, 4800) });
    for (auto& row : rows)
        row.audio.clear();

    const auto two = drawOverview ({ rows[0], rows[1] }, 48000.0);
    const auto three = drawOverview (rows, 48000.0);
    EXPECT_EQ (two.getWidth(), 1600);
    EXPECT_GT (three.getHeight(), two.getHeight());
    // Going from one row to two must add as much height as going from two to three, so every row
    // is equally tall and the rest of the layout is fixed.
    EXPECT_EQ (three.getHeight() - two.getHeight(), two.getHeight() - drawOverview ({ rows[0] }, 48000.0).getHeight());
    // A pixel near the corner lies outside the drawn content and shows the opaque background
    // colour.
    EXPECT_EQ (three.getPixelAt (3, 3).getARGB(), 0xff0e0a0cu);
}
} // namespace
