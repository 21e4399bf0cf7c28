#pragma once

#include "dsp/Double2.h"
#include "dsp/InstructionSet.h"

#include <array>
#include <cstdint>
#include <utility>

/** The modulation oscillator: one continuous shape from a rounded triangle (0) through a sine (0.5)
    to a smooth random curve (1), a rate that glides and drifts slightly like an analogue
    oscillator, a second output at a phase offset for stereo, and a gentle phase correction that
    pulls it onto the host's beat without jumps. */
class ModLfo
{
public:
    void prepare (double sampleRate, uint32_t seed);

    /** Rate is held to 0.01..20 Hz, shape and drift to 0..1; rate and shape glide to the new values. */
    void setParameters (double rateHz, float shape, float drift);

    /** Restarts the cycle at `startPhase`; the random sequence continues where it stood. */
    void reset (double startPhase);

    /** Advances by one sample. Returns the primary output and the output read `offset` (0 up to less
        than 1) cycles ahead. */
    std::pair<double, double> tick (double offset);

    /** Advances by `numSamples` samples exactly as that many calls of `tick (offsets[n])` do, and
        writes each call's primary output to `primary` and its other output to `ahead` (neither
        when `primary` is null). */
    void tickBlock (const double* offsets, int numSamples, double* primary, double* ahead);

    /** Advances by one sample exactly as `tick (0)` does, for an owner that has no use for the
        output at this sample. */
    void advance();

    /** The most samples the block steps work out side by side; longer blocks go in pieces of this length. */
    static constexpr int maxBlockSize = 32;

    /** The steps of the drift curve over up to `maxBlockSize` samples: where it turns to a new
        random value and its weights between two values. They follow from the drift phase alone,
        so oscillators prepared and reset together, which move their drift phase alike, share them. */
    struct DriftCurve
    {
        int count = -1;
        double startPhase = 0, endPhase = 0, increment = 0;
        bool anyTurns = false;
        std::array<bool, maxBlockSize> turns;
        std::array<double, maxBlockSize + 1> weights;
    };

    /** As the other `tickBlock` with offsets, for up to `maxBlockSize` samples; reads the drift
        curve from `shared` where it was worked out from the same drift phase, and leaves its own
        there otherwise. */
    void tickBlock (const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve& shared);

    /** As the other `tickBlock` with a shared drift curve, with every sample's second output read
        `offset` (above 0, below 1) cycles ahead. */
    void tickBlock (double offset, int numSamples, double* primary, double* ahead, DriftCurve& shared);

    /** `numSamples` calls of `tick (0)` at once, the primary outputs written to `outputs`. */
    void tickBlock (double* outputs, int numSamples);

    /** `numSamples` calls of `advance` at once. */
    void advanceBlock (int numSamples);

    /** Aims the phase at `targetPhase`; the correction fades in over the following samples. */
    void nudgeToPhase (double targetPhase);

    double getPhase() const noexcept { return phase; }
    double getRateCurrent() const noexcept { return rateCurrent; }
    double getRateTarget() const noexcept { return rateTarget; }
    double getSyncCorrection() const noexcept { return syncCorrection; }
    double getShapeCurrent() const noexcept { return shapeCurrent; }
    float getShapeTarget() const noexcept { return shapeTarget; }
    float getDriftDepth() const noexcept { return driftDepth; }

private:
    /** The block step with offsets, sharing the drift curve through `shared` where it is given, or
        (`offsets` null) without: the primary output alone, as `tick (0)` gives it. With `oneOffset`
        every sample reads `offsets[0]`. */
    void tickPieces (const double* offsets, bool oneOffset, int numSamples, double* primary, double* ahead, DriftCurve* shared);

    /** `tickPieces` as written, and its twin built for AVX2/FMA (see dsp/InstructionSet.h). */
    void tickPiecesBaseline (const double* offsets, bool oneOffset, int numSamples, double* primary, double* ahead, DriftCurve* shared);
    THORNWADE_FUSED_PATH void tickPiecesFused (const double* offsets, bool oneOffset, int numSamples, double* primary, double* ahead,
                                               DriftCurve* shared);

    /** Which samples of a block step read the second output at an offset. */
    enum class Offsets
    {
        none,
        some,
        every,
        // Every sample at the same offset, `offsets[0]`.
        one
    };

    template <Offsets offsetsGiven>
    void tickRuns (const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared);

    /** The drift curve's weights between two random values at the drift phases from `start`
        to `count`, two at a time; and the four-lane form of the AVX2/FMA build, each lane with
        the same arithmetic, which returns how many it did (a multiple of four). */
    static void weighDrift (const double* phases, int start, int count, double* weights);
    THORNWADE_FUSED_PATH static int weighDriftFused (const double* phases, int count, double* weights);

    /** `count` samples of the primary output alone with the rate, the shape and the beat
        correction at rest and the drift curve between `previous` and `next` all through; writes
        the outputs to `out` unless it is null, which it must be for a shape above a sine. */
    void tickSettledRun (int count, double previous, double next, double driftScale, const double* driftWeights, double rate,
                         double rounding, double shape, double& x, double& random0, double& random1, double& random2,
                         uint32_t& state, double& stage1, double& stage2, double* out) const;

    /** As `tickSettledRun` with both outputs, the second read `offset` (above 0, below 1) cycles
        ahead at every sample, for a shape at or below a sine: the stages of both outputs in
        `stages1` and `stages2` (primary left), the outputs to `primary` and `ahead`. */
    void tickSettledPairRun (int count, double offset, double previous, double next, double driftScale, const double* driftWeights,
                             double rate, double rounding, double shape, double& x, double& random0, double& random1, double& random2,
                             uint32_t& state, Double2& stages1, Double2& stages2, double* primary, double* ahead) const;

    /** Moves the phase `x` on over `count` samples at rest, the sum that must go sample after
        sample, with its wraps and random draws, and calls `atPhase (n, phase)` with each sample's
        phase in the same loop, so that what is done with it overlaps the sum. */
    template <typename AtPhase>
    void settlePhases (int count, double previous, double next, double driftScale, const double* driftWeights, double rate, double& x,
                       double& random0, double& random1, double& random2, uint32_t& state, AtPhase atPhase) const;

    /** The outputs of `tickSettledPairRun` from the positions and rounded triangles (primary and
        ahead in turn) of `count` samples, two samples at a time in four lanes, each lane with the
        arithmetic of the two-lane loop; returns how many samples it did, all but an odd last one. */
    THORNWADE_FUSED_PATH static int shapePairsFused (const double* positions, const double* rounded, int count, double shape, double* primary,
                                                     double* ahead);

    /** Everything one sample moves on except the rounded triangle's stages. */
    void advanceState();

    /** The rounded triangle's two smoothing stages, following the triangle at cycle position x. */
    void roundCorners (double x, double& stage1, double& stage2) const;

    /** The output at cycle position x, from the rounded triangle there and the sine and random curve. */
    double shapeAt (double x, double rounding, int randomIndex) const;
    double nextRandom();

    double sampleRate = 48000.0;
    double samplePeriod = 1.0 / 48000.0;
    double phase = 0;
    double rateCurrent = 1.0;
    double rateTarget = 1.0;
    double syncCorrection = 0;
    double smoothA1 = 0, smoothA2 = 0;
    double smoothB1 = 0, smoothB2 = 0;
    double driftPrevious = 0, driftNext = 0;
    double driftPhase = 0;
    double driftIncrement = 0;
    std::array<double, 3> randomValues {};
    double shapeCurrent = 0;
    double shapeCoefficient = 0.0005;
    float shapeTarget = 0;
    float driftDepth = 1;
    uint32_t randomState = 2654435769u;

    // Corner rounding coefficient and the rate it was computed for; it only changes while the
    // rate glides.
    double roundingRate = -1;
    double roundingCoefficient = 0;
};
