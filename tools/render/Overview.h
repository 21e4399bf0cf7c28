#pragma once

#include "DemoMaterial.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace thornwade::render
{
/** One row of the overview: a label block and the audio it shows. */
struct OverviewRow
{
    juce::String index;        ///< "00".."14", or a dash for the dry row
    juce::String mode;         ///< the mode in capitals, or "INPUT"
    juce::String name;         ///< the preset's name
    juce::String description;  ///< what the preset sets, shortened to fit
    juce::AudioBuffer<float> audio;
};

/** Power spectrum columns of a stereo (or mono) signal: `columns` frames evenly spread over the
    audio, each with `rows` values in dB (full-scale sine = 0 dB) on a logarithmic frequency axis
    from `lowestHz` (last value) to `highestHz` (first value). */
std::vector<float> spectrogram (const juce::AudioBuffer<float>& audio, double sampleRate, int columns, int rows,
                                double lowestHz, double highestHz);

/** RMS level in dBFS of `columns` consecutive stretches of the audio (both channels together). */
std::vector<float> levelEnvelope (const juce::AudioBuffer<float>& audio, int columns);

/** Draws the demo overview: a header, then one row per entry with its name, the spectrogram of
    its audio and its level envelope over the dry level, on the material's time axis. The first
    row is taken as the dry signal. */
juce::Image drawOverview (const std::vector<OverviewRow>& rows, double sampleRate);

/** The settings of a factory preset in words ("Rate 0.9 Hz · Depth 55%"), leaving out the mode. */
juce::String describePresetValues (const std::vector<std::pair<juce::String, float>>& values);
} // namespace thornwade::render
