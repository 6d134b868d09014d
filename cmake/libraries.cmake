# cv_library(<name> [UNITY] DEPS <targets...> [PRIVATE_DEPS <targets...>] [EXCLUDE <files...>]
#            [INCLUDES <dirs...>])
# PRIVATE_DEPS keep a dependency's include paths out of dependants. The libraries of ours
# among DEPS and PRIVATE_DEPS are the ones whose headers it may include (the ctest entry
# `layering` checks every include against them).
# One static library per folder under src/: every .cpp in src/<name>/ and in its module
# folders (va-deveziru keeps its engine, arguments, handlers, views and output apart).
# Includes are written from src/, as in #include "cv-core/selector.hpp".
# A folder without sources yet becomes an interface library so dependants still link.
function(cv_library name)
  cmake_parse_arguments(LIB "UNITY" "" "DEPS;PRIVATE_DEPS;EXCLUDE;INCLUDES" ${ARGN})
  cv_layer_library(${name} ${LIB_DEPS} ${LIB_PRIVATE_DEPS})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp
    ${CMAKE_SOURCE_DIR}/src/${name}/*/*.cpp)
  foreach(excluded IN LISTS LIB_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${name}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    # UNITY: sources are compiled eight to a unit. Most of a command handler's
    # time went to parsing and instantiating the headers every one of them
    # includes (the command model, nlohmann-json, fmt, the standard library).
    # Not for the libraries whose code the benchmarks time: merged, the spec
    # engine's units checked a tree about a tenth slower. A source that defines
    # a macro or pulls a namespace in for the code after it, or holds a
    # library's compiled part, is compiled on its own, so it changes nothing
    # in its neighbours. File-scope names, anonymous namespaces included, must
    # differ between the sources of a UNITY library.
    if(LIB_UNITY)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    foreach(source IN LISTS sources)
      file(STRINGS ${source} alone REGEX "^(#define |using namespace |#include <fmt/format-inl)")
      if(alone)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${LIB_INCLUDES})
    target_link_libraries(${name} PUBLIC ${LIB_DEPS} PRIVATE ${LIB_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${LIB_INCLUDES})
    target_link_libraries(${name} INTERFACE ${LIB_DEPS} ${LIB_PRIVATE_DEPS})
  endif()
endfunction()

# Which library may include which is what each lists: the DEPS of
# cv_library, and the HEADERS of a module (cv_module). They are kept as they
# are declared and written out for the check of every include
# (cmake/check_layering.cmake, run by ctest).
function(cv_layer_library name)
  set_property(GLOBAL APPEND PROPERTY CV_LAYER_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY CV_LAYER_DEPS_${name} ${ARGN})
endfunction()

function(cv_layer_module name)
  set_property(GLOBAL APPEND PROPERTY CV_LAYER_MODULES ${name})
  set_property(GLOBAL PROPERTY CV_LAYER_HEADERS_${name} ${ARGN})
endfunction()

# cv_library_parts(<library> PART <name> [USES <parts...>] [SOURCES_USE <parts...>] PART ...)
# The parts of a library, lowest first: a folder under src/<library>/, or a
# module at its top (<name>.hpp with its sources, <name>.cpp and <name>_*.cpp).
# A part may include its own headers and those of the parts it USES, each
# listed before it; SOURCES_USE names parts above it whose headers its
# sources (never its headers) may include.
function(cv_library_parts library)
  set(part)
  set(key)
  foreach(word IN LISTS ARGN)
    if(word STREQUAL "PART")
      set(key PART)
    elseif(word STREQUAL "USES" OR word STREQUAL "SOURCES_USE")
      if(NOT part)
        message(FATAL_ERROR "cv_library_parts(${library}): ${word} before the first PART")
      endif()
      set(key ${word})
    elseif(key STREQUAL "PART")
      set(part ${word})
      set(key)
      set_property(GLOBAL APPEND PROPERTY CV_LAYER_PARTS_${library} ${part})
    elseif(key)
      set_property(GLOBAL APPEND PROPERTY CV_LAYER_PART_${key}_${library}_${part} ${word})
    else()
      message(FATAL_ERROR "cv_library_parts(${library}): ${word} outside PART, USES or SOURCES_USE")
    endif()
  endforeach()
endfunction()

function(cv_write_layering file)
  get_property(libraries GLOBAL PROPERTY CV_LAYER_LIBRARIES)
  get_property(modules GLOBAL PROPERTY CV_LAYER_MODULES)
  set(text "set(CV_LAYER_LIBRARIES ${libraries})\nset(CV_LAYER_MODULES ${modules})\n")
  foreach(name IN LISTS libraries)
    get_property(deps GLOBAL PROPERTY CV_LAYER_DEPS_${name})
    # Only our libraries: the rest of DEPS are packages.
    set(uses)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST libraries)
        list(APPEND uses ${dep})
      endif()
    endforeach()
    string(APPEND text "set(CV_LAYER_USES_${name} ${uses})\n")
    get_property(parts GLOBAL PROPERTY CV_LAYER_PARTS_${name})
    string(APPEND text "set(CV_LAYER_PARTS_${name} ${parts})\n")
    foreach(part IN LISTS parts)
      get_property(part_uses GLOBAL PROPERTY CV_LAYER_PART_USES_${name}_${part})
      get_property(part_sources GLOBAL PROPERTY CV_LAYER_PART_SOURCES_USE_${name}_${part})
      string(APPEND text "set(CV_LAYER_PART_USES_${name}_${part} ${part_uses})\n")
      string(APPEND text "set(CV_LAYER_PART_SOURCES_USE_${name}_${part} ${part_sources})\n")
    endforeach()
  endforeach()
  foreach(name IN LISTS modules)
    get_property(headers GLOBAL PROPERTY CV_LAYER_HEADERS_${name})
    string(APPEND text "set(CV_LAYER_HEADERS_${name} ${headers})\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
