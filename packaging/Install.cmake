# Install layout and Debian packages. Included from the top-level CMakeLists.txt.
#
# <prefix>/lib/zantrix/ holds the program with its three extension folders beside it (the
# program looks for them beside its real executable); <prefix>/bin/zantrix links to it.
#
#   cmake --install build/default --prefix /opt/zantrix          everything
#   cmake --install build/default --prefix ... --component dev   the SDK alone
#   (cd build/default && cpack)                                   zantrix, zantrix-demo, zantrix-dev .deb
include(GNUInstallDirs)

set(ZX_INSTALL_PROGRAM_DIR lib/zantrix)

install(TARGETS zantrix RUNTIME DESTINATION ${ZX_INSTALL_PROGRAM_DIR} COMPONENT program)
foreach(folder CardManagers Filters Plug-Ins)
  install(DIRECTORY DESTINATION ${ZX_INSTALL_PROGRAM_DIR}/${folder} COMPONENT program)
endforeach()
# A relative link, so that the tree works wherever it is unpacked.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
file(CREATE_LINK ../${ZX_INSTALL_PROGRAM_DIR}/zantrix ${CMAKE_BINARY_DIR}/packaging/bin/zantrix SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/zantrix DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# The modules the program ships (extensions/shipped/): the recorder and the V4L2 card manager.
install(TARGETS zx_v4l2 LIBRARY DESTINATION ${ZX_INSTALL_PROGRAM_DIR}/CardManagers COMPONENT program)
install(TARGETS zx_recorder LIBRARY DESTINATION ${ZX_INSTALL_PROGRAM_DIR}/Filters COMPONENT program)

# Our demo extensions (extensions/demo/) and the demo layout's settings and model files (the
# menu start copies them into its working folder; see the README).
install(TARGETS zx_demo_capture zx_demo_tuner LIBRARY DESTINATION ${ZX_INSTALL_PROGRAM_DIR}/CardManagers COMPONENT demo)
install(TARGETS zx_demo_preview zx_demo_audio_level LIBRARY DESTINATION ${ZX_INSTALL_PROGRAM_DIR}/Filters COMPONENT demo)
install(TARGETS zx_demo_status LIBRARY DESTINATION ${ZX_INSTALL_PROGRAM_DIR}/Plug-Ins COMPONENT demo)
# What scripts/start-demo.sh builds: the program with the modules above, and no test.
add_custom_target(zx_demo_program)
add_dependencies(zx_demo_program zantrix zx_demo_capture zx_demo_tuner zx_demo_preview zx_demo_audio_level zx_demo_status
  zx_recorder zx_v4l2)
install(DIRECTORY extensions/demo/layout/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zantrix/demo COMPONENT demo)

# The menu start's launcher, and what it seeds a new working folder with: a model database
# that loads (so no warning at start) and settings that keep the log in the working folder.
install(PROGRAMS packaging/zantrix-menu-start DESTINATION ${ZX_INSTALL_PROGRAM_DIR} COMPONENT program)
install(FILES packaging/seed/ModelsNew.xml packaging/seed/Zantrix.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zantrix COMPONENT program)

# The manual page, and per package the copyright (machine-readable, Apache-2.0) and the
# changelog, compressed as Debian wants them (gzip -9n: no name or time stamp inside).
find_program(ZX_GZIP gzip REQUIRED)
set(ZX_DOC_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging/doc)
configure_file(packaging/changelog.in ${ZX_DOC_BUILD_DIR}/changelog @ONLY)
configure_file(packaging/zantrix.1.in ${ZX_DOC_BUILD_DIR}/zantrix.1 @ONLY)
add_custom_command(OUTPUT ${ZX_DOC_BUILD_DIR}/changelog.gz ${ZX_DOC_BUILD_DIR}/zantrix.1.gz
  COMMAND ${ZX_GZIP} -9n -c ${ZX_DOC_BUILD_DIR}/changelog > ${ZX_DOC_BUILD_DIR}/changelog.gz
  COMMAND ${ZX_GZIP} -9n -c ${ZX_DOC_BUILD_DIR}/zantrix.1 > ${ZX_DOC_BUILD_DIR}/zantrix.1.gz
  DEPENDS ${ZX_DOC_BUILD_DIR}/changelog ${ZX_DOC_BUILD_DIR}/zantrix.1
  COMMENT "Compressing the changelog and the manual page")
add_custom_target(zx_package_docs ALL DEPENDS ${ZX_DOC_BUILD_DIR}/changelog.gz ${ZX_DOC_BUILD_DIR}/zantrix.1.gz)
install(FILES ${ZX_DOC_BUILD_DIR}/zantrix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zantrix COMPONENT program)
foreach(component_package program:zantrix demo:zantrix-demo dev:zantrix-dev)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES packaging/copyright ${ZX_DOC_BUILD_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zantrix)
set(CPACK_PACKAGE_VENDOR "Zantrix")
set(CPACK_PACKAGE_CONTACT "Zantrix developers <developers@zantrix.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program demo dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Library dependencies from the binaries themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME zantrix)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "Desktop host for PCI capture card extensions
Zantrix loads card manager, filter and plug-in modules from the folders beside
its executable, identifies the installed capture hardware from an XML model
database and builds one working page per card manager.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "zantrix-demo, gstreamer1.0-plugins-ugly")
# The recorder's GStreamer elements: conversion and Opus (base), VP8 and Matroska (good).
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME zantrix-demo)
set(CPACK_COMPONENT_DEMO_DESCRIPTION "Demo extensions for Zantrix
Two card managers that need no hardware, two filters and a plug-in, with the
demo layout's settings and model database files in /usr/share/zantrix/demo.")
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "zantrix (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME zantrix-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION "SDK for Zantrix extensions
The C and C++ headers, the CMake package (find_package(Zantrix) and
zantrix_add_extension()) and a pkg-config file to build card managers, filters
and plug-ins, with the author's guide and six samples in C and C++.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "cmake (>= 3.18), gcc | c-compiler")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "zantrix, g++ | c++-compiler")

include(CPack)
