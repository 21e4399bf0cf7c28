// Everything a host and a user can do to one plug-in instance at the same time: the audio thread
// renders without pause while host threads automate parameters, save and restore the state and
// switch programs, and the message thread works the preset store and opens and closes the editor.
// Built with ThreadSanitizer, which reports any data race or lock-order inversion; a watchdog
// fails the run when any thread stops making progress.
#include "core/PluginProcessor.h"
#include "update/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** How long the threads run together; THORNWADE_STRESS_SECONDS overrides it for longer local runs. */
std::chrono::seconds runLength()
{
    const auto requested = juce::SystemStats::getEnvironmentVariable ("THORNWADE_STRESS_SECONDS", "25").getIntValue();
    return std::chrono::seconds (juce::jlimit (1, 3600, requested));
}

/** A thread that has made no progress for this long is stuck: the sanitizer slows work down
    several times, but no single operation here takes more than a few seconds even then. */
constexpr auto stallLimit = std::chrono::seconds (45);

/** One participant's progress, read by the watchdog. */
struct Progress
{
    const char* name = "";
    std::atomic<long> steps { 0 };
    std::atomic<const char*> doing { "starting" };

    void at (const char* what) noexcept
    {
        doing.store (what, std::memory_order_relaxed);
        steps.fetch_add (1, std::memory_order_relaxed);
    }
};

/** Fails the whole program when any participant stops moving or the run overstays its time. A
    deadlocked run never returns to the test, so the verdict has to come from outside it. */
class Watchdog
{
public:
    Watchdog (std::vector<Progress*> watchedParticipants, std::chrono::seconds hardLimit)
        : participants (std::move (watchedParticipants)), deadline (Clock::now() + hardLimit)
    {
        thread = std::thread ([this] { watch(); });
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            finished = true;
        }
        wake.notify_all();
        thread.join();
    }

private:
    void watch()
    {
        std::vector<long> lastSteps (participants.size(), -1);
        std::vector<Clock::time_point> lastMove (participants.size(), Clock::now());
        std::unique_lock<std::mutex> lock (mutex);

        while (! wake.wait_for (lock, std::chrono::milliseconds (500), [this] { return finished; }))
        {
            const auto now = Clock::now();
            auto stuck = now > deadline;

            for (size_t i = 0; i < participants.size(); ++i)
            {
                const auto steps = participants[i]->steps.load();

                if (steps != lastSteps[i])
                {
                    lastSteps[i] = steps;
                    lastMove[i] = now;
                }
                else if (now - lastMove[i] > stallLimit)
                {
                    stuck = true;
                }
            }

            if (! stuck)
                continue;

            std::fprintf (stderr, "\nWatchdog: the run is stuck (deadlock or endless loop). Last step of each thread:\n");

            for (size_t i = 0; i < participants.size(); ++i)
                std::fprintf (stderr, "  %-16s %s, %.1f s ago\n", participants[i]->name, participants[i]->doing.load(),
                              std::chrono::duration<double> (now - lastMove[i]).count());

            std::fflush (stderr);
            std::_Exit (3);
        }
    }

    std::vector<Progress*> participants;
    const Clock::time_point deadline;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread thread;
};

/** A host that answers the plug-in's notifications the way a DAW does: it counts parameter
    changes and gestures, and asks for the current program when the program list changed. */
class StressHost : public juce::AudioProcessorListener
{
public:
    explicit StressHost (juce::AudioProcessor& p) : processor (p) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { parameterChanges.fetch_add (1); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { gestures.fetch_add (1); }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.programChanged)
            return;

        programQueries.fetch_add (1);
        processor.getProgramName (processor.getCurrentProgram());
    }

    juce::AudioProcessor& processor;
    std::atomic<long> parameterChanges { 0 }, gestures { 0 }, programQueries { 0 };
};

/** Tempo and position as a playing host reports them, read by the audio thread only. */
class RunningPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm (bpm);
        position.setPpqPosition (ppq);
        position.setIsPlaying (true);
        return position;
    }

    void advance (int samples, double sampleRate) { ppq += samples / sampleRate * bpm / 60.0; }

    double bpm = 128.0;
    double ppq = 0.0;
};

class ThreadStress : public ::testing::Test
{
protected:
    /** The update check finds a fresh answer cached today and never goes to the network. */
    static void cacheTodaysUpdateAnswer()
    {
        const auto cache = thornwade::update::defaultCacheFile();
        ASSERT_TRUE (cache.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (cache.replaceWithText (juce::String (juce::Time::currentTimeMillis()) + "\nThornwade Modulation 1.2.0\n"));
    }

    void SetUp() override { cacheTodaysUpdateAnswer(); }

    std::atomic<bool> stopping { false };
};

//==============================================================================
// The host's threads

void runAudio (ThornwadeEffectsAudioProcessor& processor, RunningPlayHead& playHead, Progress& progress,
               const std::atomic<bool>& stopping, std::atomic<long>& nonFiniteOutputs)
{
    juce::Random random (11);
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    auto rate = rates[1];
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    double phase = 0;

    for (long block = 0; ! stopping.load(); ++block)
    {
        // Now and then the host changes the sample rate, between blocks on the audio thread.
        if (block % 400 == 399)
        {
            progress.at ("prepareToPlay");
            rate = rates[random.nextInt (3)];
            processor.prepareToPlay (rate, buffer.getNumSamples());
        }

        progress.at ("processBlock");
        const auto length = 1 + random.nextInt (buffer.getNumSamples());
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, length);

        for (int i = 0; i < length; ++i)
        {
            phase += 2.0 * juce::MathConstants<double>::pi * 330.0 / rate;
            const auto sample = 0.5f * (float) std::sin (phase) + 0.1f * (random.nextFloat() - 0.5f);
            view.setSample (0, i, sample);
            view.setSample (1, i, -sample);
        }

        processor.processBlock (view, midi);
        playHead.advance (length, rate);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                if (! std::isfinite (view.getSample (ch, i)))
                    nonFiniteOutputs.fetch_add (1);

        std::this_thread::yield();
    }

    progress.at ("finished");
}

/** Host automation: a gesture of several moves on a random parameter, bypass and mode included. */
void runAutomation (ThornwadeEffectsAudioProcessor& processor, int seed, Progress& progress, const std::atomic<bool>& stopping)
{
    juce::Random random (seed);
    const auto& parameters = processor.getParameters();

    while (! stopping.load())
    {
        auto* parameter = parameters[random.nextInt (parameters.size())];
        progress.at ("automation gesture");
        parameter->beginChangeGesture();

        for (int move = random.nextInt (6); move >= 0; --move)
            parameter->setValueNotifyingHost (random.nextFloat());

        parameter->endChangeGesture();
        std::this_thread::sleep_for (std::chrono::microseconds (200 + random.nextInt (800)));
    }

    progress.at ("finished");
}

/** The host saves and restores the project, now and then from a damaged copy. */
void runState (ThornwadeEffectsAudioProcessor& processor, Progress& progress, const std::atomic<bool>& stopping)
{
    juce::Random random (23);
    std::vector<juce::MemoryBlock> saved;

    while (! stopping.load())
    {
        progress.at ("getStateInformation");
        juce::MemoryBlock block;
        processor.getStateInformation (block);

        if (saved.size() < 8)
            saved.push_back (block);
        else
            saved[(size_t) random.nextInt ((int) saved.size())] = block;

        auto restored = saved[(size_t) random.nextInt ((int) saved.size())];

        if (random.nextInt (6) == 0)
            for (int i = 0; i < 16; ++i)
                restored[(size_t) random.nextInt ((int) restored.getSize())] = (char) random.nextInt (256);

        if (random.nextInt (6) == 0)
            restored.setSize ((size_t) random.nextInt ((int) restored.getSize()));

        progress.at ("setStateInformation");
        processor.setStateInformation (restored.getData(), (int) restored.getSize());
        std::this_thread::sleep_for (std::chrono::milliseconds (1 + random.nextInt (4)));
    }

    progress.at ("finished");
}

/** The host's program menu: it reads the list and the current program and picks programs. */
void runPrograms (ThornwadeEffectsAudioProcessor& processor, Progress& progress, const std::atomic<bool>& stopping)
{
    juce::Random random (31);

    while (! stopping.load())
    {
        progress.at ("program list");
        const auto count = processor.getNumPrograms();

        for (int i = -1; i <= count; ++i)
            processor.getProgramName (i);

        progress.at ("getCurrentProgram");
        processor.getCurrentProgram();

        progress.at ("setCurrentProgram");
        processor.setCurrentProgram (random.nextInt (count));
        processor.changeProgramName (0, "Renamed");
        std::this_thread::sleep_for (std::chrono::milliseconds (1 + random.nextInt (6)));
    }

    progress.at ("finished");
}

//==============================================================================
// The message thread

/** What the user does on the message thread, one short burst of operations per timer tick, while
    the message loop also delivers the plug-in's own timers, asynchronous updates and painting. */
class UserAtTheFaceplate : public juce::Timer
{
public:
    UserAtTheFaceplate (ThornwadeEffectsAudioProcessor& p, Progress& progressToUse, bool withWindow)
        : processor (p), store (p.getPresetStore()), progress (progressToUse), showWindow (withWindow)
    {
    }

    ~UserAtTheFaceplate() override { stopTimer(); }

    std::function<void()> onTimeUp;
    Clock::time_point endOfRun;

    std::atomic<long> presetLoads { 0 }, presetSaves { 0 }, presetSteps { 0 }, editorsOpened { 0 };

    void closeEditor()
    {
        if (editor == nullptr)
            return;

        progress.at ("closing the editor");
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

private:
    void timerCallback() override
    {
        if (Clock::now() >= endOfRun)
        {
            stopTimer();
            closeEditor();

            if (onTimeUp != nullptr)
                onTimeUp();

            return;
        }

        if (Clock::now() >= nextEditorChange)
            toggleEditor();

        const auto burstEnd = Clock::now() + std::chrono::milliseconds (4);

        do
            act();
        while (Clock::now() < burstEnd);
    }

    void act()
    {
        switch (random.nextInt (9))
        {
            case 0:
            case 1:
            {
                progress.at ("savePreset");
                const auto error = store.savePreset ("Stress " + juce::String::charToString ((juce::juce_wchar) ('A' + random.nextInt (4))));
                if (error.isEmpty())
                    presetSaves.fetch_add (1);
                else
                    ADD_FAILURE() << error;
                break;
            }
            case 2:
            case 3:
            {
                progress.at ("loadPresetFile");
                for (const auto& entry : store.listPresets())
                    if (entry.factoryIndex < 0 && random.nextBool() && store.loadPresetFile (entry.file))
                        presetLoads.fetch_add (1);
                break;
            }
            case 4:
                progress.at ("stepPreset");
                store.stepPreset (random.nextBool() ? 1 : -1);
                presetSteps.fetch_add (1);
                break;
            case 5:
                progress.at ("loadFactoryPreset");
                store.loadFactoryPreset (random.nextInt (store.getNumFactoryPresets()));
                break;
            case 6:
            {
                progress.at ("deletePreset");
                const auto list = store.listPresets();
                const auto& entry = list[(size_t) random.nextInt ((int) list.size())];
                if (entry.factoryIndex < 0 && random.nextInt (4) == 0)
                    store.deletePreset (entry);
                break;
            }
            case 7:
            {
                progress.at ("lock list");
                const auto& parameters = processor.getParameters();
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[random.nextInt (parameters.size())]))
                    store.setLocked (ranged->paramID, random.nextBool());
                break;
            }
            default:
                progress.at ("preset bar reads");
                store.isModified();
                store.getCurrentName();
                store.currentUserPresetFile();
                store.getLockedIds();
                break;
        }
    }

    /** The editor stays open for a fraction of a second and closed for a little less. Every other
        one is shown in a window; painting is slow under the sanitizer, so the hidden ones leave
        time for the preset work. */
    void toggleEditor()
    {
        if (editor != nullptr)
        {
            closeEditor();
            nextEditorChange = Clock::now() + std::chrono::milliseconds (50 + random.nextInt (200));
            return;
        }

        progress.at ("opening the editor");
        editor.reset (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        if (const auto opened = editorsOpened.fetch_add (1); showWindow && opened % 2 == 0)
        {
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
        }

        nextEditorChange = Clock::now() + std::chrono::milliseconds (150 + random.nextInt (350));
    }

    ThornwadeEffectsAudioProcessor& processor;
    thornwade::presets::PresetStore& store;
    Progress& progress;
    const bool showWindow;
    juce::Random random { 47 };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Clock::time_point nextEditorChange;
};

TEST_F (ThreadStress, AudioHostThreadsPresetsAndEditorRunTogetherWithoutRaceOrDeadlock)
{
    // The window needs the private display of tests/run-with-display (the ctest entry); without
    // it the editor is still built and destroyed, just never shown.
    const auto withWindow = juce::SystemStats::getEnvironmentVariable ("THORNWADE_PRIVATE_DISPLAY", {}).isNotEmpty();
    if (! withWindow)
        std::printf ("No private display: the editor is opened without a window.\n");

    auto processor = std::make_unique<ThornwadeEffectsAudioProcessor>();
    StressHost host (*processor);
    processor->addListener (&host);
    RunningPlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (48000.0, 2048);

    Progress audio, automationA, automationB, stateCalls, programCalls, messageThread;
    audio.name = "audio";
    automationA.name = "automation 1";
    automationB.name = "automation 2";
    stateCalls.name = "state";
    programCalls.name = "programs";
    messageThread.name = "message thread";

    const auto length = runLength();
    std::atomic<long> nonFiniteOutputs { 0 };

    {
        const Watchdog watchdog ({ &audio, &automationA, &automationB, &stateCalls, &programCalls, &messageThread },
                                 length + std::chrono::seconds (120));

        UserAtTheFaceplate user (*processor, messageThread, withWindow);
        user.endOfRun = Clock::now() + length;
        user.onTimeUp = [] { juce::MessageManager::getInstance()->stopDispatchLoop(); };

        std::vector<std::thread> threads;
        threads.emplace_back ([&] { runAudio (*processor, playHead, audio, stopping, nonFiniteOutputs); });
        threads.emplace_back ([&] { runAutomation (*processor, 101, automationA, stopping); });
        threads.emplace_back ([&] { runAutomation (*processor, 202, automationB, stopping); });
        threads.emplace_back ([&] { runState (*processor, stateCalls, stopping); });
        threads.emplace_back ([&] { runPrograms (*processor, programCalls, stopping); });

        user.startTimer (1);
        juce::MessageManager::getInstance()->runDispatchLoop();

        stopping = true;
        messageThread.at ("joining the host threads");

        for (auto& thread : threads)
            thread.join();

        messageThread.at ("finished");

        std::printf ("Audio blocks %ld, automation gestures %ld + %ld, state round trips %ld, program calls %ld;\n"
                     "preset saves %ld, loads %ld, steps %ld, editors opened %ld;\n"
                     "host saw %ld parameter changes, %ld gestures, %ld program-list refreshes.\n",
                     audio.steps.load(), automationA.steps.load(), automationB.steps.load(), stateCalls.steps.load() / 2,
                     programCalls.steps.load() / 3, user.presetSaves.load(), user.presetLoads.load(), user.presetSteps.load(),
                     user.editorsOpened.load(), host.parameterChanges.load(), host.gestures.load(), host.programQueries.load());

        // Every kind of work happened at the same time as the others, more than a few times.
        EXPECT_GT (audio.steps.load(), 100);
        EXPECT_GT (automationA.steps.load() + automationB.steps.load(), 100);
        EXPECT_GT (stateCalls.steps.load(), 20);
        EXPECT_GT (programCalls.steps.load(), 20);
        EXPECT_GT (user.presetSaves.load(), 5);
        EXPECT_GT (user.presetLoads.load(), 5);
        EXPECT_GT (user.presetSteps.load(), 5);
        EXPECT_GT (user.editorsOpened.load(), 2);
        EXPECT_GT (host.programQueries.load(), 5);
    }

    EXPECT_EQ (nonFiniteOutputs.load(), 0);

    processor->removeListener (&host);
    processor.reset();
}
} // namespace
