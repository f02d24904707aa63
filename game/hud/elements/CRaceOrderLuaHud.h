// CRaceOrderLuaHud ("race_order_hud"): the Lua race order list. One item per player of the race, named by
// the player's number i: its state ("race_order_item_state[i]": 6 left the network game, 5 completed, 4
// wrecked, 3 highlighted, 2 a local human, 1 anyone else, in that precedence), name, side image and terse
// score. The element flags "race_order_list"/"race_order_list_invalidate" when the players' positions no
// longer match the order it last handed out; the menu then asks for the order through the Lua object
// "race_order_lua_hud" (class "RaceOrderLuaHud"), which also plays the leader cue.
//
// Threads: construction, Initialise, deletion and the Lua methods on the main thread; UpdateAll in the
// race's game update.
#pragma once

#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <map>
#include <vector>

class CGamePlayer;
class CRaceOrderLuaHud;

class CRaceOrderLuaHudInterface : public QV::CLuaClass<CRaceOrderLuaHudInterface> {
public:
    static constexpr const char* kLuaClassName = "RaceOrderLuaHud";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CRaceOrderLuaHudInterface> kLuaMethods[];

    explicit CRaceOrderLuaHudInterface(CRaceOrderLuaHud* owner) : owner(owner) {}
    ~CRaceOrderLuaHudInterface() override;

    int GetRaceOrderTokens(IStack& stack);
    int SetActive(IStack& stack);
    int GetNetworkPlayer(IStack& stack);

    CRaceOrderLuaHud* owner;
};

class CRaceOrderLuaHud : public ILuaHudElement {
public:
    static constexpr const char* kGlobalName = "race_order_lua_hud";
    // Played when a local human takes the lead.
    static constexpr const char* kFoxLeadSound = "fox_lead";

    explicit CRaceOrderLuaHud(const IHudElementHost& hud);
    ~CRaceOrderLuaHud() override;

    void Initialise() override;
    void Update(CGamePlayer&, CPlayerAnnouncer&) override {}
    void UpdateAll(IHudElementHost& hud) override;
    void Reset() override {}

    // Each player's number mapped to its "position" (-1 when absent); the order handed out follows it.
    // Plays the leader cue when the leader changed to a local human (or the first cue is still due).
    std::vector<std::pair<std::int32_t, std::int32_t>> GetRaceOrderTokens();
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    bool IsFoxCuePending() const { return m_foxCuePending; }
    // The state code of a player by the precedence above.
    static std::int32_t StateOf(const CGamePlayer& player);
    // The first of the race's players with that number (null: none).
    CGamePlayer* FindPlayer(std::int32_t number) const;

private:
    const std::vector<CGamePlayer*>& Players() const;
    std::int32_t Leader() const;

    const IHudElementHost& m_hud;
    std::map<std::int32_t, std::int32_t> m_items;      // player number -> state last published
    std::map<std::int32_t, std::int32_t> m_watcherList;  // position -> player number, as last handed out
    CRaceOrderLuaHudInterface m_interface{this};
    bool m_active = false;
    bool m_foxCuePending = true;
};
