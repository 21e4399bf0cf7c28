# JUCE's code is the framework's, not this product's: its headers count as system headers and its
# module sources compile without warnings, so that every warning a build prints is about this
# product's own code.

# Every include folder of JUCE's modules, and of the plug-in SDKs they bring along, is a system
# folder for whatever links them. Call once, after find_package(JUCE).
function(thornwade_include_juce_as_system)
    # JUCE keeps the names of the modules it defined in this global property.
    get_property(juce_modules GLOBAL PROPERTY _juce_module_names)
    if(NOT juce_modules)
        message(WARNING "JUCE's list of modules is missing: the framework's headers will warn as the product's own")
    endif()
    foreach(target IN LISTS juce_modules ITEMS juce_vst3_headers juce_lilv_headers juce_ara_headers)
        if(TARGET ${target})
            get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
            if(folders)
                set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${folders})
            endif()
        endif()
    endforeach()
endfunction()

# JUCE compiles its modules inside each target that uses them: silence the compiler on those
# source files (the top-level files of each module folder, and the LV2 manifest program) in every
# folder of the build that defines targets. Call once, at the end of the top-level CMakeLists.txt.
function(thornwade_compile_juce_sources_quietly)
    file(GLOB juce_sources LIST_DIRECTORIES FALSE
        "${JUCE_MODULES_DIR}/*/*.c" "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.mm")
    list(APPEND juce_sources "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp")

    set(folders "${CMAKE_CURRENT_SOURCE_DIR}")
    set(pending "${CMAKE_CURRENT_SOURCE_DIR}")
    while(pending)
        list(POP_FRONT pending folder)
        get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        list(APPEND pending ${subfolders})
    endwhile()

    set_property(SOURCE ${juce_sources} DIRECTORY ${folders} APPEND PROPERTY COMPILE_OPTIONS -w)
endfunction()
