#pragma once

#include "update/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace thornwade::update
{
/**
    The UPDATE AVAILABLE line on the faceplate. Opening it starts the process's update check
    once; it stays empty and lets clicks through until a newer version is known, and a click
    then opens the product's download page. It asks the check once a second until the answer is
    in.
*/
class UpdateNotice : public juce::Component, private juce::Timer
{
public:
    UpdateNotice (UpdateCheck* check, juce::Typeface::Ptr typeface);
    ~UpdateNotice() override;

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    bool isShowingUpdate() const noexcept { return shownUpdate; }

    /** Whether the notice still waits for the check's answer, its timer running. */
    bool isWaitingForTheCheck() const noexcept { return isTimerRunning(); }

    /** Place of the notice on the faceplate, in design units. */
    static constexpr int designX = 74, designY = 115, designWidth = 230, designHeight = 20;

    /** Opens an address in the user's browser; replaceable so tests need none. */
    std::function<void (const juce::URL&)> openInBrowser = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    void timerCallback() override;

private:
    void startUpdateCheck();
    bool updateKnown() const noexcept { return check != nullptr && check->isUpdateAvailable(); }
    bool lookUpEnded() const;

    UpdateCheck* check;
    juce::Typeface::Ptr typeface;
    bool shownUpdate = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
} // namespace thornwade::update
