// Feeds arbitrary text to the preset file loader, as a damaged or foreign preset file would.
#include "FuzzEnvironment.h"

namespace
{
ThornwadeEffectsAudioProcessor* processor = nullptr;
juce::File presetFile;
} // namespace

// The fuzzing engine's entry points, which it finds by these names.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::File home;
    processor = &startFuzzEnvironment (home);
    presetFile = home.getChildFile ("input.thornwade-preset");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    presetFile.replaceWithData (data, size);
    processor->getPresetStore().loadPresetFile (presetFile);
    return 0;
}
