#include "dsp/FilterModule.h"

#include "dsp/DspMath.h"
#include "dsp/Double2.h"
#include "dsp/Double4.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The cutoff e^exponent x base, held to `limit`, and the filter's tuning gains there for the
    damping, in each lane. With g = tan w = s / c the gains 1 / (1 + g (g + k)), g of that and g^2
    of that are c^2, s c and s^2 over c^2 + s^2 + k s c = 1 + k s c: one division for all three. */
template <typename Lanes>
THORNWADE_INLINE Lanes cutoffGains (const Lanes& exponent, const Lanes& base, const Lanes& damping, const Lanes& limit, const Lanes& piOverRate,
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

/** The levels from `i` on turned into decibels, as many at a time as `Lanes` has lanes; returns
    where it stopped. */
template <typename Lanes>
THORNWADE_INLINE size_t toDecibelsInLanes (double* levels, size_t i, size_t count) noexcept
{
    for (; i + Lanes::size <= count; i += Lanes::size)
        (Lanes (decibelsPerNeper) * dspmath::logWithin1e12 (Lanes::fromDoubles (levels + i))).toDoubles (levels + i);
    return i;
}

/** The levels from `i` on in decibels replaced by where they lie in the window, held to 0..1; as
    many at a time as `Lanes` has lanes, returning where it stopped. */
template <typename Lanes>
THORNWADE_INLINE size_t windowLevelsInLanes (double* levels, size_t i, size_t count, double offset, double scale) noexcept
{
    const Lanes floor (levelFloorDb), shift (offset), toUnit (scale), zero (0.0), one (1.0);
    for (; i + Lanes::size <= count; i += Lanes::size)
    {
        const auto level = (Lanes::fromDoubles (levels + i) - floor + shift) * toUnit;
        // As std::clamp: below 0 gives 0, above 1 gives 1.
        selectGreater (zero, level, zero, selectGreater (level, one, one, level)).toDoubles (levels + i);
    }
    return i;
}

/** The sweep's exponents from `i` on: the source, the envelope's level weighed against the
    oscillator by the envelope's share, in octaves; as many at a time as `Lanes` has lanes,
    returning where it stopped. */
template <typename Lanes>
THORNWADE_INLINE size_t mixSourcesInLanes (const double* levels, const double* oscillators, const double* envelopeAmounts,
                                           const double* octaves, size_t i, size_t count, double* exponents) noexcept
{
    const Lanes one (1.0), half (0.5), octave (ln2);
    for (; i + Lanes::size <= count; i += Lanes::size)
    {
        const auto envelopeAmount = Lanes::fromDoubles (envelopeAmounts + i);
        const auto level = Lanes::fromDoubles (levels + i);
        const auto o = oscillators == nullptr ? Lanes (0.0) : Lanes::fromDoubles (oscillators + i);
        const auto blend = envelopeAmount * level + (one - envelopeAmount) * (half * o + half);
        // The envelope alone in charge takes its level as it is; its share never exceeds 1.
        const auto source = selectGreater (one, envelopeAmount, blend, level);
        (source * Lanes::fromDoubles (octaves + i) * octave).toDoubles (exponents + i);
    }
    return i;
}

/** The tuning gains of the samples from `i` on, as many at a time as `Lanes` has lanes; returns
    where it stopped and leaves the last one's cutoff in `cutoffOfLast`. */
template <typename Lanes>
THORNWADE_INLINE size_t tuneInLanes (const double* exponents, const double* bases, const double* dampings, double maxCutoff, double rate,
                                     double* a1At, double* a2At, double* a3At, size_t i, size_t count, double& cutoffOfLast) noexcept
{
    const Lanes limit (maxCutoff), piOverRate (dspmath::pi / rate);
    for (; i + Lanes::size <= count; i += Lanes::size)
    {
        Lanes a1, a2, a3;
        const auto cutoff = cutoffGains (Lanes::fromDoubles (exponents + i), Lanes::fromDoubles (bases + i), Lanes::fromDoubles (dampings + i),
                                         limit, piOverRate, a1, a2, a3);
        a1.toDoubles (a1At + i);
        a2.toDoubles (a2At + i);
        a3.toDoubles (a3At + i);
        double cutoffs[Lanes::size];
        cutoff.toDoubles (cutoffs);
        cutoffOfLast = cutoffs[Lanes::size - 1];
    }
    return i;
}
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
    // The cutoff depends on the input's level and the oscillator, never on the filter's output:
    // it is worked out for the whole block first, each logarithm, power and tangent side by side
    // with those of the next sample, and the filter then runs on the finished gains.
    std::array<double, maxBlockSize> levelAt, exponentAt;
    followEnvelope (channels, numChannels, numSamples, levelAt.data());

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

    smoothLevels (levelAt.data(), numSamples);
    mixSources (levelAt.data(), envelopeOnly ? nullptr : oscillatorAt.data(), envelopeAmountAt, octavesAt, (size_t) numSamples,
                exponentAt.data());

    // Both channels sweep together from the same cutoff. Left uninitialised: every sample of the
    // block is written before it is read.
    double a1At[maxBlockSize], a2At[maxBlockSize], a3At[maxBlockSize];
    tune (exponentAt.data(), baseAt, dampingAt, maxCutoffRatio * sampleRate, sampleRate, a1At, a2At, a3At, (size_t) numSamples, lastCutoff);

    // The filter type is chosen once for the block.
    const auto stereo = numChannels >= 2;
    switch (filterType)
    {
        case lowPassType:  filterSamples<lowPassType> (channels, stereo, numSamples, dampingAt, a1At, a2At, a3At); break;
        case highPassType: filterSamples<highPassType> (channels, stereo, numSamples, dampingAt, a1At, a2At, a3At); break;
        case bandPassType:
        default:           filterSamples<bandPassType> (channels, stereo, numSamples, dampingAt, a1At, a2At, a3At); break;
    }
}

void FilterModule::followEnvelope (const float* const* channels, int numChannels, int numSamples, double* levelAt)
{
    // Each sample's peak over the channels first, a channel at a time, then the follower, which
    // has to go sample after sample.
    std::array<float, maxBlockSize> peakAt {};
    for (int ch = 0; ch < numChannels; ++ch)
        for (size_t i = 0; i < (size_t) numSamples; ++i)
            peakAt[i] = std::max (peakAt[i], std::abs (channels[ch][i]));

    // The follower and its coefficients in locals, which the stores to `levelAt` cannot touch.
    auto follower = envelope;
    const auto attack = attackCoefficient, release = releaseCoefficient;
    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto peak = static_cast<double> (peakAt[i]);
        follower += (peak - follower) * (peak > follower ? attack : release);
        levelAt[i] = follower + 0.000001;
    }
    envelope = follower;

    toDecibels (levelAt, (size_t) numSamples);
}

void FilterModule::smoothLevels (double* levelAt, int numSamples)
{
    // The level's window goes side by side; only its smoothing goes sample after sample.
    windowLevels (levelAt, (size_t) numSamples, sensitivityOffset, 1.0 / levelRangeDb);

    auto level = envelopeLevel;
    const auto smoothing = levelCoefficient;
    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        level += (levelAt[i] - level) * smoothing;
        levelAt[i] = level;
    }
    envelopeLevel = level;
}

template <int type>
void FilterModule::filterSamples (float* const* channels, bool stereo, int numSamples, const double* dampingAt, const double* a1At,
                                  const double* a2At, const double* a3At)
{
    // Both channels through the filter together; a mono buffer leaves the second state alone.
    Double2 ic1 (filterState[0].ic1, filterState[1].ic1), ic2 (filterState[0].ic2, filterState[1].ic2);
    const Double2 two (2.0), one (1.0), clipper (clipperAmount), bandPass (bandPassGain);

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
        if constexpr (type == lowPassType)
            y = low;
        else if constexpr (type == highPassType)
            y = x - damping * band - low;
        else
            y = bandPass * damping * band;

        const auto out = y / (one + clipper * abs (y));
        channels[0][i] = static_cast<float> (out.left());
        if (stereo)
            channels[1][i] = static_cast<float> (out.right());
    }

    filterState[0] = { ic1.left(), ic2.left() };
    if (stereo)
        filterState[1] = { ic1.right(), ic2.right() };
}

void FilterModule::toDecibels (double* levels, size_t count)
{
    size_t i = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        i = toDecibelsFused (levels, count);
#endif
    i = toDecibelsInLanes<Double2> (levels, i, count);
    toDecibelsInLanes<Double1> (levels, i, count);
}

void FilterModule::windowLevels (double* levels, size_t count, double offset, double scale)
{
    size_t i = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        i = windowLevelsFused (levels, count, offset, scale);
#endif
    i = windowLevelsInLanes<Double2> (levels, i, count, offset, scale);
    windowLevelsInLanes<Double1> (levels, i, count, offset, scale);
}

void FilterModule::mixSources (const double* levels, const double* oscillators, const double* envelopeAmounts, const double* octaves,
                               size_t count, double* exponents)
{
    size_t i = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        i = mixSourcesFused (levels, oscillators, envelopeAmounts, octaves, count, exponents);
#endif
    i = mixSourcesInLanes<Double2> (levels, oscillators, envelopeAmounts, octaves, i, count, exponents);
    mixSourcesInLanes<Double1> (levels, oscillators, envelopeAmounts, octaves, i, count, exponents);
}

void FilterModule::tune (const double* exponents, const double* bases, const double* dampings, double maxCutoff, double rate, double* a1At,
                         double* a2At, double* a3At, size_t count, double& cutoffOfLast)
{
    size_t i = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        i = tuneFused (exponents, bases, dampings, maxCutoff, rate, a1At, a2At, a3At, count, cutoffOfLast);
#endif
    i = tuneInLanes<Double2> (exponents, bases, dampings, maxCutoff, rate, a1At, a2At, a3At, i, count, cutoffOfLast);
    tuneInLanes<Double1> (exponents, bases, dampings, maxCutoff, rate, a1At, a2At, a3At, i, count, cutoffOfLast);
}

#if THORNWADE_FUSED_PATH_BUILT
size_t FilterModule::toDecibelsFused (double* levels, size_t count)
{
    return toDecibelsInLanes<Double4> (levels, 0, count);
}

size_t FilterModule::windowLevelsFused (double* levels, size_t count, double offset, double scale)
{
    return windowLevelsInLanes<Double4> (levels, 0, count, offset, scale);
}

size_t FilterModule::mixSourcesFused (const double* levels, const double* oscillators, const double* envelopeAmounts, const double* octaves,
                                      size_t count, double* exponents)
{
    return mixSourcesInLanes<Double4> (levels, oscillators, envelopeAmounts, octaves, 0, count, exponents);
}

size_t FilterModule::tuneFused (const double* exponents, const double* bases, const double* dampings, double maxCutoff, double rate,
                                double* a1At, double* a2At, double* a3At, size_t count, double& cutoffOfLast)
{
    return tuneInLanes<Double4> (exponents, bases, dampings, maxCutoff, rate, a1At, a2At, a3At, 0, count, cutoffOfLast);
}
#endif
