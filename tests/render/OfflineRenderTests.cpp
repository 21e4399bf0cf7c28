/*
 * Checks renderFile by comparing its output file with the same audio pushed through the processor
 * by hand. A typical test writes a signal into a temporary folder, renders it, reads the result
 * back and compares it with what processDirectly returns for the same RenderSettings. That
 * comparison holds only if both sides apply preset, parameters, toggle link and play head in an
 * equivalent order and cut the audio into the same blocks. Other tests cover the play head alone,
 * the warnings, the bypass, and failures, which must return a message and leave the folder as it
 * was.
 */
#include "OfflineRender.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace thornwade::render;
using rendertest::TemporaryFolder;

/** A play head that reports what the test tells it. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    // Written by moveTo before prepareToPlay and again before each block, so a read during
    // processBlock sees the position of that block's first sample.
    PositionInfo position;
};

// Takes the value in the parameter's own units and normalises it, because setValueNotifyingHost
// expects 0 to 1. An unknown identifier fails the test, but ASSERT_NE returns from this helper
// alone, so the caller carries on with the next setting.
void setParameter (ThornwadeEffectsAudioProcessor& processor, const juce::String& identifier, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (identifier);
    ASSERT_NE (parameter, nullptr) << identifier;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The reference: the processor driven by hand the way a host drives it, without the renderer. */
juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, double sampleRate, const RenderSettings& settings,
                                          int tailSamples)
{
    // A new processor for each call, so no delay lines, phases or parameter values carry over from
    // an earlier reference.
    ThornwadeEffectsAudioProcessor processor;
    const auto channels = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void and
    // this one returns the buffer.
    EXPECT_TRUE (processor.setBusesLayout (layout));

    // The preset goes first so that the single settings below override its values. A negative
    // index, as in settingsOf (-1, ...), keeps the state the processor was constructed with.
    // settings.presetFile is not read here; a test that uses one must spell its values out as
    // parameters.
    if (settings.factoryPreset >= 0)
        processor.setCurrentProgram (settings.factoryPreset);
    for (const auto& setting : settings.parameters)
        setParameter (processor, setting.identifier, setting.value);
    // Runs after the last setting so that the link acts on the final values, for instance
    // switching the bypass on when modOn ended up at 0.
    processor.applyToggleLinkNow();

    FixedPlayHead playHead;
    const auto moveTo = [&] (int sample) {
        // With the transport stopped, every block reports startPpq again instead of moving on.
        const auto elapsed = settings.playing ? sample : 0;
        playHead.position.setBpm (settings.tempo);
        // Seconds elapsed times beats per second, added to the start. At 48000 Hz and 90 BPM,
        // sample 128 gives 0.3 + 128 / 48000 * 1.5 = 0.304. The division is in floating point
        // because sampleRate is a double.
        playHead.position.setPpqPosition (settings.startPpq + elapsed / sampleRate * settings.tempo / 60.0);
        playHead.position.setIsPlaying (settings.playing);
    };
    processor.setPlayHead (&playHead);
    // The start position is in place before prepareToPlay, so a read of the play head there would
    // already find the right tempo and beat.
    moveTo (0);
    processor.prepareToPlay (sampleRate, settings.blockSize);

    // The tail is silence appended to the input, which lets the effect ring out. The buffer has to
    // be cleared because its constructor leaves the samples uninitialised.
    juce::AudioBuffer<float> audio (input.getNumChannels(), input.getNumSamples() + tailSamples);
    audio.clear();
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        audio.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    juce::MidiBuffer midi;
    // The last block is shortened to what is left: 2205 samples in blocks of 100 make 22 full
    // blocks and one of 5. The block size must be positive, or start would never advance.
    for (int start = 0; start < audio.getNumSamples(); start += settings.blockSize)
    {
        // Refers to the memory of audio at offset start instead of copying, so processBlock writes
        // its result straight into the buffer that is returned.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        std::min (settings.blockSize, audio.getNumSamples() - start));
        moveTo (start);
        processor.processBlock (block, midi);
    }

    // playHead is declared after processor and so is destroyed first; the pointer is dropped
    // before that can leave it dangling.
    processor.setPlayHead (nullptr);
    return audio;
}

struct GoldenCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and consist
    // of letters, digits and underscores.
    const char* what;
    int numChannels;
    double sampleRate;
    // Bit depth of the input file. The rendered file is expected to be 32-bit float whatever this
    // says.
    int bits;
    bool aiff;
    int numSamples;
    RenderSettings settings;
};

// Fields not named here keep the defaults of RenderSettings; tests that need tempo, transport, a
// preset file or stereo set them on the result.
RenderSettings settingsOf (int preset, std::vector<ParameterSetting> parameters, int blockSize, double tailSeconds = 0)
{
    RenderSettings settings;
    settings.factoryPreset = preset;
    settings.parameters = std::move (parameters);
    settings.blockSize = blockSize;
    settings.tailSeconds = tailSeconds;
    return settings;
}

class RenderedFile : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (RenderedFile, EqualsTheSameSamplesThroughTheProcessor)
{
    const auto& golden = GetParam();
    TemporaryFolder folder;
    const auto input = folder / (golden.aiff ? "input.aiff" : "input.wav");
    const auto output = folder / "output.wav";
    rendertest::writeAudioFile (input, rendertest::testSignal (golden.numChannels, golden.numSamples, golden.sampleRate),
                                golden.sampleRate, golden.bits, golden.aiff);

    // An empty string from renderFile means success; otherwise the text is the error, which the
    // assertion then prints.
    ASSERT_EQ (renderFile (input, output, golden.settings), "");

    const auto rendered = rendertest::readAudioFile (output);
    EXPECT_EQ (rendered.sampleRate, golden.sampleRate);
    EXPECT_EQ (rendered.bitsPerSample, 32u);
    EXPECT_TRUE (rendered.floatingPoint);

    // The input as the renderer reads it, through the same decoder.
    const auto decoded = rendertest::readAudioFile (input).audio;
    // Rounded, not truncated, so a product that lands just below a whole number does not lose a
    // sample. 0.02 s at 96000 Hz gives 1920, and the 1500-sample case is expected to come out 3420
    // samples long.
    const auto tail = (int) std::lround (golden.settings.tailSeconds * golden.sampleRate);
    const auto expected = processDirectly (decoded, golden.sampleRate, golden.settings, tail);
    EXPECT_TRUE (rendertest::sameSamples (expected, rendered.audio));

    // Not the input handed through: the effect did something.
    EXPECT_GT (expected.getMagnitude (0, golden.numSamples / 2, golden.numSamples / 2), 0.0f);
    // Holds output minus input, over the input's length without the tail. Its peak must exceed
    // 0.01, otherwise a renderer and a reference that both passed the audio through would count as
    // equal.
    juce::AudioBuffer<float> difference (expected.getNumChannels(), golden.numSamples);
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
    {
        difference.copyFrom (ch, 0, expected, ch, 0, golden.numSamples);
        difference.addFrom (ch, 0, decoded, ch, 0, golden.numSamples, -1.0f);
    }
    EXPECT_GT (difference.getMagnitude (0, golden.numSamples), 0.01f);
}

// The lengths do not divide evenly by the block sizes, so each case ends in a short block. In the
// tail case the input stops at sample 1500, inside the third block of 512, so that block mixes
// signal and silence.
INSTANTIATE_TEST_SUITE_P (
    OfflineRender, RenderedFile,
    ::testing::Values (
        GoldenCase { "stereo_float_wav_preset_then_setting", 2, 48000.0, 32, false, 3000,
                     settingsOf (4, { { "chorusVoices", 3.0f } }, 256) },
        GoldenCase { "mono_16_bit_aiff_odd_blocks", 1, 44100.0, 16, true, 2205,
                     settingsOf (-1, { { "modMode", 0.0f }, { "modDepth", 90.0f } }, 100) },
        GoldenCase { "stereo_24_bit_wav_with_tail", 2, 96000.0, 24, false, 1500,
                     settingsOf (10, { { "outputGain", -3.0f } }, 512, 0.02) }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });

TEST (OfflineRender, PlayHeadRunsWithTheAudioOnlyWhilePlaying)
{
    RenderPlayHead playing (48000.0, 90.0, true, 0.3);
    playing.moveTo (48000);
    const auto moved = playing.getPosition();
    ASSERT_TRUE (moved.hasValue());
    EXPECT_DOUBLE_EQ (*moved->getBpm(), 90.0);
    EXPECT_DOUBLE_EQ (*moved->getPpqPosition(), 1.8); // 0.3 + one second at 1.5 beats per second
    EXPECT_TRUE (moved->getIsPlaying());
    // Time in samples counts from beat 0, not from the start of the file: 0.3 beats at 1.5 beats
    // per second is 0.2 s, or 9600 samples, before the 48000 moved.
    EXPECT_EQ (*moved->getTimeInSamples(), 9600 + 48000);

    RenderPlayHead stopped (48000.0, 90.0, false, 0.3);
    stopped.moveTo (48000);
    const auto still = stopped.getPosition();
    EXPECT_DOUBLE_EQ (*still->getPpqPosition(), 0.3);
    EXPECT_FALSE (still->getIsPlaying());
}

TEST (OfflineRender, TempoAndTransportReachThePlugIn)
{
    TemporaryFolder folder;
    const auto input = folder / "input.wav";
    const auto sampleRate = 48000.0;
    // The reference below is fed this buffer and not the decoded file, so the 32-bit file has to
    // give the samples back unchanged.
    const auto source = rendertest::testSignal (2, 9000, sampleRate);
    rendertest::writeAudioFile (input, source, sampleRate, 32);

    // "Eighth Chop": the tremolo is locked to the beat at every block while the transport runs.
    auto settings = settingsOf (13, {}, 128);
    settings.tempo = 90.0;
    settings.playing = true;
    settings.startPpq = 0.3;

    ASSERT_EQ (renderFile (input, folder / "playing.wav", settings), "");
    const auto playing = rendertest::readAudioFile (folder / "playing.wav").audio;
    EXPECT_TRUE (rendertest::sameSamples (processDirectly (source, sampleRate, settings, 0), playing));

    // Matching the reference is not enough, as a processor that ignored its play head would match
    // in both states. The two renders must also differ from each other.
    settings.playing = false;
    ASSERT_EQ (renderFile (input, folder / "stopped.wav", settings), "");
    const auto stopped = rendertest::readAudioFile (folder / "stopped.wav").audio;
    EXPECT_TRUE (rendertest::sameSamples (processDirectly (source, sampleRate, settings, 0), stopped));
    EXPECT_FALSE (rendertest::sameSamples (playing, stopped));

    // Only the tempo differs from the first render. Over 9000 samples the position advances
    // 0.28125 beats at 90 BPM and 0.375 at 120.
    settings.playing = true;
    settings.tempo = 120.0;
    ASSERT_EQ (renderFile (input, folder / "faster.wav", settings), "");
    EXPECT_FALSE (rendertest::sameSamples (playing, rendertest::readAudioFile (folder / "faster.wav").audio));
}

TEST (OfflineRender, SwitchingModulationOffBypassesThePlugInAsInAHost)
{
    // The plug-in's own link turns the host bypass on when modOn goes off; the bypassed output is
    // the input exactly, which the output gain would otherwise change.
    TemporaryFolder folder;
    const auto source = rendertest::testSignal (2, 2000, 48000.0);
    rendertest::writeAudioFile (folder / "input.wav", source, 48000.0, 32);

    // Compared with the source itself and not with processDirectly, which would share a mistake
    // made in applying the link.
    ASSERT_EQ (renderFile (folder / "input.wav", folder / "output.wav",
                           settingsOf (-1, { { "modOn", 0.0f }, { "outputGain", 6.0f } }, 512)),
               "");
    EXPECT_TRUE (rendertest::sameSamples (source, rendertest::readAudioFile (folder / "output.wav").audio));
}

TEST (OfflineRender, PresetFileIsAppliedBeforeTheSettings)
{
    TemporaryFolder folder;
    const auto source = rendertest::testSignal (2, 3000, 48000.0);
    rendertest::writeAudioFile (folder / "input.wav", source, 48000.0, 32);
    const auto presetFile = folder / "Wide Flanger.thornwade-preset";
    presetFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<ThornwadePreset product=\"Thornwade Modulation\" name=\"Wide Flanger\">"
                                "<Parameters stateVersion=\"13\"><PARAM id=\"modMode\" value=\"3\"/>"
                                "<PARAM id=\"flangerRate\" value=\"2\"/><PARAM id=\"modWidth\" value=\"100\"/></Parameters>"
                                "</ThornwadePreset>\r\n");

    // The file says modWidth 100 and the setting says 200, so the result shows the order: were the
    // file applied last, the width would be 100 and the comparison below would fail.
    auto fromFile = settingsOf (-1, { { "modWidth", 200.0f } }, 512);
    fromFile.presetFile = presetFile;
    ASSERT_EQ (renderFile (folder / "input.wav", folder / "file.wav", fromFile), "");

    const auto asSettings = settingsOf (-1, { { "modMode", 3.0f }, { "flangerRate", 2.0f }, { "modWidth", 200.0f } }, 512);
    EXPECT_TRUE (rendertest::sameSamples (processDirectly (source, 48000.0, asSettings, 0),
                                          rendertest::readAudioFile (folder / "file.wav").audio));
}

// The file names are relative to the test's temporary folder, an empty presetFile means none is
// used, and message is a fragment the error must contain.
struct FailingRender
{
    const char* what;
    // Creates extra files a case needs. It may be empty, which is why the test checks it before
    // calling.
    std::function<void (const TemporaryFolder&)> arrange;
    juce::String input, output, presetFile;
    const char* message;
};

class FailedRender : public ::testing::TestWithParam<FailingRender>
{
};

TEST_P (FailedRender, SaysWhyAndLeavesTheOutputAlone)
{
    const auto& failing = GetParam();
    TemporaryFolder folder;
    rendertest::writeAudioFile (folder / "stereo.wav", rendertest::testSignal (2, 1000, 48000.0), 48000.0, 16);
    (folder / "existing.wav").replaceWithText ("an earlier render");
    if (failing.arrange)
        failing.arrange (folder);

    // Counted after arrange has run, so a case's own files are included, and recursively, so that
    // leftovers in a subfolder show up too.
    const auto filesBefore = folder.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    RenderSettings settings;
    if (failing.presetFile.isNotEmpty())
        settings.presetFile = folder / failing.presetFile;

    const auto error = renderFile (folder / failing.input, folder / failing.output, settings);
    EXPECT_TRUE (error.contains (failing.message)) << error;
    // indexOfAnyOf returns -1 when no such character occurs: the error must be a single line.
    EXPECT_EQ (error.indexOfAnyOf ("\r\n"), -1) << error;

    // Holds for the cases that name another output as well, since existing.wav is written for each
    // of them.
    EXPECT_EQ ((folder / "existing.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (folder.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), filesBefore)
        << "a temporary or partial file was left behind";
}

INSTANTIATE_TEST_SUITE_P (
    OfflineRender, FailedRender,
    ::testing::Values (
        FailingRender { "missing_input", {}, "missing.wav", "existing.wav", "", "no such file" },
        FailingRender { "text_file", [] (const TemporaryFolder& f) { (f / "notes.wav").replaceWithText ("RIFF? no."); },
                        "notes.wav", "existing.wav", "", "not a WAV or AIFF file" },
        FailingRender { "three_channels",
                        [] (const TemporaryFolder& f) {
                            rendertest::writeAudioFile (f / "surround.wav", rendertest::testSignal (3, 500, 48000.0), 48000.0, 16);
                        },
                        "surround.wav", "existing.wav", "", "has 3 channels; only mono and stereo" },
        FailingRender { "missing_preset_file", {}, "stereo.wav", "existing.wav", "gone.thornwade-preset",
                        "cannot read preset file" },
        FailingRender { "foreign_preset_file",
                        [] (const TemporaryFolder& f) {
                            (f / "other.thornwade-preset")
                                .replaceWithText ("<ThornwadePreset product=\"Someone Else\"><Parameters/></ThornwadePreset>");
                        },
                        "stereo.wav", "existing.wav", "other.thornwade-preset", "cannot load preset file" },
        FailingRender { "cut_short",
                        [] (const TemporaryFolder& f) {
                            rendertest::writeAudioFile (f / "cut.wav", rendertest::testSignal (2, 2000, 48000.0), 48000.0, 16);
                            // Shortened after it was written whole, so the header still announces
                            // 2000 samples that are no longer all there.
                            rendertest::cutShort (f / "cut.wav", 4);
                        },
                        "cut.wav", "existing.wav", "", "the file ends before the 2000 samples its header announces" },
        FailingRender { "output_is_the_input", {}, "stereo.wav", "stereo.wav", "", "will not write over" },
        FailingRender { "output_is_the_preset_file",
                        [] (const TemporaryFolder& f) {
                            (f / "mine.thornwade-preset")
                                .replaceWithText ("<ThornwadePreset product=\"Thornwade Modulation\"><Parameters/></ThornwadePreset>");
                        },
                        "stereo.wav", "mine.thornwade-preset", "mine.thornwade-preset", "will not write over" },
        FailingRender { "output_folder_missing", {}, "stereo.wav", "no/such/folder/out.wav", "", "its folder does not exist" },
        FailingRender { "output_is_a_folder", [] (const TemporaryFolder& f) { (f / "renders").createDirectory(); },
                        "stereo.wav", "renders", "", "it is a folder" }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });

TEST (OfflineRender, MonoInputRendersAsStereoLikeAStereoTrack)
{
    TemporaryFolder folder;
    const auto sampleRate = 48000.0;
    rendertest::writeAudioFile (folder / "mono.wav", rendertest::testSignal (1, 3000, sampleRate), sampleRate, 16);
    const auto mono = rendertest::readAudioFile (folder / "mono.wav").audio;

    auto settings = settingsOf (4, { { "modWidth", 150.0f } }, 256, 0.01);
    // Asks for a stereo render of a one-channel file. processDirectly does not read this flag; it
    // picks its layout from the channel count of the buffer it is given, hence the two-channel
    // copy below.
    settings.stereo = true;
    ASSERT_EQ (renderFile (folder / "mono.wav", folder / "stereo.wav", settings), "");

    // The reference: the mono signal on both sides of a stereo plug-in.
    juce::AudioBuffer<float> both (2, mono.getNumSamples());
    both.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    both.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    // 480 is the tail in samples, 0.01 s at 48000 Hz, and has to follow tailSeconds in the
    // settings above.
    EXPECT_TRUE (rendertest::sameSamples (processDirectly (both, sampleRate, settings, 480),
                                          rendertest::readAudioFile (folder / "stereo.wav").audio));
}

TEST (OfflineRender, WarnsOfParametersTheFinalModeDoesNotUse)
{
    TemporaryFolder folder;
    rendertest::writeAudioFile (folder / "in.wav", rendertest::testSignal (2, 500, 48000.0), 48000.0, 16);

    // Renders with the given settings and returns the warnings in the order they arrive. The
    // render must still succeed, as a warning is not an error. Repeated calls write over the same
    // out.wav.
    const auto warningsOf = [&folder] (const RenderSettings& settings) {
        juce::StringArray warnings;
        EXPECT_EQ (renderFile (folder / "in.wav", folder / "out.wav", settings, {},
                               [&warnings] (const juce::String& warning) { warnings.add (warning); }),
                   "");
        return warnings;
    };

    // "Lush Chorus" is in Chorus mode; the rotary's and the filter's rates are not heard there,
    // and a parameter set twice is named once.
    const auto chorus = warningsOf (settingsOf (4, { { "rotaryRate", 2.0f }, { "chorusRate", 2.0f }, { "modWidth", 150.0f },
                                                     { "filterRate", 1.0f }, { "rotaryRate", 3.0f } },
                                                512));
    // The order is that of first mention in the settings. chorusRate and modWidth raise no
    // warning.
    EXPECT_EQ (chorus, juce::StringArray ({ "rotaryRate has no effect in the mode Chorus (it is used by Rotary)",
                                            "filterRate has no effect in the mode Chorus (it is used by Filter)" }));

    // modMode comes after rotaryRate here, yet no warning is due: the mode that counts is the one
    // left once all settings are applied, not the preset's.
    const auto rotary = warningsOf (settingsOf (4, { { "rotaryRate", 2.0f }, { "modMode", 5.0f } }, 512));
    EXPECT_TRUE (rotary.isEmpty()) << rotary.joinIntoString ("; ");
}

TEST (OfflineRender, ReplacesAnEarlierOutputWhenItSucceeds)
{
    TemporaryFolder folder;
    rendertest::writeAudioFile (folder / "in.wav", rendertest::testSignal (1, 700, 22050.0), 22050.0, 16);
    (folder / "out.wav").replaceWithText ("an earlier render");

    ASSERT_EQ (renderFile (folder / "in.wav", folder / "out.wav", {}), "");
    const auto rendered = rendertest::readAudioFile (folder / "out.wav");
    EXPECT_EQ (rendered.audio.getNumChannels(), 1);
    EXPECT_EQ (rendered.audio.getNumSamples(), 700);
    EXPECT_EQ (rendered.sampleRate, 22050.0);
    // Just in.wav and out.wav: the earlier text file was replaced under its own name, with no
    // temporary file left beside it.
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}
} // namespace
