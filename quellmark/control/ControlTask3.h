// the 10 ms task body
#pragma once

void Control_Task3();
