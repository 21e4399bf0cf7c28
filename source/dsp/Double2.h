#pragma once

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define THORNWADE_DOUBLE2_SSE2 1
#elif defined(__aarch64__) || defined(_M_ARM64)
 // Every 64-bit ARM processor has the Advanced SIMD unit, double lanes included.
 #include <arm_neon.h>
 #define THORNWADE_DOUBLE2_NEON 1
#endif

/** Two doubles handled as one value: the left and the right channel of a stereo sample, so that
    both channels of a filter or a stage run in one instruction stream. Every operation is the
    plain IEEE operation on each lane, so the results are those of the same arithmetic done one
    channel after the other. */
struct Double2
{
#if THORNWADE_DOUBLE2_SSE2
    __m128d v;

    Double2() noexcept : v (_mm_setzero_pd()) {}
    explicit Double2 (__m128d value) noexcept : v (value) {}
    Double2 (double left, double right) noexcept : v (_mm_set_pd (right, left)) {}
    explicit Double2 (double both) noexcept : v (_mm_set1_pd (both)) {}

    /** Two consecutive floats, widened. */
    static Double2 fromFloats (const float* pair) noexcept
    {
        // An 8-byte load through the integer vector type, which may alias the floats.
        return Double2 (_mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair)))));
    }

    /** Two consecutive doubles. */
    static Double2 fromDoubles (const double* pair) noexcept { return Double2 (_mm_loadu_pd (pair)); }

    /** Both lanes stored as two consecutive doubles. */
    void toDoubles (double* pair) const noexcept { _mm_storeu_pd (pair, v); }

    /** Both lanes rounded to float and stored as two consecutive floats. */
    void toFloats (float* pair) const noexcept
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (pair), _mm_castps_si128 (_mm_cvtpd_ps (v)));
    }

    /** Four consecutive floats of each channel, widened into four pairs: `first` holds both
        channels' first float, and so on. */
    static void fromFourFloats (const float* left, const float* right, Double2& first, Double2& second, Double2& third,
                                Double2& fourth) noexcept
    {
        const auto l = _mm_loadu_ps (left);
        const auto r = _mm_loadu_ps (right);
        const auto low = _mm_unpacklo_ps (l, r);
        const auto high = _mm_unpackhi_ps (l, r);
        first = Double2 (_mm_cvtps_pd (low));
        second = Double2 (_mm_cvtps_pd (_mm_movehl_ps (low, low)));
        third = Double2 (_mm_cvtps_pd (high));
        fourth = Double2 (_mm_cvtps_pd (_mm_movehl_ps (high, high)));
    }

    /** Both lanes' whole parts toward zero, as a conversion to int gives them, stored as two
        consecutive ints. */
    void toTruncatedInts (int* pair) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (pair), _mm_cvttpd_epi32 (v)); }

    /** Two consecutive ints, as doubles. */
    static Double2 fromInts (const int* pair) noexcept
    {
        return Double2 (_mm_cvtepi32_pd (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair))));
    }

    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept { return Double2 (_mm_add_pd (a.v, b.v)); }
    friend Double2 operator- (Double2 a, Double2 b) noexcept { return Double2 (_mm_sub_pd (a.v, b.v)); }
    friend Double2 operator* (Double2 a, Double2 b) noexcept { return Double2 (_mm_mul_pd (a.v, b.v)); }
    friend Double2 operator/ (Double2 a, Double2 b) noexcept { return Double2 (_mm_div_pd (a.v, b.v)); }

    friend Double2 operator- (Double2 a) noexcept { return Double2 (_mm_xor_pd (a.v, _mm_set1_pd (-0.0))); }

    friend Double2 sqrt (Double2 a) noexcept { return Double2 (_mm_sqrt_pd (a.v)); }
    friend Double2 abs (Double2 a) noexcept { return Double2 (_mm_andnot_pd (_mm_set1_pd (-0.0), a.v)); }

    /** Per lane: the smaller (larger) value; where either is NaN, `b`. */
    friend Double2 min (Double2 a, Double2 b) noexcept { return Double2 (_mm_min_pd (a.v, b.v)); }
    friend Double2 max (Double2 a, Double2 b) noexcept { return Double2 (_mm_max_pd (a.v, b.v)); }

    /** Per lane: a non-negative magnitude given the sign of `sign`. */
    friend Double2 withSignOf (Double2 magnitude, Double2 sign) noexcept
    {
        return Double2 (_mm_or_pd (magnitude.v, _mm_and_pd (sign.v, _mm_set1_pd (-0.0))));
    }

    /** Per lane: 2^n for the whole number n that `shifted` holds as n + 1.5 * 2^52 (n in -1022..1023). */
    friend Double2 powerOfTwoOfShifted (Double2 shifted) noexcept
    {
        // The whole number sits in the low mantissa bits: subtracting the shift's bits and adding
        // the exponent bias gives the biased exponent of 2^n.
        const auto bias = _mm_set1_epi64x (0x4338000000000000ll - 1023);
        return Double2 (_mm_castsi128_pd (_mm_slli_epi64 (_mm_sub_epi64 (_mm_castpd_si128 (shifted.v), bias), 52)));
    }

    /** Per lane: x = m 2^e split into m in [1, 2) and e, for a positive, normal x. */
    friend void splitExponent (Double2 x, Double2& mantissa, Double2& exponent) noexcept
    {
        const auto bits = _mm_castpd_si128 (x.v);
        const auto twoToThe52 = _mm_set1_epi64x (0x4330000000000000ll);
        // The biased exponent, placed in the mantissa of 2^52 and read back as a double.
        const auto biased = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), twoToThe52)),
                                        _mm_castsi128_pd (twoToThe52));
        exponent = Double2 (_mm_sub_pd (biased, _mm_set1_pd (1023.0)));
        mantissa = Double2 (_mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffll)),
                                                            _mm_set1_epi64x (0x3ff0000000000000ll))));
    }

    /** Per lane: `ifGreater` where a > b, else `otherwise`. */
    friend Double2 selectGreater (Double2 a, Double2 b, Double2 ifGreater, Double2 otherwise) noexcept
    {
        const auto mask = _mm_cmpgt_pd (a.v, b.v);
        return Double2 (_mm_or_pd (_mm_and_pd (mask, ifGreater.v), _mm_andnot_pd (mask, otherwise.v)));
    }
#elif THORNWADE_DOUBLE2_NEON
    float64x2_t v;

    Double2() noexcept : v (vdupq_n_f64 (0.0)) {}
    explicit Double2 (float64x2_t value) noexcept : v (value) {}
    Double2 (double left, double right) noexcept : v (vcombine_f64 (vdup_n_f64 (left), vdup_n_f64 (right))) {}
    explicit Double2 (double both) noexcept : v (vdupq_n_f64 (both)) {}

    static Double2 fromFloats (const float* pair) noexcept { return Double2 (vcvt_f64_f32 (vld1_f32 (pair))); }
    static Double2 fromDoubles (const double* pair) noexcept { return Double2 (vld1q_f64 (pair)); }

    void toDoubles (double* pair) const noexcept { vst1q_f64 (pair, v); }
    void toFloats (float* pair) const noexcept { vst1_f32 (pair, vcvt_f32_f64 (v)); }

    static void fromFourFloats (const float* left, const float* right, Double2& first, Double2& second, Double2& third,
                                Double2& fourth) noexcept
    {
        const auto l = vld1q_f32 (left);
        const auto r = vld1q_f32 (right);
        const auto low = vzip1q_f32 (l, r);
        const auto high = vzip2q_f32 (l, r);
        first = Double2 (vcvt_f64_f32 (vget_low_f32 (low)));
        second = Double2 (vcvt_high_f64_f32 (low));
        third = Double2 (vcvt_f64_f32 (vget_low_f32 (high)));
        fourth = Double2 (vcvt_high_f64_f32 (high));
    }

    void toTruncatedInts (int* pair) const noexcept { vst1_s32 (pair, vmovn_s64 (vcvtq_s64_f64 (v))); }
    static Double2 fromInts (const int* pair) noexcept { return Double2 (vcvtq_f64_s64 (vmovl_s32 (vld1_s32 (pair)))); }

    double left() const noexcept { return vgetq_lane_f64 (v, 0); }
    double right() const noexcept { return vgetq_lane_f64 (v, 1); }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept { return Double2 (vaddq_f64 (a.v, b.v)); }
    friend Double2 operator- (Double2 a, Double2 b) noexcept { return Double2 (vsubq_f64 (a.v, b.v)); }
    friend Double2 operator* (Double2 a, Double2 b) noexcept { return Double2 (vmulq_f64 (a.v, b.v)); }
    friend Double2 operator/ (Double2 a, Double2 b) noexcept { return Double2 (vdivq_f64 (a.v, b.v)); }

    friend Double2 operator- (Double2 a) noexcept { return Double2 (vnegq_f64 (a.v)); }

    friend Double2 sqrt (Double2 a) noexcept { return Double2 (vsqrtq_f64 (a.v)); }
    friend Double2 abs (Double2 a) noexcept { return Double2 (vabsq_f64 (a.v)); }

    // The processor's own minimum and maximum give NaN where either lane is NaN: a comparison
    // picks the lanes instead, as the x86 instructions do.
    friend Double2 min (Double2 a, Double2 b) noexcept { return Double2 (vbslq_f64 (vcltq_f64 (a.v, b.v), a.v, b.v)); }
    friend Double2 max (Double2 a, Double2 b) noexcept { return Double2 (vbslq_f64 (vcgtq_f64 (a.v, b.v), a.v, b.v)); }

    friend Double2 withSignOf (Double2 magnitude, Double2 sign) noexcept
    {
        const auto signBit = vandq_u64 (vreinterpretq_u64_f64 (sign.v), vdupq_n_u64 (0x8000000000000000ull));
        return Double2 (vreinterpretq_f64_u64 (vorrq_u64 (vreinterpretq_u64_f64 (magnitude.v), signBit)));
    }

    friend Double2 powerOfTwoOfShifted (Double2 shifted) noexcept
    {
        const auto bias = vdupq_n_u64 (0x4338000000000000ull - 1023);
        return Double2 (vreinterpretq_f64_u64 (vshlq_n_u64 (vsubq_u64 (vreinterpretq_u64_f64 (shifted.v), bias), 52)));
    }

    friend void splitExponent (Double2 x, Double2& mantissa, Double2& exponent) noexcept
    {
        const auto bits = vreinterpretq_u64_f64 (x.v);
        exponent = Double2 (vsubq_f64 (vcvtq_f64_u64 (vshrq_n_u64 (bits, 52)), vdupq_n_f64 (1023.0)));
        mantissa = Double2 (vreinterpretq_f64_u64 (vorrq_u64 (vandq_u64 (bits, vdupq_n_u64 (0x000fffffffffffffull)),
                                                              vdupq_n_u64 (0x3ff0000000000000ull))));
    }

    friend Double2 selectGreater (Double2 a, Double2 b, Double2 ifGreater, Double2 otherwise) noexcept
    {
        return Double2 (vbslq_f64 (vcgtq_f64 (a.v, b.v), ifGreater.v, otherwise.v));
    }
#else
    double l = 0, r = 0;

    Double2() noexcept = default;
    Double2 (double left, double right) noexcept : l (left), r (right) {}
    explicit Double2 (double both) noexcept : l (both), r (both) {}

    static Double2 fromFloats (const float* pair) noexcept { return { pair[0], pair[1] }; }
    static Double2 fromDoubles (const double* pair) noexcept { return { pair[0], pair[1] }; }

    void toDoubles (double* pair) const noexcept
    {
        pair[0] = l;
        pair[1] = r;
    }

    void toFloats (float* pair) const noexcept
    {
        pair[0] = static_cast<float> (l);
        pair[1] = static_cast<float> (r);
    }

    static void fromFourFloats (const float* left, const float* right, Double2& first, Double2& second, Double2& third,
                                Double2& fourth) noexcept
    {
        first = { left[0], right[0] };
        second = { left[1], right[1] };
        third = { left[2], right[2] };
        fourth = { left[3], right[3] };
    }

    void toTruncatedInts (int* pair) const noexcept
    {
        pair[0] = static_cast<int> (l);
        pair[1] = static_cast<int> (r);
    }

    static Double2 fromInts (const int* pair) noexcept { return { static_cast<double> (pair[0]), static_cast<double> (pair[1]) }; }

    double left() const noexcept { return l; }
    double right() const noexcept { return r; }

    friend Double2 operator+ (Double2 a, Double2 b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend Double2 operator- (Double2 a, Double2 b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend Double2 operator* (Double2 a, Double2 b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend Double2 operator/ (Double2 a, Double2 b) noexcept { return { a.l / b.l, a.r / b.r }; }

    friend Double2 operator- (Double2 a) noexcept { return { -a.l, -a.r }; }

    friend Double2 sqrt (Double2 a) noexcept { return { std::sqrt (a.l), std::sqrt (a.r) }; }
    friend Double2 abs (Double2 a) noexcept { return { std::abs (a.l), std::abs (a.r) }; }

    friend Double2 min (Double2 a, Double2 b) noexcept { return { a.l < b.l ? a.l : b.l, a.r < b.r ? a.r : b.r }; }
    friend Double2 max (Double2 a, Double2 b) noexcept { return { a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r }; }

    friend Double2 withSignOf (Double2 magnitude, Double2 sign) noexcept
    {
        return { std::copysign (magnitude.l, sign.l), std::copysign (magnitude.r, sign.r) };
    }

    friend Double2 powerOfTwoOfShifted (Double2 shifted) noexcept
    {
        return { std::ldexp (1.0, (int) (shifted.l - 6755399441055744.0)), std::ldexp (1.0, (int) (shifted.r - 6755399441055744.0)) };
    }

    friend void splitExponent (Double2 x, Double2& mantissa, Double2& exponent) noexcept
    {
        int left = 0, right = 0;
        mantissa = { 2.0 * std::frexp (x.l, &left), 2.0 * std::frexp (x.r, &right) };
        exponent = { left - 1.0, right - 1.0 };
    }

    friend Double2 selectGreater (Double2 a, Double2 b, Double2 ifGreater, Double2 otherwise) noexcept
    {
        return { a.l > b.l ? ifGreater.l : otherwise.l, a.r > b.r ? ifGreater.r : otherwise.r };
    }
#endif

    Double2& operator+= (Double2 other) noexcept { return *this = *this + other; }
    Double2& operator-= (Double2 other) noexcept { return *this = *this - other; }
    Double2& operator*= (Double2 other) noexcept { return *this = *this * other; }

    static constexpr int size = 2;
};
