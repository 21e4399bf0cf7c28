#pragma once

/** Gains of a state-variable filter with trapezoidal integration, for the tuning g = tan(pi fc / fs)
    and the damping k = 1 / Q. */
struct SvfGains
{
    double a1, a2, a3;

    static SvfGains make (double g, double k) noexcept
    {
        const auto a1 = 1.0 / (1.0 + g * (g + k));
        const auto a2 = g * a1;
        return { a1, a2, g * a2 };
    }
};

/** The two integrator states of one state-variable filter channel. */
struct SvfState
{
    double ic1 = 0, ic2 = 0;

    struct Outputs
    {
        double low, band;
    };

    Outputs process (const SvfGains& gains, double x) noexcept
    {
        const auto e = x - ic2;
        const auto band = gains.a1 * ic1 + gains.a2 * e;
        const auto low = ic2 + gains.a2 * ic1 + gains.a3 * e;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        return { low, band };
    }
};
