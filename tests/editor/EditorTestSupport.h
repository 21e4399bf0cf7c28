#pragma once

#include "core/PluginProcessor.h"
#include "editor/EditorSettings.h"
#include "editor/PluginEditor.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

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
