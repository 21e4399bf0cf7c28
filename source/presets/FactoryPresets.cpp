/*
 * Builds the built-in presets as plain data: a name and a list of parameter ids with the values
 * they take. Each call returns a new list and keeps nothing between calls. The order matters
 * outside this function: the preset bar loads a factory preset by its index, so an entry added in
 * the middle, or moved, shifts the index of those after it.
 */
#include "presets/FactoryPresets.h"

#include "core/Parameters.h"

namespace thornwade::presets
{
// "Default" has an empty list, so it consists of defaults alone. Each other preset sets modMode
// first and then values that go with that mode: 0 with modRate and modDepth, 1 with the vibrato
// ids, 2 chorus, 3 flanger, 4 tremolo. "Glassy Vibrato", for example, names no vibratoShape, so
// that one is at its default.
std::vector<FactoryPreset> createFactoryPresets()
{
    namespace id = params::id;

    // Values in real units; modMode, chorusVoices and modNote are choice indices. Whatever a
    // preset leaves out is at its default once the preset is applied.
    return {
        { "Default", {} },
        { "Seasick Vibrato", { { id::modMode, 1.0f }, { id::vibratoRate, 0.9f }, { id::vibratoDepth, 55.0f }, { id::vibratoLag, 75.0f }, { id::vibratoShape, 50.0f } } },
        { "Wandering Vibrato", { { id::modMode, 1.0f }, { id::vibratoRate, 1.2f }, { id::vibratoDepth, 45.0f }, { id::vibratoLag, 50.0f }, { id::vibratoShape, 100.0f } } },
        { "Glassy Vibrato", { { id::modMode, 1.0f }, { id::vibratoRate, 5.5f }, { id::vibratoDepth, 30.0f }, { id::vibratoLag, 10.0f } } },
        { "Lush Chorus", { { id::modMode, 2.0f }, { id::chorusRate, 0.8f }, { id::chorusDepth, 50.0f }, { id::chorusVoices, 2.0f }, { id::modWidth, 150.0f } } },
        { "Subtle Chorus", { { id::modMode, 2.0f }, { id::chorusRate, 0.5f }, { id::chorusDepth, 25.0f }, { id::chorusVoices, 0.0f }, { id::chorusMix, 35.0f } } },
        { "Ensemble", { { id::modMode, 2.0f }, { id::chorusRate, 0.35f }, { id::chorusDepth, 60.0f }, { id::chorusVoices, 3.0f }, { id::modWidth, 180.0f } } },
        { "Vibe Chorus", { { id::modMode, 0.0f }, { id::modRate, 2.0f }, { id::modDepth, 70.0f } } },
        { "Slow Vibe", { { id::modMode, 0.0f }, { id::modRate, 0.6f }, { id::modDepth, 80.0f }, { id::modLag, 70.0f } } },
        { "Vibe Vibrato", { { id::modMode, 0.0f }, { id::modRate, 5.0f }, { id::modDepth, 60.0f }, { id::vibeBlend, 100.0f } } },
        { "Jet Flanger", { { id::modMode, 3.0f }, { id::flangerRate, 0.15f }, { id::flangerDepth, 85.0f }, { id::modManual, 35.0f }, { id::modFeedback, 75.0f } } },
        { "Hollow Flanger", { { id::modMode, 3.0f }, { id::flangerRate, 0.3f }, { id::flangerDepth, 60.0f }, { id::modManual, 50.0f }, { id::modFeedback, -65.0f } } },
        { "Swirl Tremolo", { { id::modMode, 4.0f }, { id::modTremoloRate, 5.0f }, { id::tremoloMix, 70.0f } } },
        { "Eighth Chop", { { id::modMode, 4.0f }, { id::modSync, 1.0f }, { id::modNote, 2.0f }, { id::tremoloMix, 100.0f } } },
        { "Driven Vibe", { { id::modMode, 0.0f }, { id::modRate, 1.5f }, { id::modDepth, 75.0f }, { id::modDrive, 60.0f } } },
    };
}
} // namespace thornwade::presets
