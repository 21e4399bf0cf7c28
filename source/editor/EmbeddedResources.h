#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace thornwade::editor
{
/** The embedded resource of that name (for example "panel_bg_jpg"), or nullptr with size 0. */
const char* findResource (const char* name, int& size);

/** Decoded image resource, shared through the framework's image cache; invalid when absent. */
juce::Image resourceImage (const char* name);

/** Text of a resource (the layout document); empty when absent. */
juce::String resourceText (const char* name);

/** The faceplate typeface, Archivo Narrow Bold, created from the embedded font. */
juce::Typeface::Ptr createFaceplateTypeface();
} // namespace thornwade::editor
