#pragma once

#include "dsp/Double2.h"
#include "dsp/InstructionSet.h"

#if THORNWADE_FUSED_PATH_BUILT
 #include <immintrin.h>

/** Four doubles handled as one value in the AVX2/FMA build: two stereo values side by side (two
    samples, or two voices of one sample), the first in the low half. Every operation is the plain
    IEEE operation on each lane. Its members are compiled for AVX2/FMA: only the `...Fused` members
    may use it, which inline them (see dsp/InstructionSet.h). */
struct Double4
{
    static constexpr int size = 4;
    __m256d v;

    Double4() noexcept = default;
    THORNWADE_FUSED_TARGET explicit Double4 (__m256d value) noexcept : v (value) {}
    THORNWADE_FUSED_TARGET explicit Double4 (double all) noexcept : v (_mm256_set1_pd (all)) {}
    THORNWADE_FUSED_TARGET Double4 (Double2 low, Double2 high) noexcept
        : v (_mm256_insertf128_pd (_mm256_castpd128_pd256 (low.v), high.v, 1))
    {
    }

    /** Four consecutive doubles. */
    THORNWADE_FUSED_TARGET static Double4 fromDoubles (const double* four) noexcept { return Double4 (_mm256_loadu_pd (four)); }

    /** Four consecutive floats, widened. */
    THORNWADE_FUSED_TARGET static Double4 fromFloats (const float* four) noexcept { return Double4 (_mm256_cvtps_pd (_mm_loadu_ps (four))); }

    /** The four lanes stored as four consecutive doubles. */
    THORNWADE_FUSED_TARGET void toDoubles (double* four) const noexcept { _mm256_storeu_pd (four, v); }

    /** Lanes 0 and 2 stored as two consecutive doubles at `evenLanes`, lanes 1 and 3 at `oddLanes`. */
    THORNWADE_FUSED_TARGET void toAlternateDoubles (double* evenLanes, double* oddLanes) const noexcept
    {
        const auto ordered = _mm256_permute4x64_pd (v, 0xd8);
        _mm_storeu_pd (evenLanes, _mm256_castpd256_pd128 (ordered));
        _mm_storeu_pd (oddLanes, _mm256_extractf128_pd (ordered, 1));
    }

    /** The four lanes' whole parts toward zero, as a conversion to int gives them, stored as four
        consecutive ints. */
    THORNWADE_FUSED_TARGET void toTruncatedInts (int* four) const noexcept
    {
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (four), _mm256_cvttpd_epi32 (v));
    }

    /** Four consecutive ints, as doubles. */
    THORNWADE_FUSED_TARGET static Double4 fromInts (const int* four) noexcept
    {
        return Double4 (_mm256_cvtepi32_pd (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (four))));
    }

    THORNWADE_FUSED_TARGET Double2 low() const noexcept { return Double2 (_mm256_castpd256_pd128 (v)); }
    THORNWADE_FUSED_TARGET Double2 high() const noexcept { return Double2 (_mm256_extractf128_pd (v, 1)); }

    /** The four consecutive floats that two stereo reads start at, each pair of channels read from
        its own `left` and `right`, as four values oldest first: lanes (first left, first right,
        second left, second right), the arrangement of `Double2::fromFourFloats` in each half. */
    THORNWADE_FUSED_TARGET static void fromFourFloats (const float* firstLeft, const float* firstRight, const float* secondLeft,
                                                       const float* secondRight, Double4& oldest, Double4& second, Double4& third,
                                                       Double4& newest) noexcept
    {
        const auto firstLow = _mm_unpacklo_ps (_mm_loadu_ps (firstLeft), _mm_loadu_ps (firstRight));
        const auto firstHigh = _mm_unpackhi_ps (_mm_loadu_ps (firstLeft), _mm_loadu_ps (firstRight));
        const auto secondLow = _mm_unpacklo_ps (_mm_loadu_ps (secondLeft), _mm_loadu_ps (secondRight));
        const auto secondHigh = _mm_unpackhi_ps (_mm_loadu_ps (secondLeft), _mm_loadu_ps (secondRight));
        oldest = Double4 (_mm256_cvtps_pd (_mm_movelh_ps (firstLow, secondLow)));
        second = Double4 (_mm256_cvtps_pd (_mm_movehl_ps (secondLow, firstLow)));
        third = Double4 (_mm256_cvtps_pd (_mm_movelh_ps (firstHigh, secondHigh)));
        newest = Double4 (_mm256_cvtps_pd (_mm_movehl_ps (secondHigh, firstHigh)));
    }

    THORNWADE_FUSED_TARGET friend Double4 operator+ (Double4 a, Double4 b) noexcept { return Double4 (_mm256_add_pd (a.v, b.v)); }
    THORNWADE_FUSED_TARGET friend Double4 operator- (Double4 a, Double4 b) noexcept { return Double4 (_mm256_sub_pd (a.v, b.v)); }
    THORNWADE_FUSED_TARGET friend Double4 operator* (Double4 a, Double4 b) noexcept { return Double4 (_mm256_mul_pd (a.v, b.v)); }
    THORNWADE_FUSED_TARGET friend Double4 operator/ (Double4 a, Double4 b) noexcept { return Double4 (_mm256_div_pd (a.v, b.v)); }
    THORNWADE_FUSED_TARGET Double4& operator+= (Double4 b) noexcept { return *this = *this + b; }

    /** The four lanes rounded to float and stored as four consecutive floats (both stereo samples, first sample first). */
    THORNWADE_FUSED_TARGET void toFloats (float* four) const noexcept { _mm_storeu_ps (four, _mm256_cvtpd_ps (v)); }

    /** Per lane: the smaller (larger) value; where either is NaN, `b`. */
    THORNWADE_FUSED_TARGET friend Double4 min (Double4 a, Double4 b) noexcept { return Double4 (_mm256_min_pd (a.v, b.v)); }
    THORNWADE_FUSED_TARGET friend Double4 max (Double4 a, Double4 b) noexcept { return Double4 (_mm256_max_pd (a.v, b.v)); }

    /** Per lane: a non-negative magnitude given the sign of `sign`. */
    THORNWADE_FUSED_TARGET friend Double4 withSignOf (Double4 magnitude, Double4 sign) noexcept
    {
        return Double4 (_mm256_or_pd (magnitude.v, _mm256_and_pd (sign.v, _mm256_set1_pd (-0.0))));
    }

    /** Per lane: 2^n for the whole number n that `shifted` holds as n + 1.5 * 2^52 (n in -1022..1023). */
    THORNWADE_FUSED_TARGET friend Double4 powerOfTwoOfShifted (Double4 shifted) noexcept
    {
        const auto bias = _mm256_set1_epi64x (0x4338000000000000ll - 1023);
        return Double4 (_mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_sub_epi64 (_mm256_castpd_si256 (shifted.v), bias), 52)));
    }

    /** Per lane: `a` with its sign turned over where `signs` is negative (exact, and never merged
        into a neighbouring multiplication as a product by -1 could be). */
    THORNWADE_FUSED_TARGET friend Double4 flipSigns (Double4 a, Double4 signs) noexcept
    {
        return Double4 (_mm256_xor_pd (a.v, _mm256_and_pd (signs.v, _mm256_set1_pd (-0.0))));
    }

    /** Per lane: x = mantissa * 2^exponent with the mantissa in [1, 2), for positive, normal x. */
    THORNWADE_FUSED_TARGET friend void splitExponent (Double4 x, Double4& mantissa, Double4& exponent) noexcept
    {
        const auto bits = _mm256_castpd_si256 (x.v);
        const auto twoToThe52 = _mm256_set1_epi64x (0x4330000000000000ll);
        const auto biased = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52), twoToThe52)),
                                           _mm256_castsi256_pd (twoToThe52));
        exponent = Double4 (_mm256_sub_pd (biased, _mm256_set1_pd (1023.0)));
        mantissa = Double4 (_mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffll)),
                                                                  _mm256_set1_epi64x (0x3ff0000000000000ll))));
    }

    THORNWADE_FUSED_TARGET friend Double4 sqrt (Double4 a) noexcept { return Double4 (_mm256_sqrt_pd (a.v)); }
    THORNWADE_FUSED_TARGET friend Double4 abs (Double4 a) noexcept { return Double4 (_mm256_andnot_pd (_mm256_set1_pd (-0.0), a.v)); }

    /** Per lane: `ifEqual` where a == b, else `otherwise`. */
    THORNWADE_FUSED_TARGET friend Double4 selectEqual (Double4 a, Double4 b, Double4 ifEqual, Double4 otherwise) noexcept
    {
        return Double4 (_mm256_blendv_pd (otherwise.v, ifEqual.v, _mm256_cmp_pd (a.v, b.v, _CMP_EQ_OQ)));
    }

    /** Per lane: `ifGreater` where a > b, else `otherwise`. */
    THORNWADE_FUSED_TARGET friend Double4 selectGreater (Double4 a, Double4 b, Double4 ifGreater, Double4 otherwise) noexcept
    {
        return Double4 (_mm256_blendv_pd (otherwise.v, ifGreater.v, _mm256_cmp_pd (a.v, b.v, _CMP_GT_OQ)));
    }

    THORNWADE_FUSED_TARGET friend Double4 operator- (Double4 a) noexcept { return Double4 (_mm256_xor_pd (a.v, _mm256_set1_pd (-0.0))); }
};
#endif
