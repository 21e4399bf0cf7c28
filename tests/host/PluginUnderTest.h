#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The plug-in bundle the build produced, loaded through JUCE's VST3 host as a DAW would load it. */
struct PluginUnderTest
{
    static juce::String bundlePath;

    static std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundlePath);

        if (types.isEmpty())
            return nullptr;

        juce::String error;
        return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    }

    static juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    }

    /** The plug-in's own state document, unwrapped from the host's VST3 state. */
    static std::unique_ptr<juce::XmlElement> pluginStateXml (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        const auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

        if (wrapper == nullptr || wrapper->getChildByName ("IComponent") == nullptr)
            return nullptr;

        juce::MemoryBlock componentState;
        componentState.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText());
        return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
    }

    /** A parameter's value in real units as the plug-in stored it in its state. */
    static juce::String storedValue (const juce::XmlElement& state, const juce::String& identifier)
    {
        for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == identifier)
                return param->getStringAttribute ("value");

        return {};
    }

    /** Runs host blocks of silence so that queued parameter changes reach the plug-in and its ramps settle. */
    static void settle (juce::AudioProcessor& plugin, int channels, int blockSize, int blocks)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
        }
    }
};
