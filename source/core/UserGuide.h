#pragma once

#include <juce_core/juce_core.h>

namespace thornwade
{
/** The user guide's file name in every package: the Debian package's documentation folder, the
    tarball and the zip beside the licence, the Windows installer's install folder. */
inline constexpr const char* userGuideFileName = "user-guide.html";

/** The user guide a package installed with the plug-in whose binary (the module of a VST3 or LV2
    bundle, or a program) is the file given, or none when no package put one where this looks:

    - beside the bundle or the program, as the tarball and the zip unpack;
    - in share/doc/thornwade-modulation of the installation prefix, as the Debian package puts it
      (any folder above the bundle or the program);
    - in "Thornwade DSP/Thornwade Modulation" of a folder above, as the Windows installer puts it
      under Program Files while the bundle goes to Program Files' common VST3 folder. */
juce::File findInstalledUserGuide (const juce::File& binary);

/** The file the running plug-in module or application was loaded from. */
juce::File loadedBinary();
} // namespace thornwade
