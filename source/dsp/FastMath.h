#pragma once

#include "dsp/DspMath.h"
#include "dsp/Lanes.h"

#include <cstdint>
#include <cstring>

/** Transcendental functions for the audio path, computed with short polynomials instead of the
    C library, so that a sample costs a fraction of the library calls. Their names say how close
    they come over the range the engine uses (the tests compare them with the C library):
    `precise...` within a few units in the last place of double precision, so the sound is the
    library's; `...Within1e12` within 1e-12, for values that steer the sound rather than form it;
    `single...` within a few units in the last place of float, for values stored as floats. */
// The polynomials are short enough to belong in the loops that call them: inlined, they share the
// loop's registers instead of spilling them around a call.
#if defined(__GNUC__) || defined(__clang__)
 #define THORNWADE_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
 #define THORNWADE_INLINE __forceinline
#else
 #define THORNWADE_INLINE inline
#endif

namespace dspmath
{
namespace detail
{
    /** e^r - 1 for |r| <= ln 2 / 2, by its Taylor series up to r^13 (remainder below 5e-18),
        evaluated in Estrin's scheme: the partial sums are independent of one another, so the
        processor works on them side by side instead of waiting on one long chain. */
    template <typename Value>
    THORNWADE_INLINE Value expm1Reduced (const Value& r) noexcept
    {
        // e^r - 1 = r (1 + r / 2! + r^2 / 3! + ... + r^12 / 13!).
        const auto r2 = r * r;
        const auto r4 = r2 * r2;
        const auto r8 = r4 * r4;
        const auto a0 = Value (1.0) + r * Value (1.0 / 2.0);
        const auto a1 = Value (1.0 / 6.0) + r * Value (1.0 / 24.0);
        const auto a2 = Value (1.0 / 120.0) + r * Value (1.0 / 720.0);
        const auto a3 = Value (1.0 / 5040.0) + r * Value (1.0 / 40320.0);
        const auto a4 = Value (1.0 / 362880.0) + r * Value (1.0 / 3628800.0);
        const auto a5 = Value (1.0 / 39916800.0) + r * Value (1.0 / 479001600.0);
        const auto a6 = Value (1.0 / 6227020800.0);
        const auto b0 = a0 + a1 * r2;
        const auto b1 = a2 + a3 * r2;
        const auto b2 = a4 + a5 * r2;
        const auto d0 = b0 + b1 * r4;
        const auto d1 = b2 + a6 * r4;
        return r * (d0 + d1 * r8);
    }

    constexpr double log2e = 1.4426950408889634;
    // ln 2 in two parts: the first has trailing zero bits, so n * ln2High is exact.
    constexpr double ln2High = 0.693147180369123816490;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    // Adding 1.5 * 2^52 rounds a double to the nearest integer and leaves it in the low mantissa bits.
    constexpr double roundingShift = 6755399441055744.0;

    // The limit comes first in each comparison so that a NaN passes through, as the library's functions let it.
    template <typename Lanes>
    THORNWADE_INLINE Lanes clampExponent (const Lanes& x) noexcept { return min (Lanes (709.0), max (Lanes (-708.0), x)); }

    /** x = n ln 2 + r with |r| <= ln 2 / 2: 2^n and r. */
    template <typename Value>
    THORNWADE_INLINE void reduceExponent (const Value& unclamped, Value& scale, Value& r) noexcept
    {
        const auto x = clampExponent (unclamped);
        const auto shifted = x * Value (log2e) + Value (roundingShift);
        const auto n = shifted - Value (roundingShift);
        r = (x - n * Value (ln2High)) - n * Value (ln2Low);
        scale = powerOfTwoOfShifted (shifted);
    }

    /** sin x for |x| <= pi / 2, by its Taylor series up to x^19 (remainder below 3e-16), in
        Estrin's scheme. */
    template <typename Value>
    THORNWADE_INLINE Value sineReduced (const Value& x) noexcept
    {
        // sin x = x + x^3 (-1/3! + y/5! - y^2/7! + ... - y^8/19!) with y = x^2.
        const auto y = x * x;
        const auto y2 = y * y;
        const auto y4 = y2 * y2;
        const auto y8 = y4 * y4;
        const auto a0 = Value (-1.0 / 6.0) + y * Value (1.0 / 120.0);
        const auto a1 = Value (-1.0 / 5040.0) + y * Value (1.0 / 362880.0);
        const auto a2 = Value (-1.0 / 39916800.0) + y * Value (1.0 / 6227020800.0);
        const auto a3 = Value (-1.0 / 1307674368000.0) + y * Value (1.0 / 355687428096000.0);
        const auto a4 = Value (-1.0 / 121645100408832000.0);
        const auto b0 = a0 + a1 * y2;
        const auto b1 = a2 + a3 * y2;
        const auto d0 = b0 + b1 * y4;
        return x + x * y * (d0 + a4 * y8);
    }
} // namespace detail

/** e^x - 1, accurate relative to the result also for tiny x. */
template <typename Value>
THORNWADE_INLINE Value preciseExpm1 (const Value& x) noexcept
{
    Value scale, r;
    detail::reduceExponent (x, scale, r);
    return scale * detail::expm1Reduced (r) + (scale - Value (1.0));
}

/** e^x - 1 for |x| <= 0.03, by its Taylor series up to x^8 (remainder below 2e-18 of the
    result), without the range reduction that the whole range needs. */
THORNWADE_INLINE double smallExpm1 (double x) noexcept
{
    auto p = 1.0 / 40320.0;
    p = p * x + 1.0 / 5040.0;
    p = p * x + 1.0 / 720.0;
    p = p * x + 1.0 / 120.0;
    p = p * x + 1.0 / 24.0;
    p = p * x + 1.0 / 6.0;
    p = p * x + 0.5;
    return x + x * x * p;
}

/** e^x. */
template <typename Value>
THORNWADE_INLINE Value preciseExp (const Value& x) noexcept
{
    Value scale, r;
    detail::reduceExponent (x, scale, r);
    return scale * (detail::expm1Reduced (r) + Value (1.0));
}

/** Hyperbolic tangent, accurate relative to the result also for tiny x. */
template <typename Lanes>
THORNWADE_INLINE Lanes preciseTanh (const Lanes& x) noexcept
{
    const auto em = preciseExpm1 (Lanes (2.0) * min (Lanes (20.0), abs (x)));
    return withSignOf (em / (em + Lanes (2.0)), x);
}

namespace detail
{
    /** ln m for m in [sqrt(1/2), sqrt(2)): 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.1716,
        by the odd series up to s^21 (remainder below 1e-19) in Estrin's scheme, and e ln 2 added. */
    template <typename Value>
    THORNWADE_INLINE Value logOfReduced (const Value& m, const Value& e) noexcept
    {
        // 2 atanh s = 2 s + 2 s^3 (1/3 + t/5 + t^2/7 + ... + t^9/21) with t = s^2.
        const auto s = (m - Value (1.0)) / (m + Value (1.0));
        const auto t = s * s;
        const auto t2 = t * t;
        const auto t4 = t2 * t2;
        const auto t8 = t4 * t4;
        const auto a0 = Value (1.0 / 3.0) + t * Value (1.0 / 5.0);
        const auto a1 = Value (1.0 / 7.0) + t * Value (1.0 / 9.0);
        const auto a2 = Value (1.0 / 11.0) + t * Value (1.0 / 13.0);
        const auto a3 = Value (1.0 / 15.0) + t * Value (1.0 / 17.0);
        const auto a4 = Value (1.0 / 19.0) + t * Value (1.0 / 21.0);
        const auto b0 = a0 + a1 * t2;
        const auto b1 = a2 + a3 * t2;
        const auto d0 = b0 + b1 * t4;
        const auto p = d0 + a4 * t8;
        const auto twoS = Value (2.0) * s;
        return e * Value (ln2High) + (twoS + twoS * t * p + e * Value (ln2Low));
    }
} // namespace detail

/** Natural logarithm of a positive, normal x. */
template <typename Lanes>
THORNWADE_INLINE Lanes preciseLog (const Lanes& x) noexcept
{
    // x = m * 2^e with m in [sqrt(1/2), sqrt(2)).
    Lanes m, e;
    splitExponent (x, m, e);
    const auto big = selectGreater (m, Lanes (1.4142135623730951), Lanes (1.0), Lanes (0.0));
    // x - x is 0, except for a NaN, which it passes on as the library's logarithm does.
    return detail::logOfReduced (m - Lanes (0.5) * m * big, e + big) + (x - x);
}

/** x^y for x >= 0 (0 for x = 0 or below the normal range). */
template <typename Lanes>
THORNWADE_INLINE Lanes precisePow (const Lanes& x, double y) noexcept
{
    const Lanes smallest (2.2250738585072014e-308);
    return selectGreater (smallest, x, Lanes (0.0), preciseExp (Lanes (y) * preciseLog (max (smallest, x))));
}

/** cos (pi x) for x in 0..1. */
template <typename Value>
THORNWADE_INLINE Value cosPi (const Value& x) noexcept
{
    return detail::sineReduced (Value (pi) * (Value (0.5) - x));
}

/** -cos (2 pi x) for x in 0..1: the sine of the modulation oscillator, which starts at -1. */
template <typename Lanes>
THORNWADE_INLINE Lanes negativeCosTwoPi (const Lanes& x) noexcept
{
    const auto nearest = min (x, Lanes (1.0) - x);
    return -detail::sineReduced (Lanes (0.5 * pi) - Lanes (twoPi) * nearest);
}

/** sin (2 pi x) for x in -1..1. `quarter` gets the position within the quarter cycle the sine
    was taken from (-0.25..0.25 cycles, where the sine rises through 0 or falls through 0.5): 4
    times it is the triangle wave asin (sin (2 pi x)) x 2 / pi, exactly. */
template <typename Lanes>
THORNWADE_INLINE Lanes sinTwoPi (const Lanes& x, Lanes& quarter) noexcept
{
    // Into -0.5..0.5 cycles, then into the quarter cycles either side of 0.
    const Lanes half (0.5), one (1.0);
    auto v = selectGreater (half, x, x, x - one);
    v = selectGreater (-half, v, v + one, v);
    v = selectGreater (v, Lanes (0.25), half - v, v);
    v = selectGreater (Lanes (-0.25), v, -half - v, v);
    quarter = v;
    return detail::sineReduced (Lanes (twoPi) * v);
}

namespace detail
{
    // The coefficients of `oscillatorSine`, highest power first.
    inline constexpr double oscillatorSineCoefficients[6] { -14.336687392506555, 41.99993185276027, -76.70366420413666,
                                                            81.60520933199513,   -41.34170192866677, 6.283185306484048 };
} // namespace detail

/** sin (2 pi u) for -0.25 <= u <= 0.25 cycles, by an odd polynomial of degree 11 that meets the
    sine at the Chebyshev nodes of the quarter cycles: within 1.4e-11 of the sine, not to the last
    place. For the modulation oscillators, whose outputs move a read position by a fraction of a
    sample so small that this error is lost far below the sound. */
template <typename Lanes>
THORNWADE_INLINE Lanes oscillatorSine (const Lanes& u) noexcept
{
    const auto& c = detail::oscillatorSineCoefficients;
    const auto y = u * u;
    auto p = Lanes (c[0]) * y + Lanes (c[1]);
    for (int k = 2; k < 6; ++k)
        p = p * y + Lanes (c[k]);
    return u * p;
}

/** -cos (2 pi x) for x in 0..1 by `oscillatorSine`: the oscillator's sine, which starts at -1. */
template <typename Lanes>
THORNWADE_INLINE Lanes oscillatorNegativeCosine (const Lanes& x) noexcept
{
    return oscillatorSine (min (x, Lanes (1.0) - x) - Lanes (0.25));
}

/** (1 - cos (pi x)) / 2 for x in 0..1 by `oscillatorSine`: the weight of a raised-cosine step
    from one random value to the next. */
template <typename Value>
THORNWADE_INLINE Value oscillatorStep (const Value& x) noexcept
{
    return Value (0.5) - Value (0.5) * oscillatorSine (Value (0.25) - Value (0.5) * x);
}

/** sin x and cos x for 0 <= x <= pi / 2. */
template <typename Value>
THORNWADE_INLINE void sineAndCosine (const Value& x, Value& sine, Value& cosine) noexcept
{
    sine = detail::sineReduced (x);
    cosine = detail::sineReduced (Value (0.5 * pi) - x);
}

//==============================================================================
/*  Shorter versions for values that steer the sound rather than form it (tunings, light levels,
    the saturation's curve): a few terms fewer, within 1e-12 relative (the logarithm 1e-12
    absolute), where the full versions reach the last place. */
namespace detail
{
    /** e^r - 1 for |r| <= ln 2 / 2 up to r^10 (remainder below 1e-12 relative), in Estrin's scheme. */
    template <typename Value>
    THORNWADE_INLINE Value expm1ReducedShort (const Value& r) noexcept
    {
        const auto r2 = r * r;
        const auto r4 = r2 * r2;
        const auto r8 = r4 * r4;
        const auto a0 = Value (1.0) + r * Value (1.0 / 2.0);
        const auto a1 = Value (1.0 / 6.0) + r * Value (1.0 / 24.0);
        const auto a2 = Value (1.0 / 120.0) + r * Value (1.0 / 720.0);
        const auto a3 = Value (1.0 / 5040.0) + r * Value (1.0 / 40320.0);
        const auto a4 = Value (1.0 / 362880.0) + r * Value (1.0 / 3628800.0);
        const auto b0 = a0 + a1 * r2;
        const auto b1 = a2 + a3 * r2;
        return r * ((b0 + b1 * r4) + a4 * r8);
    }

    /** ln m for m in [sqrt(1/2), sqrt(2)) by the odd series of 2 atanh s up to s^13 (remainder
        below 5e-13), and e ln 2 added. */
    template <typename Value>
    THORNWADE_INLINE Value logOfReducedShort (const Value& m, const Value& e) noexcept
    {
        const auto s = (m - Value (1.0)) / (m + Value (1.0));
        const auto t = s * s;
        const auto t2 = t * t;
        const auto a0 = Value (1.0 / 3.0) + t * Value (1.0 / 5.0);
        const auto a1 = Value (1.0 / 7.0) + t * Value (1.0 / 9.0);
        const auto a2 = Value (1.0 / 11.0) + t * Value (1.0 / 13.0);
        const auto p = (a0 + a1 * t2) + a2 * (t2 * t2);
        const auto twoS = Value (2.0) * s;
        return e * Value (ln2High) + (twoS + twoS * t * p + e * Value (ln2Low));
    }
} // namespace detail

/** e^x within 1e-12 relative. */
template <typename Value>
THORNWADE_INLINE Value expWithin1e12 (const Value& x) noexcept
{
    Value scale, r;
    detail::reduceExponent (x, scale, r);
    return scale * (detail::expm1ReducedShort (r) + Value (1.0));
}

/** e^x for |x| <= 0.05, by its Taylor series up to x^5 (remainder below 3e-11 relative, far
    below for the steps of a slowly moving exponent): the factor that moves on a value e^a to
    e^(a + x). */
template <typename Value>
THORNWADE_INLINE Value expNearZero (const Value& x) noexcept
{
    const auto x2 = x * x;
    const auto low = Value (1.0) + x;
    const auto mid = Value (0.5) + x * Value (1.0 / 6.0);
    const auto high = Value (1.0 / 24.0) + x * Value (1.0 / 120.0);
    return low + x2 * (mid + x2 * high);
}

/** Hyperbolic tangent within 1e-12 relative. */
template <typename Lanes>
THORNWADE_INLINE Lanes tanhWithin1e12 (const Lanes& x) noexcept
{
    Lanes scale, r;
    detail::reduceExponent (Lanes (2.0) * min (Lanes (20.0), abs (x)), scale, r);
    const auto em = scale * detail::expm1ReducedShort (r) + (scale - Lanes (1.0));
    return withSignOf (em / (em + Lanes (2.0)), x);
}

/** Natural logarithm of positive, normal x within 1e-12 absolute. */
template <typename Lanes>
THORNWADE_INLINE Lanes logWithin1e12 (const Lanes& x) noexcept
{
    Lanes m, e;
    splitExponent (x, m, e);
    const auto big = selectGreater (m, Lanes (1.4142135623730951), Lanes (1.0), Lanes (0.0));
    return detail::logOfReducedShort (m - Lanes (0.5) * m * big, e + big);
}

/** x^y for positive, normal x within 1e-12 relative for |y ln x| up to 10. */
template <typename Lanes>
THORNWADE_INLINE Lanes powWithin1e12 (const Lanes& x, double y) noexcept
{
    return expWithin1e12 (Lanes (y) * logWithin1e12 (x));
}

/** sin x and cos x for 0 <= x <= 0.45 pi: the sine by the full series, the cosine as
    sqrt (1 - sin^2 x), which stays within 2e-15 while the cosine is at least 0.15. */
template <typename Value>
THORNWADE_INLINE void sineAndCosineByRoot (const Value& x, Value& sine, Value& cosine) noexcept
{
    sine = detail::sineReduced (x);
    cosine = sqrt (Value (1.0) - sine * sine);
}
//==============================================================================
/*  Single precision, for values the engine stores as floats: within a few units in the last
    place of float, which is all a stored float keeps of them, at eight lanes to an AVX2
    instruction where the double versions have four. */
namespace detail
{
    // ln 2 in two parts, the first with trailing zero bits so that n * ln2HighSingle is exact.
    constexpr float ln2HighSingle = 0.693359375f;
    constexpr float ln2LowSingle = -2.12194440e-4f;
    // Adding 1.5 * 2^23 rounds a float to the nearest integer and leaves it in the low mantissa bits.
    constexpr float roundingShiftSingle = 12582912.0f;

    /** e^r - 1 for |r| <= ln 2 / 2 up to r^7 (remainder below 2e-8 relative), in Estrin's scheme. */
    template <typename Lanes>
    THORNWADE_INLINE Lanes expm1ReducedSingle (const Lanes& r) noexcept
    {
        const auto r2 = r * r;
        const auto r4 = r2 * r2;
        const auto a0 = Lanes (1.0f) + r * Lanes (1.0f / 2.0f);
        const auto a1 = Lanes (1.0f / 6.0f) + r * Lanes (1.0f / 24.0f);
        const auto a2 = Lanes (1.0f / 120.0f) + r * Lanes (1.0f / 720.0f);
        const auto b0 = a0 + a1 * r2;
        const auto b1 = a2 + Lanes (1.0f / 5040.0f) * r2;
        return r * (b0 + b1 * r4);
    }
} // namespace detail

/** Hyperbolic tangent in single precision. */
template <typename Lanes>
THORNWADE_INLINE Lanes singleTanh (const Lanes& x) noexcept
{
    // Beyond 9 the tangent rounds to 1 in single precision.
    const auto y = Lanes (2.0f) * min (Lanes (9.0f), abs (x));
    const auto shifted = y * Lanes (static_cast<float> (detail::log2e)) + Lanes (detail::roundingShiftSingle);
    const auto n = shifted - Lanes (detail::roundingShiftSingle);
    const auto r = (y - n * Lanes (detail::ln2HighSingle)) - n * Lanes (detail::ln2LowSingle);
    const auto scale = powerOfTwoOfShifted (shifted);
    const auto em = scale * detail::expm1ReducedSingle (r) + (scale - Lanes (1.0f));
    return withSignOf (em / (em + Lanes (2.0f)), x);
}
//==============================================================================
/*  Plain doubles take the one-lane case of each function. */
#define THORNWADE_ONE_LANE_FORM(name) \
    THORNWADE_INLINE double name (double x) noexcept { return name (Double1 (x)).value(); }
THORNWADE_ONE_LANE_FORM (preciseExpm1)
THORNWADE_ONE_LANE_FORM (preciseExp)
THORNWADE_ONE_LANE_FORM (preciseTanh)
THORNWADE_ONE_LANE_FORM (preciseLog)
THORNWADE_ONE_LANE_FORM (cosPi)
THORNWADE_ONE_LANE_FORM (negativeCosTwoPi)
THORNWADE_ONE_LANE_FORM (oscillatorSine)
THORNWADE_ONE_LANE_FORM (oscillatorNegativeCosine)
THORNWADE_ONE_LANE_FORM (oscillatorStep)
THORNWADE_ONE_LANE_FORM (expWithin1e12)
THORNWADE_ONE_LANE_FORM (expNearZero)
THORNWADE_ONE_LANE_FORM (tanhWithin1e12)
THORNWADE_ONE_LANE_FORM (logWithin1e12)
#undef THORNWADE_ONE_LANE_FORM

THORNWADE_INLINE double precisePow (double x, double y) noexcept { return precisePow (Double1 (x), y).value(); }
THORNWADE_INLINE double powWithin1e12 (double x, double y) noexcept { return powWithin1e12 (Double1 (x), y).value(); }

THORNWADE_INLINE double sinTwoPi (double x) noexcept
{
    Double1 quarter;
    return sinTwoPi (Double1 (x), quarter).value();
}

THORNWADE_INLINE float singleTanh (float x) noexcept { return singleTanh (Float1 (x)).value(); }
} // namespace dspmath
