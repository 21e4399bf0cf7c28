#pragma once

#include "dsp/InstructionSet.h"

#include <array>
#include <cstddef>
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
        std::array<double, maxBlockSize> weights;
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

    double getPhase() const noexcept { return motion.phase; }
    double getRateCurrent() const noexcept { return motion.rateCurrent; }
    double getRateTarget() const noexcept { return rateTarget; }
    double getSyncCorrection() const noexcept { return motion.syncCorrection; }
    double getShapeCurrent() const noexcept { return motion.shapeCurrent; }
    float getShapeTarget() const noexcept { return shapeTarget; }
    float getDriftDepth() const noexcept { return driftDepth; }

private:
    /** Which samples of a block step read the second output at an offset. */
    enum class Offsets
    {
        none,
        some,
        every,
        // Every sample at the same offset, `offsets[0]`.
        one
    };

    /** What the outputs of a piece of a block step need at each value (defined with the steps). */
    struct WaveInputs;
    using PieceValues = std::array<double, maxBlockSize>;

    /** The block step with offsets, sharing the drift curve through `shared` where it is given, or
        (`offsets` null) without: the primary output alone, as `tick (0)` gives it. With `oneOffset`
        every sample reads `offsets[0]`. */
    void tickPieces (const double* offsets, bool oneOffset, int numSamples, double* primary, double* ahead, DriftCurve* shared);

    static Offsets offsetsIn (const double* offsets, bool oneOffset, int numSamples);

    /** `tickPieces` with two values side by side, and its twin built for AVX2/FMA with four (see
        dsp/InstructionSet.h). */
    void tickPiecesBaseline (Offsets offsetsGiven, const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared);
#if THORNWADE_FUSED_PATH_BUILT
    THORNWADE_FUSED_PATH void tickPiecesFused (Offsets offsetsGiven, const double* offsets, int numSamples, double* primary, double* ahead,
                                               DriftCurve* shared);
#endif

    /** What moves from sample to sample. A block step works on a copy of it, which the compiler
        keeps in registers: the outputs written through pointers cannot touch it. */
    struct Motion
    {
        double phase = 0;
        double rateCurrent = 1.0;
        double syncCorrection = 0;
        double smoothA1 = 0, smoothA2 = 0;
        double smoothB1 = 0, smoothB2 = 0;
        double driftPrevious = 0, driftNext = 0;
        double driftPhase = 0;
        std::array<double, 3> randomValues {};
        double shapeCurrent = 0;
        uint32_t randomState = 2654435769u;

        // Corner rounding coefficient and the rate it was computed for; it only changes while
        // the rate glides.
        double roundingRate = -1;
        double roundingCoefficient = 0;
    };

    // One sample.
    /** Everything one sample of `tick` moves on except the corner rounding. */
    void moveOneSample (Motion& m) const;
    /** The drift curve sets out from the value it reached toward a new random one. */
    static void turnDrift (Motion& m);
    /** Moves the rate, the beat correction and the shape one sample on toward their targets, and
        the corner rounding with the rate; returns the phase with the sample's correction added. */
    double glide (Motion& m) const;
    void followRate (Motion& m) const;
    /** Moves the phase one sample on from `from`, at the rate wandering by `drift`. */
    void advancePhase (Motion& m, double from, double drift) const;
    static void wrapCycle (Motion& m);
    /** The rounded triangle of each output (`Outputs` holds the primary one, or both) at its position. */
    template <typename Outputs>
    static Outputs roundCornersAt (Motion& m, const Outputs& positions);
    /** The corner rounding's first and second stages of the primary output, or of both. */
    template <typename Outputs>
    static Outputs firstStages (const Motion& m);
    template <typename Outputs>
    static Outputs secondStages (const Motion& m);
    /** After a step of the primary output alone the other output's stages stand still, as
        `tick (0)` leaves them. */
    template <typename Outputs>
    static void keepStages (Motion& m, const Outputs& first, const Outputs& second);

    // A block step, in pieces of up to `maxBlockSize` samples, on a copy of the motion;
    // `Wide` is the widest lanes of the build.
    template <typename Wide>
    void tickRuns (Motion& m, Offsets offsetsGiven, const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared) const;
    template <Offsets offsetsGiven, typename Wide>
    void tickRuns (Motion& m, const double* offsets, int numSamples, double* primary, double* ahead, DriftCurve* shared) const;
    /** The drift curve over the next `count` samples: read from `curve` where it was worked out
        from the same drift phase, worked out there otherwise. */
    template <typename Wide>
    void followDriftCurve (Motion& m, int count, DriftCurve& curve) const;
    template <typename Wide>
    void traceDriftCurve (const Motion& m, int count, DriftCurve& curve) const;
    template <Offsets offsetsGiven, typename Wide>
    void tickPiece (Motion& m, const DriftCurve& curve, const double* offsets, int count, double* primary, double* ahead) const;
    /** A piece at rest, for a shape at or below a sine (or without outputs): the phase steps are
        worked out side by side, and only their sum goes sample after sample, in one loop with the
        corner rounding, which overlaps it. */
    template <typename Outputs, typename Wide>
    void tickSettledPiece (Motion& m, const DriftCurve& curve, double offset, int count, double* primary, double* ahead) const;
    /** Where the outputs read the wave at the phase, the second `offset` cycles ahead. */
    template <typename Outputs>
    static Outputs positionsAt (const Motion& m, double offset);
    /** A piece in which the rate, the shape or the beat correction glides or the drift curve turns:
        the phase and what moves with it sample after sample, then the corner rounding, the only
        recursion left, in a loop of its own, then the outputs. */
    template <Offsets offsetsGiven, typename Wide>
    void tickGlidingPiece (Motion& m, const DriftCurve& curve, bool atRest, const double* offsets, int count, double* primary, double* ahead) const;
    template <Offsets offsetsGiven>
    void advancePiece (Motion& m, const DriftCurve& curve, bool atRest, const double* offsets, int count, WaveInputs& inputs,
                       PieceValues& roundingAt) const;
    /** Records where the outputs of sample `n` read the wave, at which shape and between which
        random values. */
    template <Offsets offsetsGiven>
    static void placeOutputs (const Motion& m, const double* offsets, size_t n, WaveInputs& inputs);
    template <Offsets offsetsGiven>
    static void roundCornersThrough (Motion& m, const double* offsets, int count, const PieceValues& roundingAt, WaveInputs& inputs);

    double sampleRate = 48000.0;
    double samplePeriod = 1.0 / 48000.0;
    double rateTarget = 1.0;
    double driftIncrement = 0;
    double shapeCoefficient = 0.0005;
    float shapeTarget = 0;
    float driftDepth = 1;
    Motion motion;
};
