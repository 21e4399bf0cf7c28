/*
 * Derives second-order low-pass and high-pass coefficients from corner frequency, Q and sample
 * rate, computing the trigonometric terms afresh on each call. Both share the denominator and
 * differ in the numerator; dividing by a0 leaves a leading 1 that isn't stored. Q must not be 0.
 */
#include "ReferenceDsp.h"

#include <cmath>

namespace reference
{
BiquadCoefficients BiquadCoefficients::lowPass (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto w = dspmath::twoPi * frequencyHz / sampleRate;
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0 - cosW) / 2.0 / a0;
    c.b1 = (1.0 - cosW) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

BiquadCoefficients BiquadCoefficients::highPass (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto w = dspmath::twoPi * frequencyHz / sampleRate;
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;

    BiquadCoefficients c;
    c.b0 = (1.0 + cosW) / 2.0 / a0;
    // The numerator sums to zero, so a constant input settles to no output.
    c.b1 = -(1.0 + cosW) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}
} // namespace reference
