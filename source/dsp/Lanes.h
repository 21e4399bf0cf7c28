#pragma once

#include "dsp/Double2.h"
#include "dsp/Double4.h"
#include "dsp/Float4.h"
#include "dsp/Float8.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

/** The engine's per-sample loops are written once, as templates over a lane type, and run on
    as many samples, channels or voices side by side as the type has lanes:

    | lanes | doubles  | floats   | where                                             |
    |-------|----------|----------|---------------------------------------------------|
    | 1     | `Double1`| `Float1` | a mono buffer, a last odd sample, a lone voice    |
    | 2     | `Double2`| `Float4` | both channels of a sample (every build)           |
    | 4     | `Double4`| `Float8` | two stereo samples or two voices (AVX2/FMA build) |

    Every type has `size` (its lane count), a constructor that puts one value in every lane,
    loads and stores of consecutive values (`fromDoubles`, `toDoubles`, `fromFloats`, `toFloats`;
    the doubles also `fromInts` and `toTruncatedInts`),
    the four arithmetic operators, and per lane `min`, `max`, `abs`, `withSignOf`, `selectGreater`,
    `splitExponent` and `powerOfTwoOfShifted` (the doubles also `sqrt`). Each operation is the plain
    IEEE operation on each lane, so one loop gives the same numbers whichever type it runs on,
    up to the multiply-adds the compiler fuses in the AVX2/FMA build (see dsp/InstructionSet.h).
    The four- and eight-lane types exist only in that build and only its `...Fused` members may
    use them. */

/** One double with the interface of the wider lane types: a loop's one-lane case. */
struct Double1
{
    static constexpr int size = 1;
    double v = 0;

    Double1() noexcept = default;
    explicit Double1 (double value) noexcept : v (value) {}

    static Double1 fromDoubles (const double* one) noexcept { return Double1 (*one); }
    static Double1 fromFloats (const float* one) noexcept { return Double1 (static_cast<double> (*one)); }
    void toDoubles (double* one) const noexcept { *one = v; }
    void toFloats (float* one) const noexcept { *one = static_cast<float> (v); }

    /** The whole part toward zero, as a conversion to int gives it. */
    void toTruncatedInts (int* one) const noexcept { *one = static_cast<int> (v); }
    static Double1 fromInts (const int* one) noexcept { return Double1 (static_cast<double> (*one)); }

    double value() const noexcept { return v; }

    friend Double1 operator+ (Double1 a, Double1 b) noexcept { return Double1 (a.v + b.v); }
    friend Double1 operator- (Double1 a, Double1 b) noexcept { return Double1 (a.v - b.v); }
    friend Double1 operator* (Double1 a, Double1 b) noexcept { return Double1 (a.v * b.v); }
    friend Double1 operator/ (Double1 a, Double1 b) noexcept { return Double1 (a.v / b.v); }
    friend Double1 operator- (Double1 a) noexcept { return Double1 (-a.v); }

    Double1& operator+= (Double1 other) noexcept { return *this = *this + other; }
    Double1& operator-= (Double1 other) noexcept { return *this = *this - other; }
    Double1& operator*= (Double1 other) noexcept { return *this = *this * other; }

    friend Double1 sqrt (Double1 a) noexcept { return Double1 (std::sqrt (a.v)); }
    friend Double1 abs (Double1 a) noexcept { return Double1 (std::abs (a.v)); }

    /** The smaller (larger) value; where either is NaN, `b`, as the vector instructions give. */
    friend Double1 min (Double1 a, Double1 b) noexcept { return a.v < b.v ? a : b; }
    friend Double1 max (Double1 a, Double1 b) noexcept { return a.v > b.v ? a : b; }

    friend Double1 withSignOf (Double1 magnitude, Double1 sign) noexcept { return Double1 (std::copysign (magnitude.v, sign.v)); }

    friend Double1 selectGreater (Double1 a, Double1 b, Double1 ifGreater, Double1 otherwise) noexcept
    {
        return a.v > b.v ? ifGreater : otherwise;
    }

    /** 2^n for the whole number n that `shifted` holds as n + 1.5 * 2^52 (n in -1022..1023). */
    friend Double1 powerOfTwoOfShifted (Double1 shifted) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &shifted.v, sizeof bits);
        bits = (bits - (0x4338000000000000ull - 1023)) << 52;
        double result;
        std::memcpy (&result, &bits, sizeof result);
        return Double1 (result);
    }

    /** x = mantissa * 2^exponent with the mantissa in [1, 2), for positive, normal x. */
    friend void splitExponent (Double1 x, Double1& mantissa, Double1& exponent) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &x.v, sizeof bits);
        exponent = Double1 (static_cast<double> (static_cast<int64_t> (bits >> 52)) - 1023.0);
        bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
        std::memcpy (&mantissa.v, &bits, sizeof bits);
    }
};

/** One float with the interface of the wider float lane types. */
struct Float1
{
    static constexpr int size = 1;
    float v = 0;

    Float1() noexcept = default;
    explicit Float1 (float value) noexcept : v (value) {}

    static Float1 fromFloats (const float* one) noexcept { return Float1 (*one); }
    static Float1 fromDoubles (const double* one) noexcept { return Float1 (static_cast<float> (*one)); }
    void toFloats (float* one) const noexcept { *one = v; }

    float value() const noexcept { return v; }

    friend Float1 operator+ (Float1 a, Float1 b) noexcept { return Float1 (a.v + b.v); }
    friend Float1 operator- (Float1 a, Float1 b) noexcept { return Float1 (a.v - b.v); }
    friend Float1 operator* (Float1 a, Float1 b) noexcept { return Float1 (a.v * b.v); }
    friend Float1 operator/ (Float1 a, Float1 b) noexcept { return Float1 (a.v / b.v); }

    friend Float1 abs (Float1 a) noexcept { return Float1 (std::abs (a.v)); }
    friend Float1 min (Float1 a, Float1 b) noexcept { return a.v < b.v ? a : b; }
    friend Float1 withSignOf (Float1 magnitude, Float1 sign) noexcept { return Float1 (std::copysign (magnitude.v, sign.v)); }

    /** 2^n for the whole number n that `shifted` holds as n + 1.5 * 2^23 (n in -126..127). */
    friend Float1 powerOfTwoOfShifted (Float1 shifted) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &shifted.v, sizeof bits);
        bits = (bits - (0x4b400000u - 127)) << 23;
        float result;
        std::memcpy (&result, &bits, sizeof result);
        return Float1 (result);
    }
};

//==============================================================================
/*  Channels in lanes: a stage that runs on a mono buffer or on both channels takes `Double1` or
    `Double2` as its `Channels`, one lane a channel. */

/** The channels' values in the lanes of `Channels`; a mono `Channels` takes the first. */
template <typename Channels>
inline Channels channelsOf (double left, double right) noexcept
{
    if constexpr (Channels::size == 1)
        return Channels (left);
    else
        return Channels (left, right);
}

/** Lane `channel` of one- or two-lane doubles. */
inline double channelOf (const Double1& lanes, size_t) noexcept { return lanes.value(); }
inline double channelOf (const Double2& lanes, size_t channel) noexcept { return channel == 0 ? lanes.left() : lanes.right(); }
