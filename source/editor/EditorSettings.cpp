#include "editor/EditorSettings.h"

#include "core/UserFolder.h"

namespace thornwade::editor
{
namespace
{
    juce::SpinLock folderLock;

    juce::File& folderOverride()
    {
        static juce::File folder;
        return folder;
    }

    /** The settings file, after taking over one that an earlier version kept straight in the home
        folder ("~/Thornwade DSP/Settings.xml" on Linux): it moves to the new place once, unless a
        settings file is there already, and its folder goes when nothing else is left in it. */
    juce::File settingsFileTakingOverOldOne()
    {
        const auto file = EditorSettings::location();

       #if JUCE_LINUX || JUCE_BSD
        const auto o = EditorSettings::options();
        const auto oldFolder = juce::File ("~").getChildFile (o.folderName);
        const auto oldFile = oldFolder.getChildFile (o.applicationName + o.filenameSuffix);

        {
            const juce::SpinLock::ScopedLockType sl (folderLock);
            if (folderOverride() != juce::File())
                return file;
        }

        if (oldFile == file || ! oldFile.existsAsFile() || file.exists())
            return file;

        if (file.getParentDirectory().createDirectory().wasOk() && oldFile.moveFileTo (file)
            && oldFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            oldFolder.deleteFile();
       #endif

        return file;
    }
} // namespace

EditorSettings::Shared::Shared() : file (settingsFileTakingOverOldOne(), options()) {}

EditorSettings::EditorSettings() = default;

juce::PropertiesFile& EditorSettings::getFile() const noexcept
{
    return shared->file;
}

juce::PropertiesFile::Options EditorSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Settings";
    o.filenameSuffix = ".xml";
    o.folderName = "Thornwade DSP";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = 3000;
    return o;
}

void EditorSettings::useFolder (const juce::File& folder)
{
    const juce::SpinLock::ScopedLockType sl (folderLock);
    folderOverride() = folder;
}

juce::File EditorSettings::location()
{
    const auto o = options();
    const juce::SpinLock::ScopedLockType sl (folderLock);

    if (folderOverride() != juce::File())
        return folderOverride().getChildFile (o.applicationName + o.filenameSuffix);

   #if JUCE_LINUX || JUCE_BSD
    // The framework's default here is a folder straight in the home folder; the settings belong
    // in the user's configuration folder, beside the presets' "Thornwade DSP" folder.
    return userDataFolder().getChildFile (o.folderName).getChildFile (o.applicationName + o.filenameSuffix);
   #else
    return o.getDefaultFile();
   #endif
}
} // namespace thornwade::editor
