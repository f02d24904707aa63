// The race's trigger messages (volume texts bound to named messages, cars tested once a step, subscribers
// fired after every car) and the name-hash sets the powerup types keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/volumes/qv_StaticVolume.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/levels/NameHashSet.h"

namespace {

constexpr qvV3 kInside{0.0f, 0.0f, 0.0f};
constexpr qvV3 kOutside{5.0f, 0.0f, 0.0f};

class TriggerMessages : public ::testing::Test {
protected:
    void TearDown() override {
        // The records let go of the volumes before the volumes go.
        registry.Destroy();
    }

    // A sphere of radius 1 carrying the text, alive until after the registry let go of it.
    QV::CSphereVolume* Sphere(const std::string& text, const qvV3& at = {0.0f, 0.0f, 0.0f}) {
        volumes.push_back(std::make_unique<QV::CSphereVolume>());
        QV::CSphereVolume* sphere = volumes.back().get();
        sphere->SetPosition(at);
        sphere->SetRadius(1.0f);
        sphere->SetUserData(text);
        return sphere;
    }
    // The subscriber counts how often the message of the name fired.
    int* Count(const std::string& name) {
        counts.push_back(std::make_unique<int>(0));
        int* count = counts.back().get();
        handles.push_back(registry.GetBinding(name).AddSubscriber([count] { ++*count; }));
        return count;
    }
    void Step(const std::vector<std::pair<qvV3, qvV3>>& cars) {
        registry.ClearPending();
        for (const auto& [a, b] : cars) registry.TestPositions(a, b);
        registry.FirePending();
    }

    std::vector<std::unique_ptr<QV::CSphereVolume>> volumes;  // declared first: they go last
    CTriggerMessageRegistry registry;
    std::vector<std::unique_ptr<int>> counts;
    std::vector<CTriggerMessageBinding::SubscriberHandle> handles;
};

TEST_F(TriggerMessages, AVolumeTextIsReadUpperCasedIntoFourTokens) {
    struct Case {
        const char* text;
        bool binds;
        const char* name;
        std::uint32_t target;
        std::uint32_t kind;
    };
    const Case cases[] = {
        {"message car onentry door_open", true, "DOOR_OPEN", 1, kTriggerMessageEnter},
        {"MESSAGE CAR ONEXIT GATE", true, "GATE", 1, kTriggerMessageExit},
        {"MESSAGE PED ONENTRY X", true, "X", 0, kTriggerMessageEnter},
        {"MESSAGE CAR ONHOVER X", true, "X", 1, kTriggerMessageAny},
        {"MESSAGE CAR ONENTRY GATE\r", true, "GATE", 1, kTriggerMessageEnter},
        {"MESSAGE\tCAR   ONENTRY  GATE\r\n extra words", true, "GATE", 1, kTriggerMessageEnter},
        {"MESSAGE CAR ONENTRY", false, "", 0, 0},
        {"SIGNAL CAR ONENTRY GATE", false, "", 0, 0},
        {"", false, "", 0, 0},
        // A name that is nothing but line ends names nothing.
        {"MESSAGE CAR ONENTRY \r\n", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        CTriggerMessageRegistry::MessageLine line{};
        ASSERT_EQ(CTriggerMessageRegistry::ParseLine(c.text, &line), c.binds) << c.text;
        if (!c.binds) continue;
        EXPECT_EQ(line.name, c.name) << c.text;
        EXPECT_EQ(line.targetFlag, c.target) << c.text;
        EXPECT_EQ(line.eventKind, c.kind) << c.text;
    }
}

TEST_F(TriggerMessages, BindingsAreFoundWithoutCaseAndMadeOnFirstMention) {
    auto door = Sphere("message car onentry door_open");
    ASSERT_TRUE(registry.BindVolume(door));
    CTriggerMessageBinding* bound = registry.FindBinding("DOOR_OPEN");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(&registry.GetBinding("Door_Open"), bound);
    EXPECT_EQ(bound->GetVolumes().size(), 1u);
    EXPECT_EQ(door->GetBindingCount(), 1);
    // Too short a text binds nothing and makes no binding.
    auto shortText = Sphere("MESSAGE CAR ONENTRY");
    EXPECT_FALSE(registry.BindVolume(shortText));
    EXPECT_EQ(registry.GetBindingCount(), 1u);
    EXPECT_EQ(shortText->GetBindingCount(), 0);
}

TEST_F(TriggerMessages, EntryAndExitFireOnTheirSideOnly) {
    auto gate = Sphere("MESSAGE CAR ONEXIT GATE");
    auto door = Sphere("MESSAGE CAR ONENTRY DOOR");
    registry.BindVolume(gate);
    registry.BindVolume(door);
    int* gateFired = Count("GATE");
    int* doorFired = Count("DOOR");
    // A inside, B outside: the car left.
    Step({{kInside, kOutside}});
    EXPECT_EQ(*gateFired, 1);
    EXPECT_EQ(*doorFired, 0);
    // A outside, B inside: the car came in.
    Step({{kOutside, kInside}});
    EXPECT_EQ(*gateFired, 1);
    EXPECT_EQ(*doorFired, 1);
    // Both inside or both outside: no crossing.
    Step({{kInside, kInside}, {kOutside, kOutside}});
    EXPECT_EQ(*gateFired, 1);
    EXPECT_EQ(*doorFired, 1);
}

TEST_F(TriggerMessages, RecordsThatAreNotForCarsOrOfNoEventNeverMatch) {
    auto ped = Sphere("MESSAGE PED ONENTRY X");
    auto hover = Sphere("MESSAGE CAR ONHOVER X");
    registry.BindVolume(ped);
    registry.BindVolume(hover);
    int* fired = Count("X");
    EXPECT_EQ(registry.GetBinding("X").GetVolumes().size(), 2u);
    Step({{kOutside, kInside}, {kInside, kOutside}});
    EXPECT_EQ(*fired, 0);
}

TEST_F(TriggerMessages, OneStepFiresAMessageOnceAfterEveryCarIsTested) {
    auto left = Sphere("MESSAGE CAR ONENTRY DOOR", {-10.0f, 0.0f, 0.0f});
    auto right = Sphere("MESSAGE CAR ONENTRY DOOR", {10.0f, 0.0f, 0.0f});
    registry.BindVolume(left);
    registry.BindVolume(right);
    // The subscriber sees how many cars were tested before it ran.
    int tested = 0;
    std::vector<int> seenAtFiring;
    auto handle = registry.GetBinding("DOOR").AddSubscriber([&] { seenAtFiring.push_back(tested); });
    registry.ClearPending();
    registry.TestPositions({-15.0f, 0.0f, 0.0f}, {-10.0f, 0.0f, 0.0f});
    ++tested;
    registry.TestPositions({15.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f});
    ++tested;
    registry.FirePending();
    EXPECT_EQ(seenAtFiring, std::vector<int>({2}));
    // The next step starts clear.
    Step({});
    EXPECT_EQ(seenAtFiring.size(), 1u);
}

TEST_F(TriggerMessages, SubscriberHandlesRemoveTheirSubscriberAndOutliveTheRegistry) {
    int* kept = Count("DOOR");
    int gone = 0;
    auto door = Sphere("MESSAGE CAR ONENTRY DOOR");
    registry.BindVolume(door);
    {
        auto handle = registry.GetBinding("DOOR").AddSubscriber([&gone] { ++gone; });
        EXPECT_EQ(registry.GetBinding("DOOR").GetSubscriberCount(), 2u);
        Step({{kOutside, kInside}});
    }
    // The owner (the handle) went: its subscriber with it.
    Step({{kOutside, kInside}});
    EXPECT_EQ(*kept, 2);
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(registry.GetBinding("DOOR").GetSubscriberCount(), 1u);
    // Cleared subscribers leave their handles idle; a handle outlives the registry's bindings.
    registry.GetBinding("DOOR").ClearSubscribers();
    EXPECT_FALSE(handles.front().IsActive());
    registry.Destroy();
    handles.clear();
    EXPECT_EQ(door->GetBindingCount(), 0);
}

TEST_F(TriggerMessages, ClearVolumesKeepsBindingsAndSubscribers) {
    auto door = Sphere("MESSAGE CAR ONENTRY DOOR");
    registry.BindVolume(door);
    int* fired = Count("DOOR");
    registry.ClearVolumes();
    EXPECT_EQ(door->GetBindingCount(), 0);
    ASSERT_NE(registry.FindBinding("DOOR"), nullptr);
    EXPECT_TRUE(registry.FindBinding("DOOR")->GetVolumes().empty());
    EXPECT_EQ(registry.FindBinding("DOOR")->GetSubscriberCount(), 1u);
    // The next level's volume binds afresh and reaches the kept subscriber.
    auto next = Sphere("MESSAGE CAR ONENTRY DOOR");
    registry.BindVolume(next);
    Step({{kOutside, kInside}});
    EXPECT_EQ(*fired, 1);
}

TEST_F(TriggerMessages, TheManagersVolumesBindOnceAndGoAfterTheRecordsLetGo) {
    qv_StaticVolumes_Clear();
    QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("zones");
    ASSERT_NE(group, nullptr);
    QV::CSphereVolume* door = qv_StaticVolumes_NewSphere();
    door->SetName("door");
    door->SetUserData("MESSAGE CAR ONENTRY DOOR");
    ASSERT_TRUE(group->AddVolume(door));
    QV::CSphereVolume* plain = qv_StaticVolumes_NewSphere();
    plain->SetName("plain");
    plain->SetUserData("just a zone");
    ASSERT_TRUE(group->AddVolume(plain));
    EXPECT_EQ(registry.BindStaticVolumes(), 1);
    // A volume bound already is left to its binding.
    EXPECT_EQ(registry.BindStaticVolumes(), 0);
    EXPECT_EQ(registry.GetBinding("DOOR").GetVolumes().size(), 1u);
    registry.ClearVolumes();
    qv_StaticVolumes_Clear();
}

// ---- Name-hash sets ---------------------------------------------------------------------------------------

// FNV-1a over bytes, as the wide name hash reads each 16-bit unit (low byte, then high byte).
std::uint32_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t hash = 84696351u;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

TEST(NameHashSets, AKeyIsTheWideNameHashAndANarrowNameHashesAsItsWidenedForm) {
    EXPECT_EQ(NameHashSet::KeyOf(std::u16string(u"A")), Fnv1a({0x41, 0x00}));
    EXPECT_EQ(NameHashSet::KeyOf(std::u16string(u"AB")), Fnv1a({0x41, 0x00, 0x42, 0x00}));
    EXPECT_EQ(NameHashSet::KeyOf(std::string("NITRO")), NameHashSet::KeyOf(std::u16string(u"NITRO")));
    // Case counts.
    EXPECT_NE(NameHashSet::KeyOf(std::string("nitro")), NameHashSet::KeyOf(std::string("NITRO")));
}

TEST(NameHashSets, MembershipAndSharedKeys) {
    NameHashSet weapons;
    weapons.InsertName(std::string("WEAPON"));
    weapons.Insert(7u);
    EXPECT_TRUE(weapons.ContainsName(std::u16string(u"WEAPON")));
    EXPECT_TRUE(weapons.Contains(7u));
    EXPECT_FALSE(weapons.ContainsName(std::string("SHIELD")));

    NameHashSet empty;
    EXPECT_FALSE(empty.SharesKeyWith(weapons));
    EXPECT_FALSE(weapons.SharesKeyWith(empty));
    NameHashSet other;
    other.InsertName(std::string("SHIELD"));
    EXPECT_FALSE(other.SharesKeyWith(weapons));
    other.Insert(7u);
    EXPECT_TRUE(other.SharesKeyWith(weapons));
    EXPECT_TRUE(weapons.SharesKeyWith(other));
}

}  // namespace
