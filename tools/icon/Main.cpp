// Draws the desktop icon of the standalone application from the faceplate's red knob cap: the
// cap, cut to what is drawn of it, is scaled to each of the usual icon sizes and written as a PNG into the icon theme's
// folder layout (<output>/<size>x<size>/apps/<name>.png).

#include <juce_graphics/juce_graphics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr << "usage: thornwade_icon CAP.png OUTPUT-FOLDER ICON-NAME\n";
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
    }

    return 0;
}
