// The powerup effects' hot paths, in one run:
//   - the cone object test's overlap of a box with the effect's cone over 1,000,000 random boxes, against
//     Bullet's GJK (btGjkPairDetector) on a btConeShapeZ and a btBoxShape placed the same way (the
//     counts of overlapping boxes are reported: Bullet's cone is bounded by its base disc and keeps a
//     collision margin, so they differ a little);
//   - the "SUBSPACE" accessory gathering of a sphere effect over 2,000 accessory bodies (no peer);
//   - 1,000 action calls (eight arguments, the additional table from a 10-entry data object) against the
//     same chunk called through the raw Lua C API with the arguments pushed directly.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/geometry/qv_Cone.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "qv_BenchCheck.h"
#include "qv_BenchVehicles.h"

#ifdef QV_HAVE_BULLET
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>
#endif

namespace {

// ---- The cone against boxes ------------------------------------------------------------------------------

constexpr int kBoxes = 1000000;
// Depth and half angle fix both cones: the engine takes the cosine, about 0.966, and Bullet the
// base radius, tan(15°) x 30, about 8.04.
constexpr float kConeDepth = 30.0f;
constexpr float kConeHalfAngleDegrees = 15.0f;
constexpr float kDegToRad = 3.14159265f / 180.0f;

// Stored as centre and half extents, the form Bullet takes; the engine's loop turns it into
// corners.
struct RandomBox {
    qvV3 centre;
    qvV3 half;
};

// Built on the first call and kept, so both cone benchmarks walk the same boxes. They call it
// before their timed loops, which keeps the generation out of the measurement.
const std::vector<RandomBox>& Boxes() {
    static const std::vector<RandomBox> boxes = [] {
        std::mt19937 random(173);
        std::uniform_real_distribution<float> where(-40.0f, 40.0f);
        std::uniform_real_distribution<float> size(0.1f, 2.0f);
        std::vector<RandomBox> out(kBoxes);
        for (RandomBox& b : out) {
            // A braced list is evaluated left to right, so the fixed seed gives each coordinate
            // the same draw on every run of a build; separate function arguments would not promise
            // that order.
            b.centre = {where(random), where(random), where(random)};
            b.half = {size(random), size(random), size(random)};
        }
        return out;
    }();
    return boxes;
}

void BM_ConeBoxOverlap_Engine(benchmark::State& state) {
    const std::vector<RandomBox>& boxes = Boxes();
    const float cosine = std::cos(kConeHalfAngleDegrees * kDegToRad);
    const qvV3 apex{0.0f, 0.0f, 0.0f};
    const qvV3 axis{0.0f, 0.0f, 1.0f};
    int overlapping = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the reported counter is the count for one walk over the boxes
        // and not a sum that grows with the iterations.
        overlapping = 0;
        for (const RandomBox& b : boxes) {
            // The corner conversion is part of the timed work. A box at (0, 0, 10) with half
            // extents of 1 becomes (-1, -1, 9) to (1, 1, 11), which holds a piece of the cone's
            // axis and so overlaps.
            const qvBox box{{b.centre.x - b.half.x, b.centre.y - b.half.y, b.centre.z - b.half.z},
                            {b.centre.x + b.half.x, b.centre.y + b.half.y, b.centre.z + b.half.z}};
            overlapping += qv_Cone_OverlapsBox(box, apex, kConeDepth, axis, cosine) ? 1 : 0;
        }
        benchmark::DoNotOptimize(overlapping);
    }
    state.counters["overlapping"] = overlapping;
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_ConeBoxOverlap_Engine)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
void BM_ConeBoxOverlap_BulletGjk(benchmark::State& state) {
    const std::vector<RandomBox>& boxes = Boxes();
    const float radius = std::tan(kConeHalfAngleDegrees * kDegToRad) * kConeDepth;
    btConeShapeZ cone(radius, kConeDepth);
    // The pair detector reads each shape's margin when it is constructed, so the margins of cone
    // and box must be set before that.
    cone.setMargin(0.0f);
    // Bullet's cone points its apex along +Z from its centre: turned over and moved so that the apex sits
    // at the origin and the base at the cone's depth.
    btTransform coneAt(btQuaternion(btVector3(1, 0, 0), 3.14159265f), btVector3(0, 0, kConeDepth * 0.5f));
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    int overlapping = 0;
    for (auto _ : state) {
        overlapping = 0;
        for (const RandomBox& b : boxes) {
            // Shape, detector and input are made anew for each box inside the timed loop, so their
            // construction counts towards Bullet's time; the cone and the two solvers are shared
            // by all boxes.
            btBoxShape box(btVector3(b.half.x, b.half.y, b.half.z));
            box.setMargin(0.0f);
            btGjkPairDetector gjk(&cone, &box, &simplex, &penetration);
            btDiscreteCollisionDetectorInterface::ClosestPointInput input;
            input.m_transformA = coneAt;
            input.m_transformB.setIdentity();
            input.m_transformB.setOrigin(btVector3(b.centre.x, b.centre.y, b.centre.z));
            btPointCollector output;
            gjk.getClosestPoints(input, output, nullptr);
            // A fresh collector has no result and a huge distance. Separated shapes report a
            // positive distance and penetrating ones a negative one, so touching at exactly 0
            // counts as an overlap.
            overlapping += (output.m_hasResult && output.m_distance <= 0.0f) ? 1 : 0;
        }
        benchmark::DoNotOptimize(overlapping);
    }
    state.counters["overlapping"] = overlapping;
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_ConeBoxOverlap_BulletGjk)->Unit(benchmark::kMillisecond);
#endif

// ---- The accessory gathering -----------------------------------------------------------------------------

constexpr int kAccessories = 2000;
constexpr std::uint32_t kOwnerAccessory = 17;

void BM_SubspaceAccessoryGather_Engine(benchmark::State& state) {
    // Declared outside the inner block so that the vehicle, the level and the accessories are all
    // destroyed before the module is.
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    {
        VehicleCreateInfo info;
        info.name = "Owner";
        auto owner = std::make_unique<CVehicle>(info);
        auto ownerLump = std::make_unique<QV::Lump>("owner");
        owner->GetRig().SetUp(ownerLump.get(), nullptr);
        // The level: a ground box with its octree, in which the accessories' bodies are filed (the body
        // walk reports filed bodies only).
        QV::Lump level("level");
        {
            auto* ground = new QV::Lump("ground");
            QV::Model* model = qv_Model_CreateBox("ground", {{-100.0f, -2.0f, -100.0f}, {100.0f, -1.0f, 100.0f}}, 0, nullptr);
            ground->SetObject(model);
            model->Release();
            level.AppendChild(ground);
            // Built while the ground is the level's only child; the accessories are filed one by
            // one afterwards.
            level.BuildOctree();
        }
        std::vector<std::unique_ptr<QV::Lump>> accessories;
        // The fixed seed gives every run the same layout, and with it the same amount of work to
        // gather.
        std::mt19937 random(2000);
        std::uniform_real_distribution<float> where(-60.0f, 60.0f);
        qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
        for (int i = 0; i < kAccessories; ++i) {
            accessories.push_back(std::make_unique<QV::Lump>("accessory"));
            QV::Lump* lump = accessories.back().get();
            lump->ownerType = kOwnerAccessory;
            lump->uid = static_cast<std::uint32_t>(i + 1);
            qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
            qvShape* shape = qv_Shape_CreateFromForm(box);
            box->Release();
            shape->UpdateBounds(false);
            qv_Lump_CreatePhysicsForShape(lump, shape);
            shape->Release();
            // Masses cycle from 1 to 17: accessory 20 gets 1 + 20 % 17 = 4.
            lump->physicsObject->mass = 1.0f + static_cast<float>(i % 17);
            // Spreads the accessories over a flat slab, x and z within 60 of the origin and y
            // within 6.
            const qvV3 at{where(random), where(random) * 0.1f, where(random)};
            qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0);
            qvM34 placed{};
            qv_M34_SetIdentity(&placed);
            placed.m[3][0] = at.x, placed.m[3][1] = at.y, placed.m[3][2] = at.z;
            // The pose is applied once the body is in the world and before the lump is filed, so
            // the bounds passed to the octree below describe where the body already stands.
            qv_Physics_PlaceHierarchy(lump, placed);
            // The unique_ptr in accessories still owns the lump although it now hangs in the
            // level's tree, which is why the clean-up detaches it before it is freed.
            level.AppendChild(lump);
            // The pose has no rotation, so the unit box's bounds are just the position plus and
            // minus 0.5.
            const qvBox bounds{{at.x - 0.5f, at.y - 0.5f, at.z - 0.5f}, {at.x + 0.5f, at.y + 0.5f, at.z + 0.5f}};
            qv_Lump_AddToOctreeAndInsert(lump, &bounds, nullptr);
        }
        CPowerupType type(nullptr, "BENCH");
        CPowerupEffectDefinition& effect = type.AddEffectDefinition();
        effect.targets.targets.block.TargetType = kTargetAccessory;
        effect.targets.areaOfEffect.block.AreaOfEffectType = kAreaSubspace;
        effect.targets.subspace.block.SubspaceType = kSubspaceSphere;
        effect.targets.sphere.Run(u"CSphereParameters:Set_FarRadius(30)");
        // Created only after the target type, the area and the sphere's radius have been set on
        // the definition it is given.
        CPowerupEffectTargets targets(effect.targets);
        std::size_t gathered = 0;
        for (auto _ : state) {
            targets.Gather(owner.get());
            gathered = targets.GetLists().accessories.size();
            benchmark::DoNotOptimize(gathered);
        }
        // Guards the timing: a sphere that found nothing would still yield a number, but not one
        // for gathering.
        QV_BENCH_CHECK(gathered > 0, "the sphere gathered nothing");
        state.counters["gathered"] = static_cast<double>(gathered);
        // Called while the gathered accessories still exist; the loop below destroys their bodies.
        targets.ClearCurrent();
        for (auto& lump : accessories) {
            // The reverse of the set-up: out of the octree, out of the level, out of the world,
            // and only then is the physics destroyed.
            lump->ReleaseOctree();
            lump->Detach();
            qv_Physics_RemoveFromWorld(lump.get(), ~0u);
            qv_Lump_DestroyPhysics(lump.get(), true);
        }
        // ownerLump is declared after owner and would otherwise be destroyed first; the reset ends
        // the vehicle while the lump its rig was set up with is still alive.
        owner.reset();
    }
}
BENCHMARK(BM_SubspaceAccessoryGather_Engine)->Unit(benchmark::kMicrosecond);

// ---- Action calls ----------------------------------------------------------------------------------------

constexpr int kCalls = 1000;
// Must be at least 4: the script reads v3, and with fewer entries it would be nil, making the
// outcome false and failing the check.
constexpr int kDataEntries = 10;
constexpr const char16_t* kScript = u"return pFactor >= 0 and pTime >= 0 and pAdditional_params.v3 == 3";
// The order matters: the raw Lua side binds its eight pushed arguments to these names by position.
constexpr const char* kParameters = "pPowerup, pParameters, pOwner, pTarget, pFactor, pDelta, pTime, pAdditional_params";

// Makes v0 to v9 holding 0 to 9, so v3 == 3 in the script is true.
QV::CDataObject TenEntries() {
    QV::CDataObject data;
    for (int i = 0; i < kDataEntries; ++i) data.FindOrCreateChild(("v" + std::to_string(i)).c_str())->SetInt(i);
    return data;
}

void BM_ActionCalls_Engine(benchmark::State& state) {
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    {
        CPowerupType type(nullptr, "BENCH");
        CPowerupEffectDefinition& effect = type.AddEffectDefinition();
        effect.targets.targets.block.TargetType = kTargetNone;
        CPowerupAction& action = effect.AddAction(kPowerupActionFire);
        // Compiled once before the loop, so the timing covers calls only, as on the raw Lua side.
        action.CompileScript(kScript, module.context.get());
        CPowerupEffectInstance::RegisterClass(*module.context->GetLua());
        CPowerupTypeInstance held(&type, nullptr, TenEntries());
        // front() needs an effect to exist, which holds because the effect was added to the type
        // before held was made from it. held keeps ownership of the instance.
        CPowerupEffectInstance* instance = held.GetEffects().front().get();
        bool outcome = false;
        for (auto _ : state) {
            for (int i = 0; i < kCalls; ++i)
                outcome = action.Run(instance, nullptr, PowerupActionTarget{}, 0.5f, {1.0f, 2.0f, 3.0f}, false).outcome;
        }
        QV_BENCH_CHECK(outcome, "the script vetoed");
        state.SetItemsProcessed(state.iterations() * kCalls);
    }
}
BENCHMARK(BM_ActionCalls_Engine)->Unit(benchmark::kMicrosecond);

void BM_ActionCalls_RawLua(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // A loaded chunk receives its arguments as "...", so this first line gives them the names the
    // script uses.
    std::string text = std::string("local ") + kParameters + " = ...\n";
    // Narrowing each char16_t to char keeps the text intact only while the script is plain ASCII.
    for (const char16_t* c = kScript; *c; ++c) text += static_cast<char>(*c);
    QV_BENCH_CHECK(luaL_loadstring(L, text.c_str()) == 0, "the chunk did not compile");
    // luaL_ref pops the compiled function and returns a key for it, leaving the stack empty for
    // the loop.
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    bool outcome = false;
    int dummy = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            // The function has to lie beneath its arguments, so it is pushed first; the eight
            // pushes that follow are in kParameters' order.
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            lua_pushlightuserdata(L, &dummy);
            lua_pushlightuserdata(L, &dummy);
            lua_pushnil(L);
            // A light userdata holding a null pointer is still a userdata value in Lua, unlike the
            // nil pushed for pOwner.
            lua_pushlightuserdata(L, nullptr);
            lua_pushnumber(L, 0.0);
            lua_createtable(L, 0, 3);
            // setfield takes the value from the top and pops it; at that moment the table is one
            // below, at -2, and afterwards it is on top again.
            lua_pushnumber(L, 1.0), lua_setfield(L, -2, "x");
            lua_pushnumber(L, 2.0), lua_setfield(L, -2, "y");
            lua_pushnumber(L, 3.0), lua_setfield(L, -2, "z");
            lua_pushnumber(L, 0.0);
            // Rebuilt on every call, key strings included, so filling the ten entries is part of
            // the measured time.
            lua_createtable(L, 0, kDataEntries);
            for (int k = 0; k < kDataEntries; ++k) {
                lua_pushinteger(L, k);
                lua_setfield(L, -2, ("v" + std::to_string(k)).c_str());
            }
            // The call pops the function and arguments, leaving either the results or one error
            // value. A failed call clears the stack and leaves outcome as it was, so if all calls
            // fail it stays false and the check reports it.
            if (lua_pcall(L, 8, LUA_MULTRET, 0) != 0) {
                lua_settop(L, 0);
                continue;
            }
            // The stack held nothing but this call, so its first result is at index 1. Here
            // pFactor and pTime are 0 and v3 is 3, which gives true.
            outcome = lua_toboolean(L, 1) != 0;
            // Without this, the next call would read this call's result at index 1 and the stack
            // would keep growing.
            lua_settop(L, 0);
        }
    }
    QV_BENCH_CHECK(outcome, "the script vetoed");
    state.SetItemsProcessed(state.iterations() * kCalls);
    luaL_unref(L, LUA_REGISTRYINDEX, chunk);
    lua_close(L);
}
BENCHMARK(BM_ActionCalls_RawLua)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
