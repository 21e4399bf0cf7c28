#include "editor/ChromeSwitch.h"

#include <cmath>

ChromeSwitch::ChromeSwitch (juce::Rectangle<float> leverSlot, juce::Image frames)
    : slot (leverSlot), filmstrip (std::move (frames))
{
    startTimer (animationPeriodMs);
}

ChromeSwitch::~ChromeSwitch()
{
    stopTimer();
}

void ChromeSwitch::snapLeverToState()
{
    lever = stateTarget();
    repaint();
}

bool ChromeSwitch::hitTest (int x, int y)
{
    const auto across = isVertical() ? reachAcross : reachAlong;
    const auto along = isVertical() ? reachAlong : reachAcross;
    return slot.expanded (across, along).contains ((float) x, (float) y);
}

void ChromeSwitch::mouseDown (const juce::MouseEvent&)
{
    // The lever answers to the release or to a throw, never to the press itself.
    dragged = false;
}

void ChromeSwitch::mouseDrag (const juce::MouseEvent& e)
{
    const auto movement = isVertical() ? e.position.y - e.mouseDownPosition.y : e.position.x - e.mouseDownPosition.x;
    const auto d = juce::roundToInt (movement);

    if (std::abs (d) < dragThreshold)
        return;

    dragged = true;

    if (getToggleState() != (d > 0))
        setToggleState (d > 0, juce::sendNotificationSync);
}

void ChromeSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (! dragged && hitTest (juce::roundToInt (e.position.x), juce::roundToInt (e.position.y)))
        setToggleState (! getToggleState(), juce::sendNotificationSync);

    dragged = false;
}

void ChromeSwitch::timerCallback()
{
    const auto target = stateTarget();

    if (lever == target)
        return;

    lever = target > lever ? std::min (target, lever + leverStep) : std::max (target, lever - leverStep);
    repaint();
}

int ChromeSwitch::currentFrame() const
{
    if (! filmstrip.isValid())
        return 0;

    const auto lastFrame = std::max (1, filmstrip.getWidth() / filmstrip.getHeight()) - 1;
    return juce::jlimit (0, lastFrame, juce::roundToInt ((lever + 1.0f) * 0.5f * (float) lastFrame));
}

void ChromeSwitch::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (! filmstrip.isValid())
        return;

    const auto side = filmstrip.getHeight();
    const auto frame = filmstrip.getClippedImage ({ currentFrame() * side, 0, side, side });
    const auto drawnSide = (float) side * frameScale;
    const auto centre = slot.getCentre();

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (shouldDrawButtonAsDown ? 0.92f : 1.0f);
    g.drawImageTransformed (frame, juce::AffineTransform::scale (frameScale)
                                       .translated (centre.x - drawnSide * 0.5f, centre.y - drawnSide * 0.5f));
}
