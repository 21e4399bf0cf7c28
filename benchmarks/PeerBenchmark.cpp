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
// Besides at rest, every contender plays the sessions of SessionMoves.h: every control moved
// every block (our continuous parameters; a peer's control ports, but for its switches, triggers,
// whole-number and list ports, as our choices and switches stay), one lane ramping all the time
// (our mode's rate or the Filter's frequency; the peer's port of the same job, where it has
// one), and Drive at 50 % (our `modDrive`; the peer's drive port, where it has one). Ours also
// plays the tone gliding, every factory preset and a mode switch every 20 blocks.
//
// Usage: thornwade_peer_benchmark [cpu]   (the CPU to pin to; the last one allowed by default)

#include "BenchmarkMaterial.h"
#include "SessionMoves.h"
#include "core/Parameters.h"
#include "core/PluginProcessor.h"
#include "dsp/InstructionSet.h"
#include "presets/FactoryPresets.h"

#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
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
#include <deque>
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

    | Package        | Plug-in                                                   | Kind      | Settings              | Lane (and drive) port |
    |----------------|-----------------------------------------------------------|-----------|-----------------------|-----------------------|
    | calf-plugins   | http://calf.sourceforge.net/plugins/Phaser                | phaser    | defaults              | mod_rate |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_phaser#_phaser | phaser    | defaults (mono)       | speed |
    | caps           | caps.so PhaserII                                          | phaser    | defaults (mono)       | 0 rate |
    | swh-plugins    | phasers_1217.so lfoPhaser                                 | phaser    | defaults (mono)       | 0 LFO rate |
    | swh-plugins    | phasers_1217.so autoPhaser                                | phaser    | defaults (mono)       | none (follows the level) |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gxtubevibrato#tubevibrato | vibrato | defaults (mono) | speed; drive: drive |
    | tap-plugins    | tap_vibrato.so tap_vibrato                                | vibrato   | 5 Hz, depth 10 %      | 0 frequency |
    | calf-plugins   | http://calf.sourceforge.net/plugins/MultiChorus           | chorus    | defaults (4 voices)   | mod_rate |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo | chorus | defaults | freq |
    | tap-plugins    | tap_chorusflanger.so tap_chorusflanger                    | chorus    | defaults              | 0 frequency |
    | caps           | caps.so ChorusI                                           | chorus    | defaults (mono)       | 2 rate |
    | swh-plugins    | multivoice_chorus_1201.so multivoiceChorus                | chorus    | 4 voices (mono)       | 4 LFO frequency |
    | calf-plugins   | http://calf.sourceforge.net/plugins/Flanger               | flanger   | defaults              | mod_rate |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_flanger#_flanger | flanger | defaults (mono)       | freq |
    | mda-lv2        | http://drobilla.net/plugins/mda/ThruZero                  | flanger   | defaults              | rate |
    | swh-plugins    | flanger_1191.so flanger                                   | flanger   | defaults (mono)       | 2 LFO frequency |
    | swh-plugins    | retro_flange_1208.so retroFlange                          | flanger   | defaults (mono)       | 1 flange frequency |
    | swh-plugins    | dj_flanger_1438.so djFlanger                              | flanger   | defaults (mono)       | 1 LFO period |
    | calf-plugins   | http://calf.sourceforge.net/plugins/Pulsator              | tremolo   | defaults              | hz |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_tremolo#_tremolo | tremolo | defaults (mono)       | freq |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gxtubetremelo#tubetremelo | tremolo | defaults (mono) | speed; drive: drive |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gx_switched_tremolo_#_switched_tremolo_ | tremolo | defaults (mono) | FREQ0 |
    | tap-plugins    | tap_tremolo.so tap_tremolo                                | tremolo   | 5 Hz, depth 50 % (mono) | 0 frequency |
    | calf-plugins   | http://calf.sourceforge.net/plugins/RotarySpeaker         | rotary    | defaults              | treble_speed |
    | mda-lv2        | http://drobilla.net/plugins/mda/Leslie                    | rotary    | defaults              | speed |
    | tap-plugins    | tap_rotspeak.so tap_rotspeak                              | rotary    | rotor 6 Hz, horn 7 Hz | 0 rotor frequency |
    | calf-plugins   | http://calf.sourceforge.net/plugins/EnvelopeFilter        | filter    | defaults              | upper |
    | guitarix-lv2   | http://guitarix.sourceforge.net/plugins/gxautowah#autowah | filter    | defaults (mono)       | none (no control) |
    | mda-lv2        | http://drobilla.net/plugins/mda/RezFilter                 | filter    | defaults              | freq |
    | caps           | caps.so AutoFilter                                        | filter    | defaults (mono)       | 2 frequency |

    The TAP plug-ins' defaults are a rate and depth of zero (no effect), hence their settings. The
    lane is the port that does the job of our lane (symbol for LV2, index for LADSPA): a peer
    without one sits out the one-lane session, and so does a peer without a drive stage the
    driven one. */
struct Peer
{
    const char* package;
    Format format;
    const char* plugin;      // LV2 URI, or the LADSPA file in the LADSPA folder
    const char* label;       // LADSPA label; the short name printed for LV2
    Kind kind;
    std::vector<Setting> settings;
    const char* lane = nullptr;     // the port ramped in the one-lane session
    const char* drive = nullptr;    // the port set to the middle of its range in the driven session
};

const std::vector<Peer>& peers()
{
    static const std::vector<Peer> table {
        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/Phaser", "Phaser", Kind::phaser, {}, "mod_rate" },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_phaser#_phaser", "gx_phaser", Kind::phaser, {}, "speed" },
        { "caps", Format::ladspa, "caps.so", "PhaserII", Kind::phaser, {}, "0" },
        { "swh-plugins", Format::ladspa, "phasers_1217.so", "lfoPhaser", Kind::phaser, {}, "0" },
        { "swh-plugins", Format::ladspa, "phasers_1217.so", "autoPhaser", Kind::phaser, {}, nullptr },

        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gxtubevibrato#tubevibrato", "tubevibrato", Kind::vibrato, {}, "speed", "drive" },
        { "tap-plugins", Format::ladspa, "tap_vibrato.so", "tap_vibrato", Kind::vibrato, { { "0", 5.0f }, { "1", 10.0f } }, "0" },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/MultiChorus", "MultiChorus", Kind::chorus, {}, "mod_rate" },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_chorus_stereo#_chorus_stereo", "gx_chorus_stereo", Kind::chorus, {}, "freq" },
        { "tap-plugins", Format::ladspa, "tap_chorusflanger.so", "tap_chorusflanger", Kind::chorus, {}, "0" },
        { "caps", Format::ladspa, "caps.so", "ChorusI", Kind::chorus, {}, "2" },
        { "swh-plugins", Format::ladspa, "multivoice_chorus_1201.so", "multivoiceChorus", Kind::chorus, { { "0", 4.0f } }, "4" },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/Flanger", "Flanger", Kind::flanger, {}, "mod_rate" },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_flanger#_flanger", "gx_flanger", Kind::flanger, {}, "freq" },
        { "mda-lv2", Format::lv2, "http://drobilla.net/plugins/mda/ThruZero", "ThruZero", Kind::flanger, {}, "rate" },
        { "swh-plugins", Format::ladspa, "flanger_1191.so", "flanger", Kind::flanger, {}, "2" },
        { "swh-plugins", Format::ladspa, "retro_flange_1208.so", "retroFlange", Kind::flanger, {}, "1" },
        { "swh-plugins", Format::ladspa, "dj_flanger_1438.so", "djFlanger", Kind::flanger, {}, "1" },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/Pulsator", "Pulsator", Kind::tremolo, {}, "hz" },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_tremolo#_tremolo", "gx_tremolo", Kind::tremolo, {}, "freq" },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gxtubetremelo#tubetremelo", "tubetremelo", Kind::tremolo, {}, "speed", "drive" },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gx_switched_tremolo_#_switched_tremolo_", "switched_tremolo", Kind::tremolo, {}, "FREQ0" },
        { "tap-plugins", Format::ladspa, "tap_tremolo.so", "tap_tremolo", Kind::tremolo, { { "0", 5.0f }, { "1", 50.0f } }, "0" },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/RotarySpeaker", "RotarySpeaker", Kind::rotary, {}, "treble_speed" },
        { "mda-lv2", Format::lv2, "http://drobilla.net/plugins/mda/Leslie", "Leslie", Kind::rotary, {}, "speed" },
        { "tap-plugins", Format::ladspa, "tap_rotspeak.so", "tap_rotspeak", Kind::rotary, { { "0", 6.0f }, { "1", 7.0f } }, "0" },

        { "calf-plugins", Format::lv2, "http://calf.sourceforge.net/plugins/EnvelopeFilter", "EnvelopeFilter", Kind::filter, {}, "upper" },
        { "guitarix-lv2", Format::lv2, "http://guitarix.sourceforge.net/plugins/gxautowah#autowah", "autowah", Kind::filter, {}, nullptr },
        { "mda-lv2", Format::lv2, "http://drobilla.net/plugins/mda/RezFilter", "RezFilter", Kind::filter, {}, "freq" },
        { "caps", Format::ladspa, "caps.so", "AutoFilter", Kind::filter, {}, "2" },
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

    /** Applies a factory preset through the host's program call. */
    void applyFactoryPreset (int index) { processor.setCurrentProgram (index); }

    int mode() { return (int) std::lround (processor.getParameterTree().getRawParameterValue (id::modMode)->load()); }

    /** Lets the plug-in's message-thread work (the link between modOn and masterBypass) run. */
    void settleMessages() { processor.applyToggleLinkNow(); }

    void prepare() { processor.prepareToPlay (sampleRate, blockSize); }

    /** What the session moves before each block. */
    thornwade::benchmarks::OurMoves& moves() { return sessionMoves; }

    void processBlock() override
    {
        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, feed.channel (ch, position), blockSize);

        position = feed.nextPosition (position);
        sessionMoves.beforeBlock();
        processor.processBlock (block, midi);
    }

private:
    const Feed& feed;
    ThornwadeEffectsAudioProcessor processor;
    thornwade::benchmarks::OurMoves sessionMoves { processor };
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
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

    /** Whether the last block came out silent, unchanged or not finite, signs that a peer does no
        work or has run away. */
    std::string doubts() const
    {
        float peak = 0.0f, change = 0.0f;
        auto finite = true;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                finite = finite && std::isfinite (output[ch][i]);
                peak = std::max (peak, std::abs (output[ch][i]));
                change = std::max (change, std::abs (output[ch][i] - input[ch][i]));
            }
        }

        if (! finite)
            return "non-finite output";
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

/** What a contender plays: at rest, or one of the sessions of SessionMoves.h. */
enum class Session
{
    atRest,
    everyControl,
    oneLane,
    driven,
    toneGlide
};

const Session sessions[] { Session::atRest, Session::everyControl, Session::oneLane, Session::driven, Session::toneGlide };

const char* title (Session session)
{
    switch (session)
    {
        case Session::atRest: return "at rest";
        case Session::everyControl: return "every control";
        case Session::oneLane: return "one lane";
        case Session::driven: return "Drive 50 %";
        case Session::toneGlide: return "tone glide";
    }
    return "";
}

/** A control input of a peer with its value in each instance (the two instances of a mono peer
    always take the same value). */
struct PeerControl
{
    std::string port;  // symbol (LV2) or index (LADSPA)
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool logarithmic = false;
    bool held = false; // a switch, trigger, whole-number or list port, or one without a range
    std::vector<float*> values;

    /** The value at a normalised position of the range, as a host's automation lane maps it. */
    float at (double position) const
    {
        if (logarithmic && minimum > 0.0f && maximum > 0.0f)
            return (float) (minimum * std::pow ((double) maximum / minimum, position));
        return (float) (minimum + (maximum - minimum) * position);
    }

    void set (float value)
    {
        for (auto* v : values)
            *v = value;
    }
};

/** The control inputs of a peer, and what its session moves of them before each block. */
class PeerControls
{
public:
    /** The value a control port of one instance is connected to. */
    float* connect (const std::string& port, float value, float minimum, float maximum, bool logarithmic, bool held)
    {
        auto found = std::find_if (controls.begin(), controls.end(), [&] (const PeerControl& c) { return c.port == port; });
        if (found == controls.end())
            found = controls.insert (controls.end(), { port, minimum, maximum, logarithmic, held, {} });

        storage.push_back (value);
        found->values.push_back (&storage.back());
        return &storage.back();
    }

    /** Sets the session up; false when the peer has no control for it. */
    bool play (Session session, const Peer& peer)
    {
        const auto named = [&] (const char* port)
        {
            return std::find_if (controls.begin(), controls.end(), [&] (const PeerControl& c) { return port != nullptr && c.port == port; });
        };

        switch (session)
        {
            case Session::atRest:
                return true;

            case Session::everyControl:
                for (size_t place = 0; place < controls.size(); ++place)
                    if (! controls[place].held)
                        moves.emplace_back (place, thornwade::benchmarks::everyControlSweep (place, controls.size()));
                return ! moves.empty();

            case Session::oneLane:
            {
                const auto lane = named (peer.lane);
                if (lane == controls.end())
                    return false;
                moves.emplace_back ((size_t) (lane - controls.begin()), thornwade::benchmarks::laneSweep());
                return true;
            }

            case Session::driven:
            {
                const auto drive = named (peer.drive);
                if (drive == controls.end())
                    return false;
                drive->set (drive->at (thornwade::benchmarks::drivePercent / 100.0));
                return true;
            }

            case Session::toneGlide: // no peer has a tone tilt
                return false;
        }
        return false;
    }

    void beforeBlock()
    {
        for (const auto& [place, pattern] : moves)
            controls[place].set (controls[place].at (pattern.at (block)));
        ++block;
    }

private:
    std::vector<PeerControl> controls;
    std::deque<float> storage; // addresses stay put as values are added
    std::vector<std::pair<size_t, thornwade::benchmarks::Sweep>> moves;
    int64_t block = 0;
};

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
        logarithmic = lilv_new_uri (world, LV2_PORT_PROPS__logarithmic);
        for (const auto* property : { LV2_CORE__toggled, LV2_PORT_PROPS__trigger, LV2_CORE__integer, LV2_CORE__enumeration })
            heldProperties.push_back (lilv_new_uri (world, property));
    }

    ~Lv2World()
    {
        for (auto* node : { audioPort, controlPort, cvPort, atomPort, inputPort, connectionOptional, logarithmic })
            lilv_node_free (node);
        for (auto* node : heldProperties)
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
    LilvNode* logarithmic;
    std::vector<LilvNode*> heldProperties; // the port properties of controls a session keeps still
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
                else if (lilv_port_is_a (plugin, port, w.controlPort) && ! isInput)
                {
                    data = &controlOutputs.emplace_back (0.0f);
                }
                else if (lilv_port_is_a (plugin, port, w.controlPort))
                {
                    const auto symbol = std::string (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
                    auto value = std::isnan (defaults[p]) ? (std::isnan (minimum[p]) ? 0.0f : minimum[p]) : defaults[p];
                    for (const auto& setting : peer.settings)
                        if (symbol == setting.port)
                            value = setting.value;

                    const auto held = std::isnan (minimum[p]) || std::isnan (maximum[p])
                                   || std::any_of (w.heldProperties.begin(), w.heldProperties.end(),
                                                   [&] (const LilvNode* property) { return lilv_port_has_property (plugin, port, property); });
                    data = controls.connect (symbol, value, minimum[p], maximum[p], lilv_port_has_property (plugin, port, w.logarithmic), held);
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

        controls.beforeBlock();
        for (auto* instance : instances)
            lilv_instance_run (instance, blockSize);
    }

    std::string doubts() const override { return buffers.doubts(); }

    std::string problem;
    const char* note = "";
    PeerControls controls;

private:
    const Feed& feed;
    int position = 0;
    PeerBuffers buffers;
    std::deque<float> controlOutputs;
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
                else if (! isInput)
                {
                    data = &controlOutputs.emplace_back (0.0f);
                }
                else
                {
                    const auto& range = descriptor->PortRangeHints[p];
                    auto value = ladspaDefault (range);
                    for (const auto& setting : peer.settings)
                        if (std::to_string (p) == setting.port)
                            value = setting.value;

                    const auto hints = range.HintDescriptor;
                    const auto scale = LADSPA_IS_HINT_SAMPLE_RATE (hints) ? (float) sampleRate : 1.0f;
                    const auto held = LADSPA_IS_HINT_TOGGLED (hints) || LADSPA_IS_HINT_INTEGER (hints)
                                   || ! LADSPA_IS_HINT_BOUNDED_BELOW (hints) || ! LADSPA_IS_HINT_BOUNDED_ABOVE (hints);
                    data = controls.connect (std::to_string (p), value, range.LowerBound * scale, range.UpperBound * scale,
                                             LADSPA_IS_HINT_LOGARITHMIC (hints), held);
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

        controls.beforeBlock();
        for (auto* handle : handles)
            descriptor->run (handle, blockSize);
    }

    std::string doubts() const override { return buffers.doubts(); }

    std::string problem;
    const char* note = "";
    PeerControls controls;

private:
    const Feed& feed;
    int position = 0;
    void* library = nullptr;
    const LADSPA_Descriptor* descriptor = nullptr;
    PeerBuffers buffers;
    std::deque<float> controlOutputs;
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

    /** Adds a peer playing `session` under `name`, or returns why it could not be. */
    std::string addPeer (const Peer& peer, Session session, const std::string& name, std::string& note)
    {
        if (peer.format == Format::lv2)
            return addHost (std::make_unique<Lv2Peer> (*lv2, peer, feed), peer, session, name, note);
        return addHost (std::make_unique<LadspaPeer> ("/usr/lib/ladspa", peer, feed), peer, session, name, note);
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
                if (entry.doubts.empty())
                    entry.doubts = entry.contender->doubts();
            }
        }
    }

    const Entry& entry (const std::string& name) const
    {
        return *std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.name == name; });
    }

    double cost (const std::string& name) const { return entry (name).median(); }

    bool has (const std::string& name) const
    {
        return std::any_of (entries.begin(), entries.end(), [&] (const Entry& e) { return e.name == name; });
    }

    Feed feed;

private:
    template <typename Host>
    std::string addHost (std::unique_ptr<Host> host, const Peer& peer, Session session, const std::string& name, std::string& note)
    {
        if (! host->problem.empty())
            return host->problem;
        if (! host->controls.play (session, peer))
            return "has no control for it";
        note = host->note;
        add (name, std::move (host));
        return {};
    }

    std::unique_ptr<Lv2World> lv2;
    std::vector<Entry> entries;
};

/** The name of a contender playing a session. */
std::string entryName (const std::string& name, Session session)
{
    return session == Session::atRest ? name : name + ", " + title (session);
}

constexpr int nameWidth = 42;

/** A contender's costs in every session it played, side by side: at rest with its share of real
    time, the others with their ratio to the cost at rest. */
void printSessions (const std::string& name, const std::function<std::pair<bool, double> (Session)>& net, const std::string& remark = {})
{
    auto line = juce::String::formatted ("  %-*s", nameWidth, name.c_str());
    const auto [played, atRest] = net (Session::atRest);
    for (const auto session : sessions)
    {
        const auto [has, cost] = net (session);
        if (! has || ! played)
            line += juce::String::formatted ("  %15s", "-");
        else if (session == Session::atRest)
            line += juce::String::formatted ("%8.2f us %6.3f %%", cost, 100.0 * cost / blockMicroseconds);
        else
            line += juce::String::formatted ("  %8.2f us %4.2fx", cost, cost / atRest);
    }
    std::printf ("%s\n", (line + "  " + remark).trimEnd().toRawUTF8());
}

void printHeading (const char* heading)
{
    auto line = juce::String::formatted ("\n%-*s", nameWidth + 2, heading);
    for (const auto session : sessions)
        line += juce::String::formatted (session == Session::atRest ? "%18s" : "  %15s", title (session));
    std::printf ("%s\n", line.toRawUTF8());
}

void printLine (const std::string& name, double microseconds, const std::string& remark = {})
{
    const auto line = juce::String::formatted ("  %-*s%8.2f us %6.3f %%  ", nameWidth, name.c_str(), microseconds,
                                               100.0 * microseconds / blockMicroseconds) + remark;
    std::printf ("%s\n", line.trimEnd().toRawUTF8());
}

/** One of our processors as the kind tables show it: a mode, and the chorus with its voices. */
struct OurRow
{
    std::string name;
    Kind kind;
    int mode;
    int voices;
};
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

    std::vector<OurRow> ourRows;
    for (const auto& k : kinds)
        ourRows.push_back ({ std::string ("ours: ") + k.ourMode, k.kind, k.modeIndex, k.kind == Kind::chorus ? 4 : 1 });
    ourRows.push_back ({ "ours: Chorus, 1 voice", Kind::chorus, 2, 1 });
    ourRows.push_back ({ "ours: Chorus, 2 voices", Kind::chorus, 2, 2 });

    for (const auto& row : ourRows)
    {
        for (const auto session : sessions)
            bench.addOurs (entryName (row.name, session), [&] (Ours& o)
            {
                o.set (id::modMode, (float) row.mode);
                o.set (id::chorusVoices, (float) (row.voices - 1));
                switch (session)
                {
                    case Session::atRest: break;
                    case Session::everyControl: o.moves().everyParameter(); break;
                    case Session::oneLane: o.moves().oneLane (row.mode); break;
                    case Session::driven: o.set (id::modDrive, thornwade::benchmarks::drivePercent); break;
                    case Session::toneGlide: o.moves().toneGlide(); break;
                }
            });
    }

    // Every factory preset, applied as the host's program list applies it.
    const auto factoryPresets = thornwade::presets::createFactoryPresets();
    std::vector<std::pair<std::string, int>> presetRows; // name and mode
    for (size_t index = 0; index < factoryPresets.size(); ++index)
    {
        const auto name = "ours: " + factoryPresets[index].name.toStdString();
        auto& ours = bench.addOurs (name, [&] (Ours& o) { o.applyFactoryPreset ((int) index); });
        presetRows.emplace_back (name, ours.mode());
    }

    // The 30 ms a cross-fade lasts, rounded up to whole blocks, as in the processor benchmarks.
    const auto blocksPerFade = ((int) std::floor (0.03 * sampleRate) + blockSize - 1) / blockSize;
    const std::string crossFadeName = "ours: Chorus<->Flanger cross-fades";
    bench.addOurs (crossFadeName, [&] (Ours& o) { o.moves().switchModes ({ 2, 3 }, blocksPerFade); });

    const auto modeSwitchName = "ours: every mode in turn, every " + std::to_string (thornwade::benchmarks::blocksPerModeSwitch) + " blocks";
    bench.addOurs (modeSwitchName, [] (Ours& o)
    {
        o.moves().switchModes ({ 0, 1, 2, 3, 4, 5, 6 }, thornwade::benchmarks::blocksPerModeSwitch);
    });

    std::vector<std::pair<const Peer*, std::string>> found, missing;
    for (const auto& peer : peers())
    {
        const auto name = std::string (peer.package) + " " + peer.label;
        std::string note;
        const auto problem = bench.addPeer (peer, Session::atRest, name, note);
        (problem.empty() ? found : missing).emplace_back (&peer, problem.empty() ? note : problem);
        if (! problem.empty())
            continue;

        for (const auto session : sessions)
            if (session != Session::atRest)
                bench.addPeer (peer, session, entryName (name, session), note);
    }

    bench.run();

    const auto floorCost = bench.cost (floorName);
    const auto net = [&] (const std::string& name) { return bench.cost (name) - floorCost; };
    const auto sessionsOf = [&] (const std::string& name)
    {
        return [&, name] (Session session) -> std::pair<bool, double>
        {
            const auto entry = entryName (name, session);
            return bench.has (entry) ? std::pair { true, net (entry) } : std::pair { false, 0.0 };
        };
    };

    std::printf ("48 kHz stereo, 256-sample blocks, FTZ/DAZ on, pinned to CPU %d; median of %d rounds of %d s.\n",
                 cpu, numRounds, materialSeconds);
    std::printf ("Cost: thread CPU time per 256-sample stereo block (%.0f us of audio) net of the floor\n"
                 "(the block fed in and copied out, as a pass-through does), and as %% of real time.\n"
                 "Mono peers run one instance per channel (\"mono x2\").\n", blockMicroseconds);
    std::printf ("Sessions, each with its ratio to the cost at rest: every control moved every block, one\n"
                 "lane ramping all the time, Drive at 50 %%, the tone gliding (\"-\": no such control).\n"
                 "The median of peers is the median cost of each column, with the median of the ratios.\n");
    std::printf ("Our block loops run their %s build.\n\n", instructionset::chosenName());

    std::printf ("  %-*s%8.2f us gross\n", nameWidth, "floor: plain copy of the block", floorCost);
    for (const auto* idle : { idleOff, idleBypassed })
        std::printf ("  %-*s%8.2f us gross = %.1f x floor\n", nameWidth, idle, bench.cost (idle), bench.cost (idle) / floorCost);

    for (const auto& k : kinds)
    {
        printHeading (k.title);
        std::map<Session, std::vector<double>> costs, ratios;
        for (const auto& [peer, note] : found)
        {
            if (peer->kind != k.kind)
                continue;
            const auto name = std::string (peer->package) + " " + peer->label;
            const auto played = sessionsOf (name);
            for (const auto session : sessions)
            {
                if (const auto [has, cost] = played (session); has)
                {
                    costs[session].push_back (cost);
                    ratios[session].push_back (cost / played (Session::atRest).second);
                }
            }
            // What looks like a peer doing no work, in any session.
            std::string remark = note;
            for (const auto session : sessions)
            {
                const auto entry = entryName (name, session);
                if (bench.has (entry) && ! bench.entry (entry).doubts.empty())
                    remark += std::string (remark.empty() ? "" : " ") + (session == Session::atRest ? "" : title (session) + std::string (": "))
                            + bench.entry (entry).doubts + "!";
            }
            printSessions (name, played, remark);
        }
        for (const auto& [peer, problem] : missing)
            if (peer->kind == k.kind)
                std::printf ("  %-*s%s\n", nameWidth, (std::string (peer->package) + " " + peer->label).c_str(), problem.c_str());

        const auto kindMedian = costs.count (Session::atRest) > 0 ? median (costs[Session::atRest]) : 0.0;
        if (kindMedian > 0.0)
        {
            auto line = juce::String::formatted ("  %-*s", nameWidth, "median of peers");
            for (const auto session : sessions)
            {
                if (costs.count (session) == 0)
                    line += juce::String::formatted ("  %15s", "-");
                else if (session == Session::atRest)
                    line += juce::String::formatted ("%8.2f us %6.3f %%", kindMedian, 100.0 * kindMedian / blockMicroseconds);
                else
                    line += juce::String::formatted ("  %8.2f us %4.2fx", median (costs[session]), median (ratios[session]));
            }
            std::printf ("%s\n", line.trimEnd().toRawUTF8());
        }

        for (const auto& row : ourRows)
        {
            if (row.kind != k.kind)
                continue;
            const auto ours = net (row.name);
            printSessions (row.name, sessionsOf (row.name),
                           kindMedian > 0.0 ? "ours/median " + juce::String (ours / kindMedian, 2).toStdString() : std::string());
        }
    }

    // A preset's mode at its defaults is the row of that mode with one chorus voice.
    const auto atDefaults = [&] (int mode)
    {
        return std::find_if (ourRows.begin(), ourRows.end(), [&] (const OurRow& r) { return r.mode == mode && r.voices == 1; })->name;
    };
    std::printf ("\nFactory presets (ours at rest, and the ratio to the preset's mode at its defaults)\n");
    for (const auto& [name, mode] : presetRows)
        printLine (name, net (name),
                   juce::String (net (name) / net (atDefaults (mode)), 2).toStdString() + "x " + thornwade::benchmarks::modeNames[mode]);

    double modesAtRest = 0.0;
    for (int mode = 0; mode < thornwade::benchmarks::numModes; ++mode)
        modesAtRest += net (atDefaults (mode)) / thornwade::benchmarks::numModes;

    std::printf ("\nMode switches (a cross-fade always running; every mode in turn, against their mean at rest)\n");
    printLine (crossFadeName, net (crossFadeName));
    printLine (modeSwitchName, net (modeSwitchName), juce::String (net (modeSwitchName) / modesAtRest, 2).toStdString() + "x");
    return 0;
}
