// The game's network manager hosting over real loop-back sockets keeps the time synchronisation of a
// member that tells it the session is lost (a message only a host may send): the heartbeat goes on pacing
// a time-sync to every member that answered the last one.
#include "../../engine/netgame/wire_game_host.h"
#include "tests/game/content_application.h"

#include "engine/netsync/qv_NetSync.h"
#include "engine/network/qv_NetworkSession.h"
#include "game/network/CNetworkGame.h"

namespace qv_game_timesync_test {
namespace {

using namespace qv_net_test;
using qv_game_network_test::ContentApplication;

class GameTimesyncWireTest : public WireGameHostTest<CNetworkGame> {
protected:
    // Runs 16 ms frames for that long; the peer answers every time-sync it gets. The time-syncs it got.
    int Frames(WirePeer& peer, int ms) {
        const int sync = qv_NetSync_TypeNumber(0);
        int got = 0;
        for (int t = 0; t < ms; t += 16) {
            HandClock::Advance(16);
            game->Update(0.016f);
            for (std::size_t n = peer.Take(sync).size(); n > 0; --n) {
                ++got;
                peer.Send({sync, {0, 0}, true});
            }
        }
        return got;
    }
    ContentApplication app;
};

TEST_F(GameTimesyncWireTest, AMemberThatSaysTheSessionIsLostKeepsItsTimeSynchronisation) {
    OpenGame(WirePort(31));
    QV::NetworkSessionDesc desc;
    game->FillSessionDefaults(desc);
    ASSERT_EQ(game->HostSession(desc), 0);
    WirePeer member(5, m_port);
    ASSERT_TRUE(member.Bound());
    ASSERT_EQ(Join(member, app.content.GetArchiveDigest()), kQvJoinAccepted);
    EXPECT_GE(Frames(member, 2000), 8);
    for (const std::uint8_t migration : {0, 1}) {
        SCOPED_TRACE(migration ? "a migration follows" : "the session is over");
        member.Send({Nal(kSessionLost), {migration, 0}, false, 0, member.NextId()});
        EXPECT_GE(Frames(member, 1600), 6);
        EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateInSession);
        EXPECT_TRUE(game->IsInNetworkSession());
    }
}

}  // namespace
}  // namespace qv_game_timesync_test
