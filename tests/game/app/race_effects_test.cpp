// The sample race shows its particles: once the race runs, every car's exhaust plays at its pipes with
// live particles that the views draw, and the game's collision sparks, spawned as a vehicle's hit spawns
// them (the default world collision effect, in the world at the contact, living as long as its own
// particles), appear and then die out by themselves; an exhaust at full throttle (its "amount") puffs far more
// than an idling one, and a sliding tyre smokes where a gripping one leaves none. Every effect the game
// names in the sample data loads with emitters, each with an image for its sprites. Quitting mid-race
// destroys the cars with their effects still playing, but not under a recording replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/time/qv_Time.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"
#include "game/vehicles/car/VehicleShared.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "sample_race_TestSupport.h"

namespace race_effects_test {
namespace {

const std::string kRaceTasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAndComputer, false);

QV::VFXManager& Manager() { return QV::VFXManagerServer::GetInstance()->GetManager(); }

// The live particles of every emitter of the instance, read once the emitters' update jobs are done.
std::int32_t LiveParticles(QV::VFXInstance& instance) {
    const QV::VFXEffect* effect = instance.effect;
    if (!effect) return 0;
    std::int32_t live = 0;
    qvRWSpinLockReadGuard hold(instance.emitters_lock);
    for (const auto& [component, slot] : instance.emitters) {
        if (component < 0 || static_cast<std::uint32_t>(component) >= effect->GetComponentCount()) continue;
        const QV::VFXBehaviour* behaviour = Manager().FindComponent(effect->GetComponentKey(static_cast<std::uint32_t>(component)));
        auto* runtime = dynamic_cast<QV::VFXParticleRuntime*>(behaviour ? Manager().FindRuntime(behaviour) : nullptr);
        if (!runtime) continue;
        runtime->WaitUpdate();
        if (const QV::VFXParticleSet* set = runtime->GetParticleSet(slot)) live += set->count;
    }
    return live;
}

bool Named(const QV::VFXInstance& instance, const std::string& name) {
    const char* effect = instance.GetEffectName();
    return effect && std::string(effect).find(name) != std::string::npos;
}

TEST(RaceEffects, TheExhaustIsDrawnAndTheCollisionSparksComeAndGo) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_effects");
    sample_race_test::PrepareSampleRace(folder, kRaceTasks);
    sample_race_test::RunRaceIn(folder.path, [](CGameRace* race, const auto& passUntil) {
        // Every effect the sample's game data names loads, with each of its components.
        for (const char* name : {"exhaust", "sparks_world", "sparks_object", "smoke_vehicle", "fire_vehicle",
                                 "explosion_car_large", "explosion_car_small", "explosion_car_stolen", "drift",
                                 "spurt", "f_water_impact01", "f_water_kickup01", "w_split"}) {
            const QV::VFXEffect* effect = qv_VFX_GetEffect(name, 0);  // with its components, as its users load it
            QV_CHILD_CHECK(effect != nullptr) << name << " did not load";
            QV_CHILD_CHECK(effect->GetComponentCount() > 0) << name << " has no emitters";
            for (std::uint32_t i = 0; i < effect->GetComponentCount(); ++i) {
                const QV::VFXBehaviour* component = Manager().FindComponent(effect->GetComponentKey(i));
                QV_CHILD_CHECK(component != nullptr)
                    << name << "'s component " << effect->GetComponentModuleName(i) << " did not load";
                // A sprite without an image is drawn as a flat, hard-edged quad of its colour.
                QV_CHILD_CHECK(component && !component->resources.image.empty())
                    << name << "'s component " << effect->GetComponentModuleName(i) << " names no image";
            }
        }

        // A wound's spurt is drawn in the peds' blood colour that the level's load handed to the effects (the
        // sample's parameters name no "peds" colour, so it is the decals' dark red, 0.534 of full red), not
        // in the colour module's own value.
        const vfxColour* bloodRed = QV::qv_LuaGlobalPropertyResolve<vfxColour>("effects.globals.colour", "blood_red");
        QV_CHILD_CHECK(bloodRed != nullptr) << "the effects' colour group did not load";
        QV_CHILD_CHECK(bloodRed && *bloodRed == vfxColour(136, 0, 0)) << "the level's load did not publish the blood colour";
        const QV::VFXEffect* spurt = qv_VFX_GetEffect("spurt", 0);
        const QV::VFXBehaviour* drops = spurt ? Manager().FindComponent(spurt->GetComponentKey(0)) : nullptr;
        QV_CHILD_CHECK(drops != nullptr) << "the spurt has no drops";
        for (const float age : {0.0f, 0.5f, 1.0f})
            QV_CHILD_CHECK(drops && bloodRed && drops->particleColour.EvaluateAt(age, 0.0f) == *bloodRed)
                << "the spurt's drops at age " << age << " are not in the blood colour";

        // The sparks of a hit: the game's default world collision effect, at the player's car, upright,
        // with no lifetime of its own (it ends with its particles).
        const VehicleDefaultConfig* defaults = Vehicles_GetDefaultConfig();
        QV_CHILD_CHECK(defaults && !defaults->GetDefaultWorldCollisionEffects().empty());
        CVehicle* player = race->GetVehicle(0);
        QV_CHILD_CHECK(player != nullptr);
        qvV3 at{};
        player->GetPosition(&at);
        qvM34 placement{};
        placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = 1.0f;
        placement.m[3][0] = at.x, placement.m[3][1] = at.y + 0.5f, placement.m[3][2] = at.z;
        const std::string sparksName = defaults->GetDefaultWorldCollisionEffects().front();
        const std::uint32_t sparks = qv_VFX_SpawnEffect(sparksName.c_str(), placement, 0.0f, nullptr, nullptr, 0);
        QV_CHILD_CHECK(sparks != 0) << sparksName << " did not spawn";

        // The exhaust's "amount" drives its rate, and the tyre smoke's "skid_factor" its own: probes made as
        // the exhaust attachment and the tyre particles make them, beside the race's own: an exhaust idling
        // and one at full throttle, a tyre gripping and one sliding flat out.
        float idle = 0.0f, flat = 1.0f, grip = 0.0f, slide = 1.0f;
        QV::VFXInstance* idling = nullptr;
        QV::VFXInstance* flatOut = nullptr;
        QV::VFXInstance* gripping = nullptr;
        QV::VFXInstance* sliding = nullptr;
        struct Probe {
            const char* effect;
            const char* parameter;
            float* value;
            QV::VFXInstance** made;
        };
        for (const Probe& probe : {Probe{"exhaust", "amount", &idle, &idling}, Probe{"exhaust", "amount", &flat, &flatOut},
                                   Probe{"drift", "skid_factor", &grip, &gripping},
                                   Probe{"drift", "skid_factor", &slide, &sliding}}) {
            auto* instance = new QV::VFXInstance();
            QV::Lump* lump = QV::Lump::CreateWithObject("effect_probe", instance);
            instance->Release();  // the lump holds it
            QV_CHILD_CHECK(instance->SetEffect(probe.effect));
            QV_CHILD_CHECK(qv_World_GetDefault() != nullptr);
            qv_World_GetDefault()->GetRoot()->AttachChild(lump);
            instance->BindParameter(probe.parameter, probe.value, QV::kVFXParameterFloat);
            instance->QueueStart();
            *probe.made = instance;
        }
        std::int32_t gripParticles = 0, slideParticles = 0;
        std::int32_t idleParticles = 0, flatParticles = 0;

        // Watched every frame until everything was seen, or for 30 seconds of the race's clock.
        std::int32_t exhaustInstances = 0, exhaustParticles = 0, sparksParticles = 0;
        bool exhaustDrawn = false, sparksGone = false;
        const std::int32_t from = qv_Time_GetGameTimeMs();
        passUntil([&] {
            std::int32_t exhausts = 0;
            for (QV::VFXInstance* instance : Manager().GetActiveInstances()) {
                if (Named(*instance, "exhaust")) {
                    ++exhausts;
                    exhaustParticles = std::max(exhaustParticles, LiveParticles(*instance));
                    exhaustDrawn |= instance->drawn.load() != 0;
                } else if (Named(*instance, sparksName)) {
                    sparksParticles = std::max(sparksParticles, LiveParticles(*instance));
                }
            }
            exhaustInstances = std::max(exhaustInstances, exhausts);
            idleParticles = std::max(idleParticles, LiveParticles(*idling));
            flatParticles = std::max(flatParticles, LiveParticles(*flatOut));
            gripParticles = std::max(gripParticles, LiveParticles(*gripping));
            slideParticles = std::max(slideParticles, LiveParticles(*sliding));
            sparksGone = !qv_VFX_IsEffectAlive(sparks);
            const bool seen = exhaustParticles > 0 && exhaustDrawn && sparksGone && qv_Time_GetGameTimeMs() - from > 3000;
            return seen || qv_Time_GetGameTimeMs() - from > 30000;
        });
        QV_CHILD_CHECK(exhaustInstances >= 2) << "the cars' exhaust plays at " << exhaustInstances << " pipes";
        QV_CHILD_CHECK(idleParticles > 0) << "an idling exhaust puffs";
        QV_CHILD_CHECK(flatParticles > 2 * idleParticles)
            << "full throttle gives " << flatParticles << " live particles, idling " << idleParticles;
        // A tyre that grips (on the grid, rolling) leaves no smoke; one that slides does.
        QV_CHILD_CHECK(gripParticles == 0) << "a gripping tyre smokes: " << gripParticles << " live particles";
        QV_CHILD_CHECK(slideParticles > 0) << "a sliding tyre leaves no smoke";
        QV_CHILD_CHECK(exhaustParticles > 0) << "the exhaust has no live particles";
        QV_CHILD_CHECK(exhaustDrawn) << "the exhaust was never drawn";
        QV_CHILD_CHECK(sparksParticles > 0) << "the sparks had no particles";
        QV_CHILD_CHECK(sparksGone) << "the sparks never died out";
    });
    // Quitting mid-race tears the race down without its clean-up: the cars still go with their effects
    // playing, but never under a recording replay.
    std::ifstream log(folder.path / "LOGS" / "SCRIPT_LOG.TXT");
    ASSERT_TRUE(log) << "the run's script log";
    for (std::string line; std::getline(log, line);)
        EXPECT_EQ(line.find("Illegal destruction of vfxinstance lump"), std::string::npos) << line;
}

}  // namespace
}  // namespace race_effects_test
