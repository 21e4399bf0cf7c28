#include "PluginUnderTest.h"

#include <gtest/gtest.h>

juce::String PluginUnderTest::bundlePath;

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--plugin="))
            PluginUnderTest::bundlePath = juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false);

    if (PluginUnderTest::bundlePath.isEmpty())
    {
        std::fprintf (stderr, "usage: %s --plugin=PATH [gtest options]\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
