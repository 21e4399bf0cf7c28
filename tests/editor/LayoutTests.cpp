/*
 * Checks the faceplate's layout at two levels: the layout document embedded as a resource, and the
 * parser and reading order on small documents written into the tests. The EmbeddedLayout tests
 * take their data along two paths. Geometry, thresholds and parameter names come from the parsed
 * FaceplateLayout, which embedded() builds once and shares, while printed texts are read from the
 * raw JSON, parsed afresh where needed. The LayoutParser tests feed literal JSON to
 * parseFaceplateLayout and pin its defaults for missing, mistyped and unreadable input. Nothing
 * here changes the shared layout, so the tests can run in any order.
 */
#include "EditorTestSupport.h"
#include "editor/EmbeddedResources.h"
#include "editor/FaceplateLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
const FaceplateLayout& embedded()
{
    // A function-local static: the resource is parsed on the first call, and later calls return a
    // reference to the same object, which stays valid for the rest of the run.
    static const auto layout = parseFaceplateLayout (thornwade::editor::resourceText ("layout_json"));
    return layout;
}

float labelAngleProportion (const FaceplateLayout::KnobSpec& knob, juce::Rectangle<float> label)
{
    const auto c = label.getCentre();
    // Taking x as the first argument and minus y as the second makes the angle zero straight up
    // and growing clockwise; y has to be negated because it grows downwards on the faceplate.
    const auto degrees = juce::radiansToDegrees (std::atan2 (c.x - knob.centre.x, -(c.y - knob.centre.y)));
    return (degrees + 135.0f) / 270.0f;
}

// Pins the document's geometry to literal numbers, so moving, adding or reordering a control in
// the layout document also means editing the table here.
TEST (EmbeddedLayout, HasTheFaceplatesSizeAndWidgetsInOrder)
{
    const auto& layout = embedded();
    EXPECT_EQ (layout.width, 1600.0f);
    EXPECT_EQ (layout.height, 720.0f);
    EXPECT_EQ (layout.assetScale, 2.0f);

    // One expected knob. Its alternates are listed from the first slot on, and slots past the end
    // of the list must be empty: { "filterType" } asks for one filled slot and three empty ones.
    // The number of labels is that of the base legend only.
    struct Knob
    {
        const char* param;
        const char* colour;
        float x, y, scale, hitRadius;
        bool reversed;
        size_t labels;
        std::vector<const char*> alternates; // "" marks an empty slot
    };

    // Rows stand in the document's order, because they are compared with the parsed knobs by
    // index. In each row hitRadius is 44 times scale: 0.86 x 44 = 37.84 and, for the larger
    // outputGain knob, 0.98 x 44 = 43.12.
    const Knob expected[] {
        { "modLowCut", "red", 221.66f, 298.4f, 0.86f, 37.84f, false, 6, {} },
        { "modHighCut", "red", 221.66f, 527.0f, 0.86f, 37.84f, false, 6, {} },
        { "modMode", "dark", 403.39f, 298.4f, 0.86f, 37.84f, false, 7, {} },
        { "modDrive", "dark", 395.39f, 527.0f, 0.86f, 37.84f, false, 5, { "modFeedback", "filterResonance" } },
        { "modLag", "red", 569.13f, 298.4f, 0.86f, 37.84f, false, 6, { "chorusVoices", "modManual", "tremoloCrossover", "filterFreq" } },
        { "modTone", "dark", 569.13f, 527.0f, 0.86f, 37.84f, false, 6, { "filterType" } },
        { "modShape", "dark", 742.86f, 299.4f, 0.86f, 37.84f, false, 3, { "tremoloShape", "rotaryRamp", "filterShape" } },
        { "modDepth", "dark", 742.86f, 527.0f, 0.86f, 37.84f, false, 5, { "tremoloBalance" } },
        { "modRate", "red", 1090.33f, 298.4f, 0.86f, 37.84f, true, 5, { "modNote", "filterSense" } },
        { "vibeBlend", "blue", 1090.33f, 527.0f, 0.86f, 37.84f, false, 5, {} },
        { "modWidth", "dark", 1387.0f, 296.4f, 0.86f, 37.84f, false, 5, {} },
        { "outputGain", "blue", 1387.0f, 531.0f, 0.98f, 43.12f, false, 13, {} },
    };

    // Has to stop the test on a mismatch: the loop runs over the parsed knobs and indexes this
    // table, so an extra knob would read past its end.
    ASSERT_EQ (layout.knobs.size(), std::size (expected));
    int alternates = 0;

    for (size_t i = 0; i < layout.knobs.size(); ++i)
    {
        const auto& knob = layout.knobs[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.param);

        EXPECT_EQ (knob.param, e.param);
        EXPECT_EQ (knob.colour, e.colour);
        // The float comparisons allow a few units of rounding, since decimals such as 221.66 have
        // no exact binary form.
        EXPECT_FLOAT_EQ (knob.centre.x, e.x);
        EXPECT_FLOAT_EQ (knob.centre.y, e.y);
        EXPECT_FLOAT_EQ (knob.scale, e.scale);
        EXPECT_FLOAT_EQ (knob.hitRadius, e.hitRadius);
        EXPECT_EQ (knob.reversed, e.reversed);
        EXPECT_EQ (knob.labels.size(), e.labels);

        // Slots are visited in rising order, so slot 0 has already been found filled when the
        // patches of a later one are compared with it.
        for (size_t slot = 0; slot < 4; ++slot)
        {
            const auto present = slot < e.alternates.size();
            // Stops the test in both directions, for a missing alternate and for a surplus one;
            // the lines below dereference the slot, which is undefined for an empty optional.
            ASSERT_EQ (knob.alternates[slot].has_value(), present) << "slot " << slot + 1;
            if (present)
            {
                ++alternates;
                EXPECT_EQ (knob.alternates[slot]->param, e.alternates[slot]);
                EXPECT_FALSE (knob.alternates[slot]->reversed);
                EXPECT_FALSE (knob.alternates[slot]->patches.empty());
                // Every alternate of a knob repaints the same areas.
                EXPECT_EQ (knob.alternates[slot]->patches, knob.alternates[0]->patches);
            }
        }
    }

    // Cross-checks the table itself: 2 for modDrive, 4 for modLag, 1 for modTone, 3 for modShape,
    // 1 for modDepth and 2 for modRate make 13. An alternate removed from both the document and
    // its row would still fail here.
    EXPECT_EQ (alternates, 13);

    // The sizes are asserted before the elements are indexed, here and for the switches below.
    ASSERT_EQ (layout.buttons.size(), 1u);
    EXPECT_EQ (layout.buttons[0].param, "modOn");
    EXPECT_EQ (layout.buttons[0].rect, juce::Rectangle<float> (624.28f, 635.0f, 40.0f, 40.0f));

    ASSERT_EQ (layout.switches.size(), 2u);
    EXPECT_EQ (layout.switches[0].param, "masterBypass");
    EXPECT_EQ (layout.switches[0].slot, juce::Rectangle<float> (1369.0f, 77.0f, 36.0f, 56.0f));
    EXPECT_EQ (layout.switches[1].param, "modSync");
    EXPECT_EQ (layout.switches[1].slot, juce::Rectangle<float> (898.59f, 273.4f, 36.0f, 56.0f));
}

// Mode thresholds lie halfway between whole mode numbers. Chorus is mode 2, so the chorusVoices
// alternate of modLag has 1.5, which Vibrato at 1 stays under and Chorus passes, with no float
// landing exactly on the limit.
TEST (EmbeddedLayout, AlternatesAreSwitchedByModeOrSyncFromTheirThresholds)
{
    // The slot counts from 0, as in the alternates array, while the trace message adds 1. On a
    // knob with several alternates the thresholds rise with the slot: modLag has 1.5, 2.5, 3.5 and
    // 5.5, so at mode 3 its first two have been passed.
    struct Case
    {
        const char* knob;
        size_t slot;
        const char* switchParam;
        float showFrom;
        size_t labels;
    };

    const Case cases[] {
        { "modDrive", 0, "modMode", 2.5f, 5 }, { "modDrive", 1, "modMode", 5.5f, 6 },
        { "modLag", 0, "modMode", 1.5f, 4 },   { "modLag", 1, "modMode", 2.5f, 6 },
        { "modLag", 2, "modMode", 3.5f, 6 },   { "modLag", 3, "modMode", 5.5f, 5 },
        { "modTone", 0, "modMode", 5.5f, 3 },  { "modShape", 0, "modMode", 3.5f, 3 },
        { "modShape", 1, "modMode", 4.5f, 5 }, { "modShape", 2, "modMode", 5.5f, 4 },
        { "modDepth", 0, "modMode", 3.5f, 5 }, { "modRate", 0, "modSync", 0.5f, 9 },
        { "modRate", 1, "modSync", 99.0f, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knob) + " alternate " + juce::String ((int) c.slot + 1));
        // Looks the knob up by parameter name, so this table doesn't depend on the order of knobs
        // in the document.
        const auto it = std::find_if (embedded().knobs.begin(), embedded().knobs.end(), [&] (auto& k) { return k.param == c.knob; });
        // The iterator is dereferenced next, so an unknown name must end the test here.
        ASSERT_NE (it, embedded().knobs.end());
        const auto& alternate = it->alternates[c.slot];
        ASSERT_TRUE (alternate.has_value());
        EXPECT_EQ (alternate->switchParam, c.switchParam);
        EXPECT_FLOAT_EQ (alternate->showFrom, c.showFrom);
        EXPECT_EQ (alternate->labels.size(), c.labels);
    }
}

// The printed marks sit at the angles of the values they name, so a click on one gives that value.
TEST (EmbeddedLayout, MarksSitAtTheAnglesOfTheirValues)
{
    // Here the slot counts from 1 for alternates, because 0 stands for the base legend. With n
    // evenly spread marks, mark i sits at i / (n - 1): CHORUS is label 2 of 7 on modMode, hence
    // 2/6, and the quarter note is label 5 of 9 on modRate's first alternate, hence 5/8.
    struct Case
    {
        const char* knob;
        int slot; // 0 = base legend
        size_t label;
        float proportion;
    };

    const Case cases[] {
        { "modLowCut", 0, 0, 0.0f },  { "modLowCut", 0, 5, 1.0f },   { "modLowCut", 0, 2, 0.4f },
        { "modMode", 0, 2, 2.0f / 6.0f }, { "modMode", 0, 6, 1.0f },  { "modRate", 0, 0, 0.0f },
        { "modRate", 0, 2, 0.5f },    { "modRate", 1, 5, 5.0f / 8.0f }, { "modLag", 1, 3, 1.0f },
        { "outputGain", 0, 6, 0.5f }, { "modDepth", 1, 2, 0.5f },    { "modShape", 3, 3, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knob) + " legend " + juce::String (c.slot) + " label " + juce::String ((int) c.label));
        const auto it = std::find_if (embedded().knobs.begin(), embedded().knobs.end(), [&] (auto& k) { return k.param == c.knob; });
        ASSERT_NE (it, embedded().knobs.end());
        // Undoes the table's numbering: legend 1 is alternates[0], legend 3 is alternates[2].
        const auto& labels = c.slot == 0 ? it->labels : it->alternates[(size_t) c.slot - 1]->labels;
        ASSERT_LT (c.label, labels.size());
        // The tolerance of 0.002 is about half a degree of the 270 degree sweep, enough for label
        // positions rounded to the document's decimals.
        EXPECT_NEAR (labelAngleProportion (*it, labels[c.label]), c.proportion, 0.002f);
    }
}

// What the faceplate prints around each knob, legend by legend ("" is a symbol or a plain mark).
TEST (EmbeddedLayout, PrintsTheScaleOfEveryLegendInOrder)
{
    // The typographic minus sign U+2212, spelled out as UTF-8 bytes. It is a different character
    // from the ASCII hyphen, so a mark printed as "-50" with a hyphen would not match.
    const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    // Works on the JSON itself because the labels in FaceplateLayout are rectangles without their
    // text.
    const auto document = juce::JSON::parse (thornwade::editor::resourceText ("layout_json"));

    // Joins a legend's marks with commas, keeping blank ones: three marks without text give ",,",
    // so the number of symbols is checked along with the words. A legend without a labels array
    // gives an empty string.
    auto texts = [] (const juce::var& legend) {
        juce::StringArray result;
        if (const auto* labels = legend["labels"].getArray())
            for (const auto& label : *labels)
                result.add (label["text"].toString());
        return result.joinIntoString (",");
    };

    // The first string is the base legend and the following ones are the alternates in slot order.
    // For modShape, ",,,AUTO" means three symbols and then a word.
    const std::map<juce::String, std::vector<juce::String>> expected {
        { "modLowCut", { "OFF,50,100,200,500,1k" } },
        { "modHighCut", { "1.5k,3k,5k,8k,12k,OFF" } },
        { "modMode", { "VIBE,VIBRATO,CHORUS,FLANGER,TREMOLO,ROTARY,FILTER" } },
        { "modDrive", { "0,25,50,75,100", minus + "100," + minus + "50,0,50,100", "0,2,4,6,8,10" } },
        { "modLag", { "0,2,4,6,8,10", "1,2,3,4", "0,2,4,6,8,10", "200,300,500,800,1.2k,2k", "60,150,400,1k,3k" } },
        { "modTone", { "0,2,4,6,8,10", "LOW,BAND,HIGH" } },
        { "modShape", { ",,", ",,", "QUICK,,,,HEAVY", ",,,AUTO" } },
        { "modDepth", { "0,25,50,75,100", "BASS,,0,,TREBLE" } },
        { "modRate", { "10,3,1,.3,.1", "1/16,1/8T,1/8,1/4T,1/8D,1/4,1/4D,1/2,1/1", "0,2,4,6,8,10" } },
        { "vibeBlend", { "0,25,50,75,100" } },
        { "modWidth", { "0,50,100,150,200" } },
        { "outputGain", { minus + "12," + minus + "10," + minus + "8," + minus + "6," + minus + "4," + minus + "2,0,+2,+4,+6,+8,+10,+12" } },
    };

    const auto* knobs = document["knobs"].getArray();
    // The pointer is null when "knobs" is missing or isn't an array, and the loop dereferences it.
    ASSERT_NE (knobs, nullptr);

    // Goes through the document's knobs and looks each one up, so their order is irrelevant and a
    // knob unknown to the table fails.
    for (const auto& knob : *knobs)
    {
        const auto param = knob["param"].toString();
        SCOPED_TRACE (param);
        // Comes before at(), which would throw for a missing key.
        ASSERT_EQ (expected.count (param), 1u);
        const auto& legends = expected.at (param);

        EXPECT_EQ (texts (knob), legends[0]);
        // The first alternate's key carries no number, so legend 1 is read from "alternate" and
        // legend 2 from "alternate2"; hence the slot - 1 in the lookup.
        const char* keys[] { "alternate", "alternate2", "alternate3", "alternate4" };
        for (size_t slot = 1; slot < legends.size(); ++slot)
            EXPECT_EQ (texts (knob[keys[slot - 1]]), legends[slot]) << keys[slot - 1];
    }
}

/** The name printed for each control, by the parameter it controls: the titles of every knob legend,
    the button's text and the switches' titles, as the layout document records them. */
std::map<juce::String, juce::String> printedNames (const juce::var& document)
{
    // Keyed by parameter, so a knob with two alternates contributes three entries. If two legends
    // named the same parameter, the later one would replace the earlier.
    std::map<juce::String, juce::String> names;

    if (const auto* knobs = document["knobs"].getArray())
    {
        for (const auto& knob : *knobs)
        {
            // The printed name has a different place for each kind of control: name.text for
            // knobs, text for buttons, title for switches.
            names[knob["param"].toString()] = knob["name"]["text"].toString();

            // The key is tested first because reading an absent alternate would give an empty
            // parameter name and add a nameless entry to the map.
            for (const auto* key : { "alternate", "alternate2", "alternate3", "alternate4" })
                if (knob.hasProperty (key))
                    names[knob[key]["param"].toString()] = knob[key]["name"]["text"].toString();
        }
    }

    if (const auto* buttons = document["buttons"].getArray())
        for (const auto& button : *buttons)
            names[button["param"].toString()] = button["text"].toString();

    if (const auto* switches = document["switches"].getArray())
        for (const auto& s : *switches)
            names[s["param"].toString()] = s["title"].toString();

    return names;
}

/** Every word the faceplate prints: section titles, control names and scale marks. */
juce::StringArray everythingPrinted (const juce::var& document)
{
    juce::StringArray printed;

    for (const auto& [param, name] : printedNames (document))
        printed.add (name);

    if (const auto* sections = document["sections"].getArray())
        for (const auto& section : *sections)
            printed.add (section["title"].toString());

    // Accepts a legend that isn't there: indexing an absent value yields another empty one,
    // getArray() returns null and nothing is added. That is why the alternates below need no
    // hasProperty test.
    auto addMarks = [&printed] (const juce::var& legend) {
        if (const auto* labels = legend["labels"].getArray())
            for (const auto& label : *labels)
                printed.add (label["text"].toString());
    };

    if (const auto* knobs = document["knobs"].getArray())
    {
        for (const auto& knob : *knobs)
        {
            addMarks (knob);
            for (const auto* key : { "alternate", "alternate2", "alternate3", "alternate4" })
                addMarks (knob[key]);
        }
    }

    return printed;
}

// The help panel explains the controls by the names printed on them: each name its "Modulation" and
// "Output" sections use is printed over the control it explains, on whichever legend shows it.
TEST (EmbeddedLayout, PrintsEachControlUnderTheNameTheHelpPanelUses)
{
    const auto names = printedNames (juce::JSON::parse (thornwade::editor::resourceText ("layout_json")));

    // Several parameters can share one name, as with SHAPE, which stands over a different
    // parameter depending on the mode.
    const std::pair<const char*, std::vector<const char*>> helpNames[] {
        { "MODE", { "modMode" } },
        { "RATE", { "modRate" } },
        { "SYNC", { "modSync" } },
        { "DEPTH", { "modDepth" } },
        { "LAG", { "modLag" } },
        { "VOICES", { "chorusVoices" } },
        { "MANUAL", { "modManual" } },
        { "FEEDBACK", { "modFeedback" } },
        { "SHAPE", { "modShape", "tremoloShape", "filterShape" } },
        { "MIX", { "vibeBlend" } },
        { "DRIVE", { "modDrive" } },
        { "LOW CUT", { "modLowCut" } },
        { "HIGH CUT", { "modHighCut" } },
        { "TONE", { "modTone" } },
        { "CROSSOVER", { "tremoloCrossover" } },
        { "BALANCE", { "tremoloBalance" } },
        { "RAMP", { "rotaryRamp" } },
        { "WIDTH", { "modWidth" } },
        { "FREQ", { "filterFreq" } },
        { "SENS", { "filterSense" } },
        { "RESONANCE", { "filterResonance" } },
        { "TYPE", { "filterType" } },
        { "LEVEL", { "outputGain" } },
        { "IN", { "modOn" } },
        { "POWER", { "masterBypass" } },
    };

    // Runs from the help names to the faceplate. A parameter that isn't listed, such as modNote,
    // is not compared here.
    for (const auto& [name, params] : helpNames)
    {
        for (const auto* param : params)
        {
            SCOPED_TRACE (param);
            // Separates a control with no entry from one with a wrong name, and keeps at() from
            // throwing.
            ASSERT_EQ (names.count (param), 1u) << "no printed name for the control";
            EXPECT_EQ (names.at (param), juce::String (name));
        }
    }
}

// The help panel's short names replace the longer ones anywhere on the faceplate, marks and section
// titles included.
TEST (EmbeddedLayout, PrintsTheHelpPanelsShortNamesInsteadOfTheLongOnes)
{
    const auto printed = everythingPrinted (juce::JSON::parse (thornwade::editor::resourceText ("layout_json")));

    // Each pair holds the short name that must appear and the long one that must not.
    const std::pair<const char*, const char*> replaced[] { { "LEVEL", "GAIN" }, { "FREQ", "FREQUENCY" }, { "SENS", "SENSE" } };

    for (const auto& [shortName, longName] : replaced)
    {
        // contains() compares whole entries, not parts of them. This matters because each of SENS
        // and FREQ is the beginning of its long form, so a substring search would be satisfied by
        // the long name alone.
        EXPECT_TRUE (printed.contains (shortName)) << shortName << " is not printed";
        EXPECT_FALSE (printed.contains (longName)) << longName << " is printed";
    }
}

/** The parameters of the controls of a layout in its reading order. */
std::vector<juce::String> readingOrderOf (const FaceplateLayout& layout)
{
    using Kind = FaceplateLayout::ControlEntry::Kind;
    std::vector<juce::String> params;

    // A reading-order entry holds a kind and an index into that kind's own list, so the kind must
    // be resolved before the index means anything. at() throws on an index outside the list.
    for (const auto& entry : readingOrder (layout))
        params.push_back (entry.kind == Kind::knob     ? layout.knobs.at (entry.index).param
                          : entry.kind == Kind::button ? layout.buttons.at (entry.index).param
                                                       : layout.switches.at (entry.index).param);

    return params;
}

TEST (EmbeddedLayout, ReadsLineByLineFromTheTopAndEachLineFromLeftToRight)
{
    // The order worked out here from the document's own positions, and the printed names in the
    // order the faceplate reads: POWER alone at the top, the two rows of knobs, IN alone below.
    std::vector<juce::String> expectedParams, expectedNames;
    // The helper's order serves as the reference for both checks below: first its names are held
    // to a hand-written list, then its parameters to what readingOrder() gives.
    for (const auto& control : editor_testing::faceplateReadingOrder())
    {
        expectedParams.push_back (control.param);
        expectedNames.push_back (control.printedName);
    }

    // Shows why rows can't be told by equal y. The SYNC switch spans 273.4 to 329.4, inside the
    // upper knobs' 260.56 to 336.24, so it is read between SHAPE and RATE. LEVEL begins at 487.88,
    // slightly above its neighbours' 489.16, yet comes last in its row because it is furthest
    // right.
    EXPECT_EQ (expectedNames, (std::vector<juce::String> { "POWER", "LOW CUT", "MODE", "LAG", "SHAPE", "SYNC", "RATE", "WIDTH",
                                                           "HIGH CUT", "DRIVE", "TONE", "DEPTH", "MIX", "LEVEL", "IN" }));
    EXPECT_EQ (readingOrderOf (embedded()), expectedParams);
}

// A line takes in a control whose top lies above the line's bottom, and its bottom moves down with
// the controls it gathers. With a cap from 90 to 110, one centred at 119.5 begins at 109.5 and
// joins; one centred at 120 begins at 110 and starts a new line. In the tall switch case, "low"
// begins at 140, past the knob's 110 but within the switch's 145, so the three form one line.
TEST (LayoutParser, ControlsThatOverlapFromTopToBottomAreReadAsOneLine)
{
    struct Case
    {
        const char* what;
        const char* document;
        std::vector<juce::String> order;
    };

    // Knob caps are 2 x hitRadius squares around their centres: here 20 units from y - 10 to y + 10.
    const Case cases[] {
        { "one line, left to right whatever the document's order",
          R"({ "knobs": [ { "param": "c", "centre": { "x": 300, "y": 100 }, "hitRadius": 10 },
                          { "param": "a", "centre": { "x": 100, "y": 104 }, "hitRadius": 10 },
                          { "param": "b", "centre": { "x": 200, "y": 96 }, "hitRadius": 10 } ] })",
          { "a", "b", "c" } },
        { "a control beginning just above the line's bottom joins it",
          R"({ "knobs": [ { "param": "right", "centre": { "x": 300, "y": 100 }, "hitRadius": 10 },
                          { "param": "lowLeft", "centre": { "x": 100, "y": 119.5 }, "hitRadius": 10 } ] })",
          { "lowLeft", "right" } },
        { "a control beginning at the line's bottom starts the next line",
          R"({ "knobs": [ { "param": "right", "centre": { "x": 300, "y": 100 }, "hitRadius": 10 },
                          { "param": "lowLeft", "centre": { "x": 100, "y": 120 }, "hitRadius": 10 } ] })",
          { "right", "lowLeft" } },
        { "a tall switch carries the line down to a knob that overlaps only the switch",
          R"({ "knobs": [ { "param": "top", "centre": { "x": 100, "y": 100 }, "hitRadius": 10 },
                          { "param": "low", "centre": { "x": 50, "y": 150 }, "hitRadius": 10 },
                          { "param": "below", "centre": { "x": 10, "y": 300 }, "hitRadius": 10 } ],
              "switches": [ { "param": "tall", "slot": { "x": 200, "y": 95, "w": 20, "h": 50 } } ] })",
          { "low", "top", "tall", "below" } },
        { "buttons and switches by their drawn areas",
          R"({ "buttons": [ { "param": "button", "rect": { "x": 100, "y": 50, "w": 40, "h": 40 } } ],
              "switches": [ { "param": "above", "slot": { "x": 300, "y": 0, "w": 30, "h": 50 } },
                            { "param": "beside", "slot": { "x": 10, "y": 60, "w": 50, "h": 30 } } ] })",
          { "above", "beside", "button" } },
    };

    // The documents name only the lists they need; the absent ones parse as empty and add nothing
    // to the order.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (readingOrderOf (parseFaceplateLayout (c.document)), c.order);
    }
}

// The slot follows from the key, not from how many alternates came before it: with "alternate2"
// left out, "alternate3" still lands in the third slot and the second stays empty.
TEST (LayoutParser, ReadsAKnobWithoutAlternatesAndFillsGivenSlotsOnly)
{
    const auto layout = parseFaceplateLayout (R"({
        "width": 800, "height": 400, "assetScale": 1,
        "knobs": [
            { "param": "modTone", "colour": "knurl-steel", "centre": { "x": 10, "y": 20 }, "scale": 1.5,
              "hitRadius": 30, "reversed": 1,
              "labels": [ { "text": "A", "rect": { "x": 1, "y": 2, "w": 3, "h": 4 } }, { "text": "no rect" } ] },
            { "param": "modLag",
              "alternate": { "param": "modManual", "switch": "modMode", "showFrom": 0,
                             "labels": [ { "rect": { "x": 5, "y": 6, "w": 7, "h": 8 } } ],
                             "patches": [ { "x": 1, "y": 1, "w": 2, "h": 2 }, { "x": 3, "y": 3, "w": 4, "h": 4 } ] },
              "alternate3": { "param": "filterFreq", "reversed": true },
              "alternate4": {} }
        ],
        "buttons": [ { "param": "modOn", "rect": { "x": 1, "y": 2, "w": 3, "h": 4 } } ],
        "switches": [ { "param": "modSync", "slot": { "x": 5, "y": 6, "w": 7, "h": 8 } }, { "param": "masterBypass" } ]
    })");

    EXPECT_EQ (layout.width, 800.0f);
    EXPECT_EQ (layout.assetScale, 1.0f);
    ASSERT_EQ (layout.knobs.size(), 2u);

    const auto& plain = layout.knobs[0];
    EXPECT_EQ (plain.colour, "knurl-steel");
    EXPECT_EQ (plain.centre, juce::Point<float> (10.0f, 20.0f));
    // The document gives the number 1 here instead of true, and it reads as set.
    EXPECT_TRUE (plain.reversed);
    ASSERT_EQ (plain.labels.size(), 2u);
    EXPECT_EQ (plain.labels[0], juce::Rectangle<float> (1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ (plain.labels[1], juce::Rectangle<float>()); // a label without a rectangle still counts
    for (const auto& slot : plain.alternates)
        EXPECT_FALSE (slot.has_value());

    const auto& alternates = layout.knobs[1].alternates;
    ASSERT_TRUE (alternates[0].has_value());
    EXPECT_EQ (alternates[0]->param, "modManual");
    EXPECT_EQ (alternates[0]->switchParam, "modMode");
    // A threshold of 0 written in the document is kept; the 0.5 expected further down applies only
    // where showFrom is absent.
    EXPECT_EQ (alternates[0]->showFrom, 0.0f);
    EXPECT_EQ (alternates[0]->labels, (std::vector<juce::Rectangle<float>> { { 5.0f, 6.0f, 7.0f, 8.0f } }));
    EXPECT_EQ (alternates[0]->patches.size(), 2u);

    EXPECT_FALSE (alternates[1].has_value());
    ASSERT_TRUE (alternates[2].has_value());
    EXPECT_EQ (alternates[2]->showFrom, 0.5f);
    EXPECT_TRUE (alternates[2]->reversed);

    // An empty object still counts as an alternate: the key's presence fills the slot, and its
    // fields take their defaults.
    ASSERT_TRUE (alternates[3].has_value());
    EXPECT_EQ (alternates[3]->param, "");
    EXPECT_EQ (alternates[3]->switchParam, "");
    EXPECT_TRUE (alternates[3]->labels.empty());
    EXPECT_TRUE (alternates[3]->patches.empty());
    EXPECT_FALSE (alternates[3]->reversed);
    EXPECT_EQ (alternates[3]->showFrom, 0.5f);

    // Missing keys read as zero and empty.
    const auto& sparse = layout.knobs[1];
    EXPECT_EQ (sparse.colour, "");
    EXPECT_EQ (sparse.centre, juce::Point<float>());
    EXPECT_EQ (sparse.scale, 0.0f);
    EXPECT_EQ (sparse.hitRadius, 0.0f);
    EXPECT_FALSE (sparse.reversed);

    ASSERT_EQ (layout.buttons.size(), 1u);
    EXPECT_EQ (layout.buttons[0].rect, juce::Rectangle<float> (1.0f, 2.0f, 3.0f, 4.0f));
    ASSERT_EQ (layout.switches.size(), 2u);
    // The masterBypass switch has no slot in the document. It stays in the list with an empty
    // rectangle, so the indices of its neighbours don't shift.
    EXPECT_EQ (layout.switches[1].slot, juce::Rectangle<float>());
}

// Bad input raises no error: a value of the wrong type reads like a missing one, so callers get a
// layout with zeros and empty lists.
TEST (LayoutParser, BadInputGivesZerosAndEmptyListsInsteadOfFailing)
{
    // In turn: empty text, broken JSON, valid JSON whose root is an array, and an object whose
    // members have the wrong types. The height given as [720] must read as 0, not be unwrapped to
    // 720.
    const char* documents[] {
        "",
        "not json at all {",
        "[1, 2, 3]",
        R"({ "width": "wide", "height": [720], "assetScale": {}, "knobs": 5, "buttons": "none", "switches": null })",
    };

    for (const auto* text : documents)
    {
        SCOPED_TRACE (text);
        const auto layout = parseFaceplateLayout (text);
        EXPECT_EQ (layout.width, 0.0f);
        EXPECT_EQ (layout.height, 0.0f);
        EXPECT_EQ (layout.assetScale, 0.0f);
        EXPECT_TRUE (layout.knobs.empty());
        EXPECT_TRUE (layout.buttons.empty());
        EXPECT_TRUE (layout.switches.empty());
    }

    // Here the lists are sound but their elements are not. Numbers aren't turned into text, so a
    // param of 12 reads as empty and not as "12".
    const auto mistyped = parseFaceplateLayout (R"({ "knobs": [ 7, { "param": 12, "centre": "middle", "labels": "many",
        "alternate": 3, "scale": "big" }, { "labels": [ { "rect": { "x": 1, "y": 1, "w": -5, "h": 2 } } ] } ] })");
    // Elements that aren't objects, such as the 7, still produce a default knob, so positions in
    // the parsed list match those in the document.
    ASSERT_EQ (mistyped.knobs.size(), 3u);
    EXPECT_EQ (mistyped.knobs[0].param, "");
    EXPECT_EQ (mistyped.knobs[1].param, "");
    EXPECT_EQ (mistyped.knobs[1].centre, juce::Point<float>());
    EXPECT_TRUE (mistyped.knobs[1].labels.empty());
    EXPECT_EQ (mistyped.knobs[1].scale, 0.0f);
    // The alternate is the number 3, yet the slot is filled, because the key is there; its
    // threshold falls back to 0.5.
    ASSERT_TRUE (mistyped.knobs[1].alternates[0].has_value());
    EXPECT_EQ (mistyped.knobs[1].alternates[0]->showFrom, 0.5f);
    // A negative size would describe no area at all; it reads as zero.
    ASSERT_EQ (mistyped.knobs[2].labels.size(), 1u);
    // Only the negative width is raised to zero; the position and the height of 2 are kept.
    EXPECT_EQ (mistyped.knobs[2].labels[0], juce::Rectangle<float> (1.0f, 1.0f, 0.0f, 2.0f));
}
} // namespace
