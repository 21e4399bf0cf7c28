#include "editor/EmbeddedResources.h"

// The resource library is made by the build from the faceplate artwork and linked into every
// program that uses the editor; the shared code finds its resources by name only.
namespace ThornwadeResources
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}

namespace thornwade::editor
{
const char* findResource (const char* name, int& size)
{
    size = 0;
    const auto* data = ThornwadeResources::getNamedResource (name, size);

    if (data == nullptr || size <= 0)
    {
        size = 0;
        return nullptr;
    }

    return data;
}

juce::Image resourceImage (const char* name)
{
    int size = 0;
    if (const auto* data = findResource (name, size))
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}

juce::String resourceText (const char* name)
{
    int size = 0;
    if (const auto* data = findResource (name, size))
        return juce::String::fromUTF8 (data, size);

    return {};
}

juce::Typeface::Ptr createFaceplateTypeface()
{
    int size = 0;
    if (const auto* data = findResource ("ArchivoNarrowBold_ttf", size))
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

    return juce::Font().getTypefacePtr();
}
} // namespace thornwade::editor
