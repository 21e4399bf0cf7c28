/*
 * Produces vibrato, chorus and flanging by reading a companded delay line at LFO-modulated
 * positions. configure stores the kind and sets smoother targets; process then, for each sample,
 * steps the smoothers and voice LFOs, writes input plus feedback to the line, sums the taps of the
 * sounding voices and advances the line once. Each stored sample is compressed, low-passed and
 * saturated on the way in, and low-passed and expanded on the way out. The channels share the
 * write position and the LFO ticks but keep their own envelopes and feedback memory. prepare must
 * come first, since it allocates the buffers.
 */
#include "ReferenceDsp.h"

#include <algorithm>
#include <cmath>

namespace reference
{
namespace
{
// A different seed per voice gives each LFO its own drift and random shape, so the voices do not
// wander in step.
constexpr std::array<uint32_t, ModulatedDelay::maxVoices> voiceSeeds { 5369127u, 5377046u, 5384965u, 5392884u };

// Level of the noise the line adds to what it stores.
constexpr double lineNoise = 0.00002;
// The line's soft saturation: tanh (drive x) / drive.
constexpr double lineDrive = 1.6;
// Keeps the compressor's gain finite in silence.
constexpr double compressorFloor = 0.0001;
// Expander gain restoring the level the compressor took away.
constexpr double expanderGain = 4.0;
// Largest modulation index of the pitch-scaled kinds, which keeps the delay well inside the line.
constexpr double maxPitchModulationIndex = 0.7;
constexpr double flangerModulationIndex = 0.85;
constexpr double flangerFeedbackScale = 0.92;
} // namespace

//==============================================================================
void BucketLine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // Room for 50 ms plus a margin for interpolation, 2408 samples at 48 kHz. The longest delays
    // stay below that with the LFO at -1: a 6 ms flanger at index 0.85 reaches 40 ms, and an 11.4
    // ms chorus voice at index 0.7 reaches 38 ms.
    length = static_cast<int> (std::ceil (0.05 * sampleRate)) + 8;
    for (auto& buffer : buffers)
        buffer.assign ((size_t) length, 0.0f);

    attackCoefficient = dspmath::onePoleCoefficient (0.01, sampleRate);
    releaseCoefficient = dspmath::onePoleCoefficient (0.08, sampleRate);
    envelopeCoefficient = dspmath::onePoleCoefficient (0.012, sampleRate);
    clear();
    // A starting cutoff, so the filters have coefficients before process sets them from the actual
    // delay.
    setCutoffFromDelay (0.005);
}

void BucketLine::clear()
{
    for (auto& buffer : buffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);

    writeIndex = 0;
    inputFilter.clear();
    for (auto& filter : voiceFilter)
        filter.clear();

    compressorEnvelope = {};
    expanderEnvelope = {};
}

void BucketLine::setCutoffFromDelay (double delaySeconds)
{
    // A 1024-stage line clocked for this delay, band-limited at a fifth of its clock rate.
    const auto clockCutoff = std::clamp (1024.0 / (2.0 * std::max (delaySeconds, 0.0003)) * 0.2, 3200.0, 9500.0);
    // A 5 ms delay works out at 20480 Hz and is held to 9500; the upper clamp applies below about
    // 10.8 ms. At low sample rates the 0.45 limit takes over and keeps the cutoff under Nyquist.
    const auto coefficients = BiquadCoefficients::lowPass (std::min (0.45 * sampleRate, clockCutoff), 0.707, sampleRate);

    inputFilter.coefficients = coefficients;
    for (auto& filter : voiceFilter)
        filter.coefficients = coefficients;
}

// Two stages: a peak follower with fast attack and slow release, then a smoother that takes the
// ripple out of the gain. Compressor and expander share these timings so that their gain changes
// mirror each other.
double BucketLine::followEnvelope (Envelope& envelope, double level) const noexcept
{
    envelope[0] += (level - envelope[0]) * (level > envelope[0] ? attackCoefficient : releaseCoefficient);
    envelope[1] += (envelope[0] - envelope[1]) * envelopeCoefficient;
    return envelope[1];
}

void BucketLine::write (int channel, float input)
{
    const auto v = static_cast<double> (input);
    const auto envelope = followEnvelope (compressorEnvelope[(size_t) channel], std::abs (v));
    // Halves the level range in dB. A steady level of 0.25 has a root of 0.5 and is stored at
    // about 0.25; reconstruct multiplies that by its own envelope to get 0.0625, and expanderGain
    // brings it back to 0.25. The floor limits the gain to 50.
    const auto compressed = v / std::sqrt (envelope + compressorFloor) * 0.5;
    const auto y = inputFilter.process (channel, compressed);
    const auto noise = dspmath::nextRandom (noiseState);
    // Noise joins after the saturation, with a fresh draw per channel, so left and right differ.
    // The saturated part stays within 0.625.
    buffers[(size_t) channel][(size_t) writeIndex] = static_cast<float> (std::tanh (lineDrive * y) / lineDrive + noise * lineNoise);
}

double BucketLine::tap (int channel, double delaySamples) const
{
    // At least one sample, because the interpolation also reads one sample newer than the tap and
    // must not pass the write position. The upper limit keeps the oldest point inside the buffer,
    // so a single wrap in the lambda is enough.
    const auto d = std::clamp (delaySamples, 1.0, static_cast<double> (length - 4));
    const auto whole = static_cast<int> (d);
    const auto fraction = d - whole;
    const auto& buffer = buffers[(size_t) channel];

    const auto at = [&] (int position) {
        if (position < 0)
            position += length;
        return static_cast<double> (buffer[(size_t) position]);
    };

    const auto newest = writeIndex - whole;
    // A delay of 100.25 reads the samples 99, 100, 101 and 102 back and lands a quarter of the way
    // from 100 to 101.
    return dspmath::hermite (at (newest + 1), at (newest), at (newest - 1), at (newest - 2), fraction);
}

double BucketLine::reconstruct (int voice, int channel, double tapped)
{
    const auto z = voiceFilter[(size_t) voice].process (channel, tapped);
    const auto envelope = followEnvelope (expanderEnvelope[(size_t) voice][(size_t) channel], std::abs (z));
    return envelope * z;
}

//==============================================================================
void ModulatedDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    line.prepare (sampleRate);

    for (size_t k = 0; k < voiceLfo.size(); ++k)
        voiceLfo[k].prepare (sampleRate, voiceSeeds[k]);

    feedbackSmoother.setTimeConstant (0.02, sampleRate);
    widthSmoother.setTimeConstant (0.02, sampleRate);
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        voiceDepth[k].setTimeConstant (0.02, sampleRate);
        voiceDelay[k].setTimeConstant (0.08, sampleRate);
        voiceGain[k].setTimeConstant (0.05, sampleRate);
    }

    reset();
}

void ModulatedDelay::reset()
{
    line.clear();
    for (size_t k = 0; k < voiceLfo.size(); ++k)
        voiceLfo[k].reset (voicePhaseOffsets[k]);

    feedbackMemory = {};
    feedbackSmoother.snapToTarget();
    widthSmoother.snapToTarget();
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        voiceDepth[k].snapToTarget();
        voiceDelay[k].snapToTarget();
        voiceGain[k].snapToTarget();
    }
}

void ModulatedDelay::configure (int newKind, double rateHz, double newDepth, double timeControl, double feedback,
                                double shape, double width, int voices)
{
    kind = std::clamp (newKind, static_cast<int> (vibratoKind), static_cast<int> (flangerKind));
    rate = std::clamp (rateHz, 0.01, 20.0);

    for (auto& lfo : voiceLfo)
        lfo.setParameters (rate, static_cast<float> (shape), 1.0f);

    depth = std::clamp (newDepth, 0.0, 1.0);
    // Leaving the flanger fades the feedback out over the smoother's time instead of cutting the
    // loop. The scale holds the loop factor to 0.92 at either sign.
    feedbackSmoother.setTarget (kind == flangerKind ? std::clamp (feedback, -1.0, 1.0) * flangerFeedbackScale : 0.0);
    widthSmoother.setTarget (std::clamp (width, 0.0, 1.0));

    const auto count = kind == chorusKind ? std::clamp (voices, 1, maxVoices) : 1;
    const auto t = std::clamp (timeControl, 0.0, 1.0);

    for (int k = 0; k < maxVoices; ++k)
    {
        const auto voice = (size_t) k;
        // Dividing by the root of the count keeps the summed power of uncorrelated voices even:
        // four voices get 0.5 each. Voices beyond the count fade to zero.
        voiceGain[voice].setTarget (k < count ? 1.0 / std::sqrt (static_cast<double> (count)) : 0.0);

        switch (kind)
        {
            // Chorus voices are spread at 6, 7.8, 9.6 and 11.4 ms. The flanger covers 0.3 to 6 ms
            // and vibrato 1.5 to 8 ms, both on exponential scales.
            case chorusKind:  voiceDelay[voice].setTarget ((1.0 + 0.3 * k) * 0.006); break;
            case flangerKind: voiceDelay[voice].setTarget (0.0003 * std::pow (20.0, t)); break;
            case vibratoKind:
            default:          voiceDelay[voice].setTarget (0.0015 * std::pow (16.0 / 3.0, t)); break;
        }
    }
}

void ModulatedDelay::syncToBeat (double beatPhase)
{
    // The nudge is spread over many samples, so the LFOs drift towards the beat without a jump and
    // keep their spacing. A new call replaces whatever correction is still pending.
    for (size_t k = 0; k < voiceLfo.size(); ++k)
        voiceLfo[k].nudgeToPhase (beatPhase + voicePhaseOffsets[k]);
}

void ModulatedDelay::updateVoiceDepthTargets()
{
    if (kind == flangerKind)
    {
        for (auto& voice : voiceDepth)
            voice.setTarget (depth * flangerModulationIndex);
        return;
    }

    // Scales the modulation index so a sine sweep deviates the pitch by this many cents at
    // full depth, whatever the rate and the delay.
    const auto cents = kind == vibratoKind ? 60.0 : 30.0;
    const auto pitchRatio = std::pow (2.0, cents * depth / 1200.0) - 1.0;

    for (size_t k = 0; k < voiceDepth.size(); ++k)
    {
        // Full-depth vibrato at 5 Hz and 4 ms gives 0.0353 / 0.1257, an index of about 0.28; at
        // 0.5 Hz the same sum gives 2.8 and the cap takes over. The delay's target is used, so the
        // result doesn't shift while the delay glides.
        const auto index = pitchRatio / (dspmath::twoPi * rate * std::max (0.0001, voiceDelay[k].target));
        voiceDepth[k].setTarget (std::min (maxPitchModulationIndex, index));
    }
}

void ModulatedDelay::process (float* const* channels, int numChannels, int numSamples)
{
    if (line.buffers[0].empty())
        return; // not prepared yet

    const auto channelCount = std::min (numChannels, 2);
    // Runs per block because the depth depends on the kind, rate and delay targets that configure
    // may have changed.
    updateVoiceDepthTargets();
    line.setCutoffFromDelay (voiceDelay[0].current);

    std::array<double, maxVoices> voiceModulationDepth {}, voiceDelaySeconds {}, voiceLevel {}, modLeft {}, modRight {};
    std::array<bool, maxVoices> silent {};

    for (int i = 0; i < numSamples; ++i)
    {
        const auto fb = feedbackSmoother.step();
        const auto width = widthSmoother.step();

        for (size_t k = 0; k < (size_t) maxVoices; ++k)
        {
            voiceModulationDepth[k] = voiceDepth[k].step();
            voiceDelaySeconds[k] = voiceDelay[k].step();
            voiceLevel[k] = voiceGain[k].step();

            // A faded-out voice neither runs its oscillator nor reads the line.
            silent[k] = voiceLevel[k] < 0.00001 && voiceGain[k].target <= 0.0;
            if (silent[k])
                continue;

            if (width > 0.001)
            {
                // At full width the right channel runs a quarter cycle ahead of the left. One tick
                // serves both channels, so the rate does not depend on the channel count.
                const auto [left, right] = voiceLfo[k].tick (0.25 * width);
                modLeft[k] = left;
                modRight[k] = right;
            }
            else
            {
                modLeft[k] = modRight[k] = voiceLfo[k].tick (0.0).first;
            }
        }

        for (int ch = 0; ch < channelCount; ++ch)
        {
            auto& sample = channels[ch][i];
            const auto v = sample + static_cast<float> (fb) * feedbackMemory[(size_t) ch];
            line.write (ch, v);

            double sum = 0;
            for (size_t k = 0; k < (size_t) maxVoices; ++k)
            {
                if (silent[k])
                    continue;

                const auto m = ch == 0 ? modLeft[k] : modRight[k];
                // Modulation divides the delay, as a varying clock rate would: 6 ms at index 0.85
                // swings between about 3.2 and 40 ms.
                const auto delaySamples = voiceDelaySeconds[k] / (1.0 + m * voiceModulationDepth[k]) * sampleRate;
                const auto tapped = line.tap (ch, delaySamples);
                sum += line.reconstruct ((int) k, ch, tapped) * expanderGain * voiceLevel[k];
            }

            // The tanh bounds what returns to the line on the next sample, so strong feedback
            // cannot grow without limit. The output takes the unbounded sum and replaces the dry
            // input.
            feedbackMemory[(size_t) ch] = static_cast<float> (std::tanh (sum));
            sample = static_cast<float> (sum);
        }

        // Only after both channels, since they write and read relative to the same position.
        line.advance();
    }
}
} // namespace reference
