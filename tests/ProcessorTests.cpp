/*
 * Drives the audio processor as a host would, setting parameters, preparing it and passing it
 * buffers that it overwrites in place, then compares the result with numbers worked out here or
 * with a second render. The order of calls decides what a test sees: a parameter set before
 * prepareToPlay is in force from the first sample, while one set afterwards starts a ramp. Tests
 * about settled sound therefore set parameters first or run a stretch of audio through, and tests
 * about fades change a parameter after preparing. The fixture supplies one processor per test, and
 * tests that compare several renders build further processors so that no state carries over.
 * Signals come from a seeded generator, so two renders of the same length, rate and seed receive
 * identical input.
 */
#include "TestSupport.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
using namespace testing_support;
namespace ids = thornwade::params::id;

// The ramps come to whole numbers of samples at this rate: 20 ms is 960 and 30 ms is 1440.
constexpr double sampleRate = 48000.0;

// Compares the bytes of the samples and not their values, so 0.0 and -0.0 count as different, and
// a NaN equals a NaN with the same bits. startSample must lie between 0 and the buffer length,
// because the byte count is taken from the samples left after it.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int startSample = 0)
{
    // The sizes must agree before the memcmp below, which reads b over the channels and length of
    // a.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch, startSample), b.getReadPointer (ch, startSample),
                         sizeof (float) * (size_t) (a.getNumSamples() - startSample))
            != 0)
            return false;

    return true;
}

// GoogleTest constructs the fixture anew for each TEST_F, so parameter changes and ramps left by
// one test do not reach the next. The processor starts unprepared, and tests that need it running
// call prepare() themselves.
struct ProcessorTest : ::testing::Test
{
    ThornwadeEffectsAudioProcessor processor;

    // The layout is set before prepareToPlay, so the processor is prepared for the channel count
    // it will run with. A failed ASSERT_TRUE returns from this helper alone: the processor then
    // stays unprepared and the calling test goes on, marked as failed.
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
    // At least one program is required, which also makes index 0 valid for the last check. The
    // indices -1 and getNumPrograms() are the nearest ones outside the range on either side.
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

    // Both mono and stereo are fine by themselves, so the two mixed rows show that input and
    // output must match. The 5.1 and disabled rows show that matching is not enough.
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
        // This asks about a layout without switching the processor to it, so the rows do not
        // depend on their order.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (ProcessorTest, AudioIsUntouchedBeforePrepare)
{
    auto buffer = makeSignal (2, 256, sampleRate);
    const auto original = buffer;
    // A gain of -12 dB would scale the signal to about a quarter, so any processing before
    // prepareToPlay would show up in the comparison.
    setParameter (processor, ids::outputGain, -12.0f);
    processBlock (processor, buffer);
    EXPECT_TRUE (bitIdentical (buffer, original));
}

TEST_F (ProcessorTest, SettledBypassIsBitExactWhateverTheGain)
{
    setParameter (processor, ids::outputGain, -12.0f);
    setParameter (processor, ids::masterBypass, 1.0f);
    // Prepared after both parameters are set, so the bypass counts as settled from the start. The
    // comparison covers sample 0 onwards and leaves no room for a fade.
    prepare();

    auto buffer = makeSignal (2, 4096, sampleRate);
    const auto original = buffer;
    processInBlocks (processor, buffer, { 512 });
    EXPECT_TRUE (bitIdentical (buffer, original));
}

TEST_F (ProcessorTest, QuietBlocksGiveTheInputAtTheOutputGain)
{
    // With the modulation off (or the bypass settled) no module sounds: the output is the input
    // times 10^(gain / 20), and a sample that is not finite, or becomes so, is silenced.
    struct Case
    {
        bool bypass;
        float gainDb;
        float input;
        float expected;
    };

    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The fourth value is the gain worked out by hand: at -12 dB, 0.5 * 0.2511886 is about 0.1256.
    // The largest float is finite on its way in, but times 3.98 it overflows to infinity, hence
    // the expected 0. The last two rows show that the bypass ignores the gain yet still silences
    // an infinite sample.
    const Case cases[] {
        { false, 0.0f, 0.25f, 0.25f },
        { false, -12.0f, 0.5f, 0.5f * 0.2511886f },
        { false, 12.0f, -0.5f, -0.5f * 3.9810717f },
        { false, -6.0f, nan, 0.0f },
        { false, 0.0f, -inf, 0.0f },
        { false, 12.0f, std::numeric_limits<float>::max(), 0.0f },
        { true, -12.0f, 0.5f, 0.5f },
        { true, 12.0f, inf, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each row, so a ramp or a NaN from one row cannot colour the next.
        ThornwadeEffectsAudioProcessor p;
        setParameter (p, ids::modOn, 0.0f);
        setParameter (p, ids::outputGain, c.gainDb);
        setParameter (p, ids::masterBypass, c.bypass ? 1.0f : 0.0f);
        p.prepareToPlay (sampleRate, 512);

        // 4800 samples are 100 ms, longer than both the 20 ms bypass fade and the 30 ms gain ramp,
        // so the buffer measured afterwards meets constant gains.
        auto settle = makeSignal (2, 4800, sampleRate);
        processBlock (p, settle);

        juce::AudioBuffer<float> buffer (2, 300);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), c.input, buffer.getNumSamples());
        processBlock (p, buffer);

        // The first and last samples, and the two on either side of the first 32-sample sub-block
        // edge. The tolerance is relative to the expected value, so where silence is expected it
        // is zero and the sample must be exactly 0.
        for (int ch = 0; ch < 2; ++ch)
            for (const auto i : { 0, 31, 32, 299 })
                EXPECT_NEAR (buffer.getSample (ch, i), c.expected, 1e-6f * std::abs (c.expected))
                    << (c.bypass ? "bypassed" : "modulation off") << " at " << c.gainDb << " dB, input " << c.input;
    }
}

TEST_F (ProcessorTest, BypassCrossFadesOverTwentyMilliseconds)
{
    setParameter (processor, ids::modOn, 0.0f);
    prepare();
    // Changed after prepare(), so the gain has to ramp. The silent 4800 samples below let it
    // arrive at -12 dB before the bypass fade starts, otherwise two ramps would overlap in the
    // measurement.
    setParameter (processor, ids::outputGain, -12.0f);

    juce::AudioBuffer<float> settle (2, 4800);
    settle.clear();
    processBlock (processor, settle);

    setParameter (processor, ids::masterBypass, 1.0f);
    const int rampLength = (int) std::floor (sampleRate * 0.02);
    // An input of ones makes each output sample equal to the gain in force at that moment. The 64
    // extra samples show that the fade stays at its end value.
    juce::AudioBuffer<float> ones (2, rampLength + 64);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, ones.getNumSamples());

    processBlock (processor, ones);

    const auto gain = std::pow (10.0f, -12.0f / 20.0f);
    // The fade has already taken one step at sample 0: 0.2512 + 0.7488 / 960 is about 0.2520.
    // After 480 of the 960 steps, at sample 479, it is halfway, at about 0.6256. At sample 959 it
    // must be exactly 1, without rounding left over, since a settled bypass is bit exact.
    EXPECT_NEAR (ones.getSample (0, 0), gain + (1.0f - gain) / (float) rampLength, 1e-4f);
    EXPECT_NEAR (ones.getSample (0, rampLength / 2 - 1), 0.5f * (1.0f + gain), 1e-3f);
    EXPECT_EQ (ones.getSample (1, rampLength - 1), 1.0f);
    EXPECT_EQ (ones.getSample (1, rampLength + 63), 1.0f);
}

TEST_F (ProcessorTest, HostBlockSplitsDoNotChangeTheRamps)
{
    prepare();

    const auto render = [] (const std::vector<int>& blocks, bool effectOn) {
        // Each render starts from a new processor, so the ramp begins at the same point and the
        // block sizes are the one difference between renders.
        ThornwadeEffectsAudioProcessor p;
        setParameter (p, ids::modOn, effectOn ? 1.0f : 0.0f);
        p.prepareToPlay (sampleRate, 512);
        // Set after prepareToPlay on purpose: the gain is then still ramping throughout the 70
        // samples, and a ramp that depended on block sizes would show.
        setParameter (p, ids::outputGain, 12.0f);
        auto buffer = makeSignal (2, 70, sampleRate);
        processInBlocks (p, buffer, blocks);
        return buffer;
    };

    // With the effect running, a host block of 70 is exactly sub-blocks of 32, 32 and 6.
    EXPECT_TRUE (bitIdentical (render ({ 70 }, true), render ({ 32, 32, 6 }, true)));

    // The ramps move per sample, whatever the host's block sizes.
    const auto whole = render ({ 70 }, false);
    // Single-sample blocks are compared with the effect off only. With it on, the sub-blocks start
    // afresh at each host block, so blocks of 1 would divide the work differently from 32, 32 and
    // 6.
    EXPECT_TRUE (bitIdentical (whole, render ({ 1 }, false)));
    // The empty blocks must not advance the ramp. The sizes add up to 70, so the list is used
    // exactly once.
    EXPECT_TRUE (bitIdentical (whole, render ({ 0, 7, 0, 63 }, false)));

    // The 30 ms gain ramp has moved exactly 70 steps from 1 towards 10^(12/20).
    const auto input = makeSignal (2, 70, sampleRate);
    const auto target = std::pow (10.0f, 12.0f / 20.0f);
    const auto rampLength = (float) std::floor (sampleRate * 0.03);
    // With a target of 3.981 and a ramp of 1440 samples, this is 1 + 70 * 2.981 / 1440, about
    // 1.145. Sample 69 carries the 70th step because the ramp moves before the first sample is
    // scaled.
    const auto expectedGain = 1.0f + 70.0f * (target - 1.0f) / rampLength;
    EXPECT_NEAR (whole.getSample (0, 69), input.getSample (0, 69) * expectedGain, 1e-4f);
}

// The effect switched back on, or the host bypass switched off or on, after quiet blocks, with host
// blocks that make the 20 ms fade end exactly at a block's end: the sound is the one of blocks
// that end elsewhere in the fade, sample for sample, at 44.1 and 48 kHz. (The tremolo's
// crossover moves once per 32-sample sub-block, so its blocks keep to whole sub-blocks.)
TEST (FadeEndingAtABlock, SoundsAsWhenBlocksEndElsewhereInIt)
{
    struct Case
    {
        const char* what;
        double rate;
        // For example, 480 goes 14 times into 6720 and twice into the 960-sample fade, while 448
        // goes 15 times into 6720 but ends its blocks at 896 and 1344, either side of the fade's
        // end. At 44.1 kHz the fade is 882 samples, two blocks of 441 but 19.6 blocks of 45.
        int fadeAligned, elsewhere; // both divide the quiet start; only the first divides 20 ms
        int quiet;
        const char* control;
        float from, to;
        int mode;
    };

    // A new row must keep both block lengths dividing quiet, otherwise the last block before the
    // change is shorter in one render. Tremolo rows also need multiples of 32, as 480, 448, 96 and
    // 224 are.
    const Case cases[] {
        { "tremolo switched back on", 48000.0, 480, 448, 6720, ids::modOn, 0.0f, 1.0f, 4 },
        { "tremolo switched back on, mono", 48000.0, 96, 224, 6720, ids::modOn, 0.0f, 1.0f, 4 },
        { "chorus out of the host bypass", 48000.0, 480, 25, 4800, ids::masterBypass, 1.0f, 0.0f, 2 },
        { "chorus out of the host bypass", 44100.0, 441, 45, 4410, ids::masterBypass, 1.0f, 0.0f, 2 },
        { "flanger into the host bypass", 48000.0, 96, 25, 4800, ids::masterBypass, 0.0f, 1.0f, 3 },
        { "vibe switched back on", 48000.0, 480, 448, 6720, ids::modOn, 0.0f, 1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        // The row's label chooses the channel count: a text ending in "mono" renders one channel,
        // so rewording a label can change what is tested.
        const auto channels = juce::String (c.what).endsWith ("mono") ? 1 : 2;
        const auto render = [&c, channels] (int blockLength) {
            ThornwadeEffectsAudioProcessor p;
            setChannelLayout (p, channels);
            setParameter (p, ids::modMode, (float) c.mode);
            // The starting value is set before prepareToPlay, so the control is settled and the
            // one fade in the render is the one started below.
            setParameter (p, c.control, c.from);
            p.prepareToPlay (c.rate, 512);

            auto buffer = makeSignal (channels, c.quiet + (int) std::floor (c.rate * 0.02) * 3, c.rate);
            // Both views point into the samples of buffer and copy nothing, so processing them
            // fills the buffer that is returned. Splitting it here puts the parameter change at
            // exactly sample c.quiet in both renders, and the rest lasts three fade lengths, so
            // the sound after the fade is compared too.
            juce::AudioBuffer<float> before (buffer.getArrayOfWritePointers(), channels, 0, c.quiet);
            juce::AudioBuffer<float> after (buffer.getArrayOfWritePointers(), channels, c.quiet, buffer.getNumSamples() - c.quiet);
            processInBlocks (p, before, { blockLength });
            setParameter (p, c.control, c.to);
            processInBlocks (p, after, { blockLength });
            return buffer;
        };

        const auto aligned = render (c.fadeAligned);
        const auto elsewhere = render (c.elsewhere);
        float largest = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < aligned.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (aligned.getSample (ch, i) - elsewhere.getSample (ch, i)));

        EXPECT_LT (largest, 1e-6f) << c.what << " at " << c.rate << " Hz, blocks of " << c.fadeAligned << " and " << c.elsewhere;
    }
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
    // Both channels and both signs of infinity are covered, with two bad samples next to each
    // other on the right.
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 40, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 41, -std::numeric_limits<float>::infinity());
    const auto original = buffer;

    processBlock (processor, buffer);

    EXPECT_EQ (buffer.getSample (0, 10), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 40), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 41), 0.0f);

    // A NaN that got into a filter or delay would keep coming out after its own sample, so the
    // whole block is checked. Together with the reset count of 0 below, this shows that bad input
    // is stopped without restarting the modules.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            EXPECT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    EXPECT_EQ (processor.getModuleResetCount(), 0);
}

TEST_F (ProcessorTest, NonFiniteResultInsideTheChainIsSilencedAndEveryModuleRestarts)
{
    // Vibe with a 200 Hz low cut: a cut frequency that turns NaN makes the slot's filter, and with
    // it every sample out of the chain, NaN. At 1 Hz, the rate an oscillator starts from, the
    // Vibe of a fresh processor does not glide, and the Vibe has no random parts besides the
    // rate drift, which starts from zero after each reset.
    const auto setUp = [] (ThornwadeEffectsAudioProcessor& p) {
        setParameter (p, ids::modMode, 0.0f);
        setParameter (p, ids::modRate, 1.0f);
        setParameter (p, ids::modLowCut, 200.0f);
        p.prepareToPlay (sampleRate, 512);
    };

    setUp (processor);
    auto running = makeSignal (2, 4800, sampleRate);
    processBlock (processor, running);
    // The tremolo is not the chosen mode here, but its phase must have moved first, or finding it
    // at 0 after the restart would prove nothing.
    ASSERT_GT (processor.getTremolo().getPhase(), 0.0) << "the idle tremolo keeps its phase running";

    // Writes to the value the processor reads and not through the parameter, whose conversion to
    // and from the 0 to 1 range is no way to deliver a NaN.
    auto* lowCut = processor.getParameterTree().getRawParameterValue (ids::modLowCut);
    lowCut->store (std::numeric_limits<float>::quiet_NaN());
    auto broken = makeSignal (2, 100, sampleRate, 0.5f, 2);
    processBlock (processor, broken);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < broken.getNumSamples(); ++i)
            ASSERT_EQ (broken.getSample (ch, i), 0.0f) << "channel " << ch << ", sample " << i;

    // One restart is counted for the block, although its 100 samples span several sub-blocks and
    // the cut frequency stays NaN throughout. The phase of 0 shows that a module which is not
    // sounding restarts too.
    EXPECT_EQ (processor.getModuleResetCount(), 1);
    EXPECT_EQ (processor.getTremolo().getPhase(), 0.0);

    // With the cut frequency back, the next block sounds as the first block of a processor
    // prepared afresh with the same settings.
    lowCut->store (200.0f);
    auto next = makeSignal (2, 512, sampleRate, 0.5f, 3);
    // Copied before processing, which works in place, so both processors receive the same input.
    auto expected = next;
    processBlock (processor, next);

    ThornwadeEffectsAudioProcessor fresh;
    setUp (fresh);
    processBlock (fresh, expected);

    float largestDifference = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < next.getNumSamples(); ++i)
            largestDifference = std::max (largestDifference, std::abs (next.getSample (ch, i) - expected.getSample (ch, i)));

    EXPECT_LT (largestDifference, 1e-5f);

    // Two silent outputs would also pass the comparison above, so this makes sure that sound has
    // really returned. The count of 1 below shows that recovering needs no second restart.
    EXPECT_GT (next.getRMSLevel (0, 0, next.getNumSamples()), 0.1f);
    EXPECT_EQ (processor.getModuleResetCount(), 1);
}

TEST_F (ProcessorTest, WidthAboveHundredWidensOnlyWhatTheTremoloAdds)
{
    // In the mode Tremolo the chain passes its input through, so the signal before the tremolo is
    // the input. Above 100 % every width gives the tremolo the same settings, so the output at
    // 100 % is the tremolo's own output; the width stage then moves
    // d = ((L - L') - (R - R')) * 0.5 * (width - 1) from the right channel to the left.
    constexpr int length = 9600;

    const auto render = [] (float widthPercent, int channels) {
        ThornwadeEffectsAudioProcessor p;
        setParameter (p, ids::modMode, 4.0f);
        setParameter (p, ids::tremoloMix, 100.0f);
        setParameter (p, ids::modTremoloRate, 7.0f);
        setParameter (p, ids::modWidth, widthPercent);
        // A check that does not abort is used because the ASSERT macros need a function returning
        // void, and this lambda returns the buffer.
        EXPECT_TRUE (setChannelLayout (p, channels));
        p.prepareToPlay (sampleRate, 512);
        auto buffer = makeSignal (channels, length, sampleRate);
        processInBlocks (p, buffer, { 512 });
        return buffer;
    };

    const auto input = makeSignal (2, length, sampleRate);
    const auto tremoloOutput = render (100.0f, 2);

    const auto widened = [&] (float widthPercent) {
        juce::AudioBuffer<float> expected (2, length);
        // The factor is 0.005 at 101 %, 0.25 at 150 % and 0.5 at 200 %. If the tremolo added 0.2
        // on the left and -0.2 on the right, 150 % would give d = 0.4 * 0.25 = 0.1. Adding d on
        // one side and taking it from the other leaves the sum of the channels unchanged.
        const auto factor = 0.5 * (widthPercent / 100.0 - 1.0);

        for (int i = 0; i < length; ++i)
        {
            const double left = tremoloOutput.getSample (0, i), right = tremoloOutput.getSample (1, i);
            const auto d = ((left - input.getSample (0, i)) - (right - input.getSample (1, i))) * factor;
            expected.setSample (0, i, (float) (left + d));
            expected.setSample (1, i, (float) (right - d));
        }

        return expected;
    };

    for (const auto widthPercent : { 101.0f, 150.0f, 200.0f })
    {
        SCOPED_TRACE (widthPercent);
        const auto expected = widened (widthPercent);
        const auto output = render (widthPercent, 2);
        float largestMove = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < length; ++i)
            {
                ASSERT_NEAR (output.getSample (ch, i), expected.getSample (ch, i), 1e-5f) << "channel " << ch << ", sample " << i;
                // Measured on the expected signal and not on the output, so it tells whether the
                // test signal exercises the width stage at all. The limit grows with the width:
                // 0.002 at 101 %, 0.1 at 150 % and 0.2 at 200 %.
                largestMove = std::max (largestMove, std::abs (expected.getSample (ch, i) - tremoloOutput.getSample (ch, i)));
            }
        }

        EXPECT_GT (largestMove, 0.002f * (widthPercent - 100.0f)) << "the tremolo's left and right parts differ enough to see the stage";
    }

    // At 100 % and below, and in mono at any width, there is no width stage: the tremolo treats
    // the left channel alone, so it comes out as from a mono processor.
    for (const auto widthPercent : { 0.0f, 60.0f, 99.0f, 100.0f, 150.0f, 200.0f })
    {
        SCOPED_TRACE (widthPercent);
        // The mono and stereo inputs share their left channel, because makeSignal fills channel 0
        // first from the same seed.
        const auto mono = render (widthPercent, 1);
        // Above 100 % the stereo output has been through the width stage, so the mono render is
        // compared with the 100 % output instead. The reference keeps the buffer alive for the
        // rest of the loop body.
        const auto& left = widthPercent <= 100.0f ? render (widthPercent, 2) : tremoloOutput;

        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (mono.getSample (0, i), left.getSample (0, i), 1e-6f) << "sample " << i;
    }
}

TEST_F (ProcessorTest, ExtraOutputChannelsAreCleared)
{
    prepare (1);
    // The buffer has one channel more than the mono layout uses, and its second channel starts
    // with a signal, so zeros there must have been written by the processor.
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

    // The steps build on one another in a single processor, so their order matters. The parameter
    // changed last decides and the other becomes its opposite: after the first step the bypass is
    // on, and switching it off in the second turns the modulation back on. The last step repeats a
    // value already set and must leave both alone.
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
        // Applies the link at once, so the values can be read straight after the change.
        processor.applyToggleLinkNow();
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
        // Setting modOn notifies listeners about modOn itself, so the index filter leaves just the
        // changes the link makes to the bypass. The starting index of -1 matches no parameter.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == bypassIndex ? 1 : 0; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;

    recorder.bypassIndex = parameter (processor, ids::masterBypass).getParameterIndex();

    processor.addListener (&recorder);
    setParameter (processor, ids::modOn, 1.0f);
    processor.applyToggleLinkNow();
    // The recorder is local to this test while the processor belongs to the fixture and outlives
    // it, so it has to be unregistered before it goes out of scope.
    processor.removeListener (&recorder);

    EXPECT_EQ (recorder.changes, 0);
    EXPECT_EQ (parameterValue (processor, ids::masterBypass), 0.0f);
}
} // namespace
