#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look-and-feel: the framework's dark scheme with the faceplate typeface and amber
    accents for the knobs' value pop-up and the tooltips. */
class FaceplateLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit FaceplateLookAndFeel (juce::Typeface::Ptr faceplateTypeface);

    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    juce::Typeface::Ptr getFaceplateTypeface() const noexcept { return typeface; }

private:
    juce::Typeface::Ptr typeface;
};
