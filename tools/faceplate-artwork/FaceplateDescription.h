#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace thornwade::artwork
{
/** What a scale mark shows: a text, or one of the small printed symbols. */
enum class Symbol
{
    text,
    triangleWave,
    sineWave,
    randomWave,
    squareWave,
    dot
};

/** One printed scale mark: what it shows and the parameter value (in real units) it stands for. */
struct Mark
{
    juce::String text;
    Symbol symbol = Symbol::text;
    float value = 0.0f;
};

/** A knob's printed legend: its title under the knob and its scale marks around it. */
struct Legend
{
    juce::String param;
    juce::String switchParam;
    std::optional<float> showFrom;
    juce::String title;
    std::vector<Mark> marks;
    bool reversed = false;
    float markCapitals = 8.0f; // height of the marks' capitals in design units
};

struct KnobDescription
{
    juce::String param;
    juce::String colour;
    juce::Point<float> centre;
    float scale = 0.86f;
    float hitRadius = 37.84f;
    Legend base;
    std::vector<Legend> alternates;
};

/** A lever switch: the slot its lever travels in and the texts printed around it. */
struct SwitchDescription
{
    juce::String param;
    juce::Rectangle<float> slot;
    juce::String title;
    juce::String upText;
    juce::String downText;
};

struct ButtonDescription
{
    juce::String param;
    juce::Rectangle<float> rect;
    juce::String text;
};

/** A titled column of the faceplate, from one divider to the next. */
struct SectionDescription
{
    juce::String title;
    float left = 0.0f;
    float right = 0.0f;
};

/** Everything printed on and mounted in the faceplate, in design units. */
struct FaceplateDescription
{
    float width = 1600.0f;
    float height = 720.0f;
    float assetScale = 2.0f;
    std::vector<KnobDescription> knobs;
    std::vector<ButtonDescription> buttons;
    std::vector<SwitchDescription> switches;
    std::vector<SectionDescription> sections;
    float sectionTitleY = 0.0f;
    float sectionTop = 0.0f;
    float sectionBottom = 0.0f;
};

/** The one description every image and the layout document are made from. */
const FaceplateDescription& faceplateDescription();
} // namespace thornwade::artwork
