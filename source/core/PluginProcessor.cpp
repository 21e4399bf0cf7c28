#include "core/PluginProcessor.h"

#include "core/Parameters.h"
#include "editor/PluginEditor.h"

#include <cmath>

namespace ids = thornwade::params::id;

namespace
{
inline bool isFinite (float x) noexcept
{
    return std::isfinite (x);
}
} // namespace

ThornwadeEffectsAudioProcessor::ThornwadeEffectsAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    resolveRawValues();

    parameters.addParameterListener (ids::modOn, this);
    parameters.addParameterListener (ids::masterBypass, this);
}

ThornwadeEffectsAudioProcessor::~ThornwadeEffectsAudioProcessor()
{
    parameters.removeParameterListener (ids::modOn, this);
    parameters.removeParameterListener (ids::masterBypass, this);
    cancelPendingUpdate();
}

juce::AudioProcessorValueTreeState::ParameterLayout ThornwadeEffectsAudioProcessor::createParameterLayout()
{
    return thornwade::params::createLayout();
}

std::atomic<float>* ThornwadeEffectsAudioProcessor::rawValueOrFallback (const juce::String& identifier, float fallback)
{
    if (auto* value = parameters.getRawParameterValue (identifier))
        return value;

    auto& slot = fallbackRawValues[identifier];
    slot = std::make_unique<std::atomic<float>> (fallback);
    return slot.get();
}

void ThornwadeEffectsAudioProcessor::resolveRawValues()
{
    const auto resolve = [this] (const char* identifier) {
        const auto* spec = thornwade::params::findParameter (identifier);
        return rawValueOrFallback (identifier, spec != nullptr ? spec->defaultValue : 0.0f);
    };

    raw.modOn = resolve (ids::modOn);
    raw.modMode = resolve (ids::modMode);
    raw.outputGain = resolve (ids::outputGain);
    raw.masterBypass = resolve (ids::masterBypass);
}

const juce::String ThornwadeEffectsAudioProcessor::getName() const
{
    return "Thornwade Modulation";
}

void ThornwadeEffectsAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;
    preparedChannels = juce::jlimit (1, 2, getTotalNumInputChannels());

    const auto twentyMs = (int) std::floor (sampleRate * 0.02);
    const auto thirtyMs = (int) std::floor (sampleRate * 0.03);
    bypassMixRamp.reset (twentyMs);
    outputGainRamp.reset (thirtyMs);

    updateDspFromParameters (readHostTransport(), true);

    if (getLatencySamples() != 0)
        setLatencySamples (0);

    isPrepared = true;
}

void ThornwadeEffectsAudioProcessor::releaseResources()
{
}

TransportInfo ThornwadeEffectsAudioProcessor::readHostTransport() const
{
    TransportInfo transport;

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                transport.bpm = *bpm;

            if (const auto ppq = position->getPpqPosition(); ppq.hasValue())
            {
                transport.ppqPosition = *ppq;
                transport.isPlaying = position->getIsPlaying();
            }
        }
    }

    return transport;
}

void ThornwadeEffectsAudioProcessor::updateDspFromParameters (const TransportInfo&, bool snap)
{
    const auto gainDb = raw.outputGain->load (std::memory_order_relaxed);
    const auto gain = gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
    const auto bypassTarget = raw.masterBypass->load (std::memory_order_relaxed) >= 0.5f ? 0.0f : 1.0f;

    if (snap)
    {
        outputGainRamp.setCurrentAndTargetValue (gain);
        bypassMixRamp.setCurrentAndTargetValue (bypassTarget);
    }
    else
    {
        outputGainRamp.setTargetValue (gain);
        bypassMixRamp.setTargetValue (bypassTarget);
    }
}

void ThornwadeEffectsAudioProcessor::resetAllModules()
{
    moduleResetCount.fetch_add (1, std::memory_order_relaxed);
}

void ThornwadeEffectsAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();

    for (auto ch = numInputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const auto numChannels = std::min ({ buffer.getNumChannels(), preparedChannels, numInputs });

    if (numChannels <= 0 || ! isPrepared)
        return;

    updateDspFromParameters (readHostTransport(), false);

    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();
    float dryBlock[2][maxSubBlock];
    bool producedNonFinite = false;

    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const auto length = std::min (maxSubBlock, numSamples - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = channels[ch] + start;

            for (int i = 0; i < length; ++i)
            {
                dryBlock[ch][i] = samples[i];

                if (! isFinite (samples[i]))
                    samples[i] = 0.0f;
            }
        }

        for (int i = 0; i < length; ++i)
        {
            const auto gain = outputGainRamp.getNextValue();
            const auto mix = bypassMixRamp.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& sample = channels[ch][start + i];
                auto processed = sample;

                if (! isFinite (processed))
                {
                    processed = 0.0f;
                    producedNonFinite = true;
                }

                const auto dry = dryBlock[ch][i];
                const auto mixed = dry + mix * (gain * processed - dry);
                sample = isFinite (mixed) ? mixed : 0.0f;
            }
        }
    }

    if (producedNonFinite)
        resetAllModules();
}

double ThornwadeEffectsAudioProcessor::getTailLengthSeconds() const
{
    return 12.0;
}

bool ThornwadeEffectsAudioProcessor::acceptsMidi() const
{
    return false;
}

bool ThornwadeEffectsAudioProcessor::producesMidi() const
{
    return false;
}

bool ThornwadeEffectsAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* ThornwadeEffectsAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (ids::masterBypass);
}

juce::AudioProcessorEditor* ThornwadeEffectsAudioProcessor::createEditor()
{
    return new ThornwadeEffectsAudioProcessorEditor (*this);
}

bool ThornwadeEffectsAudioProcessor::hasEditor() const
{
    return true;
}

int ThornwadeEffectsAudioProcessor::getNumPrograms()
{
    return 1;
}

int ThornwadeEffectsAudioProcessor::getCurrentProgram()
{
    return 0;
}

void ThornwadeEffectsAudioProcessor::setCurrentProgram (int)
{
}

const juce::String ThornwadeEffectsAudioProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String ("Default") : juce::String();
}

void ThornwadeEffectsAudioProcessor::changeProgramName (int, const juce::String&)
{
}

void ThornwadeEffectsAudioProcessor::getStateInformation (juce::MemoryBlock&)
{
}

void ThornwadeEffectsAudioProcessor::setStateInformation (const void*, int)
{
}

bool ThornwadeEffectsAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void ThornwadeEffectsAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    lastToggleChanged.store (parameterID == ids::masterBypass ? 2 : 1);
    triggerAsyncUpdate();
}

void ThornwadeEffectsAudioProcessor::handleAsyncUpdate()
{
    auto* modOn = parameters.getParameter (ids::modOn);
    auto* bypass = parameters.getParameter (ids::masterBypass);

    if (modOn == nullptr || bypass == nullptr)
        return;

    const auto on = modOn->getValue() >= 0.5f;
    const auto bypassed = bypass->getValue() >= 0.5f;

    if (on != bypassed)
        return;

    const auto bypassChangedLast = lastToggleChanged.load() == 2;
    auto* toChange = bypassChangedLast ? modOn : bypass;
    const auto newValue = bypassChangedLast ? (bypassed ? 0.0f : 1.0f) : (on ? 0.0f : 1.0f);

    toChange->beginChangeGesture();
    toChange->setValueNotifyingHost (newValue);
    toChange->endChangeGesture();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ThornwadeEffectsAudioProcessor();
}
