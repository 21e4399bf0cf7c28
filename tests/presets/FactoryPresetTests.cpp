/*
 * Checks the built-in presets both as a table and in use: their values must be legal for the
 * parameters they name, and a load must give the defaults with the preset's own values on top,
 * whatever was loaded before. The fixture loads presets through the store and reads the outcome
 * back from the parameters. One plug-in runs through all the steps of a test, so the order of the
 * loads is part of what is checked. A load leaves masterBypass and locked parameters alone.
 */
#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

namespace
{
using thornwade::presets::PresetStore;
using thornwade::test::FreshPresetFolders;
using thornwade::test::setValue;
using thornwade::test::valueOf;
namespace state = thornwade::state;

class FactoryPresetTest : public ::testing::Test
{
protected:
    // Looks the name up in the host's program list, whose positions are also the indices the store
    // loads by. An unknown name records a failure and gives -1.
    int indexOf (const juce::String& name)
    {
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            if (plugin.getProgramName (i) == name)
                return i;

        ADD_FAILURE() << "no factory preset " << name;
        return -1;
    }

    void apply (const juce::String& name) { store.loadFactoryPreset (indexOf (name)); }

    // Declared before the plug-in, so it is set up first and torn down last.
    FreshPresetFolders folders;
    ThornwadeEffectsAudioProcessor plugin;
    PresetStore& store = plugin.getPresetStore();
};

TEST (FactoryPresets, EveryValueIsALegalValueOfAParameterAPresetMaySet)
{
    ThornwadeEffectsAudioProcessor plugin;

    for (const auto& preset : thornwade::presets::createFactoryPresets())
    {
        for (const auto& [identifier, value] : preset.values)
        {
            SCOPED_TRACE (preset.name + ": " + identifier);
            auto* parameter = plugin.getParameterTree().getParameter (identifier);
            // Has to end the test on failure, because the range is read through this pointer
            // below.
            ASSERT_NE (parameter, nullptr);
            EXPECT_NE (identifier, "masterBypass");

            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);
            // A value between two steps of the range would move when snapped and fail here.
            EXPECT_FLOAT_EQ (range.snapToLegalValue (value), value);
        }
    }
}

TEST_F (FactoryPresetTest, DefaultAfterAnyPresetRestoresEveryDefaultButTheBypassAndLockedOnes)
{
    setValue (plugin, "masterBypass", 1.0f);
    setValue (plugin, "outputGain", 6.0f);
    store.setLocked ("outputGain", true);

    // Index 0 is the preset each round returns to, so the rounds cover 1 to 14.
    for (int i = 1; i < 15; ++i)
    {
        SCOPED_TRACE (plugin.getProgramName (i));
        store.loadFactoryPreset (i);
        store.loadFactoryPreset (0);

        for (auto* p : state::rangedParameters (plugin.getParameterTree()))
        {
            if (p->paramID == "masterBypass" || p->paramID == "outputGain")
                continue;

            EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->paramID;
        }

        EXPECT_EQ (valueOf (plugin, "masterBypass"), 1.0f);
        EXPECT_EQ (valueOf (plugin, "outputGain"), 6.0f);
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

    // Nothing is reset between steps: modSync is 1 after "Eighth Chop" and has to be back at 0
    // after "Swirl Tremolo".
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.preset) + ": " + step.identifier);
        apply (step.preset);

        EXPECT_FLOAT_EQ (valueOf (plugin, step.identifier), step.expected);
        EXPECT_EQ (store.getCurrentName(), step.preset);
        EXPECT_FALSE (store.isModified());
    }
}

TEST_F (FactoryPresetTest, ApplyingAPresetWhileBypassedSwitchesTheEffectInButLeavesTheBypassToTheLink)
{
    // Both switches start where a load could change them, so the checks show which one it touches.
    setValue (plugin, "modOn", 0.0f);
    setValue (plugin, "masterBypass", 1.0f);

    apply ("Slow Vibe");

    EXPECT_EQ (valueOf (plugin, "modOn"), 1.0f);
    EXPECT_EQ (valueOf (plugin, "masterBypass"), 1.0f);
}
} // namespace
