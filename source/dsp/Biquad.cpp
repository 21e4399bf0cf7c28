#include "dsp/Biquad.h"

#include "dsp/DspMath.h"

#include <cmath>

namespace
{
/** The audio-EQ cookbook low-pass or high-pass: both have the same poles, and their numerators
    b0 (1, 2, 1) and b0 (1, -2, 1) differ in the sign of cos w. */
BiquadCoefficients passSection (bool highPass, double frequencyHz, double q, double sampleRate) noexcept
{
    const auto w = dspmath::twoPi * frequencyHz / sampleRate;
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    const auto numerator = highPass ? 1.0 + cosW : 1.0 - cosW;

    BiquadCoefficients c;
    c.b0 = numerator / 2.0 / a0;
    c.b1 = (highPass ? -numerator : numerator) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}
} // namespace

BiquadCoefficients BiquadCoefficients::lowPass (double frequencyHz, double q, double sampleRate) noexcept
{
    return passSection (false, frequencyHz, q, sampleRate);
}

BiquadCoefficients BiquadCoefficients::highPass (double frequencyHz, double q, double sampleRate) noexcept
{
    return passSection (true, frequencyHz, q, sampleRate);
}
