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
                        IStatsAndAchievementsStoreListener,
                        ILeaderboardsRetrieveListener,
                        ILeaderboardEntriesRetrieveListener,
                        ILeaderboardScoreUpdateListener {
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
    void OnLeaderboardsRetrieveSuccess() override { calls.push_back("boards ok"); }
    void OnLeaderboardsRetrieveFailure(int reason) override { calls.push_back("boards failed " + std::to_string(reason)); }
    void OnLeaderboardEntriesRetrieveSuccess(const char* name, std::uint32_t count) override {
        calls.push_back(std::string("entries ") + name + " " + std::to_string(count));
    }
    void OnLeaderboardEntriesRetrieveFailure(const char* name, int reason) override {
        calls.push_back(std::string("entries failed ") + name + " " + std::to_string(reason));
    }
    void OnLeaderboardScoreUpdateSuccess(const char* name, std::int32_t score, std::uint32_t oldRank, std::uint32_t newRank) override {
        calls.push_back(std::string("score ") + name + " " + std::to_string(score) + " " + std::to_string(oldRank) + "=>" +
                        std::to_string(newRank));
    }
    void OnLeaderboardScoreUpdateFailure(const char* name, std::int32_t score, int reason) override {
        calls.push_back(std::string("score failed ") + name + " " + std::to_string(score) + " " + std::to_string(reason));
    }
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
    // The policies these tests set go with them: a "lost" sign-in left behind signed every later client of
    // the program out, and every lobby test that a shuffled order ran after them found no broker connection.
    void TearDown() override {
        GalaxyFactory::ResetInstance();
        qvGalaxy_ResetControl();
        unsetenv("QV_GALAXY_SIGNIN");
        unsetenv("QV_GALAXY_LANGUAGE");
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
        registrar->Register(LEADERBOARDS_RETRIEVE, static_cast<ILeaderboardsRetrieveListener*>(&recorder));
        registrar->Register(LEADERBOARD_ENTRIES_RETRIEVE, static_cast<ILeaderboardEntriesRetrieveListener*>(&recorder));
        registrar->Register(LEADERBOARD_SCORE_UPDATE, static_cast<ILeaderboardScoreUpdateListener*>(&recorder));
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

// Two local users' scores rank together on one shared board, in the board's order; a score that is not
// better stays out unless forced; details come back with their entry.
TEST_F(GalaxyClient, LocalUsersShareABoard) {
    for (const auto& [user, score] : std::vector<std::pair<const char*, int>>{{"ann", 100}, {"bob", 300}, {"carol", 200}}) {
        GalaxyFactory::ResetInstance();
        setenv("QV_GALAXY_USER", user, 1);
        IGalaxy* galaxy = Start();
        galaxy->Stats()->FindOrCreateLeaderboard("gogldbd_race1", "gogldbd_race1", LEADERBOARD_SORT_METHOD_DESCENDING,
                                                 LEADERBOARD_DISPLAY_TYPE_NUMBER);
        const std::int32_t details[2] = {7, 9};
        galaxy->Stats()->SetLeaderboardScoreWithDetails("gogldbd_race1", score, details, sizeof details, false);
        galaxy->ProcessData();
    }
    EXPECT_EQ(recorder.calls.back(), "score gogldbd_race1 200 0=>2");
    IGalaxy* galaxy = GalaxyFactory::GetInstance();  // carol's
    IStats* stats = galaxy->Stats();
    stats->SetLeaderboardScore("gogldbd_race1", 150, false);
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "score gogldbd_race1 150 2=>2") << "a worse score keeps the stored one";
    EXPECT_EQ(stats->GetLeaderboardEntryCount("gogldbd_race1"), 3u);
    stats->RequestLeaderboardEntriesGlobal("gogldbd_race1", 0, 9);
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "entries gogldbd_race1 3");
    std::vector<std::pair<std::uint32_t, std::int32_t>> ranked;
    for (std::uint32_t i = 0; i < 3; ++i) {
        std::uint32_t rank = 0;
        std::int32_t score = 0;
        GalaxyID user = 0;
        std::int32_t details[4] = {};
        std::uint32_t size = 0;
        stats->GetRequestedLeaderboardEntryWithDetails(i, rank, score, details, sizeof details, size, user);
        ranked.emplace_back(rank, score);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(details[1], 9);
        if (i == 0) {
            EXPECT_EQ(user, qvGalaxy_IdForName("bob"));
            EXPECT_STREQ(galaxy->Friends()->GetFriendPersonaName(user), "bob");
        }
    }
    EXPECT_EQ(ranked, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{1, 300}, {2, 200}, {3, 100}}));
    stats->SetLeaderboardScore("gogldbd_race1", 50, true);
    stats->RequestLeaderboardEntriesAroundUser("gogldbd_race1", 1, 1, 0);
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "entries gogldbd_race1 2") << "forced to the bottom: the one above and carol";
    stats->RequestLeaderboardEntriesGlobal("gogldbd_unknown", 0, 9);
    galaxy->ProcessData();
    EXPECT_EQ(recorder.calls.back(), "entries failed gogldbd_unknown 0");
    EXPECT_THROW(stats->FindOrCreateLeaderboard("../x", "", LEADERBOARD_SORT_METHOD_NONE, LEADERBOARD_DISPLAY_TYPE_NONE), IError);
}

}  // namespace galaxy_client_test
