// Feeds arbitrary text to the preset file loader, as a damaged or foreign preset file would.
#include "core/PluginProcessor.h"

#include <cstdlib>

namespace
{
ThornwadeEffectsAudioProcessor* processor = nullptr;
juce::File presetFile;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = juce::File::createTempFile ("thornwade-fuzz-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    presetFile = home.getChildFile ("input.thornwade-preset");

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
    presetFile.replaceWithData (data, size);
    processor->getPresetStore().loadPresetFile (presetFile);
    return 0;
}
