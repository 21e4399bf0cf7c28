#include "EditorSnapshot.h"

#include "core/Parameters.h"
#include "editor/PluginEditor.h"

namespace thornwade::snapshot
{
juce::String parseParameterState (const juce::String& text, std::vector<std::pair<juce::String, float>>& values)
{
    juce::StringArray pairs;
    pairs.addTokens (text, ", \t\r\n", {});
    pairs.removeEmptyStrings();

    for (const auto& pair : pairs)
    {
        const auto id = pair.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = pair.fromFirstOccurrenceOf ("=", false, false).trim();

        if (! pair.containsChar ('=') || id.isEmpty() || ! value.containsAnyOf ("0123456789"))
            return "not an id=value pair: " + pair;

        if (params::findParameter (id) == nullptr)
            return "no parameter " + id;

        values.emplace_back (id, value.getFloatValue());
    }

    return {};
}

std::optional<int> parseMode (const juce::String& text)
{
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
    bar.timerCallback();

    if (request.helpPanelOpen)
        bar.openHelpPanel();

    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
} // namespace thornwade::snapshot
