// The host's events on the message layer's provider double: the host sends the slots around each mechanics
// time once to every other member, and a member merges what it reads into its host buffer at the host's
// times; nothing travels while the dynamics' network switch is off.
#include "../network/net_layer_fixture.h"

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/netsync/qv_NetHostEvents.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace qv_net_test {
namespace {

constexpr int kHostEventsPosition = 6;  // "HostEventsMessage" in the service's type table

class HostEventsTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_NetSync_Reset();
        qv_NetSync_Adjust(200000);  // a session well under way
        qv_Time_SetMechanicsStep(0.04f);
        step = qv_Time_GetMechanicsStepMs();
        ASSERT_GT(step, 0);
        // The mechanics run on the shared clock, as in a network race.
        now = qv_NetSync_GetNetworkTime() / step * step;
        qv_Time_SetMechanicsMs(now);
        qv_DynEvents_ClearBuffers();
        qv_DynEvents_SetNetworkDynamics(true);
    }
    void TearDown() override {
        qv_DynEvents_SetNetworkDynamics(false);
        qv_Time_SetMechanicsMs(0);
        NetLayerTest::TearDown();
    }
    static std::vector<SentMessage> HostEventMessages() {
        std::vector<SentMessage> out;
        for (const SentMessage& m : TakeMessages())
            if (m.type == qv_NetSync_TypeNumber(kHostEventsPosition)) out.push_back(m);
        return out;
    }
    static std::vector<std::uint8_t> Payloads(std::int32_t t) {
        std::vector<std::uint8_t> out;
        for (const qvTimedEvent* e : qv_DynEvents_HostBuffer().EventsAt(t))
            out.insert(out.end(), e->data.begin(), e->data.end());
        return out;
    }
    std::int32_t step = 0;
    std::int32_t now = 0;
};

TEST_F(HostEventsTest, TheHostSendsItsEventsOncePerTimeAndAMemberTakesThemAtTheHostsTimes) {
    HostWithLocal();
    AddRemote(3);
    AddRemote(4);
    const std::uint8_t gone = 4;
    ASSERT_EQ(qv_DynEvents_AddHost(5, now + step, &gone, 1), 0);
    TakeMessages();
    EXPECT_EQ(qv_NetSync_SendHostEvents(now), 2);
    const std::vector<SentMessage> sent = HostEventMessages();
    ASSERT_EQ(sent.size(), 2u) << "one to each other member";
    EXPECT_EQ(qv_NetSync_SendHostEvents(now), 0) << "once per mechanics time";
    qv_DynEvents_SetNetworkDynamics(false);
    qv_DynEvents_SetNetworkDynamics(true);
    EXPECT_EQ(qv_NetSync_SendHostEvents(now + step), 0) << "an empty buffer sends nothing";

    // A member of the session reads the same message and files the event at the host's time.
    qv_DataDist_Leave();
    qv_DataDist_Close();
    qv_DynEvents_ClearBuffers();
    JoinAsMember(3);
    BundleBytes bundle;
    for (std::uint8_t byte : sent[0].bytes) bundle.U8(byte);
    ProviderDouble::incoming.push_back({Peer(3), bundle.Done()});
    qv_DataDist_Receive();
    EXPECT_EQ(Payloads(now + step), std::vector<std::uint8_t>{4});
    // The same slots again change nothing.
    ProviderDouble::incoming.push_back({Peer(3), bundle.Done()});
    qv_DataDist_Receive();
    EXPECT_EQ(Payloads(now + step), std::vector<std::uint8_t>{4});
    EXPECT_EQ(qv_NetSync_SendHostEvents(now + 2 * step), 0) << "a member sends none";
}

TEST_F(HostEventsTest, NothingTravelsWhileTheDynamicsNetworkSwitchIsOff) {
    HostWithLocal();
    AddRemote(3);
    const std::uint8_t gone = 1;
    qv_DynEvents_AddHost(5, now, &gone, 1);
    qv_DynEvents_SetNetworkDynamics(false);  // also empties the buffers
    qv_DynEvents_AddHost(5, now, &gone, 1);
    TakeMessages();
    EXPECT_EQ(qv_NetSync_SendHostEvents(now), 0);
    EXPECT_TRUE(HostEventMessages().empty());
}

}  // namespace
}  // namespace qv_net_test
