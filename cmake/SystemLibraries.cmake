# Debian's JUCE leaves out the image and compression libraries it normally bundles, so the
# system's copies are linked instead.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

add_library(thornwade_system_libraries INTERFACE)
add_library(thornwade::system_libraries ALIAS thornwade_system_libraries)

if(WIN32)
    # Static copies only, so that the plug-in imports nothing but system DLLs: zlib from Debian's
    # MinGW package, libpng and libjpeg-turbo from scripts/mingw-libraries.
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(thornwade_system_libraries INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
else()
    pkg_check_modules(THORNWADE_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    target_link_libraries(thornwade_system_libraries INTERFACE PkgConfig::THORNWADE_IMAGE_LIBS
        Threads::Threads ${CMAKE_DL_LIBS})
endif()
