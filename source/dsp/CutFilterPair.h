#pragma once

#include "dsp/Biquad.h"

/** Low cut and high cut of one chain slot. The frequencies glide in log frequency, and each filter
    fades in and out over 20 ms so its bottom (or top) setting can switch it off without a click. */
struct CutFilterPair
{
    static constexpr float lowCutOff = 20.0f;
    static constexpr float highCutOff = 20000.0f;

    /** Requests new frequencies, held to 20..2000 Hz and 1000..20000 Hz. With `snap` they are
        taken at once along with the filters' enables. */
    void setCutoffs (float lowHz, float highHz, bool snap);

    /** Clears the filter states and takes the requested frequencies at once. */
    void reset();

    /** Glides the frequencies and the enables by `numSamples` samples and recomputes the
        coefficients of a filter whose frequency moved, or of both when `force` is set. */
    void update (int numSamples, bool force);

    /** Low cut, then high cut, on one sample of `channel`. */
    double process (int channel, double x) noexcept
    {
        const auto high = highPass.process (channel, x);
        if (lowEnable > 0.0f)
            x += (high - x) * lowEnable;

        const auto low = lowPass.process (channel, x);
        if (highEnable > 0.0f)
            x += (low - x) * highEnable;

        return x;
    }

    double sampleRate = 48000.0;
    float lowTarget = lowCutOff;
    float highTarget = highCutOff;
    float lowCurrent = lowCutOff;
    float highCurrent = highCutOff;
    float lowEnable = 0;
    float highEnable = 0;
    Biquad highPass;
    Biquad lowPass;

private:
    void takeTargets();
};
