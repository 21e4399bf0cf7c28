/*
 * Holds a hand-written table of parameter facts and an independent version of the arithmetic
 * between normalised positions and real units. A test looks up a row by identifier or index,
 * converts with the row's scale, moves the result onto the step grid where needed and compares it
 * with a tolerance fit for floats. The conversions read their limits from the row, so a changed
 * start or end changes both directions together. The data is constant and there is no shared state
 * to set up.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

/** The fifty parameters as a host must see them, written out by hand, in the order the host lists
    them. The host tests hold the built plug-in to this table and never to the plug-in's own. */
namespace expected
{
enum class Kind
{
    floating,
    choice,
    toggle
};

/** How a normalised position maps onto real units. */
enum class Scale
{
    linear,      // start + x * (end - start)
    exponential, // start * (end / start)^x: the rates, the crossovers and the filter frequency
    lowCut,      // five equal segments between the low-cut breakpoints
    highCut      // five equal segments between the high-cut breakpoints
};

struct Parameter
{
    const char* identifier;
    const char* name;
    Kind kind;
    Scale scale;
    // For the exponential and cut scales both ends must be above zero, since the conversions
    // divide by them and take logarithms.
    double start, end; // in real units; a choice runs from 0 to its last index, a switch from 0 to 1
    double step;       // 0 for a continuous parameter
    double defaultValue;
    // The text may or may not contain the unit: a crossover reads "900 Hz" and also has the label
    // "Hz", a depth reads "50" with the label "%", and a rate reads "1.50 Hz" with no label.
    const char* defaultText;
    const char* label;
    const char* textAtStart; // the value text at normalised 0
    const char* textAtEnd;   // the value text at normalised 1
};

constexpr Kind F = Kind::floating;
constexpr Kind C = Kind::choice;
constexpr Kind B = Kind::toggle;
constexpr Scale lin = Scale::linear;
constexpr Scale expo = Scale::exponential;

// Row order matters: row i is compared with the host's parameter i, so a row put in the middle
// shifts those after it. The size is written out too and has to grow with the table; too few rows
// would leave blank ones at the end, while too many do not compile.
inline constexpr std::array<Parameter, 50> parameters { {
    { "tremoloShape", "Tremolo Shape", F, lin, 0, 100, 1, 0, "Sine", "", "Sine", "Square" },
    { "tremoloBalance", "Tremolo Balance", F, lin, -100, 100, 1, 0, "Centre", "", "100% Bass", "100% Treble" },
    { "tremoloCrossover", "Tremolo Crossover", F, expo, 200, 2000, 1, 900, "900 Hz", "Hz", "200 Hz", "2.0 kHz" },
    { "modOn", "Modulation", B, lin, 0, 1, 1, 1, "On", "", "Off", "On" },
    { "modMode", "Modulation Mode", C, lin, 0, 6, 1, 1, "Vibrato", "", "Vibe", "Filter" },
    { "modRate", "Vibe Rate", F, expo, 0.1, 10, 0, 1.5, "1.50 Hz", "", "0.10 Hz", "10.0 Hz" },
    { "vibratoRate", "Vibrato Rate", F, expo, 0.1, 10, 0, 5, "5.00 Hz", "", "0.10 Hz", "10.0 Hz" },
    { "chorusRate", "Chorus Rate", F, expo, 0.1, 10, 0, 1, "1.00 Hz", "", "0.10 Hz", "10.0 Hz" },
    { "flangerRate", "Flanger Rate", F, expo, 0.1, 10, 0, 0.1, "0.10 Hz", "", "0.10 Hz", "10.0 Hz" },
    { "modTremoloRate", "Tremolo Rate", F, expo, 0.1, 10, 0, 4, "4.00 Hz", "", "0.10 Hz", "10.0 Hz" },
    { "rotaryRate", "Rotary Speed", F, expo, 0.1, 10, 0, 6.7, "6.70 Hz", "", "0.10 Hz", "10.0 Hz" },
    { "filterRate", "Filter Rate", F, expo, 0.1, 10, 0, 0.3, "0.30 Hz", "", "0.10 Hz", "10.0 Hz" },
    { "modNote", "Rate Note", C, lin, 0, 8, 1, 5, "1/4", "", "1/16", "1/1" },
    { "modSync", "Rate Sync", B, lin, 0, 1, 1, 0, "Off", "", "Off", "On" },
    { "modDepth", "Vibe Depth", F, lin, 0, 100, 1, 50, "50", "%", "0", "100" },
    { "vibratoDepth", "Vibrato Depth", F, lin, 0, 100, 1, 50, "50", "%", "0", "100" },
    { "chorusDepth", "Chorus Depth", F, lin, 0, 100, 1, 25, "25", "%", "0", "100" },
    { "flangerDepth", "Flanger Depth", F, lin, 0, 100, 1, 100, "100", "%", "0", "100" },
    { "modLag", "Vibe Lag", F, lin, 0, 100, 1, 40, "40", "%", "0", "100" },
    { "vibratoLag", "Vibrato Lag", F, lin, 0, 100, 1, 0, "0", "%", "0", "100" },
    { "chorusVoices", "Chorus Voices", C, lin, 0, 3, 1, 0, "1", "", "1", "4" },
    { "modManual", "Manual", F, lin, 0, 100, 1, 10, "10", "%", "0", "100" },
    { "modFeedback", "Feedback", F, lin, -100, 100, 1, 10, "10", "%", "-100", "100" },
    { "modShape", "Vibe Shape", F, lin, 0, 100, 1, 50, "Sine", "", "Triangle", "Random" },
    { "vibratoShape", "Vibrato Shape", F, lin, 0, 100, 1, 50, "Sine", "", "Triangle", "Random" },
    { "chorusShape", "Chorus Shape", F, lin, 0, 100, 1, 50, "Sine", "", "Triangle", "Random" },
    { "flangerShape", "Flanger Shape", F, lin, 0, 100, 1, 0, "Triangle", "", "Triangle", "Random" },
    { "rotaryCrossover", "Rotary Crossover", F, expo, 200, 2000, 1, 800, "800 Hz", "Hz", "200 Hz", "2.0 kHz" },
    { "rotaryBalance", "Rotary Balance", F, lin, -100, 100, 1, 0, "Centre", "", "100% Drum", "100% Horn" },
    { "rotaryRamp", "Rotary Ramp", F, lin, 0, 10, 0.1, 5, "5.0", "", "0.0", "10.0" },
    { "filterFreq", "Filter Frequency", F, expo, 60, 3000, 0, 130, "130.0 Hz", "", "60.0 Hz", "3000.0 Hz" },
    { "filterDepth", "Filter Depth", F, lin, 0, 100, 1, 60, "60", "%", "0", "100" },
    { "filterResonance", "Filter Resonance", F, lin, 0, 10, 0.1, 5, "5.0", "", "0.0", "10.0" },
    { "filterSense", "Filter Sensitivity", F, lin, 0, 10, 0.1, 5, "5.0", "", "0.0", "10.0" },
    { "filterType", "Filter Type", C, lin, 0, 2, 1, 0, "Low Pass", "", "Low Pass", "High Pass" },
    { "filterShape", "Filter Shape", C, lin, 0, 3, 1, 3, "Auto", "", "Triangle", "Auto" },
    { "modWidth", "Width", F, lin, 0, 200, 1, 100, "100", "%", "0", "200" },
    { "modDrive", "Drive", F, lin, 0, 100, 1, 0, "0", "%", "0", "100" },
    { "vibeBlend", "Vibe Mix", F, lin, 0, 100, 1, 50, "50", "%", "0", "100" },
    { "vibratoBlend", "Vibrato Mix", F, lin, 0, 100, 1, 100, "100", "%", "0", "100" },
    { "chorusMix", "Chorus Mix", F, lin, 0, 100, 1, 25, "25", "%", "0", "100" },
    { "flangerMix", "Flanger Mix", F, lin, 0, 100, 1, 50, "50", "%", "0", "100" },
    { "rotaryMix", "Rotary Mix", F, lin, 0, 100, 1, 100, "100", "%", "0", "100" },
    { "filterMix", "Filter Mix", F, lin, 0, 100, 1, 100, "100", "%", "0", "100" },
    { "modLowCut", "Modulation Low Cut", F, Scale::lowCut, 20, 1000, 0, 20, "Off", "", "Off", "1.00 kHz" },
    { "modHighCut", "Modulation High Cut", F, Scale::highCut, 1500, 20000, 0, 20000, "Off", "", "1.50 kHz", "Off" },
    { "modTone", "Modulation Tone", F, lin, 0, 10, 0.1, 5, "5.0", "", "0.0", "10.0" },
    { "tremoloMix", "Tremolo Mix", F, lin, 0, 100, 1, 60, "60", "%", "0", "100" },
    { "outputGain", "Output", F, lin, -12, 12, 0.1, 0, "0.0", "dB", "-12.0", "12.0" },
    { "masterBypass", "Bypass", B, lin, 0, 1, 1, 0, "Off", "", "Off", "On" },
} };

/** Every label of each choice parameter, in index order. */
struct Choices
{
    const char* identifier;
    // Nine places fit the longest list, modNote. The rest are null pointers, so a reader must stop
    // at the first null or at the parameter's end index.
    std::array<const char*, 9> labels; // unused places stay empty
};

// Each list has one label more than the end value of its row above, because that value is the last
// index: modNote ends at 8 and has nine labels.
inline constexpr Choices choiceLabels[] {
    { "modMode", { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" } },
    { "modNote", { "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2", "1/1" } },
    { "chorusVoices", { "1", "2", "3", "4" } },
    { "filterType", { "Low Pass", "Band Pass", "High Pass" } },
    { "filterShape", { "Triangle", "Sine", "Random", "Auto" } },
};

// Linear search for an exact, case-sensitive match. An unknown identifier trips the assertion in a
// debug build and gives -1.
inline int indexOf (const juce::String& identifier)
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (identifier == parameters[i].identifier)
            return (int) i;

    jassertfalse;
    return -1;
}

// The identifier must be in the table, as the index is used unchecked. The reference points into
// constant static data, so it may be kept.
inline const Parameter& parameter (const juce::String& identifier) { return parameters[(size_t) indexOf (identifier)]; }

// The first and last entries must match the start and end of the modLowCut and modHighCut rows:
// toNormalised clamps to the row but interpolates between these points.
inline constexpr std::array<double, 6> lowCutBreakpoints { 20, 50, 100, 200, 500, 1000 };
inline constexpr std::array<double, 6> highCutBreakpoints { 1500, 3000, 5000, 8000, 12000, 20000 };

/** The real value at a normalised position, before any snapping. */
inline double fromNormalised (const Parameter& p, double x)
{
    // The linear and exponential cases do not clamp x, while the cut scales do. Halfway along a
    // rate from 0.1 to 10 gives 0.1 * 100^0.5 = 1 Hz.
    switch (p.scale)
    {
        case Scale::linear:
            return p.start + x * (p.end - p.start);
        case Scale::exponential:
            return p.start * std::pow (p.end / p.start, x);
        case Scale::lowCut:
        case Scale::highCut:
        {
            const auto& b = p.scale == Scale::lowCut ? lowCutBreakpoints : highCutBreakpoints;
            const auto c = juce::jlimit (0.0, 5.0, 5.0 * x);
            // At x = 1, c is 5, and the limit of 4 keeps i + 1 inside the table; the exponent is
            // then 1 and gives the last breakpoint. At x = 0.5 on the low cut, c is 2.5, so i is 2
            // and the result is 100 * 2^0.5, about 141.4 Hz.
            const auto i = std::min (4, (int) c);
            return b[(size_t) i] * std::pow (b[(size_t) i + 1] / b[(size_t) i], c - i);
        }
    }

    return 0.0;
}

/** The normalised position of a real value. */
inline double toNormalised (const Parameter& p, double value)
{
    // Clamping first means that a value outside the range lands on 0 or 1 and that the logarithms
    // below get positive input.
    const auto v = juce::jlimit (std::min (p.start, p.end), std::max (p.start, p.end), value);

    switch (p.scale)
    {
        case Scale::linear:
            return (v - p.start) / (p.end - p.start);
        case Scale::exponential:
            return std::log (v / p.start) / std::log (p.end / p.start);
        case Scale::lowCut:
        case Scale::highCut:
        {
            const auto& b = p.scale == Scale::lowCut ? lowCutBreakpoints : highCutBreakpoints;
            size_t i = 0;
            // Finds the segment that holds v, stopping at the fifth. A value on a breakpoint stays
            // in the lower segment: 50 Hz keeps i at 0 and gives (1 + 0) / 5 = 0.2, the same
            // position the upper segment would give.
            while (i < 4 && b[i + 1] < v)
                ++i;
            return (std::log (v / b[i]) / std::log (b[i + 1] / b[i]) + (double) i) / 5.0;
        }
    }

    // Each scale returns inside the switch, so this is reached only by a value that is not one of
    // the enumerators.
    return 0.0;
}

/** A real value moved onto the parameter's grid of steps. */
inline double snapped (const Parameter& p, double value)
{
    if (p.step <= 0.0)
        return value;

    // The grid counts from start, not from zero, and halves round away from zero. With start 200
    // and step 1, 999.5 is 799.5 steps, which becomes 800 and gives 1000. The result is not
    // clamped, so a value outside the range stays outside.
    return p.start + std::round ((value - p.start) / p.step) * p.step;
}

/** Whether a stored real value equals an expected one within what float storage can blur. */
inline bool sameStoredValue (double actual, double wanted)
{
    // The tolerance is relative, with a floor for values near zero: 20000 may be off by 2, 900 by
    // 0.09 and 0 by 0.000001.
    return std::abs (actual - wanted) <= std::max (1.0e-6, 1.0e-4 * std::abs (wanted));
}
} // namespace expected
