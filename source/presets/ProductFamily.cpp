/*
 * Returns the names sharing presets, with this product's own name first.
 */
#include "presets/ProductFamily.h"

namespace thornwade::presets
{
juce::StringArray presetSharingProducts()
{
    return { productName, "Thornwade Echo", "Thornwade Room", "Thornwade Plate", "Thornwade Hall" };
}
} // namespace thornwade::presets
