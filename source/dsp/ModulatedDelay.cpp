#include "dsp/ModulatedDelay.h"

#include "dsp/DspMath.h"
#include "dsp/Double4.h"
#include "dsp/FastMath.h"
#include "dsp/Float4.h"
#include "dsp/Float8.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
constexpr std::array<uint32_t, ModulatedDelay::maxVoices> voiceSeeds { 5369127u, 5377046u, 5384965u, 5392884u };

// Level of the noise the line adds to what it stores.
constexpr float lineNoise = 0.00002f;
// The line's soft saturation: tanh (drive x) / drive.
constexpr float lineDrive = 1.6f;
constexpr float inverseLineDrive = 1.0f / lineDrive;
// Keeps the compressor's gain finite in silence.
constexpr double compressorFloor = 0.0001;
// Expander gain restoring the level the compressor took away.
constexpr double expanderGain = 4.0;
// Largest modulation index of the pitch-scaled kinds, which keeps the delay well inside the line.
constexpr double maxPitchModulationIndex = 0.7;
constexpr double flangerModulationIndex = 0.85;
constexpr double flangerFeedbackScale = 0.92;

/** What the line stores for band-limited samples and their noise values in -1..1, lane by lane.
    The line keeps floats, so its saturation is worked out in single precision. */
template <typename Floats>
THORNWADE_INLINE Floats lineSample (const Floats& bandLimited, const Floats& noise) noexcept
{
    return dspmath::singleTanh (Floats (lineDrive) * bandLimited) * Floats (inverseLineDrive) + noise * Floats (lineNoise);
}
} // namespace

//==============================================================================
void BucketLine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    length = static_cast<int> (std::ceil (0.05 * sampleRate)) + 8;
    for (auto& buffer : buffers)
        buffer.assign ((size_t) length, 0.0f);
    for (auto& copy : readCopies)
        copy.assign (2 * (size_t) length, 0.0f);

    attackCoefficient = dspmath::onePoleCoefficient (0.01, sampleRate);
    releaseCoefficient = dspmath::onePoleCoefficient (0.08, sampleRate);
    envelopeCoefficient = dspmath::onePoleCoefficient (0.012, sampleRate);
    clear();
    setCutoffFromDelay (0.005);
}

void BucketLine::clear()
{
    for (auto& buffer : buffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    for (auto& copy : readCopies)
        std::fill (copy.begin(), copy.end(), 0.0f);

    writeIndex = 0;
    inputFilter.clear();
    for (auto& filter : voiceFilter)
        filter.clear();

    compressorEnvelope = {};
    expanderEnvelope = {};
}

void BucketLine::setCutoffFromDelay (double delaySeconds)
{
    // While the delay rests, the filters already have their coefficients.
    if (delaySeconds == cutoffDelay && sampleRate == cutoffSampleRate)
        return;

    cutoffDelay = delaySeconds;
    cutoffSampleRate = sampleRate;

    // A 1024-stage line clocked for this delay, band-limited at a fifth of its clock rate.
    const auto clockCutoff = std::clamp (1024.0 / (2.0 * std::max (delaySeconds, 0.0003)) * 0.2, 3200.0, 9500.0);
    const auto coefficients = BiquadCoefficients::lowPass (std::min (0.45 * sampleRate, clockCutoff), 0.707, sampleRate);

    inputFilter.coefficients = coefficients;
    for (auto& filter : voiceFilter)
        filter.coefficients = coefficients;
}

double BucketLine::followEnvelope (Envelope& envelope, double level) const noexcept
{
    envelope[0] += (level - envelope[0]) * (level > envelope[0] ? attackCoefficient : releaseCoefficient);
    envelope[1] += (envelope[0] - envelope[1]) * envelopeCoefficient;
    return envelope[1];
}

void BucketLine::write (int channel, float input)
{
    const auto v = static_cast<double> (input);
    const auto envelope = followEnvelope (compressorEnvelope[(size_t) channel], std::abs (v));
    const auto compressed = v / std::sqrt (envelope + compressorFloor) * 0.5;
    const auto y = inputFilter.process (channel, compressed);
    const auto noise = dspmath::randomFloatOf (dspmath::nextRandomBits (noiseState));
    store (channel, lineSample (Float4 (static_cast<float> (y)), Float4 (noise)).firstLane());
}

double BucketLine::tap (int channel, double delaySamples) const
{
    const auto d = std::clamp (delaySamples, 1.0, static_cast<double> (length - 4));
    const auto whole = static_cast<int> (d);
    const auto fraction = d - whole;
    const auto& buffer = buffers[(size_t) channel];

    const auto at = [&] (int position) {
        if (position < 0)
            position += length;
        return static_cast<double> (buffer[(size_t) position]);
    };

    const auto newest = writeIndex - whole;
    return dspmath::hermite (at (newest + 1), at (newest), at (newest - 1), at (newest - 2), fraction);
}

double BucketLine::reconstruct (int voice, int channel, double tapped)
{
    const auto z = voiceFilter[(size_t) voice].process (channel, tapped);
    const auto envelope = followEnvelope (expanderEnvelope[(size_t) voice][(size_t) channel], std::abs (z));
    return envelope * z;
}

//==============================================================================
void ModulatedDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    line.prepare (sampleRate);

    for (size_t k = 0; k < voiceLfo.size(); ++k)
        voiceLfo[k].prepare (sampleRate, voiceSeeds[k]);

    feedbackSmoother.setTimeConstant (0.02, sampleRate);
    widthSmoother.setTimeConstant (0.02, sampleRate);
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        voiceDepth[k].setTimeConstant (0.02, sampleRate);
        voiceDelay[k].setTimeConstant (0.08, sampleRate);
        voiceGain[k].setTimeConstant (0.05, sampleRate);
    }

    reset();
}

void ModulatedDelay::reset()
{
    line.clear();
    for (size_t k = 0; k < voiceLfo.size(); ++k)
        voiceLfo[k].reset (voicePhaseOffsets[k]);

    feedbackMemory = {};
    feedbackSmoother.snapToTarget();
    widthSmoother.snapToTarget();
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        voiceDepth[k].snapToTarget();
        voiceDelay[k].snapToTarget();
        voiceGain[k].snapToTarget();
    }
}

void ModulatedDelay::configure (int newKind, double rateHz, double newDepth, double timeControl, double feedback,
                                double shape, double width, int voices)
{
    kind = std::clamp (newKind, static_cast<int> (vibratoKind), static_cast<int> (flangerKind));
    rate = std::clamp (rateHz, 0.01, 20.0);

    for (auto& lfo : voiceLfo)
        lfo.setParameters (rate, static_cast<float> (shape), 1.0f);

    depth = std::clamp (newDepth, 0.0, 1.0);
    feedbackSmoother.setTarget (kind == flangerKind ? std::clamp (feedback, -1.0, 1.0) * flangerFeedbackScale : 0.0);
    widthSmoother.setTarget (std::clamp (width, 0.0, 1.0));

    const auto count = kind == chorusKind ? std::clamp (voices, 1, maxVoices) : 1;
    const auto t = std::clamp (timeControl, 0.0, 1.0);

    for (int k = 0; k < maxVoices; ++k)
    {
        const auto voice = (size_t) k;
        voiceGain[voice].setTarget (k < count ? 1.0 / std::sqrt (static_cast<double> (count)) : 0.0);

        switch (kind)
        {
            case chorusKind:  voiceDelay[voice].setTarget ((1.0 + 0.3 * k) * 0.006); break;
            case flangerKind: voiceDelay[voice].setTarget (0.0003 * std::pow (20.0, t)); break;
            case vibratoKind:
            default:          voiceDelay[voice].setTarget (0.0015 * std::pow (16.0 / 3.0, t)); break;
        }
    }
}

void ModulatedDelay::syncToBeat (double beatPhase)
{
    for (size_t k = 0; k < voiceLfo.size(); ++k)
        voiceLfo[k].nudgeToPhase (beatPhase + voicePhaseOffsets[k]);
}

void ModulatedDelay::updateVoiceDepthTargets()
{
    if (kind == flangerKind)
    {
        for (auto& voice : voiceDepth)
            voice.setTarget (depth * flangerModulationIndex);
        return;
    }

    // Scales the modulation index so a sine sweep deviates the pitch by this many cents at
    // full depth, whatever the rate and the delay.
    const auto cents = kind == vibratoKind ? 60.0 : 30.0;
    const auto octaves = cents * depth / 1200.0;
    if (octaves != pitchOctaves)
    {
        pitchOctaves = octaves;
        pitchRatio = std::pow (2.0, octaves) - 1.0;
    }

    for (size_t k = 0; k < voiceDepth.size(); ++k)
    {
        const auto index = pitchRatio / (dspmath::twoPi * rate * std::max (0.0001, voiceDelay[k].target));
        voiceDepth[k].setTarget (std::min (maxPitchModulationIndex, index));
    }
}

THORNWADE_RUN_ON_CHOSEN_BUILD (ModulatedDelay, process, (float* const* channels, int numChannels, int numSamples), (channels, numChannels, numSamples))

void ModulatedDelay::processBaseline (float* const* channels, int numChannels, int numSamples)
{
    if (line.buffers[0].empty())
        return; // not prepared yet

    updateVoiceDepthTargets();
    line.setCutoffFromDelay (voiceDelay[0].current);

    if (numChannels >= 2)
        processStereo (channels, numSamples);
    else
        processMono (channels[0], numSamples);
}

std::array<bool, ModulatedDelay::maxVoices> ModulatedDelay::findSleepingVoices() const
{
    std::array<bool, maxVoices> asleep {};
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
        asleep[k] = voiceGain[k].current < 0.00001 && voiceGain[k].target <= 0.0 && voiceGain[k].isResting() && voiceDepth[k].isResting()
                    && voiceDelay[k].isResting();
    return asleep;
}

void ModulatedDelay::prepareVoiceFrame (int numSamples, const std::array<bool, maxVoices>& asleep, VoiceFrame& frame)
{
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        auto& voice = frame.voices[k];
        if (asleep[k])
        {
            voice.silentThroughout = voice.silent = true;
            continue;
        }

        // A voice faded out below 1e-5 stays below it for the whole call: its settings only
        // glide on, its oscillator stands still and it reads nothing.
        voice.silentThroughout = voiceGain[k].current < 0.00001 && voiceGain[k].target <= 0.0;
        if (voice.silentThroughout)
        {
            for (auto* smoother : { &voiceDepth[k], &voiceDelay[k], &voiceGain[k] })
                for (int i = 0; i < numSamples && ! smoother->isResting(); ++i)
                    smoother->step();
            voice.silent = true;
            continue;
        }

        // Settings at rest keep their values for the whole call.
        voice.depthResting = voiceDepth[k].isResting();
        voice.delayResting = voiceDelay[k].isResting();
        voice.levelResting = voiceGain[k].isResting();
        voice.depth = voiceDepth[k].current;
        voice.delay = voiceDelay[k].current;
        voice.level = voiceGain[k].current;
    }
}

bool ModulatedDelay::stepVoiceSettings (size_t k, VoiceFrame::Voice& voice)
{
    if (! voice.depthResting)
        voice.depth = voiceDepth[k].step();
    if (! voice.delayResting)
        voice.delay = voiceDelay[k].step();
    if (! voice.levelResting)
        voice.level = voiceGain[k].step();

    return voice.level < 0.00001 && voiceGain[k].target <= 0.0;
}

void ModulatedDelay::stepVoices (VoiceFrame& frame)
{
    const auto width = frame.width;

    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        auto& voice = frame.voices[k];
        if (voice.silentThroughout)
            continue;

        // A faded-out voice neither runs its oscillator nor reads the line.
        voice.silent = stepVoiceSettings (k, voice);
        if (voice.silent)
            continue;

        if (width > 0.001)
        {
            const auto [left, right] = voiceLfo[k].tick (0.25 * width);
            voice.modLeft = left;
            voice.modRight = right;
        }
        else
        {
            voice.modLeft = voice.modRight = voiceLfo[k].tick (0.0).first;
        }
    }
}

void ModulatedDelay::processMono (float* samples, int numSamples)
{
    VoiceFrame frame;
    prepareVoiceFrame (numSamples, findSleepingVoices(), frame);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto fb = feedbackSmoother.step();
        frame.width = widthSmoother.step();
        stepVoices (frame);

        const auto v = samples[i] + static_cast<float> (fb) * feedbackMemory[0];
        line.write (0, v);

        double sum = 0;
        for (size_t k = 0; k < (size_t) maxVoices; ++k)
        {
            const auto& voice = frame.voices[k];
            if (voice.silent)
                continue;

            const auto delaySamples = voice.delay / (1.0 + voice.modLeft * voice.depth) * sampleRate;
            sum += line.reconstruct ((int) k, 0, line.tap (0, delaySamples)) * expanderGain * voice.level;
        }

        feedbackMemory[0] = dspmath::singleTanh (Float4 (static_cast<float> (sum))).firstLane();
        samples[i] = static_cast<float> (sum);
        line.advance();
    }
}

void ModulatedDelay::processStereo (float* const* channels, int numSamples)
{
    // Both channels run together, each lane with the arithmetic of the one-channel path. A
    // sub-block is worked out in stages: first the settings, oscillators and read positions of
    // every sample, then the line input and the voices each in a loop of its own over a run of
    // samples. Short loops let the divisions, roots and polynomials of successive samples overlap.
    const Double2 attack (line.attackCoefficient), release (line.releaseCoefficient), smoothing (line.envelopeCoefficient);
    const Double2 floor (compressorFloor), half (0.5), one (1.0);
    const Double2 shortest (1.0), longest (static_cast<double> (line.length - 4)), gain (expanderGain);
    const auto lineLength = line.length;

    Double2 compressor1 (line.compressorEnvelope[0][0], line.compressorEnvelope[1][0]);
    Double2 compressor2 (line.compressorEnvelope[0][1], line.compressorEnvelope[1][1]);
    const StereoBiquadCoefficients filter (line.inputFilter.coefficients);
    StereoBiquadState inputState (line.inputFilter);

    std::array<StereoBiquadState, maxVoices> voiceState {
        StereoBiquadState (line.voiceFilter[0]), StereoBiquadState (line.voiceFilter[1]),
        StereoBiquadState (line.voiceFilter[2]), StereoBiquadState (line.voiceFilter[3])
    };
    std::array<Double2, maxVoices> expander1, expander2;
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        expander1[k] = Double2 (line.expanderEnvelope[k][0][0], line.expanderEnvelope[k][1][0]);
        expander2[k] = Double2 (line.expanderEnvelope[k][0][1], line.expanderEnvelope[k][1][1]);
    }

    const auto feedbackInUse = ! (feedbackSmoother.isResting() && feedbackSmoother.current == 0.0);
    const auto asleep = findSleepingVoices();
#if THORNWADE_FUSED_PATH_BUILT
    // The AVX2/FMA build places a resting voice's reads and saturates the line input two samples
    // at a time, and reads two voices that sound over the same samples side by side.
    const auto wideLanes = instructionset::fusedPathChosen();
#endif
    auto* const storedLeft = line.buffers[0].data();
    auto* const storedRight = line.buffers[1].data();
    auto* const copyLeft = line.readCopies[0].data();
    auto* const copyRight = line.readCopies[1].data();
    Double2 lastSum;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto length = std::min (maxBlockSize, numSamples - start);
        const auto firstPosition = line.writeIndex;

        // Where each voice reads at each sample.
        std::array<std::array<VoiceRead, maxBlockSize>, maxVoices> reads;
        // How many samples from the start of the sub-block each voice sounds: a voice fading out
        // stays silent once it fell silent.
        std::array<int, maxVoices> soundingFor {};
        // The longest and the shortest delay any voice reads over the sub-block, in each channel:
        // their whole parts are the longest and shortest whole delays.
        Double2 farthest (0.0), closest (static_cast<double> (lineLength));
        std::array<float, maxBlockSize> feedbackAt;
        // How far ahead in its cycle the right channel reads each voice's oscillator.
        std::array<double, maxBlockSize> offsetAt;
        // The input, kept apart: the output replaces it while later samples still go into the line.
        std::array<float, 2 * maxBlockSize> input;

        for (size_t n = 0; n < (size_t) length; ++n)
        {
            input[2 * n] = channels[0][start + (int) n];
            input[2 * n + 1] = channels[1][start + (int) n];
        }

        // A smoother at rest keeps its value for the whole sub-block.
        if (feedbackSmoother.isResting())
            std::fill_n (feedbackAt.begin(), length, static_cast<float> (feedbackSmoother.current));
        else
            for (size_t n = 0; n < (size_t) length; ++n)
                feedbackAt[n] = static_cast<float> (feedbackSmoother.step());

        const auto offsetFor = [] (double width) { return width > 0.001 ? 0.25 * width : 0.0; };
        // A width at rest reads every voice at one offset, which the oscillators take as such.
        const auto oneOffset = widthSmoother.isResting() ? offsetFor (widthSmoother.current) : 0.0;
        if (! widthSmoother.isResting())
            for (size_t n = 0; n < (size_t) length; ++n)
                offsetAt[n] = offsetFor (widthSmoother.step());
        else if (oneOffset == 0.0)
            std::fill_n (offsetAt.begin(), length, 0.0);

        VoiceFrame frame;
        prepareVoiceFrame (length, asleep, frame);
        // The voices' oscillators start and reset together: while all of them sound, their drift
        // phases move alike and one works out the drift curve for all.
        ModLfo::DriftCurve driftCurve;

        for (size_t k = 0; k < (size_t) maxVoices; ++k)
        {
            auto& voice = frame.voices[k];
            if (voice.silentThroughout)
                continue;

            auto& voiceReads = reads[k];
            // Each sample's depth, delay in samples and level while the settings glide.
            std::array<double, maxBlockSize> depthAt, delayAt, levelAt;
            // Settings at rest on a voice that is not silent throughout: it sounds at every
            // sample, with the same settings.
            const auto resting = voice.depthResting && voice.delayResting && voice.levelResting;
            auto sounding = resting ? length : 0;

            if (! resting)
            {
                for (size_t n = 0; n < (size_t) length; ++n)
                {
                    // A faded-out voice neither runs its oscillator nor reads the line.
                    const auto fadedOut = stepVoiceSettings (k, voice);
                    if (sounding < (int) n || fadedOut)
                        continue;

                    depthAt[n] = voice.depth;
                    delayAt[n] = voice.delay * sampleRate;
                    levelAt[n] = voice.level;
                    sounding = (int) n + 1;
                }
            }

            std::array<double, maxBlockSize> modLeft, modRight;
            if (oneOffset > 0.0)
                voiceLfo[k].tickBlock (oneOffset, sounding, modLeft.data(), modRight.data(), driftCurve);
            else
                voiceLfo[k].tickBlock (offsetAt.data(), sounding, modLeft.data(), modRight.data(), driftCurve);

            // Where the voice reads at each sample, from its depth, delay and level there.
            const auto placeReads = [&] (int from, auto settingsAt) {
                for (auto n = (size_t) from; n < (size_t) sounding; ++n)
                {
                    const auto [modulationDepth, delayInSamples, level] = settingsAt (n);
                    auto delay = delayInSamples / (one + Double2 (modLeft[n], modRight[n]) * modulationDepth);
                    delay = min (max (delay, shortest), longest);
                    const auto wholeLeft = static_cast<int> (delay.left());
                    const auto wholeRight = static_cast<int> (delay.right());

                    auto& read = voiceReads[n];
                    (delay - Double2 (static_cast<double> (wholeLeft), static_cast<double> (wholeRight))).toDoubles (read.fraction);
                    read.level = level;

                    auto position = firstPosition + (int) n;
                    if (position >= lineLength)
                        position -= lineLength;
                    read.oldestLeft = position - wholeLeft - 2;
                    read.oldestRight = position - wholeRight - 2;
                    if (read.oldestLeft < 0)
                        read.oldestLeft += lineLength;
                    if (read.oldestRight < 0)
                        read.oldestRight += lineLength;

                    farthest = max (farthest, delay);
                    closest = min (closest, delay);
                }
            };

            if (resting)
            {
                auto placed = 0;
#if THORNWADE_FUSED_PATH_BUILT
                if (wideLanes)
                    placed = placeRestingReadsFused (modLeft.data(), modRight.data(), sounding, voice.depth, voice.delay * sampleRate,
                                                     voice.level, firstPosition, lineLength, voiceReads.data(), farthest, closest);
#endif
                const Double2 modulationDepth (voice.depth), delayInSamples (voice.delay * sampleRate);
                placeReads (placed, [&] (size_t) { return std::tuple (modulationDepth, delayInSamples, voice.level); });
            }
            else
            {
                placeReads (0, [&] (size_t n) { return std::tuple (Double2 (depthAt[n]), Double2 (delayAt[n]), levelAt[n]); });
            }

            soundingFor[k] = sounding;
        }

        // The value fed back into the line at each sample: the memory of the sample before.
        std::array<float, 2 * (maxBlockSize + 1)> memory;
        memory[0] = feedbackMemory[0];
        memory[1] = feedbackMemory[1];
        if (! feedbackInUse)
            for (size_t n = 1; n <= (size_t) length; ++n)
            {
                memory[2 * n] = feedbackMemory[0];
                memory[2 * n + 1] = feedbackMemory[1];
            }

        // Line input of samples from..to - 1: feedback (in single precision), compressor, band
        // limit, saturation, noise.
        const auto bandLimit = [&] (int n) {
            const auto fb = feedbackAt[(size_t) n];
            const auto vLeft = input[2 * (size_t) n] + fb * memory[2 * (size_t) n];
            const auto vRight = input[2 * (size_t) n + 1] + fb * memory[2 * (size_t) n + 1];
            const Double2 v (static_cast<double> (vLeft), static_cast<double> (vRight));
            const auto level = abs (v);
            compressor1 += (level - compressor1) * selectGreater (level, compressor1, attack, release);
            compressor2 += (compressor1 - compressor2) * smoothing;
            const auto compressed = v / sqrt (compressor2 + floor) * half;
            return inputState.process (filter, compressed);
        };
        const auto store = [&] (int& position, float left, float right) {
            storedLeft[position] = left;
            storedRight[position] = right;
            copyLeft[position] = left;
            copyLeft[position + lineLength] = left;
            copyRight[position] = right;
            copyRight[position + lineLength] = right;
            if (++position >= lineLength)
                position = 0;
        };

        // The line input goes in two passes: its recursive part sample after sample, then the
        // saturation of the run several samples at a time (which draws nothing, so the noise
        // keeps its order).
        std::array<double, 2 * maxBlockSize> bandLimitedAt;
        std::array<uint32_t, 2 * maxBlockSize> noiseBits;
        std::array<float, 2 * maxBlockSize> storedAt;

        // The recursive part of one sample's line input: its band-limited value and noise.
        const auto limitBand = [&] (int n) {
            const auto at = 2 * (size_t) n;
            bandLimit (n).toDoubles (&bandLimitedAt[at]);
            noiseBits[at] = dspmath::nextRandomBits (line.noiseState);
            noiseBits[at + 1] = dspmath::nextRandomBits (line.noiseState);
        };

        // The rest of the line input of samples from..to - 1 once their recursive part is done:
        // saturated (two samples to four floats, four to eight in the AVX2/FMA build) and stored.
        const auto saturateAndStore = [&] (int from, int to) {
            auto position = firstPosition + from;
            if (position >= lineLength)
                position -= lineLength;

            auto done = from;
#if THORNWADE_FUSED_PATH_BUILT
            if (wideLanes)
                done += saturateFused (&bandLimitedAt[2 * (size_t) from], &noiseBits[2 * (size_t) from], &storedAt[2 * (size_t) from], to - from);
#endif
            for (; done < to; done += 2)
            {
                // A last sample on its own leaves the upper lanes at 0.
                const auto at = 2 * (size_t) done;
                const auto both = done + 1 < to;
                const auto floats = both ? 4 : 2;
                float noise[4] {}, stored[4];
                for (int i = 0; i < floats; ++i)
                    noise[i] = dspmath::randomFloatOf (noiseBits[at + (size_t) i]);
                const Float4 bandLimited (Double2::fromDoubles (&bandLimitedAt[at]),
                                          both ? Double2::fromDoubles (&bandLimitedAt[at + 2]) : Double2());
                lineSample (bandLimited, Float4::fromFloats (noise)).toFloats (stored);
                std::copy_n (stored, floats, &storedAt[at]);
            }

            for (int n = from; n < to; ++n)
                store (position, storedAt[2 * (size_t) n], storedAt[2 * (size_t) n + 1]);
        };

        const auto writeRun = [&] (int from, int to) {
            for (int n = from; n < to; ++n)
                limitBand (n);
            saturateAndStore (from, to);
        };

        // Voices of samples from..to - 1, each read, reconstructed and expanded in a loop of its
        // own; their sum is the output and, through the tanh, the memory fed back.
        std::array<double, 2 * maxBlockSize> sums, tappedAt;
        // `alongside (n)` runs at each sample of the loop of a lone voice that sounds from..to - 1.
        const auto readRun = [&] (int from, int to, auto alongside) {
            for (int n = from; n < to; ++n)
                Double2 (0.0).toDoubles (&sums[2 * (size_t) n]);

            for (size_t k = 0; k < (size_t) maxVoices; ++k)
            {
                const auto end = std::min (to, soundingFor[k]);
                if (end <= from)
                    continue;

#if THORNWADE_FUSED_PATH_BUILT
                if (wideLanes && k + 1 < (size_t) maxVoices && std::min (to, soundingFor[k + 1]) == end)
                {
                    readVoicePairFused (line, reads[k].data(), reads[k + 1].data(), from, end, &voiceState[k], &expander1[k],
                                        &expander2[k], sums.data());
                    ++k;
                    continue;
                }
#endif

                const auto& voiceReads = reads[k];
                auto state = voiceState[k];
                auto envelope1 = expander1[k];
                auto envelope2 = expander2[k];

                // The taps first, which depend on the line alone; then the filter and the
                // expander, which go sample after sample.
                auto tappedTo = from;
#if THORNWADE_FUSED_PATH_BUILT
                if (wideLanes)
                    tappedTo += tapVoiceFused (line, voiceReads.data(), from, end, tappedAt.data());
#endif
                for (auto n = (size_t) tappedTo; n < (size_t) end; ++n)
                {
                    const auto& read = voiceReads[n];
                    Double2 p2, p1, p0, pMinus1;
                    Double2::fromFourFloats (copyLeft + read.oldestLeft, copyRight + read.oldestRight, p2, p1, p0, pMinus1);
                    dspmath::hermite (pMinus1, p0, p1, p2, Double2::fromDoubles (read.fraction)).toDoubles (&tappedAt[2 * n]);
                }

                for (int n = from; n < end; ++n)
                {
                    const auto& read = voiceReads[(size_t) n];
                    const auto z = state.process (filter, Double2::fromDoubles (&tappedAt[2 * (size_t) n]));
                    const auto magnitude = abs (z);
                    envelope1 += (magnitude - envelope1) * selectGreater (magnitude, envelope1, attack, release);
                    envelope2 += (envelope1 - envelope2) * smoothing;
                    auto* sum = &sums[2 * (size_t) n];
                    (Double2::fromDoubles (sum) + envelope2 * z * gain * Double2 (read.level)).toDoubles (sum);
                    alongside (n);
                }

                voiceState[k] = state;
                expander1[k] = envelope1;
                expander2[k] = envelope2;
            }

            if (feedbackInUse)
            {
                auto saturated = from;
#if THORNWADE_FUSED_PATH_BUILT
                if (wideLanes)
                    saturated += feedBackFused (&sums[2 * (size_t) from], &memory[2 * (size_t) from + 2], to - from);
#endif
                for (auto n = (size_t) saturated; n < (size_t) to; n += 2)
                {
                    if (n + 1 < (size_t) to)
                        dspmath::singleTanh (Float4::fromDoubles (&sums[2 * n])).toFloats (&memory[2 * n + 2]);
                    else
                        dspmath::singleTanh (Float4 (Double2::fromDoubles (&sums[2 * n]), Double2())).toFloatPair (&memory[2 * n + 2]);
                }
            }

            for (int n = from; n < to; ++n)
            {
                channels[0][start + n] = static_cast<float> (sums[2 * (size_t) n]);
                channels[1][start + n] = static_cast<float> (sums[2 * (size_t) n + 1]);
            }
        };

        const auto nothingAlongside = [] (int) {};
#if THORNWADE_FUSED_PATH_BUILT
        // A lone voice sounding all through the sub-block, which the AVX2/FMA build can run in one
        // loop with the recursive part of the line input, so that their recursions overlap.
        const auto loneVoice = wideLanes && std::count (soundingFor.begin(), soundingFor.end(), length) == 1
                               && std::count (soundingFor.begin(), soundingFor.end(), 0) == maxVoices - 1;
#endif

        const auto longestWhole = static_cast<int> (std::max (farthest.left(), farthest.right()));
        if (! feedbackInUse && longestWhole + length + 1 < lineLength)
        {
            // Nothing of this sub-block's output comes back into the line, and no voice reaches
            // far enough back to meet what the sub-block writes ahead of it: the whole input
            // goes into the line first, or alongside a lone voice that reads nothing of the
            // sub-block (read further back than it is long).
#if THORNWADE_FUSED_PATH_BUILT
            if (loneVoice && static_cast<int> (std::min (closest.left(), closest.right())) >= length + 2)
            {
                readRun (0, length, limitBand);
                saturateAndStore (0, length);
            }
            else
#endif
            {
                writeRun (0, length);
                readRun (0, length, nothingAlongside);
            }
        }
        else
        {
            // A sample's output reads the line no later than its shortest whole delay less one
            // sample before it, and the input of the next sample needs that output. A run no longer
            // than the sub-block's shortest whole delay reads only what was written before the run
            // started, so the run's voices go as one loop, then the line input that follows them.
            const auto runLength = std::max (1, static_cast<int> (std::min (closest.left(), closest.right())));

            if (runLength > length)
            {
                // No voice reads what the sub-block writes: the line input can wait until every
                // output is known, and then goes in one piece.
                readRun (0, length, nothingAlongside);
                writeRun (0, length);
            }
            else
            {
                writeRun (0, 1);
                for (int from = 0; from < length; from += runLength)
                {
                    const auto to = std::min (from + runLength, length);
                    readRun (from, to, nothingAlongside);
                    writeRun (from + 1, std::min (to + 1, length));
                }
            }
        }

        line.writeIndex = firstPosition + length;
        if (line.writeIndex >= lineLength)
            line.writeIndex -= lineLength;

        feedbackMemory[0] = memory[2 * (size_t) length];
        feedbackMemory[1] = memory[2 * (size_t) length + 1];
        lastSum = Double2::fromDoubles (&sums[2 * ((size_t) length - 1)]);
    }

    // Without feedback the memory is weighed by 0 on every sample; it only has to be right for
    // the next call.
    if (! feedbackInUse && numSamples > 0)
    {
        dspmath::singleTanh (Float4 (lastSum, Double2())).toFloatPair (feedbackMemory.data());
    }

    line.compressorEnvelope[0] = { compressor1.left(), compressor2.left() };
    line.compressorEnvelope[1] = { compressor1.right(), compressor2.right() };
    inputState.storeTo (line.inputFilter);
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        voiceState[k].storeTo (line.voiceFilter[k]);
        line.expanderEnvelope[k][0] = { expander1[k].left(), expander2[k].left() };
        line.expanderEnvelope[k][1] = { expander1[k].right(), expander2[k].right() };
    }
}

#if THORNWADE_FUSED_PATH_BUILT
void ModulatedDelay::readVoicePairFused (const BucketLine& line, const VoiceRead* firstReads, const VoiceRead* secondReads, int from,
                                         int to, StereoBiquadState* states, Double2* envelopes1, Double2* envelopes2, double* sums)
{
    const auto& c = line.inputFilter.coefficients;
    const Double4 b0 (c.b0), b1 (c.b1), b2 (c.b2), a1 (c.a1), a2 (c.a2);
    const Double4 attack (line.attackCoefficient), release (line.releaseCoefficient), smoothing (line.envelopeCoefficient);
    const Double4 gain (expanderGain);
    const auto* const copyLeft = line.readCopies[0].data();
    const auto* const copyRight = line.readCopies[1].data();

    Double4 s1 (states[0].s1, states[1].s1), s2 (states[0].s2, states[1].s2);
    Double4 envelope1 (envelopes1[0], envelopes1[1]), envelope2 (envelopes2[0], envelopes2[1]);

    for (int n = from; n < to; ++n)
    {
        const auto& first = firstReads[n];
        const auto& second = secondReads[n];
        Double4 p2, p1, p0, pMinus1;
        Double4::fromFourFloats (copyLeft + first.oldestLeft, copyRight + first.oldestRight, copyLeft + second.oldestLeft,
                                 copyRight + second.oldestRight, p2, p1, p0, pMinus1);
        const Double4 fraction (Double2::fromDoubles (first.fraction), Double2::fromDoubles (second.fraction));
        const auto tapped = dspmath::hermite (pMinus1, p0, p1, p2, fraction);

        const auto z = biquadStep (b0, b1, b2, a1, a2, s1, s2, tapped);
        const auto magnitude = abs (z);
        envelope1 += (magnitude - envelope1) * selectGreater (magnitude, envelope1, attack, release);
        envelope2 += (envelope1 - envelope2) * smoothing;
        const auto voices = envelope2 * z * gain * Double4 (Double2 (first.level), Double2 (second.level));

        auto* sum = &sums[2 * (size_t) n];
        (Double2::fromDoubles (sum) + voices.low() + voices.high()).toDoubles (sum);
    }

    states[0].s1 = s1.low();
    states[1].s1 = s1.high();
    states[0].s2 = s2.low();
    states[1].s2 = s2.high();
    envelopes1[0] = envelope1.low();
    envelopes1[1] = envelope1.high();
    envelopes2[0] = envelope2.low();
    envelopes2[1] = envelope2.high();
}
#endif

#if THORNWADE_FUSED_PATH_BUILT
int ModulatedDelay::tapVoiceFused (const BucketLine& line, const VoiceRead* reads, int from, int to, double* tapped)
{
    const auto* const copyLeft = line.readCopies[0].data();
    const auto* const copyRight = line.readCopies[1].data();

    auto n = from;
    for (; n + 2 <= to; n += 2)
    {
        const auto& first = reads[n];
        const auto& second = reads[n + 1];
        Double4 p2, p1, p0, pMinus1;
        Double4::fromFourFloats (copyLeft + first.oldestLeft, copyRight + first.oldestRight, copyLeft + second.oldestLeft,
                                 copyRight + second.oldestRight, p2, p1, p0, pMinus1);
        const Double4 fraction (Double2::fromDoubles (first.fraction), Double2::fromDoubles (second.fraction));
        dspmath::hermite (pMinus1, p0, p1, p2, fraction).toDoubles (tapped + 2 * n);
    }
    return n - from;
}

int ModulatedDelay::feedBackFused (const double* sums, float* memory, int count)
{
    auto n = 0;
    for (; n + 4 <= count; n += 4)
        dspmath::singleTanh (Float8::fromDoubles (sums + 2 * n)).toFloats (memory + 2 * n);
    return n;
}

int ModulatedDelay::saturateFused (const double* bandLimited, const uint32_t* noiseBits, float* stored, int count)
{
    const auto lowHalf = _mm256_set1_epi32 (0xffff);
    const auto halfShift = _mm256_set1_ps (65536.0f), scale = _mm256_set1_ps (dspmath::randomScale), one = _mm256_set1_ps (1.0f);

    auto n = 0;
    for (; n + 4 <= count; n += 4)
    {
        const auto at = 2 * (size_t) n;

        // The bits as unsigned numbers rounded to float: the upper and lower halves are exact as
        // floats and their sum rounds once, as the conversion of the whole does.
        const auto bits = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (noiseBits + at));
        const auto upper = _mm256_cvtepi32_ps (_mm256_srli_epi32 (bits, 16));
        const auto lower = _mm256_cvtepi32_ps (_mm256_and_si256 (bits, lowHalf));
        const auto values = _mm256_add_ps (_mm256_mul_ps (upper, halfShift), lower);
        const Float8 noises (_mm256_sub_ps (_mm256_mul_ps (values, scale), one));
        lineSample (Float8::fromDoubles (bandLimited + at), noises).toFloats (stored + at);
    }
    return n;
}
#endif

#if THORNWADE_FUSED_PATH_BUILT
int ModulatedDelay::placeRestingReadsFused (const double* modLeft, const double* modRight, int count, double depth,
                                            double delayInSamples, double level, int firstPosition, int lineLength, VoiceRead* reads,
                                            Double2& farthest, Double2& closest)
{
    const Double4 one (1.0), shortest (1.0), longest (static_cast<double> (lineLength - 4));
    const Double4 modulationDepth (depth), restingDelay (delayInSamples);
    const auto length = _mm_set1_epi32 (lineLength), two = _mm_set1_epi32 (2), zero = _mm_setzero_si128();
    auto farthestPair = Double4 (farthest, farthest), closestPair = Double4 (closest, closest);

    auto n = 0;
    for (; n + 2 <= count; n += 2)
    {
        const auto lefts = _mm_loadu_pd (modLeft + n), rights = _mm_loadu_pd (modRight + n);
        const Double4 modulation (Double2 (_mm_unpacklo_pd (lefts, rights)), Double2 (_mm_unpackhi_pd (lefts, rights)));
        auto delay = restingDelay / (one + modulation * modulationDepth);
        delay = min (max (delay, shortest), longest);

        // Whole parts truncated toward zero, as a conversion to int does.
        const auto whole = _mm256_cvttpd_epi32 (delay.v);
        const auto fraction = delay - Double4 (_mm256_cvtepi32_pd (whole));
        auto& first = reads[n];
        auto& second = reads[n + 1];
        fraction.low().toDoubles (first.fraction);
        fraction.high().toDoubles (second.fraction);
        first.level = level;
        second.level = level;

        auto position = firstPosition + n;
        if (position >= lineLength)
            position -= lineLength;
        auto next = position + 1;
        if (next >= lineLength)
            next -= lineLength;
        auto oldest = _mm_sub_epi32 (_mm_sub_epi32 (_mm_setr_epi32 (position, position, next, next), whole), two);
        oldest = _mm_add_epi32 (oldest, _mm_and_si128 (_mm_cmplt_epi32 (oldest, zero), length));
        // Each read's two positions, left and right, are consecutive ints.
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (&first.oldestLeft), oldest);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (&second.oldestLeft), _mm_unpackhi_epi64 (oldest, oldest));

        farthestPair = max (farthestPair, delay);
        closestPair = min (closestPair, delay);
    }

    farthest = max (farthestPair.low(), farthestPair.high());
    closest = min (closestPair.low(), closestPair.high());
    return n;
}
#endif
