#include "EditorTestSupport.h"
#include "editor/EmbeddedResources.h"

#include <thread>

namespace juce
{
// One step of the framework's message loop (modal loops, which would give runDispatchLoopUntil(),
// are not built).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using editor_testing::EditorFixture;

// Builds a single left-button event. The press position is passed apart from the current one, so a
// component can work out how far the mouse has been dragged; press and event share one time.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool wasDragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, wasDragged };
}

/** Presses at a local point, moves by each offset in turn, and releases where the last move ended. */
void press (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> moves = {},
            std::function<void()> whileDragging = {})
{
    auto at = from;
    c.mouseDown (mouseEvent (c, at, from));

    for (const auto& move : moves)
    {
        // Offsets add up: two moves of 5 units end 10 units from the start.
        at += move;
        c.mouseDrag (mouseEvent (c, at, from, true));
    }

    // Runs after the last move and before the release, the moment to check what a drag has done by
    // itself.
    if (whileDragging)
        whileDragging();

    c.mouseUp (mouseEvent (c, at, from, moves.size() > 0));
}

struct Controls : EditorFixture
{
    // Throws when the switch is missing, which ends the test with the parameter's name instead of
    // following a null pointer.
    ChromeSwitch& leverSwitch (const juce::String& param)
    {
        auto* s = editor->findSwitch (param);
        if (s == nullptr)
            throw std::runtime_error ("no switch " + param.toStdString());
        return *s;
    }

    InButton& inButton()
    {
        auto* b = editor->findButton ("modOn");
        if (b == nullptr)
            throw std::runtime_error ("no IN button");
        return *b;
    }

    /** Clicks the faceplate at a point the way the framework routes a real click: to whichever
        widget's hit area takes the point. Returns the widget that received it. */
    juce::Component* clickFaceplate (juce::Point<int> faceplatePoint)
    {
        auto& faceplate = editor->getFaceplate();
        auto* target = faceplate.getComponentAt (faceplatePoint);

        // getComponentAt returns the faceplate itself where no widget takes the point; nothing is
        // pressed then, and the caller sees that the click missed.
        if (target != nullptr && target != &faceplate)
        {
            // The widget expects the point in its own coordinates, not those of the faceplate.
            const auto local = target->getLocalPoint (&faceplate, faceplatePoint).toFloat();
            press (*target, local);
        }

        return target;
    }

    // Each call stands for one timer interval of the lever's swing.
    static void tick (ChromeSwitch& s, int times)
    {
        for (int i = 0; i < times; ++i)
            s.timerCallback();
    }
};

TEST_F (Controls, TheFaceplateHasTheInButtonAndBothLeverSwitchesBoundToTheirParameters)
{
    // Set before opening, so the switch has to appear already on.
    set ("modSync", 1.0f);
    auto& e = open();

    ASSERT_EQ (e.getButtons().size(), 1u);
    ASSERT_EQ (e.getSwitches().size(), 2u);

    auto& in = inButton();
    EXPECT_EQ (in.getParentComponent(), &e.getFaceplate());
    // The body starts at x 624.28, so growing it by 26 gives 598.28 to 690.28, rounded outward to
    // 598 and 691: a width of 93. Vertically 609 to 701 is already whole and gives 92.
    EXPECT_EQ (in.getBounds(), juce::Rectangle<int> (598, 609, 93, 92)) << "the layout rect grown by 26, rounded outward";
    // The fraction lost in rounding the bounds stays in the body: 624.28 - 598 = 26.28.
    EXPECT_NEAR (in.getBody().getX(), 26.28f, 1.0e-3f);
    EXPECT_EQ (in.getBody().withX (0.0f), juce::Rectangle<float> (0.0f, 26.0f, 40.0f, 40.0f));
    EXPECT_TRUE (in.getToggleState());

    auto& power = leverSwitch ("masterBypass");
    // The slot of 36 by 56 has 40 units around it on every side, which makes 116 by 136.
    EXPECT_EQ (power.getBounds(), juce::Rectangle<int> (1329, 37, 116, 136));
    EXPECT_EQ (power.getSlot(), juce::Rectangle<float> (40.0f, 40.0f, 36.0f, 56.0f));
    EXPECT_FALSE (power.getToggleState());

    // A new editor shows every lever where its state puts it, without a swing.
    EXPECT_EQ (power.getLever(), -1.0f);
    EXPECT_EQ (leverSwitch ("modSync").getLever(), 1.0f);
    // The frame follows the lever from -1 to 1: 24 here at the end of the travel, and 12 at the
    // middle in the next test.
    EXPECT_EQ (leverSwitch ("modSync").currentFrame(), 24);
}

TEST_F (Controls, AClickTogglesASwitchOnReleaseAndTheLeverSwingsIn64Milliseconds)
{
    open();
    auto& sync = leverSwitch ("modSync");
    const auto centre = sync.getSlot().getCentre();

    sync.mouseDown (mouseEvent (sync, centre, centre));
    EXPECT_EQ (value ("modSync"), 0.0f) << "nothing happens on the press";

    // The parameter changes at once on the release, while the lever catches up over the ticks that
    // follow.
    sync.mouseUp (mouseEvent (sync, centre, centre));
    EXPECT_EQ (value ("modSync"), 1.0f);
    EXPECT_EQ (sync.getLever(), -1.0f) << "the lever starts from where it was";

    // Eight steps of 8 ms: a quarter of the travel each.
    tick (sync, 4);
    // The lever runs from -1 to 1, so four ticks of 0.25 bring it to the middle and eight to the
    // end.
    EXPECT_EQ (sync.getLever(), 0.0f);
    EXPECT_EQ (sync.currentFrame(), 12);
    tick (sync, 3);
    EXPECT_LT (sync.getLever(), 1.0f);
    tick (sync, 1);
    EXPECT_EQ (sync.getLever(), 1.0f);
    // One tick too many must not carry the lever past its end.
    tick (sync, 1);
    EXPECT_EQ (sync.getLever(), 1.0f);

    // A release away from the switch's hit area is no click.
    sync.mouseDown (mouseEvent (sync, centre, centre));
    sync.mouseUp (mouseEvent (sync, { 2.0f, 2.0f }, centre));
    EXPECT_EQ (value ("modSync"), 1.0f);

    // The host moves the parameter: the lever follows.
    set ("modSync", 0.0f);
    // The toggle state changes at once with the parameter, whereas the lever needs its eight ticks
    // to swing back.
    EXPECT_FALSE (sync.getToggleState());
    tick (sync, 8);
    EXPECT_EQ (sync.getLever(), -1.0f);
}

// A lever at rest costs the message thread nothing: its animation timer runs for a swing only,
// whether the click or the host moved the switch.
TEST_F (Controls, ALeverSwitchRunsItsTimerOnlyWhileItSwings)
{
    open();
    auto& sync = leverSwitch ("modSync");
    auto& power = leverSwitch ("masterBypass");
    EXPECT_FALSE (sync.isSwinging());
    EXPECT_FALSE (power.isSwinging());

    const auto centre = sync.getSlot().getCentre();
    sync.mouseDown (mouseEvent (sync, centre, centre));
    sync.mouseUp (mouseEvent (sync, centre, centre));
    EXPECT_TRUE (sync.isSwinging());
    EXPECT_FALSE (power.isSwinging());

    tick (sync, 7);
    EXPECT_TRUE (sync.isSwinging());
    tick (sync, 1);
    EXPECT_FALSE (sync.isSwinging()) << "the lever has arrived";

    set ("modSync", 0.0f);
    EXPECT_TRUE (sync.isSwinging());
    tick (sync, 8);
    EXPECT_FALSE (sync.isSwinging());
    EXPECT_EQ (sync.getLever(), -1.0f);
}

// The editor's timer runs only while the faceplate catches up with a change: a parameter that
// re-binds knobs or moves the IN lamp. Any other parameter leaves it stopped.
TEST_F (Controls, TheEditorsTimerRunsOnlyUntilTheFaceplateHasCaughtUpWithAChange)
{
    struct Case
    {
        const char* what;
        const char* param;
        float value;
        int ticks; // until the faceplate has caught up; 0: the timer never starts
        const char* rateKnobTurns;
    };

    const Case cases[] {
        { "another mode re-binds the knobs", "modMode", 4.0f, 1, "modTremoloRate" },
        { "SYNC gives RATE the note values", "modSync", 1.0f, 1, "modNote" },
        { "a filter shape re-binds RATE in Filter mode only", "filterShape", 3.0f, 1, "modRate" },
        { "the bypass eases the lamp out in 13 ticks", "masterBypass", 1.0f, 13, "modRate" },
        { "a knob's own parameter moves nothing else", "chorusRate", 2.0f, 0, "modRate" },
        { "a value moved back by the host", "masterBypass", 0.0f, 13, "modRate" },
    };

    auto& e = open();
    EXPECT_FALSE (e.isCatchingUp()) << "a new editor shows everything as it stands";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set (c.param, c.value);
        EXPECT_EQ (e.isCatchingUp(), c.ticks > 0);

        for (int tick = 1; tick < c.ticks; ++tick)
        {
            e.timerCallback();
            EXPECT_TRUE (e.isCatchingUp()) << "tick " << tick;
        }

        e.timerCallback();
        EXPECT_FALSE (e.isCatchingUp());
        EXPECT_EQ (knob ("modRate").getParameter().paramID, c.rateKnobTurns);

        set ("modMode", 0.0f);
        set ("modSync", 0.0f);
        e.timerCallback();
    }
}

// Host automation arrives on the audio thread: the timer starts once the message thread hears of it.
TEST_F (Controls, AChangeFromAnotherThreadStartsTheEditorsTimer)
{
    auto& e = open();
    std::thread host ([this] { set ("modMode", 4.0f); });
    host.join();

    for (int i = 0; i < 1000 && ! e.isCatchingUp(); ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    ASSERT_TRUE (e.isCatchingUp());
    e.timerCallback();
    EXPECT_EQ (knob ("modRate").getParameter().paramID, "modTremoloRate");
    EXPECT_FALSE (e.isCatchingUp());
}

// An open editor with nothing moving on its faceplate costs the message thread nothing: none of
// the faceplate's timers runs (the editor's, the lever switches', the update notice's).
TEST_F (Controls, NoTimerOfTheFaceplateRunsOnceNothingMoves)
{
    auto& e = open();
    const auto faceplateTimersRunning = [&e] {
        juce::StringArray running;
        if (e.isCatchingUp())
            running.add ("editor");
        for (const auto& leverSwitch : e.getSwitches())
            if (leverSwitch->isSwinging())
                running.add (leverSwitch->getName());
        if (e.getUpdateNotice().isWaitingForTheCheck())
            running.add ("update notice");
        return running.joinIntoString (", ");
    };

    EXPECT_EQ (faceplateTimersRunning(), "");

    // Everything moves at once: the mode, a lever thrown by a click, the lamp with the bypass.
    auto& sync = leverSwitch ("modSync");
    press (sync, sync.getSlot().getCentre());
    set ("modMode", 4.0f);
    set ("masterBypass", 1.0f);
    EXPECT_EQ (faceplateTimersRunning(), "editor, masterBypass, modSync");

    for (int step = 0; step < 13; ++step)
    {
        e.timerCallback();
        for (const auto& leverSwitch : e.getSwitches())
            if (leverSwitch->isSwinging())
                tick (*leverSwitch, 1);
    }

    EXPECT_EQ (faceplateTimersRunning(), "");
    EXPECT_EQ (knob ("modRate").getParameter().paramID, "modNote");
    EXPECT_EQ (e.getLightLevel(), 0.0f);
}

TEST_F (Controls, DraggingTheLeverFourUnitsOrMoreThrowsItThatWayAndTheReleaseLeavesIt)
{
    struct Case
    {
        const char* what;
        bool startsOn;
        std::vector<float> moves; // along the slot, downwards positive
        // The value after the last move, while the button is still held.
        bool onWhileDragging;
        // The value after the release, which toggles the switch if no move has thrown the lever.
        bool onAfterRelease;
    };

    // Distances are rounded before they are compared with 4, so 3.4 counts as 3 and 3.6 as 4. A
    // short drag ends as a click and toggles. A long one sets the direction's state even if it is
    // already set, so going up while off stays off, and moving back to the start neither undoes
    // the throw nor toggles on release.
    const Case cases[] {
        { "down 10 turns on", false, { 10.0f }, true, true },
        { "up 10 turns off", true, { -10.0f }, false, false },
        { "up while off does nothing", false, { -10.0f }, false, false },
        { "down 3.4 is too short", false, { 3.4f }, false, true },
        { "down 3.6 rounds to 4", false, { 3.6f }, true, true },
        { "down 10 and back to the start", false, { 10.0f, -10.0f }, true, true },
    };

    open();
    auto& sync = leverSwitch ("modSync");
    const auto centre = sync.getSlot().getCentre();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from its own state, since the previous one leaves the switch wherever
        // it ended.
        set ("modSync", c.startsOn ? 1.0f : 0.0f);

        auto at = centre;
        sync.mouseDown (mouseEvent (sync, at, centre));
        for (const auto move : c.moves)
        {
            at.y += move;
            sync.mouseDrag (mouseEvent (sync, at, centre, true));
        }

        EXPECT_EQ (value ("modSync"), c.onWhileDragging ? 1.0f : 0.0f);

        // A drag too short to throw the lever leaves the press a click.
        sync.mouseUp (mouseEvent (sync, at, centre, true));
        EXPECT_EQ (value ("modSync"), c.onAfterRelease ? 1.0f : 0.0f);
    }
}

// The far edges are exclusive: the slot ends at x 76 and y 96, so with the margins 88 and 114 are
// the first misses.
TEST_F (Controls, ASwitchTakesClicksWithinTwelveUnitsAcrossAndEighteenAlongItsSlot)
{
    open();
    auto& power = leverSwitch ("masterBypass");

    // The slot is (40, 40, 36, 56) in the switch: hits from x 28 to 87 and y 22 to 113.
    const std::tuple<int, int, bool> points[] { { 28, 70, true },  { 27, 70, false }, { 87, 70, true },  { 88, 70, false },
                                                { 58, 22, true },  { 58, 21, false }, { 58, 113, true }, { 58, 114, false } };

    for (const auto& [x, y, hits] : points)
        EXPECT_EQ (power.hitTest (x, y), hits) << x << ", " << y;

    // A horizontal slot swaps the margins.
    ChromeSwitch across ({ 40.0f, 40.0f, 56.0f, 36.0f }, {});
    // The slot is now wider than tall, so the 18 units apply to x and the 12 to y: 40 - 18 = 22
    // and 40 - 12 = 28.
    EXPECT_TRUE (across.hitTest (22, 58));
    EXPECT_FALSE (across.hitTest (21, 58));
    EXPECT_TRUE (across.hitTest (58, 28));
    EXPECT_FALSE (across.hitTest (58, 27));
}

// The points narrow down the edge of the hit area: x 622 lies 2.28 units outside the body and
// still counts, while 668 lies 3.72 outside and does not.
TEST_F (Controls, TheInButtonTogglesTwoUnitsOutsideItsBodyButNotFour)
{
    struct Case
    {
        juce::Point<int> faceplatePoint;
        bool toggles;
    };

    // The body spans x 624.28 to 664.28 and y 635 to 675 on the faceplate.
    const Case cases[] { { { 644, 655 }, true },  { { 622, 655 }, true },  { { 620, 655 }, false }, { { 644, 633 }, true },
                         { { 644, 631 }, false }, { { 666, 655 }, true },  { { 668, 655 }, false }, { { 644, 677 }, true },
                         { { 644, 679 }, false } };

    open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.faceplatePoint.toString());
        // Switched on again for each point, so a hit shows as 0 and a miss as 1.
        set ("modOn", 1.0f);

        auto* clicked = clickFaceplate (c.faceplatePoint);
        // The receiver is checked along with the value, so a miss cannot pass because some other
        // widget changed the parameter.
        EXPECT_EQ (clicked == &inButton(), c.toggles);
        EXPECT_EQ (value ("modOn"), c.toggles ? 0.0f : 1.0f);
    }
}

TEST_F (Controls, TheInLampShowsTheLampLevelOnlyWhileTheButtonIsOn)
{
    // The button stands alone here, without an editor, so no timer or parameter changes its lamp
    // between renders.
    InButton button ({ 26.0f, 26.0f, 40.0f, 40.0f });
    button.setBounds (0, 0, 92, 92);

    // Sets both states and returns a picture of the whole component, including the margin around
    // the body that holds the glow.
    const auto render = [&button] (bool on, float lamp) {
        button.setToggleState (on, juce::dontSendNotification);
        button.setLampLevel (lamp);
        return button.createComponentSnapshot (button.getLocalBounds());
    };

    const auto brightness = [] (const juce::Image& image) { return image.getPixelAt (46, 46).getBrightness(); };

    const auto offLit = render (false, 1.0f);
    const auto offDark = render (false, 0.0f);
    EXPECT_FLOAT_EQ (button.drawnLamp(), 0.0f);

    // The assertion ends the test at the first differing pixel; otherwise one fault could report
    // up to 8464 failures.
    for (int y = 0; y < 92; ++y)
        for (int x = 0; x < 92; ++x)
            ASSERT_EQ (offLit.getPixelAt (x, y), offDark.getPixelAt (x, y)) << "an off button's lamp is dark whatever its level";

    const auto rising = render (true, 0.3f);
    EXPECT_FLOAT_EQ (button.drawnLamp(), 0.3f);
    const auto full = render (true, 1.0f);

    // Both comparisons use the centre pixel, so the lamp must brighten in steps from dark through
    // 0.3 to full.
    EXPECT_GT (brightness (rising), brightness (offDark));
    EXPECT_GT (brightness (full), brightness (rising));

    // The glow reaches beyond the body only while the lamp is lit.
    EXPECT_EQ (offDark.getPixelAt (46, 21).getAlpha(), 0);
    // The pixel at y 21 lies 5 units above the body, which starts at y 26.
    EXPECT_GT (full.getPixelAt (46, 21).getAlpha(), 0);
}

TEST_F (Controls, TheEditorEasesTheInLampWithTheBypass)
{
    auto& e = open();
    EXPECT_EQ (inButton().getLampLevel(), 1.0f);

    // The POWER switch engages the host bypass; the processor takes IN out with it.
    auto& power = leverSwitch ("masterBypass");
    const auto centre = power.getSlot().getCentre();
    press (power, centre);
    EXPECT_EQ (value ("masterBypass"), 1.0f);
    processor->applyToggleLinkNow();
    EXPECT_FALSE (inButton().getToggleState());

    for (int tick = 0; tick < 13; ++tick)
    {
        e.timerCallback();
        EXPECT_EQ (inButton().getLampLevel(), e.getLightLevel());
    }
    EXPECT_EQ (inButton().getLampLevel(), 0.0f);

    // Engaged again, the button shows the lamp level as it rises.
    press (inButton(), inButton().getBody().getCentre());
    processor->applyToggleLinkNow();
    EXPECT_EQ (value ("masterBypass"), 0.0f);
    e.timerCallback();
    EXPECT_NEAR (inButton().drawnLamp(), 0.3f, 1.0e-6f);
}

TEST_F (Controls, TheLightingFallsOverThePanelAndEveryWidgetOnIt)
{
    ThornwadeEffectsAudioProcessorEditor::Faceplate faceplate;
    faceplate.setBounds (0, 0, 1600, 720);

    struct WhiteWidget : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    } widget;
    widget.setBounds (0, 690, 1600, 30);
    faceplate.addAndMakeVisible (widget);

    const auto image = faceplate.createComponentSnapshot (faceplate.getLocalBounds());
    const auto fill = juce::Colour (0xff140d10);

    // Warm light from above the top edge, a darker vignette towards the corners.
    const auto top = image.getPixelAt (800, 2);
    EXPECT_GT (top.getRed(), fill.getRed());
    EXPECT_GT (top.getGreen(), fill.getGreen());

    const auto corner = image.getPixelAt (2, 400);
    EXPECT_LT (corner.getBrightness(), fill.getBrightness());

    // Without a panel image the middle shows the fill colour, lit only faintly.
    const auto middle = image.getPixelAt (800, 274);
    EXPECT_NEAR (middle.getRed(), fill.getRed(), 16);
    EXPECT_NEAR (middle.getBlue(), fill.getBlue(), 8);

    // The bottom shade and vignette darken a white widget near the bottom edge.
    const auto shaded = image.getPixelAt (800, 718);
    EXPECT_LT (shaded.getRed(), 235);
    EXPECT_LT (image.getPixelAt (5, 718).getRed(), shaded.getRed());
}

TEST_F (Controls, TheLookAndFeelGivesValuePopUpsAndTooltipsTheFaceplatesColoursAndType)
{
    auto& e = open();
    auto* lookAndFeel = dynamic_cast<FaceplateLookAndFeel*> (&e.getLookAndFeel());
    ASSERT_NE (lookAndFeel, nullptr);

    EXPECT_EQ (lookAndFeel->findColour (juce::BubbleComponent::backgroundColourId), juce::Colour (0xf01c262e));
    EXPECT_EQ (lookAndFeel->findColour (juce::BubbleComponent::outlineColourId), juce::Colour (0xffeba73a));
    EXPECT_EQ (lookAndFeel->findColour (juce::TooltipWindow::textColourId), juce::Colour (0xffffd48a));
    EXPECT_EQ (lookAndFeel->findColour (thornwade::presets::PresetBar::focusMarkColourId), juce::Colour (0xffffc65a))
        << "the preset bar's focus marks in the faceplate's amber";

    // Every widget and the preset bar inherit it.
    auto& rate = knob ("modRate");
    EXPECT_EQ (&rate.getLookAndFeel(), lookAndFeel);
    EXPECT_EQ (&e.getPresetBar().getLookAndFeel(), lookAndFeel);

    EXPECT_EQ (lookAndFeel->getSliderPopupPlacement (rate), juce::BubbleComponent::above);
    const auto popupFont = lookAndFeel->getSliderPopupFont (rate);
    EXPECT_FLOAT_EQ (popupFont.getHeight(), 15.0f);
    EXPECT_TRUE (popupFont.getTypefaceName().startsWith ("Archivo Narrow")) << popupFont.getTypefaceName();
}

TEST_F (Controls, ThePresetBarSitsAboveTheFaceplateWithTheEditorsContent)
{
    auto& e = open();
    auto& bar = e.getPresetBar();

    EXPECT_EQ (bar.getParentComponent(), &e);
    // The bar's 54 units and the faceplate's 720 add up to the editor's unscaled height of 774.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 1600, 54));
    EXPECT_EQ (bar.getTitle(), "Presets");
    EXPECT_EQ (bar.versionLine, "Version 1.2.0 (KVX00009)");

    // The sizes are asserted before the rows are indexed, so a short list fails the test instead
    // of being read past its end.
    ASSERT_EQ (bar.helpRows.size(), 7u);
    EXPECT_EQ (bar.helpRows[0].first, "Drag up or right");
    EXPECT_EQ (bar.helpRows[6], (thornwade::presets::PresetBar::HelpRow { "Click IN or POWER", "Switches both together" }));

    ASSERT_EQ (bar.helpSections.size(), 2u);
    EXPECT_EQ (bar.helpSections[0].title, "Modulation");
    EXPECT_EQ (bar.helpSections[0].rows.size(), 15u);
    EXPECT_EQ (bar.helpSections[0].rows.front().first, "MODE");
    EXPECT_EQ (bar.helpSections[0].rows.back().first, "WIDTH");
    EXPECT_EQ (bar.helpSections[1].title, "Output");
    EXPECT_EQ (bar.helpSections[1].rows.size(), 2u);

    // The bar scales with the faceplate, and its Size menu sizes the window and remembers it.
    EXPECT_EQ (bar.sizePercent, e.getWindowSizePercent());
    // The bar reports the chosen size through this callback, so it has to be set before the menu
    // item is used.
    ASSERT_TRUE (bar.onSizeChosen != nullptr);
    // The menu item number carries the percentage: the offset plus 150 stands for 150 percent.
    bar.fileActionChosen (thornwade::presets::PresetBar::sizeItemOffset + 150, std::nullopt);
    EXPECT_EQ (bar.sizePercent, 150);
    EXPECT_EQ (e.getWidth(), 1800);
    // The width of 1800 is 1.125 times 1600, and 774 * 1.125 = 870.75 is rounded to 871.
    EXPECT_EQ (e.getHeight(), 871);
    // A new settings object reads the file again, which shows that the size was written to disk.
    EXPECT_EQ (juce::PropertiesFile (settingsFile(), thornwade::editor::EditorSettings::options()).getIntValue ("windowSize"), 150);

    const auto barArea = e.getLocalArea (&bar, bar.getLocalBounds().toFloat());
    EXPECT_NEAR (barArea.getRight(), 1800.0f, 0.01f);
    // The vertical scale follows the rounded height, 871 / 774, and so differs slightly from the
    // horizontal 1.125. The bar therefore ends at about 60.77.
    EXPECT_NEAR (barArea.getBottom(), 54.0f * 871.0f / 774.0f, 0.01f);
}

// The Size submenu ticks the size the window has: after a free resize none, until the window is
// at one of the menu's sizes again.
TEST_F (Controls, TheSizeMenuTicksTheSizeTheWindowHasOrNone)
{
    auto& e = open();
    auto& bar = e.getPresetBar();

    struct Step
    {
        const char* what;
        int chosen;  // 0: a free resize to the size below
        int width, height;
        int ticked;
    };

    const Step steps[] {
        { "chosen from the menu", 125, 1500, 726, 125 },
        { "resized freely", 0, 1300, 629, 0 },
        { "resized freely to the largest menu size", 0, 1800, 871, 150 },
        { "resized freely past the menu sizes", 0, 2000, 968, 0 },
        { "chosen from the menu again", 100, 1200, 580, 100 },
    };

    for (const auto& step : steps)
    {
        if (step.chosen != 0)
            bar.fileActionChosen (thornwade::presets::PresetBar::sizeItemOffset + step.chosen, std::nullopt);
        else
            e.setSize (step.width, step.height);

        EXPECT_EQ (e.getWidth(), step.width) << step.what;
        EXPECT_EQ (bar.sizePercent, step.ticked) << step.what;
    }
}

TEST_F (Controls, TheHelpPanelCoversTheWholeEditorAtEverySize)
{
    auto& e = open();
    auto& bar = e.getPresetBar();
    // A release near the right end of the bar is enough to open the help panel.
    bar.mouseUp (mouseEvent (bar, { 1570.0f, 26.0f }, { 1570.0f, 26.0f }));

    auto* panel = bar.getHelpPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getParentComponent(), &e);
    // The last child is the one drawn in front in JUCE.
    EXPECT_EQ (e.getChildren().getLast(), panel) << "on top of everything, the resize corner included";
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1600, 774));
    EXPECT_EQ (panel->getTitle(), "Help");

    // The size changes while the panel is open, so it has to follow the window and not just fit
    // when it is created.
    e.chooseWindowSize (150);
    const auto covered = e.getLocalArea (panel, panel->getLocalBounds().toFloat());
    // A tolerance of one pixel allows for the rounded window height.
    EXPECT_NEAR (covered.getRight(), 1800.0f, 1.0f);
    EXPECT_NEAR (covered.getBottom(), 871.0f, 1.0f);
}

TEST_F (Controls, TheUpdateNoticeSitsOnTheFaceplateAndShowsANewerVersion)
{
    // Stored before the editor opens, with a version above the one the preset bar reports.
    editor_testing::cacheVersionsList ("Thornwade Modulation 9.0.0\n");
    auto& e = open();
    auto& notice = e.getUpdateNotice();

    EXPECT_EQ (notice.getParentComponent(), &e.getFaceplate());
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (74, 115, 230, 20));

    // Called by hand so the notice picks up the result without waiting for its timer.
    notice.timerCallback();
    EXPECT_TRUE (notice.isShowingUpdate());
}

// The "···" menu's "Check for updates daily" is ticked while the check is on; chosen, it is stored
// in the settings file as the check reads it, and turned off it takes the notice of a newer
// version away at once.
TEST_F (Controls, TheMenuTurnsTheDailyUpdateCheckOffAndOnAgain)
{
    editor_testing::cacheVersionsList ("Thornwade Modulation 9.0.0\n");
    auto& e = open();
    auto& bar = e.getPresetBar();
    auto& notice = e.getUpdateNotice();
    notice.timerCallback();
    ASSERT_TRUE (notice.isShowingUpdate());

    const auto itemTicked = [&bar]() -> std::optional<bool> {
        const auto menu = bar.createFileMenu();
        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (item.getItem().text == "Check for updates daily")
                return item.getItem().isTicked;
        return std::nullopt;
    };
    const auto stored = [this] {
        return juce::PropertiesFile (settingsFile(), thornwade::editor::EditorSettings::options()).getValue ("updateCheck");
    };

    EXPECT_EQ (itemTicked(), std::optional<bool> (true));

    bar.fileActionChosen (thornwade::presets::PresetBar::updateCheckItem, std::nullopt);
    EXPECT_EQ (itemTicked(), std::optional<bool> (false));
    EXPECT_EQ (stored(), "off");
    EXPECT_TRUE (thornwade::update::UpdateCheck::isTurnedOffIn (settingsFile()));
    EXPECT_FALSE (notice.isShowingUpdate());
    EXPECT_FALSE (processor->getUpdateCheck().isUpdateAvailable());

    bar.fileActionChosen (thornwade::presets::PresetBar::updateCheckItem, std::nullopt);
    EXPECT_EQ (itemTicked(), std::optional<bool> (true));
    EXPECT_EQ (stored(), "on");
    EXPECT_FALSE (thornwade::update::UpdateCheck::isTurnedOffIn (settingsFile()));
}

TEST_F (Controls, WithoutANewerVersionTheNoticeStaysEmpty)
{
    auto& e = open();
    e.getUpdateNotice().timerCallback();
    EXPECT_FALSE (e.getUpdateNotice().isShowingUpdate());
    // Tells a check that ran and found nothing newer from one that was never started, as the
    // notice looks the same in both cases.
    EXPECT_TRUE (processor->getUpdateCheck().hasStarted());
}
} // namespace
