// CCheatManager: the race's registry of named debug and cheat commands. Each command has a name, a handler
// and an optional keyboard shortcut; commands fire by their shortcut (polled once per racing frame), by
// name from the menus' scripts through the object "cheat" (CCheatInterface), and, for the powerup gift,
// by a powerup's name.
//
// Ten groups hold the commands (group 0 the configured names no group holds: each gives the powerup of its
// name). Shortcuts come from the optional script module "scripts.cheat_config": its list "cheats" (each
// binding also needs exactly its modifiers and never fires during a crush test) and its table "hidden"
// (each binding as written), every binding a table with "text" (the command) and "shortcut" (tokens joined
// by "-": modifiers "alt", "ctrl", "shift" with their "L"/"R" forms, "F9", "F10", "NO_CRUSH", and key
// names). A later binding of a command replaces an earlier one, with a warning.
//
// Threads: main thread only (the race's update and the menus' Lua calls).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/race/RaceCheats.h"

class CCheatManager;
class CLevelNavMap;

using CheatHandler = void (*)(const std::string* name);

// The menus' script object "cheat" (class "CheatInterface"): "run" (command name) and "grant_power_up"
// (powerup name).
class CCheatInterface : public QV::CLuaClass<CCheatInterface> {
public:
    static constexpr const char* kLuaClassName = "CheatInterface";
    static constexpr const char* kGlobalName = "cheat";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CCheatInterface> kLuaMethods[];

    explicit CCheatInterface(CCheatManager* manager) : m_manager(manager) {}
    ~CCheatInterface() override;
    CCheatInterface(const CCheatInterface&) = delete;
    CCheatInterface& operator=(const CCheatInterface&) = delete;

    int run(IStack& stack);
    int grant_power_up(IStack& stack);

private:
    CCheatManager* m_manager;
};

// Gives the powerup of the name: to the first player's vehicle while the cheat destination switch is on
// (at start), else to every computer opponent; in a networked race as the vehicle's powerup input event
// (type 4, the name and its zero byte). An unknown name gives nothing.
void Cheat_GivePowerUp(const std::string* name);
// The paint-job step over -1 (the vehicle's own paint) to count - 1, wrapping at both ends.
int Cheat_StepPaintJob(int index, int count, int step);
// The sun's next shadow filter kind: 2 to 3, 3 to 4, anything else to 2.
std::int32_t Cheat_NextShadowFilter(std::int32_t kind);
// The coarse ped-cull count one level more (or less) detailed.
std::int32_t Cheat_CoarseCullCount(std::int32_t count, bool more);
// The two lines the navigation-map print writes while it is on: the display's show mode and join type with
// a display and a map, the no-data message for both with a display but no map, and the unknown texts
// without a display.
struct CheatNavMapTexts {
    const char* showMode;
    const char* joinType;
};
CheatNavMapTexts Cheat_NavMapTexts(const CLevelNavMap* display);
// Whether the navigation-map print is on ("NAVMAPHUDON" sets it, "NAVMAPHUDOFF" clears it).
bool Cheat_IsNavMapPrintOn();
// The destination switch of the powerup gift (true: the first player).
bool Cheat_GetDestinationIsPlayer();
void Cheat_SetDestinationIsPlayer(bool player);
// The HUD message test's index (0-23): "HUD_MSG_NEXT" moves it on, "HUD_MSG_SHOW" shows its entry.
int Cheat_GetHudMessageIndex();
void Cheat_SetHudMessageIndex(int index);
// The HUD elements a debugging session can hide or re-text through their UI properties (the first
// element of each; no command does yet): the recovery timer and the network notification.
enum class CheatHudElement { kRecoveryTimer, kNetworkNotification };
// Hides the element: "hide_<element>[1]" and "<element>[1]" both set true, the second telling the HUD
// that the element changed.
void Cheat_HideHudElement(CheatHudElement element);
// Gives the element a text: "change_text_<element>[1]" set to it and "<element>[1]" set true. A null
// text is the empty one.
void Cheat_SetHudElementText(CheatHudElement element, const char* text);

class CCheatManager : public IRaceCheats {
public:
    // Shortcut flags, the high 32 bits of a shortcut.
    static constexpr std::uint32_t kNoShortcut = 0x80000000u;
    static constexpr std::uint32_t kLeftShift = 0x40000000u;
    static constexpr std::uint32_t kLeftAlt = 0x20000000u;
    static constexpr std::uint32_t kLeftCtrl = 0x10000000u;
    static constexpr std::uint32_t kF9 = 0x08000000u;
    static constexpr std::uint32_t kNoCrush = 0x04000000u;
    static constexpr std::uint32_t kExactModifiers = 0x02000000u;
    static constexpr std::uint32_t kRightShift = 0x00800000u;
    static constexpr std::uint32_t kRightAlt = 0x00400000u;
    static constexpr std::uint32_t kRightCtrl = 0x00200000u;
    static constexpr std::uint32_t kF10 = 0x00100000u;
    static constexpr std::uint32_t kNetworkAllowed = 0x00080000u;
    static constexpr std::uint32_t kModifierMask = 0x78F00000u;
    static constexpr int kGroupCount = 10;

    struct Entry {
        std::uint64_t shortcut = static_cast<std::uint64_t>(kNoShortcut) << 32;
        CheatHandler handler = nullptr;
        std::uint32_t Flags() const { return static_cast<std::uint32_t>(shortcut >> 32); }
        std::uint32_t Key() const { return static_cast<std::uint32_t>(shortcut); }
    };
    using Group = std::map<std::string, Entry>;

    // Publishes "cheat" in the menus' Lua state, fills the groups and reads the configuration.
    CCheatManager();
    ~CCheatManager() override;
    CCheatManager(const CCheatManager&) = delete;
    CCheatManager& operator=(const CCheatManager&) = delete;

    // Runs the command of exactly that name (the first group that has it); an unknown name does nothing.
    // True when a command of the name exists (a command without a handler does nothing, and is true).
    bool RunCheat(const std::string& name);
    bool Update() override;
    void PostUpdate() override;
    void ResetAutoWin() override { m_autoWinMode = 0; }
    void SetAutoWinMode(std::int32_t mode);
    // One step of the automatic win of the stored mode (racing and running only); the poll runs it every
    // racing frame after the shortcuts.
    void RunAutoWin();

    void LoadConfig();
    // The Lua value at stack position 1 (a list of binding tables; a table of bindings).
    void ReadCheatList(lua_State* L);
    void ReadCheatTable(lua_State* L, bool fromCheatsTable);
    // Key code in the low 32 bits, flags in the high 32 bits; "no shortcut" when no token is recognised or
    // a key name is unknown.
    static std::uint64_t ParseShortcut(std::string text, bool fromCheatsTable);

    const std::vector<Group>& GetGroups() const { return m_groups; }
    // The entry of the name in the first group that has it, or null.
    const Entry* FindEntry(const std::string& name) const;
    std::int32_t GetAutoWinMode() const { return m_autoWinMode; }

private:
    void ApplyBinding(const std::string& name, const std::string& shortcut, bool fromCheatsTable);
    bool PollGroup(const Group& group, std::uint32_t held, bool networked);

    CCheatInterface m_interface{this};
    std::vector<Group> m_groups;
    std::int32_t m_autoWinMode = 0;
    std::int32_t m_autoWinStep = 0;
    std::int32_t m_autoWinTime = 0;
};

// The maker the application installs for the race.
std::unique_ptr<IRaceCheats> Cheats_MakeRaceManager();
