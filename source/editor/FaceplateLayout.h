#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

/** Where the faceplate's knobs, buttons and switches sit, what they control and where their printed
    legends are, in faceplate design units (origin top left, x right, y down). */
struct FaceplateLayout
{
    /** Another printed legend a knob can show, with the parameter it controls while shown. */
    struct AlternateLegend
    {
        juce::String param;
        juce::String name; // the knob's title printed with this legend, e.g. "SENSE"
        juce::String switchParam; // the parameter whose raw value selects legends
        std::vector<juce::Rectangle<float>> labels;
        std::vector<juce::Rectangle<float>> patches; // areas where this legend's artwork differs from the base
        bool reversed = false;
        float showFrom = 0.5f;
    };

    struct KnobSpec
    {
        juce::String param;
        juce::String name; // the knob's printed title, e.g. "RATE"
        juce::String colour;
        juce::Point<float> centre;
        float scale = 0.0f;
        float hitRadius = 0.0f;
        bool reversed = false;
        std::vector<juce::Rectangle<float>> labels;
        std::array<std::optional<AlternateLegend>, 4> alternates; // slots 1 to 4
    };

    struct ButtonSpec
    {
        juce::String param;
        juce::Rectangle<float> rect;
        juce::String name; // printed on the button, e.g. "IN"
    };

    struct SwitchSpec
    {
        juce::String param;
        juce::Rectangle<float> slot;
        juce::String name; // printed over the switch, e.g. "POWER"
    };

    /** One of the faceplate's controls: the list of the layout that holds it and its place there. */
    struct ControlEntry
    {
        enum class Kind
        {
            knob,
            button,
            leverSwitch
        };

        Kind kind = Kind::knob;
        size_t index = 0;

        bool operator== (const ControlEntry& other) const noexcept { return kind == other.kind && index == other.index; }
    };

    float width = 0.0f;
    float height = 0.0f;
    float assetScale = 0.0f;
    std::vector<KnobSpec> knobs;
    std::vector<ButtonSpec> buttons;
    std::vector<SwitchSpec> switches;
};

/** A name as printed on the faceplate ("LOW CUT") in the words a screen reader speaks ("Low cut"). */
juce::String spokenName (const juce::String& printedName);

/** The faceplate's controls in reading order: line by line from the top, left to right within a
    line. A control stands where it is drawn (a knob's cap, a button's body, a switch's slot); one
    that begins above the bottom of the line being read belongs to that line. */
std::vector<FaceplateLayout::ControlEntry> readingOrder (const FaceplateLayout& layout);

/** Reads the layout document. Never fails: missing or mistyped values read as zero, empty or absent. */
FaceplateLayout parseFaceplateLayout (const juce::String& text);
