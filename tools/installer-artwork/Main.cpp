// Draws the picture of the Windows installer's welcome and finish pages from the faceplate's
// artwork, as the desktop icon is drawn from its knob cap: the panel's metal, the maker's name
// and the product's line in the faceplate's typeface and amber, and the red knob cap under the
// panel's light within a printed scale. Written as the 24-bit BMP file, 164 x 314 pixels, the installer's pages show.

#include "editor/CapShadow.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int width = 164;
constexpr int height = 314;

// The faceplate's print and its plain metal between the DEPTH and MIX knobs, in design units
// (the panel image carries two pixels per unit).
const juce::Colour amber { 0xffe8a83f };
const juce::Point<float> plainMetal { 828.0f, 380.0f };
constexpr float panelPixelsPerUnit = 2.0f;

juce::Path textOutline (juce::Typeface::Ptr typeface, const juce::String& text, float capitalHeight, float kerning, juce::Point<float> inkCentre)
{
    const auto outlineOf = [&typeface, kerning] (const juce::String& t, float fontHeight) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (typeface).withHeight (fontHeight).withExtraKerningFactor (kerning), t, 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        return outline;
    };

    const auto fontHeight = capitalHeight * 100.0f / outlineOf ("H", 100.0f).getBounds().getHeight();
    auto outline = outlineOf (text, fontHeight);
    outline.applyTransform (juce::AffineTransform::translation (inkCentre - outline.getBounds().getCentre()));
    return outline;
}

juce::Image paintPicture (const juce::Image& panel, const juce::Image& cap, const juce::Image& capLight, juce::Typeface::Ptr typeface)
{
    juce::Image picture (juce::Image::RGB, width, height, true);
    juce::Graphics g (picture);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The metal at one pixel per design unit, as the window shows it at its 100 % size and a half.
    g.drawImageTransformed (panel, juce::AffineTransform::translation (-plainMetal * panelPixelsPerUnit).scaled (1.0f / panelPixelsPerUnit));

    g.setColour (amber);
    const auto brand = textOutline (typeface, "THORNWADE", 11.0f, 0.24f, { width * 0.5f, 48.0f });
    g.fillPath (brand);
    const auto subtitle = textOutline (typeface, "MODULATION", 5.0f, 0.5f, { width * 0.5f, 68.0f });
    g.fillPath (subtitle);

    // Rules either side of the product's line, as under the faceplate's title.
    g.setColour (amber.withMultipliedAlpha (0.55f));
    g.fillRect (juce::Rectangle<float> (brand.getBounds().getX(), 67.6f, subtitle.getBounds().getX() - 7.0f - brand.getBounds().getX(), 0.8f));
    g.fillRect (juce::Rectangle<float> (subtitle.getBounds().getRight() + 7.0f, 67.6f,
                                        brand.getBounds().getRight() - subtitle.getBounds().getRight() - 7.0f, 0.8f));

    // The cap a little larger than the faceplate's knobs, turned a little way up its travel.
    const juce::Point<float> centre { width * 0.5f, 182.0f };
    constexpr float scale = 1.1f;
    // The knob's scale: eleven ticks over its travel of 270 degrees, as the faceplate prints them.
    g.setColour (amber.withMultipliedAlpha (0.85f));
    for (int tick = 0; tick <= 10; ++tick)
    {
        const auto angle = juce::degreesToRadians ((float) tick * 27.0f - 135.0f);
        const juce::Point<float> along { std::sin (angle), -std::cos (angle) };
        g.drawLine (juce::Line<float> (centre + along * 49.0f * scale, centre + along * 55.0f * scale), 1.3f);
    }

    paintCapShadows (g, centre, scale);

    const auto placed = [&centre] (const juce::Image& image, float angle) {
        return juce::AffineTransform::translation (-(float) image.getWidth() * 0.5f, -(float) image.getHeight() * 0.5f)
            .scaled (scale / panelPixelsPerUnit)
            .rotated (angle)
            .translated (centre);
    };
    g.drawImageTransformed (cap, placed (cap, juce::degreesToRadians (40.0f)));
    g.drawImageTransformed (capLight, placed (capLight, 0.0f));

    return picture;
}

/** A bottom-up 24-bit BMP file without compression, the one kind every Windows version loads. */
bool writeBmp (const juce::Image& image, const juce::File& file)
{
    const auto rowBytes = ((image.getWidth() * 3 + 3) / 4) * 4;
    const auto pixelBytes = rowBytes * image.getHeight();
    juce::MemoryOutputStream out;

    out.writeByte ('B');
    out.writeByte ('M');
    out.writeInt (54 + pixelBytes);
    out.writeInt (0);
    out.writeInt (54);
    out.writeInt (40);
    out.writeInt (image.getWidth());
    out.writeInt (image.getHeight());
    out.writeShort (1);
    out.writeShort (24);
    out.writeInt (0);
    out.writeInt (pixelBytes);
    out.writeInt (3780); // 96 dots per inch
    out.writeInt (3780);
    out.writeInt (0);
    out.writeInt (0);

    for (int y = image.getHeight(); --y >= 0;)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            out.writeByte ((char) pixel.getBlue());
            out.writeByte ((char) pixel.getGreen());
            out.writeByte ((char) pixel.getRed());
        }

        for (int pad = image.getWidth() * 3; pad < rowBytes; ++pad)
            out.writeByte (0);
    }

    file.getParentDirectory().createDirectory();
    return file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 6)
    {
        std::cerr << "usage: thornwade_installer_artwork PANEL.jpg CAP.png CAP-LIGHT.png FONT.ttf OUTPUT.bmp\n";
        return 2;
    }

    const auto argument = [argv] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]); };

    juce::Image images[3];
    for (int i = 0; i < 3; ++i)
    {
        images[i] = juce::ImageFileFormat::loadFrom (argument (i + 1));
        if (! images[i].isValid())
        {
            std::cerr << "thornwade_installer_artwork: cannot read " << argument (i + 1).getFullPathName() << "\n";
            return 1;
        }
    }

    juce::MemoryBlock font;
    if (! argument (4).loadFileAsData (font))
    {
        std::cerr << "thornwade_installer_artwork: cannot read " << argument (4).getFullPathName() << "\n";
        return 1;
    }
    const auto typeface = juce::Typeface::createSystemTypefaceFor (font.getData(), font.getSize());

    if (! writeBmp (paintPicture (images[0], images[1], images[2], typeface), argument (5)))
    {
        std::cerr << "thornwade_installer_artwork: cannot write " << argument (5).getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
