// The game's network manager hosts over real loop-back sockets with its game data's version: the content
// fingerprint. A machine whose join carries another version is refused with the wrong-version answer; one
// with the same data joins.
#include "../../engine/netgame/wire_game_host.h"
#include "tests/game/content_application.h"

#include "engine/network/qv_NetworkSession.h"
#include "game/network/CNetworkGame.h"

namespace qv_data_version_test {
namespace {

using namespace qv_net_test;
using qv_game_network_test::ContentApplication;

class DataVersionWireTest : public WireGameHostTest<CNetworkGame> {
protected:
    ContentApplication app;
};

TEST_F(DataVersionWireTest, AJoinWithOtherGameDataIsRefusedWithTheWrongVersionAnswer) {
    OpenGame(WirePort(30));
    const std::uint32_t fingerprint = app.content.GetArchiveDigest();
    ASSERT_NE(fingerprint, 0u);
    EXPECT_EQ(qv_NetNal_GetDataVersion(), fingerprint) << "the joins this machine makes carry its data's version";
    QV::NetworkSessionDesc desc;
    game->FillSessionDefaults(desc);
    ASSERT_EQ(game->HostSession(desc), 0);
    EXPECT_EQ(game->GetHostFingerprint(), fingerprint);

    WirePeer other(5, m_port), same(6, m_port);
    EXPECT_EQ(Join(other, fingerprint ^ 1), kQvJoinWrongVersion);
    EXPECT_EQ(qv_SessionProtocol_JoinAnswer(kQvJoinWrongVersion), 204) << "what the refused joiner reports";
    EXPECT_EQ(Join(same, fingerprint), kQvJoinAccepted);
}

}  // namespace
}  // namespace qv_data_version_test
