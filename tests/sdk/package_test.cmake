# The Debian packages as an operator and an author meet them: builds zantrix, zantrix-demo and
# zantrix-dev with CPack, has lintian check them, checks their fields and contents, unpacks all
# three into a fresh root and starts the program from there: --version, --inspect finding its
# demo extensions beside it, and the desktop entry's command with an empty $HOME on a virtual
# X server. Then modules built against the unpacked SDK, with pkg-config and with CMake.
#
#   cmake -DBUILD=<build> -DWORK=<scratch> -DVERSION=<version> -DCHECK=<menu_start_check.sh>
#         -DC_COMPILER=<cc> -DGENERATOR=<generator> -P package_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: '${regex}' not in:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
# gzip instead of the packages' xz: the same contents in half the time.
run(${cmake_bin}/cpack -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}/out
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip)

# No error and no warning from lintian (pedantic and info tags are only printed). LINT is off
# in sanitizer builds, whose binaries are not hardened.
if(LINT)
  file(GLOB debs ${WORK}/out/*.deb)
  execute_process(COMMAND lintian --fail-on error,warning -i -I --display-level ">=pedantic" ${debs}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian (${rc}):\n${out}\n${err}")
  endif()
  if(NOT out STREQUAL "")
    message(STATUS "lintian, below warning level:\n${out}")
  endif()
endif()

set(root ${WORK}/root)
set(sizes "")
foreach(package zantrix zantrix-demo zantrix-dev)
  file(GLOB deb ${WORK}/out/${package}_${VERSION}_*.deb)
  list(LENGTH deb found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "expected one ${package} package, found '${deb}'")
  endif()
  run(dpkg-deb -f ${deb} Package Version Architecture Depends Installed-Size)
  set(fields_${package} "${out}")
  expect_match("${out}" "Version: ${VERSION}\n" "${package} version")
  run(dpkg-deb -c ${deb})
  set(contents_${package} "${out}")
  run(dpkg-deb -x ${deb} ${root})
  file(SIZE ${deb} bytes)
  string(REGEX MATCH "Installed-Size: ([0-9]+)" _ "${fields_${package}}")
  list(APPEND sizes "${package}: ${bytes} bytes (gzip), installed ${CMAKE_MATCH_1} KiB")
endforeach()

# The program needs Qt and pugixml; the demo needs the very same program; the SDK is headers.
expect_match("${fields_zantrix}" "Depends: [^\n]*libqt6widgets6" "zantrix dependencies")
expect_match("${fields_zantrix}" "Depends: [^\n]*libpugixml" "zantrix dependencies")
expect_match("${fields_zantrix-demo}" "Depends: zantrix \\(= ${VERSION}\\)" "zantrix-demo dependencies")
expect_match("${fields_zantrix-dev}" "Architecture: all" "zantrix-dev architecture")

expect_match("${contents_zantrix}" "\\./usr/lib/zantrix/zantrix\n" "zantrix contents")
expect_match("${contents_zantrix}" "\\./usr/bin/zantrix -> \\.\\./lib/zantrix/zantrix\n" "zantrix contents")
foreach(folder CardManagers Filters Plug-Ins)
  expect_match("${contents_zantrix}" "\\./usr/lib/zantrix/${folder}/\n" "zantrix contents")
endforeach()
expect_match("${contents_zantrix}" "\\./usr/share/applications/zantrix\\.desktop\n" "zantrix contents")
# The recorder records any card manager's frames: it ships with the program.
expect_match("${contents_zantrix}" "\\./usr/lib/zantrix/Filters/Recorder\\.dll\n" "zantrix contents")
expect_match("${contents_zantrix}" "\\./usr/lib/zantrix/CardManagers/MgrV4l2\\.dll\n" "zantrix contents")
foreach(f CardManagers/MgrKolbe.dll CardManagers/DemoTuner.dll Filters/DemoPreview.dll Filters/DemoAudioLevel.dll
          Plug-Ins/DemoStatus.dll)
  expect_match("${contents_zantrix-demo}" "\\./usr/lib/zantrix/${f}\n" "zantrix-demo contents")
endforeach()
expect_match("${contents_zantrix-demo}" "\\./usr/share/zantrix/demo/ModelsNew\\.xml\n" "zantrix-demo contents")
expect_match("${contents_zantrix-dev}" "\\./usr/include/zantrix/zantrix\\.h\n" "zantrix-dev contents")
expect_match("${contents_zantrix-dev}" "\\./usr/share/cmake/Zantrix/ZantrixConfig\\.cmake\n" "zantrix-dev contents")
expect_match("${contents_zantrix-dev}" "\\./usr/share/cmake/Zantrix/ZantrixConfigVersion\\.cmake\n" "zantrix-dev contents")
expect_match("${contents_zantrix-dev}" "\\./usr/share/pkgconfig/zantrix\\.pc\n" "zantrix-dev contents")
expect_match("${contents_zantrix-dev}" "\\./usr/share/doc/zantrix-dev/README\\.md\n" "zantrix-dev contents")
expect_match("${contents_zantrix-dev}" "\\./usr/share/zantrix/templates/c/card-manager/sample_card\\.c\n" "zantrix-dev contents")
expect_match("${fields_zantrix-dev}" "Package: zantrix-dev" "zantrix-dev fields")
expect_match("${contents_zantrix}" "\\./usr/share/man/man1/zantrix\\.1\\.gz\n" "zantrix contents")
foreach(package zantrix zantrix-demo zantrix-dev)
  foreach(f copyright changelog.gz)
    expect_match("${contents_${package}}" "\\./usr/share/doc/${package}/${f}\n" "${package} contents")
  endforeach()
endforeach()

# The desktop entry is valid, and its icon is there at every size as a PNG of that size.
run(desktop-file-validate ${root}/usr/share/applications/zantrix.desktop)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${root}/usr/share/icons/hicolor/${size}x${size}/apps/zantrix.png)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "no ${size}x${size} icon")
  endif()
  file(READ ${png} head LIMIT 24 HEX)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" hex_size "${hex_size}")
  string(LENGTH "${hex_size}" n)
  math(EXPR pad "8 - ${n}")
  string(REPEAT "0" ${pad} zeros)
  # The signature, then IHDR with width and height as 32-bit big-endian numbers.
  if(NOT head STREQUAL "89504e470d0a1a0a0000000d49484452${zeros}${hex_size}${zeros}${hex_size}")
    message(FATAL_ERROR "${png} is not a ${size} x ${size} PNG: ${head}")
  endif()
endforeach()

# Started from the unpacked root, through the bin/ link, the way the desktop entry starts it.
set(program ${root}/usr/bin/zantrix)
run(${program} --version)
expect_match("${out}" "${VERSION}" "zantrix --version")

# With the demo's settings and model file in the working folder, as the README says.
file(MAKE_DIRECTORY ${WORK}/demo)
file(GLOB demo_files ${root}/usr/share/zantrix/demo/*)
file(COPY ${demo_files} DESTINATION ${WORK}/demo)
execute_process(COMMAND ${program} --inspect --json WORKING_DIRECTORY ${WORK}/demo
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zantrix --inspect from the packages exits ${rc}:\n${report}\n${err}")
endif()
string(JSON layout GET "${report}" layout)
if(NOT layout STREQUAL "${root}/usr/lib/zantrix/")
  message(FATAL_ERROR "the program looked for its extensions in ${layout}")
endif()
string(JSON count LENGTH "${report}" modules)
set(names "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON outcome GET "${report}" modules ${i} outcome)
  string(JSON file GET "${report}" modules ${i} file)
  if(NOT outcome STREQUAL "accepted")
    message(FATAL_ERROR "${file}: ${outcome}")
  endif()
  string(JSON name GET "${report}" modules ${i} name)
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "DemoAudioLevel;DemoCapture;DemoPreview;DemoStatus;DemoTuner;Recorder;V4L2 Capture")
  message(FATAL_ERROR "the demo extensions found: ${names}")
endif()
string(JSON model GET "${report}" modelDatabase status)
if(NOT model STREQUAL "loaded")
  message(FATAL_ERROR "the demo model file: ${model}")
endif()

# The menu start: the desktop entry's command, with an empty $HOME and nothing of XDG set. The
# window opens with no box before it, and $HOME gets nothing but XDG folders.
file(STRINGS ${root}/usr/share/applications/zantrix.desktop exec REGEX "^Exec=")
string(REGEX REPLACE "^Exec=" "" exec "${exec}")
if(NOT exec MATCHES "^/usr/")
  message(FATAL_ERROR "the desktop entry runs '${exec}', not an installed file")
endif()
set(home ${WORK}/home)
file(MAKE_DIRECTORY ${home} ${WORK}/runtime)
file(CHMOD ${WORK}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(bare_env env -i HOME=${home} PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR=${WORK}/runtime)
execute_process(COMMAND ${bare_env} xvfb-run -a -s "-screen 0 1280x1024x24" sh ${CHECK} 60 ${root}${exec}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "window: Zantrix \\[")
  message(FATAL_ERROR "the menu start did not open the window (${rc}):\n${out}\n${err}")
endif()
file(GLOB_RECURSE in_home LIST_DIRECTORIES true RELATIVE ${home} ${home}/*)
foreach(entry IN LISTS in_home)
  if(NOT entry MATCHES "^\\.(config|cache)(/.*)?$" AND NOT entry STREQUAL ".local" AND NOT entry MATCHES "^\\.local/(share|state)(/.*)?$")
    message(FATAL_ERROR "the menu start left '${entry}' in $HOME:\n${in_home}")
  endif()
endforeach()
set(work ${home}/.local/share/zantrix)
foreach(f ModelsNew.xml Zantrix.xml SettingsMgrKolbe.xml Zantrix_Log)
  if(NOT EXISTS ${work}/${f})
    message(FATAL_ERROR "the menu start's working folder lacks ${f}:\n${in_home}")
  endif()
endforeach()
# A later start keeps what the folder holds, and $XDG_DATA_HOME moves the folder.
file(WRITE ${work}/ModelsNew.xml "<ModelData>mine</ModelData>")
execute_process(COMMAND ${bare_env} ${root}${exec} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${work}/ModelsNew.xml kept)
if(NOT rc EQUAL 0 OR NOT kept STREQUAL "<ModelData>mine</ModelData>")
  message(FATAL_ERROR "a second menu start (${rc}, ${err}) left ModelsNew.xml as '${kept}'")
endif()
execute_process(COMMAND ${bare_env} XDG_DATA_HOME=${WORK}/data ${root}${exec} --version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/data/zantrix/ModelsNew.xml)
  message(FATAL_ERROR "the menu start did not work in $XDG_DATA_HOME/zantrix (${rc})")
endif()

# An author without CMake: the unpacked SDK's pkg-config file alone, and a module the
# program accepts.
set(author ${WORK}/author)
file(MAKE_DIRECTORY ${author}/CardManagers)
execute_process(COMMAND env PKG_CONFIG_PATH=${root}/usr/share/pkgconfig PKG_CONFIG_SYSROOT_DIR=${root}
    pkg-config --cflags zantrix
  RESULT_VARIABLE rc OUTPUT_VARIABLE cflags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT cflags STREQUAL "-I${root}/usr/include")
  message(FATAL_ERROR "pkg-config --cflags zantrix (${rc}): '${cflags}' ${err}")
endif()
run(${C_COMPILER} ${cflags} -std=c11 -Wall -Werror -shared -fPIC -o ${author}/CardManagers/PcCard.dll
    ${root}/usr/share/zantrix/templates/c/card-manager/sample_card.c)
execute_process(COMMAND ${program} --inspect --modules-only --json --layout ${author}
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
string(JSON outcome ERROR_VARIABLE json_error GET "${report}" modules 0 outcome)
if(NOT rc EQUAL 0 OR NOT outcome STREQUAL "accepted")
  message(FATAL_ERROR "the module built with pkg-config (${rc}): ${report}\n${err}")
endif()

# And with CMake: the three lines after cmake_minimum_required, nothing else.
file(WRITE ${author}/cmake/CMakeLists.txt "cmake_minimum_required(VERSION 3.18)
project(MyCard LANGUAGES C)
find_package(Zantrix 1.0 REQUIRED)
zantrix_add_extension(MyCard KIND card-manager SOURCES ${root}/usr/share/zantrix/templates/c/card-manager/sample_card.c)
")
run(${CMAKE_COMMAND} -S ${author}/cmake -B ${author}/cmake/build -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_PREFIX_PATH=${root}/usr)
run(${CMAKE_COMMAND} --build ${author}/cmake/build)
execute_process(COMMAND ${program} --inspect --modules-only --json --layout ${author}/cmake/build
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
string(JSON name ERROR_VARIABLE json_error GET "${report}" modules 0 name)
if(NOT rc EQUAL 0 OR NOT name STREQUAL "CSampleCard")
  message(FATAL_ERROR "the module built with the three CMake lines (${rc}): ${report}\n${err}")
endif()

file(REMOVE_RECURSE ${WORK})
list(JOIN sizes "\n  " sizes)
message(STATUS "packages:\n  ${sizes}")
