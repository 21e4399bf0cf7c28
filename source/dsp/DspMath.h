#pragma once

#include <cmath>
#include <cstdint>

/** Small numeric building blocks shared by the modulation modules. */
namespace dspmath
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

/** Per-sample fraction of a one-pole smoother with time constant `seconds`. */
inline double onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * sampleRate));
}

/** Per-sample fraction of a one-pole low-pass with its corner at `frequencyHz`. */
inline double onePoleLowPassCoefficient (double frequencyHz, double sampleRate) noexcept
{
    return 1.0 - std::exp (-twoPi * frequencyHz / sampleRate);
}

/** A phase difference brought into -0.5..0.5 cycles. */
inline double wrapPhase (double cycles) noexcept
{
    return cycles - std::floor (cycles + 0.5);
}

/** One step of the 32-bit xorshift generator: the new state, which is also the step's bits. */
inline uint32_t nextRandomBits (uint32_t& state) noexcept
{
    auto x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

/** A step's bits as a value in -1..1. The scaling is done in single precision so every generator
    of the product yields the same sequence of values for the same seed. */
inline constexpr float randomScale = 4.6566128730773926e-10f;
inline float randomFloatOf (uint32_t bits) noexcept
{
    return static_cast<float> (bits) * randomScale - 1.0f;
}

inline double randomValueOf (uint32_t bits) noexcept
{
    return static_cast<double> (randomFloatOf (bits));
}

/** One step of the 32-bit xorshift generator, as a value in -1..1. */
inline double nextRandom (uint32_t& state) noexcept
{
    return randomValueOf (nextRandomBits (state));
}

/** Four-point cubic Hermite interpolation between `p0` and `p1` at `fraction`, with the
    neighbours `pMinus1` before and `p2` after (on doubles, or on both channels at once). */
template <typename Value>
Value hermite (const Value& pMinus1, const Value& p0, const Value& p1, const Value& p2, const Value& fraction) noexcept
{
    const auto c1 = Value (0.5) * (p1 - pMinus1);
    const auto c2 = pMinus1 - Value (2.5) * p0 + Value (2.0) * p1 - Value (0.5) * p2;
    const auto c3 = Value (1.5) * (p0 - p1) + Value (0.5) * (p2 - pMinus1);
    return ((c3 * fraction + c2) * fraction + c1) * fraction + p0;
}
} // namespace dspmath
