// Cost of the plug-in's audio callback next to other open-source modulation plug-ins of Debian
// doing the same kind of job, over the same material: noise plus tones, 48 kHz stereo, blocks of
// 256 samples, flush-to-zero and denormals-are-zero on, the process pinned to one CPU. Every
// contender (our processor in a mode, a peer, the plain copy that is the floor) runs a warm-up,
// then all contenders take turns, round after round, so that a change in the machine's load
// touches them alike; a contender's cost is its median round, timed in the CPU time of the thread.
//
// LV2 peers are hosted through lilv with the features most of them ask for (URID map and unmap,
// block length options, bounded, fixed and power-of-two block lengths); LADSPA peers are loaded
// with dlopen. Control ports take their defaults, except where the default leaves the effect
// doing nothing (then the table below sets a typical value). A mono peer runs one instance per
// channel, so every contender does a stereo job.
//
// Usage: thornwade_peer_benchmark [cpu]   (the CPU to pin to; the last one allowed by default)

#include "BenchmarkMaterial.h"
#include "core/Parameters.h"
#include "core/PluginProcessor.h"
#include "dsp/InstructionSet.h"

#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <sched.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using thornwade::benchmarks::numChannels;
using thornwade::benchmarks::sampleRate;

constexpr int blockSize = 256;
constexpr int materialSeconds = 2;
constexpr double warmUpSeconds = 2.0;
constexpr int blocksPerRound = (int) (materialSeconds * sampleRate) / blockSize;
constexpr int numRounds = 31;
constexpr double blockMicroseconds = 1.0e6 * blockSize / sampleRate;

namespace id = thornwade::params::id;

enum class Kind
{
    phaser,
    vibrato,
    chorus,
    flanger,
    tremolo,
    rotary,
    filter
};

struct KindInfo
{
    Kind kind;
    const char* title;
    const char* ourMode;
    int modeIndex;
};

const KindInfo kinds[] {
    { Kind::phaser, "Phasers", "Vibe", 0 },
    { Kind::vibrato, "Vibrato", "Vibrato", 1 },
    { Kind::chorus, "Chorus", "Chorus, 4 voices", 2 },
    { Kind::flanger, "Flanger", "Flanger", 3 },
    { Kind::tremolo, "Tremolo", "Tremolo", 4 },
    { Kind::rotary, "Rotary speaker", "Rotary", 5 },
    { Kind::filter, "Envelope/LFO filters", "Filter", 6 },
};

enum class Format
{
    lv2,
    ladspa
};

/** A control port set to a value other than its default: by symbol (LV2) or index (LADSPA). */
struct Setting
{
    const char* port;
    float value;
};

/** The peers: Debian package, plug-in (LV2 URI, or LADSPA file and label) and kind.

    | Package        | Plug-in                                                   | Kind      | Settings              |
    |----------------|-----------------------------------------------------------|-----------|-----------------------|
    | calf-plugins   | http://calf.sourceforge.net/plugins/Phaser                | phaser    | defaults              |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_phaser#_phaser | phaser    | defaults (mono)       |
    | caps           | caps.so PhaserII                                          | phaser    | defaults (mono)       |
    | swh-plugins    | phasers_1217.so lfoPhaser                                 | phaser    | defaults (mono)       |
    | swh-plugins    | phasers_1217.so autoPhaser                                | phaser    | defaults (mono)       |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gxtubevibrato#tubevibrato | vibrato | defaults (mono) |
    | tap-plugins    | tap_vibrato.so tap_vibrato                                | vibrato   | 5 Hz, depth 10 %      |
    | calf-plugins   | http://calf.sourceforge.net/plugins/MultiChorus           | chorus    | defaults (4 voices)   |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo | chorus | defaults |
    | tap-plugins    | tap_chorusflanger.so tap_chorusflanger                    | chorus    | defaults              |
    | caps           | caps.so ChorusI                                           | chorus    | defaults (mono)       |
    | swh-plugins    | multivoice_chorus_1201.so multivoiceChorus                | chorus    | 4 voices (mono)       |
    | calf-plugins   | http://calf.sourceforge.net/plugins/Flanger               | flanger   | defaults              |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_flanger#_flanger | flanger | defaults (mono)       |
    | mda-lv2        | http://drobilla.net/plugins/mda/ThruZero                  | flanger   | defaults              |
    | swh-plugins    | flanger_1191.so flanger                                   | flanger   | defaults (mono)       |
    | swh-plugins    | retro_flange_1208.so retroFlange                          | flanger   | defaults (mono)       |
    | swh-plugins    | dj_flanger_1438.so djFlanger                              | flanger   | defaults (mono)       |
    | calf-plugins   | http://calf.sourceforge.net/plugins/Pulsator              | tremolo   | defaults              |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_tremolo#_tremolo | tremolo | defaults (mono)       |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gxtubetremelo#tubetremelo | tremolo | defaults (mono) |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_switched_tremolo_#_switched_tremolo_ | tremolo | defaults (mono) |
    | tap-plugins    | tap_tremolo.so tap_tremolo                                | tremolo   | 5 Hz, depth 50 % (mono) |
    | calf-plugins   | http://calf.sourceforge.net/plugins/RotarySpeaker         | rotary    | defaults              |
    | mda-lv2        | http://drobilla.net/plugins/mda/Leslie                    | rotary    | defaults              |
    | tap-plugins    | tap_rotspeak.so tap_rotspeak                              | rotary    | rotor 6 Hz, horn 7 Hz |
    | calf-plugins   | http://calf.sourceforge.net/plugins/EnvelopeFilter        | filter    | defaults              |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gxautowah#autowah | filter    | defaults (mono)       |
    | mda-lv2        | http://drobilla.net/plugins/mda/RezFilter                 | filter    | defaults              |
    | caps           | caps.so AutoFilter                                        | filter    | defaults (mono)       |

    The TAP plug-ins' defaults are a rate and depth of zero (no effect), hence their settings. */
struct Peer
{
    const char* package;
    Format format;
    const char* plugin;      // LV2 URI, or the LADSPA file in the LADSPA folder
    const char* label;       // LADSPA label; the short name printed for LV2
    Kind kind;
    std::vector<Setting> settings;
};

const std::vector<Peer>& peers()
{
    static const std::vector<Peer> table {
        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/Phaser", "Phaser", Kind::phaser, {} },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_phaser#_phaser", "gx_phaser", Kind::phaser, {} },
        { "caps", Format::ladspa, "caps.so", "PhaserII", Kind::phaser, {} },
        { "swh-plugins", Format::ladspa, "phasers_1217.so", "lfoPhaser", Kind::phaser, {} },
        { "swh-plugins", Format::ladspa, "phasers_1217.so", "autoPhaser", Kind::phaser, {} },

        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gxtubevibrato#tubevibrato", "tubevibrato", Kind::vibrato, {} },
        { "tap-plugins", Format::ladspa, "tap_vibrato.so", "tap_vibrato", Kind::vibrato, { { "0", 5.0f }, { "1", 10.0f } } },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/MultiChorus", "MultiChorus", Kind::chorus, {} },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo", "gx_chorus_stereo", Kind::chorus, {} },
        { "tap-plugins", Format::ladspa, "tap_chorusflanger.so", "tap_chorusflanger", Kind::chorus, {} },
        { "caps", Format::ladspa, "caps.so", "ChorusI", Kind::chorus, {} },
        { "swh-plugins", Format::ladspa, "multivoice_chorus_1201.so", "multivoiceChorus", Kind::chorus, { { "0", 4.0f } } },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/Flanger", "Flanger", Kind::flanger, {} },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_flanger#_flanger", "gx_flanger", Kind::flanger, {} },
        { "mda-lv2", Format::lv2, "http://drobilla.net/plugins/mda/ThruZero", "ThruZero", Kind::flanger, {} },
        { "swh-plugins", Format::ladspa, "flanger_1191.so", "flanger", Kind::flanger, {} },
        { "swh-plugins", Format::ladspa, "retro_flange_1208.so", "retroFlange", Kind::flanger, {} },
        { "swh-plugins", Format::ladspa, "dj_flanger_1438.so", "djFlanger", Kind::flanger, {} },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/Pulsator", "Pulsator", Kind::tremolo, {} },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_tremolo#_tremolo", "gx_tremolo", Kind::tremolo, {} },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gxtubetremelo#tubetremelo", "tubetremelo", Kind::tremolo, {} },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_switched_tremolo_#_switched_tremolo_", "switched_tremolo", Kind::tremolo, {} },
        { "tap-plugins", Format::ladspa, "tap_tremolo.so", "tap_tremolo", Kind::tremolo, { { "0", 5.0f }, { "1", 50.0f } } },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/RotarySpeaker", "RotarySpeaker", Kind::rotary, {} },
        { "mda-lv2", Format::lv2, "http://drobilla.net/plugins/mda/Leslie", "Leslie", Kind::rotary, {} },
        { "tap-plugins", Format::ladspa, "tap_rotspeak.so", "tap_rotspeak", Kind::rotary, { { "0", 6.0f }, { "1", 7.0f } } },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/EnvelopeFilter", "EnvelopeFilter", Kind::filter, {} },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gxautowah#autowah", "autowah", Kind::filter, {} },
        { "mda-lv2", Format::lv2, "http://drobilla.net/plugins/mda/RezFilter", "RezFilter", Kind::filter, {} },
        { "caps", Format::ladspa, "caps.so", "AutoFilter", Kind::filter, {} },
    };
    return table;
}

//==============================================================================
/** The material looped block by block, the same for every contender. */
class Feed
{
public:
    Feed() : material (thornwade::benchmarks::noisePlusTones (materialSeconds)) {}

    /** A channel of the material from `position` on; every contender keeps its own position. */
    const float* channel (int ch, int position) const { return material.getReadPointer (ch, position); }

    int nextPosition (int position) const
    {
        position += blockSize;
        return position + blockSize > material.getNumSamples() ? 0 : position;
    }

private:
    juce::AudioBuffer<float> material;
};

/** Something that processes one stereo block of the material per call. */
class Contender
{
public:
    virtual ~Contender() = default;

    /** Copies the next block of material in and processes it. */
    virtual void processBlock() = 0;

    /** After a block, anything suspicious about the output (a peer doing no work). */
    virtual std::string doubts() const { return {}; }
};

/** The floor: the block fed in and copied to the output, what a pass-through plug-in does. */
class PlainCopy final : public Contender
{
public:
    explicit PlainCopy (const Feed& f) : feed (f) {}

    void processBlock() override
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::memcpy (input[ch], feed.channel (ch, position), sizeof (float) * blockSize);
            std::memcpy (output[ch], input[ch], sizeof (float) * blockSize);
        }
        position = feed.nextPosition (position);
        __asm__ __volatile__ ("" : : "r"(output[1]) : "memory");
    }

private:
    const Feed& feed;
    int position = 0;
    float input[numChannels][blockSize] {};
    float output[numChannels][blockSize] {};
};

/** Our processor, processing in place as a host hands it the block. */
class Ours final : public Contender
{
public:
    explicit Ours (const Feed& f) : feed (f), block (numChannels, blockSize) {}

    void set (const char* identifier, float realValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (identifier);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    /** Lets the plug-in's message-thread work (the link between modOn and masterBypass) run. */
    void settleMessages() { processor.applyToggleLinkNow(); }

    void prepare() { processor.prepareToPlay (sampleRate, blockSize); }

    /** Switches between two modes every `blocks` blocks, so that a cross-fade is always running. */
    void alternateModes (int first, int second, int blocks)
    {
        alternation = { first, second };
        blocksPerSwitch = blocks;
    }

    void processBlock() override
    {
        if (blocksPerSwitch > 0 && blockCount++ % blocksPerSwitch == 0)
        {
            towardSecond = ! towardSecond;
            set (id::modMode, (float) (towardSecond ? alternation.second : alternation.first));
        }

        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, feed.channel (ch, position), blockSize);

        position = feed.nextPosition (position);
        processor.processBlock (block, midi);
    }

private:
    const Feed& feed;
    ThornwadeEffectsAudioProcessor processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
    std::pair<int, int> alternation;
    int blocksPerSwitch = 0;
    int blockCount = 0;
    bool towardSecond = false;
};

//==============================================================================
/** Audio buffers of a peer: the block's two channels in and out, and silence and scratch space
    for ports beyond them (side chains, CV). */
struct PeerBuffers
{
    float input[numChannels][blockSize] {};
    float output[numChannels][blockSize] {};
    float silence[blockSize] {};
    std::vector<std::vector<float>> scratch;

    float* newScratch()
    {
        scratch.emplace_back ((size_t) blockSize, 0.0f);
        return scratch.back().data();
    }

    /** Whether the last block came out silent or unchanged, signs that a peer does no work. */
    std::string doubts() const
    {
        float peak = 0.0f, change = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                peak = std::max (peak, std::abs (output[ch][i]));
                change = std::max (change, std::abs (output[ch][i] - input[ch][i]));
            }
        }

        if (peak < 1.0e-6f)
            return "silent output";
        return change < 1.0e-6f ? "output equals input" : "";
    }
};

/** How a peer's audio ports map onto the stereo block: one stereo instance, or one per channel. */
struct Wiring
{
    int instances = 0;
    const char* note = "";
};

Wiring wiringFor (int audioInputs, int audioOutputs)
{
    if (audioInputs >= 2 && audioOutputs >= 2)
        return { 1, "" };
    if (audioInputs == 1 && audioOutputs == 1)
        return { 2, "mono x2" };
    return {};
}

//==============================================================================
/** The LV2 features the peers ask for: URID map and unmap, and the block length options. */
class Lv2Features
{
public:
    Lv2Features()
    {
        mapData = { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Features*> (h)->map (uri); } };
        unmapData = { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<Lv2Features*> (h)->unmap (urid); } };

        const auto intType = map (LV2_ATOM__Int);
        const auto floatType = map (LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        features = {
            { LV2_URID__map, &mapData },
            { LV2_URID__unmap, &unmapData },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            { LV2_BUF_SIZE__fixedBlockLength, nullptr },
            { LV2_BUF_SIZE__powerOf2BlockLength, nullptr },
        };
        for (auto& feature : features)
            featureList.push_back (&feature);
        featureList.push_back (nullptr);
    }

    Lv2Features (const Lv2Features&) = delete;
    Lv2Features& operator= (const Lv2Features&) = delete;

    const LV2_Feature* const* list() const { return featureList.data(); }

    bool provides (const std::string& uri) const
    {
        return std::any_of (features.begin(), features.end(), [&] (const LV2_Feature& f) { return uri == f.URI; });
    }

    LV2_URID map (const char* uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;

        uris.emplace_back (uri);
        const auto urid = (LV2_URID) uris.size();
        ids.emplace (uri, urid);
        return urid;
    }

    const char* unmap (LV2_URID urid) const
    {
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    static constexpr uint32_t atomCapacity = 8192;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
    int32_t blockLength = blockSize;
    int32_t sequenceSize = (int32_t) atomCapacity;
    float rate = (float) sampleRate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
};

/** The lilv world and the URIs of the port classes. */
struct Lv2World
{
    Lv2World()
        : world (lilv_world_new())
    {
        lilv_world_load_all (world);
        audioPort = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
        controlPort = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        cvPort = lilv_new_uri (world, LILV_URI_CV_PORT);
        atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
        inputPort = lilv_new_uri (world, LILV_URI_INPUT_PORT);
        connectionOptional = lilv_new_uri (world, LV2_CORE__connectionOptional);
    }

    ~Lv2World()
    {
        for (auto* node : { audioPort, controlPort, cvPort, atomPort, inputPort, connectionOptional })
            lilv_node_free (node);
        lilv_world_free (world);
    }

    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    LilvWorld* world;
    LilvNode* audioPort;
    LilvNode* controlPort;
    LilvNode* cvPort;
    LilvNode* atomPort;
    LilvNode* inputPort;
    LilvNode* connectionOptional;
    Lv2Features features;
};

class Lv2Peer final : public Contender
{
public:
    /** Instantiates the peer, or leaves `problem` saying why not. */
    Lv2Peer (Lv2World& w, const Peer& peer, const Feed& f)
        : feed (f)
    {
        auto* uri = lilv_new_uri (w.world, peer.plugin);
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w.world), uri);
        lilv_node_free (uri);

        if (plugin == nullptr)
        {
            problem = "not installed";
            return;
        }

        auto* required = lilv_plugin_get_required_features (plugin);
        LILV_FOREACH (nodes, i, required)
        {
            const std::string feature = lilv_node_as_uri (lilv_nodes_get (required, i));
            if (! w.features.provides (feature))
                problem = "needs " + feature;
        }
        lilv_nodes_free (required);
        if (! problem.empty())
            return;

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());

        int audioInputs = 0, audioOutputs = 0;
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, p);
            if (lilv_port_is_a (plugin, port, w.audioPort))
                ++(lilv_port_is_a (plugin, port, w.inputPort) ? audioInputs : audioOutputs);
        }

        const auto wiring = wiringFor (audioInputs, audioOutputs);
        if (wiring.instances == 0)
        {
            problem = "has " + std::to_string (audioInputs) + " audio inputs and " + std::to_string (audioOutputs) + " outputs";
            return;
        }
        note = wiring.note;

        for (int n = 0; n < wiring.instances; ++n)
        {
            auto* instance = lilv_plugin_instantiate (plugin, sampleRate, w.features.list());
            if (instance == nullptr)
            {
                problem = "failed to instantiate";
                return;
            }
            instances.push_back (instance);

            int audioIn = 0, audioOut = 0;
            for (uint32_t p = 0; p < numPorts; ++p)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, p);
                const auto isInput = lilv_port_is_a (plugin, port, w.inputPort);
                void* data = nullptr;

                if (lilv_port_is_a (plugin, port, w.audioPort))
                {
                    // A mono instance takes the channel of its number; a stereo one both.
                    const auto channel = wiring.instances == 1 ? (isInput ? audioIn : audioOut) : n;
                    const auto main = (isInput ? audioIn : audioOut) < (wiring.instances == 1 ? numChannels : 1);
                    if (main)
                        data = isInput ? buffers.input[channel] : buffers.output[channel];
                    else
                        data = isInput ? buffers.silence : buffers.newScratch();
                    ++(isInput ? audioIn : audioOut);
                }
                else if (lilv_port_is_a (plugin, port, w.controlPort))
                {
                    const auto symbol = std::string (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
                    auto value = std::isnan (defaults[p]) ? (std::isnan (minimum[p]) ? 0.0f : minimum[p]) : defaults[p];
                    for (const auto& setting : peer.settings)
                        if (symbol == setting.port)
                            value = setting.value;

                    controls.push_back (std::make_unique<float> (value));
                    data = controls.back().get();
                }
                else if (lilv_port_is_a (plugin, port, w.cvPort))
                {
                    data = isInput ? buffers.silence : buffers.newScratch();
                }
                else if (lilv_port_is_a (plugin, port, w.atomPort))
                {
                    atoms.emplace_back (Lv2Features::atomCapacity / sizeof (uint64_t), 0);
                    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms.back().data());
                    if (isInput)
                    {
                        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
                        sequence->atom.type = w.features.map (LV2_ATOM__Sequence);
                    }
                    else
                    {
                        atomOutputs.push_back (sequence);
                    }
                    data = sequence;
                }
                else if (! lilv_port_has_property (plugin, port, w.connectionOptional))
                {
                    problem = "has a port of an unknown type";
                    return;
                }

                lilv_instance_connect_port (instance, p, data);
            }

            lilv_instance_activate (instance);
            ++activated;
        }
    }

    ~Lv2Peer() override
    {
        for (size_t n = 0; n < instances.size(); ++n)
        {
            if (n < activated)
                lilv_instance_deactivate (instances[n]);
            lilv_instance_free (instances[n]);
        }
    }

    Lv2Peer (const Lv2Peer&) = delete;
    Lv2Peer& operator= (const Lv2Peer&) = delete;

    void processBlock() override
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (buffers.input[ch], feed.channel (ch, position), sizeof (float) * blockSize);
        position = feed.nextPosition (position);

        // The host hands each output sequence its capacity before every run.
        for (auto* sequence : atomOutputs)
        {
            sequence->atom.size = Lv2Features::atomCapacity - sizeof (LV2_Atom);
            sequence->atom.type = 0;
        }

        for (auto* instance : instances)
            lilv_instance_run (instance, blockSize);
    }

    std::string doubts() const override { return buffers.doubts(); }

    std::string problem;
    const char* note = "";

private:
    const Feed& feed;
    int position = 0;
    PeerBuffers buffers;
    std::vector<std::unique_ptr<float>> controls;
    std::vector<std::vector<uint64_t>> atoms;
    std::vector<LV2_Atom_Sequence*> atomOutputs;
    std::vector<LilvInstance*> instances;
    size_t activated = 0;
};

//==============================================================================
/** The default a LADSPA port's hints describe. */
float ladspaDefault (const LADSPA_PortRangeHint& range)
{
    const auto hints = range.HintDescriptor;
    const auto scale = LADSPA_IS_HINT_SAMPLE_RATE (hints) ? (float) sampleRate : 1.0f;
    const auto low = range.LowerBound * scale, high = range.UpperBound * scale;
    const auto between = [&] (float towardHigh)
    {
        if (LADSPA_IS_HINT_LOGARITHMIC (hints) && low > 0.0f && high > 0.0f)
            return std::exp (std::log (low) * (1.0f - towardHigh) + std::log (high) * towardHigh);
        return low * (1.0f - towardHigh) + high * towardHigh;
    };

    switch (hints & LADSPA_HINT_DEFAULT_MASK)
    {
        case LADSPA_HINT_DEFAULT_MINIMUM: return low;
        case LADSPA_HINT_DEFAULT_LOW: return between (0.25f);
        case LADSPA_HINT_DEFAULT_MIDDLE: return between (0.5f);
        case LADSPA_HINT_DEFAULT_HIGH: return between (0.75f);
        case LADSPA_HINT_DEFAULT_MAXIMUM: return high;
        case LADSPA_HINT_DEFAULT_0: return 0.0f;
        case LADSPA_HINT_DEFAULT_1: return 1.0f;
        case LADSPA_HINT_DEFAULT_100: return 100.0f;
        case LADSPA_HINT_DEFAULT_440: return 440.0f;
        default: return LADSPA_IS_HINT_BOUNDED_BELOW (hints) ? low : 0.0f;
    }
}

class LadspaPeer final : public Contender
{
public:
    LadspaPeer (const std::string& folder, const Peer& peer, const Feed& f)
        : feed (f)
    {
        library = dlopen ((folder + "/" + peer.plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            problem = "not installed";
            return;
        }

        const auto describe = reinterpret_cast<LADSPA_Descriptor_Function> (dlsym (library, "ladspa_descriptor"));
        for (unsigned long index = 0; describe != nullptr && descriptor == nullptr; ++index)
        {
            const auto* candidate = describe (index);
            if (candidate == nullptr)
                break;
            if (std::strcmp (candidate->Label, peer.label) == 0)
                descriptor = candidate;
        }

        if (descriptor == nullptr)
        {
            problem = "not installed";
            return;
        }

        int audioInputs = 0, audioOutputs = 0;
        for (unsigned long p = 0; p < descriptor->PortCount; ++p)
            if (LADSPA_IS_PORT_AUDIO (descriptor->PortDescriptors[p]))
                ++(LADSPA_IS_PORT_INPUT (descriptor->PortDescriptors[p]) ? audioInputs : audioOutputs);

        const auto wiring = wiringFor (audioInputs, audioOutputs);
        if (wiring.instances == 0)
        {
            problem = "has " + std::to_string (audioInputs) + " audio inputs and " + std::to_string (audioOutputs) + " outputs";
            return;
        }
        note = wiring.note;

        controls.resize (descriptor->PortCount * (unsigned long) wiring.instances);

        for (int n = 0; n < wiring.instances; ++n)
        {
            auto* handle = descriptor->instantiate (descriptor, (unsigned long) sampleRate);
            if (handle == nullptr)
            {
                problem = "failed to instantiate";
                return;
            }
            handles.push_back (handle);

            int audioIn = 0, audioOut = 0;
            for (unsigned long p = 0; p < descriptor->PortCount; ++p)
            {
                const auto port = descriptor->PortDescriptors[p];
                const auto isInput = LADSPA_IS_PORT_INPUT (port);
                float* data = nullptr;

                if (LADSPA_IS_PORT_AUDIO (port))
                {
                    const auto channel = wiring.instances == 1 ? (isInput ? audioIn : audioOut) : n;
                    const auto main = (isInput ? audioIn : audioOut) < (wiring.instances == 1 ? numChannels : 1);
                    if (main)
                        data = isInput ? buffers.input[channel] : buffers.output[channel];
                    else
                        data = isInput ? buffers.silence : buffers.newScratch();
                    ++(isInput ? audioIn : audioOut);
                }
                else
                {
                    auto& value = controls[(size_t) n * descriptor->PortCount + p];
                    value = ladspaDefault (descriptor->PortRangeHints[p]);
                    for (const auto& setting : peer.settings)
                        if (std::to_string (p) == setting.port)
                            value = setting.value;
                    data = &value;
                }

                descriptor->connect_port (handle, p, data);
            }

            if (descriptor->activate != nullptr)
                descriptor->activate (handle);
        }
    }

    ~LadspaPeer() override
    {
        for (auto* handle : handles)
        {
            if (descriptor->deactivate != nullptr)
                descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }

        if (library != nullptr)
            dlclose (library);
    }

    LadspaPeer (const LadspaPeer&) = delete;
    LadspaPeer& operator= (const LadspaPeer&) = delete;

    void processBlock() override
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (buffers.input[ch], feed.channel (ch, position), sizeof (float) * blockSize);
        position = feed.nextPosition (position);

        for (auto* handle : handles)
            descriptor->run (handle, blockSize);
    }

    std::string doubts() const override { return buffers.doubts(); }

    std::string problem;
    const char* note = "";

private:
    const Feed& feed;
    int position = 0;
    void* library = nullptr;
    const LADSPA_Descriptor* descriptor = nullptr;
    PeerBuffers buffers;
    std::vector<float> controls;
    std::vector<LADSPA_Handle> handles;
};

//==============================================================================
/** A contender with its name and the time per block of each round. */
struct Entry
{
    std::string name;
    std::unique_ptr<Contender> contender;
    std::vector<double> roundMicroseconds;
    std::string doubts;

    double median() const
    {
        auto sorted = roundMicroseconds;
        std::sort (sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/** The CPU time of this thread: time the thread spends waiting while another program runs on
    its CPU does not count, which keeps the figures steady on a machine that is not idle. */
double threadMicroseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1.0e6 * (double) now.tv_sec + 1.0e-3 * (double) now.tv_nsec;
}

int pinToOneCpu (int requested)
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    sched_getaffinity (0, sizeof (allowed), &allowed);

    auto cpu = (size_t) std::max (requested, 0);
    if (requested < 0)
        for (size_t c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET (c, &allowed))
                cpu = c;

    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (cpu, &one);
    if (sched_setaffinity (0, sizeof (one), &one) != 0)
        return -1;
    return (int) cpu;
}

class Bench
{
public:
    Bench() : lv2 (std::make_unique<Lv2World>()) {}

    Entry& add (std::string name, std::unique_ptr<Contender> contender)
    {
        entries.push_back ({ std::move (name), std::move (contender), {}, {} });
        return entries.back();
    }

    Ours& addOurs (std::string name, const std::function<void (Ours&)>& configure)
    {
        auto ours = std::make_unique<Ours> (feed);
        auto& raw = *ours;
        ours->set (id::modOn, 1.0f);
        configure (raw);
        raw.settleMessages();
        raw.prepare();
        add (std::move (name), std::move (ours));
        return raw;
    }

    /** Adds a peer, or returns why it could not be. */
    std::string addPeer (const Peer& peer, std::string& note)
    {
        const auto name = std::string (peer.package) + " " + peer.label;
        if (peer.format == Format::lv2)
        {
            auto host = std::make_unique<Lv2Peer> (*lv2, peer, feed);
            if (! host->problem.empty())
                return host->problem;
            note = host->note;
            add (name, std::move (host));
        }
        else
        {
            auto host = std::make_unique<LadspaPeer> ("/usr/lib/ladspa", peer, feed);
            if (! host->problem.empty())
                return host->problem;
            note = host->note;
            add (name, std::move (host));
        }
        return {};
    }

    void run()
    {
        const auto warmUpBlocks = (int) (warmUpSeconds * sampleRate) / blockSize;
        for (auto& entry : entries)
        {
            for (int b = 0; b < warmUpBlocks; ++b)
                entry.contender->processBlock();
            entry.doubts = entry.contender->doubts();
        }

        for (int round = 0; round < numRounds; ++round)
        {
            for (auto& entry : entries)
            {
                const auto start = threadMicroseconds();
                for (int b = 0; b < blocksPerRound; ++b)
                    entry.contender->processBlock();
                entry.roundMicroseconds.push_back ((threadMicroseconds() - start) / blocksPerRound);
            }
        }
    }

    const Entry& entry (const std::string& name) const
    {
        return *std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.name == name; });
    }

    double cost (const std::string& name) const { return entry (name).median(); }

    Feed feed;

private:
    std::unique_ptr<Lv2World> lv2;
    std::vector<Entry> entries;
};

void printLine (const std::string& name, double microseconds, const std::string& remark = {})
{
    const auto line = juce::String::formatted ("  %-38s %8.2f us %7.3f %%  ", name.c_str(), microseconds,
                                               100.0 * microseconds / blockMicroseconds) + remark;
    std::printf ("%s\n", line.trimEnd().toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto cpu = pinToOneCpu (argc > 1 ? std::atoi (argv[1]) : -1);
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero

    Bench bench;
    const std::string floorName = "floor";
    bench.add (floorName, std::make_unique<PlainCopy> (bench.feed));

    // Idle: modulation off, and host bypass on (which switches modOn off in turn) after the bypass
    // ramp has settled in the warm-up.
    const auto* const idleOff = "ours idle: modOn off";
    const auto* const idleBypassed = "ours idle: masterBypass on";
    bench.addOurs (idleOff, [] (Ours& o) { o.set (id::modOn, 0.0f); });
    bench.addOurs (idleBypassed, [] (Ours& o) { o.set (id::masterBypass, 1.0f); });

    const auto ourName = [] (const KindInfo& k) { return std::string ("ours: ") + k.ourMode; };
    for (const auto& k : kinds)
        bench.addOurs (ourName (k), [&] (Ours& o)
        {
            o.set (id::modMode, (float) k.modeIndex);
            if (k.kind == Kind::chorus)
                o.set (id::chorusVoices, 3.0f);
        });

    for (int voices = 1; voices <= 2; ++voices)
        bench.addOurs ("ours: Chorus, " + std::to_string (voices) + " voice" + (voices > 1 ? "s" : ""), [=] (Ours& o)
        {
            o.set (id::modMode, 2.0f);
            o.set (id::chorusVoices, (float) (voices - 1));
        });

    // The 30 ms a cross-fade lasts, rounded up to whole blocks, as in the processor benchmarks.
    const auto blocksPerFade = ((int) std::floor (0.03 * sampleRate) + blockSize - 1) / blockSize;
    const std::string crossFadeName = "ours: Chorus<->Flanger cross-fades";
    bench.addOurs (crossFadeName, [&] (Ours& o)
    {
        o.set (id::modMode, 2.0f);
        o.alternateModes (2, 3, blocksPerFade);
    });

    std::vector<std::pair<const Peer*, std::string>> found, missing;
    for (const auto& peer : peers())
    {
        std::string note;
        const auto problem = bench.addPeer (peer, note);
        (problem.empty() ? found : missing).emplace_back (&peer, problem.empty() ? note : problem);
    }

    bench.run();

    const auto floorCost = bench.cost (floorName);
    const auto net = [&] (const std::string& name) { return bench.cost (name) - floorCost; };

    std::printf ("48 kHz stereo, 256-sample blocks, FTZ/DAZ on, pinned to CPU %d; median of %d rounds of %d s.\n",
                 cpu, numRounds, materialSeconds);
    std::printf ("Cost: thread CPU time per 256-sample stereo block (%.0f us of audio) net of the floor\n"
                 "(the block fed in and copied out, as a pass-through does), and as %% of real time.\n"
                 "Mono peers run one instance per channel (\"mono x2\").\n", blockMicroseconds);
    std::printf ("Our block loops run their %s build.\n\n", instructionset::chosenName());

    std::printf ("  %-38s %8.2f us gross\n", "floor: plain copy of the block", floorCost);
    for (const auto* idle : { idleOff, idleBypassed })
        std::printf ("  %-38s %8.2f us gross = %.1f x floor\n", idle, bench.cost (idle), bench.cost (idle) / floorCost);

    for (const auto& k : kinds)
    {
        std::printf ("\n%s\n", k.title);
        std::vector<double> costs;
        for (const auto& [peer, note] : found)
        {
            if (peer->kind != k.kind)
                continue;
            const auto name = std::string (peer->package) + " " + peer->label;
            const auto& doubts = bench.entry (name).doubts;
            costs.push_back (net (name));
            printLine (name, costs.back(), doubts.empty() ? note : note + " " + doubts + "!");
        }
        for (const auto& [peer, problem] : missing)
            if (peer->kind == k.kind)
                std::printf ("  %-38s %s\n", (std::string (peer->package) + " " + peer->label).c_str(), problem.c_str());

        const auto ours = net (ourName (k));
        if (costs.empty())
        {
            printLine (ourName (k), ours);
            continue;
        }

        const auto kindMedian = median (costs);
        printLine ("median of peers", kindMedian);
        printLine (ourName (k), ours, "ours/median " + juce::String (ours / kindMedian, 2).toStdString());
        if (k.kind == Kind::chorus)
            for (const auto* voices : { "ours: Chorus, 1 voice", "ours: Chorus, 2 voices" })
                printLine (voices, net (voices), "ours/median " + juce::String (net (voices) / kindMedian, 2).toStdString());
    }

    std::printf ("\nMode cross-fade (switching every %d blocks, a fade always running)\n", blocksPerFade);
    printLine (crossFadeName, net (crossFadeName));
    return 0;
}
