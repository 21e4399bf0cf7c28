#include "dsp/TremoloModule.h"

#include "dsp/DspMath.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double crossoverQ = 0.7071068;
// Exponent of the gain curve: the bands stay near full level longer than a plain sine would.
constexpr double swingCurve = 1.6;
// Largest cut of a band by the balance (-12 dB).
constexpr double balanceCut = 0.75;
constexpr double maxDriveDb = 24.0;
constexpr double driveBias = 0.15;
// Input level the drive leaves unchanged.
constexpr double driveUnityLevel = 0.25;
constexpr double squareSharpness = 8.0;

/** Tremolo drive: an asymmetric tanh that leaves a sample of 0.25 unchanged. */
struct DriveCurve
{
    double gain = 1, bias = 0, offset = 0, norm = 1;

    explicit DriveCurve (double drive)
    {
        const auto db = maxDriveDb * drive;
        gain = db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
        bias = driveBias * drive;
        offset = std::tanh (bias);
        norm = drive > 0.0 ? driveUnityLevel / (std::tanh (driveUnityLevel * gain + bias) - offset) : 1.0;
    }
};

/** The modulation's wave: the sine, blended toward the triangle up to a shape of 0.5 and on from
    the triangle toward a near square up to 1. */
struct WaveShape
{
    bool shaped;
    double squareAmount, triangleAmount, squareNorm;

    explicit WaveShape (float shape)
        : shaped (shape > 0.0f),
          squareAmount (std::clamp (2.0 * static_cast<double> (shape) - 1.0, 0.0, 1.0)),
          triangleAmount (std::clamp (2.0 * static_cast<double> (shape), 0.0, 1.0)),
          squareNorm (std::tanh (squareSharpness))
    {
    }

    /** The modulation value at each lane's phase (in cycles, -1..1). */
    template <typename Lanes>
    THORNWADE_INLINE Lanes at (const Lanes& phase) const
    {
        Lanes quarter;
        auto value = dspmath::sinTwoPi (phase, quarter);
        if (shaped)
        {
            // The triangle that asin (s) x 2 / pi gives, straight from the phase.
            const auto triangle = Lanes (4.0) * quarter;
            if (squareAmount > 0.0)
                value = triangle + (dspmath::preciseTanh (Lanes (squareSharpness) * value) / Lanes (squareNorm) - triangle) * Lanes (squareAmount);
            else
                value = value + (triangle - value) * Lanes (triangleAmount);
        }
        return value;
    }
};

/** How the channels' modulation relates: the right channel lags by `offset` cycles. Without a
    lag both channels share one gain curve; at half a cycle the right channel's modulation is the
    left one's negated, so its low band follows the left high band's curve and the other way
    round. Either way one curve per sample serves both channels; any other lag needs one for each. */
struct ChannelCurves
{
    double offset;
    bool mirrored, perChannel;

    ChannelCurves (bool stereoBuffer, float stereo)
        : offset (stereoBuffer ? 0.5 * static_cast<double> (stereo) : 0.0), mirrored (offset == 0.5), perChannel (offset != 0.0 && ! mirrored)
    {
    }
};

/** The crossover's four sections with both channels' states: two low-pass sections in series
    give the low band, two high-pass sections the high band. */
struct BandSplit
{
    Double2 lowB0, highB0, a1, a2;
    StereoPassSection<false> low1, low2;
    StereoPassSection<true> high1, high2;

    BandSplit (const Biquad& lowPass1, const Biquad& lowPass2, const Biquad& highPass1, const Biquad& highPass2)
        : lowB0 (lowPass1.coefficients.b0),
          highB0 (highPass1.coefficients.b0),
          a1 (lowPass1.coefficients.a1),
          a2 (lowPass1.coefficients.a2),
          low1 (lowPass1),
          low2 (lowPass2),
          high1 (highPass1),
          high2 (highPass2)
    {
    }

    void split (Double2 x, Double2& low, Double2& high)
    {
        low = low2.process (lowB0, a1, a2, low1.process (lowB0, a1, a2, x));
        high = high2.process (highB0, a1, a2, high1.process (highB0, a1, a2, x));
    }

    void storeTo (Biquad& lowPass1, Biquad& lowPass2, Biquad& highPass1, Biquad& highPass2, bool stereoBuffer) const
    {
        low1.storeTo (lowPass1, stereoBuffer);
        low2.storeTo (lowPass2, stereoBuffer);
        high1.storeTo (highPass1, stereoBuffer);
        high2.storeTo (highPass2, stereoBuffer);
    }
};

/** A call's blend from the input to the tremolo output: from `start` at its beginning to
    start + change after its last sample. */
struct GainRamp
{
    double start, change;
    int numSamples;

    /** The gain of sample `i`. */
    double at (int i) const { return start + (i + 1) * change / numSamples; }
};
} // namespace

void TremoloModule::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    setCrossover (crossoverTarget);
    incrementCoefficient = dspmath::onePoleCoefficient (0.05, sampleRate);

    const auto rampLength = static_cast<int> (std::floor (0.03 * sampleRate));
    depthRamp.reset (rampLength);
    balanceRamp.reset (rampLength);
    driveRamp.reset (rampLength);
    reset();
}

void TremoloModule::reset()
{
    clearCrossover();
    phase = 0;
}

void TremoloModule::clearCrossover()
{
    lowPass1.clear();
    lowPass2.clear();
    highPass1.clear();
    highPass2.clear();
}

void TremoloModule::setCrossover (double frequencyHz)
{
    crossoverCurrent = frequencyHz;
    const auto low = BiquadCoefficients::lowPass (frequencyHz, crossoverQ, sampleRate);
    const auto high = BiquadCoefficients::highPass (frequencyHz, crossoverQ, sampleRate);
    lowPass1.coefficients = low;
    lowPass2.coefficients = low;
    highPass1.coefficients = high;
    highPass2.coefficients = high;
}

void TremoloModule::setParameters (const Settings& settings, bool snap)
{
    phaseIncrementTarget = std::clamp (settings.rateHz, 0.01, 40.0) / sampleRate;
    if (snap)
        phaseIncrement = phaseIncrementTarget;

    const auto depth = std::clamp (settings.mix, 0.0f, 1.0f);
    if (snap)
        depthRamp.setCurrentAndTargetValue (depth);
    else
        depthRamp.setTargetValue (depth);

    balanceRamp.setTargetValue (std::clamp (settings.balance, -1.0f, 1.0f));
    driveRamp.setTargetValue (std::clamp (settings.drive, 0.0f, 1.0f));
    shape = std::clamp (settings.shape, 0.0f, 1.0f);
    stereo = std::clamp (settings.stereo, 0.0f, 1.0f);
    crossoverTarget = std::clamp (settings.crossoverHz, 200.0, 2000.0);
}

void TremoloModule::syncPhase (double newPhase)
{
    phase = newPhase - std::floor (newPhase);
    phaseIncrement = phaseIncrementTarget;
}

double TremoloModule::nextPhaseIncrement() const noexcept
{
    return phaseIncrement + (phaseIncrementTarget - phaseIncrement) * incrementCoefficient;
}

void TremoloModule::advancePhase() noexcept
{
    phaseIncrement = nextPhaseIncrement();
    phase += phaseIncrement;
    if (phase >= 1.0)
        phase -= 1.0;
}

void TremoloModule::skipPhase (int numSamples) noexcept
{
    // At a settled rate every sample moves the phase by the same step: one multiplication does
    // the work of the steps, to within their rounding.
    if (nextPhaseIncrement() == phaseIncrement)
    {
        phase += numSamples * phaseIncrement;
        phase -= std::floor (phase);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        advancePhase();
}

//==============================================================================
/*  The modulation depends on the phase and the ramps alone: a call works it out for a whole
    block of up to `maxBlockSize` samples first, so that the powers of successive samples overlap
    instead of holding up the audio, and then plays the block's audio. */
struct TremoloModule::BlockModulation
{
    explicit BlockModulation (const ChannelCurves& channelCurves) : curves (channelCurves) {}

    const ChannelCurves curves;
    int length = 0;
    std::array<double, maxBlockSize> depthAt, lowScaleAt, highScaleAt;

    // The drive curve of each sample, and the drive it was last worked out for.
    std::array<double, maxBlockSize> driveGainAt, driveBiasAt, driveOffsetAt, driveNormAt;
    std::array<bool, maxBlockSize> drivenAt;
    bool driven = false;
    float curveDrive = 0.0f;
    DriveCurve curve { 0.0 };

    // The phases of the block's curves: one for each sample, or for each channel of each sample
    // side by side (left, right); their cuts of the low band (up) and of the high band (down),
    // padded to whole steps of the widest lanes.
    std::array<double, 2 * maxBlockSize> curvePhaseAt, upAt, downAt;
    int curveCount = 0;

    // The gains of the bands for both channels (left, right) of each sample.
    std::array<double, 2 * maxBlockSize> lowGainAt, highGainAt;

    /** Each curve's modulation and the bands' cuts, `Lanes` curves at a time. */
    template <typename Lanes>
    THORNWADE_INLINE void cutBands (const WaveShape& wave)
    {
        const Lanes one (1.0), half (0.5), zero (0.0);
        for (auto k = curveCount; k % Lanes::size != 0; ++k)
            curvePhaseAt[(size_t) k] = curvePhaseAt[(size_t) curveCount - 1];

        for (size_t k = 0; k < (size_t) curveCount; k += Lanes::size)
        {
            const auto s = wave.at (Lanes::fromDoubles (&curvePhaseAt[k]));
            dspmath::precisePow (max ((s + one) * half, zero), swingCurve).toDoubles (&upAt[k]);
            dspmath::precisePow (max ((one - s) * half, zero), swingCurve).toDoubles (&downAt[k]);
        }
    }

    /** The gains of both bands in both channels: 1 - cut x depth, scaled by the balance. */
    void gainBands()
    {
        const Double2 one (1.0);
        for (size_t n = 0; n < (size_t) length; ++n)
        {
            Double2 up, down;
            if (curves.perChannel)
            {
                up = Double2::fromDoubles (&upAt[2 * n]);
                down = Double2::fromDoubles (&downAt[2 * n]);
            }
            else
            {
                up = Double2 (upAt[n], curves.mirrored ? downAt[n] : upAt[n]);
                down = Double2 (downAt[n], curves.mirrored ? upAt[n] : downAt[n]);
            }

            const Double2 depth (depthAt[n]);
            ((one - up * depth) * Double2 (lowScaleAt[n])).toDoubles (&lowGainAt[2 * n]);
            ((one - down * depth) * Double2 (highScaleAt[n])).toDoubles (&highGainAt[2 * n]);
        }
    }

    /** The block's audio from sample `start` of the call on, in place. */
    THORNWADE_INLINE void play (BandSplit& bands, float* const* channels, bool stereoBuffer, int start, const GainRamp& gain) const
    {
        // A gain that stays put over the call is the same for every sample.
        const auto rampingGain = gain.change != 0.0;
        if (driven)
        {
            if (rampingGain)
                playWith<true, true> (bands, channels, stereoBuffer, start, gain);
            else
                playWith<true, false> (bands, channels, stereoBuffer, start, gain);
        }
        else
        {
            if (rampingGain)
                playWith<false, true> (bands, channels, stereoBuffer, start, gain);
            else
                playWith<false, false> (bands, channels, stereoBuffer, start, gain);
        }
    }

    template <bool withDrive, bool rampingGain>
    THORNWADE_INLINE void playWith (BandSplit& bands, float* const* channels, bool stereoBuffer, int start, const GainRamp& gain) const
    {
        for (int n = 0; n < length; ++n)
        {
            const auto i = start + n;
            const auto x = Double2 (static_cast<double> (channels[0][i]), static_cast<double> (channels[stereoBuffer ? 1 : 0][i]));
            auto v = x;
            if constexpr (withDrive)
                if (drivenAt[(size_t) n])
                    v = drive (x, (size_t) n);

            Double2 low, high;
            bands.split (v, low, high);
            const auto y = Double2::fromDoubles (&lowGainAt[2 * (size_t) n]) * low + Double2::fromDoubles (&highGainAt[2 * (size_t) n]) * high;
            const auto out = x + (y - x) * Double2 (rampingGain ? gain.at (i) : gain.start);

            channels[0][i] = static_cast<float> (out.left());
            if (stereoBuffer)
                channels[1][i] = static_cast<float> (out.right());
        }
    }

    /** Sample `n` driven through its drive curve. */
    THORNWADE_INLINE Double2 drive (Double2 x, size_t n) const
    {
        const auto bias = Double2 (driveBiasAt[n]);
        return (dspmath::preciseTanh (x * Double2 (driveGainAt[n]) + bias) - Double2 (driveOffsetAt[n])) * Double2 (driveNormAt[n]);
    }
};

template <typename ModulationLanes>
THORNWADE_INLINE void TremoloModule::play (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd)
{
    if (gainStart <= 0.0f && gainEnd <= 0.0f)
    {
        rest (numSamples);
        return;
    }

    idle = false;
    glideCrossover (numSamples);

    const auto stereoBuffer = std::min (numChannels, 2) == 2;
    const WaveShape wave (shape);
    const ChannelCurves curves (stereoBuffer, stereo);
    const GainRamp gain { static_cast<double> (gainStart), static_cast<double> (gainEnd) - gainStart, numSamples };
    BandSplit bands (lowPass1, lowPass2, highPass1, highPass2);
    BlockModulation block (curves);

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        block.length = std::min (maxBlockSize, numSamples - start);
        advancePhases (block);
        rampDepth (block);
        rampBalance (block);
        rampDrive (block);
        block.cutBands<ModulationLanes> (wave);
        block.gainBands();
        block.play (bands, channels, stereoBuffer, start, gain);
    }

    bands.storeTo (lowPass1, lowPass2, highPass1, highPass2, stereoBuffer);
}

void TremoloModule::process (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd)
{
    if (instructionset::fusedPathChosen())
        processFused (channels, numChannels, numSamples, gainStart, gainEnd);
    else
        processBaseline (channels, numChannels, numSamples, gainStart, gainEnd);
}

void TremoloModule::processBaseline (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd)
{
    play<Double2> (channels, numChannels, numSamples, gainStart, gainEnd);
}

// The AVX2/FMA build works out the modulation of four curves at a time.
#if THORNWADE_FUSED_PATH_BUILT
void TremoloModule::processFused (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd)
{
    play<Double4> (channels, numChannels, numSamples, gainStart, gainEnd);
}
#else
void TremoloModule::processFused (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd)
{
    processBaseline (channels, numChannels, numSamples, gainStart, gainEnd);
}
#endif

void TremoloModule::rest (int numSamples)
{
    // Keep the rhythm running so the tremolo does not restart when it is switched in again.
    skipPhase (numSamples);

    depthRamp.skip (numSamples);
    balanceRamp.skip (numSamples);
    driveRamp.skip (numSamples);

    if (! idle)
    {
        clearCrossover();
        idle = true;
    }
}

void TremoloModule::glideCrossover (int numSamples)
{
    if (std::abs (crossoverTarget - crossoverCurrent) > 0.005 * crossoverCurrent)
        setCrossover (crossoverCurrent + std::min (1.0, numSamples / (0.03 * sampleRate)) * (crossoverTarget - crossoverCurrent));
}

void TremoloModule::advancePhases (BlockModulation& block) noexcept
{
    const auto& curves = block.curves;
    for (size_t n = 0; n < (size_t) block.length; ++n)
    {
        advancePhase();
        if (curves.perChannel)
        {
            block.curvePhaseAt[2 * n] = phase;
            block.curvePhaseAt[2 * n + 1] = phase - curves.offset;
        }
        else
        {
            block.curvePhaseAt[n] = phase;
        }
    }
    block.curveCount = curves.perChannel ? 2 * block.length : block.length;
}

void TremoloModule::rampDepth (BlockModulation& block)
{
    // A ramp at rest gives its target for every sample of the block.
    if (depthRamp.isSmoothing())
        for (size_t n = 0; n < (size_t) block.length; ++n)
            block.depthAt[n] = static_cast<double> (depthRamp.getNextValue());
    else
        std::fill_n (block.depthAt.begin(), block.length, static_cast<double> (depthRamp.getTargetValue()));
}

void TremoloModule::rampBalance (BlockModulation& block)
{
    // The balance cuts the low band above 0 and the high band below.
    const auto scale = [&block] (size_t n, double balance) {
        block.lowScaleAt[n] = 1.0 - std::max (balance, 0.0) * balanceCut;
        block.highScaleAt[n] = 1.0 - std::max (-balance, 0.0) * balanceCut;
    };
    if (balanceRamp.isSmoothing())
    {
        for (size_t n = 0; n < (size_t) block.length; ++n)
            scale (n, static_cast<double> (balanceRamp.getNextValue()));
    }
    else
    {
        scale (0, static_cast<double> (balanceRamp.getTargetValue()));
        std::fill_n (block.lowScaleAt.begin() + 1, block.length - 1, block.lowScaleAt[0]);
        std::fill_n (block.highScaleAt.begin() + 1, block.length - 1, block.highScaleAt[0]);
    }
}

void TremoloModule::rampDrive (BlockModulation& block)
{
    // The drive resting at 0 leaves the input as it is.
    block.driven = false;
    if (! driveRamp.isSmoothing() && driveRamp.getTargetValue() <= 0.0f)
        return;

    for (size_t n = 0; n < (size_t) block.length; ++n)
    {
        const auto drive = driveRamp.getNextValue();
        if (drive != block.curveDrive)
        {
            block.curve = DriveCurve (drive);
            block.curveDrive = drive;
        }

        block.drivenAt[n] = drive > 0.0f;
        block.driven = block.driven || block.drivenAt[n];
        block.driveGainAt[n] = block.curve.gain;
        block.driveBiasAt[n] = block.curve.bias;
        block.driveOffsetAt[n] = block.curve.offset;
        block.driveNormAt[n] = block.curve.norm;
    }
}
