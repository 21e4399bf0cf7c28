#pragma once

#include "FaceplateDescription.h"

#include <vector>

namespace thornwade::artwork
{
/** One printed element as a filled outline in design units. */
struct PrintedItem
{
    juce::Path outline;
    juce::Colour colour;

    juce::Rectangle<float> bounds() const { return outline.getBounds(); }
};

/** A knob legend as it is printed: title, scale marks (the clickable labels) and tick lines. */
struct PrintedLegend
{
    const Legend* legend = nullptr;
    PrintedItem title;
    std::vector<PrintedItem> marks;
    std::vector<PrintedItem> ticks;
    std::vector<juce::Rectangle<float>> labelRects;
};

struct PrintedKnob
{
    const KnobDescription* knob = nullptr;
    std::vector<PrintedLegend> legends; // 0 = base, n = alternate n
    std::vector<juce::Rectangle<float>> patches;
};

/** The faceplate's print, placed: what every image draws and the layout document describes. */
struct PrintedFaceplate
{
    std::vector<PrintedKnob> knobs;
    std::vector<PrintedItem> fixedPrint;
    std::vector<juce::Rectangle<float>> sectionTitleRects;

    /** Places every legend of the description, with mark angles taken from the parameter ranges. */
    static PrintedFaceplate place (const FaceplateDescription&, juce::Typeface::Ptr typeface);

    /** Problems a reader of the faceplate would see: overlapping marks, patches that reach other knobs. */
    juce::StringArray findCollisions() const;
};

/** Outline of a text at a font height and extra kerning, with its ink centred on a point. */
juce::Path textOutline (juce::Typeface::Ptr, const juce::String& text, float height, float kerning, juce::Point<float> inkCentre);

/** Font height at which capitals stand the given number of units tall. */
float fontHeightForCapitals (juce::Typeface::Ptr, float capitalHeight);

/** Rounds a rectangle to the hundredths the layout document is written with. */
juce::Rectangle<float> roundedToHundredths (juce::Rectangle<float>);
} // namespace thornwade::artwork
