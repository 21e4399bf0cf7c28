/*
 * Tests how a newer release is looked up, cached and announced. Version comparison and list
 * parsing are tried as plain functions; UpdateCheck and UpdateNotice then run against a local HTTP
 * server and a cache file in a temporary folder. That cache file holds a millisecond time stamp on
 * its first line and the versions list below it. Settings and cache have to be on disk before the
 * check starts, whether through startOnce() or through the constructor of a notice. The download
 * runs on a thread of its own, so a test waits for it before judging the verdict, the request
 * count and the rewritten file.
 */
#include "LocalHttpServer.h"

#include "update/UpdateCheck.h"
#include "update/UpdateNotice.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using thornwade::update::UpdateCheck;
using thornwade::update::UpdateNotice;

// 64-bit like the clock value these ages are subtracted from. For example, 23 * hourMs + 59 *
// minuteMs is 86,340,000 ms, one minute short of a day.
constexpr int64_t hourMs = 3'600'000;
constexpr int64_t minuteMs = 60'000;

TEST (UpdateVersions, NewerVersionRules)
{
    struct Case
    {
        const char* candidate;
        bool newer;
    };

    const Case cases[] {
        { "1.2.1", true }, { "1.10", true },   { "1.3.0", true },   { "2", true },     { "1.2", false },
        { "1.2.0.0", false }, { "01.2.0", false }, { "1.2.0", false }, { "1.1.9", false }, { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::isNewerVersion (c.candidate, "1.2.0"), c.newer) << c.candidate;

    // With an empty installed version there is no update to report, even for a candidate that
    // beats 1.2.0 above.
    EXPECT_FALSE (UpdateCheck::isNewerVersion ("1.3.0", ""));
}

// The name must match in case, and the rest of the line must be a version and nothing else, so
// "Pro 2.0", "1.3 beta" and bare dots are refused. A refused line does not end the search: after
// "1.3 beta" the next line still yields 1.4.0. Blanks and carriage returns around the version are
// dropped.
TEST (UpdateVersions, ProductLineInTheList)
{
    struct Case
    {
        const char* list;
        const char* version;
    };

    const Case cases[] {
        { "Thornwade Modulation 1.3.0\n", "1.3.0" },
        { "Thornwade Echo 9.0\r\n  Thornwade Modulation   1.2.1  \r\n", "1.2.1" },
        { "Thornwade Modulation 1.3 beta\nThornwade Modulation 1.4.0\n", "1.4.0" },
        { "Thornwade Modulation 1.3 beta\n", "" },
        { "Thornwade Modulation Pro 2.0\n", "" },
        { "thornwade modulation 1.3.0\n", "" },
        { "Thornwade Modulation...\n", "" },
        { "Thornwade Modulation\n", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateCheck::latestVersionIn (c.list, "Thornwade Modulation"), c.version) << c.list;
}

struct UpdateCheckTest : ::testing::Test
{
    // Supplies only a unique path; SetUp() makes a directory there.
    juce::TemporaryFile folder;
    juce::File cacheFile;

    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        // Only the path is set. Its parent folder does not exist yet, so a test that writes no
        // cache also shows that the check creates the folder itself.
        cacheFile = folder.getFile().getChildFile ("Thornwade Audio").getChildFile ("update-check.txt");
    }

    void TearDown() override { folder.getFile().deleteRecursively(); }

    // Stays an empty File until writeSettings() names one. makeCheck() passes on the value it
    // finds, so settings must be written before the check is made.
    juce::File settingsFile;

    // The installed version is fixed at 1.2.0, so a list with 1.2.1 is news and one with 1.2.0 is
    // not. A null server selects a loopback port where no listener is expected, which makes a
    // look-up fail without leaving the machine.
    std::unique_ptr<UpdateCheck> makeCheck (const LocalHttpServer* server)
    {
        const auto versions = server != nullptr ? server->url ("/downloads/versions.txt") : juce::URL ("http://127.0.0.1:9/downloads/versions.txt");
        return std::make_unique<UpdateCheck> ("Thornwade Modulation", "1.2.0", "modulation", versions,
                                              juce::URL ("https://thornwade-dsp.com/download/modulation/"), cacheFile, settingsFile);
    }

    /** The editor settings file as the framework writes it, with the given values. */
    void writeSettings (const juce::String& values)
    {
        settingsFile = folder.getFile().getChildFile ("Thornwade DSP").getChildFile ("Settings.xml");
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values
                                                   + "</PROPERTIES>\n"));
    }

    // A negative age puts the stamp in the future: -hourMs writes the present time plus one hour.
    void writeCacheAged (int64_t ageMs, const juce::String& list)
    {
        ASSERT_TRUE (cacheFile.getParentDirectory().createDirectory());
        // The null line ending keeps each "\n" as given; the default would rewrite them and upset
        // the exact text comparisons.
        ASSERT_TRUE (cacheFile.replaceWithText (juce::String (juce::Time::currentTimeMillis() - ageMs) + "\n" + list, false, false, nullptr));
    }

    // Returns void because ASSERT_TRUE requires it. The wait is also expected to succeed when no
    // look-up was started, as with a fresh cache or a check that is turned off.
    static void finish (UpdateCheck& check) { ASSERT_TRUE (check.waitForLookUp (10000)); }
};

TEST_F (UpdateCheckTest, ClosingDuringAStalledLookUpStopsItWithinHalfASecond)
{
    using Behaviour = StallingHttpServer::Behaviour;

    for (const auto behaviour : { Behaviour::silent, Behaviour::trickling })
    {
        const auto name = behaviour == Behaviour::silent ? "server that never answers" : "server that trickles its answer";
        StallingHttpServer server (behaviour);
        // An age of 25 hours forces a look-up, and the known list lets the end of the loop tell
        // whether the cancelled one touched it.
        writeCacheAged (25 * hourMs, "Thornwade Modulation 1.2.0\n");

        // Built directly because makeCheck() takes only a LocalHttpServer.
        auto check = std::make_unique<UpdateCheck> ("Thornwade Modulation", "1.2.0", "modulation", server.url ("/downloads/versions.txt"),
                                                    juce::URL ("https://thornwade-dsp.com/download/modulation/"), cacheFile);
        check->startOnce();

        // Polls for at most 400 * 5 ms, about two seconds. Closing before the request reaches the
        // server would not exercise the stall.
        for (int i = 0; i < 400 && ! server.isStalling(); ++i)
            juce::Thread::sleep (5);

        ASSERT_TRUE (server.isStalling()) << name;

        // The look-up is now waiting on the server, as when the host closes the last instance.
        juce::Thread::sleep (200);
        const auto closing = juce::Time::getMillisecondCounterHiRes();
        check.reset();
        const auto closingMs = juce::Time::getMillisecondCounterHiRes() - closing;

        EXPECT_LT (closingMs, 500.0) << name;

        // The cancelled look-up ends on its own thread soon after, and leaves the cache as it was.
        for (int i = 0; i < 300 && UpdateCheck::lookUpsUnderWay() > 0; ++i)
            juce::Thread::sleep (5);

        // Asked of the class, since the check object is already gone while its look-up may still
        // be winding down.
        EXPECT_EQ (UpdateCheck::lookUpsUnderWay(), 0) << name;
        // The leading newline pins the list to the line right after the stamp; the stamp itself is
        // not compared.
        EXPECT_TRUE (cacheFile.loadFileAsString().endsWith ("\nThornwade Modulation 1.2.0\n")) << name;
    }
}

// The server's list would also announce an update, so the verdict alone proves nothing: the
// request count of 0 shows that the cache decided. The verdict is read before finish() because it
// must be there as soon as startOnce() returns.
TEST_F (UpdateCheckTest, FreshCacheDecidesAtOnceWithoutARequest)
{
    LocalHttpServer server (200, "Thornwade Modulation 1.4.0\n");
    writeCacheAged (23 * hourMs + 59 * minuteMs, "Thornwade Modulation 1.3.0\n");

    auto check = makeCheck (&server);
    check->startOnce();

    EXPECT_TRUE (check->isUpdateAvailable());
    EXPECT_FALSE (check->isLookUpRunning());
    finish (*check);
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (UpdateCheckTest, StaleOrFutureCacheStartsOneLookUp)
{
    // The stamp an hour ahead has an age of -3,600,000 ms, which a plain "not older than the
    // lifetime" test would accept, putting off look-ups until the clock caught up.
    for (const auto age : { 24 * hourMs, -hourMs })
    {
        LocalHttpServer server (200, "Thornwade Echo 3.0\nThornwade Modulation 1.2.1\n");
        writeCacheAged (age, "Thornwade Modulation 1.2.0\n");

        auto check = makeCheck (&server);
        check->startOnce();
        finish (*check);

        EXPECT_EQ (server.requestCount(), 1) << age;
        // The cached list names only 1.2.0, so this verdict has to come from the download.
        EXPECT_TRUE (check->isUpdateAvailable()) << age;

        const auto written = cacheFile.loadFileAsString();
        // The list is cached whole, with the lines of other products.
        EXPECT_EQ (written.fromFirstOccurrenceOf ("\n", false, false), "Thornwade Echo 3.0\nThornwade Modulation 1.2.1\n");
        // Milliseconds since 1970 exceed 32 bits, hence the large integer; the minute of tolerance
        // covers the time the test takes.
        EXPECT_NEAR ((double) written.upToFirstOccurrenceOf ("\n", false, false).getLargeIntValue(),
                     (double) juce::Time::currentTimeMillis(), 60'000.0);
    }
}

// The body of the 404 offers 9.9.9 to show that an error page is never taken for a list. The
// verdict rests on the old 1.3.0, and the renewed stamp spares the server another request until
// the cache goes stale again.
TEST_F (UpdateCheckTest, FailedDownloadKeepsTheOldListAndRenewsTheTime)
{
    LocalHttpServer server (404, "Thornwade Modulation 9.9.9\n");
    writeCacheAged (48 * hourMs, "Thornwade Modulation 1.3.0\n");

    auto check = makeCheck (&server);
    check->startOnce();
    finish (*check);

    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_TRUE (check->isUpdateAvailable());
    const auto cached = check->readCache (juce::Time::currentTimeMillis());
    EXPECT_TRUE (cached.fresh);
    EXPECT_EQ (cached.text, "Thornwade Modulation 1.3.0\n");
}

TEST_F (UpdateCheckTest, ListWithoutThisProductIsNotCached)
{
    LocalHttpServer server (200, "Thornwade Echo 3.0\n");
    auto check = makeCheck (&server);
    check->startOnce();
    finish (*check);

    EXPECT_FALSE (check->isUpdateAvailable());
    // The newline is included in the result, so "\n" means a stamp line with nothing after it; a
    // file without a newline would give an empty string.
    EXPECT_EQ (cacheFile.loadFileAsString().fromFirstOccurrenceOf ("\n", true, false), "\n");
}

TEST_F (UpdateCheckTest, NoNetworkAndNoCacheLeavesOnlyTheTime)
{
    auto check = makeCheck (nullptr);
    check->startOnce();
    finish (*check);

    EXPECT_FALSE (check->isUpdateAvailable());
    const auto written = cacheFile.loadFileAsString();
    EXPECT_TRUE (written.endsWith ("\n"));
    // The first newline is also the last character, so the file is a single line.
    EXPECT_EQ (written.indexOfChar ('\n'), written.length() - 1);
    EXPECT_GT (written.getLargeIntValue(), 0);
}

TEST_F (UpdateCheckTest, UnwritableCacheFolderIsSurvived)
{
    // A plain file occupies the path of the cache's parent folder, so neither the folder nor the
    // cache can be created. The verdict must then come straight from the download.
    const auto blocker = folder.getFile().getChildFile ("Thornwade Audio");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));

    LocalHttpServer server (200, "Thornwade Modulation 1.3.0\n");
    auto check = makeCheck (&server);
    check->startOnce();
    finish (*check);

    EXPECT_TRUE (check->isUpdateAvailable());
    EXPECT_FALSE (cacheFile.exists());
}

// Among these rows, only an updateCheck value of "off", whatever its case and surrounding blanks,
// stops the look-up. A missing file, a missing key or broken XML leaves it on.
TEST_F (UpdateCheckTest, TurnedOffInTheSettingsNothingIsLookedUpOrCached)
{
    const struct
    {
        const char* what;
        // No value means no settings file at all, as distinct from a file that lacks the key.
        std::optional<juce::String> settings;
        bool off;
    } cases[] {
        { "no settings file", std::nullopt, false },
        { "settings without the key", "  <VALUE name=\"windowSize\" val=\"150\"/>\n", false },
        { "updateCheck on", "  <VALUE name=\"updateCheck\" val=\"on\"/>\n", false },
        { "updateCheck off", "  <VALUE name=\"windowSize\" val=\"150\"/>\n  <VALUE name=\"updateCheck\" val=\"off\"/>\n", true },
        { "updateCheck OFF with blanks", "  <VALUE name=\"updateCheck\" val=\" OFF \"/>\n", true },
        { "another key off", "  <VALUE name=\"updates\" val=\"off\"/>\n", false },
        { "settings that do not parse", "  <VALUE name=\"updateCheck\" val=\"off\"\n", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The rows share one fixture. Without this, the fresh cache left by the first row would
        // keep later rows from sending their request, and the settings path of an earlier row
        // would carry over.
        cacheFile.getParentDirectory().deleteRecursively();
        settingsFile = juce::File();
        if (c.settings.has_value())
            writeSettings (*c.settings);

        LocalHttpServer server (200, "Thornwade Modulation 1.3.0\n");
        auto check = makeCheck (&server);
        check->startOnce();
        finish (*check);

        EXPECT_EQ (server.requestCount(), c.off ? 0 : 1);
        EXPECT_EQ (cacheFile.exists(), ! c.off);
        EXPECT_EQ (check->isUpdateAvailable(), ! c.off);
    }
}

TEST_F (UpdateCheckTest, TurnedOffAFreshCacheIsNeitherShownNorRenewed)
{
    writeSettings ("  <VALUE name=\"updateCheck\" val=\"off\"/>\n");
    writeCacheAged (hourMs, "Thornwade Modulation 1.3.0\n");
    const auto before = cacheFile.loadFileAsString();

    auto check = makeCheck (nullptr);
    // Building the notice starts the check, so startOnce() is not called here; the tick is made by
    // hand instead of waiting for the timer.
    UpdateNotice notice (check.get(), nullptr);
    notice.setBounds (0, 0, 230, 20);
    notice.timerCallback();
    finish (*check);

    EXPECT_FALSE (check->isUpdateAvailable());
    EXPECT_FALSE (notice.isShowingUpdate());
    EXPECT_FALSE (notice.hitTest (10, 10));
    // The comparison includes the stamp, so even a renewed time would show.
    EXPECT_EQ (cacheFile.loadFileAsString(), before);
}

TEST_F (UpdateCheckTest, CacheStampRules)
{
    struct Case
    {
        const char* content;
        bool fresh;
        const char* text;
    };

    // One reading of the clock serves both the stamps and readCache(), which makes the limit
    // exact: an age equal to the lifetime is fresh, one millisecond more is stale. A stale cache
    // still returns its text.
    const auto now = juce::Time::currentTimeMillis();
    const auto stamp = [now] (int64_t age) { return juce::String (now - age); };
    // Kept in named strings because the table below stores raw pointers into them, which must stay
    // valid through the loop.
    const auto justFresh = stamp (UpdateCheck::cacheLifetimeMs) + "\nlist";
    const auto justStale = stamp (UpdateCheck::cacheLifetimeMs + 1) + "\nlist";

    const Case cases[] {
        { justFresh.toRawUTF8(), true, "list" },
        { justStale.toRawUTF8(), false, "list" },
        { "0\nlist", false, "list" },
        { "garbage\nlist", false, "list" },
        { "", false, "" },
    };

    ASSERT_TRUE (cacheFile.getParentDirectory().createDirectory());
    auto check = makeCheck (nullptr);

    for (const auto& c : cases)
    {
        ASSERT_TRUE (cacheFile.replaceWithText (c.content, false, false, nullptr));
        const auto cached = check->readCache (now);
        EXPECT_EQ (cached.fresh, c.fresh) << c.content;
        EXPECT_EQ (cached.text, c.text) << c.content;
    }
}

// Both notices share one check. There is no cache at first, so the first notice causes the single
// request.
TEST_F (UpdateCheckTest, OnlyTheFirstNoticeOfTheProcessStartsTheCheck)
{
    LocalHttpServer server (200, "Thornwade Modulation 1.3.0\n");
    auto check = makeCheck (&server);

    UpdateNotice first (check.get(), nullptr);
    finish (*check);
    ASSERT_TRUE (check->isUpdateAvailable());

    // A later editor must not read the cache again: an old cache now would say otherwise.
    writeCacheAged (hourMs, "Thornwade Modulation 1.0.0\n");
    UpdateNotice second (check.get(), nullptr);
    finish (*check);

    EXPECT_EQ (server.requestCount(), 1);
    EXPECT_TRUE (check->isUpdateAvailable());
}

TEST_F (UpdateCheckTest, NoticeShowsOnTheNextTickAndTakesClicksOnlyThen)
{
    writeCacheAged (hourMs, "Thornwade Modulation 1.0.0\n");
    // A check decides only once, so the quiet and the newsworthy cache each need a check of their
    // own.
    auto quietCheck = makeCheck (nullptr);
    UpdateNotice quiet (quietCheck.get(), nullptr);
    quiet.setBounds (0, 0, 230, 20);
    quiet.timerCallback();
    EXPECT_FALSE (quiet.isShowingUpdate());
    EXPECT_FALSE (quiet.hitTest (10, 10));

    writeCacheAged (hourMs, "Thornwade Modulation 1.3.0\n");
    auto check = makeCheck (nullptr);
    UpdateNotice notice (check.get(), nullptr);
    notice.setBounds (0, 0, 230, 20);
    // The fresh cache settled the verdict during construction, so clicks are already accepted
    // before the first tick.
    EXPECT_TRUE (notice.hitTest (10, 10));
    notice.timerCallback();
    EXPECT_TRUE (notice.isShowingUpdate());

    // The image starts out fully transparent, so a pixel with any alpha was painted by the notice.
    // The threshold of 50 out of 4,600 pixels asks only for visible content, not for an exact
    // rendering.
    juce::Image image (juce::Image::ARGB, 230, 20, true);
    juce::Graphics g (image);
    notice.paintEntireComponent (g, false);
    int litPixels = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 230; ++x)
            litPixels += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (litPixels, 50);

    UpdateNotice withoutCheck (nullptr, nullptr);
    EXPECT_FALSE (withoutCheck.hitTest (1, 1));
}
} // namespace

// An idle faceplate wakes nobody: the notice asks the check once a second only until the answer is
// in, whether it brought news or not.
TEST_F (UpdateCheckTest, TheNoticeStopsAskingOnceTheAnswerIsIn)
{
    struct Case
    {
        const char* what;
        const char* served; // the versions list the server gives; the cache is stale
        bool shows;
    };

    const Case cases[] {
        { "a newer version", "Thornwade Modulation 1.3.0\n", true },
        { "the same version", "Thornwade Modulation 1.2.0\n", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LocalHttpServer server (200, c.served);
        writeCacheAged (25 * hourMs, "Thornwade Modulation 1.2.0\n");

        auto check = makeCheck (&server);
        // Declared after the check whose raw pointer it receives, so it is destroyed first.
        UpdateNotice notice (check.get(), nullptr);
        finish (*check);
        EXPECT_TRUE (notice.isWaitingForTheCheck()) << "the answer is in, but the notice has not looked yet";

        notice.timerCallback();
        EXPECT_EQ (notice.isShowingUpdate(), c.shows);
        EXPECT_FALSE (notice.isWaitingForTheCheck());
    }

    // While the look-up waits on the server, the notice goes on asking; a look-up that ends without
    // an answer (the server went away) ends the asking too.
    auto stalling = std::make_unique<StallingHttpServer> (StallingHttpServer::Behaviour::silent);
    // The old list names the installed version, so falling back on it after the failed look-up
    // gives the notice nothing to show.
    writeCacheAged (25 * hourMs, "Thornwade Modulation 1.2.0\n");
    auto check = std::make_unique<UpdateCheck> ("Thornwade Modulation", "1.2.0", "modulation", stalling->url ("/downloads/versions.txt"),
                                                juce::URL ("https://thornwade-dsp.com/download/modulation/"), cacheFile);
    UpdateNotice waiting (check.get(), nullptr);

    for (int i = 0; i < 400 && ! stalling->isStalling(); ++i)
        juce::Thread::sleep (5);

    waiting.timerCallback();
    EXPECT_TRUE (waiting.isWaitingForTheCheck());

    // Has to come before finish(): the silent server would otherwise hold the look-up open while
    // the test waits for it to end.
    stalling.reset();
    finish (*check);
    waiting.timerCallback();
    EXPECT_FALSE (waiting.isShowingUpdate());
    EXPECT_FALSE (waiting.isWaitingForTheCheck());

    // Turned off from the start, or without a check at all, the notice has nothing to wait for.
    writeSettings ("  <VALUE name=\"updateCheck\" val=\"off\"/>\n");
    // Made after writeSettings(), so it receives the settings path; the check above was built
    // without one.
    auto turnedOff = makeCheck (nullptr);
    UpdateNotice off (turnedOff.get(), nullptr);
    off.timerCallback();
    EXPECT_FALSE (off.isWaitingForTheCheck());

    UpdateNotice withoutCheck (nullptr, nullptr);
    EXPECT_FALSE (withoutCheck.isWaitingForTheCheck());
}
