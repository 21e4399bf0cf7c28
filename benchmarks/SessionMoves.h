#pragma once

// What moves while a benchmark plays a session rather than a mode at rest: the same patterns for
// the processor benchmarks and the peer benchmark, block by block, so that both measure one
// session. Every pattern is a triangle over a control's normalised range (its position from 0 to
// 1 as a host's automation lane holds it), which keeps every value inside its range.

#include "core/Parameters.h"
#include "core/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace thornwade::benchmarks
{
/** A normalised position that sweeps from `low` to `high` and back every `periodBlocks` blocks,
    starting `phase` of a period in. */
struct Sweep
{
    double low = 0.0;
    double high = 1.0;
    int periodBlocks = 1;
    double phase = 0.0;

    double at (int64_t block) const
    {
        const auto cycles = phase + (double) block / periodBlocks;
        const auto within = cycles - std::floor (cycles);
        return low + (high - low) * (within < 0.5 ? 2.0 * within : 2.0 - 2.0 * within);
    }
};

/** Every moving control crosses its whole range and back in 200 blocks (1.07 s in blocks of 256):
    our continuous parameters have a hundred steps or more, so each takes a new value every block.
    Each starts at its own point, spread by its place in its table. */
inline Sweep everyControlSweep (size_t place, size_t count)
{
    return { 0.0, 1.0, 200, (double) place / (double) count };
}

/** One automation lane as a session has it: the middle half of the range, up in 2 s and down in
    2 s, moving every block. */
inline Sweep laneSweep() { return { 0.25, 0.75, 750, 0.0 }; }

/** The tone tilt from one end to the other and back in 200 blocks: a step of the control every block. */
inline Sweep toneSweep() { return { 0.0, 1.0, 200, 0.0 }; }

/** `modDrive` of the driven cases, in percent. */
constexpr float drivePercent = 50.0f;

/** The blocks between two mode switches of the mode-switching case. */
constexpr int blocksPerModeSwitch = 20;

constexpr int numModes = 7;
const char* const modeNames[numModes] { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" };

/** The control a session rides in each mode: its rate, and the Filter's frequency (at its default
    shape the Filter follows the playing level, not its rate). */
inline const char* laneParameter (int mode)
{
    namespace id = params::id;
    const char* const lanes[numModes] { id::modRate, id::vibratoRate, id::chorusRate, id::flangerRate, id::modTremoloRate, id::rotaryRate, id::filterFreq };
    return lanes[mode];
}

/** The moves of one session on our processor, made as a host's automation makes them: the
    normalised value set and the listeners told, before the block. */
class OurMoves
{
public:
    explicit OurMoves (ThornwadeEffectsAudioProcessor& p) : processor (p) {}

    /** Every continuous parameter of the table moves every block. The choices and switches
        (the mode, the voice count, the filter's type and shape, the note, sync, on and bypass)
        keep their places: they pick what runs, and a switch every block would be another session. */
    void everyParameter()
    {
        const auto& table = params::parameterTable();
        for (size_t place = 0; place < table.size(); ++place)
            if (table[place].kind == params::Kind::continuous)
                sweep (table[place].identifier, everyControlSweep (place, table.size()));
    }

    void oneLane (int mode) { sweep (laneParameter (mode), laneSweep()); }

    void toneGlide() { sweep (params::id::modTone, toneSweep()); }

    /** Steps through `modes` in turn, one step every `blocks` blocks, from the first. */
    void switchModes (std::vector<int> modes, int blocks)
    {
        modeSequence = std::move (modes);
        blocksPerSwitch = blocks;
        setModeIndex (0);
    }

    /** Sets what moves for the next block. */
    void beforeBlock()
    {
        for (const auto& [parameter, pattern] : lanes)
            parameter->setValueNotifyingHost ((float) pattern.at (block));

        if (blocksPerSwitch > 0 && block > 0 && block % blocksPerSwitch == 0)
            setModeIndex ((block / blocksPerSwitch) % (int64_t) modeSequence.size());

        ++block;
    }

private:
    void sweep (const char* identifier, Sweep pattern)
    {
        lanes.emplace_back (processor.getParameterTree().getParameter (identifier), pattern);
    }

    void setModeIndex (int64_t index)
    {
        auto* mode = processor.getParameterTree().getParameter (params::id::modMode);
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) modeSequence[(size_t) index]));
    }

    ThornwadeEffectsAudioProcessor& processor;
    std::vector<std::pair<juce::RangedAudioParameter*, Sweep>> lanes;
    std::vector<int> modeSequence;
    int blocksPerSwitch = 0;
    int64_t block = 0;
};
} // namespace thornwade::benchmarks
