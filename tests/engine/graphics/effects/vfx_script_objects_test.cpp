// Effect and attractor modules as scripts write them: the module table bound to the definition, the
// properties by name and by key, the component list read from a table and its change reports, the
// attractors' curves, the text forms, and an effect whose script names its attractors loading them.
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VfxImp.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace qv_vfx_script_objects_test {

std::string g_scripts;

// Modules are files under the scripts folder: "effects.attractors.pull" -> effects/attractors/pull.lol.
bool FindScript(const char*, const char* const*, const std::string& name, std::string& out) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    out = g_scripts + "/" + path + ".lol";
    return std::filesystem::exists(out);
}
const qvLuaScriptFileHooks kHooks = {FindScript, [](const char*, std::vector<qvLuaFolderEntry>&) {}, nullptr};

void WriteScript(const std::string& module, const std::string& text) {
    std::string path = module;
    std::replace(path.begin(), path.end(), '.', '/');
    path = g_scripts + "/" + path + ".lol";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Runs a scenario with the shared Lua context and a server whose manager is initialised.
template <class Scenario>
void WithScripts(Scenario scenario, qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
    qv_test::RunInChild(
        [&] {
            qv_test::TempFolder folder;
            g_scripts = folder.Path();
            qv_File_Init();
            qv_LuaScript_SetFileHooks(&kHooks);
            qv_Lua_InstallActiveDataHooks();
            QV_CHILD_CHECK(qv_Service_CreateActiveData() != nullptr);
            QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
            QV_CHILD_CHECK(QV::VFXManagerServer::Register(server));
            server->GetManager().Initialise();
            scenario(server->GetManager(),
                     static_cast<QV::CLua*>(QV::ActiveDataService::Instance()->GetScriptState())->GetLuaState());
            QV::VFXManagerServer::Destroy();
            qv_Service_DeleteActiveData();
            qv_LuaScript_SetFileHooks(nullptr);
        },
        where);
}

// Runs a chunk; "" when it ran, else its error message.
std::string RunChunk(lua_State* L, const std::string& chunk) {
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return message;
    }
    return "";
}

// The value of a Lua expression, as Lua's tostring gives it.
std::string Eval(lua_State* L, const std::string& expression) {
    const std::string chunk = "return tostring(" + expression + ")";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        return message;
    }
    std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return value;
}

// A module defined the way effect scripts start, keeping its table in the global "M".
std::string Define(lua_State* L, const char* kind, const char* name, const std::string& body) {
    return RunChunk(L, std::string("local G = _G\nmodule('") + name + "', " + kind + ")\nG.M = _M\n" + body);
}

std::uint32_t Crc(const char* text) { return qv_CRC32(0, text, std::strlen(text)); }

constexpr const char* kDefaultAttractorText =
    "\nstrength = { {0.0000, 0.0000, 0.0000}, {0.2000, 0.0000, 0.0000}, {0.8000, 0.0000, 0.0000}, "
    "{1.0000, 0.0000, 0.0000},  }"
    "\nsize = { {0.0000, 1.0000, 0.0000}, {0.2000, 1.0000, 0.0000}, {0.8000, 1.0000, 0.0000}, "
    "{1.0000, 1.0000, 0.0000},  }"
    "\nblack_hole = false,";

TEST(VFXAttractorScript, TheModuleTableIsTheAttractor) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_attractor", "effects.attractors.pull", ""), "");
        QV::VFXAttractor* pull = manager.FindAttractor(Crc("effects.attractors.pull"));
        ASSERT_NE(pull, nullptr);
        EXPECT_EQ(Eval(L, "M"), kDefaultAttractorText);
        EXPECT_EQ(Eval(L, "M.black_hole"), "false");

        // A number key is taken as a 32-bit integer: keys from 2^31 up are given in their signed form.
        const std::int32_t key = static_cast<std::int32_t>(Crc("black_hole"));
        ASSERT_EQ(RunChunk(L, "key = " + std::to_string(key) + "\nM.black_hole = true\nM.unknown = 5\n"), "");
        EXPECT_TRUE(pull->black_hole);
        EXPECT_EQ(Eval(L, "rawget(M, 'black_hole')"), "nil");
        EXPECT_EQ(Eval(L, "M[key]"), "true");  // by the name's key, as by the name
        EXPECT_EQ(Eval(L, "M.unknown"), "nil");

        // The keys a script gives make the curve; the samples are rebuilt before the next update.
        ASSERT_EQ(RunChunk(L, "M.strength = { {0, 0, 0}, {0.2, 1, 0}, {0.8, 1, 0}, {1, 0, 0} }\n"), "");
        EXPECT_TRUE(pull->strength.dirty);
        EXPECT_NEAR(pull->strength.EvaluateKeys(0.5f).value, 0.75f, 1e-6f);
        pull->RebakeTimelines();
        EXPECT_FALSE(pull->strength.dirty);
        EXPECT_NEAR(pull->strength.Evaluate(0.5f, 0.0f), 0.75f, 1e-2f);
        // The key list read back is the attractor's own: keys are read and written in place.
        ASSERT_EQ(RunChunk(L, "M.size[2] = { 0.5, 3, 0 }\nM.size[3][2] = 4\n"), "");
        EXPECT_FLOAT_EQ(pull->size[1].time, 0.5f);
        EXPECT_FLOAT_EQ(*pull->size[1].valueRef, 3.0f);
        EXPECT_FLOAT_EQ(*pull->size[2].valueRef, 4.0f);
        EXPECT_TRUE(pull->size.dirty);
        EXPECT_EQ(Eval(L, "M.strength[2][2]"), "1");
        EXPECT_EQ(Eval(L, "M.strength[2][4]"), "nil");
        EXPECT_EQ(Eval(L, "M.strength[2]"), "{0.2000, 1.0000, 0.0000}, ");
        EXPECT_NE(RunChunk(L, "M.strength[2][4] = 1\n").find("call parameter mismatch"), std::string::npos);
        const std::string made = Eval(L, std::string(VFXKeyframeTypeName<float>::TypeName()) + "()");
        EXPECT_NE(made.find("VFXKeyframe should not be created from lua."), std::string::npos) << made;

        // Once the definitions are unloaded, a module table a script kept reaches nothing.
        WriteScript("effects.attractors.kept", "module(..., vfx_attractor)\nblack_hole = true\n");
        ASSERT_NE(manager.LoadAttractor("kept"), nullptr);
        ASSERT_EQ(RunChunk(L, "K = effects.attractors.kept\n"), "");
        EXPECT_EQ(Eval(L, "K.black_hole"), "true");
        manager.Unload();
        EXPECT_EQ(Eval(L, "K.black_hole"), "nil");
        ASSERT_EQ(Define(L, "vfx_attractor", "effects.attractors.pull", ""), "");
        pull = manager.FindAttractor(Crc("effects.attractors.pull"));
        ASSERT_NE(pull, nullptr);

        // A second module of that name writes the same attractor.
        ASSERT_EQ(Define(L, "vfx_attractor", "effects.attractors.pull", "black_hole = false\n"), "");
        EXPECT_EQ(manager.FindAttractor(Crc("effects.attractors.pull")), pull);
        EXPECT_FALSE(pull->black_hole);
    });
}

TEST(VFXAttractorScript, FieldsSetBeforeTheBindingReachTheAttractorAndBadValuesRaise) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(RunChunk(L, "local t = { _NAME = 'effects.attractors.hole', black_hole = true }\n"
                         "vfx_attractor(t)\n_G.T = t\n"),
                  "");
        QV::VFXAttractor* hole = manager.FindAttractor(Crc("effects.attractors.hole"));
        ASSERT_NE(hole, nullptr);
        EXPECT_TRUE(hole->black_hole);
        EXPECT_EQ(Eval(L, "rawget(T, 'black_hole')"), "nil");
        // A key whose time is no number raises the reader's error.
        EXPECT_NE(RunChunk(L, "T.strength = { { {}, 1, 0 } }\n").find("parameter mismatch"), std::string::npos);

        const std::string nameless = RunChunk(L, "vfx_attractor({ })\n");
        EXPECT_NE(nameless.find(" parameter mismatch or too few parameters [expected qvText&]"), std::string::npos)
            << nameless;
        EXPECT_NE(RunChunk(L, "vfx_attractor(5)\n").find("expected table"), std::string::npos);
    });
}

constexpr const char* kTwoComponents =
    "components = {\n"
    "  { name = 'smoke', position = { 1, 2, 3 }, modifier = 'throttle',\n"
    "    attractors = { { name = 'pull', position = { 0, 1, 0 } } } },\n"
    "  { 'spark', false, nil, { 0, 90, 0 }, [8] = 4 },\n"
    "  'not a table',\n"
    "}\n";

TEST(VFXEffectScript, ComponentsFromAScriptReplaceTheListAndReportTheFormerOnes) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust", ""), "");
        QV::VFXEffect* exhaust = manager.FindEffect(Crc("effects.exhaust"));
        ASSERT_NE(exhaust, nullptr);
        EXPECT_EQ(exhaust->GetComponentCount(), 0u);
        EXPECT_EQ(exhaust->revision, 0);
        EXPECT_EQ(Eval(L, "M"),
                  "\ncomponents = {}\nis_prime = false,\nis_loopy = false,\nrender_debug = false,"
                  "\nglobal_lighting = false,");

        ASSERT_EQ(RunChunk(L, std::string("setfenv(1, M)\n") + kTwoComponents), "");
        ASSERT_EQ(exhaust->GetComponentCount(), 2u);
        EXPECT_EQ(exhaust->revision, 1);
        EXPECT_TRUE(exhaust->changedIndices.empty());
        const QV::VFXComponentEntry& smoke = exhaust->GetComponents()[0];
        EXPECT_EQ(smoke.name, "smoke");
        EXPECT_TRUE(smoke.visibility);  // not given: visible
        EXPECT_EQ(smoke.position.z, 3.0f);
        EXPECT_EQ(smoke.modifier, "throttle");
        ASSERT_EQ(smoke.attractors.count(), 1u);
        EXPECT_EQ(QV::qv_VFX_AttractorName(smoke.attractors[0]), "pull");
        EXPECT_EQ(QV::qv_VFX_AttractorPosition(smoke.attractors[0]).y, 1.0f);
        const QV::VFXComponentEntry& spark = exhaust->GetComponents()[1];
        EXPECT_EQ(spark.name, "spark");
        EXPECT_FALSE(spark.visibility);
        EXPECT_EQ(spark.rotation.y, 90.0f);
        EXPECT_EQ(spark.unnamed[0].value_or(0), 4);
        EXPECT_FALSE(spark.unnamed[1].has_value());
        const std::uint32_t keys[] = {exhaust->GetComponentKey(0), exhaust->GetComponentKey(1)};
        EXPECT_EQ(keys[0], Crc("effects.components.smoke"));

        // A second list reports every former component with the key it had.
        ASSERT_EQ(RunChunk(L, "M.components = { { name = 'flame' } }\n"), "");
        EXPECT_EQ(exhaust->revision, 2);
        EXPECT_EQ(exhaust->changedIndices, (std::vector<std::uint32_t>{0, 1}));
        EXPECT_EQ(exhaust->changedKeys, (std::vector<std::uint32_t>{keys[0], keys[1]}));
        EXPECT_EQ(exhaust->GetComponentKey(0), Crc("effects.components.flame"));
    });
}

// Components listed under names: each name is one entry (a name met again replaces its entry), and the
// list is indexed by those names as by position; an entry assigned by its name is reported alone.
TEST(VFXEffectScript, NamedComponentsAreReachedByTheirNames) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust",
                         "components = { fire = { name = 'flame' }, { name = 'smoke' } }\n"),
                  "");
        QV::VFXEffect* exhaust = manager.FindEffect(Crc("effects.exhaust"));
        ASSERT_NE(exhaust, nullptr);
        ASSERT_EQ(exhaust->GetComponentCount(), 2u);
        EXPECT_EQ(Eval(L, "M.components.fire.name"), "flame");
        EXPECT_EQ(Eval(L, "tostring(M.components.smoke)"), "nil") << "an unnamed entry has no name to find";
        const std::uint32_t flame = Crc("effects.components.flame");
        const std::uint32_t at = exhaust->GetComponentKey(0) == flame ? 0u : 1u;
        ASSERT_EQ(exhaust->GetComponentKey(at), flame);
        const std::uint8_t before = exhaust->revision;
        ASSERT_EQ(RunChunk(L, "M.components.fire = { name = 'spark' }"), "");
        EXPECT_EQ(exhaust->GetComponents()[at].name, "spark");
        EXPECT_EQ(exhaust->changedIndices, (std::vector<std::uint32_t>{at}));
        EXPECT_EQ(exhaust->changedKeys, (std::vector<std::uint32_t>{flame}));
        EXPECT_EQ(exhaust->revision, static_cast<std::uint8_t>(before + 1));
        // A new list forgets the former names; a copied list keeps its own.
        ASSERT_EQ(RunChunk(L, "M.components = { { name = 'a' }, hot = { name = 'b' } }"), "");
        EXPECT_EQ(Eval(L, "tostring(M.components.fire)"), "nil");
        EXPECT_EQ(Eval(L, "M.components.hot.name"), "b");
        ASSERT_EQ(RunChunk(L, "M.components = M.components"), "");
        EXPECT_EQ(Eval(L, "M.components.hot.name"), "b");
    });
}

// A component's attractors as objects: the list is the entry's own and its references refer to its items
// in place; another list object is copied in; references into a replaced list, or into a component list
// replaced (and moved) as a whole, designate nothing instead of reaching freed entries.
TEST(VFXEffectScript, AttractorReferencesAreObjectsReferringToTheEntry) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust", kTwoComponents), "");
        QV::VFXEffect* exhaust = manager.FindEffect(Crc("effects.exhaust"));
        ASSERT_NE(exhaust, nullptr);
        ASSERT_EQ(RunChunk(L, "list = M.components[1].attractors a = list[1]"), "");
        EXPECT_EQ(Eval(L, "a.name .. ' ' .. a.position.y .. ' ' .. tostring(list[2])"), "pull 1 nil");
        EXPECT_EQ(Eval(L, "a"), "{'pull', { 0.0000, 1.0000, 0.0000} },");
        EXPECT_EQ(Eval(L, "list"), "{ {'pull', { 0.0000, 1.0000, 0.0000} },}");
        ASSERT_EQ(RunChunk(L, "a.name = 'push' a.position.z = 5 a[3] = 2"), "");
        const QV::VFXAttractorEntry& held = exhaust->GetComponents()[0].attractors[0];
        EXPECT_EQ(QV::qv_VFX_AttractorName(held), "push");
        EXPECT_EQ(QV::qv_VFX_AttractorPosition(held).z, 5.0f);
        EXPECT_NE(RunChunk(L, "a.speed = 1").find("call parameter mismatch"), std::string::npos);

        // A list of a script's own, then another component's list, copied into the second component.
        const std::string made = std::string("own = ") + QV::VFXAttractorList::TypeName() + "()";
        ASSERT_EQ(RunChunk(L, made), "");
        EXPECT_EQ(Eval(L, "own"), "{ }");
        ASSERT_EQ(RunChunk(L, "own = M.components[1].attractors M.components[2].attractors = own "
                              "b = M.components[2].attractors[1]"),
                  "");
        ASSERT_EQ(exhaust->GetComponents()[1].attractors.count(), 1u);
        std::vector<QV::VFXComponentEntry> grown = exhaust->GetComponents();
        for (int i = 0; i < 20; ++i) grown.push_back(QV::VFXComponentEntry());
        exhaust->SetComponents(grown);  // a whole replacement: every reference made before goes stale
        EXPECT_NE(RunChunk(L, "local n = b.name").find("Invalid object reference"), std::string::npos);
        EXPECT_NE(RunChunk(L, "local n = list[1]").find("Invalid object reference"), std::string::npos);

        // References made from the new list follow their entry.
        ASSERT_EQ(RunChunk(L, "c = M.components[2].attractors[1] c.name = 'pull'"), "");
        EXPECT_EQ(QV::qv_VFX_AttractorName(exhaust->GetComponents()[1].attractors[0]), "pull");
        ASSERT_EQ(RunChunk(L, "M.components[2].attractors = { { name = 'hold' } }"), "");
        EXPECT_NE(RunChunk(L, "local n = c.name").find("Invalid object reference"), std::string::npos);
        EXPECT_EQ(Eval(L, "M.components[2].attractors[1].name"), "hold");
    });
}

// One entry assigned, or one field of an entry written, through the list a script reads back: the change
// lands in the effect's own list, and only what changes what plays is reported, alone.
TEST(VFXEffectScript, OneEntryOrFieldChangedFromAScriptIsReportedAlone) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust", kTwoComponents), "");
        QV::VFXEffect* exhaust = manager.FindEffect(Crc("effects.exhaust"));
        ASSERT_NE(exhaust, nullptr);
        ASSERT_EQ(exhaust->GetComponentCount(), 2u);
        const std::uint32_t spark = Crc("effects.components.spark");
        struct Case {
            const char* chunk;
            bool reported;  // one change event for the entry below, with its key before the chunk
            std::uint32_t index;
        } const cases[] = {
            {"M.components[2].modifier = 'boost'", true, 1},
            {"M.components[2].name = 'ember'", false, 0},  // the module is derived again only on a replacement
            {"M.components[1].attractors = { { 'push', { 1, 1, 1 } } }", true, 0},
            {"M.components[2].visibility = false", false, 0},
            {"M.components[1].position.x = 7", false, 0},  // the vector refers to the entry's own
            {"M.components[2][9] = 12", false, 0},
            {"M.components[2].modifier_bindings.emit_rate = 'speed'", false, 0},  // the entry's own bindings
            {"M.components[1] = { name = 'flame' }", true, 0},
            {"M.components[3] = { name = 'ash' }", false, 0},  // past the end: dropped
        };
        for (const Case& c : cases) {
            const std::uint8_t revision = exhaust->revision;
            const std::uint32_t key = exhaust->GetComponentKey(c.index);
            exhaust->changedIndices.assign(1, 99);
            ASSERT_EQ(RunChunk(L, c.chunk), "") << c.chunk;
            if (c.reported) {
                EXPECT_EQ(exhaust->revision, static_cast<std::uint8_t>(revision + 1)) << c.chunk;
                EXPECT_EQ(exhaust->changedIndices, (std::vector<std::uint32_t>{c.index})) << c.chunk;
                EXPECT_EQ(exhaust->changedKeys, (std::vector<std::uint32_t>{key})) << c.chunk;
            } else {
                EXPECT_EQ(exhaust->revision, revision) << c.chunk;
                EXPECT_EQ(exhaust->changedIndices, (std::vector<std::uint32_t>{99})) << c.chunk;
            }
        }
        ASSERT_EQ(exhaust->GetComponentCount(), 2u);
        const QV::VFXComponentEntry& first = exhaust->GetComponents()[0];
        const QV::VFXComponentEntry& second = exhaust->GetComponents()[1];
        // The replaced entry took the fields its table gave and kept the others.
        EXPECT_EQ(first.name, "flame");
        EXPECT_EQ(exhaust->GetComponentKey(0), Crc("effects.components.flame"));
        EXPECT_EQ(first.position.x, 7.0f);
        EXPECT_EQ(first.position.z, 3.0f);
        ASSERT_EQ(first.attractors.count(), 1u);
        EXPECT_EQ(QV::qv_VFX_AttractorName(first.attractors[0]), "push");
        EXPECT_EQ(second.name, "ember");
        EXPECT_EQ(exhaust->GetComponentKey(1), spark);  // a name written alone is not derived again
        EXPECT_EQ(second.modifier, "boost");
        EXPECT_FALSE(second.visibility);
        EXPECT_EQ(second.unnamed[1].value_or(0), 12);
        EXPECT_EQ(second.bindings.bindings[0], "speed");
        EXPECT_EQ(Eval(L, "M.components[2].modifier"), "boost");
        EXPECT_EQ(Eval(L, "M.components[2][1]"), "ember");
        EXPECT_EQ(Eval(L, "M.components[1].attractors[1].name"), "push");
        EXPECT_EQ(Eval(L, "M.components[2].unknown"), "nil");
        EXPECT_EQ(Eval(L, "M.components[3]"), "nil");

        // From 255 the next change gives 0.
        exhaust->revision = 255;
        ASSERT_EQ(RunChunk(L, "M.components[1].modifier = 'idle'"), "");
        EXPECT_EQ(exhaust->revision, 0);
    });
}

// Writes an entry refuses: nothing is stored and nothing is reported; a reference to an entry of a list
// since replaced refers to nothing.
TEST(VFXEffectScript, RefusedEntryWritesKeepTheEntry) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust", kTwoComponents), "");
        QV::VFXEffect* exhaust = manager.FindEffect(Crc("effects.exhaust"));
        ASSERT_NE(exhaust, nullptr);
        struct Case {
            const char* chunk;
            const char* error;
        } const cases[] = {
            {"M.components[1].colour = 'red'",
             "call parameter mismatch - too many or too few a parameter count declared in call back"},
            {"M.components[1][10] = 1",
             "call parameter mismatch - too many or too few a parameter count declared in call back"},
            {"M.components[1].visibility = {}", "parameter mismatch or too few parameters"},
            {"M.components[1].position = true", "parameter mismatch or too few parameters"},
            {"M.components[1].name = {}", "parameter mismatch or too few parameters"},
            {"M.components[1] = 5",
             "call parameter mismatch - too many or too few a parameter count declared in call back"},
            {"M.components[1] = { visibility = {} }", "parameter mismatch or too few parameters"},
        };
        const std::uint8_t revision = exhaust->revision;
        for (const Case& c : cases) {
            const std::string error = RunChunk(L, c.chunk);
            EXPECT_NE(error.find(c.error), std::string::npos) << c.chunk << ": " << error;
            const QV::VFXComponentEntry& first = exhaust->GetComponents()[0];
            EXPECT_EQ(first.name, "smoke") << c.chunk;
            EXPECT_TRUE(first.visibility) << c.chunk;
            EXPECT_EQ(first.position.x, 1.0f) << c.chunk;
            EXPECT_EQ(exhaust->revision, revision) << c.chunk;
        }
        const std::string stale = RunChunk(L,
                                           "local entry = M.components[1]\n"
                                           "M.components = { { name = 'flame' } }\n"
                                           "entry.name = 'lost'\n");
        EXPECT_NE(stale.find("Invalid object reference"), std::string::npos) << stale;
        EXPECT_EQ(exhaust->GetComponents()[0].name, "flame");
    });
}

TEST(VFXEffectScript, BadComponentValuesRaiseAndKeepTheList) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust", "components = { { name = 'smoke' } }\n"), "");
        QV::VFXEffect* exhaust = manager.FindEffect(Crc("effects.exhaust"));
        ASSERT_NE(exhaust, nullptr);
        struct Case {
            const char* chunk;
            const char* error;
        } const cases[] = {
            {"M.components = 5", "call parameter mismatch - too many or too few a parameter count declared in call back"},
            {"M.components = { { name = 'fire', visibility = {} } }", "parameter mismatch or too few parameters"},
            {"M.components = { { name = 'fire', position = true } }", "parameter mismatch or too few parameters"},
            {"M.components = { { name = {} } }", "parameter mismatch or too few parameters"},
        };
        for (const Case& c : cases) {
            const std::string error = RunChunk(L, c.chunk);
            EXPECT_NE(error.find(c.error), std::string::npos) << c.chunk << ": " << error;
            ASSERT_EQ(exhaust->GetComponentCount(), 1u) << c.chunk;
            EXPECT_EQ(exhaust->GetComponents()[0].name, "smoke") << c.chunk;
            EXPECT_EQ(exhaust->revision, 1) << c.chunk;
        }
    });
}

TEST(VFXEffectScript, FlagsAndTheListReadBackAndPrint) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust",
                         "is_loopy = 1\nglobal_lighting = true\n"
                         "components = { { name = 'smoke', position = { 1, 2, 3 },\n"
                         "                 modifier_bindings = { emit_rate = 'throttle', unknown = 'x' } } }\n"),
                  "");
        QV::VFXEffect* exhaust = manager.FindEffect(Crc("effects.exhaust"));
        ASSERT_NE(exhaust, nullptr);
        EXPECT_EQ(exhaust->is_loopy, 1);
        EXPECT_EQ(exhaust->global_lighting, 1);
        EXPECT_EQ(Eval(L, "M.is_loopy"), "true");
        EXPECT_EQ(Eval(L, "M.is_prime"), "false");
        EXPECT_EQ(Eval(L, "M.components[1].visibility"), "true");
        EXPECT_EQ(Eval(L, "M.components[1][8]"), "nil");
        EXPECT_EQ(exhaust->GetComponents()[0].bindings.bindings[0], "throttle");
        EXPECT_EQ(Eval(L, "M.components[1].modifier_bindings.emit_rate"), "throttle");
        EXPECT_EQ(Eval(L, "M"),
                  "\ncomponents = {"
                  "\n\t{\n\t\tname = 'smoke',\n\t\tmodifier = '',\n\t\tvisibility = true,"
                  "\n\t\tposition = { 1.0000, 2.0000, 3.0000},\n\t\trotation = { 0.0000, 0.0000, 0.0000},"
                  "\n\t\tmodifier_bindings = \n\t\t{\n\t\t\temit_rate = 'throttle',\n\t\t\temit_speed = '',"
                  "\n\t\t\temitter_scale = '',\n\t\t\tparticle_life = '',\n\t\t\tparticle_scale = '',"
                  "\n\t\t\talpha_bias = '',\n\t\t\tred_bias = '',\n\t\t\tgreen_bias = '',\n\t\t\tblue_bias = '',"
                  "\n\t\t\taccel_bias = '',\n\t\t\tdrag_bias = '',\n\t\t\tattractor_scale = '',\n\t\t},"
                  "\n\t\tattractors = \n\t\t{\n\t\t}\n\t},\n}"
                  "\nis_prime = false,\nis_loopy = true,\nrender_debug = false,\nglobal_lighting = true,");

        // What a script reads is a table of the same form: changed and assigned back, it replaces the list.
        ASSERT_EQ(RunChunk(L, "local c = M.components\nc[1].name = 'it\\'s'\nc[1].attractors = { { 'pull', { 4, 5, 6 } } }\n"
                         "M.components = c\n"),
                  "");
        ASSERT_EQ(exhaust->GetComponentCount(), 1u);
        EXPECT_EQ(exhaust->GetComponents()[0].name, "it's");
        EXPECT_EQ(exhaust->GetComponents()[0].position.y, 2.0f);
        ASSERT_EQ(exhaust->GetComponents()[0].attractors.count(), 1u);
        EXPECT_EQ(exhaust->GetComponents()[0].attractors[0].Find<1>()->z, 6.0f);
        const std::string text = Eval(L, "M");
        EXPECT_NE(text.find("\n\t\tname = 'it\\'s',"), std::string::npos) << text;  // quoted texts are escaped
        EXPECT_NE(text.find("\n\t\tattractors = \n\t\t{\n\t\t\t{\n\t\t\t\tname = 'pull',"
                            "\n\t\t\t\tposition = { 4.0000, 5.0000, 6.0000},\n\t\t\t},\n\t\t}\n\t},\n}"),
                  std::string::npos)
            << text;
    });
}

TEST(VFXEffectScript, AnEffectLoadsTheAttractorsItsScriptNamesWithTheirCurves) {
    WithScripts([](QV::VFXManager& manager, lua_State*) {
        WriteScript("effects.exhaust",
                    "module(..., vfx_effect)\n"
                    "components = { { name = 'smoke', attractors = { { name = 'pull' } } } }\n");
        WriteScript("effects.components.smoke", "module(..., vfx_component)\n");
        WriteScript("effects.attractors.pull",
                    "module(..., vfx_attractor)\n"
                    "strength = { {0, 2, 0}, {0.2, 2, 0}, {0.8, 2, 0}, {1, 2, 0} }\n");
        QV::VFXEffect* exhaust = manager.LoadEffectAndParts("exhaust", 1, false);
        ASSERT_NE(exhaust, nullptr);
        ASSERT_EQ(exhaust->GetComponentCount(), 1u);
        EXPECT_NE(manager.FindComponent(exhaust->GetComponentKey(0)), nullptr);
        QV::VFXAttractor* pull = manager.FindAttractor(Crc("effects.attractors.pull"));
        ASSERT_NE(pull, nullptr);
        pull->RebakeTimelines();
        EXPECT_NEAR(pull->strength.Evaluate(0.3f, 0.0f), 2.0f, 1e-5f);
        EXPECT_NEAR(pull->size.Evaluate(0.3f, 0.0f), 1.0f, 1e-5f);
    });
}

}  // namespace qv_vfx_script_objects_test

// ---- The scripts' VFX object --------------------------------------------------------------------------

namespace qv_vfx_script_objects_test {

// Runs a scenario with the scripts' VFX object published in the shared context.
template <class Scenario>
void WithVfxObject(Scenario scenario, qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
    WithScripts(
        [&](QV::VFXManager& manager, lua_State* L) {
            CVfxImp object;
            qv_VFX_SetScriptObject(&object);
            scenario(manager, L, object);
            qv_VFX_SetScriptObject(nullptr);
            EXPECT_EQ(Eval(L, "CVfxImp"), "nil");
        },
        where);
}

TEST(VFXScriptObject, AnswersWithoutACurrentInstance) {
    WithVfxObject([](QV::VFXManager&, lua_State* L, CVfxImp&) {
        struct Case {
            const char* call;
            const char* result;
        } const cases[] = {
            {"CVfxImp:query_support()", "true"},
            {"CVfxImp:get_content_path()", "Data_Core\\Content"},
            {"CVfxImp:get_simulation_speed()", "1"},
            {"(CVfxImp:set_simulation_speed(2) or CVfxImp:get_simulation_speed())", "1"},
            {"CVfxImp:get_effect()", ""},
            {"CVfxImp:set_effect('x')", "false"},
            {"(CVfxImp:restart() or CVfxImp:activate() or CVfxImp:deactivate() or 'quiet')", "quiet"},
            {"(CVfxImp:stop_effect(0) or 'quiet')", "quiet"},
            {"CVfxImp:get_effect_fullname('effects.x')", "effects.x"},
            {"CVfxImp:get_attractor_fullname('nowhere')", "nowhere"},
            {"CVfxImp:is_effect_loaded('nowhere')", "false"},
            {"CVfxImp:play_effect('nowhere')", "0"},
        };
        for (const Case& c : cases) EXPECT_EQ(Eval(L, c.call), c.result) << c.call;
    });
}

TEST(VFXScriptObject, WrongArgumentsRaiseBeforeTheMemberRuns) {
    WithVfxObject([](QV::VFXManager&, lua_State* L, CVfxImp& object) {
        struct Case {
            const char* call;
            const char* error;
        } const cases[] = {
            {"CVfxImp:stop_effect('a')", " parameter mismatch or too few parameters [expected qvU32]"},
            {"CVfxImp:play_effect()", " parameter mismatch or too few parameters [expected qvText&]"},
            {"CVfxImp:play_effect('fx', qvM34())", " parameter mismatch or too few parameters [expected qvScalar]"},
            {"CVfxImp:enable_diagnostics({})", " parameter mismatch or too few parameters [expected qvBool]"},
            {"CVfxImp:play_tendril('t', 0, true)", " parameter mismatch or too few parameters [expected qvV3]"},
            {"CVfxImp.query_support()", "Attempt to call null object (did you type '.' instead of ':') ?"},
        };
        for (const Case& c : cases) {
            const std::string error = Eval(L, c.call);
            EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
        }
        // The tendril's points did not move for the refused call.
        EXPECT_EQ(object.GetTendrilStart().z, CVfxImp::kFirstTendrilStart.z);
    });
}

TEST(VFXScriptObject, TendrilPointsPersistUntilACallGivesDistinctOnes) {
    WithVfxObject([](QV::VFXManager&, lua_State* L, CVfxImp& object) {
        const auto same = [](const qvV3& a, const qvV3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        EXPECT_EQ(Eval(L, "CVfxImp:play_tendril('t')"), "0");  // no tendril of that name
        EXPECT_TRUE(same(object.GetTendrilStart(), CVfxImp::kFirstTendrilStart));
        EXPECT_TRUE(same(object.GetTendrilEnd(), CVfxImp::kFirstTendrilEnd));
        EXPECT_TRUE(same(object.GetTendrilUp(), CVfxImp::kFirstTendrilUp));
        EXPECT_EQ(Eval(L, "CVfxImp:play_tendril('t', 1, {1, 2, 3}, {4, 5, 6}, {0, 0, 1})"), "0");
        EXPECT_TRUE(same(object.GetTendrilStart(), qvV3{1, 2, 3}));
        EXPECT_TRUE(same(object.GetTendrilEnd(), qvV3{4, 5, 6}));
        EXPECT_TRUE(same(object.GetTendrilUp(), qvV3{0, 0, 1}));
        EXPECT_EQ(Eval(L, "CVfxImp:play_tendril('t', 1, {7, 7, 7}, {7, 7, 7})"), "0");
        EXPECT_TRUE(same(object.GetTendrilStart(), qvV3{1, 2, 3}));
        EXPECT_TRUE(same(object.GetTendrilUp(), qvV3{0, 0, 1}));
    });
}

TEST(VFXScriptObject, PlaysEffectsByNameAndListsWhatIsLoaded) {
    WithVfxObject([](QV::VFXManager& manager, lua_State* L, CVfxImp& object) {
        qv_test::LogCapture log;
        EXPECT_EQ(Eval(L, "CVfxImp:play_effect('fx')"), "0");
        EXPECT_EQ(qv_test::LogCapture::Count("Effect: 'fx' was not found."), 1) << log.Lines();

        WriteScript("effects.exhaust", "module(..., vfx_effect)\ncomponents = { { name = 'smoke' } }\n");
        WriteScript("effects.components.smoke", "module(..., vfx_component)\n");
        const std::string id = Eval(L, "CVfxImp:play_effect('exhaust', { 1, 2, 3 }, 0)");
        ASSERT_NE(id, "0");
        EXPECT_TRUE(manager.IsModuleLoaded(kQvVFXModuleEffect, "exhaust"));
        EXPECT_EQ(Eval(L, "CVfxImp:is_effect_loaded('exhaust')"), "true");
        EXPECT_EQ(Eval(L, "CVfxImp:is_component_loaded('smoke')"), "true");
        EXPECT_EQ(Eval(L, "CVfxImp:get_loaded_effects()[1]"), "effects.exhaust");
        EXPECT_EQ(Eval(L, "CVfxImp:get_loaded_components()[1]"), "effects.components.smoke");
        // The result collections are the object's own, refilled by each call.
        const CVfxImp::Names* first = &object.GetLoadedEffects();
        EXPECT_EQ(first, &object.GetLoadedEffects());
        EXPECT_EQ(first->count(), 1u);
        EXPECT_EQ(Eval(L, "CVfxImp:get_visible_effects()[1]"), "nil");  // nothing drawn yet
        EXPECT_EQ(RunChunk(L, "CVfxImp:stop_effect(" + id + ")\nCVfxImp:restart_effect(" + id + ")\n"), "");
    });
}

// While a replay plays back, the visible effects also come from the drawn instances on the lumps the
// manager keeps refreshing (the instances the replay shows).
TEST(VFXScriptObject, DuringPlaybackVisibleEffectsIncludeTheRefreshedLumps) {
    WithVfxObject([](QV::VFXManager& manager, lua_State* L, CVfxImp&) {
        ASSERT_EQ(Define(L, "vfx_effect", "effects.exhaust", ""), "");
        ASSERT_EQ(Define(L, "vfx_effect", "effects.spray", ""), "");
        QV::Lump* lumps[2] = {new QV::Lump("shown"), new QV::Lump("hidden")};
        const char* effects[2] = {"effects.exhaust", "effects.spray"};
        for (int i = 0; i < 2; ++i) {
            auto* instance = new QV::VFXInstance();
            instance->effect = manager.FindEffect(Crc(effects[i]));
            instance->drawn = i == 0 ? 1 : 0;
            lumps[i]->SetObject(instance);
            instance->Release();
            manager.AddFrozenRefresh(lumps[i]);
        }
        EXPECT_EQ(Eval(L, "CVfxImp:get_visible_effects()[1]"), "nil");  // not playing back
        qv_AR_Construct();
        ASSERT_TRUE(qv_AR_Initialise(0x4000, 100000) == 0 && qv_AR_RecordSwitchOn() == 0 &&
                    qv_AR_RecordFrameBoundary() == 0 && qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0 &&
                    qv_AR_IsPlayingBack());
        EXPECT_EQ(Eval(L, "CVfxImp:get_visible_effects()[1]"), "effects.exhaust");
        EXPECT_EQ(Eval(L, "CVfxImp:get_visible_effects()[2]"), "nil");
        qv_AR_StopPlayback();
        for (QV::Lump* lump : lumps) {
            manager.RemoveFrozenRefresh(lump);
            delete lump;
        }
    });
}

// Whether the thread tid of this process sleeps in the kernel (blocked on a lock, for one).
bool ThreadSleeps(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The state follows the command name, which is in parentheses and may hold blanks.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A script plays and sets effects that are not loaded yet (it holds the Lua lock, and the load wants the
// graphics lock) while a race's load on the game-update job loads others (the graphics lock, then the
// module under the Lua lock). Neither may wait for the other's lock while it holds its own. The first round
// sets the trap: the script holds the Lua lock until the load holds the graphics lock, then loads; an
// unsound order hangs there (the child times out). A sound load may let the graphics lock go again at once
// and wait for the Lua lock with nothing held, so the script's wait also ends once the load's thread
// sleeps: a count of passes instead ran for minutes on a loaded machine, whose every yield gives the core
// away for a time slice. The rounds after it run both freely for ThreadSanitizer in the threaded run.
TEST(VFXScriptObject, ScriptLoadsAndALoadOnAnotherThreadNeverWaitForEachOther) {
    WithVfxObject([](QV::VFXManager& manager, lua_State* L, CVfxImp& object) {
        constexpr int kEffects = 8;
        for (int i = 0; i < kEffects; ++i) {
            for (const char* side : {"script", "race"}) {
                const std::string name = side + std::to_string(i);
                WriteScript("effects." + name, "module(..., vfx_effect)\ncomponents = { { name = '" + name + "' } }\n");
                WriteScript("effects.components." + name, "module(..., vfx_component)\n");
            }
        }
        QV::CLuaLock* lua = static_cast<QV::CLua*>(QV::ActiveDataService::Instance()->GetScriptState())->GetLuaLock();
        QV::VFXInstance instance;
        object.SetCurrentInstance(&instance);
        std::atomic<bool> scriptRuns{false};
        std::atomic<pid_t> loading{0};
        std::thread race([&] {
            while (!scriptRuns.load()) std::this_thread::yield();
            loading = gettid();
            for (int i = 0; i < kEffects; ++i)
                EXPECT_NE(manager.LoadEffectAndParts(("race" + std::to_string(i)).c_str(), 0, false), nullptr) << i;
        });
        for (int i = 0; i < kEffects; ++i) {
            // As the engine runs a script: under the context's Lua lock.
            std::lock_guard<QV::CLuaLock> hold(*lua);
            if (i == 0) {
                scriptRuns = true;
                // Until the race's load holds the graphics lock or waits for the Lua lock.
                while (!qv_Graphics_LockIsOwned() && !(loading.load() != 0 && ThreadSleeps(loading.load())))
                    std::this_thread::yield();
            }
            const std::string name = "script" + std::to_string(i);
            if (i % 2 == 0) {
                EXPECT_NE(Eval(L, "CVfxImp:play_effect('" + name + "')"), "0") << name;
            } else {
                EXPECT_EQ(Eval(L, "CVfxImp:set_effect('" + name + "')"), "true") << name;
            }
        }
        race.join();
        for (int i = 0; i < kEffects; ++i) {
            EXPECT_TRUE(manager.IsModuleLoaded(kQvVFXModuleEffect, ("script" + std::to_string(i)).c_str())) << i;
            EXPECT_TRUE(manager.IsModuleLoaded(kQvVFXModuleComponent, ("race" + std::to_string(i)).c_str())) << i;
        }
        EXPECT_EQ(qv_Graphics_LockDepth(), 0);
        object.SetCurrentInstance(nullptr);
    });
}

TEST(VFXScriptObject, DrivesTheCurrentInstance) {
    WithVfxObject([](QV::VFXManager& manager, lua_State* L, CVfxImp& object) {
        WriteScript("effects.exhaust", "module(..., vfx_effect)\ncomponents = { { name = 'smoke' } }\n");
        WriteScript("effects.components.smoke", "module(..., vfx_component)\n");
        QV::VFXInstance instance;
        object.SetCurrentInstance(&instance);
        EXPECT_EQ(Eval(L, "CVfxImp:get_effect()"), "nil");  // an instance without an effect
        EXPECT_EQ(Eval(L, "CVfxImp:set_effect('nowhere')"), "false");
        EXPECT_EQ(instance.state.load(), QV::VFXInstance::kIdle);
        EXPECT_EQ(Eval(L, "CVfxImp:set_effect('exhaust')"), "true");
        EXPECT_EQ(Eval(L, "CVfxImp:get_effect()"), "effects.exhaust");
        EXPECT_EQ(instance.state.load(), QV::VFXInstance::kStartPending);
        ASSERT_EQ(RunChunk(L, "CVfxImp:restart()\n"), "");  // a start is pending already
        EXPECT_EQ(instance.state.load(), QV::VFXInstance::kStartPending);
        manager.Frame(0.01f);
        ASSERT_EQ(RunChunk(L, "CVfxImp:deactivate()\n"), "");
        manager.Frame(0.01f);
        EXPECT_NE(instance.state.load(), QV::VFXInstance::kStartPending);
        object.SetCurrentInstance(nullptr);
    });
}

TEST(VFXScriptObject, DiagnosticsReadOnWhileTheManagerRuns) {
    WithVfxObject([](QV::VFXManager&, lua_State* L, CVfxImp& object) {
        ASSERT_EQ(RunChunk(L, "CVfxImp:enable_diagnostics(true)\n"), "");
        EXPECT_TRUE(qv_VFX_GetDiagnostics());
        EXPECT_EQ(Eval(L, "CVfxImp:is_diagnostics_enabled()"), "true");
        QV::VFXManagerServer* server = QV::VFXManagerServer::GetInstance();
        QV::VFXManagerServer::Destroy();
        EXPECT_FALSE(object.IsDiagnosticsEnabled());
        QV::VFXManagerServer::Register(QV::VFXManagerServer::GetInstance());
        (void)server;
        qv_VFX_SetDiagnostics(false);
        EXPECT_EQ(Eval(L, "CVfxImp:is_diagnostics_enabled()"), "false");
    });
}

}  // namespace qv_vfx_script_objects_test

// ---- Tendril modules ----------------------------------------------------------------------------------

namespace qv_vfx_script_objects_test {

TEST(VFXTendrilScript, AFreshScriptReadsItsDefaultsAndPrintsThemInOrder) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_tendril", "effects.tendrils.arc", ""), "");
        QV::VFXLightningScript* arc = manager.FindTendrilScript(Crc("effects.tendrils.arc"));
        ASSERT_NE(arc, nullptr);
        struct Case {
            const char* property;
            const char* value;
        } const cases[] = {
            {"fade_time", "1.7999999523163"},  {"end_fraction", "1.3329999446869"}, {"uniform_radius", "0.5"},
            {"use_uniform_radius", "false"},   {"max_shots", "1"},                 {"max_child_lightning_points", "20"},
            {"begin_effect", ""},              {"blend_mode", "additive"},          {"depth_limit", "3"},
            {"num_facets", "1"},               {"depth", "1"},                      {"texture", ""},
            {"material", ""},                  {"per_node_inner_colour", "true"},   {"mat_v_length", "true"},
            {"single_sided", "false"},         {"tendril_star", "false"},           {"nothing", "nil"},
        };
        for (const Case& c : cases) EXPECT_EQ(Eval(L, std::string("M.") + c.property), c.value) << c.property;
        EXPECT_EQ(arc->flags, 0x18003u);
        EXPECT_EQ(Eval(L, "M.min_colour.b"), "229.5");  // a colour reads its channels out of 255
        const std::string text = Eval(L, "M");
        EXPECT_EQ(text.rfind("\nfade_time = 1.8000,\nexplosion_time = 2.0000,", 0), 0u) << text;
        EXPECT_NE(text.find("\nmax_child_lightning_points = 20,\nmin_colour = { 204, 204, 229, 229 },"), std::string::npos)
            << text;
        EXPECT_NE(text.find("\ntendril_star = false,"), std::string::npos);
        // 71 properties, one line each.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 71);
    });
}

TEST(VFXTendrilScript, WritesClampStoreAndRefuseAsTheirPropertiesSay) {
    WithScripts([](QV::VFXManager& manager, lua_State* L) {
        ASSERT_EQ(Define(L, "vfx_tendril", "effects.tendrils.arc", ""), "");
        QV::VFXLightningScript* arc = manager.FindTendrilScript(Crc("effects.tendrils.arc"));
        ASSERT_NE(arc, nullptr);
        struct Case {
            const char* chunk;
            const char* property;
            const char* value;
        } const cases[] = {
            {"M.depth_limit = 7", "depth_limit", "3"},     {"M.depth_limit = -2", "depth_limit", "0"},
            {"M.num_facets = 40", "num_facets", "32"},     {"M.depth_limit = 3; M.depth = 5", "depth", "3"},
            {"M.depth = 2", "depth", "2"},                 {"M.depth_limit = 1", "depth", "2"},
            {"M.blend_mode = 'subtractive'", "blend_mode", "subtractive"},
            {"M.blend_mode = 'glowing'", "blend_mode", "normal"},
            {"M.material = ''", "material", ""},           {"M.tendril_tube = true", "tendril_star", "false"},
            {"M.fade_time = 3", "fade_time", "3"},         {"M.end_effect = 'sparks'", "end_effect", "sparks"},
            {"M.min_colour = { 255, 0, 0, 255 }", "min_colour.g", "0"},
        };
        for (const Case& c : cases) {
            ASSERT_EQ(RunChunk(L, c.chunk), "") << c.chunk;
            EXPECT_EQ(Eval(L, std::string("M.") + c.property), c.value) << c.chunk;
        }
        EXPECT_TRUE(arc->flags & QV::VFXLightningScript::kTendrilTube);
        EXPECT_EQ(arc->min_colour.r, 1.0f);
        EXPECT_EQ(arc->min_colour.a, 1.0f);
        ASSERT_EQ(RunChunk(L, "M.min_colour = { 1, 0.5, 0 }\nlocal c = M.min_colour\nc.r = 0\n"), "");
        EXPECT_EQ(arc->min_colour.r, 1.0f);  // the colour read is a copy
        EXPECT_FLOAT_EQ(arc->min_colour.g, 127.0f / 255.0f);
        EXPECT_EQ(arc->min_colour.a, 1.0f);

        // A mistyped value raises and keeps the property.
        struct Bad {
            const char* chunk;
            const char* error;
        } const bad[] = {
            {"M.min_colour = 0.5", " parameter mismatch or too few parameters [expected qvScalar]"},
            {"M.min_colour = true", " parameter mismatch or too few parameters [expected qvFloatColour]"},
            {"M.fade_time = {}", " parameter mismatch or too few parameters [expected qvScalar]"},
        };
        for (const Bad& b : bad) {
            const std::string error = RunChunk(L, b.chunk);
            EXPECT_NE(error.find(b.error), std::string::npos) << b.chunk << ": " << error;
        }
        EXPECT_EQ(arc->min_colour.r, 1.0f);
        EXPECT_EQ(arc->fade_time, 3.0f);

        // A texture on a script without a material makes the script's own.
        ASSERT_EQ(RunChunk(L, "M.texture = 'bolt'\n"), "");
        EXPECT_EQ(Eval(L, "M.texture"), "bolt");
        EXPECT_EQ(Eval(L, "M.material"), QV::VFXLightningScript::kOwnMaterialName);
        ASSERT_NE(arc->GetMaterial(), nullptr);
        EXPECT_EQ(arc->GetMaterial()->mFlags, QV::VFXLightningScript::kOwnMaterialFlags);
        // A material that does not load changes nothing.
        ASSERT_EQ(RunChunk(L, "M.material = 'nowhere'\n"), "");
        EXPECT_EQ(Eval(L, "M.material"), QV::VFXLightningScript::kOwnMaterialName);
    });
}

}  // namespace qv_vfx_script_objects_test
