// The host's global-object fix on the message layer's provider double: the block cut into fragments of at
// most 350 bytes, fragments taken in any order and applied once all arrived, partial blocks discarded
// after 5001 ms, and the fragments and blocks that are refused; with the fix times it reports.
#include "../network/net_layer_fixture.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/netsync/qv_NetSyncFixes.h"

namespace qv_net_test {
namespace {

// A global object whose state is a 32-bit value and a run of filler bytes (to make blocks large).
class TestGlobal : public QV::INetGlobalObject {
public:
    explicit TestGlobal(std::uint32_t value, int filler = 0) : value(value), filler(filler) {}
    void WriteGlobalState(qvBitStream* stream, std::int32_t) override {
        qv_BitStream_WriteBits(stream, value, 32);
        for (int i = 0; i < filler; ++i) qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(i), 8);
    }
    // Parks the value in readValue and leaves value alone. The change comes with ApplyGlobalState,
    // so a test can tell a block that was read and then abandoned from one that took effect.
    bool ReadGlobalState(qvBitStream* stream, std::int32_t time) override {
        readValue = qv_BitStream_ReadBits(stream, 32);
        // Dropped, but they have to be taken from the stream so that it stands at the next
        // object's index.
        for (int i = 0; i < filler; ++i) qv_BitStream_ReadBits(stream, 8);
        readTime = time;
        return !stream->overflow;
    }
    void ApplyGlobalState(std::int32_t time) override {
        value = readValue;
        appliedTime = time;
        ++applied;
    }
    std::uint32_t value;
    int filler;
    std::uint32_t readValue = 0;
    std::int32_t readTime = 0;
    std::int32_t appliedTime = 0;
    int applied = 0;
};

// A fragment as the host writes it: the body after the 4-byte header.
std::vector<std::uint8_t> Fragment(std::int32_t frameTime, int block, int offset, int index, int length,
                                   const std::vector<std::uint8_t>& bytes) {
    // Twelve bytes, little-endian: frame time at 0, block number at 4, offset at 6, index at 8,
    // block length at 10. Byte 9 stays 0. In a whole message these sit 4 bytes further on, so the
    // index is m[12] there.
    std::vector<std::uint8_t> b(12, 0);
    // Unsigned before the shift, so a negative frame time moves as plain bits. 200000 is
    // 0x00030D40 and goes out as 40 0D 03 00.
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(frameTime) >> (8 * i));
    b[4] = static_cast<std::uint8_t>(block), b[5] = static_cast<std::uint8_t>(block >> 8);
    b[6] = static_cast<std::uint8_t>(offset), b[7] = static_cast<std::uint8_t>(offset >> 8);
    b[8] = static_cast<std::uint8_t>(index);
    b[10] = static_cast<std::uint8_t>(length), b[11] = static_cast<std::uint8_t>(length >> 8);
    b.insert(b.end(), bytes.begin(), bytes.end());
    return b;
}

class GlobalFixTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        ASSERT_EQ(qv_NetSync_Init(), 0);
        qv_NetSync_Reset();
        qv_NetSync_Adjust(100000);
    }
    void TearDown() override {
        // Runs for tests that never called AddAll too. The objects are members of the fixture, so
        // the service must let go of them before the fixture is destroyed.
        for (TestGlobal* g : {&a, &b, &c}) qv_NetSync_RemoveGlobalObject(g);
        NetLayerTest::TearDown();
    }
    void AddAll() {
        // Added in the order a, b, c, which gives them the indices 0, 1 and 2 that Block writes.
        // An ASSERT in here leaves this helper but not the calling test.
        for (TestGlobal* g : {&a, &b, &c}) ASSERT_EQ(qv_NetSync_AddGlobalObject(g), 0);
    }
    // The block a host would send for the three objects with the given values.
    std::vector<std::uint8_t> Block(std::uint32_t va, std::uint32_t vb, std::uint32_t vc) {
        TestGlobal x(va, a.filler), y(vb, b.filler), z(vc, c.filler);
        std::vector<std::uint8_t> bytes(kQvGlobalFixBlockLimit);
        qvBitStream s;
        qv_BitStream_Init(&s, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::uint32_t index = 0;
        for (TestGlobal* g : {&x, &y, &z}) {
            // An entry is a one-byte index and then the state, with no length: a reader that does
            // not know the index cannot skip the entry.
            qv_BitStream_WriteBits(&s, index++, 8);
            g->WriteGlobalState(&s, 0);
        }
        bytes.resize(qv_BitStream_BytesUsed(&s));
        return bytes;
    }
    void Deliver(int peer, const std::vector<std::uint8_t>& body) {
        BundleBytes bb;
        bb.U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(9)) | kQvNetWordSize16).U16(static_cast<std::uint32_t>(4 + body.size()));
        for (std::uint8_t byte : body) bb.U8(byte);
        ProviderDouble::incoming.push_back({Peer(peer), bb.Done()});
        qv_DataDist_Receive();
    }
    // The block cut as the host cuts it, fragment by fragment.
    std::vector<std::vector<std::uint8_t>> Cut(std::int32_t frameTime, int number, const std::vector<std::uint8_t>& block) {
        std::vector<std::vector<std::uint8_t>> out;
        const int length = static_cast<int>(block.size());
        // A block of 3 x (1 + 4 + 300) = 915 bytes gives the offsets 0, 350 and 700 with 350, 350
        // and 215 bytes. An empty block gives no fragment.
        for (int index = 0, offset = 0; offset < length; ++index, offset += kQvGlobalFixFragmentBytes) {
            const int n = std::min(kQvGlobalFixFragmentBytes, length - offset);
            out.push_back(Fragment(frameTime, number, offset, index, length,
                                   std::vector<std::uint8_t>(block.begin() + offset, block.begin() + offset + n)));
        }
        return out;
    }

    // Different values show a mix-up between objects. At 305 bytes an entry, the cuts at 350 and
    // 700 fall inside the entries of b and c, so an entry has to be joined from two fragments to
    // be read.
    TestGlobal a{1, 300}, b{2, 300}, c{3, 300};
};

TEST_F(GlobalFixTest, TheHostCutsTheBlockIntoFragmentsOfAtMost350Bytes) {
    HostWithLocal();
    qvNetMember* client = AddRemote(3);
    client->knownMask = 1u << client->id | 1u;
    AddAll();
    ASSERT_EQ(qv_NetSync_SendGlobalFix(client, 200000), 0);
    qv_DataDist_Flush(kQvNetFlushEverything);
    std::vector<std::uint8_t> block;
    int fragments = 0;
    for (const SentDatagram& d : ProviderDouble::sent) {
        for (std::size_t at = 12; at + 2 <= d.bytes.size();) {
            const std::uint8_t* m = d.bytes.data() + at;
            const int wire = qv_NetMessage_GetWireLength(m);
            const int size = qv_NetMessage_GetSize(m);
            if (wire <= 0) break;
            if (qv_NetMessage_NumberOf(static_cast<std::uint16_t>(m[0] | m[1] << 8)) == qv_NetSync_TypeNumber(9)) {
                EXPECT_TRUE((m[1] << 8) & kQvNetWordGuaranteed) << "guaranteed";
                EXPECT_LE(size - kQvGlobalFixHeader, kQvGlobalFixFragmentBytes);
                EXPECT_EQ(m[12], fragments) << "fragments numbered in order";
                // Holds because block is extended after this check: its size is 0, 350 and 700
                // when the three fragments come by.
                EXPECT_EQ(m[10] | m[11] << 8, static_cast<int>(block.size())) << "offsets follow each other";
                const std::int32_t time = static_cast<std::int32_t>(m[4] | m[5] << 8 | m[6] << 16 | static_cast<std::uint32_t>(m[7]) << 24);
                EXPECT_EQ(time, 200000 - 40) << "one frame before the state's time";
                block.insert(block.end(), m + kQvGlobalFixHeader, m + size);
                ++fragments;
            }
            at += static_cast<std::size_t>(wire);
        }
    }
    EXPECT_EQ(fragments, 3) << "3 x (1 + 4 + 300) bytes";
    EXPECT_EQ(block, Block(1, 2, 3));
}

TEST_F(GlobalFixTest, FragmentsInAnyOrderApplyTheBlockOnceAllArrived) {
    JoinAsMember(3, 1);
    AddRemote(4);
    AddAll();
    const std::int32_t frameTime = qv_NetSync_GetNetworkTime() - 400;
    std::vector<std::vector<std::uint8_t>> fragments = Cut(frameTime, 7, Block(11, 22, 33));
    ASSERT_EQ(fragments.size(), 3u);
    Deliver(3, fragments[2]);
    Deliver(4, fragments[0]);  // not from the host: ignored
    Deliver(3, fragments[1]);
    // Had peer 4's fragment 0 counted, the block would have been complete by now and applied would
    // be 1.
    EXPECT_EQ(a.applied, 0);
    EXPECT_EQ(qv_NetSync_GetPendingGlobalFixes(), 1);
    Deliver(3, fragments[0]);
    EXPECT_EQ(qv_NetSync_GetPendingGlobalFixes(), 0);
    for (TestGlobal* g : {&a, &b, &c}) {
        EXPECT_EQ(g->applied, 1);
        EXPECT_EQ(g->appliedTime, frameTime + 40);
    }
    EXPECT_EQ(a.value, 11u);
    EXPECT_EQ(c.value, 33u);
    EXPECT_EQ(qv_NetSync_GetLatestFixedTime(), frameTime + 40);
    Deliver(3, fragments[0]);
    EXPECT_EQ(a.applied, 1) << "a late copy starts a new block that never completes";

    // A partial block goes 5001 ms after its frame time, with the next fragment that arrives.
    HandClock::Advance(5001 + 400);
    // The clock stands 400 + 5401 = 5801 ms after the old block's frame time. Fragment 1 alone
    // cannot complete block 8, so the count of 1 is the new block's.
    Deliver(3, Cut(qv_NetSync_GetNetworkTime(), 8, Block(1, 1, 1))[1]);
    EXPECT_EQ(qv_NetSync_GetPendingGlobalFixes(), 1) << "only the new one is left";
}

// The frame time is the host's, from the wire, and network time wraps at 32 bits: a block whose frame time
// lies at the top of the range is read and applied at the frame after it on the wrapped clock, without a
// signed overflow (fuzz/regressions/global_fix holds such a fragment for the fuzz target).
TEST_F(GlobalFixTest, ABlockAtTheTopOfTheTimeRangeAppliesAtTheWrappedFrameAfterIt) {
    AddAll();
    const std::int32_t frameTime = INT32_MAX - 1;
    for (const std::vector<std::uint8_t>& body : Cut(frameTime, 5, Block(7, 8, 9))) {
        std::vector<std::uint8_t> message(4, 0);  // the message header the handler hands on
        message.insert(message.end(), body.begin(), body.end());
        ASSERT_TRUE(qv_NetSync_TakeGlobalFixFragment(message.data(), static_cast<int>(message.size()), frameTime));
    }
    EXPECT_EQ(qv_NetSync_GetPendingGlobalFixes(), 0);
    for (TestGlobal* g : {&a, &b, &c}) {
        EXPECT_EQ(g->applied, 1);
        // INT32_MAX - 1 + 40 is 39 past INT32_MAX; the first step past it is INT32_MIN, which
        // leaves INT32_MIN + 38.
        EXPECT_EQ(g->appliedTime, INT32_MIN + 38);
    }
    EXPECT_EQ(b.value, 8u);
}

TEST_F(GlobalFixTest, FragmentsThatDoNotFitTheirBlockAndBlocksNamingUnknownObjectsChangeNothing) {
    JoinAsMember(3, 1);
    AddAll();
    const std::int32_t t = qv_NetSync_GetNetworkTime();
    const std::vector<std::uint8_t> data(100, 0xAB);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> body;
    };
    // One refusal a case: 50 + 100 bytes pass a block of 120, a block of 20001 is one byte too
    // long, index 64 is too high, and a fragment without data is empty. The frame times differ so
    // that no case could add to another's block.
    const Case cases[] = {
        {"offset plus length past the block", Fragment(t, 1, 50, 0, 120, data)},
        {"block above 20,000 bytes", Fragment(t + 40, 1, 0, 0, 20001, data)},
        {"fragment index 64", Fragment(t + 80, 1, 0, 64, 1000, data)},
        {"no data", Fragment(t + 120, 1, 0, 0, 100, {})},
    };
    for (const Case& c : cases) {
        Deliver(3, c.body);
        EXPECT_EQ(qv_NetSync_GetPendingGlobalFixes(), 0) << c.what;
    }
    // A second fragment whose block length differs from the first's is dropped.
    Deliver(3, Fragment(t, 2, 0, 0, 200, data));
    // 100 + 100 bytes fit the 300 this fragment claims, so the one thing against it is that the
    // first fragment said 200.
    Deliver(3, Fragment(t, 2, 100, 1, 300, data));
    Deliver(3, Fragment(t, 2, 100, 1, 200, data));
    EXPECT_EQ(qv_NetSync_GetPendingGlobalFixes(), 1)
        << "completed by the matching fragment, its first entry (0xAB) names no object: kept until it expires";

    // Index 5 is no object: the block is abandoned, nothing applied.
    std::vector<std::uint8_t> block = Block(9, 9, 9);
    // The index byte of the first entry. The entries of b and c behind it are well formed, yet
    // they must stay unapplied as well: a block counts as a whole or not at all.
    block[0] = 5;
    Deliver(3, Cut(t + 400, 3, block)[0]);
    Deliver(3, Cut(t + 400, 3, block)[1]);
    Deliver(3, Cut(t + 400, 3, block)[2]);
    for (TestGlobal* g : {&a, &b, &c}) EXPECT_EQ(g->applied, 0);
}

TEST_F(GlobalFixTest, RewindFramesCountBackToTheEarliestFixAndNeverPass59) {
    struct Case {
        std::int32_t back;
        int frames;
    };
    // 200 / 40 = 5 frames; 59 frames is the largest answer, so 100 are cut to 59; -80 puts the fix
    // two frames ahead of the time asked about, which gives 0 and not a negative count.
    for (const Case& c : {Case{200, 5}, Case{59 * 40, 59}, Case{100 * 40, 59}, Case{-80, 0}}) {
        // The later time goes in first, to show that the earlier one marked after it takes over:
        // with 99840 and then 99800 the answer is 5, not 4.
        qv_NetSync_MarkFixTime(100000 - c.back + 40);
        qv_NetSync_MarkFixTime(100000 - c.back);
        EXPECT_EQ(qv_NetSync_GetRewindFrames(100000), c.frames) << c.back;
        // The first call used up the mark. The next case relies on that, as marks are kept by the
        // service and not by the test.
        EXPECT_EQ(qv_NetSync_GetRewindFrames(100000), 0) << "cleared";
    }
    // Returns how far the latest fixed time moved: 0 to 1000, then 1000 to 1040. An earlier time
    // moves nothing and returns 0. The first figure depends on the reset in SetUp.
    EXPECT_EQ(qv_NetSync_RaiseFixedTime(1000), 1000);
    EXPECT_EQ(qv_NetSync_RaiseFixedTime(1040), 40);
    EXPECT_EQ(qv_NetSync_RaiseFixedTime(900), 0);
    EXPECT_EQ(qv_NetSync_GetLatestFixedTime(), 1040);
}

}  // namespace
}  // namespace qv_net_test

// ---- the dynamics fix ----

namespace qv_net_test {
namespace {

// An object whose packed state is one byte and the time it was written for.
class TestFixObject : public QV::INetFixObject {
public:
    explicit TestFixObject(std::uint8_t state) : state(state) {}
    int WritePackedState(std::uint8_t* out, int bytes, std::int32_t) override {
        if (bytes < 1) return 0;
        out[0] = state;
        ++written;
        return 1;
    }
    bool ReadPackedState(const std::uint8_t* data, int size, std::int32_t time) override {
        if (size != 1) return false;
        state = data[0];
        readTime = time;
        return true;
    }
    std::uint8_t state;
    int written = 0;
    std::int32_t readTime = 0;
};

// Adds the object registry to the global fix setup. FixesSentTo and DeliverFix are the two ends of
// the wire: one reads what this machine sent, the other brings in a fix as if from a peer.
class DynamicsFixTest : public GlobalFixTest {
protected:
    void TearDown() override {
        // The registered objects are locals of the test body and gone by now, so the registry must
        // not keep their pointers for the next test.
        qv_NetObjects_Reset();
        // The predicate is kept by the service; left in place, it would hold back fixes in later
        // tests.
        qv_NetSync_SetFixPredicate(nullptr);
        GlobalFixTest::TearDown();
    }
    // The "qvNmDynfix" bodies sent to the peer since the last look.
    std::vector<std::vector<std::uint8_t>> FixesSentTo(int peer) {
        qv_DataDist_Flush(kQvNetFlushEverything);
        std::vector<std::vector<std::uint8_t>> out;
        for (const SentDatagram& d : ProviderDouble::sent) {
            if (d.to.data[7] != peer) continue;
            for (std::size_t at = 12; at + 2 <= d.bytes.size();) {
                const std::uint8_t* m = d.bytes.data() + at;
                const int wire = qv_NetMessage_GetWireLength(m);
                if (wire <= 0) break;
                if (qv_NetMessage_NumberOf(static_cast<std::uint16_t>(m[0] | m[1] << 8)) == qv_NetSync_TypeNumber(8))
                    out.emplace_back(m, m + qv_NetMessage_GetSize(m));
                at += static_cast<std::size_t>(wire);
            }
        }
        ProviderDouble::sent.clear();
        return out;
    }
    void DeliverFix(int peer, std::uint32_t index, std::uint8_t state, std::int32_t time) {
        BundleBytes bb;
        bb.U16(static_cast<std::uint32_t>(qv_NetSync_TypeNumber(8)) | kQvNetWordSize16).U16(4 + 2 + 1 + 4);
        bb.U8(index & 0xFF).U8(index >> 8).U8(state);
        for (int i = 0; i < 4; ++i) bb.U8(static_cast<std::uint32_t>(time) >> (8 * i) & 0xFF);
        ProviderDouble::incoming.push_back({Peer(peer), bb.Done()});
        qv_DataDist_Receive();
    }
};

TEST_F(DynamicsFixTest, TheRegistryNumbersTableAndSceneObjects) {
    TestFixObject a(1), b(2), c(3);
    EXPECT_TRUE(qv_NetObjects_Register(3, &a));
    EXPECT_FALSE(qv_NetObjects_Register(16, &b)) << "the table holds indices below 16";
    // b was refused by the table and can still join as a scene object. Scene objects get
    // consecutive numbers from 8192 in array order.
    QV::INetFixObject* scene[] = {&b, &c};
    EXPECT_EQ(qv_NetObjects_RegisterScene(scene, 2), 8192u);
    EXPECT_EQ(b.networkIndex, 8192u);
    EXPECT_EQ(c.networkIndex, 8193u);
    EXPECT_EQ(qv_NetObjects_Find(3), &a);
    EXPECT_EQ(qv_NetObjects_Find(8193), &c);
    EXPECT_EQ(qv_NetObjects_Find(4), nullptr);
    qv_NetObjects_Unregister(&c);
    EXPECT_EQ(qv_NetObjects_Find(8193), nullptr);

    HostWithLocal();
    AddRemote(3);
    // Takes a member's position, while ownerId holds that member's id: position 0 gives 1,
    // position 1 gives 2, and -1 gives 0 for no owner. Positions need a session, hence the members
    // added just above.
    qv_NetObjects_SetOwner(&a, 0);
    EXPECT_EQ(a.ownerId, 1u);
    EXPECT_NE(a.netFlags & QV::INetFixObject::kOwnedLocallyFlag, 0u) << "member 0 is this machine";
    qv_NetObjects_SetOwner(&a, 1);
    EXPECT_EQ(a.ownerId, 2u);
    EXPECT_EQ(a.netFlags & QV::INetFixObject::kOwnedLocallyFlag, 0u) << "member 1 is another machine";
    qv_NetObjects_SetOwner(&a, -1);
    EXPECT_EQ(a.ownerId, 0u);
    EXPECT_EQ(a.netFlags & QV::INetFixObject::kOwnedLocallyFlag, 0u);
}

TEST_F(DynamicsFixTest, TheRingDropsItsOldestAndACallSendsAtMostFourAnsweringDuplicates) {
    HostWithLocal();
    qvNetMember* client = AddRemote(3);
    TestFixObject objects[6] = {TestFixObject(10), TestFixObject(11), TestFixObject(12), TestFixObject(13),
                                TestFixObject(14), TestFixObject(15)};
    for (std::uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(qv_NetObjects_Register(i, &objects[i]));

    // 129 requests: object 0's (the oldest) gives way; object 1's is answered, the unknown object's are not.
    qv_NetSync_QueueFix(client->id, 0, 0, 1000);
    qv_NetSync_QueueFix(client->id, 1, 0, 1040);
    // With the two requests before them these are one more than the ring holds, so one has to go.
    for (int i = 0; i < kQvNetFixQueueSize - 1; ++i) qv_NetSync_QueueFix(client->id, 9, 0, 2000 + i);
    EXPECT_EQ(qv_NetSync_GetQueuedFixCount(), kQvNetFixQueueSize);
    EXPECT_EQ(qv_NetSync_ProcessFixQueue(), 1);
    const std::vector<std::vector<std::uint8_t>> ring = FixesSentTo(3);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0][4], 1) << "object 1: object 0's request was the one dropped";
    EXPECT_EQ(objects[0].written, 0);
    EXPECT_EQ(qv_NetSync_GetQueuedFixCount(), 0) << "the unknown object's requests went together";

    // Object 0 asked for three times: one answer covers them all.
    qv_NetSync_QueueFix(client->id, 0, 0, 4000);
    qv_NetSync_QueueFix(client->id, 0, 0, 4040);
    for (std::uint32_t i = 1; i < 6; ++i) qv_NetSync_QueueFix(client->id, i, 0, 4000);
    // Eight requests for six objects. The first call answers objects 0 to 3, so 4 and 5 remain,
    // which is the count of 2 below.
    qv_NetSync_QueueFix(client->id, 0, 0, 4080);
    EXPECT_EQ(qv_NetSync_ProcessFixQueue(), kQvNetFixesPerCall);
    const std::vector<std::vector<std::uint8_t>> first = FixesSentTo(3);
    ASSERT_EQ(first.size(), 4u);
    // 4000 is 0x0FA0, so A0 0F. It is the time of the first of the three requests, not 4040 or
    // 4080.
    const std::vector<std::uint8_t> expected = {0, 0, 10, 0xA0, 0x0F, 0, 0};  // index 0, state 10, time 4000
    EXPECT_EQ(std::vector<std::uint8_t>(first[0].begin() + 4, first[0].end()), expected);
    EXPECT_EQ(objects[0].written, 1) << "the duplicates went with the first answer";
    EXPECT_EQ(qv_NetSync_GetQueuedFixCount(), 2);
    EXPECT_EQ(qv_NetSync_ProcessFixQueue(), 2);
    EXPECT_EQ(qv_NetSync_GetQueuedFixCount(), 0);

    // The game's predicate holds fixes back; a client never answers.
    qv_NetSync_QueueFix(client->id, 1, 0, 4000);
    qv_NetSync_SetFixPredicate([] { return false; });
    EXPECT_EQ(qv_NetSync_ProcessFixQueue(), 0);
    // Held back, not thrown away: the request waits for a call when the predicate allows it.
    EXPECT_EQ(qv_NetSync_GetQueuedFixCount(), 1);
}

TEST_F(DynamicsFixTest, AMemberTakesFixesOnlyFromTheHostAndOnlyForKnownObjects) {
    JoinAsMember(3, 1);
    AddRemote(4);
    TestFixObject object(1);
    ASSERT_TRUE(qv_NetObjects_Register(2, &object));
    DeliverFix(4, 2, 77, 5000);
    EXPECT_EQ(object.state, 1) << "another member cannot fix this machine";
    DeliverFix(3, 9, 77, 5000);
    EXPECT_EQ(qv_NetSync_GetLatestFixedTime(), 0) << "an unknown object is ignored";
    DeliverFix(3, 2, 77, 5000);
    EXPECT_EQ(object.state, 77);
    EXPECT_EQ(object.readTime, 5000);
    EXPECT_EQ(qv_NetSync_GetLatestFixedTime(), 5000);
    // (5400 - 5000) / 40 = 10 frames: taking the fix also marked its time for the rewind.
    EXPECT_EQ(qv_NetSync_GetRewindFrames(5400), 10) << "the fix reaches back to its time";

    // Seven bytes where a whole message has 11: the header, index 2, and one byte left for the
    // state and the four of the time.
    const std::uint8_t cut[] = {0, 0, 0, 0, 2, 0, 0};
    EXPECT_FALSE(qv_NetSync_TakeDynamicsFix(cut, sizeof cut)) << "no room for state and time";
}

}  // namespace
}  // namespace qv_net_test
