/*
 * Loads the built plug-in as a host would and checks what the host can see: its identity,
 * parameters, value texts, layouts, programs, saved state, sound and editor. The fixture gives
 * each test a fresh instance. Tests set normalised values, run a block or more so that the plug-in
 * takes them over, and then read back parameters, state or audio. Signals come from formulas and
 * seeded generators, so a failure repeats with the same samples. The editor tests need a display
 * and a running message loop, and skip themselves where the environment does not offer one.
 */
#include "ExpectedParameters.h"
#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using expected::indexOf;

/** The number of parameters the plug-in lists before any the VST3 wrapper adds. */
constexpr int numParameters = (int) expected::parameters.size();

// The second channel's sine has twice the frequency of the first, and the noise runs on from one
// channel to the next, so swapped or copied channels differ from the original. The peak stays
// below 0.7 + 0.05 = 0.75.
juce::AudioBuffer<float> testSignal (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (7);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, 0.7f * (float) std::sin (0.031 * i * (ch + 1)) + 0.1f * (random.nextFloat() - 0.5f));

    return buffer;
}

struct HostedPlugin : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        plugin = PluginUnderTest::load();
        // A fatal failure in SetUp keeps Google Test from running the test body, so the tests can
        // use the plugin pointer without checking it.
        ASSERT_NE (plugin, nullptr) << "could not load " << PluginUnderTest::bundlePath;
    }

    // Finds the parameter by its position in the expected table, so it relies on the host listing
    // them in that order, which ListsTheFiftyParametersInOrder checks. The reference lives no
    // longer than the plug-in instance.
    juce::AudioProcessorParameter& parameter (const char* identifier)
    {
        return *plugin->getParameters()[indexOf (identifier)];
    }
};

TEST_F (HostedPlugin, IdentifiesItself)
{
    EXPECT_EQ (plugin->getName(), "Thornwade Modulation");
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.manufacturerName, "Thornwade DSP");
    EXPECT_EQ (description.version, "1.2.0");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST_F (HostedPlugin, ListsTheFiftyParametersInOrder)
{
    const auto& hosted = plugin->getParameters();
    // Fatal, because the loop below indexes the host's list up to numParameters.
    ASSERT_GE (hosted.size(), numParameters);

    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (hosted[i]->getName (100), juce::String (expected::parameters[(size_t) i].name)) << "parameter " << i;

    // Anything after the table can only be the program selector the VST3 wrapper adds for hosts.
    for (int i = numParameters; i < hosted.size(); ++i)
        EXPECT_TRUE (hosted[i]->getName (100).containsIgnoreCase ("program")) << hosted[i]->getName (100);

    // Compares pointers, not names: the host's bypass must be this very parameter, not a second
    // one beside it.
    EXPECT_EQ (plugin->getBypassParameter(), hosted[indexOf ("masterBypass")]);
}

TEST_F (HostedPlugin, ValueTextsSeenByTheHost)
{
    struct Case
    {
        const char* identifier;
        float normalised; // a negative value means the parameter's default
        const char* text;
    };

    const Case cases[] {
        { "modMode", -1.0f, "Vibrato" },
        { "modRate", -1.0f, "1.50 Hz" },
        { "tremoloCrossover", -1.0f, "900 Hz" },
        { "modLowCut", -1.0f, "Off" },
        { "modHighCut", -1.0f, "Off" },
        { "rotaryBalance", -1.0f, "Centre" },
        { "modShape", -1.0f, "Sine" },
        { "tremoloShape", -1.0f, "Sine" },
        { "modNote", -1.0f, "1/4" },
        { "filterShape", -1.0f, "Auto" },
        { "modOn", -1.0f, "On" },
        { "masterBypass", -1.0f, "Off" },
        { "modRate", 1.0f, "10.0 Hz" },
        { "modHighCut", 0.2f, "3.00 kHz" },
        { "modLowCut", 0.2f, "50 Hz" },
        { "rotaryBalance", 0.0f, "100% Drum" },
        { "tremoloBalance", 1.0f, "100% Treble" },
        { "modMode", 1.0f, "Filter" },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.identifier);
        // Negative numbers can mark the default because real normalised values lie between 0 and
        // 1.
        const auto normalised = c.normalised < 0.0f ? p.getDefaultValue() : c.normalised;
        // The value goes in as an argument and the parameter itself stays put, so the cases do not
        // depend on their order.
        EXPECT_EQ (p.getText (normalised, 100), c.text) << c.identifier;
    }
}

TEST_F (HostedPlugin, AcceptsEqualMonoOrStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (PluginUnderTest::layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (PluginUnderTest::layout (Set::mono(), Set::mono())));
    // Mono and stereo are each accepted above, so this refusal is about the two sides differing.
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (PluginUnderTest::layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (PluginUnderTest::layout (Set::create5point1(), Set::create5point1())));
}

TEST_F (HostedPlugin, ProcessesStereoAndMonoBlocks)
{
    for (const auto channels : { 2, 1 })
    {
        ASSERT_TRUE (plugin->setBusesLayout (PluginUnderTest::layoutOf (channels)));
        plugin->prepareToPlay (48000.0, 512);

        auto buffer = testSignal (channels, 512);
        juce::MidiBuffer midi;

        // The buffer is not refilled, so each block's output is the next block's input. Twenty
        // passes let a growing or non-finite value build up instead of vanishing with the block
        // that made it.
        for (int block = 0; block < 20; ++block)
        {
            plugin->processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }

        // The next round changes the bus layout, which has to happen while the plug-in is not
        // prepared for playback.
        plugin->releaseResources();
    }
}

TEST_F (HostedPlugin, SettledBypassPassesInputBitForBit)
{
    plugin->prepareToPlay (48000.0, 512);
    // The gain goes to the bottom of its range so that a bypass that still applies it cannot match
    // the input.
    parameter ("outputGain").setValueNotifyingHost (0.0f);
    parameter ("masterBypass").setValueNotifyingHost (1.0f);
    // Eight blocks of 512 samples are about 85 ms at 48 kHz, time for the change to bypass to
    // finish before the comparison.
    PluginUnderTest::settle (*plugin, 2, 512, 8);

    const auto input = testSignal (2, 512);
    auto buffer = input;
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but not
    // here.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), sizeof (float) * 512), 0) << "channel " << ch;
}
TEST_F (HostedPlugin, ListsNamedProgramsThatTheHostCanSelect)
{
    const auto count = plugin->getNumPrograms();
    juce::StringArray names;

    for (int i = 0; i < count; ++i)
    {
        EXPECT_TRUE (plugin->getProgramName (i).isNotEmpty()) << "program " << i;
        // Repeated names are dropped here, so the list ends up shorter than the program count if
        // two programs share one.
        names.addIfNotAlreadyThere (plugin->getProgramName (i));
    }

    EXPECT_EQ (names.size(), count) << "program names repeat: " << names.joinIntoString (", ");

    // Counts down from the last program, so the first selection already moves away from program 0,
    // where a fresh instance starts. No audio runs in between: the new number must be reported at
    // once.
    for (int i = count; --i >= 0;)
    {
        plugin->setCurrentProgram (i);
        EXPECT_EQ (plugin->getCurrentProgram(), i);
    }
}

/** Non-default values of every kind of parameter, in real units. */
const std::pair<const char*, float> changedSettings[] {
    { "modMode", 6.0f },
    { "chorusRate", 3.3f },
    { "modFeedback", -40.0f },
    { "modHighCut", 5000.0f },
    { "chorusVoices", 2.0f },
    { "modSync", 1.0f },
    { "outputGain", -3.5f },
};

// Turns real units into the 0 to 1 range that setValueNotifyingHost takes; a raw value such as
// 5000 Hz would lie far outside it.
float normalised (const char* identifier, float value)
{
    return (float) expected::toNormalised (expected::parameter (identifier), value);
}

TEST_F (HostedPlugin, StateRestoresEveryParameterInAFreshInstance)
{
    plugin->prepareToPlay (48000.0, 512);

    for (const auto& [identifier, value] : changedSettings)
        parameter (identifier).setValueNotifyingHost (normalised (identifier, value));

    PluginUnderTest::settle (*plugin, 2, 512, 1);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    // The host wraps the plug-in's data in a block of its own; the checks below are about the part
    // inside.
    const auto ownState = PluginUnderTest::pluginOwnState (state);

    if (ownState.isEmpty())
        GTEST_SKIP() << "the plug-in saves no state of its own yet";

    // Eight bytes are the least such a block can have: the four-byte marker and a four-byte length
    // before the text.
    EXPECT_TRUE (ownState.getSize() >= 8 && std::memcmp (ownState.getData(), "VC2!", 4) == 0)
        << "the plug-in's state is not the framework's XML block";

    auto restored = PluginUnderTest::load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    // Comparing the two instances covers the parameters left at their defaults as well.
    for (int i = 0; i < numParameters; ++i)
        EXPECT_NEAR (restored->getParameters()[i]->getValue(), plugin->getParameters()[i]->getValue(), 1.0e-6f)
            << expected::parameters[(size_t) i].identifier;

    // Two instances that both lost a change would still agree with each other, so the changed
    // values are also held against the table.
    for (const auto& [identifier, value] : changedSettings)
        EXPECT_NEAR (restored->getParameters()[indexOf (identifier)]->getValue(), normalised (identifier, value), 1.0e-6f)
            << identifier;
}

TEST_F (HostedPlugin, SurvivesDamagedStateAndKeepsProcessing)
{
    juce::MemoryBlock goodState;
    plugin->getStateInformation (goodState);
    const auto ownState = PluginUnderTest::pluginOwnState (goodState);

    juce::MemoryBlock noise (301);
    juce::Random random (11);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // The length field claims 0x7fffffff bytes, but only the 13 of the text follow. The explicit
    // size, 4 + 4 + 13 = 21, leaves out the literal's closing zero.
    const juce::MemoryBlock claimsTooMuch ("VC2!\xff\xff\xff\x7f<Parameters/>", 21);

    const std::pair<const char*, juce::MemoryBlock> damaged[] {
        { "empty", {} },
        { "noise", noise },
        { "length beyond the data", claimsTooMuch },
        { "cut in half", { ownState.getData(), ownState.getSize() / 2 } },
    };

    for (const auto& [name, block] : damaged)
    {
        // The damaged bytes go into an intact wrapper of the form JUCE's VST3 host reads. Handed
        // over bare, they would fail in the host's own parsing and never reach the plug-in.
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);

        // A new instance for each block keeps the effects of one kind of damage out of the next.
        auto target = PluginUnderTest::load();
        ASSERT_NE (target, nullptr);
        target->setStateInformation (wrapped.getData(), (int) wrapped.getSize());

        // Written as two comparisons that must hold, so a NaN fails as well as a value out of
        // range.
        for (auto* hosted : target->getParameters())
            EXPECT_TRUE (hosted->getValue() >= 0.0f && hosted->getValue() <= 1.0f) << name << ": " << hosted->getName (100);

        target->prepareToPlay (48000.0, 512);
        auto buffer = testSignal (2, 512);
        juce::MidiBuffer midi;
        target->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << name;
    }
}

TEST_F (HostedPlugin, OpensAndClosesItsEditorRepeatedly)
{
    if (! PluginUnderTest::canShowWindows())
        GTEST_SKIP() << "no display to show the editor on (scripts/with-display provides one)";

    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        // The caller owns the editor that createEditorIfNeeded returns, hence the unique_ptr.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);

        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        // The window system needs the message loop to run before the window can count as showing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_TRUE (editor->isShowing());

        editor.reset();
        // Lets messages left over from closing the window be handled before the next round opens
        // another.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
}
} // namespace

namespace
{
// The position in this table is the program number, the same number by which the golden recordings
// select their presets.
const char* const factoryPresetNames[] {
    "Default",         "Seasick Vibrato", "Wandering Vibrato", "Glassy Vibrato", "Lush Chorus",
    "Subtle Chorus",   "Ensemble",        "Vibe Chorus",       "Slow Vibe",      "Vibe Vibrato",
    "Jet Flanger",     "Hollow Flanger",  "Swirl Tremolo",     "Eighth Chop",    "Driven Vibe",
};

TEST_F (HostedPlugin, ProgramsAreTheFactoryPresets)
{
    ASSERT_EQ (plugin->getNumPrograms(), 15);

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (plugin->getProgramName (i), factoryPresetNames[i]) << i;

    EXPECT_EQ (plugin->getCurrentProgram(), 0);
}

TEST_F (HostedPlugin, ProgramChangeAppliesThePreset)
{
    plugin->prepareToPlay (48000.0, 512);
    plugin->setCurrentProgram (11);
    PluginUnderTest::settle (*plugin, 2, 512, 2);

    // Reads the saved state, which holds real units: -65 percent feedback, and mode 3, the
    // Flanger. That shows the preset reached what a session would store, not just the program
    // number.
    const auto state = PluginUnderTest::pluginStateXml (*plugin);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (PluginUnderTest::storedValue (*state, "modFeedback").getDoubleValue(), -65.0);
    EXPECT_EQ (PluginUnderTest::storedValue (*state, "modMode").getDoubleValue(), 3.0);
    EXPECT_EQ (state->getStringAttribute ("preset"), "Hollow Flanger");
    EXPECT_EQ (plugin->getCurrentProgram(), 11);
}

TEST_F (HostedPlugin, StateRestoresEveryParameterIntoAFreshInstance)
{
    plugin->prepareToPlay (48000.0, 512);
    juce::Random random (99);
    const auto& hosted = plugin->getParameters();

    // The effect switch and the host bypass are left out because the plug-in keeps the two in
    // step; independent random values for them would not stay as set.
    for (int i = 0; i < numParameters; ++i)
        if (juce::String (expected::parameters[(size_t) i].identifier) != "masterBypass"
            && juce::String (expected::parameters[(size_t) i].identifier) != "modOn")
            hosted[i]->setValueNotifyingHost (random.nextFloat());

    // Values set by the host reach the plug-in with the next audio block.
    PluginUnderTest::settle (*plugin, 2, 512, 2);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    auto fresh = PluginUnderTest::load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), (int) state.getSize());

    // Compares the displayed texts, so differences too small to show are let pass, while a wrong
    // choice or a visibly different value is not.
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (fresh->getParameters()[i]->getText (fresh->getParameters()[i]->getValue(), 100),
                   hosted[i]->getText (hosted[i]->getValue(), 100))
            << expected::parameters[(size_t) i].identifier;

    const auto xml = PluginUnderTest::pluginStateXml (*fresh);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "13");
    // The random values have moved the sound away from the selected preset, and the state must
    // carry that mark along.
    EXPECT_EQ (xml->getStringAttribute ("presetModified"), "1");
}
} // namespace

namespace
{
const char* const modeNames[] { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" };

/** Full-scale material: a chord of sines with a slow swell, the same on every run. */
juce::AudioBuffer<float> fullScaleMaterial (int channels, int samples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            const auto t = i / sampleRate;
            // The channel number is a phase offset in radians on the middle tone, so the two
            // channels differ although their frequencies are the same.
            const auto v = std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t) + 0.6 * std::sin (2 * juce::MathConstants<double>::pi * 277.2 * t + ch)
                           + 0.4 * std::sin (2 * juce::MathConstants<double>::pi * 1318.5 * t);
            // The levels 1, 0.6 and 0.4 add up to 2, so halving the sum keeps the peak within full
            // scale.
            buffer.setSample (ch, i, (float) (v / 2.0));
        }

    return buffer;
}

struct ModeAtRate
{
    int mode;
    double sampleRate;
};

class EveryModeThroughTheHost : public HostedPlugin, public ::testing::WithParamInterface<ModeAtRate>
{
};

TEST_P (EveryModeThroughTheHost, ChangesTheSoundAudiblyAndStaysBounded)
{
    const auto [mode, rate] = GetParam();
    plugin->prepareToPlay (rate, 512);
    // Seven modes span the range 0 to 1 in steps of 1/6: mode 3, the Flanger, is 0.5.
    parameter ("modMode").setValueNotifyingHost ((float) mode / 6.0f);
    PluginUnderTest::settle (*plugin, 2, 512, 1);

    const auto input = fullScaleMaterial (2, (int) rate, rate);
    auto output = input;
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        // Refers to the output's own samples without copying them, so the plug-in writes its
        // result in place. The last block may be short: one second at 44.1 kHz is 86 blocks of 512
        // and one of 68.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, std::min (512, output.getNumSamples() - start));
        plugin->processBlock (block, midi);
    }

    double difference = 0, reference = 0;
    float peak = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto y = output.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
            difference += juce::square ((double) y - input.getSample (ch, i));
            reference += juce::square ((double) input.getSample (ch, i));
        }

    // -40 dB means the difference carries more than a ten-thousandth of the input's energy, about
    // 1 % in amplitude. An unchanged output gives the logarithm of zero, minus infinity, and
    // fails.
    EXPECT_GT (10.0 * std::log10 (difference / reference), -40.0) << modeNames[mode] << " at " << rate;
    // Twice full scale leaves room for the boosts a mode may add while still catching runaway
    // feedback.
    EXPECT_LT (peak, 2.0f) << modeNames[mode] << " at " << rate;
}

std::vector<ModeAtRate> everyModeAtEveryRate()
{
    std::vector<ModeAtRate> cases;
    for (int mode = 0; mode < 7; ++mode)
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            cases.push_back ({ mode, rate });
    return cases;
}

// Names such as "Vibe_44100" must be unique and hold only letters, digits and underscores, so the
// rate is cast to a whole number to lose its decimal point.
INSTANTIATE_TEST_SUITE_P (Modes, EveryModeThroughTheHost, ::testing::ValuesIn (everyModeAtEveryRate()),
                          [] (const auto& info) { return juce::String (modeNames[info.param.mode]).toStdString() + "_" + std::to_string ((int) info.param.sampleRate); });

TEST_F (HostedPlugin, AutomatingEveryParameterKeepsTheOutputFinite)
{
    // One generator serves the whole test, so an added parameter or a changed loop shifts every
    // random value after it.
    juce::Random random (2024);

    for (const auto channels : { 2, 1 })
    {
        ASSERT_TRUE (plugin->setBusesLayout (PluginUnderTest::layoutOf (channels)));

        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        {
            plugin->prepareToPlay (rate, 256);
            const auto material = fullScaleMaterial (channels, 256, rate);
            juce::MidiBuffer midi;

            for (int mode = 0; mode < 7; ++mode)
            {
                for (int block = 0; block < 40; ++block)
                {
                    for (int i = 0; i < numParameters; ++i)
                        if (juce::String (expected::parameters[(size_t) i].identifier) != "masterBypass")
                            plugin->getParameters()[i]->setValueNotifyingHost (random.nextFloat());

                    // Comes after the random values, which include one for the mode, so that each
                    // mode really gets its 40 blocks.
                    parameter ("modMode").setValueNotifyingHost ((float) mode / 6.0f);

                    // Every block starts from the clean material, so a non-finite sample must come
                    // from the plug-in and its state, not from an earlier output fed back in.
                    auto buffer = material;
                    plugin->processBlock (buffer, midi);

                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << modeNames[mode] << " at " << rate << ", block " << block;
                }
            }

            plugin->releaseResources();
        }
    }
}
} // namespace

namespace
{
using HostedEditor = HostedPlugin;

/** Opens the plug-in's editor in a window, lets it run for a few timer ticks, closes it, and
    repeats, all from the message loop as a host would. */
struct EditorCycler : juce::Timer
{
    static constexpr int rounds = 10;

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int opened = 0;

    explicit EditorCycler (juce::AudioPluginInstance& p) : plugin (p) {}

    // Each tick closes the editor opened on the previous one and opens the next, so an editor
    // lives for one timer interval with the message loop free to run. Ten rounds take eleven
    // ticks: the first only opens, the last only closes and ends the loop.
    void timerCallback() override
    {
        if (editor != nullptr)
        {
            EXPECT_NE (editor->getPeer(), nullptr) << "round " << opened;
            EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1600.0 / 774.0, 0.01) << "round " << opened;
            EXPECT_GE (editor->getWidth(), 1000) << "round " << opened;

            // Closed the way hosts close it: the editor detaches the plug-in's view, then its window goes.
            editor.reset();
            // The processor must have let go of the deleted editor, or createEditorIfNeeded would
            // hand out the old pointer in the next round.
            EXPECT_EQ (plugin.getActiveEditor(), nullptr) << "round " << opened;
        }

        // Tested after the closing above, so the last editor is gone before the loop stops.
        if (opened == rounds)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        editor.reset (plugin.createEditorIfNeeded());
        ++opened;

        if (editor == nullptr)
        {
            ADD_FAILURE() << "no editor in round " << opened;
            // Makes the next tick end the loop instead of trying further rounds; the failure is
            // already recorded.
            opened = rounds;
            return;
        }

        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    }
};

// HostedEditor is the same fixture under another name, which gives this test a suite name of its
// own to filter by.
TEST_F (HostedEditor, OpensAndClosesTenTimes)
{
    // The editor reads the per-user settings: it runs only on the private display and home folder
    // of tests/run-with-display (the ctest entry thornwade_host_editor_tests).
    if (juce::SystemStats::getEnvironmentVariable ("THORNWADE_PRIVATE_DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "runs under tests/run-with-display";

    ASSERT_TRUE (plugin->hasEditor());

    EditorCycler cycler (*plugin);
    cycler.startTimer (150);
    // Blocks until the timer callback stops the loop, so the cycler has to stay alive and its
    // timer running until then.
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_EQ (cycler.opened, EditorCycler::rounds);
    EXPECT_EQ (cycler.editor, nullptr);
}
} // namespace
