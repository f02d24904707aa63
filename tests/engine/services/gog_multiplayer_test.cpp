// The platform's multiplayer service and its lobby transport record over an in-memory lobby: the launch
// argument, the find, host and join machines as the message layer polls them, the lobby events, join
// requests, the lobby announcement and the host-migration hook. Cases that need a signed-in platform user
// run in a child process (the platform session lives to the end of its process).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/services/qv_GogMultiplayerService.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_GogTransport.h"
#include "engine/services/qv_ServiceListeners.h"
#include "memory_lobby.h"
#include "platform/net/qvNet_Sockets.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace gog_multiplayer_test {

using namespace QV::PlatformDependentServices;
using gog_test::MemoryLobby;
using QV::NetworkSession;

// Agrees to everything, so that in these tests a join is held up by the lobby listing and not by
// the application. The counter tells how many joins were reported as processed.
struct Listener final : MultiplayerServiceEventsListener {
    int processed = 0;
    void OnJoinProcessed(MultiplayerService*) override { ++processed; }
    bool IsMultiplayerAllowed(MultiplayerService*) override { return true; }
    bool QueryProfile(MultiplayerService*) override { return true; }
    void OnNetworkGameError(MultiplayerService*, int) override {}
    bool CanProcessJoin(MultiplayerService*) override { return true; }
    void OnMultiplayerStateChanged(MultiplayerService*) override {}
};

class GogMultiplayerTest : public ::testing::Test {
protected:
    // The service and the transport record reach this object through the global state, not through
    // a parameter, so SetUp has to install it and TearDown has to take it out again.
    MemoryLobby lobby;
    QV::CDataObject configuration;
    const qvSessionProvider* record = qv_GogNet_GetProvider();

    // The network state is global and may carry values from an earlier case. Disconnecting comes
    // first, then the state gets this test's lobby and a fresh data object built on it. The
    // operation log is cleared after that, so a test that compares the log sees its own calls
    // alone.
    void SetUp() override {
        qv_GogNet_Disconnect();
        qv_GogNet_State().lobby = &lobby;
        qv_GogNet_State().data = GogLobbyData(&lobby);
        lobby.operations.clear();
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
        unsetenv("QV_GALAXY_SIGNIN");
    }
    // Disconnects while the lobby is still installed, then removes the pointers. The state
    // outlives the fixture, and without this it would keep the address of a destroyed lobby.
    void TearDown() override {
        qv_GogNet_Disconnect();
        qv_GogNet_State().lobby = nullptr;
        qv_GogNet_State().data = GogLobbyData();
    }
    // Gives a lobby the values a listed session is read from. The limits are stored as text: "4"
    // under MAX_PLAYER comes back as maxPlayers 4 in the finding test.
    void AddLobby(std::uint64_t id, const std::string& name, std::uint64_t owner) {
        lobby.lobbies[id].owner = owner;
        lobby.Put(id, "name", name);
        lobby.Put(id, "MAX_PLAYER", "4");
        lobby.Put(id, "MAX_MEMBER", "4");
    }
    // Signs the platform user in (in a child process only).
    static void SignIn() {
        QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
        // Stops as soon as the user is signed in and gives up after three rounds; the check that
        // follows turns a missing sign-in into a failed child.
        for (int i = 0; i < 3 && !qv_Gog_IsSignedIn(); ++i) qv_Gog_ProcessData();
        QV_CHILD_CHECK(qv_Gog_IsSignedIn());
    }
    qv_test::TempFolder home{"qv_gog_mp"};
};

TEST(GogConnectArgument, TheNumberFifteenCharactersAfterThePlus) {
    // The '+', the word of 13 characters and the blank make 15, so the number begins at offset 15
    // from the plus sign. Text after a blank that follows the number is ignored, but a letter
    // inside it rejects the whole number: "12a4" gives 0, not 12. The largest 64-bit value is
    // accepted and one more gives 0. Zero also serves as the answer for no argument.
    const struct {
        const char* text;
        std::uint64_t lobby;
    } cases[] = {
        {"+connect_lobby 123456789", 123456789},
        {"game.exe -x +connect_lobby 18446744073709551615 -y", 18446744073709551615ull},
        {"+connect_lobby 18446744073709551616", 0},  // past 64 bits
        {"+connect_lobby 123456789012345678901", 0},  // 21 digits
        {"+connect_lobby 12a4", 0},
        {"+connect_lobb", 0},                          // fewer than 15 characters after the '+'
        {"+connect_lobby ", 0},
        {"connect_lobby 123", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_Gog_ReadConnectArgument(c.text), c.lobby) << (c.text ? c.text : "null");
}

// The message layer polls Enumerate: 130 means that the listing is still running, 0 hands over the
// sessions, and 123 reports a failure. The test takes the search through all three answers, using
// the length of the operation log to show when a new listing was really requested.
TEST_F(GogMultiplayerTest, FindingListsThenHandsTheChainOnceNewestFirst) {
    CGogMultiplayerService service(nullptr, configuration);
    NetworkSession* list = nullptr;
    EXPECT_EQ(record->Enumerate(&list, 0), 130);
    EXPECT_EQ(lobby.operations, std::vector<std::string>{"list"});
    // A repeated poll must not send another request, which is why the log still holds one entry.
    EXPECT_EQ(record->Enumerate(&list, 0), 130) << "still listing";
    EXPECT_EQ(lobby.operations.size(), 1u);

    AddLobby(11, "first", 0x0100000000000011ull);
    AddLobby(12, "second", 0x0100000000000012ull);
    // The lobbies are given as 11, 12 and come back as 12, 11, so a later entry stands ahead of
    // the earlier ones in the chain.
    service.OnListing({11, 12}, false);
    ASSERT_EQ(record->Enumerate(&list, 0), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "second");
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->name, "first");
    EXPECT_EQ(list->next->next, nullptr);
    EXPECT_EQ(list->maxPlayers, 4);

    // A data update refreshes the listed session; the next search starts a new listing.
    lobby.Put(11, "name", "renamed");
    service.OnDataUpdated(11, 0);
    // The list pointer was obtained before the update and is not fetched again, so the session has
    // been changed in place.
    EXPECT_STREQ(list->next->name, "renamed");
    // The finished result was handed out once; this poll begins a new search, visible as the
    // second "list" in the log.
    EXPECT_EQ(record->Enumerate(&list, 0), 130);
    EXPECT_EQ(lobby.operations.size(), 2u);

    // A failed listing answers 123 once, then searching starts over; a list that does not start is 123.
    service.OnListing({}, true);
    EXPECT_EQ(record->Enumerate(&list, 0), 123);
    // From here on the lobby refuses to start operations. The earlier failure has already been
    // reported, so this poll tries a new listing, and its refusal gives 123 directly without a 130
    // in between.
    lobby.operationsStart = false;
    EXPECT_EQ(record->Enumerate(&list, 0), 123);
}

// The lobby's record carries the session protocol's players and game periods, so that the network game,
// which reaches them only through the record, runs them over the lobby as over the local network.
TEST_F(GogMultiplayerTest, TheRecordCarriesTheSessionProtocolsPlayersAndGamePeriods) {
    // Compares the function addresses instead of calling through the record, so an entry that
    // points to a different function fails here even if it behaves alike.
    EXPECT_EQ(record->CreatePlayer, &qv_NetNal_CreatePlayer);
    EXPECT_EQ(record->StartGamePeriod, &qv_NetSession_StartGamePeriod);
    EXPECT_EQ(record->EndGamePeriod, &qv_NetNal_EndGamePeriod);
    EXPECT_EQ(record->IsGamePeriodRunning, &qv_NetNal_IsGamePeriodRunning);
    EXPECT_EQ(record->DestroyPlayer, &qv_NetNal_DestroyPlayer);
    EXPECT_EQ(record->FindAdapters, nullptr) << "a lobby has no adapters to list";
}

TEST_F(GogMultiplayerTest, AddressesCompareByKindLengthAndTheBytesTheLengthCovers) {
    qvNetAddress a, b;
    qv_Gog_MakePeerAddress(a, 0x0100000000000042ull);
    b = a;
    // Byte 20 lies outside the address's length and must not influence the result, whereas byte 7,
    // changed next, lies inside it.
    b.data[20] = 0x77;  // past the length
    EXPECT_TRUE(record->CompareAddress(&a, &b));
    b.data[7] ^= 1;
    EXPECT_FALSE(record->CompareAddress(&a, &b));
    // The address is restored before each remaining check, so the one field changed afterwards is
    // the sole reason for a mismatch.
    b = a;
    b.length = 9;
    EXPECT_FALSE(record->CompareAddress(&a, &b));
    b = a;
    b.kind = 4;
    EXPECT_FALSE(record->CompareAddress(&a, &b));
}

// A join request names the inviting user, not a lobby, so the service first asks for a listing and
// then looks for the lobby that this user owns. Until the listing is over the request stays active
// and the updates leave it waiting.
TEST_F(GogMultiplayerTest, JoinRequestsWaitForTheListingAndFillTheJoinSession) {
    CGogMultiplayerService service(nullptr, configuration);
    Listener listener;
    service.SetListener(&listener);
    const std::uint64_t inviter = 0x0100000000000077ull;
    service.OnGameJoinRequested(inviter, nullptr);
    EXPECT_TRUE(service.IsJoinActive());
    EXPECT_EQ(lobby.operations, std::vector<std::string>{"list"});
    service.OnGameJoinRequested(0x0100000000000078ull, "x");
    EXPECT_EQ(lobby.operations.size(), 1u) << "a second request while one is active is ignored";
    // The refused second request must not replace the inviter either, or the listing would be
    // searched for the wrong owner.
    EXPECT_EQ(qv_GogNet_State().data.GetInviter(), inviter);

    // As long as the lobby object reports a running list action, an update does not complete the
    // join.
    lobby.action = GogLobby::kList;
    for (int frame = 0; frame < 3; ++frame) service.Update();
    EXPECT_EQ(listener.processed, 0) << "waits frame by frame while the listing runs";
    EXPECT_TRUE(service.IsJoinActive());

    // Lobby 21 comes first in the listing but has another owner. Choosing 22 shows that the match
    // is made by owner and not by position.
    AddLobby(21, "not it", 0x0100000000000001ull);
    AddLobby(22, "the inviter's", inviter);
    lobby.Put(22, "GAME_TYPE", "RACE");
    service.OnListing({21, 22}, false);
    EXPECT_EQ(qv_GogNet_State().data.GetInviteLobby(), 22u);
    // The listing has already delivered its result, but the join moves on once the action is back
    // to none; the next update then finishes it.
    lobby.action = GogLobby::kNone;
    service.Update();
    EXPECT_EQ(listener.processed, 1);
    EXPECT_FALSE(service.IsJoinActive());
    NetworkSession* join = service.GetJoinSession();
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->lobbyId, 22u);
    EXPECT_STREQ(join->name, "the inviter's");
    EXPECT_EQ(join->gameType, u"RACE");
    EXPECT_EQ(join->sessionFlags, 2051u);
    // Before the lobby is entered, the join session's address carries the lobby's ID, 22, and not
    // the owner's. The joining test at the end shows the address turning into the owner's after
    // entry.
    EXPECT_EQ(qv_Gog_PeerIdOf(join->address), 22u);
}

// The launch lobby becomes a join request once the user is signed in and the service started; it is
// processed only when the listing holds that lobby.
TEST_F(GogMultiplayerTest, TheLaunchLobbyIsJoinedOnlyWhenTheListingHoldsIt) {
    // Runs the same steps twice, each time in a child process with a session of its own. Lobby 31
    // exists in memory in both runs; the listing alone differs, so its absence there is what keeps
    // the join from happening.
    for (const bool listed : {true, false}) {
        // The launch text is set before Initialise, after which lobby 31 is known. An update
        // before Start asks for nothing; the first one after sign-in and Start requests the
        // listing. Three more updates follow the result to show that neither outcome leads to a
        // second request.
        QV_RUN_IN_CHILD({
            CGogMultiplayerService service(nullptr, configuration);
            Listener listener;
            service.SetListener(&listener);
            service.SetLaunchInfo("game.exe +connect_lobby 31", "v1.0.0.9902");
            QV_CHILD_CHECK(service.Initialise() == 0);
            QV_CHILD_CHECK(service.GetLaunchLobby() == 31u);
            service.Update();
            QV_CHILD_CHECK(lobby.operations.empty() && !service.IsJoinActive()) << "not started: nothing asked yet";
            SignIn();
            QV_CHILD_CHECK(service.Start() == 0);
            lobby.action = GogLobby::kList;
            service.Update();
            QV_CHILD_CHECK(lobby.operations == std::vector<std::string>{"list"});
            QV_CHILD_CHECK(service.IsJoinActive() && listener.processed == 0) << "waits for the listing";
            AddLobby(21, "another", 0x0100000000000001ull);
            AddLobby(31, "the launch lobby", 0x0100000000000002ull);
            service.OnListing(listed ? std::vector<std::uint64_t>{21, 31} : std::vector<std::uint64_t>{21}, false);
            lobby.action = GogLobby::kNone;
            for (int frame = 0; frame < 3; ++frame) service.Update();
            QV_CHILD_CHECK(!service.IsJoinActive());
            QV_CHILD_CHECK(lobby.operations.size() == 1u) << "the launch lobby is asked for once";
            if (listed) {
                // The count is still 1 after three updates, so the completed join was reported a
                // single time.
                QV_CHILD_CHECK(listener.processed == 1 && service.IsJoinDone());
                NetworkSession* join = service.GetJoinSession();
                QV_CHILD_CHECK(join && join->lobbyId == 31u && std::string(join->name) == "the launch lobby");
            } else {
                // An unlisted lobby ends the request without success: it is neither active nor
                // done, and the application is not notified.
                QV_CHILD_CHECK(listener.processed == 0 && !service.IsJoinDone()) << "a lobby not listed is not joined";
            }
            service.Stop();
        });
    }
}

// An announcement has to pass several conditions before it starts a rejoin: it comes from the
// member known as host, has the full 12 bytes, and names a lobby other than the current one. Each
// of the first three calls breaks one condition and leaves the others intact, so the empty log
// covers them separately.
TEST_F(GogMultiplayerTest, TheLobbyAnnouncementIsTakenFromTheHostOnly) {
    ASSERT_EQ(qv_DataDist_Init(), 0);
    CGogMultiplayerService service(nullptr, configuration);
    lobby.current = 0x0200000000000005ull;
    qvNetMemberDesc host;
    qv_Gog_MakePeerAddress(host.reported, 0x0100000000000099ull);
    // The message layer has to know a host member for the sender's address to be compared with.
    // The stranger's address differs from it in the last digit and is not added.
    ASSERT_EQ(qv_DataDist_AddMember(&host, kQvNetMemberHost, 0), 0);
    qvNetAddress stranger;
    qv_Gog_MakePeerAddress(stranger, 0x0100000000000098ull);

    // Builds the 12-byte body: byte 3 is 1 and bytes 4 to 11 hold the ID, least significant byte
    // first. For 0x0200000000000006 byte 4 is 6, byte 11 is 2 and those between are 0.
    const auto body = [](std::uint64_t id) {
        std::vector<std::uint8_t> b(12, 0);
        b[3] = 1;
        for (int i = 0; i < 8; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
        return b;
    };
    const auto other = body(0x0200000000000006ull);
    const auto same = body(lobby.current);
    service.OnPdMessage(other.data(), 12, stranger);
    service.OnPdMessage(other.data(), 11, host.reported);
    service.OnPdMessage(same.data(), 12, host.reported);
    EXPECT_TRUE(lobby.operations.empty());
    service.OnPdMessage(other.data(), 12, host.reported);
    EXPECT_EQ(lobby.operations, std::vector<std::string>{"rejoin"});
    qv_DataDist_Shutdown();
}

// The members hear of a migrated lobby: "PD_Message" leaves as a 12-byte message to every other member, and
// the receiving member's handler takes it (here it comes back from the host's own address).
std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> g_sent;
// Copies the bytes, so the test can examine them after the transport has gone on to use its buffer
// for something else. Returning true reports the packet as sent.
bool CaptureSend(const void* data, std::uint32_t size, std::uint64_t to) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    g_sent.emplace_back(to, std::vector<std::uint8_t>(b, b + size));
    return true;
}
bool NothingAvailable(std::uint32_t*) { return false; }
bool NothingRead(void*, std::uint32_t*, std::uint64_t*) { return false; }
std::uint64_t NoLobby() { return 0; }
// The initialiser is positional, so the functions have to stay in the order of the port's fields:
// send, availability, read, current lobby. The last three answer with nothing, which leaves
// sending as the one direction that works.
const GogPacketPort kCapturePort{CaptureSend, NothingAvailable, NothingRead, NoLobby};

// Sends an announcement through the real message layer and transport, with the packet port
// replaced by one that records. There are two members, the local host and one remote, so a single
// packet to the remote is expected; the host does not send to itself through the port.
TEST_F(GogMultiplayerTest, TheNewLobbyIsAnnouncedToTheMembers) {
    ASSERT_EQ(qv_DataDist_Init(), 0);
    // The message types are registered first, because the check further down looks up the wire
    // number of type 20.
    ASSERT_EQ(qv_NetNal_RegisterMessages(), 0);
    qv_GogTransport_SetPort(&kCapturePort);
    qv_GogTransport_Reset();
    // Static, so that the voice buffer and the counter keep their addresses for the transport,
    // which is given pointers to them.
    static std::uint8_t voice[kGogVoiceBufferBytes];
    static int slots = 0;
    qv_GogTransport_SetLocalUser(0x0100000000000001ull);
    qv_GogTransport_SetVoice(voice, kGogVoiceBufferBytes, 0.1f, &slots);
    qvSessionProvider provider;
    provider.SendBundle = SendMessage;
    ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
    ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
    qvNetMemberDesc self, member;
    qv_Gog_MakePeerAddress(self.reported, 0x0100000000000001ull);
    qv_Gog_MakePeerAddress(member.reported, 0x0100000000000002ull);
    ASSERT_EQ(qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0), 0);
    ASSERT_EQ(qv_DataDist_AddMember(&member, 0, 1), 0);

    CGogMultiplayerService service(nullptr, configuration);
    // Discards whatever hosting and adding the members may have sent, so that the count of one
    // refers to the announcement.
    g_sent.clear();
    const std::uint64_t lobbyId = 0x0200000000000A0Bull;
    ASSERT_EQ(service.AnnounceLobby(lobbyId), 0);
    // Announcing puts the message in the queue; the flush makes it leave as a packet.
    qv_DataDist_Flush(kQvNetFlushEverything);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].first, 0x0100000000000002ull);
    const std::vector<std::uint8_t>& p = g_sent[0].second;
    const int number = qv_NetNal_TypeNumber(20);
    bool found = false;
    // Searches the packet for the message instead of assuming its position. A match needs the type
    // number in the low-order-first word, once the mask has removed the other bits, then the
    // length 12 and the marker 1. Other bytes might look like this by chance, so the ID is
    // compared too and the search goes on after a mismatch. The loop bound keeps all 12 bytes read
    // inside the packet.
    for (std::size_t at = 12; at + 12 <= p.size(); ++at) {
        if (((p[at] | (p[at + 1] << 8)) & kQvNetWordNumberMask) != number || p[at + 2] != 12 || p[at + 3] != 1) continue;
        std::uint64_t id = 0;
        // Puts the ID together from its lowest byte: 0x0200000000000A0B lies in the packet as 0B
        // 0A 00 00 00 00 00 02.
        for (int b = 0; b < 8; ++b) id |= static_cast<std::uint64_t>(p[at + 4 + static_cast<std::size_t>(b)]) << (8 * b);
        found = found || id == lobbyId;
    }
    EXPECT_TRUE(found) << "a 12-byte body: byte 3 = 1, then the lobby's ID least significant first";
    // Shuts the message layer down while its transport still has a port, and takes the port away
    // last. These are global, so later tests would otherwise meet this test's members and
    // functions.
    qv_DataDist_Shutdown();
    qv_GogTransport_Reset();
    qv_GogTransport_SetPort(nullptr);
}

// Goes through the hook's conditions one at a time. With migration not allowed it answers true and
// does nothing; with its argument true, or with lobby migration switched off, it answers false and
// does nothing. When all conditions hold, the members are told first and the migration is
// requested second.
TEST_F(GogMultiplayerTest, TheHostMigrationHookAsksTheMembersToRejoinThenMigrates) {
    CGogMultiplayerService service(nullptr, configuration);
    const std::uint32_t flags = qv_Migration_GetFlags();
    qv_Migration_ClearFlags(kQvMigrationFlagAllowed);
    EXPECT_TRUE(service.HostMigrationProcess(false)) << "migration off: nothing to do";
    EXPECT_TRUE(lobby.operations.empty());
    qv_Migration_SetFlags(kQvMigrationFlagAllowed);
    EXPECT_FALSE(service.HostMigrationProcess(true));
    service.SetLobbyMigration(false);
    EXPECT_FALSE(service.HostMigrationProcess(false));
    service.SetLobbyMigration(true);
    EXPECT_TRUE(lobby.operations.empty());
    EXPECT_TRUE(service.HostMigrationProcess(false));
    // The size 7 is the six letters of REJOIN and the terminating zero.
    EXPECT_EQ(lobby.operations, (std::vector<std::string>{"message 7 REJOIN", "migrate 0"}));
    // Clears all bits before setting the saved ones, so that a flag set by this test does not
    // remain beside them.
    qv_Migration_ClearFlags(~0u);
    qv_Migration_SetFlags(flags);
}

// Calls the event handlers directly, without a hosted or joined session. In hostState 3 stands for
// a failed creation; in joinState 3 means entered and 4 means that the entry failed. These are the
// values the host and join polls act on.
TEST_F(GogMultiplayerTest, LobbyEventsOutsideASession) {
    CGogMultiplayerService service(nullptr, configuration);
    GogNetState& s = qv_GogNet_State();
    // A lobby made when nobody hosts any more is left again, and hosting reports the failure.
    s.data.RecordValue("MODE", "x");
    // The platform reports success here, but there is no longer a host waiting for it. The lobby
    // is given up, the values recorded for it are dropped, and the state is the same as after a
    // real failure.
    service.OnCreated(0x0200000000000051ull, true);
    EXPECT_EQ(lobby.operations, std::vector<std::string>{"leave"});
    EXPECT_EQ(s.hostState, 3);
    EXPECT_TRUE(s.data.RecordedValues().empty());
    service.OnCreated(0, false);
    EXPECT_EQ(s.hostState, 3);

    // Entering another's lobby settles the join; the lobby's own owner is not joining.
    lobby.current = 0x0200000000000052ull;
    lobby.lobbies[lobby.current].owner = 0x0100000000000005ull;
    service.OnEntered(lobby.current, false);
    EXPECT_EQ(s.joinState, 4);
    service.OnEntered(lobby.current, true);
    EXPECT_EQ(s.joinState, 3);

    // A rejoin that ends outside a session leaves the lobby; a migration outside one does nothing; every
    // lobby message starts a rejoin.
    lobby.operations.clear();
    service.OnRejoined(lobby.current, true);
    service.OnMigrated(lobby.current, true);
    service.OnMessageReceived(lobby.current, 7, 0, "REJOIN", 7);
    // Comparing the whole log also covers the migration event: "leave" comes from the rejoin and
    // "rejoin" from the message, so the event between them added nothing.
    EXPECT_EQ(lobby.operations, (std::vector<std::string>{"leave", "rejoin"}));
    EXPECT_TRUE(service.IsCurrentSession(nullptr));
}

// The second Start is refused with 123 and must not register again, hence the single callback.
// Stop removes both the callbacks and the provider entry, and the service can then be started once
// more.
TEST_F(GogMultiplayerTest, StartingTwiceIs123AndStopRemovesEverything) {
    CGogMultiplayerService service(nullptr, configuration);
    ASSERT_EQ(service.Start(), 0);
    EXPECT_EQ(service.Start(), 123);
    EXPECT_EQ(qv_DataDist_GetProvider(0), record) << "placed before every other transport";
    EXPECT_EQ(lobby.callbacks.size(), 1u);
    service.Stop();
    EXPECT_TRUE(lobby.callbacks.empty());
    EXPECT_NE(qv_DataDist_GetProvider(0), record);
    EXPECT_EQ(service.Start(), 0);
    service.Stop();
}

// Takes a host through its life: a failed creation, a successful one, publishing, repairing a
// changed value and leaving. While the lobby is being created the poll answers 134; a failure
// gives 123 and returns the layer to the attached state, so hosting can be tried again. The socket
// start count is compared with its value before Start, because other code in the process may hold
// the socket layer too.
TEST_F(GogMultiplayerTest, HostingCreatesALobbyThenPublishesTheSession) {
    // The session's values reach the lobby in the poll that completes hosting, among them the
    // signed-in user's name, ann. Later an update restores MAX_PLAYER from 9 to 6, so the
    // session's description takes precedence over what the lobby holds.
    QV_RUN_IN_CHILD({
        SignIn();
        CGogMultiplayerService service(nullptr, configuration);
        service.SetLaunchInfo("", "v1.0.0.9902");
        const int sockets = qvNet_GetStartupCount();
        QV_CHILD_CHECK(service.Start() == 0);
        QV_CHILD_CHECK(qv_DataDist_AttachTransport(record) == 0);
        QV_CHILD_CHECK(qvNet_GetStartupCount() == sockets + 1) << "the transport starts the socket layer";
        QV_CHILD_CHECK(qv_DataDist_GetLargestBundle() == 1200u);
        QV_CHILD_CHECK(qv_GogTransport_GetLocalUser() == qv_Gog_GetUserId());

        // A creation that fails: 123 once, then it starts over.
        QV::NetworkSessionDesc desc;
        desc.maxPlayers = 6;
        desc.maxMembers = 6;
        QV_CHILD_CHECK(qv_DataDist_Host(&desc) == 134);
        QV_CHILD_CHECK(lobby.operations == std::vector<std::string>{"create 6"});
        service.OnCreated(0, false);
        QV_CHILD_CHECK(qv_DataDist_ContinueHost() == 123);
        QV_CHILD_CHECK(qv_DataDist_GetState() == kQvNetStateAttached);
        QV_CHILD_CHECK(qv_DataDist_Host(&desc) == 134);

        lobby.current = 0x0200000000000031ull;
        lobby.lobbies[lobby.current].owner = qv_Gog_GetUserId();
        lobby.operations.clear();
        service.OnCreated(lobby.current, true);
        QV_CHILD_CHECK(lobby.operations == std::vector<std::string>{"joinable 1"});
        QV_CHILD_CHECK(qv_DataDist_ContinueHost() == 0);
        QV_CHILD_CHECK(qv_DataDist_IsHost());
        QV_CHILD_CHECK(lobby.GetLobbyData("MAX_PLAYER", 0) == "6");
        QV_CHILD_CHECK(lobby.GetLobbyData("BUILD_NUMBER", 0) == "v1.0.0.9902");
        QV_CHILD_CHECK(lobby.GetLobbyData("name", 0) == "ann") << lobby.GetLobbyData("name", 0);
        const qvNetMember* local = qv_DataDist_GetLocalMember();
        QV_CHILD_CHECK(local && qv_Gog_PeerIdOf(local->address) == qv_Gog_GetUserId());

        // The host's update writes again what the lobby lost.
        lobby.Put(0, "MAX_PLAYER", "9");
        service.Update();
        QV_CHILD_CHECK(lobby.GetLobbyData("MAX_PLAYER", 0) == "6");

        // Leaving as host: the members hear the session is lost and the lobby is left.
        lobby.operations.clear();
        QV_CHILD_CHECK(qv_DataDist_LeaveStep() == 135) << "the host closes the session, then waits";
        QV_CHILD_CHECK(lobby.operations.empty()) << "the lobby is left only at the end";
        QV_CHILD_CHECK(qv_DataDist_LeaveStep() == 135) << "until the session's members have departed";
        QV_CHILD_CHECK(lobby.operations.empty());
        for (int frame = 0; frame < 2; ++frame) {  // the close, then the members' notices, are taken in
            // Flushes before it receives, so that what this side has queued can be taken in during
            // the same round. The second round is for the notices that follow from the close.
            qv_DataDist_Flush(kQvNetFlushEverything);
            qv_DataDist_Receive();
        }
        QV_CHILD_CHECK(qv_DataDist_GetMemberCount() == 0);
        QV_CHILD_CHECK(qv_DataDist_LeaveStep() == 0);
        QV_CHILD_CHECK(lobby.operations == std::vector<std::string>{"leave"});
        service.Stop();
        QV_CHILD_CHECK(qvNet_GetStartupCount() == sockets) << "and cleans it up when it stops";
    });
}

// The record's member and player operations: a host that drops a member it gave up on removes it and,
// by the next receive, its players; kicking a remote player destroys it. A client drops nothing itself.
TEST_F(GogMultiplayerTest, TheHostDropsMembersAndKicksPlayersThroughTheRecord) {
    // Dropping a member takes two rounds to reach its player: after the first the member is gone
    // and the player is an orphan, after the second the player is gone as well. Kicking works on
    // the player alone, so the member count stays at one less than before.
    QV_RUN_IN_CHILD({
        SignIn();
        CGogMultiplayerService service(nullptr, configuration);
        QV_CHILD_CHECK(service.Start() == 0);
        QV_CHILD_CHECK(qv_DataDist_AttachTransport(record) == 0);
        QV::NetworkSessionDesc desc;
        desc.maxPlayers = 4;
        desc.maxMembers = 4;
        QV_CHILD_CHECK(qv_DataDist_Host(&desc) == 134);
        lobby.current = 0x0200000000000051ull;
        lobby.lobbies[lobby.current].owner = qv_Gog_GetUserId();
        service.OnCreated(lobby.current, true);
        QV_CHILD_CHECK(qv_DataDist_ContinueHost() == 0);

        const auto addRemote = [](std::uint64_t user) {
            // Adds a remote member under the given user ID together with one player of its own.
            // Both addresses are set to the same peer, and the number -1 leaves the choice of
            // member and player numbers to the message layer.
            qvNetMemberDesc peer;
            qv_Gog_MakePeerAddress(peer.reported, user);
            peer.seenFrom = peer.reported;
            qvNetMember* member = nullptr;
            qv_DataDist_AddMember(&peer, 0, -1, &member);
            QV::NetworkPlayer* player = nullptr;
            qv_DataDist_CreatePlayer(-1, "driver", 0, member, &player);
            // Returns the player's number and not its pointer, because the test destroys the
            // player and has to look it up again afterwards. A player that could not be created
            // shows as -1, which the check on the results catches.
            return std::make_pair(member, player ? player->id : -1);
        };
        const auto [lost, lostPlayer] = addRemote(0x0100000000000201ull);
        const auto [kept, keptPlayer] = addRemote(0x0100000000000202ull);
        QV_CHILD_CHECK(lost && kept && lostPlayer >= 0 && keptPlayer >= 0);
        const int members = qv_DataDist_GetMemberCount();

        QV_CHILD_CHECK(qv_DataDist_DropMember(lost) == 0);
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
        QV_CHILD_CHECK(qv_DataDist_GetMemberCount() == members - 1);
        const QV::NetworkPlayer* orphan = qv_DataDist_FindPlayer(lostPlayer);
        QV_CHILD_CHECK(orphan && orphan->IsOrphan()) << "its player is orphaned by the leave notice";
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
        QV_CHILD_CHECK(qv_DataDist_FindPlayer(lostPlayer) == nullptr) << "then destroyed";

        QV::NetworkPlayer* kicked = qv_DataDist_FindPlayer(keptPlayer);
        QV_CHILD_CHECK(kicked != nullptr);
        kicked->Kick();
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
        QV_CHILD_CHECK(qv_DataDist_FindPlayer(keptPlayer) == nullptr) << "the kicked player is destroyed";
        QV_CHILD_CHECK(qv_DataDist_GetMemberCount() == members - 1) << "its member stays";
        service.Stop();
    });
}

// Covers the three ways a join can begin. A description without a lobby ID is refused with 123. A
// lobby that cannot be entered gives 146 twice: the first call records the failure as state 4, the
// second leaves the lobby and resets the state to 0, which makes a new attempt possible. Otherwise
// 133 means that the join is still in progress.
TEST_F(GogMultiplayerTest, JoiningEntersTheLobbyAndHandsOverToTheHandshake) {
    // In the successful join the state goes from 3, entered, to 2 when the next poll starts the
    // handshake. From then on the session's address is that of the lobby's owner, since the
    // handshake is held with a user and not with the lobby.
    QV_RUN_IN_CHILD({
        SignIn();
        CGogMultiplayerService service(nullptr, configuration);
        QV_CHILD_CHECK(service.Start() == 0);
        QV_CHILD_CHECK(qv_DataDist_AttachTransport(record) == 0);

        // Without a lobby ID there is nothing to join.
        QV::NetworkSessionDesc none;
        QV_CHILD_CHECK(qv_DataDist_Join(&none) == 123);

        // A lobby that cannot be entered: 146, then 146 again with the lobby left and the state back at 0.
        QV::NetworkSessionDesc target;
        target.lobbyId = 0x0200000000000041ull;
        lobby.operationsStart = false;
        QV_CHILD_CHECK(qv_DataDist_Join(&target) == 146);
        QV_CHILD_CHECK(qv_GogNet_State().joinState == 4);
        QV_CHILD_CHECK(qv_DataDist_Join(&target) == 146);
        QV_CHILD_CHECK(qv_GogNet_State().joinState == 0);
        QV_CHILD_CHECK((lobby.operations == std::vector<std::string>{"enter " + std::to_string(*target.lobbyId), "leave"}));

        // Entered: the handshake starts towards the lobby's owner.
        lobby.operationsStart = true;
        lobby.operations.clear();
        const std::uint64_t owner = 0x0100000000000123ull;
        lobby.lobbies[*target.lobbyId].owner = owner;
        QV_CHILD_CHECK(qv_DataDist_Join(&target) == 133);
        QV_CHILD_CHECK(qv_DataDist_ContinueJoin() == 133) << "waiting to enter";
        lobby.current = *target.lobbyId;
        service.OnEntered(lobby.current, true);
        QV_CHILD_CHECK(qv_GogNet_State().joinState == 3);
        QV_CHILD_CHECK(qv_DataDist_ContinueJoin() == 133);
        QV_CHILD_CHECK(qv_GogNet_State().joinState == 2);
        QV_CHILD_CHECK(qv_DataDist_GetSession() && qv_Gog_PeerIdOf(qv_DataDist_GetSession()->address) == owner)
            << "the session is reached at its lobby's owner";
        service.Stop();
    });
}

}  // namespace gog_multiplayer_test
