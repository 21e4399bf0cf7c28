/*
 * Checks how the plug-in's state is written to and read from the host's binary block: a magic
 * number, a length, XML text in UTF-8 and a closing zero byte. Some tests save a state and inspect
 * or restore it; others build a block by hand, with faults put in on purpose, and pass it to the
 * plug-in. The outcome is read from the parameters, the preset store or a newly saved block.
 * Together they cover a document's whole way in: acceptance of the block, migration from its
 * declared version, repair of values, and the preset name, modified mark and lock list held on the
 * root element.
 */
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>

namespace
{
using thornwade::presets::PresetStore;
using thornwade::test::FreshPresetFolders;
using thornwade::test::restoreState;
using thornwade::test::saveState;
using thornwade::test::setValue;
using thornwade::test::valueOf;
namespace state = thornwade::state;

// The characters "VC2!" as a little-endian number: 'V' is 0x56 and comes first in the block, then
// 'C' 0x43, '2' 0x32 and '!' 0x21.
constexpr juce::uint32 magic = 0x21324356;

/** A state block around any text, with a length field of the caller's choosing. */
juce::MemoryBlock blockWithText (const juce::String& text, std::optional<juce::uint32> lengthField = {})
{
    // Counts the UTF-8 bytes without the closing zero, which is also what the length field holds
    // by default. A text of 10 bytes gives a block of 4 + 4 + 10 + 1 = 19 bytes.
    const auto bytes = text.getNumBytesAsUTF8();
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) magic);
    out.writeInt ((int) lengthField.value_or ((juce::uint32) bytes));
    out.write (text.toRawUTF8(), bytes);
    out.writeByte (0);
    // The stream may enlarge the block beyond what has been written; flushing trims it to the real
    // size. That has to happen before the return, as the stream is destroyed only after the result
    // has been formed.
    out.flush();
    return block;
}

// The value goes in without escaping, which lets a test write character references into it.
juce::String param (const juce::String& identifier, const juce::String& value)
{
    return "<PARAM id=\"" + identifier + "\" value=\"" + value + "\"/>";
}

/** The value the parameter tree holds for an identifier, as text. */
juce::String treeValue (ThornwadeEffectsAudioProcessor& plugin, const juce::String& identifier)
{
    // An identifier without an entry gives an invalid tree, and so an empty text.
    return plugin.getParameterTree().state.getChildWithProperty ("id", identifier).getProperty ("value").toString();
}

class PluginStateTest : public ::testing::Test
{
protected:
    FreshPresetFolders folders;
    ThornwadeEffectsAudioProcessor plugin;
    PresetStore& store = plugin.getPresetStore();
};

//==============================================================================
// Round trip

TEST_F (PluginStateTest, SavedStateRestoresEveryParameterPresetNameModifiedMarkAndLockList)
{
    for (const auto modified : { true, false })
    {
        SCOPED_TRACE (modified ? "modified" : "not modified");
        // Made anew in each round, so no lock or value is left over from the round before.
        ThornwadeEffectsAudioProcessor source;

        // Every parameter to a legal value well away from its default.
        for (auto* p : state::rangedParameters (source.getParameterTree()))
        {
            // Defaults in the lower half go to 0.83, the others to 0.17. The way through the real
            // unit and back snaps the value to a legal one: for a switch with the range 0..1 in
            // steps of 1, 0.83 becomes 1.
            const auto legal = p->convertTo0to1 (p->convertFrom0to1 (p->getDefaultValue() < 0.5f ? 0.83f : 0.17f));
            p->setValueNotifyingHost (legal);
            // Without this distance a value that was never restored could still pass the
            // comparison below.
            ASSERT_GT (std::abs (p->getValue() - p->getDefaultValue()), 0.01f) << p->paramID;
        }

        // Marked after the values were moved, so that those moves do not count as changes to the
        // preset; only the chorusDepth change below does.
        source.getPresetStore().markCurrent ("Lush Chorus", 4, {});

        if (modified)
            setValue (source, "chorusDepth", 12.0f);

        source.getPresetStore().setLocked ("modMode", true);
        source.getPresetStore().setLocked ("outputGain", true);

        // A second instance still at its defaults, so the values it shows after the restore must
        // have come from the block.
        ThornwadeEffectsAudioProcessor restored;
        restoreState (restored, saveState (source));

        for (auto* p : state::rangedParameters (source.getParameterTree()))
            EXPECT_FLOAT_EQ (valueOf (restored, p->paramID), valueOf (source, p->paramID)) << p->paramID;

        EXPECT_EQ (restored.getPresetStore().getCurrentName(), "Lush Chorus");
        EXPECT_EQ (restored.getPresetStore().getCurrentIndex(), 4);
        EXPECT_EQ (restored.getPresetStore().isModified(), modified);
        EXPECT_EQ (restored.getPresetStore().getLockedIds(), juce::StringArray ({ "modMode", "outputGain" }));
        EXPECT_EQ (restored.getCurrentProgram(), modified ? 0 : 4);
    }
}

TEST_F (PluginStateTest, StateBlockIsTheFrameworksXmlBlockWithBookkeepingOnTheRoot)
{
    // The preset is marked before outputGain moves, which is why presetModified is expected to be
    // "1" below.
    store.markCurrent ("Ensemble", 6, {});
    store.setLocked ("modMode", true);
    setValue (plugin, "outputGain", -3.5f);

    const auto block = saveState (plugin);
    const auto* bytes = static_cast<const char*> (block.getData());

    // The checks below read the header and the last byte directly, so a shorter block has to end
    // the test here.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The 9 bytes not counted are the magic number, the length field itself and the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");

    // The number and the order of the attributes are fixed here, so adding one to the saved state
    // means extending both lists below.
    ASSERT_EQ (xml->getNumAttributes(), 4);
    const juce::StringArray names { "stateVersion", "preset", "presetModified", "locked" };
    const juce::StringArray values { "13", "Ensemble", "1", "modMode" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), names[i]);
        EXPECT_EQ (xml->getAttributeValue (i), values[i]);
    }

    const auto parameters = state::rangedParameters (plugin.getParameterTree());
    // One child for each parameter and no others, in the order in which rangedParameters returns
    // them.
    ASSERT_EQ (xml->getNumChildElements(), (int) parameters.size());

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto* child = xml->getChildElement ((int) i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getStringAttribute ("id"), parameters[i]->paramID);
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), state::presentValue (*parameters[i]));
    }
}

TEST_F (PluginStateTest, ChildrenOfForeignIdentifiersAreCarriedAlong)
{
    // Neither the delayTime entry nor the Extra element belongs to a parameter of this plug-in,
    // yet both have to survive a restore followed by a save.
    restoreState (plugin, blockWithText ("<Parameters stateVersion=\"13\">" + param ("delayTime", "350.5")
                                         + "<Extra note=\"kept\"/></Parameters>"));

    const auto saved = saveState (plugin);
    const auto xml = state::readStateBlock (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    const auto* delayTime = state::findParamElement (*xml, "delayTime");
    ASSERT_NE (delayTime, nullptr);
    EXPECT_EQ (delayTime->getDoubleAttribute ("value"), 350.5);
    ASSERT_NE (xml->getChildByName ("Extra"), nullptr);
    EXPECT_EQ (xml->getChildByName ("Extra")->getStringAttribute ("note"), "kept");
}

//==============================================================================
// Versions and migration

/** The value of a "PARAM" child in a state block as the host receives it, read with the framework's own reader. */
double savedValue (ThornwadeEffectsAudioProcessor& plugin, const juce::String& identifier)
{
    const auto block = saveState (plugin);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    // NaN equals nothing, not even itself, so an unreadable block or a missing entry fails the
    // caller's comparison instead of passing for a 0.
    if (xml == nullptr)
        return std::numeric_limits<double>::quiet_NaN();

    const auto* child = xml->getChildByAttribute ("id", identifier);
    return child != nullptr ? child->getDoubleAttribute ("value") : std::numeric_limits<double>::quiet_NaN();
}

TEST_F (PluginStateTest, MigrationRunsTheRulesOfEveryVersionFromTheDeclaredOne)
{
    // The notes 3 and 4 of the delay and the tremolo of the shared state scheme swap places from
    // version 1; the ducking of the delay and the reverb turns from 0..100 % into 0..-40 dB from
    // version 11. Each document carries all four entries.
    const juce::StringArray identifiers { "delayNote", "tremoloNote", "delayDuck", "reverbDuck" };

    struct Case
    {
        const char* stateVersion; // nullptr: no attribute
        std::array<const char*, 4> written;
        std::array<double, 4> restored;
    };

    // Version 1 gets both rules: a delayNote of 3 becomes 4, and a ducking of 50 becomes 50 * -0.4
    // = -20. Ducking is limited to 0..100 first, so 150 gives -40 and -10 gives 0. A note of 3.4
    // counts as 3 and becomes 4, while 5 is not part of the swap. Versions 2 to 11 get only the
    // ducking rule, and from 12 on nothing changes. 4294967297 is 2^32 + 1: wrapped to 32 bits it
    // would be version 1 and get migrated.
    const Case cases[] = {
        { "1", { "3", "4", "50", "150" }, { 4.0, 3.0, -20.0, -40.0 } },
        { "1", { "4", "3", "100", "25" }, { 3.0, 4.0, -40.0, -10.0 } },
        { "1", { "5", "3.4", "-10", "0" }, { 5.0, 4.0, 0.0, 0.0 } },
        { "2", { "3", "4", "50", "150" }, { 3.0, 4.0, -20.0, -40.0 } },
        { "10", { "3", "4", "50", "150" }, { 3.0, 4.0, -20.0, -40.0 } },
        { "11", { "3", "4", "50", "150" }, { 3.0, 4.0, -20.0, -40.0 } },
        { "12", { "3", "4", "50", "150" }, { 3.0, 4.0, 50.0, 150.0 } },
        { "13", { "3", "4", "50", "150" }, { 3.0, 4.0, 50.0, 150.0 } },
        { "14", { "3", "4", "50", "150" }, { 3.0, 4.0, 50.0, 150.0 } },
        { nullptr, { "3", "4", "50", "150" }, { 4.0, 3.0, -20.0, -40.0 } },
        // Versions below 1 count as 1; huge numbers saturate instead of wrapping round.
        { "0", { "3", "4", "50", "150" }, { 4.0, 3.0, -20.0, -40.0 } },
        { "-2147483648", { "3", "4", "50", "150" }, { 4.0, 3.0, -20.0, -40.0 } },
        { "-99999999999999999999", { "3", "4", "50", "150" }, { 4.0, 3.0, -20.0, -40.0 } },
        { "4294967297", { "3", "4", "50", "150" }, { 3.0, 4.0, 50.0, 150.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stateVersion != nullptr ? c.stateVersion : "(none)");
        // With no version given the attribute is left out altogether, which is not the same as an
        // empty one.
        const auto version = c.stateVersion != nullptr ? juce::String (" stateVersion=\"") + c.stateVersion + "\"" : juce::String();

        juce::String children;
        for (int i = 0; i < 4; ++i)
            children += param (identifiers[i], c.written[(size_t) i]);

        restoreState (plugin, blockWithText ("<Parameters" + version + ">" + children + "</Parameters>"));

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (savedValue (plugin, identifiers[i]), c.restored[(size_t) i]) << identifiers[i];

        // The next save declares the current version whatever the document said, 14 included.
        // Otherwise the migrated values would be migrated again on the next load, and the swapped
        // notes would change back.
        const auto block = saveState (plugin);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "13");
    }
}

TEST (PluginState, MigrationIsCalledOncePerStepWhateverVersionTheDocumentClaims)
{
    // The callback receives the version a step starts from, so with 13 as the current version the
    // last step is 12, and a document of version 11 takes the steps 11 and 12. Very low versions
    // start at 1, which keeps the loop from running through billions of steps.
    const std::pair<const char*, std::vector<int>> cases[] = {
        { nullptr, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { "-2147483648", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { "-99999999999", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { "11", { 11, 12 } },
        { "13", {} },
        { "2147483647", {} },
    };

    ThornwadeEffectsAudioProcessor plugin;

    for (const auto& [version, expectedSteps] : cases)
    {
        SCOPED_TRACE (version != nullptr ? version : "(none)");
        juce::XmlElement xml ("Parameters");

        if (version != nullptr)
            xml.setAttribute ("stateVersion", version);

        std::vector<int> steps;
        // Called directly with a callback that only records its steps, so the sequence can be
        // checked apart from what the real rules do to the values.
        state::restoreStateXml (plugin.getParameterTree(), state::stateVersion,
                                [&steps] (juce::XmlElement&, int from) { steps.push_back (from); }, xml);

        EXPECT_EQ (steps, expectedSteps);
    }
}

//==============================================================================
// Repair of missing and broken values

TEST_F (PluginStateTest, MissingOrNonFiniteValuesBecomeTheDefault)
{
    // Each row holds the children of the document and the chorusDepth expected afterwards, where
    // 25 is the default. Text without a leading number, such as "abc", reads as 0; that is a
    // finite value, so it stays 0 and is not replaced by the default.
    const std::pair<juce::String, float> cases[] = {
        { "", 25.0f },
        { param ("chorusDepth", "inf"), 25.0f },
        { param ("chorusDepth", "-inf"), 25.0f },
        { param ("chorusDepth", "nan"), 25.0f },
        { "<PARAM id=\"chorusDepth\"/>", 25.0f },
        // Only "PARAM" children reach the parameter tree, so another element is no entry.
        { "<Other id=\"chorusDepth\" value=\"60\"/>", 25.0f },
        // The leading number counts; the parameter's range then clamps it.
        { param ("chorusDepth", "40abc"), 40.0f },
        { param ("chorusDepth", "abc"), 0.0f },
        { param ("chorusDepth", "250"), 100.0f },
        // The first entry of a parameter counts; later ones are dropped, however broken.
        { param ("chorusDepth", "40") + param ("chorusDepth", "nan"), 40.0f },
        { param ("chorusDepth", "40") + param ("chorusDepth", "70"), 40.0f },
    };

    for (const auto& [children, expected] : cases)
    {
        SCOPED_TRACE (children.toStdString());
        // No row expects 80, so a restore that did nothing cannot pass.
        setValue (plugin, "chorusDepth", 80.0f);

        restoreState (plugin, blockWithText ("<Parameters stateVersion=\"13\">" + children + "</Parameters>"));

        EXPECT_EQ (valueOf (plugin, "chorusDepth"), expected);

        // The other parameters have no entry in these documents, and they must end up finite as
        // well.
        for (auto* p : state::rangedParameters (plugin.getParameterTree()))
            EXPECT_TRUE (std::isfinite (p->getValue())) << p->paramID;
    }
}

TEST_F (PluginStateTest, DocumentWithoutChildrenRestoresEveryDefault)
{
    setValue (plugin, "modMode", 4.0f);
    setValue (plugin, "outputGain", 6.0f);
    setValue (plugin, "masterBypass", 1.0f);

    restoreState (plugin, blockWithText ("<Parameters stateVersion=\"13\"/>"));

    // The bypass is included: unlike loading a factory preset, restoring a state resets it too.
    for (auto* p : state::rangedParameters (plugin.getParameterTree()))
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->paramID;
}

//==============================================================================
// Lock list and current preset

TEST_F (PluginStateTest, LockedAttributeReplacesTheLockList)
{
    // Empty entries and repeats are dropped, and the identifiers keep the order in which they
    // first appear.
    const std::pair<juce::String, juce::StringArray> cases[] = {
        { "", {} },
        { "modMode,outputGain", { "modMode", "outputGain" } },
        { "outputGain,modMode,outputGain,,modMode", { "outputGain", "modMode" } },
    };

    for (const auto& [locked, expected] : cases)
    {
        SCOPED_TRACE (locked.toStdString());
        // Locked before each row and named in none of them, so it would still be in the list if
        // the attribute were merged in and not put in place of the old list.
        store.setLocked ("tremoloMix", true);

        restoreState (plugin, blockWithText ("<Parameters stateVersion=\"13\" locked=\"" + locked + "\"/>"));

        EXPECT_EQ (store.getLockedIds(), expected);
    }
}

TEST_F (PluginStateTest, UnknownPresetNameBecomesCurrentWithoutIndex)
{
    // The name matches no factory preset and the preset folders are fresh, so it is kept as a name
    // only: the index is -1 and the host is told program 0.
    restoreState (plugin, blockWithText ("<Parameters stateVersion=\"13\" preset=\"Lost Sound\" presetModified=\"0\"/>"));

    EXPECT_EQ (store.getCurrentName(), "Lost Sound");
    EXPECT_EQ (store.getCurrentIndex(), -1);
    EXPECT_FALSE (store.isModified());
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
}

TEST_F (PluginStateTest, ForeignRootTagKeepsTheParametersButAppliesTheBookkeeping)
{
    setValue (plugin, "chorusDepth", 80.0f);

    // The bookkeeping is read from the root whatever its tag, while the children count only under
    // the expected one. The index 4 checked below is found from the name, as the document carries
    // no index.
    restoreState (plugin, blockWithText ("<Other preset=\"Lush Chorus\" presetModified=\"1\" locked=\"modMode\">"
                                         + param ("chorusDepth", "10") + "</Other>"));

    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 80.0f);
    EXPECT_EQ (store.getCurrentName(), "Lush Chorus");
    EXPECT_EQ (store.getCurrentIndex(), 4);
    EXPECT_TRUE (store.isModified());
    EXPECT_EQ (store.getLockedIds(), juce::StringArray ({ "modMode" }));
}

TEST_F (PluginStateTest, RootTagIsComparedIgnoringLetterCaseAndTheTreeKeepsItsType)
{
    restoreState (plugin, blockWithText ("<parameters stateVersion=\"13\">" + param ("chorusDepth", "10") + "</parameters>"));

    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 10.0f);
    // Taking over the document's root as it stands would leave the type in lower case here.
    EXPECT_EQ (plugin.getParameterTree().state.getType().toString(), "Parameters");
}

//==============================================================================
// Blocks

TEST_F (PluginStateTest, BlockThatIsNotAValidStateBlockChangesNothing)
{
    // Sound in itself, so a case made from it is refused only for the one thing changed. If it
    // were accepted, the depth, the preset and the lock list would all differ from the ones set
    // below.
    const auto validText = juce::String ("<Parameters stateVersion=\"13\" preset=\"Ensemble\" locked=\"outputGain\">")
                           + param ("chorusDepth", "10") + "</Parameters>";

    auto wrongMagic = blockWithText (validText);
    // Replaces the '!' that ends the magic number.
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    const auto deeplyNested = juce::String::repeatedString ("<a>", 50000);

    // "header only" keeps 8 bytes, so the length field promises text that is not there. The
    // temporary block it is cut from lives until the list is complete, and MemoryBlock copies the
    // bytes. In "character reference not closed" the G is no hexadecimal digit, so the reference
    // breaks off before its semicolon.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "header only", juce::MemoryBlock (blockWithText (validText).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length field 0", blockWithText (validText, 0u) },
        { "text cut off after a child", blockWithText ("<Parameters stateVersion=\"13\">" + param ("chorusDepth", "10")) },
        { "text that is no XML", blockWithText ("plain words") },
        // Deep enough to run the parser out of stack: refused before parsing.
        { "deeply nested", blockWithText ("<Parameters>" + deeplyNested) },
        // The framework's parser never returns from a processing instruction followed by text.
        { "processing instruction inside", blockWithText ("<Parameters stateVersion=\"13\"><?p x?>text" + param ("chorusDepth", "10") + "</Parameters>") },
        // The framework's parser reads past the end of the text after a reference cut off there.
        { "character reference cut off at the end", blockWithText ("<Parameters stateVersion=\"13\">" + param ("chorusDepth", "10") + "&#X") },
        { "character reference not closed", blockWithText ("<Parameters stateVersion=\"13\">&#x4G;" + param ("chorusDepth", "10") + "</Parameters>") },
    };

    // Set once and not renewed in the loop, so it has to survive all the blocks in turn.
    store.setLocked ("modMode", true);

    for (const auto& [what, block] : cases)
    {
        SCOPED_TRACE (what);
        setValue (plugin, "chorusDepth", 80.0f);
        store.markCurrent ("Lush Chorus", 4, {});

        restoreState (plugin, block);

        EXPECT_EQ (valueOf (plugin, "chorusDepth"), 80.0f);
        EXPECT_EQ (store.getCurrentName(), "Lush Chorus");
        EXPECT_EQ (store.getLockedIds(), juce::StringArray ({ "modMode" }));
    }

    // A null pointer with a positive size must be turned away before a byte is read through it.
    plugin.setStateInformation (nullptr, 100);
    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 80.0f);
}

TEST_F (PluginStateTest, WellFormedCharacterReferencesAreRead)
{
    // Hexadecimal 31 is the character '1' and decimal 48 is '0', so the value reads as 10.
    // Refusing broken references must not affect sound ones like these.
    restoreState (plugin, blockWithText ("<Parameters stateVersion=\"13\">" + param ("chorusDepth", "&#x31;&#48;") + "</Parameters>"));

    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 10.0f);
}

TEST_F (PluginStateTest, MalformedUtf8InTheBlockIsReadSafely)
{
    // A lead byte whose continuation bytes are missing, right before the block's end.
    const char text[] = "<Parameters stateVersion=\"13\" preset=\"Bad \xE8\x1D\"><PARAM id=\"chorusDepth\" value=\"10\"/></Parameters>\xE8";
    // Put together by hand because blockWithText takes a juce::String and adds a closing zero.
    // Here the bytes have to stay malformed, and the lead byte 0xE8, which calls for two more
    // bytes, has to be the very last one; sizeof less 1 leaves out the literal's own zero.
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    // The field is little-endian in the block, so the bytes are swapped on a big-endian machine.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (sizeof (text) - 1));
    block.append (&length, 4);
    block.append (text, sizeof (text) - 1);

    restoreState (plugin, block);

    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 10.0f);
    // The incomplete sequence in the name turns into one replacement character, U+FFFD, and the
    // 0x1D after it is kept, not swallowed as a continuation byte.
    EXPECT_EQ (store.getCurrentName(), juce::String::fromUTF8 ("Bad \xEF\xBF\xBD\x1D"));
}

TEST_F (PluginStateTest, TextIsTheSmallerOfTheLengthFieldAndTheBytesPresent)
{
    const auto text = juce::String ("<Parameters stateVersion=\"13\">") + param ("chorusDepth", "10") + "</Parameters>";
    const auto length = (juce::uint32) text.getNumBytesAsUTF8();

    // In the first two rows the bytes present set the limit. In the third the field does: it ends
    // the text before the garbage, which would otherwise spoil the document.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        // The field is unsigned: a value of 2^31 or more still leaves the text present usable.
        { "field far beyond the block", blockWithText (text, 0xffffffffu) },
        { "field just beyond the block", blockWithText (text, length + 100) },
        { "trailing bytes after the text", blockWithText (text + "<garbage", length) },
    };

    for (const auto& [what, block] : cases)
    {
        SCOPED_TRACE (what);
        setValue (plugin, "chorusDepth", 80.0f);

        restoreState (plugin, block);

        EXPECT_EQ (valueOf (plugin, "chorusDepth"), 10.0f);
    }

    setValue (plugin, "chorusDepth", 80.0f);
    // The closing root tag is 13 characters long, so cutting 20 also takes the last 7 of the PARAM
    // element, from the equals sign before its value onwards.
    restoreState (plugin, blockWithText (text, length - 20));
    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 80.0f) << "text cut off inside a child does not parse";
}

TEST_F (PluginStateTest, CraftedBlockWithHugeNegativeVersionIsMigratedOnceAsVersionOne)
{
    restoreState (plugin, blockWithText ("<Parameters stateVersion=\"-2147483647\" preset=\"Default\">"
                                         + param ("tremoloNote", "3") + param ("chorusDepth", "33") + "</Parameters>"));

    // The swap turns 3 into 4. Run a second time it would turn the 4 back into 3, so this also
    // shows that the rule ran only once.
    EXPECT_EQ (treeValue (plugin, "tremoloNote").getIntValue(), 4);
    EXPECT_EQ (valueOf (plugin, "chorusDepth"), 33.0f);
    EXPECT_EQ (store.getCurrentName(), "Default");
}
} // namespace
