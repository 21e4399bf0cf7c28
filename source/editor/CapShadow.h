#pragma once

#include <juce_graphics/juce_graphics.h>

// The knob cap's radius in faceplate units.
inline constexpr float capRadius = 37.0f;

/** The two soft shadows a knob cap of `scale` times its faceplate size throws on the panel around
    `centre`: the faceplate's knobs and the installer's picture draw them alike. */
void paintCapShadows (juce::Graphics& g, juce::Point<float> centre, float scale);
