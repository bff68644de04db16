# cmake -DCXX=<compiler> -DTREE=<simhost_files' tree of copies> -P files_include_probes.cmake
# The write path compiles only with its own headers and Text.h: a source put
# beside its copies compiles with each include of those, and fails with each
# spelling of an include of anything of simhost's above it.
set(dir ${TREE}/simhost/files)
if(NOT EXISTS ${dir}/OutputFile.h OR NOT EXISTS ${TREE}/simhost/Text.h)
  message(FATAL_ERROR "${TREE}: no tree of the write path's copies (simhost_files is not built from one)")
endif()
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
set(wrong "")
set(n 0)
foreach(kind compiles refused)
  foreach(line ${${kind}})
    math(EXPR n "${n} + 1")
    set(probe ${dir}/.include-probe-${n}.cpp)
    file(WRITE ${probe} "${line}\nint main() { return 0; }\n")
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${TREE} ${probe}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE ${probe})
    if(kind STREQUAL "compiles" AND NOT rc EQUAL 0)
      string(APPEND wrong "\n  does not compile: ${line}")
    elseif(kind STREQUAL "refused" AND rc EQUAL 0)
      string(APPEND wrong "\n  compiles: ${line}")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "the write path's tree does not hold to its rule:${wrong}")
endif()
