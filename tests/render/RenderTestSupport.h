#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace rendertest
{
/** A folder that exists for the life of the object. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder = juce::File::createTempFile ("thornwade-render-test");
};

/** Tones plus a little noise, different on every channel. */
inline juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, double sampleRate, float level = 0.4f)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    juce::Random random (7);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (ch, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (330.0 + 110.0 * ch) * i / sampleRate)
                                        + 0.05f * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

/** Writes audio with JUCE's WAV or AIFF writer at the given bit depth. */
inline void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                            bool aiff = false)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);

    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct AudioFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0;
    unsigned int bitsPerSample = 0;
    bool floatingPoint = false;
};

inline AudioFile readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    AudioFile result;
    if (reader == nullptr)
        return result;

    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    return result;
}

/** A stereo 64-bit float WAV file, header written out by hand (format 3, 64 bits per sample).
    Returns its samples as floats. */
inline juce::AudioBuffer<float> writeDoubleWav (const juce::File& file, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> samples (2, numSamples);
    juce::MemoryOutputStream data;
    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto value = 0.25 * std::sin ((0.05 + 0.02 * ch) * i);
            data.writeDouble (value);
            samples.setSample (ch, i, (float) value);
        }
    }

    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt (36 + (int) data.getDataSize());
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (3);   // IEEE float
    wav.writeShort (2);   // channels
    wav.writeInt ((int) sampleRate);
    wav.writeInt ((int) sampleRate * 16);
    wav.writeShort (16);  // bytes per frame
    wav.writeShort (64);  // bits per sample
    wav.write ("data", 4);
    wav.writeInt ((int) data.getDataSize());
    wav << data.getMemoryBlock();
    file.replaceWithData (wav.getData(), wav.getDataSize());
    return samples;
}

/** Cuts bytes off the end of a file, leaving its header as it was: the header then announces
    more audio than the file holds. */
inline void cutShort (const juce::File& file, int bytes)
{
    juce::MemoryBlock contents;
    file.loadFileAsData (contents);
    file.replaceWithData (contents.getData(), contents.getSize() - (size_t) bytes);
}

/** Whether two buffers hold the same samples, bit for bit. */
inline ::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    if (expected.getNumChannels() != actual.getNumChannels() || expected.getNumSamples() != actual.getNumSamples())
        return ::testing::AssertionFailure() << "shape " << actual.getNumChannels() << " x " << actual.getNumSamples() << ", expected "
                                             << expected.getNumChannels() << " x " << expected.getNumSamples();

    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (expected.getSample (ch, i) != actual.getSample (ch, i))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": " << actual.getSample (ch, i)
                                                     << ", expected " << expected.getSample (ch, i);

    return ::testing::AssertionSuccess();
}
} // namespace rendertest
