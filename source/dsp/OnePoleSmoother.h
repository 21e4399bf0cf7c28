#pragma once

#include "dsp/DspMath.h"

/** Exponential glide of a control value toward its target, stepped once per sample. */
struct OnePoleSmoother
{
    double current = 0;
    double target = 0;
    double coefficient = 0;

    void setTimeConstant (double seconds, double sampleRate) noexcept
    {
        coefficient = dspmath::onePoleCoefficient (seconds, sampleRate);
    }

    void setTarget (double newTarget) noexcept { target = newTarget; }
    void snapToTarget() noexcept { current = target; }

    double step() noexcept
    {
        current = current + (target - current) * coefficient;
        return current;
    }
};
