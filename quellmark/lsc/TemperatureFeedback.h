// Power-module, cabinet and chopper temperature protection.
#pragma once

#include <cstdint>

void Protection_Temperature_Task2();
void PowerModule_OverTemperatureProtection(uint32_t tripCode, uint32_t alarmCode, float temperature);
void PowerModule_UnderTemperatureProtection(uint32_t tripCode, uint32_t alarmCode, uint32_t wireBreakCode,
                                            float temperature);
// NTC sensor voltage to temperature, °C.
float NTC_Voltage2Temperature(float v);
// Rotor-side case temperature GSC_Casetemperature, °C.
void Feedback_NTCTemperature();
void Protection_Temperature_Task3();
