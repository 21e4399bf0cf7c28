#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The effect-in push button: a square chrome bezel around a dark blue face whose lamp glows
    while the button is on, as brightly as the editor's lamp level says. The component reaches
    beyond the drawn button to leave room for the glow; clicks count up to 3 units around the body. */
class InButton : public juce::ToggleButton
{
public:
    static constexpr float clickReach = 3.0f;
    static constexpr float focusRingRoom = 6.0f;

    /** body: the drawn button in button-local units. */
    explicit InButton (juce::Rectangle<float> body);

    /** How lit the lamp is while the button is on, 0 to 1. */
    void setLampLevel (float level);
    float getLampLevel() const noexcept { return lampLevel; }

    /** The lamp as drawn: the lamp level while on, dark while off. */
    float drawnLamp() const noexcept { return getToggleState() ? lampLevel : 0.0f; }

    const juce::Rectangle<float>& getBody() const noexcept { return body; }

    /** Whether the focus mark shows: the button has the keyboard focus, brought by the Tab key. */
    bool showsFocusMark() const { return showFocusRing && hasKeyboardFocus (false); }

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    /** Return switches it, and Space as well once the Tab key brought the focus. */
    bool keyPressed (const juce::KeyPress&) override;

private:
    juce::Rectangle<float> body;
    float lampLevel = 1.0f;
    bool showFocusRing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InButton)
};
