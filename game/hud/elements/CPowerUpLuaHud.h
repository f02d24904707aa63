// CPowerUpLuaHud ("power_up_hud"): which power-up icons the menu shows for each HUD player, and in what
// state. A player has two icon lists: the fixed list gets every power-up it holds, the scrollable list
// only those it selects and fires by hand (kinds 3 to 5 without DisableManualActivation). Every frame the
// element compares the player's current instances (the vehicle's holder, then the race's global holder,
// ordered by activation time) with the icons it published last and writes only what changed: list
// entries added and removed, the icon state ("collect", "fire", "exhaust", "default") and the state
// that follows it ("fire", "exhaust", "overCapacity", ""), the fuse fraction, the held count, the
// sustained flag and the selected entry. Properties are keyed by a player key: 1 in a network race (the
// machine's one screen), otherwise the player's race number.
//
// The Lua object "power_up_lua_hud" (class "PowerupShortcutLuaHud", the name the shortcut cross also
// registers; the object keeps the table it was made with) answers `get_powerup_tokens` and `set_active`.
//
// Threads: construction, Initialise, deletion and the Lua methods on the main thread; Update in the race's
// game update.
#pragma once

#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPowerupTypeInstance;
class CPowerUpLuaHud;

class CPowerupLuaHudInterface : public QV::CLuaClass<CPowerupLuaHudInterface> {
public:
    static constexpr const char* kLuaClassName = "PowerupShortcutLuaHud";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPowerupLuaHudInterface> kLuaMethods[];

    explicit CPowerupLuaHudInterface(CPowerUpLuaHud* owner) : owner(owner) {}
    ~CPowerupLuaHudInterface() override;

    // (optional scrollable = false, optional HUD index = 1) -> the names of the shown power-ups.
    int GetPowerupTokens(IStack& stack);
    int SetActive(IStack& stack);

    CPowerUpLuaHud* owner;
};

// What the element last published for one power-up of one player.
struct CPowerUpIconInfo {
    bool sustained = false;
    std::int32_t status = 0;  // 0 shown; 2 gone, deleted at the end of the update
    float time = 0.0f;        // seconds
    std::int32_t count = 0;
    bool selectable = false;
    bool selected = false;
    bool atCapacity = false;
};

class CPowerUpLuaHud : public ILuaHudElement {
public:
    static constexpr const char* kGlobalName = "power_up_lua_hud";
    using IconMap = std::map<std::string, std::unique_ptr<CPowerUpIconInfo>>;

    explicit CPowerUpLuaHud(const IHudElementHost& hud);
    ~CPowerUpLuaHud() override;

    void Initialise() override;
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost&) override {}
    void Reset() override { m_active = false; }

    // The pass of one player key over its instances, already collected and ordered.
    void UpdateInstances(std::int32_t key, const std::vector<CPowerupTypeInstance*>& instances);
    // The names for the menu's list of the HUD player of that index (empty when there is none).
    std::vector<std::string> GetPowerupTokens(bool scrollable, std::int32_t hudIndex) const;

    // The player's vehicle's instances, then the race's global ones, by activation time (ties in that
    // order).
    static std::vector<CPowerupTypeInstance*> CollectInstances(const CGamePlayer& player);
    // The kept instances of one list: the selected one first, then those after it, then those before it.
    static std::vector<std::string> OrderTokens(const std::vector<CPowerupTypeInstance*>& instances, bool scrollable);
    // Kinds 3 to 5 without DisableManualActivation: both lists; every other power-up the fixed list only.
    static bool IsManual(const CPowerupTypeInstance& instance);
    // Seconds left: from the remaining charge, else from the end time, else 0 while held and -1 when not.
    static float TimeValue(const CPowerupTypeInstance& instance);

    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    const std::map<std::int32_t, std::unique_ptr<IconMap>>& GetPlayers() const { return m_players; }

private:
    void AddIcon(const CPowerupTypeInstance& instance, std::int32_t key);
    void MarkExhausted(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key);
    void RemoveIcon(std::int32_t key, const std::string& name, bool scrollable);
    void SelectIcon(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key);
    void RefreshTimed(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key, bool newly);
    void RefreshCharged(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key, bool newly);
    void RefreshCounted(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key, bool newly);
    void RefreshUnselectable(const CPowerupTypeInstance& instance, CPowerUpIconInfo& record, std::int32_t key,
                             bool newly);
    CPowerUpIconInfo* Find(std::int32_t key, const std::string& name) const;

    const IHudElementHost& m_hud;
    std::string m_selectedName;
    std::map<std::int32_t, std::unique_ptr<IconMap>> m_players;
    CPowerupLuaHudInterface m_interface{this};
    bool m_active = false;
};
