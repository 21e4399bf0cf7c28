#include "CommandLine.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace thornwade::render;

ParsedCommandLine parse (const juce::StringArray& arguments)
{
    return parseCommandLine (arguments, juce::File ("/work/sessions"));
}

struct BadCommandLine
{
    const char* what;
    juce::StringArray arguments;
    const char* message;
};

class RejectedCommandLine : public ::testing::TestWithParam<BadCommandLine>
{
};

TEST_P (RejectedCommandLine, NamesTheProblemOnOneLine)
{
    const auto& bad = GetParam();
    const auto parsed = parse (bad.arguments);

    EXPECT_TRUE (parsed.error.contains (bad.message)) << parsed.error;
    EXPECT_FALSE (parsed.error.containsAnyOf ("\r\n")) << parsed.error;
}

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
        BadCommandLine { "unknown preset name", { "--preset", "Lush Chorsu", "in.wav", "out.wav" },
                         "unknown preset \"Lush Chorsu\" (nearest: \"Lush Chorus\"" },
        BadCommandLine { "preset index past the end", { "--preset", "15", "in.wav", "out.wav" }, "numbered 0..14" },
        BadCommandLine { "negative preset index", { "--preset", "-1", "in.wav", "out.wav" }, "numbered 0..14" },
        BadCommandLine { "tempo zero", { "--tempo", "0", "in.wav", "out.wav" }, "--tempo takes a number of beats per minute above 0" },
        BadCommandLine { "position not a number", { "--ppq", "start", "in.wav", "out.wav" }, "--ppq takes a position" },
        BadCommandLine { "negative tail", { "--tail", "-1", "in.wav", "out.wav" }, "--tail takes a number of seconds" },
        BadCommandLine { "files with a listing", { "--list-presets", "in.wav" }, "unexpected argument \"in.wav\"" }),
    [] (const auto& testCase) { return juce::String (testCase.param.what).replaceCharacter (' ', '_').toStdString(); });

TEST (RenderCommandLine, ReadsEveryOptionAndKeepsTheSettingsInOrder)
{
    const auto parsed = parse ({ "--preset", "lush chorus", "--preset-file", "my.thornwade-preset", "--set", "chorusVoices=3",
                                 "--set", " modWidth = 120 ", "--set", "chorusVoices=1", "--block", "64", "--tempo", "93.5",
                                 "--playing", "--ppq", "-2", "--tail", "1.5", "in.wav", "out/render.wav" });
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;

    const auto& commandLine = parsed.commandLine;
    const auto& settings = commandLine.settings;
    EXPECT_EQ (commandLine.action, Action::render);
    EXPECT_EQ (settings.factoryPreset, 4);
    EXPECT_EQ (settings.presetFile, juce::File ("/work/sessions/my.thornwade-preset"));
    ASSERT_EQ (settings.parameters.size(), 3u);
    EXPECT_EQ (settings.parameters[0].identifier, "chorusVoices");
    EXPECT_EQ (settings.parameters[1].identifier, "modWidth");
    EXPECT_FLOAT_EQ (settings.parameters[1].value, 120.0f);
    EXPECT_FLOAT_EQ (settings.parameters[2].value, 1.0f);
    EXPECT_EQ (settings.blockSize, 64);
    EXPECT_DOUBLE_EQ (settings.tempo, 93.5);
    EXPECT_TRUE (settings.playing);
    EXPECT_DOUBLE_EQ (settings.startPpq, -2.0);
    EXPECT_DOUBLE_EQ (settings.tailSeconds, 1.5);
    EXPECT_EQ (commandLine.input, juce::File ("/work/sessions/in.wav"));
    EXPECT_EQ (commandLine.output, juce::File ("/work/sessions/out/render.wav"));
}

TEST (RenderCommandLine, DefaultsAndTheEdgesOfTheBlockSize)
{
    const auto plain = parse ({ "in.wav", "out.wav" });
    ASSERT_TRUE (plain.error.isEmpty());
    EXPECT_EQ (plain.commandLine.settings.factoryPreset, -1);
    EXPECT_EQ (plain.commandLine.settings.blockSize, 512);
    EXPECT_DOUBLE_EQ (plain.commandLine.settings.tempo, 120.0);
    EXPECT_FALSE (plain.commandLine.settings.playing);
    EXPECT_DOUBLE_EQ (plain.commandLine.settings.startPpq, 0.0);
    EXPECT_DOUBLE_EQ (plain.commandLine.settings.tailSeconds, 0.0);

    EXPECT_EQ (parse ({ "--block", "1", "in.wav", "out.wav" }).commandLine.settings.blockSize, 1);
    EXPECT_EQ (parse ({ "--block", "65536", "in.wav", "out.wav" }).commandLine.settings.blockSize, 65536);
    EXPECT_EQ (parse ({ "--preset", "14", "in.wav", "out.wav" }).commandLine.settings.factoryPreset, 14);
    EXPECT_EQ (parse ({ "--set", "modMode=6", "--set", "outputGain=-12", "in.wav", "out.wav" }).error, "");
    EXPECT_EQ (parse ({ "--", "--odd-name.wav", "out.wav" }).commandLine.input, juce::File ("/work/sessions/--odd-name.wav"));
}

TEST (RenderCommandLine, ActionsWithoutFiles)
{
    EXPECT_EQ (parse ({ "--help" }).commandLine.action, Action::help);
    EXPECT_EQ (parse ({ "--list-parameters" }).commandLine.action, Action::listParameters);
    EXPECT_EQ (parse ({ "--list-presets" }).commandLine.action, Action::listPresets);

    const auto demo = parse ({ "--demo", "demo-output" });
    EXPECT_EQ (demo.commandLine.action, Action::demo);
    EXPECT_EQ (demo.commandLine.demoFolder, juce::File ("/work/sessions/demo-output"));
}

TEST (RenderCommandLine, ListingsNameEveryParameterAndPreset)
{
    const auto parameters = juce::StringArray::fromLines (parameterListing().trimEnd());
    ASSERT_EQ (parameters.size(), 51); // a heading and 50 parameters
    EXPECT_TRUE (parameters[1].startsWith ("tremoloShape")) << parameters[1];
    const auto chorusRate = parameters[8];
    EXPECT_TRUE (chorusRate.startsWith ("chorusRate") && chorusRate.contains ("0.1..10") && chorusRate.contains (" 1 ")
                 && chorusRate.endsWith ("Hz"))
        << chorusRate;
    EXPECT_TRUE (parameters[5].contains ("choice: 0 Vibe, 1 Vibrato, 2 Chorus")) << parameters[5];

    const auto presets = juce::StringArray::fromLines (presetListing().trimEnd());
    ASSERT_EQ (presets.size(), 15);
    EXPECT_EQ (presets[0].trim(), "0  Default");
    EXPECT_EQ (presets[14].trim(), "14  Driven Vibe");
}

/** The program as a user runs it: the exit status and what it prints. */
struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

ProgramRun runProgram (const juce::StringArray& arguments)
{
    juce::StringArray command { THORNWADE_RENDER_PROGRAM };
    command.addArray (arguments);

    juce::ChildProcess process;
    ProgramRun run;
    if (! process.start (command))
        return run;

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

TEST (RenderProgram, BadInputGivesOneLineAndAFailureStatus)
{
    rendertest::TemporaryFolder folder;
    const auto notAudio = folder / "notes.wav";
    notAudio.replaceWithText ("these are not samples");

    const std::vector<juce::StringArray> failures {
        { "--set", "chorusRate=50", "in.wav", "out.wav" },
        { "--block", "0", "in.wav", "out.wav" },
        { notAudio.getFullPathName(), (folder / "out.wav").getFullPathName() },
        { (folder / "missing.wav").getFullPathName(), (folder / "out.wav").getFullPathName() },
    };

    for (const auto& arguments : failures)
    {
        const auto run = runProgram (arguments);
        EXPECT_NE (run.exitCode, 0) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.startsWith ("thornwade-render: ")) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfAnyOf ("\r\n"), -1) << run.output;
    }

    EXPECT_FALSE ((folder / "out.wav").exists());
}

TEST (RenderProgram, HelpAndListingsSucceed)
{
    const auto help = runProgram ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.startsWith ("usage: thornwade-render [options] INPUT.wav OUTPUT.wav")) << help.output;
    EXPECT_TRUE (help.output.contains ("--preset NAME|INDEX   apply a factory preset first, as the host's program change does"));

    const auto presets = runProgram ({ "--list-presets" });
    EXPECT_EQ (presets.exitCode, 0);
    EXPECT_TRUE (presets.output.contains ("10  Jet Flanger"));
}
} // namespace
