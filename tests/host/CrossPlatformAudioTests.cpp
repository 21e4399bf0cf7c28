// The same input through the same parameter settings must sound the same from every build of the
// plug-in. The Linux build writes what it made of a fixed input (an audio reference); the Windows
// build, run under Wine, processes that input and compares. The two C runtimes' maths functions
// differ in the last bits, so the builds agree within a tolerance, not exactly.

#include "AudioReference.h"
#include "PluginUnderTest.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
namespace params = thornwade::params;
namespace id = thornwade::params::id;

constexpr double sampleRate = 48000.0;
constexpr int hostBlockSize = 480;
// Half a second, or exactly 50 host blocks.
constexpr int takeLength = 24000;
constexpr float allowedDifference = 1.0e-4f;

/** A parameter value in real units: percent, hertz, decibels, choice index, 0 or 1. */
using Setting = PluginUnderTest::Setting;

// One sound to compare. The name is the key under which its take is found in the reference file,
// so it must be unique, and renaming a case calls for a newly written reference.
struct ReferenceCase
{
    const char* name;
    int channels;
    std::vector<Setting> settings;
    /** Applied halfway through the take, to hear the plug-in change over while it plays. */
    std::vector<Setting> halfwaySettings = {};
};

/** Every mode, the shared controls around the effects, mono, tempo sync and a mode change. */
const std::vector<ReferenceCase>& referenceCases()
{
    // A parameter that a case does not list keeps the value a freshly loaded instance gives it.
    static const std::vector<ReferenceCase> cases {
        { "vibe", 2, { { id::modMode, 0 }, { id::modRate, 2.5f }, { id::modDepth, 80 }, { id::modLag, 20 }, { id::vibeBlend, 60 } } },
        { "vibrato", 2, { { id::modMode, 1 }, { id::vibratoRate, 6.0f }, { id::vibratoDepth, 70 }, { id::vibratoShape, 20 } } },
        { "four-voice chorus in mono", 1, { { id::modMode, 2 }, { id::chorusVoices, 3 }, { id::chorusRate, 0.8f }, { id::chorusDepth, 60 }, { id::chorusMix, 50 } } },
        { "flanger with negative feedback and drive", 2, { { id::modMode, 3 }, { id::flangerRate, 0.4f }, { id::modFeedback, -70 }, { id::modManual, 40 }, { id::modDrive, 50 } } },
        { "tremolo", 2, { { id::modMode, 4 }, { id::modTremoloRate, 5.0f }, { id::tremoloShape, 70 }, { id::tremoloBalance, -40 }, { id::tremoloMix, 90 } } },
        { "rotary, wide", 2, { { id::modMode, 5 }, { id::rotaryRate, 6.7f }, { id::rotaryBalance, 30 }, { id::modWidth, 150 } } },
        { "band-pass filter synced to the host tempo", 2, { { id::modMode, 6 }, { id::filterType, 1 }, { id::filterShape, 0 }, { id::filterResonance, 7.0f }, { id::modSync, 1 }, { id::modNote, 2 } } },
        { "filter following the playing level", 2, { { id::modMode, 6 }, { id::filterShape, 3 }, { id::filterSense, 8.0f }, { id::filterFreq, 400 } } },
        { "chorus between low cut, high cut and tone, quieter", 2, { { id::modMode, 2 }, { id::modLowCut, 200 }, { id::modHighCut, 5000 }, { id::modTone, 8.0f }, { id::outputGain, -6.5f } } },
        { "vibe changing to flanger", 2, { { id::modMode, 0 }, { id::outputGain, 3.0f } }, { { id::modMode, 3 } } },
    };

    return cases;
}

/** Two channels of tones, a swell and a little noise: something for every effect to work on. */
juce::AudioBuffer<float> makeInput (int channels)
{
    juce::AudioBuffer<float> input (channels, takeLength);
    // The fixed seed makes each call with the same channel count return the same noise. The
    // numbers are drawn sample by sample across the channels, so swapping the loops would change
    // the input.
    juce::Random random (1234);

    for (int i = 0; i < takeLength; ++i)
    {
        const auto t = i / sampleRate;
        // Moves between 0.2 and 1.0 and peaks three times a second, first at t = 1/6 s, so that
        // effects which follow the level have something to follow.
        const auto swell = 0.2 + 0.8 * std::abs (std::sin (juce::MathConstants<double>::pi * 3.0 * t));

        for (int ch = 0; ch < channels; ++ch)
        {
            // The low tone is 220 Hz in the first channel and 330 Hz in the second, so swapped or
            // merged channels would show up as a difference.
            const auto tone = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t)
                            + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1870.0 * t);
            input.setSample (ch, i, (float) (swell * tone) + 0.05f * (random.nextFloat() - 0.5f));
        }
    }

    return input;
}

/** Loads a fresh instance, plays a steady transport, applies the case's settings, lets them settle
    and processes the input in host blocks. */
juce::AudioBuffer<float> render (const ReferenceCase& c, const juce::AudioBuffer<float>& input)
{
    auto plugin = PluginUnderTest::loadWithChannels (c.channels, sampleRate, hostBlockSize);

    // The empty buffer tells the caller that loading failed: its 0 samples do not match the length
    // the tests assert.
    if (plugin == nullptr)
        return {};

    PluginUnderTest::SteadyTransport transport;
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (sampleRate, hostBlockSize);

    PluginUnderTest::applySettings (*plugin, c.settings);

    juce::AudioBuffer<float> block (c.channels, hostBlockSize);
    juce::MidiBuffer midi;

    // Ten blocks of silence are 4800 samples, a tenth of a second, and their output is dropped.
    // The transport moves on with each block, so the take starts at a running position and not at
    // zero.
    for (int i = 0; i < 10; ++i)
    {
        // processBlock writes its output into the same buffer, so it has to be silenced again for
        // each round.
        block.clear();
        plugin->processBlock (block, midi);
        transport.advance (hostBlockSize);
    }

    // Rounded down to a whole block, because the callback below tests for equality with a start
    // position: 24000 / 480 / 2 * 480 is 12000, the start of the 26th block.
    const auto halfway = input.getNumSamples() / hostBlockSize / 2 * hostBlockSize;
    const auto output = PluginUnderTest::play (*plugin, input, hostBlockSize, transport, [&] (int start) {
        if (start == halfway)
            PluginUnderTest::applySettings (*plugin, c.halfwaySettings);
    });

    plugin->releaseResources();
    // The transport is a local declared after the plug-in and so is destroyed before it; detaching
    // it keeps the plug-in from holding a dangling pointer.
    plugin->setPlayHead (nullptr);
    return output;
}

// Needed beside largestDifference, which does not show a NaN: std::max (largest, NaN) keeps
// largest.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

// The loops are bounded by a, so b must have at least as many channels and samples.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

// Two fresh instances of one build must agree to the last bit. Without that, a difference between
// two builds could not be told from chance variation within one.
TEST (CrossPlatformAudio, SameInputAndSettingsGiveTheSameAudioEveryTime)
{
    for (const auto& c : referenceCases())
    {
        const auto input = makeInput (c.channels);
        const auto first = render (c, input);
        const auto second = render (c, input);

        ASSERT_EQ (first.getNumSamples(), input.getNumSamples()) << c.name << ": the plug-in did not load or take the layout";
        EXPECT_TRUE (allFinite (first)) << c.name;
        EXPECT_EQ (largestDifference (first, second), 0.0f) << c.name;
    }
}

TEST (CrossPlatformAudio, WritesTheAudioReference)
{
    if (PluginUnderTest::audioReferenceToWrite.isEmpty())
        GTEST_SKIP() << "no --write-audio-reference";

    std::vector<ReferenceTake> takes;

    for (const auto& c : referenceCases())
    {
        // The input is stored with the output so that the other build can process the very same
        // samples instead of computing its own.
        ReferenceTake take { c.name, makeInput (c.channels), {} };
        take.output = render (c, take.input);
        // A failed case ends the test before anything is written, so an incomplete set of takes
        // never replaces an existing reference.
        ASSERT_EQ (take.output.getNumSamples(), takeLength) << c.name;
        takes.push_back (std::move (take));
    }

    ASSERT_TRUE (AudioReference::write (juce::File (PluginUnderTest::audioReferenceToWrite), takes))
        << PluginUnderTest::audioReferenceToWrite;
}

TEST (CrossPlatformAudio, AgreesWithTheAudioReference)
{
    if (PluginUnderTest::audioReferenceToCompare.isEmpty())
        GTEST_SKIP() << "no --compare-audio-reference";

    const auto takes = AudioReference::read (juce::File (PluginUnderTest::audioReferenceToCompare));
    ASSERT_FALSE (takes.empty()) << "cannot read " << PluginUnderTest::audioReferenceToCompare
                                 << " (the Linux host test writes it)";

    auto largest = 0.0f;
    juce::String largestCase;

    for (const auto& c : referenceCases())
    {
        // Takes are found by name, so the order of the cases may change without a new reference.
        const auto take = std::find_if (takes.begin(), takes.end(), [&] (const auto& t) { return t.name == c.name; });
        ASSERT_NE (take, takes.end()) << "the reference lacks \"" << c.name << "\": run the Linux host test of the same sources first";
        // render sizes its blocks by the case's channel count, so the stored input has to have the
        // same.
        ASSERT_EQ (take->input.getNumChannels(), c.channels) << c.name;

        // Uses the stored input and not makeInput, whose sines may differ in the last bits between
        // C runtimes and would add a difference the plug-in did not cause.
        const auto output = render (c, take->input);
        ASSERT_EQ (output.getNumSamples(), take->output.getNumSamples()) << c.name;

        const auto difference = largestDifference (output, take->output);
        // EXPECT lets the loop go on, so one run reports each case that is out of tolerance as
        // well as the largest difference.
        EXPECT_LE (difference, allowedDifference) << c.name;

        // Strictly greater, starting from zero: when all takes match exactly, largestCase stays
        // empty and the summary says so.
        if (difference > largest)
        {
            largest = difference;
            largestCase = c.name;
        }
    }

    std::printf ("Largest difference from the reference: %.3g (%s)\n", (double) largest,
                 largestCase.isEmpty() ? "every case identical" : largestCase.toRawUTF8());
    ::testing::Test::RecordProperty ("largestDifference", juce::String (largest).toStdString());
}
} // namespace
