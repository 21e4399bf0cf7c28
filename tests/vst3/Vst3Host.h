#pragma once

// A small host of our own, written against the bare VST3 interfaces and nothing else, so that the
// module can be driven in ways a framework-based host never would: blocks longer than prepared,
// buses left off, damaged states, edits while the transport runs, repeated unloading.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace guardhost
{
namespace sb = Steinberg;
namespace vst = Steinberg::Vst;

/** The reference counting and interface lookup every object the host hands out shares. Objects
    start with one reference, held by whoever created them (wrap them with sb::owned). */
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    HostObject() = default;
    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;
    virtual ~HostObject() = default;

    sb::tresult PLUGIN_API queryInterface (const sb::TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return sb::kInvalidArgument;

        *obj = nullptr;

        if (sb::FUnknownPrivate::iidEqual (iid, sb::FUnknown::iid))
            *obj = static_cast<sb::FUnknown*> (static_cast<First*> (this));
        else
            (void) (matches<Interfaces> (iid, obj) || ...);

        if (*obj == nullptr)
            return sb::kNoInterface;

        addRef();
        return sb::kResultOk;
    }

    sb::uint32 PLUGIN_API addRef() override { return ++references; }

    sb::uint32 PLUGIN_API release() override
    {
        const auto left = --references;

        if (left == 0)
            delete this;

        return left;
    }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <typename Interface>
    bool matches (const sb::TUID iid, void** obj)
    {
        if (! sb::FUnknownPrivate::iidEqual (iid, Interface::iid))
            return false;

        *obj = static_cast<Interface*> (this);
        return true;
    }

    std::atomic<sb::uint32> references { 1 };
};

//==============================================================================
/** A growable block of bytes the plug-in reads its state from and writes it to. */
class MemoryStream final : public HostObject<sb::IBStream, sb::ISizeableStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<std::uint8_t> initial) : bytes (std::move (initial)) {}

    sb::tresult PLUGIN_API read (void* buffer, sb::int32 numBytes, sb::int32* numBytesRead) override;
    sb::tresult PLUGIN_API write (void* buffer, sb::int32 numBytes, sb::int32* numBytesWritten) override;
    sb::tresult PLUGIN_API seek (sb::int64 pos, sb::int32 mode, sb::int64* result) override;
    sb::tresult PLUGIN_API tell (sb::int64* pos) override;
    sb::tresult PLUGIN_API getStreamSize (sb::int64& size) override;
    sb::tresult PLUGIN_API setStreamSize (sb::int64 size) override;

    const std::vector<std::uint8_t>& data() const noexcept { return bytes; }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

//==============================================================================
/** The changes of one parameter within a block, as points at sample offsets. Fixed capacity, so
    that handing them to the plug-in never allocates on the audio thread. */
class ParamValueQueue final : public HostObject<vst::IParamValueQueue>
{
public:
    static constexpr int capacity = 32;

    void reset (vst::ParamID newId) noexcept { id = newId; count = 0; }

    vst::ParamID PLUGIN_API getParameterId() override { return id; }
    sb::int32 PLUGIN_API getPointCount() override { return count; }
    sb::tresult PLUGIN_API getPoint (sb::int32 index, sb::int32& sampleOffset, vst::ParamValue& value) override;
    sb::tresult PLUGIN_API addPoint (sb::int32 sampleOffset, vst::ParamValue value, sb::int32& index) override;

private:
    vst::ParamID id = 0;
    sb::int32 count = 0;
    sb::int32 offsets[capacity] {};
    vst::ParamValue values[capacity] {};
};

/** Every parameter's changes for one block. */
class ParameterChanges final : public HostObject<vst::IParameterChanges>
{
public:
    static constexpr int capacity = 128;

    ParameterChanges();
    ~ParameterChanges() override;

    void clear() noexcept { used = 0; }

    /** Adds a point to the parameter's queue, making the queue if needed. */
    void add (vst::ParamID id, sb::int32 sampleOffset, vst::ParamValue value);

    sb::int32 PLUGIN_API getParameterCount() override { return used; }
    vst::IParamValueQueue* PLUGIN_API getParameterData (sb::int32 index) override;
    vst::IParamValueQueue* PLUGIN_API addParameterData (const vst::ParamID& id, sb::int32& index) override;

private:
    ParamValueQueue* queues[capacity] {};
    sb::int32 used = 0;
};

//==============================================================================
/** What a plug-in may ask the host to create: messages and their attribute lists. */
class AttributeList final : public HostObject<vst::IAttributeList>
{
public:
    sb::tresult PLUGIN_API setInt (AttrID id, sb::int64 value) override;
    sb::tresult PLUGIN_API getInt (AttrID id, sb::int64& value) override;
    sb::tresult PLUGIN_API setFloat (AttrID id, double value) override;
    sb::tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    sb::tresult PLUGIN_API setString (AttrID id, const vst::TChar* string) override;
    sb::tresult PLUGIN_API getString (AttrID id, vst::TChar* string, sb::uint32 sizeInBytes) override;
    sb::tresult PLUGIN_API setBinary (AttrID id, const void* data, sb::uint32 sizeInBytes) override;
    sb::tresult PLUGIN_API getBinary (AttrID id, const void*& data, sb::uint32& sizeInBytes) override;

private:
    struct Entry
    {
        enum class Kind { integer, floating, text, binary } kind = Kind::integer;
        sb::int64 integer = 0;
        double floating = 0.0;
        std::u16string text;
        std::vector<char> binary;
    };

    std::mutex lock;
    std::map<std::string, Entry> entries;
};

class Message final : public HostObject<vst::IMessage>
{
public:
    Message();

    sb::FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (sb::FIDString newId) override { id = newId != nullptr ? newId : ""; }
    vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

private:
    std::string id;
    sb::IPtr<AttributeList> attributes;
};

class HostApplication final : public HostObject<vst::IHostApplication>
{
public:
    sb::tresult PLUGIN_API getName (vst::String128 name) override;
    sb::tresult PLUGIN_API createInstance (sb::TUID cid, sb::TUID iid, void** obj) override;
};

//==============================================================================
/** Records the edits the controller reports, from whichever thread it reports them. */
class ComponentHandler final : public HostObject<vst::IComponentHandler>
{
public:
    struct Edit
    {
        enum class Kind { begin, perform, end } kind;
        vst::ParamID id;
        double value;
    };

    sb::tresult PLUGIN_API beginEdit (vst::ParamID id) override;
    sb::tresult PLUGIN_API performEdit (vst::ParamID id, vst::ParamValue valueNormalized) override;
    sb::tresult PLUGIN_API endEdit (vst::ParamID id) override;
    sb::tresult PLUGIN_API restartComponent (sb::int32 flags) override;

    std::vector<Edit> edits() const;
    int restarts() const { return restartCount.load(); }

private:
    void record (Edit edit);

    mutable std::mutex lock;
    std::vector<Edit> recorded;
    std::atomic<int> restartCount { 0 };
};

//==============================================================================
/** The loaded module: entered on load, left and unloaded when the last user lets go. */
class Module
{
public:
    /** Loads a bundle folder or the module file itself. Null, with a reason, when that fails. */
    static std::shared_ptr<Module> load (const std::string& pluginPath, std::string& error);

    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    sb::IPluginFactory* factory() const noexcept { return pluginFactory.get(); }

    /** The class of the audio effect ("Audio Module Class"). */
    const sb::TUID& effectClass() const noexcept { return effectClassId; }

    /** The file dlopen or LoadLibrary was given. */
    const std::string& libraryFile() const noexcept { return file; }

private:
    Module() = default;

    std::string file;
    void* handle = nullptr;
    sb::IPtr<sb::IPluginFactory> pluginFactory;
    sb::TUID effectClassId {};
};

/** Where the module file of a plug-in path is: inside a bundle folder, or the path itself. */
std::string moduleFileFor (const std::string& pluginPath);

//==============================================================================
/** How the host prepares the plug-in before it processes. */
struct ProcessingSetup
{
    double sampleRate = 48000.0;
    int maxBlock = 256;
    int channels = 2;                         // per bus, input and output alike
    bool askForArrangement = false;           // setBusArrangements before activation
    bool activateBuses = true;                // activateBus for the audio buses
    sb::int32 processMode = vst::kRealtime;
};

/** One instance of the effect: its component, processor and controller, connected as a host
    connects them, and taken down in reverse order. */
class Plugin
{
public:
    explicit Plugin (std::shared_ptr<Module> module);
    ~Plugin();

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    /** Empty when the instance came up; what went wrong otherwise. */
    const std::string& error() const noexcept { return failure; }

    /** setupProcessing, the bus set-up, setActive (true) and setProcessing (true). */
    bool start (const ProcessingSetup& setup);
    /** setProcessing (false) and setActive (false), when started. */
    void stop();
    bool isStarted() const noexcept { return started; }

    sb::tresult process (vst::ProcessData& data) { return processor->process (data); }

    /** The component's state, as a host saves it in a project. */
    std::vector<std::uint8_t> state();
    /** The component's setState, then the controller's setComponentState with the same bytes, as a
        host restores a project. Returns the component's answer. */
    sb::tresult restore (const std::vector<std::uint8_t>& bytes);

    const std::vector<vst::ParameterInfo>& parameters() const noexcept { return parameterInfos; }
    /** The identifier of the parameter with this title; kNoParamId when there is none. */
    vst::ParamID parameterId (const std::string& title) const;
    /** Whether the parameter list holds this title (for tests that skip what the plug-in lacks). */
    bool hasParameter (const std::string& title) const { return parameterId (title) != vst::kNoParamId; }

    vst::IComponent* component() const noexcept { return componentPtr.get(); }
    vst::IAudioProcessor* audioProcessor() const noexcept { return processor.get(); }
    vst::IEditController* controller() const noexcept { return controllerPtr.get(); }
    ComponentHandler& handler() const noexcept { return *componentHandler; }

private:
    bool bringUp();

    std::shared_ptr<Module> module;
    sb::IPtr<HostApplication> host;
    sb::IPtr<ComponentHandler> componentHandler;
    sb::IPtr<vst::IComponent> componentPtr;
    sb::IPtr<vst::IAudioProcessor> processor;
    sb::IPtr<vst::IEditController> controllerPtr;
    sb::IPtr<vst::IConnectionPoint> componentConnection, controllerConnection;
    bool componentInitialised = false, controllerInitialised = false, connected = false, started = false;
    std::vector<vst::ParameterInfo> parameterInfos;
    std::string failure;
};

//==============================================================================
/** UTF-16 text from the interfaces, as UTF-8 (titles and names are ASCII here). */
std::string toUtf8 (const vst::TChar* text);

/** The class identifier as 32 hex digits. */
std::string toHex (const sb::TUID id);
} // namespace guardhost
