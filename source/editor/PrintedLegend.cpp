/*
 * Draws one fixed line of amber, widely spaced text, left-aligned and vertically centred in its
 * bounds, in the typeface handed over at construction.
 */
#include "editor/PrintedLegend.h"

PrintedLegend::PrintedLegend (const juce::String& legendText, juce::Typeface::Ptr legendTypeface)
    : text (legendText), typeface (std::move (legendTypeface))
{
    setInterceptsMouseClicks (false, false);
}

void PrintedLegend::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffe8a83f));
    g.setFont (juce::Font (typeface).withPointHeight (12.0f).withExtraKerningFactor (0.28f));
    g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);
}
