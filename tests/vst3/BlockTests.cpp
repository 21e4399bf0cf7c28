// How the module copes with the blocks and buses a careless host hands it.

#include "HostTestSupport.h"

#include <algorithm>
#include <limits>

#include <cstring>

namespace guardhost
{
namespace
{
// The block length announced to the plug-in in every setup here. The tests then send longer, empty
// or incomplete blocks against it.
constexpr int preparedLength = 256;

/** A transport somewhere in the middle of a song, so that the tempo-synced oscillators have a
    position to follow that is not the start. */
Transport songTransport()
{
    Transport transport;
    transport.sampleRate = 48000.0;
    transport.tempo = 93.0;
    // 336123 samples, 7 seconds and 123 samples in, so the start falls neither on a whole second
    // nor on a multiple of the block length.
    transport.projectStart = 48000 * 7 + 123;
    transport.continuousStart = 48000 * 9 + 5;
    // Set on its own, not derived from the sample position: at 93 beats per minute 336123 samples
    // would be about 10.85 quarter notes.
    transport.ppqStart = 17.25;
    transport.playing = true;
    return transport;
}

/** The tempo-synced Tremolo mode, set at the start of the run. */
std::vector<Change> syncedTremolo (const Plugin& plugin)
{
    const auto mode = plugin.parameterId (titles::mode);
    // Each change holds a sample offset from the start of the run, a parameter and a normalised
    // value. Index 4 in the mode list is Tremolo, and 1.0 turns the sync on and the mix fully up.
    return { { 0, mode, choiceValue (plugin, mode, 4) },
             { 0, plugin.parameterId (titles::rateSync), 1.0 },
             { 0, plugin.parameterId (titles::tremoloMix), 1.0 } };
}

// Compares sample by sample without tolerance and reports the first mismatch with its place. Exact
// equality is fair because both sides come from the same plug-in fed the same material.
testing::AssertionResult sameAudio (const Audio& actual, const Audio& expected)
{
    // Sizes are compared before samples, here and per channel, so the indexing into expected stays
    // in range.
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " channels instead of " << expected.size();

    for (std::size_t ch = 0; ch < actual.size(); ++ch)
    {
        if (actual[ch].size() != expected[ch].size())
            return testing::AssertionFailure() << "channel " << ch << " has " << actual[ch].size() << " samples";

        for (std::size_t i = 0; i < actual[ch].size(); ++i)
        {
            // A NaN is unequal even to itself, so two outputs with NaN at the same place still
            // fail.
            if (actual[ch][i] != expected[ch][i])
            {
                return testing::AssertionFailure() << "channel " << ch << " sample " << i << " is " << actual[ch][i]
                                                   << " instead of " << expected[ch][i];
            }
        }
    }

    return testing::AssertionSuccess();
}

// Tells whether a reference run did anything to the signal. If it had passed the input through,
// two matching outputs would prove nothing. Both arguments need the same number of channels, since
// b is indexed by those of a.
bool anyDifference (const Audio& a, const Audio& b)
{
    for (std::size_t ch = 0; ch < a.size(); ++ch)
        if (a[ch] != b[ch])
            return true;

    return false;
}

//==============================================================================
struct LongBlock
{
    // A multiple of the prepared length in the cases below (512, 1024 and 8192 are 2, 4 and 32
    // times 256), so the reference run covers the same samples in whole blocks.
    int length;
    int changeOffset; // where in the second block the output level moves: in a later 256-piece
};

// GoogleTest finds this by argument-dependent lookup and prints a readable parameter instead of
// raw bytes.
void PrintTo (const LongBlock& block, std::ostream* out)
{
    *out << block.length << "-sample blocks, a change at " << block.changeOffset;
}

class LongerBlocksThanPrepared : public Hosted<testing::TestWithParam<LongBlock>>
{
};

// A host that prepares the plug-in for one block length and then sends longer blocks, as some do
// when they render offline or change their buffer size without telling.
TEST_P (LongerBlocksThanPrepared, SoundExactlyAsThePreparedLengthAndStayInsideTheBuffers)
{
    const auto [length, changeOffset] = GetParam();
    // The change comes in the second block, so there is a block before it and one after it to
    // compare.
    constexpr int blocks = 3;

    // Two instances get the same input, transport and changes; only the length of the blocks they
    // are handed differs.
    auto underTest = makePlugin();
    auto reference = makePlugin();
    ASSERT_TRUE (underTest != nullptr && reference != nullptr);

    ProcessingSetup setup;
    setup.maxBlock = preparedLength;
    ASSERT_TRUE (underTest->start (setup)) << underTest->error();
    ASSERT_TRUE (reference->start (setup)) << reference->error();

    // The parameter ids are asked of one instance and used for both, which works because both are
    // the same plug-in.
    auto changes = syncedTremolo (*underTest);
    // Offsets count from the start of the run. For 512 and 300 that is sample 812: offset 300 in
    // the second long block, and offset 44 in the fourth block of the reference (3 * 256 + 44). As
    // 300 is also 256 + 44, the change sits at the same place within a 256-sample piece in both
    // runs.
    changes.push_back ({ length + changeOffset, underTest->parameterId (titles::outputGain), 0.8 });

    const auto input = testSignal (2, length * blocks);
    const auto transport = songTransport();

    // Rendered and checked first with assertions, since a broken reference would make the
    // comparison below meaningless.
    const auto expected = render (*reference, input, preparedLength, transport, changes);
    ASSERT_TRUE (expected.guardsIntact && expected.outputWritten) << "the reference run itself went wrong";
    ASSERT_TRUE (anyDifference (expected.output, input)) << "the reference run left the signal as it was";

    const auto actual = render (*underTest, input, length, transport, changes);
    // Expectations rather than assertions from here on, so one run shows every way in which the
    // long blocks go wrong.
    EXPECT_TRUE (actual.allProcessed);
    EXPECT_TRUE (actual.guardsIntact) << "the plug-in wrote outside the buffers it was given";
    EXPECT_TRUE (actual.inputUnchanged) << "the plug-in changed its input";
    EXPECT_TRUE (actual.outputWritten) << "part of the output was never written";
    EXPECT_TRUE (sameAudio (actual.output, expected.output));
}

INSTANTIATE_TEST_SUITE_P (Lengths, LongerBlocksThanPrepared,
                          testing::Values (LongBlock { 512, 300 }, LongBlock { 1024, 700 }, LongBlock { 8192, 5000 }),
                          [] (const testing::TestParamInfo<LongBlock>& info) { return std::to_string (info.param.length) + "Samples"; });

//==============================================================================
struct OddBlock
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The defaults describe an ordinary stereo block; a case changes only what is odd about it.
    int numSamples = preparedLength;
    bool inputBus = true, outputBus = true;           // numInputs / numOutputs 1, else 0 with a null array
    int inputChannels = 2, outputChannels = 2;        // numChannels of each bus
    bool inputArray = true, outputArray = true;       // channelBuffers32 given, else null
    // -1 leaves every channel pointer in place.
    int missingInputChannel = -1, missingOutputChannel = -1; // a null channel pointer
    bool carriesChange = false;                       // a change of the output level rides along
};

void PrintTo (const OddBlock& odd, std::ostream* out) { *out << odd.name; }

class OddBlocks : public Hosted<testing::TestWithParam<OddBlock>>
{
};

// Hosts send empty blocks to pass on parameter changes, leave buses or channels out, or hand a
// stereo plug-in one channel. None of it may crash the plug-in, make it write outside the buffers
// or leave a channel it was handed unwritten.
TEST_P (OddBlocks, AreSurvivedAndWriteOnlyEveryChannelHandedIn)
{
    const auto& odd = GetParam();

    auto plugin = makePlugin();
    ASSERT_TRUE (plugin != nullptr);

    ProcessingSetup setup;
    setup.maxBlock = preparedLength;
    ASSERT_TRUE (plugin->start (setup)) << plugin->error();

    const auto transport = songTransport();
    const auto level = plugin->parameterId (titles::outputGain);
    constexpr double newLevel = 0.75;

    // A well-behaved block first, so that the odd one meets a plug-in already under way.
    const auto before = render (*plugin, testSignal (2, preparedLength), preparedLength, transport, syncedTremolo (*plugin));
    ASSERT_TRUE (before.outputWritten && before.guardsIntact);
    // Kept for the check at the end that the change really moves the level.
    const auto levelBefore = parameterValuesIn (plugin->state())["outputGain"];

    // Sized by the case, so there may be no channels or no samples at all.
    GuardedChannels in (odd.inputChannels, odd.numSamples), out (odd.outputChannels, odd.numSamples);
    const auto signal = testSignal (odd.inputChannels, odd.numSamples, 7);

    for (int ch = 0; ch < odd.inputChannels; ++ch)
        in.fill (ch, signal[(std::size_t) ch].data());

    // Copies of the pointer lists: a null can be put in here while the buffers keep their own
    // pointers for the checks after the call.
    std::vector<float*> inputPointers (in.pointers(), in.pointers() + odd.inputChannels);
    std::vector<float*> outputPointers (out.pointers(), out.pointers() + odd.outputChannels);

    if (odd.missingInputChannel >= 0)
        inputPointers[(std::size_t) odd.missingInputChannel] = nullptr;

    if (odd.missingOutputChannel >= 0)
        outputPointers[(std::size_t) odd.missingOutputChannel] = nullptr;

    vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = odd.inputChannels;
    // The channel count stays as it is when the array is withheld, so the bus announces channels
    // it gives no pointers for.
    inputBus.channelBuffers32 = odd.inputArray ? inputPointers.data() : nullptr;
    outputBus.numChannels = odd.outputChannels;
    outputBus.channelBuffers32 = odd.outputArray ? outputPointers.data() : nullptr;

    auto changes = sb::owned (new ParameterChanges());

    if (odd.carriesChange)
        changes->add (level, 0, newLevel);

    // One prepared block further on, where the ordinary block before it ended, so the odd block
    // continues the same song.
    auto context = transport.at (preparedLength);

    // Filled in by hand because bus counts, arrays and channel pointers vary from case to case.
    vst::ProcessData data;
    data.processMode = vst::kRealtime;
    data.symbolicSampleSize = vst::kSample32;
    data.numSamples = odd.numSamples;
    // Count and pointer go together: a bus left out means 0 here and null below.
    data.numInputs = odd.inputBus ? 1 : 0;
    data.numOutputs = odd.outputBus ? 1 : 0;
    data.inputs = odd.inputBus ? &inputBus : nullptr;
    data.outputs = odd.outputBus ? &outputBus : nullptr;
    data.inputParameterChanges = changes;
    data.processContext = &context;

    plugin->process (data);

    EXPECT_TRUE (in.guardsIntact()) << "the plug-in wrote around its input";
    EXPECT_TRUE (out.guardsIntact()) << "the plug-in wrote around its output";

    // Compared with the separate copy of the signal. This includes a channel whose pointer was
    // withheld, as its buffer still exists; with no samples the comparison holds trivially.
    for (int ch = 0; ch < odd.inputChannels; ++ch)
        EXPECT_TRUE (std::equal (signal[(std::size_t) ch].begin(), signal[(std::size_t) ch].begin() + odd.numSamples, in.channel (ch)))
            << "input channel " << ch << " changed";

    // Without an output bus or its array the plug-in has nowhere to write, so only the guards can
    // be checked.
    if (odd.outputBus && odd.outputArray)
    {
        for (int ch = 0; ch < odd.outputChannels; ++ch)
        {
            // A channel handed in as null could not be written, while its neighbour still has to
            // be.
            if (ch != odd.missingOutputChannel)
            {
                EXPECT_TRUE (out.fullyWritten (ch)) << "output channel " << ch << " was handed in and left unwritten";
            }
        }
    }

    // The plug-in goes on as before.
    const auto after = render (*plugin, testSignal (2, preparedLength, 3), preparedLength, transport, {});
    // An ordinary block without changes shows that the odd one left the plug-in able to process
    // and its output free of NaN and infinity.
    EXPECT_TRUE (after.outputWritten && after.guardsIntact && isFinite (after.output));

    if (odd.carriesChange)
    {
        // Where the change lands when it comes in an ordinary block.
        auto reference = makePlugin();
        ASSERT_TRUE (reference != nullptr);
        ASSERT_TRUE (reference->start (setup));
        // The same value sent in a full block to a fresh instance. The tremolo settings are left
        // out because only the stored output level is compared.
        render (*reference, testSignal (2, preparedLength), preparedLength, transport, { { 0, level, newLevel } });

        const auto expected = parameterValuesIn (reference->state());
        const auto actual = parameterValuesIn (plugin->state());
        // The entry has to be there before at() is used, which would otherwise throw instead of
        // failing with a clear message.
        ASSERT_EQ (1u, expected.count ("outputGain"));
        ASSERT_EQ (1u, actual.count ("outputGain"));
        // If the level had been at the new value already, the comparison below would pass even
        // with the change lost.
        ASSERT_NE (expected.at ("outputGain"), levelBefore) << "the change moves nothing";
        EXPECT_EQ (expected.at ("outputGain"), actual.at ("outputGain")) << "the change in the empty block never reached the plug-in";
    }
}

// Keeps the pointer, not a copy of the text, so the name has to outlive the case; the string
// literals used here do.
OddBlock oddBlock (const char* name)
{
    OddBlock odd;
    odd.name = name;
    return odd;
}

std::vector<OddBlock> oddBlocks()
{
    auto empty = oddBlock ("EmptyWithBuffers");
    empty.numSamples = 0;

    // No samples, no buses and no channels: the parameter change is all this call brings, and it
    // must still take effect.
    auto flush = oddBlock ("EmptyWithoutBusesCarryingAChange");
    flush.numSamples = 0;
    flush.inputBus = flush.outputBus = false;
    flush.inputChannels = flush.outputChannels = 0;
    flush.carriesChange = true;

    auto noInputArray = oddBlock ("InputBusWithoutChannelArray");
    noInputArray.inputArray = false;

    auto noOutputArray = oddBlock ("OutputBusWithoutChannelArray");
    noOutputArray.outputArray = false;

    // Channel 1 goes missing and channel 0 stays, so the plug-in meets a bus that is only half
    // there.
    auto missingInput = oddBlock ("InputChannelPointerNull");
    missingInput.missingInputChannel = 1;

    auto missingOutput = oddBlock ("OutputChannelPointerNull");
    missingOutput.missingOutputChannel = 1;

    // The input channels go to 0 as well, so the checks on the input have nothing to visit, while
    // both output channels must still be written.
    auto noInputBus = oddBlock ("NoInputBus");
    noInputBus.inputBus = false;
    noInputBus.inputChannels = 0;

    // Both buses carry one channel, although the blocks before and after it carry two.
    auto oneChannel = oddBlock ("OneChannelOnStereo");
    oneChannel.inputChannels = oneChannel.outputChannels = 1;

    return { empty, flush, noInputArray, noOutputArray, missingInput, missingOutput, noInputBus, oneChannel };
}

INSTANTIATE_TEST_SUITE_P (Blocks, OddBlocks, testing::ValuesIn (oddBlocks()),
                          [] (const testing::TestParamInfo<OddBlock>& info) { return std::string (info.param.name); });

//==============================================================================
struct Layout
{
    const char* name;
    int channels;
};

void PrintTo (const Layout& layout, std::ostream* out) { *out << layout.name; }

class BusesNeverActivated : public Hosted<testing::TestWithParam<Layout>>
{
};

// A host that takes the plug-in's main buses as active, as the plug-in marks them by default, and
// never calls activateBus: it must hear the same as a host that activates them.
TEST_P (BusesNeverActivated, ProduceTheOutputOfActivatedBuses)
{
    const auto channels = GetParam().channels;

    auto lazyHost = makePlugin();
    auto carefulHost = makePlugin();
    ASSERT_TRUE (lazyHost != nullptr && carefulHost != nullptr);

    ProcessingSetup setup;
    setup.maxBlock = preparedLength;
    setup.channels = channels;
    // Only the mono case asks for an arrangement; stereo goes ahead without asking.
    setup.askForArrangement = channels != 2;
    setup.activateBuses = true;
    ASSERT_TRUE (carefulHost->start (setup)) << carefulHost->error();

    // The same setup is used again with this one field changed, so a difference in sound can come
    // only from the missing activation.
    setup.activateBuses = false;
    ASSERT_TRUE (lazyHost->start (setup)) << lazyHost->error();

    // Eight blocks, 2048 samples, so the comparison runs on past the first block.
    const auto input = testSignal (channels, preparedLength * 8);
    const auto transport = songTransport();
    const auto changes = syncedTremolo (*carefulHost);

    const auto expected = render (*carefulHost, input, preparedLength, transport, changes);
    ASSERT_TRUE (expected.outputWritten && expected.guardsIntact);
    ASSERT_TRUE (anyDifference (expected.output, input)) << "the reference run left the signal as it was";

    const auto actual = render (*lazyHost, input, preparedLength, transport, changes);
    EXPECT_TRUE (actual.guardsIntact);
    EXPECT_TRUE (actual.outputWritten) << "the output of buses the host never activated was left unwritten";
    EXPECT_TRUE (sameAudio (actual.output, expected.output));
}

INSTANTIATE_TEST_SUITE_P (Layouts, BusesNeverActivated, testing::Values (Layout { "Stereo", 2 }, Layout { "Mono", 1 }),
                          [] (const testing::TestParamInfo<Layout>& info) { return std::string (info.param.name); });

//==============================================================================
struct UnusableRate
{
    const char* name;
    double sampleRate;
};

void PrintTo (const UnusableRate& rate, std::ostream* out) { *out << rate.name; }

class UnusableSampleRates : public Hosted<testing::TestWithParam<UnusableRate>>
{
};

// A host that sets up processing at a rate that is no rate at all is refused, and the plug-in
// goes on at the rate it had, as if the call had never come.
TEST_P (UnusableSampleRates, AreRefusedAndTheLastRateStays)
{
    auto plugin = makePlugin();
    auto reference = makePlugin();
    ASSERT_TRUE (plugin != nullptr && reference != nullptr);

    ProcessingSetup setup;
    setup.maxBlock = preparedLength;
    ASSERT_TRUE (plugin->start (setup)) << plugin->error();
    ASSERT_TRUE (reference->start (setup)) << reference->error();
    // Both are stopped, because VST3 expects setupProcessing on an inactive plug-in. The reference
    // goes through the same stop and restart, so that the refused call is the only difference
    // between them.
    plugin->stop();
    reference->stop();

    // Everything but the rate is valid, so the rate is the only ground for refusal.
    vst::ProcessSetup unusable {};
    unusable.processMode = vst::kRealtime;
    unusable.symbolicSampleSize = vst::kSample32;
    unusable.maxSamplesPerBlock = preparedLength;
    unusable.sampleRate = GetParam().sampleRate;
    EXPECT_NE (plugin->audioProcessor()->setupProcessing (unusable), sb::kResultOk);

    // Activated again without a new setup in between, so the plug-in has to run at the rate it was
    // given in start().
    for (auto* host : { plugin.get(), reference.get() })
    {
        ASSERT_EQ (host->component()->setActive (true), sb::kResultOk);
        // The result is not checked, since the VST3 SDK's default implementation answers
        // kNotImplemented.
        host->audioProcessor()->setProcessing (true);
    }

    const auto input = testSignal (2, preparedLength * 8);
    const auto transport = songTransport();
    const auto changes = syncedTremolo (*reference);
    const auto expected = render (*reference, input, preparedLength, transport, changes);
    const auto actual = render (*plugin, input, preparedLength, transport, changes);

    ASSERT_TRUE (anyDifference (expected.output, input)) << "the reference run left the signal as it was";
    // Stated on its own, so that a bad rate showing up as NaN or infinity can be told from a mere
    // difference in sound.
    EXPECT_TRUE (isFinite (actual.output));
    EXPECT_TRUE (sameAudio (actual.output, expected.output));
}

// The values need different checks: NaN makes every ordered comparison false, so a test for rates
// at or below zero lets it through, and 1.0e12 is finite and positive, so only an upper limit
// refuses it.
INSTANTIATE_TEST_SUITE_P (Rates, UnusableSampleRates,
                          testing::Values (UnusableRate { "Zero", 0.0 }, UnusableRate { "Negative", -48000.0 },
                                           UnusableRate { "NotANumber", std::numeric_limits<double>::quiet_NaN() },
                                           UnusableRate { "Infinite", std::numeric_limits<double>::infinity() },
                                           UnusableRate { "TeraHertz", 1.0e12 }),
                          [] (const testing::TestParamInfo<UnusableRate>& info) { return std::string (info.param.name); });
} // namespace
} // namespace guardhost
