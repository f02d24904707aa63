// Timed events: filing limits, playing order, the roll-back drop, and the host events message (its
// bytes, the sender time, the merge and messages that are cut short or come from strangers).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/recorded/dynamics_NetStateTestSupport.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/step/qv_MechanicsClock.h"

namespace {

using qv_netstate_test::NetStateTest;

class LogPlayer : public QV::IDynEventPlayer {
public:
    LogPlayer(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    void PlayEvent(int type, const std::uint8_t* data, int size) override {
        m_log->push_back(m_name + " " + std::to_string(type) + ":" + std::to_string(size) + ":" +
                         std::to_string(size > 0 ? data[0] : 0));
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

class EventsTest : public NetStateTest {
protected:
    void SetUp() override {
        NetStateTest::SetUp();
        qv_DynEvents_SetNetworkDynamics(true);
        qv_DynNetStates_ResetSync();
    }
    void TearDown() override {
        qv_DynEvents_SetHostPlayer(nullptr);
        qv_DynEvents_SetNetworkDynamics(false);
        NetStateTest::TearDown();
    }
    std::vector<std::string> log;
};

TEST_F(EventsTest, EventsThatDoNotFitTheWireAreRefused) {
    std::vector<std::uint8_t> big(4096);
    EXPECT_EQ(qv_DynEvents_AddLocal(1, 0, big.data(), 4096, nullptr), 30);
    EXPECT_EQ(qv_DynEvents_AddHost(16, 0, big.data(), 1), 30);
    EXPECT_EQ(qv_DynEvents_AddHost(-1, 0, big.data(), 1), 30);
    EXPECT_EQ(qv_DynEvents_LocalBuffer().Size() + qv_DynEvents_HostBuffer().Size(), 0u);
    std::uint8_t* copy = nullptr;
    EXPECT_EQ(qv_DynEvents_AddLocal(15, 0, big.data(), 4095, nullptr, &copy), 0);
    EXPECT_NE(copy, big.data()) << "the buffer keeps its own copy";
}

TEST_F(EventsTest, PlayingRunsLocalEventsInFilingOrderThenHostEvents) {
    LogPlayer a("a", &log);
    LogPlayer b("b", &log);
    LogPlayer host("host", &log);
    const std::uint8_t one = 1;
    const std::uint8_t two = 2;
    qv_DynEvents_AddHost(7, 400, &one, 1);
    qv_DynEvents_AddLocal(1, 400, &one, 1, &b);
    qv_DynEvents_AddLocal(2, 400, &two, 1, nullptr);  // the default player drops it
    qv_DynEvents_AddLocal(3, 400, &two, 1, &a);
    qv_DynEvents_AddLocal(4, 440, &two, 1, &a);
    qv_DynEvents_PlayAt(400);
    EXPECT_EQ(log, (std::vector<std::string>{"b 1:1:1", "a 3:1:2"})) << "no host player yet";
    log.clear();
    qv_DynEvents_SetHostPlayer(&host);
    qv_DynEvents_PlayAt(400);
    EXPECT_EQ(log, (std::vector<std::string>{"b 1:1:1", "a 3:1:2", "host 7:1:1"})) << "playing keeps the events";

    // The physics tick plays the previous step's events before the bodies move.
    log.clear();
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    ASSERT_NE(services.playTimedEvents, nullptr);
    services.playTimedEvents(440);
    EXPECT_EQ(log, (std::vector<std::string>{"a 4:1:2"}));
    log.clear();
    qv_Physics_Tick(40, 480);
    EXPECT_EQ(log, (std::vector<std::string>{"a 4:1:2"})) << "the tick of 480 plays 440";
}

TEST_F(EventsTest, DroppingUnconfirmedEventsCoversFortyMillisecondsToTenSecondsAfter) {
    const std::uint8_t byte = 0;
    const std::int32_t t = 1000;
    for (std::int32_t at : {t + 39, t + 40, t + 10000, t + 10001}) qv_DynEvents_AddLocalWithFlag(1, at, &byte, 1, nullptr, false);
    qv_DynEvents_AddLocalWithFlag(1, t + 40, &byte, 1, nullptr, true);
    std::uint8_t bounce[kQvBounceEventSize] = {};
    qv_DynEvents_AddBounce(t + 80, bounce);
    qv_DynEvents_DropUnconfirmed(t);
    qvTimedEventBuffer& local = qv_DynEvents_LocalBuffer();
    EXPECT_EQ(local.EventsAt(t + 39).size(), 1u);
    ASSERT_EQ(local.EventsAt(t + 40).size(), 1u);
    EXPECT_TRUE(local.EventsAt(t + 40)[0]->confirmed);
    EXPECT_TRUE(local.EventsAt(t + 80).empty()) << "bounces are unconfirmed";
    EXPECT_TRUE(local.EventsAt(t + 10000).empty());
    EXPECT_EQ(local.EventsAt(t + 10001).size(), 1u);
}

TEST_F(EventsTest, TheSenderTimeIsRebuiltAroundTheEstimate) {
    struct Case {
        std::int16_t field;
        std::int32_t estimate;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0x7FFF, 0x18000, 0x17FFF},
        {-0x8000, 0x10000, 0x8000},
        {0x0010, 0x2FFF0, 0x30010},           // the field wrapped past the estimate
        {-0x0010, 0x30010, 0x2FFF0},
        // Near the top of the range the time wraps as an unsigned value would, with no overflow.
        {0x0000, 0x7FFFFFF0, static_cast<std::int32_t>(0x80000000u)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv_DynEvents_SenderTime(c.field, c.estimate), c.expected) << c.field << " around " << c.estimate;
}

TEST_F(EventsTest, TwoHostEventsEncodeToKnownBytes) {
    std::uint8_t out[kQvHostEventWorkArea] = {};
    EXPECT_EQ(qv_DynEvents_EncodeHostEvents(1000, out, sizeof out), 0) << "no host event: nothing to send";
    const std::uint8_t data = 0xAB;
    qv_DynEvents_AddHost(3, 1000, &data, 1);
    qv_DynEvents_AddHost(1, 1040, nullptr, 0);
    qv_DynEvents_AddHost(2, 1080, &data, 1);  // outside the nine slots
    const int length = qv_DynEvents_EncodeHostEvents(1000, out, sizeof out);
    const std::vector<std::uint8_t> golden = {0xE8, 0x03, 0x80, 0x13, 0x00, 0xAB, 0x06, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + length), golden);
}

TEST_F(EventsTest, AReceivedMessageMergesIntoTheHostBuffer) {
    const std::uint8_t a = 1;
    const std::uint8_t b = 2;
    qv_DynEvents_AddHost(3, 960, &a, 1);
    qv_DynEvents_AddHost(4, 1000, &b, 1);
    std::uint8_t message[64] = {};
    const int length = qv_DynEvents_EncodeHostEvents(1000, message, sizeof message);
    ASSERT_GT(length, 0);

    // The same events again: nothing changes, the re-simulation time stays.
    EXPECT_TRUE(qv_DynEvents_OnHostEventsMessage(message, length, 1000, true));
    EXPECT_EQ(qv_DynEvents_HostBuffer().Size(), 2u);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), kQvNoResimTime);

    // This machine holds an event the sender no longer has, and lacks one it has.
    qv_DynEvents_ClearBuffers();
    qv_DynEvents_AddHost(9, 920, &a, 1);
    qv_DynEvents_AddHost(3, 960, &a, 1);
    EXPECT_TRUE(qv_DynEvents_OnHostEventsMessage(message, length, 1000, true));
    EXPECT_TRUE(qv_DynEvents_HostBuffer().EventsAt(920).empty());
    EXPECT_EQ(qv_DynEvents_HostBuffer().EventsAt(960).size(), 1u);
    EXPECT_EQ(qv_DynEvents_HostBuffer().EventsAt(1000).size(), 1u);
    EXPECT_EQ(qv_DynNetStates_EarliestResimTime(), 920);
}

TEST_F(EventsTest, BadMessagesStoreNothingBeyondWhatWasWhole) {
    const std::uint8_t a = 1;
    qv_DynEvents_AddHost(3, 960, &a, 1);
    qv_DynEvents_AddHost(4, 1000, &a, 1);
    std::uint8_t message[64] = {};
    const int length = qv_DynEvents_EncodeHostEvents(1000, message, sizeof message);
    qv_DynEvents_ClearBuffers();

    // From a stranger, or with the switch off: ignored.
    EXPECT_TRUE(qv_DynEvents_OnHostEventsMessage(message, length, 1000, false));
    qv_DynEvents_SetNetworkDynamics(false);
    EXPECT_TRUE(qv_DynEvents_OnHostEventsMessage(message, length, 1000, true));
    qv_DynEvents_SetNetworkDynamics(true);
    EXPECT_EQ(qv_DynEvents_HostBuffer().Size(), 0u);

    // Cut inside the second event's data: the first slot's event stays, the cut one is not stored.
    // Bits: 6 empty slots, then 1 + 4 + 12 + 8 + 0 for 960, then the 1000 slot starts at bit 32.
    EXPECT_FALSE(qv_DynEvents_OnHostEventsMessage(message, 2 + 6, 1000, true));
    EXPECT_EQ(qv_DynEvents_HostBuffer().EventsAt(960).size(), 1u);
    EXPECT_TRUE(qv_DynEvents_HostBuffer().EventsAt(1000).empty());

    // A size field that runs past the message.
    std::uint8_t lying[8] = {0xE8, 0x03, 0x80, 0xF0, 0xFF, 0x00, 0x00, 0x00};  // slot 7: type 0, size 4095
    qv_DynEvents_ClearBuffers();
    EXPECT_FALSE(qv_DynEvents_OnHostEventsMessage(lying, sizeof lying, 1000, true));
    EXPECT_EQ(qv_DynEvents_HostBuffer().Size(), 0u);
}

}  // namespace
