/*
 * Turns the argument list into a ParsedCommandLine in one pass from left to right, and supplies
 * the texts for the help and the preset listing. Option values are checked as they are met, and
 * the first bad one ends the pass with its message in the error field. File names are only
 * collected on the way, because how many are wanted depends on the action, which a later option
 * can still change; they are counted after the pass. Presets are found by name or number in the
 * list createFactoryPresets gives, so a stored index counts in that list's order.
 */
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
// A raw string, so line breaks and columns are printed as typed. The defaults in it are plain text
// and have to be kept in step with RenderSettings by hand.
const char* const usage = R"(usage: thornwade-render [options] INPUT.wav OUTPUT.wav

Runs a WAV (up to 64-bit float) or AIFF file (mono or stereo) through Thornwade Modulation and
writes the result as a 32-bit float WAV file with the input's sample rate and channel count. The
output is never written over the input or the preset file.

  --preset NAME|INDEX   apply a factory preset first, as the host's program change does
  --preset-file FILE    apply a .thornwade-preset file first
  --set ID=VALUE        set a parameter by identifier, in real units as the state XML stores them,
                        a choice by label or by index (modMode=Tremolo, modNote=1/4D; a number is
                        the label where the labels are numbers: chorusVoices=4), a switch also by
                        on, off, true or false
                        (repeatable; applied after any preset, in order)
  --block N             host block size (default 512)
  --tempo BPM           host tempo (default 120)
  --playing             transport running, position starting at --ppq Q (default 0) and advancing
                        with the audio
  --tail SECONDS        also render this much silence after the input (default 0)
  --stereo              render a mono input as stereo, the input on both sides as on a stereo track
  --list-parameters     identifiers, names, ranges, defaults and units
  --list-presets        the factory presets
  --demo DIR            the demo below
  --help

--demo DIR synthesises about eight seconds of electric-piano chords, a picked single-note line
and a drum loop, renders them dry and through each factory preset into DIR as WAV files, and
draws DIR/overview.png: one row per preset with its name, a spectrogram and the level envelope.
)";


juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// Returns an empty string on success and the error text otherwise; index is written only on
// success. Text that parses as a number is taken as an index and never reaches the comparison by
// name.
juce::String parsePreset (const juce::String& text, int& index)
{
    const auto names = factoryPresetNames();
    double number = 0;

    if (parseNumber (text, number))
    {
        // Indices start at 0: with 12 presets 11 is the last one taken, while 12, -1 and 2.5 are
        // refused. That makes the cast below exact.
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

} // namespace

const char* usageText()
{
    return usage;
}

juce::StringArray factoryPresetNames()
{
    juce::StringArray names;
    for (const auto& preset : thornwade::presets::createFactoryPresets())
        names.add (preset.name);
    return names;
}

juce::String presetListing()
{
    juce::String text;
    const auto names = factoryPresetNames();
    // Pads the index to two places, so that the names line up under each other for 4 and for 12.
    for (int i = 0; i < names.size(); ++i)
        text << juce::String (i).paddedLeft (' ', 2) << "  " << names[i] << "\n";
    return text;
}

// When error is set, the other fields hold whatever was read before the failure and are not meant
// to be used. A repeated option replaces its earlier value, except --set, which adds to the list.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ParsedCommandLine parsed;
    auto& commandLine = parsed.commandLine;
    auto& settings = commandLine.settings;
    juce::StringArray files;
    auto optionsEnded = false;
    auto positionGiven = false;

    // Records the message and hands back a copy of the result, so that one return statement both
    // reports and leaves.
    const auto fail = [&parsed] (const juce::String& message) {
        parsed.error = message;
        return parsed;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Only the first "--" is a separator. After it everything is a file name, even another
        // "--" or a name such as -take.wav.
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

        // Leaves at once, so nothing after --help is checked and file names before it raise no
        // complaint.
        if (argument == "--help" || argument == "-h")
        {
            commandLine.action = Action::help;
            return parsed;
        }

        // The conditional picks one of the two bool fields itself, not its value, so one
        // assignment serves both flags.
        if (argument == "--playing" || argument == "--stereo")
        {
            (argument == "--playing" ? settings.playing : settings.stereo) = true;
            continue;
        }

        if (argument == "--list-parameters" || argument == "--list-presets")
        {
            commandLine.action = argument == "--list-parameters" ? Action::listParameters : Action::listPresets;
            continue;
        }

        // Each name here needs a branch in the chain below; without one its value would be taken
        // and silently dropped.
        static const juce::StringArray optionsWithValue { "--preset", "--preset-file", "--set", "--block", "--tempo",
                                                          "--ppq",    "--tail",        "--demo" };
        // Tested before a value is asked for, so a misspelt option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (! optionsWithValue.contains (argument))
        {
            static const juce::StringArray allOptions { "--preset", "--preset-file", "--set",   "--block",
                                                        "--tempo",  "--ppq",         "--tail",  "--demo",
                                                        "--playing", "--stereo", "--list-parameters", "--list-presets", "--help" };
            return fail ("unknown option " + argument + " (nearest: " + nearestWord (argument, allOptions) + "; --help lists them)");
        }

        if (i + 1 >= arguments.size())
            return fail (argument + " needs a value");

        // Steps over the value, whatever it looks like: "--ppq -4" gives -4, and "--tempo
        // --playing" fails because "--playing" is not a number.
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
            if (const auto error = thornwade::tools::parseParameterSetting (value, setting); error.isNotEmpty())
                return fail (error);
            // The same identifier may be stored twice; the settings are applied in this order, so
            // the later one wins.
            settings.parameters.push_back (setting);
        }
        else if (argument == "--block")
        {
            // The range is checked on the double, before the cast, so 70000 and 512.5 are refused
            // and not cut to fit.
            if (! parseNumber (value, number) || number != std::floor (number) || number < minBlockSize || number > maxBlockSize)
                return fail ("--block takes a whole number of samples from " + juce::String (minBlockSize) + " to "
                             + juce::String (maxBlockSize) + ", not " + quoted (value));
            settings.blockSize = static_cast<int> (number);
        }
        else if (argument == "--tempo")
        {
            // Zero has to be refused because the play head divides by the tempo.
            if (! parseNumber (value, number) || number <= 0)
                return fail ("--tempo takes a number of beats per minute above 0, not " + quoted (value));
            settings.tempo = number;
        }
        else if (argument == "--ppq")
        {
            if (! parseNumber (value, number))
                return fail ("--ppq takes a position in quarter notes, not " + quoted (value));
            // Remembered and judged after the loop, since --playing may still follow.
            settings.startPpq = number;
            positionGiven = true;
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

    // The other actions take no file names; the demo's folder comes with its option. Render
    // settings given beside them raise no error.
    if (commandLine.action != Action::render)
    {
        if (! files.isEmpty())
            return fail ("unexpected argument " + quoted (files[0]));
        return parsed;
    }

    // The order decides the roles: input first, output second. With three names the message quotes
    // the third.
    if (files.size() != 2)
        return fail (files.size() < 2 ? "give an input and an output file (--help shows the usage)"
                                      : "unexpected argument " + quoted (files[2]));

    if (positionGiven && ! settings.playing)
        parsed.warnings.add ("--ppq needs --playing: with the transport stopped the position makes no difference");

    commandLine.input = workingDirectory.getChildFile (files[0]);
    commandLine.output = workingDirectory.getChildFile (files[1]);

    return parsed;
}
} // namespace thornwade::render
