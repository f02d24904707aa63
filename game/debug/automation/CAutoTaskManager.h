// CAutoTaskManager: the unattended run. Made at start-up for "process_tasks" (a task script, a Lua file)
// or "bench" (a level and a race joined by a colon, which makes a fixed benchmark script), it boots
// straight into the race the script's `tasks.boot_to_game` names, runs the timed `tasks.in_game_tasks`
// once per racing update through a generated driver function `Process`, and acts at the human's finish
// (the benchmark report, the replay check when `tasks.boot_to_game.replay_check` asks for it, then
// `tasks.race_finished_task`). Its own Lua host holds the script, the driver
// and every task's data; the script reaches the manager as the global "auto" (class "AutoTaskManager",
// its methods in AutoTaskOperations.cpp).
//
// The texts it generates take the command line's level and race as Lua string literals (escaped), never
// as spliced source: a quote in a name cannot run code.
//
// Threads: main thread only; every use of the Lua host holds its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/IAutomatedTasks.h"

namespace QV {
class CLua;
}
class CAutoCamera;
class CGameRace;
class GameSetupData;
class IStack;

class CAutoTaskManager : public QV::CLuaClass<CAutoTaskManager>, public IAutomatedTasks, public ICameraAutomation {
public:
    static constexpr const char* kLuaClassName = "AutoTaskManager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CAutoTaskManager> kLuaMethods[];

    CAutoTaskManager();
    ~CAutoTaskManager() override;
    CAutoTaskManager(const CAutoTaskManager&) = delete;
    CAutoTaskManager& operator=(const CAutoTaskManager&) = delete;

    // The "process_tasks" start: runs the file's text in the host. False when it cannot be opened or the
    // run reported an error.
    bool LoadTaskFile(const std::string& path);
    // The "bench" start: "<level>:<race>" makes the benchmark script. False without a ":" or on an error.
    // With replayCheck ("bench_replay") the script's boot-to-game row asks for the replay check.
    bool LoadBenchmark(const std::string& value, bool replayCheck = false);
    // The benchmark script's text for a level and a race.
    static std::string BenchmarkScript(const std::string& level, const std::string& race, bool replayCheck = false);
    // A text as a Lua string literal, quotes included.
    static std::string LuaQuoted(const std::string& text);
    // Installs the driver function and reads the benchmarking and damage switches.
    void InstallProcessScript();
    // True when `tasks.boot_to_game` exists; its `game_settings` become the menus' rules parameters.
    bool ApplyGameSettings();
    // Fills the game set-up from `tasks.boot_to_game`: names, switches and slots.
    void ApplyBootToGame(GameSetupData& setup);
    // The result of `tasks.race_finished_task` (false when there is none or it raised).
    bool RunRaceFinishedTask();
    // Runs text in the host; false when it did not compile or raised.
    bool RunText(const std::string& text);

    QV::CLua* GetLua() const { return m_lua.get(); }
    CAutoCamera* GetAutoCamera() const { return m_autoCamera.get(); }
    std::set<std::string>& GetVirtualTexturePaths() { return m_virtualTexturePaths; }

    // ---- IAutomatedTasks ----
    bool IsBenchmarkingEnabled() const override { return m_benchmarking; }
    // The boot-to-game row's "replay_check": at the human's finish the race's recording is played back and
    // compared with the race (CRaceReplayCheck), before the race-finished task runs.
    bool IsReplayCheckEnabled() const { return m_replayCheck; }
    bool IsDamageEnabled() const override { return m_damage; }
    bool IsVehicleIkEnabled() const override { return m_vehicleIk; }
    bool IsAIDrivingRequested() const override { return m_benchmarking; }
    void RunInGameTasks() override;
    bool OnPlayerFinished() override;

    // ---- ICameraAutomation ----
    bool IsTaskRunning() override { return true; }

    // ---- Script methods (AutoTaskOperations.cpp), in dispatch order ----
    int set_hud(IStack& stack);
    int set_fog(IStack& stack);
    int disable_umbra(IStack& stack);
    int set_ai_active(IStack& stack);
    int set_camera(IStack& stack);
    int screenshot(IStack& stack);
    int create_accessory_thumbnails(IStack& stack);
    int quit(IStack& stack);
    int restart(IStack& stack);
    int get_player_paint_jobs(IStack& stack);
    int set_player_paint_job(IStack& stack);
    int set_player_default_paint_job(IStack& stack);
    int get_car_structure_bounds(IStack& stack);
    int enable_content_system_indexing(IStack& stack);
    int log_common_textures(IStack& stack);
    int log_virtual_textures(IStack& stack);
    int save_virtual_texture_log(IStack& stack);
    int reload_race(IStack& stack);
    int activate_crush_test(IStack& stack);
    int run_crush_script(IStack& stack);
    int start_crush_script(IStack& stack);
    int enable_vehicle_ik(IStack& stack);

private:
    // Binds the manager in the host as "auto".
    void Bind();
    // The auto camera (made on first use) becomes the race's first player's camera.
    CAutoCamera* HandAutoCameraToFirstPlayer(CGameRace& race);

    std::unique_ptr<QV::CLua> m_lua;
    std::unique_ptr<CAutoCamera> m_autoCamera;
    bool m_benchmarking = false;
    bool m_damage = true;
    bool m_replayCheck = false;
    std::set<std::string> m_virtualTexturePaths;
    bool m_vehicleIk = true;
};

// ---- Pieces of the operations that stand on their own ----
// The parallel camera's direction of a "target_mode" text that begins with "+" or "-": each "x", "y" or
// "z" after a sign sets its component to -1 (after "+") or +1 (after "-"); other characters are skipped.
// False for a text without a leading sign.
bool AutoTask_DirectionFromMode(const std::string& mode, float out[3]);
// The thumbnails' folder: the target with "\" appended when it lacks one, ".\screenshots\accessories\"
// when it is empty.
std::string AutoTask_ThumbnailFolder(const std::string& target);
// The thumbnail's name of an accessory file: the path in lower case without its "\accessory.cnt" (or
// "\accessory"), and of that the part after the last "\".
std::string AutoTask_AccessoryName(const std::string& path);
// The "_bounds.lua" text of a parallel camera at x, z framing width x height between its clip distances.
std::string AutoTask_BoundsFile(float x, float z, float width, float height, float nearClip, float farClip);
// One batch-argument line per path under "\content\textures" (compared in lower case): the part from
// there on, in lower case without its extension, "/" read as "\" and every "\" doubled, as " \"+:<part>.img\" ^".
std::string AutoTask_CommonTextureLines(const std::vector<std::string>& paths);
// The virtual-texture log (an XML "Knapsack" of the paths, those under "\NON_VT\" left out).
std::string AutoTask_VirtualTextureLog(const std::set<std::string>& paths);
