#pragma once

#include "dsp/DspMath.h"

#include <array>
#include <cstddef>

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
};

/** A smoother's values over the samples of a block of up to `maxSamples`. While the smoother
    rests they all hold its value, and are kept from one block to the next without filling. */
template <int maxSamples>
struct SmoothedValues
{
    std::array<double, (size_t) maxSamples> values {};
    bool held = false;

    /** The values of the next `numSamples` steps of `smoother`. */
    const double* stepFrom (OnePoleSmoother& smoother, int numSamples) noexcept
    {
        if (! smoother.isResting())
        {
            held = false;
            for (size_t i = 0; i < (size_t) numSamples; ++i)
                values[i] = smoother.step();
        }
        else if (! (held && values[0] == smoother.current))
        {
            values.fill (smoother.current);
            held = true;
        }
        return values.data();
    }
};
