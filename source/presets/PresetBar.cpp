/*
 * Draws a preset bar and carries out what is chosen on it; the store does the listing, loading and
 * saving. Clicks (through hitZone), keys and screen reader presses (through the ZoneControls) meet
 * in activate. Menus, questions and openings go through a replaceable Dialogs object that answers
 * by callback, and those callbacks hold the bar by SafePointer as it may be gone by then. A timer
 * polls the store and repaints when the name or the modified state differs. hitZone, zoneArea and
 * paint each work out positions, so a change to the layout has to be made in all three.
 */
#include "presets/PresetBar.h"

#include "core/UserGuide.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace thornwade::presets
{
namespace
{
namespace colours
{
const juce::Colour background { 0xff0e0a0c };
const juce::Colour rule { 0xff3c2d1c };
const juce::Colour label { 0xff8c642d };
const juce::Colour accent { 0xffeba73a };
const juce::Colour lightText { 0xffecd6aa };
const juce::Colour nameBoxFill { 0xff100b0d };
const juce::Colour nameBoxOutline { 0xff46341e };
} // namespace colours

constexpr float hoverBrightness = 0.35f;
// Window sizes in percent. Each one is both a menu label and, with sizeItemOffset added, a menu
// item ID, so a new size must not land on another item's ID.
constexpr int sizeChoices[] { 100, 125, 150 };

juce::Colour lit (juce::Colour colour, bool hovered)
{
    return hovered ? colour.brighter (hoverBrightness) : colour;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

#if JUCE_LINUX || JUCE_BSD
/** Opens a folder or a document with the desktop's opener, xdg-open, and reports whether it
    managed.

    The opener runs in a grandchild: the child that starts it ends at once and is collected here,
    and the grandchild belongs to the system from then on. However long the opener or the file
    browser it starts may run, the host is left with no child process to collect. The opener's
    exit status comes back through a pipe that the message thread polls; a missing opener gives
    the shell's 127. */
class DesktopOpening final : private juce::Timer
{
public:
    // If the pipe or the fork fails, onDone runs with false before the constructor returns, so a
    // caller has to be ready for its answer at once.
    DesktopOpening (const juce::File& target, std::function<void (bool)> onDoneToUse) : onDone (std::move (onDoneToUse))
    {
        int fds[2] {};

        // O_CLOEXEC is set as the pipe is made, so a program started meanwhile by another thread
        // cannot inherit an end. A stray copy of the write end would hold back the end of file
        // that the reader relies on.
        if (::pipe2 (fds, O_CLOEXEC) != 0)
        {
            finish (false);
            return;
        }

        // Everything the children use is made before fork: a host has other threads, and after
        // fork only the calls a signal handler may make are safe.
        const std::string path = target.getFullPathName().toStdString();
        // The path travels as $1 and is not pasted into the script, so spaces and quotes in it
        // mean nothing to the shell. The opener gets descriptor 3 closed (3>&-), so a file browser
        // it leaves running does not keep the pipe open; only the shell writes there, the exit
        // status and a newline.
        const char* const arguments[] { "sh", "-c", "xdg-open \"$1\" 3>&- >/dev/null 2>&1; echo $? >&3", "sh", path.c_str(), nullptr };
        const auto child = ::fork();

        if (child == 0)
        {
            // If this second fork or the execv fails, the process falls through to _exit without
            // writing. The pipe then ends empty, which timerCallback reports as a failure. _exit
            // also skips the exit handlers and buffered output copied from the host.
            if (::fork() == 0)
            {
                ::setsid();

                // dup2 onto the same number does nothing and would leave close-on-exec set, so the
                // shell would start without descriptor 3. In that case the flag is cleared by
                // hand; otherwise the copy dup2 makes comes without the flag.
                if (fds[1] == statusDescriptor)
                    ::fcntl (statusDescriptor, F_SETFD, 0);
                else
                    ::dup2 (fds[1], statusDescriptor);

                ::execv ("/bin/sh", const_cast<char* const*> (arguments));
            }

            ::_exit (0);
        }

        ::close (fds[1]);
        // The parent's write end is closed by now, as end of file comes only when no copy is left.
        // readEnd is set before the fork is checked so that finish closes it on failure too.
        readEnd = fds[0];

        if (child < 0)
        {
            finish (false);
            return;
        }

        int status = 0;
        // A signal can interrupt the wait while the child is still uncollected, so EINTR repeats
        // it; any other error ends the loop. The wait is short, as the child only forks and exits.
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }

        ::fcntl (readEnd, F_SETFL, ::fcntl (readEnd, F_GETFL) | O_NONBLOCK);
        // The read end has to be non-blocking before the first poll: the timer runs on the message
        // thread, where a blocking read would freeze the interface until the opener ends.
        startTimer (pollPeriodMs);
    }

    // Destroyed before the opener has answered, the object drops onDone without calling it; the
    // opener itself runs on.
    ~DesktopOpening() override
    {
        stopTimer();

        if (readEnd >= 0)
            ::close (readEnd);
    }

    // A finished object stays in its owner's list until the next opening sweeps it out.
    bool isFinished() const noexcept { return finished; }

private:
    // The script in the constructor spells this number out as 3, so the two must change together.
    static constexpr int statusDescriptor = 3;
    static constexpr int pollPeriodMs = 100;

    // Drains the pipe, then decides. For a successful opening the first read brings "0\n" and the
    // next finds end of file or nothing more; as the newline is in, the loop ends and finish gets
    // true.
    void timerCallback() override
    {
        char buffer[32];

        for (;;)
        {
            const auto n = ::read (readEnd, buffer, sizeof (buffer));

            if (n > 0)
            {
                // The status may arrive in pieces, so it is collected across reads and across
                // polls.
                received.append (buffer, (size_t) n);
                continue;
            }

            if (n < 0 && errno == EINTR)
                continue;

            // Nothing more yet: wait for the status line unless it is here.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && received.find ('\n') == std::string::npos)
                return;

            // Reached with the status line complete, at end of file (read gives 0) or on a read
            // error. In the last two cases received may be empty or cut short.
            break;
        }

        // Only an exit status of exactly 0 counts as shown: "3\n", "127\n" and an empty answer all
        // give false.
        finish (received == "0\n");
    }

    // Ends the opening from any path: a failed start, a status or a closed pipe. The timer, the
    // descriptor and the flag are settled before the callback runs.
    void finish (bool shown)
    {
        stopTimer();

        if (readEnd >= 0)
        {
            ::close (readEnd);
            // Keeps the destructor from closing the same number again, which by then could belong
            // to another file of the host.
            readEnd = -1;
        }

        finished = true;

        // The exchange empties onDone first, so it can run only once. As finished is already set,
        // an opening started from the callback may sweep this object out of its owner's list;
        // nothing of the object is used after the call.
        if (auto callback = std::exchange (onDone, nullptr))
            callback (shown);
    }

    std::function<void (bool)> onDone;
    std::string received;
    int readEnd = -1;
    bool finished = false;
};
#endif

// The dialogs used unless setDialogs puts others in their place. Menus and windows return at once
// and answer later, while a folder or document opened outside Linux and BSD answers before the
// call returns.
class FrameworkDialogs final : public PresetBar::Dialogs
{
public:
    void showMenu (const juce::PopupMenu& menu, juce::Component& target, juce::Rectangle<int> screenArea,
                   std::function<void (int)> onResult) override
    {
        // showMenuAsync is not const, so it is called on a copy of the caller's menu. A menu
        // dismissed without a choice answers 0.
        juce::PopupMenu shown (menu);
        // The order of the options matters: withTargetComponent sets the target area to the whole
        // component, and withTargetScreenArea then narrows it to the part the menu should open
        // beside.
        shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withTargetScreenArea (screenArea), std::move (onResult));
    }

    void showWarning (juce::Component& owner, const juce::String& title, const juce::String& message) override
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK", &owner);
    }

    void askQuestion (juce::Component& owner, const juce::String& title, const juce::String& message, const juce::String& confirmButton,
                      const juce::String& cancelButton, std::function<void (int)> onResult) override
    {
        // With two buttons the framework's alert window returns 1 for the first and 0 for the second.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton (confirmButton)
                                          .withButton (cancelButton)
                                          .withAssociatedComponent (&owner),
                                      std::move (onResult));
    }

    void askForText (juce::Component& owner, const juce::String& title, const juce::String& message, const juce::String& initialText,
                     const juce::String& confirmButton, const juce::String& cancelButton,
                     std::function<void (int, const juce::String&)> onResult) override
    {
        // No one here deletes the window: the final true passed to enterModalState makes the
        // framework do it once the window is dismissed.
        auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, &owner);
        window->addTextEditor ("name", initialText, {});
        window->addButton (confirmButton, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (cancelButton, 0, juce::KeyPress (juce::KeyPress::escapeKey));

        // The framework answers before it deletes the dismissed window, so the text is still there.
        juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
        // The text is handed over whatever button was pressed, so the receiver has to check for 1
        // before using it. A window already gone gives an empty text.
        window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, onResult = std::move (onResult)] (int result) {
                                     onResult (result, safeWindow != nullptr ? safeWindow->getTextEditorContents ("name") : juce::String());
                                 }),
                                 true);

        // The name field needs the keyboard focus, or the first keys typed go nowhere until it is
        // clicked. It takes it now if the window already has the system's focus, and first in
        // the window's focus order it is the one the window hands the focus to when it gets it.
        if (auto* field = window->getTextEditor ("name"))
        {
            field->setExplicitFocusOrder (1);
            field->grabKeyboardFocus();
        }
    }

    void showFolder (const juce::File& folder, std::function<void (bool)> onResult) override
    {
       #if JUCE_LINUX || JUCE_BSD
        openWithDesktop (folder, std::move (onResult));
       #else
        folder.revealToUser();
        // What came of revealToUser is not known here, so true is reported, and the bar's message
        // about a missing file browser appears only on Linux and BSD.
        onResult (true);
       #endif
    }

    void openDocument (const juce::File& document, std::function<void (bool)> onResult) override
    {
       #if JUCE_LINUX || JUCE_BSD
        openWithDesktop (document, std::move (onResult));
       #else
        onResult (document.startAsProcess());
       #endif
    }

private:
   #if JUCE_LINUX || JUCE_BSD
    // Removes the finished openings, then starts a new one. Openings still waiting are left alone,
    // so several can be under way at once.
    void openWithDesktop (const juce::File& target, std::function<void (bool)> onResult)
    {
        openings.erase (std::remove_if (openings.begin(), openings.end(), [] (const auto& opening) { return opening->isFinished(); }),
                        openings.end());
        // The object has to be kept: its timer and callback live in it, and destroying it would
        // end the polling without an answer.
        openings.push_back (std::make_unique<DesktopOpening> (target, std::move (onResult)));
    }

    std::vector<std::unique_ptr<DesktopOpening>> openings;
   #endif
};
} // namespace

std::shared_ptr<PresetBar::Dialogs> PresetBar::createFrameworkDialogs()
{
    return std::make_shared<FrameworkDialogs>();
}

// The store is kept as a plain pointer, so it must outlive the bar.
PresetBar::PresetBar (PresetStore& presetStore, juce::Typeface::Ptr barTypeface)
    : helpRows { { "Drag up or right", "Turns a knob" },
                 { "Shift-drag", "Fine adjustment" },
                 { "Double-click a knob", "Back to its default" },
                 { "Click a printed value", "Jumps the knob straight to it" },
                 { "Rest the pointer on a knob", "Shows its value" },
                 { "Click the preset name", "Lists every preset; the arrows step through them" } },
      store (&presetStore),
      typeface (std::move (barTypeface)),
      dialogs (createFrameworkDialogs())
{
    setTitle ("Presets");

    // Left to right, as the zones sit in the bar.
    const std::tuple<Zone, const char*, const char*> controls[] {
        { previousZone, "Previous preset", "Loads the preset before this one" },
        { nameZone, "Preset", "Lists every preset" },
        { nextZone, "Next preset", "Loads the preset after this one" },
        { saveZone, "Save", "Saves the preset" },
        { fileActionsZone, "More", "Save as, delete, the presets folder, update checks and the window size" },
        { helpZone, "Help", "Shortcuts and what each control does" },
    };

    for (const auto& [zone, title, description] : controls)
    {
        auto control = std::make_unique<ZoneControl> (*this, zone, title, description);
        // The numbers run from 1 for the previous arrow to 6 for help, so Tab moves in the order
        // of the list above. They start at 1 because 0 means no explicit order to the framework.
        control->setExplicitFocusOrder ((int) zoneControls.size() + 1);
        addAndMakeVisible (*control);
        zoneControls.push_back (std::move (control));
    }

    // Drives timerCallback, which is how the bar notices changes made to the store from elsewhere,
    // and which counts down the SAVED sign.
    startTimer (pollPeriodMs);
}

PresetBar::~PresetBar()
{
    stopTimer();
}

// A null replacement is ignored, so dialogs can be used everywhere without a check.
void PresetBar::setDialogs (std::shared_ptr<Dialogs> replacement)
{
    if (replacement != nullptr)
        dialogs = std::move (replacement);
}

// Falls back to the default font without a typeface. Kerning is a share of the height: at height
// 11 and kerning 0.32 about 3.5 units are added after each character.
juce::Font PresetBar::font (float height, float kerning) const
{
    const auto base = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    return base.withHeight (height).withExtraKerningFactor (kerning);
}

// Left edge of the centred group; the offsets 92, 514 and 572 used elsewhere count from here. It
// goes negative when the bar is narrower than the group.
float PresetBar::groupLeft() const noexcept
{
    return ((float) getWidth() - groupWidth) * 0.5f;
}

// Height left above the rule that paint draws along the bottom edge. Zones and text are laid out
// within it.
float PresetBar::usableHeight() const noexcept
{
    return (float) getHeight() - ruleHeight;
}

juce::Rectangle<float> PresetBar::nameBoxArea() const noexcept
{
    return { groupLeft() + 92.0f, (usableHeight() - nameBoxHeight) * 0.5f, nameBoxWidth, nameBoxHeight };
}

// Trimmed by the same amount on both sides, so a centred name stays centred in the box.
juce::Rectangle<float> PresetBar::nameTextArea() const noexcept
{
    return nameBoxArea().withTrimmedLeft (38.0f).withTrimmedRight (38.0f);
}

juce::Rectangle<float> PresetBar::fileActionsArea() const noexcept
{
    return { groupLeft() + 572.0f, 0.0f, 38.0f, usableHeight() };
}

// The counterpart of zoneArea: finds the zone under a point. Lower edges are included and upper
// ones left out, so a point where two zones meet belongs to one of them. Should a narrow bar push
// the help zone over the others, the earlier tests win.
PresetBar::Zone PresetBar::hitZone (juce::Point<float> p) const
{
    const auto e = usableHeight();
    const auto c = groupLeft() + 92.0f;
    const auto d = c + nameBoxWidth;
    const auto boxTop = (e - nameBoxHeight) * 0.5f;

    if (c <= p.x && p.x < d && boxTop <= p.y && p.y < boxTop + nameBoxHeight)
        return p.x < c + arrowWidth ? previousZone : (p.x >= d - arrowWidth ? nextZone : nameZone);

    // Counted from the box's right edge, where zoneArea counts from the group's left. The two
    // agree while nameBoxWidth is 400: 92 + 400 + 22 = 514 for this zone and 92 + 400 + 80 = 572
    // for the next.
    if (d + 22.0f <= p.x && p.x < d + 80.0f && 0.0f <= p.y && p.y < e)
        return saveZone;

    if (d + 80.0f <= p.x && p.x < d + 118.0f && 0.0f <= p.y && p.y < e)
        return fileActionsZone;

    if (juce::Rectangle<float> ((float) getWidth() - 52.0f, 0.0f, 40.0f, e).contains (p))
        return helpZone;

    return noZone;
}

// Gives the text for both the name box and the screen reader. The name comes straight from the
// store, but the star comes from the last poll and may trail it by one timer period. A modified
// "Warm" reads "WARM *", and an empty name gives a placeholder without a star.
juce::String PresetBar::displayedName() const
{
    const auto name = store->getCurrentName().toUpperCase();

    if (name.isEmpty())
        return juce::String::fromUTF8 ("\xe2\x80\x94");

    return shownModified ? name + " *" : name;
}

void PresetBar::timerCallback()
{
    const auto modified = store->isModified();
    const auto name = store->getCurrentName();

    // Comparing with what was last seen keeps an idle bar from repainting at every tick.
    if (modified != shownModified || name != shownName)
    {
        shownModified = modified;
        shownName = name;
        repaint();
    }

    // The first test keeps the count from going below 0. Going from 2 to 1 repaints nothing; going
    // from 1 to 0 repaints once, so that SAVED gives way to SAVE. The sign thus lasts about
    // savedConfirmationLength timer periods.
    if (savedConfirmationTicks > 0 && --savedConfirmationTicks == 0)
        repaint();
}

void PresetBar::mouseMove (const juce::MouseEvent&)
{
    // The hovered zone is not stored: paint works it out from the pointer's position, so a move
    // only has to ask for a repaint.
    repaint();
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void PresetBar::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag activates nothing, even when it ends on a zone.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    activate (hitZone (e.position));
}

// Every way of using a zone ends here. fromKeyboard matters only to the help panel, which uses it
// for the focus mark and for handing the focus back.
void PresetBar::activate (Zone zone, bool fromKeyboard)
{
    switch (zone)
    {
        case previousZone: store->stepPreset (-1); break;
        case nameZone: openPresetMenu(); break;
        case nextZone: store->stepPreset (+1); break;
        case saveZone: save(); break;
        case fileActionsZone: openFileMenu(); break;
        case helpZone: openHelpPanel (fromKeyboard); break;
        case noZone: break;
    }

    // Shows a new name right away without waiting for the next poll.
    repaint();
}

// Places the focus controls and their marks. A rectangle changed here has to change in hitZone
// too, or the mark would frame an area that clicks do not match.
juce::Rectangle<float> PresetBar::zoneArea (Zone zone) const noexcept
{
    const auto box = nameBoxArea();
    const auto e = usableHeight();

    switch (zone)
    {
        case previousZone: return box.withWidth (arrowWidth);
        case nameZone: return box.reduced (arrowWidth, 0.0f);
        case nextZone: return box.withTrimmedLeft (nameBoxWidth - arrowWidth);
        case saveZone: return { groupLeft() + 514.0f, 0.0f, 58.0f, e };
        case fileActionsZone: return fileActionsArea();
        case helpZone: return { (float) getWidth() - 52.0f, 0.0f, 40.0f, e };
        case noZone: break;
    }

    return {};
}

// Gives null for noZone, as no control is made for it.
PresetBar::ZoneControl* PresetBar::getZoneControl (Zone zone) const noexcept
{
    for (const auto& control : zoneControls)
        if (control->getZone() == zone)
            return control.get();

    return nullptr;
}

void PresetBar::resized()
{
    // Rounded outwards to whole pixels, so a control may be slightly larger than its zone.
    // ZoneControl::paint goes back to the exact zone for its mark.
    for (const auto& control : zoneControls)
        control->setBounds (zoneArea (control->getZone()).getSmallestIntegerContainer());
}

void PresetBar::paint (juce::Graphics& g)
{
    // The ZoneControls let the mouse through, so isMouseOver holds for the bar even where one of
    // them lies under the pointer. With the pointer elsewhere no zone is lit.
    const auto zone = isMouseOver() ? hitZone (getMouseXYRelative().toFloat()) : noZone;
    const auto w = (float) getWidth();
    const auto e = usableHeight();
    const auto x0 = groupLeft();
    const auto box = nameBoxArea();

    g.fillAll (colours::background);
    g.setColour (colours::rule);
    g.fillRect (0.0f, e, w, ruleHeight);

    g.setColour (colours::label);
    g.setFont (font (11.0f, 0.32f));
    g.drawText ("PRESET", juce::Rectangle<float> (x0, 0.0f, 76.0f, e), juce::Justification::centredRight, true);

    g.setColour (colours::nameBoxFill);
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (colours::nameBoxOutline);
    // Drawn in by 0.7, half the line's 1.4, so the outline stays inside the box instead of
    // straddling its edge.
    g.drawRoundedRectangle (box.reduced (0.7f), 5.0f, 1.4f);

    g.setFont (font (19.0f, 0.0f));
    g.setColour (lit (colours::accent, zone == previousZone));
    g.drawText (juce::String::fromUTF8 ("\xe2\x80\xb9"), box.withWidth (arrowWidth), juce::Justification::centred, true);
    g.setColour (lit (colours::accent, zone == nextZone));
    g.drawText (juce::String::fromUTF8 ("\xe2\x80\xba"), box.withTrimmedLeft (nameBoxWidth - arrowWidth), juce::Justification::centred, true);

    const auto text = nameTextArea();
    g.setColour (lit (colours::lightText, zone == nameZone));
    g.setFont (font (14.0f, 0.12f));
    // One line only: a long name is squeezed to no less than 75 percent of its width before it is
    // cut short.
    g.drawFittedText (displayedName(), juce::roundToInt (text.getX()), juce::roundToInt (text.getY()), (int) text.getWidth(),
                      (int) text.getHeight(), juce::Justification::centred, 1, 0.75f);

    g.setColour (lit (colours::accent, zone == saveZone));
    g.setFont (font (12.0f, 0.22f));
    g.drawText (showsSavedConfirmation() ? "SAVED" : "SAVE", juce::Rectangle<float> (x0 + 514.0f, 0.0f, 58.0f, e),
                juce::Justification::centred, true);

    g.setColour (lit (colours::accent, zone == fileActionsZone));
    g.setFont (font (18.0f, 0.0f));
    g.drawText (juce::String::fromUTF8 ("\xc2\xb7\xc2\xb7\xc2\xb7"), fileActionsArea(), juce::Justification::centred, true);

    const auto helpTop = (e - 22.0f) * 0.5f;
    g.setColour (lit (colours::accent, zone == helpZone));
    // With its 1.4 line the circle is 22 units across, from w - 43 to w - 21. Its centre at w - 32
    // is the middle of the help zone and the point the focus mark is drawn around.
    g.drawEllipse (w - 42.3f, helpTop + 0.7f, 20.6f, 20.6f, 1.4f);
    g.setFont (font (13.0f, 0.0f));
    g.drawText ("?", juce::Rectangle<float> (w - 42.7f, helpTop + 0.5f, 22.0f, 22.0f), juce::Justification::centred, true);
}

// The list must be grouped by section, as a header is added wherever the section differs from the
// entry before; a scattered section would get its header more than once.
juce::PopupMenu PresetBar::createPresetMenu (const std::vector<PresetEntry>& list) const
{
    juce::PopupMenu menu;

    // Files written before names were compared ignoring letter case may differ only in case; the
    // store takes each of them for the current one, but only the file loaded is ticked.
    const auto currentFile = store->currentUserPresetFile();
    // False when no user file is loaded or when the loaded one is not in the list. The store's own
    // judgement then decides the tick.
    const auto currentFileListed = currentFile != juce::File()
                                   && std::any_of (list.begin(), list.end(), [&] (const auto& entry) { return entry.file == currentFile; });

    for (size_t p = 0; p < list.size(); ++p)
    {
        const auto& entry = list[p];

        if (p == 0 || entry.section != list[p - 1].section)
        {
            if (entry.section == factorySection)
                menu.addSectionHeader ("Factory presets");
            else if (entry.section == userSection)
                menu.addSectionHeader ("User");
            else
                menu.addSectionHeader ("From " + entry.section);
        }

        // With "Pad" and "pad" both listed and "pad" loaded, the store may accept both, but only
        // the entry with the loaded file keeps its tick. Factory entries have no file to compare
        // and go by the store alone.
        const auto ticked = store->isCurrentEntry (entry) && (! currentFileListed || entry.factoryIndex >= 0 || entry.file == currentFile);
        // IDs are the position plus 1, because 0 stands for a dismissed menu. presetChosen takes
        // the 1 off again.
        menu.addItem ((int) p + 1, entry.name, true, ticked);
    }

    return menu;
}

// Needs the very list the menu was built from: a list read anew could have shifted if files came
// or went while the menu was open. A result of 0 or beyond the list changes nothing.
void PresetBar::presetChosen (const std::vector<PresetEntry>& list, int result)
{
    if (result <= 0 || result > (int) list.size())
        return;

    const auto& entry = list[(size_t) result - 1];
    auto applied = true;

    if (entry.factoryIndex >= 0)
        store->loadFactoryPreset (entry.factoryIndex);
    else
        applied = store->loadPresetFile (entry.file);

    // onProgramChanged is called only after the load has succeeded, so a listener finds the new
    // preset in place.
    if (applied)
    {
        if (store->onProgramChanged)
            store->onProgramChanged();
    }
    else
    {
        dialogs->showWarning (*this, "Preset not loaded",
                              quoted (entry.name) + " couldn't be read. The file may be damaged or from a newer version.");
    }

    repaint();
}

// Optional entries depend on the callbacks the owner has set: no onSizeChosen means no Size menu,
// and the update item needs both of its callbacks. The menu is built anew each time, so ticks and
// names are current.
juce::PopupMenu PresetBar::createFileMenu() const
{
    juce::PopupMenu menu;

    if (versionLine.isNotEmpty())
    {
        // Added as a disabled item, so it can be read but not chosen.
        menu.addItem (versionItem, versionLine, false, false);
        menu.addSeparator();
    }

    menu.addItem (saveAsItem, "Save as...");

    if (store->currentUserPresetFile() != juce::File())
        menu.addItem (deleteItem, "Delete " + quoted (store->getCurrentName()));
    else
        menu.addItem (deleteItem, "Delete", false);

    menu.addItem (showFolderItem, "Show presets folder");

    if (isUpdateCheckOn && onUpdateCheckChosen)
        menu.addItem (updateCheckItem, "Check for updates daily", true, isUpdateCheckOn());

    if (onSizeChosen)
    {
        juce::PopupMenu sizes;
        // 125 becomes the item 125 + sizeItemOffset, labelled "125%". fileActionChosen matches the
        // result by the same sum.
        for (const auto size : sizeChoices)
            sizes.addItem (size + sizeItemOffset, juce::String (size) + "%", true, size == sizePercent);

        menu.addSeparator();
        menu.addSubMenu ("Size", sizes, true);
    }

    if (findUserGuide)
    {
        menu.addSeparator();
        menu.addItem (userGuideItem, "User guide");
    }

    return menu;
}

// Notes what Delete refers to when the menu opens. Empty unless a user preset's file is loaded;
// the index -1 marks an entry that is not a factory preset.
std::optional<PresetEntry> PresetBar::deleteTarget() const
{
    const auto file = store->currentUserPresetFile();

    if (file == juce::File())
        return std::nullopt;

    return PresetEntry { store->getCurrentName(), -1, file, userSection };
}

// target is what deleteTarget gave when the menu opened, so a preset change while the menu was up
// does not alter what Delete acts on.
void PresetBar::fileActionChosen (int result, const std::optional<PresetEntry>& target)
{
    if (result == saveAsItem)
    {
        openSaveDialog();
    }
    else if (result == deleteItem)
    {
        if (! target.has_value())
            return;

        // The entry is copied into the callback, so the preset deleted is the one named in the
        // question, even if another has been loaded before the answer.
        dialogs->askQuestion (*this, "Delete preset", "Delete " + quoted (target->name) + "? This can't be undone.", "Delete", "Cancel",
                              [safeBar = juce::Component::SafePointer<PresetBar> (this), entry = *target] (int answer) {
                                  if (answer != 1 || safeBar == nullptr)
                                      return;

                                  // deletePreset returns an error text, and showError stays quiet
                                  // when that is empty.
                                  safeBar->showError (safeBar->store->deletePreset (entry));
                                  safeBar->repaint();
                              });
    }
    else if (result == showFolderItem)
    {
        showPresetsFolder();
    }
    else if (result == userGuideItem)
    {
        openUserGuide();
    }
    else if (result == updateCheckItem)
    {
        // Asks for the state again at the moment of the choice and sets the opposite.
        if (isUpdateCheckOn && onUpdateCheckChosen)
            onUpdateCheckChosen (! isUpdateCheckOn());
    }
    else
    {
        for (const auto size : sizeChoices)
        {
            if (result == size + sizeItemOffset && onSizeChosen)
            {
                // Stored before the callback runs, so the next menu ticks the new size.
                sizePercent = size;
                onSizeChosen (size);
            }
        }
    }
}

void PresetBar::openPresetMenu()
{
    auto list = store->listPresets();
    // Built before the list is moved into the callback below, which would leave the local list
    // without its entries.
    const auto menu = createPresetMenu (list);

    dialogs->showMenu (menu, *this, localAreaToGlobal (nameBoxArea()).getSmallestIntegerContainer(),
                       [safeBar = juce::Component::SafePointer<PresetBar> (this), list = std::move (list)] (int result) {
                           if (safeBar != nullptr)
                               safeBar->presetChosen (list, result);
                       });
}

void PresetBar::openFileMenu()
{
    dialogs->showMenu (createFileMenu(), *this, localAreaToGlobal (fileActionsArea()).getSmallestIntegerContainer(),
                       [safeBar = juce::Component::SafePointer<PresetBar> (this), target = deleteTarget()] (int result) {
                           if (safeBar != nullptr)
                               safeBar->fileActionChosen (result, target);
                       });
}

void PresetBar::openSaveDialog()
{
    // A loaded user preset offers its own name for editing; otherwise the field starts empty.
    const auto initialName = store->currentUserPresetFile() != juce::File() ? store->getCurrentName() : juce::String();

    dialogs->askForText (*this, "Save preset", "Name for this preset:", initialName, "Save", "Cancel",
                         [safeBar = juce::Component::SafePointer<PresetBar> (this)] (int result, const juce::String& name) {
                             if (result == 1 && safeBar != nullptr)
                                 safeBar->saveWithName (name);
                         });
}

void PresetBar::save()
{
    // Saving over the current preset's own file needs no question. Going through saveWithName
    // still asks, should the current name lead to another preset's file.
    if (store->currentUserPresetFile() != juce::File())
        saveWithName (store->getCurrentName());
    else
        openSaveDialog();
}

// Asks before replacing another preset's file, then saves. A name that leads to no file goes
// straight to saveNow, where the store's error text decides what is shown.
void PresetBar::saveWithName (const juce::String& name)
{
    // A name that differs from an existing preset's only in letter case leads to that preset's file.
    const auto file = store->fileForPresetName (name);

    // The loaded preset's own file needs no question, even if its path differs in letter case.
    // With no user file loaded the path compared is empty, so any existing file raises the
    // question.
    if (file != juce::File() && file.existsAsFile()
        && ! file.getFullPathName().equalsIgnoreCase (store->currentUserPresetFile().getFullPathName()))
    {
        // Quotes the name of the file that would be replaced, which can differ in case from the
        // name typed.
        dialogs->askQuestion (*this, "Replace preset", quoted (PresetStore::nameOfPresetFile (file)) + " already exists. Replace it?",
                              "Replace", "Cancel", [safeBar = juce::Component::SafePointer<PresetBar> (this), name] (int answer) {
                                  if (answer != 1 || safeBar == nullptr)
                                      return;

                                  // Goes to saveNow and not back to saveWithName, which would find
                                  // the same file and ask again.
                                  safeBar->saveNow (name);
                              });
        return;
    }

    saveNow (name);
}

void PresetBar::saveNow (const juce::String& name)
{
    // Taken before savePreset, which may change both; the comparison below needs the old values to
    // tell a new name or file.
    const auto fileBefore = store->currentUserPresetFile();
    const auto nameBefore = store->getCurrentName();
    const auto errorText = store->savePreset (name);

    saved (errorText);

    // A name the file's name cannot hold as it is: the user learns under which file the preset
    // went, once, when the name or the file is new.
    const auto file = store->currentUserPresetFile();
    const auto savedName = store->getCurrentName();

    // Saving under a name the file can't carry shows the note the first time. Pressing SAVE again
    // leaves file and name as they were, so the note stays away.
    if (errorText.isEmpty() && file != juce::File() && file.getFileNameWithoutExtension() != savedName
        && (file != fileBefore || savedName != nameBefore))
        showError (quoted (savedName) + " is saved in the file " + quoted (file.getFileName())
                   + ", as a file name cannot hold that name as it is. The preset keeps the name you gave it.");
}

void PresetBar::saved (const juce::String& errorText)
{
    // A save that asked nothing (SAVE over the current preset's own file) would give no sign of
    // itself: SAVE reads SAVED for a moment.
    if (errorText.isEmpty())
        savedConfirmationTicks = savedConfirmationLength;

    showError (errorText);
    repaint();
}

// Ignores an empty text, so callers can pass the store's answer on without checking it.
void PresetBar::showError (const juce::String& errorText)
{
    if (errorText.isNotEmpty())
        dialogs->showWarning (*this, "Preset", errorText);
}

void PresetBar::showPresetsFolder()
{
    const auto folder = store->presetFolder (store->getProductName());

    if (folder == juce::File())
        return;

    // The folder may not exist before the first save, so it is made here to give the file browser
    // something to open.
    if (! folder.isDirectory())
        folder.createDirectory();

    // Without a file browser nothing would appear at all: say where the presets are instead.
    dialogs->showFolder (folder, [safeBar = juce::Component::SafePointer<PresetBar> (this), folder] (bool shown) {
        if (! shown && safeBar != nullptr)
            safeBar->showError ("No file browser could show the presets folder. Your presets are in " + folder.getFullPathName() + ".");
    });
}

void PresetBar::openUserGuide()
{
    const auto guide = findUserGuide ? findUserGuide() : juce::File();

    // Also catches the empty File that stands for a missing findUserGuide or a guide it did not
    // find.
    if (! guide.existsAsFile())
    {
        dialogs->showWarning (*this, "User guide",
                              "The user guide wasn't found where this plug-in is installed. Every download of Thornwade Modulation "
                              "carries it, as " + juce::String (userGuideFileName) + ".");
        return;
    }

    // Without a web browser nothing would appear at all: say where the guide is instead.
    dialogs->openDocument (guide, [safeBar = juce::Component::SafePointer<PresetBar> (this), guide] (bool opened) {
        if (! opened && safeBar != nullptr)
            safeBar->dialogs->showWarning (*safeBar, "User guide",
                                           "No web browser could open the user guide. It is " + guide.getFullPathName() + ".");
    });
}

PresetBar::TipsPanel* PresetBar::getHelpPanel() const noexcept
{
    return helpPanel.get();
}

// Makes a new panel at each opening, from the rows and sections held now, and replaces one that is
// still open. Without a parent there is nothing to cover, so nothing opens.
void PresetBar::openHelpPanel (bool fromKeyboard)
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    helpPanel = std::make_unique<TipsPanel> (helpRows, helpSections, typeface);
    placeHelpPanel();

    // Above every other child, the window's resize corner included.
    helpPanel->setAlwaysOnTop (true);
    helpPanel->setShowsFocusMark (fromKeyboard);

    // Closed, a panel opened from the keyboard hands the focus back to where the keyboard was.
    if (fromKeyboard)
        helpPanel->onClose = [safeBar = juce::Component::SafePointer<PresetBar> (this)] {
            // The panel may close because the whole editor is going away, so both the bar and the
            // control are checked; a control that isn't showing can't take the focus.
            if (safeBar != nullptr)
                if (auto* help = safeBar->getZoneControl (helpZone); help != nullptr && help->isShowing())
                    help->grabKeyboardFocus();
        };

    parent->addAndMakeVisible (*helpPanel);
    // Comes after the panel is added and visible, as a component that isn't showing can't take the
    // keyboard focus.
    helpPanel->grabKeyboardFocus();
}

void PresetBar::placeHelpPanel()
{
    auto* parent = getParentComponent();

    if (helpPanel == nullptr || parent == nullptr)
        return;

    // The panel covers the whole editor, drawn at the same scale as the bar.
    const auto transform = getTransform();
    helpPanel->setTransform (transform);
    // Bounds are set in the panel's own units, before its transform. With a parent of 1200 by 900
    // and a scale of 1.5 the panel gets 800 by 600, which is drawn as 1200 by 900.
    helpPanel->setBounds (parent->getLocalBounds().toFloat().transformedBy (transform.inverted()).toNearestInt());
}
namespace
{
/** The name control's value for a screen reader: the name the box shows. */
struct ShownName : juce::AccessibilityTextValueInterface
{
    explicit ShownName (const PresetBar& b) : bar (b) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return bar.displayedName(); }
    void setValueAsString (const juce::String&) override {}

    // The control that holds this belongs to the bar, so the reference lasts as long as it is
    // needed.
    const PresetBar& bar;
};

// The look and feel is asked first because findColour has no useful answer for an ID it was never
// given. The bar's accent colour then stands in.
juce::Colour focusMarkColourOf (const juce::Component& c)
{
    return c.getLookAndFeel().isColourSpecified (PresetBar::focusMarkColourId) ? c.findColour (PresetBar::focusMarkColourId)
                                                                               : colours::accent;
}

constexpr float focusMarkLine = 2.0f;
} // namespace

PresetBar::ZoneControl::ZoneControl (PresetBar& owner, Zone zoneToUse, const juce::String& title, const juce::String& description)
    : bar (owner), zone (zoneToUse)
{
    // The bar paints the zone and takes its clicks; this only takes the keyboard focus.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);
    setTitle (title);
    setDescription (description);
}

void PresetBar::ZoneControl::paint (juce::Graphics& g)
{
    if (! showsFocusMark())
        return;

    // The mark frames what the zone draws, in the bar's coordinates moved to the control's.
    const auto area = bar.zoneArea (zone) - getPosition().toFloat();
    g.setColour (focusMarkColourOf (*this));

    switch (zone)
    {
        case previousZone:
        case nextZone: g.drawRoundedRectangle (area.reduced (4.0f), 4.0f, focusMarkLine); break;
        case nameZone: g.drawRoundedRectangle (area.reduced (2.0f, 4.0f), 4.0f, focusMarkLine); break;
        case saveZone: g.drawRoundedRectangle (area.withSizeKeepingCentre (52.0f, 24.0f), 4.0f, focusMarkLine); break;
        case fileActionsZone: g.drawRoundedRectangle (area.withSizeKeepingCentre (34.0f, 24.0f), 4.0f, focusMarkLine); break;
        case helpZone:
        {
            // Around the help circle, which sits 9.7 units inside the zone's left edge.
            const auto circleCentre = juce::Point<float> (area.getX() + 20.0f, (area.getHeight() - 22.0f) * 0.5f + 11.0f);
            // At 28.6 across with a line of 2, the mark's inner edge lies 13.3 from the centre,
            // 2.3 clear of the help circle's outer edge at 11.
            g.drawEllipse (juce::Rectangle<float> (28.6f, 28.6f).withCentre (circleCentre), focusMarkLine);
            break;
        }
        case noZone: break;
    }
}

// Returning false passes the key on, which is how the host keeps its keys and how Tab goes on to
// the next control once the mark is showing.
bool PresetBar::ZoneControl::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Shift is left out on purpose of this test: Shift with Return or an arrow still works as the
    // plain key.
    const auto plain = ! (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown());

    // Until the keyboard has been used here, the keys are the host's.
    if (! broughtByKeyboard)
    {
        if (code != juce::KeyPress::tabKey || ! plain || mods.isShiftDown())
            return false;

        // This first Tab only brings up the mark on the control that already has the focus; it is
        // used up here, so the focus does not move on.
        broughtByKeyboard = true;
        repaint();
        return true;
    }

    if (! plain)
        return false;

    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
    {
        bar.activate (zone, true);
        return true;
    }

    // The arrow keys step presets whichever arrow or name control they are pressed on, and the
    // focus stays where it is.
    if (stepsPresets())
    {
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
        {
            bar.activate (previousZone, true);
            return true;
        }

        if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
        {
            bar.activate (nextZone, true);
            return true;
        }
    }

    return false;
}

void PresetBar::ZoneControl::focusGained (FocusChangeType cause)
{
    // Focus given back directly (a dialog closed, the window came to the front) keeps the mark
    // the keyboard had brought.
    if (cause == focusChangedByTabKey)
        broughtByKeyboard = true;
    else if (cause == focusChangedByMouseClick)
        broughtByKeyboard = false;

    repaint();
}

void PresetBar::ZoneControl::focusLost (FocusChangeType cause)
{
    // Moving on by Tab or a click clears the flag here, while the control reached by Tab sets its
    // own, so the mark travels with the focus. A direct change keeps the flag for when the focus
    // comes back.
    if (cause != focusChangedDirectly)
        broughtByKeyboard = false;

    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> PresetBar::ZoneControl::createAccessibilityHandler()
{
    // A press from a screen reader counts as keyboard use, so a help panel opened this way hands
    // the focus back when it closes.
    auto press = [this] { bar.activate (zone, true); };
    // Only the name control has a value to read out; the others are announced by title and
    // description alone.
    auto interfaces = zone == nameZone ? juce::AccessibilityHandler::Interfaces { std::make_unique<ShownName> (bar) }
                                       : juce::AccessibilityHandler::Interfaces {};

    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button,
                                                         juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, press),
                                                         std::move (interfaces));
}
} // namespace thornwade::presets
