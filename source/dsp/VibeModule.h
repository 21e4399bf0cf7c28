#pragma once

#include "dsp/ModLfo.h"
#include "dsp/OnePoleSmoother.h"

#include <array>

/** Photocell phase shifter: an oscillator drives a lamp whose light, with the lamp's lag, sets four
    light-dependent resistors; each tunes one first-order all-pass stage on a softly saturated input.
    The output is the phase-shifted signal only; the chain mixes it with the dry signal. */
class VibeModule
{
public:
    static constexpr int numCells = 4;
    static constexpr int maxBlockSize = 32;

    void prepare (double newSampleRate);
    void reset();

    /** Depth, lag and width are held to 0..1; the oscillator is always a sine with full drift. */
    void setParameters (double rateHz, double depth, double lag, double width);

    /** Processes the first two channels in place. */
    void process (float* const* channels, int numChannels, int numSamples);

    ModLfo lfo;

    double getLamp() const noexcept { return lamp; }
    double getLampTime() const noexcept { return lampTime; }
    double getAttackTime() const noexcept { return attackTime; }
    double getReleaseTime() const noexcept { return releaseTime; }
    double getCell (int cell) const noexcept { return cells[(size_t) cell]; }
    double getAllpassCoefficient (int channel, int stage) const noexcept { return allpassCoefficients[(size_t) channel][(size_t) stage]; }

    /** All-pass tuning of a cell before the right channel's spread, in Hz. */
    static double cellFrequency (int cell, double cellState);

private:
    /** `process` as written, and its twin built for AVX2/FMA (see dsp/InstructionSet.h). */
    void processBaseline (float* const* channels, int numChannels, int numSamples);
    THORNWADE_FUSED_PATH void processFused (float* const* channels, int numChannels, int numSamples);

    void processBlock (float* const* channels, int numChannels, int numSamples);

    using CellStates = std::array<double, numCells>;
    using AllpassCoefficients = std::array<std::array<double, numCells>, 2>;

    /** The all-pass coefficients of both channels for each of `count` tunings, from the cells'
        states and the width at each; the two-lane form, and the four-lane form of the AVX2/FMA
        build with each lane's arithmetic the same. */
    static void tuneAllpasses (const CellStates* cellStates, const double* widths, size_t count, double sampleRate,
                               AllpassCoefficients* coefficients);
    THORNWADE_FUSED_PATH static void tuneAllpassesFused (const CellStates* cellStates, const double* widths, size_t count,
                                                         double sampleRate, AllpassCoefficients* coefficients);

    /** The saturated input of `count` stereo samples as (left, right) pairs: the two-lane form, and
        the four-lane form of the AVX2/FMA build, which returns how many it did (a whole number of pairs). */
    static void saturate (const float* left, const float* right, size_t start, size_t count, double* saturated);
    THORNWADE_FUSED_PATH static size_t saturateFused (const float* left, const float* right, size_t count, double* saturated);

    /** Each light level raised to the power of the cells' response, in place: the two-lane form,
        and the four-lane form of the AVX2/FMA build, which returns how many it did (a multiple of four). */
    static void raiseLights (double* lights, size_t start, size_t count);
    THORNWADE_FUSED_PATH static size_t raiseLightsFused (double* lights, size_t count);

    /** The lamp's and the cells' per-sample fractions for the present lag times. */
    void updateResponse();

    double sampleRate = 48000.0;
    double lamp = 0.1;
    double lampTime = 0.02;
    double attackTime = 0.006;
    double releaseTime = 0.15;
    double lowPassCoefficient = 0;
    double highPassCoefficient = 0;
    OnePoleSmoother depthSmoother;
    OnePoleSmoother widthSmoother;
    SmoothedValues<maxBlockSize> depthValues, widthValues;
    CellStates cells { 0.1, 0.1, 0.1, 0.1 };
    AllpassCoefficients allpassCoefficients {};
    int coefficientCountdown = 0;
    std::array<std::array<double, numCells>, 2> allpassState {};
    std::array<double, 2> lowPassState {};
    std::array<double, 2> highPassState {};

    // The fractions `updateResponse` computed and the lag times they are for (negative: none yet).
    double responseLampTime = -1, responseAttackTime = -1, responseReleaseTime = -1;
    double lampResponse = 0;
    std::array<double, numCells> risingResponse {}, fallingResponse {};
};
