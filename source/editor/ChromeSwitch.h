#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A chrome lever toggle switch of the faceplate (POWER and SYNC), drawn from a filmstrip of
    square frames from lever up (off) to lever down (on). A click toggles it on release; dragging
    the lever along its slot by 4 units or more throws it that way at once. The lever swings to a
    new state in 8 steps of 8 ms; its timer runs only while it swings. */
class ChromeSwitch : public juce::ToggleButton, private juce::Timer
{
public:
    static constexpr int animationPeriodMs = 8;
    static constexpr float leverStep = 0.25f;
    static constexpr int dragThreshold = 4;
    static constexpr float reachAcross = 12.0f;
    static constexpr float reachAlong = 18.0f;
    static constexpr float frameScale = 0.45f;
    static constexpr float focusRingRoom = 8.0f;

    /** slot: the lever's slot in switch-local units; filmstrip: square frames side by side. */
    ChromeSwitch (juce::Rectangle<float> slot, juce::Image filmstrip);
    ~ChromeSwitch() override;

    /** The filmstrip to draw from, which the editor hands over once it is decoded. */
    void setFilmstrip (juce::Image frames);
    const juce::Image& getFilmstrip() const noexcept { return filmstrip; }

    /** Puts the lever straight at the present state, without a swing. */
    void snapLeverToState();

    /** The drawn lever position: -1 off (up or left), +1 on (down or right). */
    float getLever() const noexcept { return lever; }

    /** Whether the lever is on its way to the state, its animation timer running. */
    bool isSwinging() const noexcept { return isTimerRunning(); }

    /** The filmstrip frame the lever position shows. */
    int currentFrame() const;

    /** The words printed at the lever's two positions, which a screen reader hears as the switch's
        value, and whether down is the position that reads as on (checked). */
    void setSpokenPositions (juce::String upWord, juce::String downWord, bool onWhenDown);

    /** What a screen reader hears as the value: the word printed where the lever stands. */
    juce::String spokenPosition() const { return getToggleState() ? downWord : upWord; }
    bool readsAsOn() const noexcept { return getToggleState() == onWhenDown; }

    /** Whether the focus mark shows: the switch has the keyboard focus, brought by the Tab key. */
    bool showsFocusMark() const { return showFocusRing && hasKeyboardFocus (false); }

    const juce::Rectangle<float>& getSlot() const noexcept { return slot; }
    bool isVertical() const noexcept { return slot.getWidth() <= slot.getHeight(); }

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    /** Return switches it, and Space as well once the Tab key brought the focus. */
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** One animation step: the lever moves a quarter of its travel towards the state. */
    void timerCallback() override;

protected:
    /** The toggle state changed (or the mouse state): a lever away from the state swings. */
    void buttonStateChanged() override;

private:
    float stateTarget() const noexcept { return getToggleState() ? 1.0f : -1.0f; }

    juce::Rectangle<float> slot;
    juce::Image filmstrip;
    float lever = -1.0f;
    bool dragged = false;
    bool showFocusRing = false;
    juce::String upWord { "Off" };
    juce::String downWord { "On" };
    bool onWhenDown = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromeSwitch)
};
