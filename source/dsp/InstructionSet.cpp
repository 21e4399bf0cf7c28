#include "dsp/InstructionSet.h"

#include <cstdlib>
#include <cstring>

namespace instructionset
{
namespace
{
bool processorHasFusedPath() noexcept
{
#if THORNWADE_FUSED_PATH_BUILT
    // The checks also ask whether the operating system saves the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

bool baselineRequested() noexcept
{
    const auto* requested = std::getenv ("THORNWADE_INSTRUCTION_SET");
    return requested != nullptr && std::strcmp (requested, "baseline") == 0;
}

// Decided while the module loads, before any audio runs.
const bool fusedPath = processorHasFusedPath() && ! baselineRequested();
} // namespace

bool fusedPathChosen() noexcept
{
    return fusedPath;
}

const char* chosenName() noexcept
{
    return fusedPath ? "AVX2/FMA" : "baseline (SSE2)";
}
} // namespace instructionset
