# `cpack -G DEB` in the build folder: one package with the program, Lumetta,
# the menu entry and the plugin SDK, installed under /usr. It needs Debian's
# Qt 6 and zlib; bncsutil stays optional, found at run time as always.
set(CPACK_PACKAGE_NAME quorvil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvil")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs many Battle.net chat bots from one window")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(QUORVIL_PACKAGE_MAINTAINER "Quorvil developers <developers@quorvil.example>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVIL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quorvil runs many Battle.net chat bots at once, each under its own account,
from one window. Bots log on through a BNLS server, or hash locally with the
bncsutil library when it is installed (it is looked for at run time), and
hand every chat event to a plugin. Lumetta, the chat-window plugin, is
included, and so are the headers and CMake package for writing plugins.")
# The QPA plugins are what lets a Qt program open a window at all; nothing
# links them, so no tool finds them.
find_program(QUORVIL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORVIL_DPKG_SHLIBDEPS)
  # The libraries the binaries link, with the versions they need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), qt6-qpa-plugins, zlib1g, libc6, libstdc++6")
endif()
# What building a plugin with the SDK needs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-base-dev, cmake, g++")
include(CPack)
