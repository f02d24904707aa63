// Cars in the sample race meet: the computer's car sets off by itself and goes for the player's standing
// car, the two bodies touch (the physics' body contacts, not only the wheels' ground casts), the hit
// pushes the player's car, and the impact plays the crash sound of the sample's default crash sounds
// configuration on the cars' sound group, through the vehicles' collision handling and the game's audio.
// The hit crumples a part of the player's car, and the crumpling has its own sound. A car that leaves the
// ramp along a barrier lands on the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_Time.h"
#include "game/ai/manager/AIPlayerRecord.h"
#include "game/players/CGamePlayer.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/race/CGameRace.h"
#include "game/view/decals/CDecalManager.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/fmod/qvFmod.h"
#include "support/child_process.h"
#include "sample_race_TestSupport.h"

namespace race_crash_test {
namespace {

// A car that drove went further than this from where it stood; one that was pushed, further than this
// (units).
constexpr float kDriven = 4.0f;
constexpr float kPushed = 1.0f;
// Longer than a sample car (units).
constexpr float kCarLength = 6.0f;
// The sample's default crash sounds configuration plays this for a body impact of any strength.
constexpr const char* kCrashSample = "impact_heavy.wav";
// ... and this for a part's crumpling of any amount.
constexpr const char* kCrumpleSample = "crumple.wav";

const std::string kRaceTasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAndComputer, false);

// The rules' behaviour command "ATTACK" for the attacker's computer driver, naming the target's player: the
// lap rules give the computers "RACE" to their next checkpoint, and a test of a ram asks for the ram.
void TellToAttack(CVehicle* attacker, CVehicle* target) {
    auto* attacking = dynamic_cast<CGamePlayer*>(attacker->GetOwner());
    auto* attacked = dynamic_cast<CGamePlayer*>(target->GetOwner());
    QV_CHILD_CHECK(attacking != nullptr && attacked != nullptr);
    RecordedPropertySet& properties = attacking->GetProperties();
    RecordedProperties_SetS32(properties, RecordedProperties_Key("ai_behaviour1_type"), kAIBehaviour_Attack);
    RecordedProperties_SetS32(properties, RecordedProperties_Key("ai_behaviour1_player_id"), attacked->GetId());
}

// The lap rules give every computer driver a race to its next gate again each time it passes one: a car
// told to attack is told again whenever that happened, so it keeps at its target.
void KeepAttacking(CVehicle* attacker, CVehicle* target) {
    auto* attacking = dynamic_cast<CGamePlayer*>(attacker->GetOwner());
    std::int32_t behaviour = 0;
    if (attacking && RecordedProperties_GetS32(attacking->GetProperties(), RecordedProperties_Key("ai_behaviour1_type"),
                                               behaviour) &&
        behaviour == kAIBehaviour_Attack)
        return;
    TellToAttack(attacker, target);
}

using sample_race_test::Distance;
using sample_race_test::PositionOf;

// The most crumpled part of the car (its crush amount).
float MostCrushed(CVehicle* car) {
    float most = 0.0f;
    for (const CVehiclePart* part : car->structure.partLists[kCarStructureList_PreOrder].parts)
        most = std::max(most, part->crushAmount);
    return most;
}

float ControlOf(CVehicle* car, const char* name) {
    qvDynRigControl* control = car->GetRig().FindControl(name);
    return control ? control->GetFloat() : -1.0f;
}

// The loudest channel started since `from` (moved on past what was read) whose sound's name holds the
// text, its channel group and where it played. The start log keeps a short sound that began and ended
// between two looks, which a look at the playing channels would miss on a loaded machine.
float LoudestStart(const char* part_of_name, std::uint64_t& from, std::string* group, qvV3* at) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return 0.0f;
    std::uint64_t count = 0;
    float loudest = 0.0f;
    for (const qvFMODChannelStart& start : qvFMOD_ChannelStarts(audio->system->GetFMODSystem(), from, &count)) {
        if (start.sound.find(part_of_name) != std::string::npos && start.volume > loudest) {
            loudest = start.volume;
            if (group) *group = start.group;
            if (at) *at = {start.position.x, start.position.y, start.position.z};
        }
    }
    from = count;
    return loudest;
}

// How many channels have started so far.
std::uint64_t StartsSoFar() {
    std::uint64_t from = UINT64_MAX;
    LoudestStart("", from, nullptr, nullptr);
    return from == UINT64_MAX ? 0 : from;
}

// The sample race of the two cars: `watch` is called with the race, the player's car and the computer's
// once the race is under way.
template <class Watch>
void RunTwoCarRace(const char* folder_name, const Watch& watch) {
    sample_race_test::RunSampleRace(folder_name, kRaceTasks, [&](CGameRace* race, const auto& passUntil) {
        CVehicle* player = race->GetVehicle(0);
        CVehicle* computer = race->GetVehicle(1);
        QV_CHILD_CHECK(player && computer);
        watch(race, player, computer, passUntil);
    });
}

TEST(RaceCrash, TheComputersCarRamsTheStandingPlayerAndTheImpactIsHeard) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    RunTwoCarRace("qv_race_crash", [](CGameRace*, CVehicle* player, CVehicle* computer, const auto& passUntil) {
        TellToAttack(computer, player);
        const qvV3 playerGrid = PositionOf(player), computerGrid = PositionOf(computer);
        // Watched every frame until everything was seen, or for 30 seconds of the race's clock: how close the
        // cars came, how far the player's car was pushed, whether its body touched another, the crash
        // sound, and the computer's pedal and how far it got from its place on the grid.
        float closest = 1e9f, pushed = 0.0f, crash = 0.0f, computerThrottle = 0.0f, computerFarthest = 0.0f;
        float playerThrottle = 0.0f, crushed = 0.0f, crumpling = 0.0f;
        bool touched = false;
        std::string group;
        // Where the crash sound played, and how far that was from the nearer of the two cars then.
        qvV3 crashAt{};
        float crashFromCars = 1e9f;
        const std::int32_t from = qv_Time_GetGameTimeMs();
        // Only what the race's collisions start: the cars' landing on the grid came before.
        std::uint64_t crashStarts = StartsSoFar(), crumpleStarts = crashStarts;
        passUntil([&] {
            KeepAttacking(computer, player);
            closest = std::min(closest, Distance(PositionOf(player), PositionOf(computer)));
            pushed = std::max(pushed, Distance(PositionOf(player), playerGrid));
            if (const qvDynSimpleObject* body = player->GetBody()) touched |= (body->contactBits & kQvContactBody) != 0;
            if (crash == 0.0f) {
                crash = LoudestStart(kCrashSample, crashStarts, &group, &crashAt);
                if (crash > 0.0f) {
                    crashFromCars = std::min(Distance(crashAt, PositionOf(player)), Distance(crashAt, PositionOf(computer)));
                }
            }
            playerThrottle = std::max(playerThrottle, ControlOf(player, "THROTTLE"));
            crushed = std::max(crushed, MostCrushed(player));
            crumpling = std::max(crumpling, LoudestStart(kCrumpleSample, crumpleStarts, nullptr, nullptr));
            computerThrottle = std::max(computerThrottle, ControlOf(computer, "THROTTLE"));
            computerFarthest = std::max(computerFarthest, Distance(PositionOf(computer), computerGrid));
            const bool seen = touched && crash > 0.0f && pushed > kPushed && computerFarthest > kDriven &&
                              crushed > 0.0f && crumpling > 0.0f;
            return seen || qv_Time_GetGameTimeMs() - from > 30000;
        });
        QV_CHILD_CHECK(computerThrottle > 0.0f) << "the computer never pressed its accelerator";
        QV_CHILD_CHECK(computerFarthest > kDriven)
            << "the computer's car stayed at its place on the grid (at most " << computerFarthest << " from it)";
        QV_CHILD_CHECK(touched) << "the cars' bodies never touched (they came within " << closest << ")";
        QV_CHILD_CHECK(playerThrottle == 0.0f) << "nobody pressed the player's accelerator";
        QV_CHILD_CHECK(pushed > kPushed) << "the hit moved the player's standing car by only " << pushed;
        QV_CHILD_CHECK(crash > 0.0f) << "no crash sound played";
        QV_CHILD_CHECK(crushed > 0.0f) << "no part of the player's car crumpled";
        QV_CHILD_CHECK(crumpling > 0.0f) << "the crumpling was not heard";
        QV_CHILD_CHECK(group == "cars") << "the crash sound played on the group '" << group << "'";
        // At the contact: the cars' centres are a car's length apart at most when they touch.
        QV_CHILD_CHECK(crashFromCars < kCarLength) << "the crash sound played " << crashFromCars << " from the cars";
    });
}

// The computer's car rams the player's at speed and then leans on it for seconds. The ram is a hard hit
// of both bodies: the default world collision effect of the sample's vehicle defaults starts at the
// contact (its hit stamp and intensity on the player's car), and both cars' scrapes spawn. The leaning
// contacts that follow are soft and make nothing: the scrapes, spawned by every hard hit with another body
// above a tenth of the car's mass, stay few against the mechanics steps the bodies spend touching. The
// leaning is watched for a few seconds of game time, not a count of frames: the computer pushes the
// player's car down the straight, and on a slow machine a hundred frames reach the barrier at its end,
// where the pushed car's hits on the barrier are hard ones.
TEST(RaceCrash, ARamAtSpeedIsAHardHitAndCarsLeaningOnEachOtherStaySoft) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    RunTwoCarRace("qv_race_ram", [](CGameRace* race, CVehicle* player, CVehicle* computer, const auto& passUntil) {
        // The scrape threshold as a multiple of the body's mass: any ram, and any lean, is above it.
        constexpr float kScrapeMasses = 0.1f;
        // The game time of touching that shows the cars leaning on each other after the ram (ms), and the
        // mechanics' default step (ms).
        constexpr std::int32_t kLeaningMs = 4000;
        constexpr std::int32_t kStepMs = 40;
        for (CVehicle* car : {player, computer}) {
            car->ScriptState().collisionEffect = "sparks_world";
            car->ScriptState().collisionEffectNumber = kScrapeMasses;
        }
        CImpactEffectRing* ring = race->GetImpactEffectRing();
        QV_CHILD_CHECK(ring != nullptr);
        const std::uint32_t scrapesBefore = ring->counter.load();
        QV_CHILD_CHECK(player->GetLastHitEffectTime() == 0) << "the landing on the grid was no hard hit";
        TellToAttack(computer, player);
        const std::int32_t from = qv_Time_GetGameTimeMs();
        std::int32_t last = from;
        std::int32_t touchingMs = 0;
        passUntil([&] {
            KeepAttacking(computer, player);
            const std::int32_t now = qv_Time_GetGameTimeMs();
            const qvDynSimpleObject* body = player->GetBody();
            if (body && (body->contactBits & kQvContactBody) != 0) touchingMs += now - last;
            last = now;
            return touchingMs >= kLeaningMs || now - from > 30000;
        });
        const std::uint32_t scrapes = ring->counter.load() - scrapesBefore;
        const int touchingSteps = touchingMs / kStepMs;
        QV_CHILD_CHECK(touchingMs >= kLeaningMs) << "the cars touched for only " << touchingMs << " ms";
        QV_CHILD_CHECK(player->GetLastHitEffectTime() > 0) << "the ram started no hit effect";
        QV_CHILD_CHECK(player->GetHitIntensity() > 0.0f) << "the ram's impulse was not above the cars' force";
        QV_CHILD_CHECK(scrapes >= 2) << "the ram made " << scrapes << " scrapes (one a car at least)";
        QV_CHILD_CHECK(4 * static_cast<int>(scrapes) < touchingSteps)
            << scrapes << " scrapes in " << touchingSteps << " steps of touching: the leaning contacts were hard";
    });
}

// The player's car dropped on its roof from above the ground: a hard hit on the level, which leaves the
// ground substance's impact mark (the sample's "DecalMaterial") on the level through the race's decals.
TEST(RaceCrash, ACarDroppedOnItsRoofLeavesAnImpactMarkOnTheGround) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    RunTwoCarRace("qv_race_mark", [](CGameRace*, CVehicle* player, CVehicle*, const auto& passUntil) {
        constexpr float kDropHeight = 4.0f;
        constexpr float kDropSpeed = 12.0f;
        CDecalManager* decals = CDecalManager::GetInstance();
        QV_CHILD_CHECK(decals != nullptr);
        QV::Material* mark = qv_Material_FindAndAddRef("Default");
        QV_CHILD_CHECK(mark != nullptr);
        const std::size_t freeBefore = decals->GetFreeLevelDamageLumps();
        QV_CHILD_CHECK(!decals->FindLevelDecalLump(mark, PositionOf(player))) << "no mark before the drop";
        // Upside down (a half turn about z) above where it stands, falling.
        const qvV3 at = PositionOf(player);
        const qvM34 flipped{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {at.x, at.y + kDropHeight, at.z}}};
        player->GetRig().SetMatrix(flipped);
        player->GetBody()->velocity = {0.0f, -kDropSpeed, 0.0f};
        const std::int32_t from = qv_Time_GetGameTimeMs();
        passUntil([&] { return decals->GetFreeLevelDamageLumps() < freeBefore || qv_Time_GetGameTimeMs() - from > 10000; });
        QV_CHILD_CHECK(player->GetLastHitEffectTime() > 0) << "the landing was no hard hit";
        QV_CHILD_CHECK(decals->GetFreeLevelDamageLumps() < freeBefore) << "the hit left no mark";
        QV_CHILD_CHECK(decals->FindLevelDecalLump(mark, PositionOf(player)) != nullptr) << "the mark is where the car landed";
        mark->Release();
    });
}

// The lowest point of the car's collision hull over the road, in world space: of its points this side of
// the barrier's face at z = edge.
float LowestHullPointOverTheRoad(const qvPhysicsObject* body, float edge) {
    float lowest = 1e9f;
    for (const qvForm* form = body->shape ? body->shape->forms : nullptr; form; form = form->next) {
        if (form->type != QV_FORM_POLYHEDRON) continue;
        for (int i = 0; i < form->poly.num_points; ++i) {
            qvV3 at{};
            qv_V3_MulM34To(&at, form->poly.points[i], body->worldMatrix);
            if (at.z < edge) lowest = std::min(lowest, at.y);
        }
    }
    return lowest;
}

// The player's car leaves the end of the ramp on the back straight at racing speed, the way the loop runs
// (-x), close along the outside barrier and pressed against it, upright or rolled onto its side against
// it, from the ramp's deck or flying in from above it as off a jump: it lands on the ramp's slope and the
// road beyond, never into them (the road is one sheet, with the ground's slab 5 cm under it; a car that
// passed both went on under the barriers' feet and off the level).
TEST(RaceCrash, ACarLeavingTheRampsEndAlongTheBarrierLandsOnTheRoad) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    RunTwoCarRace("qv_race_landing", [](CGameRace*, CVehicle* player, CVehicle*, const auto& passUntil) {
        // The outside barrier's face towards the road stands at z = 171 on the back straight; the ramp's deck
        // (1 high) ends at x = 28 and its slope at x = 16. The car starts clear of the barrier: its hull
        // reaches 1 to the side upright, 1.3 from its bottom on its side.
        constexpr float kBarrier = 171.0f;
        struct Launch {
            const char* what;
            qvV3 at;
            qvV3 velocity;
            bool onItsSide;
        };
        const Launch launches[] = {
            {"upright off the deck", {31.0f, 1.6f, 169.9f}, {-25.0f, 0.0f, 1.0f}, false},
            {"on its side off the deck", {31.0f, 2.0f, 169.6f}, {-21.0f, -1.0f, 1.0f}, true},
            {"upright, flying in", {44.0f, 2.4f, 169.9f}, {-25.0f, -4.5f, 0.5f}, false},
            {"on its side, flying in", {44.0f, 2.6f, 169.6f}, {-25.0f, -4.5f, 0.5f}, true},
        };
        for (const Launch& launch : launches) {
            // Facing -x (its Z axis forward); on its side, its roof towards the barrier.
            const qvV3& p = launch.at;
            const qvM34 upright{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {p.x, p.y, p.z}}};
            const qvM34 side{{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {p.x, p.y, p.z}}};
            player->GetRig().SetMatrix(launch.onItsSide ? side : upright);
            player->GetBody()->velocity = launch.velocity;
            player->GetBody()->omega = {0.0f, 0.0f, 0.0f};
            const std::int32_t from = qv_Time_GetGameTimeMs();
            float lowest = 1e9f;
            qvV3 lowestAt{};
            passUntil([&] {
                const float now = LowestHullPointOverTheRoad(player->GetBody(), kBarrier);
                if (now < lowest) {
                    lowest = now;
                    lowestAt = PositionOf(player);
                }
                return qv_Time_GetGameTimeMs() - from > 2500;
            });
            QV_CHILD_CHECK(lowest < 1e8f) << launch.what << ": the car has no hull over the road";
            QV_CHILD_CHECK(lowest > -0.03f) << launch.what << ": the hull went " << -lowest << " below the road at x "
                                            << lowestAt.x << ", z " << lowestAt.z;
            QV_CHILD_CHECK(PositionOf(player).x < launch.at.x - 10.0f)
                << launch.what << ": the car did not go on down the road";
        }
    });
}

// The computer's car drives into the standing player's: the ram is the computer's doing. Each car's impact
// record names the other as its attacker, with the blame the ram earned: the player's car is the victim
// (blame below 0) and the computer's is the culprit (above 0), as each car's speed before the contact says.
TEST(RaceCrash, TheRamIsBlamedOnTheRammingCar) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    RunTwoCarRace("qv_race_blame", [](CGameRace*, CVehicle* player, CVehicle* computer, const auto& passUntil) {
        TellToAttack(computer, player);
        // The blame of the first hit that named the other car, NaN until there was one.
        float playerBlame = std::nanf(""), computerBlame = std::nanf("");
        const auto firstBlame = [](CVehicle* car, CVehicle* other, float* blame) {
            const CImpactDetails* record = car->GetImpactDetails();
            if (std::isnan(*blame) && record->attackerVehicle == other) *blame = ImpactDetails_GetBlame(record);
        };
        const std::int32_t from = qv_Time_GetGameTimeMs();
        passUntil([&] {
            firstBlame(player, computer, &playerBlame);
            firstBlame(computer, player, &computerBlame);
            return (!std::isnan(playerBlame) && !std::isnan(computerBlame)) || qv_Time_GetGameTimeMs() - from > 30000;
        });
        QV_CHILD_CHECK(!std::isnan(playerBlame)) << "the player's car was never hit by the computer's";
        QV_CHILD_CHECK(!std::isnan(computerBlame)) << "the computer's car never hit the player's";
        QV_CHILD_CHECK(playerBlame < 0.0f) << "the rammed player's car took blame " << playerBlame;
        QV_CHILD_CHECK(computerBlame > 0.0f) << "the ramming computer's car took blame " << computerBlame;
    });
}

}  // namespace
}  // namespace race_crash_test
