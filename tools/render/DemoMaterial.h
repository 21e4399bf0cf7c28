#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace thornwade::render
{
/** A named stretch of the demo material, in seconds. */
struct DemoSection
{
    const char* name;
    double start, end;
};

/** Tempo of the demo material; the renders play the transport at it, so tempo-synced presets
    lock to the drums. */
inline constexpr double demoTempo = 120.0;
inline constexpr double demoSampleRate = 48000.0;

/** The three parts of the material: electric-piano chords, a picked single-note line and a drum
    loop, then a short silence that lets the effects ring out. */
const std::vector<DemoSection>& demoSections();

/** Length of the whole material, in seconds. */
double demoLength();

/** Synthesises the stereo demo material at `sampleRate`, the same every time. */
juce::AudioBuffer<float> synthesiseDemoMaterial (double sampleRate);
} // namespace thornwade::render
