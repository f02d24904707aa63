// The session with the platform client and the provider over it. The session's listener set lives to the
// end of its process, so every case runs in a child of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/qv_GogServicesProvider.h"
#include "engine/services/qv_GogSession.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace gog_session_test {

using namespace QV::PlatformDependentServices;

// Checks the session's life cycle, its failure paths, the provider built on it and the rich
// presence table. Requests start as pending and change state when the platform is pumped, so the
// cases alternate calls, pumps and state checks. Trace lines travel from the services log through
// Sink() into the list kept here, which a child compares with the text expected for an injected
// fault. Session cases run in children; the presence table needs no session and is tested in the
// test process itself.
std::vector<std::string>& Trace() {
    static std::vector<std::string> lines;
    return lines;
}
// The log takes a plain function without a context argument, so the lines have to go into a static
// list.
void Sink(const char* line) { Trace().push_back(line); }

class GogSession : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
        // SignInFailureAndLoss leaves its last policy in the environment; without this, a case run
        // after it would fail to sign in.
        unsetenv("QV_GALAXY_SIGNIN");
        qv_Services_SetTraceSink(&Sink);
        // The list outlives each fixture, and the trace comparison expects it to start empty.
        Trace().clear();
    }
    void TearDown() override { qv_Services_SetTraceSink(nullptr); }
    qv_test::TempFolder home{"qv_gog"};
};

// Each kind of result has its own failure value: null, 0, false or empty text. GetFriendName()
// also leaves its output as it was, so a caller must check the result before using the name.
TEST_F(GogSession, WithoutASessionEveryWrapperFails) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Gog_GetListenerSet() == nullptr);
        QV_CHILD_CHECK(qv_Gog_GetUserId() == 0);
        QV_CHILD_CHECK(!qv_Gog_IsSignedIn() && !qv_Gog_IsLoggedOn());
        QV_CHILD_CHECK(qv_Gog_GetUserName().empty() && qv_Gog_GetGameLanguage().empty());
        QV_CHILD_CHECK(!qv_Gog_SetStatInt("wins", 1) && !qv_Gog_SetStatFloat("lap", 1) && !qv_Gog_SetAchievement("5") &&
                       !qv_Gog_ClearAchievement("5"));
        std::u16string name = u"kept";
        QV_CHILD_CHECK(qv_Gog_GetFriendCount() == 0 && !qv_Gog_GetFriendName(0, name) && name == u"kept");
        qv_Gog_ProcessData();  // nothing to pump
    });
}

// The first pump settles the sign-in and puts the achievements and friend list requests on their
// way; the second completes them. After shut-down the user's id and name are gone, yet the same
// listener set is still returned, so a non-null set is no proof of a running session.
TEST_F(GogSession, SignInThenStatisticsAndFriends) {
    // Written before the child signs in, so that the friend list retrieval finds bob.
    std::ofstream(home / "friends.txt") << "bob\n";
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
        QV_CHILD_CHECK(qv_Gog_StartSession() == 80) << "one session a process";
        const GogListenerSet* set = qv_Gog_GetListenerSet();
        QV_CHILD_CHECK(set && set->authentication->GetState() == IAction::kPending);
        QV_CHILD_CHECK(!qv_Gog_IsSignedIn()) << "the outcome waits for the pump";
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(set->authentication->GetState() == IAction::kSucceeded);
        QV_CHILD_CHECK(set->achievementsRetrieve->GetState() == IAction::kPending);
        QV_CHILD_CHECK(set->friendList->GetState() == IAction::kPending);
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(set->achievementsRetrieve->GetState() == IAction::kSucceeded);
        QV_CHILD_CHECK(set->achievementsRetrieve->GetUserId() == qvGalaxy_IdForName("ann"));
        QV_CHILD_CHECK(qv_Gog_GetUserId() == qvGalaxy_IdForName("ann"));
        QV_CHILD_CHECK(qv_Gog_GetUserName() == "ann" && qv_Gog_GetGameLanguage() == "english");
        std::u16string name;
        QV_CHILD_CHECK(qv_Gog_GetFriendCount() == 1 && qv_Gog_GetFriendName(0, name) && name == u"bob");
        QV_CHILD_CHECK(!qv_Gog_GetFriendName(1, name));
        QV_CHILD_CHECK(qv_Gog_SetStatInt("wins", 3));
        QV_CHILD_CHECK(!qv_Gog_SetStatInt(nullptr, 3));

        // The store: pending refuses a second start; a failed one may start again.
        qvGalaxy_FailRequest("StoreStatsAndAchievements", 1);
        ListenerAchievementsStore* store = qv_Gog_GetAchievementsStore();
        QV_CHILD_CHECK(store->Start(nullptr, 0) && !store->Start(nullptr, 0));
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(store->GetState() == IAction::kFailed && store->GetFailureReason() == 1);
        QV_CHILD_CHECK(store->Start(nullptr, 0));
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(store->GetState() == IAction::kSucceeded);

        qv_Gog_Shutdown();
        QV_CHILD_CHECK(qv_Gog_GetUserId() == 0 && qv_Gog_GetUserName().empty()) << "no SDK instance after shut-down";
        QV_CHILD_CHECK(qv_Gog_GetListenerSet() == set) << "the listener set stays";
    });
}

// A throw in Init gives 80, the same number as a second start, and leaves no listener set. A throw
// in SignIn gives 123 and keeps the set, with authentication already failed before any pump. An
// exception of unknown type adds no trace line.
TEST_F(GogSession, FailuresToStartAndTheirTraceLines) {
    struct Case {
        const char* call;
        qvGalaxyThrow kind;
        int result;
        std::vector<std::string> trace;
    };
    const std::vector<Case> cases = {
        {"Init", qvGalaxyThrow::kError, 80, {"***GOG EXCEPTION(3): RuntimeError - injected fault in Init\n"}},
        {"Init", qvGalaxyThrow::kStdException, 80, {"***STD EXCEPTION: injected fault in Init\n"}},
        {"Init", qvGalaxyThrow::kOther, 80, {}},
        {"SignIn", qvGalaxyThrow::kError, 123, {"***GOG EXCEPTION(3): RuntimeError - injected fault in SignIn\n"}},
    };
    for (const Case& c : cases) {
        // The fault and the one permitted session belong to a single process, so each row gets a
        // fresh one.
        QV_RUN_IN_CHILD({
            qvGalaxy_ThrowOnCall(c.call, c.kind, 1);
            QV_CHILD_CHECK(qv_Gog_StartSession() == c.result) << c.call;
            QV_CHILD_CHECK(Trace() == c.trace) << c.call << ": " << (Trace().empty() ? "" : Trace()[0]);
            if (c.result == 80) QV_CHILD_CHECK(qv_Gog_GetListenerSet() == nullptr);
            else QV_CHILD_CHECK(qv_Gog_GetAuthentication()->GetState() == IAction::kFailed);
        });
    }
}

// Starting returns 0 under both policies, because the outcome comes with the pump. Failed and lost
// are separate states, but neither counts as signed in.
TEST_F(GogSession, SignInFailureAndLoss) {
    for (const char* policy : {"fail", "lost"}) {
        setenv("QV_GALAXY_SIGNIN", policy, 1);
        QV_RUN_IN_CHILD({
            QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
            qv_Gog_ProcessData();
            qv_Gog_ProcessData();
            const GogListenerSet* set = qv_Gog_GetListenerSet();
            const bool lost = std::string(policy) == "lost";
            QV_CHILD_CHECK(set->authentication->GetState() == (lost ? IAction::kLost : IAction::kFailed)) << policy;
            QV_CHILD_CHECK(!qv_Gog_IsSignedIn() && qv_Gog_GetUserName().empty());
        });
    }
}

// IsBusy() covers two stages: the first update ends the sign-in, the second the statistics
// retrieval. The local id is the platform's id cut to its low 32 bits, so the two must not be
// compared directly. Of the five overlay requests just the web page and the invite dialog reach
// the platform; the others leave no call behind. OpenWebPage() returns true even after shut-down,
// so its result does not prove that a page opened.
TEST_F(GogSession, ProviderBuildsItsServicesAndPumps) {
    QV_RUN_IN_CHILD({
        QV::CDataObject configuration;
        configuration.FindPath("gog", true);
        GogServicesProvider* provider = GogServicesProvider::Create(configuration, nullptr, "v1.0.0.9902");
        QV_CHILD_CHECK(provider && provider->IsInitialised());
        QV_CHILD_CHECK(provider->IsBusy()) << "sign-in pending";
        QV_CHILD_CHECK(provider->GetLocalUserId() == 0);
        provider->UpdateServices(0);  // no service selected, the platform still pumped
        QV_CHILD_CHECK(provider->IsSignedIn() && provider->IsBusy()) << "the statistics are on their way";
        provider->UpdateServices(-1);
        QV_CHILD_CHECK(!provider->IsBusy());
        QV_CHILD_CHECK(provider->GetLocalUserId() == static_cast<int>(static_cast<std::uint32_t>(qvGalaxy_IdForName("ann"))));
        std::u16string name;
        provider->GetLocalUserName(name);
        QV_CHILD_CHECK(name == u"ann");

        OverlayService* overlay = nullptr;
        QV_CHILD_CHECK(provider->GetOverlayService(&overlay) && overlay->GetTypeIndex() == 3);
        StoreService* store = nullptr;
        QV_CHILD_CHECK(provider->GetService(&store) && store->GetTypeIndex() == 4);
        QV_CHILD_CHECK(overlay->OpenWebPage("https://example.invalid"));
        overlay->ShowOverlayPage(OverlayService::kPageAchievements);
        overlay->ShowOverlayPage(OverlayService::kPageInviteFriends);
        overlay->ShowPlayerInfo(5, 0);
        overlay->ShowHelp();
        const std::vector<qvGalaxyOverlayCall> calls = qvGalaxy_OverlayCalls();
        QV_CHILD_CHECK(calls.size() == 2 && calls[0].text == "https://example.invalid" && calls[1].kind == "invite dialog" &&
                       calls[1].text == "DeepHavoc");
        qv_Gog_Shutdown();
        QV_CHILD_CHECK(overlay->OpenWebPage("https://example.invalid")) << "true without a session too";
        delete provider;
    });
}

// A failed start leaves nothing pending, so the provider is not busy rather than waiting forever.
// The overlay service still exists, and its invite page has no effect.
TEST_F(GogSession, ProviderWhoseSessionFailedStillHasItsServices) {
    QV_RUN_IN_CHILD({
        qvGalaxy_ThrowOnCall("Init", qvGalaxyThrow::kError, 1);
        GogServicesProvider provider(QV::CDataObject(), "", "v1.0.0.9902");
        QV_CHILD_CHECK(!provider.IsInitialised() && provider.GetStatus() == 80);
        QV_CHILD_CHECK(provider.GetLocalUserId() == 0 && !provider.IsBusy());
        OverlayService* overlay = nullptr;
        QV_CHILD_CHECK(provider.GetOverlayService(&overlay));
        overlay->ShowOverlayPage(OverlayService::kPageInviteFriends);
        QV_CHILD_CHECK(qvGalaxy_OverlayCalls().empty());
    });
}

TEST(RichPresence, TableOfSixteen) {
    RichPresenceService* service = new RichPresenceService(nullptr, QV::CDataObject());
    EXPECT_EQ(service->GetTypeIndex(), -1);
    // If this took an entry, only fifteen would remain and key 115 would be lost below.
    service->StorePresence(1, u"");  // an empty text leaves its entry free
    // Keys 100 to 116 make seventeen texts for sixteen entries: 115 takes the last one and 116 is
    // dropped without an error.
    for (int key = 0; key < 17; ++key) service->SetPresence(100 + key, "racing " + std::to_string(key));
    std::u16string text;
    service->GetPresence(text, 100);
    EXPECT_EQ(text, u"racing 0");
    service->GetPresence(text, 115);
    EXPECT_EQ(text, u"racing 15");
    // The text still holds "racing 15" here, so the empty result shows that a lookup of an absent
    // key clears its output.
    service->GetPresence(text, 116);
    EXPECT_EQ(text, u"") << "the seventeenth found no free entry";
    // Deleted by hand so that the first service is gone before the next one is built.
    delete service;
    RichPresenceService again(nullptr, QV::CDataObject());
    again.GetPresence(text, 100);
    EXPECT_EQ(text, u"") << "destroying a service frees the table";
}

}  // namespace gog_session_test
