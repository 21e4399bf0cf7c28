#include "CommandLine.h"

#include "core/Parameters.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace thornwade::render
{
namespace
{
const char* const usage = R"(usage: thornwade-render [options] INPUT.wav OUTPUT.wav

Runs a WAV or AIFF file (mono or stereo) through Thornwade Modulation and writes the result as a
32-bit float WAV file with the input's sample rate and channel count.

  --preset NAME|INDEX   apply a factory preset first, as the host's program change does
  --preset-file FILE    apply a .thornwade-preset file first
  --set ID=VALUE        set a parameter by identifier, in real units as the state XML stores them
                        (repeatable; applied after any preset, in order)
  --block N             host block size (default 512)
  --tempo BPM           host tempo (default 120)
  --playing             transport running, position starting at --ppq Q (default 0) and advancing
                        with the audio
  --tail SECONDS        also render this much silence after the input (default 0)
  --list-parameters     identifiers, names, ranges, defaults and units
  --list-presets        the factory presets
  --demo DIR            the demo below
  --help

--demo DIR synthesises about eight seconds of electric-piano chords, a picked single-note line
and a drum loop, renders them dry and through each factory preset into DIR as WAV files, and
draws DIR/overview.png: one row per preset with its name, a spectrogram and the level envelope.
)";

using thornwade::params::Kind;
using thornwade::params::ParameterDefinition;

juce::String formatNumber (double value)
{
    // Up to four decimals, without trailing zeros: 0.1, 6.7, 20000.
    auto text = juce::String (value, 4);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? juce::String ("0") : text;
}

juce::String unitOf (const ParameterDefinition& definition)
{
    if (juce::String (definition.label).isNotEmpty())
        return definition.label;

    switch (definition.style)
    {
        case thornwade::params::TextStyle::rate:
        case thornwade::params::TextStyle::lowCut:
        case thornwade::params::TextStyle::highCut:
        case thornwade::params::TextStyle::crossover:
            return "Hz";
        case thornwade::params::TextStyle::plain:
        case thornwade::params::TextStyle::lfoShape:
        case thornwade::params::TextStyle::tremoloShape:
        case thornwade::params::TextStyle::tremoloBalance:
        case thornwade::params::TextStyle::rotaryBalance:
            break;
    }

    return {};
}

juce::String rangeText (const ParameterDefinition& definition)
{
    return formatNumber (definition.start) + ".." + formatNumber (definition.end);
}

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
    for (const auto& definition : thornwade::params::parameterTable())
        identifiers.add (definition.identifier);
    return identifiers;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** Reads ID=VALUE and checks both against the parameter table. */
juce::String parseSetting (const juce::String& text, ParameterSetting& setting)
{
    if (! text.containsChar ('='))
        return "--set takes ID=VALUE, not " + quoted (text);

    const auto identifier = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto* definition = thornwade::params::findParameter (identifier);

    if (definition == nullptr)
    {
        const auto nearest = nearestWord (identifier, parameterIdentifiers());
        return "unknown parameter " + quoted (identifier) + " (nearest: " + nearest + "; --list-parameters lists them)";
    }

    double value = 0;
    if (! parseNumber (valueText, value))
        return "the value of " + identifier + " is not a number: " + quoted (valueText);

    if (value < definition->start || value > definition->end)
        return identifier + " = " + formatNumber (value) + " is outside " + describeRange (*definition);

    setting.identifier = definition->identifier;
    setting.value = static_cast<float> (value);
    return {};
}

juce::String parsePreset (const juce::String& text, int& index)
{
    const auto names = factoryPresetNames();
    double number = 0;

    if (parseNumber (text, number))
    {
        if (number != std::floor (number) || number < 0 || number >= names.size())
            return "unknown preset " + text + ": the factory presets are numbered 0.." + juce::String (names.size() - 1)
                   + " (--list-presets lists them)";

        index = static_cast<int> (number);
        return {};
    }

    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i].equalsIgnoreCase (text.trim()))
        {
            index = i;
            return {};
        }
    }

    return "unknown preset " + quoted (text) + " (nearest: " + quoted (nearestWord (text, names)) + "; --list-presets lists them)";
}

int editDistance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase();
    const auto y = b.toLowerCase();
    std::vector<int> previous ((size_t) y.length() + 1), current ((size_t) y.length() + 1);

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

    return previous.back();
}
} // namespace

const char* usageText()
{
    return usage;
}

bool parseNumber (const juce::String& text, double& value)
{
    // Plain decimal notation only: no hexadecimal, no infinity or NaN words.
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    errno = 0;
    const auto parsed = std::strtod (utf8.c_str(), &end);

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
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = candidate;
        }
    }

    return best;
}

juce::StringArray factoryPresetNames()
{
    juce::StringArray names;
    for (const auto& preset : thornwade::presets::createFactoryPresets())
        names.add (preset.name);
    return names;
}

juce::String parameterListing()
{
    juce::String text;
    text << juce::String ("identifier").paddedRight (' ', 18) << juce::String ("name").paddedRight (' ', 22)
         << juce::String ("range").paddedRight (' ', 12) << juce::String ("default").paddedRight (' ', 9) << "unit\n";

    for (const auto& definition : thornwade::params::parameterTable())
    {
        juce::String unit = unitOf (definition);

        if (definition.kind == Kind::toggle)
            unit = "0 off, 1 on";
        else if (definition.kind == Kind::choice)
        {
            juce::StringArray choices;
            int index = 0;
            for (const auto* choice : definition.choices)
                choices.add (juce::String (index++) + " " + choice);
            unit = "choice: " + choices.joinIntoString (", ");
        }

        const auto line = juce::String (definition.identifier).paddedRight (' ', 18) + juce::String (definition.name).paddedRight (' ', 22)
                          + rangeText (definition).paddedRight (' ', 12) + formatNumber (definition.defaultValue).paddedRight (' ', 9) + unit;
        text << line.trimEnd() << "\n";
    }

    return text;
}

juce::String presetListing()
{
    juce::String text;
    const auto names = factoryPresetNames();
    for (int i = 0; i < names.size(); ++i)
        text << juce::String (i).paddedLeft (' ', 2) << "  " << names[i] << "\n";
    return text;
}

ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommandLine parsed;
    auto& commandLine = parsed.commandLine;
    auto& settings = commandLine.settings;
    juce::StringArray files;
    auto optionsEnded = false;

    const auto fail = [&parsed] (const juce::String& message) {
        parsed.error = message;
        return parsed;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--" && ! optionsEnded)
        {
            optionsEnded = true;
            continue;
        }

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            files.add (argument);
            continue;
        }

        if (argument == "--help" || argument == "-h")
        {
            commandLine.action = Action::help;
            return parsed;
        }

        if (argument == "--playing")
        {
            settings.playing = true;
            continue;
        }

        if (argument == "--list-parameters" || argument == "--list-presets")
        {
            commandLine.action = argument == "--list-parameters" ? Action::listParameters : Action::listPresets;
            continue;
        }

        static const juce::StringArray optionsWithValue { "--preset", "--preset-file", "--set", "--block", "--tempo",
                                                          "--ppq",    "--tail",        "--demo" };
        if (! optionsWithValue.contains (argument))
        {
            static const juce::StringArray allOptions { "--preset", "--preset-file", "--set",   "--block",
                                                        "--tempo",  "--ppq",         "--tail",  "--demo",
                                                        "--playing", "--list-parameters", "--list-presets", "--help" };
            return fail ("unknown option " + argument + " (nearest: " + nearestWord (argument, allOptions) + "; --help lists them)");
        }

        if (i + 1 >= arguments.size())
            return fail (argument + " needs a value");

        const auto value = arguments[++i];
        double number = 0;

        if (argument == "--preset")
        {
            if (const auto error = parsePreset (value, settings.factoryPreset); error.isNotEmpty())
                return fail (error);
        }
        else if (argument == "--preset-file")
        {
            settings.presetFile = workingDirectory.getChildFile (value);
        }
        else if (argument == "--set")
        {
            ParameterSetting setting;
            if (const auto error = parseSetting (value, setting); error.isNotEmpty())
                return fail (error);
            settings.parameters.push_back (setting);
        }
        else if (argument == "--block")
        {
            if (! parseNumber (value, number) || number != std::floor (number) || number < minBlockSize || number > maxBlockSize)
                return fail ("--block takes a whole number of samples from " + juce::String (minBlockSize) + " to "
                             + juce::String (maxBlockSize) + ", not " + quoted (value));
            settings.blockSize = static_cast<int> (number);
        }
        else if (argument == "--tempo")
        {
            if (! parseNumber (value, number) || number <= 0)
                return fail ("--tempo takes a number of beats per minute above 0, not " + quoted (value));
            settings.tempo = number;
        }
        else if (argument == "--ppq")
        {
            if (! parseNumber (value, number))
                return fail ("--ppq takes a position in quarter notes, not " + quoted (value));
            settings.startPpq = number;
        }
        else if (argument == "--tail")
        {
            if (! parseNumber (value, number) || number < 0 || number > 3600)
                return fail ("--tail takes a number of seconds from 0 to 3600, not " + quoted (value));
            settings.tailSeconds = number;
        }
        else if (argument == "--demo")
        {
            commandLine.action = Action::demo;
            commandLine.demoFolder = workingDirectory.getChildFile (value);
        }
    }

    if (commandLine.action != Action::render)
    {
        if (! files.isEmpty())
            return fail ("unexpected argument " + quoted (files[0]));
        return parsed;
    }

    if (files.size() != 2)
        return fail (files.size() < 2 ? "give an input and an output file (--help shows the usage)"
                                      : "unexpected argument " + quoted (files[2]));

    commandLine.input = workingDirectory.getChildFile (files[0]);
    commandLine.output = workingDirectory.getChildFile (files[1]);
    return parsed;
}
} // namespace thornwade::render
