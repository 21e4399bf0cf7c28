#include "core/UserGuide.h"

#include <juce_events/juce_events.h>

namespace thornwade
{
namespace
{
bool isBundle (const juce::File& folder)
{
    return folder.isDirectory() && (folder.hasFileExtension (".vst3") || folder.hasFileExtension (".lv2"));
}

/** The folder the plug-in's files were unpacked or installed into: the one that holds the bundle
    the binary lies in, or that holds the program. */
juce::File installationFolder (const juce::File& binary)
{
    for (auto folder = binary.getParentDirectory(); folder != folder.getParentDirectory(); folder = folder.getParentDirectory())
        if (isBundle (folder))
            return folder.getParentDirectory();

    return binary.getParentDirectory();
}
} // namespace

juce::File findInstalledUserGuide (const juce::File& binary)
{
    if (binary == juce::File())
        return {};

    const auto folder = installationFolder (binary);

    if (const auto beside = folder.getChildFile (userGuideFileName); beside.existsAsFile())
        return beside;

    for (auto above = folder;; above = above.getParentDirectory())
    {
        for (const auto* place : { "share/doc/thornwade-modulation", "Thornwade DSP/Thornwade Modulation" })
            if (const auto guide = above.getChildFile (place).getChildFile (userGuideFileName); guide.existsAsFile())
                return guide;

        if (above == above.getParentDirectory())
            return {};
    }
}

juce::File loadedBinary()
{
    // The framework names a program by the name it was started with, which is no path when it was
    // found on the PATH; the system knows the program's file.
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return juce::File::getSpecialLocation (juce::File::hostApplicationPath);

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
} // namespace thornwade
