#pragma once

#include "ExpectedParameters.h"

#include <iterator>
#include <vector>

/** The fifteen factory presets as a host must find them, written out by hand in program order.
    The host tests hold the built plug-in to this table and never to the plug-in's own. */
namespace expected
{
struct PresetSetting
{
    const char* identifier;
    double value; // real units; the choice index for a choice, 1 for a switch that is on
};

struct FactoryPreset
{
    const char* name;
    std::vector<PresetSetting> settings; // every other parameter stays at its default
};

inline const FactoryPreset factoryPresets[] {
    { "Default", {} },
    { "Seasick Vibrato", { { "modMode", 1 }, { "vibratoRate", 0.9 }, { "vibratoDepth", 55 }, { "vibratoLag", 75 }, { "vibratoShape", 50 } } },
    { "Wandering Vibrato", { { "modMode", 1 }, { "vibratoRate", 1.2 }, { "vibratoDepth", 45 }, { "vibratoLag", 50 }, { "vibratoShape", 100 } } },
    { "Glassy Vibrato", { { "modMode", 1 }, { "vibratoRate", 5.5 }, { "vibratoDepth", 30 }, { "vibratoLag", 10 } } },
    { "Lush Chorus", { { "modMode", 2 }, { "chorusRate", 0.8 }, { "chorusDepth", 50 }, { "chorusVoices", 2 }, { "modWidth", 150 } } },
    { "Subtle Chorus", { { "modMode", 2 }, { "chorusRate", 0.5 }, { "chorusDepth", 25 }, { "chorusVoices", 0 }, { "chorusMix", 35 } } },
    { "Ensemble", { { "modMode", 2 }, { "chorusRate", 0.35 }, { "chorusDepth", 60 }, { "chorusVoices", 3 }, { "modWidth", 180 } } },
    { "Vibe Chorus", { { "modMode", 0 }, { "modRate", 2 }, { "modDepth", 70 } } },
    { "Slow Vibe", { { "modMode", 0 }, { "modRate", 0.6 }, { "modDepth", 80 }, { "modLag", 70 } } },
    { "Vibe Vibrato", { { "modMode", 0 }, { "modRate", 5 }, { "modDepth", 60 }, { "vibeBlend", 100 } } },
    { "Jet Flanger", { { "modMode", 3 }, { "flangerRate", 0.15 }, { "flangerDepth", 85 }, { "modManual", 35 }, { "modFeedback", 75 } } },
    { "Hollow Flanger", { { "modMode", 3 }, { "flangerRate", 0.3 }, { "flangerDepth", 60 }, { "modManual", 50 }, { "modFeedback", -65 } } },
    { "Swirl Tremolo", { { "modMode", 4 }, { "modTremoloRate", 5 }, { "tremoloMix", 70 } } },
    { "Eighth Chop", { { "modMode", 4 }, { "modSync", 1 }, { "modNote", 2 }, { "tremoloMix", 100 } } },
    { "Driven Vibe", { { "modMode", 0 }, { "modRate", 1.5 }, { "modDepth", 75 }, { "modDrive", 60 } } },
};

constexpr int numFactoryPresets = (int) std::size (factoryPresets);

/** A parameter's value in real units once the preset is applied: the preset's where it lists
    one, the parameter's default elsewhere. */
inline double valueIn (const FactoryPreset& preset, const Parameter& row)
{
    for (const auto& setting : preset.settings)
        if (juce::String (setting.identifier) == row.identifier)
            return setting.value;

    return row.defaultValue;
}
} // namespace expected
