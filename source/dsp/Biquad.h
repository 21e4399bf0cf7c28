#pragma once

#include "dsp/Double2.h"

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

/** One step of a section in transposed direct form II on lanes of any width, each lane with the
    arithmetic of `BiquadState::process`. */
template <typename Lanes>
Lanes biquadStep (const Lanes& b0, const Lanes& b1, const Lanes& b2, const Lanes& a1, const Lanes& a2, Lanes& s1, Lanes& s2,
                  const Lanes& x) noexcept
{
    const auto y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

/** The coefficients of a section in both lanes, for `StereoBiquadState`. */
struct StereoBiquadCoefficients
{
    Double2 b0, b1, b2, a1, a2;

    explicit StereoBiquadCoefficients (const BiquadCoefficients& c) noexcept
        : b0 (c.b0), b1 (c.b1), b2 (c.b2), a1 (c.a1), a2 (c.a2)
    {
    }
};

/** The states of both channels of a section, run together; the arithmetic is that of
    `BiquadState::process` on each channel. */
struct StereoBiquadState
{
    Double2 s1, s2;

    explicit StereoBiquadState (const Biquad& biquad) noexcept
        : s1 (biquad.state[0].s1, biquad.state[1].s1), s2 (biquad.state[0].s2, biquad.state[1].s2)
    {
    }

    void storeTo (Biquad& biquad) const noexcept
    {
        biquad.state[0] = { s1.left(), s2.left() };
        biquad.state[1] = { s1.right(), s2.right() };
    }

    Double2 process (const StereoBiquadCoefficients& c, Double2 x) noexcept
    {
        return biquadStep (c.b0, c.b1, c.b2, c.a1, c.a2, s1, s2, x);
    }
};

/** Both channels of a low-pass or a high-pass that `BiquadCoefficients::lowPass` or `highPass` made,
    in transposed direct form II. Their numerator is b0 (1, 2, 1) or b0 (1, -2, 1), so b1 x and b2 x
    follow from b0 x by an exact doubling: the arithmetic, and the result, of
    `StereoBiquadState::process` with two multiplications fewer. */
template <bool highPass>
struct StereoPassSection
{
    Double2 s1, s2;

    explicit StereoPassSection (const Biquad& biquad) noexcept
        : s1 (biquad.state[0].s1, biquad.state[1].s1), s2 (biquad.state[0].s2, biquad.state[1].s2)
    {
    }

    /** Stores the states; a mono buffer keeps the second channel's states as they were. */
    void storeTo (Biquad& biquad, bool stereoBuffer = true) const noexcept
    {
        biquad.state[0] = { s1.left(), s2.left() };
        if (stereoBuffer)
            biquad.state[1] = { s1.right(), s2.right() };
    }

    Double2 process (Double2 b0, Double2 a1, Double2 a2, Double2 x) noexcept
    {
        const auto b0x = b0 * x;
        const auto y = b0x + s1;
        const auto b1x = highPass ? -(b0x + b0x) : b0x + b0x;
        s1 = b1x - a1 * y + s2;
        s2 = b0x - a2 * y;
        return y;
    }
};
