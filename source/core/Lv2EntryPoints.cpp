// The LV2 entry points of the plug-in.
//
// The framework's LV2 client starts an instance only when the host hands it a URID map, the
// bounded-block-length feature and the maximum block length as an option. Simple hosts (command-line
// file processors among them) give only some of these, and the framework then refuses to start.
// These entry points stand in front of the framework's, which the build renames for its own
// compilation: they supply what the host leaves out, and when the host promises no bound on its
// blocks they cut every run into pieces no longer than the block length the framework prepared for.
// The editor's entry points stand in front of the framework's as well: the host's ui:resize
// feature reaches the framework's editor through them, so that a host window that grows with the
// editor but never shrinks is made smaller when the editor asks for less (see Editor).
// Everything else goes to the framework unchanged.

#include "core/Lv2HostWindow.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

extern "C"
{
// The framework's own entry points, renamed by the build.
const LV2_Descriptor* thornwade_framework_lv2_descriptor (uint32_t index);
const LV2UI_Descriptor* thornwade_framework_lv2ui_descriptor (uint32_t index);
}

namespace thornwade::lv2
{
namespace
{
// The framework numbers the ports of the stereo buses: the audio inputs, the audio outputs, the
// event input, the event output, then latency, free wheeling and enabled.
constexpr uint32_t numAudioPorts = 4;
constexpr uint32_t eventInputPort = numAudioPorts;
constexpr uint32_t eventOutputPort = numAudioPorts + 1;
constexpr uint32_t numPorts = numAudioPorts + 5;

// The block length the framework prepares for when the host names none.
constexpr int32_t defaultMaxBlockLength = 4096;

// Room for the events of one piece of a cut run, in each direction.
constexpr size_t eventBufferBytes = 65536;

const LV2_Descriptor& frameworkDescriptor()
{
    return *thornwade_framework_lv2_descriptor (0);
}

/** Events in a sequence start on 64-bit boundaries. */
constexpr uint32_t paddedSize (size_t size)
{
    return static_cast<uint32_t> ((size + 7) & ~size_t { 7 });
}

const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    if (features != nullptr)
        for (auto feature = features; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return *feature;

    return nullptr;
}

/** A URID map the host really provides (some hosts list the feature without one). */
const LV2_URID_Map* findHostMap (const LV2_Feature* const* features)
{
    const auto* feature = findFeature (features, LV2_URID__map);
    return feature != nullptr ? static_cast<const LV2_URID_Map*> (feature->data) : nullptr;
}

/** Calls fn for each event of a sequence. */
template <typename Fn>
void forEachEvent (const LV2_Atom_Sequence& sequence, Fn&& fn)
{
    const auto* position = reinterpret_cast<const char*> (&sequence.body + 1);
    const auto* end = reinterpret_cast<const char*> (&sequence.body) + sequence.atom.size;

    while (position + sizeof (LV2_Atom_Event) <= end)
    {
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (position);
        fn (event);
        position += paddedSize (sizeof (LV2_Atom_Event) + event.body.size);
    }
}

/** A URID map for a host that brings none; it lives as long as the instance that uses it. The
    framework maps its URIs while it starts an instance. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto next = static_cast<LV2_URID> (urids.size() + 1);
        return urids.emplace (uri, next).first->second;
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri)
                           {
                               return static_cast<UridMap*> (handle)->map (uri);
                           } };

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> urids;
};

/** A positive whole-number option of the host (an atom Int or Long), or 0. */
int64_t findWholeNumberOption (const LV2_Options_Option* options, LV2_URID key, LV2_URID intType, LV2_URID longType)
{
    if (options != nullptr)
        for (auto option = options; option->key != 0 || option->value != nullptr; ++option)
        {
            if (option->key != key || option->value == nullptr)
                continue;

            if (option->type == intType && option->size == sizeof (int32_t))
                return std::max<int64_t> (0, *static_cast<const int32_t*> (option->value));

            if (option->type == longType && option->size == sizeof (int64_t))
                return std::max<int64_t> (0, *static_cast<const int64_t*> (option->value));
        }

    return 0;
}

struct Instance
{
    LV2_Handle framework = nullptr;
    std::unique_ptr<UridMap> ownMap;
    std::array<void*, numPorts> connections {};

    // Set when the host gives no bound on its blocks: runs longer than this are cut.
    bool cutsRuns = false;
    int32_t maxBlockLength = 0;
    LV2_URID sequenceType = 0;
    LV2_URID beatTimeUnit = 0;

    // What the framework is given in place of the host's missing features.
    LV2_Feature mapFeature { LV2_URID__map, nullptr };
    LV2_Feature boundedBlockFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    std::vector<LV2_Options_Option> options;

    // 64-bit words keep the events aligned as the atom format requires.
    std::vector<uint64_t> eventsIn, eventsOut;

    void connect (uint32_t port, void* data)
    {
        if (port < numPorts)
            connections[port] = data;

        frameworkDescriptor().connect_port (framework, port, data);
    }

    void run (uint32_t numSamples)
    {
        if (! cutsRuns || numSamples <= static_cast<uint32_t> (maxBlockLength))
        {
            frameworkDescriptor().run (framework, numSamples);
            return;
        }

        const auto& descriptor = frameworkDescriptor();
        const auto* hostIn = static_cast<const LV2_Atom_Sequence*> (connections[eventInputPort]);
        auto* hostOut = static_cast<LV2_Atom_Sequence*> (connections[eventOutputPort]);
        const auto hostOutCapacity = hostOut != nullptr ? hostOut->atom.size : 0;

        if (hostOut != nullptr)
            startSequence (*hostOut);

        for (uint32_t start = 0; start < numSamples;)
        {
            const auto length = std::min (numSamples - start, static_cast<uint32_t> (maxBlockLength));
            const auto isLast = start + length == numSamples;

            for (uint32_t port = 0; port < numAudioPorts; ++port)
                if (auto* samples = static_cast<float*> (connections[port]))
                    descriptor.connect_port (framework, port, samples + start);

            if (hostIn != nullptr)
                descriptor.connect_port (framework, eventInputPort, copyEventsOfPiece (*hostIn, start, length, isLast));

            if (hostOut != nullptr)
            {
                auto* pieceOut = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
                pieceOut->atom.type = 0;
                pieceOut->atom.size = static_cast<uint32_t> (eventBufferBytes - sizeof (LV2_Atom));
                descriptor.connect_port (framework, eventOutputPort, pieceOut);
            }

            descriptor.run (framework, length);

            if (hostOut != nullptr)
                appendEvents (*hostOut, hostOutCapacity, *reinterpret_cast<const LV2_Atom_Sequence*> (eventsOut.data()), start);

            start += length;
        }

        for (uint32_t port = 0; port <= eventOutputPort; ++port)
            descriptor.connect_port (framework, port, connections[port]);
    }

private:
    void startSequence (LV2_Atom_Sequence& sequence) const
    {
        sequence.atom.type = sequenceType;
        sequence.atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence.body.unit = 0;
        sequence.body.pad = 0;
    }

    /** The host's events that fall into one piece of a cut run, timed from the piece's start.
        Events before the run go with the first piece, events past it with the last. */
    LV2_Atom_Sequence* copyEventsOfPiece (const LV2_Atom_Sequence& hostIn, uint32_t start, uint32_t length, bool isLast)
    {
        auto* piece = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
        piece->atom.type = hostIn.atom.type;
        piece->atom.size = sizeof (LV2_Atom_Sequence_Body);
        piece->body = hostIn.body;

        if (hostIn.atom.type != sequenceType)
            return piece;

        // Events timed in beats cannot be placed within a piece: they all go with the first.
        const auto byBeats = beatTimeUnit != 0 && hostIn.body.unit == beatTimeUnit;

        forEachEvent (hostIn, [&] (const LV2_Atom_Event& event)
        {
            const auto frame = event.time.frames;
            const auto inPiece = byBeats ? start == 0
                                         : (start == 0 || frame >= static_cast<int64_t> (start))
                                               && (isLast || frame < static_cast<int64_t> (start + length));

            if (inPiece)
            {
                auto* copy = appendEvent (*piece, eventBufferBytes - sizeof (LV2_Atom), event);

                if (copy != nullptr && ! byBeats)
                    copy->time.frames -= start;
            }
        });

        return piece;
    }

    /** Adds the framework's events of one piece to the host's output, timed from the run's start. */
    static void appendEvents (LV2_Atom_Sequence& hostOut, uint32_t capacity, const LV2_Atom_Sequence& pieceOut, uint32_t start)
    {
        if (pieceOut.atom.size < sizeof (LV2_Atom_Sequence_Body))
            return;

        forEachEvent (pieceOut, [&] (const LV2_Atom_Event& event)
        {
            if (auto* copy = appendEvent (hostOut, capacity, event))
                copy->time.frames += start;
        });
    }

    /** Copies an event to the end of a sequence whose body may grow to capacity bytes; none when
        it does not fit. */
    static LV2_Atom_Event* appendEvent (LV2_Atom_Sequence& sequence, size_t capacity, const LV2_Atom_Event& event)
    {
        const auto size = sizeof (LV2_Atom_Event) + event.body.size;

        if (sequence.atom.size + paddedSize (size) > capacity)
            return nullptr;

        auto* end = reinterpret_cast<char*> (&sequence.body) + sequence.atom.size;
        std::memcpy (end, &event, size);
        sequence.atom.size += paddedSize (size);
        return reinterpret_cast<LV2_Atom_Event*> (end);
    }
};

Instance& instanceOf (LV2_Handle handle)
{
    return *static_cast<Instance*> (handle);
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* hostFeatures)
{
    auto instance = std::make_unique<Instance>();
    std::vector<const LV2_Feature*> features;

    const auto* hostMap = findHostMap (hostFeatures);

    // The options go to the framework further down, the host's or a copy with the block length.
    if (hostFeatures != nullptr)
        for (auto feature = hostFeatures; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) != 0
                && (hostMap != nullptr || std::strcmp ((*feature)->URI, LV2_URID__map) != 0))
                features.push_back (*feature);

    const auto* map = [&]() -> const LV2_URID_Map*
    {
        if (hostMap != nullptr)
            return hostMap;

        instance->ownMap = std::make_unique<UridMap>();
        instance->mapFeature.data = &instance->ownMap->feature;
        features.push_back (&instance->mapFeature);
        return &instance->ownMap->feature;
    }();

    const auto mapUri = [map] (const char* uri) { return map->map (map->handle, uri); };

    // Options name their keys and types by numbers of the host's map: without that map they
    // cannot be read (through this module's own map the host's sample rate may pass for a block
    // length), and neither this module nor the framework gets to see them.
    const auto* hostOptionsFeature = hostMap != nullptr ? findFeature (hostFeatures, LV2_OPTIONS__options) : nullptr;
    const auto* hostOptions = hostOptionsFeature != nullptr ? static_cast<const LV2_Options_Option*> (hostOptionsFeature->data) : nullptr;
    const auto maxBlockLengthKey = mapUri (LV2_BUF_SIZE__maxBlockLength);
    const auto intType = mapUri (LV2_ATOM__Int);
    const auto hostMaxBlockLength = findWholeNumberOption (hostOptions, maxBlockLengthKey, intType, mapUri (LV2_ATOM__Long));
    const auto hostBoundsBlocks = findFeature (hostFeatures, LV2_BUF_SIZE__boundedBlockLength) != nullptr;

    if (hostBoundsBlocks && hostMaxBlockLength > 0)
    {
        features.push_back (hostOptionsFeature);
    }
    else
    {
        // The framework prepares for the host's maximum when it names one, else for the default,
        // and never sees a longer run.
        instance->cutsRuns = true;
        instance->maxBlockLength = hostMaxBlockLength > 0 ? static_cast<int32_t> (std::min<int64_t> (hostMaxBlockLength, INT32_MAX))
                                                          : defaultMaxBlockLength;
        instance->sequenceType = mapUri (LV2_ATOM__Sequence);
        instance->beatTimeUnit = mapUri (LV2_ATOM__beatTime);
        instance->eventsIn.resize (eventBufferBytes / sizeof (uint64_t));
        instance->eventsOut.resize (eventBufferBytes / sizeof (uint64_t));

        if (hostOptions != nullptr)
            for (auto option = hostOptions; option->key != 0 || option->value != nullptr; ++option)
                if (option->key != maxBlockLengthKey)
                    instance->options.push_back (*option);

        instance->options.push_back ({ LV2_OPTIONS_INSTANCE, 0, maxBlockLengthKey, sizeof (int32_t), intType, &instance->maxBlockLength });
        instance->options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        instance->optionsFeature.data = instance->options.data();
        features.push_back (&instance->optionsFeature);

        if (! hostBoundsBlocks)
            features.push_back (&instance->boundedBlockFeature);
    }

    features.push_back (nullptr);

    const auto& framework = frameworkDescriptor();
    instance->framework = framework.instantiate (&framework, sampleRate, bundlePath, features.data());

    if (instance->framework == nullptr)
        return nullptr;

    return instance.release();
}

void cleanup (LV2_Handle handle)
{
    // The framework's instance goes first: it holds the URID map this instance may own.
    frameworkDescriptor().cleanup (instanceOf (handle).framework);
    delete &instanceOf (handle);
}

const LV2_State_Interface& frameworkState()
{
    return *static_cast<const LV2_State_Interface*> (frameworkDescriptor().extension_data (LV2_STATE__interface));
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle, uint32_t flags, const LV2_Feature* const* features)
    {
        return frameworkState().save (instanceOf (handle).framework, store, stateHandle, flags, features);
    },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle stateHandle, uint32_t flags, const LV2_Feature* const* features)
    {
        return frameworkState().restore (instanceOf (handle).framework, retrieve, stateHandle, flags, features);
    }
};

const void* extensionData (const char* uri)
{
    // The framework's state interface works on its own instances; its other extension (the
    // description writer of the build) takes no instance and passes through.
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return frameworkDescriptor().extension_data (uri) != nullptr ? &stateInterface : nullptr;

    return frameworkDescriptor().extension_data (uri);
}

const LV2UI_Descriptor& frameworkEditorDescriptor()
{
    return *thornwade_framework_lv2ui_descriptor (0);
}

/** An editor in a host's window.

    The editor asks the host for every size it takes through the host's ui:resize feature, and a
    host is free to keep its window as it is. Some hosts grow their window to what the editor asks
    for but never make it smaller again: the framework's editor then follows the larger area the
    host keeps, and the window would only ever grow. The host's feature reaches the framework
    through this editor, which sees each size asked for; when the host's area has settled larger
    than that, it asks the window manager to make the host's window smaller by the difference, as
    a drag on its edge would, once for each size asked for. */
struct Editor
{
    LV2UI_Handle framework = nullptr;
    const LV2UI_Resize* hostResize = nullptr;
    LV2UI_Resize resizeFeature { this, requestSize };
    std::unique_ptr<HostWindow> hostWindow;

    // The size asked for last, until the host's area has settled on it or the window manager has
    // been asked to make the host's window smaller.
    std::optional<WindowSize> asked;
    std::optional<WindowSize> areaSeen;
    int idleCallsSinceAsked = 0;

    static int requestSize (LV2UI_Feature_Handle handle, int width, int height)
    {
        auto& editor = *static_cast<Editor*> (handle);
        editor.asked = WindowSize { width, height };
        editor.areaSeen.reset();
        editor.idleCallsSinceAsked = 0;
        return editor.hostResize->ui_resize (editor.hostResize->handle, width, height);
    }

    /** After each of the host's idle calls, in which the framework's editor has taken in the
        window system's news. */
    void idle()
    {
        if (! asked.has_value() || hostWindow == nullptr)
            return;

        const auto area = hostWindow->areaSize();

        if (! area.has_value())
        {
            asked.reset();
            return;
        }

        // The host lays its window out in its own time, between idle calls: its area counts once it
        // has stayed the same from one idle call to the next.
        const auto settled = ++idleCallsSinceAsked >= 2 && areaSeen == area;
        areaSeen = area;

        if (! settled)
            return;

        const WindowSize excess { std::max (0, area->width - asked->width), std::max (0, area->height - asked->height) };

        if (excess.width > 0 || excess.height > 0)
            hostWindow->shrinkBy (excess);

        asked.reset();
    }
};

Editor& editorOf (LV2UI_Handle handle)
{
    return *static_cast<Editor*> (handle);
}

LV2UI_Handle instantiateEditor (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                                LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                                LV2UI_Widget* widget, const LV2_Feature* const* hostFeatures)
{
    auto editor = std::make_unique<Editor>();
    uintptr_t area = 0;

    // The host hands the editor this module's instance; the framework's editor needs its own. The
    // host's ui:resize feature reaches the framework's editor through this one.
    std::vector<LV2_Feature> features;

    if (hostFeatures != nullptr)
        for (auto feature = hostFeatures; *feature != nullptr; ++feature)
        {
            features.push_back (**feature);
            auto& given = features.back();

            if (std::strcmp (given.URI, LV2_INSTANCE_ACCESS_URI) == 0 && given.data != nullptr)
                given.data = instanceOf (given.data).framework;

            if (std::strcmp (given.URI, LV2_UI__resize) == 0 && given.data != nullptr
                && static_cast<const LV2UI_Resize*> (given.data)->ui_resize != nullptr)
            {
                editor->hostResize = static_cast<const LV2UI_Resize*> (given.data);
                given.data = &editor->resizeFeature;
            }

            if (std::strcmp (given.URI, LV2_UI__parent) == 0)
                area = reinterpret_cast<uintptr_t> (given.data);
        }

    std::vector<const LV2_Feature*> featurePointers;

    for (const auto& feature : features)
        featurePointers.push_back (&feature);

    featurePointers.push_back (nullptr);

    const auto& framework = frameworkEditorDescriptor();
    editor->framework = framework.instantiate (&framework, pluginUri, bundlePath, writeFunction, controller, widget, featurePointers.data());

    if (editor->framework == nullptr)
        return nullptr;

    if (editor->hostResize != nullptr && area != 0)
        editor->hostWindow = std::make_unique<HostWindow> (area);

    return editor.release();
}

void cleanupEditor (LV2UI_Handle handle)
{
    frameworkEditorDescriptor().cleanup (editorOf (handle).framework);
    delete &editorOf (handle);
}

template <typename Interface>
const Interface* frameworkEditorInterface (const char* uri)
{
    return static_cast<const Interface*> (frameworkEditorDescriptor().extension_data (uri));
}

// The framework's editor interfaces work on its own editors; these pass this module's on.
const LV2UI_Idle_Interface editorIdleInterface { [] (LV2UI_Handle handle)
{
    const auto result = frameworkEditorInterface<LV2UI_Idle_Interface> (LV2_UI__idleInterface)->idle (editorOf (handle).framework);
    editorOf (handle).idle();
    return result;
} };

const LV2UI_Resize editorResizeInterface { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height)
{
    return frameworkEditorInterface<LV2UI_Resize> (LV2_UI__resize)->ui_resize (editorOf (handle).framework, width, height);
} };

const LV2_Options_Interface editorOptionsInterface {
    [] (LV2_Handle handle, LV2_Options_Option* options)
    {
        return frameworkEditorInterface<LV2_Options_Interface> (LV2_OPTIONS__interface)->get (editorOf (handle).framework, options);
    },
    [] (LV2_Handle handle, const LV2_Options_Option* options)
    {
        return frameworkEditorInterface<LV2_Options_Interface> (LV2_OPTIONS__interface)->set (editorOf (handle).framework, options);
    }
};

const void* editorExtensionData (const char* uri)
{
    const std::pair<const char*, const void*> interfaces[] {
        { LV2_UI__idleInterface, &editorIdleInterface },
        { LV2_UI__resize, &editorResizeInterface },
        { LV2_OPTIONS__interface, &editorOptionsInterface },
    };

    // Only what the framework's editor offers, each passing this module's editors on; the
    // framework has nothing else that takes an editor.
    for (const auto& [interfaceUri, interface] : interfaces)
        if (std::strcmp (uri, interfaceUri) == 0)
            return frameworkEditorDescriptor().extension_data (uri) != nullptr ? interface : nullptr;

    return nullptr;
}
} // namespace
} // namespace thornwade::lv2

extern "C"
{
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace thornwade::lv2;

    if (index != 0 || thornwade_framework_lv2_descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor {
        frameworkDescriptor().URI,
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
        [] (LV2_Handle handle) { frameworkDescriptor().activate (instanceOf (handle).framework); },
        [] (LV2_Handle handle, uint32_t numSamples) { instanceOf (handle).run (numSamples); },
        [] (LV2_Handle handle) { frameworkDescriptor().deactivate (instanceOf (handle).framework); },
        cleanup,
        extensionData
    };

    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0 || thornwade_framework_lv2ui_descriptor (0) == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor = []
    {
        using namespace thornwade::lv2;

        auto result = frameworkEditorDescriptor();
        result.instantiate = instantiateEditor;
        result.cleanup = cleanupEditor;
        result.port_event = [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            frameworkEditorDescriptor().port_event (editorOf (handle).framework, port, size, protocol, buffer);
        };
        result.extension_data = editorExtensionData;
        return result;
    }();

    return &descriptor;
}
}
