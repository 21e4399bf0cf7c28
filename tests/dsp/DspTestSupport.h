#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace dsptest
{
constexpr double pi = 3.14159265358979323846;
constexpr int subBlock = 32;

/** One or two channels of audio, processed the way the audio callback hands it to the engine:
    in sub-blocks of at most 32 samples. */
struct Audio
{
    std::vector<std::vector<float>> channels;

    Audio (int numChannels, int numSamples, float value = 0.0f)
        : channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples, value))
    {
    }

    static Audio sine (int numChannels, int numSamples, double frequency, double sampleRate, double amplitude)
    {
        Audio audio (numChannels, numSamples);
        for (auto& channel : audio.channels)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (i) / sampleRate));
        return audio;
    }

    int numChannels() const { return static_cast<int> (channels.size()); }
    int numSamples() const { return static_cast<int> (channels.front().size()); }
    std::vector<float>& operator[] (int channel) { return channels[(size_t) channel]; }
    const std::vector<float>& operator[] (int channel) const { return channels[(size_t) channel]; }

    /** Calls `process (channelPointers, numChannels, numSamples)` for each sub-block in turn,
        with `before (startSample)` ahead of each. */
    template <typename Process, typename Before>
    void processInBlocks (Process&& process, Before&& before)
    {
        for (int start = 0; start < numSamples(); start += subBlock)
        {
            before (start);
            float* pointers[2] {};
            for (int ch = 0; ch < numChannels(); ++ch)
                pointers[ch] = channels[(size_t) ch].data() + start;
            process (pointers, numChannels(), std::min (subBlock, numSamples() - start));
        }
    }

    template <typename Process>
    void processInBlocks (Process&& process)
    {
        processInBlocks (process, [] (int) {});
    }
};

inline double rms (const std::vector<float>& samples, int from, int to)
{
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (samples[(size_t) i]) * samples[(size_t) i];
    return std::sqrt (sum / (to - from));
}

inline double peak (const std::vector<float>& samples, int from, int to)
{
    double largest = 0;
    for (int i = from; i < to; ++i)
        largest = std::max (largest, static_cast<double> (std::abs (samples[(size_t) i])));
    return largest;
}

/** Amplitude and phase of the `frequency` component over samples from..to (a whole number of
    periods gives an exact reading for a steady sine). */
inline std::complex<double> component (const std::vector<float>& samples, int from, int to, double frequency, double sampleRate)
{
    std::complex<double> sum;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (samples[(size_t) i]) * std::polar (1.0, -2.0 * pi * frequency * i / sampleRate);
    return sum * (2.0 / (to - from));
}

inline bool allFinite (const Audio& audio)
{
    for (const auto& channel : audio.channels)
        for (auto x : channel)
            if (! std::isfinite (x))
                return false;
    return true;
}

inline double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}
} // namespace dsptest
