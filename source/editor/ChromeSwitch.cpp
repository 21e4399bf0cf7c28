/*
 * Mouse, keyboard and screen reader input all act by changing the button's toggle state, which the
 * lever then follows. The change arrives in buttonStateChanged, which starts the timer; each tick
 * moves the lever value closer to the target read from that state, and painting turns the value
 * into a filmstrip frame. The spoken word and the checked flag come straight from the toggle
 * state, so they do not wait for the swing.
 */
#include "editor/ChromeSwitch.h"

#include "editor/FaceplateLookAndFeel.h"

#include <cmath>

namespace
{
/** The switch as a screen reader knows it: a toggle whose value is the word printed where the lever
    stands, checked while it reads as on, toggled by the reader's press or toggle action. */
class ChromeSwitchAccessibility : public juce::AccessibilityHandler
{
public:
    explicit ChromeSwitchAccessibility (ChromeSwitch& s)
        : juce::AccessibilityHandler (s, juce::AccessibilityRole::toggleButton, actionsFor (s),
                                      Interfaces { std::make_unique<Position> (s) }),
          leverSwitch (s)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        // Checked can be the reverse of the toggle state: with onWhenDown false, a lever standing
        // up (toggle state false) is reported as checked.
        return leverSwitch.readsAsOn() ? state.withChecked() : state;
    }

private:
    struct Position : juce::AccessibilityTextValueInterface
    {
        explicit Position (ChromeSwitch& s) : leverSwitch (s) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return leverSwitch.spokenPosition(); }
        void setValueAsString (const juce::String&) override {}

        ChromeSwitch& leverSwitch;
    };

    static juce::AccessibilityActions actionsFor (ChromeSwitch& s)
    {
        auto flip = [&s] { s.setToggleState (! s.getToggleState(), juce::sendNotificationSync); };
        return juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, flip).addAction (juce::AccessibilityActionType::toggle, flip);
    }

    ChromeSwitch& leverSwitch;
};
} // namespace

ChromeSwitch::ChromeSwitch (juce::Rectangle<float> leverSlot, juce::Image frames)
    : slot (leverSlot), filmstrip (std::move (frames))
{
}

ChromeSwitch::~ChromeSwitch()
{
    stopTimer();
}

void ChromeSwitch::setFilmstrip (juce::Image frames)
{
    filmstrip = std::move (frames);
    repaint();
}

void ChromeSwitch::snapLeverToState()
{
    lever = stateTarget();
    stopTimer();
    repaint();
}

// Hover and press changes arrive here too, hence the comparison with the target. A flip in
// mid-swing needs no restart, because the running timer reads the target afresh at each tick.
void ChromeSwitch::buttonStateChanged()
{
    // An idle switch costs the message thread nothing: the timer runs for a swing only.
    if (lever != stateTarget() && ! isTimerRunning())
        startTimer (animationPeriodMs);
}

bool ChromeSwitch::hitTest (int x, int y)
{
    // A vertical slot of 20 by 40 units gains 12 on each side and 18 at each end, a target of 44
    // by 76.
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
    // Measured from the press point, not the last event: a rounded +4 throws the lever on, -4 off,
    // and anything between changes nothing.
    const auto movement = isVertical() ? e.position.y - e.mouseDownPosition.y : e.position.x - e.mouseDownPosition.x;
    const auto d = juce::roundToInt (movement);

    if (std::abs (d) < dragThreshold)
        return;

    // Stays set even if the pointer returns to where it started, so the release after a throw does
    // not toggle the switch back.
    dragged = true;

    if (getToggleState() != (d > 0))
        setToggleState (d > 0, juce::sendNotificationSync);
}

// The base class's mouse handlers are not called from these overrides; its own click handling
// would toggle the state a second time.
void ChromeSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (! dragged && hitTest (juce::roundToInt (e.position.x), juce::roundToInt (e.position.y)))
        setToggleState (! getToggleState(), juce::sendNotificationSync);

    dragged = false;
}

void ChromeSwitch::timerCallback()
{
    const auto target = stateTarget();

    if (lever != target)
    {
        // Clamping makes the lever land exactly on the target, which the equality test that stops
        // the timer depends on.
        lever = target > lever ? std::min (target, lever + leverStep) : std::max (target, lever - leverStep);
        repaint();
    }

    if (lever == target)
        stopTimer();
}

void ChromeSwitch::setSpokenPositions (juce::String up, juce::String down, bool downReadsOn)
{
    upWord = std::move (up);
    downWord = std::move (down);
    onWhenDown = downReadsOn;
}

void ChromeSwitch::focusGained (FocusChangeType cause)
{
    showFocusRing = cause == focusChangedByTabKey;
    juce::ToggleButton::focusGained (cause);
}

void ChromeSwitch::focusLost (FocusChangeType cause)
{
    showFocusRing = false;
    juce::ToggleButton::focusLost (cause);
}

bool ChromeSwitch::keyPressed (const juce::KeyPress& key)
{
    // Space only once the keyboard brought the focus: after a click it stays the host's (its transport).
    if (key.isKeyCode (juce::KeyPress::spaceKey) && ! key.getModifiers().isAnyModifierKeyDown() && isEnabled() && showsFocusMark())
    {
        // The click is posted as a message, so the state changes only after this returns.
        triggerClick();
        return true;
    }

    return juce::ToggleButton::keyPressed (key);
}

std::unique_ptr<juce::AccessibilityHandler> ChromeSwitch::createAccessibilityHandler()
{
    return std::make_unique<ChromeSwitchAccessibility> (*this);
}

int ChromeSwitch::currentFrame() const
{
    if (! filmstrip.isValid())
        return 0;

    // Frames are square, so width over height counts them. With 9 frames the last is 8: lever -1
    // gives frame 0, 0 gives 4 and +1 gives 8, one frame per step.
    const auto lastFrame = std::max (1, filmstrip.getWidth() / filmstrip.getHeight()) - 1;
    return juce::jlimit (0, lastFrame, juce::roundToInt ((lever + 1.0f) * 0.5f * (float) lastFrame));
}

void ChromeSwitch::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (filmstrip.isValid())
    {
        const auto side = filmstrip.getHeight();
        const auto frame = filmstrip.getClippedImage ({ currentFrame() * side, 0, side, side });
        const auto drawnSide = (float) side * frameScale;
        const auto centre = slot.getCentre();

        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (shouldDrawButtonAsDown ? 0.92f : 1.0f);
        // Scaling comes first, so the shift by half the drawn side centres the frame on the slot.
        g.drawImageTransformed (frame, juce::AffineTransform::scale (frameScale)
                                           .translated (centre.x - drawnSide * 0.5f, centre.y - drawnSide * 0.5f));
    }

    // The focus mark rings the switch's chrome bezel.
    if (showsFocusMark())
    {
        g.setOpacity (1.0f);
        g.setColour (juce::Colour (FaceplateLookAndFeel::focusMarkColour));
        g.drawRoundedRectangle (slot.expanded (focusRingRoom), 10.0f, 2.0f);
    }
}
