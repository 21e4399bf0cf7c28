#pragma once

#include <array>

namespace thornwade
{
/** A note value of the tempo sync: its label and its length in quarter notes. */
struct NoteValue
{
    const char* label;
    double quarterNotes;
};

/** The choices of the Rate Note parameter and the lengths the tempo sync computes with. */
inline constexpr std::array<NoteValue, 9> noteTable { {
    { "1/16", 0.25 },
    { "1/8T", 1.0 / 3.0 },
    { "1/8", 0.5 },
    { "1/4T", 2.0 / 3.0 },
    { "1/8D", 0.75 },
    { "1/4", 1.0 },
    { "1/4D", 1.5 },
    { "1/2", 2.0 },
    { "1/1", 4.0 },
} };
} // namespace thornwade
