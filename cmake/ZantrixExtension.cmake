# zx_add_extension(<target> OUTPUT_NAME <file name without .dll> DIRECTORY <folder>
#                  SOURCES <files...> [DEFINITIONS <defs...>] [LIBRARIES <libs...>])
#
# Builds an extension module: an ELF shared object named <OUTPUT_NAME>.dll, as extension
# files are named on every platform, written to <DIRECTORY>.
function(zx_add_extension target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;DIRECTORY" "SOURCES;DEFINITIONS;LIBRARIES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zantrix_sdk ${ARG_LIBRARIES})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".dll"
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  # GCC marks some header statics (std::to_string's digit table) as unique symbols, and glibc
  # never unloads a module that defines one: a refused module would stay loaded.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
endfunction()
