// Which build of the engine's block loops runs: on x86-64 AVX2/FMA where the processor has both,
// the baseline elsewhere and whenever THORNWADE_INSTRUCTION_SET=baseline asks for it; on 64-bit
// ARM the one build there is, on its vector unit.

#include "dsp/InstructionSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
bool processorHasAvx2AndFma()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

#if defined(__aarch64__)
const std::string baselineName = "baseline (NEON)";
#else
const std::string baselineName = "baseline (SSE2)";
#endif
} // namespace

TEST (InstructionSet, TheFusedBuildRunsWhereTheProcessorHasItUnlessTheBaselineIsAskedFor)
{
    const auto* requested = std::getenv ("THORNWADE_INSTRUCTION_SET");
    const auto baselineAskedFor = requested != nullptr && std::string (requested) == "baseline";
    const auto expectFused = processorHasAvx2AndFma() && ! baselineAskedFor;

    EXPECT_EQ (instructionset::fusedPathChosen(), expectFused);
    EXPECT_EQ (std::string (instructionset::chosenName()), expectFused ? "AVX2/FMA" : baselineName);
    std::cout << "[ INFO     ] block loops run on " << instructionset::chosenName() << '\n';
}
