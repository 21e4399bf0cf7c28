// thornwade-render: runs audio files through Thornwade Modulation without a host, and renders the
// demo of the factory presets.

#include "CommandLine.h"
#include "Demo.h"
#include "OfflineRender.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

namespace
{
/** A bar on standard error that redraws only when the shown percentage changes. */
class ProgressBar
{
public:
    // Needs a fraction within 0..1, since the two cell counts become string lengths. The
    // percentage is cut, not rounded; 0.5 draws 20 of the 40 cells, and the carriage return lets
    // each bar overwrite the last.
    void show (double fraction)
    {
        const auto percent = (int) (fraction * 100.0);
        if (percent == shownPercent)
            return;

        shownPercent = percent;
        constexpr int cells = 40;
        const auto filled = percent * cells / 100;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (cells - filled), '.') << "] "
                  << percent << "%" << std::flush;
    }

    void finish()
    {
        if (shownPercent >= 0)
            std::cerr << "\n";
    }

private:
    // -1 means nothing has been drawn yet: 0 % still gets shown, and finish ends the line only
    // when there is a bar.
    int shownPercent = -1;
};

/** Files longer than this get a progress bar, when standard error is a terminal. */
constexpr double progressBarSeconds = 5.0;

// Passes the status back so that main can print and return in one statement: 2 for arguments that
// cannot be used, 1 for work that failed.
int fail (const juce::String& message, int status)
{
    std::cerr << "thornwade-render: " << message << "\n";
    return status;
}

void warn (const juce::String& message)
{
    std::cerr << "thornwade-render: warning: " << message << "\n";
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager and has to live until main returns, as the plug-in and the
    // drawing code run in between.
    const juce::ScopedJuceInitialiser_GUI juce;
    using namespace thornwade::render;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory());
    if (parsed.error.isNotEmpty())
        return fail (parsed.error, 2);

    const auto& commandLine = parsed.commandLine;
    for (const auto& warning : parsed.warnings)
        warn (warning);

    switch (commandLine.action)
    {
        case Action::help:
            std::cout << usageText();
            return 0;

        case Action::listParameters:
            std::cout << parameterListing();
            return 0;

        case Action::listPresets:
            std::cout << presetListing();
            return 0;

        case Action::demo:
        {
            const auto error = runDemo (commandLine.demoFolder, [] (const juce::File& file) {
                std::cout << "wrote " << file.getFullPathName() << "\n";
            });
            return error.isEmpty() ? 0 : fail (error, 1);
        }

        case Action::render:
            break;
    }

    ProgressBar bar;
    ProgressCallback progress;
    // The file is opened for its length only when standard error is a terminal. An unreadable
    // input counts as 0 s here, and renderFile reports the error. A 4 s file with a 2 s tail gets
    // a bar.
    if (isatty (STDERR_FILENO) != 0 && audioFileSeconds (commandLine.input) + commandLine.settings.tailSeconds > progressBarSeconds)
        progress = [&bar] (double fraction) { bar.show (fraction); };

    const auto error = renderFile (commandLine.input, commandLine.output, commandLine.settings, progress, warn);
    // Ends the bar's line first, so that an error message starts on its own.
    bar.finish();

    return error.isEmpty() ? 0 : fail (error, 1);
}
