# cmake -DCXX=<compiler> -DTREE=<simhost_files' tree of copies>
#       -DINCLUDES=<simhost_files' include folders, joined by |>
#       -DPROJECT=<the source tree>|<the build tree> -P files_include_probes.cmake
# The write path compiles only with its own headers and Text.h: a source put
# beside its copies, compiled with the include folders the library has,
# compiles with each include of those, and fails with each spelling of an
# include of anything of simhost's above it, the build saying that files/
# may include only its own headers and Text.h. Every probe is judged. And
# what the compiler itself includes for each of the library's sources (its
# dependency output) is its own copies, or no file of the project's at all
# (the system's headers): an include folder from another root, through which
# a header of simhost's above it is found under another spelling, fails.
cmake_policy(SET CMP0054 NEW)  # "compiles" in if() is the word, never the list of that name
set(dir ${TREE}/simhost/files)
if(NOT EXISTS ${dir}/OutputFile.h OR NOT EXISTS ${TREE}/simhost/Text.h)
  message(FATAL_ERROR "${TREE}: no tree of the write path's copies (simhost_files is not built from one)")
endif()
string(REPLACE "|" ";" folders "${INCLUDES}")
list(FIND folders "${TREE}" at)
if(at LESS 0)
  message(FATAL_ERROR "simhost_files' include folders (${INCLUDES}) do not hold its tree of copies ${TREE}")
endif()
set(flags "")
foreach(folder ${folders})
  list(APPEND flags "-I${folder}")
endforeach()
set(compiles
  "#include <simhost/Text.h>"
  "#include <simhost/files/OutputFile.h>"
  "#include \"OutputFile.h\""
  "#include \"../Text.h\""
  "#include \"simhost/files/Interrupt.h\"")
set(refused
  "#include <simhost/Runner.h>"
  "#include \"../Runner.h\""
  "#include \"simhost/Runner.h\""
  "#include <simhost/files/../Runner.h>"
  "#  include <simhost/report/RunReport.h>"
  "#define ABOVE <simhost/Scenario.h>\n#include ABOVE"
  "#include \"../plant/Network.h\"")
set(why "simhost/files/ may include only its own headers and simhost/Text.h")
set(wrong "")
set(n 0)
set(judged 0)
foreach(kind compiles refused)
  foreach(line ${${kind}})
    math(EXPR n "${n} + 1")
    set(probe ${dir}/.include-probe-${n}.cpp)
    file(WRITE ${probe} "${line}\nint main() { return 0; }\n")
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${probe}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE said)
    file(REMOVE ${probe})
    if(kind STREQUAL "compiles")
      math(EXPR judged "${judged} + 1")
      if(NOT rc EQUAL 0)
        string(APPEND wrong "\n  does not compile: ${line}")
      endif()
    elseif(kind STREQUAL "refused")
      math(EXPR judged "${judged} + 1")
      if(rc EQUAL 0)
        string(APPEND wrong "\n  compiles: ${line}")
      elseif(NOT said MATCHES "may include only its own headers and simhost/Text.h")
        string(APPEND wrong "\n  refused without saying that ${why}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH compiles c)
list(LENGTH refused r)
math(EXPR all "${c} + ${r}")
if(NOT judged EQUAL all OR NOT n EQUAL all)
  message(FATAL_ERROR "${judged} of the ${all} probes were judged")
endif()
set(broken "")
if(wrong)
  set(broken "the write path's tree does not hold to its rule (${why}):${wrong}\n")
endif()
# What the compiler includes for each source of the library, with its include folders.
string(REPLACE "|" ";" roots "${PROJECT}")
file(REAL_PATH ${TREE} tree)
file(GLOB sources ${dir}/*.cpp)
list(LENGTH sources count)
if(count LESS 5)
  message(FATAL_ERROR "${dir}: ${count} sources, not the write path's")
endif()
set(outside "")
foreach(source ${sources})
  execute_process(COMMAND ${CXX} -std=c++20 -M ${flags} ${source}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE deps ERROR_VARIABLE said TIMEOUT 600)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${source} gives no dependency output:\n${said}")
  endif()
  string(REGEX REPLACE "\\\\\n" " " deps "${deps}")
  string(REGEX REPLACE "^[^:]*:" "" deps "${deps}")
  string(REGEX REPLACE "[ \t\n]+" ";" deps "${deps}")
  foreach(dep ${deps})
    if(dep STREQUAL "")
      continue()
    endif()
    file(REAL_PATH ${dep} at)
    string(FIND "${at}/" "${tree}/" mine)
    if(mine EQUAL 0)
      continue()
    endif()
    foreach(root ${roots})
      file(REAL_PATH ${root} top)
      string(FIND "${at}" "${top}/" in)
      if(in EQUAL 0)
        get_filename_component(name ${source} NAME)
        string(APPEND outside "\n  ${name} includes ${at}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
if(outside)
  string(APPEND broken "the write path includes files of simhost's from outside its tree of copies (${why}; "
                       "an include folder of another root finds them):${outside}")
endif()
if(broken)
  message(FATAL_ERROR "${broken}")
endif()
message(STATUS "${judged} probes judged, ${count} sources' includes read: the write path includes only its own "
               "headers and Text.h")
