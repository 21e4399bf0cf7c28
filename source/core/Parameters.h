#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace thornwade::params
{
/** Parameter identifiers: the keys of the parameter tree, the state, presets and the faceplate. */
namespace id
{
    inline constexpr const char* tremoloShape = "tremoloShape";
    inline constexpr const char* tremoloBalance = "tremoloBalance";
    inline constexpr const char* tremoloCrossover = "tremoloCrossover";
    inline constexpr const char* modOn = "modOn";
    inline constexpr const char* modMode = "modMode";
    inline constexpr const char* modRate = "modRate";
    inline constexpr const char* vibratoRate = "vibratoRate";
    inline constexpr const char* chorusRate = "chorusRate";
    inline constexpr const char* flangerRate = "flangerRate";
    inline constexpr const char* modTremoloRate = "modTremoloRate";
    inline constexpr const char* rotaryRate = "rotaryRate";
    inline constexpr const char* filterRate = "filterRate";
    inline constexpr const char* modNote = "modNote";
    inline constexpr const char* modSync = "modSync";
    inline constexpr const char* modDepth = "modDepth";
    inline constexpr const char* vibratoDepth = "vibratoDepth";
    inline constexpr const char* chorusDepth = "chorusDepth";
    inline constexpr const char* flangerDepth = "flangerDepth";
    inline constexpr const char* modLag = "modLag";
    inline constexpr const char* vibratoLag = "vibratoLag";
    inline constexpr const char* chorusVoices = "chorusVoices";
    inline constexpr const char* modManual = "modManual";
    inline constexpr const char* modFeedback = "modFeedback";
    inline constexpr const char* modShape = "modShape";
    inline constexpr const char* vibratoShape = "vibratoShape";
    inline constexpr const char* chorusShape = "chorusShape";
    inline constexpr const char* flangerShape = "flangerShape";
    inline constexpr const char* rotaryCrossover = "rotaryCrossover";
    inline constexpr const char* rotaryBalance = "rotaryBalance";
    inline constexpr const char* rotaryRamp = "rotaryRamp";
    inline constexpr const char* filterFreq = "filterFreq";
    inline constexpr const char* filterDepth = "filterDepth";
    inline constexpr const char* filterResonance = "filterResonance";
    inline constexpr const char* filterSense = "filterSense";
    inline constexpr const char* filterType = "filterType";
    inline constexpr const char* filterShape = "filterShape";
    inline constexpr const char* modWidth = "modWidth";
    inline constexpr const char* modDrive = "modDrive";
    inline constexpr const char* vibeBlend = "vibeBlend";
    inline constexpr const char* vibratoBlend = "vibratoBlend";
    inline constexpr const char* chorusMix = "chorusMix";
    inline constexpr const char* flangerMix = "flangerMix";
    inline constexpr const char* rotaryMix = "rotaryMix";
    inline constexpr const char* filterMix = "filterMix";
    inline constexpr const char* modLowCut = "modLowCut";
    inline constexpr const char* modHighCut = "modHighCut";
    inline constexpr const char* modTone = "modTone";
    inline constexpr const char* tremoloMix = "tremoloMix";
    inline constexpr const char* outputGain = "outputGain";
    inline constexpr const char* masterBypass = "masterBypass";
} // namespace id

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

inline constexpr int numParameters = 50;

/** The 50 parameters in the order the host lists them. */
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
