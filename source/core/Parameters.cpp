/*
 * Builds the plugin's parameters from one table and converts their values to and from knob
 * positions and text. The row makers turn the rows of the header's macro table into definitions;
 * createLayout walks these and makes a JUCE parameter for each, with the mapping of makeRange for
 * continuous ones and the text of valueToText where their style is not plain. The two cut ranges
 * also read typed text through cutValueFromText, so Off works in both directions. The table is
 * built once and then only read.
 */
#include "core/Parameters.h"

#include "core/NoteTable.h"

#include <cmath>

namespace thornwade::params
{
namespace
{
    // Frequencies at the knob positions 0, 0.2, 0.4, 0.6, 0.8 and 1. They must rise and stay above
    // zero, since the two mappings below work with ratios and logarithms of neighbours.
    constexpr std::array<double, 6> lowCutBreakpoints { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0 };
    constexpr std::array<double, 6> highCutBreakpoints { 1500.0, 3000.0, 5000.0, 8000.0, 12000.0, 20000.0 };

    // The choice lists and row makers that the rows of the parameter table (Parameters.h) name.
    const std::initializer_list<const char*> modeChoices { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" };
    // The chosen index also picks the length from noteTable in the tempo sync, so the order here
    // must follow the table, and a new row there needs an entry here.
    const std::initializer_list<const char*> noteChoices { noteTable[0].label, noteTable[1].label, noteTable[2].label,
                                                           noteTable[3].label, noteTable[4].label, noteTable[5].label,
                                                           noteTable[6].label, noteTable[7].label, noteTable[8].label };
    const std::initializer_list<const char*> voiceChoices { "1", "2", "3", "4" };
    const std::initializer_list<const char*> filterTypeChoices { "Low Pass", "Band Pass", "High Pass" };
    const std::initializer_list<const char*> filterShapeChoices { "Triangle", "Sine", "Random", "Auto" };

    ParameterDefinition linear (const char* identifier, const char* name, float start, float end, float step, float def,
                          const char* label = "", TextStyle style = TextStyle::plain)
    {
        return { identifier, name, Kind::continuous, RangeKind::linear, start, end, step, def, label, style, {} };
    }

    ParameterDefinition ranged (const char* identifier, const char* name, RangeKind range, float start, float end, float step,
                          float def, const char* label, TextStyle style)
    {
        return { identifier, name, Kind::continuous, range, start, end, step, def, label, style, {} };
    }

    // The limits 0.1 and 10 are repeated as constants in makeRange, whose mappings ignore the
    // start and end they are handed; change both together.
    ParameterDefinition rate (const char* identifier, const char* name, float def)
    {
        return ranged (identifier, name, RangeKind::rate, 0.1f, 10.0f, 0.0f, def, "", TextStyle::rate);
    }

    // The value is the index into choices, so seven choices give a range of 0 to 6. The list must
    // not be empty, as its size minus one is the upper end.
    ParameterDefinition choice (const char* identifier, const char* name, std::initializer_list<const char*> choices, int def)
    {
        return { identifier, name, Kind::choice, RangeKind::linear, 0.0f, float (choices.size() - 1), 1.0f, float (def), "",
                 TextStyle::plain, choices };
    }

    ParameterDefinition toggle (const char* identifier, const char* name, bool def)
    {
        return { identifier, name, Kind::toggle, RangeKind::linear, 0.0f, 1.0f, 1.0f, def ? 1.0f : 0.0f, "",
                 TextStyle::plain, {} };
    }

    template <size_t N>
    double cutFromNormalised (const std::array<double, N>& b, double x)
    {
        // Five segments, each a geometric sweep: 0.5 in the low cut gives c = 2.5, i = 2 and 100 *
        // 2^0.5 = 141.4 Hz. At x = 1, i is held at 4, so that i + 1 stays inside the array and the
        // exponent reaches 1.
        const auto c = juce::jlimit (0.0, 5.0, 5.0 * x);
        const auto i = std::min (4, (int) c);
        return b[(size_t) i] * std::pow (b[(size_t) i + 1] / b[(size_t) i], c - i);
    }

    // The inverse of cutFromNormalised. A value on an inner breakpoint counts to the segment below
    // it: 100 Hz in the low cut takes i = 1 and gives (1 + 1) / 5 = 0.4. The clamp keeps the
    // logarithm finite and the result within 0 to 1.
    template <size_t N>
    double cutToNormalised (const std::array<double, N>& b, double value)
    {
        const auto v = juce::jlimit (b[0], b[5], value);
        size_t i = 4;

        for (size_t s = 0; s < 5; ++s)
        {
            if (b[s + 1] >= v)
            {
                i = s;
                break;
            }
        }

        return (std::log (v / b[i]) / std::log (b[i + 1] / b[i]) + (double) i) / 5.0;
    }

    juce::String hertzOrKilohertz (float value)
    {
        if (value >= 1000.0f)
            return juce::String (value / 1000.0f, 2) + " kHz";

        return juce::String (roundHalfEven (value)) + " Hz";
    }

    juce::String namedPositions (float value, const char* at0, const char* at50, const char* at100)
    {
        const auto n = roundHalfEven (value);

        if (n == 0)
            return at0;
        if (n == 50)
            return at50;
        if (n == 100)
            return at100;

        return juce::String (n) + "%";
    }

    juce::String balanceText (float value, const char* negativeSide, const char* positiveSide)
    {
        // The sign is read after rounding: -0.4 is Centre, while -30.2 becomes 30% of the negative
        // side.
        const auto n = roundHalfEven (value);

        if (n == 0)
            return "Centre";
        if (n < 0)
            return juce::String (-n) + "% " + negativeSide;

        return juce::String (n) + "% " + positiveSide;
    }
} // namespace

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Starting from the floor makes this
// hold below zero too: -2.5 has the odd floor -3 and gives -2.
int roundHalfEven (double value)
{
    const auto lower = std::floor (value);
    const auto fraction = value - lower;

    if (fraction > 0.5)
        return (int) lower + 1;
    if (fraction < 0.5)
        return (int) lower;

    return std::fmod (lower, 2.0) == 0.0 ? (int) lower : (int) lower + 1;
}

const std::array<ParameterDefinition, numParameters>& parameterTable()
{
#define THORNWADE_PARAMETER_ROW(identifier, make, ...) make (id::identifier, __VA_ARGS__),
    // Built on the first call, once even with several threads, and kept until the program ends, so
    // the pointers from findParameter stay valid. More rows than numParameters do not compile.
    static const std::array<ParameterDefinition, numParameters> table { THORNWADE_PARAMETER_TABLE (THORNWADE_PARAMETER_ROW) };
#undef THORNWADE_PARAMETER_ROW

    return table;
}

const ParameterDefinition* findParameter (const juce::String& identifier)
{
    for (const auto& definition : parameterTable())
        if (identifier == definition.identifier)
            return &definition;

    return nullptr;
}

// Ranges other than linear bring their own functions from and to the position 0 to 1, with the
// limits fixed inside them, and leave the definition's step unused.
juce::NormalisableRange<float> makeRange (const ParameterDefinition& definition)
{
    using Range = juce::NormalisableRange<float>;

    switch (definition.range)
    {
        case RangeKind::rate:
            // Equal knob steps multiply the rate equally: the middle, 0.5, gives 0.1 * 10 = 1 Hz.
            return Range (
                definition.start, definition.end,
                [] (float, float, float x) { return (float) (0.1 * std::pow (100.0, (double) x)); },
                [] (float, float, float v) { return (float) (std::log (juce::jlimit (0.1, 10.0, (double) v) / 0.1) / std::log (100.0)); });

        case RangeKind::crossover:
            // The third function snaps to whole hertz: the middle position gives 632.46, which
            // becomes 632.
            return Range (
                definition.start, definition.end,
                [] (float, float, float x) { return (float) (200.0 * std::pow (10.0, (double) x)); },
                [] (float, float, float v) { return v < 200.0f ? 0.0f : (float) std::log10 (std::min ((double) v, 2000.0) / 200.0); },
                [] (float, float, float v) { return juce::jlimit (200.0f, 2000.0f, std::round (v)); });

        case RangeKind::filterFrequency:
            return Range (
                definition.start, definition.end,
                [] (float, float, float x) { return (float) (60.0 * std::pow (50.0, (double) x)); },
                [] (float, float, float v) { return (float) (std::log (juce::jlimit (60.0, 3000.0, (double) v) / 60.0) / std::log (50.0)); });

        case RangeKind::lowCut:
            return Range (
                definition.start, definition.end,
                [] (float, float, float x) { return (float) cutFromNormalised (lowCutBreakpoints, x); },
                [] (float, float, float v) { return (float) cutToNormalised (lowCutBreakpoints, v); });

        case RangeKind::highCut:
            return Range (
                definition.start, definition.end,
                [] (float, float, float x) { return (float) cutFromNormalised (highCutBreakpoints, x); },
                [] (float, float, float v) { return (float) cutToNormalised (highCutBreakpoints, v); });

        case RangeKind::linear:
            break;
    }

    return Range (definition.start, definition.end, definition.step);
}

juce::String valueToText (TextStyle style, float value)
{
    switch (style)
    {
        case TextStyle::rate:
            return juce::String (value, value < 10.0f ? 2 : 1) + " Hz";

        case TextStyle::crossover:
            if (value < 1000.0f)
                return juce::String (roundHalfEven (value)) + " Hz";
            return juce::String (value / 1000.0f, 1) + " kHz";

        case TextStyle::lowCut:
            if (value <= 20.2f)
                return "Off";
            // The low cut's mapping ends at 1000 Hz, far below the 19800 at which the high cut's
            // text turns to Off, so sharing that style adds no second Off.
            return valueToText (TextStyle::highCut, value);

        case TextStyle::highCut:
            if (value >= 19800.0f)
                return "Off";
            return hertzOrKilohertz (value);

        case TextStyle::lfoShape:
            return namedPositions (value, "Triangle", "Sine", "Random");

        case TextStyle::tremoloShape:
            return namedPositions (value, "Sine", "Triangle", "Square");

        case TextStyle::tremoloBalance:
            return balanceText (value, "Bass", "Treble");

        case TextStyle::rotaryBalance:
            return balanceText (value, "Drum", "Horn");

        case TextStyle::plain:
            break;
    }

    return juce::String (value);
}

float cutValueFromText (const juce::String& text, float offValue)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return offValue;

    // The number is read up to the unit: 2.5 kHz gives 2.5, and the k makes it 2500. Text without
    // a number gives 0, which cutToNormalised then raises to the lowest breakpoint.
    const auto number = text.getFloatValue();
    return text.containsChar ('k') || text.containsChar ('K') ? number * 1000.0f : number;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& definition : parameterTable())
    {
        // Saved states and hosts find a parameter by this identifier, so renaming one loses its
        // stored value. The 1 is JUCE's version hint.
        const juce::ParameterID parameterId { definition.identifier, 1 };

        switch (definition.kind)
        {
            case Kind::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (parameterId, definition.name, definition.defaultValue >= 0.5f));
                break;

            case Kind::choice:
            {
                juce::StringArray choices;
                for (auto* c : definition.choices)
                    choices.add (c);

                layout.add (std::make_unique<juce::AudioParameterChoice> (parameterId, definition.name, choices, (int) definition.defaultValue));
                break;
            }

            case Kind::continuous:
            {
                auto attributes = juce::AudioParameterFloatAttributes().withLabel (definition.label);

                if (definition.style != TextStyle::plain)
                {
                    const auto style = definition.style;
                    // The style is captured by value because the parameter keeps this function
                    // after the loop has moved on.
                    attributes = attributes.withStringFromValueFunction ([style] (float v, int) { return valueToText (style, v); });
                }

                if (definition.range == RangeKind::lowCut || definition.range == RangeKind::highCut)
                {
                    // The end of the sweep that valueToText shows as Off, so a typed Off reads
                    // back as Off.
                    const auto offValue = definition.range == RangeKind::lowCut ? 20.0f : 20000.0f;
                    attributes = attributes.withValueFromStringFunction ([offValue] (const juce::String& text) {
                        return cutValueFromText (text, offValue);
                    });
                }

                layout.add (std::make_unique<juce::AudioParameterFloat> (parameterId, definition.name, makeRange (definition),
                                                                         definition.defaultValue, attributes));
                break;
            }
        }
    }

    return layout;
}
} // namespace thornwade::params
