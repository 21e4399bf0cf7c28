#include "presets/PresetBar.h"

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
struct DialogScript : private juce::Timer
{
    std::shared_ptr<PresetBar::Dialogs> dialogs = PresetBar::createFrameworkDialogs();
    juce::Component owner;

    juce::String shownTitle, shownText, answeredText;
    int nameResult = -1, questionResult = -1;
    bool timedOut = false;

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

        // Only a guard against a script that never finishes; nothing is measured.
        startTimer (20000);
    }

    void askQuestion()
    {
        dialogs->askQuestion (owner, "Replace preset", "\"My Lush Chorus\" already exists. Replace it?", "Replace", "Cancel",
                              [this] (int result) {
                                  questionResult = result;
                                  finish();
                              });

        if (auto* window = shownAlertWindow())
            window->triggerButtonClick ("Replace");
    }

    void finish()
    {
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void timerCallback() override
    {
        timedOut = true;
        finish();
    }
};

TEST (FrameworkDialogs, TheNameBoxAndTheQuestionAnswerThroughTheFrameworksWindows)
{
    // The windows need a display: this runs only on the private one of tests/run-with-display.
    if (juce::SystemStats::getEnvironmentVariable ("THORNWADE_PRIVATE_DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "runs under tests/run-with-display";

    DialogScript script;
    script.start();
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_FALSE (script.timedOut);
    EXPECT_EQ (script.shownTitle, "Save preset");
    EXPECT_EQ (script.shownText, "Lush Chorus");
    EXPECT_EQ (script.nameResult, 1);
    EXPECT_EQ (script.answeredText, "My Lush Chorus") << "the text is read before the window goes";
    EXPECT_EQ (script.questionResult, 1) << "the first button confirms";
    EXPECT_EQ (shownAlertWindow(), nullptr);
}
} // namespace
