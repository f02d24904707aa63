// The cars and the level cast the sun's shadow: the application, on a copy of the sample data, starts a
// race with the player's car and the computer's; once it runs, every drawn model lump of each car (its
// body, its panels, its wheels) is among the default world's shadow casters, the list the sun's shadow
// map draws each frame, and so are the level's models. The cars' effects (exhaust, tyre smoke, fire) and
// the blob decal under each car are drawn but cast nothing. The sun is the shadowed light of the level.
//
// What this catches: a model lump whose caster mark is never set (the mark comes from its materials when
// its world box is brought up to date) shows no shadow of its own on the road; a decal or a particle
// system marked as a caster darkens the ground in its own shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/child_process.h"
#include "tests/game/app/sample_race_TestSupport.h"

namespace qv_race_shadow_casters_test {

bool Listed(const std::vector<QV::Lump*>& list, const QV::Lump* lump) {
    return std::find(list.begin(), list.end(), lump) != list.end();
}

const char* NameOf(const QV::Lump* lump) { return lump->GetName() ? lump->GetName() : "(unnamed)"; }

bool IsModel(QV::Lump* lump) { return lump->GetObject() && lump->GetObject()->AsModel(); }

TEST(RaceShadowCasters, TheCarsModelsAndTheLevelsCastTheSunsShadow) {
    const std::string tasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAndComputer, false);
    sample_race_test::RunSampleRace("qv_race_shadow_casters", tasks, [](CGameRace* race, const auto& passUntil) {
        // A few frames, so that the lists are those of a frame drawn with the race running.
        const std::uint32_t from = qv_System_GetFrameCount();
        passUntil([&] { return qv_System_GetFrameCount() - from >= 5; });
        QV::World* world = qv_World_Find("DefaultWorld");
        QV_CHILD_CHECK(world != nullptr) << "no default world";
        const std::vector<QV::Lump*>& drawables = world->GetDrawables();
        const std::vector<QV::Lump*>& casters = world->GetShadowCasters();

        int shadowedLights = 0;
        for (QV::Lump* lump : world->GetLights()) {
            const QV::Light* light = lump->GetObject()->AsLight();
            if (light->GetFlags() & QV::F_LIGHT_CASTS_SHADOWS) ++shadowedLights;
        }
        QV_CHILD_CHECK(shadowedLights >= 1) << "no light of the level casts shadows";

        // Only the cars in the world count: the race also lists players whose cars are not in it.
        std::vector<QV::Lump*> ofCars;
        int carsDrawn = 0;
        for (int v = 0; v < race->GetVehicleCount(); ++v) {
            CVehicle* car = race->GetVehicle(v);
            QV::Lump* root = car->GetRootLump();
            QV_CHILD_CHECK(root != nullptr) << car->GetName() << " has no lump";
            int models = 0;
            for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
                ofCars.push_back(lump);
                if (!Listed(drawables, lump)) continue;
                if (IsModel(lump)) {
                    ++models;
                    QV_CHILD_CHECK(Listed(casters, lump)) << car->GetName() << "'s " << NameOf(lump) << " is drawn but casts no shadow";
                } else {
                    QV_CHILD_CHECK(!Listed(casters, lump)) << car->GetName() << "'s effect " << NameOf(lump) << " casts a shadow";
                }
            }
            // The body, its panels and four wheels with their tyres and rims.
            if (models >= 10) ++carsDrawn;
        }

        QV_CHILD_CHECK(carsDrawn == 2) << carsDrawn << " cars drawn whole";

        int levelCasters = 0;
        for (QV::Lump* lump : casters)
            if (!Listed(ofCars, lump)) ++levelCasters;
        QV_CHILD_CHECK(levelCasters >= 1) << "no model of the level casts a shadow";
    });
}

}  // namespace qv_race_shadow_casters_test
