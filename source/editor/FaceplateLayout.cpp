/*
 * Turns the layout document's JSON text into plain structs and works out the order in which its
 * controls are read. parseFaceplateLayout walks the document through small helpers, each of which
 * turns a missing or mistyped value into zero, an empty string or an empty list, so no caller has
 * to handle a parse error. readingOrder then works on the finished struct alone: it places the
 * controls, groups them into lines and sorts each line. Nothing here keeps state between calls.
 */
#include "editor/FaceplateLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
float number (const juce::var& v)
{
    // Numeric text such as "12" is not converted: it reads as 0, like an absent value.
    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
        return 0.0f;

    // The check follows the narrowing to float, so a double beyond float's range, such as 1e300,
    // also ends as 0 and not as infinity.
    const auto value = (float) (double) v;
    return std::isfinite (value) ? value : 0.0f;
}

bool boolean (const juce::var& v)
{
    // The string "true" reads as false; true, 1 and 0.5 read as true.
    return (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()) && (double) v != 0.0;
}

juce::String stringValue (const juce::var& v)
{
    return v.isString() ? v.toString() : juce::String();
}

juce::Point<float> point (const juce::var& v)
{
    return { number (v["x"]), number (v["y"]) };
}

// A size below zero would make an area that contains nothing and breaks the geometry built on it.
juce::Rectangle<float> rectangle (const juce::var& v)
{
    return { number (v["x"]), number (v["y"]), std::max (0.0f, number (v["w"])), std::max (0.0f, number (v["h"])) };
}

std::vector<juce::Rectangle<float>> labelRectangles (const juce::var& labels)
{
    std::vector<juce::Rectangle<float>> result;

    // An entry without a usable rect still adds an empty rectangle, so a label's index stays its
    // position in the document.
    if (const auto* array = labels.getArray())
        for (const auto& label : *array)
            result.push_back (rectangle (label["rect"]));

    return result;
}

std::vector<juce::Rectangle<float>> rectangles (const juce::var& list)
{
    std::vector<juce::Rectangle<float>> result;

    if (const auto* array = list.getArray())
        for (const auto& r : *array)
            result.push_back (rectangle (r));

    return result;
}

bool hasKey (const juce::var& object, const char* key)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key);
}

FaceplateLayout::AlternateLegend alternateLegend (const juce::var& v)
{
    FaceplateLayout::AlternateLegend legend;
    legend.param = stringValue (v["param"]);
    legend.name = stringValue (v["name"]["text"]);
    legend.switchParam = stringValue (v["switch"]);
    // An absent threshold means 0.5, the middle of an on/off switch, while one that is present but
    // mistyped becomes 0.
    legend.showFrom = hasKey (v, "showFrom") ? number (v["showFrom"]) : 0.5f;
    legend.reversed = boolean (v["reversed"]);
    legend.labels = labelRectangles (v["labels"]);
    legend.patches = rectangles (v["patches"]);
    return legend;
}

FaceplateLayout::KnobSpec knobSpec (const juce::var& v)
{
    FaceplateLayout::KnobSpec knob;
    knob.param = stringValue (v["param"]);
    knob.name = stringValue (v["name"]["text"]);
    knob.colour = stringValue (v["colour"]);
    knob.centre = point (v["centre"]);
    knob.scale = number (v["scale"]);
    knob.hitRadius = number (v["hitRadius"]);
    knob.reversed = boolean (v["reversed"]);
    knob.labels = labelRectangles (v["labels"]);

    // The key's place fixes the slot: a knob with just "alternate2" fills slot 1 and leaves slot 0
    // empty.
    const char* keys[] { "alternate", "alternate2", "alternate3", "alternate4" };
    for (size_t slot = 0; slot < 4; ++slot)
        if (hasKey (v, keys[slot]))
            knob.alternates[slot] = alternateLegend (v[keys[slot]]);

    return knob;
}
} // namespace

juce::String spokenName (const juce::String& printedName)
{
    // Words after the first stay in lower case: " HIGH CUT " is trimmed and becomes "High cut". An
    // empty name stays empty.
    const auto lower = printedName.trim().toLowerCase();
    return lower.substring (0, 1).toUpperCase() + lower.substring (1);
}

FaceplateLayout parseFaceplateLayout (const juce::String& text)
{
    // Text that is not valid JSON parses to a void value, on which the lookups below find nothing,
    // so the result is an empty layout of zero size.
    const auto document = juce::JSON::parse (text);

    FaceplateLayout layout;
    layout.width = number (document["width"]);
    layout.height = number (document["height"]);
    layout.assetScale = number (document["assetScale"]);

    if (const auto* knobs = document["knobs"].getArray())
        for (const auto& knob : *knobs)
            layout.knobs.push_back (knobSpec (knob));

    if (const auto* buttons = document["buttons"].getArray())
        for (const auto& button : *buttons)
            layout.buttons.push_back ({ stringValue (button["param"]), rectangle (button["rect"]), stringValue (button["text"]) });

    if (const auto* switches = document["switches"].getArray())
        for (const auto& sw : *switches)
            layout.switches.push_back ({ stringValue (sw["param"]), rectangle (sw["slot"]), stringValue (sw["title"]) });

    return layout;
}

std::vector<FaceplateLayout::ControlEntry> readingOrder (const FaceplateLayout& layout)
{
    using Kind = FaceplateLayout::ControlEntry::Kind;

    struct Placed
    {
        FaceplateLayout::ControlEntry entry;
        juce::Rectangle<float> area;
    };

    std::vector<Placed> controls;

    for (size_t i = 0; i < layout.knobs.size(); ++i)
    {
        const auto& knob = layout.knobs[i];
        // A knob has no rectangle of its own, so its hit circle's square is used: centre (100, 50)
        // with radius 20 covers (80, 30) to (120, 70).
        const auto side = 2.0f * knob.hitRadius;
        controls.push_back ({ { Kind::knob, i }, juce::Rectangle<float> (side, side).withCentre (knob.centre) });
    }

    for (size_t i = 0; i < layout.buttons.size(); ++i)
        controls.push_back ({ { Kind::button, i }, layout.buttons[i].rect });

    for (size_t i = 0; i < layout.switches.size(); ++i)
        controls.push_back ({ { Kind::leverSwitch, i }, layout.switches[i].slot });

    // The grouping below relies on controls coming by rising top edge. Equal tops keep the order
    // knobs, buttons, switches.
    std::stable_sort (controls.begin(), controls.end(), [] (const Placed& a, const Placed& b) { return a.area.getY() < b.area.getY(); });

    // Lines from the top: a line goes down as far as the lowest control on it reaches.
    std::vector<std::vector<Placed>> lines;
    auto lineBottom = 0.0f;

    for (const auto& control : controls)
    {
        // With spans 10 to 50, 40 to 90 and 80 to 100, the second joins the first's line and moves
        // its bottom to 90, so the third joins too; a control starting at 90 would open a new
        // line.
        if (lines.empty() || control.area.getY() >= lineBottom)
        {
            lines.emplace_back();
            lineBottom = control.area.getBottom();
        }

        lines.back().push_back (control);
        lineBottom = std::max (lineBottom, control.area.getBottom());
    }

    std::vector<FaceplateLayout::ControlEntry> order;

    for (auto& line : lines)
    {
        // Centres are compared, not left edges, so a wide control does not come early because of
        // its width.
        std::stable_sort (line.begin(), line.end(),
                          [] (const Placed& a, const Placed& b) { return a.area.getCentreX() < b.area.getCentreX(); });

        for (const auto& control : line)
            order.push_back (control.entry);
    }

    return order;
}
