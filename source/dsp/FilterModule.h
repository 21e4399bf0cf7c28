#pragma once

#include "dsp/ModLfo.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/StateVariableFilter.h"

#include <array>

/** Resonant state-variable filter whose cutoff sweeps up to six octaves above a base frequency,
    driven by the modulation oscillator or, with the shape "Auto", by the playing level. */
class FilterModule
{
public:
    enum Type
    {
        lowPassType = 0,
        bandPassType = 1,
        highPassType = 2
    };

    /** The shape index that makes the playing level drive the sweep. */
    static constexpr int autoShape = 3;
    static constexpr int maxBlockSize = 32;

    void prepare (double newSampleRate);
    void reset();

    /** Base frequency 60..3000 Hz, depth 0..1 (six octaves), resonance 0..1 (Q 0.6..10),
        type 0..2, shape 0..3 and sensitivity 0..1 (-20..+20 dB), each clamped. */
    void setParameters (double rateHz, double frequencyHz, double depth, double resonance, int type, int shape,
                        double sensitivity);

    /** Filters the first two channels in place; the level is detected on every channel given. */
    void process (float* const* channels, int numChannels, int numSamples);

    ModLfo lfo;

    double getEnvelope() const noexcept { return envelope; }
    double getEnvelopeLevel() const noexcept { return envelopeLevel; }
    double getSensitivityOffset() const noexcept { return sensitivityOffset; }
    int getFilterType() const noexcept { return filterType; }
    /** Cutoff used for the last sample processed, in Hz. */
    double getLastCutoff() const noexcept { return lastCutoff; }
    const OnePoleSmoother& getBaseFrequency() const noexcept { return baseFrequencySmoother; }
    const OnePoleSmoother& getDepth() const noexcept { return depthSmoother; }
    const OnePoleSmoother& getDamping() const noexcept { return dampingSmoother; }
    const OnePoleSmoother& getEnvelopeAmount() const noexcept { return envelopeAmountSmoother; }

private:
    /** `process` as written, and its twin built for AVX2/FMA (see dsp/InstructionSet.h). */
    void processBaseline (float* const* channels, int numChannels, int numSamples);
    THORNWADE_FUSED_PATH void processFused (float* const* channels, int numChannels, int numSamples);

    void processBlock (float* const* channels, int numChannels, int numSamples);

    /** The envelope follower on the peak of each sample over the channels: the envelope's level
        at each sample, in decibels. */
    void followEnvelope (const float* const* channels, int numChannels, int numSamples, double* levelAt);

    /** The envelope's levels in the sensitivity's window, smoothed, in place. */
    void smoothLevels (double* levelAt, int numSamples);

    /** The filter of the chosen type on the first two channels with the tuning gains at each sample. */
    template <int type>
    void filterSamples (float* const* channels, bool stereo, int numSamples, const double* dampingAt, const double* a1At,
                        const double* a2At, const double* a3At);

    /** The levels 0..count - 1 turned into decibels in place: four at a time in the AVX2/FMA
        build, two, and one. */
    static void toDecibels (double* levels, size_t count);
    THORNWADE_FUSED_PATH static size_t toDecibelsFused (double* levels, size_t count);

    /** Each of the levels 0..count - 1 in decibels replaced by where it lies in the window
        (`offset` the sensitivity's shift, `scale` one over the window's range): four at a time
        in the AVX2/FMA build, two, and one. */
    static void windowLevels (double* levels, size_t count, double offset, double scale);
    THORNWADE_FUSED_PATH static size_t windowLevelsFused (double* levels, size_t count, double offset, double scale);

    /** The sweep's exponents of samples 0..count - 1 from the smoothed envelope levels, the
        oscillator's outputs (none with the envelope alone in charge), the envelope's shares and the
        depths in octaves: four at a time in the AVX2/FMA build, two, and one. */
    static void mixSources (const double* levels, const double* oscillators, const double* envelopeAmounts, const double* octaves,
                            size_t count, double* exponents);
    THORNWADE_FUSED_PATH static size_t mixSourcesFused (const double* levels, const double* oscillators, const double* envelopeAmounts,
                                                        const double* octaves, size_t count, double* exponents);

    /** The tuning gains of samples 0..count - 1 and the cutoff of the last one, in
        `cutoffOfLast`: four at a time in the AVX2/FMA build, two, and one. */
    static void tune (const double* exponents, const double* bases, const double* dampings, double maxCutoff, double rate, double* a1At,
                      double* a2At, double* a3At, size_t count, double& cutoffOfLast);
    THORNWADE_FUSED_PATH static size_t tuneFused (const double* exponents, const double* bases, const double* dampings, double maxCutoff,
                                                  double rate, double* a1At, double* a2At, double* a3At, size_t count,
                                                  double& cutoffOfLast);

    double sampleRate = 48000.0;
    double envelope = 0;
    double envelopeLevel = 0;
    double attackCoefficient = 0;
    double releaseCoefficient = 0;
    double levelCoefficient = 0;
    double sensitivityOffset = 0;
    std::array<SvfState, 2> filterState {};
    OnePoleSmoother baseFrequencySmoother;
    OnePoleSmoother depthSmoother;
    OnePoleSmoother dampingSmoother;
    OnePoleSmoother envelopeAmountSmoother;
    SmoothedValues<maxBlockSize> baseFrequencyValues, depthValues, dampingValues, envelopeAmountValues;
    int filterType = bandPassType;
    double lastCutoff = 0;
};
