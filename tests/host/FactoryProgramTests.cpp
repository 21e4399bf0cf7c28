/*
 * Holds the hosted plug-in's program list, and the parameter values each program leaves behind, to
 * the hand-written preset table. Values are read from the plug-in's state, so select() runs two
 * blocks before expectHoldsPreset() looks. One instance serves a whole test, so whatever a program
 * fails to reset shows up in the check of the next.
 */
#include "ExpectedFactoryPresets.h"
#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using expected::factoryPresets;
using expected::numFactoryPresets;

struct HostedPrograms : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        plugin = PluginUnderTest::load();
        // A fatal failure in SetUp keeps the test body from running, so the tests use the pointer
        // unchecked.
        ASSERT_NE (plugin, nullptr) << "could not load " << PluginUnderTest::bundlePath;
        plugin->prepareToPlay (48000.0, 512);
    }

    /** Selects a program as a host does; the plug-in applies it with the next blocks. */
    void select (int program)
    {
        plugin->setCurrentProgram (program);
        PluginUnderTest::settle (*plugin, 2, 512, 2);
    }

    /** Every parameter at the preset's value where it lists one and at its default elsewhere. */
    void expectHoldsPreset (int program)
    {
        const auto& preset = factoryPresets[program];
        SCOPED_TRACE (juce::String (preset.name));

        EXPECT_EQ (plugin->getCurrentProgram(), program);
        const auto state = PluginUnderTest::pluginStateXml (*plugin);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("preset"), juce::String (preset.name));

        for (const auto& row : expected::parameters)
        {
            const auto wanted = expected::valueIn (preset, row);
            const auto stored = PluginUnderTest::storedValue (*state, row.identifier);
            // An absent value must fail by itself: an empty string reads as 0 and would pass
            // wherever 0 is wanted.
            EXPECT_TRUE (stored.isNotEmpty() && expected::sameStoredValue (stored.getDoubleValue(), wanted))
                << row.identifier << " is " << stored << " instead of " << wanted;
        }
    }
};

TEST_F (HostedPrograms, AreTheFactoryPresetsInOrder)
{
    // Fatal, so that the loop asks for no name past the end of the plug-in's list.
    ASSERT_EQ (plugin->getNumPrograms(), numFactoryPresets);

    for (int i = 0; i < numFactoryPresets; ++i)
        EXPECT_EQ (plugin->getProgramName (i), juce::String (factoryPresets[i].name)) << i;
}

TEST_F (HostedPrograms, EachSetsItsValuesAndReturnsEveryOtherParameterToItsDefault)
{
    expectHoldsPreset (0);

    // Forwards and then backwards, so that each preset follows two different ones.
    std::vector<int> order;
    for (int i = 1; i < numFactoryPresets; ++i)
        order.push_back (i);
    order.push_back (0);
    // With fifteen presets the order is 1 to 14, 0, then 13 down to 1: program 5 follows 4 and
    // later 6.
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
        // Row i of the table must be the plug-in's parameter i, as the lookup goes by position.
        for (size_t i = 0; i < expected::parameters.size(); ++i)
            if (expected::parameters[i].kind != expected::Kind::toggle)
                plugin->getParameters()[(int) i]->setValueNotifyingHost (0.3719f);

        // A block hands the changes over first, so that the program has something to undo.
        PluginUnderTest::settle (*plugin, 2, 512, 1);
        select (program);
        expectHoldsPreset (program);
    }
}
} // namespace
