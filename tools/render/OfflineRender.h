#pragma once

#include "CommandLine.h"

#include "core/PluginProcessor.h"

#include <functional>

namespace thornwade::render
{
/** The host's transport as the renderer plays it: a fixed tempo, and a position in quarter notes
    that starts at the given one and, while playing, advances with the audio. */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double sampleRate, double tempo, bool playing, double startPpq);

    /** Places the head at the start of the block that begins `samplesRendered` samples into the render. */
    void moveTo (juce::int64 samplesRendered);

    juce::Optional<PositionInfo> getPosition() const override;

private:
    const double sampleRate, tempo, startPpq;
    const bool playing;
    juce::int64 samples = 0;
};

/** Applies, in this order, the factory preset (as the host's program change does), the preset
    file and the parameter values of `settings`, then lets the plug-in's own message-thread work
    (the link that keeps modOn and masterBypass opposite) run. Returns an error text, empty on
    success. */
juce::String applySettings (ThornwadeEffectsAudioProcessor& processor, const RenderSettings& settings);

/** A processor set up the way a host sets it up for an offline render: settings applied, bus
    layout of the file's channel count, a play head, prepared at the file's sample rate (with the
    play head already at the first block's position). Blocks are then processed one after the
    other, the play head advancing with them. */
class OfflineRenderer
{
public:
    /** `error` is set (and nothing prepared) when the settings cannot be applied. */
    OfflineRenderer (const RenderSettings& settings, double sampleRate, int numChannels, juce::String& error);
    ~OfflineRenderer();

    /** Processes up to the block size of samples in place: the buffer's channel count must be the
        renderer's and its length at most the block size. */
    void processBlock (juce::AudioBuffer<float>& block);

    int getBlockSize() const noexcept { return blockSize; }
    ThornwadeEffectsAudioProcessor& getProcessor() noexcept { return processor; }

private:
    ThornwadeEffectsAudioProcessor processor;
    RenderPlayHead playHead;
    juce::MidiBuffer midi;
    const int blockSize;
    juce::int64 samplesRendered = 0;
};

/** Called with the share of the render done so far, 0..1. */
using ProgressCallback = std::function<void (double)>;

/** Called with one line about a setting that is applied but makes no difference. */
using WarningCallback = std::function<void (const juce::String&)>;

/** One line for each parameter of `settings` that the mode the plug-in ends up in (after the
    presets and the settings) does not use, in the settings' order, once per parameter. */
juce::StringArray unusedParameterWarnings (ThornwadeEffectsAudioProcessor& processor, const RenderSettings& settings);

/** The length of an audio file the renderer reads, in seconds; 0 when it cannot read it. */
double audioFileSeconds (const juce::File& file);

/** Renders a WAV (64-bit float included) or AIFF file (mono or stereo) into a 32-bit float WAV file with the same sample
    rate and channel count (stereo for a mono input when the settings ask for it), followed by the
    settings' tail of silence. The output is written to a temporary file beside it and renamed at
    the end, so a failure never leaves a half-written or clobbered output; an output that is the
    input or the preset file, under any name, is refused. A file shorter than its header says is an
    error, not padded with silence. Returns a one-line error text,
    empty on success; `warn` hears of settings that make no difference. */
juce::String renderFile (const juce::File& input, const juce::File& output, const RenderSettings& settings,
                         const ProgressCallback& progress = {}, const WarningCallback& warn = {});

/** Renders audio held in memory in place, in host blocks; `audio` must already hold the tail.
    Returns an error text, empty on success. */
juce::String renderBuffer (juce::AudioBuffer<float>& audio, double sampleRate, const RenderSettings& settings);

/** Writes a buffer as a 32-bit float WAV file through a temporary file. Returns an error text. */
juce::String writeFloatWav (const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace thornwade::render
