# Checks of what gets installed, run by CTest: the desktop entry and the metadata by their own
# validators, and the package (built once by CPack for these tests) by lintian and by unpacking it.
find_program(KLV_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(KLV_APPSTREAMCLI appstreamcli)
find_program(KLV_LINTIAN lintian)
find_program(KLV_DPKG_DEB dpkg-deb)
find_program(KLV_DPKG dpkg)

if(KLV_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry COMMAND ${KLV_DESKTOP_FILE_VALIDATE} ${desktop_entry})
    set_tests_properties(desktop_entry PROPERTIES LABELS quick)
endif()
if(KLV_APPSTREAMCLI)
    add_test(NAME appstream_metadata COMMAND ${KLV_APPSTREAMCLI} validate --no-net ${metainfo})
    set_tests_properties(appstream_metadata PROPERTIES LABELS quick)
endif()

# Packaged and tested only in a tree that is shipped from, not in the sanitizer tree.
if(KLV_DPKG AND KLV_DPKG_DEB AND NOT KLV_SANITIZE)
    execute_process(COMMAND ${KLV_DPKG} --print-architecture OUTPUT_VARIABLE KLV_DEB_ARCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(KLV_PACKAGE_FILE ${CMAKE_BINARY_DIR}/klv640_${PROJECT_VERSION}_${KLV_DEB_ARCH}.deb)
    add_test(NAME package_build
             COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(package_build PROPERTIES FIXTURES_SETUP klv_package RESOURCE_LOCK klv_package_file
                                                 LABELS slow)
    if(KLV_LINTIAN)
        add_test(NAME package_lintian COMMAND ${KLV_LINTIAN} --fail-on error ${KLV_PACKAGE_FILE})
        set_tests_properties(package_lintian PROPERTIES FIXTURES_REQUIRED klv_package LABELS slow)
    endif()
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/packaging ${CMAKE_BINARY_DIR}/tests/packaging)
endif()
