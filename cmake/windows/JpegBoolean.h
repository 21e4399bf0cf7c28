#pragma once

// Force-included into the compilation of JUCE's graphics module on MinGW only.
//
// MinGW's <windows.h> already declares `boolean`, so the external libjpeg headers skip their own
// declaration of it, yet JUCE's JPEG loader names the type inside the namespace it wraps those
// headers in. Declaring it there first (as the same type <windows.h> uses) lets the loader compile
// against the system-style libjpeg without any change to JUCE.
namespace juce
{
namespace jpeglibNamespace
{
    typedef unsigned char boolean;
}
} // namespace juce
