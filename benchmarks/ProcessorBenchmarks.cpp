// Cost of the plug-in's audio callback at 48 kHz stereo, per mode and in the situations that cost
// most or least: four chorus voices, a mode cross-fade, modulation off, bypass and silence after
// loud material; and as a session plays it: every factory preset, Drive, the tone gliding, every
// parameter or one lane automated, and a mode switch every 20 blocks. Each benchmark reports the
// time per stereo frame and the real-time factor (how many seconds of audio one second of one core
// processes).

#include "BenchmarkMaterial.h"
#include "SessionMoves.h"
#include "core/Parameters.h"
#include "core/PluginProcessor.h"
#include "dsp/InstructionSet.h"
#include "presets/FactoryPresets.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using thornwade::benchmarks::modeNames;
using thornwade::benchmarks::numChannels;
using thornwade::benchmarks::numModes;
using thornwade::benchmarks::sampleRate;
constexpr int materialSeconds = 2;

/** One prepared processor fed block after block from a loop of material. */
class Rig
{
public:
    explicit Rig (int blockSize)
        : block (numChannels, blockSize), material (thornwade::benchmarks::noisePlusTones (materialSeconds))
    {
    }

    void set (const char* identifier, float realValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (identifier);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    /** Lets the plug-in's message-thread work (the link between modOn and masterBypass) run. */
    void settleMessages() { processor.applyToggleLinkNow(); }

    void prepare() { processor.prepareToPlay (sampleRate, block.getNumSamples()); }

    /** Applies a factory preset through the host's program call, as a host's program list does. */
    void applyFactoryPreset (int index)
    {
        processor.setCurrentProgram (index);
        settleMessages();
    }

    /** Processes one block of material (or of silence) as the host would. */
    [[gnu::noinline]] void processBlock (bool silent = false)
    {
        const auto length = block.getNumSamples();
        if (position + length > material.getNumSamples())
            position = 0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (silent)
                block.clear (ch, 0, length);
            else
                block.copyFrom (ch, 0, material, ch, position, length);
        }

        position += length;
        sessionMoves.beforeBlock();
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getWritePointer (0)[length - 1]);
    }

    /** Runs for `seconds` of material outside the measurement: two seconds let every ramp,
        smoother and oscillator glide after preparation come to rest, as they are while playing.
        Kept out of line so that an instruction profile can tell it from the measured blocks. */
    [[gnu::noinline]] void warmUp (double seconds, bool silent = false)
    {
        for (int done = 0; done < seconds * sampleRate; done += block.getNumSamples())
            processBlock (silent);
    }

    int blockSize() const { return block.getNumSamples(); }

    /** What the session moves before each block, from the warm-up on. */
    thornwade::benchmarks::OurMoves& moves() { return sessionMoves; }

private:
    ThornwadeEffectsAudioProcessor processor;
    thornwade::benchmarks::OurMoves sessionMoves { processor };
    juce::AudioBuffer<float> block;
    juce::AudioBuffer<float> material;
    juce::MidiBuffer midi;
    int position = 0;
};

void reportFrames (benchmark::State& state, double framesPerIteration)
{
    const auto frames = framesPerIteration * (double) state.iterations();
    // An inverted rate counter is the CPU time per frame (printed as "123.4ns"); the real-time
    // factor is the seconds of audio processed per second of CPU time (printed as "150/s").
    state.counters["time/frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

// Kept out of line, as the measured part of each benchmark, so that an instruction profile can
// count it alone.
[[gnu::noinline]] void runSteady (benchmark::State& state, Rig& rig, bool silent = false)
{
    for (auto _ : state)
        rig.processBlock (silent);

    reportFrames (state, rig.blockSize());
}

void modeAtDefault (benchmark::State& state, int mode)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::modMode, (float) mode);
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

void chorusWithVoices (benchmark::State& state, int voices)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::modMode, 2.0f);
    rig.set (thornwade::params::id::chorusVoices, (float) (voices - 1));
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

/** Each iteration switches between `mode` and `other` and processes the 30 ms the cross-fade
    lasts (rounded up to whole blocks): both slots run, and the new one starts from cleared state. */
/** The measured part of a cross-fade benchmark, out of line like `runSteady`. */
[[gnu::noinline]] void runFades (benchmark::State& state, Rig& rig, int mode, int other)
{
    const auto fadeSamples = (int) std::floor (0.03 * sampleRate);
    const auto blocksPerFade = (fadeSamples + rig.blockSize() - 1) / rig.blockSize();
    auto towardOther = true;

    for (auto _ : state)
    {
        rig.set (thornwade::params::id::modMode, (float) (towardOther ? other : mode));
        towardOther = ! towardOther;

        for (int b = 0; b < blocksPerFade; ++b)
            rig.processBlock();
    }

    reportFrames (state, blocksPerFade * rig.blockSize());
}

void crossFade (benchmark::State& state, int mode, int other, int chorusVoices)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::chorusVoices, (float) (chorusVoices - 1));
    rig.set (thornwade::params::id::modMode, (float) mode);
    rig.prepare();
    rig.warmUp (2.0);

    runFades (state, rig, mode, other);
}

void modulationOff (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::modOn, 0.0f);
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

/** Host bypass on; the plug-in switches modOn off in turn, as it does in a host. */
void bypassed (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::masterBypass, 1.0f);
    rig.settleMessages();
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

/** Silence right after a second of loud material: the decaying tails of every filter and line. */
void silenceAfterLoudMaterial (benchmark::State& state, int mode)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::modMode, (float) mode);
    rig.set (thornwade::params::id::outputGain, 12.0f);
    rig.prepare();
    rig.warmUp (2.0);
    rig.warmUp (0.05, true);
    runSteady (state, rig, true);
}

/** A factory preset applied as the host's program list applies it, then played steady. */
void factoryPreset (benchmark::State& state, int index)
{
    Rig rig ((int) state.range (0));
    rig.applyFactoryPreset (index);
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

void driven (benchmark::State& state, int mode)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::modMode, (float) mode);
    rig.set (thornwade::params::id::modDrive, thornwade::benchmarks::drivePercent);
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

/** Sets what a session moves in a mode. */
using SessionMove = void (*) (thornwade::benchmarks::OurMoves&, int mode);

/** A mode at its defaults while the session moves what `move` sets moving, from the warm-up on. */
void automated (benchmark::State& state, int mode, SessionMove move)
{
    Rig rig ((int) state.range (0));
    rig.set (thornwade::params::id::modMode, (float) mode);
    move (rig.moves(), mode);
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

/** Every mode in turn, a switch every 20 blocks: a cross-fade in part of the blocks, each new
    mode starting from cleared state. */
void modeSwitches (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    rig.moves().switchModes ({ 0, 1, 2, 3, 4, 5, 6 }, thornwade::benchmarks::blocksPerModeSwitch);
    rig.prepare();
    rig.warmUp (2.0);
    runSteady (state, rig);
}

/** The floor the quiet paths are measured against: one block copied from the material, as a host
    hands it over, with nothing done to it. */
void plainCopy (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto material = thornwade::benchmarks::noisePlusTones (materialSeconds);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > material.getNumSamples())
            position = 0;

        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, material, ch, position, blockSize);

        position += blockSize;
        benchmark::DoNotOptimize (block.getWritePointer (0)[blockSize - 1]);
        benchmark::ClobberMemory();
    }

    reportFrames (state, blockSize);
}

void registerAll()
{
    const auto blockSizes = [] (benchmark::internal::Benchmark* b) { b->Arg (256)->Arg (512); };

    for (int mode = 0; mode < numModes; ++mode)
        benchmark::RegisterBenchmark ((std::string ("Mode/") + modeNames[mode]).c_str(), modeAtDefault, mode)->Apply (blockSizes);

    for (int voices = 2; voices <= 4; ++voices)
        benchmark::RegisterBenchmark (("Mode/Chorus" + std::to_string (voices) + "Voices").c_str(), chorusWithVoices, voices)
            ->Apply (blockSizes);

    // Every mode fading to and from the next one, and the costliest pair: four chorus voices and the Vibe.
    for (int mode = 0; mode < numModes; ++mode)
    {
        const auto next = (mode + 1) % numModes;
        const auto name = std::string ("CrossFade/") + modeNames[mode] + "-" + modeNames[next];
        benchmark::RegisterBenchmark (name.c_str(), crossFade, mode, next, 1)->Apply (blockSizes);
    }
    benchmark::RegisterBenchmark ("CrossFade/Chorus4Voices-Vibe", crossFade, 2, 0, 4)->Apply (blockSizes);

    // A session rather than a mode at rest, in the host's usual block size.
    const auto sessionBlockSize = [] (benchmark::internal::Benchmark* b) { b->Arg (256); };
    const auto factoryPresets = thornwade::presets::createFactoryPresets();
    for (size_t index = 0; index < factoryPresets.size(); ++index)
        benchmark::RegisterBenchmark (("Preset/" + factoryPresets[index].name).toRawUTF8(), factoryPreset, (int) index)
            ->Apply (sessionBlockSize);

    for (int mode = 0; mode < numModes; ++mode)
        benchmark::RegisterBenchmark ((std::string ("Drive/") + modeNames[mode]).c_str(), driven, mode)->Apply (sessionBlockSize);

    const std::pair<const char*, SessionMove> sessions[] {
        { "ToneGlide/", [] (thornwade::benchmarks::OurMoves& moves, int) { moves.toneGlide(); } },
        { "Automation/AllParameters/", [] (thornwade::benchmarks::OurMoves& moves, int) { moves.everyParameter(); } },
        { "Automation/OneLane/", [] (thornwade::benchmarks::OurMoves& moves, int mode) { moves.oneLane (mode); } },
    };
    for (const auto& [prefix, move] : sessions)
        for (int mode = 0; mode < numModes; ++mode)
            benchmark::RegisterBenchmark ((prefix + std::string (modeNames[mode])).c_str(), automated, mode, move)
                ->Apply (sessionBlockSize);

    const auto modeSwitchName = "ModeSwitch/Every" + std::to_string (thornwade::benchmarks::blocksPerModeSwitch) + "Blocks";
    benchmark::RegisterBenchmark (modeSwitchName.c_str(), modeSwitches)->Apply (sessionBlockSize);

    benchmark::RegisterBenchmark ("PlainCopy", plainCopy)->Apply (blockSizes);
    benchmark::RegisterBenchmark ("ModulationOff", modulationOff)->Apply (blockSizes);
    benchmark::RegisterBenchmark ("Bypassed", bypassed)->Apply (blockSizes);

    for (int mode = 0; mode < numModes; ++mode)
        benchmark::RegisterBenchmark ((std::string ("SilenceAfterLoud/") + modeNames[mode]).c_str(), silenceAfterLoudMaterial, mode)
            ->Apply (blockSizes);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    registerAll();
    // THORNWADE_INSTRUCTION_SET=baseline measures the baseline build on a machine that has AVX2/FMA.
    benchmark::AddCustomContext ("block loops", instructionset::chosenName());
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
