// The network game over the platform's lobbies: signed in, its multiplayer service carries the sessions;
// the front end's switch moves them to the local network and back; the network game stops the service it
// started. The platform session lives to the end of its process, so each case runs in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/services/memory_lobby.h"
#include "engine/services/qv_GogLobbyData.h"
#include "engine/services/qv_GogMultiplayerService.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_GogServicesProvider.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/IMessageHandler.h"
#include "game/network/CNetworkGame.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace network_platform_test {
namespace {

using QV::PlatformDependentServices::CGogMultiplayerService;
using QV::PlatformDependentServices::GogLobbyData;
using QV::PlatformDependentServices::GogServicesProvider;
using QV::PlatformDependentServices::qv_GogNet_State;

// Stands in for the application that the network game talks to. The constructor publishes the
// object through the static instance pointer and the destructor puts null there, not the previous
// instance, so only one may be alive at a time. The child bodies declare it first: locals are
// destroyed in reverse order, so the game and the provider are gone before the pointer is cleared.
class QuietApplication : public IGameApplication {
public:
    QuietApplication() { IGameApplication::SetInstance(this); }
    ~QuietApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    // Records the message and dispatches nothing. A message takes effect only when a test drains
    // the list itself, as the frame loop of the invitation case does.
    void PostMessage(int id) override { posted.push_back(id); }
    std::vector<int> posted;
};

// The environment is prepared by the fixture before a body starts its child, so the platform finds
// its home folder, user and sign-in policy already in place when the child creates the provider.
class NetworkPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A test before this one may have left the local network installed; each case starts without it.
        UninstallLocalNetworkProvider();
        // The final 1 makes setenv replace a value inherited from the shell or from an earlier
        // case. setenv copies the text, so the pointer need not outlive the call.
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
    }
    // Only the sign-in policy has to be cleared, because just one case sets it and SetUp does not
    // touch it. The home folder and user are overwritten before each case.
    void TearDown() override { unsetenv("QV_GALAXY_SIGNIN"); }
    // The platform's provider, signed in unless the sign-in policy says otherwise (in a child only).
    static std::unique_ptr<GogServicesProvider> StartPlatform() {
        QV::CDataObject configuration;
        configuration.FindPath("gog", true);
        // The version given here is the one the first case expects back in its BUILD_NUMBER
        // filter, so the two strings must change together.
        std::unique_ptr<GogServicesProvider> provider(GogServicesProvider::Create(configuration, nullptr, "v1.0.0.9902"));
        // Sign-in completes while the services are updated, so they are pumped at most four times.
        // If the user is logged on after the second update, the loop ends with i at 2. A null
        // provider ends it at once. When sign-in fails, all four updates run and the provider is
        // still returned, so callers check both the pointer and IsLoggedOn.
        for (int i = 0; i < 4 && provider && !provider->IsLoggedOn(); ++i) provider->UpdateServices(-1);
        return provider;
    }
    qv_test::TempFolder home{"qv_net_platform"};
};

// The second game shows that the switch to the local network belongs to the game that made it: a
// fresh Initialise starts the platform service again. Each game sits in its own scope because the
// last check on the service needs the game's destructor to have run while the provider is still
// alive.
TEST_F(NetworkPlatformTest, SignedInTheLobbiesCarryTheSessionsUntilTheFrontEndSwitches) {
    // Braces do not shield commas from the preprocessor, which is why the filter comparison inside
    // this block has its own pair of parentheses.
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

// A processed invitation is followed: the hosted session in its way is left first (the leave-reset flag
// set), and once the leave is over the invited lobby's session is joined and the request taken.
TEST_F(NetworkPlatformTest, AProcessedInvitationLeavesTheSessionInItsWayThenJoins) {
    // The test plays the platform's part by calling the service's callbacks by hand. The lobby's
    // owner is set to the local user before OnCreated, and the inviter's lobby is filled in before
    // OnListing reports it. The operations are cleared just before the invitation is followed, so
    // the count of one "leave" covers only what follows, including the second FollowInvitation
    // made while the first leave is pending. The network state holds a plain pointer to the local
    // lobby, so it is reset before that lobby goes out of scope.
    QV_RUN_IN_CHILD({
        QuietApplication app;
        CZorvProperties global;
        qv_Properties_SetGlobal(&global);
        gog_test::MemoryLobby lobby;
        qv_GogNet_State().lobby = &lobby;
        qv_GogNet_State().data = GogLobbyData(&lobby);
        std::unique_ptr<GogServicesProvider> provider = StartPlatform();
        QV_CHILD_CHECK(provider && provider->IsLoggedOn());
        CGogMultiplayerService* service = CGogMultiplayerService::Instance();
        {
            CNetworkGame game;
            QV_CHILD_CHECK(game.Initialise() == 0 && game.IsPlatformTransportInUse());
            QV_CHILD_CHECK(game.StartNetworkConnection() == 0);
            game.FollowInvitation();
            QV_CHILD_CHECK(!game.HasProcessedInvitation() && lobby.operations.empty()) << "no invitation: nothing";

            game.StartNetworkGame();
            lobby.current = 0x0200000000000031ull;
            lobby.lobbies[lobby.current].owner = qv_Gog_GetUserId();
            service->OnCreated(lobby.current, true);
            const auto frames = [&](const std::function<bool()>& done) {
                // The condition is tested before each frame, so one that already holds costs no
                // update. The limit allows 3000 frames of 0.02 s, which is 60 s of game time but,
                // at a sleep of 1 ms or more per frame, about 3 s or more of real time.
                for (int i = 0; i < 3000 && !done(); ++i) {
                    game.Update(0.02f);
                    // The application's handling of the leave-session message a completed leave posts.
                    for (const int id : std::exchange(app.posted, {})) {
                        // The exchange empties the list before the loop walks it, so a message
                        // posted from inside FollowInvitation lands in the fresh list and waits
                        // for the next frame instead of disturbing the iteration. Taking the reset
                        // consumes it, so the message id is tested first; otherwise an unrelated
                        // message would use it up and the join would not follow.
                        if (id == kGameMessageLeaveSession && game.TakeLeaveCompletedReset()) game.FollowInvitation();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Asked once more because the last permitted frame may have met the condition.
                // After a timeout this yields false, so the caller's check fails instead of the
                // test hanging.
                return done();
            };
            QV_CHILD_CHECK(frames([&] { return game.IsInNetworkSession(); })) << "hosting";

            const std::uint64_t inviter = 0x0100000000000077ull;
            lobby.lobbies[22].owner = inviter;
            lobby.Put(22, "name", "the inviter's");
            lobby.Put(22, "MAX_PLAYER", "4");
            service->OnGameJoinRequested(inviter, nullptr);
            service->OnListing({22}, false);
            service->Update();
            QV_CHILD_CHECK(game.HasProcessedInvitation());
            lobby.operations.clear();
            game.FollowInvitation();
            QV_CHILD_CHECK(game.IsLeaveResetSet()) << "the hosted session is left first";
            game.FollowInvitation();
            QV_CHILD_CHECK(frames([&] { return !game.HasProcessedInvitation(); })) << "the join never followed the leave";
            QV_CHILD_CHECK(!game.IsLeaveResetSet());
            QV_CHILD_CHECK(!game.TakeLeaveCompletedReset()) << "the completed leave's reset was handled once";
            QV_CHILD_CHECK(std::count(lobby.operations.begin(), lobby.operations.end(), "leave") == 1);
            QV_CHILD_CHECK(std::find(lobby.operations.begin(), lobby.operations.end(), "enter 22") != lobby.operations.end())
                << "the invited lobby is entered";
        }
        qv_GogNet_State().lobby = nullptr;
        qv_GogNet_State().data = GogLobbyData();
        UninstallLocalNetworkProvider();
        qv_Properties_SetGlobal(nullptr);
    });
}

// A failed sign-in is not an error for the game: Initialise still returns 0 and installs the local
// network. The service instance exists all the same, so the test asks whether it was started, not
// whether it is there.
TEST_F(NetworkPlatformTest, WithoutASignedInUserTheLocalNetworkCarriesThem) {
    // Set before the child starts, since the child signs in during StartPlatform.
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

// The scripts' platform calls reach the platform's services: the invitation view opens in the overlay and
// an invitation into a kept slot is told apart from a public one; without the services each call is a no-op
// that answers false.
TEST_F(NetworkPlatformTest, TheScriptsPlatformCallsReachItsServicesAndAnswerFalseWithoutThem) {
    // The game without services must come before StartPlatform, as the platform session cannot be
    // ended again within the process. Both halves set joinIntoPrivateSlot to 1, yet only the
    // second reports an invited player, so the flag alone is not enough. The calls without a check
    // in the first half need only return. Overlay calls accumulate, so the invite dialog is
    // recognised by the list growing by exactly one entry.
    QV_RUN_IN_CHILD({
        QuietApplication app;
        CZorvProperties global;
        qv_Properties_SetGlobal(&global);
        {
            CNetworkGame alone;
            alone.GetInvitedSession()->joinIntoPrivateSlot = 1;
            alone.InviteFriends();
            alone.InviteParty();
            alone.StartMatchmaking({{"mode", "race"}}, true);
            alone.CancelMatchmaking();
            QV_CHILD_CHECK(!alone.WasThePlayerInvited());
            QV_CHILD_CHECK(!alone.IsPartyActive());
        }
        gog_test::MemoryLobby lobby;
        qv_GogNet_State().lobby = &lobby;
        qv_GogNet_State().data = GogLobbyData(&lobby);
        std::unique_ptr<GogServicesProvider> provider = StartPlatform();
        QV_CHILD_CHECK(provider && provider->IsLoggedOn());
        {
            CNetworkGame game;
            QV_CHILD_CHECK(game.Initialise() == 0);
            QV_CHILD_CHECK(!game.WasThePlayerInvited());
            game.GetInvitedSession()->joinIntoPrivateSlot = 1;
            QV_CHILD_CHECK(game.WasThePlayerInvited());
            QV_CHILD_CHECK(!game.IsPartyActive());  // this platform has no parties
            const std::size_t before = qvGalaxy_OverlayCalls().size();
            game.InviteFriends();
            const std::vector<qvGalaxyOverlayCall> calls = qvGalaxy_OverlayCalls();
            QV_CHILD_CHECK(calls.size() == before + 1 && calls.back().kind == "invite dialog");
        }
        UninstallLocalNetworkProvider();
        qv_Properties_SetGlobal(nullptr);
    });
}

}  // namespace
}  // namespace network_platform_test
