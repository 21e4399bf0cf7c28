/*
 * Checks the built plug-in's programs against a table of factory presets written out here. Each
 * test gets a newly loaded plug-in, selects programs as a host would, lets some blocks pass and
 * then reads the saved state back as XML. A preset lists only what differs from the defaults, so
 * the expected value of a parameter comes from the preset if listed and otherwise from the
 * expected parameter table. This makes values left over from an earlier program show up as
 * failures.
 */
#include "ExpectedParameters.h"
#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace
{
// The identifier has to match a row of the expected parameter table exactly, as expectedValue
// compares the two as text.
struct Setting
{
    const char* identifier;
    double value; // real units; the choice index for a choice, 1 for a switch that is on
};

// The position in the table is the program number. The name is checked twice, as the host's
// program name and as the preset attribute in the saved state.
struct FactoryPreset
{
    const char* name;
    std::vector<Setting> settings; // every other parameter stays at its default
};

/** The fifteen factory presets, in program order. */
const FactoryPreset factoryPresets[] {
    { "Default", {} },
    { "Seasick Vibrato", { { "modMode", 1 }, { "vibratoRate", 0.9 }, { "vibratoDepth", 55 }, { "vibratoLag", 75 }, { "vibratoShape", 50 } } },
    { "Wandering Vibrato", { { "modMode", 1 }, { "vibratoRate", 1.2 }, { "vibratoDepth", 45 }, { "vibratoLag", 50 }, { "vibratoShape", 100 } } },
    { "Glassy Vibrato", { { "modMode", 1 }, { "vibratoRate", 5.5 }, { "vibratoDepth", 30 }, { "vibratoLag", 10 } } },
    { "Lush Chorus", { { "modMode", 2 }, { "chorusRate", 0.8 }, { "chorusDepth", 50 }, { "chorusVoices", 2 }, { "modWidth", 150 } } },
    { "Subtle Chorus", { { "modMode", 2 }, { "chorusRate", 0.5 }, { "chorusDepth", 25 }, { "chorusVoices", 0 }, { "chorusMix", 35 } } },
    { "Ensemble", { { "modMode", 2 }, { "chorusRate", 0.35 }, { "chorusDepth", 60 }, { "chorusVoices", 3 }, { "modWidth", 180 } } },
    { "Vibe Chorus", { { "modMode", 0 }, { "modRate", 2 }, { "modDepth", 70 } } },
    { "Slow Vibe", { { "modMode", 0 }, { "modRate", 0.6 }, { "modDepth", 80 }, { "modLag", 70 } } },
    { "Vibe Vibrato", { { "modMode", 0 }, { "modRate", 5 }, { "modDepth", 60 }, { "vibeBlend", 100 } } },
    { "Jet Flanger", { { "modMode", 3 }, { "flangerRate", 0.15 }, { "flangerDepth", 85 }, { "modManual", 35 }, { "modFeedback", 75 } } },
    { "Hollow Flanger", { { "modMode", 3 }, { "flangerRate", 0.3 }, { "flangerDepth", 60 }, { "modManual", 50 }, { "modFeedback", -65 } } },
    { "Swirl Tremolo", { { "modMode", 4 }, { "modTremoloRate", 5 }, { "tremoloMix", 70 } } },
    { "Eighth Chop", { { "modMode", 4 }, { "modSync", 1 }, { "modNote", 2 }, { "tremoloMix", 100 } } },
    { "Driven Vibe", { { "modMode", 0 }, { "modRate", 1.5 }, { "modDepth", 75 }, { "modDrive", 60 } } },
};

constexpr int numFactoryPresets = (int) std::size (factoryPresets);

// For "Slow Vibe", modRate gives the listed 0.6, while modDrive, which it does not list, gives the
// default of its row.
double expectedValue (const FactoryPreset& preset, const expected::Parameter& row)
{
    for (const auto& setting : preset.settings)
        if (juce::String (setting.identifier) == row.identifier)
            return setting.value;

    return row.defaultValue;
}

struct HostedPrograms : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        plugin = PluginUnderTest::load();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use plugin
        // without checking it for null.
        ASSERT_NE (plugin, nullptr) << "could not load " << PluginUnderTest::bundlePath;
        plugin->prepareToPlay (48000.0, 512);
    }

    /** Selects a program as a host does; the plug-in applies it with the next blocks. */
    void select (int program)
    {
        plugin->setCurrentProgram (program);
        // Selecting alone is not enough: reading the state before these blocks have run could
        // still show the previous program.
        PluginUnderTest::settle (*plugin, 2, 512, 2);
    }

    /** Every parameter at the preset's value where it lists one and at its default elsewhere. */
    void expectHoldsPreset (int program)
    {
        const auto& preset = factoryPresets[program];
        // Adds the preset's name to each failure below, since the same parameters are checked for
        // many programs.
        SCOPED_TRACE (juce::String (preset.name));

        EXPECT_EQ (plugin->getCurrentProgram(), program);
        const auto state = PluginUnderTest::pluginStateXml (*plugin);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("preset"), juce::String (preset.name));

        for (const auto& row : expected::parameters)
        {
            const auto wanted = expectedValue (preset, row);
            const auto stored = PluginUnderTest::storedValue (*state, row.identifier);
            // The test for an empty text comes first because a missing value would convert to 0
            // and pass wherever 0 is wanted.
            EXPECT_TRUE (stored.isNotEmpty() && expected::sameStoredValue (stored.getDoubleValue(), wanted))
                << row.identifier << " is " << stored << " instead of " << wanted;
        }
    }
};

TEST_F (HostedPrograms, AreTheFactoryPresetsInOrder)
{
    // Has to stop the test on a mismatch, as the loop asks for names by the table's length.
    ASSERT_EQ (plugin->getNumPrograms(), numFactoryPresets);

    for (int i = 0; i < numFactoryPresets; ++i)
        EXPECT_EQ (plugin->getProgramName (i), juce::String (factoryPresets[i].name)) << i;
}

TEST_F (HostedPrograms, EachSetsItsValuesAndReturnsEveryOtherParameterToItsDefault)
{
    // Nothing has been selected yet, so this checks that a new instance starts on program 0 with
    // its values.
    expectHoldsPreset (0);

    // Forwards and then backwards, so that each preset follows two different ones.
    std::vector<int> order;
    for (int i = 1; i < numFactoryPresets; ++i)
        order.push_back (i);
    order.push_back (0);
    // Together the order is 1 to 14, then 0, then 13 down to 1. Program 2, for example, is first
    // selected after 1 and later after 3, so leftovers from either neighbour would be seen.
    for (int i = numFactoryPresets - 2; i >= 1; --i)
        order.push_back (i);

    for (const auto program : order)
    {
        select (program);
        expectHoldsPreset (program);
    }
}

TEST_F (HostedPrograms, EachUndoesWhatTheHostChangedBeforeIt)
{
    for (int program = 1; program < numFactoryPresets; ++program)
    {
        // The value is normalised, so one number between 0 and 1 suits parameters of any range.
        // The index is shared with the plug-in's own list, which must therefore be in the order of
        // the expected table.
        for (size_t i = 0; i < expected::parameters.size(); ++i)
            if (expected::parameters[i].kind != expected::Kind::toggle)
                plugin->getParameters()[(int) i]->setValueNotifyingHost (0.3719f);

        // The host's changes have to take effect before the program is selected; otherwise the
        // preset might have nothing to undo.
        PluginUnderTest::settle (*plugin, 2, 512, 1);
        select (program);
        expectHoldsPreset (program);
    }
}
} // namespace
