// CLuaCarLotCar: one car of the car lot, everything the front end shows and decides about a car before
// it is driven: its set-up values (the Lua tables "vehicles.default_vehicle_setup" and
// "vehicles.<name>.vehicle_setup", and "[Vehicles]\<name>\vehicle_setup.cfg"), its localised texts and
// driver portrait, its skins and wheel sets, and its unlock state and upgrades in the local player's
// profile. It also tells the front end's camera how far from and how tilted to frame the car.
//
// Progress, kept here and mirrored as "progress" in the car's profile section: 0 unseen, 1 seen (shown
// but locked), 2 unlocked. See moves 0 to 1 and sets the new flag; Unlock moves 0 or 1 to 2.
//
// The profile section is the car's record in the local player's (player 0) current save slot; without
// a profile the car keeps its values in the record only.
//
// Ownership: owned by the lot, which makes it (CLuaCarLotManager::GetOrCreateCar) and deletes it; the car
// owns its skins and wheel sets. Threads: main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_LuaWrapRecord.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"
#include "game/frontend/carlot/CLuaCarLotCarWheel.h"

class CLuaCarLotManager;
struct lua_State;
namespace QV {
class CDataObject;
}

// The six upgrade slots of a car's profile section.
enum class CarLotUpgradeSlot {
    kOwnedArmour,
    kOwnedPower,
    kOwnedOffensive,
    kEquippedArmour,
    kEquippedPower,
    kEquippedOffensive,
};

class CLuaCarLotCar : public ITargetSpecificCameraDetails {
public:
    static constexpr std::int32_t kUnseen = 0;
    static constexpr std::int32_t kSeen = 1;
    static constexpr std::int32_t kUnlocked = 2;
    // The image a car without a portrait of its own shows.
    static constexpr const char* kGenericDriverImage = "generic_driver";
    // The statistic an enforcer's theft records first.
    static constexpr std::int32_t kEnforcerStolenStat = 52;
    static constexpr const char* kCarsUnlockedStat = "cars_unlocked_only";

    // An empty car that no lot knows (what a script's constructor makes).
    CLuaCarLotCar();
    // Deletes the skins and wheel sets; the lot forgets this car as its default car.
    ~CLuaCarLotCar() override;
    CLuaCarLotCar(const CLuaCarLotCar&) = delete;
    CLuaCarLotCar& operator=(const CLuaCarLotCar&) = delete;

    // ---- ITargetSpecificCameraDetails ----
    float GetCameraDistance() const override { return m_cameraDistance; }
    float GetCameraExtraTiltAngle() const override { return m_cameraExtraTiltAngle; }

    // ---- Names, skins and wheel sets ----
    std::string GetName() const { return m_name; }
    CLuaCarLotManager* GetLot() const { return m_lot; }
    // The skin (wheel set) of exactly that name, or null.
    CLuaCarLotCarSkinned* FindSkin(const std::string& name) const;
    CLuaCarLotCarWheel* FindWheel(const std::string& name) const;
    // The one named "default", else the first in name order; null when there is none.
    CLuaCarLotCarSkinned* GetDefaultSkin() const;
    CLuaCarLotCarWheel* GetDefaultWheel() const;
    const std::map<std::string, std::unique_ptr<CLuaCarLotCarSkinned>>& GetSkins() const { return m_skins; }
    const std::map<std::string, std::unique_ptr<CLuaCarLotCarWheel>>& GetWheels() const { return m_wheels; }

    // ---- Progress ----
    // 0 becomes 1 with the new flag set; 1 and 2 stay.
    void See();
    // Progress becomes 2 and the count of unlocked cars is recorded (also when it was 2 already); true
    // when the progress changed.
    bool Unlock();
    // The player wrecked this car in a race: true, and the stolen flag set, when the name is one of the
    // game set-up's steal-worthy cars and Unlock changed the progress.
    bool Steal(const std::string& name);
    // Every skin (rim set) of the car, in name order, recorded as collected in the local player's profile.
    void UnlockAllSkins();
    void UnlockAllRims();
    // The new flag, cleared by the reading.
    bool TakeNew();
    void ClearStolen() { m_stolen = false; }

    // ---- Profile-backed values ----
    // The slot's value as an integer (a boolean 0 or 1, a double truncated, any other type 0); reading
    // makes the key. Without a profile: 0, and writes go nowhere.
    std::int32_t GetUpgradeSlot(CarLotUpgradeSlot slot) const;
    void SetUpgradeSlot(CarLotUpgradeSlot slot, std::int32_t value);
    // "paint_job" and "wheel" of the section (made empty when absent).
    std::string GetPlayerSkin() const;
    std::string GetPlayerWheel() const;
    // The folder names of the wheel set whose name is the stored "wheel"; empty when none matches.
    std::vector<std::string> GetPlayerWheels() const;

    // ---- Skin and wheel lists for the local player (name order) ----
    bool IsSkinLocked(const CLuaCarLotCarSkinned& skin) const;
    bool IsWheelLocked(const CLuaCarLotCarWheel& wheel) const;
    std::vector<CLuaCarLotCarSkinned*> GetSkinList(bool locked) const;
    std::vector<CLuaCarLotCarWheel*> GetWheelList(bool locked) const;
    std::vector<CLuaCarLotCarSkinned*> GetAllSkins() const;

    // ---- Stats ----
    // The top speed and 0-60 texts in the preferred speed unit; the weight and toughness texts as read.
    std::u16string GetTopSpeedText() const;
    std::u16string GetT060Text() const;
    const std::u16string& GetWeightText() const { return m_weightText; }
    const std::u16string& GetToughnessText() const { return m_toughnessText; }
    float GetTopSpeed() const { return m_topSpeed; }
    float GetT060() const { return m_t060; }
    float GetWeight() const { return m_weight; }
    float GetToughness() const { return m_toughness; }
    // Appends the HUD damage levels in stored order.
    void GetHudDamageLevels(std::vector<float>& out) const;

    // ---- Plain reads ----
    const std::u16string& GetVehicleName() const { return m_vehicleName; }
    const std::u16string& GetDriverName() const { return m_driverName; }
    const std::u16string& GetDriverShortName() const { return m_driverShortName; }
    const std::u16string& GetBio() const { return m_bio; }
    const std::string& GetPortrait() const { return m_portrait; }
    std::int32_t GetProgress() const { return m_progress; }
    bool IsOwned() const { return m_progress == kUnlocked; }
    bool IsSeen() const { return m_progress > kUnseen; }
    std::int32_t GetTier() const { return m_tier; }
    std::int32_t GetUnlockNode() const { return m_unlockNode; }
    std::uint32_t GetLeaderboardId() const { return m_leaderboardId; }
    std::uint32_t GetProductId() const { return m_productId; }
    bool IsCop() const { return m_cop; }
    bool IsDev() const { return m_dev; }
    bool IsVanguard() const { return m_vanguard; }
    bool IsValkyrie() const { return m_valkyrie; }
    bool IsShipped() const { return m_shipped; }
    bool IsEnforcer() const { return m_enforcer; }
    bool IsStolen() const { return m_stolen; }
    bool IsNagged() const { return m_nagged; }
    void SetNagged(bool nagged) { m_nagged = nagged; }
    bool IsClassRounded() const { return m_classRounded; }
    bool IsClassSpeedy() const { return m_classSpeedy; }
    bool IsClassSmashy() const { return m_classSmashy; }
    bool IsBarredFromEasyOnRamp() const { return m_barredFromEasyOnRamp; }
    bool GetConsiderInStats() const { return m_considerInStats; }
    // The states whose scripts hold this object; they stop reaching it when it goes.
    QV::LuaWrapRecord& LuaWraps() { return m_luaWraps; }

private:
    friend class CLuaCarLotManager;
    // Made by the lot from a lower-case name; reads everything the header comment lists.
    CLuaCarLotCar(CLuaCarLotManager* lot, const std::string& name);

    // The construction's steps (CLuaCarLotCarSetup.cpp).
    void ReadSetupTables(lua_State* L, int defaults, int car);
    void ReadPortraitAndTexts(lua_State* L, int car);
    void MakeSkins();
    void MakeWheels();
    void ReadSetupFile();
    void MakeStatTexts();
    void ApplyUnlockFixups();

    // The car's section in the local player's current save slot (made when absent), or null.
    QV::CDataObject* GetSection() const;
    void StoreProgress();

    std::map<std::string, std::unique_ptr<CLuaCarLotCarSkinned>> m_skins;
    std::map<std::string, std::unique_ptr<CLuaCarLotCarWheel>> m_wheels;
    CLuaCarLotManager* m_lot = nullptr;
    std::string m_name;
    std::u16string m_driverName;
    std::u16string m_driverShortName;
    std::u16string m_vehicleName;
    std::u16string m_bio;
    std::string m_portrait;
    std::u16string m_topSpeedText;
    std::u16string m_weightText;
    std::u16string m_t060Text;
    std::u16string m_toughnessText;
    // The "[stats]" lines as read (placeholders when missing), for the texts of the other speed unit.
    std::string m_statLines[4];
    float m_topSpeed = 0.0f;
    float m_t060 = 0.0f;
    float m_weight = 0.0f;
    float m_toughness = 0.0f;
    // No table giving them leaves the camera untouched by the car: no extra distance, no tilt.
    float m_cameraDistance = 0.0f;
    float m_cameraExtraTiltAngle = 0.0f;
    std::int32_t m_progress = kUnlocked;
    bool m_cop = false;
    bool m_dev = true;
    bool m_vanguard = false;
    bool m_valkyrie = false;
    bool m_shipped = false;
    std::int32_t m_tier = -1;
    bool m_nagged = false;
    std::uint32_t m_leaderboardId = 0;
    bool m_classRounded = false;
    bool m_classSpeedy = false;
    bool m_classSmashy = false;
    bool m_barredFromEasyOnRamp = false;
    std::vector<float> m_hudDamageLevels;
    bool m_enforcer = false;
    bool m_stolen = false;
    std::int32_t m_unlockNode = 0;
    bool m_new = false;
    bool m_considerInStats = true;
    std::uint32_t m_productId = 0;
    QV::LuaWrapRecord m_luaWraps;
};
