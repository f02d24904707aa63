// The race set-up settings as the game reads and writes them: typed properties of the menu library's
// settings store (IGameApplication::GetSettings), addressed by SettingKey.
//
// While there is no store (no application, or no menus yet) the setters do nothing and the getters read
// what a fresh property holds: the empty text, 0, false.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/settings/SettingKey.h"

class CZorvProperties;
class CZorvProperty;

// The settings store, or null.
CZorvProperties* GameSetup_GetSettings();
// The store's property of the key (made when absent), or null without a store.
CZorvProperty* GameSetup_GetProperty(SettingKey key);

// Typed writes and reads of one setting; without a store writes do nothing and reads give 0, false, "".
void GameSetup_WriteS32(SettingKey key, std::int32_t value);
void GameSetup_WriteU32(SettingKey key, std::uint32_t value);
void GameSetup_WriteBool(SettingKey key, bool value);
void GameSetup_WriteFloat(SettingKey key, float value);
void GameSetup_WriteText(SettingKey key, const char* value);
std::int32_t GameSetup_ReadS32(SettingKey key);
std::uint32_t GameSetup_ReadU32(SettingKey key);
bool GameSetup_ReadBool(SettingKey key);
float GameSetup_ReadFloat(SettingKey key);
std::string GameSetup_ReadText(SettingKey key);

void GameSetup_SetLevel(const char* level);
void GameSetup_SetRace(const char* race);
std::string GameSetup_GetLevel();
std::string GameSetup_GetRace();
void GameSetup_SetNumberAICars(std::int32_t count);
std::int32_t GameSetup_GetNumberAICars();
// Nothing during a network race or a network session.
void GameSetup_SetNumberPlayerCars(std::int32_t count);
// 1 in a network race or session; else "number_player_cars" when below 1, otherwise 1.
std::int32_t Game_GetLocalPlayerCarCount();
// The zero-based slot of player 0..3 ("player<n+1>_slot" minus 1 when positive, as stored when 0 or
// below); -1 for any other player index.
std::int32_t GameSetup_GetPlayerSlot(std::int32_t player);
// These write the setting only; the setup info's fields follow through its change handler.
void GameSetup_SetStartingCredit(std::uint32_t credit);
void GameSetup_SetRepairs(bool on);
void GameSetup_SetCarsOnMap(bool on);
void GameSetup_SetPowerups(const char* mode);
// "steam_online_enabled" = the platform services' online status (signed on; false without services).
void GameSetup_UpdateOnlineStatus();
// True while the game runs in a network session or race: the current race made in one, or the
// "in_network_session" setting, which the network game writes into the same store.
bool GameSetup_IsNetworkSession();
