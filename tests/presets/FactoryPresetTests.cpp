#include "PresetTestProcessor.h"

#include <gtest/gtest.h>

namespace
{
using thornwade::test::PresetTestProcessor;
using thornwade::test::TemporaryFolder;
namespace state = thornwade::state;

class FactoryPresetTest : public ::testing::Test
{
protected:
    int indexOf (const juce::String& name)
    {
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            if (plugin.getProgramName (i) == name)
                return i;

        ADD_FAILURE() << "no factory preset " << name;
        return -1;
    }

    void apply (const juce::String& name) { plugin.store.loadFactoryPreset (indexOf (name)); }

    TemporaryFolder temp;
    PresetTestProcessor plugin { temp.folder };
};

TEST_F (FactoryPresetTest, HostSeesTheFifteenPresetsAsProgramsInOrder)
{
    const juce::StringArray names { "Default", "Seasick Vibrato", "Wandering Vibrato", "Glassy Vibrato", "Lush Chorus",
                                    "Subtle Chorus", "Ensemble", "Vibe Chorus", "Slow Vibe", "Vibe Vibrato", "Jet Flanger",
                                    "Hollow Flanger", "Swirl Tremolo", "Eighth Chop", "Driven Vibe" };

    ASSERT_EQ (plugin.getNumPrograms(), 15);

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (plugin.getProgramName (i), names[i]);

    EXPECT_EQ (plugin.getProgramName (-1), "");
    EXPECT_EQ (plugin.getProgramName (15), "");
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
    EXPECT_EQ (plugin.store.getCurrentName(), "Default");
}

TEST (FactoryPresets, EveryValueIsALegalValueOfAParameterAPresetMaySet)
{
    TemporaryFolder temp;
    PresetTestProcessor plugin { temp.folder };

    for (const auto& preset : thornwade::presets::createFactoryPresets())
    {
        for (const auto& [identifier, value] : preset.values)
        {
            SCOPED_TRACE (preset.name + ": " + identifier);
            auto* parameter = plugin.parameters.getParameter (identifier);
            ASSERT_NE (parameter, nullptr);
            EXPECT_NE (identifier, "masterBypass");

            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);
            EXPECT_FLOAT_EQ (range.snapToLegalValue (value), value);
        }
    }
}

TEST_F (FactoryPresetTest, DefaultAfterAnyPresetRestoresEveryDefaultButTheBypassAndLockedOnes)
{
    plugin.setValue ("masterBypass", 1.0f);
    plugin.setValue ("outputGain", 6.0f);
    plugin.store.setLocked ("outputGain", true);

    for (int i = 1; i < 15; ++i)
    {
        SCOPED_TRACE (plugin.getProgramName (i));
        plugin.store.loadFactoryPreset (i);
        plugin.store.loadFactoryPreset (0);

        for (auto* p : state::rangedParameters (plugin.parameters))
        {
            if (p->paramID == "masterBypass" || p->paramID == "outputGain")
                continue;

            EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->paramID;
        }

        EXPECT_EQ (plugin.value ("masterBypass"), 1.0f);
        EXPECT_EQ (plugin.value ("outputGain"), 6.0f);
    }
}

TEST_F (FactoryPresetTest, PresetsSetTheirValuesOnTopOfTheDefaults)
{
    struct Step
    {
        const char* preset;
        const char* identifier;
        float expected;
    };

    // In this order: each preset is applied after the one before it.
    const Step steps[] = {
        { "Eighth Chop", "modSync", 1.0f },
        { "Eighth Chop", "modNote", 2.0f },
        { "Swirl Tremolo", "modSync", 0.0f },
        { "Swirl Tremolo", "modNote", 5.0f },
        { "Swirl Tremolo", "modTremoloRate", 5.0f },
        { "Hollow Flanger", "modFeedback", -65.0f },
        { "Hollow Flanger", "modMode", 3.0f },
        { "Ensemble", "chorusVoices", 3.0f },
        { "Ensemble", "modWidth", 180.0f },
        { "Subtle Chorus", "chorusVoices", 0.0f },
        { "Subtle Chorus", "modWidth", 100.0f },
        { "Seasick Vibrato", "vibratoRate", 0.9f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.preset) + ": " + step.identifier);
        apply (step.preset);

        EXPECT_FLOAT_EQ (plugin.value (step.identifier), step.expected);
        EXPECT_EQ (plugin.store.getCurrentName(), step.preset);
        EXPECT_FALSE (plugin.store.isModified());
    }
}

TEST_F (FactoryPresetTest, ApplyingAPresetWhileBypassedSwitchesTheEffectInButLeavesTheBypassToTheLink)
{
    plugin.setValue ("modOn", 0.0f);
    plugin.setValue ("masterBypass", 1.0f);

    apply ("Slow Vibe");

    EXPECT_EQ (plugin.value ("modOn"), 1.0f);
    EXPECT_EQ (plugin.value ("masterBypass"), 1.0f);
}

TEST_F (FactoryPresetTest, SetCurrentProgramAppliesAFactoryPreset)
{
    plugin.setCurrentProgram (4);

    EXPECT_EQ (plugin.getCurrentProgram(), 4);
    EXPECT_EQ (plugin.store.getCurrentName(), "Lush Chorus");
    EXPECT_EQ (plugin.value ("chorusDepth"), 50.0f);

    plugin.setValue ("chorusDepth", 70.0f);
    EXPECT_EQ (plugin.getCurrentProgram(), 0) << "a modified preset is not a program";

    plugin.setCurrentProgram (4);
    EXPECT_EQ (plugin.value ("chorusDepth"), 50.0f);
    EXPECT_EQ (plugin.getCurrentProgram(), 4);
}

TEST_F (FactoryPresetTest, SetCurrentProgramWithTheCurrentOneDoesNotReload)
{
    plugin.setCurrentProgram (4);

    // Too small a move to count as modified, but a reload would undo it.
    auto& rate = plugin.parameter ("chorusRate");
    const auto nudged = rate.getValue() + 0.00005f;
    rate.setValueNotifyingHost (nudged);
    ASSERT_FALSE (plugin.store.isModified());

    plugin.setCurrentProgram (4);
    EXPECT_EQ (rate.getValue(), nudged);

    plugin.setCurrentProgram (-1);
    plugin.setCurrentProgram (15);
    EXPECT_EQ (plugin.store.getCurrentName(), "Lush Chorus");
}

TEST (FactoryPresets, WithoutFactoryListTheHostStillSeesOneProgram)
{
    TemporaryFolder temp;
    PresetTestProcessor plugin { temp.folder, {} };

    EXPECT_EQ (plugin.getNumPrograms(), 1);
    EXPECT_EQ (plugin.getProgramName (0), "");
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
}
} // namespace
