#pragma once

#include "core/PluginProcessor.h"

#include <cstdlib>

/** One processor for the whole fuzzing run, with its per-user files in a throw-away home folder. */
inline ThornwadeEffectsAudioProcessor& startFuzzEnvironment (juce::File& home)
{
    home = juce::File::createTempFile ("thornwade-fuzz-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    static juce::ScopedJuceInitialiser_GUI* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static ThornwadeEffectsAudioProcessor* processor = new ThornwadeEffectsAudioProcessor();

    // Registered after the framework's own statics exist, so this runs before they go away.
    std::atexit ([] {
        delete processor;
        delete juceRuntime;
    });

    return *processor;
}
