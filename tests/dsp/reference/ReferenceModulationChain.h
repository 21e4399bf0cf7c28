/*
 * Sums up to six effect slots onto the signal in place, working from a copy of the input so that
 * the slots run in parallel, not in series. `process` cuts the audio into pieces of at most 32
 * samples; in a piece, a slot with some gain passes the driven input through its module, cut
 * filters, tone tilt and width, then adds its difference from the input, scaled by the slot gain.
 * `prepare` comes first, as it sets the sample rate behind the coefficients and leaves the slots
 * inactive. The setters move targets, which the smoothers, ramps and cut filters approach during
 * processing.
 */
#pragma once

#include "ReferenceFilterModule.h"
#include "ReferenceModulatedDelay.h"
#include "ReferenceRotaryModule.h"
#include "ReferenceVibeModule.h"

namespace reference
{
/** The low cut and the high cut of one slot: frequencies gliding in log frequency, each filter
    fading in and out over 20 ms so that its end setting turns it off without a click. */
struct CutFilterPair
{
    double sampleRate = 48000.0;
    // The targets hold the clamped request, the current values are what the filters are tuned to,
    // and the enables are blend weights from 0 (bypassed) to 1 (fully filtered).
    float lowTarget = 20.0f, highTarget = 20000.0f;
    float lowCurrent = 20.0f, highCurrent = 20000.0f;
    float lowEnable = 0, highEnable = 0;
    Biquad highPass, lowPass;

    // The thresholds lie 1 % inside the end settings of 20 Hz and 20000 Hz, so a setting at or
    // very near the end counts as off.
    static float lowWanted (float frequency) { return frequency > 20.2f ? 1.0f : 0.0f; }
    static float highWanted (float frequency) { return frequency < 19800.0f ? 1.0f : 0.0f; }

    // Leaves the filter coefficients alone. As `glide` then finds current equal to target and
    // reports no movement, callers must follow with `update (0, true)` or the old tuning stays.
    void takeTargets()
    {
        lowCurrent = lowTarget;
        highCurrent = highTarget;
        lowEnable = lowWanted (lowCurrent);
        highEnable = highWanted (highCurrent);
    }

    void setCutoffs (float lowHz, float highHz, bool snap)
    {
        lowTarget = std::clamp (lowHz, 20.0f, 2000.0f);
        highTarget = std::clamp (highHz, 1000.0f, 20000.0f);
        if (snap)
        {
            takeTargets();
            update (0, true);
        }
    }

    void reset()
    {
        highPass.clear();
        lowPass.clear();
        takeTargets();
    }

    /** An exponential glide in log frequency with a 30 ms time constant; true if it moved. */
    static bool glide (float& current, float target, double d)
    {
        // Returning false here lets `update` skip retuning a filter that has settled.
        if (current == target)
            return false;
        // In 32 samples at 48 kHz, 1 - d is about 0.022, so a glide from 20 to 2000 Hz first
        // multiplies by 100^0.022, reaching about 22.1 Hz.
        current = static_cast<float> (current * std::pow (static_cast<double> (target) / current, 1.0 - d));
        // The exponential would only creep toward its target. Landing on it exactly within 0.1 %
        // gives `fade` its arrival and ends the retuning; the landing step still returns true so
        // the final frequency is tuned.
        if (std::abs (std::log (static_cast<double> (current) / target)) < 0.001)
            current = target;
        return true;
    }

    /** A 20 ms linear fade toward `wanted`; a fade out waits until the frequency has arrived. */
    static void fade (float& enable, float wanted, double r, bool arrived)
    {
        if (wanted > enable)
            enable = static_cast<float> (std::min (enable + r, static_cast<double> (wanted)));
        else if (wanted < enable && arrived)
            enable = static_cast<float> (std::max (enable - r, static_cast<double> (wanted)));
    }

    void update (int numSamples, bool force)
    {
        const auto d = std::exp (-numSamples / (0.03 * sampleRate));
        const auto lowMoved = glide (lowCurrent, lowTarget, d);
        const auto highMoved = glide (highCurrent, highTarget, d);

        const auto r = numSamples / (0.02 * sampleRate);
        // For 32 samples at 48 kHz, r is 1/30. Turning the low cut off from 500 Hz first glides
        // down to 20 Hz at full weight, then fades, while turning it on fades in during the glide.
        fade (lowEnable, lowWanted (lowTarget), r, lowCurrent == lowTarget);
        fade (highEnable, highWanted (highTarget), r, highCurrent == highTarget);

        if (lowMoved || force)
            highPass.tuneHighPass (lowCurrent, 0.7071068, sampleRate);
        // Keeps the cutoff below half the sample rate: at 44100 Hz a setting of 20000 Hz is tuned
        // at 19845 Hz.
        if (highMoved || force)
            lowPass.tuneLowPass (std::min (0.45 * sampleRate, static_cast<double> (highCurrent)), 0.7071068, sampleRate);
    }
};

/** The effect chain: six mode slots on the same input, each with the shared drive, its module,
    the cut filters, a tone tilt around 1200 Hz, the stereo width and a constant-power mix, faded
    in and out over 30 ms by its own gain. */
struct ModulationChain
{
    // Must agree with the case that runs `vibe` in `resetModule` and `processModule`.
    static constexpr int vibeSlot = 0;

    VibeModule vibe;
    ModulatedDelay vibrato, chorus, flanger;
    RotaryModule rotary;
    FilterModule filter;

    double sampleRate = 48000.0;
    LinearRamp slotGain[6];
    bool slotActive[6] {};
    OnePoleSmoother slotMix[6];
    OnePoleSmoother driveAmount, stereoWidth, toneTilt;
    CutFilterPair cutFilters[6];
    float toneState[6][2] {};

    void prepare (double fs)
    {
        sampleRate = fs;
        vibe.prepare (fs);
        vibrato.prepare (fs);
        chorus.prepare (fs);
        flanger.prepare (fs);
        rotary.prepare (fs);
        filter.prepare (fs);

        for (auto& gain : slotGain)
            gain.setLength (static_cast<int> (std::floor (0.03 * fs)));
        for (auto& mix : slotMix)
            mix.setTime (0.02, fs);
        for (auto* smoother : { &driveAmount, &stereoWidth, &toneTilt })
            smoother->setTime (0.02, fs);
        for (auto& cut : cutFilters)
        {
            cut.sampleRate = fs;
            cut.reset();
            cut.update (0, true);
        }
        for (int s = 0; s < 6; ++s)
        {
            toneState[s][0] = toneState[s][1] = 0;
            slotActive[s] = false;
        }
    }

    void setSlotGainTarget (int slot, float target, bool snap)
    {
        if (snap)
            slotGain[slot].jumpTo (target);
        else
            slotGain[slot].aimAt (target);
    }

    void setSlotMixTarget (int slot, double target, bool snap) { slotMix[slot].aimAt (target, snap); }
    void setDriveTarget (double target, bool snap) { driveAmount.aimAt (target, snap); }
    void setWidthTarget (double target, bool snap) { stereoWidth.aimAt (target, snap); }
    void setToneTiltTarget (double target, bool snap) { toneTilt.aimAt (target, snap); }

    // Pairs of inactive slots just store the targets unless `snap` is set; they adopt them when
    // the slot comes on.
    void setCutoffs (float lowHz, float highHz, bool snap)
    {
        for (auto& cut : cutFilters)
            cut.setCutoffs (lowHz, highHz, snap);
    }

    void resetModule (int slot)
    {
        switch (slot)
        {
            case 0: vibe.reset(); break;
            case 1: vibrato.reset(); break;
            case 2: chorus.reset(); break;
            case 3: flanger.reset(); break;
            case 4: rotary.reset(); break;
            default: filter.reset(); break;
        }
    }

    void processModule (int slot, float* const* channels, int numChannels, int numSamples)
    {
        switch (slot)
        {
            case 0: vibe.process (channels, numChannels, numSamples); break;
            case 1: vibrato.process (channels, numChannels, numSamples); break;
            case 2: chorus.process (channels, numChannels, numSamples); break;
            case 3: flanger.process (channels, numChannels, numSamples); break;
            case 4: rotary.process (channels, numChannels, numSamples); break;
            default: filter.process (channels, numChannels, numSamples); break;
        }
    }

    /** Asymmetric soft saturation in single precision; dividing by w keeps the small-signal gain near 1. */
    static float driveSample (float x, float u)
    {
        // Written as a negated comparison so that a NaN amount also passes the input through.
        if (! (u > 0.001f))
            return x;
        // At u = 1, w is 8 and the output stays between about -0.135 and 0.115. Subtracting tanh
        // (0.08 u) cancels the bias, so silence gives silence.
        const auto w = 7.0f * u * u + 1.0f;
        return (std::tanh (w * x + 0.08f * u) - std::tanh (0.08f * u)) / w;
    }

    // Needs at least one channel; channels beyond the second are left untouched. The limit of 32
    // matches the stack arrays in `processSubBlock`.
    void process (float* const* channels, int numChannels, int numSamples)
    {
        for (int start = 0; start < numSamples; start += 32)
        {
            float* part[2] { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
            processSubBlock (part, std::min (numChannels, 2), std::min (32, numSamples - start));
        }
    }

    void processSubBlock (float* const* channels, int C, int N)
    {
        // The shared controls step once per sub-block, whichever slots run.
        float drive[32], width[32], loGain[32], hiGain[32];
        for (int n = 0; n < N; ++n)
        {
            drive[n] = static_cast<float> (driveAmount.step());
            width[n] = static_cast<float> (stereoWidth.step());
            const auto tone = toneTilt.step();
            // A tone of 1 gives the lows 0.56 and the highs 1.78, about 5 dB down and up; at 0
            // both gains are 1 and the split adds back to its input.
            loGain[n] = static_cast<float> (std::pow (10.0, -0.25 * tone));
            hiGain[n] = static_cast<float> (std::pow (10.0, 0.25 * tone));
        }
        const auto a = static_cast<float> (1.0 - std::exp (-2.0 * pi * 1200.0 / sampleRate));

        float dry[2][32], work[2][32], driven[2][32];
        // The slots add into `channels` as they go, so later ones must read the input from this
        // copy.
        for (int ch = 0; ch < C; ++ch)
            std::copy (channels[ch], channels[ch] + N, dry[ch]);
        float* workChannels[2] { work[0], work[1] };

        for (int s = 0; s < 6; ++s)
        {
            // Read before `advance` moves it. Testing both ends keeps a slot running through the
            // sub-block where it fades to zero; the next one marks it inactive. While skipped, its
            // mix smoother stands still.
            const auto start = slotGain[s].current;
            const auto end = slotGain[s].advance (N);
            if (start <= 0.0f && end <= 0.0f)
            {
                slotActive[s] = false;
                continue;
            }

            // A slot coming on starts from silence, its cut filters at their present targets.
            if (! slotActive[s])
            {
                resetModule (s);
                cutFilters[s].reset();
                cutFilters[s].update (0, true);
                toneState[s][0] = toneState[s][1] = 0;
                slotActive[s] = true;
            }

            // The module overwrites `work`, while `driven` keeps its input for the dry side of the
            // mix, which therefore carries the drive too.
            for (int ch = 0; ch < C; ++ch)
                for (int n = 0; n < N; ++n)
                    work[ch][n] = driven[ch][n] = driveSample (dry[ch][n], drive[n]);

            processModule (s, workChannels, C, N);

            auto& cut = cutFilters[s];
            cut.update (N, false);
            for (int ch = 0; ch < C; ++ch)
            {
                for (int n = 0; n < N; ++n)
                {
                    double x = work[ch][n];
                    // Both filters run even at zero weight, so their states follow the signal and
                    // a later fade in does not start from stale history.
                    const auto high = cut.highPass.process (ch, x);
                    if (cut.lowEnable > 0.0f)
                        x = x + (high - x) * cut.lowEnable;
                    const auto low = cut.lowPass.process (ch, x);
                    if (cut.highEnable > 0.0f)
                        x = x + (low - x) * cut.highEnable;

                    const auto filtered = static_cast<float> (x);
                    auto& state = toneState[s][ch];
                    const auto lp = state + (filtered - state) * a;
                    state = lp;
                    work[ch][n] = lp * loGain[n] + (filtered - lp) * hiGain[n];
                }
            }

            for (int n = 0; n < N; ++n)
            {
                // Constant power: at a mix of 0.5 wet and dry each weigh 1/sqrt 2.
                const auto m = slotMix[s].step();
                // One of the two gains is 1 at any mix from 0 to 1, so `power` is at least 1 and
                // the division is defined. A mix of 0.25 gives 0.5 and 1, scaled to about 0.447
                // and 0.894.
                auto wetGain = m <= 0.5 ? 2.0 * m : 1.0;
                auto dryGain = m <= 0.5 ? 1.0 : 2.0 * (1.0 - m);
                const auto power = std::sqrt (wetGain * wetGain + dryGain * dryGain);
                wetGain /= power;
                dryGain /= power;

                // The Vibe slot is boosted by up to 1.4 at the middle of its mix.
                if (s == vibeSlot)
                {
                    wetGain *= 1.0 + 0.4 * std::sin (pi * m);
                    dryGain *= 1.0 + 0.4 * std::sin (pi * m);
                }

                // Using n + 1 makes the last sample land on `end`, where the next sub-block
                // starts. From 0 to 0.5 over 32 samples, the first gain is about 0.0156.
                const auto g = start + (n + 1) * (static_cast<double> (end) - start) / N;

                if (C == 2)
                {
                    // Width 0 makes the wet signal mono, 1 leaves it unchanged and 2 doubles the
                    // side. The dry side of the mix keeps its own width.
                    const auto side = (static_cast<double> (work[0][n]) - work[1][n]) * 0.5 * width[n];
                    const auto mid = (static_cast<double> (work[0][n]) + work[1][n]) * 0.5;
                    work[0][n] = static_cast<float> (mid + side);
                    work[1][n] = static_cast<float> (mid - side);
                }

                // Adding the difference from the input makes gain 0 leave the signal alone and
                // gain 1 replace the input with the slot's mix. With input 0.5, slot mix 0.8 and
                // gain 0.5, the output is 0.65. Two slots whose gains sum to 1 crossfade.
                for (int ch = 0; ch < C; ++ch)
                    channels[ch][n] = static_cast<float> (channels[ch][n] + (wetGain * work[ch][n] + dryGain * driven[ch][n] - dry[ch][n]) * g);
            }
        }
    }
};
} // namespace reference
