#pragma once

#include <juce_core/juce_core.h>

namespace thornwade
{
/** The per-user folder that holds every file of ours: the editor settings ("Thornwade DSP"), the
    preset folders ("Thornwade DSP/Presets") and the update check's cache ("Thornwade Audio").

    On Linux this is the user's configuration folder: $XDG_CONFIG_HOME when it names an absolute
    path, otherwise ".config" in the home folder. Elsewhere it is the system's per-user
    application-data folder (on Windows the roaming application data of the current user). None
    when the system names no such folder. */
juce::File userDataFolder();

/** The standalone application's own settings (its audio device, the plug-in's last settings and
    the window's place): "Standalone.settings" in the "Thornwade DSP" folder of userDataFolder. */
juce::File standaloneSettingsFile();

/** The standalone application's settings file, after taking over the one an earlier version kept
    straight in the configuration folder under the product's name ("~/.config/Thornwade
    Modulation.settings"): it moves to the new place once, unless a settings file is there already,
    in which case both stay as they are. */
juce::File standaloneSettingsFileTakingOverOldOne();
} // namespace thornwade
