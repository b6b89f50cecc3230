# Which source files belong to which layer. New modules need no edit here:
# a file's folder (and, at the top of src/, its name) decides its target.

# Top-level modules of src/ that belong to the core layer (the stores and the keymap).
# A file src/NAME.cpp or src/NAME_*.cpp goes to tavoln_core when NAME is listed.
set(TAVOLN_CORE_TOP_MODULES storage history snippets keymap settings)

function(_tavoln_is_core_top file out)
  get_filename_component(name ${file} NAME_WE)
  set(${out} FALSE PARENT_SCOPE)
  foreach(m ${TAVOLN_CORE_TOP_MODULES})
    if(name STREQUAL m OR name MATCHES "^${m}_")
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# tavoln_collect_sources(<var> CORE|UI [ROOT <dir>]) collects .cpp files of one layer
# under ROOT (src/ by default; tests/ uses the same rule for *_test.cpp).
function(tavoln_collect_sources var layer)
  cmake_parse_arguments(ARG "" "ROOT;SUFFIX" "" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${CMAKE_SOURCE_DIR}/src)
  endif()
  if(NOT ARG_SUFFIX)
    set(ARG_SUFFIX ".cpp")
  endif()
  set(result)
  if(layer STREQUAL "CORE")
    file(GLOB_RECURSE deep CONFIGURE_DEPENDS
      ${ARG_ROOT}/db/*${ARG_SUFFIX} ${ARG_ROOT}/platform/*${ARG_SUFFIX})
    list(APPEND result ${deep})
  else()
    file(GLOB_RECURSE deep CONFIGURE_DEPENDS
      ${ARG_ROOT}/components/*${ARG_SUFFIX} ${ARG_ROOT}/screens/*${ARG_SUFFIX})
    list(APPEND result ${deep})
  endif()
  file(GLOB top CONFIGURE_DEPENDS ${ARG_ROOT}/*${ARG_SUFFIX})
  foreach(f ${top})
    get_filename_component(n ${f} NAME)
    if(n STREQUAL "main.cpp")
      continue()
    endif()
    _tavoln_is_core_top(${f} is_core)
    if((layer STREQUAL "CORE" AND is_core) OR (NOT layer STREQUAL "CORE" AND NOT is_core))
      list(APPEND result ${f})
    endif()
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()
