// A small world for ped tests: a flat 10 x 10 m navigation map at height 0 (x and z from 0 to 10), a ped
// manager whose ground search reaches 2 m, and one ped type "WALKER" without a body form (its peds get a
// bare body lump) whose peds start walking and have an idle mode.
#pragma once

#include <memory>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "tests/engine/navigation/navigation_fixtures.h"

namespace ped_world {

inline qvM34 At(float x, float y, float z) { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

class PedWorld : public qv_nav_test::NavTest {
protected:
    static constexpr float kMapSize = 10.0f;

    void SetUp() override {
        NavTest::SetUp();
        qv_Time_SetMechanicsMs(1000);
        world.Add("ground", qv_nav_test::Grid(0.0f, 0.0f, static_cast<int>(kMapSize), static_cast<int>(kMapSize), 0.0f));
        map = qv_nav_test::BuildMap(world);
        ASSERT_TRUE(map);
        manager = std::make_unique<CPedManager>(BloodManager(), "");
        manager->GetDefaults().SpawnYRange = 2.0f;
        auto definition = std::make_unique<CPedTypeDefinition>(manager->GetDefaults());
        definition->Name = "walker";
        definition->Radius = 0.3f;
        // Its peds start walking (a ped whose brain has no state to start in stays dormant).
        CLuaPedModeItem walk;
        walk.Mode = 2;
        definition->Modes.Spawn.Items.push_back(walk);
        definition->Modes.CalmDown.Items.push_back(walk);
        definition->Modes.Modes[2];
        definition->Modes.Modes[6];
        CPedTypeDefinition& d = *PedTypeCache_AddDefinition(manager->GetTypeCache(), std::move(definition));
        type = new CPedType(*manager);
        type->SetDefinition(d);  // no body form: the body is a bare lump
        PedTypeCache_Insert(manager->GetTypeCache(), "WALKER", type);
        CPed::ResetUidCounter();
    }
    // The decal manager's blood the ped manager is made with (none unless a test gives one).
    virtual IPedBloodManager* BloodManager() { return nullptr; }
    void TearDown() override {
        manager.reset();
        map.reset();
        qv_Time_SetMechanicsMs(0);
        NavTest::TearDown();
    }

    qv_nav_test::NavWorld world;
    qv_nav_test::MapPtr map;
    std::unique_ptr<CPedManager> manager;
    CPedType* type = nullptr;  // the cache's
};

}  // namespace ped_world
