// The host's program list: the factory presets as programs, the program the plug-in reports, what a
// program change from the host reloads, and which preset operations tell the host about programs.
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

namespace
{
using thornwade::presets::PresetStore;
using thornwade::test::FreshPresetFolders;
using thornwade::test::ProgramChangeCounter;
using thornwade::test::parameterOf;
using thornwade::test::restoreState;
using thornwade::test::saveState;
using thornwade::test::setValue;
using thornwade::test::valueOf;

class HostPrograms : public ::testing::Test
{
protected:
    /** Moves chorusRate by less than counts as a modification: only a reload would undo it. */
    void nudgeChorusRate()
    {
        auto& rate = parameterOf (plugin, "chorusRate");
        // The step is in the normalised 0..1 range, not in Hz.
        rate.setValueNotifyingHost (rate.getValue() + 0.00005f);
        // Shows that the nudge stays below the threshold. Inside a helper a failed assertion only
        // leaves the helper; the calling test goes on.
        ASSERT_FALSE (store.isModified());
    }

    FreshPresetFolders folders;
    ThornwadeEffectsAudioProcessor plugin;
    PresetStore& store = plugin.getPresetStore();
    // Declared last because it is built from the plug-in, which therefore outlives it.
    ProgramChangeCounter programChanges { plugin };
};

TEST_F (HostPrograms, HostSeesTheFifteenFactoryPresetsInOrder)
{
    // The order matters beyond this test: others here address presets by position, such as 4 for
    // "Lush Chorus", 6 for "Ensemble", 9 for "Vibe Vibrato" and 14 for "Driven Vibe".
    const juce::StringArray names { "Default", "Seasick Vibrato", "Wandering Vibrato", "Glassy Vibrato", "Lush Chorus",
                                    "Subtle Chorus", "Ensemble", "Vibe Chorus", "Slow Vibe", "Vibe Vibrato", "Jet Flanger",
                                    "Hollow Flanger", "Swirl Tremolo", "Eighth Chop", "Driven Vibe" };

    ASSERT_EQ (plugin.getNumPrograms(), 15);

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (plugin.getProgramName (i), names[i]);

    // Just below the list, just past it, far past it and the lowest int: each gives an empty name
    // instead of an access outside the list.
    for (const auto outside : { -1, 15, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (plugin.getProgramName (outside), "") << outside;

    EXPECT_EQ (plugin.getCurrentProgram(), 0);
    EXPECT_EQ (store.getCurrentName(), "Default");
}

TEST (HostProgramList, WithoutFactoryPresetsTheHostStillSeesOneProgram)
{
    // Built with an empty preset list. JUCE expects a plug-in to have at least one program, so a
    // single nameless one stands in.
    ThornwadeEffectsAudioProcessor plugin { std::vector<thornwade::presets::FactoryPreset>() };

    EXPECT_EQ (plugin.getNumPrograms(), 1);
    EXPECT_EQ (plugin.getProgramName (0), "");
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
}

// Program 0 is also the answer when the current preset is modified, comes from a file or is
// missing, so a reported 0 does not by itself mean that "Default" is loaded.
TEST_F (HostPrograms, CurrentProgramIsTheFactoryPresetWhileItIsUnmodifiedAndOtherwiseTheFirst)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        int expectedProgram;
    };

    // The rows build on one another and must stay in this order. The second moves modDepth away
    // from the preset loaded by the first, and the third sets it back to 60, which alone makes the
    // plug-in report 9 again. The bypass and the lock set further down stay in force for the rows
    // after them.
    const Case cases[] = {
        { "Vibe Vibrato loaded", [this] { store.loadFactoryPreset (9); }, 9 },
        { "a knob moved", [this] { setValue (plugin, "modDepth", 10.0f); }, 0 },
        { "the knob moved back", [this] { setValue (plugin, "modDepth", 60.0f); }, 9 },
        { "a knob moved less than counts", [this] { nudgeChorusRate(); }, 9 },
        { "the bypass switched", [this] { setValue (plugin, "masterBypass", 1.0f); }, 9 },
        { "a locked knob moved", [this] { store.setLocked ("modDrive", true); setValue (plugin, "modDrive", 80.0f); }, 9 },
        { "Ensemble restored as modified", [this] { store.restoreCurrent ("Ensemble", true); }, 0 },
        { "Ensemble restored unmodified", [this] { store.restoreCurrent ("Ensemble", false); }, 6 },
        { "Driven Vibe loaded", [this] { store.loadFactoryPreset (14); }, 14 },
        { "a preset file saved", [this] { ASSERT_EQ (store.savePreset ("Mine"), ""); }, 0 },
        { "an unknown preset restored", [this] { store.restoreCurrent ("Lost Sound", false); }, 0 },
        { "no current preset", [this] { store.markCurrent ({}, -1, {}); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        EXPECT_EQ (plugin.getCurrentProgram(), c.expectedProgram);
    }
}

TEST_F (HostPrograms, ProgramChangeReloadsOnlyWhenTheIndexDiffersFromTheReportedProgram)
{
    // Every case starts from "Lush Chorus" (chorusRate 0.8 Hz, chorusDepth 50 %), either nudged by
    // less than a modification or modified (chorusDepth 70 %, so it reports program 0).
    struct Reload
    {
        const char* name;
        float chorusRate, chorusDepth;
    };

    const Reload lushChorus { "Lush Chorus", 0.8f, 50.0f }, vibeChorus { "Vibe Chorus", 1.0f, 25.0f };

    struct Case
    {
        const char* what;
        bool modified;
        int program;
        // Empty where the program change must leave everything as it was.
        std::optional<Reload> reload;
    };

    // What counts is the reported program, not the loaded preset. With chorusDepth at 70 the
    // plug-in reports 0, so asking for 4 reloads "Lush Chorus" and brings back 50, while asking
    // for 0 matches the report and leaves the 70. Unmodified it reports 4, so asking for 4 does
    // nothing and the nudge survives. Indices outside the list are ignored in both situations.
    const Case cases[] = {
        { "the current program", false, 4, {} },
        { "the current program, modified", true, 4, lushChorus },
        { "the first program while the current one is modified", true, 0, {} },
        { "another program", false, 7, vibeChorus },
        { "another program while modified", true, 7, vibeChorus },
        { "below the list", false, -1, {} },
        { "below the list while modified", true, -1, {} },
        { "past the list", false, 15, {} },
        { "past the list while modified", true, 15, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        store.loadFactoryPreset (4);

        if (c.modified)
            setValue (plugin, "chorusDepth", 70.0f);
        else
            nudgeChorusRate();

        // Taken after the nudge or the change, so the comparison below also notices a reload that
        // merely undid the nudge.
        const auto before = saveState (plugin);

        plugin.setCurrentProgram (c.program);

        if (c.reload.has_value())
        {
            auto& rate = parameterOf (plugin, "chorusRate");
            EXPECT_EQ (store.getCurrentName(), c.reload->name);
            EXPECT_FALSE (store.isModified());
            EXPECT_EQ (plugin.getCurrentProgram(), c.program);
            // Compared exactly and in normalised form, so that even a nudge of 0.00005 left over
            // from before the reload would show.
            EXPECT_EQ (rate.getValue(), rate.convertTo0to1 (c.reload->chorusRate));
            EXPECT_EQ (valueOf (plugin, "chorusDepth"), c.reload->chorusDepth);
        }
        else
        {
            EXPECT_TRUE (saveState (plugin) == before) << "values, current preset and modified mark are as they were";
        }

        EXPECT_EQ (programChanges.count(), 0) << "the host changed the program itself";
    }
}

TEST_F (HostPrograms, HostHearsOfProgramChangesTheUserMadeOnly)
{
    // The host is told (updateHostDisplay with the program-changed detail) when the user saves,
    // steps or deletes presets; loads and restores tell it nothing.
    ASSERT_EQ (store.savePreset ("File"), "");
    const auto file = store.presetFolder (store.getProductName()).getChildFile ("File.thornwade-preset");
    // This save already gave one notice, which is why the loop below counts differences and not
    // totals.
    EXPECT_EQ (programChanges.count(), 1);

    struct Case
    {
        const char* what;
        std::function<void()> operation;
        int notices;
    };

    // The rows share one store, so their order matters: "File" and "Told" are both saved by the
    // time a preset is stepped to or deleted. The last entry of the list is then a preset file and
    // the first a factory preset, which cannot be deleted and so causes no notice. A name of one
    // blank counts as no name, so that save causes none either.
    const Case cases[] = {
        { "loadFactoryPreset", [this] { store.loadFactoryPreset (5); }, 0 },
        { "loadPresetFile", [&] { EXPECT_TRUE (store.loadPresetFile (file)); }, 0 },
        { "restoreCurrent", [this] { store.restoreCurrent ("Ensemble", false); }, 0 },
        { "setCurrentProgram", [this] { plugin.setCurrentProgram (7); }, 0 },
        { "setStateInformation", [this] { restoreState (plugin, saveState (plugin)); }, 0 },
        { "savePreset", [this] { store.savePreset ("Told"); }, 1 },
        { "savePreset without a name", [this] { store.savePreset (" "); }, 0 },
        { "stepPreset", [this] { store.stepPreset (+1); }, 1 },
        { "deletePreset", [this] { store.deletePreset (store.listPresets().back()); }, 1 },
        { "deletePreset of a factory preset", [this] { store.deletePreset (store.listPresets().front()); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = programChanges.count();

        c.operation();

        EXPECT_EQ (programChanges.count() - before, c.notices);
    }
}
} // namespace
