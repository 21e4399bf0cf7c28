#include "dsp/InstructionSet.h"

#include "dsp/Double2.h"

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
    if (fusedPath)
        return "AVX2/FMA";

    // The baseline is named after the lanes its two-channel arithmetic runs on (dsp/Double2.h).
#if THORNWADE_DOUBLE2_SSE2
    return "baseline (SSE2)";
#elif THORNWADE_DOUBLE2_NEON
    return "baseline (NEON)";
#else
    return "baseline (scalar)";
#endif
}
} // namespace instructionset
