// A spiked car in a race on a copy of the sample data, through the game's own start-up: the hatchet, built
// with its spike and the spike's weapon by the sample's generator, is loaded by the race with the spike's
// part armed by the weapon the race read; a ped standing in its way ends on that spike, dead, held by the
// car and carried along with it, and when it comes off it comes off whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "game/peds/ped/CImpaledPed.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartWeaponSet.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "sample_race_TestSupport.h"

namespace race_impale_test {
namespace {

// How far ahead of the car the ped stands: far enough for the car to be going fast when it gets there.
constexpr float kPedAhead = 30.0f;
// A carried ped stays this near the car's middle (the car is 4 long, its spike reaches 3 ahead of it) for
// at least this long (game ms) after it was put on the spike.
constexpr float kCarriedWithin = 6.0f;
constexpr std::int32_t kCarriedFor = 150;

const std::string kRaceTasks = sample_race_test::RaceTasks("{ human = true, car = \"hatchet\" }", true);

using sample_race_test::PositionOf;

TEST(RaceImpale, TheSpikedCarImpalesThePedItRunsDownCarriesItAndLetsItGoWhole) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    sample_race_test::RunSampleRace("qv_race_impale", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        CPedManager* peds = race->GetPedManager();
        QV_CHILD_CHECK(peds && !peds->GetPeds().empty());
        CVehicle* car = race->GetVehicle(0);
        QV_CHILD_CHECK(car != nullptr && car->GetVehicleLump() != nullptr);
        QV::Lump* spikeLump = QV::Lump::FindByName(car->GetVehicleLump(), "spike");
        QV_CHILD_CHECK(spikeLump != nullptr) << "the hatchet's model carries its spike";
        CVehiclePart* spike = car->structure.FindPartByLump(spikeLump, true);
        QV_CHILD_CHECK(spike != nullptr && spike->pedWeapons && !spike->pedWeapons->entries.empty() &&
                       spike->pedWeapons->entries.front().weapon != nullptr)
            << "the spike's part is armed";
        const auto* attachment = dynamic_cast<const CWeaponAttachment*>(spike->pedWeapons->entries.front().weapon);
        QV_CHILD_CHECK(attachment && attachment->GetWeapon() && attachment->GetWeapon()->GetName() == "SPIKE" &&
                       attachment->GetWeapon()->HasFunction())
            << "with the weapon its parameters name, read with its script by the race";

        // A ped stands in the car's way, on the line of its spike.
        qvM34 world{};
        car->GetVehicleLump()->GetWorldMatrix(&world);
        const qvV3 forward{world.m[2][0], world.m[2][1], world.m[2][2]};
        CPed* victim = peds->GetPeds().front().get();
        const qvV3 stand{world.m[3][0] + forward.x * kPedAhead, world.m[3][1], world.m[3][2] + forward.z * kPedAhead};
        QV_CHILD_CHECK(victim->TeleportTo(stand)) << "the ped is placed ahead of the car";

        const std::uint32_t start = qv_System_GetFrameCount();
        const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 100000);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
        const std::int32_t from = qv_Time_GetGameTimeMs();
        passUntil([&] { return peds->FindImpaledPedRecord(victim) || qv_Time_GetGameTimeMs() - from > 15000; });
        const qvV3 carAt = PositionOf(*car->GetVehicleLump());
        const qvV3 pedAt = PositionOf(*victim->GetLump());
        const CImpaledPed* record = peds->FindImpaledPedRecord(victim);
        QV_CHILD_CHECK(record != nullptr) << "the ped (alive " << victim->IsAliveState() << ", at " << pedAt.x << ", "
                                          << pedAt.y << ", " << pedAt.z << ") is not on the spike; the car is at "
                                          << carAt.x << ", " << carAt.y << ", " << carAt.z;
        QV_CHILD_CHECK(record->GetVehicle() == car && record->GetPart() == spike) << "on the hatchet's spike";
        QV_CHILD_CHECK(peds->CountImpaledPeds(car) == 1 && peds->CountImpaledPedsOnPart(spike) == 1);
        QV_CHILD_CHECK(!victim->IsAliveState()) << "the spike killed it";
        const qvPhysicsObject* body = victim->GetLump()->physicsObject;
        QV_CHILD_CHECK(body && body->parentLump == car->GetVehicleLump()) << "the body hangs from the car";

        // Carried along: a moment later the car has gone on and the ped is still at its nose, held.
        const std::int32_t impaledAt = qv_Time_GetGameTimeMs();
        passUntil([&] { return qv_Time_GetGameTimeMs() - impaledAt > kCarriedFor; });
        const qvV3 carLater = PositionOf(*car->GetVehicleLump());
        const qvV3 pedLater = PositionOf(*victim->GetLump());
        const float carMoved = std::hypot(carLater.x - carAt.x, carLater.z - carAt.z);
        const float pedToCar = std::hypot(pedLater.x - carLater.x, pedLater.z - carLater.z);
        QV_CHILD_CHECK(carMoved > 1.0f) << "the car went on " << carMoved << " m";
        // The body's lump stands off its shape's middle, so "at the nose" is a loose bound.
        QV_CHILD_CHECK(pedToCar < kCarriedWithin) << "the ped is " << pedToCar << " m from the car";
        QV_CHILD_CHECK(peds->FindImpaledPedRecord(victim) != nullptr) << "still on the spike";
        QV_CHILD_CHECK(body->parentLump == car->GetVehicleLump()) << "still held by the car";

        // Driving on through the crowd, a ped that comes off (its body's welds giving way) comes off whole:
        // its record gone, its body no longer held and the car carrying none.
        passUntil([&] { return !peds->FindImpaledPedRecord(victim) || qv_Time_GetGameTimeMs() - impaledAt > 4000; });
        if (!peds->FindImpaledPedRecord(victim)) {
            const qvPhysicsObject* loose = victim->GetLump()->physicsObject;
            QV_CHILD_CHECK(!loose || loose->parentLump != car->GetVehicleLump()) << "released but still held";
            QV_CHILD_CHECK(peds->CountImpaledPeds(car) == 0);
        }
    });
}

}  // namespace
}  // namespace race_impale_test
