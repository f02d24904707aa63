// Member management on the layer, and data blocks sent and received in guaranteed chunks.
#include "net_layer_fixture.h"

#include "engine/network/qv_DataBlock.h"
#include "engine/network/qv_Guarantee.h"
#include "support/system/log_capture.h"

namespace qv_net_test {
namespace {

class NetMembersTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        qv_Guarantee_Reset();
        qv_DataBlock_Reset();
    }
    void TearDown() override {
        // The callback is a plain function writing to globals of this file, so it is unhooked
        // before the block and guarantee state is cleared.
        qv_DataBlock_SetCallback(nullptr);
        qv_DataBlock_Reset();
        qv_Guarantee_Clear();
        NetLayerTest::TearDown();
    }
    // Queues the bundle as if it came from the member's address and has the layer process it at
    // once, so its effects are visible when this returns.
    void From(const qvNetMember* m, std::vector<std::uint8_t> bundle) {
        ProviderDouble::incoming.push_back({m->address, std::move(bundle)});
        qv_DataDist_Receive();
    }
    // Answers every guaranteed message the layer has sent to the member since the last call, and
    // returns those messages (header, body, trailers) in order.
    std::vector<std::vector<std::uint8_t>> AnswerAll(const qvNetMember* m) {
        // Messages may still be waiting in an unfinished bundle; flushing puts them into the sent
        // list that is walked next.
        qv_DataDist_Flush(127);
        std::vector<std::vector<std::uint8_t>> messages;
        std::vector<std::uint16_t> ids;
        for (const SentDatagram& d : ProviderDouble::sent) {
            // Skips the 12-byte bundle header. Four bytes must remain for a message because its
            // size may take up bytes 2 and 3.
            std::size_t at = 12;
            while (at + 4 <= d.bytes.size()) {
                const int word = d.bytes[at] | (d.bytes[at + 1] << 8);
                // Bit 0x0400 marks a two-byte size, low byte first, so 1036 is stored as 0C 04.
                // The size leaves out the two-byte id that follows when bit 0x0800 is set, so such
                // a message takes 1038 bytes in the bundle.
                const std::size_t size = (word & 0x0400) ? static_cast<std::size_t>(d.bytes[at + 2] | (d.bytes[at + 3] << 8))
                                                         : d.bytes[at + 2];
                const std::size_t wire = size + ((word & 0x0800) ? 2 : 0);
                messages.emplace_back(d.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      d.bytes.begin() + static_cast<std::ptrdiff_t>(at + wire));
                if (word & 0x0800) ids.push_back(static_cast<std::uint16_t>(d.bytes[at + size] | (d.bytes[at + size + 1] << 8)));
                at += wire;
            }
        }
        // Cleared before answering, because an answer can make the layer send the next messages at
        // once, and those must stay for the next call. For the same reason the ids are collected
        // first instead of being answered inside the loop over the list.
        ProviderDouble::sent.clear();
        for (const std::uint16_t id : ids) From(m, BundleBytes().U16(8).U16(id).Done());
        return messages;
    }
};

TEST_F(NetMembersTest, OnlyTheHostTimesOutAMemberSilentForLongerThanTheLimit) {
    HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    qv_DataDist_Receive();
    HandClock::Advance(15000);
    qv_DataDist_Receive();
    EXPECT_FALSE(qv_DataDist_CheckTimeouts(15000)) << "15,000 ms is not more than the limit";
    HandClock::Advance(1);
    qv_DataDist_Receive();
    EXPECT_TRUE(qv_DataDist_CheckTimeouts(15000));
    EXPECT_NE(peer->flags & kQvNetMemberTimedOut, 0u);

    qv_DataDist_Leave();
    // Even a limit of 0 flags nobody once this machine is no longer the host.
    EXPECT_FALSE(qv_DataDist_CheckTimeouts(0)) << "a client never flags";
}

TEST_F(NetMembersTest, RemovingAMemberSettlesWhatWaitsForIt) {
    HostWithLocal();
    qvNetMember* a = AddRemote(3);
    qvNetMember* b = AddRemote(4);
    // Static so that the captureless lambda below can reach it, and set to 0 separately because it
    // keeps its value if the test runs again in the same process.
    static int delivered = 0;
    delivered = 0;
    const int type = TestType("settled on removal", kQvNetTypeGuaranteed);
    qvNetMessageTypeDesc desc;
    qv_NetMessage_GetTypeDesc(type, &desc);
    desc.delivered = [](qvNetDelivery*) { ++delivered; };
    qv_NetMessage_SetTypeDesc(type, &desc);
    qvNetMessageRequest r;
    r.typeWord = static_cast<std::uint16_t>(type);
    r.mode = kQvNetModeAll;
    ASSERT_EQ(qv_NetMessage_Reserve(&r), 0);
    // A copy, since the address is used again after the member's record has been removed.
    const qvNetAddress gone = a->address;
    EXPECT_EQ(qv_DataDist_RemoveMember(&gone, true), 0);
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 2);
    EXPECT_EQ(delivered, 0) << "the other member still owes its answer";
    // With false the member is only marked as leaving: its record stays readable and counted until
    // qv_Net_RemoveLeftMembers runs. Its outstanding answer is settled right away, though, which
    // completes the delivery.
    EXPECT_EQ(qv_DataDist_RemoveMember(&b->address, false), 0);
    EXPECT_EQ(delivered, 1);
    EXPECT_NE(b->flags & kQvNetMemberLeaving, 0u);
    EXPECT_EQ(qv_DataDist_RemoveMember(&gone, true), 193);

    // The members marked as left go together; the others stay.
    EXPECT_EQ(qv_Net_RemoveLeftMembers(), 1);
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 1);
    EXPECT_EQ(qv_Net_RemoveLeftMembers(), 0);

    // A member's observers come from the network into its record.
    qvNetMember* c = AddRemote(5);
    From(c, BundleBytes().U16(9).U8(1).U8(2).U8(3).U8(0).Done());
    EXPECT_EQ(c->observers[0], 1);
    EXPECT_EQ(c->observers[2], 3);
}

std::vector<std::uint8_t> g_block;
std::uint32_t g_checked = 0;
int g_blocks = 0;

// A block with a wrong hash is still handed over, with 0 in place of its size, so the number of
// calls alone doesn't show that a block was good.
void Collect(int, std::vector<std::uint8_t> data, qvNetMember*, std::uint32_t checked) {
    g_block = std::move(data);
    g_checked = checked;
    ++g_blocks;
}

TEST_F(NetMembersTest, ADataBlockTravelsInChunksAndIsCheckedWhole) {
    HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    // One byte over 1024, so that data which doesn't pack needs a second chunk. The fixed seed
    // gives the same bytes in every run.
    std::vector<std::uint8_t> data(1025);
    std::uint32_t seed = 99;
    for (std::uint8_t& byte : data) {
        seed = seed * 214013u + 2531011u;
        byte = static_cast<std::uint8_t>(seed >> 16);  // does not pack: deflated it stays over 1024 bytes
    }
    ASSERT_EQ(qv_DataBlock_Send(peer, data.data(), static_cast<std::uint32_t>(data.size())), 0);
    // Each stage waits for the answers to the one before, so three calls in turn yield the header,
    // the two chunks and the end message.
    std::vector<std::vector<std::uint8_t>> messages = AnswerAll(peer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][2], 22) << "the header message";
    EXPECT_EQ(messages[0][3], 1) << "a block is sent deflated even when that does not make it smaller";
    EXPECT_EQ(qv_DataBlock_Send(peer, data.data(), 10), 123) << "chunks are in flight";
    const std::vector<std::vector<std::uint8_t>> chunks = AnswerAll(peer);
    ASSERT_EQ(chunks.size(), 2u);
    for (const auto& c : chunks) EXPECT_EQ(c[2] | (c[3] << 8), 1036) << "chunk messages are 1036 bytes";
    const std::vector<std::vector<std::uint8_t>> end = AnswerAll(peer);
    ASSERT_EQ(end.size(), 1u) << "the end message follows the last chunk";
    EXPECT_FALSE(qv_DataBlock_IsSending());
    messages.insert(messages.end(), chunks.begin(), chunks.end());
    messages.insert(messages.end(), end.begin(), end.end());

    // The same messages arriving from the member rebuild the block.
    qv_DataBlock_SetCallback(Collect);
    g_blocks = 0;
    std::uint16_t id = 5000;
    // The list is taken by value, so new ids and damage don't touch the saved messages. The last
    // two bytes of each message get the next id: the first replay uses 5000 to 5003, the second
    // starts at 5004.
    const auto replay = [&](std::vector<std::vector<std::uint8_t>> list, bool corrupt) {
        for (std::vector<std::uint8_t>& m : list) {
            const std::size_t size = m.size() - 2;
            m[size] = static_cast<std::uint8_t>(id), m[size + 1] = static_cast<std::uint8_t>(id >> 8);
            ++id;
            // Only the chunks are 1036 bytes long, so the header and end messages stay intact and
            // the block still completes.
            if (corrupt && size == 1036) m[600] ^= 0xFF;
            BundleBytes b;
            for (const std::uint8_t byte : m) b.U8(byte);
            From(peer, b.Done());
        }
    };
    replay(messages, false);
    ASSERT_EQ(g_blocks, 1);
    EXPECT_EQ(g_block, data);
    EXPECT_EQ(g_checked, 1025u);
    replay(messages, true);
    ASSERT_EQ(g_blocks, 2);
    EXPECT_EQ(g_checked, 0u) << "a corrupted chunk: the hash does not match";

    // Chunks and ends without their header are ignored; a header announcing too much is refused.
    replay({messages[1], messages[3]}, false);
    EXPECT_EQ(g_blocks, 2);
    // Starts capturing after the stray chunk and end, so the one refusal counted belongs to the
    // oversized header.
    qv_test::LogCapture log;
    std::vector<std::uint8_t> huge = messages[0];
    huge[10] = 0, huge[11] = 0, huge[12] = 0, huge[13] = 0x02;  // 32 MiB
    replay({huge, messages[1], messages[3]}, false);
    EXPECT_EQ(g_blocks, 2);
    EXPECT_EQ(log.Count("refused"), 1);
}

TEST_F(NetMembersTest, APackableBlockTravelsCompressedAndInflatesBack) {
    HostWithLocal();
    qvNetMember* peer = AddRemote(3);
    const std::vector<std::uint8_t> data(5000, 'z');
    ASSERT_EQ(qv_DataBlock_Send(peer, data.data(), static_cast<std::uint32_t>(data.size())), 0);
    std::vector<std::vector<std::uint8_t>> all;
    // Four rounds are enough for header, data and end; a round with nothing left to send adds no
    // messages.
    for (int round = 0; round < 4; ++round) {
        const auto got = AnswerAll(peer);
        all.insert(all.end(), got.begin(), got.end());
    }
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0][3], 1) << "compressed";
    qv_DataBlock_SetCallback(Collect);
    g_blocks = 0;
    std::uint16_t id = 7000;
    for (std::vector<std::uint8_t>& m : all) {
        const std::size_t size = m.size() - 2;
        m[size] = static_cast<std::uint8_t>(id), m[size + 1] = static_cast<std::uint8_t>(id >> 8);
        ++id;
        BundleBytes b;
        for (const std::uint8_t byte : m) b.U8(byte);
        From(peer, b.Done());
    }
    ASSERT_EQ(g_blocks, 1);
    EXPECT_EQ(g_block, data);
    // The count is the inflated size, not the number of bytes that travelled.
    EXPECT_EQ(g_checked, 5000u);
}

}  // namespace
}  // namespace qv_net_test
