# Runs the layering check (CHECK) over the tree beside this file and compares
# what it reports with expected.txt, line for line.
cmake_minimum_required(VERSION 3.25)
set(here ${CMAKE_CURRENT_LIST_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -DLAYERING=${here}/layering.cmake -DSOURCE_DIR=${here} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks the layering:\n${err}")
endif()
# The findings come first, then CMake's own error with the count.
string(FIND "${err}" "CMake Error" at)
string(SUBSTRING "${err}" 0 ${at} findings)
file(READ ${here}/expected.txt expected)
if(NOT findings STREQUAL expected)
  message(FATAL_ERROR "the check reported:\n${findings}\nexpected:\n${expected}")
endif()
if(NOT err MATCHES "13 finding\\(s\\) against the layering")
  message(FATAL_ERROR "no count of the findings in:\n${err}")
endif()
