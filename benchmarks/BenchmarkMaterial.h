/*
 * Synthesises a repeatable stereo test signal in memory, so that separate benchmark runs process
 * identical samples.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace thornwade::benchmarks
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;

/** Noise plus three tones per channel at about -6 dBFS peak, different on each channel. */
inline juce::AudioBuffer<float> noisePlusTones (int seconds)
{
    const auto length = (int) sampleRate * seconds;
    juce::AudioBuffer<float> material (numChannels, length);
    // The fixed seed repeats the noise on each call; one generator serves both channels in turn,
    // so their noise differs.
    juce::Random random (20240611);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = material.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            // Channel 0 gets 110, 660 and 3300 Hz, channel 1 gets 165, 660 and 3100 Hz; amplitudes
            // total 0.38, or 0.48 with noise.
            const auto tones = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * ch) * t)
                             + 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t)
                             + 0.06 * std::sin (2.0 * juce::MathConstants<double>::pi * (3300.0 - 200.0 * ch) * t);
            samples[i] = (float) tones + 0.1f * (random.nextFloat() * 2.0f - 1.0f);
        }
    }

    return material;
}
} // namespace thornwade::benchmarks
