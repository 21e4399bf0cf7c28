#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A line of text printed on the faceplate, such as the serial number. Clicks pass through it. */
class PrintedLegend : public juce::Component
{
public:
    PrintedLegend (const juce::String& text, juce::Typeface::Ptr typeface);

    const juce::String& getText() const noexcept { return text; }
    void paint (juce::Graphics&) override;

private:
    juce::String text;
    juce::Typeface::Ptr typeface;
};
