/*
 * Carries the plugin's parameter values into the effect chain, the tremolo and the output ramps.
 * updateDspFromParameters first asks settingsChanged whether a value or the tempo has moved; if
 * not, and no snap is wanted, it runs the beat lock alone. Otherwise it scales the controls to the
 * units the modules take, sets the targets and then runs the same beat lock. The parameters are
 * read from atomics, while lastSettings and lastSettingsBpm keep the values of the last change.
 */
#include "core/PluginProcessor.h"

#include "core/NoteTable.h"

#include <cmath>
#include <cstring>

namespace
{
/** Chain slot of each mode; the tremolo runs after the chain and has none. */
constexpr int slotOfMode[] { 0, 1, 2, 3, -1, 4, 5 };
constexpr int tremoloMode = 4;

inline float read (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// Choices arrive as floats, so 4.9999 has to become 5 rather than 4. The clamp keeps the result
// usable as a table index: 9.3 with highest 8 gives 8.
inline int nearestIndex (float value, int highest) noexcept
{
    return juce::jlimit (0, highest, (int) std::lround (value));
}
} // namespace

// A true result also stores the values as the new reference, so the caller must apply them: a
// second call with the same values returns false.
bool ThornwadeEffectsAudioProcessor::settingsChanged (double bpm) noexcept
{
    std::array<float, RawValues::count> settings;
    for (size_t i = 0; i < RawValues::count; ++i)
        settings[i] = read (raw.all[i]);

    // Compared bit for bit, so that a NaN counts as unchanged once it has been applied.
    if (bpm == lastSettingsBpm && std::memcmp (settings.data(), lastSettings.data(), sizeof settings) == 0)
        return false;

    lastSettings = settings;
    lastSettingsBpm = bpm;
    return true;
}

// Called on both paths of the update, as the position moves even when no setting does. The rotary
// gets no phase here and follows the tempo by its rate alone.
void ThornwadeEffectsAudioProcessor::lockToBeat (const TransportInfo& transport)
{
    if (! (read (raw.modSync) >= 0.5f && transport.isPlaying))
        return;

    const auto note = nearestIndex (read (raw.modNote), (int) thornwade::noteTable.size() - 1);
    const auto beats = transport.ppqPosition / thornwade::noteTable[(size_t) note].quarterNotes;
    // Floor rather than truncation keeps the phase from 0 up to 1 at negative positions too: -0.25
    // quarter notes with a 1/4 note gives -0.25 + 1 = 0.75.
    const auto beatPhase = beats - std::floor (beats);

    chain.vibe.lfo.nudgeToPhase (beatPhase);
    chain.vibrato.syncToBeat (beatPhase);
    chain.chorus.syncToBeat (beatPhase);
    chain.flanger.syncToBeat (beatPhase);
    tremolo.syncPhase (beatPhase);
    chain.filter.lfo.nudgeToPhase (beatPhase);
}

// The test calls settingsChanged before it looks at snap, so that a snapped update refreshes the
// stored reference as well.
void ThornwadeEffectsAudioProcessor::updateDspFromParameters (const TransportInfo& transport, bool snap)
{
    // Every setter below only sets targets: while the settings and the tempo stay as they were,
    // the targets already hold, and only the beat lock needs this block's position.
    if (! settingsChanged (transport.bpm) && ! snap)
    {
        lockToBeat (transport);
        return;
    }

    const auto mode = nearestIndex (read (raw.modMode), 6);
    const auto note = nearestIndex (read (raw.modNote), (int) thornwade::noteTable.size() - 1);
    const auto sync = read (raw.modSync) >= 0.5f;
    const auto on = read (raw.modOn) >= 0.5f;
    const auto noteLength = thornwade::noteTable[(size_t) note].quarterNotes;

    // One cycle lasts one note: 120 bpm with 1/8 gives 120 / (60 * 0.5) = 4 Hz. The lower limit
    // keeps a tempo of 0 from giving a rate of 0.
    const auto tempoRate = juce::jlimit (20.0, 999.0, transport.bpm) / (60.0 * noteLength);
    const auto rateOf = [&] (const std::atomic<float>* rateParameter) { return sync ? tempoRate : (double) read (rateParameter); };

    const auto width = (double) read (raw.modWidth) / 100.0;
    // Width goes up to 200 %, but the modules get at most 1; only chain.setWidthTarget receives
    // the full value.
    const auto moduleWidth = std::min (width, 1.0);
    const auto drive = (double) read (raw.modDrive) / 100.0;

    chain.vibe.setParameters (rateOf (raw.modRate), read (raw.modDepth) / 100.0, read (raw.modLag) / 100.0, moduleWidth);

    chain.vibrato.configure (0, rateOf (raw.vibratoRate), read (raw.vibratoDepth) / 100.0, read (raw.vibratoLag) / 100.0, 0.0,
                             read (raw.vibratoShape) / 100.0, moduleWidth, 1);
    chain.chorus.configure (1, rateOf (raw.chorusRate), read (raw.chorusDepth) / 100.0, 0.4, 0.0, read (raw.chorusShape) / 100.0,
                            moduleWidth, nearestIndex (read (raw.chorusVoices), 3) + 1);
    chain.flanger.configure (2, rateOf (raw.flangerRate), read (raw.flangerDepth) / 100.0, read (raw.modManual) / 100.0,
                             read (raw.modFeedback) / 100.0, read (raw.flangerShape) / 100.0, moduleWidth, 1);

    chain.rotary.setParameters (rateOf (raw.rotaryRate), read (raw.rotaryCrossover), read (raw.rotaryRamp) / 10.0,
                                read (raw.rotaryBalance) / 100.0, moduleWidth);

    chain.filter.setParameters (rateOf (raw.filterRate), read (raw.filterFreq), read (raw.filterDepth) / 100.0,
                                read (raw.filterResonance) / 10.0, nearestIndex (read (raw.filterType), 2),
                                nearestIndex (read (raw.filterShape), 3), read (raw.filterSense) / 10.0);

    // In slot order, with no entry for the tremolo: mode 6 is slot 5 and so uses filterMix.
    const double mixes[] { read (raw.vibeBlend), read (raw.vibratoBlend), read (raw.chorusMix),
                           read (raw.flangerMix), read (raw.rotaryMix), read (raw.filterMix) };

    for (int slot = 0; slot < 6; ++slot)
        chain.setSlotMixTarget (slot, mixes[slot] / 100.0, snap);

    chain.setWidthTarget (width, snap);
    chain.setToneTiltTarget ((read (raw.modTone) - 5.0) / 5.0, snap);
    chain.setCutoffs (read (raw.modLowCut), read (raw.modHighCut), snap);
    chain.setDriveTarget (drive, snap);

    TremoloModule::Settings tremoloSettings;
    tremoloSettings.rateHz = rateOf (raw.modTremoloRate);
    tremoloSettings.mix = read (raw.tremoloMix) / 100.0f;
    tremoloSettings.balance = read (raw.tremoloBalance) / 100.0f;
    tremoloSettings.drive = (float) drive;
    tremoloSettings.shape = read (raw.tremoloShape) / 100.0f;
    tremoloSettings.stereo = (float) moduleWidth;
    tremoloSettings.crossoverHz = read (raw.tremoloCrossover);
    tremolo.setParameters (tremoloSettings, snap);

    lockToBeat (transport);

    // With the tremolo chosen or the modulation off this is -1, which matches no slot, so the loop
    // below sends all six gains to 0.
    const auto activeSlot = on ? slotOfMode[mode] : -1;

    for (int slot = 0; slot < 6; ++slot)
        chain.setSlotGainTarget (slot, slot == activeSlot ? 1.0f : 0.0f, snap);

    setRampTarget (tremoloSlotGain, on && mode == tremoloMode ? 1.0f : 0.0f, snap);

    const auto gainDb = read (raw.outputGain);
    // 6 dB gives a factor of about 2; -100 dB and below give an exact zero, which pow would not.
    setRampTarget (outputGainRamp, gainDb > -100.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f, snap);
    setRampTarget (bypassMixRamp, read (raw.masterBypass) >= 0.5f ? 0.0f : 1.0f, snap);
}

void ThornwadeEffectsAudioProcessor::setRampTarget (Ramp& ramp, float target, bool snap)
{
    if (snap)
        ramp.setCurrentAndTargetValue (target);
    else
        ramp.setTargetValue (target);
}
