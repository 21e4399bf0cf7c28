#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace thornwade::presets
{
class PresetStore;
}

namespace thornwade::state
{
/** Version of the parameter scheme that host state and preset files are written with. */
inline constexpr int stateVersion = 13;

/** Brings a parameter element one version step forward, from the given version. */
using MigrationFunction = std::function<void (juce::XmlElement&, int fromVersion)>;

/** The parameter element of the parameter tree: every parameter's present value, flushed and
    copied under the tree's lock, one "PARAM" child each (and the children of foreign
    identifiers the tree carries along), with the attribute stateVersion as the only root
    attribute. */
std::unique_ptr<juce::XmlElement> createStateXml (juce::AudioProcessorValueTreeState& parameters, int version);

/** Makes a parameter element the parameter tree's new state: migrates it from its declared version
    up to the given one, gives every parameter that is missing or holds a non-finite value its
    default, and replaces the tree's state. Only "PARAM" children give our parameters values: a
    child of another tag naming one of them is dropped. Children carried along for other products
    are dropped, last first, where the document would otherwise grow past what a reader accepts.
    Afterwards every parameter reads exactly its restored value, also towards the host. An element
    whose tag is not the tree's type (ignoring letter case) leaves the tree as it is. */
void restoreStateXml (juce::AudioProcessorValueTreeState& parameters, int version,
                      const MigrationFunction& migrate, juce::XmlElement xml);

/** Gives every parameter whose host-visible normalised value lies between two legal values (a
    switch a host set to 0.476 reads Off) exactly the legal value it stands for, and tells the host. */
void settleOnLegalValues (juce::AudioProcessorValueTreeState& parameters);

/** The migration rules of the shared state scheme, one version step at a time. Both touch only
    identifiers of the maker's delay and reverb, which this plug-in carries along unused. */
void migrateState (juce::XmlElement& xml, int fromVersion);

/** The version a parameter element was written with: its stateVersion attribute, 1 when absent.
    Anything below 1 counts as 1 and the number saturates instead of wrapping round, so that a
    crafted number can never make a migration loop run longer than the versions that exist. */
int declaredVersion (const juce::XmlElement& parameterElement);

/** Runs the migration once for each version step from `fromVersion` (at least 1) up to `toVersion` - 1. */
void migrateBetween (juce::XmlElement& parameterElement, int fromVersion, int toVersion, const MigrationFunction& migrate);

/** The first "PARAM" child carrying the identifier, or nullptr. Only "PARAM" children reach the
    parameter tree, so only they count as a parameter's entry. */
juce::XmlElement* findParamElement (juce::XmlElement& parameterElement, juce::StringRef identifier);

/** The first "PARAM" child carrying the identifier, appended when there is none. */
juce::XmlElement& findOrAddParamElement (juce::XmlElement& parameterElement, juce::StringRef identifier);

/** The type of the parameter tree ("Parameters"). Read from a copy taken under the tree's lock,
    because a host thread may be replacing the tree's state at the same moment (a project being
    restored while a preset loads), and the tree itself is not safe to read meanwhile. */
juce::String parameterTreeType (juce::AudioProcessorValueTreeState& parameters);

/** Every parameter of the processor that has a range, in the processor's order. */
std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessorValueTreeState& parameters);

/** A parameter's present value in real units, snapped to its legal values. */
float presentValue (const juce::RangedAudioParameter& parameter);

/** Reads the XML of a host state block: more than 8 bytes, the "VC2!" magic, a length field above
    0, text = the smaller of the length field and the bytes present, and the text must parse.
    Returns nullptr for anything else. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

/** The whole of getStateInformation: the parameter element plus the store's current preset name,
    modified mark and lock list, written as a host state block. */
void writeState (juce::AudioProcessorValueTreeState& parameters, presets::PresetStore& store, juce::MemoryBlock& destination);

/** The whole of setStateInformation: restores the parameters, the lock list and the current preset
    from a host state block; a block that is not valid changes nothing. */
void readState (juce::AudioProcessorValueTreeState& parameters, presets::PresetStore& store, const void* data, int sizeInBytes);
} // namespace thornwade::state
