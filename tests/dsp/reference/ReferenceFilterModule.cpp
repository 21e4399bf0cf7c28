/*
 * Sweeps a two-channel state-variable filter in place, driven by an LFO or by the level of the
 * input itself. setParameters turns the controls into clamped smoother targets; process steps
 * those smoothers once per sample, blends LFO and envelope into one control value, turns that into
 * a cutoff up to six octaves above the base frequency and filters both channels with the same
 * coefficients. prepare has to run before process, because the smoothing coefficients and the
 * cutoff limit depend on the sample rate.
 */
#include "ReferenceDsp.h"

#include <algorithm>
#include <cmath>

namespace reference
{
namespace
{
constexpr uint32_t lfoSeed = 987623u;
constexpr double maxOctaves = 6.0;
// Level window of the envelope: 0 at -45 dB, 1 at -12 dB, before the sensitivity offset.
constexpr double levelFloorDb = -45.0;
constexpr double levelRangeDb = 33.0;
// The band-pass output is scaled to this peak gain whatever the resonance.
constexpr double bandPassGain = 3.0;
constexpr double clipperAmount = 0.08;
// Keeps the cutoff's tangent finite.
constexpr double maxCutoffRatio = 0.42;
} // namespace

void FilterModule::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lfo.prepare (sampleRate, lfoSeed);
    baseFrequencySmoother.setTimeConstant (0.03, sampleRate);
    depthSmoother.setTimeConstant (0.03, sampleRate);
    dampingSmoother.setTimeConstant (0.03, sampleRate);
    envelopeAmountSmoother.setTimeConstant (0.03, sampleRate);
    attackCoefficient = dspmath::onePoleCoefficient (0.004, sampleRate);
    releaseCoefficient = dspmath::onePoleCoefficient (0.18, sampleRate);
    levelCoefficient = dspmath::onePoleCoefficient (0.008, sampleRate);
    // Comes last so the smoothers jump to targets already set and the first block starts without a
    // glide.
    reset();
}

void FilterModule::reset()
{
    // Restarts the phase but not the random sequence; prepare reseeds it, so repeatable output
    // needs prepare.
    lfo.reset (0.0);
    filterState = {};
    envelope = 0;
    envelopeLevel = 0;
    baseFrequencySmoother.snapToTarget();
    depthSmoother.snapToTarget();
    dampingSmoother.snapToTarget();
    envelopeAmountSmoother.snapToTarget();
}

void FilterModule::setParameters (double rateHz, double frequencyHz, double depth, double resonance, int type, int shape,
                                  double sensitivity)
{
    const auto shapeIndex = std::clamp (shape, 0, autoShape);
    constexpr std::array<float, autoShape + 1> lfoShapes { 0.0f, 0.5f, 1.0f, 1.0f };
    lfo.setParameters (rateHz, lfoShapes[(size_t) shapeIndex], 0.5f);
    envelopeAmountSmoother.setTarget (shapeIndex == autoShape ? 1.0 : 0.0);

    // The frequency held to 60..3000 Hz on a logarithmic scale.
    const auto c = std::clamp (std::log (std::max (frequencyHz, 60.0) / 60.0) / std::log (50.0), 0.0, 1.0);
    baseFrequencySmoother.setTarget (60.0 * std::pow (50.0, c));

    depthSmoother.setTarget (maxOctaves * std::clamp (depth, 0.0, 1.0));
    // The target is 1/Q, with Q rising exponentially from 0.6 to 10: resonance 0 gives 1.67, 0.5
    // gives 0.41 and 1 gives 0.1.
    dampingSmoother.setTarget (1.0 / (0.6 * std::pow (50.0 / 3.0, std::clamp (resonance, 0.0, 1.0))));
    filterType = std::clamp (type, static_cast<int> (lowPassType), static_cast<int> (highPassType));
    // Shifts the level window by -20 to +20 dB, so full sensitivity moves it from -45..-12 dB to
    // -65..-32 dB.
    sensitivityOffset = (std::clamp (sensitivity, 0.0, 1.0) - 0.5) * 40.0;
}

void FilterModule::process (float* const* channels, int numChannels, int numSamples)
{
    const auto channelCount = std::min (numChannels, 2);
    const auto maxCutoff = maxCutoffRatio * sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        double peak = 0;
        // Detection reads every channel, while the filter loop below changes the first two at
        // most.
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, static_cast<double> (std::abs (channels[ch][i])));

        envelope += (peak - envelope) * (peak > envelope ? attackCoefficient : releaseCoefficient);
        // The small offset keeps the logarithm finite: silence reads as -120 dB, which still
        // clamps to level 0 at full sensitivity.
        const auto levelDb = 20.0 * std::log10 (envelope + 0.000001);
        const auto level = std::clamp ((levelDb - levelFloorDb + sensitivityOffset) / levelRangeDb, 0.0, 1.0);
        envelopeLevel += (level - envelopeLevel) * levelCoefficient;

        const auto envelopeAmount = envelopeAmountSmoother.step();
        // Ticks even when the envelope has taken over, so the LFO phase keeps moving and fading
        // back finds it running.
        const auto o = lfo.tick (0.0).first;
        const auto f0 = baseFrequencySmoother.step();
        const auto octaves = depthSmoother.step();
        const auto k = dampingSmoother.step();

        const auto source = envelopeAmount * envelopeLevel + (1.0 - envelopeAmount) * (0.5 * o + 0.5);

        // Both channels sweep together from the same control value.
        lastCutoff = std::min (maxCutoff, std::exp2 (source * octaves) * f0);
        const auto gains = SvfGains::make (std::tan (dspmath::pi * lastCutoff / sampleRate), k);

        for (int ch = 0; ch < channelCount; ++ch)
        {
            const auto x = static_cast<double> (channels[ch][i]);
            const auto out = filterState[(size_t) ch].process (gains, x);

            double y = 0;
            switch (filterType)
            {
                case lowPassType:  y = out.low; break;
                case highPassType: y = x - k * out.band - out.low; break;
                case bandPassType:
                default:           y = bandPassGain * k * out.band; break;
            }

            // Soft limit that approaches 12.5 for large values; a band-pass peak of 3 comes out as
            // about 2.42.
            channels[ch][i] = static_cast<float> (y / (1.0 + clipperAmount * std::abs (y)));
        }
    }
}
} // namespace reference
