// The session's players: ids, the list and its walk, the local settings and the life-cycle hooks.
#include "net_layer_fixture.h"

#include <string>
#include <vector>

#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

namespace qv_net_test {
namespace {

// Records the hooks a game would override.
class HookPlayer : public QV::NetworkPlayer {
public:
    // Static because the factory makes the players and the record must still be readable after a
    // player has been destroyed.
    static inline std::vector<std::string> calls;
    void OnCreated() override { calls.push_back("created"); }
    // The id is written down during the call, so the tests can tell which player went after the
    // object is gone.
    void OnDestroying() override { calls.push_back("destroying " + std::to_string(id)); }
    void OnLeaving(std::uint32_t reason) override { calls.push_back("leaving " + std::to_string(reason)); }
    void OnDropped(std::uint32_t reason) override { calls.push_back("dropped " + std::to_string(reason)); }
    void OnMuteChanged() override { calls.push_back("mute"); }
};

// Has the session create HookPlayer objects through the class factory, so a test can follow the
// life of a player by reading the recorded calls.
class NetPlayersTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        // The record is shared by all tests and would otherwise still hold calls from the previous
        // one.
        HookPlayer::calls.clear();
        QV::ClassFactory::Register<HookPlayer>("NetworkPlayer");
    }
    void TearDown() override {
        // The players go before their class is unregistered and before the base fixture closes the
        // layer.
        qv_DataDist_ClearPlayers();
        QV::ClassFactory::Unregister("NetworkPlayer");
        NetLayerTest::TearDown();
    }
    // An id of -1 asks for the lowest free one. A refused creation is reported as a failure, but
    // the helper still returns, since ASSERT cannot be used in a function that returns a value;
    // the result may then be null.
    QV::NetworkPlayer* Make(int id = -1, std::uint16_t flags = 0, qvNetMember* owner = nullptr) {
        QV::NetworkPlayer* p = nullptr;
        EXPECT_EQ(qv_DataDist_CreatePlayer(id, "driver", flags, owner, &p), 0);
        return p;
    }
};

TEST_F(NetPlayersTest, IdsRunOutAtThirtyTwoAndTheLowestFreeIsReused) {
    // Ids are given out in order, 0 to 31, until every one is taken.
    for (int i = 0; i < kQvNetMaxPlayers; ++i) ASSERT_EQ(Make()->id, i);
    QV::NetworkPlayer* none = nullptr;
    EXPECT_EQ(qv_DataDist_CreatePlayer(-1, "x", 0, nullptr, &none), kQvNetErrNoPlayerSlot);
    EXPECT_EQ(none, nullptr);
    // 20 is freed before 7, yet 7 is handed out first: the lowest free id wins, not the one freed
    // first.
    EXPECT_EQ(qv_DataDist_RemovePlayer(qv_DataDist_FindPlayer(20)), 0);
    EXPECT_EQ(qv_DataDist_RemovePlayer(qv_DataDist_FindPlayer(7)), 0);
    EXPECT_EQ(Make()->id, 7);
    EXPECT_EQ(Make()->id, 20);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), kQvNetMaxPlayers);
}

TEST_F(NetPlayersTest, GivenIdsAreCheckedAndUnknownPlayersRefused) {
    QV::NetworkPlayer* p = nullptr;
    // 32 is the first id past the range.
    EXPECT_EQ(qv_DataDist_CreatePlayer(32, "x", 0, nullptr, &p), kQvNetErrNoPlayerSlot);
    EXPECT_EQ(qv_DataDist_CreatePlayer(255, "x", 0, nullptr, &p), kQvNetErrNoPlayerSlot);
    Make(5);
    // An id already in use gets the same error as one out of range, and the player that holds it
    // is left alone.
    EXPECT_EQ(qv_DataDist_CreatePlayer(5, "x", 0, nullptr, &p), kQvNetErrNoPlayerSlot);
    // One bit per id. Only bit 5 is set, so the three refused calls reserved nothing.
    EXPECT_EQ(qv_DataDist_GetUsedPlayerIds(), 1u << 5);

    // Never added to the session's list, so removing it must be refused and must not destroy it. A
    // null pointer gets the same error.
    QV::NetworkPlayer stray;
    EXPECT_EQ(qv_DataDist_RemovePlayer(&stray), kQvNetErrUnknownPlayer);
    EXPECT_EQ(qv_DataDist_RemovePlayer(nullptr), kQvNetErrUnknownPlayer);
}

TEST_F(NetPlayersTest, MadeThroughTheFactoryWithNameCut) {
    QV::NetworkPlayer* p = nullptr;
    ASSERT_EQ(qv_DataDist_CreatePlayer(-1, std::string(200, 'n'), kQvPlayerLocal, nullptr, &p), 0);
    EXPECT_NE(dynamic_cast<HookPlayer*>(p), nullptr);
    // Names keep at most 127 characters, in the narrow form and in the wide one.
    EXPECT_EQ(std::string(p->GetName()), std::string(127, 'n'));
    EXPECT_EQ(p->GetWideName(), std::u16string(127, u'n'));
    EXPECT_TRUE(p->HasPropertyBeenSet());
    EXPECT_TRUE(p->IsLocal());

    // With no class registered the creation still succeeds and yields a plain NetworkPlayer, which
    // is why the cast gives null.
    QV::ClassFactory::Unregister("NetworkPlayer");
    EXPECT_EQ(dynamic_cast<HookPlayer*>(Make()), nullptr);
}

TEST_F(NetPlayersTest, DestroyingCallsTheHookBeforeLeavingTheList) {
    Make();
    QV::NetworkPlayer* second = Make();
    EXPECT_EQ(qv_DataDist_RemovePlayer(second), 0);
    // The hook still sees the player's id, and the player that stays behind is not told anything.
    EXPECT_EQ(HookPlayer::calls, std::vector<std::string>{"destroying 1"});
    EXPECT_EQ(qv_DataDist_FindPlayer(1), nullptr);
    EXPECT_EQ(qv_DataDist_GetUsedPlayerIds(), 1u);
}

TEST_F(NetPlayersTest, MuteAndKickIgnoreOwnPlayers) {
    QV::NetworkPlayer* local = Make(-1, kQvPlayerLocal);
    // A new player starts with its property mark set, so the mark is cleared before looking for a
    // change.
    local->ClearPropertySet();
    local->ToggleLocalMute();
    local->Kick();
    EXPECT_FALSE(local->IsLocallyMuted());
    EXPECT_FALSE(local->HasPropertyBeenSet());
    EXPECT_EQ(local->flags & kQvPlayerKicked, 0);

    // An orphan is treated like a local player here: muting it has no effect.
    QV::NetworkPlayer* orphan = Make(-1, kQvPlayerOrphan);
    orphan->ToggleLocalMute();
    EXPECT_FALSE(orphan->IsLocallyMuted());

    QV::NetworkPlayer* remote = Make();
    remote->ClearPropertySet();
    remote->ToggleLocalMute();
    EXPECT_TRUE(remote->IsLocallyMuted());
    EXPECT_TRUE(remote->HasPropertyBeenSet());
    remote->ToggleLocalMute();
    EXPECT_FALSE(remote->IsLocallyMuted());
    // No session is open in this test, so the kick shows only as a flag. Inside a session the
    // transport is asked as well, which is tested at the end of this file.
    remote->Kick();
    EXPECT_NE(remote->flags & kQvPlayerKicked, 0);
    // Just the two toggles of the remote player are recorded. The refused ones on the local player
    // and the orphan call no hook.
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"mute", "mute"}));

    remote->ClearPropertySet();
    remote->SetSpeakingLevel(3);
    EXPECT_EQ(remote->speakingLevel, 3);
    EXPECT_TRUE(remote->HasPropertyBeenSet());
}

TEST_F(NetPlayersTest, LeavingPlayersOfTimedOutMembersAreDropped) {
    HostWithLocal();
    // The flag on the owner decides which hook runs: a player of a timed-out member is dropped,
    // one of a live member leaves.
    qvNetMember* lost = AddRemote(3, kQvNetMemberTimedOut);
    qvNetMember* fine = AddRemote(4);
    QV::NetworkPlayer* a = Make(-1, 0, lost);
    QV::NetworkPlayer* b = Make(-1, 0, fine);
    // A player without an owner counts as dropped too, though no member timed out.
    QV::NetworkPlayer* c = Make(-1, 0, nullptr);
    qv_DataDist_PlayerLeaving(a, 1);
    qv_DataDist_PlayerLeaving(b, 2);
    qv_DataDist_PlayerLeaving(c, 3);
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"dropped 1", "leaving 2", "dropped 3"}));
    // Leaving only marks the player. The object is still there and can be read.
    EXPECT_TRUE(a->IsLeaving());
}

TEST_F(NetPlayersTest, TheWalkSkipsLeavingPlayersAndNeedsASession) {
    // Any value but null will do: it shows that a refused walk clears the cursor, so a loop that
    // tests the cursor ends at once.
    void* cursor = reinterpret_cast<void*>(1);
    EXPECT_EQ(qv_NetPlayerIterator_First(&cursor), kQvNetErrWrongState);
    EXPECT_EQ(cursor, nullptr);
    HostWithLocal();
    Make();
    // Player 1 is marked as leaving but stays in the list, so the walk has to step over it from 0
    // to 2.
    qv_DataDist_PlayerLeaving(Make(), 0);
    Make();
    std::vector<int> seen;
    for (qv_NetPlayerIterator_First(&cursor); cursor; qv_NetPlayerIterator_Next(&cursor))
        seen.push_back(static_cast<QV::NetworkPlayer*>(cursor)->id);
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
}

TEST_F(NetPlayersTest, TransferredPlayersBecomeOrphansOfTheHost) {
    qvNetMember* host = HostWithLocal();
    qvNetMember* member = AddRemote(3);
    QV::NetworkPlayer* p = Make(-1, 0, member);
    qv_DataDist_PlayerTransferred(p, host);
    EXPECT_TRUE(p->IsOrphan());
    EXPECT_EQ(p->owner, host);
    EXPECT_FALSE(p->IsHost());  // an orphan is never the host's own

    // Owned by the host from the start and no orphan, so this one does count as the host's.
    QV::NetworkPlayer* ofHost = Make(-1, 0, host);
    EXPECT_TRUE(ofHost->IsHost());
    // Handing a player to the member that already owns it takes the owner away. In the first case,
    // where the owner changed, the host is entered instead.
    qv_DataDist_PlayerTransferred(ofHost, host);
    EXPECT_EQ(ofHost->owner, nullptr);
}

TEST_F(NetPlayersTest, AMessageForAPlayerGoesToItsMember) {
    HostWithLocal();
    qvNetMember* member = AddRemote(3);
    const QV::NetworkPlayer* theirs = Make(-1, 0, member);
    const QV::NetworkPlayer* ownerless = Make();
    // The address is found through the player whether or not the message is guaranteed, so both
    // kinds are tried.
    for (const std::uint16_t flags : {std::uint16_t{0}, kQvNetTypeGuaranteed}) {
        const int type = TestType(flags ? "For one player, guaranteed" : "For one player", flags, 8);
        const auto reserve = [&](int player) {
            qvNetMessageRequest request;
            request.typeWord = static_cast<std::uint16_t>(type);
            request.mode = kQvNetModePlayer;
            request.player = player;
            return qv_NetMessage_Reserve(&request);
        };
        // The player exists, but there is no member to send to. The error is the same as for id
        // 17, which no player has.
        EXPECT_EQ(reserve(ownerless->id), kQvNetErrNoSuchPlayer);
        EXPECT_EQ(reserve(17), kQvNetErrNoSuchPlayer);
        // Forgets earlier datagrams, so that the one counted below must be this message.
        ProviderDouble::sent.clear();
        ASSERT_EQ(reserve(theirs->id), 0);
        qv_DataDist_Flush(kQvNetFlushEverything);
        ASSERT_EQ(ProviderDouble::sent.size(), 1u);
        EXPECT_TRUE(qv_NetAddress_Equal(ProviderDouble::sent[0].to, Peer(3)));
    }
}

TEST_F(NetPlayersTest, PlayersOutliveTheirMembersButNotTheSession) {
    HostWithLocal();
    qvNetMember* member = AddRemote(3);
    QV::NetworkPlayer* p = Make(-1, 0, member);
    // The player stays in the session and its owner is cleared, so it keeps no pointer to the
    // removed member.
    ASSERT_EQ(qv_DataDist_RemoveMember(&member->address, true), 0);
    EXPECT_EQ(p->owner, nullptr);
    Make();
    EXPECT_EQ(qv_DataDist_Close(), 0);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 0);
    EXPECT_EQ(qv_DataDist_GetUsedPlayerIds(), 0u);
    // Closing the session runs the destroying hook for each remaining player, in the order of
    // their creation, including the one whose member had already gone.
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"destroying 0", "destroying 1"}));
}

// The network game's side of the property sets: a delegate that can veto keys and a transport that says
// whether a session is connected.
struct GameDelegate : QV::INetworkPropertiesDelegate {
    CZorvPropertyIndex vetoed = 0;
    // Key and owner id of each change that got past the veto, in order.
    std::vector<std::pair<CZorvPropertyIndex, std::uint16_t>> heard;
    bool ShouldIgnore(CZorvPropertyIndex key, std::uint16_t) override { return key == vetoed; }
    void OnPropertyChanged(CZorvPropertyIndex key, std::uint16_t owner, const CZorvProperty&) override {
        heard.emplace_back(key, owner);
    }
};
// Sends nothing and reports no connected session, so the tests see what the property sets do on
// this machine alone.
struct OfflineTransport : QV::INetworkPropertiesTransport {
    void SendToAll(const std::uint8_t*, std::size_t) override {}
    void SendToHost(const std::uint8_t*, std::size_t) override {}
    void SendToPlayer(std::int32_t, const std::uint8_t*, std::size_t) override {}
    bool IsSessionConnected() override { return false; }
    bool HasLocalEndpoint() override { return true; }
    bool IsHost() override { return true; }
};

// Adds the game-wide properties to the player tests. Registering the networked properties is left
// to each test, because the first one needs a player made before that.
class NetPlayerPropertiesTest : public NetPlayersTest {
protected:
    void SetUp() override {
        NetPlayersTest::SetUp();
        qv_Properties_SetGlobal(&global);
    }
    void TearDown() override {
        // The layer points at a member of this fixture, so the pointer is withdrawn before the
        // fixture is destroyed.
        qv_Properties_SetGlobal(nullptr);
        QV::NetworkProperties::Unregister();
        NetPlayersTest::TearDown();
    }
    bool Marked() {
        const CZorvProperty* p = global.findProperty(qv_String_Crc32OrZero("player_property_changed"));
        const bool marked = p && p->isChanged();
        // Emptying the set makes the next call report only newer marks. The answer is read
        // beforehand because p points into the set that is being emptied.
        global.deleteAll();
        return marked;
    }
    static CZorvProperty Of(std::int32_t number) {
        CZorvProperty p;
        p.setS32(number);
        return p;
    }
    static CZorvProperty Of(const char* text) {
        CZorvProperty p;
        p.setString(text);
        return p;
    }
    CZorvProperties global;
    GameDelegate game;
    OfflineTransport transport;
};

TEST_F(NetPlayerPropertiesTest, TheSetNeedsItsMessageTypeAndBelongsToThePlayersId) {
    QV::NetworkPlayer* early = Make();
    // Without the registration this does nothing. The readers below still answer with their
    // defaults and do not fail on the absent set.
    early->CreatePropertySet();
    EXPECT_EQ(early->GetPropertySet(), nullptr) << "no networked-properties message yet";
    EXPECT_EQ(early->GetStringProperty(qv_String_Crc32OrZero("car")), "");
    EXPECT_FALSE(early->GetBoolProperty(qv_String_Crc32OrZero("ready")));

    QV::NetworkProperties::Register(&game, &transport);
    // Takes up id 1, so the player under test gets 2 and its set can be told from that of the
    // first player.
    Make();
    QV::NetworkPlayer* p = Make();
    p->CreatePropertySet();
    ASSERT_NE(p->GetPropertySet(), nullptr);
    EXPECT_EQ(p->GetPropertySet()->GetOwnerId(), 2);
    EXPECT_EQ(QV::NetworkProperties::Find(2), p->GetPropertySet());
    // The player is the delegate of its own set. Changes reach it first, and it passes them on to
    // the game's delegate, as the next test shows.
    EXPECT_EQ(p->GetPropertySet()->GetDelegate(), p);
}

TEST_F(NetPlayerPropertiesTest, ChangesAreNotedAndForwardedToTheGame) {
    QV::NetworkProperties::Register(&game, &transport);
    QV::NetworkPlayer* p = Make();
    p->CreatePropertySet();
    QV::NetworkProperties& set = *p->GetPropertySet();
    const CZorvPropertyIndex car = qv_String_Crc32OrZero("car");
    const CZorvPropertyIndex laps = qv_String_Crc32OrZero("laps");
    const CZorvPropertyIndex ready = qv_String_Crc32OrZero("ready");
    game.vetoed = qv_String_Crc32OrZero("cheat");

    p->ClearPropertySet();
    // The veto is asked before anything is stored: the value is not kept, the player is not marked
    // and the game does not hear of it.
    set.SetProperty(game.vetoed, Of(1));
    EXPECT_FALSE(p->HasPropertyBeenSet()) << "the game's veto holds through the player";
    EXPECT_EQ(set.GetProperties().findProperty(game.vetoed), nullptr);

    set.SetProperty(car, Of("hearse"));
    set.SetProperty(laps, Of(3));
    CZorvProperty yes;
    yes.setBool(true);
    set.SetProperty(ready, yes);
    EXPECT_TRUE(p->HasPropertyBeenSet());
    // Three accepted changes and no fourth entry for the vetoed key.
    ASSERT_EQ(game.heard.size(), 3u);
    // The owner reported to the game is the player's id, here 0.
    EXPECT_EQ(game.heard[0], std::make_pair(car, std::uint16_t{0}));
    EXPECT_EQ(p->GetStringProperty(car), "hearse");
    EXPECT_EQ(p->GetStringProperty(laps), "") << "a number is no text";
    EXPECT_TRUE(p->GetBoolProperty(ready));
    // A key that was never set reads as false and is no error.
    EXPECT_FALSE(p->GetBoolProperty(qv_String_Crc32OrZero("absent")));
}

TEST_F(NetPlayerPropertiesTest, MuteAndSpeakingMarkTheGameWideProperty) {
    QV::NetworkPlayer* local = Make(-1, kQvPlayerLocal);
    QV::NetworkPlayer* remote = Make();
    local->ToggleLocalMute();
    EXPECT_FALSE(Marked()) << "muting one's own player marks nothing";
    remote->ToggleLocalMute();
    EXPECT_TRUE(Marked());
    // Unlike muting, the speaking level is noted for a local player as well.
    local->SetSpeakingLevel(2);
    EXPECT_TRUE(Marked());
    qv_Properties_SetGlobal(nullptr);
    remote->ToggleLocalMute();  // without the menus nothing is marked, and nothing breaks
    EXPECT_TRUE(remote->HasPropertyBeenSet());
}

TEST_F(NetPlayerPropertiesTest, ForgettingPendingDropsOnlyThePlayersWaitingMessages) {
    QV::NetworkProperties::Register(&game, &transport);
    // Messages for owners 0 and 1 arrive before their sets exist.
    const std::uint8_t forZero[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00};
    const std::uint8_t forOne[] = {0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00};
    QV::NetworkPlayer* p = Make();
    // Gives owner 0 a set, while owner 1 stays without one.
    p->CreatePropertySet();
    // No set exists for owner 1, so this message is put aside. The next one finds its set and does
    // not add to the count.
    QV::NetworkProperties::Receive(forOne, sizeof forOne);
    QV::NetworkProperties::Receive(forZero, sizeof forZero);
    ASSERT_EQ(QV::NetworkProperties::GetPendingCount(), 1u) << "owner 0's message went to its set";
    p->ForgetPendingProperties();
    EXPECT_EQ(QV::NetworkProperties::GetPendingCount(), 1u) << "owner 1's message still waits";
    // Destroying the player and its set must not clear the waiting messages of another owner
    // either.
    qv_DataDist_RemovePlayer(p);
    EXPECT_EQ(QV::NetworkProperties::GetPendingCount(), 1u) << "a player's set takes no other owner's message";
}

// ---- local notifications ----

class NetNotifyTest : public NetPlayersTest {
protected:
    // Static because the provider takes plain functions, which cannot carry a fixture. SetUp
    // empties it before each test.
    static inline std::vector<std::string> hooks;
    static void Created(QV::NetworkPlayer* p) { hooks.push_back("made " + std::to_string(p->id)); }
    static void Orphaned(QV::NetworkPlayer* p, std::uint32_t reason) {
        hooks.push_back("orphaned " + std::to_string(p->id) + " " + std::to_string(reason));
    }
    // Whether this function is present matters more than what it does: with it the transport
    // counts as one that removes members.
    static int RemoveMember(qvNetMember*) { return 0; }
    static int Destroy(QV::NetworkPlayer* p) {
        hooks.push_back("destroy " + std::to_string(p->id));
        return 0;
    }
    void SetUp() override {
        NetPlayersTest::SetUp();
        hooks.clear();
    }
    // Attaches a provider with the player hooks filled in, opens a session and adds this machine
    // as its host. The record is complete before it is handed over, so the hooks are there from
    // the first player on.
    void AttachWithHooks(bool removesMembers) {
        qvSessionProvider provider = ProviderDouble::Record();
        provider.PlayerCreatedHook = Created;
        provider.PlayerOrphaned = Orphaned;
        provider.DestroyPlayer = Destroy;
        if (removesMembers) provider.RemoveMember = RemoveMember;
        ASSERT_EQ(qv_DataDist_AttachTransport(&provider), 0);
        ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
        qvNetMemberDesc self;
        self.reported = Peer(2);
        qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0, nullptr);
    }
    static void NextReceive() {
        // The notifications travel as messages to this machine itself. The flush sends them on
        // their way and the receive then handles them.
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
    }
};

TEST_F(NetNotifyTest, PlayerNotificationsRunAtTheNextReceiveInOrder) {
    AttachWithHooks(true);
    qvNetMember* lost = AddRemote(3, kQvNetMemberTimedOut);
    QV::NetworkPlayer* a = Make(-1, 0, lost);
    QV::NetworkPlayer* b = Make();
    EXPECT_EQ(hooks, (std::vector<std::string>{"made 0", "made 1"})) << "the provider hears of creations at once";
    ASSERT_EQ(qv_NetNotify_PlayerCreated(a), 0);
    ASSERT_EQ(qv_NetNotify_PlayerLeaving(a, 2), 0);
    ASSERT_EQ(qv_NetNotify_PlayerCreated(b), 0);
    ASSERT_EQ(qv_NetNotify_PlayerDestroyed(b), 0);
    // Has to be taken while b still exists; after the receive the pointer must not be used again.
    const std::uint32_t stale = qv_NetNotify_PlayerHandle(b);  // b is gone after the next receive
    EXPECT_TRUE(HookPlayer::calls.empty()) << "nothing before the next receive";
    NextReceive();
    // The calls come in the order of the notifications, mixed between the two players. The first
    // player's member has timed out, so its leaving arrives as dropped with reason 2.
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"created", "dropped 2", "created", "destroying 1"}));
    // The player's id is 0 and the reason is 2. The provider hears of this when the notification
    // is handled, not when it is queued.
    EXPECT_EQ(hooks.back(), "orphaned 0 2");
    EXPECT_EQ(qv_DataDist_FindPlayer(1), nullptr);

    // A handle outlives its player: a later player of the same id is not the one named.
    QV::NetworkPlayer* again = Make();
    // Id 1 is free again and is reused, so the id alone could not tell the old player from the new
    // one.
    ASSERT_EQ(again->id, 1);
    EXPECT_EQ(qv_NetNotify_FindPlayer(stale), nullptr);
    EXPECT_EQ(qv_NetNotify_FindPlayer(qv_NetNotify_PlayerHandle(again)), again);
}

TEST_F(NetNotifyTest, OrphanedPlayersReachOnlyATransportThatRemovesMembers) {
    AttachWithHooks(false);
    QV::NetworkPlayer* p = Make();
    qv_NetNotify_PlayerLeaving(p, 1);
    NextReceive();
    // The player has no owner, so its own hook says dropped as before. Only the provider's orphan
    // hook stays silent, although it is filled in.
    EXPECT_EQ(HookPlayer::calls, std::vector<std::string>{"dropped 1"});
    EXPECT_EQ(hooks, std::vector<std::string>{"made 0"});
}

TEST_F(NetNotifyTest, ANotificationFromASocketIsIgnored) {
    AttachWithHooks(true);
    QV::NetworkPlayer* p = Make();
    const std::uint32_t handle = qv_NetNotify_PlayerHandle(p);
    // A well-formed message: 2 bytes of type, 2 of size and filler, and 4 for the handle, low half
    // first, make the stated 8. It names a player that exists, so only its arrival from peer 3 can
    // be the reason for ignoring it.
    ProviderDouble::incoming.push_back(
        {Peer(3), BundleBytes().U16(static_cast<std::uint32_t>(Number("qvNmDdPlayerdestroyed"))).U8(8).U8(0)
                      .U16(handle).U16(handle >> 16).Done()});
    qv_DataDist_Receive();
    EXPECT_EQ(qv_DataDist_FindPlayer(p->id), p) << "another machine cannot destroy a local object";
    EXPECT_TRUE(HookPlayer::calls.empty());
}

TEST_F(NetNotifyTest, ClosingTheSessionDepartsEveryMemberAndPlayer) {
    AttachWithHooks(true);
    qvNetMember* a = AddRemote(3);
    AddRemote(4);
    Make(-1, 0, a);
    Make();
    // The local host and the two remote members.
    ASSERT_EQ(qv_DataDist_GetMemberCount(), 3);
    ASSERT_EQ(qv_NetSession_SendSessionClosed(), 0);
    // The first receive handles the closing and takes the layer back to attached. The departures
    // it causes are queued in turn, so it needs a second receive to empty the lists.
    NextReceive();
    EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateAttached);
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 3) << "the departures come at the next receive";
    NextReceive();
    EXPECT_EQ(qv_DataDist_GetMemberCount(), 0);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 0);
    // The player without an owner is destroyed as well, not only the one that belonged to a
    // member.
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"destroying 0", "destroying 1"}));
}

TEST_F(NetNotifyTest, KickingInASessionAsksTheTransportToDestroy) {
    AttachWithHooks(true);
    QV::NetworkPlayer* remote = Make();
    remote->Kick();
    // The transport is asked at once, without waiting for a receive. This double only records the
    // request, so the player still exists and its flag can be read.
    EXPECT_EQ(hooks.back(), "destroy 0");
    EXPECT_NE(remote->flags & kQvPlayerKicked, 0);
}

}  // namespace
}  // namespace qv_net_test
