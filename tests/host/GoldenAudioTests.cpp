// Golden recordings: a fixed input made here, played through the hosted plug-in for every factory
// preset and for a table of settings that puts every control to work, must give back the samples
// stored in tests/host/golden. A control that reaches the wrong module, the wrong slot or no place
// at all changes some recording, which a test of loudness or finiteness would let pass.
//
// The recordings change only when scripts/regenerate-golden-audio writes them anew, on purpose.
// The Linux gcc Release build reproduces them within 1e-6; builds with another compiler or C
// runtime (clang's sanitizer build, the Windows build under Wine) get the tolerance their build
// configures, since their maths functions differ in the last bits.

#include "PluginUnderTest.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
namespace params = thornwade::params;
namespace id = thornwade::params::id;

/** A parameter value in real units: percent, hertz, decibels, choice index, 0 or 1. */
using Setting = PluginUnderTest::Setting;

/** Settings the host makes between two blocks, before the first block that starts at `frame` or later. */
struct Automation
{
    int frame;
    std::vector<Setting> settings;
};

struct Transport
{
    double bpm = 120.0;
    double startPpq = 0.0;
    bool playing = true;
};

struct GoldenCase
{
    /** The recording's file name, without the extension. */
    const char* name;
    double sampleRate;
    int channels;
    int blockSize;
    /** The factory preset the host selects before the settings, or -1. */
    int program;
    std::vector<Setting> settings;
    std::vector<Automation> automation = {};
    Transport transport = {};
};

/** Every control away from its default, each at a value that no other control shares, so that
    a control read in place of another, or not read at all, changes the sound. The Vibe shape is
    stored but does not act on the sound. */
const std::vector<Setting> everyControlMoved {
    { id::tremoloShape, 37 },      { id::tremoloBalance, -23 },   { id::tremoloCrossover, 1234 },
    { id::modRate, 2.37f },        { id::vibratoRate, 6.13f },    { id::chorusRate, 0.83f },
    { id::flangerRate, 0.27f },    { id::modTremoloRate, 5.71f }, { id::rotaryRate, 3.1f },
    { id::filterRate, 1.43f },     { id::modNote, 2 },            { id::modDepth, 71 },
    { id::vibratoDepth, 67 },      { id::chorusDepth, 57 },       { id::flangerDepth, 81 },
    { id::modLag, 23 },            { id::vibratoLag, 31 },        { id::chorusVoices, 3 },
    { id::modManual, 44 },         { id::modFeedback, -55 },      { id::modShape, 12 },
    { id::vibratoShape, 18 },      { id::chorusShape, 74 },       { id::flangerShape, 62 },
    { id::rotaryCrossover, 1450 }, { id::rotaryBalance, -45 },    { id::rotaryRamp, 3.7f },
    { id::filterFreq, 410 },       { id::filterDepth, 73 },       { id::filterResonance, 2.4f },
    { id::filterSense, 8.6f },     { id::filterType, 1 },         { id::filterShape, 0 },
    { id::modWidth, 58 },          { id::modDrive, 27 },          { id::vibeBlend, 63 },
    { id::vibratoBlend, 88 },      { id::chorusMix, 46 },         { id::flangerMix, 69 },
    { id::rotaryMix, 77 },         { id::filterMix, 84 },         { id::modLowCut, 180 },
    { id::modHighCut, 4200 },      { id::modTone, 7.3f },         { id::tremoloMix, 92 },
    { id::outputGain, -4.5f },
};

/** `everyControlMoved` with some values replaced or added. */
std::vector<Setting> moved (std::initializer_list<Setting> changes)
{
    auto settings = everyControlMoved;

    for (const auto& change : changes)
    {
        const auto same = std::find_if (settings.begin(), settings.end(),
                                        [&] (const auto& s) { return juce::String (s.identifier) == change.identifier; });

        if (same != settings.end())
            same->value = change.value;
        else
            settings.push_back (change);
    }

    return settings;
}

/** A factory preset, selected by its program number, in stereo at 48 kHz while the transport plays. */
GoldenCase preset (const char* name, int program)
{
    return { name, 48000.0, 2, 512, program, {}, {}, { 120.0, 2.3, true } };
}

/** A transport that plays at 132 BPM from between two beats, so that locking to the beat moves
    every oscillator away from its start phase. */
constexpr Transport playingAt132 { 132.0, 7.61, true };

const std::vector<GoldenCase>& goldenCases()
{
    static const std::vector<GoldenCase> cases {
        preset ("preset-00-default", 0),
        preset ("preset-01-seasick-vibrato", 1),
        preset ("preset-02-wandering-vibrato", 2),
        preset ("preset-03-glassy-vibrato", 3),
        preset ("preset-04-lush-chorus", 4),
        preset ("preset-05-subtle-chorus", 5),
        preset ("preset-06-ensemble", 6),
        preset ("preset-07-vibe-chorus", 7),
        preset ("preset-08-slow-vibe", 8),
        preset ("preset-09-vibe-vibrato", 9),
        preset ("preset-10-jet-flanger", 10),
        preset ("preset-11-hollow-flanger", 11),
        preset ("preset-12-swirl-tremolo", 12),
        preset ("preset-13-eighth-chop", 13),
        preset ("preset-14-driven-vibe", 14),

        // Each mode with every control moved, and the choices and extremes the first table leaves out.
        { "vibe", 44100.0, 2, 441, -1, moved ({ { id::modMode, 0 } }) },
        { "vibrato", 48000.0, 2, 333, -1, moved ({ { id::modMode, 1 } }) },
        { "chorus-four-voices-wide", 48000.0, 2, 480, -1, moved ({ { id::modMode, 2 }, { id::modWidth, 165 } }) },
        { "chorus-two-voices-mono-dark", 48000.0, 1, 100, -1,
          moved ({ { id::modMode, 2 }, { id::chorusVoices, 1 }, { id::modLowCut, 350 }, { id::modHighCut, 2700 }, { id::modTone, 2.6f } }) },
        { "flanger-negative-feedback", 96000.0, 2, 1000, -1, moved ({ { id::modMode, 3 } }) },
        { "flanger-positive-feedback-mono", 44100.0, 1, 256, -1,
          moved ({ { id::modMode, 3 }, { id::modFeedback, 38 }, { id::flangerShape, 100 }, { id::modManual, 7 } }) },
        { "tremolo", 48000.0, 2, 512, -1, moved ({ { id::modMode, 4 } }) },
        { "tremolo-wide-square", 48000.0, 2, 250, -1,
          moved ({ { id::modMode, 4 }, { id::modWidth, 170 }, { id::tremoloShape, 96 }, { id::tremoloBalance, 64 }, { id::tremoloCrossover, 430 } }) },
        { "rotary", 48000.0, 2, 480, -1, moved ({ { id::modMode, 5 } }) },
        { "rotary-wide-fast", 96000.0, 2, 777, -1,
          moved ({ { id::modMode, 5 }, { id::rotaryRate, 9.4f }, { id::rotaryRamp, 0.8f }, { id::rotaryBalance, 52 }, { id::modWidth, 140 }, { id::rotaryCrossover, 390 } }) },
        { "filter-band-pass-triangle", 48000.0, 2, 300, -1, moved ({ { id::modMode, 6 } }) },
        { "filter-low-pass-sine", 48000.0, 2, 512, -1, moved ({ { id::modMode, 6 }, { id::filterType, 0 }, { id::filterShape, 1 }, { id::filterFreq, 95 } }) },
        { "filter-high-pass-random", 44100.0, 2, 128, -1,
          moved ({ { id::modMode, 6 }, { id::filterType, 2 }, { id::filterShape, 2 }, { id::filterResonance, 9.1f } }) },
        { "filter-following-the-level-mono", 48000.0, 1, 96, -1, moved ({ { id::modMode, 6 }, { id::filterShape, 3 } }) },

        // Rates from the host tempo, each oscillator pulled to the beat while the transport plays.
        { "vibe-locked-to-the-beat", 96000.0, 2, 600, -1, moved ({ { id::modMode, 0 }, { id::modSync, 1 }, { id::modNote, 3 } }), {}, playingAt132 },
        { "vibrato-locked-to-the-beat", 48000.0, 2, 480, -1, moved ({ { id::modMode, 1 }, { id::modSync, 1 }, { id::modNote, 4 } }), {}, playingAt132 },
        { "chorus-locked-to-the-beat", 48000.0, 2, 500, -1, moved ({ { id::modMode, 2 }, { id::modSync, 1 }, { id::modNote, 7 } }), {}, playingAt132 },
        { "flanger-locked-to-the-beat", 48000.0, 2, 512, -1, moved ({ { id::modMode, 3 }, { id::modSync, 1 }, { id::modNote, 8 } }), {}, playingAt132 },
        { "tremolo-locked-to-the-beat", 44100.0, 2, 441, -1, moved ({ { id::modMode, 4 }, { id::modSync, 1 }, { id::modNote, 1 } }), {}, playingAt132 },
        { "rotary-locked-to-the-tempo", 48000.0, 2, 480, -1, moved ({ { id::modMode, 5 }, { id::modSync, 1 }, { id::modNote, 0 } }), {}, playingAt132 },
        { "filter-locked-to-the-beat", 48000.0, 2, 300, -1,
          moved ({ { id::modMode, 6 }, { id::filterShape, 1 }, { id::modSync, 1 }, { id::modNote, 2 } }), {}, playingAt132 },
        { "filter-synced-transport-stopped", 48000.0, 2, 512, -1,
          moved ({ { id::modMode, 6 }, { id::modSync, 1 }, { id::modNote, 6 } }), {}, { 77.0, 7.61, false } },
        { "tremolo-synced-transport-stopped", 44100.0, 1, 441, -1,
          moved ({ { id::modMode, 4 }, { id::modSync, 1 }, { id::modNote, 6 } }), {}, { 77.0, 7.61, false } },

        // Changes between host blocks while the sound plays. The effect switch and the host bypass
        // change together, as the plug-in keeps them: the switch alone would make the plug-in turn
        // the bypass on a moment later, at no fixed point of the sound.
        { "chorus-changing-to-flanger", 48000.0, 2, 500, -1, moved ({ { id::modMode, 2 } }), { { 2000, { { id::modMode, 3 } } } } },
        { "vibrato-switched-off-and-on", 48000.0, 2, 250, -1, moved ({ { id::modMode, 1 } }),
          { { 1500, { { id::modOn, 0 }, { id::masterBypass, 1 } } }, { 3500, { { id::modOn, 1 }, { id::masterBypass, 0 } } } } },
        { "tremolo-switched-off-and-on-mono", 48000.0, 1, 200, -1, moved ({ { id::modMode, 4 } }),
          { { 1500, { { id::modOn, 0 }, { id::masterBypass, 1 } } }, { 3500, { { id::modOn, 1 }, { id::masterBypass, 0 } } } } },
        { "filter-automated", 48000.0, 2, 300, -1, moved ({ { id::modMode, 6 }, { id::filterShape, 1 } }),
          { { 1800, { { id::filterFreq, 1700 }, { id::filterResonance, 7.9f }, { id::filterDepth, 35 } } },
            { 3600, { { id::outputGain, 6 }, { id::modTone, 1.2f }, { id::modHighCut, 9000 } } } } },
        { "rotary-speeding-up", 48000.0, 2, 480, -1, moved ({ { id::modMode, 5 }, { id::rotaryRate, 1.2f } }),
          { { 1000, { { id::rotaryRate, 8.8f } } } } },

        // Host blocks that end 1, 2 and 3 samples past a multiple of four and short of a whole
        // 32-sample sub-block, each with a path of the chain the cases above leave out: one cut
        // filter alone, no cut, no drive, a width at or below 100 %, each voice count, the tempo
        // sync with the transport stopped, and a tremolo shorter than a sub-block.
        { "vibe-blocks-of-35-low-cut-only", 48000.0, 2, 35, -1,
          moved ({ { id::modMode, 0 }, { id::modLowCut, 300 }, { id::modHighCut, 20000 } }) },
        { "vibrato-blocks-of-67-high-cut-only-undriven", 44100.0, 2, 67, -1,
          moved ({ { id::modMode, 1 }, { id::modLowCut, 20 }, { id::modHighCut, 2500 }, { id::modDrive, 0 } }) },
        { "chorus-one-voice-blocks-of-99-no-cuts", 48000.0, 2, 99, -1,
          moved ({ { id::modMode, 2 }, { id::chorusVoices, 0 }, { id::modLowCut, 20 }, { id::modHighCut, 20000 }, { id::modWidth, 100 } }) },
        { "chorus-two-voices-blocks-of-70-mono", 48000.0, 1, 70, -1, moved ({ { id::modMode, 2 }, { id::chorusVoices, 1 } }) },
        { "chorus-four-voices-blocks-of-43-narrow", 48000.0, 2, 43, -1,
          moved ({ { id::modMode, 2 }, { id::chorusVoices, 3 }, { id::modWidth, 35 }, { id::modDrive, 0 } }) },
        { "flanger-no-feedback-blocks-of-34", 48000.0, 2, 34, -1,
          moved ({ { id::modMode, 3 }, { id::modFeedback, 0 }, { id::modLowCut, 20 } }) },
        { "flanger-synced-transport-stopped-blocks-of-62", 48000.0, 2, 62, -1,
          moved ({ { id::modMode, 3 }, { id::modSync, 1 }, { id::modNote, 5 } }), {}, { 140.0, 3.3, false } },
        { "tremolo-blocks-of-3-narrow", 48000.0, 2, 3, -1, moved ({ { id::modMode, 4 }, { id::modWidth, 80 } }) },
        { "tremolo-blocks-of-31-wide-undriven", 44100.0, 2, 31, -1,
          moved ({ { id::modMode, 4 }, { id::modWidth, 200 }, { id::modDrive, 0 }, { id::modHighCut, 20000 } }) },
        { "rotary-blocks-of-139-high-cut-only", 48000.0, 2, 139, -1,
          moved ({ { id::modMode, 5 }, { id::modLowCut, 20 }, { id::modHighCut, 1800 }, { id::modWidth, 100 } }) },
        { "filter-blocks-of-7-mono-no-cuts", 48000.0, 1, 7, -1,
          moved ({ { id::modMode, 6 }, { id::modLowCut, 20 }, { id::modHighCut, 20000 }, { id::modDrive, 0 } }) },
    };

    return cases;
}

/** An eighth of a second: long enough for every smoother and oscillator to move the sound. */
int framesOf (const GoldenCase& c)
{
    return (int) std::lround (c.sampleRate / 8.0);
}

/** Different tones on each channel, fading in over 60 ms, with seeded noise and a struck
    transient: pitch for the delays, level changes for the level follower, highs for the cuts. */
juce::AudioBuffer<float> makeInput (int channels, double sampleRate, int frames)
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    constexpr double frequencies[2][3] { { 196.0, 1318.5, 5274.0 }, { 246.9, 987.8, 7040.0 } };
    constexpr double levels[3] { 0.32, 0.18, 0.06 };
    juce::AudioBuffer<float> input (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
    {
        juce::Random random (1000 + ch);
        const auto strike = 0.04 + 0.017 * ch;

        for (int i = 0; i < frames; ++i)
        {
            const auto t = i / sampleRate;
            auto x = 0.0;

            for (int k = 0; k < 3; ++k)
                x += levels[k] * std::sin (twoPi * frequencies[ch][k] * t);

            x *= std::min (1.0, t / 0.06);

            if (t >= strike)
                x += 0.7 * std::exp (-(t - strike) / 0.003) * std::sin (twoPi * 2200.0 * (t - strike));

            input.setSample (ch, i, (float) x + 0.04f * (random.nextFloat() - 0.5f));
        }
    }

    return input;
}

/** Loads a fresh instance, selects the preset, makes the settings and starts playback with them
    in place, then plays the input in host blocks with the automation between them. Empty when
    the plug-in does not load or take the layout. */
juce::AudioBuffer<float> render (const GoldenCase& c)
{
    auto plugin = PluginUnderTest::loadWithChannels (c.channels, c.sampleRate, c.blockSize);

    if (plugin == nullptr)
        return {};

    PluginUnderTest::SteadyTransport transport;
    transport.bpm = c.transport.bpm;
    transport.startPpq = c.transport.startPpq;
    transport.playing = c.transport.playing;
    transport.sampleRate = c.sampleRate;
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (c.sampleRate, c.blockSize);

    if (c.program >= 0)
        plugin->setCurrentProgram (c.program);

    PluginUnderTest::applySettings (*plugin, c.settings);

    // The host hands new values over with the next block; playback that starts again afterwards
    // begins with every setting in place instead of gliding to it.
    PluginUnderTest::settle (*plugin, c.channels, c.blockSize, 1);
    plugin->releaseResources();
    plugin->prepareToPlay (c.sampleRate, c.blockSize);

    const auto frames = framesOf (c);
    const auto input = makeInput (c.channels, c.sampleRate, frames);
    size_t nextChange = 0;

    const auto output = PluginUnderTest::play (*plugin, input, c.blockSize, transport, [&] (int start) {
        while (nextChange < c.automation.size() && c.automation[nextChange].frame <= start)
            PluginUnderTest::applySettings (*plugin, c.automation[nextChange++].settings);
    });

    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    return output;
}

// A recording: "TWGA", the channel count and the frame count (32-bit integers), then each
// channel's samples as 32-bit floats, all little-endian.
constexpr int recordingMagic = 0x41475754;

juce::File recordingFile (const juce::String& folder, const GoldenCase& c)
{
    return juce::File (folder).getChildFile (juce::String (c.name) + ".f32");
}

bool writeRecording (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryOutputStream out;
    out.writeInt (recordingMagic);
    out.writeInt (audio.getNumChannels());
    out.writeInt (audio.getNumSamples());

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            out.writeFloat (audio.getSample (ch, i));

    return file.replaceWithData (out.getData(), out.getDataSize());
}

/** The recording in the file; empty when it is missing or not a recording. */
juce::AudioBuffer<float> readRecording (const juce::File& file)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    juce::MemoryInputStream in (data, false);

    if (in.readInt() != recordingMagic)
        return {};

    const auto channels = in.readInt();
    const auto frames = in.readInt();

    if (channels < 1 || channels > 2 || frames < 1 || (juce::int64) channels * frames * 4 != in.getNumBytesRemaining())
        return {};

    juce::AudioBuffer<float> audio (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, in.readFloat());

    return audio;
}

struct Difference
{
    float size = 0.0f;
    int channel = 0;
    int frame = 0;
};

Difference largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference largest;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto size = std::abs (a.getSample (ch, i) - b.getSample (ch, i));

            // A NaN on either side counts as the largest difference there can be.
            if (size > largest.size || std::isnan (size))
                largest = { std::isnan (size) ? std::numeric_limits<float>::infinity() : size, ch, i };
        }
    }

    return largest;
}

TEST (GoldenAudio, SoundsAsRecorded)
{
    if (PluginUnderTest::goldenAudioFolder.isEmpty() || PluginUnderTest::goldenAudioToRegenerate.isNotEmpty())
        GTEST_SKIP() << "no --golden-audio";

    const auto tolerance = PluginUnderTest::goldenAudioTolerance;
    Difference worst;
    juce::String worstCase;

    for (const auto& c : goldenCases())
    {
        const auto file = recordingFile (PluginUnderTest::goldenAudioFolder, c);
        const auto recorded = readRecording (file);

        if (recorded.getNumSamples() == 0)
        {
            ADD_FAILURE() << c.name << ": no recording at " << file.getFullPathName()
                          << " (scripts/regenerate-golden-audio makes it)";
            continue;
        }

        const auto output = render (c);

        if (output.getNumChannels() != recorded.getNumChannels() || output.getNumSamples() != recorded.getNumSamples())
        {
            ADD_FAILURE() << c.name << ": rendered " << output.getNumChannels() << " x " << output.getNumSamples()
                          << " samples, the recording holds " << recorded.getNumChannels() << " x " << recorded.getNumSamples();
            continue;
        }

        const auto difference = largestDifference (output, recorded);

        EXPECT_LE (difference.size, tolerance)
            << c.name << ", channel " << difference.channel << ", sample " << difference.frame << ": rendered "
            << output.getSample (difference.channel, difference.frame) << ", recorded "
            << recorded.getSample (difference.channel, difference.frame);

        if (worstCase.isEmpty() || difference.size > worst.size)
        {
            worst = difference;
            worstCase = c.name;
        }
    }

    if (worstCase.isEmpty())
        return;

    if (worst.size > 0.0f)
        std::printf ("Largest difference from the golden recordings: %.3g (%s, channel %d, sample %d; allowed %.3g)\n",
                     (double) worst.size, worstCase.toRawUTF8(), worst.channel, worst.frame, (double) tolerance);
    else
        std::printf ("Every case compared matches its golden recording sample for sample\n");

    ::testing::Test::RecordProperty ("largestDifference", juce::String (worst.size).toStdString());
    ::testing::Test::RecordProperty ("largestDifferenceCase", worstCase.toStdString());
}

TEST (GoldenAudio, RendersTheRecordingsOnRequest)
{
    if (PluginUnderTest::goldenAudioToRegenerate.isEmpty())
        GTEST_SKIP() << "no --regenerate-golden-audio";

    const juce::File folder (PluginUnderTest::goldenAudioToRegenerate);
    ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();

    // Recordings of cases that no longer exist go.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.f32"))
        if (readRecording (file).getNumSamples() > 0)
            file.deleteFile();

    for (const auto& c : goldenCases())
    {
        const auto output = render (c);
        ASSERT_EQ (output.getNumSamples(), framesOf (c)) << c.name << ": the plug-in did not load or take the layout";
        ASSERT_TRUE (writeRecording (recordingFile (folder.getFullPathName(), c), output)) << c.name;
    }

    std::printf ("Wrote %d recordings to %s\n", (int) goldenCases().size(), folder.getFullPathName().toRawUTF8());
}
} // namespace
