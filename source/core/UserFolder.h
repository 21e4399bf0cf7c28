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
} // namespace thornwade
