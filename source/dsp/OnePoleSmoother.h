#pragma once

#include "dsp/DspMath.h"

#include <algorithm>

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

    /** Whether a step would leave the value where it is: then every further step does too. */
    bool isResting() const noexcept { return current + (target - current) * coefficient == current; }

    double step() noexcept
    {
        current = current + (target - current) * coefficient;
        return current;
    }

    /** The values of the next `numSamples` steps; at rest, the present value for every sample. */
    void stepInto (double* values, int numSamples) noexcept
    {
        if (isResting())
            std::fill_n (values, numSamples, current);
        else
            for (int i = 0; i < numSamples; ++i)
                values[i] = step();
    }
};
