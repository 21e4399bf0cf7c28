/*
 * Checks the parameter set as a host meets it: order and names, defaults, displayed and typed
 * text, snapping and the mapping to normalised positions. The fixture builds a new processor for
 * each test and goes through the parameter objects, while the plain tests call the formatting and
 * range functions directly and so reach values that a stepped parameter would not hold. Order and
 * names are held to the hand-written table; the other expected values stand in the tests
 * themselves.
 */
#include "ExpectedParameters.h"
#include "TestSupport.h"

#include "core/NoteTable.h"
#include "core/Parameters.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
namespace params = thornwade::params;
namespace ids = thornwade::params::id;

struct ParameterSetTest : ::testing::Test
{
    ThornwadeEffectsAudioProcessor processor;

    juce::String textAt (const char* identifier, float realValue)
    {
        auto& p = parameter (processor, identifier);
        // The value goes through the normalised position, as it would from a host, so the range's
        // own rounding is part of the test. 1024 is the longest text allowed.
        return p.getText (p.convertTo0to1 (realValue), 1024);
    }

    float valueForText (const char* identifier, const juce::String& text)
    {
        auto& p = parameter (processor, identifier);
        // getValueForText gives a normalised position, which has to be turned back into real units
        // before it is compared.
        return p.convertFrom0to1 (p.getValueForText (text));
    }
};

TEST_F (ParameterSetTest, HostSeesFiftyParametersInTableOrderWithVersionHintOne)
{
    const auto& list = processor.getParameters();
    // Fatal on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ (list.size(), (int) expected::parameters.size());

    for (int i = 0; i < list.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (list[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected::parameters[(size_t) i].identifier);
        EXPECT_EQ (withId->getName (100), expected::parameters[(size_t) i].name);
        EXPECT_EQ (withId->getVersionHint(), 1);
    }

    EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (list.getFirst())->getParameterID(), "tremoloShape");
    // Compares pointers: the host's bypass must be the very parameter in the tree, not a second
    // one with the same value.
    EXPECT_EQ (processor.getBypassParameter(), processor.getParameterTree().getParameter (ids::masterBypass));
}

TEST_F (ParameterSetTest, DefaultsInRealUnits)
{
    const std::vector<std::pair<const char*, float>> defaults {
        { ids::tremoloCrossover, 900.0f }, { ids::modOn, 1.0f },        { ids::modMode, 1.0f },
        { ids::modRate, 1.5f },            { ids::rotaryRate, 6.7f },   { ids::flangerRate, 0.1f },
        { ids::modNote, 5.0f },            { ids::chorusDepth, 25.0f }, { ids::modFeedback, 10.0f },
        { ids::rotaryCrossover, 800.0f },  { ids::filterFreq, 130.0f }, { ids::filterShape, 3.0f },
        { ids::modWidth, 100.0f },         { ids::modLowCut, 20.0f },   { ids::modHighCut, 20000.0f },
        { ids::tremoloMix, 60.0f },        { ids::outputGain, 0.0f },   { ids::masterBypass, 0.0f },
    };

    // Inside this loop expected is the real value and hides the namespace of that name. The
    // tolerance grows with the value, 0.2 at 20000, and the added 1e-5 leaves room when the
    // default is 0.
    for (const auto& [identifier, expected] : defaults)
    {
        auto& p = parameter (processor, identifier);
        // Checks the declared default first, then the value that an untouched processor holds; the
        // two could differ.
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), expected, expected * 1e-5f + 1e-5f) << identifier;
        EXPECT_NEAR (parameterValue (processor, identifier), expected, expected * 1e-5f + 1e-5f) << identifier;
    }
}

TEST_F (ParameterSetTest, ValueTexts)
{
    struct Case
    {
        const char* identifier;
        float value;
        const char* text;
    };

    // Many rows sit on either side of a change of format. Rates lose a decimal at 10 Hz, 999.6
    // must read "1.0 kHz" and not "1000 Hz", and a shape has a name at 0, 50 and 100 but a
    // percentage at 51. The same number can have different names: 50 is "Sine" for modShape and
    // "Triangle" for tremoloShape.
    const Case cases[] {
        { ids::modRate, 9.99f, "9.99 Hz" },
        { ids::modRate, 10.0f, "10.0 Hz" },
        { ids::modRate, 1.5f, "1.50 Hz" },
        { ids::filterFreq, 3000.0f, "3000.0 Hz" },
        { ids::filterFreq, 130.0f, "130.0 Hz" },
        { ids::tremoloCrossover, 999.4f, "999 Hz" },
        { ids::tremoloCrossover, 999.6f, "1.0 kHz" },
        { ids::tremoloCrossover, 1000.0f, "1.0 kHz" },
        { ids::rotaryCrossover, 1200.0f, "1.2 kHz" },
        { ids::modHighCut, 19799.0f, "19.80 kHz" },
        { ids::modHighCut, 19800.0f, "Off" },
        { ids::modHighCut, 1500.0f, "1.50 kHz" },
        { ids::modLowCut, 20.0f, "Off" },
        { ids::modLowCut, 150.0f, "150 Hz" },
        { ids::modLowCut, 1000.0f, "1.00 kHz" },
        { ids::rotaryBalance, -35.0f, "35% Drum" },
        { ids::rotaryBalance, 0.0f, "Centre" },
        { ids::rotaryBalance, 100.0f, "100% Horn" },
        { ids::tremoloBalance, -100.0f, "100% Bass" },
        { ids::tremoloBalance, 40.0f, "40% Treble" },
        { ids::modShape, 0.0f, "Triangle" },
        { ids::modShape, 50.0f, "Sine" },
        { ids::modShape, 100.0f, "Random" },
        { ids::modShape, 51.0f, "51%" },
        { ids::tremoloShape, 0.0f, "Sine" },
        { ids::tremoloShape, 50.0f, "Triangle" },
        { ids::tremoloShape, 100.0f, "Square" },
        { ids::tremoloShape, 51.0f, "51%" },
        { ids::chorusDepth, 25.0f, "25" },
        { ids::outputGain, -3.5f, "-3.5" },
        { ids::rotaryRamp, 5.0f, "5.0" },
        { ids::modMode, 5.0f, "Rotary" },
        { ids::modNote, 1.0f, "1/8T" },
        { ids::filterShape, 3.0f, "Auto" },
        { ids::modOn, 1.0f, "On" },
        { ids::masterBypass, 0.0f, "Off" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textAt (c.identifier, c.value), c.text) << c.identifier << " at " << c.value;
}

TEST (ParameterTextStyles, CutBoundariesAndHalfEvenRounding)
{
    using params::TextStyle;
    // "Off" covers a small zone at the open end of each cut: 20.2 is 1% above 20, and 19800 is 1%
    // below 20000.
    EXPECT_EQ (params::valueToText (TextStyle::lowCut, 20.2f), "Off");
    EXPECT_EQ (params::valueToText (TextStyle::lowCut, 20.3f), "20 Hz");
    EXPECT_EQ (params::valueToText (TextStyle::highCut, 19799.0f), "19.80 kHz");
    EXPECT_EQ (params::valueToText (TextStyle::highCut, 19800.0f), "Off");
    // Halves go to the even neighbour, so 50.5 becomes 50 and still reads "Sine", and -0.5 becomes
    // 0 and reads "Centre". Rounding halves away from zero would give 51 and -1, and would turn
    // 2.5 into 3 below.
    EXPECT_EQ (params::valueToText (TextStyle::lfoShape, 50.5f), "Sine");
    EXPECT_EQ (params::valueToText (TextStyle::lfoShape, 51.5f), "52%");
    EXPECT_EQ (params::valueToText (TextStyle::rotaryBalance, -0.5f), "Centre");
    EXPECT_EQ (params::roundHalfEven (2.5), 2);
    EXPECT_EQ (params::roundHalfEven (3.5), 4);
    EXPECT_EQ (params::roundHalfEven (-2.5), -2);
}

TEST_F (ParameterSetTest, TypedTextForTheCuts)
{
    struct Case
    {
        const char* identifier;
        const char* text;
        float value;
    };

    // "Off" means the open end of the particular cut, 20000 for the high cut and 20 for the low
    // cut, whatever its case or the spaces around it. A k in either case multiplies by 1000, so
    // "0.5K" is 500.
    const Case cases[] {
        { ids::modHighCut, "off", 20000.0f },     { ids::modHighCut, "  OFF ", 20000.0f }, { ids::modHighCut, "Off", 20000.0f },
        { ids::modHighCut, "2.5k", 2500.0f },     { ids::modHighCut, "1.5 kHz", 1500.0f }, { ids::modHighCut, "5000", 5000.0f },
        { ids::modLowCut, "Off", 20.0f },         { ids::modLowCut, "150", 150.0f },       { ids::modLowCut, "0.5K", 500.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueForText (c.identifier, c.text), c.value, c.value * 1e-5f) << c.identifier << " '" << c.text << "'";
}

TEST_F (ParameterSetTest, CrossoverSnapsToWholeHertzInsideItsRange)
{
    struct Case
    {
        float in;
        float snapped;
    };

    // 999.5 lies halfway and goes up, while 150 and 2500 lie outside the range and are pulled to
    // its ends, 200 and 2000.
    for (const auto& c : { Case { 999.4f, 999.0f }, Case { 999.5f, 1000.0f }, Case { 150.0f, 200.0f }, Case { 2500.0f, 2000.0f },
                           Case { 1234.56f, 1235.0f } })
    {
        setParameter (processor, ids::tremoloCrossover, c.in);
        EXPECT_FLOAT_EQ (parameterValue (processor, ids::tremoloCrossover), c.snapped) << c.in;
    }
}

TEST (ParameterRanges, NormalisedPositions)
{
    // The found pointer is dereferenced at once, so these identifiers must exist in the parameter
    // table.
    const auto lowCut = params::makeRange (*params::findParameter (ids::modLowCut));
    const auto highCut = params::makeRange (*params::findParameter (ids::modHighCut));
    const auto rate = params::makeRange (*params::findParameter (ids::modRate));
    const auto crossover = params::makeRange (*params::findParameter (ids::rotaryCrossover));
    const auto filter = params::makeRange (*params::findParameter (ids::filterFreq));

    // Five equal segments put the inner breakpoints at multiples of 0.2. Position 0.5 is halfway
    // through the third segment on a logarithmic scale, hence the geometric mean: the square root
    // of 100 * 200, about 141.4 Hz.
    EXPECT_FLOAT_EQ (lowCut.convertFrom0to1 (0.2f), 50.0f);
    EXPECT_FLOAT_EQ (highCut.convertFrom0to1 (0.2f), 3000.0f);
    EXPECT_NEAR (lowCut.convertFrom0to1 (0.5f), std::sqrt (100.0f * 200.0f), 1e-3f);
    EXPECT_NEAR (highCut.convertFrom0to1 (0.5f), std::sqrt (5000.0f * 8000.0f), 1e-2f);
    EXPECT_FLOAT_EQ (lowCut.convertFrom0to1 (0.0f), 20.0f);
    EXPECT_FLOAT_EQ (highCut.convertFrom0to1 (1.0f), 20000.0f);
    EXPECT_NEAR (highCut.convertTo0to1 (3000.0f), 0.2f, 1e-6f);
    EXPECT_NEAR (lowCut.convertTo0to1 (5.0f), 0.0f, 1e-6f);

    EXPECT_NEAR (rate.convertFrom0to1 (0.5f), 1.0f, 1e-5f);
    EXPECT_NEAR (rate.convertTo0to1 (100.0f), 1.0f, 1e-6f);
    // About 632.46 Hz. The tolerance of 0.01 shows that the conversion alone does not round to
    // whole hertz, though the parameter does so when it is set.
    EXPECT_NEAR (crossover.convertFrom0to1 (0.5f), 200.0f * std::sqrt (10.0f), 1e-2f);
    EXPECT_FLOAT_EQ (crossover.convertTo0to1 (100.0f), 0.0f);
    EXPECT_NEAR (filter.convertFrom0to1 (1.0f), 3000.0f, 1e-2f);

    // Going to real units and back must return the same position; the tolerance covers
    // single-precision powers and logarithms.
    for (float x = 0.0f; x <= 1.0f; x += 0.01f)
        for (const auto* range : { &lowCut, &highCut, &rate, &filter })
            EXPECT_NEAR (range->convertTo0to1 (range->convertFrom0to1 (x)), x, 2e-5f);
}

TEST (NoteTable, ChoicesOfRateNoteAreTheNoteTable)
{
    ThornwadeEffectsAudioProcessor processor;
    auto* note = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter (ids::modNote));
    ASSERT_NE (note, nullptr);
    ASSERT_EQ (note->choices.size(), (int) thornwade::noteTable.size());

    for (size_t i = 0; i < thornwade::noteTable.size(); ++i)
        EXPECT_EQ (note->choices[(int) i], thornwade::noteTable[i].label);

    // Lengths count in quarter notes: an eighth triplet is a third of one, and 1/1 is four.
    EXPECT_DOUBLE_EQ (thornwade::noteTable[1].quarterNotes, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ (thornwade::noteTable[8].quarterNotes, 4.0);
}
} // namespace
