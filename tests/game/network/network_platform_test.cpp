// The network game over the platform's lobbies: signed in, its multiplayer service carries the sessions;
// the front end's switch moves them to the local network and back; the network game stops the service it
// started. The platform session lives to the end of its process, so each case runs in a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_LocalNetProvider.h"
#include "engine/services/qv_GogMultiplayerService.h"
#include "engine/services/qv_GogServicesProvider.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/network/CNetworkGame.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace network_platform_test {
namespace {

using QV::PlatformDependentServices::CGogMultiplayerService;
using QV::PlatformDependentServices::GogServicesProvider;

class QuietApplication : public IGameApplication {
public:
    QuietApplication() { IGameApplication::SetInstance(this); }
    ~QuietApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
};

class NetworkPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
    }
    void TearDown() override { unsetenv("QV_GALAXY_SIGNIN"); }
    // The platform's provider, signed in unless the sign-in policy says otherwise (in a child only).
    static std::unique_ptr<GogServicesProvider> StartPlatform() {
        QV::CDataObject configuration;
        configuration.FindPath("gog", true);
        std::unique_ptr<GogServicesProvider> provider(GogServicesProvider::Create(configuration, nullptr, "v1.0.0.9902"));
        for (int i = 0; i < 4 && provider && !provider->IsLoggedOn(); ++i) provider->UpdateServices(-1);
        return provider;
    }
    qv_test::TempFolder home{"qv_net_platform"};
};

TEST_F(NetworkPlatformTest, SignedInTheLobbiesCarryTheSessionsUntilTheFrontEndSwitches) {
    QV_RUN_IN_CHILD({
        QuietApplication app;
        CZorvProperties global;
        qv_Properties_SetGlobal(&global);
        std::unique_ptr<GogServicesProvider> provider = StartPlatform();
        QV_CHILD_CHECK(provider && provider->IsLoggedOn());
        CGogMultiplayerService* service = CGogMultiplayerService::Instance();
        QV_CHILD_CHECK(service && !service->IsStarted());
        {
            CNetworkGame game;
            QV_CHILD_CHECK(game.Initialise() == 0);
            QV_CHILD_CHECK(game.IsPlatformTransportInUse() && service->IsStarted());
            QV_CHILD_CHECK(qv_DataDist_GetProvider(0) == QV::PlatformDependentServices::qv_GogNet_GetProvider())
                << "the lobby transport comes before every other";
            QV_CHILD_CHECK(!qv_LocalNet_IsInstalled());
            std::vector<std::string> filters;
            game.PrepareEnumeration(filters);
            QV_CHILD_CHECK((filters == std::vector<std::string>{"BUILD_NUMBER", "v1.0.0.9902", "2"}))
                << "only this build's lobbies are listed";

            game.SetPlatformNetworking(true);
            QV_CHILD_CHECK(service->IsStarted()) << "on the platform already: nothing changes";
            game.SetPlatformNetworking(false);
            QV_CHILD_CHECK(!service->IsStarted() && !game.IsPlatformTransportInUse());
            QV_CHILD_CHECK(qv_LocalNet_IsInstalled() && qv_DataDist_GetState() != kQvNetStateStopped);
            QV_CHILD_CHECK(game.StartNetworkConnection() == 0) << "the local network opens";
            game.StopNetworkConnection();
        }
        {
            CNetworkGame game;
            QV_CHILD_CHECK(game.Initialise() == 0 && service->IsStarted());
        }
        QV_CHILD_CHECK(!service->IsStarted()) << "the network game stops the service it started";
        UninstallLocalNetworkProvider();
        qv_Properties_SetGlobal(nullptr);
    });
}

TEST_F(NetworkPlatformTest, WithoutASignedInUserTheLocalNetworkCarriesThem) {
    setenv("QV_GALAXY_SIGNIN", "fail", 1);
    QV_RUN_IN_CHILD({
        QuietApplication app;
        CZorvProperties global;
        qv_Properties_SetGlobal(&global);
        std::unique_ptr<GogServicesProvider> provider = StartPlatform();
        QV_CHILD_CHECK(provider && !provider->IsLoggedOn());
        {
            CNetworkGame game;
            QV_CHILD_CHECK(game.Initialise() == 0);
            QV_CHILD_CHECK(!game.IsPlatformTransportInUse() && qv_LocalNet_IsInstalled());
            QV_CHILD_CHECK(!CGogMultiplayerService::Instance()->IsStarted());
        }
        UninstallLocalNetworkProvider();
        qv_Properties_SetGlobal(nullptr);
    });
}

}  // namespace
}  // namespace network_platform_test
