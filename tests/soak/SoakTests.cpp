// A minute of hostile material through every mode, layout and sample rate, with every parameter
// moved at random before every block of a random size: the output stays finite and below
// +24 dBFS, the modules are never reset, and a settled bypass hands the input back bit for bit.
#include "TestSupport.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{
namespace ids = thornwade::params::id;

// Seconds of audio, not of running time. Each mode runs in two layouts at five rates, so one test
// processes ten minutes of audio.
constexpr double secondsPerConfiguration = 60.0;
// Given to prepareToPlay and used as the upper bound of the random block length, so no block
// exceeds what the processor was prepared for.
constexpr int largestBlock = 4096;
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
// Indexed by the value of modMode, so the order matters. The names also become test names and must
// stay free of spaces.
constexpr const char* modeNames[] = { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" };

/** +24 dBFS: the most any output sample may reach while the input stays within full scale. */
const float peakLimit = std::pow (10.0f, 24.0f / 20.0f);

// start picks a kind by casting a random number from 0 to 5, so a new entry is reached only if
// that range grows with it.
enum class Material
{
    noise,
    sines,
    silence,
    square,
    dc,
    nonFiniteBurst
};

/** Endless test material in segments of random kind and length, different on each channel. */
class MaterialSource
{
public:
    MaterialSource (double rate, int seed) : sampleRate (rate), random (seed) {}

    // Returns the next sample of one channel, 0 or 1, and starts a new segment when the old one
    // runs out. Both channels draw from the same random generator, so the order of the calls
    // affects the material.
    float next (int channel)
    {
        auto& s = segments[(size_t) channel];

        // remaining begins at 0, so the first call for a channel already starts a segment.
        if (s.remaining <= 0)
            start (s);

        --s.remaining;

        switch (s.kind)
        {
            case Material::noise:
                return s.level * (2.0f * random.nextFloat() - 1.0f);
            case Material::sines:
            {
                double sum = 0;
                for (size_t k = 0; k < s.frequencies.size(); ++k)
                {
                    // Phases count in cycles, not radians: 480 Hz at 48000 Hz advances by 0.01 per
                    // sample.
                    s.phases[k] += s.frequencies[k] / sampleRate;
                    sum += std::sin (2.0 * juce::MathConstants<double>::pi * s.phases[k]);
                }
                // Dividing by the number of sines keeps the sum within the level, and so within
                // full scale.
                return (float) (s.level * sum / (double) s.frequencies.size());
            }
            case Material::silence:
                // Returns the stored level and not a literal 0, because the level carries the sign
                // of the zero.
                return s.level;
            case Material::square:
                s.phases[0] += s.frequencies[0] / sampleRate;
                // The fractional part of the phase gives the position within the cycle: high in
                // the first half, low in the second, at full scale.
                return s.phases[0] - std::floor (s.phases[0]) < 0.5 ? 1.0f : -1.0f;
            case Material::dc:
                return s.level;
            case Material::nonFiniteBurst:
            default:
            {
                const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity() };
                return values[random.nextInt (3)];
            }
        }
    }

private:
    struct Segment
    {
        Material kind = Material::silence;
        int remaining = 0;
        float level = 0;
        std::array<double, 3> frequencies {}, phases {};
    };

    void start (Segment& s)
    {
        s.kind = (Material) random.nextInt (6);
        // Between 10 and 500 ms, which is 480 to just under 24000 samples at 48000 Hz.
        s.remaining = (int) (sampleRate * (0.01 + 0.49 * random.nextDouble()));
        // At 48000 Hz the range runs from 5 to 23520 Hz, and a random value of 0.5 gives about 343
        // Hz, the geometric middle.
        s.frequencies = { randomFrequency(), randomFrequency(), randomFrequency() };
        s.phases = { random.nextDouble(), random.nextDouble(), random.nextDouble() };

        switch (s.kind)
        {
            case Material::noise:
            case Material::sines:
                // Half of the segments run at full scale, where the output limit is most at risk;
                // the others take any level below it.
                s.level = random.nextBool() ? 1.0f : random.nextFloat();
                break;
            case Material::silence:
                // Negative zero is silence too, and a bypass must hand it back unchanged.
                s.level = random.nextBool() ? 0.0f : -0.0f;
                break;
            case Material::dc:
                s.level = random.nextBool() ? (random.nextBool() ? 1.0f : -1.0f) : 2.0f * random.nextFloat() - 1.0f;
                break;
            case Material::nonFiniteBurst:
                // Replaces the length drawn above with 1 to 256 samples, so a burst stays brief
                // and finite material follows to show the recovery.
                s.remaining = 1 + random.nextInt (256);
                break;
            case Material::square:
                break;
        }
    }

    /** 5 Hz up to just below the Nyquist frequency, evenly spread over octaves. */
    double randomFrequency() { return 5.0 * std::pow (0.49 * sampleRate / 5.0, random.nextDouble()); }

    const double sampleRate;
    juce::Random random;
    std::array<Segment, 2> segments;
};

/** A playing host whose tempo jumps now and then, sometimes to none at all. */
class WanderingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Built afresh on each call, so a bpm of 0 leaves the tempo unset rather than reporting
        // the previous one.
        PositionInfo position;
        if (bpm > 0)
            position.setBpm (bpm);
        position.setPpqPosition (ppq);
        position.setIsPlaying (playing);
        return position;
    }

    double bpm = 120, ppq = 0;
    bool playing = true;
};

// Totals over one run. firstFault keeps the earliest fault of any kind, since later ones are often
// consequences of it.
struct ConfigurationResult
{
    float peak = 0;
    long nonFinite = 0, overLimit = 0, resetsOnFinite = 0, resetsOnBursts = 0;
    long bypassSamplesChecked = 0, bypassMismatches = 0;
    std::string firstFault;
};

class Soak : public ::testing::TestWithParam<int>
{
protected:
    // Plays one minute through a fresh processor. For each block it moves the parameters, fills
    // the input, processes a copy in place and checks the output sample by sample. Faults are
    // counted rather than asserted, so a bad run yields one summary.
    static ConfigurationResult run (int mode, int channels, double rate)
    {
        ConfigurationResult result;
        // The seed depends on the configuration alone, so a failing run repeats exactly: mode 2 in
        // stereo at 44100 Hz gives 2000 + 200 + 44 = 2244.
        juce::Random random (mode * 1000 + channels * 100 + (int) (rate / 1000));
        MaterialSource material (rate, random.nextInt());

        ThornwadeEffectsAudioProcessor processor;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor.setBusesLayout (layout));

        WanderingPlayHead playHead;
        processor.setPlayHead (&playHead);
        testing_support::setParameter (processor, ids::modMode, (float) mode);

        auto& bypass = testing_support::parameter (processor, ids::masterBypass);
        auto& modOn = testing_support::parameter (processor, ids::modOn);
        // Leaves out modMode, which stays fixed for the run, and the bypass and modOn, which are
        // switched at their own odds so that the bypass has time to settle.
        std::vector<juce::AudioProcessorParameter*> automated;

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                ranged != nullptr && ranged->paramID != ids::modMode && ranged != &bypass && ranged != &modOn)
                automated.push_back (parameter);

        processor.prepareToPlay (rate, largestBlock);

        // The bypass cross-fade ends on its target after exactly this many samples.
        const auto bypassRampLength = (long) std::floor (rate * 0.02);
        // -1 while the bypass is off; otherwise the number of samples processed since it came on,
        // up to the start of the current block.
        long samplesSinceBypassOn = -1;

        juce::AudioBuffer<float> input (channels, largestBlock), output (channels, largestBlock);
        juce::MidiBuffer midi;
        const auto total = (long) (secondsPerConfiguration * rate);

        for (long done = 0; done < total;)
        {
            // Every parameter moves before every block; now and then to the very end of its range.
            for (auto* parameter : automated)
                parameter->setValueNotifyingHost (random.nextInt (10) == 0 ? (float) random.nextInt (2) : random.nextFloat());

            modOn.setValueNotifyingHost (random.nextInt (8) == 0 ? 0.0f : 1.0f);

            if (random.nextInt (6) == 0)
                bypass.setValueNotifyingHost (bypass.getValue() < 0.5f ? 1.0f : 0.0f);

            if (random.nextInt (40) == 0)
            {
                // One change in eight takes the tempo away; the others choose between 10 and 1000
                // BPM.
                playHead.bpm = random.nextInt (8) == 0 ? 0.0 : 10.0 + 990.0 * random.nextDouble();
                playHead.playing = random.nextInt (4) != 0;
            }

            // Read from the parameter after all the moves, so a change the processor has made to
            // it by then, in response to modOn, counts as well.
            const auto bypassed = bypass.getValue() >= 0.5f;
            // Starts at 0 in the first bypassed block, keeps its count in later ones and falls
            // back to -1 as soon as the bypass is off.
            samplesSinceBypassOn = bypassed ? (samplesSinceBypassOn < 0 ? 0 : samplesSinceBypassOn) : -1;

            // The last block is cut to what remains, so the run ends at exactly total samples.
            const auto length = (int) std::min<long> (1 + random.nextInt (largestBlock), total - done);
            auto blockHasNonFinite = false;

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto x = material.next (ch);
                    blockHasNonFinite |= ! std::isfinite (x);
                    input.setSample (ch, i, x);
                    // The processor overwrites output, while input keeps the original samples for
                    // the bypass comparison.
                    output.setSample (ch, i, x);
                }

            // The counter runs over the processor's whole life, so the difference gives the resets
            // of this block.
            const auto resetsBefore = processor.getModuleResetCount();
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, 0, length);
            processor.processBlock (block, midi);
            const auto resets = processor.getModuleResetCount() - resetsBefore;
            (blockHasNonFinite ? result.resetsOnBursts : result.resetsOnFinite) += resets;

            if (resets > 0 && result.firstFault.empty())
                result.firstFault = "module reset at sample " + std::to_string (done);

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* in = input.getReadPointer (ch);
                const auto* out = output.getReadPointer (ch);

                for (int i = 0; i < length; ++i)
                {
                    const auto y = out[i];

                    if (! std::isfinite (y))
                    {
                        ++result.nonFinite;
                        if (result.firstFault.empty())
                            result.firstFault = "non-finite output at sample " + std::to_string (done + i);
                        // A non-finite value would spoil the peak and has already been counted, so
                        // the remaining checks are skipped.
                        continue;
                    }

                    result.peak = std::max (result.peak, std::abs (y));

                    // The limit is a gain of about 15.85.
                    if (std::abs (y) > peakLimit)
                    {
                        ++result.overLimit;
                        if (result.firstFault.empty())
                            result.firstFault = "peak " + std::to_string (y) + " at sample " + std::to_string (done + i);
                    }

                    // At 48000 Hz the ramp takes 960 samples. If the bypass came on with a block
                    // of 600, the next block starts at 600 and its samples are checked from index
                    // 360.
                    if (bypassed && samplesSinceBypassOn + i >= bypassRampLength)
                    {
                        // A settled bypass passes finite input bit for bit and never lets a
                        // non-finite sample through.
                        const auto expected = std::isfinite (in[i]) ? in[i] : 0.0f;
                        ++result.bypassSamplesChecked;

                        // Compares the bits because == treats 0.0 and -0.0 as equal, and the
                        // silent segments contain both.
                        if (std::memcmp (&expected, &y, sizeof (float)) != 0)
                        {
                            ++result.bypassMismatches;
                            if (result.firstFault.empty())
                                result.firstFault = "bypassed sample " + std::to_string (done + i) + " is " + std::to_string (y)
                                                    + " instead of " + std::to_string (expected);
                        }
                    }
                }
            }

            // Advanced after both channels have been checked, so they use the same starting count.
            if (bypassed)
                samplesSinceBypassOn += length;

            // Without a tempo the position moves on at 120 BPM: 4800 samples at 48000 Hz add 0.2
            // beats.
            playHead.ppq += (double) length / rate * (playHead.bpm > 0 ? playHead.bpm : 120.0) / 60.0;
            done += length;
        }

        return result;
    }
};

TEST_P (Soak, OutputStaysFiniteBoundedAndUnresetAndTheSettledBypassIsExact)
{
    const auto mode = GetParam();

    for (const auto channels : { 1, 2 })
    {
        for (const auto rate : sampleRates)
        {
            const auto r = run (mode, channels, rate);
            const auto where = std::string (modeNames[mode]) + (channels == 1 ? ", mono, " : ", stereo, ")
                               + std::to_string ((int) rate) + " Hz";

            // Printed for passing runs too, so the margin below the limit can be seen.
            std::printf ("%-32s peak %+6.1f dBFS, %ld bypassed samples exact\n", where.c_str(),
                         juce::Decibels::gainToDecibels (r.peak, -200.0f), r.bypassSamplesChecked - r.bypassMismatches);

            EXPECT_EQ (r.nonFinite, 0) << where << ": " << r.firstFault;
            EXPECT_EQ (r.overLimit, 0) << where << ": peak " << r.peak << ", " << r.firstFault;
            EXPECT_EQ (r.resetsOnFinite, 0) << where << ": " << r.firstFault;
            EXPECT_EQ (r.resetsOnBursts, 0) << where << ": " << r.firstFault;
            EXPECT_EQ (r.bypassMismatches, 0) << where << ": " << r.firstFault;
            // Without this the exactness check could pass by never having compared anything. It
            // asks for more than one second's worth of samples, counted over both channels.
            EXPECT_GT (r.bypassSamplesChecked, (long) rate) << where << ": the bypass hardly ever settled";
        }
    }
}

// The upper end is excluded, so the modes are 0 to 6, matching the seven names.
INSTANTIATE_TEST_SUITE_P (EveryMode, Soak, ::testing::Range (0, 7),
                          [] (const ::testing::TestParamInfo<int>& mode) { return std::string (modeNames[mode.param]); });
} // namespace
