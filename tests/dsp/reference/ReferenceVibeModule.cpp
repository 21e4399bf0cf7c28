/*
 * Models a pulsing lamp that lights four cells, which in turn tune a chain of all-pass filters.
 * For each sample, process turns the LFO into lamp drive, lets lamp and cells follow with their
 * own lags, and sends each channel through a soft saturator, the all-pass stages and a band limit.
 * The lamp and cells are shared by the channels, while filter states are kept per channel. The
 * output is the processed signal alone, with no dry input mixed in.
 */
#include "ReferenceDsp.h"

#include <algorithm>
#include <cmath>

namespace reference
{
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
// Added to the floor, the swing brings the lamp drive to 1 at full depth.
constexpr double lampSwing = 0.88;
// The all-pass tunings follow the cells every this many samples.
constexpr int coefficientInterval = 8;
constexpr double outputLevel = 1.15;
} // namespace

void VibeModule::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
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
    // Zero makes the first sample after a reset compute the all-pass coefficients before they are
    // used.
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
    // At lag 0.5 the lamp takes 30 ms and the cells 7.5 ms to rise and 175 ms to fall, before each
    // cell's own time factor.
    lampTime = 0.01 + 0.04 * l;
    attackTime = 0.003 + 0.009 * l;
    releaseTime = 0.05 + 0.25 * l;
}

// State 0 gives the base frequency. The resting state of 0.1 multiplies it by about 3.2, which
// takes the first cell from 18 to about 58 Hz.
double VibeModule::cellFrequency (int cell, double cellState)
{
    // More light, lower resistance, higher all-pass frequency.
    return cellBaseFrequency[(size_t) cell] * std::pow ((cellState + 0.03) / 0.03, 0.8);
}

void VibeModule::updateAllpassCoefficients (double width)
{
    // The limit keeps tan away from its pole at half the sample rate. In full light the last cell
    // asks for more than 130 kHz and is held at 21600 Hz when running at 48 kHz.
    const auto limit = 0.45 * sampleRate;
    const auto coefficient = [this, limit] (double frequency) {
        const auto t = std::tan (dspmath::pi * std::min (limit, frequency) / sampleRate);
        // Zero at a quarter of the sample rate, where t is 1, negative below it and positive
        // above.
        return (t - 1.0) / (t + 1.0);
    };

    for (int k = 0; k < numCells; ++k)
    {
        const auto f = cellFrequency (k, cells[(size_t) k]);
        allpassCoefficients[0][(size_t) k] = coefficient (f);
        // The second channel is tuned up to 25 percent higher, so the two sweep apart; at width 0
        // they match.
        allpassCoefficients[1][(size_t) k] = coefficient (f * (1.0 + 0.25 * width));
    }
}

void VibeModule::process (float* const* channels, int numChannels, int numSamples)
{
    const auto channelCount = std::min (numChannels, 2);
    const auto lampCoefficient = dspmath::onePoleCoefficient (lampTime, sampleRate);
    const auto saturationOffset = std::tanh (0.12);

    std::array<double, numCells> rising {}, falling {};
    for (size_t k = 0; k < (size_t) numCells; ++k)
    {
        rising[k] = dspmath::onePoleCoefficient (attackTime * cellTimeScale[k], sampleRate);
        falling[k] = dspmath::onePoleCoefficient (releaseTime * cellTimeScale[k], sampleRate);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto depth = depthSmoother.step();
        const auto width = widthSmoother.step();
        const auto o = lfo.tick (0.0).first;

        // For an LFO value between -1 and 1, full depth moves the drive from 0.12 to 1, while
        // depth 0 holds it at 0.12.
        const auto drive = (0.5 * o + 0.5) * lampSwing * depth + lampFloor;
        lamp += (drive * drive - lamp) * lampCoefficient;
        // The clamp guards pow, which gives NaN for a negative base with this exponent.
        const auto light = std::pow (std::max (0.0, lamp), 1.4);

        double cellSum = 0;
        for (size_t k = 0; k < (size_t) numCells; ++k)
        {
            const auto target = light * cellLightScale[k];
            // A cell brightens with the short attack time and darkens with the much longer release
            // time, so the sweep is lopsided.
            cells[k] += (target - cells[k]) * (target > cells[k] ? rising[k] : falling[k]);
            cellSum += cells[k];
        }
        const auto meanCell = cellSum / numCells;

        // The countdown carries over between calls, so updates come on every eighth sample
        // whatever the block size: it is set to 7 and has to reach 0 again first.
        if (coefficientCountdown <= 0)
        {
            coefficientCountdown = coefficientInterval - 1;
            updateAllpassCoefficients (width);
        }
        else
        {
            --coefficientCountdown;
        }

        // The level dips as the cells light up, by 11 percent at most, at full depth with a mean
        // of 1 or more.
        const auto level = (1.0 - 0.11 * depth * std::min (1.0, meanCell)) * outputLevel;

        for (int ch = 0; ch < channelCount; ++ch)
        {
            const auto channel = (size_t) ch;
            const auto x = static_cast<double> (channels[ch][i]);
            // The offset makes the curve asymmetric, and subtracting its tanh keeps zero in at
            // zero out.
            auto s = (std::tanh (1.4 * x + 0.12) - saturationOffset) / 1.4;

            for (size_t k = 0; k < (size_t) numCells; ++k)
            {
                const auto a = allpassCoefficients[channel][k];
                auto& z = allpassState[channel][k];
                // The order matters: y needs the old state, and the new state needs y.
                const auto y = a * s + z;
                z = s - a * y;
                s = y;
            }

            auto& lp = lowPassState[channel];
            auto& hp = highPassState[channel];
            lp += (s - lp) * lowPassCoefficient;
            // hp follows what lies below about 35 Hz; taking it away removes the slow offset that
            // the asymmetric saturation produces.
            hp += (lp - hp) * highPassCoefficient;
            channels[ch][i] = static_cast<float> ((lp - hp) * level);
        }
    }
}
} // namespace reference
