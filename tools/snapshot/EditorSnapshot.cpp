/*
 * Turns text into parameter settings and a mode number, and paints an editor window from a
 * finished request. The two parsers take no processor; renderEditor writes the request into the
 * processor's parameters and preset store first and builds the editor on that state afterwards.
 * Later steps override earlier ones, so their order decides the picture: preset, mode, single
 * values, then the modified mark.
 */
#include "EditorSnapshot.h"

#include "ToolArguments.h"
#include "core/Parameters.h"
#include "editor/PluginEditor.h"

namespace thornwade::snapshot
{
juce::String parseParameterState (const juce::String& text, std::vector<std::pair<juce::String, float>>& values)
{
    // Pairs are separated by commas, blanks or new lines; a word without "=" continues the value
    // before it, so labels with a blank ("filterType=Band Pass") stay whole.
    juce::StringArray pairs;
    for (const auto& line : juce::StringArray::fromTokens (text, ",\r\n", {}))
    {
        for (const auto& word : juce::StringArray::fromTokens (line, " \t", {}))
        {
            if (word.isEmpty())
                continue;

            // The pair before is looked up across commas and line ends too, so "Pass" on a new
            // line still joins "filterType=Band". A word with no pair before it becomes an entry
            // of its own.
            if (word.containsChar ('=') || pairs.isEmpty() || ! pairs[pairs.size() - 1].containsChar ('='))
                pairs.add (word);
            else
                pairs.set (pairs.size() - 1, pairs[pairs.size() - 1] + " " + word);
        }
    }

    for (const auto& pair : pairs)
    {
        tools::ParameterSetting setting;
        // The first error ends the reading; settings from the pairs before it stay in values.
        if (const auto error = tools::parseParameterSetting (pair, setting); error.isNotEmpty())
            return error;

        values.emplace_back (setting.identifier, setting.value);
    }

    return {};
}

std::optional<int> parseMode (const juce::String& text)
{
    // A name's position is its mode number, so "Flanger" gives 3 and the order here must match the
    // choices of the mode parameter.
    const juce::StringArray names { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" };

    if (const auto index = names.indexOf (text.trim(), true); index >= 0)
        return index;

    if (text.trim().containsOnly ("0123456789") && text.isNotEmpty())
        if (const auto n = text.getIntValue(); n >= 0 && n < names.size())
            return n;

    return std::nullopt;
}

juce::Image renderEditor (ThornwadeEffectsAudioProcessor& processor, const SnapshotRequest& request, juce::String& error)
{
    auto& tree = processor.getParameterTree();

    auto set = [&tree, &error] (const juce::String& id, float value) {
        auto* p = tree.getParameter (id);
        if (p == nullptr)
        {
            error = "no parameter " + id;
            return false;
        }

        p->setValueNotifyingHost (p->convertTo0to1 (value));
        return true;
    };

    auto& store = processor.getPresetStore();

    if (request.preset.has_value())
    {
        auto factoryIndex = -1;
        // The name must match exactly, including case; otherwise it is treated as a mere label
        // below.
        for (int i = 0; i < store.getNumFactoryPresets() && factoryIndex < 0; ++i)
            if (store.getFactoryPresetName (i) == *request.preset)
                factoryIndex = i;

        if (factoryIndex >= 0)
            store.loadFactoryPreset (factoryIndex);
        else
            store.restoreCurrent (*request.preset, false);
    }

    if (request.mode.has_value() && ! set (params::id::modMode, (float) *request.mode))
        return {};

    for (const auto& [id, value] : request.values)
        if (! set (id, value))
            return {};

    // Keeps the current name and changes only the mark, after the values are in place.
    if (request.modified)
        store.restoreCurrent (store.getCurrentName(), true);

    ThornwadeEffectsAudioProcessorEditor editor (processor);
    editor.applyWindowSize (request.sizePercent);

    // A picture shows the size asked for, whatever display this machine has.
    const auto& layout = editor.getLayout();
    const auto size = ThornwadeEffectsAudioProcessorEditor::windowSizeFor (request.sizePercent, layout.width, layout.height, std::nullopt);
    editor.setSize (size.x, size.y);

    // The bar shows the store's state as its next poll would.
    auto& bar = editor.getPresetBar();
    // Called by hand because no message loop runs here to fire the timer before the picture is
    // taken.
    bar.timerCallback();

    if (request.helpPanelOpen)
        bar.openHelpPanel();

    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace thornwade::snapshot
