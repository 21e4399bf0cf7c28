/*
 * Lets preset tests act as a host without any audio work: processBlock leaves the buffer alone,
 * while the program and state calls reach the parameter tree and the preset store. Program calls
 * choose among the store's factory presets, and the store answers through onProgramChanged, which
 * counts the change and passes it to the host. A TemporaryFolder declared before the processor is
 * destroyed after it, so the preset folder outlives the store.
 */
#pragma once

#include "core/PluginProcessor.h"
#include "core/PluginState.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "presets/ProductFamily.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace thornwade::test
{
/** A fresh folder for one test, removed with everything in it afterwards. */
class TemporaryFolder
{
public:
    // The name is one not yet taken, so files left by an earlier run are not picked up.
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("thornwade-preset-test", {}, false))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    // The destructor deletes whatever this names, so it must not change.
    const juce::File folder;

    // A copy would delete the folder while the first object still uses it.
    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};

/** The product's parameter tree and preset store with the program and state calls exactly as the
    product's processor makes them, its presets kept under a folder of the test's choosing. */
class PresetTestProcessor : public juce::AudioProcessor
{
public:
    explicit PresetTestProcessor (const juce::File& presetBase,
                                  std::vector<presets::FactoryPreset> factoryPresets = presets::createFactoryPresets(),
                                  state::MigrationFunction migration = state::migrateState)
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, "Parameters", ThornwadeEffectsAudioProcessor::createParameterLayout()),
          store (parameters, std::move (migration), presets::productName, presets::presetSharingProducts(),
                 std::move (factoryPresets), presetBase)
    {
        if (store.getNumFactoryPresets() > 0)
            store.markCurrent (store.getFactoryPresetName (0), 0, {});

        // Installed after the marking above, so programChanges starts at 0 whatever that call
        // does.
        store.onProgramChanged = [this] {
            ++programChanges;
            updateHostDisplay (ChangeDetails().withProgramChanged (true));
        };
    }

    // An empty list still reports one program, since some hosts cannot handle none.
    int getNumPrograms() override { return std::max (1, store.getNumFactoryPresets()); }

    int getCurrentProgram() override
    {
        // One lock spans both reads, so that the index and the modified flag belong together.
        const juce::ScopedLock sl (store.getLock());
        const auto index = store.getCurrentIndex();
        // Factory preset 5 reads as 5 while untouched, but as 0 once modified; a negative index
        // also gives 0.
        return index >= 0 && ! store.isModified() ? index : 0;
    }

    void setCurrentProgram (int index) override
    {
        // Because a modified preset 5 reads as 0, choosing 5 loads it again, while choosing 0 then
        // loads nothing.
        if (index != getCurrentProgram())
            store.loadFactoryPreset (index);
    }

    const juce::String getProgramName (int index) override { return store.getFactoryPresetName (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override { state::writeState (parameters, store, destination); }
    void setStateInformation (const void* data, int sizeInBytes) override { state::readState (parameters, store, data, sizeInBytes); }

    const juce::String getName() const override { return presets::productName; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // The identifier must name a parameter of the tree, since getParameter gives null for others.
    juce::RangedAudioParameter& parameter (const juce::String& identifier) { return *parameters.getParameter (identifier); }

    /** A parameter's value in real units. */
    float value (const juce::String& identifier) { return state::presentValue (parameter (identifier)); }

    /** Sets a parameter in real units, as a host or the faceplate would. */
    void setValue (const juce::String& identifier, float realValue)
    {
        auto& p = parameter (identifier);
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock block;
        getStateInformation (block);
        return block;
    }

    void restoreState (const juce::MemoryBlock& block) { setStateInformation (block.getData(), (int) block.getSize()); }

    // Declared before store, whose constructor takes it, because members are built in this order.
    juce::AudioProcessorValueTreeState parameters;
    presets::PresetStore store;
    int programChanges = 0;
};
} // namespace thornwade::test
