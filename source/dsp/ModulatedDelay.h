#pragma once

#include "dsp/Biquad.h"
#include "dsp/ModLfo.h"
#include "dsp/OnePoleSmoother.h"

#include <array>
#include <cstdint>
#include <vector>

/** Model of an analogue bucket-brigade line: a 2:1 compander around a band-limited, softly
    saturating, slightly noisy delay line, read by up to four voices. */
struct BucketLine
{
    static constexpr int maxVoices = 4;

    /** Sizes the buffers for 50 ms plus the interpolation margin; the only allocation. */
    void prepare (double newSampleRate);

    /** Silences the buffers and clears every filter state and envelope. */
    void clear();

    /** Tunes the input and reconstruction low-passes to a fifth of the clock rate a 1024-stage
        line would need for `delaySeconds`. */
    void setCutoffFromDelay (double delaySeconds);

    /** Compresses, band-limits and saturates one input sample and stores it at the write position. */
    void write (int channel, float input);

    /** Reads the line `delaySamples` behind the write position, held to 1..length - 4 samples. */
    double tap (int channel, double delaySamples) const;

    /** Passes a tap through voice `voice`'s reconstruction low-pass and expander. */
    double reconstruct (int voice, int channel, double tapped);

    /** Stores a sample at the write position of `channel`, in the buffer and in its read copy. */
    void store (int channel, float value) noexcept
    {
        buffers[(size_t) channel][(size_t) writeIndex] = value;
        auto* copy = readCopies[(size_t) channel].data();
        copy[writeIndex] = value;
        copy[writeIndex + length] = value;
    }

    /** The four samples a voice reads `whole` samples behind the write position, oldest first,
        as consecutive floats of the read copy. */
    const float* fourBehind (int channel, int whole) const noexcept
    {
        auto oldest = writeIndex - whole - 2;
        if (oldest < 0)
            oldest += length;
        return readCopies[(size_t) channel].data() + oldest;
    }

    /** Moves the write position on by one sample, for both channels. */
    void advance() noexcept
    {
        if (++writeIndex >= length)
            writeIndex = 0;
    }

    // Envelope stages of one channel: the level follower and its smoothing stage.
    using Envelope = std::array<double, 2>;

    double sampleRate = 48000.0;
    int length = 8;
    int writeIndex = 0;
    std::array<std::vector<float>, 2> buffers;
    // Each buffer twice in a row, so that the four samples a voice reads are always consecutive.
    std::array<std::vector<float>, 2> readCopies;
    Biquad inputFilter;
    std::array<Biquad, maxVoices> voiceFilter;
    std::array<Envelope, 2> compressorEnvelope {};
    std::array<std::array<Envelope, 2>, maxVoices> expanderEnvelope {};
    double attackCoefficient = 0;
    double releaseCoefficient = 0;
    double envelopeCoefficient = 0;
    uint32_t noiseState = 19088743u;

private:
    // The delay and the sample rate the filter coefficients were last worked out for.
    double cutoffDelay = -1.0;
    double cutoffSampleRate = 0.0;

    double followEnvelope (Envelope& envelope, double level) const noexcept;
};

/** Vibrato, chorus and flanger on one modelled bucket-brigade delay with up to four voices,
    each moved by its own modulation oscillator. */
class ModulatedDelay
{
public:
    enum Kind
    {
        vibratoKind = 0,
        chorusKind = 1,
        flangerKind = 2
    };

    static constexpr int maxVoices = BucketLine::maxVoices;
    static constexpr int maxBlockSize = 32;

    void prepare (double newSampleRate);
    void reset();

    /** Settings of one host block; every change glides (20 to 80 ms). */
    void configure (int newKind, double rateHz, double newDepth, double timeControl, double feedback,
                    double shape, double width, int voices);

    /** Pulls the voice oscillators toward the beat, each at its own offset in the cycle. */
    void syncToBeat (double beatPhase);

    /** Processes the first two channels in place. */
    void process (float* const* channels, int numChannels, int numSamples);

    /** Start phase of each voice's oscillator, and its offset from the beat in tempo sync. */
    static constexpr std::array<double, maxVoices> voicePhaseOffsets { 0.0, 0.5, 0.25, 0.75 };

    int getKind() const noexcept { return kind; }
    double getRate() const noexcept { return rate; }
    double getDepth() const noexcept { return depth; }
    const OnePoleSmoother& getFeedback() const noexcept { return feedbackSmoother; }
    const OnePoleSmoother& getWidth() const noexcept { return widthSmoother; }
    const OnePoleSmoother& getVoiceDepth (int voice) const noexcept { return voiceDepth[(size_t) voice]; }
    const OnePoleSmoother& getVoiceDelay (int voice) const noexcept { return voiceDelay[(size_t) voice]; }
    const OnePoleSmoother& getVoiceGain (int voice) const noexcept { return voiceGain[(size_t) voice]; }
    const ModLfo& getVoiceLfo (int voice) const noexcept { return voiceLfo[(size_t) voice]; }
    const BucketLine& getLine() const noexcept { return line; }

private:
    /** `process` as written, and its twin built for AVX2/FMA (see dsp/InstructionSet.h). */
    void processBaseline (float* const* channels, int numChannels, int numSamples);
    THORNWADE_FUSED_PATH void processFused (float* const* channels, int numChannels, int numSamples);

    /** The voices' smoothed settings and oscillator values of one sample, and which of them
        rest during the call. */
    struct VoiceFrame
    {
        struct Voice
        {
            double depth = 0, delay = 0, level = 0, modLeft = 0, modRight = 0;
            bool silent = false, silentThroughout = false;
            bool depthResting = false, delayResting = false, levelResting = false;
        };

        double width = 0;
        std::array<Voice, BucketLine::maxVoices> voices {};
    };

    /** Where a voice reads the line at one sample: the first of the four samples in each
        channel's read copy, the position between them, and the voice's level. */
    struct VoiceRead
    {
        double fraction[2];
        double level;
        int oldestLeft, oldestRight;
    };

#if THORNWADE_FUSED_PATH_BUILT
    /** Two voices' reads of samples from..to - 1 side by side in four lanes, each lane with the
        arithmetic of one voice's loop in `processStereo`: the taps of `firstReads` and `secondReads`
        through the reconstruction filter states and expander envelopes at `states`, `envelopes1`
        and `envelopes2` (the two voices' in turn), each voice added to `sums` in turn. */
    THORNWADE_FUSED_PATH static void readVoicePairFused (const BucketLine& line, const VoiceRead* firstReads, const VoiceRead* secondReads,
                                                         int from, int to, StereoBiquadState* states, Double2* envelopes1,
                                                         Double2* envelopes2, double* sums);

    /** A voice's taps of samples from..to - 1, two samples at a time in four lanes, each lane
        with the arithmetic of the two-lane loop in `processStereo`: from its reads to the
        interpolated values at `tapped` (left and right in turn, from sample 0 on). Returns how
        many samples it did, all but an odd last one. */
    THORNWADE_FUSED_PATH static int tapVoiceFused (const BucketLine& line, const VoiceRead* reads, int from, int to, double* tapped);

    /** The values fed back from the voices' sums of `count` stereo samples (left and right in
        turn), four samples at a time in eight float lanes, each lane with the arithmetic of the
        four-float loop in `processStereo`: their tanh, stored as floats. Returns how many samples
        it did, all but the last one to three that do not fill four. */
    THORNWADE_FUSED_PATH static int feedBackFused (const double* sums, float* memory, int count);

    /** The line input's saturation and noise of `count` stereo samples, four at a time in eight
        float lanes, each lane with the arithmetic of the four-float loop in `processStereo`: from
        the band-limited samples and the noise generator's bits (left and right in turn) to the
        stored floats. Returns how many samples it did, all but the last one to three that do not
        fill four. */
    THORNWADE_FUSED_PATH static int saturateFused (const double* bandLimited, const uint32_t* noiseBits, float* stored, int count);

    /** The reads of a voice whose settings rest, at samples 0..count - 1 of a sub-block, two
        samples at a time in four lanes, each lane with the arithmetic of the two-lane loop in
        `processStereo`: from its oscillator's outputs to the reads and the longest (`farthest`)
        and shortest (`closest`) delays over them. Returns how many samples it placed, all but an
        odd last one. */
    THORNWADE_FUSED_PATH static int placeRestingReadsFused (const double* modLeft, const double* modRight, int count, double depth,
                                                            double delayInSamples, double level, int firstPosition, int lineLength,
                                                            VoiceRead* reads, Double2& farthest, Double2& closest);
#endif

    void updateVoiceDepthTargets();
    /** The voices silent for the whole call with every setting at rest, which nothing of the
        call moves: they stay so until the settings change. */
    std::array<bool, maxVoices> findSleepingVoices() const;

    void prepareVoiceFrame (int numSamples, const std::array<bool, maxVoices>& asleep, VoiceFrame& frame);
    /** Moves voice `k`'s depth, delay and level on by one sample; true once it has faded out. */
    bool stepVoiceSettings (size_t k, VoiceFrame::Voice& voice);
    void stepVoices (VoiceFrame& frame);
    void processMono (float* samples, int numSamples);
    void processStereo (float* const* channels, int numSamples);

    double sampleRate = 48000.0;
    double rate = 1.0;
    double depth = 0;
    int kind = vibratoKind;
    OnePoleSmoother feedbackSmoother;
    OnePoleSmoother widthSmoother;
    std::array<OnePoleSmoother, maxVoices> voiceDepth {};
    std::array<OnePoleSmoother, maxVoices> voiceDelay {};
    std::array<OnePoleSmoother, maxVoices> voiceGain {};
    std::array<float, 2> feedbackMemory {};
    BucketLine line;
    std::array<ModLfo, maxVoices> voiceLfo {};

    // The pitch deviation last asked of the voices, in octaves, and 2 to that power less 1.
    double pitchOctaves = -1.0;
    double pitchRatio = 0.0;
};
