/*
 * Plays a steady sine through the processor, flips one parameter partway, and compares the largest
 * sample-to-sample jump right after the flip with the jumps of the settled signal around it.
 * renderSwitch makes the audio for one row of the table and largestStep measures stretches of it.
 * Both renderSwitch and the test work out the switch position with the same formula, and the two
 * must stay equal for the measured window to begin at the flip.
 */
#include "TestSupport.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
namespace ids = thornwade::params::id;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** What is switched while the sine plays, from which value to which. */
struct Switch
{
    const char* name;
    const char* identifier;
    float from, to;
    int mode;
};

/** Largest sample-to-sample step of a stretch of the left channel. */
float largestStep (const std::vector<float>& signal, size_t begin, size_t end)
{
    float largest = 0;
    // Starting at 1 or later keeps signal[i - 1] inside the vector. For a later begin, the first
    // step runs from the sample before the stretch, so a jump exactly at the switch is counted.
    for (auto i = std::max<size_t> (begin, 1); i < end; ++i)
        largest = std::max (largest, std::abs (signal[i] - signal[i - 1]));
    return largest;
}

/** Plays a steady 440 Hz sine for 1.5 s and throws the switch after 0.75 s. */
std::vector<float> renderSwitch (const Switch& s)
{
    ThornwadeEffectsAudioProcessor processor;
    setParameter (processor, ids::modMode, (float) s.mode);
    // Set after the mode, so in the rows that switch modMode the from value is the one that
    // stands.
    setParameter (processor, s.identifier, s.from);
    processor.applyToggleLinkNow();
    processor.prepareToPlay (sampleRate, blockSize);

    const int total = (int) (1.5 * sampleRate);
    // Rounded down to a block start, since the loop below only visits multiples of blockSize:
    // 36000 / 256 gives 140 whole blocks, so the switch falls at sample 35840. An unrounded 36000
    // would never equal start.
    const int switchAt = (int) (0.75 * sampleRate) / blockSize * blockSize;
    std::vector<float> left;
    left.reserve ((size_t) total);

    for (int start = 0; start < total; start += blockSize)
    {
        if (start == switchAt)
        {
            setParameter (processor, s.identifier, s.to);
            processor.applyToggleLinkNow();
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (start + i) / sampleRate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }

        processBlock (processor, buffer);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    return left;
}

TEST (ClickFreeSwitching, StepsDuringASwitchStayNearTheSteadyStateSteps)
{
    const Switch switches[] {
        { "bypass on", ids::masterBypass, 0.0f, 1.0f, 1 },     { "bypass off", ids::masterBypass, 1.0f, 0.0f, 1 },
        { "bypass on (Chorus)", ids::masterBypass, 0.0f, 1.0f, 2 }, { "bypass on (Rotary)", ids::masterBypass, 0.0f, 1.0f, 5 },
        { "effect off (Vibe)", ids::modOn, 1.0f, 0.0f, 0 },    { "effect on (Vibe)", ids::modOn, 0.0f, 1.0f, 0 },
        { "effect off (Flanger)", ids::modOn, 1.0f, 0.0f, 3 }, { "effect off (Tremolo)", ids::modOn, 1.0f, 0.0f, 4 },
        { "effect on (Filter)", ids::modOn, 0.0f, 1.0f, 6 },   { "Vibrato to Chorus", ids::modMode, 1.0f, 2.0f, 1 },
        { "Chorus to Flanger", ids::modMode, 2.0f, 3.0f, 2 },  { "Flanger to Tremolo", ids::modMode, 3.0f, 4.0f, 3 },
        { "Tremolo to Rotary", ids::modMode, 4.0f, 5.0f, 4 },  { "Rotary to Filter", ids::modMode, 5.0f, 6.0f, 5 },
        { "Filter to Vibe", ids::modMode, 6.0f, 0.0f, 6 },     { "Vibe to Vibrato", ids::modMode, 0.0f, 1.0f, 0 },
    };

    const auto switchAt = (size_t) ((int) (0.75 * sampleRate) / blockSize * blockSize);
    const auto window = (size_t) (0.1 * sampleRate);
    float worstRatio = 0;

    for (const auto& s : switches)
    {
        const auto left = renderSwitch (s);
        // Measures only the 9600 samples before the switch, so the start of the rendering cannot
        // raise the steady figure.
        const auto before = largestStep (left, switchAt - window * 2, switchAt);
        const auto during = largestStep (left, switchAt, switchAt + window);
        const auto after = largestStep (left, switchAt + window, left.size());
        // The two sides of a switch can differ in level, so the larger one is the yardstick. The
        // dry sine alone steps by at most about 0.5 * 2 * pi * 440 / 48000 = 0.029.
        const auto steady = std::max (before, after);
        const auto ratio = during / steady;
        worstRatio = std::max (worstRatio, ratio);

        // A hard switch of this sine would step by up to 0.5; the fades keep steps near the steady
        // ones. The little left comes from a delay line starting empty as its mode fades in.
        EXPECT_LE (during, steady * 1.5f) << s.name << ": steady " << steady << ", during " << during;
    }

    RecordProperty ("worstStepRatio", juce::String (worstRatio, 3).toStdString());
    std::printf ("worst step ratio during a switch: %.3f\n", worstRatio);
}
} // namespace
