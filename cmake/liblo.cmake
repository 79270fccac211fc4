# liblo, the OSC library, as the target klv_liblo; KLV_HAVE_LIBLO tells whether it was found.
# A native build finds it with pkg-config and needs it. A cross build looks only in the target
# system's own root (pkg-config would answer for this machine): Debian has no MinGW liblo, so
# the Windows tree is built without the OSC layer.
set(KLV_HAVE_LIBLO OFF)
if(CMAKE_CROSSCOMPILING)
    find_path(KLV_LIBLO_INCLUDE_DIR lo/lo.h)
    find_library(KLV_LIBLO_LIBRARY lo)
    if(KLV_LIBLO_INCLUDE_DIR AND KLV_LIBLO_LIBRARY)
        add_library(klv_liblo INTERFACE)
        target_include_directories(klv_liblo SYSTEM INTERFACE ${KLV_LIBLO_INCLUDE_DIR})
        target_link_libraries(klv_liblo INTERFACE ${KLV_LIBLO_LIBRARY})
        set(KLV_HAVE_LIBLO ON)
    else()
        message(STATUS "liblo not found for the target system: the OSC layer (osc/format) is not built")
    endif()
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBLO REQUIRED IMPORTED_TARGET liblo)
    add_library(klv_liblo INTERFACE)
    target_link_libraries(klv_liblo INTERFACE PkgConfig::LIBLO)
    set(KLV_HAVE_LIBLO ON)
endif()
