/*
 * Runs the GoogleTest cases with JUCE up, shuts JUCE down, then lets the offline guard settle the
 * exit code.
 */
#include "OfflineGuard.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const testing_support::OfflineGuard offline;

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    return offline.check (result);
}
