// The packet ring, one pass at a time against a scripted source, and the receive thread's life.
#include "net_layer_fixture.h"

#include "engine/files/zip/qv_Zlib.h"
#include "engine/network/udp/qv_NetRecv.h"
#include "support/system/log_capture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qv_net_test {
namespace {

// A source that serves queued datagrams one per call and counts the calls.
struct Script {
    static inline std::deque<std::vector<std::uint8_t>> queue;
    // Holds the bytes of the datagram last served; packet->data points into it, so they last only
    // until the next served datagram replaces them.
    static inline std::vector<std::uint8_t> current;
    static inline int calls = 0;
    static int Receive(qvNetPacket* packet) {
        // Counted even when the queue is empty, since Feed reads the count to learn whether a pass
        // asked the source at all.
        ++calls;
        packet->length = 0;
        packet->data = nullptr;
        if (queue.empty()) return 0;
        current = queue.front();
        queue.pop_front();
        packet->data = current.data();
        packet->length = static_cast<std::uint32_t>(current.size());
        packet->address = Peer(3);
        return 0;
    }
    static void Reset() {
        queue.clear();
        calls = 0;
    }
};

// A datagram of n bytes with a true header and a marker byte at 12.
std::vector<std::uint8_t> Datagram(std::size_t n, std::uint8_t marker = 0, int length_field = -1) {
    // With length_field at -1 the header states the true size; Datagram(6400, 0, 6399) still makes
    // 6400 bytes but writes 0xFF, 0x18 (6399, low byte first).
    std::vector<std::uint8_t> d(n, 0);
    const auto field = static_cast<std::uint32_t>(length_field < 0 ? n : static_cast<std::size_t>(length_field));
    if (n >= 2) d[0] = static_cast<std::uint8_t>(field), d[1] = static_cast<std::uint8_t>(field >> 8);
    if (n >= 8) d[4] = 0x41, d[5] = 0x52, d[6] = 0x53, d[7] = 0x45;
    if (n > 12) d[12] = marker;
    return d;
}

// An entry is this record with the datagram's bytes straight behind it, so n bytes take kRecord +
// n of the ring.
constexpr std::size_t kRecord = sizeof(qvNetPacket);

class NetRingTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        Script::Reset();
    }
    // Publishes one datagram through a pass; true when it was taken in.
    static bool Feed(qvNetRing& ring, std::vector<std::uint8_t> d) {
        Script::queue.push_back(std::move(d));
        const int calls = Script::calls;
        ring.Pass(Script::Receive);
        return Script::calls > calls;
    }
};

TEST_F(NetRingTest, APassReceivesOnlyWithRoomForARecordAndTheLargestDatagram) {
    for (const int extra : {0, 1}) {
        qvNetRing ring;
        // Three entries leave exactly kQvNetRingRoomNeeded + extra bytes behind the write cursor.
        ASSERT_TRUE(Feed(ring, Datagram(6400)));
        ASSERT_TRUE(Feed(ring, Datagram(6400)));
        // Three records, 2 * 6400 and these bytes add up to kQvNetRingBytes - kQvNetRingRoomNeeded
        // - extra, which leaves the wanted space exactly.
        const std::size_t third = kQvNetRingBytes - kQvNetRingRoomNeeded - extra - 3 * kRecord - 2 * 6400;
        ASSERT_TRUE(Feed(ring, Datagram(third)));
        ASSERT_EQ(ring.FreeContiguous(), kQvNetRingRoomNeeded + extra);
        // Exactly kQvNetRingRoomNeeded free bytes are not enough, one more is: the pass leaves the
        // source alone at extra 0 and calls it at extra 1.
        EXPECT_EQ(Feed(ring, Datagram(20)), extra == 1) << "free bytes " << ring.FreeContiguous();
        // At extra 0 the 20-byte datagram is still queued; left there, it would be served in the
        // next round in place of the first 6400 bytes.
        Script::Reset();
    }
}

TEST_F(NetRingTest, ARecordNearTheEndWrapsOnBothSides) {
    qvNetRing ring;
    qvNetPacket out;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Feed(ring, Datagram(6400, static_cast<std::uint8_t>(i))));
    for (int i = 0; i < 3; ++i) {
        ring.Next(&out);
        ASSERT_EQ(out.length, 6400u);
        EXPECT_EQ(out.data[12], i) << "in arrival order";
    }
    // An entry that ends 10 bytes before the end of the ring: the next record cannot fit there.
    const std::size_t fourth = kQvNetRingBytes - 3 * (kRecord + 6400) - kRecord - 10;
    ASSERT_TRUE(Feed(ring, Datagram(fourth, 4)));
    ring.Next(&out);
    ASSERT_EQ(out.length, fourth);
    ring.Next(&out);
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(out.data, nullptr) << "nothing waiting";
    ASSERT_TRUE(Feed(ring, Datagram(100, 5)));
    ring.Next(&out);
    ASSERT_EQ(out.length, 100u);
    EXPECT_EQ(out.data[12], 5);
    // Writer and reader must both skip the same last 10 bytes; a reader that did not would take
    // them for the start of a record.
    EXPECT_EQ(out.data, ring.Begin() + kRecord) << "record and bytes start again at the beginning";
}

TEST_F(NetRingTest, TheHeaderChecksDropWithoutASleep) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> datagram;
        bool published;
    };
    std::vector<std::uint8_t> wrong_guard = Datagram(40);
    wrong_guard[7] = 0;
    // The sizes lie at the edges: 6400 is the largest taken, and 6401 and 11 (one short of the
    // 12-byte header) fail although their length field and guard are right.
    const Case cases[] = {
        {"6400 bytes", Datagram(6400), true},
        {"6401 bytes", Datagram(6401), false},
        {"a length field of 6399", Datagram(6400, 0, 6399), false},
        {"3 bytes", Datagram(3), false},
        {"11 bytes", Datagram(11), false},
        {"another guard", wrong_guard, false},
    };
    for (const Case& c : cases) {
        qvNetRing ring;
        const std::uint32_t dropped = qv_DataDist_GetDroppedDatagrams();
        Script::queue.push_back(c.datagram);
        const bool sleeps = ring.Pass(Script::Receive);
        EXPECT_EQ(sleeps, c.published) << c.what << ": a drop starts the next pass at once";
        qvNetPacket out;
        ring.Next(&out);
        EXPECT_EQ(out.length != 0, c.published) << c.what;
        EXPECT_EQ(qv_DataDist_GetDroppedDatagrams() - dropped, c.published ? 0u : 1u) << c.what;
    }
}

TEST_F(NetRingTest, TheLastEntryStaysValidUntilTheNextCall) {
    qvNetRing ring;
    ASSERT_TRUE(Feed(ring, Datagram(500, 1)));
    qvNetPacket first;
    ring.Next(&first);
    const std::vector<std::uint8_t> copy(first.data, first.data + first.length);
    // The thread goes on; it may not write over the entry the consumer holds.
    for (int i = 0; i < 8; ++i) Feed(ring, Datagram(6400, 9));
    EXPECT_EQ(std::vector<std::uint8_t>(first.data, first.data + first.length), copy);
}

// A bad bundle with the right guard reaches the main thread, which reports it and delivers nothing.
qvNetRing* g_ring = nullptr;
// ReadPacket is set to a plain function, which carries no ring of its own, so it finds the ring
// through g_ring.
int RingReader(qvNetPacket* packet) {
    g_ring->Next(packet);
    return 0;
}

TEST_F(NetRingTest, ABadBundleWithTheRightGuardIsReportedOnTheMainThread) {
    qvNetRing ring;
    g_ring = &ring;
    qvSessionProvider provider = ProviderDouble::Record();
    provider.ReadPacket = RingReader;
    ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
    ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
    std::vector<std::uint8_t> bad = Datagram(16);
    // Low byte first, 0xFF + 0x01 * 256 = 511. Only what follows the header is bad, so the ring's
    // own checks let it through.
    bad[12] = 0xFF, bad[13] = 0x01;  // type 511
    ASSERT_TRUE(Feed(ring, bad));
    qv_test::LogCapture log;
    qv_DataDist_Receive();
    EXPECT_EQ(log.Count("Invalid bundle in thread"), 1) << log.Lines();
    EXPECT_EQ(log.Count("Invalid bundle id=511 size=16"), 1) << log.Lines();
}

// A thread-safe script for the running thread.
struct ThreadScript {
    // Filled before the thread starts and left alone while it runs, so pointers handed out stay
    // valid and only next needs to be atomic.
    static inline std::vector<std::vector<std::uint8_t>> datagrams;
    static inline std::atomic<std::size_t> next{0};
    static int Receive(qvNetPacket* packet) {
        packet->length = 0;
        packet->data = nullptr;
        const std::size_t i = next.load();
        if (i >= datagrams.size()) return 0;
        packet->data = datagrams[i].data();
        packet->length = static_cast<std::uint32_t>(datagrams[i].size());
        next.store(i + 1);
        return 0;
    }
};

TEST_F(NetRingTest, TheThreadDeliversInArrivalOrderAndStopsCleanly) {
    EXPECT_EQ(qv_NetRecv_StopThread(), 0) << "never started";
    ThreadScript::datagrams.clear();
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> d = Datagram(20 + static_cast<std::size_t>(i % 7) * 500, 0);
        // The number needs two bytes, as one would repeat after 256: 299 is stored as 43 and 1.
        d[12] = static_cast<std::uint8_t>(i), d[13] = static_cast<std::uint8_t>(i >> 8);
        ThreadScript::datagrams.push_back(d);
    }
    ThreadScript::next.store(0);
    qv_NetRecv_SetSource(ThreadScript::Receive);
    ASSERT_EQ(qv_NetRecv_StartThread(), 0);
    int expected = 0;
    // If the thread delivered nothing, the loop would never end without a limit; with it, the
    // count check below fails instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (expected < 300 && std::chrono::steady_clock::now() < deadline) {
        qvNetPacket p;
        ASSERT_EQ(qv_NetRecv_Next(&p), 0);
        if (p.length == 0) continue;
        ASSERT_EQ(p.data[12] | (p.data[13] << 8), expected);
        ASSERT_EQ(p.length, 20u + static_cast<std::uint32_t>(expected % 7) * 500);
        ++expected;
    }
    EXPECT_EQ(expected, 300);
    EXPECT_EQ(qv_NetRecv_StopThread(), 0);
    EXPECT_FALSE(qv_NetRecv_IsRunning());

    // next already stands at 300, so the source has nothing left and these rounds exercise
    // starting and stopping alone.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(qv_NetRecv_StartThread(), 0);
        ASSERT_EQ(qv_NetRecv_StopThread(), 0);
    }
    qv_NetRecv_SetSource(nullptr);
}

TEST(NetZlib, OnlyAWholeStreamThatFitsInflates) {
    const unsigned char one = 0x5A;
    qvZlibBlock* block = qv_Zlib_Deflate(&one, 1, -1);
    ASSERT_NE(block, nullptr);
    EXPECT_GT(block->size, 1u);
    unsigned char back = 0;
    qvZlibOutput out;
    // Room for exactly the one byte: a buffer that is full at the end of the stream still counts
    // as success.
    out.capacity = 1;
    out.buffer = &back;
    EXPECT_TRUE(qv_Zlib_Inflate(block->data, block->size, &out));
    EXPECT_EQ(back, one);
    EXPECT_EQ(out.produced, 1u);
    EXPECT_EQ(out.status, 0);
    qvZlibOutput cut;
    cut.capacity = 1;
    cut.buffer = &back;
    // The byte may already have come out, but without the end of the stream the result has to be
    // false.
    EXPECT_FALSE(qv_Zlib_Inflate(block->data, block->size - 1, &cut)) << "a truncated stream";
    qv_Zlib_FreeBlock(block);

    std::vector<unsigned char> text(1000, 'x');
    block = qv_Zlib_Deflate(text.data(), text.size(), 1);
    ASSERT_NE(block, nullptr);
    std::vector<unsigned char> small(999);
    qvZlibOutput tight;
    tight.capacity = static_cast<std::uint32_t>(small.size());
    tight.buffer = small.data();
    EXPECT_FALSE(qv_Zlib_Inflate(block->data, block->size, &tight)) << "does not fit its buffer";
    // Even a failed call may not report more than the buffer holds.
    EXPECT_LE(tight.produced, tight.capacity);
    qv_Zlib_FreeBlock(block);
}

}  // namespace
}  // namespace qv_net_test
