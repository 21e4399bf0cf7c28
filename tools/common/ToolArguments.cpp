/*
 * Turns ID=VALUE command-line texts into checked parameter settings, and produces the listing,
 * error texts and warnings that go with them. The parameter table drives all of it: a setting is
 * split at its equals sign, looked up, converted according to the parameter's kind and then
 * checked against the range. Listing and check share one number format, so what is printed is also
 * what is accepted. Failures are returned as text, with an empty string meaning success or nothing
 * to report. Apart from one constant table of per-mode parameters, no state is kept here between
 * calls.
 */
#include "ToolArguments.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace thornwade::tools
{
namespace
{
using params::Kind;
using params::ParameterDefinition;

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// Ends the out-of-range message, as in "x = 12 is outside its range 0..10 Hz". The kind is tested
// before the unit, so a choice or a toggle explains its numbers instead of showing a unit.
juce::String describeRange (const ParameterDefinition& definition)
{
    const auto unit = unitOf (definition);
    auto text = "its range " + rangeText (definition);

    if (definition.kind == Kind::choice)
        text << " (choice index)";
    else if (definition.kind == Kind::toggle)
        text << " (0 off, 1 on)";
    else if (unit.isNotEmpty())
        text << " " << unit;

    return text;
}

juce::StringArray parameterIdentifiers()
{
    juce::StringArray identifiers;
    for (const auto& definition : params::parameterTable())
        identifiers.add (definition.identifier);
    return identifiers;
}

juce::StringArray choiceLabels (const ParameterDefinition& definition)
{
    juce::StringArray labels;
    for (const auto* choice : definition.choices)
        labels.add (choice);
    return labels;
}

// Levenshtein distance kept in two rows instead of a full matrix. previous[j] is the cost of
// turning the first i - 1 characters of x into the first j of y; current is the same row for i
// characters. "modRat" against "modRate" gives 1, a single insertion.
int editDistance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase();
    const auto y = b.toLowerCase();
    std::vector<int> previous ((size_t) y.length() + 1), current ((size_t) y.length() + 1);

    // Reaching j characters from an empty text takes j insertions. If x is empty the main loop
    // never runs and this row already holds the answer.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;

    for (int i = 1; i <= x.length(); ++i)
    {
        current[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            const auto substitution = previous[(size_t) j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[(size_t) j] = std::min ({ previous[(size_t) j] + 1, current[(size_t) j - 1] + 1, substitution });
        }
        std::swap (previous, current);
    }

    // The last swap moved the finished row into previous, so the result is read from there and not
    // from current.
    return previous.back();
}

/** The parameters only one mode listens to, by mode index; every other parameter but modShape
    is heard in every mode. */
const std::array<juce::StringArray, 7>& modeParameters()
{
    static const std::array<juce::StringArray, 7> table {
        juce::StringArray { "modRate", "modDepth", "modLag", "vibeBlend" },
        juce::StringArray { "vibratoRate", "vibratoDepth", "vibratoLag", "vibratoShape", "vibratoBlend" },
        juce::StringArray { "chorusRate", "chorusDepth", "chorusVoices", "chorusShape", "chorusMix" },
        juce::StringArray { "flangerRate", "flangerDepth", "modManual", "modFeedback", "flangerShape", "flangerMix" },
        juce::StringArray { "modTremoloRate", "tremoloBalance", "tremoloCrossover", "tremoloShape", "tremoloMix" },
        juce::StringArray { "rotaryRate", "rotaryBalance", "rotaryCrossover", "rotaryRamp", "rotaryMix" },
        juce::StringArray { "filterRate", "filterDepth", "filterFreq", "filterShape", "filterResonance", "filterType",
                            "filterSense", "filterMix" },
    };
    return table;
}
} // namespace

juce::String formatNumber (double value)
{
    auto text = juce::String (value, 4);
    // Zeros are stripped only after a decimal point has been found. "20000.0000" becomes "20000."
    // and then "20000", whereas a text without a point would lose zeros that count.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0", so the sign is
    // dropped here.
    return text == "-0" ? juce::String ("0") : text;
}

juce::String unitOf (const ParameterDefinition& definition)
{
    if (juce::String (definition.label).isNotEmpty())
        return definition.label;

    // Reached only when the table gives no label of its own. Styles without a unit leave the
    // switch and return an empty text.
    switch (definition.style)
    {
        case params::TextStyle::rate:
        case params::TextStyle::lowCut:
        case params::TextStyle::highCut:
        case params::TextStyle::crossover:
            return "Hz";
        case params::TextStyle::plain:
        case params::TextStyle::lfoShape:
        case params::TextStyle::tremoloShape:
        case params::TextStyle::tremoloBalance:
        case params::TextStyle::rotaryBalance:
            break;
    }

    return {};
}

juce::String rangeText (const ParameterDefinition& definition)
{
    return formatNumber (definition.start) + ".." + formatNumber (definition.end);
}

bool parseNumber (const juce::String& text, double& value)
{
    // Plain decimal notation only: no hexadecimal, no infinity or NaN words.
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    const auto parsed = std::strtod (utf8.c_str(), &end);

    // The character filter still lets through texts such as "1e" or "1-2". There strtod stops
    // early and end does not point at the terminator. "1e999" is caught by ERANGE. On every
    // failure the caller's value stays as it was.
    if (end == utf8.c_str() || *end != '\0' || errno == ERANGE || ! std::isfinite (parsed))
        return false;

    value = parsed;
    return true;
}

juce::String nearestWord (const juce::String& word, const juce::StringArray& known)
{
    juce::String best;
    auto bestDistance = std::numeric_limits<int>::max();

    for (const auto& candidate : known)
    {
        const auto distance = editDistance (word, candidate);
        // The strict comparison keeps the earliest candidate on a tie, so the order of the list
        // decides.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = candidate;
        }
    }

    return best;
}

juce::String parseParameterSetting (const juce::String& text, ParameterSetting& setting)
{
    if (! text.containsChar ('='))
        return "--set takes ID=VALUE, not " + quoted (text);

    // The split is at the first equals sign; any later one stays in the value text and fails there
    // as part of it.
    const auto identifier = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto* definition = params::findParameter (identifier);

    if (definition == nullptr)
    {
        const auto nearest = nearestWord (identifier, parameterIdentifiers());
        return "unknown parameter " + quoted (identifier) + " (nearest: " + nearest + "; --list-parameters lists them)";
    }

    double value = 0;
    const auto isNumber = parseNumber (valueText, value);

    if (definition->kind == Kind::choice)
    {
        // A choice by its label, in any case; a number is its index, but where the labels are
        // numbers themselves ("chorusVoices=4" is four voices) a number is a label.
        const auto labels = choiceLabels (*definition);
        const auto labelsAreNumbers = std::all_of (labels.begin(), labels.end(), [] (const juce::String& label) {
            double number = 0;
            return parseNumber (label, number);
        });
        // The label is looked up even when the text is a number, and a match wins over reading it
        // as an index. With the labels 2, 3, 4, the text "4" yields index 2, while "7" is refused
        // just below instead of being taken as an index.
        const auto index = labels.indexOf (valueText, true);

        if (labelsAreNumbers && index < 0)
            return "the value of " + identifier + " is not one of its choices " + labels.joinIntoString (", ") + ": " + quoted (valueText);

        if (index < 0 && ! isNumber)
            return "the value of " + identifier + " is neither a choice index nor one of its labels " + labels.joinIntoString (", ")
                   + ": " + quoted (valueText) + " (nearest: " + nearestWord (valueText, labels) + ")";

        if (index >= 0)
            value = index;
    }
    else if (definition->kind == Kind::toggle && ! isNumber)
    {
        // A switch also takes the words a person says of it.
        const auto word = valueText.toLowerCase();

        if (word == "on" || word == "true")
            value = 1.0;
        else if (word == "off" || word == "false")
            value = 0.0;
        else
            return "the value of " + identifier + " is neither 0 or 1 nor on, off, true or false: " + quoted (valueText);
    }
    else if (! isNumber)
    {
        return "the value of " + identifier + " is not a number: " + quoted (valueText);
    }

    // The range is checked against the bounds as they are printed, so a value typed from the
    // listing ("0.1" for a bound stored as the nearest single-precision number) is inside it.
    double start = 0, end = 0;
    // A bound of 0.1f widens to about 0.1000000015, so a typed 0.1 would fall below it. Printing
    // and parsing the bound again gives exactly the 0.1 the user sees.
    parseNumber (formatNumber (definition->start), start);
    parseNumber (formatNumber (definition->end), end);

    if (value < start || value > end)
        return identifier + " = " + formatNumber (value) + " is outside " + describeRange (*definition);

    setting.identifier = definition->identifier;
    // The printed bounds can lie slightly outside the stored ones, so an accepted value is clamped
    // to the stored range. The setting is written only here, after all checks, and is left
    // untouched when an error is returned.
    setting.value = juce::jlimit (definition->start, definition->end, static_cast<float> (value));
    return {};
}

juce::String parameterListing()
{
    juce::String text;
    text << juce::String ("identifier").paddedRight (' ', 18) << juce::String ("name").paddedRight (' ', 22)
         << juce::String ("range").paddedRight (' ', 12) << juce::String ("default").paddedRight (' ', 9) << "unit\n";

    for (const auto& definition : params::parameterTable())
    {
        juce::String unit = unitOf (definition);

        if (definition.kind == Kind::toggle)
            unit = "0 off, 1 on";
        else if (definition.kind == Kind::choice)
        {
            // Choices are numbered from 0 in table order, the same positions that a label lookup
            // in parseParameterSetting yields.
            juce::StringArray choices;
            int index = 0;
            for (const auto* choice : definition.choices)
                choices.add (juce::String (index++) + " " + choice);
            unit = "choice: " + choices.joinIntoString (", ");
        }

        const auto line = juce::String (definition.identifier).paddedRight (' ', 18) + juce::String (definition.name).paddedRight (' ', 22)
                          + rangeText (definition).paddedRight (' ', 12) + formatNumber (definition.defaultValue).paddedRight (' ', 9) + unit;
        // A parameter without a unit would otherwise end in the padding of the default column.
        text << line.trimEnd() << "\n";
    }

    return text;
}

juce::String unusedParameterWarning (const juce::String& identifier, int mode)
{
    // Handled first because modShape is in no row of the mode table and would pass as used
    // everywhere.
    if (identifier == params::id::modShape)
        return "modShape has no effect in any mode: it is stored, but the Vibe oscillator's shape is fixed";

    const auto* modeDefinition = params::findParameter (params::id::modMode);
    const auto modes = choiceLabels (*modeDefinition);
    const auto& table = modeParameters();
    // A mode outside the table is pulled to the nearest end, so 9 is treated as 6 and both lookups
    // below stay in range.
    mode = juce::jlimit (0, (int) table.size() - 1, mode);

    // With mode 1, "modDepth" is found in row 0 and gives a warning. An identifier in no row, or
    // only in the current mode's row, falls through to the empty text.
    for (size_t owner = 0; owner < table.size(); ++owner)
        if ((int) owner != mode && table[owner].contains (identifier))
            return identifier + " has no effect in the mode " + modes[mode] + " (it is used by " + modes[(int) owner] + ")";

    return {};
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    // stat follows symbolic links, so a link compares equal to its target. Inode numbers are
    // unique only within one device, hence both fields. If either path cannot be examined the
    // answer is false, even for two identical paths to a file that does not exist yet.
    struct stat first {}, second {};
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
} // namespace thornwade::tools
