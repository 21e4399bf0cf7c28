/*
 * Checks which parameter and legend each faceplate knob carries as mode, sync and filter shape
 * change, and how the lamp level follows the bypass. Tests set parameters through the fixture,
 * open an editor and look knobs up by their layout name, which stays the same while the parameter
 * behind the knob changes. Changes made while the editor is open take effect through
 * updateKnobBindings or timerCallback, which the tests call themselves.
 */
#include "EditorTestSupport.h"

namespace
{
using editor_testing::EditorFixture;

// A knob's expected state: the ID of the parameter it turns and the index of the legend it shows.
struct Binding
{
    const char* param;
    int legend;
};

/** What each mode-dependent knob controls in a mode, apart from RATE, which also follows SYNC and SHAPE. */
struct ModeRow
{
    const char* mode;
    const char* rate;
    Binding depth, lag, shape, drive, tone;
    const char* mix;
};

// The row order must match the values of modMode, because the tests use the mode number as the
// index: 2 is Chorus, 4 is Tremolo and 6 is Filter.
const ModeRow modes[] {
    { "Vibe", "modRate", { "modDepth", 0 }, { "modLag", 0 }, { "modShape", 0 }, { "modDrive", 0 }, { "modTone", 0 }, "vibeBlend" },
    { "Vibrato", "vibratoRate", { "vibratoDepth", 0 }, { "vibratoLag", 0 }, { "vibratoShape", 0 }, { "modDrive", 0 }, { "modTone", 0 }, "vibratoBlend" },
    { "Chorus", "chorusRate", { "chorusDepth", 0 }, { "chorusVoices", 1 }, { "chorusShape", 0 }, { "modDrive", 0 }, { "modTone", 0 }, "chorusMix" },
    { "Flanger", "flangerRate", { "flangerDepth", 0 }, { "modManual", 2 }, { "flangerShape", 0 }, { "modFeedback", 1 }, { "modTone", 0 }, "flangerMix" },
    { "Tremolo", "modTremoloRate", { "tremoloBalance", 1 }, { "tremoloCrossover", 3 }, { "tremoloShape", 1 }, { "modDrive", 0 }, { "modTone", 0 }, "tremoloMix" },
    { "Rotary", "rotaryRate", { "rotaryBalance", 1 }, { "rotaryCrossover", 3 }, { "rotaryRamp", 2 }, { "modDrive", 0 }, { "modTone", 0 }, "rotaryMix" },
    { "Filter", "filterRate", { "filterDepth", 0 }, { "filterFreq", 4 }, { "filterShape", 3 }, { "filterResonance", 2 }, { "filterType", 1 }, "filterMix" },
};

struct Bindings : EditorFixture
{
    // The layout name is added to both failure messages, since the bound parameter alone would not
    // tell which knob was wrong.
    void expectBound (const char* layoutParam, Binding expected)
    {
        auto& k = knob (layoutParam);
        EXPECT_EQ (k.getParameter().paramID, expected.param) << layoutParam;
        EXPECT_EQ (k.getLegendIndex(), expected.legend) << layoutParam;
    }
};

TEST_F (Bindings, EveryModeSyncAndShapeCombinationIsBoundWhenTheEditorOpens)
{
    // Seven modes with two sync and two shape states make 28 editors. The filter shape is set in
    // the other modes too, which shows that it moves the rate knob in Filter alone.
    for (int mode = 0; mode < 7; ++mode)
    {
        for (const auto sync : { false, true })
        {
            for (const auto autoShape : { false, true })
            {
                const auto& row = modes[mode];
                SCOPED_TRACE (juce::String (row.mode) + (sync ? " sync" : " free") + (autoShape ? " auto" : " triangle"));

                // The parameters are set before the editor opens, so the bindings checked are
                // those it opens with and not the result of a later update.
                set ("modMode", (float) mode);
                set ("modSync", sync ? 1.0f : 0.0f);
                set ("filterShape", autoShape ? 3.0f : 0.0f);
                open();

                Binding rate { row.rate, 0 };
                // The automatic filter shape is tested first because it wins over sync: with both
                // on, the knob turns filterSense and not modNote.
                if (mode == 6 && autoShape)
                    rate = { "filterSense", 2 };
                else if (sync)
                    rate = { "modNote", 1 };

                expectBound ("modRate", rate);
                expectBound ("modDepth", row.depth);
                expectBound ("modLag", row.lag);
                expectBound ("modShape", row.shape);
                expectBound ("modDrive", row.drive);
                expectBound ("modTone", row.tone);
                expectBound ("vibeBlend", { row.mix, 0 });

                // Knobs outside the mode table never move.
                for (const auto* fixed : { "modLowCut", "modHighCut", "modMode", "modWidth", "outputGain" })
                    expectBound (fixed, { fixed, 0 });

                // Closes the editor so that the next combination starts from a new one.
                editor.reset();
            }
        }
    }
}

TEST_F (Bindings, ChorusAtOpenShowsTheVoicesLegendAndTurnsChorusParameters)
{
    set ("modMode", 2.0f);
    auto& e = open();

    auto& lag = knob ("modLag");
    EXPECT_EQ (lag.getName(), "chorusVoices");
    // A knob bound to a stepped parameter takes its labels from there, here one for each of four
    // voice settings.
    EXPECT_EQ (lag.activeLabels().size(), 4u);

    const auto rateBefore = parameter ("modRate").getValue();
    // The value is sent synchronously, so the parameter has changed before the next line reads it.
    // Position 0.9 arriving as a normalised 0.9 also shows that the knob took over the range of
    // chorusRate.
    knob ("modRate").setValue (knob ("modRate").proportionOfLengthToValue (0.9), juce::sendNotificationSync);
    EXPECT_NEAR (parameter ("chorusRate").getValue(), 0.9f, 1.0e-4f);
    // The parameter the knob is named after in the layout must not move while another one is
    // bound.
    EXPECT_EQ (parameter ("modRate").getValue(), rateBefore);

    // The double-click value follows the bound parameter.
    EXPECT_DOUBLE_EQ (knob ("vibeBlend").getDoubleClickReturnValue(), 25.0);
    (void) e;
}

TEST_F (Bindings, RateFollowsSyncInTremoloAndFollowsShapeInFilter)
{
    set ("modMode", 4.0f);
    auto& e = open();
    expectBound ("modRate", { "modTremoloRate", 0 });

    set ("modSync", 1.0f);
    // Applies the change by hand, so the test does not wait for a timer.
    e.updateKnobBindings();
    expectBound ("modRate", { "modNote", 1 });
    EXPECT_EQ (knob ("modRate").getName(), "modNote");

    set ("modSync", 0.0f);
    e.updateKnobBindings();
    expectBound ("modRate", { "modTremoloRate", 0 });

    set ("modMode", 6.0f);
    set ("filterShape", 3.0f);
    // Sync is on together with the automatic shape, so the next check shows which of the two wins.
    set ("modSync", 1.0f);
    e.updateKnobBindings();
    expectBound ("modRate", { "filterSense", 2 });

    set ("filterShape", 1.0f);
    // With another shape the sync setting, still on, takes effect again.
    e.updateKnobBindings();
    expectBound ("modRate", { "modNote", 1 });

    set ("modSync", 0.0f);
    e.updateKnobBindings();
    expectBound ("modRate", { "filterRate", 0 });

    // Each mode keeps its own settings: back in Tremolo the rate knob shows the tremolo rate again.
    set ("modTremoloRate", 7.0f);
    // The rate was changed while Filter was showing. timerCallback must pick up both the new mode
    // and the stored value.
    set ("modMode", 4.0f);
    e.timerCallback();
    EXPECT_NEAR (knob ("modRate").getValue(), 7.0, 0.01);
}

TEST_F (Bindings, LampStartsFromTheBypassAndEasesInThirteenTicks)
{
    // Opening with the bypass on must show a dark lamp at once, without a fade.
    set ("masterBypass", 1.0f);
    auto& e = open();
    EXPECT_EQ (e.getLightLevel(), 0.0f);

    set ("masterBypass", 0.0f);
    for (int tick = 1; tick <= 12; ++tick)
    {
        e.timerCallback();
        // The lamp must stay below full for twelve ticks and be exactly 1 on the thirteenth, so
        // the easing has to land on its target and not merely come close.
        EXPECT_LT (e.getLightLevel(), 1.0f) << "tick " << tick;
    }
    e.timerCallback();
    EXPECT_EQ (e.getLightLevel(), 1.0f);

    set ("masterBypass", 1.0f);
    for (int tick = 0; tick < 13; ++tick)
        e.timerCallback();
    // Fading out takes the same thirteen ticks and ends at exactly 0.
    EXPECT_EQ (e.getLightLevel(), 0.0f);
}
} // namespace
