#pragma once

#include "core/Parameters.h"

#include <juce_core/juce_core.h>

namespace thornwade::tools
{
/** A parameter value given on a command line, in the parameter's real units. */
struct ParameterSetting
{
    juce::String identifier;
    float value = 0.0f;
};

/** Reads ID=VALUE and checks both against the parameter table: the identifier must exist (the
    nearest one is named otherwise), a number must lie inside the range the parameter lists (as
    printed, so both printed ends are accepted), and a choice also takes one of its labels in any
    letter case ("Tremolo", "1/4D"). Returns a one-line error text, empty on success. */
juce::String parseParameterSetting (const juce::String& text, ParameterSetting& setting);

/** A number written out in full (no trailing text, finite); false otherwise. */
bool parseNumber (const juce::String& text, double& value);

/** The known word closest to `word` by edit distance (letter case ignored); empty when there are none. */
juce::String nearestWord (const juce::String& word, const juce::StringArray& known);

/** Up to four decimals without trailing zeros: 0.1, 6.7, 20000. */
juce::String formatNumber (double value);

/** The unit a parameter's value is given in ("Hz", "%", "dB"), or empty. */
juce::String unitOf (const params::ParameterDefinition& definition);

/** "start..end" as listed and as checked. */
juce::String rangeText (const params::ParameterDefinition& definition);

/** The lines of --list-parameters: identifiers, names, ranges, defaults and units or choices. */
juce::String parameterListing();

/** Why setting `identifier` makes no difference to the sound when the effect runs in `mode`
    (0 Vibe .. 6 Filter), as one line; empty when the mode uses it. Parameters every mode uses
    (width, drive, cuts, tone, output, bypass, switch, sync, note, mode) never give one. */
juce::String unusedParameterWarning (const juce::String& identifier, int mode);

/** Whether two paths name one existing file (the same device and inode), whatever their spelling:
    links, relative paths and symbolic links included. */
bool isSameFile (const juce::File& a, const juce::File& b);
} // namespace thornwade::tools
