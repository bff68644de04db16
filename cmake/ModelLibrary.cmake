# add_model_library(<name> EXPORT_NAME <Name> SOURCES <files...> [INCLUDES <dirs...>])
#
# Builds one model twice from the same sources:
#   <name>        SHARED, loaded by the simulator host; hidden visibility and a
#                 version script (on Windows: __declspec(dllexport) on the entry
#                 points alone) so that only Init<Name>DLL, Step<Name>DLL and
#                 Terminate<Name>DLL are exported. A Windows DLL carries the GCC
#                 runtime statically (see the top CMakeLists.txt) and is put in
#                 lib/ as the shared objects are, where simhost looks for it.
#   <name>_static STATIC, linked by the unit tests to reach internal functions.
function(add_model_library name)
  cmake_parse_arguments(ARG "" "EXPORT_NAME" "SOURCES;INCLUDES" ${ARGN})
  set(_exports Init${ARG_EXPORT_NAME}DLL Step${ARG_EXPORT_NAME}DLL Terminate${ARG_EXPORT_NAME}DLL)

  add_library(${name}_objects OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objects PUBLIC ${ARG_INCLUDES})
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name}_objects PRIVATE MODEL_BUILDING_LIBRARY=1)

  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(JOIN _exports "; " _syms)
  file(WRITE ${_map} "{\n  global: ${_syms};\n  local: *;\n};\n")

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  if(WIN32)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  else()
    target_link_options(${name} PRIVATE -Wl,--version-script=${_map} -Wl,--no-undefined)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${_map})
  endif()

  add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name}_static PUBLIC ${ARG_INCLUDES})

  set_property(GLOBAL APPEND PROPERTY EMT_MODEL_LIBRARIES ${name})
  set_target_properties(${name} PROPERTIES EMT_EXPORTS "${_exports}")
endfunction()
