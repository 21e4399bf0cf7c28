/*
 * Checks the preset store of a plug-in instance through its public calls, with real files on disk.
 * The fixture's helpers write hand-made preset XML into the folders the store names, a test then
 * saves, loads, steps, restores or deletes, and the outcome is read back from the parameters, the
 * current name and index, the files and the count of program changes. The fixture's tests share
 * that one processor and store within a test, so a loop that runs several cases has to put values,
 * current preset and files back itself. Many expectations depend on the 15 factory presets and
 * their order, with "Default" first, "Lush Chorus" at index 4 and "Driven Vibe" at 14.
 */
#include "PresetTestSupport.h"

#include "presets/ProductFamily.h"

#include <gtest/gtest.h>

namespace
{
using thornwade::presets::PresetEntry;
using thornwade::presets::PresetStore;
using thornwade::test::FreshPresetFolders;
using thornwade::test::ProgramChangeCounter;
using thornwade::test::parameterOf;
using thornwade::test::restoreState;
using thornwade::test::setValue;
using thornwade::test::valueOf;
namespace state = thornwade::state;

// This is the full product name as it stands in a file's product attribute; the folder on disk
// carries only the part after the maker's name, so the two must not be mixed up.
const juce::String ownProduct { "Thornwade Modulation" };
const juce::String sibling { "Thornwade Echo" };

// Nothing is escaped, so neither argument may hold quotes, ampersands or angle brackets. Several
// results can be joined to fill one Parameters element, and a value may be text that is no number,
// such as "nan".
juce::String param (const juce::String& identifier, const juce::String& value)
{
    return "<PARAM id=\"" + identifier + "\" value=\"" + value + "\"/>";
}

/** The text of a preset file: the root's attributes as given, one parameter element. */
juce::String presetText (const juce::String& rootAttributes, const juce::String& params,
                         const juce::String& version = "13", const juce::String& rootTag = "ThornwadePreset")
{
    // The tag is used for both the opening and the closing, so a wrong root tag still gives
    // well-formed XML and is refused for its name alone. The version goes in as text, which lets a
    // test write numbers no int can hold; 13 is the version the store itself writes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + rootTag + " " + rootAttributes
           + "><Parameters stateVersion=\"" + version + "\">" + params + "</Parameters></" + rootTag + ">\r\n";
}

// Callers append further root attributes to this, beginning with a space, as in productAttribute
// (ownProduct) + " name=\"From File\"".
juce::String productAttribute (const juce::String& product)
{
    return "product=\"" + product + "\"";
}

class PresetStoreTest : public ::testing::Test
{
protected:
    // The path comes from the store under test, so the helpers follow its mapping; the first test
    // below is the one that checks that mapping against a path spelt out by hand.
    juce::File folderOf (const juce::String& product) const { return store.presetFolder (product); }

    juce::File writeFile (const juce::File& folder, const juce::String& fileName, const juce::String& text)
    {
        // The folder may not exist before the first file is written. Given a path that ends like a
        // preset file, this makes a folder of that name, which the failed-save test uses to block
        // a save.
        folder.createDirectory();
        const auto file = folder.getChildFile (fileName);
        // ASSERT_TRUE returns from its function without a value, so a helper that returns a file
        // has to use EXPECT_TRUE.
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // The root carries no name attribute, so once loaded such a preset goes by its file's name:
    // "Mine.thornwade-preset" becomes "Mine".
    juce::File writeUserPreset (const juce::String& fileName, const juce::String& params, const juce::String& version = "13")
    {
        return writeFile (folderOf (ownProduct), fileName, presetText (productAttribute (ownProduct), params, version));
    }

    // Both the folder and the product attribute are the sibling's, which is what sends the file
    // through the rules for another product's presets.
    juce::File writeSiblingPreset (const juce::String& fileName, const juce::String& params, const juce::String& version = "13")
    {
        return writeFile (folderOf (sibling), fileName, presetText (productAttribute (sibling), params, version));
    }

    // Lists afresh on each call, so files written or deleted since the last one are taken into
    // account. Factory entries hold an empty file and cannot match a real one; when nothing
    // matches, the test is marked failed and goes on with an empty entry.
    PresetEntry entryFor (const juce::File& file)
    {
        for (const auto& entry : store.listPresets())
            if (entry.file == file)
                return entry;

        ADD_FAILURE() << "no entry for " << file.getFullPathName();
        return {};
    }

    // Members are built in this order and destroyed in reverse: the folders are set up before the
    // plug-in exists and outlast it, and the counter, which is given the plug-in, goes first.
    FreshPresetFolders folders;
    ThornwadeEffectsAudioProcessor plugin;
    PresetStore& store = plugin.getPresetStore();
    ProgramChangeCounter programChanges { plugin };
};

//==============================================================================
// Folders and the list

TEST_F (PresetStoreTest, PresetFolderIsTheBaseAndTheProductNameAfterTheMakersName)
{
    // Spelt out here instead of asked of the store, so that a change of the base folder, which
    // would leave users' presets behind, fails this test.
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Thornwade DSP/Presets");
    ASSERT_TRUE (base.isAChildOf (juce::File ("~"))) << "the test process keeps its per-user folders in a home of its own";

    // The subfolder is what follows "Thornwade " wherever that stands, so "Big Thornwade Room"
    // gives "Room". With nothing after it, or without it, the whole product name is used, so the
    // subfolder is not empty and presets do not land in the base itself.
    const std::pair<const char*, const char*> cases[] = {
        { "Thornwade Modulation", "Modulation" },
        { "Thornwade Echo", "Echo" },
        { "Big Thornwade Room", "Room" },
        { "Thornwade ", "Thornwade " },
        { "Other Product", "Other Product" },
    };

    for (const auto& [product, subfolder] : cases)
        EXPECT_EQ (store.presetFolder (product), base.getChildFile (subfolder)) << product;
}

TEST_F (PresetStoreTest, ListHoldsFactoryPresetsThenOwnFilesThenEachSiblingsFiles)
{
    // Written in another order than the one expected below, so the order in the list has to come
    // from the store's sorting. The text file and the preset in a subfolder must both stay out.
    writeUserPreset ("b.v2.thornwade-preset", {});
    writeUserPreset ("Alpha.thornwade-preset", {});
    writeUserPreset (".thornwade-preset", {});
    writeUserPreset ("notes.txt", {});
    writeFile (folderOf (ownProduct).getChildFile ("sub"), "Deep.thornwade-preset", {});
    // This file is empty and could not be loaded, yet it is expected in the list: a file's name
    // and place decide that, and its content is judged on loading.
    writeFile (folderOf ("Thornwade Room"), "Hall A.thornwade-preset", {});
    writeSiblingPreset ("Tape.thornwade-preset", {});

    const auto list = store.listPresets();

    // 15 factory presets, 3 files of this product and 2 of siblings. The check has to stop the
    // test, because the loops below index the list up to 19.
    ASSERT_EQ (list.size(), 15u + 3u + 2u);

    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (list[(size_t) i].name, store.getFactoryPresetName (i));
        EXPECT_EQ (list[(size_t) i].factoryIndex, i);
        // A factory entry has an index and no file; an entry for a file has the file and index -1.
        // Code that takes an entry tells the two kinds apart by this.
        EXPECT_EQ (list[(size_t) i].file, juce::File());
        EXPECT_EQ (list[(size_t) i].section, "Factory");
    }

    // Only the last extension is taken off, so "b.v2.thornwade-preset" shows as "b.v2", and a file
    // that is nothing but the extension shows its whole name. Sibling files come after the
    // product's own, grouped under their product's name.
    const std::tuple<const char*, const char*, juce::File> files[] = {
        { ".thornwade-preset", "User", folderOf (ownProduct).getChildFile (".thornwade-preset") },
        { "Alpha", "User", folderOf (ownProduct).getChildFile ("Alpha.thornwade-preset") },
        { "b.v2", "User", folderOf (ownProduct).getChildFile ("b.v2.thornwade-preset") },
        { "Tape", "Thornwade Echo", folderOf (sibling).getChildFile ("Tape.thornwade-preset") },
        { "Hall A", "Thornwade Room", folderOf ("Thornwade Room").getChildFile ("Hall A.thornwade-preset") },
    };

    for (size_t i = 0; i < std::size (files); ++i)
    {
        // The files start right behind the 15 factory entries, so files[0] is compared with
        // list[15].
        const auto& entry = list[15 + i];
        EXPECT_EQ (entry.name, std::get<0> (files[i]));
        EXPECT_EQ (entry.section, std::get<1> (files[i]));
        EXPECT_EQ (entry.file, std::get<2> (files[i]));
        EXPECT_EQ (entry.factoryIndex, -1);
    }
}

//==============================================================================
// Saving

TEST_F (PresetStoreTest, SavingCleansTheFileNameKeepsTheNameTypedAndMakesTheFileCurrent)
{
    // One typed text gives two results: the file name loses characters and leading dots, while the
    // name kept in the file loses just the blanks at its ends. "a/b:c?" is saved as "abc" but
    // still called "a/b:c?". If cleaning leaves nothing, as with " . . ", the save is refused.
    const struct
    {
        const char* typed;
        const char* fileName; // none: no file name is left
        const char* name;
    } cases[] = {
        { "  My Sound  ", "My Sound", "My Sound" },
        { "a/b:c?", "abc", "a/b:c?" },
        { "..hidden", "hidden", "..hidden" },
        { " \"Quoted\" <take> #2 ", "Quoted take 2", "\"Quoted\" <take> #2" },
        { "   ", nullptr, nullptr },
        { "...", nullptr, nullptr },
        { " . . ", nullptr, nullptr },
    };

    for (const auto& [typed, fileName, name] : cases)
    {
        SCOPED_TRACE (typed);
        // Starting each case from the first factory preset gives a refused save a known current
        // name, "Default", to leave alone. The count is read after this load, so it measures what
        // savePreset does.
        store.loadFactoryPreset (0);
        const auto changesBefore = programChanges.count();

        const auto error = store.savePreset (typed);

        if (fileName == nullptr)
        {
            // A refusal is reported in the returned text and must have no other effect. The round
            // ends here because the remaining checks would use the null file name and name.
            EXPECT_EQ (error, "Please give the preset a name.");
            EXPECT_EQ (store.getCurrentName(), "Default");
            EXPECT_EQ (programChanges.count(), changesBefore);
            continue;
        }

        const auto file = folderOf (ownProduct).getChildFile (juce::String (fileName) + ".thornwade-preset");
        EXPECT_EQ (error, "");
        ASSERT_TRUE (file.existsAsFile());

        // Read back from disk, since the current name alone would not show that the full name
        // reached the file, where later sessions look for it.
        const auto root = juce::parseXML (file);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getStringAttribute ("product"), ownProduct);
        EXPECT_EQ (root->getStringAttribute ("name"), name);

        EXPECT_EQ (store.getCurrentName(), name);
        // A preset from a file has no place among the factory presets, so its index is -1.
        EXPECT_EQ (store.getCurrentIndex(), -1);
        EXPECT_FALSE (store.isModified());
        EXPECT_EQ (store.currentUserPresetFile(), file);
        EXPECT_EQ (programChanges.count(), changesBefore + 1);
    }
}

TEST_F (PresetStoreTest, NamesThatDifferOnlyInCaseAreOnePreset)
{
    ASSERT_EQ (store.savePreset ("My Slow Jet"), "");
    const auto existing = folderOf (ownProduct).getChildFile ("My Slow Jet.thornwade-preset");
    // Moves off the saved preset and changes a value, so the second save writes something the
    // first did not. The reload near the end finds 3.0 only if the second save really replaced the
    // file's content.
    store.loadFactoryPreset (0);
    setValue (plugin, "chorusRate", 3.0f);

    // The lookup trims blanks and ignores case when it searches for an existing file. One more
    // letter makes another preset, and the answer is then the path a new file would get.
    EXPECT_EQ (store.fileForPresetName ("  my slow JET "), existing);
    EXPECT_EQ (store.fileForPresetName ("My Slow Jets"), folderOf (ownProduct).getChildFile ("My Slow Jets.thornwade-preset"));

    // The typed name equals the stored one but for case, so both the file and the name inside keep
    // their old spelling, "My Slow Jet".
    ASSERT_EQ (store.savePreset ("my slow jet"), "");

    // The pattern takes in any file, not just presets, so a leftover from the replacing would be
    // counted as well.
    const auto files = folderOf (ownProduct).findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 1) << "the preset's file is replaced, not joined by a second one";
    EXPECT_EQ (files[0].getFileName(), "My Slow Jet.thornwade-preset") << "the file keeps its name";
    EXPECT_EQ (store.getCurrentName(), "My Slow Jet");
    EXPECT_EQ (store.currentUserPresetFile(), existing);

    const auto root = juce::parseXML (existing);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("name"), "My Slow Jet");

    store.loadFactoryPreset (0);
    ASSERT_TRUE (store.loadPresetFile (existing));
    EXPECT_FLOAT_EQ (valueOf (plugin, "chorusRate"), 3.0f) << "the second save's values are in the file";

    // Entries are counted over the whole list, so a second entry claiming to be current would fail
    // here just as a missing one would.
    int ticked = 0;
    for (const auto& entry : store.listPresets())
        ticked += store.isCurrentEntry (entry) ? 1 : 0;
    EXPECT_EQ (ticked, 1);
}

// Names a file name cannot hold as they are: each is saved in a file every file system takes,
// keeps the name as typed (without blanks at its ends) in the file, in the list, as the current
// preset and in a host's project, and loads, steps, restores and deletes as any preset does.
TEST_F (PresetStoreTest, AwkwardNamesAreKeptAsTypedInFilesEveryFileSystemTakes)
{
    // 30 times five characters and three more make 153. Cut to 128, the file name is 25 times
    // "Slow " and then "Slo"; the preset's name keeps the full length.
    const auto longName = juce::String::repeatedString ("Slow ", 30) + "Jet";
    // Windows reserves names such as CON and LPT9 for devices, whatever their case and also before
    // an extension, so an underscore goes in ahead of the first dot: "com1.wide" becomes
    // "com1_.wide". "Console" merely begins like one and stays. Letters outside ASCII pass into
    // the file name unchanged.
    const struct
    {
        juce::String typed, fileName, name;
    } cases[] = {
        { "My Jet: wide/deep", "My Jet widedeep", "My Jet: wide/deep" },
        { "left\\right", "leftright", "left\\right" },
        { "Path/to/nowhere/", "Pathtonowhere", "Path/to/nowhere/" },
        { "...dots...", "dots...", "...dots..." },
        { "a.b.c", "a.b.c", "a.b.c" },
        { "Trailing blanks   ", "Trailing blanks", "Trailing blanks" },
        { "CON", "CON_", "CON" },
        { "nul", "nul_", "nul" },
        { "com1.wide", "com1_.wide", "com1.wide" },
        { "LPT9", "LPT9_", "LPT9" },
        { "Console", "Console", "Console" },
        { "Tab\tin it", "Tabin it", "Tab\tin it" },
        { longName, longName.substring (0, 128).trimEnd(), longName },
        { juce::String::fromUTF8 ("\xc3\x89mile \xe2\x80\x93 \xc3\x9cnder \xe2\x98\x82"),
          juce::String::fromUTF8 ("\xc3\x89mile \xe2\x80\x93 \xc3\x9cnder \xe2\x98\x82"),
          juce::String::fromUTF8 ("\xc3\x89mile \xe2\x80\x93 \xc3\x9cnder \xe2\x98\x82") },
        { juce::String::fromUTF8 ("Jet \xe2\x9c\x88: \xe9\xab\x98\xe3\x81\x84?"), juce::String::fromUTF8 ("Jet \xe2\x9c\x88 \xe9\xab\x98\xe3\x81\x84"),
          juce::String::fromUTF8 ("Jet \xe2\x9c\x88: \xe9\xab\x98\xe3\x81\x84?") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.toStdString());
        const auto file = folderOf (ownProduct).getChildFile (c.fileName + ".thornwade-preset");

        // A value the test can recognise: it must come back from the file after a factory preset
        // has been loaded in between.
        setValue (plugin, "chorusDepth", 61.0f);
        ASSERT_EQ (store.savePreset (c.typed), "");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (juce::parseXML (file)->getStringAttribute ("name"), c.name);
        EXPECT_EQ (store.getCurrentName(), c.name);
        EXPECT_EQ (store.currentUserPresetFile(), file);
        // The list has to show the name stored in the file, not the file's own. For "CON" the file
        // is "CON_.thornwade-preset", and the entry still reads "CON".
        EXPECT_EQ (entryFor (file).name, c.name);
        EXPECT_EQ (PresetStore::nameOfPresetFile (file), c.name);

        // Loaded, after another preset, it is current under its name and ticked by its file.
        store.loadFactoryPreset (0);
        ASSERT_TRUE (store.loadPresetFile (file));
        EXPECT_EQ (store.getCurrentName(), c.name);
        EXPECT_FLOAT_EQ (valueOf (plugin, "chorusDepth"), 61.0f);
        EXPECT_TRUE (store.isCurrentEntry (entryFor (file)));

        // A host's project names it, and finds it again by that name.
        store.loadFactoryPreset (0);
        // Only the name is handed over, as a host's project would hold it, so the store has to
        // find the file from it: "nul" must lead to "nul_.thornwade-preset".
        store.restoreCurrent (c.name, false);
        EXPECT_EQ (store.currentUserPresetFile(), file);

        // Stepping from the last factory preset comes to it, the only file.
        store.loadFactoryPreset (store.getNumFactoryPresets() - 1);
        store.stepPreset (+1);
        EXPECT_EQ (store.getCurrentName(), c.name);

        // Deleting empties the folder again, which the next round's stepping check needs, because
        // it expects its own file to be the first after the factory presets. Deleting the current
        // preset also leaves no current name.
        EXPECT_EQ (store.deletePreset (entryFor (file)), "");
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (store.getCurrentName(), "");
        store.loadFactoryPreset (0);
    }
}

// Preset files are UTF-8 text, with or without a byte-order mark (editors on Windows write one).
TEST_F (PresetStoreTest, AFileWithAByteOrderMarkListsAndLoadsUnderItsName)
{
    // The colon cannot be in the file name, so seeing it in the list and as the current name
    // proves that the name was read from inside the file, past the mark.
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9: mark");
    const auto text = presetText (productAttribute (ownProduct) + " name=\"" + name + "\"", param ("chorusDepth", "37"));
    const auto file = folderOf (ownProduct).getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9 mark.thornwade-preset"));
    // The bytes are written directly rather than through writeFile, so the folder has to be made
    // here first.
    ASSERT_TRUE (folderOf (ownProduct).createDirectory().wasOk());

    juce::MemoryOutputStream bytes;
    // The three bytes are the UTF-8 form of the byte-order mark. They must come before the XML
    // declaration, and the length is given because they go in as raw bytes.
    bytes.write ("\xEF\xBB\xBF", 3);
    bytes << text;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));

    EXPECT_EQ (entryFor (file).name, name);
    ASSERT_TRUE (store.loadPresetFile (file));
    EXPECT_EQ (store.getCurrentName(), name);
    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 37.0f);
}

// A new name whose file name differs from another preset's only in letter case replaces that
// preset (the bar asks first), and the file is spelt as the new name cleans.
TEST_F (PresetStoreTest, ANewNameReplacesAPresetWhoseFileDiffersOnlyInCase)
{
    ASSERT_EQ (store.savePreset ("my jet x"), "");
    // Unlike a name that differs only in case, this one has a colon the old name lacks, so it
    // counts as new. It cleans to "My Jet X", which meets the old file regardless of case; one
    // file remains, in the new spelling.
    ASSERT_EQ (store.savePreset ("My Jet: X"), "");

    const auto files = folderOf (ownProduct).findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "My Jet X.thornwade-preset");
    EXPECT_EQ (store.getCurrentName(), "My Jet: X");
    EXPECT_EQ (entryFor (files[0]).name, "My Jet: X");
}

// The cleaning is a static function of the text alone, so no plug-in or folder is set up.
TEST (PresetNames, LongNamesAreCutToWhatEveryFileSystemTakes)
{
    // 140 characters and a suffix of 7 make 147. The cut is taken out of the part before the dot,
    // so 121 and 7 give 128 and the suffix survives whole.
    const auto longWithSuffix = juce::String::repeatedString ("x", 140) + ".abcdef";
    // This letter takes two bytes in UTF-8. 100 of them are fewer than 128 characters, yet 90 are
    // expected to remain, which is 180 bytes: the length in bytes limits a name too.
    const auto twoByteChars = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 100);
    // 89 two-byte letters and two blanks fill exactly 180 bytes, so the cut falls right behind the
    // blanks. They have to be trimmed after cutting, not just before, or the name would end in
    // blanks.
    const auto blankBeforeCut = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 89) + "  "
                                + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 10);

    const std::pair<juce::String, juce::String> cases[] = {
        { juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 128) },
        { longWithSuffix, juce::String::repeatedString ("x", 121) + ".abcdef" },
        { twoByteChars, juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 90) },
        { blankBeforeCut, juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 89) },
    };

    for (const auto& [typed, expected] : cases)
        EXPECT_EQ (PresetStore::cleanPresetName (typed), expected) << typed.length();
}

TEST_F (PresetStoreTest, SavedFileHoldsEveryParameterButTheBypassAndNoHostBookkeeping)
{
    // A restored host state leaves its bookkeeping attributes on the tree's root.
    juce::MemoryBlock block;
    // The state holds attributes and no parameters; these attributes belong to the host's project.
    // If saving copied the tree's root as it is, they would turn up in the preset file.
    juce::XmlElement hostState ("Parameters");
    hostState.setAttribute ("stateVersion", 13);
    hostState.setAttribute ("preset", "Ensemble");
    hostState.setAttribute ("presetModified", "1");
    hostState.setAttribute ("locked", "modMode");
    juce::AudioProcessor::copyXmlToBinary (hostState, block);
    restoreState (plugin, block);

    // A gain to find again in the file, and a bypass switched on so that leaving it out is tested
    // with a value that is set.
    setValue (plugin, "outputGain", -2.5f);
    setValue (plugin, "masterBypass", 1.0f);

    ASSERT_EQ (store.savePreset ("Layout"), "");
    const auto file = folderOf (ownProduct).getChildFile ("Layout.thornwade-preset");
    const auto text = file.loadFileAsString();

    // The layout is pinned as well: the declaration, line ends of carriage return and line feed,
    // and an indent of two spaces.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n  <Parameters"));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ThornwadePreset");
    // The exact counts of attributes here and on the Parameters element are what catch a
    // bookkeeping attribute that slipped through.
    ASSERT_EQ (root->getNumAttributes(), 2);
    EXPECT_EQ (root->getAttributeName (0), "product");
    EXPECT_EQ (root->getAttributeName (1), "name");
    ASSERT_EQ (root->getNumChildElements(), 1);

    const auto* parameters = root->getChildElement (0);
    EXPECT_EQ (parameters->getTagName(), "Parameters");
    ASSERT_EQ (parameters->getNumAttributes(), 1);
    EXPECT_EQ (parameters->getStringAttribute ("stateVersion"), "13");

    // The expected ids come from the plug-in's own parameters in their order, and the two arrays
    // are compared in sequence, so a reordering in the file fails as a missing entry does.
    juce::StringArray expectedIds;
    for (auto* p : state::rangedParameters (plugin.getParameterTree()))
        if (p->paramID != "masterBypass")
            expectedIds.add (p->paramID);

    juce::StringArray writtenIds;
    for (auto* child : parameters->getChildIterator())
        writtenIds.add (child->getStringAttribute ("id"));

    // A fixed number beside the computed list, so a parameter that disappears from the plug-in
    // itself is noticed too. Adding or removing one means changing this number on purpose.
    EXPECT_EQ (writtenIds.size(), 49);
    EXPECT_EQ (writtenIds, expectedIds);
    ASSERT_NE (parameters->getChildByAttribute ("id", "outputGain"), nullptr);
    EXPECT_EQ (parameters->getChildByAttribute ("id", "outputGain")->getDoubleAttribute ("value"), -2.5);
}

TEST_F (PresetStoreTest, FailedSaveReportsThePathAndKeepsTheCurrentPreset)
{
    // A folder that is not empty in the way of the preset file, and a file in the way of the
    // preset folder. (Writing retries for half a second before it gives up.)
    const auto blockedFile = folderOf (ownProduct).getChildFile ("Taken.thornwade-preset");
    // This makes a folder with the very name the preset file needs and puts a file inside, so the
    // save can neither write to it nor replace it.
    writeFile (blockedFile, "inside.txt", "x");

    EXPECT_EQ (store.savePreset ("Taken"), "Couldn't save " + blockedFile.getFullPathName() + ". The folder may be read-only.");
    EXPECT_EQ (store.getCurrentName(), "Default");
    EXPECT_EQ (programChanges.count(), 0);

    const auto folder = folderOf (ownProduct);
    // The second way to fail: a plain file now stands where the product's folder belongs, so
    // creating the folder fails and the message names the folder, not a preset file.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("x"));

    EXPECT_EQ (store.savePreset ("Any"), "Couldn't create " + folder.getFullPathName());
    EXPECT_EQ (store.getCurrentName(), "Default");
    EXPECT_EQ (programChanges.count(), 0);
}

TEST_F (PresetStoreTest, SavedPresetLoadsBackEveryValueExceptTheBypass)
{
    // Each parameter is moved to the other side from its default: a default below 0.5 goes to 0.7,
    // others to 0.2. A switch that is off by default turns on. Converting to the real value and
    // back lands on a value the parameter can hold, so the later comparison is not upset by
    // rounding.
    for (auto* p : state::rangedParameters (plugin.getParameterTree()))
        p->setValueNotifyingHost (p->convertTo0to1 (p->convertFrom0to1 (p->getDefaultValue() < 0.5f ? 0.7f : 0.2f)));

    std::map<juce::String, float> saved;
    for (auto* p : state::rangedParameters (plugin.getParameterTree()))
        saved[p->paramID] = state::presentValue (*p);

    ASSERT_EQ (store.savePreset ("Everything"), "");
    // Replaces the values just saved, so that they can only come back from the file. The bypass is
    // set by hand, since the preset must not touch it.
    store.loadFactoryPreset (0);
    setValue (plugin, "masterBypass", 0.0f);

    ASSERT_TRUE (store.loadPresetFile (folderOf (ownProduct).getChildFile ("Everything.thornwade-preset")));

    for (const auto& [identifier, value] : saved)
    {
        if (identifier != "masterBypass")
        {
            EXPECT_FLOAT_EQ (valueOf (plugin, identifier), value) << identifier;
        }
    }

    EXPECT_EQ (valueOf (plugin, "masterBypass"), 0.0f);
    EXPECT_EQ (store.getCurrentName(), "Everything");
    EXPECT_FALSE (store.isModified());
}

//==============================================================================
// Loading files

TEST_F (PresetStoreTest, OwnFilesNeverWriteTheBypass)
{
    struct Case
    {
        const char* what;
        float bypassBefore;
        juce::String params;
        float expectedModOn;
    };

    // The third case traced: bypassed with the module off, the file says module on and bypass off;
    // afterwards the module is on and the plug-in still bypassed. An entry for the bypass is
    // ignored and does not make the file invalid.
    const Case cases[] = {
        { "saved off, loaded bypassed", 1.0f, param ("modOn", "0"), 0.0f },
        { "saved on, loaded bypassed", 1.0f, param ("modOn", "1"), 1.0f },
        { "file with a bypass entry", 1.0f, param ("modOn", "1") + param ("masterBypass", "0"), 1.0f },
        { "file with a bypass entry, not bypassed", 0.0f, param ("modOn", "1") + param ("masterBypass", "1"), 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setValue (plugin, "masterBypass", c.bypassBefore);
        // The module starts opposite to the bypass, so the two never hold the same value before a
        // load.
        setValue (plugin, "modOn", 1.0f - c.bypassBefore);

        ASSERT_TRUE (store.loadPresetFile (writeUserPreset ("Bypass.thornwade-preset", c.params)));

        EXPECT_EQ (valueOf (plugin, "masterBypass"), c.bypassBefore);
        EXPECT_EQ (valueOf (plugin, "modOn"), c.expectedModOn);
    }
}

TEST_F (PresetStoreTest, LockedParameterSurvivesEveryKindOfLoadAndNeverCountsAsModified)
{
    // The locked value is tested against files that name it with another value, 10, and against
    // one that leaves it out, where a load could otherwise put something else in its place.
    const auto ownFile = writeUserPreset ("Own.thornwade-preset", param ("chorusDepth", "10") + param ("chorusRate", "3"));
    const auto ownFileWithout = writeUserPreset ("Without.thornwade-preset", param ("chorusRate", "3"));
    const auto siblingFile = writeSiblingPreset ("Sib.thornwade-preset", param ("chorusDepth", "10") + param ("chorusRate", "3"));

    const std::pair<const char*, std::function<void()>> loads[] = {
        { "factory", [this] { store.loadFactoryPreset (4); } },
        { "own file", [&] { EXPECT_TRUE (store.loadPresetFile (ownFile)); } },
        { "own file without the parameter", [&] { EXPECT_TRUE (store.loadPresetFile (ownFileWithout)); } },
        { "sibling file", [&] { EXPECT_TRUE (store.loadPresetFile (siblingFile)); } },
    };

    // The value is set before locking; 80 is what every load below has to leave in place.
    setValue (plugin, "chorusDepth", 80.0f);
    store.setLocked ("chorusDepth", true);

    for (const auto& [what, load] : loads)
    {
        SCOPED_TRACE (what);
        // Set back each round, because the previous load has already moved it and an unchanged
        // value would not show that this one was applied.
        setValue (plugin, "chorusRate", 1.0f);

        load();

        EXPECT_EQ (valueOf (plugin, "chorusDepth"), 80.0f);
        EXPECT_NE (valueOf (plugin, "chorusRate"), 1.0f) << "the unlocked neighbour is loaded";
        // The file says 10 and the parameter stands at 80, yet the preset counts as unmodified:
        // locked parameters are left out of the comparison.
        EXPECT_FALSE (store.isModified());

        // A lock holds against loading, not against turning the knob. The move is made without
        // setting the modified mark, and then undone for the next round.
        setValue (plugin, "chorusDepth", 20.0f);
        EXPECT_FALSE (store.isModified());
        setValue (plugin, "chorusDepth", 80.0f);
    }
}

TEST_F (PresetStoreTest, OnlyPresetFilesOfThisProductOrASiblingLoad)
{
    const auto own = productAttribute (ownProduct);
    // The comment is 1,048,576 characters long, and the file is otherwise a valid preset of this
    // product, so its size is the one reason left to refuse it.
    const auto oversized = presetText (own, param ("chorusDepth", "10") + "<!--" + juce::String::repeatedString ("x", 1 << 20) + "-->");

    // Tag names match in any letter case, but the product's name has to match exactly. A file
    // without a stateVersion, as in the second case, still loads.
    const std::tuple<const char*, juce::String, bool> cases[] = {
        { "root tag in other letter case", presetText (own, param ("chorusDepth", "10"), "13", "thornwadepreset"), true },
        { "parameter element in other letter case", "<ThornwadePreset " + own + "><parameters>" + param ("chorusDepth", "10") + "</parameters></ThornwadePreset>", true },
        { "sibling product", presetText (productAttribute (sibling), param ("chorusDepth", "10")), true },
        { "another maker's product", presetText (productAttribute ("Acme Chorus"), param ("chorusDepth", "10")), false },
        { "product in other letter case", presetText (productAttribute ("thornwade modulation"), param ("chorusDepth", "10")), false },
        { "no product", presetText ({}, param ("chorusDepth", "10")), false },
        { "other root tag", presetText (own, param ("chorusDepth", "10"), "13", "Preset"), false },
        { "no parameter element", "<ThornwadePreset " + own + "><Other/></ThornwadePreset>", false },
        { "not XML", "chorusDepth=10", false },
        { "empty file", "", false },
        { "far larger than any preset", oversized, false },
    };

    for (const auto& [what, text, loads] : cases)
    {
        SCOPED_TRACE (what);
        store.loadFactoryPreset (0);
        setValue (plugin, "chorusDepth", 80.0f);
        // A current name without index or file, so a refused load can be seen to leave it
        // standing, along with the 80 set above.
        store.markCurrent ("Before", -1, {});

        // The sibling's preset is written into this product's own folder here as well, and still
        // has to load: the product attribute decides whose preset it is.
        const auto file = writeFile (folderOf (ownProduct), "Case.thornwade-preset", text);

        EXPECT_EQ (store.loadPresetFile (file), loads);
        EXPECT_EQ (valueOf (plugin, "chorusDepth"), loads ? 10.0f : 80.0f);
        EXPECT_EQ (store.getCurrentName(), loads ? "Case" : "Before");
    }

    // A path with nothing behind it and a path to a folder are refused by a plain false, like a
    // bad file.
    EXPECT_FALSE (store.loadPresetFile (folderOf (ownProduct).getChildFile ("Missing.thornwade-preset")));
    EXPECT_FALSE (store.loadPresetFile (folderOf (ownProduct)));
}

TEST_F (PresetStoreTest, SiblingValuesAreTakenOnlyWithinTheRange)
{
    // The parameter runs from 0.1 to 10. A value a hair outside is pulled to the end: 10.0005
    // gives 10 and 0.0995 gives 0.1. At 10.002 or 0.0985 it is too far off and the 2.0 set
    // beforehand stays, as it does for values that are no finite number.
    const std::pair<const char*, float> cases[] = {
        { "50", 2.0f },
        { "10.002", 2.0f },
        { "10.0005", 10.0f },
        { "0.0995", 0.1f },
        { "0.0985", 2.0f },
        { "nan", 2.0f },
        { "inf", 2.0f },
        { "4.5", 4.5f },
    };

    for (const auto& [fileValue, expected] : cases)
    {
        SCOPED_TRACE (fileValue);
        setValue (plugin, "chorusRate", 2.0f);
        setValue (plugin, "chorusDepth", 80.0f);
        setValue (plugin, "masterBypass", 0.0f);

        // Besides the value under test, the file carries a bypass entry and an element without a
        // value. Neither may have an effect: modDepth keeps the 50 of a fresh plug-in.
        const auto file = writeSiblingPreset ("Sib.thornwade-preset", param ("chorusRate", fileValue)
                                                                          + param ("masterBypass", "1")
                                                                          + "<PARAM id=\"modDepth\"/>");
        // Values that are not taken are skipped one by one; the file as a whole still loads and
        // becomes current.
        ASSERT_TRUE (store.loadPresetFile (file));

        EXPECT_FLOAT_EQ (valueOf (plugin, "chorusRate"), expected);
        EXPECT_EQ (valueOf (plugin, "chorusDepth"), 80.0f) << "parameters the file does not name stay";
        EXPECT_EQ (valueOf (plugin, "masterBypass"), 0.0f);
        EXPECT_EQ (valueOf (plugin, "modDepth"), 50.0f);
        EXPECT_EQ (store.getCurrentName(), "Sib");
        EXPECT_EQ (store.getCurrentIndex(), -1);
    }
}

// A stored name counts where it leads to the file's name; a file without one (from an earlier
// version), or renamed or copied outside the plug-in, goes by its file's name.
TEST_F (PresetStoreTest, CurrentNameComesFromTheNameAttributeOrElseTheFileName)
{
    // The stored name is cleaned and compared with the file's name. "From: File" cleans to "From
    // File" and is used; "Inner Name" leads elsewhere, so the file was renamed and its own name
    // wins. A name that differs just in case gives way to the file's spelling.
    const std::pair<juce::String, juce::String> cases[] = {
        { productAttribute (ownProduct), "From File" },
        { productAttribute (ownProduct) + " name=\"From: File\"", "From: File" },
        { productAttribute (ownProduct) + " name=\"From File\"", "From File" },
        { productAttribute (ownProduct) + " name=\"Inner Name\"", "From File" },
        { productAttribute (ownProduct) + " name=\"from file\"", "From File" },
        { productAttribute (ownProduct) + " name=\"\"", "From File" },
    };

    for (const auto& [rootAttributes, expected] : cases)
    {
        SCOPED_TRACE (rootAttributes.toStdString());
        const auto file = writeFile (folderOf (ownProduct), "From File.thornwade-preset", presetText (rootAttributes, {}));

        ASSERT_TRUE (store.loadPresetFile (file));
        EXPECT_EQ (store.getCurrentName(), expected);
    }
}

TEST_F (PresetStoreTest, HugeNegativeVersionInAFileMigratesAsVersionOne)
{
    // The smallest 32-bit integer. Versions below 1 count as 1, so the migration starts there
    // instead of stepping up from minus two billion.
    const auto ownFile = writeUserPreset ("Old.thornwade-preset", param ("tremoloNote", "3") + param ("chorusDepth", "33"),
                                          "-2147483648");
    ASSERT_TRUE (store.loadPresetFile (ownFile));
    // Read from the stored state, not from the parameter, to see what the migration made of the
    // file: the 3 written above has become 4.
    EXPECT_EQ (plugin.getParameterTree().state.getChildWithProperty ("id", "tremoloNote").getProperty ("value").toString().getIntValue(), 4);
    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 33.0f);

    // A second store on the same parameters, whose migration counts its steps.
    std::vector<int> steps;
    // The callback notes the version each step starts from and then hands over to the real
    // migration, so this store behaves as the plug-in's own does while the steps can be counted.
    PresetStore counting { plugin.getParameterTree(),
                           [&steps] (juce::XmlElement& xml, int from) {
                               steps.push_back (from);
                               state::migrateState (xml, from);
                           },
                           ownProduct, thornwade::presets::presetSharingProducts(), {}, folders.base };
    // This version is below what a 32-bit integer holds, and the file takes the sibling's path.
    // Twelve steps, from 1 to 12, bring it to version 13.
    const auto siblingFile = writeSiblingPreset ("Old.thornwade-preset", param ("chorusDepth", "44"), "-99999999999");

    ASSERT_TRUE (counting.loadPresetFile (siblingFile));
    EXPECT_EQ (steps, std::vector<int> ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 44.0f);
}

//==============================================================================
// Current preset and modified mark

TEST_F (PresetStoreTest, ModifiedMarkFollowsTheDistanceFromTheLoadedValues)
{
    const auto file = writeUserPreset ("Mark.thornwade-preset", param ("chorusDepth", "30"));

    const std::pair<const char*, std::function<void()>> loads[] = {
        { "factory", [this] { store.loadFactoryPreset (4); } },
        { "file", [&] { EXPECT_TRUE (store.loadPresetFile (file)); } },
    };

    for (const auto& [what, load] : loads)
    {
        SCOPED_TRACE (what);
        load();
        EXPECT_FALSE (store.isModified());

        // getValue works in 0 to 1, so the offsets below are shares of the range: 0.00005 lies
        // within the tolerance of 0.0001 and 0.0003 outside it.
        auto& rate = parameterOf (plugin, "chorusRate");
        const auto loaded = rate.getValue();

        rate.setValueNotifyingHost (loaded + 0.00005f);
        EXPECT_FALSE (store.isModified()) << "a move within 0.0001 of the range";

        rate.setValueNotifyingHost (loaded + 0.0003f);
        EXPECT_TRUE (store.isModified());

        // The mark follows from the present distance to the loaded values and is not kept once
        // set, so going back clears it.
        rate.setValueNotifyingHost (loaded);
        EXPECT_FALSE (store.isModified());

        setValue (plugin, "masterBypass", 1.0f - valueOf (plugin, "masterBypass"));
        EXPECT_FALSE (store.isModified()) << "the bypass is not part of a preset";
    }
}

TEST_F (PresetStoreTest, RestoreCurrentFindsTheNamedPresetWithoutApplyingIt)
{
    // The file says 10 while the knob is put at 80, so applying the preset would be noticed in
    // every round.
    const auto mine = writeUserPreset ("Mine.thornwade-preset", param ("chorusDepth", "10"));
    setValue (plugin, "chorusDepth", 80.0f);

    struct Case
    {
        const char* name;
        bool modified;
        int expectedIndex;
        juce::File expectedFile;
    };

    // The index or the file is found from the name, and the modified mark is taken over as given.
    // A name that matches no preset is kept, with index -1 and no file, so a project still shows
    // what it was saved with.
    const Case cases[] = {
        { "Lush Chorus", true, 4, {} },
        { "Lush Chorus", false, 4, {} },
        { "Mine", false, -1, mine },
        { "Unknown", false, -1, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store.restoreCurrent (c.name, c.modified);

        EXPECT_EQ (store.getCurrentName(), c.name);
        EXPECT_EQ (store.getCurrentIndex(), c.expectedIndex);
        EXPECT_EQ (store.isModified(), c.modified);
        EXPECT_EQ (store.currentUserPresetFile(), c.expectedFile);
        EXPECT_EQ (valueOf (plugin, "chorusDepth"), 80.0f);
    }

    EXPECT_EQ (programChanges.count(), 0);
}

TEST_F (PresetStoreTest, CurrentUserPresetFileIsOnlyAnExistingFileOfThisProduct)
{
    ASSERT_EQ (store.savePreset ("Mine"), "");
    const auto mine = folderOf (ownProduct).getChildFile ("Mine.thornwade-preset");
    EXPECT_EQ (store.currentUserPresetFile(), mine);

    store.loadFactoryPreset (2);
    EXPECT_EQ (store.currentUserPresetFile(), juce::File());

    // The sibling's preset does become current, but its file belongs to another product and so is
    // not offered as one of the user's own.
    ASSERT_TRUE (store.loadPresetFile (writeSiblingPreset ("Sib.thornwade-preset", {})));
    EXPECT_EQ (store.currentUserPresetFile(), juce::File());

    ASSERT_TRUE (store.loadPresetFile (mine));
    // Removed without telling the store, which therefore has to look at the disk when asked
    // instead of relying on what it loaded.
    mine.deleteFile();
    EXPECT_EQ (store.currentUserPresetFile(), juce::File());
}

//==============================================================================
// Stepping

TEST_F (PresetStoreTest, SteppingWalksTheListAndWrapsRound)
{
    // Without user files the last factory preset is followed by the first.
    store.loadFactoryPreset (14);
    store.stepPreset (+1);
    EXPECT_EQ (store.getCurrentName(), "Default");

    writeUserPreset ("b.thornwade-preset", {});
    writeUserPreset ("A.thornwade-preset", {});
    writeSiblingPreset ("Tape.thornwade-preset", {});

    // The list is now the 15 factory presets, then A, b and Tape. Stepping on from Tape wraps to
    // "Default", and back from "Default" to Tape.
    const std::tuple<const char*, int, const char*> steps[] = {
        { "Driven Vibe", +1, "A" },
        { "A", +1, "b" },
        { "b", +1, "Tape" },
        { "Tape", +1, "Default" },
        { "Default", -1, "Tape" },
        { "A", -1, "Driven Vibe" },
    };

    for (const auto& [from, delta, to] : steps)
    {
        SCOPED_TRACE (juce::String (from) + (delta > 0 ? " +1" : " -1"));
        // Puts the store at the starting point by name, so that each row stands on its own and no
        // values are loaded for it.
        store.restoreCurrent (from, false);
        const auto changesBefore = programChanges.count();

        store.stepPreset (delta);

        EXPECT_EQ (store.getCurrentName(), to);
        EXPECT_EQ (programChanges.count(), changesBefore + 1);
    }

    // With no current preset, a step forward begins at the first entry and a step back at the
    // last.
    const std::pair<int, const char*> withoutCurrent[] = { { +1, "Default" }, { -1, "Tape" } };

    for (const auto& [delta, to] : withoutCurrent)
    {
        store.markCurrent ({}, -1, {});
        store.stepPreset (delta);
        EXPECT_EQ (store.getCurrentName(), to) << delta;
    }
}

TEST_F (PresetStoreTest, SteppingSkipsFilesThatCannotBeLoaded)
{
    // One file that is no XML and one that is well formed but of another maker: the two sort
    // before C, so a step from either side has to pass over both.
    writeFile (folderOf (ownProduct), "A.thornwade-preset", "not a preset");
    writeFile (folderOf (ownProduct), "B.thornwade-preset", presetText (productAttribute ("Acme Chorus"), {}));
    writeUserPreset ("C.thornwade-preset", {});

    store.loadFactoryPreset (14);
    store.stepPreset (+1);
    EXPECT_EQ (store.getCurrentName(), "C");

    store.stepPreset (-1);
    EXPECT_EQ (store.getCurrentName(), "Driven Vibe");
}

TEST (PresetStepping, OnlyUnreadableFilesAndNoFactoryListDoNothing)
{
    FreshPresetFolders folders;
    // With an empty factory list, the two broken files are all there is to step to. The walk has
    // to end after trying them instead of going round for good, and must leave the current preset
    // alone.
    ThornwadeEffectsAudioProcessor plugin { std::vector<thornwade::presets::FactoryPreset>() };
    ProgramChangeCounter programChanges { plugin };
    auto& store = plugin.getPresetStore();
    const auto folder = store.presetFolder (ownProduct);
    folder.createDirectory();
    folder.getChildFile ("A.thornwade-preset").replaceWithText ("garbage");
    folder.getChildFile ("B.thornwade-preset").replaceWithText ("<ThornwadePreset/>");
    store.markCurrent ("Kept", -1, {});

    // Steps of 7 are larger than the list of two, so the wrapping is tried with nothing loadable
    // as well.
    for (const auto delta : { +1, -1, +7, -7 })
    {
        store.stepPreset (delta);
        EXPECT_EQ (store.getCurrentName(), "Kept");
    }

    EXPECT_EQ (programChanges.count(), 0);
}

TEST_F (PresetStoreTest, SteppingByMoreThanOneStaysInsideTheList)
{
    store.loadFactoryPreset (1);

    // With 15 entries, 1 - 17 is -16, which wraps to 14. The remainder operator alone would give
    // -1, so negative results need bringing back into the list.
    store.stepPreset (-17);
    EXPECT_EQ (store.getCurrentName(), store.getFactoryPresetName (14));

    // 14 + 17 is 31, two full rounds and one more, so this ends at 1, where the test began.
    store.stepPreset (17);
    EXPECT_EQ (store.getCurrentName(), store.getFactoryPresetName (1));
}

//==============================================================================
// Deleting

TEST_F (PresetStoreTest, DeletingRemovesOnlyFilesOfThisProduct)
{
    const auto current = writeUserPreset ("Current.thornwade-preset", {});
    const auto other = writeUserPreset ("Other.thornwade-preset", {});
    const auto siblingFile = writeSiblingPreset ("Sib.thornwade-preset", {});
    ASSERT_TRUE (store.loadPresetFile (current));

    // Deleting a preset that is not current changes neither the current name nor the count, which
    // stays at the 1 from loading.
    EXPECT_EQ (store.deletePreset (entryFor (other)), "");
    EXPECT_FALSE (other.exists());
    EXPECT_EQ (store.getCurrentName(), "Current");
    EXPECT_EQ (programChanges.count(), 1);

    // Deleting the current one leaves no current preset, and the host is told once.
    EXPECT_EQ (store.deletePreset (entryFor (current)), "");
    EXPECT_FALSE (current.exists());
    EXPECT_EQ (store.getCurrentName(), "");
    EXPECT_EQ (store.getCurrentIndex(), -1);
    EXPECT_EQ (programChanges.count(), 2);

    // A known current preset for the refusals below to leave untouched. Loading it this way is not
    // counted as a program change: the count is still 2 at the end.
    store.loadFactoryPreset (3);
    const auto refused = [] (const juce::File& file) {
        return "Couldn't delete " + file.getFullPathName() + ". The folder may be read-only.";
    };

    EXPECT_EQ (store.deletePreset (entryFor (siblingFile)), refused (siblingFile));
    EXPECT_TRUE (siblingFile.existsAsFile());

    // The entry is put together by hand because its file is already gone and entryFor would find
    // nothing. The store must not take a missing file for a successful delete.
    EXPECT_EQ (store.deletePreset ({ "Missing", -1, current, "User" }), refused (current));
    // Entry 3 is a factory preset and has no file, so the path in the message is empty.
    EXPECT_EQ (store.deletePreset (store.listPresets()[3]), refused ({}));

    // A folder with a preset's extension must not be removed, as its contents would be lost with
    // it.
    const auto folderNamedLikeAPreset = folderOf (ownProduct).getChildFile ("Folder.thornwade-preset");
    folderNamedLikeAPreset.createDirectory();
    EXPECT_EQ (store.deletePreset ({ "Folder", -1, folderNamedLikeAPreset, "User" }), refused (folderNamedLikeAPreset));
    EXPECT_TRUE (folderNamedLikeAPreset.isDirectory());

    EXPECT_EQ (store.getCurrentName(), store.getFactoryPresetName (3));
    EXPECT_EQ (programChanges.count(), 2);
}
} // namespace
