# SPDX-License-Identifier: MIT
# One ctest entry per group of rows of a Qt Test program, so that a program
# of many slow rows runs in parallel and no entry waits on all of them.
#
# After each build the program lists its rows (-datatags) and each group of
# them becomes the entry NAME.GROUP, which runs exactly its rows as
# function:tag arguments. GROUP_BY says what a group is:
#   prefix (the default)  a row whose tag reads "GROUP: case" belongs to
#                         GROUP, every other row to its function;
#   row                   each row is a group of its own, "function(tag)".
# The rows come from the program itself, so a row added to it is registered
# without touching this file, and every row runs in one entry.
#
#   kv6240_add_qtest_groups(NAME name TARGET target [GROUP_BY prefix|row]
#                           [ENVIRONMENT var=value...] [TIMEOUT s] [LABELS ...])

set(KV6240_QTEST_GROUPS_WRITER ${CMAKE_CURRENT_LIST_DIR}/QtTestGroupsWrite.cmake)

function(kv6240_add_qtest_groups)
  cmake_parse_arguments(arg "" "NAME;TARGET;TIMEOUT;GROUP_BY" "ENVIRONMENT;LABELS" ${ARGN})
  if(NOT arg_NAME OR NOT arg_TARGET)
    message(FATAL_ERROR "kv6240_add_qtest_groups needs NAME and TARGET")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  if(NOT arg_GROUP_BY)
    set(arg_GROUP_BY prefix)
  elseif(NOT arg_GROUP_BY MATCHES "^(prefix|row)$")
    message(FATAL_ERROR "kv6240_add_qtest_groups: GROUP_BY is prefix or row, not ${arg_GROUP_BY}")
  endif()
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}_groups.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}_include.cmake)
  string(JOIN "|" environment ${arg_ENVIRONMENT})
  string(JOIN "|" labels ${arg_LABELS})
  add_custom_command(TARGET ${arg_TARGET} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "PROGRAM=$<TARGET_FILE:${arg_TARGET}>"
      -D "NAME=${arg_NAME}"
      -D "ENVIRONMENT=${environment}"
      -D "LABELS=${labels}"
      -D "TIMEOUT=${arg_TIMEOUT}"
      -D "GROUP_BY=${arg_GROUP_BY}"
      -D "OUTPUT=${entries}"
      -P ${KV6240_QTEST_GROUPS_WRITER}
    BYPRODUCTS ${entries}
    VERBATIM)
  # Before the first build there is no list: one entry says so.
  file(WRITE ${include_file}
    "if(EXISTS [==[${entries}]==])\n"
    "  include([==[${entries}]==])\n"
    "else()\n"
    "  add_test([==[${arg_NAME}_NOT_BUILT]==] [==[${arg_NAME}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
