#pragma once

#include "ReferenceBasics.h"

namespace reference
{
/** The harmonic tremolo: a fourth-order crossover splits the input, and the two bands are
    modulated in opposite phase; with its own drive, shape morph, stereo lag and balance. */
struct TremoloModule
{
    /** The settings the parameter update hands over, in the module's own units. */
    struct Settings
    {
        double rateHz;
        float mix, balance, drive, shape, stereo;
        double crossoverHz;
    };

    double sampleRate = 48000.0;
    float shape = 0;
    float stereo = 0;
    double crossoverTarget = 900.0;
    double crossoverCurrent = 0;
    Biquad lowPass1, lowPass2, highPass1, highPass2;
    double phase = 0;
    double phaseIncrement = 0, phaseIncrementTarget = 0, incrementCoefficient = 0;
    LinearRamp depthRamp, balanceRamp, driveRamp;
    bool idle = false;

    void prepare (double fs)
    {
        sampleRate = fs;
        setCrossover (crossoverTarget);
        incrementCoefficient = 1.0 - std::exp (-1.0 / (0.05 * fs));
        for (auto* ramp : { &depthRamp, &balanceRamp, &driveRamp })
            ramp->setLength (static_cast<int> (std::floor (0.03 * fs)));
        reset();
    }

    void reset()
    {
        for (auto* section : { &lowPass1, &lowPass2, &highPass1, &highPass2 })
            section->clear();
        phase = 0;
    }

    /** Two Butterworth low-pass and two high-pass sections at `frequency`. */
    void setCrossover (double frequency)
    {
        crossoverCurrent = frequency;
        for (auto* section : { &lowPass1, &lowPass2 })
            section->tuneLowPass (frequency, 0.7071068, sampleRate);
        for (auto* section : { &highPass1, &highPass2 })
            section->tuneHighPass (frequency, 0.7071068, sampleRate);
    }

    /** The rate and the depth are taken at once with `snap`; the balance and the drive glide. */
    void setParameters (const Settings& settings, bool snap)
    {
        shape = std::clamp (settings.shape, 0.0f, 1.0f);
        stereo = std::clamp (settings.stereo, 0.0f, 1.0f);
        crossoverTarget = std::clamp (settings.crossoverHz, 200.0, 2000.0);

        phaseIncrementTarget = std::clamp (settings.rateHz, 0.01, 40.0) / sampleRate;
        if (snap)
            phaseIncrement = phaseIncrementTarget;

        if (snap)
            depthRamp.jumpTo (settings.mix);
        else
            depthRamp.aimAt (settings.mix);
        balanceRamp.aimAt (std::clamp (settings.balance, -1.0f, 1.0f));
        driveRamp.aimAt (std::clamp (settings.drive, 0.0f, 1.0f));
    }

    void syncPhase (double p)
    {
        phase = p;
        phaseIncrement = phaseIncrementTarget;
    }

    void advancePhase()
    {
        phaseIncrement += (phaseIncrementTarget - phaseIncrement) * incrementCoefficient;
        phase += phaseIncrement;
        if (phase >= 1.0)
            phase -= 1.0;
    }

    /** Modulation value s in -1..1 to the band cuts: the low band's (`up`) and the high band's (`down`). */
    static void swing (double s, double& up, double& down)
    {
        up = std::pow (std::max ((s + 1.0) / 2.0, 0.0), 1.6);
        down = std::pow (std::max ((1.0 - s) / 2.0, 0.0), 1.6);
    }

    void process (float* const* channels, int numChannels, int numSamples, float g0, float g1)
    {
        if (g0 <= 0.0f && g1 <= 0.0f)
        {
            // The rhythm runs on while the effect is out.
            for (int i = 0; i < numSamples; ++i)
                advancePhase();
            for (auto* ramp : { &depthRamp, &balanceRamp, &driveRamp })
                ramp->advance (numSamples);
            if (! idle)
            {
                for (auto* section : { &lowPass1, &lowPass2, &highPass1, &highPass2 })
                    section->clear();
                idle = true;
            }
            return;
        }

        idle = false;
        if (std::abs (crossoverTarget - crossoverCurrent) > 0.005 * crossoverCurrent)
            setCrossover (crossoverCurrent + std::min (1.0, numSamples / (0.03 * sampleRate)) * (crossoverTarget - crossoverCurrent));

        const auto e = 2.0 * shape;
        const auto sq = std::clamp (e - 1.0, 0.0, 1.0);

        for (int i = 0; i < numSamples; ++i)
        {
            advancePhase();
            const double depth = depthRamp.next();
            const double balance = balanceRamp.next();
            const double drive = driveRamp.next();

            // Up to +24 dB into an offset tanh, scaled so that a sample of 0.25 comes out unchanged.
            const auto gain = 24.0 * drive <= -100.0 ? 0.0 : std::pow (10.0, 24.0 * drive / 20.0);
            const auto bias = 0.15 * drive;
            const auto norm = drive > 0.0 ? 0.25 / (std::tanh (0.25 * gain + bias) - std::tanh (bias)) : 1.0;

            const auto oneModulation = shape <= 0.0f && stereo <= 0.0f;
            double up = 0, down = 0;
            if (oneModulation)
                swing (std::sin (2.0 * pi * phase), up, down);

            // Down to -12 dB for the band the balance leans away from.
            const auto lowScale = 1.0 - std::max (balance, 0.0) * 0.75;
            const auto highScale = 1.0 - std::max (-balance, 0.0) * 0.75;

            for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
            {
                if (! oneModulation)
                {
                    // The right channel lags by up to half a cycle; the shape goes from a sine
                    // through a triangle to a near square.
                    const auto offset = ch == 1 ? 0.5 * stereo : 0.0;
                    auto s = std::sin (2.0 * pi * (phase - offset));
                    if (shape > 0.0f)
                    {
                        const auto tri = std::asin (std::clamp (s, -1.0, 1.0)) * 2.0 / pi;
                        if (sq > 0.0)
                            s = tri + (std::tanh (8.0 * s) / std::tanh (8.0) - tri) * sq;
                        else
                            s = s + (tri - s) * std::clamp (e, 0.0, 1.0);
                    }
                    swing (s, up, down);
                }

                const auto lowGain = 1.0 - up * depth;
                const auto highGain = 1.0 - down * depth;

                const auto x = static_cast<double> (channels[ch][i]);
                auto v = x;
                if (drive > 0.0)
                    v = (std::tanh (v * gain + bias) - std::tanh (bias)) * norm;

                const auto low = lowPass2.process (ch, lowPass1.process (ch, v));
                const auto high = highPass2.process (ch, highPass1.process (ch, v));
                const auto y = lowGain * low * lowScale + highGain * high * highScale;
                const auto g = static_cast<double> (g0) + (i + 1) * (static_cast<double> (g1) - g0) / numSamples;
                channels[ch][i] = static_cast<float> (x + (y - x) * g);
            }
        }
    }
};
} // namespace reference
