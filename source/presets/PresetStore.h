#pragma once

#include "core/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

namespace thornwade::presets
{
/** A built-in preset: values in real units, applied on top of the defaults in list order. */
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

/** One line of the preset list. */
struct PresetEntry
{
    juce::String name;
    int factoryIndex = -1;  ///< index into the factory list; -1 for a file
    juce::File file;        ///< the preset file; none for a factory preset
    juce::String section;   ///< "Factory", "User" or the sibling product's name
};

inline constexpr const char* factorySection = "Factory";
inline constexpr const char* userSection = "User";
inline constexpr const char* presetFileSuffix = ".thornwade-preset";

/** The per-user data folder (userDataFolder) + "Thornwade DSP/Presets"; none when the operating
    system names no such folder, and the store then offers its factory presets only. */
juce::File defaultPresetBase();

/** Every preset the plug-in knows: the factory list, this product's preset files and those of the
    maker's sibling products. Applies presets to the parameters, saves and deletes preset files,
    steps through the list, remembers the current preset and whether the parameters still match it,
    and keeps the lock list of parameters that no preset may change.

    The current-preset fields and the lock list are guarded by a re-entrant lock, because the host
    may call the program and state functions from a thread of its own. Parameter values are read
    and written through the parameter objects, whose values are atomic. */
class PresetStore
{
public:
    PresetStore (juce::AudioProcessorValueTreeState& parameters, state::MigrationFunction migration,
                 juce::String productName, juce::StringArray siblingProducts,
                 std::vector<FactoryPreset> factoryPresets, juce::File presetBase = defaultPresetBase());

    /** Called after a save, a step or a delete, so the host can refresh its program list. */
    std::function<void()> onProgramChanged;

    /** The preset folder of a product: the base folder / the text after the first "Thornwade " in
        the product name, or the whole name when that leaves nothing (for "Thornwade Modulation",
        "Modulation"). None without a base folder. */
    juce::File presetFolder (const juce::String& product) const;

    /** Factory presets, then this product's files, then each sibling's files, read anew each call. */
    std::vector<PresetEntry> listPresets() const;

    /** Applies a factory preset; an index outside the list does nothing. */
    void loadFactoryPreset (int index);

    /** Applies a preset file of this product or of a sibling; false (and nothing changed) when it
        cannot be read, is not a preset file or comes from another product. */
    bool loadPresetFile (const juce::File& file);

    /** The file name (without extension) a preset name is saved under; empty when nothing usable
        is left. */
    static juce::String cleanPresetName (const juce::String& name);

    /** The name of the preset a file holds, as the list shows it: the name it was saved under,
        or the file's name for a file renamed outside the plug-in or without a stored name. */
    static juce::String nameOfPresetFile (const juce::File& file);

    /** Saves the present values as a preset file of this product, under the name as typed (without
        blanks at its ends), in the file cleanPresetName names. A name that differs from an
        existing preset's only in letter case means that preset: its file is replaced and keeps
        its name. Returns an error text, empty on success. */
    juce::String savePreset (const juce::String& name);

    /** The file a save under this name writes: the existing preset file of this product whose name
        matches the cleaned name ignoring letter case (the exact spelling first), else the file
        named after the cleaned name. None when the name cleans to nothing or there is no folder. */
    juce::File fileForPresetName (const juce::String& name) const;

    /** Deletes a preset file of this product. Returns an error text, empty on success. */
    juce::String deletePreset (const PresetEntry& entry);

    /** Applies the previous (-1) or next (+1) entry of the list, wrapping round and skipping files
        that cannot be loaded. */
    void stepPreset (int delta);

    /** Makes a preset current, with the present parameter values as its reference. */
    void markCurrent (const juce::String& name, int factoryIndex, const juce::File& file);

    /** Whether any parameter (except the bypass and locked ones) has moved away from the current preset. */
    bool isModified() const;

    bool isCurrentEntry (const PresetEntry& entry) const;

    /** The current preset's file when it is an existing file in this product's folder; none otherwise. */
    juce::File currentUserPresetFile() const;

    /** After a state restore: makes the named preset current with the restored values as its
        reference, showing it as modified when asked to. Applies no values. */
    void restoreCurrent (const juce::String& name, bool modified);

    void setLocked (const juce::String& identifier, bool shouldBeLocked);
    bool isLocked (const juce::String& identifier) const;

    /** Replaces the lock list, keeping the first of repeated identifiers and skipping empty ones. */
    void setLockedIds (const juce::StringArray& identifiers);

    const juce::CriticalSection& getLock() const noexcept { return lock; }
    juce::String getCurrentName() const;
    int getCurrentIndex() const;
    int getNumFactoryPresets() const;

    /** The name of a factory preset; empty for an index outside the list. */
    juce::String getFactoryPresetName (int index) const;
    juce::StringArray getLockedIds() const;
    const juce::String& getProductName() const noexcept { return productName; }

private:
    void applyValuesOfOwnProduct (juce::XmlElement parameterElement);
    void applyValuesOfSibling (juce::XmlElement& parameterElement);
    void addPresetFiles (std::vector<PresetEntry>& entries, const juce::File& folder, const juce::String& section) const;
    juce::String folderDescription (const juce::String& product) const;

    juce::AudioProcessorValueTreeState& parameters;
    const int stateVersion = state::stateVersion;
    const state::MigrationFunction migration;
    const juce::String productName;
    juce::StringArray siblingProducts;
    const std::vector<FactoryPreset> factoryPresets;
    const juce::File presetBase;
    const std::vector<juce::RangedAudioParameter*> rangedParameters;

    juce::CriticalSection lock;
    juce::String currentName;
    int currentIndex = -1;
    juce::File currentFile;
    juce::StringArray lockedIds;
    std::vector<float> referenceValues;

    JUCE_DECLARE_NON_COPYABLE (PresetStore)
};
} // namespace thornwade::presets
