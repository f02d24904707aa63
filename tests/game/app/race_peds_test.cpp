// The sample race's pedestrians, through the game's own start-up and an automated race on a copy of the
// sample data: with pedestrians on, the race start places the level's crowd from its spawn file on the
// navigation map the level builds, every one of them standing alive on the ground; the walkers stroll off,
// and the player's car, driven down the first straight with the accelerator held, sends a walker running
// and kills the peds standing in its way, while the onlookers beside the straight live. Two runs of the race on
// a clock that moves by a fixed step per pass make the same crowd and car at every mechanics time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerInterval.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/drivers/IVehicleDriverFigure.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/brains/IPedBrain.h"
#include "game/hud/HudProjection.h"
#include "game/hud/ILuaHudElement.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/race/CGameRace.h"
#include "game/race/rules/CGameRules.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "sample_race_TestSupport.h"

namespace race_peds_test {
namespace {

// The sample level's spawn file places this many, eight of them on the first straight.
constexpr std::size_t kCrowd = 14;
// Onlookers stand along the straight's outside, this far from the lane's line (z = -60) or further.
constexpr float kOnlookersOffset = 5.0f;

const std::string kRaceTasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAlone, true);

TEST(RacePeds, TheSampleCrowdStandsWalksAndFleesAndTheCarKillsThoseInItsWay) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    sample_race_test::RunSampleRace("qv_race_peds", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        CPedManager* peds = race->GetPedManager();
        QV_CHILD_CHECK(peds && peds->ArePedsEnabled());
        QV_CHILD_CHECK(peds->GetPeds().size() == kCrowd) << "the race start placed " << peds->GetPeds().size();
        std::vector<qvV3> placed;
        for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) {
            qvV3 at{};
            ped->GetPosition(&at);
            QV_CHILD_CHECK(ped->IsAliveState());
            QV_CHILD_CHECK(std::fabs(at.y) < 0.05f) << "a ped stands at height " << at.y;
            placed.push_back(at);
        }
        CVehicle* player = race->GetVehicle(0);
        QV_CHILD_CHECK(player != nullptr);
        // The sample car's seat carries the sample's driver figure (a ped type, loaded with the crowd's
        // types), seated, its skinned body hanging under the seat.
        const auto seated = [&] {
            if (player->GetDriverFigures().size() != 1) return false;
            const IVehicleDriverFigure& figure = *player->GetDriverFigures().front();
            QV::Lump* body = figure.GetFigureLump();
            return figure.GetState() == kDriverFigure_Seated && body && body->parent &&
                   std::string(body->parent->GetName()) == "driver" && body->GetObject() &&
                   body->GetObject()->AsSkinnedModel();
        };
        QV_CHILD_CHECK(seated()) << player->GetDriverFigures().size() << " driver figures; the first "
                                 << (player->GetDriverFigures().empty() || !player->GetDriverFigures().front()->GetFigureLump()
                                         ? "has no body"
                                         : "is not seated under the seat");

        const std::int32_t killsBefore = GameSetup_ReadS32(SettingKeys::event_kills());
        // The accelerator held from the next frame: the car goes down the first straight (+x).
        const std::uint32_t start = qv_System_GetFrameCount();
        const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 100000);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
        const auto deadOnTheStraight = [&] {
            int dead = 0;
            for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) dead += !ped->IsAliveState();
            return dead;
        };
        const std::int32_t from = qv_Time_GetGameTimeMs();
        // Who walked off from where they were placed, and who ran from the car, while it came down the
        // straight.
        std::vector<bool> walked(kCrowd, false), fled(kCrowd, false);
        const auto watch = [&] {
            for (std::size_t i = 0; i < peds->GetPeds().size(); ++i) {
                CPed& ped = *peds->GetPeds()[i];
                if (!ped.IsAliveState() || !ped.GetBrain()) continue;
                qvV3 at{};
                ped.GetPosition(&at);
                const int state = ped.GetBrain()->GetState();
                const float away = std::hypot(at.x - placed[i].x, at.z - placed[i].z);
                if (state == kPedStateWalk && away > 1.0f) walked[i] = true;
                if (state == kPedStateRun) fled[i] = true;
            }
        };
        // Until the car has passed the knot of walkers (x = 44) well.
        std::string walkersSeen;
        passUntil([&] {
            watch();
            qvV3 at{};
            player->GetPosition(&at);
            if (at.x > 44.0f && walkersSeen.empty()) {
                // Where everyone was as the car reached the knot, for a failure's message.
                walkersSeen = "car z " + std::to_string(at.z) + ":";
                for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) {
                    qvV3 p{};
                    ped->GetPosition(&p);
                    walkersSeen += " " + std::to_string(ped->GetBrain() ? ped->GetBrain()->GetState() : -1) + "@(" +
                                   std::to_string(p.x) + "," + std::to_string(p.z) + ")";
                }
            }
            return (deadOnTheStraight() >= 2 && at.x > 80.0f) || qv_Time_GetGameTimeMs() - from > 20000;
        });
        qvV3 car{};
        player->GetPosition(&car);
        QV_CHILD_CHECK(deadOnTheStraight() >= 2) << "the car (now at " << car.x << ", " << car.z << ") killed "
                                                 << deadOnTheStraight() << " of the peds in its way";
        QV_CHILD_CHECK(peds->GetPeds().size() == kCrowd) << "the dead stay where they fell";
        int credited = 0;
        for (std::size_t i = 0; i < peds->GetPeds().size(); ++i) {
            if (peds->GetPeds()[i]->IsAliveState()) continue;
            credited += peds->GetPeds()[i]->IsKilledByLocalHuman();
            // Only the ones in the lane were hit: the onlookers beside the straight live.
            QV_CHILD_CHECK(std::fabs(placed[i].z + 60.0f) < kOnlookersOffset) << "a ped placed at z " << placed[i].z << " died";
        }
        QV_CHILD_CHECK(credited >= 1) << "the car's kills go to its driver (the peds keep who hit them last)";
        // The driver's kills are scored: the race's kill count holds every credited one.
        const std::int32_t scored = GameSetup_ReadS32(SettingKeys::event_kills()) - killsBefore;
        QV_CHILD_CHECK(scored >= credited && scored >= 1) << scored << " kills scored of " << credited;
        // The walkers of the knot beyond the standing ones stroll about, and the car sends one running.
        int walkers = 0, runners = 0;
        for (std::size_t i = 0; i < kCrowd; ++i) {
            walkers += walked[i];
            runners += fled[i];
        }
        QV_CHILD_CHECK(walkers >= 2) << walkers << " peds walked off from where they were placed";
        QV_CHILD_CHECK(runners >= 1) << "nobody ran from the car; " << walkersSeen;
    });
}

// One race on the folder in a child process, up to its start (the level and its navigation map loaded,
// the crowd placed) and a second of driving, then quit.
void RunRace(const std::filesystem::path& folder) {
    sample_race_test::RunRaceIn(folder, [](CGameRace* race, const auto& passUntil) {
        QV_CHILD_CHECK(race->GetPedManager()->GetPeds().size() == kCrowd) << "the crowd is placed on the map";
        const std::int32_t from = qv_Time_GetGameTimeMs();
        passUntil([&] { return qv_Time_GetGameTimeMs() - from > 1000; });
    });
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How far a lump's cached world matrix is from the one its local matrices give.
float StaleBy(const QV::Lump& lump) {
    qvM34 fresh{};
    lump.GetWorldMatrix(&fresh);
    float worst = 0.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(fresh.m[r][c] - lump.worldMatrix.m[r][c]));
    return worst;
}

// The mechanics clock's start-of-run call, wrapped to look at a ped's body as the frame's simulation is
// about to read it (the render step at the end of the frame brings every matrix up to date anyway).
qvIntervalNotifyFn g_mechanicsNotify = nullptr;
const QV::Lump* g_watched = nullptr;
float g_staleAtSimulation = -1.0f;
void WatchingNotify(std::int32_t period, std::int32_t due, bool passed) {
    if (g_watched && g_staleAtSimulation < 0.0f) g_staleAtSimulation = StaleBy(*g_watched);
    g_mechanicsNotify(period, due, passed);
}

// A ped's body moved between frames is in its new place in the scene's cached world matrices when the
// next frame's simulation starts.
TEST(RacePeds, AMovedPedBodysWorldMatrixIsUpToDateWhenTheFramesSimulationStarts) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    sample_race_test::RunSampleRace("qv_race_peds_refresh", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        CPedManager* peds = race->GetPedManager();
        QV_CHILD_CHECK(peds && peds->GetPeds().size() == kCrowd);
        qvIntervalTimer* mechanics = nullptr;
        for (int n = 0; n < kQvIntervalTimerCount; ++n) {
            qvIntervalTimer* timer = qv_IntervalTimer_Get(n);
            if (timer && timer->state != kQvIntervalTimerFree && timer->notify) mechanics = timer;
        }
        QV_CHILD_CHECK(mechanics != nullptr) << "the mechanics clock runs";
        CPed* moved = nullptr;
        for (const std::unique_ptr<CPed>& ped : peds->GetPeds())
            if (!moved && ped->IsAttachedToParent() && ped->GetLump()) moved = ped.get();
        QV_CHILD_CHECK(moved != nullptr) << "no ped's body hangs in the scene";
        QV::Lump* body = moved->GetLump();
        body->localMatrix.m[3][0] += 3.0f;
        body->MarkMatrixDirty();
        QV_CHILD_CHECK(StaleBy(*body) > 2.0f) << "moving the body leaves its cached matrix behind";
        g_mechanicsNotify = mechanics->notify;
        g_watched = body;
        mechanics->notify = &WatchingNotify;
        passUntil([&] { return g_staleAtSimulation >= 0.0f; });
        mechanics->notify = g_mechanicsNotify;
        g_watched = nullptr;
        QV_CHILD_CHECK(g_staleAtSimulation >= 0.0f && g_staleAtSimulation < 1e-3f)
            << "the moved body is " << g_staleAtSimulation << " off its place as the simulation starts";
    });
}

// The rules' marker of a ped (kind 2) stands on the ped's head: its point is raised by the model's height
// (twice the body form's half height) over the body, while another kind of marker of the same body is not
// raised. Both are read in the same frame, so the camera's view is the same for the two.
TEST(RacePeds, APedsTargetMarkerIsRaisedByThePedModelsHeight) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    sample_race_test::RunSampleRace("qv_race_peds_marker", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        CPedManager* peds = race->GetPedManager();
        CGameRules* rules = race->GetRules();
        QV_CHILD_CHECK(peds && rules && peds->GetPeds().size() == kCrowd);
        // A ped moved well inside the player's view (the crowd stands off to the side of the start), where
        // its raised point is inside the view too.
        const auto inView = [](const qvV3& point) {
            const HudProjection at = Hud_ProjectToView(0, point);
            const float w = static_cast<float>(at.width), h = static_cast<float>(at.height);
            return at.w > 0.0f && at.x > 0.1f * w && at.x < 0.9f * w && at.y > 0.1f * h && at.y < 0.9f * h;
        };
        CPed* target = peds->GetPeds().front().get();
        const CPedBodyForm* form = target->GetType().GetBodyForm();
        QV_CHILD_CHECK(form && target->GetLump());
        const float height = 2.0f * form->GetHalfHeight();
        QV_CHILD_CHECK(height > 0.5f) << height;
        CVehicle* player = race->GetVehicle(0);
        QV_CHILD_CHECK(player != nullptr);
        qvV3 car{};
        player->GetPosition(&car);
        bool placed = false;
        for (float ahead = 8.0f; ahead <= 40.0f && !placed; ahead += 4.0f) {
            for (float side = -8.0f; side <= 8.0f && !placed; side += 4.0f) {
                const qvV3 at{car.x + ahead, car.y, car.z + side};
                placed = inView(at) && inView({at.x, at.y + height, at.z}) && target->TeleportTo(at);
            }
        }
        QV_CHILD_CHECK(placed) << "no place in the player's view for the ped";
        rules->AddSpecialObject(target->GetLump(), 2);
        rules->AddSpecialObject(target->GetLump(), 4);
        const std::uint32_t frame = qv_System_GetFrameCount();
        QV_CHILD_CHECK(passUntil([&] { return qv_System_GetFrameCount() != frame; }));
        const auto written = [](const char* prefix, std::int32_t k) {
            return Hud_PropertyByKey(HudKey(prefix, 1, k));
        };
        for (std::int32_t k : {1, 2}) {
            QV_CHILD_CHECK(written("target_locator_item_type[", k)->getS32() == (k == 1 ? 2 : 4));
            QV_CHILD_CHECK(written("target_locator_item_snap_to_position[", k)->getBool())
                << "marker " << k << " is in view";
        }
        qvM34 world{};
        target->GetLump()->GetWorldMatrix(&world);
        const qvV3 base{world.m[3][0], world.m[3][1], world.m[3][2]};
        const float lift =
            written("target_position_y[", 2)->getFloat() - written("target_position_y[", 1)->getFloat();
        const float raisedY = Hud_ProjectToView(0, {base.x, base.y + height, base.z}).y;
        const float expected = (Hud_ProjectToView(0, base).y - raisedY) * Hud_GetLayoutScale().y;
        QV_CHILD_CHECK(expected > 1.0f) << "the ped's height shows in the view";
        QV_CHILD_CHECK(std::fabs(lift - expected) < 0.1f * expected + 0.5f)
            << "the ped's marker stands " << lift << " above the other, not " << expected;
    });
}

// The tag of a rag doll's head among the ped body's lumps.
constexpr int kHeadTag = 8;

// The mechanics clock's step, wrapped to look at the thrown driver right after the step that threw it.
qvIntervalStepFn g_mechanicsStep = nullptr;
const IVehicleDriverFigure* g_thrown = nullptr;
struct ThrownPiece {
    int tag;
    qvV3 velocity;
};
std::vector<ThrownPiece> g_thrownPieces;
qvV3 g_thrownBody{};
const CVehicle* g_thrownFrom = nullptr;
qvV3 g_carAtThrow{};
bool WatchingStep(std::int32_t period, std::int32_t due) {
    const bool more = g_mechanicsStep(period, due);
    if (g_thrown && g_thrownPieces.empty() && g_thrown->GetState() == kDriverFigure_Flung) {
        const QV::Lump* body = g_thrown->GetFigureLump();
        if (body && body->physicsObject) g_thrownBody = body->physicsObject->velocity;
        if (const qvDynSimpleObject* car = g_thrownFrom->GetBody()) g_carAtThrow = car->velocity;
        for (const QV::Lump* at = body ? body->NextInSubtree(body) : nullptr; at; at = at->NextInSubtree(body))
            if (at->physicsObject) g_thrownPieces.push_back({PedLump_GetTag(at), at->physicsObject->velocity});
        if (g_thrownPieces.empty()) g_thrownPieces.push_back({-1, {}});
    }
    return more;
}

// The driver thrown out of the car leaves with the car's velocity: every piece of its rag doll goes on
// with it, the head thrown harder than the rest.
TEST(RacePeds, TheEjectedDriversRagDollLeavesWithTheCarTheHeadHarder) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    sample_race_test::RunSampleRace("qv_race_peds_eject", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        CVehicle* player = race->GetVehicle(0);
        QV_CHILD_CHECK(player && player->GetDriverFigures().size() == 1);
        IVehicleDriverFigure& figure = *player->GetDriverFigures().front();
        qvIntervalTimer* mechanics = nullptr;
        for (int n = 0; n < kQvIntervalTimerCount; ++n) {
            qvIntervalTimer* timer = qv_IntervalTimer_Get(n);
            if (timer && timer->state != kQvIntervalTimerFree && timer->step) mechanics = timer;
        }
        QV_CHILD_CHECK(mechanics != nullptr);
        // The car under way down the first straight when its driver is thrown out.
        const std::uint32_t start = qv_System_GetFrameCount();
        const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 100000);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
        const std::int32_t driving = qv_Time_GetMechanicsMs();
        passUntil([&] {
            const qvDynSimpleObject* car = player->GetBody();
            const bool underWay = car && std::fabs(car->velocity.x) + std::fabs(car->velocity.z) > 8.0f;
            return underWay || qv_Time_GetMechanicsMs() - driving > 15000;
        });
        g_mechanicsStep = mechanics->step;
        g_thrown = &figure;
        g_thrownFrom = player;
        mechanics->step = &WatchingStep;
        QV_CHILD_CHECK(figure.Eject(0.0f, 0.0f));
        const std::int32_t from = qv_Time_GetMechanicsMs();
        passUntil([&] { return !g_thrownPieces.empty() || qv_Time_GetMechanicsMs() - from > 5000; });
        mechanics->step = g_mechanicsStep;
        g_thrown = nullptr;
        QV_CHILD_CHECK(!g_thrownPieces.empty() && g_thrownPieces.front().tag >= 0)
            << "the driver is thrown as a rag doll";
        const auto relative = [](const qvV3& v) {
            return qvV3{v.x - g_carAtThrow.x, v.y - g_carAtThrow.y, v.z - g_carAtThrow.z};
        };
        const auto length = [](const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
        const float carSpeed = length(g_carAtThrow);
        QV_CHILD_CHECK(carSpeed > 5.0f) << "the car is under way (" << carSpeed << " m/s)";
        // Within a step's gravity and contacts of the velocities given at the throw.
        constexpr float kSlack = 0.5f;
        const qvV3 thrown = relative(g_thrownBody);
        QV_CHILD_CHECK(length(thrown) > 5.0f) << "the body is thrown out of the car";
        const CGameParameters* parameters = GameParameters_Current();
        QV_CHILD_CHECK(parameters && parameters->DriverEjection_AdditionalHeadSpeedMultiplier > 1.5f);
        const float headFactor = parameters->DriverEjection_AdditionalHeadSpeedMultiplier;
        int heads = 0;
        for (const ThrownPiece& piece : g_thrownPieces) {
            const qvV3 r = relative(piece.velocity);
            if (piece.tag == kHeadTag) {
                ++heads;
                // The body's throw times the game's head factor.
                const qvV3 off{r.x - headFactor * thrown.x, r.y - headFactor * thrown.y,
                               r.z - headFactor * thrown.z};
                QV_CHILD_CHECK(length(off) < headFactor * kSlack)
                    << "the head leaves " << length(off) << " off " << headFactor << " times the body's throw";
            } else {
                QV_CHILD_CHECK(length(r) < kSlack)
                    << "piece " << piece.tag << " leaves " << length(r) << " off the car's velocity";
            }
        }
        QV_CHILD_CHECK(heads == 1 && g_thrownPieces.size() >= 3)
            << g_thrownPieces.size() << " pieces, " << heads << " heads";
    });
}

// One race on the folder in a child process, its teleport step made to come every tenth of a second
// whoever is alive; how many peds were moved or, with nowhere to go, put down during a second of it goes
// to the file.
void RunTeleportRace(const std::filesystem::path& folder, bool on, const std::filesystem::path& out) {
    sample_race_test::RunRaceIn(folder, [&](CGameRace* race, const auto& passUntil) {
        CPedManager* peds = race->GetPedManager();
        QV_CHILD_CHECK(peds && peds->GetPeds().size() == kCrowd);
        QV_CHILD_CHECK(race->IsTeleportPeds() == on) << "the race read the rules' option";
        CGameParameters* parameters = GameParameters_Current();
        QV_CHILD_CHECK(parameters != nullptr);
        parameters->Ped_RandomTeleportPeriod = 0.1f;
        parameters->Ped_RandomTeleportStartPercentage = 100.0f;
        const std::int32_t from = qv_Time_GetMechanicsMs();
        passUntil([&] { return qv_Time_GetMechanicsMs() - from > 1000; });
        int moved = 0;
        for (const std::unique_ptr<CPed>& ped : peds->GetPeds())
            moved += ped->WasTeleported() || !ped->IsAliveState();
        std::ofstream(out) << moved;
    });
}

// The race's teleport step runs exactly while its rules' "teleport_peds" is on: with it, the peds are
// moved (or put down, with nowhere to go) on every period; without it, nobody is, the car standing still.
TEST(RacePeds, TheRulesTeleportOptionTurnsThePedsTeleportStepOnAndOff) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    for (const bool on : {true, false}) {
        qv_test::TempFolder folder("qv_race_peds_teleport");
        sample_race_test::PrepareSampleRace(folder, kRaceTasks);
        if (on) {
            // The rules scripts are read from the stored scripts archive: a comment line of the classic
            // rules becomes the option, at the same length (the archive's CRCs are not checked).
            const std::filesystem::path archive = folder.path / "ZAD" / "scripts.zad";
            std::string bytes = ReadText(archive);
            const std::string comment = "-- The laps of a race when the set-up names none.";
            std::string option = "teleport_peds = true";
            option.resize(comment.size(), ' ');
            const std::size_t at = bytes.find(comment);
            ASSERT_NE(at, std::string::npos) << "the classic rules are stored in the archive";
            bytes.replace(at, comment.size(), option);
            std::ofstream(archive, std::ios::binary) << bytes;
        }
        RunTeleportRace(folder.path, on, folder.path / "moved.txt");
        int moved = -1;
        std::ifstream(folder.path / "moved.txt") >> moved;
        if (on) {
            EXPECT_GE(moved, 5) << "a ped a period, over ten periods";
        } else {
            EXPECT_EQ(moved, 0);
        }
    }
}

// The level's navigation map is built from its collision models in the first race and written beside the
// level (through the level folder's macro, into its folder on disk), and the second race reads it back
// instead of building it again.
TEST(RacePeds, TheFirstRaceWritesTheNavigationMapAndTheSecondReadsIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_peds_twice");
    sample_race_test::PrepareSampleRace(folder, kRaceTasks);
    const std::filesystem::path map = folder.path / "Data_Core" / "Content" / "Levels" / "sample" / "NAVMAP.QVN";
    ASSERT_FALSE(std::filesystem::exists(map)) << "the sample ships no map: the race builds it";

    RunRace(folder.path);
    ASSERT_TRUE(std::filesystem::exists(map)) << "the first race writes the map it built";
    const std::string firstLog = ReadText(folder.path / "LOGS" / "SCRIPT_LOG.TXT");
    EXPECT_NE(firstLog.find("Navigation map: written"), std::string::npos) << firstLog;
    EXPECT_EQ(firstLog.find("Navigation map: read"), std::string::npos) << firstLog;
    const auto written = std::filesystem::last_write_time(map);

    RunRace(folder.path);
    const std::string secondLog = ReadText(folder.path / "LOGS" / "SCRIPT_LOG.TXT");
    EXPECT_NE(secondLog.find("Navigation map: read [LEVELS]\\sample\\NAVMAP.QVN"), std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find("Navigation map: written"), std::string::npos) << "the second race builds nothing";
    EXPECT_EQ(std::filesystem::last_write_time(map), written);
}

// ---- Two runs of one race on a clock that moves by a fixed step per pass ----------------------------------

// The clock of the deterministic runs: the test moves it on by one step before every main-loop pass, and the
// main thread's sleeps (the frame pacing) move it on by what they sleep. Other threads' sleeps (the loaders
// waiting for work) take real time and leave it alone: how long a file takes to load must not change what
// the race does.
std::atomic<std::uint32_t> g_fixedMs{1000};
std::thread::id g_mainThread;
std::uint32_t FixedMs() { return g_fixedMs.load(); }
bool FixedCounter(std::int64_t* v) {
    *v = static_cast<std::int64_t>(g_fixedMs.load()) * 1000000;
    return true;
}
bool FixedFrequency(std::int64_t* v) {
    *v = 1000000000;
    return true;
}
void FixedSleep(std::uint32_t ms) {
    if (std::this_thread::get_id() == g_mainThread) {
        g_fixedMs += ms;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms ? 1 : 0));
    }
}
const qvClockSource kFixedClock = {FixedMs, FixedCounter, FixedFrequency, FixedSleep};
constexpr std::uint32_t kPassMs = 20;
// How long each run races, in mechanics time from the race's start: long enough for the car to reach and hit
// the peds in its lane.
constexpr std::int32_t kRaceMs = 9000;

struct Hasher {
    std::uint64_t h = 1469598103934665603ull;
    void Bytes(const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <typename T>
    void Add(const T& value) {
        Bytes(&value, sizeof value);
    }
};

// What one run saw: at every mechanics time a pass reached, the hash of the crowd and the car (every ped's
// position, state and state time, the car's position); and what happened, so that the comparison is known
// to cover a race where things happen.
struct RunHashes {
    std::vector<std::pair<std::int32_t, std::uint64_t>> byTime;
    int dead = 0;
    int walked = 0;
};

// One race on the folder in a child process, on the fixed-step clock, the accelerator held from the race's
// start; the hashes go to the file.
void RunHashedRace(const std::filesystem::path& folder, const std::filesystem::path& out) {
    sample_race_test::RaceHooks hooks;
    hooks.beforeStart = [] {
        g_mainThread = std::this_thread::get_id();
        qv_Timer_SetClockSource(&kFixedClock);
    };
    hooks.beforePass = [] { g_fixedMs += kPassMs; };
    sample_race_test::RunRaceIn(folder, [&](CGameRace* race, const auto& passUntil) {
        CPedManager* peds = race->GetPedManager();
        QV_CHILD_CHECK(peds && peds->GetPeds().size() == kCrowd);
        CVehicle* player = race->GetVehicle(0);
        QV_CHILD_CHECK(player != nullptr);
        // The peds step in one slot, in one order, as they do in a network session (where every machine
        // must make the same race); a local race spreads them over three slots side by side.
        qv_AnimatedAccessories_SetBucketCount(1);
        std::vector<qvV3> placed;
        for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) {
            qvV3 at{};
            ped->GetPosition(&at);
            placed.push_back(at);
        }
        const std::uint32_t start = qv_System_GetFrameCount();
        const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 100000);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
        const std::int32_t from = qv_Time_GetMechanicsMs();
        std::ofstream file(out);
        std::int32_t last = from - 1;
        std::vector<bool> walked(kCrowd, false);
        passUntil([&] {
            const std::int32_t now = qv_Time_GetMechanicsMs();
            if (now != last) {
                last = now;
                Hasher hash;
                for (std::size_t i = 0; i < peds->GetPeds().size(); ++i) {
                    const CPed& ped = *peds->GetPeds()[i];
                    qvV3 at{};
                    ped.GetPosition(&at);
                    hash.Add(at);
                    hash.Add(ped.GetLowLevelState());
                    hash.Add(ped.GetLowLevelStateTime());
                    if (std::hypot(at.x - placed[i].x, at.z - placed[i].z) > 1.0f) walked[i] = true;
                }
                qvV3 car{};
                player->GetPosition(&car);
                hash.Add(car);
                file << (now - from) << ' ' << hash.h << '\n';
            }
            return now - from >= kRaceMs;
        });
        int dead = 0, moved = 0;
        for (std::size_t i = 0; i < kCrowd; ++i) {
            dead += !peds->GetPeds()[i]->IsAliveState();
            moved += walked[i];
        }
        file << "dead " << dead << "\nwalked " << moved << '\n';
    }, hooks);
}

RunHashes ReadHashes(const std::filesystem::path& path) {
    RunHashes run;
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word == "dead") {
            in >> run.dead;
        } else if (word == "walked") {
            in >> run.walked;
        } else {
            std::uint64_t h = 0;
            in >> h;
            run.byTime.emplace_back(std::stoi(word), h);
        }
    }
    return run;
}

// The race is deterministic: two runs of the sample race, the first building the level's navigation map and
// the second reading it back, with the same input on a clock that moves by the same step every pass, give
// the same crowd and car at every mechanics time, through walks, flights and the car's kills.
TEST(RacePeds, TwoRunsOfTheRaceGiveTheSameHashesAtEveryMechanicsTime) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_peds_hashes");
    sample_race_test::PrepareSampleRace(folder, kRaceTasks);
    RunHashedRace(folder.path, folder.path / "first.txt");
    RunHashedRace(folder.path, folder.path / "second.txt");
    const std::string secondLog = ReadText(folder.path / "LOGS" / "SCRIPT_LOG.TXT");
    EXPECT_NE(secondLog.find("Navigation map: read"), std::string::npos) << "the second run reads the first's map";

    const RunHashes first = ReadHashes(folder.path / "first.txt");
    const RunHashes second = ReadHashes(folder.path / "second.txt");
    ASSERT_GE(first.byTime.size(), static_cast<std::size_t>(kRaceMs / 100)) << "the race's mechanics moved on";
    EXPECT_GE(first.dead, 1) << "the car killed a ped in its way";
    EXPECT_GE(first.walked, 2) << "walkers walked";
    EXPECT_EQ(first.dead, second.dead);
    EXPECT_EQ(first.walked, second.walked);
    ASSERT_EQ(first.byTime.size(), second.byTime.size());
    for (std::size_t i = 0; i < first.byTime.size(); ++i) {
        ASSERT_EQ(first.byTime[i], second.byTime[i]) << "the runs part at the " << i << "th mechanics time";
    }
}

// The shape's bottom is rounded and kept a little above the floor; its top is the model's top.
constexpr float kFootTolerance = 0.25f;
constexpr float kHeadTolerance = 0.3f;
// A rag-doll at rest lies on the ground: its lump no further above it than this.
constexpr float kLyingLumpAbove = 0.6f;

using sample_race_test::PositionOf;

// The world box of the body's collision shape (its bounds' corners placed by the body's world matrix).
qvBox ShapeWorldBox(const qvPhysicsObject& body) {
    const qvBox& b = body.shape->bounds;
    const qvM34& m = body.worldMatrix;
    qvBox out{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (int c = 0; c < 8; ++c) {
        const qvV3 p{(c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z};
        const qvV3 w{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                     p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                     p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
        out.min = {std::min(out.min.x, w.x), std::min(out.min.y, w.y), std::min(out.min.z, w.z)};
        out.max = {std::max(out.max.x, w.x), std::max(out.max.y, w.y), std::max(out.max.z, w.z)};
    }
    return out;
}

// A ped's collision shape stands wherever its body is drawn: standing, walking and taken from its pool again
// the shape's world box reaches from about the ground the ped stands on to about the top of its model; as
// a rag-doll that has come to rest the shape lies on the ground and the drawn body (its lump) lies there
// with it, not floating above it.
TEST(RacePeds, APedsShapeStandsWhereItsBodyIsDrawnStandingWalkingFromThePoolAndAsARagDoll) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    sample_race_test::RunSampleRace("qv_race_ped_shape", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        CPedManager* peds = race->GetPedManager();
        QV_CHILD_CHECK(peds && peds->GetPeds().size() >= 2);
        const auto wait = [&](std::int32_t ms) {
            const std::int32_t from = qv_Time_GetGameTimeMs();
            passUntil([&] { return qv_Time_GetGameTimeMs() - from > ms; });
        };
        // Every ped's feet where the race placed it, on the ground, before anyone walks off.
        std::vector<qvV3> placed;
        for (const std::unique_ptr<CPed>& ped : peds->GetPeds()) placed.push_back(PositionOf(*ped->GetLump()));
        // The body is brought to life as a passing car would bring it, and left a few frames to follow the
        // animation.
        const auto withBody = [&](CPed& ped) -> const qvPhysicsObject* {
            QV::Lump* lump = ped.GetLump();
            if (!lump->physicsObject) qv_DynPool_Activate(lump, nullptr);
            wait(100);
            return lump->physicsObject && lump->physicsObject->shape ? lump->physicsObject : nullptr;
        };
        const auto checkUpright = [&](const char* what, CPed& ped) {
            const qvPhysicsObject* body = withBody(ped);
            QV_CHILD_CHECK(body != nullptr) << what << ": the body has a shape";
            const float height = 2.0f * ped.GetType().GetBodyForm()->GetHalfHeight();
            QV_CHILD_CHECK(height > 1.0f) << what << ": the model is " << height << " tall";
            const float feet = PositionOf(*ped.GetLump()).y;
            const qvBox box = ShapeWorldBox(*body);
            QV_CHILD_CHECK(std::fabs(box.min.y - feet) < kFootTolerance)
                << what << ": the shape's bottom " << box.min.y << " is not at the feet " << feet;
            QV_CHILD_CHECK(std::fabs(box.max.y - (feet + height)) < kHeadTolerance)
                << what << ": the shape's top " << box.max.y << " is not at the head " << feet + height;
        };

        // Standing: the first ped, still where it was placed.
        CPed& stander = *peds->GetPeds().front();
        checkUpright("standing", stander);

        // Taken from the pool again: the body goes back to its pool and comes to life once more.
        qv_DynPool_Deactivate(stander.GetLump());
        checkUpright("from the pool", stander);

        // Walking: the ped that has strolled furthest from where it was placed.
        wait(3000);
        CPed* walker = nullptr;
        float walked = 0.0f;
        for (std::size_t i = 0; i < peds->GetPeds().size(); ++i) {
            CPed& ped = *peds->GetPeds()[i];
            const qvV3 at = PositionOf(*ped.GetLump());
            const float d = std::hypot(at.x - placed[i].x, at.z - placed[i].z);
            if (ped.IsAliveState() && !ped.IsDown() && d > walked) walker = &ped, walked = d;
        }
        QV_CHILD_CHECK(walker && walked > 0.5f) << "no ped walked (furthest " << walked << " m)";
        checkUpright("walking", *walker);

        // A rag-doll come to rest lies on the ground with its drawn body.
        CPed& faller = *peds->GetPeds().front();
        const float ground = placed.front().y;
        faller.GetDynamics()->GoRagDoll(true);
        // Read every pass until it lies still, or until its body, come to rest, goes back to its pool: the
        // last reading is the body at rest.
        const std::int32_t fell = qv_Time_GetGameTimeMs();
        bool read = false;
        qvBox box{};
        float lumpAt = 0.0f;
        passUntil([&] {
            const qvPhysicsObject* b = faller.GetLump()->physicsObject;
            if (qv_Time_GetGameTimeMs() - fell > 5000) return true;
            if (!b || !b->shape) return read;
            if (qv_Time_GetGameTimeMs() - fell < 500) return false;
            box = ShapeWorldBox(*b);
            lumpAt = PositionOf(*faller.GetLump()).y;
            read = true;
            const qvV3& v = b->velocity;
            return v.x * v.x + v.y * v.y + v.z * v.z < 0.05f;
        });
        QV_CHILD_CHECK(read) << "the rag-doll has a body with a shape";
        QV_CHILD_CHECK(std::fabs(box.min.y - ground) < kFootTolerance)
            << "the rag-doll's shape bottom " << box.min.y << " is not on the ground " << ground;
        QV_CHILD_CHECK(lumpAt - ground < kLyingLumpAbove)
            << "the rag-doll's body is drawn at " << lumpAt << ", above the ground " << ground;
    });
}

}  // namespace
}  // namespace race_peds_test
