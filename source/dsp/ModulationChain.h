#pragma once

#include "dsp/CutFilterPair.h"
#include "dsp/FilterModule.h"
#include "dsp/LinearRamp.h"
#include "dsp/ModulatedDelay.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/RotaryModule.h"
#include "dsp/VibeModule.h"

#include <array>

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

    /** True while slot `slot` is heard or fading: its module must follow the settings. */
    bool slotSounds (int slot) const noexcept
    {
        const auto& gain = slotGain[(size_t) slot];
        return gain.getCurrentValue() > 0.0f || gain.isSmoothing();
    }

    /** True when no slot is heard and none is fading in or out: the chain returns its input. */
    bool isSilent() const noexcept;

    /** Moves the chain on by `numSamples` while it is silent: the shared controls glide on and
        every slot stays off, as `process` would leave them, without touching any audio. */
    void skipSilence (int numSamples);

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
    /** `process` as written, and its twin built for AVX2/FMA (see dsp/InstructionSet.h). */
    void processBaseline (float* const* channels, int numChannels, int numSamples);
    THORNWADE_FUSED_PATH void processFused (float* const* channels, int numChannels, int numSamples);

    using SubBlock = std::array<std::array<float, maxBlockSize>, maxChannels>;

    /** Wet and dry gains of a slot's constant-power mix, kept while the mix rests. */
    struct MixGains
    {
        double mix = -1.0, wet = 0, dry = 0;
    };

    MixGains mixGainsOf (int slot, double mix)
    {
        const auto& cached = mixGains[(size_t) slot];
        return mix == cached.mix ? cached : computeMixGains (slot, mix);
    }

    MixGains computeMixGains (int slot, double mix);

    using SlotGains = std::array<float, numSlots>;

    void processSubBlock (float* const* channels, int numChannels, int numSamples);

    /** Moves the slots' gain ramps on by a sub-block, keeping each slot's gain at its start and at
        its end; false when no slot sounds over it. */
    bool stepSlotGains (int numSamples, SlotGains& gainStart, SlotGains& gainEnd);

    /** The shared controls' values at each sample of a sub-block, in `controlsAt`; true when the
        drive is heard at any of them. */
    bool stepSharedControls (int numSamples);
    void updateToneGains (double tone);
    void driveInput (const SubBlock& dry, SubBlock& driven, int numChannels, int numSamples) const;

    /** One slot's module, cuts, tone, width and mix on the (driven) input, added to the output. */
    void runSlot (int slot, float* const* channels, const SubBlock& input, const SubBlock& dry, int numChannels, int numSamples,
                  float gainStart, float gainEnd);
    void activateSlot (int slot);
    void processSlotModule (int slot, float* const* channels, int numChannels, int numSamples);
    void cutAndTilt (int slot, SubBlock& work, int numChannels, int numSamples, const float* lowGainAt, const float* highGainAt);

    /** `cutAndTilt` on a stereo slot in the AVX2/FMA build while the low cut is not heard: both
        cut filters then take the input itself and run side by side. */
    THORNWADE_FUSED_PATH static void cutAndTiltFused (CutFilterPair& cut, std::array<float, maxChannels>& tone, float toneCoefficient,
                                                      SubBlock& work, int numSamples, const float* lowGainAt, const float* highGainAt);

    /** The slot's gain at each sample of a sub-block. */
    struct GainRamp;

    void mixIntoOutput (int slot, float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry, int numChannels,
                        int numSamples, float gainStart, float gainEnd, const float* widthAt);

    /** The loop of `mixIntoOutput` with the mix's gains at each sample from `gains`, on
        `numChannels` channels (a stereo slot with its width stage): four samples at a time in the
        AVX2/FMA build, two, and one. */
    template <typename Gains>
    static void mixInChannels (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry, const float* widthAt,
                               int numChannels, int numSamples, const Gains& gains, const GainRamp& ramp);
    template <size_t numChannels, typename Gains>
    static void mixInLanes (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry, const float* widthAt,
                            size_t numSamples, const Gains& gains, const GainRamp& ramp);

    /** The four-lane form of that loop, in the AVX2/FMA build; returns how many samples it mixed. */
    template <size_t numChannels, typename Gains>
    THORNWADE_FUSED_PATH static size_t mixFused (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                                 const float* widthAt, size_t numSamples, const Gains& gains, const GainRamp& ramp);

    // One-pole low-pass of the tone tilt at 1200 Hz.
    float toneCoefficient = 0;

    // Band gains of the last tone tilt value; they only change while the tilt glides.
    double gainsTilt = 0;
    float lowBandGain = 1, highBandGain = 1;

    // The shared controls' values at each sample of a sub-block. While the controls rest the
    // arrays hold their values all through and are kept for the sub-blocks that follow.
    struct ControlsAt
    {
        std::array<float, maxBlockSize> drive {}, width {}, lowGain {}, highGain {};
        bool held = false;
    };
    ControlsAt controlsAt;

    std::array<MixGains, numSlots> mixGains {};
};
