/*
 * Drives the plug-in's editor with synthetic mouse, wheel and key events and checks both the
 * resulting parameter values and what a host listener hears. The fixture owns the processor, the
 * editor made from it and the log of host notifications; a test sets a mode and a start value,
 * opens the editor, acts on a widget and then reads the value and the log. Setting a value also
 * empties the log, so whatever is in it afterwards comes from the action under test. Knobs are
 * looked up by their layout parameter, while the parameter they really turn depends on the mode,
 * so tests that change mode re-bind the knobs before they act.
 */
#include "EditorTestSupport.h"

#include <cmath>
#include <map>
#include <string>

// The editor the processor creates for the host, driven as a user drives it: presses go to the
// widget whose hit area takes them, as the framework routes them, and the host's side is heard
// through a processor listener, as the plug-in wrapper hears it.

namespace
{
// Both points are in the coordinates of c, which stands as the event's component and its
// originator. The press and the event share one time stamp, so a synthetic press has no duration.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods,
                             int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
             0.0f, 0.0f, &c, &c, now, down, now, clicks, dragged };
}

// These stay plain flags so that a test can combine them with | and hand press() a single int.
constexpr auto leftButton = juce::ModifierKeys::leftButtonModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;
constexpr auto alt = juce::ModifierKeys::altModifier;

// Everything a test needs to play user and host at once. Tests that open the editor several times
// must drop the listener and the editor themselves between rounds; TearDown repeats both steps
// harmlessly.
struct UserInput : editor_testing::IsolatedSettings
{
    std::unique_ptr<ThornwadeEffectsAudioProcessor> processor = std::make_unique<ThornwadeEffectsAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> hostEditor;
    editor_testing::HostLog host;

    // Runs even after a failed ASSERT has left the test body early, so cleaning up does not depend
    // on a test reaching its end.
    void TearDown() override
    {
        // The order matters: the listener goes while the processor still exists, and the editor
        // goes before the processor it refers to. Left to the members' own destruction, the log
        // would disappear first while still registered.
        processor->removeListener (&host);
        hostEditor.reset();
        processor.reset();
        IsolatedSettings::TearDown();
    }

    /** Opens the editor the way a host does and starts listening from here on. */
    ThornwadeEffectsAudioProcessorEditor& open()
    {
        // Needs the previous editor to be gone: createEditorIfNeeded() hands back an editor that
        // is still active, and reset() would then delete the very object it had just been given.
        hostEditor.reset (processor->createEditorIfNeeded());
        auto* e = dynamic_cast<ThornwadeEffectsAudioProcessorEditor*> (hostEditor.get());
        if (e == nullptr)
            throw std::runtime_error ("the processor made no faceplate editor");

        // Registered only after the editor exists, so notifications sent while it is being built
        // stay out of the log.
        processor->addListener (&host);
        return *e;
    }

    // Valid only after open(), because it dereferences hostEditor; an editor of another type would
    // throw std::bad_cast.
    ThornwadeEffectsAudioProcessorEditor& editor() { return dynamic_cast<ThornwadeEffectsAudioProcessorEditor&> (*hostEditor); }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return editor_testing::parameterOf (*processor, id); }

    /** Sets a value in real units, as the host would, without it counting as heard. */
    void set (const juce::String& id, float realValue)
    {
        // The value travels the host's own path and is converted to the 0 to 1 scale first. The
        // whole log is then emptied, not just this parameter's part, so a test must call this
        // before the action it wants to hear, never between the action and its check.
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
        host.heard.clear();
    }

    // Real units, the counterpart of set(); normalised() gives the same value on the 0 to 1 scale
    // that knob travel is measured in.
    float value (const juce::String& id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }
    float normalised (const juce::String& id) { return parameter (id).getValue(); }

    // Takes the layout name, which stays the same in every mode. The parameter the knob turns at
    // the moment comes from its getParameter() and can be another one.
    FaceplateKnob& knob (const juce::String& layoutParam)
    {
        // Throws instead of using an assertion because a reference must be returned; the test
        // framework reports the exception as a failure of the running test.
        auto* k = editor().findKnob (layoutParam);
        if (k == nullptr)
            throw std::runtime_error ("no knob " + layoutParam.toStdString());
        return *k;
    }

    /** What the host heard on one parameter. */
    std::string heardOn (const juce::String& id) { return host.heard[parameter (id).getParameterIndex()]; }

    /** The host heard one gesture with the value changing inside it on that parameter, and
        nothing on any other. */
    void expectOneGestureOn (const juce::String& id)
    {
        // b opens the gesture, v is a change of value and e closes it. A drag made of two moves is
        // expected to read "bve" as well, so a run of changes counts as one v.
        EXPECT_EQ (heardOn (id), "bve") << id;

        // Entries with an empty log are accepted because heardOn() indexes the map and so adds an
        // empty entry for a parameter that was silent. Even a bare "be" on another parameter fails
        // here.
        for (const auto& [index, log] : host.heard)
            EXPECT_TRUE (index == parameter (id).getParameterIndex() || log.empty()) << processor->getParameters()[index]->getName (64) << ": " << log;
    }

    /** No parameter changed its value. */
    void expectNoChangeHeard()
    {
        // Looks for v alone, so a press that opens and closes a gesture without moving anything
        // passes.
        for (const auto& [index, log] : host.heard)
            EXPECT_EQ (log.find ('v'), std::string::npos) << processor->getParameters()[index]->getName (64) << ": " << log;
    }

    /** Presses the faceplate at a point, moves by each offset in turn and releases, delivered to
        whichever widget's hit area takes the press. Returns that widget, or nullptr. */
    juce::Component* press (juce::Point<float> faceplatePoint, std::initializer_list<juce::Point<float>> moves = {},
                            int modifiers = leftButton, std::function<void()> whileHeld = {})
    {
        // getComponentAt() asks each widget's own hit test, so a point inside a widget's bounds
        // but outside its hit area falls through to what lies behind it.
        auto& faceplate = editor().getFaceplate();
        auto* target = faceplate.getComponentAt (faceplatePoint);

        // Landing on the bare faceplate counts as hitting nothing. No event is sent then, and
        // whileHeld does not run either.
        if (target == nullptr || target == &faceplate)
            return nullptr;

        const auto mods = juce::ModifierKeys (modifiers);
        // Events carry positions local to the widget. The press point stays fixed for the whole
        // gesture while the current point moves on.
        const auto down = target->getLocalPoint (&faceplate, faceplatePoint);
        auto at = down;

        target->mouseDown (mouseEvent (*target, at, down, mods));
        for (const auto& move : moves)
        {
            // Each offset adds to the last position: two moves of { 0, -11 } end 22 units above
            // the press, not 11.
            at += move;
            target->mouseDrag (mouseEvent (*target, at, down, mods, 1, true));
        }

        // Runs after the last move and before the release, the one moment when a state that exists
        // only during a drag can be observed.
        if (whileHeld)
            whileHeld();

        // Marked as dragged only if there were moves, so an empty list makes a plain click.
        target->mouseUp (mouseEvent (*target, at, down, mods, 1, moves.size() > 0));
        return target;
    }

    // Sends the double-click callback alone, without the presses that come before it; a test that
    // wants those sends them with press(). It is static, like wheel() and key(), so that the
    // capture-less lambdas of the case table can call it.
    static void doubleClick (FaceplateKnob& k)
    {
        // The spec's centre is in faceplate coordinates; subtracting the origin gives the knob's
        // own.
        const auto centre = k.getSpec().centre - k.getOrigin();
        k.mouseDoubleClick (mouseEvent (k, centre, centre, juce::ModifierKeys (leftButton), 2));
    }

    // Calls the knob directly, so no hit test decides who gets the wheel. The deltas are raw wheel
    // units: 0.05 upwards moves the shown position by 0.6 * 0.05 = 0.03.
    static void wheel (FaceplateKnob& k, float deltaX, float deltaY, bool reversed = false)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        const auto centre = k.getSpec().centre - k.getOrigin();
        k.mouseWheelMove (mouseEvent (k, centre, centre, {}), details);
    }

    static void key (FaceplateKnob& k, int code, int modifiers = 0)
    {
        // The knob must also report the key as used; an unused key would travel on to its parent
        // components.
        EXPECT_TRUE (k.keyPressed (juce::KeyPress (code, juce::ModifierKeys (modifiers), 0)));
    }

    juce::Point<float> centreOf (const juce::String& layoutParam) { return knob (layoutParam).getSpec().centre; }
    juce::Point<float> labelCentre (const juce::String& layoutParam, size_t label)
    {
        // Printed marks are kept in faceplate coordinates, so the centre can go straight to
        // press(). An index past the last mark throws through at().
        return knob (layoutParam).activeLabels().at (label).getCentre();
    }
};

TEST_F (UserInput, EveryWayOfTurningAKnobIsOneGestureThatMovesTheValueByItsAmount)
{
    struct Case
    {
        const char* what;
        const char* bound;
        float startNormalised;
        // Gets the fixture as an argument, because the table's lambdas capture nothing.
        std::function<void (UserInput&)> act;
        float expectedNormalised;
    };

    // Vibe mode: each shared knob turns its own layout parameter. A drag covers the whole range in
    // 220 units (1100 with Shift), up and right positive; the wheel moves the shown position by 0.6
    // times its delta; keys step 0.02 (a fifth with Shift) or one step of a stepped parameter.
    // RATE is printed backwards: its cap turns clockwise as the rate falls.
    const Case cases[] {
        { "drag up 22 units", "modDepth", 0.5f,
          [] (UserInput& u) { u.press (u.centreOf ("modDepth"), { { 0.0f, -11.0f }, { 0.0f, -11.0f } }); }, 0.6f },
        { "drag right 44 units and down 22", "modDepth", 0.5f,
          [] (UserInput& u) { u.press (u.centreOf ("modDepth"), { { 44.0f, 0.0f }, { 0.0f, 22.0f } }); }, 0.6f },
        { "Shift-drag up 110 units", "modDepth", 0.5f,
          [] (UserInput& u) { u.press (u.centreOf ("modDepth"), { { 0.0f, -55.0f }, { 0.0f, -55.0f } }, leftButton | shift); }, 0.6f },
        { "drag the reversed RATE up 22 units", "modRate", 0.5f,
          [] (UserInput& u) { u.press (u.centreOf ("modRate"), { { 0.0f, -22.0f } }); }, 0.4f },
        { "Shift-drag the reversed RATE down 55 units", "modRate", 0.5f,
          [] (UserInput& u) { u.press (u.centreOf ("modRate"), { { 0.0f, 55.0f } }, leftButton | shift); }, 0.55f },
        { "wheel up 0.05", "modDepth", 0.5f, [] (UserInput& u) { wheel (u.knob ("modDepth"), 0.0f, 0.05f); }, 0.53f },
        { "wheel sideways 0.05 to the right", "modDepth", 0.5f,
          [] (UserInput& u) { wheel (u.knob ("modDepth"), 0.05f, 0.01f); }, 0.47f },
        { "wheel up 0.05 reported reversed", "modDepth", 0.5f,
          [] (UserInput& u) { wheel (u.knob ("modDepth"), 0.0f, 0.05f, true); }, 0.47f },
        { "wheel up 0.05 on the reversed RATE", "modRate", 0.5f,
          [] (UserInput& u) { wheel (u.knob ("modRate"), 0.0f, 0.05f); }, 0.47f },
        { "Up key", "modDepth", 0.5f, [] (UserInput& u) { key (u.knob ("modDepth"), juce::KeyPress::upKey); }, 0.52f },
        { "Left key", "modDepth", 0.5f, [] (UserInput& u) { key (u.knob ("modDepth"), juce::KeyPress::leftKey); }, 0.48f },
        { "Shift-Up on RATE", "modRate", 0.5f,
          [] (UserInput& u) { key (u.knob ("modRate"), juce::KeyPress::upKey, shift); }, 0.504f },
        { "Shift-Down on LOW CUT", "modLowCut", 0.5f,
          [] (UserInput& u) { key (u.knob ("modLowCut"), juce::KeyPress::downKey, shift); }, 0.496f },
        { "Right key on the reversed RATE", "modRate", 0.5f,
          [] (UserInput& u) { key (u.knob ("modRate"), juce::KeyPress::rightKey); }, 0.52f },
        { "Up key on MODE: one of seven", "modMode", 1.0f / 6.0f,
          [] (UserInput& u) { key (u.knob ("modMode"), juce::KeyPress::upKey); }, 2.0f / 6.0f },
        { "Shift-Up on MODE: still one mode", "modMode", 1.0f / 6.0f,
          [] (UserInput& u) { key (u.knob ("modMode"), juce::KeyPress::upKey, shift); }, 2.0f / 6.0f },
        { "click the printed CHORUS", "modMode", 0.0f,
          [] (UserInput& u) { u.press (u.labelCentre ("modMode", 2)); }, 2.0f / 6.0f },
        { "click the printed 10 of the reversed RATE", "modRate", 0.5f,
          [] (UserInput& u) { u.press (u.labelCentre ("modRate", 0)); }, 1.0f },
        { "double-click MIX", "vibeBlend", 0.9f, [] (UserInput& u) { doubleClick (u.knob ("vibeBlend")); }, 0.5f },
        { "Alt-click DEPTH", "modDepth", 0.9f,
          [] (UserInput& u) { u.press (u.centreOf ("modDepth"), {}, leftButton | alt); }, 0.5f },
        { "Alt-click the reversed RATE", "modRate", 0.9f,
          [] (UserInput& u) { u.press (u.centreOf ("modRate"), {}, leftButton | alt); }, std::log (15.0f) / std::log (100.0f) }, // 1.5 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Set before the editor opens, so that the knobs are bound for Vibe from the start,
        // whatever mode the previous case left behind.
        set ("modMode", 0.0f);
        open();
        // set() expects real units, hence the conversion from the normalised start. In the MODE
        // cases this replaces the mode set above: 1/6 is the second of the seven modes.
        set (c.bound, parameter (c.bound).convertFrom0to1 (c.startNormalised));

        c.act (*this);

        EXPECT_NEAR (normalised (c.bound), c.expectedNormalised, 1.0e-4f);
        expectOneGestureOn (c.bound);

        // Listening stops before the editor closes, and the editor must be gone before the next
        // round calls open().
        processor->removeListener (&host);
        hostEditor.reset();
    }
}

// With modDepth at 50, Up adds 2 % of 100 and gives 52; with Shift the fifth would be 0.4, less
// than the step of 1, so it gives 51. The continuous modRate keeps its fifth: 0.004 of a range
// spanning a factor of 100 multiplies 1 by 100^0.004, about 1.0186.
TEST_F (UserInput, ArrowKeysTurnEveryKnobByAtLeastOneStepOfTheParameterItControls)
{
    struct Case
    {
        int mode;
        const char* knob;
        // The layout name finds the knob, and bound names the parameter it must turn in that mode.
        // They differ wherever the mode re-binds the knob, as with vibeBlend and chorusMix in mode
        // 2.
        const char* bound;
        float start;
        int code;
        int modifiers;
        float expected;
    };

    const auto up = juce::KeyPress::upKey;
    const auto down = juce::KeyPress::downKey;
    const auto left = juce::KeyPress::leftKey;
    const auto right = juce::KeyPress::rightKey;

    // Real units. A key moves 2 % of the range, a fifth of that with Shift, but never less than one
    // step of the parameter the knob controls in that mode: 1 % steps (0 to 100 by 1), tenths (0 to
    // 10 by 0.1), whole units over wider ranges, choices one by one. Continuous parameters keep the
    // fine fifth. RATE is printed backwards, yet Up raises the value it controls.
    const Case cases[] {
        { 0, "modDepth", "modDepth", 50.0f, up, 0, 52.0f },              { 0, "modDepth", "modDepth", 50.0f, up, shift, 51.0f },
        { 0, "modDepth", "modDepth", 50.0f, down, 0, 48.0f },            { 0, "modDepth", "modDepth", 50.0f, down, shift, 49.0f },
        { 0, "modDepth", "modDepth", 100.0f, up, shift, 100.0f },        { 0, "modDepth", "modDepth", 0.0f, down, shift, 0.0f },
        { 0, "modDepth", "modDepth", 99.0f, up, 0, 100.0f },             { 0, "modDrive", "modDrive", 0.0f, right, shift, 1.0f },
        { 0, "modLag", "modLag", 40.0f, left, shift, 39.0f },            { 0, "modShape", "modShape", 50.0f, up, shift, 51.0f },
        { 0, "vibeBlend", "vibeBlend", 50.0f, down, shift, 49.0f },      { 2, "vibeBlend", "chorusMix", 25.0f, up, shift, 26.0f },
        { 0, "modTone", "modTone", 5.0f, up, 0, 5.2f },                  { 0, "modTone", "modTone", 5.0f, up, shift, 5.1f },
        { 0, "modTone", "modTone", 5.0f, left, shift, 4.9f },            { 0, "modTone", "modTone", 9.9f, right, shift, 10.0f },
        { 5, "modShape", "rotaryRamp", 5.0f, down, shift, 4.9f },        { 6, "modDrive", "filterResonance", 5.0f, up, shift, 5.1f },
        { 6, "modRate", "filterSense", 5.0f, up, shift, 5.1f },          { 6, "modRate", "filterSense", 5.0f, down, shift, 4.9f },
        { 6, "modRate", "filterSense", 5.0f, down, 0, 4.8f },            { 3, "modLag", "modManual", 10.0f, down, shift, 9.0f },
        { 3, "modDrive", "modFeedback", 10.0f, up, shift, 11.0f },       { 4, "modDepth", "tremoloBalance", 0.0f, left, shift, -1.0f },
        { 0, "modWidth", "modWidth", 100.0f, up, shift, 101.0f },        { 0, "outputGain", "outputGain", 0.0f, up, shift, 0.1f },
        { 0, "outputGain", "outputGain", 0.0f, down, 0, -0.5f },         { 2, "modLag", "chorusVoices", 2.0f, down, shift, 1.0f },
        { 6, "modTone", "filterType", 0.0f, up, shift, 1.0f },           { 6, "modTone", "filterType", 2.0f, up, 0, 2.0f },
        { 0, "modRate", "modRate", 1.0f, up, shift, 1.0f * std::pow (100.0f, 0.004f) },
        { 0, "modRate", "modRate", 1.0f, down, 0, 1.0f / std::pow (100.0f, 0.02f) },
        { 0, "modLowCut", "modLowCut", 200.0f, up, shift, 200.0f * std::pow (2.5f, 0.02f) },
    };

    // One editor serves all cases; the knobs are re-bound in place for each mode.
    auto& e = open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bound) + " from " + juce::String (c.start) + ": "
                      + juce::KeyPress (c.code, juce::ModifierKeys (c.modifiers), 0).getTextDescription());
        set ("modMode", (float) c.mode);
        // Re-binds at once instead of waiting for the editor's next tick; until then the knob
        // would still turn the previous mode's parameter.
        e.updateKnobBindings();
        // Stops the test on a wrong binding, since the numbers after it would describe another
        // parameter.
        ASSERT_EQ (knob (c.knob).getParameter().paramID, c.bound);

        // Comes after the re-binding, so that the log starts empty right before the key.
        set (c.bound, c.start);
        key (knob (c.knob), c.code, c.modifiers);

        // The tolerance is 0.001 up to a value of 1 and 0.1 % of the value above that. For
        // modLowCut near 203.7 it is about 0.2, well below the 3.7 that the key moves.
        EXPECT_NEAR (value (c.bound), c.expected, 1.0e-3f * std::max (1.0f, std::abs (c.expected)));
        // Holds at the ends of the range too: Shift-Up on modDepth at 100 leaves 100, yet the host
        // still hears a complete gesture with a value in it.
        EXPECT_EQ (heardOn (c.bound), "bve");
    }
}

TEST_F (UserInput, ClickingTheMarksOfTheReversedRateSetsTheRatesPrintedThere)
{
    set ("modMode", 0.0f);
    open();

    // The RATE legend, from its start clockwise: 10, 3, 1, .3, .1 Hz.
    const std::pair<size_t, float> marks[] { { 0, 10.0f }, { 1, 3.0f }, { 2, 1.0f }, { 3, 0.3f }, { 4, 0.1f } };

    for (const auto& [label, hertz] : marks)
    {
        SCOPED_TRACE (hertz);
        // 1.5 Hz is none of the printed rates, so each click has to move the value to pass.
        set ("modRate", 1.5f);

        EXPECT_EQ (press (labelCentre ("modRate", label)), &knob ("modRate"));
        // The value comes from where the mark is printed, so a small deviation is allowed. 3 % is
        // still strict enough to reject evenly spaced marks, which would give 3.16 instead of 3
        // and 0.316 instead of 0.3.
        EXPECT_NEAR (value ("modRate"), hertz, hertz * 0.03f);
        EXPECT_EQ (knob ("modRate").nearestMark(), (int) label);
        expectOneGestureOn ("modRate");
    }
}

// Checks two things at once: the reset reaches the parameter the mode has bound, and the layout
// parameter of the same knob is left alone.
TEST_F (UserInput, DoubleClickAndAltClickReturnTheParameterTheModeBoundToItsDefault)
{
    struct Case
    {
        int mode;
        const char* knob;
        const char* bound;
        float moved;
        float defaultValue;
    };

    // Defaults in real units; Tremolo's DEPTH and LAG turn balance and crossover.
    const Case cases[] {
        { 2, "vibeBlend", "chorusMix", 80.0f, 25.0f },       { 2, "modDepth", "chorusDepth", 70.0f, 25.0f },
        { 2, "modLag", "chorusVoices", 3.0f, 0.0f },         { 2, "modRate", "chorusRate", 4.0f, 1.0f },
        { 4, "modDepth", "tremoloBalance", -60.0f, 0.0f },   { 4, "modLag", "tremoloCrossover", 1500.0f, 900.0f },
        { 4, "vibeBlend", "tremoloMix", 10.0f, 60.0f },      { 5, "modShape", "rotaryRamp", 9.0f, 5.0f },
        { 6, "modTone", "filterType", 2.0f, 0.0f },          { 3, "modDrive", "modFeedback", -50.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        // Each way of resetting gets a fresh editor that starts again from Vibe.
        for (const auto byDoubleClick : { true, false })
        {
            SCOPED_TRACE (juce::String (c.bound) + (byDoubleClick ? " double-click" : " Alt-click"));

            // The editor opens in Vibe; the user clicks the mode's printed name, and the next tick
            // re-binds the knobs.
            set ("modMode", 0.0f);
            auto& e = open();
            // The marks of MODE are in mode order, so the mode number doubles as the label index.
            press (labelCentre ("modMode", (size_t) c.mode));
            ASSERT_EQ (value ("modMode"), (float) c.mode);
            // Stands in for the editor's timer, which does not fire while the test body is
            // running; without it the knob would still be bound for Vibe.
            e.timerCallback();
            ASSERT_EQ (knob (c.knob).getParameter().paramID, c.bound);

            // Moves the value off its default, so the reset is visible, and drops the gesture of
            // the mode click from the log.
            set (c.bound, c.moved);
            const auto layoutValueBefore = value (c.knob);

            if (byDoubleClick)
            {
                // The framework delivers a double-click after the second click's release.
                auto& k = knob (c.knob);
                // The presses on the cap must change nothing by themselves; only the double-click
                // after them resets.
                press (centreOf (c.knob));
                press (centreOf (c.knob));
                doubleClick (k);

                // Plain presses on the cap begin and end gestures of their own without a change.
                auto heard = heardOn (c.bound);
                // Removes each empty gesture, so "bebebve" shrinks to "bve". The search starts
                // over after each removal, and a press that had changed the value would leave a
                // second v behind and fail the check.
                for (auto at = heard.find ("be"); at != std::string::npos; at = heard.find ("be"))
                    heard.erase (at, 2);
                EXPECT_EQ (heard, "bve");
            }
            else
            {
                // A single press does the reset here, so the stricter check applies: exactly one
                // gesture and silence everywhere else.
                press (centreOf (c.knob), {}, leftButton | alt);
                expectOneGestureOn (c.bound);
            }

            EXPECT_NEAR (value (c.bound), c.defaultValue, 1.0e-3f);
            // A knob that turns its own layout parameter is expected to change it, so the
            // comparison makes sense only where the two differ.
            if (juce::String (c.knob) != c.bound)
            {
                EXPECT_EQ (value (c.knob), layoutValueBefore) << "the layout parameter stays";
            }

            processor->removeListener (&host);
            hostEditor.reset();
        }
    }
}

TEST_F (UserInput, AMarkClickIsTakenOnlyWithTheLeftButtonOnAnEnabledKnobWithAPrintedScale)
{
    set ("modMode", 0.0f);
    auto& e = open();
    const auto chorusMark = labelCentre ("modMode", 2);

    // The right button brings no mark click (and no turn), but the knob's menu.
    std::vector<juce::PopupMenu> menus;
    // Catches the menu instead of opening it, so the test can count the menus and no pop-up is
    // left on screen.
    knob ("modMode").showMenu = [&menus] (juce::PopupMenu menu) { menus.push_back (std::move (menu)); };
    // The upward move is there on purpose: with the left button the same 30 units would be a drag.
    press (chorusMark, { { 0.0f, -30.0f } }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (value ("modMode"), 0.0f);
    EXPECT_EQ (menus.size(), 1u);
    expectNoChangeHeard();

    // A disabled knob, or one on a disabled faceplate, takes no mark click, drag, wheel or double-click.
    for (auto* disabled : std::initializer_list<juce::Component*> { &knob ("modMode"), &e.getFaceplate() })
    {
        disabled->setEnabled (false);
        auto& mode = knob ("modMode");
        // Delivered straight to the knob, so that its own handlers have to refuse the click even
        // if the event reaches them.
        mode.mouseDown (mouseEvent (mode, chorusMark - mode.getOrigin(), chorusMark - mode.getOrigin(), juce::ModifierKeys (leftButton)));
        mode.mouseUp (mouseEvent (mode, chorusMark - mode.getOrigin(), chorusMark - mode.getOrigin(), juce::ModifierKeys (leftButton)));
        // 100 units are 100 / 220 = 0.45 of the range, more than two of the seven modes, so a drag
        // that got through could not go unnoticed.
        press (centreOf ("modMode"), { { 0.0f, -100.0f } });
        wheel (mode, 0.0f, 0.5f);
        doubleClick (mode);
        EXPECT_EQ (value ("modMode"), 0.0f);
        // Enabled again before the next round, so that each round tests one cause alone.
        disabled->setEnabled (true);
    }
    expectNoChangeHeard();

    // A legend of one mark is no scale to click on.
    FaceplateLayout::KnobSpec definition;
    definition.param = "modDepth";
    definition.centre = { 100.0f, 100.0f };
    definition.scale = 0.86f;
    definition.hitRadius = 37.84f;
    definition.labels = { juce::Rectangle<float> (150.0f, 40.0f, 12.0f, 11.0f) };

    set ("modDepth", 10.0f);
    FaceplateKnob lone (definition, parameter ("modDepth"), {}, {}, {}, 2.0f);
    // Added last and therefore in front, so the knob gets the presses ahead of any faceplate
    // widget at the same place.
    e.getFaceplate().addAndMakeVisible (lone);
    // Declared after the knob and so destroyed before it, which lets the attachment detach from a
    // slider that still exists. The same holds for the other attachments in these tests.
    juce::SliderParameterAttachment attachment (parameter ("modDepth"), lone, nullptr);

    // The centre is (156, 45.5), which lies 56 to the right of the knob's centre and 54.5 above
    // it: atan(56 / 54.5) is 45.8 degrees.
    const auto mark = definition.labels[0].getCentre();
    // Proves that the click lands on the mark, so the missing change below comes from the rule and
    // not from a miss.
    ASSERT_EQ (lone.findLabelAt (mark - lone.getOrigin()), 0);
    // Attaching the knob may have notified the host, so the log is emptied once more just before
    // the press.
    host.heard.clear();
    press (mark);
    EXPECT_EQ (value ("modDepth"), 10.0f);
    expectNoChangeHeard();

    // With a second mark the same click sets the value of the mark's angle, 45.8 degrees clockwise
    // from straight up: 0.67 of the sweep.
    definition.labels.push_back ({ 40.0f, 150.0f, 12.0f, 11.0f });
    FaceplateKnob twoMarks (definition, parameter ("modDepth"), {}, {}, {}, 2.0f);
    // Both knobs share the same place; hiding the first leaves the press to the second.
    lone.setVisible (false);
    e.getFaceplate().addAndMakeVisible (twoMarks);
    juce::SliderParameterAttachment secondAttachment (parameter ("modDepth"), twoMarks, nullptr);
    host.heard.clear();
    press (mark);
    // An exact comparison works because modDepth moves in whole steps of 1.
    EXPECT_EQ (value ("modDepth"), 67.0f);
    expectOneGestureOn ("modDepth");
}

// With a hit radius of 37.84 the limit is 1.45 * 37.84 = 54.9 units from the centre. The cases lie
// on both sides of it, at 1.4 radii (53.0 units) and 1.5 radii (56.8 units).
TEST_F (UserInput, TheCapTakesPressesWithinOneAndFortyFiveHundredthsOfItsHitRadius)
{
    set ("modMode", 0.0f);
    auto& e = open();
    auto& depth = knob ("modDepth");
    const auto hitRadius = depth.getSpec().hitRadius;
    ASSERT_FLOAT_EQ (hitRadius, 37.84f);

    struct Case
    {
        float radii;
        float degrees; // clockwise from straight up, in the gap of the printed scale
        bool grabs;
    };

    const Case cases[] { { 1.4f, 180.0f, true }, { 1.4f, 160.0f, true }, { 1.4f, 200.0f, true },
                         { 1.5f, 180.0f, false }, { 1.5f, 165.0f, false }, { 1.5f, 195.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.radii) + " radii at " + juce::String (c.degrees) + " degrees");
        set ("modDepth", 50.0f);

        const auto angle = juce::degreesToRadians (c.degrees);
        // Screen y grows downwards, so a clockwise angle from straight up gives (sin, -cos); 180
        // degrees becomes (0, 1), directly below the cap.
        const auto at = depth.getSpec().centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * (c.radii * hitRadius);
        ASSERT_TRUE (depth.getBounds().toFloat().contains (at)) << "inside the knob's bounds: its hit test decides";
        // A mark takes clicks outside the cap as well, which would hide where the cap's own area
        // ends.
        ASSERT_LT (depth.findLabelAt (at - depth.getOrigin()), 0) << "away from every printed mark";

        const auto* target = press (at, { { 0.0f, -22.0f } });
        EXPECT_EQ (target == &depth, c.grabs);
        EXPECT_EQ (target == nullptr || target == &e.getFaceplate(), ! c.grabs);
        // The 22 units upwards are a tenth of the range, so a grabbed cap goes from 50 to 60 and a
        // missed one stays at 50.
        EXPECT_EQ (value ("modDepth"), c.grabs ? 60.0f : 50.0f);
    }
}

TEST_F (UserInput, TheValuePopUpShowsAboveTheKnobWhileItIsDragged)
{
    // Chosen before opening, so that vibeBlend is already bound to chorusMix when the editor
    // appears.
    set ("modMode", 2.0f);
    auto& e = open();
    auto& faceplate = e.getFaceplate();
    auto& mix = knob ("vibeBlend");
    set ("chorusMix", 40.0f);

    // Collects the visible bubbles directly on the faceplate. It looks afresh on every call, so
    // the same lambda serves before, during and after the drag.
    const auto bubbles = [&faceplate] {
        std::vector<juce::BubbleComponent*> shown;
        for (auto* child : faceplate.getChildren())
            if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (child); bubble != nullptr && bubble->isVisible())
                shown.push_back (bubble);
        return shown;
    };

    EXPECT_TRUE (bubbles().empty());

    auto shownWhileHeld = 0;
    press (centreOf ("vibeBlend"), { { 0.0f, -22.0f } }, leftButton, [&] {
        const auto shown = bubbles();
        shownWhileHeld = (int) shown.size();
        // Guards the index below; a wrong count is reported by the check after the release.
        if (shown.size() == 1)
        {
            EXPECT_LE (shown[0]->getBottom(), juce::roundToInt (mix.getSpec().centre.y)) << "above the cap";
            EXPECT_NEAR ((float) shown[0]->getBounds().getCentreX(), mix.getSpec().centre.x, 40.0f);
        }
    });

    EXPECT_EQ (shownWhileHeld, 1);
    EXPECT_TRUE (bubbles().empty()) << "gone with the release";
    // 40 plus a tenth of the range for 22 units.
    EXPECT_EQ (value ("chorusMix"), 50.0f);

    // The pop-up text is the bound parameter's own value text, with its unit.
    EXPECT_EQ (mix.getTextFromValue (mix.getValue()), "50%");
    set ("modMode", 6.0f);
    // Plays the editor's tick, which binds modTone to filterType before its text is read.
    e.timerCallback();
    set ("filterType", 1.0f);
    EXPECT_EQ (knob ("modTone").getTextFromValue (knob ("modTone").getValue()), "Band Pass");
}

TEST_F (UserInput, ALeverSwitchThrowsAlongItsSlotOnlyAndEachThrowIsOneGesture)
{
    set ("modMode", 0.0f);
    auto& e = open();
    auto* sync = e.findSwitch ("modSync");
    ASSERT_NE (sync, nullptr);
    // The slot is given in the switch's own coordinates; adding the switch's position turns its
    // centre into a faceplate point for press().
    const auto slotCentre = sync->getSlot().getCentre() + sync->getPosition().toFloat();

    // The two flags tell a throw from a click: a throw shows while the button is still held, a
    // click only after the release.
    struct Case
    {
        const char* what;
        juce::Point<float> move;
        bool onWhileHeld, onAfterRelease;
    };

    // The SYNC slot stands upright: a throw down turns it on at once and the release leaves it; a
    // move across throws nothing, and its release within reach is a click.
    const Case cases[] { { "down 10", { 0.0f, 10.0f }, true, true },
                         { "up 10", { 0.0f, -10.0f }, false, false },
                         { "right 10", { 10.0f, 0.0f }, false, true },
                         { "left 10", { -10.0f, 0.0f }, false, true },
                         { "right 40, out of reach", { 40.0f, 0.0f }, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts from off, so a throw towards off changes nothing and must stay silent.
        set ("modSync", 0.0f);
        auto onWhileHeld = false;
        EXPECT_EQ (press (slotCentre, { c.move }, leftButton, [&] { onWhileHeld = sync->getToggleState(); }), sync);
        EXPECT_EQ (onWhileHeld, c.onWhileHeld);
        EXPECT_EQ (value ("modSync"), c.onAfterRelease ? 1.0f : 0.0f);

        if (c.onAfterRelease)
            expectOneGestureOn ("modSync");
        else
            expectNoChangeHeard();
    }

    // A slot lying on its side throws along x: right is on, down throws nothing.
    ChromeSwitch across ({ 40.0f, 40.0f, 56.0f, 36.0f }, {});
    across.setBounds (100, 600, 136, 116);
    e.getFaceplate().addAndMakeVisible (across);
    juce::ButtonParameterAttachment attachment (parameter ("modSync"), across, nullptr);
    const auto acrossCentre = juce::Point<float> (168.0f, 658.0f);

    // The same moves swap their roles: 10 to the right now throws at once, while 10 down is a move
    // across that becomes a click on release.
    for (const auto& c : { Case { "down 10", { 0.0f, 10.0f }, false, true }, Case { "right 10", { 10.0f, 0.0f }, true, true },
                           Case { "left 10", { -10.0f, 0.0f }, false, false } })
    {
        SCOPED_TRACE (juce::String ("lying: ") + c.what);
        set ("modSync", 0.0f);
        auto onWhileHeld = false;
        EXPECT_EQ (press (acrossCentre, { c.move }, leftButton, [&] { onWhileHeld = across.getToggleState(); }), &across);
        EXPECT_EQ (onWhileHeld, c.onWhileHeld);
        EXPECT_EQ (value ("modSync"), c.onAfterRelease ? 1.0f : 0.0f);
    }
}

TEST_F (UserInput, TheWindowSizeIsRememberedInTheUsersOwnSettingsFile)
{
    // The per-user folder, not a test folder: the test program's home is a throw-away one.
    thornwade::editor::EditorSettings::useFolder ({});
    const auto* home = std::getenv ("HOME");
    ASSERT_NE (home, nullptr);
    const auto expected = juce::File (juce::String (home) + "/.config/Thornwade DSP/Settings.xml");
    // Has to come before the delete below: if HOME is not under the temporary folder, the test
    // stops here and a user's real settings stay where they are.
    ASSERT_TRUE (expected.getFullPathName().startsWith (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()))
        << "the test program runs with a throw-away home";
    // Clears what an earlier run may have left, so that finding the file later proves that this
    // test wrote it.
    expected.deleteFile();

    auto& bar = open().getPresetBar();
    ASSERT_TRUE (bar.onSizeChosen != nullptr);
    // A size item's id is the offset plus the percentage. 150 % is expected to give a width of
    // 1800, which makes the full size 1200.
    bar.fileActionChosen (thornwade::presets::PresetBar::sizeItemOffset + 150, std::nullopt);
    EXPECT_EQ (editor().getWidth(), 1800);

    // Used only in the failure message: it lists every file under the home folder, which shows
    // whether the settings went to another place.
    const auto written = [home] {
        juce::StringArray files;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (home), true, "*", juce::File::findFiles))
            files.add (entry.getFile().getFullPathName());
        return files.joinIntoString (", ");
    };
    ASSERT_TRUE (expected.existsAsFile()) << "written at once, before the editor closes; the home folder holds " << written();
    const auto xml = juce::XmlDocument::parse (expected);
    ASSERT_NE (xml, nullptr);
    const auto* entry = xml->getChildByAttribute ("name", "windowSize");
    ASSERT_NE (entry, nullptr) << xml->toString();
    // The stored value is the percentage, not the width in pixels.
    EXPECT_EQ (entry->getStringAttribute ("val"), "150");

    processor->removeListener (&host);
    // The editor closes before the file is deleted, so that anything it might write while closing
    // does not outlive the test.
    hostEditor.reset();
    expected.deleteFile();
}
} // namespace
