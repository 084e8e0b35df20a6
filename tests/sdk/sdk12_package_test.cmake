# SDK 1.2's frames as an author meets them: installs the dev component into a fresh prefix,
# builds tests/sdk12 (a C card manager on the SDK's frame ring, a C filter that calls every
# slot of its source, and a program that drives both) out of tree against it alone, and runs it.
#
#   cmake -DBUILD=<build> -DSOURCE=<tree> -DWORK=<scratch> -DGENERATOR=.. -DC_COMPILER=..
#         -P sdk12_package_test.cmake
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
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component dev)
if(NOT EXISTS ${prefix}/include/zantrix/frame_source.h)
  message(FATAL_ERROR "the SDK install lacks include/zantrix/frame_source.h")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/sdk12 -B ${WORK}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/c12_run ${WORK}/build/CardManagers/C12Card.dll ${WORK}/build/Filters/C12Filter.dll)
if(NOT out MATCHES "every frame source call answered as documented")
  message(FATAL_ERROR "c12_run: ${out}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "${out}")
