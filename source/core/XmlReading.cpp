#include "core/XmlReading.h"

namespace thornwade::state
{
std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text)
{
    int tags = 0;
    bool insideRootElement = false;

    for (auto cursor = text.getCharPointer(); ! cursor.isEmpty();)
    {
        if (cursor.getAndAdvance() != '<')
            continue;

        if (++tags > maxXmlTags)
            return {};

        const auto next = *cursor;

        if (next == '?' && insideRootElement)
            return {};

        if (next != '?' && next != '!')
            insideRootElement = true;
    }

    return juce::parseXML (text);
}
} // namespace thornwade::state
