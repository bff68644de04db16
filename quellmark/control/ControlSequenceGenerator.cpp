/*
 * Steps the rotor-side converter of a doubly-fed machine through starting, running and stopping,
 * one Task2 period at a time. The static logic condenses speed, contactor feedback, load
 * requirement and permissives into two run commands, one for the DFIG path and one for the
 * low-speed path, which the main state machine then follows. On the DFIG path that machine hands
 * over to the synchronisation machine through the request, active and done bits of
 * stator_SyncRequest, and closes the stator contactor only after done. Faults are pushed here,
 * while gsc_Fault is what the machines test to stop.
 */
#include "control/ControlSequenceGenerator.h"

#include <cmath>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "control/SequenceTransition.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// A command/feedback pair that disagrees: commanded closed but reported open,
// or commanded open but reported closed.
bool contactorMismatch(uint32_t cmd, uint32_t fbk) { return (cmd == 1 && fbk == 0) || (cmd == 0 && fbk == 1); }

}  // namespace

// Sets the DC-link permissive that g_RunReadyGen needs. With a level of 900, a feedback of 899
// clears the flag and 901 sets it; there is no band between the two, so a voltage hovering around
// the level toggles it.
void GSC_VerifyDCLink_Task2() {
    // DC link high enough for the rotor side; at equality the flag holds.
    if (gParam.gsc_VdcReadyLvl > lsc_VdcFbkT2)
        gsc_VdcReady = 0;
    else if (lsc_VdcFbkT2 > gParam.gsc_VdcReadyLvl)
        gsc_VdcReady = 1;
}

// Works from top to bottom: mode flags first, then contactor supervision, load requirement,
// lapsing of requests, permissives and finally the run commands, since later steps read what
// earlier ones wrote. The state number it reads is the one GSC_Sequence last left. Run requests
// are only withdrawn here, not raised.
void GSC_Sequence_StaticLogic() {
    const bool pumpback = gParam.pump_PumpbackModeEnb != 0;
    const bool lowSpeedCfg = gParam.gsc_LowSpeedModeCfg != 0;
    const bool motorMode = gParam.gsc_MotorModeEnb != 0;

    // Operating-mode flags.
    gsc_LowSpeedReady = (gParam.gsc_LowSpeedRpmMin < gsc_SpeedRpmT2 && gsc_SpeedRpmT2 < gParam.gsc_LowSpeedRpmMax);
    // Pumpback excludes low-speed mode. When the speed leaves its window during a low-speed run,
    // this flag drops, g_RunReadyGen_LowSpeed and g_RunCommandLowSpeed follow in the same call,
    // and GSC_Sequence begins the low-speed stop.
    gsc_LowSpeedModeEnb = !pumpback && lowSpeedCfg && gsc_LowSpeedReady != 0;
    // States 9 to 15 belong to the low-speed path and 1 to 8 to the DFIG path. The two activity
    // flags block the other path's run command further down, so renumbering the states means
    // changing these ranges too.
    gsc_LowSpeedModeAct = gsc_LowSpeedModeEnb != 0 && gsc_SeqStatus >= 9 && gsc_SeqStatus <= 15;
    gsc_DFIGModeAct = gsc_SeqStatus >= 1 && gsc_SeqStatus <= 8;
    // The load requirements are updated further down, so a change made there reaches this flag one
    // call later.
    gsc_IMModeEnb = !pumpback && lowSpeedCfg && motorMode && gsc_LowSpeedReady != 0 &&
                    (g_LoadRequirement != 0 || g_LoadRequirementLowSpeed != 0);
    gsc_DFIMModeEnb = !pumpback && motorMode && gsc_LowSpeedModeEnb == 0;
    gsc_Running = gsc_Running_DFIG != 0 || gsc_Running_LowSpeed != 0;
    // Speed regulation in motor mode waits for its torque-producing condition: flux ready in
    // induction-machine mode, or a standing torque request on the DFIG path.
    IMMode_SpeedEnb = motorMode && ((gsc_IMModeEnb != 0 && gsc_LowSpeed_FluxReady != 0) ||
                                    (gsc_Seq_TorqueRequest.RequestBit != 0 && gsc_DFIGModeAct != 0));
    gsc_Seq_StateBits.IdleBit = gsc_SeqStatus == 0 ? 1 : 0;

    // Stator contactor: command and feedback must agree within P[335], except
    // while the contactor is being closed (state 2) and in the IO test.
    if (gTest_IOTestEnb != 0 || gsc_SeqStatus == 2 ||
        !contactorMismatch(gStatorContactor_OnCmd, gStatorContactor_OnFbk)) {
        // A single agreeing sample restarts the supervision, so only an uninterrupted mismatch can
        // reach the limit.
        gStatorContactor_Timer = 0;
    } else {
        // Once past the limit, the fault is pushed again in every call for as long as the mismatch
        // lasts.
        gStatorContactor_Timer += dt2;
        if (gStatorContactor_Timer > gParam.seq_StatorContactorFbkTime)
            Fault_PushTask2Fault(Fault_StatorContactorFbkError);
    }

    // Stator short-circuit contactor, supervised only in low-speed configuration 1
    // and outside its own closing and opening states.
    if (gTest_IOTestEnb != 0 || gsc_SeqStatus == 14 || gsc_SeqStatus == 9 || gParam.gsc_LowSpeedModeCfg != 1 ||
        !contactorMismatch(gStatorShortContactor_OnCmd, gStatorShortContactor_OnFbk)) {
        gStatorShortContactor_Timer = 0;
    } else {
        gStatorShortContactor_Timer += dt2;
        // The larger of the two times applies: with a closing time-out of 2.0 s and an acting time
        // of 0.5 s, a mismatch is tolerated for 2.0 s.
        const float limit = gParam.seq_StatorContactorCloseTimeout > gParam.seq_StatorContactorActTime
                                ? gParam.seq_StatorContactorCloseTimeout
                                : gParam.seq_StatorContactorActTime;
        if (gStatorShortContactor_Timer > limit) Fault_PushTask2Fault(Fault_StatorShortContactorFbkError);
    }

    // The stator is connected through the contactor the active mode uses.
    if (gStatorContactor_OnFbk == 0)
        gStatorContactor_Closed = 0;
    else
        gStatorContactor_Closed = gsc_LowSpeedModeAct != 0 ? gStatorShortContactor_OnCmd : gStatorContactor_OnCmd;

    // Load requirement by command source.
    if (gParam.cmd_Source == 1) {
        // The CAN command may ask for one mode at a time. If both are nonzero, neither is copied
        // and the previous requirements stay in force alongside the fault.
        if (g_canCmdLoadRequirement != 0 && g_canCmdLoadRequirementLowSpeed != 0) {
            Fault_PushTask2Fault(Fault_WrongCommand);
        } else {
            g_LoadRequirement = g_canCmdLoadRequirement;
            g_LoadRequirementLowSpeed = g_canCmdLoadRequirementLowSpeed;
            // The event is raised while a requirement stands and taken back when it returns to
            // zero.
            if (g_LoadRequirement != 0)
                PushEvent2(Event_PLC_GscCommandChange, &g_LoadRequirement, &gsc_SpeedRpmT3);
            else
                PopEvent2(Event_PLC_GscCommandChange, &g_LoadRequirement, &gsc_SpeedRpmT3);
        }
    } else if (gParam.cmd_Source == 2) {
        // With this source nothing is copied here; only the requirement of the mode that is not
        // enabled is cleared.
        if (gsc_LowSpeedModeEnb != 0)
            g_LoadRequirement = 0;
        else
            g_LoadRequirementLowSpeed = 0;
    } else {
        // The UART value goes to the requirement of the enabled mode, and only while the other
        // requirement is zero, so these two lines do not make both nonzero.
        if (gsc_LowSpeedModeEnb == 1 && g_LoadRequirement == 0) g_LoadRequirementLowSpeed = g_uartCmdLoadRequirement;
        if (gsc_LowSpeedModeEnb == 0 && g_LoadRequirementLowSpeed == 0) g_LoadRequirement = g_uartCmdLoadRequirement;
    }

    // Generator requests lapse without run command or load requirement.
    if (g_RunCommand == 0 || g_LoadRequirement == 0) g_RunRequestGen = 0;
    // A DFIG load requirement takes precedence: as soon as it is nonzero, the low-speed request
    // lapses even if its own requirement still stands.
    if (g_RunCommand == 0 || g_LoadRequirementLowSpeed == 0 || g_LoadRequirement != 0) g_RunRequestLowSpeed = 0;

    // Permissives.
    gsc_OffsetReady = saberSim_SimMode != 0 || gsc_OffsetRequest.DoneBit != 0;
    // Low speed alone does not block a start when low-speed mode, a cell test or pumpback accounts
    // for it.
    g_RunReadySpeed = gsc_LowSpeedModeEnb != 0 || gsc_SpeedLow == 0 || gCellTest_OpenTestCommand != 0 ||
                      gCellTest_ShortTestCommand != 0 || gCellTest_PulseTestCommand != 0 || pumpback;
    // Needs the offset calibration, which the stop states invalidate, so after each stop this
    // stays zero until GSC_SEQ_STOPPED has had the offsets calibrated again, unless simulation
    // mode is set. The stator fuse feedback counts only in the medium-voltage configuration.
    g_RunReadyGen = g_TasksInited != 0 && gsc_Fault == 0 && gsc_OffsetReady != 0 && io_FaultExternal == 0 &&
                    g_StopCommandGen == 0 && gsc_SeqStatus >= 0 && gCB_RunCmd != 0 && gCB_OnFbk != 0 &&
                    gsc_VdcReady != 0 && !(gParam.grid_MediumVoltageCfg != 0 && gStator_FuseOpenFbk != 0);
    // Stricter than g_RunReadySpeed: a cell test command at low speed satisfies that flag, but the
    // DFIG path still needs sufficient speed or pumpback.
    g_RunReadyGen_DFIG = g_RunReadyGen != 0 && g_RunReadySpeed != 0 && (gsc_SpeedLow == 0 || pumpback);
    g_RunReadyGen_LowSpeed = g_RunReadyGen != 0 && gsc_LowSpeedModeEnb != 0;

    // Losing a permissive withdraws the requests instead of pausing them. When the permissive
    // returns, the converter stays stopped until a new request is made. Clearing the UART value
    // keeps the old load requirement from being copied again in the next call.
    if (gsc_Fault != 0 || g_RunReadyGen == 0 || g_RunReadySpeed == 0 || gsc_VdcReady == 0) {
        g_RunRequestGen = 0;
        g_RunRequestLowSpeed = 0;
        g_uartCmdLoadRequirement = 0;
    }

    // Run commands of the two paths.
    g_RunCommandGen = g_RunRequestGen != 0 && g_RunReadyGen_DFIG != 0 && gsc_LowSpeedModeAct == 0;
    // Either run command needs the other path to be inactive, so a mode change has to pass through
    // the stopped state before the new path can start.
    g_RunCommandLowSpeed = g_RunRequestLowSpeed != 0 && g_RunReadyGen_LowSpeed != 0 && gsc_DFIGModeAct == 0;
    g_RunCommandGenAndLowSpeed = g_RunCommandGen != 0 || g_RunCommandLowSpeed != 0;

    if (gParam.test_BridgeThermalEnb != 0)
        Fault_PushTask2Fault(Fault_GSC_BridgeThermalTestActive);
    else
        Fault_PopTask2Fault(Fault_GSC_BridgeThermalTestActive);
}

namespace {

// All state changes of GSC_Sequence go through here, so the previous state, the event and both
// timers are handled alike. The call does not leave the caller's case: code after it still runs,
// which is why the callers use else-if chains or an explicit break.
void gscSeqTransition(int32_t next) {
    Sequence_Transition(gsc_SeqStatus, gsc_SeqStatusPre, next, Event_GSC_SeqStatusChange, gsc_Seq_Timer,
                        &gsc_Seq_DelayTimer);
}

// Stopped: offset calibration before every start, stator voltage plausibility
// while the stator is open, start in one of the three modes.
void gscSeqStopped() {
    // The running states set these flags and the stopping states leave them alone, so they remain
    // set during a stop until the machine is back here.
    gsc_Running_DFIG = 0;
    gsc_Running_LowSpeed = 0;
    gStatorContactor_OnCmd = 0;
    // A fault or time-out during stator closing leaves for the stop state with these two
    // supervisions possibly still on; they are switched off here.
    statorSync_OverCurrentEnb = 0;
    gStatorCT_CheckEnb = 0;

    // A request left over from the last run is dropped once the torque loop shows that it has
    // taken it up.
    if (gsc_Seq_TorqueRequest.RequestBit != 0 &&
        (gsc_Seq_TorqueRequest.ActiveBit != 0 || gsc_Seq_TorqueRequest.DoneBit != 0))
        gsc_Seq_TorqueRequest.RequestBit = 0;

    // Calibration handshake: with neither request nor done, a request is raised; once done
    // appears, the request is cleared and done is kept. Done without request is the resting state,
    // in which neither branch acts, until a stop state clears done.
    if (gsc_OffsetRequest.RequestBit == 0 && gsc_OffsetRequest.DoneBit == 0) {
        gsc_OffsetRequest.RequestBit = 1;
        gsc_OffsetRequest.ActiveBit = 0;
        gsc_OffsetRequest.DoneBit = 0;
        PushOneEvent(Event_GSCOffsetActive);
    } else if (gsc_OffsetRequest.RequestBit != 0 && gsc_OffsetRequest.DoneBit != 0) {
        PushOneEvent(Event_GSCOffsetFinish);
        gsc_OffsetRequest.RequestBit = 0;
    }

    // A stator voltage as high as the grid's while the stator contactor is open
    // means the stator voltage feedback is wired to the wrong side.
    if (gStatorContactor_OnFbk == 0 && lsc_AcLinePres != 0 &&
        std::fabs(stator_VMag) >= lsc_AcVoltPeakT3 * gParam.seq_StatorVoltCheckRatio) {
        // The voltage must stay high without a break for the contactor acting time. With a grid
        // peak of 500 V and a ratio of 0.8, the count runs from 400 V upwards and any sample below
        // that restarts it.
        gsc_Seq_DelayTimer += dt2;
        if (gsc_Seq_DelayTimer >= gParam.seq_StatorContactorActTime) {
            Fault_PushTask2Fault(Fault_StatorVoltageFbkReversedError);
            gsc_Seq_DelayTimer = 0;
        }
    } else {
        gsc_Seq_DelayTimer = 0;
    }

    // Low speed is tested first, so it wins if both run commands are present.
    if (gsc_LowSpeedModeEnb != 0 && g_RunCommandLowSpeed != 0 && gsc_OffsetReady != 0) {
        gscSeqTransition(GSC_SEQ_SHORT_CLOSING);
    } else if (g_RunCommandGen != 0 && gsc_OffsetReady != 0) {
        if (gParam.test_BridgeThermalEnb != 0) {
            // The result of an earlier thermal test is cleared, so that FailBit afterwards refers
            // to this test alone.
            gsc_Seq_ThermalTestRequest.RequestBit = 1;
            gsc_Seq_ThermalTestRequest.FailBit = 0;
            gscSeqTransition(GSC_SEQ_BRIDGE_TEST);
        } else {
            gscSeqTransition(GSC_SEQ_SYNCHRONISING);
        }
    }
}

// Torque enabling (states 3 and 11): request torque, wait for the torque loop's
// acknowledge for P[29], give up after P[30].
void gscSeqTorqueEnabling(bool runCommand, int32_t faultState, int32_t stopState, int32_t runState) {
    gsc_Seq_TorqueRequest.RequestBit = 1;
    // The order of the tests matters: a fault goes straight to the stop state, while a lost run
    // command takes the orderly way through torque disabling.
    gsc_Seq_Timer += dt2;
    if (gsc_Fault != 0) {
        gscSeqTransition(faultState);
    } else if (!runCommand) {
        gscSeqTransition(stopState);
    } else if (gsc_Seq_TorqueRequest.DoneBit != 0) {
        // The time-out is tested only while the acknowledge is missing. With a delay of 0.1 s and
        // a time-out of 2.0 s, an acknowledge at 1.95 s still leads to running at about 2.05 s. If
        // it drops out in between, the delay starts again.
        gsc_Seq_DelayTimer += dt2;
        if (gsc_Seq_DelayTimer >= gParam.seq_TorqueAckDelay) gscSeqTransition(runState);
    } else if (gsc_Seq_Timer > gParam.seq_TorqueEnableTimeout) {
        Fault_PushTask2Fault(Fault_EnableTorqueOvertime);
        gscSeqTransition(faultState);
    } else {
        gsc_Seq_DelayTimer = 0;
    }
}

}  // namespace

// One step of the main state machine. The DFIG path runs through synchronising, stator closing,
// torque enabling and running, then torque disabling, stator opening and stop back to stopped; the
// low-speed path mirrors it with the short-circuit contactor and its own excitation. Both run
// commands are sampled once at entry, so clearing the globals inside a case does not change the
// decisions of the same call.
void GSC_Sequence() {
    const bool runGen = g_RunCommandGen != 0;
    const bool runLowSpeed = g_RunCommandLowSpeed != 0;

    switch (gsc_SeqStatus) {
    case GSC_SEQ_NOT_INIT:
        // A run command before initialisation is discarded and reported rather than kept for
        // later.
        if (g_RunCommandGen != 0 || g_RunCommandLowSpeed != 0) {
            g_RunCommandGen = 0;
            g_RunCommandLowSpeed = 0;
            Fault_PushTask2Fault(Fault_GenSeqNotInited);
        }
        if (g_TasksInited != 0) gscSeqTransition(GSC_SEQ_STOPPED);
        break;

    case GSC_SEQ_STOPPED:
        gscSeqStopped();
        break;

    case GSC_SEQ_SYNCHRONISING:
        // The synchronisation machine excites the machine and reports done.
        stator_SyncRequest.RequestBit = 1;
        // This timer spans the whole synchronisation, whereas the synchronisation machine compares
        // its own state timer with the same P[31]. All its states together therefore have to reach
        // done within that time.
        gsc_Seq_Timer += dt2;
        if (gsc_Fault != 0) {
            stator_SyncRequest.RequestBit = 0;
            gscSeqTransition(GSC_SEQ_STOP);
        } else if (!runGen) {
            // The synchronisation request stays set here; the stop state withdraws it, which makes
            // the synchronisation machine abort.
            gscSeqTransition(GSC_SEQ_STOP);
        } else if (stator_SyncRequest.DoneBit != 0) {
            gsc_Seq_DelayTimer += dt2;
            if (gsc_Seq_DelayTimer > gParam.seq_SyncDoneDelay) gscSeqTransition(GSC_SEQ_STATOR_CLOSING);
        } else if (gsc_Seq_Timer > gParam.seq_SyncTimeout) {
            Fault_PushTask2Fault(Fault_SynchronzationOvertime);
            gscSeqTransition(GSC_SEQ_STOP);
        } else {
            gsc_Seq_DelayTimer = 0;
        }
        break;

    case GSC_SEQ_STATOR_CLOSING:
        // Close the stator contactor (not while the short-circuit contactor of the
        // low-speed configuration is closed), then check the stator CTs.
        if (!(gStatorShortContactor_OnFbk != 0 && gParam.gsc_LowSpeedModeCfg != 0)) gStatorContactor_OnCmd = 1;
        // Overcurrent supervision for the moment of closing; torque enabling switches it off
        // again.
        statorSync_OverCurrentEnb = 1;
        gStatorCT_CheckEnb = 0;
        gsc_Seq_Timer += dt2;
        if (gsc_Fault != 0) {
            gscSeqTransition(GSC_SEQ_STOP);
        } else if (!runGen) {
            // After losing the run command the contactor is not opened at once: the state timer
            // must first exceed the stop delay.
            if (gsc_Seq_Timer > gParam.seq_GscStopDelay) gscSeqTransition(GSC_SEQ_STATOR_OPENING);
        } else if (gStatorContactor_OnFbk == 1 && gsc_Seq_Timer >= gParam.seq_StatorContactorActTime) {
            // The CT check starts when the contactor reports closed and its acting time has
            // passed, whichever comes later. With an acting time of 0.2 s, feedback at 0.05 s
            // still waits until 0.2 s. Losing the feedback restarts the check time.
            gStatorCT_CheckEnb = 1;
            gsc_Seq_DelayTimer += dt2;
            if (gsc_Seq_DelayTimer >= gParam.seq_StatorCtCheckTime) {
                gStatorCT_CheckEnb = 0;
                gscSeqTransition(GSC_SEQ_TORQUE_ENABLING);
            }
        } else if (gsc_Seq_Timer > gParam.seq_StatorContactorCloseTimeout) {
            Fault_PushTask2Fault(Fault_StatorContactorOvertime);
            gscSeqTransition(GSC_SEQ_STOP);
        } else {
            gsc_Seq_DelayTimer = 0;
        }
        break;

    case GSC_SEQ_TORQUE_ENABLING:
        statorSync_OverCurrentEnb = 0;
        gscSeqTorqueEnabling(runGen, GSC_SEQ_STOP, GSC_SEQ_TORQUE_DISABLING, GSC_SEQ_RUNNING_DFIG);
        break;

    case GSC_SEQ_RUNNING_DFIG:
        gsc_Running_DFIG = 1;
        if (gsc_Fault != 0)
            gscSeqTransition(GSC_SEQ_STOP);
        else if (!runGen)
            gscSeqTransition(GSC_SEQ_TORQUE_DISABLING);
        break;

    case GSC_SEQ_TORQUE_DISABLING:
        if (gsc_Fault != 0) {
            gscSeqTransition(GSC_SEQ_STOP);
            break;
        }
        // The torque is taken away before the contactor opens: the state waits for the torque loop
        // to drop its done bit. A fault skips this wait and goes to the stop state, which opens
        // the contactor and blocks PWM directly.
        gsc_Seq_TorqueRequest.RequestBit = 0;
        if (gsc_Seq_TorqueRequest.DoneBit == 0) gscSeqTransition(GSC_SEQ_STATOR_OPENING);
        break;

    case GSC_SEQ_STATOR_OPENING:
        if (gsc_Fault != 0) {
            gscSeqTransition(GSC_SEQ_STOP);
            break;
        }
        gsc_Seq_TorqueRequest.RequestBit = 0;
        gStatorContactor_OnCmd = 0;
        if (gStatorContactor_OnFbk == 0) {
            // The two timers have separate jobs: this one counts the time since the contactor
            // reported open, before PWM is switched off in the stop state; the delay timer below
            // limits the wait for that report.
            gsc_Seq_Timer += dt2;
            if (gsc_Seq_Timer > gParam.seq_GscStopDelay) gscSeqTransition(GSC_SEQ_STOP);
        } else {
            gsc_Seq_DelayTimer += dt2;
            if (gsc_Seq_DelayTimer > gParam.seq_StatorContactorActTime) {
                Fault_PushTask2Fault(Fault_StatorContactorOpenTimeout);
                gscSeqTransition(GSC_SEQ_STOP);
            }
        }
        break;

    case GSC_SEQ_STOP:
        // The offsets are invalidated so that the next start recalibrates them.
        gsc_Seq_TorqueRequest.RequestBit = 0;
        // Withdrawing the request leaves the request word at 2 or 4, on which the synchronisation
        // machine aborts and switches the rotor current regulator off. This state therefore clears
        // only the PWM enable itself.
        stator_SyncRequest.RequestBit = 0;
        gStatorContactor_OnCmd = 0;
        gsc_OffsetRequest.DoneBit = 0;
        gsc_PwmEnb = 0;
        gscSeqTransition(GSC_SEQ_STOPPED);
        break;

    case GSC_SEQ_SHORT_CLOSING:
        // Counterpart of the interlock in stator closing: the short-circuit contactor is commanded
        // on only while the stator contactor reports open.
        if (gStatorContactor_OnFbk == 0) gStatorShortContactor_OnCmd = 1;
        gsc_Seq_Timer += dt2;
        if (gsc_Fault != 0) {
            gscSeqTransition(GSC_SEQ_LS_STOP);
        } else if (!runLowSpeed) {
            gscSeqTransition(GSC_SEQ_SHORT_OPENING);
        } else if (gStatorShortContactor_OnFbk == 1) {
            gscSeqTransition(GSC_SEQ_LS_EXCITATION);
        } else if (gsc_Seq_Timer > gParam.seq_StatorContactorCloseTimeout) {
            Fault_PushTask2Fault(Fault_StatorShortContactorOvertime);
            gscSeqTransition(GSC_SEQ_LS_STOP);
        } else {
            gsc_Seq_DelayTimer = 0;
        }
        break;

    case GSC_SEQ_LS_EXCITATION:
        // The low-speed path does not use the synchronisation machine, so PWM and the current
        // regulator are enabled here directly.
        gsc_PwmEnb = 1;
        gsc_IRegEnb = 1;
        gsc_Seq_Timer += dt2;
        if (gsc_Fault != 0) {
            gscSeqTransition(GSC_SEQ_LS_STOP);
        } else if (!runLowSpeed) {
            gscSeqTransition(GSC_SEQ_SHORT_OPENING);
        } else if (gsc_LowSpeed_FluxReady == 1) {
            // The excitation time-out applies only while the flux is not ready; losing the flux
            // during the delay below restarts that delay.
            if (gsc_IMModeEnb == 0) {
                gsc_Seq_DelayTimer += dt2;
                if (gsc_Seq_DelayTimer > gParam.seq_TorqueAckDelay) gscSeqTransition(GSC_SEQ_LS_TORQUE_ENABLING);
            } else {
                // Induction-machine mode runs on its speed regulator: straight to running
                // once the speed has been ready for P[29].
                if (IMMode_SpeedReady == 1) gsc_Seq_DelayTimer += dt2;
                // If the speed is not ready, the delay keeps its count instead of restarting. This
                // path bypasses torque enabling, so no torque request is raised.
                if (gsc_Seq_DelayTimer > gParam.seq_TorqueAckDelay) gscSeqTransition(GSC_SEQ_RUNNING_LOWSPEED);
            }
        } else if (gsc_Seq_Timer > gParam.seq_SyncTimeout) {
            Fault_PushTask2Fault(Fault_LowSpeedExcitationOvertime);
            gscSeqTransition(GSC_SEQ_LS_STOP);
        } else {
            gsc_Seq_DelayTimer = 0;
        }
        break;

    case GSC_SEQ_LS_TORQUE_ENABLING:
        gscSeqTorqueEnabling(runLowSpeed, GSC_SEQ_LS_STOP, GSC_SEQ_LS_TORQUE_DISABLING, GSC_SEQ_RUNNING_LOWSPEED);
        break;

    case GSC_SEQ_RUNNING_LOWSPEED:
        gsc_Running_LowSpeed = 1;
        if (gsc_Fault != 0)
            gscSeqTransition(GSC_SEQ_LS_STOP);
        else if (!runLowSpeed)
            gscSeqTransition(GSC_SEQ_LS_TORQUE_DISABLING);
        break;

    case GSC_SEQ_LS_TORQUE_DISABLING:
        if (gsc_Fault != 0) {
            gscSeqTransition(GSC_SEQ_LS_STOP);
            break;
        }
        gsc_Seq_TorqueRequest.RequestBit = 0;
        // PWM and current regulator must stay on until the torque loop has released, so nothing
        // below runs before that.
        if (gsc_Seq_TorqueRequest.DoneBit != 0) break;  // torque loop still on
        gsc_PwmEnb = 0;
        gsc_IRegEnb = 0;
        // Counts from the moment PWM is blocked; the short-circuit contactor is opened only after
        // this delay.
        gsc_Seq_DelayTimer += dt2;
        if (gsc_Seq_DelayTimer > gParam.seq_GscLowSpeedStopDelay) gscSeqTransition(GSC_SEQ_SHORT_OPENING);
        break;

    case GSC_SEQ_SHORT_OPENING:
        if (gsc_Fault != 0) {
            gscSeqTransition(GSC_SEQ_LS_STOP);
            break;
        }
        gStatorShortContactor_OnCmd = 0;
        if (gStatorShortContactor_OnFbk == 0) {
            gscSeqTransition(GSC_SEQ_LS_STOP);
        } else {
            gsc_Seq_DelayTimer += dt2;
            if (gsc_Seq_DelayTimer > gParam.seq_StatorContactorActTime) {
                Fault_PushTask2Fault(Fault_StatorShortContactorOpenTimeout);
                gscSeqTransition(GSC_SEQ_LS_STOP);
            }
        }
        break;

    case GSC_SEQ_LS_STOP:
        gsc_Seq_TorqueRequest.RequestBit = 0;
        stator_SyncRequest.RequestBit = 0;
        gStatorContactor_OnCmd = 0;
        gStatorShortContactor_OnCmd = 0;
        // Forces a new offset calibration before the next start, as on the DFIG path. The current
        // regulator is switched off here too, because no synchronisation abort does it on this
        // path.
        gsc_OffsetRequest.DoneBit = 0;
        gsc_PwmEnb = 0;
        gsc_IRegEnb = 0;
        gscSeqTransition(GSC_SEQ_STOPPED);
        break;

    case GSC_SEQ_BRIDGE_TEST:
        // Rotor bridge thermal test; it ends by fault, by the run command or after
        // six DC current steps, the last test possibly in the same call as another
        // transition.
        if (gsc_Fault != 0) {
            // FailBit marks an end by fault; loss of the run command or completion clears only the
            // request.
            gsc_Seq_ThermalTestRequest.FailBit = 1;
            gsc_Seq_ThermalTestRequest.RequestBit = 0;
            gscSeqTransition(GSC_SEQ_STOP);
            if (gParam.test_ThermalMode == 2) Fault_PushTask2Fault(Fault_GSC_BridgeThermal_DCcurrentTestFail);
        } else if (!runGen) {
            gsc_Seq_ThermalTestRequest.RequestBit = 0;
            gscSeqTransition(GSC_SEQ_STOP);
        }
        // The limit lies just above six full steps: with a step time of 10 s the test ends after
        // 60.01 s, so the sixth step is completed at 60 s before the test is stopped.
        if (static_cast<double>(gsc_BridgeThermalTestTimer) > static_cast<double>(gParam.test_ThermalDcStepTime) * 6.001) {
            g_RunCommandGen = 0;
            gsc_Seq_ThermalTestRequest.RequestBit = 0;
            gscSeqTransition(GSC_SEQ_STOP);
        }
        break;

    default:
        // Not a state of this machine (7 included): it stays where it is.
        Fault_PushTask2Fault(Fault_FeatureNotFinished);
        g_eventArg1 = 652;
        PushEvent1(Event_FeatureNotFinished, &g_eventArg1);
        break;
    }
}

namespace {

// y follows x with bandwidth bw (rad/s) over one Task2 period; the gain is
// limited to 1 and the step is evaluated in double precision.
void syncFilter(float& y, float x, float bw) {
    // First-order low-pass. With dt2 = 0.001 s and bw = 100 rad/s the gain is 0.1, so y goes from
    // 0 towards an x of 10 as 1.0, 1.9 and so on. Without the limit, a gain above 1 would
    // overshoot x and one above 2 would diverge; at the limit y simply equals x.
    float k = dt2 * bw;
    if (k > 1.0f) k = 1.0f;
    y = static_cast<float>(static_cast<double>(y) + static_cast<double>(k) * (static_cast<double>(x) - static_cast<double>(y)));
}

// Counterpart of gscSeqTransition with the state, event and timers of the synchronisation machine;
// here too the caller continues after the call.
void syncTransition(uint32_t next) {
    Sequence_Transition(stator_SyncStatus, stator_SyncStatusPre, next, Event_StatorSyncStatusChange, stator_SyncTimer,
                        &stator_SyncDelayTimer);
}

// The state timer has run past the synchronisation time-out P[31].
bool syncTimedOut() { return stator_SyncTimer > gParam.seq_SyncTimeout; }

// The abort state clears the active bit, so a request that is still standing reads as word 1 again
// and starts a new attempt once gsc_Fault is clear.
void syncAbortOnTimeout() {
    Fault_PushTask2Fault(Fault_SynchronzationOvertime);
    syncTransition(SYNC_ABORT);
}

// Start checks after the excitation: rotor currents present and the stator
// voltage built up (averaged over P[325]), or in pumpback mode the stator PLL.
void syncCheck() {
    stator_SyncTimer += dt2;
    if (syncTimedOut()) {
        syncAbortOnTimeout();
        return;
    }
    if (gParam.pump_PumpbackModeEnb == 1) {
        // Pumpback skips the PLL lock and the match to the rotor speed: the angle is released and
        // the stator voltage regulated at once, and a proven PLL leads directly to matching the
        // grid frequency.
        g_SeqGenContrlBits.FixedAngleBit = 0;
        g_SeqGenContrlBits.StatorVoltRegBit = 1;
        if (stator_SyncTimer > gParam.sync_ExcitationTime + gParam.sync_StartAvgTime)
            Fault_PushTask2Fault(Fault_StatorPLLRotorError);
        else if (stator_PllProven != 0)
            syncTransition(SYNC_GRID_FREQ_MATCH);
        return;
    }
    // During the averaging time the filters only build up, from the zeros written at the end of
    // the excitation; the checks below use them afterwards.
    if (stator_SyncTimer < gParam.sync_StartAvgTime) {
        syncFilter(gsc_IaStart, gsc_IaT2, gParam.sync_StartAvgFilBw);
        syncFilter(gsc_IbStart, gsc_IbT2, gParam.sync_StartAvgFilBw);
        syncFilter(gsc_IcStart, gsc_IcT2, gParam.sync_StartAvgFilBw);
        syncFilter(stator_VMagStart, stator_VMagT2, gParam.sync_StartAvgFilBw);
        return;
    }
    // With a command of 100 A and a ratio of 0.2 the threshold is 20 A. The fault needs all three
    // phases below it; one phase at 25 A is enough to pass. After a fault the state does not
    // advance, and it is left through gsc_Fault or the time-out.
    const float minCurrent = gsc_IqCmd * gParam.sync_RotorCurrentMinRatio;  // A
    if (minCurrent > std::fabs(gsc_IaStart) && minCurrent > std::fabs(gsc_IbStart) && minCurrent > std::fabs(gsc_IcStart))
        Fault_PushTask2Fault(Fault_RotorCurrentMissing);
    else if (stator_VMagStart < stator_FluxVMag * gParam.seq_StatorVoltCheckRatio)
        Fault_PushTask2Fault(Fault_StatorVoltageMissing);
    else
        syncTransition(SYNC_PLL_LOCK);
}

}  // namespace

// Updates the error filters first, then evaluates the request word, which can force a start or an
// abort, and steps the state machine last. The normal way is excitation, start check, PLL lock,
// match to the rotor speed, match to the grid frequency, angle match and done. GSC_Sequence raises
// and withdraws the request; this machine owns the active and done bits.
void SequenceTask_Synchronization() {
    // Voltage and angle errors between grid and stator.
    syncFilter(gSyncErr_VMagFil, lsc_VMagT2 - stator_VMagT2, gParam.sync_VoltErrFilBw);
    syncFilter(gSyncErr_AngleFil, gsc_SyncAngErr, gParam.sync_AngleErrFilBw);

    // Stator frequency against the rotor speed while the angle is fixed, against
    // the grid once it is free.
    if (stator_PllProven == 0) {
        // The filter not in use is held at zero, so it starts from zero when the PLL is proven or
        // the angle is released, not from an old error.
        gSyncErr_StatorTachFreqFil = 0;
        gSyncErr_StatorGridFreqFil = 0;
    } else if (g_SeqGenContrlBits.FixedAngleBit != 0) {
        syncFilter(gSyncErr_StatorTachFreqFil, stator_PllOmegaT2 - gsc_OmegaRotorT2, gParam.sync_FreqErrFilBw);
        gSyncErr_StatorGridFreqFil = 0;
    } else {
        gSyncErr_StatorTachFreqFil = 0;
        syncFilter(gSyncErr_StatorGridFreqFil, stator_PllOmegaT2 - lsc_PllOmegaT2, gParam.sync_FreqErrFilBw);
    }

    // The request word as a whole: 1 requested, 3 requested and running,
    // 2 or 4 withdrawn while running or after done.
    switch (Bits_Word(stator_SyncRequest)) {
    case 1:
        if (gsc_Fault != 0) {
            Fault_PushTask2Fault(Fault_StatorSyncError);
            // In idle there is nothing to switch off, so only the fault is reported.
            if (stator_SyncStatus != SYNC_IDLE) syncTransition(SYNC_ABORT);
        } else {
            // Word 1 lasts only until the start state sets the active bit; from then on the word
            // is 3 and the sequence is not restarted.
            syncTransition(SYNC_START);
        }
        break;
    case 2:
    case 4:
        // The abort state clears the active and done bits, which brings the word to 0 and ends
        // this branch. After a successful synchronisation the word rests at 5, with request and
        // done set, which no case acts on.
        syncTransition(SYNC_ABORT);
        break;
    case 3:
        if (gsc_Fault != 0) {
            Fault_PushTask2Fault(Fault_StatorSyncError);
            if (stator_SyncStatus != SYNC_IDLE) syncTransition(SYNC_ABORT);
        }
        break;
    default:
        break;
    }

    switch (stator_SyncStatus) {
    case SYNC_IDLE:
        stator_SyncRequest.ActiveBit = 0;
        break;

    case SYNC_START:
        // Rotor current loop on, excitation in the rotor frame.
        stator_SyncRequest.ActiveBit = 1;
        gsc_PwmEnb = 1;
        gsc_IRegEnb = 1;
        g_SeqGenContrlBits.FixedAngleBit = 1;
        syncTransition(SYNC_EXCITATION);
        break;

    case SYNC_EXCITATION:
        g_SeqGenContrlBits.ExcitationBit = 1;
        stator_SyncTimer += dt2;
        if (syncTimedOut()) {
            syncAbortOnTimeout();
        } else if (stator_SyncTimer >= gParam.sync_ExcitationTime) {
            // The averages in the start check must begin at zero, or values from an earlier
            // attempt would count in the new one.
            gsc_IaStart = 0;
            gsc_IbStart = 0;
            gsc_IcStart = 0;
            stator_VMagStart = 0;
            syncTransition(SYNC_CHECK);
        }
        break;

    case SYNC_CHECK:
        syncCheck();
        break;

    case SYNC_PLL_LOCK:
        stator_PllEnb = 1;
        stator_SyncTimer += dt2;
        // Pushing this fault does not leave the state by itself; the machine aborts when gsc_Fault
        // shows in the request evaluation above.
        if (stator_NegVoltHi != 0) Fault_PushTask2Fault(Fault_StatorVoltageFbkError);
        if (stator_PllProven != 0) {
            stator_SyncDelayTimer += dt2;
            if (stator_SyncDelayTimer >= gParam.seq_SyncConfirmTime) {
                // Stator fault detection is enabled from here until the grid frequency match,
                // which switches it off; an abort does so too.
                grid_StatorFaultEnb = 1;
                syncTransition(SYNC_FREQ_VOLT_MATCH);
            }
        } else if (syncTimedOut()) {
            Fault_PushTask2Fault(Fault_StatorPLLRotorError);
            syncTransition(SYNC_ABORT);
        } else {
            stator_SyncDelayTimer = 0;
        }
        break;

    case SYNC_FREQ_VOLT_MATCH:
        // Stator voltage regulated; stator frequency matched to the rotor speed.
        g_SeqGenContrlBits.StatorVoltRegBit = 1;
        stator_SyncTimer += dt2;
        // The confirmation cannot build up during the first confirm time, while the regulator
        // settles. With the state timer counting from zero and a confirm time of 0.1 s, the state
        // lasts at least about 0.2 s.
        if (stator_SyncTimer < gParam.seq_SyncConfirmTime) stator_SyncDelayTimer = 0;
        if (syncTimedOut()) {
            syncAbortOnTimeout();
        } else if (std::fabs(gSyncErr_StatorTachFreqFil) < gParam.sync_FreqErrMax &&
                   std::fabs(stator1_VRegErrFil) < gParam.sync_VoltErrMax) {
            stator_SyncDelayTimer += dt2;
            if (stator_SyncDelayTimer >= gParam.seq_SyncConfirmTime) syncTransition(SYNC_GRID_FREQ_MATCH);
        } else {
            stator_SyncDelayTimer = 0;
        }
        break;

    case SYNC_GRID_FREQ_MATCH:
        // Angle released: stator frequency matched to the grid.
        grid_StatorFaultEnb = 0;
        // Clearing this bit also switches the frequency comparison at the top of the function from
        // the rotor speed to the grid.
        g_SeqGenContrlBits.FixedAngleBit = 0;
        stator_SyncTimer += dt2;
        // A match is tested before the time-out here, so a confirmation already counting is not
        // cut off by P[31].
        if (gsc_AngRotStat != 0 && std::fabs(gSyncErr_StatorGridFreqFil) < gParam.sync_FreqErrMax) {
            stator_SyncDelayTimer += dt2;
            if (stator_SyncDelayTimer >= gParam.seq_SyncConfirmTime) {
                syncTransition(SYNC_ANGLE_MATCH);
                // Both bits are released again by the done or abort state; the angle alignment
                // already ends when the angle error enters its window.
                g_SeqGenContrlBits.EncoderZeroSearchBit = 1;
                g_SeqGenContrlBits.AngleAlignBit = 1;
            }
        } else if (syncTimedOut()) {
            syncAbortOnTimeout();
        } else {
            stator_SyncDelayTimer = 0;
        }
        break;

    case SYNC_ANGLE_MATCH:
        // Encoder zero search until angle and voltage match the grid.
        stator_XmAdaptionEnb = 1;
        stator_SyncTimer += dt2;
        if (stator_SyncTimer < gParam.seq_SyncConfirmTime) stator_SyncDelayTimer = 0;
        if (std::fabs(gSyncErr_AngleFil) < gParam.sync_AngleErrMax) {
            g_SeqGenContrlBits.AngleAlignBit = 0;
            // Angle and voltage must both be within limits for the delay to advance. A voltage
            // outside its limit holds the count, while an angle outside its window restarts it.
            if (std::fabs(gSyncErr_VMagFil) < gParam.sync_VoltErrMax) {
                stator_SyncDelayTimer += dt2;
                if (stator_SyncDelayTimer >= gParam.seq_SyncConfirmTime) syncTransition(SYNC_DONE);
            }
        } else if (syncTimedOut()) {
            syncAbortOnTimeout();
        } else {
            stator_SyncDelayTimer = 0;
        }
        break;

    case SYNC_DONE:
        // Only the synchronising aids are switched off. PWM and the rotor current regulator stay
        // on, so the machine remains excited while GSC_Sequence closes the stator contactor.
        g_SeqGenContrlBits.EncoderZeroSearchBit = 0;
        g_SeqGenContrlBits.StatorVoltRegBit = 0;
        g_SeqGenContrlBits.AngleAlignBit = 0;
        stator_XmAdaptionEnb = 0;
        stator_SyncTimer += dt2;
        // Done is reported in the third call if the timer starts at zero: after one and two
        // periods the timer does not yet exceed 2 * dt2. The cleared control bits thus apply for
        // some periods before the contactor can be commanded.
        if (stator_SyncTimer > 2.0f * dt2) {
            stator_SyncRequest.DoneBit = 1;
            syncTransition(SYNC_IDLE);
        }
        break;

    case SYNC_ABORT:
        // Everything off; the stator PLL keeps running.
        stator_PllEnb = 1;
        gsc_IRegEnb = 0;
        gsc_PwmEnb = 0;
        grid_StatorFaultEnb = 0;
        stator_XmAdaptionEnb = 0;
        // Clears the fixed-angle, excitation, voltage-regulation, zero-search and alignment bits
        // together, from whichever state the abort came.
        Bits_SetWord(g_SeqGenContrlBits, 0);
        stator_SyncRequest.ActiveBit = 0;
        stator_SyncRequest.DoneBit = 0;
        syncTransition(SYNC_IDLE);
        break;

    default:
        break;
    }
}
