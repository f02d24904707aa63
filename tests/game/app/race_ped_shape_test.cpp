// A ped's collision shape in the sample race, through the game's own start-up: wherever the ped's body is
// drawn, its shape is there too. Standing, walking and taken from its pool again the shape's world box
// reaches from about the ground the ped stands on to about the top of its model; as a rag-doll that has
// come to rest the shape lies on the ground and the drawn body (its lump) lies there with it, not floating
// above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_Time.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/race/CGameRace.h"
#include "sample_race_TestSupport.h"

namespace race_ped_shape_test {
namespace {

const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = true, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {} }\n";

// The shape's bottom is rounded and kept a little above the floor; its top is the model's top.
constexpr float kFootTolerance = 0.25f;
constexpr float kHeadTolerance = 0.3f;
// A rag-doll at rest lies on the ground: its lump no further above it than this.
constexpr float kLyingLumpAbove = 0.6f;

qvV3 PositionOf(const QV::Lump& lump) {
    qvM34 world{};
    lump.GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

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

TEST(RacePedShape, APedsShapeStandsWhereItsBodyIsDrawnStandingWalkingFromThePoolAndAsARagDoll) {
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
        // Until it has fallen and lies still (a body at rest may go back to its pool, so it is read then).
        const std::int32_t fell = qv_Time_GetGameTimeMs();
        const auto lying = [&] {
            const qvPhysicsObject* b = faller.GetLump()->physicsObject;
            if (!b || qv_Time_GetGameTimeMs() - fell < 500) return false;
            const qvV3& v = b->velocity;
            return v.x * v.x + v.y * v.y + v.z * v.z < 0.05f;
        };
        QV_CHILD_CHECK(passUntil([&] { return lying() || qv_Time_GetGameTimeMs() - fell > 5000; }) && lying())
            << "the rag-doll came to rest with its body";
        const qvPhysicsObject* body = faller.GetLump()->physicsObject;
        QV_CHILD_CHECK(body->shape) << "the rag-doll has a shape";
        const qvBox box = ShapeWorldBox(*body);
        const float lumpAt = PositionOf(*faller.GetLump()).y;
        QV_CHILD_CHECK(std::fabs(box.min.y - ground) < kFootTolerance)
            << "the rag-doll's shape bottom " << box.min.y << " is not on the ground " << ground;
        QV_CHILD_CHECK(lumpAt - ground < kLyingLumpAbove)
            << "the rag-doll's body is drawn at " << lumpAt << ", above the ground " << ground;
    });
}

}  // namespace
}  // namespace race_ped_shape_test
