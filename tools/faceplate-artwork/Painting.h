#pragma once

#include "PrintedFaceplate.h"

namespace thornwade::artwork
{
/** Which legend each knob shows in one rendering of the faceplate: 0 = base, n = alternate n. */
struct LegendChoice
{
    int legend = 0;
    bool lit = false;
};

/** The bare faceplate at asset resolution: textured metal, bevels, dividers, knob wells and screws. */
juce::Image paintGround (const FaceplateDescription&);

/** The ground with the fixed print and every knob's chosen legend (lit marks glow when asked). */
juce::Image paintFaceplate (const juce::Image& ground, const FaceplateDescription&, const PrintedFaceplate&, LegendChoice);

/** A transparent image that holds the pixels of source only in the given areas (in design units). */
juce::Image keepAreas (const juce::Image& source, const std::vector<juce::Rectangle<float>>& areas, float assetScale);

/** Knob cap, pointer at 12 o'clock, shaded the same all round since it turns under a fixed light. */
juce::Image paintCap (juce::Colour face, int size);

/** The fixed highlight laid over every cap's top face. */
juce::Image paintCapLight (int size);

/** Lever switch filmstrip: square frames side by side, frame 0 off, lever swinging through to on. */
juce::Image paintToggleFilmstrip (bool horizontal, int frames, int frameSize);
} // namespace thornwade::artwork
