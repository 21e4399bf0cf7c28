/*
 * Stores takes in a small binary file and loads them again. A header of magic, version and take
 * count comes first, then for each take its name, channel count, sample count, input samples and
 * output samples. Both directions must keep this order, channel after channel, because nothing in
 * the file marks where a field starts.
 */
#include "AudioReference.h"

namespace AudioReference
{
namespace
{
    constexpr int magic = 0x52415754; // "TWAR" in the file
    constexpr int formatVersion = 1;

    void writeSamples (juce::OutputStream& out, const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                out.writeFloat (buffer.getSample (ch, i));
    }

    void readSamples (juce::InputStream& in, juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, in.readFloat());
    }
} // namespace

bool write (const juce::File& file, const std::vector<ReferenceTake>& takes)
{
    juce::MemoryOutputStream out;
    out.writeInt (magic);
    out.writeInt (formatVersion);
    out.writeInt ((int) takes.size());

    for (const auto& take : takes)
    {
        // The dimensions are stored once, from the input, and the reader sizes both buffers with
        // them.
        jassert (take.input.getNumChannels() == take.output.getNumChannels());
        jassert (take.input.getNumSamples() == take.output.getNumSamples());

        out.writeString (take.name);
        out.writeInt (take.input.getNumChannels());
        out.writeInt (take.input.getNumSamples());
        writeSamples (out, take.input);
        writeSamples (out, take.output);
    }

    return file.getParentDirectory().createDirectory() && file.replaceWithData (out.getData(), out.getDataSize());
}

std::vector<ReferenceTake> read (const juce::File& file)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return {};

    // The stream reads from data without copying it, so data has to outlive it.
    juce::MemoryInputStream in (data, false);

    if (in.readInt() != magic || in.readInt() != formatVersion)
        return {};

    const auto count = in.readInt();
    std::vector<ReferenceTake> takes;

    for (int t = 0; t < count; ++t)
    {
        ReferenceTake take;
        take.name = in.readString();
        const auto channels = in.readInt();
        const auto samples = in.readInt();
        const auto bytesLeft = in.getNumBytesRemaining();

        // Each sample takes 8 bytes, 4 for the input and 4 for the output: a stereo take of 24000
        // needs 384000. The cast comes first so that the product cannot overflow an int. A count
        // that is too high ends here as well, since reads past the end give 0 channels.
        if (channels < 1 || channels > 2 || samples < 1 || (juce::int64) channels * samples * 8 > bytesLeft)
            return {};

        take.input.setSize (channels, samples);
        take.output.setSize (channels, samples);
        readSamples (in, take.input);
        readSamples (in, take.output);

        takes.push_back (std::move (take));
    }

    return takes;
}
} // namespace AudioReference
