/*
 * Renders a fixed piece of synthesised audio once dry and once per factory preset, then draws all
 * the results into one picture. runDemo drives the helpers here: demoFileName names each WAV,
 * modeOf supplies a row's mode label and writePng stores the picture. Each preset starts from a
 * fresh copy of the material, and its audio is kept in memory as a row until the drawing at the
 * end. The first error stops the run and is returned; files written before it stay.
 */
#include "Demo.h"

#include "DemoMaterial.h"
#include "OfflineRender.h"
#include "Overview.h"

#include "core/Parameters.h"
#include "presets/FactoryPresets.h"

#include <juce_graphics/juce_graphics.h>

namespace thornwade::render
{
namespace
{
// Indexed by the rounded modMode value, so the order has to follow that parameter's choices, and
// the length has to match the 0..6 limit in modeOf.
const char* const modeNames[] { "VIBE", "VIBRATO", "CHORUS", "FLANGER", "TREMOLO", "ROTARY", "FILTER" };

/** The mode a factory preset selects: its own modMode, or the parameter's default. */
juce::String modeOf (const thornwade::presets::FactoryPreset& preset)
{
    auto mode = (int) thornwade::params::findParameter (thornwade::params::id::modMode)->defaultValue;
    for (const auto& [identifier, value] : preset.values)
        if (identifier == thornwade::params::id::modMode)
            mode = juce::jlimit (0, 6, (int) std::lround (value));
    return modeNames[mode];
}

juce::String writePng (const juce::File& file, const juce::Image& image)
{
    juce::TemporaryFile temporary (file);
    {
        // The inner scope closes the stream before the temporary file is moved; an open stream
        // could still hold unwritten bytes or block the move.
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return "cannot write " + file.getFullPathName();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot replace " + file.getFullPathName();
    return {};
}
} // namespace

juce::String demoFileName (int presetIndex, const juce::String& presetName)
{
    if (presetIndex < 0)
        return "dry.wav";

    juce::String slug;
    for (auto character : presetName.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : juce::String ("-"));
    // One pass only shortens a long run, so this repeats: with index 7, "Slow & Wide!" becomes
    // "slow---wide-", then "slow--wide-", then "slow-wide-", and ends as "07-slow-wide.wav".
    while (slug.contains ("--"))
        slug = slug.replace ("--", "-");

    return juce::String (presetIndex).paddedLeft ('0', 2) + "-" + slug.trimCharactersAtStart ("-").trimCharactersAtEnd ("-") + ".wav";
}

juce::String runDemo (const juce::File& folder, const std::function<void (const juce::File&)>& written)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return "cannot create the folder " + folder.getFullPathName();

    const auto sampleRate = demoSampleRate;
    const auto material = synthesiseDemoMaterial (sampleRate);
    const auto note = [&written] (const juce::File& file) {
        if (written)
            written (file);
    };

    std::vector<OverviewRow> rows;
    rows.push_back ({ juce::String::fromUTF8 ("\xe2\x80\x94"), "INPUT", "Dry", "The synthesised material, unprocessed", material });

    const auto dryFile = folder.getChildFile (demoFileName (-1, {}));
    if (const auto error = writeFloatWav (dryFile, material, sampleRate); error.isNotEmpty())
        return error;
    note (dryFile);

    // The transport runs at the material's tempo from its first beat, so tempo-synced presets
    // lock to the drums.
    RenderSettings settings;
    settings.tempo = demoTempo;
    settings.playing = true;

    const auto presets = thornwade::presets::createFactoryPresets();
    for (int index = 0; index < (int) presets.size(); ++index)
    {
        const auto& preset = presets[(size_t) index];
        // The same index picks the program in the processor and the entry in this list, so both
        // must be in the same order for names and audio to match.
        settings.factoryPreset = index;

        auto audio = material;
        if (const auto error = renderBuffer (audio, sampleRate, settings); error.isNotEmpty())
            return error;

        const auto file = folder.getChildFile (demoFileName (index, preset.name));
        if (const auto error = writeFloatWav (file, audio, sampleRate); error.isNotEmpty())
            return error;
        note (file);

        const auto description = preset.values.empty() ? juce::String ("Every parameter at its default")
                                                         : describePresetValues (preset.values);
        // The audio is moved, not copied, which is why the WAV file has to be written before this
        // line.
        rows.push_back ({ juce::String (index).paddedLeft ('0', 2), modeOf (preset), preset.name, description, std::move (audio) });
    }

    const auto overview = folder.getChildFile ("overview.png");
    if (const auto error = writePng (overview, drawOverview (rows, sampleRate)); error.isNotEmpty())
        return error;
    note (overview);

    return {};
}
} // namespace thornwade::render
