#pragma once

#include "dsp/Double4.h"
#include "dsp/Float4.h"
#include "dsp/InstructionSet.h"

#if THORNWADE_FUSED_PATH_BUILT
 #include <immintrin.h>

/** Eight floats handled as one value in the AVX2/FMA build: four stereo samples in turn, as four
    `Float4` lanes' worth side by side. Every operation is the plain IEEE operation on each lane.
    Its members are compiled for AVX2/FMA: only the `...Fused` members may use it, which inline
    them (see dsp/InstructionSet.h). */
struct Float8
{
    static constexpr int size = 8;
    __m256 v;

    Float8() noexcept = default;
    THORNWADE_FUSED_TARGET explicit Float8 (__m256 value) noexcept : v (value) {}
    THORNWADE_FUSED_TARGET explicit Float8 (float all) noexcept : v (_mm256_set1_ps (all)) {}

    /** Eight consecutive doubles, rounded to float. */
    THORNWADE_FUSED_TARGET static Float8 fromDoubles (const double* eight) noexcept
    {
        const auto low = _mm256_cvtpd_ps (_mm256_loadu_pd (eight));
        const auto high = _mm256_cvtpd_ps (_mm256_loadu_pd (eight + 4));
        return Float8 (_mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1));
    }

    /** The eight lanes stored as eight consecutive floats. */
    THORNWADE_FUSED_TARGET void toFloats (float* eight) const noexcept { _mm256_storeu_ps (eight, v); }

    THORNWADE_FUSED_TARGET friend Float8 operator+ (Float8 a, Float8 b) noexcept { return Float8 (_mm256_add_ps (a.v, b.v)); }
    THORNWADE_FUSED_TARGET friend Float8 operator- (Float8 a, Float8 b) noexcept { return Float8 (_mm256_sub_ps (a.v, b.v)); }
    THORNWADE_FUSED_TARGET friend Float8 operator* (Float8 a, Float8 b) noexcept { return Float8 (_mm256_mul_ps (a.v, b.v)); }
    THORNWADE_FUSED_TARGET friend Float8 operator/ (Float8 a, Float8 b) noexcept { return Float8 (_mm256_div_ps (a.v, b.v)); }

    THORNWADE_FUSED_TARGET friend Float8 abs (Float8 a) noexcept { return Float8 (_mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v)); }

    /** Per lane: the smaller value; where either is NaN, `b`. */
    THORNWADE_FUSED_TARGET friend Float8 min (Float8 a, Float8 b) noexcept { return Float8 (_mm256_min_ps (a.v, b.v)); }

    /** Per lane: a non-negative magnitude given the sign of `sign`. */
    THORNWADE_FUSED_TARGET friend Float8 withSignOf (Float8 magnitude, Float8 sign) noexcept
    {
        return Float8 (_mm256_or_ps (magnitude.v, _mm256_and_ps (sign.v, _mm256_set1_ps (-0.0f))));
    }

    /** Per lane: 2^n for the whole number n that `shifted` holds as n + 1.5 * 2^23 (n in -126..127). */
    THORNWADE_FUSED_TARGET friend Float8 powerOfTwoOfShifted (Float8 shifted) noexcept
    {
        const auto bias = _mm256_set1_epi32 (0x4b400000 - 127);
        return Float8 (_mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_sub_epi32 (_mm256_castps_si256 (shifted.v), bias), 23)));
    }
};
#endif
