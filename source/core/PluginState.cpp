#include "core/PluginState.h"

#include "core/TextDecoding.h"
#include "core/XmlReading.h"
#include "presets/PresetStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace thornwade::state
{
namespace
{
    const juce::Identifier paramTag { "PARAM" };
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };
    const juce::Identifier versionAttribute { "stateVersion" };
    const juce::Identifier presetAttribute { "preset" };
    const juce::Identifier modifiedAttribute { "presetModified" };
    const juce::Identifier lockedAttribute { "locked" };

    /** "VC2!" read as a little-endian 32-bit number: the framework's mark of an XML state block. */
    constexpr juce::uint32 stateBlockMagic = 0x21324356;
    constexpr int stateBlockHeaderSize = 8;

    bool isParamFor (const juce::XmlElement& child, juce::StringRef identifier)
    {
        return child.hasTagName (paramTag.toString()) && child.getStringAttribute (idAttribute) == identifier;
    }

    bool hasFiniteValue (const juce::XmlElement& child)
    {
        return child.hasAttribute (valueAttribute) && std::isfinite (child.getDoubleAttribute (valueAttribute));
    }

    /** Drops every "PARAM" child of the identifier after the given one: the parameter tree takes
        the value of the last of them, and only the first is checked and repaired. */
    void removeLaterEntries (juce::XmlElement& parameterElement, const juce::XmlElement& first, juce::StringRef identifier)
    {
        auto* child = first.getNextElement();

        while (child != nullptr)
        {
            auto* next = child->getNextElement();

            if (isParamFor (*child, identifier))
                parameterElement.removeChildElement (child, true);

            child = next;
        }
    }

    /** Removes every child that is not a "PARAM" element but names one of our parameters: the
        parameter tree would take its value whatever its tag, around the repair and the rules
        that look only at "PARAM" children. */
    void removeDisguisedEntries (juce::XmlElement& parameterElement, const std::vector<juce::RangedAudioParameter*>& ownParameters)
    {
        auto* child = parameterElement.getFirstChildElement();

        while (child != nullptr)
        {
            auto* next = child->getNextElement();
            const auto identifier = child->getStringAttribute (idAttribute);

            if (! child->hasTagName (paramTag.toString())
                && std::any_of (ownParameters.begin(), ownParameters.end(), [&] (auto* p) { return p->paramID == identifier; }))
                parameterElement.removeChildElement (child, true);

            child = next;
        }
    }

    /** The tags ('<' characters) the element takes once written back from the parameter tree,
        which keeps elements and attributes but no text: one for an element without elements
        inside, else an opening and a closing tag around its children's. */
    int countTags (const juce::XmlElement& element)
    {
        int inside = 0;
        bool hasElements = false;

        for (auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
                continue;

            hasElements = true;
            inside += countTags (*child);
        }

        return hasElements ? 2 + inside : 1;
    }

    /** Drops children carried along for other products, last first, until the document fits
        within the tags we accept on reading: whatever we restore, we write again, and a state we
        wrote must always be readable by ourselves. */
    void trimCarriedChildren (juce::XmlElement& parameterElement, const std::vector<juce::RangedAudioParameter*>& ownParameters)
    {
        const auto isOwn = [&] (const juce::XmlElement& child) {
            const auto identifier = child.getStringAttribute (idAttribute);
            return child.hasTagName (paramTag.toString())
                   && std::any_of (ownParameters.begin(), ownParameters.end(), [&] (auto* p) { return p->paramID == identifier; });
        };

        // Room for the header line the framework writes before the element.
        constexpr int headerTags = 1;

        while (countTags (parameterElement) + headerTags > maxXmlTags)
        {
            juce::XmlElement* lastCarried = nullptr;

            for (auto* child : parameterElement.getChildIterator())
                if (! isOwn (*child))
                    lastCarried = child;

            if (lastCarried == nullptr)
                return;

            parameterElement.removeChildElement (lastCarried, true);
        }
    }

    /** Swaps the note values 3 and 4 of a delay or tremolo note parameter. */
    void exchangeNotesThreeAndFour (juce::XmlElement& xml, const char* identifier)
    {
        if (auto* child = findParamElement (xml, identifier))
        {
            const auto value = child->getDoubleAttribute (valueAttribute);

            if (! std::isfinite (value))
                return;

            const auto nearest = std::nearbyint (value);

            if (nearest == 3.0 || nearest == 4.0)
                child->setAttribute (valueAttribute, 7 - (int) nearest);
        }
    }

    /** A ducking amount stored as a percentage becomes 0 to -40 dB. */
    void duckPercentToDecibels (juce::XmlElement& xml, const char* identifier)
    {
        if (auto* child = findParamElement (xml, identifier))
        {
            const auto percent = juce::jlimit (0.0, 100.0, child->getDoubleAttribute (valueAttribute));
            child->setAttribute (valueAttribute, -0.4 * percent);
        }
    }
} // namespace

juce::XmlElement* findParamElement (juce::XmlElement& parameterElement, juce::StringRef identifier)
{
    for (auto* child : parameterElement.getChildIterator())
        if (isParamFor (*child, identifier))
            return child;

    return nullptr;
}

juce::XmlElement& findOrAddParamElement (juce::XmlElement& parameterElement, juce::StringRef identifier)
{
    if (auto* child = findParamElement (parameterElement, identifier))
        return *child;

    auto* child = parameterElement.createNewChildElement (paramTag.toString());
    child->setAttribute (idAttribute, identifier);
    return *child;
}

juce::String parameterTreeType (juce::AudioProcessorValueTreeState& parameters)
{
    return parameters.copyState().getType().toString();
}

std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessorValueTreeState& parameters)
{
    std::vector<juce::RangedAudioParameter*> result;

    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result.push_back (ranged);

    return result;
}

float presentValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

int declaredVersion (const juce::XmlElement& parameterElement)
{
    if (! parameterElement.hasAttribute (versionAttribute))
        return 1;

    // Read the way the framework reads an integer (leading blanks, an optional minus, digits),
    // but saturating: the framework's reading wraps round on long numbers.
    const auto text = parameterElement.getStringAttribute (versionAttribute);
    auto cursor = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *cursor == '-';

    if (negative)
        ++cursor;

    constexpr juce::int64 saturation = std::numeric_limits<int>::max();
    juce::int64 magnitude = 0;

    while (cursor.isDigit())
        magnitude = std::min (saturation, magnitude * 10 + (cursor.getAndAdvance() - '0'));

    return negative ? 1 : (int) std::max<juce::int64> (1, magnitude);
}

void migrateBetween (juce::XmlElement& parameterElement, int fromVersion, int toVersion, const MigrationFunction& migrate)
{
    if (migrate == nullptr)
        return;

    for (auto step = std::max (1, fromVersion); step < toVersion; ++step)
        migrate (parameterElement, step);
}

std::unique_ptr<juce::XmlElement> createStateXml (juce::AudioProcessorValueTreeState& parameters, int version)
{
    const auto state = parameters.copyState();
    const auto copied = state.createXml();

    // Built anew rather than taken from the copy: the tree's root also holds whatever root
    // attributes the last restored document brought along (the store's bookkeeping among them),
    // and those are not part of the parameter scheme. The tree keeps its children sorted by
    // identifier or in the order of the last restored document; the written order is the
    // processor's parameter order, followed by the children carried along.
    auto xml = std::make_unique<juce::XmlElement> (state.getType());
    xml->setAttribute (versionAttribute, version);

    if (copied == nullptr)
        return xml;

    for (auto* parameter : rangedParameters (parameters))
    {
        auto* entry = findParamElement (*copied, parameter->paramID);

        if (entry != nullptr)
            copied->removeChildElement (entry, false);
        else
            (entry = new juce::XmlElement (paramTag))->setAttribute (idAttribute, parameter->paramID);

        // What the sound uses, whatever the tree kept: a restored value out of range stays in the
        // tree while the parameter holds its end, and a damaged document can leave a parameter
        // without an element of its own.
        if (const auto* current = parameters.getRawParameterValue (parameter->paramID);
            current != nullptr
            && (! entry->hasAttribute (valueAttribute) || (float) entry->getDoubleAttribute (valueAttribute) != current->load()))
            entry->setAttribute (valueAttribute, juce::var ((double) current->load()).toString());

        xml->addChildElement (entry);
    }

    while (auto* carried = copied->getFirstChildElement())
    {
        copied->removeChildElement (carried, false);
        xml->addChildElement (carried);
    }

    return xml;
}

void restoreStateXml (juce::AudioProcessorValueTreeState& parameters, int version,
                      const MigrationFunction& migrate, juce::XmlElement xml)
{
    const auto treeType = parameterTreeType (parameters);

    if (! xml.getTagName().equalsIgnoreCase (treeType))
        return;

    // The tree keeps its own spelling of the type, whatever letter case the document used.
    xml.setTagName (treeType);

    migrateBetween (xml, declaredVersion (xml), version, migrate);

    const auto ownParameters = rangedParameters (parameters);
    removeDisguisedEntries (xml, ownParameters);

    for (auto* parameter : ownParameters)
    {
        auto& entry = findOrAddParamElement (xml, parameter->paramID);

        if (! hasFiniteValue (entry))
            entry.setAttribute (valueAttribute, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()));

        removeLaterEntries (xml, entry, parameter->paramID);
    }

    xml.setAttribute (versionAttribute, version);
    trimCarriedChildren (xml, ownParameters);

    // Takes the tree's lock; the parameters pick their values up from the new state.
    parameters.replaceState (juce::ValueTree::fromXml (xml));

    // The framework leaves a parameter alone when its restored value equals its present one, but
    // a host may have set a switch to an in-between normalised value (0.476 reads Off): without
    // this the host would go on reading 0.476 after restoring Off.
    settleOnLegalValues (parameters);
}

void settleOnLegalValues (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* parameter : rangedParameters (parameters))
    {
        if (auto* value = parameters.getRawParameterValue (parameter->paramID))
        {
            const auto normalised = parameter->convertTo0to1 (value->load());

            if (parameter->getValue() != normalised)
                parameter->setValueNotifyingHost (normalised);
        }
    }
}

void migrateState (juce::XmlElement& xml, int fromVersion)
{
    if (fromVersion == 1)
    {
        exchangeNotesThreeAndFour (xml, "delayNote");
        exchangeNotesThreeAndFour (xml, "tremoloNote");
    }
    else if (fromVersion == 11)
    {
        duckPercentToDecibels (xml, "delayDuck");
        duckPercentToDecibels (xml, "reverbDuck");
    }
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateBlockHeaderSize)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != stateBlockMagic)
        return {};

    // The length field is unsigned. The framework's own reader takes it as signed and refuses a
    // block whose field is 2^31 or more, although the text present is still usable.
    const auto lengthField = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (lengthField == 0)
        return {};

    const auto bytesPresent = (juce::uint32) (sizeInBytes - stateBlockHeaderSize);
    const auto textLength = std::min (lengthField, bytesPresent);

    return parseXmlDocument (textFromUtf8 (juce::addBytesToPointer (data, stateBlockHeaderSize), textLength));
}

void writeState (juce::AudioProcessorValueTreeState& parameters, presets::PresetStore& store, juce::MemoryBlock& destination)
{
    auto xml = createStateXml (parameters, stateVersion);
    xml->setAttribute (presetAttribute, store.getCurrentName());
    xml->setAttribute (modifiedAttribute, store.isModified() ? "1" : "0");
    xml->setAttribute (lockedAttribute, store.getLockedIds().joinIntoString (","));

    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

void readState (juce::AudioProcessorValueTreeState& parameters, presets::PresetStore& store, const void* data, int sizeInBytes)
{
    const auto xml = readStateBlock (data, sizeInBytes);

    if (xml == nullptr)
        return;

    restoreStateXml (parameters, stateVersion, migrateState, *xml);

    // The bookkeeping applies even when the parameters were not taken (a foreign root tag).
    store.setLockedIds (juce::StringArray::fromTokens (xml->getStringAttribute (lockedAttribute), ",", {}));
    store.restoreCurrent (xml->getStringAttribute (presetAttribute), xml->getBoolAttribute (modifiedAttribute));
}
} // namespace thornwade::state
