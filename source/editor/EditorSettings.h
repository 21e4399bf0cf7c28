#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace thornwade::editor
{
/** The per-user editor settings file ("Settings.xml" in the "Thornwade DSP" folder of the per-user
    data folder, userDataFolder). Every editor of the process holds one of these; they share one
    file object, made when the first is created and saved and released with the last. */
class EditorSettings
{
public:
    EditorSettings();

    /** The shared settings file; its own lock guards reads and writes. */
    juce::PropertiesFile& getFile() const noexcept;

    static juce::PropertiesFile::Options options();

    /** Keeps the settings in another folder (tools and tests); an empty file means the per-user
        folder. Takes effect for the file object made next. */
    static void useFolder (const juce::File& folder);

    /** Where the file object made next keeps the settings. */
    static juce::File location();

private:
    struct Shared
    {
        Shared();
        juce::PropertiesFile file;
    };

    juce::SharedResourcePointer<Shared> shared;
};
} // namespace thornwade::editor
