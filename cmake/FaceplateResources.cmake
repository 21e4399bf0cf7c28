# The faceplate's embedded resources: the typeface, and the images and layout document that the
# artwork program draws from its one faceplate description.
#
# The plug-in's shared code reaches the resources by name only (editor/EmbeddedResources.h), so the
# artwork program can link the shared code without the resources it is about to make. The
# resource library is linked into every plug-in format and into thornwade_shared instead.

set(faceplate_images
    panel_bg.jpg
    panel_lit.png panel_lit_alt.png panel_lit_alt2.png panel_lit_alt3.png panel_lit_alt4.png
    panel_alt.png panel_alt2.png panel_alt3.png panel_alt4.png
    cap_red.png cap_dark.png cap_blue.png cap_light.png
    toggle_vertical.png toggle_horizontal.png
    layout.json)

# A cross build cannot run the artwork program it would build: it embeds what a native build of
# the same sources drew instead (the folder `faceplate` of that build).
set(THORNWADE_PREBUILT_FACEPLATE_DIR "" CACHE PATH "Faceplate folder of a native build whose artwork and typeface to embed")

if(THORNWADE_PREBUILT_FACEPLATE_DIR)
    set(THORNWADE_FACEPLATE_DIR ${THORNWADE_PREBUILT_FACEPLATE_DIR})
    set(THORNWADE_FACEPLATE_FONT ${THORNWADE_FACEPLATE_DIR}/ArchivoNarrowBold.ttf)
    list(TRANSFORM faceplate_images PREPEND ${THORNWADE_FACEPLATE_DIR}/artwork/ OUTPUT_VARIABLE faceplate_artwork)
elseif(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "A cross build needs THORNWADE_PREBUILT_FACEPLATE_DIR: the faceplate folder of a native build")
else()
    find_program(NPM_PROGRAM npm REQUIRED)
    find_program(WOFF2_DECOMPRESS_PROGRAM woff2_decompress REQUIRED)

    set(THORNWADE_FACEPLATE_DIR ${CMAKE_BINARY_DIR}/faceplate)
    set(font_package_source ${PROJECT_SOURCE_DIR}/source/editor/resources/font)
    set(font_package_dir ${THORNWADE_FACEPLATE_DIR}/font-package)
    set(font_woff2 ${font_package_dir}/node_modules/@fontsource/archivo-narrow/files/archivo-narrow-latin-700-normal.woff2)
    set(THORNWADE_FACEPLATE_FONT ${THORNWADE_FACEPLATE_DIR}/ArchivoNarrowBold.ttf)

    # Archivo Narrow Bold comes from its npm package, pinned by the lock file, as WOFF2 and is
    # unpacked to TrueType with Debian's woff2 tools.
    file(MAKE_DIRECTORY ${font_package_dir})
    add_custom_command(OUTPUT ${THORNWADE_FACEPLATE_FONT}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${font_package_source}/package.json ${font_package_source}/package-lock.json ${font_package_dir}
        COMMAND ${NPM_PROGRAM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
        COMMAND ${CMAKE_COMMAND} -E copy ${font_woff2} ${THORNWADE_FACEPLATE_DIR}/ArchivoNarrowBold.woff2
        COMMAND ${WOFF2_DECOMPRESS_PROGRAM} ${THORNWADE_FACEPLATE_DIR}/ArchivoNarrowBold.woff2
        COMMAND ${CMAKE_COMMAND} -E copy ${font_package_source}/OFL.txt ${THORNWADE_FACEPLATE_DIR}/ArchivoNarrowBold-OFL.txt
        WORKING_DIRECTORY ${font_package_dir}
        DEPENDS ${font_package_source}/package.json ${font_package_source}/package-lock.json ${font_package_source}/OFL.txt
        COMMENT "Fetching and unpacking the faceplate typeface"
        VERBATIM)

    add_executable(thornwade_faceplate_artwork
        tools/faceplate-artwork/Main.cpp
        tools/faceplate-artwork/FaceplateDescription.cpp
        tools/faceplate-artwork/PrintedFaceplate.cpp
        tools/faceplate-artwork/Painting.cpp)
    target_link_libraries(thornwade_faceplate_artwork PRIVATE thornwade_shared_code)

    list(TRANSFORM faceplate_images PREPEND ${THORNWADE_FACEPLATE_DIR}/artwork/ OUTPUT_VARIABLE faceplate_artwork)

    add_custom_command(OUTPUT ${faceplate_artwork}
        COMMAND thornwade_faceplate_artwork --font ${THORNWADE_FACEPLATE_FONT} --output ${THORNWADE_FACEPLATE_DIR}/artwork
        DEPENDS thornwade_faceplate_artwork ${THORNWADE_FACEPLATE_FONT}
        COMMENT "Drawing the faceplate artwork and its layout document"
        VERBATIM)
endif()

# The resource list must name existing files when it is configured. Empty stand-ins dated 1970
# hold their places until the first build replaces them, which their age guarantees.
foreach(file IN LISTS faceplate_artwork THORNWADE_FACEPLATE_FONT)
    if(NOT EXISTS ${file})
        get_filename_component(folder ${file} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        execute_process(COMMAND touch -d @86400 ${file} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

# Targets in other folders that read the drawn files (the desktop icon) order themselves after this
# one: a file produced in this folder is not known as a product there, only as an existing file.
add_custom_target(thornwade_faceplate_files DEPENDS ${faceplate_artwork} ${THORNWADE_FACEPLATE_FONT})

juce_add_binary_data(ThornwadeModulation_Resources
    NAMESPACE ThornwadeResources
    HEADER_NAME ThornwadeResources.h
    SOURCES ${faceplate_artwork} ${THORNWADE_FACEPLATE_FONT})
set_target_properties(ThornwadeModulation_Resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_dependencies(ThornwadeModulation_Resources thornwade_faceplate_files)

# Re-encode whenever a resource file changes, not only when the list of files does.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_ThornwadeModulation_Resources/JuceLibraryCode/BinaryData1.cpp
    APPEND
    DEPENDS ${faceplate_artwork} ${THORNWADE_FACEPLATE_FONT})

foreach(format IN ITEMS VST3 LV2 Standalone)
    if(TARGET ThornwadeModulation_${format})
        target_link_libraries(ThornwadeModulation_${format} PRIVATE ThornwadeModulation_Resources)
    endif()
endforeach()
