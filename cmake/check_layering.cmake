# Checks that every source under src/ includes only what its library may use:
#   cmake -DLAYERING=<file> -DSOURCE_DIR=<folder holding src/> -P check_layering.cmake
#
# LAYERING is written at configure time from the cv_library and cv_module
# calls of the top-level CMakeLists.txt (cv_write_layering), so the edges are
# the DEPS lists the libraries are built with, never a second list:
#   CV_LAYER_LIBRARIES           every library, CV_LAYER_USES_<name> the ones it lists
#   CV_LAYER_MODULES             every module, CV_LAYER_HEADERS_<name> the headers it may include
# A library may include its own headers and those of the libraries it lists
# itself: what it includes from a library it has only through another, it
# lists too, so the list is the whole of what it uses. A module
# includes only its plain C headers, and those include nothing of ours.
#
#
# A library may also have parts (cv_library_parts, CV_LAYER_PARTS_<name>):
# folders under its own, and modules at its top. Each part lists the parts
# below it that it uses (CV_LAYER_PART_USES_<name>_<part>) and the parts above
# it whose headers its sources alone may include
# (CV_LAYER_PART_SOURCES_USE_<name>_<part>); an include of the library's own
# headers is checked against those, and every file of the library must be
# in one of its parts.
#
# Each include against that is printed as "<file>:<line>: <why>", paths from
# SOURCE_DIR, and the check fails.
cmake_minimum_required(VERSION 3.25)

if(NOT LAYERING OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DLAYERING=<file> -DSOURCE_DIR=<dir> -P check_layering.cmake")
endif()
include(${LAYERING})
cmake_path(ABSOLUTE_PATH SOURCE_DIR NORMALIZE)
cmake_path(APPEND SOURCE_DIR "src/" OUTPUT_VARIABLE src)
set(ours ${CV_LAYER_LIBRARIES} ${CV_LAYER_MODULES})
set(findings 0)

# The line of `file` that reads `text`, counted from 1.
function(line_of file text out)
  file(READ ${file} content)
  # From a line start: the same text in an earlier comment is not the line.
  string(FIND "\n${content}" "\n${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]" "" breaks "${before}")
  string(LENGTH "${breaks}" count)
  math(EXPR count "${count} + 1")
  set(${out} ${count} PARENT_SCOPE)
endfunction()

function(report file text why)
  line_of(${file} "${text}" line)
  file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
  message(NOTICE "${shown}:${line}: ${why}")
  math(EXPR count "${findings} + 1")
  set(findings ${count} PARENT_SCOPE)
endfunction()

# The includes of `file` that name a header of ours: each as its line's text
# and the header's path from src/ ("cv-core/text.hpp"), in `lines_out` and
# `headers_out`. A quoted name is also found beside the including file, as
# the compiler finds it: "../cv-spec/x.hpp" names cv-spec's header too.
function(our_includes file lines_out headers_out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  get_filename_component(folder ${file} DIRECTORY)
  set(found_lines)
  set(found_headers)
  foreach(text IN LISTS lines)
    string(REGEX MATCH "([<\"])([^>\"]+)[>\"]" _ "${text}")
    set(quote ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(REGEX MATCH "^[^/]+" first "${name}")
    set(header)
    if(first IN_LIST ours)
      set(header ${name})
    elseif(quote STREQUAL "\"" AND EXISTS ${folder}/${name})
      cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE beside)
      string(FIND "${beside}" "${src}" at)
      if(at EQUAL 0)
        file(RELATIVE_PATH header ${src} ${beside})
      endif()
    endif()
    if(header)
      list(APPEND found_lines "${text}")
      list(APPEND found_headers ${header})
    endif()
  endforeach()
  set(${lines_out} "${found_lines}" PARENT_SCOPE)
  set(${headers_out} "${found_headers}" PARENT_SCOPE)
endfunction()

# The part of the library `name` that `path` (from src/<name>/) belongs to:
# its folder, or at the top the module it is part of (api_pages.cpp: api).
# Empty when it is in none.
function(part_of name path out)
  set(parts ${CV_LAYER_PARTS_${name}})
  set(${out} "" PARENT_SCOPE)
  if(path MATCHES "^([^/]+)/")
    if(CMAKE_MATCH_1 IN_LIST parts)
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    endif()
    return()
  endif()
  string(REGEX REPLACE "\\.[^.]*$" "" stem "${path}")
  while(NOT stem IN_LIST parts AND stem MATCHES "_")
    string(REGEX REPLACE "_[^_]*$" "" stem "${stem}")
  endwhile()
  if(stem IN_LIST parts)
    set(${out} ${stem} PARENT_SCOPE)
  endif()
endfunction()

# Each part may use only parts listed before it.
function(check_parts_order name)
  set(below)
  foreach(part IN LISTS CV_LAYER_PARTS_${name})
    foreach(used IN LISTS CV_LAYER_PART_USES_${name}_${part})
      if(NOT used IN_LIST below)
        message(NOTICE "${name}: ${part} uses ${used}, which is no part listed before it")
        math(EXPR count "${findings} + 1")
        set(findings ${count})
      endif()
    endforeach()
    list(APPEND below ${part})
  endforeach()
  set(findings ${findings} PARENT_SCOPE)
endfunction()

function(check_folder name)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${src}${name}/*)
  list(SORT files)
  set(module OFF)
  if(name IN_LIST CV_LAYER_MODULES)
    set(module ON)
  endif()
  set(uses ${CV_LAYER_USES_${name}})
  set(allowed "${uses}")
  if(module)
    set(allowed "${CV_LAYER_HEADERS_${name}}")
  endif()
  list(JOIN allowed ", " allowed_text)
  if(allowed_text STREQUAL "")
    set(allowed_text "nothing of ours")
  endif()
  set(parts ${CV_LAYER_PARTS_${name}})
  foreach(file IN LISTS files)
    set(part)
    if(parts)
      file(RELATIVE_PATH inside ${src}${name} ${file})
      part_of(${name} ${inside} part)
      if(NOT part)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        list(JOIN parts ", " parts_text)
        message(NOTICE "${shown}: in no part of ${name}, whose parts are: ${parts_text}")
        math(EXPR findings "${findings} + 1")
      endif()
    endif()
    our_includes(${file} lines headers)
    list(LENGTH headers count)
    if(count EQUAL 0)
      continue()
    endif()
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET lines ${i} text)
      list(GET headers ${i} header)
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(target STREQUAL name)
        if(NOT part)
          continue()
        endif()
        # (REGEX REPLACE would take every leading folder off, one by one.)
        string(REGEX MATCH "^[^/]+/(.*)" _ "${header}")
        part_of(${name} "${CMAKE_MATCH_1}" used)
        set(part_allowed ${CV_LAYER_PART_USES_${name}_${part}})
        if(file MATCHES "\\.(c|cc|cpp)$")
          list(APPEND part_allowed ${CV_LAYER_PART_SOURCES_USE_${name}_${part}})
        endif()
        if(used AND NOT used STREQUAL part AND NOT used IN_LIST part_allowed)
          list(JOIN part_allowed ", " part_text)
          if(part_text STREQUAL "")
            set(part_text "no other part")
          endif()
          report(${file} "${text}" "${name}'s ${part} includes ${header}; ${part} may use only: ${part_text}")
        endif()
        continue()
      endif()
      if(module)
        if(NOT header IN_LIST CV_LAYER_HEADERS_${name})
          report(${file} "${text}" "${name} includes ${header}; the module may include only: ${allowed_text}")
        endif()
      elseif(NOT target IN_LIST uses)
        report(${file} "${text}" "${name} includes ${header}; ${name} may use only: ${allowed_text}")
      endif()
    endforeach()
  endforeach()
  set(findings ${findings} PARENT_SCOPE)
endfunction()

foreach(name IN LISTS ours)
  check_parts_order(${name})
  check_folder(${name})
endforeach()

# What a module includes is compiled into it: its headers must bring in no
# library code.
foreach(module IN LISTS CV_LAYER_MODULES)
  foreach(header IN LISTS CV_LAYER_HEADERS_${module})
    if(NOT EXISTS ${src}${header})
      message(NOTICE "src/${header}: ${module} may include it, but there is no such header")
      math(EXPR findings "${findings} + 1")
      continue()
    endif()
    our_includes(${src}${header} lines headers)
    foreach(text IN LISTS lines)
      report(${src}${header} "${text}" "${header} is included by the module ${module}, so it may include nothing of ours")
    endforeach()
  endforeach()
endforeach()

if(findings GREATER 0)
  message(FATAL_ERROR "${findings} finding(s) against the layering: a library may include what its cv_library DEPS in CMakeLists.txt list, a part of one what its cv_library_parts USES, a module its HEADERS")
endif()
