/*
 * Plays the mode slots in parallel by adding to the output, for each slot that sounds, the
 * difference between its processed signal and the dry input, scaled by the slot's gain. A block is
 * cut into sub-blocks; in each one the slot gains move first, then the shared drive, width and
 * tone values are written once into `controlsAt`, which the slots read in turn. All slots work
 * from a copy of the input, because the output changes as they add to it. `slotActive` links one
 * sub-block to the next: a slot found inactive has its module, cuts and tone state cleared before
 * it runs. `prepare` must come before processing, as it sets the coefficients and filter rates.
 */
#include "dsp/ModulationChain.h"

#include "dsp/Double4.h"
#include "dsp/DspMath.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

struct ModulationChain::GainRamp
{
    // `count` is the length of the sub-block. The first sample already gets one step of the ramp
    // and the last one the end gain: from 0 to 0.5 over 32 samples, sample 0 gets 0.015625 and
    // sample 31 gets 0.5.
    double start, change, count;

    /** The gains of samples n, n + 1, ... in the lanes of `Lanes`; `steps` holds 1, 2, ... in its lanes. */
    template <typename Lanes>
    THORNWADE_INLINE Lanes at (size_t n, const Lanes& steps) const noexcept
    {
        // A steady gain adds nothing to the start value, so it needs no arithmetic.
        if (change == 0.0)
            return Lanes (start);
        // With two lanes at n = 4, the lanes stand for samples 4 and 5 and get 5/count and 6/count
        // of the change.
        return Lanes (start) + (Lanes (static_cast<double> (n)) + steps) * Lanes (change) / Lanes (count);
    }
};

namespace
{
constexpr double smootherTime = 0.02;
constexpr double slotFadeTime = 0.03;
constexpr double toneCrossoverHz = 1200.0;
// Largest boost of the Vibe slot at the middle of its mix, where the swirl is strongest.
constexpr double vibeMixBoost = 0.4;

/** Asymmetric soft saturator shared by all slots; dividing by the drive gain keeps the
    small-signal gain close to 1. */
float drive (float x, float amount)
{
    // The threshold matches the one in `stepSharedControls`, which skips `driveInput` when no
    // sample exceeds it. The two must change together, or a sub-block would sound different
    // depending on whether it was skipped.
    if (amount <= 0.001f)
        return x;

    // The gain runs from 1 at amount 0 over 2.75 at 0.5 to 8 at 1; the square keeps the lower part
    // of the range gentle.
    const auto gain = 7.0f * amount * amount + 1.0f;
    // The bias moves the signal off the centre of the tanh curve, so that positive and negative
    // peaks saturate differently.
    const auto bias = 0.08f * amount;
    // Subtracting tanh (bias) makes an input of 0 give 0 instead of a constant offset. At amount 1
    // the output stays between about -0.135 and 0.115, so loud input comes out much quieter.
    return (std::tanh (gain * x + bias) - std::tanh (bias)) / gain;
}

/** The wet and dry gains of a mix at rest, the same at every sample. */
struct RestingMixGains
{
    double wet, dry;

    // Takes a sample index it does not use, so that `mixLanes` can call it in the same way as
    // `GlidingMixGains`.
    template <typename Lanes>
    THORNWADE_INLINE void at (size_t, Lanes& wetGain, Lanes& dryGain) const noexcept
    {
        wetGain = Lanes (wet);
        dryGain = Lanes (dry);
    }
};

/** The wet and dry gains of a gliding mix at each sample. */
struct GlidingMixGains
{
    // Both pointers borrow the arrays of `mixIntoOutput`, which outlive the mixing call. They must
    // hold a value for each sample of the sub-block.
    const double* wet;
    const double* dry;

    template <typename Lanes>
    THORNWADE_INLINE void at (size_t n, Lanes& wetGain, Lanes& dryGain) const noexcept
    {
        wetGain = Lanes::fromDoubles (wet + n);
        dryGain = Lanes::fromDoubles (dry + n);
    }
};

/** 1, 2, ... in the lanes of `Lanes`. */
template <typename Lanes>
THORNWADE_INLINE Lanes countingFromOne() noexcept
{
    double counts[Lanes::size];
    for (int lane = 0; lane < Lanes::size; ++lane)
        counts[lane] = lane + 1.0;
    return Lanes::fromDoubles (counts);
}

/** The stereo width of the wet samples n, n + 1, ... of both channels, rounded to float as the
    work buffer keeps them. */
template <typename Lanes, typename SubBlock>
THORNWADE_INLINE void widen (const SubBlock& work, const float* widthAt, size_t n, float* wideLeft, float* wideRight) noexcept
{
    const Lanes half (0.5);
    const auto left = Lanes::fromFloats (&work[0][n]);
    const auto right = Lanes::fromFloats (&work[1][n]);
    // Width scales half the difference of the channels. For left 0.8 and right 0.2, mid is 0.5 and
    // the unscaled side 0.3: width 1 gives 0.8 and 0.2 back, width 0.5 gives 0.65 and 0.35, and
    // width 0 gives 0.5 on both.
    const auto side = (left - right) * half * Lanes::fromFloats (&widthAt[n]);
    const auto mid = (left + right) * half;
    (mid + side).toFloats (wideLeft);
    (mid - side).toFloats (wideRight);
}

/** Mixes the samples from `n` on of a slot into the output, as many at a time as `Lanes` has
    lanes; returns where it stopped. */
template <typename Lanes, size_t numChannels, typename Gains, typename SubBlock, typename Ramp>
THORNWADE_INLINE size_t mixLanes (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry, const float* widthAt,
                                  size_t n, size_t numSamples, const Gains& gains, const Ramp& ramp)
{
    constexpr auto width = (size_t) Lanes::size;
    const auto steps = countingFromOne<Lanes>();

    // Takes full groups of lanes, so no load or store passes `numSamples`; the remainder is left
    // to a call with fewer lanes.
    for (; n + width <= numSamples; n += width)
    {
        const auto gain = ramp.at (n, steps);
        Lanes wetGain, dryGain;
        gains.at (n, wetGain, dryGain);

        // The wet samples: a stereo slot's through the width stage.
        float wideLeft[width], wideRight[width];
        // For a stereo slot the second pointer starts out null, and both are redirected to the
        // widened samples below.
        const float* wet[numChannels] { &work[0][n] };
        if constexpr (numChannels == 2)
        {
            widen<Lanes> (work, widthAt, n, wideLeft, wideRight);
            wet[0] = wideLeft;
            wet[1] = wideRight;
        }

        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            // At gain 1 the slot's mix replaces the input, at gain 0 the input stays. Two slots A
            // and B at 0.5 each give in + 0.5 (A - in) + 0.5 (B - in) = 0.5 A + 0.5 B, which makes
            // a mode change a cross-fade. The subtracted signal must be the copied input, since
            // `channels` may already hold other slots' contributions.
            const auto out = Lanes::fromFloats (&channels[ch][n])
                           + (wetGain * Lanes::fromFloats (wet[ch]) + dryGain * Lanes::fromFloats (&driven[ch][n]) - Lanes::fromFloats (&dry[ch][n]))
                                 * gain;
            out.toFloats (&channels[ch][n]);
        }
    }
    // For 31 samples, four lanes stop at 28, two lanes go on to 30 and one lane finishes at 31.
    return n;
}

/** The tone tilt of one sample of a channel: the band below the crossover with its gain, the rest
    with its own. */
THORNWADE_INLINE float tilt (float x, float& lowBand, float coefficient, float lowGain, float highGain)
{
    // The state moves first, then splits the sample. The two bands add up to x, so with both gains
    // at 1 the sample passes unchanged apart from rounding.
    lowBand += (x - lowBand) * coefficient;
    return lowBand * lowGain + (x - lowBand) * highGain;
}

/** One sample of each channel of a sub-block, one to a lane. */
template <typename Channels, typename SubBlock>
THORNWADE_INLINE Channels channelsAt (const SubBlock& block, size_t n) noexcept
{
    // With one lane the second index is 0 as well, so a mono run does not read the second channel,
    // which holds no samples then.
    return channelsOf<Channels> (static_cast<double> (block[0][n]), static_cast<double> (block[Channels::size - 1][n]));
}

/** Both cuts, then the tone tilt, over the samples of a slot's work buffer, on as many channels
    as `Cuts` has lanes. */
template <typename Cuts, typename SubBlock>
THORNWADE_INLINE void cutAndTiltSamples (Cuts& cuts, std::array<float, 2>& toneState, float toneCoefficient, SubBlock& work, size_t numSamples,
                                  const float* lowGainAt, const float* highGainAt)
{
    using Channels = typename Cuts::Channels;
    constexpr auto numChannels = (size_t) Channels::size;
    std::array<float, numChannels> lowBands;
    std::copy_n (toneState.begin(), numChannels, lowBands.begin());

    for (size_t n = 0; n < numSamples; ++n)
    {
        // The cuts take both channels of a sample together. Samples go one after another, because
        // each filter result depends on the one before.
        const auto x = cuts.process (channelsAt<Channels> (work, n));
        for (size_t ch = 0; ch < numChannels; ++ch)
            work[ch][n] = tilt (static_cast<float> (channelOf (x, ch)), lowBands[ch], toneCoefficient, lowGainAt[n], highGainAt[n]);
    }

    // Carries the low band over to the next sub-block; without this the tone stage would jump at
    // each boundary. A mono run leaves the second channel's state alone.
    std::copy_n (lowBands.begin(), numChannels, toneState.begin());
}
} // namespace

void ModulationChain::prepare (double newSampleRate)
{
    vibe.prepare (newSampleRate);
    vibrato.prepare (newSampleRate);
    chorus.prepare (newSampleRate);
    flanger.prepare (newSampleRate);
    rotary.prepare (newSampleRate);
    filter.prepare (newSampleRate);

    // The fade length is rounded down to whole samples: 0.03 s at 48 kHz is 1440.
    for (auto& gain : slotGain)
        gain.reset (static_cast<int> (std::floor (slotFadeTime * newSampleRate)));

    for (auto& mix : slotMix)
        mix.setTimeConstant (smootherTime, newSampleRate);
    driveAmount.setTimeConstant (smootherTime, newSampleRate);
    stereoWidth.setTimeConstant (smootherTime, newSampleRate);
    toneTilt.setTimeConstant (smootherTime, newSampleRate);

    for (auto& cut : cutFilters)
    {
        // The rate goes in first, so that the reset and the update below already work with the new
        // one.
        cut.sampleRate = newSampleRate;
        cut.reset();
        cut.update (0, true);
    }

    toneState = {};
    // Sends each slot through `activateSlot` before it next plays.
    slotActive.fill (false);
    toneCoefficient = static_cast<float> (dspmath::onePoleLowPassCoefficient (toneCrossoverHz, newSampleRate));
}

// `slot` indexes the array directly and must be 0 to 5. Without `snap` the gain ramps over the
// length set in `prepare`; with it the gain jumps.
void ModulationChain::setSlotGainTarget (int slot, float target, bool snap)
{
    auto& gain = slotGain[(size_t) slot];
    if (snap)
        gain.setCurrentAndTargetValue (target);
    else
        gain.setTargetValue (target);
}

namespace
{
void setSmootherTarget (OnePoleSmoother& smoother, double target, bool snap)
{
    // The target goes in before the snap, which copies it into the current value; the other way
    // round would snap to the old target.
    smoother.setTarget (target);
    if (snap)
        smoother.snapToTarget();
}
} // namespace

// The mix is meant to lie in 0..1, the range for which `computeMixGains` is built. A gliding mix
// moves on in `mixIntoOutput`, so it stands still while its slot is off and continues when the
// slot sounds again.
void ModulationChain::setSlotMixTarget (int slot, double target, bool snap)
{
    setSmootherTarget (slotMix[(size_t) slot], target, snap);
}

void ModulationChain::setDriveTarget (double target, bool snap)
{
    setSmootherTarget (driveAmount, target, snap);
}

void ModulationChain::setWidthTarget (double target, bool snap)
{
    setSmootherTarget (stereoWidth, target, snap);
}

void ModulationChain::setToneTiltTarget (double target, bool snap)
{
    setSmootherTarget (toneTilt, target, snap);
}

// Slots that are off get the cutoffs too, so one that starts later has the same settings as those
// already running.
void ModulationChain::setCutoffs (float lowHz, float highHz, bool snap)
{
    for (auto& cut : cutFilters)
        cut.setCutoffs (lowHz, highHz, snap);
}

// The rotary and filter modules are not cleared here directly: dropping their active flags makes
// `activateSlot` clear them before they next run.
void ModulationChain::resetModules()
{
    vibe.reset();
    vibrato.reset();
    chorus.reset();
    flanger.reset();

    // A non-finite value that went through a slot also sits in its cut filters and tone stage
    // (and possibly in its module): the slot restarts from silence when it next runs.
    slotActive.fill (false);
}

// Called by `runSlot` before any audio enters an inactive slot, so that delay lines and filters do
// not play remains of the last time it was heard.
void ModulationChain::activateSlot (int slot)
{
    switch (slot)
    {
        case vibeSlot:    vibe.reset(); break;
        case vibratoSlot: vibrato.reset(); break;
        case chorusSlot:  chorus.reset(); break;
        case flangerSlot: flanger.reset(); break;
        case rotarySlot:  rotary.reset(); break;
        case filterSlot:  filter.reset(); break;
        default:          break;
    }

    auto& cut = cutFilters[(size_t) slot];
    cut.reset();
    cut.update (0, true);
    toneState[(size_t) slot] = {};
    // Without the flag, `runSlot` would clear the slot again at each sub-block and cut off its
    // delays and filters.
    slotActive[(size_t) slot] = true;
}

// Works in place on the buffers it is given; a slot number outside the enum leaves them unchanged.
void ModulationChain::processSlotModule (int slot, float* const* channels, int numChannels, int numSamples)
{
    switch (slot)
    {
        case vibeSlot:    vibe.process (channels, numChannels, numSamples); break;
        case vibratoSlot: vibrato.process (channels, numChannels, numSamples); break;
        case chorusSlot:  chorus.process (channels, numChannels, numSamples); break;
        case flangerSlot: flanger.process (channels, numChannels, numSamples); break;
        case rotarySlot:  rotary.process (channels, numChannels, numSamples); break;
        case filterSlot:  filter.process (channels, numChannels, numSamples); break;
        default:          break;
    }
}

THORNWADE_RUN_ON_CHOSEN_BUILD (ModulationChain, process, (float* const* channels, int numChannels, int numSamples), (channels, numChannels, numSamples))

void ModulationChain::processBaseline (float* const* channels, int numChannels, int numSamples)
{
    // Channels beyond the second are left as they are.
    const auto channelCount = std::min (numChannels, maxChannels);
    if (channelCount <= 0)
        return;

    // A call of 100 samples runs as 32, 32, 32 and 4. With 0 samples no sub-block runs, so the
    // gain ramp does not get a length of 0 to divide by.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        float* subBlock[maxChannels] {};
        for (int ch = 0; ch < channelCount; ++ch)
            subBlock[ch] = channels[ch] + start;

        processSubBlock (subBlock, channelCount, std::min (maxBlockSize, numSamples - start));
    }
}

// A slot whose gain is still 0 but has begun to fade in counts as sounding, so the chain is not
// skipped just as a mode starts.
bool ModulationChain::isSilent() const noexcept
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (slotSounds (slot))
            return false;

    return true;
}

// Leaves the slot gains alone: `processSubBlock` has already stepped them when it calls this, and
// while `isSilent` holds they rest.
void ModulationChain::skipSilence (int numSamples)
{
    slotActive.fill (false);
    // Each loop ends early once its smoother rests, as further steps would change nothing.
    // `controlsAt` is not rewritten; `stepSharedControls` compares it with the current values and
    // so notices a control that moved during the silence.
    for (auto* smoother : { &driveAmount, &stereoWidth, &toneTilt })
        for (int n = 0; n < numSamples && ! smoother->isResting(); ++n)
            smoother->step();
}

ModulationChain::MixGains ModulationChain::computeMixGains (int slot, double mix)
{
    // Up to the middle the wet gain rises against a full dry gain, after it the dry gain falls.
    // Dividing by the root of the summed squares keeps the power at 1: mix 0.25 gives 0.5 and 1,
    // scaled to about 0.447 and 0.894. For a mix in 0..1 one of the two is 1 before scaling, so
    // the divisor is not 0.
    auto wetGain = mix <= 0.5 ? 2.0 * mix : 1.0;
    auto dryGain = mix <= 0.5 ? 1.0 : 2.0 * (1.0 - mix);
    const auto power = std::sqrt (wetGain * wetGain + dryGain * dryGain);
    wetGain /= power;
    dryGain /= power;

    if (slot == vibeSlot)
    {
        // The sine is 0 at both ends of the mix and 1 in the middle, so at mix 0.5 both gains rise
        // from about 0.707 to 0.99.
        const auto boost = 1.0 + vibeMixBoost * std::sin (dspmath::pi * mix);
        wetGain *= boost;
        dryGain *= boost;
    }

    // Cached for each slot, because the Vibe slot's gains differ from the others' at the same mix.
    // The cache starts with a mix of -1, which no mix in 0..1 matches.
    return mixGains[(size_t) slot] = { mix, wetGain, dryGain };
}

void ModulationChain::cutAndTilt (int slot, SubBlock& work, int numChannels, int numSamples, const float* lowGainAt, const float* highGainAt)
{
    auto& cut = cutFilters[(size_t) slot];
    auto& tone = toneState[(size_t) slot];

    if (numChannels == 1)
    {
        CutFilterLanes<Double1> cuts (cut);
        cutAndTiltSamples (cuts, tone, toneCoefficient, work, (size_t) numSamples, lowGainAt, highGainAt);
        // The lanes work on their own copy of the filter state, so it has to be stored back for
        // the next sub-block to continue from.
        cuts.storeTo (cut);
        return;
    }

#if THORNWADE_FUSED_PATH_BUILT
    // Side by side works while the low cut is off, since the high cut then does not wait for its
    // output. `runSlot` updates the cut filters before this test.
    if (cut.lowEnable <= 0.0f && instructionset::fusedPathChosen())
    {
        cutAndTiltFused (cut, tone, toneCoefficient, work, numSamples, lowGainAt, highGainAt);
        return;
    }
#endif

    CutFilterLanes<Double2> cuts (cut);
    cutAndTiltSamples (cuts, tone, toneCoefficient, work, (size_t) numSamples, lowGainAt, highGainAt);
    cuts.storeTo (cut);
}

#if THORNWADE_FUSED_PATH_BUILT
// To be called behind `fusedPathChosen()`, as the processor must support the instructions this is
// built with.
void ModulationChain::cutAndTiltFused (CutFilterPair& cut, std::array<float, maxChannels>& tone, float toneCoefficient, SubBlock& work,
                                       int numSamples, const float* lowGainAt, const float* highGainAt)
{
    CutFiltersSideBySide cuts (cut);
    cutAndTiltSamples (cuts, tone, toneCoefficient, work, (size_t) numSamples, lowGainAt, highGainAt);
    cuts.storeTo (cut);
}

template <size_t numChannels, typename Gains>
size_t ModulationChain::mixFused (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                  const float* widthAt, size_t numSamples, const Gains& gains, const GainRamp& ramp)
{
    return mixLanes<Double4, numChannels> (channels, work, driven, dry, widthAt, 0, numSamples, gains, ramp);
}
#endif

template <size_t numChannels, typename Gains>
void ModulationChain::mixInLanes (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                  const float* widthAt, size_t numSamples, const Gains& gains, const GainRamp& ramp)
{
    size_t n = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        n = mixFused<numChannels> (channels, work, driven, dry, widthAt, numSamples, gains, ramp);
#endif
    // What the four-lane loop left, or all of it on the baseline, two samples at a time, then the last one.
    n = mixLanes<Double2, numChannels> (channels, work, driven, dry, widthAt, n, numSamples, gains, ramp);
    // The result is ignored: one lane at a time leaves no remainder.
    mixLanes<Double1, numChannels> (channels, work, driven, dry, widthAt, n, numSamples, gains, ramp);
}

template <typename Gains>
void ModulationChain::mixInChannels (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                     const float* widthAt, int numChannels, int numSamples, const Gains& gains, const GainRamp& ramp)
{
    // Turns the channel count into a template argument, so that the mixing loop is compiled
    // separately for mono and stereo. `processBaseline` has already limited it to 1 or 2.
    if (numChannels == 2)
        mixInLanes<2> (channels, work, driven, dry, widthAt, (size_t) numSamples, gains, ramp);
    else
        mixInLanes<1> (channels, work, driven, dry, widthAt, (size_t) numSamples, gains, ramp);
}

void ModulationChain::mixIntoOutput (int slot, float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                     int numChannels, int numSamples, float gainStart, float gainEnd, const float* widthAt)
{
    auto& mix = slotMix[(size_t) slot];
    // Equal start and end gains give a change of exactly 0, which `GainRamp::at` takes as its
    // shortcut.
    const GainRamp ramp { gainStart, static_cast<double> (gainEnd) - gainStart, static_cast<double> (numSamples) };

    // A mix at rest keeps its gains for the whole sub-block.
    if (mix.isResting())
    {
        const auto gains = mixGainsOf (slot, mix.current);
        mixInChannels (channels, work, driven, dry, widthAt, numChannels, numSamples, RestingMixGains { gains.wet, gains.dry }, ramp);
        return;
    }

    // Not initialised: the first `numSamples` entries are filled below, and the mixing loops read
    // no further.
    std::array<double, maxBlockSize> wetAt, dryAt;
    for (size_t n = 0; n < (size_t) numSamples; ++n)
    {
        // Stepped once per sample. Should the glide come to rest within the sub-block, the
        // repeated value finds its gains in the cache.
        const auto gains = mixGainsOf (slot, mix.step());
        wetAt[n] = gains.wet;
        dryAt[n] = gains.dry;
    }
    mixInChannels (channels, work, driven, dry, widthAt, numChannels, numSamples, GlidingMixGains { wetAt.data(), dryAt.data() }, ramp);
}

void ModulationChain::updateToneGains (double tone)
{
    // The starting values agree, tilt 0 with both gains 1, so the early return is right from the
    // first call.
    if (tone == gainsTilt)
        return;

    gainsTilt = tone;
    // The gains are reciprocal: a tilt of 1 gives about 0.562 for the lows and 1.778 for the
    // highs, 5 dB down and 5 dB up.
    lowBandGain = static_cast<float> (std::pow (10.0, -0.25 * tone));
    highBandGain = static_cast<float> (std::pow (10.0, 0.25 * tone));
}

bool ModulationChain::stepSlotGains (int numSamples, SlotGains& gainStart, SlotGains& gainEnd)
{
    auto anySlotSounds = false;
    for (size_t slot = 0; slot < (size_t) numSlots; ++slot)
    {
        // Read before `skip`, which moves the ramp on.
        gainStart[slot] = slotGain[slot].getCurrentValue();
        // A gain at its target stays there.
        gainEnd[slot] = slotGain[slot].isSmoothing() ? slotGain[slot].skip (numSamples) : gainStart[slot];
        // Either end above 0 counts, which covers both a fade in from 0 and a fade out to 0. The
        // loop does not stop at the first sounding slot, since the other ramps must advance too.
        anySlotSounds = anySlotSounds || gainStart[slot] > 0.0f || gainEnd[slot] > 0.0f;
    }
    return anySlotSounds;
}

bool ModulationChain::stepSharedControls (int numSamples)
{
    auto& driveAt = controlsAt.drive;
    auto& widthAt = controlsAt.width;
    auto& lowGainAt = controlsAt.lowGain;
    auto& highGainAt = controlsAt.highGain;

    // One moving control is enough to step all three; a smoother that rests keeps its value when
    // stepped.
    if (! (driveAmount.isResting() && stereoWidth.isResting() && toneTilt.isResting()))
    {
        // The arrays now vary from sample to sample, so the first entries no longer stand for the
        // whole.
        controlsAt.held = false;
        auto driving = false;
        for (size_t n = 0; n < (size_t) numSamples; ++n)
        {
            driveAt[n] = static_cast<float> (driveAmount.step());
            driving = driving || driveAt[n] > 0.001f;
            widthAt[n] = static_cast<float> (stereoWidth.step());
            updateToneGains (toneTilt.step());
            lowGainAt[n] = lowBandGain;
            highGainAt[n] = highBandGain;
        }
        return driving;
    }

    // While the controls rest the arrays keep their values from one sub-block to the next.
    const auto driveValue = static_cast<float> (driveAmount.current);
    const auto widthValue = static_cast<float> (stereoWidth.current);
    // Must come before the comparison, which needs the band gains of the current tilt.
    updateToneGains (toneTilt.current);
    // While `held` is set each array repeats one value, so comparing its first entry is enough.
    if (! (controlsAt.held && driveAt[0] == driveValue && widthAt[0] == widthValue && lowGainAt[0] == lowBandGain
           && highGainAt[0] == highBandGain))
    {
        // Fills the whole array, not just `numSamples` entries, so that a sub-block of 4 samples
        // can be followed by one of 32 without refilling.
        driveAt.fill (driveValue);
        widthAt.fill (widthValue);
        lowGainAt.fill (lowBandGain);
        highGainAt.fill (highBandGain);
        controlsAt.held = true;
    }
    return driveValue > 0.001f;
}

void ModulationChain::driveInput (const SubBlock& dry, SubBlock& driven, int numChannels, int numSamples) const
{
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        for (size_t n = 0; n < (size_t) numSamples; ++n)
            driven[ch][n] = drive (dry[ch][n], controlsAt.drive[n]);
}

void ModulationChain::runSlot (int slot, float* const* channels, const SubBlock& input, const SubBlock& dry, int numChannels, int numSamples,
                               float gainStart, float gainEnd)
{
    if (! slotActive[(size_t) slot])
        activateSlot (slot);

    // In a mono run the second channel stays unset, and the later stages do not read it.
    SubBlock work;
    // Each slot needs its own copy, because its module works in place and the slots after it read
    // the same input.
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        std::copy_n (input[ch].begin(), numSamples, work[ch].begin());

    float* workChannels[maxChannels] { work[0].data(), work[1].data() };
    processSlotModule (slot, workChannels, numChannels, numSamples);

    // Moves the cut settings on by this sub-block before `cutAndTilt` filters with them.
    cutFilters[(size_t) slot].update (numSamples, false);
    cutAndTilt (slot, work, numChannels, numSamples, controlsAt.lowGain.data(), controlsAt.highGain.data());

    // The driven input serves as the dry side of the mix, so the drive is heard even at mix 0,
    // while the undriven `dry` is what gets subtracted from the output.
    mixIntoOutput (slot, channels, work, input, dry, numChannels, numSamples, gainStart, gainEnd, controlsAt.width.data());
}

void ModulationChain::processSubBlock (float* const* channels, int numChannels, int numSamples)
{
    // The slots' gains first: when none of them sounds, the shared controls only need stepping.
    SlotGains gainStart {}, gainEnd {};
    if (! stepSlotGains (numSamples, gainStart, gainEnd))
    {
        skipSilence (numSamples);
        return;
    }

    const auto driving = stepSharedControls (numSamples);

    SubBlock dry, driven;
    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (channels[ch], channels[ch] + numSamples, dry[(size_t) ch].begin());

    // Without drive the driven input is the input itself.
    if (driving)
        driveInput (dry, driven, numChannels, numSamples);
    // Without drive `driven` holds no values, so the reference must point to `dry`.
    const auto& slotInput = driving ? driven : dry;

    for (size_t slot = 0; slot < (size_t) numSlots; ++slot)
    {
        // Silent at both ends means silent throughout, as the gain runs in a straight line between
        // them. Clearing the flag makes the slot start afresh when it fades in again.
        if (gainStart[slot] <= 0.0f && gainEnd[slot] <= 0.0f)
            slotActive[slot] = false;
        else
            runSlot ((int) slot, channels, slotInput, dry, numChannels, numSamples, gainStart[slot], gainEnd[slot]);
    }
}
