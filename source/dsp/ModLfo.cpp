#include "dsp/ModLfo.h"

#include "dsp/DspMath.h"
#include "dsp/Double2.h"
#include "dsp/Double4.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <array>
#include <cmath>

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
} // namespace

void ModLfo::prepare (double newSampleRate, uint32_t seed)
{
    sampleRate = newSampleRate;
    roundingRate = -1;
    randomState = seed;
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
    phase = startPhase - std::floor (startPhase);
    syncCorrection = 0;
    smoothA1 = smoothA2 = smoothB1 = smoothB2 = 0;
    driftPrevious = driftNext = driftPhase = 0;
    shapeCurrent = shapeTarget;
    randomValues[0] = 0;
    randomValues[1] = nextRandom();
    randomValues[2] = nextRandom();
}

void ModLfo::nudgeToPhase (double targetPhase)
{
    syncCorrection = correctionShare * dspmath::wrapPhase (targetPhase - phase);
}

double ModLfo::nextRandom()
{
    return dspmath::nextRandom (randomState);
}

void ModLfo::advance()
{
    advanceState();
    roundCorners (phase, smoothA1, smoothA2);
}

void ModLfo::advanceState()
{
    driftPhase += driftIncrement;
    if (driftPhase >= 1.0)
    {
        driftPrevious = driftNext;
        driftPhase -= 1.0;
        driftNext = nextRandom();
    }
    // Between two equal drift values (as after a reset) the curve adds nothing.
    const auto driftStep = driftNext - driftPrevious;
    const auto drift = driftStep == 0.0 ? driftPrevious : driftPrevious + driftStep * (0.5 - 0.5 * dspmath::cosPi (driftPhase));

    rateCurrent += (rateTarget - rateCurrent) * rateGlide;

    const auto correction = syncCorrection * correctionPerSample;
    syncCorrection -= correction;
    auto p = phase + correction;
    if (p < 0.0)
        p += 1.0;

    phase = p + (1.0 + driftRange * driftDepth * drift) * rateCurrent / sampleRate;

    if (phase >= 1.0)
    {
        randomValues[0] = randomValues[1];
        randomValues[1] = randomValues[2];
        phase -= 1.0;
        randomValues[2] = nextRandom();
    }

    shapeCurrent += (shapeTarget - shapeCurrent) * shapeCoefficient;

    // The corners are rounded at four times the rate, so the rounding keeps its proportion
    // of the cycle whatever the rate.
    if (rateCurrent != roundingRate)
    {
        roundingRate = rateCurrent;
        roundingCoefficient = roundingFor (rateCurrent, samplePeriod);
    }
}

std::pair<double, double> ModLfo::tick (double offset)
{
    if (offset == 0.0)
    {
        advance();
        const auto primary = shapeAt (phase, smoothA2, 0);
        return { primary, primary };
    }

    advanceState();

    // The offset is less than a cycle: the position ahead is at most one cycle on.
    auto y = offset + phase;
    const auto index = y >= 1.0 ? 1 : 0;
    y -= index;

    // Both outputs at once, each lane doing the arithmetic of one output.
    const Double2 x (phase, y);
    const Double2 triangle = selectGreater (Double2 (triangleRise), x, x * Double2 (riseSlope) - Double2 (1.0),
                                            Double2 (1.0) - (x - Double2 (triangleRise)) * Double2 (fallSlope));
    const Double2 rounding (roundingCoefficient);
    Double2 stage1 (smoothA1, smoothB1), stage2 (smoothA2, smoothB2);
    stage1 += (triangle - stage1) * rounding;
    stage2 += (stage1 - stage2) * rounding;
    smoothA1 = stage1.left();
    smoothB1 = stage1.right();
    smoothA2 = stage2.left();
    smoothB2 = stage2.right();

    Double2 out;
    if (shapeCurrent <= 0.5)
    {
        const auto rounded = Double2 (triangleMakeUp) * stage2;
        out = shapeCurrent == 0.0 ? rounded
                                  : rounded + Double2 (2.0 * shapeCurrent) * (dspmath::oscillatorNegativeCosine (x) - rounded);
    }
    else
    {
        const auto sine = dspmath::oscillatorNegativeCosine (x);
        const auto w = dspmath::oscillatorStep (x);
        const Double2 r0 (randomValues[0], randomValues[(size_t) index]);
        const Double2 r1 (randomValues[1], randomValues[(size_t) index + 1]);
        const auto random = r0 + (r1 - r0) * w;
        out = sine + (random - sine) * Double2 (2.0) * Double2 (shapeCurrent - 0.5);
    }

    return { out.left(), out.right() };
}

void ModLfo::tickBlock (double* outputs, int numSamples)
{
    tickPieces (nullptr, false, numSamples, outputs, nullptr, nullptr);
}

void ModLfo::advanceBlock (int numSamples)
{
    tickPieces (nullptr, false, numSamples, nullptr, nullptr, nullptr);
}

void ModLfo::roundCorners (double x, double& stage1, double& stage2) const
{
    const auto triangle = x < triangleRise ? x * riseSlope - 1.0
                                           : 1.0 - (x - triangleRise) * fallSlope;
    stage1 += (triangle - stage1) * roundingCoefficient;
    stage2 += (stage1 - stage2) * roundingCoefficient;
}

double ModLfo::shapeAt (double x, double rounding, int randomIndex) const
{
    if (shapeCurrent <= 0.5)
    {
        const auto rounded = triangleMakeUp * rounding;

        // The pure triangle needs no sine: it would be weighed by 0.
        if (shapeCurrent == 0.0)
            return rounded;

        const auto sine = dspmath::oscillatorNegativeCosine (x);
        return rounded + 2.0 * shapeCurrent * (sine - rounded);
    }

    const auto sine = dspmath::oscillatorNegativeCosine (x);
    const auto w = dspmath::oscillatorStep (x);
    const auto r0 = randomValues[(size_t) randomIndex];
    const auto r1 = randomValues[(size_t) randomIndex + 1];
    const auto random = r0 + (r1 - r0) * w;
    return sine + (random - sine) * 2.0 * (shapeCurrent - 0.5);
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

THORNWADE_RUN_ON_CHOSEN_BUILD (ModLfo, tickPieces, (const double* offsets, bool oneOffset, int numSamples, double* primary, double* ahead, DriftCurve* shared),
                               (offsets, oneOffset, numSamples, primary, ahead, shared))

void ModLfo::tickPiecesBaseline (const double* offsets, bool oneOffset, int numSamples, double* primary, double* ahead, DriftCurve* shared)
{
    if (offsets == nullptr)
        tickRuns<Offsets::none> (offsets, numSamples, primary, ahead, shared);
    else if (oneOffset
             || (numSamples > 0 && offsets[0] != 0.0
                 && std::all_of (offsets, offsets + numSamples, [first = offsets[0]] (double offset) { return offset == first; })))
        tickRuns<Offsets::one> (offsets, numSamples, primary, ahead, shared);
    else if (std::all_of (offsets, offsets + numSamples, [] (double offset) { return offset != 0.0; }))
        tickRuns<Offsets::every> (offsets, numSamples, primary, ahead, shared);
    else
        tickRuns<Offsets::some> (offsets, numSamples, primary, ahead, shared);
}

void ModLfo::weighDrift (const double* phases, int start, int count, double* weights)
{
    for (auto n = start; n < count; n += 2)
        (Double2 (0.5) - Double2 (0.5) * dspmath::cosPi (Double2::fromDoubles (phases + n))).toDoubles (weights + n);
}

#if THORNWADE_FUSED_PATH_BUILT
int ModLfo::weighDriftFused (const double* phases, int count, double* weights)
{
    auto n = 0;
    for (; n + 4 <= count; n += 4)
        (Double4 (0.5) - Double4 (0.5) * dspmath::cosPi (Double4::fromDoubles (phases + n))).toDoubles (weights + n);
    return n;
}
#endif

template <typename AtPhase>
void ModLfo::settlePhases (int count, double previous, double next, double driftScale, const double* driftWeights, double rate,
                           double& x, double& random0, double& random1, double& random2, uint32_t& state, AtPhase atPhase) const
{
    // Each sample's phase step is known beforehand: the steps are worked out side by side, and
    // only their sum goes sample after sample, in one loop with what is done with each phase.
    std::array<double, maxBlockSize> stepAt;
    for (int n = 0; n < count; ++n)
        stepAt[(size_t) n] = (1.0 + driftScale * (previous + (next - previous) * driftWeights[n])) * rate / sampleRate;

    for (size_t n = 0; n < (size_t) count; ++n)
    {
        x = x + stepAt[n];
        if (x >= 1.0)
        {
            random0 = random1;
            random1 = random2;
            x -= 1.0;
            random2 = dspmath::nextRandom (state);
        }
        atPhase (n, x);
    }
}

void ModLfo::tickSettledRun (int count, double previous, double next, double driftScale, const double* driftWeights, double rate,
                             double rounding, double shape, double& x, double& random0, double& random1, double& random2,
                             uint32_t& state, double& stage1, double& stage2, double* out) const
{
    // The arithmetic of `tick (0)` at rest: the phases with their triangles and corner rounding
    // in one loop, then the outputs.
    std::array<double, maxBlockSize + 1> positionAt, roundedAt;
    settlePhases (count, previous, next, driftScale, driftWeights, rate, x, random0, random1, random2, state, [&] (size_t n, double position) {
        positionAt[n] = position;
        // The rising line below the peak, the falling line from it on.
        const auto triangle = position < triangleRise ? position * riseSlope - 1.0 : 1.0 - (position - triangleRise) * fallSlope;
        stage1 += (triangle - stage1) * rounding;
        stage2 += (stage1 - stage2) * rounding;
        roundedAt[n] = stage2;
    });
    positionAt[(size_t) count] = positionAt[(size_t) count - 1];

    if (out == nullptr)
        return;

    if (shape == 0.0)
    {
        for (int n = 0; n < count; ++n)
            out[n] = triangleMakeUp * roundedAt[(size_t) n];
        return;
    }

    // Two samples side by side, each lane doing the arithmetic of one; the last of an odd count
    // pairs with itself.
    roundedAt[(size_t) count] = roundedAt[(size_t) count - 1];
    const Double2 makeUp (triangleMakeUp), weight (2.0 * shape);
    for (int n = 0; n < count; n += 2)
    {
        const auto triangles = makeUp * Double2::fromDoubles (&roundedAt[(size_t) n]);
        const auto value = triangles + weight * (dspmath::oscillatorNegativeCosine (Double2::fromDoubles (&positionAt[(size_t) n])) - triangles);
        out[n] = value.left();
        if (n + 1 < count)
            out[n + 1] = value.right();
    }
}

void ModLfo::tickSettledPairRun (int count, double offset, double previous, double next, double driftScale, const double* driftWeights,
                                 double rate, double rounding, double shape, double& x, double& random0, double& random1,
                                 double& random2, uint32_t& state, Double2& stages1, Double2& stages2, double* primary,
                                 double* ahead) const
{
    // The arithmetic of `tick (offset)` at rest: the phases with both outputs' positions,
    // triangles and corner rounding in one loop, then the outputs; each sample's two values side
    // by side, primary first.
    std::array<double, 2 * maxBlockSize> positionAt, roundedAt;
    const Double2 rise (triangleRise), upSlope (riseSlope), downSlope (fallSlope), unit (1.0), coefficient (rounding);
    settlePhases (count, previous, next, driftScale, driftWeights, rate, x, random0, random1, random2, state, [&] (size_t n, double position) {
        // The position ahead is at most one cycle on; the triangle is the lower of its rising
        // and its falling line.
        const auto y = offset + position;
        const Double2 both (position, y >= 1.0 ? y - 1.0 : y);
        both.toDoubles (&positionAt[2 * n]);
        stages1 += (min (both * upSlope - unit, unit - (both - rise) * downSlope) - stages1) * coefficient;
        stages2 += (stages1 - stages2) * coefficient;
        stages2.toDoubles (&roundedAt[2 * n]);
    });

    auto shaped = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        shaped = shapePairsFused (positionAt.data(), roundedAt.data(), count, shape, primary, ahead);
#endif
    const Double2 makeUp (triangleMakeUp), weight (2.0 * shape);
    for (auto n = (size_t) shaped; n < (size_t) count; ++n)
    {
        const auto rounded = makeUp * Double2::fromDoubles (&roundedAt[2 * n]);
        const auto out = shape == 0.0 ? rounded : rounded + weight * (dspmath::oscillatorNegativeCosine (Double2::fromDoubles (&positionAt[2 * n])) - rounded);
        primary[n] = out.left();
        ahead[n] = out.right();
    }
}

#if THORNWADE_FUSED_PATH_BUILT
int ModLfo::shapePairsFused (const double* positions, const double* rounded, int count, double shape, double* primary, double* ahead)
{
    const Double4 makeUp (triangleMakeUp), weight (2.0 * shape);
    auto n = 0;
    for (; n + 2 <= count; n += 2)
    {
        const auto triangles = makeUp * Double4::fromDoubles (rounded + 2 * n);
        const auto out = shape == 0.0 ? triangles : triangles + weight * (dspmath::oscillatorNegativeCosine (Double4::fromDoubles (positions + 2 * n)) - triangles);
        out.toAlternateDoubles (primary + n, ahead + n);
    }
    return n;
}
#endif

template <ModLfo::Offsets offsetsGiven>
void ModLfo::tickRuns (const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared)
{
    // The arithmetic of `tick` on a copy of the state held in registers, in four passes over up to
    // 32 samples: the drift curve's weights, two samples at a time (the drift phase moves on by a
    // fixed step whatever else happens); the phase, shape and random values of each sample, the part
    // that has to go sample after sample; the corner rounding, which recurs too; then the outputs,
    // each sample on its own. Without offsets (as for `tick (0)`) only the primary output is
    // wanted: its rounding runs alone and its outputs two samples at a time.
    constexpr auto withOffsets = offsetsGiven != Offsets::none;
    // Whether the sample at `n` of the piece starting at `start` reads the second output ahead.
    const auto offsetAt = [=] (int start, int n) {
        if constexpr (offsetsGiven == Offsets::every || offsetsGiven == Offsets::one)
            return true;
        else
            return offsets[start + n] != 0.0;
    };
    constexpr auto run = maxBlockSize;
    const Double2 rise (triangleRise), upSlope (riseSlope), downSlope (fallSlope), two (2.0), unit (1.0), makeUp (triangleMakeUp);

    auto state = randomState;
    auto random0 = randomValues[0], random1 = randomValues[1], random2 = randomValues[2];
    auto x = phase, rate = rateCurrent, correctionLeft = syncCorrection, shape = shapeCurrent;
    Double2 stages1 (smoothA1, smoothB1), stages2 (smoothA2, smoothB2);
    auto previous = driftPrevious, next = driftNext, driftAt = driftPhase;
    auto roundedRate = roundingRate, rounding = roundingCoefficient;
    const auto driftScale = driftRange * driftDepth;
    const auto target = rateTarget;
    const auto shapeGoal = static_cast<double> (shapeTarget);
    const auto period = samplePeriod;

    for (int start = 0; start < numSamples; start += run)
    {
        const auto count = std::min (run, numSamples - start);

        // The drift curve's steps depend on nothing but the drift phase: another oscillator that
        // worked them out from the same phase over as many samples leaves them to be read.
        DriftCurve local;
        auto& curve = shared != nullptr ? *shared : local;
        if (! (curve.count == count && curve.startPhase == driftAt && curve.increment == driftIncrement))
        {
            curve.count = count;
            curve.startPhase = driftAt;
            curve.increment = driftIncrement;

            // The drift phase only rises between turns, and turns once in many thousands of
            // samples: a run whose last phase is still below 1 has no turn in it.
            std::array<double, run + 1> driftPhases;
            const auto startPhase = driftAt;
            for (int n = 0; n < count; ++n)
            {
                driftAt += driftIncrement;
                driftPhases[(size_t) n] = driftAt;
            }
            curve.turns.fill (false);
            curve.anyTurns = driftAt >= 1.0;
            if (curve.anyTurns)
            {
                driftAt = startPhase;
                for (int n = 0; n < count; ++n)
                {
                    driftAt += driftIncrement;
                    curve.turns[(size_t) n] = driftAt >= 1.0;
                    if (curve.turns[(size_t) n])
                        driftAt -= 1.0;
                    driftPhases[(size_t) n] = driftAt;
                }
            }
            driftPhases[(size_t) count] = 0.0;
            curve.endPhase = driftAt;

            auto weighed = 0;
#if THORNWADE_FUSED_PATH_BUILT
            if (instructionset::fusedPathChosen())
                weighed = weighDriftFused (driftPhases.data(), count, curve.weights.data());
#endif
            weighDrift (driftPhases.data(), weighed, count, curve.weights.data());
        }
        driftAt = curve.endPhase;
        const auto& driftTurns = curve.turns;
        const auto& driftWeights = curve.weights;

        // What the outputs of each sample need: the recursive part, kept short.
        struct Step
        {
            double positions[2], random0[2], random1[2];
            double shape, rounding;
        };
        std::array<Step, run> steps;

        // With the rate and the shape at rest and no beat correction left, a step leaves all
        // three where they are, and the corner rounding keeps its coefficient.
        const auto shapeSettled = shape + (shapeGoal - shape) * shapeCoefficient == shape;
        const auto settled = shapeSettled && correctionLeft == 0.0 && rate + (target - rate) * rateGlide == rate;
        // The pure triangle at rest: its outputs come straight from the corner rounding.
        const auto triangleOnly = shapeSettled && shape == 0.0 && primary != nullptr;
        if (settled && rate != roundedRate)
        {
            roundedRate = rate;
            rounding = roundingFor (rate, period);
        }

        if constexpr (! withOffsets)
        {
            // At rest, with the drift curve between the same two values all through the run, each
            // sample's phase step is known beforehand: the steps are worked out side by side, and
            // only their sum goes sample after sample. The outputs take this way for a shape at
            // or below a sine.
            if (settled && (shape <= 0.5 || primary == nullptr) && ! curve.anyTurns)
            {
                auto stage1 = stages1.left(), stage2 = stages2.left();
                tickSettledRun (count, previous, next, driftScale, driftWeights.data(), rate, rounding, shape, x, random0, random1, random2,
                                state, stage1, stage2, primary == nullptr ? nullptr : primary + start);
                // The second output's stages stand still, as `tick (0)` leaves them.
                stages1 = Double2 (stage1, stages1.right());
                stages2 = Double2 (stage2, stages2.right());
                continue;
            }
        }
        else if constexpr (offsetsGiven == Offsets::one)
        {
            // At rest as above, for a shape at or below a sine.
            if (settled && shape <= 0.5 && ! curve.anyTurns && primary != nullptr)
            {
                tickSettledPairRun (count, offsets[0], previous, next, driftScale, driftWeights.data(), rate, rounding, shape, x, random0,
                                    random1, random2, state, stages1, stages2, primary + start, ahead + start);
                continue;
            }
        }

        for (int n = 0; n < count; ++n)
        {
            if (driftTurns[(size_t) n])
            {
                previous = next;
                next = dspmath::nextRandom (state);
            }
            // Between two equal drift values the step is 0 and adds exactly nothing.
            const auto drift = previous + (next - previous) * driftWeights[(size_t) n];

            auto p = x;
            if (! settled)
            {
                rate += (target - rate) * rateGlide;

                const auto correction = correctionLeft * correctionPerSample;
                correctionLeft -= correction;
                p += correction;
                if (p < 0.0)
                    p += 1.0;

                shape += (shapeGoal - shape) * shapeCoefficient;

                if (rate != roundedRate)
                {
                    roundedRate = rate;
                    rounding = roundingFor (rate, period);
                }
            }

            x = p + (1.0 + driftScale * drift) * rate / sampleRate;

            if (x >= 1.0)
            {
                random0 = random1;
                random1 = random2;
                x -= 1.0;
                random2 = dspmath::nextRandom (state);
            }

            auto& step = steps[(size_t) n];
            step.shape = shape;
            step.rounding = rounding;

            // Without an offset both lanes follow the primary output.
            auto y = x;
            auto index = 0;
            if constexpr (withOffsets)
            {
                if (offsetAt (start, n))
                {
                    y = (offsetsGiven == Offsets::one ? offsets[0] : offsets[start + n]) + x;
                    index = y >= 1.0 ? 1 : 0;
                    y -= index;
                }
            }
            step.positions[0] = x;
            step.positions[1] = y;

            // The outputs read the random curve exactly where the shape is not at or below a sine.
            if (! (shape <= 0.5))
            {
                step.random0[0] = random0;
                step.random0[1] = index == 0 ? random0 : random1;
                step.random1[0] = random1;
                step.random1[1] = index == 0 ? random1 : random2;
            }
        }

        if constexpr (! withOffsets)
        {
            // The primary output's rounding alone; the second output's stages stand still, as
            // `tick (0)` leaves them. One more entry keeps the pairs below inside the array.
            std::array<double, run + 1> rounded {};
            auto stage1 = stages1.left(), stage2 = stages2.left();
            for (int n = 0; n < count; ++n)
            {
                const auto& step = steps[(size_t) n];
                const auto position = step.positions[0];
                const auto triangle = position < triangleRise ? position * riseSlope - 1.0 : 1.0 - (position - triangleRise) * fallSlope;
                stage1 += (triangle - stage1) * step.rounding;
                stage2 += (stage1 - stage2) * step.rounding;
                rounded[(size_t) n] = stage2;
            }
            stages1 = Double2 (stage1, stages1.right());
            stages2 = Double2 (stage2, stages2.right());

            if (primary == nullptr)
                continue;

            auto* out = primary + start;
            if (triangleOnly)
            {
                for (int n = 0; n < count; ++n)
                    out[n] = triangleMakeUp * rounded[(size_t) n];
                continue;
            }

            // Two samples side by side, each lane doing the arithmetic of one; a pair whose samples
            // need different formulas (the shape crossing 0 or a sine while it glides) goes one by one.
            for (int n = 0; n < count; n += 2)
            {
                const auto& first = steps[(size_t) n];
                const auto& second = steps[(size_t) std::min (n + 1, count - 1)];
                const auto pair = n + 1 < count;
                const auto belowSine = first.shape <= 0.5;
                // With the shape at rest every pair takes one formula.
                if (pair && (shapeSettled || (belowSine == (second.shape <= 0.5) && (first.shape == 0.0) == (second.shape == 0.0))))
                {
                    const Double2 positions (first.positions[0], second.positions[0]);
                    Double2 value;
                    if (belowSine)
                    {
                        const auto triangles = makeUp * Double2::fromDoubles (&rounded[(size_t) n]);
                        value = first.shape == 0.0 ? triangles
                                                   : triangles + Double2 (2.0 * first.shape, 2.0 * second.shape) * (dspmath::oscillatorNegativeCosine (positions) - triangles);
                    }
                    else
                    {
                        const auto sine = dspmath::oscillatorNegativeCosine (positions);
                        const auto w = dspmath::oscillatorStep (positions);
                        const Double2 r0 (first.random0[0], second.random0[0]);
                        const auto random = r0 + (Double2 (first.random1[0], second.random1[0]) - r0) * w;
                        value = sine + (random - sine) * two * Double2 (first.shape - 0.5, second.shape - 0.5);
                    }
                    value.toDoubles (out + n);
                    continue;
                }

                for (int k = n; k < std::min (n + 2, count); ++k)
                {
                    const auto& step = steps[(size_t) k];
                    const auto position = step.positions[0];
                    if (step.shape <= 0.5)
                    {
                        const auto triangle = triangleMakeUp * rounded[(size_t) k];
                        out[k] = step.shape == 0.0 ? triangle : triangle + 2.0 * step.shape * (dspmath::oscillatorNegativeCosine (position) - triangle);
                    }
                    else
                    {
                        const auto sine = dspmath::oscillatorNegativeCosine (position);
                        const auto random = step.random0[0] + (step.random1[0] - step.random0[0]) * dspmath::oscillatorStep (position);
                        out[k] = sine + (random - sine) * 2.0 * (step.shape - 0.5);
                    }
                }
            }
            continue;
        }

        // The rounded triangle's stages, the only recursion left, in a loop of their own.
        // Both outputs' rounded triangles of each sample, primary first.
        std::array<double, 2 * run> roundedAt;
        for (int n = 0; n < count; ++n)
        {
            const auto& step = steps[(size_t) n];
            const auto both = Double2::fromDoubles (step.positions);
            // The triangle is the lower of its rising and its falling line.
            const auto triangle = min (both * upSlope - unit, unit - (both - rise) * downSlope);
            const Double2 coefficient (step.rounding);
            const auto withOffset = offsetAt (start, n);

            auto stage1 = stages1, stage2 = stages2;
            stage1 += (triangle - stage1) * coefficient;
            stage2 += (stage1 - stage2) * coefficient;
            // Without an offset the second output's stages stand still, as `tick (0)` leaves them.
            if (withOffset)
            {
                stages1 = stage1;
                stages2 = stage2;
            }
            else
            {
                stages1 = Double2 (stage1.left(), stages1.right());
                stages2 = Double2 (stage2.left(), stages2.right());
            }

            stage2.toDoubles (&roundedAt[2 * (size_t) n]);
        }

        if (primary == nullptr)
            continue;

        if (triangleOnly)
        {
            for (int n = 0; n < count; ++n)
            {
                const auto out = makeUp * Double2::fromDoubles (&roundedAt[2 * (size_t) n]);
                primary[start + n] = out.left();
                ahead[start + n] = offsetAt (start, n) ? out.right() : out.left();
            }
            continue;
        }

        // The outputs, each sample on its own.
        for (int n = 0; n < count; ++n)
        {
            const auto& step = steps[(size_t) n];
            const auto both = Double2::fromDoubles (step.positions);
            const auto withOffset = offsetAt (start, n);

            Double2 out;
            if (step.shape <= 0.5)
            {
                const auto rounded = makeUp * Double2::fromDoubles (&roundedAt[2 * (size_t) n]);
                out = step.shape == 0.0 ? rounded : rounded + Double2 (2.0 * step.shape) * (dspmath::oscillatorNegativeCosine (both) - rounded);
            }
            else
            {
                const auto sine = dspmath::oscillatorNegativeCosine (both);
                const auto w = dspmath::oscillatorStep (both);
                const auto r0 = Double2::fromDoubles (step.random0);
                const auto random = r0 + (Double2::fromDoubles (step.random1) - r0) * w;
                out = sine + (random - sine) * two * Double2 (step.shape - 0.5);
            }

            primary[start + n] = out.left();
            ahead[start + n] = withOffset ? out.right() : out.left();
        }
    }

    randomState = state;
    randomValues = { random0, random1, random2 };
    phase = x;
    rateCurrent = rate;
    syncCorrection = correctionLeft;
    shapeCurrent = shape;
    smoothA1 = stages1.left();
    smoothB1 = stages1.right();
    smoothA2 = stages2.left();
    smoothB2 = stages2.right();
    driftPrevious = previous;
    driftNext = next;
    driftPhase = driftAt;
    roundingRate = roundedRate;
    roundingCoefficient = rounding;
}
