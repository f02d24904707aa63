#include "game/debug/automation/CAutoTaskManager.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/content/front/qv_Content.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/CAutoCamera.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/debug/automation/BenchmarkReport.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The defaults of `tasks.boot_to_game`.
constexpr const char* kQvDefaultEnvironment = "Rustport_City";
constexpr const char* kQvDefaultLevel = "aardvark";
constexpr const char* kQvDefaultRace = "none";
constexpr const char* kQvDefaultGameType = "dev_race";
// The power-ups setting of the benchmark's race: the menus' race set-up's.
constexpr const char* kQvBenchmarkPowerups = "respawn";
// The local controllers the first humans take; humans past them have none.
constexpr std::int32_t kQvLocalControllers = 4;
constexpr std::int32_t kQvNoController = -1;
// The menus' table whose fields are the game rules' parameters.
constexpr const char* kQvRulesParameters = "game_rules_parameters";

QV_DEFINE_SETTING_KEY(MinimalLevelKey, "minimal_level")
QV_DEFINE_SETTING_KEY(PedsKey, "peds")
QV_DEFINE_SETTING_KEY(SplinesKey, "splines")
QV_DEFINE_SETTING_KEY(CopsKey, "cops")
QV_DEFINE_SETTING_KEY(SkyEnabledKey, "sky_enabled")
QV_DEFINE_SETTING_KEY(EnableVfxTestbedKey, "enable_vfx_testbed")

// The driver the in-game tasks run under: it counts the current task's delay down by the updates passed
// and runs tasks in order until one sets a delay; then the boot chain's next race, or the final task once.
const char* const kQvProcessScript[] = {
    "finished = false",
    "current_boot = 0",
    "current_task = 1",
    "delay_time = 0",
    "Process = function( t )",
    "\tif finished then",
    "\t\treturn",
    "\tend",
    "\tif delay_time > 0 then",
    "\t\tdelay_time = delay_time - t",
    "\tend",
    "\tif delay_time > 0 then",
    "\t\treturn",
    "\tend",
    "\tdelay_time = 0",
    "\twhile current_task <= #tasks.in_game_tasks and delay_time == 0 do",
    "\t\tdelay_time = tasks.in_game_tasks[current_task].delay",
    "\t\ttasks.in_game_tasks[current_task].do_task()",
    "\t\tcurrent_task = current_task + 1",
    "\tend",
    "\tif tasks.boot_chain and #tasks.boot_chain > current_boot then",
    "\t\tcurrent_task = 1",
    "\t\tcurrent_boot = current_boot + 1",
    "\t\ttasks.boot_to_game = tasks.boot_chain[ current_boot ]",
    "\t\tauto:reload_race()",
    "\telseif tasks.final_task then",
    "\t\ttasks.final_task()",
    "\t\tfinished = true",
    "\tend",
    "end",
};

// The value at a global path as a string, a bool, only when it has that type.
bool ReadString(lua_State* L, const char* path, std::string* out) {
    qv_LuaGetGlobalPath(L, path);
    const bool found = lua_type(L, -1) == LUA_TSTRING;
    if (found) *out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return found;
}

bool ReadBool(lua_State* L, const char* path, bool* out) {
    qv_LuaGetGlobalPath(L, path);
    const bool found = lua_type(L, -1) == LUA_TBOOLEAN;
    if (found) *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return found;
}

bool IsNil(lua_State* L, const char* path) {
    qv_LuaGetGlobalPath(L, path);
    const bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return nil;
}

std::u16string Widened(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The race just driven, as the report states it.
BenchmarkRaceData CollectRaceData() {
    BenchmarkRaceData data;
    data.level = GameSetup_GetLevel();
    data.race = GameSetup_GetRace();
    data.hasLevelRecord = !data.level.empty();
    IGameApplication* application = IGameApplication::GetInstance();
    if (CConfig* config = application ? application->GetConfig() : nullptr) data.config = &config->GetConfigTree();
    CGameRace* race = CGameRace::GetCurrent();
    if (!race) return data;
    data.loadTime = race->GetLoadingTime();
    if (CGamePlayerManager* players = race->GetPlayerManager()) {
        for (CGamePlayer* player : players->GetAllPlayers()) {
            CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
            // A car's split half waits out of the world for a split: it is the same car, not another one in
            // the race.
            if (vehicle && vehicle->IsSplitHalf()) continue;
            data.vehicles.push_back(vehicle ? vehicle->GetVehicleName() : std::string());
        }
    }
    for (const RaceCameraSample& sample : race->GetCameraSamples()) {
        BenchmarkFrame frame;
        frame.periodMs = sample.stepMs;
        frame.position[0] = sample.position.x;
        frame.position[1] = sample.position.y;
        frame.position[2] = sample.position.z;
        frame.forward[0] = sample.axisZ.x;
        frame.forward[1] = sample.axisZ.y;
        frame.forward[2] = sample.axisZ.z;
        data.frames.push_back(frame);
    }
    // The render device's tracked texture and buffer names with their live sizes (tracking is on for
    // benchmark runs), for the VRAM sheets.
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (use) {
            data.textures = use->GetRenderDevice()->GetTrackedTextures();
            data.buffers = use->GetRenderDevice()->GetTrackedBuffers();
        }
    }
    return data;
}

}  // namespace

CAutoTaskManager::CAutoTaskManager() : m_lua(std::make_unique<QV::CLua>()) {}

CAutoTaskManager::~CAutoTaskManager() {
    if (m_lua) {
        QV::CStack stack(*m_lua);
        stack.clearGlobal("auto");
    }
    // The race's grip must not keep the framing camera as it goes.
    if (CGameRace* race = CGameRace::GetCurrent(); race && m_autoCamera) {
        if (CGameCameraGrip* grip = race->GetCameraGrip(0)) grip->ReleaseOutsideMount(m_autoCamera.get());
    }
    m_autoCamera.reset();
    m_virtualTexturePaths.clear();
    m_lua.reset();
}

void CAutoTaskManager::Bind() { QV::CLuaClass<CAutoTaskManager>::SetGlobal(*m_lua, "auto", this); }

bool CAutoTaskManager::RunText(const std::string& text) {
    // While a task script runs, look-ups search the mounted folders directly; the switch the run found comes
    // back after it, whatever the script set.
    const bool indexed = qv_Content_IsIndexed();
    qv_Content_SetIndexed(false);
    m_lua->setLastStatus(0);
    const bool ran = m_lua->parseStream(text.c_str()) == 0 && m_lua->getLastStatus() == 0;
    qv_Content_SetIndexed(indexed);
    return ran;
}

bool CAutoTaskManager::LoadTaskFile(const std::string& path) {
    Bind();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        qv_Log("Automation: the task file %s cannot be opened", path.c_str());
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!RunText(text.str())) {
        qv_Log("Automation: the task file %s did not run", path.c_str());
        return false;
    }
    InstallProcessScript();
    return true;
}

std::string CAutoTaskManager::LuaQuoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Lua's decimal escape: three digits, so a digit after it is not read into it.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03u", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string CAutoTaskManager::BenchmarkScript(const std::string& level, const std::string& race, bool replayCheck) {
    std::string text;
    text += "tasks = { boot_to_game = {\n";
    text += "level = " + LuaQuoted(level) + ",\n";
    text += "race = " + LuaQuoted(race) + ",\n";
    text += "players = {{ human=false, car=\"haulmaster\"},{ human=false, car=\"hatchet\"},{ human=false, car=\"kamiro\"},\n";
    text += "{ human=false, car=\"limo_big_shot\"},{ human=true,  car=\"Vanguard_R\"},{ human=false, car=\"cyclone\"},\t},\n";
    text += "game_type = \"death_race\", game_settings = {\tlaps = 1, game_length = 120, },\n";
    text += "peds_enabled = true, cops_enabled = true, damage_enabled = false, benchmarking_enabled = true";
    if (replayCheck) text += ", replay_check = true";
    text += "\t},\n";
    text += "in_game_tasks = {\n";
    text += "{ \tdo_task = function() end, delay = 1\t},\n";
    text += "{\tdo_task = function() end, delay = 3000 },\n";
    text += "{\tdo_task = function() end, delay = 1 },\n";
    text += "},\n";
    text += "race_finished_task = function()\tauto:quit()\tend, }\n";
    return text;
}

bool CAutoTaskManager::LoadBenchmark(const std::string& value, bool replayCheck) {
    // The benchmark is a task script like any other, not a set-up passed past the Lua host: the race
    // reads its boot-to-game table (ApplyBootToGame, again at every reload), its in-game tasks run under
    // the driver function and its race-finished task quits; a direct path would be a second way to do each.
    // The level and the race go in as quoted Lua strings, so whatever text they hold comes back unchanged.
    Bind();
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        qv_Log("Automation: \"bench\" needs <level>:<race>, got \"%s\"", value.c_str());
        return false;
    }
    if (!RunText(BenchmarkScript(value.substr(0, colon), value.substr(colon + 1), replayCheck))) return false;
    InstallProcessScript();
    return true;
}

void CAutoTaskManager::InstallProcessScript() {
    std::string text;
    for (const char* line : kQvProcessScript) {
        text += line;
        text += '\n';
    }
    RunText(text);
    std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
    lua_State* L = m_lua->GetLuaState();
    ReadBool(L, "tasks.boot_to_game.benchmarking_enabled", &m_benchmarking);
    ReadBool(L, "tasks.boot_to_game.damage_enabled", &m_damage);
    ReadBool(L, "tasks.boot_to_game.replay_check", &m_replayCheck);
}

bool CAutoTaskManager::ApplyGameSettings() {
    QV::CDataObject settings;
    {
        std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
        lua_State* L = m_lua->GetLuaState();
        if (IsNil(L, "tasks.boot_to_game")) return false;
        if (qv_LuaGetGlobalPath(L, "tasks.boot_to_game.game_settings") && lua_istable(L, -1)) settings.FromLuaTop(L);
        lua_pop(L, 1);
    }
    CGameUI* ui = GameUI_Get();
    QV::CLua* menus = ui ? ui->GetLuaContext() : nullptr;
    if (!menus || settings.GetNamedChildren().empty()) return true;
    std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
    lua_State* L = menus->GetLuaState();
    for (const auto& entry : settings.GetNamedChildren()) {
        double value = 0.0;
        switch (entry->GetType()) {
            case QV::CDataObject::kBool: value = entry->GetBool() ? 1.0 : 0.0; break;
            case QV::CDataObject::kInt: value = entry->GetInt(); break;
            case QV::CDataObject::kDouble: value = entry->GetDouble(); break;
            default: continue;
        }
        lua_pushnumber(L, value);
        const std::string path = std::string(kQvRulesParameters) + "." + entry->GetName();
        qv_LuaSetGlobalPath(L, path.c_str());
    }
    return true;
}

void CAutoTaskManager::ApplyBootToGame(GameSetupData& setup) {
    QV_ASSERT_MSG(m_lua, "the boot task runs on the task manager's Lua state");
    std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
    lua_State* L = m_lua->GetLuaState();
    std::string environment = kQvDefaultEnvironment;
    std::string level = kQvDefaultLevel;
    std::string race = kQvDefaultRace;
    std::string gameType = kQvDefaultGameType;
    bool peds = true, splines = true, minimal = false, cops = true, sky = true, testbed = false;
    ReadString(L, "tasks.boot_to_game.environment", &environment);
    ReadString(L, "tasks.boot_to_game.level", &level);
    ReadString(L, "tasks.boot_to_game.race", &race);
    ReadString(L, "tasks.boot_to_game.game_type", &gameType);
    ReadBool(L, "tasks.boot_to_game.peds_enabled", &peds);
    ReadBool(L, "tasks.boot_to_game.peds_splines_enabled", &splines);
    ReadBool(L, "tasks.boot_to_game.minimal_level", &minimal);
    ReadBool(L, "tasks.boot_to_game.cops_enabled", &cops);
    ReadBool(L, "tasks.boot_to_game.sky_enabled", &sky);
    ReadBool(L, "tasks.boot_to_game.enable_vfx_testbed", &testbed);
    setup.SetEnvironment(environment.c_str());
    GameSetup_SetLevel(level.c_str());
    GameSetup_SetRace(race.c_str());
    setup.SetGameType(gameType.c_str());
    GameSetup_WriteS32(MinimalLevelKey(), minimal ? 1 : 0);
    GameSetup_WriteS32(PedsKey(), peds ? 1 : 0);
    GameSetup_WriteS32(SplinesKey(), splines ? 1 : 0);
    GameSetup_WriteBool(CopsKey(), cops);
    GameSetup_WriteBool(SkyEnabledKey(), sky);
    GameSetup_WriteBool(EnableVfxTestbedKey(), testbed);
    // A benchmark measures the race a player plays, and the menus' race set-up plays it with the level's
    // pick-ups (collected ones come back). Nothing else sets the power-ups setting in an automated run, so
    // without this the benchmark's pick-ups would stay away.
    if (m_benchmarking) GameSetup_SetPowerups(kQvBenchmarkPowerups);

    std::vector<GameSetupSlot> slots;
    std::int32_t humans = 0;
    if (qv_LuaGetGlobalPath(L, "tasks.boot_to_game.players") && lua_istable(L, -1)) {
        const int list = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, list) != 0) {
            if (lua_istable(L, -1)) {
                GameSetupSlot slot;
                slot.car = "default";
                const int entry = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, entry) != 0) {
                    const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
                    if (key && std::string(key) == "human") {
                        if (lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1)) {
                            slot.type = kQvSlotHuman;
                            slot.localOrder = humans < kQvLocalControllers ? humans : kQvNoController;
                            ++humans;
                        } else {
                            slot.type = kQvSlotComputer;
                            slot.localOrder = kQvNoController;
                        }
                    } else if (key && std::string(key) == "car" && lua_type(L, -1) == LUA_TSTRING) {
                        slot.car = lua_tostring(L, -1);
                    }
                    lua_pop(L, 1);
                }
                // A task's players are named after their cars. The name shown for a computer player is its
                // display name, so it carries the car's name too, or the HUD would show it nameless.
                slot.name = Widened(slot.car);
                slot.shortName = slot.name;
                slot.narrowName = slot.car;
                slots.push_back(std::move(slot));
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    // Humans first, then the others after them in their order.
    std::int32_t human = 0, other = 0;
    for (GameSetupSlot& slot : slots) slot.playerNumber = slot.type == kQvSlotHuman ? ++human : humans + ++other;
    if (!slots.empty()) {
        setup.participants = std::move(slots);
        GameSetup_SetNumberPlayerCars(humans);
        GameSetup_SetNumberAICars(other);
    } else {
        GameSetup_SetNumberPlayerCars(0);
        GameSetup_SetNumberAICars(0);
    }
}

void CAutoTaskManager::RunInGameTasks() {
    QV_ASSERT_MSG(m_lua, "in-game tasks run on the task manager's Lua state");
    if (!m_autoCamera) m_autoCamera = std::make_unique<CAutoCamera>();
    std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
    lua_State* L = m_lua->GetLuaState();
    if (IsNil(L, "tasks.in_game_tasks")) return;
    const int top = lua_gettop(L);
    lua_getglobal(L, "Process");
    lua_pushinteger(L, 1);
    if (lua_pcall(L, 1, 0, 0) != 0) qv_LuaReportError(L);
    lua_settop(L, top);
}

bool CAutoTaskManager::RunRaceFinishedTask() {
    QV_ASSERT_MSG(m_lua, "the race-finished task runs on the task manager's Lua state");
    std::lock_guard<QV::CLuaLock> lock(*m_lua->GetLuaLock());
    lua_State* L = m_lua->GetLuaState();
    const int top = lua_gettop(L);
    bool result = false;
    if (qv_LuaGetGlobalPath(L, "tasks.race_finished_task")) {
        if (lua_pcall(L, 0, 1, 0) != 0) {
            qv_LuaReportError(L);
        } else {
            result = lua_toboolean(L, -1) != 0;
        }
    }
    lua_settop(L, top);
    return result;
}

bool CAutoTaskManager::OnPlayerFinished() {
    if (m_benchmarking) {
        IGameApplication* application = IGameApplication::GetInstance();
        Benchmark_WriteReport(application ? application->GetDiagnosticsFolder() : std::string(), CollectRaceData());
    }
    // The replay check plays the race back first; the race-finished task (a benchmark's quit) follows its
    // verdict.
    if (CGameRace* race = CGameRace::GetCurrent(); race && m_replayCheck) {
        race->StartReplayCheck([this](bool) { RunRaceFinishedTask(); });
        return true;
    }
    RunRaceFinishedTask();
    return true;
}
