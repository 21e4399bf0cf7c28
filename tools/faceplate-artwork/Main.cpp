// Draws every faceplate image and writes the layout document from one faceplate description, so
// that the label and patch rectangles the editor reads always match what the images print.

#include "Painting.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
using namespace thornwade::artwork;

// Used both for painting the caps and for "capImageSize" in the layout document, which keeps the
// two equal. At 258 paintCap works at its own proportions, with a factor of 1.
constexpr int capSize = 258;
constexpr int lightSize = 150;
// An odd count gives the strip an exact middle frame: frame 12 of 0..24 shows the lever halfway.
constexpr int toggleFrames = 25;
constexpr int toggleFrameSize = 240;
// One pair of overlay images is written for each slot up to this, so it must be at least the
// longest list of alternates of a knob.
constexpr int maxAlternates = 4;

// Writes at most two decimals and no trailing zeros: 0.3 gives "0.30" and then "0.3", 20000 gives
// "20000.00" and then "20000". A tiny negative value such as -0.001 rounds to "-0", which is
// turned into "0".
juce::String number (float value)
{
    auto text = juce::String (std::round (value * 100.0f) / 100.0f, 2);
    // Zeros may only be cut behind a decimal point; without this test a text "20000" would shrink
    // to "2".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? "0" : text;
}

juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled first. The other way round, the backslash put before a quote would
    // be doubled as well and the quote would end the string early.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String rect (juce::Rectangle<float> r)
{
    r = roundedToHundredths (r);
    return "{ \"x\": " + number (r.getX()) + ", \"y\": " + number (r.getY()) + ", \"w\": " + number (r.getWidth())
           + ", \"h\": " + number (r.getHeight()) + " }";
}

juce::String point (juce::Point<float> p) { return "{ \"x\": " + number (p.x) + ", \"y\": " + number (p.y) + " }"; }

// Pairs labelRects[i] with marks[i], so the rectangles must be in the order of the marks and no
// more numerous. A symbol mark is listed with an empty text but keeps its rectangle. The indent is
// that of the closing bracket; entries sit two spaces deeper.
juce::String labelList (const PrintedLegend& legend, const juce::String& indent)
{
    juce::StringArray labels;
    for (size_t i = 0; i < legend.labelRects.size(); ++i)
        labels.add (indent + "  { \"text\": " + quoted (legend.legend->marks[i].text) + ", \"rect\": " + rect (legend.labelRects[i]) + " }");
    return "[\n" + labels.joinIntoString (",\n") + "\n" + indent + "]";
}

// Slot 1 gives "alternate", slot 2 "alternate2". Slot 0 is the base legend, which has no such key.
juce::String alternateKey (size_t slot) { return slot == 1 ? "alternate" : "alternate" + juce::String ((int) slot); }

// Builds the JSON text from the inside out: each object is a list of finished fields, and joining
// them with commas leaves none after the last. It reads the same placed print that the images are
// painted from, so rectangles here are where the print is.
juce::String layoutDocument (const FaceplateDescription& d, const PrintedFaceplate& printed)
{
    juce::StringArray knobs;

    for (const auto& placed : printed.knobs)
    {
        const auto& knob = *placed.knob;
        // Slot 0 holds the base legend and has to be there for each knob; the alternates follow
        // from slot 1.
        const auto& base = placed.legends[0];

        juce::StringArray fields;
        fields.add ("\"param\": " + quoted (knob.param));
        fields.add ("\"colour\": " + quoted (knob.colour));
        fields.add ("\"centre\": " + point (knob.centre));
        fields.add ("\"scale\": " + number (knob.scale));
        fields.add ("\"hitRadius\": " + number (knob.hitRadius));
        fields.add (juce::String ("\"reversed\": ") + (knob.base.reversed ? "true" : "false"));
        fields.add ("\"name\": { \"text\": " + quoted (knob.base.title) + ", \"rect\": " + rect (base.title.bounds()) + " }");
        fields.add ("\"labels\": " + labelList (base, "      "));

        for (size_t slot = 1; slot < placed.legends.size(); ++slot)
        {
            const auto& legend = placed.legends[slot];
            const auto& description = *legend.legend;

            juce::StringArray patches;
            // The patches belong to the knob, not to the legend, so each of its alternates repeats
            // the whole set. The overlay images in run keep the same areas.
            for (const auto& patch : placed.patches)
                patches.add ("          " + rect (patch));

            juce::StringArray alt;
            alt.add ("\"param\": " + quoted (description.param));
            alt.add ("\"switch\": " + quoted (description.switchParam));
            // An absent key, not a number, tells a reader that there is no threshold, as for
            // "modNote".
            if (description.showFrom.has_value())
                alt.add ("\"showFrom\": " + number (*description.showFrom));
            alt.add (juce::String ("\"reversed\": ") + (description.reversed ? "true" : "false"));
            alt.add ("\"name\": { \"text\": " + quoted (description.title) + ", \"rect\": " + rect (legend.title.bounds()) + " }");
            alt.add ("\"labels\": " + labelList (legend, "        "));
            alt.add ("\"patches\": [\n" + patches.joinIntoString (",\n") + "\n        ]");

            fields.add (quoted (alternateKey (slot)) + ": {\n        " + alt.joinIntoString (",\n        ") + "\n      }");
        }

        knobs.add ("    {\n      " + fields.joinIntoString (",\n      ") + "\n    }");
    }

    juce::StringArray sections;
    // Matched by index, so there must be one title rectangle per section, in the same order.
    for (size_t i = 0; i < d.sections.size(); ++i)
        sections.add ("    { \"title\": " + quoted (d.sections[i].title) + ", \"rect\": " + rect (printed.sectionTitleRects[i]) + " }");

    juce::StringArray buttons;
    for (const auto& button : d.buttons)
        buttons.add ("    { \"param\": " + quoted (button.param) + ", \"text\": " + quoted (button.text) + ", \"rect\": " + rect (button.rect) + " }");

    juce::StringArray switches;
    for (const auto& sw : d.switches)
        switches.add ("    { \"param\": " + quoted (sw.param) + ", \"title\": " + quoted (sw.title) + ", \"slot\": " + rect (sw.slot) + " }");

    juce::StringArray top;
    top.add ("\"width\": " + number (d.width));
    top.add ("\"height\": " + number (d.height));
    top.add ("\"assetScale\": " + number (d.assetScale));
    top.add ("\"scaleArcDegrees\": [-135, 135]");
    // The keys are the colour names used by the knobs. A new knob colour needs an entry here and a
    // cap image in run.
    top.add ("\"capImageSize\": { \"red\": " + juce::String (capSize) + ", \"dark\": " + juce::String (capSize) + ", \"blue\": "
             + juce::String (capSize) + " }");
    top.add ("\"lightImageSize\": " + juce::String (lightSize));
    top.add ("\"sections\": [\n" + sections.joinIntoString (",\n") + "\n  ]");
    top.add ("\"knobs\": [\n" + knobs.joinIntoString (",\n") + "\n  ]");
    top.add ("\"buttons\": [\n" + buttons.joinIntoString (",\n") + "\n  ]");
    top.add ("\"switches\": [\n" + switches.joinIntoString (",\n") + "\n  ]");

    return "{\n  " + top.joinIntoString (",\n  ") + "\n}\n";
}

bool writeImage (const juce::Image& image, const juce::File& file)
{
    // A JUCE FileOutputStream continues at the end of an existing file, so without this an older
    // image would stay in front of the new data.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    // JPEG holds no transparency, so this branch suits only the full panel. The overlays, caps and
    // strips depend on their alpha channel and go out as PNG.
    if (file.hasFileExtension ("jpg"))
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        return jpeg.writeImageToStream (image.convertedToFormat (juce::Image::RGB), out);
    }

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

// Numbers file names the way alternateKey numbers keys: slot 1 gives "panel_alt.png", slot 2
// "panel_alt2.png".
juce::String suffix (int slot) { return slot == 1 ? juce::String() : juce::String (slot); }

// Returns 0 on success and 1 after printing a reason. The font and the placement are checked
// before the output folder is touched, so a failure there leaves earlier output as it was. A
// failed write stops at once and can leave some files new and others old.
int run (const juce::File& fontFile, const juce::File& outputFolder)
{
    juce::MemoryBlock fontData;
    if (! fontFile.loadFileAsData (fontData) || fontData.isEmpty())
    {
        std::cerr << "cannot read the font " << fontFile.getFullPathName() << "\n";
        return 1;
    }

    // Loaded from memory, so the font need not be installed on the machine that runs the tool.
    auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    if (typeface == nullptr)
    {
        std::cerr << "not a usable font: " << fontFile.getFullPathName() << "\n";
        return 1;
    }

    const auto& description = faceplateDescription();
    // Placed once and then shared by the images, the collision check and the layout document;
    // placing again for one of them could let them drift apart.
    const auto printed = PrintedFaceplate::place (description, typeface);

    if (const auto problems = printed.findCollisions(); ! problems.isEmpty())
    {
        std::cerr << "the faceplate print collides:\n  " << problems.joinIntoString ("\n  ") << "\n";
        return 1;
    }

    outputFolder.createDirectory();
    const auto scale = description.assetScale;
    // Painted once and copied for each panel image, so the grain under an overlay is the same as
    // in the panel below it.
    const auto ground = paintGround (description);

    std::vector<std::pair<juce::String, juce::Image>> images;
    images.emplace_back ("panel_bg.jpg", paintFaceplate (ground, description, printed, { 0, false }));

    std::vector<juce::Rectangle<float>> baseMarks;
    // Each mark's rectangle is grown by 2 units, 4 pixels at an asset scale of 2, to keep some of
    // the glow around the letters.
    for (const auto& knob : printed.knobs)
        for (const auto& r : knob.legends[0].labelRects)
            baseMarks.push_back (r.expanded (2.0f));
    images.emplace_back ("panel_lit.png", keepAreas (paintFaceplate (ground, description, printed, { 0, true }), baseMarks, scale));

    for (int slot = 1; slot <= maxAlternates; ++slot)
    {
        std::vector<juce::Rectangle<float>> patches, marks;

        for (const auto& knob : printed.knobs)
        {
            // Knobs without this slot add no areas. paintFaceplate draws their base legend
            // instead, but keepAreas then cuts it away. In slot 4, for example, only the LAG knob
            // has a legend.
            if ((int) knob.legends.size() <= slot)
                continue;

            // The unlit overlay keeps the knob's whole patches, while the lit one keeps only the
            // surroundings of the marks.
            patches.insert (patches.end(), knob.patches.begin(), knob.patches.end());
            for (const auto& r : knob.legends[(size_t) slot].labelRects)
                marks.push_back (r.expanded (2.0f));
        }

        images.emplace_back ("panel_alt" + suffix (slot) + ".png", keepAreas (paintFaceplate (ground, description, printed, { slot, false }), patches, scale));
        images.emplace_back ("panel_lit_alt" + suffix (slot) + ".png", keepAreas (paintFaceplate (ground, description, printed, { slot, true }), marks, scale));
    }

    images.emplace_back ("cap_red.png", paintCap (juce::Colour (0xffa9232a), capSize));
    images.emplace_back ("cap_dark.png", paintCap (juce::Colour (0xff2e282b), capSize));
    images.emplace_back ("cap_blue.png", paintCap (juce::Colour (0xff2a5686), capSize));
    images.emplace_back ("cap_light.png", paintCapLight (lightSize));
    images.emplace_back ("toggle_vertical.png", paintToggleFilmstrip (false, toggleFrames, toggleFrameSize));
    images.emplace_back ("toggle_horizontal.png", paintToggleFilmstrip (true, toggleFrames, toggleFrameSize));

    // Writing starts only after all images have been painted; layout.json comes last, once each of
    // them is on disk.
    for (const auto& [name, image] : images)
    {
        if (! writeImage (image, outputFolder.getChildFile (name)))
        {
            std::cerr << "cannot write " << name << "\n";
            return 1;
        }
    }

    // The two flags ask for plain UTF-8 without a byte order mark, and the last argument fixes the
    // line ends, so the file is the same on each platform.
    if (! outputFolder.getChildFile ("layout.json").replaceWithText (layoutDocument (description, printed), false, false, "\n"))
    {
        std::cerr << "cannot write layout.json\n";
        return 1;
    }

    return 0;
}
} // namespace

// Exits with 2 for wrong usage and otherwise with the result of run. The two options may come in
// either order.
int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto fontIndex = args.indexOf ("--font");
    const auto outputIndex = args.indexOf ("--output");

    // indexOf gives -1 for an absent option, and an option in last place has no value after it;
    // both cases end in the usage text.
    if (fontIndex < 0 || outputIndex < 0 || fontIndex + 1 >= args.size() || outputIndex + 1 >= args.size())
    {
        std::cerr << "usage: thornwade_faceplate_artwork --font ArchivoNarrowBold.ttf --output FOLDER\n"
                     "Draws the faceplate images and writes layout.json into FOLDER.\n";
        return 2;
    }

    // JUCE must be initialised before fonts and images are used and stay so until run has released
    // its own, so this object has to live through the return below.
    const juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile resolves a relative path against the working directory and takes an absolute
    // one as it is.
    return run (juce::File::getCurrentWorkingDirectory().getChildFile (args[fontIndex + 1]),
                juce::File::getCurrentWorkingDirectory().getChildFile (args[outputIndex + 1]));
}
