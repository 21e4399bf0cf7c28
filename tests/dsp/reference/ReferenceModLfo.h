#pragma once

#include "ReferenceBasics.h"

#include <utility>

namespace reference
{
/** The modulation oscillator, one sample at a time: a shape from a rounded triangle (0) through a
    sine (0.5) to a smooth random curve (1), a gliding and drifting rate, a second output read
    ahead in the cycle and a phase correction toward the beat. */
struct ModLfo
{
    double sampleRate = 48000.0;
    double phase = 0;
    double rateCurrent = 1.0;
    double rateTarget = 1.0;
    double syncCorrection = 0;
    double smoothA1 = 0, smoothA2 = 0;
    double smoothB1 = 0, smoothB2 = 0;
    double driftPrevious = 0, driftNext = 0, driftPhase = 0, driftIncrement = 0;
    double randomValues[3] {};
    double shapeCurrent = 0;
    double shapeCoefficient = 0.0005;
    float shapeTarget = 0;
    float driftDepth = 1;
    uint32_t randomState = 2654435769u;

    void prepare (double fs, uint32_t seed)
    {
        sampleRate = fs;
        randomState = seed;
        // A new drift value every 0.7 s; the shape glides with a 50 ms time constant.
        driftIncrement = 1.0 / (0.7 * fs);
        shapeCoefficient = 1.0 - std::exp (-1.0 / (0.05 * fs));
        reset (0.0);
    }

    void setParameters (double rateHz, float shape, float drift)
    {
        rateTarget = std::clamp (rateHz, 0.01, 20.0);
        shapeTarget = std::clamp (shape, 0.0f, 1.0f);
        driftDepth = std::clamp (drift, 0.0f, 1.0f);
    }

    /** The rate keeps its glide; the random sequence goes on where it stood. */
    void reset (double startPhase)
    {
        phase = startPhase - std::floor (startPhase);
        syncCorrection = 0;
        smoothA1 = smoothA2 = smoothB1 = smoothB2 = 0;
        driftPrevious = driftNext = driftPhase = 0;
        shapeCurrent = shapeTarget;
        randomValues[0] = 0;
        randomValues[1] = nextRandom (randomState);
        randomValues[2] = nextRandom (randomState);
    }

    /** Aims at three tenths of the way to `targetPhase`, the short way round. */
    void nudgeToPhase (double targetPhase)
    {
        const auto error = targetPhase - phase;
        syncCorrection = 0.3 * (error - std::floor (error + 0.5));
    }

    double getPhase() const { return phase; }

    std::pair<double, double> tick (double offset)
    {
        driftPhase += driftIncrement;
        if (driftPhase >= 1.0)
        {
            driftPrevious = driftNext;
            driftPhase -= 1.0;
            driftNext = nextRandom (randomState);
        }
        const auto drift = driftPrevious + (driftNext - driftPrevious) * (0.5 - 0.5 * std::cos (pi * driftPhase));

        rateCurrent += (rateTarget - rateCurrent) * 0.0005;

        const auto h = syncCorrection * 0.0015;
        syncCorrection -= h;
        auto p = phase + h;
        if (p < 0.0)
            p += 1.0;

        // Up to 1.5 % of rate wander at full drift.
        phase = p + (1.0 + 0.015 * driftDepth * drift) * rateCurrent / sampleRate;
        if (phase >= 1.0)
        {
            randomValues[0] = randomValues[1];
            randomValues[1] = randomValues[2];
            phase -= 1.0;
            randomValues[2] = nextRandom (randomState);
        }

        shapeCurrent += (shapeTarget - shapeCurrent) * shapeCoefficient;

        const auto primary = wave (phase, smoothA1, smoothA2, 0);
        if (offset == 0.0)
            return { primary, primary };

        auto y = offset + phase;
        const auto index = y >= 1.0 ? 1 : 0;
        y = y - std::floor (y);
        return { primary, wave (y, smoothB1, smoothB2, index) };
    }

    double wave (double x, double& s1, double& s2, int index) const
    {
        // -1 at both ends of the cycle, +1 at 52 % of it.
        const auto tri = x < 0.52 ? 2.0 * x / 0.52 - 1.0 : 1.0 - 2.0 * (x - 0.52) / 0.48;

        // The corners rounded by two one-pole low-passes at four times the rate, at least 0.5 Hz.
        const auto k = 1.0 - std::exp (-2.0 * pi * std::max (4.0 * rateCurrent, 0.5) / sampleRate);
        s1 += (tri - s1) * k;
        s2 += (s1 - s2) * k;

        const auto sine = std::sin (2.0 * pi * x - pi / 2.0);

        if (shapeCurrent <= 0.5)
        {
            const auto t = 1.12 * s2;
            return t + 2.0 * shapeCurrent * (sine - t);
        }

        const auto w = 0.5 - 0.5 * std::cos (pi * x);
        const auto r0 = randomValues[index];
        const auto r1 = randomValues[index + 1];
        const auto r = r0 + (r1 - r0) * w;
        return sine + (r - sine) * 2.0 * (shapeCurrent - 0.5);
    }
};
} // namespace reference
