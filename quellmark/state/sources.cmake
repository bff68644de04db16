list(APPEND QUELLMARK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StateVars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/varInput.cpp
)

# The state codec converts runs of one kind in loops; at -O3 the compiler turns
# them into vector conversions (the numeric flags stay as set at the top). On
# x86-64 it is built a second time for processors with AVX2, chosen at load time.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/varInput.cpp PROPERTIES COMPILE_OPTIONS -O3)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND QUELLMARK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/varInput_avx2.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/varInput_avx2.cpp PROPERTIES COMPILE_OPTIONS "-O3;-mavx2")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/varInput.cpp PROPERTIES COMPILE_DEFINITIONS QUELLMARK_CODEC_AVX2=1)
endif()
