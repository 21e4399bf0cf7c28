/*
 * Drives a faceplate knob with hand-built mouse events and checks which parameter the host hears
 * each gesture on. Both tests set the mode, open the editor, listen to the processor, then press,
 * drag and release, with a direct timer callback in between. The first test also changes the mode
 * mid-drag.
 */
#include "EditorTestSupport.h"

namespace
{
using editor_testing::EditorFixture;

// Positions are relative to the knob, which is both the event's target and its originator; `down`
// stays the press point throughout a drag.
juce::MouseEvent leftButtonEvent (FaceplateKnob& k, juce::Point<float> at, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &k, &k, now, down, now, 1, dragged };
}

struct HeldKnob : EditorFixture
{
    editor_testing::HostLog host;

    /** What the host heard of a parameter: 'b' gesture begins, 'v' value changes, 'e' gesture ends. */
    std::string heard (const juce::String& identifier)
    {
        // A parameter the host never heard of yields an empty string here, so a missing gesture
        // fails the comparison.
        return host.heard[parameter (identifier).getParameterIndex()];
    }
};

TEST_F (HeldKnob, ModeChangeUnderAHeldKnobEndsTheGestureOnTheParameterItBeganOn)
{
    struct Case
    {
        const char* knob;
        float fromMode, toMode;
        const char* before;
        const char* after;
    };

    // The knob is looked up by its layout name, which may differ from the parameter it drives:
    // modDepth moves chorusDepth in mode 2 and vibratoDepth in mode 1.
    const Case cases[] {
        { "modDepth", 2.0f, 1.0f, "chorusDepth", "vibratoDepth" },
        { "vibeBlend", 3.0f, 6.0f, "flangerMix", "filterMix" },
        { "modRate", 0.0f, 4.0f, "modRate", "modTremoloRate" },
    };

    for (const auto& c : cases)
    {
        set ("modMode", c.fromMode);
        open();
        processor->addListener (&host);
        host.heard.clear();
        auto& k = knob (c.knob);
        const auto down = k.getSpec().centre - k.getOrigin();

        k.mouseDown (leftButtonEvent (k, down, down, false));
        k.mouseDrag (leftButtonEvent (k, down + juce::Point<float> (0.0f, -20.0f), down, true));

        // The host's automation moves the mode while the user still holds the knob.
        set ("modMode", c.toMode);
        // Called directly, since the test runs no message loop between the mode change and the
        // next drag.
        editor->timerCallback();

        k.mouseDrag (leftButtonEvent (k, down + juce::Point<float> (0.0f, -40.0f), down, true));
        k.mouseUp (leftButtonEvent (k, down + juce::Point<float> (0.0f, -40.0f), down, true));

        EXPECT_EQ (heard (c.before), "bve") << c.knob;
        EXPECT_EQ (heard (c.after), "bve") << c.knob;

        processor->removeListener (&host);
        // open() builds the new editor before releasing the old one, so without this two would
        // briefly share the processor.
        editor.reset();
    }
}

TEST_F (HeldKnob, ADragWithoutAModeChangeIsOneGestureOnItsParameter)
{
    set ("modMode", 2.0f);
    open();
    processor->addListener (&host);
    auto& k = knob ("modDepth");
    const auto down = k.getSpec().centre - k.getOrigin();

    k.mouseDown (leftButtonEvent (k, down, down, false));
    k.mouseDrag (leftButtonEvent (k, down + juce::Point<float> (0.0f, -20.0f), down, true));
    // With the mode unchanged, this tick must not split the gesture, which would add a second 'b'
    // to the log.
    editor->timerCallback();
    k.mouseUp (leftButtonEvent (k, down + juce::Point<float> (0.0f, -20.0f), down, true));

    EXPECT_EQ (heard ("chorusDepth"), "bve");
    processor->removeListener (&host);
}
} // namespace
