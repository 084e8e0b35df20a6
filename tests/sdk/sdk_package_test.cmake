# The installed SDK as an author meets it: installs the dev component into a fresh prefix,
# builds every sample of templates/ out of tree against it, checks what zantrix_add_extension()
# promises of each module, and has the program accept them all from that build folder.
#
#   cmake -DBUILD=<build> -DSOURCE=<tree> -DWORK=<scratch> -DZANTRIX=<program> -DGENERATOR=..
#         -DC_COMPILER=.. -DCXX_COMPILER=.. -DNM=.. -DREADELF=.. -P sdk_package_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
set(samples ${WORK}/samples)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component dev)
foreach(f include/zantrix/zantrix.h share/cmake/Zantrix/ZantrixConfig.cmake
          share/cmake/Zantrix/ZantrixConfigVersion.cmake share/cmake/Zantrix/ZantrixAddExtension.cmake
          share/pkgconfig/zantrix.pc share/doc/zantrix-dev/README.md share/zantrix/templates/CMakeLists.txt)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the SDK install lacks ${f}")
  endif()
endforeach()
# The pkg-config file names the prefix it was installed under, not the build's default.
execute_process(COMMAND env PKG_CONFIG_PATH=${prefix}/share/pkgconfig pkg-config --cflags zantrix
  RESULT_VARIABLE rc OUTPUT_VARIABLE cflags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT cflags STREQUAL "-I${prefix}/include")
  message(FATAL_ERROR "pkg-config --cflags zantrix under ${prefix} (${rc}): '${cflags}' ${err}")
endif()

set(configure -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
run(${CMAKE_COMMAND} -S ${SOURCE}/templates -B ${samples} ${configure})
run(${CMAKE_COMMAND} --build ${samples})

# Flags: hidden visibility everywhere, -fno-gnu-unique for C++ only.
file(READ ${samples}/compile_commands.json commands)
string(JSON n LENGTH "${commands}")
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  if(NOT command MATCHES "-fvisibility=hidden")
    message(FATAL_ERROR "${file} is not built with hidden visibility: ${command}")
  endif()
  if(file MATCHES "\\.cpp$" AND NOT command MATCHES "-fno-gnu-unique")
    message(FATAL_ERROR "${file} is C++ without -fno-gnu-unique: ${command}")
  endif()
  if(file MATCHES "\\.c$" AND command MATCHES "-fno-gnu-unique")
    message(FATAL_ERROR "${file} is C and gets the C++-only -fno-gnu-unique")
  endif()
endforeach()

# Each module: exactly its exports visible, $ORIGIN in its run path.
set(modules CardManagers/CSampleCard CardManagers/CppSampleCard Filters/CSampleFilter
    Filters/CppSampleFilter Plug-Ins/CSamplePlugIn Plug-Ins/CppSamplePlugIn)
foreach(m IN LISTS modules)
  set(dll ${samples}/${m}.dll)
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "${m}.dll was not built")
  endif()
  run(${NM} -D --defined-only ${dll})
  string(REGEX REPLACE "[0-9a-f]+ [A-Za-z] ([^\n]+)\n" "\\1;" symbols "${out}")
  list(SORT symbols)
  list(REMOVE_ITEM symbols "")
  if(m MATCHES "^Filters/")
    set(expected CreateInstance GetInputMediaInfos GetZantrixExtDllInfo)
  else()
    set(expected CreateInstance GetZantrixExtDllInfo)
  endif()
  if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "${m}.dll exports '${symbols}', expected '${expected}'")
  endif()
  run(${READELF} -d ${dll})
  if(NOT out MATCHES "(RUNPATH|RPATH)[^\n]*\\[\\$ORIGIN\\]")
    message(FATAL_ERROR "${m}.dll has no $ORIGIN run path:\n${out}")
  endif()
endforeach()

# The program accepts all six from the build folder, with the version notes of their projects.
execute_process(COMMAND ${ZANTRIX} --inspect --json --layout ${samples} WORKING_DIRECTORY ${WORK}
  OUTPUT_VARIABLE report RESULT_VARIABLE rc)
if(NOT rc MATCHES "^[01]$")
  message(FATAL_ERROR "zantrix --inspect failed (${rc}): ${report}")
endif()
string(JSON count LENGTH "${report}" modules)
if(NOT count EQUAL 6)
  message(FATAL_ERROR "--inspect found ${count} modules, not 6:\n${report}")
endif()
set(versions CppSampleCard=4 CSampleCard=1 CppSampleFilter=5 CSampleFilter=2 CppSamplePlugIn=6 CSamplePlugIn=3)
foreach(i RANGE 5)
  string(JSON outcome GET "${report}" modules ${i} outcome)
  string(JSON file GET "${report}" modules ${i} file)
  string(JSON name GET "${report}" modules ${i} name)
  string(JSON version GET "${report}" modules ${i} fileVersion)
  list(GET versions ${i} expected)
  string(REPLACE "=" ";" pair "${expected}")
  list(GET pair 0 want_name)
  list(GET pair 1 want_build)
  if(NOT outcome STREQUAL "accepted" OR NOT name STREQUAL want_name OR NOT version STREQUAL "1, 0, 0, ${want_build}")
    message(FATAL_ERROR "${file}: ${outcome}, name '${name}', version '${version}'; expected ${want_name} 1, 0, 0, ${want_build}")
  endif()
endforeach()

# C built in the modes authors pick: strict C11 gets the POSIX names from
# zantrix_add_extension() unless the target asks for a feature set itself; GNU C is left as
# it is. Every module builds without a warning and is accepted.
set(strict ${WORK}/strict)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/sdk/strict_c -B ${strict} ${configure})
run(${CMAKE_COMMAND} --build ${strict})
file(READ ${strict}/compile_commands.json commands)
string(JSON n LENGTH "${commands}")
math(EXPR last "${n} - 1")
set(defined StrictPosix=1 StrictGnuTarget=0 StrictGnuSource=1 GnuDefault=0)
foreach(entry IN LISTS defined)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 target)
  list(GET pair 1 expected)
  set(found "")
  foreach(i RANGE ${last})
    string(JSON command GET "${commands}" ${i} command)
    if(command MATCHES "MODULE_NAME=[^ ]*${target}[^A-Za-z]")
      set(found "${command}")
    endif()
  endforeach()
  if(found STREQUAL "")
    message(FATAL_ERROR "no compile command for ${target}:\n${commands}")
  endif()
  string(FIND "${found}" "-std=c11" c11)
  if((target MATCHES "^Strict" AND c11 LESS 0) OR (NOT target MATCHES "^Strict" AND c11 GREATER_EQUAL 0))
    message(FATAL_ERROR "${target} is not built in the mode it asks for: ${found}")
  endif()
  string(FIND "${found}" "-D_POSIX_C_SOURCE=200809L" at)
  if((expected AND at LESS 0) OR (NOT expected AND at GREATER_EQUAL 0))
    message(FATAL_ERROR "${target} should get _POSIX_C_SOURCE: ${expected}; it is built with: ${found}")
  endif()
endforeach()
# The guide's command line for authors without CMake, strict C11 as well.
run(${C_COMPILER} -I${prefix}/include -std=c11 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Wpedantic -Werror -fPIC
    -fvisibility=hidden -shared -Wl,--no-undefined -DMODULE_NAME="ByHand"
    -o ${strict}/Plug-Ins/ByHand.dll ${SOURCE}/tests/sdk/strict_c/strict_c_module.c)
execute_process(COMMAND ${ZANTRIX} --inspect --json --modules-only --layout ${strict} WORKING_DIRECTORY ${WORK}
  OUTPUT_VARIABLE report RESULT_VARIABLE rc)
string(JSON count LENGTH "${report}" modules)
if(NOT rc EQUAL 0 OR NOT count EQUAL 5)
  message(FATAL_ERROR "--inspect --modules-only over the C modes (${rc}), not 5 modules accepted:\n${report}")
endif()

# The package's version is the headers': an author asking for the SDK the headers say is
# served, and one asking for a later minor or major version is told, at configure time.
file(STRINGS ${prefix}/include/zantrix/sdk_version.h lines REGEX "^#define ZX_SDK_VERSION_M")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*" "\\1" major "${lines}")
string(REGEX REPLACE ".*MINOR ([0-9]+).*" "\\1" minor "${lines}")
math(EXPR next_minor "${minor} + 1")
math(EXPR next_major "${major} + 1")
foreach(want IN ITEMS ${major}.${minor} ${major}.${next_minor} ${next_major}.0)
  string(REPLACE "." "_" dir "v${want}")
  file(WRITE ${WORK}/${dir}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.18)\nproject(V LANGUAGES C)\nfind_package(Zantrix ${want} REQUIRED)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/${dir} -B ${WORK}/${dir}/build ${configure}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(want STREQUAL "${major}.${minor}")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "find_package(Zantrix ${want}) failed against the SDK ${want} headers: ${err}")
    endif()
  elseif(rc EQUAL 0 OR NOT err MATCHES "version")
    message(FATAL_ERROR "find_package(Zantrix ${want}) did not fail on the version: ${err}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
message(STATUS "six samples and five modules in strict and GNU C built against the installed SDK and accepted")
