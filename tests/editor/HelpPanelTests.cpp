/*
 * Checks the help panel as a component: where its box, viewport, columns and close cross sit at
 * given sizes, how long text scrolls, which keys and clicks hide it, and how the bar creates and
 * replaces it. Most tests build a panel straight from the bar's rows and sections through the
 * fixture's open(), so sizes are chosen freely and no editor is needed. The last test goes through
 * the bar instead, with plain components standing in as the editor and its faceplate.
 */
#include "PresetBarTestSupport.h"
#include "editor/PluginEditor.h"

namespace
{
using namespace presetbar_testing;
using TipsPanel = PresetBar::TipsPanel;

/** The help panel with the editor's full content: the bar's six shortcuts, the seventh the editor
    adds, and the two sections. */
struct HelpPanel : BarFixture
{
    // The panel of the latest open() call; the next call destroys it, so references to the earlier
    // one must not be used after that.
    std::unique_ptr<TipsPanel> panel;

    void SetUp() override
    {
        // The base set-up has to run first, since the next lines fill the bar it provides. The
        // extra row is appended, which makes it the seventh.
        BarFixture::SetUp();
        bar->helpRows.push_back (ThornwadeEffectsAudioProcessorEditor::switchesHelpRow());
        bar->helpSections = ThornwadeEffectsAudioProcessorEditor::helpSections();
    }

    // Builds a new panel from the bar's current help content, gives it its size and shows it. The
    // size is in the panel's own units, with no transform applied.
    TipsPanel& open (int width, int height)
    {
        panel = std::make_unique<TipsPanel> (bar->helpRows, bar->helpSections, thornwade::editor::createFaceplateTypeface());
        panel->setBounds (0, 0, width, height);
        panel->setVisible (true);
        return *panel;
    }

    // Copies the half-open range from first to first + count, so (items, 1, 7) gives items 1 to 7.
    // The caller must make sure the list is that long.
    static std::vector<PresetBar::HelpText::Item> rowsOf (const std::vector<PresetBar::HelpText::Item>& items, size_t first, size_t count)
    {
        return { items.begin() + (long) first, items.begin() + (long) (first + count) };
    }

    // Finds the first header with this title, or gives nullptr. The pointer points into the
    // caller's vector, which lets a test work out the item's index from it.
    static const PresetBar::HelpText::Item* header (const std::vector<PresetBar::HelpText::Item>& items, const juce::String& title)
    {
        for (const auto& item : items)
            if (item.isHeader && item.header == title)
                return &item;
        return nullptr;
    }
};

TEST_F (HelpPanel, InTheFullSizeEditorBoxViewportTextAndCrossSitWhereTheyShould)
{
    auto& p = open (1600, 774);

    // The box is inset by 40 units at the sides and 30 at top and bottom: 1600 - 80 = 1520 and 774
    // - 60 = 714.
    EXPECT_EQ (p.boxArea(), juce::Rectangle<float> (40.0f, 30.0f, 1520.0f, 714.0f));
    EXPECT_EQ (p.getViewport().getBounds(), juce::Rectangle<int> (70, 86, 1460, 636));
    // Two columns of 706 with a gap of 36 make 1448, which puts the second column at 706 + 36 =
    // 742.
    EXPECT_EQ (p.getHelpText().getWidth(), 1448);
    EXPECT_EQ (p.closeCross(), juce::Rectangle<float> (1518.0f, 54.0f, 12.0f, 12.0f));
    // The click area reaches 8 units past the cross on every side: 12 + 2 * 8 = 28. The cross's
    // right edge, 1530, lines up with the viewport's.
    EXPECT_EQ (p.closeClickArea(), juce::Rectangle<float> (1510.0f, 46.0f, 28.0f, 28.0f));

    const auto& items = p.getHelpText().getItems();
    ASSERT_EQ (items.size(), 1u + 7u + 1u + 15u + 1u + 2u);
    EXPECT_TRUE (items[0].isHeader);
    EXPECT_EQ (items[0].header, "SHORTCUTS");
    EXPECT_EQ (items[0].area, juce::Rectangle<float> (0.0f, 0.0f, 706.0f, 26.0f));

    for (const auto& item : items)
    {
        EXPECT_TRUE (item.area.getX() == 0.0f || item.area.getX() == 742.0f) << item.area.toString();
        EXPECT_FLOAT_EQ (item.area.getWidth(), 706.0f);
        if (! item.isHeader)
        {
            EXPECT_GT (item.area.getHeight(), 15.0f);
        }
    }

    EXPECT_EQ (p.getHelpText().getHeight(), p.getHelpText().layout (1448.0f));
}

TEST_F (HelpPanel, ShortcutsAlternateBetweenTheColumnsAndSectionsTakeTheShorterOne)
{
    auto& p = open (1600, 774);
    const auto& items = p.getHelpText().getItems();
    const auto rows = rowsOf (items, 1, 7);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE ("row " + std::to_string (i + 1));
        EXPECT_FALSE (rows[i].isHeader);
        // Even indices lie in the left column and odd ones in the right, so seven rows split into
        // four and three.
        EXPECT_EQ (rows[i].area.getX(), i % 2 == 0 ? 0.0f : 742.0f);
    }

    // Rows 1 and 2 start level below the heading; each next row follows 9 units below the one above it.
    EXPECT_EQ (rows[0].area.getY(), 31.0f);
    EXPECT_EQ (rows[1].area.getY(), 31.0f);
    // The row above in the same column is two indices back, because neighbours in the list sit in
    // different columns.
    EXPECT_FLOAT_EQ (rows[2].area.getY(), rows[0].area.getBottom() + 9.0f);
    EXPECT_FLOAT_EQ (rows[6].area.getY(), rows[4].area.getBottom() + 9.0f);

    const auto* modulation = header (items, "Modulation");
    const auto* output = header (items, "Output");
    ASSERT_NE (modulation, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (modulation->area.getX(), 0.0f);
    EXPECT_EQ (output->area.getX(), 742.0f);
    EXPECT_FLOAT_EQ (modulation->area.getY(), output->area.getY()) << "both columns start the sections level";
    // The sections start below the lower of the two columns, whichever row ends it: the usual 9
    // units after a row plus 18 more.
    EXPECT_FLOAT_EQ (modulation->area.getY(), std::max (rows[6].area.getBottom(), rows[5].area.getBottom()) + 9.0f + 18.0f);

    // The Modulation section's rows follow its header in the left column.
    const auto firstModulationRow = (size_t) (modulation - items.data()) + 1;
    // The pointer's distance from the start of the vector is the header's index, and the next item
    // is its first row. The 31 units are the header's 26 and a gap of 5.
    EXPECT_FLOAT_EQ (items[firstModulationRow].area.getY(), modulation->area.getY() + 31.0f);
    EXPECT_EQ (items[firstModulationRow].area.getX(), 0.0f);
}

TEST_F (HelpPanel, LongTextScrollsVerticallyOnly)
{
    auto& p = open (900, 500);
    auto& viewport = p.getViewport();

    EXPECT_GT (p.getHelpText().getHeight(), viewport.getHeight());
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (viewport.getScrollBarThickness(), 8);
    EXPECT_EQ (viewport.getVerticalScrollBar().findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xff8c642d));
    EXPECT_LE (p.getHelpText().getWidth() + 8, viewport.getWidth()) << "the text leaves room for the scroll bar";
}

TEST_F (HelpPanel, EscapeWithoutModifiersCloses)
{
    struct Case
    {
        juce::KeyPress key;
        bool closes;
    };

    // One panel serves all the cases, so the key that closes it has to come last; after it the
    // panel is hidden.
    const Case cases[] {
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
    };

    auto& p = open (1600, 774);
    EXPECT_TRUE (p.getWantsKeyboardFocus());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        EXPECT_EQ (p.keyPressed (c.key), c.closes) << "consumed only when it closes";
        EXPECT_EQ (p.isVisible(), ! c.closes);
    }
}

TEST_F (HelpPanel, ClicksOutsideTheBoxOrOnTheCrossClose)
{
    struct Case
    {
        juce::Point<float> at;
        bool closes;
    };

    // The pairs straddle the edges: the click area spans x 1510 to 1538 and y 46 to 74, the box x
    // 40 to 1560 and y 30 to 744. The left and top edges count as inside, the right and bottom
    // ones as outside.
    const Case cases[] {
        { { 800.0f, 400.0f }, false },  // on the text
        { { 100.0f, 50.0f }, false },   // on the title
        { { 1509.9f, 60.0f }, false },  // beside the cross
        { { 1510.0f, 60.0f }, true },   // the cross's click area
        { { 1537.9f, 73.9f }, true },
        { { 1524.0f, 74.0f }, false },  // below it
        { { 20.0f, 400.0f }, true },    // the dimmed editor around the box
        { { 800.0f, 760.0f }, true },
        { { 1559.9f, 743.9f }, false }, // the box's last unit
        { { 1560.0f, 400.0f }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        // A fresh panel for each click, since a closing click leaves the last one hidden.
        auto& p = open (1600, 774);
        p.mouseUp (clickAt (p, c.at));
        EXPECT_EQ (p.isVisible(), ! c.closes);
    }
}

TEST_F (HelpPanel, APanelNarrowerThanEightyUnitsClosesOnAnyClick)
{
    auto& p = open (70, 400);
    // The insets would take 80 from 70 units; the width stops at zero instead of going negative,
    // so no point is inside the box.
    EXPECT_EQ (p.boxArea().getWidth(), 0.0f);
    EXPECT_EQ (p.getViewport().getWidth(), 0);

    p.mouseUp (clickAt (p, { 40.0f, 200.0f }));
    EXPECT_FALSE (p.isVisible());
}

TEST_F (HelpPanel, TheQuestionMarkOpensAFreshPanelOverTheWholeParent)
{
    bar->openHelpPanel();
    EXPECT_EQ (bar->getHelpPanel(), nullptr) << "without an editor there is nothing to cover";

    juce::Component editor;
    editor.setBounds (0, 0, 1200, 580);
    editor.addAndMakeVisible (*bar);
    juce::Component faceplate;
    editor.addAndMakeVisible (faceplate);
    bar->setTransform (juce::AffineTransform::scale (0.75f));

    click ({ 1570.0f, 26.0f });
    auto* first = bar->getHelpPanel();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), &editor);
    EXPECT_EQ (editor.getChildren().getLast(), first);
    EXPECT_TRUE (first->isVisible());
    // The panel carries the bar's 0.75 scale, so its own units must be larger to cover the editor:
    // 1200 / 0.75 = 1600, and 580 / 0.75 = 773.3, which becomes 773.
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 1600, 773));
    EXPECT_EQ (first->getTransform(), bar->getTransform());
    EXPECT_EQ (first->getHelpText().getItems().size(), 1u + 7u + 1u + 15u + 1u + 2u);

    first->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (first->isVisible());
    EXPECT_EQ (bar->getHelpPanel(), first) << "kept, hidden, until the next one";

    // The safe pointer turns null when its panel is deleted. Comparing raw addresses would prove
    // nothing, as the new panel may be given the old one's address.
    juce::Component::SafePointer<TipsPanel> previous (first);
    bar->openHelpPanel();
    EXPECT_EQ (previous, nullptr);
    EXPECT_NE (bar->getHelpPanel(), nullptr);
    EXPECT_TRUE (bar->getHelpPanel()->isVisible());

    // The bar belongs to the fixture and outlives this local editor, so it is taken out before the
    // editor goes.
    editor.removeChildComponent (bar.get());
}
} // namespace
