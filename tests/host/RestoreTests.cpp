/*
 * Saves the plug-in's state, moves some parameters to in-between values, restores the state and
 * checks that the host reads back exactly what it read before. The values sent must be processed
 * before the restore, so that it has real changes to undo.
 */
#include "PluginUnderTest.h"

#include <gtest/gtest.h>

namespace
{
/** In-between normalised values a host may send: each reads as a legal value of its parameter. */
const std::pair<const char*, float> inBetweenValues[] {
    { "Rate Sync", 0.476f },
    { "Modulation", 0.6f },
    { "Bypass", 0.3f },
    { "Modulation Mode", 0.45f },
    { "Chorus Voices", 0.4f },
    { "Filter Shape", 0.7f },
    { "Rate Note", 0.33f },
};

// Matches the displayed name, not the identifier, and returns the first match or null.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const char* name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

struct HostedRestore : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        plugin = PluginUnderTest::load();
        ASSERT_NE (plugin, nullptr) << "could not load " << PluginUnderTest::bundlePath;
        plugin->prepareToPlay (48000.0, 512);
        PluginUnderTest::settle (*plugin, 2, 512, 2);
    }

    void sendInBetweenValues()
    {
        for (const auto& [name, value] : inBetweenValues)
        {
            auto* parameter = parameterNamed (*plugin, name);
            ASSERT_NE (parameter, nullptr) << name;
            parameter->setValueNotifyingHost (value);
        }

        // Without these blocks the changes could still be queued when the state is restored.
        PluginUnderTest::settle (*plugin, 2, 512, 2);
    }

    // Normalised values in the host's order, so two snapshots can be compared index by index.
    std::vector<float> hostVisibleValues() const
    {
        std::vector<float> values;
        for (auto* parameter : plugin->getParameters())
            values.push_back (parameter->getValue());
        return values;
    }
};

TEST_F (HostedRestore, EveryParameterReadsExactlyItsRestoredValueAfterAStateRestore)
{
    const auto before = hostVisibleValues();
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    sendInBetweenValues();
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto after = hostVisibleValues();
    const auto& parameters = plugin->getParameters();

    // Compared without a tolerance, as a restored value must be the same float.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (after[i], before[i]) << parameters[(int) i]->getName (100);

    // Equality alone would also accept a switch that read in between both times, so these must be
    // exactly 0 or 1.
    for (const auto* name : { "Rate Sync", "Modulation", "Bypass" })
    {
        const auto value = parameterNamed (*plugin, name)->getValue();
        EXPECT_TRUE (value == 0.0f || value == 1.0f) << name << " reads " << value;
    }
}

} // namespace
