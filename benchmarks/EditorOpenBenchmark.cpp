// What opening the plug-in's window costs: the time from creating the editor to the end of its
// first paint on the display, and the resident memory it adds, for the first open in a process,
// for later opens (at once, and after a pause long enough for anything kept for a while to go),
// and for a second instance opened beside the first; and the processor time an open, idle window
// takes. Every case runs in a process of its own, so that "first" means first.
//
//     tests/run-with-display build/benchmarks/thornwade_editor_benchmark [--against OTHER] [--repetitions N]
//
// With --against, another build of this program (an older editor) runs each case in turn with
// this one, and the table shows both side by side. Run by hand, not by ctest: timings on a shared
// machine are no pass/fail matter.

#include "core/Parameters.h"
#include "core/PluginProcessor.h"
#include "editor/EditorSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
// One step of the framework's message loop: what runDispatchLoopUntil() repeats where modal loops
// are built in, which the plug-in's code is built without.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
double residentMegabytes (const char* field)
{
    // The kernel's status files report no size: they are read line by line until they end.
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field, 0) == 0)
            return std::stod (line.substr (line.find (':') + 1)) / 1024.0;
    return 0.0;
}

double residentNow() { return residentMegabytes ("VmRSS"); }
double residentPeak() { return residentMegabytes ("VmHWM"); }

/** Makes the peak resident size start again from the present size. */
void resetResidentPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

double processorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6 + (double) usage.ru_stime.tv_sec
         + (double) usage.ru_stime.tv_usec * 1.0e-6;
}

/** Delivers the window system's events and the timers' callbacks for a while, waiting for each as
    a host's message loop does (the wait ends with the next message, or after at most 2 s). */
void settle (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct OpenCost
{
    double milliseconds = 0.0;
    double addedMegabytes = 0.0;
    double peakAddedMegabytes = 0.0;
};

/** One plug-in instance whose window opens and closes as a host would show and hide it. */
struct Instance
{
    ThornwadeEffectsAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;

    void set (const char* identifier, float realValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (identifier);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    OpenCost open (int left = 0)
    {
        OpenCost cost;
        const auto before = residentNow();
        resetResidentPeak();
        const auto start = juce::Time::getMillisecondCounterHiRes();

        window.reset (processor.createEditorIfNeeded());
        window->setTopLeftPosition (left, 0);
        window->addToDesktop (0);
        window->setVisible (true);
        window->getPeer()->performAnyPendingRepaintsNow();

        cost.milliseconds = juce::Time::getMillisecondCounterHiRes() - start;
        cost.addedMegabytes = residentNow() - before;
        cost.peakAddedMegabytes = residentPeak() - before;
        return cost;
    }

    void close() { window.reset(); }
};

void print (const char* name, double value)
{
    std::printf ("%s=%.3f\n", name, value);
}

void print (const char* prefix, const OpenCost& cost)
{
    print ((juce::String (prefix) + "_ms").toRawUTF8(), cost.milliseconds);
    print ((juce::String (prefix) + "_mb").toRawUTF8(), cost.addedMegabytes);
    print ((juce::String (prefix) + "_peak_mb").toRawUTF8(), cost.peakAddedMegabytes);
}

/** Runs one case in this process and prints what it measured as name=value lines. */
int runCase (const juce::String& name, double pauseSeconds)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    // Settings of its own, with the update check turned off: nothing reads the user's files or
    // goes to the network.
    const auto folder = juce::File::createTempFile ("thornwade-editor-benchmark");
    folder.createDirectory();
    folder.getChildFile ("Settings.xml")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"updateCheck\" val=\"off\"/>\n</PROPERTIES>\n");
    thornwade::editor::EditorSettings::useFolder (folder);

    auto result = 0;
    {
        auto first = std::make_unique<Instance>();
        settle (200);
        const auto start = residentNow();

        if (name == "first")
        {
            print ("open", first->open());
        }
        else if (name == "first-filter")
        {
            first->set (thornwade::params::id::modMode, 6.0f);
            print ("open", first->open());
        }
        else if (name == "reopen" || name == "reopen-later")
        {
            first->open();
            settle (200);
            first->close();
            settle (name == "reopen" ? 200.0 : pauseSeconds * 1000.0);
            print ("closed_mb", residentNow() - start);
            print ("open", first->open());
        }
        else if (name == "second-instance")
        {
            first->open();
            settle (200);
            auto second = std::make_unique<Instance>();
            print ("open", second->open (100));
            settle (200);
            second->close();
            first->close();
            settle (200);
            print ("closed_mb", residentNow() - start);
        }
        else if (name.startsWith ("idle"))
        {
            // The floor: the processor alone (its own message-thread work), and the processor with
            // a window of the framework's showing nothing, of the editor's size (the framework's
            // own timers for a window on this platform).
            juce::Component bareWindow;

            if (name == "idle")
            {
                first->open();
            }
            else if (name == "idle-bare-window")
            {
                bareWindow.setBounds (0, 0, 1500, 726);
                bareWindow.setOpaque (true);
                bareWindow.addToDesktop (0);
                bareWindow.setVisible (true);
            }

            settle (2000);
            const auto cpuBefore = processorSeconds();
            const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
            settle (pauseSeconds * 1000.0);
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
            print ("idle_cpu_percent", 100.0 * (processorSeconds() - cpuBefore) / wall);
        }
        else
        {
            std::fprintf (stderr, "no case %s\n", name.toRawUTF8());
            result = 2;
        }

        first.reset();
    }

    thornwade::editor::EditorSettings::useFolder ({});
    folder.deleteRecursively();
    return result;
}

struct Case
{
    const char* name;
    const char* what;
    double pauseSeconds;
};

const Case cases[] {
    { "first", "first open in a process (Vibe)", 0.0 },
    { "first-filter", "first open in a process (Filter)", 0.0 },
    { "reopen", "open again at once after closing", 0.0 },
    { "reopen-later", "open again 20 s after closing", 20.0 },
    { "second-instance", "a second instance opened beside the first", 0.0 },
    { "idle-no-window", "no window, the processor idle for 10 s", 10.0 },
    { "idle-bare-window", "an empty window of the framework, 10 s", 10.0 },
    { "idle", "the editor open and idle for 10 s", 10.0 },
};

std::map<juce::String, double> runInChild (const juce::String& program, const Case& c)
{
    juce::ChildProcess child;
    std::map<juce::String, double> values;

    if (! child.start (juce::StringArray { program, "--case", c.name, "--pause", juce::String (c.pauseSeconds) }, juce::ChildProcess::wantStdOut))
        return values;

    for (const auto& line : juce::StringArray::fromLines (child.readAllProcessOutput()))
        if (line.containsChar ('='))
            values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();

    return values;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

juce::String machine()
{
    return juce::String (juce::SystemStats::getNumCpus()) + " processors, " + juce::SystemStats::getCpuModel();
}

int runAll (const juce::StringArray& programs, const juce::StringArray& labels, int repetitions)
{
    // values[program][case][name] = one value per repetition
    std::vector<std::map<juce::String, std::map<juce::String, std::vector<double>>>> values ((size_t) programs.size());

    for (int r = 0; r < repetitions; ++r)
        for (const auto& c : cases)
            for (int p = 0; p < programs.size(); ++p)
                for (const auto& [name, value] : runInChild (programs[p], c))
                    values[(size_t) p][c.name][name].push_back (value);

    std::printf ("Editor open, %s; median of %d runs, each case in a fresh process\n\n", machine().toRawUTF8(), repetitions);

    juce::String header = "| Case | Measure |";
    juce::String rule = "|---|---|";
    for (const auto& label : labels)
    {
        header << " " << label << " |";
        rule << "---:|";
    }
    std::printf ("%s\n%s\n", header.toRawUTF8(), rule.toRawUTF8());

    const std::pair<const char*, const char*> measures[] {
        { "open_ms", "time to first paint, ms" },
        { "open_mb", "resident memory added, MB" },
        { "open_peak_mb", "peak resident memory added, MB" },
        { "closed_mb", "resident memory left after closing, MB" },
        { "idle_cpu_percent", "processor time while idle, % of a core" },
    };

    for (const auto& c : cases)
    {
        for (const auto& [name, what] : measures)
        {
            if (values[0][c.name].count (name) == 0)
                continue;

            juce::String row;
            row << "| " << c.what << " | " << what << " |";
            for (size_t p = 0; p < values.size(); ++p)
                row << " " << juce::String (median (values[p][c.name][name]), 2) << " |";
            std::printf ("%s\n", row.toRawUTF8());
        }
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);

    const auto valueOf = [&arguments] (const char* option, const juce::String& fallback) {
        const auto index = arguments.indexOf (option);
        return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1] : fallback;
    };

    if (arguments.contains ("--case"))
        return runCase (valueOf ("--case", {}), valueOf ("--pause", "0").getDoubleValue());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::StringArray programs { self };
    juce::StringArray labels { "this build" };

    if (const auto other = valueOf ("--against", {}); other.isNotEmpty())
    {
        programs.insert (0, juce::File::getCurrentWorkingDirectory().getChildFile (other).getFullPathName());
        labels.insert (0, valueOf ("--against-label", "other build"));
    }

    return runAll (programs, labels, std::max (1, valueOf ("--repetitions", "3").getIntValue()));
}
