# What the Windows build of the plug-in adds: its version resource, the image libraries' MinGW
# snag in JUCE's graphics module, and GoogleTest built for the target. Networking needs nothing
# here: on Windows JUCE's URL uses the system's own HTTP stack, so curl stays a Linux matter.

enable_language(RC)

# Puts a version resource (product, company, version) into the Windows binary of a plug-in format.
function(thornwade_add_version_resource shared_code_target format_target)
    get_target_property(THORNWADE_RC_PRODUCT ${shared_code_target} JUCE_PRODUCT_NAME)
    get_target_property(THORNWADE_RC_COMPANY ${shared_code_target} JUCE_COMPANY_NAME)
    get_target_property(THORNWADE_RC_VERSION_TEXT ${shared_code_target} JUCE_VERSION)
    get_target_property(suffix ${format_target} SUFFIX)

    string(REPLACE "." ";" numbers "${THORNWADE_RC_VERSION_TEXT}.0.0.0")
    list(SUBLIST numbers 0 4 numbers)
    list(JOIN numbers "," THORNWADE_RC_VERSION)
    set(THORNWADE_RC_FILE_NAME "${THORNWADE_RC_PRODUCT}${suffix}")

    set(rc_file "${CMAKE_CURRENT_BINARY_DIR}/${format_target}_version.rc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/windows/VersionInfo.rc.in" "${rc_file}" @ONLY)
    target_sources(${format_target} PRIVATE "${rc_file}")
endfunction()

# JUCE's modules are compiled inside each target that uses them; give every such target the
# declaration JUCE's JPEG loader misses under MinGW (see JpegBoolean.h).
function(thornwade_fix_juce_graphics_for_mingw target)
    set_property(SOURCE "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
        TARGET_DIRECTORY ${target}
        APPEND PROPERTY COMPILE_OPTIONS -include "${PROJECT_SOURCE_DIR}/cmake/windows/JpegBoolean.h")
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/GoogleTestForTarget.cmake")
