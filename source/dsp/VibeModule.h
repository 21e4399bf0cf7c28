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

private:
    /** `process` as written, and its twin built for AVX2/FMA (see dsp/InstructionSet.h). */
    void processBaseline (float* const* channels, int numChannels, int numSamples);
    THORNWADE_FUSED_PATH void processFused (float* const* channels, int numChannels, int numSamples);

    void processBlock (float* const* channels, int numChannels, int numSamples);

    using CellStates = std::array<double, numCells>;
    using AllpassCoefficients = std::array<std::array<double, numCells>, 2>;

    /** The runs of a block over which one set of all-pass coefficients is in force. */
    struct Stretches;

    /** The lamp's and the cells' per-sample fractions for the present lag times. */
    void updateResponse();

    /** The oscillator lights the lamp: the light reaching the cells at each sample. */
    void lightLamp (const double* depthAt, int numSamples, double* lightAt);

    /** The cells follow the light: their states, where the all-pass tunings follow them (with the
        cells' states and the width there), and the output level at each sample. */
    void followLight (const double* lightAt, const double* depthAt, const double* widthAt, int numSamples, double* levelAt,
                      Stretches& stretches);

    /** The saturated input, the four all-pass stages and the output filters on both channels (a
        mono buffer's second channel and its states left alone). */
    void shiftPhase (const double* saturatedAt, const double* levelAt, const Stretches& stretches, float* const* channels, bool stereo);

    /** Each light level raised to the power of the cells' response, in place: four levels at a
        time in the AVX2/FMA build, two, and one. */
    static void raiseLights (double* lights, size_t count);
    THORNWADE_FUSED_PATH static size_t raiseLightsFused (double* lights, size_t count);

    /** The all-pass coefficients of both channels for each of `count` tunings, from the cells'
        states and the width at each: two cells' tunings at a time, or four in the AVX2/FMA build. */
    static void tuneAllpasses (const CellStates* cellStates, const double* widths, size_t count, double sampleRate,
                               AllpassCoefficients* coefficients);
    THORNWADE_FUSED_PATH static void tuneAllpassesFused (const CellStates* cellStates, const double* widths, size_t count,
                                                         double sampleRate, AllpassCoefficients* coefficients);

    /** The saturated input of `count` stereo samples as (left, right) pairs: one sample at a time,
        or two in the AVX2/FMA build. */
    static void saturate (const float* left, const float* right, size_t count, double* saturated);
    THORNWADE_FUSED_PATH static size_t saturateFused (const float* left, const float* right, size_t count, double* saturated);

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
