#include "dsp/ModLfo.h"

#include "dsp/DspMath.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace
{
// The triangle rises over 52 % of the cycle and falls over the other 48 %.
constexpr double triangleRise = 0.52;
constexpr double triangleFall = 0.48;
// The triangle's slopes over a whole rise or fall from -1 to 1.
constexpr double riseSlope = 2.0 / triangleRise;
constexpr double fallSlope = 2.0 / triangleFall;
// Makes up the peak level the corner rounding takes away from the triangle.
constexpr double triangleMakeUp = 1.12;
// Largest rate wander at full drift, as a fraction of the rate.
constexpr double driftRange = 0.015;
// Per-sample fraction of the remaining rate change and of the remaining beat correction.
constexpr double rateGlide = 0.0005;
constexpr double correctionPerSample = 0.0015;
// Share of the phase error a single beat correction aims at.
constexpr double correctionShare = 0.3;

/** The corner rounding coefficient: a one-pole low-pass at four times the rate, at least 0.5 Hz. */
double roundingFor (double rate, double samplePeriod) noexcept
{
    const auto exponent = -dspmath::twoPi * std::max (4.0 * rate, 0.5) * samplePeriod;
    // Up to 20 Hz the exponent stays small at any sample rate from 16.8 kHz on.
    return exponent >= -0.03 ? -dspmath::smallExpm1 (exponent) : -dspmath::preciseExpm1 (exponent);
}

/** One sample of a glide: `current` moved by `fraction` of the way to `target`. */
THORNWADE_INLINE double glided (double current, double target, double fraction) noexcept
{
    return current + (target - current) * fraction;
}

/** Moves the drift phase on by one sample; true where it reaches the next random value and starts over. */
THORNWADE_INLINE bool stepDriftPhase (double& driftPhase, double increment) noexcept
{
    driftPhase += increment;
    if (driftPhase < 1.0)
        return false;

    driftPhase -= 1.0;
    return true;
}

/** How far the drift curve has gone from one random value to the next at drift phase p: a
    raised-cosine step. */
template <typename Lanes>
THORNWADE_INLINE Lanes driftWeightAt (const Lanes& p) noexcept
{
    return Lanes (0.5) - Lanes (0.5) * dspmath::cosPi (p);
}

THORNWADE_INLINE double driftBetween (double previous, double next, double weight) noexcept
{
    return previous + (next - previous) * weight;
}

/** How far the phase moves in one sample at `rate`, wandering by `drift` scaled to the depth. */
THORNWADE_INLINE double phaseStep (double drift, double driftScale, double rate, double sampleRate) noexcept
{
    return (1.0 + driftScale * drift) * rate / sampleRate;
}

/** The cycle position `offset` (0 up to less than 1) cycles ahead of x, which is at most one
    cycle on; `cyclesOn` tells whether it passed the end of the cycle. */
THORNWADE_INLINE double aheadOf (double x, double offset, int& cyclesOn) noexcept
{
    const auto y = offset + x;
    const auto passedTheEnd = y >= 1.0;
    cyclesOn = passedTheEnd ? 1 : 0;
    return passedTheEnd ? y - 1.0 : y;
}

//==============================================================================
/*  The wave at cycle positions x, as many side by side as the lane type holds. */

/** Above a sine the outputs follow the random curve. */
THORNWADE_INLINE bool aboveSine (double shape) noexcept
{
    return shape > 0.5;
}

/** The lower of the rising and the falling line: the rising one below the peak, the falling one
    from it on. */
template <typename Lanes>
THORNWADE_INLINE Lanes triangleAt (const Lanes& x) noexcept
{
    return min (x * Lanes (riseSlope) - Lanes (1.0), Lanes (1.0) - (x - Lanes (triangleRise)) * Lanes (fallSlope));
}

/** The corner rounding: two one-pole low-passes in a row following the triangle. */
template <typename Lanes>
THORNWADE_INLINE void roundCorners (const Lanes& triangle, const Lanes& coefficient, Lanes& stage1, Lanes& stage2) noexcept
{
    stage1 += (triangle - stage1) * coefficient;
    stage2 += (stage1 - stage2) * coefficient;
}

/** The rounded triangle at the full level. */
template <typename Lanes>
THORNWADE_INLINE Lanes madeUp (const Lanes& rounded) noexcept
{
    return Lanes (triangleMakeUp) * rounded;
}

/** From the triangle (made up) to the sine, for a shape at or below a sine: 0 is the triangle,
    0.5 the sine. */
template <typename Lanes>
THORNWADE_INLINE Lanes triangleToSine (const Lanes& x, const Lanes& triangle, const Lanes& shape) noexcept
{
    return triangle + Lanes (2.0) * shape * (dspmath::oscillatorNegativeCosine (x) - triangle);
}

/** From the sine to the random curve, for a shape above a sine: 0.5 is the sine, 1 the random
    curve, which moves on a raised cosine from `random0` at the cycle's start to `random1` at its
    end. */
template <typename Lanes>
THORNWADE_INLINE Lanes sineToRandom (const Lanes& x, const Lanes& shape, const Lanes& random0, const Lanes& random1) noexcept
{
    const auto sine = dspmath::oscillatorNegativeCosine (x);
    const auto random = random0 + (random1 - random0) * dspmath::oscillatorStep (x);
    return sine + (random - sine) * Lanes (2.0) * (shape - Lanes (0.5));
}

/** At or below a sine: the pure triangle, which needs no sine (it would weigh it by 0), or the
    blend toward the sine. */
template <typename Lanes>
THORNWADE_INLINE Lanes belowSine (bool pureTriangle, const Lanes& x, const Lanes& rounded, const Lanes& shape) noexcept
{
    const auto triangle = madeUp (rounded);
    return pureTriangle ? triangle : triangleToSine (x, triangle, shape);
}

/** The outputs at positions x from the rounded triangle there, the shape and the random curve's
    values either side. */
template <typename Lanes>
Lanes waveAt (double shape, const Lanes& x, const Lanes& rounded, const Lanes& random0, const Lanes& random1) noexcept
{
    if (aboveSine (shape))
        return sineToRandom (x, Lanes (shape), random0, random1);
    return belowSine (shape == 0.0, x, rounded, Lanes (shape));
}

//==============================================================================
/*  The values of a block step, as many side by side as the lane type holds: four in the AVX2/FMA
    build, two in the baseline, then fewer for what is left. */

template <typename Lanes>
struct NarrowerLanes
{
    using Type = Double1;
};

#if THORNWADE_FUSED_PATH_BUILT
template <>
struct NarrowerLanes<Double4>
{
    using Type = Double2;
};
#endif

/** Calls `stage.template at<Lanes> (n)` at the values from `from` to `to`, `Lanes::size` apart,
    and goes on in narrower lanes, down to `Narrowest`, where fewer are left. */
template <typename Lanes, typename Narrowest = Double1, typename Stage>
THORNWADE_INLINE void inLanes (int from, int to, const Stage& stage) noexcept
{
    auto n = from;
    for (; n + Lanes::size <= to; n += Lanes::size)
        stage.template at<Lanes> (n);

    if constexpr (Lanes::size > Narrowest::size)
        inLanes<typename NarrowerLanes<Lanes>::Type, Narrowest> (n, to, stage);
}

/** The drift curve's weights at its phases. */
struct DriftWeighing
{
    const double* phases;
    double* weights;

    template <typename Lanes>
    THORNWADE_INLINE void at (int n) const noexcept
    {
        driftWeightAt (Lanes::fromDoubles (phases + n)).toDoubles (weights + n);
    }
};

/** Where the outputs of a piece go: each sample's primary output and, with `both`, its output
    ahead, which follows it in the values. */
template <bool both>
struct OutputStore
{
    double* primary;
    double* ahead;

    template <typename Lanes>
    THORNWADE_INLINE void put (int n, const Lanes& values) const noexcept
    {
        if constexpr (! both)
            values.toDoubles (primary + n);
        else if constexpr (Lanes::size == 1)
            (n % 2 == 0 ? primary : ahead)[n / 2] = values.value();
        else if constexpr (Lanes::size == 2)
        {
            primary[n / 2] = values.left();
            ahead[n / 2] = values.right();
        }
        else
            values.toAlternateDoubles (primary + n / 2, ahead + n / 2);
    }
};

/** The outputs of values at one shape at rest at or below a sine, from the piece's
    `ModLfo::WaveInputs`: the blend is chosen once for all of them. */
template <bool pureTriangle, typename Inputs, typename Store>
struct SettledShaping
{
    const Inputs& inputs;
    const Store& store;
    double shape;

    template <typename Lanes>
    THORNWADE_INLINE void at (int n) const noexcept
    {
        const auto rounded = Lanes::fromDoubles (inputs.rounded.data() + n);
        if constexpr (pureTriangle)
            store.put (n, madeUp (rounded));
        else
            store.put (n, triangleToSine (Lanes::fromDoubles (inputs.positions.data() + n), madeUp (rounded), Lanes (shape)));
    }
};

/** An even count of values. */
template <typename Wide, typename Inputs, typename Store>
THORNWADE_INLINE void shapeSettledValues (double shape, const Inputs& inputs, int count, const Store& store) noexcept
{
    if (shape == 0.0)
        inLanes<Wide, Double2> (0, count, SettledShaping<true, Inputs, Store> { inputs, store, shape });
    else
        inLanes<Wide, Double2> (0, count, SettledShaping<false, Inputs, Store> { inputs, store, shape });
}

/** The outputs of values whose shape may glide, each at the shape it holds, above a sine or at
    or below it; a group below a sine is the pure triangle where its first value's shape is 0. */
template <bool aboveSine, typename Inputs, typename Store>
struct GlidingShaping
{
    const Inputs& inputs;
    const Store& store;

    template <typename Lanes>
    THORNWADE_INLINE void at (int n) const noexcept
    {
        const auto x = Lanes::fromDoubles (inputs.positions.data() + n);
        const auto shape = Lanes::fromDoubles (inputs.shapes.data() + n);
        if constexpr (aboveSine)
            store.put (n, sineToRandom (x, shape, Lanes::fromDoubles (inputs.random0.data() + n), Lanes::fromDoubles (inputs.random1.data() + n)));
        else
            store.put (n, belowSine (inputs.shapes[(size_t) n] == 0.0, x, Lanes::fromDoubles (inputs.rounded.data() + n), shape));
    }
};

/** The outputs of the values from `from` to `to`, all on one side of a sine. */
template <typename Lanes, typename Inputs, typename Store>
THORNWADE_INLINE void shapeGlidingGroup (bool aboveSine, const Inputs& inputs, int from, int to, const Store& store) noexcept
{
    if (aboveSine)
        inLanes<Lanes> (from, to, GlidingShaping<true, Inputs, Store> { inputs, store });
    else
        inLanes<Lanes> (from, to, GlidingShaping<false, Inputs, Store> { inputs, store });
}

/** Which of the formulas a shape takes. */
enum class Blend
{
    triangle,
    towardSine,
    towardRandom
};

Blend blendAt (double shape) noexcept
{
    if (aboveSine (shape))
        return Blend::towardRandom;
    return shape == 0.0 ? Blend::triangle : Blend::towardSine;
}

/** The shape moves one way through a piece, so values whose ends take one formula take it all
    through: all that are left, or a group as wide as the lanes, or else, where the group crosses
    0 or a sine, one by one. */
template <typename Wide, typename Inputs, typename Store>
THORNWADE_INLINE void shapeGlidingValues (const Inputs& inputs, int count, const Store& store) noexcept
{
    for (int n = 0; n < count;)
    {
        const auto blend = blendAt (inputs.shapes[(size_t) n]);
        auto end = count;
        if (blendAt (inputs.shapes[(size_t) end - 1]) != blend)
            end = std::min (n + Wide::size, count);

        if (blendAt (inputs.shapes[(size_t) end - 1]) == blend)
        {
            shapeGlidingGroup<Wide> (blend == Blend::towardRandom, inputs, n, end, store);
            n = end;
            continue;
        }

        for (; n < end; ++n)
            shapeGlidingGroup<Double1> (aboveSine (inputs.shapes[(size_t) n]), inputs, n, n + 1, store);
    }
}

} // namespace

//==============================================================================
/** Each sample's primary output, followed by its output ahead where the piece has both. */
struct ModLfo::WaveInputs
{
    std::array<double, 2 * maxBlockSize> positions, rounded, shapes, random0, random1;
};

THORNWADE_INLINE void ModLfo::moveOneSample (Motion& m) const
{
    if (stepDriftPhase (m.driftPhase, driftIncrement))
        turnDrift (m);
    // Between two equal drift values (as after a reset) the curve adds nothing.
    const auto drift = m.driftNext == m.driftPrevious ? m.driftPrevious : driftBetween (m.driftPrevious, m.driftNext, driftWeightAt (Double1 (m.driftPhase)).value());
    advancePhase (m, glide (m), drift);
}

THORNWADE_INLINE void ModLfo::turnDrift (Motion& m)
{
    m.driftPrevious = m.driftNext;
    m.driftNext = dspmath::nextRandom (m.randomState);
}

THORNWADE_INLINE double ModLfo::glide (Motion& m) const
{
    m.rateCurrent = glided (m.rateCurrent, rateTarget, rateGlide);

    const auto correction = m.syncCorrection * correctionPerSample;
    m.syncCorrection -= correction;
    auto corrected = m.phase + correction;
    if (corrected < 0.0)
        corrected += 1.0;

    m.shapeCurrent = glided (m.shapeCurrent, shapeTarget, shapeCoefficient);
    followRate (m);
    return corrected;
}

THORNWADE_INLINE void ModLfo::followRate (Motion& m) const
{
    // The corners are rounded at four times the rate, so the rounding keeps its proportion of the
    // cycle whatever the rate.
    if (m.rateCurrent != m.roundingRate)
    {
        m.roundingRate = m.rateCurrent;
        m.roundingCoefficient = roundingFor (m.rateCurrent, samplePeriod);
    }
}

THORNWADE_INLINE void ModLfo::advancePhase (Motion& m, double from, double drift) const
{
    m.phase = from + phaseStep (drift, driftRange * driftDepth, m.rateCurrent, sampleRate);
    wrapCycle (m);
}

THORNWADE_INLINE void ModLfo::wrapCycle (Motion& m)
{
    // At the end of the cycle the random curve moves on by one value.
    if (m.phase >= 1.0)
    {
        m.randomValues[0] = m.randomValues[1];
        m.randomValues[1] = m.randomValues[2];
        m.phase -= 1.0;
        m.randomValues[2] = dspmath::nextRandom (m.randomState);
    }
}

template <typename Outputs>
THORNWADE_INLINE Outputs ModLfo::firstStages (const Motion& m)
{
    if constexpr (Outputs::size == 1)
        return Outputs (m.smoothA1);
    else
        return Outputs (m.smoothA1, m.smoothB1);
}

template <typename Outputs>
THORNWADE_INLINE Outputs ModLfo::secondStages (const Motion& m)
{
    if constexpr (Outputs::size == 1)
        return Outputs (m.smoothA2);
    else
        return Outputs (m.smoothA2, m.smoothB2);
}

template <typename Outputs>
THORNWADE_INLINE void ModLfo::keepStages (Motion& m, const Outputs& first, const Outputs& second)
{
    if constexpr (Outputs::size == 1)
    {
        m.smoothA1 = first.value();
        m.smoothA2 = second.value();
    }
    else
    {
        m.smoothA1 = first.left();
        m.smoothB1 = first.right();
        m.smoothA2 = second.left();
        m.smoothB2 = second.right();
    }
}

template <typename Outputs>
Outputs ModLfo::roundCornersAt (Motion& m, const Outputs& positions)
{
    auto stage1 = firstStages<Outputs> (m), stage2 = secondStages<Outputs> (m);
    roundCorners (triangleAt (positions), Outputs (m.roundingCoefficient), stage1, stage2);
    keepStages (m, stage1, stage2);
    return stage2;
}

//==============================================================================
template <typename Wide>
THORNWADE_INLINE void ModLfo::tickRuns (Motion& m, Offsets offsetsGiven, const double* offsets, int numSamples, double* primary, double* ahead,
                                        DriftCurve* shared) const
{
    switch (offsetsGiven)
    {
        case Offsets::none: return tickRuns<Offsets::none, Wide> (m, offsets, numSamples, primary, ahead, shared);
        case Offsets::some: return tickRuns<Offsets::some, Wide> (m, offsets, numSamples, primary, ahead, shared);
        case Offsets::every: return tickRuns<Offsets::every, Wide> (m, offsets, numSamples, primary, ahead, shared);
        case Offsets::one: return tickRuns<Offsets::one, Wide> (m, offsets, numSamples, primary, ahead, shared);
    }
}

template <ModLfo::Offsets offsetsGiven, typename Wide>
THORNWADE_INLINE void ModLfo::tickRuns (Motion& m, const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared) const
{
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto count = std::min (maxBlockSize, numSamples - start);
        // The drift curve's steps depend on nothing but the drift phase: another oscillator that
        // worked them out from the same phase over as many samples leaves them to be read.
        DriftCurve local;
        auto& curve = shared != nullptr ? *shared : local;
        followDriftCurve<Wide> (m, count, curve);

        const auto* const pieceOffsets = offsetsGiven == Offsets::none || offsetsGiven == Offsets::one ? offsets : offsets + start;
        tickPiece<offsetsGiven, Wide> (m, curve, pieceOffsets, count, primary == nullptr ? nullptr : primary + start,
                                       ahead == nullptr ? nullptr : ahead + start);
    }
}

template <typename Wide>
THORNWADE_INLINE void ModLfo::followDriftCurve (Motion& m, int count, DriftCurve& curve) const
{
    if (! (curve.count == count && curve.startPhase == m.driftPhase && curve.increment == driftIncrement))
        traceDriftCurve<Wide> (m, count, curve);
    m.driftPhase = curve.endPhase;
}

template <typename Wide>
THORNWADE_INLINE void ModLfo::traceDriftCurve (const Motion& m, int count, DriftCurve& curve) const
{
    curve.count = count;
    curve.startPhase = m.driftPhase;
    curve.increment = driftIncrement;

    // The drift phase only rises between turns, and turns once in many thousands of samples: a
    // piece whose last phase is still below 1 has no turn in it.
    PieceValues phases;
    auto at = m.driftPhase;
    for (size_t n = 0; n < (size_t) count; ++n)
    {
        at += driftIncrement;
        phases[n] = at;
    }
    curve.turns.fill (false);
    curve.anyTurns = at >= 1.0;
    if (curve.anyTurns)
    {
        at = m.driftPhase;
        for (size_t n = 0; n < (size_t) count; ++n)
        {
            curve.turns[n] = stepDriftPhase (at, driftIncrement);
            phases[n] = at;
        }
    }
    curve.endPhase = at;

    // An odd count is weighed with one more phase, which pairs with the last.
    const auto even = count + count % 2;
    phases[(size_t) even - 1] = phases[(size_t) count - 1];
    inLanes<Wide, Double2> (0, even, DriftWeighing { phases.data(), curve.weights.data() });
}

template <ModLfo::Offsets offsetsGiven, typename Wide>
THORNWADE_INLINE void ModLfo::tickPiece (Motion& m, const DriftCurve& curve, const double* offsets, int count, double* primary, double* ahead) const
{
    // With the rate and the shape at rest and no beat correction left, a sample leaves all three
    // where they are, and the corner rounding keeps its coefficient.
    const auto atRest = glided (m.shapeCurrent, shapeTarget, shapeCoefficient) == m.shapeCurrent && m.syncCorrection == 0.0
                        && glided (m.rateCurrent, rateTarget, rateGlide) == m.rateCurrent;
    if (atRest)
        followRate (m);

    // At rest, with the drift curve between the same two values all through the piece, each
    // sample's phase step is known beforehand. The outputs take this way for a shape at or below
    // a sine, which does not follow the random curve.
    const auto stepsKnown = atRest && ! curve.anyTurns && (! aboveSine (m.shapeCurrent) || primary == nullptr);
    if constexpr (offsetsGiven == Offsets::none)
    {
        if (stepsKnown)
            return tickSettledPiece<Double1, Wide> (m, curve, 0.0, count, primary, nullptr);
    }
    else if constexpr (offsetsGiven == Offsets::one)
    {
        if (stepsKnown && primary != nullptr)
            return tickSettledPiece<Double2, Wide> (m, curve, offsets[0], count, primary, ahead);
    }

    tickGlidingPiece<offsetsGiven, Wide> (m, curve, atRest, offsets, count, primary, ahead);
}

template <typename Outputs, typename Wide>
THORNWADE_INLINE void ModLfo::tickSettledPiece (Motion& m, const DriftCurve& curve, double offset, int count, double* primary, double* ahead) const
{
    PieceValues stepAt;
    for (size_t n = 0; n < (size_t) count; ++n)
        stepAt[n] = phaseStep (driftBetween (m.driftPrevious, m.driftNext, curve.weights[n]), driftRange * driftDepth, m.rateCurrent, sampleRate);

    WaveInputs inputs;
    auto stage1 = firstStages<Outputs> (m), stage2 = secondStages<Outputs> (m);
    const Outputs coefficient (m.roundingCoefficient);
    for (size_t n = 0; n < (size_t) count; ++n)
    {
        m.phase = m.phase + stepAt[n];
        wrapCycle (m);
        const auto positions = positionsAt<Outputs> (m, offset);
        roundCorners (triangleAt (positions), coefficient, stage1, stage2);
        positions.toDoubles (&inputs.positions[Outputs::size * n]);
        stage2.toDoubles (&inputs.rounded[Outputs::size * n]);
    }
    keepStages (m, stage1, stage2);

    if (primary == nullptr)
        return;

    const auto values = Outputs::size * count;
    if (values % 2 == 0)
        return shapeSettledValues<Wide> (m.shapeCurrent, inputs, values, OutputStore<Outputs::size == 2> { primary, ahead });

    // The last of an odd count is shaped beside a copy of itself, in lanes as every other sample
    // is: the AVX2/FMA build fuses the arithmetic of a lone lane differently.
    inputs.positions[(size_t) values] = inputs.positions[(size_t) values - 1];
    inputs.rounded[(size_t) values] = inputs.rounded[(size_t) values - 1];
    PieceValues paired;
    shapeSettledValues<Wide> (m.shapeCurrent, inputs, values + 1, OutputStore<false> { paired.data(), nullptr });
    std::copy_n (paired.begin(), values, primary);
}

template <typename Outputs>
THORNWADE_INLINE Outputs ModLfo::positionsAt (const Motion& m, double offset)
{
    if constexpr (Outputs::size == 1)
        return Outputs (m.phase);
    else
    {
        int cyclesOn;
        return Outputs (m.phase, aheadOf (m.phase, offset, cyclesOn));
    }
}

template <ModLfo::Offsets offsetsGiven, typename Wide>
THORNWADE_INLINE void ModLfo::tickGlidingPiece (Motion& m, const DriftCurve& curve, bool atRest, const double* offsets, int count, double* primary, double* ahead) const
{
    constexpr auto both = offsetsGiven != Offsets::none;
    WaveInputs inputs;
    PieceValues roundingAt;
    advancePiece<offsetsGiven> (m, curve, atRest, offsets, count, inputs, roundingAt);
    roundCornersThrough<offsetsGiven> (m, offsets, count, roundingAt, inputs);

    if (primary == nullptr)
        return;

    shapeGlidingValues<Wide> (inputs, (both ? 2 : 1) * count, OutputStore<both> { primary, ahead });
}

template <ModLfo::Offsets offsetsGiven>
THORNWADE_INLINE void ModLfo::advancePiece (Motion& m, const DriftCurve& curve, bool atRest, const double* offsets, int count, WaveInputs& inputs,
                                            PieceValues& roundingAt) const
{
    for (size_t n = 0; n < (size_t) count; ++n)
    {
        if (curve.turns[n])
            turnDrift (m);
        // Between two equal drift values the step is 0 and adds exactly nothing.
        const auto drift = driftBetween (m.driftPrevious, m.driftNext, curve.weights[n]);
        advancePhase (m, atRest ? m.phase : glide (m), drift);

        roundingAt[n] = m.roundingCoefficient;
        placeOutputs<offsetsGiven> (m, offsets, n, inputs);
    }
}

template <ModLfo::Offsets offsetsGiven>
THORNWADE_INLINE void ModLfo::placeOutputs (const Motion& m, const double* offsets, size_t n, WaveInputs& inputs)
{
    constexpr auto both = offsetsGiven != Offsets::none;
    const auto at = both ? 2 * n : n;
    const auto followsRandom = aboveSine (m.shapeCurrent);
    inputs.positions[at] = m.phase;
    inputs.shapes[at] = m.shapeCurrent;
    if (followsRandom)
    {
        inputs.random0[at] = m.randomValues[0];
        inputs.random1[at] = m.randomValues[1];
    }

    if constexpr (both)
    {
        // Without an offset the output ahead is the primary output.
        auto y = m.phase;
        auto cyclesOn = 0;
        if (offsetsGiven != Offsets::some || offsets[n] != 0.0)
            y = aheadOf (m.phase, offsetsGiven == Offsets::one ? offsets[0] : offsets[n], cyclesOn);
        inputs.positions[at + 1] = y;
        inputs.shapes[at + 1] = m.shapeCurrent;
        if (followsRandom)
        {
            inputs.random0[at + 1] = cyclesOn == 0 ? m.randomValues[0] : m.randomValues[1];
            inputs.random1[at + 1] = cyclesOn == 0 ? m.randomValues[1] : m.randomValues[2];
        }
    }
}

template <ModLfo::Offsets offsetsGiven>
THORNWADE_INLINE void ModLfo::roundCornersThrough (Motion& m, const double* offsets, int count, const PieceValues& roundingAt, WaveInputs& inputs)
{
    using Outputs = std::conditional_t<offsetsGiven == Offsets::none, Double1, Double2>;
    auto stage1 = firstStages<Outputs> (m), stage2 = secondStages<Outputs> (m);
    for (size_t n = 0; n < (size_t) count; ++n)
    {
        const auto at = Outputs::size * n;
        auto next1 = stage1, next2 = stage2;
        roundCorners (triangleAt (Outputs::fromDoubles (&inputs.positions[at])), Outputs (roundingAt[n]), next1, next2);
        auto rounded = next2;
        if constexpr (offsetsGiven == Offsets::some)
        {
            if (offsets[n] == 0.0)
            {
                // The output ahead is the primary output; its stages stand still, as `tick (0)`
                // leaves them.
                next1 = Double2 (next1.left(), stage1.right());
                next2 = Double2 (next2.left(), stage2.right());
                rounded = Double2 (next2.left());
            }
        }
        stage1 = next1;
        stage2 = next2;
        rounded.toDoubles (&inputs.rounded[at]);
    }
    keepStages (m, stage1, stage2);
}

//==============================================================================
void ModLfo::prepare (double newSampleRate, uint32_t seed)
{
    sampleRate = newSampleRate;
    motion.roundingRate = -1;
    motion.randomState = seed;
    samplePeriod = 1.0 / sampleRate;
    driftIncrement = 1.0 / (0.7 * sampleRate);
    shapeCoefficient = dspmath::onePoleCoefficient (0.05, sampleRate);
    reset (0.0);
}

void ModLfo::setParameters (double rateHz, float shape, float drift)
{
    rateTarget = std::clamp (rateHz, 0.01, 20.0);
    shapeTarget = std::clamp (shape, 0.0f, 1.0f);
    driftDepth = std::clamp (drift, 0.0f, 1.0f);
}

void ModLfo::reset (double startPhase)
{
    auto& m = motion;
    m.phase = startPhase - std::floor (startPhase);
    m.syncCorrection = 0;
    m.smoothA1 = m.smoothA2 = m.smoothB1 = m.smoothB2 = 0;
    m.driftPrevious = m.driftNext = m.driftPhase = 0;
    m.shapeCurrent = shapeTarget;
    m.randomValues[0] = 0;
    m.randomValues[1] = dspmath::nextRandom (m.randomState);
    m.randomValues[2] = dspmath::nextRandom (m.randomState);
}

void ModLfo::nudgeToPhase (double targetPhase)
{
    motion.syncCorrection = correctionShare * dspmath::wrapPhase (targetPhase - motion.phase);
}

std::pair<double, double> ModLfo::tick (double offset)
{
    auto& m = motion;
    moveOneSample (m);
    if (offset == 0.0)
    {
        const Double1 x (m.phase);
        const auto primary = waveAt (m.shapeCurrent, x, roundCornersAt (m, x), Double1 (m.randomValues[0]), Double1 (m.randomValues[1])).value();
        return { primary, primary };
    }

    int cyclesOn;
    const Double2 both (m.phase, aheadOf (m.phase, offset, cyclesOn));
    const auto index = (size_t) cyclesOn;
    const auto outputs = waveAt (m.shapeCurrent, both, roundCornersAt (m, both), Double2 (m.randomValues[0], m.randomValues[index]),
                                 Double2 (m.randomValues[1], m.randomValues[index + 1]));
    return { outputs.left(), outputs.right() };
}

void ModLfo::advance()
{
    moveOneSample (motion);
    roundCornersAt (motion, Double1 (motion.phase));
}

void ModLfo::tickBlock (double* outputs, int numSamples)
{
    tickPieces (nullptr, false, numSamples, outputs, nullptr, nullptr);
}

void ModLfo::advanceBlock (int numSamples)
{
    tickPieces (nullptr, false, numSamples, nullptr, nullptr, nullptr);
}

void ModLfo::tickBlock (const double* offsets, int numSamples, double* primary, double* ahead)
{
    tickPieces (offsets, false, numSamples, primary, ahead, nullptr);
}

void ModLfo::tickBlock (const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve& shared)
{
    tickPieces (offsets, false, numSamples, primary, ahead, &shared);
}

void ModLfo::tickBlock (double offset, int numSamples, double* primary, double* ahead, DriftCurve& shared)
{
    tickPieces (&offset, true, numSamples, primary, ahead, &shared);
}

ModLfo::Offsets ModLfo::offsetsIn (const double* offsets, bool oneOffset, int numSamples)
{
    if (offsets == nullptr)
        return Offsets::none;
    if (oneOffset
        || (numSamples > 0 && offsets[0] != 0.0
            && std::all_of (offsets, offsets + numSamples, [first = offsets[0]] (double offset) { return offset == first; })))
        return Offsets::one;
    if (std::all_of (offsets, offsets + numSamples, [] (double offset) { return offset != 0.0; }))
        return Offsets::every;
    return Offsets::some;
}

void ModLfo::tickPieces (const double* offsets, bool oneOffset, int numSamples, double* primary, double* ahead, DriftCurve* shared)
{
    const auto offsetsGiven = offsetsIn (offsets, oneOffset, numSamples);
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        return tickPiecesFused (offsetsGiven, offsets, numSamples, primary, ahead, shared);
#endif
    tickPiecesBaseline (offsetsGiven, offsets, numSamples, primary, ahead, shared);
}

void ModLfo::tickPiecesBaseline (Offsets offsetsGiven, const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared)
{
    auto moving = motion;
    tickRuns<Double2> (moving, offsetsGiven, offsets, numSamples, primary, ahead, shared);
    motion = moving;
}

#if THORNWADE_FUSED_PATH_BUILT
void ModLfo::tickPiecesFused (Offsets offsetsGiven, const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared)
{
    auto moving = motion;
    tickRuns<Double4> (moving, offsetsGiven, offsets, numSamples, primary, ahead, shared);
    motion = moving;
}
#endif
