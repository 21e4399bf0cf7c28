#include "core/XmlReading.h"

namespace thornwade::state
{
std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text)
{
    int tags = 0;

    for (auto cursor = text.getCharPointer(); ! cursor.isEmpty();)
        if (cursor.getAndAdvance() == '<' && ++tags > maxXmlTags)
            return {};

    return juce::parseXML (text);
}
} // namespace thornwade::state
