#pragma once

// The engine's modules as plainly written, before any optimisation: every formula computed
// directly in double precision (libm transcendental functions, one channel after the other,
// nothing cached). The optimised modules in source/dsp are compared against these.

#include "dsp/Biquad.h"
#include "dsp/CutFilterPair.h"
#include "dsp/LinearRamp.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace reference
{
// ---- DspMath.h
/** Small numeric building blocks shared by the modulation modules. */
namespace dspmath
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

/** Per-sample fraction of a one-pole smoother with time constant `seconds`. */
inline double onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

/** Per-sample fraction of a one-pole low-pass with its corner at `frequencyHz`. */
inline double onePoleLowPassCoefficient (double frequencyHz, double sampleRate) noexcept
{
    return 1.0 - std::exp (-twoPi * frequencyHz / sampleRate);
}

/** A phase difference brought into -0.5..0.5 cycles. */
inline double wrapPhase (double cycles) noexcept
{
    return cycles - std::floor (cycles + 0.5);
}

/** One step of the 32-bit xorshift generator, as a value in -1..1.
    The scaling is done in single precision so every generator of the product yields the same
    sequence of values for the same seed. */
inline double nextRandom (uint32_t& state) noexcept
{
    auto x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<double> (static_cast<float> (x) * 4.6566128730773926e-10f - 1.0f);
}

/** Four-point cubic Hermite interpolation between `p0` and `p1` at `fraction`, with the
    neighbours `pMinus1` before and `p2` after. */
inline double hermite (double pMinus1, double p0, double p1, double p2, double fraction) noexcept
{
    const auto c1 = 0.5 * (p1 - pMinus1);
    const auto c2 = pMinus1 - 2.5 * p0 + 2.0 * p1 - 0.5 * p2;
    const auto c3 = 1.5 * (p0 - p1) + 0.5 * (p2 - pMinus1);
    return ((c3 * fraction + c2) * fraction + c1) * fraction + p0;
}
} // namespace dspmath

// ---- OnePoleSmoother.h
/** Exponential glide of a control value toward its target, stepped once per sample. */
struct OnePoleSmoother
{
    double current = 0;
    double target = 0;
    double coefficient = 0;

    void setTimeConstant (double seconds, double sampleRate) noexcept
    {
        coefficient = dspmath::onePoleCoefficient (seconds, sampleRate);
    }

    void setTarget (double newTarget) noexcept { target = newTarget; }
    void snapToTarget() noexcept { current = target; }

    double step() noexcept
    {
        current = current + (target - current) * coefficient;
        return current;
    }
};

// ---- Biquad.h
// The biquad sections run as first written in the product (its stereo forms are checked against these).
using BiquadCoefficients = ::BiquadCoefficients;
using BiquadState = ::BiquadState;
using Biquad = ::Biquad;

// ---- StateVariableFilter.h
/** Gains of a state-variable filter with trapezoidal integration, for the tuning g = tan(pi fc / fs)
    and the damping k = 1 / Q. */
struct SvfGains
{
    double a1, a2, a3;

    static SvfGains make (double g, double k) noexcept
    {
        const auto a1 = 1.0 / (1.0 + g * (g + k));
        const auto a2 = g * a1;
        return { a1, a2, g * a2 };
    }
};

/** The two integrator states of one state-variable filter channel. */
struct SvfState
{
    double ic1 = 0, ic2 = 0;

    struct Outputs
    {
        double low, band;
    };

    Outputs process (const SvfGains& gains, double x) noexcept
    {
        const auto e = x - ic2;
        const auto band = gains.a1 * ic1 + gains.a2 * e;
        const auto low = ic2 + gains.a2 * ic1 + gains.a3 * e;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        return { low, band };
    }
};

// ---- ModLfo.h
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

    /** Advances by one sample. Returns the primary output and the output read `offset` cycles ahead. */
    std::pair<double, double> tick (double offset);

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
    double wave (double x, double& stage1, double& stage2, int randomIndex, double rounding) const;
    double nextRandom();

    double sampleRate = 48000.0;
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

// ---- ModulatedDelay.h
/** Model of an analogue bucket-brigade line: a 2:1 compander around a band-limited, softly
    saturating, slightly noisy delay line, read by up to four voices. */
struct BucketLine
{
    static constexpr int maxVoices = 4;

    /** Sizes the buffers for 50 ms plus the interpolation margin; the only allocation. */
    void prepare (double newSampleRate);

    /** Silences the buffers and clears every filter state and envelope. */
    void clear();

    /** Tunes the input and reconstruction low-passes to a fifth of the clock rate a 1024-stage
        line would need for `delaySeconds`. */
    void setCutoffFromDelay (double delaySeconds);

    /** Compresses, band-limits and saturates one input sample and stores it at the write position. */
    void write (int channel, float input);

    /** Reads the line `delaySamples` behind the write position, held to 1..length - 4 samples. */
    double tap (int channel, double delaySamples) const;

    /** Passes a tap through voice `voice`'s reconstruction low-pass and expander. */
    double reconstruct (int voice, int channel, double tapped);

    /** Moves the write position on by one sample, for both channels. */
    void advance() noexcept
    {
        if (++writeIndex >= length)
            writeIndex = 0;
    }

    // Envelope stages of one channel: the level follower and its smoothing stage.
    using Envelope = std::array<double, 2>;

    double sampleRate = 48000.0;
    int length = 8;
    int writeIndex = 0;
    std::array<std::vector<float>, 2> buffers;
    Biquad inputFilter;
    std::array<Biquad, maxVoices> voiceFilter;
    std::array<Envelope, 2> compressorEnvelope {};
    std::array<std::array<Envelope, 2>, maxVoices> expanderEnvelope {};
    double attackCoefficient = 0;
    double releaseCoefficient = 0;
    double envelopeCoefficient = 0;
    uint32_t noiseState = 19088743u;

private:
    double followEnvelope (Envelope& envelope, double level) const noexcept;
};

/** Vibrato, chorus and flanger on one modelled bucket-brigade delay with up to four voices,
    each moved by its own modulation oscillator. */
class ModulatedDelay
{
public:
    enum Kind
    {
        vibratoKind = 0,
        chorusKind = 1,
        flangerKind = 2
    };

    static constexpr int maxVoices = BucketLine::maxVoices;

    void prepare (double newSampleRate);
    void reset();

    /** Settings of one host block; every change glides (20 to 80 ms). */
    void configure (int newKind, double rateHz, double newDepth, double timeControl, double feedback,
                    double shape, double width, int voices);

    /** Pulls the voice oscillators toward the beat, each at its own offset in the cycle. */
    void syncToBeat (double beatPhase);

    /** Processes the first two channels in place. */
    void process (float* const* channels, int numChannels, int numSamples);

    /** Start phase of each voice's oscillator, and its offset from the beat in tempo sync. */
    static constexpr std::array<double, maxVoices> voicePhaseOffsets { 0.0, 0.5, 0.25, 0.75 };

    int getKind() const noexcept { return kind; }
    double getRate() const noexcept { return rate; }
    double getDepth() const noexcept { return depth; }
    const OnePoleSmoother& getFeedback() const noexcept { return feedbackSmoother; }
    const OnePoleSmoother& getWidth() const noexcept { return widthSmoother; }
    const OnePoleSmoother& getVoiceDepth (int voice) const noexcept { return voiceDepth[(size_t) voice]; }
    const OnePoleSmoother& getVoiceDelay (int voice) const noexcept { return voiceDelay[(size_t) voice]; }
    const OnePoleSmoother& getVoiceGain (int voice) const noexcept { return voiceGain[(size_t) voice]; }
    const ModLfo& getVoiceLfo (int voice) const noexcept { return voiceLfo[(size_t) voice]; }
    const BucketLine& getLine() const noexcept { return line; }

private:
    void updateVoiceDepthTargets();

    double sampleRate = 48000.0;
    double rate = 1.0;
    double depth = 0;
    int kind = vibratoKind;
    OnePoleSmoother feedbackSmoother;
    OnePoleSmoother widthSmoother;
    std::array<OnePoleSmoother, maxVoices> voiceDepth {};
    std::array<OnePoleSmoother, maxVoices> voiceDelay {};
    std::array<OnePoleSmoother, maxVoices> voiceGain {};
    std::array<float, 2> feedbackMemory {};
    BucketLine line;
    std::array<ModLfo, maxVoices> voiceLfo {};
};

// ---- VibeModule.h
/** Photocell phase shifter: an oscillator drives a lamp whose light, with the lamp's lag, sets four
    light-dependent resistors; each tunes one first-order all-pass stage on a softly saturated input.
    The output is the phase-shifted signal only; the chain mixes it with the dry signal. */
class VibeModule
{
public:
    static constexpr int numCells = 4;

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
    void updateAllpassCoefficients (double width);

    double sampleRate = 48000.0;
    double lamp = 0.1;
    double lampTime = 0.02;
    double attackTime = 0.006;
    double releaseTime = 0.15;
    double lowPassCoefficient = 0;
    double highPassCoefficient = 0;
    OnePoleSmoother depthSmoother;
    OnePoleSmoother widthSmoother;
    std::array<double, numCells> cells { 0.1, 0.1, 0.1, 0.1 };
    std::array<std::array<double, numCells>, 2> allpassCoefficients {};
    int coefficientCountdown = 0;
    std::array<std::array<double, numCells>, 2> allpassState {};
    std::array<double, 2> lowPassState {};
    std::array<double, 2> highPassState {};
};

// ---- RotaryModule.h
/** Rotating two-rotor speaker: the mono sum is split by a fourth-order crossover into the drum
    (bass) and the horn (treble). The horn passes a short delay whose length follows its rotation
    (Doppler shift) and a low-pass that opens when it faces the microphone; both rotors modulate
    their level as they turn and glide to their set speeds, the drum four times slower. Two
    microphones spread by the width give the stereo image. */
class RotaryModule
{
public:
    void prepare (double newSampleRate);
    void reset();

    /** Speed 0..12 Hz, crossover 100..4000 Hz, ramp, balance -1..1 and width 0..1, each clamped. */
    void setParameters (double speedHz, double crossoverHz, double ramp, double balance, double width);

    /** Processes the first two channels in place from the mean of both. */
    void process (float* const* channels, int numChannels, int numSamples);

    /** Horn delay in samples for a microphone the horn faces by `facing` (cosine of the angle
        between them): 2.5 ms, shortened by the horn mouth's travel toward the microphone. */
    static double hornDelaySamples (double facing, double sampleRate) noexcept;

    double getHornSpeed() const noexcept { return hornSpeed; }
    double getHornSpeedTarget() const noexcept { return hornSpeedTarget; }
    double getDrumSpeed() const noexcept { return drumSpeed; }
    double getHornAngle() const noexcept { return hornAngle; }
    double getDrumAngle() const noexcept { return drumAngle; }
    double getHornRampTime() const noexcept { return hornRampTime; }
    double getDrumRampTime() const noexcept { return drumRampTime; }
    double getCrossoverG() const noexcept { return crossoverG; }
    const OnePoleSmoother& getHornLevel() const noexcept { return hornLevelSmoother; }
    const OnePoleSmoother& getDrumLevel() const noexcept { return drumLevelSmoother; }
    int getHornBufferSize() const noexcept { return static_cast<int> (hornBuffer.size()); }

private:
    double sampleRate = 48000.0;
    std::vector<float> hornBuffer;
    int writeIndex = 0;
    double hornSpeed = 6.7, drumSpeed = 5.7;
    double hornSpeedTarget = 6.7, drumSpeedTarget = 5.7;
    double hornAngle = 0, drumAngle = 1.3;
    double hornRampTime = 1.0, drumRampTime = 4.0;
    double crossoverG = 0.05;
    std::array<SvfState, 4> crossoverState {};
    std::array<double, 2> hornToneState {};
    OnePoleSmoother widthSmoother;
    OnePoleSmoother hornLevelSmoother;
    OnePoleSmoother drumLevelSmoother;
};

// ---- FilterModule.h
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
    int filterType = bandPassType;
    double lastCutoff = 0;
};

// ---- TremoloModule.h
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
    void setCrossover (double frequencyHz);
    void clearCrossover();
    void advancePhase() noexcept;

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

// ---- CutFilterPair.h
// The cut filters run as first written (they have no faster form), so the reference uses them as they are.
using CutFilterPair = ::CutFilterPair;

// ---- ModulationChain.h
/** The effect chain: six mode slots running in parallel on the same input, each with the shared
    drive, its module, a low and a high cut, a tone tilt around 1200 Hz, the stereo width and a
    constant-power wet/dry mix, faded in and out by its own gain so that a mode change cross-fades
    over 30 ms. A slot whose gain is 0 costs nothing but its gain ramp. */
class ModulationChain
{
public:
    static constexpr int numSlots = 6;
    static constexpr int maxChannels = 2;
    static constexpr int maxBlockSize = 32;

    enum Slot
    {
        vibeSlot = 0,
        vibratoSlot = 1,
        chorusSlot = 2,
        flangerSlot = 3,
        rotarySlot = 4,
        filterSlot = 5
    };

    /** Prepares the six modules and the chain's ramps, smoothers and filters; the ramps and
        smoothers keep their targets and take them at once. */
    void prepare (double newSampleRate);

    /** Runs the chain in place on 1..32 samples of at most two channels. */
    void process (float* const* channels, int numChannels, int numSamples);

    void setSlotGainTarget (int slot, float target, bool snap);
    void setSlotMixTarget (int slot, double target, bool snap);
    void setDriveTarget (double target, bool snap);
    void setWidthTarget (double target, bool snap);
    double getWidthTarget() const noexcept { return stereoWidth.target; }
    void setToneTiltTarget (double target, bool snap);

    /** The same low and high cut for every slot. */
    void setCutoffs (float lowHz, float highHz, bool snap);

    /** Clears the modules after a non-finite result: the Vibe and the three delays at once, and
        every slot that runs restarts from cleared state on the next block. */
    void resetModules();

    VibeModule vibe;
    ModulatedDelay vibrato, chorus, flanger;
    RotaryModule rotary;
    FilterModule filter;

    std::array<LinearRamp, numSlots> slotGain;
    std::array<bool, numSlots> slotActive {};
    std::array<OnePoleSmoother, numSlots> slotMix {};
    OnePoleSmoother driveAmount;
    OnePoleSmoother stereoWidth;
    OnePoleSmoother toneTilt;
    std::array<CutFilterPair, numSlots> cutFilters;
    std::array<std::array<float, maxChannels>, numSlots> toneState {};

private:
    void processSubBlock (float* const* channels, int numChannels, int numSamples);
    void activateSlot (int slot);
    void processSlotModule (int slot, float* const* channels, int numChannels, int numSamples);

    // One-pole low-pass of the tone tilt at 1200 Hz.
    float toneCoefficient = 0;

    // Band gains of the last tone tilt value; they only change while the tilt glides.
    double gainsTilt = 0;
    float lowBandGain = 1, highBandGain = 1;
};
} // namespace reference
