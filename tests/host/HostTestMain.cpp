/*
 * Runs the hosted plug-in tests as one program. Google Test takes its own options out of the
 * command line first; the remaining ones fill static members of PluginUnderTest, which the tests
 * read. A run without a bundle path ends with exit code 2 before a test starts, and otherwise the
 * offline guard turns the test result into the exit code.
 */
#include "PluginUnderTest.h"

#include "../OfflineGuard.h"

#include <gtest/gtest.h>

juce::String PluginUnderTest::bundlePath;
juce::String PluginUnderTest::audioReferenceToWrite;
juce::String PluginUnderTest::audioReferenceToCompare;
juce::String PluginUnderTest::editorSnapshotToWrite;
juce::String PluginUnderTest::editorSnapshotToCompare;
juce::String PluginUnderTest::goldenAudioFolder;
float PluginUnderTest::goldenAudioTolerance = 1.0e-6f;
juce::String PluginUnderTest::goldenAudioToRegenerate;

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        // Cut at the first "=", so a path may hold more of them: "--plugin=/a=b" gives "/a=b". An
        // argument that matches no prefix below is passed over.
        const auto value = argument.fromFirstOccurrenceOf ("=", false, false);

        if (argument.startsWith ("--plugin="))
            PluginUnderTest::bundlePath = value;
        else if (argument.startsWith ("--write-audio-reference="))
            PluginUnderTest::audioReferenceToWrite = value;
        else if (argument.startsWith ("--compare-audio-reference="))
            PluginUnderTest::audioReferenceToCompare = value;
        else if (argument.startsWith ("--write-editor-snapshot="))
            PluginUnderTest::editorSnapshotToWrite = value;
        else if (argument.startsWith ("--compare-editor-snapshot="))
            PluginUnderTest::editorSnapshotToCompare = value;
        else if (argument.startsWith ("--golden-audio="))
            PluginUnderTest::goldenAudioFolder = value;
        else if (argument.startsWith ("--golden-audio-tolerance="))
            PluginUnderTest::goldenAudioTolerance = value.getFloatValue();
        else if (argument.startsWith ("--regenerate-golden-audio="))
            PluginUnderTest::goldenAudioToRegenerate = value;
    }

    if (PluginUnderTest::bundlePath.isEmpty())
    {
        std::fprintf (stderr,
                      "usage: %s --plugin=PATH [--write-audio-reference=FILE | --compare-audio-reference=FILE]\n"
                      "       [--write-editor-snapshot=PNG] [--compare-editor-snapshot=PNG]\n"
                      "       [--golden-audio=FOLDER [--golden-audio-tolerance=X] | --regenerate-golden-audio=FOLDER]\n"
                      "       [gtest options]\n",
                      argv[0]);
        return 2;
    }

    const testing_support::OfflineGuard offline;
    int result = 0;
    {
        // The inner scope shuts JUCE down before the guard's check, so whatever happens during
        // that shutdown still falls within the guard's span.
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return offline.check (result);
}
