/*
 * Feeds the modules and the whole chain tones, noise, square bursts and silence while their
 * settings are redrawn before every block, and requires finite output below a fixed peak.
 * expectStable asks a factory for a fresh processor per sample rate and channel count, so no
 * filter or delay state carries over between combinations. moduleFactory pairs a module with its
 * randomise function; the tremolo and the chain need extra calls and build their processors in
 * place. The last test instead processes before prepare and expects unchanged samples.
 */
#include "dsp/ModulationChain.h"
#include "dsp/TremoloModule.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using dsptest::Audio;

namespace
{
/** Random settings for every call, the way automation can move them. */
struct Randomiser
{
    // The fixed seed makes a failure repeat on the next run. expectStable creates a new Randomiser
    // per combination, so each one starts from the same point of the sequence.
    std::mt19937 engine { 20240611u };

    double uniform (double low, double high) { return std::uniform_real_distribution<double> (low, high) (engine); }
    int choice (int low, int high) { return std::uniform_int_distribution<int> (low, high) (engine); }
    bool chance (double probability) { return uniform (0.0, 1.0) < probability; }
};

/** Test material: tones, noise, full-scale bursts and silence, changing every quarter second. */
Audio material (int numChannels, int numSamples, double sampleRate)
{
    Audio audio (numChannels, numSamples);
    uint32_t noise = 99991u;
    for (int i = 0; i < numSamples; ++i)
    {
        // Truncation turns time into a quarter-second index: at 48000 Hz sample 11999 is in
        // section 0 and 12000 in section 1. The remainder restarts the cycle in material longer
        // than a second.
        const auto section = (int) (4.0 * i / sampleRate) % 4;
        const auto t = i / sampleRate;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            double x = 0;
            switch (section)
            {
                case 0: x = 0.7 * std::sin (2.0 * dsptest::pi * (110.0 + 200.0 * ch) * t); break;
                case 1: x = dspmath::nextRandom (noise); break;
                case 2: x = (i / 64) % 2 == 0 ? 1.0 : -1.0; break;
                default: break;
            }
            audio[ch][(size_t) i] = static_cast<float> (x);
        }
    }
    return audio;
}

using Processor = std::function<void (float* const*, int, int, Randomiser&)>;
using Factory = std::function<Processor (double sampleRate)>;

// The finite check comes before the peak check because a comparison with NaN says nothing about
// the level. Its failure ends this function, so the remaining rates and channel counts are
// skipped.
void expectStable (const Factory& factory, double bound)
{
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto numChannels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, " << numChannels << " channel(s)");
            Randomiser random;
            auto process = factory (sampleRate);
            auto audio = material (numChannels, (int) sampleRate, sampleRate);
            audio.processInBlocks ([&] (float* const* channels, int count, int numSamples) { process (channels, count, numSamples, random); });

            ASSERT_TRUE (dsptest::allFinite (audio));
            for (int ch = 0; ch < numChannels; ++ch)
                EXPECT_LT (dsptest::peak (audio[ch], 0, audio.numSamples()), bound);
        }
    }
}

// Depth and feedback are drawn past their ends, -0.1..1.1 and -1.1..1.1, so the run also covers
// values outside 0..1 and -1..1. One call in twenty on average also aims the oscillators at a new
// beat phase.
void randomiseDelay (ModulatedDelay& delay, int kind, Randomiser& r)
{
    delay.configure (kind, r.uniform (0.0, 25.0), r.uniform (-0.1, 1.1), r.uniform (0.0, 1.0), r.uniform (-1.1, 1.1), r.uniform (0.0, 1.0),
                     r.uniform (0.0, 1.0), r.choice (1, 4));
    if (r.chance (0.05))
        delay.syncToBeat (r.uniform (0.0, 1.0));
}

void randomiseVibe (VibeModule& vibe, Randomiser& r)
{
    vibe.setParameters (r.uniform (0.0, 25.0), r.uniform (0.0, 1.0), r.uniform (0.0, 1.0), r.uniform (0.0, 1.0));
    if (r.chance (0.05))
        vibe.lfo.nudgeToPhase (r.uniform (0.0, 1.0));
}

// Speed and crossover reach beyond the 0..12 Hz and 100..4000 Hz that the reference class names;
// about one call in sixteen asks for a negative speed.
void randomiseRotary (RotaryModule& rotary, Randomiser& r)
{
    rotary.setParameters (r.uniform (-1.0, 15.0), r.uniform (50.0, 5000.0), r.uniform (0.0, 1.0), r.uniform (-1.0, 1.0), r.uniform (0.0, 1.0));
}

void randomiseFilter (FilterModule& filter, Randomiser& r)
{
    filter.setParameters (r.uniform (0.0, 25.0), r.uniform (20.0, 5000.0), r.uniform (0.0, 1.0), r.uniform (0.0, 1.0), r.choice (0, 2),
                          r.choice (0, 3), r.uniform (0.0, 1.0));
    if (r.chance (0.05))
        filter.lfo.nudgeToPhase (r.uniform (0.0, 1.0));
}

// std::function needs a copyable target, so the module is held by shared_ptr: copies of the
// processor then act on one module instead of splitting its state. prepare runs once, when the
// processor is made.
template <typename Module, typename Randomise>
Factory moduleFactory (Randomise randomise)
{
    return [randomise] (double sampleRate) -> Processor {
        auto module = std::make_shared<Module>();
        module->prepare (sampleRate);
        return [module, randomise] (float* const* channels, int numChannels, int numSamples, Randomiser& r) {
            randomise (*module, r);
            module->process (channels, numChannels, numSamples);
        };
    };
}
} // namespace

TEST (Stability, VibeStaysFinite)
{
    expectStable (moduleFactory<VibeModule> (randomiseVibe), 4.0);
}

TEST (Stability, ModulatedDelaysStayFinite)
{
    for (const auto kind : { 0, 1, 2 })
    {
        SCOPED_TRACE (kind);
        expectStable (moduleFactory<ModulatedDelay> ([kind] (ModulatedDelay& delay, Randomiser& r) { randomiseDelay (delay, kind, r); }), 8.0);
    }
}

TEST (Stability, RotaryStaysFinite)
{
    expectStable (moduleFactory<RotaryModule> (randomiseRotary), 8.0);
}

TEST (Stability, FilterStaysFinite)
{
    expectStable (moduleFactory<FilterModule> (randomiseFilter), 12.5);
}

TEST (Stability, TremoloStaysFinite)
{
    // process takes a pair of gains here, which the call in moduleFactory can't pass, so the
    // processor is written out.
    expectStable (
        [] (double sampleRate) -> Processor {
            auto tremolo = std::make_shared<TremoloModule>();
            tremolo->prepare (sampleRate);
            return [tremolo] (float* const* channels, int numChannels, int numSamples, Randomiser& r) {
                // Balance, drive and crossover reach outside the ranges the module clamps to:
                // -1..1, 0..1 and 200..2000 Hz.
                const TremoloModule::Settings settings { r.uniform (0.0, 50.0),
                                                         (float) r.uniform (0.0, 1.0),
                                                         (float) r.uniform (-1.2, 1.2),
                                                         (float) r.uniform (-0.2, 1.2),
                                                         (float) r.uniform (0.0, 1.0),
                                                         (float) r.uniform (0.0, 1.0),
                                                         r.uniform (100.0, 3000.0) };
                tremolo->setParameters (settings, r.chance (0.02));
                if (r.chance (0.05))
                    tremolo->syncPhase (r.uniform (0.0, 1.0));
                // About one block in six starts from a negative gain. Half of the blocks hold
                // their gain and the rest ramp; the start is drawn anew each time, so the gain
                // also jumps between blocks.
                const auto gainStart = (float) r.uniform (-0.2, 1.0);
                tremolo->process (channels, numChannels, numSamples, gainStart, r.chance (0.5) ? gainStart : (float) r.uniform (0.0, 1.0));
            };
        },
        4.0);
}

TEST (Stability, ChainStaysFinite)
{
    expectStable (
        [] (double sampleRate) -> Processor {
            auto chain = std::make_shared<ModulationChain>();
            chain->prepare (sampleRate);
            return [chain] (float* const* channels, int numChannels, int numSamples, Randomiser& r) {
                auto& c = *chain;
                const auto snap = r.chance (0.02);
                randomiseVibe (c.vibe, r);
                randomiseDelay (c.vibrato, ModulatedDelay::vibratoKind, r);
                randomiseDelay (c.chorus, ModulatedDelay::chorusKind, r);
                randomiseDelay (c.flanger, ModulatedDelay::flangerKind, r);
                randomiseRotary (c.rotary, r);
                randomiseFilter (c.filter, r);

                // Switch modes now and then so slots fade in and out.
                if (r.chance (0.03))
                {
                    // -1 matches no slot and fades all six out. Otherwise one slot is sent to 1
                    // and the others to 0, which cross-fades from the earlier choice.
                    const auto selected = r.choice (-1, ModulationChain::numSlots - 1);
                    for (int s = 0; s < ModulationChain::numSlots; ++s)
                        c.setSlotGainTarget (s, s == selected ? 1.0f : 0.0f, snap);
                }
                for (int s = 0; s < ModulationChain::numSlots; ++s)
                    c.setSlotMixTarget (s, r.uniform (0.0, 1.0), snap);
                c.setDriveTarget (r.uniform (0.0, 1.0), snap);
                c.setWidthTarget (r.uniform (0.0, 2.0), snap);
                c.setToneTiltTarget (r.uniform (-1.0, 1.0), snap);
                // The cuts can cross, for example a low cut at 2000 Hz with a high cut at 600 Hz,
                // and the high cut can exceed 22050 Hz, half the lowest sample rate.
                c.setCutoffs ((float) r.uniform (10.0, 3000.0), (float) r.uniform (500.0, 25000.0), snap);
                if (r.chance (0.01))
                    c.resetModules();
                c.process (channels, numChannels, numSamples);
            };
        },
        20.0);
}

TEST (Stability, ModulesWithDelayLinesLeaveTheAudioAloneUntilPrepared)
{
    const auto input = Audio::sine (2, 64, 440.0, 48000.0, 0.5);

    // prepare is what sizes the delay buffers, so without it process has to return before it
    // touches them or the samples.
    ModulatedDelay delay;
    delay.configure (ModulatedDelay::chorusKind, 1.0, 0.5, 0.4, 0.0, 0.5, 1.0, 4);
    auto delayed = input;
    delayed.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) { delay.process (channels, numChannels, numSamples); });
    EXPECT_EQ (delayed.channels, input.channels);

    RotaryModule rotary;
    auto rotated = input;
    rotated.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) { rotary.process (channels, numChannels, numSamples); });
    EXPECT_EQ (rotated.channels, input.channels);
}
