// The powerups' pedestrians: an effect aimed at pedestrians gathers the race's peds its area reaches, its
// actions see each one as the ped's script object, a dead ped runs no actions, and a ped that goes is never
// reached through the records that named it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/navigation/qv_NavState.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"
#include "game/powerups/custom/CLuaCustomBehaviourAccessory.h"
#include "game/powerups/effects/PowerupActionLists.h"
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "support/temp_folder.h"
#include "game/powerups/parameters/CEffectAreaOfEffect.h"
#include "game/powerups/parameters/CPowerupTargetsParameters.h"
#include "game/powerups/powerup_effects_TestSupport.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "game/powerups/targets/PowerupPedHooks.h"
#include "tests/engine/navigation/navigation_fixtures.h"
#include "tests/game/peds/ped_world.h"

namespace ped_powerup_targets_test {
namespace {

// The powerups' fixture (a game script context, a powerup manager, vehicles in a test race) with the ped
// world's map and "walker" type beside it. The ped manager is made after the powerup manager, as in a race.
class PedPowerupTargets : public qv_powerup_test::PowerupEffectsTest {
protected:
    void SetUp() override {
        // The crowd stands on its map before the vehicles' physics world is made; the powerup manager comes
        // after the ped manager, so it registers the peds' script class itself.
        qv_File_Init();
        ASSERT_EQ(qv_Substance_Init(), 0);
        ASSERT_EQ(qv_Nav_StartUp(), 0);
        qv_Time_SetMechanicsMs(1000);
        world.Add("ground", qv_nav_test::Grid(0.0f, 0.0f, 10, 10, 0.0f));
        map = qv_nav_test::BuildMap(world);
        ASSERT_TRUE(map);
        peds = std::make_unique<CPedManager>(nullptr, "");
        peds->GetDefaults().SpawnYRange = 2.0f;
        auto definition = std::make_unique<CPedTypeDefinition>(peds->GetDefaults());
        definition->Name = "walker";
        definition->Radius = 0.3f;
        CLuaPedModeItem walk;
        walk.Mode = 2;
        definition->Modes.Spawn.Items.push_back(walk);
        definition->Modes.CalmDown.Items.push_back(walk);
        definition->Modes.Modes[2];
        definition->Modes.Modes[6];
        CPedTypeDefinition& d = *PedTypeCache_AddDefinition(peds->GetTypeCache(), std::move(definition));
        auto* walker = new CPedType(*peds);
        walker->SetDefinition(d);
        PedTypeCache_Insert(peds->GetTypeCache(), "WALKER", walker);
        CPed::ResetUidCounter();
        near = Ped(3.2f, 2.3f);
        nearer = Ped(1.6f, 1.3f);
        far = Ped(9.3f, 9.4f);
        ASSERT_TRUE(near && nearer && far);
        PowerupEffectsTest::SetUp();
        type = Type("ZAPPER");
    }
    void TearDown() override {
        targets.reset();
        peds.reset();
        map.reset();
        qv_Nav_ShutDown();
        qv_NavState_Reset();
        PowerupEffectsTest::TearDown();
        qv_Substance_Shutdown();
    }

    CPed* Ped(float x, float z) {
        return peds->CreatePed("walker", ped_world::At(x, 0.0f, z), peds->GetPedRoot(), map.get(), nullptr,
                               &peds->GetCounter(), 0, nullptr);
    }
    // The effect aims at pedestrians within a sphere of the radius around its owner.
    CPowerupEffectTargets& Aimed(std::int32_t area, std::int32_t state = 0) {
        CPowerupEffectDefinition& effect = Effect(type);
        effect.targets.targets.block.TargetType = kTargetPed;
        effect.targets.targets.block.Alive_Intact_Attached = state;
        effect.targets.areaOfEffect.block.AreaOfEffectType = area;
        effect.targets.subspace.block.SubspaceType = kSubspaceSphere;
        effect.targets.sphere.Run(u"CSphereParameters:Set_FarRadius(5)");
        targets = std::make_unique<CPowerupEffectTargets>(effect.targets);
        return *targets;
    }
    static std::vector<CPowerupVfxTarget*> Listed(const CPowerupEffectTargets& t) {
        std::vector<CPowerupVfxTarget*> out;
        for (const PowerupTargetRecord& r : t.GetLists().peds) out.push_back(r.Ped());
        return out;
    }

    qv_nav_test::NavWorld world;
    qv_nav_test::MapPtr map;
    std::unique_ptr<CPedManager> peds;
    CPed* near = nullptr;
    CPed* nearer = nullptr;
    CPed* far = nullptr;
    CPowerupType* type = nullptr;
    std::unique_ptr<CPowerupEffectTargets> targets;
};

TEST_F(PedPowerupTargets, TheAreaReachesThePedsNearTheOwnerAndItsActionsSeeEachAsItsScriptObject) {
    CVehicle* owner = Car("owner", {1, 0, 1});
    CPowerupEffectTargets& t = Aimed(kAreaSubspace);
    t.Gather(owner);
    EXPECT_EQ(Listed(t), (std::vector<CPowerupVfxTarget*>{near, nearer})) << "the sphere's, in the crowd's order";

    Action(type, kPowerupActionFire,
                                    u"seen = (seen or 0) + 1; last = pTarget; "
                                    u"kind = type(pTarget.AnyLimbs); return true");
    CPowerupEffectInstance* effect = EffectOf(Held(type, owner, 1000));
    PowerupEffect_RunActionList(effect, Effect(type).GetActions(kPowerupActionFire), owner, t, false, false);
    EXPECT_EQ(Eval("return seen"), "2");
    EXPECT_EQ(Eval("return kind"), "function") << "the target is the ped's own script object";

    // The global area takes every ped, with no strength.
    CPowerupEffectTargets& all = Aimed(kAreaGlobal);
    all.Gather(owner);
    ASSERT_EQ(all.GetLists().peds.size(), 3u);
    EXPECT_FLOAT_EQ(all.GetLists().peds[0].strength, 0.0f);
}

TEST_F(PedPowerupTargets, TheLifeFilterAndTheDeadAndTheGoneAreHonoured) {
    CVehicle* owner = Car("owner", {1, 0, 1});
    CPed* alive = near;
    CPed* dead = nearer;
    dead->Kill(nullptr, false, false, true);
    const struct {
        std::int32_t state;
        std::vector<CPowerupVfxTarget*> listed;
    } cases[] = {{0, {alive, dead}}, {kTargetStateAlive, {alive}}, {kTargetStateDead, {dead}}};
    for (const auto& c : cases) {
        CPowerupEffectTargets& t = Aimed(kAreaSubspace, c.state);
        t.Gather(owner);
        EXPECT_EQ(Listed(t), c.listed) << "state filter " << c.state;
    }

    // Both gathered: the dead one runs no action.
    CPowerupEffectTargets& t = Aimed(kAreaSubspace);
    t.Gather(owner);
    Action(type, kPowerupActionFire, u"seen = (seen or 0) + 1; return true");
    CPowerupEffectInstance* effect = EffectOf(Held(type, owner, 1000));
    PowerupEffect_RunActionList(effect, Effect(type).GetActions(kPowerupActionFire), owner, t, false, false);
    EXPECT_EQ(Eval("return seen"), "1");

    // The peds go with their manager: the records that name them reach nothing, and nothing is gathered.
    peds->RemoveAllPeds();
    EXPECT_FALSE(PowerupPeds_IsLive(alive));
    EXPECT_EQ(PowerupPeds_Lump(alive), nullptr);
    PowerupEffect_RunActionList(effect, Effect(type).GetActions(kPowerupActionFire), owner, t, false, false);
    EXPECT_EQ(Eval("return seen"), "1");
    peds.reset();
    t.Gather(owner);
    EXPECT_TRUE(t.GetLists().peds.empty()) << "without a ped manager there are no pedestrians";
}

// A blast's weapon on a ped: the weapon sees the ped's script object with the blast's place in the ped's own
// frame and the hit's facts, and the ped's last hit names the attacker.
TEST_F(PedPowerupTargets, ABlastsWeaponHitsThePedAsItsScriptObjectAndNamesTheAttacker) {
    CGameParameters parameters;  // its pool size gives each ped an impact record
    parameters.Damage_ImpactDetailsPoolSize = 16;
    ImpactDetails_InitPool();
    CWeaponManager weapons;
    CWeaponManager::SetCurrent(&weapons);
    qv_test::TempFolder files("qv_ped_weapons");
    std::filesystem::create_directories(files.path / "ZAP");
    std::ofstream(files.path / "ZAP" / "ZAP.xml")
        << "<WEAPON version='1'><EFFECT>zapped = type(pTarget.AnyLimbs); at = string.format('%.3f', pImpact_location.x); "
           "solid = tostring(pAdditional_params.is_solid); return 1</EFFECT></WEAPON>";
    ASSERT_NE(weapons.LoadWeapon("ZAP", (files.path / "ZAP").string()), nullptr);

    CustomBehaviourWeaponSlot slot;
    slot.weaponName = "ZAP";
    slot.attachment = CWeaponAttachment::MakeDefault("ZAP");
    CustomBehaviourHit hit;
    hit.slot = &slot;
    hit.target.lump = near->GetLump();
    hit.target.factor = 0.5f;
    hit.impactPoint = {4.2f, 0.0f, 2.3f};  // 1 m along the ped's X from its place (3.2, 0, 2.3)
    CustomBehaviour_ApplyWeapon(hit);
    EXPECT_EQ(Eval("return zapped"), "function");
    EXPECT_EQ(Eval("return at"), "1.000");
    EXPECT_EQ(Eval("return solid"), "false");

    CVehicle* car = Car("car", {0, 0, 0});
    ASSERT_NE(PowerupPeds_Hooks().registerHit, nullptr);
    ASSERT_TRUE(WeaponHit_Pedestrian(*slot.attachment, 1.0f, car, near, nullptr, nullptr));
    const auto* record = static_cast<const CImpactDetails*>(near->GetDynamics()->GetImpactDetails(true));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->attackerVehicle, car);
    peds->RemoveAllPeds();  // the peds give their records back before the pool goes
    ImpactDetails_ClearPool();
    CWeaponManager::SetCurrent(nullptr);
}

}  // namespace
}  // namespace ped_powerup_targets_test
