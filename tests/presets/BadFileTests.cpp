// Damaged preset files, unreadable preset folders and host state blocks of random bytes: each is
// refused, the plug-in keeps every value, its current preset and lock list, and plays on.
#include "TestSupport.h"

#include "core/Parameters.h"
#include "presets/ProductFamily.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace testing_support;
namespace ids = thornwade::params::id;
using thornwade::presets::PresetStore;

/** Bytes of the text in UTF-16, little-endian with a byte-order mark or big-endian without. */
juce::MemoryBlock utf16 (const juce::String& text, bool littleEndianWithMark)
{
    juce::MemoryOutputStream out;

    if (littleEndianWithMark)
        out.writeShort ((short) 0xFEFF);

    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto unit = (juce::uint16) c.getAndAdvance();
        littleEndianWithMark ? out.writeShort ((short) unit) : out.writeShortBigEndian ((short) unit);
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock randomBytes (juce::Random& random, size_t size)
{
    juce::MemoryBlock block (size);
    random.fillBitsRandomly (block.getData(), size);
    return block;
}

class BadFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.deleteRecursively();
        processor.prepareToPlay (48000.0, 512);

        // A good preset to damage, whose values differ from the ones the plug-in holds afterwards.
        setParameter (processor, ids::modMode, 3.0f);
        setParameter (processor, ids::flangerDepth, 90.0f);
        ASSERT_EQ (store.savePreset ("Other"), "");
        otherFile = folder.getChildFile ("Other.thornwade-preset");
        ASSERT_TRUE (otherFile.loadFileAsData (otherBytes));

        // The state to keep: a preset of the user's, one knob moved since, one parameter locked.
        setParameter (processor, ids::modMode, 2.0f);
        setParameter (processor, ids::chorusDepth, 80.0f);
        ASSERT_EQ (store.savePreset ("Kept"), "");
        setParameter (processor, ids::chorusRate, 3.0f);
        store.setLocked (ids::outputGain, true);
        previousState = stateBlock();
    }

    void TearDown() override
    {
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    juce::MemoryBlock stateBlock()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name + ".thornwade-preset");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    /** Every value, the current preset with its modified mark and the lock list are as they were,
        and the effect still turns a signal into a finite, audible one. */
    void expectPreviousStateAndWorking()
    {
        EXPECT_TRUE (stateBlock() == previousState);
        EXPECT_EQ (store.getCurrentName(), "Kept");
        EXPECT_TRUE (store.isModified());
        EXPECT_EQ (store.getLockedIds(), juce::StringArray (ids::outputGain));

        auto buffer = makeSignal (2, 4096, 48000.0);
        processBlock (processor, buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

        EXPECT_GT (buffer.getRMSLevel (0, 0, buffer.getNumSamples()), 0.05f);
        EXPECT_EQ (processor.getModuleResetCount(), 0);
    }

    ThornwadeEffectsAudioProcessor processor;
    PresetStore& store = processor.getPresetStore();
    const juce::File folder = store.presetFolder (thornwade::presets::productName);
    juce::File otherFile;
    juce::MemoryBlock otherBytes, previousState;
};

TEST_F (BadFiles, DamagedPresetFilesAreRefusedAndSteppedOver)
{
    const auto text = otherBytes.toString();
    juce::Random random (5);
    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;

    auto corrupt = otherBytes;
    const auto third = otherBytes.getSize() / 3;
    corrupt.copyFrom (randomBytes (random, third).getData(), (int) third, third);
    cases.emplace_back ("corrupt: a third overwritten with random bytes", corrupt);

    for (int eighth = 1; eighth < 8; ++eighth)
        cases.emplace_back ("truncated after " + juce::String (eighth) + "/8",
                            juce::MemoryBlock (otherBytes.getData(), otherBytes.getSize() * (size_t) eighth / 8));

    cases.emplace_back ("every value there, the closing tags cut off", bytesOf (text.upToLastOccurrenceOf ("</Parameters>", false, false)));
    cases.emplace_back ("binary", randomBytes (random, 4096));
    cases.emplace_back ("empty", juce::MemoryBlock());
    cases.emplace_back ("a zero byte after the root element begins",
                        [&] { auto b = bytesOf (text); b[(size_t) text.indexOf ("<Parameters")] = 0; return b; }());
    cases.emplace_back ("UTF-16 with a byte-order mark", utf16 (text, true));
    cases.emplace_back ("UTF-16 without a byte-order mark", utf16 (text, false));

    // What an editor saving in Latin-1 leaves: the declaration says so and the name's letters
    // are single bytes, which are no UTF-8.
    auto latin1 = text.replace ("UTF-8", "ISO-8859-1").toStdString();
    const std::string asciiName = "name=\"Other\"";
    latin1.replace (latin1.find (asciiName), asciiName.size(), "name=\"Caf\xE9 S\xFC\xDF\"");
    cases.emplace_back ("Latin-1", juce::MemoryBlock (latin1.data(), latin1.size()));

    std::vector<juce::File> files;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].first);
        files.push_back (writeFile ("Damaged " + juce::String (i).paddedLeft ('0', 2), cases[i].second));

        EXPECT_FALSE (store.loadPresetFile (files.back()));
        expectPreviousStateAndWorking();
    }

    // Stepping from the last factory preset passes over every damaged file ("Damaged ..." sort
    // first) to the first good one, and back.
    store.loadFactoryPreset (store.getNumFactoryPresets() - 1);
    store.stepPreset (+1);
    EXPECT_EQ (store.getCurrentName(), "Kept");
    store.stepPreset (-1);
    EXPECT_EQ (store.getCurrentName(), store.getFactoryPresetName (store.getNumFactoryPresets() - 1));

    // The undamaged original still loads: the damage alone made the difference.
    EXPECT_TRUE (store.loadPresetFile (otherFile));
    EXPECT_EQ (parameterValue (processor, ids::flangerDepth), 90.0f);
}

TEST_F (BadFiles, HugePresetFileIsRefusedWithoutReadingIt)
{
    // A well-formed preset made 100 MB long by a comment: far larger than any preset, so it is
    // refused before it is read, parsed or held in memory.
    const auto text = otherBytes.toString();
    const auto file = folder.getChildFile ("Huge.thornwade-preset");
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out << text.upToLastOccurrenceOf ("</ThornwadePreset>", false, false) << "<!--";
        const juce::String padding = juce::String::repeatedString ("x", 1 << 20);
        for (int megabyte = 0; megabyte < 100; ++megabyte)
            out << padding;
        out << "--></ThornwadePreset>\r\n";
    }
    ASSERT_GT (file.getSize(), 100 * 1024 * 1024);

    EXPECT_FALSE (store.loadPresetFile (file));
    expectPreviousStateAndWorking();

    store.loadFactoryPreset (store.getNumFactoryPresets() - 1);
    store.stepPreset (+1);
    EXPECT_EQ (store.getCurrentName(), "Kept");
    store.stepPreset (+1);
    EXPECT_EQ (store.getCurrentName(), "Other");
}

TEST_F (BadFiles, UnreadablePresetFolderAndFiles)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, where file permissions do not apply: unreadable folders cannot be tested";

    const auto keptFile = folder.getChildFile ("Kept.thornwade-preset");

    // An unreadable file in a readable folder.
    ASSERT_EQ (chmod (otherFile.getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_FALSE (store.loadPresetFile (otherFile));
    expectPreviousStateAndWorking();

    store.loadFactoryPreset (store.getNumFactoryPresets() - 1);
    store.stepPreset (+1);
    EXPECT_EQ (store.getCurrentName(), "Kept");
    store.stepPreset (+1);
    EXPECT_EQ (store.getCurrentName(), store.getFactoryPresetName (0)) << "the unreadable file was not stepped over";

    // A folder that can be neither listed, read nor written.
    ASSERT_TRUE (store.loadPresetFile (keptFile));
    setParameter (processor, ids::chorusRate, 3.0f);
    previousState = stateBlock();
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0), 0);

    EXPECT_FALSE (store.loadPresetFile (keptFile));
    expectPreviousStateAndWorking();

    EXPECT_EQ (store.savePreset ("New"),
               "Couldn't save " + folder.getChildFile ("New.thornwade-preset").getFullPathName() + ". The folder may be read-only.");
    expectPreviousStateAndWorking();

    for (const auto& entry : store.listPresets())
        EXPECT_GE (entry.factoryIndex, 0) << entry.name << " listed from an unreadable folder";

    // A folder that can be read but not written: loading works, saving says why it failed.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    EXPECT_EQ (store.savePreset ("New"),
               "Couldn't save " + folder.getChildFile ("New.thornwade-preset").getFullPathName() + ". The folder may be read-only.");
    expectPreviousStateAndWorking();
    EXPECT_TRUE (store.loadPresetFile (keptFile));
}

TEST_F (BadFiles, StateBlocksOfRandomBytesChangeNothing)
{
    juce::Random random (17);

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        auto block = randomBytes (random, (size_t) random.nextInt (4096));

        // Half of them carry a well-formed header, so the random text reaches the XML reader.
        if (round % 2 == 1 && block.getSize() > 8)
        {
            block.copyFrom ("VC2!", 0, 4);
            const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 8));
            block.copyFrom (&length, 4, 4);
        }

        processor.setStateInformation (block.getData(), (int) block.getSize());
        expectPreviousStateAndWorking();
    }
}
} // namespace
