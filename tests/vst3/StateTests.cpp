// What the module does with the states hosts hand back: damaged ones from broken project files,
// and the state saved right after an edit the host made while the transport ran.

#include "AllocationWatch.h"
#include "HostTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace guardhost
{
namespace
{
// Each setup in this file passes this as maxBlock, so a render in blocks of this length stays
// within what the plug-in was started with. The hand-built buffers of the random test use the same
// length.
constexpr int blockLength = 256;
// 4 MiB, that is 4194304 bytes. It is twice the largest state handed in below (2 MiB), so a plain
// copy of any such state fits, while a buffer sized from a damaged field, such as the 2000000000
// case, goes over it.
constexpr std::size_t mostBytesOneAllocation = 4u << 20;

using Bytes = std::vector<std::uint8_t>;

/** A small random number source of our own, the same on every platform. */
class Random
{
public:
    // The state must not start at zero, because the shifts and exclusive-ors in next() would then
    // return zero for ever. The added 1 makes seed 0 start at 1 instead.
    explicit Random (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}

    // A 64-bit xorshift generator: each call advances the state and returns it whole. The sequence
    // depends on the seed and the number of calls alone, so adding or removing one draw anywhere
    // changes every later draw of a run.
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // The result lies between 0 and limit - 1. A limit of 0 gives 0 without a division by zero,
    // and without advancing the generator.
    std::size_t below (std::size_t limit) { return limit == 0 ? 0 : (std::size_t) (next() % limit); }

    // Takes one draw per byte and keeps its lowest eight bits, so 3000 bytes advance the generator
    // 3000 times. A count of 0 gives an empty buffer.
    Bytes bytes (std::size_t count)
    {
        Bytes result (count);

        for (auto& byte : result)
            byte = (std::uint8_t) next();

        return result;
    }

private:
    std::uint64_t state;
};

// Writes the lowest byte first whatever the byte order of the machine: 2000000000 is 0x77359400
// and becomes 00 94 35 77 00 00 00 00. Nothing checks the range, so offset + 8 must not exceed the
// size of the buffer.
void write64 (Bytes& bytes, std::size_t offset, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[offset + (std::size_t) i] = (std::uint8_t) (value >> (8 * i));
}

// The four-byte counterpart of write64, with the same byte order; offset + 4 must lie within the
// buffer.
void write32 (Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (std::size_t) i] = (std::uint8_t) (value >> (8 * i));
}

/** The settings the states of these tests hold, as changes in one ordinary block. */
Bytes stateAfter (Plugin& plugin, const std::vector<std::pair<const char*, double>>& settings)
{
    // The changes go in by title and all at offset 0. Parameters that are not listed are not
    // reset, so when two calls follow each other on one instance, the second starts from what the
    // first left behind.
    std::vector<Change> changes;

    for (const auto& [title, value] : settings)
        changes.push_back ({ 0, plugin.parameterId (title), value });

    Transport stopped;
    stopped.playing = false;
    // The signal is exactly one block long, so one block carries all the changes, and the state is
    // read only after that block was processed. The callers start the plug-in before they come
    // here.
    render (plugin, testSignal (2, blockLength), blockLength, stopped, changes);
    return plugin.state();
}

/** The audio the plug-in makes now, a few blocks with the transport running. */
RenderResult someAudio (Plugin& plugin)
{
    return render (plugin, testSignal (2, blockLength * 4, 5), blockLength, Transport {}, {});
}

/** Whether a state restores into a new instance as written. */
testing::AssertionResult restoresIntoFreshInstance (const Bytes& state)
{
    // The expected values come from the state itself, so this works for any state the plug-in
    // wrote, whatever led to it. What restore() answers is not looked at: the values the new
    // instance saves afterwards decide.
    const auto written = parameterValuesIn (state);

    // Without this check a state with no readable values could pass, since two empty maps have no
    // differences.
    if (written.empty())
        return testing::AssertionFailure() << "the state holds no parameter values";

    auto fresh = makePlugin();

    if (fresh == nullptr)
        return testing::AssertionFailure() << "no fresh instance";

    fresh->restore (state);
    const auto restored = parameterValuesIn (fresh->state());

    if (! sameValues (restored, written))
        return testing::AssertionFailure() << "restored with differences: " << differences (restored, written);

    return testing::AssertionSuccess();
}

//==============================================================================
enum class Outcome
{
    repaired,          // the plug-in's own block is intact: its values must come back
    previousOrSaved,   // the values stay as they were, or are the saved ones
    refused            // setState answers kResultFalse and the values stay as they were
};

struct Damage
{
    const char* name;
    // Gets the intact state and its layout and returns a damaged copy. The offsets in the layout
    // hold for that intact state only, so they must be used before anything in the copy moves.
    std::function<Bytes (const Bytes& saved, const StateLayout& layout)> apply;
    Outcome outcome;
};

// GoogleTest finds this by the argument's type and prints the case name in its messages; otherwise
// it would print the bytes of the struct.
void PrintTo (const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedStates : public Hosted<testing::TestWithParam<Damage>>
{
protected:
    // Makes two states that differ in five parameters, with the plug-in left at the second one.
    // GoogleTest builds a new fixture for each case, so no case sees an instance that another case
    // has damaged. If an assertion here fails, the test body does not run.
    void SetUp() override
    {
        plugin = makePlugin();
        ASSERT_TRUE (plugin != nullptr);

        ProcessingSetup setup;
        setup.maxBlock = blockLength;
        ASSERT_TRUE (plugin->start (setup)) << plugin->error();

        saved = stateAfter (*plugin, { { titles::mode, 2.0 / 6.0 }, { titles::tremoloShape, 0.3 }, { titles::outputGain, 0.7 },
                                       { titles::rateSync, 1.0 }, { titles::tremoloMix, 0.9 } });
        previous = stateAfter (*plugin, { { titles::mode, 3.0 / 6.0 }, { titles::tremoloShape, 0.9 }, { titles::outputGain, 0.35 },
                                          { titles::rateSync, 0.0 }, { titles::tremoloMix, 0.2 } });

        // The damage functions overwrite and cut at the offsets found here. If the layout is not
        // the expected one, they would hit the wrong bytes and the expected outcomes would mean
        // nothing, so the case ends at once.
        const auto layout = StateLayout::of (saved);
        ASSERT_TRUE (layout.has_value()) << "the plug-in's state is not laid out as these tests expect";
        savedLayout = *layout;

        savedValues = parameterValuesIn (saved);
        previousValues = parameterValuesIn (previous);
        ASSERT_FALSE (savedValues.empty());
        // Were the two sets equal, a refused state and a restored one would look the same, and the
        // outcomes could not be told apart.
        ASSERT_FALSE (sameValues (savedValues, previousValues));
    }

    std::unique_ptr<Plugin> plugin;
    Bytes saved, previous;
    StateLayout savedLayout;
    std::map<std::string, double> savedValues, previousValues;
};

// A host that hands back a state damaged on disk or in transit: cut short, with a length field
// overwritten, grown huge, or nothing but noise.
TEST_P (DamagedStates, AreRepairedOrRefusedWithoutHugeAllocationsAndLeaveAWorkingPlugin)
{
    const auto& damage = GetParam();

    // Hands in an undamaged state first and checks that it takes. This shows that restoring works
    // at all, and fixes the values that a refused state must leave in place.
    plugin->restore (previous);
    ASSERT_TRUE (sameValues (parameterValuesIn (plugin->state()), previousValues));

    const auto damaged = damage.apply (saved, savedLayout);

    // The recording encloses the restore alone. The damaged copy is built before it and the state
    // is read after it, so their allocations do not count. It looks for the largest single
    // allocation, not for the sum.
    watch::startRecordingLargest();
    const auto answer = plugin->restore (damaged);
    const auto largest = watch::stopRecordingLargest();

    EXPECT_LE (largest, mostBytesOneAllocation) << "one allocation of " << largest << " bytes for a state of " << damaged.size();

    const auto now = parameterValuesIn (plugin->state());

    // The answer of restore() is checked for refused states only; in the other two cases the
    // values alone decide.
    switch (damage.outcome)
    {
        case Outcome::repaired:
            EXPECT_TRUE (sameValues (now, savedValues)) << "the plug-in's block was intact, but the values differ from the saved ones: "
                                                        << differences (now, savedValues);
            break;

        case Outcome::refused:
            EXPECT_EQ (sb::kResultFalse, answer);
            EXPECT_TRUE (sameValues (now, previousValues)) << "the values moved: " << differences (now, previousValues);
            break;

        // The whole set must match one side or the other. A mixture fails both comparisons, for
        // example an output gain of 0.7 from the saved state next to a tremolo mix of 0.2 from the
        // previous one.
        case Outcome::previousOrSaved:
            EXPECT_TRUE (sameValues (now, previousValues) || sameValues (now, savedValues))
                << "the values are neither the previous nor the saved ones:\n" << describe (now);
            break;
    }

    // Values that look right are not enough: the instance must still make finite audio within its
    // buffers, and the state it writes now must restore into a new instance.
    const auto audio = someAudio (*plugin);
    EXPECT_TRUE (audio.outputWritten && audio.guardsIntact);
    EXPECT_TRUE (isFinite (audio.output)) << "the plug-in makes non-finite audio after the state";
    EXPECT_TRUE (restoresIntoFreshInstance (plugin->state()));
}

// Changes the private size field behind the plug-in's own block and leaves all other bytes and the
// total length alone. The block itself stays intact, hence the repaired outcome. The function maps
// the true size to the false one and is captured by value, because the returned lambda outlives
// this call.
Damage sizeField (const char* name, std::function<std::uint64_t (std::uint64_t)> size)
{
    return { name,
             [size] (const Bytes& saved, const StateLayout& layout) {
                 auto damaged = saved;
                 write64 (damaged, layout.privateSizeField, size (layout.privateSize));
                 return damaged;
             },
             Outcome::repaired };
}

// Here the damaged field belongs to the plug-in's own block, so the saved values need not be
// recoverable. Falling back to the previous ones is accepted as well, but nothing in between.
Damage lengthField (const char* name, std::function<std::uint32_t (std::uint32_t)> length)
{
    return { name,
             [length] (const Bytes& saved, const StateLayout& layout) {
                 auto damaged = saved;
                 write32 (damaged, layout.xmlLengthField, length ((std::uint32_t) layout.xmlLength));
                 return damaged;
             },
             Outcome::previousOrSaved };
}

// The function says how many leading bytes stay. The minimum caps this at the size of the state,
// so that too large an answer returns the whole state instead of reading past its end.
Damage truncated (const char* name, std::function<std::size_t (const StateLayout&, std::size_t size)> keep, Outcome outcome)
{
    return { name,
             [keep] (const Bytes& saved, const StateLayout& layout) {
                 return Bytes (saved.begin(), saved.begin() + (std::ptrdiff_t) std::min (keep (layout, saved.size()), saved.size()));
             },
             outcome };
}

Damage noise (const char* name, std::size_t size, bool withBlockMark)
{
    // Without the plug-in's mark the bytes are no state of it: the host is told so.
    return { name,
             [size, withBlockMark] (const Bytes&, const StateLayout&) {
                 // The size doubles as the seed, so the two cases of 3000 bytes hold the same
                 // noise and differ only in the first four bytes, which are overwritten with the
                 // mark in one of them.
                 auto bytes = Random (size).bytes (size);

                 // The size check keeps the copy of four bytes inside the buffer when the noise is
                 // shorter than the mark.
                 if (withBlockMark && size >= 4)
                     std::memcpy (bytes.data(), "VC2!", 4);

                 return bytes;
             },
             withBlockMark ? Outcome::previousOrSaved : Outcome::refused };
}

// The table behind DamagedStates. Each name becomes part of a test name, so it must be unique and
// made of letters, digits or underscores.
std::vector<Damage> damages()
{
    using L = const StateLayout&;

    // The false sizes sit where arithmetic goes wrong. 0xFFFFFFFFFFFFFF00 is 2^64 - 256, so adding
    // it to a 64-bit offset wraps round and lands 256 bytes earlier; all ones lands one byte
    // earlier. A top bit alone turns negative when the field is read as a signed number. Other
    // cases miss by little, such as one byte too many, which a rough plausibility check would let
    // through.
    return {
        sizeField ("TrailerSizeNearlyAllOnes", [] (std::uint64_t) { return 0xFFFFFFFFFFFFFF00ull; }),
        sizeField ("TrailerSizeAllOnes", [] (std::uint64_t) { return ~0ull; }),
        sizeField ("TrailerSizeTopBit", [] (std::uint64_t) { return 1ull << 63; }),
        sizeField ("TrailerSizeTwoBillion", [] (std::uint64_t) { return 2000000000ull; }),
        sizeField ("TrailerSizeOneTooMany", [] (std::uint64_t size) { return size + 1; }),
        sizeField ("TrailerSizeReachingIntoTheXml", [] (std::uint64_t size) { return size + 40; }),
        lengthField ("XmlLengthAllOnes", [] (std::uint32_t) { return 0xFFFFFFFFu; }),
        lengthField ("XmlLengthTopBit", [] (std::uint32_t) { return 0x80000000u; }),
        lengthField ("XmlLengthZero", [] (std::uint32_t) { return 0u; }),
        lengthField ("XmlLengthBeyondTheEnd", [] (std::uint32_t length) { return length + 1000; }),
        lengthField ("XmlLengthHalf", [] (std::uint32_t length) { return length / 2; }),
        truncated ("TruncatedToNothing", [] (L, std::size_t) { return std::size_t { 0 }; }, Outcome::refused),
        truncated ("TruncatedInTheMark", [] (L, std::size_t) { return std::size_t { 3 }; }, Outcome::refused),
        truncated ("TruncatedAfterTheHeader", [] (L, std::size_t) { return std::size_t { 8 }; }, Outcome::refused),
        truncated ("TruncatedInTheXml", [] (L l, std::size_t) { return 8 + l.xmlLength / 2; }, Outcome::previousOrSaved),
        truncated ("TruncatedBeforeTheZeroByte", [] (L l, std::size_t) { return l.blockEnd - 1; }, Outcome::previousOrSaved),
        truncated ("TrailerMissing", [] (L l, std::size_t) { return l.blockEnd; }, Outcome::repaired),
        truncated ("TruncatedInTheTrailer", [] (L l, std::size_t) { return l.blockEnd + 5; }, Outcome::repaired),
        truncated ("TrailerMarkCut", [] (L, std::size_t size) { return size - 1; }, Outcome::repaired),
        truncated ("TrailerMarkMissing", [] (L, std::size_t size) { return size - StateLayout::trailerMarkLength; }, Outcome::repaired),
        { "TwoMebibytes",
          [] (const Bytes& saved, L l) {
              // Holds the intact block followed by zeros up to 2097152 bytes. TrailerMissing keeps
              // the same block without the zeros and must be repaired, while this one must be
              // refused, so the padding makes the difference.
              auto big = Bytes (saved.begin(), saved.begin() + (std::ptrdiff_t) l.blockEnd);
              big.resize (2u << 20, 0);
              return big;
          },
          Outcome::refused },
        noise ("OneRandomByte", 1, false),
        noise ("RandomBytes", 3000, false),
        noise ("RandomBytesAfterTheMark", 3000, true),
    };
}

INSTANTIATE_TEST_SUITE_P (Cases, DamagedStates, testing::ValuesIn (damages()),
                          [] (const testing::TestParamInfo<Damage>& info) { return std::string (info.param.name); });

//==============================================================================
class MutatedStates : public Hosted<>
{
};

/** A valid state with random damage: bits flipped, bytes put in or taken out, cut short, or a
    buffer of noise instead. Says what it did. */
Bytes mutate (const Bytes& valid, Random& random, std::string& what)
{
    // Works on a copy, so the valid state can be damaged again in later rounds. It must be at
    // least eight bytes long: the overwriting case subtracts a width of up to 8 from the size,
    // which would wrap round for a shorter one.
    auto bytes = valid;
    // Gives 0 to 5; the 5 ends in the default branch, so each kind of damage has about the same
    // share of the rounds.
    const auto kind = random.below (6);

    switch (kind)
    {
        case 0:
        {
            // One to eight flips, each at a byte and a bit of its own draw. The same bit can come
            // up twice and is then back as it was, so the text counts flips, not changed bits.
            const auto flips = 1 + random.below (8);

            for (std::size_t i = 0; i < flips; ++i)
                bytes[random.below (bytes.size())] ^= (std::uint8_t) (1u << random.below (8));

            what = std::to_string (flips) + " bits flipped";
            break;
        }
        case 1:
        {
            // The added 1 allows a position just behind the last byte, where the new bytes are
            // appended.
            const auto at = random.below (bytes.size() + 1);
            const auto inserted = random.bytes (1 + random.below (64));
            bytes.insert (bytes.begin() + (std::ptrdiff_t) at, inserted.begin(), inserted.end());
            what = std::to_string (inserted.size()) + " bytes put in at " + std::to_string (at);
            break;
        }
        case 2:
        {
            const auto at = random.below (bytes.size());
            // Stops at the end of the state: with 1000 bytes, a start at 990 and a drawn count of
            // 30, only 10 bytes are taken out. As the start lies inside the state, at least one
            // byte goes.
            const auto count = std::min (bytes.size() - at, 1 + random.below (64));
            bytes.erase (bytes.begin() + (std::ptrdiff_t) at, bytes.begin() + (std::ptrdiff_t) (at + count));
            what = std::to_string (count) + " bytes taken out at " + std::to_string (at);
            break;
        }
        case 3:
        {
            // The new length is below the old one, so at least one byte is lost, and the result
            // can be empty.
            bytes.resize (random.below (bytes.size()));
            what = "cut to " + std::to_string (bytes.size()) + " bytes";
            break;
        }
        case 4:
        {
            // A field-sized stretch overwritten, the way a length or size goes wrong.
            const auto width = random.below (2) == 0 ? std::size_t { 4 } : std::size_t { 8 };
            // The last possible start is size - width. With 1000 bytes and a width of 8 the limit
            // is 993, the highest start is 992, and the last byte written is 999.
            const auto at = random.below (bytes.size() - width + 1);
            const auto value = random.next();

            for (std::size_t i = 0; i < width; ++i)
                bytes[at + i] = (std::uint8_t) (value >> (8 * i));

            what = std::to_string (width) + " bytes overwritten at " + std::to_string (at);
            break;
        }
        default:
        {
            // Between 0 and 4095 bytes that have nothing to do with the valid state; an empty
            // buffer is among the possible results.
            bytes = random.bytes (random.below (4096));
            what = std::to_string (bytes.size()) + " random bytes";
            break;
        }
    }

    return bytes;
}

// Checks each sample of each channel and stops at the first NaN or infinity. The random test needs
// it because it calls process() on its own buffers, without render().
bool finite (const GuardedChannels& channels)
{
    for (int ch = 0; ch < channels.numChannels(); ++ch)
        for (int i = 0; i < channels.numSamples(); ++i)
            if (! std::isfinite (channels.channel (ch)[i]))
                return false;

    return true;
}

// The same damage as above, a thousand random times over.
TEST_F (MutatedStates, NeverCrashOrSpoilTheAudioAndTheStateWrittenAfterwardsRestores)
{
    constexpr int rounds = 1000;

    auto plugin = makePlugin();
    // This instance is never started: it only takes in the states that the first one writes, and
    // gives them back for comparison.
    auto other = makePlugin();
    ASSERT_TRUE (plugin != nullptr && other != nullptr);

    ProcessingSetup setup;
    setup.maxBlock = blockLength;
    ASSERT_TRUE (plugin->start (setup)) << plugin->error();

    const auto valid = stateAfter (*plugin, { { titles::mode, 4.0 / 6.0 }, { titles::tremoloShape, 0.6 }, { titles::outputGain, 0.4 },
                                              { titles::rateSync, 1.0 } });
    const auto elsewhere = stateAfter (*plugin, { { titles::mode, 1.0 / 6.0 }, { titles::tremoloShape, 0.1 }, { titles::outputGain, 0.55 } });

    // The fixed seed makes each run draw the same numbers. With the same two starting states, the
    // round number in a failure message is therefore enough to get the same damage again.
    Random random (20240611);
    int failures = 0;

    const auto input = testSignal (2, blockLength, 9);
    Transport transport;
    // Nothing is ever added to this list, so the blocks bring no parameter changes, and the sound
    // depends on what the restores left behind.
    auto changes = sb::owned (new ParameterChanges());
    GuardedChannels in (2, blockLength), out (2, blockLength);

    for (int ch = 0; ch < 2; ++ch)
        in.fill (ch, input[(std::size_t) ch].data());

    // The instance is not reset between rounds, so each state meets whatever the earlier ones
    // left. A round can count up to three failures; as the limit is checked only at the start of a
    // round, the loop ends with at most seven.
    for (int round = 0; round < rounds && failures < 5; ++round)
    {
        std::string what;
        // Alternating between two starting states makes the values move whenever a damaged state
        // is still accepted, rather than setting the same ones again.
        const auto damaged = mutate (round % 2 == 0 ? valid : elsewhere, random, what);

        watch::startRecordingLargest();
        plugin->restore (damaged);
        const auto largest = watch::stopRecordingLargest();

        if (largest > mostBytesOneAllocation)
        {
            ADD_FAILURE() << "round " << round << " (" << what << "): one allocation of " << largest << " bytes";
            ++failures;
        }

        // Moves the transport on by one block per round. The round is widened before the
        // multiplication, so the position is computed in 64 bits.
        Block block (in.pointers(), out.pointers(), 2, blockLength, transport.at ((std::int64_t) round * blockLength), changes);
        plugin->process (block.data);

        if (! finite (out))
        {
            ADD_FAILURE() << "round " << round << " (" << what << "): non-finite output";
            ++failures;
        }

        const auto written = plugin->state();
        // Puts the second instance on known values first. Otherwise it could still hold matching
        // values from the round before, and a written state that it does not take in would go
        // unnoticed.
        other->restore (elsewhere);
        other->restore (written);

        if (! sameValues (parameterValuesIn (other->state()), parameterValuesIn (written)))
        {
            ADD_FAILURE() << "round " << round << " (" << what << "): the state written afterwards does not restore: "
                          << differences (parameterValuesIn (other->state()), parameterValuesIn (written));
            ++failures;
        }
    }

    EXPECT_EQ (0, failures);
}

//==============================================================================
struct EditMoment
{
    const char* name;
    bool stopProcessing; // setProcessing (false) before the edit
    bool deactivate;     // setActive (false) before the edit
};

void PrintTo (const EditMoment& moment, std::ostream* out) { *out << moment.name; }

class EditBetweenBlocks : public Hosted<testing::TestWithParam<EditMoment>>
{
};

// A host whose editor moves a parameter through the controller while the song plays, and saves
// the project before the next block: the saved state must hold the new value.
TEST_P (EditBetweenBlocks, IsInTheStateSavedRightAfter)
{
    // Must differ from the 0.2 that the blocks below play, or the old value and the new one could
    // not be told apart.
    constexpr double newShape = 0.73;

    auto plugin = makePlugin();
    ASSERT_TRUE (plugin != nullptr);

    const auto shape = plugin->parameterId (titles::tremoloShape);
    ASSERT_NE (vst::kNoParamId, shape);

    ProcessingSetup setup;
    setup.maxBlock = blockLength;
    ASSERT_TRUE (plugin->start (setup)) << plugin->error();

    Transport playing;
    playing.playing = true;
    render (*plugin, testSignal (2, blockLength * 6), blockLength, playing, { { 0, shape, 0.2 } });

    // When both steps are asked for, processing stops before deactivation, the order VST3 lays
    // down. One of the cases leaves out the first step and deactivates straight away.
    if (GetParam().stopProcessing)
        plugin->audioProcessor()->setProcessing (false);

    if (GetParam().deactivate)
        plugin->component()->setActive (false);

    const auto before = parameterValuesIn (plugin->state());
    ASSERT_EQ (1u, before.count ("tremoloShape"));

    // No block is processed between the edit and the saving, so the processor has had no chance to
    // receive the new value through a block.
    plugin->controller()->setParamNormalized (shape, newShape);
    const auto state = plugin->state();

    // Where the same edit lands in an instance that never played.
    auto reference = makePlugin();
    ASSERT_TRUE (reference != nullptr);
    // The state need not store the normalized value, so the expected number comes from the same
    // edit in another instance instead of being written as 0.73. Both take the same conversion,
    // which allows an exact comparison.
    reference->controller()->setParamNormalized (shape, newShape);
    const auto expected = parameterValuesIn (reference->state());
    ASSERT_EQ (1u, expected.count ("tremoloShape"));
    // Shows that the edit changes the stored value at all; if it did not, the check below would
    // also pass with the old value.
    ASSERT_NE (expected.at ("tremoloShape"), before.at ("tremoloShape"));

    const auto saved = parameterValuesIn (state);
    ASSERT_EQ (1u, saved.count ("tremoloShape"));
    EXPECT_EQ (expected.at ("tremoloShape"), saved.at ("tremoloShape")) << "the state saved after the edit holds the old value";

    // And as the host sees it when it opens the project again.
    auto reopened = makePlugin();
    ASSERT_TRUE (reopened != nullptr);
    reopened->restore (state);
    // Here the value has gone into the state and back to the normalized range, so a small rounding
    // difference is allowed.
    EXPECT_NEAR (newShape, reopened->controller()->getParamNormalized (shape), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Moments, EditBetweenBlocks,
                          testing::Values (EditMoment { "WhileProcessing", false, false },
                                           EditMoment { "AfterProcessingStopped", true, true },
                                           EditMoment { "AfterDeactivationAlone", false, true }),
                          [] (const testing::TestParamInfo<EditMoment>& info) { return std::string (info.param.name); });

//==============================================================================
Transport playingTransport()
{
    Transport playing;
    playing.playing = true;
    return playing;
}

/** An instance that has played blocks with the transport running and the tremolo shape at 0.2:
    the framework then keeps edits made through the controller from the processor. Null, with the
    test failed, when it does not come up. */
std::unique_ptr<Plugin> afterPlaying()
{
    auto plugin = makePlugin();
    // A missing instance also gives kNoParamId, so the one condition below covers both cases and
    // ends before start() could be called on a null pointer.
    const auto shape = plugin != nullptr ? plugin->parameterId (titles::tremoloShape) : vst::kNoParamId;
    ProcessingSetup setup;
    setup.maxBlock = blockLength;

    if (shape == vst::kNoParamId || ! plugin->start (setup))
    {
        ADD_FAILURE() << (plugin != nullptr ? plugin->error() : "no instance");
        return nullptr;
    }

    render (*plugin, testSignal (2, blockLength * 2), blockLength, playingTransport(), { { 0, shape, 0.2 } });
    return plugin;
}

struct NextBlock
{
    const char* name;
    bool bringsOtherChanges;
    // Zero is a valid normalized value, so only a negative number can mean that there is none.
    double ownValueForTheEdit; // < 0: the block brings no value of the edited parameter
    double expectedShape;
};

void PrintTo (const NextBlock& block, std::ostream* out) { *out << block.name; }

class EditThenBlock : public Hosted<testing::TestWithParam<NextBlock>>
{
};

class EditThenProgram : public Hosted<>
{
};

// An edit through the controller while the song plays reaches the sound with the next block,
// whatever else that block brings; a value the block brings for the same parameter is the host's
// later word and wins.
TEST_P (EditThenBlock, ReachesTheProcessorUnlessTheBlockBringsItsOwn)
{
    const auto& next = GetParam();
    const auto plugin = afterPlaying();
    ASSERT_TRUE (plugin != nullptr);

    const auto shape = plugin->parameterId (titles::tremoloShape);
    const auto gain = plugin->parameterId (titles::outputGain);
    ASSERT_NE (vst::kNoParamId, gain);

    plugin->controller()->setParamNormalized (shape, 0.73);

    // The block's own value comes in at offset 5, behind the other parameter at offset 3, so the
    // list is in rising order of offsets. With neither flag nor value set, the list stays empty
    // and the edit must get through by itself.
    std::vector<Change> changes;
    if (next.bringsOtherChanges)
        changes.push_back ({ 3, gain, 0.4 });
    if (next.ownValueForTheEdit >= 0.0)
        changes.push_back ({ 5, shape, next.ownValueForTheEdit });
    render (*plugin, testSignal (2, blockLength * 2), blockLength, playingTransport(), changes);

    // The processor's value, as the next saved state shows it (an edit already brought by a block
    // is no longer waiting to be saved).
    auto reference = makePlugin();
    ASSERT_TRUE (reference != nullptr);
    // Turns the expected normalized value into its stored form, as in the test above. In the last
    // case this is the block's 0.4, while the edit to 0.73 must leave no trace.
    reference->controller()->setParamNormalized (shape, next.expectedShape);
    const auto expected = parameterValuesIn (reference->state());
    const auto actual = parameterValuesIn (plugin->state());
    ASSERT_TRUE (expected.count ("tremoloShape") == 1 && actual.count ("tremoloShape") == 1);
    EXPECT_EQ (expected.at ("tremoloShape"), actual.at ("tremoloShape"));
}

// An edit waiting for the next block, then a program the host selects: the program's values are
// what plays and what is saved, the older edit does not come back over them.
TEST_F (EditThenProgram, TheProgramWins)
{
    const auto plugin = afterPlaying();
    ASSERT_TRUE (plugin != nullptr);

    const auto shape = plugin->parameterId (titles::tremoloShape);
    vst::ParamID program = vst::kNoParamId;
    double programSteps = 0.0;

    // The program parameter is found by its flag, not by a title. Its step count is kept as a
    // double, so that the division below gives a fraction.
    for (const auto& info : plugin->parameters())
        if ((info.flags & vst::ParameterInfo::kIsProgramChange) != 0)
        {
            program = info.id;
            programSteps = info.stepCount;
        }

    ASSERT_NE (vst::kNoParamId, program);
    // The step count is the divisor below. It must also be at least 12 for the value to stay
    // within 0 to 1; with 24 steps, for example, program 12 would be 0.5.
    ASSERT_GT (programSteps, 0.0);

    // The order is the point of the test: the edit comes first and is still waiting when the
    // program is selected. No block runs between the two.
    plugin->controller()->setParamNormalized (shape, 0.73);
    plugin->controller()->setParamNormalized (program, 12.0 / programSteps);
    const auto afterProgram = parameterValuesIn (plugin->state());
    // The state is taken both before and after these blocks. An edit that was held back could look
    // overruled at first and still reach the processor with the next block; the second state would
    // show that.
    render (*plugin, testSignal (2, blockLength * 2), blockLength, playingTransport(), {});
    const auto afterBlock = parameterValuesIn (plugin->state());

    // The same program selected in an instance that never had the edit.
    auto reference = makePlugin();
    ASSERT_TRUE (reference != nullptr);
    reference->controller()->setParamNormalized (program, 12.0 / programSteps);
    const auto expected = parameterValuesIn (reference->state());

    ASSERT_TRUE (expected.count ("tremoloShape") == 1 && afterProgram.count ("tremoloShape") == 1 && afterBlock.count ("tremoloShape") == 1);
    EXPECT_EQ (expected.at ("tremoloShape"), afterProgram.at ("tremoloShape"));
    EXPECT_EQ (expected.at ("tremoloShape"), afterBlock.at ("tremoloShape"));
}

// The edit is 0.73 in each case. It must arrive with an empty block and with one that changes only
// the gain, and must give way when the block brings 0.4 for the same parameter.
INSTANTIATE_TEST_SUITE_P (Blocks, EditThenBlock,
                          testing::Values (NextBlock { "BringingNothing", false, -1.0, 0.73 },
                                           NextBlock { "BringingAnotherParameter", true, -1.0, 0.73 },
                                           NextBlock { "BringingItsOwnValue", true, 0.4, 0.4 }),
                          [] (const testing::TestParamInfo<NextBlock>& info) { return std::string (info.param.name); });
} // namespace
} // namespace guardhost
