# The Debian package, built by CPack (./package): build/klv640_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klv640)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VEK")
set(CPACK_PACKAGE_CONTACT "${KLV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller for the KLV640 six-channel mixer unit")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop controller for the KLV640, a six-channel audio mixer unit (five
inputs, one output) on an Ethernet network. It reads and sets the unit's six
levels on vertical faders, switches the unit between Remote and Local
control, and sends it update files, as a TCP client of the unit on port 10001.

The package also holds klv640-sim, a simulated mixer unit for trying the
controller without hardware.")
if(TARGET klv640ctl)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\nklv640ctl reads and sets units' levels and modes and sends them updates
from the command line, one unit or many at a time.")
endif()
if(TARGET klv640d)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\nklv640d is the show-control service: it keeps a show's units connected, opens
them to show control over OSC, to people through a web remote in any browser,
and to monitoring over HTTP (Prometheus metrics, JSON), and comes with a
systemd unit, installed but not enabled.")
    # dpkg keeps an administrator's changes to the service's options across upgrades. The
    # maintainer scripts register the unit with systemd the Debian way (deb-systemd-helper and
    # deb-systemd-invoke, of the essential init-system-helpers), without enabling or starting it.
    file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "/etc/default/klv640d\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles
        ${CMAKE_CURRENT_SOURCE_DIR}/maintainer/postinst
        ${CMAKE_CURRENT_SOURCE_DIR}/maintainer/prerm
        ${CMAKE_CURRENT_SOURCE_DIR}/maintainer/postrm)
endif()
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
# Staged through DESTDIR with the prefix /usr, so that the install rules see the prefix the
# package has (the options file goes to /etc for it).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KLV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries from the binaries themselves; beside them what the window needs but does not link:
# Qt's platform plugins, and the fonts that stand in for the window's design fonts
# (Liberation Sans and Sans Narrow, Carlito, DejaVu Sans).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation, fonts-crosextra-carlito, fonts-dejavu-core")

include(CPack)
