#include "dsp/VibeModule.h"

#include "dsp/DspMath.h"
#include "dsp/Double2.h"
#include "dsp/Double4.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each cell's all-pass tuning in the dark, its sensitivity to the light and the factor on its
// response times: no two cells answer alike.
constexpr std::array<double, VibeModule::numCells> cellBaseFrequency { 18.0, 265.0, 840.0, 8400.0 };
constexpr std::array<double, VibeModule::numCells> cellLightScale { 1.00, 0.92, 1.08, 0.97 };
constexpr std::array<double, VibeModule::numCells> cellTimeScale { 1.00, 1.12, 0.90, 1.06 };

constexpr uint32_t lfoSeed = 7999973u;
constexpr double restingLevel = 0.1;
// The lamp never goes fully dark.
constexpr double lampFloor = 0.12;
constexpr double lampSwing = 0.88;
// The all-pass tunings follow the cells every this many samples.
constexpr int coefficientInterval = 8;
constexpr double outputLevel = 1.15;
// The input stage: a soft saturation with a slight bias, its offset taken off and its gain undone.
constexpr double saturationDrive = 1.4;
constexpr double saturationBias = 0.12;
// The cells answer to the light with a power law.
constexpr double lightResponse = 1.4;
// A cell's tuning rises from its base frequency as ((state + cellOffset) / cellOffset)^0.8.
constexpr double cellOffset = 0.03;

/** The all-pass tuning of each cell in its lane, from its base frequency and its state: more
    light, lower resistance, higher frequency. */
template <typename Lanes>
THORNWADE_INLINE Lanes cellTuning (const Lanes& baseFrequency, const Lanes& cellState) noexcept
{
    const Lanes offset (cellOffset);
    return baseFrequency * dspmath::powWithin1e12 ((cellState + offset) / offset, 0.8);
}

/** The first-order all-pass coefficient (t - 1) / (t + 1), t = tan w, for the tuning in each lane
    held below `limit`: tan (w - pi / 4) from the sine and the cosine of w. */
template <typename Lanes>
THORNWADE_INLINE Lanes allpassCoefficient (const Lanes& frequency, const Lanes& limit, const Lanes& piOverRate) noexcept
{
    Lanes sine, cosine;
    dspmath::sineAndCosineByRoot (piOverRate * min (limit, frequency), sine, cosine);
    return (sine - cosine) / (sine + cosine);
}

/** `Lanes` of two or four lanes from one or two two-lane values: `pairs[0]` in the low two lanes. */
template <typename Lanes>
THORNWADE_INLINE Lanes fromPairs (const Double2* pairs) noexcept
{
    static_assert (Lanes::size == 2 || Lanes::size == 4, "lanes hold whole pairs");
    if constexpr (Lanes::size == 2)
        return pairs[0];
    else
        return Lanes (pairs[0], pairs[1]);
}

/** The coefficients of both channels for the tunings in `tuningCells` (cells' states) and
    `widths`: the tunings of as many cells at a time as `Lanes` has lanes, then the two channels'
    coefficients of half as many cells. */
template <typename Lanes, typename CellStates, typename AllpassCoefficients>
THORNWADE_INLINE void tuneInLanes (const CellStates* tuningCells, const double* widths, size_t count, double sampleRate,
                                   AllpassCoefficients* coefficients) noexcept
{
    constexpr auto numCells = (size_t) VibeModule::numCells;
    constexpr auto cellsAtOnce = (size_t) Lanes::size;
    constexpr auto stagesAtOnce = cellsAtOnce / 2;
    const Lanes limit (0.45 * sampleRate), piOverRate (dspmath::pi / sampleRate);

    for (size_t t = 0; t < count; ++t)
    {
        double frequencies[numCells];
        for (size_t k = 0; k < numCells; k += cellsAtOnce)
            cellTuning (Lanes::fromDoubles (&cellBaseFrequency[k]), Lanes::fromDoubles (&tuningCells[t][k])).toDoubles (&frequencies[k]);

        // The right channel's tunings are raised by up to a quarter with the width.
        const Double2 spreadPair (1.0, 1.0 + 0.25 * widths[t]);
        const Double2 spreads[] { spreadPair, spreadPair };
        const auto spread = fromPairs<Lanes> (spreads);

        for (size_t k = 0; k < numCells; k += stagesAtOnce)
        {
            Double2 bothChannels[2];
            for (size_t j = 0; j < stagesAtOnce; ++j)
                bothChannels[j] = Double2 (frequencies[k + j]);

            double lanes[Lanes::size];
            allpassCoefficient (fromPairs<Lanes> (bothChannels) * spread, limit, piOverRate).toDoubles (lanes);
            for (size_t lane = 0; lane < cellsAtOnce; ++lane)
                coefficients[t][lane % 2][k + lane / 2] = lanes[lane];
        }
    }
}

/** The saturated input of stereo samples n, n + 1, ... as (left, right) pairs, as many samples at
    a time as `Lanes` holds pairs; returns where it stopped. */
template <typename Lanes>
THORNWADE_INLINE size_t saturateInLanes (const float* left, const float* right, size_t n, size_t count, double* saturated) noexcept
{
    constexpr auto samplesAtOnce = (size_t) Lanes::size / 2;
    const Lanes drive (saturationDrive), inverseDrive (1.0 / saturationDrive), bias (saturationBias), offset (std::tanh (saturationBias));

    for (; n + samplesAtOnce <= count; n += samplesAtOnce)
    {
        Double2 samples[2];
        for (size_t j = 0; j < samplesAtOnce; ++j)
            samples[j] = Double2 (static_cast<double> (left[n + j]), static_cast<double> (right[n + j]));
        ((dspmath::tanhWithin1e12 (drive * fromPairs<Lanes> (samples) + bias) - offset) * inverseDrive).toDoubles (saturated + 2 * n);
    }
    return n;
}

/** The light levels from `i` on raised to the power of the cells' response, as many at a time as
    `Lanes` has lanes; returns where it stopped. */
template <typename Lanes>
THORNWADE_INLINE size_t raiseLightsInLanes (double* lights, size_t i, size_t count) noexcept
{
    for (; i + Lanes::size <= count; i += Lanes::size)
        dspmath::powWithin1e12 (Lanes::fromDoubles (lights + i), lightResponse).toDoubles (lights + i);
    return i;
}
} // namespace

struct VibeModule::Stretches
{
    static constexpr size_t maxCount = maxBlockSize / coefficientInterval + 2;

    // The coefficients in force over each stretch, and the cells' states and the width they are
    // tuned for where a stretch starts with an update.
    std::array<AllpassCoefficients, maxCount> coefficients;
    std::array<CellStates, maxCount> tuningCells;
    std::array<double, maxCount> tuningWidth;
    std::array<size_t, maxCount + 1> start;
    size_t count = 1;
    // The first stretch keeps the block's starting coefficients unless they are updated at its first sample.
    size_t firstTuned = 1;
};

void VibeModule::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    responseLampTime = -1;
    lfo.prepare (sampleRate, lfoSeed);
    depthSmoother.setTimeConstant (0.02, sampleRate);
    widthSmoother.setTimeConstant (0.02, sampleRate);
    lowPassCoefficient = dspmath::onePoleLowPassCoefficient (5500.0, sampleRate);
    highPassCoefficient = dspmath::onePoleLowPassCoefficient (35.0, sampleRate);
    reset();
}

void VibeModule::reset()
{
    lfo.reset (0.0);
    depthSmoother.snapToTarget();
    widthSmoother.snapToTarget();
    lamp = restingLevel;
    cells.fill (restingLevel);
    coefficientCountdown = 0;
    allpassState = {};
    lowPassState = {};
    highPassState = {};
}

void VibeModule::setParameters (double rateHz, double depth, double lag, double width)
{
    lfo.setParameters (rateHz, 0.5f, 1.0f);
    depthSmoother.setTarget (std::clamp (depth, 0.0, 1.0));
    widthSmoother.setTarget (std::clamp (width, 0.0, 1.0));

    const auto l = std::clamp (lag, 0.0, 1.0);
    lampTime = 0.01 + 0.04 * l;
    attackTime = 0.003 + 0.009 * l;
    releaseTime = 0.05 + 0.25 * l;
}

void VibeModule::tuneAllpasses (const CellStates* cellStates, const double* widths, size_t count, double sampleRate,
                                AllpassCoefficients* coefficients)
{
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
    {
        tuneAllpassesFused (cellStates, widths, count, sampleRate, coefficients);
        return;
    }
#endif
    tuneInLanes<Double2> (cellStates, widths, count, sampleRate, coefficients);
}

void VibeModule::saturate (const float* left, const float* right, size_t count, double* saturated)
{
    size_t n = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        n = saturateFused (left, right, count, saturated);
#endif
    saturateInLanes<Double2> (left, right, n, count, saturated);
}

void VibeModule::raiseLights (double* lights, size_t count)
{
    size_t i = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        i = raiseLightsFused (lights, count);
#endif
    i = raiseLightsInLanes<Double2> (lights, i, count);
    raiseLightsInLanes<Double1> (lights, i, count);
}

#if THORNWADE_FUSED_PATH_BUILT
void VibeModule::tuneAllpassesFused (const CellStates* cellStates, const double* widths, size_t count, double sampleRate,
                                     AllpassCoefficients* coefficients)
{
    tuneInLanes<Double4> (cellStates, widths, count, sampleRate, coefficients);
}

size_t VibeModule::saturateFused (const float* left, const float* right, size_t count, double* saturated)
{
    return saturateInLanes<Double4> (left, right, 0, count, saturated);
}

size_t VibeModule::raiseLightsFused (double* lights, size_t count)
{
    return raiseLightsInLanes<Double4> (lights, 0, count);
}
#endif

void VibeModule::updateResponse()
{
    responseLampTime = lampTime;
    responseAttackTime = attackTime;
    responseReleaseTime = releaseTime;
    lampResponse = dspmath::onePoleCoefficient (lampTime, sampleRate);
    for (size_t k = 0; k < (size_t) numCells; ++k)
    {
        risingResponse[k] = dspmath::onePoleCoefficient (attackTime * cellTimeScale[k], sampleRate);
        fallingResponse[k] = dspmath::onePoleCoefficient (releaseTime * cellTimeScale[k], sampleRate);
    }
}

THORNWADE_RUN_ON_CHOSEN_BUILD (VibeModule, process, (float* const* channels, int numChannels, int numSamples), (channels, numChannels, numSamples))

void VibeModule::processBaseline (float* const* channels, int numChannels, int numSamples)
{
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        float* const block[2] { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        processBlock (block, numChannels, std::min (maxBlockSize, numSamples - start));
    }
}

void VibeModule::processBlock (float* const* channels, int numChannels, int numSamples)
{
    const auto stereo = numChannels >= 2;
    if (lampTime != responseLampTime || attackTime != responseAttackTime || releaseTime != responseReleaseTime)
        updateResponse();

    // The control path depends on the oscillator alone, not on the audio: it runs first for the
    // whole block, so the light's power of each sample is worked out side by side with the others
    // instead of holding up the audio of its sample.
    std::array<double, maxBlockSize> lightAt, levelAt;
    const auto* const depthAt = depthValues.stepFrom (depthSmoother, numSamples);
    const auto* const widthAt = widthValues.stepFrom (widthSmoother, numSamples);
    lightLamp (depthAt, numSamples, lightAt.data());
    raiseLights (lightAt.data(), (size_t) numSamples);

    Stretches stretches;
    followLight (lightAt.data(), depthAt, widthAt, numSamples, levelAt.data(), stretches);
    tuneAllpasses (stretches.tuningCells.data() + stretches.firstTuned, stretches.tuningWidth.data() + stretches.firstTuned,
                   stretches.count - stretches.firstTuned, sampleRate, stretches.coefficients.data() + stretches.firstTuned);
    allpassCoefficients = stretches.coefficients[stretches.count - 1];

    // The saturated input depends on the input alone: the whole block's goes first.
    std::array<double, 2 * maxBlockSize> saturatedAt;
    saturate (channels[0], channels[stereo ? 1 : 0], (size_t) numSamples, saturatedAt.data());
    shiftPhase (saturatedAt.data(), levelAt.data(), stretches, channels, stereo);
}

void VibeModule::lightLamp (const double* depthAt, int numSamples, double* lightAt)
{
    std::array<double, maxBlockSize> oscillatorAt;
    lfo.tickBlock (oscillatorAt.data(), numSamples);

    // The lamp and its lag in locals, which the stores to `lightAt` cannot touch.
    auto brightness = lamp;
    const auto lag = lampResponse;
    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto lampDrive = (0.5 * oscillatorAt[i] + 0.5) * lampSwing * depthAt[i] + lampFloor;
        brightness += (lampDrive * lampDrive - brightness) * lag;
        // The lamp never falls below its floor's square, so the light stays a positive, normal number.
        lightAt[i] = std::max (0.0, brightness);
    }
    lamp = brightness;
}

void VibeModule::followLight (const double* lightAt, const double* depthAt, const double* widthAt, int numSamples, double* levelAt,
                              Stretches& stretches)
{
    // The all-pass tunings change only every few samples: the block runs in stretches, each with
    // the coefficients in force over it (the ones at the start of the block, then those of every
    // update inside it). The cells' states at each update are kept, and the tunings worked out
    // together once the cells are through the block.
    stretches.coefficients[0] = allpassCoefficients;
    stretches.start[0] = 0;

    // Cells 0 and 1, and cells 2 and 3, side by side; the arithmetic of each cell in its lane.
    Double2 firstCells (cells[0], cells[1]), lastCells (cells[2], cells[3]);
    const Double2 firstScale (cellLightScale[0], cellLightScale[1]), lastScale (cellLightScale[2], cellLightScale[3]);
    const Double2 firstRising (risingResponse[0], risingResponse[1]), lastRising (risingResponse[2], risingResponse[3]);
    const Double2 firstFalling (fallingResponse[0], fallingResponse[1]), lastFalling (fallingResponse[2], fallingResponse[3]);

    for (size_t n = 0; n < (size_t) numSamples; ++n)
    {
        const Double2 light (lightAt[n]);
        const auto firstTarget = light * firstScale, lastTarget = light * lastScale;
        firstCells += (firstTarget - firstCells) * selectGreater (firstTarget, firstCells, firstRising, firstFalling);
        lastCells += (lastTarget - lastCells) * selectGreater (lastTarget, lastCells, lastRising, lastFalling);
        const auto meanCell = (firstCells.left() + firstCells.right() + lastCells.left() + lastCells.right()) / numCells;

        if (coefficientCountdown <= 0)
        {
            coefficientCountdown = coefficientInterval - 1;
            if (n > 0)
                stretches.start[stretches.count++] = n;
            else
                stretches.firstTuned = 0;
            stretches.tuningCells[stretches.count - 1] = { firstCells.left(), firstCells.right(), lastCells.left(), lastCells.right() };
            stretches.tuningWidth[stretches.count - 1] = widthAt[n];
        }
        else
        {
            --coefficientCountdown;
        }

        levelAt[n] = (1.0 - 0.11 * depthAt[n] * std::min (1.0, meanCell)) * outputLevel;
    }

    cells = { firstCells.left(), firstCells.right(), lastCells.left(), lastCells.right() };
    stretches.start[stretches.count] = (size_t) numSamples;
}

void VibeModule::shiftPhase (const double* saturatedAt, const double* levelAt, const Stretches& stretches, float* const* channels,
                             bool stereo)
{
    std::array<Double2, numCells> stage;
    for (size_t k = 0; k < (size_t) numCells; ++k)
        stage[k] = Double2 (allpassState[0][k], allpassState[1][k]);
    Double2 lowPass (lowPassState[0], lowPassState[1]), highPass (highPassState[0], highPassState[1]);
    const Double2 lowPassAmount (lowPassCoefficient), highPassAmount (highPassCoefficient);

    for (size_t stretch = 0; stretch < stretches.count; ++stretch)
    {
        const auto& tuning = stretches.coefficients[stretch];
        std::array<Double2, numCells> coefficient;
        for (size_t k = 0; k < (size_t) numCells; ++k)
            coefficient[k] = Double2 (tuning[0][k], tuning[1][k]);

        for (auto n = stretches.start[stretch]; n < stretches.start[stretch + 1]; ++n)
        {
            auto s = Double2::fromDoubles (&saturatedAt[2 * n]);

            for (size_t k = 0; k < (size_t) numCells; ++k)
            {
                const auto a = coefficient[k];
                const auto y = a * s + stage[k];
                stage[k] = s - a * y;
                s = y;
            }

            lowPass += (s - lowPass) * lowPassAmount;
            highPass += (lowPass - highPass) * highPassAmount;
            const auto out = (lowPass - highPass) * Double2 (levelAt[n]);
            channels[0][n] = static_cast<float> (out.left());
            if (stereo)
                channels[1][n] = static_cast<float> (out.right());
        }
    }

    for (size_t k = 0; k < (size_t) numCells; ++k)
    {
        allpassState[0][k] = stage[k].left();
        if (stereo)
            allpassState[1][k] = stage[k].right();
    }
    lowPassState[0] = lowPass.left();
    highPassState[0] = highPass.left();
    if (stereo)
    {
        lowPassState[1] = lowPass.right();
        highPassState[1] = highPass.right();
    }
}
