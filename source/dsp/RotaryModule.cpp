#include "dsp/RotaryModule.h"

#include "dsp/DspMath.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double drumStartAngle = 1.3;
// Butterworth damping of each crossover stage; two stages in series give a Linkwitz-Riley split.
constexpr double crossoverDamping = 1.4142135623730951;
// Horn mouth radius over the speed of sound: the Doppler swing of the horn delay, in seconds.
constexpr double hornTravel = 0.000553935860058309;
constexpr double hornBaseDelay = 0.0025;
constexpr double outputLevel = 1.45;
} // namespace

void RotaryModule::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    hornBuffer.assign ((size_t) std::ceil (0.012 * sampleRate) + 4, 0.0f);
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

    void setAngle (double angle)
    {
        c = std::cos (angle);
        s = std::sin (angle);
    }

    /** Turns by `newStep` radians (|newStep| well below 0.1, as every rotor step is). */
    void turn (double newStep)
    {
        if (newStep != step)
        {
            // Taylor series of the step's cosine and sine; the remainders are below 1e-18.
            step = newStep;
            const auto step2 = step * step;
            cosStep = 1.0 - step2 * (0.5 - step2 * (1.0 / 24.0 - step2 * (1.0 / 720.0 - step2 / 40320.0)));
            sinStep = step * (1.0 - step2 * (1.0 / 6.0 - step2 * (1.0 / 120.0 - step2 / 5040.0)));
        }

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

void RotaryModule::process (float* const* channels, int numChannels, int numSamples)
{
    if (numChannels <= 0 || hornBuffer.empty())
        return;

    const auto stereo = numChannels >= 2;
    const auto size = static_cast<int> (hornBuffer.size());
    const auto hornStep = 1.0 / (sampleRate * hornRampTime);
    const auto drumStep = 1.0 / (sampleRate * drumRampTime);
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
    const Double2 baseDelay (hornBaseDelay * sampleRate), travel (hornTravel * sampleRate), zero (0.0), bufferLength ((double) size);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mono = stereo ? 0.5 * (static_cast<double> (channels[0][i]) + channels[1][i]) : static_cast<double> (channels[0][i]);

        Double2 low, high;
        firstStages.process (a1, a2, a3, damping, Double2 (mono), low, high);
        Double2 drumLow, hornHigh;
        secondStages.process (a1, a2, a3, damping, Double2 (low.left(), high.right()), drumLow, hornHigh);
        const auto drumSignal = drumLow.left();
        buffer[writeIndex] = static_cast<float> (hornHigh.right());

        hornSpeed += (hornSpeedTarget - hornSpeed) * hornStep;
        drumSpeed += (drumSpeedTarget - drumSpeed) * drumStep;

        const auto hornTurn = dspmath::twoPi * hornSpeed / sampleRate;
        hornAngle += hornTurn;
        if (hornAngle > dspmath::twoPi)
            hornAngle -= dspmath::twoPi;
        horn.turn (hornTurn);

        const auto drumTurn = dspmath::twoPi * drumSpeed / sampleRate;
        drumAngle += drumTurn;
        if (drumAngle > dspmath::twoPi)
            drumAngle -= dspmath::twoPi;
        drum.turn (drumTurn);

        const auto width = widthResting ? widthSmoother.current : widthSmoother.step();
        const auto hornLevel = hornLevelResting ? hornLevelSmoother.current : hornLevelSmoother.step();
        const auto drumLevel = drumLevelResting ? drumLevelSmoother.current : drumLevelSmoother.step();

        if (stereo && width != microphoneWidth)
        {
            microphoneWidth = width;
            const auto quarter = width * 0.5 * dspmath::pi;
            along = Double2 (std::cos (quarter));
            const auto sinQuarter = std::sin (quarter);
            side = Double2 (-sinQuarter, sinQuarter);
        }

        // cos (angle - q) of each microphone.
        const auto facing = Double2 (horn.c) * along + Double2 (horn.s) * side;
        const auto drumFacing = Double2 (drum.c) * along + Double2 (drum.s) * side;

        // Each microphone's read position, 2.5 ms behind less the horn mouth's travel toward it
        // (the arithmetic of `hornDelaySamples`, both microphones at once).
        auto position = Double2 ((double) writeIndex) - (baseDelay - travel * facing);
        position = selectGreater (zero, position, position + bufferLength, position);
        int positions[2][4];
        const int wholes[2] { static_cast<int> (position.left()), static_cast<int> (position.right()) };
        const auto fractions = position - Double2 ((double) wholes[0], (double) wholes[1]);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto whole = wholes[ch];
            positions[ch][0] = whole == 0 ? size - 1 : whole - 1;
            positions[ch][1] = whole;
            positions[ch][2] = whole + 1 >= size ? whole + 1 - size : whole + 1;
            positions[ch][3] = whole + 2 >= size ? whole + 2 - size : whole + 2;
        }

        const auto at = [&] (int k) {
            return Double2 (static_cast<double> (buffer[positions[0][k]]), static_cast<double> (buffer[positions[1][k]]));
        };
        const auto h = dspmath::hermite (at (0), at (1), at (2), at (3), fractions);

        // The horn sounds brightest when it faces the microphone.
        const auto toward = Double2 (0.5) * facing + Double2 (0.5);
        const auto brightness = Double2 (2200.0) + Double2 (9000.0) * toward * toward;
        tone += (h - tone) * (Double2 (0.0) - dspmath::fastExpm1 (Double2 (-dspmath::twoPi) * brightness / Double2 (sampleRate)));

        const auto drumPart = (Double2 (0.72) + Double2 (0.28) * drumFacing) * Double2 (drumSignal) * Double2 (drumLevel);
        const auto hornPart = (Double2 (0.35) + Double2 (0.65) * toward) * tone * Double2 (hornLevel);
        const auto out = (drumPart + hornPart) * Double2 (outputLevel);
        channels[0][i] = static_cast<float> (out.left());
        if (stereo)
            channels[1][i] = static_cast<float> (out.right());

        if (++writeIndex >= size)
            writeIndex = 0;
    }

    firstStages.storeTo (crossoverState[0], crossoverState[2]);
    secondStages.storeTo (crossoverState[1], crossoverState[3]);
    hornToneState[0] = tone.left();
    if (stereo)
        hornToneState[1] = tone.right();
}
