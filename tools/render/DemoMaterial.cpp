/*
 * Builds a short stereo test piece from pure arithmetic: frequency-modulated chords, a
 * plucked-string line and noise-based drums. Each instrument function hands addNote a lambda that
 * yields one sample for a time within the note, and addNote pans and mixes it into a two-channel
 * buffer. synthesiseDemoMaterial renders the three parts into separate buffers, levels each with
 * normalise over its own section, sums them and limits the peak. One seeded random generator is
 * shared by the strings and drums, so the order of the calls decides the noise each note gets.
 */
#include "DemoMaterial.h"

#include <algorithm>
#include <cmath>

namespace thornwade::render
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double beat = 60.0 / demoTempo;

double noteFrequency (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

/** Adds a signal to a buffer from `start` seconds on, with a left/right placement (-1..1). */
template <typename Signal>
void addNote (juce::AudioBuffer<float>& out, double sampleRate, double start, double length, double pan, Signal&& signal)
{
    // The signal is called once per sample in rising time order, which the stateful generators
    // below depend on. Notes running past the buffer's end are cut there.
    const auto first = (int) std::lround (start * sampleRate);
    const auto count = (int) std::lround (length * sampleRate);
    // Equal-power panning: the squares of the two gains add up to 1, so the loudness holds across
    // positions. A pan of 0 gives about 0.707 on both sides, 0.25 gives about 0.612 and 0.791.
    const auto left = std::sqrt (0.5 * (1.0 - pan));
    const auto right = std::sqrt (0.5 * (1.0 + pan));

    for (int i = 0; i < count && first + i < out.getNumSamples(); ++i)
    {
        const auto value = signal ((double) i / sampleRate);
        out.addSample (0, first + i, (float) (value * left));
        out.addSample (1, first + i, (float) (value * right));
    }
}

/** A two-operator tine piano: a body with a decaying modulation index and a short metallic ping. */
void electricPianoNote (juce::AudioBuffer<float>& out, double sampleRate, int midiNote, double start, double held,
                        double velocity, double pan)
{
    const auto f = noteFrequency (midiNote);
    const auto release = 0.12;
    // Low notes ring longer: the time constant halves every two octaves, from 3.2 s at note 36 to
    // 1.6 s at 60 and 0.8 s at 84.
    const auto decay = 1.6 * std::pow (0.5, (midiNote - 60) / 24.0);

    addNote (out, sampleRate, start, held + release, pan, [=] (double t) {
        const auto attack = std::min (1.0, t / 0.003);
        // The release falls by a factor of e every 0.03 s, so the 0.12 s appended to the note let
        // it drop to about 2 % before it is cut.
        const auto ending = t > held ? std::exp (-(t - held) / (release / 4.0)) : 1.0;
        const auto envelope = attack * std::exp (-t / decay) * ending;
        const auto index = 1.3 * std::exp (-t / 0.35) + 0.25 * velocity;
        const auto body = std::sin (twoPi * f * t + index * std::sin (twoPi * f * t));
        const auto ping = 0.25 * velocity * std::exp (-t / 0.03) * std::sin (twoPi * f * 14.0 * t + 0.8 * std::sin (twoPi * f * t));
        return velocity * envelope * (body + ping);
    });
}

/** A plucked string: a loop one period long with a damping average, started by a noise burst
    with the comb of a pick a fifth of the way along the string. */
void pickedNote (juce::AudioBuffer<float>& out, double sampleRate, juce::Random& random, int midiNote, double start,
                 double length, double pan)
{
    const auto period = sampleRate / noteFrequency (midiNote);
    // Reads reach period + 0.5 samples back and interpolate between neighbours, so the loop needs
    // some room beyond one period.
    const auto size = (int) period + 3;
    std::vector<double> noise ((size_t) size), loop ((size_t) size);

    double smoothed = 0;
    for (auto& value : noise)
    {
        smoothed += (random.nextDouble() * 2.0 - 1.0 - smoothed) * 0.6;
        value = smoothed;
    }
    const auto pickOffset = std::max (1, (int) (period * 0.2));
    for (int i = 0; i < size; ++i)
        loop[(size_t) i] = noise[(size_t) i] - (i >= pickOffset ? noise[(size_t) (i - pickOffset)] : 0.0);

    // The damping average delays by half a sample, which the loop length makes up for.
    const auto loopDelay = period - 0.5;
    int writeIndex = 0;
    double tone = 0;

    // Reads a fractional number of samples back by linear interpolation, wrapping at both ends of
    // the loop. The fraction keeps the pitch true: note 57 at 48 kHz needs a period of about
    // 218.18 samples.
    const auto delayed = [&] (double delay) {
        auto position = writeIndex - delay;
        while (position < 0)
            position += size;
        const auto index = (int) position;
        const auto fraction = position - index;
        return loop[(size_t) index] + (loop[(size_t) ((index + 1) % size)] - loop[(size_t) index]) * fraction;
    };

    addNote (out, sampleRate, start, length, pan, [&] (double t) {
        // The two reads lie one sample apart and average to a delay of exactly one period. For
        // note 57 they are about 217.68 and 218.68 samples. The factor 0.996 makes the string die
        // away, and the averaging dulls its highs faster.
        const auto y = 0.996 * 0.5 * (delayed (loopDelay) + delayed (loopDelay + 1.0));
        loop[(size_t) writeIndex] = y;
        writeIndex = (writeIndex + 1) % size;

        tone += (y - tone) * 0.55;
        // Fades the last 0.04 s to zero so that a note cut by its length does not click.
        const auto damping = std::clamp ((length - t) / 0.04, 0.0, 1.0);
        return 0.5 * tone * damping;
    });
}

void kick (juce::AudioBuffer<float>& out, double sampleRate, juce::Random& random, double start)
{
    std::vector<double> click (256);
    for (auto& c : click)
        c = random.nextDouble() * 2.0 - 1.0;

    double phase = 0;
    addNote (out, sampleRate, start, 0.45, 0.0, [&] (double t) {
        const auto frequency = 45.0 + 85.0 * std::exp (-t / 0.035);
        // The frequency sweeps from 130 Hz down towards 45 Hz, so the phase is summed sample by
        // sample; multiplying t by the current frequency would bend the pitch wrongly.
        phase += twoPi * frequency / sampleRate;
        const auto body = std::sin (phase) * std::exp (-t / 0.22);
        const auto index = (size_t) (t * sampleRate);
        const auto transient = index < click.size() ? 0.3 * click[index] * (1.0 - (double) index / (double) click.size()) : 0.0;
        return 0.75 * (body + transient);
    });
}

void snare (juce::AudioBuffer<float>& out, double sampleRate, juce::Random& random, double start, double velocity)
{
    double previous = 0;
    addNote (out, sampleRate, start, 0.3, 0.1, [&] (double t) {
        const auto noise = random.nextDouble() * 2.0 - 1.0;
        const auto bright = noise - previous; // a first difference: the snares' hiss
        previous = noise;
        const auto tone = std::sin (twoPi * 185.0 * t) * std::exp (-t / 0.06);
        return 0.45 * velocity * (0.8 * tone + 0.55 * bright * std::exp (-t / 0.11));
    });
}

void hiHat (juce::AudioBuffer<float>& out, double sampleRate, juce::Random& random, double start, bool open, double velocity)
{
    double x1 = 0, x2 = 0;
    const auto decay = open ? 0.16 : 0.035;
    addNote (out, sampleRate, start, open ? 0.4 : 0.12, -0.35, [&] (double t) {
        const auto noise = random.nextDouble() * 2.0 - 1.0;
        const auto high = noise - 2.0 * x1 + x2; // second difference: only the top of the spectrum
        x2 = x1;
        x1 = noise;
        return 0.09 * velocity * high * std::exp (-t / decay);
    });
}

/** Scales a stretch to an RMS level in dBFS. */
void normalise (juce::AudioBuffer<float>& audio, double sampleRate, const DemoSection& section, double targetDb)
{
    // The level is measured over the section and all channels, but the gain goes to the whole
    // buffer, so tails beyond the section keep their proportion.
    const auto first = (int) (section.start * sampleRate);
    const auto count = std::min (audio.getNumSamples(), (int) (section.end * sampleRate)) - first;
    double sum = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < count; ++i)
            sum += std::pow (audio.getSample (ch, first + i), 2.0);

    const auto rms = std::sqrt (sum / (count * audio.getNumChannels()));
    if (rms > 0)
        audio.applyGain ((float) (std::pow (10.0, targetDb / 20.0) / rms));
}
} // namespace

const std::vector<DemoSection>& demoSections()
{
    // synthesiseDemoMaterial picks its sections by position, so their order must stay chords,
    // line, drums. Their bounds also fit the note counts: four chords of 0.75 s fill 3 s, and ten
    // eighths of 0.25 s fill 2.5 s.
    static const std::vector<DemoSection> sections { { "Chords", 0.0, 3.0 },
                                                     { "Picked line", 3.0, 5.5 },
                                                     { "Drums", 5.5, 8.0 } };
    return sections;
}

double demoLength()
{
    return 8.5;
}

juce::AudioBuffer<float> synthesiseDemoMaterial (double sampleRate)
{
    const auto length = (int) std::lround (demoLength() * sampleRate);
    const auto& sections = demoSections();
    juce::Random random (0x7e0a0c);

    // Chords: Dm9, G13, Cmaj9, A7sus4, one and a half beats each, the top voice a little louder.
    juce::AudioBuffer<float> chords (2, length);
    chords.clear();
    const std::vector<std::vector<int>> voicings { { 50, 53, 57, 60, 64 }, { 43, 53, 59, 64, 69 },
                                                   { 48, 52, 55, 59, 62 }, { 45, 52, 55, 62, 67 } };
    for (size_t c = 0; c < voicings.size(); ++c)
    {
        const auto start = (double) c * 1.5 * beat;
        const auto& voicing = voicings[c];
        for (size_t v = 0; v < voicing.size(); ++v)
        {
            const auto spread = ((double) v / (double) (voicing.size() - 1)) * 2.0 - 1.0;
            // Each voice starts 12 ms after the one below it. Taking the same amount off the held
            // time makes all voices let go together, 0.725 s after the chord starts.
            const auto strum = 0.012 * (double) v;
            electricPianoNote (chords, sampleRate, voicing[v], start + strum, 1.45 * beat - strum,
                               v + 1 == voicing.size() ? 0.9 : 0.7, 0.45 * spread);
        }
    }
    normalise (chords, sampleRate, sections[0], -19.0);

    // The line: A minor pentatonic in eighths, the last note held.
    juce::AudioBuffer<float> line (2, length);
    line.clear();
    const std::vector<int> melody { 57, 60, 62, 64, 67, 64, 62, 60, 62, 57 };
    for (size_t n = 0; n < melody.size(); ++n)
    {
        const auto start = sections[1].start + (double) n * 0.5 * beat;
        const auto held = n + 1 == melody.size() ? 1.0 : 0.5 * beat + 0.03;
        pickedNote (line, sampleRate, random, melody[n], start, held, 0.25);
    }
    normalise (line, sampleRate, sections[1], -19.0);

    // Drums on the song's grid in sixteenths: kick on one, the "and" of two and on three, snare
    // on the backbeat with a ghost note before the bar line, closed hats on every sixteenth
    // (accented on the eighths) and an open hat on the bar's last eighth.
    juce::AudioBuffer<float> drums (2, length);
    drums.clear();
    const auto sixteenth = 0.25 * beat;
    // Steps are counted from time zero, not from the section's start, to keep the bars aligned
    // with the whole piece: 5.5 / 0.125 gives step 44, which is 12 in its bar, so the drums enter
    // on a snare.
    const auto firstStep = (int) std::lround (sections[2].start / sixteenth);
    const auto lastStep = (int) std::lround (sections[2].end / sixteenth);
    for (int step = firstStep; step < lastStep; ++step)
    {
        const auto time = step * sixteenth;
        const auto inBar = step % 16;
        if (inBar == 0 || inBar == 6 || inBar == 8)
            kick (drums, sampleRate, random, time);
        if (inBar == 4 || inBar == 12)
            snare (drums, sampleRate, random, time, 1.0);
        if (inBar == 15)
            snare (drums, sampleRate, random, time, 0.3);
        if (inBar == 14)
            hiHat (drums, sampleRate, random, time, true, 1.0);
        else if (inBar != 15)
            hiHat (drums, sampleRate, random, time, false, inBar % 2 == 0 ? 1.0 : 0.55);
    }
    normalise (drums, sampleRate, sections[2], -17.0);

    juce::AudioBuffer<float> material (2, length);
    material.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        material.addFrom (ch, 0, chords, ch, 0, length);
        material.addFrom (ch, 0, line, ch, 0, length);
        material.addFrom (ch, 0, drums, ch, 0, length);
    }

    // Only too loud a sum is scaled, down to a peak of 0.89, about 1 dB below full scale.
    const auto peak = material.getMagnitude (0, length);
    if (peak > 0.89f)
        material.applyGain (0.89f / peak);

    return material;
}
} // namespace thornwade::render
