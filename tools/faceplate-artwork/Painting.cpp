/*
 * Paints the images of the tool: the metal ground, the print on it, its lit variant, the knob caps
 * and the toggle strips. paintGround makes the bare plate once, paintFaceplate copies it and
 * prints one legend per knob, and keepAreas cuts such a picture down to a transparent overlay.
 * Plate drawing is in design units under a scale transform, whereas the loops over single pixels
 * work in image pixels. Caps and strips need no description; they follow fixed proportions scaled
 * to the requested size.
 */
#include "Painting.h"

#include <cmath>

namespace thornwade::artwork
{
namespace
{
    const juce::Colour ground { 0xff140d10 };
    // The lit print takes this colour, drawn over a halo tinted with the next one.
    const juce::Colour litText { 0xffffdc94 };
    const juce::Colour glow { 0xffff9f2e };

    constexpr float pi = juce::MathConstants<float>::pi;

    /** Separable box blur of an alpha plane, run twice for a soft, nearly Gaussian falloff. */
    void blur (std::vector<float>& plane, int w, int h, int radius)
    {
        // Long enough for a row or a column. Results gather here first, because the running sum
        // still has to subtract original values from behind the current position.
        std::vector<float> line ((size_t) std::max (w, h));

        // Blurs count lines of length samples each. The index function maps line and position to
        // an offset in the plane, so rows and columns share this code.
        auto pass = [&] (int count, int length, auto index) {
            for (int n = 0; n < count; ++n)
            {
                float sum = 0.0f;
                // Fills the window for position 0. Samples beyond an end repeat the edge sample:
                // with radius 3 the first sample counts four times, followed by samples 1, 2 and
                // 3.
                for (int i = -radius; i <= radius; ++i)
                    sum += plane[index (n, juce::jlimit (0, length - 1, i))];

                for (int i = 0; i < length; ++i)
                {
                    line[(size_t) i] = sum / (float) (2 * radius + 1);
                    // Slides the window by one, so the cost per sample does not grow with the
                    // radius. With radius 3 at i = 5, sample 9 comes in and sample 2 drops out,
                    // leaving 3..9 for i = 6.
                    sum += plane[index (n, std::min (length - 1, i + radius + 1))] - plane[index (n, std::max (0, i - radius))];
                }

                for (int i = 0; i < length; ++i)
                    plane[index (n, i)] = line[(size_t) i];
            }
        };

        // Each round widens the reach by the radius, so two rounds with radius 3 spread up to 6
        // pixels.
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            pass (h, w, [w] (int y, int x) { return (size_t) (y * w + x); });
            pass (w, h, [w] (int x, int y) { return (size_t) (y * w + x); });
        }
    }

    // A cross-head screw lit from the upper left: an offset shadow, a shaded disc, then two slots
    // at right angles. The angle is in radians.
    void paintScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle)
    {
        const auto r = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);

        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillEllipse (r.expanded (1.6f).translated (0.4f, 0.8f));

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa7a9ad), centre.x - radius * 0.5f, centre.y - radius * 0.6f,
                                                 juce::Colour (0xff2f3034), centre.x + radius * 0.7f, centre.y + radius, true));
        g.fillEllipse (r);

        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawEllipse (r.reduced (0.5f), 0.6f);

        const auto length = radius * 0.72f;
        for (const auto angle : { slotAngle, slotAngle + pi * 0.5f })
        {
            juce::Path slot;
            slot.addRoundedRectangle (-length, -radius * 0.14f, length * 2.0f, radius * 0.28f, radius * 0.1f);
            // The slot is built around the origin, so it must be turned first and moved second;
            // the other order would swing it around the plate's corner.
            slot.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
            g.setColour (juce::Colour (0xff121113));
            g.fillPath (slot);
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.strokePath (slot, juce::PathStrokeType (0.35f), juce::AffineTransform::translation (0.3f, 0.45f));
        }
    }

    /** A line cut into the plate: a dark groove with a faint lit lower edge. */
    void paintEngravedLine (juce::Graphics& g, juce::Line<float> line)
    {
        // Distinguishes only vertical lines from the rest: the lit edge lies to the right of a
        // vertical line and below any other. It suits lines along the axes.
        const auto vertical = std::abs (line.getStartX() - line.getEndX()) < 0.01f;
        const auto offset = vertical ? juce::Point<float> (1.1f, 0.0f) : juce::Point<float> (0.0f, 1.1f);

        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawLine (line, 1.3f);
        g.setColour (juce::Colours::white.withAlpha (0.055f));
        g.drawLine ({ line.getStart() + offset, line.getEnd() + offset }, 0.8f);
    }

    void paintWell (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        const auto r = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);

        // Darkest in the middle and fading towards the rim, as a shadow under the knob.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.38f), centre.x, centre.y,
                                                 juce::Colours::black.withAlpha (0.18f), centre.x + radius, centre.y, true));
        g.fillEllipse (r);

        // Recessed: the upper edge falls into shade, the lower edge catches the light.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.7f), centre.x, centre.y - radius,
                                                 juce::Colours::white.withAlpha (0.09f), centre.x, centre.y + radius, false));
        g.drawEllipse (r, 1.2f);
    }

    void fillPrint (juce::Graphics& g, const PrintedItem& item) { g.setColour (item.colour); g.fillPath (item.outline); }
} // namespace

// Works from the bottom layer up: gradient, grain, bevel, border line, engraved lines, knob wells,
// button recesses and screws. Text and scale marks are left to paintFaceplate. The size in pixels
// is the design size times assetScale, 3200 x 1440 for the default 1600 x 720.
juce::Image paintGround (const FaceplateDescription& d)
{
    const auto scale = d.assetScale;
    const auto w = juce::roundToInt (d.width * scale);
    const auto h = juce::roundToInt (d.height * scale);

    juce::Image image (juce::Image::ARGB, w, h, true);

    {
        // Kept in a scope of its own so that drawing has ended before the pixels are opened
        // directly below. No transform is set yet, so the gradient runs over h pixels.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (ground.brighter (0.12f), 0.0f, 0.0f, ground.darker (0.25f), 0.0f, (float) h, false));
        g.fillAll();
    }

    // Grain and a faint horizontal brushing, as on bead-blasted, anodised metal.
    {
        // A fixed seed gives the same grain on each run, so repeated runs do not change the
        // images.
        juce::Random random (0x5eed);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        std::vector<float> brush ((size_t) h);
        float drift = 0.0f;

        for (auto& b : brush)
        {
            // One brightness offset per row, which makes the horizontal streaks. Each keeps 92 %
            // of the row above and adds a step within 0.45 either way, so neighbouring rows stay
            // alike and the drift cannot exceed 0.45 / 0.08, about 5.6 levels.
            drift = drift * 0.92f + (random.nextFloat() - 0.5f) * 0.9f;
            b = drift;
        }

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                // Two random numbers less 1 lie between -1 and 1 and cluster around 0, so strong
                // specks are rare. One offset serves all three channels, which varies the
                // brightness and leaves the hue nearly alone.
                const auto grain = (random.nextFloat() + random.nextFloat() - 1.0f) * 3.2f + brush[(size_t) y];
                // Limited before the cast, since a byte would wrap: -2 would turn into a bright
                // 254.
                auto channel = [grain] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) v + grain)); };
                pixels.setPixelColour (x, y, juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue())));
            }
        }
    }

    juce::Graphics g (image);
    // From here on coordinates are design units. The pixel access above has been closed by its
    // scope, so drawing on the image may start again.
    g.addTransform (juce::AffineTransform::scale (scale));

    // Bevelled edges of the plate.
    const auto plate = juce::Rectangle<float> (d.width, d.height);
    // Four nested lines fade inwards, with white at 0.09, 0.0675, 0.045 and 0.0225. Top and left
    // are light, bottom and right dark at four times that alpha, so the light seems to come from
    // the upper left. The half unit keeps the outermost line fully on the plate.
    for (int i = 0; i < 4; ++i)
    {
        const auto r = plate.reduced ((float) i + 0.5f);
        const auto alpha = 0.09f * (1.0f - (float) i / 4.0f);
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawLine (r.getX(), r.getY(), r.getRight(), r.getY(), 1.0f);
        g.drawLine (r.getX(), r.getY(), r.getX(), r.getBottom(), 1.0f);
        g.setColour (juce::Colours::black.withAlpha (alpha * 4.0f));
        g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getBottom(), 1.0f);
        g.drawLine (r.getRight(), r.getY(), r.getRight(), r.getBottom(), 1.0f);
    }

    g.setColour (juce::Colour (0xffe8a83f).withAlpha (0.16f));
    g.drawRoundedRectangle (plate.reduced (12.0f), 6.0f, 1.0f);

    paintEngravedLine (g, { 44.0f, 152.0f, d.width - 44.0f, 152.0f });
    // Starts at 1 because dividers stand between sections; the first section's left edge gets
    // none.
    for (size_t i = 1; i < d.sections.size(); ++i)
        paintEngravedLine (g, { d.sections[i].left, d.sectionTop + 16.0f, d.sections[i].left, d.sectionBottom });

    // 41 is the radius for the default knob scale of 0.86. A knob at 0.98 gets a well of about
    // 46.7.
    for (const auto& knob : d.knobs)
        paintWell (g, knob.centre, 41.0f * knob.scale / 0.86f);

    for (const auto& button : d.buttons)
    {
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRoundedRectangle (button.rect.expanded (3.0f), 7.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawRoundedRectangle (button.rect.expanded (3.5f).translated (0.0f, 0.6f), 7.0f, 0.8f);
    }

    const float inset = 26.0f;
    const juce::Point<float> screws[] { { inset, inset }, { d.width - inset, inset }, { inset, d.height - inset }, { d.width - inset, d.height - inset } };
    const float angles[] { 0.35f, 1.1f, 0.8f, 0.15f };
    // Positions and turns are paired by index, so both arrays need four entries.
    for (int i = 0; i < 4; ++i)
        paintScrew (g, screws[i], 8.5f, angles[i]);

    return image;
}

juce::Image paintFaceplate (const juce::Image& groundImage, const FaceplateDescription& d, const PrintedFaceplate& printed, LegendChoice choice)
{
    // Copies of a juce::Image share their pixels, so without createCopy the print would land on
    // the ground used for the next pictures.
    auto image = groundImage.createCopy();
    const auto scale = d.assetScale;

    std::vector<const PrintedLegend*> legends;
    // A knob that lacks the chosen slot shows its base legend: with three legends, slot 2 is its
    // last and slot 3 falls back to 0.
    for (const auto& knob : printed.knobs)
        legends.push_back (&knob.legends[(size_t) (choice.legend < (int) knob.legends.size() ? choice.legend : 0)]);

    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        for (const auto& item : printed.fixedPrint)
            fillPrint (g, item);

        for (const auto* legend : legends)
        {
            fillPrint (g, legend->title);
            for (const auto& tick : legend->ticks)
                fillPrint (g, tick);
            for (const auto& mark : legend->marks)
                fillPrint (g, mark);
        }
    }

    // All that follows adds light only; the unlit picture is finished here.
    if (! choice.lit)
        return image;

    // Lit marks: the print itself brighter, over a soft glow that spreads a few pixels around it.
    juce::Image mask (juce::Image::SingleChannel, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (mask);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colours::white);
        // Only the marks glow. Titles, ticks and the fixed print stay out of the mask and keep
        // their normal colours.
        for (const auto* legend : legends)
            for (const auto& mark : legend->marks)
                g.fillPath (mark.outline);
    }

    const auto w = image.getWidth();
    const auto h = image.getHeight();
    // The blur works on floats, so repeated averaging does not lose steps to rounding.
    std::vector<float> halo ((size_t) (w * h));
    {
        juce::Image::BitmapData m (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                halo[(size_t) (y * w + x)] = m.getPixelColour (x, y).getFloatAlpha();
    }
    // The radius is in pixels, not design units: 3 pixels are 1.5 units at an asset scale of 2, so
    // another scale changes how wide the glow looks.
    blur (halo, w, h, 3);

    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Blurring thins the mask, so it is strengthened and capped at 1. A halo of 0.5
                // becomes 0.8 and mixes in 0.44 of the glow colour; from 0.625 upwards the mix
                // stays at its maximum of 0.55.
                const auto a = std::min (1.0f, halo[(size_t) (y * w + x)] * 1.6f);
                if (a > 0.0f)
                    pixels.setPixelColour (x, y, pixels.getPixelColour (x, y).interpolatedWith (glow, a * 0.55f));
            }
    }

    // The marks are drawn a second time because the glow has also tinted the first print; this
    // puts sharp letters on top of the halo.
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (litText);
    for (const auto* legend : legends)
        for (const auto& mark : legend->marks)
            g.fillPath (mark.outline);

    return image;
}

// The result has the size of the source and is transparent outside the areas, so it can be laid
// over the panel at the same origin. With no areas at all it is fully transparent.
juce::Image keepAreas (const juce::Image& source, const std::vector<juce::Rectangle<float>>& areas, float assetScale)
{
    juce::RectangleList<int> pixelAreas;

    for (const auto& area : areas)
    {
        // Edges are rounded outwards so that partly covered pixels are kept: at scale 2, an area
        // from 10.3 to 20.3 covers 20.6 to 40.6 and keeps pixels 20 up to 41.
        const auto x0 = (int) std::floor (area.getX() * assetScale);
        const auto y0 = (int) std::floor (area.getY() * assetScale);
        const auto x1 = (int) std::ceil (area.getRight() * assetScale);
        const auto y1 = (int) std::ceil (area.getBottom() * assetScale);
        // Grown areas may reach past the plate, hence the cut to the source's bounds. The list
        // also merges overlaps, so no pixel is drawn twice.
        pixelAreas.add (juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1).getIntersection (source.getBounds()));
    }

    juce::Image result (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
    juce::Graphics g (result);
    g.reduceClipRegion (pixelAreas);
    g.drawImageAt (source, 0, 0);
    return result;
}

// All shading is centred and the same all round, so the picture can be turned with only the
// pointer showing it. Light from one side would turn along with the cap, and is painted separately
// by paintCapLight.
juce::Image paintCap (juce::Colour face, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    // Proportions of a 258-pixel cap: skirt radius 88, top face radius 72.
    const auto k = (float) size / 258.0f;
    const auto c = (float) size * 0.5f;
    // A circle around the image's centre, given as the rectangle JUCE draws ellipses in.
    auto circle = [c] (float r) { return juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre ({ c, c }); };

    const auto skirt = 88.0f * k;
    const auto top = 72.0f * k;

    g.setGradientFill (juce::ColourGradient (face.darker (0.1f), c, c, face.darker (0.9f), c + skirt, c, true));
    g.fillEllipse (circle (skirt));

    // Knurled skirt: fine ribs all round, so the cap looks the same at every angle.
    for (int i = 0; i < 120; ++i)
    {
        // Ribs stand 3 degrees apart, counted clockwise from the top, where sin and -cos give (0,
        // -1). The count must stay even, or two ribs of the same shade would meet at the top.
        const auto a = (float) i / 120.0f * 2.0f * pi;
        const juce::Point<float> dir (std::sin (a), -std::cos (a));
        g.setColour (i % 2 == 0 ? juce::Colours::black.withAlpha (0.32f) : juce::Colours::white.withAlpha (0.07f));
        g.drawLine ({ juce::Point<float> (c, c) + dir * (77.0f * k), juce::Point<float> (c, c) + dir * (87.2f * k) }, 1.7f * k);
    }

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // Half the line width lies on each side of its circle, so moving it in by 0.8 puts the outer
    // edge exactly on the skirt.
    g.drawEllipse (circle (skirt - 0.8f * k), 1.6f * k);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // Covers 73.1 to 76.1, the gap between the top face at 72 and the ribs that start at 77.
    g.drawEllipse (circle (top + 2.6f * k), 3.0f * k);

    g.setGradientFill (juce::ColourGradient (face.brighter (0.08f), c, c, face.darker (0.25f), c + top, c, true));
    g.fillEllipse (circle (top));

    // Spun finish on the top face.
    for (float r = 5.0f * k; r < top - 1.0f; r += 2.2f * k)
    {
        // The radius divided by the step grows by one per ring (2.27, 3.27, 4.27), so its whole
        // part alternates between even and odd at any size.
        g.setColour (((int) (r / (2.2f * k))) % 2 == 0 ? juce::Colours::white.withAlpha (0.03f) : juce::Colours::black.withAlpha (0.035f));
        g.drawEllipse (circle (r), 1.1f * k);
    }

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawEllipse (circle (top - 0.6f * k), 1.0f * k);

    // Points straight up, from 24 to 84, and so crosses the edge of the top face at 72 and runs
    // onto the skirt.
    const juce::Line<float> pointer { c, c - 24.0f * k, c, c - 84.0f * k };
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // The wider dark line goes first and leaves a rim of 1.75 on each side of the light one.
    g.drawLine (pointer, 10.0f * k);
    g.setColour (juce::Colour (0xfff4ead6));
    g.drawLine (pointer, 6.5f * k);

    return image;
}

// A mostly transparent disc of light and shade to lie still over a turning cap. At size 150 its
// radius is 150 * 0.48 = 72, the top face of a 258-pixel cap.
juce::Image paintCapLight (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    const auto c = (float) size * 0.5f;
    const auto r = (float) size * 0.48f;
    juce::Path face;
    face.addEllipse (c - r, c - r, 2.0f * r, 2.0f * r);
    // With the clip set to the disc, both fills below can cover the whole image and still stay
    // inside it.
    g.reduceClipRegion (face);

    // Shade grows in a straight line towards the lower right, from nothing to 0.28.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, c - r * 0.4f, c - r * 0.4f,
                                             juce::Colours::black.withAlpha (0.28f), c + r * 0.8f, c + r * 0.9f, false));
    g.fillAll();

    // A round highlight up and to the left of the centre, fading to nothing at 0.85 of the disc's
    // radius.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.32f), c - r * 0.38f, c - r * 0.45f,
                                             juce::Colours::white.withAlpha (0.0f), c - r * 0.38f + r * 0.85f, c - r * 0.45f, true));
    g.fillAll();

    return image;
}

// Frames lie side by side from left to right, with the lever moving from the top to the bottom of
// its slot. The horizontal strip is the same drawing turned a quarter anticlockwise, so its lever
// starts at the left.
juce::Image paintToggleFilmstrip (bool horizontal, int frames, int frameSize)
{
    juce::Image image (juce::Image::ARGB, frames * frameSize, frameSize, true);
    juce::Graphics g (image);

    const auto k = (float) frameSize / 240.0f;

    for (int frame = 0; frame < frames; ++frame)
    {
        // Puts back the clip and the transform after each frame; otherwise they would add up and
        // the second frame would already come out empty.
        juce::Graphics::ScopedSaveState state (g);
        // Set before the transform, hence in pixels. It keeps a frame's shadows from spilling into
        // its neighbour.
        g.reduceClipRegion (frame * frameSize, 0, frameSize, frameSize);
        g.addTransform (juce::AffineTransform::scale (k).translated ((float) (frame * frameSize), 0.0f));

        if (horizontal)
            g.addTransform (juce::AffineTransform::rotation (-pi * 0.5f, 120.0f, 120.0f));

        // Lever position from -1 (top) to 1 (bottom): with 25 frames, frame 0 gives -1, frame 12
        // gives 0 and frame 24 gives 1. A single frame shows the top position, which also avoids
        // dividing by zero.
        const auto t = frames > 1 ? (float) frame / (float) (frames - 1) * 2.0f - 1.0f : -1.0f;
        const juce::Point<float> pivot (120.0f, 120.0f);

        // Chrome bezel around the slot, then the dark slot itself (80 x 124, the layout's 36 x 56 units).
        const auto slot = juce::Rectangle<float> (80.0f, 124.0f).withCentre (pivot);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle (slot.expanded (12.0f).translated (2.0f, 4.0f), 16.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffdfe2e6), 0.0f, slot.getY() - 10.0f, juce::Colour (0xff55595f), 0.0f,
                                                 slot.getBottom() + 10.0f, false));
        g.fillRoundedRectangle (slot.expanded (10.0f), 15.0f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawRoundedRectangle (slot.expanded (10.0f), 15.0f, 1.4f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff050304), 0.0f, slot.getY(), juce::Colour (0xff1c1618), 0.0f,
                                                 slot.getBottom(), false));
        g.fillRoundedRectangle (slot, 10.0f);

        // Mounting nut.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc9cdd2), pivot.x - 12.0f, pivot.y - 14.0f, juce::Colour (0xff3c3f44),
                                                 pivot.x + 14.0f, pivot.y + 16.0f, false));
        g.fillEllipse (juce::Rectangle<float> (44.0f, 44.0f).withCentre (pivot));
        g.setColour (juce::Colour (0xff101012));
        g.fillEllipse (juce::Rectangle<float> (26.0f, 26.0f).withCentre (pivot));

        // The tip travels between y = 74 and y = 166. With the ball's radius of 13 at the ends it
        // covers 61 to 179 and so stays inside the slot, which spans 58 to 182.
        const auto tip = pivot.translated (0.0f, t * 46.0f);
        // The ball is largest at mid-travel, where the lever points at the viewer: 17 at t = 0, 16
        // at t = 0.5 and 13 at either end.
        const auto ball = 13.0f + 4.0f * (1.0f - t * t);

        g.setColour (juce::Colours::black.withAlpha (0.16f));
        // Four discs of shrinking size are stacked, so their faint blacks add up to about 0.5 in
        // the middle and thin out towards the edge, giving a soft shadow without a blur.
        for (float spread = 10.0f; spread > 0.0f; spread -= 2.5f)
            g.fillEllipse (juce::Rectangle<float> (2.0f * (ball + spread), 2.0f * (ball + spread)).withCentre (tip.translated (7.0f, 9.0f)));

        juce::Path shaft;
        // Tapers from 16 wide at the pivot to 11 at the tip. At t = 0 it has no height, and the
        // ball alone shows the lever.
        shaft.startNewSubPath (pivot.x - 8.0f, pivot.y);
        shaft.lineTo (tip.x - 5.5f, tip.y);
        shaft.lineTo (tip.x + 5.5f, tip.y);
        shaft.lineTo (pivot.x + 8.0f, pivot.y);
        shaft.closeSubPath();
        juce::ColourGradient chrome (juce::Colour (0xff4d5157), pivot.x - 8.0f, 0.0f, juce::Colour (0xff3a3d42), pivot.x + 8.0f, 0.0f, false);
        chrome.addColour (0.35, juce::Colour (0xfff2f4f6));
        chrome.addColour (0.6, juce::Colour (0xff9ca1a8));
        g.setGradientFill (chrome);
        g.fillPath (shaft);

        // Drawn after the shaft so that it hides the shaft's blunt end.
        const auto ballArea = juce::Rectangle<float> (2.0f * ball, 2.0f * ball).withCentre (tip);
        juce::ColourGradient shine (juce::Colours::white, tip.x - ball * 0.35f, tip.y - ball * 0.4f, juce::Colour (0xff3e4248),
                                    tip.x + ball * 0.6f, tip.y + ball * 0.9f, true);
        shine.addColour (0.45, juce::Colour (0xffaeb3ba));
        g.setGradientFill (shine);
        g.fillEllipse (ballArea);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawEllipse (ballArea, 1.2f);
    }

    return image;
}
} // namespace thornwade::artwork
