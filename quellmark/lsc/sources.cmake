list(APPEND QUELLMARK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ChopperProtection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridControl_PreControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridMonitor_Task3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSCFault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSC_CurrentRegulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSC_DCLinkVReg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSC_Feedback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSC_Offsets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSC_PWM.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSC_PhaseLockLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LSC_Transformation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PosNegSeq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatorFault.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Stator_Feedback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Stator_Monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TemperatureFeedback.cpp
)
