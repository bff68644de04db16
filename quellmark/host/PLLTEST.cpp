/*
 * Integrates an angle at nominal frequency plus the output of a PI regulator on Err. A caller runs
 * init before the first step; each step ends in update, which stores the values the next trapezoid
 * needs.
 */
#include "host/PLLTEST.h"

#include <cstring>

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

// The sample time, never below 5e-5 s, and the host steps per object step.
void PLLTEST::setSampleTime() {
    Ts = 5e-5;
    if (5e-5 >= Ts) Ts = 5e-5;
    StepRatio = static_cast<int32_t>(Ts / 5e-5 + 0.5);
    TsCopy = Ts;
}

void PLLTEST::resetState() {
    ErrPrev = 0.0;
    IntTermPrev = 0.0;
    OutPrev = 0.0;
    Theta = 0.0;
    ThetaPrev = 0.0;
    SnapshotDone = 0;
}

PLLTEST::PLLTEST()
    : PropTerm(0.0), IntTerm(0.0), Out(0.0), TsStep(0.0), Va(0.0), Vb(0.0), Vc(0.0), ThetaOut(0.0) {
    setSampleTime();
    Kp = 50.0;
    KiTsHalf = 1250.0;
    Omega = 314.1592653589793;
    resetState();
    Err = 0.0;
}

// Replaces the constructor's integral factor with 0.5 * 5e-5 / 0.02 = 0.00125 and sets TsStep; Err
// keeps its value.
void PLLTEST::init() {
    setSampleTime();
    TsStep = Ts;
    Kp = 50.0;
    KiTsHalf = 0.5 * TsStep / 0.02;
    Omega = 314.1592653589793;
    resetState();
}

// Trapezoidal PI on the phase error and trapezoidal integration of the angle.
void PLLTEST::step() {
    PropTerm = Kp * Err;
    IntTerm = (ErrPrev + Err) * KiTsHalf + IntTermPrev;
    Out = PropTerm + IntTerm;
    Theta = (OutPrev + Out) * TsStep / 2 + (ThetaPrev + TsStep * Omega);
    // One subtraction is enough while a step advances less than a turn: at 50 Hz with Err at zero
    // it adds about 0.0157 rad, 400 steps per turn.
    if (Theta > kTwoPi) Theta -= kTwoPi;
    ThetaOut = Theta;
    update();
}

void PLLTEST::update() {
    ErrPrev = Err;
    IntTermPrev = IntTerm;
    OutPrev = Out;
    ThetaPrev = Theta;
}

int32_t PLLTEST::snapshot_test(char* buffer) {
    if (SnapshotDone == 0) {
        std::memcpy(buffer, &Err, sizeof Err);
        SnapshotDone = 1;
    }
    return 0;
}

int32_t PLLTEST::snapshot_Inp(char* buffer) {
    std::memcpy(&Err, buffer, sizeof Err);
    return 0;
}

void PLLTEST::Release() { delete this; }
