/*
 * Runs a stereo or mono modulation effect as a JUCE plugin. Each host buffer first has the DSP
 * settings updated from the parameters and transport, then goes in pieces of at most maxSubBlock
 * samples through the modulation chain and the tremolo, and last through the output gain and
 * bypass ramps; when nothing is sounding or moving, a shorter path replaces the piecewise work.
 * prepareToPlay() must run before any of this, or the input channels are left untouched. Apart
 * from the audio, a timer keeps the modulation switch and the bypass opposite: listeners only
 * raise atomic flags, and the tick does the host-visible edit. Programs are served by the preset
 * store, and saved state by the state functions, which work on that store and the parameter tree.
 */
#include "core/PluginProcessor.h"

#include "core/Parameters.h"
#include "core/PluginState.h"
#include "presets/FactoryPresets.h"
#include "presets/ProductFamily.h"
#include "editor/PluginEditor.h"

#include <cmath>

namespace ids = thornwade::params::id;

namespace
{
// Also the retry interval of the link: a tick that finds the host edit lock taken leaves the
// request pending for the next one.
constexpr int toggleLinkIntervalMs = 20;

inline bool isFinite (float x) noexcept
{
    return std::isfinite (x);
}

/** One output sample: the processed sample at the output gain, mixed with the input by the bypass
    mix, and 0 where that is not finite. A settled bypass (mix 0) hands the input back bit for bit:
    the mix would turn a negative zero into a positive one. Both are worked out and one is chosen,
    so that the loops that use this compile to vector code (see CMakeLists.txt). */
inline float outputSample (float dry, float processed, float gain, float mix) noexcept
{
    // The gain touches only the processed side, so a bypassed signal keeps its input level. With
    // dry 0.2, processed 0.8, gain 0.5 and mix 0.25 the result is 0.2 + 0.25 * (0.4 - 0.2) = 0.25.
    const auto blended = dry + mix * (gain * processed - dry);
    const auto mixed = mix == 0.0f ? dry : blended;
    return isFinite (mixed) ? mixed : 0.0f;
}
} // namespace

ThornwadeEffectsAudioProcessor::ThornwadeEffectsAudioProcessor()
    : ThornwadeEffectsAudioProcessor (thornwade::presets::createFactoryPresets())
{
}

// The preset store works on the parameter tree, so parameters has to be declared before
// presetStore in the class: members are built in declaration order, whatever the order written
// here.
ThornwadeEffectsAudioProcessor::ThornwadeEffectsAudioProcessor (std::vector<thornwade::presets::FactoryPreset> factoryPresets)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      presetStore (parameters, thornwade::state::migrateState, thornwade::presets::productName,
                   thornwade::presets::presetSharingProducts(), std::move (factoryPresets))
{
    resolveRawValues();

    // Done before onProgramChanged is set, so that naming the initial preset cannot send the host
    // a program change from inside the constructor.
    if (presetStore.getNumFactoryPresets() > 0)
        presetStore.markCurrent (presetStore.getFactoryPresetName (0), 0, {});

    presetStore.onProgramChanged = [this] { updateHostDisplay (ChangeDetails().withProgramChanged (true)); };

    // Looked up before the listeners and the timer start, because the tick uses these pointers.
    modOnParameter = parameters.getParameter (ids::modOn);
    bypassParameter = parameters.getParameter (ids::masterBypass);

    parameters.addParameterListener (ids::modOn, this);
    parameters.addParameterListener (ids::masterBypass, this);

    // Often enough that the other switch follows at once to the eye; the tick reads one flag.
    startTimer (toggleLinkIntervalMs);
}

ThornwadeEffectsAudioProcessor::~ThornwadeEffectsAudioProcessor()
{
    // Listeners and timer are detached while the members their callbacks use still exist.
    parameters.removeParameterListener (ids::modOn, this);
    parameters.removeParameterListener (ids::masterBypass, this);
    stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout ThornwadeEffectsAudioProcessor::createParameterLayout()
{
    return thornwade::params::createLayout();
}

// Gives a pointer that can be read without a null check. A missing identifier gets its own heap
// atomic, owned by fallbackRawValues, whose address stays put when the map grows. Call it once per
// identifier: a second call for a missing one replaces the atomic and leaves the earlier pointer
// dangling.
std::atomic<float>* ThornwadeEffectsAudioProcessor::rawValueOrFallback (const juce::String& identifier, float fallback)
{
    if (auto* value = parameters.getRawParameterValue (identifier))
        return value;

    auto& slot = fallbackRawValues[identifier];
    slot = std::make_unique<std::atomic<float>> (fallback);
    return slot.get();
}

// Fills rawValues in table order, so a ParameterIndex is also the index of its value here and
// later reads need no lookup by name.
void ThornwadeEffectsAudioProcessor::resolveRawValues()
{
    const auto& table = thornwade::params::parameterTable();

    for (size_t i = 0; i < table.size(); ++i)
        rawValues[i] = rawValueOrFallback (table[i].identifier, table[i].defaultValue);
}

const juce::String ThornwadeEffectsAudioProcessor::getName() const
{
    return "Thornwade Modulation";
}

void ThornwadeEffectsAudioProcessor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;
    // The limit gives 1 even with no inputs; processBlock() also takes the minimum with the real
    // input count, so that case still ends as zero channels.
    preparedChannels = juce::jlimit (1, 2, getTotalNumInputChannels());

    tremolo.prepare (sampleRate);
    chain.prepare (sampleRate);

    // Ramp lengths are in samples and so depend on the rate: at 48000 Hz, 20 ms is 960 samples.
    const auto twentyMs = (int) std::floor (sampleRate * 0.02);
    const auto thirtyMs = (int) std::floor (sampleRate * 0.03);
    tremoloSlotGain.reset (twentyMs);
    bypassMixRamp.reset (twentyMs);
    outputGainRamp.reset (thirtyMs);

    updateDspFromParameters (readHostTransport(), true);

    if (getLatencySamples() != 0)
        setLatencySamples (0);

    // Set last, because processBlock() takes it as the sign that the modules and ramps are ready.
    isPrepared = true;
}

void ThornwadeEffectsAudioProcessor::releaseResources()
{
}

TransportInfo ThornwadeEffectsAudioProcessor::readHostTransport() const
{
    TransportInfo transport;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            // A tempo or position that is not a number counts as none given.
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                transport.bpm = *bpm;

            // The playing flag is taken over only together with a usable position; otherwise both
            // keep the defaults of TransportInfo.
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
            {
                transport.ppqPosition = *ppq;
                transport.isPlaying = position->getIsPlaying();
            }
        }
    }

    return transport;
}

// Clears the tremolo and the chain's modules. The counter orders no other data between threads, so
// a relaxed increment is enough.
void ThornwadeEffectsAudioProcessor::resetAllModules()
{
    tremolo.reset();
    chain.resetModules();
    moduleResetCount.fetch_add (1, std::memory_order_relaxed);
}

void ThornwadeEffectsAudioProcessor::runModulationChain (float* const* channels, int numChannels, int numSamples)
{
    chain.process (channels, numChannels, numSamples);
}

void ThornwadeEffectsAudioProcessor::runTremoloStage (float* const* channels, int numChannels, int numSamples)
{
    // The slot gain moves once per sub-block: the tremolo receives its values at both ends, and
    // the ramp is skipped by exactly the samples covered so that the next piece starts where this
    // one ended.
    const auto gainStart = tremoloSlotGain.getCurrentValue();
    tremoloSlotGain.skip (numSamples);
    const auto gainEnd = tremoloSlotGain.getCurrentValue();

    const auto width = chain.getWidthTarget();

    // Up to 1.001 the spread would be at most 0.0005, so the copies are not worth making; mono has
    // no side signal to widen.
    if (width <= 1.001 || numChannels != 2)
    {
        tremolo.process (channels, numChannels, numSamples, gainStart, gainEnd);
        return;
    }

    // Above 100 % the width stage widens only what the tremolo added to the signal.
    float before[2][maxSubBlock];
    std::copy (channels[0], channels[0] + numSamples, before[0]);
    std::copy (channels[1], channels[1] + numSamples, before[1]);

    tremolo.process (channels, numChannels, numSamples, gainStart, gainEnd);

    // Scales the left-right difference of the tremolo's change by width and keeps its sum. At
    // width 1.5 the spread is 0.25: changes of +0.2 and -0.2 differ by 0.4, d is 0.1, and they
    // become +0.3 and -0.3, a difference of 0.6.
    const auto spread = (float) (0.5 * (width - 1.0));

    for (int i = 0; i < numSamples; ++i)
    {
        const auto d = ((channels[0][i] - before[0][i]) - (channels[1][i] - before[1][i])) * spread;
        channels[0][i] += d;
        channels[1][i] -= d;
    }
}

void ThornwadeEffectsAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();

    // Output channels without an input may hold leftover data, so they are cleared before any
    // early return.
    for (auto ch = numInputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const auto numChannels = std::min ({ buffer.getNumChannels(), preparedChannels, numInputs });

    if (numChannels <= 0 || ! isPrepared)
        return;

    // Comes before the quiet test so that the test judges this buffer's settings, not the last
    // one's.
    updateDspFromParameters (readHostTransport(), false);

    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    if (isQuiet())
    {
        passThroughQuietly (channels, numChannels, numSamples);
        return;
    }

    // Fixed arrays on the stack avoid allocating on the audio thread; the loop below cuts any host
    // buffer size to fit them.
    float dryBlock[2][maxSubBlock];
    float gainAt[maxSubBlock], mixAt[maxSubBlock];
    int producedNonFinite = 0;

    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const auto length = std::min (maxSubBlock, numSamples - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = channels[ch] + start;

            for (int i = 0; i < length; ++i)
            {
                const auto x = samples[i];
                // The dry copy keeps the raw sample while the modules get 0 for a non-finite one,
                // which would otherwise linger in their feedback and filter memory. outputSample()
                // then turns such a dry sample into 0 at any mix.
                dryBlock[ch][i] = x;
                samples[i] = isFinite (x) ? x : 0.0f;
            }
        }

        float* subBlock[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        runModulationChain (subBlock, numChannels, length);
        runTremoloStage (subBlock, numChannels, length);

        // The ramp values are worked out once per sub-block and stored, so both channels get the
        // same gain and mix at the same sample. Calling getNextValue() inside the channel loop
        // would advance the ramps twice for stereo.
        for (auto [ramp, valueAt] : { std::pair (&outputGainRamp, gainAt), std::pair (&bypassMixRamp, mixAt) })
        {
            if (ramp->isSmoothing())
                for (int i = 0; i < length; ++i)
                    valueAt[i] = ramp->getNextValue();
            else
                std::fill_n (valueAt, length, ramp->getTargetValue());
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = channels[ch] + start;

            for (int i = 0; i < length; ++i)
            {
                const auto finite = isFinite (samples[i]);
                // The modules were fed finite samples only, so a hit here means they produced the
                // bad value themselves. It is gathered without a branch and acted on once, after
                // the whole buffer.
                producedNonFinite |= finite ? 0 : 1;
                const auto processed = finite ? samples[i] : 0.0f;
                samples[i] = outputSample (dryBlock[ch][i], processed, gainAt[i], mixAt[i]);
            }
        }
    }

    // Bad values may remain in the modules' memory and return in every later buffer, so their
    // state is cleared.
    if (producedNonFinite != 0)
        resetAllModules();
}

// The ramps must be settled as well as the sound silent, because passThroughQuietly() applies a
// single gain and mix to the whole buffer and does not advance the ramps.
bool ThornwadeEffectsAudioProcessor::isQuiet() const noexcept
{
    return chain.isSilent() && tremoloSlotGain.getCurrentValue() <= 0.0f && ! tremoloSlotGain.isSmoothing()
        && ! outputGainRamp.isSmoothing() && ! bypassMixRamp.isSmoothing();
}

void ThornwadeEffectsAudioProcessor::passThroughQuietly (float* const* channels, int numChannels, int numSamples)
{
    // What the full path would do with a silent chain and tremolo, which hand every finite sample
    // on unchanged: the controls move on, and the output gain and bypass mix apply as usual.
    chain.skipSilence (numSamples);
    tremolo.process (channels, numChannels, numSamples, 0.0f, 0.0f);

    const auto gain = outputGainRamp.getCurrentValue();
    const auto mix = bypassMixRamp.getCurrentValue();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch];

        if (mix == 0.0f)
        {
            // The input comes back as it is; only a non-finite sample, rare as it is, needs writing.
            auto nonFinite = 0;
            for (int i = 0; i < numSamples; ++i)
                nonFinite |= isFinite (samples[i]) ? 0 : 1;

            if (nonFinite != 0)
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = isFinite (samples[i]) ? samples[i] : 0.0f;
        }
        else
        {
            // The sample serves as both dry and processed: 0.8 at gain 0.5 and mix 1 gives 0.4, at
            // mix 0.5 gives 0.6.
            for (int i = 0; i < numSamples; ++i)
                samples[i] = outputSample (samples[i], samples[i], gain, mix);
        }
    }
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
    // The VST3 wrapper asks on every block: resolved once, never looked up by name there.
    return bypassParameter;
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
    // Hosts expect at least one program, even when the factory list is empty.
    return std::max (1, presetStore.getNumFactoryPresets());
}

int ThornwadeEffectsAudioProcessor::getCurrentProgram()
{
    // Holding the lock across both reads keeps the index and the modified flag from describing
    // different presets.
    const juce::ScopedLock lock (presetStore.getLock());
    const auto index = presetStore.getCurrentIndex();
    return index >= 0 && ! presetStore.isModified() ? index : 0;
}

void ThornwadeEffectsAudioProcessor::setCurrentProgram (int index)
{
    // A host that repeats the reported program does not overwrite the current settings. An edited
    // preset 3 is reported as 0, so choosing 3 again does load it.
    if (index != getCurrentProgram())
        presetStore.loadFactoryPreset (index);
}

const juce::String ThornwadeEffectsAudioProcessor::getProgramName (int index)
{
    return presetStore.getFactoryPresetName (index);
}

void ThornwadeEffectsAudioProcessor::changeProgramName (int, const juce::String&)
{
}

void ThornwadeEffectsAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    thornwade::state::writeState (parameters, presetStore, destData);
}

void ThornwadeEffectsAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    thornwade::state::readState (parameters, presetStore, data, sizeInBytes);
}

bool ThornwadeEffectsAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();

    // Only mono to mono and stereo to stereo pass; mono to stereo is refused.
    if (input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void ThornwadeEffectsAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // This can run on whichever thread changed the parameter, so it only stores flags. The source
    // (2 for bypass, 1 for the modulation switch) is written before the pending flag, so a tick
    // that sees the request also sees its source.
    lastToggleChanged.store (parameterID == ids::masterBypass ? 2 : 1);
    toggleLinkPending.store (true);
}

void ThornwadeEffectsAudioProcessor::timerCallback()
{
    if (toggleLinkPending.load())
        applyToggleLinkNow();
}

std::recursive_mutex& ThornwadeEffectsAudioProcessor::hostEditLock()
{
    // A function-local static, so every processor instance in the process shares this one lock.
    // Being recursive, it lets a thread that already holds it enter again.
    static std::recursive_mutex lock;
    return lock;
}

bool ThornwadeEffectsAudioProcessor::applyToggleLinkNow()
{
    // Tries rather than waits, so the calling thread is never held up by a host call in progress.
    // False means nothing was done and the request is still pending.
    const std::unique_lock<std::recursive_mutex> hostCall (hostEditLock(), std::try_to_lock);

    if (! hostCall.owns_lock())
        return false;

    // Cleared before the values are read: a change arriving from here on raises it again and gets
    // its own tick, whereas clearing it afterwards could lose that change.
    toggleLinkPending.store (false);

    auto* modOn = modOnParameter;
    auto* bypass = bypassParameter;

    if (modOn == nullptr || bypass == nullptr)
        return true;

    const auto on = modOn->getValue() >= 0.5f;
    const auto bypassed = bypass->getValue() >= 0.5f;

    // Opposite values are the goal. This also ends the echo, since the edit below triggers
    // parameterChanged() again and the next tick stops here.
    if (on != bypassed)
        return true;

    // The switch touched last wins and the other one follows. Turning bypass on while modulation
    // is on makes both 1, so modulation goes to 0; turning modulation off while bypass is off
    // makes both 0, so bypass goes to 1.
    const auto bypassChangedLast = lastToggleChanged.load() == 2;
    auto* toChange = bypassChangedLast ? modOn : bypass;
    const auto newValue = bypassChangedLast ? (bypassed ? 0.0f : 1.0f) : (on ? 0.0f : 1.0f);

    // The gesture brackets let the host record the change as one complete edit.
    toChange->beginChangeGesture();
    toChange->setValueNotifyingHost (newValue);
    toChange->endChangeGesture();
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ThornwadeEffectsAudioProcessor();
}
