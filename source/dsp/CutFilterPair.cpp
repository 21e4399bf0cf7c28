#include "dsp/CutFilterPair.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double butterworthQ = 0.7071068;

/** Whether a cut at this frequency is in use rather than at its "Off" end. */
float lowCutWanted (float frequency) { return frequency > 20.2f ? 1.0f : 0.0f; }
float highCutWanted (float frequency) { return frequency < 19800.0f ? 1.0f : 0.0f; }

/** Moves `current` toward `target` in log frequency; true if it moved. */
bool glide (float& current, float target, double fraction)
{
    if (current == target)
        return false;

    current = static_cast<float> (current * std::pow (static_cast<double> (target) / current, fraction));
    if (std::abs (std::log (static_cast<double> (current) / target)) < 0.001)
        current = target;
    return true;
}

/** Moves an enable toward `wanted` by `step`; it only fades out once the frequency has arrived. */
void fade (float& enable, float wanted, float step, bool arrived)
{
    if (wanted > enable)
        enable = std::min (enable + step, wanted);
    else if (wanted < enable && arrived)
        enable = std::max (enable - step, wanted);
}
} // namespace

void CutFilterPair::takeTargets()
{
    lowCurrent = lowTarget;
    highCurrent = highTarget;
    lowEnable = lowCutWanted (lowCurrent);
    highEnable = highCutWanted (highCurrent);
}

void CutFilterPair::setCutoffs (float lowHz, float highHz, bool snap)
{
    lowTarget = std::clamp (lowHz, lowCutOff, 2000.0f);
    highTarget = std::clamp (highHz, 1000.0f, highCutOff);

    if (snap)
    {
        takeTargets();
        update (0, true);
    }
}

void CutFilterPair::reset()
{
    highPass.clear();
    lowPass.clear();
    takeTargets();
}

void CutFilterPair::update (int numSamples, bool force)
{
    // Nothing glides or fades most of the time: then there is nothing to work out.
    if (! force && lowCurrent == lowTarget && highCurrent == highTarget && lowEnable == lowCutWanted (lowTarget)
        && highEnable == highCutWanted (highTarget))
        return;

    const auto fraction = 1.0 - std::exp (-numSamples / (0.03 * sampleRate));
    const auto lowMoved = glide (lowCurrent, lowTarget, fraction);
    const auto highMoved = glide (highCurrent, highTarget, fraction);

    const auto step = static_cast<float> (numSamples / (0.02 * sampleRate));
    fade (lowEnable, lowCutWanted (lowTarget), step, lowCurrent == lowTarget);
    fade (highEnable, highCutWanted (highTarget), step, highCurrent == highTarget);

    if (lowMoved || force)
        highPass.coefficients = BiquadCoefficients::highPass (lowCurrent, butterworthQ, sampleRate);

    if (highMoved || force)
        lowPass.coefficients = BiquadCoefficients::lowPass (std::min (0.45 * sampleRate, static_cast<double> (highCurrent)), butterworthQ, sampleRate);
}
