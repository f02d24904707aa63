// The network console commands answered by the real layer, as the synchronisation service's start-up
// installs them: what a command sets lands in the layer, and what it prints comes from the layer.
#include "../network/net_layer_fixture.h"

#include <cstdarg>
#include <cstdio>

#include "engine/dynamics/console/qv_NetConsole.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/udp/qv_Udp.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/diag/qv_ErrorString.h"

namespace qv_net_test {
namespace {

// Static because the print hook is a lambda without captures and so can't reach the fixture. One
// buffer serves all the tests, which is why Run empties it first.
std::string& Printed() {
    static std::string text;
    return text;
}

// Captures what the console prints and returns it per command, so a test can compare a command's
// text with the state read straight from the layer.
class NetConsoleLinkTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        qv_Console_Init();
        qv_Console_SetPrintHook([](const char* format, va_list args) {
            char text[4096];
            // Bounded by the buffer: a single print longer than 4095 characters is cut, while a
            // command that prints in several calls has its pieces joined.
            std::vsnprintf(text, sizeof text, format, args);
            Printed() += text;
            return 0;
        });
        // A failure here is fatal, so the test body doesn't run without the service started.
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_NetSync_Reset();
    }
    void TearDown() override {
        // The hooks, console, transport and statistics mode outlive the fixture object, so each is
        // put back before the base fixture closes down.
        qv_NetConsole_SetHooks(nullptr);
        qv_Console_ResetState();
        qv_Udp_ResetState();
        qv_DataDist_SetStatsMode(0);
        NetLayerTest::TearDown();
    }
    std::string Run(const char* name, const char* arguments = "") {
        Printed().clear();
        // EXPECT rather than ASSERT, which can't be used in a function returning a value; a
        // refused command still returns its text.
        EXPECT_TRUE(qv_Console_ExecuteCommand(name, arguments)) << name;
        return Printed();
    }
};

TEST_F(NetConsoleLinkTest, SettingsReachTheTransportOptionsAndStatistics) {
    Run("Net_PortNumber", "5123");
    EXPECT_EQ(qv_Udp_GetPort(), 5123);
    EXPECT_EQ(Run("Net_PortNumber"), "Port 5123\n");
    EXPECT_EQ(Run("Net_BroadcastAddress"), "Address:Address Format Error!\n") << "no broadcast address yet";
    EXPECT_EQ(Run("Net_BroadcastAddress", "127.0.0.255:5001"), "Address:127.0.0.255:5001\n");
    EXPECT_EQ(qv_NetAddress_GetPort(qv_Udp_GetBroadcastAddress()), 5001);
    Run("Net_BundleDelay", "120");
    EXPECT_EQ(qv_LocalNet_GetSimulatedDelay(), 120u) << "the provider delays what it reads";
    EXPECT_EQ(Run("Net_BundleDelay"), "Delay = 120ms\n");
    Run("Net_BundleDelay", "0");
    EXPECT_EQ(qv_LocalNet_GetSimulatedDelay(), 0u);
    Run("Net_Show", "Bandwidth");
    EXPECT_EQ(qv_DataDist_GetStatsMode(), 3);
    // The mode is still 3 from the line before, so reading 0 shows that this command changed it.
    Run("Net_Show", "delay");
    EXPECT_EQ(qv_DataDist_GetStatsMode(), 0) << "the layer keeps no delay reading";
    Run("Net_ControlsLag", "2");
    EXPECT_EQ(qv_Net_GetOption(13), 2);
    EXPECT_EQ(Run("Net_ControlsLag"), "NetControlsLag 2");
    // The console reaches past the option's 0..3, and moves the network clock back by the growth.
    const std::int32_t offset = qv_NetSync_GetClockOffset();
    Run("Net_ControlsLag", "12");
    EXPECT_EQ(Run("Net_ControlsLag"), "NetControlsLag 12");
    // 10 more frames at 40 ms each: 400 ms back.
    EXPECT_EQ(qv_NetSync_GetClockOffset() - offset, -400);
    // The lag survives a restart of the layer and TearDown doesn't touch it, so it would carry
    // into later tests.
    qv_Net_SetControlsLag(0);
    Run("Net_RecordPacketContents");
    EXPECT_EQ(qv_Net_GetOption(20), 1);
}

TEST_F(NetConsoleLinkTest, TheListsComeFromTheLayer) {
    qvSessionProvider named = ProviderDouble::Record();
    named.name = "Loopback double";
    qvSessionProvider disabled = ProviderDouble::Record();
    disabled.disabled = true;
    qv_DataDist_RegisterProvider(&named);
    qv_DataDist_RegisterProvider(&disabled);
    // Kept as text so that both providers, locals of this test, can leave the registry before the
    // session below starts.
    const std::string listed = Run("Net_EnumConnections");
    qv_DataDist_UnregisterProvider(&named);
    qv_DataDist_UnregisterProvider(&disabled);
    EXPECT_NE(listed.find(") Loopback double\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("Transport"), std::string::npos) << "a disabled transport is not offered: " << listed;

    // Built from the error table, so rewording the message doesn't break the test.
    const std::string notConnected = std::string("Error: ") + qv_GetErrorString(kQvNetErrorNotConnected) + ".\n";
    EXPECT_EQ(Run("Net_Players"), notConnected);
    EXPECT_EQ(Run("Net_CreatePlayer", "Anna"), notConnected);
    qvNetMember* local = HostWithLocal();
    ASSERT_NE(local, nullptr);
    // Created with -1 for the id; the list below shows the player under id 0.
    ASSERT_EQ(qv_DataDist_CreatePlayer(-1, "Anna", kQvPlayerLocal, local, nullptr), 0);
    EXPECT_EQ(Run("Net_Players"), "id=0, name=\"Anna\", local=yes\n");
    const std::string dump = Run("Net_DumpState");
    EXPECT_NE(dump.find("@MqvNmTimesync "), std::string::npos) << "the registered message classes are listed";
    EXPECT_NE(dump.find(" - (Anna)\n"), std::string::npos) << dump;
    EXPECT_EQ(Run("Net_GuaranteeTest", "2"), "") << "no remote member to test with";
}

}  // namespace
}  // namespace qv_net_test
