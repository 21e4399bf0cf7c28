#pragma once

#include "PresetTestSupport.h"
#include "editor/EmbeddedResources.h"
#include "presets/PresetBar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace juce
{
// One step of the framework's message loop on this platform: what runDispatchLoopUntil() repeats
// where modal loops are built in, which the plug-in's code is built without.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace presetbar_testing
{
using thornwade::presets::PresetBar;

/** Records every menu and dialog the bar opens and keeps its answer callback, so a test can read
    what the user would see and answer as the user would. */
struct ScriptedDialogs : PresetBar::Dialogs
{
    struct Menu
    {
        juce::PopupMenu menu;
        juce::Rectangle<int> screenArea;
        std::function<void (int)> answer;
    };

    struct Message
    {
        juce::String title, message;
    };

    struct Question
    {
        juce::String title, message, confirmButton, cancelButton;
        std::function<void (int)> answer;
    };

    struct TextRequest
    {
        juce::String title, message, initialText, confirmButton, cancelButton;
        std::function<void (int, const juce::String&)> answer;
    };

    std::vector<Menu> menus;
    std::vector<Message> warnings;
    std::vector<Question> questions;
    std::vector<TextRequest> textRequests;
    std::vector<juce::File> shownFolders;
    std::vector<bool> folderResults;

    std::vector<juce::File> openedDocuments;

    /** What opening a document answers, when documentOpener is not set. */
    bool documentsOpen = true;

    /** When set, documents are opened by it (the framework's own launch of the system's opener)
        and its answers recorded in documentResults. */
    std::shared_ptr<PresetBar::Dialogs> documentOpener;
    std::vector<bool> documentResults;

    /** When set, folders are shown by it (the framework's own file browser launch) and its
        answers recorded in folderResults; otherwise they are only recorded. */
    std::shared_ptr<PresetBar::Dialogs> folderOpener;

    void showMenu (const juce::PopupMenu& menu, juce::Component&, juce::Rectangle<int> screenArea, std::function<void (int)> onResult) override
    {
        menus.push_back ({ menu, screenArea, std::move (onResult) });
    }

    void showWarning (juce::Component&, const juce::String& title, const juce::String& message) override
    {
        warnings.push_back ({ title, message });
    }

    void askQuestion (juce::Component&, const juce::String& title, const juce::String& message, const juce::String& confirmButton,
                      const juce::String& cancelButton, std::function<void (int)> onResult) override
    {
        questions.push_back ({ title, message, confirmButton, cancelButton, std::move (onResult) });
    }

    void askForText (juce::Component&, const juce::String& title, const juce::String& message, const juce::String& initialText,
                     const juce::String& confirmButton, const juce::String& cancelButton,
                     std::function<void (int, const juce::String&)> onResult) override
    {
        textRequests.push_back ({ title, message, initialText, confirmButton, cancelButton, std::move (onResult) });
    }

    void showFolder (const juce::File& folder, std::function<void (bool)> onResult) override
    {
        shownFolders.push_back (folder);

        if (folderOpener != nullptr)
            folderOpener->showFolder (folder, [this, onResult = std::move (onResult)] (bool shown) {
                folderResults.push_back (shown);
                onResult (shown);
            });
    }

    void openDocument (const juce::File& document, std::function<void (bool)> onResult) override
    {
        openedDocuments.push_back (document);

        if (documentOpener != nullptr)
            documentOpener->openDocument (document, [this, onResult = std::move (onResult)] (bool opened) {
                documentResults.push_back (opened);
                onResult (opened);
            });
        else
            onResult (documentsOpen);
    }
};

/** Delivers messages and timer callbacks until done() holds or the time is up (a guard only;
    nothing is measured). Returns done(). */
inline bool settleUntil (const std::function<bool()>& done, int maxMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + maxMilliseconds;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return done();
}

#if ! JUCE_WINDOWS
/** Sets (or, given no value, removes) an environment variable for one scope and puts the old
    value back afterwards. */
struct ScopedVariable
{
    ScopedVariable (const char* nameToUse, const std::optional<juce::String>& value) : name (nameToUse)
    {
        if (const auto* old = std::getenv (name))
            previous = std::string (old);

        if (value.has_value())
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    ~ScopedVariable()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedVariable)
};
#endif

/** One line of a menu as the user sees it. */
struct MenuLine
{
    juce::String text;
    int id = 0;
    bool enabled = true;
    bool ticked = false;
    bool header = false;
    bool separator = false;
    std::vector<MenuLine> subMenu;
};

inline std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuLine line { item.text, item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader, item.isSeparator, {} };
        if (item.subMenu != nullptr)
            line.subMenu = linesOf (*item.subMenu);
        lines.push_back (std::move (line));
    }

    return lines;
}

inline std::vector<juce::String> headersOf (const std::vector<MenuLine>& lines)
{
    std::vector<juce::String> headers;
    for (const auto& line : lines)
        if (line.header)
            headers.push_back (line.text);
    return headers;
}

inline juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> at, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, dragged };
}

/** A preset bar at the editor's 1600 x 54 on the store of a processor, with the preset folders
    emptied for each test. */
struct BarFixture : ::testing::Test
{
    thornwade::test::FreshPresetFolders folders;
    ThornwadeEffectsAudioProcessor processor;
    thornwade::presets::PresetStore& store = processor.getPresetStore();
    thornwade::test::ProgramChangeCounter programChanges { processor };
    std::unique_ptr<PresetBar> bar = std::make_unique<PresetBar> (store, thornwade::editor::createFaceplateTypeface());
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();

    void SetUp() override
    {
        bar->setBounds (0, 0, 1600, 54);
        bar->setDialogs (dialogs);
    }

    juce::File userFolder() const { return store.presetFolder (store.getProductName()); }
    juce::File userFile (const juce::String& name) const { return userFolder().getChildFile (name + ".thornwade-preset"); }

    juce::Array<juce::File> userFiles() const
    {
        return userFolder().findChildFiles (juce::File::findFiles, false, "*.thornwade-preset");
    }

    /** A file saved through the store, with the factory Default as the current preset afterwards. */
    void keepUserPreset (const juce::String& name)
    {
        ASSERT_EQ (store.savePreset (name), "");
        store.loadFactoryPreset (0);
    }

    void click (juce::Point<float> at, bool dragged = false) { bar->mouseUp (clickAt (*bar, at, dragged)); }

    void tick() { bar->timerCallback(); }

    float value (const juce::String& identifier) { return thornwade::test::valueOf (processor, identifier); }
    void setValue (const juce::String& identifier, float realValue) { thornwade::test::setValue (processor, identifier, realValue); }
};
} // namespace presetbar_testing
