#include "dsp/TremoloModule.h"

#include "dsp/DspMath.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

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

THORNWADE_RUN_ON_CHOSEN_BUILD (TremoloModule, process, (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd), (channels, numChannels, numSamples, gainStart, gainEnd))

void TremoloModule::processBaseline (float* const* channels, int numChannels, int numSamples, float gainStart, float gainEnd)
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
    const auto stereoBuffer = channelCount == 2;
    const auto morph = 2.0 * static_cast<double> (shape);
    const auto squareAmount = std::clamp (morph - 1.0, 0.0, 1.0);
    const auto triangleAmount = std::clamp (morph, 0.0, 1.0);
    const auto squareNorm = Double2 (std::tanh (squareSharpness));
    const auto shaped = shape > 0.0f;
    const auto gainChange = static_cast<double> (gainEnd) - gainStart;

    // The right channel lags by `offset` cycles. Without a lag both channels share one gain
    // curve; at half a cycle the right channel's modulation is the left one's negated, so its
    // low band follows the left high band's curve and the other way round. Either way one power
    // per sample serves both channels; any other lag needs one for each.
    const auto offset = stereoBuffer ? 0.5 * static_cast<double> (stereo) : 0.0;
    const auto mirrored = offset == 0.5;
    const auto curvePerChannel = offset != 0.0 && ! mirrored;

    float curveDrive = 0.0f;
    DriveCurve curve (0.0);

    const Double2 low0 (lowPass1.coefficients.b0), high0 (highPass1.coefficients.b0);
    const Double2 a1 (lowPass1.coefficients.a1), a2 (lowPass1.coefficients.a2);
    StereoPassSection<false> low1 (lowPass1), low2 (lowPass2);
    StereoPassSection<true> high1 (highPass1), high2 (highPass2);
    const Double2 one (1.0), zero (0.0), half (0.5);

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto length = std::min (maxBlockSize, numSamples - start);

        // The modulation depends on the phase and the ramps alone: it is worked out for the whole
        // block first, so the powers of successive samples overlap instead of holding up the audio.
        std::array<double, maxBlockSize> phaseAt, depthAt, lowScaleAt, highScaleAt;
        std::array<double, maxBlockSize> driveGainAt, driveBiasAt, driveOffsetAt, driveNormAt;
        std::array<bool, maxBlockSize> drivenAt;
        auto driven = false;

        for (size_t n = 0; n < (size_t) length; ++n)
        {
            advancePhase();
            phaseAt[n] = phase;
        }

        // A ramp at rest gives its target for every sample of the block.
        if (depthRamp.isSmoothing())
            for (size_t n = 0; n < (size_t) length; ++n)
                depthAt[n] = static_cast<double> (depthRamp.getNextValue());
        else
            std::fill_n (depthAt.begin(), length, static_cast<double> (depthRamp.getTargetValue()));

        const auto scalesOf = [&] (size_t n, double balance) {
            lowScaleAt[n] = 1.0 - std::max (balance, 0.0) * balanceCut;
            highScaleAt[n] = 1.0 - std::max (-balance, 0.0) * balanceCut;
        };
        if (balanceRamp.isSmoothing())
        {
            for (size_t n = 0; n < (size_t) length; ++n)
                scalesOf (n, static_cast<double> (balanceRamp.getNextValue()));
        }
        else
        {
            scalesOf (0, static_cast<double> (balanceRamp.getTargetValue()));
            std::fill_n (lowScaleAt.begin() + 1, length - 1, lowScaleAt[0]);
            std::fill_n (highScaleAt.begin() + 1, length - 1, highScaleAt[0]);
        }

        // The drive resting at 0 leaves the input as it is.
        if (driveRamp.isSmoothing() || driveRamp.getTargetValue() > 0.0f)
        {
            for (size_t n = 0; n < (size_t) length; ++n)
            {
                const auto drive = driveRamp.getNextValue();
                if (drive != curveDrive)
                {
                    curve = DriveCurve (drive);
                    curveDrive = drive;
                }

                drivenAt[n] = drive > 0.0f;
                driven = driven || drivenAt[n];
                driveGainAt[n] = curve.gain;
                driveBiasAt[n] = curve.bias;
                driveOffsetAt[n] = curve.offset;
                driveNormAt[n] = curve.norm;
            }
        }

        // The modulation value of both lanes: sine, triangle or square, or a blend.
        const auto modulation = [&] (Double2 x) {
            Double2 quarter;
            auto value = dspmath::sinTwoPi (x, quarter);
            if (shaped)
            {
                // The triangle that asin (s) x 2 / pi gives, straight from the phase.
                const auto triangle = Double2 (4.0) * quarter;
                if (squareAmount > 0.0)
                    value = triangle + (dspmath::preciseTanh (Double2 (squareSharpness) * value) / squareNorm - triangle) * Double2 (squareAmount);
                else
                    value = value + (triangle - value) * Double2 (triangleAmount);
            }
            return value;
        };

        // Gains of the bands per sample, both channels side by side (left, right); left
        // uninitialised, as every sample of the block is written before it is read.
        double lowGainAt[2 * maxBlockSize], highGainAt[2 * maxBlockSize];
        const auto storeGains = [&] (size_t n, Double2 up, Double2 down) {
            const Double2 depth (depthAt[n]);
            ((one - up * depth) * Double2 (lowScaleAt[n])).toDoubles (lowGainAt + 2 * n);
            ((one - down * depth) * Double2 (highScaleAt[n])).toDoubles (highGainAt + 2 * n);
        };

        if (curvePerChannel)
        {
            for (size_t n = 0; n < (size_t) length; ++n)
            {
                const auto s = modulation (Double2 (phaseAt[n], phaseAt[n] - offset));
                storeGains (n, dspmath::precisePow (max ((s + one) * half, zero), swingCurve),
                            dspmath::precisePow (max ((one - s) * half, zero), swingCurve));
            }
        }
        else
        {
            // One curve: the modulation of two samples at a time, then each sample's cut of
            // both bands as one power.
            for (size_t n = 0; n < (size_t) length; n += 2)
            {
                const auto next = std::min (n + 1, (size_t) length - 1);
                const auto s = modulation (Double2 (phaseAt[n], phaseAt[next]));
                const double values[2] { s.left(), s.right() };
                for (size_t k = 0; k < 2 && n + k < (size_t) length; ++k)
                {
                    const auto both = dspmath::precisePow (max (Double2 ((values[k] + 1.0) / 2.0, (1.0 - values[k]) / 2.0), zero), swingCurve);
                    const auto up = both.left(), down = both.right();
                    storeGains (n + k, Double2 (up, mirrored ? down : up), Double2 (down, mirrored ? up : down));
                }
            }
        }

        const auto runAudio = [&] (auto withDrive, auto rampingGain) {
            for (int n = 0; n < length; ++n)
            {
                const auto i = start + n;
                auto gain = static_cast<double> (gainStart);
                if constexpr (decltype (rampingGain)::value)
                    gain = gainStart + (i + 1) * gainChange / numSamples;

                const auto x = Double2 (static_cast<double> (channels[0][i]), static_cast<double> (channels[stereoBuffer ? 1 : 0][i]));

                auto v = x;
                if constexpr (decltype (withDrive)::value)
                {
                    if (drivenAt[(size_t) n])
                    {
                        const auto bias = Double2 (driveBiasAt[(size_t) n]);
                        v = (dspmath::preciseTanh (x * Double2 (driveGainAt[(size_t) n]) + bias) - Double2 (driveOffsetAt[(size_t) n]))
                          * Double2 (driveNormAt[(size_t) n]);
                    }
                }

                const auto lowBand = low2.process (low0, a1, a2, low1.process (low0, a1, a2, v));
                const auto highBand = high2.process (high0, a1, a2, high1.process (high0, a1, a2, v));
                const auto y = Double2::fromDoubles (lowGainAt + 2 * n) * lowBand + Double2::fromDoubles (highGainAt + 2 * n) * highBand;
                const auto out = x + (y - x) * Double2 (gain);

                channels[0][i] = static_cast<float> (out.left());
                if (stereoBuffer)
                    channels[1][i] = static_cast<float> (out.right());
            }
        };

        // A gain that stays put over the block is the same for every sample.
        if (driven)
        {
            if (gainChange != 0.0)
                runAudio (std::true_type {}, std::true_type {});
            else
                runAudio (std::true_type {}, std::false_type {});
        }
        else
        {
            if (gainChange != 0.0)
                runAudio (std::false_type {}, std::true_type {});
            else
                runAudio (std::false_type {}, std::false_type {});
        }
    }

    low1.storeTo (lowPass1, stereoBuffer);
    low2.storeTo (lowPass2, stereoBuffer);
    high1.storeTo (highPass1, stereoBuffer);
    high2.storeTo (highPass2, stereoBuffer);
}
