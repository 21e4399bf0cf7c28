// A small LV2 host that loads the built module as simple and full hosts do: each host gives the
// plug-in a different set of features, connects every port and runs blocks of its own length.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// C linkage lets these definitions stand in for the C library's malloc, calloc and realloc, while
// the __libc_ names reach glibc's own allocator, so forwarding does not recurse. free is not
// replaced: the pointers returned here are glibc's own and go back to it unchanged.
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

// A single request of a gigabyte can only come from a plug-in preparing for a block length it
// misread: the host refuses it, so that the plug-in fails to start instead of filling the machine.
constexpr size_t refusedRequest = size_t { 1 } << 30;

void countRequest (size_t size)
{
    if (! countingAllocations)
        return;

    ++anyAllocationCount;

    if (size >= largeRequest)
        ++allocationCount;
}

bool refuses (size_t count, size_t size)
{
    if (size != 0 && count >= refusedRequest / size)
    {
        errno = ENOMEM;
        return true;
    }

    return false;
}

void* malloc (size_t size)
{
    countRequest (size);
    return refuses (1, size) ? nullptr : __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countRequest (count * size);
    return refuses (count, size) ? nullptr : __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    countRequest (size);
    return refuses (1, size) ? nullptr : __libc_realloc (pointer, size);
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
// About 208 ms at 48 kHz. It also sizes the audio buffers of HostedPlugin, so process must not be
// asked for more samples than this.
constexpr uint32_t longRun = 10000;

// Port numbers of the plug-in's LV2 description.
enum Port : uint32_t { inLeft, inRight, outLeft, outRight, eventsIn, eventsOut, latency, freeWheeling, enabled };

/** An entry point of the module, which stays loaded for the whole test run as in a host. */
template <typename Function>
Function entryPoint (const char* name)
{
    // One static exists per Function type, so dlopen runs once for each type of entry point and
    // yields the same loaded module. There is no dlclose, which keeps the function pointers and
    // descriptors handed out valid until the process ends.
    static void* module = dlopen (THORNWADE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        throw std::runtime_error (std::string ("cannot load ") + THORNWADE_LV2_BINARY);

    return reinterpret_cast<Function> (dlsym (module, name));
}

const LV2_Descriptor& descriptor()
{
    // Looked up once; the instances share this descriptor, and its functions tell them apart by
    // the handle they are given.
    static const LV2_Descriptor* loaded = entryPoint<LV2_Descriptor_Function> ("lv2_descriptor") (0);
    return *loaded;
}

/** How a host hands over its URID map. */
enum class MapGiven
{
    none,         // no map feature
    holdingNoMap, // the map feature, its data pointer null
    working
};

/** How a host names the longest block it runs. */
enum class MaximumGiven
{
    noOptions,
    optionsWithoutIt, // options (sample rate, sequence size), no maximum block length
    asInt,
    asLong
};

/** The module's block length when the host names none it can read. */
constexpr uint32_t defaultBlockLength = 4096;

/** The features one kind of host gives. */
struct HostKind
{
    std::string name;
    MapGiven map;
    bool boundsBlocks;
    MaximumGiven maximum;
    int64_t maxBlockLength; // when the options name it

    bool givesMap() const { return map == MapGiven::working; }
    bool namesMaximum() const { return maximum == MaximumGiven::asInt || maximum == MaximumGiven::asLong; }

    /** A host that promises a bound and names it runs blocks no longer; every other host runs
        whatever it has in one call. */
    bool keepsToItsMaximum() const { return boundsBlocks && namesMaximum(); }

    /** The longest block the plug-in is run with behind the module's entry: the host's own
        blocks, else the maximum it names, else the default. A host without a map of its own
        to share names nothing the plug-in can read. */
    uint32_t longestBlock() const
    {
        if (keepsToItsMaximum() || (namesMaximum() && givesMap()))
            return static_cast<uint32_t> (maxBlockLength);

        return defaultBlockLength;
    }
};

const HostKind fullHost { "full", MapGiven::working, true, MaximumGiven::asInt, 512 };

/** A host that gives everything and runs blocks of the given length. */
HostKind fullHostWithBlocksOf (uint32_t length)
{
    return { "full", MapGiven::working, true, MaximumGiven::asInt, length };
}

// GoogleTest finds this by argument-dependent lookup and prints the host's name for a test
// parameter instead of its raw bytes.
void PrintTo (const HostKind& kind, std::ostream* stream)
{
    *stream << "host giving " << kind.name;
}

/** Every combination of features the module's entry tells apart: the URID map given, missing or
    holding no map; the bound on block lengths promised or not; the options missing, without a
    maximum block length, or with one as an Int or a Long atom. */
std::vector<HostKind> everyHostKind()
{
    const std::pair<MapGiven, const char*> maps[] {
        { MapGiven::none, "no map" }, { MapGiven::holdingNoMap, "a map feature holding no map" }, { MapGiven::working, "a map" }
    };
    const std::pair<MaximumGiven, const char*> maxima[] {
        { MaximumGiven::noOptions, "no options" },
        { MaximumGiven::optionsWithoutIt, "options without a maximum block length" },
        { MaximumGiven::asInt, "the maximum block length as an Int" },
        { MaximumGiven::asLong, "the maximum block length as a Long" },
    };

    std::vector<HostKind> kinds;

    for (const auto& [map, mapName] : maps)
        for (const auto bounds : { false, true })
            for (const auto& [maximum, maximumName] : maxima)
                kinds.push_back ({ std::string (mapName) + ", " + (bounds ? "a bound" : "no bound") + ", " + maximumName,
                                   map, bounds, maximum, maximum == MaximumGiven::asLong ? 1024 : 512 });

    return kinds;
}

/** A host's own URID map. */
struct UridMap
{
    // A URID is the position in this list plus one, because LV2 reserves 0 for "no URID". Entries
    // are only appended, so an id once given stays valid.
    std::vector<std::string> uris;

    // The first URI asked for gets 1, a second one 2, and asking for the first again returns 1.
    LV2_URID map (const char* uri)
    {
        const auto found = std::find (uris.begin(), uris.end(), uri);

        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin() + 1);

        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    // The C callback finds its map through the handle, which is this object's address. A copied or
    // moved UridMap would still point to the old object, so it has to stay where it was built.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri)
                           {
                               return static_cast<UridMap*> (handle)->map (uri);
                           } };
};

/** A parameter change a host sends, in the parameter's own units, at a frame of its run. */
struct ParameterEvent
{
    std::string parameterId;
    float value;
    int64_t frame;
};

/** A parameter value the plug-in reports to the host, at a frame of the host's run. */
struct Report
{
    int64_t frame;
    std::string parameterId;
    float value;

    bool operator== (const Report& other) const
    {
        return frame == other.frame && parameterId == other.parameterId && value == other.value;
    }
};

void PrintTo (const Report& report, std::ostream* stream)
{
    *stream << report.parameterId << " = " << report.value << " at frame " << report.frame;
}

/** One plug-in instance in a host of the given kind, with every port connected. */
class HostedPlugin
{
public:
    explicit HostedPlugin (const HostKind& kindIn, double rateIn = sampleRate)
        : kind (kindIn), rate (rateIn)
    {
        // The options come first, as hosts number them first; a host that shares no map still
        // numbers them with its own.
        if (kind.maximum != MaximumGiven::noOptions)
        {
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &rateOption });

            if (kind.maximum == MaximumGiven::asInt)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &intMaximum });
            else if (kind.maximum == MaximumGiven::asLong)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int64_t), urids.map (LV2_ATOM__Long), &kind.maxBlockLength });

            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.map (LV2_ATOM__Int), &sequenceSize });
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            optionsFeature.data = options.data();
        }

        clearEventInput();
        std::vector<const LV2_Feature*> features;

        if (kind.map == MapGiven::working)
            features.push_back (&mapFeature);
        else if (kind.map == MapGiven::holdingNoMap)
            features.push_back (&mapFeatureHoldingNoMap);

        if (kind.boundsBlocks)
            features.push_back (&boundedFeature);

        if (kind.maximum != MaximumGiven::noOptions)
            features.push_back (&optionsFeature);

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
        // Without an instance there is nothing to shut down. The members are destroyed after this
        // body, so the connected buffers are still there during deactivate and cleanup.
        if (handle != nullptr)
        {
            descriptor().deactivate (handle);
            descriptor().cleanup (handle);
        }
    }

    bool started() const { return handle != nullptr; }
    LV2_Handle getHandle() const { return handle; }
    // Hands the editor the same map as the instance, so that both use the same numbers for the
    // same URIs.
    const LV2_Feature* getMapFeature() const { return &mapFeature; }

    /** Runs numSamples of a stereo test tone, starting the tone anew, with the parameter changes
        queued by sendParameter. Returns the number of large heap requests made while the plug-in
        ran. */
    int process (uint32_t numSamples)
    {
        for (uint32_t i = 0; i < numSamples; ++i)
            for (int channel = 0; channel < 2; ++channel)
                input[channel][i] = testTone (channel, i);

        allocationCount = 0;
        runInTheHostsBlocks (numSamples, pendingEvents);
        pendingEvents.clear();
        return allocationCount;
    }

    /** Queues a parameter change (in the parameter's own units) for the next run. */
    void sendParameter (const std::string& parameterId, float value, int64_t frame)
    {
        pendingEvents.push_back ({ parameterId, value, frame });
    }

    /** Runs the next numSamples of a test tone that goes on from run to run, with these parameter
        changes at frames of the run, and returns the run's output. */
    std::vector<float> playOn (uint32_t numSamples, const std::vector<ParameterEvent>& events)
    {
        for (uint32_t i = 0; i < numSamples; ++i)
            for (int channel = 0; channel < 2; ++channel)
                input[channel][i] = testTone (channel, tonePosition + i);

        tonePosition += numSamples;
        runInTheHostsBlocks (numSamples, events);

        std::vector<float> result (output[0].begin(), output[0].begin() + numSamples);
        result.insert (result.end(), output[1].begin(), output[1].begin() + numSamples);
        return result;
    }

    /** What the plug-in saves through its state interface: values with their types, by key URI. */
    using SavedState = std::map<std::string, std::pair<std::string, std::string>>;

    // The store callback turns the plug-in's URIDs back into URIs. URIDs are private to one
    // UridMap, and the saved state has to make sense to another instance with a map of its own.
    SavedState saveState()
    {
        struct Saving { HostedPlugin& host; SavedState state; } saving { *this, {} };
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            auto& self = *static_cast<Saving*> (handle);
            // Copies the value's bytes with their explicit size, so zero bytes inside binary data
            // survive and nothing depends on the plug-in's memory after the call.
            self.state[self.host.urids.uris[key - 1]] = { self.host.urids.uris[type - 1], std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        };

        const LV2_Feature* noFeatures[] { nullptr };
        EXPECT_EQ (stateInterface().save (handle, store, &saving, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures), LV2_STATE_SUCCESS);
        return saving.state;
    }

    // The reverse of saveState: the plug-in asks by its own URIDs, which are looked up as URIs,
    // and the type is mapped to this host's numbers. The bytes returned belong to the caller's
    // state, which outlives the restore call.
    void restoreState (const SavedState& state)
    {
        struct Restoring { HostedPlugin& host; const SavedState& state; uint32_t type = 0; } restoring { *this, state };
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            auto& self = *static_cast<Restoring*> (handle);
            const auto found = self.state.find (self.host.urids.uris[key - 1]);

            // A null result tells the plug-in that this key was not saved.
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

    /** The values of one parameter's changes the plug-in reported in the last run. */
    std::vector<float> reportedValues (const std::string& parameterId) const
    {
        std::vector<float> values;

        for (const auto& report : lastReports)
            if (report.parameterId == parameterId)
                values.push_back (report.value);

        return values;
    }

    /** The parameter changes the plug-in reported in the last run, at frames of that run. */
    const std::vector<Report>& reports() const { return lastReports; }

    /** How many of the last run's calls left the event output without a sequence of events. */
    int callsWithoutOutputSequence() const { return lastCallsWithoutSequence; }

    std::vector<float> input[2] { std::vector<float> (longRun), std::vector<float> (longRun) };
    std::vector<float> output[2] { std::vector<float> (longRun), std::vector<float> (longRun) };
    // Connected by address: a value set here reaches the plug-in at the next run without
    // reconnecting. 1 is enabled and 0 is bypassed.
    float enabledValue = 1.0f;

private:
    static const LV2_State_Interface& stateInterface()
    {
        return *static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
    }

    static float testTone (int channel, uint32_t position)
    {
        const auto t = static_cast<double> (position) / sampleRate;
        return static_cast<float> (0.5 * std::sin (2.0 * M_PI * (channel == 0 ? 220.0 : 330.0) * t));
    }

    /** Runs the samples now in the input in one call, or in blocks of the host's maximum when it
        keeps to one; each call gets the events that fall into it, timed from its start, and the
        plug-in's reports are gathered at frames of the whole run. Heap requests and locks are
        counted while the plug-in runs. */
    void runInTheHostsBlocks (uint32_t numSamples, const std::vector<ParameterEvent>& events)
    {
        const auto blockLength = kind.keepsToItsMaximum() ? static_cast<uint32_t> (kind.maxBlockLength) : numSamples;
        lastReports.clear();
        lastCallsWithoutSequence = 0;

        for (uint32_t start = 0; start < numSamples || start == 0; start += blockLength)
        {
            const auto length = std::min (numSamples - start, blockLength);
            const auto isLast = start + length >= numSamples;
            clearEventInput();

            for (const auto& event : events)
                if ((start == 0 || event.frame >= start) && (isLast || event.frame < start + length))
                    appendParameterEvent (event.parameterId, event.value, event.frame - start);

            clearEventOutput();
            descriptor().connect_port (handle, inLeft, input[0].data() + start);
            descriptor().connect_port (handle, inRight, input[1].data() + start);
            descriptor().connect_port (handle, outLeft, output[0].data() + start);
            descriptor().connect_port (handle, outRight, output[1].data() + start);
            countingAllocations = true;
            descriptor().run (handle, length);
            countingAllocations = false;
            readReports (start);

            if (isLast)
                break;
        }

        clearEventInput();
    }

    void appendParameterEvent (const std::string& parameterId, float value, int64_t frame)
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

    /** Adds the parameter changes the plug-in wrote in one call to the run's reports. */
    void readReports (uint32_t callStart)
    {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (eventOutput.data());

        if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
        {
            ++lastCallsWithoutSequence;
            return;
        }

        const auto prefix = std::string (pluginUri) + ":";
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

                if (key != 0 && key <= urids.uris.size() && urids.uris[key - 1].rfind (prefix, 0) == 0)
                    lastReports.push_back ({ event.time.frames + callStart, urids.uris[key - 1].substr (prefix.size()), value });
            }

            position += sizeof (LV2_Atom_Event) + ((event.body.size + 7) & ~7u);
        }
    }

    void clearEventInput()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventInput.data());
        // An empty sequence still has the size of its 8-byte body, not 0; sendParameter relies on
        // this to find the place for the first event.
        sequence->atom = { sizeof (LV2_Atom_Sequence_Body), urids.map (LV2_ATOM__Sequence) };
        sequence->body = { 0, 0 };
    }

    void clearEventOutput()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventOutput.data());
        // Before a run, an LV2 output sequence port carries the room available to the plug-in,
        // here 32768 - 8 = 32760 bytes, with the type Chunk. The plug-in replaces both with the
        // sequence it writes.
        sequence->atom = { static_cast<uint32_t> (eventOutput.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), urids.map (LV2_ATOM__Chunk) };
    }

    HostKind kind;
    double rate;
    float rateOption = static_cast<float> (rate);
    int32_t intMaximum = static_cast<int32_t> (kind.maxBlockLength);
    int32_t sequenceSize = 32768;
    UridMap urids;
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature mapFeatureHoldingNoMap { LV2_URID__map, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    std::vector<LV2_Options_Option> options;
    std::vector<uint64_t> eventInput = std::vector<uint64_t> (4096);
    std::vector<uint64_t> eventOutput = std::vector<uint64_t> (4096);
    float latencyValue = 0.0f, freeWheelingValue = 0.0f;
    LV2_Handle handle = nullptr;
    std::vector<ParameterEvent> pendingEvents;
    uint32_t tonePosition = 0;
    std::vector<Report> lastReports;
    int lastCallsWithoutSequence = 0;
};

class EveryHostKind : public testing::TestWithParam<HostKind>
{
};

INSTANTIATE_TEST_SUITE_P (Lv2, EveryHostKind, testing::ValuesIn (everyHostKind()),
                          [] (const testing::TestParamInfo<HostKind>& info)
                          {
                              std::string name = info.param.name;
                              std::replace_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum (static_cast<unsigned char> (c)); }, '_');
                              return name;
                          });

TEST_P (EveryHostKind, LongRunGivesTheAudioOfAFullHostsBlocksWithoutGrowingBuffers)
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

TEST_P (EveryHostKind, DisabledPluginPassesTheInputThroughAndReportsItsBypass)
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
    if (GetParam().givesMap())
    {
        const auto reported = plugin.reportedValues ("masterBypass");
        EXPECT_FALSE (reported.empty());
        EXPECT_TRUE (std::all_of (reported.begin(), reported.end(), [] (float value) { return value == 1.0f; }));
    }
}

TEST_P (EveryHostKind, ParameterChangeLateInALongRunTakesEffect)
{
    if (! GetParam().givesMap())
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

TEST_P (EveryHostKind, StateSavedFromOneInstanceRestoresAnother)
{
    if (! GetParam().givesMap())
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

/** One run of a host: its length and the parameter changes it carries, at frames inside it. */
struct ScriptedRun
{
    uint32_t length;
    std::vector<ParameterEvent> events;
};

/** Runs longer than any block the plug-in prepares for, each followed by short runs that carry
    parameter changes; the second long run carries changes inside it too, one of them on a
    boundary of every block length the hosts use. The first change of each run is one heard at
    once. */
const std::vector<ScriptedRun> splitAndShortRuns {
    { longRun, {} },
    { 300, { { "outputGain", -12.0f, 150 } } },
    { 200, { { "modMode", 2.0f, 10 }, { "chorusDepth", 80.0f, 199 } } },
    { 9000, { { "outputGain", 0.0f, 6000 }, { "chorusMix", 100.0f, 8192 } } },
    { 64, { { "modMode", 4.0f, 63 } } },
    { 7, { { "outputGain", -6.0f, 3 } } },
};

struct PlayedRun
{
    std::vector<float> audio; // both channels, one after the other
    std::vector<Report> reports;
    int callsWithoutOutputSequence = 0;
};

/** Plays the runs in order; the parameter changes of the first runsWithChanges runs go along
    when the host can name parameters, those of later runs do not. */
std::vector<PlayedRun> play (HostedPlugin& plugin, const HostKind& kind, const std::vector<ScriptedRun>& runs,
                             size_t runsWithChanges = std::numeric_limits<size_t>::max())
{
    std::vector<PlayedRun> played;

    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto withChanges = kind.givesMap() && i < runsWithChanges;
        PlayedRun run;
        run.audio = plugin.playOn (runs[i].length, withChanges ? runs[i].events : std::vector<ParameterEvent> {});
        run.reports = plugin.reports();
        run.callsWithoutOutputSequence = plugin.callsWithoutOutputSequence();
        played.push_back (std::move (run));
    }

    return played;
}

struct SplitRunsPlayed
{
    std::vector<PlayedRun> played;   // on the host under test
    std::vector<PlayedRun> expected; // on a full host running the longest block the kind prepares for
};

/** Plays the split and short runs on a host of the given kind and on a full host beside it. */
SplitRunsPlayed playSplitRunsBesideAFullHost (const HostKind& kind)
{
    HostedPlugin plugin (kind);
    HostedPlugin reference (fullHostWithBlocksOf (kind.longestBlock()));
    EXPECT_TRUE (plugin.started());
    EXPECT_TRUE (reference.started());

    if (! plugin.started() || ! reference.started())
        return {};

    return { play (plugin, kind, splitAndShortRuns), play (reference, kind, splitAndShortRuns) };
}

/** The first sample of a run's channel where two outputs differ, or the run's length when none does. */
uint32_t firstDifference (const std::vector<float>& a, const std::vector<float>& b, uint32_t length, int channel)
{
    for (uint32_t i = 0; i < length; ++i)
        if (a[channel * length + i] != b[channel * length + i])
            return i;

    return length;
}

// A run longer than the block the plug-in prepared for is cut into blocks behind the entry, and
// the short runs after it reach the plug-in whole: the host hears what a host gets that runs
// the same blocks itself.
TEST_P (EveryHostKind, SplitAndShortRunsSoundAsAFullHostsBlocks)
{
    const auto& kind = GetParam();
    const auto [played, expected] = playSplitRunsBesideAFullHost (kind);
    ASSERT_FALSE (played.empty());

    for (size_t run = 0; run < splitAndShortRuns.size(); ++run)
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstDifference (played[run].audio, expected[run].audio, splitAndShortRuns[run].length, channel), splitAndShortRuns[run].length)
                << "run " << run << ", channel " << channel;
}

// Each change is heard in the block that carries it: nothing of it before, and from that block's
// start on, no later than its own frame.
TEST_P (EveryHostKind, ParameterChangesTakeEffectInTheRunThatCarriesThem)
{
    const auto& kind = GetParam();

    if (! kind.givesMap())
        GTEST_SKIP() << "a host without a URID map cannot name parameters";

    HostedPlugin plugin (kind);
    ASSERT_TRUE (plugin.started());
    const auto played = play (plugin, kind, splitAndShortRuns);

    for (size_t run = 0; run < splitAndShortRuns.size(); ++run)
    {
        if (splitAndShortRuns[run].events.empty())
            continue;

        // The same runs with the changes of the earlier runs only.
        HostedPlugin without (kind);
        ASSERT_TRUE (without.started());
        const auto heard = play (without, kind, splitAndShortRuns, run);
        const auto length = splitAndShortRuns[run].length;
        const auto frame = splitAndShortRuns[run].events.front().frame;

        for (size_t earlier = 0; earlier < run; ++earlier)
            EXPECT_EQ (played[earlier].audio, heard[earlier].audio) << "run " << run << "'s changes are heard in run " << earlier;

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto first = firstDifference (played[run].audio, heard[run].audio, length, channel);
            EXPECT_LE (first, frame) << "run " << run << ", channel " << channel << ": the change at frame " << frame << " is heard late or not at all";
            EXPECT_GT (static_cast<int64_t> (first), frame - static_cast<int64_t> (kind.longestBlock()))
                << "run " << run << ", channel " << channel << ": the change at frame " << frame << " is heard before its block";
        }
    }
}

// The plug-in reports parameter values (the framework reports the bypass, which follows the
// enabled port, at the start of every block it runs) at frames of the host's run, in order, as
// they are reported to a host that runs the same blocks itself.
TEST_P (EveryHostKind, ReportsLieWithinTheirRunAsAFullHostsBlocksHaveThem)
{
    const auto& kind = GetParam();

    if (! kind.givesMap())
        GTEST_SKIP() << "a host without a URID map cannot read reports";

    const auto [played, expected] = playSplitRunsBesideAFullHost (kind);
    ASSERT_FALSE (played.empty());

    for (size_t run = 0; run < splitAndShortRuns.size(); ++run)
    {
        const auto& reports = played[run].reports;
        EXPECT_EQ (played[run].callsWithoutOutputSequence, 0) << "run " << run << " left its event output without a sequence";
        EXPECT_FALSE (reports.empty()) << "run " << run;

        for (size_t i = 0; i < reports.size(); ++i)
        {
            EXPECT_GE (reports[i].frame, 0) << "run " << run;
            EXPECT_LT (reports[i].frame, static_cast<int64_t> (splitAndShortRuns[run].length)) << "run " << run;

            if (i > 0)
            {
                EXPECT_LE (reports[i - 1].frame, reports[i].frame) << "run " << run << ": reports out of order";
            }
        }

        EXPECT_EQ (reports, expected[run].reports) << "run " << run;
    }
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
    // Writes a value's raw bytes in the machine's order, which must be little-endian for WAV. The
    // field's width is that of the argument's type, so the types below are part of the file
    // format.
    const auto put = [&file] (auto value) { file.write (reinterpret_cast<const char*> (&value), sizeof (value)); };
    const auto dataBytes = numFrames * 4;

    file.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36. With 20000 frames of 4 bytes it is 80036.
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
    // Samples start 8 bytes on, behind the chunk's name and size. They are read up to the end of
    // the file, not to the size stated there.
    const auto data = bytes.find ("data");

    if (data == std::string::npos || bytes.size() <= data + 8)
        return -1;

    int peak = 0;

    for (auto i = data + 8; i + 1 < bytes.size(); i += 2)
    {
        int16_t sample;
        std::memcpy (&sample, bytes.data() + i, sizeof (sample));
        // Widened to int first, because the magnitude of -32768 does not fit into 16 bits.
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
    // LV2_PATH names folders that contain bundles, so two path components are cut off: from
    // /a/b.lv2/b.so to the bundle /a/b.lv2 and then to /a.
    const auto bundleFolder = binary.substr (0, binary.rfind ('/'));
    const auto bundleParent = bundleFolder.substr (0, bundleFolder.rfind ('/'));
    const auto input = testing::TempDir() + "thornwade-lv2-in.wav";
    const auto output = testing::TempDir() + "thornwade-lv2-out.wav";
    // Removes the output of an earlier run, which could otherwise pass the check on the peak.
    std::remove (output.c_str());
    writeTestTone (input, 20000);

    const auto command = "LV2_PATH='" + bundleParent + "' lv2file -i '" + input + "' -o '" + output + "' " + pluginUri;
    const auto status = std::system (command.c_str());

    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << command;
    // The input peaks near 16000. A missing or empty output gives -1 and fails here as well.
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
        HostedPlugin plugin ({ "map only", MapGiven::working, false, MaximumGiven::noOptions, 0 });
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
//==============================================================================
// The editor in a host's window, at the sizes it asks for.

/** A window's size, or the size an editor asks for. */
struct Size
{
    int width = 0;
    int height = 0;

    bool operator== (const Size& other) const { return width == other.width && height == other.height; }
    bool operator!= (const Size& other) const { return ! operator== (other); }
};

void PrintTo (const Size& size, std::ostream* stream)
{
    *stream << size.width << " x " << size.height;
}

// The editor's sizes at 100 %, 150 % and its smallest, as the user guide gives them.
constexpr Size size100 { 1200, 580 };
constexpr Size size150 { 1800, 871 };
constexpr Size smallestSize { 1000, 484 };

/** How a host's window takes the sizes the editor asks for through ui:resize. */
enum class WindowHabit
{
    // Grows to what the editor needs (the minimum size its window's size hints give, or else the
    // size it asked for last) and keeps any larger size; the editor's window is made to fill the
    // host's area below a strip of the host's own (as some hosts' toolkits do).
    growsButNeverShrinks,
    // Sizes its window to each size asked for, but never below the size the editor's window had
    // when it opened, and tells the editor of every size its window takes.
    neverBelowOpeningSize
};

/** A host's window holding the plug-in's editor, on the display the test runs on. */
class EditorWindowHost
{
public:
    EditorWindowHost (WindowHabit habitToUse, HostedPlugin& plugin) : habit (habitToUse)
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        const auto root = DefaultRootWindow (display);
        topLevel = XCreateSimpleWindow (display, root, 0, 0, 400, 300, 0, 0, 0);
        XSelectInput (display, topLevel, StructureNotifyMask);
        XMapWindow (display, topLevel);
        area = topLevel;

        if (habit == WindowHabit::growsButNeverShrinks)
        {
            area = XCreateSimpleWindow (display, topLevel, 0, strip, 400, 300 - strip, 0, 0, 0);
            XMapWindow (display, area);
        }

        XSync (display, False);

        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.getHandle() };
        const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (area) };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature* features[] { &instanceAccess, &parentWindow, &resizeFeature, plugin.getMapFeature(), nullptr };
        const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
        LV2UI_Widget widget = nullptr;

        handle = editor().instantiate (&editor(), pluginUri, "", write, nullptr, &widget, features);

        if (handle == nullptr)
            return;

        editorWindow = reinterpret_cast<Window> (widget);

        if (habit == WindowHabit::neverBelowOpeningSize)
        {
            // The size the editor's window has now is the smallest the host's window will take,
            // and the editor is told it is that size.
            openingSize = sizeOf (editorWindow);
            setMinimumHint (openingSize);
            editorInterface<LV2UI_Resize> (LV2_UI__resize)->ui_resize (handle, openingSize.width, openingSize.height);
        }
    }

    ~EditorWindowHost()
    {
        if (handle != nullptr)
            editor().cleanup (handle);

        if (display != nullptr)
        {
            XDestroyWindow (display, topLevel);
            XCloseDisplay (display);
        }
    }

    bool opened() const { return handle != nullptr; }

    /** Runs the host: its window's events and the editor's idle calls, until the condition holds
        or ten seconds have gone by. */
    bool runUntil (const std::function<bool()>& condition)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (std::chrono::steady_clock::now() < giveUp)
        {
            handleWindowEvents();
            editorInterface<LV2UI_Idle_Interface> (LV2_UI__idleInterface)->idle (handle);

            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return false;
    }

    /** Runs the host until it and the editor have settled: the host's area and the editor's window
        have the size asked for last, over a tenth of a second. */
    bool settles()
    {
        int calmCalls = 0;
        return runUntil ([&] {
            const auto calm = ! asked.empty() && hostArea() == asked.back() && editorSize() == asked.back();
            calmCalls = calm ? calmCalls + 1 : 0;
            return calmCalls >= 50;
        });
    }

    Size hostArea() const { return sizeOf (area); }
    Size editorSize() const { return sizeOf (editorWindow); }
    Size smallestHostArea() const { return minimum; }
    Size sizeAtOpening() const { return openingSize; }

    /** Every size the editor asked for, in order. */
    std::vector<Size> asked;

    /** The minimum size the editor's window gives in its size hints, if it gives one. */
    std::optional<Size> editorMinimumHint() const
    {
        XSizeHints hints {};
        long supplied = 0;

        if (editorWindow == 0 || XGetWMNormalHints (display, editorWindow, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
            return std::nullopt;

        return Size { hints.min_width, hints.min_height };
    }

    /** Opens the "···" menu of the editor's preset bar with a click and chooses the Size
        submenu's item at this position (0 for 100 %, 2 for 150 %) with the keyboard. */
    bool chooseSize (int position)
    {
        const auto scale = editorSize().width / 1600.0;
        const auto before = topLevelWindows();
        click (static_cast<int> (1086 * scale), static_cast<int> (26 * scale));

        Window menu = 0;

        if (! runUntil ([&] { return (menu = newMenuWindow (before)) != 0; }))
            return false;

        // Up from nothing chosen comes to the last item, User guide, and once more to Size; Right
        // opens it at its first size.
        std::vector<KeySym> keys { XK_Up, XK_Up, XK_Right };
        keys.insert (keys.end(), static_cast<size_t> (position), XK_Down);
        keys.push_back (XK_Return);

        for (const auto key : keys)
        {
            pressKey (menu, key);
            int calls = 0;
            runUntil ([&] { return ++calls > 20; });
        }

        return true;
    }

    /** Drags the editor's resize corner by this far, in steps, as the mouse would. */
    void dragCorner (int dx, int dy)
    {
        const auto size = editorSize();
        const auto x = size.width - 4, y = size.height - 4;

        sendButton (ButtonPress, x, y);

        for (int step = 1; step <= 5; ++step)
        {
            sendMotion (x + dx * step / 5, y + dy * step / 5);
            int calls = 0;
            runUntil ([&] { return ++calls > 10; });
        }

        sendButton (ButtonRelease, x + dx, y + dy);
    }

private:
    static constexpr int strip = 25;

    static const LV2UI_Descriptor& editor()
    {
        return *entryPoint<LV2UI_DescriptorFunction> ("lv2ui_descriptor") (0);
    }

    template <typename Interface>
    static const Interface* editorInterface (const char* uri)
    {
        return static_cast<const Interface*> (editor().extension_data (uri));
    }

    Size sizeOf (Window window) const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        return { attributes.width, attributes.height };
    }

    void setMinimumHint (Size size)
    {
        minimum = size;
        XSizeHints hints {};
        hints.flags = PMinSize;
        hints.min_width = size.width;
        hints.min_height = size.height + (area != topLevel ? strip : 0);
        XSetWMNormalHints (display, topLevel, &hints);
    }

    /** The host's side of ui:resize. */
    int sizeAskedFor (int width, int height)
    {
        asked.push_back ({ width, height });
        const auto current = sizeOf (topLevel);

        if (habit == WindowHabit::growsButNeverShrinks)
        {
            setMinimumHint (editorMinimumHint().value_or (Size { width, height }));
            XResizeWindow (display, topLevel, static_cast<unsigned> (std::max (current.width, minimum.width)),
                           static_cast<unsigned> (std::max (current.height, minimum.height + strip)));
            layoutPending = true;
        }
        else
        {
            XResizeWindow (display, topLevel, static_cast<unsigned> (std::max (width, minimum.width)),
                           static_cast<unsigned> (std::max (height, minimum.height)));
        }

        XSync (display, False);
        return 0;
    }

    void handleWindowEvents()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type != ConfigureNotify || event.xconfigure.window != topLevel)
                continue;

            const Size size { event.xconfigure.width, event.xconfigure.height };

            if (size == topLevelSize)
                continue;

            topLevelSize = size;

            if (habit == WindowHabit::growsButNeverShrinks)
                layoutPending = true;
            else
                editorInterface<LV2UI_Resize> (LV2_UI__resize)->ui_resize (handle, size.width, size.height);
        }

        // After every size asked for and every change of its window, the host lays the window out
        // again: the area below the strip, and the editor's window in it, take the window's size.
        if (layoutPending && topLevelSize.width > 0)
        {
            layoutPending = false;
            const auto width = static_cast<unsigned> (topLevelSize.width);
            const auto height = static_cast<unsigned> (std::max (1, topLevelSize.height - strip));
            XResizeWindow (display, area, width, height);
            XResizeWindow (display, editorWindow, width, height);
            XSync (display, False);
        }
    }

    std::vector<Window> topLevelWindows() const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count);
        std::vector<Window> windows (children, children + count);

        if (children != nullptr)
            XFree (children);

        return windows;
    }

    /** A menu window the editor has opened since the given windows were there. */
    Window newMenuWindow (const std::vector<Window>& before) const
    {
        for (const auto window : topLevelWindows())
        {
            if (std::find (before.begin(), before.end(), window) != before.end())
                continue;

            XWindowAttributes attributes {};
            XTextProperty name {};

            // The editor names its windows in UTF-8, which XFetchName does not read.
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
                && XGetWMName (display, window, &name) != 0 && name.value != nullptr)
            {
                const auto isMenu = std::string (reinterpret_cast<const char*> (name.value), name.nitems) == "menu";
                XFree (name.value);

                if (isMenu)
                    return window;
            }
        }

        return 0;
    }

    void click (int x, int y)
    {
        sendButton (ButtonPress, x, y);
        sendButton (ButtonRelease, x, y);
    }

    void sendButton (int type, int x, int y)
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = editorWindow;
        event.xbutton.root = DefaultRootWindow (display);
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        XSendEvent (display, editorWindow, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync (display, False);
    }

    void sendMotion (int x, int y)
    {
        XEvent event {};
        event.xmotion.type = MotionNotify;
        event.xmotion.display = display;
        event.xmotion.window = editorWindow;
        event.xmotion.root = DefaultRootWindow (display);
        event.xmotion.time = CurrentTime;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.state = Button1Mask;
        event.xmotion.same_screen = True;
        XSendEvent (display, editorWindow, False, PointerMotionMask | ButtonMotionMask, &event);
        XSync (display, False);
    }

    void pressKey (Window window, KeySym key)
    {
        for (const auto type : { KeyPress, KeyRelease })
        {
            XEvent event {};
            event.xkey.type = type;
            event.xkey.display = display;
            event.xkey.window = window;
            event.xkey.root = DefaultRootWindow (display);
            event.xkey.time = CurrentTime;
            event.xkey.x = event.xkey.y = 1;
            event.xkey.keycode = XKeysymToKeycode (display, key);
            event.xkey.same_screen = True;
            XSendEvent (display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }

        XSync (display, False);
    }

    WindowHabit habit;
    Display* display = nullptr;
    Window topLevel = 0, area = 0, editorWindow = 0;
    Size topLevelSize, minimum, openingSize;
    bool layoutPending = false;
    LV2UI_Handle handle = nullptr;
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle host, int width, int height)
                          {
                              return static_cast<EditorWindowHost*> (host)->sizeAskedFor (width, height);
                          } };
};

/** How many files the process has open: display connections among them. */
size_t openFileCount()
{
    return static_cast<size_t> (std::distance (std::filesystem::directory_iterator ("/proc/self/fd"), std::filesystem::directory_iterator()));
}

/** The editor's settings file, in a configuration folder of the test's own, with the size the
    editor opens at. */
class EditorOpensAt
{
public:
    explicit EditorOpensAt (int percent)
    {
        char folder[] = "/tmp/thornwade-lv2-config-XXXXXX";

        if (mkdtemp (folder) == nullptr)
            throw std::runtime_error ("cannot make a configuration folder");

        configHome = folder;
        setenv ("XDG_CONFIG_HOME", configHome.c_str(), 1);
        std::system (("mkdir -p '" + configHome + "/Thornwade DSP'").c_str());
        std::ofstream (configHome + "/Thornwade DSP/Settings.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowSize\" val=\"" << percent
            << "\"/>\n  <VALUE name=\"updateCheck\" val=\"off\"/>\n</PROPERTIES>\n";
    }

    ~EditorOpensAt()
    {
        unsetenv ("XDG_CONFIG_HOME");
        std::system (("rm -rf '" + configHome + "'").c_str());
    }

private:
    std::string configHome;
};

class Lv2EditorWindow : public testing::TestWithParam<WindowHabit>
{
};

INSTANTIATE_TEST_SUITE_P (Lv2Editor, Lv2EditorWindow, testing::Values (WindowHabit::growsButNeverShrinks, WindowHabit::neverBelowOpeningSize),
                          [] (const testing::TestParamInfo<WindowHabit>& info)
                          {
                              return info.param == WindowHabit::growsButNeverShrinks ? std::string ("HostThatGrowsButNeverShrinks")
                                                                                     : std::string ("HostThatKeepsTheOpeningSizeAsItsSmallest");
                          });

// Every editor a host opens and closes gives back what it took, its window system connections
// included: a host opens and closes editors all session long.
TEST (Lv2Editor, ClosingTheEditorLeavesNothingOpen)
{
    HostedPlugin plugin ({ "map only", MapGiven::working, false, MaximumGiven::noOptions, 0 });
    ASSERT_TRUE (plugin.started());

    const auto openAndClose = [&plugin] {
        EditorWindowHost host (WindowHabit::growsButNeverShrinks, plugin);
        ASSERT_TRUE (host.opened()) << "the editor test needs a display";
        ASSERT_TRUE (host.settles());
    };

    // The first editor leaves the framework's own connection open for the rest of the process.
    openAndClose();
    const auto openFiles = openFileCount();

    for (int i = 0; i < 3; ++i)
        openAndClose();

    EXPECT_EQ (openFileCount(), openFiles);
}

// Opened at 150 %, the editor goes to 100 % from its menu, to a smaller size of its own from its
// resize corner, and back to 150 %: each time it asks the host for that size, and the host's
// window and the editor's come to it, down as well as up, with nothing of the host's left
// showing around the editor.
TEST_P (Lv2EditorWindow, FollowsEverySizeTheMenuAndTheCornerGiveBothWays)
{
    const EditorOpensAt settings (150);
    HostedPlugin plugin ({ "map only", MapGiven::working, false, MaximumGiven::noOptions, 0 });
    ASSERT_TRUE (plugin.started());

    EditorWindowHost host (GetParam(), plugin);
    ASSERT_TRUE (host.opened()) << "the editor test needs a display";
    ASSERT_TRUE (host.settles());
    EXPECT_EQ (host.asked.back(), size150);

    if (GetParam() == WindowHabit::neverBelowOpeningSize)
        EXPECT_EQ (host.sizeAtOpening(), smallestSize) << "the host would never let the editor be smaller than it opened";

    ASSERT_TRUE (host.chooseSize (0));
    ASSERT_TRUE (host.settles()) << "asked for " << testing::PrintToString (host.asked.back()) << ", the host's area is "
                                 << testing::PrintToString (host.hostArea()) << " and the editor "
                                 << testing::PrintToString (host.editorSize());
    EXPECT_EQ (host.asked.back(), size100);
    EXPECT_EQ (host.hostArea(), size100);
    EXPECT_LE (host.smallestHostArea().width, size100.width);
    EXPECT_LE (host.smallestHostArea().height, size100.height);

    if (const auto hint = host.editorMinimumHint())
    {
        EXPECT_LE (hint->width, size100.width);
        EXPECT_LE (hint->height, size100.height);
    }

    host.dragCorner (-120, -60);
    ASSERT_TRUE (host.settles());
    const auto dragged = host.asked.back();
    EXPECT_LT (dragged.width, size100.width);
    EXPECT_GE (dragged.width, smallestSize.width);
    EXPECT_NEAR (dragged.width / static_cast<double> (dragged.height), 1600.0 / 774.0, 0.01);
    EXPECT_EQ (host.hostArea(), dragged);

    ASSERT_TRUE (host.chooseSize (2));
    ASSERT_TRUE (host.settles());
    EXPECT_EQ (host.asked.back(), size150);
    EXPECT_EQ (host.hostArea(), size150);
}
} // namespace
