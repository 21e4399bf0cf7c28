#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace thornwade::render
{
/** A parameter value given with --set, in the parameter's real units. */
struct ParameterSetting
{
    juce::String identifier;
    float value = 0.0f;
};

/** How a file is rendered: what is applied to the plug-in before it is prepared, and how the host
    around it behaves. */
struct RenderSettings
{
    int factoryPreset = -1;      ///< index of a factory preset applied first; -1 for none
    juce::File presetFile;       ///< a preset file applied after it; none when not given
    std::vector<ParameterSetting> parameters;  ///< applied last, in order
    int blockSize = 512;
    double tempo = 120.0;
    bool playing = false;
    double startPpq = 0.0;
    double tailSeconds = 0.0;
};

enum class Action
{
    render,
    listParameters,
    listPresets,
    demo,
    help
};

struct CommandLine
{
    Action action = Action::render;
    RenderSettings settings;
    juce::File input, output;
    juce::File demoFolder;
};

/** A parsed command line, or the one-line reason it cannot be used. */
struct ParsedCommandLine
{
    CommandLine commandLine;
    juce::String error;
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 65536;

/** The text --help prints. */
const char* usageText();

/** Reads the arguments after the program name. Every value is checked here: unknown options,
    numbers that are not numbers, block sizes outside 1..65536, unknown parameter identifiers
    (naming the nearest one), values outside a parameter's range (naming the range) and unknown
    factory presets. Relative paths are taken from `workingDirectory`. */
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

/** A number written out in full (no trailing text, finite); false otherwise. */
bool parseNumber (const juce::String& text, double& value);

/** The known word closest to `word` by edit distance (letter case ignored); empty when there are none. */
juce::String nearestWord (const juce::String& word, const juce::StringArray& known);

/** The factory presets' names in program order. */
juce::StringArray factoryPresetNames();

/** Lines of --list-parameters and --list-presets. */
juce::String parameterListing();
juce::String presetListing();
} // namespace thornwade::render
