/*
 * Checks on Linux where the per-user files are looked for and how settings from two earlier places
 * are taken over. The fixture points HOME at a temporary folder, so each path the tests expect
 * lies below it. The first test compares paths alone; the other two put files in the old and new
 * places, run the take-over, and look at what is left on disk. Both then run the take-over again
 * to show that a second start changes nothing.
 */
#include "PresetBarTestSupport.h"

#include "core/UserFolder.h"
#include "editor/EditorSettings.h"
#include "presets/PresetStore.h"
#include "update/UpdateCheck.h"

// Where the plug-in keeps its per-user files on Linux: the user's configuration folder, with
// settings an earlier version kept in the home folder taken over once.

namespace
{
#if JUCE_LINUX
using presetbar_testing::ScopedVariable;
using thornwade::editor::EditorSettings;

/** A home folder of its own, and the settings file object made from the per-user folder. */
struct UserFiles : ::testing::Test
{
    // createTempFile only picks an unused name; the folder does not exist until SetUp creates it.
    const juce::File home = juce::File::createTempFile ("thornwade-home");
    // Optional so that the override can begin after the folder exists and end before it is
    // deleted.
    std::optional<ScopedVariable> homeVariable;

    void SetUp() override
    {
        ASSERT_TRUE (home.createDirectory().wasOk());
        homeVariable.emplace ("HOME", home.getFullPathName());
        // Comes after HOME is set, so that a folder worked out from HOME lies in the temporary
        // home.
        EditorSettings::useFolder ({});
    }

    void TearDown() override
    {
        homeVariable.reset();
        home.deleteRecursively();
    }

    juce::File inHome (const juce::String& relativePath) const { return home.getChildFile (relativePath); }

    // A failed ASSERT here returns from this helper only; the calling test carries on with the
    // failure recorded.
    static void write (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    static juce::String settingsWithWindowSize (int percent)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowSize\" val=\"" + juce::String (percent)
               + "\"/>\n</PROPERTIES>\n";
    }
};

TEST_F (UserFiles, EveryFileLivesInTheUsersConfigurationFolder)
{
    const auto configHome = inHome ("elsewhere/config");

    // Only an absolute path counts: unset, empty and relative values all fall back to .config in
    // the home folder. With the last case the settings are expected at elsewhere/config/Thornwade
    // DSP/Settings.xml, although nothing has created that folder.
    const struct
    {
        const char* what;
        std::optional<juce::String> variable;
        juce::File base;
    } cases[] { { "XDG_CONFIG_HOME unset", std::nullopt, inHome (".config") },
                { "XDG_CONFIG_HOME empty", juce::String(), inHome (".config") },
                { "XDG_CONFIG_HOME relative", juce::String ("relative/config"), inHome (".config") },
                { "XDG_CONFIG_HOME absolute", configHome.getFullPathName(), configHome } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedVariable configVariable ("XDG_CONFIG_HOME", c.variable);

        EXPECT_EQ (thornwade::userDataFolder(), c.base);
        EXPECT_EQ (EditorSettings::location(), c.base.getChildFile ("Thornwade DSP/Settings.xml"));
        EXPECT_EQ (thornwade::presets::defaultPresetBase(), c.base.getChildFile ("Thornwade DSP/Presets"));
        EXPECT_EQ (thornwade::update::defaultCacheFile(), c.base.getChildFile ("Thornwade Audio/update-check.txt"));
        // The same file as EditorSettings::location(), so the update check and the editor must
        // keep agreeing on this path.
        EXPECT_EQ (thornwade::update::defaultSettingsFile(), c.base.getChildFile ("Thornwade DSP/Settings.xml"));
        EXPECT_EQ (thornwade::standaloneSettingsFile(), c.base.getChildFile ("Thornwade DSP/Standalone.settings"));
    }
}

TEST_F (UserFiles, SettingsFromTheHomeFolderMoveOnceToTheConfigurationFolder)
{
    const auto oldFile = inHome ("Thornwade DSP/Settings.xml");

    const struct
    {
        const char* what;
        std::optional<juce::String> configHome;
        bool newFileThere;
        bool otherFileInOldFolder;
    } cases[] { { "default folder", std::nullopt, false, false },
                { "folder from XDG_CONFIG_HOME", juce::String ("xdg"), false, false },
                { "old folder holds more", std::nullopt, false, true },
                { "new file already there", std::nullopt, true, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // SetUp runs once per test, not per case, so files left by the previous case must be
        // cleared here.
        home.deleteRecursively();
        ASSERT_TRUE (home.createDirectory().wasOk());

        const auto base = c.configHome.has_value() ? inHome (*c.configHome) : inHome (".config");
        // The variable gets the full path of "xdg" inside the home, since a relative value would
        // be ignored and the case would test .config again.
        const ScopedVariable configVariable ("XDG_CONFIG_HOME", c.configHome.has_value() ? std::optional (base.getFullPathName()) : std::nullopt);
        const auto newFile = base.getChildFile ("Thornwade DSP/Settings.xml");

        write (oldFile, settingsWithWindowSize (150));
        if (c.otherFileInOldFolder)
            write (inHome ("Thornwade DSP/Notes.txt"), "mine");
        if (c.newFileThere)
            write (newFile, settingsWithWindowSize (100));

        {
            // Making the object is what triggers the take-over. The block ends its life before the
            // disk is checked and a second object is made.
            const EditorSettings settings;
            EXPECT_EQ (settings.getFile().getFile(), newFile);
            // The two sizes tell the files apart: 150 comes from the old file, 100 from one that
            // was already in the new place and must win.
            EXPECT_EQ (settings.getFile().getIntValue ("windowSize"), c.newFileThere ? 100 : 150);
        }

        EXPECT_TRUE (newFile.existsAsFile());
        EXPECT_EQ (oldFile.existsAsFile(), c.newFileThere) << "taken over only when the new place has no settings yet";
        // Two things can keep the old folder: Notes.txt in the third case, and the old
        // Settings.xml itself in the fourth, where it is not taken over.
        EXPECT_EQ (inHome ("Thornwade DSP").isDirectory(), c.newFileThere || c.otherFileInOldFolder)
            << "the old folder goes only when nothing is left in it";
        EXPECT_EQ (inHome ("Thornwade DSP/Notes.txt").existsAsFile(), c.otherFileInOldFolder);

        // Read once: a second settings object finds the moved file and nothing to take over.
        const EditorSettings again;
        EXPECT_EQ (again.getFile().getIntValue ("windowSize"), c.newFileThere ? 100 : 150);
    }
}
// The standalone application's settings (its audio device among them) that an earlier version
// kept as "~/.config/Thornwade Modulation.settings" move into our folder once, whatever
// $XDG_CONFIG_HOME says: the earlier version ignored it.
TEST_F (UserFiles, StandaloneSettingsFromTheEarlierPlaceMoveOnceIntoOurFolder)
{
    // Fixed below .config even when the case sets XDG_CONFIG_HOME, so in the "xdg" case the file
    // has to move between two base folders.
    const auto oldFile = inHome (".config/Thornwade Modulation.settings");
    const auto audioSetup = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                                          "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Studio Out\"/>\n"
                                          "  </VALUE>\n</PROPERTIES>\n");

    const struct
    {
        const char* what;
        std::optional<juce::String> configHome;
        bool newFileThere;
    } cases[] { { "default folder", std::nullopt, false },
                { "folder from XDG_CONFIG_HOME", juce::String ("xdg"), false },
                { "new file already there", std::nullopt, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.deleteRecursively();
        ASSERT_TRUE (home.createDirectory().wasOk());

        const auto base = c.configHome.has_value() ? inHome (*c.configHome) : inHome (".config");
        const ScopedVariable configVariable ("XDG_CONFIG_HOME", c.configHome.has_value() ? std::optional (base.getFullPathName()) : std::nullopt);
        const auto newFile = base.getChildFile ("Thornwade DSP/Standalone.settings");

        write (oldFile, audioSetup);
        // Read back from disk because writing text may change its line endings, which would spoil
        // the comparison with the moved file below.
        const auto earlierSettings = oldFile.loadFileAsString();
        if (c.newFileThere)
            write (newFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>\n");

        EXPECT_EQ (thornwade::standaloneSettingsFileTakingOverOldOne(), newFile);
        EXPECT_EQ (oldFile.existsAsFile(), c.newFileThere) << "taken over only when the new place has no settings yet";

        // What the application reads there: the audio device of the earlier settings, once moved.
        juce::PropertiesFile settings (newFile, juce::PropertiesFile::Options());
        const auto device = settings.getXmlValue ("audioSetup");
        // A file already in the new place holds an empty PROPERTIES element, so finding no device
        // there shows that the old settings were not merged in.
        ASSERT_EQ (device != nullptr, ! c.newFileThere);
        if (device != nullptr)
        {
            EXPECT_EQ (device->getStringAttribute ("audioOutputDeviceName"), "Studio Out");
        }

        // Read once: a second start finds the moved file and nothing to take over.
        EXPECT_EQ (thornwade::standaloneSettingsFileTakingOverOldOne(), newFile);
        // A moved file keeps its text exactly, even after the second call; one that was there
        // before still differs from the old settings.
        EXPECT_EQ (newFile.loadFileAsString() == earlierSettings, ! c.newFileThere);
        EXPECT_EQ (oldFile.existsAsFile(), c.newFileThere);
    }
}
#endif
} // namespace
