#include "dsp/ModulatedDelay.h"

#include "dsp/DspMath.h"
#include "dsp/Double4.h"
#include "dsp/FastMath.h"
#include "dsp/Float4.h"
#include "dsp/Float8.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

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

/** The noise values in -1..1 of consecutive bits of the noise generator, one a lane. */
template <typename Floats>
THORNWADE_INLINE Floats noiseOf (const uint32_t* bits) noexcept
{
    float noise[Floats::size];
    for (int i = 0; i < Floats::size; ++i)
        noise[i] = dspmath::randomFloatOf (bits[i]);
    return Floats::fromFloats (noise);
}

#if THORNWADE_FUSED_PATH_BUILT
template <>
THORNWADE_FUSED_TARGET inline Float8 noiseOf<Float8> (const uint32_t* bits) noexcept
{
    // The bits as unsigned numbers rounded to float: the upper and lower halves are exact as
    // floats and their sum rounds once, as the conversion of the whole does.
    const auto all = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bits));
    const auto upper = _mm256_cvtepi32_ps (_mm256_srli_epi32 (all, 16));
    const auto lower = _mm256_cvtepi32_ps (_mm256_and_si256 (all, _mm256_set1_epi32 (0xffff)));
    const auto values = _mm256_add_ps (_mm256_mul_ps (upper, _mm256_set1_ps (65536.0f)), lower);
    return Float8 (_mm256_sub_ps (_mm256_mul_ps (values, _mm256_set1_ps (dspmath::randomScale)), _mm256_set1_ps (1.0f)));
}
#endif

/** The compander's envelope of each lane: a level follower that rises at the attack rate and
    falls at the release rate, and a smoothing stage after it. */
template <typename Lanes>
struct Envelope
{
    Lanes level, smoothed;
};

template <typename Lanes>
struct EnvelopeRates
{
    Lanes attack, release, smoothing;

    explicit EnvelopeRates (const BucketLine& line) noexcept
        : attack (line.attackCoefficient), release (line.releaseCoefficient), smoothing (line.envelopeCoefficient)
    {
    }
};

template <typename Lanes>
THORNWADE_INLINE Lanes follow (Envelope<Lanes>& envelope, const Lanes& magnitude, const EnvelopeRates<Lanes>& rates) noexcept
{
    envelope.level += (magnitude - envelope.level) * selectGreater (magnitude, envelope.level, rates.attack, rates.release);
    envelope.smoothed += (envelope.level - envelope.smoothed) * rates.smoothing;
    return envelope.smoothed;
}

/** The compressor in front of the line: the input divided by the root of its envelope. */
template <typename Lanes>
THORNWADE_INLINE Lanes compress (const Lanes& input, Envelope<Lanes>& envelope, const EnvelopeRates<Lanes>& rates) noexcept
{
    return input / sqrt (follow (envelope, abs (input), rates) + Lanes (compressorFloor)) * Lanes (0.5);
}

/** The expander after a voice's reconstruction filter, restoring what the compressor took. */
template <typename Lanes>
THORNWADE_INLINE Lanes expand (const Lanes& filtered, Envelope<Lanes>& envelope, const EnvelopeRates<Lanes>& rates) noexcept
{
    return follow (envelope, abs (filtered), rates) * filtered * Lanes (expanderGain);
}

/** How far behind the write position a voice reads, in samples, before the line holds it. */
template <typename Lanes>
THORNWADE_INLINE Lanes voiceDelayOf (const Lanes& delayInSamples, const Lanes& modulation, const Lanes& modulationDepth) noexcept
{
    return delayInSamples / (Lanes (1.0) + modulation * modulationDepth);
}

/** One step of a biquad section whose coefficients are the same in every lane. */
template <typename Lanes>
THORNWADE_INLINE Lanes filterStep (const BiquadCoefficients& c, Lanes& s1, Lanes& s2, const Lanes& x) noexcept
{
    return biquadStep (Lanes (c.b0), Lanes (c.b1), Lanes (c.b2), Lanes (c.a1), Lanes (c.a2), s1, s2, x);
}

//==============================================================================
/*  Lanes and channels. A stage runs on `Channels` (Double2: left and right of one sample;
    Double1: a mono buffer's one channel) or, in the AVX2/FMA build, on Double4: two stereo
    samples, or two voices of one stereo sample. These give each arrangement its loads. */
THORNWADE_INLINE double largestChannel (const Double1& lanes) noexcept { return lanes.value(); }
THORNWADE_INLINE double largestChannel (const Double2& lanes) noexcept { return std::max (lanes.left(), lanes.right()); }
THORNWADE_INLINE double smallestChannel (const Double1& lanes) noexcept { return lanes.value(); }
THORNWADE_INLINE double smallestChannel (const Double2& lanes) noexcept { return std::min (lanes.left(), lanes.right()); }

/** The four samples each lane's read starts at, oldest first, from the read copies. */
THORNWADE_INLINE void readFour (const float* const* copies, const int* oldest, Double1& p2, Double1& p1, Double1& p0, Double1& pMinus1) noexcept
{
    const auto* four = copies[0] + oldest[0];
    p2 = Double1::fromFloats (four);
    p1 = Double1::fromFloats (four + 1);
    p0 = Double1::fromFloats (four + 2);
    pMinus1 = Double1::fromFloats (four + 3);
}

THORNWADE_INLINE void readFour (const float* const* copies, const int* oldest, Double2& p2, Double2& p1, Double2& p0, Double2& pMinus1) noexcept
{
    Double2::fromFourFloats (copies[0] + oldest[0], copies[1] + oldest[1], p2, p1, p0, pMinus1);
}

/** The modulation of `Lanes::size / channels` samples from sample n on, each channel's from its
    own oscillator output. */
template <typename Lanes>
THORNWADE_INLINE Lanes modulationAt (const double* modLeft, const double* modRight, size_t n) noexcept
{
    if constexpr (Lanes::size == 1)
        return Lanes (modLeft[n]);
    else if constexpr (Lanes::size == 2)
        return Lanes (modLeft[n], modRight[n]);
#if THORNWADE_FUSED_PATH_BUILT
    else
        return Lanes (Double2 (modLeft[n], modRight[n]), Double2 (modLeft[n + 1], modRight[n + 1]));
#endif
}

#if THORNWADE_FUSED_PATH_BUILT
THORNWADE_INLINE void readFour (const float* const* copies, const int* oldest, Double4& p2, Double4& p1, Double4& p0, Double4& pMinus1) noexcept
{
    Double4::fromFourFloats (copies[0] + oldest[0], copies[1] + oldest[1], copies[0] + oldest[2], copies[1] + oldest[3], p2, p1, p0,
                             pMinus1);
}

THORNWADE_INLINE Double2 largerHalf (const Double4& lanes) noexcept { return max (lanes.low(), lanes.high()); }
THORNWADE_INLINE Double2 smallerHalf (const Double4& lanes) noexcept { return min (lanes.low(), lanes.high()); }
#endif

/** Voices side by side: `Lanes` holds `Lanes::size / Channels::size` voices' channels. */
template <typename Lanes, typename Channels>
THORNWADE_INLINE Lanes joinVoices (const Channels* perVoice) noexcept
{
    if constexpr (Lanes::size == Channels::size)
        return perVoice[0];
#if THORNWADE_FUSED_PATH_BUILT
    else
        return Lanes (perVoice[0], perVoice[1]);
#endif
}

template <typename Lanes, typename Channels>
THORNWADE_INLINE void splitVoices (const Lanes& lanes, Channels* perVoice) noexcept
{
    if constexpr (Lanes::size == Channels::size)
        perVoice[0] = lanes;
#if THORNWADE_FUSED_PATH_BUILT
    else
    {
        perVoice[0] = lanes.low();
        perVoice[1] = lanes.high();
    }
#endif
}

template <typename Lanes, typename Channels>
THORNWADE_INLINE Lanes voicesAt (const double* const* perVoice, size_t at) noexcept
{
    if constexpr (Lanes::size == Channels::size)
        return Lanes::fromDoubles (perVoice[0] + at);
#if THORNWADE_FUSED_PATH_BUILT
    else
        return Lanes (Double2::fromDoubles (perVoice[0] + at), Double2::fromDoubles (perVoice[1] + at));
#endif
}

template <typename Lanes, typename Channels>
THORNWADE_INLINE Lanes levelsAt (const double* const* perVoice, size_t n) noexcept
{
    if constexpr (Lanes::size == Channels::size)
        return Lanes (perVoice[0][n]);
#if THORNWADE_FUSED_PATH_BUILT
    else
        return Lanes (Double2 (perVoice[0][n]), Double2 (perVoice[1][n]));
#endif
}

/** Adds the voices side by side in `voices` to `sum`, one after the other. */
template <typename Lanes, typename Channels>
THORNWADE_INLINE Channels addVoices (const Channels& sum, const Lanes& voices) noexcept
{
    if constexpr (Lanes::size == Channels::size)
        return sum + voices;
#if THORNWADE_FUSED_PATH_BUILT
    else
        return sum + voices.low() + voices.high();
#endif
}
} // namespace

//==============================================================================
void BucketLine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    length = static_cast<int> (std::ceil (0.05 * sampleRate)) + 8;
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
            voice.silentThroughout = true;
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

//==============================================================================
void ModulatedDelay::process (float* const* channels, int numChannels, int numSamples)
{
    if (instructionset::fusedPathChosen())
        processFused (channels, numChannels, numSamples);
    else
        processBaseline (channels, numChannels, numSamples);
}

void ModulatedDelay::processBaseline (float* const* channels, int numChannels, int numSamples)
{
    processOnLanes<false> (channels, numChannels, numSamples);
}

void ModulatedDelay::processFused (float* const* channels, int numChannels, int numSamples)
{
    processOnLanes<THORNWADE_FUSED_PATH_BUILT != 0> (channels, numChannels, numSamples);
}

template <bool wide>
void ModulatedDelay::processOnLanes (float* const* channels, int numChannels, int numSamples)
{
    if (line.readCopies[0].empty())
        return; // not prepared yet

    updateVoiceDepthTargets();
    line.setCutoffFromDelay (voiceDelay[0].current);

    if (numChannels >= 2)
        processChannels<Double2, wide> (channels, numSamples);
    else
        processChannels<Double1, false> (channels, numSamples);
}

//==============================================================================
/*  A call goes sub-block by sub-block, each in stages: first the settings, oscillators and read
    positions of every sample, then the line input and the voices each in a loop of its own over
    a run of samples. Short loops let the divisions, roots and polynomials of successive samples
    overlap. */
template <typename Channels>
struct ModulatedDelay::SubBlock
{
    static constexpr int channelCount = Channels::size;
    static constexpr size_t values = (size_t) channelCount * maxBlockSize;

    // The host's channels, which the output replaces sample by sample.
    float* const* audio = nullptr;
    int start = 0, length = 0;
    // The write position at the sub-block's first sample.
    int firstPosition = 0;
    // The input, kept apart: the output replaces it while later samples still go into the line.
    std::array<float, values> input;
    std::array<float, maxBlockSize> feedbackAt;
    // How far ahead in its cycle the right channel reads each voice's oscillator; a width at
    // rest reads every voice at `oneOffset`, which the oscillators take as such.
    std::array<double, maxBlockSize> offsetAt;
    double oneOffset = 0;

    /** Where one voice reads the line at each sample, channel after channel: the first of the
        four samples in the channel's read copy, the position between them, and the level. */
    struct Reads
    {
        std::array<double, values> fraction;
        std::array<int, values> oldest;
        std::array<double, maxBlockSize> level;
    };

    std::array<Reads, maxVoices> reads;
    // How many samples from the start of the sub-block each voice sounds: a voice fading out
    // stays silent once it fell silent.
    std::array<int, maxVoices> soundingFor {};
    // The longest and the shortest delay any voice reads over the sub-block, in each channel:
    // their whole parts are the longest and shortest whole delays.
    Channels farthest, closest;

    // The value fed back into the line at each sample: the memory of the sample before.
    std::array<float, values + channelCount> memory;
    // The line input: its recursive part sample after sample, then its saturation several
    // samples at a time (which draws nothing, so the noise keeps its order).
    std::array<double, values> bandLimitedAt;
    std::array<uint32_t, values> noiseBits;
    std::array<float, values> storedAt;
    // Each voice's interpolated reads, and the voices' sum: the output.
    std::array<std::array<double, values>, maxVoices> tappedAt;
    std::array<double, values> sums;
};

/** The recursive part of the line input, lane by lane: the compressor's envelope and the band
    limit's filter state. */
template <typename Channels>
struct LineInput
{
    Envelope<Channels> compressor;
    Channels s1, s2;
};

/** What carries over from one sub-block to the next: the compressor, the filters and the
    expanders, lane by lane, loaded from the line at the start of a call and stored back at its end. */
template <typename Channels>
struct ModulatedDelay::LoopState
{
    BiquadCoefficients filter;
    EnvelopeRates<Channels> rates;
    LineInput<Channels> input;
    std::array<Channels, maxVoices> voiceS1, voiceS2;
    std::array<Envelope<Channels>, maxVoices> expander;
    bool feedbackInUse = false;

    explicit LoopState (const BucketLine& line) noexcept : filter (line.inputFilter.coefficients), rates (line)
    {
        const auto& c = line.compressorEnvelope;
        input.compressor = { channelsOf<Channels> (c[0][0], c[1][0]), channelsOf<Channels> (c[0][1], c[1][1]) };
        loadFilter (line.inputFilter, input.s1, input.s2);
        for (size_t k = 0; k < (size_t) maxVoices; ++k)
        {
            loadFilter (line.voiceFilter[k], voiceS1[k], voiceS2[k]);
            const auto& e = line.expanderEnvelope[k];
            expander[k] = { channelsOf<Channels> (e[0][0], e[1][0]), channelsOf<Channels> (e[0][1], e[1][1]) };
        }
    }

    /** Stores the states; a mono buffer keeps the second channel's as they were. */
    void storeTo (BucketLine& line) const noexcept
    {
        for (int channel = 0; channel < Channels::size; ++channel)
        {
            const auto ch = (size_t) channel;
            line.compressorEnvelope[ch] = { channelOf (input.compressor.level, ch), channelOf (input.compressor.smoothed, ch) };
            line.inputFilter.state[ch] = { channelOf (input.s1, ch), channelOf (input.s2, ch) };
            for (size_t k = 0; k < (size_t) maxVoices; ++k)
            {
                line.voiceFilter[k].state[ch] = { channelOf (voiceS1[k], ch), channelOf (voiceS2[k], ch) };
                line.expanderEnvelope[k][ch] = { channelOf (expander[k].level, ch), channelOf (expander[k].smoothed, ch) };
            }
        }
    }

private:
    static void loadFilter (const Biquad& biquad, Channels& s1, Channels& s2) noexcept
    {
        s1 = channelsOf<Channels> (biquad.state[0].s1, biquad.state[1].s1);
        s2 = channelsOf<Channels> (biquad.state[0].s2, biquad.state[1].s2);
    }
};

template <typename Channels, bool wide>
void ModulatedDelay::processChannels (float* const* channels, int numSamples)
{
    constexpr auto channelCount = Channels::size;
    LoopState<Channels> state (line);
    state.feedbackInUse = ! (feedbackSmoother.isResting() && feedbackSmoother.current == 0.0);
    const auto asleep = findSleepingVoices();
    Channels lastSum;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        SubBlock<Channels> block;
        block.audio = channels;
        block.start = start;
        block.length = std::min (maxBlockSize, numSamples - start);
        block.firstPosition = line.writeIndex;
        placeSubBlock<Channels, wide> (block, state, asleep);
        scheduleRuns<Channels, wide> (block, state);

        line.writeIndex = block.firstPosition + block.length;
        if (line.writeIndex >= line.length)
            line.writeIndex -= line.length;

        const auto length = (size_t) block.length;
        for (size_t c = 0; c < (size_t) channelCount; ++c)
            feedbackMemory[c] = block.memory[channelCount * length + c];
        lastSum = Channels::fromDoubles (&block.sums[channelCount * (length - 1)]);
    }

    // Without feedback the memory is weighed by 0 on every sample; it only has to be right for
    // the next call.
    if (! state.feedbackInUse && numSamples > 0)
        for (int c = 0; c < channelCount; ++c)
            feedbackMemory[(size_t) c] = dspmath::singleTanh (static_cast<float> (channelOf (lastSum, (size_t) c)));

    state.storeTo (line);
}

template <typename Channels, bool wide>
void ModulatedDelay::placeSubBlock (SubBlock<Channels>& block, const LoopState<Channels>& state, const std::array<bool, maxVoices>& asleep)
{
    constexpr auto channelCount = Channels::size;
    const auto length = (size_t) block.length;
    for (size_t n = 0; n < length; ++n)
        for (int c = 0; c < channelCount; ++c)
            block.input[channelCount * n + (size_t) c] = block.audio[c][block.start + (int) n];

    stepFeedbackAndWidth (block);

    VoiceFrame frame;
    prepareVoiceFrame (block.length, asleep, frame);
    // The voices' oscillators start and reset together: while all of them sound, their drift
    // phases move alike and one works out the drift curve for all.
    ModLfo::DriftCurve driftCurve;
    block.farthest = Channels (0.0);
    block.closest = Channels (static_cast<double> (line.length));
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
        if (! frame.voices[k].silentThroughout)
            placeVoiceReads<Channels, wide> (k, frame.voices[k], block, driftCurve);

    for (size_t c = 0; c < (size_t) channelCount; ++c)
    {
        block.memory[c] = feedbackMemory[c];
        if (! state.feedbackInUse)
            for (size_t n = 1; n <= length; ++n)
                block.memory[channelCount * n + c] = feedbackMemory[c];
    }
}

template <typename Channels>
void ModulatedDelay::stepFeedbackAndWidth (SubBlock<Channels>& block)
{
    const auto length = (size_t) block.length;

    // A smoother at rest keeps its value for the whole sub-block.
    if (feedbackSmoother.isResting())
        std::fill_n (block.feedbackAt.begin(), length, static_cast<float> (feedbackSmoother.current));
    else
        for (size_t n = 0; n < length; ++n)
            block.feedbackAt[n] = static_cast<float> (feedbackSmoother.step());

    const auto offsetFor = [] (double width) { return width > 0.001 ? 0.25 * width : 0.0; };
    block.oneOffset = widthSmoother.isResting() ? offsetFor (widthSmoother.current) : 0.0;
    if (! widthSmoother.isResting())
        for (size_t n = 0; n < length; ++n)
            block.offsetAt[n] = offsetFor (widthSmoother.step());
    else if (block.oneOffset == 0.0)
        std::fill_n (block.offsetAt.begin(), length, 0.0);
}

namespace
{
// Which sample of a group each lane holds: of one channel (mono) or of two (stereo).
alignas (32) constexpr double sampleOfLane[2][4] { { 0.0, 1.0, 2.0, 3.0 }, { 0.0, 0.0, 1.0, 1.0 } };

/** Places one voice's reads of samples from..to - 1, `Lanes::size / channels` samples at a time:
    the delay of each channel from its modulation and the voice's settings there, held inside the
    line, split into the first of the four samples read and the position between them. Returns
    how many samples it placed: all but the last few that do not fill the lanes. */
template <typename Lanes, typename Reads, typename Settings>
THORNWADE_INLINE int placeReads (const BucketLine& line, int firstPosition, const double* modLeft, const double* modRight, int from,
                                 int to, Settings settingsAt, Reads& reads, Lanes& farthest, Lanes& closest) noexcept
{
    constexpr int channels = static_cast<int> (std::tuple_size_v<decltype (Reads::oldest)> / (size_t) ModulatedDelay::maxBlockSize);
    constexpr int samples = Lanes::size / channels;
    const auto lineLength = line.length;
    auto longest = farthest, shortest = closest;

    auto n = from;
    for (; n + samples <= to; n += samples)
    {
        const auto at = (size_t) (channels * n);
        Lanes depth, delayInSamples;
        double level;
        settingsAt ((size_t) n, depth, delayInSamples, level);
        const auto delay = line.heldDelay (voiceDelayOf (delayInSamples, modulationAt<Lanes> (modLeft, modRight, (size_t) n), depth));

        int wholeParts[Lanes::size];
        delay.toTruncatedInts (wholeParts);
        const auto whole = Lanes::fromInts (wholeParts);
        (delay - whole).toDoubles (&reads.fraction[at]);

        // The positions, whole numbers worked out exactly in the lanes: each sample's write
        // position, and from it the oldest of the four samples read, both wrapped into the line.
        const Lanes length (static_cast<double> (lineLength)), zero (0.0);
        auto position = Lanes (static_cast<double> (firstPosition + n)) + Lanes::fromDoubles (sampleOfLane[channels - 1]);
        position = selectGreater (length, position, position, position - length);
        auto oldest = position - whole - Lanes (2.0);
        oldest = selectGreater (zero, oldest, oldest + length, oldest);
        oldest.toTruncatedInts (&reads.oldest[at]);
        for (int j = 0; j < samples; ++j)
            reads.level[(size_t) (n + j)] = level;

        longest = max (longest, delay);
        shortest = min (shortest, delay);
    }

    farthest = longest;
    closest = shortest;
    return n - from;
}

/** Interpolates one voice's reads of samples from..to - 1, `Lanes::size / channels` samples at a
    time, into `tapped`. Returns how many samples it did: all but the last few that do not fill
    the lanes. */
template <typename Lanes, typename Reads>
THORNWADE_INLINE int tapReads (const BucketLine& line, const Reads& reads, int from, int to, double* tapped) noexcept
{
    constexpr int channels = static_cast<int> (std::tuple_size_v<decltype (Reads::oldest)> / (size_t) ModulatedDelay::maxBlockSize);
    constexpr int samples = Lanes::size / channels;
    const float* const copies[2] { line.readCopies[0].data(), line.readCopies[channels - 1].data() };

    auto n = from;
    for (; n + samples <= to; n += samples)
    {
        const auto at = (size_t) (channels * n);
        Lanes p2, p1, p0, pMinus1;
        readFour (copies, &reads.oldest[at], p2, p1, p0, pMinus1);
        dspmath::hermite (pMinus1, p0, p1, p2, Lanes::fromDoubles (&reads.fraction[at])).toDoubles (tapped + at);
    }
    return n - from;
}

/** The saturated line input of `count` band-limited values and their noise bits, `Floats::size`
    values at a time. Returns how many it did: all but the last few that do not fill the lanes. */
template <typename Floats>
THORNWADE_INLINE int saturateValues (const double* bandLimited, const uint32_t* noiseBits, float* stored, int count) noexcept
{
    auto i = 0;
    for (; i + Floats::size <= count; i += Floats::size)
        lineSample (Floats::fromDoubles (bandLimited + i), noiseOf<Floats> (noiseBits + i)).toFloats (stored + i);
    return i;
}

/** The values fed back from `count` values of the voices' sum, `Floats::size` at a time: their
    tanh in single precision. Returns how many it did, as `saturateValues`. */
template <typename Floats>
THORNWADE_INLINE int feedBackValues (const double* sums, float* memory, int count) noexcept
{
    auto i = 0;
    for (; i + Floats::size <= count; i += Floats::size)
        dspmath::singleTanh (Floats::fromDoubles (sums + i)).toFloats (memory + i);
    return i;
}

/** `stage` over `count` values, on eight float lanes where `wide`, then four, and the last one to
    three values padded with zeros into four. */
template <bool wide, typename Stage>
THORNWADE_INLINE void inFloatLanes (int count, Stage stage) noexcept
{
    auto done = 0;
#if THORNWADE_FUSED_PATH_BUILT
    if constexpr (wide)
        done += stage.template run<Float8> (done, count - done);
#endif
    done += stage.template run<Float4> (done, count - done);
    if (done < count)
        stage.padded (done, count - done);
}
/** The saturation of the line input as a stage of `inFloatLanes`. */
struct SaturationStage
{
    const double* bandLimited;
    const uint32_t* noiseBits;
    float* stored;

    template <typename Floats>
    THORNWADE_INLINE int run (int at, int count) const noexcept
    {
        return saturateValues<Floats> (bandLimited + at, noiseBits + at, stored + at, count);
    }

    THORNWADE_INLINE void padded (int at, int count) const noexcept
    {
        double values[4] {};
        uint32_t bits[4] {};
        float out[4];
        std::copy_n (bandLimited + at, count, values);
        std::copy_n (noiseBits + at, count, bits);
        saturateValues<Float4> (values, bits, out, 4);
        std::copy_n (out, count, stored + at);
    }
};

/** The feedback of the voices' sum as a stage of `inFloatLanes`. */
struct FeedbackStage
{
    const double* sums;
    float* memory;

    template <typename Floats>
    THORNWADE_INLINE int run (int at, int count) const noexcept
    {
        return feedBackValues<Floats> (sums + at, memory + at, count);
    }

    THORNWADE_INLINE void padded (int at, int count) const noexcept
    {
        double values[4] {};
        float out[4];
        std::copy_n (sums + at, count, values);
        feedBackValues<Float4> (values, out, 4);
        std::copy_n (out, count, memory + at);
    }
};
} // namespace

template <typename Channels, bool wide>
void ModulatedDelay::placeVoiceReads (size_t k, VoiceFrame::Voice& voice, SubBlock<Channels>& block, ModLfo::DriftCurve& driftCurve)
{
    const auto length = block.length;
    // Settings at rest on a voice that is not silent throughout: it sounds at every sample, with
    // the same settings.
    const auto resting = voice.depthResting && voice.delayResting && voice.levelResting;
    auto sounding = resting ? length : 0;

    // Each sample's depth, delay in samples and level while the settings glide.
    std::array<double, maxBlockSize> depthAt, delayAt, levelAt;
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
    if constexpr (Channels::size == 1)
        voiceLfo[k].tickBlock (modLeft.data(), sounding);
    else if (block.oneOffset > 0.0)
        voiceLfo[k].tickBlock (block.oneOffset, sounding, modLeft.data(), modRight.data(), driftCurve);
    else
        voiceLfo[k].tickBlock (block.offsetAt.data(), sounding, modLeft.data(), modRight.data(), driftCurve);

    auto& reads = block.reads[k];
    if (resting)
    {
        const auto restingDepth = voice.depth, restingDelay = voice.delay * sampleRate, restingLevel = voice.level;
        const auto restingAt = [=] (size_t, auto& modulationDepth, auto& delayInSamples, double& level) {
            using Lanes = std::decay_t<decltype (modulationDepth)>;
            modulationDepth = Lanes (restingDepth);
            delayInSamples = Lanes (restingDelay);
            level = restingLevel;
        };
        auto placed = 0;
#if THORNWADE_FUSED_PATH_BUILT
        if constexpr (wide)
        {
            auto farthest = Double4 (block.farthest, block.farthest), closest = Double4 (block.closest, block.closest);
            placed = placeReads (line, block.firstPosition, modLeft.data(), modRight.data(), 0, sounding, restingAt, reads, farthest, closest);
            block.farthest = largerHalf (farthest);
            block.closest = smallerHalf (closest);
        }
#endif
        placeReads (line, block.firstPosition, modLeft.data(), modRight.data(), placed, sounding, restingAt, reads, block.farthest,
                    block.closest);
    }
    else
    {
        const auto glidingAt = [&] (size_t n, Channels& modulationDepth, Channels& delayInSamples, double& level) {
            modulationDepth = Channels (depthAt[n]);
            delayInSamples = Channels (delayAt[n]);
            level = levelAt[n];
        };
        placeReads (line, block.firstPosition, modLeft.data(), modRight.data(), 0, sounding, glidingAt, reads, block.farthest,
                    block.closest);
    }

    block.soundingFor[k] = sounding;
}

template <typename Channels, bool wide>
void ModulatedDelay::scheduleRuns (SubBlock<Channels>& block, LoopState<Channels>& state)
{
    const auto length = block.length;
    const auto longestWhole = static_cast<int> (largestChannel (block.farthest));

    if (! state.feedbackInUse && longestWhole + length + 1 < line.length)
    {
        // Nothing of this sub-block's output comes back into the line, and no voice reaches far
        // enough back to meet what the sub-block writes ahead of it: the whole input goes into
        // the line first, or alongside a lone voice that reads nothing of the sub-block (read
        // further back than it is long), which the AVX2/FMA build runs in one loop with the
        // recursive part of the line input, so that their recursions overlap.
        if constexpr (wide)
        {
            const auto& sounding = block.soundingFor;
            const auto loneVoice = std::count (sounding.begin(), sounding.end(), length) == 1
                                   && std::count (sounding.begin(), sounding.end(), 0) == maxVoices - 1;
            if (loneVoice && static_cast<int> (smallestChannel (block.closest)) >= length + 2)
            {
                readRun<Channels, wide, true> (block, state, 0, length);
                storeRun<Channels, wide> (block, 0, length);
                return;
            }
        }

        writeRun<Channels, wide> (block, state, 0, length);
        readRun<Channels, wide, false> (block, state, 0, length);
        return;
    }

    // A sample's output reads the line no later than its shortest whole delay less one sample
    // before it, and the input of the next sample needs that output. A run no longer than the
    // sub-block's shortest whole delay reads only what was written before the run started, so
    // the run's voices go as one loop, then the line input that follows them.
    const auto runLength = std::max (1, static_cast<int> (smallestChannel (block.closest)));
    if (runLength > length)
    {
        // No voice reads what the sub-block writes: the line input can wait until every output
        // is known, and then goes in one piece.
        readRun<Channels, wide, false> (block, state, 0, length);
        writeRun<Channels, wide> (block, state, 0, length);
        return;
    }

    writeRun<Channels, wide> (block, state, 0, 1);
    for (int from = 0; from < length; from += runLength)
    {
        const auto to = std::min (from + runLength, length);
        readRun<Channels, wide, false> (block, state, from, to);
        writeRun<Channels, wide> (block, state, from + 1, std::min (to + 1, length));
    }
}

namespace
{
/** The recursive part of one sample's line input: the feedback added (in single precision),
    the compressor and the band limit, and the sample's noise drawn. */
template <typename Block, typename Channels>
THORNWADE_INLINE void limitBand (Block& block, LineInput<Channels>& input, const BiquadCoefficients& filter,
                                 const EnvelopeRates<Channels>& rates, uint32_t& noiseState, int n) noexcept
{
    constexpr auto channels = Block::channelCount;
    const auto at = (size_t) (channels * n);
    const auto fb = block.feedbackAt[(size_t) n];
    const auto last = at + channels - 1;
    const auto v = channelsOf<Channels> (static_cast<double> (block.input[at] + fb * block.memory[at]),
                                           static_cast<double> (block.input[last] + fb * block.memory[last]));
    const auto compressed = compress (v, input.compressor, rates);
    filterStep (filter, input.s1, input.s2, compressed).toDoubles (&block.bandLimitedAt[at]);
    for (size_t c = 0; c < (size_t) channels; ++c)
        block.noiseBits[at + c] = dspmath::nextRandomBits (noiseState);
}
} // namespace

template <typename Channels, bool wide>
void ModulatedDelay::writeRun (SubBlock<Channels>& block, LoopState<Channels>& state, int from, int to)
{
    // The recursion's state in locals, which stay in registers through the loop.
    auto input = state.input;
    auto noiseState = line.noiseState;
    const auto filter = state.filter;
    const auto rates = state.rates;
    for (int n = from; n < to; ++n)
        limitBand (block, input, filter, rates, noiseState, n);
    state.input = input;
    line.noiseState = noiseState;
    storeRun<Channels, wide> (block, from, to);
}

template <typename Channels, bool wide>
void ModulatedDelay::storeRun (SubBlock<Channels>& block, int from, int to)
{
    constexpr auto channels = Channels::size;
    const auto first = (size_t) (channels * from);
    inFloatLanes<wide> (channels * (to - from),
                        SaturationStage { &block.bandLimitedAt[first], &block.noiseBits[first], &block.storedAt[first] });

    auto position = block.firstPosition + from;
    if (position >= line.length)
        position -= line.length;
    for (int n = from; n < to; ++n)
    {
        for (int c = 0; c < channels; ++c)
            line.store (c, position, block.storedAt[(size_t) (channels * n + c)]);
        if (++position >= line.length)
            position = 0;
    }
}

namespace
{
/** One voice (`Lanes` as wide as `Channels`) or two side by side (Double4 of two stereo voices)
    of samples from..to - 1: the reconstruction filter and the expander over the taps, each voice
    at its level added to the sum in turn. With `withLineInput`, the recursive part of each
    sample's line input goes in the same loop. */
template <typename Lanes, bool withLineInput, typename Block, typename State>
THORNWADE_INLINE void reconstructVoices (Block& block, State& state, uint32_t& noiseState, size_t k, int from, int to,
                                         const EnvelopeRates<Lanes>& rates) noexcept
{
    using Channels = decltype (state.input.s1);
    constexpr auto channels = Block::channelCount;
    const auto next = std::min (k + 1, (size_t) ModulatedDelay::maxVoices - 1);
    const double* const tapped[2] { block.tappedAt[k].data(), block.tappedAt[next].data() };
    const double* const levels[2] { block.reads[k].level.data(), block.reads[next].level.data() };

    auto s1 = joinVoices<Lanes> (&state.voiceS1[k]), s2 = joinVoices<Lanes> (&state.voiceS2[k]);
    const Channels levelOf[2] { state.expander[k].level, state.expander[next].level };
    const Channels smoothedOf[2] { state.expander[k].smoothed, state.expander[next].smoothed };
    Envelope<Lanes> expander { joinVoices<Lanes> (levelOf), joinVoices<Lanes> (smoothedOf) };
    const auto filter = state.filter;
    auto input = state.input;
    auto noise = noiseState;

    for (int n = from; n < to; ++n)
    {
        const auto at = (size_t) (channels * n);
        const auto z = filterStep (filter, s1, s2, voicesAt<Lanes, Channels> (tapped, at));
        const auto voices = expand (z, expander, rates) * levelsAt<Lanes, Channels> (levels, (size_t) n);
        auto* sum = &block.sums[at];
        addVoices<Lanes> (Channels::fromDoubles (sum), voices).toDoubles (sum);
        if constexpr (withLineInput)
            limitBand (block, input, filter, state.rates, noise, n);
    }

    if constexpr (withLineInput)
    {
        state.input = input;
        noiseState = noise;
    }

    splitVoices (s1, &state.voiceS1[k]);
    splitVoices (s2, &state.voiceS2[k]);
    Channels levelsBack[2], smoothedBack[2];
    splitVoices (expander.level, levelsBack);
    splitVoices (expander.smoothed, smoothedBack);
    const auto count = (size_t) (Lanes::size / Channels::size);
    for (size_t v = 0; v < count; ++v)
        state.expander[k + v] = { levelsBack[v], smoothedBack[v] };
}
} // namespace

template <typename Channels, bool wide, bool withLineInput>
void ModulatedDelay::readRun (SubBlock<Channels>& block, LoopState<Channels>& state, int from, int to)
{
    constexpr auto channels = Channels::size;
    for (int n = from; n < to; ++n)
        Channels (0.0).toDoubles (&block.sums[(size_t) (channels * n)]);

    const auto tapVoice = [&] (size_t k, int end) {
        auto tapped = from;
#if THORNWADE_FUSED_PATH_BUILT
        if constexpr (wide)
            tapped += tapReads<Double4> (line, block.reads[k], tapped, end, block.tappedAt[k].data());
#endif
        tapReads<Channels> (line, block.reads[k], tapped, end, block.tappedAt[k].data());
    };

    const EnvelopeRates<Channels> rates (line);
    for (size_t k = 0; k < (size_t) maxVoices; ++k)
    {
        const auto end = std::min (to, block.soundingFor[k]);
        if (end <= from)
            continue;

        tapVoice (k, end);
#if THORNWADE_FUSED_PATH_BUILT
        // Two voices that sound over the same samples go side by side.
        if constexpr (wide && ! withLineInput)
        {
            if (k + 1 < (size_t) maxVoices && std::min (to, block.soundingFor[k + 1]) == end)
            {
                tapVoice (k + 1, end);
                reconstructVoices<Double4, false> (block, state, line.noiseState, k, from, end, EnvelopeRates<Double4> (line));
                ++k;
                continue;
            }
        }
#endif
        reconstructVoices<Channels, withLineInput> (block, state, line.noiseState, k, from, end, rates);
    }

    if (state.feedbackInUse)
    {
        const auto first = (size_t) (channels * from);
        inFloatLanes<wide> (channels * (to - from), FeedbackStage { &block.sums[first], &block.memory[first + channels] });
    }

    for (int n = from; n < to; ++n)
        for (int c = 0; c < channels; ++c)
            block.audio[c][block.start + n] = static_cast<float> (block.sums[(size_t) (channels * n + c)]);
}
