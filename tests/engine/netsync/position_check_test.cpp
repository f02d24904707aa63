// The position checks on the message layer's provider double: what a client sends the host with its
// controls (the sync check of its latest settled step), and how the host compares a check with its own
// records: a differing value is a mismatch of that member at that time, while equal values, a 0 on
// either side, a check naming another member, a check on a client and a step the host has not settled
// compare nothing.
#include "../network/net_layer_fixture.h"

#include <array>
#include <vector>

#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/netsync/qv_NetPositionCheck.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace qv_net_test {
namespace {

constexpr int kPositionCheck = 7;
constexpr std::int32_t kNow = 10000;

// A recorded object whose check value is the same at every time; it notes the mismatches reported.
class FixedRecord : public QV::IRecordedObject {
public:
    explicit FixedRecord(std::uint32_t v) : value(v) { qv_RecordedObjects_Register(this); }
    ~FixedRecord() override { qv_RecordedObjects_Unregister(this); }
    void StoreState(std::int32_t) override {}
    void RestoreState(std::int32_t) override {}
    std::uint32_t GetCheckValue(std::int32_t) override { return value; }
    void ReportMismatch(int peer, std::int32_t time) override { mismatches.emplace_back(peer, time); }
    int GetCheckBits() override { return 16; }
    std::uint32_t value;
    std::vector<std::pair<int, std::int32_t>> mismatches;
};

class PositionCheckTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_NetSync_Reset();
        qv_DynNetStates_ResetSync();
        qv_Time_SetMechanicsStep(0.04f);
        qv_Time_SetMechanicsMs(kNow);
    }
    void TearDown() override {
        qv_Time_ResetMechanicsState();
        NetLayerTest::TearDown();
    }
    // A check from the peer naming member `named`: the time, then the record's 16 bits.
    static void Deliver(int peer, int named, std::int32_t time, std::uint32_t value) {
        std::array<std::uint8_t, 8> bytes{};
        qvBitStream out;
        qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        qv_BitStream_WriteBits(&out, static_cast<std::uint32_t>(time), 32);
        qv_BitStream_WriteBits(&out, value & 0xFFFFu, 16);
        const std::uint32_t used = qv_BitStream_BytesUsed(&out);
        BundleBytes b;
        b.U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(kPositionCheck))).U8(4 + used).U8(static_cast<std::uint32_t>(named));
        for (std::uint32_t i = 0; i < used; ++i) b.U8(bytes[i]);
        ProviderDouble::incoming.push_back({Peer(peer), b.Done()});
        qv_DataDist_Receive();
    }
};

TEST_F(PositionCheckTest, TheSettledStepIsTheWholeStepBeforeTheClock) {
    EXPECT_EQ(qv_NetPositionCheck_SettledTime(), kNow - 40);
    qv_Time_SetMechanicsMs(kNow + 25);
    EXPECT_EQ(qv_NetPositionCheck_SettledTime(), kNow - 40) << "a step under way is not settled";
    qv_Time_SetMechanicsMs(20);
    EXPECT_EQ(qv_NetPositionCheck_SettledTime(), 0) << "nothing settled before the first step";
}

TEST_F(PositionCheckTest, TheHostComparesAMembersCheckWithItsOwnRecords) {
    struct Case {
        const char* name;
        int named;             // the member the check names (-1: the sender itself)
        std::int32_t time;
        std::uint32_t remote;
        std::uint32_t local;
        bool mismatch;
    };
    const Case cases[] = {
        {"equal values", -1, kNow - 80, 0x1234, 0x1234, false},
        {"a differing value", -1, kNow - 80, 0x1235, 0x1234, true},
        {"only the low 16 bits count", -1, kNow - 80, 0xABCD1234, 0x00001234, false},
        {"a 0 received", -1, kNow - 80, 0, 0x1234, false},
        {"a 0 here", -1, kNow - 80, 0x1234, 0, false},
        {"another member named", 9, kNow - 80, 0x1235, 0x1234, false},
        {"a step not settled here", -1, kNow + 400, 0x1235, 0x1234, false},
    };
    for (const Case& c : cases) {
        HostWithLocal();
        qvNetMember* client = AddRemote(3);
        ASSERT_NE(client, nullptr);
        FixedRecord record(c.local);
        Deliver(3, c.named < 0 ? client->id : c.named, c.time, c.remote);
        if (c.mismatch) {
            ASSERT_EQ(record.mismatches.size(), 1u) << c.name;
            EXPECT_EQ(record.mismatches[0], (std::pair<int, std::int32_t>(client->id, c.time))) << c.name;
        } else {
            EXPECT_TRUE(record.mismatches.empty()) << c.name;
        }
        qv_DataDist_Shutdown();
        ASSERT_EQ(qv_DataDist_Init(), 0);
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_DynNetStates_ResetSync();
    }
}

TEST_F(PositionCheckTest, AClientIgnoresChecksAndSendsItsOwnToTheHostOncePerStep) {
    qvNetMember* host = JoinAsMember(3, 1);
    FixedRecord record(0x5678);
    Deliver(3, host->id, kNow - 80, 0x1111);
    EXPECT_TRUE(record.mismatches.empty()) << "only the host compares";

    ProviderDouble::sent.clear();
    ASSERT_EQ(qv_NetSync_SendPositionCheck(), 0);
    qv_DataDist_Flush(kQvNetFlushEverything);
    ASSERT_EQ(ProviderDouble::sent.size(), 1u);
    const SentDatagram& d = ProviderDouble::sent[0];
    EXPECT_TRUE(qv_NetAddress_Equal(d.to, host->address));
    ASSERT_GE(d.bytes.size(), 12u + 4u + 6u);
    const std::uint8_t* m = d.bytes.data() + 12;
    EXPECT_EQ(m[0] | m[1] << 8, qv_NetSync_TypeNumber(kPositionCheck));
    EXPECT_EQ(m[3], qv_DataDist_GetLocalMember()->id) << "the sender names itself";
    std::vector<std::uint8_t> block(m + 4, m + m[2]);
    qvBitStream in;
    qv_BitStream_Init(&in, block.data(), static_cast<std::uint32_t>(block.size()));
    EXPECT_EQ(static_cast<std::int32_t>(qv_BitStream_ReadBits(&in, 32)), kNow - 40);
    EXPECT_EQ(qv_BitStream_ReadBits(&in, 16), 0x5678u);

    EXPECT_EQ(qv_NetSync_SendPositionCheck(), 1) << "that step was sent already";
    qv_Time_SetMechanicsMs(kNow + 40);
    EXPECT_EQ(qv_NetSync_SendPositionCheck(), 0) << "the next step";
}

TEST_F(PositionCheckTest, TheHostSendsNoCheck) {
    HostWithLocal();
    AddRemote(3);
    EXPECT_EQ(qv_NetSync_SendPositionCheck(), kQvNetErrWrongState);
}

}  // namespace
}  // namespace qv_net_test
