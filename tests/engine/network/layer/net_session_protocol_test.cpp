// The host's answer to a join request and the joiner's reading of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/network/qv_SessionProtocol.h"

namespace {

// Covers joining a session from both ends, from the pure decision functions up to whole handshakes
// over the provider double. The joiner is driven by repeated calls to qv_NetNal_PollJoin: it sends
// a prejoin, waits for its delivery, sends the join and waits for the host's reply, with a
// countdown on both waits. The host answers join and session requests while receiving. Join state,
// guarantees and registered types live outside the fixtures, so the order of resetting, attaching
// and registering matters. The byte layouts of the player records are checked separately, without
// a session.
TEST(NetJoinDecision, TestsRunInOrderAndMembershipWinsOverAll) {
    struct Case {
        const char* what;
        qvJoinRequestFacts facts;
        std::uint8_t result;
    };
    // Default facts describe a request that is accepted, so a row names only what differs from
    // that.
    const auto with = [](auto change) {
        qvJoinRequestFacts f;
        change(f);
        return f;
    };
    // The rows from "other version" to "migrating" also fail a later test, which proves the order.
    // "full", for example, is not joinable either, yet must answer kQvJoinFull.
    const Case cases[] = {
        {"open session", {}, kQvJoinAccepted},
        {"other version", with([](auto& f) { f.versionMatches = false; f.machineSlot = false; }), kQvJoinWrongVersion},
        {"full", with([](auto& f) { f.machineSlot = false; f.joinable = false; }), kQvJoinFull},
        {"not joinable", with([](auto& f) { f.joinable = false; f.leaving = true; }), kQvJoinNotJoinable},
        {"leaving", with([](auto& f) { f.leaving = true; f.migrating = true; }), kQvJoinHostLeaving},
        {"migrating", with([](auto& f) { f.migrating = true; f.publicSlot = false; }), kQvJoinMigrating},
        {"no public slot", with([](auto& f) { f.publicSlot = false; }), kQvJoinNoPublicSlot},
        {"private slot wanted", with([](auto& f) { f.publicSlot = false; f.wantsPrivateSlot = true; }),
         kQvJoinAccepted},
        {"member of a full session", with([](auto& f) { f.alreadyMember = true; f.machineSlot = false; }),
         kQvJoinAlreadyMember},
        {"member, other version", with([](auto& f) { f.alreadyMember = true; f.versionMatches = false; }),
         kQvJoinAlreadyMember},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_SessionProtocol_JoinResult(c.facts), c.result) << c.what;
}

TEST(NetJoinDecision, JoinerAnswersByResult) {
    // Pairs of the result byte and the joiner's answer. A result of 0 is no success: it gives 193
    // just as 255 does, so a zeroed reply is not read as an acceptance.
    const int answers[][2] = {{32, 0},   {1, 197}, {2, 198}, {3, 199}, {4, 203}, {7, 204},
                              {8, 205}, {5, 193}, {6, 193}, {0, 193}, {255, 193}};
    for (const auto& a : answers)
        EXPECT_EQ(qv_SessionProtocol_JoinAnswer(static_cast<std::uint8_t>(a[0])), a[1]) << a[0];
}


// Neighbouring bytes differ, so a field that is shifted, swapped or written in the wrong byte
// order shows up in the comparisons.
qvNalPlayerRecord SampleRecord() {
    qvNalPlayerRecord r;
    r.flags = 0x21;
    std::strcpy(r.name, "Rust Bucket");
    for (int i = 0; i < 60; ++i) r.ownerDesc[i] = static_cast<std::uint8_t>(i + 1);
    r.id = 7;
    r.userByte1 = 0xA1;
    r.userValue1 = 0x0102030405060708ull;
    r.userValue2 = 0x1112131415161718ull;
    r.cookie = 0xC0DEF00D;
    for (int i = 0; i < 16; ++i) r.userData[i] = static_cast<std::uint8_t>(0xF0 + i);
    r.userByte2 = 0xB2;
    return r;
}

TEST(NetPlayerMessages, CreateAndRequestRoundTripAtTheirOffsets) {
    const qvNalPlayerRecord in = SampleRecord();
    // The filler makes bytes the writer skips visible: a gap left alone would read 0xEE instead of
    // 0.
    std::vector<std::uint8_t> create(kQvNalCreatePlayerBytes, 0xEE);
    qv_NetNal_WriteCreatePlayer(create.data(), in);
    // The fields are packed without regard to alignment: the name takes 128 bytes from 5, so
    // ownerDesc starts at 133, and its 60 bytes put the id at 193. Numbers are stored low byte
    // first, so the cookie 0xC0DEF00D has 0x0D at 216 and 0xC0 at 219.
    EXPECT_EQ(create[4], 0x21);
    EXPECT_EQ(std::memcmp(&create[5], "Rust Bucket", 12), 0);
    EXPECT_EQ(create[133], 1);
    EXPECT_EQ(create[193], 7);
    EXPECT_EQ(create[200], 0x08);
    EXPECT_EQ(create[216], 0x0D);
    EXPECT_EQ(create[219], 0xC0);
    EXPECT_EQ(create[236], 0xB2);
    EXPECT_EQ(create[195], 0);  // gaps are zeroed

    std::vector<std::uint8_t> request(kQvNalRequestPlayerBytes, 0xEE);
    qv_NetNal_WriteRequestPlayer(request.data(), in);
    // The request orders the same fields differently: the user values come first and the name
    // starts at 26. Reader and writer of one message must change together, and not by copying
    // offsets from the other.
    EXPECT_EQ(request[8], 0x08);
    EXPECT_EQ(request[24], 0xA1);
    EXPECT_EQ(request[25], 0x21);
    EXPECT_EQ(request[26], 'R');
    EXPECT_EQ(request[156], 0x0D);
    EXPECT_EQ(request[176], 0xB2);

    qvNalPlayerRecord fromCreate, fromRequest;
    // Passing the minimum length shows that every field compared below lies within it, although
    // the buffers are longer.
    ASSERT_TRUE(qv_NetNal_ReadCreatePlayer(create.data(), kQvNalCreatePlayerMinBytes, fromCreate));
    ASSERT_TRUE(qv_NetNal_ReadRequestPlayer(request.data(), kQvNalRequestPlayerMinBytes, fromRequest));
    for (const qvNalPlayerRecord* out : {&fromCreate, &fromRequest}) {
        EXPECT_STREQ(out->name, "Rust Bucket");
        EXPECT_EQ(out->flags, 0x21);
        EXPECT_EQ(out->userValue1, in.userValue1);
        EXPECT_EQ(out->userValue2, in.userValue2);
        EXPECT_EQ(out->userByte1, in.userByte1);
        EXPECT_EQ(out->userByte2, in.userByte2);
        EXPECT_EQ(out->cookie, in.cookie);
        EXPECT_EQ(std::memcmp(out->userData, in.userData, 16), 0);
    }
    EXPECT_EQ(fromCreate.id, 7);
    EXPECT_EQ(std::memcmp(fromCreate.ownerDesc, in.ownerDesc, 60), 0);
}

TEST(NetPlayerMessages, ShortMessagesAreRefusedAndNamesTerminated) {
    std::vector<std::uint8_t> create(kQvNalCreatePlayerBytes, 'x');
    std::vector<std::uint8_t> request(kQvNalRequestPlayerBytes, 'x');
    qvNalPlayerRecord r = SampleRecord();
    // One byte below the minimum is refused before anything is written to the record, so the
    // caller keeps its old values.
    EXPECT_FALSE(qv_NetNal_ReadCreatePlayer(create.data(), kQvNalCreatePlayerMinBytes - 1, r));
    EXPECT_FALSE(qv_NetNal_ReadRequestPlayer(request.data(), kQvNalRequestPlayerMinBytes - 1, r));
    EXPECT_STREQ(r.name, "Rust Bucket");  // untouched
    // Every byte is 'x', so the name arrives without a terminator. The reader keeps 127 characters
    // and ends the 128-byte field itself.
    ASSERT_TRUE(qv_NetNal_ReadCreatePlayer(create.data(), kQvNalCreatePlayerBytes, r));
    EXPECT_EQ(std::string(r.name), std::string(127, 'x'));
    ASSERT_TRUE(qv_NetNal_ReadRequestPlayer(request.data(), kQvNalRequestPlayerBytes, r));
    EXPECT_EQ(std::string(r.name), std::string(127, 'x'));
}

}  // namespace

#include "net_layer_fixture.h"

namespace qv_net_test {
namespace {

TEST_F(NetLayerTest, ProtocolTypesRegisterOnceInTheirOrder) {
    ASSERT_EQ(qv_NetNal_RegisterMessages(), 0);
    const int count = qv_NetMessage_GetTypeCount();
    ASSERT_EQ(qv_NetNal_RegisterMessages(), 0);
    EXPECT_EQ(qv_NetMessage_GetTypeCount(), count);
    // Positions 0 to 20 map to consecutive type numbers that start wherever the registry stood at
    // registration. Code must go through qv_NetNal_TypeNumber rather than assume a number;
    // position 21 is past the end and gives -1.
    const int first = qv_NetNal_TypeNumber(0);
    EXPECT_EQ(first, Number("qvNmNalJoin"));
    EXPECT_EQ(qv_NetNal_TypeNumber(20), first + 20);
    EXPECT_EQ(qv_NetNal_TypeNumber(20), Number("PD_Message"));
    EXPECT_EQ(qv_NetNal_TypeNumber(kQvNalArbitration), Number("PDNalXLiveArbitration"));
    EXPECT_EQ(qv_NetNal_TypeNumber(21), -1);
    const qvNetMessageTypeDesc* prejoin = qv_NetMessage_GetTypeByNumber(Number("qvNmNalPrejoin"));
    ASSERT_NE(prejoin, nullptr);
    EXPECT_EQ(prejoin->flags, 0x41);
    EXPECT_EQ(prejoin->size, 6);
}

TEST_F(NetLayerTest, AHeartbeatReplyIsEchoedWithOurAddress) {
    HostWithLocal();
    ASSERT_EQ(qv_NetNal_RegisterMessages(), 0);
    const int reply = qv_NetNal_TypeNumber(kQvNalHeartbeatReply);
    const int response = qv_NetNal_TypeNumber(kQvNalHeartbeatResponse);
    const qvNetAddress stranger = Peer(9);
    // The message is exactly 8 bytes: type word, size, a zero byte and the value 0x12345678 sent
    // as its low half and then its high half.
    ProviderDouble::incoming.push_back(
        {stranger, BundleBytes().U16(static_cast<std::uint32_t>(reply)).U8(8).U8(0).U16(0x5678).U16(0x1234).Done()});
    qv_DataDist_Receive();
    qv_DataDist_Flush(kQvNetFlushEverything);
    ASSERT_FALSE(ProviderDouble::sent.empty());
    const auto& [to, bytes] = ProviderDouble::sent.back();
    EXPECT_TRUE(qv_NetAddress_Equal(to, stranger));
    // The value returns unchanged in bytes 4 to 7, low byte first, and this machine's address
    // fills the remaining 8 of the 16 bytes.
    const std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(response), static_cast<std::uint8_t>(response >> 8),
                                                16, 0, 0x78, 0x56, 0x34, 0x12, 0, 127, 0, 0, 2,
                                                0x88, 0x13, 0};
    // A datagram starts with a 12-byte header, so the first message begins at byte 12. Bytes after
    // the message are allowed and not compared.
    ASSERT_GE(bytes.size(), 12 + expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.begin() + 12 + static_cast<long>(expected.size())),
              expected);

    ProviderDouble::sent.clear();
    // Size 7 matches the bytes really sent, but leaves just three of the four bytes of the value.
    ProviderDouble::incoming.push_back({stranger, BundleBytes().U16(static_cast<std::uint32_t>(reply)).U8(7).Fill(4).Done()});
    qv_DataDist_Receive();
    qv_DataDist_Flush(kQvNetFlushEverything);
    EXPECT_TRUE(ProviderDouble::sent.empty());  // too short to carry the value
}

}  // namespace
}  // namespace qv_net_test

#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkSession.h"

namespace qv_net_test {
namespace {

// The joiner's side, with the test playing the host: Deliver acknowledges a guaranteed message and
// Reply sends the answer to the join. Incoming messages only record what happened; the next
// PollJoin acts on it, and 133 means that the join is still under way.
class NetJoinTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        qv_Guarantee_Reset();
        // State left by an earlier test would make the first poll continue an old handshake
        // instead of sending a prejoin.
        qv_NetNal_ResetJoin();
        Attach();
        ASSERT_EQ(qv_NetNal_RegisterMessages(), 0);
        target.address = host;
        target.joinIntoPrivateSlot = 1;
    }
    void TearDown() override {
        qv_NetNal_ResetJoin();
        qv_Guarantee_Clear();
        NetLayerTest::TearDown();
    }
    using Sent = SentMessage;
    std::vector<Sent> Take() { return TakeMessages(); }
    // The result points into the list passed in, so a caller that goes on using it must keep that
    // list in a variable. A temporary will do only for a null check within the same expression.
    const Sent* Find(const std::vector<Sent>& sent, int position) {
        for (const Sent& s : sent)
            if (s.type == qv_NetNal_TypeNumber(position)) return &s;
        return nullptr;
    }
    void Deliver(const Sent& s) {
        // Type 8 is "qvNmDdGuaranteereply", a fixed type, so its header has no size byte and the
        // guaranteed message's id follows the type word directly.
        ProviderDouble::incoming.push_back({host, BundleBytes().U16(8).U16(static_cast<std::uint32_t>(s.id)).Done()});
        qv_DataDist_Receive();
    }
    // The result is byte 4 and the member id byte 6; four 32-bit session values start at byte 8,
    // value i being 0x1100 + i. The length must be at least 25, or the count of filler bytes would
    // wrap round to a huge number.
    void Reply(std::uint8_t result, int length = kQvJoinReplyBytes) {
        BundleBytes b;
        b.U16(static_cast<std::uint32_t>(qv_NetNal_TypeNumber(1))).U8(static_cast<std::uint32_t>(length)).U8(0).U8(result).U8(0).U8(9).U8(0);
        for (int i = 0; i < 4; ++i) b.U16(0x1100u + static_cast<unsigned>(i)).U16(0);
        b.U8(0).Fill(static_cast<std::size_t>(length - 25), 0);
        ProviderDouble::incoming.push_back({host, b.Done()});
        qv_DataDist_Receive();
    }
    // Up to the point where the join is sent and its reply awaited.
    void UpToTheJoin() {
        ASSERT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 133);
        const std::vector<Sent> first = Take();
        const Sent* prejoin = Find(first, 10);
        ASSERT_NE(prejoin, nullptr);
        EXPECT_GE(prejoin->id, 0) << "the prejoin is guaranteed";
        EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 133) << "nothing delivered yet";
        // The join is held back until the prejoin is known to have arrived. Without this
        // acknowledgement further polls would keep answering 133 and no join would go out.
        Deliver(*prejoin);
        ASSERT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 133);
        const std::vector<Sent> second = Take();
        const Sent* join = Find(second, 0);
        ASSERT_NE(join, nullptr);
        ASSERT_EQ(join->bytes.size(), 8u);
        EXPECT_EQ(join->bytes[3], 1);
        // The version passed to the poll starts at byte 4, low byte first: 0xABCD is sent as 0xCD,
        // 0xAB.
        EXPECT_EQ(join->bytes[4], 0xCD);
        EXPECT_EQ(join->bytes[5], 0xAB);
    }
    const qvNetAddress host = Peer(3);
    QV::NetworkSessionDesc target;
};

TEST_F(NetJoinTest, AnAcceptedJoinAsksForMemberInfoAndKeepsTheSessionValues) {
    UpToTheJoin();
    Reply(32);
    // The poll that reports success also writes the host's four values into the caller's target,
    // so the target must still exist then.
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 0);
    EXPECT_EQ(target.opaque[0], 0x1100u);
    EXPECT_EQ(target.opaque[3], 0x1103u);
    EXPECT_NE(Find(Take(), 11), nullptr);
}

TEST_F(NetJoinTest, AClearedJoinStateStartsAFreshHandshake) {
    UpToTheJoin();
    // State 3 is the wait for the host's reply, 2 the wait for the prejoin's delivery, and 0 means
    // that no join is under way.
    EXPECT_EQ(qv_NetSession_GetJoinState(), 3);
    qv_NetSession_ClearJoinState();
    EXPECT_EQ(qv_NetSession_GetJoinState(), 0);
    // The old join's reply no longer ends anything: the next poll sends a new prejoin.
    Reply(32);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 133);
    EXPECT_EQ(qv_NetSession_GetJoinState(), 2);
    EXPECT_NE(Find(Take(), 10), nullptr);
}

TEST_F(NetJoinTest, RefusalsMapToTheirAnswers) {
    const int cases[][2] = {{1, 197}, {2, 198}, {3, 199}, {4, 203}, {7, 204}, {8, 205}, {5, 193}};
    for (const auto& c : cases) {
        // A refusal ends the handshake, so every round starts again from the prejoin.
        qv_NetNal_ResetJoin();
        UpToTheJoin();
        Reply(static_cast<std::uint8_t>(c[0]));
        EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), c[1]) << c[0];
    }
}

TEST_F(NetJoinTest, RepliesOfAnotherLengthAreIgnoredUntilTheCountdownEnds) {
    UpToTheJoin();
    // Both replies say "accepted" but are one byte shorter and one byte longer than the 28
    // expected. They neither end the join nor restart the countdown.
    Reply(32, 27);
    Reply(32, 29);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 133);
    // The default wait for the reply is 10000 ms and ends on reaching it: 9999 ms is still
    // pending, one more gives 136.
    HandClock::Advance(9999);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 133);
    HandClock::Advance(1);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD), 136);
}

// A transport's own waits: each countdown lasts as long as it says and answers its own time-out.
TEST_F(NetJoinTest, TheWaitsGivenSetTheCountdownsAndTheirAnswers) {
    // The two times belong to the prejoin and the join, followed by their time-out answers in the
    // same order: 25000 ms gives 136 and 30000 ms gives 193.
    const qvNetJoinWaits waits{25000, 30000, 136, 193};
    ASSERT_EQ(qv_NetNal_PollJoin(&target, 1, waits), 133);
    HandClock::Advance(24999);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 1, waits), 133);
    HandClock::Advance(1);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 1, waits), 136) << "no answer to the first message";

    // The first half ended in a time-out, so the second wait needs a new handshake that gets past
    // the prejoin.
    qv_NetNal_ResetJoin();
    ASSERT_EQ(qv_NetNal_PollJoin(&target, 0xABCD, waits), 133);
    const std::vector<Sent> first = Take();
    const Sent* prejoin = Find(first, 10);
    ASSERT_NE(prejoin, nullptr);
    Deliver(*prejoin);
    ASSERT_EQ(qv_NetNal_PollJoin(&target, 0xABCD, waits), 133);
    const std::vector<Sent> second = Take();
    ASSERT_NE(Find(second, 0), nullptr) << "the join went out";
    HandClock::Advance(29999);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD, waits), 133);
    HandClock::Advance(1);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 0xABCD, waits), 193) << "no answer to the join";
}

TEST_F(NetJoinTest, AnUnansweredPrejoinEndsAfterFiveSeconds) {
    // Without a target the answer is 136 at once, the same as for a time-out, and no handshake is
    // left behind: the next poll starts one normally.
    EXPECT_EQ(qv_NetNal_PollJoin(nullptr, 0), 136);
    ASSERT_EQ(qv_NetNal_PollJoin(&target, 1), 133);
    HandClock::Advance(4999);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 1), 133);
    HandClock::Advance(1);
    EXPECT_EQ(qv_NetNal_PollJoin(&target, 1), 136);
}

}  // namespace
}  // namespace qv_net_test

namespace qv_net_test {
namespace {

// The host's side, built on the joiner's fixture for its helpers and registered types. This
// machine takes id 0 and one of the three member places, which leaves ids 1 and 2 for joiners.
class NetHostJoinTest : public NetJoinTest {
protected:
    void SetUp() override {
        NetJoinTest::SetUp();
        qv_NetNal_SetDataVersion(77);
        QV::NetworkSessionDesc d;
        d.SetName("host");
        d.maxMembers = 3;
        d.maxPlayers = 4;
        d.currentMaxPlayers = 4;
        d.opaque[1] = 0xBEEF;
        ASSERT_EQ(qv_DataDist_Host(&d), 0);
        qvNetMemberDesc self;
        self.reported = Peer(2);
        qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0, nullptr);
        // Whatever the setup sent is dropped, so that the tests see replies to their own requests.
        ProviderDouble::sent.clear();
    }
    // The result and member id of the reply to a join request from n.
    std::pair<int, int> Ask(int n, std::uint32_t version = 77, int length = 8) {
        // The length must be at least 8, as the filler is length - 8. The version is sent as two
        // halves, low half first.
        ProviderDouble::incoming.push_back(
            {Peer(n), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetNal_TypeNumber(0))).U8(static_cast<std::uint32_t>(length))
                          .U8(0).U16(version).U16(version >> 16).Fill(static_cast<std::size_t>(length - 8), 0).Done()});
        qv_DataDist_Receive();
        for (const Sent& s : Take())
            if (s.type == qv_NetNal_TypeNumber(1) && s.bytes.size() == 28) return {s.bytes[4], s.bytes[6]};
        // No byte can be -1, so this pair cannot be mistaken for a real result or id.
        return {-1, -1};
    }
};

TEST_F(NetHostJoinTest, TheHostAdmitsWithTheLowestFreeIdAndRefusesByItsTests) {
    EXPECT_EQ(Ask(5, 78).first, kQvJoinWrongVersion);
    EXPECT_EQ(Ask(5, 77, 9).first, -1) << "a request of another size is ignored";
    EXPECT_EQ(Ask(5), std::make_pair(32, 1));
    // Accepting the request has already made the sender a member, with no further message from it;
    // that is why asking again answers kQvJoinAlreadyMember.
    const qvNetAddress joiner = Peer(5);
    EXPECT_NE(qv_DataDist_FindMemberByAddress(&joiner), nullptr);
    EXPECT_EQ(Ask(5).first, kQvJoinAlreadyMember);
    EXPECT_EQ(Ask(6), std::make_pair(32, 2));
    EXPECT_EQ(Ask(7).first, kQvJoinFull) << "three members of three";
    EXPECT_EQ(Ask(6).first, kQvJoinAlreadyMember) << "a member is told so even when the session is full";

    qv_Net_SetOption(21, 0);
    // Removing a member first frees a place. With three members the test for a full session would
    // answer before the one for joinable, and the option's effect would not show.
    const qvNetAddress leaving = Peer(6);
    ASSERT_EQ(qv_DataDist_RemoveMember(&leaving, true), 0);
    EXPECT_EQ(Ask(8).first, kQvJoinNotJoinable);
}

TEST_F(NetHostJoinTest, AcceptedRepliesCarryTheSessionValues) {
    ProviderDouble::incoming.push_back(
        {Peer(5), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetNal_TypeNumber(0))).U8(8).U8(0).U16(77).U16(0).Done()});
    qv_DataDist_Receive();
    const std::vector<Sent> sent = Take();
    const Sent* reply = Find(sent, 1);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(reply->bytes.size(), 28u);
    EXPECT_GE(reply->id, 0) << "the reply is guaranteed";
    // The session values start at byte 8 with four bytes each, so opaque[1] is at 12 and 0xBEEF
    // begins with its low byte 0xEF.
    EXPECT_EQ(reply->bytes[12], 0xEF);
    EXPECT_EQ(reply->bytes[13], 0xBE);
}

}  // namespace
}  // namespace qv_net_test

namespace qv_net_test {
namespace {

TEST_F(NetHostJoinTest, ASessionRequestIsAnsweredWithTheSessionInfoUnlessItIsTooLong) {
    const auto request = [] {
        ProviderDouble::incoming.push_back(
            {Peer(9), BundleBytes().U16(static_cast<std::uint32_t>(qv_NetNal_TypeNumber(3))).U8(4).U8(0).Done()});
        qv_DataDist_Receive();
    };
    request();
    const std::vector<Sent> sent = Take();
    const Sent* info = Find(sent, 4);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->id, -1) << "not guaranteed";
    const std::string text = qv_SessionInfo_Build(*qv_DataDist_GetSession(), 0);
    // The parts are the 4-byte header, the text, its terminator and one byte for the count of zero
    // properties.
    ASSERT_EQ(info->bytes.size(), 4 + text.size() + 1 + 1) << "an empty property block is its count";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->bytes.data()) + 4), text);

    // The session's properties follow the text's terminator.
    CZorvProperty laps;
    laps.setS32(3);
    qv_DataDist_GetSession()->SetProperty("laps", laps, false);
    request();
    const std::vector<Sent> withBlock = Take();
    // The earlier pointer refers to the first list, so it is set anew from the list that holds the
    // second answer.
    info = Find(withBlock, 4);
    ASSERT_NE(info, nullptr);
    // The length is given explicitly because the body contains a zero byte after the text;
    // building the string from the pointer alone would cut off the property block.
    const std::string body(reinterpret_cast<const char*>(info->bytes.data()) + 4, info->bytes.size() - 4);
    EXPECT_EQ(body.substr(text.size() + 1), qv_DataDist_GetSession()->BuildPropertyBlock());
    QV::CreateSessionManager();
    QV::NetworkSession* entry = qv_SessionInfo_MakeEntry(Peer(1), body, 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->FindProperty("laps"), nullptr);
    EXPECT_EQ(entry->FindProperty("laps")->getS32(), 3);
    // The entry is counted by reference and this test holds one, so it is released after its last
    // use.
    entry->Release();

    // Under the text's own limit but more than one message carries.
    QV::NetworkSession* session = qv_DataDist_GetSession();
    session->gameType = std::u16string(500, u't');
    session->gameVariant = std::u16string(500, u'v');
    session->gameState = std::u16string(150, u's');
    // The 5 stands for the header and the terminator. The property block is not counted, so the
    // real message would be longer still. The host then sends no session info at all rather than a
    // shortened one.
    ASSERT_GT(qv_SessionInfo_Build(*session, 0).size() + 5, 1252u);
    request();
    EXPECT_EQ(Find(Take(), 4), nullptr);
}

}  // namespace
}  // namespace qv_net_test
