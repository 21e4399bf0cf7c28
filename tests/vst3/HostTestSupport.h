#pragma once

#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace guardhost
{
/** The plug-in path given with --plugin. */
const std::string& pluginPath();
void setPluginPath (std::string path);

/** The module, loaded on first use and kept while anyone holds it: the test suites hold it for
    their run, so that the module is out of memory between suites. */
std::shared_ptr<Module> sharedModule (std::string& error);

/** A new instance, or null with the test failed. */
std::unique_ptr<Plugin> makePlugin();

/** Keeps the module loaded for the whole of a test suite, so that its tests do not each load it
    anew, and lets it go when the suite ends. */
template <typename Base = testing::Test>
class Hosted : public Base
{
public:
    static void SetUpTestSuite()
    {
        std::string error;
        held() = sharedModule (error);
    }

    static void TearDownTestSuite() { held().reset(); }

private:
    static std::shared_ptr<Module>& held()
    {
        static std::shared_ptr<Module> module;
        return module;
    }
};

/** The titles the plug-in gives its parameters; the tests find parameters by these. */
namespace titles
{
    inline constexpr const char* mode = "Modulation Mode";
    inline constexpr const char* rateSync = "Rate Sync";
    inline constexpr const char* outputGain = "Output";
    inline constexpr const char* tremoloShape = "Tremolo Shape";
    inline constexpr const char* tremoloMix = "Tremolo Mix";
    inline constexpr const char* power = "Modulation";
    inline constexpr const char* bypass = "Bypass";
} // namespace titles

/** The normalised value of a choice's index, with the choice's steps from its parameter info. */
double choiceValue (const Plugin& plugin, vst::ParamID id, int index);

//==============================================================================
/** Audio channels with guard regions before and after, filled with a marker that no processing
    writes by accident (a NaN with its own payload): a write outside the channel shows in the
    guards, a channel the plug-in never wrote still holds the marker. */
class GuardedChannels
{
public:
    static constexpr std::size_t guardLength = 1024;

    GuardedChannels (int numChannels, int numSamples);

    float* channel (int index) { return storage[(std::size_t) index].data() + guardLength; }
    const float* channel (int index) const { return storage[(std::size_t) index].data() + guardLength; }
    float** pointers() { return channelPointers.data(); }
    int numChannels() const { return (int) storage.size(); }
    int numSamples() const { return length; }

    void fill (int index, const float* source);

    bool guardsIntact() const;
    /** No marker left anywhere in the channel. */
    bool fullyWritten (int index) const;

    static bool isMarker (float sample);

private:
    int length;
    std::vector<std::vector<float>> storage;
    std::vector<float*> channelPointers;
};

//==============================================================================
/** The host's transport: where the block starting at a given sample of the run stands. */
struct Transport
{
    double sampleRate = 48000.0;
    double tempo = 93.0;
    std::int64_t projectStart = 0;
    std::int64_t continuousStart = 0;
    double ppqStart = 0.0;
    bool playing = true;

    vst::ProcessContext at (std::int64_t sampleInRun) const;
};

/** One block as a host hands it over: an input and an output bus over the given channels, the
    transport where the block starts and the parameter changes. */
struct Block
{
    Block (float** inputs, float** outputs, int numChannels, int numSamples, const vst::ProcessContext& where,
           vst::IParameterChanges* changes);
    Block (const Block&) = delete;
    Block& operator= (const Block&) = delete;

    vst::AudioBusBuffers inputBus {}, outputBus {};
    vst::ProcessContext context;
    vst::ProcessData data {};
};

/** A parameter change at an absolute sample of a run. */
struct Change
{
    std::int64_t at;
    vst::ParamID id;
    double value;
};

using Audio = std::vector<std::vector<float>>;

/** A deterministic test signal: tones and noise, different in each channel. */
Audio testSignal (int numChannels, int numSamples, std::uint32_t seed = 1);

struct RenderResult
{
    Audio output;
    bool guardsIntact = true;
    bool inputUnchanged = true;
    bool outputWritten = true;
    bool allProcessed = true; // every process call answered kResultOk
};

/** Runs the input through the plug-in in blocks of the given length, as a host does: each block
    has the transport's position at its start, and each change arrives in the block that holds its
    sample, at the offset within that block. Every buffer is guarded. */
RenderResult render (Plugin& plugin, const Audio& input, int blockLength, const Transport& transport,
                     const std::vector<Change>& changes);

bool isFinite (const Audio& audio);

//==============================================================================
/** The parts of the component's state: the plug-in's own block ("VC2!", a 32-bit little-endian
    length, the XML and a zero byte), then the framework's trailer (8 zero bytes, private data, a
    64-bit little-endian size of the private data, "JUCEPrivateData"). */
struct StateLayout
{
    static constexpr const char* trailerMark = "JUCEPrivateData";
    static constexpr std::size_t trailerMarkLength = 15;

    std::size_t xmlLengthField = 0;   // offset of the 32-bit length
    std::size_t xmlLength = 0;
    std::size_t blockEnd = 0;         // one past the zero byte after the XML
    std::size_t privateSizeField = 0; // offset of the 64-bit size
    std::uint64_t privateSize = 0;

    /** The layout of a state as the plug-in wrote it; empty when it is not laid out so. */
    static std::optional<StateLayout> of (const std::vector<std::uint8_t>& state);
};

/** Every parameter's value in the state's XML (PARAM elements: id, value), in the plug-in's own
    units. Empty when the state holds no readable block. */
std::map<std::string, double> parameterValuesIn (const std::vector<std::uint8_t>& state);

/** Whether two sets of saved values are the same, allowing for the last digit of a float. */
bool sameValues (const std::map<std::string, double>& a, const std::map<std::string, double>& b);
std::string describe (const std::map<std::string, double>& values);
/** What differs between two sets of saved values, from the expected set's side. */
std::string differences (const std::map<std::string, double>& actual, const std::map<std::string, double>& expected);
} // namespace guardhost
