/*
 * Runs audio through the plug-in's processor block by block, from a file or from a buffer in
 * memory. renderFile checks its arguments, opens the input through a chain of streams that tidies
 * the WAV header and notices missing audio, sets up an OfflineRenderer, and writes each processed
 * block to a temporary file that replaces the target at the end. The renderer applies the settings
 * before it prepares the processor, and sets the play head to the number of samples done before
 * each block. Failures travel as texts, where an empty one means success.
 */
#include "OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

namespace thornwade::render
{
namespace
{
// Gives the full path and not the last part alone, so that messages tell files of the same name
// apart.
juce::String fileName (const juce::File& file)
{
    return file.getFullPathName();
}

/** The output side of a render: a 32-bit float WAV writer on a temporary file beside the target,
    which replaces the target only when everything was written. */
class FloatWavOutput
{
public:
    // A constructor has no result to return, so a failure is left in error and the later calls
    // refuse to work. The order is construct, write as often as needed, then finish.
    FloatWavOutput (const juce::File& target, double sampleRate, int numChannels)
        : output (target), temporary (target)
    {
        // Caught here because the temporary file lies beside the target: it could be written in
        // full, and the failure would show only when it is moved into place.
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

        // The writer takes the stream over only when it is created, so the unique_ptr keeps hold
        // of it until then and frees it on failure.
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write " + fileName (target) + " as a 32-bit float WAV file";
            return;
        }

        stream.release(); // the writer owns it now
    }

    // The first error sticks: once it is set nothing more is written. The test also guards the
    // writer, which is null after a failed construction.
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

        // Destroying the writer completes the file and closes it, which has to happen before the
        // move. Without finish the target keeps its old content and the temporary file is deleted.
        writer.reset();
        if (! temporary.overwriteTargetFileWithTemporary())
            error = "cannot replace " + fileName (output);
        return error.isEmpty();
    }

    juce::String error;

private:
    const juce::File output;
    // Declared before the writer, so it is destroyed after it: the file is closed by the time the
    // temporary file is removed.
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** The file side of the input: hands every read on and remembers a read that came back short,
    which after the header means the file holds less audio than its header announces (the
    decoder would fill the rest with silence). */
class ShortReadWatch : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> stream) : source (std::move (stream)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int numBytes) override
    {
        const auto bytesRead = source->read (destination, numBytes);
        // Once set it stays set, so one check after a whole block covers every read made for it. A
        // request for 4096 bytes that brings 1000 sets it.
        cameShort = cameShort || bytesRead < numBytes;
        return bytesRead;
    }

    // Reading a header may run into the end of the file too, so renderFile clears this before it
    // reads the audio.
    bool cameShort = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

/** 64-bit float WAV files, which the framework's WAV reader does not take: the samples are read
    as doubles and handed on as floats. */
class DoubleWavReader : public juce::AudioFormatReader
{
public:
    /** A reader when the stream holds a 64-bit float WAV file, else nothing (the stream is then
        deleted). */
    static std::unique_ptr<DoubleWavReader> open (std::unique_ptr<juce::InputStream> stream)
    {
        char riff[4] {}, wave[4] {};
        stream->read (riff, 4);
        stream->readInt();
        stream->read (wave, 4);
        if (std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (wave, "WAVE", 4) != 0)
            return {};

        int format = 0, channels = 0, bits = 0;
        double rate = 0;

        // Walks the chunks, each a four-character name, a 32-bit length and the content, until the
        // audio is found. The format has to come before the audio.
        while (! stream->isExhausted())
        {
            char chunk[4] {};
            if (stream->read (chunk, 4) != 4)
                break;

            // The length is unsigned in the file. Going through uint32 keeps a chunk of 2 GiB or
            // more from turning negative.
            const auto length = (juce::int64) (juce::uint32) stream->readInt();
            const auto chunkStart = stream->getPosition();

            if (std::memcmp (chunk, "fmt ", 4) == 0 && length >= 16)
            {
                format = (juce::uint16) stream->readShort();
                channels = stream->readShort();
                rate = stream->readInt();
                stream->skipNextBytes (6); // bytes per second and per frame
                bits = stream->readShort();

                if (format == 0xfffe && length >= 40) // extensible: the format is the sub-format's first two bytes
                {
                    // Passes over the extension's size, the valid bits and the channel mask, which
                    // lie between the common 16 bytes and the sub-format.
                    stream->skipNextBytes (8);
                    format = (juce::uint16) stream->readShort();
                }
            }
            else if (std::memcmp (chunk, "data", 4) == 0)
            {
                // Format 3 is floating point. A data chunk that comes before any format chunk
                // finds format still 0 and is refused here as well.
                if (format != 3 || bits != 64 || channels < 1 || rate <= 0)
                    return {};

                // The reader deletes the stream from here on, hence the release.
                std::unique_ptr<DoubleWavReader> reader (new DoubleWavReader (stream.release()));
                reader->sampleRate = rate;
                reader->numChannels = (unsigned int) channels;
                reader->bitsPerSample = 64;
                reader->usesFloatingPointData = true;
                reader->dataStart = chunkStart;
                // A frame takes 8 bytes per channel, and an incomplete last one is dropped: 1000
                // bytes of stereo make 62 frames, which use 992 bytes.
                reader->lengthInSamples = length / (8 * channels);
                return reader;
            }

            // Chunks start at even offsets, and the padding byte is not part of the length: a
            // chunk of 5 bytes is followed by the next one 6 bytes on.
            stream->setPosition (chunkStart + length + (length & 1));
        }

        return {};
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        // Silences what lies past the end and lowers numSamples to match: of 512 samples asked for
        // 100 before the end, 412 are cleared and 100 are read below.
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        const auto channels = (int) numChannels;
        // Every call seeks for itself, so reads may come in any order. Frame 100 of a stereo file
        // lies 1600 bytes after dataStart.
        input->setPosition (dataStart + startSampleInFile * 8 * channels);
        // Kept as a member so that its memory is reused from one call to the next.
        frame.resize ((size_t) channels);

        for (int i = 0; i < numSamples; ++i)
        {
            // A frame the file does not hold reads as silence.
            for (auto& value : frame)
                value = input->readDouble();

            // The destinations are declared as int but hold floats, as usesFloatingPointData
            // promises. Null channels are skipped, and channels the file does not have are filled
            // with silence.
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destSamples[ch] != nullptr)
                    reinterpret_cast<float*> (destSamples[ch])[startOffsetInDestBuffer + i] = ch < channels ? (float) frame[(size_t) ch] : 0.0f;
        }

        return true;
    }

private:
    explicit DoubleWavReader (juce::InputStream* stream) : juce::AudioFormatReader (stream, "WAV file") {}

    // Where the audio starts, in bytes from the start of the stream this reader was given.
    juce::int64 dataStart = 0;
    std::vector<double> frame;
};

/** A WAV file cut down to what decoding needs: a header made of the file's own format chunk and
    the header of its data chunk, followed by the file's audio. The framework's WAV reader ends
    its search for the audio at the first empty chunk it does not know (writers that align the
    audio leave an empty "JUNK" chunk before it), and would then find no audio or no format at
    all; in this view every other chunk is gone. */
class WavAudioView : public juce::InputStream
{
public:
    /** The view when the stream holds a RIFF/WAVE file with a format and a data chunk; otherwise
        the stream itself, at its start. */
    static std::unique_ptr<juce::InputStream> of (std::unique_ptr<juce::InputStream> stream)
    {
        juce::MemoryBlock format;
        juce::int64 audioStart = -1, audioLength = 0;
        char riff[4] {}, wave[4] {};
        stream->read (riff, 4);
        stream->readInt();
        stream->read (wave, 4);

        // Ends as soon as both chunks are known, in either order. A file that is not RIFF/WAVE, an
        // AIFF file for instance, never enters the loop and is handed back below.
        while (std::memcmp (riff, "RIFF", 4) == 0 && std::memcmp (wave, "WAVE", 4) == 0 && ! stream->isExhausted()
               && (format.isEmpty() || audioStart < 0))
        {
            char chunk[4] {};
            if (stream->read (chunk, 4) != 4)
                break;

            const auto length = (juce::int64) (juce::uint32) stream->readInt();
            const auto chunkStart = stream->getPosition();

            // Only the first format chunk counts. The upper limit keeps a damaged length from
            // asking for a huge block of memory.
            if (std::memcmp (chunk, "fmt ", 4) == 0 && format.isEmpty() && length >= 16 && length <= 1024)
            {
                if (stream->readIntoMemoryBlock (format, (ssize_t) length) != (size_t) length)
                    break;
            }
            else if (std::memcmp (chunk, "data", 4) == 0 && audioStart < 0)
            {
                // Only the place and the announced length are noted; the audio itself stays in the
                // file until it is read.
                audioStart = chunkStart;
                audioLength = length;
            }

            if (! stream->setPosition (chunkStart + length + (length & 1)))
                break;
        }

        if (format.isEmpty() || audioStart < 0)
        {
            // The search has moved the stream, and the next reader expects to start at the first
            // byte.
            stream->setPosition (0);
            return stream;
        }

        const auto formatPad = format.getSize() & 1;
        // 12 bytes of RIFF header, 8 before the format, the format with its padding and 8 before
        // the audio: 44 bytes for a 16-byte format, 68 for one of 40.
        const auto headerSize = 12 + 8 + format.getSize() + formatPad + 8;
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: a 44-byte header with 1000 bytes of
        // audio gives 1036.
        header.writeInt ((int) (juce::uint32) ((juce::int64) headerSize - 8 + audioLength));
        header.write ("WAVE", 4);
        header.write ("fmt ", 4);
        header.writeInt ((int) format.getSize());
        header << format;
        header.writeRepeatedByte (0, formatPad);
        header.write ("data", 4);
        // The length stays as the file announces it, even when the file holds less, so that the
        // missing audio shows as a short read.
        header.writeInt ((int) (juce::uint32) audioLength);
        auto bytes = header.getMemoryBlock();
        jassert (bytes.getSize() == headerSize);

        return std::unique_ptr<juce::InputStream> (new WavAudioView (std::move (stream), std::move (bytes), audioStart, audioLength));
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + audioLength; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Clamps to the view and always succeeds; a position past the end becomes the end, where
        // isExhausted is true.
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    // One read may span both parts: with a 44-byte header, 100 bytes from position 40 are 4 from
    // memory and up to 96 from the file.
    int read (void* destination, int numBytes) override
    {
        auto* bytes = static_cast<char*> (destination);
        const auto headerSize = (juce::int64) header.getSize();
        int done = 0;

        if (position < headerSize && numBytes > 0)
        {
            const auto fromHeader = (int) std::min ((juce::int64) numBytes, headerSize - position);
            std::memcpy (bytes, static_cast<const char*> (header.getData()) + position, (size_t) fromHeader);
            position += fromHeader;
            done = fromHeader;
        }

        // The audio comes from the file itself, so that a file shorter than its data chunk
        // announces still reads short.
        const auto fromAudio = (int) std::min ((juce::int64) (numBytes - done), getTotalLength() - position);
        // Translates the view's position into the file's: with a 44-byte header and audio at byte
        // 200, position 144 is byte 300 of the file.
        if (fromAudio > 0 && file->setPosition (audioStart + position - headerSize))
        {
            const auto bytesRead = file->read (bytes + done, fromAudio);
            // The position moves only by what really arrived, so a failed read adds nothing to the
            // count.
            if (bytesRead > 0)
            {
                position += bytesRead;
                done += bytesRead;
            }
        }

        return done;
    }

private:
    WavAudioView (std::unique_ptr<juce::InputStream> stream, juce::MemoryBlock headerBytes, juce::int64 start, juce::int64 length)
        : file (std::move (stream)), header (std::move (headerBytes)), audioStart (start), audioLength (length)
    {
    }

    std::unique_ptr<juce::InputStream> file;
    const juce::MemoryBlock header;
    const juce::int64 audioStart, audioLength;
    juce::int64 position = 0;
};

/** A reader of a WAV, 64-bit float WAV or AIFF file, and the watch on its reads; no reader when
    the file cannot be opened or decoded. */
std::pair<std::unique_ptr<juce::AudioFormatReader>, ShortReadWatch*> openAudioFile (const juce::File& input)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The framework's readers come first, then the 64-bit one. The file is opened anew for each
    // try, because a failed try has used up its stream.
    for (const auto doubles : { false, true })
    {
        auto file = input.createInputStream();
        if (file == nullptr)
            break;

        auto watched = std::make_unique<ShortReadWatch> (std::move (file));
        // Taken before ownership moves down the chain. The reader ends up owning the watch through
        // its stream, so the pointer is good only while the reader lives.
        auto* watch = watched.get();
        auto stream = WavAudioView::of (std::move (watched));
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (doubles)
            reader = DoubleWavReader::open (std::move (stream));
        else
            reader.reset (formats.createReaderFor (std::move (stream)));

        if (reader != nullptr)
            return { std::move (reader), watch };
    }

    return {};
}

// Called once at the end of applySettings, when preset and parameters are all in place, so that it
// works on their final values.
void letMessageThreadWorkRun (ThornwadeEffectsAudioProcessor& processor)
{
    processor.applyToggleLinkNow();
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
    // A quarter note lasts 60 / tempo seconds: at 120 beats per minute position 8 is 4 seconds in.
    const auto startSeconds = startPpq * 60.0 / tempo;
    // Continuing that example, 48000 samples at 48 kHz are one second or two quarter notes, which
    // brings position 8 to 10.
    const auto ppq = startPpq + (double) elapsed / sampleRate * tempo / 60.0;

    PositionInfo position;
    position.setBpm (tempo);
    position.setTimeSignature (TimeSignature { 4, 4 });
    position.setPpqPosition (ppq);
    // A 4/4 bar has four quarter notes, so position 10 lies in the bar that starts at 8. Rounding
    // down also suits negative positions: -1 belongs to the bar at -4.
    position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    position.setTimeInSeconds (startSeconds + (double) elapsed / sampleRate);
    // Only the start is rounded; the elapsed samples are added whole, so the position grows by
    // exactly the block length.
    position.setTimeInSamples ((juce::int64) std::llround (startSeconds * sampleRate) + elapsed);
    position.setIsPlaying (playing);
    return position;
}

//==============================================================================
juce::String applySettings (ThornwadeEffectsAudioProcessor& processor, const RenderSettings& settings)
{
    // The order sets the priority: the preset file is loaded over the factory preset, and single
    // parameters change what either has left.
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
        // The host-side value runs from 0 to 1, so the real value is converted first: 25 in a
        // linear range of 0 to 100 becomes 0.25.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
        parameter->endChangeGesture();
    }

    letMessageThreadWorkRun (processor);
    return {};
}

juce::StringArray unusedParameterWarnings (ThornwadeEffectsAudioProcessor& processor, const RenderSettings& settings)
{
    // Read from the processor and not from the settings, so a mode that came from a preset counts
    // too. That is why applySettings has to run first.
    const auto* mode = processor.getParameterTree().getRawParameterValue (thornwade::params::id::modMode);
    juce::StringArray warned, warnings;

    for (const auto& setting : settings.parameters)
    {
        // A parameter set several times is looked at once, so its warning is not repeated.
        if (warned.contains (setting.identifier))
            continue;

        warned.add (setting.identifier);
        if (const auto warning = thornwade::tools::unusedParameterWarning (setting.identifier, (int) std::lround (mode->load()));
            warning.isNotEmpty())
            warnings.add (warning);
    }

    return warnings;
}

//==============================================================================
OfflineRenderer::OfflineRenderer (const RenderSettings& settings, double sampleRate, int numChannels, juce::String& error)
    : playHead (sampleRate, settings.tempo, settings.playing, settings.startPpq), blockSize (settings.blockSize)
{
    // Anything but one channel becomes stereo here; renderFile has already turned away files with
    // more than two.
    const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);

    if (! processor.setBusesLayout (layout))
    {
        error = "the plug-in does not take " + juce::String (numChannels) + " channels";
        return;
    }

    // Applied before prepareToPlay, so the processor is prepared with its final values. After an
    // error the object exists but is not prepared, and processBlock must not be called.
    error = applySettings (processor, settings);
    if (error.isNotEmpty())
        return;

    processor.setNonRealtime (true);
    // Attached and set to the start before the preparation, so that a position asked for during it
    // is already the right one.
    processor.setPlayHead (&playHead);
    playHead.moveTo (0);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

OfflineRenderer::~OfflineRenderer()
{
    // The processor holds a plain pointer to the play head, which is cleared before the members
    // are destroyed.
    processor.setPlayHead (nullptr);
}

// Works in place and takes at most blockSize samples. The play head is moved first, so the
// processor sees the position of the block's first sample: 1024 for the third block of 512.
void OfflineRenderer::processBlock (juce::AudioBuffer<float>& block)
{
    jassert (block.getNumSamples() <= blockSize);
    playHead.moveTo (samplesRendered);
    processor.processBlock (block, midi);
    samplesRendered += block.getNumSamples();
}

//==============================================================================
double audioFileSeconds (const juce::File& file)
{
    const auto reader = openAudioFile (file).first;
    // Zero stands for a file that cannot be opened as well as for one without audio.
    return reader != nullptr && reader->sampleRate > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
}

juce::String renderFile (const juce::File& input, const juce::File& output, const RenderSettings& settings,
                         const ProgressCallback& progress, const WarningCallback& warn)
{
    if (input.isDirectory())
        return "cannot read " + fileName (input) + ": it is a folder, not a file";

    if (! input.existsAsFile())
        return "cannot read " + fileName (input) + ": no such file";

    // Checked before anything is opened for writing. A preset file that was not given is an empty
    // File and is passed over.
    for (const auto& source : { input, settings.presetFile })
        if (source != juce::File() && thornwade::tools::isSameFile (output, source))
            return "will not write over " + fileName (output) + ": it is the input file " + fileName (source);

    // The output is always a WAV file: another ending would hide what the file holds (an existing
    // folder in its place is named as such further on).
    if (! output.isDirectory() && ! output.hasFileExtension ("wav"))
        return "the output is written as a WAV file: give it a name that ends in .wav, not " + fileName (output);

    auto [reader, watch] = openAudioFile (input);
    if (reader == nullptr)
        return "cannot read " + fileName (input) + ": not a WAV or AIFF file that can be decoded";

    const auto numChannels = (int) reader->numChannels;
    if (numChannels < 1 || numChannels > 2)
        return fileName (input) + " has " + juce::String (numChannels) + " channels; only mono and stereo files can be rendered";


    const auto sampleRate = reader->sampleRate;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (! (sampleRate >= 1000.0 && sampleRate <= 768000.0))
        return fileName (input) + " has an unusable sample rate of " + juce::String (sampleRate) + " Hz";

    const auto inputLength = reader->lengthInSamples;
    // The tail is counted in whole samples: 2.5 seconds at 44100 Hz add 110250.
    const auto totalLength = inputLength + (juce::int64) std::llround (settings.tailSeconds * sampleRate);

    const auto outputChannels = settings.stereo ? 2 : numChannels;
    juce::String error;
    // Created before the output, so that unusable settings end the render without a file being
    // started.
    OfflineRenderer renderer (settings, sampleRate, outputChannels, error);
    if (error.isNotEmpty())
        return error;

    if (warn)
        for (const auto& warning : unusedParameterWarnings (renderer.getProcessor(), settings))
            warn (warning);

    FloatWavOutput out (output, sampleRate, outputChannels);
    if (out.error.isNotEmpty())
        return out.error;

    juce::AudioBuffer<float> block (outputChannels, settings.blockSize);
    // Short reads up to here belong to the search through the headers and say nothing about the
    // audio.
    watch->cameShort = false;

    // Blocks are full except perhaps the last: 1000 samples at a block size of 512 run as 512 and
    // 488.
    for (juce::int64 position = 0; position < totalLength;)
    {
        const auto length = (int) std::min ((juce::int64) settings.blockSize, totalLength - position);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), outputChannels, 0, length);
        // The view shares the block's memory, which still holds the previous output. Clearing it
        // also supplies the silence after the end of the input and for the tail.
        view.clear();

        if (position < inputLength)
        {
            const auto fromFile = (int) std::min ((juce::int64) length, inputLength - position);
            juce::AudioBuffer<float> fileChannels (view.getArrayOfWritePointers(), numChannels, 0, fromFile);
            if (! reader->read (&fileChannels, 0, fromFile, position, true, numChannels > 1))
                return "cannot read " + fileName (input) + ": the file ends early or is damaged";
            // The decoder can report success and fill the gap with silence, so its result alone
            // does not show a file that was cut short.
            if (watch->cameShort)
                return "cannot read " + fileName (input) + ": the file ends before the " + juce::String (inputLength)
                       + " samples its header announces (it was cut short)";
            // Runs only for a mono input rendered as stereo, and copies the left channel to the
            // right before processing.
            for (int ch = numChannels; ch < outputChannels; ++ch)
                view.copyFrom (ch, 0, view, 0, 0, fromFile);
        }

        renderer.processBlock (view);

        if (! out.write (view, length))
            return out.error;

        position += length;
        if (progress)
            progress ((double) position / (double) totalLength);
    }

    // Also reached when there is nothing to render, which leaves a WAV file without audio. Every
    // earlier return leaves the target as it was.
    if (! out.finish())
        return out.error;

    return {};
}

// Replaces the audio with the processed signal at the same length. The tail and stereo settings
// are not used here, so a caller who wants the effect to ring out has to leave silence at the end.
juce::String renderBuffer (juce::AudioBuffer<float>& audio, double sampleRate, const RenderSettings& settings)
{
    juce::String error;
    OfflineRenderer renderer (settings, sampleRate, audio.getNumChannels(), error);
    if (error.isNotEmpty())
        return error;

    for (int position = 0; position < audio.getNumSamples(); position += settings.blockSize)
    {
        const auto length = std::min (settings.blockSize, audio.getNumSamples() - position);
        // Points into the caller's buffer at the current position, so the result needs no copying
        // back.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), position, length);
        renderer.processBlock (view);
    }

    return {};
}

juce::String writeFloatWav (const juce::File& output, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    FloatWavOutput out (output, sampleRate, audio.getNumChannels());
    // A failed construction makes write return false, so this one test covers opening, writing and
    // replacing.
    if (! out.write (audio, audio.getNumSamples()) || ! out.finish())
        return out.error;
    return {};
}
} // namespace thornwade::render
