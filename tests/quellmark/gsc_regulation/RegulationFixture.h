// Common start of the rotor-side regulation tests: parameter defaults loaded
// and the controller initialised (task periods set), as after Parameter_Init.
#pragma once

#include <gtest/gtest.h>

#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

class Regulation : public ::testing::Test {
protected:
    void SetUp() override { Parameter_Init(); }
};
