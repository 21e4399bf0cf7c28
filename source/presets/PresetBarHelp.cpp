/*
 * Lays out and draws the help text, and runs the panel that shows it. A resize of the panel places
 * the viewport, then has the text laid out for the width left over, which yields the height that
 * the viewport scrolls through. Layout stores positioned items and painting just draws them, so a
 * layout must come before the first useful paint. Closing hides the panel at once but leaves its
 * parent on a later message.
 */
#include "presets/PresetBar.h"

namespace thornwade::presets
{
namespace
{
namespace colours
{
const juce::Colour box { 0xff0e0a0c };
const juce::Colour outline { 0xff8c642d };
const juce::Colour accent { 0xffeba73a };
const juce::Colour lightText { 0xffecd6aa };
const juce::Colour rule { 0xff3c2d1c };
} // namespace colours

constexpr float boxCorner = 8.0f;
constexpr float rowGap = 9.0f;
// A header is 26 units high, so this leaves 5 units between its rule and the first row.
constexpr float headerAdvance = 31.0f;
constexpr float gapAfterShortcuts = 18.0f;
constexpr float gapAfterSection = 14.0f;

juce::Font typefaceFont (const juce::Typeface::Ptr& typeface, float height, float kerning)
{
    const auto base = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    return base.withHeight (height).withExtraKerningFactor (kerning);
}
} // namespace

PresetBar::HelpText::HelpText (std::vector<HelpRow> rowsToShow, std::vector<HelpSection> sectionsToShow, juce::Typeface::Ptr textTypeface)
    : rows (std::move (rowsToShow)), sections (std::move (sectionsToShow)), typeface (std::move (textTypeface))
{
    setInterceptsMouseClicks (false, false);
}

// Both parts go into one attributed string, so the explanation wraps as a continuation of the
// gesture instead of in a column of its own.
juce::TextLayout PresetBar::HelpText::layoutRow (const HelpRow& row, float width) const
{
    juce::AttributedString text;
    text.append (row.first + "   ", typefaceFont (typeface, textHeight, 0.04f), colours::accent);
    text.append (row.second, typefaceFont (typeface, textHeight, 0.0f), colours::lightText);
    text.setLineSpacing (3.0f);
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // The height is practically unlimited, so a long row wraps onto more lines and is not cut off.
    layout.createLayout (text, width, 10000000.0f);
    return layout;
}

// Rebuilds all items from scratch. For a width of 848 each column is (848 - 36) / 2 = 406 wide and
// the right one starts at 442. A width below the gap gives columns of width 0, not a negative one.
int PresetBar::HelpText::layout (float width)
{
    items.clear();

    const auto columnWidth = std::max (0.0f, (width - columnGap) * 0.5f);
    const float columnX[] { 0.0f, columnWidth + columnGap };
    float columnY[] { 0.0f, 0.0f };

    const auto addHeader = [&] (size_t column, const juce::String& title) {
        items.push_back ({ { columnX[column], columnY[column], columnWidth, headerHeight }, true, title, {} });
        columnY[column] += headerAdvance;
    };

    const auto addRow = [&] (size_t column, const HelpRow& row) {
        auto text = layoutRow (row, columnWidth);
        // Read before the layout is moved into the item, since the height is needed again below.
        const auto height = text.getHeight();
        items.push_back ({ { columnX[column], columnY[column], columnWidth, height }, false, {}, std::move (text) });
        columnY[column] += height + rowGap;
    };

    addHeader (0, "SHORTCUTS");
    // The right column has no header of its own; its rows start level with those on the left.
    columnY[1] = columnY[0];

    for (size_t i = 0; i < rows.size(); ++i)
        addRow (i % 2, rows[i]);

    // Sections start level, below the longer shortcut column: columns ending at 200 and 160 both
    // continue at 218.
    columnY[0] = columnY[1] = std::max (columnY[0], columnY[1]) + gapAfterShortcuts;

    for (const auto& section : sections)
    {
        // A tie goes to the left column. The choice is made once per section, so a section is
        // never split between columns.
        const size_t column = columnY[1] < columnY[0] ? 1 : 0;
        addHeader (column, section.title);

        for (const auto& row : section.rows)
            addRow (column, row);

        columnY[column] += gapAfterSection;
    }

    return juce::roundToInt (std::max (columnY[0], columnY[1]));
}

void PresetBar::HelpText::paint (juce::Graphics& g)
{
    for (const auto& item : items)
    {
        if (item.isHeader)
        {
            g.setColour (colours::outline);
            g.setFont (typefaceFont (typeface, 14.0f, 0.3f));
            g.drawText (item.header, item.area, juce::Justification::centredLeft, true);
            g.setColour (colours::rule);
            g.fillRect (item.area.getX(), item.area.getBottom() - 1.0f, item.area.getWidth(), 1.0f);
        }
        else
        {
            // The layout carries the fonts and colours set in layoutRow, so none are set here.
            item.text.draw (g, item.area);
        }
    }
}

// The text gets its copy of the typeface pointer before the move, because helpText is declared
// ahead of typeface. Keep that order of the members.
PresetBar::TipsPanel::TipsPanel (const std::vector<HelpRow>& rows, const std::vector<HelpSection>& sections,
                                 juce::Typeface::Ptr panelTypeface)
    : helpText (rows, sections, panelTypeface), typeface (std::move (panelTypeface))
{
    setTitle ("Help");
    setWantsKeyboardFocus (true);

    // The panel is the one stop of the keyboard while it is open; its keys scroll the viewport.
    viewport.setWantsKeyboardFocus (false);
    // The text is a member of the panel, so the viewport must not delete it.
    viewport.setViewedComponent (&helpText, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, colours::outline);
    addAndMakeVisible (viewport);
}

PresetBar::TipsPanel::~TipsPanel()
{
    // Detaches the text while both members still exist.
    viewport.setViewedComponent (nullptr, false);
}

// A panel of 1000 x 700 gives a box of 920 x 640 at (40, 30); one smaller than its margins gives
// an empty box.
juce::Rectangle<float> PresetBar::TipsPanel::boxArea() const noexcept
{
    return { boxMarginX, boxMarginY, std::max (0.0f, (float) getWidth() - 2.0f * boxMarginX),
             std::max (0.0f, (float) getHeight() - 2.0f * boxMarginY) };
}

juce::Rectangle<float> PresetBar::TipsPanel::closeCross() const noexcept
{
    return { boxArea().getRight() - 30.0f - 12.0f, 54.0f, 12.0f, 12.0f };
}

// Reaches 8 units beyond the drawn cross on every side, for an easier target.
juce::Rectangle<float> PresetBar::TipsPanel::closeClickArea() const noexcept
{
    return { boxArea().getRight() - 50.0f, 46.0f, 28.0f, 28.0f };
}

void PresetBar::TipsPanel::close()
{
    // Asked before hiding, because a hidden component loses the focus. When the focus is
    // elsewhere, onClose is not called.
    if (onClose && hasKeyboardFocus (true))
        onClose();

    setVisible (false);

    // Removal waits until the mouse or key callback that led here has returned. The safe pointer
    // covers a panel deleted in the meantime, and a second call finds no parent and does nothing.
    juce::MessageManager::callAsync ([safePanel = juce::Component::SafePointer<TipsPanel> (this)] {
        if (safePanel != nullptr)
            if (auto* parent = safePanel->getParentComponent())
                parent->removeChildComponent (safePanel.getComponent());
    });
}

// With a 920 x 640 box the viewport is 860 x 562 and the text 848 wide.
void PresetBar::TipsPanel::resized()
{
    const auto box = boxArea();
    const auto viewportWidth = std::max (0.0f, box.getWidth() - 60.0f);
    const auto viewportHeight = std::max (0.0f, std::max (0.0f, box.getHeight() - 56.0f) - 22.0f);
    viewport.setBounds (70, 86, juce::roundToInt (viewportWidth), juce::roundToInt (viewportHeight));

    // 12 units stay free for the scroll bar.
    const auto textWidth = std::max (0.0f, viewportWidth - 12.0f);
    const auto textHeight = helpText.layout (textWidth);
    // Keeping the present position preserves how far the text was scrolled.
    helpText.setBounds (helpText.getX(), helpText.getY(), juce::roundToInt (textWidth), textHeight);
}

void PresetBar::TipsPanel::paint (juce::Graphics& g)
{
    const auto box = boxArea();

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x99));

    g.setColour (colours::box);
    g.fillRoundedRectangle (box, boxCorner);
    g.setColour (colours::outline);
    // Inset by half the line's thickness, so the outline stays inside the box.
    g.drawRoundedRectangle (box.getX() + 0.7f, box.getY() + 0.7f, std::max (0.0f, box.getWidth() - 1.4f),
                            std::max (0.0f, box.getHeight() - 1.4f), boxCorner, 1.4f);

    g.setColour (colours::accent);
    g.setFont (typefaceFont (typeface, 17.0f, 0.32f));
    g.drawText ("HELP", juce::Rectangle<float> (70.0f, 46.0f, std::max (0.0f, box.getWidth() - 60.0f), 28.0f),
                juce::Justification::centredLeft, true);

    const auto cross = closeCross();
    g.drawLine (cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.6f);
    g.drawLine (cross.getRight(), cross.getY(), cross.getX(), cross.getBottom(), 1.6f);

    if (showsFocusMark())
    {
        // The look-and-feel is asked first, since looking up a colour it lacks would not give the
        // accent.
        g.setColour (getLookAndFeel().isColourSpecified (focusMarkColourId) ? findColour (focusMarkColourId) : colours::accent);
        g.drawRoundedRectangle (box.reduced (4.0f), boxCorner - 2.0f, 2.0f);
    }
}

void PresetBar::TipsPanel::setShowsFocusMark (bool shouldShow)
{
    focusMarkShown = shouldShow;
    repaint();
}

// The focus mark depends on the focus, so each change of focus needs a repaint.
void PresetBar::TipsPanel::focusGained (FocusChangeType)
{
    repaint();
}

void PresetBar::TipsPanel::focusLost (FocusChangeType)
{
    repaint();
}

void PresetBar::TipsPanel::mouseUp (const juce::MouseEvent& e)
{
    const auto box = boxArea();
    const auto p = e.position;
    // The right and bottom edges count as outside the box.
    const auto insideBox = box.getX() <= p.x && p.x < box.getRight() && box.getY() <= p.y && p.y < box.getBottom();

    if (! insideBox || closeClickArea().contains (p))
        close();
}

bool PresetBar::TipsPanel::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt held does not close the panel.
    const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());

    if (plain && code == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }

    // The controls under the panel are out of reach while it is open.
    if (code == juce::KeyPress::tabKey)
        return true;

    // The viewport's answer is passed on, so a key it does not use stays available to the parent.
    return viewport.keyPressed (key);
}
} // namespace thornwade::presets
