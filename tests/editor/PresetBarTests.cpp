/*
 * Drives the preset bar as a user would and checks what comes of it in the store, on disk and in
 * the dialogs. A test clicks at a point or calls a bar method, and the bar hands its menu,
 * question or text prompt to the scripted dialogs, which keep the answer callback instead of
 * showing anything. The test reads the recorded texts and items, calls the callback with a button
 * or item number, and checks the outcome. Timer polls happen just when a test calls them. Each
 * test starts with a new processor, store and bar and with emptied preset folders. The tests that
 * launch a real opener program are built on Linux only.
 */
#include "PresetBarTestSupport.h"

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace
{
using namespace presetbar_testing;
using Zone = PresetBar::Zone;

// Built with fromUTF8 because the plain string constructor expects ASCII. The bar shows this text
// in place of a name when there is no current preset.
const juce::String emDash = juce::String::fromUTF8 ("\xe2\x80\x94");

// Adds nothing to the fixture; GoogleTest takes the suite name from the class, so the tests are
// listed under Bar.
struct Bar : BarFixture
{
};

TEST_F (Bar, ZonesAndGeometryAtTheEditorsSize)
{
    // Compares two opposite corners, which covers position and size together, with a small
    // tolerance because sums such as 9.3 + 34 are not exact in float.
    const auto expectArea = [] (juce::Rectangle<float> actual, juce::Rectangle<float> expected) {
        EXPECT_TRUE (actual.getPosition().getDistanceFrom (expected.getPosition()) < 1.0e-4f
                     && actual.getBottomRight().getDistanceFrom (expected.getBottomRight()) < 1.0e-4f)
            << actual.toString() << " instead of " << expected.toString();
    };

    // The group runs from 495 to the right edge of the file actions, 1067 + 38 = 1105. That leaves
    // 495 units on either side of a 1600-unit bar, so the group is centred.
    EXPECT_FLOAT_EQ (bar->groupLeft(), 495.0f);
    expectArea (bar->nameBoxArea(), { 587.0f, 9.3f, 400.0f, 34.0f });
    // The text is inset 38 units from each end of the name box: 587 + 38 = 625, and 987 - 38 =
    // 949, which gives the width of 324. The arrow zones are 34 units wide, so the text stays 4
    // units clear of them.
    expectArea (bar->nameTextArea(), { 625.0f, 9.3f, 324.0f, 34.0f });
    expectArea (bar->fileActionsArea(), { 1067.0f, 0.0f, 38.0f, 52.6f });

    // Points lie on both sides of the zone edges. Left and top edges belong to a zone, right and
    // bottom edges do not: x = 587.0 hits the previous arrow while 987.0 is already outside the
    // next one. Touching zones therefore never both claim a point, as at 621.0, which is the name
    // and no longer the arrow. The name box is hit from y = 9.3 to 43.3, whereas SAVE, the file
    // actions and help start at the top of the bar and reach down to 52.6.
    const std::pair<juce::Point<float>, Zone> points[] {
        { { 587.0f, 26.0f }, PresetBar::previousZone }, { { 620.9f, 26.0f }, PresetBar::previousZone },
        { { 621.0f, 26.0f }, PresetBar::nameZone },     { { 952.9f, 26.0f }, PresetBar::nameZone },
        { { 953.0f, 26.0f }, PresetBar::nextZone },     { { 986.9f, 26.0f }, PresetBar::nextZone },
        { { 586.9f, 26.0f }, PresetBar::noZone },       { { 987.0f, 26.0f }, PresetBar::noZone },
        { { 700.0f, 9.2f }, PresetBar::noZone },        { { 700.0f, 9.3f }, PresetBar::nameZone },
        { { 700.0f, 43.2f }, PresetBar::nameZone },     { { 700.0f, 43.3f }, PresetBar::noZone },
        { { 1008.9f, 26.0f }, PresetBar::noZone },      { { 1009.0f, 0.0f }, PresetBar::saveZone },
        { { 1066.9f, 52.5f }, PresetBar::saveZone },    { { 1040.0f, 52.6f }, PresetBar::noZone },
        { { 1067.0f, 26.0f }, PresetBar::fileActionsZone }, { { 1104.9f, 26.0f }, PresetBar::fileActionsZone },
        { { 1105.0f, 26.0f }, PresetBar::noZone },      { { 1547.9f, 26.0f }, PresetBar::noZone },
        { { 1548.0f, 26.0f }, PresetBar::helpZone },    { { 1587.9f, 26.0f }, PresetBar::helpZone },
        { { 1588.0f, 26.0f }, PresetBar::noZone },      { { 1570.0f, 52.6f }, PresetBar::noZone },
        { { 300.0f, 26.0f }, PresetBar::noZone },
    };

    for (const auto& [point, zone] : points)
        EXPECT_EQ (bar->hitZone (point), zone) << point.toString();
}

TEST_F (Bar, TheNameShowsTheModifiedMarkFromTheNextPollOnAndLosesItAgain)
{
    // The displayed name is compared after a poll, which here is called directly instead of
    // waiting for the timer. The bar shows the name in capitals; the store keeps it as written.
    tick();
    EXPECT_EQ (bar->displayedName(), "DEFAULT");

    // Factory indexes count from 0, so 4 is the fifth preset. The same preset has id 5 in the
    // menu, where 0 is kept for a dismissed menu.
    store.loadFactoryPreset (4);
    tick();
    EXPECT_EQ (bar->displayedName(), "LUSH CHORUS");

    // The value is read back from the loaded preset instead of being written here as a number, so
    // that restoring it below matches the preset whatever its rate is.
    const auto rate = value ("chorusRate");
    setValue ("chorusRate", 3.0f);
    EXPECT_EQ (bar->displayedName(), "LUSH CHORUS") << "the mark waits for the poll";
    tick();
    EXPECT_EQ (bar->displayedName(), "LUSH CHORUS *");

    // Putting the old value back is enough to clear the mark: modified means different from the
    // preset, not touched since it was loaded.
    setValue ("chorusRate", rate);
    tick();
    EXPECT_EQ (bar->displayedName(), "LUSH CHORUS");

    // After the current preset's file is deleted there is no current preset.
    ASSERT_EQ (store.savePreset ("Gone"), "");
    // The store answers with an error text, so an empty string means success. The deletion goes
    // straight to the store, and the bar learns of it at its next poll.
    ASSERT_EQ (store.deletePreset ({ "Gone", -1, userFile ("Gone"), "User" }), "");
    tick();
    EXPECT_EQ (bar->displayedName(), emDash);
    // Save as, Delete and Show presets folder keep their places even without a current preset.
    EXPECT_EQ (bar->createFileMenu().getNumItems(), 3);
}

TEST_F (Bar, ClicksOnTheNameBoxOpenTheMenuOrStepThroughThePresets)
{
    // This point lies between the two arrows, in the name part of the box.
    click ({ 800.0f, 26.0f });
    ASSERT_EQ (dialogs->menus.size(), 1u);
    // The bar has no parent and sits at 0, 0, so its own coordinates serve as screen coordinates
    // here.
    EXPECT_TRUE (dialogs->menus[0].screenArea.contains (bar->nameBoxArea().getSmallestIntegerContainer()));
    EXPECT_EQ (store.getCurrentName(), "Default") << "opening the menu changes nothing";

    // Within 34 units of either end the arrows step instead, wrapping round the list.
    click ({ 600.0f, 26.0f });
    EXPECT_EQ (store.getCurrentName(), "Driven Vibe");
    // With the user folder empty the list is the fifteen factory presets. The step back from
    // Default went to the last one, Driven Vibe; this step forward wraps to Default again, and the
    // next reaches the second preset.
    click ({ 980.0f, 26.0f });
    EXPECT_EQ (store.getCurrentName(), "Default");
    click ({ 980.0f, 26.0f });
    EXPECT_EQ (store.getCurrentName(), "Seasick Vibrato");

    // A release that ends a drag is no click.
    click ({ 980.0f, 26.0f }, true);
    click ({ 800.0f, 26.0f }, true);
    EXPECT_EQ (store.getCurrentName(), "Seasick Vibrato");
    EXPECT_EQ (dialogs->menus.size(), 1u);
}

TEST_F (Bar, ThePresetMenuListsFactoryPresetsThenUserFilesThenSiblingsWithFiles)
{
    {
        const auto lines = linesOf (bar->createPresetMenu (store.listPresets()));
        EXPECT_EQ (headersOf (lines), std::vector<juce::String> { "Factory presets" });
        ASSERT_EQ (lines.size(), 16u);
        EXPECT_EQ (lines[1].text, "Default");
        EXPECT_TRUE (lines[1].ticked);
        EXPECT_EQ (lines[15].text, "Driven Vibe");
        EXPECT_EQ (lines[15].id, 15);
        EXPECT_FALSE (lines[15].ticked);
    }

    keepUserPreset ("My Sound");
    const auto roomFolder = store.presetFolder ("Thornwade Room");
    ASSERT_TRUE (roomFolder.createDirectory());
    // An empty root element is enough here, since the file is only listed and never loaded. It
    // appears under its file name.
    ASSERT_TRUE (roomFolder.getChildFile ("Big Room.thornwade-preset").replaceWithText ("<ThornwadePreset/>"));
    ASSERT_TRUE (store.presetFolder ("Thornwade Echo").createDirectory()) << "a sibling folder without files";

    // The current preset stays ticked while modified.
    store.loadFactoryPreset (6);
    // Changes a value so that the store counts the preset as modified before the menu is built.
    setValue ("chorusDepth", 10.0f);

    const auto list = store.listPresets();
    const auto lines = linesOf (bar->createPresetMenu (list));
    EXPECT_EQ (headersOf (lines), (std::vector<juce::String> { "Factory presets", "User", "From Thornwade Room" }));

    std::vector<juce::String> items;
    // Headers are skipped without using up a number, so ids run on across the groups: 1 to 15 for
    // the factory presets, 16 for My Sound, 17 for Big Room. An answer of n can then be taken as
    // the nth entry of the list the menu was built from.
    for (const auto& line : lines)
    {
        if (line.header)
            continue;

        items.push_back (line.text);
        EXPECT_EQ (line.id, (int) items.size());
        EXPECT_TRUE (line.enabled);
        EXPECT_EQ (line.ticked, line.text == "Ensemble") << line.text;
    }

    ASSERT_EQ (items.size(), 17u);
    EXPECT_EQ (items[15], "My Sound");
    EXPECT_EQ (items[16], "Big Room");
}

TEST_F (Bar, AChosenPresetIsAppliedAndADamagedOneIsReported)
{
    ASSERT_TRUE (userFolder().createDirectory());
    // The element is never closed, so the file cannot be parsed as XML. The folder is made by hand
    // because nothing has been saved yet, and the file has to exist before the click for the menu
    // to list it.
    ASSERT_TRUE (userFile ("Broken").replaceWithText ("<ThornwadePreset product=\"Thornwade Modulation\""));

    click ({ 800.0f, 26.0f });
    ASSERT_EQ (dialogs->menus.size(), 1u);
    const auto lines = linesOf (dialogs->menus[0].menu);

    // Lush Chorus, the fifth factory preset.
    dialogs->menus[0].answer (5);
    EXPECT_EQ (store.getCurrentName(), "Lush Chorus");
    EXPECT_EQ (value ("modMode"), 2.0f);
    // The counter moves once for the applied preset. It must still read 1 after the damaged file,
    // as a load that fails must not announce a change.
    EXPECT_EQ (programChanges.count(), 1);

    // The damaged file is the sixteenth item.
    ASSERT_EQ (lines.back().text, "Broken");
    dialogs->menus[0].answer (16);
    // The failed load leaves the preset chosen before it in place, with its name, and the warning
    // names the preset that could not be read.
    ASSERT_EQ (dialogs->warnings.size(), 1u);
    EXPECT_EQ (dialogs->warnings[0].title, "Preset not loaded");
    EXPECT_EQ (dialogs->warnings[0].message, "\"Broken\" couldn't be read. The file may be damaged or from a newer version.");
    EXPECT_EQ (store.getCurrentName(), "Lush Chorus");
    EXPECT_EQ (programChanges.count(), 1);

    // Dismissing the menu does nothing.
    dialogs->menus[0].answer (0);
    EXPECT_EQ (store.getCurrentName(), "Lush Chorus");
}

TEST_F (Bar, AnswersArrivingAfterTheBarIsGoneChangeNothing)
{
    // Sets up two files and an edited current preset, so that an answer getting through would
    // leave a trace: the replacement would write the edited value into Other, and the deletion
    // would remove Keep Me.
    keepUserPreset ("Other");
    keepUserPreset ("Keep Me");
    ASSERT_TRUE (store.loadPresetFile (userFile ("Keep Me")));
    setValue ("modDepth", 7.0f);
    const auto other = userFile ("Other").loadFileAsString();

    // Leaves five prompts open at once. Menu 0 is the preset menu and menu 1 the file menu;
    // question 0 asks about replacing Other, which is not the current preset, and question 1 about
    // deleting Keep Me.
    bar->openPresetMenu();
    bar->openFileMenu();
    bar->openSaveDialog();
    bar->saveWithName ("Other");
    bar->fileActionChosen (PresetBar::deleteItem, bar->deleteTarget());

    ASSERT_EQ (dialogs->menus.size(), 2u);
    ASSERT_EQ (dialogs->textRequests.size(), 1u);
    ASSERT_EQ (dialogs->questions.size(), 2u);

    // The fixture still holds the dialogs and, with them, the callbacks, as happens when an editor
    // is closed while a dialog is open. From here on a callback has to notice that its bar is gone
    // before it uses it, or it would reach into a destroyed object.
    bar.reset();

    dialogs->menus[0].answer (5);
    // With the bar alive this answer would open a second text prompt and the next one would show
    // the folder, so the counts checked below prove that neither ran.
    dialogs->menus[1].answer (PresetBar::saveAsItem);
    dialogs->menus[1].answer (PresetBar::showFolderItem);
    dialogs->textRequests[0].answer (1, "Written Late");
    for (auto& question : dialogs->questions)
        question.answer (1);

    EXPECT_EQ (store.getCurrentName(), "Keep Me");
    EXPECT_TRUE (userFile ("Keep Me").existsAsFile());
    EXPECT_EQ (userFile ("Other").loadFileAsString(), other);
    EXPECT_FALSE (userFile ("Written Late").exists());
    EXPECT_EQ (dialogs->textRequests.size(), 1u);
    EXPECT_TRUE (dialogs->shownFolders.empty());
    EXPECT_TRUE (dialogs->warnings.empty());
}

TEST_F (Bar, SaveAsksForANameUnlessTheCurrentPresetIsAUserFile)
{
    // The middle of the SAVE zone, which runs from 1009 to 1067.
    const juce::Point<float> save { 1038.0f, 26.0f };

    click (save);
    ASSERT_EQ (dialogs->textRequests.size(), 1u);
    // A reference into the vector of requests holds only until another request is added, which may
    // move the elements. The later request is therefore read by index.
    const auto& request = dialogs->textRequests[0];
    EXPECT_EQ (request.title, "Save preset");
    EXPECT_EQ (request.message, "Name for this preset:");
    EXPECT_EQ (request.initialText, "") << "a factory preset gives no name";
    EXPECT_EQ (request.confirmButton, "Save");
    EXPECT_EQ (request.cancelButton, "Cancel");

    // Result 0 is Cancel. The text passed along with it must be ignored, even though it would make
    // a valid name.
    request.answer (0, "Not Saved");
    EXPECT_TRUE (userFiles().isEmpty());

    // Blanks around the name are dropped before it is used, for the preset's name and for its file
    // alike.
    request.answer (1, "  My Sound  ");
    EXPECT_TRUE (userFile ("My Sound").existsAsFile());
    EXPECT_EQ (store.getCurrentName(), "My Sound");
    const auto changesAfterFirstSave = programChanges.count();

    // Now the current preset is a user file: SAVE writes it again at once.
    setValue ("modDepth", 12.0f);
    ASSERT_TRUE (store.isModified());
    click (save);
    EXPECT_EQ (dialogs->textRequests.size(), 1u);
    EXPECT_TRUE (dialogs->questions.empty());
    EXPECT_FALSE (store.isModified());
    EXPECT_EQ (programChanges.count(), changesAfterFirstSave + 1);
    // Moves the parameter away from 12 first, so that the value read after loading can only have
    // come from the file.
    setValue ("modDepth", 50.0f);
    ASSERT_TRUE (store.loadPresetFile (userFile ("My Sound")));
    EXPECT_EQ (value ("modDepth"), 12.0f);

    // Save as... offers the current name.
    bar->fileActionChosen (PresetBar::saveAsItem, std::nullopt);
    // The second argument is the preset to delete, fixed when the menu was opened. The tests pass
    // none for the other actions.
    ASSERT_EQ (dialogs->textRequests.size(), 2u);
    EXPECT_EQ (dialogs->textRequests[1].initialText, "My Sound");
}

// SAVE over the current user preset asks nothing, so it says that it saved: SAVE reads SAVED for
// about a second (six ticks of the bar's 200 ms timer), then SAVE again.
TEST_F (Bar, SaveOverTheCurrentPresetSaysThatItSaved)
{
    const juce::Point<float> save { 1038.0f, 26.0f };
    // The helper leaves the factory Default current, so the file has to be loaded again before
    // SAVE can write over it without asking for a name.
    keepUserPreset ("Mine");
    ASSERT_TRUE (store.loadPresetFile (userFile ("Mine")));
    EXPECT_FALSE (bar->showsSavedConfirmation());

    setValue ("modDepth", 12.0f);
    click (save);
    EXPECT_TRUE (dialogs->textRequests.empty());
    EXPECT_TRUE (bar->showsSavedConfirmation());

    // Counting starts at 1, so this runs one tick fewer than the length: with six, five ticks pass
    // and SAVED still shows, and the sixth, after the loop, ends it.
    for (int tick = 1; tick < PresetBar::savedConfirmationLength; ++tick)
        bar->timerCallback();
    EXPECT_TRUE (bar->showsSavedConfirmation()) << "still within its moment";
    bar->timerCallback();
    EXPECT_FALSE (bar->showsSavedConfirmation());

    // Saved under a new name through the dialog, the same sign.
    bar->fileActionChosen (PresetBar::saveAsItem, std::nullopt);
    ASSERT_EQ (dialogs->textRequests.size(), 1u);
    dialogs->textRequests[0].answer (1, "Mine Again");
    EXPECT_TRUE (userFile ("Mine Again").existsAsFile());
    EXPECT_TRUE (bar->showsSavedConfirmation());
}

TEST_F (Bar, SavingOverAnotherPresetsFileAsksOnce)
{
    keepUserPreset ("Slow Vibe");
    const auto original = userFile ("Slow Vibe").loadFileAsString();
    // Makes the sound differ from the stored one. Without this the replaced file could equal the
    // original and the comparisons below would prove nothing.
    setValue ("modRate", 4.0f);

    bar->saveWithName ("Slow Vibe");
    ASSERT_EQ (dialogs->questions.size(), 1u);
    const auto& question = dialogs->questions[0];
    EXPECT_EQ (question.title, "Replace preset");
    EXPECT_EQ (question.message, "\"Slow Vibe\" already exists. Replace it?");
    EXPECT_EQ (question.confirmButton, "Replace");
    EXPECT_EQ (question.cancelButton, "Cancel");

    // The same recorded question is answered twice, first Cancel and then Replace, so both
    // outcomes start from the same state.
    question.answer (0);
    EXPECT_EQ (userFile ("Slow Vibe").loadFileAsString(), original);
    EXPECT_EQ (store.getCurrentName(), "Default");

    question.answer (1);
    EXPECT_NE (userFile ("Slow Vibe").loadFileAsString(), original);
    EXPECT_EQ (store.getCurrentName(), "Slow Vibe");
    EXPECT_TRUE (dialogs->warnings.empty());

    // Saving over the current preset's own file never asks, whatever the letter case.
    setValue ("modRate", 5.0f);
    // Slow Vibe became the current preset through the replacement, so this save writes its own
    // file and the number of questions stays at one.
    bar->saveWithName ("Slow Vibe");
    EXPECT_EQ (dialogs->questions.size(), 1u);
    EXPECT_FALSE (store.isModified());
}

TEST_F (Bar, AFileRenamedOutsideThePlugInIsSavedUnderItsOwnName)
{
    // A file renamed outside the plug-in keeps its old name inside; saving it must not silently
    // replace the preset that has that name. It goes by its file's name, and SAVE writes it.
    keepUserPreset ("Foo");
    ASSERT_TRUE (userFile ("Foo").copyFileTo (userFile ("Foo Old")));
    // Kept to show that the original is untouched. The copy still holds the name Foo inside, so a
    // save that went by the stored name would land in this file.
    const auto foo = userFile ("Foo").loadFileAsString();

    ASSERT_TRUE (store.loadPresetFile (userFile ("Foo Old")));
    ASSERT_EQ (store.getCurrentName(), "Foo Old");
    ASSERT_EQ (store.currentUserPresetFile(), userFile ("Foo Old"));

    setValue ("modDepth", 3.0f);
    click ({ 1038.0f, 26.0f });
    EXPECT_TRUE (dialogs->questions.empty());
    EXPECT_TRUE (dialogs->warnings.empty());
    EXPECT_EQ (userFile ("Foo").loadFileAsString(), foo);
    // Saving also brings the name inside the file into line with the file's name.
    EXPECT_EQ (juce::parseXML (userFile ("Foo Old"))->getStringAttribute ("name"), "Foo Old");
    EXPECT_FALSE (store.isModified());
}

TEST_F (Bar, ANameDifferingOnlyInCaseAsksAndLeavesOneTickedPreset)
{
    keepUserPreset ("My Slow Jet");
    const auto original = userFile ("My Slow Jet").loadFileAsString();
    setValue ("modRate", 4.0f);

    // The typed name differs from the existing one in letter case alone. It counts as the same
    // preset, and the question quotes the existing spelling, not the typed one.
    bar->saveWithName ("my slow jet");
    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_EQ (dialogs->questions[0].title, "Replace preset");
    EXPECT_EQ (dialogs->questions[0].message, "\"My Slow Jet\" already exists. Replace it?");

    dialogs->questions[0].answer (0);
    EXPECT_EQ (userFiles().size(), 1);
    EXPECT_EQ (userFile ("My Slow Jet").loadFileAsString(), original);

    dialogs->questions[0].answer (1);
    // Still one file, under its old spelling. A second file differing only in case would put two
    // presets in the menu that are hard to tell apart.
    ASSERT_EQ (userFiles().size(), 1);
    EXPECT_EQ (userFiles()[0].getFileName(), "My Slow Jet.thornwade-preset");
    EXPECT_NE (userFile ("My Slow Jet").loadFileAsString(), original);
    EXPECT_TRUE (dialogs->warnings.empty());

    // Opens the menu through the bar to check that the current preset, saved under the typed
    // spelling, is matched to the one file and ticked once.
    click ({ 780.0f, 26.0f });
    ASSERT_EQ (dialogs->menus.size(), 1u);
    std::vector<juce::String> ticked;
    for (const auto& line : linesOf (dialogs->menus[0].menu))
        if (line.ticked)
            ticked.push_back (line.text);
    EXPECT_EQ (ticked, std::vector<juce::String> { "My Slow Jet" });
}

TEST_F (Bar, OfTwoOldFilesDifferingOnlyInCaseTheMenuTicksTheOneLoaded)
{
    keepUserPreset ("Twin");
    // A plain copy, so the contents of the two files are identical, including the name inside.
    // Only the file itself can tell which one is loaded.
    ASSERT_TRUE (userFile ("Twin").copyFileTo (userFile ("twin")));

    for (const auto* loaded : { "Twin", "twin" })
    {
        SCOPED_TRACE (loaded);
        ASSERT_TRUE (store.loadPresetFile (userFile (loaded)));

        click ({ 780.0f, 26.0f });
        ASSERT_FALSE (dialogs->menus.empty());
        std::vector<juce::String> ticked;
        // Each round opens another menu, so the last one recorded belongs to this round.
        for (const auto& line : linesOf (dialogs->menus.back().menu))
            if (line.ticked)
                ticked.push_back (line.text);
        EXPECT_EQ (ticked, std::vector<juce::String> { loaded });
    }
}

// A name a file name cannot hold as it is stays the preset's name in the bar, its menus and its
// questions; saved under it, the bar says in which file the preset went, once.
TEST_F (Bar, ANameTheFileNameCannotHoldIsKeptAndTheBarSaysWhereItWent)
{
    const juce::Point<float> save { 1038.0f, 26.0f };
    // The colon and the slash are left out of the file name, so \"wide/deep\" becomes
    // \"widedeep\", while the preset keeps both.
    const juce::String note = "\"My Jet: wide/deep\" is saved in the file \"My Jet widedeep.thornwade-preset\", as a file name "
                              "cannot hold that name as it is. The preset keeps the name you gave it.";

    click (save);
    ASSERT_EQ (dialogs->textRequests.size(), 1u);
    dialogs->textRequests[0].answer (1, "My Jet: wide/deep");
    EXPECT_TRUE (userFile ("My Jet widedeep").existsAsFile());
    ASSERT_EQ (dialogs->warnings.size(), 1u);
    EXPECT_EQ (dialogs->warnings[0].title, "Preset");
    EXPECT_EQ (dialogs->warnings[0].message, note);
    EXPECT_TRUE (bar->showsSavedConfirmation());
    EXPECT_EQ (bar->displayedName(), "MY JET: WIDE/DEEP");

    click ({ 780.0f, 26.0f });
    ASSERT_EQ (dialogs->menus.size(), 1u);
    std::vector<juce::String> userLines, ticked;
    // Factory presets take the ids up to their count, so a higher id that is not a header is a
    // preset from a file. It must show the given name, not the shortened file name.
    for (const auto& line : linesOf (dialogs->menus[0].menu))
    {
        if (line.ticked)
            ticked.push_back (line.text);
        if (! line.header && line.id > store.getNumFactoryPresets())
            userLines.push_back (line.text);
    }
    EXPECT_EQ (userLines, std::vector<juce::String> { "My Jet: wide/deep" });
    EXPECT_EQ (ticked, std::vector<juce::String> { "My Jet: wide/deep" });

    const auto fileMenu = linesOf (bar->createFileMenu());
    EXPECT_TRUE (std::any_of (fileMenu.begin(), fileMenu.end(), [] (const auto& line) { return line.text == "Delete \"My Jet: wide/deep\""; }));

    // SAVE over it again tells nothing new; nor does a name that fits a file as it is.
    setValue ("modDepth", 12.0f);
    click (save);
    EXPECT_EQ (dialogs->warnings.size(), 1u);
    EXPECT_FALSE (store.isModified());
    // Apart from giving no warning, this makes Plain Name the current preset. The next save then
    // aims at another preset's file and has to ask; were that file still the current one, it would
    // be written without a question.
    bar->saveWithName ("Plain Name");
    EXPECT_EQ (dialogs->warnings.size(), 1u);

    // Another name for the same file asks about the preset by its name, and tells again.
    bar->saveWithName ("My Jet widedeep?");
    ASSERT_EQ (dialogs->questions.size(), 1u);
    // The question mark is dropped as well, so the typed name leads to the file already in use.
    // The question quotes the name of the preset that would be lost, not the typed name and not
    // the file name.
    EXPECT_EQ (dialogs->questions[0].message, "\"My Jet: wide/deep\" already exists. Replace it?");
    dialogs->questions[0].answer (1);
    ASSERT_EQ (dialogs->warnings.size(), 2u);
    EXPECT_EQ (dialogs->warnings[1].message, "\"My Jet widedeep?\" is saved in the file \"My Jet widedeep.thornwade-preset\", as a file "
                                             "name cannot hold that name as it is. The preset keeps the name you gave it.");
    // The shared file was replaced, not added to: it and Plain Name are the two.
    EXPECT_EQ (userFiles().size(), 2);
}

TEST_F (Bar, AnEmptyNameIsRefusedWithAWarningAndWritesNothing)
{
    bar->openSaveDialog();
    ASSERT_EQ (dialogs->textRequests.size(), 1u);

    // Blanks alone count as no name, and so do dots between blanks. The prompt's callback can be
    // called again after a refusal, so one request serves the three cases.
    for (const auto* name : { "", "   ", " .. " })
    {
        dialogs->textRequests[0].answer (1, name);
        ASSERT_FALSE (dialogs->warnings.empty());
        EXPECT_EQ (dialogs->warnings.back().title, "Preset");
        EXPECT_EQ (dialogs->warnings.back().message, "Please give the preset a name.");
    }

    EXPECT_EQ (dialogs->warnings.size(), 3u);
    EXPECT_TRUE (dialogs->questions.empty());
    EXPECT_TRUE (userFiles().isEmpty());
    EXPECT_EQ (store.getCurrentName(), "Default");

    bar->showError ({});
    EXPECT_EQ (dialogs->warnings.size(), 3u) << "an empty error shows nothing";
}

// "Check for updates daily" is in the "···" menu only where the editor gives it its state and its
// switch, ticked while on; choosing it asks for the other state.
TEST_F (Bar, TheFileMenuSwitchesTheDailyUpdateCheck)
{
    EXPECT_EQ (bar->createFileMenu().getNumItems(), 3) << "no such item without its switch";

    auto on = true;
    std::vector<bool> chosen;
    // The state is captured by reference and asked for when the menu is built, so a change to it
    // shows in the next menu without telling the bar.
    bar->isUpdateCheckOn = [&on] { return on; };
    bar->onUpdateCheckChosen = [&chosen] (bool wanted) { chosen.push_back (wanted); };

    for (const auto state : { true, false })
    {
        on = state;
        const auto lines = linesOf (bar->createFileMenu());
        ASSERT_EQ (lines.size(), 4u);
        EXPECT_EQ (lines[3].text, "Check for updates daily");
        EXPECT_EQ (lines[3].id, PresetBar::updateCheckItem);
        EXPECT_TRUE (lines[3].enabled);
        EXPECT_EQ (lines[3].ticked, state);

        // The callback here records the wish without changing the state. The bar passes on the
        // opposite of what it was told: on gives false, off gives true, which makes the recorded
        // pair false, true.
        bar->fileActionChosen (PresetBar::updateCheckItem, std::nullopt);
    }

    EXPECT_EQ (chosen, (std::vector<bool> { false, true }));
}

TEST_F (Bar, TheFileMenuWithAndWithoutVersionLineAndSizes)
{
    {
        const auto lines = linesOf (bar->createFileMenu());
        ASSERT_EQ (lines.size(), 3u);
        EXPECT_EQ (lines[0].text, "Save as...");
        EXPECT_EQ (lines[0].id, PresetBar::saveAsItem);
        EXPECT_EQ (lines[1].text, "Delete");
        EXPECT_EQ (lines[1].id, PresetBar::deleteItem);
        EXPECT_FALSE (lines[1].enabled) << "a factory preset cannot be deleted";
        EXPECT_EQ (lines[2].text, "Show presets folder");
        EXPECT_EQ (lines[2].id, PresetBar::showFolderItem);
    }

    // A user file has to be current for Delete to be enabled and to carry the preset's name.
    keepUserPreset ("Mine");
    ASSERT_TRUE (store.loadPresetFile (userFile ("Mine")));

    std::vector<int> chosenSizes;
    bar->versionLine = "Version 1.2.0 (KVX00009)";
    bar->onSizeChosen = [&chosenSizes] (int percent) { chosenSizes.push_back (percent); };
    bar->sizePercent = 125;

    const auto lines = linesOf (bar->createFileMenu());
    // Version, separator, Save as, Delete, Show presets folder, separator, Size. The version line
    // and the sizes each bring a separator of their own.
    ASSERT_EQ (lines.size(), 7u);
    EXPECT_EQ (lines[0].text, "Version 1.2.0 (KVX00009)");
    EXPECT_EQ (lines[0].id, PresetBar::versionItem);
    EXPECT_FALSE (lines[0].enabled);
    EXPECT_TRUE (lines[1].separator);
    EXPECT_EQ (lines[3].text, "Delete \"Mine\"");
    EXPECT_TRUE (lines[3].enabled);
    EXPECT_TRUE (lines[5].separator);
    EXPECT_EQ (lines[6].text, "Size");
    ASSERT_EQ (lines[6].subMenu.size(), 3u);

    // A size's id is its percentage plus 100, so 125% has id 225. Choosing 250 below therefore
    // reports 150.
    const std::tuple<const char*, int, bool> sizes[] { { "100%", 200, false }, { "125%", 225, true }, { "150%", 250, false } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (lines[6].subMenu[i].text, std::get<0> (sizes[i]));
        EXPECT_EQ (lines[6].subMenu[i].id, std::get<1> (sizes[i]));
        EXPECT_EQ (lines[6].subMenu[i].ticked, std::get<2> (sizes[i]));
    }

    // Chosen through the menu the bar opens.
    click ({ 1086.0f, 26.0f });
    ASSERT_EQ (dialogs->menus.size(), 1u);
    dialogs->menus[0].answer (250);
    EXPECT_EQ (chosenSizes, std::vector<int> { 150 });
    EXPECT_EQ (bar->sizePercent, 150);

    // The version line is there to be read: its id and the 0 of a dismissed menu both lead to no
    // action.
    dialogs->menus[0].answer (PresetBar::versionItem);
    dialogs->menus[0].answer (0);
    EXPECT_EQ (chosenSizes.size(), 1u);
    EXPECT_TRUE (dialogs->textRequests.empty());

    // Without the callback a size result does nothing.
    bar->onSizeChosen = nullptr;
    // Id 200 would mean 100%, but with nobody to carry out the change the bar must also keep its
    // own percentage, or the menu would tick a size that is not in use.
    bar->fileActionChosen (200, std::nullopt);
    EXPECT_EQ (bar->sizePercent, 150);
}

// "User guide" ends the "···" menu where the editor tells the bar where the installed guide is,
// and opens that file; without a guide, or without anything to open it, a warning says so.
TEST_F (Bar, TheFileMenuOpensTheInstalledUserGuideOrSaysWhyNot)
{
    for (const auto* item : { "Size", "User guide" })
        for (const auto& line : linesOf (bar->createFileMenu()))
            EXPECT_NE (line.text, item) << "not without what the editor gives";

    // This gives an unused path and creates nothing; the folder is made below. The guard removes
    // it even when an ASSERT leaves the test early.
    const auto folder = juce::File::createTempFile ("thornwade-guide");
    const auto removeLater = juce::ScopeGuard { [folder] { folder.deleteRecursively(); } };
    const auto guide = folder.getChildFile ("user-guide.html");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (guide.replaceWithText ("<!DOCTYPE html>"));

    // Captured by reference, so each failure case below can change what the bar finds without
    // setting the callback again.
    auto found = guide;
    bar->findUserGuide = [&found] { return found; };
    bar->onSizeChosen = [] (int) {};

    {
        const auto lines = linesOf (bar->createFileMenu());
        ASSERT_GE (lines.size(), 3u);
        EXPECT_EQ (lines[lines.size() - 3].text, "Size");
        EXPECT_TRUE (lines[lines.size() - 2].separator);
        EXPECT_EQ (lines.back().text, "User guide");
        EXPECT_EQ (lines.back().id, PresetBar::userGuideItem);
        EXPECT_TRUE (lines.back().enabled);
    }

    // Chosen through the menu the bar opens.
    click ({ 1086.0f, 26.0f });
    ASSERT_EQ (dialogs->menus.size(), 1u);
    dialogs->menus[0].answer (PresetBar::userGuideItem);
    EXPECT_EQ (dialogs->openedDocuments, std::vector<juce::File> { guide });
    EXPECT_TRUE (dialogs->warnings.empty());

    // In the first two cases no opener may be tried, so what it would answer does not matter. In
    // the third the guide exists but the opener reports failure.
    const struct
    {
        const char* what;
        juce::File found;
        bool opens;
        bool tried;
        const char* says;
    } failures[] {
        { "no guide installed", juce::File(), true, false, "The user guide wasn't found where this plug-in is installed." },
        { "a guide removed since", folder.getChildFile ("gone.html"), true, false, "The user guide wasn't found" },
        { "no web browser", guide, false, true, "No web browser could open the user guide. It is " },
    };

    for (const auto& c : failures)
    {
        SCOPED_TRACE (c.what);
        found = c.found;
        dialogs->documentsOpen = c.opens;
        dialogs->openedDocuments.clear();
        dialogs->warnings.clear();

        bar->fileActionChosen (PresetBar::userGuideItem, std::nullopt);

        EXPECT_EQ (dialogs->openedDocuments.size(), c.tried ? 1u : 0u);
        ASSERT_EQ (dialogs->warnings.size(), 1u);
        EXPECT_EQ (dialogs->warnings[0].title, "User guide");
        EXPECT_TRUE (dialogs->warnings[0].message.startsWith (c.says)) << dialogs->warnings[0].message;
        // When the guide exists the warning gives its full path, so the user can open it by hand.
        // When it does not, there is no path to give and the file's name has to do.
        if (c.tried)
            EXPECT_TRUE (dialogs->warnings[0].message.contains (guide.getFullPathName())) << "where the guide is";
        else
            EXPECT_TRUE (dialogs->warnings[0].message.contains ("user-guide.html")) << "what to look for";
    }
}

TEST_F (Bar, DeleteAsksFirstAndRemovesTheCurrentPresetsFile)
{
    keepUserPreset ("Mine");
    keepUserPreset ("Other");
    ASSERT_TRUE (store.loadPresetFile (userFile ("Mine")));

    click ({ 1086.0f, 26.0f });
    ASSERT_EQ (dialogs->menus.size(), 1u);

    // The target is the preset that was current when the menu opened.
    ASSERT_TRUE (store.loadPresetFile (userFile ("Other")));
    dialogs->menus[0].answer (PresetBar::deleteItem);

    ASSERT_EQ (dialogs->questions.size(), 1u);
    const auto& question = dialogs->questions[0];
    EXPECT_EQ (question.title, "Delete preset");
    EXPECT_EQ (question.message, "Delete \"Mine\"? This can't be undone.");
    EXPECT_EQ (question.confirmButton, "Delete");
    EXPECT_EQ (question.cancelButton, "Cancel");

    question.answer (0);
    EXPECT_TRUE (userFile ("Mine").existsAsFile());

    // Mine is deleted although Other is current by now, and Other stays current. A target looked
    // up at the time of the answer would have removed the wrong file.
    question.answer (1);
    EXPECT_FALSE (userFile ("Mine").exists());
    EXPECT_TRUE (userFile ("Other").existsAsFile());
    EXPECT_EQ (store.getCurrentName(), "Other");
    EXPECT_TRUE (dialogs->warnings.empty());

    // Deleting the current preset leaves none.
    bar->fileActionChosen (PresetBar::deleteItem, bar->deleteTarget());
    ASSERT_EQ (dialogs->questions.size(), 2u);
    dialogs->questions[1].answer (1);
    EXPECT_TRUE (userFiles().isEmpty());
    EXPECT_EQ (bar->displayedName(), emDash);
    EXPECT_FALSE (bar->deleteTarget().has_value());
}

TEST_F (Bar, ShowPresetsFolderCreatesItFirst)
{
    // The folder must be missing at first, or the check below could not show that the action
    // creates it. No folder opener is set, so the request is merely recorded.
    ASSERT_FALSE (userFolder().exists());

    bar->fileActionChosen (PresetBar::showFolderItem, std::nullopt);

    EXPECT_TRUE (userFolder().isDirectory());
    ASSERT_EQ (dialogs->shownFolders.size(), 1u);
    EXPECT_EQ (dialogs->shownFolders[0], userFolder());
}

#if JUCE_LINUX
/** The child processes of this program that have ended but were never collected (state Z). */
juce::StringArray uncollectedChildren()
{
    // Walks the directories in /proc. One without a readable stat file, or a process that ended in
    // the meantime, gives an empty text, hence too few fields, and is passed over.
    juce::StringArray zombies;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // "pid (command) state ppid ...": the command may hold blanks and parentheses.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // Cutting after the last closing parenthesis keeps blanks in the command from shifting the
        // fields. \"4242 (xdg-open) Z 4200 1\" leaves \"Z 4200 1\", so field 0 is the state and
        // field 1 the parent's process id.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        if (fields.size() >= 2 && fields[0] == "Z" && fields[1].getIntValue() == (int) getpid())
            zombies.add (stat.upToLastOccurrenceOf (")", true, false));
    }

    return zombies;
}

TEST_F (Bar, WithoutAWorkingFileBrowserTheWarningSaysWhereThePresetsAre)
{
    // The launch goes through the framework's own dialogs, with the opener found on PATH.
    const auto programs = juce::File::createTempFile ("thornwade-programs");
    const auto removeProgramsLater = juce::ScopeGuard { [programs] { programs.deleteRecursively(); } };
    const auto empty = programs.getChildFile ("empty");
    const auto failing = programs.getChildFile ("failing");
    const auto working = programs.getChildFile ("working");

    // Writes one opener per folder that does nothing but return its exit code. The line ending is
    // given because the framework's default is a carriage return and line feed, and the return
    // would become part of the interpreter's name in the first line. A new file also needs the
    // execute permission before it can be launched.
    for (const auto& [folder, exitCode] : { std::pair { failing, 1 }, std::pair { working, 0 } })
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nexit " + juce::String (exitCode) + "\n", false, false, "\n"));
        ASSERT_TRUE (folder.getChildFile ("xdg-open").setExecutePermission (true));
    }
    ASSERT_TRUE (empty.createDirectory().wasOk());

    // Only showing the folder goes to the real launch. Warnings are still recorded, so they can be
    // checked.
    dialogs->folderOpener = PresetBar::createFrameworkDialogs();

    const struct
    {
        const char* what;
        juce::File path;
        bool warned;
    } cases[] { { "no opener on the path", empty, true }, { "an opener that fails", failing, true }, { "an opener that works", working, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Replaces the whole search path, so an opener installed on the machine cannot be picked
        // up. The old value returns at the end of each round, also when an ASSERT leaves the test
        // early.
        const ScopedVariable path ("PATH", c.path.getFullPathName());
        const auto warningsBefore = dialogs->warnings.size();
        const auto answersBefore = dialogs->folderResults.size();

        bar->fileActionChosen (PresetBar::showFolderItem, std::nullopt);
        // The answer may come later through the message loop, so messages are delivered until one
        // more result is there. The 20 seconds are a limit for a launch that never answers, not an
        // expected duration.
        ASSERT_TRUE (settleUntil ([&] { return dialogs->folderResults.size() > answersBefore; }, 20000));

        EXPECT_EQ (dialogs->folderResults.back(), ! c.warned);
        ASSERT_EQ (dialogs->warnings.size(), warningsBefore + (c.warned ? 1u : 0u));

        if (c.warned)
        {
            EXPECT_EQ (dialogs->warnings.back().title, "Preset");
            EXPECT_TRUE (dialogs->warnings.back().message.contains (userFolder().getFullPathName())) << dialogs->warnings.back().message;
        }

        // Checked as soon as the answer has arrived, so the launch must have collected its child
        // by then, whether the opener failed or worked.
        EXPECT_EQ (uncollectedChildren().joinIntoString (", "), "") << "no ended child process is left behind";
    }
}

TEST_F (Bar, TheUserGuideOpensWithTheDesktopsOpener)
{
    const auto folder = juce::File::createTempFile ("thornwade-opener");
    const auto removeLater = juce::ScopeGuard { [folder] { folder.deleteRecursively(); } };
    // The folder name contains a blank on purpose: a launch that split its command line at blanks
    // would hand over just the first part of the path.
    const auto guide = folder.getChildFile ("Thornwade Modulation").getChildFile ("user-guide.html");
    const auto asked = folder.getChildFile ("asked");
    const auto programs = folder.getChildFile ("programs");
    // Creating the file also creates the folder above it, which does not exist yet.
    ASSERT_TRUE (guide.create().wasOk());
    ASSERT_TRUE (programs.createDirectory().wasOk());
    ASSERT_TRUE (programs.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + asked.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (programs.getChildFile ("xdg-open").setExecutePermission (true));

    dialogs->documentOpener = PresetBar::createFrameworkDialogs();
    bar->findUserGuide = [guide] { return guide; };
    const ScopedVariable path ("PATH", programs.getFullPathName());

    bar->fileActionChosen (PresetBar::userGuideItem, std::nullopt);
    ASSERT_TRUE (settleUntil ([this] { return ! dialogs->documentResults.empty(); }, 20000));
    EXPECT_EQ (dialogs->documentResults, std::vector<bool> { true });
    // The opener has finished writing by the time success is reported, so the file can be read at
    // once.
    EXPECT_EQ (asked.loadFileAsString(), guide.getFullPathName()) << "the opener is given the guide, spaces and all";
    EXPECT_TRUE (dialogs->warnings.empty());
    EXPECT_EQ (uncollectedChildren().joinIntoString (", "), "") << "no ended child process is left behind";
}
#endif
} // namespace
