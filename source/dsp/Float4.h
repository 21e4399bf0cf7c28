#pragma once

#include "dsp/Double2.h"

#include <cmath>

/** Four floats handled as one value: two stereo samples (left and right of the first, then of the
    second), for the stages whose results the engine stores as floats and so works out in single
    precision. Every operation is the plain IEEE operation on each lane. */
struct Float4
{
#if THORNWADE_DOUBLE2_SSE2
    __m128 v;

    Float4() noexcept : v (_mm_setzero_ps()) {}
    explicit Float4 (__m128 value) noexcept : v (value) {}
    explicit Float4 (float all) noexcept : v (_mm_set1_ps (all)) {}

    /** Two stereo samples held as doubles, rounded to float: the first in lanes 0 and 1. */
    Float4 (Double2 first, Double2 second) noexcept : v (_mm_movelh_ps (_mm_cvtpd_ps (first.v), _mm_cvtpd_ps (second.v))) {}

    /** Four consecutive doubles, rounded to float. */
    static Float4 fromDoubles (const double* four) noexcept { return { Double2::fromDoubles (four), Double2::fromDoubles (four + 2) }; }

    /** Four consecutive floats. */
    static Float4 fromFloats (const float* four) noexcept { return Float4 (_mm_loadu_ps (four)); }

    /** The four lanes stored as four consecutive floats. */
    void toFloats (float* four) const noexcept { _mm_storeu_ps (four, v); }

    float firstLane() const noexcept { return _mm_cvtss_f32 (v); }

    /** Lanes 0 and 1 (the first stereo sample) stored as two consecutive floats. */
    void toFloatPair (float* pair) const noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (pair), v); }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return Float4 (_mm_add_ps (a.v, b.v)); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return Float4 (_mm_sub_ps (a.v, b.v)); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return Float4 (_mm_mul_ps (a.v, b.v)); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return Float4 (_mm_div_ps (a.v, b.v)); }

    friend Float4 abs (Float4 a) noexcept { return Float4 (_mm_andnot_ps (_mm_set1_ps (-0.0f), a.v)); }

    /** Per lane: the smaller value; where either is NaN, `b`. */
    friend Float4 min (Float4 a, Float4 b) noexcept { return Float4 (_mm_min_ps (a.v, b.v)); }

    /** Per lane: a non-negative magnitude given the sign of `sign`. */
    friend Float4 withSignOf (Float4 magnitude, Float4 sign) noexcept
    {
        return Float4 (_mm_or_ps (magnitude.v, _mm_and_ps (sign.v, _mm_set1_ps (-0.0f))));
    }

    /** Per lane: 2^n for the whole number n that `shifted` holds as n + 1.5 * 2^23 (n in -126..127). */
    friend Float4 powerOfTwoOfShifted (Float4 shifted) noexcept
    {
        // As for doubles: the whole number sits in the low mantissa bits.
        const auto bias = _mm_set1_epi32 (0x4b400000 - 127);
        return Float4 (_mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (_mm_castps_si128 (shifted.v), bias), 23)));
    }
#elif THORNWADE_DOUBLE2_NEON
    float32x4_t v;

    Float4() noexcept : v (vdupq_n_f32 (0.0f)) {}
    explicit Float4 (float32x4_t value) noexcept : v (value) {}
    explicit Float4 (float all) noexcept : v (vdupq_n_f32 (all)) {}

    Float4 (Double2 first, Double2 second) noexcept : v (vcvt_high_f32_f64 (vcvt_f32_f64 (first.v), second.v)) {}

    static Float4 fromDoubles (const double* four) noexcept { return { Double2::fromDoubles (four), Double2::fromDoubles (four + 2) }; }
    static Float4 fromFloats (const float* four) noexcept { return Float4 (vld1q_f32 (four)); }

    void toFloats (float* four) const noexcept { vst1q_f32 (four, v); }

    float firstLane() const noexcept { return vgetq_lane_f32 (v, 0); }

    void toFloatPair (float* pair) const noexcept { vst1_f32 (pair, vget_low_f32 (v)); }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return Float4 (vaddq_f32 (a.v, b.v)); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return Float4 (vsubq_f32 (a.v, b.v)); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return Float4 (vmulq_f32 (a.v, b.v)); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return Float4 (vdivq_f32 (a.v, b.v)); }

    friend Float4 abs (Float4 a) noexcept { return Float4 (vabsq_f32 (a.v)); }

    // A comparison picks the lanes, as for Double2: the processor's own minimum gives NaN.
    friend Float4 min (Float4 a, Float4 b) noexcept { return Float4 (vbslq_f32 (vcltq_f32 (a.v, b.v), a.v, b.v)); }

    friend Float4 withSignOf (Float4 magnitude, Float4 sign) noexcept
    {
        const auto signBit = vandq_u32 (vreinterpretq_u32_f32 (sign.v), vdupq_n_u32 (0x80000000u));
        return Float4 (vreinterpretq_f32_u32 (vorrq_u32 (vreinterpretq_u32_f32 (magnitude.v), signBit)));
    }

    friend Float4 powerOfTwoOfShifted (Float4 shifted) noexcept
    {
        const auto bias = vdupq_n_u32 (0x4b400000u - 127);
        return Float4 (vreinterpretq_f32_u32 (vshlq_n_u32 (vsubq_u32 (vreinterpretq_u32_f32 (shifted.v), bias), 23)));
    }
#else
    float lanes[4] {};

    Float4() noexcept = default;
    explicit Float4 (float all) noexcept : lanes { all, all, all, all } {}

    Float4 (Double2 first, Double2 second) noexcept
        : lanes { static_cast<float> (first.left()), static_cast<float> (first.right()), static_cast<float> (second.left()),
                  static_cast<float> (second.right()) }
    {
    }

    static Float4 fromDoubles (const double* four) noexcept { return { Double2::fromDoubles (four), Double2::fromDoubles (four + 2) }; }

    static Float4 fromFloats (const float* four) noexcept
    {
        Float4 result;
        for (int i = 0; i < 4; ++i)
            result.lanes[i] = four[i];
        return result;
    }

    void toFloats (float* four) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            four[i] = lanes[i];
    }

    float firstLane() const noexcept { return lanes[0]; }

    void toFloatPair (float* pair) const noexcept
    {
        pair[0] = lanes[0];
        pair[1] = lanes[1];
    }

    template <typename Operation>
    static Float4 eachLane (const Float4& a, const Float4& b, Operation operation) noexcept
    {
        Float4 result;
        for (int i = 0; i < 4; ++i)
            result.lanes[i] = operation (a.lanes[i], b.lanes[i]);
        return result;
    }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x + y; }); }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x - y; }); }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x * y; }); }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x / y; }); }

    friend Float4 abs (Float4 a) noexcept { return eachLane (a, a, [] (float x, float) { return std::abs (x); }); }
    friend Float4 min (Float4 a, Float4 b) noexcept { return eachLane (a, b, [] (float x, float y) { return x < y ? x : y; }); }

    friend Float4 withSignOf (Float4 magnitude, Float4 sign) noexcept
    {
        return eachLane (magnitude, sign, [] (float x, float y) { return std::copysign (x, y); });
    }

    friend Float4 powerOfTwoOfShifted (Float4 shifted) noexcept
    {
        return eachLane (shifted, shifted, [] (float x, float) { return std::ldexp (1.0f, (int) (x - 12582912.0f)); });
    }
#endif

    static constexpr int size = 4;
};
