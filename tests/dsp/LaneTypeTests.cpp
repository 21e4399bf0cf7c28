// The engine's two- and four-lane values (SSE2 on x86-64, NEON on 64-bit ARM) against the same
// operations written one lane at a time in plain C++: every result must be the plain one to the
// bit, over a table of values that holds signed zeros, subnormals, infinities and NaNs, and the
// smaller and larger value must be the second one wherever either is NaN, as the header says.

#include "dsp/Lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Operands for the lane tests: nested loops over this table pair each value with each value,
// itself included, in both orders. Dividing the smallest normal number by 4 is exact and gives a
// negative subnormal.
template <typename Real>
std::vector<Real> edgeValues()
{
    using limits = std::numeric_limits<Real>;
    return { Real (0), -Real (0), Real (1.5), Real (-2.25), Real (0.1), Real (-7e3), limits::denorm_min(),
             -limits::min() / Real (4), limits::max(), limits::infinity(), -limits::infinity(), limits::quiet_NaN() };
}

/** The same bits, or NaN both (a NaN's payload is the processor's own). */
template <typename Real>
bool same (Real a, Real b)
{
    // NaN is settled before the bytes are compared, so two NaNs with different bits pass and a NaN
    // beside a number fails.
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    // Compares bytes instead of using ==, which would accept 0.0 for -0.0 and hide a lost sign.
    return std::memcmp (&a, &b, sizeof (Real)) == 0;
}

// A comparison with NaN is false, so b is returned when either operand is NaN, and also when the
// two are equal: plainMin (0.0, -0.0) is -0.0. The operand order is therefore part of the expected
// result.
double plainMin (double a, double b) { return a < b ? a : b; }
double plainMax (double a, double b) { return a > b ? a : b; }

// The type of `expected` decides whether doubles or floats are compared, so it must have the
// lane's own type. The failure message reads `a` and `b`, which must be in scope wherever the
// macro is used.
#define EXPECT_SAME(actual, expected) EXPECT_PRED2 ((same<decltype (expected)>), actual, expected) << "a = " << a << ", b = " << b

TEST (Double2, EachOperationIsThePlainOperationOnEachLane)
{
    const auto values = edgeValues<double>();
    for (const auto a : values)
        for (const auto b : values)
        {
            // Each case in both lanes, beside another case in the other lane.
            const Double2 x (a, -b), y (b, a);
            EXPECT_SAME ((x + y).left(), a + b);
            EXPECT_SAME ((x + y).right(), -b + a);
            EXPECT_SAME ((x - y).left(), a - b);
            EXPECT_SAME ((x * y).right(), -b * a);
            EXPECT_SAME ((x / y).left(), a / b);
            EXPECT_SAME ((x / y).right(), -b / a);
            // The right lane holds -b, so negating it must give back b with its sign. For b = -0.0
            // the lane holds 0.0 and must become -0.0, which subtracting from zero would not give.
            EXPECT_SAME ((-x).right(), b);
            EXPECT_SAME (sqrt (x).left(), std::sqrt (a));
            EXPECT_SAME (abs (x).right(), std::abs (b));
            EXPECT_SAME (min (x, y).left(), plainMin (a, b));
            EXPECT_SAME (min (x, y).right(), plainMin (-b, a));
            EXPECT_SAME (max (x, y).left(), plainMax (a, b));
            EXPECT_SAME (max (x, y).right(), plainMax (-b, a));
            // The four constants differ, so the result shows both the choice and the lane: 1 or 3
            // on the left, 2 or 4 on the right. Equal operands and NaN compare as not greater and
            // take the second pair.
            EXPECT_SAME (selectGreater (x, y, Double2 (1.0, 2.0), Double2 (3.0, 4.0)).left(), a > b ? 1.0 : 3.0);
            EXPECT_SAME (selectGreater (x, y, Double2 (1.0, 2.0), Double2 (3.0, 4.0)).right(), -b > a ? 2.0 : 4.0);
            // Only a NaN magnitude is left out. A NaN, zero or infinite b stays in as the source
            // of the sign, since copysign reads just its sign bit.
            if (! std::isnan (a))
            {
                EXPECT_SAME (withSignOf (Double2 (std::abs (a), 0.5), y).left(), std::copysign (std::abs (a), b));
            }

            auto sum = x;
            sum += y;
            sum -= x;
            sum *= y;
            // Written in the order of the compound operators, because each step rounds. With a =
            // 1.5 and b the largest double, -b + a rounds back to -b, the subtraction leaves 0 and
            // the product is 0; simplifying to a * a would expect 2.25.
            EXPECT_SAME (sum.right(), ((-b + a) - -b) * a);
        }
}

TEST (Double2, LoadsAndStoresFloatsAndDoublesInChannelOrder)
{
    const float left[4] { 0.1f, -2.5f, 3.0e38f, -0.0f }, right[4] { 7.0f, 1e-45f, -4.25f, 0.3f };
    Double2 first, second, third, fourth;
    // Takes four samples of two separate channels and gives one left/right pair per sample, so
    // pair i must hold left[i] and right[i]. Widening a float to double is exact, which allows a
    // comparison to the bit.
    Double2::fromFourFloats (left, right, first, second, third, fourth);
    const Double2* pairs[4] { &first, &second, &third, &fourth };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (same (pairs[i]->left(), static_cast<double> (left[i]))) << i;
        EXPECT_TRUE (same (pairs[i]->right(), static_cast<double> (right[i]))) << i;
    }

    // Starts at the second element, an address that need not be aligned for a pair, and must read
    // right[1] and right[2].
    const auto widened = Double2::fromFloats (right + 1);
    EXPECT_TRUE (same (widened.left(), static_cast<double> (right[1])));
    EXPECT_TRUE (same (widened.right(), static_cast<double> (right[2])));

    const double doubles[2] { 0.1, -1e300 };
    const auto pair = Double2::fromDoubles (doubles);
    EXPECT_TRUE (same (pair.left(), 0.1));
    EXPECT_TRUE (same (pair.right(), -1e300));

    // Rounded to the nearest float, overflowing to infinity.
    float rounded[2];
    pair.toFloats (rounded);
    EXPECT_TRUE (same (rounded[0], 0.1f));
    EXPECT_TRUE (same (rounded[1], -std::numeric_limits<float>::infinity()));
    double stored[2];
    Double2 (-0.0, 2.0).toDoubles (stored);
    EXPECT_TRUE (same (stored[0], -0.0));
    EXPECT_TRUE (same (stored[1], 2.0));
    // Without arguments both lanes are positive zero; with one value, both lanes hold it. The
    // right lane is read because a constructor that set only the left would show there.
    EXPECT_TRUE (same (Double2().right(), 0.0));
    EXPECT_TRUE (same (Double2 (0.7).right(), 0.7));
}

TEST (Double2, PowersOfTwoAndExponentsAreExact)
{
    // Between 2^52 and 2^53 neighbouring doubles lie exactly 1 apart, so adding a whole n to this
    // constant is exact and leaves n in the lowest bits of the mantissa.
    const auto shift = 1.5 * 4503599627370496.0; // 1.5 * 2^52
    // These are the exponents of the normal doubles, both ends included.
    for (int n = -1022; n <= 1023; ++n)
    {
        // The integer division gives the right lane another exponent at each n but 0: n = -1022
        // pairs with -511, n = 1023 with 511.
        const auto power = powerOfTwoOfShifted (Double2 (n + shift, n / 2 + shift));
        EXPECT_EQ (power.left(), std::ldexp (1.0, n)) << n;
        EXPECT_EQ (power.right(), std::ldexp (1.0, n / 2)) << n;
    }

    for (const auto x : { std::numeric_limits<double>::min(), 0.1, 1.0, 1.999, 3.0, 1e300, std::numeric_limits<double>::max() })
    {
        Double2 mantissa, exponent;
        splitExponent (Double2 (x, 1.0 / x), mantissa, exponent);
        int e = 0;
        // frexp returns a mantissa from 0.5 up to 1, while splitExponent is expected to give one
        // from 1 up to 2, hence twice the mantissa and one less in the exponent. For x = 3, frexp
        // gives 0.75 and 2, so the split must be 1.5 and 1.
        const auto m = 2.0 * std::frexp (x, &e);
        EXPECT_EQ (mantissa.left(), m) << x;
        EXPECT_EQ (exponent.left(), e - 1.0) << x;
        // The reciprocal of the largest double is subnormal, so the right lane is not checked for
        // that x.
        if (std::isnormal (1.0 / x))
        {
            EXPECT_EQ (std::ldexp (mantissa.right(), (int) exponent.right()), 1.0 / x) << x;
        }
    }
}

TEST (Float4, EachOperationIsThePlainOperationOnEachLane)
{
    const auto values = edgeValues<float>();
    for (const auto a : values)
        for (const auto b : values)
        {
            // Each lane gets its own pairing of the operands: lane 1 works on -b and a, lane 2 on
            // b and -a, so swapped lanes show up in the results.
            const float xs[4] { a, -b, b, 0.5f }, ys[4] { b, a, -a, a };
            const auto x = Float4::fromFloats (xs), y = Float4::fromFloats (ys);
            float sum[4], difference[4], product[4], quotient[4], magnitude[4], smaller[4], signedMagnitude[4];
            (x + y).toFloats (sum);
            (x - y).toFloats (difference);
            (x * y).toFloats (product);
            (x / y).toFloats (quotient);
            abs (x).toFloats (magnitude);
            min (x, y).toFloats (smaller);
            // Passes magnitudes whose sign is already cleared, as the double test does.
            withSignOf (abs (x), y).toFloats (signedMagnitude);
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_SAME (sum[i], xs[i] + ys[i]) << ", lane " << i;
                EXPECT_SAME (difference[i], xs[i] - ys[i]) << ", lane " << i;
                EXPECT_SAME (product[i], xs[i] * ys[i]) << ", lane " << i;
                EXPECT_SAME (quotient[i], xs[i] / ys[i]) << ", lane " << i;
                EXPECT_SAME (magnitude[i], std::abs (xs[i])) << ", lane " << i;
                // Written out in float, since plainMin works in double and would change the type
                // EXPECT_SAME compares.
                EXPECT_SAME (smaller[i], xs[i] < ys[i] ? xs[i] : ys[i]) << ", lane " << i;
                if (! std::isnan (xs[i]))
                {
                    EXPECT_SAME (signedMagnitude[i], std::copysign (std::abs (xs[i]), ys[i])) << ", lane " << i;
                }
            }
            EXPECT_SAME (x.firstLane(), a);
        }
}

TEST (Float4, RoundsStereoPairsIntoLanesInOrder)
{
    // Rounded to the nearest float: underflowing to a signed zero, overflowing to infinity.
    const double doubles[4] { 0.1, -1e-50, 1e300, -2.5 };
    float loaded[4], paired[4];
    Float4::fromDoubles (doubles).toFloats (loaded);
    // The first pair must fill lanes 0 and 1 and the second lanes 2 and 3, the same order as
    // loading the four doubles from memory.
    Float4 (Double2 (doubles[0], doubles[1]), Double2 (doubles[2], doubles[3])).toFloats (paired);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (same (loaded[i], static_cast<float> (doubles[i]))) << i;
        EXPECT_TRUE (same (paired[i], static_cast<float> (doubles[i]))) << i;
    }

    float pair[2];
    // Stores the first two lanes only; the array has no room for more.
    Float4::fromDoubles (doubles).toFloatPair (pair);
    EXPECT_TRUE (same (pair[0], 0.1f));
    EXPECT_TRUE (same (pair[1], -0.0f));

    float zeros[4], all[4];
    Float4().toFloats (zeros);
    Float4 (-3.5f).toFloats (all);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (same (zeros[i], 0.0f)) << i;
        EXPECT_EQ (all[i], -3.5f) << i;
    }
}

TEST (Float4, PowersOfTwoAreExact)
{
    // The float counterpart of the double constant: between 2^23 and 2^24 floats lie exactly 1
    // apart, so n is added without rounding.
    const auto shift = 1.5f * 8388608.0f; // 1.5 * 2^23
    // Stops at 124 because the last lane holds n + 3, and 127 is the largest exponent of a finite
    // float.
    for (int n = -126; n <= 124; ++n)
    {
        const float shifted[4] { n + shift, n + 1 + shift, n + 2 + shift, n + 3 + shift };
        float powers[4];
        powerOfTwoOfShifted (Float4::fromFloats (shifted)).toFloats (powers);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (powers[i], std::ldexp (1.0f, n + i)) << n + i;
    }
}
TEST (Double2, WholePartsTruncateTowardZeroAsAConversionToIntDoes)
{
    // 2407.9999 must give 2407 where rounding would give 2408, and -0.75 must give 0 where
    // rounding down would give -1. 1e9 still fits a 32-bit int.
    for (const auto x : { 0.0, -0.0, 0.999, 1.0, 2.5, -2.5, -0.75, 2407.9999, 1e9, -1e9 })
    {
        int pair[2], one = 0;
        Double2 (x, -x).toTruncatedInts (pair);
        Double1 (x).toTruncatedInts (&one);
        EXPECT_EQ (pair[0], static_cast<int> (x)) << x;
        EXPECT_EQ (pair[1], static_cast<int> (-x)) << x;
        EXPECT_EQ (one, static_cast<int> (x)) << x;
        const auto back = Double2::fromInts (pair);
        EXPECT_EQ (back.left(), static_cast<double> (pair[0])) << x;
        EXPECT_EQ (back.right(), static_cast<double> (pair[1])) << x;
        EXPECT_EQ (Double1::fromInts (&one).value(), static_cast<double> (one)) << x;
    }
}

// The one-lane values run a loop's mono and last-sample cases: they must give what the wider
// values give in each lane, NaN rule included.
TEST (Double1, EachOperationIsWhatTheTwoLaneValueGivesInItsLane)
{
    const auto values = edgeValues<double>();
    for (const auto a : values)
        for (const auto b : values)
        {
            const Double1 x (a), y (b);
            // The right lanes hold fillers; only the left lanes are compared. The wide types serve
            // as the reference here because the tests above hold them to plain C++.
            const Double2 pairX (a, 0.0), pairY (b, 1.0);
            EXPECT_SAME ((x + y).value(), (pairX + pairY).left());
            EXPECT_SAME ((x / y).value(), (pairX / pairY).left());
            EXPECT_SAME (min (x, y).value(), min (pairX, pairY).left());
            EXPECT_SAME (max (x, y).value(), max (pairX, pairY).left());
            EXPECT_SAME (abs (x).value(), abs (pairX).left());
            EXPECT_SAME (sqrt (x).value(), sqrt (pairX).left());
            EXPECT_SAME (selectGreater (x, y, Double1 (1.0), Double1 (3.0)).value(),
                         selectGreater (pairX, pairY, Double2 (1.0), Double2 (3.0)).left());
            if (! std::isnan (a))
            {
                EXPECT_SAME (withSignOf (Double1 (std::abs (a)), y).value(), withSignOf (Double2 (std::abs (a)), pairY).left());
            }
            // Narrowing to float changes the table: the double subnormals become signed zeros and
            // the largest double becomes infinity.
            const Float1 f (static_cast<float> (a)), g (static_cast<float> (b));
            const Float4 fourF (static_cast<float> (a)), fourG (static_cast<float> (b));
            float lanes[4];
            min (fourF, fourG).toFloats (lanes);
            EXPECT_SAME (min (f, g).value(), static_cast<float> (lanes[0]));
            (fourF * fourG).toFloats (lanes);
            EXPECT_SAME ((f * g).value(), static_cast<float> (lanes[0]));
        }

    const auto shift = 1.5 * 4503599627370496.0; // 1.5 * 2^52
    for (int n = -1022; n <= 1023; n += 7)
        EXPECT_EQ (powerOfTwoOfShifted (Double1 (n + shift)).value(), std::ldexp (1.0, n)) << n;
    for (int n = -126; n <= 127; n += 3)
        EXPECT_EQ (powerOfTwoOfShifted (Float1 (static_cast<float> (n) + 12582912.0f)).value(), std::ldexp (1.0f, n)) << n;
    for (const auto x : { std::numeric_limits<double>::min(), 0.1, 1.0, 1.999, 3.0, 1e300 })
    {
        Double1 mantissa, exponent;
        splitExponent (Double1 (x), mantissa, exponent);
        // frexp fills `e` inside the first check, so the exponent check has to come after it.
        int e = 0;
        EXPECT_EQ (mantissa.value(), 2.0 * std::frexp (x, &e)) << x;
        EXPECT_EQ (exponent.value(), e - 1.0) << x;
    }
}

} // namespace
