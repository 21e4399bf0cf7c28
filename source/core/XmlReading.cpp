#include "core/XmlReading.h"

namespace thornwade::state
{
namespace
{
    /** Whether the text after an '&' that starts a hexadecimal character reference ("#x" or "#X")
        closes it with ';' after at most eight hexadecimal digits, as well-formed XML does. */
    bool hexReferenceIsClosed (juce::String::CharPointerType afterAmpersand)
    {
        auto cursor = afterAmpersand + 2;
        for (int digits = 0; digits < 8 && juce::CharacterFunctions::getHexDigitValue (*cursor) >= 0; ++digits)
            ++cursor;

        return *cursor == ';';
    }

    bool startsHexReference (juce::String::CharPointerType afterAmpersand)
    {
        return afterAmpersand[0] == '#' && (afterAmpersand[1] == 'x' || afterAmpersand[1] == 'X');
    }

    /** The checks both parsers make before the framework's parser sees the text. */
    bool isSafeToParse (const juce::String& text)
    {
        int tags = 0;
        bool insideRootElement = false;

        for (auto cursor = text.getCharPointer(); ! cursor.isEmpty();)
        {
            const auto character = cursor.getAndAdvance();

            if (character == '&' && startsHexReference (cursor) && ! hexReferenceIsClosed (cursor))
                return false;

            if (character != '<')
                continue;

            if (++tags > maxXmlTags)
                return false;

            const auto next = *cursor;

            if (next == '?' && insideRootElement)
                return false;

            if (next != '?' && next != '!')
                insideRootElement = true;
        }

        return true;
    }
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text)
{
    return isSafeToParse (text) ? juce::parseXML (text) : nullptr;
}

std::unique_ptr<juce::XmlElement> parseXmlRootElement (const juce::String& text)
{
    return isSafeToParse (text) ? juce::XmlDocument (text).getDocumentElement (true) : nullptr;
}
} // namespace thornwade::state
