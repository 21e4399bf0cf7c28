/*
 * Feeds valid, broken and zero-containing byte strings to the two UTF-8 functions. textFromUtf8
 * has to turn any of them into valid text, while isWellFormedUtf8Text only judges whether the
 * bytes were text to begin with.
 */
#include "core/TextDecoding.h"

#include <gtest/gtest.h>

namespace
{
TEST (TextDecoding, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case
    {
        std::string bytes;
        const char* expectedUtf8;
    };

    // In "\xE8\x1D" the lead byte lacks its continuation, so it alone is replaced and \x1D
    // survives. The cut-off "\xE2\x82" gives two replacements, one per byte. A zero byte ends the
    // text, and strings holding one need an explicit length because a plain literal would stop
    // there.
    const Case cases[] {
        { "plain", "plain" },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5" },
        { std::string ("a\0b", 3), "a" },
        { "\xE8\x1D", "\xEF\xBF\xBD\x1D" },
        { std::string ("\xE8\x1D\0\xE0", 4), "\xEF\xBF\xBD\x1D" },
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "\xFF", "\xEF\xBF\xBD" },
    };

    for (const auto& c : cases)
    {
        const auto text = thornwade::textFromUtf8 (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text.toStdString(), c.expectedUtf8);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    }
}
} // namespace

namespace
{
TEST (TextDecoding, OnlyWellFormedUtf8WithoutZeroBytesCountsAsText)
{
    // Here a zero byte makes the input fail, even at the very end, whereas textFromUtf8 keeps what
    // precedes it. Empty input counts as text.
    const std::pair<std::string, bool> cases[] {
        { "", true },
        { "plain <xml/>", true },
        { "caf\xC3\xA9 \xF0\x9F\x8E\xB5", true },
        { "caf\xE9", false },                                   // Latin-1
        { std::string ("<\0x\0m\0l\0", 8), false },             // UTF-16 without a byte-order mark
        { std::string ("\xFF\xFE<\0", 4), false },              // UTF-16 with one
        { std::string ("text\0", 5), false },
        { "\xC0\xAF", false },                                  // overlong
        { "\xED\xA0\x80", false },                              // surrogate
        { "\xF4\x90\x80\x80", false },                          // beyond U+10FFFF
        { "ab\xE2\x82", false },                                // cut off at the end
    };

    for (const auto& [bytes, isText] : cases)
        EXPECT_EQ (thornwade::isWellFormedUtf8Text (bytes.data(), bytes.size()), isText) << juce::String::toHexString (bytes.data(), (int) bytes.size());
}
} // namespace
