# cv_library(<name> DEPS <targets...> [PRIVATE_DEPS <targets...>] [EXCLUDE <files...>] [INCLUDES <dirs...>])
# PRIVATE_DEPS keep a dependency's include paths out of dependants.
# One static library per folder under src/: every .cpp in src/<name>/ and in its module
# folders (va-deveziru keeps its engine, arguments, handlers, views and output apart).
# Includes are written from src/, as in #include "cv-core/selector.hpp".
# A folder without sources yet becomes an interface library so dependants still link.
function(cv_library name)
  cmake_parse_arguments(LIB "" "" "DEPS;PRIVATE_DEPS;EXCLUDE;INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp
    ${CMAKE_SOURCE_DIR}/src/${name}/*/*.cpp)
  foreach(excluded IN LISTS LIB_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${name}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${LIB_INCLUDES})
    target_link_libraries(${name} PUBLIC ${LIB_DEPS} PRIVATE ${LIB_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${LIB_INCLUDES})
    target_link_libraries(${name} INTERFACE ${LIB_DEPS} ${LIB_PRIVATE_DEPS})
  endif()
endfunction()
