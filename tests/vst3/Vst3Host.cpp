/*
 * Drives a VST3 plug-in in-process by loading its module, creating one effect instance, wiring
 * component and controller together and moving state and parameter data between them. Module::load
 * opens the library, runs its entry function, takes the factory and picks the first audio effect
 * class; Plugin keeps that Module alive and builds the instance from the factory. The remaining
 * classes are the host-side objects handed to the plug-in: byte streams, parameter queues,
 * attribute lists, messages and the edit recorder. Construct a Plugin, check error(), call start
 * before processing, and let stop or the destructor undo it.
 */
#include "Vst3Host.h"

#include "AllocationWatch.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace guardhost
{
//==============================================================================
sb::tresult PLUGIN_API MemoryStream::read (void* buffer, sb::int32 numBytes, sb::int32* numBytesRead)
{
    // Cleared before the checks, so a refused call reports zero bytes and not the caller's old
    // value.
    if (numBytesRead != nullptr)
        *numBytesRead = 0;

    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return sb::kInvalidArgument;

    // The position can lie past the end after a seek or a shrinking setStreamSize. Subtracting
    // then would wrap round to a huge unsigned count, so that case counts as nothing available.
    const auto available = position < bytes.size() ? bytes.size() - position : std::size_t {};
    // A short read is a success: with 10 bytes stored, position 8 and 4 requested, 2 are copied
    // and reported. Callers must look at numBytesRead to notice the end.
    const auto count = std::min<std::size_t> ((std::size_t) numBytes, available);

    if (count > 0)
        std::memcpy (buffer, bytes.data() + position, count);

    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = (sb::int32) count;

    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::write (void* buffer, sb::int32 numBytes, sb::int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;

    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return sb::kInvalidArgument;

    // Grows only when the write reaches past the end, so overwriting in the middle keeps the tail.
    // Any gap left by a seek is filled with zeros: size 4, position 6 and 2 bytes to write give
    // size 8, with bytes 4 and 5 zero.
    if (bytes.size() < position + (std::size_t) numBytes)
        bytes.resize (position + (std::size_t) numBytes);

    if (numBytes > 0)
        std::memcpy (bytes.data() + position, buffer, (std::size_t) numBytes);

    position += (std::size_t) numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return sb::kResultOk;
}

// Turns the offset into an absolute position from the chosen base: with 10 bytes stored,
// kIBSeekEnd and -4 give 6. A target before the start is refused and leaves the position alone;
// one past the end is accepted, and read and write each deal with it.
sb::tresult PLUGIN_API MemoryStream::seek (sb::int64 pos, sb::int32 mode, sb::int64* result)
{
    sb::int64 base = 0;

    switch (mode)
    {
        case sb::IBStream::kIBSeekSet: base = 0; break;
        case sb::IBStream::kIBSeekCur: base = (sb::int64) position; break;
        case sb::IBStream::kIBSeekEnd: base = (sb::int64) bytes.size(); break;
        default: return sb::kInvalidArgument;
    }

    if (base + pos < 0)
        return sb::kInvalidArgument;

    position = (std::size_t) (base + pos);

    if (result != nullptr)
        *result = (sb::int64) position;

    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::tell (sb::int64* pos)
{
    if (pos == nullptr)
        return sb::kInvalidArgument;

    *pos = (sb::int64) position;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::getStreamSize (sb::int64& size)
{
    size = (sb::int64) bytes.size();
    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::setStreamSize (sb::int64 size)
{
    // The negative check must come before the cast to size_t, which would turn -1 into an enormous
    // size.
    if (size < 0)
        return sb::kInvalidArgument;

    // Growing appends zeros and shrinking drops the tail. The position is not moved, so it may end
    // up beyond the new end.
    bytes.resize ((std::size_t) size);
    return sb::kResultOk;
}

//==============================================================================
sb::tresult PLUGIN_API ParamValueQueue::getPoint (sb::int32 index, sb::int32& sampleOffset, vst::ParamValue& value)
{
    // Out-of-range indices leave both output arguments untouched. Slots at or above count may
    // still hold points from before the last reset.
    if (index < 0 || index >= count)
        return sb::kResultFalse;

    sampleOffset = offsets[index];
    value = values[index];
    return sb::kResultOk;
}

// Appends in call order without sorting by offset, so whoever fills the queue has to add points in
// time order. The first point gets index 0, the second 1; after 32 points further ones are refused
// and index is left as it was.
sb::tresult PLUGIN_API ParamValueQueue::addPoint (sb::int32 sampleOffset, vst::ParamValue value, sb::int32& index)
{
    if (count >= capacity)
        return sb::kResultFalse;

    offsets[count] = sampleOffset;
    values[count] = value;
    index = count++;
    return sb::kResultOk;
}

// Allocates all 128 queues up front, so that adding changes for a block only reuses them. Each
// starts with one reference, which this object holds until its destructor releases it.
ParameterChanges::ParameterChanges()
{
    for (auto& queue : queues)
        queue = new ParamValueQueue();
}

ParameterChanges::~ParameterChanges()
{
    for (auto* queue : queues)
        queue->release();
}

// Index first receives the queue's place in the list and is then overwritten with the point's
// place in that queue; neither is passed on. A change that finds no free queue, or a full one, is
// dropped without notice.
void ParameterChanges::add (vst::ParamID id, sb::int32 sampleOffset, vst::ParamValue value)
{
    sb::int32 index = 0;

    if (auto* queue = addParameterData (id, index))
        queue->addPoint (sampleOffset, value, index);
}

// The pointer is lent without an extra reference. The queue object lives as long as this list, but
// its contents are replaced once clear() has run and the slot is taken again.
vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (sb::int32 index)
{
    return index >= 0 && index < used ? queues[index] : nullptr;
}

vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const vst::ParamID& id, sb::int32& index)
{
    // Looks for an existing queue first, so one parameter has a single queue per block however
    // often it is added. Only slots below used are searched, since later ones may carry
    // identifiers from an earlier block.
    for (sb::int32 i = 0; i < used; ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = i;
            return queues[i];
        }
    }

    if (used >= capacity)
        return nullptr;

    // clear() only sets used to zero, so a recycled queue still has its old identifier and points
    // until this reset.
    queues[used]->reset (id);
    index = used;
    return queues[used++];
}

//==============================================================================
sb::tresult PLUGIN_API AttributeList::setInt (AttrID id, sb::int64 value)
{
    if (id == nullptr)
        return sb::kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    // Creates the entry or reuses the one under this name, so setting an attribute again replaces
    // it even with another type. The kind decides which field counts; values left in the other
    // fields are unreachable because the getters compare the kind.
    auto& entry = entries[id];
    entry.kind = Entry::Kind::integer;
    entry.integer = value;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API AttributeList::getInt (AttrID id, sb::int64& value)
{
    const std::lock_guard<std::mutex> guard (lock);
    // A null name must not reach find, which would build a std::string from it. Mapping it to
    // end() makes it an ordinary miss.
    const auto found = id != nullptr ? entries.find (id) : entries.end();

    // A missing name and a name stored under another type give the same answer, with no
    // conversion: an attribute set with setFloat is not found by getInt. The output keeps its
    // value.
    if (found == entries.end() || found->second.kind != Entry::Kind::integer)
        return sb::kResultFalse;

    value = found->second.integer;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API AttributeList::setFloat (AttrID id, double value)
{
    if (id == nullptr)
        return sb::kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    auto& entry = entries[id];
    entry.kind = Entry::Kind::floating;
    entry.floating = value;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API AttributeList::getFloat (AttrID id, double& value)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = id != nullptr ? entries.find (id) : entries.end();

    if (found == entries.end() || found->second.kind != Entry::Kind::floating)
        return sb::kResultFalse;

    value = found->second.floating;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API AttributeList::setString (AttrID id, const vst::TChar* string)
{
    if (id == nullptr || string == nullptr)
        return sb::kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    auto& entry = entries[id];
    entry.kind = Entry::Kind::text;
    // The entry may be a reused one, and the loop below appends, so earlier text has to go first.
    entry.text.clear();

    for (auto* c = string; *c != 0; ++c)
        entry.text.push_back ((char16_t) *c);

    return sb::kResultOk;
}

sb::tresult PLUGIN_API AttributeList::getString (AttrID id, vst::TChar* string, sb::uint32 sizeInBytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = id != nullptr ? entries.find (id) : entries.end();

    if (found == entries.end() || found->second.kind != Entry::Kind::text || string == nullptr)
        return sb::kResultFalse;

    // The size arrives in bytes, while the copy counts 16-bit characters: 8 bytes make room for 4,
    // which is 3 characters and the terminator.
    const auto room = sizeInBytes / sizeof (vst::TChar);

    // Without room for even the terminator, room - 1 below would wrap to a huge unsigned number.
    if (room == 0)
        return sb::kResultFalse;

    const auto& text = found->second.text;
    // Text that is too long is cut to fit and still reported as success, with the terminator
    // placed right after the last copied character.
    const auto count = std::min<std::size_t> (text.size(), room - 1);

    for (std::size_t i = 0; i < count; ++i)
        string[i] = (vst::TChar) text[i];

    string[count] = 0;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API AttributeList::setBinary (AttrID id, const void* data, sb::uint32 sizeInBytes)
{
    if (id == nullptr || (data == nullptr && sizeInBytes > 0))
        return sb::kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    auto& entry = entries[id];
    entry.kind = Entry::Kind::binary;
    // Copies the caller's bytes, so the caller's buffer need not outlive this call. An empty block
    // is valid, even with a null pointer.
    entry.binary.assign (static_cast<const char*> (data), static_cast<const char*> (data) + sizeInBytes);
    return sb::kResultOk;
}

sb::tresult PLUGIN_API AttributeList::getBinary (AttrID id, const void*& data, sb::uint32& sizeInBytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = id != nullptr ? entries.find (id) : entries.end();

    if (found == entries.end() || found->second.kind != Entry::Kind::binary)
        return sb::kResultFalse;

    data = found->second.binary.data();
    sizeInBytes = (sb::uint32) found->second.binary.size();
    return sb::kResultOk;
}

// The list is created with the message and shares its life; getAttributes lends the pointer
// without adding a reference, so a caller that wants to keep it longer must add its own.
Message::Message() : attributes (sb::owned (new AttributeList())) {}

//==============================================================================
sb::tresult PLUGIN_API HostApplication::getName (vst::String128 name)
{
    static constexpr const char* hostName = "Thornwade Guard Host";
    std::size_t i = 0;

    // String128 holds 128 characters; stopping at 127 keeps the last one for the terminator.
    for (; hostName[i] != 0 && i < 127; ++i)
        name[i] = (vst::TChar) hostName[i];

    name[i] = 0;
    return sb::kResultOk;
}

// Makes only messages and attribute lists, and only when the class and the requested interface
// both name the same type. The new object's first reference passes to the caller, who must release
// it. Other requests leave *obj null.
sb::tresult PLUGIN_API HostApplication::createInstance (sb::TUID cid, sb::TUID iid, void** obj)
{
    if (obj == nullptr)
        return sb::kInvalidArgument;

    *obj = nullptr;

    if (sb::FUnknownPrivate::iidEqual (cid, vst::IMessage::iid) && sb::FUnknownPrivate::iidEqual (iid, vst::IMessage::iid))
    {
        *obj = static_cast<vst::IMessage*> (new Message());
        return sb::kResultOk;
    }

    if (sb::FUnknownPrivate::iidEqual (cid, vst::IAttributeList::iid) && sb::FUnknownPrivate::iidEqual (iid, vst::IAttributeList::iid))
    {
        *obj = static_cast<vst::IAttributeList*> (new AttributeList());
        return sb::kResultOk;
    }

    return sb::kResultFalse;
}

//==============================================================================
void ComponentHandler::record (Edit edit)
{
    // The plug-in may report from its audio thread: what the host does here is not the plug-in's.
    const watch::ScopedPause notThePlugin;
    // Shared with edits(), which copies the list under the same lock, so a test can read while
    // another thread is still reporting.
    const std::lock_guard<std::mutex> guard (lock);
    recorded.push_back (edit);
}

sb::tresult PLUGIN_API ComponentHandler::beginEdit (vst::ParamID id)
{
    // Begin and end carry no value of their own, so 0.0 merely fills the field; only perform
    // entries have a meaningful one.
    record ({ Edit::Kind::begin, id, 0.0 });
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ComponentHandler::performEdit (vst::ParamID id, vst::ParamValue valueNormalized)
{
    record ({ Edit::Kind::perform, id, valueNormalized });
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ComponentHandler::endEdit (vst::ParamID id)
{
    record ({ Edit::Kind::end, id, 0.0 });
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ComponentHandler::restartComponent (sb::int32)
{
    // Only counts the request: the flags are ignored and the instance is not restarted. The
    // counter is atomic, so it needs no lock.
    ++restartCount;
    return sb::kResultOk;
}

std::vector<ComponentHandler::Edit> ComponentHandler::edits() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return recorded;
}

//==============================================================================
namespace
{
    using FactoryFunction = sb::IPluginFactory* (PLUGIN_API*) ();

   #if defined(_WIN32)
    std::wstring widen (const std::string& text)
    {
        // A length of -1 makes the call include the terminator in its count: "a/b" gives 4, the
        // buffer gets 4 characters, and one is removed below. A failed conversion gives 0 and so
        // an empty string.
        const auto length = MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
        std::wstring wide ((std::size_t) std::max (0, length), L'\0');

        if (length > 0)
            MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, wide.data(), length);

        if (! wide.empty())
            wide.pop_back(); // the terminator MultiByteToWideChar counted

        // LoadLibraryW expects backslashes in paths, while callers may pass forward slashes.
        std::replace (wide.begin(), wide.end(), L'/', L'\\');
        return wide;
    }

    void* openLibrary (const std::string& file, std::string& error)
    {
        auto* handle = LoadLibraryW (widen (file).c_str());

        if (handle == nullptr)
            error = "LoadLibraryW failed with error " + std::to_string (GetLastError()) + " for " + file;

        return reinterpret_cast<void*> (handle);
    }

    void* symbol (void* handle, const char* name)
    {
        return reinterpret_cast<void*> (GetProcAddress (reinterpret_cast<HMODULE> (handle), name));
    }

    void closeLibrary (void* handle) { FreeLibrary (reinterpret_cast<HMODULE> (handle)); }

    bool enterModule (void* handle)
    {
        // InitDll is optional on Windows: a module without it counts as entered, and one that has
        // it can refuse by returning false.
        auto* initDll = reinterpret_cast<bool (*)()> (symbol (handle, "InitDll"));
        return initDll == nullptr || initDll();
    }

    void leaveModule (void* handle)
    {
        if (auto* exitDll = reinterpret_cast<bool (*)()> (symbol (handle, "ExitDll")))
            exitDll();
    }
   #else
    void* openLibrary (const std::string& file, std::string& error)
    {
        // RTLD_NOW resolves every function at once, so a missing symbol fails here with a reason
        // and not in the middle of a test. RTLD_LOCAL keeps the module's symbols from being used
        // by libraries loaded later.
        auto* handle = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            const auto* reason = dlerror();
            error = std::string ("dlopen failed: ") + (reason != nullptr ? reason : "(no reason)");
        }

        return handle;
    }

    void* symbol (void* handle, const char* name) { return dlsym (handle, name); }

    void closeLibrary (void* handle) { dlclose (handle); }

    bool enterModule (void* handle)
    {
        // Unlike InitDll on Windows, ModuleEntry is required here, and it receives the library
        // handle.
        auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (symbol (handle, "ModuleEntry"));
        return moduleEntry != nullptr && moduleEntry (handle);
    }

    void leaveModule (void* handle)
    {
        if (auto* moduleExit = reinterpret_cast<bool (*)()> (symbol (handle, "ModuleExit")))
            moduleExit();
    }
   #endif
} // namespace

// Maps a bundle folder to the binary inside it: on Linux "out/Gain.vst3" becomes
// "out/Gain.vst3/Contents/x86_64-linux/Gain.so". A path that is not a directory, or does not
// exist, comes back unchanged, and a wrong one then shows up when the library is opened.
std::string moduleFileFor (const std::string& pluginPath)
{
    namespace fs = std::filesystem;
    auto path = fs::path (pluginPath);

    std::error_code ignored;

    if (! fs::is_directory (path, ignored))
        return pluginPath;

    auto name = path.filename();

    if (name.empty())
        name = path.parent_path().filename(); // the path ended with a separator

    auto stem = name.string();

    // Requires more than the five characters of the extension, so a folder named just ".vst3" does
    // not end up with an empty stem.
    if (stem.size() > 5 && stem.compare (stem.size() - 5, 5, ".vst3") == 0)
        stem.resize (stem.size() - 5);

   #if defined(_WIN32)
    return (path / "Contents" / "x86_64-win" / (stem + ".vst3")).string();
   #else
    return (path / "Contents" / "x86_64-linux" / (stem + ".so")).string();
   #endif
}

std::shared_ptr<Module> Module::load (const std::string& pluginPath, std::string& error)
{
    // The constructor is private, which rules out std::make_shared. From here on an early return
    // destroys the Module, and its destructor cleans up according to handle.
    std::shared_ptr<Module> module (new Module());
    module->file = moduleFileFor (pluginPath);
    module->handle = openLibrary (module->file, error);

    if (module->handle == nullptr)
        return {};

    if (! enterModule (module->handle))
    {
        error = "the module's entry function refused or is missing";
        // The module was not entered, so it is closed without its exit function. Clearing the
        // handle stops the destructor from calling that function and closing the library twice.
        closeLibrary (module->handle);
        module->handle = nullptr;
        return {};
    }

    auto* getFactory = reinterpret_cast<FactoryFunction> (symbol (module->handle, "GetPluginFactory"));

    if (getFactory != nullptr)
        module->pluginFactory = sb::owned (getFactory());

    // Covers both a missing export and a factory function that returned null. The module has been
    // entered by now, so dropping it here leaves and unloads it through the destructor.
    if (module->pluginFactory == nullptr)
    {
        error = "the module has no plug-in factory";
        return {};
    }

    for (sb::int32 i = 0; i < module->pluginFactory->countClasses(); ++i)
    {
        sb::PClassInfo info {};

        // The first class in the audio effect category wins; later ones are ignored. The
        // comparison is bounded by the field's size, so it cannot run past a category that fills
        // it.
        if (module->pluginFactory->getClassInfo (i, &info) == sb::kResultOk
            && std::strncmp (info.category, kVstAudioEffectClass, sizeof (info.category)) == 0)
        {
            std::memcpy (module->effectClassId, info.cid, sizeof (sb::TUID));
            return module;
        }
    }

    error = "the factory lists no audio effect class";
    return {};
}

Module::~Module()
{
    // The factory's code lives in the library, so its reference has to go before the library is
    // closed; the member's own destructor would run too late.
    pluginFactory = nullptr;

    if (handle != nullptr)
    {
        leaveModule (handle);
        closeLibrary (handle);
    }
}

//==============================================================================
Plugin::Plugin (std::shared_ptr<Module> m)
    : module (std::move (m)),
      host (sb::owned (new HostApplication())),
      componentHandler (sb::owned (new ComponentHandler()))
{
    // The constructor reports failure through error(), not by throwing. A half-built instance is
    // still destroyed normally, because the destructor checks how far bringUp got.
    if (module == nullptr)
        failure = "no module";
    else if (! bringUp() && failure.empty())
        failure = "the instance did not come up";
}

bool Plugin::bringUp()
{
    auto* factory = module->factory();

    vst::IComponent* createdComponent = nullptr;

    if (factory->createInstance (module->effectClass(), vst::IComponent::iid, reinterpret_cast<void**> (&createdComponent)) != sb::kResultOk
        || createdComponent == nullptr)
    {
        failure = "the factory made no component";
        return false;
    }

    // createInstance hands over a reference already counted; sb::owned takes it without adding
    // another, which would leak the component.
    componentPtr = sb::owned (createdComponent);

    if (componentPtr->initialize (host) != sb::kResultOk)
    {
        failure = "the component refused initialize";
        return false;
    }

    // Set only after initialize succeeded, so the destructor calls terminate just for what was
    // really initialised. The controller's flag follows the same rule.
    componentInitialised = true;

    vst::IAudioProcessor* createdProcessor = nullptr;

    if (componentPtr->queryInterface (vst::IAudioProcessor::iid, reinterpret_cast<void**> (&createdProcessor)) != sb::kResultOk
        || createdProcessor == nullptr)
    {
        failure = "the component is no audio processor";
        return false;
    }

    processor = sb::owned (createdProcessor);

    // A component may be its own controller; this one names a separate class.
    vst::IEditController* createdController = nullptr;
    sb::TUID controllerClass {};

    if (componentPtr->getControllerClassId (controllerClass) == sb::kResultOk)
    {
        if (factory->createInstance (controllerClass, vst::IEditController::iid, reinterpret_cast<void**> (&createdController)) != sb::kResultOk)
            createdController = nullptr;
    }

    if (createdController == nullptr)
    {
        failure = "the factory made no edit controller";
        return false;
    }

    controllerPtr = sb::owned (createdController);

    if (controllerPtr->initialize (host) != sb::kResultOk)
    {
        failure = "the controller refused initialize";
        return false;
    }

    controllerInitialised = true;

    vst::IConnectionPoint* point = nullptr;

    if (componentPtr->queryInterface (vst::IConnectionPoint::iid, reinterpret_cast<void**> (&point)) == sb::kResultOk && point != nullptr)
        componentConnection = sb::owned (point);

    point = nullptr;

    if (controllerPtr->queryInterface (vst::IConnectionPoint::iid, reinterpret_cast<void**> (&point)) == sb::kResultOk && point != nullptr)
        controllerConnection = sb::owned (point);

    // Connection points are optional, but the link is made only when both sides have one, and in
    // both directions so that either can send messages to the other.
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
        connected = true;
    }

    controllerPtr->setComponentHandler (componentHandler);

    // The controller learns the component's starting state, as it does when a host opens a plug-in.
    {
        auto startingState = sb::owned (new MemoryStream());

        if (componentPtr->getState (startingState) == sb::kResultOk)
        {
            // getState leaves the position behind the last byte written. Without going back to the
            // start, the controller would read zero bytes.
            startingState->seek (0, sb::IBStream::kIBSeekSet, nullptr);
            controllerPtr->setComponentState (startingState);
        }
    }

    // The list is read once, here; a later restartComponent does not refresh it, so parameterId
    // works on this snapshot.
    for (sb::int32 i = 0; i < controllerPtr->getParameterCount(); ++i)
    {
        vst::ParameterInfo info {};

        if (controllerPtr->getParameterInfo (i, info) == sb::kResultOk)
            parameterInfos.push_back (info);
    }

    return true;
}

Plugin::~Plugin()
{
    // Processing and activation must end while the component and processor still exist. It does
    // nothing when the instance was not started.
    stop();

    // Takes the handler away before terminate, so the controller is told to stop reporting before
    // it is taken down.
    if (controllerPtr != nullptr)
        controllerPtr->setComponentHandler (nullptr);

    if (connected)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    // These pointers are references to the same two objects, so they are dropped before terminate
    // and the final release below. The module member is declared first and therefore destroyed
    // last, which keeps the library loaded throughout.
    componentConnection = nullptr;
    controllerConnection = nullptr;

    if (controllerInitialised)
        controllerPtr->terminate();

    controllerPtr = nullptr;
    processor = nullptr;

    if (componentInitialised)
        componentPtr->terminate();

    componentPtr = nullptr;
}

bool Plugin::start (const ProcessingSetup& setup)
{
    // A failure is permanent: nothing clears the text, so after one refused start every later
    // start on this instance returns false too.
    if (! failure.empty())
        return false;

    if (setup.askForArrangement)
    {
        // One channel means mono; any other count is treated as stereo. Input and output get the
        // same arrangement.
        vst::SpeakerArrangement inputs = setup.channels == 1 ? vst::SpeakerArr::kMono : vst::SpeakerArr::kStereo;
        vst::SpeakerArrangement outputs = inputs;

        if (processor->setBusArrangements (&inputs, 1, &outputs, 1) != sb::kResultOk)
        {
            failure = "the processor refused the bus arrangement";
            return false;
        }
    }

    vst::ProcessSetup processSetup {};
    processSetup.processMode = setup.processMode;
    processSetup.symbolicSampleSize = vst::kSample32;
    processSetup.maxSamplesPerBlock = setup.maxBlock;
    processSetup.sampleRate = setup.sampleRate;

    if (processor->setupProcessing (processSetup) != sb::kResultOk)
    {
        failure = "the processor refused setupProcessing";
        return false;
    }

    if (setup.activateBuses)
    {
        componentPtr->activateBus (vst::kAudio, vst::kInput, 0, true);
        componentPtr->activateBus (vst::kAudio, vst::kOutput, 0, true);
    }

    if (componentPtr->setActive (true) != sb::kResultOk)
    {
        failure = "the component refused setActive";
        return false;
    }

    // Set as soon as the component is active, so stop() deactivates it whatever setProcessing
    // answers.
    started = true;

    // Plug-ins that need no call here may answer kNotImplemented.
    processor->setProcessing (true);
    return true;
}

void Plugin::stop()
{
    if (! started)
        return;

    // Reverse of start: processing ends before the component is deactivated. Clearing the flag
    // makes a second call harmless.
    processor->setProcessing (false);
    componentPtr->setActive (false);
    started = false;
}

std::vector<std::uint8_t> Plugin::state()
{
    auto stream = sb::owned (new MemoryStream());

    // A refusal gives an empty vector, which looks the same as a component that wrote nothing.
    if (componentPtr->getState (stream) != sb::kResultOk)
        return {};

    return stream->data();
}

sb::tresult Plugin::restore (const std::vector<std::uint8_t>& bytes)
{
    auto forComponent = sb::owned (new MemoryStream (bytes));
    const auto result = componentPtr->setState (forComponent);

    // The controller gets a stream of its own: the component has already moved the first one's
    // position, and may have stopped partway.
    auto forController = sb::owned (new MemoryStream (bytes));
    controllerPtr->setComponentState (forController);
    return result;
}

vst::ParamID Plugin::parameterId (const std::string& title) const
{
    // Compares whole titles, case included; if two parameters share a title, the first listed is
    // returned.
    for (const auto& info : parameterInfos)
        if (toUtf8 (info.title) == title)
            return info.id;

    return vst::kNoParamId;
}

//==============================================================================
std::string toUtf8 (const vst::TChar* text)
{
    std::string result;

    for (; text != nullptr && *text != 0; ++text)
    {
        // Going through uint16_t keeps the value in 0 to 0xFFFF, so the range checks and shifts
        // below work on an unsigned number.
        const auto c = (std::uint32_t) (std::uint16_t) *text;

        if (c < 0x80)
        {
            result.push_back ((char) c);
        }
        else if (c < 0x800)
        {
            // Two bytes hold 5 and 6 bits: 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
            result.push_back ((char) (0xC0 | (c >> 6)));
            result.push_back ((char) (0x80 | (c & 0x3F)));
        }
        else
        {
            // Three bytes hold 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            result.push_back ((char) (0xE0 | (c >> 12)));
            result.push_back ((char) (0x80 | ((c >> 6) & 0x3F)));
            result.push_back ((char) (0x80 | (c & 0x3F)));
        }
    }

    return result;
}

std::string toHex (const sb::TUID id)
{
    static constexpr const char* digits = "0123456789ABCDEF";
    std::string text;

    for (int i = 0; i < 16; ++i)
    {
        // TUID elements are plain char, which may be signed; without the cast, a byte such as 0xAF
        // could shift to a negative index into digits. As unsigned it gives 10 and 15, written
        // "AF".
        const auto byte = (std::uint8_t) id[i];
        text.push_back (digits[byte >> 4]);
        text.push_back (digits[byte & 15]);
    }

    return text;
}
} // namespace guardhost
