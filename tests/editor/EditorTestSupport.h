#pragma once

#include "core/PluginProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/EmbeddedResources.h"
#include "editor/PluginEditor.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace editor_testing
{
/** What the host hears per parameter index: 'b' a gesture begins, 'v' the value changes (a run of
    changes counts once), 'e' the gesture ends. */
struct HostLog : juce::AudioProcessorListener
{
    std::map<int, std::string> heard;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { append (index, 'v'); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { append (index, 'b'); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { append (index, 'e'); }

    void append (int index, char what)
    {
        auto& log = heard[index];
        if (what != 'v' || log.empty() || log.back() != 'v')
            log += what;
    }
};

/** A control of the faceplate as the layout document places it. */
struct PlacedControl
{
    juce::String param;
    juce::String printedName;
    juce::Rectangle<float> drawnArea; // a knob's cap circle's square, a button's body, a switch's slot
};

/** The faceplate's controls in reading order, worked out from the embedded layout document itself:
    two controls are on one line when their drawn areas overlap from top to bottom, directly or
    through others on the line; the lines are read from the top, each from left to right. */
inline std::vector<PlacedControl> faceplateReadingOrder()
{
    const auto document = juce::JSON::parse (thornwade::editor::resourceText ("layout_json"));
    const auto area = [] (const juce::var& r) {
        return juce::Rectangle<float> ((float) r["x"], (float) r["y"], (float) r["w"], (float) r["h"]);
    };

    std::vector<PlacedControl> controls;
    for (const auto& knob : *document["knobs"].getArray())
    {
        const auto radius = (float) knob["hitRadius"];
        const juce::Point<float> centre ((float) knob["centre"]["x"], (float) knob["centre"]["y"]);
        controls.push_back ({ knob["param"].toString(), knob["name"]["text"].toString(),
                              { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius } });
    }
    for (const auto& button : *document["buttons"].getArray())
        controls.push_back ({ button["param"].toString(), button["text"].toString(), area (button["rect"]) });
    for (const auto& leverSwitch : *document["switches"].getArray())
        controls.push_back ({ leverSwitch["param"].toString(), leverSwitch["title"].toString(), area (leverSwitch["slot"]) });

    // Lines: the groups that vertical overlaps join.
    std::vector<size_t> line (controls.size());
    std::iota (line.begin(), line.end(), size_t { 0 });
    const auto root = [&line] (size_t i) {
        while (line[i] != i)
            i = line[i];
        return i;
    };
    for (size_t a = 0; a < controls.size(); ++a)
        for (size_t b = 0; b < controls.size(); ++b)
            if (controls[a].drawnArea.getY() < controls[b].drawnArea.getBottom() && controls[b].drawnArea.getY() < controls[a].drawnArea.getBottom())
                line[root (a)] = root (b);

    std::map<size_t, float> lineTop;
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto top = controls[i].drawnArea.getY();
        auto [entry, added] = lineTop.emplace (root (i), top);
        if (! added)
            entry->second = std::min (entry->second, top);
    }

    std::vector<size_t> order (controls.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) {
        const auto topA = lineTop[root (a)], topB = lineTop[root (b)];
        if (topA != topB)
            return topA < topB;
        return controls[a].drawnArea.getCentreX() < controls[b].drawnArea.getCentreX();
    });

    std::vector<PlacedControl> result;
    for (const auto i : order)
        result.push_back (controls[i]);
    return result;
}

/** Leaves a fresh update-check cache holding a versions list, so that an editor's update notice
    answers from it and never goes to the network. */
inline void cacheVersionsList (const juce::String& list)
{
    const auto cache = thornwade::update::defaultCacheFile();
    cache.getParentDirectory().createDirectory();
    cache.replaceWithText (juce::String (juce::Time::currentTimeMillis()) + "\n" + list);
}

/** The processor's parameter of an identifier; a test naming one that does not exist fails. */
inline juce::RangedAudioParameter& parameterOf (ThornwadeEffectsAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.getParameterTree().getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

/** Keeps the editor settings of each test in a fresh temporary folder, never the user's, and the
    update check off the network. */
struct IsolatedSettings : ::testing::Test
{
    juce::File settingsFolder;

    void SetUp() override
    {
        settingsFolder = juce::File::createTempFile ("thornwade-editor-settings");
        settingsFolder.createDirectory();
        thornwade::editor::EditorSettings::useFolder (settingsFolder);
        cacheVersionsList ({});
    }

    void TearDown() override
    {
        thornwade::editor::EditorSettings::useFolder ({});
        settingsFolder.deleteRecursively();
    }

    juce::File settingsFile() const { return settingsFolder.getChildFile ("Settings.xml"); }
};

/** A processor and, once opened, its editor. */
struct EditorFixture : IsolatedSettings
{
    std::unique_ptr<ThornwadeEffectsAudioProcessor> processor = std::make_unique<ThornwadeEffectsAudioProcessor>();
    std::unique_ptr<ThornwadeEffectsAudioProcessorEditor> editor;

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        IsolatedSettings::TearDown();
    }

    ThornwadeEffectsAudioProcessorEditor& open()
    {
        editor = std::make_unique<ThornwadeEffectsAudioProcessorEditor> (*processor);
        return *editor;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return parameterOf (*processor, id); }

    void set (const juce::String& id, float realValue)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    }

    float value (const juce::String& id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    FaceplateKnob& knob (const juce::String& layoutParam)
    {
        auto* k = editor->findKnob (layoutParam);
        if (k == nullptr)
            throw std::runtime_error ("no knob " + layoutParam.toStdString());
        return *k;
    }
};
} // namespace editor_testing
