// Renders the plug-in window to a PNG file, for the README and for checking the faceplate by eye.

#include "EditorSnapshot.h"

#include "editor/EditorSettings.h"

#include <cstdlib>
#include <iostream>

namespace
{
const char* usage = R"(usage: thornwade_snapshot --output FILE.png [--preset NAME] [--mode NAME|0-6]
                          [--size 100|125|150] [--set id=value]... [--state FILE]
                          [--modified] [--help-panel]

Opens the Thornwade Modulation window on a fresh plug-in instance and writes it, as it would be
drawn on screen, to a PNG file.

  --output FILE.png  where to write the picture
  --preset NAME      a factory preset ("Lush Chorus") is applied; any other name is shown in the
                     preset bar as the current preset without changing a value
  --mode NAME        Vibe, Vibrato, Chorus, Flanger, Tremolo, Rotary or Filter (or 0 to 6)
  --size PERCENT     window size: 100 (1200 x 580), 125 or 150; default 100
  --set id=value     a parameter value in real units (percent, Hz, dB, choice index, 0/1);
                     may be repeated, applied after --preset and --mode
  --state FILE       a list of id=value pairs, separated by commas, blanks or new lines
  --modified         the preset bar marks the preset as modified (values that differ from the
                     preset's are marked anyway)
  --help-panel       the help panel is open over the window

The picture is painted in memory and needs no display. Where a display is wanted anyway (for
example to render with a window system's fonts), run it under a virtual one:

  xvfb-run -a thornwade_snapshot --mode Chorus --output chorus.png

The stored window size of the user's settings is neither read nor changed. Except on Windows the
window opens as on a fresh installation: the user's presets and update cache are neither read nor
changed, and the update check looks nothing up and shows no notice.
)";

#if ! JUCE_WINDOWS
/** Points the process's home folder at a fresh temporary one for as long as it lives. */
struct PrivateHome
{
    PrivateHome()
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("thornwade-snapshot-home");
};
#endif
} // namespace

int main (int argc, char** argv)
{
   #if ! JUCE_WINDOWS
    const PrivateHome home;
   #endif
    const juce::ScopedJuceInitialiser_GUI juce;
    using namespace thornwade::snapshot;

    SnapshotRequest request;
    juce::File output;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto hasValue = i + 1 < argc;
        const juce::String value = hasValue ? juce::String (argv[i + 1]) : juce::String();

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }

        if (arg == "--modified" || arg == "--help-panel")
        {
            request.modified = request.modified || arg == "--modified";
            request.helpPanelOpen = request.helpPanelOpen || arg == "--help-panel";
            continue;
        }

        if (! hasValue)
        {
            std::cerr << "missing value after " << arg << "\n" << usage;
            return 2;
        }

        ++i;
        juce::String error;

        if (arg == "--output")
            output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--size")
        {
            request.sizePercent = value.getIntValue();
            if (request.sizePercent != 100 && request.sizePercent != 125 && request.sizePercent != 150)
                error = "the size is 100, 125 or 150";
        }
        else if (arg == "--preset")
            request.preset = value;
        else if (arg == "--mode")
        {
            request.mode = parseMode (value);
            if (! request.mode.has_value())
                error = "unknown mode " + value;
        }
        else if (arg == "--set")
            error = parseParameterState (value, request.values);
        else if (arg == "--state")
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            error = file.existsAsFile() ? parseParameterState (file.loadFileAsString(), request.values) : "cannot read " + value;
        }
        else
            error = "unknown option " + arg;

        if (error.isNotEmpty())
        {
            std::cerr << error << "\n";
            return 2;
        }
    }

    if (output == juce::File())
    {
        std::cerr << usage;
        return 2;
    }

    const juce::TemporaryFile settingsFolder;
    thornwade::editor::EditorSettings::useFolder (settingsFolder.getFile());

    ThornwadeEffectsAudioProcessor processor;

   #if ! JUCE_WINDOWS
    // A fresh, empty answer in the private update cache: the notice stays empty without a look-up.
    processor.getUpdateCheck().writeCache ({}, juce::Time::currentTimeMillis());
   #endif

    juce::String error;
    const auto image = renderEditor (processor, request, error);

    if (! image.isValid())
    {
        std::cerr << (error.isNotEmpty() ? error : juce::String ("nothing rendered")) << "\n";
        return 1;
    }

    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
