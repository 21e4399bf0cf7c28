#include "core/UserFolder.h"

#include <cstdlib>

namespace thornwade
{
juce::File userDataFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework's own answer here ignores $XDG_CONFIG_HOME and always gives ~/.config. A
    // relative value is no configuration folder and is passed over, as desktops do.
    if (const auto* configHome = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8 (configHome);

        if (path.startsWithChar ('/'))
            return juce::File (path);
    }

    return juce::File ("~/.config");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

juce::File standaloneSettingsFile()
{
    return userDataFolder().getChildFile ("Thornwade DSP").getChildFile ("Standalone.settings");
}

juce::File standaloneSettingsFileTakingOverOldOne()
{
    const auto file = standaloneSettingsFile();

   #if JUCE_LINUX || JUCE_BSD
    // Where the framework's own standalone application keeps them: the home folder's ".config",
    // whatever $XDG_CONFIG_HOME says, under the product's name.
    const auto oldFile = juce::File ("~/.config").getChildFile (juce::String (JucePlugin_Name) + ".settings");

    if (oldFile != file && oldFile.existsAsFile() && ! file.exists() && file.getParentDirectory().createDirectory().wasOk())
        oldFile.moveFileTo (file);
   #endif

    return file;
}
} // namespace thornwade
