#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace thornwade::update
{
/** The maker's web site: the only host the update check ever contacts. */
inline constexpr const char* makerWebsite = "https://thornwade-dsp.com";

/** This product's part of the maker's download addresses. */
inline constexpr const char* productSlug = "modulation";

/**
    Looks up, at most once a day per user, whether the maker's versions list names a newer
    version of this product. One look-up runs on its own background thread; the answer is
    cached in a per-user file together with the time of the look-up.

    Closing the check never waits on the network: a look-up still under way is cancelled and
    finishes on its own thread, which holds everything it needs and never touches the check
    again. While one runs, the plug-in's module stays loaded, so that a host unloading it cannot
    pull the code from under the thread.
*/
class UpdateCheck
{
public:
    UpdateCheck (juce::String productName, juce::String currentVersion, juce::String productSlug,
                 juce::URL versionsUrl, juce::URL downloadPageUrl, juce::File cacheFile);
    ~UpdateCheck();

    struct CachedList
    {
        juce::String text;
        bool fresh = false;
    };

    CachedList readCache (int64_t nowMs) const;
    void writeCache (const juce::String& text, int64_t nowMs) const;

    static juce::String latestVersionIn (const juce::String& list, const juce::String& productName);
    static bool isNewerVersion (const juce::String& candidate, const juce::String& current);

    /** Starts the look-up the first time any notice of the process asks; later calls do nothing. */
    void startOnce();

    /** Waits until this check's look-up, if one was started, has ended. */
    bool waitForLookUp (int timeoutMs) const;

    bool isLookUpRunning() const;
    bool isUpdateAvailable() const noexcept;
    bool hasStarted() const noexcept { return checkStarted.load(); }
    const juce::URL& getDownloadPageUrl() const noexcept { return downloadPageUrl; }

    /** Look-ups of every check of the process that have not ended yet, cancelled ones included. */
    static int lookUpsUnderWay() noexcept;

    static constexpr int64_t cacheLifetimeMs = 86'399'999;
    static constexpr int maxListLength = 4096;

private:
    struct LookUp;
    static void runLookUp (LookUp&, const juce::URL& versionsUrl, const juce::File& cacheFile,
                           const juce::String& productName, const juce::String& currentVersion);

    const juce::String productName, currentVersion, productSlug;
    const juce::URL versionsUrl, downloadPageUrl;
    const juce::File cacheFile;
    std::atomic<bool> checkStarted { false };
    const std::shared_ptr<LookUp> shared;

    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};

/** The process-wide update check for this product, shared by every plug-in instance. */
struct SharedUpdateCheck
{
    SharedUpdateCheck();

    UpdateCheck check;
};

juce::File defaultCacheFile();
} // namespace thornwade::update
