#pragma once

#include "ReferenceModLfo.h"

#include <tuple>
#include <vector>

namespace reference
{
/** The modelled bucket-brigade line: its two buffers, the low-passes before and after it and the
    envelopes of the compander around it. */
struct BucketLine
{
    double sampleRate = 48000.0;
    int length = 8;
    int writeIndex = 0;
    std::vector<float> buffers[2];
    Biquad inputFilter;
    Biquad voiceFilter[4];
    // [channel][stage] and [voice][channel][stage]: the level follower and its smoothing stage.
    double compressorEnvelope[2][2] {};
    double expanderEnvelope[4][2][2] {};
    double attackCoefficient = 0, releaseCoefficient = 0, envelopeCoefficient = 0;
    uint32_t noiseState = 19088743u;

    void prepare (double fs)
    {
        sampleRate = fs;
        length = static_cast<int> (std::ceil (0.05 * fs)) + 8;
        for (auto& buffer : buffers)
            buffer.assign (static_cast<size_t> (length), 0.0f);
        attackCoefficient = 1.0 - std::exp (-1.0 / (0.01 * fs));
        releaseCoefficient = 1.0 - std::exp (-1.0 / (0.08 * fs));
        envelopeCoefficient = 1.0 - std::exp (-1.0 / (0.012 * fs));
        clear();
        setCutoffFromDelay (0.005);
    }

    void clear()
    {
        for (auto& buffer : buffers)
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
        inputFilter.clear();
        for (auto& filter : voiceFilter)
            filter.clear();
        for (auto& channel : compressorEnvelope)
            channel[0] = channel[1] = 0;
        for (auto& voice : expanderEnvelope)
            for (auto& channel : voice)
                channel[0] = channel[1] = 0;
    }

    /** A fifth of the clock rate of a 1024-stage line clocked for `delay` seconds. */
    void setCutoffFromDelay (double delay)
    {
        const auto clock = 1024.0 / (2.0 * std::max (delay, 0.0003));
        const auto cutoff = std::min (0.45 * sampleRate, std::clamp (clock * 0.2, 3200.0, 9500.0));
        inputFilter.tuneLowPass (cutoff, 0.707, sampleRate);
        for (auto& filter : voiceFilter)
            filter.tuneLowPass (cutoff, 0.707, sampleRate);
    }

    /** The two envelope stages following `level`; returns the second. */
    double follow (double (&stages)[2], double level) const
    {
        stages[0] += (level - stages[0]) * (level > stages[0] ? attackCoefficient : releaseCoefficient);
        stages[1] += (stages[0] - stages[1]) * envelopeCoefficient;
        return stages[1];
    }
};

/** Vibrato, chorus or flanger: a compander around the line, up to four voices reading it, each
    moved by its own oscillator, and for the flanger the sum fed back. */
struct ModulatedDelay
{
    static constexpr int vibratoKind = 0, chorusKind = 1, flangerKind = 2;

    double sampleRate = 48000.0;
    double rate = 1.0;
    double depth = 0;
    int kind = vibratoKind;
    OnePoleSmoother feedbackSmoother, widthSmoother;
    OnePoleSmoother voiceDepth[4], voiceDelay[4], voiceGain[4];
    float feedbackMemory[2] {};
    BucketLine line;
    ModLfo voiceLfo[4];

    /** Each voice's oscillator seed, and its start phase and offset from the beat. */
    static constexpr uint32_t seeds[4] { 5369127u, 5377046u, 5384965u, 5392884u };
    static constexpr double phaseOffsets[4] { 0.0, 0.5, 0.25, 0.75 };

    void prepare (double fs)
    {
        sampleRate = fs;
        line.prepare (fs);
        for (int k = 0; k < 4; ++k)
            voiceLfo[k].prepare (fs, seeds[k]);

        feedbackSmoother.setTime (0.02, fs);
        widthSmoother.setTime (0.02, fs);
        for (int k = 0; k < 4; ++k)
        {
            voiceDepth[k].setTime (0.02, fs);
            voiceDelay[k].setTime (0.08, fs);
            voiceGain[k].setTime (0.05, fs);
        }
        reset();
    }

    void reset()
    {
        line.clear();
        for (int k = 0; k < 4; ++k)
            voiceLfo[k].reset (phaseOffsets[k]);
        feedbackMemory[0] = feedbackMemory[1] = 0;

        for (auto* smoother : { &feedbackSmoother, &widthSmoother })
            smoother->current = smoother->target;
        for (int k = 0; k < 4; ++k)
            for (auto* smoother : { &voiceDepth[k], &voiceDelay[k], &voiceGain[k] })
                smoother->current = smoother->target;
    }

    /** The base delay of voice k in seconds: 1.5 to 8 ms for the vibrato and 0.3 to 6 ms for the
        flanger along the time control, four fixed delays from 6 ms for the chorus. */
    static double baseDelay (int kind, int k, double t)
    {
        if (kind == chorusKind)
            return (1.0 + 0.3 * k) * 0.006;
        if (kind == flangerKind)
            return 0.0003 * std::pow (20.0, t);
        return 0.0015 * std::pow (16.0 / 3.0, t);
    }

    void configure (int newKind, double rateHz, double newDepth, double timeControl, double feedback, double shape, double width,
                    int voices)
    {
        kind = newKind;
        rate = std::clamp (rateHz, 0.01, 20.0);
        for (auto& lfo : voiceLfo)
            lfo.setParameters (rate, static_cast<float> (shape), 1.0f);
        depth = std::clamp (newDepth, 0.0, 1.0);

        feedbackSmoother.aimAt (kind == flangerKind ? 0.92 * std::clamp (feedback, -1.0, 1.0) : 0.0);
        widthSmoother.aimAt (std::clamp (width, 0.0, 1.0));

        const auto count = kind == chorusKind ? std::clamp (voices, 1, 4) : 1;
        const auto t = std::clamp (timeControl, 0.0, 1.0);
        for (int k = 0; k < 4; ++k)
        {
            voiceGain[k].aimAt (k < count ? 1.0 / std::sqrt (static_cast<double> (count)) : 0.0);
            voiceDelay[k].aimAt (baseDelay (kind, k, t));
        }
    }

    void syncToBeat (double beatPhase)
    {
        for (int k = 0; k < 4; ++k)
            voiceLfo[k].nudgeToPhase (beatPhase + phaseOffsets[k]);
    }

    /** The modulation index that gives a sine sweep a peak pitch deviation of 60 cents (vibrato)
        or 30 cents (chorus) at full depth, at most 0.7; the flanger's is 0.85 at full depth. */
    double depthTarget (int k) const
    {
        if (kind == flangerKind)
            return depth * 0.85;
        const auto cents = kind == vibratoKind ? 60.0 : 30.0;
        const auto index = (std::pow (2.0, cents * depth / 1200.0) - 1.0) / (2.0 * pi * rate * std::max (0.0001, voiceDelay[k].target));
        return std::min (0.7, index);
    }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        for (int k = 0; k < 4; ++k)
            voiceDepth[k].aimAt (depthTarget (k));
        line.setCutoffFromDelay (voiceDelay[0].current);

        double modL[4] {}, modR[4] {}, depthOf[4] {}, delayOf[4] {}, gainOf[4] {};
        bool silent[4] {};

        for (int i = 0; i < numSamples; ++i)
        {
            const auto fb = feedbackSmoother.step();
            const auto width = widthSmoother.step();

            for (int k = 0; k < 4; ++k)
            {
                depthOf[k] = voiceDepth[k].step();
                delayOf[k] = voiceDelay[k].step();
                gainOf[k] = voiceGain[k].step();
                silent[k] = gainOf[k] < 0.00001 && voiceGain[k].target <= 0.0;
                if (silent[k])
                    continue;
                if (width > 0.001)
                    std::tie (modL[k], modR[k]) = voiceLfo[k].tick (0.25 * width);
                else
                    modL[k] = modR[k] = voiceLfo[k].tick (0.0).first;
            }

            for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
            {
                // Feedback and compressor.
                const float v = channels[ch][i] + static_cast<float> (fb) * feedbackMemory[ch];
                const auto e2 = line.follow (line.compressorEnvelope[ch], std::abs (static_cast<double> (v)));
                const auto c = v / std::sqrt (e2 + 0.0001) * 0.5;

                // Band-limited, saturated and slightly noisy into the line.
                const auto y = line.inputFilter.process (ch, c);
                const auto n = nextRandom (line.noiseState);
                line.buffers[ch][static_cast<size_t> (line.writeIndex)] = static_cast<float> (std::tanh (1.6 * y) / 1.6 + n * 0.00002);

                double sum = 0;
                for (int k = 0; k < 4; ++k)
                {
                    if (silent[k])
                        continue;
                    const auto m = ch == 0 ? modL[k] : modR[k];
                    const auto d = std::clamp (delayOf[k] / (1.0 + m * depthOf[k]) * sampleRate, 1.0, line.length - 4.0);
                    const auto whole = static_cast<int> (d);
                    const auto f = d - whole;
                    const auto at = [&] (int position) {
                        while (position < 0)
                            position += line.length;
                        return static_cast<double> (line.buffers[ch][static_cast<size_t> (position)]);
                    };
                    const auto w = line.writeIndex - whole;
                    const auto r = hermite (at (w + 1), at (w), at (w - 1), at (w - 2), f);

                    // Reconstruction low-pass and expander.
                    const auto z = line.voiceFilter[k].process (ch, r);
                    const auto g2 = line.follow (line.expanderEnvelope[k][ch], std::abs (z));
                    sum = sum + g2 * z * 4.0 * gainOf[k];
                }

                feedbackMemory[ch] = static_cast<float> (std::tanh (sum));
                channels[ch][i] = static_cast<float> (sum);
            }

            if (++line.writeIndex == line.length)
                line.writeIndex = 0;
        }
    }
};
} // namespace reference
