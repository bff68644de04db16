list(APPEND QUELLMARK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Encoder_Feedback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_BridgeThermalTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_CurrentLimit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_CurrentRegulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_DynamicLimit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_Feedback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_FluxCurrentCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_MotorModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_OverLoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_PWM.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_SpeedMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_Torque2IdCmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_TorqueCompensation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GSC_Transformation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetTorqueAndQPowerCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SSO.cpp
)
