/*
 * Renders the editor into images without a user and compares pixels, sizes and processor state. A
 * test fills a SnapshotRequest, renderEditor applies it to a processor and draws the editor, and
 * an empty error text means success. Comparisons work on pairs of images that differ in one
 * respect, so a difference can be traced to the mode, the modified mark or the help panel. The
 * last test covers the text parser that turns lists such as "modMode=2" into the parameter values
 * a request carries.
 */
#include "EditorSnapshot.h"
#include "EditorTestSupport.h"
#include "editor/EmbeddedResources.h"

namespace
{
using editor_testing::IsolatedSettings;
using namespace thornwade::snapshot;

struct Snapshots : IsolatedSettings
{
    // Creates a new processor for each image, so no value carries over from an earlier render. An
    // error is reported but does not stop the test; the image is returned as it is, and callers
    // that need a valid one have to check it.
    juce::Image render (int mode, int sizePercent, std::vector<std::pair<juce::String, float>> values = {})
    {
        ThornwadeEffectsAudioProcessor processor;
        SnapshotRequest request;
        request.mode = mode;
        request.sizePercent = sizePercent;
        request.values = std::move (values);
        juce::String error;
        auto image = renderEditor (processor, request, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return image;
    }

    /** Whether any pixel differs inside an area given in faceplate units, on 100 % snapshots. */
    static bool differsWithin (const juce::Image& a, const juce::Image& b, juce::Rectangle<float> faceplateArea)
    {
        const auto scale = 1200.0f / 1600.0f;
        // Faceplate units become pixels by adding the 54 units above the faceplate and scaling by
        // 1200 / 1600 = 0.75. An area from y 60 to 130 thus covers 85.5 to 138, widened to whole
        // pixels 85 to 138. Clipping to the first image keeps the loops inside it; the second
        // image has to be the same size.
        const auto pixels = (faceplateArea.translated (0.0f, 54.0f) * scale).getSmallestIntegerContainer().getIntersection (a.getBounds());

        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    }
};

TEST_F (Snapshots, EveryModeRendersAtTheSmallestAndLargestMenuSize)
{
    for (int mode = 0; mode < 7; ++mode)
    {
        // Both heights are written out because they are not in exact proportion: 580 * 1.5 would
        // be 870, not 871.
        for (const auto& [percent, width, height] : { std::tuple { 100, 1200, 580 }, std::tuple { 150, 1800, 871 } })
        {
            const auto image = render (mode, percent);
            ASSERT_TRUE (image.isValid()) << "mode " << mode;
            EXPECT_EQ (image.getWidth(), width);
            EXPECT_EQ (image.getHeight(), height);
        }
    }
}

TEST_F (Snapshots, CapsAndLegendsChangeBetweenVibeAndFilter)
{
    const auto vibe = render (0, 100);
    // The extra values go to the Filter image alone, so a cap may differ by its position as well
    // as by the mode.
    const auto filter = render (6, 100, { { "modLowCut", 200.0f }, { "modHighCut", 5000.0f }, { "modWidth", 150.0f }, { "outputGain", 6.0f } });

    const auto layout = parseFaceplateLayout (thornwade::editor::resourceText ("layout_json"));
    ASSERT_EQ (layout.knobs.size(), 12u);

    for (const auto& knob : layout.knobs)
    {
        SCOPED_TRACE (knob.param);
        // A knob with scale 0.86 has a cap radius of 25 units; others grow or shrink in
        // proportion. The square around the cap is twice the radius wide.
        const auto capRadius = 25.0f * knob.scale / 0.86f;
        EXPECT_TRUE (differsWithin (vibe, filter, juce::Rectangle<float> (2.0f * capRadius, 2.0f * capRadius).withCentre (knob.centre)));

        // Knobs without an alternate legend in the first slot have only their cap checked.
        if (const auto& alternate = knob.alternates[0]; alternate.has_value())
        {
            // One changed patch is enough for a knob to count as changed, while for "modDepth"
            // every patch has to be identical.
            auto anyPatchDiffers = false;
            for (const auto& patch : alternate->patches)
                anyPatchDiffers = anyPatchDiffers || differsWithin (vibe, filter, patch);

            // DEPTH keeps its base legend in Filter mode; every other knob with legends changes its print.
            EXPECT_EQ (anyPatchDiffers, knob.param != "modDepth");
        }
    }

    // Print away from the knobs is the same in every mode.
    EXPECT_FALSE (differsWithin (vibe, filter, { 620.0f, 60.0f, 360.0f, 70.0f }));
}

// Uses a separate processor for each image, so the modified state of one cannot leak into the
// next. The request itself is reused, which keeps the preset the same while the mark and the help
// panel are switched.
TEST_F (Snapshots, TheBarShowsTheGivenPresetAndItsMarkAndTheHelpPanelCoversTheWindow)
{
    const auto renderRequest = [] (ThornwadeEffectsAudioProcessor& processor, SnapshotRequest request) {
        juce::String error;
        auto image = renderEditor (processor, request, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return image;
    };

    ThornwadeEffectsAudioProcessor lush;
    SnapshotRequest request;
    request.preset = "Lush Chorus";
    const auto plain = renderRequest (lush, request);
    // getValue returns the normalised value: with modes 0 to 6, mode 2 is 2 / 6.
    EXPECT_EQ (lush.getParameterTree().getParameter ("modMode")->getValue(), 2.0f / 6.0f) << "a factory preset is applied";
    EXPECT_EQ (lush.getPresetStore().getCurrentName(), "Lush Chorus");

    ThornwadeEffectsAudioProcessor marked;
    request.modified = true;
    const auto modified = renderRequest (marked, request);
    EXPECT_TRUE (marked.getPresetStore().isModified());

    // Only the name box's text differs: the 100 % window shows the bar at three quarters.
    const auto nameText = juce::Rectangle<int> (469, 7, 243, 26);
    auto differsInName = false;
    auto differsElsewhere = false;
    // Sorts every differing pixel into one of two flags, so the mark must be visible and must not
    // disturb anything outside the name.
    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            if (plain.getPixelAt (x, y) != modified.getPixelAt (x, y))
                (nameText.contains (x, y) ? differsInName : differsElsewhere) = true;

    EXPECT_TRUE (differsInName);
    EXPECT_FALSE (differsElsewhere);

    // A name that is no factory preset is shown without changing a value.
    ThornwadeEffectsAudioProcessor named;
    // A fresh request, so neither the preset nor the modified flag from above applies.
    SnapshotRequest other;
    other.preset = "My Take";
    renderRequest (named, other);
    EXPECT_EQ (named.getPresetStore().getCurrentName(), "My Take");
    const auto* mode = named.getParameterTree().getParameter ("modMode");
    EXPECT_EQ (mode->getValue(), mode->getDefaultValue());

    ThornwadeEffectsAudioProcessor helped;
    // Back to unmodified, so that the help image can be compared with the plain one.
    request.modified = false;
    request.helpPanelOpen = true;
    const auto help = renderRequest (helped, request);

    // The dimmed margin around the help box shows the faceplate darker; the box hides it.
    const auto margin = juce::Point<int> (12, 300);
    EXPECT_LT (help.getPixelAt (margin.x, margin.y).getBrightness(), plain.getPixelAt (margin.x, margin.y).getBrightness());
    // An exact colour, unlike the comparison above, because here nothing of the faceplate may
    // shine through.
    EXPECT_EQ (help.getPixelAt (1160, 300), juce::Colour (0xff0e0a0c)) << "the box right of the text";
}

// Needs no editor or settings, so it is a plain test without the fixture. The parser returns an
// error text, empty on success, and appends what it read to the list.
TEST (SnapshotState, ReadsPresetLikeLists)
{
    std::vector<std::pair<juce::String, float>> values;
    // A comma, a blank and a line break all separate entries.
    EXPECT_EQ (parseParameterState ("modMode=2, chorusRate=1.5\noutputGain=-3", values), "");
    ASSERT_EQ (values.size(), 3u);
    EXPECT_EQ (values[2].first, "outputGain");
    EXPECT_EQ (values[2].second, -3.0f);

    EXPECT_NE (parseParameterState ("noSuchParameter=1", values), "");
    EXPECT_NE (parseParameterState ("modMode", values), "");
    EXPECT_EQ (parseParameterState ("chorusRate=50", values), "chorusRate = 50 is outside its range 0.1..10 Hz");
    // The three refused inputs above added nothing; the list still holds the entries of the first
    // call.
    EXPECT_EQ (values.size(), 3u);

    // Choices by label, a label with a blank included, beside numbers at the ends of their ranges.
    values.clear();
    // The blank in "Band Pass" belongs to the label, while the one after it starts the next entry.
    // Labels match in any letter case, as "tremolo" shows, and 0.1 and 20000 are accepted because
    // both ends of a range belong to it.
    EXPECT_EQ (parseParameterState ("filterType=Band Pass modMode=tremolo, modNote=1/4D\nflangerRate=0.1 modHighCut=20000", values), "");
    const std::vector<std::pair<juce::String, float>> expected {
        { "filterType", 1.0f }, { "modMode", 4.0f }, { "modNote", 6.0f }, { "flangerRate", 0.1f }, { "modHighCut", 20000.0f }
    };
    EXPECT_EQ (values, expected);
    EXPECT_EQ (parseMode ("Rotary"), std::optional<int> (5));
    EXPECT_EQ (parseMode ("6"), std::optional<int> (6));
    // There are seven modes, numbered 0 to 6, so 7 is the first number refused.
    EXPECT_EQ (parseMode ("7"), std::nullopt);
}
} // namespace
