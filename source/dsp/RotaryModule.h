#pragma once

#include "dsp/InstructionSet.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/StateVariableFilter.h"

#include <array>
#include <vector>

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
    int getHornBufferSize() const noexcept { return hornLength; }

private:
    /** `process` in the baseline build, and its twin built for AVX2/FMA, which reads the horn line
        for two samples at a time (see dsp/InstructionSet.h). */
    void processBaseline (float* const* channels, int numChannels, int numSamples);
    THORNWADE_FUSED_PATH void processFused (float* const* channels, int numChannels, int numSamples);

    /** Plays a block through a `Speaker`, whose horn reads take `ReadLanes` lanes at a time. */
    template <typename ReadLanes>
    void play (float* const* channels, int numChannels, int numSamples);

    /** The speaker as one call plays it, with a lane for each microphone (`Double1` for a mono
        buffer, `Double2` for stereo). */
    template <typename Microphones>
    class Speaker;

    double sampleRate = 48000.0;
    // The horn delay line: `hornLength` samples in a ring, the first few repeated after its end so
    // that the four samples an interpolated read takes always lie side by side.
    std::vector<float> hornBuffer;
    int hornLength = 0;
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
