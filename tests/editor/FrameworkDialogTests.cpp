#include "PresetBarTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using thornwade::presets::PresetBar;

/** The alert window the framework is showing modally, or nullptr. */
juce::AlertWindow* shownAlertWindow()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** Answers the name box and then a question through the framework's own windows, the way a user's
    clicks arrive: the button clicks and the answers come through the message loop. */
struct DialogScript
{
    std::shared_ptr<PresetBar::Dialogs> dialogs = PresetBar::createFrameworkDialogs();
    juce::Component owner;

    juce::String shownTitle, shownText, answeredText;
    int nameResult = -1, questionResult = -1;
    bool finished = false;

    void start()
    {
        dialogs->askForText (owner, "Save preset", "Name for this preset:", "Lush Chorus", "Save", "Cancel",
                             [this] (int result, const juce::String& text) {
                                 nameResult = result;
                                 answeredText = text;
                                 askQuestion();
                             });

        if (auto* window = shownAlertWindow())
        {
            shownTitle = window->getName();
            if (auto* field = window->getTextEditor ("name"))
            {
                shownText = field->getText();
                field->setText ("My Lush Chorus");
            }
            window->triggerButtonClick ("Save");
        }
    }

    void askQuestion()
    {
        dialogs->askQuestion (owner, "Replace preset", "\"My Lush Chorus\" already exists. Replace it?", "Replace", "Cancel",
                              [this] (int result) {
                                  questionResult = result;
                                  finished = true;
                              });

        if (auto* window = shownAlertWindow())
            window->triggerButtonClick ("Replace");
    }

};

TEST (FrameworkDialogs, TheNameBoxAndTheQuestionAnswerThroughTheFrameworksWindows)
{
    // The windows need a display: this runs only on the private one of tests/run-with-display.
    if (juce::SystemStats::getEnvironmentVariable ("THORNWADE_PRIVATE_DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "runs under tests/run-with-display";

    DialogScript script;
    script.start();

    // The framework drops every message posted after its dispatch loop was told to stop, so the
    // loop is run step by step here; the time limit only guards against a script that never ends.
    EXPECT_TRUE (presetbar_testing::settleUntil ([&] { return script.finished; }, 20000));
    EXPECT_EQ (script.shownTitle, "Save preset");
    EXPECT_EQ (script.shownText, "Lush Chorus");
    EXPECT_EQ (script.nameResult, 1);
    EXPECT_EQ (script.answeredText, "My Lush Chorus") << "the text is read before the window goes";
    EXPECT_EQ (script.questionResult, 1) << "the first button confirms";
    EXPECT_EQ (shownAlertWindow(), nullptr);
}

TEST (FrameworkDialogs, TheNameFieldTakesTheFirstKeysTypedIntoTheNameBox)
{
    if (juce::SystemStats::getEnvironmentVariable ("THORNWADE_PRIVATE_DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "runs under tests/run-with-display";

    const auto dialogs = PresetBar::createFrameworkDialogs();
    juce::Component owner;
    juce::String answeredText;
    auto answered = false;

    dialogs->askForText (owner, "Save preset", "Name for this preset:", {}, "Save", "Cancel", [&] (int, const juce::String& text) {
        answeredText = text;
        answered = true;
    });

    // The window appears and the window system hands it the focus; then the user types, each key
    // going to whichever component has the keyboard focus.
    auto* window = shownAlertWindow();
    ASSERT_NE (window, nullptr);
    auto* field = window->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (presetbar_testing::settleUntil ([window] { return window->hasKeyboardFocus (true); }, 10000))
        << "the window system gives the box the focus";
    EXPECT_TRUE (field->hasKeyboardFocus (false)) << "the name field has the keyboard focus as the box opens";

    for (const auto c : juce::String ("Slow Jet"))
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            focused->keyPressed (juce::KeyPress ((int) c, {}, c));

    window->triggerButtonClick ("Save");
    ASSERT_TRUE (presetbar_testing::settleUntil ([&] { return answered; }, 20000));
    EXPECT_EQ (answeredText, "Slow Jet");
    EXPECT_EQ (shownAlertWindow(), nullptr);
}
} // namespace
