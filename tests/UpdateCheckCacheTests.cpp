// The update check's cache file, byte for byte, after every way a look-up can end. The expected
// bytes are written out here from the file's format: the time of the look-up in milliseconds
// since 1 January 1970 (UTC) as a decimal number, one line feed, then the versions list exactly as
// the server sent it (UTF-8, line ends untouched, at most 4096 characters), or nothing when no
// list was ever obtained.

#include "LocalHttpServer.h"

#include "core/UserFolder.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace
{
using thornwade::update::UpdateCheck;

constexpr int64_t hourMs = 3'600'000;

std::string cacheFileBytes (int64_t stampMs, const std::string& list)
{
    return std::to_string (stampMs) + "\n" + list;
}

/** Bytes as they can be read in a failure message: line ends and bytes outside ASCII escaped. */
std::string visible (const std::string& bytes)
{
    std::string text;
    for (const auto c : bytes)
    {
        const auto b = static_cast<unsigned char> (c);
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (b < 0x20 || b >= 0x7f)
            text += "\\x" + juce::String::toHexString (static_cast<int> (b)).paddedLeft ('0', 2).toStdString();
        else
            text += c;
    }
    return "\"" + text + "\"";
}

std::optional<std::string> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        return std::nullopt;
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

/** Every file and folder under a folder (hidden ones included), with the bytes of each file;
    folders have no bytes. */
using Tree = std::map<std::string, std::optional<std::string>>;

Tree treeOf (const juce::File& root)
{
    Tree tree;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto path = entry.getFile().getRelativePathFrom (root).toStdString();
        tree[path] = entry.isDirectory() ? std::nullopt : bytesOf (entry.getFile());
    }
    return tree;
}

::testing::AssertionResult sameTree (const Tree& expected, const Tree& actual)
{
    for (const auto& [path, bytes] : actual)
    {
        const auto found = expected.find (path);
        if (found == expected.end())
            return ::testing::AssertionFailure() << "written: " << path;
        if (found->second != bytes)
            return ::testing::AssertionFailure() << "changed: " << path << " holds " << visible (bytes.value_or ("(a folder)"));
    }

    for (const auto& [path, bytes] : expected)
        if (actual.count (path) == 0)
            return ::testing::AssertionFailure() << "removed: " << path;

    return ::testing::AssertionSuccess();
}

/** An answer of the versions server: the status line, a length, and the body. */
std::string httpAnswer (int status, const std::string& body)
{
    const auto reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Internal Server Error";
    return "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
           + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string ok (const std::string& body)
{
    return httpAnswer (200, body);
}

/** An address on this machine where nothing listens. */
juce::URL unreachableVersionsUrl()
{
    juce::StreamingSocket socket;
    EXPECT_TRUE (socket.createListener (0, "127.0.0.1"));
    const auto port = socket.getBoundPort();
    socket.close();
    return juce::URL ("http://127.0.0.1:" + juce::String (port) + "/downloads/versions.txt");
}

std::string repeated (const std::string& text, size_t times)
{
    std::string result;
    for (size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

const std::string longListStart = "Thornwade Modulation 1.3.0\n";
const std::string eAcute = "\xc3\xa9"; // one character, two bytes
/** 27 + 5000 characters; the cache keeps the first 4096 characters of it, whole characters. */
const std::string longList = longListStart + repeated (eAcute, 5000);
const std::string longListCut = longListStart + repeated (eAcute, 4096 - longListStart.size());

struct CacheFileTest : ::testing::Test
{
    juce::TemporaryFile folder;
    juce::File cacheFile, settingsFile;
    Tree processUserFolder;

    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        cacheFile = folder.getFile().getChildFile ("Thornwade Audio").getChildFile ("update-check.txt");
        settingsFile = folder.getFile().getChildFile ("Thornwade DSP").getChildFile ("Settings.xml");
        processUserFolder = treeOf (thornwade::userDataFolder());
    }

    void TearDown() override
    {
        // A check given its own files touches nothing in the process's own per-user folder.
        EXPECT_TRUE (sameTree (processUserFolder, treeOf (thornwade::userDataFolder())));
        folder.getFile().deleteRecursively();
    }

    /** The editor's settings as the framework writes them, with the update check on or off. */
    void writeSettings (bool checkOff)
    {
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"windowSize\" val=\"125\"/>\n"
                                 + std::string (checkOff ? "  <VALUE name=\"updateCheck\" val=\"off\"/>\n" : "") + "</PROPERTIES>\n";
        ASSERT_TRUE (settingsFile.replaceWithData (text.data(), text.size()));
    }

    /** A cache file of a look-up the given time ago, written here byte by byte. */
    void writeCache (int64_t ageMs, const std::string& list)
    {
        ASSERT_TRUE (cacheFile.getParentDirectory().createDirectory());
        const auto bytes = cacheFileBytes (juce::Time::currentTimeMillis() - ageMs, list);
        ASSERT_TRUE (cacheFile.replaceWithData (bytes.data(), bytes.size()));
    }

    std::unique_ptr<UpdateCheck> makeCheck (const juce::URL& versionsUrl) const
    {
        return std::make_unique<UpdateCheck> ("Thornwade Modulation", "1.2.0", "modulation", versionsUrl,
                                              juce::URL ("https://thornwade-dsp.com/download/modulation/"), cacheFile, settingsFile);
    }

    /** The cache holds a time between the two given ones, a line feed and exactly the list. */
    ::testing::AssertionResult cacheWritten (int64_t earliest, int64_t latest, const std::string& list) const
    {
        const auto bytes = bytesOf (cacheFile);
        if (! bytes.has_value())
            return ::testing::AssertionFailure() << "no cache file";

        const auto lineFeed = bytes->find ('\n');
        const auto stamp = bytes->substr (0, lineFeed);
        if (lineFeed == std::string::npos || stamp.empty() || stamp.size() > 18 || stamp.find_first_not_of ("0123456789") != std::string::npos
            || stamp[0] == '0')
            return ::testing::AssertionFailure() << "the file does not start with a decimal time and a line feed: " << visible (*bytes);

        const auto stampMs = std::stoll (stamp);
        if (stampMs < earliest || stampMs > latest)
            return ::testing::AssertionFailure() << "the time " << stampMs << " is not that of the look-up, " << earliest << " to " << latest;

        if (*bytes != cacheFileBytes (stampMs, list))
            return ::testing::AssertionFailure() << "the cache holds " << visible (*bytes) << ", expected "
                                                 << visible (cacheFileBytes (stampMs, list));

        return ::testing::AssertionSuccess();
    }
};

//==============================================================================
struct LookUpCase
{
    const char* what;
    std::optional<std::string> answer;      ///< what the server sends; none: nothing listens
    std::optional<std::string> cachedList;  ///< the list of a cache written before; none: no cache file
    int64_t cacheAgeMs;
    std::string listAfter;                  ///< the list the cache holds after the look-up
    bool updateAvailable;
};

TEST_F (CacheFileTest, EveryFinishedLookUpWritesItsTimeAndTheListThatDecides)
{
    const std::string oldList = "Thornwade R\xc3\xa9verb 2.0\r\nThornwade Modulation 1.3.0\r\n";

    const LookUpCase cases[] {
        // The list downloaded, exactly as it came.
        { "newer version", ok ("Thornwade Echo 3.0\r\nThornwade Modulation 1.3.0\r\n"), std::nullopt, 0,
          "Thornwade Echo 3.0\r\nThornwade Modulation 1.3.0\r\n", true },
        { "same version replaces a list from the future", ok ("Thornwade Modulation 1.2.0\n"), oldList, -hourMs,
          "Thornwade Modulation 1.2.0\n", false },
        { "list in UTF-8 without a last line end", ok ("# Thornwade DSP \xe2\x80\x94 versions\n  Thornwade Modulation 1.2.1"),
          std::nullopt, 0, "# Thornwade DSP \xe2\x80\x94 versions\n  Thornwade Modulation 1.2.1", true },
        { "answer without a length, ended by hanging up",
          "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nThornwade Modulation 1.3.0\n", std::nullopt, 0,
          "Thornwade Modulation 1.3.0\n", true },
        { "list longer than 4096 characters", ok (longList), std::nullopt, 0, longListCut, true },

        // Nothing usable downloaded: the old list, if any, with the time of this look-up.
        { "status 404", httpAnswer (404, "Thornwade Modulation 9.9.9\n"), oldList, 25 * hourMs, oldList, true },
        { "status 500 and no cache", httpAnswer (500, "Thornwade Modulation 9.9.9\n"), std::nullopt, 0, "", false },
        { "nothing listening", std::nullopt, oldList, 25 * hourMs, oldList, true },
        { "nothing listening and no cache", std::nullopt, std::nullopt, 0, "", false },
        { "server hangs up without an answer", std::string(), oldList, 48 * hourMs, oldList, true },
        { "answer that is not HTTP", std::string ("Thornwade Modulation 9.9.9\n"), oldList, 25 * hourMs, oldList, true },
        { "empty list", ok (""), oldList, 25 * hourMs, oldList, true },
        { "only malformed versions or other products, no cache",
          ok ("Thornwade Echo 3.0\nThornwade Modulation 1.3 beta\nThornwade Modulation Pro 2.0\n"), std::nullopt, 0, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cacheFile.getParentDirectory().deleteRecursively();
        writeSettings (false);
        if (c.cachedList.has_value())
            writeCache (c.cacheAgeMs, *c.cachedList);

        std::optional<RawReplyServer> server;
        if (c.answer.has_value())
            server.emplace (*c.answer);

        auto before = treeOf (folder.getFile());
        auto check = makeCheck (server.has_value() ? server->url ("/downloads/versions.txt") : unreachableVersionsUrl());
        const auto start = juce::Time::currentTimeMillis();
        check->startOnce();
        ASSERT_TRUE (check->waitForLookUp (10000));
        const auto end = juce::Time::currentTimeMillis();

        if (server.has_value())
        {
            EXPECT_EQ (server->requestCount(), 1);
        }
        EXPECT_EQ (check->isUpdateAvailable(), c.updateAvailable);
        EXPECT_TRUE (cacheWritten (start, end, c.listAfter));

        // Besides the cache and its folder, the user's folder is as it was.
        auto after = treeOf (folder.getFile());
        for (auto* tree : { &before, &after })
            tree->erase (cacheFile.getRelativePathFrom (folder.getFile()).toStdString());
        before["Thornwade Audio"] = std::nullopt;
        EXPECT_TRUE (sameTree (before, after));
    }
}

//==============================================================================
TEST_F (CacheFileTest, LookUpCancelledByClosingThePlugInLeavesTheCacheAsItWas)
{
    using Behaviour = StallingHttpServer::Behaviour;

    const struct
    {
        const char* what;
        Behaviour server;
        bool cached;
    } cases[] {
        { "silent server, cache a day old", Behaviour::silent, true },
        { "trickling server, no cache", Behaviour::trickling, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cacheFile.getParentDirectory().deleteRecursively();
        writeSettings (false);
        if (c.cached)
            writeCache (25 * hourMs, "Thornwade Modulation 1.3.0\r\n");
        const auto before = treeOf (folder.getFile());

        StallingHttpServer server (c.server);
        auto check = makeCheck (server.url ("/downloads/versions.txt"));
        check->startOnce();

        for (int i = 0; i < 400 && ! server.isStalling(); ++i)
            juce::Thread::sleep (5);
        ASSERT_TRUE (server.isStalling());

        // The last plug-in instance closes while the look-up waits on the server.
        check.reset();

        for (int i = 0; i < 1000 && UpdateCheck::lookUpsUnderWay() > 0; ++i)
            juce::Thread::sleep (5);
        ASSERT_EQ (UpdateCheck::lookUpsUnderWay(), 0);

        EXPECT_TRUE (sameTree (before, treeOf (folder.getFile())));
    }
}

// Turned off from the menu while a look-up waits on the server: it stops, writes nothing, none
// starts again in this process, and a newer version known before is no longer shown.
TEST_F (CacheFileTest, TurningTheCheckOffStopsALookUpUnderWayAndWritesNothing)
{
    using Behaviour = StallingHttpServer::Behaviour;

    for (const auto behaviour : { Behaviour::silent, Behaviour::trickling })
    {
        cacheFile.getParentDirectory().deleteRecursively();
        writeSettings (false);
        writeCache (25 * hourMs, "Thornwade Modulation 1.3.0\n");
        const auto before = treeOf (folder.getFile());

        StallingHttpServer server (behaviour);
        auto check = makeCheck (server.url ("/downloads/versions.txt"));
        check->startOnce();

        for (int i = 0; i < 400 && ! server.isStalling(); ++i)
            juce::Thread::sleep (5);
        ASSERT_TRUE (server.isStalling());

        check->turnOff();

        for (int i = 0; i < 1000 && UpdateCheck::lookUpsUnderWay() > 0; ++i)
            juce::Thread::sleep (5);
        ASSERT_EQ (UpdateCheck::lookUpsUnderWay(), 0);

        check->startOnce();
        EXPECT_EQ (UpdateCheck::lookUpsUnderWay(), 0);
        EXPECT_FALSE (check->isUpdateAvailable());
        EXPECT_TRUE (sameTree (before, treeOf (folder.getFile())));
    }

    // A newer version the fresh cache told of is shown until the check is turned off.
    cacheFile.getParentDirectory().deleteRecursively();
    writeSettings (false);
    writeCache (hourMs, "Thornwade Modulation 9.0.0\n");
    auto check = makeCheck (unreachableVersionsUrl());
    check->startOnce();
    EXPECT_TRUE (check->isUpdateAvailable());
    check->turnOff();
    EXPECT_FALSE (check->isUpdateAvailable());
}

//==============================================================================
TEST_F (CacheFileTest, NoLookUpLeavesEveryFileByteForByte)
{
    const struct
    {
        const char* what;
        bool turnedOff;
        std::optional<int64_t> cacheAgeMs;
        bool updateAvailable;
    } cases[] {
        { "turned off, no cache", true, std::nullopt, false },
        { "turned off, cache a day old", true, 25 * hourMs, false },
        { "turned off, fresh cache", true, hourMs, false },
        { "fresh cache", false, hourMs, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cacheFile.getParentDirectory().deleteRecursively();
        writeSettings (c.turnedOff);
        if (c.cacheAgeMs.has_value())
            writeCache (*c.cacheAgeMs, "Thornwade Modulation 1.3.0\r\n");
        const auto before = treeOf (folder.getFile());

        RawReplyServer server (ok ("Thornwade Modulation 1.4.0\n"));
        auto check = makeCheck (server.url ("/downloads/versions.txt"));
        check->startOnce();
        ASSERT_TRUE (check->waitForLookUp (10000));

        EXPECT_EQ (server.requestCount(), 0);
        EXPECT_EQ (check->isUpdateAvailable(), c.updateAvailable);
        EXPECT_TRUE (sameTree (before, treeOf (folder.getFile())));
    }
}
} // namespace
