#include "ReferenceDsp.h"

#include <algorithm>
#include <cmath>

namespace reference
{
namespace
{
// The triangle rises over 52 % of the cycle and falls over the other 48 %.
constexpr double triangleRise = 0.52;
constexpr double triangleFall = 0.48;
// Makes up the peak level the corner rounding takes away from the triangle.
constexpr double triangleMakeUp = 1.12;
// Largest rate wander at full drift, as a fraction of the rate.
constexpr double driftRange = 0.015;
// Per-sample fraction of the remaining rate change and of the remaining beat correction.
constexpr double rateGlide = 0.0005;
constexpr double correctionPerSample = 0.0015;
// Share of the phase error a single beat correction aims at.
constexpr double correctionShare = 0.3;
} // namespace

void ModLfo::prepare (double newSampleRate, uint32_t seed)
{
    sampleRate = newSampleRate;
    roundingRate = -1;
    randomState = seed;
    driftIncrement = 1.0 / (0.7 * sampleRate);
    shapeCoefficient = dspmath::onePoleCoefficient (0.05, sampleRate);
    reset (0.0);
}

void ModLfo::setParameters (double rateHz, float shape, float drift)
{
    rateTarget = std::clamp (rateHz, 0.01, 20.0);
    shapeTarget = std::clamp (shape, 0.0f, 1.0f);
    driftDepth = std::clamp (drift, 0.0f, 1.0f);
}

void ModLfo::reset (double startPhase)
{
    phase = startPhase - std::floor (startPhase);
    syncCorrection = 0;
    smoothA1 = smoothA2 = smoothB1 = smoothB2 = 0;
    driftPrevious = driftNext = driftPhase = 0;
    shapeCurrent = shapeTarget;
    randomValues[0] = 0;
    randomValues[1] = nextRandom();
    randomValues[2] = nextRandom();
}

void ModLfo::nudgeToPhase (double targetPhase)
{
    syncCorrection = correctionShare * dspmath::wrapPhase (targetPhase - phase);
}

double ModLfo::nextRandom()
{
    return dspmath::nextRandom (randomState);
}

std::pair<double, double> ModLfo::tick (double offset)
{
    driftPhase += driftIncrement;
    if (driftPhase >= 1.0)
    {
        driftPrevious = driftNext;
        driftPhase -= 1.0;
        driftNext = nextRandom();
    }
    const auto drift = driftPrevious + (driftNext - driftPrevious) * (0.5 - 0.5 * std::cos (dspmath::pi * driftPhase));

    rateCurrent += (rateTarget - rateCurrent) * rateGlide;

    const auto correction = syncCorrection * correctionPerSample;
    syncCorrection -= correction;
    auto p = phase + correction;
    if (p < 0.0)
        p += 1.0;

    phase = p + (1.0 + driftRange * driftDepth * drift) * rateCurrent / sampleRate;

    if (phase >= 1.0)
    {
        randomValues[0] = randomValues[1];
        randomValues[1] = randomValues[2];
        phase -= 1.0;
        randomValues[2] = nextRandom();
    }

    shapeCurrent += (shapeTarget - shapeCurrent) * shapeCoefficient;

    // The corners are rounded at four times the rate, so the rounding keeps its proportion
    // of the cycle whatever the rate.
    if (rateCurrent != roundingRate)
    {
        roundingRate = rateCurrent;
        roundingCoefficient = dspmath::onePoleLowPassCoefficient (std::max (4.0 * rateCurrent, 0.5), sampleRate);
    }
    const auto primary = wave (phase, smoothA1, smoothA2, 0, roundingCoefficient);

    if (offset == 0.0)
        return { primary, primary };

    auto y = offset + phase;
    const auto index = y >= 1.0 ? 1 : 0;
    y -= std::floor (y);
    return { primary, wave (y, smoothB1, smoothB2, index, roundingCoefficient) };
}

double ModLfo::wave (double x, double& stage1, double& stage2, int randomIndex, double rounding) const
{
    const auto triangle = x < triangleRise ? 2.0 * x / triangleRise - 1.0
                                           : 1.0 - 2.0 * (x - triangleRise) / triangleFall;
    stage1 += (triangle - stage1) * rounding;
    stage2 += (stage1 - stage2) * rounding;

    const auto sine = std::sin (dspmath::twoPi * x - 0.5 * dspmath::pi);

    if (shapeCurrent <= 0.5)
    {
        const auto rounded = triangleMakeUp * stage2;
        return rounded + 2.0 * shapeCurrent * (sine - rounded);
    }

    const auto w = 0.5 - 0.5 * std::cos (dspmath::pi * x);
    const auto r0 = randomValues[(size_t) randomIndex];
    const auto r1 = randomValues[(size_t) randomIndex + 1];
    const auto random = r0 + (r1 - r0) * w;
    return sine + (random - sine) * 2.0 * (shapeCurrent - 0.5);
}
} // namespace reference
