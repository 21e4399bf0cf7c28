#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look-and-feel: the framework's dark scheme with the faceplate typeface and amber
    accents for the knobs' value pop-up, the tooltips and the focus marks. */
class FaceplateLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The focus mark's colour: the ring or frame drawn around whatever the Tab key brought the
        keyboard focus to, on the faceplate and in the preset bar. */
    static constexpr juce::uint32 focusMarkColour = 0xffffc65a;

    explicit FaceplateLookAndFeel (juce::Typeface::Ptr faceplateTypeface);

    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    juce::Typeface::Ptr getFaceplateTypeface() const noexcept { return typeface; }

private:
    juce::Typeface::Ptr typeface;
};
