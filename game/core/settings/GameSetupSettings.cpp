/*
 * Reads and writes the race set-up values in the menus' shared property store, one setting per
 * call. Each access runs through GameSetup_GetProperty, which fetches the store afresh from the
 * application and looks the key up in it, so nothing is cached here and a store that appears later
 * is picked up by the next call. The null test after that lookup lets the calls run before the
 * menus exist. The player car functions also ask GameSetup_IsNetworkSession first, because a
 * network game overrides the local setting.
 */
#include "game/core/settings/GameSetupSettings.h"

#include "game/core/race/ICurrentRace.h"

#include "engine/services/qv_ServicesProvider.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/IGameApplication.h"

namespace {

constexpr std::int32_t kQvPlayersWithSlots = 4;

// The default branch answers player 4's key for any index above 2 or below 0, so the caller must
// check the range first, as GameSetup_GetPlayerSlot does.
const SettingKey& PlayerSlotKey(std::int32_t player) {
    switch (player) {
    case 0: return SettingKeys::player1_slot();
    case 1: return SettingKeys::player2_slot();
    case 2: return SettingKeys::player3_slot();
    default: return SettingKeys::player4_slot();
    }
}

}  // namespace

// Null has two causes, no application yet or an application without a store, and callers need not
// tell them apart.
CZorvProperties* GameSetup_GetSettings() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetSettings() : nullptr;
}

// The result is used at once and not kept by the functions below, so none of them depends on how
// long a property lives.
CZorvProperty* GameSetup_GetProperty(SettingKey key) {
    CZorvProperties* settings = GameSetup_GetSettings();
    return settings ? settings->getProperty(key) : nullptr;
}

void GameSetup_WriteS32(SettingKey key, std::int32_t value) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) property->setS32(value);
}

void GameSetup_WriteU32(SettingKey key, std::uint32_t value) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) property->setU32(value);
}

void GameSetup_WriteBool(SettingKey key, bool value) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) property->setBool(value);
}

void GameSetup_WriteFloat(SettingKey key, float value) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) property->setFloat(value);
}

void GameSetup_WriteText(SettingKey key, const char* value) {
    if (CZorvProperty* property = GameSetup_GetProperty(key)) property->setString(value);
}

std::int32_t GameSetup_ReadS32(SettingKey key) {
    CZorvProperty* property = GameSetup_GetProperty(key);
    return property ? property->getS32() : 0;
}

std::uint32_t GameSetup_ReadU32(SettingKey key) {
    CZorvProperty* property = GameSetup_GetProperty(key);
    return property ? property->getU32() : 0;
}

// The && gives false without a property, the same answer as a property holding false; a caller
// that must tell them apart has to use GameSetup_GetProperty.
bool GameSetup_ReadBool(SettingKey key) {
    CZorvProperty* property = GameSetup_GetProperty(key);
    return property && property->getBool();
}

float GameSetup_ReadFloat(SettingKey key) {
    CZorvProperty* property = GameSetup_GetProperty(key);
    return property ? property->getFloat() : 0.0f;
}

// Returned by value, so the caller's text does not change when the setting is written later.
std::string GameSetup_ReadText(SettingKey key) {
    CZorvProperty* property = GameSetup_GetProperty(key);
    return property ? std::string(property->getText()) : std::string();
}

void GameSetup_SetLevel(const char* level) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::level())) property->setString(level);
}

void GameSetup_SetRace(const char* race) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::race())) property->setString(race);
}

std::string GameSetup_GetLevel() { return GameSetup_ReadText(SettingKeys::level()); }

std::string GameSetup_GetRace() { return GameSetup_ReadText(SettingKeys::race()); }

void GameSetup_SetNumberAICars(std::int32_t count) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::number_ai_cars())) property->setS32(count);
}

std::int32_t GameSetup_GetNumberAICars() { return GameSetup_ReadS32(SettingKeys::number_ai_cars()); }

bool GameSetup_IsNetworkSession() {
    // A race that says no does not settle the answer: the setting is still read, which covers the
    // time when a session is on but no race exists.
    if (const ICurrentRace* race = ICurrentRace::Get(); race && race->IsInNetworkSession()) return true;
    CZorvProperty* property = GameSetup_GetProperty(SettingKeys::in_network_session());
    return property && property->getBool();
}

void GameSetup_SetNumberPlayerCars(std::int32_t count) {
    // The count is dropped without a sign to the caller, so the stored local number is still there
    // when the session ends.
    if (GameSetup_IsNetworkSession()) return;
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::number_player_cars())) property->setS32(count);
}

std::int32_t Game_GetLocalPlayerCarCount() {
    if (GameSetup_IsNetworkSession()) return 1;
    const std::int32_t count = GameSetup_ReadS32(SettingKeys::number_player_cars());
    return count < 1 ? count : 1;
}

std::int32_t GameSetup_GetPlayerSlot(std::int32_t player) {
    // A negative index must not build a key such as "player0_slot".
    if (player < 0 || player >= kQvPlayersWithSlots) return -1;
    // Stored slots count from 1, so a stored 3 gives 2. A stored 0 or -1 comes back unchanged, and
    // 0 is therefore the answer for both a stored 0 and a stored 1.
    const std::int32_t slot = GameSetup_ReadS32(PlayerSlotKey(player));
    return slot > 0 ? slot - 1 : slot;
}

void GameSetup_SetStartingCredit(std::uint32_t credit) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::starting_credit())) property->setU32(credit);
}

void GameSetup_SetRepairs(bool on) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::repairs())) property->setBool(on);
}

void GameSetup_SetCarsOnMap(bool on) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::cars_on_map())) property->setBool(on);
}

void GameSetup_SetPowerups(const char* mode) {
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::powerups())) property->setString(mode);
}

void GameSetup_UpdateOnlineStatus() {
    QV::PlatformDependentServices::ServicesProvider* services =
        QV::PlatformDependentServices::ServicesProvider::GetInstance();
    // The order matters: the logon state is asked only of services that exist and are initialised.
    // The result is written even when false, so an earlier true does not outlive a lost logon.
    const bool online = services && services->IsInitialised() && services->IsLoggedOn();
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKeys::steam_online_enabled())) property->setBool(online);
}
