list(APPEND QUELLMARK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StateVars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/varInput.cpp
)

# The state codec converts runs of one kind in loops; at -O3 the compiler turns
# them into vector conversions (the numeric flags stay as set at the top).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/varInput.cpp PROPERTIES COMPILE_OPTIONS -O3)
