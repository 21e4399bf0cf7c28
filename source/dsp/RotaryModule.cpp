#include "dsp/RotaryModule.h"

#include "dsp/Double4.h"
#include "dsp/DspMath.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
constexpr double drumStartAngle = 1.3;
// Butterworth damping of each crossover stage; two stages in series give a Linkwitz-Riley split.
constexpr double crossoverDamping = 1.4142135623730951;
// Horn mouth radius over the speed of sound: the Doppler swing of the horn delay, in seconds.
constexpr double hornTravel = 0.000553935860058309;
constexpr double hornBaseDelay = 0.0025;
constexpr double outputLevel = 1.45;
// Samples of the ring repeated after its end: a read takes four from one sample before its position.
constexpr int hornGuard = 4;
// The most samples the steady state takes through its passes at once.
constexpr int maxRun = 32;
} // namespace

void RotaryModule::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    hornLength = static_cast<int> (std::ceil (0.012 * sampleRate)) + 4;
    hornBuffer.assign ((size_t) (hornLength + hornGuard), 0.0f);
    widthSmoother.setTimeConstant (0.03, sampleRate);
    hornLevelSmoother.setTimeConstant (0.03, sampleRate);
    drumLevelSmoother.setTimeConstant (0.03, sampleRate);
    reset();
}

void RotaryModule::reset()
{
    std::fill (hornBuffer.begin(), hornBuffer.end(), 0.0f);
    writeIndex = 0;
    hornSpeed = hornSpeedTarget;
    drumSpeed = drumSpeedTarget;
    hornAngle = 0;
    drumAngle = drumStartAngle;
    crossoverState = {};
    hornToneState = {};
    widthSmoother.snapToTarget();
    hornLevelSmoother.snapToTarget();
    drumLevelSmoother.snapToTarget();
}

void RotaryModule::setParameters (double speedHz, double crossoverHz, double ramp, double balance, double width)
{
    hornSpeedTarget = std::clamp (speedHz, 0.0, 12.0);
    drumSpeedTarget = 0.85 * hornSpeedTarget;
    crossoverG = std::tan (dspmath::pi * std::clamp (crossoverHz, 100.0, 4000.0) / sampleRate);

    hornRampTime = 0.25 + 2.5 * std::clamp (ramp, 0.0, 1.0);
    drumRampTime = 4.0 * hornRampTime;

    const auto b = std::clamp (balance, -1.0, 1.0);
    hornLevelSmoother.setTarget (std::pow (10.0, 0.3 * b));
    drumLevelSmoother.setTarget (std::pow (10.0, -0.3 * b));
    widthSmoother.setTarget (std::clamp (width, 0.0, 1.0));
}

double RotaryModule::hornDelaySamples (double facing, double rate) noexcept
{
    return hornBaseDelay * rate - hornTravel * rate * facing;
}

namespace
{
/** cos and sin of an angle that moves on by small steps: turned by each step instead of
    evaluated anew, and set from the angle itself at the start of every call. */
struct Rotation
{
    double c = 1, s = 0;
    double step = 0, cosStep = 1, sinStep = 0;

    /** `angle` in 0..2 pi. */
    void setAngle (double angle)
    {
        const auto turns = angle * (1.0 / dspmath::twoPi);
        c = -dspmath::negativeCosTwoPi (turns);
        s = dspmath::sinTwoPi (turns);
    }

    /** Sets the step to `newStep` radians (|newStep| well below 0.1, as every rotor step is). */
    void setStep (double newStep)
    {
        if (newStep != step)
        {
            // Taylor series of the step's cosine and sine; the remainders are below 1e-18.
            step = newStep;
            const auto step2 = step * step;
            cosStep = 1.0 - step2 * (0.5 - step2 * (1.0 / 24.0 - step2 * (1.0 / 720.0 - step2 / 40320.0)));
            sinStep = step * (1.0 - step2 * (1.0 / 6.0 - step2 * (1.0 / 120.0 - step2 / 5040.0)));
        }
    }

    /** Turns by the step. */
    void rotate()
    {
        const auto turned = c * cosStep - s * sinStep;
        s = s * cosStep + c * sinStep;
        c = turned;
    }

    void turn (double newStep)
    {
        setStep (newStep);
        rotate();
    }
};

/** cos and sin of both microphones' angles to a rotor, turned together by the rotor's step. */
struct MicrophoneRotation
{
    Double2 c, s, cosStep, sinStep;

    /** From the rotor's rotation and the microphones' cos q and (-sin q, sin q). */
    MicrophoneRotation (const Rotation& rotor, Double2 along, Double2 side)
        : c (Double2 (rotor.c) * along + Double2 (rotor.s) * side),
          s (Double2 (rotor.s) * along - Double2 (rotor.c) * side),
          cosStep (rotor.cosStep),
          sinStep (rotor.sinStep)
    {
    }

    void rotate()
    {
        const auto turned = c * cosStep - s * sinStep;
        s = s * cosStep + c * sinStep;
        c = turned;
    }
};

/** Two state-variable filter stages with the same tuning, run together. */
struct StereoSvf
{
    Double2 ic1, ic2;

    StereoSvf (const SvfState& a, const SvfState& b) : ic1 (a.ic1, b.ic1), ic2 (a.ic2, b.ic2) {}

    void storeTo (SvfState& a, SvfState& b) const
    {
        a = { ic1.left(), ic2.left() };
        b = { ic1.right(), ic2.right() };
    }

    /** Low output and high output (x - k band - low) of both stages. */
    void process (Double2 a1, Double2 a2, Double2 a3, Double2 damping, Double2 x, Double2& low, Double2& high)
    {
        const auto e = x - ic2;
        const auto band = a1 * ic1 + a2 * e;
        low = ic2 + a2 * ic1 + a3 * e;
        ic1 = Double2 (2.0) * band - ic1;
        ic2 = Double2 (2.0) * low - ic2;
        high = x - damping * band - low;
    }
};

/** The exponent x of the horn's tone low-pass (it lets through 1 - e^x of the difference) for a
    microphone the horn faces by `facing`: it sounds brightest facing it. */
template <typename Lanes>
THORNWADE_INLINE Lanes toneExponent (const Lanes& facing, const Lanes& darkExponent, const Lanes& brightExponent)
{
    const auto toward = Lanes (0.5) * facing + Lanes (0.5);
    return darkExponent + brightExponent * (toward * toward);
}
} // namespace

THORNWADE_RUN_ON_CHOSEN_BUILD (RotaryModule, process, (float* const* channels, int numChannels, int numSamples), (channels, numChannels, numSamples))

void RotaryModule::processBaseline (float* const* channels, int numChannels, int numSamples)
{
    if (numChannels <= 0 || hornBuffer.empty())
        return;

    const auto stereo = numChannels >= 2;
    const auto size = hornLength;
    const auto hornStep = 1.0 / (sampleRate * hornRampTime);
    const auto drumStep = 1.0 / (sampleRate * drumRampTime);
    const auto turnPerHertz = dspmath::twoPi / sampleRate;
    const auto crossover = SvfGains::make (crossoverG, crossoverDamping);
    const Double2 a1 (crossover.a1), a2 (crossover.a2), a3 (crossover.a3), damping (crossoverDamping);
    auto* buffer = hornBuffer.data();

    // The crossover's first stages (drum and horn side) run as one pair, its second stages as another.
    StereoSvf firstStages (crossoverState[0], crossoverState[2]);
    StereoSvf secondStages (crossoverState[1], crossoverState[3]);

    Rotation horn, drum;
    horn.setAngle (hornAngle);
    drum.setAngle (drumAngle);

    // The microphones sit at -q (left) and +q (right) with q = width x pi / 2 (both at 0 for a
    // mono buffer); cos q and sin q are kept while the width rests.
    double microphoneWidth = -1.0;

    // A smoother at rest keeps its value through the call.
    const auto widthResting = widthSmoother.isResting();
    const auto hornLevelResting = hornLevelSmoother.isResting();
    const auto drumLevelResting = drumLevelSmoother.isResting();
    auto along = Double2 (1.0), side = Double2 (0.0);
    Double2 tone (hornToneState[0], hornToneState[1]);
    // Each read starts one sample before the read position, 2.5 ms behind less the horn mouth's travel.
    const Double2 firstTapDelay (hornBaseDelay * sampleRate + 1.0), travel (hornTravel * sampleRate), zero (0.0),
        bufferLength ((double) size), one (1.0);

    // Each microphone's four samples around its read position at the write position `position`,
    // side by side past the ring's end, interpolated.
    const auto tapHorn = [&] (double position, Double2 facing) {
        auto first = Double2 (position) - (firstTapDelay - travel * facing);
        first = selectGreater (zero, first, first + bufferLength, first);
        const auto leftWhole = static_cast<int> (first.left());
        const auto rightWhole = static_cast<int> (first.right());
        const auto fractions = first - Double2 ((double) leftWhole, (double) rightWhole);
        Double2 p0, p1, p2, p3;
        Double2::fromFourFloats (buffer + leftWhole, buffer + rightWhole, p0, p1, p2, p3);
        return dspmath::hermite (p0, p1, p2, p3, fractions);
    };

    // The horn's low-pass lets through 1 - e^x of the difference, x = -2 pi brightness / rate. x
    // moves by a little each sample as the horn turns: e^x is worked out at the first sample and
    // then moved on by e^(change), resynchronised at every call.
    Double2 exponent, decay;

    // Rotors at their set speeds turn by the same step every sample: their speeds and angles stay
    // out of the per-sample work, and the angles move on once at the end.
    const auto rotorsAtSpeed = hornSpeed + (hornSpeedTarget - hornSpeed) * hornStep == hornSpeed
                               && drumSpeed + (drumSpeedTarget - drumSpeed) * drumStep == drumSpeed;
    const Double2 darkExponent (-turnPerHertz * 2200.0), brightExponent (-turnPerHertz * 9000.0);
    // The levels with the output level in them: 0.72 + 0.28 drum facing for the drum, and
    // 0.35 + 0.65 toward = 0.675 + 0.325 facing for the horn.
    const Double2 drumSteady (0.72 * outputLevel), drumSwing (0.28 * outputLevel);
    const Double2 hornSteady (0.675 * outputLevel), hornSwing (0.325 * outputLevel);

    // In the steady state (rotors at speed, width and levels at rest) each microphone's facing
    // turns on its own and the levels are constant.
    const auto steady = rotorsAtSpeed && widthResting && hornLevelResting && drumLevelResting;

    const auto run = [&] (auto atSpeed, auto steadyState) {
        constexpr auto steadyLoop = decltype (steadyState)::value;
        if constexpr (steadyLoop)
        {
            if (stereo)
            {
                double sinQuarter, cosQuarter;
                dspmath::sineAndCosine (widthSmoother.current * 0.5 * dspmath::pi, sinQuarter, cosQuarter);
                along = Double2 (cosQuarter);
                side = Double2 (-sinQuarter, sinQuarter);
            }
        }
        MicrophoneRotation hornFacing (horn, along, side), drumFacings (drum, along, side);
        const auto drumLevelNow = Double2 (drumLevelSmoother.current), hornLevelNow = Double2 (hornLevelSmoother.current);
        const auto drumSteadyPart = drumSteady * drumLevelNow, drumSwingPart = drumSwing * drumLevelNow;
        const auto hornSteadyPart = hornSteady * hornLevelNow, hornSwingPart = hornSwing * hornLevelNow;

        // The crossover and the line's input of one sample; returns the drum's signal.
        const auto splitInput = [&] (int i) {
            const auto mono = stereo ? 0.5 * (static_cast<double> (channels[0][i]) + channels[1][i]) : static_cast<double> (channels[0][i]);

            Double2 low, high;
            firstStages.process (a1, a2, a3, damping, Double2 (mono), low, high);
            Double2 drumLow, hornHigh;
            secondStages.process (a1, a2, a3, damping, Double2 (low.left(), high.right()), drumLow, hornHigh);
            const auto hornInput = static_cast<float> (hornHigh.right());
            buffer[writeIndex] = hornInput;
            buffer[writeIndex < hornGuard ? writeIndex + size : writeIndex] = hornInput;
            return drumLow.left();
        };

        // The horn's tone low-pass and the output of one sample from its read, its drum part and
        // horn gain, and the factor that moves the low-pass's e^x on from the sample before.
        const auto finish = [&] (int i, Double2 tapped, Double2 drumPart, Double2 hornGain, Double2 step) {
            if (i != 0)
                decay = decay * step;
            tone += (tapped - tone) * (one - decay);

            const auto out = drumPart + hornGain * tone;
            channels[0][i] = static_cast<float> (out.left());
            if (stereo)
                channels[1][i] = static_cast<float> (out.right());
        };

        if constexpr (steadyLoop)
        {
            // The rotors, the crossover and the line's input go sample after sample over a run of
            // samples; then the run's reads and tone exponents side by side (in the AVX2/FMA build
            // two samples of both microphones in four lanes), as every read lies further back than
            // the run is long and no write of the run reaches what a read of the run takes; then
            // the tone's low-pass and the output sample after sample.
            const auto runLength = std::clamp (size - static_cast<int> (firstTapDelay.left() + travel.left()) - hornGuard - 2, 1, maxRun);
            std::array<double, 2 * maxRun> facingAt, drumPartAt, hornGainAt, tappedAt, stepAt;
            std::array<double, maxRun> positionAt;

            for (int start = 0; start < numSamples; start += runLength)
            {
                const auto count = std::min (runLength, numSamples - start);
                for (size_t n = 0; n < (size_t) count; ++n)
                {
                    const auto drumSignal = splitInput (start + (int) n);
                    hornFacing.rotate();
                    drumFacings.rotate();
                    hornFacing.c.toDoubles (&facingAt[2 * n]);
                    ((drumSteadyPart + drumSwingPart * drumFacings.c) * Double2 (drumSignal)).toDoubles (&drumPartAt[2 * n]);
                    (hornSteadyPart + hornSwingPart * hornFacing.c).toDoubles (&hornGainAt[2 * n]);
                    positionAt[n] = (double) writeIndex;
                    if (++writeIndex >= size)
                        writeIndex = 0;
                }

                if (start == 0)
                {
                    exponent = toneExponent (Double2::fromDoubles (facingAt.data()), darkExponent, brightExponent);
                    decay = dspmath::preciseExp (exponent);
                }

                auto read = 0;
#if THORNWADE_FUSED_PATH_BUILT
                if (instructionset::fusedPathChosen())
                    read = readHornFused (buffer, positionAt.data(), facingAt.data(), count, firstTapDelay.left(), travel.left(), size,
                                          darkExponent.left(), brightExponent.left(), exponent, tappedAt.data(), stepAt.data());
#endif
                for (auto n = (size_t) read; n < (size_t) count; ++n)
                {
                    const auto facing = Double2::fromDoubles (&facingAt[2 * n]);
                    tapHorn (positionAt[n], facing).toDoubles (&tappedAt[2 * n]);
                    const auto nextExponent = toneExponent (facing, darkExponent, brightExponent);
                    dspmath::expNearZero (nextExponent - exponent).toDoubles (&stepAt[2 * n]);
                    exponent = nextExponent;
                }

                for (size_t n = 0; n < (size_t) count; ++n)
                    finish (start + (int) n, Double2::fromDoubles (&tappedAt[2 * n]), Double2::fromDoubles (&drumPartAt[2 * n]),
                            Double2::fromDoubles (&hornGainAt[2 * n]), Double2::fromDoubles (&stepAt[2 * n]));
            }
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto drumSignal = splitInput (i);

            if constexpr (decltype (atSpeed)::value)
            {
                horn.rotate();
                drum.rotate();
            }
            else
            {
                hornSpeed += (hornSpeedTarget - hornSpeed) * hornStep;
                drumSpeed += (drumSpeedTarget - drumSpeed) * drumStep;

                const auto hornTurn = turnPerHertz * hornSpeed;
                hornAngle += hornTurn;
                if (hornAngle > dspmath::twoPi)
                    hornAngle -= dspmath::twoPi;
                horn.turn (hornTurn);

                const auto drumTurn = turnPerHertz * drumSpeed;
                drumAngle += drumTurn;
                if (drumAngle > dspmath::twoPi)
                    drumAngle -= dspmath::twoPi;
                drum.turn (drumTurn);
            }

            const auto width = widthResting ? widthSmoother.current : widthSmoother.step();
            const auto hornLevel = hornLevelResting ? hornLevelSmoother.current : hornLevelSmoother.step();
            const auto drumLevel = drumLevelResting ? drumLevelSmoother.current : drumLevelSmoother.step();

            if (stereo && width != microphoneWidth)
            {
                microphoneWidth = width;
                double sinQuarter, cosQuarter;
                dspmath::sineAndCosine (width * 0.5 * dspmath::pi, sinQuarter, cosQuarter);
                along = Double2 (cosQuarter);
                side = Double2 (-sinQuarter, sinQuarter);
            }

            // cos (angle - q) of each microphone.
            const auto facing = Double2 (horn.c) * along + Double2 (horn.s) * side;
            const auto drumFacing = Double2 (drum.c) * along + Double2 (drum.s) * side;
            const auto drumPart = (drumSteady + drumSwing * drumFacing) * Double2 (drumSignal * drumLevel);
            const auto hornGain = (hornSteady + hornSwing * facing) * Double2 (hornLevel);

            const auto tapped = tapHorn ((double) writeIndex, facing);

            const auto nextExponent = toneExponent (facing, darkExponent, brightExponent);
            if (i == 0)
                decay = dspmath::preciseExp (nextExponent);
            finish (i, tapped, drumPart, hornGain, i == 0 ? Double2 (1.0) : dspmath::expNearZero (nextExponent - exponent));
            exponent = nextExponent;

            if (++writeIndex >= size)
                writeIndex = 0;
        }
    };

    if (rotorsAtSpeed)
    {
        const auto hornTurn = turnPerHertz * hornSpeed;
        const auto drumTurn = turnPerHertz * drumSpeed;
        horn.setStep (hornTurn);
        drum.setStep (drumTurn);
        if (steady)
            run (std::true_type {}, std::true_type {});
        else
            run (std::true_type {}, std::false_type {});

        const auto moveOn = [numSamples] (double angle, double turn) {
            const auto moved = angle + turn * numSamples;
            return moved - dspmath::twoPi * std::floor (moved * (1.0 / dspmath::twoPi));
        };
        hornAngle = moveOn (hornAngle, hornTurn);
        drumAngle = moveOn (drumAngle, drumTurn);
    }
    else
    {
        run (std::false_type {}, std::false_type {});
    }

    firstStages.storeTo (crossoverState[0], crossoverState[2]);
    secondStages.storeTo (crossoverState[1], crossoverState[3]);
    hornToneState[0] = tone.left();
    if (stereo)
        hornToneState[1] = tone.right();
}

#if THORNWADE_FUSED_PATH_BUILT
int RotaryModule::readHornFused (const float* buffer, const double* positions, const double* facings, int count, double firstTapDelay,
                                 double travel, int ringLength, double darkExponent, double brightExponent, Double2& exponent,
                                 double* tapped, double* steps)
{
    const Double4 tapDelay (firstTapDelay), mouthTravel (travel), zero (0.0), length ((double) ringLength), dark (darkExponent),
        bright (brightExponent);

    auto n = 0;
    for (; n + 2 <= count; n += 2)
    {
        const auto facing = Double4::fromDoubles (facings + 2 * n);
        auto first = Double4 (Double2 (positions[n]), Double2 (positions[n + 1])) - (tapDelay - mouthTravel * facing);
        first = selectGreater (zero, first, first + length, first);
        // Whole parts truncated toward zero, as a conversion to int does.
        const auto whole = _mm256_cvttpd_epi32 (first.v);
        const auto fractions = first - Double4 (_mm256_cvtepi32_pd (whole));
        alignas (16) int at[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at), whole);
        Double4 p0, p1, p2, p3;
        Double4::fromFourFloats (buffer + at[0], buffer + at[1], buffer + at[2], buffer + at[3], p0, p1, p2, p3);
        dspmath::hermite (p0, p1, p2, p3, fractions).toDoubles (tapped + 2 * n);

        const auto next = toneExponent (facing, dark, bright);
        dspmath::expNearZero (next - Double4 (exponent, next.low())).toDoubles (steps + 2 * n);
        exponent = next.high();
    }
    return n;
}
#endif
