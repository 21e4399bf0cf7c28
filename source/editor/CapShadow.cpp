/*
 * Paints two radial gradients under a cap, first a wide faint one set lower and then a tight dark
 * one, with offsets and radii all multiplied by the scale.
 */
#include "editor/CapShadow.h"

void paintCapShadows (juce::Graphics& g, juce::Point<float> centre, float scale)
{
    const auto shadow = [&g] (juce::Point<float> at, float inner, float outer, float alpha) {
        juce::ColourGradient gradient (juce::Colours::black.withAlpha (alpha), at, juce::Colours::transparentBlack,
                                       at.translated (outer, 0.0f), true);
        gradient.addColour (inner / outer, juce::Colours::black.withAlpha (alpha));
        // For the wide shadow the two inner stops fall at 0.8 / 1.6 = 0.5 and 1.16 / 1.6 = 0.725
        // of the outer radius.
        gradient.addColour ((inner + 0.45f * (outer - inner)) / outer, juce::Colours::black.withAlpha (0.35f * alpha));
        g.setGradientFill (gradient);
        g.fillEllipse (juce::Rectangle<float> (2.0f * outer, 2.0f * outer).withCentre (at));
    };

    const auto radius = capRadius * scale;
    shadow (centre.translated (3.5f * scale, 10.0f * scale), 0.8f * radius, 1.6f * radius, 0.5f);
    shadow (centre.translated (0.5f * scale, 2.0f * scale), 0.95f * radius, 1.14f * radius, 0.7f);
}
