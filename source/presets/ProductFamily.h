#pragma once

#include <juce_core/juce_core.h>

namespace thornwade::presets
{
/** This product's name: the "product" of its preset files and the source of its preset folder. */
inline constexpr const char* productName = "Thornwade Modulation";

/** The maker's plug-ins whose preset files share one parameter scheme and the folder root
    "Thornwade DSP/Presets", this product among them. Each lists and loads the others' files as far
    as their parameters match. */
juce::StringArray presetSharingProducts();
} // namespace thornwade::presets
