// The local platform client: identity, credentials, sign-in outcomes, statistics kept in the user's file,
// friends, listeners and the injected faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/temp_folder.h"

namespace galaxy_client_test {

using namespace galaxy::api;

constexpr const char* kId = "10000000000000001";
constexpr const char* kSecret = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";

// Every call-back, in order, as text.
struct Recorder final : IAuthListener,
                        IFriendListListener,
                        IUserStatsAndAchievementsRetrieveListener,
                        IStatsAndAchievementsStoreListener {
    std::vector<std::string> calls;
    void OnAuthSuccess() override { calls.push_back("auth ok"); }
    void OnAuthFailure(int reason) override { calls.push_back("auth failed " + std::to_string(reason)); }
    void OnAuthLost() override { calls.push_back("auth lost"); }
    void OnFriendListRetrieveSuccess() override { calls.push_back("friends ok"); }
    void OnFriendListRetrieveFailure(int reason) override { calls.push_back("friends failed " + std::to_string(reason)); }
    void OnUserStatsAndAchievementsRetrieveSuccess(GalaxyID id) override { calls.push_back("stats ok " + std::to_string(id)); }
    void OnUserStatsAndAchievementsRetrieveFailure(GalaxyID, int reason) override {
        calls.push_back("stats failed " + std::to_string(reason));
    }
    void OnUserStatsAndAchievementsStoreSuccess() override { calls.push_back("store ok"); }
    void OnUserStatsAndAchievementsStoreFailure(int reason) override { calls.push_back("store failed " + std::to_string(reason)); }
};

class GalaxyClient : public ::testing::Test {
protected:
    void SetUp() override {
        GalaxyFactory::ResetInstance();
        qvGalaxy_ResetControl();
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
        unsetenv("QV_GALAXY_SIGNIN");
        unsetenv("QV_GALAXY_LANGUAGE");
    }
    void TearDown() override {
        GalaxyFactory::ResetInstance();
        qvGalaxy_ResetControl();
    }

    // A fresh instance, initialised, with the recorder registered for every type, signed in when asked.
    IGalaxy* Start(bool signIn = true) {
        IGalaxy* galaxy = GalaxyFactory::CreateInstance();
        galaxy->Init(kId, kSecret, true);
        IListenerRegistrar* registrar = galaxy->ListenerRegistrar();
        registrar->Register(AUTH, static_cast<IAuthListener*>(&recorder));
        registrar->Register(FRIEND_LIST_RETRIEVE, static_cast<IFriendListListener*>(&recorder));
        registrar->Register(USER_STATS_AND_ACHIEVEMENTS_RETRIEVE,
                            static_cast<IUserStatsAndAchievementsRetrieveListener*>(&recorder));
        registrar->Register(STATS_AND_ACHIEVEMENTS_STORE, static_cast<IStatsAndAchievementsStoreListener*>(&recorder));
        if (signIn) {
            galaxy->User()->SignIn(nullptr);
            galaxy->ProcessData();
        }
        return galaxy;
    }

    qv_test::TempFolder home{"qv_galaxy"};
    Recorder recorder;
};

TEST_F(GalaxyClient, IdentityComesFromTheUserName) {
    EXPECT_EQ(qvGalaxy_IdForName("ann"), 0x0100000000000000ull | 0x1529cc18ull);  // FNV-1a-32("ann")
    EXPECT_EQ(qvGalaxy_IdForName(""), 0x0100000000000000ull | 0x811c9dc5ull);
    setenv("QV_GALAXY_LANGUAGE", "german", 1);
    IGalaxy* galaxy = Start(false);
    EXPECT_FALSE(galaxy->User()->SignedIn());
    EXPECT_EQ(galaxy->User()->GetGalaxyID(), 0u);
    galaxy->User()->SignIn(nullptr);
    EXPECT_FALSE(galaxy->User()->SignedIn()) << "the outcome waits for ProcessData";
    galaxy->ProcessData();
    EXPECT_TRUE(galaxy->User()->SignedIn());
    EXPECT_TRUE(galaxy->User()->IsLoggedOn());
    EXPECT_EQ(galaxy->User()->GetGalaxyID(), qvGalaxy_IdForName("ann"));
    char name[3] = {'x', 'x', 'x'};
    galaxy->Friends()->GetPersonaNameCopy(name, sizeof name);
    EXPECT_STREQ(name, "an") << "cut to the buffer, terminated";
    char language[16] = {};
    galaxy->Apps()->GetCurrentGameLanguageCopy(language, sizeof language, 0);
    EXPECT_STREQ(language, "german");
}

TEST_F(GalaxyClient, InitRefusesMalformedCredentials) {
    struct Case {
        const char* id;
        const char* secret;
    };
    const Case cases[] = {{"1000000000000001", kSecret},
                          {"1000000000000000x", kSecret},
                          {kId, "0123"},
                          {kId, "g123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
                          {nullptr, kSecret}};
    for (const Case& c : cases) {
        GalaxyFactory::ResetInstance();
        IGalaxy* galaxy = GalaxyFactory::CreateInstance();
        try {
            galaxy->Init(c.id, c.secret, true);
            ADD_FAILURE() << "accepted " << (c.id ? c.id : "null") << " / " << c.secret;
        } catch (const IError& error) {
            EXPECT_EQ(error.GetType(), IError::INVALID_ARGUMENT);
        }
        EXPECT_EQ(galaxy->User(), nullptr);
    }
}

TEST_F(GalaxyClient, SignInPolicies) {
    struct Case {
        const char* policy;
        std::vector<std::string> calls;  // after two pumps
        bool signedIn;
        bool loggedOn;
    };
    const Case cases[] = {{"ok", {"auth ok"}, true, true},
                          {"offline", {"auth ok"}, true, false},
                          {"fail", {"auth failed 1"}, false, false},
                          {"lost", {"auth ok", "auth lost"}, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        GalaxyFactory::ResetInstance();
        recorder.calls.clear();
        setenv("QV_GALAXY_SIGNIN", c.policy, 1);
        IGalaxy* galaxy = Start();
        galaxy->ProcessData();
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(galaxy->User()->SignedIn(), c.signedIn);
        EXPECT_EQ(galaxy->User()->IsLoggedOn(), c.loggedOn);
    }
}

TEST_F(GalaxyClient, StatisticsAndAchievementsLiveInTheUsersFile) {
    IGalaxy* galaxy = Start();
    IStats* stats = galaxy->Stats();
    stats->SetStatInt("races_won", 7);
    stats->SetStatFloat("best_lap", 61.25f);
    stats->SetAchievement("005");
    stats->SetAchievement("1234");
    stats->ClearAchievement("1234");
    stats->StoreStatsAndAchievements();
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "store ok");
    const std::string file = home / ("users/" + std::to_string(qvGalaxy_IdForName("ann")) + "/stats.txt");
    std::ofstream(file, std::ios::app) << "int broken\n";  // a damaged line costs only itself

    GalaxyFactory::ResetInstance();
    recorder.calls.clear();
    galaxy = Start();
    stats = galaxy->Stats();
    EXPECT_EQ(stats->GetStatInt("races_won"), 0) << "nothing until the statistics are retrieved";
    stats->RequestUserStatsAndAchievements(0);
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "stats ok " + std::to_string(qvGalaxy_IdForName("ann")));
    EXPECT_EQ(stats->GetStatInt("races_won"), 7);
    EXPECT_FLOAT_EQ(stats->GetStatFloat("best_lap"), 61.25f);
    bool unlocked = false;
    std::uint32_t when = 0;
    stats->GetAchievement("005", unlocked, when);
    EXPECT_TRUE(unlocked);
    EXPECT_GT(when, 0u);
    stats->GetAchievement("1234", unlocked, when);
    EXPECT_FALSE(unlocked);
    EXPECT_THROW(stats->SetStatInt("two words", 1), IError) << "a name must fit the file's line";
}

TEST_F(GalaxyClient, StatisticsOfAnotherUserAreNotHere) {
    IGalaxy* galaxy = Start();
    galaxy->Stats()->RequestUserStatsAndAchievements(qvGalaxy_IdForName("bob"));
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "stats failed 0");
}

TEST_F(GalaxyClient, FriendsComeFromTheSharedList) {
    std::ofstream(home / "friends.txt") << "# the local players\nbob\n  ann\ncarol \n\n";
    IGalaxy* galaxy = Start();
    galaxy->Friends()->RequestFriendList();
    EXPECT_EQ(galaxy->Friends()->GetFriendCount(), 0u);
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "friends ok");
    ASSERT_EQ(galaxy->Friends()->GetFriendCount(), 2u) << "the user is no friend of their own";
    const GalaxyID carol = galaxy->Friends()->GetFriendByIndex(1);
    EXPECT_EQ(carol, qvGalaxy_IdForName("carol"));
    char name[128] = {};
    galaxy->Friends()->GetFriendPersonaNameCopy(carol, name, sizeof name);
    EXPECT_STREQ(name, "carol");
    EXPECT_THROW(galaxy->Friends()->GetFriendByIndex(2), IError);
}

TEST_F(GalaxyClient, InjectedFaultsAndFailures) {
    IGalaxy* galaxy = Start();
    qvGalaxy_ThrowOnCall("SignedIn", qvGalaxyThrow::kError, 1);
    qvGalaxy_ThrowOnCall("IsLoggedOn", qvGalaxyThrow::kStdException, 1);
    qvGalaxy_ThrowOnCall("GetGalaxyID", qvGalaxyThrow::kOther, 1);
    EXPECT_THROW(galaxy->User()->SignedIn(), IError);
    EXPECT_TRUE(galaxy->User()->SignedIn()) << "a fault lasts its count";
    EXPECT_THROW(galaxy->User()->IsLoggedOn(), std::exception);
    bool other = false;
    try {
        galaxy->User()->GetGalaxyID();
    } catch (const IError&) {
    } catch (const std::exception&) {
    } catch (...) {
        other = true;
    }
    EXPECT_TRUE(other);
    qvGalaxy_FailRequest("StoreStatsAndAchievements", 1);
    galaxy->Stats()->StoreStatsAndAchievements();
    galaxy->Stats()->StoreStatsAndAchievements();
    galaxy->ProcessData();
    const std::vector<std::string> tail(recorder.calls.end() - 2, recorder.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"store failed 1", "store ok"}));
}

TEST_F(GalaxyClient, ListenerUnregisteredDuringDeliveryIsNotCalled) {
    struct Remover final : IAuthListener {
        IGalaxy* galaxy = nullptr;
        IAuthListener* victim = nullptr;
        void OnAuthSuccess() override { galaxy->ListenerRegistrar()->Unregister(AUTH, victim); }
        void OnAuthFailure(int) override {}
        void OnAuthLost() override {}
    };
    IGalaxy* galaxy = GalaxyFactory::CreateInstance();
    galaxy->Init(kId, kSecret, true);
    Remover remover;
    remover.galaxy = galaxy;
    remover.victim = &recorder;
    galaxy->ListenerRegistrar()->Register(AUTH, &remover);
    galaxy->ListenerRegistrar()->Register(AUTH, static_cast<IAuthListener*>(&recorder));
    galaxy->User()->SignIn(nullptr);
    galaxy->ProcessData();
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(GalaxyClient, OverlayCallsAreRecordedNotShown) {
    IGalaxy* galaxy = Start();
    galaxy->Utils()->ShowOverlayWithWebPage("https://example.invalid/help");
    galaxy->Friends()->ShowOverlayInviteDialog("DeepHavoc");
    const std::vector<qvGalaxyOverlayCall> calls = qvGalaxy_OverlayCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, "web page");
    EXPECT_EQ(calls[0].text, "https://example.invalid/help");
    EXPECT_EQ(calls[1].kind, "invite dialog");
    EXPECT_EQ(calls[1].text, "DeepHavoc");
}

}  // namespace galaxy_client_test
