#pragma once

#include "core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace thornwade::snapshot
{
/** What to render: window size, a preset, mode, and parameter values in real units (applied in
    that order), the preset bar's modified mark, and whether the help panel is open. */
struct SnapshotRequest
{
    int sizePercent = 100;
    std::optional<juce::String> preset;
    std::optional<int> mode;
    std::vector<std::pair<juce::String, float>> values;
    bool modified = false;
    bool helpPanelOpen = false;
};

/** Reads "id=value" pairs separated by commas, blanks or new lines, as a preset lists them; a
    value is a number in real units inside the parameter's range, or a choice's label. Returns an
    error text worded as the renderer's, or an empty text when every pair was understood. */
juce::String parseParameterState (const juce::String& text, std::vector<std::pair<juce::String, float>>& values);

/** Index of a mode name ("Chorus") or number ("2"), or nothing. */
std::optional<int> parseMode (const juce::String& text);

/** Applies the request to a processor, opens its editor at the size, and paints the whole
    window into an image. A factory preset's name applies that preset; any other name is only
    shown as the current preset. Returns an invalid image with an error text when a value is unknown. */
juce::Image renderEditor (ThornwadeEffectsAudioProcessor&, const SnapshotRequest&, juce::String& error);
} // namespace thornwade::snapshot
