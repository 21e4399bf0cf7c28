# A build of the audio engine and its unit tests alone, for a processor the plug-in is not built
# for (64-bit ARM, cmake/aarch64-linux-gnu.cmake). The engine takes nothing of the framework but
# the header of SmoothedValue, so no framework module is compiled: the framework's folder is only
# an include folder here, and its recommended flags are the plug-in build's.

# The contraction policy holds for the tests' plain models too: they are the arithmetic the
# engine is held to.
thornwade_floating_point_contraction(contraction)
add_compile_options(${contraction})

# gcc notes where it passes a std::pair argument otherwise than before its version 10.1, which
# matters only beside code an older compiler built: everything here is built by one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-psabi)
endif()

file(GLOB engine_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/dsp/*.cpp)
add_library(thornwade_engine STATIC ${engine_sources} ${PROJECT_SOURCE_DIR}/cmake/engine/CompileUnitSentinel.cpp)
target_include_directories(thornwade_engine PUBLIC ${PROJECT_SOURCE_DIR}/source)
target_include_directories(thornwade_engine SYSTEM PUBLIC ${JUCE_MODULES_DIR})
# The engine has no global settings header of the framework's to give its modules.
target_compile_definitions(thornwade_engine PUBLIC JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
target_link_libraries(thornwade_engine PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

if(THORNWADE_BUILD_TESTS)
    enable_testing()
    include(${CMAKE_CURRENT_LIST_DIR}/GoogleTestForTarget.cmake)
    thornwade_add_googletest_for_target()

    # A unit-test program of the engine, run in ctest under its own name (through the toolchain's
    # emulator). It needs no framework, so GoogleTest's own main runs it.
    function(thornwade_add_test name)
        add_executable(${name} ${ARGN})
        target_link_libraries(${name} PRIVATE thornwade_engine GTest::gtest_main)
        add_test(NAME ${name} COMMAND ${name})
    endfunction()

    add_subdirectory(tests/dsp)
endif()
