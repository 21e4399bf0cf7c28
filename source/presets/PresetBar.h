#pragma once

#include "presets/PresetStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace thornwade::presets
{
/**
    The strip above the faceplate: the current preset's name between a previous and a next
    arrow, the preset menu behind the name, SAVE, the "···" menu of preset file actions and window
    sizes, and the "?" that opens the help panel. It is the only user interface of the preset store
    and reads it only through the store's own locked operations.

    Menus and dialogs are asynchronous; every answer first checks that the bar still exists.
    They are opened through a replaceable Dialogs object, so that tests can read and answer them
    without a screen.
*/
class PresetBar : public juce::Component, private juce::Timer
{
public:
    /** A pair of a gesture and what it does, or of a control and what it is for. */
    using HelpRow = std::pair<juce::String, juce::String>;

    struct HelpSection
    {
        juce::String title;
        std::vector<HelpRow> rows;
    };

    class TipsPanel;
    class HelpText;
    class ZoneControl;

    /** The menus, message boxes and file browser the bar opens. Each answer arrives later, on the
        message thread, through the callback given. */
    class Dialogs
    {
    public:
        virtual ~Dialogs() = default;

        /** Shows a menu at a screen area; onResult gets the chosen item's identifier, 0 when dismissed. */
        virtual void showMenu (const juce::PopupMenu& menu, juce::Component& target, juce::Rectangle<int> screenArea,
                               std::function<void (int)> onResult) = 0;

        /** A warning box with one "OK" button. */
        virtual void showWarning (juce::Component& owner, const juce::String& title, const juce::String& message) = 0;

        /** A question; onResult gets 1 for the confirming button and 0 for the cancelling one. */
        virtual void askQuestion (juce::Component& owner, const juce::String& title, const juce::String& message,
                                  const juce::String& confirmButton, const juce::String& cancelButton,
                                  std::function<void (int)> onResult) = 0;

        /** A box with one line of text to fill in; onResult gets 1 (confirmed, Return) or 0
            (cancelled, Escape) and the text as it was then. */
        virtual void askForText (juce::Component& owner, const juce::String& title, const juce::String& message,
                                 const juce::String& initialText, const juce::String& confirmButton, const juce::String& cancelButton,
                                 std::function<void (int, const juce::String&)> onResult) = 0;

        /** Shows a folder in the system's file browser; onResult gets false when nothing could
            show it (no file browser, or the one started reported an error). */
        virtual void showFolder (const juce::File& folder, std::function<void (bool)> onResult) = 0;

        /** Opens a document in the program the system opens its kind with (the web browser for a
            page); onResult gets false when nothing could open it. */
        virtual void openDocument (const juce::File& document, std::function<void (bool)> onResult) = 0;
    };

    /** The framework's pop-up menus and alert windows, and the system's file browser. */
    static std::shared_ptr<Dialogs> createFrameworkDialogs();

    /** Clickable zones of the bar, as hitZone reports them. */
    enum Zone
    {
        noZone = 0,
        previousZone = 1,
        nameZone = 2,
        nextZone = 3,
        saveZone = 4,
        fileActionsZone = 5,
        helpZone = 6
    };

    /** Identifiers of the "···" menu's items; a size s has the identifier s + sizeItemOffset. */
    enum FileMenuItem
    {
        saveAsItem = 1,
        deleteItem = 2,
        showFolderItem = 3,
        versionItem = 4,
        updateCheckItem = 5,
        userGuideItem = 6,
        sizeItemOffset = 100
    };

    /** The colour of the focus mark around the control the Tab key brought the focus to, taken
        from the look-and-feel (the bar's accent where the look-and-feel has none). */
    static constexpr int focusMarkColourId = 0x7d10a01;

    static constexpr int pollPeriodMs = 200;
    static constexpr float groupWidth = 610.0f;
    static constexpr float nameBoxWidth = 400.0f;
    static constexpr float nameBoxHeight = 34.0f;
    static constexpr float arrowWidth = 34.0f;
    static constexpr float ruleHeight = 1.4f;

    PresetBar (PresetStore& store, juce::Typeface::Ptr typeface);
    ~PresetBar() override;

    /** Called with 100, 125 or 150 when a size is chosen from the "···" menu; no Size submenu without it. */
    std::function<void (int)> onSizeChosen;

    /** Whether the daily update check is on, ticked in the "···" menu, and what turns it on or
        off when the item is chosen; no such item without both. */
    std::function<bool()> isUpdateCheckOn;
    std::function<void (bool)> onUpdateCheckChosen;

    /** Where the installed user guide is, none when no package put one there; "User guide" in the
        "···" menu opens it, and there is no such item without it. */
    std::function<juce::File()> findUserGuide;

    /** The window's present size percentage, ticked in the Size submenu. */
    int sizePercent = 100;

    /** Timer ticks for which SAVE reads SAVED after a successful save (about 1.2 s). */
    static constexpr int savedConfirmationLength = 6;

    /** Whether SAVE reads SAVED, just after a successful save. */
    bool showsSavedConfirmation() const noexcept { return savedConfirmationTicks > 0; }

    /** The help panel's shortcut rows; the bar's own six come first. */
    std::vector<HelpRow> helpRows;

    /** The help panel's explanations of the controls, filled in by the editor. */
    std::vector<HelpSection> helpSections;

    /** Shown, disabled, at the top of the "···" menu when not empty. */
    juce::String versionLine;

    /** Replaces the menus and dialogs the bar opens. */
    void setDialogs (std::shared_ptr<Dialogs> replacement);

    /** The zone under a point in bar coordinates. */
    Zone hitZone (juce::Point<float> position) const;

    /** What a click in a zone does, and Return or Space on its control: step, open the preset
        menu, save, open the "···" menu or the help panel. */
    void activate (Zone zone, bool fromKeyboard = false);

    /** The control that takes the keyboard focus for a zone (1 to 6), or nullptr. */
    ZoneControl* getZoneControl (Zone zone) const noexcept;

    /** Where a zone's control sits, in bar coordinates. */
    juce::Rectangle<float> zoneArea (Zone zone) const noexcept;

    /** The bar's geometry for its present size, in bar coordinates. */
    float groupLeft() const noexcept;
    float usableHeight() const noexcept;
    juce::Rectangle<float> nameBoxArea() const noexcept;
    juce::Rectangle<float> nameTextArea() const noexcept;
    juce::Rectangle<float> fileActionsArea() const noexcept;

    /** The name box's text: the current preset's name in capitals, " *" while modified as of the
        last poll, or an em dash without a current preset. */
    juce::String displayedName() const;

    /** The poll: repaints when the current name or the modified mark has changed. */
    void timerCallback() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The preset menu for a list: a section header where the section changes, item p + 1 for
        entry p, the current preset ticked. */
    juce::PopupMenu createPresetMenu (const std::vector<PresetEntry>& list) const;

    /** Applies the entry the preset menu returned (identifier r is entry r - 1; 0 does nothing). */
    void presetChosen (const std::vector<PresetEntry>& list, int result);

    /** The "···" menu: the version line, Save as..., Delete, Show presets folder, the update check,
        the sizes and the user guide. */
    juce::PopupMenu createFileMenu() const;

    /** The entry Delete would remove: the current preset while it is a file of this product. */
    std::optional<PresetEntry> deleteTarget() const;

    /** Carries out what the "···" menu returned. */
    void fileActionChosen (int result, const std::optional<PresetEntry>& target);

    void openPresetMenu();
    void openFileMenu();
    void openSaveDialog();

    /** SAVE: saves over the current user preset at once, otherwise asks for a name. */
    void save();

    /** Saves under a name, asking first when that would replace another preset's file. */
    void saveWithName (const juce::String& name);

    /** Saves under a name at once; says so when the file's name differs from the preset's. */
    void saveNow (const juce::String& name);

    /** Shows a store's error text in a warning box; an empty text shows nothing. */
    void showError (const juce::String& errorText);

    /** After a save: its error in a warning box, or SAVED for a moment. */
    void saved (const juce::String& errorText);

    /** Creates the product's preset folder if it is missing and shows it in the file browser. */
    void showPresetsFolder();

    /** Opens the installed user guide, or says that there is none or that nothing could open it. */
    void openUserGuide();

    /** Opens a new help panel over the whole parent (the editor), at the bar's own scale. Opened
        from the keyboard, it shows the focus mark and gives the focus back to the "?" when it closes. */
    void openHelpPanel (bool fromKeyboard = false);

    /** Fits an open help panel to the parent again, after the editor was resized. */
    void placeHelpPanel();

    /** The help panel opened last; it stays, hidden, after closing until the next one replaces it. */
    TipsPanel* getHelpPanel() const noexcept;

    /** The bar's typeface at a height, with extra kerning. */
    juce::Font font (float height, float kerning) const;

private:
    PresetStore* store;
    juce::Typeface::Ptr typeface;
    std::vector<std::unique_ptr<ZoneControl>> zoneControls;
    std::unique_ptr<TipsPanel> helpPanel;
    bool shownModified = false;
    int savedConfirmationTicks = 0;
    juce::String shownName;
    std::shared_ptr<Dialogs> dialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

/** One of the bar's controls as the keyboard and screen readers know it: a stop of the Tab key over
    its zone, which the bar paints and whose clicks the bar takes. Brought there by the Tab key it
    shows the focus mark and answers Return and Space as a click; the arrows, on the previous and
    next arrows and the name, step through the presets. Given the focus any other way (as the
    window hands it to its first control), it leaves every key to the host but Tab, which it takes
    itself to show where the focus is. The mark stays while a menu or dialog it opened has the
    focus, and shows again when the focus comes back. */
class PresetBar::ZoneControl : public juce::Component
{
public:
    ZoneControl (PresetBar& bar, Zone zone, const juce::String& title, const juce::String& description);

    Zone getZone() const noexcept { return zone; }

    /** Whether the focus mark shows: the control has the keyboard focus, brought by the keyboard. */
    bool showsFocusMark() const { return broughtByKeyboard && hasKeyboardFocus (false); }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool stepsPresets() const noexcept { return zone == previousZone || zone == nameZone || zone == nextZone; }

    PresetBar& bar;
    Zone zone;
    bool broughtByKeyboard = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneControl)
};

/** The help text laid out in two columns: the shortcuts under SHORTCUTS, alternating left and
    right, then each section in whichever column is shorter. */
class PresetBar::HelpText : public juce::Component
{
public:
    static constexpr float columnGap = 36.0f;
    static constexpr float headerHeight = 26.0f;
    static constexpr float textHeight = 15.5f;

    struct Item
    {
        juce::Rectangle<float> area;
        bool isHeader = false;
        juce::String header;
        juce::TextLayout text;
    };

    HelpText (std::vector<HelpRow> rows, std::vector<HelpSection> sections, juce::Typeface::Ptr typeface);

    /** Lays the text out for a width and returns the height it takes. */
    int layout (float width);

    const std::vector<Item>& getItems() const noexcept { return items; }

    void paint (juce::Graphics&) override;

private:
    juce::TextLayout layoutRow (const HelpRow& row, float width) const;

    std::vector<HelpRow> rows;
    std::vector<HelpSection> sections;
    juce::Typeface::Ptr typeface;
    std::vector<Item> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpText)
};
/** The help panel: a dimmed backdrop over the whole editor, a dark box titled HELP with a close
    cross, and the help text in a vertically scrolling viewport. A click outside the box or on the
    cross, or Escape, closes it. While it is open it keeps the keyboard focus (Tab does not leave it
    for the controls it covers) and scrolls its text with the arrow and page keys. */
class PresetBar::TipsPanel : public juce::Component
{
public:
    static constexpr float boxMarginX = 40.0f;
    static constexpr float boxMarginY = 30.0f;
    static constexpr int scrollBarThickness = 8;

    TipsPanel (const std::vector<HelpRow>& rows, const std::vector<HelpSection>& sections, juce::Typeface::Ptr typeface);
    ~TipsPanel() override;

    /** The dark box, the close cross as drawn and the area where a click closes. */
    juce::Rectangle<float> boxArea() const noexcept;
    juce::Rectangle<float> closeCross() const noexcept;
    juce::Rectangle<float> closeClickArea() const noexcept;

    juce::Viewport& getViewport() noexcept { return viewport; }
    HelpText& getHelpText() noexcept { return helpText; }

    /** Hides the panel at once and takes it out of its parent on the next message. */
    void close();

    /** Called as the panel closes, before it hides. */
    std::function<void()> onClose;

    /** Shows the focus mark inside the box's edge while the panel has the keyboard focus, for a
        panel opened from the keyboard. */
    void setShowsFocusMark (bool shouldShow);
    bool showsFocusMark() const { return focusMarkShown && hasKeyboardFocus (true); }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    HelpText helpText;
    juce::Viewport viewport;
    juce::Typeface::Ptr typeface;
    bool focusMarkShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipsPanel)
};

} // namespace thornwade::presets
