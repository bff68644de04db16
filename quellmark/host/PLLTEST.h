// The model object each Quellmark instance owns: a small phase-locked-loop
// integrator stepped once per host step, and the keeper of the instance's
// one-time snapshot into slot 0 of the state buffer. The converter control
// never reads it.
#pragma once

#include <cstdint>

class PLLTEST {
public:
    PLLTEST();
    void init();
    void step();
    void update();
    int32_t snapshot_test(char* buffer);
    int32_t snapshot_Inp(char* buffer);
    void Release();

    double Kp;           // proportional gain
    double KiTsHalf;     // integral gain x sample time / 2
    double Omega;        // nominal angular frequency, rad/s
    double Theta;        // integrated angle, rad
    double ThetaPrev;
    double Err;          // PI input (phase error)
    double ErrPrev;
    double PropTerm;
    double IntTerm;
    double IntTermPrev;
    double Out;          // PI output
    double OutPrev;
    double TsCopy;
    double Ts;           // sample time, s, never below 5e-5
    int32_t StepRatio;   // host steps per object step
    double TsStep;       // sample time used by step
    int32_t SnapshotDone;
    double Va, Vb, Vc;   // first three host inputs of the current step
    double ThetaOut;

private:
    void setSampleTime();
    void resetState();
};
