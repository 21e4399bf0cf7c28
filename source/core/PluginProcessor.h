#pragma once

#include "core/Parameters.h"
#include "dsp/LinearRamp.h"
#include "dsp/ModulationChain.h"
#include "dsp/TremoloModule.h"
#include "presets/PresetStore.h"
#include "update/UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** Tempo and position of the host for one block. */
struct TransportInfo
{
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool isPlaying = false;
};

class ThornwadeEffectsAudioProcessor : public juce::AudioProcessor,
                                       public juce::AudioProcessorValueTreeState::Listener,
                                       private juce::Timer
{
public:
    ThornwadeEffectsAudioProcessor();

    /** A processor whose factory presets, and with them the host's programs, are the given ones
        instead of the built-in fifteen. */
    explicit ThornwadeEffectsAudioProcessor (std::vector<thornwade::presets::FactoryPreset> factoryPresets);

    ~ThornwadeEffectsAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    thornwade::presets::PresetStore& getPresetStore() noexcept { return presetStore; }
    thornwade::update::UpdateCheck& getUpdateCheck() noexcept { return sharedUpdateCheck->check; }

    TransportInfo readHostTransport() const;
    void updateDspFromParameters (const TransportInfo& transport, bool snap);
    void resetAllModules();

    /** The effect chain and the tremolo as the parameter update left them (read-only, for inspection). */
    const ModulationChain& getChain() const noexcept { return chain; }
    const TremoloModule& getTremolo() const noexcept { return tremolo; }
    float getTremoloSlotGainTarget() const noexcept { return tremoloSlotGain.getTargetValue(); }
    float getOutputGainTarget() const noexcept { return outputGainRamp.getTargetValue(); }

    /** Number of times the modules were reset after a non-finite result. */
    int getModuleResetCount() const noexcept { return moduleResetCount.load(); }

    /** Sub-block length of the audio callback; the dry and width copies hold this many samples. */
    static constexpr int maxSubBlock = 32;

    /** Makes `modOn` and `masterBypass` opposite again if a change left them agreeing: the one
        changed last wins. The message thread's timer calls it shortly after any change; a change
        on the audio thread only raises a flag for it, so nothing there locks or allocates. Returns
        false, and leaves the change pending, while a host call holds the host edit lock. */
    bool applyToggleLinkNow();

    /** Held while the link tells the host of its change, and by a wrapper around every host call
        that reads or writes the host's view of the parameters: hosts that give the framework no
        run loop of theirs call in on a thread of their own while the link runs on the framework's. */
    static std::recursive_mutex& hostEditLock();

private:
    void timerCallback() override;

    std::atomic<float>* rawValueOrFallback (const juce::String& identifier, float fallback);
    void resolveRawValues();

    using ParameterIndex = thornwade::params::ParameterIndex;

    /** The value of a parameter as this block's reading of the raw values found it. */
    float setting (ParameterIndex parameter) const noexcept { return lastSettings[(size_t) parameter]; }

    /** Reads every raw value and the tempo into the settings; true if any differs from the last reading. */
    bool settingsChanged (double bpm) noexcept;
    /** Pulls the oscillators toward the host's beat while it plays with tempo sync on. */
    void lockToBeat (const TransportInfo& transport);

    static void setRampTarget (LinearRamp& ramp, float target, bool snap);
    void runModulationChain (float* const* channels, int numChannels, int numSamples);
    void runTremoloStage (float* const* channels, int numChannels, int numSamples);

    /** True when neither the chain nor the tremolo sounds or fades and the output gain and the
        bypass mix rest: the block needs no more than its output gain. */
    bool isQuiet() const noexcept;
    void passThroughQuietly (float* const* channels, int numChannels, int numSamples);

    juce::AudioProcessorValueTreeState parameters;
    thornwade::presets::PresetStore presetStore;
    juce::SharedResourcePointer<thornwade::update::SharedUpdateCheck> sharedUpdateCheck;
    std::atomic<int> lastToggleChanged { 0 };
    std::atomic<bool> toggleLinkPending { false };
    juce::AudioProcessorParameter* modOnParameter = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::map<juce::String, std::unique_ptr<std::atomic<float>>> fallbackRawValues;
    // The framework's atomic raw value of every parameter, in table order.
    std::array<const std::atomic<float>*, thornwade::params::numParameters> rawValues {};

    double currentSampleRate = 48000.0;
    int preparedChannels = 2;
    bool isPrepared = false;

    TremoloModule tremolo;
    LinearRamp tremoloSlotGain { 0.0f };
    LinearRamp outputGainRamp { 0.0f };
    LinearRamp bypassMixRamp { 0.0f };
    // The raw values and tempo the modules were last set from, in table order.
    std::array<float, thornwade::params::numParameters> lastSettings {};
    double lastSettingsBpm = -1.0;
    ModulationChain chain;

    std::atomic<int> moduleResetCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThornwadeEffectsAudioProcessor)
};
