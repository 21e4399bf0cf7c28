#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace testing_support
{
/**
    Keeps a test program on this machine.

    Every per-user file of the plug-in (presets, settings, the update-check cache) lands in a
    throw-away home folder, never the real one, and the update check finds a cache written just
    now, so no look-up of the maker's site starts. On Linux the proxy variables that the HTTP client
    follows also point at a listener on loopback (loopback addresses themselves excepted, for the
    tests' own servers): a request that still goes out is caught there instead of reaching the
    network, and the program reports it as a failure.
*/
class OfflineGuard : private juce::Thread
{
public:
    OfflineGuard() : juce::Thread ("offline guard")
    {
       #if ! JUCE_WINDOWS
        home = juce::File::createTempFile ("thornwade-test-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");

        if (listener.createListener (0, "127.0.0.1"))
        {
            const auto proxy = "http://127.0.0.1:" + juce::String (listener.getBoundPort());

            for (const auto* variable : { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
                setenv (variable, proxy.toRawUTF8(), 1);

            for (const auto* variable : { "no_proxy", "NO_PROXY" })
                setenv (variable, "127.0.0.1,localhost", 1);

            startThread();
        }
       #endif

        // The cache the update check reads: the time of the look-up on its first line, then the
        // versions list (empty: nothing newer).
        const auto cache = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                               .getChildFile ("Thornwade Audio")
                               .getChildFile ("update-check.txt");
        cache.getParentDirectory().createDirectory();
        cache.replaceWithText (juce::String (juce::Time::currentTimeMillis()) + "\n");
    }

    ~OfflineGuard() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (2000);

        if (home != juce::File())
            home.deleteRecursively();
    }

    /** Fails a test program's result when anything it ran reached for the network. */
    int check (int result) const
    {
        if (requestsCaught.load() == 0)
            return result;

        std::fprintf (stderr, "%d request(s) went to the network during the tests; tests must stay on this machine\n",
                      requestsCaught.load());
        return 1;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client != nullptr)
                ++requestsCaught;
        }
    }

    juce::File home;
    juce::StreamingSocket listener;
    std::atomic<int> requestsCaught { 0 };
};
} // namespace testing_support
