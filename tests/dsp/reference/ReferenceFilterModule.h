#pragma once

#include "ReferenceModLfo.h"

namespace reference
{
/** The resonant sweep filter: a state-variable filter whose cutoff goes up to six octaves above
    its base, swept by the oscillator or by the playing level, with a soft clipper after it. */
struct FilterModule
{
    double sampleRate = 48000.0;
    double envelope = 0;
    double envelopeLevel = 0;
    double attackCoefficient = 0, releaseCoefficient = 0, levelCoefficient = 0;
    double sensitivityOffset = 0;
    ModLfo lfo;
    double filterState[2][2] {};
    OnePoleSmoother baseFrequencySmoother, depthSmoother, dampingSmoother, envelopeAmountSmoother;
    int filterType = 1;

    void prepare (double fs)
    {
        sampleRate = fs;
        lfo.prepare (fs, 987623u);
        for (auto* smoother : { &baseFrequencySmoother, &depthSmoother, &dampingSmoother, &envelopeAmountSmoother })
            smoother->setTime (0.03, fs);
        // Follows the level in 4 ms and lets go over 180 ms; the control value is smoothed over 8 ms.
        attackCoefficient = 1.0 - std::exp (-1.0 / (0.004 * fs));
        releaseCoefficient = 1.0 - std::exp (-1.0 / (0.18 * fs));
        levelCoefficient = 1.0 - std::exp (-1.0 / (0.008 * fs));
        reset();
    }

    void reset()
    {
        lfo.reset (0.0);
        for (auto& channel : filterState)
            channel[0] = channel[1] = 0;
        envelope = 0;
        envelopeLevel = 0;
        for (auto* smoother : { &baseFrequencySmoother, &depthSmoother, &dampingSmoother, &envelopeAmountSmoother })
            smoother->current = smoother->target;
    }

    /** Shapes: 0 triangle, 1 sine, 2 random, 3 the playing level ("Auto"). Types: 0 low-pass,
        1 band-pass, 2 high-pass. */
    void setParameters (double rateHz, double frequencyHz, double depth, double resonance, int type, int shape, double sensitivity)
    {
        const auto shapeIndex = std::clamp (shape, 0, 3);
        const float shapeValue = shapeIndex == 0 ? 0.0f : shapeIndex == 1 ? 0.5f : 1.0f;
        lfo.setParameters (rateHz, shapeValue, 0.5f);
        envelopeAmountSmoother.aimAt (shapeIndex == 3 ? 1.0 : 0.0);

        // The frequency held to 60..3000 Hz, on a logarithmic scale; one of 0 or below, which has
        // no logarithm, is held at the bottom too.
        const auto c = frequencyHz > 0.0 ? std::clamp (std::log (frequencyHz / 60.0) / std::log (50.0), 0.0, 1.0) : 0.0;
        baseFrequencySmoother.aimAt (60.0 * std::pow (50.0, c));

        depthSmoother.aimAt (6.0 * std::clamp (depth, 0.0, 1.0));

        // Q from 0.6 to 10.
        const auto r = std::clamp (resonance, 0.0, 1.0);
        dampingSmoother.aimAt (1.0 / (0.6 * std::pow (50.0 / 3.0, r)));

        filterType = std::clamp (type, 0, 2);
        sensitivityOffset = (std::clamp (sensitivity, 0.0, 1.0) - 0.5) * 40.0;
    }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double p = 0;
            for (int ch = 0; ch < numChannels; ++ch)
                p = std::max (p, std::abs (static_cast<double> (channels[ch][i])));

            envelope = envelope + (p - envelope) * (p > envelope ? attackCoefficient : releaseCoefficient);

            // 0 at -45 dB, 1 at -12 dB, both moved down by the sensitivity offset.
            const auto level = std::clamp ((20.0 * std::log10 (envelope + 0.000001) + 45.0 + sensitivityOffset) / 33.0, 0.0, 1.0);
            envelopeLevel += (level - envelopeLevel) * levelCoefficient;

            const auto a = envelopeAmountSmoother.step();
            const auto o = lfo.tick (0.0).first;
            const auto f0 = baseFrequencySmoother.step();
            const auto d = depthSmoother.step();
            const auto k = dampingSmoother.step();

            const auto source = a * envelopeLevel + (1.0 - a) * (0.5 * o + 0.5);

            for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
            {
                const auto x = static_cast<double> (channels[ch][i]);
                const auto fc = std::min (0.42 * sampleRate, std::pow (2.0, source * d) * f0);
                const auto g = std::tan (pi * fc / sampleRate);

                double low = 0, band = 0;
                svfStep (x, g, k, filterState[ch][0], filterState[ch][1], low, band);

                double y = x - k * band - low;
                if (filterType == 0)
                    y = low;
                else if (filterType == 1)
                    y = 3.0 * k * band;

                channels[ch][i] = static_cast<float> (y / (1.0 + 0.08 * std::abs (y)));
            }
        }
    }
};
} // namespace reference
