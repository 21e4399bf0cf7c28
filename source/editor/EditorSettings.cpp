#include "editor/EditorSettings.h"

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
} // namespace

EditorSettings::Shared::Shared() : file (location(), options()) {}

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
    // in the per-user application-data folder, beside the presets' "Thornwade DSP" folder.
    return juce::File::getSpecialLocation (o.commonToAllUsers ? juce::File::commonApplicationDataDirectory
                                                              : juce::File::userApplicationDataDirectory)
        .getChildFile (o.folderName)
        .getChildFile (o.applicationName + o.filenameSuffix);
   #else
    return o.getDefaultFile();
   #endif
}
} // namespace thornwade::editor
