#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace thornwade::render
{
/** The file name of a demo render: "dry.wav", or the preset's number and name ("04-lush-chorus.wav"). */
juce::String demoFileName (int presetIndex, const juce::String& presetName);

/** Synthesises the demo material, renders it dry and through every factory preset into `folder`
    (created when missing) as 32-bit float WAV files, and draws `folder`/overview.png. Each written
    file is reported to `written`. Returns an error text, empty on success. */
juce::String runDemo (const juce::File& folder, const std::function<void (const juce::File&)>& written = {});
} // namespace thornwade::render
