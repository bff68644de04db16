// The default loader.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "ParamTestSupport.h"
#include "StartupTrace.h"
#include "control/EventCodes.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

constexpr uint32_t kSentinel = 0xA5A5A5A5u;

using paramtest::bytesOf;
using paramtest::widthOf;

// Every member filled with a byte pattern no default has.
void fillWithSentinel() {
    for (int n = 0; n < kParamCount; ++n) {
        for (int i = 0; i < widthOf(n); i += 4) std::memcpy(bytesOf(n) + i, &kSentinel, 4);
    }
}
bool holdsSentinel(int n) {
    for (int i = 0; i < widthOf(n); i += 4)
        if (std::memcmp(bytesOf(n) + i, &kSentinel, 4) != 0) return false;
    return true;
}
bool holds(int n, const ParamWord& w) { return std::memcmp(bytesOf(n), &w, widthOf(n)) == 0; }

class ParameterInit : public ::testing::Test {
protected:
    void SetUp() override {
        trace::runControlInit = false;  // the loader alone
        trace::calls().clear();
    }
    void TearDown() override { trace::runControlInit = true; }
};

TEST_F(ParameterInit, DefaultTableCounts) {
    int byKind[6] = {};
    int stamp = 0;
    for (const ParamDefault& d : kParamDefaults) {
        if (d.source == ParamSource::FirmwareStamp)
            ++stamp;
        else
            ++byKind[static_cast<int>(kParamMembers[d.number].kind)];
    }
    EXPECT_EQ(kParamDefaultCount, 1085);
    EXPECT_EQ(byKind[static_cast<int>(ParamKind::F32)], 739);
    EXPECT_EQ(byKind[static_cast<int>(ParamKind::I32)], 200);
    EXPECT_EQ(byKind[static_cast<int>(ParamKind::U32)], 6);
    EXPECT_EQ(byKind[static_cast<int>(ParamKind::Addr)], 133);
    EXPECT_EQ(byKind[static_cast<int>(ParamKind::I64)], 6);
    EXPECT_EQ(byKind[static_cast<int>(ParamKind::Spare32)], 0);
    EXPECT_EQ(stamp, 1);
    for (int i = 1; i < kParamDefaultCount; ++i)
        EXPECT_LT(kParamDefaults[i - 1].number, kParamDefaults[i].number);
}

// On a clear bitmap: the event first, the commissioning store, every default,
// the members without one untouched, then the controller initialisation.
TEST_F(ParameterInit, LoadsEveryDefaultAndNothingElse) {
    fillWithSentinel();
    g_fwVerDsp = 0x0123456789ABCDEFLL;
    Parameter_Init();

    std::set<int> withDefault;
    for (const ParamDefault& d : kParamDefaults) {
        withDefault.insert(d.number);
        if (d.source == ParamSource::Constant && d.number != 0) {
            EXPECT_TRUE(holds(d.number, d.value)) << kParamMembers[d.number].name;
        }
    }
    for (int n = 0; n < kParamCount; ++n) {
        if (!withDefault.count(n)) {
            EXPECT_TRUE(holdsSentinel(n)) << kParamMembers[n].name;
        }
    }

    // Values of each kind as the member lists give them.
    EXPECT_EQ(gParam.sys_VariantId, 3);  // commissioning store; the default is 3 too
    EXPECT_EQ(gParam.sys_FwVerDsp, 0x0123456789ABCDEFLL);
    EXPECT_EQ(gParam.lsc_VdcRefNom, 1073.0f);
    EXPECT_EQ(gParam.sys_BaseFrequency, 11772.0f);
    EXPECT_EQ(gParam.os_Task2Frames, 10u);
    EXPECT_EQ(gParam.blkAdFault, 2048);
    EXPECT_EQ(gParam.blkDrvFault, 64);
    EXPECT_EQ(gParam.grid_VllRat, 690.0f);
    EXPECT_EQ(gParam.spare_Long736, 4800000);
    EXPECT_EQ(gParam.io_DigitalIn1Ptr, static_cast<void*>(&io_FanTemperatureFbk));
    EXPECT_EQ(gParam.io_DigitalOut14Ptr, static_cast<void*>(&grid_OverActivePower));
    EXPECT_EQ(gParam.io_DigitalIn11Ptr, static_cast<void*>(&gFpga_ioDefault_In));

    // Only bit 0 is set.
    EXPECT_TRUE(Param_IsFixed(0));
    for (int n = 1; n < kParamCount; ++n) EXPECT_FALSE(Param_IsFixed(n)) << n;

    ASSERT_EQ(trace::names(),
              (std::vector<std::string>{"Parameter_Init", "PushOneEvent", "Control_Init"}));
    EXPECT_EQ(trace::calls()[1].code, Event_ParameterInited);
    EXPECT_EQ(trace::calls()[1].variantId, static_cast<int32_t>(kSentinel));  // before any store
    EXPECT_EQ(trace::calls()[2].variantId, 3);
}

// Every address default names a controller variable.
TEST_F(ParameterInit, AddressDefaultsAreNeverNull) {
    Parameter_Init();
    int addresses = 0;
    for (const ParamDefault& d : kParamDefaults)
        if (kParamMembers[d.number].kind == ParamKind::Addr) {
            ++addresses;
            void* p;
            std::memcpy(&p, bytesOf(d.number), sizeof p);
            EXPECT_NE(p, nullptr) << kParamMembers[d.number].name;
        }
    EXPECT_EQ(addresses, 133);
}

// A fixed member keeps its value; a clear one gets its default back; with the
// commissioning data valid P[0] is not stored again.
TEST_F(ParameterInit, SecondLoadRespectsTheBitmap) {
    Parameter_Init();
    gParam.grid_VllRat = 950.0f;      // a rule changed it, bit clear
    Param_ForceStore(2, ParamWord{.f32 = 1700.0f});
    Param_ForceStore(0, ParamWord{.i32 = 40});
    gParam.lsc_PllOmegaMax = 123.0f;  // no default
    Parameter_Init();
    EXPECT_EQ(gParam.grid_VllRat, 690.0f);
    EXPECT_EQ(gParam.lsc_VdcRefNom, 1700.0f);
    EXPECT_EQ(gParam.sys_VariantId, 40);
    EXPECT_EQ(gParam.lsc_PllOmegaMax, 123.0f);
}

// The commissioning check fails while P[1] differs from the firmware stamp,
// so the variant identifier goes back to 3.
TEST_F(ParameterInit, StampMismatchFixesVariantThree) {
    Parameter_Init();
    Param_ForceStore(0, ParamWord{.i32 = 40});
    Param_ForceStore(1, ParamWord{.i64 = 99});
    Parameter_Init();
    EXPECT_EQ(gParam.sys_VariantId, 3);
}

}  // namespace
