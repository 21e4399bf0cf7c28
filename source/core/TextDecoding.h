#pragma once

#include <juce_core/juce_core.h>

namespace thornwade
{
/** Text from bytes that came from outside the plug-in (a host project, a preset file, a download).

    The framework's UTF-8 handling trusts its input: a malformed sequence can make it read past the
    end of the text. Here every malformed or overlong sequence, surrogate and code point beyond
    U+10FFFF becomes U+FFFD, and the text ends at the first zero byte, so the result is always
    well-formed. */
juce::String textFromUtf8 (const void* data, size_t numBytes);

/** Whether bytes are text as our own files are written: well-formed UTF-8 throughout (nothing
    textFromUtf8 would have to replace) and no zero byte. A file in another encoding (UTF-16,
    Latin-1 with accented letters) or with binary data in it fails. */
bool isWellFormedUtf8Text (const void* data, size_t numBytes);
} // namespace thornwade
