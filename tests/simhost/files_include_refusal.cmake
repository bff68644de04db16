# cmake -DCXX=<compiler> -DTREE=<simhost_files' tree of copies> -DINCLUDES=<its include folders, joined by |>
#       -DPROJECT=<the source tree>|<the build tree> -DSIMHOST=<simhost's source folder>
#       -DSCRATCH=<a folder of this test's own> -P files_include_refusal.cmake
# The write path's include check (files_include_probes.cmake) fails where
# the rule is broken: a copy of the tree of copies in a folder of its own,
# one more source in its files/ that includes a header of simhost's above
# it, and the check run on the copy with one more include folder, from
# another root, through which that header is found: simhost's own folder
# after the tree ("report/Tokens.h"), or the source tree before it
# (<simhost/report/Tokens.h>, which the tree's stand-in would refuse).
cmake_policy(SET CMP0054 NEW)
get_filename_component(here ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
string(REPLACE "|" ";" roots "${PROJECT}")
list(GET roots 0 source)
set(cases
  "simhost's folder after the tree|after|${SIMHOST}|#include \"report/Tokens.h\""
  "the source tree before the tree|before|${source}|#include <simhost/report/Tokens.h>")
set(wrong "")
foreach(c ${cases})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 what)
  list(GET c 1 where)
  list(GET c 2 folder)
  list(GET c 3 line)
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  file(COPY ${TREE}/ DESTINATION ${SCRATCH}/tree)
  file(WRITE ${SCRATCH}/tree/simhost/files/Above.cpp "${line}\nint above() { return 0; }\n")
  string(REPLACE "${TREE}" "${SCRATCH}/tree" includes "${INCLUDES}")
  if(where STREQUAL "after")
    set(includes "${includes}|${folder}")
  else()
    set(includes "${folder}|${includes}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DCXX=${CXX} -DTREE=${SCRATCH}/tree "-DINCLUDES=${includes}"
                          "-DPROJECT=${PROJECT}" -P ${here}/files_include_probes.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
  if(rc EQUAL 0)
    string(APPEND wrong "\n  ${what}: the check passed")
  elseif(NOT err MATCHES "the write path includes files of simhost's from outside its tree of copies" OR
         NOT err MATCHES "Above.cpp includes [^\n]*/simhost/report/Tokens.h")
    string(APPEND wrong "\n  ${what}: it failed, but not naming Above.cpp's include of report/Tokens.h:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(wrong)
  message(FATAL_ERROR "the write path's include check does not refuse a broken rule:${wrong}")
endif()
message(STATUS "the write path's include check refuses an include folder from another root, after or before its tree")
