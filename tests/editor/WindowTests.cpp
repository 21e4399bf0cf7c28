/*
 * Checks the size the editor window opens at, the sizes it accepts, and how these are stored and
 * fitted to a display. The tests open an editor through the fixture and read its bounds, or call
 * the editor's static size functions with made-up display areas. The settings file links one
 * editor to the next: the helpers write it before an editor opens or read it back afterwards.
 * Expected sizes follow the aspect 1600 : 774, with 100 % being 1200 units wide.
 */
#include "EditorTestSupport.h"

namespace
{
using editor_testing::EditorFixture;

struct Window : EditorFixture
{
    void storeSize (const juce::var& percent)
    {
        juce::PropertiesFile file (settingsFile(), thornwade::editor::EditorSettings::options());
        file.setValue ("windowSize", percent);
        // The value has to be on disk before a test opens its editor. A failed ASSERT here leaves
        // only this helper, not the test that called it.
        ASSERT_TRUE (file.saveIfNeeded());
    }

    juce::String storedSize() const
    {
        // A new PropertiesFile loads from disk, so this sees what has really been saved and not a
        // value an editor still holds in memory.
        juce::PropertiesFile file (settingsFile(), thornwade::editor::EditorSettings::options());
        return file.getValue ("windowSize");
    }

    /** The size a window opens at without a stored one: 1200 x 580 without a display or on a
        narrow one, 1500 x 726 on a wide one (the machine running the tests may have either). */
    static juce::Point<int> defaultSize()
    {
        std::optional<int> usableWidth;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            usableWidth = display->userArea.getWidth();

        return ThornwadeEffectsAudioProcessorEditor::defaultWindowSizePercent (1600.0f, usableWidth) == 125 ? juce::Point<int> (1500, 726)
                                                                                                         : juce::Point<int> (1200, 580);
    }
};

TEST_F (Window, MenuSizesLimitsAndAspect)
{
    auto& e = open();
    EXPECT_EQ (e.getWidth(), defaultSize().x);
    EXPECT_EQ (e.getHeight(), defaultSize().y);

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1000);
    EXPECT_EQ (constrainer->getMinimumHeight(), 484);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2400);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1161);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1600.0 / 774.0);
    EXPECT_TRUE (e.isResizable());

    // 100 comes last so that it is reached from a larger window; a machine without a display
    // already opens at 100, where choosing it first would prove little.
    const std::tuple<int, int, int> sizes[] { { 125, 1500, 726 }, { 150, 1800, 871 }, { 100, 1200, 580 } };
    for (const auto& [percent, width, height] : sizes)
    {
        e.chooseWindowSize (percent);
        EXPECT_EQ (e.getWidth(), width) << percent;
        EXPECT_EQ (e.getHeight(), height) << percent;
        EXPECT_EQ (storedSize(), juce::String (percent)) << "written at once";
    }

    // The faceplate and the strip above it scale together with the window.
    e.chooseWindowSize (150);
    const auto faceplateArea = e.getLocalArea (&e.getFaceplate(), e.getFaceplate().getLocalBounds().toFloat());
    // The strip is 54 of the 774 design units high, so at a window height of 871 the faceplate
    // starts at about 60.8.
    EXPECT_NEAR (faceplateArea.getY(), 54.0f * 871.0f / 774.0f, 0.01f);
    EXPECT_NEAR (faceplateArea.getRight(), 1800.0f, 0.01f);
    EXPECT_NEAR (faceplateArea.getBottom(), 871.0f, 0.01f);
}

TEST_F (Window, TheNextEditorOpensAtTheChosenSize)
{
    open().chooseWindowSize (150);
    // The first editor must be gone before the second opens, so that the size can only come from
    // what outlived it.
    editor.reset();

    auto& reopened = open();
    EXPECT_EQ (reopened.getWidth(), 1800);
    EXPECT_EQ (reopened.getHeight(), 871);
    EXPECT_EQ (reopened.getWindowSizePercent(), 150);
}

TEST_F (Window, AStoredSizeOutsideTheMenuIsIgnoredAndKept)
{
    storeSize (140);

    auto& e = open();
    EXPECT_EQ (e.getWidth(), defaultSize().x);
    EXPECT_EQ (e.getHeight(), defaultSize().y);

    // Closing the editor must not replace the stored 140 with the default it fell back to.
    editor.reset();
    EXPECT_EQ (storedSize(), "140");

    // Sizes the menu does not offer are not taken either.
    auto& again = open();
    again.chooseWindowSize (140);
    EXPECT_EQ (again.getWidth(), defaultSize().x);
}

TEST_F (Window, DefaultSizeDependsOnTheMainDisplaysUsableWidth)
{
    // The step lies at 1620 because a 125 % window is 1500 wide and 120 units are kept for the
    // host's frame: 1619 leaves only 1499.
    const std::pair<std::optional<int>, int> cases[] { { std::nullopt, 100 }, { 1280, 100 }, { 1619, 100 }, { 1620, 125 }, { 2560, 125 } };

    for (const auto& [width, percent] : cases)
        EXPECT_EQ (ThornwadeEffectsAudioProcessorEditor::defaultWindowSizePercent (1600.0f, width), percent)
            << (width.has_value() ? *width : -1);
}

TEST_F (Window, EverySizeIsMadeToFitTheDisplayWithRoomForTheHostsFrame)
{
    struct Case
    {
        std::optional<juce::Rectangle<int>> usableArea;
        int percent;
        juce::Point<int> expected;
    };

    // The usable area less 120 units each way for the host's frame holds the window: 1800 x 920 on
    // a 1920 x 1080 display with a 40-unit task bar, 1246 x 608 on a 1366 x 768 one. A smaller
    // window keeps the aspect 1600 : 774; none is made smaller than 1000 x 484.
    const juce::Rectangle<int> fullHd { 0, 0, 1920, 1040 };
    const juce::Rectangle<int> laptop { 0, 0, 1366, 728 };
    // The tighter direction decides. The laptop leaves 1246 x 608, and 1246 * 774 / 1600 gives
    // 603. At 1280 x 680 the height left is 560, which allows a width of 1157. At 1024 x 560 only
    // 904 x 440 is left, so the minimum applies although it does not fit.
    const Case cases[] {
        { std::nullopt, 100, { 1200, 580 } },          { std::nullopt, 150, { 1800, 871 } },
        { fullHd, 100, { 1200, 580 } },                { fullHd, 125, { 1500, 726 } },
        { fullHd, 150, { 1800, 871 } },                { laptop, 100, { 1200, 580 } },
        { laptop, 125, { 1246, 603 } },                { laptop, 150, { 1246, 603 } },
        { juce::Rectangle<int> (1366, 0, 1366, 768), 150, { 1246, 603 } },
        { juce::Rectangle<int> (0, 0, 1280, 680), 100, { 1157, 560 } },
        { juce::Rectangle<int> (0, 0, 2560, 800), 125, { 1405, 680 } },
        { juce::Rectangle<int> (0, 0, 1024, 560), 100, { 1000, 484 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ThornwadeEffectsAudioProcessorEditor::windowSizeFor (c.percent, 1600.0f, 720.0f, c.usableArea), c.expected)
            << c.percent << " % on " << (c.usableArea.has_value() ? c.usableArea->toString() : "no display");
}

TEST_F (Window, TheFaceplateCarriesTheSerialLegend)
{
    auto& e = open();
    EXPECT_EQ (e.getSerialLegend().getText(), "SERIAL KVX00009");
    EXPECT_EQ (e.getSerialLegend().getParentComponent(), &e.getFaceplate());
    // These bounds are relative to the faceplate, so the same numbers must hold whether the window
    // opened at 1200 or 1500 wide.
    EXPECT_EQ (e.getSerialLegend().getBounds(), juce::Rectangle<int> (74, 71, 300, 20));
    EXPECT_EQ (e.getKnobs().size(), 12u);
}
} // namespace
