/*
 * Runs the modulation slots side by side on one input and crossfades between them. process cuts a
 * buffer into sub-blocks that fit the fixed arrays. processSubBlock advances the shared drive,
 * width and tone smoothers, then takes each audible slot in turn: a driven copy of the input
 * passes through the slot's module, cut filter, tone tilt and dry/wet mix. A slot adds its
 * difference from the dry input to the output, so one fading in while another fades out blends the
 * two. prepare comes first, since smoothing times and filters depend on the sample rate.
 */
#include "ReferenceDsp.h"

#include <algorithm>
#include <cmath>

namespace reference
{
namespace
{
constexpr double smootherTime = 0.02;
// Becomes the step count given to each slot gain in prepare: 1440 at 48 kHz.
constexpr double slotFadeTime = 0.03;
constexpr double toneCrossoverHz = 1200.0;
// Largest boost of the Vibe slot at the middle of its mix, where the swirl is strongest.
constexpr double vibeMixBoost = 0.4;

using SubBlock = std::array<std::array<float, ModulationChain::maxBlockSize>, ModulationChain::maxChannels>;

/** Asymmetric soft saturator shared by all slots; dividing by the drive gain keeps the
    small-signal gain close to 1. */
float drive (float x, float amount)
{
    // Near zero drive the signal passes untouched, with neither bias nor tanh applied.
    if (amount <= 0.001f)
        return x;

    // The gain grows with the square of the amount: 0.5 gives 2.75 and 1 gives 8.
    const auto gain = 7.0f * amount * amount + 1.0f;
    const auto bias = 0.08f * amount;
    // Subtracting tanh (bias) keeps silence at zero; the bias alone would leave a constant offset
    // on the output.
    return (std::tanh (gain * x + bias) - std::tanh (bias)) / gain;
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

    for (auto& gain : slotGain)
        gain.reset (static_cast<int> (std::floor (slotFadeTime * newSampleRate)));

    for (auto& mix : slotMix)
        mix.setTimeConstant (smootherTime, newSampleRate);
    driveAmount.setTimeConstant (smootherTime, newSampleRate);
    stereoWidth.setTimeConstant (smootherTime, newSampleRate);
    toneTilt.setTimeConstant (smootherTime, newSampleRate);

    for (auto& cut : cutFilters)
    {
        cut.sampleRate = newSampleRate;
        cut.reset();
        cut.update (0, true);
    }

    toneState = {};
    // With no slot marked active, a slot's first audible sub-block goes through activateSlot and
    // starts from cleared state.
    slotActive.fill (false);
    toneCoefficient = static_cast<float> (dspmath::onePoleLowPassCoefficient (toneCrossoverHz, newSampleRate));
}

// With snap the fade is over at once; without it, processSubBlock moves the gain on by the length
// of each sub-block.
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
    // The target goes in before the snap, because the snap jumps to the target held at that
    // moment.
    smoother.setTarget (target);
    if (snap)
        smoother.snapToTarget();
}
} // namespace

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

void ModulationChain::setCutoffs (float lowHz, float highHz, bool snap)
{
    // Silent slots get the cutoffs too, so a slot that starts later already has them.
    for (auto& cut : cutFilters)
        cut.setCutoffs (lowHz, highHz, snap);
}

// Leaves slot gains, mixes and parameter targets as they are. Rotary and filter have no reset call
// here, because clearing slotActive sends them through activateSlot before they process again.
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

// Called by processSubBlock when a slot becomes audible after silence. Without it, signal left in
// the module and filters from the slot's last use could sound again.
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
    slotActive[(size_t) slot] = true;
}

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

// Works in place. Channels past maxChannels are left untouched, and a buffer longer than
// maxBlockSize is taken in steps, the last one holding what remains.
void ModulationChain::process (float* const* channels, int numChannels, int numSamples)
{
    const auto channelCount = std::min (numChannels, maxChannels);
    if (channelCount <= 0)
        return;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        float* subBlock[maxChannels] {};
        for (int ch = 0; ch < channelCount; ++ch)
            subBlock[ch] = channels[ch] + start;

        processSubBlock (subBlock, channelCount, std::min (maxBlockSize, numSamples - start));
    }
}

// Needs 1 to maxBlockSize samples and at most maxChannels channels; process ensures both.
void ModulationChain::processSubBlock (float* const* channels, int numChannels, int numSamples)
{
    // Kept per sample because the slots share these smoothers: stepping them inside the slot loop
    // would move them faster the more slots are audible.
    std::array<float, maxBlockSize> driveAt {}, widthAt {}, lowGainAt {}, highGainAt {};
    for (size_t n = 0; n < (size_t) numSamples; ++n)
    {
        driveAt[n] = static_cast<float> (driveAmount.step());
        widthAt[n] = static_cast<float> (stereoWidth.step());
        const auto tone = toneTilt.step();
        // The powers are recomputed only when the tilt has moved. A tilt of 1 gives 0.562 for the
        // lows and 1.778 for the highs, 5 dB down and up; 0 gives 1 for both.
        if (tone != gainsTilt)
        {
            gainsTilt = tone;
            lowBandGain = static_cast<float> (std::pow (10.0, -0.25 * tone));
            highBandGain = static_cast<float> (std::pow (10.0, 0.25 * tone));
        }
        lowGainAt[n] = lowBandGain;
        highGainAt[n] = highBandGain;
    }

    // Each audible slot writes to channels, so later slots must read the input from the dry copy.
    SubBlock dry {}, work {}, driven {};
    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (channels[ch], channels[ch] + numSamples, dry[(size_t) ch].begin());

    float* workChannels[maxChannels] { work[0].data(), work[1].data() };

    for (int s = 0; s < numSlots; ++s)
    {
        const auto slot = (size_t) s;
        const auto gainStart = slotGain[slot].getCurrentValue();
        // The fade has to advance for silent slots as well, so this comes before the test that
        // skips them.
        const auto gainEnd = slotGain[slot].skip (numSamples);

        // Both ends must be zero: a slot fading in starts at 0 and one fading out ends at 0, and
        // both still have to sound. The mix smoother of a skipped slot stands still.
        if (gainStart <= 0.0f && gainEnd <= 0.0f)
        {
            slotActive[slot] = false;
            continue;
        }

        if (! slotActive[slot])
            activateSlot (s);

        // driven keeps the saturated input for the dry side of the mix, while the module
        // overwrites work.
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            for (size_t n = 0; n < (size_t) numSamples; ++n)
                work[ch][n] = driven[ch][n] = drive (dry[ch][n], driveAt[n]);

        processSlotModule (s, workChannels, numChannels, numSamples);

        auto& cut = cutFilters[slot];
        cut.update (numSamples, false);

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            auto& toneLow = toneState[slot][ch];
            for (size_t n = 0; n < (size_t) numSamples; ++n)
            {
                const auto x = static_cast<float> (cut.process ((int) ch, work[ch][n]));
                // One-pole split: toneLow holds the lows and x - toneLow the rest, so two gains of
                // 1 give x back.
                toneLow += (x - toneLow) * toneCoefficient;
                work[ch][n] = toneLow * lowGainAt[n] + (x - toneLow) * highGainAt[n];
            }
        }

        auto& mix = slotMix[slot];
        for (size_t n = 0; n < (size_t) numSamples; ++n)
        {
            const auto m = mix.step();
            // One of the two gains is 1 at any mix, so power is at least 1 and can be divided by.
            // The scaling keeps the summed power constant: 0.707 each at m = 0.5, and 0.447 wet
            // with 0.894 dry at m = 0.25.
            auto wetGain = m <= 0.5 ? 2.0 * m : 1.0;
            auto dryGain = m <= 0.5 ? 1.0 : 2.0 * (1.0 - m);
            const auto power = std::sqrt (wetGain * wetGain + dryGain * dryGain);
            wetGain /= power;
            dryGain /= power;

            if (s == vibeSlot)
            {
                const auto boost = 1.0 + vibeMixBoost * std::sin (dspmath::pi * m);
                wetGain *= boost;
                dryGain *= boost;
            }

            // A straight ramp that reaches gainEnd on the last sample, where the next sub-block
            // takes over. Over 4 samples from 0 to 1 the gains are 0.25, 0.5, 0.75 and 1.
            const auto gain = gainStart + static_cast<double> (n + 1) * (static_cast<double> (gainEnd) - gainStart) / numSamples;

            if (numChannels == 2)
            {
                // Width acts on the wet signal alone: 0 folds it to mono and 1 leaves it
                // unchanged. Side and mid are both taken before either channel is overwritten.
                const auto side = (static_cast<double> (work[0][n]) - work[1][n]) * 0.5 * widthAt[n];
                const auto mid = (static_cast<double> (work[0][n]) + work[1][n]) * 0.5;
                work[0][n] = static_cast<float> (mid + side);
                work[1][n] = static_cast<float> (mid - side);
            }

            for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            {
                auto& out = channels[ch][n];
                // At gain 1 a lone slot replaces the dry signal completely. With dry 0.5, a mixed
                // signal of 0.8 and gain 0.25 the output is 0.5 + 0.3 * 0.25 = 0.575.
                out = static_cast<float> (out + (wetGain * work[ch][n] + dryGain * driven[ch][n] - dry[ch][n]) * gain);
            }
        }
    }
}
} // namespace reference
