#pragma once

#include "core/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

/** The plug-in the build produced, loaded through JUCE's VST3 host as a DAW would load it. */
struct PluginUnderTest
{
    /** The bundle folder on Linux; on Windows the module file inside the bundle. */
    static juce::String bundlePath;
    /** Where this run writes the audio reference of the cross-platform comparison, if anywhere. */
    static juce::String audioReferenceToWrite;
    /** The audio reference another build wrote, to compare this build's audio with, if any. */
    static juce::String audioReferenceToCompare;
    /** Where this run writes the PNG snapshot of the editor's window, if anywhere. */
    static juce::String editorSnapshotToWrite;
    /** The editor snapshot another build wrote, to compare this build's editor with, if any. */
    static juce::String editorSnapshotToCompare;
    /** The folder of golden audio recordings this build's audio is compared with, if any. */
    static juce::String goldenAudioFolder;
    /** The largest difference per sample from a golden recording that this build allows. */
    static float goldenAudioTolerance;
    /** The folder this run writes the golden audio recordings into, only when asked to. */
    static juce::String goldenAudioToRegenerate;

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

    /** Mono (1) or stereo (2) in and out. */
    static juce::AudioProcessor::BusesLayout layoutOf (int channels)
    {
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        return layout (set, set);
    }

    /** A fresh instance with `channels` in and out; null when it does not load or take the layout. */
    static std::unique_ptr<juce::AudioPluginInstance> loadWithChannels (int channels, double sampleRate, int blockSize)
    {
        auto plugin = load (sampleRate, blockSize);
        if (plugin != nullptr && ! plugin->setBusesLayout (layoutOf (channels)))
            plugin.reset();
        return plugin;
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

    /** Whether plug-in windows can be shown. Under Wine they need the X display Wine draws on:
        without one, closing a window crashes inside Wine. */
    static bool canShowWindows()
    {
       #if JUCE_WINDOWS
        juce::DynamicLibrary ntdll ("ntdll.dll");
        const auto underWine = ntdll.getFunction ("wine_get_version") != nullptr;

        if (! underWine)
            return true;
       #endif

        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }

    /** The state block the plug-in itself wrote into a state saved by the host, without the
        trailer that JUCE's VST3 wrapper appends to it. */
    static juce::MemoryBlock pluginOwnState (const juce::MemoryBlock& hostState)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock block;

        if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
            return {};

        // The wrapper's trailer: zero (8 bytes), its private data, the private data's size (8 bytes)
        // and this identifier.
        static constexpr const char* identifier = "JUCEPrivateData";
        const auto identifierSize = std::strlen (identifier);
        const auto* bytes = static_cast<const char*> (block.getData());
        auto size = block.getSize();

        if (size >= identifierSize + 16 && std::memcmp (bytes + size - identifierSize, identifier, identifierSize) == 0)
        {
            const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - identifierSize - 8);

            if (privateSize + identifierSize + 16 <= size)
                size -= privateSize + identifierSize + 16;
        }

        return { bytes, size };
    }

    /** A host transport at a steady tempo, playing or stopped; the host advances it after each block. */
    struct SteadyTransport : juce::AudioPlayHead
    {
        double bpm = 96.0;
        double sampleRate = 48000.0;
        /** The song position, in quarter notes, of the first sample. */
        double startPpq = 0.0;
        bool playing = true;
        juce::int64 samplePosition = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setTimeInSamples (samplePosition);
            info.setTimeInSeconds ((double) samplePosition / sampleRate);
            info.setPpqPosition (startPpq + (double) samplePosition / sampleRate * bpm / 60.0);
            info.setIsPlaying (playing);
            return info;
        }

        void advance (int samples) { samplePosition += samples; }
    };

    /** A parameter value in real units, as a host's automation sets it. */
    struct Setting
    {
        const char* identifier;
        float value;
    };

    /** Sets each value the way a host does, through the hosted parameter at the identifier's place
        in the plug-in's parameter order. */
    static void applySettings (juce::AudioProcessor& plugin, const std::vector<Setting>& settings)
    {
        const auto& table = thornwade::params::parameterTable();

        for (const auto& setting : settings)
            for (size_t i = 0; i < table.size(); ++i)
                if (juce::String (table[i].identifier) == setting.identifier)
                    plugin.getParameters()[(int) i]->setValueNotifyingHost (thornwade::params::makeRange (table[i]).convertTo0to1 (setting.value));
    }

    /** Plays an input through the plug-in in host blocks of the given size, the transport moving on
        after each, and returns what came out. Before each block the host may change settings, as
        its automation does: beforeBlock gets the block's first frame. */
    static juce::AudioBuffer<float> play (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input, int blockSize,
                                          SteadyTransport& transport, const std::function<void (int)>& beforeBlock)
    {
        const auto channels = input.getNumChannels();
        const auto frames = input.getNumSamples();
        juce::AudioBuffer<float> output (channels, frames);
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < frames; start += blockSize)
        {
            beforeBlock (start);

            const auto length = std::min (blockSize, frames - start);
            block.setSize (channels, length, false, false, true);

            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, start, length);

            plugin.processBlock (block, midi);
            transport.advance (length);

            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, start, block, ch, 0, length);
        }

        return output;
    }
};
