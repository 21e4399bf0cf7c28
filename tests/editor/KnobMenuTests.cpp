#include "EditorTestSupport.h"

#include <string>
#include <utility>
#include <vector>

// The knob's right-click menu as the editor builds it, read item by item, with the host's side
// played by a host context of the test's own, as a plug-in wrapper provides one.

namespace
{
using editor_testing::EditorFixture;

/** One line of a menu as the user sees it. */
struct Line
{
    Line (juce::String textToUse = {}, bool isEnabled = true, bool isTicked = false, bool isSeparator = false,
          std::vector<Line> subMenuLines = {})
        : text (std::move (textToUse)), enabled (isEnabled), ticked (isTicked), separator (isSeparator), subMenu (std::move (subMenuLines))
    {
    }

    static Line separatorLine() { return { {}, true, false, true }; }

    juce::String text;
    bool enabled;
    bool ticked;
    bool separator;
    std::vector<Line> subMenu;

    bool operator== (const Line& other) const
    {
        return text == other.text && enabled == other.enabled && ticked == other.ticked && separator == other.separator
               && subMenu == other.subMenu;
    }
};

std::ostream& operator<< (std::ostream& out, const Line& line)
{
    out << (line.separator ? "----" : line.text.toStdString()) << (line.enabled ? "" : " (disabled)") << (line.ticked ? " (ticked)" : "");
    if (! line.subMenu.empty())
    {
        out << " [";
        for (const auto& sub : line.subMenu)
            out << sub << "; ";
        out << "]";
    }
    return out;
}

std::vector<Line> linesOf (const juce::PopupMenu& menu)
{
    std::vector<Line> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.emplace_back (item.isSeparator ? juce::String() : item.text, item.isEnabled, item.isTicked, item.isSeparator,
                            item.subMenu != nullptr ? linesOf (*item.subMenu) : std::vector<Line> {});
    }
    return lines;
}

/** Runs the action of the item with that text, looking into submenus too; false if there is none. */
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr && choose (*item.subMenu, text))
            return true;
        if (item.text == text && item.action != nullptr)
        {
            item.action();
            return true;
        }
    }
    return false;
}

const auto enterValueText = juce::String::fromUTF8 ("Enter value\xe2\x80\xa6");
const std::vector<Line> ownLines { Line (enterValueText), Line ("Default") };

/** A host's menu for one parameter, as a host builds it: an automation item, a disabled and
    ticked one, and MIDI learn in a submenu. Choosing an item writes it in the host's log. */
struct HostMenu : juce::HostProvidedContextMenu
{
    HostMenu (std::vector<std::string>& logToUse, bool& aliveFlag, bool emptyMenu)
        : log (logToUse), alive (aliveFlag), empty (emptyMenu)
    {
        alive = true;
    }

    ~HostMenu() override { alive = false; }

    juce::PopupMenu getEquivalentPopupMenu() const override
    {
        juce::PopupMenu menu;
        if (empty)
            return menu;

        menu.addItem ("Show automation lane", [this] { log.push_back ("lane"); });
        menu.addItem ("Automation follows the mouse", false, true, [this] { log.push_back ("never"); });
        menu.addSeparator();
        juce::PopupMenu learn;
        learn.addItem ("Learn MIDI controller", [this] { log.push_back ("learn"); });
        learn.addItem ("Forget MIDI controller", [this] { log.push_back ("forget"); });
        menu.addSubMenu ("MIDI", learn);
        return menu;
    }

    void showNativeMenu (juce::Point<int>) const override { log.push_back ("native"); }

    std::vector<std::string>& log;
    bool& alive;
    bool empty;
};

/** The host's side: which parameter each menu was asked for, and the host's menu for it (none
    when offersMenu is false). */
struct HostContext : juce::AudioProcessorEditorHostContext
{
    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* parameter) const override
    {
        askedFor.push_back (parameter);
        if (! offersMenu)
            return {};
        return std::make_unique<HostMenu> (log, menuAlive, emptyMenu);
    }

    bool offersMenu = true;
    bool emptyMenu = false;
    mutable std::vector<const juce::AudioProcessorParameter*> askedFor;
    mutable std::vector<std::string> log;
    mutable bool menuAlive = false;
};

struct KnobMenu : EditorFixture
{
    editor_testing::HostLog hostLog;

    void TearDown() override
    {
        processor->removeListener (&hostLog);
        EditorFixture::TearDown();
    }

    void listen()
    {
        processor->addListener (&hostLog);
        hostLog.heard.clear();
    }

    std::string heardOn (const juce::String& id) { return hostLog.heard[parameter (id).getParameterIndex()]; }
};

TEST_F (KnobMenu, WithoutAMenuFromTheHostItOffersEnterValueAndDefault)
{
    auto& e = open();
    EXPECT_EQ (linesOf (knob ("modDepth").createContextMenu()), ownLines) << "no host context";

    HostContext host;
    host.offersMenu = false;
    e.setHostContext (&host);
    EXPECT_EQ (linesOf (knob ("modDepth").createContextMenu()), ownLines) << "a host context without a menu for it";

    host.offersMenu = true;
    host.emptyMenu = true;
    EXPECT_EQ (linesOf (knob ("modDepth").createContextMenu()), ownLines) << "a host menu without items";
    e.setHostContext (nullptr);
}

TEST_F (KnobMenu, TheHostsOwnItemsForTheBoundParameterFollowAfterASeparatorAndDoTheHostsWork)
{
    set ("modMode", 2.0f);
    auto& e = open();
    HostContext host;
    e.setHostContext (&host);

    {
        // In Chorus mode RATE turns the chorus rate: the host is asked about that parameter.
        const auto menu = knob ("modRate").createContextMenu();
        ASSERT_EQ (host.askedFor.size(), 1u);
        EXPECT_EQ (host.askedFor[0], &parameter ("chorusRate"));

        auto expected = ownLines;
        expected.push_back (Line::separatorLine());
        expected.emplace_back ("Show automation lane");
        expected.emplace_back ("Automation follows the mouse", false, true);
        expected.push_back (Line::separatorLine());
        expected.emplace_back ("MIDI", true, false, false, std::vector<Line> { Line ("Learn MIDI controller"), Line ("Forget MIDI controller") });
        EXPECT_EQ (linesOf (menu), expected);

        // The host's items do the host's work, and the host's menu lasts as long as they may be chosen.
        EXPECT_TRUE (choose (menu, "Show automation lane"));
        EXPECT_TRUE (choose (menu, "Learn MIDI controller"));
        EXPECT_EQ (host.log, (std::vector<std::string> { "lane", "learn" }));
        EXPECT_TRUE (host.menuAlive);
    }
    EXPECT_FALSE (host.menuAlive) << "released with the menu";

    // After a mode change the same knob asks about the new mode's parameter.
    set ("modMode", 3.0f);
    e.timerCallback();
    knob ("modRate").createContextMenu();
    ASSERT_EQ (host.askedFor.size(), 2u);
    EXPECT_EQ (host.askedFor[1], &parameter ("flangerRate"));
    e.setHostContext (nullptr);
}

TEST_F (KnobMenu, DefaultReturnsTheParameterTheMenuWasOpenedForToItsDefaultAsOneGesture)
{
    struct Case
    {
        float mode;
        const char* knob;
        const char* parameter;
        float moved;
        float byDefault; // the parameter table's default
    };

    const Case cases[] {
        { 2.0f, "modRate", "chorusRate", 7.0f, 1.0f },
        { 2.0f, "modLag", "chorusVoices", 3.0f, 0.0f },
        { 4.0f, "modDepth", "tremoloBalance", -40.0f, 0.0f },
        { 0.0f, "modLowCut", "modLowCut", 500.0f, 20.0f },
        { 0.0f, "outputGain", "outputGain", 6.5f, 0.0f },
    };

    set ("modMode", 0.0f);
    auto& e = open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        set ("modMode", c.mode);
        e.timerCallback();
        set (c.parameter, c.moved);
        listen();

        ASSERT_TRUE (choose (knob (c.knob).createContextMenu(), "Default"));
        EXPECT_FLOAT_EQ (value (c.parameter), c.byDefault);
        EXPECT_EQ (heardOn (c.parameter), "bve");
    }

    // A menu opened in Chorus mode still means the chorus rate after the mode changed under it.
    set ("modMode", 2.0f);
    e.timerCallback();
    set ("chorusRate", 5.0f);
    set ("flangerRate", 2.0f);
    const auto openedInChorus = knob ("modRate").createContextMenu();
    set ("modMode", 3.0f);
    e.timerCallback();
    ASSERT_TRUE (choose (openedInChorus, "Default"));
    EXPECT_FLOAT_EQ (value ("chorusRate"), 1.0f);
    EXPECT_FLOAT_EQ (value ("flangerRate"), 2.0f);
}

TEST_F (KnobMenu, ATypedValueIsReadAsTheParametersOwnTextConversionReadsIt)
{
    struct Case
    {
        const char* parameter;
        const char* typed;
        float expected; // real units
    };

    // The words and units the value pop-up shows, numbers past either end of the range, and
    // text that is no value at all (which the conversion reads as 0, held to the range).
    const Case cases[] {
        { "chorusDepth", "40%", 40.0f },
        { "chorusDepth", " 40 % ", 40.0f },
        { "chorusDepth", "40", 40.0f },
        { "chorusDepth", "150%", 100.0f },
        { "chorusDepth", "-5", 0.0f },
        { "chorusDepth", "deep", 0.0f },
        { "modFeedback", "-35%", -35.0f },
        { "chorusRate", "2.50 Hz", 2.5f },
        { "chorusRate", "20 Hz", 10.0f },
        { "chorusRate", "fast", 0.1f },
        { "outputGain", "-6.0 dB", -6.0f },
        { "outputGain", "+3.5dB", 3.5f },
        { "outputGain", "40 dB", 12.0f },
        { "modLowCut", "Off", 20.0f },
        { "modLowCut", "off", 20.0f },
        { "modLowCut", "1k", 1000.0f },
        { "modLowCut", "250 Hz", 250.0f },
        { "modHighCut", "5.50 kHz", 5500.0f },
        { "modHighCut", "OFF", 20000.0f },
        { "modTone", "7.5", 7.5f },
        { "modMode", "Flanger", 3.0f },
        { "modMode", "loud", 0.0f },
        { "chorusVoices", "3", 2.0f },
        { "chorusVoices", "9", 0.0f },
        { "modNote", "1/8T", 1.0f },
        { "filterType", "High Pass", 2.0f },
    };

    open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + " \"" + c.typed + "\"");
        auto& p = parameter (c.parameter);
        p.setValueNotifyingHost (0.5f);
        listen();

        FaceplateKnob::enterValue (p, c.typed);
        EXPECT_FLOAT_EQ (value (c.parameter), c.expected);
        EXPECT_FLOAT_EQ (value (c.parameter), p.convertFrom0to1 (p.getValueForText (juce::String (c.typed).trim())))
            << "as the host's text entry reads it";
        EXPECT_EQ (heardOn (c.parameter), "bve");
    }

    // Nothing typed changes nothing.
    for (const auto* blank : { "", "   " })
    {
        set ("chorusDepth", 33.0f);
        listen();
        FaceplateKnob::enterValue (parameter ("chorusDepth"), blank);
        EXPECT_EQ (value ("chorusDepth"), 33.0f);
        EXPECT_EQ (heardOn ("chorusDepth"), "");
    }
}

TEST_F (KnobMenu, TheValuePopUpShowsTheValueWithItsUnitAsTheHostShowsIt)
{
    struct Case
    {
        float mode;
        const char* knob;
        const char* parameter;
        float realValue;
        const char* shown;
    };

    const Case cases[] {
        { 2.0f, "vibeBlend", "chorusMix", 40.0f, "40%" },
        { 2.0f, "modRate", "chorusRate", 1.5f, "1.50 Hz" },
        { 2.0f, "modLag", "chorusVoices", 2.0f, "3" },
        { 4.0f, "modDepth", "tremoloBalance", -30.0f, "30% Bass" },
        { 0.0f, "outputGain", "outputGain", -6.0f, "-6.0 dB" },
        { 0.0f, "modTone", "modTone", 7.5f, "7.5" },
        { 0.0f, "modLowCut", "modLowCut", 20.0f, "Off" },
        { 0.0f, "modHighCut", "modHighCut", 5500.0f, "5.50 kHz" },
        { 0.0f, "modMode", "modMode", 0.0f, "Vibe" },
    };

    auto& e = open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        set ("modMode", c.mode);
        e.timerCallback();
        set (c.parameter, c.realValue);
        auto& k = knob (c.knob);
        EXPECT_EQ (k.getTextFromValue (k.getValue()), c.shown);
    }
}
} // namespace
