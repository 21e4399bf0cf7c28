#include "EditorTestSupport.h"
#include "PresetBarTestSupport.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

// The editor in a window on a display, with the pointer and the wheel arriving through the window
// as the window system delivers them. These need a display: they run only on the private one of
// tests/run-with-display (the ctest entry thornwade_editor_window_tests).

// juce::dispatchNextMessageOnSystemQueue, one step of the framework's message loop, comes with
// the preset bar's test support.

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

    /** Settles until the condition holds, for at most two seconds: a busy machine (or a checked
        build) may run the editor's timer later than its period. */
    template <typename Condition>
    static void settleUntil (Condition condition)
    {
        for (int waited = 0; waited < 2000 && ! condition(); waited += 10)
            settle (10);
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

    void set (const juce::String& id, float realValue) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (realValue)); }

    /** What a screen reader is told about a control: its title, description and value. */
    static std::tuple<juce::String, juce::String, juce::String> spoken (juce::Component& c)
    {
        auto* handler = c.getAccessibilityHandler();
        if (handler == nullptr)
            return { "(no accessibility handler)", {}, {} };

        auto* value = handler->getValueInterface();
        return { handler->getTitle(), handler->getDescription(), value != nullptr ? value->getCurrentValueAsString() : "(no value)" };
    }

    /** Presses a key in the window, as the window system delivers it. */
    static void pressKey (ThornwadeEffectsAudioProcessorEditor& e, const juce::KeyPress& key)
    {
        e.getPeer()->handleKeyPress (key);
        settle (10);
    }

    /** How many pixels of a control, painted as it stands, are the focus mark's amber where the
        control painted without its mark has something else. */
    static int focusMarkPixels (juce::Component& c, const juce::Image& withoutMark)
    {
        const auto painted = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto amber = juce::Colour (0xffffc65a);
        auto near = [] (juce::Colour a, juce::Colour b) {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 60;
        };

        auto count = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
                if (near (painted.getPixelAt (x, y), amber) && ! near (withoutMark.getPixelAt (x, y), amber))
                    ++count;

        return count;
    }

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
    // where it moves no more), and the time until the tip shows is measured; -1 if it never does.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto pointerTo = [&] (juce::Point<float> position) {
        e.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {},
                                       juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    const auto timeToTip = [&] {
        pointerTo (inWindow (e, patch.getBounds().getCentre().toFloat()));
        const auto arrived = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (mouse.getComponentUnderMouse(), &patch);

        // Only a guard against a tip that never shows; the time itself is measured.
        while (juce::Time::getMillisecondCounterHiRes() - arrived < 5000.0)
        {
            settle (5);
            if (tips->isVisible())
                return juce::Time::getMillisecondCounterHiRes() - arrived;
        }
        return -1.0;
    };

    // The tooltip window looks every 123 ms whether the pointer rests: the tip shows at its first
    // look later than 700 ms after the one that saw the pointer arrive, 738 to 861 ms after the
    // arrival (measured: about 760). A delay of 600 ms would show it by 740, one of 900 after 900.
    // A busy machine can only make the tip later: the pointer leaves the window and comes back for
    // another measurement, at most twice, while the tip is late.
    auto shortest = timeToTip();
    for (int retry = 0; retry < 2 && shortest > 1050.0; ++retry)
    {
        pointerTo ({ -20.0f, -20.0f });
        // Within half a second of hiding a tip the window shows the next one at once: wait longer.
        for (int wait = 0; wait < 100 && tips->isVisible(); ++wait)
            settle (20);
        settle (700);
        if (const auto again = timeToTip(); again >= 0.0)
            shortest = std::min (shortest, again);
    }

    ASSERT_GE (shortest, 0.0) << "the tip showed";
    EXPECT_GE (shortest, 690.0);
    EXPECT_LE (shortest, 1050.0);
}
TEST_F (OnScreen, AScreenReaderHearsWhatEachKnobTurnsInTheCurrentModeWithItsValue)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        const char* knob;
        const char* title;
        const char* description;
        const char* value;
    };

    // Titles are the parameter names, descriptions the printed knob titles, values the parameters'
    // own texts with their units.
    const Case cases[] {
        { "Vibe", { { "modMode", 0.0f }, { "modSync", 0.0f }, { "modRate", 1.5f } }, "modRate", "Vibe Rate", "Rate knob", "1.50 Hz" },
        { "Chorus", { { "modMode", 2.0f }, { "chorusRate", 1.0f } }, "modRate", "Chorus Rate", "Rate knob", "1.00 Hz" },
        { "Chorus", { { "modMode", 2.0f }, { "chorusVoices", 1.0f } }, "modLag", "Chorus Voices", "Voices knob", "2" },
        { "Tremolo", { { "modMode", 4.0f }, { "tremoloBalance", -30.0f } }, "modDepth", "Tremolo Balance", "Balance knob", "30% Bass" },
        { "Tremolo with sync", { { "modMode", 4.0f }, { "modSync", 1.0f }, { "modNote", 5.0f } }, "modRate", "Rate Note", "Note knob", "1/4" },
        { "Filter at AUTO", { { "modMode", 6.0f }, { "modSync", 0.0f }, { "filterShape", 3.0f }, { "filterSense", 7.0f } }, "modRate",
          "Filter Sensitivity", "Sens knob", "7.0" },
        { "Filter", { { "modMode", 6.0f }, { "filterType", 1.0f } }, "modTone", "Filter Type", "Type knob", "Band Pass" },
        { "Filter", { { "modMode", 6.0f }, { "filterMix", 80.0f } }, "vibeBlend", "Filter Mix", "Mix knob", "80%" },
        { "back to Vibe", { { "modMode", 0.0f }, { "modLag", 40.0f } }, "modLag", "Vibe Lag", "Lag knob", "40%" },
        { "any mode", { { "modLowCut", 20.0f } }, "modLowCut", "Modulation Low Cut", "Low cut knob", "Off" },
    };

    auto& e = openWindow (100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + ": " + c.title);
        for (const auto& [id, realValue] : c.settings)
            set (id, realValue);

        // The bindings follow at the editor's next tick.
        auto* knob = e.findKnob (c.knob);
        ASSERT_NE (knob, nullptr);
        const std::tuple<juce::String, juce::String, juce::String> expected { c.title, c.description, c.value };
        settleUntil ([&] { return spoken (*knob) == expected; });
        const auto [title, description, valueText] = spoken (*knob);
        EXPECT_EQ (title, c.title);
        EXPECT_EQ (description, c.description);
        EXPECT_EQ (valueText, c.value);
    }
}

TEST_F (OnScreen, AScreenReaderHearsTheSwitchesAndTheInButtonByTheirPrintedNamesAndPositions)
{
    set ("masterBypass", 0.0f);
    set ("modSync", 0.0f);
    auto& e = openWindow (100);

    struct Case
    {
        juce::Component* control;
        const char* title;
        const char* meaning; // a word the description must hold
        const char* parameter;
        const char* valueBefore;
        bool checkedBefore;
        const char* valueAfter;
        float parameterAfter;
    };

    // POWER is printed ON above its lever and OFF below, and OFF bypasses; SYNC is printed OFF above
    // and ON below. IN lights while the effect is in; POWER and IN move together.
    const Case cases[] {
        { e.findSwitch ("masterBypass"), "Power", "bypasses", "masterBypass", "On", true, "Off", 1.0f },
        { e.findSwitch ("masterBypass"), "Power", "bypasses", "masterBypass", "Off", false, "On", 0.0f },
        { e.findSwitch ("modSync"), "Sync", "tempo", "modSync", "Off", false, "On", 1.0f },
        { e.findButton ("modOn"), "In", "in or out", "modOn", "On", true, "Off", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.title) + " " + c.valueBefore);
        ASSERT_NE (c.control, nullptr);
        auto* handler = c.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);

        const auto [title, description, position] = spoken (*c.control);
        EXPECT_EQ (title, c.title);
        EXPECT_TRUE (description.contains (c.meaning)) << description;
        EXPECT_EQ (position, c.valueBefore);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
        EXPECT_TRUE (handler->getCurrentState().isCheckable());
        EXPECT_EQ (handler->getCurrentState().isChecked(), c.checkedBefore);

        // The screen reader's toggle throws the switch, and the parameter follows.
        host.heard.clear();
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
        settleUntil ([&] { return std::get<2> (spoken (*c.control)) == c.valueAfter; });
        EXPECT_EQ (std::get<2> (spoken (*c.control)), c.valueAfter);
        EXPECT_EQ (value (c.parameter), c.parameterAfter);
        EXPECT_EQ (heardOn (c.parameter).find ("bve"), 0u) << heardOn (c.parameter);
    }
}

TEST_F (OnScreen, EveryControlTheTabKeyReachesShowsTheFocusMarkAndReturnThrowsASwitch)
{
    auto& e = openWindow (100);
    auto& faceplate = e.getFaceplate();

    // Each faceplate control as it looks without the keyboard focus.
    std::map<juce::Component*, juce::Image> unfocused;
    std::set<juce::Component*> controls;
    for (auto* child : faceplate.getChildren())
    {
        if (child->getWantsKeyboardFocus() && child->isShowing())
        {
            controls.insert (child);
            unfocused[child] = child->createComponentSnapshot (child->getLocalBounds(), true, 1.0f);
        }
    }
    ASSERT_EQ (controls.size(), 15u) << "12 knobs, POWER, SYNC and IN";

    // Tab goes round every control of the window; each control on the faceplate shows its mark.
    e.grabKeyboardFocus();
    std::set<juce::Component*> reached;
    for (int press = 0; press < 60 && reached.size() < controls.size(); ++press)
    {
        pressKey (e, juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (controls.count (focused) == 0 || reached.count (focused) > 0)
            continue;

        reached.insert (focused);
        EXPECT_GE (focusMarkPixels (*focused, unfocused[focused]), 60) << focused->getName() << " focused by the Tab key";
    }
    EXPECT_EQ (reached.size(), controls.size());

    // Focus given without the Tab key, as a click gives it, shows no mark. The focus leaves the
    // faceplate first: the control the Tab key reached last still has it, with its mark.
    for (auto* control : controls)
    {
        juce::Component::unfocusAllComponents();
        control->grabKeyboardFocus();
        settle (5);
        EXPECT_EQ (focusMarkPixels (*control, unfocused[control]), 0) << control->getName() << " focused directly";
    }

    // Return throws a switch that has the focus by Tab.
    auto* sync = e.findSwitch ("modSync");
    ASSERT_NE (sync, nullptr);
    const auto syncBefore = value ("modSync");
    for (int press = 0; press < 60 && juce::Component::getCurrentlyFocusedComponent() != sync; ++press)
        pressKey (e, juce::KeyPress (juce::KeyPress::tabKey));
    pressKey (e, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_NE (value ("modSync"), syncBefore);

    // Space throws it back; given the focus without the Tab key (as a click gives it), the switch
    // leaves Space to the host, whose transport it starts.
    pressKey (e, juce::KeyPress (juce::KeyPress::spaceKey));
    settleUntil ([&] { return value ("modSync") == syncBefore; });
    EXPECT_EQ (value ("modSync"), syncBefore);
    juce::Component::unfocusAllComponents();
    sync->grabKeyboardFocus();
    EXPECT_FALSE (sync->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    settle (50);
    EXPECT_EQ (value ("modSync"), syncBefore);
}
/** The components under a component (itself included) whose accessibility role is the one given. */
std::vector<juce::Component*> withRole (juce::Component& root, juce::AccessibilityRole role)
{
    std::vector<juce::Component*> found;
    if (auto* handler = root.getAccessibilityHandler(); handler != nullptr && handler->getRole() == role)
        found.push_back (&root);
    for (auto* child : root.getChildren())
        for (auto* c : withRole (*child, role))
            found.push_back (c);
    return found;
}

juce::Component* focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

juce::String nameOf (const juce::Component* c)
{
    return c == nullptr ? juce::String ("nothing") : c->getTitle() + " (" + c->getName() + ")";
}

const juce::KeyPress tab (juce::KeyPress::tabKey);
const juce::KeyPress shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

using thornwade::presets::PresetBar;
const PresetBar::Zone barZones[] { PresetBar::previousZone, PresetBar::nameZone, PresetBar::nextZone,
                                   PresetBar::saveZone, PresetBar::fileActionsZone, PresetBar::helpZone };

TEST_F (OnScreen, TabGoesThroughThePresetBarThenTheFaceplateInReadingOrderAndShiftTabBack)
{
    auto& e = openWindow (100);
    auto& bar = e.getPresetBar();

    // The bar's controls from left to right, then the faceplate's in the order its layout
    // document reads, worked out from the document's positions.
    std::vector<juce::Component*> expected;
    for (const auto zone : barZones)
        expected.push_back (bar.getZoneControl (zone));
    for (const auto& control : editor_testing::faceplateReadingOrder())
    {
        juce::Component* widget = e.findKnob (control.param);
        widget = widget != nullptr ? widget : e.findSwitch (control.param);
        widget = widget != nullptr ? widget : e.findButton (control.param);
        expected.push_back (widget);
    }
    ASSERT_EQ (expected.size(), 21u) << "6 in the preset bar, 12 knobs, POWER, SYNC and IN";
    for (auto* control : expected)
        ASSERT_NE (control, nullptr);

    std::map<juce::Component*, juce::Image> unmarked;
    for (const auto zone : barZones)
        unmarked[bar.getZoneControl (zone)] = bar.getZoneControl (zone)->createComponentSnapshot (bar.getZoneControl (zone)->getLocalBounds(), true, 1.0f);

    // The window hands the focus to its first control without a mark; the first Tab shows the
    // mark there, and each further one moves on.
    e.grabKeyboardFocus();
    ASSERT_EQ (focused(), expected[0]);
    EXPECT_FALSE (bar.getZoneControl (PresetBar::previousZone)->showsFocusMark());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        pressKey (e, tab);
        EXPECT_EQ (focused(), expected[i]) << "Tab " << i + 1 << ": " << nameOf (expected[i]) << " expected, " << nameOf (focused()) << " has it";

        if (i < std::size (barZones))
        {
            EXPECT_GE (focusMarkPixels (*expected[i], unmarked[expected[i]]), 40) << nameOf (expected[i]) << " shows the mark";
        }
    }

    pressKey (e, tab);
    EXPECT_EQ (focused(), expected[0]) << "round again";

    for (size_t i = expected.size(); i-- > 0;)
    {
        pressKey (e, shiftTab);
        EXPECT_EQ (focused(), expected[i]) << "Shift-Tab: " << nameOf (expected[i]) << " expected, " << nameOf (focused()) << " has it";
    }
}

TEST_F (OnScreen, ThePresetBarAnswersReturnSpaceAndTheArrowsOnceTheKeyboardBroughtTheFocus)
{
    auto& store = processor->getPresetStore();
    auto& e = openWindow (100);
    auto& bar = e.getPresetBar();
    const auto dialogs = std::make_shared<presetbar_testing::ScriptedDialogs>();
    bar.setDialogs (dialogs);

    const auto list = store.listPresets();
    ASSERT_GE (list.size(), 5u);
    const auto nothingOpened = [&dialogs] { return dialogs->menus.empty() && dialogs->textRequests.empty() && dialogs->questions.empty(); };

    // Given the focus as the window opens, the first control leaves every key but Tab to the host.
    store.loadFactoryPreset (3);
    e.grabKeyboardFocus();
    ASSERT_EQ (focused(), bar.getZoneControl (PresetBar::previousZone));
    for (const auto code : { juce::KeyPress::rightKey, juce::KeyPress::leftKey, juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
        EXPECT_FALSE (bar.getZoneControl (PresetBar::previousZone)->keyPressed (juce::KeyPress (code)));
    EXPECT_EQ (store.getCurrentName(), list[3].name);
    EXPECT_TRUE (nothingOpened());

    // The first Tab shows the mark where the focus is.
    pressKey (e, tab);
    EXPECT_EQ (focused(), bar.getZoneControl (PresetBar::previousZone));
    EXPECT_TRUE (bar.getZoneControl (PresetBar::previousZone)->showsFocusMark());

    enum class Outcome
    {
        step,
        presetMenu,
        fileMenu,
        saveDialog,
        nothing
    };

    struct Case
    {
        PresetBar::Zone zone;
        int key;
        Outcome outcome;
        int step = 0;
    };

    const Case cases[] {
        { PresetBar::previousZone, juce::KeyPress::returnKey, Outcome::step, -1 },
        { PresetBar::previousZone, juce::KeyPress::spaceKey, Outcome::step, -1 },
        { PresetBar::previousZone, juce::KeyPress::rightKey, Outcome::step, +1 },
        { PresetBar::previousZone, juce::KeyPress::upKey, Outcome::step, -1 },
        { PresetBar::nameZone, juce::KeyPress::returnKey, Outcome::presetMenu },
        { PresetBar::nameZone, juce::KeyPress::spaceKey, Outcome::presetMenu },
        { PresetBar::nameZone, juce::KeyPress::leftKey, Outcome::step, -1 },
        { PresetBar::nameZone, juce::KeyPress::downKey, Outcome::step, +1 },
        { PresetBar::nextZone, juce::KeyPress::returnKey, Outcome::step, +1 },
        { PresetBar::nextZone, juce::KeyPress::spaceKey, Outcome::step, +1 },
        { PresetBar::nextZone, juce::KeyPress::leftKey, Outcome::step, -1 },
        { PresetBar::saveZone, juce::KeyPress::returnKey, Outcome::saveDialog },
        { PresetBar::saveZone, juce::KeyPress::spaceKey, Outcome::saveDialog },
        { PresetBar::saveZone, juce::KeyPress::rightKey, Outcome::nothing },
        { PresetBar::fileActionsZone, juce::KeyPress::returnKey, Outcome::fileMenu },
        { PresetBar::fileActionsZone, juce::KeyPress::spaceKey, Outcome::fileMenu },
        { PresetBar::fileActionsZone, juce::KeyPress::leftKey, Outcome::nothing },
        { PresetBar::helpZone, juce::KeyPress::downKey, Outcome::nothing },
    };

    for (const auto& c : cases)
    {
        auto* control = bar.getZoneControl (c.zone);
        SCOPED_TRACE (nameOf (control) + ", " + juce::KeyPress (c.key).getTextDescription());

        store.loadFactoryPreset (3);
        *dialogs = {};
        for (int press = 0; press < 30 && focused() != control; ++press)
            pressKey (e, tab);
        ASSERT_EQ (focused(), control);
        EXPECT_TRUE (control->showsFocusMark());

        // A key the bar acts on is used up there; any other goes on to the host.
        EXPECT_EQ (e.getPeer()->handleKeyPress (juce::KeyPress (c.key)), c.outcome != Outcome::nothing);
        settle (10);

        switch (c.outcome)
        {
            case Outcome::step:
                EXPECT_EQ (store.getCurrentName(), list[(size_t) (3 + c.step)].name);
                EXPECT_TRUE (nothingOpened());
                break;
            case Outcome::presetMenu:
                ASSERT_EQ (dialogs->menus.size(), 1u);
                EXPECT_EQ (presetbar_testing::headersOf (presetbar_testing::linesOf (dialogs->menus[0].menu)).at (0), "Factory presets");
                break;
            case Outcome::fileMenu:
                ASSERT_EQ (dialogs->menus.size(), 1u);
                EXPECT_EQ (presetbar_testing::linesOf (dialogs->menus[0].menu).at (0).text, ThornwadeEffectsAudioProcessorEditor::versionText());
                break;
            case Outcome::saveDialog:
                ASSERT_EQ (dialogs->textRequests.size(), 1u);
                EXPECT_EQ (dialogs->textRequests[0].title, "Save preset");
                break;
            case Outcome::nothing:
                EXPECT_EQ (store.getCurrentName(), list[3].name);
                EXPECT_TRUE (nothingOpened());
                break;
        }

        EXPECT_EQ (focused(), control) << "the focus stays";
        EXPECT_TRUE (control->showsFocusMark());
    }

    // Return on "?" opens the help panel, which keeps the focus while open, scrolls with the
    // arrows and, closed with Escape, gives the focus back to "?".
    auto* help = bar.getZoneControl (PresetBar::helpZone);
    ASSERT_EQ (focused(), help);
    pressKey (e, juce::KeyPress (juce::KeyPress::returnKey));
    auto* panel = bar.getHelpPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isShowing());
    EXPECT_TRUE (panel->hasKeyboardFocus (true));
    EXPECT_TRUE (panel->showsFocusMark());
    panel->setShowsFocusMark (false);
    const auto unmarkedPanel = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    panel->setShowsFocusMark (true);
    EXPECT_GE (focusMarkPixels (*panel, unmarkedPanel), 200) << "the mark runs inside the box's edge";

    pressKey (e, tab);
    pressKey (e, shiftTab);
    EXPECT_TRUE (panel->hasKeyboardFocus (true)) << "Tab stays in the open panel";
    pressKey (e, juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_GT (panel->getViewport().getViewPositionY(), 0);

    pressKey (e, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (focused(), help);
    EXPECT_TRUE (help->showsFocusMark());
}

TEST_F (OnScreen, ARightClickOnAKnobOpensItsMenuAndEnterValueSetsTheValueTyped)
{
    set ("modMode", 2.0f);
    set ("chorusMix", 40.0f);
    auto& e = openWindow (100);
    auto* mix = e.findKnob ("vibeBlend");
    ASSERT_NE (mix, nullptr);
    ASSERT_EQ (mix->getParameter().paramID, "chorusMix");

    const auto openMenu = [&] {
        auto* peer = e.getPeer();
        const auto at = inWindow (e, mix->getSpec().centre);
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto pressure = juce::MouseInputSource::defaultPressure;
        auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (mouse, at, {}, pressure, 0.0f, time);
        peer->handleMouseEvent (mouse, at, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), pressure, 0.0f, time += 20);
        peer->handleMouseEvent (mouse, at, {}, pressure, 0.0f, time += 20);
        settleUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; });
        return juce::Component::getCurrentlyModalComponent();
    };

    // The menu, as a screen reader finds it, holds the knob's two items and turns nothing.
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (withRole (*menu, juce::AccessibilityRole::popupMenu).size(), 1u);
    std::vector<juce::String> items;
    juce::Component* enterValue = nullptr;
    for (auto* item : withRole (*menu, juce::AccessibilityRole::menuItem))
    {
        items.push_back (item->getAccessibilityHandler()->getTitle());
        if (items.back().startsWith ("Enter value"))
            enterValue = item;
    }
    EXPECT_EQ (items, (std::vector<juce::String> { juce::String::fromUTF8 ("Enter value\xe2\x80\xa6"), "Default" }));
    EXPECT_EQ (value ("chorusMix"), 40.0f);
    EXPECT_EQ (heardOn ("chorusMix"), "");

    // Choosing "Enter value…" opens a box showing the value as the pop-up does; what is typed
    // there, with its unit, is the new value, set as one gesture.
    ASSERT_NE (enterValue, nullptr);
    ASSERT_TRUE (enterValue->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
    settleUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; });
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Enter value");
    auto* field = box->getTextEditor ("value");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "40%");
    field->setText ("65 %");
    box->triggerButtonClick ("OK");
    settleUntil ([this] { return value ("chorusMix") != 40.0f; });
    EXPECT_EQ (value ("chorusMix"), 65.0f);
    EXPECT_EQ (heardOn ("chorusMix"), "bve");

    // Cancel leaves the value as it is.
    host.heard.clear();
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    for (auto* item : withRole (*menu, juce::AccessibilityRole::menuItem))
    {
        if (item->getAccessibilityHandler()->getTitle().startsWith ("Enter value"))
            item->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    }
    settleUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; });
    box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    box->getTextEditor ("value")->setText ("10");
    box->triggerButtonClick ("Cancel");
    settleUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    EXPECT_EQ (value ("chorusMix"), 65.0f);
    EXPECT_EQ (heardOn ("chorusMix"), "");
}

TEST_F (OnScreen, TheWindowOpensWithinTheDisplayShowingIt)
{
    // The largest size remembered from a large screen.
    {
        juce::PropertiesFile file (settingsFolder.getChildFile ("Settings.xml"), thornwade::editor::EditorSettings::options());
        file.setValue ("windowSize", 150);
        ASSERT_TRUE (file.saveIfNeeded());
    }

    window.reset (processor->createEditorIfNeeded());
    auto& e = dynamic_cast<ThornwadeEffectsAudioProcessorEditor&> (*window);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    e.setTopLeftPosition (display->userArea.getTopLeft());
    e.addToDesktop (0);
    e.setVisible (true);
    settle (100);

    // 150 % is 1800 x 871; a 1366 x 768 screen holds at most 1246 units across with room for the
    // host's frame, and the window keeps its aspect. (ctest runs this on both screens.)
    const std::map<std::pair<int, int>, juce::Point<int>> expectedOn { { { 1920, 1080 }, { 1800, 871 } }, { { 1366, 768 }, { 1246, 603 } } };
    const auto screen = std::make_pair (display->userArea.getWidth(), display->userArea.getHeight());
    ASSERT_EQ (expectedOn.count (screen), 1u) << display->userArea.toString();

    EXPECT_EQ (e.getWidth(), expectedOn.at (screen).x);
    EXPECT_EQ (e.getHeight(), expectedOn.at (screen).y);
    EXPECT_EQ (e.getWindowSizePercent(), 150) << "the remembered size stays for a larger screen";
    EXPECT_TRUE (display->userArea.contains (e.getScreenBounds()));
}
} // namespace
