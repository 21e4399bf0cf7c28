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

/** A cut's output taken in by `amount` as it fades in or out. */
template <typename Lanes>
THORNWADE_INLINE Lanes fadeInCut (const Lanes& x, const Lanes& filtered, const Lanes& amount) noexcept
{
    return x + (filtered - x) * amount;
}

/** The two cuts of a `CutFilterPair` on channels `first`, `first + 1`, ..., one to a lane of
    `ChannelLanes`, for the run of a block: the low cut's high-pass, then the high cut's low-pass. */
template <typename ChannelLanes>
struct CutFilterLanes
{
    using Channels = ChannelLanes;

    explicit CutFilterLanes (const CutFilterPair& pair, size_t first = 0) noexcept
        : highB0 (pair.highPass.coefficients.b0), highA1 (pair.highPass.coefficients.a1), highA2 (pair.highPass.coefficients.a2),
          lowB0 (pair.lowPass.coefficients.b0), lowA1 (pair.lowPass.coefficients.a1), lowA2 (pair.lowPass.coefficients.a2),
          lowAmount (static_cast<double> (pair.lowEnable)), highAmount (static_cast<double> (pair.highEnable)),
          lowHeard (pair.lowEnable > 0.0f), highHeard (pair.highEnable > 0.0f), highPass (biquadLanesOf<Channels> (pair.highPass, first)),
          lowPass (biquadLanesOf<Channels> (pair.lowPass, first))
    {
    }

    /** Stores the states of the first `count` lanes; the other channels keep theirs. */
    void storeTo (CutFilterPair& pair, size_t first = 0, size_t count = Channels::size) const noexcept
    {
        storeBiquadLanes (highPass, pair.highPass, first, count);
        storeBiquadLanes (lowPass, pair.lowPass, first, count);
    }

    /** One sample of each channel through both cuts. Each filter runs even while it is not heard. */
    THORNWADE_INLINE Channels process (Channels x) noexcept
    {
        const auto high = highPass.passStep (PassNumerator<true>(), highB0, highA1, highA2, x);
        if (lowHeard)
            x = fadeInCut (x, high, lowAmount);

        const auto low = lowPass.passStep (PassNumerator<false>(), lowB0, lowA1, lowA2, x);
        if (highHeard)
            x = fadeInCut (x, low, highAmount);

        return x;
    }

    Channels highB0, highA1, highA2, lowB0, lowA1, lowA2, lowAmount, highAmount;
    bool lowHeard, highHeard;
    BiquadLanes<Channels> highPass, lowPass;
};

#if THORNWADE_FUSED_PATH_BUILT
/** The cuts of a `CutFilterPair` on both channels while the low cut is not heard: both filters
    then take the input itself and run side by side, the low cut's high-pass in the low two lanes
    and the high cut's low-pass in the high two. For the `...Fused` members only (see
    dsp/InstructionSet.h). */
struct CutFiltersSideBySide
{
    using Channels = Double2;

    /** The numerators of both filters: b1 is twice b0, turned over for the high-pass. */
    struct Numerators
    {
        Double4 signs;

        THORNWADE_INLINE Double4 b1Times (const Double4& twiceB0x) const noexcept { return flipSigns (twiceB0x, signs); }
    };

    THORNWADE_INLINE explicit CutFiltersSideBySide (const CutFilterPair& pair) noexcept
        : b0 (Double2 (pair.highPass.coefficients.b0), Double2 (pair.lowPass.coefficients.b0)),
          a1 (Double2 (pair.highPass.coefficients.a1), Double2 (pair.lowPass.coefficients.a1)),
          a2 (Double2 (pair.highPass.coefficients.a2), Double2 (pair.lowPass.coefficients.a2)),
          numerators { Double4 (Double2 (-1.0), Double2 (1.0)) },
          highAmount (static_cast<double> (pair.highEnable)), highHeard (pair.highEnable > 0.0f)
    {
        const auto high = biquadLanesOf<Double2> (pair.highPass);
        const auto low = biquadLanesOf<Double2> (pair.lowPass);
        sections = { Double4 (high.s1, low.s1), Double4 (high.s2, low.s2) };
    }

    THORNWADE_INLINE void storeTo (CutFilterPair& pair) const noexcept
    {
        storeBiquadLanes (BiquadLanes<Double2> { sections.s1.low(), sections.s2.low() }, pair.highPass);
        storeBiquadLanes (BiquadLanes<Double2> { sections.s1.high(), sections.s2.high() }, pair.lowPass);
    }

    THORNWADE_INLINE Channels process (Channels x) noexcept
    {
        const auto y = sections.passStep (numerators, b0, a1, a2, Double4 (x, x));
        if (highHeard)
            x = fadeInCut (x, y.high(), highAmount);
        return x;
    }

    Double4 b0, a1, a2;
    Numerators numerators;
    Channels highAmount;
    bool highHeard;
    BiquadLanes<Double4> sections;
};
#endif
