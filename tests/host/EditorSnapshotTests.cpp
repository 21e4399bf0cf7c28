// The editor must show the same faceplate from every build of the plug-in, its texts drawn with
// the typeface embedded in the plug-in rather than whatever the system offers. The Linux build
// writes a snapshot of its editor's window; the Windows build, run under Wine, takes its own and
// compares. The platforms' font engines place and shape glyphs a little differently, so the
// pictures agree closely, not exactly.

#include "PluginUnderTest.h"
#include "WindowSnapshot.h"

#include "core/Parameters.h"

#include <gtest/gtest.h>

namespace
{
namespace params = thornwade::params;

// The editor's 100 % size: its default size depends on the display, so it is set.
constexpr int snapshotWidth = 1200;
constexpr int snapshotHeight = 580;

juce::String skipReasonForSnapshots()
{
    if (PluginUnderTest::editorSnapshotToWrite.isEmpty() && PluginUnderTest::editorSnapshotToCompare.isEmpty())
        return "no --write-editor-snapshot or --compare-editor-snapshot";

    if (! PluginUnderTest::canShowWindows())
        return "no display to show the editor on (scripts/with-display provides one)";

    return {};
}

juce::Image loadReferenceSnapshot()
{
    return juce::ImageFileFormat::loadFrom (juce::File (PluginUnderTest::editorSnapshotToCompare));
}

juce::String whereToLook()
{
    juce::String text = "the reference is " + PluginUnderTest::editorSnapshotToCompare;

    if (PluginUnderTest::editorSnapshotToWrite.isNotEmpty())
        text << ", this build's snapshot " << PluginUnderTest::editorSnapshotToWrite;

    return text;
}

TEST (HostedEditorSnapshot, ShowsTheSameFaceplateAsTheReference)
{
    if (const auto reason = skipReasonForSnapshots(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    auto plugin = PluginUnderTest::load();
    ASSERT_NE (plugin, nullptr) << "could not load " << PluginUnderTest::bundlePath;
    ASSERT_TRUE (plugin->hasEditor());

    const auto snapshot = WindowSnapshot::ofEditor (*plugin, snapshotWidth, snapshotHeight);
    ASSERT_TRUE (snapshot.isValid()) << "the editor's window could not be read, or its picture never settled";
    // The plug-in keeps its aspect ratio, which may take a pixel off; more means another window was read.
    EXPECT_NEAR (snapshot.getWidth(), snapshotWidth, 2);
    EXPECT_NEAR (snapshot.getHeight(), snapshotHeight, 2);

    if (PluginUnderTest::editorSnapshotToWrite.isNotEmpty())
        ASSERT_TRUE (WindowSnapshot::writePng (snapshot, juce::File (PluginUnderTest::editorSnapshotToWrite)))
            << PluginUnderTest::editorSnapshotToWrite;

    if (PluginUnderTest::editorSnapshotToCompare.isEmpty())
        return;

    const auto reference = loadReferenceSnapshot();
    ASSERT_TRUE (reference.isValid()) << "cannot read " << PluginUnderTest::editorSnapshotToCompare
                                      << " (the Linux host editor test writes it)";

    const auto difference = WindowSnapshot::compare (snapshot, reference);
    std::printf ("Editor snapshot against the reference: %s\n", WindowSnapshot::describe (difference).toRawUTF8());
    ::testing::Test::RecordProperty ("meanChannelDifference", juce::String (difference.meanChannelDifference).toStdString());
    ::testing::Test::RecordProperty ("unmatchedPixels", difference.unmatchedPixels);
    EXPECT_TRUE (WindowSnapshot::looksTheSame (difference)) << WindowSnapshot::describe (difference) << "; " << whereToLook();
}

// The comparison must still see the legends and knobs that change with the mode.
TEST (HostedEditorSnapshot, AnotherModeDoesNotPassForTheReference)
{
    if (const auto reason = skipReasonForSnapshots(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    if (PluginUnderTest::editorSnapshotToCompare.isEmpty())
        GTEST_SKIP() << "no --compare-editor-snapshot";

    const auto reference = loadReferenceSnapshot();
    ASSERT_TRUE (reference.isValid()) << "cannot read " << PluginUnderTest::editorSnapshotToCompare;

    auto plugin = PluginUnderTest::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    const auto& table = params::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (juce::String (table[i].identifier) == params::id::modMode)
            plugin->getParameters()[(int) i]->setValueNotifyingHost (params::makeRange (table[i]).convertTo0to1 (3.0f)); // Flanger

    PluginUnderTest::settle (*plugin, 2, 512, 2);

    const auto flanger = WindowSnapshot::ofEditor (*plugin, snapshotWidth, snapshotHeight);
    ASSERT_TRUE (flanger.isValid());

    const auto difference = WindowSnapshot::compare (flanger, reference);
    std::printf ("Editor snapshot in Flanger mode against the reference: %s\n", WindowSnapshot::describe (difference).toRawUTF8());
    EXPECT_FALSE (WindowSnapshot::looksTheSame (difference)) << WindowSnapshot::describe (difference);
}

/** A dark, grainy panel with bright marks on it, like the faceplate's legends. */
struct Panel
{
    std::vector<juce::Rectangle<int>> marks { { 40, 40, 3, 12 }, { 46, 40, 3, 12 }, { 120, 70, 20, 3 }, { 200, 20, 8, 8 } };
    juce::Point<int> markOffset;
    juce::Colour ground { 0xff231d1f };

    juce::Image draw (int width = 320, int height = 160) const
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Random random (5);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, ground.brighter (random.nextFloat() * 0.2f));

        juce::Graphics g (image);
        g.setColour (juce::Colour (0xffe8a83f));

        for (const auto& mark : marks)
            g.fillRect (mark + markOffset);

        return image;
    }
};

TEST (WindowSnapshotComparison, ForgivesWhatPlatformsDrawDifferentlyAndNothingElse)
{
    const auto reference = Panel().draw();

    struct Case
    {
        const char* name;
        juce::Image picture;
        bool same;
    };

    Panel shifted;
    shifted.markOffset = { 2, 1 };
    Panel extraMark;
    extraMark.marks.push_back ({ 160, 90, 6, 6 });
    Panel brighter;
    brighter.ground = brighter.ground.brighter (0.6f);
    Panel blank;
    blank.marks.clear();

    const Case cases[] {
        { "the same picture", Panel().draw(), true },
        { "marks drawn two pixels to the side", shifted.draw(), true },
        { "one more mark", extraMark.draw(), false },
        { "a brighter panel", brighter.draw(), false },
        { "no marks", blank.draw(), false },
        { "another size", Panel().draw (319, 160), false },
    };

    for (const auto& c : cases)
    {
        const auto difference = WindowSnapshot::compare (c.picture, reference);
        EXPECT_EQ (WindowSnapshot::looksTheSame (difference), c.same) << c.name << ": " << WindowSnapshot::describe (difference);
    }

    EXPECT_EQ (WindowSnapshot::compare (reference, reference).largestChannelDifference, 0);
}
} // namespace
