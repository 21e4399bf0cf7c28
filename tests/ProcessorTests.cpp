#include "TestSupport.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace testing_support;
namespace ids = thornwade::params::id;

constexpr double sampleRate = 48000.0;

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int startSample = 0)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch, startSample), b.getReadPointer (ch, startSample),
                         sizeof (float) * (size_t) (a.getNumSamples() - startSample))
            != 0)
            return false;

    return true;
}

struct ProcessorTest : ::testing::Test
{
    ThornwadeEffectsAudioProcessor processor;

    void prepare (int channels = 2, double rate = sampleRate)
    {
        ASSERT_TRUE (setChannelLayout (processor, channels));
        processor.prepareToPlay (rate, 512);
    }
};

TEST_F (ProcessorTest, HostQueries)
{
    EXPECT_EQ (processor.getName(), "Thornwade Modulation");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST_F (ProcessorTest, ProgramNamesOutsideTheListAreEmpty)
{
    EXPECT_GE (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (processor.getNumPrograms()), "");
    EXPECT_FALSE (processor.getProgramName (0).isEmpty());
}

TEST_F (ProcessorTest, AcceptsEqualMonoOrStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool accepted;
    };

    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (ProcessorTest, AudioIsUntouchedBeforePrepare)
{
    auto buffer = makeSignal (2, 256, sampleRate);
    const auto original = buffer;
    setParameter (processor, ids::outputGain, -12.0f);
    processBlock (processor, buffer);
    EXPECT_TRUE (bitIdentical (buffer, original));
}

TEST_F (ProcessorTest, SettledBypassIsBitExactWhateverTheGain)
{
    setParameter (processor, ids::outputGain, -12.0f);
    setParameter (processor, ids::masterBypass, 1.0f);
    prepare();

    auto buffer = makeSignal (2, 4096, sampleRate);
    const auto original = buffer;
    processInBlocks (processor, buffer, { 512 });
    EXPECT_TRUE (bitIdentical (buffer, original));
}

TEST_F (ProcessorTest, BypassCrossFadesOverTwentyMilliseconds)
{
    setParameter (processor, ids::modOn, 0.0f);
    prepare();
    setParameter (processor, ids::outputGain, -12.0f);

    juce::AudioBuffer<float> settle (2, 4800);
    settle.clear();
    processBlock (processor, settle);

    setParameter (processor, ids::masterBypass, 1.0f);
    const int rampLength = (int) std::floor (sampleRate * 0.02);
    juce::AudioBuffer<float> ones (2, rampLength + 64);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, ones.getNumSamples());

    processBlock (processor, ones);

    const auto gain = std::pow (10.0f, -12.0f / 20.0f);
    EXPECT_NEAR (ones.getSample (0, 0), gain + (1.0f - gain) / rampLength, 1e-4f);
    EXPECT_NEAR (ones.getSample (0, rampLength / 2 - 1), 0.5f * (1.0f + gain), 1e-3f);
    EXPECT_EQ (ones.getSample (1, rampLength - 1), 1.0f);
    EXPECT_EQ (ones.getSample (1, rampLength + 63), 1.0f);
}

TEST_F (ProcessorTest, HostBlockSplitsDoNotChangeTheRamps)
{
    prepare();

    const auto render = [] (const std::vector<int>& blocks, bool effectOn) {
        ThornwadeEffectsAudioProcessor p;
        setParameter (p, ids::modOn, effectOn ? 1.0f : 0.0f);
        p.prepareToPlay (sampleRate, 512);
        setParameter (p, ids::outputGain, 12.0f);
        auto buffer = makeSignal (2, 70, sampleRate);
        processInBlocks (p, buffer, blocks);
        return buffer;
    };

    // With the effect running, a host block of 70 is exactly sub-blocks of 32, 32 and 6.
    EXPECT_TRUE (bitIdentical (render ({ 70 }, true), render ({ 32, 32, 6 }, true)));

    // The ramps move per sample, whatever the host's block sizes.
    const auto whole = render ({ 70 }, false);
    EXPECT_TRUE (bitIdentical (whole, render ({ 1 }, false)));
    EXPECT_TRUE (bitIdentical (whole, render ({ 0, 7, 0, 63 }, false)));

    // The 30 ms gain ramp has moved exactly 70 steps from 1 towards 10^(12/20).
    const auto input = makeSignal (2, 70, sampleRate);
    const auto target = std::pow (10.0f, 12.0f / 20.0f);
    const auto rampLength = (float) std::floor (sampleRate * 0.03);
    const auto expectedGain = 1.0f + 70.0f * (target - 1.0f) / rampLength;
    EXPECT_NEAR (whole.getSample (0, 69), input.getSample (0, 69) * expectedGain, 1e-4f);
}

TEST_F (ProcessorTest, ZeroSampleBlockIsHarmless)
{
    prepare();
    juce::AudioBuffer<float> empty (2, 0);
    processBlock (processor, empty);
    EXPECT_EQ (processor.getModuleResetCount(), 0);
}

TEST_F (ProcessorTest, NonFiniteInputBecomesSilenceWithoutReset)
{
    prepare();
    auto buffer = makeSignal (2, 128, sampleRate);
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 40, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 41, -std::numeric_limits<float>::infinity());
    const auto original = buffer;

    processBlock (processor, buffer);

    EXPECT_EQ (buffer.getSample (0, 10), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 40), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 41), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            EXPECT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    EXPECT_EQ (processor.getModuleResetCount(), 0);
}

TEST_F (ProcessorTest, ExtraOutputChannelsAreCleared)
{
    prepare (1);
    auto buffer = makeSignal (2, 64, sampleRate);
    const auto original = buffer;
    processBlock (processor, buffer);

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (buffer.getSample (1, i), 0.0f);
}

TEST_F (ProcessorTest, ModOnAndBypassFollowEachOther)
{
    struct Step
    {
        const char* changed;
        float value;
        float modOnAfter;
        float bypassAfter;
    };

    const Step steps[] {
        { ids::modOn, 0.0f, 0.0f, 1.0f },
        { ids::masterBypass, 0.0f, 1.0f, 0.0f },
        { ids::masterBypass, 1.0f, 0.0f, 1.0f },
        { ids::modOn, 1.0f, 1.0f, 0.0f },
        { ids::modOn, 1.0f, 1.0f, 0.0f },
    };

    for (const auto& step : steps)
    {
        setParameter (processor, step.changed, step.value);
        processor.handleUpdateNowIfNeeded();
        EXPECT_EQ (parameterValue (processor, ids::modOn), step.modOnAfter) << step.changed << " = " << step.value;
        EXPECT_EQ (parameterValue (processor, ids::masterBypass), step.bypassAfter) << step.changed << " = " << step.value;
    }
}

TEST_F (ProcessorTest, ConsistentTogglesChangeNothing)
{
    struct Recorder : juce::AudioProcessorListener
    {
        int bypassIndex = -1;
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == bypassIndex ? 1 : 0; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    recorder.bypassIndex = parameter (processor, ids::masterBypass).getParameterIndex();

    processor.addListener (&recorder);
    setParameter (processor, ids::modOn, 1.0f);
    processor.handleUpdateNowIfNeeded();
    processor.removeListener (&recorder);

    EXPECT_EQ (recorder.changes, 0);
    EXPECT_EQ (parameterValue (processor, ids::masterBypass), 0.0f);
}
} // namespace
