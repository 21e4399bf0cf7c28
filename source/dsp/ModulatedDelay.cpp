#include "dsp/ModulatedDelay.h"

#include "dsp/DspMath.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::array<uint32_t, ModulatedDelay::maxVoices> voiceSeeds { 5369127u, 5377046u, 5384965u, 5392884u };

// Level of the noise the line adds to what it stores.
constexpr double lineNoise = 0.00002;
// The line's soft saturation: tanh (drive x) / drive.
constexpr double lineDrive = 1.6;
// Keeps the compressor's gain finite in silence.
constexpr double compressorFloor = 0.0001;
// Expander gain restoring the level the compressor took away.
constexpr double expanderGain = 4.0;
// Largest modulation index of the pitch-scaled kinds, which keeps the delay well inside the line.
constexpr double maxPitchModulationIndex = 0.7;
constexpr double flangerModulationIndex = 0.85;
constexpr double flangerFeedbackScale = 0.92;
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
    const auto noise = dspmath::nextRandom (noiseState);
    store (channel, static_cast<float> (dspmath::fastTanh (lineDrive * y) / lineDrive + noise * lineNoise));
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
    const auto pitchRatio = std::pow (2.0, cents * depth / 1200.0) - 1.0;

    for (size_t k = 0; k < voiceDepth.size(); ++k)
    {
        const auto index = pitchRatio / (dspmath::twoPi * rate * std::max (0.0001, voiceDelay[k].target));
        voiceDepth[k].setTarget (std::min (maxPitchModulationIndex, index));
    }
}

void ModulatedDelay::process (float* const* channels, int numChannels, int numSamples)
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

void ModulatedDelay::prepareVoiceFrame (int numSamples, VoiceFrame& frame)
{
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        auto& voice = frame.voices[k];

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

void ModulatedDelay::stepVoices (VoiceFrame& frame)
{
    const auto width = frame.width;

    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        auto& voice = frame.voices[k];
        if (voice.silentThroughout)
            continue;

        if (! voice.depthResting)
            voice.depth = voiceDepth[k].step();
        if (! voice.delayResting)
            voice.delay = voiceDelay[k].step();
        if (! voice.levelResting)
            voice.level = voiceGain[k].step();

        // A faded-out voice neither runs its oscillator nor reads the line.
        voice.silent = voice.level < 0.00001 && voiceGain[k].target <= 0.0;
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
    prepareVoiceFrame (numSamples, frame);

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

        feedbackMemory[0] = static_cast<float> (dspmath::fastTanh (sum));
        samples[i] = static_cast<float> (sum);
        line.advance();
    }
}

void ModulatedDelay::processStereo (float* const* channels, int numSamples)
{
    // Both channels run together: the line input, each voice's read, reconstruction filter and
    // expander, and the feedback, with the arithmetic of the one-channel path on each lane.
    const Double2 attack (line.attackCoefficient), release (line.releaseCoefficient), smoothing (line.envelopeCoefficient);
    const Double2 floor (compressorFloor), half (0.5), drive (lineDrive), noiseLevel (lineNoise), one (1.0), samplesPerSecond (sampleRate);
    const Double2 shortest (1.0), longest (static_cast<double> (line.length - 4)), gain (expanderGain);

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
    const auto storeFeedback = [this] (Double2 sum) {
        const auto memory = dspmath::fastTanh (sum);
        feedbackMemory[0] = static_cast<float> (memory.left());
        feedbackMemory[1] = static_cast<float> (memory.right());
    };
    Double2 lastSum;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto length = std::min (maxBlockSize, numSamples - start);

        // The oscillators and every voice's read position depend on the settings alone, not on the
        // audio: they are worked out for the whole block first, so the divisions and oscillator
        // steps of successive samples overlap instead of holding up the line.
        struct VoiceRead
        {
            Double2 fraction;
            double level;
            int wholeLeft, wholeRight;
            bool silent;
        };
        std::array<std::array<VoiceRead, maxBlockSize>, maxVoices> reads;
        std::array<float, maxBlockSize> feedbackAt;

        VoiceFrame frame;
        prepareVoiceFrame (length, frame);

        for (size_t n = 0; n < (size_t) length; ++n)
        {
            feedbackAt[n] = static_cast<float> (feedbackSmoother.step());
            frame.width = widthSmoother.step();
            stepVoices (frame);

            for (size_t k = 0; k < (size_t) maxVoices; ++k)
            {
                const auto& voice = frame.voices[k];
                auto& read = reads[k][n];
                read.silent = voice.silent;
                if (voice.silent)
                    continue;

                auto delay = Double2 (voice.delay) / (one + Double2 (voice.modLeft, voice.modRight) * Double2 (voice.depth)) * samplesPerSecond;
                delay = min (max (delay, shortest), longest);
                read.wholeLeft = static_cast<int> (delay.left());
                read.wholeRight = static_cast<int> (delay.right());
                read.fraction = delay - Double2 (static_cast<double> (read.wholeLeft), static_cast<double> (read.wholeRight));
                read.level = voice.level;
            }
        }

        for (int n = 0; n < length; ++n)
        {
            const auto i = start + n;
            const auto fb = feedbackAt[(size_t) n];

            // Line input: feedback (in single precision), compressor, band limit, saturation, noise.
            const auto vLeft = channels[0][i] + fb * feedbackMemory[0];
            const auto vRight = channels[1][i] + fb * feedbackMemory[1];
            const Double2 v (static_cast<double> (vLeft), static_cast<double> (vRight));
            const auto level = abs (v);
            compressor1 += (level - compressor1) * selectGreater (level, compressor1, attack, release);
            compressor2 += (compressor1 - compressor2) * smoothing;
            const auto compressed = v / sqrt (compressor2 + floor) * half;
            const auto y = inputState.process (filter, compressed);
            const auto noiseLeft = dspmath::nextRandom (line.noiseState);
            const auto noiseRight = dspmath::nextRandom (line.noiseState);
            const auto stored = dspmath::fastTanh (drive * y) / drive + Double2 (noiseLeft, noiseRight) * noiseLevel;
            line.store (0, static_cast<float> (stored.left()));
            line.store (1, static_cast<float> (stored.right()));

            Double2 sum (0.0);
            for (size_t k = 0; k < (size_t) maxVoices; ++k)
            {
                const auto& read = reads[k][(size_t) n];
                if (read.silent)
                    continue;

                Double2 p2, p1, p0, pMinus1;
                Double2::fromFourFloats (line.fourBehind (0, read.wholeLeft), line.fourBehind (1, read.wholeRight), p2, p1, p0, pMinus1);
                const auto tapped = dspmath::hermite (pMinus1, p0, p1, p2, read.fraction);

                const auto z = voiceState[k].process (filter, tapped);
                const auto magnitude = abs (z);
                expander1[k] += (magnitude - expander1[k]) * selectGreater (magnitude, expander1[k], attack, release);
                expander2[k] += (expander1[k] - expander2[k]) * smoothing;
                sum += expander2[k] * z * gain * Double2 (read.level);
            }

            if (feedbackInUse)
                storeFeedback (sum);
            lastSum = sum;
            channels[0][i] = static_cast<float> (sum.left());
            channels[1][i] = static_cast<float> (sum.right());
            line.advance();
        }
    }

    // Without feedback the memory is weighed by 0 on every sample; it only has to be right for
    // the next call.
    if (! feedbackInUse && numSamples > 0)
        storeFeedback (lastSum);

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
