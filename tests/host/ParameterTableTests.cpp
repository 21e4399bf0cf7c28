/*
 * Checks what a host sees of the built plug-in's parameters against the table in `expected`:
 * names, step counts, defaults, value texts, typed texts and saved state. Row i of the table is
 * compared with hosted parameter i, so position links the two sides and a reordering on either
 * side fails the tests. The text tests only ask a parameter to convert a value and leave its
 * setting alone. The state tests run a block of silence first, then read the plug-in's own XML.
 */
#include "ExpectedParameters.h"
#include "PluginUnderTest.h"

#include <gtest/gtest.h>

namespace
{
// GoogleTest builds a new fixture for each test, so every test has its own plug-in instance and
// values set in one do not reach the next.
struct HostedParameters : ::testing::Test
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        plugin = PluginUnderTest::load();
        ASSERT_NE (plugin, nullptr) << "could not load " << PluginUnderTest::bundlePath;
        // The host may offer more parameters than the table has rows, but not fewer: the tests
        // index the hosted list by row and dereference the result without another check.
        ASSERT_GE (plugin->getParameters().size(), (int) expected::parameters.size());
    }

    // Finds the parameter by the identifier's row in the table, not by asking the plug-in for its
    // identifier. It relies on the size check in SetUp.
    juce::AudioProcessorParameter& hosted (const juce::String& identifier)
    {
        return *plugin->getParameters()[expected::indexOf (identifier)];
    }

    // Converts with the table's range, not the plug-in's, so a plug-in range that differs shows up
    // as a wrong text in the tests that use this.
    float normalised (const juce::String& identifier, double value)
    {
        return (float) expected::toNormalised (expected::parameter (identifier), value);
    }

    // The block has to run before the state is read, because it carries queued parameter changes
    // to the plug-in. The result is null when the host's state holds no component part, so callers
    // check it before use.
    std::unique_ptr<juce::XmlElement> stateAfterOneBlock()
    {
        PluginUnderTest::settle (*plugin, 2, 512, 1);
        return PluginUnderTest::pluginStateXml (*plugin);
    }
};

TEST_F (HostedParameters, NamesLabelsAndKindsInTheHostsOrder)
{
    for (size_t i = 0; i < expected::parameters.size(); ++i)
    {
        const auto& row = expected::parameters[i];
        const auto& p = *plugin->getParameters()[(int) i];
        SCOPED_TRACE (row.identifier);

        // The 100 here and in the getText calls is the maximum length, large enough that these
        // texts are not cut short.
        EXPECT_EQ (p.getName (100), juce::String (row.name));
        EXPECT_EQ (p.getLabel(), juce::String (row.label));

        // VST3 passes a kind on only as a number of steps: continuous for a float, one step per
        // label for a choice, two for a switch.
        switch (row.kind)
        {
            case expected::Kind::floating:
                EXPECT_FALSE (p.isDiscrete());
                EXPECT_EQ (p.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
                break;
            case expected::Kind::choice:
                EXPECT_TRUE (p.isDiscrete());
                // For a choice, `end` is the last index, not the count: an end of 3 means indices
                // 0 to 3 and so 4 steps.
                EXPECT_EQ (p.getNumSteps(), (int) row.end + 1);
                break;
            case expected::Kind::toggle:
                EXPECT_TRUE (p.isDiscrete());
                EXPECT_EQ (p.getNumSteps(), 2);
                break;
        }
    }
}

TEST_F (HostedParameters, DefaultsAndRangeEndsAsTheHostShowsThem)
{
    for (size_t i = 0; i < expected::parameters.size(); ++i)
    {
        const auto& row = expected::parameters[i];
        const auto& p = *plugin->getParameters()[(int) i];
        SCOPED_TRACE (row.identifier);

        // The hosted default is normalised and the table's is in real units, so the table's is
        // converted first. The tolerance takes up the rounding to float.
        EXPECT_NEAR (p.getDefaultValue(), expected::toNormalised (row, row.defaultValue), 1.0e-6);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 100), juce::String (row.defaultText));
        EXPECT_EQ (p.getText (0.0f, 100), juce::String (row.textAtStart));
        EXPECT_EQ (p.getText (1.0f, 100), juce::String (row.textAtEnd));
    }
}

TEST_F (HostedParameters, EveryChoiceShowsItsLabelsInIndexOrder)
{
    for (const auto& choice : expected::choiceLabels)
    {
        const auto& row = expected::parameter (choice.identifier);
        const auto lastIndex = (int) row.end;
        auto& p = hosted (choice.identifier);

        // Choices sit evenly between 0 and 1: with a last index of 3, index 1 is asked for as
        // 0.333. The row needs an end of at least 1 and one label for each index up to it.
        for (int index = 0; index <= lastIndex; ++index)
            EXPECT_EQ (p.getText ((float) index / (float) lastIndex, 100), juce::String (choice.labels[(size_t) index]))
                << choice.identifier << " " << index;
    }
}

TEST_F (HostedParameters, ValueTextsOfEveryTextStyle)
{
    struct Case
    {
        const char* identifier;
        double value; // real units
        const char* text;
    };

    // Several pairs sit on either side of a change in format: 9.99 has two decimals and 10.0 one,
    // 999.4 snaps to 999 Hz while 1000 turns to kHz, and 19799 still shows as 19.80 kHz while
    // 19800.5 reads Off.
    const Case cases[] {
        // rate
        { "modRate", 9.99, "9.99 Hz" },
        { "modRate", 10.0, "10.0 Hz" },
        { "chorusRate", 0.35, "0.35 Hz" },
        { "filterFreq", 3000.0, "3000.0 Hz" },
        { "filterFreq", 99.5, "99.5 Hz" },
        // crossover, snapped to whole hertz
        { "tremoloCrossover", 999.4, "999 Hz" },
        { "tremoloCrossover", 1000.0, "1.0 kHz" },
        { "rotaryCrossover", 1200.0, "1.2 kHz" },
        { "rotaryCrossover", 456.7, "457 Hz" },
        // high cut and low cut
        { "modHighCut", 19799.0, "19.80 kHz" },
        { "modHighCut", 19800.5, "Off" },
        { "modHighCut", 1500.0, "1.50 kHz" },
        { "modHighCut", 3000.0, "3.00 kHz" },
        { "modLowCut", 20.19, "Off" },
        { "modLowCut", 20.3, "20 Hz" },
        { "modLowCut", 150.0, "150 Hz" },
        { "modLowCut", 50.0, "50 Hz" },
        // LFO shape and tremolo shape
        { "modShape", 50.0, "Sine" },
        { "modShape", 51.0, "51%" },
        { "chorusShape", 25.0, "25%" },
        { "flangerShape", 100.0, "Random" },
        { "tremoloShape", 50.0, "Triangle" },
        { "tremoloShape", 51.0, "51%" },
        // balances
        { "rotaryBalance", -35.0, "35% Drum" },
        { "rotaryBalance", 100.0, "100% Horn" },
        { "rotaryBalance", 0.0, "Centre" },
        { "tremoloBalance", -100.0, "100% Bass" },
        { "tremoloBalance", -40.0, "40% Bass" },
        { "tremoloBalance", 7.0, "7% Treble" },
        // plain: whole numbers for a step of 1, one decimal for a step of 0.1
        { "modDepth", 37.0, "37" },
        { "modFeedback", -65.0, "-65" },
        { "modWidth", 150.0, "150" },
        { "outputGain", -3.5, "-3.5" },
        { "rotaryRamp", 2.5, "2.5" },
        { "filterResonance", 7.3, "7.3" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hosted (c.identifier).getText (normalised (c.identifier, c.value), 100), juce::String (c.text)) << c.identifier << " at " << c.value;
}

TEST_F (HostedParameters, CutRangesPutTheirBreakpointsAtEqualSteps)
{
    struct Case
    {
        const char* identifier;
        float normalised;
        const char* text;
    };

    // The breakpoints lie 0.2 apart, for the low cut 50, 100, 200 and 500 Hz. Between two of them
    // the scale is logarithmic: 0.5 is halfway from 100 to 200 Hz and gives the square root of 100
    // * 200, about 141 Hz, and likewise 6.32 kHz between 5 and 8 kHz.
    const Case cases[] {
        { "modLowCut", 0.2f, "50 Hz" },      { "modLowCut", 0.4f, "100 Hz" },     { "modLowCut", 0.5f, "141 Hz" },
        { "modLowCut", 0.6f, "200 Hz" },     { "modLowCut", 0.8f, "500 Hz" },     { "modHighCut", 0.2f, "3.00 kHz" },
        { "modHighCut", 0.4f, "5.00 kHz" },  { "modHighCut", 0.5f, "6.32 kHz" },  { "modHighCut", 0.6f, "8.00 kHz" },
        { "modHighCut", 0.8f, "12.00 kHz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hosted (c.identifier).getText (c.normalised, 100), juce::String (c.text)) << c.identifier << " at " << c.normalised;
}

TEST_F (HostedParameters, TypedTextsSetTheirValues)
{
    struct Case
    {
        const char* identifier;
        const char* text;
        double value; // real units
    };

    // "Off" stands for the open end of each cut, 20000 for the high cut and 20 for the low cut,
    // whatever its case or surrounding spaces. A k in either case multiplies by 1000, so "0.5K" is
    // 500.
    const Case cases[] {
        { "modHighCut", "off", 20000.0 },  { "modHighCut", "  OFF ", 20000.0 }, { "modHighCut", " Off  ", 20000.0 },
        { "modHighCut", "2.5k", 2500.0 },  { "modHighCut", "1.5 kHz", 1500.0 }, { "modLowCut", "150", 150.0 },
        { "modLowCut", "Off", 20.0 },      { "modLowCut", "0.5K", 500.0 },      { "modRate", "2.5", 2.5 },
        { "outputGain", "-3.5", -3.5 },    { "modDepth", "37", 37.0 },
    };

    for (const auto& c : cases)
    {
        const auto& row = expected::parameter (c.identifier);
        // getValueForText returns a normalised value, which is turned back into real units to
        // compare with the case.
        const auto value = expected::fromNormalised (row, hosted (c.identifier).getValueForText (c.text));
        EXPECT_TRUE (expected::sameStoredValue (value, c.value)) << c.identifier << " from '" << c.text << "': " << value;
    }
}

TEST_F (HostedParameters, TheStateListsEveryIdentifierInTableOrderAtItsDefault)
{
    const auto state = stateAfterOneBlock();
    ASSERT_NE (state, nullptr);

    std::vector<const juce::XmlElement*> params;
    for (auto* param : state->getChildWithTagNameIterator ("PARAM"))
        params.push_back (param);

    // Unlike the check in SetUp this wants an exact count, and it stops the test because the loop
    // below indexes both lists with the same i.
    ASSERT_EQ (params.size(), expected::parameters.size());

    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& row = expected::parameters[i];
        EXPECT_EQ (params[i]->getStringAttribute ("id"), juce::String (row.identifier)) << "PARAM " << i;
        const auto stored = params[i]->getDoubleAttribute ("value");
        EXPECT_TRUE (expected::sameStoredValue (stored, row.defaultValue)) << row.identifier << ": " << stored;
    }
}

/** Host automation between the steps: each parameter stores the nearest value on its grid, a
    continuous one exactly what the host sent. */
TEST_F (HostedParameters, ValuesFromTheHostSnapToEachParametersStep)
{
    plugin->prepareToPlay (48000.0, 512);

    // The second pass starts from the values the first one left, so a parameter that ignored the
    // new value would keep the old one.
    for (const auto x : { 0.3719, 0.6183 })
    {
        for (size_t i = 0; i < expected::parameters.size(); ++i)
            if (expected::parameters[i].kind != expected::Kind::toggle)
                plugin->getParameters()[(int) i]->setValueNotifyingHost ((float) x);

        const auto state = stateAfterOneBlock();
        ASSERT_NE (state, nullptr);

        for (const auto& row : expected::parameters)
        {
            if (row.kind == expected::Kind::toggle)
                continue;

            // For a choice with a last index of 3, 0.3719 lands at 1.12 and is stored as 1, and
            // 0.6183 lands at 1.85 and is stored as 2.
            const auto wanted = expected::snapped (row, expected::fromNormalised (row, x));
            const auto stored = PluginUnderTest::storedValue (*state, row.identifier);
            // A missing parameter gives an empty text, which would read as 0 and pass wherever 0
            // is wanted, so emptiness is tested first.
            EXPECT_TRUE (stored.isNotEmpty() && expected::sameStoredValue (stored.getDoubleValue(), wanted))
                << row.identifier << " at " << x << ": stored " << stored << " instead of " << wanted;
        }
    }
}
} // namespace
