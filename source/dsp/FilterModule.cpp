#include "dsp/FilterModule.h"

#include "dsp/DspMath.h"
#include "dsp/Double2.h"
#include "dsp/Double4.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
/** The cutoff e^exponent x base, held to `limit`, and the filter's tuning gains there for the
    damping, in each lane. With g = tan w = s / c the gains 1 / (1 + g (g + k)), g of that and g^2
    of that are c^2, s c and s^2 over c^2 + s^2 + k s c = 1 + k s c: one division for all three. */
template <typename Lanes>
Lanes cutoffGains (const Lanes& exponent, const Lanes& base, const Lanes& damping, const Lanes& limit, const Lanes& piOverRate,
                   Lanes& a1, Lanes& a2, Lanes& a3) noexcept
{
    const Lanes one (1.0);
    const auto cutoff = min (limit, dspmath::expWithin1e12 (exponent) * base);
    Lanes s, c;
    dspmath::sineAndCosineByRoot (piOverRate * cutoff, s, c);
    const auto inverse = one / (one + damping * s * c);
    a1 = c * c * inverse;
    a2 = s * c * inverse;
    a3 = s * s * inverse;
    return cutoff;
}

constexpr uint32_t lfoSeed = 987623u;
constexpr double maxOctaves = 6.0;
// Level window of the envelope: 0 at -45 dB, 1 at -12 dB, before the sensitivity offset.
constexpr double levelFloorDb = -45.0;
constexpr double levelRangeDb = 33.0;
constexpr double decibelsPerNeper = 20.0 / 2.302585092994046;
constexpr double ln2 = 0.6931471805599453;
// The band-pass output is scaled to this peak gain whatever the resonance.
constexpr double bandPassGain = 3.0;
constexpr double clipperAmount = 0.08;
// Keeps the cutoff's tangent finite.
constexpr double maxCutoffRatio = 0.42;
} // namespace

void FilterModule::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lfo.prepare (sampleRate, lfoSeed);
    baseFrequencySmoother.setTimeConstant (0.03, sampleRate);
    depthSmoother.setTimeConstant (0.03, sampleRate);
    dampingSmoother.setTimeConstant (0.03, sampleRate);
    envelopeAmountSmoother.setTimeConstant (0.03, sampleRate);
    attackCoefficient = dspmath::onePoleCoefficient (0.004, sampleRate);
    releaseCoefficient = dspmath::onePoleCoefficient (0.18, sampleRate);
    levelCoefficient = dspmath::onePoleCoefficient (0.008, sampleRate);
    reset();
}

void FilterModule::reset()
{
    lfo.reset (0.0);
    filterState = {};
    envelope = 0;
    envelopeLevel = 0;
    baseFrequencySmoother.snapToTarget();
    depthSmoother.snapToTarget();
    dampingSmoother.snapToTarget();
    envelopeAmountSmoother.snapToTarget();
}

void FilterModule::setParameters (double rateHz, double frequencyHz, double depth, double resonance, int type, int shape,
                                  double sensitivity)
{
    const auto shapeIndex = std::clamp (shape, 0, autoShape);
    constexpr std::array<float, autoShape + 1> lfoShapes { 0.0f, 0.5f, 1.0f, 1.0f };
    lfo.setParameters (rateHz, lfoShapes[(size_t) shapeIndex], 0.5f);
    envelopeAmountSmoother.setTarget (shapeIndex == autoShape ? 1.0 : 0.0);

    // The frequency held to 60..3000 Hz on a logarithmic scale.
    const auto c = std::clamp (std::log (std::max (frequencyHz, 60.0) / 60.0) / std::log (50.0), 0.0, 1.0);
    baseFrequencySmoother.setTarget (60.0 * std::pow (50.0, c));

    depthSmoother.setTarget (maxOctaves * std::clamp (depth, 0.0, 1.0));
    dampingSmoother.setTarget (1.0 / (0.6 * std::pow (50.0 / 3.0, std::clamp (resonance, 0.0, 1.0))));
    filterType = std::clamp (type, static_cast<int> (lowPassType), static_cast<int> (highPassType));
    sensitivityOffset = (std::clamp (sensitivity, 0.0, 1.0) - 0.5) * 40.0;
}

THORNWADE_RUN_ON_CHOSEN_BUILD (FilterModule, process, (float* const* channels, int numChannels, int numSamples), (channels, numChannels, numSamples))

void FilterModule::processBaseline (float* const* channels, int numChannels, int numSamples)
{
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        float* const block[2] { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        processBlock (block, numChannels, std::min (maxBlockSize, numSamples - start));
    }
}

void FilterModule::processBlock (float* const* channels, int numChannels, int numSamples)
{
    const auto channelCount = std::min (numChannels, 2);
    const auto maxCutoff = maxCutoffRatio * sampleRate;
    const auto stereo = channelCount == 2;

    // The cutoff depends on the input's level and the oscillator, never on the filter's output:
    // it is worked out for the whole block first, each logarithm, power and tangent side by side
    // with those of the next sample, and the filter then runs on the finished gains.
    //
    // Each sample's peak over the channels first, a channel at a time, then the follower, which
    // has to go sample after sample.
    std::array<float, maxBlockSize> peakAt {};
    for (int ch = 0; ch < numChannels; ++ch)
        for (size_t i = 0; i < (size_t) numSamples; ++i)
            peakAt[i] = std::max (peakAt[i], std::abs (channels[ch][i]));

    std::array<double, maxBlockSize> levelAt, exponentAt;
    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto peak = static_cast<double> (peakAt[i]);
        envelope += (peak - envelope) * (peak > envelope ? attackCoefficient : releaseCoefficient);
        levelAt[i] = envelope + 0.000001;
    }

    size_t inDecibels = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        inDecibels = toDecibelsFused (levelAt.data(), (size_t) numSamples);
#endif
    for (auto i = inDecibels; i < (size_t) numSamples; i += 2)
    {
        const auto pair = Double2 (levelAt[i], levelAt[std::min (i + 1, (size_t) numSamples - 1)]);
        const auto decibels = Double2 (decibelsPerNeper) * dspmath::logWithin1e12 (pair);
        levelAt[i] = decibels.left();
        if (i + 1 < (size_t) numSamples)
            levelAt[i + 1] = decibels.right();
    }

    // With the envelope fully in charge for the whole block the oscillator's values would be
    // weighed by 0: it only moves on.
    std::array<double, maxBlockSize> oscillatorAt;
    const auto envelopeOnly = envelopeAmountSmoother.current == 1.0 && envelopeAmountSmoother.isResting();
    if (envelopeOnly)
        lfo.advanceBlock (numSamples);
    else
        lfo.tickBlock (oscillatorAt.data(), numSamples);

    const auto* const envelopeAmountAt = envelopeAmountValues.stepFrom (envelopeAmountSmoother, numSamples);
    const auto* const baseAt = baseFrequencyValues.stepFrom (baseFrequencySmoother, numSamples);
    const auto* const octavesAt = depthValues.stepFrom (depthSmoother, numSamples);
    const auto* const dampingAt = dampingValues.stepFrom (dampingSmoother, numSamples);

    // The level's window and the mix of envelope and oscillator go side by side; only the level's
    // smoothing between them goes sample after sample.
    const auto levelScale = 1.0 / levelRangeDb;
    size_t windowed = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        windowed = windowLevelsFused (levelAt.data(), (size_t) numSamples, sensitivityOffset, levelScale);
#endif
    for (auto i = windowed; i < (size_t) numSamples; ++i)
        levelAt[i] = std::clamp ((levelAt[i] - levelFloorDb + sensitivityOffset) * levelScale, 0.0, 1.0);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        envelopeLevel += (levelAt[i] - envelopeLevel) * levelCoefficient;
        levelAt[i] = envelopeLevel;
    }

    size_t mixed = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        mixed = mixSourcesFused (levelAt.data(), envelopeOnly ? nullptr : oscillatorAt.data(), envelopeAmountAt, octavesAt,
                                 (size_t) numSamples, exponentAt.data());
#endif
    for (auto i = mixed; i < (size_t) numSamples; ++i)
    {
        const auto envelopeAmount = envelopeAmountAt[i];
        const auto o = envelopeOnly ? 0.0 : oscillatorAt[i];
        const auto source = envelopeAmount == 1.0 ? levelAt[i] : envelopeAmount * levelAt[i] + (1.0 - envelopeAmount) * (0.5 * o + 0.5);
        exponentAt[i] = source * octavesAt[i] * ln2;
    }

    // Both channels sweep together from the same cutoff: its tuning gains, two samples at a time
    // (four in the AVX2/FMA build). Left uninitialised: every sample of the block is written
    // before it is read.
    double a1At[maxBlockSize], a2At[maxBlockSize], a3At[maxBlockSize];
    size_t tuned = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        tuned = tuneFused (exponentAt.data(), baseAt, dampingAt, maxCutoff, sampleRate, a1At, a2At, a3At,
                           (size_t) numSamples, lastCutoff);
#endif
    const Double2 limit (maxCutoff), piOverRate (dspmath::pi / sampleRate), one (1.0);
    for (auto i = tuned; i < (size_t) numSamples; i += 2)
    {
        const auto next = std::min (i + 1, (size_t) numSamples - 1);
        Double2 a1, a2, a3;
        const auto cutoff = cutoffGains (Double2 (exponentAt[i], exponentAt[next]), Double2 (baseAt[i], baseAt[next]),
                                         Double2 (dampingAt[i], dampingAt[next]), limit, piOverRate, a1, a2, a3);
        a1At[i] = a1.left();
        a2At[i] = a2.left();
        a3At[i] = a3.left();
        a1At[next] = a1.right();
        a2At[next] = a2.right();
        a3At[next] = a3.right();
        lastCutoff = cutoff.right();
    }

    // Both channels through the filter together; a mono buffer leaves the second state alone.
    Double2 ic1 (filterState[0].ic1, filterState[1].ic1), ic2 (filterState[0].ic2, filterState[1].ic2);
    const Double2 two (2.0), clipper (clipperAmount), bandPass (bandPassGain);

    // The filter type is chosen once for the block.
    const auto run = [&] (auto type) {
        for (size_t i = 0; i < (size_t) numSamples; ++i)
        {
            const Double2 damping (dampingAt[i]), a1 (a1At[i]), a2 (a2At[i]), a3 (a3At[i]);
            const Double2 x (static_cast<double> (channels[0][i]), static_cast<double> (channels[stereo ? 1 : 0][i]));
            const auto e = x - ic2;
            const auto band = a1 * ic1 + a2 * e;
            const auto low = ic2 + a2 * ic1 + a3 * e;
            ic1 = two * band - ic1;
            ic2 = two * low - ic2;

            Double2 y;
            if constexpr (decltype (type)::value == lowPassType)
                y = low;
            else if constexpr (decltype (type)::value == highPassType)
                y = x - damping * band - low;
            else
                y = bandPass * damping * band;

            const auto out = y / (one + clipper * abs (y));
            channels[0][i] = static_cast<float> (out.left());
            if (stereo)
                channels[1][i] = static_cast<float> (out.right());
        }
    };

    switch (filterType)
    {
        case lowPassType:  run (std::integral_constant<int, lowPassType> {}); break;
        case highPassType: run (std::integral_constant<int, highPassType> {}); break;
        case bandPassType:
        default:           run (std::integral_constant<int, bandPassType> {}); break;
    }

    filterState[0] = { ic1.left(), ic2.left() };
    if (stereo)
        filterState[1] = { ic1.right(), ic2.right() };
}

#if THORNWADE_FUSED_PATH_BUILT
size_t FilterModule::tuneFused (const double* exponents, const double* bases, const double* dampings, double maxCutoff,
                                double rate, double* a1At, double* a2At, double* a3At, size_t count, double& cutoffOfLast)
{
    const Double4 limit (maxCutoff), piOverRate (dspmath::pi / rate);

    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Double4 a1, a2, a3;
        const auto cutoff = cutoffGains (Double4::fromDoubles (exponents + i), Double4::fromDoubles (bases + i),
                                         Double4::fromDoubles (dampings + i), limit, piOverRate, a1, a2, a3);
        a1.toDoubles (a1At + i);
        a2.toDoubles (a2At + i);
        a3.toDoubles (a3At + i);
        cutoffOfLast = cutoff.high().right();
    }
    return i;
}

size_t FilterModule::windowLevelsFused (double* levels, size_t count, double offset, double scale)
{
    const Double4 floor (levelFloorDb), shift (offset), toUnit (scale), zero (0.0), one (1.0);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto level = (Double4::fromDoubles (levels + i) - floor + shift) * toUnit;
        // As std::clamp: below 0 gives 0, above 1 gives 1.
        selectGreater (zero, level, zero, selectGreater (level, one, one, level)).toDoubles (levels + i);
    }
    return i;
}

size_t FilterModule::mixSourcesFused (const double* levels, const double* oscillators, const double* envelopeAmounts,
                                      const double* octaves, size_t count, double* exponents)
{
    const Double4 one (1.0), half (0.5), octave (ln2);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const auto envelopeAmount = Double4::fromDoubles (envelopeAmounts + i);
        const auto level = Double4::fromDoubles (levels + i);
        const auto o = oscillators == nullptr ? Double4 (0.0) : Double4::fromDoubles (oscillators + i);
        const auto blend = envelopeAmount * level + (one - envelopeAmount) * (half * o + half);
        const auto source = selectEqual (envelopeAmount, one, level, blend);
        (source * Double4::fromDoubles (octaves + i) * octave).toDoubles (exponents + i);
    }
    return i;
}

size_t FilterModule::toDecibelsFused (double* levels, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        (Double4 (decibelsPerNeper) * dspmath::logWithin1e12 (Double4::fromDoubles (levels + i))).toDoubles (levels + i);
    return i;
}
#endif
