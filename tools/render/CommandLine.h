#pragma once

#include "ToolArguments.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace thornwade::render
{
/** A parameter value given with --set, in the parameter's real units. */
using ParameterSetting = thornwade::tools::ParameterSetting;
using thornwade::tools::nearestWord;
using thornwade::tools::parameterListing;
using thornwade::tools::parseNumber;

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
    bool stereo = false;         ///< a mono input is rendered as stereo, the same signal on both sides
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
    juce::StringArray warnings;  ///< options that are understood but make no difference
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 65536;

/** The text --help prints. */
const char* usageText();

/** Reads the arguments after the program name. Every value is checked here: unknown options,
    numbers that are not numbers, block sizes outside 1..65536, unknown parameter identifiers
    (naming the nearest one), values outside a parameter's range (naming the range), unknown
    choice labels and unknown factory presets. Relative paths are taken from `workingDirectory`. */
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

/** The factory presets' names in program order. */
juce::StringArray factoryPresetNames();

/** Lines of --list-presets. */
juce::String presetListing();
} // namespace thornwade::render
