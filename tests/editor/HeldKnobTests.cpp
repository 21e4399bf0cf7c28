#include "EditorTestSupport.h"

#include <map>

namespace
{
using editor_testing::EditorFixture;

/** What a host learns of change gestures: every begin and end, by parameter. */
struct GestureLog : juce::AudioProcessorListener
{
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { record ("begin", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { record ("end", index); }

    void record (const char* what, int index)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        events.add (juce::String (what) + " " + (parameter != nullptr ? parameter->paramID : juce::String (index)));
    }

    juce::AudioProcessor& processor;
    juce::StringArray events;
};

juce::MouseEvent leftButtonEvent (FaceplateKnob& k, juce::Point<float> at, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &k, &k, now, down, now, 1, dragged };
}

using HeldKnob = EditorFixture;

TEST_F (HeldKnob, ModeChangeUnderAHeldKnobEndsTheGestureOnTheParameterItBeganOn)
{
    struct Case
    {
        const char* knob;
        float fromMode, toMode;
        const char* before;
        const char* after;
    };

    const Case cases[] {
        { "modDepth", 2.0f, 1.0f, "chorusDepth", "vibratoDepth" },
        { "vibeBlend", 3.0f, 6.0f, "flangerMix", "filterMix" },
        { "modRate", 0.0f, 4.0f, "modRate", "modTremoloRate" },
    };

    for (const auto& c : cases)
    {
        set ("modMode", c.fromMode);
        open();
        GestureLog log (*processor);
        auto& k = knob (c.knob);
        const auto down = k.getSpec().centre - k.getOrigin();

        k.mouseDown (leftButtonEvent (k, down, down, false));
        k.mouseDrag (leftButtonEvent (k, down + juce::Point<float> (0.0f, -20.0f), down, true));

        // The host's automation moves the mode while the user still holds the knob.
        set ("modMode", c.toMode);
        editor->timerCallback();

        k.mouseDrag (leftButtonEvent (k, down + juce::Point<float> (0.0f, -40.0f), down, true));
        k.mouseUp (leftButtonEvent (k, down + juce::Point<float> (0.0f, -40.0f), down, true));

        const auto expected = juce::String ("begin ") + c.before + ", end " + c.before + ", begin " + c.after + ", end " + c.after;
        EXPECT_EQ (log.events.joinIntoString (", "), expected) << c.knob;
        editor.reset();
    }
}

TEST_F (HeldKnob, ADragWithoutAModeChangeIsOneGestureOnItsParameter)
{
    set ("modMode", 2.0f);
    open();
    GestureLog log (*processor);
    auto& k = knob ("modDepth");
    const auto down = k.getSpec().centre - k.getOrigin();

    k.mouseDown (leftButtonEvent (k, down, down, false));
    k.mouseDrag (leftButtonEvent (k, down + juce::Point<float> (0.0f, -20.0f), down, true));
    editor->timerCallback();
    k.mouseUp (leftButtonEvent (k, down + juce::Point<float> (0.0f, -20.0f), down, true));

    EXPECT_EQ (log.events.joinIntoString (", "), "begin chorusDepth, end chorusDepth");
}
} // namespace
