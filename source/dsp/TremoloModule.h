#pragma once

#include "dsp/Biquad.h"
#include "dsp/InstructionSet.h"
#include "dsp/LinearRamp.h"

/** Harmonic tremolo: a fourth-order crossover splits the signal into a low and a high band that
    are modulated in opposite phase, so the level pulses while the tone sways between bass and
    treble. With its own drive, shape morph (sine, triangle, square), stereo phase offset and
    bass/treble balance. It runs after the modulation chain with its own gain. */
class TremoloModule
{
public:
    struct Settings
    {
        double rateHz;
        float mix;
        float balance;
        float drive;
        float shape;
        float stereo;
        double crossoverHz;
    };

    static constexpr int maxBlockSize = 32;

    void prepare (double newSampleRate);

    /** Clears the crossover and restarts the phase at 0. */
    void reset();

    /** Settings of one host block. With `snap` the rate and depth take their values at once;
        balance and drive always glide. */
    void setParameters (const Settings& settings, bool snap);

    /** Locks the phase to the beat outright, at the set rate. */
    void syncPhase (double newPhase);

    /** Processes in place, blending from the input to the tremolo output with a gain going from
        `gainStart` to `gainEnd` over the block. At gain 0 the buffer is left untouched while the
        phase keeps running. */
    void process (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd);

    double getPhase() const noexcept { return phase; }
    double getPhaseIncrement() const noexcept { return phaseIncrement; }
    double getPhaseIncrementTarget() const noexcept { return phaseIncrementTarget; }
    double getCrossoverCurrent() const noexcept { return crossoverCurrent; }
    double getCrossoverTarget() const noexcept { return crossoverTarget; }
    float getShape() const noexcept { return shape; }
    float getStereo() const noexcept { return stereo; }
    bool isIdle() const noexcept { return idle; }
    const LinearRamp& getDepthRamp() const noexcept { return depthRamp; }
    const LinearRamp& getBalanceRamp() const noexcept { return balanceRamp; }
    const LinearRamp& getDriveRamp() const noexcept { return driveRamp; }

private:
    /** `process` in the baseline build, and its twin built for AVX2/FMA, which works out the
        modulation for four lanes at a time (see dsp/InstructionSet.h). */
    void processBaseline (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd);
    THORNWADE_FUSED_PATH void processFused (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd);

    /** The modulation of each block of a call, worked out ahead of its audio (defined beside `process`). */
    struct BlockModulation;

    /** Plays a call, working out the modulation `ModulationLanes` lanes at a time. */
    template <typename ModulationLanes>
    void play (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd);

    /** A call at gain 0: the phase and the ramps run on, the crossover is cleared once. */
    void rest (int numSamples);

    /** Moves the crossover toward its target, at most once per call. */
    void glideCrossover (int numSamples);
    void setCrossover (double frequencyHz);
    void clearCrossover();

    /** The phase increment one sample on, gliding toward its target. */
    double nextPhaseIncrement() const noexcept;
    void advancePhase() noexcept;
    void skipPhase (int numSamples) noexcept;

    /** The phase of each sample of a block, as the block's curves take it. */
    void advancePhases (BlockModulation& block) noexcept;

    /** Each sample's depth, balance scales and drive curve from the ramps. */
    void rampDepth (BlockModulation& block);
    void rampBalance (BlockModulation& block);
    void rampDrive (BlockModulation& block);

    double sampleRate = 48000.0;
    float shape = 0;
    float stereo = 0;
    double crossoverTarget = 900.0;
    double crossoverCurrent = 0;
    Biquad lowPass1, lowPass2, highPass1, highPass2;
    double phase = 0;
    double phaseIncrement = 0;
    double phaseIncrementTarget = 0;
    double incrementCoefficient = 0;
    LinearRamp depthRamp;
    LinearRamp balanceRamp;
    LinearRamp driveRamp;
    bool idle = false;
};
