/*
 * Keeps a car's front-end state and links it to the local player's profile, the lot and the game
 * statistics. Progress lives in the object and is written through to the profile section on each
 * change, while upgrades, paint job and wheel choice are read from the section at each call. Skins
 * and wheel sets sit in maps by name, so the lists built from them come out in name order.
 * Unlocking is the central step: stealing goes through it, and it refreshes the unlocked-car
 * count.
 */
#include "game/frontend/carlot/CLuaCarLotCar.h"

#include <charconv>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotProfile.h"
#include "game/profile/CGameStats.h"
#include "game/profile/PlayerProfileCollectibles.h"

namespace {

// Indexed by the value of CarLotUpgradeSlot, so the order here must match the enum's.
constexpr const char* kQvUpgradeSlotKeys[] = {"owned_armour",    "owned_power",    "owned_offensive",
                                              "equipped_armour", "equipped_power", "equipped_offensive"};

// The speed units of "preferred_speed_unit": 1 miles per hour, 2 kilometres per hour.
constexpr std::int32_t kQvSpeedUnitKph = 2;
constexpr double kQvKphPerMph = 1.609344;
// Scales the 0-60 time from 60 miles per hour to 60 kilometres per hour, as if speed rose evenly:
// 5.0 seconds gives 3.11.
constexpr double kQvT060KphFactor = 0.621371;

// The value in fixed notation with the decimals given, "." as the decimal point whatever the locale.
std::u16string FixedPointText(double value, int decimals) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // A number too long for the buffer gives an empty text instead of a cut one.
    if (written.ec != std::errc()) return std::u16string();
    return qv_StringToWString(std::string(text, written.ptr));
}

template <class Map>
typename Map::mapped_type::pointer DefaultItemOf(const Map& items) {
    const auto named = items.find("default");
    if (named != items.end()) return named->second.get();
    return items.empty() ? nullptr : items.begin()->second.get();
}

}  // namespace

// Without a lot or a name the car has only its members' defaults. The placeholders stand for top
// speed, 0-60, weight and toughness, in that order.
CLuaCarLotCar::CLuaCarLotCar() : m_statLines{"???", "?", "?.?", "?"} {}

CLuaCarLotCar::~CLuaCarLotCar() {
    // Scripts are cut off first, so none can reach the car while it is taken apart. The skins and
    // wheel sets, which were made with a pointer to this car, then go while its other members
    // still exist; left to the automatic order they would go last.
    m_luaWraps.ReleaseAll(this);
    m_wheels.clear();
    m_skins.clear();
    if (m_lot && m_lot->GetDefaultCar() == this) m_lot->SetDefaultCar(nullptr);
}

CLuaCarLotCarSkinned* CLuaCarLotCar::FindSkin(const std::string& name) const {
    const auto found = m_skins.find(name);
    return found == m_skins.end() ? nullptr : found->second.get();
}

CLuaCarLotCarWheel* CLuaCarLotCar::FindWheel(const std::string& name) const {
    const auto found = m_wheels.find(name);
    return found == m_wheels.end() ? nullptr : found->second.get();
}

CLuaCarLotCarSkinned* CLuaCarLotCar::GetDefaultSkin() const { return DefaultItemOf(m_skins); }
CLuaCarLotCarWheel* CLuaCarLotCar::GetDefaultWheel() const { return DefaultItemOf(m_wheels); }

// ---- Progress ----------------------------------------------------------------------------------------

QV::CDataObject* CLuaCarLotCar::GetSection() const { return CarLot_GetCarSection(CarLot_GetSaveSlot(0, 0), m_name, true); }

// Without a section the new progress stays in this object alone.
void CLuaCarLotCar::StoreProgress() {
    if (QV::CDataObject* section = GetSection()) ProfileSetting_SetInt(*section, "progress", m_progress);
}

void CLuaCarLotCar::See() {
    if (m_progress != kUnseen) return;
    m_progress = kSeen;
    m_new = true;
    StoreProgress();
}

bool CLuaCarLotCar::Unlock() {
    // Called only for its effect: the profile gets a section for this car even when the progress
    // does not change.
    GetSection();
    const bool changed = m_progress <= kSeen;
    if (changed) {
        m_progress = kUnlocked;
        StoreProgress();
    }
    // The filter passes cars by progress, so the count has to come after the change above for this
    // car's new state to matter.
    CarLotFilter unlocked;
    unlocked.flags = kCarLotFilterMinProgress;
    unlocked.min_progress = kUnlocked;
    const std::size_t count = m_lot ? m_lot->GetFilteredCars(unlocked).size() : std::size_t{0};
    if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName(kCarsUnlockedStat, static_cast<std::int32_t>(count), false);
    return changed;
}

bool CLuaCarLotCar::Steal(const std::string& name) {
    // An enforcer's theft is recorded before the checks below, so it counts even when the car is
    // not steal-worthy or was unlocked already.
    if (m_enforcer) {
        if (CGameStats* stats = GameStats_Get()) stats->RecordStat(kEnforcerStolenStat, 1);
    }
    // The order matters: Unlock has lasting effects and must run only once the name has passed the
    // lot's test.
    if (!m_lot || !m_lot->IsStealworthyCar(name) || !Unlock()) return false;
    m_stolen = true;
    return true;
}

void CLuaCarLotCar::UnlockAllSkins() {
    QV::CDataObject* player = CarLot_GetPlayerNode(0);
    if (!player) return;
    for (const auto& [name, skin] : m_skins) PlayerProfile_AddSkin(*player, m_name, name);
}

void CLuaCarLotCar::UnlockAllRims() {
    QV::CDataObject* player = CarLot_GetPlayerNode(0);
    if (!player) return;
    for (const auto& [name, wheel] : m_wheels) PlayerProfile_AddRims(*player, m_name, name);
}

bool CLuaCarLotCar::TakeNew() {
    const bool wasNew = m_new;
    m_new = false;
    return wasNew;
}

// ---- Profile-backed values ---------------------------------------------------------------------------

std::int32_t CLuaCarLotCar::GetUpgradeSlot(CarLotUpgradeSlot slot) const {
    QV::CDataObject* section = GetSection();
    if (!section) return 0;
    return section->FindPath(kQvUpgradeSlotKeys[static_cast<int>(slot)], true)->GetInt();
}

void CLuaCarLotCar::SetUpgradeSlot(CarLotUpgradeSlot slot, std::int32_t value) {
    if (QV::CDataObject* section = GetSection()) {
        section->FindPath(kQvUpgradeSlotKeys[static_cast<int>(slot)], true)->SetInt(value);
    }
}

std::string CLuaCarLotCar::GetPlayerSkin() const {
    QV::CDataObject* section = GetSection();
    return section ? ProfileSetting_GetText(*section, "paint_job") : std::string();
}

std::string CLuaCarLotCar::GetPlayerWheel() const {
    QV::CDataObject* section = GetSection();
    return section ? ProfileSetting_GetText(*section, "wheel") : std::string();
}

std::vector<std::string> CLuaCarLotCar::GetPlayerWheels() const {
    const std::string stored = GetPlayerWheel();
    for (const auto& [name, wheel] : m_wheels) {
        // Compares the names in the records; a stored wheel that is empty or no longer exists
        // normally matches nothing and gives an empty list.
        if (wheel->GetRecord().name == stored) return wheel->GetRecord().folderNames;
    }
    return {};
}

// ---- Skin and wheel lists ----------------------------------------------------------------------------

bool CLuaCarLotCar::IsSkinLocked(const CLuaCarLotCarSkinned& skin) const {
    // An item with a product id is never reported locked here, whether or not it is collectible.
    if (skin.GetProductId() != 0) return false;
    // A collectible skin is locked until the local profile has collected it.
    if (!CarLot_IsCollectibleSkin(m_name, skin.GetName())) return false;
    QV::CDataObject* player = CarLot_GetPlayerNode(0);
    // Without a profile nothing can have been collected, so a collectible skin counts as locked.
    return !player || !PlayerProfile_HasSkin(*player, m_name, skin.GetName());
}

bool CLuaCarLotCar::IsWheelLocked(const CLuaCarLotCarWheel& wheel) const {
    if (wheel.GetProductId() != 0) return false;
    if (!CarLot_IsCollectibleRim(m_name, wheel.GetName())) return false;
    QV::CDataObject* player = CarLot_GetPlayerNode(0);
    return !player || !PlayerProfile_HasRims(*player, m_name, wheel.GetName());
}

std::vector<CLuaCarLotCarSkinned*> CLuaCarLotCar::GetSkinList(bool locked) const {
    std::vector<CLuaCarLotCarSkinned*> out;
    for (const auto& [name, skin] : m_skins) {
        // True gives the locked skins and false the others, so the two lists together hold each
        // skin once.
        if (IsSkinLocked(*skin) == locked) out.push_back(skin.get());
    }
    return out;
}

std::vector<CLuaCarLotCarWheel*> CLuaCarLotCar::GetWheelList(bool locked) const {
    std::vector<CLuaCarLotCarWheel*> out;
    for (const auto& [name, wheel] : m_wheels) {
        if (IsWheelLocked(*wheel) == locked) out.push_back(wheel.get());
    }
    return out;
}

std::vector<CLuaCarLotCarSkinned*> CLuaCarLotCar::GetAllSkins() const {
    std::vector<CLuaCarLotCarSkinned*> out;
    for (const auto& [name, skin] : m_skins) out.push_back(skin.get());
    return out;
}

// ---- Stats -------------------------------------------------------------------------------------------

std::u16string CLuaCarLotCar::GetTopSpeedText() const {
    // The unit is read at each call, so a changed setting shows at once. The miles text was made
    // with the car; the other is worked out here: 120 becomes 193.12 and shows as 193.
    if (GameSetup_ReadS32(SettingKeys::preferred_speed_unit()) != kQvSpeedUnitKph) return m_topSpeedText;
    return CarLot_Substitute(CarLot_Localise("UI_FE_DRIVER_INFO_TOP_SPEED_KPH_UCASE"),
                             FixedPointText(static_cast<double>(m_topSpeed) * kQvKphPerMph, 0));
}

std::u16string CLuaCarLotCar::GetT060Text() const {
    if (GameSetup_ReadS32(SettingKeys::preferred_speed_unit()) != kQvSpeedUnitKph) return m_t060Text;
    // Uses the same localised pattern as the text made with the car; only the number put into it
    // differs.
    return CarLot_Substitute(CarLot_Localise("UI_FE_DRIVER_INFO_0_TO_60_UCASE"),
                             FixedPointText(static_cast<double>(m_t060) * kQvT060KphFactor, 2));
}

void CLuaCarLotCar::GetHudDamageLevels(std::vector<float>& out) const {
    out.insert(out.end(), m_hudDamageLevels.begin(), m_hudDamageLevels.end());
}
