#include "EditorTestSupport.h"

#include <map>
#include <string>

// The editor in a window on a display, with the pointer and the wheel arriving through the window
// as the window system delivers them. These need a display: they run only on the private one of
// tests/run-with-display (the ctest entry thornwade_editor_window_tests).

namespace juce
{
// One step of the framework's message loop on this platform: what runDispatchLoopUntil() repeats
// where modal loops are built in, which the plug-in's code is built without.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Something on the faceplate with a tip, as any widget with one would be. */
struct TippedPatch : juce::Component, juce::SettableTooltipClient
{
    TippedPatch() { setTooltip ("A tip"); }
};

struct OnScreen : editor_testing::IsolatedSettings
{
    std::unique_ptr<ThornwadeEffectsAudioProcessor> processor = std::make_unique<ThornwadeEffectsAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> window;
    editor_testing::HostLog host;

    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("THORNWADE_PRIVATE_DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "runs under tests/run-with-display";

        IsolatedSettings::SetUp();
    }

    void TearDown() override
    {
        if (settingsFolder == juce::File())
            return; // skipped without a display

        processor->removeListener (&host);
        window.reset();
        processor.reset();
        settle (50);
        IsolatedSettings::TearDown();
    }

    /** Delivers the window system's events and the timers' callbacks for a while. */
    static void settle (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** Opens the editor the processor makes, in a window of its own at a menu size, and waits until it shows. */
    ThornwadeEffectsAudioProcessorEditor& openWindow (int sizePercent)
    {
        window.reset (processor->createEditorIfNeeded());
        auto& e = dynamic_cast<ThornwadeEffectsAudioProcessorEditor&> (*window);
        e.applyWindowSize (sizePercent);

        // Keep the pointer off the window until a test puts it there.
        auto& desktop = juce::Desktop::getInstance();
        const auto screen = desktop.getDisplays().getPrimaryDisplay()->totalArea;
        desktop.getMainMouseSource().setScreenPosition (screen.getBottomRight().toFloat() - juce::Point<float> (2.0f, 2.0f));

        e.setTopLeftPosition (screen.getTopLeft() + juce::Point<int> (8, 8));
        e.addToDesktop (0);
        e.setVisible (true);

        // Tips show only in the application the user is working in: the window takes the focus.
        for (int i = 0; i < 100 && ! e.isShowing(); ++i)
            settle (20);
        e.toFront (true);
        for (int i = 0; i < 100 && ! juce::Process::isForegroundProcess(); ++i)
            settle (20);

        settle (100);
        processor->addListener (&host);
        return e;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor->getParameterTree().getParameter (id); }

    float value (const juce::String& id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    std::string heardOn (const juce::String& id) { return host.heard[parameter (id).getParameterIndex()]; }

    /** A faceplate point in the window's own pixels. */
    static juce::Point<float> inWindow (ThornwadeEffectsAudioProcessorEditor& e, juce::Point<float> faceplatePoint)
    {
        return e.getLocalPoint (&e.getFaceplate(), faceplatePoint);
    }
};

TEST_F (OnScreen, ADragAndTheWheelThroughTheWindowTurnTheKnobUnderThePointerAtEverySize)
{
    for (const auto percent : { 100, 150 })
    {
        SCOPED_TRACE (percent);
        auto& depth = parameter ("modDepth");
        depth.setValueNotifyingHost (depth.convertTo0to1 (50.0f));
        processor->getParameterTree().getParameter ("modMode")->setValueNotifyingHost (0.0f);

        auto& e = openWindow (percent);
        auto* peer = e.getPeer();
        ASSERT_NE (peer, nullptr);

        auto* knob = e.findKnob ("modDepth");
        ASSERT_NE (knob, nullptr);
        const auto centre = inWindow (e, knob->getSpec().centre);
        const auto unitsUp = inWindow (e, knob->getSpec().centre - juce::Point<float> (0.0f, 22.0f));
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        auto time = juce::Time::currentTimeMillis();

        // Pressed on the cap and moved up by 22 faceplate units however large the window is: a
        // tenth of the range, inside one gesture, with the value shown above the knob meanwhile.
        peer->handleMouseEvent (mouse, centre, {}, pressure, 0.0f, time);
        peer->handleMouseEvent (mouse, centre, button, pressure, 0.0f, time += 20);
        peer->handleMouseEvent (mouse, (centre + unitsUp) * 0.5f, button, pressure, 0.0f, time += 20);
        peer->handleMouseEvent (mouse, unitsUp, button, pressure, 0.0f, time += 20);

        auto popUps = 0;
        for (auto* child : e.getFaceplate().getChildren())
            popUps += dynamic_cast<juce::BubbleComponent*> (child) != nullptr && child->isVisible() ? 1 : 0;
        EXPECT_EQ (popUps, 1);

        peer->handleMouseEvent (mouse, unitsUp, {}, pressure, 0.0f, time += 20);
        EXPECT_EQ (value ("modDepth"), 60.0f);
        EXPECT_EQ (heardOn ("modDepth"), "bve");

        // The wheel over the cap: 0.6 of its movement.
        host.heard.clear();
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.05f;
        peer->handleMouseWheel (mouse, centre, time += 400, wheel);
        EXPECT_EQ (value ("modDepth"), 63.0f);
        EXPECT_EQ (heardOn ("modDepth"), "bve");

        processor->removeListener (&host);
        window.reset();
        settle (50);
        host.heard.clear();
    }
}

TEST_F (OnScreen, ATipShowsOnceThePointerHasRestedForSevenTenthsOfASecond)
{
    auto& e = openWindow (100);
    ASSERT_TRUE (juce::Process::isForegroundProcess()) << "the window manager gave the window the focus";

    TippedPatch patch;
    patch.setBounds (800, 610, 120, 80);
    e.getFaceplate().addAndMakeVisible (patch);

    juce::TooltipWindow* tips = nullptr;
    for (auto* child : e.getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            tips = t;
    ASSERT_NE (tips, nullptr) << "the editor keeps its tooltip window";
    EXPECT_EQ (&tips->getLookAndFeel(), &e.getLookAndFeel());

    // The pointer comes to rest on the patch (the window system's own pointer stays off the window,
    // where it moves no more).
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    e.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow (e, patch.getBounds().getCentre().toFloat()), {},
                                   juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    const auto arrived = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (mouse.getComponentUnderMouse(), &patch);

    // Only a guard against a tip that never shows; the time itself is measured.
    auto shown = -1.0;
    while (shown < 0.0 && juce::Time::getMillisecondCounterHiRes() - arrived < 5000.0)
    {
        settle (5);
        if (tips->isVisible())
            shown = juce::Time::getMillisecondCounterHiRes();
    }

    ASSERT_GE (shown, 0.0) << "the tip showed";

    // The tooltip window looks every 123 ms whether the pointer rests: the tip shows at its first
    // look later than 700 ms after the one that saw the pointer arrive, 738 to 861 ms after the
    // arrival (measured: about 760). A delay of 600 ms would show it by 740, one of 900 after 900.
    EXPECT_GE (shown - arrived, 690.0);
    EXPECT_LE (shown - arrived, 1050.0);
}
} // namespace
