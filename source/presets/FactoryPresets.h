#pragma once

#include "presets/PresetStore.h"

#include <vector>

namespace thornwade::presets
{
/** The fifteen built-in presets, in the order of the preset menu, the arrows and the host's
    program list. */
std::vector<FactoryPreset> createFactoryPresets();
} // namespace thornwade::presets
