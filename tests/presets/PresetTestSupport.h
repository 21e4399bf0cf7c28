#pragma once

#include "core/PluginProcessor.h"
#include "core/PluginState.h"
#include "presets/PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

namespace thornwade::test
{
/** The per-user preset folders of every product, emptied when a test starts and again when it
    ends, so that no test sees another's files. They lie under the throw-away home folder of the
    test process; anything else is refused rather than emptied. */
struct FreshPresetFolders
{
    FreshPresetFolders()
    {
        if (! base.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
            throw std::logic_error ("the preset folders are not inside the test's own home folder");

        base.deleteRecursively();
    }

    ~FreshPresetFolders() { base.deleteRecursively(); }

    const juce::File base = presets::defaultPresetBase();

    JUCE_DECLARE_NON_COPYABLE (FreshPresetFolders)
};

/** Counts the program-change notices a processor sends its host: the calls of updateHostDisplay
    with the program-changed detail, as a host listening to the processor receives them. */
class ProgramChangeCounter : private juce::AudioProcessorListener
{
public:
    explicit ProgramChangeCounter (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~ProgramChangeCounter() override { processor.removeListener (this); }

    int count() const noexcept { return notices; }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++notices;
    }

    juce::AudioProcessor& processor;
    int notices = 0;

    JUCE_DECLARE_NON_COPYABLE (ProgramChangeCounter)
};

inline juce::RangedAudioParameter& parameterOf (ThornwadeEffectsAudioProcessor& processor, const juce::String& identifier)
{
    auto* parameter = processor.getParameterTree().getParameter (identifier);

    if (parameter == nullptr)
        throw std::invalid_argument ("no parameter " + identifier.toStdString());

    return *parameter;
}

/** A parameter's value in real units. */
inline float valueOf (ThornwadeEffectsAudioProcessor& processor, const juce::String& identifier)
{
    return state::presentValue (parameterOf (processor, identifier));
}

/** Sets a parameter in real units, as a host or the faceplate would. */
inline void setValue (ThornwadeEffectsAudioProcessor& processor, const juce::String& identifier, float realValue)
{
    auto& parameter = parameterOf (processor, identifier);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
}

/** The state block the host stores in its project. */
inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Hands a state block back, as a host reopening its project does. */
inline void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace thornwade::test
