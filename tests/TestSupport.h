#pragma once

#include "core/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

namespace testing_support
{
inline juce::RangedAudioParameter& parameter (ThornwadeEffectsAudioProcessor& processor, const char* identifier)
{
    auto* p = processor.getParameterTree().getParameter (identifier);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + identifier);
    return *p;
}

/** Sets a parameter in real units the way a host gesture does. */
inline void setParameter (ThornwadeEffectsAudioProcessor& processor, const char* identifier, float realValue)
{
    auto& p = parameter (processor, identifier);
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    p.endChangeGesture();
}

inline float parameterValue (ThornwadeEffectsAudioProcessor& processor, const char* identifier)
{
    auto& p = parameter (processor, identifier);
    return p.convertFrom0to1 (p.getValue());
}

/** Gives the processor equal mono or stereo input and output buses, as a host would. */
inline bool setChannelLayout (juce::AudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

/** Processes a buffer as one host block. */
inline void processBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

/** A deterministic test signal: a sine plus a little noise, different on each channel. */
inline juce::AudioBuffer<float> makeSignal (int channels, int samples, double sampleRate, float level = 0.5f, int seed = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * i / sampleRate)
                                         + 0.05f * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

/** Processes a long buffer in host blocks of the given sizes, cycling through them. */
inline void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, const std::vector<int>& blockSizes)
{
    int start = 0;
    size_t next = 0;

    while (start < buffer.getNumSamples())
    {
        const auto length = std::min (blockSizes[next++ % blockSizes.size()], buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processBlock (processor, view);
        start += length;
    }
}
} // namespace testing_support
