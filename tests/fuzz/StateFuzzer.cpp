// Feeds arbitrary bytes to the plug-in's state restore, as a damaged host project would.
#include "FuzzEnvironment.h"

namespace
{
ThornwadeEffectsAudioProcessor* processor = nullptr;
}

// The fuzzing engine's entry points, which it finds by these names.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::File home;
    processor = &startFuzzEnvironment (home);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, (int) size);

    juce::MemoryBlock written;
    processor->getStateInformation (written);
    return 0;
}
