/*
 * Tests how the chain joins its slots: mix, drive, width, tone, cuts and the fades between slots,
 * rather than the sound of each module by itself. The usual path is makeChain for a prepared
 * chain, selectSlot to snap its controls, then run to process a buffer in place; runSlot does all
 * of this on a copy of its input. Every test builds its own chains, so no state passes from one
 * test to another. Comparisons are exact where a stage must not alter the signal, and fades are
 * counted in samples at 48 kHz. Some tests also read the chain's own state, such as slotActive,
 * slotGain and cutFilters.
 */
#include "dsp/ModulationChain.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using dsptest::Audio;

namespace
{
constexpr double sampleRate = 48000.0;
// 0.03 s × 48000 = 1440 samples, so this has to change together with sampleRate.
constexpr int thirtyMs = 1440;

/** A prepared chain with every module configured as the parameter update would at its defaults. */
std::unique_ptr<ModulationChain> makeChain()
{
    auto chain = std::make_unique<ModulationChain>();
    chain->vibe.setParameters (1.0, 0.5, 0.5, 1.0);
    chain->vibrato.configure (ModulatedDelay::vibratoKind, 5.0, 0.5, 0.3, 0.0, 0.5, 1.0, 1);
    chain->chorus.configure (ModulatedDelay::chorusKind, 0.8, 0.5, 0.4, 0.0, 0.5, 1.0, 3);
    // The slot change test relies on this 0.3 Hz rate: it bounds the oscillator's phase by what
    // 0.5 Hz would reach, so a rate of 0.5 or more here would make it fail.
    chain->flanger.configure (ModulatedDelay::flangerKind, 0.3, 0.6, 0.4, 0.5, 0.5, 1.0, 1);
    chain->rotary.setParameters (6.7, 800.0, 0.5, 0.0, 1.0);
    chain->filter.setParameters (1.0, 500.0, 0.6, 0.5, FilterModule::bandPassType, 1, 0.5);
    chain->prepare (sampleRate);
    return chain;
}

/** Switches on one slot at once with the given mix; drive, tone and cuts neutral. */
void selectSlot (ModulationChain& chain, int slot, double mix, double width = 1.0)
{
    // A slot of -1 matches no index and leaves every gain at 0, which the fade-in test uses to
    // start from silence. The mix goes to all slots, so one switched on later already has it.
    for (int s = 0; s < ModulationChain::numSlots; ++s)
    {
        chain.setSlotGainTarget (s, s == slot ? 1.0f : 0.0f, true);
        chain.setSlotMixTarget (s, mix, true);
    }
    chain.setDriveTarget (0.0, true);
    chain.setWidthTarget (width, true);
    chain.setToneTiltTarget (0.0, true);
    // 20 Hz and 20 kHz are the "off" ends of the two cuts: with these targets neither filter is
    // faded in.
    chain.setCutoffs (20.0f, 20000.0f, true);
}

// The right channel carries an extra 1230 Hz tone, so the two channels differ and there is a side
// signal for the width stage to scale. The signal starts afresh at each call, so two calls with
// the same length give equal buffers.
Audio stereoInput (int numSamples)
{
    auto audio = Audio::sine (2, numSamples, 330.0, sampleRate, 0.4);
    auto other = Audio::sine (1, numSamples, 1230.0, sampleRate, 0.2);
    for (int i = 0; i < numSamples; ++i)
        audio[1][(size_t) i] += other[0][(size_t) i];
    return audio;
}

// Processes in place and leaves the chain's state where it ended, so successive calls on one chain
// continue its fades and glides.
void run (ModulationChain& chain, Audio& audio)
{
    audio.processInBlocks ([&] (float* const* channels, int numChannels, int numSamples) { chain.process (channels, numChannels, numSamples); });
}

// Builds a fresh chain each time, so two calls that differ in one argument start from the same
// state and can be compared sample by sample.
Audio runSlot (int slot, double mix, double width, const Audio& input)
{
    auto chain = makeChain();
    selectSlot (*chain, slot, mix, width);
    auto audio = input;
    run (*chain, audio);
    return audio;
}
} // namespace

TEST (ModulationChain, AllSlotsOffReturnsTheInputBitForBitAfterTheFade)
{
    auto chain = makeChain();
    selectSlot (*chain, ModulationChain::chorusSlot, 0.7);
    chain->setDriveTarget (0.6, true);

    // 0.2 s with the chorus on fills its delay line, so the fade that follows has a real wet
    // signal to remove.
    auto warmUp = stereoInput (9600);
    run (*chain, warmUp);

    for (int s = 0; s < ModulationChain::numSlots; ++s)
        chain->setSlotGainTarget (s, 0.0f, false);

    // Exactly the length of the gain ramp: the last sample of this buffer brings the gain to 0,
    // and the next buffer is the first with no slot sounding.
    auto fade = stereoInput (thirtyMs);
    run (*chain, fade);
    EXPECT_NE (fade[0], stereoInput (thirtyMs)[0]);

    const auto input = stereoInput (3200);
    auto audio = input;
    run (*chain, audio);
    // The drive target is still 0.6 here, so exact equality also shows that drive has no effect
    // once all slots are off.
    EXPECT_EQ (audio.channels, input.channels);
    for (int s = 0; s < ModulationChain::numSlots; ++s)
        EXPECT_FALSE (chain->slotActive[(size_t) s]);
}

TEST (ModulationChain, MixZeroReturnsTheDrivenInput)
{
    const auto input = stereoInput (4800);

    for (int slot = 0; slot < ModulationChain::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        // With drive 0, the neutral tone and cuts and a width of 1 must not change a single bit,
        // so no tolerance is allowed.
        EXPECT_EQ (runSlot (slot, 0.0, 1.0, input).channels, input.channels);

        // The dry part of the mix is taken after the drive, so at mix 0 the output is the
        // saturated input and not the original.
        auto chain = makeChain();
        selectSlot (*chain, slot, 0.0);
        chain->setDriveTarget (0.5, true);
        auto driven = input;
        run (*chain, driven);

        // w = 7 u² + 1 and a bias of 0.08 u: an asymmetric saturator with a gain near 1.
        const auto w = 7.0f * 0.25f + 1.0f;
        // The expected curve depends on the current sample alone, so checking every seventh one is
        // enough. With u = 0.5, w is 7 × 0.25 + 1 = 2.75 and the bias is 0.04; subtracting tanh
        // (0.04) keeps silence at 0.
        for (int i = 0; i < input.numSamples(); i += 7)
        {
            const auto x = input[0][(size_t) i];
            ASSERT_NEAR (driven[0][(size_t) i], (std::tanh (w * x + 0.04f) - std::tanh (0.04f)) / w, 1e-6);
        }
    }
}

TEST (ModulationChain, HalfMixWeighsWetAndDryEquallyWithTheVibeBoost)
{
    const auto input = stereoInput (4800);

    for (int slot = 0; slot < ModulationChain::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        const auto wet = runSlot (slot, 1.0, 1.0, input);
        const auto half = runSlot (slot, 0.5, 1.0, input);
        // Equal weights of 1/√2 = 0.707 for wet and dry; for the Vibe 1.4 × 0.707 = 0.99, which
        // applies to the dry part as well as the wet.
        const auto weight = (slot == ModulationChain::vibeSlot ? 1.4 : 1.0) / std::sqrt (2.0);

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < (size_t) input.numSamples(); ++i)
                ASSERT_NEAR (half[ch][i], weight * (wet[ch][i] + input[ch][i]), 1e-5) << "sample " << i;
    }
}

TEST (ModulationChain, WidthScalesTheSideOfTheWetSignal)
{
    const auto input = stereoInput (4800);
    const auto unchanged = runSlot (ModulationChain::rotarySlot, 1.0, 1.0, input);

    for (const auto width : { 0.0, 2.0 })
    {
        SCOPED_TRACE (width);
        const auto wide = runSlot (ModulationChain::rotarySlot, 1.0, width, input);
        for (size_t i = 0; i < (size_t) input.numSamples(); ++i)
        {
            // Splits the width 1 output into mid and side. For left 0.3 and right 0.1 these are
            // 0.2 and 0.1, so width 2 must give 0.4 and 0.0, and width 0 must give 0.2 on both
            // channels.
            const auto mid = 0.5 * (unchanged[0][i] + unchanged[1][i]);
            const auto side = 0.5 * (unchanged[0][i] - unchanged[1][i]);
            ASSERT_NEAR (wide[0][i], mid + width * side, 1e-5);
            ASSERT_NEAR (wide[1][i], mid - width * side, 1e-5);
        }
    }

    // A mono buffer has no side to scale.
    Audio mono (1, 4800);
    mono[0] = input[0];
    auto narrow = mono;
    auto chain = makeChain();
    selectSlot (*chain, ModulationChain::rotarySlot, 1.0, 1.0);
    run (*chain, mono);
    // A new chain is needed: the first has already turned its rotors through 4800 samples and
    // would give another output whatever the width.
    chain = makeChain();
    selectSlot (*chain, ModulationChain::rotarySlot, 1.0, 0.0);
    run (*chain, narrow);
    EXPECT_EQ (mono[0], narrow[0]);
}

TEST (ModulationChain, AMonoSlotSoundsAsTheLeftChannelOfAStereoOneFedTheSameOnBoth)
{
    // The Vibe's left channel and the Filter do not depend on the other channel when both carry
    // the same signal, and at width 1 the width stage gives the left channel back: drive, cuts,
    // tone and a gliding mix then act on a mono buffer as on the left channel, in blocks of any
    // length.
    auto stereo = stereoInput (4800);
    stereo[1] = stereo[0];
    Audio mono (1, stereo.numSamples());
    mono[0] = stereo[0];

    const auto runWithCuts = [] (int slot, float lowCut, Audio& audio) {
        auto chain = makeChain();
        selectSlot (*chain, slot, 0.8);
        chain->setDriveTarget (0.3, true);
        chain->setToneTiltTarget (0.5, true);
        chain->setCutoffs (lowCut, 5000.0f, true);

        // One round of these lengths is 104 samples, with odd lengths and a single sample among
        // them, so work done at intervals falls at shifting places within a block.
        const int lengths[] { 7, 32, 13, 1, 30, 2, 19 };
        for (int start = 0, block = 0; start < audio.numSamples(); ++block)
        {
            // Block 20 starts at sample 2 × 104 + 85 = 293, in the middle of the signal, so the
            // glide from 0.8 to 0.3 is compared as well as the settled mix.
            if (block == 20)
                chain->setSlotMixTarget (slot, 0.3, false);
            // The last block is cut to what is left: 46 rounds cover 4784 of the 4800 samples,
            // then come 7 and, instead of 32, the final 9.
            const auto length = std::min (lengths[block % 7], audio.numSamples() - start);
            float* channels[] { audio[0].data() + start, audio.numChannels() > 1 ? audio[1].data() + start : nullptr };
            chain->process (channels, audio.numChannels(), length);
            start += length;
        }
    };

    for (const auto slot : { (int) ModulationChain::vibeSlot, (int) ModulationChain::filterSlot })
    {
        // At 20 Hz the low cut is off and only the 5 kHz high cut works; at 250 Hz both filters
        // are in.
        for (const auto lowCut : { 20.0f, 250.0f })
        {
            SCOPED_TRACE (testing::Message() << "slot " << slot << ", low cut " << lowCut);
            auto left = stereo;
            auto alone = mono;
            runWithCuts (slot, lowCut, left);
            runWithCuts (slot, lowCut, alone);
            for (size_t i = 0; i < (size_t) mono.numSamples(); ++i)
                ASSERT_NEAR (alone[0][i], left[0][i], 1e-6) << "sample " << i;
        }
    }
}

TEST (ModulationChain, WidthOrToneSnappedWhileAtRestSoundsAsIfSetFromTheStart)
{
    // Neither control touches any state of the chain: once snapped to a new value, a chain that
    // has been running with the old one sounds exactly as one that had the new value all along.
    struct Case
    {
        const char* control;
        // A pointer to the setter lets one loop body test both controls, as the two functions
        // share a signature.
        void (ModulationChain::*set) (double, bool);
        double from, to;
    };

    const auto before = stereoInput (4800);
    const auto after = Audio::sine (2, 4800, 520.0, sampleRate, 0.3);

    for (const auto& c : { Case { "width", &ModulationChain::setWidthTarget, 1.0, 0.0 },
                           Case { "tone tilt", &ModulationChain::setToneTiltTarget, 0.0, 4.0 } })
    {
        SCOPED_TRACE (c.control);
        auto snapped = makeChain();
        auto steady = makeChain();
        for (auto* chain : { snapped.get(), steady.get() })
            selectSlot (*chain, ModulationChain::rotarySlot, 0.7);
        (snapped.get()->*c.set) (c.from, true);
        (steady.get()->*c.set) (c.to, true);

        // The control under test is already set by now, and that had to follow selectSlot, which
        // snaps width to 1 and tone to 0 and would have overwritten it.
        for (auto* chain : { snapped.get(), steady.get() })
        {
            auto audio = before;
            run (*chain, audio);
        }
        (snapped.get()->*c.set) (c.to, true);

        // Both chains go on from the state the first buffer left. Any trace of the old setting in
        // that state would show as a difference in these exact comparisons.
        auto snappedAfter = after;
        auto steadyAfter = after;
        run (*snapped, snappedAfter);
        run (*steady, steadyAfter);
        EXPECT_EQ (snappedAfter[0], steadyAfter[0]);
        EXPECT_EQ (snappedAfter[1], steadyAfter[1]);
    }
}

TEST (ModulationChain, ToneTiltTurnsAroundTwelveHundredHertz)
{
    // The tilt weighs the two sides of a one-pole split at 1200 Hz by 10^(-0.25 tilt) below and
    // 10^(0.25 tilt) above. The split is gentle, so only the bass reaches the full 5 dB.
    const auto expectedDb = [] (double tilt, double frequency) {
        // The coefficient is rounded to float and back, so that the expected curve uses a
        // single-precision value of about 0.145.
        const auto a = static_cast<double> (static_cast<float> (1.0 - std::exp (-2.0 * dsptest::pi * 1200.0 / sampleRate)));
        // The response of the one-pole low-pass y += a (x - y) at this frequency, as a complex
        // number: its phase matters because the low part and the remainder are added again below.
        const auto split = a / (1.0 - (1.0 - a) * std::polar (1.0, -2.0 * dsptest::pi * frequency / sampleRate));
        const auto below = std::pow (10.0, -0.25 * tilt);
        const auto above = std::pow (10.0, 0.25 * tilt);
        // Low part × below + (1 - low part) × above, rearranged. At tilt 1 the weights are 0.562
        // and 1.778, which is -5 dB and +5 dB.
        return dsptest::decibels (std::abs (above + (below - above) * split));
    };

    EXPECT_NEAR (expectedDb (1.0, 40.0), -5.0, 0.05);
    EXPECT_NEAR (expectedDb (-1.0, 40.0), 5.0, 0.05);
    // The treble values are not mirror images: some of a 6 kHz tone still passes the low side, and
    // at tilt -1 that side is the boosted one, so the cut reaches only 2.8 dB.
    EXPECT_NEAR (expectedDb (1.0, 6000.0), 4.4, 0.05);
    EXPECT_NEAR (expectedDb (-1.0, 6000.0), -2.8, 0.05);

    for (const auto tilt : { 1.0, -1.0, 0.4 })
    {
        for (const auto frequency : { 40.0, 1200.0, 6000.0 })
        {
            SCOPED_TRACE (testing::Message() << "tilt " << tilt << " at " << frequency << " Hz");
            const auto levelWith = [&] (double tiltSetting) {
                auto chain = makeChain();
                chain->vibe.setParameters (1.0, 0.0, 0.5, 0.0);
                selectSlot (*chain, ModulationChain::vibeSlot, 1.0);
                chain->setToneTiltTarget (tiltSetting, true);
                auto tone = Audio::sine (2, 48000, frequency, sampleRate, 0.01);
                run (*chain, tone);
                // Measures the second half second, after the start has settled. It holds whole
                // cycles of each test tone, 20 of them at 40 Hz, so no partial cycle shifts the
                // level.
                return dsptest::rms (tone[0], 24000, 48000);
            };

            // Dividing by the level at tilt 0 cancels the Vibe's own response and leaves only the
            // effect of the tilt.
            EXPECT_NEAR (dsptest::decibels (levelWith (tilt) / levelWith (0.0)), expectedDb (tilt, frequency), 0.02);
        }
    }
}

TEST (ModulationChain, SlotChangeRunsBothSlotsForThirtyMillisecondsFromClearedState)
{
    auto chain = makeChain();
    selectSlot (*chain, ModulationChain::flangerSlot, 0.5);
    auto flangerFirst = stereoInput (9600);
    run (*chain, flangerFirst);

    // Chorus for a while: the flanger fades out and stops with its line full.
    chain->setSlotGainTarget (ModulationChain::flangerSlot, 0.0f, false);
    chain->setSlotGainTarget (ModulationChain::chorusSlot, 1.0f, false);
    auto chorusTime = stereoInput (9600);
    run (*chain, chorusTime);
    EXPECT_FALSE (chain->slotActive[ModulationChain::flangerSlot]);

    // Back to the flanger: both slots run during the cross-fade.
    chain->setSlotGainTarget (ModulationChain::chorusSlot, 0.0f, false);
    chain->setSlotGainTarget (ModulationChain::flangerSlot, 1.0f, false);

    auto block = stereoInput (32);
    run (*chain, block);
    EXPECT_TRUE (chain->slotActive[ModulationChain::flangerSlot]);
    EXPECT_TRUE (chain->slotActive[ModulationChain::chorusSlot]);

    // The flanger restarted from a cleared line and its start phase.
    const auto& line = chain->flanger.getLine();
    // 32 can only come from a write position put back to 0 before this one block of 32 samples.
    EXPECT_EQ (line.writeIndex, 32);
    const auto& copy = line.readCopies[0];
    // The line stores its contents twice, the second time `length` further on, so both copies must
    // be empty beyond the 32 samples just written.
    for (size_t i = 32; i < (size_t) line.length; ++i)
    {
        ASSERT_EQ (copy[i], 0.0f);
        ASSERT_EQ (copy[i + (size_t) line.length], 0.0f);
    }
    // At 0.3 Hz, 32 samples advance the phase by 0.0002 cycles, below the limit of 0.00033. The
    // first 9600 samples alone moved it by about 0.06, so a phase carried over would fail.
    EXPECT_LT (chain->flanger.getVoiceLfo (0).getPhase(), 32 * 0.5 / sampleRate);

    auto rest = stereoInput (thirtyMs - 32);
    run (*chain, rest);
    // The gain reaches 0 on the last sample of the fade, but the slot still counts as active; the
    // flag drops in the next process call.
    EXPECT_TRUE (chain->slotActive[ModulationChain::chorusSlot]);
    EXPECT_EQ (chain->slotGain[ModulationChain::chorusSlot].getCurrentValue(), 0.0f);

    const auto chorusPhase = chain->chorus.getVoiceLfo (0).getPhase();
    run (*chain, block);
    EXPECT_FALSE (chain->slotActive[ModulationChain::chorusSlot]);
    // An unchanged phase shows that the chorus was not run at all in that block, rather than run
    // and muted.
    EXPECT_EQ (chain->chorus.getVoiceLfo (0).getPhase(), chorusPhase);
}

TEST (ModulationChain, SlotFadesInLinearlyOverThirtyMilliseconds)
{
    // At mix 0 the slot adds gain × (driven − dry), which shows the gain of every sample.
    auto chain = makeChain();
    selectSlot (*chain, -1, 0.0);
    chain->setDriveTarget (0.8, true);
    chain->setSlotGainTarget (ModulationChain::chorusSlot, 1.0f, false);

    // The extra 320 samples check that the gain stays at 1 once the ramp has ended.
    const auto input = stereoInput (thirtyMs + 320);
    auto reference = makeChain();
    selectSlot (*reference, ModulationChain::chorusSlot, 0.0);
    reference->setDriveTarget (0.8, true);
    auto driven = input;
    run (*reference, driven);

    auto fading = input;
    run (*chain, fading);
    for (size_t i = 0; i < (size_t) input.numSamples(); ++i)
    {
        const auto difference = static_cast<double> (driven[0][i]) - input[0][i];
        // Near the crossings of the driven and dry signals the division below would magnify float
        // rounding beyond the tolerance, so those samples are skipped.
        if (std::abs (difference) < 0.01)
            continue;
        const auto gain = (fading[0][i] - static_cast<double> (input[0][i])) / difference;
        // The ramp steps before it is applied: sample 0 has gain 1/1440 and sample 1439 has gain
        // 1.
        ASSERT_NEAR (gain, std::min (1.0, (double) (i + 1) / thirtyMs), 1e-4) << "sample " << i;
    }
}

TEST (ModulationChain, LowCutFadesInWhileItsFrequencyGlides)
{
    auto chain = makeChain();
    selectSlot (*chain, ModulationChain::filterSlot, 1.0);
    const auto& cut = chain->cutFilters[ModulationChain::filterSlot];
    auto audio = stereoInput (32);
    run (*chain, audio);
    EXPECT_EQ (cut.lowEnable, 0.0f);

    chain->setCutoffs (200.0f, 20000.0f, false);
    // Each run is one block of 32 samples, so 30 blocks are 960 samples or 20 ms, and 45 are 1440
    // samples or 30 ms. The buffer is fed back in each time, as only the filter's state is
    // examined.
    for (int block = 1; block <= 45; ++block)
    {
        run (*chain, audio);
        if (block < 30)
        {
            ASSERT_NEAR (cut.lowEnable, static_cast<float> (block) / 30.0f, 1e-5) << "block " << block;
        }
    }

    // 20 ms to fade in, 30 ms time constant on the log frequency.
    EXPECT_EQ (cut.lowEnable, 1.0f);
    // The fraction of the way from 20 to 200 Hz on a log scale. After one time constant it is
    // 0.632, which puts the cut near 86 Hz.
    EXPECT_NEAR (std::log (cut.lowCurrent / 20.0) / std::log (10.0), 1.0 - std::exp (-1.0), 1e-3);
    EXPECT_EQ (cut.highEnable, 0.0f);

    // Back to "Off": the filter stays in until the frequency has arrived, then fades out.
    chain->setCutoffs (20.0f, 20000.0f, false);
    for (int block = 0; block < 100; ++block)
        run (*chain, audio);
    // 100 blocks are 67 ms, a little over two time constants, so the cut is still near 23 Hz and
    // the filter must be fully in.
    EXPECT_GT (cut.lowCurrent, 20.0f);
    EXPECT_EQ (cut.lowEnable, 1.0f);

    for (int block = 0; block < 500; ++block)
        run (*chain, audio);
    // Exact on purpose: the fade-out waits for the frequency to arrive, so the glide has to land
    // on 20 Hz and not merely come near it.
    EXPECT_EQ (cut.lowCurrent, 20.0f);
    EXPECT_EQ (cut.lowEnable, 0.0f);
}

TEST (ModulationChain, CutChangedWhileTheSlotIsOffIsRightWhenItComesOn)
{
    auto chain = makeChain();
    selectSlot (*chain, ModulationChain::chorusSlot, 1.0);
    // Not snapped, so the running chorus glides to these cuts, while the rotary slot, which is
    // off, has to start with them in place.
    chain->setCutoffs (300.0f, 5000.0f, false);

    chain->setSlotGainTarget (ModulationChain::rotarySlot, 1.0f, false);
    auto audio = stereoInput (32);
    run (*chain, audio);

    const auto& cut = chain->cutFilters[ModulationChain::rotarySlot];
    EXPECT_EQ (cut.lowCurrent, 300.0f);
    EXPECT_EQ (cut.highCurrent, 5000.0f);
    EXPECT_EQ (cut.lowEnable, 1.0f);
    EXPECT_EQ (cut.highEnable, 1.0f);

    // The coefficients must match too: a filter whose frequency was updated but whose coefficients
    // were left behind would pass the checks above.
    const auto expected = BiquadCoefficients::highPass (300.0, 0.7071068, sampleRate);
    EXPECT_EQ (cut.highPass.coefficients.b0, expected.b0);
    EXPECT_EQ (cut.highPass.coefficients.a1, expected.a1);
    EXPECT_EQ (cut.highPass.coefficients.a2, expected.a2);
}

TEST (ModulationChain, ResetAfterANonFiniteResultLetsTheRunningSlotRecover)
{
    for (int slot = 0; slot < ModulationChain::numSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        auto chain = makeChain();
        selectSlot (*chain, slot, 0.5);

        auto broken = stereoInput (64);
        broken[0][10] = std::numeric_limits<float>::quiet_NaN();
        broken[1][11] = std::numeric_limits<float>::infinity();
        run (*chain, broken);
        auto after = stereoInput (320);
        run (*chain, after);
        // Clean input still gives a non-finite output, so the bad values are held in the chain's
        // state. Without this check the recovery below would prove nothing.
        EXPECT_FALSE (dsptest::allFinite (after));

        // No control is set again after the reset, and only finiteness is checked afterwards, not
        // the level or the sound.
        chain->resetModules();
        auto recovered = stereoInput (4800);
        run (*chain, recovered);
        EXPECT_TRUE (dsptest::allFinite (recovered));
    }
}
