#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace thornwade::params
{
enum class Kind
{
    continuous,
    choice,
    toggle
};

enum class RangeKind
{
    linear,
    rate,
    crossover,
    filterFrequency,
    lowCut,
    highCut
};

enum class TextStyle
{
    plain,
    rate,
    crossover,
    lowCut,
    highCut,
    lfoShape,
    tremoloShape,
    tremoloBalance,
    rotaryBalance
};

/** One row of the parameter table. Choices and toggles use only identifier, name, default and choices. */
struct ParameterDefinition
{
    const char* identifier;
    const char* name;
    Kind kind;
    RangeKind range = RangeKind::linear;
    float start = 0.0f;
    float end = 1.0f;
    float step = 0.0f;
    float defaultValue = 0.0f;
    const char* label = "";
    TextStyle style = TextStyle::plain;
    std::initializer_list<const char*> choices = {};
};

/** The parameter table: one row per parameter, in the order the host lists them. A row gives the
    identifier, the maker of its definition (linear, ranged, rate, choice or toggle, kept with the
    choice lists in Parameters.cpp) and the maker's arguments after the identifier. The identifiers,
    ParameterIndex and the processor's raw values and per-block settings all come from these rows:
    a new parameter is one more row (and, if older states need it, a step of the migration). */
#define THORNWADE_PARAMETER_TABLE(X)                                                                                       \
    X (tremoloShape, linear, "Tremolo Shape", 0, 100, 1, 0, "", TextStyle::tremoloShape)                                   \
    X (tremoloBalance, linear, "Tremolo Balance", -100, 100, 1, 0, "", TextStyle::tremoloBalance)                          \
    X (tremoloCrossover, ranged, "Tremolo Crossover", RangeKind::crossover, 200, 2000, 1, 900, "Hz", TextStyle::crossover) \
    X (modOn, toggle, "Modulation", true)                                                                                  \
    X (modMode, choice, "Modulation Mode", modeChoices, 1)                                                                 \
    X (modRate, rate, "Vibe Rate", 1.5f)                                                                                   \
    X (vibratoRate, rate, "Vibrato Rate", 5.0f)                                                                            \
    X (chorusRate, rate, "Chorus Rate", 1.0f)                                                                              \
    X (flangerRate, rate, "Flanger Rate", 0.1f)                                                                            \
    X (modTremoloRate, rate, "Tremolo Rate", 4.0f)                                                                         \
    X (rotaryRate, rate, "Rotary Speed", 6.7f)                                                                             \
    X (filterRate, rate, "Filter Rate", 0.3f)                                                                              \
    X (modNote, choice, "Rate Note", noteChoices, 5)                                                                       \
    X (modSync, toggle, "Rate Sync", false)                                                                                \
    X (modDepth, linear, "Vibe Depth", 0, 100, 1, 50, "%")                                                                 \
    X (vibratoDepth, linear, "Vibrato Depth", 0, 100, 1, 50, "%")                                                          \
    X (chorusDepth, linear, "Chorus Depth", 0, 100, 1, 25, "%")                                                            \
    X (flangerDepth, linear, "Flanger Depth", 0, 100, 1, 100, "%")                                                         \
    X (modLag, linear, "Vibe Lag", 0, 100, 1, 40, "%")                                                                     \
    X (vibratoLag, linear, "Vibrato Lag", 0, 100, 1, 0, "%")                                                               \
    X (chorusVoices, choice, "Chorus Voices", voiceChoices, 0)                                                             \
    X (modManual, linear, "Manual", 0, 100, 1, 10, "%")                                                                    \
    X (modFeedback, linear, "Feedback", -100, 100, 1, 10, "%")                                                             \
    X (modShape, linear, "Vibe Shape", 0, 100, 1, 50, "", TextStyle::lfoShape)                                             \
    X (vibratoShape, linear, "Vibrato Shape", 0, 100, 1, 50, "", TextStyle::lfoShape)                                      \
    X (chorusShape, linear, "Chorus Shape", 0, 100, 1, 50, "", TextStyle::lfoShape)                                        \
    X (flangerShape, linear, "Flanger Shape", 0, 100, 1, 0, "", TextStyle::lfoShape)                                       \
    X (rotaryCrossover, ranged, "Rotary Crossover", RangeKind::crossover, 200, 2000, 1, 800, "Hz", TextStyle::crossover)   \
    X (rotaryBalance, linear, "Rotary Balance", -100, 100, 1, 0, "", TextStyle::rotaryBalance)                             \
    X (rotaryRamp, linear, "Rotary Ramp", 0, 10, 0.1f, 5)                                                                  \
    X (filterFreq, ranged, "Filter Frequency", RangeKind::filterFrequency, 60, 3000, 0, 130, "", TextStyle::rate)          \
    X (filterDepth, linear, "Filter Depth", 0, 100, 1, 60, "%")                                                            \
    X (filterResonance, linear, "Filter Resonance", 0, 10, 0.1f, 5)                                                        \
    X (filterSense, linear, "Filter Sensitivity", 0, 10, 0.1f, 5)                                                          \
    X (filterType, choice, "Filter Type", filterTypeChoices, 0)                                                            \
    X (filterShape, choice, "Filter Shape", filterShapeChoices, 3)                                                         \
    X (modWidth, linear, "Width", 0, 200, 1, 100, "%")                                                                     \
    X (modDrive, linear, "Drive", 0, 100, 1, 0, "%")                                                                       \
    X (vibeBlend, linear, "Vibe Mix", 0, 100, 1, 50, "%")                                                                  \
    X (vibratoBlend, linear, "Vibrato Mix", 0, 100, 1, 100, "%")                                                           \
    X (chorusMix, linear, "Chorus Mix", 0, 100, 1, 25, "%")                                                                \
    X (flangerMix, linear, "Flanger Mix", 0, 100, 1, 50, "%")                                                              \
    X (rotaryMix, linear, "Rotary Mix", 0, 100, 1, 100, "%")                                                               \
    X (filterMix, linear, "Filter Mix", 0, 100, 1, 100, "%")                                                               \
    X (modLowCut, ranged, "Modulation Low Cut", RangeKind::lowCut, 20, 1000, 0, 20, "", TextStyle::lowCut)                 \
    X (modHighCut, ranged, "Modulation High Cut", RangeKind::highCut, 1500, 20000, 0, 20000, "", TextStyle::highCut)       \
    X (modTone, linear, "Modulation Tone", 0, 10, 0.1f, 5)                                                                 \
    X (tremoloMix, linear, "Tremolo Mix", 0, 100, 1, 60, "%")                                                              \
    X (outputGain, linear, "Output", -12, 12, 0.1f, 0, "dB")                                                               \
    X (masterBypass, toggle, "Bypass", false)

/** Parameter identifiers: the keys of the parameter tree, the state, presets and the faceplate. */
namespace id
{
#define THORNWADE_PARAMETER_IDENTIFIER(identifier, ...) inline constexpr const char* identifier = #identifier;
    THORNWADE_PARAMETER_TABLE (THORNWADE_PARAMETER_IDENTIFIER)
#undef THORNWADE_PARAMETER_IDENTIFIER
} // namespace id

/** The place of each parameter in the table, which is also its place in the host's list. */
enum class ParameterIndex : size_t
{
#define THORNWADE_PARAMETER_INDEX(identifier, ...) identifier,
    THORNWADE_PARAMETER_TABLE (THORNWADE_PARAMETER_INDEX)
#undef THORNWADE_PARAMETER_INDEX
    count
};

inline constexpr size_t numParameters = (size_t) ParameterIndex::count;

/** The rows of the parameter table, in the order the host lists them. */
const std::array<ParameterDefinition, numParameters>& parameterTable();

/** The table row of an identifier, or nullptr. */
const ParameterDefinition* findParameter (const juce::String& identifier);

juce::NormalisableRange<float> makeRange (const ParameterDefinition& definition);

/** Value-to-text of the parameter table's text styles (value in real units). */
juce::String valueToText (TextStyle style, float value);

/** Reads typed text for the low or high cut: "off" in any case gives offValue, "k" multiplies by 1000. */
float cutValueFromText (const juce::String& text, float offValue);

/** Nearest integer with halves going to the even neighbour. */
int roundHalfEven (double value);

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace thornwade::params
