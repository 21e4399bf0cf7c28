#include "dsp/FilterModule.h"

#include "dsp/DspMath.h"
#include "dsp/Double2.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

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
    reset();
}

void FilterModule::reset()
{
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
    dampingSmoother.setTarget (1.0 / (0.6 * std::pow (50.0 / 3.0, std::clamp (resonance, 0.0, 1.0))));
    filterType = std::clamp (type, static_cast<int> (lowPassType), static_cast<int> (highPassType));
    sensitivityOffset = (std::clamp (sensitivity, 0.0, 1.0) - 0.5) * 40.0;
}

void FilterModule::process (float* const* channels, int numChannels, int numSamples)
{
    const auto channelCount = std::min (numChannels, 2);
    const auto maxCutoff = maxCutoffRatio * sampleRate;
    const auto stereo = channelCount == 2;

    // Both channels through the filter together; a mono buffer leaves the second state alone.
    Double2 ic1 (filterState[0].ic1, filterState[1].ic1), ic2 (filterState[0].ic2, filterState[1].ic2);
    const Double2 one (1.0), two (2.0), clipper (clipperAmount);
    constexpr auto decibelsPerNeper = 20.0 / 2.302585092994046;

    for (int i = 0; i < numSamples; ++i)
    {
        double peak = 0;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, static_cast<double> (std::abs (channels[ch][i])));

        envelope += (peak - envelope) * (peak > envelope ? attackCoefficient : releaseCoefficient);
        const auto levelDb = decibelsPerNeper * dspmath::fastLog (envelope + 0.000001);
        const auto level = std::clamp ((levelDb - levelFloorDb + sensitivityOffset) / levelRangeDb, 0.0, 1.0);
        envelopeLevel += (level - envelopeLevel) * levelCoefficient;

        const auto envelopeAmount = envelopeAmountSmoother.step();

        // With the envelope fully in charge the oscillator's value would be weighed by 0: it
        // only moves on.
        double o = 0;
        if (envelopeAmount == 1.0)
            lfo.advance();
        else
            o = lfo.tick (0.0).first;

        const auto f0 = baseFrequencySmoother.step();
        const auto octaves = depthSmoother.step();
        const auto k = dampingSmoother.step();

        const auto source = envelopeAmount == 1.0 ? envelopeLevel
                                                  : envelopeAmount * envelopeLevel + (1.0 - envelopeAmount) * (0.5 * o + 0.5);

        // Both channels sweep together from the same control value.
        lastCutoff = std::min (maxCutoff, dspmath::fastExp (source * octaves * 0.6931471805599453) * f0);
        const auto gains = SvfGains::make (dspmath::fastTan (dspmath::pi * lastCutoff / sampleRate), k);
        const Double2 a1 (gains.a1), a2 (gains.a2), a3 (gains.a3), damping (k);

        const Double2 x (static_cast<double> (channels[0][i]), static_cast<double> (channels[stereo ? 1 : 0][i]));
        const auto e = x - ic2;
        const auto band = a1 * ic1 + a2 * e;
        const auto low = ic2 + a2 * ic1 + a3 * e;
        ic1 = two * band - ic1;
        ic2 = two * low - ic2;

        Double2 y;
        switch (filterType)
        {
            case lowPassType:  y = low; break;
            case highPassType: y = x - damping * band - low; break;
            case bandPassType:
            default:           y = Double2 (bandPassGain) * damping * band; break;
        }

        const auto out = y / (one + clipper * abs (y));
        channels[0][i] = static_cast<float> (out.left());
        if (stereo)
            channels[1][i] = static_cast<float> (out.right());
    }

    filterState[0] = { ic1.left(), ic2.left() };
    if (stereo)
        filterState[1] = { ic1.right(), ic2.right() };
}
