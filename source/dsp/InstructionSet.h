#pragma once

/** The engine's block loops are built twice: for the x86-64 baseline (SSE2), which every processor
    that runs the plug-in has, and for AVX2 with fused multiply-add, which most processors that run
    hosts have and which takes a fifth to two fifths off the cost of each mode. Which build runs is
    chosen once, when the plug-in's module is loaded, from what the processor reports; setting the
    environment variable THORNWADE_INSTRUCTION_SET to "baseline" keeps it on the baseline, so that
    both builds can be held to the same sound on one machine.

    A module's entry point dispatches to one of two members: `...Baseline` and `...Fused`, a twin
    compiled for AVX2/FMA into which everything it calls in the same source file is inlined. Each
    loop is written once, as a template over the lane type (see dsp/Lanes.h): the baseline runs its
    two-lane form, the twin also its four-lane form where that pays, both the one-lane form for
    what is left over. Nothing outside the `...Fused` members is compiled for AVX2, so a processor
    without it never reaches an instruction it lacks. Fused multiply-add rounds once where a
    multiplication and an addition round twice, so the two builds differ in the last bits of a
    sample.

    64-bit ARM has one build, the baseline on the two- and four-lane vectors (NEON) that every
    such processor has; its `...Fused` members only forward to the baseline. */

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
 #define THORNWADE_FUSED_PATH_BUILT 1
 #if defined(__clang__)
  #define THORNWADE_FUSED_TARGET __attribute__ ((target ("avx2,fma")))
 #else
  // The compiler's own vectors stay 128 bits wide, as the baseline's: the hand-written two-lane
  // code gains from the fused operations alone. Four lanes are written out where they pay (see
  // dsp/Double4.h).
  #define THORNWADE_FUSED_TARGET __attribute__ ((target ("avx2,fma,prefer-vector-width=128")))
 #endif
 #define THORNWADE_FUSED_PATH THORNWADE_FUSED_TARGET __attribute__ ((flatten))
#else
 #define THORNWADE_FUSED_PATH_BUILT 0
 #define THORNWADE_FUSED_TARGET
 #define THORNWADE_FUSED_PATH
#endif

/** Defines `Class::name` to run `Class::nameFused` where the AVX2/FMA build was chosen and
    `Class::nameBaseline` elsewhere, and defines `Class::nameFused` as `Class::nameBaseline`
    compiled for AVX2/FMA (its declaration carries THORNWADE_FUSED_PATH), for a module whose twin
    runs the same lane types as its baseline; a twin that runs wider lanes is written out. */
#define THORNWADE_RUN_ON_CHOSEN_BUILD(Class, name, parameters, arguments) \
    void Class::name parameters                                             \
    {                                                                       \
        if (instructionset::fusedPathChosen())                              \
            name##Fused arguments;                                          \
        else                                                                \
            name##Baseline arguments;                                       \
    }                                                                       \
                                                                            \
    void Class::name##Fused parameters                                      \
    {                                                                       \
        name##Baseline arguments;                                           \
    }

namespace instructionset
{
/** True when the block loops run their AVX2/FMA build; the same for the life of the process. */
bool fusedPathChosen() noexcept;

/** The build that runs, for reports: "AVX2/FMA" or "baseline (SSE2)" on x86-64, "baseline (NEON)"
    on 64-bit ARM. */
const char* chosenName() noexcept;
} // namespace instructionset
