#pragma once

#include <array>
#include <cstddef>

/** Coefficients of one second-order section, a0 normalised to 1. The defaults pass the signal. */
struct BiquadCoefficients
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    /** Audio-EQ cookbook low-pass at `frequencyHz` with quality `q`. */
    static BiquadCoefficients lowPass (double frequencyHz, double q, double sampleRate) noexcept;

    /** Audio-EQ cookbook high-pass at `frequencyHz` with quality `q`. */
    static BiquadCoefficients highPass (double frequencyHz, double q, double sampleRate) noexcept;
};

/** The two state values of one channel of a section in transposed direct form II. */
struct BiquadState
{
    double s1 = 0, s2 = 0;

    double process (const BiquadCoefficients& c, double x) noexcept
    {
        const auto y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

/** One section with its own coefficients and a state for each of the two channels. */
struct Biquad
{
    BiquadCoefficients coefficients;
    std::array<BiquadState, 2> state {};

    double process (int channel, double x) noexcept { return state[(size_t) channel].process (coefficients, x); }
    void clear() noexcept { state = {}; }
};
