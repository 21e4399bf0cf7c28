/*
 * Splits the input into lows for a drum and highs for a horn, and plays both as rotating sources
 * heard by one or two virtual microphones. For each sample, process makes a mono sum, splits it,
 * stores the highs in a ring buffer, turns both rotors and reads the buffer at a delay that
 * follows the horn's angle, which bends the pitch. setParameters sets targets that speeds and
 * levels approach during process. prepare sizes the buffer and sets the sample rate on which the
 * crossover in setParameters depends.
 */
#include "ReferenceDsp.h"

#include <algorithm>
#include <cmath>

namespace reference
{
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
    // Holds 12 ms plus spare samples for the interpolation, 580 at 48 kHz. The longest delay is
    // 2.5 + 0.554 ms, about 147 samples, so reads stay well inside it.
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
    // Speeds jump to their targets instead of ramping, so a restarted rotor already turns at the
    // set speed.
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
    // Tied to the current sample rate and not recomputed in prepare, so a new rate needs another
    // call to setParameters.
    crossoverG = std::tan (dspmath::pi * std::clamp (crossoverHz, 100.0, 4000.0) / sampleRate);

    // Ranges from 0.25 to 2.75 s for the horn and so from 1 to 11 s for the drum, which trails the
    // horn when the speed changes.
    hornRampTime = 0.25 + 2.5 * std::clamp (ramp, 0.0, 1.0);
    drumRampTime = 4.0 * hornRampTime;

    const auto b = std::clamp (balance, -1.0, 1.0);
    // Opposite exponents tilt the levels: balance 1 gives the horn 1.995 and the drum 0.501, about
    // 6 dB up and down, while 0 leaves both at 1.
    hornLevelSmoother.setTarget (std::pow (10.0, 0.3 * b));
    drumLevelSmoother.setTarget (std::pow (10.0, -0.3 * b));
    widthSmoother.setTarget (std::clamp (width, 0.0, 1.0));
}

double RotaryModule::hornDelaySamples (double facing, double rate) noexcept
{
    return hornBaseDelay * rate - hornTravel * rate * facing;
}

void RotaryModule::process (float* const* channels, int numChannels, int numSamples)
{
    // The buffer is empty until prepare has run, and the index arithmetic below would then take a
    // remainder by zero.
    if (numChannels <= 0 || hornBuffer.empty())
        return;

    const auto channelCount = std::min (numChannels, 2);
    const auto size = static_cast<int> (hornBuffer.size());
    // A fraction of the remaining distance per sample, so the ramp time is a time constant: about
    // 63 percent of a speed change is done once it has passed.
    const auto hornStep = 1.0 / (sampleRate * hornRampTime);
    const auto drumStep = 1.0 / (sampleRate * drumRampTime);
    const auto crossover = SvfGains::make (crossoverG, crossoverDamping);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mono = numChannels >= 2 ? 0.5 * (static_cast<double> (channels[0][i]) + channels[1][i])
                                           : static_cast<double> (channels[0][i]);

        // The low and the high path each run two stages with states of their own, because a state
        // holds the history of one signal.
        const auto drum = crossoverState[1].process (crossover, crossoverState[0].process (crossover, mono).low).low;
        const auto highOf = [&crossover] (SvfState& stage, double x) {
            const auto out = stage.process (crossover, x);
            return x - crossoverDamping * out.band - out.low;
        };
        const auto horn = highOf (crossoverState[3], highOf (crossoverState[2], mono));
        hornBuffer[(size_t) writeIndex] = static_cast<float> (horn);

        hornSpeed += (hornSpeedTarget - hornSpeed) * hornStep;
        drumSpeed += (drumSpeedTarget - drumSpeed) * drumStep;

        hornAngle += dspmath::twoPi * hornSpeed / sampleRate;
        // One subtraction is enough, as a sample at 12 Hz or less is a tiny part of a turn.
        if (hornAngle > dspmath::twoPi)
            hornAngle -= dspmath::twoPi;
        drumAngle += dspmath::twoPi * drumSpeed / sampleRate;
        if (drumAngle > dspmath::twoPi)
            drumAngle -= dspmath::twoPi;

        const auto width = widthSmoother.step();
        const auto hornLevel = hornLevelSmoother.step();
        const auto drumLevel = drumLevelSmoother.step();

        for (int ch = 0; ch < channelCount; ++ch)
        {
            // At full width the microphones sit 90 degrees to either side of the centre; at width
            // 0 both hear the same.
            const auto microphone = numChannels < 2 ? 0.0 : (ch == 0 ? -1.0 : 1.0) * width * 0.5 * dspmath::pi;
            const auto facing = std::cos (hornAngle - microphone);

            // A position before the start wraps to the end: with size 580, index 10 and a delay of
            // 120, -110 becomes 470.
            auto position = writeIndex - hornDelaySamples (facing, sampleRate);
            if (position < 0.0)
                position += size;
            const auto whole = static_cast<int> (position);
            const auto fraction = position - whole;
            // The added size keeps base - 1 from going negative when whole is 0, since % would
            // keep the minus sign.
            const auto base = size + whole;
            const auto at = [this, size] (int index) { return static_cast<double> (hornBuffer[(size_t) (index % size)]); };
            const auto h = dspmath::hermite (at (base - 1), at (base), at (base + 1), at (base + 2), fraction);

            // The horn sounds brightest when it faces the microphone.
            const auto toward = 0.5 * facing + 0.5;
            auto& tone = hornToneState[(size_t) ch];
            // The cutoff runs from 2200 Hz facing away to 11200 Hz facing the microphone.
            tone += (h - tone) * dspmath::onePoleLowPassCoefficient (2200.0 + 9000.0 * toward * toward, sampleRate);

            const auto drumPart = (0.72 + 0.28 * std::cos (drumAngle - microphone)) * drum * drumLevel;
            const auto hornPart = (0.35 + 0.65 * toward) * tone * hornLevel;
            channels[ch][i] = static_cast<float> ((drumPart + hornPart) * outputLevel);
        }

        // Moves on after the channels have read, because their delays count back from the sample
        // just written.
        if (++writeIndex >= size)
            writeIndex = 0;
    }
}
} // namespace reference
