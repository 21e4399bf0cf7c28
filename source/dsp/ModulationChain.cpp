/*
 * Runs the modulation slots in parallel on one dry input and adds each slot's difference from that
 * input to the output, scaled by the slot's fade gain. `processBaseline` cuts a block into
 * sub-blocks. For each, `processSubBlock` first works out the slots' gains and the shared drive,
 * width and tone values per sample. Each sounding slot then goes through drive, its module, the
 * cut filters with the tone tilt, and `mixIntoOutput`. `prepare` has to come before processing,
 * since it sets fade lengths, smoothing times and filter rates. `slotActive` records which slots
 * hold current state; a slot without it is cleared by `activateSlot` before it runs.
 */
#include "dsp/ModulationChain.h"

#include "dsp/Double4.h"
#include "dsp/DspMath.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double smootherTime = 0.02;
// Seconds a slot takes to fade; `prepare` turns it into whole samples, 1440 at 48 kHz.
constexpr double slotFadeTime = 0.03;
constexpr double toneCrossoverHz = 1200.0;
// Largest boost of the Vibe slot at the middle of its mix, where the swirl is strongest.
constexpr double vibeMixBoost = 0.4;

/** Asymmetric soft saturator shared by all slots; dividing by the drive gain keeps the
    small-signal gain close to 1. */
float drive (float x, float amount)
{
    // `processSubBlock` tests against the same threshold to decide whether it needs a driven copy
    // at all, so the two have to change together.
    if (amount <= 0.001f)
        return x;

    // An amount of 0.5 gives a gain of 2.75 and a bias of 0.04.
    const auto gain = 7.0f * amount * amount + 1.0f;
    const auto bias = 0.08f * amount;
    // The bias makes the curve asymmetric; subtracting its own tanh keeps zero input at exactly
    // zero output, so drive adds no offset to silence.
    return (std::tanh (gain * x + bias) - std::tanh (bias)) / gain;
}

/** Mixes the samples from `n` on of a stereo slot whose mix rests into the output, as many at a
    time as `Lanes` has lanes, each lane with the arithmetic of the per-sample loop of
    `ModulationChain::mixIntoOutput`; `steps` holds 1, 2, ... in its lanes. Returns where it stopped. */
template <typename Lanes, typename SubBlock>
THORNWADE_INLINE size_t mixRestingLanes (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                         const float* widthAt, size_t n, size_t numSamples, double wetGain, double dryGain,
                                         double gainStart, double gainChange, const Lanes& steps)
{
    constexpr auto width = sizeof (Lanes) / sizeof (double);
    const Lanes wet (wetGain), dryPart (dryGain), half (0.5), start (gainStart), change (gainChange), count (static_cast<double> (numSamples));

    // Stops as soon as fewer samples than lanes are left; the caller finishes those from the
    // returned index.
    for (; n + width <= numSamples; n += width)
    {
        // Sample n uses the ramp at n + 1, so the last sample lands on the end gain and the next
        // sub-block carries on from there. A fade from 0 to 1 over 32 samples starts at 1/32 and
        // ends at 1.
        const auto gain = gainChange == 0.0 ? start : start + (Lanes (static_cast<double> (n)) + steps) * change / count;
        const auto left = Lanes::fromFloats (&work[0][n]);
        const auto right = Lanes::fromFloats (&work[1][n]);
        const auto side = (left - right) * half * Lanes::fromFloats (&widthAt[n]);
        const auto mid = (left + right) * half;

        // The widened samples pass through float because the per-sample loop stores them in the
        // float work buffer before mixing; staying in double would round differently from that
        // loop.
        float wideLeft[width], wideRight[width];
        (mid + side).toFloats (wideLeft);
        (mid - side).toFloats (wideRight);

        const auto outLeft = Lanes::fromFloats (&channels[0][n])
                           + (wet * Lanes::fromFloats (wideLeft) + dryPart * Lanes::fromFloats (&driven[0][n]) - Lanes::fromFloats (&dry[0][n]))
                                 * gain;
        const auto outRight = Lanes::fromFloats (&channels[1][n])
                            + (wet * Lanes::fromFloats (wideRight) + dryPart * Lanes::fromFloats (&driven[1][n]) - Lanes::fromFloats (&dry[1][n]))
                                  * gain;
        outLeft.toFloats (&channels[0][n]);
        outRight.toFloats (&channels[1][n]);
    }
    return n;
}

/** The tone tilt of one sample of a channel: the band below the crossover with its gain, the rest
    with its own. (Or of both channels in the lanes of a float vector, each lane with the same
    arithmetic.) */
template <typename Value>
THORNWADE_INLINE Value tilt (Value x, Value& lowBand, Value coefficient, Value lowGain, Value highGain)
{
    // The low band moves first and the split uses its new value. The two parts always add up to
    // the input, so equal gains of 1 leave the sound as it was apart from rounding.
    lowBand += (x - lowBand) * coefficient;
    return lowBand * lowGain + (x - lowBand) * highGain;
}
} // namespace

// Has to run again whenever the sample rate changes, because the fade length, the smoothing
// coefficients, the cut filters and the tone crossover all depend on it.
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
    // With no slot marked active, the first sub-block in which a slot sounds goes through
    // `activateSlot`.
    slotActive.fill (false);
    toneCoefficient = static_cast<float> (dspmath::onePoleLowPassCoefficient (toneCrossoverHz, newSampleRate));
}

// With `snap` the gain jumps to the target at once; otherwise it ramps there over the length set
// in `prepare`, moved on by `processSubBlock`.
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
    // The target has to be set before the snap, which would otherwise jump to the previous one.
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
    for (auto& cut : cutFilters)
        cut.setCutoffs (lowHz, highHz, snap);
}

// The modules not reset by name here are reset by `activateSlot`, since clearing the flags sends
// each slot through it before it next runs.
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

// Clears what a slot still holds from the last time it sounded, so that old delay or filter
// content is not heard when it fades back in. `processSubBlock` calls it just before the slot's
// first run; the flag set at the end keeps it from clearing the state again while the slot goes on
// sounding.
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

// Hands the work buffers to the slot's module, which overwrites them in place; a slot number
// without a module leaves them as they are.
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
    // Channels beyond `maxChannels` are left untouched.
    const auto channelCount = std::min (numChannels, maxChannels);
    if (channelCount <= 0)
        return;

    // Each pass takes at most `maxBlockSize` samples and the last one whatever remains. Slot gains
    // and cut filters are updated once per pass, so the sub-block is also the step at which they
    // move.
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        float* subBlock[maxChannels] {};
        for (int ch = 0; ch < channelCount; ++ch)
            subBlock[ch] = channels[ch] + start;

        processSubBlock (subBlock, channelCount, std::min (maxBlockSize, numSamples - start));
    }
}

bool ModulationChain::isSilent() const noexcept
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (slotSounds (slot))
            return false;

    return true;
}

// Stands in for the processing while no slot sounds: the audio passes unchanged, but the shared
// drive, width and tilt keep gliding, so a slot that fades in later finds them where they would
// have been. Each loop ends early once its smoother rests. The slots' own mixes are not moved
// here; they step only while their slot is being mixed.
void ModulationChain::skipSilence (int numSamples)
{
    slotActive.fill (false);
    for (auto* smoother : { &driveAmount, &stereoWidth, &toneTilt })
        for (int n = 0; n < numSamples && ! smoother->isResting(); ++n)
            smoother->step();
}

// Equal-power crossfade with full dry up to the middle and full wet from there on. For a mix
// within 0 to 1 one of the two gains is 1 before scaling, so the divisor is at least 1. A mix of
// 0.25 gives 0.5 and 1, scaled to about 0.447 and 0.894; 0.5 gives about 0.707 each. The result is
// stored with the mix it belongs to.
ModulationChain::MixGains ModulationChain::computeMixGains (int slot, double mix)
{
    auto wetGain = mix <= 0.5 ? 2.0 * mix : 1.0;
    auto dryGain = mix <= 0.5 ? 1.0 : 2.0 * (1.0 - mix);
    const auto power = std::sqrt (wetGain * wetGain + dryGain * dryGain);
    wetGain /= power;
    dryGain /= power;

    if (slot == vibeSlot)
    {
        // The boost is nothing at either end of the mix and greatest at 0.5, where it is 1.4 and
        // lifts both gains from about 0.707 to 0.99.
        const auto boost = 1.0 + vibeMixBoost * std::sin (dspmath::pi * mix);
        wetGain *= boost;
        dryGain *= boost;
    }

    return mixGains[(size_t) slot] = { mix, wetGain, dryGain };
}

// Filters the slot's work buffer in place, first the cuts and then the tone tilt, and carries the
// state in `cutFilters` and `toneState` on to the next sub-block. The gain arrays need one value
// per sample.
void ModulationChain::filterAndTone (int slot, SubBlock& work, int numChannels, int numSamples, const float* lowGainAt,
                                     const float* highGainAt)
{
    auto& cut = cutFilters[(size_t) slot];
    auto& tone = toneState[(size_t) slot];

    if (numChannels == 1)
    {
        for (size_t n = 0; n < (size_t) numSamples; ++n)
        {
            const auto x = static_cast<float> (cut.process (0, work[0][n]));
            work[0][n] = tilt (x, tone[0], toneCoefficient, lowGainAt[n], highGainAt[n]);
        }
        return;
    }

#if THORNWADE_FUSED_PATH_BUILT
    // The fused loop feeds both filters the same input, which matches the serial order below only
    // while the low cut leaves the signal unchanged. With any low cut blended in, the high cut
    // needs the low cut's output, so the serial loop has to run.
    if (cut.lowEnable <= 0.0f && instructionset::fusedPathChosen())
    {
        cutsAndToneFused (cut, tone, toneCoefficient, work, numSamples, lowGainAt, highGainAt);
        return;
    }
#endif

    // Both channels at once through the low cut and the high cut, then the tone tilt per channel.
    const Double2 highB0 (cut.highPass.coefficients.b0), highA1 (cut.highPass.coefficients.a1), highA2 (cut.highPass.coefficients.a2);
    const Double2 lowB0 (cut.lowPass.coefficients.b0), lowA1 (cut.lowPass.coefficients.a1), lowA2 (cut.lowPass.coefficients.a2);
    // The filter states are worked on as local copies; without the `storeTo` calls after the loop
    // the next sub-block would start from stale state and click.
    StereoPassSection<true> highPassState (cut.highPass);
    StereoPassSection<false> lowPassState (cut.lowPass);
    const auto lowEnable = static_cast<double> (cut.lowEnable);
    const auto highEnable = static_cast<double> (cut.highEnable);
    const Double2 lowAmount (lowEnable), highAmount (highEnable);
    auto toneLeft = tone[0], toneRight = tone[1];

    for (size_t n = 0; n < (size_t) numSamples; ++n)
    {
        auto x = Double2 (static_cast<double> (work[0][n]), static_cast<double> (work[1][n]));

        // Both filters run even when their cut is off, so their states follow the signal and a cut
        // that is switched on blends in from a filter already settled.
        const auto high = highPassState.process (highB0, highA1, highA2, x);
        // The enable value is a blend amount: 0 keeps the input, 1 takes the filtered signal, and
        // 0.25 moves a quarter of the way towards it.
        if (lowEnable > 0.0)
            x += (high - x) * lowAmount;

        const auto low = lowPassState.process (lowB0, lowA1, lowA2, x);
        if (highEnable > 0.0)
            x += (low - x) * highAmount;

        work[0][n] = tilt (static_cast<float> (x.left()), toneLeft, toneCoefficient, lowGainAt[n], highGainAt[n]);
        work[1][n] = tilt (static_cast<float> (x.right()), toneRight, toneCoefficient, lowGainAt[n], highGainAt[n]);
    }

    highPassState.storeTo (cut.highPass);
    lowPassState.storeTo (cut.lowPass);
    tone[0] = toneLeft;
    tone[1] = toneRight;
}

#if THORNWADE_FUSED_PATH_BUILT
void ModulationChain::cutsAndToneFused (CutFilterPair& cut, std::array<float, maxChannels>& tone, float toneCoefficient, SubBlock& work,
                                        int numSamples, const float* lowGainAt, const float* highGainAt)
{
    // Lanes: the low cut's high-pass of both channels, then the high cut's low-pass. Their
    // numerators are b0 (1, -2, 1) and b0 (1, 2, 1): b1 x is twice b0 x, with the high-pass's
    // sign turned over.
    const auto& highPass = cut.highPass;
    const auto& lowPass = cut.lowPass;
    // Puts the high-pass's value in the two low lanes and the low-pass's in the two high lanes,
    // the layout that the states and the read-back below rely on.
    const auto both = [] (double ofHighPass, double ofLowPass) { return Double4 (Double2 (ofHighPass), Double2 (ofLowPass)); };
    const auto b0 = both (highPass.coefficients.b0, lowPass.coefficients.b0);
    const auto a1 = both (highPass.coefficients.a1, lowPass.coefficients.a1);
    const auto a2 = both (highPass.coefficients.a2, lowPass.coefficients.a2);
    const auto numeratorSigns = both (-1.0, 1.0);
    Double4 s1 (Double2 (highPass.state[0].s1, highPass.state[1].s1), Double2 (lowPass.state[0].s1, lowPass.state[1].s1));
    Double4 s2 (Double2 (highPass.state[0].s2, highPass.state[1].s2), Double2 (lowPass.state[0].s2, lowPass.state[1].s2));
    const auto highEnable = static_cast<double> (cut.highEnable);
    const Double2 highAmount (highEnable);
    // The tone tilt of both channels in the two low lanes of a float vector.
    auto lowBands = _mm_setr_ps (tone[0], tone[1], 0.0f, 0.0f);
    const auto coefficient = _mm_set1_ps (toneCoefficient);

    for (size_t n = 0; n < (size_t) numSamples; ++n)
    {
        auto x = Double2 (static_cast<double> (work[0][n]), static_cast<double> (work[1][n]));
        const Double4 input (x, x);
        const auto b0x = b0 * input;
        const auto y = b0x + s1;
        // Transposed direct form II. `s1` has to be updated before `s2`, because it takes in the
        // value `s2` had after the previous sample. The last numerator coefficient equals b0, so
        // `b0x` serves there as well.
        s1 = flipSigns (b0x + b0x, numeratorSigns) - a1 * y + s2;
        s2 = b0x - a2 * y;

        // Only the low-pass lanes reach the output. The high-pass lanes are computed just to keep
        // that filter's state up to date for when the low cut comes in.
        if (highEnable > 0.0)
            x += (y.high() - x) * highAmount;

        // The conversion leaves left and right in the two low lanes and zero in the others, so one
        // `tilt` call does both channels.
        const auto out = tilt (_mm_cvtpd_ps (x.v), lowBands, coefficient, _mm_set1_ps (lowGainAt[n]), _mm_set1_ps (highGainAt[n]));
        _mm_store_ss (&work[0][n], out);
        _mm_store_ss (&work[1][n], _mm_shuffle_ps (out, out, 1));
    }

    // The lanes go back to the filters and channels they were loaded from, so the next sub-block
    // can take either path.
    auto& highState = cut.highPass.state;
    auto& lowState = cut.lowPass.state;
    highState[0] = { s1.low().left(), s2.low().left() };
    highState[1] = { s1.low().right(), s2.low().right() };
    lowState[0] = { s1.high().left(), s2.high().left() };
    lowState[1] = { s1.high().right(), s2.high().right() };
    tone[0] = _mm_cvtss_f32 (lowBands);
    tone[1] = _mm_cvtss_f32 (_mm_shuffle_ps (lowBands, lowBands, 1));
}

size_t ModulationChain::mixRestingFused (float* const* channels, const SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                         size_t numSamples, double wetGain, double dryGain, double gainStart, double gainChange,
                                         const float* widthAt)
{
    // Starts at sample 0 and leaves up to three samples over. Of 31 samples it does 28, the
    // two-lane pass in `mixIntoOutput` does two more and the per-sample loop the last.
    return mixRestingLanes (channels, work, driven, dry, widthAt, 0, numSamples, wetGain, dryGain, gainStart, gainChange,
                            Double4 (Double2 (1.0, 2.0), Double2 (3.0, 4.0)));
}
#endif

// Adds one slot to the output. A stereo slot whose mix rests goes through the lane loops first;
// mono and a moving mix are done wholly by the per-sample loop. `driven` is the slot's input after
// drive, or the dry input itself when there is no drive.
void ModulationChain::mixIntoOutput (int slot, float* const* channels, SubBlock& work, const SubBlock& driven, const SubBlock& dry,
                                     int numChannels, int numSamples, float gainStart, float gainEnd, const float* widthAt)
{
    auto& mix = slotMix[(size_t) slot];
    const auto gainChange = static_cast<double> (gainEnd) - gainStart;

    // A mix at rest (its next step would not move it) keeps its gains for the whole sub-block.
    const auto mixResting = mix.current + (mix.target - mix.current) * mix.coefficient == mix.current;
    auto gains = mixGainsOf (slot, mix.current);
    size_t n = 0;

    if (mixResting && numChannels == 2)
    {
#if THORNWADE_FUSED_PATH_BUILT
        if (instructionset::fusedPathChosen())
            n = mixRestingFused (channels, work, driven, dry, (size_t) numSamples, gains.wet, gains.dry, gainStart, gainChange, widthAt);
#endif
        // What the four-lane loop left, or all of it on the baseline, two samples at a time.
        n = mixRestingLanes (channels, work, driven, dry, widthAt, n, (size_t) numSamples, gains.wet, gains.dry, gainStart, gainChange,
                             Double2 (1.0, 2.0));
    }

    for (; n < (size_t) numSamples; ++n)
    {
        if (! mixResting)
            gains = mixGainsOf (slot, mix.step());

        // A steady gain adds nothing to the start value, so it needs no arithmetic.
        const auto gain = gainChange == 0.0 ? static_cast<double> (gainStart)
                                            : gainStart + static_cast<double> (n + 1) * gainChange / numSamples;

        if (numChannels == 2)
        {
            // Width scales the difference between the channels: 0 makes the slot mono, 1 leaves it
            // as it was. The mid has to be taken before either channel is overwritten.
            const auto side = (static_cast<double> (work[0][n]) - work[1][n]) * 0.5 * widthAt[n];
            const auto mid = (static_cast<double> (work[0][n]) + work[1][n]) * 0.5;
            work[0][n] = static_cast<float> (mid + side);
            work[1][n] = static_cast<float> (mid - side);
        }

        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            auto& out = channels[ch][n];
            // The output begins as the dry signal, so adding the difference from dry turns it into
            // the slot's mix at gain 1 and leaves it alone at gain 0. The difference is taken from
            // the saved dry copy because `out` may already hold other slots' contributions.
            out = static_cast<float> (out + (gains.wet * work[ch][n] + gains.dry * driven[ch][n] - dry[ch][n]) * gain);
        }
    }
}

void ModulationChain::updateToneGains (double tone)
{
    // The powers are costly and this runs per sample while controls glide, so they are recomputed
    // only when the tilt changes.
    if (tone == gainsTilt)
        return;

    gainsTilt = tone;
    // The two gains are reciprocal: a tilt of 1 gives about 0.56 below the crossover and 1.78
    // above it, which is 5 dB down and 5 dB up; 0 gives 1 for both.
    lowBandGain = static_cast<float> (std::pow (10.0, -0.25 * tone));
    highBandGain = static_cast<float> (std::pow (10.0, 0.25 * tone));
}

void ModulationChain::processSubBlock (float* const* channels, int numChannels, int numSamples)
{
    // The slots' gains first: when none of them sounds, the shared controls only need stepping.
    std::array<float, numSlots> gainStart {}, gainEnd {};
    auto anySlotSounds = false;
    for (size_t slot = 0; slot < (size_t) numSlots; ++slot)
    {
        // The start gain has to be read before `skip`, which moves the ramp on to the end of the
        // sub-block.
        gainStart[slot] = slotGain[slot].getCurrentValue();
        // A gain at its target stays there.
        gainEnd[slot] = slotGain[slot].isSmoothing() ? slotGain[slot].skip (numSamples) : gainStart[slot];
        // Both ends count, so a slot is still processed in the sub-block where it fades in from
        // zero or out to zero.
        anySlotSounds = anySlotSounds || gainStart[slot] > 0.0f || gainEnd[slot] > 0.0f;
    }

    if (! anySlotSounds)
    {
        skipSilence (numSamples);
        return;
    }

    auto& driveAt = controlsAt.drive;
    auto& widthAt = controlsAt.width;
    auto& lowGainAt = controlsAt.lowGain;
    auto& highGainAt = controlsAt.highGain;
    auto driving = false;

    if (driveAmount.isResting() && stereoWidth.isResting() && toneTilt.isResting())
    {
        const auto driveValue = static_cast<float> (driveAmount.current);
        const auto widthValue = static_cast<float> (stereoWidth.current);
        driving = driveValue > 0.001f;
        updateToneGains (toneTilt.current);
        // While the controls rest, the arrays filled by an earlier sub-block are reused. Comparing
        // the first element is enough because `held` means that all elements are equal. The fill
        // covers the whole array rather than `numSamples`, so a longer sub-block later can reuse
        // it too.
        if (! (controlsAt.held && driveAt[0] == driveValue && widthAt[0] == widthValue && lowGainAt[0] == lowBandGain
               && highGainAt[0] == highBandGain))
        {
            driveAt.fill (driveValue);
            widthAt.fill (widthValue);
            lowGainAt.fill (lowBandGain);
            highGainAt.fill (highBandGain);
            controlsAt.held = true;
        }
    }
    else
    {
        // The arrays are about to hold a glide; a flag left standing could let a later sub-block
        // match on the first element alone and reuse differing values.
        controlsAt.held = false;
        for (size_t n = 0; n < (size_t) numSamples; ++n)
        {
            driveAt[n] = static_cast<float> (driveAmount.step());
            // One sample above the threshold makes the whole sub-block use the driven copy;
            // `drive` returns the samples below it unchanged.
            driving = driving || driveAt[n] > 0.001f;
            widthAt[n] = static_cast<float> (stereoWidth.step());
            updateToneGains (toneTilt.step());
            lowGainAt[n] = lowBandGain;
            highGainAt[n] = highBandGain;
        }
    }

    // The dry copy has to be taken before the slot loop, since `mixIntoOutput` writes to
    // `channels`. Every slot thus hears the same input whatever the slots before it added.
    SubBlock dry, work, driven;
    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (channels[ch], channels[ch] + numSamples, dry[(size_t) ch].begin());

    float* workChannels[maxChannels] { work[0].data(), work[1].data() };

    for (int s = 0; s < numSlots; ++s)
    {
        const auto slot = (size_t) s;

        if (gainStart[slot] <= 0.0f && gainEnd[slot] <= 0.0f)
        {
            // A slot that is silent throughout loses its active flag, so its module is not run and
            // it starts from cleared state when it next sounds.
            slotActive[slot] = false;
            continue;
        }

        if (! slotActive[slot])
            activateSlot (s);

        // Without drive the driven input is the input itself.
        const auto& slotInput = driving ? driven : dry;
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            if (driving)
                for (size_t n = 0; n < (size_t) numSamples; ++n)
                    driven[ch][n] = drive (dry[ch][n], driveAt[n]);

            // The module works in place, so it gets its own copy; the slot's input is needed again
            // for the dry part of the mix.
            std::copy_n (slotInput[ch].begin(), numSamples, work[ch].begin());
        }

        processSlotModule (s, workChannels, numChannels, numSamples);

        // The cut filters are updated before `filterAndTone`, whose stereo loops read the
        // coefficients and enable amounts once for the whole sub-block.
        cutFilters[slot].update (numSamples, false);
        filterAndTone (s, work, numChannels, numSamples, lowGainAt.data(), highGainAt.data());

        mixIntoOutput (s, channels, work, slotInput, dry, numChannels, numSamples, gainStart[slot], gainEnd[slot], widthAt.data());
    }
}
