// The network game on the message layer's provider double: each operation's states, results and
// properties, the polls of every frame, the property filter and the session notifications.
#include "../network/net_layer_fixture.h"

#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetworkLua.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/network/udp/qv_Udp.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "platform/win32/qvWin_SystemInfo.h"

#include <algorithm>
#include <deque>

namespace qv_net_test {
namespace {

// The transport's answers, one per call, in order (0 once the queue is empty).
struct Answers {
    // These are static because the functions placed in the provider record have no object to reach
    // them through. They therefore outlive a test, and whatever one test leaves in a queue would
    // answer the next one's calls if Reset did not empty them.
    static inline std::deque<int> host, join, leave, enumerate;
    // Handed out by Enumerate as a bare pointer, with no reference taken here. The test that sets
    // it creates the entry and gives up its own reference once the game holds the list.
    static inline QV::NetworkSession* list = nullptr;
    // The game periods and player requests the network game made through the record.
    static inline std::vector<std::uint32_t> periodStarts;
    static inline int periodEnds = 0;
    static inline std::vector<std::string> playerRequests;
    // An empty queue means success, so a test queues just the answers that matter. With
    // {kQvNetErrHostInProgress} the first call is told to wait and the second gets 0, as does each
    // one after it.
    static int Pop(std::deque<int>& q) {
        if (q.empty()) return 0;
        const int r = q.front();
        q.pop_front();
        return r;
    }
    // The description is ignored. The game polls an operation by calling the same entry again, so
    // one queue holds the answer to the starting call first and then one answer per poll.
    static int Host(const void*) { return Pop(host); }
    static int Join(const void*) { return Pop(join); }
    static int Leave() { return Pop(leave); }
    // The list goes out with a 0 answer alone. On an error or a still-running answer the caller's
    // pointer is set to null, so a stale list can't pass for a result.
    static int Enumerate(QV::NetworkSession** out, int) {
        const int r = Pop(enumerate);
        if (out) *out = r == 0 ? list : nullptr;
        return r;
    }
    // Starts from the fixture's own record and replaces just the entries a test needs to steer.
    // The record is a function-local static, built on the first call, so the pointer given to the
    // message layer stays valid for every test in the process.
    static const qvSessionProvider* Record() {
        static qvSessionProvider p = [] {
            qvSessionProvider r = ProviderDouble::Record();
            r.Host = Host;
            r.Join = Join;
            r.Leave = Leave;
            r.Enumerate = Enumerate;
            // Notes the start time and reports success, but sends no notification and marks
            // nothing as running. A test that needs a running period has to say so itself, with
            // SetGameRunning or a period notification.
            r.StartGamePeriod = [](std::uint32_t start, bool (*)(const qvNetMember*)) {
                periodStarts.push_back(start);
                return 0;
            };
            r.EndGamePeriod = [](const std::uint8_t*, int) {
                ++periodEnds;
                return 0;
            };
            // Keeps a copy of the requested name and creates no player; the output pointer is left
            // untouched.
            r.CreatePlayer = [](const qvNalPlayerRecord& description, QV::NetworkPlayer**) {
                playerRequests.emplace_back(description.name);
                return 0;
            };
            return r;
        }();
        return &p;
    }
    // Every static above has to be cleared here. A member added to the struct and forgotten in
    // this function would carry its value from one test into the next.
    static void Reset() {
        host.clear();
        join.clear();
        leave.clear();
        enumerate.clear();
        list = nullptr;
        periodStarts.clear();
        periodEnds = 0;
        playerRequests.clear();
    }
};

// The network game with the double as its only provider, recording its hooks.
class RecordingGame : public QV::NetworkGame {
public:
    using QV::NetworkGame::SetGameRunning;
    // Puts the scripted record in place of the real transports. Starting the connection does not
    // run this again: once the layer has been shut down and initialised anew, the provider list
    // stays empty.
    int InstallProviders() override {
        qv_DataDist_RegisterProvider(Answers::Record());
        return 0;
    }
    // The hooks append instead of overwriting, so a comparison with a whole vector checks how
    // often a hook ran as well as the codes and their order. {0, 197} means one success, then one
    // failure, and nothing else.
    void OnHostCompleted(int r) override { hosted.push_back(r); }
    void OnJoinCompleted(int r) override { joined.push_back(r); }
    void OnEnumerationCompleted(int r) override { enumerated.push_back(r); }
    void OnLeaveCompleted(int r) override { left.push_back(r); }
    void OnSessionEnded() override { ++ended; }
    void OnConnectionLost() override { ++connectionLost; }
    std::vector<int> hosted, joined, enumerated, left;
    int ended = 0;
    int connectionLost = 0;
};

// Properties are looked up by the checksum of their name, so the tests must build their keys the
// same way as the game does.
CZorvPropertyIndex KeyOf(const char* name) { return qv_String_Crc32OrZero(name); }

// Gives each test an initialised but unconnected game on the scripted provider, with its own
// global property set. Tests queue answers, call an operation, move time on with Frame and then
// read the outcome from the state, the recorded hooks and the properties.
class NetworkGameTest : public NetLayerTest {
protected:
    // The order matters: the answers are emptied and the global set is installed before the game
    // exists, so that nothing Initialise does can meet values from an earlier test or miss the
    // property set.
    void SetUp() override {
        NetLayerTest::SetUp();
        Answers::Reset();
        qv_TimeHelpers_ResetState();
        qv_Properties_SetGlobal(&global);
        game = std::make_unique<RecordingGame>();
        ASSERT_EQ(game->Initialise(), 0);
    }
    // The game goes first, while the global set and the message layer are still there for its
    // destructor. Migration state and flags belong to the process and not to the game, so they are
    // cleared by hand. Some tests call TearDown and SetUp themselves between cases, so the pair
    // must be repeatable.
    void TearDown() override {
        game.reset();
        qv_Migration_ResetAll();
        qv_Migration_ClearFlags(~0u);
        qv_Properties_SetGlobal(nullptr);
        NetLayerTest::TearDown();
    }
    // Null while nobody has created the property. The three readers below turn that into a value
    // of their own, so that a check on a missing property fails or passes without a crash.
    const CZorvProperty* Prop(const char* name) const { return global.findProperty(KeyOf(name)); }
    // False for a missing property as well as for one that holds false, so an EXPECT_FALSE on it
    // does not prove that the property exists.
    bool Bool(const char* name) const { return Prop(name) && Prop(name)->getBool(); }
    // The value -12345 marks a missing property and lets a test tell "never set" from a stored 0
    // or -1. The enumeration test uses it to show that no error code was written at all.
    int S32(const char* name) const { return Prop(name) ? Prop(name)->getS32() : -12345; }
    std::string Text(const char* name) const { return Prop(name) ? Prop(name)->getString() : "<none>"; }
    // One frame, with the hand clock moved first.
    void Frame(int ms = 16) {
        // The clock moves before the update, so time limits checked inside Update already see this
        // frame's time. The same step is passed on in seconds: 16 ms becomes 0.016.
        HandClock::Advance(ms);
        game->Update(static_cast<float>(ms) / 1000.0f);
    }
    void Connect() { ASSERT_EQ(game->StartNetworkConnection(), 0); }
    // With no answer queued the provider returns 0 at once, so the session is hosted when this
    // returns and no Frame is needed. It adds no member records; tests that need the host's own
    // member add it with the local and host flags.
    void Host() {
        Connect();
        QV::NetworkSessionDesc desc;
        ASSERT_EQ(game->HostSession(desc), 0);
    }

    // Declared before the game so that it is destroyed after it: the game works on this set
    // through the global pointer.
    CZorvProperties global;
    std::unique_ptr<RecordingGame> game;
};

// Pairs codes with the exact text the report stores. 146 and 199 share one text, and 250 shows the
// fallback for a code without a text of its own, which carries the number.
TEST_F(NetworkGameTest, ErrorReportsCarryTheirTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{136, "No Response"},          {146, "Join failure"}, {193, "DD failure"},
                 {194, "Invalid DD run level"}, {199, "Join failure"}, {250, "QV Errror 250"}};
    for (const auto& c : cases) {
        game->ReportError(c.code);
        EXPECT_EQ(S32("network_game_error_code"), c.code);
        EXPECT_EQ(Text("network_game_error"), c.text) << c.code;
    }
}

// The menus read a failure's code and text from the report: reporting success as a failure is a broken
// rule, which stops a checking build.
TEST_F(NetworkGameTest, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"success reported as an error", [this] { game->ReportError(0); }, "non-zero code"},
    });
}

// A generator seeded while a network game runs takes the synchronised clock as its time term; otherwise,
// and once the network game is gone, the frame count.
TEST_F(NetworkGameTest, GeneratorsSeededDuringANetworkGameTakeItsClock) {
    // Undoes the seeding to get the time term back. The seed is the object's address XORed with
    // the time, so a second XOR with the same address leaves the time: (a ^ 500) ^ a = 500. The
    // generator must come in by reference, since a copy would sit at another address.
    const auto seedTime = [](const QV::Random& r) {
        std::uint32_t address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&r));
        // Repeats the adjustment made when seeding: a low address word with its top bit set counts
        // one higher, so 0x80001000 is used as 0x80001001. Without it the recovered time would be
        // wrong for objects in the upper half of the 32-bit range.
        if (address & 0x80000000u) address += 1;
        return r.GetSeed() ^ address;
    };
    ASSERT_EQ(game->StartNetworkConnection(), 0);
    {
        const QV::Random idle;
        EXPECT_EQ(seedTime(idle), qv_System_GetFrameCount()) << "no game running";
    }
    game->SetGameRunning(true);
    // Makes sure the two time sources differ at this moment. If they were equal, the next check
    // would pass whichever of them the generator had used.
    ASSERT_NE(static_cast<std::uint32_t>(qv_NetSync_GetNetworkTime()), qv_System_GetFrameCount());
    {
        const QV::Random running;
        EXPECT_EQ(seedTime(running), static_cast<std::uint32_t>(qv_NetSync_GetNetworkTime()));
    }
    game->SetGameRunning(false);
    // Ending the game does not take the clock hook out. It stays installed as long as the network
    // game exists, and the running state decides whether it is used.
    ASSERT_NE(qv_Random_GetNetworkClock(), nullptr);
}

TEST_F(NetworkGameTest, StartingTheConnectionGuardsBusyStatesAndIsIdempotent) {
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_EQ(game->StartNetworkConnection(), 0);
    EXPECT_TRUE(game->IsConnectionOpen());
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached);
    EXPECT_EQ(game->StartNetworkConnection(), 0) << "already open";

    // Hosting that is still under way is busy: nothing changes.
    Answers::host = {kQvNetErrHostInProgress};
    QV::NetworkSessionDesc desc;
    EXPECT_EQ(game->HostSession(desc), kQvNetErrHostInProgress);
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameHosting);
    EXPECT_EQ(S32("network_state"), QV::kNetGameHosting);
    // A busy state refuses with the generic error and leaves the operation alone. The idle but
    // already open connection above answers 0 instead, so callers may start it twice.
    EXPECT_EQ(game->StartNetworkConnection(), kQvNetErrGeneric);
    game->StopNetworkConnection();
    EXPECT_TRUE(game->IsConnectionOpen()) << "a stop while busy does nothing";
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameHosting);

    Frame();  // the poll: the host answers 0
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_EQ(game->hosted, std::vector<int>{0});
    EXPECT_TRUE(Bool("in_network_session"));
}

TEST_F(NetworkGameTest, WithoutAProviderTheConnectionCannotStart) {
    // Restarting the layer drops the provider that was registered during SetUp, which leaves the
    // game initialised but without a transport.
    qv_DataDist_Shutdown();
    ASSERT_EQ(qv_DataDist_Init(), 0);  // the provider list is empty now
    EXPECT_EQ(game->StartNetworkConnection(), QV::kNetGameNoProvider);
    EXPECT_FALSE(game->IsConnectionOpen());
}

TEST_F(NetworkGameTest, HostingSetsTheSessionPropertiesOrReportsTheFailure) {
    Connect();
    // Both properties are given leftovers of an earlier session first, so the checks after
    // HostSession prove that hosting resets them and not merely that they were never set.
    global.createProperty(KeyOf("host_migrated"))->setBool(true);
    global.createProperty(KeyOf("player_transferred"))->setS32(3);
    QV::NetworkSessionDesc desc;
    EXPECT_EQ(game->HostSession(desc), 0);
    EXPECT_FALSE(Bool("host_migrated"));
    EXPECT_EQ(S32("player_transferred"), 0);
    EXPECT_TRUE(Bool("in_network_session"));
    EXPECT_TRUE(QV::NetworkGame::ManagesSession());
    EXPECT_EQ(game->hosted, std::vector<int>{0});

    game->LeaveSession();
    EXPECT_FALSE(Bool("in_network_session"));
    EXPECT_EQ(game->left, std::vector<int>{0});
    EXPECT_EQ(S32("matchmaking_state"), -1);

    // A refusal in the starting call itself. It has to show up in four places: the return value,
    // the reported error code, the completion hook, and the message layer, which must step back
    // from the session to the attached state.
    Answers::host = {197};
    EXPECT_EQ(game->HostSession(desc), 197);
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_FALSE(Bool("in_network_session"));
    EXPECT_EQ(S32("network_game_error_code"), 197);
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached) << "the layer is back out of the session";
    EXPECT_EQ(game->hosted, (std::vector<int>{0, 197}));
}

TEST_F(NetworkGameTest, AJoinWhoseHostNeverAnswersEndsWithNoResponse) {
    Connect();
    // One answer per call: JoinSession takes the first, the first Frame the second, and the second
    // Frame takes 136, which ends the join.
    Answers::join = {kQvNetErrJoinInProgress, kQvNetErrJoinInProgress, 136};
    QV::NetworkSessionDesc session;
    EXPECT_EQ(game->JoinSession(session), kQvNetErrJoinInProgress);
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameJoining);
    EXPECT_EQ(game->StartNetworkConnection(), kQvNetErrGeneric) << "busy while joining";
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameJoining);
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_EQ(Text("network_game_error"), "No Response");
    EXPECT_EQ(game->joined, std::vector<int>{136});
    EXPECT_FALSE(Bool("in_network_session"));
}

TEST_F(NetworkGameTest, AJoinedSessionWaitsForTheHostsRecord) {
    Connect();
    // The provider's 0 finishes the transport's part alone. The message layer is then in the
    // session, but the game stays in the joined state and neither calls its hook nor sets
    // in_network_session until a member with the host flag appears.
    Answers::join = {kQvNetErrJoinInProgress, 0};
    QV::NetworkSessionDesc session;
    game->JoinSession(session);
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameJoined);
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateInSession);
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameJoined) << "no host record yet";
    AddRemote(3, kQvNetMemberHost);
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_TRUE(Bool("in_network_session"));
    EXPECT_EQ(game->joined, std::vector<int>{0});
}

TEST_F(NetworkGameTest, AHostRecordThatNeverComesEndsInJoinFailureAndAQuietLeave) {
    Connect();
    Answers::join = {0};
    // The failed wait for the host starts a leave, which uses the first answer and stays under
    // way. The single Frame after the checks takes the 0 and brings the game back to idle.
    Answers::leave = {kQvNetErrLeaveInProgress, 0};
    QV::NetworkSessionDesc session;
    game->JoinSession(session);
    ASSERT_EQ(game->GetNetworkState(), QV::kNetGameJoined);
    // Ten frames of 490 ms make 4900 ms. The two that follow bring it to 5880 ms, by which time
    // the wait has ended with 146.
    for (int i = 0; i < 10; ++i) Frame(490);  // 4.9 s: still waiting
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameJoined);
    Frame(490);
    Frame(490);
    EXPECT_EQ(game->joined, std::vector<int>{146});
    EXPECT_EQ(Text("network_game_error"), "Join failure");
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameLeaving);
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached);
    EXPECT_FALSE(Bool("in_network_session"));
}

TEST_F(NetworkGameTest, EnumerationRunsOnlyWhenIdleAndReportsOnlyLaterErrors) {
    Connect();
    // The first call's error goes to the hook only.
    Answers::enumerate = {123};
    game->EnumerateSessions(0x10);
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_EQ(game->enumerated, std::vector<int>{123});
    EXPECT_EQ(S32("network_game_error_code"), -12345) << "not reported";

    // A later poll's error is reported as well.
    Answers::enumerate = {kQvNetErrStillRunning, 77};
    game->EnumerateSessions(0);
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameEnumerating);
    // A refused call must not reach the provider. If it did, it would use up the queued 77 and the
    // Frame below would find a success instead of the error.
    EXPECT_EQ(game->EnumerateSessions(0), QV::kNetGameNoProvider) << "not idle: refused";
    Frame();
    EXPECT_EQ(S32("network_game_error_code"), 77);

    // A found list is kept by reference.
    QV::NetworkSession* entry = QV::CreateSessionManager()->CreateSession();
    entry->SetName("abc");
    Answers::list = entry;
    Answers::enumerate = {kQvNetErrStillRunning, 0};
    game->EnumerateSessions(0);
    Frame();
    // The entry was created with a reference that the test owns, and the game takes another when
    // it keeps the list. That is why the name can still be read after the test's Release; with a
    // bare pointer the entry would already be gone.
    ASSERT_EQ(game->GetSessionList(), entry);
    entry->Release();  // the provider's hand-over
    EXPECT_STREQ(game->GetSessionList()->name, "abc");
    EXPECT_EQ(game->enumerated.back(), 0);

    // In a session nothing runs.
    QV::NetworkSessionDesc desc;
    game->HostSession(desc);
    // After hosting, the state is idle again, so the state alone can't show that the enumeration
    // was turned away. An unchanged number of hook calls does.
    const std::size_t before = game->enumerated.size();
    game->EnumerateSessions(0);
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_EQ(game->enumerated.size(), before);
}

TEST_F(NetworkGameTest, ThePropertyFilterHoldsLeavesAndFrozenKeys) {
    const CZorvPropertyIndex level = KeyOf("level");
    const CZorvPropertyIndex other = KeyOf("colour");
    // Blocking a key takes two things: the key must be on the list and the freeze must be switched
    // on. "level" passes until the switch is set, while "colour" passes even then because it was
    // not listed.
    game->FreezePropertyKey(level);
    EXPECT_FALSE(game->IsPropertyBlocked(level)) << "not frozen yet";
    game->SetLoadingPropertiesFrozen(true);
    EXPECT_TRUE(game->IsPropertyBlocked(level));
    EXPECT_FALSE(game->IsPropertyBlocked(other));
    game->SetLoadingPropertiesFrozen(false);

    Host();
    // LeaveSession takes the first answer and each Frame one more, so the leave is still open for
    // the checks in between and ends with the second Frame. During that time even the unlisted
    // "colour" is held.
    Answers::leave = {kQvNetErrLeaveInProgress, kQvNetErrLeaveInProgress, 0};
    game->LeaveSession();
    ASSERT_EQ(game->GetNetworkState(), QV::kNetGameLeaving);
    EXPECT_TRUE(game->IsPropertyBlocked(other)) << "every change is held while leaving a session";
    EXPECT_TRUE(game->ShouldIgnore(other, 3));
    Frame();
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_FALSE(game->IsPropertyBlocked(other));
    EXPECT_EQ(game->left, std::vector<int>{0});
}

TEST_F(NetworkGameTest, AKickedLocalPlayerDestroyedWhileIdleLeavesTheSession) {
    Host();
    // The player needs a member to belong to, and this one is flagged local so that its loss
    // concerns this game and not a remote peer.
    qvNetMember* self = AddRemote(2, kQvNetMemberLocal | kQvNetMemberHost);
    QV::NetworkPlayer* player = nullptr;
    ASSERT_EQ(qv_DataDist_CreatePlayer(0, "me", kQvPlayerLocal | kQvPlayerKicked, self, &player), 0);
    ASSERT_EQ(qv_NetNotify_PlayerDestroyed(player), 0);
    // The three frames each do one step: the first delivers the notification and enters the kicked
    // state, the second meets the leave still in progress, and the third gets the 0 and returns to
    // idle.
    Answers::leave = {kQvNetErrLeaveInProgress, 0};
    Frame();  // the notification arrives
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameKicked);
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameKicked) << "the leave is under way";
    Frame();
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    EXPECT_FALSE(Bool("in_network_session"));
    EXPECT_EQ(game->left, std::vector<int>{0});
}

TEST_F(NetworkGameTest, NotificationsFromTheNetworkAreIgnored) {
    Host();
    std::uint8_t body[8] = {};
    qvNetDelivery d;
    d.header = body;
    d.size = 8;
    d.mode = kQvNetAddrSocket28;
    qvNetMessageTypeDesc closed;
    // Fetches the registered receive function and calls it directly, so the test can choose the
    // delivery's origin without building a datagram.
    ASSERT_EQ(qv_NetMessage_GetTypeDesc(qv_NetMessage_ResolveAlias(kQvNetAliasSessionClosed), &closed), 0);
    ASSERT_NE(closed.receive, nullptr);
    closed.receive(&d);
    EXPECT_TRUE(Bool("in_network_session")) << "a session-closed copy from a socket is not ours";
    // The same body is delivered again with nothing but the address mode changed. The session ends
    // now and the hook count is 1, so the origin alone made the difference and the first copy was
    // not counted.
    d.mode = kQvNetAddrLoopback;
    closed.receive(&d);
    EXPECT_FALSE(Bool("in_network_session"));
    EXPECT_EQ(game->ended, 1);
}

// The type numbers of every message sent to the peer at n since the last call (flushed first).
std::vector<int> TypesSentTo(int n) {
    // Messages wait in the layer until they are flushed; without this the sent list could miss
    // those of the current frame.
    qv_DataDist_Flush(kQvNetFlushEverything);
    std::vector<int> out;
    for (const SentDatagram& d : ProviderDouble::sent) {
        // The fixture's peer addresses differ in this byte, which is enough to pick out the
        // datagrams for one peer.
        if (d.to.data[7] != n) continue;
        // One datagram can carry several messages. The first starts at byte 12, and each step goes
        // forward by that message's length on the wire; the bound makes sure the two bytes of the
        // type word can be read.
        for (std::size_t at = 12; at + 2 <= d.bytes.size();) {
            const int wire = qv_NetMessage_GetWireLength(d.bytes.data() + at);
            // A length of zero or less can't be stepped over: zero would repeat the same position
            // for ever, and a negative one would turn into a huge offset. The rest of the datagram
            // is given up.
            if (wire <= 0) break;
            // The type word is stored low byte first, so the bytes 0x34 0x12 give 0x1234, which is
            // then turned into the message's type number.
            out.push_back(qv_NetMessage_NumberOf(static_cast<std::uint16_t>(d.bytes[at] | (d.bytes[at + 1] << 8))));
            at += static_cast<std::size_t>(wire);
        }
    }
    // Drops the datagrams to all peers, not just those read. To look at two peers in one test,
    // keep a copy of the list and put it back before each call.
    ProviderDouble::sent.clear();
    return out;
}

TEST_F(NetworkGameTest, TheHostBringsANewMemberUpToDate) {
    Host();
    CZorvProperty colour(KeyOf("colour"));
    colour.setS32(5);
    // Puts a value into the game's own set, so there is something to send when the new member is
    // brought up to date.
    game->GetProperties()->GetProperties().getProperty(colour.getIndex())->assign(colour);
    qvNetMember* member = AddRemote(3);
    ASSERT_EQ(qv_NetNotify_MemberJoined(member), 0);
    Frame();
    const std::vector<int> types = TypesSentTo(3);
    const int properties = QV::NetworkGame::GetTransport()->TypeNumber();
    EXPECT_NE(std::find(types.begin(), types.end(), properties), types.end()) << "the game's whole set";
    EXPECT_NE(std::find(types.begin(), types.end(), qv_NetSync_TypeNumber(13)), types.end()) << "the lost time";

    // A member does not: only the host keeps the shared values.
    game->LeaveSession();
    // The game is taken out of its session and its transport before the fixture joins the layer as
    // an ordinary member, so the second half runs with the same game but without the host role.
    game->StopNetworkConnection();
    JoinAsMember(4);
    qvNetMember* other = AddRemote(5);
    ASSERT_EQ(qv_NetNotify_MemberJoined(other), 0);
    Frame();
    EXPECT_TRUE(TypesSentTo(5).empty());
}

TEST_F(NetworkGameTest, InSyncOnlyInASessionAndTheGamePeriodFollowsItsNotifications) {
    Frame();
    EXPECT_FALSE(Bool("network_session_is_in_sync")) << "no transport";
    Connect();
    Frame();
    EXPECT_FALSE(Bool("network_session_is_in_sync")) << "layer state 2";
    QV::NetworkSessionDesc desc;
    game->HostSession(desc);
    Frame();
    // Being connected is not enough: the property turns true in the first frame after the session
    // exists.
    EXPECT_TRUE(Bool("network_session_is_in_sync"));

    // The notification is queued and takes effect in the next Frame, as does the one for the end
    // of the period.
    ASSERT_EQ(qv_NetNotify_GamePeriodStarted(1234), 0);
    Frame();
    EXPECT_TRUE(game->IsGameRunning());
    const std::uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(qv_NetNotify_GamePeriodEnded(data, 3), 0);
    Frame();
    EXPECT_FALSE(game->IsGameRunning());
}

// The network game starts and ends game periods, and asks for players, only through the transport's
// record: a transport decides how its periods run (the lobby's and the local network's both fill them).
TEST_F(NetworkGameTest, GamePeriodsAndPlayerRequestsGoThroughTheTransportsRecord) {
    game->BeginGamePeriod();
    EXPECT_TRUE(Answers::periodStarts.empty()) << "outside a session nothing starts";
    Host();
    Frame();
    game->BeginGamePeriod();
    ASSERT_EQ(Answers::periodStarts.size(), 1u);
    game->EndGamePeriodIfRunning();
    EXPECT_EQ(Answers::periodEnds, 0) << "no period runs";
    // The scripted start does not make a period run, so the running state is set by hand here. The
    // call to end it, which did nothing a moment ago, now reaches the provider.
    game->SetGameRunning(true);
    game->EndGamePeriodIfRunning();
    EXPECT_EQ(Answers::periodEnds, 1);

    qvNalPlayerRecord request;
    std::snprintf(request.name, sizeof request.name, "%s", "driver");
    EXPECT_EQ(qv_DataDist_RequestPlayer(request), 0);
    EXPECT_EQ(Answers::playerRequests, std::vector<std::string>{"driver"});
    EXPECT_FALSE(qv_DataDist_IsGamePeriodRunning()) << "the double's start records the period, nothing more";
    qvUdpBufferQuery query{12, 0};
    EXPECT_EQ(qv_DataDist_GetInfo(&query), kQvNetErrUnsupported) << "nor an information entry";
}

TEST_F(NetworkGameTest, SessionDefaultsAndMirroredSessionProperties) {
    QV::NetworkSessionDesc desc;
    game->FillSessionDefaults(desc);
    EXPECT_EQ(desc.maxMembers, 6);
    EXPECT_EQ(desc.maxPlayers, 6);
    EXPECT_EQ(desc.currentMaxPlayers, 6);
    // The session name keeps at most 127 characters of the computer name; a longer one is cut, a
    // shorter one is taken whole.
    EXPECT_EQ(std::string(desc.name), qvWin_GetComputerName().substr(0, 127));

    Connect();
    // The name is registered and given its value before the session starts, because the session
    // takes over the registered properties when it is created.
    game->RegisterSessionProperty("data_version");
    game->GetProperties()->GetProperties().getProperty(KeyOf("data_version"))->setS32(42);
    ASSERT_EQ(game->StartNetworkGame(), 0);
    QV::NetworkSession* hosted = qv_DataDist_GetSession();
    ASSERT_NE(hosted, nullptr);
    ASSERT_NE(hosted->FindProperty("data_version"), nullptr);
    EXPECT_EQ(hosted->FindProperty("data_version")->getS32(), 42);
    EXPECT_EQ(hosted->maxMembers, 6);

    // A later change of the game's own property follows into the session; a player's only marks.
    CZorvProperty changed(KeyOf("data_version"));
    changed.setS32(43);
    // The owner decides what a change does. From the game's own set the value 43 is copied into
    // the session; from owner 4, a player, the same call just marks player_property_changed.
    game->OnPropertyChanged(KeyOf("data_version"), QV::kNetGameOwnSetOwner, changed);
    EXPECT_EQ(hosted->FindProperty("data_version")->getS32(), 43);
    game->OnPropertyChanged(KeyOf("data_version"), 4, changed);
    ASSERT_NE(Prop("player_property_changed"), nullptr);
    EXPECT_TRUE(Prop("player_property_changed")->isChanged());
    // Unregistered names stay out.
    game->UnregisterSessionProperty("data_version");
    changed.setS32(44);
    game->OnPropertyChanged(KeyOf("data_version"), QV::kNetGameOwnSetOwner, changed);
    // Taking the name off the list stops further copies but does not remove the value already in
    // the session: 44 is not taken over and 43 remains.
    EXPECT_EQ(hosted->FindProperty("data_version")->getS32(), 43);
}

}  // namespace
}  // namespace qv_net_test

namespace qv_net_test {
namespace {

TEST_F(NetworkGameTest, AClientWhoseHostFallsSilentMigratesOrLeaves) {
    for (const bool migration : {false, true}) {
        SCOPED_TRACE(migration);
        // The fixture has already been set up once for the test, so each round starts by tearing
        // that down and building a fresh one. The second round would otherwise inherit the lost
        // session and the cleared migration flag of the first.
        TearDown();
        SetUp();
        if (!migration) qv_Migration_ClearFlags(kQvMigrationFlagAllowed);
        JoinAsMember(3, 1);
        // A second client is needed for the heartbeat check. With one other client the interval is
        // 10000 / 1 = 10000 ms, so a beat falls due before the 15 s of silence are over.
        AddRemote(4);
        int frames = 0;
        int beatsToOtherClient = 0;
        // Ends on either outcome, a lost connection or a started migration. The limit of 2000
        // frames, 32 s of test time, keeps a failure from looping for ever.
        while (game->connectionLost == 0 && game->GetNetworkState() != QV::kNetGameMigrating && frames < 2000) {
            Frame(16);
            ++frames;
            for (const SentMessage& m : TakeMessages())
                beatsToOtherClient += m.type == game->GetHeartBeat()->TypeNumber() && qv_NetAddress_Equal(m.to, Peer(4));
        }
        // In 16 ms steps the first frame count past the limit is 938, which is 15008 ms. Together
        // with the upper bound of 15064 ms, the check accepts 938 to 941 frames.
        EXPECT_GT(frames * 16, 15000) << "not before 15 s of silence";
        EXPECT_LE(frames * 16, 15000 + 4 * 16) << "silence is counted by the receive, after the watch";
        EXPECT_GE(beatsToOtherClient, 1) << "the other client heard from this one meanwhile";
        if (!migration) {
            EXPECT_EQ(game->connectionLost, 1);
            EXPECT_NE(qv_DataDist_GetState(), kQvNetStateInSession) << "the session was left";
            continue;
        }
        EXPECT_EQ(game->connectionLost, 0);
        EXPECT_TRUE(Bool("host_migrating"));
        EXPECT_TRUE(qv_Migration_IsActive());
        // No lobby names a new owner here: 10 s in state 2, then the migration fails and the session is left.
        for (int i = 0; i < 700 && game->GetNetworkState() == QV::kNetGameMigrating; ++i) Frame(16);
        // The loop above allows 700 frames of 16 ms, or 11.2 s, which leaves room for the 10 s
        // wait to run out.
        EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
        EXPECT_FALSE(Bool("host_migrating"));
        EXPECT_NE(qv_DataDist_GetState(), kQvNetStateInSession);
        EXPECT_EQ(qv_Migration_GetState(), kQvMigrationNone);
    }
}

}  // namespace
}  // namespace qv_net_test

// ---- the script face ----

namespace qv_net_test {
namespace {

// Adds a Lua state with the game's classes to the network game fixture, so that scripts and C++
// checks work on the same game object.
class NetworkGameLuaTest : public NetworkGameTest {
protected:
    void SetUp() override {
        NetworkGameTest::SetUp();
        L = luaL_newstate();
        luaL_openlibs(L);
        game->RegisterLuaClasses(L);
    }
    void TearDown() override {
        // The state is closed before the base fixture destroys the game. Closing runs the
        // finalizers of values still alive, and these give back references to sessions and players
        // that must still exist then.
        if (L) lua_close(L);
        L = nullptr;
        NetworkGameTest::TearDown();
    }
    // Runs the chunk; its error text, or "" when it ran.
    std::string Run(const std::string& chunk) {
        // Loading and running both leave their error on top of the stack, so one branch serves
        // syntax errors and failed asserts alike. The text is copied before the pop, since Lua may
        // free its string afterwards; an error value without a text becomes "?".
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    // Runs a full collection, so that values no script can reach any more are finalized now and
    // the reference counts can be checked at a known point.
    void Collect() { lua_gc(L, LUA_GCCOLLECT, 0); }
    lua_State* L = nullptr;
};

TEST_F(NetworkGameLuaTest, TheGameObjectAnswersOutsideASession) {
    EXPECT_EQ(Run(R"(
        assert(matchmaking_state.invalid == -1 and matchmaking_state.request_sent == 0)
        assert(matchmaking_state.match_found_and_joined == 3 and matchmaking_state.match_canceled == 5)
        assert(NetworkGame:GetMaxNetworkPlayers() == 6)
        assert(select('#', NetworkGame:GetPlayerMe()) == 0, "no value, not nil")
        assert(NetworkGame:GetNumNetworkPlayers() == 0)
        assert(NetworkGame:GetIsInQvSession() == false and NetworkGame:LobbyIsValid() == false)
        assert(NetworkGame.unknown_field == nil)
        assert(NetworkGame[7] == nil, "a key that is no string")
        assert(select('#', NetworkGame:GetNetworkGames()) == 0)
        assert(NetworkGame:StartSecondPhaseOfLobbyCreation() == false)
        NetworkGame:ResetMatchmaking()
    )"), "");
    EXPECT_EQ(S32("matchmaking_state"), -1);
    // A method called with a dot has no object.
    EXPECT_NE(Run("NetworkGame.GetMaxNetworkPlayers()").find(
                  "Attempt to call null object (did you type '.' instead of ':') method GetMaxNetworkPlayers in class NetworkGame?"),
              std::string::npos);
    // "EnableHostMigration" switches the engine's migration permission; no argument means on.
    EXPECT_EQ(Run("NetworkGame:EnableHostMigration(false)"), "");
    EXPECT_EQ(qv_Migration_GetFlags() & kQvMigrationFlagAllowed, 0u);
    EXPECT_EQ(Run("NetworkGame:EnableHostMigration()"), "");
    EXPECT_NE(qv_Migration_GetFlags() & kQvMigrationFlagAllowed, 0u);
    // "SetJoinable"(false) is option 21 with 0 (not joinable).
    EXPECT_EQ(Run("NetworkGame:SetJoinable(false)"), "");
    // The getter reads the opposite way to the script call: true after SetJoinable(false), false
    // after SetJoinable().
    EXPECT_TRUE(qv_Net_GetOption21());
    EXPECT_EQ(Run("NetworkGame:SetJoinable()"), "");
    EXPECT_FALSE(qv_Net_GetOption21());
}

// A script that switches host migration off makes a client whose host falls silent leave with the lost
// connection instead of migrating.
TEST_F(NetworkGameLuaTest, WithHostMigrationSwitchedOffByAScriptAClientLeavesWhenItsHostFallsSilent) {
    JoinAsMember(3, 1);
    AddRemote(4);
    ASSERT_EQ(Run("NetworkGame:EnableHostMigration(false)"), "");
    // The loop stops at whichever outcome comes first, and the checks below it tell which one it
    // was.
    for (int frames = 0; frames < 2000 && game->connectionLost == 0 && game->GetNetworkState() != QV::kNetGameMigrating; ++frames)
        Frame(16);
    EXPECT_EQ(game->connectionLost, 1);
    EXPECT_NE(game->GetNetworkState(), QV::kNetGameMigrating);
    EXPECT_NE(qv_DataDist_GetState(), kQvNetStateInSession);
}

TEST_F(NetworkGameLuaTest, FieldsAreTheGamesNetworkedPropertiesAndReachEveryMember) {
    Host();
    // The host's own member record. Hosting through the scripted provider does not create one.
    AddRemote(2, kQvNetMemberLocal | kQvNetMemberHost);
    AddRemote(3);
    AddRemote(4);
    // Discards the traffic caused by setting up the members, so that what is found later comes
    // from the script's change.
    TakeMessages();
    // The host's own change travels like everybody's: it comes back through the session.
    EXPECT_EQ(Run("NetworkGame.lap_count = 3"), "");
    Frame();
    EXPECT_EQ(Run("assert(NetworkGame.lap_count == 3)"), "");
    const int properties = QV::NetworkGame::GetTransport()->TypeNumber();
    // One look at what was sent: each look takes the datagrams it read.
    qv_DataDist_Flush(kQvNetFlushEverything);
    const std::vector<SentDatagram> sent = ProviderDouble::sent;
    for (int member : {3, 4}) {
        ProviderDouble::sent = sent;
        const std::vector<int> types = TypesSentTo(member);
        EXPECT_NE(std::find(types.begin(), types.end(), properties), types.end()) << "member " << member;
    }
    EXPECT_EQ(Run("NetworkGame.lap_count = nil"), "");
    Frame();
    EXPECT_EQ(Run("assert(NetworkGame.lap_count == nil)"), "") << "nil empties it";
    EXPECT_EQ(Run("assert(NetworkGame:GetIsSessionManager() and NetworkGame:GetIsInQvSession())"), "");

    // Private slots: only from max - current max to max; the answer is 0 either way.
    QV::NetworkSession* session = qv_DataDist_GetSession();
    ASSERT_NE(session, nullptr);
    // With both limits at 6 the accepted range is 6 - 6 = 0 to 6. The request for 7 therefore
    // leaves the old count in place, and 2 is stored.
    session->maxPlayers = 6;
    session->currentMaxPlayers = 6;
    const std::int16_t before = session->privateSlots;
    EXPECT_EQ(Run("assert(NetworkGame:SetNumberOfPrivateSlot(7) == 0)"), "");
    EXPECT_EQ(session->privateSlots, before);
    EXPECT_EQ(Run("assert(NetworkGame:SetNumberOfPrivateSlot(2) == 0)"), "");
    EXPECT_EQ(session->privateSlots, 2);
}

TEST_F(NetworkGameLuaTest, SessionValuesHoldTheirReferencesUntilCollected) {
    Connect();
    QV::NetworkSession* entry = QV::CreateSessionManager()->CreateSession();
    entry->SetName("garage");
    entry->players = 2;
    entry->maxPlayers = 6;
    CZorvProperty level(KeyOf("level"));
    level.setString("docks");
    entry->SetProperty("level", level, false);
    Answers::list = entry;
    Answers::enumerate = {kQvNetErrStillRunning, 0};
    EXPECT_EQ(Run("NetworkGame:EnumNetworkGames(3)"), "");
    Frame();
    ASSERT_EQ(game->GetSessionList(), entry);
    entry->Release();  // the provider's hand-over: the list holds it now

    EXPECT_EQ(Run(R"(
        local a = NetworkGame:GetNetworkGames()
        local b = NetworkGame:GetNetworkGames()
        assert(a == b, "one entry, two values")
        assert(a ~= nil)
        assert(a:get_name() == "garage" and a:get_number_of_players() == 2 and a:get_absolute_max_players() == 6)
        assert(a.level == "docks" and a.missing == nil)
        a.level = "elsewhere"
        assert(a.level == "docks", "assignments are ignored")
        kept = a
        local ok, message = pcall(a.get_name)
        assert(not ok and message:find("method get_name in class network_session", 1, true))
    )"), "");
    Collect();
    // The script made several values for this entry, each with a reference of its own. The locals
    // went out of reach when the chunk ended, so after the collection the global "kept" accounts
    // for the single one left.
    EXPECT_EQ(entry->GetLuaReferences(), 1) << "only the kept value still holds one";
    EXPECT_EQ(Run("kept = nil"), "");
    Collect();
    EXPECT_EQ(entry->GetLuaReferences(), 0);

    // Joining: nil does nothing, a session starts the join.
    EXPECT_EQ(Run("NetworkGame:JoinNetworkGame(nil)"), "");
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameIdle);
    Answers::join = {kQvNetErrJoinInProgress};
    // The extra parentheses cut the call's results down to one, so the join receives exactly one
    // session however many the list returns.
    EXPECT_EQ(Run("NetworkGame:JoinNetworkGame((NetworkGame:GetNetworkGames()))"), "");
    EXPECT_EQ(game->GetNetworkState(), QV::kNetGameJoining);
}

TEST_F(NetworkGameLuaTest, PlayerValuesReachTheSessionsPlayers) {
    Host();
    qvNetMember* self = AddRemote(2, kQvNetMemberLocal | kQvNetMemberHost);
    qvNetMember* other = AddRemote(3);
    QV::NetworkPlayer* me = nullptr;
    QV::NetworkPlayer* them = nullptr;
    ASSERT_EQ(qv_DataDist_CreatePlayer(0, "me", kQvPlayerLocal, self, &me), 0);
    ASSERT_EQ(qv_DataDist_CreatePlayer(1, "them", 0, other, &them), 0);
    // The script below assigns "car" on this player, and a player's fields live in its property
    // set. The remote player is read through methods alone and gets no set here.
    me->CreatePropertySet();

    EXPECT_EQ(Run(R"(
        local me = NetworkGame:GetPlayerMe()
        assert(me:get_is_local() and me:get_ascii_name() == "me" and me:get_id() == 0)
        assert(me == NetworkGame:GetPlayerMe() and me ~= nil)
        assert(NetworkGame:GetNumNetworkPlayers() == 2)
        local a, b = NetworkGame:GetNetworkPlayers()
        assert(a ~= b and b:get_ascii_name() == "them" and not b:get_is_local())
        assert(b:get_player_id() == nil)
        me.car = "banger"
    )"), "");
    // The assigned value is read back in a second chunk after this Frame, and not in the chunk
    // that wrote it.
    Frame();
    EXPECT_EQ(Run(R"(
        local me = NetworkGame:GetPlayerMe()
        assert(me.car == "banger" and me.other == nil)
        assert(me.get_id == me.get_id, "methods come before properties")
    )"), "");
    Collect();
    EXPECT_EQ(me->GetLuaReferences(), 0) << "every pushed value gave its references back";
    EXPECT_EQ(them->GetLuaReferences(), 0);
}

}  // namespace
}  // namespace qv_net_test
