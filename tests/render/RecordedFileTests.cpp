// The renderer's reader against audio files laid out as recorders and editors write them. Every
// file here is put together byte by byte from the published container layouts (RIFF/WAVE, AIFF,
// AIFF-C), with sample values the test chooses, so that the expected samples owe nothing to any
// reader or writer of the framework or of the renderer.

#include "OfflineRender.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace thornwade::render;
using rendertest::TemporaryFolder;

//==============================================================================
/** The bytes of a file in the making, each number in the byte order its field asks for. */
struct Bytes
{
    std::string data;

    void text (const std::string& characters) { data += characters; }
    void byte (uint64_t value) { data += static_cast<char> (static_cast<unsigned char> (value & 0xff)); }
    void zeros (size_t count) { data.append (count, '\0'); }

    void little (uint64_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            byte (value >> (8 * i));
    }

    void big (uint64_t value, int numBytes)
    {
        for (int i = numBytes; --i >= 0;)
            byte (value >> (8 * i));
    }

    void putLittle32 (size_t at, uint64_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            data[at + i] = static_cast<char> (static_cast<unsigned char> ((value >> (8 * i)) & 0xff));
    }

    void putBig32 (size_t at, uint64_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            data[at + i] = static_cast<char> (static_cast<unsigned char> ((value >> (8 * (3 - i))) & 0xff));
    }

    size_t size() const { return data.size(); }
};

std::string littleBytes (uint64_t value, int numBytes)
{
    Bytes b;
    b.little (value, numBytes);
    return b.data;
}

std::string bigBytes (uint64_t value, int numBytes)
{
    Bytes b;
    b.big (value, numBytes);
    return b.data;
}

/** A chunk other than the format and the audio: its four-character identifier and its body. A
    body of odd length is followed by a pad byte in the file, as both containers require. */
struct Chunk
{
    std::string id;
    std::string body;
};

//==============================================================================
// Chunks that recorders and editors put around the audio, with plausible contents.

/** Space kept free, as recorders reserve it for a later 64-bit header. */
Chunk junk (size_t length) { return { "JUNK", std::string (length, '\0') }; }

/** The broadcast-wave description: 602 bytes of fixed fields and a coding history of 47
    characters, 649 bytes in all, an odd chunk. */
Chunk broadcastExtension()
{
    Bytes b;
    b.text (std::string ("Field take, left pair").append (256 - 21, '\0')); // description
    b.text (std::string ("Recorder").append (32 - 8, '\0'));                // originator
    b.text (std::string ("REF0042").append (32 - 7, '\0'));                 // originator reference
    b.text ("2023-05-17");                                                  // origination date
    b.text ("14:03:59");                                                    // origination time
    b.little (48000ull * 3600, 8);                                          // time reference
    b.little (1, 2);                                                        // version
    b.zeros (64 + 10 + 180);                                                // UMID, loudness, reserved
    b.text ("A=PCM,F=48000,W=24,M=stereo,T=field recorder\r\n");
    return { "bext", b.data };
}

/** The number of sample frames, as non-PCM writers add it. */
Chunk fact (int frames) { return { "fact", littleBytes (static_cast<uint64_t> (frames), 4) }; }

/** A title and the software's name; the name's sub-chunk of odd length ends the list without
    its pad byte, so the list itself has an odd length. */
Chunk infoList()
{
    Bytes b;
    b.text ("INFO");
    b.text ("INAM");
    b.little (7, 4);
    b.text (std::string ("Take 3", 7));
    b.byte (0); // pad of the odd sub-chunk
    b.text ("ISFT");
    b.little (9, 4);
    b.text (std::string ("Recorder", 9));
    return { "LIST", b.data };
}

/** One cue point at frame 10 and its label. */
std::vector<Chunk> cueAndLabel()
{
    Bytes cue;
    cue.little (1, 4);  // number of cue points
    cue.little (1, 4);  // identifier
    cue.little (10, 4); // position
    cue.text ("data");
    cue.little (0, 4);  // chunk start
    cue.little (0, 4);  // block start
    cue.little (10, 4); // sample offset

    Bytes label;
    label.text ("adtl");
    label.text ("labl");
    label.little (11, 4);
    label.little (1, 4);
    label.text (std::string ("Chorus", 7));
    label.byte (0); // pad of the odd sub-chunk

    return { { "cue ", cue.data }, { "LIST", label.data } };
}

/** A Pascal string padded to an even length, as AIFF stores names. */
std::string pascalString (const std::string& characters)
{
    auto s = std::string (1, static_cast<char> (characters.size())) + characters;
    if (s.size() % 2 != 0)
        s += '\0';
    return s;
}

/** An annotation of odd length. */
Chunk annotation() { return { "ANNO", "Recorded on the porch" }; }

/** A name of odd length. */
Chunk name() { return { "NAME", "Porch take" + std::string ("!") }; }

/** One marker at frame 12. */
Chunk markers()
{
    Bytes b;
    b.big (1, 2);  // number of markers
    b.big (1, 2);  // identifier
    b.big (12, 4); // position
    b.text (pascalString ("Verse"));
    return { "MARK", b.data };
}

/** One comment of odd length, padded inside the chunk. */
Chunk comments()
{
    const std::string comment = "Second verse, louder";
    Bytes b;
    b.big (1, 2);          // number of comments
    b.big (3'600'000, 4);  // time stamp
    b.big (1, 2);          // marker
    b.big (comment.size(), 2);
    b.text (comment);
    if (comment.size() % 2 != 0)
        b.byte (0);
    return { "COMT", b.data };
}

/** Application data of odd length. */
Chunk application() { return { "APPL", "TWDSedit" + std::string ("x") }; }

//==============================================================================
enum class Container
{
    wav,
    aiff,
    aifc
};

enum class Coding
{
    offsetBinary, ///< unsigned, zero at half the range: 8-bit WAV
    twosComplement,
    ieeeFloat
};

struct SampleFormat
{
    Coding coding;
    int bits;
    bool littleEndian;
};

constexpr SampleFormat wavUnsigned8 { Coding::offsetBinary, 8, true };
constexpr SampleFormat wavInt16 { Coding::twosComplement, 16, true };
constexpr SampleFormat wavInt24 { Coding::twosComplement, 24, true };
constexpr SampleFormat wavInt32 { Coding::twosComplement, 32, true };
constexpr SampleFormat wavFloat32 { Coding::ieeeFloat, 32, true };
constexpr SampleFormat wavFloat64 { Coding::ieeeFloat, 64, true };
constexpr SampleFormat bigInt8 { Coding::twosComplement, 8, false };
constexpr SampleFormat bigInt16 { Coding::twosComplement, 16, false };
constexpr SampleFormat bigInt24 { Coding::twosComplement, 24, false };
constexpr SampleFormat bigInt32 { Coding::twosComplement, 32, false };
constexpr SampleFormat bigFloat32 { Coding::ieeeFloat, 32, false };
constexpr SampleFormat bigFloat64 { Coding::ieeeFloat, 64, false };
constexpr SampleFormat littleInt16 { Coding::twosComplement, 16, true };
constexpr SampleFormat littleInt24 { Coding::twosComplement, 24, true };

/** The WAVE_FORMAT_EXTENSIBLE sub-format GUIDs of PCM and IEEE float, xxxxxxxx-0000-0010-8000-00AA00389B71,
    after their first four bytes (the format tag, 1 or 3, little-endian). */
const std::string guidTail ("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);

enum class FormatHeader
{
    plain,         ///< the 16 bytes of PCM and float WAV files
    extensionSize, ///< 18 bytes, with an extension size of 0
    extensible     ///< WAVE_FORMAT_EXTENSIBLE: 40 bytes with the sub-format's GUID
};

/** An odd number of frames, so that 8-bit and 24-bit mono audio is an odd chunk. */
constexpr int numFrames = 61;

/** How one file is laid out. The chunk lists go, in a WAV file, before the format chunk, between
    it and the data chunk and after the data chunk; in an AIFF file before the common chunk,
    between it and the sound chunk and after the sound chunk. */
struct Layout
{
    const char* what = "";
    Container container = Container::wav;
    SampleFormat format = wavInt16;
    int channels = 1;
    int sampleRate = 44100;
    FormatHeader header = FormatHeader::plain;
    const char* compression = "";
    std::vector<Chunk> beforeFormat, beforeAudio, afterAudio;
    uint32_t soundOffset = 0;   ///< AIFF: bytes between the sound chunk's header and the first frame
    bool audioPadded = true;    ///< whether an odd audio chunk at the end of the file has its pad byte

    Layout chunks (std::vector<Chunk> first, std::vector<Chunk> middle, std::vector<Chunk> last) const
    {
        auto copy = *this;
        copy.beforeFormat = std::move (first);
        copy.beforeAudio = std::move (middle);
        copy.afterAudio = std::move (last);
        return copy;
    }

    Layout offset (uint32_t bytes) const
    {
        auto copy = *this;
        copy.soundOffset = bytes;
        return copy;
    }

    Layout withoutFinalPad() const
    {
        auto copy = *this;
        copy.audioPadded = false;
        return copy;
    }
};

void PrintTo (const Layout& layout, std::ostream* stream)
{
    *stream << layout.what;
}

Layout layoutOf (const char* what, Container container, SampleFormat format, int channels, int rate)
{
    Layout layout;
    layout.what = what;
    layout.container = container;
    layout.format = format;
    layout.channels = channels;
    layout.sampleRate = rate;
    return layout;
}

Layout wav (const char* what, SampleFormat format, int channels, int rate, FormatHeader header = FormatHeader::plain)
{
    auto layout = layoutOf (what, Container::wav, format, channels, rate);
    layout.header = header;
    return layout;
}

Layout aiff (const char* what, SampleFormat format, int channels, int rate)
{
    return layoutOf (what, Container::aiff, format, channels, rate);
}

Layout aifc (const char* what, const char* compression, SampleFormat format, int channels, int rate)
{
    auto layout = layoutOf (what, Container::aifc, format, channels, rate);
    layout.compression = compression;
    return layout;
}

//==============================================================================
/** The known value of each sample, interleaved: full-scale ends, zero, the smallest steps and
    the rest spread over the whole range, in a different order on each channel. For integer
    formats the value is the code over 2^(bits-1), exact in a double. */
std::vector<double> knownValues (const SampleFormat& format, int channels)
{
    std::vector<double> values;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            auto x = (static_cast<uint64_t> (frame) * 2 + static_cast<uint64_t> (channel) + 1) * 0x9E3779B97F4A7C15ull;
            x ^= x >> 29;
            const auto special = static_cast<size_t> (frame + 4 * channel);

            if (format.coding == Coding::ieeeFloat)
            {
                // 0.1 and 1/3 need rounding to single precision; 1.5 is beyond full scale.
                const double specials[] { 0.0, 1.0, -1.0, 0.5, -0.5, 0.1, -1.0 / 3.0, 1.5, -0.000123, 0.75, -0.999 };
                const auto count = std::size (specials);
                auto value = frame < static_cast<int> (count) ? specials[special % count]
                                                              : static_cast<double> (x >> 11) / 9007199254740992.0 * 2.0 - 1.0;
                if (format.bits == 32)
                    value = static_cast<double> (static_cast<float> (value));
                values.push_back (value);
            }
            else
            {
                const auto top = int64_t (1) << (format.bits - 1);
                const int64_t specials[] { -top, top - 1, 0, 1, -1, -top + 1, top - 2, top / 2, -top / 2, 0x55 % top, -0x2a % top };
                const auto count = std::size (specials);
                const auto code = frame < static_cast<int> (count) ? specials[special % count]
                                                                   : static_cast<int64_t> (x % static_cast<uint64_t> (2 * top)) - top;
                values.push_back (static_cast<double> (code) / static_cast<double> (top));
            }
        }
    }

    return values;
}

void writeSample (Bytes& out, const SampleFormat& format, double value)
{
    const auto put = [&out, &format] (uint64_t pattern, int numBytes) {
        if (format.littleEndian)
            out.little (pattern, numBytes);
        else
            out.big (pattern, numBytes);
    };

    switch (format.coding)
    {
        case Coding::offsetBinary:
            out.byte (static_cast<uint64_t> (std::llround (value * 128.0) + 128));
            break;

        case Coding::twosComplement:
            put (static_cast<uint64_t> (std::llround (std::ldexp (value, format.bits - 1))), format.bits / 8);
            break;

        case Coding::ieeeFloat:
            if (format.bits == 32)
            {
                const auto single = static_cast<float> (value);
                uint32_t pattern = 0;
                std::memcpy (&pattern, &single, sizeof (pattern));
                put (pattern, 4);
            }
            else
            {
                uint64_t pattern = 0;
                std::memcpy (&pattern, &value, sizeof (pattern));
                put (pattern, 8);
            }
            break;
    }
}

/** An integer sample rate as the 80-bit extended number of the AIFF common chunk. */
std::string extended80 (int rate)
{
    int exponent = 0;
    while ((int64_t (1) << (exponent + 1)) <= rate)
        ++exponent;

    Bytes b;
    b.big (static_cast<uint64_t> (16383 + exponent), 2);
    b.big (static_cast<uint64_t> (rate) << (63 - exponent), 8);
    return b.data;
}

struct Fixture
{
    std::string bytes;
    size_t audioStart = 0; ///< offset of the first sample frame in the file
    size_t audioBytes = 0;
    std::vector<float> expected; ///< the samples a reader must decode, interleaved
};

void writeChunk (Bytes& out, const Chunk& chunk, bool bigEndian)
{
    out.text (chunk.id);
    if (bigEndian)
        out.big (chunk.body.size(), 4);
    else
        out.little (chunk.body.size(), 4);
    out.text (chunk.body);
    if (chunk.body.size() % 2 != 0)
        out.byte (0);
}

Fixture makeFile (const Layout& layout)
{
    const auto values = knownValues (layout.format, layout.channels);
    Bytes samples;
    for (const auto value : values)
        writeSample (samples, layout.format, value);

    Fixture fixture;
    for (const auto value : values)
        fixture.expected.push_back (static_cast<float> (value));
    fixture.audioBytes = samples.size();

    const auto channels = static_cast<uint64_t> (layout.channels);
    const auto rate = static_cast<uint64_t> (layout.sampleRate);
    const auto bits = static_cast<uint64_t> (layout.format.bits);
    const auto lastChunkPad = layout.afterAudio.empty() && ! layout.audioPadded ? 0u : 1u;
    Bytes file;

    if (layout.container == Container::wav)
    {
        const auto isFloat = layout.format.coding == Coding::ieeeFloat;
        const auto blockAlign = channels * bits / 8;

        file.text ("RIFF");
        file.little (0, 4);
        file.text ("WAVE");

        for (const auto& chunk : layout.beforeFormat)
            writeChunk (file, chunk, false);

        Bytes format;
        format.little (layout.header == FormatHeader::extensible ? 0xfffe : (isFloat ? 3 : 1), 2);
        format.little (channels, 2);
        format.little (rate, 4);
        format.little (rate * blockAlign, 4);
        format.little (blockAlign, 2);
        format.little (bits, 2);
        if (layout.header == FormatHeader::extensionSize)
            format.little (0, 2);
        if (layout.header == FormatHeader::extensible)
        {
            format.little (22, 2);                       // extension size
            format.little (bits, 2);                     // valid bits
            format.little (channels == 1 ? 0x4 : 0x3, 4); // front centre, or front left and right
            format.little (isFloat ? 3 : 1, 4);          // the sub-format GUID
            format.text (guidTail);
        }
        writeChunk (file, { "fmt ", format.data }, false);

        for (const auto& chunk : layout.beforeAudio)
            writeChunk (file, chunk, false);

        file.text ("data");
        file.little (samples.size(), 4);
        fixture.audioStart = file.size();
        file.text (samples.data);
        if (samples.size() % 2 != 0 && lastChunkPad != 0)
            file.byte (0);

        for (const auto& chunk : layout.afterAudio)
            writeChunk (file, chunk, false);

        file.putLittle32 (4, file.size() - 8);
    }
    else
    {
        const auto compressed = layout.container == Container::aifc;

        file.text ("FORM");
        file.big (0, 4);
        file.text (compressed ? "AIFC" : "AIFF");
        if (compressed)
            writeChunk (file, { "FVER", bigBytes (0xA2805140, 4) }, true);

        for (const auto& chunk : layout.beforeFormat)
            writeChunk (file, chunk, true);

        Bytes common;
        common.big (channels, 2);
        common.big (numFrames, 4);
        common.big (bits, 2);
        common.text (extended80 (layout.sampleRate));
        if (compressed)
        {
            const std::string type = layout.compression;
            common.text (type);
            common.text (pascalString (type == "NONE"   ? "not compressed"
                                       : type == "sowt" ? ""
                                       : type == "fl32" ? "32-bit floating point"
                                                        : "64-bit floating point"));
        }
        writeChunk (file, { "COMM", common.data }, true);

        for (const auto& chunk : layout.beforeAudio)
            writeChunk (file, chunk, true);

        const auto soundLength = 8 + layout.soundOffset + samples.size();
        file.text ("SSND");
        file.big (soundLength, 4);
        file.big (layout.soundOffset, 4);
        file.big (0, 4); // block size
        file.zeros (layout.soundOffset);
        fixture.audioStart = file.size();
        file.text (samples.data);
        if (soundLength % 2 != 0 && lastChunkPad != 0)
            file.byte (0);

        for (const auto& chunk : layout.afterAudio)
            writeChunk (file, chunk, true);

        file.putBig32 (4, file.size() - 8);
    }

    fixture.bytes = std::move (file.data);
    return fixture;
}

juce::File writeFixture (const TemporaryFolder& folder, const Layout& layout, const std::string& bytes)
{
    const auto file = folder / (layout.container == Container::wav ? "take.wav" : layout.container == Container::aiff ? "take.aif" : "take.aifc");
    EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    return file;
}

//==============================================================================
/** The renderer's output, read by hand: a 32-bit float WAV file. */
struct RenderedWav
{
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples;
    std::string problem;
};

uint32_t little32 (const std::string& s, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t> (static_cast<unsigned char> (s[at + i])) << (8 * i);
    return value;
}

uint32_t little16 (const std::string& s, size_t at)
{
    return static_cast<uint32_t> (static_cast<unsigned char> (s[at])) | (static_cast<uint32_t> (static_cast<unsigned char> (s[at + 1])) << 8);
}

RenderedWav readRenderedWav (const juce::File& file)
{
    RenderedWav result;
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
    {
        result.problem = "no output file";
        return result;
    }

    const std::string s (static_cast<const char*> (block.getData()), block.getSize());
    if (s.size() < 12 || s.compare (0, 4, "RIFF") != 0 || s.compare (8, 4, "WAVE") != 0)
    {
        result.problem = "not a RIFF/WAVE file";
        return result;
    }

    bool floats = false;
    for (size_t at = 12; at + 8 <= s.size();)
    {
        const auto id = s.substr (at, 4);
        const auto length = static_cast<size_t> (little32 (s, at + 4));
        const auto body = at + 8;
        if (body + length > s.size())
        {
            result.problem = "chunk " + id + " runs past the end";
            return result;
        }

        if (id == "fmt ")
        {
            const auto tag = little16 (s, body);
            result.channels = static_cast<int> (little16 (s, body + 2));
            result.sampleRate = static_cast<int> (little32 (s, body + 4));
            const auto bits = little16 (s, body + 14);
            const auto extensibleFloat = tag == 0xfffe && length >= 40 && little32 (s, body + 24) == 3
                                         && s.compare (body + 28, 12, guidTail) == 0;
            floats = (tag == 3 || extensibleFloat) && bits == 32;
        }
        else if (id == "data")
        {
            if (! floats)
            {
                result.problem = "the output is not 32-bit float";
                return result;
            }
            for (size_t i = 0; i + 4 <= length; i += 4)
            {
                const auto pattern = little32 (s, body + i);
                float value = 0;
                std::memcpy (&value, &pattern, sizeof (value));
                result.samples.push_back (value);
            }
        }

        at = body + length + (length & 1);
    }

    return result;
}

/** The plug-in switched off, which hands the input through unchanged: what comes out is what
    the reader decoded. Small blocks, so that the file is read in many pieces. */
RenderSettings passThrough()
{
    RenderSettings settings;
    settings.parameters = { { "modOn", 0.0f } };
    settings.blockSize = 16;
    return settings;
}

::testing::AssertionResult sameSamples (const std::vector<float>& expected, const std::vector<float>& actual, int channels)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << actual.size() << " samples, expected " << expected.size();

    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            return ::testing::AssertionFailure() << "frame " << i / static_cast<size_t> (channels) << " channel "
                                                 << i % static_cast<size_t> (channels) << ": " << actual[i] << ", expected "
                                                 << expected[i];

    return ::testing::AssertionSuccess();
}

std::string caseName (const ::testing::TestParamInfo<Layout>& info)
{
    return info.param.what;
}

//==============================================================================
class RecordedFile : public ::testing::TestWithParam<Layout>
{
};

TEST_P (RecordedFile, RendersEverySampleAsWritten)
{
    const auto& layout = GetParam();
    const auto fixture = makeFile (layout);
    TemporaryFolder folder;
    const auto input = writeFixture (folder, layout, fixture.bytes);

    ASSERT_EQ (renderFile (input, folder / "out.wav", passThrough()), "");

    const auto rendered = readRenderedWav (folder / "out.wav");
    ASSERT_EQ (rendered.problem, "");
    EXPECT_EQ (rendered.channels, layout.channels);
    EXPECT_EQ (rendered.sampleRate, layout.sampleRate);
    EXPECT_TRUE (sameSamples (fixture.expected, rendered.samples, layout.channels));
}

const std::vector<Chunk> none;

INSTANTIATE_TEST_SUITE_P (
    RecordedFiles, RecordedFile,
    ::testing::Values (
        // WAV: every sample format, mono and stereo, plain and extensible headers.
        wav ("wav_8bit_mono_odd_data_then_info", wavUnsigned8, 1, 22050).chunks (none, { fact (numFrames) }, { infoList() }),
        wav ("wav_8bit_stereo_extensible", wavUnsigned8, 2, 44100, FormatHeader::extensible)
            .chunks ({ junk (28) }, none, cueAndLabel()),
        wav ("wav_16bit_stereo_broadcast_wave", wavInt16, 2, 48000).chunks ({ broadcastExtension() }, { junk (27) }, { infoList() }),
        wav ("wav_16bit_stereo_audio_aligned_by_empty_junk", wavInt16, 2, 44100).chunks (none, { junk (0) }, { infoList() }),
        wav ("wav_16bit_mono_extensible_cues_after", wavInt16, 1, 44100, FormatHeader::extensible).chunks (none, none, cueAndLabel()),
        wav ("wav_24bit_mono_odd_data_then_cues", wavInt24, 1, 96000).chunks (none, none, { cueAndLabel()[0], infoList() }),
        wav ("wav_24bit_mono_odd_data_last_unpadded", wavInt24, 1, 48000).chunks ({ broadcastExtension() }, none, none).withoutFinalPad(),
        wav ("wav_24bit_stereo_extensible_broadcast", wavInt24, 2, 48000, FormatHeader::extensible)
            .chunks ({ junk (28), broadcastExtension() }, none, { infoList() }),
        wav ("wav_32bit_stereo_info_before_data", wavInt32, 2, 88200).chunks (none, { infoList() }, none),
        wav ("wav_32bit_mono_extensible", wavInt32, 1, 192000, FormatHeader::extensible).chunks (none, { junk (1) }, { infoList() }),
        wav ("wav_float32_stereo_with_fact", wavFloat32, 2, 48000, FormatHeader::extensionSize)
            .chunks (none, { fact (numFrames) }, { infoList() }),
        wav ("wav_float32_stereo_empty_junk_before_format", wavFloat32, 2, 48000).chunks ({ junk (0) }, none, none),
        wav ("wav_float32_mono_extensible", wavFloat32, 1, 8000, FormatHeader::extensible)
            .chunks ({ junk (28) }, { fact (numFrames) }, cueAndLabel()),
        wav ("wav_float64_stereo_broadcast_wave", wavFloat64, 2, 96000, FormatHeader::extensionSize)
            .chunks ({ junk (27), broadcastExtension() }, { fact (numFrames) }, { infoList() }),
        wav ("wav_float64_mono_extensible", wavFloat64, 1, 44100, FormatHeader::extensible)
            .chunks (none, { infoList(), fact (numFrames) }, cueAndLabel()),
        wav ("wav_float64_mono_plain", wavFloat64, 1, 11025),

        // AIFF: big-endian integers of every size, with the chunks editors add.
        aiff ("aiff_8bit_mono_odd_sound_then_annotation", bigInt8, 1, 22050).chunks (none, none, { annotation() }),
        aiff ("aiff_8bit_stereo_markers_and_comments", bigInt8, 2, 44100).chunks (none, { markers(), comments() }, none),
        aiff ("aiff_16bit_stereo_named_and_annotated", bigInt16, 2, 44100)
            .chunks ({ name(), annotation() }, { markers() }, { comments(), application() }),
        aiff ("aiff_16bit_mono", bigInt16, 1, 48000),
        aiff ("aiff_24bit_mono_odd_sound_last_unpadded", bigInt24, 1, 96000).chunks ({ annotation() }, { comments() }, none).withoutFinalPad(),
        aiff ("aiff_24bit_stereo_sound_offset", bigInt24, 2, 48000).chunks (none, { comments() }, { annotation() }).offset (4),
        aiff ("aiff_32bit_stereo", bigInt32, 2, 88200).chunks ({ application() }, { markers() }, { annotation() }),
        aiff ("aiff_32bit_mono", bigInt32, 1, 192000),

        // AIFF-C with the compression types the framework decodes.
        aifc ("aifc_none_16bit_stereo", "NONE", bigInt16, 2, 44100).chunks (none, { markers() }, { annotation() }),
        aifc ("aifc_none_24bit_mono", "NONE", bigInt24, 1, 48000).chunks ({ name() }, none, none),
        aifc ("aifc_sowt_16bit_mono", "sowt", littleInt16, 1, 44100).chunks (none, { comments() }, { annotation() }),
        aifc ("aifc_sowt_24bit_stereo", "sowt", littleInt24, 2, 96000).chunks ({ annotation() }, none, { application() }),
        aifc ("aifc_fl32_stereo", "fl32", bigFloat32, 2, 48000).chunks ({ annotation() }, { markers() }, { comments() }),
        aifc ("aifc_fl32_mono", "fl32", bigFloat32, 1, 22050)),
    caseName);

//==============================================================================
/** Where a file is cut: in the middle of a sample, after all but the last frame, or right after
    the header of the audio chunk. */
enum class Cut
{
    midSample,
    lastFrame,
    allAudio
};

struct CutFile
{
    Layout layout;
    Cut cut;
};

void PrintTo (const CutFile& cutFile, std::ostream* stream)
{
    *stream << cutFile.layout.what;
}

class CutShortFile : public ::testing::TestWithParam<CutFile>
{
};

TEST_P (CutShortFile, IsRefusedAndNothingIsWritten)
{
    const auto& [layout, cut] = GetParam();
    const auto fixture = makeFile (layout);
    const auto frameBytes = fixture.audioBytes / numFrames;
    const auto kept = cut == Cut::midSample ? fixture.audioBytes / 2 + 1 : cut == Cut::lastFrame ? fixture.audioBytes - frameBytes : 0;

    TemporaryFolder folder;
    const auto input = writeFixture (folder, layout, fixture.bytes.substr (0, fixture.audioStart + kept));

    const auto error = renderFile (input, folder / "out.wav", passThrough());
    EXPECT_TRUE (error.contains ("the file ends before the 61 samples its header announces")) << error;
    EXPECT_FALSE ((folder / "out.wav").exists());
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

INSTANTIATE_TEST_SUITE_P (
    RecordedFiles, CutShortFile,
    ::testing::Values (
        CutFile { wav ("wav_8bit_mono", wavUnsigned8, 1, 22050).chunks (none, { fact (numFrames) }, { infoList() }), Cut::midSample },
        CutFile { wav ("wav_16bit_stereo", wavInt16, 2, 48000).chunks ({ broadcastExtension() }, none, { infoList() }), Cut::midSample },
        CutFile { wav ("wav_24bit_mono_extensible", wavInt24, 1, 48000, FormatHeader::extensible), Cut::lastFrame },
        CutFile { wav ("wav_32bit_stereo", wavInt32, 2, 44100), Cut::allAudio },
        CutFile { wav ("wav_float32_stereo", wavFloat32, 2, 48000).chunks (none, { fact (numFrames) }, cueAndLabel()), Cut::lastFrame },
        CutFile { wav ("wav_float64_stereo", wavFloat64, 2, 96000).chunks ({ junk (27) }, none, { infoList() }), Cut::midSample },
        CutFile { wav ("wav_float64_mono_extensible", wavFloat64, 1, 44100, FormatHeader::extensible), Cut::allAudio },
        CutFile { aiff ("aiff_8bit_mono", bigInt8, 1, 22050).chunks (none, none, { annotation() }), Cut::lastFrame },
        CutFile { aiff ("aiff_16bit_stereo", bigInt16, 2, 44100).chunks (none, { markers() }, { comments() }), Cut::midSample },
        CutFile { aiff ("aiff_24bit_stereo_sound_offset", bigInt24, 2, 48000).offset (4), Cut::allAudio },
        CutFile { aifc ("aifc_sowt_16bit_stereo", "sowt", littleInt16, 2, 44100), Cut::midSample },
        CutFile { aifc ("aifc_fl32_mono", "fl32", bigFloat32, 1, 48000).chunks (none, none, { annotation() }), Cut::lastFrame }),
    [] (const auto& testCase) {
        const auto cut = testCase.param.cut;
        return std::string (testCase.param.layout.what)
               + (cut == Cut::midSample ? "_cut_mid_sample" : cut == Cut::lastFrame ? "_last_frame_missing" : "_no_audio");
    });

//==============================================================================
TEST (RecordedFiles, AifcOfDoublesIsRefusedRatherThanReadAsNoise)
{
    // 64-bit floats in AIFF-C are not among the formats the renderer reads.
    const auto layout = aifc ("aifc_fl64_stereo", "fl64", bigFloat64, 2, 48000);
    TemporaryFolder folder;
    const auto input = writeFixture (folder, layout, makeFile (layout).bytes);

    const auto error = renderFile (input, folder / "out.wav", passThrough());
    EXPECT_TRUE (error.contains ("not a WAV or AIFF file that can be decoded")) << error;
    EXPECT_FALSE ((folder / "out.wav").exists());
}
} // namespace
