#pragma once

#include "ReferenceBasics.h"

#include <vector>

namespace reference
{
/** The rotating speaker: drum and horn split by a fourth-order crossover, the horn read through a
    short delay that follows its rotation, two microphones spread by the width. */
struct RotaryModule
{
    double sampleRate = 48000.0;
    std::vector<float> hornBuffer;
    int writeIndex = 0;
    double hornSpeed = 6.7, drumSpeed = 5.7;
    double hornSpeedTarget = 6.7, drumSpeedTarget = 5.7;
    double hornAngle = 0, drumAngle = 1.3;
    double hornRampTime = 1.0, drumRampTime = 4.0;
    double crossoverG = 0.05;
    // Two low-pass stages (0, 1) and two high-pass stages (2, 3), each ic1 and ic2.
    double crossoverState[4][2] {};
    double hornToneState[2] {};
    OnePoleSmoother widthSmoother, hornLevelSmoother, drumLevelSmoother;

    void prepare (double fs)
    {
        sampleRate = fs;
        hornBuffer.resize (static_cast<size_t> (std::ceil (0.012 * fs)) + 4);
        widthSmoother.setTime (0.03, fs);
        hornLevelSmoother.setTime (0.03, fs);
        drumLevelSmoother.setTime (0.03, fs);
        reset();
    }

    void reset()
    {
        std::fill (hornBuffer.begin(), hornBuffer.end(), 0.0f);
        writeIndex = 0;
        hornSpeed = hornSpeedTarget;
        drumSpeed = drumSpeedTarget;
        hornAngle = 0;
        drumAngle = 1.3;
        for (auto& stage : crossoverState)
            stage[0] = stage[1] = 0;
        hornToneState[0] = hornToneState[1] = 0;
        for (auto* smoother : { &widthSmoother, &hornLevelSmoother, &drumLevelSmoother })
            smoother->current = smoother->target;
    }

    void setParameters (double speedHz, double crossoverHz, double ramp, double balance, double width)
    {
        // The drum turns at 85 % of the horn's speed and changes speed four times more slowly.
        hornSpeedTarget = std::clamp (speedHz, 0.0, 12.0);
        drumSpeedTarget = 0.85 * hornSpeedTarget;
        crossoverG = std::tan (pi * std::clamp (crossoverHz, 100.0, 4000.0) / sampleRate);
        hornRampTime = 0.25 + 2.5 * std::clamp (ramp, 0.0, 1.0);
        drumRampTime = 4.0 * hornRampTime;

        // About +-6 dB between horn and drum at the ends.
        const auto b = std::clamp (balance, -1.0, 1.0);
        hornLevelSmoother.aimAt (std::pow (10.0, 0.3 * b));
        drumLevelSmoother.aimAt (std::pow (10.0, -0.3 * b));
        widthSmoother.aimAt (std::clamp (width, 0.0, 1.0));
    }

    /** One Butterworth stage of the crossover; gives its low-pass or high-pass output. */
    double crossoverStage (int stage, double x, bool high)
    {
        const auto k = std::sqrt (2.0);
        double low = 0, band = 0;
        svfStep (x, crossoverG, k, crossoverState[stage][0], crossoverState[stage][1], low, band);
        return high ? x - k * band - low : low;
    }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        const auto size = static_cast<int> (hornBuffer.size());
        const auto hornStep = 1.0 / (sampleRate * hornRampTime);
        const auto drumStep = 1.0 / (sampleRate * drumRampTime);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto m = numChannels >= 2 ? (static_cast<double> (channels[0][i]) + channels[1][i]) / 2.0
                                            : static_cast<double> (channels[0][i]);

            const auto drum = crossoverStage (1, crossoverStage (0, m, false), false);
            const auto horn = crossoverStage (3, crossoverStage (2, m, true), true);
            hornBuffer[static_cast<size_t> (writeIndex)] = static_cast<float> (horn);

            hornSpeed += (hornSpeedTarget - hornSpeed) * hornStep;
            drumSpeed += (drumSpeedTarget - drumSpeed) * drumStep;
            hornAngle += 2.0 * pi * hornSpeed / sampleRate;
            if (hornAngle > 2.0 * pi)
                hornAngle -= 2.0 * pi;
            drumAngle += 2.0 * pi * drumSpeed / sampleRate;
            if (drumAngle > 2.0 * pi)
                drumAngle -= 2.0 * pi;

            const auto width = widthSmoother.step();
            const auto hornLevel = hornLevelSmoother.step();
            const auto drumLevel = drumLevelSmoother.step();

            for (int j = 0; j < std::min (numChannels, 2); ++j)
            {
                const auto q = numChannels < 2 ? 0.0 : (j == 0 ? -1.0 : 1.0) * width * pi / 2.0;
                const auto c = std::cos (hornAngle - q);

                // 2.5 ms, shortened or lengthened by the mouth's travel, 0.19 m from the axis at
                // 343 m/s: 0.554 ms each way.
                auto pos = writeIndex - (0.0025 * sampleRate - 0.000553935860058309 * sampleRate * c);
                if (pos < 0.0)
                    pos += size;
                const auto v = size + static_cast<int> (pos);
                const auto f = pos - std::floor (pos);
                const auto at = [&] (int index) { return static_cast<double> (hornBuffer[static_cast<size_t> (index % size)]); };
                const auto h = hermite (at (v - 1), at (v), at (v + 1), at (v + 2), f);

                // The horn is brightest facing the microphone: 2200 Hz away from it, 11200 Hz toward it.
                const auto rr = 0.5 * c + 0.5;
                hornToneState[j] += (h - hornToneState[j]) * (1.0 - std::exp (-2.0 * pi * (2200.0 + 9000.0 * rr * rr) / sampleRate));

                const auto drumPart = (0.72 + 0.28 * std::cos (drumAngle - q)) * drum * drumLevel;
                const auto hornPart = (0.35 + 0.65 * rr) * hornToneState[j] * hornLevel;
                channels[j][i] = static_cast<float> ((drumPart + hornPart) * 1.45);
            }

            writeIndex = (writeIndex + 1) % size;
        }
    }
};
} // namespace reference
