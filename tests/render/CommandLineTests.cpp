/*
 * Checks the renderer's command line at two levels. The first tests hand argument lists to the
 * parser in process and read back the error, the warnings and the settings. The later ones start
 * the built programs through runProgram and judge them by exit status, printed text and the files
 * left behind. Expected messages, ranges, choice indexes and preset numbers are written out by
 * hand here, so a change to the parameter or preset lists has to be repeated in these tables.
 * Tests that need real audio write it into a temporary folder first and damage, link or compare it
 * afterwards.
 */
#include "CommandLine.h"
#include "ToolArguments.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace thornwade::render;

// Parses against a fixed working folder instead of the one the test runs in. Relative names
// resolve against it, so in.wav must come back as /work/sessions/in.wav wherever the tests are
// started.
ParsedCommandLine parse (const juce::StringArray& arguments)
{
    return parseCommandLine (arguments, juce::File ("/work/sessions"));
}

// One row of the table below: an argument list that has to be refused and a part of the message
// that must come with the refusal.
struct BadCommandLine
{
    // Becomes the name of the test, with spaces turned into underscores: "block zero" runs as
    // block_zero. GoogleTest accepts only letters, digits and underscores there and wants the
    // names unique, so a new row needs a label of its own without punctuation.
    const char* what;
    juce::StringArray arguments;
    // A fragment, compared with regard to case. Several rows stop in the middle of a message, such
    // as "(nearest: --block", so that the rest of it may change freely.
    const char* message;
};

// Empty because the row itself is the whole set-up: GoogleTest makes a separate test of each row
// and hands it over through GetParam.
class RejectedCommandLine : public ::testing::TestWithParam<BadCommandLine>
{
};

TEST_P (RejectedCommandLine, NamesTheProblemOnOneLine)
{
    const auto& bad = GetParam();
    const auto parsed = parse (bad.arguments);

    // An accepted command line fails here as well, because its error is empty and cannot contain
    // the message.
    EXPECT_TRUE (parsed.error.contains (bad.message)) << parsed.error;
    // The program tests expect a failure to print a single line, so the message itself must not
    // bring in a line break.
    EXPECT_FALSE (parsed.error.containsAnyOf ("\r\n")) << parsed.error;
}

// Rows that test a value also name both files, so that the complaint about missing files cannot
// stand in for the expected one. Values sit close to the limits: 0 and 65537 surround the block
// sizes 1 to 65536, 15 follows the last preset 14, and 10.001 lies just past a range that ends at
// 10. For chorusVoices the numbers are labels, not indexes, so 0 is refused although an index 0
// exists.
INSTANTIATE_TEST_SUITE_P (
    RenderCommandLine, RejectedCommandLine,
    ::testing::Values (
        BadCommandLine { "no files", { "--block", "64" }, "give an input and an output file" },
        BadCommandLine { "one file", { "in.wav" }, "give an input and an output file" },
        BadCommandLine { "three files", { "in.wav", "out.wav", "more.wav" }, "unexpected argument \"more.wav\"" },
        BadCommandLine { "unknown option", { "--blocks", "64", "in.wav", "out.wav" }, "unknown option --blocks (nearest: --block" },
        BadCommandLine { "missing value", { "in.wav", "out.wav", "--set" }, "--set needs a value" },
        BadCommandLine { "block zero", { "--block", "0", "in.wav", "out.wav" }, "from 1 to 65536, not \"0\"" },
        BadCommandLine { "block too large", { "--block", "65537", "in.wav", "out.wav" }, "from 1 to 65536, not \"65537\"" },
        BadCommandLine { "block fraction", { "--block", "12.5", "in.wav", "out.wav" }, "from 1 to 65536" },
        BadCommandLine { "block not a number", { "--block", "big", "in.wav", "out.wav" }, "from 1 to 65536" },
        BadCommandLine { "unknown identifier", { "--set", "chorusRat=1", "in.wav", "out.wav" },
                         "unknown parameter \"chorusRat\" (nearest: chorusRate" },
        BadCommandLine { "identifier in another case", { "--set", "MODDEPTH=20", "in.wav", "out.wav" },
                         "unknown parameter \"MODDEPTH\" (nearest: modDepth" },
        BadCommandLine { "setting without value", { "--set", "chorusRate", "in.wav", "out.wav" }, "--set takes ID=VALUE" },
        BadCommandLine { "value not a number", { "--set", "chorusRate=fast", "in.wav", "out.wav" },
                         "the value of chorusRate is not a number: \"fast\"" },
        BadCommandLine { "value with trailing text", { "--set", "outputGain=3dB", "in.wav", "out.wav" }, "not a number" },
        BadCommandLine { "hexadecimal value", { "--set", "modDepth=0x10", "in.wav", "out.wav" }, "not a number" },
        BadCommandLine { "rate above its range", { "--set", "chorusRate=50", "in.wav", "out.wav" },
                         "chorusRate = 50 is outside its range 0.1..10 Hz" },
        BadCommandLine { "rate below its range", { "--set", "modRate=0.05", "in.wav", "out.wav" }, "outside its range 0.1..10 Hz" },
        BadCommandLine { "gain outside its range", { "--set", "outputGain=-13", "in.wav", "out.wav" }, "outside its range -12..12 dB" },
        BadCommandLine { "choice index outside", { "--set", "modMode=7", "in.wav", "out.wav" }, "outside its range 0..6 (choice index)" },
        BadCommandLine { "switch outside", { "--set", "modOn=2", "in.wav", "out.wav" }, "outside its range 0..1 (0 off, 1 on)" },
        BadCommandLine { "unknown choice label", { "--set", "modMode=Tremelo", "in.wav", "out.wav" },
                         "the value of modMode is neither a choice index nor one of its labels Vibe, Vibrato, Chorus, Flanger, "
                         "Tremolo, Rotary, Filter: \"Tremelo\" (nearest: Tremolo)" },
        BadCommandLine { "label of another choice", { "--set", "modNote=Chorus", "in.wav", "out.wav" }, "neither a choice index nor" },
        BadCommandLine { "label for a number", { "--set", "chorusRate=Chorus", "in.wav", "out.wav" },
                         "the value of chorusRate is not a number" },
        BadCommandLine { "just past the printed end", { "--set", "modRate=10.001", "in.wav", "out.wav" }, "outside its range 0.1..10 Hz" },
        BadCommandLine { "unknown preset name", { "--preset", "Lush Chorsu", "in.wav", "out.wav" },
                         "unknown preset \"Lush Chorsu\" (nearest: \"Lush Chorus\"" },
        BadCommandLine { "preset index past the end", { "--preset", "15", "in.wav", "out.wav" }, "numbered 0..14" },
        BadCommandLine { "negative preset index", { "--preset", "-1", "in.wav", "out.wav" }, "numbered 0..14" },
        BadCommandLine { "tempo zero", { "--tempo", "0", "in.wav", "out.wav" }, "--tempo takes a number of beats per minute above 0" },
        BadCommandLine { "position not a number", { "--ppq", "start", "in.wav", "out.wav" }, "--ppq takes a position" },
        BadCommandLine { "negative tail", { "--tail", "-1", "in.wav", "out.wav" }, "--tail takes a number of seconds" },
        BadCommandLine { "files with a listing", { "--list-presets", "in.wav" }, "unexpected argument \"in.wav\"" },
        BadCommandLine { "a number that is no voice count", { "--set", "chorusVoices=0", "in.wav", "out.wav" },
                         "the value of chorusVoices is not one of its choices 1, 2, 3, 4: \"0\"" },
        BadCommandLine { "five voices", { "--set", "chorusVoices=5", "in.wav", "out.wav" }, "not one of its choices 1, 2, 3, 4" },
        BadCommandLine { "a switch word it does not know", { "--set", "modSync=yes", "in.wav", "out.wav" },
                         "the value of modSync is neither 0 or 1 nor on, off, true or false: \"yes\"" }),
    [] (const auto& testCase) { return juce::String (testCase.param.what).replaceCharacter (' ', '_').toStdString(); });

TEST (RenderCommandLine, ReadsEveryOptionAndKeepsTheSettingsInOrder)
{
    // The values are awkward on purpose. The -2 after --ppq begins with a dash and must still be
    // read as a value, " modWidth = 120 " has spaces around both the identifier and the number,
    // and chorusVoices is set twice.
    const auto parsed = parse ({ "--preset", "lush chorus", "--preset-file", "my.thornwade-preset", "--set", "chorusVoices=3",
                                 "--set", " modWidth = 120 ", "--set", "chorusVoices=1", "--block", "64", "--tempo", "93.5",
                                 "--playing", "--ppq", "-2", "--tail", "1.5", "in.wav", "out/render.wav" });
    // Stops the test on an error, since the settings read below mean something only after a
    // successful parse.
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;

    const auto& commandLine = parsed.commandLine;
    const auto& settings = commandLine.settings;
    EXPECT_EQ (commandLine.action, Action::render);
    // The preset was asked for as "lush chorus", so names are matched without regard to case; 4 is
    // its place in the list counted from 0.
    EXPECT_EQ (settings.factoryPreset, 4);
    EXPECT_EQ (settings.presetFile, juce::File ("/work/sessions/my.thornwade-preset"));
    // The repeated chorusVoices is kept as an entry of its own rather than merged, which gives
    // three entries for two parameters. The count has to hold before the entries are indexed.
    ASSERT_EQ (settings.parameters.size(), 3u);
    EXPECT_EQ (settings.parameters[0].identifier, "chorusVoices");
    EXPECT_EQ (settings.parameters[1].identifier, "modWidth");
    EXPECT_FLOAT_EQ (settings.parameters[1].value, 120.0f);
    // A choice is stored as its index, not its label. The labels 1, 2, 3, 4 have the indexes 0 to
    // 3, so "3" gives 2 here and the later "1" gives 0.
    EXPECT_FLOAT_EQ (settings.parameters[0].value, 2.0f) << "three voices";
    EXPECT_FLOAT_EQ (settings.parameters[2].value, 0.0f) << "one voice";
    EXPECT_EQ (settings.blockSize, 64);
    EXPECT_DOUBLE_EQ (settings.tempo, 93.5);
    EXPECT_TRUE (settings.playing);
    // A position may be negative, unlike the tail, for which the table above has -1 refused.
    EXPECT_DOUBLE_EQ (settings.startPpq, -2.0);
    EXPECT_DOUBLE_EQ (settings.tailSeconds, 1.5);
    EXPECT_EQ (commandLine.input, juce::File ("/work/sessions/in.wav"));
    EXPECT_EQ (commandLine.output, juce::File ("/work/sessions/out/render.wav"));
}

TEST (RenderCommandLine, DefaultsAndTheEdgesOfTheBlockSize)
{
    const auto plain = parse ({ "in.wav", "out.wav" });
    ASSERT_TRUE (plain.error.isEmpty());
    // Stands for no preset at all. It cannot be 0, because 0 is the index of a real preset,
    // "Default".
    EXPECT_EQ (plain.commandLine.settings.factoryPreset, -1);
    EXPECT_EQ (plain.commandLine.settings.blockSize, 512);
    EXPECT_DOUBLE_EQ (plain.commandLine.settings.tempo, 120.0);
    EXPECT_FALSE (plain.commandLine.settings.playing);
    EXPECT_DOUBLE_EQ (plain.commandLine.settings.startPpq, 0.0);
    EXPECT_DOUBLE_EQ (plain.commandLine.settings.tailSeconds, 0.0);

    // The two ends that are still allowed; the table of refusals holds their neighbours 0 and
    // 65537.
    EXPECT_EQ (parse ({ "--block", "1", "in.wav", "out.wav" }).commandLine.settings.blockSize, 1);
    EXPECT_EQ (parse ({ "--block", "65536", "in.wav", "out.wav" }).commandLine.settings.blockSize, 65536);
    EXPECT_EQ (parse ({ "--preset", "14", "in.wav", "out.wav" }).commandLine.settings.factoryPreset, 14);
    // The last index of modMode and the lowest output gain are inside their ranges, one step away
    // from the refused 7 and -13.
    EXPECT_EQ (parse ({ "--set", "modMode=6", "--set", "outputGain=-12", "in.wav", "out.wav" }).error, "");
    // A lone "--" ends the options, so the next argument is a file name even though it begins with
    // dashes.
    EXPECT_EQ (parse ({ "--", "--odd-name.wav", "out.wav" }).commandLine.input, juce::File ("/work/sessions/--odd-name.wav"));
}

// The two ends of a range as text, because the test has to type them as a user would copy them
// from the listing.
struct RangeEnds
{
    const char* identifier;
    const char* start;
    const char* end;
};

// A printed end must be usable as typed. The delicate one is 0.1: as a float it is about
// 0.1000000015, slightly above 0.1 as a double, so a comparison that mixed the two types would
// refuse the very minimum it prints.
TEST (RenderCommandLine, AcceptsEveryFloatParameterAtBothPrintedEndsOfItsRange)
{
    // The ranges of the parameter list, as the listing and the error messages print them.
    const std::vector<RangeEnds> ranges {
        { "tremoloShape", "0", "100" },        { "tremoloBalance", "-100", "100" },  { "tremoloCrossover", "200", "2000" },
        { "modRate", "0.1", "10" },            { "vibratoRate", "0.1", "10" },       { "chorusRate", "0.1", "10" },
        { "flangerRate", "0.1", "10" },        { "modTremoloRate", "0.1", "10" },    { "rotaryRate", "0.1", "10" },
        { "filterRate", "0.1", "10" },         { "modDepth", "0", "100" },           { "vibratoDepth", "0", "100" },
        { "chorusDepth", "0", "100" },         { "flangerDepth", "0", "100" },       { "modLag", "0", "100" },
        { "vibratoLag", "0", "100" },          { "modManual", "0", "100" },          { "modFeedback", "-100", "100" },
        { "modShape", "0", "100" },            { "vibratoShape", "0", "100" },       { "chorusShape", "0", "100" },
        { "flangerShape", "0", "100" },        { "rotaryCrossover", "200", "2000" }, { "rotaryBalance", "-100", "100" },
        { "rotaryRamp", "0", "10" },           { "filterFreq", "60", "3000" },       { "filterDepth", "0", "100" },
        { "filterResonance", "0", "10" },      { "filterSense", "0", "10" },         { "modWidth", "0", "200" },
        { "modDrive", "0", "100" },            { "vibeBlend", "0", "100" },          { "vibratoBlend", "0", "100" },
        { "chorusMix", "0", "100" },           { "flangerMix", "0", "100" },         { "rotaryMix", "0", "100" },
        { "filterMix", "0", "100" },           { "modLowCut", "20", "1000" },        { "modHighCut", "1500", "20000" },
        { "modTone", "0", "10" },              { "tremoloMix", "0", "100" },         { "outputGain", "-12", "12" },
    };

    // The loop sees only what the table holds. Its 42 entries and the eight choices and switches
    // of the next test make up the 50 parameters counted in the listing test, so a new float
    // parameter has to be entered here by hand.
    for (const auto& range : ranges)
    {
        for (const auto* end : { range.start, range.end })
        {
            const auto setting = juce::String (range.identifier) + "=" + end;
            const auto parsed = parse ({ "--set", setting, "in.wav", "out.wav" });
            // Names the setting on failure and stops, since a refused setting leaves no value to
            // look at below.
            ASSERT_EQ (parsed.error, "") << setting;
            ASSERT_EQ (parsed.commandLine.settings.parameters.size(), 1u);
            // The expected number is read from the same text, so the stored value must be in real
            // units: "modHighCut=20000" gives 20000, not a position from 0 to 1.
            EXPECT_FLOAT_EQ (parsed.commandLine.settings.parameters[0].value, juce::String (end).getFloatValue()) << setting;
        }
    }
}

// A setting as typed, with the identifier and the index it must be turned into.
struct ChoiceByLabel
{
    const char* setting;
    const char* identifier;
    // A float because settings carry choices and numbers in the same value field.
    float index;
};

TEST (RenderCommandLine, TakesChoicesByLabelInAnyCaseAndByIndex)
{
    const std::vector<ChoiceByLabel> choices {
        { "modMode=Tremolo", "modMode", 4.0f },        { "modMode=tremolo", "modMode", 4.0f },
        { "modMode=FILTER", "modMode", 6.0f },         { "modMode=Vibe", "modMode", 0.0f },
        { "modNote=1/4D", "modNote", 6.0f },           { "modNote=1/4d", "modNote", 6.0f },
        { "modNote=1/16", "modNote", 0.0f },           { "modNote=1/1", "modNote", 8.0f },
        { "modNote=1/8T", "modNote", 1.0f },           { "filterType=band pass", "filterType", 1.0f },
        { "filterShape=Auto", "filterShape", 3.0f },   { "filterShape=random", "filterShape", 2.0f },
        { "modMode=4", "modMode", 4.0f },
        // Where the labels are numbers a number is the label: two voices, four voices.
        { "chorusVoices=2", "chorusVoices", 1.0f },    { "chorusVoices=4", "chorusVoices", 3.0f },
        { "chorusVoices=1", "chorusVoices", 0.0f },
        // A switch by the words said of it.
        { "modSync=on", "modSync", 1.0f },             { "modSync=OFF", "modSync", 0.0f },
        { "modOn=true", "modOn", 1.0f },               { "masterBypass=False", "masterBypass", 0.0f },
        { "modSync=1", "modSync", 1.0f },
    };

    for (const auto& choice : choices)
    {
        const auto parsed = parse ({ "--set", choice.setting, "in.wav", "out.wav" });
        ASSERT_EQ (parsed.error, "") << choice.setting;
        ASSERT_EQ (parsed.commandLine.settings.parameters.size(), 1u);
        EXPECT_EQ (parsed.commandLine.settings.parameters[0].identifier, choice.identifier);
        // Compared exactly: the indexes are small whole numbers, which a float holds without
        // rounding.
        EXPECT_EQ (parsed.commandLine.settings.parameters[0].value, choice.index) << choice.setting;
    }
}

// A position without --playing is accepted with a warning rather than refused, so the error stays
// empty while one warning is returned.
TEST (RenderCommandLine, PositionWithoutPlayingIsExplained)
{
    const auto stopped = parse ({ "--ppq", "3", "in.wav", "out.wav" });
    EXPECT_EQ (stopped.error, "");
    ASSERT_EQ (stopped.warnings.size(), 1);
    EXPECT_TRUE (stopped.warnings[0].startsWith ("--ppq needs --playing")) << stopped.warnings[0];

    EXPECT_TRUE (parse ({ "--ppq", "3", "--playing", "in.wav", "out.wav" }).warnings.isEmpty());
    // The same options the other way round. Whether to warn can be settled only after the whole
    // line is read, because --playing may follow --ppq.
    EXPECT_TRUE (parse ({ "--playing", "--ppq", "3", "in.wav", "out.wav" }).warnings.isEmpty());
    EXPECT_TRUE (parse ({ "in.wav", "out.wav" }).warnings.isEmpty());
}

TEST (RenderCommandLine, StereoIsAskedFor)
{
    EXPECT_FALSE (parse ({ "in.wav", "out.wav" }).commandLine.settings.stereo);
    EXPECT_TRUE (parse ({ "--stereo", "in.wav", "out.wav" }).commandLine.settings.stereo);
}

// Asks the warning function directly, without a command line, for each pairing of a parameter's
// owner with a current mode.
TEST (ModeUse, EveryModeWarnsOfTheOtherModesParametersOnly)
{
    // What each mode listens to, from the mode table and the parameter-to-sound mapping: these
    // parameters belong to one mode each; the common ones act in every mode; the Vibe shape is
    // stored but heard in none.
    const std::vector<juce::StringArray> ownParameters {
        { "modRate", "modDepth", "modLag", "vibeBlend" },
        { "vibratoRate", "vibratoDepth", "vibratoLag", "vibratoShape", "vibratoBlend" },
        { "chorusRate", "chorusDepth", "chorusVoices", "chorusShape", "chorusMix" },
        { "flangerRate", "flangerDepth", "modManual", "modFeedback", "flangerShape", "flangerMix" },
        { "modTremoloRate", "tremoloBalance", "tremoloCrossover", "tremoloShape", "tremoloMix" },
        { "rotaryRate", "rotaryBalance", "rotaryCrossover", "rotaryRamp", "rotaryMix" },
        { "filterRate", "filterDepth", "filterFreq", "filterShape", "filterResonance", "filterType", "filterSense", "filterMix" },
    };
    // Together with the 38 parameters above and modShape these eleven make 50, the number in the
    // listing. A new parameter belongs in one of the two lists, or it goes unchecked here.
    const juce::StringArray common { "modOn", "modMode", "modNote", "modSync", "modWidth", "modDrive",
                                     "modLowCut", "modHighCut", "modTone", "outputGain", "masterBypass" };
    // In the order of the modMode indexes, as is the list of own parameters: position 2 is Chorus
    // in both. The loops use one number for the mode and for its owner, so the two lists must keep
    // the same order.
    const juce::StringArray modeNames { "Vibe", "Vibrato", "Chorus", "Flanger", "Tremolo", "Rotary", "Filter" };

    for (int mode = 0; mode < 7; ++mode)
    {
        // Runs through 49 pairs of owner and mode. In the seven where both are equal the parameter
        // is heard and must give no warning; in the others it must give one.
        for (int owner = 0; owner < 7; ++owner)
        {
            for (const auto& identifier : ownParameters[(size_t) owner])
            {
                const auto warning = thornwade::tools::unusedParameterWarning (identifier, mode);
                if (owner == mode)
                {
                    // An empty text means that there is nothing to warn of.
                    EXPECT_EQ (warning, "") << identifier << " in " << modeNames[mode];
                }
                else
                {
                    // For owner 2 and mode 3 the text has to begin "chorusRate has no effect in
                    // the mode Flanger" and, by the next check, contain "used by Chorus".
                    EXPECT_TRUE (warning.startsWith (identifier + " has no effect in the mode " + modeNames[mode])) << warning;
                    EXPECT_TRUE (warning.contains ("used by " + modeNames[owner])) << warning;
                }
            }
        }

        for (const auto& identifier : common)
            EXPECT_EQ (thornwade::tools::unusedParameterWarning (identifier, mode), "") << identifier << " in " << modeNames[mode];

        // Kept out of both lists, because its text differs: it names no mode that would use it.
        EXPECT_TRUE (thornwade::tools::unusedParameterWarning ("modShape", mode).startsWith ("modShape has no effect in any mode"));
    }
}

// These actions need no input or output file, so the demand for two files must not apply to them.
TEST (RenderCommandLine, ActionsWithoutFiles)
{
    EXPECT_EQ (parse ({ "--help" }).commandLine.action, Action::help);
    EXPECT_EQ (parse ({ "--list-parameters" }).commandLine.action, Action::listParameters);
    EXPECT_EQ (parse ({ "--list-presets" }).commandLine.action, Action::listPresets);

    const auto demo = parse ({ "--demo", "demo-output" });
    EXPECT_EQ (demo.commandLine.action, Action::demo);
    // The demo folder is resolved against the working folder in the same way as the file names.
    EXPECT_EQ (demo.commandLine.demoFolder, juce::File ("/work/sessions/demo-output"));
}

TEST (RenderCommandLine, ListingsNameEveryParameterAndPreset)
{
    // The closing line break is trimmed so that it cannot count as one more, empty line.
    const auto parameters = juce::StringArray::fromLines (parameterListing().trimEnd());
    ASSERT_EQ (parameters.size(), 51); // a heading and 50 parameters
    EXPECT_TRUE (parameters[1].startsWith ("tremoloShape")) << parameters[1];
    const auto chorusRate = parameters[8];
    // The 1 is looked for with a space on either side, so that the digits inside "0.1..10" cannot
    // satisfy the check.
    EXPECT_TRUE (chorusRate.startsWith ("chorusRate") && chorusRate.contains ("0.1..10") && chorusRate.contains (" 1 ")
                 && chorusRate.endsWith ("Hz"))
        << chorusRate;
    EXPECT_TRUE (parameters[5].contains ("choice: 0 Vibe, 1 Vibrato, 2 Chorus")) << parameters[5];

    const auto presets = juce::StringArray::fromLines (presetListing().trimEnd());
    // Unlike the parameters, the presets are listed without a heading, so the line number is the
    // preset's own index.
    ASSERT_EQ (presets.size(), 15);
    EXPECT_EQ (presets[0].trim(), "0  Default");
    EXPECT_EQ (presets[14].trim(), "14  Driven Vibe");
}

/** The program as a user runs it: the exit status and what it prints. */
struct ProgramRun
{
    // Stays -1 when the program could not be started. That also counts as "not 0", so the tests of
    // failures check the printed text too, which is empty in that case.
    int exitCode = -1;
    juce::String output;
};

// Passes the arguments as a list and not as one line for a shell, so "Lush Chorus" arrives as a
// single argument without quoting. JUCE captures both standard output and standard error by
// default, so messages and listings land in the same text. The default program comes from a
// definition set by the build.
ProgramRun runProgram (const juce::StringArray& arguments, const char* program = THORNWADE_RENDER_PROGRAM)
{
    juce::StringArray command { program };
    command.addArray (arguments);

    juce::ChildProcess process;
    ProgramRun run;
    if (! process.start (command))
        return run;

    // Has to come before the wait. It empties the pipe until the program closes it; a program that
    // filled a pipe nobody reads would block and not come to its end.
    run.output = process.readAllProcessOutput();
    // Waits up to 20 seconds for the end, since the exit status asked for next exists only once
    // the program has finished.
    process.waitForProcessToFinish (20000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

TEST (RenderProgram, BadInputGivesOneLineAndAFailureStatus)
{
    rendertest::TemporaryFolder folder;
    const auto notAudio = folder / "notes.wav";
    notAudio.replaceWithText ("these are not samples");
    const auto cutShort = folder / "cut.wav";
    rendertest::writeAudioFile (cutShort, rendertest::testSignal (2, 3000, 48000.0), 48000.0, 16);
    // Shortened after it was written complete, so the header announces more samples than the file
    // still holds.
    rendertest::cutShort (cutShort, 1000);

    // The first three are wrong in their arguments. The others have good arguments and an input
    // that cannot be used: text under a .wav name, a missing file, a shortened file and a folder.
    const std::vector<juce::StringArray> failures {
        { "--set", "chorusRate=50", "in.wav", "out.wav" },
        { "--set", "modMode=Tremelo", "in.wav", "out.wav" },
        { "--block", "0", "in.wav", "out.wav" },
        { notAudio.getFullPathName(), (folder / "out.wav").getFullPathName() },
        { (folder / "missing.wav").getFullPathName(), (folder / "out.wav").getFullPathName() },
        { cutShort.getFullPathName(), (folder / "out.wav").getFullPathName() },
        { folder.folder.getFullPathName(), (folder / "out.wav").getFullPathName() },
    };

    for (const auto& arguments : failures)
    {
        const auto run = runProgram (arguments);
        EXPECT_NE (run.exitCode, 0) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.startsWith ("thornwade-render: ")) << run.output;
        // After the final line break is trimmed, one that is left would mean a second line; -1
        // says that none was found.
        EXPECT_EQ (run.output.trimEnd().indexOfAnyOf ("\r\n"), -1) << run.output;
    }

    // One look after the loop is enough: the four runs with an unusable input share this output
    // name, and a file left by one of them would still be there.
    EXPECT_FALSE ((folder / "out.wav").exists());
}

// The output is a WAV file whatever it is called: a name with another ending, or none, is refused
// before anything is written.
TEST (RenderProgram, RefusesAnOutputNameThatIsNoWavName)
{
    rendertest::TemporaryFolder folder;
    // A sound input, so that the output name is the only thing left to refuse.
    const auto take = folder / "take.wav";
    rendertest::writeAudioFile (take, rendertest::testSignal (2, 2000, 48000.0), 48000.0, 16);

    // Covers another ending, no ending, and ".wav" in the middle of the name, where it does not
    // count.
    for (const auto* name : { "take.mp3", "take", "take.wav.flac" })
    {
        const auto run = runProgram ({ take.getFullPathName(), (folder / name).getFullPathName() });
        EXPECT_NE (run.exitCode, 0) << name;
        EXPECT_TRUE (run.output.contains ("the output is written as a WAV file: give it a name that ends in .wav")) << run.output;
        EXPECT_FALSE ((folder / name).exists()) << name;
    }

    // The ending is accepted in capitals. The run also shows that this input renders, so the
    // refusals above were due to the names.
    EXPECT_EQ (runProgram ({ take.getFullPathName(), (folder / "TAKE-OUT.WAV").getFullPathName() }).exitCode, 0);
}

// A folder given where a file belongs is named as a folder, not as a missing file.
TEST (RenderProgram, NamesAFolderGivenAsTheInput)
{
    rendertest::TemporaryFolder folder;
    const auto run = runProgram ({ folder.folder.getFullPathName(), (folder / "out.wav").getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("it is a folder, not a file")) << run.output;
    EXPECT_FALSE ((folder / "out.wav").exists());
}

TEST (RenderProgram, RefusesAFileCutShortAndReadsDoubles)
{
    rendertest::TemporaryFolder folder;
    rendertest::writeAudioFile (folder / "cut.wav", rendertest::testSignal (1, 3000, 48000.0), 48000.0, 24);
    rendertest::cutShort (folder / "cut.wav", 30);

    const auto cut = runProgram ({ (folder / "cut.wav").getFullPathName(), (folder / "out.wav").getFullPathName() });
    EXPECT_NE (cut.exitCode, 0);
    // The message must give the file and the count from its header, 3000, instead of the program
    // quietly rendering the shorter remainder.
    EXPECT_TRUE (cut.output.contains ("cut.wav: the file ends before the 3000 samples its header announces")) << cut.output;
    EXPECT_FALSE ((folder / "out.wav").exists());

    // The same samples as doubles and as floats render alike.
    const auto doubles = rendertest::writeDoubleWav (folder / "doubles.wav", 1500, 48000.0);
    // Writes the samples that writeDoubleWav returned, so that both files hold the same signal and
    // differ only in their sample format.
    rendertest::writeAudioFile (folder / "floats.wav", doubles, 48000.0, 32);
    EXPECT_EQ (runProgram ({ (folder / "doubles.wav").getFullPathName(), (folder / "from-doubles.wav").getFullPathName() }).exitCode, 0);
    EXPECT_EQ (runProgram ({ (folder / "floats.wav").getFullPathName(), (folder / "from-floats.wav").getFullPathName() }).exitCode, 0);
    const auto fromDoubles = rendertest::readAudioFile (folder / "from-doubles.wav").audio;
    EXPECT_EQ (fromDoubles.getNumSamples(), 1500);
    EXPECT_TRUE (rendertest::sameSamples (rendertest::readAudioFile (folder / "from-floats.wav").audio, fromDoubles));
    // Two silent renders would also be equal, so the result has to contain real signal.
    EXPECT_GT (fromDoubles.getMagnitude (0, 1500), 0.1f);

    // Done only now because the complete file was needed for the comparison above.
    rendertest::cutShort (folder / "doubles.wav", 8);
    const auto cutDoubles = runProgram ({ (folder / "doubles.wav").getFullPathName(), (folder / "out.wav").getFullPathName() });
    EXPECT_NE (cutDoubles.exitCode, 0);
    EXPECT_TRUE (cutDoubles.output.contains ("the file ends before the 1500 samples")) << cutDoubles.output;
}

TEST (RenderProgram, NeverWritesOverAnInputUnderAnyName)
{
    rendertest::TemporaryFolder folder;
    const auto take = folder / "take.wav";
    rendertest::writeAudioFile (take, rendertest::testSignal (2, 2000, 48000.0), 48000.0, 24);
    // Its name does not end in .wav, yet the last run expects the refusal to overwrite and not the
    // one about the ending, so the check for an input has to speak first.
    const auto preset = folder / "Mine.thornwade-preset";
    preset.replaceWithText ("<ThornwadePreset product=\"Thornwade Modulation\" name=\"Mine\"><Parameters stateVersion=\"13\">"
                            "<PARAM id=\"modMode\" value=\"2\"/></Parameters></ThornwadePreset>");
    (folder / "sub").createDirectory();
    // A hard link is a second name for the same file, and nothing in its path leads back to
    // take.wav; only the identity of the file itself gives it away. The links are asserted because
    // without them these runs would merely write to a new name.
    ASSERT_EQ (::link (take.getFullPathName().toRawUTF8(), (folder / "hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (take.createSymbolicLink (folder / "symbolic.wav", true));
    // The link leads to sub, so linked-folder/../take.wav is the input whether the path is
    // shortened as text or followed through the link.
    ASSERT_TRUE ((folder / "sub").createSymbolicLink (folder / "linked-folder", true));

    // The bytes are kept from before the first run, to be compared after each one.
    juce::MemoryBlock takeBefore, presetBefore;
    take.loadFileAsData (takeBefore);
    preset.loadFileAsData (presetBefore);

    // The started program inherits this folder, so a path written relative to it leads the program
    // to the same file.
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    // Eight ways to name an input as the output. The parts with "/../" are appended as plain text,
    // so the program receives them unresolved and has to work out itself where they lead.
    const std::vector<std::pair<const char*, juce::StringArray>> runs {
        { "the same spelling", { take.getFullPathName(), take.getFullPathName() } },
        { "a relative path", { take.getFullPathName(), take.getRelativePathFrom (workingDirectory) } },
        { "a path through another folder", { take.getFullPathName(), (folder / "sub").getFullPathName() + "/../take.wav" } },
        { "a hard link", { take.getFullPathName(), (folder / "hard.wav").getFullPathName() } },
        { "a symbolic link", { take.getFullPathName(), (folder / "symbolic.wav").getFullPathName() } },
        { "the input through a symbolic link", { (folder / "symbolic.wav").getFullPathName(), take.getFullPathName() } },
        { "a linked folder", { take.getFullPathName(), (folder / "linked-folder").getFullPathName() + "/../take.wav" } },
        { "the preset file", { "--preset-file", preset.getFullPathName(), take.getFullPathName(), preset.getFullPathName() } },
    };

    for (const auto& [what, arguments] : runs)
    {
        const auto run = runProgram (arguments);
        EXPECT_NE (run.exitCode, 0) << what;
        EXPECT_TRUE (run.output.startsWith ("thornwade-render: will not write over ")) << what << ": " << run.output;
        // The preset file is covered by the same wording: whatever the run reads counts as its
        // input.
        EXPECT_TRUE (run.output.contains ("it is the input file")) << what << ": " << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfAnyOf ("\r\n"), -1) << run.output;

        // The exit status alone would not show a file that was emptied or altered before the
        // refusal, so the contents are compared as well.
        juce::MemoryBlock takeAfter, presetAfter;
        take.loadFileAsData (takeAfter);
        preset.loadFileAsData (presetAfter);
        EXPECT_EQ (takeAfter, takeBefore) << what;
        EXPECT_EQ (presetAfter, presetBefore) << what;
    }

    // The same input with an unused output name goes through, which ties the refusals to the
    // output names.
    EXPECT_EQ (runProgram ({ take.getFullPathName(), (folder / "render.wav").getFullPathName() }).exitCode, 0);
}

TEST (RenderProgram, AcceptsThePrintedMinimumAndLabels)
{
    rendertest::TemporaryFolder folder;
    rendertest::writeAudioFile (folder / "in.wav", rendertest::testSignal (1, 1000, 48000.0), 48000.0, 16);

    const auto run = runProgram ({ "--set", "modMode=Flanger", "--set", "flangerRate=0.1", "--set", "modNote=1/4D",
                                   (folder / "in.wav").getFullPathName(), (folder / "out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    // Success prints nothing, and no warning is due: flangerRate belongs to the chosen mode, and
    // modMode and modNote act in every mode.
    EXPECT_EQ (run.output, "");
    // No tail was asked for, so the output is exactly as long as the input.
    EXPECT_EQ (rendertest::readAudioFile (folder / "out.wav").audio.getNumSamples(), 1000);
}

TEST (RenderProgram, RendersAMonoInputAsStereoOnRequest)
{
    rendertest::TemporaryFolder folder;
    rendertest::writeAudioFile (folder / "mono.wav", rendertest::testSignal (1, 4000, 48000.0), 48000.0, 16);

    const auto run = runProgram ({ "--stereo", "--preset", "Lush Chorus", (folder / "mono.wav").getFullPathName(),
                                   (folder / "stereo.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = rendertest::readAudioFile (folder / "stereo.wav").audio;
    // Must hold before the loop below, which reads channel 1.
    ASSERT_EQ (rendered.getNumChannels(), 2);
    EXPECT_EQ (rendered.getNumSamples(), 4000);
    auto differing = 0;
    for (int i = 0; i < rendered.getNumSamples(); ++i)
        differing += rendered.getSample (0, i) != rendered.getSample (1, i) ? 1 : 0;
    // A mono signal merely copied to both sides would give 0 differing samples; more than 1000 of
    // the 4000 must differ.
    EXPECT_GT (differing, 1000) << "the chorus spreads the two sides apart";

    // Without --stereo the same input stays mono, so the second channel above comes from the
    // option.
    EXPECT_EQ (runProgram ({ (folder / "mono.wav").getFullPathName(), (folder / "plain.wav").getFullPathName() }).exitCode, 0);
    EXPECT_EQ (rendertest::readAudioFile (folder / "plain.wav").audio.getNumChannels(), 1);
}

TEST (RenderProgram, WarnsOfSettingsThatMakeNoDifferenceAndStillRenders)
{
    rendertest::TemporaryFolder folder;
    rendertest::writeAudioFile (folder / "in.wav", rendertest::testSignal (2, 1000, 48000.0), 48000.0, 16);
    const auto in = (folder / "in.wav").getFullPathName();
    const auto out = (folder / "out.wav").getFullPathName();

    // "Jet Flanger" leaves the plug-in in Flanger mode: the chorus rate is not heard there.
    const auto flanger = runProgram ({ "--preset", "Jet Flanger", "--set", "chorusRate=2", "--set", "flangerMix=80", in, out });
    EXPECT_EQ (flanger.exitCode, 0);
    // The whole output is compared, so there may be just this one warning: flangerMix, which is
    // used in this mode, must not add a line.
    EXPECT_EQ (flanger.output.trimEnd(),
               "thornwade-render: warning: chorusRate has no effect in the mode Flanger (it is used by Chorus)");

    // The mode the settings end in counts, not the preset's.
    const auto chorus = runProgram ({ "--preset", "Jet Flanger", "--set", "chorusRate=2", "--set", "modMode=Chorus", in, out });
    EXPECT_EQ (chorus.exitCode, 0);
    // chorusRate stands before modMode here. A check made while each setting is read would still
    // see Flanger and warn, so the warnings must wait until the last setting is known.
    EXPECT_EQ (chorus.output, "");

    // Brings about two warnings of different kinds in one run, one for a parameter and one for an
    // option, and expects both to be printed while the render still succeeds.
    const auto shape = runProgram ({ "--set", "modMode=Vibe", "--set", "modShape=20", "--ppq", "2", in, out });
    EXPECT_EQ (shape.exitCode, 0);
    EXPECT_TRUE (shape.output.contains ("thornwade-render: warning: modShape has no effect in any mode")) << shape.output;
    EXPECT_TRUE (shape.output.contains ("thornwade-render: warning: --ppq needs --playing")) << shape.output;
}

TEST (SnapshotProgram, ReadsValuesAsTheRendererDoesAndNamesItself)
{
    rendertest::TemporaryFolder folder;
    const auto picture = (folder / "window.png").getFullPathName();
    // Settings that both programs must refuse: a number outside its range, a misspelt label, a
    // misspelt identifier and a word for a number.
    const std::vector<juce::StringArray> settings {
        { "--set", "chorusRate=50" },
        { "--set", "modMode=Tremelo" },
        { "--set", "modRat=1" },
        { "--set", "outputGain=loud" },
    };

    for (const auto& setting : settings)
    {
        // A copy, because the same setting is extended a second time below with the renderer's own
        // arguments.
        auto snapshotArguments = setting;
        snapshotArguments.addArray ({ "--output", picture });
        const auto snapshot = runProgram (snapshotArguments, THORNWADE_SNAPSHOT_PROGRAM);
        auto renderArguments = setting;
        renderArguments.addArray ({ "in.wav", "out.wav" });
        const auto render = runProgram (renderArguments);

        EXPECT_EQ (snapshot.exitCode, 2) << setting[1];
        // Stops here if the prefix is missing, since the next comparison cuts the text at the
        // first ": " and relies on finding the program's name before it.
        ASSERT_TRUE (render.output.startsWith ("thornwade-render: ")) << render.output;
        // Only the program's name may differ. The cut is made at the first ": ", so a later colon,
        // as in "is not a number: ", stays part of the compared text.
        EXPECT_EQ (snapshot.output, "thornwade_snapshot: " + render.output.fromFirstOccurrenceOf (": ", false, false));
    }

    // Mistakes in the snapshot program's own options, such as a missing value or an unknown mode.
    // The last list is empty: a run without arguments is refused too.
    for (const auto& arguments : std::vector<juce::StringArray> { { "--mode" }, { "--size", "110", "--output", picture },
                                                                 { "--mode", "Phaser", "--output", picture }, { "--wide" }, {} })
    {
        const auto run = runProgram (arguments, THORNWADE_SNAPSHOT_PROGRAM);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.startsWith ("thornwade_snapshot: ")) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfAnyOf ("\r\n"), -1) << run.output;
    }

    // Looks once for both loops, since none of the refused runs may leave a picture behind.
    EXPECT_FALSE (juce::File (picture).exists());

    const auto state = folder / "state.txt";
    state.replaceWithText ("modMode=Chorus, chorusRate=2");
    // The state file is an input like the renderer's audio, so naming it as the output must be
    // refused and its text left as it was.
    const auto overState = runProgram ({ "--state", state.getFullPathName(), "--output", state.getFullPathName() },
                                       THORNWADE_SNAPSHOT_PROGRAM);
    EXPECT_EQ (overState.exitCode, 2);
    EXPECT_TRUE (overState.output.startsWith ("thornwade_snapshot: will not write over ")) << overState.output;
    EXPECT_EQ (state.loadFileAsString(), "modMode=Chorus, chorusRate=2");

    // The counterpart to the refusals: a label in lower case, a note label and the printed minimum
    // 0.1 are taken here just as by the renderer. This run comes after the check that no picture
    // exists, because it creates one.
    const auto labelled = runProgram ({ "--set", "modMode=tremolo", "--set", "modNote=1/4D", "--set", "flangerRate=0.1",
                                        "--output", picture },
                                      THORNWADE_SNAPSHOT_PROGRAM);
    EXPECT_EQ (labelled.exitCode, 0) << labelled.output;
    EXPECT_TRUE (juce::File (picture).existsAsFile());
}

// Help and listings that were asked for end with status 0 and need no files, unlike the refusals
// tested above.
TEST (RenderProgram, HelpAndListingsSucceed)
{
    const auto help = runProgram ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.startsWith ("usage: thornwade-render [options] INPUT.wav OUTPUT.wav")) << help.output;
    // The column spacing is part of the expected text, so realigning the help means changing this
    // line too.
    EXPECT_TRUE (help.output.contains ("--preset NAME|INDEX   apply a factory preset first, as the host's program change does"));

    const auto presets = runProgram ({ "--list-presets" });
    EXPECT_EQ (presets.exitCode, 0);
    // Pins the number beside the name, since --preset takes either of them.
    EXPECT_TRUE (presets.output.contains ("10  Jet Flanger"));
}
} // namespace
