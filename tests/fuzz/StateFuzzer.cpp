// Feeds arbitrary bytes to the plug-in's state restore, as a damaged host project would.
#include "core/PluginProcessor.h"

#include <cstdlib>

namespace
{
ThornwadeEffectsAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = juce::File::createTempFile ("thornwade-fuzz-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    static juce::ScopedJuceInitialiser_GUI* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    processor = new ThornwadeEffectsAudioProcessor();

    // Registered after the framework's own statics exist, so this runs before they go away.
    std::atexit ([] {
        delete processor;
        delete juceRuntime;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, (int) size);

    juce::MemoryBlock written;
    processor->getStateInformation (written);
    return 0;
}
