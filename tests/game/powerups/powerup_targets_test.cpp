// Powerup targets: the VFX inputs and their registry, the vehicle gatherings by area with their filters
// and limits, the accessory and vehicle-part candidates, the target events, the accessory target's script
// methods and the manager's script face.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/core/targets/CPowerupVfxInputRegistry.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/PowerupInstanceEvents.h"
#include "game/powerups/targets/CAccessoryTargetInstance.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "game/powerups/targets/PowerupPedHooks.h"
#include "game/powerups/targets/PowerupTargetEvents.h"
#include "game/powerups/powerup_effects_TestSupport.h"
#include "tests/engine/physics/physics_CountedBreaks.h"

namespace {

using qv_powerup_test::PowerupEffectsTest;

// Sets up an effect's target parameters, lets CPowerupEffectTargets gather or refresh around an
// owner, and reads the lists it fills. The targets read the effect's definition again at each
// gathering, so a test can change a filter or a limit and simply gather once more. Other tests
// follow what hangs off those targets: values published to the VFX registry, snapshots undone
// through the dynamics history, and calls made from Lua. The registry, the pending hits and the
// pedestrian hooks are shared beyond one test, so the tests that use them clear them.
class PowerupTargets : public PowerupEffectsTest {
protected:
    // The effect's targets gather vehicles in the area.
    CPowerupEffectTargets& Vehicles(std::int32_t area, std::int32_t maxCount = 0) {
        // Sets the target type to vehicle on every call, so a test after another kind of target
        // must set its type after calling this. A maxCount of 0 means no limit.
        CPowerupEffectDefinition& effect = Effect(type);
        effect.targets.targets.block.TargetType = kTargetVehicle;
        effect.targets.targets.block.MaxCount = maxCount;
        effect.targets.areaOfEffect.block.AreaOfEffectType = area;
        effect.targets.subspace.block.SubspaceType = kSubspaceSphere;
        // Set through script and not by writing the member, because the sphere's derived values
        // are recomputed on a store. With a radius of 50, vehicles at 30 are inside and those at
        // 500 are not.
        effect.targets.sphere.Run(u"CSphereParameters:Set_FarRadius(50)");
        // Replaces the targets of an earlier call, so a reference returned by that call must not
        // be used any more.
        targets = std::make_unique<CPowerupEffectTargets>(effect.targets);
        return *targets;
    }
    static std::set<CVehicle*> Listed(const CPowerupEffectTargets& t) {
        // A set drops order and duplicates. Tests that care about either read the list itself.
        std::set<CVehicle*> out;
        for (const PowerupTargetRecord& r : t.GetLists().vehicles) out.insert(r.Vehicle());
        return out;
    }

    void SetUp() override {
        PowerupEffectsTest::SetUp();
        type = Type("NITRO");
    }
    void TearDown() override {
        // The targets refer to the effect's definition, so they go before the base fixture takes
        // its types down.
        targets.reset();
        PowerupEffectsTest::TearDown();
    }

    CPowerupType* type = nullptr;
    std::unique_ptr<CPowerupEffectTargets> targets;
};

TEST_F(PowerupTargets, AVehicleRegistersItsInputsOnceAndLeavesTheRegistryWhenDestroyed) {
    CPowerupVfxInputRegistry& registry = CPowerupVfxInputRegistry::Get();
    // The registry is one for the whole process, so the counts below hold only if it starts empty.
    registry.Clear();
    CVehicle* car = Car("a", {0, 0, 0});
    std::vector<PowerupVfxInputBinding> bindings;
    car->GetVfxInputs(&bindings);
    car->GetVfxInputs(&bindings);
    EXPECT_EQ(registry.GetCount(), 1);
    // Each call appends five bindings to the vector, hence ten after two calls, while the registry
    // holds the car just once.
    ASSERT_EQ(bindings.size(), 10u);
    const char* names[] = {"revs", "angular_vel_y", "velocity_x", "velocity_y", "velocity_z"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(bindings[i].name, names[i]);
        EXPECT_EQ(bindings[i].type, 18);
    }
    car->GetBody()->omega = {0.0f, 2.5f, 0.0f};
    registry.RefreshAll();
    // A binding points at storage that RefreshAll rewrites. The new spin is read through the
    // pointer obtained earlier, without asking for the inputs again.
    EXPECT_FLOAT_EQ(*bindings[1].value, 2.5f);

    // An accessory target: its body's world velocity; a copy is not registered until it asks.
    QV::Lump* lump = BodyLump();
    lump->physicsObject->velocity = {1.0f, 2.0f, 3.0f};
    auto accessory = std::make_unique<CAccessoryTargetInstance>(lump);
    std::vector<PowerupVfxInputBinding> own;
    accessory->GetVfxInputs(&own);
    EXPECT_EQ(accessory->GetBlock()[CAccessoryTargetInstance::kBlockBytes - 1], 0) << "zeroed when made";
    accessory->GetBlock()[3] = 9;
    // A copy gets its own block and stays out of the registry. Were it registered by copying, the
    // registry would hold an entry that never asked for inputs.
    CAccessoryTargetInstance copy(*accessory);
    EXPECT_FALSE(registry.Contains(&copy));
    EXPECT_EQ(copy.GetBlock()[3], 9) << "the block is copied";
    EXPECT_NE(copy.GetBlock(), accessory->GetBlock()) << "into a block of its own";
    registry.RefreshAll();
    EXPECT_FLOAT_EQ(*own[4].value, 3.0f);
    // Destroying the target takes it out of the registry, and the values in "own" go with it, so
    // nothing may read them from here on.
    accessory.reset();
    vehicles.clear();
    race.raceVehicles.clear();
    EXPECT_EQ(registry.GetCount(), 0);
    registry.RefreshAll();  // touches nothing that went
}

using qv_physics_test::CountedBreaks;

TEST_F(PowerupTargets, AScriptBreaksAnAccessoryThroughItsBodyAndSnapsItOffItsJointFirst) {
    QV::Lump* post = BodyLump(1);
    QV::Lump* sign = BodyLump(2);
    ASSERT_EQ(qv_Physics_AttachChild(post, sign, nullptr, nullptr, 0, kQvJointTypeBall), 0);
    CountedBreaks breaks;
    // Both bodies report to the same counter, so its list shows which lump broke and in which
    // order.
    post->physicsObject->breakable = &breaks;
    sign->physicsObject->breakable = &breaks;
    QV::CLuaStack stack(lua->GetState());
    CAccessoryTargetInstance signTarget(sign);
    CAccessoryTargetInstance postTarget(post);
    // Broken where it hangs: the joint holds.
    signTarget.DoBreak(stack);
    EXPECT_EQ(breaks.broken, std::vector<QV::Lump*>{sign});
    // Breaking alone leaves the sign attached. SnapOff differs in that it releases the joint
    // before it breaks the body.
    EXPECT_EQ(sign->physicsObject->parentLump, post);
    // Snapped off: free of the post, then broken.
    signTarget.SnapOff(stack);
    EXPECT_EQ(sign->physicsObject->parentLump, nullptr);
    EXPECT_EQ(breaks.broken, (std::vector<QV::Lump*>{sign, sign}));
    // Out of the world nothing happens.
    post->poolFlags |= kQvLumpOutOfWorld;
    postTarget.DoBreak(stack);
    postTarget.SnapOff(stack);
    EXPECT_EQ(breaks.broken.size(), 2u);
    post->poolFlags &= ~kQvLumpOutOfWorld;
    // The counter is a local, while the lumps live on in the fixture until after it is gone, so
    // the bodies must forget it here.
    post->physicsObject->breakable = nullptr;
    sign->physicsObject->breakable = nullptr;
}

TEST_F(PowerupTargets, ASubspaceKeepsTheNearestVehiclesUpToMaxCount) {
    CVehicle* owner = Car("owner", {0, 0, 0});
    std::vector<CVehicle*> others;
    const float distances[] = {20.0f, 5.0f, 10.0f, 10.0f, 30.0f};
    for (int i = 0; i < 5; ++i) {
        others.push_back(Car("other", {distances[i], 0, 0}));
        // Ids fall as vehicles are added: of the two at distance 10, index 2 gets 98 and index 3
        // gets 97. The later one winning shows that the id breaks the tie, not the order of
        // creation.
        others.back()->GetVehicleLump()->uid = static_cast<std::uint32_t>(100 - i);
    }
    CPowerupEffectTargets& t = Vehicles(kAreaSubspace, 2);
    t.Gather(owner);
    const auto& list = t.GetLists().vehicles;
    // Sorted before it is cut: 5, 10, 10, 20, 30 becomes 5 and the first of the two at 10,
    // although the vehicle at 20 was created first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Vehicle(), others[1]) << "the nearest";
    EXPECT_EQ(list[1].Vehicle(), others[3]) << "of two at 10, the smaller lump id";
    EXPECT_FLOAT_EQ(list[1].distance, 10.0f);
    EXPECT_FLOAT_EQ(list[0].offset.x, 5.0f);
    EXPECT_TRUE(t.IsValid());
}

TEST_F(PowerupTargets, GlobalListsEveryoneAndSelfTheOwnerOnce) {
    CVehicle* owner = Car("owner", {0, 0, 0}, kVehiclePlayer_LocalHuman);
    CVehicle* cop = Car("cop", {500, 0, 0}, kVehiclePlayer_Police);
    CVehicle* trailer = Car("trailer", {900, 0, 0}, kVehiclePlayer_Passive);
    CPowerupEffectTargets& global = Vehicles(kAreaGlobal);
    // The cop is still listed below, and so are vehicles far beyond the sphere's 50: the global
    // area uses neither the filters nor the subspace.
    Effect(type).targets.targets.block.ExcludeCops = true;
    global.Gather(owner);
    EXPECT_EQ(Listed(global), (std::set<CVehicle*>{owner, cop, trailer})) << "no filter applies";
    // No subspace test has run, so there is no factor to store and the strength stays 0, unlike
    // the self area's 1.
    for (const auto& r : global.GetLists().vehicles) EXPECT_EQ(r.strength, 0.0f);

    CPowerupEffectTargets& self = Vehicles(kAreaSelf);
    auto instance = Held(type, owner, 1000);
    self.Refresh(EffectOf(instance), owner, kTargetsGather, Effect(type));
    ASSERT_EQ(self.GetLists().vehicles.size(), 1u);
    EXPECT_EQ(self.GetLists().vehicles[0].Vehicle(), owner);
    EXPECT_EQ(self.GetLists().vehicles[0].strength, 1.0f);
    // Kept while valid: no new gathering, no event.
    self.GetLists().vehicles[0].strength = 0.25f;
    const std::size_t events = qv_DynHistory_Count();
    self.Refresh(EffectOf(instance), owner, kTargetsUpdate, Effect(type));
    EXPECT_EQ(self.GetLists().vehicles[0].strength, 0.25f);
    EXPECT_EQ(qv_DynHistory_Count(), events);
}

TEST_F(PowerupTargets, TheSubspaceFiltersByPlayerKindAndHitch) {
    CVehicle* owner = Car("owner", {0, 0, 0});
    CVehicle* local = Car("local", {5, 0, 0}, kVehiclePlayer_LocalHuman);
    CVehicle* remote = Car("remote", {6, 0, 0}, kVehiclePlayer_RemoteHuman);
    CVehicle* opponent = Car("opponent", {7, 0, 0}, kVehiclePlayer_Computer);
    CVehicle* cop = Car("cop", {8, 0, 0}, kVehiclePlayer_Police);
    // Never linked to a towing vehicle, which is why it stays out even in the case where
    // IncludeTrailers is set.
    Car("unhitched trailer", {9, 0, 0}, kVehiclePlayer_Passive);
    CPowerupEffectTargets& t = Vehicles(kAreaSubspace);
    // A reference into the definition that the targets read, so the flags written in the loop take
    // effect at the next Gather.
    CPowerupTargetsParameters& p = Effect(type).targets.targets.block;
    struct Case {
        bool human, opponents, cops, trailers;
        std::set<CVehicle*> kept;
    };
    // The owner is in none of the sets, since the subspace leaves it out. ExcludeHuman drops the
    // local and the remote player together, while opponents and cops each have a flag of their
    // own.
    const Case cases[] = {
        {false, false, false, false, {local, remote, opponent, cop}},
        {true, false, false, true, {opponent, cop}},
        {false, true, true, false, {local, remote}},
    };
    for (const Case& c : cases) {
        p.ExcludeHuman = c.human;
        p.ExcludeOpponents = c.opponents;
        p.ExcludeCops = c.cops;
        p.IncludeTrailers = c.trailers;
        t.Gather(owner);
        EXPECT_EQ(Listed(t), c.kept);
    }
    // Without an owner the subspace falls back to the global gathering.
    t.Gather(nullptr);
    // Owner, four drivers and the trailer make six. The last case still excludes opponents and
    // cops, but the global gathering ignores that.
    EXPECT_EQ(t.GetLists().vehicles.size(), 6u);
}

TEST_F(PowerupTargets, AccessoryAndPartCandidates) {
    QV::Lump* accessory = BodyLump();
    accessory->ownerType = 17;
    qvV3 position{};
    EXPECT_TRUE(PowerupTargets_AccessoryCandidate(accessory, &position));
    accessory->poolFlags |= kQvLumpOutOfWorld;
    EXPECT_FALSE(PowerupTargets_AccessoryCandidate(accessory, &position));
    accessory->poolFlags = 0;
    // Only the low byte decides: (1 << 8) | 17 is 273, whose low byte is 17, while plain 18 is
    // refused below.
    accessory->ownerType = (1u << 8) | 17u;  // another sub-type of the same owner type
    EXPECT_TRUE(PowerupTargets_AccessoryCandidate(accessory, &position));
    accessory->ownerType = 18;
    EXPECT_FALSE(PowerupTargets_AccessoryCandidate(accessory, &position));
    QV::Lump plain("no body");
    plain.ownerType = 17;
    EXPECT_FALSE(PowerupTargets_AccessoryCandidate(&plain, &position)) << "no centre to aim at";

    QV::Lump* part = BodyLump();
    struct Case {
        std::uint32_t ownerType;
        std::uint16_t poolFlags;
        bool candidate;
    };
    // For a part, the low byte is ignored and everything above it must equal 34. (34 << 8) | 32 is
    // 8736, which gives 34 when shifted down by 8. With bit 16 set the value is 74240, which gives
    // 290 and is refused.
    for (const Case& c : {Case{34u << 8, 0, true}, Case{(34u << 8) | 32u, 0, true}, Case{33u << 8, 0, false},
                          Case{(34u << 8) | (1u << 16), 0, false}, Case{34u << 8, kQvLumpOutOfWorld, false}}) {
        part->ownerType = c.ownerType;
        part->poolFlags = c.poolFlags;
        EXPECT_EQ(PowerupTargets_PartCandidate(part, &position), c.candidate) << std::hex << c.ownerType;
    }
}

TEST_F(PowerupTargets, AccessoriesInTheSubspaceAreListedOnceHeaviestFirst) {
    // A level with an octree; the accessories are bodies filed in it, so both the octree walk and the
    // body walk report each of them.
    QV::Lump level("level");
    // A wide floor gives the level some geometry to build its octree over.
    ModelLump({{-200.0f, -2.0f, -200.0f}, {200.0f, -1.0f, 200.0f}}, &level);
    level.BuildOctree();
    // Without the octree only the body walk would report the accessories, and the check that each
    // is listed once would prove nothing.
    ASSERT_TRUE(level.flags & QV::Lump::HAS_OCTREE);
    race.world = &level;
    CVehicle* owner = Car("owner", {0, 0, 0});
    std::vector<QV::Lump*> filed;
    // The octree items keep the bounds they are filed with: they must outlive the items.
    std::deque<qvBox> boxes;
    auto accessory = [&](const qvV3& at, float mass, std::uint32_t id) {
        QV::Lump* lump = BodyLump();
        lump->ownerType = 17;
        lump->uid = id;
        lump->physicsObject->mass = mass;
        level.AppendChild(lump);
        qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0);
        qvM34 placed{};
        qv_M34_SetIdentity(&placed);
        placed.m[3][0] = at.x, placed.m[3][1] = at.y, placed.m[3][2] = at.z;
        qv_Physics_PlaceHierarchy(lump, placed);
        // A cube of side 1 around the position: for x = 3 it spans 2.5 to 3.5.
        const qvBox& bounds = boxes.emplace_back(
            qvBox{{at.x - 0.5f, at.y - 0.5f, at.z - 0.5f}, {at.x + 0.5f, at.y + 0.5f, at.z + 0.5f}});
        qv_Lump_AddToOctreeAndInsert(lump, &bounds, nullptr);
        filed.push_back(lump);
        return lump;
    };
    QV::Lump* light = accessory({3, 0, 0}, 2.0f, 1);
    QV::Lump* heavy = accessory({0, 0, 6}, 5.0f, 2);
    QV::Lump* twin = accessory({0, 4, 0}, 2.0f, 0);
    // The heaviest of all, but at 100 it lies outside the sphere. Its absence from the list shows
    // that mass orders only what is in range.
    accessory({100, 0, 0}, 9.0f, 3);
    Effect(type).targets.targets.block.TargetType = kTargetAccessory;
    CPowerupEffectTargets& t = Vehicles(kAreaSubspace);
    // The call above has just set the type to vehicle, so it is set to accessory again before
    // gathering.
    Effect(type).targets.targets.block.TargetType = kTargetAccessory;
    t.Gather(owner);
    const auto& list = t.GetLists().accessories;
    // Three and not six, although both walks report each lump. The order is by mass and not by
    // distance: the heavy one comes first at 6, ahead of those at 4 and 3.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Lump(), heavy);
    EXPECT_EQ(list[1].Lump(), twin) << "equal masses: the smaller lump id first";
    EXPECT_EQ(list[2].Lump(), light);
    // The "DEAD" state keeps only torn-off pooled accessories: none here.
    Effect(type).targets.targets.block.Alive_Intact_Attached = kTargetStateDead;
    t.Gather(owner);
    EXPECT_TRUE(t.GetLists().accessories.empty());
    Effect(type).targets.targets.block.Alive_Intact_Attached = kTargetStateAll;
    Effect(type).targets.targets.block.MaxCount = 1;
    t.Gather(owner);
    ASSERT_EQ(t.GetLists().accessories.size(), 1u);
    // The limit cuts after the sort, so what remains is the heaviest, not the first one found.
    EXPECT_EQ(t.GetLists().accessories[0].Lump(), heavy);
    // Without an owner nothing is gathered.
    t.Gather(nullptr);
    EXPECT_TRUE(t.GetLists().accessories.empty());
    // The fixture owns the accessory lumps: they leave the level before it goes.
    race.world = nullptr;
    for (QV::Lump* lump : filed) {
        // Drops the lump's octree item while its bounds in the deque still exist, and only then
        // takes the lump out of the level.
        lump->ReleaseOctree();
        lump->Detach();
    }
}

TEST_F(PowerupTargets, TargetEventsPutTheListsAndTheFiredFlagBack) {
    CVehicle* owner = Car("owner", {0, 0, 0});
    CVehicle* other = Car("other", {3, 0, 0});
    CPowerupEffectTargets& t = Vehicles(kAreaSubspace);
    // A reference into the targets, so what the test writes here is what the snapshot files and
    // what the undo restores.
    PowerupTargetLists& lists = t.GetLists();
    // Only pedestrians held: the snapshot files nothing.
    lists.peds.push_back(PowerupTargetRecord{});
    t.FileSnapshot();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    // A snapshot of all seven lists comes back whole.
    t.Gather(owner);
    QV::Lump* accessory = BodyLump();
    lists.accessories.emplace_back(accessory);
    lists.parts.push_back(PowerupTargetRecord{});
    lists.leftPeds.push_back(PowerupTargetRecord{});
    lists.leftVehicles.push_back(PowerupTargetRecord{});
    lists.leftAccessories.emplace_back(accessory);
    At(2000);
    t.FileSnapshot();
    // Wiped after the snapshot, so whatever the lists hold after the undo can only have come from
    // the event.
    lists = PowerupTargetLists{};
    // The snapshot was filed at 2000, so undoing back to 1999 is just enough to include it.
    qv_DynHistory_UndoTo(1999);
    EXPECT_EQ(lists.peds.size(), 1u);
    ASSERT_EQ(lists.vehicles.size(), 1u);
    EXPECT_EQ(lists.vehicles[0].Vehicle(), other);
    ASSERT_EQ(lists.accessories.size(), 1u);
    EXPECT_EQ(lists.accessories[0].Lump(), accessory);
    // One record went into each of these four lists, so the sum of 4 shows that they all came
    // back. The pedestrian added at the start had also survived the vehicle gathering.
    EXPECT_EQ(lists.parts.size() + lists.leftPeds.size() + lists.leftVehicles.size() + lists.leftAccessories.size(), 4u);

    // Releasing leaves the vehicle parts alone.
    auto instance = Held(type, owner, 1000);
    t.SetValid(true);
    t.Refresh(EffectOf(instance), owner, kTargetsRelease, Effect(type));
    EXPECT_TRUE(lists.vehicles.empty());
    EXPECT_EQ(lists.parts.size(), 1u);

    // The debug texts.
    const void* at = reinterpret_cast<const void*>(std::uintptr_t{0xbeef});
    EXPECT_EQ(PowerupTarget_Describe(at, 5, "crate"), "0xbeef id=5 crate");
    EXPECT_EQ(PowerupTarget_DescribePart(at), "0xbeef");

    // The sustain events.
    CPowerupEffectInstance* effect = EffectOf(instance);
    effect->SetFired(true);
    // The two events are opposites: sustaining clears the fired flag, so the effect can fire
    // again, and not sustaining sets it.
    CSustainEffectEvent(effect).Apply();
    EXPECT_FALSE(effect->IsFired());
    CDontSustainEffectEvent(effect).Apply();
    EXPECT_TRUE(effect->IsFired());
    // An effect instance that goes takes its events out of the history.
    qv_DynConfigEvent_Add(new CSustainEffectEvent(effect), 3000);
    const std::size_t before = qv_DynHistory_Count();
    // Destroys the effect instance, so its pointer is dead from here on. The count falls by
    // exactly one: the event for that effect goes and the others stay.
    instances.clear();
    EXPECT_EQ(qv_DynHistory_Count(), before - 1);
}

TEST_F(PowerupTargets, TheAccessoryTargetsScriptMethods) {
    QV::Lump* lump = BodyLump();
    // The draw depends on this id, so the static call with 77 below stands for the same lump.
    lump->uid = 77;
    CAccessoryTargetInstance target(lump);
    CAccessoryTargetInstance::RegisterClass(*context->GetLua());
    CAccessoryTargetInstance::SetGlobal(*context->GetLua(), "acc", &target);
    // DeterministicRandom: 0 for n = 1, within [n - 1, 0] below, the same for the same lump and n.
    EXPECT_EQ(Eval("return acc:DeterministicRandom(1)"), "0");
    const std::string zero = Eval("return acc:DeterministicRandom(0)");
    EXPECT_TRUE(zero == "0" || zero == "-1") << zero;
    EXPECT_EQ(Eval("return acc:DeterministicRandom(10)"), Eval("return acc:DeterministicRandom(10)"));
    // The draw lies in [0, n): for n = 2 it can only be 0 or 1.
    for (std::int64_t n : {2, 5, 100, 32768}) {
        const std::int32_t r = CAccessoryTargetInstance::DeterministicDraw(77, n);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, n);
    }
    EXPECT_NE(Eval("return acc:DeterministicRandom('x')").find("error"), std::string::npos);
    EXPECT_EQ(Eval("return acc:GetLump() ~= nil"), "true");
    EXPECT_EQ(Eval("return acc:IsFreeToMove()"), "true");

    // Out of the world: neither DoBreak nor SnapOff wakes the body.
    lump->poolFlags |= kQvLumpOutOfWorld;
    lump->physicsObject->flags |= 0;  // unchanged below
    // The flags are compared as a whole before and after, so any change made by the two calls
    // would show, waking included.
    const std::uint32_t flags = lump->physicsObject->flags;
    EXPECT_EQ(Eval("acc:DoBreak() acc:SnapOff() return 1"), "1");
    EXPECT_EQ(lump->physicsObject->flags, flags);

    // SetLastHitBy: nil does nothing, a vehicle queues a hit on the accessory, a table is refused.
    VehicleSharedState& shared = Vehicles_GetShared();
    // The pending hits are shared by all vehicles and outlast a test. They are emptied here for
    // the counts, and again at the end because a hit points at a car and a lump that the fixture
    // destroys.
    shared.pendingHits.clear();
    EXPECT_EQ(Eval("acc:SetLastHitBy(nil) return 1"), "1");
    EXPECT_TRUE(shared.pendingHits.empty());
    CVehicle* car = Car("hitter", {0, 0, 0});
    CVehicle::SetGlobal(*context->GetLua(), "car", car);
    EXPECT_EQ(Eval("acc:SetLastHitBy(car) return 1"), "1");
    ASSERT_EQ(shared.pendingHits.size(), 1u);
    EXPECT_EQ(shared.pendingHits[0].attacker, car);
    EXPECT_EQ(shared.pendingHits[0].accessory, lump);
    // The accessory is the one hit, so the vehicle field stays null and the car appears only as
    // the attacker.
    EXPECT_EQ(shared.pendingHits[0].vehicle, nullptr);
    EXPECT_NE(Eval("acc:SetLastHitBy({5})").find("Invalid object reference passed to C++"), std::string::npos);
    shared.pendingHits.clear();
}

TEST_F(PowerupTargets, TheManagersScriptFace) {
    // select('#', ...) counts returned values, so 0 means that the call returns nothing at all; a
    // single nil would count as 1.
    EXPECT_EQ(Eval("return select('#', power_up_manager:get_powerup_types())"), "0");
    // Race-wide instances: a timed one and an activated one; a vehicle's holder is not touched.
    CPowerupType* timed = Type("TIMED");
    timed->parameters.Duration = 10.0f;
    // The parameters are written directly, so the kind has to be derived again before an instance
    // is made from the type.
    timed->DeriveKind();
    CPowerupType* gun = Type("GUN");
    gun->parameters.ActivationCount = 3;
    gun->DeriveKind();
    CCurrentPowerupInstances& global = manager->GetGlobalInstances();
    CPowerupTypeInstance* a = global.AddPowerup(timed, QV::CDataObject());
    CPowerupTypeInstance* b = global.AddPowerup(gun, QV::CDataObject());
    CCurrentPowerupInstances vehicleHolder(nullptr);
    CPowerupTypeInstance* c = vehicleHolder.AddPowerup(timed, QV::CDataObject());
    ASSERT_TRUE(a && b && c);
    At(2000);
    // Without an argument only the timed instance ends. The activated one keeps its 3 uses until
    // the call is repeated with true, which sets them to 0.
    EXPECT_EQ(Eval("power_up_manager:remove_all_powerups() return 1"), "1");
    EXPECT_EQ(a->charge, -1) << "expired";
    EXPECT_EQ(b->activations, 3);
    EXPECT_NE(c->charge, -1);
    EXPECT_EQ(Eval("power_up_manager:remove_all_powerups(true) return 1"), "1");
    EXPECT_EQ(b->activations, 0);
    EXPECT_NE(c->charge, -1);
    vehicleHolder.Clear();
    global.Clear();
}


// The peds' table installed while a race's powerup manager is current (the ped manager made after it):
// the ped class goes into that manager's script state at once; an empty table, or no current manager,
// registers nothing.
TEST_F(PowerupTargets, PedHooksInstalledUnderACurrentManagerRegisterThePedClassInItsScriptState) {
    // Static because the hook below is a lambda without captures and can reach nothing else that
    // is local. They are set again at the start so that a repeated run counts from 0.
    static int registered;
    static lua_State* into;
    registered = 0;
    into = nullptr;
    PowerupPedHooks hooks;
    hooks.registerClass = [](lua_State* L) {
        ++registered;
        into = L;
    };
    PowerupPeds_SetHooks(&hooks);
    EXPECT_EQ(registered, 1);
    EXPECT_NE(into, nullptr);
    PowerupPeds_SetHooks(nullptr);
    EXPECT_EQ(registered, 1) << "an empty table registers nothing";

    // Taken down from the dependants up: instances refer to their types, and the manager goes
    // last, which leaves no current one.
    instances.clear();
    types.clear();
    manager.reset();
    PowerupPeds_SetHooks(&hooks);
    EXPECT_EQ(registered, 1) << "with no manager current the class waits for the next manager";
    // The table is a local, so it is uninstalled before the test returns.
    PowerupPeds_SetHooks(nullptr);
}

}  // namespace
