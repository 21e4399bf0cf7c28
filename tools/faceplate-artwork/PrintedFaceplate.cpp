/*
 * Turns a faceplate description into filled outlines in design units: knob legends, switch and
 * button texts, section titles and the brand. The placing step measures each text from its glyph
 * outlines, moves it into position and keeps rounded rectangles beside the print for labels,
 * section titles and patches. The knob patches are worked out last for a knob, because they need
 * all its legends placed. The collision check then works purely on the placed result, comparing
 * bounding boxes, and returns its findings as text. Placed knobs and legends point back into the
 * description, so the description must outlive them and stay where it is.
 */
#include "PrintedFaceplate.h"

#include "core/Parameters.h"

#include <cmath>

namespace thornwade::artwork
{
namespace
{
    const juce::Colour amber { 0xffe8a83f };
    const juce::Colour markAmber { 0xffe0a03c };

    // These are heights of capital letters in design units, not font heights;
    // fontHeightForCapitals converts them for the typeface in use.
    constexpr float titleCapitals = 9.5f;
    constexpr float sectionCapitals = 11.0f;

    /** Display proportion of a mark: where the cap points when the parameter holds the mark's value. */
    float displayProportion (const Legend& legend, const Mark& mark)
    {
        // The legend must name a parameter that exists, because its range is what turns the mark's
        // value into an angle.
        const auto* definition = params::findParameter (legend.param);
        jassert (definition != nullptr);
        // The limit holds a mark whose value lies outside the range at the end of the sweep
        // instead of letting it run past.
        const auto proportion = juce::jlimit (0.0f, 1.0f, params::makeRange (*definition).convertTo0to1 (mark.value));
        // A reversed legend mirrors the sweep: proportion 0.25 becomes 0.75, which moves the mark
        // from -67.5 to +67.5 degrees.
        return legend.reversed ? 1.0f - proportion : proportion;
    }

    // Unit vector from the knob centre for a 270 degree sweep, with angles measured clockwise from
    // 12 o'clock. Proportion 0 gives -135 degrees, 1 gives +135, and 0.5 gives 0 degrees, which is
    // (0, -1). The cosine is negated because y grows downwards.
    juce::Point<float> direction (float proportion)
    {
        const auto angle = juce::degreesToRadians (proportion * 270.0f - 135.0f);
        return { std::sin (angle), -std::cos (angle) };
    }

    // A printed item is a filled outline, so lines have to be converted into the shape their
    // stroke covers. Rounded ends reach half the thickness beyond the line's end points.
    juce::Path strokedOutline (const juce::Path& line, float thickness)
    {
        juce::Path outline;
        juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (outline, line);
        return outline;
    }

    /** A waveform symbol, width w and height h, centred on the origin. */
    juce::Path symbolOutline (Symbol symbol, float w, float h, float thickness)
    {
        juce::Path line;
        const auto left = -w * 0.5f;
        const auto top = -h * 0.5f;

        // Maps fractions of the symbol's box to points, with (0, 0) at the top left and (1, 1) at
        // the bottom right, so a low fy is a high point of the wave.
        auto at = [&] (float fx, float fy) { return juce::Point<float> (left + fx * w, top + fy * h); };

        switch (symbol)
        {
            case Symbol::triangleWave:
                line.startNewSubPath (at (0.0f, 0.5f));
                line.lineTo (at (0.25f, 0.0f));
                line.lineTo (at (0.75f, 1.0f));
                line.lineTo (at (1.0f, 0.5f));
                break;

            case Symbol::sineWave:
                line.startNewSubPath (at (0.0f, 0.5f));
                for (int i = 1; i <= 32; ++i)
                {
                    const auto f = (float) i / 32.0f;
                    line.lineTo (at (f, 0.5f - 0.5f * std::sin (f * juce::MathConstants<float>::twoPi)));
                }
                break;

            case Symbol::randomWave:
            {
                // Five held levels, a fifth of the width each. The loop draws the flat step, then
                // the vertical jump to the next level; the last step has no successor, so the jump
                // is skipped for i = 4 and the array is not read past its end.
                const float levels[] { 0.55f, 0.05f, 0.75f, 0.3f, 1.0f };
                line.startNewSubPath (at (0.0f, levels[0]));
                for (int i = 0; i < 5; ++i)
                {
                    line.lineTo (at ((float) (i + 1) / 5.0f, levels[i]));
                    if (i < 4)
                        line.lineTo (at ((float) (i + 1) / 5.0f, levels[i + 1]));
                }
                break;
            }

            case Symbol::squareWave:
                line.startNewSubPath (at (0.0f, 1.0f));
                line.lineTo (at (0.0f, 0.0f));
                line.lineTo (at (0.5f, 0.0f));
                line.lineTo (at (0.5f, 1.0f));
                line.lineTo (at (1.0f, 1.0f));
                line.lineTo (at (1.0f, 0.0f));
                break;

            case Symbol::dot:
            {
                // A dot is already a filled shape, so it returns before the stroking below and
                // uses neither the width nor the thickness.
                juce::Path dot;
                dot.addEllipse (-h * 0.5f, -h * 0.5f, h, h);
                return dot;
            }

            // Text has no symbol line and would come out empty here; placeLegend sends text marks
            // to textOutline instead.
            case Symbol::text:
                break;
        }

        return strokedOutline (line, thickness);
    }

    PrintedItem item (juce::Path outline, juce::Colour colour) { return { std::move (outline), colour }; }

    // Works outwards from the knob centre: ticks at radius 43 to 46.5, marks from 50, the title 62
    // below the centre, all multiplied by the knob's size. Letter heights, symbol sizes and stroke
    // widths do not follow the knob's size.
    PrintedLegend placeLegend (const KnobDescription& knob, const Legend& legend, juce::Typeface::Ptr typeface)
    {
        PrintedLegend printed;
        printed.legend = &legend;

        // The radii below are written for a knob of scale 0.86, where size is 1. A knob of scale
        // 0.43 gets size 0.5, so its marks begin 25 units from the centre.
        const auto size = knob.scale / 0.86f;
        const auto centre = knob.centre;
        const auto innerEdge = 50.0f * size;
        const auto markHeight = fontHeightForCapitals (typeface, legend.markCapitals);

        for (const auto& mark : legend.marks)
        {
            const auto dir = direction (displayProportion (legend, mark));

            juce::Path outline;
            if (mark.symbol == Symbol::text)
                outline = textOutline (typeface, mark.text, markHeight, 0.04f, {});
            else if (mark.symbol == Symbol::dot)
                outline = symbolOutline (mark.symbol, 3.6f, 3.6f, 0.0f);
            else
                outline = symbolOutline (mark.symbol, 15.0f, 7.5f, 1.6f);

            // Every mark keeps the same gap to the cap, whatever its width, on its own radial line.
            const auto bounds = outline.getBounds();
            // Half the length of the mark's box as seen along the radial line. A mark 20 wide and
            // 6 high needs 10 at 3 o'clock, 3 at 12 o'clock and about 9.2 halfway between, so its
            // near side always meets innerEdge.
            const auto extent = std::abs (dir.x) * bounds.getWidth() * 0.5f + std::abs (dir.y) * bounds.getHeight() * 0.5f;
            const auto target = centre + dir * (innerEdge + extent);
            outline.applyTransform (juce::AffineTransform::translation (target - bounds.getCentre()));

            // The label area is a little larger than the ink. It has to be taken before the next
            // line, which moves the outline away.
            printed.labelRects.push_back (roundedToHundredths (outline.getBounds().expanded (1.0f, 1.5f)));
            printed.marks.push_back (item (std::move (outline), markAmber));

            juce::Path tick;
            tick.startNewSubPath (centre + dir * (43.0f * size));
            tick.lineTo (centre + dir * (46.5f * size));
            printed.ticks.push_back (item (strokedOutline (tick, 1.4f), markAmber.withMultipliedAlpha (0.8f)));
        }

        // The sweep leaves the lowest 90 degrees free of marks, and the title goes into that gap.
        const auto titleHeight = fontHeightForCapitals (typeface, titleCapitals);
        printed.title = item (textOutline (typeface, legend.title, titleHeight, 0.12f, centre.translated (0.0f, 62.0f * size)), amber);
        return printed;
    }

    /** The areas in which any legend of the knob differs from another: every legend-dependent element. */
    std::vector<juce::Rectangle<float>> patchesOf (const PrintedKnob& knob)
    {
        std::vector<juce::Rectangle<float>> areas;

        for (const auto& legend : knob.legends)
        {
            areas.push_back (legend.title.bounds());
            for (const auto& mark : legend.marks)
                areas.push_back (mark.bounds());
            for (const auto& tick : legend.ticks)
                areas.push_back (tick.bounds());
        }

        // The margin is added before rounding, so shifts of a hundredth or so cannot cut into the
        // ink.
        for (auto& area : areas)
            area = roundedToHundredths (area.expanded (1.5f));

        std::vector<juce::Rectangle<float>> patches;
        for (size_t i = 0; i < areas.size(); ++i)
        {
            bool covered = false;
            // Drops an area that lies wholly inside another, as happens when two legends print the
            // same title. Of identical areas the first survives: with equal ones at 2 and 5,
            // number 5 is covered by 2, but 2 is not covered by 5 because j < i fails. Areas that
            // merely overlap are all kept.
            for (size_t j = 0; j < areas.size() && ! covered; ++j)
                covered = j != i && areas[j].contains (areas[i]) && (areas[j] != areas[i] || j < i);

            if (! covered)
                patches.push_back (areas[i]);
        }

        return patches;
    }
} // namespace

juce::Path textOutline (juce::Typeface::Ptr typeface, const juce::String& text, float height, float kerning,
                        juce::Point<float> inkCentre)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (typeface).withHeight (height).withExtraKerningFactor (kerning), text, 0.0f, 0.0f);

    juce::Path outline;
    glyphs.createPath (outline);
    // Centring uses the bounds of the drawn glyphs, not the baseline or the advance widths, so
    // side bearings and the extra kerning after the last letter do not push the text off centre.
    outline.applyTransform (juce::AffineTransform::translation (inkCentre - outline.getBounds().getCentre()));
    return outline;
}

float fontHeightForCapitals (juce::Typeface::Ptr typeface, float capitalHeight)
{
    // Measures an H at font height 100 and scales in proportion. If the H stands 70 units tall,
    // capitals of 9.5 need a height of about 13.57. The typeface must have an H with ink, since
    // its height is the divisor.
    return capitalHeight * 100.0f / textOutline (typeface, "H", 100.0f, 0.0f, {}).getBounds().getHeight();
}

juce::Rectangle<float> roundedToHundredths (juce::Rectangle<float> r)
{
    auto round = [] (float v) { return std::round (v * 100.0f) / 100.0f; };
    // Position and size are rounded separately, so the right and bottom edges are sums of rounded
    // numbers and can differ by a hundredth from the rounded edge.
    return { round (r.getX()), round (r.getY()), round (r.getWidth()), round (r.getHeight()) };
}

PrintedFaceplate PrintedFaceplate::place (const FaceplateDescription& description, juce::Typeface::Ptr typeface)
{
    PrintedFaceplate printed;

    for (const auto& knob : description.knobs)
    {
        PrintedKnob placed;
        placed.knob = &knob;
        // The base legend goes in first so that an index into legends matches the legend number in
        // LegendChoice.
        placed.legends.push_back (placeLegend (knob, knob.base, typeface));

        for (const auto& alternate : knob.alternates)
            placed.legends.push_back (placeLegend (knob, alternate, typeface));

        // A knob without alternates never changes its print, so its patches stay empty.
        if (! knob.alternates.empty())
            placed.patches = patchesOf (placed);

        printed.knobs.push_back (std::move (placed));
    }

    const auto titleHeight = fontHeightForCapitals (typeface, titleCapitals);
    const auto smallHeight = fontHeightForCapitals (typeface, 7.0f);

    for (const auto& section : description.sections)
    {
        const auto centreX = (section.left + section.right) * 0.5f;
        auto title = textOutline (typeface, section.title, fontHeightForCapitals (typeface, sectionCapitals), 0.32f,
                                  { centreX, description.sectionTitleY });
        // Measured before the title is moved into the print, because both rules are fitted around
        // it.
        const auto titleBounds = title.getBounds();
        printed.sectionTitleRects.push_back (roundedToHundredths (titleBounds));
        printed.fixedPrint.push_back (item (std::move (title), amber));

        juce::Path rules;
        // The rules stop 16 units from the section's edges and 14 from the title. For a section
        // from 0 to 400 with its title at 150 to 250, they run from 16 to 136 and from 264 to 384.
        // Half the thickness is subtracted from y to centre them on the title.
        rules.addRectangle (section.left + 16.0f, description.sectionTitleY - 0.6f, titleBounds.getX() - 14.0f - section.left - 16.0f, 1.2f);
        rules.addRectangle (titleBounds.getRight() + 14.0f, description.sectionTitleY - 0.6f,
                            section.right - 16.0f - titleBounds.getRight() - 14.0f, 1.2f);
        printed.fixedPrint.push_back (item (std::move (rules), amber.withMultipliedAlpha (0.55f)));
    }

    for (const auto& sw : description.switches)
    {
        const auto& slot = sw.slot;
        printed.fixedPrint.push_back (item (textOutline (typeface, sw.title, titleHeight, 0.12f, { slot.getCentreX(), slot.getY() - 17.0f }), amber));

        for (const auto& [text, y] : { std::pair { sw.upText, slot.getY() + 9.0f }, std::pair { sw.downText, slot.getBottom() - 9.0f } })
        {
            auto outline = textOutline (typeface, text, smallHeight, 0.1f, {});
            const auto bounds = outline.getBounds();
            // Aligns by the left edge of the ink, so the upper and lower texts start on the same
            // vertical line whatever their widths.
            outline.applyTransform (juce::AffineTransform::translation (slot.getRight() + 13.0f - bounds.getX(), y - bounds.getCentreY()));
            printed.fixedPrint.push_back (item (std::move (outline), markAmber));
        }
    }

    for (const auto& button : description.buttons)
        printed.fixedPrint.push_back (item (textOutline (typeface, button.text, titleHeight, 0.12f,
                                                         { button.rect.getCentreX(), button.rect.getBottom() + 15.0f }),
                                            amber));

    const auto brandCentre = description.width * 0.5f;
    auto brand = textOutline (typeface, "THORNWADE", fontHeightForCapitals (typeface, 30.0f), 0.24f, { brandCentre, 82.0f });
    auto subtitle = textOutline (typeface, "STEREO MODULATION", fontHeightForCapitals (typeface, 9.0f), 0.55f, { brandCentre, 121.0f });
    // The brand rules depend on both texts, so the bounds are read before the outlines are moved
    // away.
    const auto brandBounds = brand.getBounds();
    const auto subtitleBounds = subtitle.getBounds();

    juce::Path brandRules;
    // The rules fill the space beside the subtitle out to the brand's edges. With the brand at 300
    // to 700 and the subtitle at 420 to 580, they run from 300 to 408 and from 592 to 700.
    brandRules.addRectangle (brandBounds.getX(), 121.0f - 0.6f, subtitleBounds.getX() - 12.0f - brandBounds.getX(), 1.2f);
    brandRules.addRectangle (subtitleBounds.getRight() + 12.0f, 121.0f - 0.6f, brandBounds.getRight() - subtitleBounds.getRight() - 12.0f, 1.2f);

    printed.fixedPrint.push_back (item (std::move (brand), amber));
    printed.fixedPrint.push_back (item (std::move (subtitle), amber));
    printed.fixedPrint.push_back (item (std::move (brandRules), amber.withMultipliedAlpha (0.55f)));

    return printed;
}

juce::StringArray PrintedFaceplate::findCollisions() const
{
    juce::StringArray problems;

    for (const auto& knob : knobs)
    {
        for (const auto& legend : knob.legends)
        {
            // Labels are compared within one legend, since a knob shows one legend at a time.
            // Starting j at i + 1 reports a pair once, and rectangles that merely share an edge do
            // not count as overlapping.
            for (size_t i = 0; i < legend.labelRects.size(); ++i)
                for (size_t j = i + 1; j < legend.labelRects.size(); ++j)
                    if (legend.labelRects[i].intersects (legend.labelRects[j]))
                        problems.add (legend.legend->param + ": marks " + juce::String ((int) i) + " (" + legend.labelRects[i].toString() + ") and "
                                      + juce::String ((int) j) + " (" + legend.labelRects[j].toString() + ") overlap");
        }

        // A knob reads its patches and lit marks from images shared by all knobs: those areas must hold only its own print.
        std::vector<juce::Rectangle<float>> readAreas = knob.patches;
        for (const auto& legend : knob.legends)
            for (const auto& r : legend.labelRects)
                readAreas.push_back (r.expanded (2.0f));

        // Returns at the first area hit, so an item gives at most one problem per reading knob
        // even if it touches several areas.
        auto reportOverlaps = [&] (const PrintedItem& other, const juce::String& what) {
            for (const auto& area : readAreas)
                if (area.intersects (other.bounds()))
                {
                    problems.add (knob.knob->param + " reads an area that holds " + what);
                    return;
                }
        };

        for (const auto& other : knobs)
        {
            if (&other == &knob)
                continue;

            // All legends of the other knob are tested, alternates included, because its choice of
            // legend is independent of this knob's.
            for (const auto& legend : other.legends)
            {
                reportOverlaps (legend.title, "the title of " + other.knob->param);
                for (const auto& mark : legend.marks)
                    reportOverlaps (mark, "a mark of " + other.knob->param);
            }
        }

        // The test uses bounding boxes, so a pair of rules held in one item also claims the space
        // between them.
        for (const auto& fixed : fixedPrint)
            reportOverlaps (fixed, "fixed print");
    }

    return problems;
}
} // namespace thornwade::artwork
