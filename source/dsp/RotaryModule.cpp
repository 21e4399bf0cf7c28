#include "dsp/RotaryModule.h"

#include "dsp/DspMath.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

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
// Samples of the ring repeated after its end: a read takes four from one sample before its position.
constexpr int hornGuard = 4;
// The most samples a call takes through its stages at once.
constexpr int maxRun = 32;
// The levels with the output level in them: 0.72 + 0.28 facing for the drum, and
// 0.35 + 0.65 toward = 0.675 + 0.325 facing for the horn (toward = 0.5 facing + 0.5).
constexpr double drumSteadyLevel = 0.72 * outputLevel, drumSwingLevel = 0.28 * outputLevel;
constexpr double hornSteadyLevel = 0.675 * outputLevel, hornSwingLevel = 0.325 * outputLevel;
// The horn's tone low-pass opens from 2200 Hz facing away to 2200 + 9000 Hz facing the microphone.
constexpr double darkToneHz = 2200.0, brightToneHz = 9000.0;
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
/** cos and sin of an angle (each lane's) turned on by a step of the given cos and sin. */
template <typename Value>
THORNWADE_INLINE void turnBy (Value& c, Value& s, const Value& cosStep, const Value& sinStep)
{
    const auto turned = c * cosStep - s * sinStep;
    s = s * cosStep + c * sinStep;
    c = turned;
}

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
    void rotate() { turnBy (c, s, cosStep, sinStep); }

    void turn (double newStep)
    {
        setStep (newStep);
        rotate();
    }
};

/** A rotor's speed glided on by one sample toward its target. */
double glided (double speed, double target, double step) noexcept
{
    return speed + (target - speed) * step;
}

/** An angle moved on by `count` equal turns, brought back into 0..2 pi. */
double movedOn (double angle, double turn, int count) noexcept
{
    const auto moved = angle + turn * count;
    return moved - dspmath::twoPi * std::floor (moved * (1.0 / dspmath::twoPi));
}

/** cos q for both microphones, and their sines (-sin q, sin q): they sit at -q (left) and +q
    (right), q = width x pi / 2. */
void placeMicrophones (double width, Double2& along, Double2& side)
{
    double sinQuarter, cosQuarter;
    dspmath::sineAndCosine (width * 0.5 * dspmath::pi, sinQuarter, cosQuarter);
    along = Double2 (cosQuarter);
    side = Double2 (-sinQuarter, sinQuarter);
}

/** How each microphone faces a rotor: cos (angle - q), from the rotor's rotation and the
    microphones' cos q and sin q (see `placeMicrophones`). */
template <typename Microphones>
THORNWADE_INLINE Microphones facingOf (const Rotation& rotor, const Microphones& along, const Microphones& side)
{
    return Microphones (rotor.c) * along + Microphones (rotor.s) * side;
}

/** The microphones' cos and sin (angle - q) to a rotor, turned by the rotor's step sample after sample. */
template <typename Microphones>
struct MicrophoneRotation
{
    Microphones c, s, cosStep, sinStep;

    MicrophoneRotation() = default;

    MicrophoneRotation (const Rotation& rotor, const Microphones& along, const Microphones& side)
        : c (facingOf (rotor, along, side)),
          s (Microphones (rotor.s) * along - Microphones (rotor.c) * side),
          cosStep (rotor.cosStep),
          sinStep (rotor.sinStep)
    {
    }

    void rotate() { turnBy (c, s, cosStep, sinStep); }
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

/** The fourth-order crossover: its first stages (drum and horn side) run as one pair, its second
    stages as another. */
struct Crossover
{
    StereoSvf firstStages, secondStages;
    Double2 a1, a2, a3, damping;

    Crossover (const std::array<SvfState, 4>& states, double g)
        : firstStages (states[0], states[2]), secondStages (states[1], states[3]), damping (crossoverDamping)
    {
        const auto gains = SvfGains::make (g, crossoverDamping);
        a1 = Double2 (gains.a1);
        a2 = Double2 (gains.a2);
        a3 = Double2 (gains.a3);
    }

    void storeTo (std::array<SvfState, 4>& states) const
    {
        firstStages.storeTo (states[0], states[2]);
        secondStages.storeTo (states[1], states[3]);
    }

    /** The drum's low band and the horn's high band of one sample of the mono sum. */
    void split (double mono, double& drum, double& horn)
    {
        Double2 low, high;
        firstStages.process (a1, a2, a3, damping, Double2 (mono), low, high);
        Double2 drumLow, hornHigh;
        secondStages.process (a1, a2, a3, damping, Double2 (low.left(), high.right()), drumLow, hornHigh);
        drum = drumLow.left();
        horn = hornHigh.right();
    }
};

/** How far the horn's reads reach back, in samples: each starts one sample before its read
    position, 2.5 ms behind less the horn mouth's travel toward the microphone. */
struct HornReach
{
    double firstTap, travel, ringLength;
};

/** Each lane's four ring samples from the whole part of `first` on, and the fraction past it. */
THORNWADE_INLINE Double1 takeFourAt (const float* ring, Double1 first, Double1& p0, Double1& p1, Double1& p2, Double1& p3)
{
    const auto whole = static_cast<int> (first.value());
    p0 = Double1::fromFloats (ring + whole);
    p1 = Double1::fromFloats (ring + whole + 1);
    p2 = Double1::fromFloats (ring + whole + 2);
    p3 = Double1::fromFloats (ring + whole + 3);
    return first - Double1 ((double) whole);
}

THORNWADE_INLINE Double2 takeFourAt (const float* ring, Double2 first, Double2& p0, Double2& p1, Double2& p2, Double2& p3)
{
    const auto leftWhole = static_cast<int> (first.left());
    const auto rightWhole = static_cast<int> (first.right());
    Double2::fromFourFloats (ring + leftWhole, ring + rightWhole, p0, p1, p2, p3);
    return first - Double2 ((double) leftWhole, (double) rightWhole);
}

#if THORNWADE_FUSED_PATH_BUILT
THORNWADE_FUSED_TARGET inline Double4 takeFourAt (const float* ring, Double4 first, Double4& p0, Double4& p1, Double4& p2, Double4& p3)
{
    // Whole parts truncated toward zero, as a conversion to int does.
    const auto whole = _mm256_cvttpd_epi32 (first.v);
    alignas (16) int at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), whole);
    Double4::fromFourFloats (ring + at[0], ring + at[1], ring + at[2], ring + at[3], p0, p1, p2, p3);
    return first - Double4 (_mm256_cvtepi32_pd (whole));
}
#endif

/** Each lane's interpolated read of the horn line, for a microphone the horn faces by `facing`
    (cos (angle - q)) at the sample written at `position`. */
template <typename Lanes>
THORNWADE_INLINE Lanes readHornLine (const float* ring, const HornReach& reach, const Lanes& position, const Lanes& facing)
{
    auto first = position - (Lanes (reach.firstTap) - Lanes (reach.travel) * facing);
    first = selectGreater (Lanes (0.0), first, first + Lanes (reach.ringLength), first);
    Lanes p0, p1, p2, p3;
    const auto fraction = takeFourAt (ring, first, p0, p1, p2, p3);
    return dspmath::hermite (p0, p1, p2, p3, fraction);
}

/** The exponent x of the horn's tone low-pass (it lets through 1 - e^x of the difference) for a
    microphone the horn faces by `facing`: it sounds brightest facing it. */
template <typename Lanes>
THORNWADE_INLINE Lanes toneExponent (const Lanes& facing, const Lanes& darkExponent, const Lanes& brightExponent)
{
    const auto toward = Lanes (0.5) * facing + Lanes (0.5);
    return darkExponent + brightExponent * (toward * toward);
}

/** A rotor's level as it faces a microphone: the steady part and the part that swings with the facing. */
template <typename Lanes>
THORNWADE_INLINE Lanes facingLevel (const Lanes& steady, const Lanes& swing, const Lanes& facing)
{
    return steady + swing * facing;
}

/** How the rotors move through a call. Rotors at their set speeds turn by the same step every
    sample; in the steady state the width and the levels rest as well, so that each microphone's
    facing turns on its own. */
enum class RotorMotion
{
    steady,
    atSpeed,
    gliding
};

/** The values a run's stages hand on, a lane for each microphone of each sample. */
template <size_t lanes>
struct RunValues
{
    std::array<double, lanes * maxRun> positionAt, facingAt, drumPartAt, hornGainAt, tappedAt, exponentAt;
};

/** Both microphones' output of a sample, or the one of a mono buffer. */
THORNWADE_INLINE void writeOutput (float* const* channels, int i, Double1 out)
{
    channels[0][i] = static_cast<float> (out.value());
}

THORNWADE_INLINE void writeOutput (float* const* channels, int i, Double2 out)
{
    channels[0][i] = static_cast<float> (out.left());
    channels[1][i] = static_cast<float> (out.right());
}
} // namespace

//==============================================================================
/*  A call goes through its samples in runs: the crossover, the horn line's input and the rotors
    sample after sample; then the run's reads of the horn line side by side, as every read lies
    further back than the run is long and no write of the run reaches what a read of the run
    takes; then the horn's tone low-pass and the output sample after sample. The stages hand on
    their values in lanes, one for each microphone of each sample. */
template <typename Microphones>
class RotaryModule::Speaker
{
public:
    Speaker (RotaryModule& owner, float* const* buffers)
        : module (owner),
          channels (buffers),
          ring (owner.hornBuffer.data()),
          ringLength (owner.hornLength),
          writeIndex (owner.writeIndex),
          hornStep (1.0 / (owner.sampleRate * owner.hornRampTime)),
          drumStep (1.0 / (owner.sampleRate * owner.drumRampTime)),
          turnPerHertz (dspmath::twoPi / owner.sampleRate),
          crossover (owner.crossoverState, owner.crossoverG),
          reach { hornBaseDelay * owner.sampleRate + 1.0, hornTravel * owner.sampleRate, (double) owner.hornLength },
          widthResting (owner.widthSmoother.isResting()),
          hornLevelResting (owner.hornLevelSmoother.isResting()),
          drumLevelResting (owner.drumLevelSmoother.isResting()),
          darkExponent (-turnPerHertz * darkToneHz),
          brightExponent (-turnPerHertz * brightToneHz),
          tone (Microphones::fromDoubles (owner.hornToneState.data()))
    {
        // A run stays short of what the farthest read (the horn facing away) leaves of the ring,
        // less the four samples a read takes from one sample before its position.
        const auto farthestTap = static_cast<int> (hornDelaySamples (-1.0, owner.sampleRate)) + 1;
        runLength = std::clamp (ringLength - farthestTap - hornGuard - 2, 1, maxRun);
        horn.setAngle (owner.hornAngle);
        drum.setAngle (owner.drumAngle);
    }

    /** Plays `numSamples` samples in place, reading the horn line `ReadLanes` lanes at a time. */
    template <typename ReadLanes>
    THORNWADE_INLINE void play (int numSamples)
    {
        auto& m = module;
        const auto rotorsAtSpeed = glided (m.hornSpeed, m.hornSpeedTarget, hornStep) == m.hornSpeed
                                   && glided (m.drumSpeed, m.drumSpeedTarget, drumStep) == m.drumSpeed;
        if (rotorsAtSpeed)
        {
            // The speeds and angles stay out of the per-sample work; the angles move on once at the end.
            const auto hornTurn = turnPerHertz * m.hornSpeed;
            const auto drumTurn = turnPerHertz * m.drumSpeed;
            horn.setStep (hornTurn);
            drum.setStep (drumTurn);
            if (widthResting && hornLevelResting && drumLevelResting)
            {
                settle();
                playRuns<RotorMotion::steady, ReadLanes> (numSamples);
            }
            else
            {
                playRuns<RotorMotion::atSpeed, ReadLanes> (numSamples);
            }

            m.hornAngle = movedOn (m.hornAngle, hornTurn, numSamples);
            m.drumAngle = movedOn (m.drumAngle, drumTurn, numSamples);
        }
        else
        {
            playRuns<RotorMotion::gliding, ReadLanes> (numSamples);
        }

        crossover.storeTo (m.crossoverState);
        double toneOf[lanes];
        tone.toDoubles (toneOf);
        std::copy_n (toneOf, lanes, m.hornToneState.begin());
        m.writeIndex = writeIndex;
    }

private:
    static constexpr bool stereo = Microphones::size == 2;
    static constexpr size_t lanes = (size_t) Microphones::size;

    template <RotorMotion motion, typename ReadLanes>
    THORNWADE_INLINE void playRuns (int numSamples)
    {
        RunValues<lanes> run;
        for (int start = 0; start < numSamples; start += runLength)
        {
            const auto count = std::min (runLength, numSamples - start);
            for (size_t n = 0; n < (size_t) count; ++n)
                turn<motion> (run, start + (int) n, n);

            readHorn<ReadLanes> (run, count);
            if (start == 0)
                startTone (run);
            sound (run, start, count);
        }
    }

    /** The crossover, the horn line's input, the rotors and the microphones' facings of sample `i`,
        the `n`th of its run. */
    template <RotorMotion motion>
    THORNWADE_INLINE void turn (RunValues<lanes>& run, int i, size_t n)
    {
        const auto drumSignal = splitInput (i);
        if constexpr (motion == RotorMotion::steady)
        {
            hornFacings.rotate();
            drumFacings.rotate();
            note (run, n, hornFacings.c, facingLevel (drumSteadyPart, drumSwingPart, drumFacings.c) * Microphones (drumSignal),
                  facingLevel (hornSteadyPart, hornSwingPart, hornFacings.c));
        }
        else
        {
            if constexpr (motion == RotorMotion::atSpeed)
            {
                horn.rotate();
                drum.rotate();
            }
            else
            {
                glideRotors();
            }
            faceMoving (run, n, drumSignal);
        }

        run.positionAt[n * lanes] = (double) writeIndex;
        if constexpr (stereo)
            run.positionAt[n * lanes + 1] = (double) writeIndex;
        if (++writeIndex >= ringLength)
            writeIndex = 0;
    }

    /** The crossover of the mono sum of sample `i` and the horn line's input; returns the drum's signal. */
    THORNWADE_INLINE double splitInput (int i)
    {
        auto mono = static_cast<double> (channels[0][i]);
        if constexpr (stereo)
            mono = 0.5 * (mono + channels[1][i]);

        double drumSignal, hornSignal;
        crossover.split (mono, drumSignal, hornSignal);
        const auto hornInput = static_cast<float> (hornSignal);
        ring[writeIndex] = hornInput;
        ring[writeIndex < hornGuard ? writeIndex + ringLength : writeIndex] = hornInput;
        return drumSignal;
    }

    /** The microphones and the levels of the steady state, which hold through the call. */
    THORNWADE_INLINE void settle()
    {
        if constexpr (stereo)
            placeMicrophones (module.widthSmoother.current, along, side);
        hornFacings = MicrophoneRotation<Microphones> (horn, along, side);
        drumFacings = MicrophoneRotation<Microphones> (drum, along, side);

        const Microphones drumLevel (module.drumLevelSmoother.current), hornLevel (module.hornLevelSmoother.current);
        drumSteadyPart = Microphones (drumSteadyLevel) * drumLevel;
        drumSwingPart = Microphones (drumSwingLevel) * drumLevel;
        hornSteadyPart = Microphones (hornSteadyLevel) * hornLevel;
        hornSwingPart = Microphones (hornSwingLevel) * hornLevel;
    }

    /** Both rotors' speeds and angles moved on by one sample. */
    THORNWADE_INLINE void glideRotors()
    {
        auto& m = module;
        m.hornSpeed = glided (m.hornSpeed, m.hornSpeedTarget, hornStep);
        m.drumSpeed = glided (m.drumSpeed, m.drumSpeedTarget, drumStep);
        turnRotor (horn, m.hornAngle, turnPerHertz * m.hornSpeed);
        turnRotor (drum, m.drumAngle, turnPerHertz * m.drumSpeed);
    }

    THORNWADE_INLINE static void turnRotor (Rotation& rotor, double& angle, double step)
    {
        angle += step;
        if (angle > dspmath::twoPi)
            angle -= dspmath::twoPi;
        rotor.turn (step);
    }

    /** The facings of sample `n` of the run from the rotors' angles, with the width and the levels
        stepped on. */
    THORNWADE_INLINE void faceMoving (RunValues<lanes>& run, size_t n, double drumSignal)
    {
        auto& m = module;
        const auto width = widthResting ? m.widthSmoother.current : m.widthSmoother.step();
        const auto hornLevel = hornLevelResting ? m.hornLevelSmoother.current : m.hornLevelSmoother.step();
        const auto drumLevel = drumLevelResting ? m.drumLevelSmoother.current : m.drumLevelSmoother.step();
        if constexpr (stereo)
        {
            if (width != microphoneWidth)
            {
                microphoneWidth = width;
                placeMicrophones (width, along, side);
            }
        }

        const auto facing = facingOf (horn, along, side);
        const auto drumFacing = facingOf (drum, along, side);
        note (run, n, facing,
              facingLevel (Microphones (drumSteadyLevel), Microphones (drumSwingLevel), drumFacing) * Microphones (drumSignal * drumLevel),
              facingLevel (Microphones (hornSteadyLevel), Microphones (hornSwingLevel), facing) * Microphones (hornLevel));
    }

    THORNWADE_INLINE static void note (RunValues<lanes>& run, size_t n, Microphones facing, Microphones drumPart, Microphones hornGain)
    {
        facing.toDoubles (&run.facingAt[n * lanes]);
        drumPart.toDoubles (&run.drumPartAt[n * lanes]);
        hornGain.toDoubles (&run.hornGainAt[n * lanes]);
    }

    /** The reads of the run's `count` samples and their tone exponents, `ReadLanes` lanes at a
        time and the lanes left over one sample at a time. */
    template <typename ReadLanes>
    THORNWADE_INLINE void readHorn (RunValues<lanes>& run, int count)
    {
        const auto used = (size_t) count * lanes;
        size_t k = 0;
        for (; k + ReadLanes::size <= used; k += ReadLanes::size)
            readLanes<ReadLanes> (run, k);
        for (; k < used; k += lanes)
            readLanes<Microphones> (run, k);
    }

    template <typename Lanes>
    THORNWADE_INLINE void readLanes (RunValues<lanes>& run, size_t k)
    {
        const auto facing = Lanes::fromDoubles (&run.facingAt[k]);
        readHornLine (ring, reach, Lanes::fromDoubles (&run.positionAt[k]), facing).toDoubles (&run.tappedAt[k]);
        toneExponent (facing, Lanes (darkExponent), Lanes (brightExponent)).toDoubles (&run.exponentAt[k]);
    }

    /** The tone low-pass's e^x at a call's first sample, from its exponent there. */
    THORNWADE_INLINE void startTone (const RunValues<lanes>& run)
    {
        exponent = Microphones::fromDoubles (run.exponentAt.data());
        decay = dspmath::preciseExp (exponent);
    }

    /** The horn's tone low-pass and the output of the run's `count` samples from `start` on. */
    THORNWADE_INLINE void sound (const RunValues<lanes>& run, int start, int count)
    {
        const Microphones one (1.0);
        for (size_t n = 0; n < (size_t) count; ++n)
        {
            const auto k = n * lanes;
            const auto next = Microphones::fromDoubles (&run.exponentAt[k]);
            decay = decay * dspmath::expNearZero (next - exponent);
            exponent = next;
            tone += (Microphones::fromDoubles (&run.tappedAt[k]) - tone) * (one - decay);
            const auto out = Microphones::fromDoubles (&run.drumPartAt[k]) + Microphones::fromDoubles (&run.hornGainAt[k]) * tone;
            writeOutput (channels, start + (int) n, out);
        }
    }

    RotaryModule& module;
    float* const* channels;
    float* ring;
    int ringLength, writeIndex, runLength = 1;
    double hornStep, drumStep, turnPerHertz;
    Crossover crossover;
    HornReach reach;
    Rotation horn, drum;

    // The microphones sit at -q and +q (both at 0 for a mono buffer); cos q and sin q are kept
    // while the width rests.
    double microphoneWidth = -1.0;
    Microphones along { 1.0 }, side { 0.0 };
    MicrophoneRotation<Microphones> hornFacings, drumFacings;
    Microphones drumSteadyPart, drumSwingPart, hornSteadyPart, hornSwingPart;
    bool widthResting, hornLevelResting, drumLevelResting;

    // The horn's low-pass lets through 1 - e^x of the difference, x = -2 pi brightness / rate. x
    // moves by a little each sample as the horn turns: e^x is worked out at a call's first sample
    // and then moved on by e^(change).
    double darkExponent, brightExponent;
    Microphones tone, exponent, decay;
};

void RotaryModule::process (float* const* channels, int numChannels, int numSamples)
{
    if (instructionset::fusedPathChosen())
        processFused (channels, numChannels, numSamples);
    else
        processBaseline (channels, numChannels, numSamples);
}

template <typename ReadLanes>
THORNWADE_INLINE void RotaryModule::play (float* const* channels, int numChannels, int numSamples)
{
    if (numChannels <= 0 || hornBuffer.empty())
        return;

    if (numChannels >= 2)
        Speaker<Double2> (*this, channels).play<ReadLanes> (numSamples);
    else
        Speaker<Double1> (*this, channels).play<ReadLanes> (numSamples);
}

void RotaryModule::processBaseline (float* const* channels, int numChannels, int numSamples)
{
    play<Double2> (channels, numChannels, numSamples);
}

// The AVX2/FMA build reads the horn line for two samples of both microphones (or four samples of
// a mono buffer's one) at a time.
#if THORNWADE_FUSED_PATH_BUILT
void RotaryModule::processFused (float* const* channels, int numChannels, int numSamples)
{
    play<Double4> (channels, numChannels, numSamples);
}
#else
void RotaryModule::processFused (float* const* channels, int numChannels, int numSamples)
{
    processBaseline (channels, numChannels, numSamples);
}
#endif
