#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What the plug-in made of one input under one parameter setting. */
struct ReferenceTake
{
    juce::String name;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
};

/** A file of takes that one build of the plug-in (Linux) writes and another (Windows) reads to
    compare its own output with. Integers and samples are stored little-endian, so the file reads
    the same on every platform. */
namespace AudioReference
{
    bool write (const juce::File& file, const std::vector<ReferenceTake>& takes);

    /** The takes in the file; empty when the file is missing or not a reference file. */
    std::vector<ReferenceTake> read (const juce::File& file);
} // namespace AudioReference
