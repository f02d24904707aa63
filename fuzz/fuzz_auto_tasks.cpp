// Fuzzes the unattended run's inputs: the task file the "process_tasks" option names (a Lua script whose
// "tasks" table says what to boot into, which timed tasks to run in the race and what to do at the finish)
// and the "bench" option's "<level>:<race>" value. The input is a task file, run as its load runs it,
// then its settings and boot table are applied, its in-game tasks driven for a few updates and its finish
// task run; its first line is also taken as a "bench" value. The script is bounded as any data script is
// here, and the operations that write files or make folders are taken away from it.
// Properties checked: nothing crashes or hangs; a "bench" value with a colon is taken, and its level and race
// come back from the benchmark's script exactly as they were given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/core/settings/GameSetupData.h"
#include "game/debug/automation/CAutoTaskManager.h"

namespace {

constexpr std::size_t kQvFuzzTaskBytes = 1 << 16;
constexpr int kQvFuzzUpdates = 4;

// The operations that write files or make folders where the script says.
const char* const kQvFuzzWritingOperations[] = {"screenshot", "create_accessory_thumbnails", "save_virtual_texture_log"};

std::vector<std::string> QvFuzzTaskSeeds() {
    return {
        "sample:race_lap\n"
        "tasks = { boot_to_game = { level = 'sample', race = 'race_lap', environment = 'sample', game_type = 'classic',\n"
        "  peds_enabled = false, cops_enabled = true, minimal_level = true, sky_enabled = 1, benchmarking_enabled = false,\n"
        "  players = { { human = true, car = 'Ironclad' }, { human = false, car = 'hatchet' } },\n"
        "  game_settings = { laps = 2, game_length = 120.5, ai = true, name = 'x' } },\n"
        "  in_game_tasks = { { do_task = function() auto:set_hud(false) end, delay = 1 },\n"
        "                    { do_task = function() auto:set_camera({ target_mode = '+xz' }) end, delay = 2 } },\n"
        "  race_finished_task = function() auto:quit() return true end }\n",
        "a\"b\\:c\\0d\ntasks = { boot_to_game = { level = 7, race = {}, players = 'x' }, in_game_tasks = { 1, { delay = -1 },"
        " { do_task = 5 } }, race_finished_task = 'x' }",
        "x\ntasks = { in_game_tasks = { { do_task = function() while true do end end, delay = 0 } } }",
        "no colon\ntasks = 5 Process = nil",
    };
}

// The manager with its "auto" object bound and stripped of the writing operations, and without the libraries
// a task has no business with here.
void QvFuzzStrip(CAutoTaskManager& manager) {
    lua_State* L = manager.GetLua()->GetLuaState();
    qv_fuzz::TakeAwayUnsafeLibraries(L);
    QV::CLuaClass<CAutoTaskManager>::SetGlobal(*manager.GetLua(), "auto", &manager);
    qv_LuaPushClassMetatable(L, CAutoTaskManager::kLuaClassName);
    lua_getfield(L, -1, "__index");
    for (const char* name : kQvFuzzWritingOperations) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 2);
    lua_getglobal(L, "auto");
    for (const char* name : kQvFuzzWritingOperations) {
        lua_getfield(L, -1, name);
        if (!lua_isnil(L, -1)) qv_fuzz::Fail("a writing operation is still reachable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// The text at a global path of the manager's state, or "(none)".
std::string QvFuzzText(CAutoTaskManager& manager, const char* path) {
    lua_State* L = manager.GetLua()->GetLuaState();
    const int top = lua_gettop(L);
    std::string text = "(none)";
    if (qv_LuaGetGlobalPath(L, path) && lua_type(L, -1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* at = lua_tolstring(L, -1, &length);
        text.assign(at, length);
    }
    lua_settop(L, top);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzTaskSeeds());
    qv_fuzz::SilenceLog();
    // Whatever a report or a log would write relative to the working folder goes into a scratch folder.
    static const std::string scratch = "/tmp/qv_fuzz_tasks_" + std::to_string(static_cast<long>(::getpid()));
    std::filesystem::create_directories(scratch);
    if (::chdir(scratch.c_str()) != 0) qv_fuzz::Fail("cannot enter the scratch folder");
    // Removed when the process ends normally.
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::current_path("/", ignored);
            std::filesystem::remove_all(scratch, ignored);
        }
    } remover;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzTaskBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    {
        const std::string bench = text.substr(0, text.find('\n'));
        CAutoTaskManager manager;
        QvFuzzStrip(manager);
        const qv_fuzz::LuaBudget budget(manager.GetLua()->GetLuaState());
        const std::size_t colon = bench.find(':');
        if (manager.LoadBenchmark(bench) && colon != std::string::npos) {
            if (QvFuzzText(manager, "tasks.boot_to_game.level") != bench.substr(0, colon) ||
                QvFuzzText(manager, "tasks.boot_to_game.race") != bench.substr(colon + 1))
                qv_fuzz::Fail("the benchmark's level or race came back changed");
        } else if (colon != std::string::npos) {
            qv_fuzz::Fail("a benchmark value with a colon was refused");
        }
    }

    // The task file's run as its load runs it (the load binds "auto" afresh, which would give the writing
    // operations back: the stripped binding runs the text itself).
    CAutoTaskManager manager;
    QvFuzzStrip(manager);
    const qv_fuzz::LuaBudget budget(manager.GetLua()->GetLuaState());
    if (!manager.RunText(text)) return 0;
    manager.InstallProcessScript();
    manager.ApplyGameSettings();
    GameSetupData setup;
    manager.ApplyBootToGame(setup);
    for (int i = 0; i < kQvFuzzUpdates; ++i) manager.RunInGameTasks();
    manager.RunRaceFinishedTask();
    return 0;
}
