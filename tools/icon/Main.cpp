// Draws the desktop icon of the standalone application from the faceplate's red knob cap: the
// cap, cut to what is drawn of it, is scaled to each of the usual icon sizes and written as a PNG into the icon theme's
// folder layout (<output>/<size>x<size>/apps/<name>.png). Given an .ico file as well, it writes the
// same pictures into it, as the Windows installer's and uninstaller's icon.

#include <juce_graphics/juce_graphics.h>

#include <iostream>
#include <vector>

namespace
{
/** One picture of an icon file: a 32-bit device-independent bitmap with its transparency mask,
    or, for the largest size, PNG data as Windows reads it there. */
juce::MemoryBlock iconEntry (const juce::Image& icon)
{
    juce::MemoryOutputStream out;

    if (icon.getWidth() >= 256)
    {
        juce::PNGImageFormat().writeImageToStream (icon, out);
        return out.getMemoryBlock();
    }

    const auto size = icon.getWidth();
    const auto maskRowBytes = ((size + 31) / 32) * 4;
    out.writeInt (40);
    out.writeInt (size);
    out.writeInt (size * 2); // the colours and the mask, one above the other
    out.writeShort (1);
    out.writeShort (32);
    out.writeInt (0);
    out.writeInt (size * size * 4 + maskRowBytes * size);
    out.writeInt (0);
    out.writeInt (0);
    out.writeInt (0);
    out.writeInt (0);

    for (int y = size; --y >= 0;)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto pixel = icon.getPixelAt (x, y);
            out.writeByte ((char) pixel.getBlue());
            out.writeByte ((char) pixel.getGreen());
            out.writeByte ((char) pixel.getRed());
            out.writeByte ((char) pixel.getAlpha());
        }
    }

    for (int y = size; --y >= 0;)
    {
        std::vector<unsigned char> row ((size_t) maskRowBytes, 0);
        for (int x = 0; x < size; ++x)
            if (icon.getPixelAt (x, y).getAlpha() == 0)
                row[(size_t) (x / 8)] |= (unsigned char) (0x80 >> (x % 8));
        out.write (row.data(), row.size());
    }

    return out.getMemoryBlock();
}

bool writeIconFile (const std::vector<juce::Image>& icons, const juce::File& file)
{
    juce::MemoryOutputStream out;
    out.writeShort (0);
    out.writeShort (1);
    out.writeShort ((short) icons.size());

    std::vector<juce::MemoryBlock> entries;
    for (const auto& icon : icons)
        entries.push_back (iconEntry (icon));

    auto offset = 6 + 16 * (int) icons.size();
    for (size_t i = 0; i < icons.size(); ++i)
    {
        const auto size = icons[i].getWidth();
        out.writeByte ((char) (size >= 256 ? 0 : size)); // 0 stands for 256
        out.writeByte ((char) (size >= 256 ? 0 : size));
        out.writeByte (0);
        out.writeByte (0);
        out.writeShort (1);
        out.writeShort (32);
        out.writeInt ((int) entries[i].getSize());
        out.writeInt (offset);
        offset += (int) entries[i].getSize();
    }

    for (const auto& entry : entries)
        out.write (entry.getData(), entry.getSize());

    file.getParentDirectory().createDirectory();
    return file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 4 && argc != 5)
    {
        std::cerr << "usage: thornwade_icon CAP.png OUTPUT-FOLDER ICON-NAME [ICON-FILE.ico]\n";
        return 2;
    }

    const juce::File source (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::String name (argv[3]);

    const auto cap = juce::ImageFileFormat::loadFrom (source);
    if (! cap.isValid())
    {
        std::cerr << "thornwade_icon: cannot read " << source.getFullPathName() << "\n";
        return 1;
    }

    // The artwork leaves room around the cap for its shadow on the panel; the icon keeps only
    // the square around what is drawn, so the knob fills it.
    juce::Rectangle<int> drawn;
    for (int y = 0; y < cap.getHeight(); ++y)
        for (int x = 0; x < cap.getWidth(); ++x)
            if (cap.getPixelAt (x, y).getAlpha() > 16)
                drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

    const auto side = juce::jmax (drawn.getWidth(), drawn.getHeight());
    const auto square = cap.getClippedImage (juce::Rectangle<int> (side, side).withCentre (drawn.getCentre())
                                                 .getIntersection (cap.getBounds()));

    std::vector<juce::Image> windowsIcons;

    for (const auto size : { 16, 22, 24, 32, 48, 64, 128, 256 })
    {
        juce::Image icon (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (icon);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (square, juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size));
        }

        const auto file = output.getChildFile (juce::String (size) + "x" + juce::String (size))
                              .getChildFile ("apps")
                              .getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (icon, stream))
        {
            std::cerr << "thornwade_icon: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        // The sizes Windows draws an installer's icon at.
        if (size == 16 || size == 24 || size == 32 || size == 48 || size == 64 || size == 256)
            windowsIcons.push_back (icon);
    }

    if (argc == 5)
    {
        const juce::File iconFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]));
        if (! writeIconFile (windowsIcons, iconFile))
        {
            std::cerr << "thornwade_icon: cannot write " << iconFile.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
