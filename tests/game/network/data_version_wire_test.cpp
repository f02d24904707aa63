// The game's network manager hosts over real loop-back sockets with its game data's version: the content
// fingerprint. A machine whose join carries another version is refused with the wrong-version answer; one
// with the same data joins.
#include "../../engine/network/wire_peer.h"

#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/network/CNetworkGame.h"

#include <memory>

namespace qv_data_version_test {
namespace {

using namespace qv_net_test;

// An application whose content is mounted from nothing: its fingerprint is the digest of no archives.
class ContentApplication : public IGameApplication {
public:
    ContentApplication() { IGameApplication::SetInstance(this); }
    ~ContentApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    CContent* GetContent() override { return &content; }
    CContent content{nullptr};
};

class DataVersionWireTest : public WireHostTest {
protected:
    void SetUp() override {
        WireHostTest::SetUp();
        UninstallLocalNetworkProvider();  // the network game installs it afresh, into this test's provider list
        qv_TimeHelpers_ResetState();
        qv_Properties_SetGlobal(&global);
    }
    void TearDown() override {
        game.reset();
        UninstallLocalNetworkProvider();
        qv_Migration_ResetAll();
        qv_Migration_ClearFlags(~0u);
        qv_Properties_SetGlobal(nullptr);
        WireHostTest::TearDown();
    }
    ContentApplication app;
    CZorvProperties global;
    std::unique_ptr<CNetworkGame> game;
};

TEST_F(DataVersionWireTest, AJoinWithOtherGameDataIsRefusedWithTheWrongVersionAnswer) {
    StartHostEnvironment(WirePort(30));
    game = std::make_unique<CNetworkGame>();
    ASSERT_EQ(game->Initialise(), 0);
    const std::uint32_t fingerprint = app.content.GetArchiveDigest();
    ASSERT_NE(fingerprint, 0u);
    EXPECT_EQ(qv_NetNal_GetDataVersion(), fingerprint) << "the joins this machine makes carry its data's version";
    ASSERT_EQ(game->StartNetworkConnection(), 0);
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
