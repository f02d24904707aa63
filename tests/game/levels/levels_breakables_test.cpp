// The game's breakables: reading the replacement lists, deciding whether a hit breaks the body, choosing
// the replacement by direction and by the random generator, filing the light pieces as debris and parking
// them. Replacement types come from folders written here; dynamics start-up happens once per process, so
// each case runs in a child.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/current_race_double.h"
#include "game/levels/accessories/CBreakable.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/rules/debris/CDebrisManager.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

#define QV_START_BREAKABLES(dir)                                        \
    QV_CHILD_CHECK(chdir((dir).Path().c_str()) == 0);                   \
    qv_File_Init();                                                     \
    QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);                         \
    QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);                       \
    qvClassFactory::Register<CStandardAccessory>("StandardAccessory");  \
    qvClassFactory::Register<CBreakable>(CBreakable::kClassName, static_cast<qvIDynAccessoryActivation*>(nullptr))

#define QV_STOP_BREAKABLES()  \
    qv_DynPool_DestroyRoot(); \
    QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0)

struct BreakablePiece {
    const char* name;
    float mass;
    qvV3 half;  // half extents of its box
};

// "[ACCESSORIES]/<name>": a root named as the type with a body piece per entry (none: a static type).
void WriteBreakableReplacement(const std::string& name, const std::vector<BreakablePiece>& pieces, const std::string& extra = "") {
    const std::string folder = "[ACCESSORIES]/" + name;
    std::filesystem::create_directories(folder);
    QV::Lump root(name.c_str());
    for (const BreakablePiece& piece : pieces) root.AppendChild(new QV::Lump(piece.name));
    ASSERT_EQ(root.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
    std::ofstream text(folder + "/accessory.txt", std::ios::binary);
    for (const BreakablePiece& piece : pieces) {
        text << "[DYNAMICS]\r\n<lump_name>\r\n" << piece.name << "\r\n<mass>\r\n" << piece.mass
             << "\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n" << -piece.half.x << "," << -piece.half.y << ","
             << -piece.half.z << "\r\n" << piece.half.x << "," << piece.half.y << "," << piece.half.z << "\r\n";
    }
    text << extra;
}

std::unique_ptr<CBreakable, void (*)(CBreakable*)> MakeBreakable(const std::string& text, int* result = nullptr) {
    auto* breakable = new CBreakable(nullptr);
    qvDynCreationParameters parameters{text.c_str(), nullptr};
    const int answer = breakable->Initialise(&parameters);
    if (result) *result = answer;
    return {breakable, [](CBreakable* b) { b->Release(); }};
}

// A unit box body of the mass, in the default world at x.
QV::Lump* BreakableBoxBody(const char* name, float mass, float x = 0.0f) {
    auto* lump = new QV::Lump(name);
    qvM34 at;
    qv_M34_SetIdentity(&at);
    at.m[3][0] = x;
    lump->SetMatrix(at);
    qvShape* shape = qv_Shape_CreateFromForm(qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
    qv_Lump_MakeDynamic(lump, shape, mass, 0, 0.5f, nullptr);
    shape->Release();
    lump->physicsObject->worldMatrix = at;
    return lump;
}

// A contact row pushing the body along the world direction with the impulse (against another body, or the
// world when other is null).
qvPhysicsContact BreakablePush(qvPhysicsObject* body, qvPhysicsObject* other, qvV3 direction, float impulse) {
    qvPhysicsContact row{};
    row.bodyA = body;
    row.bodyB = other;
    row.kind = other ? 5 : 0;
    row.normalA = direction;  // the body's axes are the world's
    row.impulse = impulse;
    return row;
}

class BreakableDebrisRace : public core_test::CurrentRaceDouble {
public:
    explicit BreakableDebrisRace(std::int32_t historyWindowMs = 0) : CurrentRaceDouble(3, false), debris(historyWindowMs) {}
    CDebrisManager* GetDebrisManager() const override { return &debris; }
    mutable CDebrisManager debris;
};

// Outside a network race and in one (whose litter keeps removed entries for a rewind), a breakable that
// goes takes its pieces out of the litter and leaves the others': its memory is wiped after it goes, so a
// rewind or a later step that still asked it would fail at once.
TEST(Breakables, NoStepOrRewindAsksABreakableThatHasGone) {
    for (const std::int32_t window : {0, CDebrisManager::kNetworkHistoryWindowMs}) {
        SCOPED_TRACE(window);
        BreakableDebrisRace race(window);
        QV::Lump kept("kept"), lying("lying"), taken("taken");
        const auto key = [](QV::Lump& piece) { return reinterpret_cast<DebrisKey>(&piece); };
        qv_Time_SetMechanicsMs(1000);
        alignas(CBreakable) unsigned char storage[sizeof(CBreakable)];
        auto* breakable = new (storage) CBreakable(nullptr);
        race.debris.Add(1.0f, nullptr, key(kept));  // another item's piece
        race.debris.Add(1.0f, breakable, key(lying));
        race.debris.Add(1.0f, breakable, key(taken));
        qv_Time_SetMechanicsMs(1500);
        race.debris.RemoveByKey(key(taken));
        breakable->~CBreakable();
        std::memset(storage, 0, sizeof storage);
        EXPECT_EQ(race.debris.GetFiledCount(), 1u);
        EXPECT_NE(race.debris.FindByKey(key(kept)), nullptr);
        EXPECT_EQ(race.debris.GetHistorySize(), window == 0 ? 0u : 1u) << "only the other piece's addition is kept";

        race.debris.Rewind(1200);
        qv_Time_SetMechanicsMs(1000 + CDebrisManager::kLifetimeMs);
        race.debris.Update();
        EXPECT_EQ(race.debris.FindByKey(key(lying)), nullptr);
        EXPECT_EQ(race.debris.FindByKey(key(taken)), nullptr) << "a rewind brought back a gone breakable's piece";
        qv_Time_ResetMechanicsState();
    }
}

TEST(Breakables, TheDescriptionFillsTheListsAndPassesTheRestOn) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_BREAKABLES(dir);
        for (const char* name : {"crate_bits", "a", "b", "c"}) WriteBreakableReplacement(name, {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}});
        {
            int result = -1;
            auto breakable = MakeBreakable(
                "Replace Crate_Bits\r\nreplace +x a\nreplace -z b\r\nreplace +q c\r\nreplace\r\nbreak_impulse 5\r\n"
                "trigger_particles\r\nsound Glass\r\n",
                &result);
            EXPECT_EQ(result, 0);
            // Lists 0 (any direction), 1 (+x) and 6 (-z); "+q" and a bare "replace" are ignored.
            const std::vector<std::pair<int, std::size_t>> sizes = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}};
            for (const auto& [list, size] : sizes) EXPECT_EQ(breakable->GetList(list).size(), size) << "list " << list;
            EXPECT_EQ(breakable->GetDirectionFlags(), kQvBreakableLineAny | kQvBreakableLineX | kQvBreakableLineZ);
            EXPECT_FALSE(breakable->ChecksDirection()) << "a non-directional list breaks from anywhere";
            EXPECT_TRUE(breakable->TriggersParticles());
            EXPECT_FALSE(breakable->PrioritisesObjectForces());
            EXPECT_EQ(breakable->GetSound(), "glass");
            EXPECT_EQ(breakable->GetPassThroughText(), "break_impulse 5\r\ntrigger_particles\r\nsound glass\r\n");
            EXPECT_EQ(breakable->breakImpulse, 5.0f) << "the engine behaviour read the pass-through lines";
            EXPECT_EQ(breakable->replacementType, nullptr);
            // A replacement without a behaviour of its own gets the standard one.
            EXPECT_NE(dynamic_cast<CStandardAccessory*>(breakable->GetList(0)[0]->customType), nullptr);
        }
        {
            auto breakable = MakeBreakable("replace +x a\r\nreplace -x b\r\n");
            EXPECT_TRUE(breakable->ChecksDirection());
            EXPECT_EQ(breakable->GetSound(), CBreakable::kDefaultSound);
        }
        QV_STOP_BREAKABLES();
    });
}

TEST(Breakables, AMissingOrUnsafeReplacementIsReportedAndTheRestStillApplies) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_BREAKABLES(dir);
        WriteBreakableReplacement("a", {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}});
        WriteBreakableReplacement("../outside_type", {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}});
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"replace nothing_here", "Could not load replacement accessory '[ACCESSORIES]\\nothing_here'"},
            {"replace ..\\outside_type", "Could not load replacement accessory '[ACCESSORIES]\\..\\outside_type'"},
            {"replace -y /etc", "Could not load replacement accessory '[ACCESSORIES]\\/etc'"},
        };
        for (const auto& [line, message] : cases) {
            qv_test::LogCapture log;
            int result = 0;
            auto breakable = MakeBreakable(line + "\r\nreplace a\r\nbreak_impulse 3\r\n", &result);
            EXPECT_EQ(result, kQvBreakableMissingReplacement) << line;
            EXPECT_EQ(log.Count(message), 1) << line;
            EXPECT_EQ(breakable->GetList(0).size(), 1u) << line;
            EXPECT_EQ(breakable->breakImpulse, 3.0f) << line;
        }
        QV_STOP_BREAKABLES();
    });
}

TEST(Breakables, ATypeThatNamesItselfWarnsAndStillLoads) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_BREAKABLES(dir);
        WriteBreakableReplacement("loop", {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}},
                         "[DYNAMICS]\r\n<mass>\r\n1\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-1,-1,-1\r\n1,1,1\r\n"
                         "<breakable>\r\nBreakable\r\nreplace loop\r\n");
        qv_test::LogCapture log;
        qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad("[ACCESSORIES]\\loop", QV::LumpContext());
        QV_CHILD_CHECK(type != nullptr);
        EXPECT_EQ(log.Count("Warning - recursive breakable accessory [ACCESSORIES]\\loop"), 1);
        auto* breakable = dynamic_cast<CBreakable*>(type->templateLump->physicsObject->breakable);
        QV_CHILD_CHECK(breakable != nullptr);
        EXPECT_EQ(breakable->GetList(0), std::vector<qvDynAccessoryType*>{type});
        // The pool sizing enters the type once and does not go round the loop for ever.
        CBreakable::TypeCounts counts{{type, 5}};
        breakable->CollectReplacementTypes(counts);
        EXPECT_EQ(counts, (CBreakable::TypeCounts{{type, 1}}));
        type->ReleaseBreakables();
        type->Release();
        QV_STOP_BREAKABLES();
    });
}

TEST(Breakables, TheHitMustReachTheThresholdTouchAnotherBodyAndComeFromAListedSide) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_BREAKABLES(dir);
        WriteBreakableReplacement("a", {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}});
        QV::Lump* crate = BreakableBoxBody("crate", 1.0f);
        QV::Lump* other = BreakableBoxBody("other", 1.0f, 3.0f);
        qvPhysicsObject* body = crate->physicsObject;
        struct Case {
            const char* description;
            qvV3 direction;
            bool withOther;
            float force;
            bool breaks;
        };
        const Case cases[] = {
            {"replace a\r\nbreak_impulse 10", {1, 0, 0}, true, 9.99f, false},   // below the threshold
            {"replace a\r\nbreak_impulse 10", {1, 0, 0}, true, 10.0f, true},    // at it
            {"replace a\r\nbreak_impulse 0", {1, 0, 0}, true, 0.0f, false},     // no force at all
            // Only the world touches it, and world hits do not break it.
            {"replace a\r\nbreak_impulse 1\r\ncollision_with_world_will_break_me 0", {1, 0, 0}, false, 5.0f, false},
            {"replace a\r\nbreak_impulse 1", {1, 0, 0}, false, 5.0f, true},
            // A push along +X came from the minus-x side: list 2.
            {"replace -x a\r\nbreak_impulse 1", {1, 0, 0}, true, 5.0f, true},
            {"replace +x a\r\nbreak_impulse 1", {1, 0, 0}, true, 5.0f, false},
            {"replace +x a\r\nbreak_impulse 1", {-1, 0, 0}, true, 5.0f, true},
            // Lines only along X: a Y-dominant hit does not break it.
            {"replace +x a\r\nreplace -x a\r\nbreak_impulse 1", {0.3f, 1, 0}, true, 5.0f, false},
            {"replace +z a\r\nbreak_impulse 1", {0.2f, 0.1f, -1}, true, 5.0f, true},
        };
        for (const Case& c : cases) {
            auto breakable = MakeBreakable(c.description);
            qvPhysicsContact row = BreakablePush(body, c.withOther ? other->physicsObject : nullptr, c.direction, c.force);
            qvPhysicsContact* rows[] = {&row};
            float ratio = -1.0f;
            EXPECT_EQ(breakable->ShouldBreak(crate, c.force, rows, 1, &ratio), c.breaks) << c.description;
            if (c.breaks) {
                EXPECT_FLOAT_EQ(ratio, breakable->breakImpulse / c.force) << c.description;
            }
        }
        delete other;
        delete crate;
        QV_STOP_BREAKABLES();
    });
}

TEST(Breakables, TheBreakPicksByGeneratorFilesLightPiecesAndParksThem) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_BREAKABLES(dir);
        // The first replacement has a light piece (1 x 2 x 4) and a heavy one; the second is one piece.
        WriteBreakableReplacement("first", {{"light", 1.0f, {0.5f, 1.0f, 2.0f}}, {"heavy", 8.0f, {0.5f, 0.5f, 0.5f}}});
        WriteBreakableReplacement("second", {{"only", 6.0f, {0.5f, 0.5f, 0.5f}}});
        BreakableDebrisRace race;
        for (const bool low : {true, false}) {
            auto breakable = MakeBreakable("replace first\r\nreplace second\r\nbreak_impulse 1\r\n");
            auto* level = new QV::Lump("level");
            QV::Lump* crate = BreakableBoxBody("crate", 10.0f);
            level->AppendChild(crate);
            QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), crate, nullptr, nullptr, 0) == 0);
            crate->physicsObject->breakable = breakable.get();
            crate->colour = qvColour{0.25f, 0.5f, 0.75f, 1.0f};
            // A generator state whose next draw is below 16384 (or at or above it).
            std::uint32_t state = 1;
            for (;; ++state) {
                std::uint32_t probe = state;
                if ((qv_Random_Step(&probe) < 16384) == low) break;
            }
            qv_Random_Current->state = state;

            breakable->Break(crate, nullptr);

            EXPECT_EQ(breakable->GetBreakParent(), level);
            QV::Lump* instance = qv_DynPool_GetRoot()->firstChild;
            QV_CHILD_CHECK(instance != nullptr);
            EXPECT_STREQ(instance->name, low ? "first" : "second");
            EXPECT_EQ(instance->colour.g, 0.5f) << "the piece keeps the crate's tint";
            if (low) {
                // Half the crate's mass is 5: the light piece is debris, the heavy one is not.
                QV::Lump* light = QV::Lump::FindByName(instance, "light");
                QV_CHILD_CHECK(light && light->physicsObject);
                EXPECT_EQ(race.debris.GetFiledCount(), 1u);
                const DebrisEntry* entry = race.debris.FindByKey(reinterpret_cast<DebrisKey>(light));
                QV_CHILD_CHECK(entry != nullptr);
                EXPECT_FLOAT_EQ(entry->strength, 0.5f * std::sqrt(2.0f * 4.0f));
                EXPECT_EQ(entry->item, breakable.get());

                // A moving piece stays; a frozen one is parked 900000 down and taken out of the tree.
                light->physicsObject->frozen = 0;
                EXPECT_FALSE(breakable->MayRemove(entry->key));
                light->physicsObject->frozen = 1;
                const float y = light->localMatrix.m[3][1];
                const DebrisKey key = entry->key;
                EXPECT_TRUE(breakable->MayRemove(key));
                EXPECT_FLOAT_EQ(light->localMatrix.m[3][1], y - CBreakable::kDisposeDrop);
                EXPECT_EQ(light->parent, nullptr);
                // A rewind brings it back under the break parent.
                breakable->Restore(key);
                EXPECT_EQ(light->parent, level);
                EXPECT_EQ(breakable->GetPosition(key), &light->localMatrix.m[3][0]);
                // Given up for good, it is the breakable's to delete.
                light->Detach();
                breakable->Release(key);
                EXPECT_EQ(breakable->GetDebris(), std::vector<QV::Lump*>{light});
                // A replay played back to before the removal lends the piece to the level, and played
                // forwards takes it back; a race closed between deletes it with the level, and the breakable
                // must not delete it too (under the address checker a second delete fails at its end).
                breakable->ReplayBackwards(key);
                EXPECT_EQ(light->parent, level);
                EXPECT_TRUE(breakable->GetDebris().empty());
                breakable->ReplayForwards(key, nullptr, 0);
                EXPECT_EQ(light->parent, nullptr);
                EXPECT_EQ(breakable->GetDebris(), std::vector<QV::Lump*>{light});
                breakable->ReplayBackwards(key);
                race.debris.Clear();
            } else {
                EXPECT_EQ(race.debris.GetFiledCount(), 0u) << "a piece heavier than half the crate is no debris";
            }
            crate->physicsObject->breakable = nullptr;
            qv_DynPool_ClearInstances();
            delete level;
        }
        QV_STOP_BREAKABLES();
    });
}

// An effect definition registered with the manager as its module's table would register it.
void DefineBreakableEffect(QV::VFXManager& manager, const char* name) {
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "_NAME");
    QV::CLuaStack stack(L);
    manager.DefineModule(kQvVFXModuleEffect, stack);
    lua_close(L);
}

TEST(Breakables, ABreakThatTriggersParticlesQueuesTheReplacementsEffects) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_BREAKABLES(dir);
        QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
        QV_CHILD_CHECK(QV::VFXManagerServer::Register(server));
        QV::VFXManager& manager = server->GetManager();
        DefineBreakableEffect(manager, "effects.sparks");
        QV::Lump scene("scene");
        manager.SetRoot(&scene);  // with a root, registered effects are found without loading
        qv_VFXInstance_RegisterReader();
        // The replacement: one body piece that carries an instance of the effect.
        WriteBreakableReplacement("burst", {{"piece", 1.0f, {0.5f, 0.5f, 0.5f}}});
        {
            QV::Lump root("burst");
            auto* piece = new QV::Lump("piece");
            root.AppendChild(piece);
            auto* effect = new QV::VFXInstance();
            QV_CHILD_CHECK(effect->SetEffect("effects.sparks"));
            piece->SetObject(effect);
            effect->Release();
            QV_CHILD_CHECK(root.SaveFile("[ACCESSORIES]/burst/accessory", 0, 0) == 0);
        }
        for (const bool trigger : {false, true}) {
            auto breakable = MakeBreakable(std::string("replace burst\r\nbreak_impulse 1\r\n") +
                                           (trigger ? "trigger_particles\r\n" : ""));
            auto* level = new QV::Lump("level");
            QV::Lump* crate = BreakableBoxBody("crate", 10.0f);
            level->AppendChild(crate);
            QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), crate, nullptr, nullptr, 0) == 0);
            crate->physicsObject->breakable = breakable.get();
            breakable->Break(crate, nullptr);
            QV::Lump* replacement = qv_DynPool_GetRoot()->firstChild;
            QV_CHILD_CHECK(replacement != nullptr);
            QV::Lump* piece = QV::Lump::FindByName(replacement, "piece");
            QV_CHILD_CHECK(piece && piece->GetObject() && piece->GetObject()->AsVFXInstance());
            QV::VFXInstance* effect = piece->GetObject()->AsVFXInstance();
            EXPECT_STREQ(effect->GetEffectName(), "effects.sparks");
            EXPECT_EQ(effect->state.load(), trigger ? QV::VFXInstance::kStartPending : QV::VFXInstance::kIdle);
            const auto starts = manager.GetPendingStarts();
            EXPECT_EQ(std::count(starts.begin(), starts.end(), std::make_pair(effect, 0u)), trigger ? 1 : 0);
            crate->physicsObject->breakable = nullptr;
            qv_DynPool_ClearInstances();
            delete level;
        }
        manager.SetRoot(nullptr);
        QV::VFXManagerServer::Destroy();
        QV_STOP_BREAKABLES();
    });
}

TEST(Breakables, TheBreakTakesTheDirectionOfTheHitThatBrokeIt) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_BREAKABLES(dir);
        WriteBreakableReplacement("left_bits", {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}});
        WriteBreakableReplacement("right_bits", {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}});
        WriteBreakableReplacement("any_bits", {{"p", 1.0f, {0.5f, 0.5f, 0.5f}}});
        auto breakable = MakeBreakable("replace +x right_bits\r\nreplace -x left_bits\r\nreplace any_bits\r\nbreak_impulse 10");
        const CBreakable::BreakForces fromMinusX{{20, 1, 0}, {20, 1, 0}};
        const CBreakable::BreakForces weak{{5, 0, 0}, {30, 0, 0}};
        const CBreakable::BreakForces alongY{{0, 20, 0}, {0, 20, 0}};
        EXPECT_EQ(breakable->ChooseBreakList(&fromMinusX), 2);
        EXPECT_EQ(breakable->ChooseBreakList(&weak), 0) << "a weak object force takes the non-directional list";
        EXPECT_EQ(breakable->ChooseBreakList(&alongY), 0) << "no list for Y: back to list 0";
        EXPECT_EQ(breakable->ChooseBreakList(nullptr), 0) << "without a report the first non-empty list";

        // Through the engine's order: ShouldBreak keeps the forces, Break uses them.
        QV::Lump* crate = BreakableBoxBody("crate", 1.0f);
        QV::Lump* other = BreakableBoxBody("other", 1.0f, 3.0f);
        QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), crate, nullptr, nullptr, 0) == 0);
        qvPhysicsContact row = BreakablePush(crate->physicsObject, other->physicsObject, {-1, 0, 0}, 20.0f);
        qvPhysicsContact* rows[] = {&row};
        float ratio = 0.0f;
        QV_CHILD_CHECK(breakable->ShouldBreak(crate, 20.0f, rows, 1, &ratio));
        breakable->Break(crate, nullptr);
        QV::Lump* instance = qv_DynPool_GetRoot()->firstChild;
        QV_CHILD_CHECK(instance != nullptr);
        EXPECT_STREQ(instance->name, "right_bits");
        qv_DynPool_ClearInstances();
        delete other;
        delete crate;
        QV_STOP_BREAKABLES();
    });
}

}  // namespace
