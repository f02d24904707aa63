// The session protocol after the handshake, against scripted peers: members learning about each other
// and leaving, players created, refused and destroyed, session lost, game periods, and the checks of who
// may send what.
#include "net_layer_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionLeave.h"
#include "engine/network/qv_SessionProtocol.h"

namespace qv_net_test {
namespace {

// Positions of the protocol's types.
enum : int {
    // These are positions, not the numbers on the wire; qv_NetNal_TypeNumber turns one into the
    // other. Position 4, the answer to a session request, has no name here and appears as a bare 4
    // in the last test.
    kJoin = 0, kJoinReply = 1, kLeave = 2, kCreate = 5, kDestroy = 6, kRequest = 7, kRequestDestroy = 8,
    kSessionLost = 9, kPrejoin = 10, kMemberInfo = 11, kMemberJoined = 12, kMemberLeft = 13,
    kSessionRequest = 3, kHeartbeatRequest = 14, kHeartbeatReply = 15, kHeartbeatResponse = 16,
    kStartPeriod = 17, kEndPeriod = 18,
};

// Stands in for the game's player class. The layer makes the objects itself through the class
// factory, so the log and the last context are static: a test has no instance at hand when the
// calls come in.
class TracePlayer : public QV::NetworkPlayer {
public:
    static inline std::vector<std::string> calls;
    static inline void* lastContext = nullptr;
    // Keeps the pointer the layer passes, so that a test can compare it with the one it set.
    int Initialise(void* context) override {
        lastContext = context;
        return 0;
    }
    // Creation is logged by name and the other events by id, so expected lines read like "created
    // ace" but "leaving 0".
    void OnCreated() override { calls.push_back("created " + std::string(name)); }
    void OnDestroying() override { calls.push_back("destroying " + std::to_string(id)); }
    void OnLeaving(std::uint32_t) override { calls.push_back("leaving " + std::to_string(id)); }
    void OnDropped(std::uint32_t) override { calls.push_back("dropped " + std::to_string(id)); }
};

class NetTrafficTestBase : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        qv_Guarantee_Reset();
        // Cleared at the start rather than at the end, so lines logged while the previous test's
        // players were cleared away are dropped as well.
        TracePlayer::calls.clear();
        QV::ClassFactory::Register<TracePlayer>("NetworkPlayer");
        QV::CreateSessionManager();
    }
    void TearDown() override {
        // The players go first, while the base fixture is still set up. The registration and the
        // pending guaranteed messages are dropped too, since they would otherwise carry over into
        // the next test.
        qv_DataDist_ClearPlayers();
        QV::ClassFactory::Unregister("NetworkPlayer");
        qv_Guarantee_Clear();
        NetLayerTest::TearDown();
    }
    void AttachAndRegister(qvSessionProvider provider = ProviderDouble::Record()) {
        // A failed ASSERT in here ends only this helper; the calling set-up goes on to its next
        // line.
        ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
        ASSERT_EQ(qv_NetNal_RegisterMessages(), 0);
    }
    // A message of the protocol type at position from peer n: its bytes from offset 3 (offset 2 for a
    // fixed-size type) are body, the rest zero, sized as given.
    static void From(int n, int position, std::vector<std::uint8_t> body, int size, bool fixed = false) {
        BundleBytes b;
        // The type takes two bytes. A variable-size type adds a third byte with the length of the
        // whole message, header included; a fixed-size type has none.
        b.U16(static_cast<std::uint32_t>(qv_NetNal_TypeNumber(position)));
        if (!fixed) b.U8(static_cast<std::uint32_t>(size));
        const std::size_t header = fixed ? 2 : 3;
        // This pads a short body with zeros and also cuts a long one, which is how tests make
        // messages one byte too short. The size must be at least the header's, or the unsigned
        // subtraction wraps round.
        body.resize(static_cast<std::size_t>(size) - header, 0);
        b.bytes.insert(b.bytes.end(), body.begin(), body.end());
        ProviderDouble::incoming.push_back({Peer(n), b.Done()});
        // The message is handled before the helper returns. What the handler only posts, such as
        // the calls to the player objects, waits for another receive.
        qv_DataDist_Receive();
    }
    // The body of a message whose first field sits at offset 4 (offset 3 is zero).
    static std::vector<std::uint8_t> At4(std::vector<std::uint8_t> fields) {
        // For example {5, 0x04} becomes {0, 5, 0x04}: after the three header bytes the 5 lands at
        // offset 4 and the 0x04 at offset 5.
        fields.insert(fields.begin(), 0);
        return fields;
    }
    // Kind, length and the whole data array, used or not, so each address takes the same room. The
    // message sizes in the tests count 30 bytes for one: a member's report is 3 + 1 + 30 = 34.
    static std::vector<std::uint8_t> Address(const qvNetAddress& a) {
        std::vector<std::uint8_t> out{a.kind, a.length};
        out.insert(out.end(), a.data, a.data + sizeof a.data);
        return out;
    }
    // Two addresses in a row, first the one a machine reports for itself, then the one it was seen
    // under. That makes 60 bytes, as in 3 + 5 + 60 = 68 for a joined announcement and 3 + 1 + 60 =
    // 64 for a departure.
    static std::vector<std::uint8_t> Desc(const qvNetAddress& reported, const qvNetAddress& seen) {
        std::vector<std::uint8_t> out = Address(reported);
        const std::vector<std::uint8_t> second = Address(seen);
        out.insert(out.end(), second.begin(), second.end());
        return out;
    }
    static std::vector<SentMessage> OfType(const std::vector<SentMessage>& sent, int position) {
        std::vector<SentMessage> out;
        for (const SentMessage& s : sent)
            if (s.type == qv_NetNal_TypeNumber(position)) out.push_back(s);
        return out;
    }
    // Confirms a guaranteed message as its receiver would.
    static void Confirm(const SentMessage& s) {
        // The receiver of the original message becomes the sender here, because the host credits a
        // confirmation to the member it comes from. The id says which message is meant.
        ProviderDouble::incoming.push_back({s.to, BundleBytes().U16(8).U16(static_cast<std::uint32_t>(s.id)).Done()});
        qv_DataDist_Receive();
    }
    static bool Traced(const std::string& line) {
        for (const std::string& t : traces)
            if (t == line) return true;
        return false;
    }
    static int TracedStarting(const std::string& start) {
        int n = 0;
        // Searching backwards from position 0 can match only at the start, so this counts lines
        // with the given beginning, whereas Traced wants the whole line.
        for (const std::string& t : traces) n += t.rfind(start, 0) == 0 ? 1 : 0;
        return n;
    }
    static void NextReceive() {
        // Sends what is queued and then runs one more receive, in which notices posted by earlier
        // messages are taken in. Tests call this before they look at player calls or at removed
        // players and members.
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
    }
    static std::vector<std::uint8_t> Request(const char* name, std::uint8_t flags, std::uint32_t cookie) {
        // Filled by the protocol's own writer at full size; the first three bytes are then dropped
        // because From writes the header itself.
        std::vector<std::uint8_t> m(kQvNalRequestPlayerBytes, 0);
        qvNalPlayerRecord r;
        std::strcpy(r.name, name);
        r.flags = flags;
        r.cookie = cookie;
        // A marker the host has to pass on unchanged in the creation it sends out.
        r.userData[0] = 0x5A;
        qv_NetNal_WriteRequestPlayer(m.data(), r);
        return std::vector<std::uint8_t>(m.begin() + 3, m.end());
    }
};

// This machine hosts a session of at most 3 members and 4 players, as member 0 at 127.0.0.2.
class NetHostTrafficTest : public NetTrafficTestBase {
protected:
    void SetUp() override {
        NetTrafficTestBase::SetUp();
        AttachAndRegister();
        // Joiners must bring this data version: Join sends 77 and is accepted, while the tests
        // that send 78 are refused.
        qv_NetNal_SetDataVersion(77);
        QV::NetworkSessionDesc d;
        d.SetName("host");
        d.maxMembers = 3;
        d.maxPlayers = 4;
        d.currentMaxPlayers = 4;
        ASSERT_EQ(qv_DataDist_Host(&d), 0);
        qvNetMemberDesc self;
        self.reported = Peer(2);
        // The machine adds itself as member 0, so the first peer to join gets id 1 and the next
        // one 2.
        qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0, &local);
        // Drops what hosting sent, so that a test counts only the traffic it causes.
        ProviderDouble::sent.clear();
    }
    // Peer n joins and reports itself; answers its member id.
    int Join(int n) {
        From(n, kJoin, {0, 77, 0, 0, 0}, 8);
        // Takes the messages out, reply included. What the report below sets off stays queued for
        // the test to examine.
        const std::vector<SentMessage> replies = OfType(TakeMessages(), kJoinReply);
        EXPECT_EQ(replies.size(), 1u);
        // Byte 4 of the reply is the verdict and byte 6 the new member's id. A refusal gives -1,
        // and no report is sent.
        if (replies.empty() || replies[0].bytes[4] != kQvJoinAccepted) return -1;
        // Acceptance alone announces nobody; it is this report that makes the host tell the
        // members about each other.
        From(n, kMemberInfo, At4(Address(Peer(n))), 34);
        return replies[0].bytes[6];
    }
    qvNetMember* local = nullptr;
};

TEST_F(NetHostTrafficTest, MembersAreToldAboutEachOtherAsTheyReportThemselves) {
    ASSERT_EQ(Join(5), 1);
    std::vector<SentMessage> sent = TakeMessages();
    std::vector<SentMessage> joined = OfType(sent, kMemberJoined);
    ASSERT_EQ(joined.size(), 1u) << "the first joiner hears of the host only";
    EXPECT_TRUE(qv_NetAddress_Equal(joined[0].to, Peer(5)));
    // Byte 3 of the announcement is the id of the member it is about, here the host's 0.
    EXPECT_EQ(joined[0].bytes[3], 0);
    EXPECT_EQ(joined[0].bytes[6], kQvNetMemberHost) << "described as the session host";

    ASSERT_EQ(Join(6), 2);
    sent = TakeMessages();
    joined = OfType(sent, kMemberJoined);
    // Two go to the newcomer, about the host and about member 1, and one goes to member 1 about
    // the newcomer.
    ASSERT_EQ(joined.size(), 3u);
    int toNew = 0, toOld = 0;
    for (const SentMessage& m : joined) {
        if (qv_NetAddress_Equal(m.to, Peer(6))) ++toNew;
        if (qv_NetAddress_Equal(m.to, Peer(5))) {
            ++toOld;
            EXPECT_EQ(m.bytes[3], 2) << "the earlier member hears of the new one";
        }
    }
    EXPECT_EQ(toNew, 2) << "the new member hears of the host and of member 1";
    EXPECT_EQ(toOld, 1);

    // A player of member 2 exists by the time member 1 confirms hearing of member 2: it is sent along.
    From(6, kRequest, Request("late", 0, 9), kQvNalRequestPlayerBytes);
    // Clears away the creation sent to the requester. Member 1 gets none yet: it has not confirmed
    // hearing of member 2, the player's owner.
    TakeMessages();
    for (const SentMessage& m : joined)
        if (qv_NetAddress_Equal(m.to, Peer(5))) Confirm(m);
    const std::vector<SentMessage> creations = OfType(TakeMessages(), kCreate);
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(creations[0].to, Peer(5)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(creations[0].bytes.data()) + 5), "late");
    EXPECT_TRUE(Traced("Sending player late for member 2 to member 1"));
    // Bit n of the mask stands for member id n, so 1u << 2 says that member 1 knows member 2.
    EXPECT_NE(qv_DataDist_FindMemberById(1)->knownMask & (1u << 2), 0u);

    // A report from a machine that never joined tells nobody anything.
    From(9, kMemberInfo, At4(Address(Peer(9))), 34);
    EXPECT_TRUE(OfType(TakeMessages(), kMemberJoined).empty());
}

TEST_F(NetHostTrafficTest, SequencedMessagesWaitUntilTheMemberKnowsTheHost) {
    // A made-up type that is both guaranteed and sequenced, the kind that is held back until its
    // receiver knows this machine.
    const int sequenced = TestType("Sequenced for one member", kQvNetTypeGuaranteed | kQvNetTypeSequenced, 8);
    ASSERT_EQ(Join(5), 1);
    // The announcement is kept, not confirmed, so the test decides when member 1 learns of the
    // host.
    const std::vector<SentMessage> aboutHost = OfType(TakeMessages(), kMemberJoined);
    ASSERT_EQ(aboutHost.size(), 1u);
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(sequenced);
    request.mode = kQvNetModeMember;
    request.target = qv_DataDist_FindMemberById(1);
    ASSERT_EQ(qv_NetMessage_Reserve(&request), 0);
    const auto count = [&](const std::vector<SentMessage>& sent) {
        int n = 0;
        for (const SentMessage& m : sent) n += m.type == sequenced ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count(TakeMessages()), 0) << "held while member 1 has not confirmed hearing of the host";
    // Confirming sets bit 0, the host's, in member 1's mask, and the message held so far goes out
    // with the next flush.
    Confirm(aboutHost[0]);
    EXPECT_NE(qv_DataDist_FindMemberById(1)->knownMask & 1u, 0u) << "it has heard of the host";
    EXPECT_EQ(count(TakeMessages()), 1);
}

TEST_F(NetHostTrafficTest, PlayerRequestsAreAdmittedOrRefusedWithIdTwoFiftyFive) {
    ASSERT_EQ(Join(5), 1);
    ASSERT_EQ(Join(6), 2);
    // Without these confirmations the creation for the other member would be held back, and one
    // would go out instead of the two expected below.
    for (const SentMessage& m : OfType(TakeMessages(), kMemberJoined)) Confirm(m);  // both know each other now
    TakeMessages();
    From(5, kRequest, Request("ace", 0, 0xC0FFEE), kQvNalRequestPlayerBytes);
    std::vector<SentMessage> creations = OfType(TakeMessages(), kCreate);
    ASSERT_EQ(creations.size(), 2u);
    for (const SentMessage& m : creations) {
        const bool requester = qv_NetAddress_Equal(m.to, Peer(5));
        qvNalPlayerRecord r;
        ASSERT_TRUE(qv_NetNal_ReadCreatePlayer(m.bytes.data(), static_cast<int>(m.bytes.size()), r));
        EXPECT_EQ(r.id, 0);
        // The same player is described differently to each receiver: the local flag tells the
        // requester that the player is its own.
        EXPECT_EQ(r.flags, requester ? kQvPlayerLocal : 0) << "only the requester owns it";
        EXPECT_EQ(r.cookie, requester ? 0xC0FFEEu : 0u) << "the cookie goes to the requester only";
        EXPECT_EQ(r.userData[0], 0x5A);
    }
    QV::NetworkPlayer* made = qv_DataDist_FindPlayer(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->owner, qv_DataDist_FindMemberById(1));
    // The record exists as soon as the request is handled, but the game's object is told of it in
    // the following receive.
    NextReceive();
    EXPECT_EQ(TracePlayer::calls, std::vector<std::string>{"created ace"});

    // Players fill the current maximum: the next request is refused, once, to the requester only.
    for (int i = 0; i < 3; ++i) From(6, kRequest, Request("filler", 0x20, 1), kQvNalRequestPlayerBytes);
    TakeMessages();
    // Ace and the three fillers make four, which equals the session's current maximum, so there is
    // no room for this one.
    From(6, kRequest, Request("one too many", 0x20, 0xBAD), kQvNalRequestPlayerBytes);
    creations = OfType(TakeMessages(), kCreate);
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(creations[0].to, Peer(6)));
    qvNalPlayerRecord refusal;
    ASSERT_TRUE(qv_NetNal_ReadCreatePlayer(creations[0].bytes.data(), static_cast<int>(creations[0].bytes.size()), refusal));
    // A refusal is an ordinary creation message with the id 255. It returns the cookie and the
    // name, so the requester can tell which of its requests failed.
    EXPECT_EQ(refusal.id, kQvNetNoPlayer);
    EXPECT_EQ(refusal.cookie, 0xBADu);
    EXPECT_STREQ(refusal.name, "one too many");
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 4);

    // Requests that are cut short or come from no member are ignored.
    From(9, kRequest, Request("stranger", 0, 1), kQvNalRequestPlayerBytes);
    // One byte below the minimum: the helper cuts the body, so the message arrives well formed but
    // too short. Neither request gets so much as a refusal.
    From(5, kRequest, Request("short", 0, 1), kQvNalRequestPlayerMinBytes - 1);
    EXPECT_TRUE(OfType(TakeMessages(), kCreate).empty());
}

TEST_F(NetHostTrafficTest, TheGamesHooksDecideAdmissionAndSeePlayersBeforeTheyAreSent) {
    ASSERT_EQ(Join(5), 1);
    TakeMessages();
    int context = 0;
    EXPECT_EQ(qv_DataDist_SetPlayerContext(&context), &context);
    // The setter returns the value in force after the call, so passing null serves as a plain
    // query.
    EXPECT_EQ(qv_DataDist_SetPlayerContext(nullptr), &context) << "null keeps the value in force";
    // With this hook set its answer replaces the layer's own room test, in both directions: it can
    // refuse while there is space and admit when the session is full.
    qv_DataDist_SetPlayerAcceptHook([](QV::NetworkPlayer* p, const qvNetMember* requester) {
        return requester && requester->id == 1 && std::string(p->name) != "banned";
    });
    // Runs once a player is admitted and before its creation is written, so the change still
    // reaches the members.
    qv_DataDist_SetPlayerSendHook([](QV::NetworkPlayer* p) { p->userData[1] = 0x42; });

    From(5, kRequest, Request("banned", 0, 1), kQvNalRequestPlayerBytes);
    std::vector<SentMessage> creations = OfType(TakeMessages(), kCreate);
    ASSERT_EQ(creations.size(), 1u);
    // Byte 193 holds the player id. The hook sees a real player object, which is taken out again
    // after a refusal.
    EXPECT_EQ(creations[0].bytes[193], kQvNetNoPlayer);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 0) << "the refused record is gone again";
    NextReceive();
    EXPECT_TRUE(TracePlayer::calls.empty()) << "and the game never heard of it";

    // The hook admits beyond the room test: five players in a session of four.
    for (int i = 0; i < 5; ++i) From(5, kRequest, Request("welcome", 0, 1), kQvNalRequestPlayerBytes);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 5);
    EXPECT_EQ(TracePlayer::lastContext, &context);
    creations = OfType(TakeMessages(), kCreate);
    ASSERT_EQ(creations.size(), 5u);
    // The user data starts at byte 220, so its second element, the one the hook wrote, is at 221.
    EXPECT_EQ(creations[0].bytes[221], 0x42) << "the before-send action wrote the user data";
}

TEST_F(NetHostTrafficTest, TheHostsOwnPlayersAndTheirDestructionReachEveryMember) {
    ASSERT_EQ(Join(5), 1);
    TakeMessages();
    qvNalPlayerRecord mine;
    std::strcpy(mine.name, "home");
    mine.flags = kQvPlayerPrivate;
    QV::NetworkPlayer* p = nullptr;
    // The host needs nobody's permission: the player exists when the call returns, unlike on a
    // member, which has to ask.
    ASSERT_EQ(qv_NetNal_CreatePlayer(mine, &p), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsLocal());
    EXPECT_TRUE(p->IsPrivate());
    std::vector<SentMessage> creations = OfType(TakeMessages(), kCreate);
    ASSERT_EQ(creations.size(), 1u);
    // On this machine the player is local; the members are told host-owned instead, since the
    // local flag would make it theirs.
    EXPECT_EQ(creations[0].bytes[4], kQvPlayerHostOwned | kQvPlayerPrivate);

    // The member asks for its own player, then to destroy it, someone else's, and as a stranger.
    From(5, kRequest, Request("away", 0, 3), kQvNalRequestPlayerBytes);
    TakeMessages();
    From(5, kRequestDestroy, At4({p->id, 0}), 6);
    EXPECT_EQ(qv_DataDist_FindPlayer(p->id), p) << "the host's player is not the member's to destroy";
    // Player 1 exists and belongs to member 1, but peer 9 is no member. The next message does come
    // from the owner, but four bytes end before offset 4, where the id would be.
    From(9, kRequestDestroy, At4({1, 0}), 6);
    From(5, kRequestDestroy, At4({1}), 4);
    EXPECT_TRUE(OfType(TakeMessages(), kDestroy).empty());
    From(5, kRequestDestroy, At4({1, 0}), 6);
    std::vector<SentMessage> destroys = OfType(TakeMessages(), kDestroy);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(destroys[0].bytes[4], 1);
    // The destruction is announced at once, while the record goes in the next receive.
    NextReceive();
    EXPECT_EQ(qv_DataDist_FindPlayer(1), nullptr);

    // Kicked and timed out travel as bits.
    qv_DataDist_FindMemberById(0)->flags |= kQvNetMemberTimedOut;
    p->flags |= kQvPlayerKicked;
    ASSERT_EQ(qv_NetNal_DestroyPlayer(p), 0);
    destroys = OfType(TakeMessages(), kDestroy);
    ASSERT_EQ(destroys.size(), 1u);
    // Bit 0x01 comes from the owner, which has timed out, and bit 0x04 from the player, which was
    // kicked: two separate records feed one byte.
    EXPECT_EQ(destroys[0].bytes[5], 0x01 | 0x04);
}

TEST_F(NetHostTrafficTest, ALeavingMemberIsAnnouncedAndItsPlayersLeave) {
    ASSERT_EQ(Join(5), 1);
    ASSERT_EQ(Join(6), 2);
    From(5, kRequest, Request("goer", 0, 1), kQvNalRequestPlayerBytes);
    NextReceive();
    TakeMessages();
    TracePlayer::calls.clear();
    From(5, kLeave, {0}, 4);
    const std::vector<SentMessage> left = OfType(TakeMessages(), kMemberLeft);
    // The remaining member is told; the one that left gets no notice of its own departure.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(left[0].to, Peer(6)));
    // The bit is cleared at once. If a later joiner were given id 1, a bit left standing would
    // make it look known to member 2 already.
    EXPECT_EQ(qv_DataDist_FindMemberById(2)->knownMask & (1u << 1), 0u) << "member 2 no longer knows member 1";
    NextReceive();
    // The player's owner said goodbye, so this is "leaving"; an owner that timed out gives
    // "dropped" instead.
    EXPECT_EQ(TracePlayer::calls, std::vector<std::string>{"leaving 0"});
    EXPECT_EQ(qv_DataDist_FindMemberById(1), nullptr);
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 2);
}

TEST_F(NetHostTrafficTest, JoinRequestsFromOneAddressAreLimited) {
    int answered = 0;
    // Eight requests, five replies: the last three get no answer at all, not even a refusal.
    for (int i = 0; i < 8; ++i) {
        From(7, kJoin, {0, 78, 0, 0, 0}, 8);  // a wrong version: refused, never a member
        answered += static_cast<int>(OfType(TakeMessages(), kJoinReply).size());
    }
    EXPECT_EQ(answered, 5);
    From(8, kJoin, {0, 78, 0, 0, 0}, 8);
    EXPECT_EQ(OfType(TakeMessages(), kJoinReply).size(), 1u) << "other addresses are not held back";
    // The replies were not confirmed. Moving the clock by ten seconds would send them again, and
    // they would be counted as answers.
    qv_Guarantee_Clear();  // no resends of the earlier replies in what follows
    HandClock::Advance(10000);
    From(7, kJoin, {0, 78, 0, 0, 0}, 8);
    EXPECT_EQ(OfType(TakeMessages(), kJoinReply).size(), 1u) << "the window has passed";
}

TEST_F(NetHostTrafficTest, AHostOnItsWayOutAdmitsNobody) {
    ASSERT_EQ(Join(5), 1);
    // The second argument marks this machine as leaving, and the host's handling of joins and
    // player requests goes by that mark.
    ASSERT_EQ(qv_NetNal_Ping("127.0.0.5:5000", true), 0);  // the leave sequence's ping
    TakeMessages();
    From(6, kJoin, {0, 77, 0, 0, 0}, 8);
    const std::vector<SentMessage> replies = OfType(TakeMessages(), kJoinReply);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes[4], kQvJoinHostLeaving);
    From(5, kRequest, Request("late", 0, 1), kQvNalRequestPlayerBytes);
    // A joiner gets a reply with the reason, whereas a player request is passed over without even
    // a refusal.
    EXPECT_TRUE(OfType(TakeMessages(), kCreate).empty());
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 0);
}

TEST_F(NetHostTrafficTest, NobodyJoinsWhileAHostMigrationRuns) {
    qv_Migration_Begin();
    From(6, kJoin, {0, 77, 0, 0, 0}, 8);
    std::vector<SentMessage> replies = OfType(TakeMessages(), kJoinReply);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes[4], kQvJoinMigrating);
    // The refused peer left no record behind, which is why it gets the first free id, 1, once the
    // migration is over.
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 1);
    qv_Migration_Reset();
    EXPECT_EQ(Join(6), 1) << "once it is over";
}

TEST_F(NetHostTrafficTest, APrejoinMovesTheHostsCounterPastTheJoinersIds) {
    const std::uint32_t before = qv_Guarantee_GetCounter();
    const std::uint32_t ahead = before + 500;
    // The message carries the joiner's counter as 16 bits with the low byte first, at offsets 4
    // and 5.
    From(5, kPrejoin, {0, static_cast<std::uint8_t>(ahead), static_cast<std::uint8_t>(ahead >> 8)}, 6);
    // The counter goes one past the joiner's value, to before + 501, so the next id is not one the
    // joiner has used. Only the low 16 bits are compared, as no more were sent.
    EXPECT_EQ(qv_Guarantee_GetCounter() & 0xFFFF, (ahead + 1) & 0xFFFF);
    // Lies 100 behind the old counter. Following it would make the host hand out ids a second
    // time.
    From(5, kPrejoin, {0, static_cast<std::uint8_t>(before - 100), static_cast<std::uint8_t>((before - 100) >> 8)}, 6);
    EXPECT_EQ(qv_Guarantee_GetCounter() & 0xFFFF, (ahead + 1) & 0xFFFF) << "a value behind the counter is no reason to move";
}

TEST_F(NetHostTrafficTest, TheHostIgnoresAnnouncementsMeantForMembers) {
    ASSERT_EQ(Join(5), 1);
    TakeMessages();
    // Id 4, a two-byte tag and two zero bytes, followed by the addresses: a well-formed message
    // from a true member. It is ignored because in a session the host alone announces members.
    std::vector<std::uint8_t> joined = {4, 0, 0, 0, 0};
    const std::vector<std::uint8_t> desc = Desc(Peer(9), Peer(9));
    joined.insert(joined.end(), desc.begin(), desc.end());
    From(5, kMemberJoined, joined, 68);
    EXPECT_EQ(qv_DataDist_FindMemberById(4), nullptr);
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 2);
}

TEST_F(NetHostTrafficTest, AHostThatCannotHandOverTellsEveryMemberAndWaitsForTheClose) {
    ASSERT_EQ(Join(5), 1);
    ASSERT_EQ(Join(6), 2);
    // Carries the progress of the leave from call to call, so every call of one leave has to get
    // the same object.
    qvNetLeaveState leave;
    bool host = true;
    std::vector<SentMessage> lost;
    // The host first waits, at most a second, for its members to acknowledge what it sent them.
    ASSERT_EQ(qv_NetNal_Leave(leave, &host), kQvNetErrLeaveInProgress);
    EXPECT_TRUE(host);
    HandClock::Advance(1000);
    ASSERT_EQ(qv_NetNal_Leave(leave, &host), kQvNetErrLeaveInProgress);
    // The flag was true while the host was still waiting; it turns false in the call that
    // announces the loss.
    EXPECT_FALSE(host);
    for (const SentMessage& m : TakeMessages())
        if (m.type == qv_NetNal_TypeNumber(kSessionLost)) lost.push_back(m);
    ASSERT_EQ(lost.size(), 2u) << "every other member, once";
    for (const SentMessage& m : lost) EXPECT_EQ(m.bytes[4], 0) << "no migration follows";
    EXPECT_EQ(qv_NetNal_Leave(leave, &host), kQvNetErrLeaveInProgress) << "the close is not taken in yet";
    NextReceive();  // the session's close is taken in: out of the session, its members' notices posted
    // The session is closed, but its members are still listed. Their removal was only posted, so
    // another receive has to run before the leave can end.
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached);
    EXPECT_GT(qv_DataDist_GetMemberCount(), 0);
    EXPECT_EQ(qv_NetNal_Leave(leave, &host), kQvNetErrLeaveInProgress) << "the members have not departed yet";
    EXPECT_EQ(leave.step, 5);
    NextReceive();  // their notices are taken in
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 0);
    EXPECT_EQ(qv_NetNal_Leave(leave, &host), 0);
    // Back at 0, the state could serve another leave.
    EXPECT_EQ(leave.step, 0);
    EXPECT_EQ(qv_NetNal_Leave(leave, &host), kQvNetErrWrongState) << "left: no session any more";
}

// A close notice that is never taken in leaves the members listed: the host's leave waits for them two
// seconds, then ends all the same instead of answering 135 for ever.
TEST_F(NetHostTrafficTest, AHostsLeaveGivesUpOnMembersThatNeverDepart) {
    ASSERT_EQ(Join(5), 1);
    qvNetLeaveState leave;
    ASSERT_EQ(qv_NetNal_Leave(leave, nullptr), kQvNetErrLeaveInProgress);
    HandClock::Advance(1000);
    ASSERT_EQ(qv_NetNal_Leave(leave, nullptr), kQvNetErrLeaveInProgress);
    ASSERT_EQ(leave.step, 5);
    // No receive runs: the close stays queued and both members stay listed. The last acknowledgements
    // are waited for first (a second), then the members (two more).
    ASSERT_EQ(qv_NetNal_Leave(leave, nullptr), kQvNetErrLeaveInProgress);
    HandClock::Advance(1000);
    ASSERT_EQ(qv_NetNal_Leave(leave, nullptr), kQvNetErrLeaveInProgress);
    // Set once the acknowledgements have been waited for and the wait for the members has begun,
    // so each wait has its own time.
    EXPECT_TRUE(leave.departing);
    // Tests the limit to the millisecond: one short of it the leave is still in progress, and at
    // the limit it ends with the members still listed.
    HandClock::Advance(kQvNetLeaveDepartWaitMs - 1);
    EXPECT_EQ(qv_NetNal_Leave(leave, nullptr), kQvNetErrLeaveInProgress);
    HandClock::Advance(1);
    EXPECT_EQ(qv_NetNal_Leave(leave, nullptr), 0);
    EXPECT_EQ(leave.step, 0);
    EXPECT_FALSE(leave.departing);
}

TEST_F(NetHostTrafficTest, GamePeriodsStartForTheChosenMembers) {
    ASSERT_EQ(Join(5), 1);
    ASSERT_EQ(Join(6), 2);
    TakeMessages();
    EXPECT_EQ(qv_NetSession_GamePeriodHook(), 0);
    // The function is asked about each member and here picks member 2, so member 1 must get no
    // datagram at all.
    ASSERT_EQ(qv_NetSession_StartGamePeriod(123456, [](const qvNetMember* m) { return m->id == 2; }), 0);
    EXPECT_TRUE(qv_NetNal_IsGamePeriodRunning());
    EXPECT_EQ(qv_NetSession_GamePeriodHook(), 0) << "the hook answers 0 while a period runs too";
    // The raw datagrams are read instead of split messages, because the test also wants to see
    // that nothing whatever goes to member 1.
    qv_DataDist_Flush(kQvNetFlushEverything);
    int to5 = 0, to6 = 0;
    for (const SentDatagram& d : ProviderDouble::sent) {
        if (qv_NetAddress_Equal(d.to, Peer(5))) ++to5;
        if (qv_NetAddress_Equal(d.to, Peer(6))) {
            ++to6;
            ASSERT_GE(d.bytes.size(), 12u + 8u);
            // The first message begins at byte 12, and the low ten bits of its first word are the
            // type. The type has a fixed size and no length byte, so its value sits at offset 4,
            // which is byte 16.
            EXPECT_EQ((d.bytes[12] | (d.bytes[13] << 8)) & 0x03FF, qv_NetNal_TypeNumber(kStartPeriod));
            // 123456 is 0x01E240, so the three bytes 0x40, 0xE2 and 0x01 hold all of it.
            EXPECT_EQ(d.bytes[16] | (d.bytes[17] << 8) | (d.bytes[18] << 16), 123456);
        }
    }
    EXPECT_EQ(to5, 0);
    EXPECT_EQ(to6, 1);
    ProviderDouble::sent.clear();
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(qv_NetNal_EndGamePeriod(data, 3), 0);
    EXPECT_FALSE(qv_NetNal_IsGamePeriodRunning());
    const std::vector<SentMessage> ends = OfType(TakeMessages(), kEndPeriod);
    // The end goes to both members, although only one of them was sent the start.
    ASSERT_EQ(ends.size(), 2u);
    // Three header bytes, one byte for the offset 3 gap and three bytes of data make 7, with the
    // last data byte at offset 6.
    EXPECT_EQ(ends[0].bytes.size(), 7u);
    EXPECT_EQ(ends[0].bytes[6], 3);
}

// This machine is member 1 of a session hosted at 127.0.0.3.
class NetMemberTrafficTest : public NetTrafficTestBase {
protected:
    // Static because the provider takes plain functions, which have no fixture object to write to.
    static inline std::vector<std::string> hooks;
    static void Started(std::uint32_t ms) { hooks.push_back("start " + std::to_string(ms)); }
    static int Ended(const std::uint8_t* data, int size) {
        // The first byte is logged only when there is data; with a size of 0 the pointer is not
        // read.
        hooks.push_back("end " + std::to_string(size) + " " + std::to_string(size ? data[0] : 0));
        return 0;
    }
    void SetUp() override {
        NetTrafficTestBase::SetUp();
        hooks.clear();
        qvSessionProvider provider = ProviderDouble::Record();
        // The hooks must be in the provider before it is attached, which is why this set-up fills
        // in its own copy.
        provider.GameStartHook = Started;
        provider.GameEndHook = Ended;
        AttachAndRegister(provider);
        ASSERT_EQ(qv_DataDist_Join(nullptr), 0);
        qvNetMemberDesc self;
        self.reported = Peer(2);
        qv_DataDist_AddMember(&self, kQvNetMemberLocal, 1, &local);
        qvNetMemberDesc host;
        host.reported = Peer(3);
        // From here on Peer(3) is the host for this machine. The tests send the same messages from
        // Peer(9) to show that the sender's address decides whether they count.
        qv_DataDist_AddMember(&host, kQvNetMemberHost, 0, &hostMember);
        ProviderDouble::sent.clear();
    }
    static std::vector<std::uint8_t> Create(std::uint8_t id, std::uint8_t flags, const char* name,
                                            const std::vector<std::uint8_t>& ownerDesc = {}) {
        std::vector<std::uint8_t> m(kQvNalCreatePlayerBytes, 0);
        qvNalPlayerRecord r;
        r.id = id;
        r.flags = flags;
        std::strcpy(r.name, name);
        // The cookie and the last byte of the user data are markers that have to turn up in the
        // player made from this message.
        r.cookie = 44;
        r.userData[15] = 0x77;
        // The copy stops at 60 bytes, the two addresses of an owner description. Without a
        // description the field keeps its initial content and the flags have to name the owner.
        if (!ownerDesc.empty()) std::memcpy(r.ownerDesc, ownerDesc.data(), std::min<std::size_t>(ownerDesc.size(), 60));
        qv_NetNal_WriteCreatePlayer(m.data(), r);
        return std::vector<std::uint8_t>(m.begin() + 3, m.end());
    }
    static std::vector<std::uint8_t> Joined(std::uint8_t id, const qvNetAddress& address) {
        // The id, then the tag 0x1234 with its low byte first, then two zero bytes; the addresses
        // follow at offset 8.
        std::vector<std::uint8_t> body = {id, 0x34, 0x12, 0, 0};
        const std::vector<std::uint8_t> desc = Desc(address, address);
        body.insert(body.end(), desc.begin(), desc.end());
        return body;
    }
    qvNetMember* local = nullptr;
    qvNetMember* hostMember = nullptr;
};

TEST_F(NetMemberTrafficTest, PlayersComeFromTheHostOnlyAndRefusalsAreReported) {
    // Of these five, two count. The others come from a machine that is not the host, are one byte
    // too short, or carry the id 40, which is out of range.
    From(3, kCreate, Create(3, kQvPlayerLocal, "mine"), kQvNalCreatePlayerBytes);
    From(3, kCreate, Create(4, kQvPlayerHostOwned, "hosts"), kQvNalCreatePlayerBytes);
    From(9, kCreate, Create(5, kQvPlayerLocal, "forged"), kQvNalCreatePlayerBytes);
    From(3, kCreate, Create(6, kQvPlayerLocal, "short"), kQvNalCreatePlayerMinBytes - 1);
    From(3, kCreate, Create(40, kQvPlayerLocal, "out of range"), kQvNalCreatePlayerBytes);
    ASSERT_NE(qv_DataDist_FindPlayer(3), nullptr);
    // The flags choose the owner: local means this machine, host-owned means the host.
    EXPECT_EQ(qv_DataDist_FindPlayer(3)->owner, local);
    EXPECT_EQ(qv_DataDist_FindPlayer(3)->requestCookie, 44u);
    EXPECT_EQ(qv_DataDist_FindPlayer(3)->userData[15], 0x77);
    ASSERT_NE(qv_DataDist_FindPlayer(4), nullptr);
    EXPECT_EQ(qv_DataDist_FindPlayer(4)->owner, hostMember);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 2);
    NextReceive();
    EXPECT_EQ(TracePlayer::calls, (std::vector<std::string>{"created mine", "created hosts"}));

    // A player of a member this machine has not heard of yet stays without owner and is not announced.
    From(3, kCreate, Create(7, 0, "stranger's", Desc(Peer(8), Peer(8))), kQvNalCreatePlayerBytes);
    ASSERT_NE(qv_DataDist_FindPlayer(7), nullptr);
    // The player is kept although its owner is unknown here, and it counts towards the three
    // below.
    EXPECT_EQ(qv_DataDist_FindPlayer(7)->owner, nullptr);

    // The refusal: no player, one creation-failed notification.
    From(3, kCreate, Create(kQvNetNoPlayer, kQvPlayerLocal, "refused"), kQvNalCreatePlayerBytes);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 3);
    NextReceive();
    EXPECT_EQ(TracedStarting("<R>\"qvNmDdPlayercreatefailed\""), 1);

    From(3, kCreate, Create(8, kQvPlayerHostOwned | kQvPlayerLeaving | kQvPlayerKicked, "marked"), kQvNalCreatePlayerBytes);
    ASSERT_NE(qv_DataDist_FindPlayer(8), nullptr);
    // The marks for leaving and kicked are masked out on arrival; taken over, they would make a
    // new player look as if it were already on its way out.
    EXPECT_EQ(qv_DataDist_FindPlayer(8)->flags, kQvPlayerHostOwned) << "leaving and kicked are not the host's to set";
}

TEST_F(NetMemberTrafficTest, MembersJoinAndLeaveAsTheHostSays) {
    // The one valid announcement. The others fail on the sender, on the id 32, on one missing
    // byte, and on claiming this machine's own id 1 for another address.
    From(3, kMemberJoined, Joined(2, Peer(6)), 68);
    From(9, kMemberJoined, Joined(3, Peer(7)), 68);
    From(3, kMemberJoined, Joined(32, Peer(8)), 68);
    From(3, kMemberJoined, Joined(4, Peer(8)), 67);
    From(3, kMemberJoined, Joined(1, Peer(8)), 68);  // this machine's own id for another machine
    qvNetMember* other = qv_DataDist_FindMemberById(2);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->tag, 0x1234);
    EXPECT_TRUE(qv_NetAddress_Equal(other->address, Peer(6)));
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 3) << "only the host's well-formed announcement counts";

    // The flags name neither this machine nor the host, so the owner is found by its address,
    // which matches member 2.
    From(3, kCreate, Create(5, 0, "theirs", Desc(Peer(6), Peer(6))), kQvNalCreatePlayerBytes);
    NextReceive();
    TracePlayer::calls.clear();
    std::vector<std::uint8_t> left = {0x01};  // timed out
    const std::vector<std::uint8_t> desc = Desc(Peer(6), Peer(6));
    left.insert(left.end(), desc.begin(), desc.end());
    From(9, kMemberLeft, left, 64);
    EXPECT_FALSE(other->flags & kQvNetMemberTimedOut) << "only the host announces departures";
    From(3, kMemberLeft, left, 64);
    NextReceive();
    // The bit in the departure marks the member as timed out before its players are told, hence
    // "dropped" and not "leaving".
    EXPECT_EQ(TracePlayer::calls, std::vector<std::string>{"dropped 5"}) << "its member timed out";
    EXPECT_EQ(qv_DataDist_FindMemberById(2), nullptr);
}

TEST_F(NetMemberTrafficTest, DestructionsCarryTheKickedBit) {
    From(3, kCreate, Create(5, kQvPlayerHostOwned, "target"), kQvNalCreatePlayerBytes);
    QV::NetworkPlayer* p = qv_DataDist_FindPlayer(5);
    ASSERT_NE(p, nullptr);
    From(9, kDestroy, At4({5, 0x04}), 6);
    // Five bytes end after the id, and the byte with the bits at offset 5 is missing, so nothing
    // is done with it.
    From(3, kDestroy, At4({5}), 5);
    NextReceive();
    EXPECT_EQ(qv_DataDist_FindPlayer(5), p) << "forged and short destructions change nothing";
    // 0x05 is 0x04 for the kicked player and 0x01 for its timed-out owner, which is the host here.
    From(3, kDestroy, At4({5, 0x05}), 6);
    // The player is marked at once but removed only by the next receive, so the pointer can still
    // be read at this point.
    EXPECT_NE(p->flags & kQvPlayerKicked, 0);
    EXPECT_NE(hostMember->flags & kQvNetMemberTimedOut, 0u);
    NextReceive();
    EXPECT_EQ(qv_DataDist_FindPlayer(5), nullptr);

    // Only local players can be destroyed here, through the host.
    From(3, kCreate, Create(6, kQvPlayerHostOwned, "not mine"), kQvNalCreatePlayerBytes);
    EXPECT_EQ(qv_NetNal_DestroyPlayer(qv_DataDist_FindPlayer(6)), kQvNetErrUnknownPlayer);
    From(3, kCreate, Create(7, kQvPlayerLocal, "mine"), kQvNalCreatePlayerBytes);
    TakeMessages();
    // Success means that the request went out to the host. The host decides, and its own destroy
    // message does the rest.
    EXPECT_EQ(qv_NetNal_DestroyPlayer(qv_DataDist_FindPlayer(7)), 0);
    const std::vector<SentMessage> asks = OfType(TakeMessages(), kRequestDestroy);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].bytes[4], 7);
    EXPECT_TRUE(qv_NetAddress_Equal(asks[0].to, Peer(3)));
}

TEST_F(NetMemberTrafficTest, ALostSessionClosesUnlessAMigrationFollows) {
    From(9, kSessionLost, At4({0, 0}), 6);
    EXPECT_FALSE(qv_NetNal_IsMigrationPending()) << "nobody but the host says so";
    // A 1 in byte 4 says that another machine will take over, so the session stays open and waits;
    // a 0 there closes it.
    From(3, kSessionLost, At4({1, 0}), 6);
    NextReceive();
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateInSession) << "a forged loss and a migration keep the session";
    EXPECT_TRUE(qv_NetNal_IsMigrationPending());
    From(3, kCreate, Create(3, kQvPlayerLocal, "during the migration"), kQvNalCreatePlayerBytes);
    EXPECT_EQ(qv_DataDist_FindPlayer(3), nullptr) << "announcements wait for the new host";
    // Clears the pending migration, so that the second half starts as an ordinary session.
    qv_NetNal_ResetSessionState();
    From(3, kSessionLost, At4({0, 0}), 6);
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached);
    EXPECT_TRUE(qv_NetNal_IsSessionLost());
    // The state had already changed while the loss was handled, but the members are removed
    // through posted notices, which need further receives.
    NextReceive();
    NextReceive();
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 0) << "the closed session's members depart";
}

TEST_F(NetMemberTrafficTest, GamePeriodsFollowTheHostAndItsHooks) {
    From(9, kStartPeriod, {0, 0, 0x10, 0x27, 0, 0}, 8, true);
    EXPECT_FALSE(qv_NetNal_IsGamePeriodRunning());
    // The bytes 0x10 and 0x27 at offset 4 are 0x2710, which is 10000 milliseconds. The same
    // message from Peer(9) just before had no effect.
    From(3, kStartPeriod, {0, 0, 0x10, 0x27, 0, 0}, 8, true);
    EXPECT_TRUE(qv_NetNal_IsGamePeriodRunning());
    From(3, kEndPeriod, At4({9, 8}), 6);
    EXPECT_FALSE(qv_NetNal_IsGamePeriodRunning());
    // The end message has 6 bytes, and 6 - 4 leaves two bytes of data, the first of them 9. The
    // ignored start left no entry.
    EXPECT_EQ(hooks, (std::vector<std::string>{"start 10000", "end 2 9"}));
}

// The leave sequence as a transport runs it, once per frame until it answers something other than 135.
TEST_F(NetMemberTrafficTest, AMembersLeaveIsOneCallWithOneNoticeToTheHost) {
    qvNetLeaveState leave;
    // A member has no session to hand over and nobody to wait for, so one call sends the notice,
    // closes the session and resets the state.
    EXPECT_EQ(qv_NetNal_Leave(leave, nullptr), 0) << "nothing waits for an acknowledgement";
    EXPECT_EQ(leave.step, 0);
    const std::vector<SentMessage> sent = TakeMessages();
    const std::vector<SentMessage> notices = OfType(sent, kLeave);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(notices[0].to, Peer(3)));
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached) << "the session closed here";
    EXPECT_EQ(qv_NetNal_Leave(leave, nullptr), kQvNetErrWrongState) << "no session to leave any more";
    EXPECT_EQ(leave.step, 0);
}

TEST_F(NetMemberTrafficTest, LeavingDuringAMigrationEndsTheGamePeriodToo) {
    From(3, kStartPeriod, {0, 0, 0x10, 0x27, 0, 0}, 8, true);
    ASSERT_TRUE(qv_NetNal_IsGamePeriodRunning());
    From(3, kSessionLost, At4({1, 0}), 6);
    ASSERT_TRUE(qv_NetNal_IsMigrationPending());
    qvNetLeaveState leave;
    EXPECT_EQ(qv_NetNal_Leave(leave, nullptr), 0);
    // The old host is on its way out and the new one is not known yet, so there is nobody to
    // address the notice to.
    EXPECT_TRUE(OfType(TakeMessages(), kLeave).empty()) << "no notice while a migration is pending";
    EXPECT_FALSE(qv_NetNal_IsGamePeriodRunning()) << "no close notice follows, and the period ends all the same";
}

TEST_F(NetMemberTrafficTest, ALostSessionEndsItsGamePeriod) {
    From(3, kStartPeriod, {0, 0, 0x10, 0x27, 0, 0}, 8, true);
    ASSERT_TRUE(qv_NetNal_IsGamePeriodRunning());
    From(3, kSessionLost, At4({0, 0}), 6);
    // Takes in whatever the close has posted before the state and the period are checked.
    NextReceive();
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached);
    EXPECT_FALSE(qv_NetNal_IsGamePeriodRunning()) << "no period outlives its session";
}

}  // namespace
}  // namespace qv_net_test

namespace qv_net_test {
namespace {

TEST_F(NetMemberTrafficTest, PingsAndSessionRequestsGoWhereTheySay) {
    ASSERT_EQ(qv_NetNal_SendSessionRequest(), 0);
    // Besides sending the request, the true marks this machine as leaving, which shows in the
    // responses checked further down.
    ASSERT_EQ(qv_NetNal_Ping("127.0.0.7:5000", true), 0);
    EXPECT_EQ(qv_NetNal_Ping(nullptr, false), kQvNetErrInvalidAddress);
    const std::vector<SentMessage> sent = TakeMessages();
    const std::vector<SentMessage> requests = OfType(sent, kSessionRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].to.kind, kQvNetAddrBroadcast);
    // An id of -1 means that the message is not tracked, so no confirmation is expected and it is
    // not repeated.
    EXPECT_EQ(requests[0].id, -1) << "not guaranteed";
    const std::vector<SentMessage> pings = OfType(sent, kHeartbeatRequest);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_TRUE(qv_NetAddress_Equal(pings[0].to, Peer(7)));

    // While leaving, this machine's heartbeat responses say so.
    From(7, kHeartbeatReply, At4({1, 2, 3, 4}), 8);
    std::vector<SentMessage> responses = OfType(TakeMessages(), kHeartbeatResponse);
    ASSERT_EQ(responses.size(), 1u);
    // Byte 8 is the leaving mark: 0xFF while it is set, and 0 after a ping with false has taken it
    // back.
    EXPECT_EQ(responses[0].bytes[8], 0xFF);
    ASSERT_EQ(qv_NetNal_Ping("127.0.0.7:5000", false), 0);
    From(7, kHeartbeatReply, At4({1, 2, 3, 4}), 8);
    responses = OfType(TakeMessages(), kHeartbeatResponse);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].bytes[8], 0);
}

}  // namespace
}  // namespace qv_net_test

namespace qv_net_test {
namespace {

TEST_F(NetTrafficTestBase, TheTransportAddsItsPairsToTheSessionInfoWithinTheLimit) {
    // Static so that the hook can read it without a capture; a lambda that captures does not
    // convert to a plain function pointer.
    static bool bloat = false;
    qvSessionProvider provider = ProviderDouble::Record();
    provider.SessionInfoHook = [](std::string* text) {
        // 2000 characters exceed the limit of 1300 on their own, whatever the text held before.
        if (bloat) text->append(2000, 'x');  // not through the pair writer: past the limit
        else qv_SessionInfo_AddPair(*text, "build", "9902");
    };
    AttachAndRegister(provider);
    QV::NetworkSessionDesc d;
    d.SetName("lan");
    ASSERT_EQ(qv_DataDist_Host(&d), 0);
    const auto answer = [] {
        // The asker is no member: session information is given to any machine that requests it,
        // since a joiner needs it beforehand.
        From(9, kSessionRequest, {0}, 4);
        const std::vector<SentMessage> infos = OfType(TakeMessages(), 4);
        // The text begins at offset 4 and is read up to its zero, so a property block behind it is
        // left out. Anything but exactly one answer gives an empty string, which fails both checks
        // below.
        return infos.size() == 1 ? std::string(reinterpret_cast<const char*>(infos[0].bytes.data()) + 4) : std::string();
    };
    EXPECT_EQ(qv_SessionInfo_Find(answer(), "build"), std::optional<std::string>("9902"));
    bloat = true;
    const std::string plain = answer();
    bloat = false;
    // The host drops all that the hook added and answers with its own text, instead of sending a
    // cut one or none.
    EXPECT_EQ(plain, qv_SessionInfo_Build(*qv_DataDist_GetSession(), 0)) << "a hook past the limit loses its additions";
}

}  // namespace
}  // namespace qv_net_test
