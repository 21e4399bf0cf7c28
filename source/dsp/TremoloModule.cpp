#include "dsp/TremoloModule.h"

#include "dsp/DspMath.h"
#include "dsp/FastMath.h"

#include <algorithm>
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

    DriveCurve() = default;

    explicit DriveCurve (double drive)
    {
        const auto db = maxDriveDb * drive;
        gain = db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0);
        bias = driveBias * drive;
        offset = std::tanh (bias);
        norm = drive > 0.0 ? driveUnityLevel / (std::tanh (driveUnityLevel * gain + bias) - offset) : 1.0;
    }

    Double2 apply (Double2 v) const
    {
        return (dspmath::fastTanh (v * Double2 (gain) + Double2 (bias)) - Double2 (offset)) * Double2 (norm);
    }
};

/** Cut of the low band (`up`) and of the high band (`down`) for a modulation value in -1..1. */
struct BandSwing
{
    double up, down;

    static BandSwing of (double s)
    {
        const auto both = dspmath::fastPow (max (Double2 ((s + 1.0) / 2.0, (1.0 - s) / 2.0), Double2 (0.0)), swingCurve);
        return { both.left(), both.right() };
    }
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

void TremoloModule::advancePhase() noexcept
{
    phaseIncrement += (phaseIncrementTarget - phaseIncrement) * incrementCoefficient;
    phase += phaseIncrement;
    if (phase >= 1.0)
        phase -= 1.0;
}

void TremoloModule::skipPhase (int numSamples) noexcept
{
    // At a settled rate every sample moves the phase by the same step: one multiplication does
    // the work of the steps, to within their rounding.
    if (phaseIncrement + (phaseIncrementTarget - phaseIncrement) * incrementCoefficient == phaseIncrement)
    {
        phase += numSamples * phaseIncrement;
        phase -= std::floor (phase);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        advancePhase();
}

void TremoloModule::process (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd)
{
    if (gainStart <= 0.0f && gainEnd <= 0.0f)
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
        return;
    }

    idle = false;
    if (std::abs (crossoverTarget - crossoverCurrent) > 0.005 * crossoverCurrent)
        setCrossover (crossoverCurrent + std::min (1.0, numSamples / (0.03 * sampleRate)) * (crossoverTarget - crossoverCurrent));

    const auto channelCount = std::min (numChannels, 2);
    const auto morph = 2.0 * static_cast<double> (shape);
    const auto squareAmount = std::clamp (morph - 1.0, 0.0, 1.0);
    const auto triangleAmount = std::clamp (morph, 0.0, 1.0);
    const auto squareNorm = std::tanh (squareSharpness);
    const auto sharedModulation = shape <= 0.0f && stereo <= 0.0f;
    const auto gainChange = static_cast<double> (gainEnd) - gainStart;

    float curveDrive = 0.0f;
    DriveCurve curve (0.0);

    // Both channels run through the crossover together; a mono buffer leaves the second
    // channel's filter states as they were.
    const StereoBiquadCoefficients low (lowPass1.coefficients), high (highPass1.coefficients);
    StereoBiquadState low1 (lowPass1), low2 (lowPass2), high1 (highPass1), high2 (highPass2);
    const auto stereoBuffer = channelCount == 2;
    const Double2 one (1.0);

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto length = std::min (maxBlockSize, numSamples - start);

        // The modulation depends on the phase and the ramps alone: it is worked out for the whole
        // block first, so the powers of successive samples overlap instead of holding up the audio.
        std::array<Double2, maxBlockSize> lowGainAt, highGainAt, lowScaleAt, highScaleAt;
        std::array<DriveCurve, maxBlockSize> curveAt;
        std::array<bool, maxBlockSize> drivenAt;

        for (size_t n = 0; n < (size_t) length; ++n)
        {
            advancePhase();
            const auto depth = static_cast<double> (depthRamp.getNextValue());
            const auto balance = static_cast<double> (balanceRamp.getNextValue());
            const auto drive = driveRamp.getNextValue();

            if (drive != curveDrive)
            {
                curve = DriveCurve (drive);
                curveDrive = drive;
            }
            drivenAt[n] = drive > 0.0f;
            if (drivenAt[n])
                curveAt[n] = curve;

            BandSwing swing[2] {};
            if (sharedModulation)
            {
                swing[0] = swing[1] = BandSwing::of (dspmath::sinTwoPi (phase));
            }
            else
            {
                for (int ch = 0; ch < channelCount; ++ch)
                {
                    const auto offset = ch == 1 ? 0.5 * static_cast<double> (stereo) : 0.0;
                    auto s = dspmath::sinTwoPi (phase - offset);
                    if (shape > 0.0f)
                    {
                        const auto triangle = std::asin (std::clamp (s, -1.0, 1.0)) * 2.0 / dspmath::pi;
                        if (squareAmount > 0.0)
                            s = triangle + (dspmath::fastTanh (squareSharpness * s) / squareNorm - triangle) * squareAmount;
                        else
                            s = s + (triangle - s) * triangleAmount;
                    }
                    swing[ch] = BandSwing::of (s);
                }
            }

            const Double2 depths (depth);
            lowGainAt[n] = one - Double2 (swing[0].up, swing[1].up) * depths;
            highGainAt[n] = one - Double2 (swing[0].down, swing[1].down) * depths;
            lowScaleAt[n] = Double2 (1.0 - std::max (balance, 0.0) * balanceCut);
            highScaleAt[n] = Double2 (1.0 - std::max (-balance, 0.0) * balanceCut);
        }

        for (int n = 0; n < length; ++n)
        {
            const auto i = start + n;
            const auto gain = gainStart + (i + 1) * gainChange / numSamples;

            const auto x = Double2 (static_cast<double> (channels[0][i]), static_cast<double> (channels[stereoBuffer ? 1 : 0][i]));
            const auto v = drivenAt[(size_t) n] ? curveAt[(size_t) n].apply (x) : x;
            const auto lowBand = low2.process (low, low1.process (low, v));
            const auto highBand = high2.process (high, high1.process (high, v));
            const auto y = lowGainAt[(size_t) n] * lowBand * lowScaleAt[(size_t) n] + highGainAt[(size_t) n] * highBand * highScaleAt[(size_t) n];
            const auto out = x + (y - x) * Double2 (gain);

            channels[0][i] = static_cast<float> (out.left());
            if (stereoBuffer)
                channels[1][i] = static_cast<float> (out.right());
        }
    }

    const auto keep = [stereoBuffer] (const StereoBiquadState& state, Biquad& biquad) {
        const auto second = biquad.state[1];
        state.storeTo (biquad);
        if (! stereoBuffer)
            biquad.state[1] = second;
    };
    keep (low1, lowPass1);
    keep (low2, lowPass2);
    keep (high1, highPass1);
    keep (high2, highPass2);
}
