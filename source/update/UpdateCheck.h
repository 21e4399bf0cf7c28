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

    The user turns the check off with the key "updateCheck" set to "off" in the per-user settings
    file (defaultSettingsFile). It is read when the check would start, before the cache or the
    network: while it is off, nothing is looked up, no cache is read or written and nothing is
    shown. Without the file or the key, or with any other value, the check is on.
*/
class UpdateCheck
{
public:
    UpdateCheck (juce::String productName, juce::String currentVersion, juce::String slug,
                 juce::URL versionsUrl, juce::URL downloadPageUrl, juce::File cacheFile,
                 juce::File settingsFile = {});
    ~UpdateCheck();

    struct CachedList
    {
        juce::String text;
        bool fresh = false;
    };

    CachedList readCache (int64_t nowMs) const;
    void writeCache (const juce::String& text, int64_t nowMs) const;

    /** True when the settings file says "updateCheck" is "off" (letter case and surrounding
        blanks aside); false when the file, the key or its value is missing or unreadable. */
    static bool isTurnedOffIn (const juce::File& settingsFile);

    static juce::String latestVersionIn (const juce::String& list, const juce::String& productName);
    static bool isNewerVersion (const juce::String& candidate, const juce::String& current);

    /** Starts the look-up the first time any notice of the process asks; later calls do nothing. */
    void startOnce();

    /** The user turned the check off while the process runs: a look-up under way stops without
        writing the cache, none starts any more, and no newer version is shown. */
    void turnOff();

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
    const juce::File cacheFile, settingsFile;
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

/** The per-user settings file that holds the "updateCheck" key: "Settings.xml" in the "Thornwade DSP"
    folder of the per-user data folder, the file the editor keeps its settings in. */
juce::File defaultSettingsFile();
} // namespace thornwade::update
