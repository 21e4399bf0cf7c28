#pragma once

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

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

/** A section's coefficients in the lanes of `Lanes`. */
template <typename Lanes>
struct BiquadLaneCoefficients
{
    Lanes b0, b1, b2, a1, a2;
};

/** The numerator of a low-pass (`highPass` false) or a high-pass that `BiquadCoefficients::lowPass`
    or `highPass` made: b0 (1, 2, 1) or b0 (1, -2, 1), the same in every lane. */
template <bool highPass>
struct PassNumerator
{
    /** b1 x from 2 b0 x. */
    template <typename Lanes>
    THORNWADE_INLINE Lanes b1Times (const Lanes& twiceB0x) const noexcept
    {
        if constexpr (highPass)
            return -twiceB0x;
        else
            return twiceB0x;
    }
};

/** The two states of a section in transposed direct form II, one lane for each channel it runs
    on (or for each channel of several sections side by side): a single channel in `Double1`,
    both channels in `Double2`. */
template <typename Lanes>
struct BiquadLanes
{
    Lanes s1, s2;

    /** One step of a section with any coefficients. */
    THORNWADE_INLINE Lanes step (const BiquadLaneCoefficients<Lanes>& c, const Lanes& x) noexcept
    {
        return stepWith (MultipliedProducts { c.b0, c.b1, c.b2, x }, c.a1, c.a2);
    }

    /** One step of a low-pass or a high-pass with the numerator `numerator` (a `PassNumerator`,
        or one that gives each lane its own sign of b1): b1 x and b2 x follow from b0 x by an
        exact doubling, which gives the result of `step` with two multiplications fewer. */
    template <typename Numerator>
    THORNWADE_INLINE Lanes passStep (const Numerator& numerator, const Lanes& b0, const Lanes& a1, const Lanes& a2, const Lanes& x) noexcept
    {
        return stepWith (DoubledProducts<Numerator> { numerator, b0 * x }, a1, a2);
    }

    /** One step with the numerator's products with the input, b0 x, b1 x and b2 x, from
        `products`. */
    template <typename Products>
    THORNWADE_INLINE Lanes stepWith (const Products& products, const Lanes& a1, const Lanes& a2) noexcept
    {
        const auto y = products.b0x() + s1;
        // The feedback's products come first: where the compiler fuses a multiplication and an
        // addition (the AVX2/FMA build) it then fuses these, so every lane type rounds alike.
        const auto a1y = a1 * y;
        const auto a2y = a2 * y;
        s1 = products.b1x() - a1y + s2;
        s2 = products.b2x() - a2y;
        return y;
    }

    /** The products of any numerator, each multiplied out where the step needs it. */
    struct MultipliedProducts
    {
        const Lanes &b0, &b1, &b2, &x;

        THORNWADE_INLINE Lanes b0x() const noexcept { return b0 * x; }
        THORNWADE_INLINE Lanes b1x() const noexcept { return b1 * x; }
        THORNWADE_INLINE Lanes b2x() const noexcept { return b2 * x; }
    };

    /** The products of a low-pass's or a high-pass's numerator from b0 x. */
    template <typename Numerator>
    struct DoubledProducts
    {
        const Numerator& numerator;
        Lanes b0Times;

        THORNWADE_INLINE Lanes b0x() const noexcept { return b0Times; }
        THORNWADE_INLINE Lanes b1x() const noexcept { return numerator.b1Times (b0Times + b0Times); }
        THORNWADE_INLINE Lanes b2x() const noexcept { return b0Times; }
    };
};

/** The two state values of one channel of a section. */
struct BiquadState
{
    double s1 = 0, s2 = 0;
};

/** One section with its own coefficients and a state for each of the two channels. */
struct Biquad
{
    BiquadCoefficients coefficients;
    std::array<BiquadState, 2> state {};

    void clear() noexcept { state = {}; }
};

/** The states of channels `first`, `first + 1`, ... of `biquad`, one to a lane. */
template <typename Lanes>
BiquadLanes<Lanes> biquadLanesOf (const Biquad& biquad, size_t first = 0) noexcept
{
    static_assert (Lanes::size <= 2, "a section has two channels");
    if constexpr (Lanes::size == 1)
        return { Lanes (biquad.state[first].s1), Lanes (biquad.state[first].s2) };
    else
        return { Lanes (biquad.state[first].s1, biquad.state[first + 1].s1), Lanes (biquad.state[first].s2, biquad.state[first + 1].s2) };
}

/** Stores the first `count` lanes of `lanes` as the states of channels `first`, `first + 1`, ...:
    a mono buffer leaves the second channel's states as they were. */
template <typename Lanes>
void storeBiquadLanes (const BiquadLanes<Lanes>& lanes, Biquad& biquad, size_t first = 0, size_t count = Lanes::size) noexcept
{
    static_assert (Lanes::size <= 2, "a section has two channels");
    if constexpr (Lanes::size == 1)
        biquad.state[first] = { lanes.s1.value(), lanes.s2.value() };
    else
    {
        biquad.state[first] = { lanes.s1.left(), lanes.s2.left() };
        if (count > 1)
            biquad.state[first + 1] = { lanes.s1.right(), lanes.s2.right() };
    }
}

//==============================================================================
/*  The forms the delay line and the tremolo call, on `BiquadLanes`. */

/** One step of a section on lanes of any width. */
template <typename Lanes>
THORNWADE_INLINE Lanes biquadStep (const Lanes& b0, const Lanes& b1, const Lanes& b2, const Lanes& a1, const Lanes& a2, Lanes& s1, Lanes& s2,
                                   const Lanes& x) noexcept
{
    BiquadLanes<Lanes> lanes { s1, s2 };
    const auto y = lanes.step ({ b0, b1, b2, a1, a2 }, x);
    s1 = lanes.s1;
    s2 = lanes.s2;
    return y;
}

/** Both channels of a low-pass or a high-pass that `BiquadCoefficients::lowPass` or `highPass` made. */
template <bool highPass>
struct StereoPassSection : BiquadLanes<Double2>
{
    explicit StereoPassSection (const Biquad& biquad) noexcept : BiquadLanes (biquadLanesOf<Double2> (biquad)) {}

    /** Stores the states; a mono buffer keeps the second channel's states as they were. */
    void storeTo (Biquad& biquad, bool stereoBuffer = true) const noexcept { storeBiquadLanes (*this, biquad, 0, stereoBuffer ? 2 : 1); }

    Double2 process (Double2 b0, Double2 a1, Double2 a2, Double2 x) noexcept { return passStep (PassNumerator<highPass>(), b0, a1, a2, x); }
};
