// Weapons: named Lua functions that decide what a weaponised part (a wheel's blades, a structure unit, a
// custom-behaviour accessory) does to what it hits.
//
// One folder per weapon under "[CONTENT_PATHS]\weapons\" in every content source; the weapon's name is the
// folder's, upper-cased, and its file "<folder>\<NAME>.xml":
//   WEAPON   the root; its text is ignored
//   EFFECT   the Lua body of the weapon's function (a later EFFECT replaces an earlier one); it sees the
//            arguments pVehicle, pWeapon_lump, pTarget, pImpact_location, pFactor, pAdditional_params
// Element names are compared without regard to case. A "version" on any element sets the weapon's version;
// a folder of a name already read is kept only when its version is above the held one's (GameXMLHandler's
// gate stops the file at one not above it). A weapon without EFFECT text calls nothing and counts 1.0.
//
// A call pushes the attacking vehicle (nil without one), the weapon lump, the target (a vehicle's,
// pedestrian's or accessory target's script object, or a lump), the impact location, the factor and a table
// of the additional parameters (nil without them), under the script context's lock, and reads the first
// result as a number: 1.0 when there is none, when it is not a finite number (logged), or when the script
// raises an error (reported); no engine exception crosses Lua.
//
// CWeaponManager: the race's table of weapons by upper-case name, in insertion order. LoadAll runs at every
// race set-up; a newer version replaces a weapon whose attachment sets may still point at it, so a replaced
// definition is retired (kept, calling as before) until the manager is destroyed.
//
// Threads: loaded in the race's set-up; called from the collision and damage processing of the game update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/GameXMLHandler.h"

class CAccessoryTargetInstance;
class CVehicle;
class CWeaponManager;
struct lua_State;
namespace QV {
class CDataObject;
class CXMLScriptContext;
class Lump;
}  // namespace QV

class CPowerupVfxTarget;

class CWeaponDefinition {
public:
    // The names the weapon's function sees its arguments by, in call order.
    static constexpr const char* kParameters =
        "pVehicle, pWeapon_lump, pTarget, pImpact_location, pFactor, pAdditional_params";
    // The result of a weapon that returns nothing usable.
    static constexpr float kNoResult = 1.0f;

    CWeaponDefinition(CWeaponManager* manager, const std::string& name);
    CWeaponDefinition(const CWeaponDefinition&) = delete;
    CWeaponDefinition& operator=(const CWeaponDefinition&) = delete;
    ~CWeaponDefinition();

    // Compiles the text as the weapon's function in the weapons' script context (empty text: none).
    void CompileScript(const std::u16string& text);

    float CallOnVehicle(CVehicle* attacker, QV::Lump* weaponLump, CVehicle* target, const qvV3& location, float factor,
                        const QV::CDataObject* parameters) const;
    float CallOnAccessory(CVehicle* attacker, QV::Lump* weaponLump, CAccessoryTargetInstance* target,
                          const qvV3& location, float factor, const QV::CDataObject* parameters) const;
    float CallOnLump(CVehicle* attacker, QV::Lump* weaponLump, QV::Lump* target, const qvV3& location, float factor,
                     const QV::CDataObject* parameters) const;
    // The target is the pedestrian's script object (nil once the pedestrian has gone).
    float CallOnPedestrian(CVehicle* attacker, QV::Lump* weaponLump, CPowerupVfxTarget* target, const qvV3& location,
                           float factor, const QV::CDataObject* parameters) const;

    const std::string& GetName() const { return m_name; }
    float GetVersion() const { return m_version; }
    void SetVersion(float version) { m_version = version; }
    bool HasFunction() const { return m_function != 0; }
    std::uint16_t GetId() const { return m_id; }

private:
    template <class PushTarget>
    float Call(CVehicle* attacker, QV::Lump* weaponLump, PushTarget pushTarget, const qvV3& location, float factor,
               const QV::CDataObject* parameters) const;

    int m_function = 0;  // engine reference; 0: no function
    QV::CXMLScriptContext* m_context = nullptr;
    CWeaponManager* m_manager;
    std::uint16_t m_id = 0;
    float m_version = 0.0f;
    std::string m_name;
};

// The reader of one weapon file into one definition.
class _WeaponXMLHandler : public GameXMLHandler {
public:
    _WeaponXMLHandler(float versionThreshold, CWeaponManager* manager, CWeaponDefinition* weapon);

    void ElementText(const String& element, const String& text) override;
    float GetCurrentValue() override;
    void SetCurrentValue(float value) override;

private:
    CWeaponManager* m_manager;
    CWeaponDefinition* m_weapon;
};

class CWeaponManager {
public:
    static constexpr const char* kFolder = "[CONTENT_PATHS]\\weapons\\";

    CWeaponManager() = default;
    CWeaponManager(const CWeaponManager&) = delete;
    CWeaponManager& operator=(const CWeaponManager&) = delete;
    ~CWeaponManager();

    // Reads every weapon folder of every content source (see the header comment).
    void LoadAll();
    // Reads "<folder>\<NAME>.xml" as the weapon of the folder's name: kept when its version is above that of
    // the weapon of that name. The weapon kept, or null; a file that cannot be read is logged.
    CWeaponDefinition* LoadWeapon(const std::string& name, const std::string& folder);
    // The weapon of the name in any letter case, or null.
    CWeaponDefinition* Find(const std::string& name) const;
    std::size_t GetCount() const { return m_weapons.size(); }
    const std::vector<std::unique_ptr<CWeaponDefinition>>& GetWeapons() const { return m_weapons; }

    // The context the weapons compile and run in (the race's; the game's while the race has none).
    QV::CXMLScriptContext* GetScriptContext() const;

    // The manager of the race that runs now, or null.
    static CWeaponManager* GetCurrent();
    static void SetCurrent(CWeaponManager* manager);

private:
    std::vector<std::unique_ptr<CWeaponDefinition>> m_weapons;
    std::unordered_map<std::string, std::size_t> m_index;
    // Replaced definitions, which attachment sets built earlier may still name.
    std::vector<std::unique_ptr<CWeaponDefinition>> m_retired;
};
