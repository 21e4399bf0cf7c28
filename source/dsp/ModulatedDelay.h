#pragma once

#include "dsp/Biquad.h"
#include "dsp/Lanes.h"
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

    /** A read delay held to 1..length - 4 samples, so that its four samples lie inside the line. */
    template <typename Lanes>
    Lanes heldDelay (const Lanes& delaySamples) const noexcept
    {
        return min (max (delaySamples, Lanes (1.0)), Lanes (static_cast<double> (length - 4)));
    }

    /** Stores a sample of `channel` at `position`, in both halves of its read copy. */
    void store (int channel, int position, float value) noexcept
    {
        auto* copy = readCopies[(size_t) channel].data();
        copy[position] = value;
        copy[position + length] = value;
    }

    // Envelope stages of one channel: the level follower and its smoothing stage.
    using Envelope = std::array<double, 2>;

    double sampleRate = 48000.0;
    int length = 8;
    int writeIndex = 0;
    // Each channel's line twice in a row, so that the four samples a read needs are always
    // consecutive.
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

    /** The voices' smoothed settings of one sample, and which of them rest during a sub-block. */
    struct VoiceFrame
    {
        struct Voice
        {
            double depth = 0, delay = 0, level = 0;
            bool silentThroughout = false;
            bool depthResting = false, delayResting = false, levelResting = false;
        };

        std::array<Voice, BucketLine::maxVoices> voices {};
    };

    // The work of one sub-block and the loop state of one call, over one lane per channel
    // (defined with the stages).
    template <typename Channels>
    struct SubBlock;
    template <typename Channels>
    struct LoopState;

    void updateVoiceDepthTargets();
    /** The voices silent for the whole call with every setting at rest, which nothing of the
        call moves: they stay so until the settings change. */
    std::array<bool, maxVoices> findSleepingVoices() const;

    void prepareVoiceFrame (int numSamples, const std::array<bool, maxVoices>& asleep, VoiceFrame& frame);
    /** Moves voice `k`'s depth, delay and level on by one sample; true once it has faded out. */
    bool stepVoiceSettings (size_t k, VoiceFrame::Voice& voice);

    template <bool wide>
    void processOnLanes (float* const* channels, int numChannels, int numSamples);

    /** Both channels (`Channels` Double2) or the first alone (Double1), sub-block by sub-block;
        `wide` runs the stages that pay on four lanes of the AVX2/FMA build. */
    template <typename Channels, bool wide>
    void processChannels (float* const* channels, int numSamples);

    /** A sub-block's input, its feedback and width, and where each voice reads at each sample. */
    template <typename Channels, bool wide>
    void placeSubBlock (SubBlock<Channels>& block, const LoopState<Channels>& state, const std::array<bool, maxVoices>& asleep);
    template <typename Channels>
    void stepFeedbackAndWidth (SubBlock<Channels>& block);
    template <typename Channels, bool wide>
    void placeVoiceReads (size_t k, VoiceFrame::Voice& voice, SubBlock<Channels>& block, ModLfo::DriftCurve& driftCurve);
    template <typename Channels, bool wide>
    void scheduleRuns (SubBlock<Channels>& block, LoopState<Channels>& state);
    template <typename Channels, bool wide>
    void writeRun (SubBlock<Channels>& block, LoopState<Channels>& state, int from, int to);
    template <typename Channels, bool wide>
    void storeRun (SubBlock<Channels>& block, int from, int to);
    template <typename Channels, bool wide, bool withLineInput>
    void readRun (SubBlock<Channels>& block, LoopState<Channels>& state, int from, int to);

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
