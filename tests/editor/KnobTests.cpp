/*
 * Sends synthetic mouse, wheel and key events to faceplate knobs and checks the parameter values,
 * and in places the displayed positions, that result. The fixture picks a mode and opens the
 * editor before each test; a test then fetches a knob by parameter name, usually sets a known
 * value, and acts through drag(), click(), wheel() or keyPressed(). Presses are given in faceplate
 * units and made knob-local by subtracting the knob's origin. One test builds its own knob so that
 * the distances to its marks are exact.
 */
#include "EditorTestSupport.h"

#include <cmath>

namespace
{
using editor_testing::EditorFixture;

struct Knobs : EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        set ("modMode", 0.0f); // Vibe: the shared knobs control their layout parameters
        open();
    }

    // The knob is both the event's component and its originator, so local and down are read in its
    // own coordinates. Press and event share one timestamp.
    static juce::MouseEvent event (FaceplateKnob& k, juce::Point<float> local, juce::Point<float> down, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), local, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                 0.0f, 0.0f, &k, &k, now, down, now, 1, false };
    }

    /** Presses at a faceplate point, moves by each offset in turn, and releases. */
    static void drag (FaceplateKnob& k, juce::Point<float> from, std::initializer_list<juce::Point<float>> moves, bool shift = false)
    {
        auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
        const auto down = from - k.getOrigin();
        // The offsets add up in this position while down stays at the press point, so two moves of
        // -11 end 22 units above the press.
        auto at = down;

        k.mouseDown (event (k, at, down, mods));
        for (const auto& move : moves)
        {
            at += move;
            k.mouseDrag (event (k, at, down, mods));
        }
        k.mouseUp (event (k, at, down, juce::ModifierKeys()));
    }

    static void click (FaceplateKnob& k, juce::Point<float> faceplatePoint) { drag (k, faceplatePoint, {}); }

    static juce::Point<float> centreOf (FaceplateKnob& k) { return k.getSpec().centre; }

    static void wheel (FaceplateKnob& k, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        k.mouseWheelMove (event (k, {}, {}, juce::ModifierKeys()), details);
    }
};

TEST_F (Knobs, ClickingAPrintedModeSelectsItFromUpToEightUnitsAway)
{
    auto& mode = knob ("modMode");
    const auto chorus = mode.getSpec().labels[2];

    struct Case
    {
        float outside;
        bool selects;
    };

    for (const auto& c : { Case { -3.0f, true }, Case { 5.0f, true }, Case { 9.0f, false } })
    {
        SCOPED_TRACE (c.outside);
        // Each case starts from 0 again; otherwise a click that missed could still find the 2 left
        // by the case before it.
        set ("modMode", 0.0f);
        const auto point = juce::Point<float> (chorus.getX() - c.outside, chorus.getCentreY());

        // hitTest() takes whole units, so the point may shift by up to half a unit. The cases at 5
        // and 9 stay on their side of the limit of 8 even then.
        EXPECT_EQ (mode.hitTest (juce::roundToInt (point.x - mode.getOrigin().x), juce::roundToInt (point.y - mode.getOrigin().y)), c.selects);
        click (mode, point);
        EXPECT_EQ (value ("modMode"), c.selects ? 2.0f : 0.0f);
    }
}

TEST_F (Knobs, AMarkClickSetsTheValueOfTheMarksAngle)
{
    auto& lowCut = knob ("modLowCut");

    for (size_t i = 0; i < lowCut.getSpec().labels.size(); ++i)
    {
        const auto label = lowCut.getSpec().labels[i];
        const auto c = label.getCentre() - lowCut.getSpec().centre;
        // The argument order measures clockwise from straight up, with y negated because it grows
        // downwards. The travel runs from -135 to +135 degrees, so a mark straight up gives 135 /
        // 270 = 0.5.
        const auto expected = (juce::radiansToDegrees (std::atan2 (c.x, -c.y)) + 135.0f) / 270.0f;

        click (lowCut, label.getCentre());
        EXPECT_NEAR (lowCut.getDisplayProportion(), expected, 1.0e-4f) << "label " << i;
        EXPECT_NEAR (parameter ("modLowCut").getValue(), expected, 1.0e-4f) << "label " << i;
        EXPECT_EQ (lowCut.nearestMark(), (int) i);
    }

    EXPECT_NEAR (value ("modLowCut"), 1000.0f, 1.0f); // the last mark, "1k"
}

TEST_F (Knobs, APressOnTheCapIsNoMarkClickAndTurnsTheKnobOnlyWhenDragged)
{
    auto& depth = knob ("modDepth");
    set ("modDepth", 50.0f);

    click (depth, centreOf (depth));
    EXPECT_EQ (value ("modDepth"), 50.0f);

    // A full turn takes 220 units, so 22 units up add a tenth of the range and 50 becomes 60.
    drag (depth, centreOf (depth), { { 0.0f, -22.0f } });
    EXPECT_EQ (value ("modDepth"), 60.0f);
}

// Two marks beside each other, the right one taller: a press between them goes to the nearer
// edge, and on equal edge distances to the nearer centre, and on a full tie to the first mark.
TEST_F (Knobs, BetweenTwoMarksTheNearerEdgeThenTheNearerCentreWins)
{
    FaceplateLayout::KnobSpec definition;
    definition.param = "modDepth";
    definition.centre = { 100.0f, 100.0f };
    definition.scale = 0.86f;
    definition.hitRadius = 10.0f;
    // The rectangles span x from 0 to 10 and from 20 to 30, with centres at (5, 5) and (25, 10),
    // far from the cap.
    definition.labels = { { 0.0f, 0.0f, 10.0f, 10.0f }, { 20.0f, 0.0f, 10.0f, 20.0f } };

    FaceplateKnob lone (definition, parameter ("modDepth"), {}, {}, {}, 2.0f);

    struct Case
    {
        juce::Point<float> at;
        int label;
    };

    const Case cases[] {
        { { 14.0f, 5.0f }, 0 },  // edges 4 and 6 away
        { { 16.0f, 5.0f }, 1 },  // edges 6 and 4 away
        { { 15.0f, 5.0f }, 0 },  // edges 5 and 5; centres 10 and 11.2 away
        { { 15.0f, 9.0f }, 1 },  // edges 5 and 5; centres 10.8 and 10.05 away
        { { 15.0f, 25.0f }, 1 }, // below both: only the taller one is within reach
        { { 5.0f, -9.0f }, -1 }, // nine units above the first: out of reach
    };

    for (const auto& c : cases)
        EXPECT_EQ (lone.findLabelAt (c.at - lone.getOrigin()), c.label) << c.at.toString();

    // Without cap, highlight or panel images the knob still paints.
    EXPECT_TRUE (lone.createComponentSnapshot (lone.getLocalBounds()).isValid());
}

TEST_F (Knobs, TheReversedRateKnobTurnsClockwiseAsItsValueFalls)
{
    auto& rate = knob ("modRate");
    const auto before = parameter ("modRate").getValue();
    const auto shownBefore = rate.getDisplayProportion();

    // A drag acts on the displayed position: 22 units up turn the knob by +0.1, which lowers the
    // reversed parameter by 0.1.
    drag (rate, centreOf (rate), { { 0.0f, -11.0f }, { 0.0f, -11.0f } });
    EXPECT_NEAR (parameter ("modRate").getValue(), before - 0.1f, 1.0e-4f);
    EXPECT_NEAR (rate.getDisplayProportion(), shownBefore + 0.1f, 1.0e-4f);

    const auto afterDrag = parameter ("modRate").getValue();
    // An arrow key acts on the parameter instead: it rises by 0.02, so the display turns back from
    // +0.1 to +0.08.
    EXPECT_TRUE (rate.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (parameter ("modRate").getValue(), afterDrag + 0.02f, 1.0e-4f);
    EXPECT_NEAR (rate.getDisplayProportion(), shownBefore + 0.08f, 1.0e-4f);
}

TEST_F (Knobs, DragsCoverTheRangeIn220UnitsOr1100WithShift)
{
    auto& width = knob ("modWidth");
    set ("modWidth", 0.0f);

    // Right and up both increase the value, so the moves add up to 110 units. Out of 1100 that is
    // a tenth of the range, or 20.
    drag (width, centreOf (width), { { 55.0f, 0.0f }, { 0.0f, -55.0f } }, true);
    EXPECT_EQ (value ("modWidth"), 20.0f);

    set ("modWidth", 0.0f);
    drag (width, centreOf (width), { { 0.0f, -110.0f }, { 110.0f, 0.0f } });
    EXPECT_EQ (value ("modWidth"), 200.0f);

    // Past the end the knob stays at the end, and turns back as soon as the movement reverses.
    set ("modWidth", 100.0f);
    // From the middle, 400 units up overshoot the end. The excess is dropped, so 22 units down
    // lead to 0.9 of the range, 180; if it were kept, the value would still be 200.
    drag (width, centreOf (width), { { 0.0f, -400.0f }, { 0.0f, 22.0f } });
    EXPECT_EQ (value ("modWidth"), 180.0f);
}

TEST_F (Knobs, TheWheelContinuesFromWhereADragLeftTheKnob)
{
    auto& depth = knob ("modDepth");
    set ("modDepth", 50.0f);

    wheel (depth, 0.05f);
    EXPECT_EQ (value ("modDepth"), 53.0f);

    // 44 units are a fifth of the range, so 53 becomes 73. The next wheel step must start there
    // and not at the 53 the wheel last reached.
    drag (depth, centreOf (depth), { { 0.0f, -44.0f } });
    EXPECT_EQ (value ("modDepth"), 73.0f);

    wheel (depth, 0.05f);
    EXPECT_EQ (value ("modDepth"), 76.0f);

    wheel (depth, -2.0f);
    EXPECT_EQ (value ("modDepth"), 0.0f);
}

TEST_F (Knobs, ArrowKeysStepOneModeWithOrWithoutShift)
{
    auto& mode = knob ("modMode");
    set ("modMode", 1.0f);

    const auto shiftUp = juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0);
    const std::pair<juce::KeyPress, float> presses[] {
        { juce::KeyPress (juce::KeyPress::upKey), 2.0f },  { shiftUp, 3.0f },
        { juce::KeyPress (juce::KeyPress::rightKey), 4.0f }, { juce::KeyPress (juce::KeyPress::leftKey), 3.0f },
        { juce::KeyPress (juce::KeyPress::downKey), 2.0f },
    };

    // Each press starts from the value the previous one left, so the order of the table matters:
    // 1, 2, 3, 4, 3, 2.
    for (const auto& [key, expected] : presses)
    {
        EXPECT_TRUE (mode.keyPressed (key));
        EXPECT_EQ (value ("modMode"), expected);
    }

    set ("modMode", 6.0f);
    // At the last mode the key still counts as handled although the value cannot rise, unlike the
    // letter below, which is refused.
    EXPECT_TRUE (mode.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (value ("modMode"), 6.0f);

    EXPECT_FALSE (mode.keyPressed (juce::KeyPress ('a')));

    // Continuous knobs step by 2 % of their range, a fifth of that with Shift.
    set ("modDepth", 50.0f);
    EXPECT_TRUE (knob ("modDepth").keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (value ("modDepth"), 52.0f);
}
} // namespace
