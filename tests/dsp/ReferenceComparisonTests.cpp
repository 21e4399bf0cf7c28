// The engine's modules against a plain model of them (reference/ReferenceDsp.h), written from
// their descriptions and not from the engine's code, so that a setting mapped wrongly (a range, a
// delay, a time constant, a voice layout) shows as much as a formula computed wrongly: the same
// settings and the same full-scale input through both, sample by sample, must agree within 1e-5.
// The engine computes transcendental functions with polynomials, turns rotors and oscillators by
// small rotations, keeps values while their inputs rest and runs both channels together; none of
// that may change the sound.

#include "dsp/FastMath.h"
#include "dsp/InstructionSet.h"
#include "dsp/ModulationChain.h"
#include "dsp/TremoloModule.h"
#include "reference/ReferenceDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <limits>
#include <vector>

namespace
{
// 1e-5 lies 100 dB below full scale.
constexpr double tolerance = 1e-5;
// Several settings callbacks below multiply a sub-block index by this to get a sample position,
// which holds only for runs with the fixed length.
constexpr int subBlock = 32;

/** The oscillator's phase after the same steps as the plain model's. The baseline build does the
    model's arithmetic in the model's order and lands on the same double. The AVX2/FMA build rounds
    a product and a sum once instead of twice, so its phase wanders from the model's by some tens
    of units in the last place over a few seconds (about 3e-15), and by no more. */
void expectSamePhase (double phase, double plainPhase)
{
    if (instructionset::fusedPathChosen())
        EXPECT_NEAR (phase, plainPhase, 1e-13);
    else
        EXPECT_EQ (phase, plainPhase);
}

/** Full-scale test material, different on each channel: tones and noise at full scale, quiet
    passages, silence (so envelopes and tails decay) and bursts. */
std::vector<std::vector<float>> fullScaleMaterial (int numChannels, int numSamples, double sampleRate, uint32_t seed = 12345u)
{
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
    // The state runs on from one channel to the next, so their noise differs, while the same seed
    // gives the same material again.
    auto state = seed;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            // The five kinds of section repeat every 1.25 s. At 0.6 s the index is 2, silence; a
            // run of two seconds meets all five and then the first three again.
            const auto section = (int) (t * 4.0) % 5; // quarter-second sections
            // The amplitudes add up to 0.8, so with the 0.2 of noise in the last section the
            // signal can just reach full scale. The lowest tone is 110 Hz on the first channel and
            // 147 Hz on the second.
            const auto tones = 0.45 * std::sin (2.0 * dspmath::pi * (110.0 + 37.0 * ch) * t)
                             + 0.25 * std::sin (2.0 * dspmath::pi * 1234.5 * t) + 0.1 * std::sin (2.0 * dspmath::pi * 7700.0 * t);
            // Drawn for each sample, used or not, so the noise in a section does not depend on
            // what the sections before it use.
            const auto noise = dspmath::nextRandom (state);
            double x = 0;
            switch (section)
            {
                case 0: x = 0.8 * tones + 0.2 * noise; break;
                case 1: x = 0.01 * (tones + noise); break;
                case 2: x = 0.0; break;
                // 2000 samples of noise, then 2000 of silence, with hard edges that make envelopes
                // rise and fall.
                case 3: x = (i / 2000) % 2 == 0 ? noise : 0.0; break;
                default: x = tones + 0.2 * noise; break;
            }
            channels[(size_t) ch][(size_t) i] = (float) std::clamp (x, -1.0, 1.0);
        }
    }

    return channels;
}

/** Block lengths of 1 to 45 samples in an irregular order, as a host that changes its block
    size gives them: the modules' work that runs every few samples falls anywhere in a block. */
int unevenBlockLength (int index)
{
    // 17 and 45 have no common factor, so 45 indices in a row give each length once: 1, 18, 35, 7,
    // 24 and so on. They add up to 1035 samples, 23 on average.
    return 1 + (index * 17) % 45;
}

/** Runs the optimised and the plain module side by side in sub-blocks of 32 samples (or of the
    lengths `lengthOf (subBlockIndex)` gives), calling `before (module, subBlockIndex, firstSample)`
    on both ahead of every sub-block, and returns the largest difference of their outputs. */
template <typename Fast, typename Plain, typename Before, typename Process>
double largestDifference (Fast& fast, Plain& plain, int numChannels, double sampleRate, double seconds, Before&& before,
                          Process&& process, int (*lengthOf) (int) = nullptr)
{
    const auto numSamples = (int) (seconds * sampleRate);
    auto fastAudio = fullScaleMaterial (numChannels, numSamples, sampleRate);
    auto plainAudio = fastAudio;
    double largest = 0;

    for (int start = 0, index = 0; start < numSamples; ++index)
    {
        const auto length = std::min (lengthOf != nullptr ? lengthOf (index) : subBlock, numSamples - start);
        before (fast, index, start);
        before (plain, index, start);

        float* fastPointers[2] {};
        float* plainPointers[2] {};
        for (int ch = 0; ch < numChannels; ++ch)
        {
            fastPointers[ch] = fastAudio[(size_t) ch].data() + start;
            plainPointers[ch] = plainAudio[(size_t) ch].data() + start;
        }
        process (fast, fastPointers, numChannels, length);
        process (plain, plainPointers, numChannels, length);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const auto a = fastPointers[ch][i], b = plainPointers[ch][i];
                if (! std::isfinite (a) || ! std::isfinite (b))
                    return std::numeric_limits<double>::infinity();
                largest = std::max (largest, (double) std::abs (a - b));
            }
        start += length;
    }

    return largest;
}

/** Whole sub-blocks of 32 samples, or lengths of 1 to 32 that leave every remainder of the
    four-lane loops (1, 2 and 3 past a multiple of 4) and of a sub-block, as a host's blocks cut
    into sub-blocks do. */
int remainderBlockLength (int index)
{
    static constexpr int lengths[] { 1, 2, 3, 5, 6, 7, 29, 30, 31, 13, 18, 23, 32, 9, 26, 15, 4, 11 };
    return lengths[index % (int) std::size (lengths)];
}

struct BlockPattern
{
    const char* name;
    int (*lengthOf) (int index);
};

const BlockPattern blockPatterns[] { { "32-sample blocks", nullptr }, { "blocks leaving every remainder", remainderBlockLength } };

/** Runs largestDifference in every block pattern, each time on a fresh pair of modules that
    `prepare` makes ready, and expects the two to agree within the tolerance. */
template <typename Fast, typename Plain, typename Prepare, typename Before, typename Process>
void expectAgreementInEveryBlockPattern (Prepare&& prepare, int numChannels, double sampleRate, double seconds, Before&& before,
                                         Process&& process)
{
    for (const auto& pattern : blockPatterns)
    {
        SCOPED_TRACE (pattern.name);
        auto fast = std::make_unique<Fast>();
        auto plain = std::make_unique<Plain>();
        prepare (*fast);
        prepare (*plain);
        EXPECT_LT (largestDifference (*fast, *plain, numChannels, sampleRate, seconds, before, process, pattern.lengthOf), tolerance);
    }
}

// Generic, because the optimised and the plain modules are unrelated types that only share this
// call.
const auto processInPlace = [] (auto& module, float* const* channels, int numChannels, int numSamples) {
    module.process (channels, numChannels, numSamples);
};

//==============================================================================
TEST (FastMath, AgreesWithTheLibraryOverTheRangesTheEngineUses)
{
    uint32_t state = 99u;
    const auto uniform = [&state] (double low, double high) { return low + (high - low) * (0.5 + 0.5 * dspmath::nextRandom (state)); };
    const auto relative = [] (double fast, double exact) { return std::abs (fast - exact) / std::max (std::abs (exact), 1e-300); };

    double exp = 0, expm1 = 0, log = 0, pow = 0, tanh = 0, cosPi = 0, cosTwoPi = 0;
    double sinTwoPiPair = 0, triangle = 0;
    double oscillatorSine = 0, oscillatorCosine = 0, oscillatorStep = 0, oscillatorPair = 0;
    double expWithin1e12 = 0, expNearZero = 0, tanhWithin1e12 = 0, logWithin1e12 = 0, powWithin1e12 = 0;
    double rootSine = 0, rootCosine = 0;
    double singleTanh = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const auto x = uniform (-40.0, 40.0);
        exp = std::max (exp, relative (dspmath::preciseExp (x), std::exp (x)));
        expm1 = std::max (expm1, relative (dspmath::preciseExpm1 (x * 1e-6), std::expm1 (x * 1e-6)));
        expm1 = std::max (expm1, relative (dspmath::preciseExpm1 (x), std::expm1 (x)));
        expm1 = std::max (expm1, relative (dspmath::smallExpm1 (x * 0.00075), std::expm1 (x * 0.00075)));
        expm1 = std::max (expm1, relative (dspmath::smallExpm1 (x * 1e-9), std::expm1 (x * 1e-9)));
        tanh = std::max (tanh, relative (dspmath::preciseTanh (x * 0.1), std::tanh (x * 0.1)));
        tanh = std::max (tanh, relative (dspmath::preciseTanh (x * 1e-7), std::tanh (x * 1e-7)));

        const auto positive = std::exp (uniform (-30.0, 10.0));
        log = std::max (log, std::abs (dspmath::preciseLog (positive) - std::log (positive)));
        pow = std::max (pow, relative (dspmath::precisePow (positive, 1.6), std::pow (positive, 1.6)));

        const auto unit = uniform (0.0, 1.0);
        cosPi = std::max (cosPi, std::abs (dspmath::cosPi (unit) - std::cos (dspmath::pi * unit)));
        cosTwoPi = std::max (cosTwoPi, std::abs (dspmath::negativeCosTwoPi (unit) - std::sin (dspmath::twoPi * unit - 0.5 * dspmath::pi)));
        const auto cycles = uniform (-1.0, 1.0);
        Double2 quarter;
        const auto both = dspmath::sinTwoPi (Double2 (cycles, 0.5 * cycles), quarter);
        sinTwoPiPair = std::max ({ sinTwoPiPair, std::abs (both.left() - dspmath::sinTwoPi (cycles)),
                                   std::abs (both.right() - dspmath::sinTwoPi (0.5 * cycles)) });
        triangle = std::max (triangle, std::abs (4.0 * quarter.left() - std::asin (std::sin (dspmath::twoPi * cycles)) * 2.0 / dspmath::pi));

        const auto quarterCycle = uniform (-0.25, 0.25);
        oscillatorSine = std::max (oscillatorSine, std::abs (dspmath::oscillatorSine (quarterCycle) - std::sin (dspmath::twoPi * quarterCycle)));
        oscillatorCosine = std::max (oscillatorCosine, std::abs (dspmath::oscillatorNegativeCosine (unit) + std::cos (dspmath::twoPi * unit)));
        oscillatorStep = std::max (oscillatorStep, std::abs (dspmath::oscillatorStep (unit) - 0.5 * (1.0 - std::cos (dspmath::pi * unit))));
        const auto pair = dspmath::oscillatorNegativeCosine (Double2 (unit, 1.0 - 0.5 * unit));
        oscillatorPair = std::max ({ oscillatorPair, std::abs (pair.left() - dspmath::oscillatorNegativeCosine (unit)),
                                     std::abs (pair.right() - dspmath::oscillatorNegativeCosine (1.0 - 0.5 * unit)) });
        // The shorter versions, on both lanes.
        const auto pairOf = [] (double a) { return Double2 (a, -0.5 * a); };
        const auto worse = [] (double& largest, Double2 fast, double exactLeft, double exactRight, auto measure) {
            largest = std::max ({ largest, measure (fast.left(), exactLeft), measure (fast.right(), exactRight) });
        };
        const auto absolute = [] (double fast, double exact) { return std::abs (fast - exact); };
        worse (expWithin1e12, dspmath::expWithin1e12 (pairOf (x)), std::exp (x), std::exp (-0.5 * x), relative);
        const auto step = uniform (-0.05, 0.05);
        worse (expNearZero, dspmath::expNearZero (pairOf (step)), std::exp (step), std::exp (-0.5 * step), relative);
        worse (tanhWithin1e12, dspmath::tanhWithin1e12 (pairOf (x * 0.1)), std::tanh (x * 0.1), std::tanh (-0.05 * x), relative);
        worse (tanhWithin1e12, dspmath::tanhWithin1e12 (pairOf (x * 1e-7)), std::tanh (x * 1e-7), std::tanh (-0.5e-7 * x), relative);
        const auto otherPositive = std::exp (uniform (-30.0, 10.0));
        worse (logWithin1e12, dspmath::logWithin1e12 (Double2 (positive, otherPositive)), std::log (positive), std::log (otherPositive), absolute);
        const auto light = std::exp (uniform (-6.0, 3.0));
        worse (powWithin1e12, dspmath::powWithin1e12 (Double2 (light, otherPositive), 1.4), std::pow (light, 1.4), std::pow (otherPositive, 1.4), relative);
        Double2 sinePair, cosinePair;
        const auto tuningAngle = uniform (0.0, 0.45 * dspmath::pi);
        dspmath::sineAndCosineByRoot (Double2 (tuningAngle, 0.5 * tuningAngle), sinePair, cosinePair);
        worse (rootSine, sinePair, std::sin (tuningAngle), std::sin (0.5 * tuningAngle), absolute);
        worse (rootCosine, cosinePair, std::cos (tuningAngle), std::cos (0.5 * tuningAngle), absolute);
        // Single precision, in all four lanes: measured against the tanh of the float it was given.
        const float inputs[4] { static_cast<float> (x), static_cast<float> (x * 0.1), static_cast<float> (-0.05 * x), static_cast<float> (x * 1e-7) };
        float tangents[4];
        dspmath::singleTanh (Float4::fromFloats (inputs)).toFloats (tangents);
        for (int lane = 0; lane < 4; ++lane)
            singleTanh = std::max (singleTanh, relative (tangents[lane], std::tanh (static_cast<double> (inputs[lane]))));
    }

    EXPECT_LT (exp, 1e-15);
    EXPECT_LT (expm1, 1e-15);
    EXPECT_LT (tanh, 1e-15);
    // Within a few units in the last place of a float (2^-23 = 1.2e-7 relative).
    EXPECT_LT (singleTanh, 3e-7);
    EXPECT_LT (log, 1e-14);
    EXPECT_LT (pow, 1e-13);
    EXPECT_LT (cosPi, 1e-15);
    EXPECT_LT (cosTwoPi, 1e-15);
    // Both lanes of the pair give what the one-lane sine gives; the quarter-cycle position gives
    // the triangle that the arc sine of the sine gives (which itself loses precision at the peaks).
    EXPECT_EQ (sinTwoPiPair, 0.0);
    EXPECT_LT (triangle, 1e-7);
    // The oscillators' shorter sine: far inside what moves a read position audibly, and the
    // same in both lanes of a pair as alone.
    EXPECT_LT (oscillatorSine, 1.5e-11);
    EXPECT_LT (oscillatorCosine, 1.5e-11);
    EXPECT_LT (oscillatorStep, 1e-11);
    EXPECT_EQ (oscillatorPair, 0.0);
    EXPECT_NEAR (dspmath::oscillatorNegativeCosine (0.0), -1.0, 1.5e-11);
    EXPECT_NEAR (dspmath::oscillatorNegativeCosine (0.5), 1.0, 1.5e-11);
    EXPECT_LT (expWithin1e12, 1e-12);
    EXPECT_LT (expNearZero, 3e-11);
    EXPECT_LT (tanhWithin1e12, 1e-12);
    EXPECT_LT (logWithin1e12, 1e-12);
    EXPECT_LT (powWithin1e12, 1e-12);
    EXPECT_LT (rootSine, 1e-15);
    EXPECT_LT (rootCosine, 2e-15);

    // A NaN passes through, as it does through the library's functions, so a module that went
    // wrong still shows it and gets reset.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (std::isnan (dspmath::preciseExp (nan)));
    EXPECT_TRUE (std::isnan (dspmath::preciseTanh (nan)));
    EXPECT_TRUE (std::isnan (dspmath::preciseLog (nan)));
    EXPECT_TRUE (std::isnan (dspmath::preciseTanh (Double2 (nan, 0.5)).left()));
    EXPECT_TRUE (std::isnan (dspmath::precisePow (Double2 (0.5, nan), 1.6).right()));

    EXPECT_EQ (dspmath::precisePow (0.0, 1.6), 0.0);
    EXPECT_EQ (dspmath::precisePow (Double2 (0.0, 1e-320), 1.6).left(), 0.0);
    EXPECT_EQ (dspmath::precisePow (Double2 (0.0, 1e-320), 1.6).right(), 0.0);
    EXPECT_EQ (dspmath::preciseTanh (50.0), 1.0);
    EXPECT_EQ (dspmath::preciseTanh (-50.0), -1.0);

    // Both lanes of the two-channel versions give what the one-channel versions give.
    const Double2 pair (-0.3, 2.5);
    EXPECT_EQ (dspmath::preciseExpm1 (pair).left(), dspmath::preciseExpm1 (-0.3));
    EXPECT_EQ (dspmath::preciseExpm1 (pair).right(), dspmath::preciseExpm1 (2.5));
    EXPECT_EQ (dspmath::preciseTanh (pair).left(), dspmath::preciseTanh (-0.3));
    EXPECT_EQ (dspmath::preciseTanh (pair).right(), dspmath::preciseTanh (2.5));
    EXPECT_EQ (dspmath::precisePow (Double2 (0.3, 0.9), 1.6).left(), dspmath::precisePow (0.3, 1.6));
    EXPECT_EQ (dspmath::preciseLog (Double2 (0.3, 1.9)).right(), dspmath::preciseLog (1.9));
}

//==============================================================================
struct LfoCase
{
    // `what` becomes part of the test's name, so it has to be unique within the suite and hold
    // only letters, digits and underscores. `offset` sets how far the second output is from the
    // first, in cycles.
    const char* what;
    double rate;
    float shape, drift;
    double offset;
    bool nudge;
};

// An empty fixture, needed so that `TEST_P` and the list of cases have a class to refer to.
class LfoAgainstReference : public ::testing::TestWithParam<LfoCase>
{
};

TEST_P (LfoAgainstReference, BothOutputsAgree)
{
    const auto& c = GetParam();
    // `fast` ticks sample by sample and `blocked` in blocks; both are held to `plain`, the model.
    ModLfo fast, blocked;
    reference::ModLfo plain;

    // The same three objects serve both rates, so `prepare` and `reset` must leave nothing behind
    // from the first pass.
    for (const auto rate : { 44100.0, 96000.0 })
    {
        // One seed for all three: the random shape and the drift can agree only if the same
        // numbers are drawn in the same order.
        fast.prepare (rate, 5369127u);
        blocked.prepare (rate, 5369127u);
        plain.prepare (rate, 5369127u);
        fast.setParameters (c.rate, c.shape, c.drift);
        blocked.setParameters (c.rate, c.shape, c.drift);
        plain.setParameters (c.rate, c.shape, c.drift);
        fast.reset (0.25);
        blocked.reset (0.25);
        plain.reset (0.25);

        // The block-wise oscillator runs blocks of 1 to 37 samples, each ended before a setting
        // changes; its outputs are held to the plain oscillator's of the same samples.
        std::vector<double> offsets, plainPrimaries, plainSecondaries;
        double largest = 0, largestBlocked = 0;
        // Runs the samples collected so far through `blocked` and compares both outputs with the
        // stored ones. It may find nothing collected, as when a nudge falls on sample 0, so
        // `tickBlock` also has to accept a length of 0.
        const auto tickBlocked = [&] {
            std::vector<double> primary (offsets.size()), ahead (offsets.size());
            blocked.tickBlock (offsets.data(), (int) offsets.size(), primary.data(), ahead.data());
            for (size_t n = 0; n < offsets.size(); ++n)
                largestBlocked = std::max ({ largestBlocked, std::abs (primary[n] - plainPrimaries[n]),
                                             std::abs (ahead[n] - plainSecondaries[n]) });
            offsets.clear();
            plainPrimaries.clear();
            plainSecondaries.clear();
        };

        for (int i = 0; i < (int) rate * 3; ++i)
        {
            const auto changeSettings = i == (int) rate;
            const auto nudge = c.nudge && i % 512 == 0;
            // The collected samples belong to the old settings, so they have to run before a
            // change or a nudge; otherwise it would reach `blocked` too early.
            if (changeSettings || nudge || (int) offsets.size() == 1 + (i / 64) % 37)
                tickBlocked();

            if (changeSettings)
            {
                // Rate and shape glide to new values.
                fast.setParameters (c.rate * 1.7, 1.0f - c.shape, c.drift);
                blocked.setParameters (c.rate * 1.7, 1.0f - c.shape, c.drift);
                plain.setParameters (c.rate * 1.7, 1.0f - c.shape, c.drift);
            }
            if (nudge)
            {
                // This target moves by 0.000031 cycles a sample, 1.37 Hz at 44.1 kHz, not at the
                // oscillator's own rate, so there is nearly always something to correct. It also
                // climbs past 1, to about 4.1 after three seconds at that rate, so whole cycles
                // have to be ignored.
                fast.nudgeToPhase (i * 0.000031);
                blocked.nudgeToPhase (i * 0.000031);
                plain.nudgeToPhase (i * 0.000031);
            }

            // The offset glides too, as the width that sets it does, and now and then drops to 0
            // (no width) for a while.
            const auto offset = (i / 1000) % 7 == 6 ? 0.0 : c.offset * std::min (1.0, 0.5 + i / rate);
            // Each tick returns two outputs, the second one shifted by the offset, and both count.
            const auto [fastPrimary, fastSecondary] = fast.tick (offset);
            const auto [plainPrimary, plainSecondary] = plain.tick (offset);
            largest = std::max ({ largest, std::abs (fastPrimary - plainPrimary), std::abs (fastSecondary - plainSecondary) });
            offsets.push_back (offset);
            plainPrimaries.push_back (plainPrimary);
            plainSecondaries.push_back (plainSecondary);
        }
        // The loop ends with samples still waiting; without this call they would go unchecked and
        // `blocked` would end at an earlier phase.
        tickBlocked();

        EXPECT_LT (largest, 1e-9) << "at " << rate << " Hz";
        EXPECT_LT (largestBlocked, 1e-9) << "block-wise at " << rate << " Hz";
        // `tick` must land on exactly the model's phase, while `tickBlock` is given the small
        // allowance that fused arithmetic needs.
        EXPECT_EQ (fast.getPhase(), plain.getPhase());
        expectSamePhase (blocked.getPhase(), plain.getPhase());
    }
}

TEST_P (LfoAgainstReference, WholeBlocksAgreeSampleForSample)
{
    // The modules tick their oscillator a block at a time; blocks of every length up to twice
    // the most it works out at once, with the rate and shape gliding, the drift passing its random targets and the sync
    // pulling, must give what the reference gives sample by sample. Every third block only
    // advances, as the filter's does while its envelope is in charge.
    const auto& c = GetParam();
    ModLfo fast;
    reference::ModLfo plain;
    const auto rate = 48000.0;
    // The same seed and start phase again, so that the random parts of both run alike.
    fast.prepare (rate, 5369127u);
    plain.prepare (rate, 5369127u);
    fast.setParameters (c.rate, c.shape, c.drift);
    plain.setParameters (c.rate, c.shape, c.drift);
    fast.reset (0.25);
    plain.reset (0.25);

    double largest = 0;
    // As long as the longest block requested below.
    double outputs[2 * ModLfo::maxBlockSize];
    for (int done = 0, block = 0; done < (int) rate * 3; ++block)
    {
        // From one second on, the same new settings arrive with every 50th block. The first time
        // starts the glide; repeating them must not disturb it.
        if (done >= (int) rate && block % 50 == 0)
        {
            fast.setParameters (c.rate * 1.7, 1.0f - c.shape, c.drift);
            plain.setParameters (c.rate * 1.7, 1.0f - c.shape, c.drift);
        }
        if (c.nudge && block % 20 == 0)
        {
            fast.nudgeToPhase (done * 0.000031);
            plain.nudgeToPhase (done * 0.000031);
        }

        // The lengths run 1, 8, 15 and so on and wrap at twice the maximum, so some blocks take
        // more than one batch of work.
        const auto length = 1 + (block * 7) % (2 * ModLfo::maxBlockSize);
        const auto outputsWanted = block % 3 != 2;
        if (outputsWanted)
            fast.tickBlock (outputs, length);
        else
            fast.advanceBlock (length);

        for (int i = 0; i < length; ++i)
        {
            // The model has no way to skip ahead, so it is ticked through the blocks that only
            // advance as well; otherwise the two would fall out of step.
            const auto expected = plain.tick (0.0).first;
            if (outputsWanted)
                largest = std::max (largest, std::abs (outputs[i] - expected));
        }
        done += length;
    }

    EXPECT_LT (largest, 1e-9);
    // The phase is compared on its own because blocks without outputs leave no other trace of a
    // wrong advance.
    expectSamePhase (fast.getPhase(), plain.getPhase());
    // Both go on alike sample by sample, too.
    EXPECT_NEAR (fast.tick (0.0).first, plain.tick (0.0).first, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (
    Reference, LfoAgainstReference,
    ::testing::Values (LfoCase { "triangle", 0.1, 0.0f, 1.0f, 0.0, false }, LfoCase { "sine_stereo", 5.0, 0.5f, 1.0f, 0.25, false },
                       LfoCase { "random_stereo_nudged", 2.0, 1.0f, 0.5f, 0.25, true },
                       LfoCase { "blend_nudged", 20.0, 0.3f, 0.0f, 0.1, true }, LfoCase { "blend_random", 0.7, 0.8f, 1.0f, 0.2, false },
                       // Rate, shape and drift past both ends of their ranges, before and after the change.
                       LfoCase { "above_every_range", 30.0, 1.5f, 1.5f, 0.25, false },
                       LfoCase { "below_every_range_nudged", 0.004, -0.5f, -0.5f, 0.1, true }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });

//==============================================================================
struct DelayCase
{
    const char* what;
    int kind;
    double rate, depth, timeControl, feedback, shape, width;
    int voices;
    int numChannels;
    double sampleRate;
    // Whether the tempo sync pulls the oscillators (the transport plays) or they run free.
    bool synced = true;
};

class DelayAgainstReference : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P (DelayAgainstReference, OutputsAgree)
{
    const auto& c = GetParam();

    expectAgreementInEveryBlockPattern<ModulatedDelay, reference::ModulatedDelay> (
        [&c] (auto& module) { module.prepare (c.sampleRate); }, c.numChannels, c.sampleRate, 2.0,
        [&c] (auto& delay, int index, int start) {
            // Settings every block as the parameter update gives them; halfway the depth and the
            // width change and the feedback goes out (or comes in); the tempo sync pulls the
            // oscillators. The voice count changes for 0.8 s, long enough for voices to fall
            // silent and come back.
            const auto second = start >= (int) c.sampleRate;
            const auto seconds = start / c.sampleRate;
            const auto voices = seconds >= 0.8 && seconds < 1.6 ? 5 - c.voices : c.voices;
            const auto feedback = second ? (c.feedback == 0.0 ? 0.8 : 0.0) : c.feedback;
            delay.configure (c.kind, c.rate, second ? 1.0 - c.depth : c.depth, c.timeControl, feedback, c.shape,
                             second ? 1.0 - c.width : c.width, voices);
            if (c.synced && index % 16 == 0)
                delay.syncToBeat (index * 0.013);
        },
        processInPlace);
}

INSTANTIATE_TEST_SUITE_P (
    Reference, DelayAgainstReference,
    ::testing::Values (DelayCase { "vibrato", ModulatedDelay::vibratoKind, 5.0, 0.5, 0.0, 0.0, 0.5, 1.0, 1, 2, 48000.0 },
                       DelayCase { "vibrato_shorter_than_a_block", ModulatedDelay::vibratoKind, 2.0, 1.0, 0.0, 0.0, 0.5, 1.0, 1, 2, 8000.0 },
                       DelayCase { "vibrato_random_mono", ModulatedDelay::vibratoKind, 1.2, 0.45, 0.5, 0.0, 1.0, 1.0, 1, 1, 44100.0 },
                       DelayCase { "chorus_one_voice", ModulatedDelay::chorusKind, 1.0, 0.25, 0.4, 0.0, 0.5, 1.0, 1, 2, 48000.0 },
                       DelayCase { "chorus_four_voices", ModulatedDelay::chorusKind, 0.35, 0.6, 0.4, 0.0, 0.5, 0.0, 4, 2, 96000.0 },
                       DelayCase { "chorus_triangle", ModulatedDelay::chorusKind, 3.0, 1.0, 0.4, 0.0, 0.0, 0.5, 3, 2, 44100.0 },
                       DelayCase { "flanger", ModulatedDelay::flangerKind, 0.1, 1.0, 0.1, 0.1, 0.0, 1.0, 1, 2, 48000.0 },
                       DelayCase { "flanger_feedback_comes_in", ModulatedDelay::flangerKind, 0.5, 0.7, 0.2, 0.0, 0.0, 1.0, 1, 2, 44100.0 },
                       DelayCase { "flanger_full_feedback", ModulatedDelay::flangerKind, 0.15, 0.85, 0.35, 1.0, 0.0, 1.0, 1, 2, 48000.0 },
                       DelayCase { "flanger_full_feedback_shortest_delay", ModulatedDelay::flangerKind, 0.3, 1.0, 0.0, 1.0, 0.5, 1.0, 1, 2,
                                   8000.0 },
                       DelayCase { "flanger_negative_feedback_mono", ModulatedDelay::flangerKind, 2.0, 0.6, 0.5, -1.0, 0.5, 0.0, 1, 1,
                                   96000.0 },
                       // The oscillators running free (the transport stopped), at one offset and at two.
                       DelayCase { "chorus_two_voices_free_running", ModulatedDelay::chorusKind, 1.7, 0.5, 0.4, 0.0, 0.3, 0.0, 2, 2,
                                   48000.0, false },
                       DelayCase { "vibrato_free_running_mono", ModulatedDelay::vibratoKind, 3.0, 0.8, 0.2, 0.0, 0.7, 1.0, 1, 1, 48000.0,
                                   false },
                       DelayCase { "flanger_feedback_free_running", ModulatedDelay::flangerKind, 0.4, 0.9, 0.3, 0.6, 0.2, 0.4, 1, 2,
                                   44100.0, false },
                       // Every setting past the ends of its range, and the longest delays of the time control.
                       DelayCase { "vibrato_longest_delay_beyond_every_range", ModulatedDelay::vibratoKind, 25.0, 1.4, 1.5, 0.7, 1.3, 1.6, 1,
                                   2, 48000.0 },
                       DelayCase { "flanger_longest_delay_beyond_every_range", ModulatedDelay::flangerKind, 0.005, -0.3, 1.2, -1.6, -0.5,
                                   -0.4, 1, 2, 44100.0 },
                       DelayCase { "chorus_voice_counts_beyond_range_mono", ModulatedDelay::chorusKind, 1.3, 0.7, 0.9, 0.5, 0.5, 0.8, 0, 1,
                                   48000.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });

//==============================================================================
struct VibeCase
{
    // From `rate` to `width` these are the arguments of `setParameters`, in its order.
    const char* what;
    double rate, depth, lag, width;
    int numChannels;
    double sampleRate;
};

class VibeAgainstReference : public ::testing::TestWithParam<VibeCase>
{
};

TEST_P (VibeAgainstReference, OutputsAgree)
{
    const auto& c = GetParam();

    expectAgreementInEveryBlockPattern<VibeModule, reference::VibeModule> (
        [&c] (auto& module) { module.prepare (c.sampleRate); }, c.numChannels, c.sampleRate, 2.0,
        [&c] (auto& vibe, int index, int start) {
            const auto second = start >= (int) c.sampleRate;
            // Halfway the rate, depth, lag and width change.
            vibe.setParameters (second ? c.rate * 2.0 : c.rate, second ? 1.0 - c.depth : c.depth, second ? 1.0 - c.lag : c.lag,
                                second ? 1.0 - c.width : c.width);
            if (index % 16 == 0)
                vibe.lfo.nudgeToPhase (index * 0.011);
        },
        processInPlace);
}

TEST_P (VibeAgainstReference, OutputsAgreeInUnevenBlocks)
{
    const auto& c = GetParam();
    VibeModule fast;
    reference::VibeModule plain;
    fast.prepare (c.sampleRate);
    plain.prepare (c.sampleRate);

    const auto difference = largestDifference (
        fast, plain, c.numChannels, c.sampleRate, 1.0,
        [&c] (auto& vibe, int index, int) {
            vibe.setParameters (c.rate, index >= 1500 ? 1.0 - c.depth : c.depth, c.lag, index >= 1500 ? 1.0 - c.width : c.width);
        },
        processInPlace, unevenBlockLength);

    EXPECT_LT (difference, tolerance);
}

INSTANTIATE_TEST_SUITE_P (Reference, VibeAgainstReference,
                          ::testing::Values (VibeCase { "default", 1.5, 0.5, 0.4, 1.0, 2, 48000.0 },
                                             VibeCase { "deep_slow", 0.6, 0.8, 0.7, 0.5, 2, 44100.0 },
                                             VibeCase { "fast_no_lag", 10.0, 1.0, 0.0, 0.0, 2, 96000.0 },
                                             VibeCase { "mono", 2.0, 0.7, 1.0, 1.0, 1, 48000.0 },
                                             // Every setting past one end of its range, then past the other.
                                             VibeCase { "above_every_range", 15.0, 1.3, 1.5, 1.4, 2, 48000.0 },
                                             VibeCase { "below_every_range", 0.004, -0.2, -0.5, -1.0, 2, 44100.0 }),
                          [] (const auto& testCase) { return std::string (testCase.param.what); });

//==============================================================================
struct RotaryCase
{
    // From `speed` to `width` these are the arguments of `setParameters`, in its order.
    const char* what;
    double speed, crossover, ramp, balance, width;
    int numChannels;
    double sampleRate;
    // Reset after the first settings, so that the rotors start at their set speeds and the
    // width and the levels at rest.
    bool startSettled = false;
};

class RotaryAgainstReference : public ::testing::TestWithParam<RotaryCase>
{
};

TEST_P (RotaryAgainstReference, OutputsAgree)
{
    const auto& c = GetParam();

    expectAgreementInEveryBlockPattern<RotaryModule, reference::RotaryModule> (
        [&c] (auto& module) { module.prepare (c.sampleRate); }, c.numChannels, c.sampleRate, 2.0,
        [&c] (auto& rotary, int index, int start) {
            // Halfway the rotors change speed and the width and balance move.
            const auto second = start >= (int) c.sampleRate;
            rotary.setParameters (second ? 12.0 - c.speed : c.speed, c.crossover, c.ramp, second ? -c.balance : c.balance,
                                  second ? 1.0 - c.width : c.width);
            if (index == 0 && c.startSettled)
                rotary.reset();
        },
        processInPlace);
}

INSTANTIATE_TEST_SUITE_P (Reference, RotaryAgainstReference,
                          ::testing::Values (RotaryCase { "default", 6.7, 800.0, 0.5, 0.0, 1.0, 2, 48000.0 },
                                             RotaryCase { "stopping", 0.0, 2000.0, 0.0, 1.0, 0.3, 2, 44100.0 },
                                             RotaryCase { "fastest", 12.0, 100.0, 1.0, -1.0, 0.0, 2, 96000.0 },
                                             RotaryCase { "mono", 5.0, 800.0, 0.2, 0.5, 1.0, 1, 48000.0 },
                                             RotaryCase { "settled", 9.0, 1200.0, 0.3, 0.4, 0.6, 2, 48000.0, true },
                                             RotaryCase { "settledMono", 4.0, 600.0, 0.5, -0.3, 0.8, 1, 22050.0, true },
                                             // Every setting past one end of its range (the speed, balance and width
                                             // then past the other), with the crossover at either end.
                                             RotaryCase { "below_every_range", -3.0, 40.0, -0.5, -2.0, -0.5, 2, 48000.0 },
                                             RotaryCase { "above_every_range", 14.0, 6000.0, 1.5, 1.6, 1.5, 2, 44100.0, true }),
                          [] (const auto& testCase) { return std::string (testCase.param.what); });

//==============================================================================
struct FilterCase
{
    // From `rate` to `sensitivity` these are the arguments of `setParameters`, in its order.
    const char* what;
    double rate, frequency, depth, resonance;
    int type, shape;
    double sensitivity;
    int numChannels;
    double sampleRate;
};

class FilterAgainstReference : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (FilterAgainstReference, OutputsAgree)
{
    const auto& c = GetParam();

    expectAgreementInEveryBlockPattern<FilterModule, reference::FilterModule> (
        [&c] (auto& module) { module.prepare (c.sampleRate); }, c.numChannels, c.sampleRate, 2.0,
        [&c] (auto& filter, int index, int start) {
            // Halfway the shape switches between the oscillator and the envelope, and the sweep moves.
            const auto second = start >= (int) c.sampleRate;
            filter.setParameters (c.rate, second ? c.frequency * 2.0 : c.frequency, second ? 1.0 - c.depth : c.depth, c.resonance,
                                  c.type, second ? 3 - c.shape : c.shape, c.sensitivity);
            if (index % 16 == 0)
                filter.lfo.nudgeToPhase (index * 0.007);
        },
        processInPlace);
}

INSTANTIATE_TEST_SUITE_P (Reference, FilterAgainstReference,
                          ::testing::Values (FilterCase { "default_auto", 0.3, 130.0, 0.6, 0.5, 0, 3, 0.5, 2, 48000.0 },
                                             FilterCase { "band_pass_triangle", 2.0, 400.0, 1.0, 1.0, 1, 0, 0.5, 2, 44100.0 },
                                             FilterCase { "high_pass_sine", 5.0, 3000.0, 1.0, 0.0, 2, 1, 1.0, 2, 96000.0 },
                                             FilterCase { "random_mono", 1.0, 60.0, 0.8, 0.7, 0, 2, 0.0, 1, 48000.0 },
                                             // Every setting past one end of its range, the shape and depth then past the other.
                                             FilterCase { "above_every_range_mono", 30.0, 9000.0, 1.5, 1.5, 5, 7, 1.5, 1, 48000.0 },
                                             FilterCase { "below_every_range_mono", 0.001, 20.0, -0.5, -0.5, -1, -1, -0.5, 1, 44100.0 }),
                          [] (const auto& testCase) { return std::string (testCase.param.what); });

//==============================================================================
/** The tremolo as the audio callback runs it: with its gain ramp, which moves in and out here. */
template <typename Tremolo>
struct TremoloStage
{
    // A template, so that the optimised and the plain tremolo go through the same ramp code and
    // only the module differs.
    Tremolo module;
    LinearRamp gain;

    void process (float* const* channels, int numChannels, int numSamples)
    {
        // The module is given the gain at both ends of the block. The ramp therefore has to be
        // read, moved on by the whole block and read again before the module runs.
        const auto start = gain.getCurrentValue();
        gain.skip (numSamples);
        module.process (channels, numChannels, numSamples, start, gain.getCurrentValue());
    }
};

struct TremoloCase
{
    // The values follow the order of the module's `Settings`, apart from `sync`, which decides
    // whether the phase is pulled to a beat.
    const char* what;
    double rate;
    float mix, balance, drive, shape, stereo;
    double crossover;
    bool sync;
    int numChannels;
    double sampleRate;
};

class TremoloAgainstReference : public ::testing::TestWithParam<TremoloCase>
{
};

TEST_P (TremoloAgainstReference, OutputsAgree)
{
    const auto& c = GetParam();

    expectAgreementInEveryBlockPattern<TremoloStage<TremoloModule>, TremoloStage<reference::TremoloModule>> (
        [&c] (auto& stage) {
            stage.gain.reset ((int) (0.02 * c.sampleRate));
            stage.gain.setCurrentAndTargetValue (1.0f);
            stage.module.prepare (c.sampleRate);
        },
        c.numChannels, c.sampleRate, 2.0,
        [&c] (auto& stage, int index, int start) {
            const auto second = start >= (int) c.sampleRate;
            const typename std::decay_t<decltype (stage.module)>::Settings settings {
                second ? c.rate * 1.5 : c.rate, c.mix, second ? -c.balance : c.balance, second ? 1.0f - c.drive : c.drive,
                second ? 1.0f - c.shape : c.shape, c.stereo, second ? c.crossover * 2.0 : c.crossover
            };
            stage.module.setParameters (settings, index == 0);
            if (c.sync)
                stage.module.syncPhase (index * 0.021);

            // The gain goes out, back in, and across a block in both directions.
            if (index % 40 == 10)
                stage.gain.setTargetValue (0.0f);
            if (index % 40 == 30)
                stage.gain.setTargetValue (1.0f);
        },
        [] (auto& stage, float* const* channels, int numChannels, int numSamples) { stage.process (channels, numChannels, numSamples); });
}

INSTANTIATE_TEST_SUITE_P (
    Reference, TremoloAgainstReference,
    ::testing::Values (TremoloCase { "default", 4.0, 0.6f, 0.0f, 0.0f, 0.0f, 1.0f, 900.0, false, 2, 48000.0 },
                       TremoloCase { "shared_modulation", 5.0, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 900.0, false, 2, 48000.0 },
                       TremoloCase { "triangle_driven", 8.0, 1.0f, 0.5f, 0.6f, 0.5f, 0.5f, 300.0, true, 2, 44100.0 },
                       TremoloCase { "square_balanced", 2.0, 1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 2000.0, false, 2, 96000.0 },
                       TremoloCase { "blend_mono", 40.0, 0.8f, 1.0f, 0.2f, 0.3f, 1.0f, 600.0, true, 1, 48000.0 },
                       TremoloCase { "sine_triangle_lagged", 6.0, 1.0f, 0.3f, 0.0f, 0.2f, 0.3f, 900.0, false, 2, 44100.0 },
                       TremoloCase { "triangle_square_half_cycle", 3.0, 0.9f, -0.4f, 0.3f, 0.8f, 1.0f, 1200.0, false, 2, 48000.0 },
                       TremoloCase { "lagged_mono", 7.0, 1.0f, 0.0f, 0.0f, 0.0f, 0.6f, 900.0, false, 1, 44100.0 },
                       TremoloCase { "shaped_without_lag", 5.0, 1.0f, 0.0f, 0.5f, 0.65f, 0.0f, 500.0, true, 2, 96000.0 },
                       // Rate, balance, drive, shape, stereo offset and crossover past the ends of their ranges.
                       TremoloCase { "slowest_beyond_every_range", 0.004, 0.9f, 1.6f, 1.4f, 1.5f, 1.5f, 100.0, false, 2, 48000.0 },
                       TremoloCase { "fastest_beyond_every_range", 50.0, 1.0f, -1.3f, -0.2f, -0.3f, -0.5f, 3000.0, false, 2, 44100.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });

//==============================================================================
struct ChainCase
{
    const char* what;
    int firstSlot, secondSlot;
    double mix, drive, width, tone;
    float lowCut, highCut;
    int numChannels;
    double sampleRate = 48000.0;
};

class ChainAgainstReference : public ::testing::TestWithParam<ChainCase>
{
};

template <typename Chain>
void configureChain (Chain& chain, const ChainCase& c, int index, int start)
{
    // Every module at settings that make it work; the slot changes after half a second (a
    // cross-fade), the mix, drive, width, tone and cuts move after 0.73 s (at 48 kHz after 750
    // and 1100 sub-blocks), at the same moments whatever the sample rate.
    chain.vibe.setParameters (1.5, 0.8, 0.4, 1.0);
    chain.vibrato.configure (0, 5.0, 0.5, 0.2, 0.0, 0.5, 1.0, 1);
    chain.chorus.configure (1, 1.0, 0.6, 0.4, 0.0, 0.5, 1.0, 4);
    chain.flanger.configure (2, 0.3, 1.0, 0.3, 0.7, 0.0, 1.0, 1);
    chain.rotary.setParameters (6.7, 800.0, 0.5, 0.0, 1.0);
    chain.filter.setParameters (0.3, 200.0, 0.6, 0.5, 1, 3, 0.5);

    const auto snap = index == 0;
    const auto seconds = start / c.sampleRate;
    const auto slot = seconds < 0.5 ? c.firstSlot : c.secondSlot;
    const auto late = seconds >= 11.0 / 15.0;
    for (int s = 0; s < 6; ++s)
    {
        chain.setSlotGainTarget (s, s == slot ? 1.0f : 0.0f, snap);
        chain.setSlotMixTarget (s, late ? 1.0 - c.mix : c.mix, snap);
    }
    chain.setDriveTarget (late ? 0.5 - c.drive : c.drive, snap);
    chain.setWidthTarget (late ? 2.0 - c.width : c.width, snap);
    chain.setToneTiltTarget (late ? -c.tone : c.tone, snap);
    chain.setCutoffs (late ? c.lowCut * 5.0f : c.lowCut, late ? c.highCut * 0.5f : c.highCut, snap);
}

TEST_P (ChainAgainstReference, OutputsAgree)
{
    const auto& c = GetParam();

    expectAgreementInEveryBlockPattern<ModulationChain, reference::ModulationChain> (
        [&c] (auto& chain) { chain.prepare (c.sampleRate); }, c.numChannels, c.sampleRate, 1.5,
        [&c] (auto& chain, int index, int start) { configureChain (chain, c, index, start); }, processInPlace);
}

INSTANTIATE_TEST_SUITE_P (
    Reference, ChainAgainstReference,
    ::testing::Values (ChainCase { "vibe_to_chorus", 0, 2, 0.5, 0.0, 1.0, 0.0, 20.0f, 20000.0f, 2 },
                       ChainCase { "vibrato_to_flanger_driven", 1, 3, 1.0, 0.6, 1.5, 0.6, 150.0f, 8000.0f, 2 },
                       ChainCase { "rotary_to_filter_mono", 4, 5, 0.8, 0.3, 1.0, -1.0, 20.0f, 3000.0f, 1 },
                       ChainCase { "filter_to_nothing", 5, -1, 0.25, 0.0, 0.0, 1.0, 400.0f, 20000.0f, 2 },
                       // Each cut filter alone and neither, with and without drive, narrow and wide:
                       // the stereo chain takes another loop for each (the low cut comes in late).
                       ChainCase { "chorus_high_cut_only_undriven", 2, 3, 0.7, 0.0, 1.0, 0.3, 20.0f, 3000.0f, 2 },
                       ChainCase { "flanger_no_cuts_undriven_narrow", 3, 1, 0.6, 0.0, 0.6, -0.4, 20.0f, 20000.0f, 2 },
                       ChainCase { "vibe_low_cut_only_driven_wide", 0, 4, 0.9, 0.4, 1.8, 0.0, 300.0f, 20000.0f, 2 },
                       ChainCase { "rotary_both_cuts_mono", 4, 0, 1.0, 0.2, 1.0, 0.5, 120.0f, 6000.0f, 1 },
                       // Cut frequencies past the ends of their ranges, held at the far ends, or at the off
                       // ends until they come in; and at a sample rate that puts the high cut above its
                       // limit of 0.45 times the sample rate.
                       ChainCase { "cuts_beyond_their_far_ends_mono", 2, 3, 0.7, 0.2, 1.0, 0.3, 3000.0f, 500.0f, 1 },
                       ChainCase { "cuts_beyond_their_off_ends_mono", 3, 0, 0.8, 0.0, 1.2, -0.2, 10.0f, 30000.0f, 1 },
                       ChainCase { "high_cut_above_its_limit", 1, 4, 0.6, 0.3, 0.8, 0.4, 60.0f, 16000.0f, 2, 22050.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.what); });
} // namespace
