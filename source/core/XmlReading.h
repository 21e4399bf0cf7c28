#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace thornwade::state
{
/** Most tags ('<' characters) accepted in a document read from a host project or a preset file.
    Our own documents hold about 55; a document of the shared state scheme with every parameter of
    a larger sibling product still stays far below. */
inline constexpr int maxXmlTags = 512;

/** Parses an XML document that came from outside the plug-in (a host project, a preset file).

    The framework's parser descends one call per nesting level, so a crafted document nested a few
    thousand levels deep would run a host thread out of stack. Every level needs a '<' of its own,
    so a document with more than maxXmlTags of them is refused (nullptr) before it reaches the
    parser, whatever its quoting, comments or errors; so is text that does not parse. A processing
    instruction ('<?') after the root element has begun is refused too: the framework's parser
    loops forever on one followed by text inside an element, and our documents carry none there.
    So is a hexadecimal character reference ("&#x") not closed by ';' after at most eight digits:
    the framework's parser steps past the end of the text on one cut off there, and well-formed
    documents (ours among them) close every reference.
    The text is parsed on its own: references to other files in it are never followed. */
std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text);

/** The root element of such a document with its attributes and without its children, refused
    where parseXmlDocument refuses the document; for reading a document's heading without the
    cost of parsing the rest. */
std::unique_ptr<juce::XmlElement> parseXmlRootElement (const juce::String& text);
} // namespace thornwade::state
