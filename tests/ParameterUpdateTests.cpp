/*
 * Sets parameters and play-head values on a real processor, runs a block, and reads back the
 * targets that reached the oscillators, gains and filters. The fixture holds the processor and a
 * play head whose fields the tests rewrite between blocks; a test runs a block between such a
 * change and the reading that depends on it. modeRates returns the rates in mode order, so a mode
 * number is also an index into them. A separate soak test plays random settings on fresh
 * processors and checks that the output stays finite and bounded.
 */
#include "TestSupport.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace testing_support;
namespace ids = thornwade::params::id;

/** A play head with a fixed tempo and position. */
struct FixedPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0, ppq = 0.0;
    bool playing = false;

    // A position is returned on every call, with tempo and beat position both filled in. A test
    // that wants a bad transport therefore puts bad numbers in the fields instead of leaving them
    // out.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

struct ParameterUpdateTest : ::testing::Test
{
    ThornwadeEffectsAudioProcessor processor;
    FixedPlayHead playHead;

    void SetUp() override
    {
        // The processor keeps a pointer to the play head, so later writes to playHead's fields are
        // seen without setting it again.
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 512);
    }

    // A short block is enough for most tests because they compare targets, not smoothed values
    // that need time to arrive.
    void runBlock (int samples = 64)
    {
        auto buffer = makeSignal (2, samples, 48000.0);
        processBlock (processor, buffer);
    }

    /** The rate every mode's oscillator was given. */
    std::vector<double> modeRates()
    {
        // The order is the modMode numbering, 0 to 6, and tests rely on it. The tremolo reports
        // cycles per sample, so its value is multiplied by the 48000 Hz given in SetUp; changing
        // the rate there means changing it here too.
        const auto& chain = processor.getChain();
        return { chain.vibe.lfo.getRateTarget(),
                 chain.vibrato.getRate(),
                 chain.chorus.getRate(),
                 chain.flanger.getRate(),
                 processor.getTremolo().getPhaseIncrementTarget() * 48000.0,
                 chain.rotary.getHornSpeedTarget(),
                 chain.filter.lfo.getRateTarget() };
    }
};

TEST_F (ParameterUpdateTest, TempoSyncGivesEveryModeTheNoteRate)
{
    struct Case
    {
        double bpm;
        int note;
        double hertz;
    };

    // Note 5 is one beat, so 120 BPM gives 120 / 60 = 2 Hz, and note 8 lasts four beats, giving
    // 0.5 Hz. The last two rows pin the tempo limits: 10 BPM counts as 20, and 5000 BPM counts as
    // 999, which over four beats is 999 / 240 = 4.1625 Hz.
    const Case cases[] {
        { 120.0, 5, 2.0 },       { 120.0, 2, 4.0 },   { 120.0, 0, 8.0 },     { 120.0, 1, 6.0 }, { 120.0, 6, 4.0 / 3.0 },
        { 120.0, 8, 0.5 },       { 10.0, 5, 20.0 / 60.0 }, { 5000.0, 8, 999.0 / 240.0 },
    };

    setParameter (processor, ids::modSync, 1.0f);

    for (const auto& c : cases)
    {
        playHead.bpm = c.bpm;
        setParameter (processor, ids::modNote, (float) c.note);
        runBlock();

        const auto rates = modeRates();
        for (size_t mode = 0; mode < rates.size(); ++mode)
            EXPECT_NEAR (rates[mode], std::min (c.hertz, mode == 5 ? 12.0 : 1.0e9), 1e-6) << "mode " << mode << " at " << c.bpm << " BPM, note " << c.note;
    }
}

TEST_F (ParameterUpdateTest, FreeRatesFollowTheirOwnKnobs)
{
    setParameter (processor, ids::chorusRate, 3.0f);
    setParameter (processor, ids::modTremoloRate, 7.0f);
    runBlock();

    const auto rates = modeRates();
    EXPECT_NEAR (rates[2], 3.0, 1e-5);
    EXPECT_NEAR (rates[4], 7.0, 1e-5);
    // The vibrato's knob was not touched, so its 5 Hz shows that the other two knobs did not spill
    // over into it.
    EXPECT_NEAR (rates[1], 5.0, 1e-5);
}

TEST_F (ParameterUpdateTest, ModeRoutesToItsSlot)
{
    struct Case
    {
        int mode;
        bool on;
        int slot; // -1: no chain slot
        float tremoloGain;
    };

    // The tremolo, mode 4, has its own gain outside the chain, so modes 5 and 6 use slots 4 and 5.
    // With the effect off, the chain slots and the tremolo gain all aim at zero.
    const Case cases[] {
        { 0, true, 0, 0.0f }, { 1, true, 1, 0.0f }, { 2, true, 2, 0.0f },  { 3, true, 3, 0.0f },
        { 4, true, -1, 1.0f }, { 5, true, 4, 0.0f }, { 6, true, 5, 0.0f }, { 2, false, -1, 0.0f }, { 4, false, -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        setParameter (processor, ids::modMode, (float) c.mode);
        setParameter (processor, ids::modOn, c.on ? 1.0f : 0.0f);
        runBlock();

        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ (processor.getChain().slotGain[(size_t) slot].getTargetValue(), slot == c.slot ? 1.0f : 0.0f)
                << "mode " << c.mode << (c.on ? " on" : " off") << ", slot " << slot;

        EXPECT_EQ (processor.getTremoloSlotGainTarget(), c.tremoloGain) << "mode " << c.mode;
    }
}

TEST_F (ParameterUpdateTest, SharedControlsReachTheChain)
{
    struct Case
    {
        const char* identifier;
        float value;
    };

    setParameter (processor, ids::modWidth, 200.0f);
    setParameter (processor, ids::modTone, 0.0f);
    setParameter (processor, ids::modDrive, 40.0f);
    setParameter (processor, ids::chorusVoices, 3.0f);
    setParameter (processor, ids::outputGain, -12.0f);
    setParameter (processor, ids::modLowCut, 200.0f);
    runBlock();

    const auto& chain = processor.getChain();
    // Percentages arrive as fractions, so a width of 200 becomes 2.0 and a drive of 40 becomes
    // 0.4. The output gain arrives as a linear factor: -12 dB is 10^(-12 / 20), about 0.251.
    EXPECT_DOUBLE_EQ (chain.stereoWidth.target, 2.0);
    EXPECT_DOUBLE_EQ (chain.vibrato.getWidth().target, 1.0);
    EXPECT_DOUBLE_EQ (chain.toneTilt.target, -1.0);
    EXPECT_NEAR (chain.driveAmount.target, 0.4, 1e-6);
    EXPECT_NEAR (chain.chorus.getVoiceGain (3).target, 0.5, 1e-9);
    EXPECT_NEAR (processor.getOutputGainTarget(), std::pow (10.0f, -0.6f), 1e-6f);
    EXPECT_NEAR (chain.cutFilters[4].lowTarget, 200.0f, 1e-3f);

    // The other end of the tone range: 0 gave -1 above, and 10 gives +1. An output gain of 0 dB
    // must be exactly 1, hence the comparison without a tolerance.
    setParameter (processor, ids::modTone, 10.0f);
    setParameter (processor, ids::outputGain, 0.0f);
    runBlock();
    EXPECT_DOUBLE_EQ (chain.toneTilt.target, 1.0);
    EXPECT_EQ (processor.getOutputGainTarget(), 1.0f);
}

TEST_F (ParameterUpdateTest, PrepareStartsEverySmootherAtItsTarget)
{
    // A separate processor is needed because the fixture's own was already prepared in SetUp. The
    // settings here come before the first prepare, and no block runs, so the current values below
    // can only come from prepareToPlay.
    ThornwadeEffectsAudioProcessor fresh;
    setParameter (fresh, ids::modMode, 2.0f);
    setParameter (fresh, ids::chorusMix, 80.0f);
    setParameter (fresh, ids::modWidth, 150.0f);
    setParameter (fresh, ids::modLowCut, 300.0f);
    setParameter (fresh, ids::modDrive, 50.0f);
    fresh.prepareToPlay (44100.0, 256);

    const auto& chain = fresh.getChain();
    EXPECT_EQ (chain.slotGain[2].getCurrentValue(), 1.0f);
    EXPECT_FALSE (chain.slotGain[2].isSmoothing());
    EXPECT_NEAR (chain.slotMix[2].current, 0.8, 1e-9);
    EXPECT_NEAR (chain.stereoWidth.current, 1.5, 1e-9);
    EXPECT_NEAR (chain.driveAmount.current, 0.5, 1e-9);
    EXPECT_NEAR (chain.cutFilters[2].lowCurrent, 300.0f, 1e-3f);

    // The tremolo's balance and drive glide even from a prepare.
    EXPECT_TRUE (fresh.getTremolo().getDriveRamp().isSmoothing());
}

TEST_F (ParameterUpdateTest, BeatLockOnlyWhileTheTransportRuns)
{
    setParameter (processor, ids::modSync, 1.0f);
    setParameter (processor, ids::modMode, 4.0f);
    setParameter (processor, ids::modNote, 5.0f);
    playHead.ppq = 10.25;
    playHead.playing = false;
    // An empty block takes in the play head's state without moving the oscillators on by any
    // samples, so the phase can be compared exactly.
    runBlock (0);
    EXPECT_NE (processor.getTremolo().getPhase(), 0.25);

    playHead.playing = true;
    runBlock (0);
    // The position counts quarter notes and the chosen note is one beat long, so the phase is the
    // fractional part of 10.25. The chorus must also be corrected, although the tremolo is the
    // selected mode.
    EXPECT_DOUBLE_EQ (processor.getTremolo().getPhase(), 0.25);
    EXPECT_NE (processor.getChain().chorus.getVoiceLfo (0).getSyncCorrection(), 0.0);
}

// The host's tempo changing with nothing else: every synced rate follows in the next block.
TEST_F (ParameterUpdateTest, TempoAloneRetunesEverySyncedRate)
{
    setParameter (processor, ids::modSync, 1.0f);
    setParameter (processor, ids::modNote, 5.0f); // 1/4: one beat
    runBlock();

    for (const auto bpm : { 90.0, 147.0, 60.0, 200.0 })
    {
        // No parameter is set from here on, so an update that ran only on parameter changes would
        // leave the old rates in place. At 90 BPM the expected rate is 1.5 Hz.
        playHead.bpm = bpm;
        runBlock();

        const auto rates = modeRates();
        for (size_t mode = 0; mode < rates.size(); ++mode)
            EXPECT_NEAR (rates[mode], bpm / 60.0, 1e-6) << "mode " << mode << " at " << bpm << " BPM";
    }
}

// A mode's own setting changed while another mode plays, or while the effect is off or the host
// bypass on, is the setting that mode plays with when it is heard again.
TEST_F (ParameterUpdateTest, SettingsChangedWhileUnheardAreHeardLater)
{
    struct Case
    {
        const char* situation;
        int playing;          // the mode that plays while the setting changes
        bool on, bypassed;
        const char* identifier;
        float value;
        int heard;            // the mode that is then selected
        size_t rateIndex;     // in modeRates()
    };

    const Case cases[] {
        { "chorus playing", 2, true, false, ids::flangerRate, 2.5f, 3, 3 },
        { "filter playing", 6, true, false, ids::vibratoRate, 7.25f, 1, 1 },
        { "tremolo playing", 4, true, false, ids::filterRate, 0.35f, 6, 6 },
        { "vibrato playing", 1, true, false, ids::modTremoloRate, 9.5f, 4, 4 },
        { "effect off", 2, false, true, ids::chorusRate, 4.5f, 2, 2 },
        { "host bypass on", 3, true, true, ids::modRate, 3.75f, 0, 0 },
    };

    for (const auto& c : cases)
    {
        setParameter (processor, ids::modMode, (float) c.playing);
        setParameter (processor, ids::modOn, c.on ? 1.0f : 0.0f);
        setParameter (processor, ids::masterBypass, c.bypassed ? 1.0f : 0.0f);
        // Lets the playing mode settle in first, so that the setting below changes during playback
        // and not together with the mode.
        runBlock (256);

        setParameter (processor, c.identifier, c.value);
        // These blocks process the change while its mode is unheard. If the change were used up
        // here without reaching that mode, the rate read at the end would still be the old one.
        runBlock (256);
        runBlock (256);

        setParameter (processor, ids::modMode, (float) c.heard);
        setParameter (processor, ids::modOn, 1.0f);
        setParameter (processor, ids::masterBypass, 0.0f);
        runBlock (256);

        EXPECT_NEAR (modeRates()[c.rateIndex], c.value, 1e-5) << c.situation << ": " << c.identifier;
    }
}

// A host's tempo or position that is not a number counts as none given: 120 BPM, and a transport
// that is not playing. The effect keeps sounding instead of falling silent block after block.
TEST_F (ParameterUpdateTest, TransportThatIsNotANumberCountsAsNone)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double bpm, ppq;
    };

    const Case cases[] { { nan, 3.5 }, { inf, 3.5 }, { -inf, 3.5 }, { 100.0, nan }, { 100.0, inf }, { nan, nan } };

    setParameter (processor, ids::modSync, 1.0f);
    setParameter (processor, ids::modNote, 5.0f);
    playHead.playing = true;

    // One mode that plays through a chain slot and one that plays outside the chain.
    for (int mode : { 2, 4 })
    {
        setParameter (processor, ids::modMode, (float) mode);

        for (const auto& c : cases)
        {
            playHead.bpm = c.bpm;
            playHead.ppq = c.ppq;
            // The processor is reused for all the cases, so resets are compared with the count at
            // the start of the case, not with zero.
            const auto resetsBefore = processor.getModuleResetCount();

            for (int block = 0; block < 20; ++block)
            {
                auto buffer = makeSignal (2, 256, 48000.0, 0.5f, block + 1);
                processBlock (processor, buffer);
                EXPECT_GT (buffer.getMagnitude (0, 256), 0.05f) << "mode " << mode << ", tempo " << c.bpm << ", position " << c.ppq;
            }

            EXPECT_EQ (processor.getModuleResetCount(), resetsBefore) << "mode " << mode << ", tempo " << c.bpm << ", position " << c.ppq;

            // 1/4 at 120 BPM.
            if (! std::isfinite (c.bpm))
            {
                for (const auto rate : modeRates())
                    EXPECT_DOUBLE_EQ (rate, 2.0) << "mode " << mode << ", tempo " << c.bpm;
            }
        }
    }
}
} // namespace

namespace
{
TEST (AutomationSoak, EveryModeStaysFiniteAndNeverResetsOnOrdinaryMaterial)
{
    // The fixed seed repeats the same settings and block lengths on every run, so a failure can be
    // reproduced.
    juce::Random random (77);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto channels : { 1, 2 })
        {
            for (int mode = 0; mode < 7; ++mode)
            {
                ThornwadeEffectsAudioProcessor processor;
                ASSERT_TRUE (setChannelLayout (processor, channels));
                setParameter (processor, ids::modMode, (float) mode);
                processor.prepareToPlay (rate, 1024);

                auto remaining = (int) (rate / 2);
                float peak = 0;

                while (remaining > 0)
                {
                    // Values are normalised, 0 to 1, as a host sends them. Bypass is left alone so
                    // the processing is not switched out, and the mode so that the run tests the
                    // one named in the failure message.
                    for (const auto& definition : thornwade::params::parameterTable())
                        if (juce::String (definition.identifier) != ids::masterBypass && juce::String (definition.identifier) != ids::modMode)
                            parameter (processor, definition.identifier).setValueNotifyingHost (random.nextFloat());

                    // Lengths run from 1 to 1024 samples and so never exceed the block size given
                    // to prepareToPlay; the last block is cut to what remains.
                    const auto length = std::min (remaining, 1 + random.nextInt (1024));
                    auto buffer = makeSignal (channels, length, rate, 0.9f, remaining);
                    processBlock (processor, buffer);
                    remaining -= length;

                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < length; ++i)
                        {
                            // Checked before the peak, because std::max (peak, NaN) returns peak
                            // and would hide the bad sample.
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                            peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
                        }
                }

                // Finite output alone is not enough: a module that was reset could still deliver
                // finite samples afterwards.
                EXPECT_EQ (processor.getModuleResetCount(), 0) << "mode " << mode << " at " << rate;
                EXPECT_LT (peak, 16.0f) << "mode " << mode << " at " << rate;
            }
        }
    }
}
} // namespace
