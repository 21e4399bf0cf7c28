#include "OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace thornwade::render
{
namespace
{
juce::String fileName (const juce::File& file)
{
    return file.getFullPathName();
}

/** The output side of a render: a 32-bit float WAV writer on a temporary file beside the target,
    which replaces the target only when everything was written. */
class FloatWavOutput
{
public:
    FloatWavOutput (const juce::File& target, double sampleRate, int numChannels)
        : output (target), temporary (target)
    {
        if (target.isDirectory())
        {
            error = "cannot write " + fileName (target) + ": it is a folder";
            return;
        }

        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
        {
            error = "cannot write " + fileName (target) + ": its folder does not exist or is not writable";
            return;
        }

        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write " + fileName (target) + " as a 32-bit float WAV file";
            return;
        }

        stream.release(); // the writer owns it now
    }

    bool write (const juce::AudioBuffer<float>& audio, int numSamples)
    {
        if (error.isEmpty() && ! writer->writeFromAudioSampleBuffer (audio, 0, numSamples))
            error = "cannot write " + fileName (output) + ": the disk may be full";
        return error.isEmpty();
    }

    /** Closes the file and moves it over the target. */
    bool finish()
    {
        if (error.isNotEmpty())
            return false;

        writer.reset();
        if (! temporary.overwriteTargetFileWithTemporary())
            error = "cannot replace " + fileName (output);
        return error.isEmpty();
    }

    juce::String error;

private:
    const juce::File output;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

void letMessageThreadWorkRun (ThornwadeEffectsAudioProcessor& processor)
{
    // One change of the link may set the other parameter, which asks for one more round.
    for (int round = 0; round < 4 && processor.isUpdatePending(); ++round)
        processor.handleUpdateNowIfNeeded();
}
} // namespace

//==============================================================================
RenderPlayHead::RenderPlayHead (double rate, double bpm, bool isPlaying, double ppq)
    : sampleRate (rate), tempo (bpm), startPpq (ppq), playing (isPlaying)
{
}

void RenderPlayHead::moveTo (juce::int64 samplesRendered)
{
    samples = samplesRendered;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    // A stopped transport stays where it was put; a running one moves with the audio.
    const auto elapsed = playing ? samples : 0;
    const auto startSeconds = startPpq * 60.0 / tempo;
    const auto ppq = startPpq + (double) elapsed / sampleRate * tempo / 60.0;

    PositionInfo position;
    position.setBpm (tempo);
    position.setTimeSignature (TimeSignature { 4, 4 });
    position.setPpqPosition (ppq);
    position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    position.setTimeInSeconds (startSeconds + (double) elapsed / sampleRate);
    position.setTimeInSamples ((juce::int64) std::llround (startSeconds * sampleRate) + elapsed);
    position.setIsPlaying (playing);
    return position;
}

//==============================================================================
juce::String applySettings (ThornwadeEffectsAudioProcessor& processor, const RenderSettings& settings)
{
    if (settings.factoryPreset >= 0)
    {
        if (settings.factoryPreset >= processor.getNumPrograms())
            return "unknown preset " + juce::String (settings.factoryPreset);
        processor.setCurrentProgram (settings.factoryPreset);
    }

    if (settings.presetFile != juce::File())
    {
        if (! settings.presetFile.existsAsFile())
            return "cannot read preset file " + fileName (settings.presetFile) + ": no such file";
        if (! processor.getPresetStore().loadPresetFile (settings.presetFile))
            return "cannot load preset file " + fileName (settings.presetFile)
                   + ": not a readable preset of this product or of its sibling products";
    }

    for (const auto& setting : settings.parameters)
    {
        auto* parameter = processor.getParameterTree().getParameter (setting.identifier);
        if (parameter == nullptr)
            return "unknown parameter " + setting.identifier;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
        parameter->endChangeGesture();
    }

    letMessageThreadWorkRun (processor);
    return {};
}

//==============================================================================
OfflineRenderer::OfflineRenderer (const RenderSettings& settings, double sampleRate, int numChannels, juce::String& error)
    : playHead (sampleRate, settings.tempo, settings.playing, settings.startPpq), blockSize (settings.blockSize)
{
    const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);

    if (! processor.setBusesLayout (layout))
    {
        error = "the plug-in does not take " + juce::String (numChannels) + " channels";
        return;
    }

    error = applySettings (processor, settings);
    if (error.isNotEmpty())
        return;

    processor.setNonRealtime (true);
    processor.setPlayHead (&playHead);
    playHead.moveTo (0);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

OfflineRenderer::~OfflineRenderer()
{
    processor.setPlayHead (nullptr);
}

void OfflineRenderer::processBlock (juce::AudioBuffer<float>& block)
{
    jassert (block.getNumSamples() <= blockSize);
    playHead.moveTo (samplesRendered);
    processor.processBlock (block, midi);
    samplesRendered += block.getNumSamples();
}

//==============================================================================
juce::String renderFile (const juce::File& input, const juce::File& output, const RenderSettings& settings,
                         const ProgressCallback& progress)
{
    if (! input.existsAsFile())
        return "cannot read " + fileName (input) + ": no such file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

    if (reader == nullptr)
        return "cannot read " + fileName (input) + ": not a WAV or AIFF file that can be decoded";

    const auto numChannels = (int) reader->numChannels;
    if (numChannels < 1 || numChannels > 2)
        return fileName (input) + " has " + juce::String (numChannels) + " channels; only mono and stereo files can be rendered";

    const auto sampleRate = reader->sampleRate;
    if (! (sampleRate >= 1000.0 && sampleRate <= 768000.0))
        return fileName (input) + " has an unusable sample rate of " + juce::String (sampleRate) + " Hz";

    const auto inputLength = reader->lengthInSamples;
    const auto totalLength = inputLength + (juce::int64) std::llround (settings.tailSeconds * sampleRate);

    juce::String error;
    OfflineRenderer renderer (settings, sampleRate, numChannels, error);
    if (error.isNotEmpty())
        return error;

    FloatWavOutput out (output, sampleRate, numChannels);
    if (out.error.isNotEmpty())
        return out.error;

    juce::AudioBuffer<float> block (numChannels, settings.blockSize);

    for (juce::int64 position = 0; position < totalLength;)
    {
        const auto length = (int) std::min ((juce::int64) settings.blockSize, totalLength - position);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, 0, length);
        view.clear();

        if (position < inputLength)
        {
            const auto fromFile = (int) std::min ((juce::int64) length, inputLength - position);
            if (! reader->read (&view, 0, fromFile, position, true, numChannels > 1))
                return "cannot read " + fileName (input) + ": the file ends early or is damaged";
        }

        renderer.processBlock (view);

        if (! out.write (view, length))
            return out.error;

        position += length;
        if (progress)
            progress ((double) position / (double) totalLength);
    }

    if (! out.finish())
        return out.error;

    return {};
}

juce::String renderBuffer (juce::AudioBuffer<float>& audio, double sampleRate, const RenderSettings& settings)
{
    juce::String error;
    OfflineRenderer renderer (settings, sampleRate, audio.getNumChannels(), error);
    if (error.isNotEmpty())
        return error;

    for (int position = 0; position < audio.getNumSamples(); position += settings.blockSize)
    {
        const auto length = std::min (settings.blockSize, audio.getNumSamples() - position);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), position, length);
        renderer.processBlock (view);
    }

    return {};
}

juce::String writeFloatWav (const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    FloatWavOutput out (output, sampleRate, audio.getNumChannels());
    if (! out.write (audio, audio.getNumSamples()) || ! out.finish())
        return out.error;
    return {};
}
} // namespace thornwade::render
