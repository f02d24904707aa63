// The ped's animation manager: the requests it queues for a type (the first play without a turn, the
// turn before the animation, reusing the playing animation), the physics blend, the powerup diversion and
// the types it finds nothing for.
#include <gtest/gtest.h>

#include <memory>

#include "engine/content/skin/qv_Animation.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/animation/CAnimationManager.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/animation/IPedAnimationBrain.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/peds/ped/PM_Random.h"
#include "tests/game/peds/ped_world.h"

namespace {

using ped_world::At;

// A test sets this brain's answers directly. The animation type comes back unchanged, so the type
// given to PlayAnimation is not altered here, and modeFlags is the word from which each request's
// flags are built.
class ScriptedBrain : public IPedAnimationBrain {
public:
    std::int32_t GetHighLevelState() const override { return state; }
    std::int32_t AdjustAnimationType(std::int32_t type) override { return type; }
    qvV3 GetTargetPoint() const override { return target; }
    std::uint32_t GetCurrentModeFlags() const override { return modeFlags; }
    std::int32_t state = 2;  // walk
    qvV3 target{};
    std::uint32_t modeFlags = 0;
};

// One ped whose type has a single clip in each of four lists. The blend times differ between the
// walk (0.5), the turns (0.25) and dancing (0.1), so a request's blendTime shows which kind of
// entry it came from.
class AnimationManagerTest : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        PedAnimType_RegisterBuiltIns();
        CLuaPedAnimations& animations = type->GetDefinition()->Animations;
        Add(animations, "walk", walk, 0.5f);
        Add(animations, "turn_left", turnLeft, 0.25f);
        Add(animations, "turn_right", turnRight, 0.25f);
        Add(animations, "pup_dancing", dancing, 0.1f);
        // The entries hold the clips' addresses, so durations set after Add still count.
        walk.duration = 2.0f;
        turnLeft.duration = turnRight.duration = dancing.duration = 1.0f;
        ped = manager->CreatePed("walker", At(2.5f, 0.0f, 2.5f), manager->GetPedRoot(), map.get(), nullptr,
                                 &manager->GetCounter(), 0, nullptr);
        ASSERT_NE(ped, nullptr);
        ped->GetAnimationManager()->SetBrain(&brain);
    }
    void TearDown() override {
        // The peds go first, while the clips and the brain they were given, which are members of
        // this fixture, still exist.
        manager->RemoveAllPeds();
        PedWorld::TearDown();
    }
    // Appends to the named list, creating it if needed, so a second call with the same name gives
    // the type another entry to choose from. The clip is kept by address and has to outlive its
    // use.
    static void Add(CLuaPedAnimations& animations, const char* name, qvAnimation& clip, float blend) {
        CLuaPedAnimationEntry entry;
        entry.anim = name;
        entry.Animation = &clip;
        entry.BlendTime = blend;
        animations.GetOrCreate(name).Entries.push_back(entry);
    }
    // Every request waiting in the queue, oldest first.
    std::vector<AnimationRequest> Drain() {
        // Each request is copied before the next Pop. The queue is left empty, so a later Drain
        // shows only what was queued since.
        std::vector<AnimationRequest> out;
        while (AnimationRequest* r = ped->GetAnimationQueue()->Pop()) out.push_back(*r);
        return out;
    }
    qvV3 Position() const { return *ped->GetNavigationData()->GetPosition(); }

    qvAnimation walk, turnLeft, turnRight, dancing;
    ScriptedBrain brain;
    CPed* ped = nullptr;
};

constexpr std::int32_t kWalk = 2;

TEST_F(AnimationManagerTest, TheFirstPlayTurnsNotAndTheNextTurnsTowardsTheWantedSide) {
    CAnimationManager& m = *ped->GetAnimationManager();
    const qvV3 away{8.0f, 0.0f, 8.0f};
    ASSERT_TRUE(m.GetFirstPlayFlag());
    // A wanted direction of +X gets a right turn in the first case below. Here the first-play flag
    // suppresses it, and the call clears that flag.
    m.PlayAnimation(0, kWalk, away, {1, 0, 0}, false, true, nullptr);
    EXPECT_FALSE(m.GetFirstPlayFlag());
    std::vector<AnimationRequest> first = Drain();
    ASSERT_EQ(first.size(), 1u) << "no turn on the first play";
    EXPECT_EQ(first[0].kind, PED_ANIMATION_TYPE_CURVE_ANIMATION);
    EXPECT_EQ(first[0].animation, &walk);
    EXPECT_EQ(first[0].blendTime, 0.0f) << "nothing played before";

    // Facing +Z: a wanted direction of +X gives s = f.x d.z - f.z d.x = -1 (right), -X gives +1 (left).
    struct Case {
        qvV3 direction;
        qvAnimation* turn;
        std::int32_t remembered;
    };
    // The last number is the turn's animation type, 8 for turn_right and 7 for turn_left. That
    // type is remembered, not the walk's.
    const Case cases[] = {{{1, 0, 0}, &turnRight, 8}, {{-1, 0, 0}, &turnLeft, 7}};
    for (const Case& c : cases) {
        // The heading is put back to +Z for each case, so the sign of s depends on the wanted
        // direction alone.
        ped->GetNavigationData()->SetHeading(0.0f, 1.0f);
        m.PlayAnimation(0, kWalk, away, c.direction, true, true, this);
        std::vector<AnimationRequest> q = Drain();
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].kind, PED_ANIMATION_TYPE_TURN_AROUND);
        EXPECT_EQ(q[0].animation, c.turn);
        EXPECT_EQ(q[0].blendTime, 0.25f);
        EXPECT_EQ(q[0].faceObject, this);
        EXPECT_TRUE(q[0].restart);
        EXPECT_EQ(q[1].kind, PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING);
        EXPECT_FALSE(q[1].restart) << "the restart goes with the turn";
        EXPECT_EQ(q[1].blendTime, 0.5f);
        EXPECT_EQ(m.GetCurrentType(), c.remembered) << "the turn type is remembered";
        EXPECT_EQ(m.GetTurnAnimation(), c.turn);
    }
}

TEST_F(AnimationManagerTest, ARepeatedTypeGoesOnWithoutABlendAndATargetAtThePedStandsStill) {
    CAnimationManager& m = *ped->GetAnimationManager();
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    Drain();
    // The target is the ped's own position, which makes the request a stationary one, and the type
    // is the one asked for before, which makes the blend time 0 instead of the entry's 0.5.
    m.PlayAnimation(0, kWalk, Position(), {0, 0, 1}, false, false, nullptr);
    std::vector<AnimationRequest> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind, PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY);
    EXPECT_EQ(q[0].animation, &walk);
    EXPECT_EQ(q[0].blendTime, 0.0f);
    EXPECT_EQ(q[0].onFrame, nullptr);
}

TEST_F(AnimationManagerTest, AModeFromPhysicsReplacesTheQueueWithAPhysicsBlend) {
    CAnimationManager& m = *ped->GetAnimationManager();
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    // The walk starts playing, and another one waits behind it.
    std::uint32_t events = 0;
    CLowLevelAnimation& playing = *ped->GetLowLevelAnimation();
    // The step takes the first walk off the queue and starts it. With the second walk queued
    // behind it, the first case has both a playing animation to abort and a waiting request to
    // clear.
    playing.Step(&ped->GetComponents(), kPedLowLevelNormal, 0, 0, 40, &events, false);
    ASSERT_TRUE(playing.IsAnimating());
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    struct Case {
        std::uint32_t mode;
        bool stoodUp;
        std::int32_t kind;
        std::uint32_t flags;
    };
    // Bit 0x4 brings the blend from physics, and 0x200 beside it selects the kind without snlerp.
    // A type that is not StoodUp adds 0x400 to the flags, so 0x4 becomes 0x404 while the kind
    // stays the same.
    const Case cases[] = {
        {0x4, true, PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, 0x4},
        {0x204, true, PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP, 0x204},
        {0x4, false, PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP, 0x404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        brain.modeFlags = c.mode;
        type->GetDefinition()->StoodUp = c.stoodUp;
        m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
        std::vector<AnimationRequest> q = Drain();
        ASSERT_EQ(q.size(), 1u) << "what waited is cleared";
        EXPECT_EQ(q[0].kind, c.kind);
        EXPECT_EQ(q[0].flags, c.flags);
        EXPECT_EQ(q[0].blendTime, 0.5f);
        EXPECT_EQ(m.GetCurrentType(), kWalk) << "the remembered fields stay";
        EXPECT_EQ(playing.GetState(), PED_LLAS_ABORTED) << "the walk playing is stopped";
    }
}

TEST_F(AnimationManagerTest, EachRequestTakesTheModesFlagsWithItsOwnEntrysClearAndSetMasks) {
    CLuaPedAnimations& animations = type->GetDefinition()->Animations;
    CLuaAnimDualFlags& walkFlags = animations.Find("walk")->Entries[0].Flags;
    CLuaAnimDualFlags& turnFlags = animations.Find("turn_right")->Entries[0].Flags;
    walkFlags.Clear.Word = 0x40;  // no looping while walking
    walkFlags.Set.Word = 0x80;    // and no blend
    turnFlags.Set.Word = 0x20;    // the turn clamps
    CAnimationManager& m = *ped->GetAnimationManager();
    brain.modeFlags = 0x41;
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);  // the first play: no turn
    std::vector<AnimationRequest> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    // The mode word 0x41 loses 0x40, which leaves 0x01, and gains 0x80, which gives 0x81.
    EXPECT_EQ(q[0].flags, 0x81u);
    // A turn and its walk: each with its own entry's masks over the same mode word.
    ped->GetNavigationData()->SetHeading(0.0f, 1.0f);
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {1, 0, 0}, true, true, nullptr);
    q = Drain();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].animation, &turnRight);
    // The turn's entry clears nothing, so 0x40 stays: 0x41 with 0x20 is 0x61. The walk's masks do
    // not reach it.
    EXPECT_EQ(q[0].flags, 0x61u);
    EXPECT_EQ(q[1].flags, 0x81u);
    // The walk going on keeps the masks it was chosen with; the physics blend takes its entry's too.
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].flags, 0x81u);
    brain.modeFlags = 0x4 | 0x40;
    walkFlags.Set.Word = 0x200;  // this entry's blend from physics keeps the body's rotation
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    q = Drain();
    ASSERT_EQ(q.size(), 1u);
    // The kind follows from the masked flags, not from the brain's word: 0x44 loses 0x40 and gains
    // 0x200, giving 0x204, and the 0x200 that came from the entry selects this kind.
    EXPECT_EQ(q[0].kind, PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP);
    EXPECT_EQ(q[0].flags, 0x204u);
}

TEST_F(AnimationManagerTest, AnEntrysZonesAreTestedAgainstTheGroupsThePedIsIn) {
    // Inside the park the ped walks one way, anywhere else the other.
    CLuaPedAnimationArray& walks = *type->GetDefinition()->Animations.Find("walk");
    // The reference is to the list and not to an entry, so it stays valid when Add appends the
    // second entry below.
    walks.Entries[0].Filter.NeededZone = "Park";
    qvAnimation stroll;
    stroll.duration = 2.0f;
    Add(type->GetDefinition()->Animations, "walk", stroll, 0.5f);
    // The two filters spell the zone Park and park. Inside, only the first entry may remain, so
    // the names have to match without regard to case.
    walks.Entries[1].Filter.NotNeededZone = "park";
    // This ped is created after the filters are set; the fixture's own ped was made before the
    // type asked about any zone.
    CPed* walker = manager->CreatePed("walker", At(6.5f, 0.0f, 6.5f), manager->GetPedRoot(), map.get(), nullptr,
                                      &manager->GetCounter(), 0, nullptr);
    ASSERT_NE(walker, nullptr);
    walker->GetAnimationManager()->SetBrain(&brain);
    const CPed::WatchedGroup* park = walker->GetWatchedGroup(0);
    ASSERT_NE(park, nullptr) << "the ped watches the zone its type's animations ask about";
    EXPECT_EQ(park->name, "Park");
    const auto played = [&] {
        walker->GetAnimationManager()->PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, true, false, nullptr);
        qvAnimation* animation = nullptr;
        while (AnimationRequest* r = walker->GetAnimationQueue()->Pop()) animation = r->animation;
        return animation;
    };
    EXPECT_EQ(played(), &stroll) << "outside the park";
    // The entry is reported to the ped directly, with no volume to walk into. The event carries
    // the ped's own watched group, and the cast is there because that group was obtained as const.
    QV::SStaticVolumeEvent entered{QV::SStaticVolumeEvent::kEntered, nullptr, const_cast<CPed::WatchedGroup*>(park)};
    walker->OnVolumeEvent(&entered);
    EXPECT_EQ(played(), &walk) << "inside it";
}

TEST_F(AnimationManagerTest, DancingDivertsAWalkingPedUntilItIsKnockedDown) {
    ASSERT_TRUE(manager->AddConditionByName("DANCING"));
    ASSERT_TRUE(manager->IsConditionActive(kPedConditionDancing));
    CAnimationManager& m = *ped->GetAnimationManager();
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    std::vector<AnimationRequest> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].animation, &dancing);
    EXPECT_EQ(q[0].kind, PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY) << "no speed";
    // The dancing entry's own blend time applies although this is the ped's first play, where a
    // walk that is not diverted gets 0.
    EXPECT_EQ(q[0].blendTime, 0.1f);
    brain.state = 7;  // turning: not diverted
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].animation, &walk);
}

TEST_F(AnimationManagerTest, ATypeWithoutAnEntryQueuesNothingAndKeepsWhatWasRemembered) {
    CAnimationManager& m = *ped->GetAnimationManager();
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    Drain();
    // A missing list is not an error: nothing is queued, and the type and animation remembered
    // from the walk stay as they were.
    m.PlayAnimation(0, 5 /* panic: no list */, {8, 0, 8}, {0, 0, 1}, false, false, nullptr);
    EXPECT_EQ(ped->GetAnimationQueue()->Peek(), nullptr);
    EXPECT_EQ(m.GetCurrentType(), kWalk);
    EXPECT_EQ(m.GetCurrentAnimation(), &walk);
    // Lists are keyed by type number. Without list 8 the right turn that +X calls for is not
    // found, and the walk that would follow it is withheld too.
    type->GetDefinition()->Animations.Lists.erase(8);  // no "turn_right"
    ped->GetNavigationData()->SetHeading(0.0f, 1.0f);
    m.PlayAnimation(0, kWalk, {8, 0, 8}, {1, 0, 0}, false, true, nullptr);
    EXPECT_EQ(ped->GetAnimationQueue()->Peek(), nullptr) << "a turn without an entry queues neither request";
    m.PlayNamedType("no_such_type", {0, 0, 1});  // the current type (walk) again, at once
    std::vector<AnimationRequest> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].animation, &walk);
}

// The voice line of a type's behaviour mode comes with a change of type only (each line costs draws from the
// crowd's generator, which shows whether one was asked for).
TEST_F(AnimationManagerTest, ANamedTypeSpeaksItsModesVoiceOnlyWhenTheTypeChanges) {
    CAnimationManager& m = *ped->GetAnimationManager();
    const PedAnimType* dancingType = PedAnimType_Find("pup_dancing");
    ASSERT_NE(dancingType, nullptr);
    CLuaPedModeMap& modes = type->GetDefinition()->Modes;
    // Indexing creates a default mode for each of the two types. Both need one, so that a
    // difference in draws comes from the change of type and not from a type that has no mode.
    modes.Modes[kWalk];
    modes.Modes[static_cast<std::int32_t>(dancingType->number)];
    // Makes walk the current type, so that the seeded walk below is a repeat.
    m.PlayNamedType("walk", {0, 0, 1});
    ASSERT_EQ(m.GetCurrentType(), kWalk);
    Drain();
    // From the same seed, the same type draws only its entry; a new type draws its voice line as well.
    PM_Random& random = ped->GetType().GetManager().GetRandom();
    random.SetSeed(1234);
    m.PlayNamedType("walk", {0, 0, 1});
    const std::uint32_t same = random.GetSeed();
    random.SetSeed(1234);
    m.PlayNamedType("pup_dancing", {0, 0, 1});
    // Both runs start from seed 1234, so the same draws would leave the same seed behind; the
    // voice line's extra draws set the two apart.
    const std::uint32_t changed = random.GetSeed();
    EXPECT_NE(same, changed) << "the type already playing drew a voice line too";
    // Nothing was drained between the two seeded calls: one request is from the repeated walk and
    // one from the new type.
    EXPECT_EQ(Drain().size(), 2u);
}

}  // namespace
