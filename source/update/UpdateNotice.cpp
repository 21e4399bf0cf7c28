#include "update/UpdateNotice.h"

namespace thornwade::update
{
namespace
{
const juce::Colour faceplateAmber { 0xffe8a83f };
}

UpdateNotice::UpdateNotice (UpdateCheck* updateCheck, juce::Typeface::Ptr faceplateTypeface)
    : check (updateCheck), typeface (std::move (faceplateTypeface))
{
    setInterceptsMouseClicks (true, false);
    startUpdateCheck();
}

UpdateNotice::~UpdateNotice()
{
    stopTimer();
}

void UpdateNotice::startUpdateCheck()
{
    if (check == nullptr)
        return;

    check->startOnce();
    startTimer (1000);

    // An answer already in (a fresh cache, the check turned off) shows at once, and no timer waits.
    timerCallback();
}

void UpdateNotice::timerCallback()
{
    // Whether the look-up has ended is read first: once it has, the answer read after it is final.
    const auto ended = lookUpEnded();
    const auto available = updateKnown();

    if (available != shownUpdate)
    {
        shownUpdate = available;
        repaint();
    }

    // Nothing changes any more once the notice shows, or once the look-up has ended without news:
    // an idle faceplate wakes nobody.
    if (shownUpdate || ended)
        stopTimer();
}

bool UpdateNotice::lookUpEnded() const
{
    return check == nullptr || (check->hasStarted() && ! check->isLookUpRunning());
}

void UpdateNotice::paint (juce::Graphics& g)
{
    if (! updateKnown())
        return;

    auto font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    font.setHeight (12.0f);
    font.setExtraKerningFactor (0.28f);

    const auto colour = isMouseOver() ? faceplateAmber.brighter (0.25f) : faceplateAmber;
    g.setColour (colour);
    g.setFont (font);
    g.drawText ("UPDATE AVAILABLE", juce::Rectangle<int> (0, 0, getWidth(), 20), juce::Justification::centredLeft, false);
}

bool UpdateNotice::hitTest (int, int)
{
    return updateKnown();
}

void UpdateNotice::mouseUp (const juce::MouseEvent& event)
{
    // updateKnown() is false for a null check, so it must come before the dereference below.
    if (! event.mouseWasDraggedSinceMouseDown() && updateKnown() && openInBrowser)
        openInBrowser (check->getDownloadPageUrl());
}

void UpdateNotice::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void UpdateNotice::mouseExit (const juce::MouseEvent&)
{
    repaint();
}
} // namespace thornwade::update
