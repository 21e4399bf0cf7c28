#include "update/UpdateCheck.h"

#include "core/TextDecoding.h"
#include "core/UserFolder.h"
#include "core/XmlReading.h"

#include <algorithm>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace thornwade::update
{
/** What a look-up shares with the check that started it; the look-up's thread keeps it alive
    after the check has gone. */
struct UpdateCheck::LookUp
{
    std::atomic<bool> updateAvailable { false };
    std::atomic<bool> cancelled { false };
    std::atomic<bool> running { false };
    juce::WaitableEvent ended { true };

    /** The request under way, so that closing the check can cancel it at once: the framework's
        progress callback is not called while a GET waits for its answer. */
    juce::CriticalSection requestLock;
    juce::WebInputStream* activeRequest = nullptr;

    void cancel()
    {
        cancelled = true;
        const juce::ScopedLock lock (requestLock);

        if (activeRequest != nullptr)
            activeRequest->cancel();
    }
};

namespace
{
    std::atomic<int> runningLookUps { 0 };

    UpdateCheck::CachedList readCacheFile (const juce::File& cacheFile, int64_t nowMs)
    {
        juce::MemoryBlock bytes;
        const auto content = cacheFile.existsAsFile() && cacheFile.loadFileAsData (bytes) ? textFromUtf8 (bytes.getData(), bytes.getSize())
                                                                                            : juce::String();
        const auto lineFeed = content.indexOfChar ('\n');
        const auto firstLine = lineFeed >= 0 ? content.substring (0, lineFeed) : content;

        int64_t stamp = 0;
        if (firstLine.isNotEmpty() && juce::CharacterFunctions::isDigit (firstLine[0]))
            stamp = firstLine.getLargeIntValue();

        UpdateCheck::CachedList result;
        result.text = lineFeed >= 0 ? content.substring (lineFeed + 1) : juce::String();
        result.fresh = stamp > 0 && (uint64_t) nowMs - (uint64_t) stamp <= (uint64_t) UpdateCheck::cacheLifetimeMs;
        return result;
    }

    void writeCacheFile (const juce::File& cacheFile, const juce::String& text, int64_t nowMs)
    {
        if (cacheFile.getParentDirectory().createDirectory().failed())
            return;

        cacheFile.replaceWithText (juce::String (nowMs) + "\n" + text, false, false, nullptr);
    }

    bool listNamesNewerVersion (const juce::String& list, const juce::String& productName, const juce::String& currentVersion)
    {
        return UpdateCheck::isNewerVersion (UpdateCheck::latestVersionIn (list, productName), currentVersion);
    }

    /** The versions list the server sends, read in small pieces so that a server sending a few
        bytes at a time cannot hold the thread beyond a cancellation, and no more than the longest
        list that can survive the cut. Empty when the request fails, is cancelled or the list does
        not name the product. */
    juce::String readVersionsList (juce::WebInputStream& request, const juce::String& productName, const std::atomic<bool>& cancelled)
    {
        if (! request.connect (nullptr) || request.getStatusCode() != 200)
            return {};

        constexpr size_t mostBytes = (size_t) UpdateCheck::maxListLength * 4;
        juce::MemoryBlock received;
        char piece[256];

        while (! cancelled.load() && received.getSize() < mostBytes)
        {
            const auto bytesRead = request.read (piece, (int) std::min (sizeof (piece), mostBytes - received.getSize()));

            if (bytesRead <= 0)
                break;

            received.append (piece, (size_t) bytesRead);
        }

        if (cancelled.load())
            return {};

        const auto body = textFromUtf8 (received.getData(), received.getSize()).substring (0, UpdateCheck::maxListLength);
        return UpdateCheck::latestVersionIn (body, productName).isEmpty() ? juce::String() : body;
    }

    /** Keeps the module that holds this code loaded for the rest of the process, so that a look-up
        finishing after the last instance has closed never runs code the host has unloaded. */
    void keepModuleLoaded()
    {
       #if JUCE_WINDOWS
        HMODULE module = nullptr;
        GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR> (&keepModuleLoaded), &module);
       #else
        Dl_info module {};

        if (dladdr (reinterpret_cast<void*> (&keepModuleLoaded), &module) != 0 && module.dli_fname != nullptr)
            dlopen (module.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
       #endif
    }
} // namespace

UpdateCheck::UpdateCheck (juce::String product, juce::String version, juce::String slug, juce::URL versions,
                          juce::URL downloadPage, juce::File cache, juce::File settings)
    : productName (std::move (product)),
      currentVersion (std::move (version)),
      productSlug (std::move (slug)),
      versionsUrl (std::move (versions)),
      downloadPageUrl (std::move (downloadPage)),
      cacheFile (std::move (cache)),
      settingsFile (std::move (settings)),
      shared (std::make_shared<LookUp>())
{
}

UpdateCheck::~UpdateCheck()
{
    // The host may be closing or unloading the plug-in: a look-up still waiting on the server is
    // cancelled and left to end on its own thread, never waited for or killed.
    shared->cancel();
}

UpdateCheck::CachedList UpdateCheck::readCache (int64_t nowMs) const
{
    return readCacheFile (cacheFile, nowMs);
}

void UpdateCheck::writeCache (const juce::String& text, int64_t nowMs) const
{
    writeCacheFile (cacheFile, text, nowMs);
}

bool UpdateCheck::isTurnedOffIn (const juce::File& settings)
{
    if (! settings.existsAsFile() || settings.getSize() > 1024 * 1024)
        return false;

    juce::MemoryBlock bytes;
    if (! settings.loadFileAsData (bytes))
        return false;

    // The settings file is the framework's properties document: <VALUE name="..." val="..."/>
    // elements inside <PROPERTIES>.
    const auto document = state::parseXmlDocument (textFromUtf8 (bytes.getData(), bytes.getSize()));
    if (document == nullptr)
        return false;

    for (const auto* value : document->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "updateCheck")
            return value->getStringAttribute ("val").trim().equalsIgnoreCase ("off");

    return false;
}

juce::String UpdateCheck::latestVersionIn (const juce::String& list, const juce::String& name)
{
    const auto prefix = name + " ";

    for (const auto& line : juce::StringArray::fromLines (list))
    {
        const auto trimmed = line.trim();

        if (! trimmed.startsWith (prefix))
            continue;

        const auto version = trimmed.substring (name.length()).trim();

        if (version.containsOnly ("0123456789.") && version.containsAnyOf ("0123456789"))
            return version;
    }

    return {};
}

bool UpdateCheck::isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    if (candidate.isEmpty() || current.isEmpty())
        return false;

    const auto a = juce::StringArray::fromTokens (candidate, ".", "");
    const auto b = juce::StringArray::fromTokens (current, ".", "");

    const auto partValue = [] (const juce::StringArray& parts, int i) -> int64_t {
        if (i >= parts.size() || ! juce::CharacterFunctions::isDigit (parts[i][0]))
            return 0;
        return parts[i].getLargeIntValue();
    };

    for (int i = 0; i < std::max (a.size(), b.size()); ++i)
    {
        const auto x = partValue (a, i);
        const auto y = partValue (b, i);

        if (x != y)
            return y < x;
    }

    return false;
}

void UpdateCheck::runLookUp (LookUp& lookUp, const juce::URL& versionsUrl, const juce::File& cacheFile,
                             const juce::String& productName, const juce::String& currentVersion)
{
    const auto now = juce::Time::currentTimeMillis();
    auto cached = readCacheFile (cacheFile, now);

    if (! cached.fresh)
    {
        juce::WebInputStream request (versionsUrl, false);
        request.withConnectionTimeout (5000);

        {
            const juce::ScopedLock lock (lookUp.requestLock);

            if (lookUp.cancelled.load())
                return;

            lookUp.activeRequest = &request;
        }

        const auto downloaded = readVersionsList (request, productName, lookUp.cancelled);

        {
            const juce::ScopedLock lock (lookUp.requestLock);
            lookUp.activeRequest = nullptr;
        }

        if (downloaded.isNotEmpty())
            cached.text = downloaded;

        // Under the request's lock, so that once the check is turned off or closed no write starts.
        const juce::ScopedLock lock (lookUp.requestLock);

        if (lookUp.cancelled.load())
            return;

        writeCacheFile (cacheFile, cached.text, now);
    }

    const juce::ScopedLock lock (lookUp.requestLock);

    if (! lookUp.cancelled.load())
        lookUp.updateAvailable = listNamesNewerVersion (cached.text, productName, currentVersion);
}

void UpdateCheck::startOnce()
{
    if (checkStarted.exchange (true))
        return;

    // Turned off by the user: no cache is read or written and no request is made.
    if (isTurnedOffIn (settingsFile))
        return;

    const auto cached = readCache (juce::Time::currentTimeMillis());

    if (cached.fresh)
    {
        shared->updateAvailable = listNamesNewerVersion (cached.text, productName, currentVersion);
        return;
    }

    keepModuleLoaded();
    shared->running = true;
    ++runningLookUps;

    const auto finished = [] (LookUp& lookUp) {
        lookUp.running = false;
        --runningLookUps;
        lookUp.ended.signal();
    };

    const auto started = juce::Thread::launch (juce::Thread::Priority::background,
                                               [lookUp = shared, url = versionsUrl, file = cacheFile, product = productName,
                                                version = currentVersion, finished] {
                                                   juce::Thread::setCurrentThreadName ("Thornwade update check");
                                                   runLookUp (*lookUp, url, file, product, version);
                                                   finished (*lookUp);
                                               });

    if (! started)
        finished (*shared);
}

void UpdateCheck::turnOff()
{
    checkStarted = true;
    shared->cancel();
    shared->updateAvailable = false;
}

bool UpdateCheck::waitForLookUp (int timeoutMs) const
{
    return ! shared->running.load() || shared->ended.wait (timeoutMs);
}

bool UpdateCheck::isUpdateAvailable() const noexcept
{
    return shared->updateAvailable.load();
}

bool UpdateCheck::isLookUpRunning() const
{
    return shared->running.load();
}

int UpdateCheck::lookUpsUnderWay() noexcept
{
    return runningLookUps.load();
}

juce::File defaultCacheFile()
{
    return userDataFolder().getChildFile ("Thornwade Audio").getChildFile ("update-check.txt");
}

juce::File defaultSettingsFile()
{
    return userDataFolder().getChildFile ("Thornwade DSP").getChildFile ("Settings.xml");
}

SharedUpdateCheck::SharedUpdateCheck()
    : check (JucePlugin_Name, JucePlugin_VersionString, productSlug,
             juce::URL (juce::String (makerWebsite) + "/downloads/versions.txt"),
             juce::URL (juce::String (makerWebsite) + "/download/" + productSlug + "/"), defaultCacheFile(),
             defaultSettingsFile())
{
}
} // namespace thornwade::update
