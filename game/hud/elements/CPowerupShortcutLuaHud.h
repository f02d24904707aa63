// CPowerupShortcutLuaHud ("pup_shortcut_cross"): the power-up shortcut cross, four slots per HUD player,
// each naming a power-up the player selects or buys with one input. The slot names live in the
// properties "powerup_shortcut[n][i]" (filled from the player profile's "direction_1".."direction_4" at
// set-up; the menu may change them); every frame each named slot publishes whether its power-up is held
// ("available") and can be paid for ("affordable"), as the animations of
// "pup_shortcut_cross_icon_set_animation[i][n]" and "..._set_highlight_animation[i][n]", and raises
// "pup_shortcut_cross_icon_invalidate[i][n]" for the menu to consume.
//
// The Lua object "power_up_shortcut_lua_hud" (class "PowerupShortcutLuaHud") selects or buys a slot's
// power-up ("pis_purchase" must be "on"; "allow_loss_on_pup_buy", "free_pis"), saves a slot to the
// profile, and answers a power-up's details, a message, the vehicle's force-hand-brake flag and the
// substitute of an excluded power-up.
//
// Threads: construction, Initialise, deletion and the Lua methods on the main thread, between game
// updates; Update in the race's game update.
#pragma once

#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

class CGamePlayer;
class CPowerupShortcutLuaHud;
class CPowerupTypeInstance;

class CPowerupShortcutLuaHudInterface : public QV::CLuaClass<CPowerupShortcutLuaHudInterface> {
public:
    static constexpr const char* kLuaClassName = "PowerupShortcutLuaHud";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPowerupShortcutLuaHudInterface> kLuaMethods[];

    explicit CPowerupShortcutLuaHudInterface(CPowerupShortcutLuaHud* owner) : owner(owner) {}
    ~CPowerupShortcutLuaHudInterface() override;

    int ActivatePowerupShortcut(IStack& stack);
    int GetPowerupDetails(IStack& stack);
    int SetActive(IStack& stack);
    int CommitPowerupShortcutToProfile(IStack& stack);
    int ShowMessage(IStack& stack);
    int GetForceHandBrake(IStack& stack);
    int GetSubstituePowerup(IStack& stack);

    CPowerupShortcutLuaHud* owner;
};

// The states a slot last published (-1: never).
struct CPowerupShortcutSlot {
    std::int32_t state = -1;
    std::int32_t highlight = -1;
};

class CPowerupShortcutLuaHud : public ILuaHudElement {
public:
    static constexpr const char* kGlobalName = "power_up_shortcut_lua_hud";
    static constexpr int kSlots = 4;

    explicit CPowerupShortcutLuaHud(IHudElementHost& hud);
    ~CPowerupShortcutLuaHud() override;

    void Initialise() override;
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost&) override {}
    void Reset() override { m_active = false; }

    // 1 available and affordable, 2 available only, 3 affordable only, 4 neither. held: the instance the
    // player holds of it (null: none); credits: the player's.
    static std::int32_t SlotState(const CPowerupTypeInstance* held, std::int32_t price, std::int32_t credits);
    // The HUD player i's slot n now shows that state (nothing outside its slots).
    void PublishState(std::int32_t i, std::int32_t n, std::int32_t state);
    void PublishHighlight(std::int32_t i, std::int32_t n, std::int32_t state);

    // The Lua side (player: place in the local players' list from 1).
    bool ActivatePowerupShortcut(std::int32_t player, const std::string& name, bool suppress, bool forcePurchase);
    // CallOut, price, amount, kind ("", 0, 0, 0 without a definition).
    static std::tuple<std::string, std::int32_t, float, std::int32_t> GetPowerupDetails(const std::string& name);
    // false for a slot outside 1..4 (logged) or without the profile.
    static bool CommitToProfile(std::int32_t player, std::int32_t slot, const std::string& name);
    void ShowMessage(std::int32_t player, const std::string& tag);
    bool GetForceHandBrake(std::int32_t hudIndex) const;

    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    const std::vector<std::vector<CPowerupShortcutSlot>>& GetPlayerSlots() const { return m_playerSlots; }

private:
    const CGamePlayer* LocalPlayer(std::int32_t player) const;
    bool PurchasePowerup(CGamePlayer& player, const std::string& name, bool suppress, bool forcePurchase);

    IHudElementHost& m_hud;
    std::vector<std::vector<CPowerupShortcutSlot>> m_playerSlots;
    // Each HUD player's four slot property keys, in the players' order (empty for a player without a
    // profile): a player reads only its own.
    std::vector<std::vector<SettingKey>> m_slotKeys;
    CPowerupShortcutLuaHudInterface m_interface{this};
    bool m_active = false;
};
