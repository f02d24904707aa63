// The network game hosting over real loop-back sockets keeps the time synchronisation of a member that
// sends it what only a host may send: the host's heartbeat paces a time-sync to each member that has
// answered the last one, whatever else the member says.
#include "wire_game_host.h"

#include "engine/netgame/qv_NetworkGame.h"
#include "engine/netsync/qv_NetSync.h"

namespace qv_net_test {
namespace {

class HostingGame : public QV::NetworkGame {};

class TimesyncWireTest : public WireGameHostTest<HostingGame> {
protected:
    // The network game hosts on 127.0.0.2 at the port, the socket read on this thread.
    void HostGame(std::uint16_t port) {
        OpenGame(port);
        qv_NetNal_SetDataVersion(kWireDataVersion);
        QV::NetworkSessionDesc desc;
        desc.maxMembers = 4;
        desc.maxPlayers = 4;
        desc.currentMaxPlayers = 4;
        ASSERT_EQ(game->HostSession(desc), 0);
        Frames(nullptr, 100);
    }
    // Runs 16 ms frames for that long; the peer answers every time-sync it gets. The time-syncs it got.
    int Frames(WirePeer* peer, int ms) {
        const int sync = qv_NetSync_TypeNumber(0);
        int got = 0;
        for (int t = 0; t < ms; t += 16) {
            HandClock::Advance(16);
            game->Update(0.016f);
            if (!peer) continue;
            for (std::size_t n = peer->Take(sync).size(); n > 0; --n) {
                ++got;
                peer->Send({sync, {0, 0}, true});
            }
        }
        return got;
    }
};

TEST_F(TimesyncWireTest, AMemberThatSaysTheSessionIsLostKeepsItsTimeSynchronisation) {
    HostGame(WirePort(20));
    WirePeer member(5, m_port);
    ASSERT_TRUE(member.Bound());
    ASSERT_EQ(Join(member), kQvJoinAccepted);
    // The heartbeat paces one every 200 ms.
    EXPECT_GE(Frames(&member, 2000), 8);
    for (const std::uint8_t migration : {0, 1}) {
        SCOPED_TRACE(migration ? "a migration follows" : "the session is over");
        member.Send({Nal(kSessionLost), {migration, 0}, false, 0, member.NextId()});
        EXPECT_GE(Frames(&member, 1600), 6);
        EXPECT_EQ(qv_DataDist_GetState(), kQvNetStateInSession);
        EXPECT_TRUE(game->IsInNetworkSession());
    }
}

}  // namespace
}  // namespace qv_net_test
