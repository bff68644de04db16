# cmake -DCXX=<compiler> -DROOT=<source root> -DSOURCE=<measured_rows.cpp> -DOUT=<folder>
#       [-DFLAGS=<compile flags, joined by |>] -P measured_rows_refused.cmake
# A network's table of measured quantities is checked whole at compile time,
# each check saying in words what it refused: the table of measured_rows.cpp
# compiles and runs (its rows read their samples), and each row that a check
# refuses makes it fail to compile with that check's words. Every case is judged.
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" flags "${FLAGS}")
# ROW, then the words its refusal says ("" for a table that compiles).
set(cases
  "0"
  "1|reads a probe past the network's probes"
  "2|reads a probe past the network's probes"
  "3|lacks its rating"
  "4|samples neither a probe nor a quantity of the network's own, or both"
  "5|samples neither a probe nor a quantity of the network's own, or both"
  "6|lacks its name, its unit or the words of its rating"
  "7|lacks its name, its unit or the words of its rating")
file(MAKE_DIRECTORY ${OUT})
set(wrong "")
set(judged 0)
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 row)
  list(LENGTH parts n)
  set(words "")
  if(n GREATER 1)
    list(GET parts 1 words)
  endif()
  set(exe ${OUT}/measured_rows_${row})
  execute_process(COMMAND ${CXX} -std=c++20 ${flags} -DROW=${row} -I${ROOT} ${SOURCE} -o ${exe}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE said)
  math(EXPR judged "${judged} + 1")
  if(words STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND wrong "\n  ROW ${row} does not compile:\n${said}")
    else()
      execute_process(COMMAND ${exe} RESULT_VARIABLE ran)
      if(NOT ran EQUAL 0)
        string(APPEND wrong "\n  ROW ${row}: its rows do not read their samples")
      endif()
    endif()
  elseif(rc EQUAL 0)
    string(APPEND wrong "\n  ROW ${row} compiles, though a check should refuse it (${words})")
  else()
    string(FIND "${said}" "static assertion failed: a row of measured quantities ${words}" at)
    if(at LESS 0)
      string(APPEND wrong "\n  ROW ${row} is refused without saying that a row of measured quantities ${words}:\n${said}")
    endif()
  endif()
  file(REMOVE ${exe})
endforeach()
list(LENGTH cases all)
if(NOT judged EQUAL all)
  message(FATAL_ERROR "judged ${judged} of ${all} cases")
endif()
if(NOT wrong STREQUAL "")
  message(FATAL_ERROR "the table of measured quantities:${wrong}")
endif()
message(STATUS "${judged} tables of measured quantities judged")
