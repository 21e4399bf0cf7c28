// The VST3 entry point of the plug-in.
//
// The framework's VST3 wrapper trusts the host further than hosts deserve. It copies a block into
// scratch buffers sized when the plug-in was activated, whatever the block's length; it reads a
// damaged saved state's trailer as a length; once a block reported the transport playing it keeps
// host edits from the processor for good; it processes only buses the host activated, although it
// declares them active by default; and it copies a channel map on every block (an allocation on the
// audio thread). This entry point stands in front of the framework's, which the build renames for
// its own compilation: the factory, the component and the edit controller the host sees are these
// guards, which hand every call on to the framework's objects but these:
//
// - a block is cut into pieces no longer than the host prepared for, each with the parameter
//   changes and the transport that fall into it; the framework sees each piece as a block without
//   audio (it takes the controls, as it does when a host flushes parameters), and the piece's audio
//   runs through the processor here, on the host's buffers as they are, null and missing channels
//   included, without an allocation or a lock;
// - a saved state is read whole, up to a bound, and handed on only with a trailer that agrees with
//   its size;
// - a host edit that the framework kept from the processor reaches it with the next block, and is
//   in the state saved before that;
// - host calls that read or write the host's view of the parameters hold the processor's host edit
//   lock, which the modOn/masterBypass link holds while it tells the host of its change;
// - a program the host selects through the program parameter shows the host its values at once:
//   the edit controller takes the processor's new values and the host is asked to read them again.

#include "core/PluginProcessor.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// The framework's own entry point, renamed by the build.
extern "C" Steinberg::IPluginFactory* PLUGIN_API thornwade_framework_GetPluginFactory();

namespace thornwade::vst3
{
namespace
{
using namespace Steinberg;

// Longest piece of a block handed to the processor: the work buffers hold this many samples.
constexpr int32 maxPieceLength = 4096;

// Twice the highest rate audio interfaces run at.
constexpr double maxSampleRate = 1536000.0;

// A saved state is a few kilobytes; one this large is damaged or not ours.
constexpr size_t maxStateBytes = 1 << 20;

// The framework's state trailer ends with this text, after the 64-bit size of its private data.
constexpr char trailerIdentifier[] = "JUCEPrivateData";
constexpr size_t trailerIdentifierLength = sizeof (trailerIdentifier) - 1;

// The interface through which the framework's component and edit controller share the processor;
// both answer it with the same object, which pairs the guards of one instance.
const TUID frameworkProcessorIid = INLINE_UID (0x0101ABAB, 0xABCDEF01, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

/** The processor the framework's component created last on this thread. */
thread_local juce::AudioProcessor* createdProcessor = nullptr;

/** The object behind the framework's processor interface of a component or controller, or null
    before the controller is connected. Used as a key only. */
const void* frameworkProcessorOf (FUnknown* object)
{
    void* found = nullptr;

    if (object == nullptr || object->queryInterface (frameworkProcessorIid, &found) != kResultOk || found == nullptr)
        return nullptr;

    // Handed out with a reference, and like every such interface it starts with its FUnknown.
    static_cast<FUnknown*> (found)->release();
    return found;
}

/** What the two guards of one plug-in instance share. */
struct SharedInstance
{
    /** A host edit that the framework did not hand to the processor. */
    struct PendingEdit
    {
        Vst::ParamID tag = 0;
        juce::AudioProcessorParameter* parameter = nullptr;
        std::atomic<float> value { 0.0f };
        std::atomic<bool> pending { false };
    };

    explicit SharedInstance (juce::AudioProcessor* p) : processor (p) {}

    std::atomic<juce::AudioProcessor*> processor;

    // Whether the last block the framework saw reported the transport playing: it then keeps host
    // edits from the processor.
    std::atomic<bool> frameworkSawPlaying { false };

    // Filled once by the edit controller's guard, then read by both.
    std::unique_ptr<PendingEdit[]> edits;
    std::atomic<int> numEdits { 0 };
    std::mutex tableLock;
    bool tableBuilt = false;
};

class Registry
{
public:
    void add (const void* key, const std::shared_ptr<SharedInstance>& instance)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        entries.emplace_back (key, instance);
    }

    void remove (const void* key)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        entries.erase (std::remove_if (entries.begin(), entries.end(), [key] (const auto& e) { return e.first == key; }), entries.end());
    }

    std::shared_ptr<SharedInstance> find (const void* key)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (const auto& [entryKey, instance] : entries)
            if (entryKey == key)
                return instance.lock();

        return {};
    }

private:
    std::mutex mutex;
    std::vector<std::pair<const void*, std::weak_ptr<SharedInstance>>> entries;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

/** Reference counting for the guards: they live as long as the host holds them. */
#define THORNWADE_GUARD_REFERENCE_COUNT                                                    \
    uint32 PLUGIN_API addRef() override { return ++references; }                           \
    uint32 PLUGIN_API release() override                                                   \
    {                                                                                      \
        const auto left = --references;                                                    \
        if (left == 0)                                                                     \
            delete this;                                                                   \
        return left;                                                                       \
    }                                                                                      \
    std::atomic<uint32> references { 1 };

template <typename Interface>
bool answer (Interface* self, const TUID asked, void** obj)
{
    if (! FUnknownPrivate::iidEqual (asked, Interface::iid))
        return false;

    self->addRef();
    *obj = self;
    return true;
}

//==============================================================================
/** A saved state handed to the framework: read only, with its true size. */
class StateStream final : public IBStream, public ISizeableStream
{
public:
    explicit StateStream (std::vector<char> bytesIn) : bytes (std::move (bytesIn)) {}

    THORNWADE_GUARD_REFERENCE_COUNT

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (answer<IBStream> (this, asked, obj) || answer<ISizeableStream> (this, asked, obj))
            return kResultOk;

        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = (int32) std::min<size_t> ((size_t) std::max (0, numBytes), bytes.size() - position);

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);

        position += (size_t) count;

        if (numBytesRead != nullptr)
            *numBytesRead = count;

        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;

        return kResultFalse;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekCur ? (int64) position : mode == kIBSeekEnd ? (int64) bytes.size() : 0;
        const auto target = base + pos;

        if (target < 0 || target > (int64) bytes.size())
            return kResultFalse;

        position = (size_t) target;

        if (result != nullptr)
            *result = target;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;

        *pos = (int64) position;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

private:
    ~StateStream() = default;

    std::vector<char> bytes;
    size_t position = 0;
};

/** The host's stream from its start, or nothing when it holds more than a state may. */
bool readWholeState (IBStream& stream, std::vector<char>& bytes)
{
    constexpr int32 chunk = 65536;

    stream.seek (0, IBStream::kIBSeekSet, nullptr);

    for (;;)
    {
        const auto used = bytes.size();
        bytes.resize (used + (size_t) chunk);

        int32 count = 0;
        const auto status = stream.read (bytes.data() + used, chunk, &count);
        count = std::clamp (count, 0, chunk);
        bytes.resize (used + (size_t) count);

        if (bytes.size() > maxStateBytes)
            return false;

        if (status != kResultOk || count == 0)
            return ! bytes.empty();
    }
}

uint64 littleEndian64 (const char* bytes)
{
    uint64 value = 0;

    for (int i = 7; i >= 0; --i)
        value = (value << 8) | (uint8) bytes[i];

    return value;
}

uint32 littleEndian32 (const char* bytes)
{
    return (uint32) (uint8) bytes[0] | (uint32) (uint8) bytes[1] << 8 | (uint32) (uint8) bytes[2] << 16 | (uint32) (uint8) bytes[3] << 24;
}

/** The state to hand to the framework, which takes the trailer off by its size field: as it came
    when the trailer begins where the plug-in's own block ("VC2!", the text's length, the text and
    its zero byte) ends and its size field agrees; the own block alone when the trailer is damaged;
    nothing when neither can be told apart. */
bool repairTrailer (std::vector<char>& bytes)
{
    constexpr uint64 headerSize = 8;
    constexpr uint64 sizeField = sizeof (uint64);
    const auto size = (uint64) bytes.size();

    if (size <= headerSize || std::memcmp (bytes.data(), "VC2!", 4) != 0)
        return false;

    const auto hasTrailer = size >= trailerIdentifierLength + sizeField
                            && std::memcmp (bytes.data() + size - trailerIdentifierLength, trailerIdentifier, trailerIdentifierLength) == 0;

    if (! hasTrailer)
        return true;

    // The trailer: eight zero bytes, the private data, its size, the identifier.
    const auto ownEnd = headerSize + littleEndian32 (bytes.data() + 4) + 1;
    const auto privateSize = littleEndian64 (bytes.data() + size - trailerIdentifierLength - sizeField);
    const auto trailerSize = sizeField + sizeField + trailerIdentifierLength;

    if (privateSize <= size && ownEnd + trailerSize + privateSize == size)
        return true;

    // With its own length damaged, the framework's reading of a trailer that fits is the best left.
    if (ownEnd + trailerSize > size)
        return size >= trailerSize && privateSize <= size - trailerSize;

    bytes.resize ((size_t) ownEnd);
    return true;
}

//==============================================================================
/** The host's parameter changes that fall into one piece of a block, timed from the piece's
    start, and host edits the framework kept from the processor. The framework takes each
    parameter's last value in a block, so each queue holds that one point. */
class PieceParameterChanges final : public Vst::IParameterChanges
{
public:
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (answer<Vst::IParameterChanges> (this, asked, obj))
            return kResultOk;

        *obj = nullptr;
        return kNoInterface;
    }

    int32 PLUGIN_API getParameterCount() override { return numQueues; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < numQueues ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32& index) override
    {
        index = 0;
        return nullptr;
    }

    /** Changes before the block go with its first piece, changes past it with its last. */
    void take (Vst::IParameterChanges* host, int32 start, int32 length, bool isFirst, bool isLast)
    {
        numQueues = 0;
        const auto numHostQueues = host != nullptr ? host->getParameterCount() : 0;

        for (int32 i = 0; i < numHostQueues && numQueues < (int32) queues.size(); ++i)
        {
            auto* hostQueue = host->getParameterData (i);

            if (hostQueue == nullptr)
                continue;

            bool found = false;
            Queue point;
            point.id = hostQueue->getParameterId();

            for (int32 p = 0, n = hostQueue->getPointCount(); p < n; ++p)
            {
                int32 offset = 0;
                Vst::ParamValue value = 0.0;

                if (hostQueue->getPoint (p, offset, value) != kResultOk)
                    continue;

                if ((isFirst || offset >= start) && (isLast || offset < start + length))
                {
                    found = true;
                    point.offset = std::max (0, offset - start);
                    point.value = value;
                }
            }

            if (found)
                queues[(size_t) numQueues++] = point;
        }
    }

    /** Host edits that the framework kept from the processor, unless the block brings its own. */
    void addPendingEdits (SharedInstance& shared)
    {
        const auto numEdits = shared.numEdits.load (std::memory_order_acquire);

        for (int e = 0; e < numEdits; ++e)
        {
            auto& edit = shared.edits[(size_t) e];

            if (! edit.pending.load (std::memory_order_acquire))
                continue;

            const auto bringsItsOwn = std::any_of (queues.begin(), queues.begin() + numQueues,
                                                   [&] (const Queue& q) { return q.id == edit.tag; });
            const auto value = edit.value.load();

            if (edit.pending.exchange (false) && ! bringsItsOwn && numQueues < (int32) queues.size())
            {
                Queue point;
                point.id = edit.tag;
                point.value = value;
                queues[(size_t) numQueues++] = point;
            }
        }
    }

private:
    struct Queue final : public Vst::IParamValueQueue
    {
        Vst::ParamID id = 0;
        int32 offset = 0;
        Vst::ParamValue value = 0.0;

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
        {
            if (answer<Vst::IParamValueQueue> (this, asked, obj))
                return kResultOk;

            *obj = nullptr;
            return kNoInterface;
        }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }

        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
        {
            if (index != 0)
                return kResultFalse;

            sampleOffset = offset;
            pointValue = value;
            return kResultOk;
        }

        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32& index) override
        {
            index = 0;
            return kResultFalse;
        }
    };

    // Well above the plug-in's parameters and the program list's.
    std::array<Queue, 256> queues;
    int32 numQueues = 0;
};

//==============================================================================
/** What the framework's component and edit controller both offer and the guards hand on as it
    is: the unit and program lists, and the connection between the two. The guard deriving from
    it answers for the reference count. */
class ForwardedUnitsAndConnection : public Vst::IUnitInfo, public Vst::IConnectionPoint
{
public:
    explicit ForwardedUnitsAndConnection (FUnknown& inner) : units (&inner), connection (&inner) {}

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo (int32 unitIndex, Vst::UnitInfo& info) override { return units->getUnitInfo (unitIndex, info); }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }

    tresult PLUGIN_API getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info) override
    {
        return units->getProgramListInfo (listIndex, info);
    }

    tresult PLUGIN_API getProgramName (Vst::ProgramListID listId, int32 programIndex, Vst::String128 name) override
    {
        return units->getProgramName (listId, programIndex, name);
    }

    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID listId, int32 programIndex, Vst::CString attributeId, Vst::String128 attributeValue) override
    {
        return units->getProgramInfo (listId, programIndex, attributeId, attributeValue);
    }

    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID listId, int32 programIndex) override
    {
        return units->hasProgramPitchNames (listId, programIndex);
    }

    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID listId, int32 programIndex, int16 midiPitch, Vst::String128 name) override
    {
        return units->getProgramPitchName (listId, programIndex, midiPitch, name);
    }

    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit (Vst::UnitID unitId) override { return units->selectUnit (unitId); }

    tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 busIndex, int32 channel, Vst::UnitID& unitId) override
    {
        return units->getUnitByBus (type, dir, busIndex, channel, unitId);
    }

    tresult PLUGIN_API setUnitProgramData (int32 listOrUnitId, int32 programIndex, IBStream* data) override
    {
        return units->setUnitProgramData (listOrUnitId, programIndex, data);
    }

    // IConnectionPoint
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override { return connection->connect (other); }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override { return connection->disconnect (other); }
    tresult PLUGIN_API notify (Vst::IMessage* message) override { return connection->notify (message); }

protected:
    virtual ~ForwardedUnitsAndConnection() = default;

    FUnknownPtr<Vst::IUnitInfo> units;
    FUnknownPtr<Vst::IConnectionPoint> connection;
};

//==============================================================================
class ComponentGuard final : public Vst::IComponent,
                             public Vst::IAudioProcessor,
                             public ForwardedUnitsAndConnection,
                             public Vst::IProcessContextRequirements
{
public:
    ComponentGuard (FUnknown& inner, juce::AudioProcessor& processorIn)
        : ForwardedUnitsAndConnection (inner), component (&inner), audio (&inner), contextRequirements (&inner),
          processor (&processorIn), key (frameworkProcessorOf (&inner)),
          shared (std::make_shared<SharedInstance> (&processorIn))
    {
        registry().add (key, shared);
    }

    bool isComplete() const { return component && audio && connection && units; }

    THORNWADE_GUARD_REFERENCE_COUNT

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (answer<Vst::IComponent> (this, asked, obj) || answer<Vst::IAudioProcessor> (this, asked, obj)
            || answer<Vst::IConnectionPoint> (this, asked, obj) || answer<Vst::IUnitInfo> (this, asked, obj)
            || (contextRequirements && answer<Vst::IProcessContextRequirements> (this, asked, obj)))
            return kResultOk;

        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid) || FUnknownPrivate::iidEqual (asked, IPluginBase::iid))
        {
            addRef();
            *obj = static_cast<Vst::IComponent*> (this);
            return kResultOk;
        }

        // The framework's private interfaces: its controller finds the processor through them.
        return component->queryInterface (asked, obj);
    }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID classId) override { return component->getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return component->getBusCount (type, dir); }

    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }

    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return component->getRoutingInfo (inInfo, outInfo);
    }

    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        const auto result = component->activateBus (type, dir, index, state);

        if (result == kResultOk && type == Vst::kAudio && dir == Vst::kInput && index == 0)
            inputBusActive = state != 0;

        return result;
    }

    tresult PLUGIN_API setActive (TBool state) override
    {
        const auto result = component->setActive (state);

        if (state == 0)
            forgetTransport();

        return result;
    }

    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;

        std::vector<char> bytes;

        if (! readWholeState (*state, bytes) || ! repairTrailer (bytes))
            return kResultFalse;

        const std::lock_guard<std::recursive_mutex> hostCall (ThornwadeEffectsAudioProcessor::hostEditLock());
        const IPtr<StateStream> stream (new StateStream (std::move (bytes)), false);
        return component->setState (stream);
    }

    tresult PLUGIN_API getState (IBStream* state) override
    {
        const std::lock_guard<std::recursive_mutex> hostCall (ThornwadeEffectsAudioProcessor::hostEditLock());
        applyPendingEdits();
        return component->getState (state);
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        return audio->setBusArrangements (inputs, numIns, outputs, numOuts);
    }

    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return audio->getBusArrangement (dir, index, arr);
    }

    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override { return audio->canProcessSampleSize (symbolicSampleSize); }
    uint32 PLUGIN_API getLatencySamples() override { return audio->getLatencySamples(); }
    uint32 PLUGIN_API getTailSamples() override { return audio->getTailSamples(); }

    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        // The engine sizes its delay lines from the rate: a rate that is no rate, or far beyond
        // any converter's, is refused, and the last one stays.
        if (! (setup.sampleRate > 0.0 && setup.sampleRate <= maxSampleRate))
            return kInvalidArgument;

        const auto result = audio->setupProcessing (setup);

        if (result == kResultOk || result == kResultTrue)
        {
            pieceLength = std::clamp (setup.maxSamplesPerBlock, 1, maxPieceLength);
            sampleRate = setup.sampleRate;
        }

        return result;
    }

    tresult PLUGIN_API setProcessing (TBool state) override
    {
        const auto result = audio->setProcessing (state);

        if (state == 0)
            forgetTransport();

        return result;
    }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        // The framework refuses double precision when the host sets up processing.
        if (data.symbolicSampleSize != Vst::kSample32)
            return kResultFalse;

        const auto numSamples = std::max (0, data.numSamples);
        const auto longest = pieceLength.load();
        int32 start = 0;

        do
        {
            const auto length = std::min (numSamples - start, longest);
            handOnControls (data, start, length, start + length >= numSamples);

            if (length > 0)
                processPiece (data, start, length);

            start += length;
        } while (start < numSamples);

        clearOtherOutputBuses (data, numSamples);
        return kResultTrue;
    }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override { return contextRequirements->getProcessContextRequirements(); }

private:
    ~ComponentGuard() override
    {
        shared->processor = nullptr;
        registry().remove (key);
    }

    /** The framework takes a piece's parameter changes and transport from a block without audio. */
    void handOnControls (const Vst::ProcessData& data, int32 start, int32 length, bool isLast)
    {
        const auto isFirst = start == 0;
        pieceChanges.take (data.inputParameterChanges, start, length, isFirst, isLast);

        if (isFirst)
            pieceChanges.addPendingEdits (*shared);

        Vst::ProcessData controls {};
        controls.symbolicSampleSize = Vst::kSample32;
        controls.inputParameterChanges = &pieceChanges;
        controls.outputParameterChanges = data.outputParameterChanges;

        if (data.processContext != nullptr)
        {
            pieceContext = *data.processContext;
            advance (pieceContext, start);
            controls.processContext = &pieceContext;
        }

        hasSeenTransport = data.processContext != nullptr;

        shared->frameworkSawPlaying = controls.processContext != nullptr
                                      && (controls.processContext->state & Vst::ProcessContext::kPlaying) != 0;
        audio->process (controls);
    }

    void advance (Vst::ProcessContext& context, int32 samples) const
    {
        if (samples == 0)
            return;

        context.projectTimeSamples += samples;

        if ((context.state & Vst::ProcessContext::kContTimeValid) != 0)
            context.continousTimeSamples += samples;

        const auto rate = context.sampleRate > 0.0 ? context.sampleRate : sampleRate.load();

        if (rate <= 0.0)
            return;

        constexpr auto musicalTime = Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kTempoValid;

        if ((context.state & musicalTime) == musicalTime)
            context.projectTimeMusic += (double) samples * context.tempo / (60.0 * rate);

        if ((context.state & Vst::ProcessContext::kSystemTimeValid) != 0)
            context.systemTime += (int64) ((double) samples * 1.0e9 / rate);
    }

    static float* const* channelsOf (const Vst::ProcessData& data, bool input)
    {
        const auto numBuses = input ? data.numInputs : data.numOutputs;
        const auto* buses = input ? data.inputs : data.outputs;
        return numBuses > 0 && buses != nullptr ? buses[0].channelBuffers32 : nullptr;
    }

    static int32 numChannelsOf (const Vst::ProcessData& data, bool input)
    {
        return channelsOf (data, input) != nullptr ? std::max (0, (input ? data.inputs : data.outputs)[0].numChannels) : 0;
    }

    void processPiece (Vst::ProcessData& data, int32 start, int32 length)
    {
        const auto numChannels = std::clamp (processor->getTotalNumOutputChannels(), 0, 2);
        auto* const* inputs = inputBusActive ? channelsOf (data, true) : nullptr;
        const auto numInputs = inputBusActive ? numChannelsOf (data, true) : 0;
        float* work[2] = { workBuffers[0].data(), workBuffers[1].data() };

        // Through work buffers: the host's channels may be missing, null or one another's.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* input = ch < numInputs ? inputs[ch] : nullptr;

            if (input != nullptr)
                std::copy (input + start, input + start + length, work[ch]);
            else
                std::fill (work[ch], work[ch] + length, 0.0f);
        }

        juce::AudioBuffer<float> buffer (work, numChannels, length);
        processor->setNonRealtime (data.processMode == Vst::kOffline);

        if (processor->isSuspended())
            buffer.clear();
        else
            processor->processBlock (buffer, noMidi);

        auto* const* outputs = channelsOf (data, false);

        for (int32 ch = 0, n = numChannelsOf (data, false); ch < n; ++ch)
        {
            if (auto* output = outputs[ch])
            {
                if (ch < numChannels)
                    std::copy (work[ch], work[ch] + length, output + start);
                else
                    std::fill (output + start, output + start + length, 0.0f);
            }
        }

        if (data.numOutputs > 0 && data.outputs != nullptr)
            data.outputs[0].silenceFlags = 0;
    }

    static void clearOtherOutputBuses (Vst::ProcessData& data, int32 numSamples)
    {
        if (data.outputs == nullptr)
            return;

        for (int32 bus = 1; bus < data.numOutputs; ++bus)
            if (auto* const* channels = data.outputs[bus].channelBuffers32)
                for (int32 ch = 0; ch < data.outputs[bus].numChannels; ++ch)
                    if (channels[ch] != nullptr)
                        std::fill (channels[ch], channels[ch] + numSamples, 0.0f);
    }

    /** The framework keeps host edits from the processor while the last block it saw reported the
        transport playing: a block without audio tells it that the transport stopped where it was,
        which is also what the processor reads when it is prepared again. */
    void forgetTransport()
    {
        Vst::ProcessData nothing {};
        nothing.symbolicSampleSize = Vst::kSample32;
        pieceContext.state &= ~(uint32) Vst::ProcessContext::kPlaying;
        nothing.processContext = hasSeenTransport ? &pieceContext : nullptr;
        audio->process (nothing);
        shared->frameworkSawPlaying = false;
    }

    /** Host edits that no block has brought to the processor yet, before the state is saved. */
    void applyPendingEdits()
    {
        const auto numEdits = shared->numEdits.load (std::memory_order_acquire);

        for (int e = 0; e < numEdits; ++e)
        {
            auto& edit = shared->edits[(size_t) e];

            if (edit.pending.exchange (false))
            {
                edit.parameter->beginChangeGesture();
                edit.parameter->setValueNotifyingHost (edit.value.load());
                edit.parameter->endChangeGesture();
            }
        }
    }

    FUnknownPtr<Vst::IComponent> component;
    FUnknownPtr<Vst::IAudioProcessor> audio;
    FUnknownPtr<Vst::IProcessContextRequirements> contextRequirements;
    juce::AudioProcessor* const processor;
    const void* const key;
    const std::shared_ptr<SharedInstance> shared;

    std::atomic<int32> pieceLength { 1024 };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> inputBusActive { true };

    PieceParameterChanges pieceChanges;
    Vst::ProcessContext pieceContext {};
    bool hasSeenTransport = false;
    juce::MidiBuffer noMidi;
    std::array<std::array<float, (size_t) maxPieceLength>, 2> workBuffers {};
};

//==============================================================================
class ControllerGuard final : public Vst::IEditController,
                              public Vst::IEditController2,
                              public Vst::IMidiMapping,
                              public ForwardedUnitsAndConnection,
                              public Vst::ChannelContext::IInfoListener
{
public:
    explicit ControllerGuard (FUnknown& inner)
        : ForwardedUnitsAndConnection (inner), controller (&inner), controller2 (&inner), midiMapping (&inner), channelContext (&inner)
    {
    }

    bool isComplete() const { return controller && connection && units; }

    THORNWADE_GUARD_REFERENCE_COUNT

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (answer<Vst::IEditController> (this, asked, obj) || answer<Vst::IConnectionPoint> (this, asked, obj)
            || answer<Vst::IUnitInfo> (this, asked, obj)
            || (controller2 && answer<Vst::IEditController2> (this, asked, obj))
            || (midiMapping && answer<Vst::IMidiMapping> (this, asked, obj))
            || (channelContext && answer<Vst::ChannelContext::IInfoListener> (this, asked, obj)))
            return kResultOk;

        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid) || FUnknownPrivate::iidEqual (asked, IPluginBase::iid))
        {
            addRef();
            *obj = static_cast<Vst::IEditController*> (this);
            return kResultOk;
        }

        return controller->queryInterface (asked, obj);
    }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override { return controller->initialize (context); }
    tresult PLUGIN_API terminate() override { return controller->terminate(); }

    // IEditController
    tresult PLUGIN_API setComponentState (IBStream* state) override
    {
        const std::lock_guard<std::recursive_mutex> hostCall (ThornwadeEffectsAudioProcessor::hostEditLock());
        return controller->setComponentState (state);
    }

    tresult PLUGIN_API setState (IBStream* state) override
    {
        const std::lock_guard<std::recursive_mutex> hostCall (ThornwadeEffectsAudioProcessor::hostEditLock());
        return controller->setState (state);
    }

    tresult PLUGIN_API getState (IBStream* state) override
    {
        const std::lock_guard<std::recursive_mutex> hostCall (ThornwadeEffectsAudioProcessor::hostEditLock());
        return controller->getState (state);
    }

    int32 PLUGIN_API getParameterCount() override { return controller->getParameterCount(); }

    tresult PLUGIN_API getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info) override
    {
        return controller->getParameterInfo (paramIndex, info);
    }

    tresult PLUGIN_API getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized, Vst::String128 string) override
    {
        return controller->getParamStringByValue (id, valueNormalized, string);
    }

    tresult PLUGIN_API getParamValueByString (Vst::ParamID id, Vst::TChar* string, Vst::ParamValue& valueNormalized) override
    {
        return controller->getParamValueByString (id, string, valueNormalized);
    }

    Vst::ParamValue PLUGIN_API normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue valueNormalized) override
    {
        return controller->normalizedParamToPlain (id, valueNormalized);
    }

    Vst::ParamValue PLUGIN_API plainParamToNormalized (Vst::ParamID id, Vst::ParamValue plainValue) override
    {
        return controller->plainParamToNormalized (id, plainValue);
    }

    Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID id) override
    {
        const std::lock_guard<std::recursive_mutex> hostCall (ThornwadeEffectsAudioProcessor::hostEditLock());
        return controller->getParamNormalized (id);
    }

    tresult PLUGIN_API setParamNormalized (Vst::ParamID id, Vst::ParamValue value) override
    {
        const std::lock_guard<std::recursive_mutex> hostCall (ThornwadeEffectsAudioProcessor::hostEditLock());
        const auto result = controller->setParamNormalized (id, value);
        noteHostEdit (id, value);

        if (isProgramParameter (id))
        {
            dropPendingEdits();
            showHostTheProgramsValues();
        }

        return result;
    }

    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler* handler) override
    {
        componentHandler = handler;
        return controller->setComponentHandler (handler);
    }
    IPlugView* PLUGIN_API createView (FIDString name) override { return controller->createView (name); }

    // IEditController2
    tresult PLUGIN_API setKnobMode (Vst::KnobMode mode) override { return controller2->setKnobMode (mode); }
    tresult PLUGIN_API openHelp (TBool onlyCheck) override { return controller2->openHelp (onlyCheck); }
    tresult PLUGIN_API openAboutBox (TBool onlyCheck) override { return controller2->openAboutBox (onlyCheck); }

    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment (int32 busIndex, int16 channel, Vst::CtrlNumber midiControllerNumber, Vst::ParamID& id) override
    {
        return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id);
    }

    // IInfoListener
    tresult PLUGIN_API setChannelContextInfos (Vst::IAttributeList* list) override { return channelContext->setChannelContextInfos (list); }

private:
    ~ControllerGuard() override = default;

    /** The instance's shared part, found once the controller is connected to its component. */
    bool findInstance()
    {
        if (shared == nullptr)
            shared = registry().find (frameworkProcessorOf (controller));

        return shared != nullptr;
    }

    /** Keeps a host edit that the framework did not hand to the processor for the next block, and
        for a state saved before it. */
    void noteHostEdit (Vst::ParamID id, Vst::ParamValue value)
    {
        if (! findInstance() || ! shared->frameworkSawPlaying || ! buildEditTable())
            return;

        const auto numEdits = shared->numEdits.load (std::memory_order_acquire);

        for (int e = 0; e < numEdits; ++e)
        {
            auto& edit = shared->edits[(size_t) e];

            if (edit.tag != id)
                continue;

            edit.value.store ((float) std::clamp (value, 0.0, 1.0));
            edit.pending.store (true, std::memory_order_release);
            return;
        }
    }

    bool isProgramParameter (Vst::ParamID id)
    {
        if (! programParameterKnown)
        {
            programParameterKnown = true;

            for (int32 i = 0, count = controller->getParameterCount(); i < count; ++i)
            {
                Vst::ParameterInfo info {};

                if (controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                {
                    programParameter = info.id;
                    hasProgramParameter = true;
                }
            }
        }

        return hasProgramParameter && id == programParameter;
    }

    /** The program the host selected replaces the edits still waiting for the next block. */
    void dropPendingEdits()
    {
        if (! findInstance())
            return;

        for (int e = 0, numEdits = shared->numEdits.load (std::memory_order_acquire); e < numEdits; ++e)
            shared->edits[(size_t) e].pending.store (false);
    }

    /** The processor applied the program the host selected. Where the host's call is not on the
        framework's message thread (on Linux until the host attaches its run loop to an editor),
        the framework hands the new values to the host only as output of the next block, which
        hosts need not show in their view of the parameters: the edit controller takes them now,
        and the host is asked to read every value again, as after a state. */
    void showHostTheProgramsValues()
    {
        if (! findInstance() || ! buildEditTable())
            return;

        auto anyBehind = false;
        const auto numEdits = shared->numEdits.load (std::memory_order_acquire);

        for (int e = 0; e < numEdits; ++e)
        {
            const auto& edit = shared->edits[(size_t) e];
            const auto value = (Vst::ParamValue) edit.parameter->getValue();

            if (controller->getParamNormalized (edit.tag) != value)
            {
                controller->setParamNormalized (edit.tag, value);
                anyBehind = true;
            }
        }

        if (anyBehind && componentHandler)
            componentHandler->restartComponent (Vst::kParamValuesChanged);
    }

    /** The controller lists the processor's parameters in the processor's order (the program list
        last); the titles confirm it before any edit is kept. */
    bool buildEditTable()
    {
        const std::lock_guard<std::mutex> lock (shared->tableLock);

        if (shared->tableBuilt)
            return shared->numEdits.load() > 0;

        shared->tableBuilt = true;
        auto* processor = shared->processor.load();

        if (processor == nullptr)
            return false;

        const auto& parameters = processor->getParameters();
        const auto count = std::min ((int) controller->getParameterCount(), parameters.size());
        auto edits = std::make_unique<SharedInstance::PendingEdit[]> ((size_t) count);
        int numEdits = 0;

        for (int i = 0; i < count; ++i)
        {
            Vst::ParameterInfo info {};

            if (controller->getParameterInfo (i, info) != kResultOk || (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                continue;

            const juce::String title (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));

            if (title != parameters[i]->getName (128))
                return false;

            edits[(size_t) numEdits].tag = info.id;
            edits[(size_t) numEdits].parameter = parameters[i];
            ++numEdits;
        }

        shared->edits = std::move (edits);
        shared->numEdits.store (numEdits, std::memory_order_release);
        return numEdits > 0;
    }

    FUnknownPtr<Vst::IEditController> controller;
    FUnknownPtr<Vst::IEditController2> controller2;
    FUnknownPtr<Vst::IMidiMapping> midiMapping;
    FUnknownPtr<Vst::ChannelContext::IInfoListener> channelContext;
    std::shared_ptr<SharedInstance> shared;
    IPtr<Vst::IComponentHandler> componentHandler;
    Vst::ParamID programParameter = 0;
    bool programParameterKnown = false, hasProgramParameter = false;
};

//==============================================================================
class FactoryGuard final : public IPluginFactory3
{
public:
    /** Takes over the reference the framework handed out with its factory. */
    explicit FactoryGuard (IPluginFactory* innerIn) : inner (innerIn, false), inner2 (innerIn), inner3 (innerIn) {}

    THORNWADE_GUARD_REFERENCE_COUNT

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (answer<IPluginFactory> (this, asked, obj) || (inner2 && answer<IPluginFactory2> (this, asked, obj))
            || (inner3 && answer<IPluginFactory3> (this, asked, obj)))
            return kResultOk;

        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IPluginFactory*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override { return inner2->getClassInfo2 (index, info); }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override { return inner3->getClassInfoUnicode (index, info); }
    tresult PLUGIN_API setHostContext (FUnknown* context) override { return inner3->setHostContext (context); }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        if (cid == nullptr || interfaceId == nullptr)
            return kInvalidArgument;

        const auto category = categoryOf (cid);
        const auto isComponent = category == kVstAudioEffectClass;

        if (! isComponent && category != kVstComponentControllerClass)
            return inner->createInstance (cid, interfaceId, obj);

        createdProcessor = nullptr;
        void* created = nullptr;

        if (inner->createInstance (cid, FUnknown::iid, &created) != kResultOk || created == nullptr)
            return kNoInterface;

        const IPtr<FUnknown> framework (static_cast<FUnknown*> (created), false);
        IPtr<FUnknown> guard;

        if (isComponent)
        {
            if (createdProcessor == nullptr)
                return kNoInterface;

            auto* component = new ComponentGuard (*framework, *createdProcessor);
            guard = IPtr<FUnknown> (static_cast<Vst::IComponent*> (component), false);

            if (! component->isComplete())
                return kNoInterface;
        }
        else
        {
            auto* controller = new ControllerGuard (*framework);
            guard = IPtr<FUnknown> (static_cast<Vst::IEditController*> (controller), false);

            if (! controller->isComplete())
                return kNoInterface;
        }

        TUID asked;
        std::memcpy (asked, interfaceId, sizeof (TUID));
        return guard->queryInterface (asked, obj);
    }

    static inline FactoryGuard* instance = nullptr;

private:
    ~FactoryGuard()
    {
        if (instance == this)
            instance = nullptr;
    }

    /** The category ("Audio Module Class", "Component Controller Class") of a class of ours. */
    std::string categoryOf (FIDString cid)
    {
        for (int32 i = 0, n = inner->countClasses(); i < n; ++i)
        {
            PClassInfo info {};

            if (inner->getClassInfo (i, &info) == kResultOk && std::memcmp (info.cid, cid, sizeof (TUID)) == 0)
                return std::string (info.category, strnlen (info.category, sizeof (info.category)));
        }

        return {};
    }

    IPtr<IPluginFactory> inner;
    FUnknownPtr<IPluginFactory2> inner2;
    FUnknownPtr<IPluginFactory3> inner3;
};
} // namespace
} // namespace thornwade::vst3

// What the framework's VST3 wrapper calls to create the processor, renamed by the build: the
// component's guard takes the processor it is about to wrap from here.
juce::AudioProcessor* JUCE_CALLTYPE thornwade_vst3_createPluginFilter();
juce::AudioProcessor* JUCE_CALLTYPE thornwade_vst3_createPluginFilter()
{
    auto* processor = createPluginFilter();
    thornwade::vst3::createdProcessor = processor;
    return processor;
}

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    using thornwade::vst3::FactoryGuard;

    // One guard while the framework keeps one factory: hosts ask again and again.
    static std::mutex creation;
    const std::lock_guard<std::mutex> lock (creation);

    auto* framework = thornwade_framework_GetPluginFactory();

    if (framework == nullptr)
        return nullptr;

    if (FactoryGuard::instance == nullptr)
    {
        FactoryGuard::instance = new FactoryGuard (framework);
        return FactoryGuard::instance;
    }

    // The framework counted this call as a reference to its factory; the guard holds one already.
    framework->release();
    FactoryGuard::instance->addRef();
    return FactoryGuard::instance;
}
