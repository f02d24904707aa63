// ILuaHudElement: one piece of the in-race HUD (speedometer, race status, TRIAD levels...). An element never
// draws: it reads the race, its players and their vehicles and writes menu properties that the Lua menu
// "hud.main" draws from. The controller (CInGameHud, which they see as IHudElementHost) owns the elements of a race and drives them:
//   1. construction of every element, in the controller's fixed order;
//   2. Initialise on each, once (the main list in creation order, then the replay list);
//   3. every frame: Update for each local player slot on every element, then UpdateAll once;
//   4. deletion (at every race set-up before they are made again, on leaving the race, with the controller).
//
// The key helpers build indexed property keys piece by piece ("name[" n "]", "name[" n "][" k "]"), so the
// per-frame passes never build a name string; Hud_Invalidate raises an invalidate flag the menu clears.
//
// Threads: construction, Initialise and deletion on the main thread; Update and UpdateAll in the race's game
// update (a worker thread while the main thread renders). Elements hold no locks of their own: property
// writes take the property's own lock.
#pragma once

#include "game/core/settings/SettingKey.h"

#include <cstdint>

class CGamePlayer;
class IHudElementHost;
class CPlayerAnnouncer;
class CZorvProperty;

class ILuaHudElement {
public:
    virtual ~ILuaHudElement() = default;
    // Once, after every element of the race was made: the set-up and the properties that never change.
    virtual void Initialise() = 0;
    // Per frame, for each local player with a HUD slot (announcer's index is its HUD index).
    virtual void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) = 0;
    // Per frame, after every player's Update: the work that is not per player.
    virtual void UpdateAll(IHudElementHost& hud) = 0;
    // Back to the empty, inactive state.
    virtual void Reset() = 0;
};

// The key of prefix + decimal index + "]": prefix ends in "[" ("player_armour_level[").
SettingKey HudKey(const char* prefix, std::int32_t index);
// The key of prefix + n + "][" + k + "]".
SettingKey HudKey(const char* prefix, std::int32_t index, std::int32_t subIndex);
// The property of a key in the menus' store (made when absent), or null without a store.
CZorvProperty* Hud_PropertyByKey(SettingKey key);
// Sets the property true and flags it changed even when it was true already (the menu clears it).
void Hud_Invalidate(CZorvProperty* property);
void Hud_Invalidate(SettingKey key);
