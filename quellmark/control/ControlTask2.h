// the 1 ms task body
#pragma once

void Control_Task2();
