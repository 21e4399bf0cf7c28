#include "dsp/VibeModule.h"

#include "dsp/DspMath.h"
#include "dsp/Double2.h"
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
    return cellBaseFrequency[(size_t) cell] * dspmath::fastPow ((cellState + 0.03) / 0.03, 0.8);
}

void VibeModule::updateAllpassCoefficients (double width)
{
    // Two cells' tunings at a time, then each cell's two channels together; the arithmetic is
    // that of `cellFrequency` on each lane.
    const Double2 limit (0.45 * sampleRate), piOverRate (dspmath::pi / sampleRate), dark (0.03);
    const Double2 spread (1.0, 1.0 + 0.25 * width);

    for (size_t k = 0; k < (size_t) numCells; k += 2)
    {
        const Double2 state (cells[k], cells[k + 1]);
        const auto tuning = Double2 (cellBaseFrequency[k], cellBaseFrequency[k + 1]) * dspmath::quickPow ((state + dark) / dark, 0.8);
        const double frequencies[2] { tuning.left(), tuning.right() };

        for (size_t j = 0; j < 2; ++j)
        {
            // (tan w - 1) / (tan w + 1), as tan (w - pi / 4), from the sine and the cosine of w.
            Double2 s, c;
            dspmath::sineAndCosineByRoot (piOverRate * min (limit, Double2 (frequencies[j]) * spread), s, c);
            const auto coefficient = (s - c) / (s + c);
            allpassCoefficients[0][k + j] = coefficient.left();
            allpassCoefficients[1][k + j] = coefficient.right();
        }
    }
}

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
    std::array<double, maxBlockSize> depthAt, widthAt, lightAt, levelAt, oscillatorAt;
    lfo.tickBlock (oscillatorAt.data(), numSamples);
    depthSmoother.stepInto (depthAt.data(), numSamples);
    widthSmoother.stepInto (widthAt.data(), numSamples);

    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto o = oscillatorAt[i];

        const auto lampDrive = (0.5 * o + 0.5) * lampSwing * depthAt[i] + lampFloor;
        lamp += (lampDrive * lampDrive - lamp) * lampCoefficient;
        lightAt[i] = std::max (0.0, lamp);
    }

    // The lamp never falls below its floor's square, so the light stays a positive, normal number.
    for (size_t i = 0; i < (size_t) numSamples; i += 2)
    {
        const auto next = std::min (i + 1, (size_t) numSamples - 1);
        const auto light = dspmath::quickPow (Double2 (lightAt[i], lightAt[next]), 1.4);
        lightAt[i] = light.left();
        lightAt[next] = light.right();
    }

    // The all-pass tunings change only every few samples: the block runs in stretches, each with
    // the coefficients in force over it (the ones at the start of the block, then those of every
    // update inside it).
    constexpr size_t maxStretches = maxBlockSize / coefficientInterval + 2;
    std::array<std::array<std::array<double, numCells>, 2>, maxStretches> stretchCoefficients;
    std::array<size_t, maxStretches + 1> stretchStart;
    size_t stretches = 1;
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
            cells = { firstCells.left(), firstCells.right(), lastCells.left(), lastCells.right() };
            updateAllpassCoefficients (widthAt[n]);

            if (n > 0)
                stretchStart[stretches++] = n;
            stretchCoefficients[stretches - 1] = allpassCoefficients;
        }
        else
        {
            --coefficientCountdown;
        }

        levelAt[n] = (1.0 - 0.11 * depthAt[n] * std::min (1.0, meanCell)) * outputLevel;
    }
    cells = { firstCells.left(), firstCells.right(), lastCells.left(), lastCells.right() };
    stretchStart[stretches] = (size_t) numSamples;

    // Both channels through the saturation, the all-pass stages and the output filters together;
    // a mono buffer leaves the second channel's states alone.
    std::array<Double2, numCells> stage;
    for (size_t k = 0; k < (size_t) numCells; ++k)
        stage[k] = Double2 (allpassState[0][k], allpassState[1][k]);
    Double2 lowPass (lowPassState[0], lowPassState[1]), highPass (highPassState[0], highPassState[1]);
    const Double2 lowPassAmount (lowPassCoefficient), highPassAmount (highPassCoefficient);
    const Double2 drive (1.4), inverseDrive (1.0 / 1.4), bias (0.12), saturationOffset (std::tanh (0.12));

    for (size_t stretch = 0; stretch < stretches; ++stretch)
    {
        const auto& tuning = stretchCoefficients[stretch];
        std::array<Double2, numCells> coefficient;
        for (size_t k = 0; k < (size_t) numCells; ++k)
            coefficient[k] = Double2 (tuning[0][k], tuning[1][k]);

        for (auto n = stretchStart[stretch]; n < stretchStart[stretch + 1]; ++n)
        {
            const Double2 x (static_cast<double> (channels[0][n]), static_cast<double> (channels[stereo ? 1 : 0][n]));
            auto s = (dspmath::quickTanh (drive * x + bias) - saturationOffset) * inverseDrive;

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
