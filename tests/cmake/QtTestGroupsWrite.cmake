# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)
# Run after a build by kv6240_add_qtest_groups: lists the rows of PROGRAM
# and writes OUTPUT, the ctest entries of its groups (GROUP_BY).
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
string(REPLACE "|" ";" labels "${LABELS}")

# Listing the rows is no run of the tests: under the sanitizers, what the
# toolkit's libraries leave allocated at exit must not fail the build.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} -datatags
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} -datatags failed (${status}): ${errors}")
endif()

# Lines read "Class function" or "Class function tag"; the tag may hold
# blanks. A list of lines keeps a ";" in a tag from splitting it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(groups)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
    continue()
  endif()
  set(function ${CMAKE_MATCH_1})
  set(tag "${CMAKE_MATCH_3}")
  set(group ${function})
  if(GROUP_BY STREQUAL "row")
    if(NOT tag STREQUAL "")
      set(group "${function}(${tag})")
    endif()
  elseif(tag MATCHES "^([^:]+): ")
    set(group ${CMAKE_MATCH_1})
  endif()
  string(MAKE_C_IDENTIFIER "${group}" key)
  if(NOT key IN_LIST groups)
    list(APPEND groups ${key})
    set(group_name_${key} "${group}")
    set(group_rows_${key})
  endif()
  if(tag STREQUAL "")
    string(APPEND group_rows_${key} " [==[${function}]==]")
  else()
    string(APPEND group_rows_${key} " [==[${function}:${tag}]==]")
  endif()
endforeach()
if(NOT groups)
  message(FATAL_ERROR "${PROGRAM} -datatags listed no test function")
endif()

set(content "")
foreach(key IN LISTS groups)
  set(test "${NAME}.${group_name_${key}}")
  string(APPEND content "add_test([==[${test}]==] [==[${PROGRAM}]==]${group_rows_${key}})\n")
  string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${TIMEOUT}")
  if(environment)
    string(APPEND content " ENVIRONMENT [==[${environment}]==]")
  endif()
  if(labels)
    string(APPEND content " LABELS [==[${labels}]==]")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE ${OUTPUT} "${content}")
