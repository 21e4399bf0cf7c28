#include "update/UpdateCheck.h"

#include "core/TextDecoding.h"

namespace thornwade::update
{
UpdateCheck::UpdateCheck (juce::String product, juce::String version, juce::String slug, juce::URL versions,
                          juce::URL downloadPage, juce::File cache)
    : juce::Thread ("Thornwade update check"),
      productName (std::move (product)),
      currentVersion (std::move (version)),
      productSlug (std::move (slug)),
      versionsUrl (std::move (versions)),
      downloadPageUrl (std::move (downloadPage)),
      cacheFile (std::move (cache))
{
}

UpdateCheck::~UpdateCheck()
{
    stopThread (6000);
}

UpdateCheck::CachedList UpdateCheck::readCache (int64_t nowMs) const
{
    juce::MemoryBlock bytes;
    const auto content = cacheFile.existsAsFile() && cacheFile.loadFileAsData (bytes) ? textFromUtf8 (bytes.getData(), bytes.getSize())
                                                                                        : juce::String();
    const auto lineFeed = content.indexOfChar ('\n');
    const auto firstLine = lineFeed >= 0 ? content.substring (0, lineFeed) : content;

    int64_t stamp = 0;
    if (firstLine.isNotEmpty() && juce::CharacterFunctions::isDigit (firstLine[0]))
        stamp = firstLine.getLargeIntValue();

    CachedList result;
    result.text = lineFeed >= 0 ? content.substring (lineFeed + 1) : juce::String();
    result.fresh = stamp > 0 && (uint64_t) nowMs - (uint64_t) stamp <= (uint64_t) cacheLifetimeMs;
    return result;
}

void UpdateCheck::writeCache (const juce::String& text, int64_t nowMs) const
{
    if (cacheFile.getParentDirectory().createDirectory().failed())
        return;

    cacheFile.replaceWithText (juce::String (nowMs) + "\n" + text, false, false, nullptr);
}

juce::String UpdateCheck::fetchVersions()
{
    int statusCode = 0;
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (5000)
                             .withStatusCode (&statusCode)
                             .withProgressCallback ([this] (int, int) { return ! threadShouldExit(); });

    const auto stream = versionsUrl.createInputStream (options);

    if (stream == nullptr || statusCode != 200)
        return {};

    // Reads no more than the longest list that can survive the cut, whatever the server sends.
    juce::MemoryBlock received;
    stream->readIntoMemoryBlock (received, maxListLength * 4);
    const auto body = textFromUtf8 (received.getData(), received.getSize()).substring (0, maxListLength);
    return latestVersionIn (body, productName).isEmpty() ? juce::String() : body;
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

bool UpdateCheck::listNamesNewerVersion (const juce::String& list) const
{
    return isNewerVersion (latestVersionIn (list, productName), currentVersion);
}

void UpdateCheck::run()
{
    const auto now = juce::Time::currentTimeMillis();
    auto cached = readCache (now);

    if (! cached.fresh)
    {
        const auto downloaded = fetchVersions();

        if (threadShouldExit())
            return;

        if (downloaded.isNotEmpty())
            cached.text = downloaded;

        writeCache (cached.text, now);
    }

    updateAvailable = listNamesNewerVersion (cached.text);
}

void UpdateCheck::startOnce()
{
    if (checkStarted.exchange (true))
        return;

    const auto cached = readCache (juce::Time::currentTimeMillis());

    if (cached.fresh)
        updateAvailable = listNamesNewerVersion (cached.text);
    else
        startThread (juce::Thread::Priority::background);
}

juce::File defaultCacheFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Thornwade Audio")
        .getChildFile ("update-check.txt");
}

SharedUpdateCheck::SharedUpdateCheck()
    : check (JucePlugin_Name, JucePlugin_VersionString, productSlug,
             juce::URL (juce::String (makerWebsite) + "/downloads/versions.txt"),
             juce::URL (juce::String (makerWebsite) + "/download/" + productSlug + "/"), defaultCacheFile())
{
}
} // namespace thornwade::update
