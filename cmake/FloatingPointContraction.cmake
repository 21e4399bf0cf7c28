# Whether the compiler may fuse a multiplication and an addition into one operation. A fused
# multiply-add rounds once where the two operations round twice, so fusing changes samples in
# their last bits, and differently in two forms of one formula (a filter's two-lane and one-lane
# forms, an oscillator and its plain model in the tests) when the compiler fuses other pairs in
# each. Sets `result` to the compiler option of the policy for the engine's sources:
#
# - x86-64: fused wherever the compiler finds a pair, as gcc does by default outside ISO mode
#   (clang's default, which fuses only inside one expression, stays for its sanitizer builds).
#   Only the AVX2/FMA twins of the block loops are compiled for a processor that has the
#   instruction (see dsp/InstructionSet.h), the baseline has nothing to fuse, and the golden
#   recordings hold the sound both builds give so.
# - 64-bit ARM: never. Every such processor has the instruction and its one build would fuse in
#   every loop; unfused, each product and sum rounds as in the x86 baseline and in the tests' plain
#   models, so the forms of a formula agree to the bit as they do there.
function(thornwade_floating_point_contraction result)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        set(${result} -ffp-contract=off PARENT_SCOPE)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(${result} -ffp-contract=fast PARENT_SCOPE)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(${result} -ffp-contract=on PARENT_SCOPE)
    else()
        message(FATAL_ERROR "No floating-point contraction policy for ${CMAKE_CXX_COMPILER_ID} on ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
endfunction()
