/*
 * Holds the wording of the help as it should reach the user and checks it at two points: the rows
 * and sections the editor hands to its preset bar, and the items the opened help panel lays out
 * from them. The two constant tables are the reference for both tests, so a change to the wording
 * in the editor has to be repeated here word for word. The first test compares strings directly;
 * the second flattens the tables into one list of headers and rows and reads the text back from
 * the laid-out glyphs, telling gesture from meaning by colour.
 */
#include "EditorTestSupport.h"

#include <vector>

namespace
{
using editor_testing::EditorFixture;
using HelpRow = std::pair<const char*, const char*>;

// A heading with its rows in display order. Both tests compare rows by index, so the order in the
// tables is checked as well as the words.
struct Section
{
    const char* title;
    std::vector<HelpRow> rows;
};

/** The shortcuts under SHORTCUTS, in order. */
const std::vector<HelpRow> shortcuts {
    { "Drag up or right", "Turns a knob" },
    { "Shift-drag", "Fine adjustment" },
    { "Double-click a knob", "Back to its default" },
    { "Click a printed value", "Jumps the knob straight to it" },
    { "Rest the pointer on a knob", "Shows its value" },
    { "Click the preset name", "Lists every preset; the arrows step through them" },
    { "Click IN or POWER", "Switches both together" },
};

/** The explanations of the controls, section by section. */
const std::vector<Section> sections {
    { "Modulation",
      { { "MODE", "Vibe (a photocell phaser with its throb), Vibrato, Chorus, Flanger, Tremolo, Rotary (a spinning two-rotor speaker "
                  "cabinet) or Filter (a swept resonant filter, or auto-wah). Some knobs change job with the mode, and each mode keeps "
                  "its own settings, so switching back finds yours." },
        { "RATE", "How fast it moves; with SYNC on, a note value locked to the session tempo." },
        { "DEPTH", "How far it moves: the pitch bend, the width of the sweep, the depth of the pulse." },
        { "LAG", "Vibrato: how far behind the delay sits, from tight and glassy to a slow, lazy lean. Vibe: how lazily the lamp and "
                 "cells follow." },
        { "VOICES", "Chorus: one to four voices, each moving on its own, for a thicker, ensemble sound." },
        { "MANUAL", "Flanger: where the sweep is centred." },
        { "FEEDBACK", "Flanger: how hard the sweep rings; below 0 for a hollow sound." },
        { "SHAPE", "Triangle, sine or a smooth random wander. Tremolo: sine, triangle or square." },
        { "MIX", "Dry against effect. Halfway is the classic chorus sound, fully clockwise pure vibrato. Tremolo: how deep the pulse is." },
        { "DRIVE", "Warmth and grit before the modulation." },
        { "LOW CUT, HIGH CUT and TONE", "Shape the effect alone; the dry sound stays as it is." },
        { "CROSSOVER and BALANCE", "Tremolo: where the bass and treble bands split, and which one leads (on the LAG and DEPTH knobs). "
                                   "Rotary: the split between the drum and the horn, and which is louder." },
        { "Rotary", "RATE is the horn's speed (about 0.8 Hz slow, 6.7 Hz fast); turn it and the rotors spin up or wind down. RAMP: how "
                    "heavy they feel. WIDTH spreads the two mics." },
        { "Filter", "FREQ (on LAG): where the filter rests, like a wah's heel-down position. DEPTH: how far up it sweeps. SENS (on RATE, "
                    "with SHAPE at AUTO): how hard you must play to open it. RESONANCE (on DRIVE) and TYPE (low, band or high pass, on "
                    "TONE). SHAPE: the LFO's shape, or AUTO to follow your playing (auto-wah)." },
        { "WIDTH", "Stereo spread of the effect: 0 mono, 100 natural, up to 200 wider still. The dry sound stays as it is." } } },
    { "Output",
      { { "LEVEL", "Final output level." },
        { "IN and POWER", "Switch the effect in or out (they move together)." } } },
};

// drawnText selects runs by exact colour, so these two must equal the colours the panel draws
// with. With any other shade the rows would read back as empty text.
const juce::Colour gestureColour { 0xffeba73a };
const juce::Colour meaningColour { 0xffecd6aa };

/** The characters a laid-out row draws in one colour. The layout draws no glyph for blanks
    between words, so they are left out on both sides of the comparison. */
juce::String drawnText (const juce::TextLayout& layout, juce::Colour colour)
{
    juce::String text;

    // Wrapping can split one text over several lines and runs; appending in layout order joins the
    // pieces again. The glyph code is taken as the character itself, so this needs a typeface
    // whose glyph numbers are character codes.
    for (const auto& line : layout)
        for (const auto* run : line.runs)
            if (run->colour == colour)
                for (const auto& glyph : run->glyphs)
                    if (! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) glyph.glyphCode))
                        text << juce::String::charToString ((juce::juce_wchar) glyph.glyphCode);

    return text;
}

// Only the space character is dropped: "Turns a knob" becomes "Turnsaknob", the form drawnText
// gives for the same words.
juce::String withoutBlanks (const char* text)
{
    return juce::String (text).removeCharacters (" ");
}

struct HelpContent : EditorFixture
{
};

TEST_F (HelpContent, TheEditorHandsTheBarEveryShortcutAndSectionWordForWord)
{
    const auto& bar = open().getPresetBar();

    // The sizes must match before the loop, which indexes the bar's rows with the table's count. A
    // mismatch ends the test here.
    ASSERT_EQ (bar.helpRows.size(), shortcuts.size());
    for (size_t i = 0; i < shortcuts.size(); ++i)
    {
        EXPECT_EQ (bar.helpRows[i].first, juce::String (shortcuts[i].first)) << "shortcut " << i + 1;
        EXPECT_EQ (bar.helpRows[i].second, juce::String (shortcuts[i].second)) << "shortcut " << i + 1;
    }

    ASSERT_EQ (bar.helpSections.size(), sections.size());
    for (size_t s = 0; s < sections.size(); ++s)
    {
        SCOPED_TRACE (sections[s].title);
        EXPECT_EQ (bar.helpSections[s].title, juce::String (sections[s].title));
        // The same guard for the rows of one section. It leaves the whole test, so the sections
        // after a mismatch are not compared.
        ASSERT_EQ (bar.helpSections[s].rows.size(), sections[s].rows.size());

        for (size_t i = 0; i < sections[s].rows.size(); ++i)
        {
            EXPECT_EQ (bar.helpSections[s].rows[i].first, juce::String (sections[s].rows[i].first)) << "row " << i + 1;
            EXPECT_EQ (bar.helpSections[s].rows[i].second, juce::String (sections[s].rows[i].second)) << "row " << i + 1;
        }
    }
}

TEST_F (HelpContent, TheOpenedPanelShowsTheShortcutsAndSectionsInOrder)
{
    auto& bar = open().getPresetBar();
    bar.openHelpPanel();
    auto* panel = bar.getHelpPanel();
    ASSERT_NE (panel, nullptr);

    // What the panel should show, item by item: a header's title, or a row's gesture and meaning.
    struct Shown
    {
        // Null marks a row; otherwise this is the title and the row stays empty.
        const char* header;
        HelpRow row;
    };

    // The flat list has 27 entries: the SHORTCUTS header at 0, its seven rows at 1 to 7,
    // Modulation at 8 with fifteen rows, then Output at 24 with two.
    std::vector<Shown> wanted { { "SHORTCUTS", {} } };
    for (const auto& row : shortcuts)
        wanted.push_back ({ nullptr, row });
    for (const auto& section : sections)
    {
        wanted.push_back ({ section.title, {} });
        for (const auto& row : section.rows)
            wanted.push_back ({ nullptr, row });
    }

    const auto& items = panel->getHelpText().getItems();
    ASSERT_EQ (items.size(), wanted.size());

    for (size_t i = 0; i < wanted.size(); ++i)
    {
        SCOPED_TRACE ("item " + std::to_string (i));
        // The kind is checked first, because a header is compared by its title and a row by its
        // laid-out text.
        EXPECT_EQ (items[i].isHeader, wanted[i].header != nullptr);

        if (wanted[i].header != nullptr)
        {
            EXPECT_EQ (items[i].header, juce::String (wanted[i].header));
        }
        else
        {
            // Each half is read back by its own colour, so a gesture and a meaning drawn in each
            // other's colours would fail even with the right words.
            EXPECT_EQ (drawnText (items[i].text, gestureColour), withoutBlanks (wanted[i].row.first));
            EXPECT_EQ (drawnText (items[i].text, meaningColour), withoutBlanks (wanted[i].row.second));
        }
    }
}
} // namespace
