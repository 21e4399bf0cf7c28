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
} // namespace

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

double VibeModule::cellFrequency (int cell, double cellState)
{
    // More light, lower resistance, higher all-pass frequency.
    return cellBaseFrequency[(size_t) cell] * dspmath::precisePow ((cellState + 0.03) / 0.03, 0.8);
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
    // Two cells' tunings at a time, then each cell's two channels together; the arithmetic is
    // that of `cellFrequency` on each lane.
    const Double2 limit (0.45 * sampleRate), piOverRate (dspmath::pi / sampleRate), dark (0.03);

    for (size_t t = 0; t < count; ++t)
    {
        const auto& states = cellStates[t];
        const Double2 spread (1.0, 1.0 + 0.25 * widths[t]);

        for (size_t k = 0; k < (size_t) numCells; k += 2)
        {
            const Double2 state (states[k], states[k + 1]);
            const auto tuning = Double2 (cellBaseFrequency[k], cellBaseFrequency[k + 1]) * dspmath::powWithin1e12 ((state + dark) / dark, 0.8);
            const double frequencies[2] { tuning.left(), tuning.right() };

            for (size_t j = 0; j < 2; ++j)
            {
                // (tan w - 1) / (tan w + 1), as tan (w - pi / 4), from the sine and the cosine of w.
                Double2 sine, cosine;
                dspmath::sineAndCosineByRoot (piOverRate * min (limit, Double2 (frequencies[j]) * spread), sine, cosine);
                const auto coefficient = (sine - cosine) / (sine + cosine);
                coefficients[t][0][k + j] = coefficient.left();
                coefficients[t][1][k + j] = coefficient.right();
            }
        }
    }
}

#if THORNWADE_FUSED_PATH_BUILT
void VibeModule::tuneAllpassesFused (const CellStates* cellStates, const double* widths, size_t count, double sampleRate,
                                     AllpassCoefficients* coefficients)
{
    // All four cells' tunings at once, then two cells' two channels at a time.
    const Double4 limit (0.45 * sampleRate), piOverRate (dspmath::pi / sampleRate), dark (0.03);
    const auto bases = Double4::fromDoubles (cellBaseFrequency.data());

    for (size_t t = 0; t < count; ++t)
    {
        const auto spreadRight = 1.0 + 0.25 * widths[t];
        const Double4 spread (Double2 (1.0, spreadRight), Double2 (1.0, spreadRight));
        double frequencies[numCells];
        (bases * dspmath::powWithin1e12 ((Double4::fromDoubles (cellStates[t].data()) + dark) / dark, 0.8)).toDoubles (frequencies);

        for (size_t k = 0; k < (size_t) numCells; k += 2)
        {
            Double4 sine, cosine;
            dspmath::sineAndCosineByRoot (piOverRate * min (limit, Double4 (Double2 (frequencies[k]), Double2 (frequencies[k + 1])) * spread),
                                          sine, cosine);
            double lanes[4];
            ((sine - cosine) / (sine + cosine)).toDoubles (lanes);
            coefficients[t][0][k] = lanes[0];
            coefficients[t][1][k] = lanes[1];
            coefficients[t][0][k + 1] = lanes[2];
            coefficients[t][1][k + 1] = lanes[3];
        }
    }
}
#endif

void VibeModule::saturate (const float* left, const float* right, size_t start, size_t count, double* saturated)
{
    const Double2 drive (saturationDrive), inverseDrive (1.0 / saturationDrive), bias (saturationBias),
        offset (std::tanh (saturationBias));
    for (auto n = start; n < count; ++n)
    {
        const Double2 x (static_cast<double> (left[n]), static_cast<double> (right[n]));
        ((dspmath::tanhWithin1e12 (drive * x + bias) - offset) * inverseDrive).toDoubles (saturated + 2 * n);
    }
}

#if THORNWADE_FUSED_PATH_BUILT
size_t VibeModule::saturateFused (const float* left, const float* right, size_t count, double* saturated)
{
    const Double4 drive (saturationDrive), inverseDrive (1.0 / saturationDrive), bias (saturationBias),
        offset (std::tanh (saturationBias));
    size_t n = 0;
    for (; n + 2 <= count; n += 2)
    {
        const Double4 x (Double2 (static_cast<double> (left[n]), static_cast<double> (right[n])),
                         Double2 (static_cast<double> (left[n + 1]), static_cast<double> (right[n + 1])));
        ((dspmath::tanhWithin1e12 (drive * x + bias) - offset) * inverseDrive).toDoubles (saturated + 2 * n);
    }
    return n;
}
#endif

void VibeModule::raiseLights (double* lights, size_t start, size_t count)
{
    for (auto i = start; i < count; i += 2)
    {
        const auto next = std::min (i + 1, count - 1);
        const auto light = dspmath::powWithin1e12 (Double2 (lights[i], lights[next]), lightResponse);
        lights[i] = light.left();
        lights[next] = light.right();
    }
}

#if THORNWADE_FUSED_PATH_BUILT
size_t VibeModule::raiseLightsFused (double* lights, size_t count)
{
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        dspmath::powWithin1e12 (Double4::fromDoubles (lights + i), lightResponse).toDoubles (lights + i);
    return i;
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
    const auto channelCount = std::min (numChannels, 2);
    const auto stereo = channelCount == 2;
    if (lampTime != responseLampTime || attackTime != responseAttackTime || releaseTime != responseReleaseTime)
        updateResponse();

    const auto lampCoefficient = lampResponse;
    const auto& rising = risingResponse;
    const auto& falling = fallingResponse;

    // The control path depends on the oscillator alone, not on the audio: it runs first for the
    // whole block, so the light's power of each sample is worked out side by side with the others
    // instead of holding up the audio of its sample.
    std::array<double, maxBlockSize> lightAt, levelAt, oscillatorAt;
    lfo.tickBlock (oscillatorAt.data(), numSamples);
    const auto* const depthAt = depthValues.stepFrom (depthSmoother, numSamples);
    const auto* const widthAt = widthValues.stepFrom (widthSmoother, numSamples);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto o = oscillatorAt[i];

        const auto lampDrive = (0.5 * o + 0.5) * lampSwing * depthAt[i] + lampFloor;
        lamp += (lampDrive * lampDrive - lamp) * lampCoefficient;
        lightAt[i] = std::max (0.0, lamp);
    }

    // The lamp never falls below its floor's square, so the light stays a positive, normal number.
    size_t raised = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        raised = raiseLightsFused (lightAt.data(), (size_t) numSamples);
#endif
    raiseLights (lightAt.data(), raised, (size_t) numSamples);

    // The all-pass tunings change only every few samples: the block runs in stretches, each with
    // the coefficients in force over it (the ones at the start of the block, then those of every
    // update inside it). The cells' states at each update are kept, and the tunings worked out
    // together once the cells are through the block.
    constexpr size_t maxStretches = maxBlockSize / coefficientInterval + 2;
    std::array<AllpassCoefficients, maxStretches> stretchCoefficients;
    std::array<CellStates, maxStretches> tuningCells;
    std::array<double, maxStretches> tuningWidth;
    std::array<size_t, maxStretches + 1> stretchStart;
    size_t stretches = 1;
    // The first stretch keeps the block's starting coefficients unless they are updated at its first sample.
    size_t firstTuned = 1;
    stretchCoefficients[0] = allpassCoefficients;
    stretchStart[0] = 0;

    // Cells 0 and 1, and cells 2 and 3, side by side; the arithmetic of each cell in its lane.
    Double2 firstCells (cells[0], cells[1]), lastCells (cells[2], cells[3]);
    const Double2 firstScale (cellLightScale[0], cellLightScale[1]), lastScale (cellLightScale[2], cellLightScale[3]);
    const Double2 firstRising (rising[0], rising[1]), lastRising (rising[2], rising[3]);
    const Double2 firstFalling (falling[0], falling[1]), lastFalling (falling[2], falling[3]);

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
                stretchStart[stretches++] = n;
            else
                firstTuned = 0;
            tuningCells[stretches - 1] = { firstCells.left(), firstCells.right(), lastCells.left(), lastCells.right() };
            tuningWidth[stretches - 1] = widthAt[n];
        }
        else
        {
            --coefficientCountdown;
        }

        levelAt[n] = (1.0 - 0.11 * depthAt[n] * std::min (1.0, meanCell)) * outputLevel;
    }
    cells = { firstCells.left(), firstCells.right(), lastCells.left(), lastCells.right() };
    stretchStart[stretches] = (size_t) numSamples;
    tuneAllpasses (tuningCells.data() + firstTuned, tuningWidth.data() + firstTuned, stretches - firstTuned, sampleRate,
                   stretchCoefficients.data() + firstTuned);
    allpassCoefficients = stretchCoefficients[stretches - 1];

    // The saturated input depends on the input alone: the whole block's goes first.
    std::array<double, 2 * maxBlockSize> saturatedAt;
    const auto* rightInput = channels[stereo ? 1 : 0];
    size_t saturatedCount = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if (instructionset::fusedPathChosen())
        saturatedCount = saturateFused (channels[0], rightInput, (size_t) numSamples, saturatedAt.data());
#endif
    saturate (channels[0], rightInput, saturatedCount, (size_t) numSamples, saturatedAt.data());

    // Both channels through the saturation, the all-pass stages and the output filters together;
    // a mono buffer leaves the second channel's states alone.
    std::array<Double2, numCells> stage;
    for (size_t k = 0; k < (size_t) numCells; ++k)
        stage[k] = Double2 (allpassState[0][k], allpassState[1][k]);
    Double2 lowPass (lowPassState[0], lowPassState[1]), highPass (highPassState[0], highPassState[1]);
    const Double2 lowPassAmount (lowPassCoefficient), highPassAmount (highPassCoefficient);

    for (size_t stretch = 0; stretch < stretches; ++stretch)
    {
        const auto& tuning = stretchCoefficients[stretch];
        std::array<Double2, numCells> coefficient;
        for (size_t k = 0; k < (size_t) numCells; ++k)
            coefficient[k] = Double2 (tuning[0][k], tuning[1][k]);

        for (auto n = stretchStart[stretch]; n < stretchStart[stretch + 1]; ++n)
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
