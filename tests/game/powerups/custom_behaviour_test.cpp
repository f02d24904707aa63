// Custom-behaviour accessories: the manager's keyword table and behaviour definitions, the behaviour
// scripts' description classes, the serving of target requests (factors, order, the breaking body, parked
// sources, time stamps, weaponized caches), the break handler and the managed type's fuse and policy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/lua_context_support.h"
#include "support/temp_folder.h"
#include "game/powerups/custom/CCustomBehaviourAccessory.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/powerups/managed/CManagedCustomBehaviourAccessory.h"
#include "game/rules/accessories/TargetCacheList.h"
#include "game/powerups/powerup_effects_TestSupport.h"

namespace {

using qv_powerup_test::PowerupEffectsTest;

// The owner type CustomBehaviour_WeaponCode maps to the vehicle weapons: codes 2, 12 and 7 for the
// kinds 1, 2 and 3.
constexpr std::uint32_t kVehicleOwner = 32;

// Shared ground for the tests: a manager with its own script host, and lumps to act as sources. A
// test defines a behaviour with Define, picks an action with ActionOf, wraps it with Request,
// queues it, and reads GetLastHits after ProcessRequests. Requests hold plain pointers into the
// behaviours and the source lumps, so both must stay alive until the queue is served.
class CustomBehaviour : public PowerupEffectsTest {
protected:
    // The scripts call explosion_data_definition, so the script functions are registered before a
    // test body runs.
    void SetUp() override {
        PowerupEffectsTest::SetUp();
        behaviours = std::make_unique<CCustomBehaviourAccessoryManager>();
        behaviours->RegisterScriptFunctions();
    }
    // The manager goes first, while the lumps and bodies its requests may point at still exist.
    // The base fixture, set up first, is taken down last.
    void TearDown() override {
        behaviours.reset();
        // The bodies die before their lumps, so each lump's pointer to its body is cleared here.
        // Without this the lumps would be destroyed holding dangling pointers. The loop reaches
        // the lumps through the bodies, so it must run before either list is cleared.
        for (auto& body : sourceBodies) body->lump->physicsObject = nullptr;
        sourceBodies.clear();
        sources.clear();
        PowerupEffectsTest::TearDown();
    }

    // Runs a chunk in the manager's host: "" or the error text.
    std::string Run(const std::string& text) {
        QV::CStack stack(*behaviours->GetLua());
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        // A failed load skips the call. Either failure leaves its message on top of the stack, and
        // it is copied into the string before the stack is cut back, since Lua may then free the
        // text.
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }
    // Defines a behaviour whose "explosion" list is the Lua expression.
    CLuaCustomBehaviourAccessory* Define(const std::string& explosion) {
        // The count before the script runs is the index the new behaviour will get: with one
        // behaviour defined already, the next is found at 1.
        const std::int32_t index = behaviours->GetBehaviourCount();
        // The expression is pasted at the end of the chunk, so it may carry further statements
        // after the list; one test adds a second assignment to m.explosion that way.
        EXPECT_EQ(Run("local m = {} explosion_data_definition(m) m.explosion = " + explosion), "");
        return behaviours->GetBehaviour(index);
    }
    // The index runs over the actions of all groups of the list in one sequence. Trigger 0 is the
    // code of "explosion" and also of unknown keys. A missing trigger or index throws from at()
    // instead of reading past the end.
    static const CLuaCustomBehaviourAccessoryActionComponent& ActionOf(const CLuaCustomBehaviourAccessory* b,
                                                                       std::size_t i, std::uint32_t trigger = 0) {
        return *b->GetLists().at(trigger)->GetActions().at(i);
    }

    // A vehicle of the race with its lump marked as a vehicle's.
    CVehicle* Vehicle(const char* name, const qvV3& position) {
        CVehicle* car = Car(name, position);
        QV::Lump* lump = car->GetVehicleLump();
        // The weapon is chosen by the owner type, and a hit on a part finds its vehicle through
        // the owner, so a test vehicle needs both.
        lump->ownerType = kVehicleOwner;
        lump->owner = car;
        return car;
    }
    // A source accessory lump (with a body when asked) at the position.
    QV::Lump* Source(const char* name, const qvV3& position, bool body) {
        // The list owns the lump through a pointer of its own, so the returned address stays good
        // when later sources make the list grow.
        sources.push_back(std::make_unique<QV::Lump>(name));
        QV::Lump* lump = sources.back().get();
        lump->SetPosition(position);
        // Owner type 17 makes the lump an accessory for the weapon choice: codes 4, 14 and 9.
        lump->ownerType = 17;
        if (body) {
            sourceBodies.push_back(std::make_unique<qvDynSimpleObject>());
            qvDynSimpleObject* b = sourceBodies.back().get();
            b->lump = lump;
            // Copied after SetPosition, so body and lump start at the same place. The lump has no
            // parent, so its local matrix is also its world matrix.
            b->worldMatrix = lump->localMatrix;
            lump->physicsObject = b;
        }
        return lump;
    }
    // The action must have a subspace, as its pointer is followed here. Fields such as other,
    // parked, targetCaches and actionIndex keep their defaults, and tests set those they need.
    CustomBehaviourRequest Request(QV::Lump* source, const CLuaCustomBehaviourAccessoryActionComponent& action,
                                   std::uint32_t kind) const {
        CustomBehaviourRequest r;
        r.source = source;
        r.action = &action;
        r.subspace = &action.GetSubspace()->shape;
        r.kind = kind;
        // ProcessRequests drops requests stamped with another step's time, so a request must be
        // built in the step that serves it.
        r.timeStamp = qv_Time_GetMechanicsMs();
        return r;
    }

    std::unique_ptr<CCustomBehaviourAccessoryManager> behaviours;
    std::vector<std::unique_ptr<QV::Lump>> sources;
    std::vector<std::unique_ptr<qvDynSimpleObject>> sourceBodies;
};

// The factor is 1 up to a distance of 2 and falls evenly to 0 at 10: at 6 it is 1 - (6 - 2) / 8 =
// 0.5. Each weapon has its own name, so a hit shows which slot it came from.
constexpr const char* kSphere =
    "{ { { subspace = { type = 'SPHERE', NearRadius = 2, FarRadius = 10, NearEffect = 1, FarEffect = 0 },"
    "    effect_vehicle = 'Boom', effect_vehicle_every_frame = 'Burn', effect_vehicle_on_end = 'Fizzle',"
    "    effect_accessory = 'Shove', effect_ped_prop = 'Prop' } } }";

// Codes are not unique across the table: "type" and "effect_vehicle_on_end" both read 7, so a code
// has a meaning only in the place where its key was found. Zero is both the code of "explosion"
// and the answer for an unknown name, a wrongly cased name or null, so it can't be used to test
// whether a keyword exists.
TEST(CustomBehaviourNames, KeywordsAreExactAndModuleNamesComeFromTheContentPath) {
    CCustomBehaviourAccessoryManager manager;
    EXPECT_EQ(manager.GetKeywords().size(), 29u);
    const struct {
        const char* name;
        std::uint32_t code;
    } keywords[] = {{"FarRadius", 4}, {"farradius", 0}, {"explosion", 0}, {"effect_ped_part_every_frame", 16},
                    {"effect_vehicle_on_end", 7}, {"CONE", 2}, {"type", 7}, {"nothing", 0}};
    for (const auto& k : keywords) EXPECT_EQ(manager.FindKeyword(k.name), k.code) << k.name;
    EXPECT_EQ(manager.FindKeyword(nullptr), 0u);

    const struct {
        const char* full;
        const char* module;
    } names[] = {{"data_core\\content\\props\\crate\\on_break.lol", "props.crate.on_break"},
                 {"Data_Core\\Content\\Props\\Barrel\\On_Update.LUA", "props.barrel.on_update"},
                 {"", ""}};
    // The content prefix is dropped in any case, the rest is put in lower case, backslashes become
    // dots and the extension goes, whether it is .lol or .LUA. An empty path gives an empty name.
    for (const auto& n : names) EXPECT_EQ(CustomBehaviour_ModuleName(n.full), n.module) << n.full;
    // Constructing a manager is enough to make it the current one.
    EXPECT_EQ(CCustomBehaviourAccessoryManager::GetCurrent(), &manager);
}

// The script covers the shapes a description may take: two groups, nested parts, numbers given as
// text, text given as a number, an integer key, and a loose number among the actions. Lists are
// flattened, so the actions at 0 and 1 come from the first group and those at 2 to 4 from the
// second.
TEST_F(CustomBehaviour, ScriptsDescribeActionsPartsSubspacesAndWeapons) {
    CLuaCustomBehaviourAccessory* b = Define(
        "{ { { subspace = { type = 'SPHERE', NearRadius = 1, FarRadius = 8 }, effect_vehicle = 'Boom',"
        "      effect = { power = '2.5', random_omega = 3, label = 'x' } },"
        "    { subspace = { type = 'sphere' }, effect_vehicle = 'Boom', effect_ped = 7, [1] = 'skipped' } },"
        "  { { subspace = { type = 'CONE' } }, { subspace = { type = 'SELF' } }, { effect_accessory = 'Shove' }, 5 } }");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetLists().size(), 1u);
    const auto& actions = b->GetLists().at(0)->GetActions();
    ASSERT_EQ(actions.size(), 5u) << "every action table of every group, the loose number skipped";

    const CLuaCustomBehaviourAccessoryActionComponent& first = *actions[0];
    ASSERT_NE(first.GetSubspace(), nullptr);
    const CustomBehaviourSubspace& sphere = *first.GetSubspace();
    EXPECT_EQ(sphere.shape.GetType(), kSubspaceSphere);
    EXPECT_FLOAT_EQ(sphere.sphere.NearRadius, 1.0f);
    EXPECT_FLOAT_EQ(sphere.sphere.FarRadius, 8.0f);
    EXPECT_FLOAT_EQ(sphere.sphere.NearEffect, 0.0f) << "missing numbers read 0, not the sphere's defaults";
    EXPECT_FLOAT_EQ(sphere.sphere.FarEffect, 0.0f);
    // FarRadiusSquared is worked out after the numbers are read: 8 * 8 = 64.
    EXPECT_FLOAT_EQ(sphere.sphere.FarRadiusSquared, 64.0f) << "the derived values follow";
    const CLuaCustomBehaviourAccessoryActionComponentPart* effect = first.GetPart(kQvCustomPartEffect);
    ASSERT_NE(effect, nullptr);
    // Numbers and texts are kept apart: code 0 holds the number 2.5 from "power" and, at the same
    // time, the text "x" from the unknown key "label".
    EXPECT_FLOAT_EQ(effect->GetNumber(0), 2.5f) << "a text that reads as a number is a number";
    EXPECT_FLOAT_EQ(effect->GetNumber(1), 3.0f);
    EXPECT_EQ(effect->GetTexts().at(0), "x") << "an unknown key reads as code 0";

    const CLuaCustomBehaviourAccessoryActionComponent& second = *actions[1];
    // The lower-case 'sphere' is not recognised, yet the action still gets a subspace object, of
    // type none. That differs from having no subspace at all.
    EXPECT_EQ(second.GetSubspace()->shape.GetType(), kSubspaceNone) << "names compare with case";
    ASSERT_NE(first.GetWeaponSlot(2), nullptr);
    ASSERT_NE(second.GetWeaponSlot(2), nullptr);
    EXPECT_NE(first.GetWeaponSlot(2), second.GetWeaponSlot(2)) << "one attachment per action";
    EXPECT_EQ(second.GetWeaponSlot(2)->weaponName, "Boom");
    // The number 7 is taken as the weapon name "7", since Lua turns numbers into text. The integer
    // key [1] in the same table is passed over.
    EXPECT_EQ(second.GetWeaponSlot(3)->weaponName, "7");
    EXPECT_EQ(second.GetWeaponSlot(4), nullptr);

    EXPECT_EQ(actions[2]->GetSubspace()->shape.GetType(), kSubspaceNone) << "a cone is built like SELF";
    EXPECT_EQ(actions[3]->GetSubspace()->shape.GetType(), kSubspaceNone);
    // A null subspace is what the break handler looks for when it skips an action; a SELF action
    // has an object of type none and is queued.
    EXPECT_EQ(actions[4]->GetSubspace(), nullptr) << "no subspace part";
    EXPECT_EQ(actions[4]->GetWeaponSlot(4)->weaponName, "Shove");
}

// "bang" is unknown and so gets code 0, the same as "explosion". The first assignment fills the
// list for that code and the second is ignored, so the order of the lines in a script decides
// which weapons count.
TEST_F(CustomBehaviour, TheFirstListOfATriggerCodeWins) {
    const std::int32_t index = behaviours->GetBehaviourCount();
    ASSERT_EQ(Run("local m = {} explosion_data_definition(m)"
                  "m.bang = { { { effect_vehicle = 'A' } } }"
                  "m.explosion = { { { effect_vehicle = 'B' } } }"),
              "");
    const CLuaCustomBehaviourAccessory* b = behaviours->GetBehaviour(index);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetLists().size(), 1u);
    EXPECT_EQ(ActionOf(b, 0).GetWeaponSlot(2)->weaponName, "A") << "an unknown key lands under 0 first";

    CLuaCustomBehaviourAccessory* c = Define("{ { { effect_vehicle = 'C' } } } m.explosion = { { { effect_vehicle = 'D' } } }");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ActionOf(c, 0).GetWeaponSlot(2)->weaponName, "C");
    // Each of the two scripts called explosion_data_definition once, and each call added one
    // behaviour, however many lists were assigned to it.
    EXPECT_EQ(behaviours->GetBehaviourCount(), index + 2);
    EXPECT_EQ(behaviours->GetBehaviour(-1), nullptr);

    // The module keeps its own keys; only the keys it does not hold reach the definition, and the listing
    // shows what it holds.
    EXPECT_EQ(Run("local m = { own = 1 } explosion_data_definition(m) m.own = 2 assert(m.own == 2)"
                  "m.explosion = { { { effect_vehicle = 'Z' } } } listing = tostring(m)"),
              "");
    // The script left its listing in a global, which outlives the run; Run puts back only the
    // stack.
    QV::CStack stack(*behaviours->GetLua());
    lua_getglobal(stack.getState(), "listing");
    // The text is copied while the value is still on the stack, and a missing global reads as an
    // empty string instead of a null pointer.
    const std::string listing = lua_tostring(stack.getState(), -1) ? lua_tostring(stack.getState(), -1) : "";
    lua_pop(stack.getState(), 1);
    // With a start position of 0, rfind can match only at the beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(listing.rfind("\t ", 0), 0u) << listing;
    EXPECT_NE(listing.find("Z\r"), std::string::npos) << listing;
}

// Mistakes in a script come back as Lua errors through the protected call, not as crashes. Run
// restores the stack after each one, so the same host can go on to the next script.
TEST_F(CustomBehaviour, BadScriptsRaiseClearErrors) {
    EXPECT_NE(Run("explosion_data_definition(5)").find("expected table"), std::string::npos);
    EXPECT_NE(Run("local m = {} explosion_data_definition(m) m.explosion = { 5 }").find("action list entries must be tables"),
              std::string::npos);
    EXPECT_NE(Run("local m = {} explosion_data_definition(m) m.explosion = 5").find("expected table"), std::string::npos);
    // A boolean doesn't convert to text, while a number does. Only the presence of an error is
    // checked here, not its wording.
    EXPECT_NE(Run("local m = {} explosion_data_definition(m) m.explosion = { { { subspace = {}, effect_ped = true } } }"), "")
        << "a weapon name that is not a text";
    EXPECT_EQ(Run("assert(true)"), "") << "the host still works";
}

// Each bad request is the good one with a single piece taken out, so each check is tested alone.
// The refusal comes in QueueRequest: the queue is already empty before anything is served.
TEST_F(CustomBehaviour, RequestsMissingAPieceAreNotQueued) {
    const CLuaCustomBehaviourAccessory* b = Define(kSphere);
    QV::Lump* source = Source("crate", {0, 0, 0}, false);
    const CustomBehaviourRequest good = Request(source, ActionOf(b, 0), kCustomBehaviourHit);
    CustomBehaviourRequest noSource = good, noAction = good, noSubspace = good, noKind = good;
    noSource.source = nullptr;
    noAction.action = nullptr;
    noSubspace.subspace = nullptr;
    noKind.kind = 0;
    for (const CustomBehaviourRequest& r : {noSource, noAction, noSubspace, noKind}) behaviours->QueueRequest(r);
    EXPECT_TRUE(behaviours->GetQueue().empty());
    behaviours->QueueRequest(good);
    EXPECT_EQ(behaviours->GetQueue().size(), 1u);
}

// Three distances give the three cases: 6 lies on the slope with factor 0.5, 1 is inside the near
// radius and is held at 1, and 20 is beyond the far radius and gives no hit.
TEST_F(CustomBehaviour, VehiclesInReachGetTheirFactorAndTheBreakingVehicleGetsAFullHit) {
    const CLuaCustomBehaviourAccessory* b = Define(kSphere);
    CVehicle* far = Vehicle("far", {6, 0, 0});
    CVehicle* near = Vehicle("near", {0, 0, 1});
    Vehicle("outside", {0, 0, 20});
    QV::Lump* source = Source("crate", {0, 0, 0}, false);

    behaviours->QueueRequest(Request(source, ActionOf(b, 0), kCustomBehaviourHit));
    behaviours->ProcessRequests();
    EXPECT_TRUE(behaviours->GetQueue().empty());
    const std::vector<CustomBehaviourHit>& hits = behaviours->GetLastHits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].target.lump, far->GetVehicleLump()) << "vehicles come in player order";
    EXPECT_FLOAT_EQ(hits[0].target.factor, 0.5f);
    EXPECT_FLOAT_EQ(hits[1].target.factor, 1.0f);
    EXPECT_EQ(hits[0].slot->weaponName, "Boom");
    // Code 2 is the weapon slot for a vehicle target and a request of the hit kind.
    EXPECT_EQ(hits[0].slotCode, 2u);
    EXPECT_FALSE(hits[0].info.isHitObject);

    CustomBehaviourRequest broken = Request(source, ActionOf(b, 0), kCustomBehaviourHit);
    // Naming the body that broke the source raises that vehicle's factor from 0.5 to 1 and marks
    // its hit. The other vehicle also has factor 1, but by distance, so its mark stays off.
    broken.other = far->GetBody();
    behaviours->QueueRequest(broken);
    behaviours->ProcessRequests();
    ASSERT_EQ(behaviours->GetLastHits().size(), 2u);
    EXPECT_FLOAT_EQ(behaviours->GetLastHits()[0].target.factor, 1.0f) << "the breaking vehicle";
    EXPECT_TRUE(behaviours->GetLastHits()[0].info.isHitObject);
    EXPECT_FALSE(behaviours->GetLastHits()[1].info.isHitObject);
    (void)near;
}

TEST_F(CustomBehaviour, RequestsOfAnotherStepAreDroppedAndQueueingWhileServingIsServed) {
    const CLuaCustomBehaviourAccessory* b = Define(kSphere);
    Vehicle("car", {3, 0, 0});
    QV::Lump* source = Source("crate", {0, 0, 0}, false);
    CustomBehaviourRequest stale = Request(source, ActionOf(b, 0), kCustomBehaviourHit);
    // One step older than the clock is enough for the request to be dropped.
    stale.timeStamp -= qv_powerup_test::kPowerupStepMs;
    behaviours->QueueRequest(stale);
    behaviours->ProcessRequests();
    EXPECT_TRUE(behaviours->GetLastHits().empty());
    EXPECT_TRUE(behaviours->GetQueue().empty()) << "dropped unserved";

    // Far more requests than one step serves: the first ones are served, the rest go with one log line.
    for (std::size_t i = 0; i < CCustomBehaviourAccessoryManager::kMaxRequestsPerStep + 3; ++i)
        behaviours->QueueRequest(Request(source, ActionOf(b, 0), kCustomBehaviourHit));
    behaviours->ProcessRequests();
    // The only car gets one hit from each served request, so the number of hits is the number of
    // requests served. The surplus of three is discarded, not kept for the next step.
    EXPECT_EQ(behaviours->GetLastHits().size(), CCustomBehaviourAccessoryManager::kMaxRequestsPerStep);
    EXPECT_TRUE(behaviours->GetQueue().empty());
}

// A parked source lies kParkDepth below its real place. Serving lifts it for the search and puts
// it back, so from (0, 10, 0) the car at (0, 10, 3) is 3 away and gets 1 - 1/8 = 0.875. Without
// the lift the car would be out of reach.
TEST_F(CustomBehaviour, AParkedSourceIsLiftedForTheGatheringAndReportedAtItsPlace) {
    const CLuaCustomBehaviourAccessory* b = Define(kSphere);
    Vehicle("car", {0, 10, 3});
    QV::Lump* parked = Source("crate", {0, 10 - CCustomBehaviourAccessoryManager::kParkDepth, 0}, true);
    // Both matrices are copied before serving and compared byte for byte after it. Adding the
    // depth and taking it off again could leave rounding errors, which this comparison would show.
    const qvM34 lump = parked->localMatrix;
    const qvM34 body = parked->physicsObject->worldMatrix;
    CustomBehaviourRequest r = Request(parked, ActionOf(b, 0), kCustomBehaviourHit);
    r.parked = 1;
    behaviours->QueueRequest(r);
    behaviours->ProcessRequests();
    ASSERT_EQ(behaviours->GetLastHits().size(), 1u) << "gathered at its place";
    EXPECT_FLOAT_EQ(behaviours->GetLastHits()[0].impactPoint.y, 10.0f);
    EXPECT_FLOAT_EQ(behaviours->GetLastHits()[0].target.factor, 1.0f - 1.0f / 8.0f);
    EXPECT_EQ(0, std::memcmp(&parked->localMatrix, &lump, sizeof lump)) << "lump matrix restored";
    EXPECT_EQ(0, std::memcmp(&parked->physicsObject->worldMatrix, &body, sizeof body)) << "body matrix restored";

    // The parked flag decides the lift, not the height: this source is very low but unflagged, so
    // it is searched and reported where it lies.
    QV::Lump* low = Source("low", {0, -4000, 0}, false);
    Vehicle("deep", {0, -4000, 1});
    behaviours->QueueRequest(Request(low, ActionOf(b, 0), kCustomBehaviourHit));
    behaviours->ProcessRequests();
    ASSERT_EQ(behaviours->GetLastHits().size(), 1u);
    EXPECT_FLOAT_EQ(behaviours->GetLastHits()[0].impactPoint.y, -4000.0f) << "not parked: where it is";
}

// The cache remembers which targets are inside between steps. With it, a hit request strikes only
// on entry and an end request only on leaving, while the every-step request works without it and
// strikes whatever is in reach.
TEST_F(CustomBehaviour, AWeaponizedActionHitsOnEntryEveryStepAndOnLeaving) {
    const CLuaCustomBehaviourAccessory* b = Define(kSphere);
    CVehicle* car = Vehicle("car", {3, 0, 0});
    QV::Lump* source = Source("mine", {0, 0, 0}, false);
    TargetCacheList caches;
    caches.AppendEmpty();
    const CLuaCustomBehaviourAccessoryActionComponent& action = ActionOf(b, 0);
    // One step of an armed instance: its caches' seen flags cleared, then hit, every step and end.
    const auto step = [&](std::int32_t ms) {
        // The clock moves first, because Request stamps each request with the current time.
        At(ms);
        caches.ResetSeen(0);
        for (std::uint32_t kind : {kCustomBehaviourHit, kCustomBehaviourEveryStep, kCustomBehaviourEnd}) {
            CustomBehaviourRequest r = Request(source, action, kind);
            // Hit and end share one cache, so the end request can tell who has left since the hit
            // request last found them.
            if (kind != kCustomBehaviourEveryStep) r.targetCaches = &caches;
            behaviours->QueueRequest(r);
        }
        behaviours->ProcessRequests();
        std::vector<std::string> names;
        for (const CustomBehaviourHit& hit : behaviours->GetLastHits()) names.push_back(hit.slot->weaponName);
        return names;
    };
    // The car at 3 enters at 1040 and gets the entry and every-step weapons. At 1080 it is already
    // cached, so only "Burn" is left.
    EXPECT_EQ(step(1040), (std::vector<std::string>{"Boom", "Burn"}));
    EXPECT_EQ(step(1080), (std::vector<std::string>{"Burn"}));
    ASSERT_EQ(caches.Get(0)->size(), 1u);
    car->GetVehicleLump()->SetPosition({30, 0, 0});
    // Lump and body are moved together, so they agree on where the car is.
    car->GetBody()->worldMatrix.m[3][0] = 30.0f;
    // At 30 the car is out of reach: no "Burn", one "Fizzle", and the cache lets it go. At 1160
    // nothing is left to end.
    EXPECT_EQ(step(1120), (std::vector<std::string>{"Fizzle"}));
    EXPECT_TRUE(caches.Get(0)->empty());
    EXPECT_TRUE(step(1160).empty());

    // A rewind to before the step it left puts the vehicle back in the cache; to before it entered, out.
    qv_DynHistory_UndoTo(1080);
    ASSERT_EQ(caches.Get(0)->size(), 1u);
    EXPECT_EQ(caches.Get(0)->front().lump, car->GetVehicleLump());
    // 1039 lies just before the step at 1040 that cached the car, so that entry is undone as well.
    qv_DynHistory_UndoTo(1039);
    EXPECT_TRUE(caches.Get(0)->empty());
}

// In the rows with a weapon, the every-step code is the hit code plus 10 and the end code is the
// hit code plus 5: a vehicle has 2, 12 and 7. Code 0 means no weapon, which is the answer for
// owner types 50 and 64 and for kind 0. The codes match the keyword table, where
// "effect_vehicle_on_end" is 7 too.
TEST_F(CustomBehaviour, WeaponCodesFollowTheOwnerTypeAndTheKind) {
    const struct {
        std::uint32_t owner, kind, code;
    } cases[] = {{17, 1, 4}, {17, 2, 14}, {17, 3, 9}, {32, 1, 2},  {32, 2, 12}, {32, 3, 7}, {48, 1, 3},
                 {48, 3, 8}, {49, 1, 6},  {49, 2, 16}, {50, 1, 0}, {50, 2, 0},  {64, 1, 0}, {32, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(CustomBehaviour_WeaponCode(c.owner, c.kind), c.code) << c.owner << "/" << c.kind;
}

TEST_F(CustomBehaviour, ABreakQueuesTheBreakActionsThatHaveASubspace) {
    CCustomBehaviourAccessory accessory;
    qvDynAccessoryType type;
    type.typeName = "props\\crate";
    // Two behaviours: the break script's is the second.
    Define("{ { { effect_vehicle = 'Old' } } }");
    // The middle action has a weapon but no subspace, so the queued positions show whether skipped
    // actions are still counted.
    Define("{ { { subspace = { type = 'SELF' }, effect_vehicle = 'A' }, { effect_vehicle = 'NoShape' },"
           "    { subspace = { type = 'SELF' }, effect_vehicle = 'C' } } }");
    // The break script's entry points at the behaviour registered last.
    accessory.Initialise(&type, "");
    QV::Lump* source = Source("crate", {0, 0, 0}, true);
    CVehicle* car = Vehicle("car", {3, 0, 0});
    QV::Lump* part = new QV::Lump("door");
    car->GetVehicleLump()->AppendChild(part);
    part->ownerType = kVehicleOwner;
    part->owner = car;
    qvDynSimpleObject partBody;
    partBody.lump = part;

    // The checks on the queue need the break event in the map. Where Initialise found no script,
    // the handler has no behaviour to take actions from and the test is skipped.
    const auto& events = accessory.GetEventMap();
    if (events.count(CCustomBehaviourAccessory::kEventBreak) == 0) GTEST_SKIP() << "no script look-up without content";
    accessory.OnBreakFree(source->physicsObject, &partBody);
    const std::vector<CustomBehaviourRequest>& queue = behaviours->GetQueue();
    ASSERT_EQ(queue.size(), 2u) << "the action without a subspace is skipped";
    EXPECT_EQ(queue[0].actionIndex, 0u);
    EXPECT_EQ(queue[1].actionIndex, 2u) << "positions count every action";
    EXPECT_EQ(queue[0].other, car->GetBody()) << "a vehicle part's break is the vehicle's";
    EXPECT_EQ(queue[0].parked, 1);
    EXPECT_EQ(queue[0].kind, kCustomBehaviourHit);
    EXPECT_EQ(queue[0].timeStamp, qv_Time_GetMechanicsMs());
    partBody.lump = nullptr;
}

// A type folder "props\crate" holding only a break script with the ".lua" extension, found through the
// content system and loaded as a module of the manager's host.
TEST_F(CustomBehaviour, ATypeLoadsTheScriptsItsFolderHoldsAndPointsEachAtTheLastBehaviour) {
    qv_test::TempFolder dir;
    std::filesystem::create_directories(dir.path / "props" / "crate");
    // The stream is a temporary, so the file is written out and closed at the end of the
    // statement, before a type tries to read it.
    std::ofstream(dir / "props/crate/on_break.lua", std::ios::binary)
        << "local m = {} explosion_data_definition(m) m.explosion = { { { subspace = { type = 'SELF' }, effect_vehicle = 'Boom' } } }";
    std::filesystem::create_directories(dir.path / "props" / "quiet");
    std::ofstream(dir / "props/quiet/on_update.lua", std::ios::binary) << "local registers_nothing = true";
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    // The temporary folder is mounted under the content path that the type names below begin with,
    // so "props\crate" in a type name leads to the folder made above.
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "Data_Core\\Content", true, 1), 0);
    qv_luacontext::ScriptRoot() = dir.Path();
    qv_LuaScript_SetFileHooks(&qv_luacontext::kHooks);

    // This takes index 0, so a type pointing at its own script's behaviour can be told from one
    // pointing at the first.
    Define("{ { { effect_vehicle = 'Before' } } }");
    qvDynAccessoryType crate, quiet;
    crate.typeName = "Data_Core\\Content\\props\\crate";
    quiet.typeName = "Data_Core\\Content\\props\\quiet";
    CCustomBehaviourAccessory crateType, quietType;
    crateType.Initialise(&crate, "");
    // Read before the second type is initialised, so it is the index the crate's script produced:
    // two behaviours, minus one, is 1.
    const std::int32_t scripted = behaviours->GetBehaviourCount() - 1;
    quietType.Initialise(&quiet, "");

    // The hooks and the content system are shared by the whole process, so they are put back
    // before the checks below, where a failed ASSERT would leave the test early.
    qv_LuaScript_SetFileHooks(nullptr);
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();

    const auto& events = crateType.GetEventMap();
    ASSERT_EQ(events.count(CCustomBehaviourAccessory::kEventBreak), 1u);
    EXPECT_EQ(events.count(CCustomBehaviourAccessory::kEventUpdate), 0u) << "no update script in the folder";
    EXPECT_EQ(scripted, 1) << "the break script registered one behaviour";
    EXPECT_EQ(events.at(CCustomBehaviourAccessory::kEventBreak), scripted);
    ASSERT_NE(behaviours->GetBehaviour(scripted), nullptr);
    EXPECT_EQ(ActionOf(behaviours->GetBehaviour(scripted), 0).GetWeaponSlot(2)->weaponName, "Boom");
    // A script that registers nothing leaves its event at the behaviour registered before it.
    ASSERT_EQ(quietType.GetEventMap().count(CCustomBehaviourAccessory::kEventUpdate), 1u);
    // The event takes the last index after the script has loaded. As the quiet script added
    // nothing, that is still 1, the crate's behaviour.
    EXPECT_EQ(quietType.GetEventMap().at(CCustomBehaviourAccessory::kEventUpdate), scripted);
    EXPECT_EQ(quietType.GetEventMap().count(CCustomBehaviourAccessory::kEventBreak), 0u);
}

// Accessories of a real pooled type with live bodies in the world: served by factor, largest first, with
// the copies of the source's name marked as a chain reaction.
class CustomBehaviourAccessories : public CustomBehaviour {
protected:
    // A failed ASSERT here keeps the test body from running, so the body can rely on the pools.
    // The class is registered before a type is loaded, because loading looks up the custom type by
    // name.
    void SetUp() override {
        CustomBehaviour::SetUp();
        qv_File_Init();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        ASSERT_EQ(qv_DynMedium_Init(), 0);
        ASSERT_EQ(qv_DynConstraint_CreatePool(), 0);
        ASSERT_EQ(qv_DynPool_CreateRoot(), 0);
        QV::ClassFactory::Register<CCustomBehaviourAccessory>(CCustomBehaviourAccessory::kClassName);
    }
    // The type is released while the pools still exist. The pool, constraints, media and volumes
    // then go in the reverse of their set-up order, and the request pools and file system outlast
    // the base fixture's lumps and bodies.
    void TearDown() override {
        if (type) type->Release();
        qv_DynPool_DestroyRoot();
        qv_DynPool_Shutdown();
        qv_DynConstraint_DestroyPool();
        qv_DynMedium_Shutdown();
        qv_DynVolume_Shutdown();
        // A null factory takes the class out of the table, so later tests don't find it.
        QV::ClassFactory::RegisterSubFactory(CCustomBehaviourAccessory::kClassName, nullptr);
        qv_DynLabel_ClearUser();
        CustomBehaviour::TearDown();
        qv_Physics_ShutdownRequestPools();
        qv_File_Shutdown();
    }
    // The type "crate": a root with a unit box body centred on it, of the exploding class.
    qvDynAccessoryType* Type() {
        const std::string folder = dir / "crate";
        std::filesystem::create_directories(folder);
        QV::Lump crate("crate");
        EXPECT_EQ(crate.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
        std::ofstream(folder + "/accessory.txt", std::ios::binary)
            << "[DYNAMICS]\r\n<lump_name>\r\ncrate\r\n<mass>\r\n3\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n"
               "-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n[APP_DATA]\r\n<CustomAccessoryType>\r\nExplodingAccessory\r\n";
        // Kept in the fixture as well as returned: Live makes its instances from it and TearDown
        // releases it, so Type must run before Live.
        type = qv_DynAccessoryType_FindOrLoad(folder.c_str(), context);
        return type;
    }
    QV::Lump* Live(const char* name, const qvV3& at) {
        qvM34 placement{};
        qv_M34_SetIdentity(&placement);
        placement.m[3][0] = at.x;
        placement.m[3][1] = at.y;
        placement.m[3][2] = at.z;
        // Creation may give no lump, in which case activation is skipped and the caller gets null;
        // the test checks for that.
        QV::Lump* lump = type->CreateInstanceAt(&placement, name);
        if (lump) qv_DynAccessory_Activate(lump);
        return lump;
    }

    qv_test::TempFolder dir;
    const QV::LumpContext context;
    // Stays null when a test loads no type, which TearDown allows for.
    qvDynAccessoryType* type = nullptr;
};

TEST_F(CustomBehaviourAccessories, AccessoriesAreServedByFactorAndCopiesOfTheSourceAreChainReactions) {
    const CLuaCustomBehaviourAccessory* b = Define(kSphere);
    // The level the pool hangs under: its octree files the instances.
    QV::Lump level("level");
    // A wide slab under the instances gives the level geometry, added before the octree is built
    // so that it is part of it.
    ModelLump({{-200.0f, -2.0f, -200.0f}, {200.0f, -1.0f, 200.0f}}, &level);
    level.BuildOctree();
    race.world = &level;
    qv_DynPool_AttachWithFloor(&level);
    ASSERT_NE(Type(), nullptr);
    ASSERT_NE(dynamic_cast<CCustomBehaviourAccessory*>(type->customType), nullptr);
    QV::Lump* source = Live("crate", {0, 0, 0});
    QV::Lump* far = Live("CRATE", {6, 0, 0});
    QV::Lump* near = Live("barrel", {0, 0, 1});
    // At 30 it lies beyond the far radius of 10. It shares the source's name, so the name alone
    // doesn't make a target.
    QV::Lump* outside = Live("crate", {0, 0, 30});
    ASSERT_TRUE(source && far && near && outside);
    ASSERT_NE(source->physicsObject, nullptr) << "live bodies";
    behaviours->QueueRequest(Request(source, ActionOf(b, 0), kCustomBehaviourHit));
    behaviours->ProcessRequests();
    std::vector<QV::Lump*> order;
    for (const CustomBehaviourHit& hit : behaviours->GetLastHits()) order.push_back(hit.target.lump);
    ASSERT_EQ(order.size(), 3u) << "the source itself is in its own reach";
    // The source at 0 and the barrel at 1 both have factor 1, and their order is left open. Only
    // the far copy, with 0.5, has a certain place, and the barrel is searched for below.
    EXPECT_EQ(order[2], far);
    const CustomBehaviourHit& farHit = behaviours->GetLastHits()[2];
    EXPECT_FLOAT_EQ(farHit.target.factor, 0.5f);
    EXPECT_EQ(farHit.slot->weaponName, "Shove");
    EXPECT_TRUE(farHit.info.isChainReaction) << "the same name, another case";
    for (const CustomBehaviourHit& hit : behaviours->GetLastHits()) {
        if (hit.target.lump == near) {
            EXPECT_FLOAT_EQ(hit.target.factor, 1.0f);
            EXPECT_FALSE(hit.info.isChainReaction);
        }
    }

    EXPECT_FLOAT_EQ(behaviours->GetLastHits()[0].target.factor, 1.0f) << "served largest factor first";
    EXPECT_FLOAT_EQ(behaviours->GetLastHits()[1].target.factor, 1.0f);

    // A ped prop gets nothing, whatever the action names for it.
    const std::uint32_t group = near->ownerType;
    // Only the low byte holds the owner type here; the higher bits are kept. Type 50 has weapon
    // code 0, so the 'Prop' weapon in the description is not used.
    near->ownerType = (group & ~0xFFu) | 50u;
    behaviours->QueueRequest(Request(source, ActionOf(b, 0), kCustomBehaviourHit));
    behaviours->ProcessRequests();
    for (const CustomBehaviourHit& hit : behaviours->GetLastHits()) EXPECT_NE(hit.target.lump, near);
    near->ownerType = group;

    // Out of the world: no longer a target.
    far->poolFlags |= kQvLumpOutOfWorld;
    behaviours->QueueRequest(Request(source, ActionOf(b, 0), kCustomBehaviourHit));
    behaviours->ProcessRequests();
    // The source and the barrel remain.
    EXPECT_EQ(behaviours->GetLastHits().size(), 2u);
    far->poolFlags &= static_cast<std::uint16_t>(~kQvLumpOutOfWorld);
    // The level is a local, so the race must let go of it and the pools must be reset before it
    // goes out of scope.
    race.world = nullptr;
    qv_DynPool_ResetPools();
}

// The due time is the creation time plus the fuse in milliseconds, but at least one step of 40
// later: 1.5 s gives 2000 + 1500 = 3500, while 0.01 s and a missing fuse both give 2040. Policy
// names compare with case, so "Explode_On_Timer" sets the fuse but no policy.
TEST(ManagedCustomBehaviour, TheFuseAndThePolicyComeFromTheDescription) {
    qv_Time_SetMechanicsMs(2000);
    const struct {
        const char* text;
        float fuse;
        std::int32_t due;
        ManagedAccessoryPolicy policy;
    } cases[] = {
        {"break_fuse 0.01\nmanagement_policy explode_on_timer", 0.01f, 2040, kManagedPolicyExplodeOnTimer},
        {"break_fuse 1.5\nmanagement_policy weaponized_every_frame", 1.5f, 3500, kManagedPolicyWeaponized},
        {"management_policy disappear_on_rest_after_timer", 0.0f, 2040, kManagedPolicyDisappearOnRest},
        {"break_fuse 2\nmanagement_policy Explode_On_Timer", 2.0f, 4000, kManagedPolicyNone},
        {"", 0.0f, 2040, kManagedPolicyNone},
    };
    AccessoryInstanceManager instances;
    AccessoryInstanceManager::SetCurrent(&instances);
    // The policy none is left out, and the test reads that absence as "no managed instance
    // expected".
    const std::map<ManagedAccessoryPolicy, std::int32_t> kinds = {{kManagedPolicyExplodeOnTimer, kManagedInstanceExploding},
                                                                  {kManagedPolicyWeaponized, kManagedInstanceWeaponized},
                                                                  {kManagedPolicyDisappearOnRest, kManagedInstanceDisappearAfterRest}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CManagedCustomBehaviourAccessory accessory;
        qvDynCreationParameters parameters{c.text, nullptr};
        EXPECT_EQ(accessory.Initialise(&parameters), 0);
        EXPECT_FLOAT_EQ(accessory.GetBreakFuse(), c.fuse);
        // Declared after the accessory, so it is destroyed first at the end of each pass, and its
        // managed instance leaves the list with it.
        QV::Lump instance("instance");
        accessory.OnInstanceCreated(&instance, nullptr, nullptr);
        ASSERT_NE(accessory.GetInstanceRecord(), nullptr);
        EXPECT_EQ(accessory.GetInstanceRecord()->dueTime, c.due);
        EXPECT_EQ(accessory.GetInstanceRecord()->creationTime, 2000);
        EXPECT_EQ(accessory.GetLastPolicy(), c.policy);
        // The policy's managed instance, or none.
        CAccessoryManagedInstance* managed = instances.Find(&instance);
        ASSERT_EQ(managed != nullptr, kinds.count(c.policy) == 1);
        if (!managed) continue;
        EXPECT_EQ(managed->GetKind(), kinds.at(c.policy));
        if (c.policy != kManagedPolicyDisappearOnRest) continue;
        // The body's rest notices arm and disarm it.
        EXPECT_EQ(managed->GetDueTime(), kQvManagedNever);
        qvDynSimpleObject body;
        body.lump = &instance;
        accessory.OnFrozen(&body);
        // Coming to rest makes it due at the current time, 2000; waking puts it back to never.
        EXPECT_EQ(managed->GetDueTime(), 2000);
        accessory.OnWoken(&body);
        EXPECT_EQ(managed->GetDueTime(), kQvManagedNever);
    }
    EXPECT_EQ(instances.GetCount(), 0u) << "each instance went with its lump";
    // The current manager, the history and the clock are shared by the process, so they are
    // cleared for the tests that follow.
    AccessoryInstanceManager::SetCurrent(nullptr);
    qv_DynHistory_Clear();
    qv_Time_SetMechanicsMs(0);
}

TEST(ManagedCustomBehaviour, ABodyGoingBackToThePoolNoLongerReportsToTheType) {
    CManagedCustomBehaviourAccessory accessory;
    QV::Lump instance("instance");
    qvDynSimpleObject body;
    body.lump = &instance;
    instance.physicsObject = &body;
    // Brought to life, the body reports its rest and movement to the type.
    accessory.AttachBody(&instance, nullptr);
    // The cast compares the addresses as the delegate interface, which may lie at an offset inside
    // the accessory object.
    EXPECT_EQ(body.delegate, static_cast<qvIDynSimpleObjectDelegate*>(&accessory));
    // Back in the pool it is the engine's plain body again.
    accessory.DetachBody(&instance);
    EXPECT_EQ(body.delegate, qv_Physics_DefaultDelegate());
    // The body is declared after the lump and so is destroyed first. Clearing the link keeps the
    // lump from being destroyed with a pointer to a dead body.
    instance.physicsObject = nullptr;
}

}  // namespace
