#include "dsp/RotaryModule.h"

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

        for (int i = 0; i < numSamples; ++i)
        {
            const auto mono = stereo ? 0.5 * (static_cast<double> (channels[0][i]) + channels[1][i]) : static_cast<double> (channels[0][i]);

            Double2 low, high;
            firstStages.process (a1, a2, a3, damping, Double2 (mono), low, high);
            Double2 drumLow, hornHigh;
            secondStages.process (a1, a2, a3, damping, Double2 (low.left(), high.right()), drumLow, hornHigh);
            const auto drumSignal = drumLow.left();
            const auto hornInput = static_cast<float> (hornHigh.right());
            buffer[writeIndex] = hornInput;
            buffer[writeIndex < hornGuard ? writeIndex + size : writeIndex] = hornInput;

            Double2 facing, drumFacing, drumPart, hornGain;
            if constexpr (steadyLoop)
            {
                hornFacing.rotate();
                drumFacings.rotate();
                facing = hornFacing.c;
                drumFacing = drumFacings.c;
                drumPart = (drumSteadyPart + drumSwingPart * drumFacing) * Double2 (drumSignal);
                hornGain = hornSteadyPart + hornSwingPart * facing;
            }
            else
            {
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
                facing = Double2 (horn.c) * along + Double2 (horn.s) * side;
                drumFacing = Double2 (drum.c) * along + Double2 (drum.s) * side;
                drumPart = (drumSteady + drumSwing * drumFacing) * Double2 (drumSignal * drumLevel);
                hornGain = (hornSteady + hornSwing * facing) * Double2 (hornLevel);
            }

            // Each microphone's four samples around its read position, side by side past the ring's end.
            auto first = Double2 ((double) writeIndex) - (firstTapDelay - travel * facing);
            first = selectGreater (zero, first, first + bufferLength, first);
            const auto leftWhole = static_cast<int> (first.left());
            const auto rightWhole = static_cast<int> (first.right());
            const auto fractions = first - Double2 ((double) leftWhole, (double) rightWhole);
            Double2 p0, p1, p2, p3;
            Double2::fromFourFloats (buffer + leftWhole, buffer + rightWhole, p0, p1, p2, p3);
            const auto h = dspmath::hermite (p0, p1, p2, p3, fractions);

            // The horn sounds brightest when it faces the microphone.
            const auto toward = Double2 (0.5) * facing + Double2 (0.5);
            const auto nextExponent = darkExponent + brightExponent * (toward * toward);
            decay = i == 0 ? dspmath::fastExp (nextExponent) : decay * dspmath::expNearZero (nextExponent - exponent);
            exponent = nextExponent;
            tone += (h - tone) * (one - decay);

            const auto out = drumPart + hornGain * tone;
            channels[0][i] = static_cast<float> (out.left());
            if (stereo)
                channels[1][i] = static_cast<float> (out.right());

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
