/*
 * Sets the colours of the knobs' value bubble, the tooltip text and the preset bar's focus mark,
 * and draws the bubble's text in the typeface given at construction.
 */
#include "editor/FaceplateLookAndFeel.h"

#include "presets/PresetBar.h"

FaceplateLookAndFeel::FaceplateLookAndFeel (juce::Typeface::Ptr faceplateTypeface)
    : typeface (std::move (faceplateTypeface))
{
    // The base class has filled its colour table by now, so these entries replace its defaults.
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xf01c262e));
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xffeba73a));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffffd48a));
    setColour (thornwade::presets::PresetBar::focusMarkColourId, juce::Colour (focusMarkColour));
}

juce::Font FaceplateLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return juce::Font (typeface).withHeight (15.0f);
}

int FaceplateLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    return juce::BubbleComponent::above;
}
