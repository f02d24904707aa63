// The services provider: slots and type indices, the kind getters, initialisation and the update mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/services/qv_LeaderboardService.h"
#include "engine/services/qv_ServicesProvider.h"

namespace services_provider_test {

using namespace QV::PlatformDependentServices;

// Records the order in which services were initialised and updated.
std::vector<int>& Calls() {
    // Built on the first call and shared by the whole process, so entries from one test are still
    // there in the next. A test that reads the log clears it first.
    static std::vector<int> calls;
    return calls;
}

template <class Kind>
class Recording : public Kind {
public:
    // The slot is the test's own label. It is handed in by Build, not asked of the provider, so
    // the log shows where the service was meant to go.
    Recording(ServicesProvider* provider, const QV::CDataObject& configuration, int slot)
        : Kind(provider, configuration), m_slot(slot) {}
    int Initialise() override {
        // The offset keeps the two kinds of entry apart: slot 2 logs 102 when initialised and 2
        // when updated.
        Calls().push_back(100 + m_slot);
        return -1;  // ignored
    }
    void Update() override { Calls().push_back(m_slot); }

private:
    int m_slot;
};

class TestProvider : public ServicesProvider {
public:
    using ServicesProvider::ServicesProvider;
    int GetLocalUserId() override { return 0; }
    void GetGameLanguage(std::string& out) override { out.clear(); }
    bool IsLoggedOn() override { return false; }
    void GetLocalUserName(std::u16string& out) override { out.clear(); }
    bool IsInitialised() override { return GetStatus() == 0; }

    template <class Kind>
    void Build(int slot, const char* node) {
        // The slot is captured by value, so the factory holds its own copy whenever BuildSlot runs
        // it.
        BuildSlot<Kind>(slot, node, [slot](ServicesProvider* provider, const QV::CDataObject& config) {
            return std::make_unique<Recording<Kind>>(provider, config, slot);
        });
    }
    // The tests rely on these numbers: the multiplayer kind is expected to report type index 2,
    // and the voice chat in slot 5 is the one that the update mask leaves out.
    void BuildAll() {
        Build<LeaderboardService>(0, "leaderboard_service");
        Build<StatisticsService>(1, "statistics_service");
        Build<MultiplayerService>(2, "multiplayer_service");
        Build<OverlayService>(3, "overlay_service");
        Build<StoreService>(4, "store_service");
        Build<VoiceChatService>(5, "voice_chat_service");
    }
};

QV::CDataObject Configuration() {
    QV::CDataObject root;
    // Just the statistics node is put under "gog". The other five kinds are built from nodes that
    // the configuration lacks.
    root.FindPath("gog.statistics_service.api", true)->SetText("key");
    return root;
}

TEST(ServicesProvider, SlotsAndGetters) {
    TestProvider provider(Configuration());
    EXPECT_EQ(ServicesProvider::GetInstance(), &provider);

    // The multiplayer kind before and after its slot is built.
    MultiplayerService::SetTypeIndex(-1);
    // The provider's address serves as a non-null marker and is never used as a service. Finding
    // null afterwards proves that the getter wrote to the pointer. The type index belongs to the
    // kind, not to a provider, so it is set to -1 first in case an earlier test registered it.
    MultiplayerService* multiplayer = reinterpret_cast<MultiplayerService*>(&provider);
    EXPECT_FALSE(provider.GetMultiplayerService(&multiplayer));
    EXPECT_EQ(multiplayer, nullptr);
    provider.BuildAll();
    ASSERT_TRUE(provider.GetMultiplayerService(&multiplayer));
    EXPECT_EQ(multiplayer->GetTypeIndex(), 2);
    EXPECT_EQ(multiplayer->GetProvider(), &provider);

    // A kind without a slot: false and null. A null out: false.
    RichPresenceService* presence = reinterpret_cast<RichPresenceService*>(&provider);
    EXPECT_FALSE(provider.GetService(&presence));
    EXPECT_EQ(presence, nullptr);
    EXPECT_FALSE(provider.GetService<OverlayService>(nullptr));

    // Each service got a copy of its node under "gog" (made empty when missing).
    StatisticsService* statistics = nullptr;
    // The pointer is used below, so a failed lookup has to end the test here.
    ASSERT_TRUE(provider.GetStatisticsService(&statistics));
    QV::CDataObject config = statistics->GetConfiguration();
    ASSERT_NE(config.FindPath("api"), nullptr);
    EXPECT_EQ(config.FindPath("api")->GetString(), "key");
    EXPECT_EQ(provider.GetConfiguration().FindPath("gog.overlay_service"), nullptr) << "the provider's copy is untouched";

    // Building a filled slot keeps the service there.
    Service* before = provider.GetServices()[2].get();
    // The factory would make a new object, so an unchanged address shows that the first service
    // was kept.
    provider.Build<MultiplayerService>(2, "multiplayer_service");
    EXPECT_EQ(provider.GetServices()[2].get(), before);
}

TEST(ServicesProvider, AKindWhoseSlotIsEmptyLeavesOutAlone) {
    TestProvider provider(Configuration());
    provider.Build<LeaderboardService>(0, "leaderboard_service");
    // Unlike the unregistered kind above, whose getter nulls the pointer, this one has a valid
    // index with nothing behind it. The getter still returns false but must not touch the pointer.
    VoiceChatService::SetTypeIndex(5);  // registered elsewhere, no slot here
    VoiceChatService* sentinel = reinterpret_cast<VoiceChatService*>(&provider);
    VoiceChatService* out = sentinel;
    EXPECT_FALSE(provider.GetVoiceChatService(&out));
    EXPECT_EQ(out, sentinel);
}

TEST(ServicesProvider, InitialiseAndUpdateFollowSlotsAndMask) {
    TestProvider provider(Configuration());
    provider.BuildAll();
    Calls().clear();
    provider.InitialiseServices();
    // Each Initialise returns -1, yet all six entries are expected, in slot order: a failing
    // service must not stop the ones after it.
    EXPECT_EQ(Calls(), (std::vector<int>{100, 101, 102, 103, 104, 105}));
    Calls().clear();
    // Bit n stands for slot n. -33 is ~32, which clears just bit 5, so slots 0 to 4 are updated.
    provider.UpdateServices(-33);  // every bit but the voice chat's
    EXPECT_EQ(Calls(), (std::vector<int>{0, 1, 2, 3, 4}));
    Calls().clear();
    provider.UpdateServices(0);
    EXPECT_TRUE(Calls().empty());
    // -1 has all bits set. The log was empty after the zero mask, so the six entries come from
    // this call alone.
    provider.UpdateServices(-1);
    EXPECT_EQ(Calls().size(), 6u);
    EXPECT_FALSE(provider.IsBusy());
}

TEST(ServicesProvider, DestroyingTheProviderForgetsIt) {
    {
        // The inner scope ends the provider's life before the check, which would otherwise still
        // find it registered.
        TestProvider provider(Configuration());
        provider.BuildAll();
    }
    EXPECT_EQ(ServicesProvider::GetInstance(), nullptr);
}

}  // namespace services_provider_test
