// Renders the plug-in window to a PNG file, for the README and for checking the faceplate by eye.

#include "EditorSnapshot.h"
#include "ToolArguments.h"

#include "editor/EditorSettings.h"

#include <cstdlib>
#include <iostream>

namespace
{
// Printed verbatim by --help, line breaks included. The option names, sizes and mode names are
// repeated by hand in main's checks and error texts, so a change to one needs the same change in
// the other.
const char* usage = R"(usage: thornwade_snapshot --output FILE.png [--preset NAME] [--mode NAME|0-6]
                          [--size 100|125|150] [--set id=value]... [--state FILE]
                          [--modified] [--help-panel]
       thornwade_snapshot --list-parameters

Opens the Thornwade Modulation window on a fresh plug-in instance and writes it, as it would be
drawn on screen, to a PNG file.

  --output FILE.png  where to write the picture
  --preset NAME      a factory preset ("Lush Chorus") is applied; any other name is shown in the
                     preset bar as the current preset without changing a value
  --mode NAME        Vibe, Vibrato, Chorus, Flanger, Tremolo, Rotary or Filter (or 0 to 6)
  --size PERCENT     window size: 100 (1200 x 580), 125 or 150; default 100
  --set id=value     a parameter value in real units (percent, Hz, dB, choice index, 0/1), a
                     choice by its label (modNote=1/4D; where the labels are numbers a number is
                     the label: chorusVoices=4), a switch also by on/off/true/false; may be
                     repeated, applied after --preset and --mode
  --state FILE       a list of id=value pairs, separated by commas, blanks or new lines
  --modified         the preset bar marks the preset as modified (values that differ from the
                     preset's are marked anyway)
  --help-panel       the help panel is open over the window
  --list-parameters  identifiers, names, ranges, defaults and units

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
    // Replaces HOME for the whole process, so it has to run before any code that looks up the
    // user's folders.
    PrivateHome()
    {
        // createTempFile only picks an unused path and creates nothing on disk, so the folder is
        // made here.
        folder.createDirectory();
        // The last argument, 1, makes setenv replace a HOME that is already set. setenv copies the
        // text, so the temporary string may go away afterwards.
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    // HOME is not restored and names a deleted folder from here on, so the object must outlive
    // everything that uses the home folder.
    ~PrivateHome() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("thornwade-snapshot-home");
};
#endif

// Hands the status back so that a caller can print and leave in one return statement. main uses 2
// for a bad command line and 1 for a failure while rendering or writing.
int fail (const juce::String& message, int status)
{
    std::cerr << "thornwade_snapshot: " << message << "\n";
    return status;
}
} // namespace

int main (int argc, char** argv)
{
   #if ! JUCE_WINDOWS
    // Declared first, hence destroyed last: HOME is switched before JUCE starts, and the folder
    // goes only after the processor and JUCE have shut down.
    const PrivateHome home;
   #endif
    const juce::ScopedJuceInitialiser_GUI juce;
    using namespace thornwade::snapshot;

    // Filled option by option. A repeated --preset, --mode or --size replaces the earlier one,
    // while --set and --state both add to the same list of values in command-line order.
    SnapshotRequest request;
    juce::File output, stateFile;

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

        if (arg == "--list-parameters")
        {
            std::cout << thornwade::tools::parameterListing();
            return 0;
        }

        if (arg == "--modified" || arg == "--help-panel")
        {
            // Each flag is or-ed with its earlier state, so --help-panel after --modified leaves
            // the first one set.
            request.modified = request.modified || arg == "--modified";
            request.helpPanelOpen = request.helpPanelOpen || arg == "--help-panel";
            continue;
        }

        if (! hasValue)
            return fail (arg + " needs a value (--help shows the usage)", 2);

        // Steps over the value, and the loop's own increment then reaches the next option: for
        // "--size 125" at i = 1, i becomes 2 here and 3 on the next round.
        ++i;
        juce::String error;

        if (arg == "--output")
            output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--size")
        {
            request.sizePercent = value.getIntValue();
            // getIntValue stops at the first non-digit, so "125%" reads as 125. Comparing the
            // number's text with the input rejects that, while blanks around the number are
            // accepted.
            if (value.trim() != juce::String (request.sizePercent)
                || (request.sizePercent != 100 && request.sizePercent != 125 && request.sizePercent != 150))
                error = "--size takes 100, 125 or 150, not \"" + value + "\"";
        }
        else if (arg == "--preset")
            request.preset = value;
        else if (arg == "--mode")
        {
            request.mode = parseMode (value);
            if (! request.mode.has_value())
                error = "unknown mode \"" + value + "\" (the modes are Vibe, Vibrato, Chorus, Flanger, Tremolo, Rotary and Filter, or 0 to 6)";
        }
        else if (arg == "--set")
            error = parseParameterState (value, request.values);
        else if (arg == "--state")
        {
            stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            error = stateFile.existsAsFile() ? parseParameterState (stateFile.loadFileAsString(), request.values)
                                             : "cannot read " + stateFile.getFullPathName() + ": no such file";
        }
        else
            error = "unknown option " + arg + " (--help lists them)";

        if (error.isNotEmpty())
            return fail (error, 2);
    }

    // Checked after the loop because --output may stand anywhere among the options.
    if (output == juce::File())
        return fail ("give the picture's file with --output FILE.png (--help shows the usage)", 2);

    // Has to come before the output is deleted further down, which would otherwise destroy the
    // state file.
    if (stateFile != juce::File() && thornwade::tools::isSameFile (output, stateFile))
        return fail ("will not write over " + output.getFullPathName() + ": it is the input file " + stateFile.getFullPathName(), 2);

    // Redirects the editor's settings before renderEditor opens a window. This applies on Windows
    // too, where HOME is left alone.
    const juce::TemporaryFile settingsFolder;
    thornwade::editor::EditorSettings::useFolder (settingsFolder.getFile());

    ThornwadeEffectsAudioProcessor processor;

   #if ! JUCE_WINDOWS
    // A fresh, empty answer in the private update cache: the notice stays empty without a look-up.
    processor.getUpdateCheck().writeCache ({}, juce::Time::currentTimeMillis());
   #endif

    juce::String error;
    const auto image = renderEditor (processor, request, error);

    // An invalid image is the sign of failure. The error text may be empty, hence the fallback
    // message.
    if (! image.isValid())
        return fail (error.isNotEmpty() ? error : juce::String ("nothing rendered"), 1);

    // FileOutputStream appends to an existing file, so without this the new PNG would follow the
    // old bytes. Deleting only now keeps the previous picture when the arguments or the rendering
    // fail.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    // The stream is tested first, so nothing is encoded when the file could not be opened.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return fail ("cannot write " + output.getFullPathName(), 1);

    return 0;
}
