// Power-module, cabinet and chopper temperature protection.
#pragma once

void Protection_Temperature_Task2();
void Protection_Temperature_Task3();
