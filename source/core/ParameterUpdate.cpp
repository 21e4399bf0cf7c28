/*
 * Turns the parameter values and the host's tempo into targets for the effect chain, the tremolo
 * and the output ramps. An update first compares a snapshot of the settings with the last one; if
 * nothing changed and no snap is asked for, only the beat lock runs, otherwise the whole set of
 * targets is computed again. The processor keeps the snapshot and its tempo from call to call, so
 * the settings and the tempo must pass through settingsChanged before the targets are set.
 */
#include "core/PluginProcessor.h"

#include "core/NoteTable.h"

#include <cmath>
#include <cstring>

namespace
{
/** Chain slot of each mode; the tremolo runs after the chain and has none. */
constexpr int slotOfMode[] { 0, 1, 2, 3, -1, 4, 5 };
// Must stay the position of the -1 entry in slotOfMode and of Tremolo in the mode choices.
constexpr int tremoloMode = 4;

// Clamps after rounding, so the result can index a table of highest + 1 entries: 6.6 with a
// highest of 6 rounds to 7 and comes back as 6.
inline int nearestIndex (float value, int highest) noexcept
{
    return juce::jlimit (0, highest, (int) std::lround (value));
}
} // namespace

bool ThornwadeEffectsAudioProcessor::settingsChanged (double bpm) noexcept
{
    std::array<float, thornwade::params::numParameters> settings;
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i] = rawValues[i]->load (std::memory_order_relaxed);

    // Compared bit for bit, so that a NaN counts as unchanged once it has been applied.
    if (bpm == lastSettingsBpm && std::memcmp (settings.data(), lastSettings.data(), sizeof settings) == 0)
        return false;

    // Stored before any target is set, so a caller that gets true must carry out the update: the
    // same values give false next time.
    lastSettings = settings;
    lastSettingsBpm = bpm;
    return true;
}

void ThornwadeEffectsAudioProcessor::lockToBeat (const TransportInfo& transport)
{
    if (! (setting (ParameterIndex::modSync) >= 0.5f && transport.isPlaying))
        return;

    const auto note = nearestIndex (setting (ParameterIndex::modNote), (int) thornwade::noteTable.size() - 1);
    // At position 3.25 with 1/8D (0.75), beats is 4.333 and the phase 0.333. Subtracting the floor
    // keeps the phase from going negative before the song start, where -0.25 becomes 0.75.
    const auto beats = transport.ppqPosition / thornwade::noteTable[(size_t) note].quarterNotes;
    const auto beatPhase = beats - std::floor (beats);

    chain.vibe.lfo.nudgeToPhase (beatPhase);
    chain.vibrato.syncToBeat (beatPhase);
    chain.chorus.syncToBeat (beatPhase);
    chain.flanger.syncToBeat (beatPhase);
    tremolo.syncPhase (beatPhase);
    chain.filter.lfo.nudgeToPhase (beatPhase);
}

// With snap the ramps jump to their targets (see setRampTarget). settingsChanged stands first in
// the test below so that it refreshes the snapshot even when snap is set; the other way round, the
// next block could repeat the full update.
void ThornwadeEffectsAudioProcessor::updateDspFromParameters (const TransportInfo& transport, bool snap)
{
    // Every setter below only sets targets: while the settings and the tempo stay as they were,
    // the targets already hold, and only the beat lock needs this block's position.
    if (! settingsChanged (transport.bpm) && ! snap)
    {
        lockToBeat (transport);
        return;
    }

    const auto mode = nearestIndex (setting (ParameterIndex::modMode), 6);
    const auto note = nearestIndex (setting (ParameterIndex::modNote), (int) thornwade::noteTable.size() - 1);
    const auto sync = setting (ParameterIndex::modSync) >= 0.5f;
    const auto on = setting (ParameterIndex::modOn) >= 0.5f;
    const auto noteLength = thornwade::noteTable[(size_t) note].quarterNotes;

    // Quarter notes per second divided by the note's length give cycles per second: 120 bpm at 1/8
    // (0.5) is 120 / 30 = 4 Hz. The clamp keeps the rate above zero at a tempo of 0.
    const auto tempoRate = juce::jlimit (20.0, 999.0, transport.bpm) / (60.0 * noteLength);
    const auto rateOf = [&] (ParameterIndex rateParameter) { return sync ? tempoRate : (double) setting (rateParameter); };

    const auto width = (double) setting (ParameterIndex::modWidth) / 100.0;
    // Only the chain's own width target can go past 1.0: a setting of 150 gives the chain 1.5 and
    // the modules 1.0.
    const auto moduleWidth = std::min (width, 1.0);
    const auto drive = (double) setting (ParameterIndex::modDrive) / 100.0;

    chain.vibe.setParameters (rateOf (ParameterIndex::modRate), setting (ParameterIndex::modDepth) / 100.0,
                              setting (ParameterIndex::modLag) / 100.0, moduleWidth);

    chain.vibrato.configure (0, rateOf (ParameterIndex::vibratoRate), setting (ParameterIndex::vibratoDepth) / 100.0,
                             setting (ParameterIndex::vibratoLag) / 100.0, 0.0, setting (ParameterIndex::vibratoShape) / 100.0,
                             moduleWidth, 1);
    chain.chorus.configure (1, rateOf (ParameterIndex::chorusRate), setting (ParameterIndex::chorusDepth) / 100.0, 0.4, 0.0,
                            setting (ParameterIndex::chorusShape) / 100.0, moduleWidth,
                            nearestIndex (setting (ParameterIndex::chorusVoices), 3) + 1);
    chain.flanger.configure (2, rateOf (ParameterIndex::flangerRate), setting (ParameterIndex::flangerDepth) / 100.0,
                             setting (ParameterIndex::modManual) / 100.0, setting (ParameterIndex::modFeedback) / 100.0,
                             setting (ParameterIndex::flangerShape) / 100.0, moduleWidth, 1);

    chain.rotary.setParameters (rateOf (ParameterIndex::rotaryRate), setting (ParameterIndex::rotaryCrossover),
                                setting (ParameterIndex::rotaryRamp) / 10.0, setting (ParameterIndex::rotaryBalance) / 100.0,
                                moduleWidth);

    chain.filter.setParameters (rateOf (ParameterIndex::filterRate), setting (ParameterIndex::filterFreq),
                                setting (ParameterIndex::filterDepth) / 100.0, setting (ParameterIndex::filterResonance) / 10.0,
                                nearestIndex (setting (ParameterIndex::filterType), 2),
                                nearestIndex (setting (ParameterIndex::filterShape), 3),
                                setting (ParameterIndex::filterSense) / 10.0);

    // In slot order, with rotary at 4 and filter at 5 as in slotOfMode; the loop pairs value and
    // slot by position alone.
    const double mixes[] { setting (ParameterIndex::vibeBlend), setting (ParameterIndex::vibratoBlend),
                           setting (ParameterIndex::chorusMix), setting (ParameterIndex::flangerMix),
                           setting (ParameterIndex::rotaryMix), setting (ParameterIndex::filterMix) };

    for (int slot = 0; slot < 6; ++slot)
        chain.setSlotMixTarget (slot, mixes[slot] / 100.0, snap);

    chain.setWidthTarget (width, snap);
    chain.setToneTiltTarget ((setting (ParameterIndex::modTone) - 5.0) / 5.0, snap);
    chain.setCutoffs (setting (ParameterIndex::modLowCut), setting (ParameterIndex::modHighCut), snap);
    chain.setDriveTarget (drive, snap);

    TremoloModule::Settings tremoloSettings;
    tremoloSettings.rateHz = rateOf (ParameterIndex::modTremoloRate);
    tremoloSettings.mix = setting (ParameterIndex::tremoloMix) / 100.0f;
    tremoloSettings.balance = setting (ParameterIndex::tremoloBalance) / 100.0f;
    tremoloSettings.drive = (float) drive;
    tremoloSettings.shape = setting (ParameterIndex::tremoloShape) / 100.0f;
    tremoloSettings.stereo = (float) moduleWidth;
    tremoloSettings.crossoverHz = setting (ParameterIndex::tremoloCrossover);
    tremolo.setParameters (tremoloSettings, snap);

    lockToBeat (transport);

    // -1 equals no slot, so with the effect off or in tremolo mode the loop takes all six gains to
    // 0; mode 5 raises slot 4 alone.
    const auto activeSlot = on ? slotOfMode[mode] : -1;

    for (int slot = 0; slot < 6; ++slot)
        chain.setSlotGainTarget (slot, slot == activeSlot ? 1.0f : 0.0f, snap);

    setRampTarget (tremoloSlotGain, on && mode == tremoloMode ? 1.0f : 0.0f, snap);

    const auto gainDb = setting (ParameterIndex::outputGain);
    // -100 dB or less gives exact silence instead of the 0.00001 of the formula; -6 dB gives about
    // 0.5.
    setRampTarget (outputGainRamp, gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f, snap);
    setRampTarget (bypassMixRamp, setting (ParameterIndex::masterBypass) >= 0.5f ? 0.0f : 1.0f, snap);
}

void ThornwadeEffectsAudioProcessor::setRampTarget (LinearRamp& ramp, float target, bool snap)
{
    if (snap)
        ramp.setCurrentAndTargetValue (target);
    else
        ramp.setTargetValue (target);
}
