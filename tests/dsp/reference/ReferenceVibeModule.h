/*
 * Turns each input sample into a phase-shifted, band-limited one, with the shift swept by a
 * simulated lamp and light cells. For every sample the oscillator value sets the lamp drive, the
 * lamp follows it with a delay, and the four cells follow the lamp's light, faster upwards than
 * downwards. The cells then set the all-pass coefficients through which both channels run. Lamp
 * and cells are shared by the channels, while filter states are kept per channel. Call prepare
 * before process, since the filter coefficients depend on the sample rate.
 */
#pragma once

#include "ReferenceModLfo.h"

namespace reference
{
/** The photocell phase shifter: oscillator, lamp, four light-dependent cells and four all-pass
    stages on a softly saturated input. */
struct VibeModule
{
    // Each cell's all-pass frequency in the dark, its share of the light and the factor on its
    // response times.
    static constexpr double base[4] { 18.0, 265.0, 840.0, 8400.0 };
    static constexpr double lightScale[4] { 1.00, 0.92, 1.08, 0.97 };
    static constexpr double timeScale[4] { 1.00, 1.12, 0.90, 1.06 };

    double sampleRate = 48000.0;
    double lamp = 0.1;
    double lampTime = 0.02, attackTime = 0.006, releaseTime = 0.15;
    double lowPassCoefficient = 0, highPassCoefficient = 0;
    OnePoleSmoother depthSmoother, widthSmoother;
    double cells[4] { 0.1, 0.1, 0.1, 0.1 };
    double allpassCoefficients[2][4] {};
    int coefficientCountdown = 0;
    double allpassState[2][4] {};
    double lowPassState[2] {}, highPassState[2] {};
    ModLfo lfo;

    void prepare (double fs)
    {
        sampleRate = fs;
        lfo.prepare (fs, 7999973u);
        depthSmoother.setTime (0.02, fs);
        widthSmoother.setTime (0.02, fs);
        lowPassCoefficient = 1.0 - std::exp (-2.0 * pi * 5500.0 / fs);
        highPassCoefficient = 1.0 - std::exp (-2.0 * pi * 35.0 / fs);
        reset();
    }

    void reset()
    {
        lfo.reset (0.0);
        // Jumps to the targets, so that settings made before a reset don't glide in afterwards.
        depthSmoother.current = depthSmoother.target;
        widthSmoother.current = widthSmoother.target;
        lamp = 0.1;
        for (auto& cell : cells)
            cell = 0.1;
        // Zero makes the next processed sample compute fresh all-pass coefficients before using
        // any.
        coefficientCountdown = 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (auto& z : allpassState[ch])
                z = 0;
            lowPassState[ch] = highPassState[ch] = 0;
        }
    }

    void setParameters (double rateHz, double depth, double lag, double width)
    {
        lfo.setParameters (rateHz, 0.5f, 1.0f);
        depthSmoother.aimAt (std::clamp (depth, 0.0, 1.0));
        widthSmoother.aimAt (std::clamp (width, 0.0, 1.0));

        // More lag: a lamp of 10 to 50 ms, cells rising in 3 to 12 ms and falling in 50 to 300 ms.
        const auto l = std::clamp (lag, 0.0, 1.0);
        lampTime = 0.01 + 0.04 * l;
        attackTime = 0.003 + 0.009 * l;
        releaseTime = 0.05 + 0.25 * l;
    }

    static double allpassCoefficient (double frequency, double fs)
    {
        // The cap at 0.45 of the sample rate keeps the tangent short of its pole at half the rate.
        // A quarter of the rate gives t = 1 and a coefficient of 0.
        const auto t = std::tan (pi * std::min (0.45 * fs, frequency) / fs);
        return (t - 1.0) / (t + 1.0);
    }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        const auto lampCoefficient = 1.0 - std::exp (-1.0 / (lampTime * sampleRate));

        for (int i = 0; i < numSamples; ++i)
        {
            const auto depth = depthSmoother.step();
            const auto width = widthSmoother.step();
            const auto o = lfo.tick (0.0).first;

            // The lamp never goes fully dark.
            const auto u = (0.5 * o + 0.5) * 0.88 * depth + 0.12;
            lamp = lamp + (u * u - lamp) * lampCoefficient;
            // A negative base with a fractional exponent would give NaN, hence the floor at 0.
            const auto light = std::pow (std::max (0.0, lamp), 1.4);

            double sum = 0;
            for (int k = 0; k < 4; ++k)
            {
                const auto target = light * lightScale[k];
                // At lag 0.5 the second cell rises in 7.5 * 1.12 = 8.4 ms and falls in 196 ms.
                const auto time = (target > cells[k] ? attackTime : releaseTime) * timeScale[k];
                cells[k] = cells[k] + (target - cells[k]) * (1.0 - std::exp (-1.0 / (sampleRate * time)));
                sum += cells[k];
            }
            const auto meanCell = sum / 4.0;

            if (coefficientCountdown <= 0)
            {
                // One update and seven countdown steps renew the coefficients every 8 samples,
                // across block boundaries too.
                coefficientCountdown = 7;
                for (int k = 0; k < 4; ++k)
                {
                    // A cell at 0 gives the base frequency, one at 0.03 gives 2^0.8, about 1.74
                    // times as much.
                    const auto f = base[k] * std::pow ((cells[k] + 0.03) / 0.03, 0.8);
                    allpassCoefficients[0][k] = allpassCoefficient (f, sampleRate);
                    // The second channel is tuned up to 25% higher; at width 0 both match.
                    allpassCoefficients[1][k] = allpassCoefficient (f * (1.0 + 0.25 * width), sampleRate);
                }
            }
            else
            {
                --coefficientCountdown;
            }

            const auto comp = (1.0 - 0.11 * depth * std::min (1.0, meanCell)) * 1.15;

            for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
            {
                const auto x = static_cast<double> (channels[ch][i]);
                // Subtracting tanh (0.12) keeps silence at zero despite the offset that makes the
                // curve asymmetric.
                auto s = (std::tanh (1.4 * x + 0.12) - std::tanh (0.12)) / 1.4;
                for (int k = 0; k < 4; ++k)
                {
                    const auto a = allpassCoefficients[ch][k];
                    auto& z = allpassState[ch][k];
                    const auto y = a * s + z;
                    // One state per stage suffices; z must take the stage's input before s is
                    // overwritten with its output.
                    z = s - a * y;
                    s = y;
                }
                auto& lp = lowPassState[ch];
                auto& hp = highPassState[ch];
                lp = lp + (s - lp) * lowPassCoefficient;
                hp = hp + (lp - hp) * highPassCoefficient;
                // hp holds the slow part of lp, so the difference removes the lows.
                channels[ch][i] = static_cast<float> ((lp - hp) * comp);
            }
        }
    }
};
} // namespace reference
