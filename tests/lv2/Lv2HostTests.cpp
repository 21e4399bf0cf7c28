// A small LV2 host that loads the built module as simple and full hosts do: each host gives the
// plug-in a different set of features, connects every port and runs blocks of its own length.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);

void __libc_free (void*);

// Heap requests and mutex locks are counted while the test thread runs the plug-in: every one of
// them, and apart the large ones (audio buffers: a run longer than the framework prepared for
// would make it grow its audio buffer).
constexpr size_t largeRequest = 16384;
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> anyAllocationCount { 0 };
std::atomic<int> lockCount { 0 };

void countRequest (size_t size)
{
    if (! countingAllocations)
        return;

    ++anyAllocationCount;

    if (size >= largeRequest)
        ++allocationCount;
}

void* malloc (size_t size)
{
    countRequest (size);
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countRequest (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    countRequest (size);
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    if (countingAllocations && pointer != nullptr)
        ++anyAllocationCount;
    __libc_free (pointer);
}

using MutexFunction = int (*) (pthread_mutex_t*);

/** The C library's own function, looked up once; before that (while the program starts, one
    thread only) a lock is let through without locking. */
int callLibrary (const char* name, MutexFunction& function, pthread_mutex_t* mutex)
{
    static thread_local bool lookingUp = false;

    if (function == nullptr)
    {
        if (lookingUp)
            return 0;

        lookingUp = true;
        function = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        lookingUp = false;
    }

    return function (mutex);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static MutexFunction library = nullptr;

    if (countingAllocations)
        ++lockCount;
    return callLibrary ("pthread_mutex_lock", library, mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static MutexFunction library = nullptr;

    if (countingAllocations)
        ++lockCount;
    return callLibrary ("pthread_mutex_trylock", library, mutex);
}
}

namespace
{
constexpr const char* pluginUri = "https://thornwade-dsp.com/plugins/modulation";
constexpr double sampleRate = 48000.0;
constexpr uint32_t longRun = 10000;

// Port numbers of the plug-in's LV2 description.
enum Port : uint32_t { inLeft, inRight, outLeft, outRight, eventsIn, eventsOut, latency, freeWheeling, enabled };

/** An entry point of the module, which stays loaded for the whole test run as in a host. */
template <typename Function>
Function entryPoint (const char* name)
{
    static void* module = dlopen (THORNWADE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        throw std::runtime_error (std::string ("cannot load ") + THORNWADE_LV2_BINARY);

    return reinterpret_cast<Function> (dlsym (module, name));
}

const LV2_Descriptor& descriptor()
{
    static const LV2_Descriptor* loaded = entryPoint<LV2_Descriptor_Function> ("lv2_descriptor") (0);
    return *loaded;
}

/** The features one kind of host gives. */
struct HostKind
{
    const char* name;
    bool givesMap;
    bool boundsBlocks;
    int32_t maxBlockLength; // 0: no options at all
};

const HostKind fullHost { "full", true, true, 512 };

void PrintTo (const HostKind& kind, std::ostream* stream)
{
    *stream << "host giving " << kind.name;
}

/** A host's own URID map. */
struct UridMap
{
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        const auto found = std::find (uris.begin(), uris.end(), uri);

        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin() + 1);

        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri)
                           {
                               return static_cast<UridMap*> (handle)->map (uri);
                           } };
};

/** One plug-in instance in a host of the given kind, with every port connected. */
class HostedPlugin
{
public:
    explicit HostedPlugin (const HostKind& kindIn, double rateIn = sampleRate)
        : kind (kindIn), rate (rateIn)
    {
        clearEventInput();
        std::vector<const LV2_Feature*> features;

        if (kind.givesMap)
            features.push_back (&mapFeature);

        if (kind.boundsBlocks)
            features.push_back (&boundedFeature);

        if (kind.maxBlockLength > 0)
        {
            options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &kind.maxBlockLength },
                        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            optionsFeature.data = options.data();
            features.push_back (&optionsFeature);
        }

        features.push_back (nullptr);
        handle = descriptor().instantiate (&descriptor(), rate, "", features.data());

        if (handle == nullptr)
            return;

        const auto connect = [this] (Port port, void* data) { descriptor().connect_port (handle, port, data); };
        connect (inLeft, input[0].data());
        connect (inRight, input[1].data());
        connect (outLeft, output[0].data());
        connect (outRight, output[1].data());
        connect (eventsIn, eventInput.data());
        connect (eventsOut, eventOutput.data());
        connect (latency, &latencyValue);
        connect (freeWheeling, &freeWheelingValue);
        connect (enabled, &enabledValue);
        descriptor().activate (handle);
    }

    ~HostedPlugin()
    {
        if (handle != nullptr)
        {
            descriptor().deactivate (handle);
            descriptor().cleanup (handle);
        }
    }

    bool started() const { return handle != nullptr; }
    LV2_Handle getHandle() const { return handle; }
    const LV2_Feature* getMapFeature() const { return &mapFeature; }

    /** Runs numSamples of a stereo test tone in one call, or in the host's blocks when the host
        promises a bound. Returns the number of large heap requests made while the plug-in ran. */
    int process (uint32_t numSamples)
    {
        for (uint32_t i = 0; i < numSamples; ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            input[0][i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 220.0 * t));
            input[1][i] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 330.0 * t));
        }

        clearEventOutput();
        allocationCount = 0;
        countingAllocations = true;

        if (kind.boundsBlocks)
        {
            for (uint32_t start = 0; start < numSamples; start += static_cast<uint32_t> (kind.maxBlockLength))
            {
                const auto length = std::min (numSamples - start, static_cast<uint32_t> (kind.maxBlockLength));
                descriptor().connect_port (handle, inLeft, input[0].data() + start);
                descriptor().connect_port (handle, inRight, input[1].data() + start);
                descriptor().connect_port (handle, outLeft, output[0].data() + start);
                descriptor().connect_port (handle, outRight, output[1].data() + start);
                descriptor().run (handle, length);
                clearEventInput();
            }
        }
        else
        {
            descriptor().run (handle, numSamples);
        }

        countingAllocations = false;
        clearEventInput();
        return allocationCount;
    }

    /** Queues a parameter change (in the parameter's own units) for the next run. */
    void sendParameter (const std::string& parameterId, float value, int64_t frame)
    {
        struct SetMessage
        {
            LV2_Atom_Event event;
            LV2_Atom_Object_Body object;
            LV2_Atom_Property_Body propertyKey;
            LV2_URID property;
            uint32_t pad;
            LV2_Atom_Property_Body valueKey;
            float value;
            uint32_t pad2;
        } message {};

        message.event.time.frames = frame;
        message.event.body.type = urids.map (LV2_ATOM__Object);
        message.event.body.size = static_cast<uint32_t> (sizeof (SetMessage) - sizeof (LV2_Atom_Event));
        message.object.otype = urids.map (LV2_PATCH__Set);
        message.propertyKey.key = urids.map (LV2_PATCH__property);
        message.propertyKey.value = { sizeof (LV2_URID), urids.map (LV2_ATOM__URID) };
        message.property = urids.map ((std::string (pluginUri) + ":" + parameterId).c_str());
        message.valueKey.key = urids.map (LV2_PATCH__value);
        message.valueKey.value = { sizeof (float), urids.map (LV2_ATOM__Float) };
        message.value = value;

        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventInput.data());
        std::memcpy (reinterpret_cast<char*> (&sequence->body) + sequence->atom.size, &message, sizeof (message));
        sequence->atom.size += sizeof (message);
    }

    /** What the plug-in saves through its state interface: values with their types, by key URI. */
    using SavedState = std::map<std::string, std::pair<std::string, std::string>>;

    SavedState saveState()
    {
        struct Saving { HostedPlugin& host; SavedState state; } saving { *this, {} };
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            auto& self = *static_cast<Saving*> (handle);
            self.state[self.host.urids.uris[key - 1]] = { self.host.urids.uris[type - 1], std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        };

        const LV2_Feature* noFeatures[] { nullptr };
        EXPECT_EQ (stateInterface().save (handle, store, &saving, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures), LV2_STATE_SUCCESS);
        return saving.state;
    }

    void restoreState (const SavedState& state)
    {
        struct Restoring { HostedPlugin& host; const SavedState& state; uint32_t type = 0; } restoring { *this, state };
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            auto& self = *static_cast<Restoring*> (handle);
            const auto found = self.state.find (self.host.urids.uris[key - 1]);

            if (found == self.state.end())
                return nullptr;

            *size = found->second.second.size();
            *type = self.host.urids.map (found->second.first.c_str());
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return found->second.second.data();
        };

        const LV2_Feature* noFeatures[] { nullptr };
        EXPECT_EQ (stateInterface().restore (handle, retrieve, &restoring, 0, noFeatures), LV2_STATE_SUCCESS);
    }

    /** The values of the parameter changes the plug-in reported in the last run. */
    std::vector<float> reportedValues (const std::string& parameterId)
    {
        std::vector<float> values;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (eventOutput.data());
        const auto property = urids.map ((std::string (pluginUri) + ":" + parameterId).c_str());
        const auto* position = reinterpret_cast<const char*> (&sequence->body + 1);
        const auto* end = reinterpret_cast<const char*> (&sequence->body) + sequence->atom.size;

        while (position < end)
        {
            const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (position);
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event.body);

            if (event.body.type == urids.map (LV2_ATOM__Object) && object->body.otype == urids.map (LV2_PATCH__Set))
            {
                LV2_URID key = 0;
                float value = 0.0f;
                auto* item = reinterpret_cast<const char*> (&object->body + 1);

                while (item < reinterpret_cast<const char*> (&object->body) + object->atom.size)
                {
                    const auto& prop = *reinterpret_cast<const LV2_Atom_Property_Body*> (item);

                    if (prop.key == urids.map (LV2_PATCH__property))
                        key = *reinterpret_cast<const LV2_URID*> (&prop + 1);
                    else if (prop.key == urids.map (LV2_PATCH__value))
                        value = *reinterpret_cast<const float*> (&prop + 1);

                    item += sizeof (LV2_Atom_Property_Body) + ((prop.value.size + 7) & ~7u);
                }

                if (key == property)
                    values.push_back (value);
            }

            position += sizeof (LV2_Atom_Event) + ((event.body.size + 7) & ~7u);
        }

        return values;
    }

    std::vector<float> input[2] { std::vector<float> (longRun), std::vector<float> (longRun) };
    std::vector<float> output[2] { std::vector<float> (longRun), std::vector<float> (longRun) };
    float enabledValue = 1.0f;

private:
    static const LV2_State_Interface& stateInterface()
    {
        return *static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
    }

    void clearEventInput()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventInput.data());
        sequence->atom = { sizeof (LV2_Atom_Sequence_Body), urids.map (LV2_ATOM__Sequence) };
        sequence->body = { 0, 0 };
    }

    void clearEventOutput()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventOutput.data());
        sequence->atom = { static_cast<uint32_t> (eventOutput.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), urids.map (LV2_ATOM__Chunk) };
    }

    HostKind kind;
    double rate;
    UridMap urids;
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    std::vector<LV2_Options_Option> options;
    std::vector<uint64_t> eventInput = std::vector<uint64_t> (4096);
    std::vector<uint64_t> eventOutput = std::vector<uint64_t> (4096);
    float latencyValue = 0.0f, freeWheelingValue = 0.0f;
    LV2_Handle handle = nullptr;

};

// Hosts that give the plug-in less than the framework asks for: nothing at all, only a URID map,
// or a map and a maximum block length without promising to keep to it.
const HostKind simpleHosts[] {
    { "nothing", false, false, 0 },
    { "map only", true, false, 0 },
    { "map and maximum block length, no bound", true, false, 512 },
};

class SimpleHost : public testing::TestWithParam<HostKind>
{
};

INSTANTIATE_TEST_SUITE_P (Lv2, SimpleHost, testing::ValuesIn (simpleHosts),
                          [] (const testing::TestParamInfo<HostKind>& info)
                          {
                              std::string name = info.param.name;
                              std::replace_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum (static_cast<unsigned char> (c)); }, '_');
                              return name;
                          });

TEST_P (SimpleHost, LongRunGivesTheAudioOfAFullHostsBlocksWithoutGrowingBuffers)
{
    HostedPlugin reference (fullHost);
    HostedPlugin plugin (GetParam());
    ASSERT_TRUE (reference.started());
    ASSERT_TRUE (plugin.started());

    reference.process (longRun);
    EXPECT_EQ (plugin.process (longRun), 0);

    for (int channel = 0; channel < 2; ++channel)
    {
        double energy = 0.0;

        for (uint32_t i = 0; i < longRun; ++i)
        {
            const auto sample = plugin.output[channel][i];
            ASSERT_TRUE (std::isfinite (sample)) << "channel " << channel << " sample " << i;
            ASSERT_NEAR (sample, reference.output[channel][i], 1.0e-5f) << "channel " << channel << " sample " << i;
            energy += static_cast<double> (sample) * sample;
        }

        EXPECT_GT (std::sqrt (energy / longRun), 0.05) << "channel " << channel;
    }
}

TEST_P (SimpleHost, DisabledPluginPassesTheInputThroughAndReportsItsBypass)
{
    HostedPlugin plugin (GetParam());
    ASSERT_TRUE (plugin.started());

    plugin.enabledValue = 0.0f;
    plugin.process (longRun);

    // The bypass cross-fade takes 20 ms (960 samples); after it the output is the input exactly.
    for (int channel = 0; channel < 2; ++channel)
        for (uint32_t i = 1000; i < longRun; ++i)
            ASSERT_EQ (plugin.output[channel][i], plugin.input[channel][i]) << "channel " << channel << " sample " << i;

    // A host with a URID map reads the plug-in's parameter reports.
    if (GetParam().givesMap)
    {
        const auto reported = plugin.reportedValues ("masterBypass");
        EXPECT_FALSE (reported.empty());
        EXPECT_TRUE (std::all_of (reported.begin(), reported.end(), [] (float value) { return value == 1.0f; }));
    }
}

TEST_P (SimpleHost, ParameterChangeLateInALongRunTakesEffect)
{
    if (! GetParam().givesMap)
        GTEST_SKIP() << "a host without a URID map cannot name parameters";

    HostedPlugin reference (GetParam());
    HostedPlugin plugin (GetParam());
    ASSERT_TRUE (reference.started());
    ASSERT_TRUE (plugin.started());

    // Output -12 dB: a gain of 10^(-0.6) on the processed signal, reached within a 30 ms ramp.
    plugin.sendParameter ("outputGain", -12.0f, 8000);
    reference.process (longRun);
    plugin.process (longRun);

    const auto gain = std::pow (10.0f, -0.6f);

    for (int channel = 0; channel < 2; ++channel)
    {
        // The change is due late in the run: the run's beginning does not hear it.
        for (uint32_t i = 0; i < 512; ++i)
            ASSERT_EQ (plugin.output[channel][i], reference.output[channel][i]) << "channel " << channel << " sample " << i;

        for (uint32_t i = longRun - 200; i < longRun; ++i)
            ASSERT_NEAR (plugin.output[channel][i], gain * reference.output[channel][i], 1.0e-5f) << "channel " << channel << " sample " << i;
    }
}

TEST_P (SimpleHost, StateSavedFromOneInstanceRestoresAnother)
{
    if (! GetParam().givesMap)
        GTEST_SKIP() << "a host without a URID map cannot keep state";

    HostedPlugin original (GetParam());
    HostedPlugin restored (GetParam());
    HostedPlugin reference (GetParam());
    ASSERT_TRUE (original.started());
    ASSERT_TRUE (restored.started());
    ASSERT_TRUE (reference.started());

    original.sendParameter ("outputGain", -12.0f, 0);
    original.process (longRun);
    restored.restoreState (original.saveState());
    restored.process (longRun);
    reference.process (longRun);

    const auto gain = std::pow (10.0f, -0.6f);

    for (int channel = 0; channel < 2; ++channel)
        for (uint32_t i = longRun - 200; i < longRun; ++i)
            ASSERT_NEAR (restored.output[channel][i], gain * reference.output[channel][i], 1.0e-5f) << "channel " << channel << " sample " << i;
}

/** A parameter as the plug-in's LV2 description gives it to hosts. */
struct DescribedParameter
{
    std::string identifier;
    float minimum = 0.0f, maximum = 1.0f;
};

std::vector<DescribedParameter> describedParameters()
{
    const std::string binary = THORNWADE_LV2_BINARY;
    std::ifstream file (binary.substr (0, binary.rfind ('/')) + "/dsp.ttl");
    const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::vector<DescribedParameter> parameters;
    const std::string start = "\nplug:";

    for (auto at = text.find (start); at != std::string::npos; at = text.find (start, at + 1))
    {
        const auto nameEnd = text.find_first_of (" \t\n", at + start.size());
        const auto blockEnd = text.find ("\n\n", at + 1);
        const auto block = text.substr (at, blockEnd - at);

        if (block.find ("a lv2:Parameter") == std::string::npos)
            continue;

        DescribedParameter parameter;
        parameter.identifier = text.substr (at + start.size(), nameEnd - at - start.size());
        const auto number = [&block] (const char* key) { return std::stof (block.substr (block.find (key) + std::strlen (key))); };
        parameter.minimum = number ("lv2:minimum ");
        parameter.maximum = number ("lv2:maximum ");
        parameters.push_back (parameter);
    }

    return parameters;
}

// Automation moves every parameter in every block, and the effect switch and the host bypass
// now and then; after the first run nothing the plug-in does on the audio thread may allocate
// or free memory, in any mode at any rate. (The framework's own LV2 client takes the processor's
// callback lock around each block and its parameters lock their listener lists when they
// change: those locks are counted and shown, not failed.)
TEST (AudioThread, AutomatedRunsAllocateNothingAfterTheFirst)
{
    const auto parameters = describedParameters();
    ASSERT_EQ (parameters.size(), 50u);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int mode = 0; mode < 7; ++mode)
        {
            HostedPlugin plugin (fullHost, rate);
            ASSERT_TRUE (plugin.started());
            plugin.sendParameter ("modMode", (float) mode, 0);
            plugin.process (512);
            anyAllocationCount = 0;
            lockCount = 0;

            int allocations = 0, locks = 0;

            for (int block = 0; block < 24; ++block)
            {
                for (size_t p = 0; p < parameters.size(); ++p)
                {
                    const auto& parameter = parameters[p];

                    if (parameter.identifier == "modMode")
                        continue;

                    const auto toggles = parameter.identifier == "modOn" || parameter.identifier == "masterBypass";
                    const auto position = toggles ? (float) ((block / 6 + (parameter.identifier == "modOn" ? 1 : 0)) % 2)
                                                  : (float) ((block * 7 + (int) p * 3) % 10) / 9.0f;
                    plugin.sendParameter (parameter.identifier, parameter.minimum + position * (parameter.maximum - parameter.minimum),
                                          (int64_t) (p * 5));
                }

                plugin.process (512);
                allocations += anyAllocationCount;
                locks += lockCount;
                anyAllocationCount = 0;
                lockCount = 0;
            }

            EXPECT_EQ (allocations, 0) << "mode " << mode << " at " << rate << " Hz";
            std::printf ("mode %d at %g Hz: %d allocations, %d locks (the framework's) in 24 automated runs\n",
                         mode, rate, allocations, locks);
        }
    }
}

/** A 16-bit stereo WAV file of a test tone. */
void writeTestTone (const std::string& path, uint32_t numFrames)
{
    std::ofstream file (path, std::ios::binary);
    const auto put = [&file] (auto value) { file.write (reinterpret_cast<const char*> (&value), sizeof (value)); };
    const auto dataBytes = numFrames * 4;

    file.write ("RIFF", 4);
    put (static_cast<uint32_t> (36 + dataBytes));
    file.write ("WAVEfmt ", 8);
    put (uint32_t { 16 });
    put (uint16_t { 1 });
    put (uint16_t { 2 });
    put (static_cast<uint32_t> (sampleRate));
    put (static_cast<uint32_t> (sampleRate * 4));
    put (uint16_t { 4 });
    put (uint16_t { 16 });
    file.write ("data", 4);
    put (dataBytes);

    for (uint32_t i = 0; i < numFrames; ++i)
        for (const auto frequency : { 220.0, 330.0 })
            put (static_cast<int16_t> (16000.0 * std::sin (2.0 * M_PI * frequency * i / sampleRate)));
}

/** The largest sample magnitude of a 16-bit WAV file's data, or -1 when it has none. */
int peakOfWavFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto data = bytes.find ("data");

    if (data == std::string::npos || bytes.size() <= data + 8)
        return -1;

    int peak = 0;

    for (auto i = data + 8; i + 1 < bytes.size(); i += 2)
    {
        int16_t sample;
        std::memcpy (&sample, bytes.data() + i, sizeof (sample));
        peak = std::max (peak, std::abs (static_cast<int> (sample)));
    }

    return peak;
}

// Debian's command-line file processor gives a URID map and the block length as options, but no
// bound on the block length.
TEST (CommandLineFileProcessor, RunsThePluginOverAFile)
{
    if (std::system ("command -v lv2file > /dev/null") != 0)
        GTEST_SKIP() << "lv2file is not installed (Debian package lv2file)";

    const std::string binary = THORNWADE_LV2_BINARY;
    const auto bundleFolder = binary.substr (0, binary.rfind ('/'));
    const auto bundleParent = bundleFolder.substr (0, bundleFolder.rfind ('/'));
    const auto input = testing::TempDir() + "thornwade-lv2-in.wav";
    const auto output = testing::TempDir() + "thornwade-lv2-out.wav";
    std::remove (output.c_str());
    writeTestTone (input, 20000);

    const auto command = "LV2_PATH='" + bundleParent + "' lv2file -i '" + input + "' -o '" + output + "' " + pluginUri;
    const auto status = std::system (command.c_str());

    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << command;
    EXPECT_GT (peakOfWavFile (output), 1000);
}

// A host opens the editor with the instance it got from the plug-in, in a window of its own.
TEST (Lv2Editor, OpensForTheHostsInstanceAndCloses)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "the editor test needs a display";
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1600, 800, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    {
        HostedPlugin plugin ({ "map only", true, false, 0 });
        ASSERT_TRUE (plugin.started());

        const auto& editor = *entryPoint<LV2UI_DescriptorFunction> ("lv2ui_descriptor") (0);
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.getHandle() };
        const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature* features[] { &instanceAccess, &parentWindow, plugin.getMapFeature(), nullptr };
        LV2UI_Widget widget = nullptr;
        const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};

        auto* handle = editor.instantiate (&editor, pluginUri, "", write, nullptr, &widget, features);
        ASSERT_NE (handle, nullptr);
        EXPECT_NE (widget, nullptr);
        editor.cleanup (handle);
    }

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
} // namespace
