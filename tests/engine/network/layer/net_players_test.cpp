// The session's players: ids, the list and its walk, the local settings and the life-cycle hooks.
#include "net_layer_fixture.h"

#include <string>
#include <vector>

#include "engine/network/qv_NetworkPlayer.h"

namespace qv_net_test {
namespace {

// Records the hooks a game would override.
class HookPlayer : public QV::NetworkPlayer {
public:
    static inline std::vector<std::string> calls;
    void OnCreated() override { calls.push_back("created"); }
    void OnDestroying() override { calls.push_back("destroying " + std::to_string(id)); }
    void OnLeaving(std::uint32_t reason) override { calls.push_back("leaving " + std::to_string(reason)); }
    void OnDropped(std::uint32_t reason) override { calls.push_back("dropped " + std::to_string(reason)); }
    void OnMuteChanged() override { calls.push_back("mute"); }
};

class NetPlayersTest : public NetLayerTest {
protected:
    void SetUp() override {
        NetLayerTest::SetUp();
        HookPlayer::calls.clear();
        QV::ClassFactory::Register<HookPlayer>("NetworkPlayer");
    }
    void TearDown() override {
        qv_DataDist_ClearPlayers();
        QV::ClassFactory::Unregister("NetworkPlayer");
        NetLayerTest::TearDown();
    }
    QV::NetworkPlayer* Make(int id = -1, std::uint16_t flags = 0, qvNetMember* owner = nullptr) {
        QV::NetworkPlayer* p = nullptr;
        EXPECT_EQ(qv_DataDist_CreatePlayer(id, "driver", flags, owner, &p), 0);
        return p;
    }
};

TEST_F(NetPlayersTest, IdsRunOutAtThirtyTwoAndTheLowestFreeIsReused) {
    for (int i = 0; i < kQvNetMaxPlayers; ++i) ASSERT_EQ(Make()->id, i);
    QV::NetworkPlayer* none = nullptr;
    EXPECT_EQ(qv_DataDist_CreatePlayer(-1, "x", 0, nullptr, &none), kQvNetErrNoPlayerSlot);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(qv_DataDist_RemovePlayer(qv_DataDist_FindPlayer(20)), 0);
    EXPECT_EQ(qv_DataDist_RemovePlayer(qv_DataDist_FindPlayer(7)), 0);
    EXPECT_EQ(Make()->id, 7);
    EXPECT_EQ(Make()->id, 20);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), kQvNetMaxPlayers);
}

TEST_F(NetPlayersTest, GivenIdsAreCheckedAndUnknownPlayersRefused) {
    QV::NetworkPlayer* p = nullptr;
    EXPECT_EQ(qv_DataDist_CreatePlayer(32, "x", 0, nullptr, &p), kQvNetErrNoPlayerSlot);
    EXPECT_EQ(qv_DataDist_CreatePlayer(255, "x", 0, nullptr, &p), kQvNetErrNoPlayerSlot);
    Make(5);
    EXPECT_EQ(qv_DataDist_CreatePlayer(5, "x", 0, nullptr, &p), kQvNetErrNoPlayerSlot);
    EXPECT_EQ(qv_DataDist_GetUsedPlayerIds(), 1u << 5);

    QV::NetworkPlayer stray;
    EXPECT_EQ(qv_DataDist_RemovePlayer(&stray), kQvNetErrUnknownPlayer);
    EXPECT_EQ(qv_DataDist_RemovePlayer(nullptr), kQvNetErrUnknownPlayer);
}

TEST_F(NetPlayersTest, MadeThroughTheFactoryWithNameCut) {
    QV::NetworkPlayer* p = nullptr;
    ASSERT_EQ(qv_DataDist_CreatePlayer(-1, std::string(200, 'n'), kQvPlayerLocal, nullptr, &p), 0);
    EXPECT_NE(dynamic_cast<HookPlayer*>(p), nullptr);
    EXPECT_EQ(std::string(p->GetName()), std::string(127, 'n'));
    EXPECT_EQ(p->GetWideName(), std::u16string(127, u'n'));
    EXPECT_TRUE(p->HasPropertyBeenSet());
    EXPECT_TRUE(p->IsLocal());

    QV::ClassFactory::Unregister("NetworkPlayer");
    EXPECT_EQ(dynamic_cast<HookPlayer*>(Make()), nullptr);
}

TEST_F(NetPlayersTest, DestroyingCallsTheHookBeforeLeavingTheList) {
    Make();
    QV::NetworkPlayer* second = Make();
    EXPECT_EQ(qv_DataDist_RemovePlayer(second), 0);
    EXPECT_EQ(HookPlayer::calls, std::vector<std::string>{"destroying 1"});
    EXPECT_EQ(qv_DataDist_FindPlayer(1), nullptr);
    EXPECT_EQ(qv_DataDist_GetUsedPlayerIds(), 1u);
}

TEST_F(NetPlayersTest, MuteAndKickIgnoreOwnPlayers) {
    QV::NetworkPlayer* local = Make(-1, kQvPlayerLocal);
    local->ClearPropertySet();
    local->ToggleLocalMute();
    local->Kick();
    EXPECT_FALSE(local->IsLocallyMuted());
    EXPECT_FALSE(local->HasPropertyBeenSet());
    EXPECT_EQ(local->flags & kQvPlayerKicked, 0);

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
    remote->Kick();
    EXPECT_NE(remote->flags & kQvPlayerKicked, 0);
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"mute", "mute"}));

    remote->ClearPropertySet();
    remote->SetSpeakingLevel(3);
    EXPECT_EQ(remote->speakingLevel, 3);
    EXPECT_TRUE(remote->HasPropertyBeenSet());
}

TEST_F(NetPlayersTest, LeavingPlayersOfTimedOutMembersAreDropped) {
    HostWithLocal();
    qvNetMember* lost = AddRemote(3, kQvNetMemberTimedOut);
    qvNetMember* fine = AddRemote(4);
    QV::NetworkPlayer* a = Make(-1, 0, lost);
    QV::NetworkPlayer* b = Make(-1, 0, fine);
    QV::NetworkPlayer* c = Make(-1, 0, nullptr);
    qv_DataDist_PlayerLeaving(a, 1);
    qv_DataDist_PlayerLeaving(b, 2);
    qv_DataDist_PlayerLeaving(c, 3);
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"dropped 1", "leaving 2", "dropped 3"}));
    EXPECT_TRUE(a->IsLeaving());
}

TEST_F(NetPlayersTest, TheWalkSkipsLeavingPlayersAndNeedsASession) {
    void* cursor = reinterpret_cast<void*>(1);
    EXPECT_EQ(qv_NetPlayerIterator_First(&cursor), kQvNetErrWrongState);
    EXPECT_EQ(cursor, nullptr);
    HostWithLocal();
    Make();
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

    QV::NetworkPlayer* ofHost = Make(-1, 0, host);
    EXPECT_TRUE(ofHost->IsHost());
    qv_DataDist_PlayerTransferred(ofHost, host);
    EXPECT_EQ(ofHost->owner, nullptr);
}

TEST_F(NetPlayersTest, PlayersOutliveTheirMembersButNotTheSession) {
    HostWithLocal();
    qvNetMember* member = AddRemote(3);
    QV::NetworkPlayer* p = Make(-1, 0, member);
    ASSERT_EQ(qv_DataDist_RemoveMember(&member->address, true), 0);
    EXPECT_EQ(p->owner, nullptr);
    Make();
    EXPECT_EQ(qv_DataDist_Close(), 0);
    EXPECT_EQ(qv_DataDist_GetPlayerCount(), 0);
    EXPECT_EQ(qv_DataDist_GetUsedPlayerIds(), 0u);
    EXPECT_EQ(HookPlayer::calls, (std::vector<std::string>{"destroying 0", "destroying 1"}));
}

}  // namespace
}  // namespace qv_net_test
