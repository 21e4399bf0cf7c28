/*
 * Hands crafted state blocks and preset files to the processor and checks that the values end up
 * finite, legal and readable again. restore frames a text with stateBlock and passes it in;
 * stateText does the reverse, taking the text out of a freshly saved state. writePreset puts its
 * files in one temporary folder, which the tests that call it delete once they no longer need the
 * file. The last test parks parameters between their steps and checks that a state restore, a
 * preset file and a program change bring them back onto legal values.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using namespace testing_support;

/** A state block as a host stores it: "VC2!", the text's length, the text and a zero byte. */
juce::MemoryBlock stateBlock (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt puts the lowest byte first, so the bytes are 56 43 32 21, which read VC2! in that
    // order.
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the closing zero.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream can make the block larger than its content; flushing trims it to the bytes
    // written.
    out.flush();
    return block;
}

juce::String stateText (ThornwadeEffectsAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // The frame takes 9 bytes: 8 in front and the zero at the end. A block of 109 bytes holds 100
    // bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

bool everySavedValueIsFinite (ThornwadeEffectsAudioProcessor& processor)
{
    const auto xml = juce::parseXML (stateText (processor));

    if (xml == nullptr)
        return false;

    for (auto* child : xml->getChildIterator())
        if (! std::isfinite (child->getDoubleAttribute ("value")))
            return false;

    return true;
}

void restore (ThornwadeEffectsAudioProcessor& processor, const juce::String& text)
{
    const auto block = stateBlock (text);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

float outputPeak (ThornwadeEffectsAudioProcessor& processor)
{
    processor.prepareToPlay (48000.0, 512);
    auto buffer = makeSignal (2, 4096, 48000.0);
    processInBlocks (processor, buffer, { 512 });
    // Samples 3584 to 4095 are the last of eight blocks, so the start of the sound is not
    // measured.
    return buffer.getMagnitude (3584, 512);
}

// The children are pasted in as raw XML, and the name serves as file name and attribute alike, so
// it must suit both.
juce::File writePreset (const juce::String& name, const juce::String& children)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("thornwade-crafted-presets");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".thornwade-preset");
    file.replaceWithText ("<ThornwadePreset product=\"Thornwade Modulation\" name=\"" + name + "\">"
                          "<Parameters stateVersion=\"13\">" + children + "</Parameters></ThornwadePreset>");
    return file;
}

// A later child of another tag must lose to the PARAM child: 6 followed by -12 stays 6. With an
// Other child alone, nan is not taken and the gain reads 0.
TEST (CraftedDocuments, AnElementOfAnotherTagCannotGiveAParameterAValueAroundTheRepair)
{
    struct Case
    {
        const char* children;
        const char* identifier;
        float expected;
    };

    // The framework takes the value of the last child naming a parameter, whatever its tag.
    const Case cases[] {
        { "<PARAM id=\"outputGain\" value=\"0\"/><Other id=\"outputGain\" value=\"nan\"/>", "outputGain", 0.0f },
        { "<PARAM id=\"outputGain\" value=\"6\"/><Other id=\"outputGain\" value=\"-12\"/>", "outputGain", 6.0f },
        { "<Other id=\"outputGain\" value=\"nan\"/>", "outputGain", 0.0f },
        { "<PARAM id=\"modMode\" value=\"2\"/><Value id=\"modMode\" value=\"6\"/>", "modMode", 2.0f },
    };

    for (const auto& c : cases)
    {
        ThornwadeEffectsAudioProcessor processor;
        restore (processor, juce::String ("<Parameters stateVersion=\"13\">") + c.children + "</Parameters>");

        EXPECT_FLOAT_EQ (parameterValue (processor, c.identifier), c.expected) << c.children;
        EXPECT_GT (outputPeak (processor), 0.05f) << c.children;
        EXPECT_TRUE (everySavedValueIsFinite (processor)) << c.children;
    }
}

TEST (CraftedDocuments, APresetFileCannotReachALockedParameterOrTheBypassUnderAnotherTag)
{
    ThornwadeEffectsAudioProcessor processor;
    auto& store = processor.getPresetStore();
    setParameter (processor, "modMode", 3.0f);
    // The lock comes after the mode is set to 3; the file then offers 0 and 6, and neither may
    // land.
    store.setLocked ("modMode", true);

    const auto file = writePreset ("Crafted", "<PARAM id=\"modMode\" value=\"0\"/><Other id=\"modMode\" value=\"6\"/>"
                                              "<PARAM id=\"masterBypass\" value=\"0\"/><Other id=\"masterBypass\" value=\"1\"/>"
                                              "<PARAM id=\"chorusDepth\" value=\"30\"/><Other id=\"chorusDepth\" value=\"80\"/>"
                                              "<PARAM id=\"chorusRate\" value=\"2\"/>");
    ASSERT_TRUE (store.loadPresetFile (file));

    EXPECT_FLOAT_EQ (parameterValue (processor, "modMode"), 3.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "masterBypass"), 0.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "chorusDepth"), 30.0f);
    EXPECT_NEAR (parameterValue (processor, "chorusRate"), 2.0f, 1.0e-4f);
    file.getParentDirectory().deleteRecursively();
}

// With 505 carried children the text handed in has 508 opening brackets, counting the root,
// chorusDepth and the closing tag. Adding the other 49 parameters would make 557, above the 512
// checked below, so some carried children must give way to ours.
TEST (CraftedDocuments, AStateTheProcessorSavesIsAlwaysReadableByItself)
{
    // Children of other products' parameters fill the document up to the tags a reader accepts;
    // the repair then adds the 50 parameters of our own.
    for (const auto carried : { 10, 300, 470, 505 })
    {
        juce::String children;
        for (int i = 0; i < carried; ++i)
            children << "<PARAM id=\"reverbSetting" << i << "\" value=\"" << i << "\"/>";

        ThornwadeEffectsAudioProcessor first;
        restore (first, "<Parameters stateVersion=\"13\"><PARAM id=\"chorusDepth\" value=\"77\"/>" + children + "</Parameters>");
        ASSERT_FLOAT_EQ (parameterValue (first, "chorusDepth"), 77.0f) << carried;

        // Saved, then restored into a fresh instance: every value of ours survives.
        setParameter (first, "flangerMix", 12.0f);
        juce::MemoryBlock saved;
        first.getStateInformation (saved);

        ThornwadeEffectsAudioProcessor second;
        second.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (parameterValue (second, "chorusDepth"), 77.0f) << carried;
        EXPECT_FLOAT_EQ (parameterValue (second, "flangerMix"), 12.0f) << carried;

        const auto text = stateText (first);
        // The drop in length equals the number of opening brackets, closing tags included.
        EXPECT_LE (text.length() - text.removeCharacters ("<").length(), 512) << carried;

        // Ten carried children come nowhere near the limit, so the last of them must still be
        // there.
        if (carried == 10)
        {
            EXPECT_TRUE (text.contains ("reverbSetting9")) << "children of other products are carried along";
        }
    }
}
// Echo mixes bare text with elements at two depths. The parameter beside it must survive, and the
// echoTime child must still be in the state that the second processor saves.
TEST (CraftedDocuments, ACarriedChildMixingTextAndElementsIsRestoredAndSavedAgain)
{
    ThornwadeEffectsAudioProcessor first;
    restore (first, "<Parameters stateVersion=\"13\"><PARAM id=\"chorusDepth\" value=\"66\"/>"
                    "<Echo id=\"echoTime\" value=\"3\">text<Tap at=\"1\">more<Level/></Tap>tail</Echo></Parameters>");

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    ThornwadeEffectsAudioProcessor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (parameterValue (second, "chorusDepth"), 66.0f);
    EXPECT_TRUE (stateText (second).contains ("echoTime"));
}

/** Sets a switch or choice to a normalised value between its legal ones, as a host may. */
void setInBetween (ThornwadeEffectsAudioProcessor& processor, const char* identifier, float normalised)
{
    parameter (processor, identifier).setValueNotifyingHost (normalised);
}

TEST (RestoredValues, EverySwitchReadsExactlyOffOrOnAfterARestoreAPresetLoadOrAProgramChange)
{
    const auto presetFile = writePreset ("Plain", "<PARAM id=\"modSync\" value=\"0\"/><PARAM id=\"modMode\" value=\"2\"/>");

    struct Case
    {
        const char* name;
        std::function<void (ThornwadeEffectsAudioProcessor&)> apply;
    };

    juce::MemoryBlock defaults;
    ThornwadeEffectsAudioProcessor().getStateInformation (defaults);

    // A failed ASSERT_TRUE leaves just the lambda, so the checks after apply still run.
    const Case cases[] {
        { "state restore", [&] (auto& p) { p.setStateInformation (defaults.getData(), (int) defaults.getSize()); } },
        { "preset file", [&] (auto& p) { ASSERT_TRUE (p.getPresetStore().loadPresetFile (presetFile)); } },
        { "program change", [] (auto& p) { p.setCurrentProgram (5); } },
    };

    for (const auto& c : cases)
    {
        ThornwadeEffectsAudioProcessor processor;
        setInBetween (processor, "modSync", 0.476f);
        setInBetween (processor, "masterBypass", 0.3f);
        setInBetween (processor, "modOn", 0.6f);
        // 0.476 reads as off in real units although the stored value is not 0, which is the state
        // the test needs.
        ASSERT_FLOAT_EQ (parameterValue (processor, "modSync"), 0.0f);

        c.apply (processor);

        for (const auto* identifier : { "modSync", "masterBypass", "modOn" })
        {
            const auto value = parameter (processor, identifier).getValue();
            EXPECT_TRUE (value == 0.0f || value == 1.0f) << c.name << ": " << identifier << " reads " << value;
        }

        for (auto* p : processor.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
            // Going to real units and back lands on a legal step: 0.6 on a switch gives 1, so a
            // value left at 0.6 would differ.
            const auto legal = ranged.convertTo0to1 (ranged.convertFrom0to1 (ranged.getValue()));
            EXPECT_EQ (ranged.getValue(), legal) << c.name << ": " << ranged.paramID;
        }
    }

    presetFile.getParentDirectory().deleteRecursively();
}
} // namespace
