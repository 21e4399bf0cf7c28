#pragma once

// The small pieces every module model is built from, each as the engine's design describes it:
// the smoother, the linear ramp, the second-order section with its low-pass and high-pass
// tunings, the state-variable filter step, the cubic interpolation and the random generator.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace reference
{
constexpr double pi = 3.14159265358979323846;

/** Moves `current` a fixed fraction of the way to `target` at every step. */
struct OnePoleSmoother
{
    double current = 0;
    double target = 0;
    double coefficient = 0;

    /** The fraction that gives a time constant of `seconds`. */
    void setTime (double seconds, double sampleRate) { coefficient = 1.0 - std::exp (-1.0 / (seconds * sampleRate)); }

    /** A new target, taken at once with `snap`. */
    void aimAt (double value, bool snap = false)
    {
        target = value;
        if (snap)
            current = value;
    }

    double step()
    {
        current = current + (target - current) * coefficient;
        return current;
    }
};

/** A straight ramp in single precision over a fixed number of samples, landing exactly on its target. */
struct LinearRamp
{
    float current = 0;
    float target = 0;
    float increment = 0;
    int length = 0;
    int remaining = 0;

    /** A new length; the ramp stops at its target. */
    void setLength (int samples)
    {
        length = samples;
        jumpTo (target);
    }

    void jumpTo (float value)
    {
        current = target = value;
        remaining = 0;
    }

    /** A target that differs from the present one (beyond single-precision rounding) restarts the
        ramp from where it stands; the same target leaves a running ramp alone. */
    void aimAt (float value)
    {
        const auto tolerance = std::numeric_limits<float>::epsilon() * std::max (std::abs (value), std::abs (target));
        if (std::abs (value - target) <= tolerance)
            return;
        if (length <= 0)
        {
            jumpTo (value);
            return;
        }
        target = value;
        remaining = length;
        increment = (target - current) / static_cast<float> (remaining);
    }

    /** One step. */
    float next()
    {
        if (remaining <= 0)
            return target;
        --remaining;
        current = remaining > 0 ? current + increment : target;
        return current;
    }

    /** `samples` steps at once. */
    float advance (int samples)
    {
        if (samples >= remaining)
            jumpTo (target);
        else
        {
            current += increment * static_cast<float> (samples);
            remaining -= samples;
        }
        return current;
    }
};

/** One second-order section in transposed direct form II, with a state for each of two channels. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1[2] {}, s2[2] {};

    double process (int channel, double x)
    {
        const auto y = b0 * x + s1[channel];
        s1[channel] = b1 * x - a1 * y + s2[channel];
        s2[channel] = b2 * x - a2 * y;
        return y;
    }

    void clear()
    {
        s1[0] = s1[1] = s2[0] = s2[1] = 0;
    }

    /** Tunes to the audio-EQ cookbook low-pass; the states stay. */
    void tuneLowPass (double frequency, double q, double sampleRate)
    {
        const auto w = 2.0 * pi * frequency / sampleRate;
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto a0 = 1.0 + alpha;
        b0 = (1.0 - std::cos (w)) / 2.0 / a0;
        b1 = (1.0 - std::cos (w)) / a0;
        b2 = b0;
        a1 = -2.0 * std::cos (w) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    /** Tunes to the audio-EQ cookbook high-pass; the states stay. */
    void tuneHighPass (double frequency, double q, double sampleRate)
    {
        const auto w = 2.0 * pi * frequency / sampleRate;
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto a0 = 1.0 + alpha;
        b0 = (1.0 + std::cos (w)) / 2.0 / a0;
        b1 = -(1.0 + std::cos (w)) / a0;
        b2 = b0;
        a1 = -2.0 * std::cos (w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
};

/** One step of a state-variable filter with trapezoidal integration, tuning g and damping k, on
    the integrator states ic1 and ic2; gives the low-pass and band-pass outputs. */
inline void svfStep (double x, double g, double k, double& ic1, double& ic2, double& low, double& band)
{
    const auto a1 = 1.0 / (1.0 + g * (g + k));
    const auto a2 = g * a1;
    const auto a3 = g * a2;
    const auto e = x - ic2;
    band = a1 * ic1 + a2 * e;
    low = ic2 + a2 * ic1 + a3 * e;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;
}

/** Four-point cubic Hermite interpolation at `f` from p0 toward p1. */
inline double hermite (double pMinus1, double p0, double p1, double p2, double f)
{
    const auto c1 = 0.5 * (p1 - pMinus1);
    const auto c2 = pMinus1 - 2.5 * p0 + 2.0 * p1 - 0.5 * p2;
    const auto c3 = 1.5 * (p0 - p1) + 0.5 * (p2 - pMinus1);
    return ((c3 * f + c2) * f + c1) * f + p0;
}

/** The 32-bit xorshift generator's next value in -1..1, scaled in single precision. */
inline double nextRandom (uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double> (static_cast<float> (state) * 0x1p-31f - 1.0f);
}
} // namespace reference
