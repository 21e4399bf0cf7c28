/*
 * Decodes and checks outside bytes as UTF-8, with one shared test of what a well-formed sequence
 * is. wellFormedLength judges a single position; textFromUtf8 walks the buffer with it and repairs
 * into a std::string before the framework decodes anything, while isWellFormedUtf8Text takes the
 * same walk but stops at the first failure. No state is kept between calls.
 */
#include "core/TextDecoding.h"

#include <string>

namespace thornwade
{
namespace
{
    constexpr const char* replacementCharacter = "\xEF\xBF\xBD";

    bool isContinuation (unsigned char byte) noexcept
    {
        return (byte & 0xC0) == 0x80;
    }

    /** Length of the well-formed sequence starting at bytes[0], or 0 when it is malformed. */
    size_t wellFormedLength (const unsigned char* bytes, size_t available) noexcept
    {
        const auto lead = bytes[0];

        if (lead < 0x80)
            return 1;

        size_t length = 0;
        uint32_t codePoint = 0;

        if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            codePoint = lead & 0x1Fu;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            codePoint = lead & 0x0Fu;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            codePoint = lead & 0x07u;
        }
        else
        {
            return 0;
        }

        // Must come before the loop: a sequence cut off by the end of the buffer is refused
        // without reading past it.
        if (length > available)
            return 0;

        for (size_t i = 1; i < length; ++i)
        {
            if (! isContinuation (bytes[i]))
                return 0;

            codePoint = (codePoint << 6) | (bytes[i] & 0x3Fu);
        }

        // Indexed by length. C0 80 decodes to 0 with length 2, below 0x80, so it is refused as
        // overlong.
        constexpr uint32_t smallestForLength[] { 0, 0, 0x80, 0x800, 0x10000 };

        if (codePoint < smallestForLength[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return 0;

        return length;
    }
} // namespace

juce::String textFromUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string wellFormed;
    wellFormed.reserve (numBytes);

    for (size_t i = 0; i < numBytes && bytes[i] != 0;)
    {
        if (const auto length = wellFormedLength (bytes + i, numBytes - i); length > 0)
        {
            wellFormed.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
        else
        {
            wellFormed.append (replacementCharacter);
            // Skips one byte only, so a valid character after a broken lead survives: E2 41 gives
            // U+FFFD, then "A".
            ++i;
        }
    }

    return juce::String::fromUTF8 (wellFormed.data(), (int) wellFormed.size());
}

bool isWellFormedUtf8Text (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return true;

    if (data == nullptr)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < numBytes;)
    {
        // wellFormedLength accepts a zero byte as one-byte ASCII, so it is ruled out here.
        const auto length = bytes[i] != 0 ? wellFormedLength (bytes + i, numBytes - i) : 0;

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}
} // namespace thornwade
