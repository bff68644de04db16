list(APPEND QUELLMARK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ControlInit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlTask1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlTask2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlTask3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlTaskBackground.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlDatapass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlFaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DqTransformation.cpp
)
