// What a host is told about the plug-in's parameters, through the hosted instance's listeners: after
// the host restores a state and after it selects a program, every parameter that changed must have
// been reported with its new value, and the host's view of every parameter, of the current program
// and of its name must then be the plug-in's.

#include "ExpectedFactoryPresets.h"
#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace
{
constexpr int numParameters = (int) expected::parameters.size();

// Normalised values the host reads in single precision.
constexpr float tolerance = 1.0e-6f;

float normalised (const expected::Parameter& row, double value)
{
    return (float) expected::toNormalised (row, expected::snapped (row, value));
}

/** What the hosted instance tells its host: the values it reports for each parameter, in order,
    from whichever thread they come. */
class HostLog final : private juce::AudioProcessorListener
{
public:
    explicit HostLog (juce::AudioPluginInstance& pluginIn) : plugin (pluginIn) { plugin.addListener (this); }
    ~HostLog() override { plugin.removeListener (this); }

    void clear()
    {
        const juce::ScopedLock lock (mutex);
        reported.clear();
    }

    std::vector<float> reportsOf (int index) const
    {
        const juce::ScopedLock lock (mutex);
        const auto found = reported.find (index);
        return found != reported.end() ? found->second : std::vector<float> {};
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const juce::ScopedLock lock (mutex);
        reported[index].push_back (value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioPluginInstance& plugin;
    juce::CriticalSection mutex;
    std::map<int, std::vector<float>> reported;
};

struct HostNotifications : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostLog> log;

    void SetUp() override
    {
        plugin = PluginUnderTest::load();
        ASSERT_NE (plugin, nullptr) << "could not load " << PluginUnderTest::bundlePath;
        ASSERT_GT (plugin->getParameters().size(), numParameters);
        ASSERT_TRUE (programParameter().getName (100).containsIgnoreCase ("program"));
        plugin->prepareToPlay (48000.0, 512);
        PluginUnderTest::settle (*plugin, 2, 512, 1);
        log = std::make_unique<HostLog> (*plugin);
    }

    void TearDown() override { log.reset(); }

    /** The parameter the VST3 wrapper adds after the plug-in's own, through which hosts select programs. */
    juce::AudioProcessorParameter& programParameter() { return *plugin->getParameters()[numParameters]; }

    std::vector<float> hostView()
    {
        std::vector<float> values;

        for (int i = 0; i < numParameters; ++i)
            values.push_back (plugin->getParameters()[i]->getValue());

        return values;
    }

    /** The host moves parameters as its automation does, and its blocks hand them to the plug-in. */
    void hostSets (const std::vector<expected::PresetSetting>& settings)
    {
        for (const auto& [identifier, value] : settings)
        {
            const auto& row = expected::parameter (identifier);
            plugin->getParameters()[expected::indexOf (identifier)]->setValueNotifyingHost (normalised (row, value));
        }

        runHost ([] { return true; });
    }

    /** Runs blocks and the message loop, as a host does between its own calls: a few rounds, then
        until done() or for at most the given number of rounds. The plug-in's reports may come
        from its own message thread and with the next blocks. */
    void runHost (const std::function<bool()>& done, int rounds = 200)
    {
        constexpr int fewestRounds = 2;

        for (int round = 0; round < rounds && (round < fewestRounds || ! done()); ++round)
        {
            PluginUnderTest::settle (*plugin, 2, 512, 1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }

    bool hostReads (const std::vector<float>& wanted)
    {
        const auto view = hostView();

        for (size_t i = 0; i < view.size(); ++i)
            if (std::abs (view[i] - wanted[i]) > tolerance)
                return false;

        return true;
    }

    /** Every parameter reads its wanted value, and each one that changed was reported with it last. */
    void expectHostWasToldOf (const std::vector<float>& before, const std::vector<float>& wanted)
    {
        const auto view = hostView();

        for (int i = 0; i < numParameters; ++i)
        {
            const auto* identifier = expected::parameters[(size_t) i].identifier;
            const auto reports = log->reportsOf (i);
            EXPECT_NEAR (view[(size_t) i], wanted[(size_t) i], tolerance) << "the host reads " << identifier << " wrong";

            if (std::abs (before[(size_t) i] - wanted[(size_t) i]) > tolerance)
            {
                EXPECT_FALSE (reports.empty()) << "the host is not told that " << identifier << " changed";
            }

            if (! reports.empty())
            {
                EXPECT_NEAR (reports.back(), wanted[(size_t) i], tolerance) << "the host was told last of another value of " << identifier;
            }
        }
    }

    /** The program the host reads, its name in the host's program list and as the program
        parameter's text, and the program parameter's last report (there must be one when the
        program changed). */
    void expectHostReadsProgram (int program, bool programChanged)
    {
        const auto* name = expected::factoryPresets[program].name;
        EXPECT_EQ (plugin->getCurrentProgram(), program);
        EXPECT_EQ (plugin->getProgramName (plugin->getCurrentProgram()), juce::String (name));
        EXPECT_EQ (programParameter().getText (programParameter().getValue(), 100), juce::String (name));

        const auto reports = log->reportsOf (numParameters);

        if (programChanged)
        {
            ASSERT_FALSE (reports.empty()) << "the host is not told of the program";
        }

        if (! reports.empty())
        {
            EXPECT_NEAR (reports.back(), (float) program / (float) (expected::numFactoryPresets - 1), tolerance);
        }
    }
};

/** Every parameter's value in real units once the preset is applied, with these values on top. */
std::vector<double> realValuesOf (const expected::FactoryPreset& preset, const std::vector<expected::PresetSetting>& changes = {})
{
    std::vector<double> values;

    for (const auto& row : expected::parameters)
    {
        auto value = expected::valueIn (preset, row);

        for (const auto& change : changes)
            if (juce::String (change.identifier) == row.identifier)
                value = change.value;

        values.push_back (value);
    }

    return values;
}

/** The normalised values a host reads for these real values. */
std::vector<float> hostValuesOf (const std::vector<double>& realValues)
{
    std::vector<float> values;

    for (size_t i = 0; i < expected::parameters.size(); ++i)
        values.push_back (normalised (expected::parameters[i], realValues[i]));

    return values;
}

/** A state block as the host keeps it: the plug-in's document, with every parameter in real units,
    in the framework's XML block format, inside the host's VST3 state. */
juce::MemoryBlock hostStateOf (const juce::String& presetName, bool modified, const std::vector<double>& values)
{
    juce::XmlElement document ("Parameters");
    document.setAttribute ("stateVersion", 13);
    document.setAttribute ("preset", presetName);
    document.setAttribute ("presetModified", modified ? "1" : "0");
    document.setAttribute ("locked", "");

    for (size_t i = 0; i < expected::parameters.size(); ++i)
    {
        const auto& row = expected::parameters[i];
        auto* param = document.createNewChildElement ("PARAM");
        param->setAttribute ("id", row.identifier);
        param->setAttribute ("value", values[i]);
    }

    juce::MemoryBlock own;
    juce::AudioProcessor::copyXmlToBinary (document, own);

    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (own.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    return wrapped;
}

// Settings of every kind away from any preset, the switch and the bypass among them (in the
// agreeing pair the plug-in keeps them in).
const std::vector<expected::PresetSetting> awayFromThePresets {
    { "modMode", 6 }, { "filterFreq", 800 }, { "chorusRate", 3.3 }, { "chorusVoices", 3 }, { "modSync", 1 },
    { "modNote", 7 }, { "outputGain", -6 }, { "tremoloShape", 70 }, { "modLowCut", 200 }, { "modOn", 0 }, { "masterBypass", 1 },
};

TEST_F (HostNotifications, StateRestoreTellsTheHostEveryChangedValueAndTheProgram)
{
    struct Case
    {
        const char* what;
        const char* presetName;
        bool modified;
        int values;                                   // the factory preset whose values the state holds
        std::vector<expected::PresetSetting> changes; // on top of them
        int program;                                  // as the host then reads it
    };

    const Case cases[] {
        { "a factory preset as it was saved", "Lush Chorus", false, 4, {}, 4 },
        { "a factory preset with a value changed", "Hollow Flanger", true, 11, { { "modFeedback", -20 } }, 0 },
        { "a preset of the user's", "Someone's Sound", false, 0, { { "modMode", 5 }, { "rotaryRate", 1.2 } }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        hostSets (awayFromThePresets);
        const auto before = hostView();
        const auto programBefore = plugin->getCurrentProgram();

        const auto restored = realValuesOf (expected::factoryPresets[c.values], c.changes);
        const auto wanted = hostValuesOf (restored);
        const auto state = hostStateOf (c.presetName, c.modified, restored);

        log->clear();
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        runHost ([&] { return hostReads (wanted); });

        expectHostWasToldOf (before, wanted);
        expectHostReadsProgram (c.program, c.program != programBefore);
    }
}

TEST_F (HostNotifications, ProgramChangeTellsTheHostTheProgramAndEveryChangedValue)
{
    // Each program follows another that sets other parameters, some of them after the host moved
    // parameters away from that program.
    const std::pair<int, bool> programs[] { { 11, false }, { 4, false }, { 13, true }, { 12, false }, { 0, false }, { 14, true }, { 6, false } };

    for (const auto& [program, hostMovesFirst] : programs)
    {
        SCOPED_TRACE (expected::factoryPresets[program].name);

        if (hostMovesFirst)
            hostSets (awayFromThePresets);

        const auto before = hostView();
        const auto wanted = hostValuesOf (realValuesOf (expected::factoryPresets[program]));

        log->clear();
        plugin->setCurrentProgram (program);
        runHost ([&] { return hostReads (wanted); });

        expectHostWasToldOf (before, wanted);
        expectHostReadsProgram (program, true);
    }
}

TEST_F (HostNotifications, TheHostsProgramListNamesTheFactoryPresets)
{
    ASSERT_EQ (plugin->getNumPrograms(), expected::numFactoryPresets);
    EXPECT_EQ (programParameter().getNumSteps(), expected::numFactoryPresets);

    for (int i = 0; i < expected::numFactoryPresets; ++i)
    {
        const auto* name = expected::factoryPresets[i].name;
        EXPECT_EQ (plugin->getProgramName (i), juce::String (name));
        EXPECT_EQ (programParameter().getText ((float) i / (float) (expected::numFactoryPresets - 1), 100), juce::String (name));
    }

    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_EQ (programParameter().getText (programParameter().getValue(), 100), "Default");
}
} // namespace
