/*
 * Runs the line-side start and stop sequence as a state machine on global state, with its
 * supervision and the self-checks of the chopper and the DC-link capacitance.
 * LSC_Sequence_StaticLogic derives readiness and time-out faults, while LSC_Sequence runs the
 * handler of the present state. A normal start goes through idle, precharge, main contactor, PLL
 * lock and DC boost to running. Chopper_AutoCheckTask2 only raises a discharge command, which
 * Chopper_DischargeSequence turns into a request. Timers grow by dt2 per call, so they measure
 * time only if each function runs once per dt2.
 */
#include "control/ControlSequenceGrid.h"

#include <cmath>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "control/SequenceTransition.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// DC-link level a precharge must reach from the measured grid: the grid voltage
// peak scaled to a line-to-line peak, times P[26]; V.
double acPrechargeLevel() {
    // Example: a phase peak of 563 V and a ratio of 0.9 give about 878 V. Without grid voltage the
    // result falls to 0, so this level alone would pass a discharged link.
    return 1.73205080757 * static_cast<double>(gParam.seq_PrechargeAcPeakRatio) * static_cast<double>(lsc_AcVoltPeak);
}

// DC-link level a precharge must reach from the rated grid voltage, V.
double ratedPrechargeLevel() {
    // The factor turns an RMS line voltage into its peak: 690 V at a ratio of 0.8 gives about 781
    // V. This level does not depend on any measurement.
    return 1.41421356237 * static_cast<double>(gParam.seq_PrechargeVllRatio) * static_cast<double>(gParam.grid_VllRat);
}

// Both levels must be met: the measured one follows a high grid, and the rated one still holds
// when the measured grid voltage is low or absent.
bool dcLinkPrecharged() {
    const double vdc = static_cast<double>(lsc_VdcFbkT2);
    return vdc >= acPrechargeLevel() && vdc >= ratedPrechargeLevel();
}

// The feedback is a parameter because the filter contactor is compared with the same main
// contactor command.
bool mainContactorMismatch(uint32_t fbk) {
    return (io_MainContactor_OnCmd == 1 && fbk == 0) || (io_MainContactor_OnCmd == 0 && fbk == 1);
}

}  // namespace

// The readiness tested first is the one computed further down in the previous call, so a lost
// condition removes the run command one call later, whereas a set lsc_Fault removes it at once.
void LSC_Sequence_StaticLogic() {
    // The line side loses its run command when it is not ready.
    if (lsc_Fault != 0 || g_RunReadyGrid == 0) {
        // g_RunCommandGridPrepare is left alone, so runCommandPresent() can still be true after
        // this.
        g_RunCommandGrid = 0;
        g_uartCmdRunRequest = 0;
    }

    // Main contactor feedback and filter fuse.
    const bool mismatch = mainContactorMismatch(io_MainContactor_Fbk);
    // One timer serves both conditions, so a contactor mismatch that follows directly on an open
    // fuse inherits the time already counted.
    if (mismatch || io_MainFilter_FuseOpenFbk == 1)
        io_MainContactor_Timer += dt2;
    else
        io_MainContactor_Timer = 0;
    if (io_MainContactor_Timer > gParam.seq_MainContactorFbkTime) {
        // While the sequence is closing the contactor, lscSeqMainContactor() applies its own close
        // time-out, so the mismatch is not reported here. The timer still runs on in that state.
        // The fuse fault below has neither this exception nor the one for the I/O test.
        if (gTest_IOTestEnb == 0 && lsc_SeqStatus != LSC_SEQ_MAIN_CONTACTOR && mismatch)
            Fault_PushTask2Fault(gParam.seq_MainContactorFitted != 0 ? Fault_MainContactorFbkError
                                                                     : Fault_MainFilterFbkError);
        if (io_MainFilter_FuseOpenFbk != 0) Fault_PushTask2Fault(Fault_MainContactorFuseError);
    }

    // Medium-voltage variant: the main filter contactor follows the main contactor.
    if (gParam.grid_MediumVoltageCfg != 0) {
        // Here the I/O test clears the timer instead of only masking the fault, so the full
        // feedback time is available again when the test ends.
        if (gTest_IOTestEnb != 0 || !mainContactorMismatch(io_MainFilterContactorOnFbk))
            io_MainFilterContactor_Timer = 0;
        else
            io_MainFilterContactor_Timer += dt2;
        if (io_MainFilterContactor_Timer > gParam.seq_MainContactorFbkTime)
            Fault_PushTask2Fault(Fault_MainFilterFbkError);
    }

    lsc_SeqStateBits.IdleBit = lsc_SeqStatus == LSC_SEQ_IDLE ? 1 : 0;
    if (lsc_SeqStatus != LSC_SEQ_RUNNING) lsc_Running = 0;
    // lscSeqStopping() clears DoneBit on its way to idle, so outside simulation readiness drops
    // after a full stop until the offsets have been calibrated again.
    lsc_OffsetReady = saberSim_SimMode != 0 || lsc_OffsetRequest.DoneBit != 0;
    g_RunReadyGrid = g_TasksInited != 0 && lsc_Fault == 0 && lsc_OffsetReady != 0 && io_FaultExternal == 0 &&
                     g_StopCommandGrid == 0;

    // Precharge too slow while the grid is present.
    const double vdc = static_cast<double>(lsc_VdcFbkT2);
    // This check follows the contactor command and not the sequence state, so it also covers the
    // precharge contactor held closed in idle, where lscSeqPrecharge() does not run.
    if (g_PrechargeContactorOnCmd != 0 && lsc_AcVoltPeak > gParam.grid_UnderVoltAlmLvl &&
        (vdc < acPrechargeLevel() || vdc < ratedPrechargeLevel())) {
        lsc_PrechargeCheckTimer += dt2;
        if (lsc_PrechargeCheckTimer >= gParam.seq_PrechargeTimeout) {
            // Starting again from zero spaces repeated faults by a full time-out instead of
            // raising one per call.
            lsc_PrechargeCheckTimer = 0;
            Fault_PushTask2Fault(Fault_GridPrechargeError);
        }
    } else {
        lsc_PrechargeCheckTimer = 0;
    }

    // DC link below its share of the grid voltage while running without ride-through.
    if (lsc_VdcFbkT2 < grid_VMagPosPuT2 * gParam.lsc_VdcUnderVoltTrpLvl && lsc_Running != 0 && lvrt_Action == 0 &&
        frt_AsymLvrtAct == 0) {
        // The threshold scales with the grid: a trip level of 900 V at 0.9 per unit trips below
        // 810 V. Ride-through suspends the check and clears the time counted so far.
        lsc_VdcUnderVoltageCheckTimer += dt2;
        if (lsc_VdcUnderVoltageCheckTimer >= gParam.lsc_VdcUnderVoltTrpTime) {
            // Holding the timer at its limit raises the fault again on each call while the
            // undervoltage lasts.
            lsc_VdcUnderVoltageCheckTimer = gParam.lsc_VdcUnderVoltTrpTime;
            Fault_PushTask2Fault(Fault_VdcUnderVoltageTrip);
        }
    } else {
        lsc_VdcUnderVoltageCheckTimer = 0;
    }
}

namespace {

// The single place in these handlers where lsc_SeqStatus changes. Both sequence timers are handed
// over with it, since the handlers add to them without zeroing them on entry.
void lscSeqTransition(int32_t next) {
    Sequence_Transition(lsc_SeqStatus, lsc_SeqStatusPre, next, Event_LSC_SeqStatusChange, lsc_SeqTimer,
                        &lsc_SeqDelayTimer);
}

// Either command carries the start as far as PLL lock; from the DC boost onwards lscRunLost()
// insists on g_RunCommandGrid.
bool runCommandPresent() { return g_RunCommandGrid != 0 || g_RunCommandGridPrepare != 0; }

// Idle contactors: in cell-test mode as the test asks, otherwise the precharge
// contactor keeps the DC link charged and the over-temperature fan feature
// closes the main contactor to run the cabinet fans.
void lscIdleContactors() {
    if (gTest_UnitTestEnb == 1) {
        // Without a test request the DC link stays on the precharge contactor. A request that is
        // not permitted is withdrawn below, so the next call comes back to this branch.
        if (gUnitTest_MainContactorOnCmd == 0) {
            io_MainContactor_OnCmd = 0;
            io_LscPulseTestOnCmd = 0;
            g_PrechargeContactorOnCmd = 1;
        } else if (status_HeatingCompleted == 0 || status_Dehumidify.RequestBit != 0 ||
                   Fault_IsActive(Fault_FPGAFault_DriverConnection) != 0 || gCB_OnFbk != 0) {
            gUnitTest_MainContactorOnCmd = 0;
            PushEvent(Event_UnitTestNotPermit);
        } else {
            // Exactly one of the two outputs is set: the main contactor where it is fitted and the
            // medium-voltage setting is not 1, otherwise the pulse-test output. The precharge
            // contactor opens in both cases.
            if (gParam.seq_MainContactorFitted != 0 && gParam.grid_MediumVoltageCfg != 1) {
                io_MainContactor_OnCmd = 1;
                io_LscPulseTestOnCmd = 0;
            } else {
                io_LscPulseTestOnCmd = 1;
                io_MainContactor_OnCmd = 0;
            }
            g_PrechargeContactorOnCmd = 0;
            PopEvent(Event_UnitTestNotPermit);
        }
    } else {
        // Any one of these conditions is enough to block fan operation, including both fan
        // features being switched off.
        const bool blocked = (gParam.temp_AmbientFanEnb == 0 && gParam.temp_FilterFanEnb == 0) ||
                             status_HeatingCompleted == 0 || Fault_IsActive(Fault_FPGAFault_DriverConnection) != 0 ||
                             gCB_Released != 0 || gCB_OnFbk == 0 || g_TripFault != 0 ||
                             gParam.seq_MainContactorFitted == 0 || Fault_IsActive(Fault_GridIabcGndTrip) != 0 ||
                             Fault_IsActive(Fault_FPGAFault_GridGroundFault) != 0;
        if (blocked) {
            io_MainContactor_OnCmd = 0;
            // With the ambient fan feature enabled the last term is false, so a blocked state then
            // leaves both contactors open.
            g_PrechargeContactorOnCmd = status_HeatingCompleted != 0 && gCB_RunCmd != 0 && gCB_Released == 0 &&
                                        gParam.seq_CbCtrlByConverter == 0 && status_Dehumidify.RequestBit == 0 &&
                                        gParam.temp_AmbientFanEnb == 0;
        } else if (static_cast<double>(lsc_VdcFbkT2) > ratedPrechargeLevel() &&
                   lsc_AcVoltPeakT3 > gParam.grid_UnderVoltAlmLvl) {
            // Two-sided hysteresis: one high temperature closes the main contactor, but both must
            // be low to open it. With limits of 45 on and 35 off, an ambient value of 40 changes
            // nothing unless the filter is too hot. With an ambient value of 30 and a margin of
            // 10, the filter has to be below 40 before opening.
            if (g_AmbientTemperatureFill > gParam.temp_AmbientFanOnLvl ||
                lsc_MainFilterTemperature > gParam.temp_FilterHighLvl) {
                io_MainContactor_OnCmd = 1;
                g_PrechargeContactorOnCmd = 0;
                if (gParam.temp_AmbientFanEnb == 1)
                    PushEvent2(Event_OTAmbientFanOn, &g_AmbientTemperatureFill, nullptr);
            } else if (gParam.temp_AmbientFanOffLvl > g_AmbientTemperatureFill &&
                       g_AmbientTemperatureFill + gParam.temp_FilterAmbientMargin > lsc_MainFilterTemperature) {
                io_MainContactor_OnCmd = 0;
                g_PrechargeContactorOnCmd = 1;
                if (gParam.temp_AmbientFanEnb == 1)
                    PopEvent2(Event_OTAmbientFanOn, &g_AmbientTemperatureFill, nullptr);
            }
        } else {
            // With the DC link or the grid voltage too low, the link goes back to the precharge
            // contactor, even if the fans were running.
            io_MainContactor_OnCmd = 0;
            g_PrechargeContactorOnCmd = 1;
        }
    }

    // An overheated chopper opens both contactors.
    if (Fault_IsActive(Fault_ChopperIgbtOverTemperatureFastTrip) != 0 ||
        Fault_IsActive(Fault_ChopperResistorOverTemperatureTrip) != 0 ||
        Fault_IsActive(Fault_ChopperIgbtOverTemperatureFilTrip) != 0) {
        // This override must stay last, because both branches above may just have closed a
        // contactor.
        io_MainContactor_OnCmd = 0;
        g_PrechargeContactorOnCmd = 0;
    }
}

void lscSeqIdle() {
    lscIdleContactors();
    lsc_AcLinePres = 0;
    lsc_IRegEnb = 0;
    grid1_FaultEnb = 0;

    // Offset calibration of the line-side measurements before every start.
    if (lsc_OffsetRequest.RequestBit == 0 && lsc_OffsetRequest.DoneBit == 0) {
        // Request and done bits form a handshake: neither set asks for a calibration, both set
        // reports the offsets and withdraws the request, and done alone rests until
        // lscSeqStopping() clears it.
        lsc_OffsetRequest.RequestBit = 1;
        lsc_OffsetRequest.ActiveBit = 0;
        lsc_OffsetRequest.DoneBit = 0;
        PushOneEvent(Event_LSCOffsetActive);
    } else if (lsc_OffsetRequest.RequestBit != 0 && lsc_OffsetRequest.DoneBit != 0) {
        PushOneEvent2(Event_LSCOffsetFinish, &lsc_IaOffsetCal, &lsc_VabOffsetCal);
        lsc_OffsetRequest.RequestBit = 0;
    }

    if (runCommandPresent() && lsc_Fault == 0 && lsc_OffsetReady != 0 && status_HeatingCompleted != 0 &&
        status_Dehumidify.RequestBit == 0 &&
        (gParam.seq_CbCtrlByConverter == 0 || lsc_AcVoltPeak > gParam.grid_UnderVoltAlmLvl)) {
        lscSeqTransition(LSC_SEQ_PRECHARGE);
        // The fan feature may have closed the main contactor earlier in this call; it has to open
        // so that the link charges through the precharge contactor.
        io_MainContactor_OnCmd = 0;
    }
}

// Precharge through the precharge contactor: once the DC link has reached both
// levels the halves must stay balanced for P[19]; the chopper self-check runs in
// the following half window.
void lscSeqPrecharge() {
    // With a settle time of 2 s the link must hold both levels for 3 s in all: 2 s watching the
    // balance of the halves, then 1 s with the chopper self-check requested. The second phase
    // passes even if the self-check is disabled.
    g_PrechargeContactorOnCmd = 1;
    lsc_SeqTimer += dt2;
    if (lsc_Fault != 0 || !runCommandPresent()) {
        FRT_ChopperSelfCheckRequest = 0;
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
        return;
    }
    if (dcLinkPrecharged()) {
        lsc_SeqDelayTimer += dt2;
        const float settle = gParam.seq_PrechargeSettleTime;
        if (settle > lsc_SeqDelayTimer) {
            const bool unbalanced =
                std::fabs(lsc_VdcUpFbkFil - lsc_VdcDownFbkFil) > gParam.seq_PrechargeVdcHalfDiffMax;
            // Written on each call of the settle phase, so the self-check finds the half voltages
            // from just before it began.
            lsc_VdcUp_ChopperCheckVolt = lsc_VdcUpFbkFil;
            lsc_VdcDown_ChopperCheckVolt = lsc_VdcDownFbkFil;
            if (unbalanced) {
                Fault_PushTask2Fault(Fault_GridPrechargeError);
                lscSeqTransition(LSC_SEQ_STOP_REQUEST);
            }
        } else if (static_cast<double>(lsc_SeqDelayTimer) < 1.5 * static_cast<double>(settle)) {
            FRT_ChopperSelfCheckRequest = gParam.chopper_SelfCheckEnb != 0 ? 1 : 0;
        } else {
            FRT_ChopperSelfCheckRequest = 0;
            lscSeqTransition(LSC_SEQ_MAIN_CONTACTOR);
        }
    } else if (lsc_SeqTimer >= gParam.seq_PrechargeTimeout) {
        Fault_PushTask2Fault(Fault_GridPrechargeError);
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    } else {
        // A drop below either level starts the settle time again from zero, so the 1.5 settle
        // times must be uninterrupted.
        lsc_SeqDelayTimer = 0;
    }
}

// Main contactor (and in the breaker-commanding variant the breaker) closing.
void lscSeqMainContactor() {
    lsc_SeqTimer += dt2;
    lsc_SeqDelayTimer += dt2;
    // Example: with a step time of 1 s, a tighten time of 3 s and a lead of 0.5 s, the contactor
    // command comes once lsc_SeqDelayTimer passes 3.5 s. Until then lsc_SeqTimer is held at zero.
    if (gParam.seq_CbCtrlByConverter != 0) {
        gCB_RunCmd = 1;
        if (gParam.seq_CbRunCmdHoldEnb != 0) gCB_RunCmdHold = 1;
        // Close the main contactor P[838] before the breaker's close pulse; the
        // close time-out and the settle time count from this command.
        if (lsc_SeqDelayTimer > gParam.seq_CbStepTime + gParam.seq_CbTightenTime - gParam.lsc_StartLeadTime)
            io_MainContactor_OnCmd = 1;
        else
            lsc_SeqTimer = 0;
    } else {
        io_MainContactor_OnCmd = 1;
    }

    // In the hold variant, breaker sequence state 3 stands in for the breaker feedback;
    // lscSeqBreakerHold() waits for the real feedback later. Contactor feedback and an intact fuse
    // are needed in both variants.
    const bool closed = ((gParam.seq_CbRunCmdHoldEnb != 0 && gCB_SeqStatus == 3) || gCB_OnFbk != 0) &&
                        io_MainContactor_Fbk != 0 && io_MainFilter_FuseOpenFbk == 0;
    if (lsc_Fault != 0 || !runCommandPresent()) {
        g_PrechargeContactorOnCmd = 0;
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    } else if (closed) {
        if (lsc_SeqTimer >= gParam.seq_MainContactorSettleTime) {
            if (lsc_AcLineLoss != 0)
                Fault_PushTask2Fault(Fault_NoGridVoltage);
            else
                lsc_AcLinePres = 1;
            // Zeroed by hand, as lscSeqTransition() does not handle this timer.
            lsc_PllProvenTimer = 0;
            g_PrechargeContactorOnCmd = 0;
            lscSeqTransition(LSC_SEQ_PLL_LOCK);
        }
    } else if (lsc_SeqTimer > gParam.seq_MainContactorCloseTimeout) {
        g_PrechargeContactorOnCmd = 0;
        Fault_PushTask2Fault(gParam.seq_MainContactorFitted == 1 ? Fault_MainContactorOvertime
                                                                 : Fault_MainFilterCloseOvertime);
        io_MainContactor_OnCmd = 0;
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    }
}

// The PLL must stay proven without a break for the confirm time. The time-out counts only while it
// is unproven: with a time-out of 5 s and a confirm time of 0.5 s, a lock at 4.8 s still succeeds
// at 5.3 s.
void lscSeqPllLock() {
    lsc_SeqTimer += dt2;
    if (lsc_PllProven != 0)
        lsc_PllProvenTimer += dt2;
    else
        lsc_PllProvenTimer = 0;
    if (lsc_Fault != 0 || !runCommandPresent()) {
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    } else if (lsc_PllProvenTimer >= gParam.seq_PllProvenConfirmTime) {
        // Idle clears this flag, so it stays off during a start until the PLL has been confirmed.
        grid1_FaultEnb = 1;
        lsc_VdcInitTimer = 0;
        // Without breaker control the boost follows at once. Otherwise the line side goes to
        // standby, in the hold variant by way of the breaker hold state.
        if (gParam.seq_CbCtrlByConverter == 0)
            lscSeqTransition(LSC_SEQ_DC_BOOST);
        else if (gParam.seq_CbRunCmdHoldEnb != 0)
            lscSeqTransition(LSC_SEQ_BREAKER_HOLD);
        else
            lscSeqTransition(LSC_SEQ_STANDBY);
    } else if (lsc_PllProven == 0 && lsc_SeqTimer > gParam.seq_PllLockTimeout) {
        Fault_PushTask2Fault(Fault_PLLSyncOvertime);
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    }
}

// The line side loses its command: the grid command, or in the breaker-commanding
// variant the harness/operator preparation command.
bool lscRunLost() {
    // g_RunCommandGrid is needed in both variants; when the converter commands the breaker, losing
    // either command stops the line side.
    return lsc_Fault != 0 || g_RunCommandGrid == 0 ||
           (gParam.seq_CbCtrlByConverter == 1 && g_RunCommandGridPrepare == 0);
}

// Boost of the DC link to its reference with the regulators on.
void lscSeqDcBoost() {
    lsc_IRegEnb = 1;
    lsc_PwmEnb = 1;
    lsc_SeqTimer += dt2;
    // The error may have either sign. Leaving the band clears the settle time, and the boost
    // time-out is tested only outside the band, so a late entry may still finish settling.
    const bool inBand = std::fabs(lsc_VRegErrT3) < gParam.seq_VdcBoostErrBand;
    if (inBand) lsc_VdcInitTimer += dt2;
    if (lscRunLost()) {
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    } else if (lsc_VdcInitTimer >= gParam.seq_VdcBoostSettleTime) {
        lscSeqTransition(LSC_SEQ_RUNNING);
    } else if (!inBand) {
        if (lsc_SeqTimer > gParam.seq_VdcBoostTimeout) {
            Fault_PushTask2Fault(Fault_VdcBoostOvertime);
            lscSeqTransition(LSC_SEQ_STOP_REQUEST);
        } else {
            lsc_VdcInitTimer = 0;
        }
    }
}

// Modulation goes off before the next state is chosen. With the preparation and breaker commands
// present and the PLL proven, the line side goes to standby and keeps its offset calibration;
// otherwise it returns to idle.
void lscSeqStopping() {
    lsc_PwmEnb = 0;
    if (g_RunCommandGridPrepare != 0 && gCB_RunCmd != 0 && lsc_PllProven != 0 &&
        (io_MainContactor_Fbk != 0 || gParam.seq_StandbyContactorOffEnb != 0) && io_MainFilter_FuseOpenFbk == 0) {
        lscSeqTransition(LSC_SEQ_STANDBY);
    } else {
        if (gParam.seq_CbCtrlByConverter == 1) {
            gCB_RunCmd = 0;
            g_PrechargeContactorOnCmd = 0;
        }
        // Clearing both bits makes lscSeqIdle() request a new calibration before the next start.
        lsc_OffsetRequest.RequestBit = 0;
        lsc_OffsetRequest.DoneBit = 0;
        lscSeqTransition(LSC_SEQ_IDLE);
    }
}

// Standby with the breaker closed: restart the boost on a new grid command,
// optionally opening the main contactor after P[21] without one.
void lscSeqStandby() {
    lsc_PwmEnb = 0;
    lsc_IRegEnb = 0;
    if (g_RunCommandGrid != 0) {
        io_MainContactor_OnCmd = 1;
        lsc_SeqTimer += dt2;
        // Restart needs the delay as well as the contactor feedback, since standby may have opened
        // the contactor.
        if (lsc_SeqTimer > gParam.seq_StandbyRestartDelay && io_MainContactor_Fbk != 0) {
            lscSeqTransition(LSC_SEQ_DC_BOOST);
        } else if (lsc_SeqTimer > gParam.seq_MainContactorCloseTimeout && io_MainContactor_Fbk == 0) {
            Fault_PushTask2Fault(Fault_MainContactorOvertime);
            io_MainContactor_OnCmd = 0;
            lscSeqTransition(LSC_SEQ_STOP_REQUEST);
        }
    } else {
        // Time counts only while the contactor is commanded closed, so after it opens the timer
        // stays at zero, ready for the next grid command.
        if (io_MainContactor_OnCmd == 1 && gParam.seq_StandbyContactorOffEnb != 0) lsc_SeqTimer += dt2;
        if (lsc_SeqTimer > gParam.seq_MainContactorSettleTime) {
            io_MainContactor_OnCmd = 0;
            lsc_SeqTimer = 0;
        }
    }
    // Standby needs the breaker command and the preparation command; this test
    // also follows a restart made above in the same call.
    if (gCB_RunCmd == 0 || g_RunCommandGridPrepare == 0) lscSeqTransition(LSC_SEQ_STOP_REQUEST);
}

// Breaker undervoltage-release hold: the line side modulates with its pre-control
// until the breaker and the main contactor report closed.
void lscSeqBreakerHold() {
    lsc_SeqTimer += dt2;
    if (lsc_SeqTimer > gParam.seq_CbHoldReleaseTime) gCB_RunCmdHold = 0;
    // With a release time of 2 s, the hold command drops after 2 s and modulation ends after 6 s
    // at the latest. It also stops while the DC link is below 90 percent of the measured precharge
    // level, for instance below 810 V at a level of 900 V.
    if (0.9 * acPrechargeLevel() > static_cast<double>(lsc_VdcFbkT3) ||
        lsc_SeqTimer > 3.0f * gParam.seq_CbHoldReleaseTime)
        lsc_PwmEnb = 0;
    else
        lsc_PwmEnb = 1;
    if (gCB_OnFbk != 0 && io_MainContactor_Fbk != 0 && io_MainFilter_FuseOpenFbk == 0) {
        lscSeqTransition(LSC_SEQ_STANDBY);
    } else if (lsc_SeqTimer > gParam.seq_CbEnergiseTimeout) {
        lsc_PwmEnb = 0;
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    } else if (lsc_Fault != 0 || g_RunCommandGridPrepare == 0) {
        lsc_PwmEnb = 0;
        lscSeqTransition(LSC_SEQ_STOP_REQUEST);
    }
}

}  // namespace

// One handler runs per call, so a state chosen by a transition first acts on the next call.
void LSC_Sequence() {
    switch (lsc_SeqStatus) {
    case LSC_SEQ_NOT_INIT:
        if (runCommandPresent()) {
            g_RunCommandGridPrepare = 0;
            g_RunCommandGrid = 0;
            Fault_PushTask2Fault(Fault_GridSeqNotInited);
        }
        if (g_TasksInited != 0) lscSeqTransition(LSC_SEQ_IDLE);
        break;
    case LSC_SEQ_IDLE:
        lscSeqIdle();
        break;
    case LSC_SEQ_PRECHARGE:
        lscSeqPrecharge();
        break;
    case LSC_SEQ_MAIN_CONTACTOR:
        lscSeqMainContactor();
        break;
    case LSC_SEQ_PLL_LOCK:
        lscSeqPllLock();
        break;
    case LSC_SEQ_DC_BOOST:
        lscSeqDcBoost();
        break;
    case LSC_SEQ_RUNNING:
        if (gParam.seq_MainContactorFitted == 0 && gCB_unLocked == 0) Fault_PushTask2Fault(Fault_EmergencyStopAcitve);
        // Running goes straight to stopping, so lscSeqStopping() switches the PWM off on the next
        // call. A boost that is cut short goes through LSC_SEQ_STOP_REQUEST and takes one call
        // more.
        if (lscRunLost()) lscSeqTransition(LSC_SEQ_STOPPING);
        break;
    case LSC_SEQ_STOP_REQUEST:
        lscSeqTransition(LSC_SEQ_STOPPING);
        break;
    case LSC_SEQ_STOPPING:
        lscSeqStopping();
        break;
    case LSC_SEQ_STANDBY:
        lscSeqStandby();
        break;
    case LSC_SEQ_BREAKER_HOLD:
        lscSeqBreakerHold();
        break;
    default:
        break;
    }
}

void Chopper_DischargeSequence() {
    // Discharge only from an idle line side with the precharge contactor and the
    // breaker open.
    if (lsc_SeqStatus != LSC_SEQ_IDLE || g_PrechargeContactorOnCmd != 0 || gCB_OnFbk != 0 || lsc_Fault != 0) {
        // Only a pending request raises the fault; a command without a request is dropped
        // silently.
        if (gChopper_DischargeRequest.RequestBit != 0) Fault_PushTask2Fault(Fault_ChopperDischargeNotPermit);
        Bits_SetWord(gChopper_DischargeRequest, 0);
        gChopper_DischargeCommand = 0;
        return;
    }

    const float minLevel = gParam.chopper_DischargeMinLvl;  // V
    if (lsc_VdcReg >= minLevel) {
        // The request follows bit 0 of the command, so withdrawing the command while the voltage
        // is still high ends a running discharge through the last branch below.
        gChopper_DischargeRequest.RequestBit = gChopper_DischargeCommand & 1u;
    } else if (gChopper_DischargeCommand != 0) {
        // Already discharged: the command is refused.
        PushOneEvent1(Event_Z1_ChopperDischargeNotPermit, &lsc_VdcFbkT3);
        frt_ChopperOnTimer = 0;
        gChopper_DischargeCommand = 0;
    }

    // A word of 1 means the request bit alone. Setting ActiveBit changes the word, so the target
    // is fixed once per discharge and does not sink with the falling voltage.
    if (Bits_Word(gChopper_DischargeRequest) == 1) {
        // Start: the chopper protection fires down to the target voltage.
        gChopper_DischargeRequest.ActiveBit = 1;
        // Example with a minimum level of 50 V: 1000 V at a ratio of 0.8 gives a target of 800 V,
        // while 50 V would give 40 V and is raised to the floor of 45 V.
        const float target = lsc_VdcReg * gParam.chopper_DischargeVdcRatio;
        const double floor = static_cast<double>(minLevel) - 5.0;
        gChopper_DischargeVdcCmd = static_cast<double>(target) >= floor ? target : static_cast<float>(floor);
        PushOneEvent2(Event_ChopperDischarge, &lsc_VdcReg, &gChopper_DischargeVdcCmd);
    } else if (gChopper_DischargeRequest.RequestBit != 0 && gChopper_DischargeRequest.DoneBit == 0 &&
               gChopper_DischargeRequest.FailBit == 0) {
        // Discharge running.
    } else {
        // Reached when the request is absent, done or failed. Clearing the whole word lets the
        // next command start as a fresh request.
        Bits_SetWord(gChopper_DischargeRequest, 0);
        gChopper_DischargeCommand = 0;
    }
}

void Chopper_AutoCheckTask2() {
    const bool allowed = gParam.chopper_AutoCheckEnb != 0 && gTest_UnitTestEnb == 0 && lsc_Fault == 0 &&
                         gsc_Fault == 0 && gTest_IOTestEnb == 0 && g_PrechargeContactorOnCmd == 0 &&
                         gCB_OnFbk == 0 && gCB_RunCmd == 0 && lsc_SeqStatus == LSC_SEQ_IDLE &&
                         Fault_IsActive(Fault_ChopperTrip) == 0;
    if (!allowed) {
        ChopperAutoCheckCnt = 0;
        gChopper_AutoCheckTimer = 0;
        gChopper_AutoDischargeCommand = 0;
    } else if (lsc_VdcFbkT3 >= gParam.chopper_AutoCheckOnLvl) {
        // Latched with hysteresis: set at the on level, kept while the voltage sinks, and released
        // below the minimum discharge level or when the check is no longer allowed. The count is
        // cleared on release, so its limit applies to each charge of the link.
        gChopper_AutoDischargeCommand = 1;
    } else if (gParam.chopper_DischargeMinLvl > lsc_VdcFbkT3) {
        ChopperAutoCheckCnt = 0;
        gChopper_AutoCheckTimer = 0;
        gChopper_AutoDischargeCommand = 0;
    }

    // A discharge command every P[827], at most P[828] times.
    if (gChopper_AutoDischargeCommand != 0) {
        gChopper_AutoCheckTimer += dt2;
        // With a period of 60 s and a maximum of 3, commands come after about 60, 120 and 180 s,
        // then stop until the count is cleared.
        if (gChopper_AutoCheckTimer > gParam.chopper_AutoCheckPeriod &&
            ChopperAutoCheckCnt < gParam.chopper_AutoCheckCntMax) {
            ChopperAutoCheckCnt += 1;
            gChopper_DischargeCommand = 1;
            gChopper_AutoCheckTimer = 0;
        }
    }
}

void Capacitor_AutoCheckTask2() {
    if (gParam.cap_AutoCheckEnb != 1) {
        gCapacitorAutoCheckTimer = 0;
        status_CapacitorAutoCheck.RequestBit = 0;
        status_CapacitorAutoCheck.DoneBit = 0;
        return;
    }

    if (status_CapacitorAutoCheck.RequestBit == 0) {
        // Armed: a measurement starts with the precharge of a discharged DC link;
        // a failed check is re-armed once precharge ends or the link is charged.
        gCapacitorAutoCheckTimer = 0;
        if (g_PrechargeContactorOnCmd != 0 && gParam.lsc_VdcDischargedLvl > lsc_VdcFbkT2) {
            // After a failure no further measurement starts during the same precharge of a
            // discharged link.
            if (status_CapacitorAutoCheck.FailBit == 0) {
                status_CapacitorAutoCheck.RequestBit = 1;
                status_CapacitorAutoCheck.DoneBit = 0;
                // The start voltage is the base for both the measured rise and the expected final
                // rise.
                gCapacitorAutoCheckInitVoltage = lsc_VdcFbkT2;
            }
        } else {
            status_CapacitorAutoCheck.FailBit = 0;
        }
        return;
    }

    // Measuring: time for the DC link to rise by P[880] through the precharge
    // resistance P[878] towards P[881] x the grid line-voltage peak.
    gCapacitorAutoCheckTimer += dt2;
    const float t = gCapacitorAutoCheckTimer;  // s
    const float tau = gParam.cap_PrechargeRes * gParam.cap_CapacitanceNom;  // s
    bool valid = false;
    bool finished = false;
    if (lsc_VdcFbkT2 > gCapacitorAutoCheckInitVoltage + gParam.cap_CheckVdcRise) {
        finished = true;
        const float lower = tau < 1.0f ? tau : 1.0f;
        // Plausibility window for the rise time: a tau of 0.5 s accepts 0.5 to 3.5 s, and a tau of
        // 10 s accepts 1 to 70 s. A rise outside it counts as a failed check.
        if (t > lower && t < 7.0f * tau) {
            // From the charge law rise = finalRise * (1 - exp(-t / (R * C))) follows C = (-t / R)
            // / ln(1 - rise / finalRise). Both numerator and logarithm are negative in a valid
            // case, so C is positive.
            const float timePerOhm = -t / gParam.cap_PrechargeRes;
            const double finalRise = static_cast<double>(gParam.cap_ChargeEndRatio) * 1.73205080757 *
                                         static_cast<double>(lsc_AcVoltPeak) -
                                     static_cast<double>(gCapacitorAutoCheckInitVoltage);
            // Example: 1.054 s through 100 ohms with a rise of 100 V out of 1000 V gives 0.01054 /
            // 0.10536, about 0.1 F, stored as 100 because of the factor 1000. A final rise of 80 V
            // would put a negative number into the logarithm and yield NaN.
            const double calc = static_cast<double>(timePerOhm) /
                                std::log(1.0 - static_cast<double>(gParam.cap_CheckVdcRise) / finalRise) * 1000.0;
            // The charge law has a result only while the final voltage lies above
            // the measured rise; anything else is no capacitance.
            if (std::isfinite(calc) && calc > 0.0) {
                gCapacitorCalc = static_cast<float>(calc);
                valid = true;
            }
        }
    } else if (t > gParam.cap_CheckTimeout) {
        // valid stays false here, so a time-out ends as a failed check and gCapacitorCalc keeps
        // its earlier value.
        finished = true;
    }
    if (!finished) return;

    status_CapacitorAutoCheck.RequestBit = 0;
    if (valid) {
        status_CapacitorAutoCheck.DoneBit = 1;
        PushOneEvent2(Event_VdcCapCheckValid, &gCapacitorCalc, &lsc_VdcFbkT2);
    } else {
        status_CapacitorAutoCheck.FailBit = 1;
        PushOneEvent2(Event_VdcCapCheckInValid, &gCapacitorAutoCheckTimer, &lsc_VdcFbkT2);
    }
}
